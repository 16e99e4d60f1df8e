// The images and forms a content stream draws, with the matrix in force at
// each: q, Q and cm as readers apply them, broken operators ignored.
#include <gtest/gtest.h>

#include "pdf/core/ContentSplitter.h"

namespace folio::pdf::test {

namespace {

constexpr TContentMatrix kIdentityMatrix = {1, 0, 0, 1, 0, 0};

struct TContentDrawCase {
  const char* Content;
  std::vector<TContentDraw> Expected;
};

}  // namespace

TEST(ContentDraws, MatricesNamesAndInlineSizesFollowTheContent) {
  const TContentDrawCase cases[] = {
      // cm multiplies onto the current matrix; Q restores the saved one.
      {"q 2 0 0 2 10 20 cm 1 0 0 1 5 5 cm /Im1 Do Q /Im2 Do",
       {{{2, 0, 0, 2, 20, 30}, "Im1"}, {kIdentityMatrix, "Im2"}}},
      // A turn then a move: the move happens in the turned space.
      {"0 1 -1 0 0 0 cm 1 0 0 1 10 0 cm /A Do", {{{0, 1, -1, 0, 0, 10}, "A"}}},
      // A Q without its q and a cm short of numbers change nothing.
      {"Q Q 1 0 0 1 cm 3 0 0 3 0 0 cm /B Do", {{{3, 0, 0, 3, 0, 0}, "B"}}},
      // A cm with a name among its numbers is no matrix either.
      {"1 0 /X 1 0 0 cm /C Do", {{kIdentityMatrix, "C"}}},
      // Inline images: their sizes by short or long keys, their data
      // (here holding "Do" and "cm") skipped.
      {"q 4 0 0 4 1 1 cm BI /W 2/H 3 /CS /G /BPC 8 ID Do cm EI Q BI /Width 7 /Height 5 ID xy EI",
       {{{4, 0, 0, 4, 1, 1}, "", 2, 3}, {kIdentityMatrix, "", 7, 5}}},
      // Names inside strings, dictionaries and text are no XObjects.
      {"BT (/D Do) Tj ET /MC0 << /Im /E >> BDC /F Do EMC", {{kIdentityMatrix, "F"}}},
      // Numbers as the syntax writes them, signs and points included.
      {"+2 0 0 +.5 -.5 4. cm BI /W +2 /H +3 ID xy EI /G Do",
       {{{2, 0, 0, 0.5, -0.5, 4}, "", 2, 3}, {{2, 0, 0, 0.5, -0.5, 4}, "G"}}},
      // Exponents, infinities and not-a-numbers are no PDF numbers: the
      // operator is ignored.
      {"1 0 0 1 -inf 0 cm 1 0 0 1 -nan 0 cm 1 0 0 1 1e5 0 cm /H Do", {{kIdentityMatrix, "H"}}},
  };
  for (const TContentDrawCase& test : cases) {
    const std::vector<TContentDraw> draws = ContentDraws(test.Content, kIdentityMatrix);
    ASSERT_EQ(draws.size(), test.Expected.size()) << test.Content;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i].XObjectName, test.Expected[i].XObjectName) << test.Content;
      EXPECT_EQ(draws[i].InlineWidth, test.Expected[i].InlineWidth) << test.Content;
      EXPECT_EQ(draws[i].InlineHeight, test.Expected[i].InlineHeight) << test.Content;
      for (size_t k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(draws[i].Matrix[k], test.Expected[i].Matrix[k]) << test.Content;
    }
  }
}

TEST(ContentDraws, DeepSavesAndAnInlineImageWithoutItsEnd) {
  // A million q keep a bounded stack, and the Q after them still restore.
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "q ";
  deep += "2 0 0 2 0 0 cm /Deep Do Q /After Do";
  const std::vector<TContentDraw> draws = ContentDraws(deep, kIdentityMatrix);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_DOUBLE_EQ(draws[0].Matrix[0], 2);
  EXPECT_DOUBLE_EQ(draws[1].Matrix[0], 1);
  // An inline image without its end ends the content.
  EXPECT_EQ(ContentDraws("/G Do BI /W 1 /H 1 ID abc", kIdentityMatrix).size(), 1u);
}

}  // namespace folio::pdf::test

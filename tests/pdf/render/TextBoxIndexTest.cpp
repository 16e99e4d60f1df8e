// The indexes of kept words against the rule they stand for applied to
// every word kept (the way text extraction decided before it had them), on
// random pages of many kinds.
#include "pdf/render/TextBoxIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace folio::pdf {
namespace {

// The words a walk in order keeps, each tested against every word kept.
std::vector<bool> KeptByEveryPair(const std::vector<TTextBox>& Boxes) {
  std::vector<bool> kept;
  std::vector<TTextBox> held;
  for (const TTextBox& box : Boxes) {
    bool overlaps = false;
    for (const TTextBox& other : held) overlaps = overlaps || BoxesOverlap(box, other);
    kept.push_back(!overlaps);
    // Only a kept box is held, so a word left out never pushes out a later one. If B falls to A
    // and C overlaps only B, C is kept, which makes the result depend on the order of Boxes.
    if (!overlaps) held.push_back(box);
  }
  return kept;
}

// The same walk with the index in place of the inner loop. Each box is asked about before it is
// kept, since afterwards it would be found overlapping itself.
std::vector<bool> KeptByIndex(const std::vector<TTextBox>& Boxes) {
  std::vector<bool> kept;
  TTextOverlapIndex index;
  for (const TTextBox& box : Boxes) {
    const bool overlaps = index.OverlapsKept(box);
    kept.push_back(!overlaps);
    if (!overlaps) index.Keep(box);
  }
  return kept;
}

TTextBox BoxAt(double X, double Y, double Width, double Height) { return {X, Y, X + Width, Y + Height}; }

struct TPageKind {
  const char* Name;
  std::function<TTextBox(std::mt19937&)> Word;
};

// Both walks get the same boxes, and their answers must agree word for word. The grid kind sets 10
// by 6 boxes at steps of 5 and 3, so neighbours often share exactly half, the limit the rule
// excludes.
TEST(TextBoxIndex, KeepsTheWordsEveryPairTestKeeps) {
  const auto real = [](std::mt19937& Random, double Low, double High) {
    return std::uniform_real_distribution<double>(Low, High)(Random);
  };
  const TPageKind kinds[] = {
      {"words of a page",
       [&](std::mt19937& R) { return BoxAt(real(R, 0, 600), real(R, 0, 800), real(R, 5, 80), real(R, 6, 14)); }},
      {"crowded words",
       [&](std::mt19937& R) { return BoxAt(real(R, 0, 60), real(R, 0, 60), real(R, 2, 30), real(R, 2, 12)); }},
      {"every size",
       [&](std::mt19937& R) {
         // The cast cuts toward zero, so scales run from about 2^-29 to 2^23: specks and boxes far
         // wider than the page meet in one index.
         const double scale = std::ldexp(1.0, static_cast<int>(real(R, -30, 24)));
         return BoxAt(real(R, 0, 600), real(R, 0, 800), real(R, 0.1, 4) * scale, real(R, 0.1, 4) * scale);
       }},
      {"stripes across each other",
       [&](std::mt19937& R) {
         // A crossing covers at most 8 of a stripe's 600 or 800 units of length, far below half,
         // so only stripes of the same direction push each other out.
         return R() % 2 ? BoxAt(real(R, 0, 600), 0, real(R, 0.5, 8), 800)
                        : BoxAt(0, real(R, 0, 800), 600, real(R, 0.5, 8));
       }},
      {"text drawn over itself",
       [&](std::mt19937& R) {
         // Four columns 7 apart with words about 40 wide: neighbours share some 33 of 40, so
         // nearly every word is left out.
         return BoxAt(100 + std::floor(real(R, 0, 4)) * 7, 300 + real(R, -0.5, 0.5), 40 + real(R, -3, 3), 12);
       }},
      {"on a grid, half shifted",
       [&](std::mt19937& R) { return BoxAt(std::floor(real(R, 0, 40)) * 5, std::floor(real(R, 0, 40)) * 3, 10, 6); }},
      {"no area, or no number",
       [&](std::mt19937& R) {
         // Ordinary boxes are mixed in so that the odd ones are tested beside words that can
         // really be kept or left out.
         switch (R() % 4) {
           case 0:
             return BoxAt(real(R, 0, 100), real(R, 0, 100), 0, 10);
           case 1:
             return TTextBox{std::numeric_limits<double>::quiet_NaN(), 0, 10, 10};
           case 2:
             return BoxAt(real(R, 0, 100), real(R, 0, 100), -5, 10);
           default:
             return BoxAt(real(R, 0, 100), real(R, 0, 100), real(R, 1, 30), real(R, 1, 30));
         }
       }},
  };
  for (const TPageKind& kind : kinds) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::mt19937 random(seed);
      std::vector<TTextBox> boxes(2000);
      for (TTextBox& box : boxes) box = kind.Word(random);
      const std::vector<bool> expected = KeptByEveryPair(boxes);
      ASSERT_EQ(KeptByIndex(boxes), expected) << kind.Name << ", seed " << seed;
      // A page where nothing is left out proves nothing.
      if (seed == 1 && std::string(kind.Name) != "no area, or no number") {
        EXPECT_NE(std::count(expected.begin(), expected.end(), false), 0) << kind.Name;
      }
    }
  }
}

TEST(TextBoxIndex, FindsDuplicatesAsEveryPairTestDoes) {
  const std::u16string texts[] = {u"alpha", u"beta", u"gamma"};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-1.6, 1.6);
    std::vector<std::pair<std::u16string, TTextBox>> words;
    for (int i = 0; i < 3000; ++i) {
      // 400 places and 3 texts make 1200 pairs for 3000 words, so many repeat. Places are 3 apart
      // and each edge moves by up to 1.6, so repeats come both nearly equal and clearly apart.
      const double x = static_cast<double>(random() % 20) * 3, y = static_cast<double>(random() % 20) * 3;
      words.push_back({texts[random() % 3],
                       {x + jitter(random), y + jitter(random), x + 30 + jitter(random), y + 10 + jitter(random)}});
    }
    // A left edge that is not even equal to itself, given twice with the same text: the index must
    // answer as the pair rule does.
    words.push_back({u"nan", {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}});
    words.push_back({u"nan", {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}});
    std::vector<std::pair<std::u16string, TTextBox>> held;
    TTextDuplicateIndex index;
    size_t left = 0;
    for (const auto& [text, box] : words) {
      bool expected = false;
      for (const auto& [otherText, other] : held) expected = expected || BoxesDuplicate(text, box, otherText, other);
      ASSERT_EQ(index.DuplicatesKept(text, box), expected) << "seed " << seed;
      if (expected) {
        ++left;
        // A duplicate goes into neither held nor the index, so both keep answering from the same
        // words.
        continue;
      }
      held.push_back({text, box});
      index.Keep(text, box);
    }
    // Without a single duplicate the comparison above would show nothing.
    EXPECT_GT(left, 0u);
  }
}

// The rule itself: more than half of the smaller box shared.
TEST(TextBoxIndex, OverlapMeansMoreThanHalfOfTheSmallerBox) {
  // Its area is 1000, so the other box is the smaller one in each check. At x = 94 that box shares
  // 6 by 10, or 60 of its 100; at 95 it shares 50, which is not more than half.
  const TTextBox big = BoxAt(0, 0, 100, 10);
  EXPECT_TRUE(BoxesOverlap(big, BoxAt(10, 2, 10, 6)));     // inside
  EXPECT_TRUE(BoxesOverlap(BoxAt(10, 2, 10, 6), big));     // either way round
  EXPECT_TRUE(BoxesOverlap(big, BoxAt(94, 0, 10, 10)));    // 60 % of it
  EXPECT_FALSE(BoxesOverlap(big, BoxAt(95, 0, 10, 10)));   // exactly half
  EXPECT_FALSE(BoxesOverlap(big, BoxAt(100, 0, 10, 10)));  // touching
  EXPECT_FALSE(BoxesOverlap(big, BoxAt(50, -5, 0, 20)));   // no area
}

}  // namespace
}  // namespace folio::pdf

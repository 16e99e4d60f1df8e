// The embeddable program of an installed face is read once and shared by
// every font made from it, and read again once its file has changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pdf/content/FontSupport.h"
#include "platform/FontService.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::SfntTables;
using folio::test::WriteFileBytes;

struct TProgramCase {
  const char* Name;
  int32_t FaceIndex;
  // The file first and after it was replaced, and the sfnt each time's
  // program must hold the tables of.
  std::string First, FirstFace;
  std::string Second, SecondFace;
};

TEST(FontProgramCache, ProgramIsSharedUntilTheFileChanges) {
  const std::string dejaVu = ReadFileBytes(folio::test::kDejaVuSans);
  const std::string liberation = ReadFileBytes(folio::test::kLiberationSans);
  ASSERT_FALSE(dejaVu.empty());
  ASSERT_FALSE(liberation.empty());
  const TProgramCase cases[] = {
      {"plain file", 0, dejaVu, dejaVu, liberation, liberation},
      {"second face of a collection", 1, folio::test::CollectionOf({dejaVu, liberation}), liberation,
       folio::test::CollectionOf({liberation, dejaVu}), dejaVu},
  };
  for (const TProgramCase& c : cases) {
    SCOPED_TRACE(c.Name);
    folio::test::TTempDir dir;
    const std::string path = (dir / "face.ttf").string();
    WriteFileBytes(path, c.First);
    const auto face = folio::TFontFace::OpenFile(path, c.FaceIndex);
    ASSERT_TRUE(face);
    const std::shared_ptr<const std::string> program = EmbeddableFontData(*face);
    ASSERT_FALSE(program->empty());
    EXPECT_EQ(SfntTables(*program), SfntTables(c.FirstFace));
    // Another font of the same face takes the same program, unread.
    const auto again = folio::TFontFace::OpenFile(path, c.FaceIndex);
    ASSERT_TRUE(again);
    EXPECT_EQ(EmbeddableFontData(*again).get(), program.get());

    // The file replaced (as an update does: a new file renamed over it).
    WriteFileBytes(dir / "new.ttf", c.Second);
    std::filesystem::rename(dir / "new.ttf", path);
    const auto replaced = folio::TFontFace::OpenFile(path, c.FaceIndex);
    ASSERT_TRUE(replaced);
    const std::shared_ptr<const std::string> fresh = EmbeddableFontData(*replaced);
    EXPECT_NE(fresh.get(), program.get());
    EXPECT_EQ(SfntTables(*fresh), SfntTables(c.SecondFace));
    // What was handed out before stays as it was.
    EXPECT_EQ(SfntTables(*program), SfntTables(c.FirstFace));
  }
}

TEST(FontProgramCache, FaceFromMemoryGivesItsOwnBytes) {
  const std::string dejaVu = ReadFileBytes(folio::test::kDejaVuSans);
  const auto face = folio::TFontFace::OpenMemory(dejaVu, 0);
  ASSERT_TRUE(face);
  EXPECT_EQ(*EmbeddableFontData(*face), dejaVu);
}

}  // namespace
}  // namespace folio::pdf::test

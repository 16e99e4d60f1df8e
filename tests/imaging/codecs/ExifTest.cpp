// EXIF of JPEG files against exiftool: the fields of every group the reader
// takes, the thumbnail, the maker notes of two makers, the block the save
// path rebuilds (read back by exiftool, its directories listed by tiffdump)
// and damaged blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/exif.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/ExifTestSupport.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using namespace std::string_literals;

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

const std::string kExifId("Exif\0\0", 6);

using folio::test::LE16;
using folio::test::LE32;
std::string Entry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
  return LE16(Tag) + LE16(Type) + LE32(Count) + LE32(Value);
}
std::string Padded(std::string Bytes) {
  if (Bytes.size() % 2 != 0) Bytes += '\0';
  return Bytes;
}

// A little-endian EXIF TIFF structure: IFD0 with Make and the EXIF pointer,
// the EXIF directory with the maker note, the maker note, and optionally a
// second directory with a thumbnail. The members left as they are make a
// sound block; the others damage it.
struct TExifBlock {
  std::string Make = "Canon";
  std::string MakerNote;        // built by a maker function with its offset
  uint32_t MakeCount = 0;       // 0: the text's own length
  uint32_t MakeOffset = 0;      // 0: where the text is
  uint32_t ExifPointer = 0;     // 0: where the EXIF directory is
  uint32_t MakerNoteCount = 0;  // 0: the maker note's own length
  uint32_t NextOfIfd0 = 0;      // 0: the thumbnail directory or none
  bool Thumbnail = false;
  uint32_t ThumbWidth = 160;
  uint32_t ThumbLength = 0;  // 0: the thumbnail's own length
  std::string ThumbnailJpeg;

  // Offsets are fixed: IFD0 at 8 (2 entries), Make, the EXIF directory,
  // the maker note, the thumbnail directory and its data.
  uint32_t MakeAt() const { return 8 + 2 + 2 * 12 + 4; }
  uint32_t ExifAt() const { return MakeAt() + static_cast<uint32_t>(Padded(Make + '\0').size()); }
  uint32_t MakerNoteAt() const { return ExifAt() + 2 + 12 + 4; }

  std::string Build() const {
    const std::string make = Make + '\0';
    std::string out = "II"s + LE16(42) + LE32(8);
    const uint32_t thumbDirAt = MakerNoteAt() + static_cast<uint32_t>(Padded(MakerNote).size());
    out +=
        LE16(2) +
        Entry(271, 2, MakeCount ? MakeCount : static_cast<uint32_t>(make.size()), MakeOffset ? MakeOffset : MakeAt()) +
        Entry(34665, 4, 1, ExifPointer ? ExifPointer : ExifAt()) +
        LE32(NextOfIfd0 ? NextOfIfd0 : (Thumbnail ? thumbDirAt : 0));
    out += Padded(make);
    out += LE16(1) +
           Entry(37500, 7, MakerNoteCount ? MakerNoteCount : static_cast<uint32_t>(MakerNote.size()), MakerNoteAt()) +
           LE32(0);
    out += Padded(MakerNote);
    if (Thumbnail) {
      const uint32_t dataAt = thumbDirAt + 2 + 5 * 12 + 4;
      out += LE16(5) + Entry(256, 4, 1, ThumbWidth) + Entry(257, 4, 1, 120) + Entry(259, 3, 1, 6) +
             Entry(513, 4, 1, dataAt) +
             Entry(514, 4, 1, ThumbLength ? ThumbLength : static_cast<uint32_t>(ThumbnailJpeg.size())) + LE32(0);
      out += ThumbnailJpeg;
    }
    return out;
  }
};

// A Canon maker note at At: a plain directory whose offsets count from the
// TIFF header. ImageType and OwnerName are texts, FileNumber a LONG.
std::string CanonMakerNote(uint32_t At, uint32_t ValueOffsetShift = 0) {
  const std::string imageType = Padded("IMG:Folio JPEG\0"s);
  std::string owner = "Folio Owner";
  owner.resize(32, '\0');
  const uint32_t values = At + 2 + 3 * 12 + 4;
  return LE16(3) + Entry(0x0006, 2, 15, values + ValueOffsetShift) + Entry(0x0008, 4, 1, 1234567) +
         Entry(0x0009, 2, 32, values + static_cast<uint32_t>(imageType.size()) + ValueOffsetShift) + LE32(0) +
         imageType + owner;
}

// A Nikon maker note of the third kind: its own header and TIFF header,
// offsets counting from that TIFF header.
std::string NikonMakerNote() {
  const uint32_t values = 8 + 2 + 3 * 12 + 4;
  return "Nikon\0\x02\x10\0\0"s + "II"s + LE16(42) + LE32(8) + LE16(3) + Entry(0x0003, 2, 6, values) +
         Entry(0x0004, 2, 6, values + 6) + Entry(0x0005, 2, 6, values + 12) + LE32(0) + "COLOR\0"s + "FINE \0"s +
         "AUTO \0"s;
}

class ExifTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("tiffdump");
    REQUIRE_TOOL(kConvert);
    fSource = MakePhotoPpm(fDir, 40, 30);
  }

  std::filesystem::path Jpeg(const std::string& name, const std::string& options = "") {
    const std::filesystem::path file = fDir / name;
    MustRun("cjpeg " + options + " " + Q(fSource) + " > " + Q(file));
    return file;
  }

  // The file saved through the JPEG save path from what the reader kept.
  std::filesystem::path LoadAndSave(const std::filesystem::path& file, TIOParamsVals& params) {
    TPxBitmap bitmap;
    EXPECT_FALSE(ReadJpegBytes(ReadFileBytes(file), bitmap, params).Aborting);
    TMemoryStream stream;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    SaveJpegToStream(stream, bitmap, params, progress, false);
    EXPECT_FALSE(aborting);
    const std::filesystem::path saved = fDir / ("saved-" + file.filename().string());
    WriteFileBytes(saved, stream.DataString());
    return saved;
  }

  // exiftool's values, failing on any error or warning it reports.
  std::map<std::string, std::string> CleanValues(const std::filesystem::path& file) {
    std::map<std::string, std::string> values = ExifToolValues(file.string());
    EXPECT_EQ(values.count("ExifTool:Error"), 0u) << values["ExifTool:Error"];
    EXPECT_EQ(values.count("ExifTool:Warning"), 0u) << values["ExifTool:Warning"];
    return values;
  }

  TTempDir fDir;
  std::filesystem::path fSource;
};

// The tag numbers of each directory tiffdump lists, in file order.
std::vector<std::vector<int>> TiffdumpTagOrder(const std::string& dump) {
  std::vector<std::vector<int>> directories;
  // "Make (271) ASCII (2) ..." or, for tags it has no name for, "34665 (0x8769) LONG (4) ...".
  const std::regex entry("^(?:\\S+ \\((\\d+)\\)|(\\d+) \\(0x[0-9a-fA-F]+\\)) [A-Z0-9]+ \\(\\d+\\) ");
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (line.rfind("Directory ", 0) == 0) {
      directories.emplace_back();
    } else if (!directories.empty() && std::regex_search(line, match, entry)) {
      directories.back().push_back(std::stoi(match[1].matched ? match[1].str() : match[2].str()));
    }
  }
  return directories;
}

TEST_F(ExifTest, JpegFieldsAndThumbnailEqualExiftoolsAndSurviveTheSave) {
  const std::filesystem::path thumbSource = fDir / "thumb.ppm";
  MustRun(kConvert + " " + Q(fSource) + " -resize 160x120! " + Q(thumbSource));
  const std::filesystem::path thumb = fDir / "thumb.jpg";
  MustRun("cjpeg -quality 50 " + Q(thumbSource) + " > " + Q(thumb));
  const std::filesystem::path file = Jpeg("exif.jpg");
  MustRun("exiftool -q -overwrite_original " + kExifToolAssignments + " \"-ThumbnailImage<=" + thumb.string() + "\" " +
          Q(file));

  TIOParamsVals params(nullptr);
  const std::filesystem::path saved = LoadAndSave(file, params);
  ASSERT_TRUE(params.fEXIF_HasEXIFData);
  EXPECT_EQ(ExpectExifFieldsEqual(CleanValues(file), params), static_cast<int>(ExifFieldTable().size()));
  ASSERT_NE(params.EXIF_Bitmap(), nullptr);
  TPxBitmap& thumbnail = *params.EXIF_Bitmap();
  ASSERT_EQ(thumbnail.GetWidth(), 160);
  ASSERT_EQ(thumbnail.GetHeight(), 120);
  EXPECT_TRUE(PixelsAsNetpbm(thumbnail) == DjpegDecode(thumb).Pixels);

  // The rebuilt block: every field as exiftool reads it, no complaint, and
  // a thumbnail of the same size that djpeg decodes.
  EXPECT_EQ(ExpectExifFieldsEqual(CleanValues(saved), params), static_cast<int>(ExifFieldTable().size()));
  const std::filesystem::path savedThumb = fDir / "saved-thumb.jpg";
  MustRun("exiftool -b -ThumbnailImage " + Q(saved) + " > " + Q(savedThumb));
  const TNetpbm decoded = DjpegDecode(savedThumb);
  EXPECT_EQ(decoded.Width, 160);
  EXPECT_EQ(decoded.Height, 120);

  // Its TIFF structure: IFD0 and the thumbnail directory with their entries
  // in ascending order, the thumbnail as old-style JPEG.
  std::string block;
  for (const TSegment& s : ListSegments(ReadFileBytes(saved)))
    if (s.Code == 0xE1 && s.Payload.rfind(kExifId, 0) == 0) block = s.Payload.substr(6);
  ASSERT_FALSE(block.empty());
  const std::filesystem::path tiff = fDir / "block.tif";
  WriteFileBytes(tiff, block);
  const std::string dump = MustRun("tiffdump " + Q(tiff));
  const std::vector<std::vector<int>> order = TiffdumpTagOrder(dump);
  ASSERT_EQ(order.size(), 2u) << dump;
  for (const std::vector<int>& tags : order) {
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end())) << dump;
    EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end()) << dump;
  }
  for (const int tag : {271, 272, 282, 283, 296, 305, 34665, 34853})
    EXPECT_NE(std::find(order[0].begin(), order[0].end(), tag), order[0].end()) << tag;
  EXPECT_NE(std::find(order[1].begin(), order[1].end(), 513), order[1].end());
  EXPECT_NE(std::find(order[1].begin(), order[1].end(), 514), order[1].end());
  EXPECT_TRUE(std::regex_search(dump.substr(dump.find("Directory 1:")), std::regex("\\(259\\) SHORT \\(3\\) 1<6>")))
      << dump;
}

TEST_F(ExifTest, MakerNotesOfTwoMakersEqualExiftoolsAndSurviveTheSave) {
  struct TCase {
    const char* Make;
    bool Nikon;
    std::vector<std::pair<int, const char*>> Texts;  // our tag, exiftool's tag
  };
  const TCase cases[] = {
      {"Canon", false, {{0x0006, "Canon:CanonImageType"}, {0x0009, "Canon:OwnerName"}}},
      {"NIKON CORPORATION",
       true,
       {{0x0003, "Nikon:ColorMode"}, {0x0004, "Nikon:Quality"}, {0x0005, "Nikon:WhiteBalance"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Make);
    TExifBlock block;
    block.Make = c.Make;
    block.MakerNote = c.Nikon ? NikonMakerNote() : CanonMakerNote(block.MakerNoteAt());
    const std::filesystem::path file = fDir / (std::string(c.Nikon ? "nikon" : "canon") + ".jpg");
    WriteFileBytes(file, InsertSegment(ReadFileBytes(Jpeg("plain.jpg")), SegmentBytes(0xE1, kExifId + block.Build())));

    TIOParamsVals params(nullptr);
    const std::filesystem::path saved = LoadAndSave(file, params);
    for (const std::filesystem::path& path : {file, saved}) {
      SCOPED_TRACE(path.filename().string());
      std::map<std::string, std::string> theirs = CleanValues(path);
      EXPECT_EQ(theirs["IFD0:Make"], params.fEXIF_Make);
      for (const auto& [tag, name] : c.Texts) EXPECT_EQ(theirs[name], params.fEXIF_MakerNote.GetString(tag)) << name;
      if (!c.Nikon) {
        EXPECT_EQ(theirs["Canon:FileNumber"], std::to_string(params.fEXIF_MakerNote.GetInteger(8)));
      }
    }
    EXPECT_EQ(params.fEXIF_MakerNote.GetString(c.Texts[0].first), c.Nikon ? "COLOR" : "IMG:Folio JPEG");
  }
}

TEST(ExifDamage, HostileBlocksAreBounded) {
  const std::string thumbnail = "\xFF\xD8\xFF\xD9"s;
  struct TCase {
    const char* Name;
    void (*Damage)(TExifBlock&);
    bool MakeKept;
  };
  const TCase cases[] = {
      {"make offset past the block", [](TExifBlock& b) { b.MakeOffset = 0x7FFFFFF0; }, false},
      {"make count past the block", [](TExifBlock& b) { b.MakeCount = 0xFFFFFFF0; }, false},
      {"EXIF pointer past the block", [](TExifBlock& b) { b.ExifPointer = 0xFFFFFF00; }, true},
      {"EXIF pointer at IFD0", [](TExifBlock& b) { b.ExifPointer = 8; }, true},
      {"IFD0 linked to itself", [](TExifBlock& b) { b.NextOfIfd0 = 8; }, true},
      {"maker note count past the block", [](TExifBlock& b) { b.MakerNoteCount = 0xFFFFFFF0; }, true},
      {"maker-note values outside the note",
       [](TExifBlock& b) { b.MakerNote = CanonMakerNote(b.MakerNoteAt(), 0x10000000); }, true},
      {"maker note of two bytes", [](TExifBlock& b) { b.MakerNote = "\xFF\xFF"; }, true},
      {"huge thumbnail", [](TExifBlock& b) { b.ThumbWidth = 100000; }, true},
      {"thumbnail length past the block", [](TExifBlock& b) { b.ThumbLength = 0x7FFFFFFF; }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExifBlock block;
    block.MakerNote = CanonMakerNote(block.MakerNoteAt());
    block.Thumbnail = true;
    block.ThumbnailJpeg = thumbnail;
    c.Damage(block);
    TIOParamsVals params(nullptr);
    EXPECT_TRUE(ExifFromBuffer(kExifId + block.Build(), params));
    EXPECT_TRUE(params.fEXIF_HasEXIFData);
    EXPECT_EQ(params.fEXIF_Make, c.MakeKept ? "Canon" : "");
    ASSERT_NE(params.EXIF_Bitmap(), nullptr);
    EXPECT_TRUE(params.EXIF_Bitmap()->IsEmpty());
    // Rebuilding what was kept stays possible.
    TIOParamsVals again(nullptr);
    EXPECT_TRUE(ExifFromBuffer(ExifToBuffer(params, true), again));
    EXPECT_EQ(again.fEXIF_Make, params.fEXIF_Make);
  }
  // No identifier: no EXIF block.
  TIOParamsVals params(nullptr);
  EXPECT_FALSE(ExifFromBuffer("Exif", params));
  EXPECT_FALSE(params.fEXIF_HasEXIFData);
}

}  // namespace
}  // namespace folio::imaging::test

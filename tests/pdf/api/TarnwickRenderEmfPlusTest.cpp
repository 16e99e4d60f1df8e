// EMF+ pages (render Options 8): a dual metafile whose EMF+ records draw the
// page as an image and whose EMF records draw it as a blit. Read record by
// record against the published layout; drawn by LibreOffice, which draws
// EMF+, whole and with either half taken out, and by inkscape, which draws
// only the EMF records, each compared with the PNG render of the page; and
// written through every render entry point that makes files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "metafile/EmfPlus.h"
#include "metafile/EmfReader.h"
#include "pdf/core/TextStrings.h"
#include "platform/ByteOrder.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/EmfBlits.h"
#include "tests/support/LibreOffice.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::LibreOfficeConvertCommand;
using folio::test::PictureRMSE;
using folio::test::RunCachedCommand;
using metafile::TEmfReader;
using metafile::TEmfRecord;

// Where the test lists an EMF file's records, a comment of EMF+ records.
constexpr uint32_t kPlusComment = 0xFFFF0000;

// One EMF+ record: its header and data, and which comment of the metafile
// (counted from 0) holds it.
struct TPlusRecord {
  uint16_t Type = 0, Flags = 0;
  std::string Data;
  int Comment = 0;

  uint32_t U32(size_t At) const { return At + 4 <= Data.size() ? LoadLE32(Data.data() + At) : 0xDEADBEEF; }
  float F32(size_t At) const { return std::bit_cast<float>(U32(At)); }
};

std::vector<uint8_t> BytesOf(const std::string& Text) { return {Text.begin(), Text.end()}; }

bool IsEmfPlusComment(const TEmfRecord& Record) {
  return Record.Type() == metafile::EMR_GDICOMMENT && Record.Holds(12, 4) &&
         Record.U32(12) == metafile::kEmfPlusCommentId;
}

// The EMF+ records of Emf's comments in order. Each comment's records must
// fill its data exactly, each record's size be a multiple of 4 and its data
// size the rest of it.
std::vector<TPlusRecord> EmfPlusRecordsOf(const std::vector<uint8_t>& Emf) {
  std::vector<TPlusRecord> records;
  TEmfReader reader(Emf);
  EXPECT_TRUE(reader.IsValid());
  int comment = 0;
  for (TEmfRecord record; reader.Next(record);) {
    if (!IsEmfPlusComment(record)) continue;
    const uint32_t dataSize = record.U32(8);
    EXPECT_EQ((12 + dataSize + 3) / 4 * 4, record.Size());
    size_t at = 16;
    const size_t end = 12 + size_t{dataSize};
    while (at < end) {
      const uint32_t size = record.U32(at + 4);
      EXPECT_EQ(size % 4, 0u);
      EXPECT_GE(size, metafile::kEmfPlusRecordHeaderSize);
      EXPECT_EQ(record.U32(at + 8), size - metafile::kEmfPlusRecordHeaderSize);
      if (size < metafile::kEmfPlusRecordHeaderSize || size > end - at) {
        ADD_FAILURE() << "an EMF+ record runs past its comment";
        break;
      }
      records.push_back({record.U16(at), record.U16(at + 2),
                         record.Bytes8(at + metafile::kEmfPlusRecordHeaderSize, size - 12), comment});
      at += size;
    }
    EXPECT_EQ(at, end);
    ++comment;
  }
  EXPECT_FALSE(reader.FramingError());
  return records;
}

// Emf with only the records Keep takes (the header always), its header's
// size and record count made to match.
std::vector<uint8_t> KeepRecords(const std::vector<uint8_t>& Emf, const std::function<bool(const TEmfRecord&)>& Keep) {
  std::vector<uint8_t> out;
  uint32_t count = 0;
  TEmfReader reader(Emf);
  for (TEmfRecord record; reader.Next(record);) {
    if (record.Type() != metafile::EMR_HEADER && !Keep(record)) continue;
    out.insert(out.end(), record.Bytes().begin(), record.Bytes().end());
    ++count;
  }
  StoreLE32(out.data() + 48, static_cast<uint32_t>(out.size()));
  StoreLE32(out.data() + 52, count);
  return out;
}

class EmfPlusRenderTest : public FacadeTest {
protected:
  // A page of 300 x 200 points, 400 x 267 pixels at 96 dpi: a pale ground
  // over the whole page (its edges are the picture's), text and shapes that
  // look different turned or mirrored.
  void MakePages(int32_t Count = 1) {
    for (int32_t page = 1; page <= Count; ++page) {
      if (page > 1) Pdf.NewPage();
      Pdf.SetPageDimensions(300, 100 + 50 * page);
      Pdf.SetFillColor(1, 0.95, 0.8);
      Pdf.DrawBox(0, 100 + 50 * page, 300, 100 + 50 * page, 1);
      Pdf.AddStandardFont(4);
      Pdf.SetTextSize(20);
      Pdf.SetFillColor(0, 0, 0);
      Pdf.DrawText(15, 40 + 50 * page, u"EMF+ page " + folio::NativePathToWide(std::to_string(page)));
      Pdf.SetFillColor(0.8, 0.1, 0.1);
      Pdf.DrawBox(20, 60, 120, 40, 1);
      Pdf.SetFillColor(0.1, 0.3, 0.9);
      Pdf.DrawCircle(230, 45, 30, 1);
    }
    Pdf.SelectPage(1);
  }
};

TEST_F(EmfPlusRenderTest, APageIsADualMetafileWhoseImageAndBlitAreThePage) {
  REQUIRE_TOOL("compare");
  MakePages(2);
  const std::string file = Pdf.RenderPageToString(96, 2, 8);
  ASSERT_FALSE(file.empty()) << WideToUTF8(Pdf.LastRenderError());
  const std::vector<uint8_t> emf = BytesOf(file);
  const std::string bmp = Pdf.RenderPageToString(96, 2, 0);
  WriteFileBytes(Dir / "page.png", Pdf.RenderPageToString(96, 2, 5));

  // The header: the page's pixels on the 96-dpi reference device.
  TEmfReader reader(emf);
  ASSERT_TRUE(reader.IsValid());
  const metafile::TEmfHeader& header = reader.Header();
  EXPECT_EQ(std::make_pair(header.Bounds.Right, header.Bounds.Bottom), std::make_pair(399, 266));
  EXPECT_EQ(std::make_pair(header.WidthPixels(), header.HeightPixels()), std::make_pair(int64_t{400}, int64_t{267}));
  EXPECT_EQ(header.DeviceCx * 254, 96 * header.MillimetersCx * 10);
  EXPECT_EQ(header.DeviceCy * 254, 96 * header.MillimetersCy * 10);
  EXPECT_EQ(header.Bytes, emf.size());

  // The EMF records: the EMF+ header alone in the first comment; the
  // drawing's comment, then the blit that stands for it; the EMF+ end of
  // file in the last record before EMR_EOF.
  std::vector<uint32_t> types;
  for (TEmfRecord record; reader.Next(record);)
    types.push_back(IsEmfPlusComment(record) ? kPlusComment : record.Type());
  EXPECT_FALSE(reader.FramingError());
  EXPECT_EQ(types, (std::vector<uint32_t>{metafile::EMR_HEADER, kPlusComment, kPlusComment, metafile::EMR_STRETCHDIBITS,
                                          kPlusComment, metafile::EMR_EOF}));
  EXPECT_EQ(header.Records, types.size());
  const std::vector<folio::test::TBlit> blits = folio::test::BlitsOf(emf);
  ASSERT_EQ(blits.size(), 1u);
  folio::test::ExpectPageBlit(blits[0], 0, 0, folio::test::kPageCoversRop, bmp.substr(54));

  // The EMF+ records; no GetDC, so that no EMF record is drawn by a reader
  // of EMF+ as well.
  const std::vector<TPlusRecord> plus = EmfPlusRecordsOf(emf);
  std::vector<std::pair<uint16_t, int>> kinds;
  for (const TPlusRecord& record : plus) kinds.emplace_back(record.Type, record.Comment);
  ASSERT_EQ(kinds, (std::vector<std::pair<uint16_t, int>>{
                       {0x4001, 0}, {0x4030, 1}, {0x4008, 1}, {0x4008, 1}, {0x401A, 1}, {0x4002, 2}}));
  // EmfPlusHeader: dual; GDI+ 1.1; a display of 96 x 96 dpi for reference.
  const TPlusRecord& plusHeader = plus[0];
  EXPECT_EQ(plusHeader.Flags, 1);
  ASSERT_EQ(plusHeader.Data.size(), 16u);
  EXPECT_EQ(plusHeader.U32(0), 0xDBC01002u);
  EXPECT_EQ(plusHeader.U32(4), 1u);
  EXPECT_EQ(std::make_pair(plusHeader.U32(8), plusHeader.U32(12)), std::make_pair(96u, 96u));
  // Page units are pixels of that device, at a scale of 1.
  EXPECT_EQ(plus[1].Flags, 2);
  EXPECT_EQ(plus[1].F32(0), 1.0f);
  EXPECT_TRUE(plus[5].Data.empty());

  // The two objects, each whole in its record: image attributes and the
  // image, a PNG bitmap of the page.
  const TPlusRecord* image = nullptr;
  const TPlusRecord* attributes = nullptr;
  for (const TPlusRecord* object : {&plus[2], &plus[3]}) {
    EXPECT_EQ(object->Flags & 0x8000, 0) << "no continued object";
    EXPECT_EQ(object->U32(0), 0xDBC01002u);
    const int objectType = (object->Flags >> 8) & 0x7F;
    (objectType == 5 ? image : attributes) = object;
    if (objectType != 5) {
      EXPECT_EQ(objectType, 8);
    }
  }
  ASSERT_TRUE(image && attributes);
  EXPECT_NE(image->Flags & 0xFF, attributes->Flags & 0xFF);
  EXPECT_LT(image->Flags & 0xFF, 64);
  EXPECT_LT(attributes->Flags & 0xFF, 64);
  EXPECT_EQ(attributes->Data.size(), 24u);
  // ImageDataTypeBitmap, 400 x 267, BitmapDataTypeCompressed.
  EXPECT_EQ(image->U32(4), 1u);
  EXPECT_EQ(std::make_pair(image->U32(8), image->U32(12)), std::make_pair(400u, 267u));
  EXPECT_EQ(image->U32(24), 1u);
  const std::string png = image->Data.substr(28);
  const size_t end = png.find("IEND");
  ASSERT_EQ(png.rfind("\x89PNG", 0), 0u);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LE(png.size() - (end + 8), 3u) << "at most the record's padding after the PNG";
  WriteFileBytes(Dir / "object.png", png.substr(0, end + 8));
  const auto exact = RunCommand(
      Shell({"compare -metric AE", Quoted(Dir / "object.png"), Quoted(Dir / "page.png"), "null: 2>&1"}), true);
  EXPECT_EQ(exact.Output, "0");

  // EmfPlusDrawImage: the image through the attributes, its pixels onto the
  // blit's rectangle, in float coordinates.
  const TPlusRecord& draw = plus[4];
  EXPECT_EQ(draw.Flags, image->Flags & 0xFF);
  ASSERT_EQ(draw.Data.size(), 40u);
  EXPECT_EQ(draw.U32(0), static_cast<uint32_t>(attributes->Flags & 0xFF));
  EXPECT_EQ(draw.U32(4), 2u);
  for (size_t at : {8, 24}) {
    EXPECT_EQ(draw.F32(at), 0.0f);
    EXPECT_EQ(draw.F32(at + 4), 0.0f);
    EXPECT_EQ(draw.F32(at + 8), 400.0f);
    EXPECT_EQ(draw.F32(at + 12), 267.0f);
  }
}

TEST_F(EmfPlusRenderTest, LibreOfficeDrawsTheFileAndEachHalfAloneAndInkscapeTheBlitAsThePage) {
  REQUIRE_TOOL("soffice");
  REQUIRE_TOOL("inkscape");
  REQUIRE_TOOL("compare");
  MakePages(2);
  const std::vector<uint8_t> emf = BytesOf(Pdf.RenderPageToString(96, 2, 8));
  ASSERT_FALSE(emf.empty()) << WideToUTF8(Pdf.LastRenderError());
  WriteFileBytes(Dir / "page.png", Pdf.RenderPageToString(96, 2, 5));
  const auto write = [&](const std::string& Name, const std::vector<uint8_t>& Bytes) {
    WriteFileBytes(Dir / Name, std::string(Bytes.begin(), Bytes.end()));
    return Dir / Name;
  };
  const std::vector<std::filesystem::path> files = {
      write("dual.emf", emf),
      write("plus-only.emf",
            KeepRecords(emf, [](const TEmfRecord& Record) { return Record.Type() != metafile::EMR_STRETCHDIBITS; })),
      write("blit-only.emf", KeepRecords(emf, [](const TEmfRecord& Record) { return !IsEmfPlusComment(Record); }))};
  ASSERT_EQ(EmfPlusRecordsOf(BytesOf(ReadFileBytes(files[1]))).size(), 6u);
  ASSERT_TRUE(EmfPlusRecordsOf(BytesOf(ReadFileBytes(files[2]))).empty());

  // LibreOffice draws the picture on a page of its own: the pale ground
  // finds it there.
  const std::filesystem::path out = Dir / "lo";
  std::vector<std::filesystem::path> drawn;
  for (const auto& file : files) drawn.push_back(out / Cat(file.stem().string(), ".png"));
  const auto run = RunCachedCommand(LibreOfficeConvertCommand("png", files, out, Dir / "profile"), files, drawn);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  for (const auto& picture : drawn) {
    SCOPED_TRACE(picture.filename().string());
    const std::filesystem::path cut = Dir / Cat("cut-", picture.filename().string());
    RunOk(Shell({kConvert, Quoted(picture), "-background white -flatten -fuzz 5% -trim +repage", Quoted(cut)}));
    // Drawn at its size give or take an edge pixel, then scaled to it.
    std::istringstream size(RunOk(Shell({"identify -format '%w %h'", Quoted(cut)})));
    int width = 0, height = 0;
    size >> width >> height;
    EXPECT_NEAR(width, 400, 2);
    EXPECT_NEAR(height, 267, 2);
    RunOk(Shell({kConvert, Quoted(cut), "-resize '400x267!'", Quoted(cut)}));
    EXPECT_LT(PictureRMSE(cut, Dir / "page.png"), 0.01);
  }

  // inkscape draws only the EMF records, at the frame's size.
  RunOk(Shell({"inkscape --export-type=png --export-background=white --export-filename", Quoted(Dir / "inkscape.png"),
               Quoted(files[0]), "2>/dev/null"}));
  EXPECT_EQ(RunOk(Shell({"identify -format '%w %h'", Quoted(Dir / "inkscape.png")})), "400 267");
  EXPECT_LT(PictureRMSE(Dir / "inkscape.png", Dir / "page.png"), 0.01);
}

TEST_F(EmfPlusRenderTest, EveryRenderEntryPointWritesTheDualFile) {
  MakePages(3);
  // Page n is 300 x (100 + 50 n) points: at 72 dpi, as many pixels.
  std::vector<std::string> pages;
  for (int32_t page = 1; page <= 3; ++page) {
    pages.push_back(Pdf.RenderPageToString(72, page, 8));
    ASSERT_FALSE(pages.back().empty()) << WideToUTF8(Pdf.LastRenderError());
    const std::vector<uint8_t> emf = BytesOf(pages.back());
    const TEmfReader reader(emf);
    ASSERT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.Header().HeightPixels(), 100 + 50 * page);
    const std::vector<TPlusRecord> plus = EmfPlusRecordsOf(emf);
    ASSERT_EQ(plus.size(), 6u);
    EXPECT_EQ(std::make_pair(plus.front().Type, plus.front().Flags), std::make_pair(uint16_t{0x4001}, uint16_t{1}));
    EXPECT_EQ(plus.back().Type, 0x4002);
  }
  Pdf.SelectPage(2);
  EXPECT_EQ(Pdf.RenderPageToFile(72, 3, 8, Wide(Dir / "one.emf")), 1);
  EXPECT_EQ(ReadFileBytes(Dir / "one.emf"), pages[2]);
  // One file per page, named by "%p" or by the number before the extension.
  ASSERT_EQ(Pdf.RenderDocumentToFile(72, 3, 2, 8, Wide(Dir / "page%p.emf")), 1);
  ASSERT_EQ(Pdf.RenderDocumentToFile(72, 1, 9, 8, Wide(Dir / "doc.emf")), 1);
  EXPECT_EQ(folio::test::FolderNames(Dir.Path()),
            (std::set<std::string>{"doc1.emf", "doc2.emf", "doc3.emf", "one.emf", "page2.emf", "page3.emf"}));
  for (int32_t page = 1; page <= 3; ++page) {
    EXPECT_EQ(ReadFileBytes(Dir / Cat("doc", std::to_string(page), ".emf")), pages[page - 1]) << page;
    if (page > 1) {
      EXPECT_EQ(ReadFileBytes(Dir / Cat("page", std::to_string(page), ".emf")), pages[page - 1]) << page;
    }
  }
  EXPECT_EQ(Pdf.SelectedPage(), 2);

  // A file opened for direct access draws the same pages.
  const std::filesystem::path saved = SaveChecked("three.pdf");
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(saved), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID third = Pdf.DAFindPage(file, 3);
  EXPECT_EQ(Pdf.DARenderPageToString(file, third, 8, 72), pages[2]);
  EXPECT_EQ(Pdf.DARenderPageToFile(file, Pdf.DAFindPage(file, 1), 8, 72, Wide(Dir / "da.emf")), 1);
  EXPECT_EQ(ReadFileBytes(Dir / "da.emf"), pages[0]);
}

}  // namespace
}  // namespace folio::pdf::test

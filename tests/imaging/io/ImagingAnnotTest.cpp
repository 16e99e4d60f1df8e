// Imaging annotations (TIFF tag 32932) built byte by byte: every kind of
// mark, the two layouts of named blocks, the font-height rule of text marks,
// damaged blocks, and the marks of a TIFF page through the TIFF reader.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/imagingannot.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/imaging/codecs/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::LE16;
using folio::test::LE32;

// An annotation block: the 32-bit layout unless Short.
class TAnnotations {
public:
  explicit TAnnotations(bool Short = false) : fShort(Short) { fBytes = LE32(0) + LE32(Short ? 0 : 1); }
  // A mark record with its attributes: type, bounds, font height.
  TAnnotations& Mark(uint32_t Type, int32_t Left = 0, int32_t Top = 0, int32_t Right = 0, int32_t Bottom = 0,
                     int32_t FontHeight = 0) {
    std::string attributes = LE32(Type) + LE32(static_cast<uint32_t>(Left)) + LE32(static_cast<uint32_t>(Top)) +
                             LE32(static_cast<uint32_t>(Right)) + LE32(static_cast<uint32_t>(Bottom));
    attributes.resize(48, '\0');
    attributes += LE32(static_cast<uint32_t>(FontHeight));
    attributes.resize(164, '\0');
    return Record(5, attributes);
  }
  // A named block of the current mark (6) or of the defaults (2).
  TAnnotations& Block(const std::string& Name, const std::string& Data, uint32_t Kind = 6) {
    std::string name = Name;
    name.resize(8, '\0');
    return Record(Kind, name + LE32(static_cast<uint32_t>(Data.size())) + (fShort ? LE32(0) : "") + Data);
  }
  TAnnotations& Raw(const std::string& Bytes) {
    fBytes += Bytes;
    return *this;
  }
  const std::string& Bytes() const { return fBytes; }

private:
  TAnnotations& Record(uint32_t Type, const std::string& Data) {
    fBytes += LE32(Type) + LE32(static_cast<uint32_t>(Data.size())) + Data;
    return *this;
  }
  bool fShort;
  std::string fBytes;
};

std::string Points(const std::vector<std::pair<int, int>>& List, uint32_t Count) {
  std::string data = LE32(static_cast<uint32_t>(List.size())) + LE32(Count);
  for (const auto& [x, y] : List) data += LE32(static_cast<uint32_t>(x)) + LE32(static_cast<uint32_t>(y));
  return data;
}

std::string TextBlock(int32_t Scale, const std::string& Text) {
  return LE32(0) + LE32(0) + LE32(static_cast<uint32_t>(Scale)) + LE32(0) + Text + '\0';
}

// A packed bottom-up DIB of Width x Height at 1 or 24 bits per pixel: the
// 1-bit one black (0) and white (1) stripes, the 24-bit one a colour ramp.
std::string Dib(int Width, int Height, int Bits) {
  std::string dib = LE32(40) + LE32(static_cast<uint32_t>(Width)) + LE32(static_cast<uint32_t>(Height)) + LE16(1) +
                    LE16(static_cast<uint32_t>(Bits)) + LE32(0) + LE32(0) + LE32(2835) + LE32(2835) + LE32(0) + LE32(0);
  if (Bits == 1) dib += std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
  const int rowBytes = (Width * Bits + 31) / 32 * 4;
  for (int y = Height - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int x = 0; x < Width; ++x) {
      if (Bits == 1) {
        if (x % 2 == 1) row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      } else {
        row[static_cast<size_t>(3 * x)] = static_cast<char>(10 * x);  // blue
        row[static_cast<size_t>(3 * x + 1)] = static_cast<char>(20 * y);
        row[static_cast<size_t>(3 * x + 2)] = 7;
      }
    }
    dib += row;
  }
  return dib;
}

std::unique_ptr<TPxImagingAnnot> Parsed(const std::string& Bytes) {
  auto annotations = std::make_unique<TPxImagingAnnot>();
  annotations->LoadFromStandardBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  return annotations;
}

TEST(ImagingAnnot, ALineMarkWithItsPointsAndBounds) {
  for (const bool shortLayout : {false, true}) {
    TAnnotations block(shortLayout);
    block.Block("OiGroup", std::string("[Untitled]\0", 11), 2)
        .Mark(3, 10, 20, 110, 220)
        .Block("OiAnoDat", Points({{1, 2}, {3, 4}}, 2))
        .Block("OiIndex", std::string("1\0", 2));
    const std::unique_ptr<TPxImagingAnnot> parsed = Parsed(block.Bytes());
    TPxImagingAnnot& marks = *parsed;
    ASSERT_EQ(marks.ObjectsCount(), 1) << shortLayout;
    TPxImagingObject& line = marks.Objects(0);
    EXPECT_EQ(line.attrib.uType, 3u);
    EXPECT_EQ(line.attrib.lrBounds, (std::array<int32_t, 4>{10, 20, 110, 220}));
    EXPECT_EQ(line.pointsLen, 2);
    EXPECT_EQ(line.points, (std::vector<TOIANPoint>{{1, 2}, {3, 4}}));
  }
}

TEST(ImagingAnnot, TextMarksTakeTheirFontHeightAtTheirCreationScale) {
  const struct {
    int32_t Scale;
    int32_t Height;
    int32_t Expected;
  } cases[] = {{0, -100, -97}, {1000, -12, -90}, {7500, -100, -97}};
  for (const auto& c : cases) {
    TAnnotations block;
    block.Mark(7, 0, 0, 50, 20, c.Height).Block("OiAnText", TextBlock(c.Scale, "Hello"));
    const std::unique_ptr<TPxImagingAnnot> parsed = Parsed(block.Bytes());
    TPxImagingAnnot& marks = *parsed;
    ASSERT_EQ(marks.ObjectsCount(), 1);
    EXPECT_EQ(marks.Objects(0).text, "Hello");
    EXPECT_EQ(marks.Objects(0).attrib.lfFont.lfHeight, c.Expected) << c.Scale << " " << c.Height;
  }
}

TEST(ImagingAnnot, PicturesFromTheirDeviceIndependentBitmaps) {
  TAnnotations block;
  block.Mark(1).Block("OiDIB", Dib(10, 3, 1)).Mark(1).Block("OiDIB", Dib(4, 2, 24));
  const std::unique_ptr<TPxImagingAnnot> parsed = Parsed(block.Bytes());
  TPxImagingAnnot& marks = *parsed;
  ASSERT_EQ(marks.ObjectsCount(), 2);
  TPxBitmap* bilevel = marks.Objects(0).image.get();
  ASSERT_NE(bilevel, nullptr);
  EXPECT_EQ(bilevel->GetPixelFormat(), px1g);
  EXPECT_EQ(bilevel->GetWidth(), 10);
  EXPECT_FALSE(bilevel->GetPixelBit(0, 0));
  EXPECT_TRUE(bilevel->GetPixelBit(1, 2));
  TPxBitmap* colour = marks.Objects(1).image.get();
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->GetPixelFormat(), px24RGB);
  EXPECT_EQ(colour->GetPixelRGB(3, 1), (TRGB{30, 20, 7}));
  // A copy keeps them.
  TPxImagingAnnot copy;
  copy.Assign(marks);
  ASSERT_EQ(copy.ObjectsCount(), 2);
  EXPECT_EQ(copy.Objects(1).image->GetPixelRGB(3, 1), (TRGB{30, 20, 7}));
}

TEST(ImagingAnnot, NamesTypesAndDamage) {
  // A mark of type 0 is none; a name is compared by its first 8 characters
  // and "OiDIBx" is another name; a bitmap header that claims more than its
  // block holds, and a point count larger than its list, give nothing.
  std::string lying = Dib(8, 8, 24);
  lying.resize(60);
  TAnnotations block;
  block.Mark(0)
      .Block("OiAnoDat", Points({{5, 5}}, 1))
      .Mark(4)
      .Block("OiAnoDatXYZ", Points({{7, 8}}, 1))
      .Mark(1)
      .Block("OiDIBx", Dib(2, 2, 24))
      .Mark(1)
      .Block("OiDIB", lying)
      .Mark(3)
      .Block("OiAnoDat", Points({{1, 1}}, 500));
  const std::unique_ptr<TPxImagingAnnot> parsed = Parsed(block.Bytes());
  TPxImagingAnnot& marks = *parsed;
  ASSERT_EQ(marks.ObjectsCount(), 4);
  EXPECT_EQ(marks.Objects(0).points, (std::vector<TOIANPoint>{TOIANPoint{7, 8}}));
  EXPECT_EQ(marks.Objects(1).image, nullptr);
  EXPECT_EQ(marks.Objects(2).image, nullptr);
  EXPECT_EQ(marks.Objects(3).pointsLen, 0);

  // A block running past the end ends the parse; the marks before it stay.
  TAnnotations cut;
  cut.Mark(3).Block("OiAnoDat", Points({{1, 1}}, 1)).Mark(4).Raw(LE32(6) + LE32(0) + "OiAnoDat" + LE32(1000) + "xy");
  EXPECT_EQ(Parsed(cut.Bytes())->ObjectsCount(), 2);
  // Attributes that are not there whole make no mark.
  TAnnotations half;
  half.Mark(3).Raw(LE32(5) + LE32(164) + LE32(3));
  EXPECT_EQ(Parsed(half.Bytes())->ObjectsCount(), 1);

  // An empty buffer leaves the marks as they were.
  std::unique_ptr<TPxImagingAnnot> kept = Parsed(TAnnotations().Mark(3).Bytes());
  kept->LoadFromStandardBuffer("", 0);
  EXPECT_EQ(kept->ObjectsCount(), 1);
}

TEST(ImagingAnnot, TheMarksOfATiffPageReachTheRecord) {
  TAnnotations block;
  block.Mark(1, 0, 0, 10, 3)
      .Block("OiDIB", Dib(10, 3, 1))
      .Mark(3, 1, 1, 5, 5)
      .Block("OiAnoDat", Points({{1, 1}, {5, 5}}, 2))
      .Mark(4)
      .Block("OiAnoDat", Points({{0, 0}, {2, 1}, {4, 0}}, 3))
      .Mark(7, 0, 0, 40, 10, -100)
      .Block("OiAnText", TextBlock(1000, "typed"))
      .Mark(10)
      .Block("OiAnText", TextBlock(1000, "note"));
  test::TTiffBuilder b(true);
  b.Short(256, {1}).Short(257, {1}).Short(262, {1}).Short(258, {8}).Long(273, {0}).Long(279, {1});
  b.Byte(32932, block.Bytes());
  // A read of the page's size keeps the marks but decodes none of their
  // pictures; a read of its pixels decodes them too.
  for (const bool sizeOnly : {true, false}) {
    SCOPED_TRACE(sizeOnly);
    const folio::imaging::test::TTiffRead read =
        folio::imaging::test::ReadTiffBytes(b.Build(), {.Preview = sizeOnly, .IgnoreAlpha = true});
    ASSERT_FALSE(read.Aborting);
    ASSERT_TRUE(read.Params->HasImagingAnnot());
    TPxImagingAnnot& marks = read.Params->ImagingAnnot();
    EXPECT_EQ(marks.Parent(), read.Params.get());
    ASSERT_EQ(marks.ObjectsCount(), 5);
    EXPECT_EQ(marks.Objects(0).image == nullptr, sizeOnly);
    EXPECT_EQ(marks.Objects(0).attrib.lrBounds, (std::array<int32_t, 4>{0, 0, 10, 3}));
    EXPECT_EQ(marks.Objects(1).pointsLen, 2);
    EXPECT_EQ(marks.Objects(2).pointsLen, 3);
    EXPECT_EQ(marks.Objects(3).text, "typed");
    EXPECT_EQ(marks.Objects(3).attrib.lfFont.lfHeight, -750);
    EXPECT_EQ(marks.Objects(4).text, "note");
    EXPECT_FALSE(marks.UserChanged());
  }
}

// Every kind of mark a block holds, with attributes that differ from mark to mark.
std::string EveryKindOfMark() {
  TAnnotations block;
  block.Block("OiGroup", std::string("[Untitled]\0", 11), 2)
      .Mark(1, 0, 0, 9, 3)
      .Block("OiDIB", Dib(9, 3, 1))
      .Mark(1, 2, 2, 7, 6)
      .Block("OiDIB", Dib(5, 4, 24))
      .Mark(3, 1, 1, 5, 5)
      .Block("OiAnoDat", Points({{1, 1}, {5, -5}}, 2))
      .Mark(4, -3, 0, 40, 7)
      .Block("OiAnoDat", Points({{0, 0}, {2, 1}, {4, 0}}, 3))
      .Mark(7, 0, 0, 40, 10, -100)
      .Block("OiAnText", TextBlock(0, "typed"))
      .Mark(8, 1, 2, 3, 4, -12)
      .Block("OiAnText", TextBlock(1000, "attached"))
      .Mark(9, 0, 0, 1, 1, 37)
      .Block("OiAnText", TextBlock(7500, ""))
      .Mark(6, 5, 6, 7, 8);
  return block.Bytes();
}

void ExpectSameMarks(TPxImagingAnnot& Actual, TPxImagingAnnot& Expected) {
  ASSERT_EQ(Actual.ObjectsCount(), Expected.ObjectsCount());
  for (int i = 0; i < Expected.ObjectsCount(); ++i) {
    SCOPED_TRACE(i);
    TPxImagingObject& a = Actual.Objects(i);
    TPxImagingObject& e = Expected.Objects(i);
    EXPECT_EQ(a.attrib.uType, e.attrib.uType);
    EXPECT_EQ(a.attrib.lrBounds, e.attrib.lrBounds);
    EXPECT_EQ(a.attrib.rgbColor1, e.attrib.rgbColor1);
    EXPECT_EQ(a.attrib.lfFont.lfHeight, e.attrib.lfFont.lfHeight);
    EXPECT_EQ(a.attrib.lfFont.lfFaceName, e.attrib.lfFont.lfFaceName);
    EXPECT_EQ(a.attrib.lReserved, e.attrib.lReserved);
    EXPECT_EQ(a.points, e.points);
    EXPECT_EQ(a.pointsLen, e.pointsLen);
    EXPECT_EQ(a.text, e.text);
    ASSERT_EQ(a.image == nullptr, e.image == nullptr);
    if (e.image == nullptr) continue;
    ASSERT_EQ(a.image->GetPixelFormat(), e.image->GetPixelFormat());
    ASSERT_EQ(a.image->GetWidth(), e.image->GetWidth());
    ASSERT_EQ(a.image->GetHeight(), e.image->GetHeight());
    for (int y = 0; y < e.image->GetHeight(); ++y)
      for (int x = 0; x < e.image->GetWidth(); ++x)
        ASSERT_EQ(a.image->PixelAsRGB(x, y), e.image->PixelAsRGB(x, y)) << x << "," << y;
  }
}

// The marks written as a block read back as the same marks (text heights
// as their reading gave them), and the block written again is the same.
TEST(ImagingAnnot, MarksWrittenBackReadTheSame) {
  const std::unique_ptr<TPxImagingAnnot> read = Parsed(EveryKindOfMark());
  ASSERT_EQ(read->ObjectsCount(), 8);
  ASSERT_EQ(read->Objects(4).attrib.lfFont.lfHeight, -97);
  const std::string written = read->SaveToStandardBuffer();
  const std::unique_ptr<TPxImagingAnnot> again = Parsed(written);
  ExpectSameMarks(*again, *read);
  EXPECT_EQ(again->SaveToStandardBuffer(), written);
  // A mark's own attributes go out whole.
  read->Objects(2).attrib.rgbColor1 = {1, 2, 3, 0};
  read->Objects(2).attrib.lReserved[9] = -5;
  read->Objects(2).attrib.lfFont.lfFaceName[0] = 'A';
  ExpectSameMarks(*Parsed(read->SaveToStandardBuffer()), *read);
  EXPECT_TRUE(TPxImagingAnnot().SaveToStandardBuffer().empty());
}

// A picture directory of the TIFF writer carries the record's marks as tag
// 32932 (BYTE), as tiffdump lists it and exiftool extracts it, and a read of
// the written file gives them back.
TEST(ImagingAnnot, TheTiffWriterKeepsTheMarks) {
  REQUIRE_TOOL("tiffdump");
  REQUIRE_TOOL("exiftool");
  TIOParamsVals params(nullptr);
  const std::string block = EveryKindOfMark();
  params.ImagingAnnot().LoadFromStandardBuffer(block.data(), static_cast<int64_t>(block.size()));
  const std::string expected = params.ImagingAnnot().SaveToStandardBuffer();
  const std::string tiff = folio::imaging::test::SmallTiffWith(params);
  ASSERT_FALSE(tiff.empty());
  folio::test::TTempDir dir;
  const auto file = dir / "marks.tif";
  folio::test::WriteFileBytes(file, tiff);
  const std::string dump = folio::test::RunCommand("tiffdump " + folio::test::ShellQuote(file.string())).Output;
  EXPECT_NE(dump.find("32932 (0x80a4) BYTE (1) " + std::to_string(expected.size()) + "<"), std::string::npos) << dump;
  // exiftool gives BYTE values as decimal numbers.
  const folio::test::TRunResult extracted =
      folio::test::RunCommand("exiftool -b -WangAnnotation " + folio::test::ShellQuote(file.string()));
  ASSERT_EQ(extracted.ExitCode, 0);
  std::istringstream numbers(extracted.Output);
  std::string bytes;
  for (int value; numbers >> value;) bytes += static_cast<char>(value);
  EXPECT_EQ(folio::test::HexOf(bytes), folio::test::HexOf(expected));

  const folio::imaging::test::TTiffRead back = folio::imaging::test::ReadTiffBytes(tiff, {.IgnoreAlpha = true});
  ASSERT_FALSE(back.Aborting);
  ASSERT_TRUE(back.Params->HasImagingAnnot());
  ExpectSameMarks(back.Params->ImagingAnnot(), params.ImagingAnnot());
}

}  // namespace
}  // namespace folio::imaging

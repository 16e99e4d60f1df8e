// Image import without a document: detection of image data, the JPEG
// header scan over hand-built marker streams, and the TIFF directories
// (Exif blocks) it reads resolutions from, checked against libtiff's
// tiffinfo for files ImageMagick writes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pdf/content/Image.h"
#include "pdf/content/TIFF.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;

// Narrows each value to one byte, so callers pass 0 to 255. Appending with push_back keeps
// embedded zero bytes, which a C string literal would cut off.
std::string Bytes(std::initializer_list<int> Values) {
  std::string bytes;
  for (int value : Values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// High byte first, the order JPEG uses for lengths, sizes and densities: 640 gives 02 80. Bits
// above the low 16 are dropped.
std::string BigEndian16(int Value) { return Bytes({(Value >> 8) & 0xFF, Value & 0xFF}); }

// ------------------------------------------------------ JPEG marker streams

const std::string kSOI = Bytes({0xFF, 0xD8});

// A marker segment: FF, the marker, the length (counting itself) and Body.
std::string Segment(int Marker, const std::string& Body) {
  // The length covers its own two bytes but not FF and the marker, so a body of 5 bytes gets
  // length 7. A body above 65533 bytes would wrap the 16-bit field.
  return Bytes({0xFF, Marker}) + BigEndian16(static_cast<int>(Body.size()) + 2) + Body;
}

// Builds an APP0 segment with a 14-byte body: identifier, version, unit, the two densities and an
// empty thumbnail. Unit 0 makes the densities a mere aspect ratio, 1 means per inch and 2 per
// centimetre.
std::string JFIF(int Unit, int XDensity, int YDensity) {
  // The explicit count of 5 keeps the identifier's closing zero, where the plain literal
  // constructor would stop before it.
  return Segment(0xE0, std::string("JFIF\0", 5) + Bytes({1, 2, Unit}) + BigEndian16(XDensity) + BigEndian16(YDensity) +
                           Bytes({0, 0}));
}

// Builds a frame header for the given SOF marker. The parameters take width first, but the segment
// stores height first.
std::string Frame(int Marker, int Width, int Height, int Components) {
  // The leading 8 is the sample precision. Height therefore sits at bytes 5 and 6 of the segment
  // and width at 7 and 8, which the truncated frame case relies on.
  std::string body = Bytes({8}) + BigEndian16(Height) + BigEndian16(Width) + Bytes({Components});
  // Three bytes per component: its id counted from 1, sampling factors 1x1 and quantisation table
  // 0.
  for (int i = 0; i < Components; ++i) body += Bytes({i + 1, 0x11, 0});
  return Segment(Marker, body);
}

// Wraps a TIFF structure in an APP1 segment. The six identifier bytes stand before the structure,
// and the offsets inside it count from its own first byte, so Build needs no adjustment for the
// wrapping.
std::string Exif(const std::string& Tiff) { return Segment(0xE1, std::string("Exif\0\0", 6) + Tiff); }

// ------------------------------------------------------- TIFF structures

// One directory entry; values of more than four bytes go after the
// directories and the value field holds their offset.
struct TEntry {
  // The tests use 282 and 283 for the X and Y resolution, 296 for the resolution unit and 274 for
  // the orientation.
  int Tag;
  // TIFF type code: 2 is text, 3 a 16-bit number, 5 a rational made of two 32-bit numbers.
  int Type;
  // Counts values, not bytes: one rational has count 1 though it takes 8 bytes. Build writes this
  // unchecked against Value, which lets the hostile cases lie about it.
  uint32_t Count;
  std::string Value;  // in the structure's byte order
};

// A TIFF structure with the directories chained in order (the last one
// ends the chain unless NextOverride says otherwise).
class TTiffBuilder {
public:
  // The byte order is fixed for the builder's lifetime. Entries must come from a builder of the
  // same order, because Build copies their values as they are.
  explicit TTiffBuilder(bool BigEndian = false) : FBig(BigEndian) {}

  // Shifts bind tighter than the mask here, so v >> 8 & 0xFF is the second lowest byte. 42 becomes
  // 2A 00 in Intel order and 00 2A in Motorola order.
  std::string U16(uint32_t v) const {
    return FBig ? Bytes({static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)})
                : Bytes({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF)});
  }
  // Swapping the halves as well as the bytes within them gives a full 32-bit reversal between the
  // two orders.
  std::string U32(uint32_t v) const { return FBig ? U16(v >> 16) + U16(v & 0xFFFF) : U16(v & 0xFFFF) + U16(v >> 16); }
  // Eight bytes of value, so Build stores it behind the directories and puts an offset in the
  // entry.
  TEntry Rational(int Tag, uint32_t Numerator, uint32_t Denominator) const {
    return {Tag, 5, 1, U32(Numerator) + U32(Denominator)};
  }
  // The number goes first and the padding after it in both byte orders, since TIFF left-justifies
  // short values in the four-byte field.
  TEntry Short(int Tag, uint32_t Value) const { return {Tag, 3, 1, U16(Value) + U16(0)}; }
  // A directory with a resolution in dots per inch (unit 2).
  std::vector<TEntry> Resolution(uint32_t XRes, uint32_t YRes, uint32_t Unit = 2) const {
    // Tags stand in ascending order, as TIFF asks of a directory. Build doesn't sort, so callers
    // with their own entries must keep the order themselves.
    return {Rational(282, XRes, 1), Rational(283, YRes, 1), Short(296, Unit)};
  }

  // NextOverride[i], when given, replaces directory i's next pointer.
  std::string Build(const std::vector<std::vector<TEntry>>& Directories,
                    const std::vector<int64_t>& NextOverride = {}) const {
    // First pass: place the directories one after another behind the 8-byte header, so that next
    // pointers can be written before their targets exist.
    std::vector<uint32_t> offsets;
    uint32_t at = 8;
    for (const auto& directory : Directories) {
      offsets.push_back(at);
      // A directory takes 2 bytes for the entry count, 12 per entry and 4 for the next pointer.
      // With three entries that is 42, so the first lies at 8 and the second at 50. After the
      // loop, at is where the long values begin.
      at += 2 + 12 * static_cast<uint32_t>(directory.size()) + 4;
    }
    std::string out = (FBig ? std::string("MM") : std::string("II")) + U16(42);
    // Offset 0 stands for no directory, which is what an empty list produces.
    out += U32(offsets.empty() ? 0 : offsets[0]);
    std::string extra;
    for (size_t d = 0; d < Directories.size(); ++d) {
      out += U16(static_cast<uint32_t>(Directories[d].size()));
      for (const TEntry& entry : Directories[d]) {
        out += U16(static_cast<uint32_t>(entry.Tag)) + U16(static_cast<uint32_t>(entry.Type)) + U32(entry.Count);
        // Values of up to four bytes live in the entry itself, zero-padded to keep it at 12 bytes.
        // The text "300" gets its closing zero this way.
        if (entry.Value.size() <= 4) {
          out += entry.Value + std::string(4 - entry.Value.size(), '\0');
        } else {
          // The offset must be taken before the value is appended. In a file with a single
          // Resolution directory, the X rational lands at 50 and the Y rational at 58.
          out += U32(at + static_cast<uint32_t>(extra.size()));
          extra += entry.Value;
        }
      }
      uint32_t next = d + 1 < Directories.size() ? offsets[d + 1] : 0;
      // A negative override keeps the natural pointer, so {-1, 8} leaves the first directory alone
      // and sends the second back to the first one at offset 8.
      if (d < NextOverride.size() && NextOverride[d] >= 0) next = static_cast<uint32_t>(NextOverride[d]);
      out += U32(next);
    }
    return out + extra;
  }

private:
  bool FBig;
};

// ------------------------------------------------------------- detection

std::string PlaceableWMFHeader(bool RightChecksum) {
  // Ten 16-bit words, written low byte first; the checksum follows as the eleventh, giving 22
  // bytes.
  const std::vector<int> words = {0xCDD7, 0x9AC6, 0, 0, 0, 200, 100, 1440, 0, 0};
  int checksum = 0;
  std::string header;
  for (int word : words) {
    // The checksum is the exclusive or of the ten words, here 0x521D.
    checksum ^= word;
    header += Bytes({word & 0xFF, word >> 8});
  }
  // Flipping one bit leaves the rest of the header intact, so the checksum alone decides between
  // the two WMF cases.
  if (!RightChecksum) checksum ^= 1;
  return header + Bytes({checksum & 0xFF, checksum >> 8});
}

// Only the first record type and the signature at byte 40 are filled in. Both sizes used, 100 and
// 99, contain the signature, so those cases differ in length alone. Size must be at least 1
// because byte 0 is written unconditionally.
std::string EMFHeader(size_t Size) {
  std::string header(Size, '\0');
  header[0] = 1;
  if (Size >= 44) header.replace(40, 4, " EMF");
  return header;
}

struct TDetectionCase {
  const char* Name;
  std::string Data;
  TPDFImageType Expected;
};

class DetectImageStreamTypeTest : public ::testing::TestWithParam<TDetectionCase> {};

TEST_P(DetectImageStreamTypeTest, RecognisesByContentAndRewinds) {
  folio::TMemoryStream stream(GetParam().Data);
  // Starting off the beginning shows that detection looks at byte 0 wherever the stream stands;
  // the last check then wants it left at 0, ready for a reader.
  stream.SetPosition(1);
  EXPECT_EQ(DetectImageStreamType(stream), GetParam().Expected);
  EXPECT_EQ(stream.GetPosition(), 0);
}

// A 14-byte file header: BM, the file size, two reserved words of zero and the offset of the
// pixels. Byte 8, which one case overwrites, belongs to the second reserved word.
const std::string kBMPHeader = std::string("BM") + Bytes({0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0});

// Near misses sit beside the valid signatures: 7 of the 8 PNG bytes, 13 of the 14 BMP bytes, 99
// instead of 100 for EMF. TIFF is the loose one, recognised from its two order letters whatever
// comes next.
INSTANTIATE_TEST_SUITE_P(
    Formats, DetectImageStreamTypeTest,
    ::testing::Values(TDetectionCase{"Empty", "", TPDFImageType::itUnknown},
                      TDetectionCase{"OneByte", Bytes({0xFF}), TPDFImageType::itUnknown},
                      TDetectionCase{"JPEG", kSOI, TPDFImageType::itJPEG},
                      TDetectionCase{"IntelTIFFWhateverFollows", "IIxyz", TPDFImageType::itTIFF},
                      TDetectionCase{"MotorolaTIFF", "MM", TPDFImageType::itTIFF},
                      TDetectionCase{"PNG", "\x89PNG\r\n\x1A\n", TPDFImageType::itPNG},
                      TDetectionCase{"ShortPNGSignature", "\x89PNG\r\n\x1A", TPDFImageType::itUnknown},
                      TDetectionCase{"GIF87a", "GIF87a", TPDFImageType::itGIF},
                      TDetectionCase{"GIF89a", "GIF89a\x01", TPDFImageType::itGIF},
                      TDetectionCase{"OtherGIFVersion", "GIF88a", TPDFImageType::itUnknown},
                      TDetectionCase{"BMP", kBMPHeader, TPDFImageType::itBMP},
                      TDetectionCase{"BMPReservedWordSet", kBMPHeader.substr(0, 8) + "\x01" + kBMPHeader.substr(9),
                                     TPDFImageType::itUnknown},
                      TDetectionCase{"ShortBMPHeader", kBMPHeader.substr(0, 13), TPDFImageType::itUnknown},
                      TDetectionCase{"PlaceableWMF", PlaceableWMFHeader(true), TPDFImageType::itWMF},
                      TDetectionCase{"WMFWrongChecksum", PlaceableWMFHeader(false), TPDFImageType::itUnknown},
                      TDetectionCase{"EMF", EMFHeader(100), TPDFImageType::itEMF},
                      TDetectionCase{"ShortEMFHeader", EMFHeader(99), TPDFImageType::itUnknown}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------- JPEG header scan

struct THeaderCase {
  const char* Name;
  std::string Data;
  // Initialised in the order width, height, components, X density, Y density, unit. Start values
  // are 0, 0, 3, 0, 0, -1, so unit -1 means that no JFIF density was read.
  JPEGHeaderInfo Expected;
};

class ReadJPEGHeaderTest : public ::testing::TestWithParam<THeaderCase> {};

TEST_P(ReadJPEGHeaderTest, FindsSizeComponentsAndDensity) {
  folio::TMemoryStream stream(GetParam().Data);
  // Neither this position nor the stale width below may influence the result: the cases without a
  // usable frame expect width 0, not 99.
  stream.SetPosition(3);
  JPEGHeaderInfo info;
  info.Width = 99;  // the scan starts from the start values
  ReadJPEGHeader(stream, info);
  const JPEGHeaderInfo& want = GetParam().Expected;
  EXPECT_EQ(info.Width, want.Width);
  EXPECT_EQ(info.Height, want.Height);
  EXPECT_EQ(info.Components, want.Components);
  EXPECT_EQ(info.XDensity, want.XDensity);
  EXPECT_EQ(info.YDensity, want.YDensity);
  EXPECT_EQ(info.DensityUnit, want.DensityUnit);
}

// The Intel-order builder shared by the cases below; Motorola cases make their own.
const TTiffBuilder kLE;
const std::string kFrame = Frame(0xC0, 640, 480, 3);

// Exif counts only after a JFIF segment with unit 0; its 118 per centimetre becomes 118 * 2.54 =
// 299.72, rounded to 300 with unit 1, while JFIF's own centimetres stay unconverted. Frames C0 to
// C3 give the size, C5, C9 and CF are passed over. Fields read before a cut are kept: seven frame
// bytes end after the height, giving {0, 480}, and thirteen JFIF bytes end after the unit and half
// a density, giving unit 1 with densities 0.
INSTANTIATE_TEST_SUITE_P(
    Markers, ReadJPEGHeaderTest,
    ::testing::Values(
        THeaderCase{"NoJFIF", kSOI + kFrame, {640, 480, 3, 0, 0, -1}},
        THeaderCase{"JFIFDotsPerInch", kSOI + JFIF(1, 300, 300) + kFrame, {640, 480, 3, 300, 300, 1}},
        THeaderCase{"JFIFDotsPerCentimetreKept", kSOI + JFIF(2, 118, 118) + kFrame, {640, 480, 3, 118, 118, 2}},
        THeaderCase{"ExifAfterAspectRatio",
                    kSOI + JFIF(0, 1, 1) + Exif(kLE.Build({kLE.Resolution(300, 300)})) + kFrame,
                    {640, 480, 3, 300, 300, 1}},
        THeaderCase{"ExifInCentimetres",
                    kSOI + JFIF(0, 1, 1) +
                        Exif(TTiffBuilder(true).Build({TTiffBuilder(true).Resolution(118, 118, 3)})) + kFrame,
                    {640, 480, 3, 300, 300, 1}},
        THeaderCase{"ExifWithoutJFIFNotConsulted",
                    kSOI + Exif(kLE.Build({kLE.Resolution(300, 300)})) + kFrame,
                    {640, 480, 3, 0, 0, -1}},
        THeaderCase{"ExifBeforeJFIFNotConsulted",
                    kSOI + Exif(kLE.Build({kLE.Resolution(300, 300)})) + JFIF(0, 1, 1) + kFrame,
                    {640, 480, 3, 1, 1, 0}},
        THeaderCase{"ExifDotsPerInchJFIFKept",
                    kSOI + JFIF(1, 72, 72) + Exif(kLE.Build({kLE.Resolution(300, 300)})) + kFrame,
                    {640, 480, 3, 72, 72, 1}},
        THeaderCase{"ExifWithoutResolutionKeepsAspectRatio",
                    kSOI + JFIF(0, 2, 3) + Exif(kLE.Build({{kLE.Short(274, 1)}})) + kFrame,
                    {640, 480, 3, 2, 3, 0}},
        THeaderCase{
            "ExifCyclicChain",
            kSOI + JFIF(0, 1, 1) + Exif(kLE.Build({kLE.Resolution(150, 150), kLE.Resolution(1, 1)}, {-1, 8})) + kFrame,
            {640, 480, 3, 150, 150, 1}},
        THeaderCase{"FillBytesAndMarkersWithoutLength",
                    kSOI + Bytes({0xFF, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD7, 0xFF}) + kFrame,
                    {640, 480, 3, 0, 0, -1}},
        THeaderCase{"OtherSegmentsSkipped",
                    kSOI + Segment(0xFE, "comment") + Segment(0xDB, std::string(65, 'q')) + kFrame,
                    {640, 480, 3, 0, 0, -1}},
        THeaderCase{"Extended", kSOI + Frame(0xC1, 20, 10, 3), {20, 10, 3, 0, 0, -1}},
        THeaderCase{"Progressive", kSOI + Frame(0xC2, 20, 10, 1), {20, 10, 1, 0, 0, -1}},
        THeaderCase{"Lossless", kSOI + Frame(0xC3, 20, 10, 4), {20, 10, 4, 0, 0, -1}},
        THeaderCase{"ArithmeticFrameSkipped", kSOI + Frame(0xC9, 20, 10, 3), {0, 0, 3, 0, 0, -1}},
        THeaderCase{
            "DifferentialFrameSkipped", kSOI + Frame(0xC5, 20, 10, 3) + Frame(0xCF, 20, 10, 3), {0, 0, 3, 0, 0, -1}},
        THeaderCase{"NoStartOfImage", Bytes({0xFF, 0xD9}) + kFrame, {0, 0, 3, 0, 0, -1}},
        THeaderCase{"NoMarkerAfterStart", kSOI + Bytes({0x00}) + kFrame, {0, 0, 3, 0, 0, -1}},
        THeaderCase{"GarbageBetweenSegments", kSOI + Segment(0xFE, "c") + Bytes({0x00}) + kFrame, {0, 0, 3, 0, 0, -1}},
        THeaderCase{"TruncatedInsideFrame", kSOI + kFrame.substr(0, 7), {0, 480, 3, 0, 0, -1}},
        THeaderCase{
            "TruncatedSegment", kSOI + Segment(0xE2, std::string(1000, 'x')).substr(0, 12), {0, 0, 3, 0, 0, -1}},
        THeaderCase{"TruncatedJFIF", kSOI + JFIF(1, 300, 300).substr(0, 13), {0, 0, 3, 0, 0, 1}},
        // A length below 2 points back into the segment: the scan stops
        // instead of reading the same bytes for ever.
        THeaderCase{"SegmentLengthZero", kSOI + Bytes({0xFF, 0xE2, 0, 0}) + kFrame, {0, 0, 3, 0, 0, -1}},
        THeaderCase{"SegmentLengthOne", kSOI + Bytes({0xFF, 0xFE, 0, 1}) + kFrame, {0, 0, 3, 0, 0, -1}},
        THeaderCase{"APP0LengthZero", kSOI + Bytes({0xFF, 0xE0, 0, 0}) + kFrame, {0, 0, 3, 0, 0, -1}},
        THeaderCase{"APP1LengthOne", kSOI + Bytes({0xFF, 0xE1, 0, 1}) + kFrame, {0, 0, 3, 0, 0, -1}},
        // The identifier alone: the density fields would lie beyond the
        // segment, in the next one.
        THeaderCase{"JFIFSegmentTooShortForDensity",
                    kSOI + Segment(0xE0, std::string("JFIF\0", 5)) + kFrame,
                    {640, 480, 3, 0, 0, -1}},
        THeaderCase{"ShortAPP0", kSOI + Segment(0xE0, "") + kFrame, {640, 480, 3, 0, 0, -1}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ReadJPEGHeader, EndsOnALongRunOfFillBytes) {
  // A megabyte of FF offers a marker start at every byte but no marker code, so only the end of
  // the data can stop the scan.
  folio::TMemoryStream stream(kSOI + std::string(1 << 20, '\xFF'));
  JPEGHeaderInfo info;
  ReadJPEGHeader(stream, info);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.Height, 0);
}

// -------------------------------------------------------- TIFF directories

TTIFFPage PageOf(const TPDFTIFF& Tiff, int32_t Page) {
  // The -1 set here separates a missing page from an existing page without a readable resolution,
  // which gives 0. This relies on GetPage leaving the structure alone for a page number out of
  // range. Pages count from 1.
  TTIFFPage page;
  page.XRes = page.YRes = -1;  // stays when there is no such page
  Tiff.GetPage(Page, page);
  return page;
}

TEST(TIFFDirectories, ResolutionInInchesAndCentimetresInBothByteOrders) {
  for (const bool big : {false, true}) {
    const TTiffBuilder b(big);
    // One object takes three loads in turn, so a load must also replace the pages of the one
    // before.
    TPDFTIFF tiff;
    tiff.LoadFromString(b.Build({b.Resolution(72, 96, 2)}), -1);
    ASSERT_TRUE(tiff.ValidTIFF());
    EXPECT_EQ(tiff.PageCount(), 1);
    EXPECT_EQ(PageOf(tiff, 1).XRes, 72);
    EXPECT_EQ(PageOf(tiff, 1).YRes, 96);
    // 118 dots per centimetre are 299.72 per inch.
    tiff.LoadFromString(b.Build({b.Resolution(118, 40, 3)}), -1);
    EXPECT_EQ(PageOf(tiff, 1).XRes, 300);
    // 40 * 2.54 = 101.6, rounded to 102.
    EXPECT_EQ(PageOf(tiff, 1).YRes, 102);
    // Without a unit, and with unit 1 (none), the numbers count as inches.
    tiff.LoadFromString(b.Build({{b.Rational(282, 150, 1), b.Rational(283, 151, 2)}}), -1);
    EXPECT_EQ(PageOf(tiff, 1).XRes, 150);
    EXPECT_EQ(PageOf(tiff, 1).YRes, 76);  // 75.5 rounds to even
  }
}

TEST(TIFFDirectories, RequestedPageBecomesPageOneAndAPageBeyondGivesTheLast) {
  const std::string file = kLE.Build({kLE.Resolution(100, 100), kLE.Resolution(200, 200), kLE.Resolution(300, 300)});
  TPDFTIFF tiff;
  // The second argument selects a page counted from 0, and -1 loads them all; GetPage counts from
  // 1.
  tiff.LoadFromString(file, -1);
  ASSERT_EQ(tiff.PageCount(), 3);
  EXPECT_EQ(PageOf(tiff, 1).XRes, 100);
  EXPECT_EQ(PageOf(tiff, 2).XRes, 200);
  EXPECT_EQ(PageOf(tiff, 3).XRes, 300);
  EXPECT_EQ(PageOf(tiff, 4).XRes, -1);
  EXPECT_EQ(PageOf(tiff, 0).XRes, -1);

  // The count stays the file's, so that the import can tell a page past
  // the end.
  tiff.LoadFromString(file, 1);
  EXPECT_EQ(tiff.PageCount(), 3);
  // Index 1 is the file's second directory. It is the only one kept, hence page 1 now has 200 and
  // page 2 is gone although the count still says 3.
  EXPECT_EQ(PageOf(tiff, 1).XRes, 200);
  EXPECT_EQ(PageOf(tiff, 2).XRes, -1);
  tiff.LoadFromString(file, 5);
  EXPECT_EQ(tiff.PageCount(), 3);
  // Index 5 is past the three directories, so the last one takes its place.
  EXPECT_EQ(PageOf(tiff, 1).XRes, 300);
}

// Offset 8 is the first directory, right behind the header. The repeated directory must not be
// counted again: the self-reference gives one page and the loop of two gives two.
TEST(TIFFDirectories, CyclicChainsEndAtTheFirstRepeat) {
  TPDFTIFF tiff;
  tiff.LoadFromString(kLE.Build({kLE.Resolution(10, 10)}, {8}), -1);  // points at itself
  EXPECT_EQ(tiff.PageCount(), 1);
  tiff.LoadFromString(kLE.Build({kLE.Resolution(10, 10), kLE.Resolution(20, 20)}, {-1, 8}), -1);
  EXPECT_EQ(tiff.PageCount(), 2);
  EXPECT_EQ(PageOf(tiff, 2).XRes, 20);
}

struct THostileCase {
  const char* Name;
  std::string Data;
  // Concerns the byte order letters and the version only: a file with a good header but no
  // reachable directory is still valid, with 0 pages.
  bool Valid;
  int PageCount;
  int XRes;  // of page 1; -1 when there is none
};

class TIFFHostileTest : public ::testing::TestWithParam<THostileCase> {};

TEST_P(TIFFHostileTest, ReadsNothingOutsideTheData) {
  TPDFTIFF tiff;
  // Damage in one entry must not cost the page: the count stays 1 and just the resolution falls
  // back to 0.
  tiff.LoadFromString(GetParam().Data, -1);
  EXPECT_EQ(tiff.ValidTIFF(), GetParam().Valid);
  EXPECT_EQ(tiff.PageCount(), GetParam().PageCount);
  EXPECT_EQ(PageOf(tiff, 1).XRes, GetParam().XRes);
}

// The structure with its rational's offset pointed at Offset.
std::string RationalAt(uint32_t Offset) {
  std::string file = kLE.Build({{kLE.Rational(282, 300, 1)}});
  // The value field follows the 8-byte header, the 2-byte entry count and the entry's tag, type
  // and count (2 + 2 + 4), so it starts at byte 18.
  file.replace(8 + 2 + 8, 4, kLE.U32(Offset));
  return file;
}

// The file from RationalAt has 34 bytes, so the offset 30 leaves the numerator inside and the
// denominator outside. At 0xFFFFFFFC, adding 8 in 32 bits wraps to 4, which would pass a careless
// bounds check. An entry count of 65535 still yields the entries that are present. The huge value
// count is harmless because the first rational, 8/1, is the one taken.
INSTANTIATE_TEST_SUITE_P(
    Offsets, TIFFHostileTest,
    ::testing::Values(
        THostileCase{"WrongVersion", std::string("II") + kLE.U16(43) + kLE.U32(8), false, 0, -1},
        THostileCase{"HeaderOnly", std::string("II") + kLE.U16(42), true, 0, -1},
        THostileCase{"FirstDirectoryOutside", std::string("II") + kLE.U16(42) + kLE.U32(4000), true, 0, -1},
        THostileCase{"FirstDirectoryZero", std::string("II") + kLE.U16(42) + kLE.U32(0), true, 0, -1},
        THostileCase{"RationalOutside", RationalAt(4000), true, 1, 0},
        THostileCase{"RationalAcrossTheEnd", RationalAt(static_cast<uint32_t>(RationalAt(0).size()) - 4), true, 1, 0},
        THostileCase{"RationalNearTheTopOfTheRange", RationalAt(0xFFFFFFFCu), true, 1, 0},
        THostileCase{"EntryCountBeyondTheData", kLE.Build({kLE.Resolution(300, 300)}).replace(8, 2, kLE.U16(0xFFFF)),
                     true, 1, 300},
        THostileCase{"NextDirectoryOutside", kLE.Build({kLE.Resolution(70, 70)}, {0x7FFFFFFF}), true, 1, 70},
        THostileCase{"TypeOutsideTheTable", kLE.Build({{{282, 13, 1, kLE.U32(300)}}}), true, 1, 0},
        THostileCase{"TextType", kLE.Build({{{282, 2, 4, "300"}}}), true, 1, 0},
        THostileCase{"CountZero", kLE.Build({{{282, 5, 0, kLE.U32(0)}}}), true, 1, 0},
        THostileCase{"ZeroDenominator", kLE.Build({{kLE.Rational(282, 300, 0)}}), true, 1, 0},
        THostileCase{"ShortValue", kLE.Build({{kLE.Short(282, 150)}}), true, 1, 150},
        THostileCase{"HugeCount", kLE.Build({{{282, 5, 0xFFFFFFFFu, kLE.U32(8) + kLE.U32(1)}}}), true, 1, 8}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The resolution of each directory as libtiff's tiffinfo reports it.
std::vector<std::pair<double, double>> TiffinfoResolutions(const std::string& Path, bool& Centimetres) {
  // Must be a named variable: the regex iterator keeps referring to this string while the loop
  // runs.
  const std::string text = RunCommand(std::string("tiffinfo ") + ShellQuote(Path), true).Output;
  std::vector<std::pair<double, double>> found;
  // Groups 1 and 2 are the numbers and group 4 is inch or cm. Directories without such a line add
  // nothing, so the result can be shorter than the page count.
  const std::regex line(R"(Resolution: ([0-9.]+), ([0-9.]+) (pixels/(inch|cm)))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    // One flag serves the whole file, with the last match winning, so a file must not mix units.
    // Without a match the caller's value stays.
    Centimetres = (*it)[4] == "cm";
  }
  return found;
}

TEST(TIFFDirectories, AgreeWithTiffinfoOnImageMagickFiles) {
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("/usr/bin/convert");
  folio::test::TTempDir dir;
  // One output file per unit; the densities become its pages in order. A single number applies to
  // both axes, while 300x150 also catches swapped axes.
  struct TFile {
    std::string Units;
    std::vector<std::string> Densities;
  };
  for (const TFile& file :
       {TFile{"PixelsPerInch", {"72", "300x150", "96"}}, TFile{"PixelsPerCentimeter", {"118", "40x20"}}}) {
    std::string command = "/usr/bin/convert";
    // A parenthesised group gives the image its own density and makes it one page of the file. The
    // parentheses are escaped for the shell.
    for (const std::string& density : file.Densities)
      command.append(" \\( -size 3x2 xc:red -units ")
          .append(file.Units)
          .append(" -density ")
          .append(density)
          .append(" \\)");
    const std::string path = (dir / (file.Units + ".tif")).string();
    ASSERT_EQ(RunCommand(command.append(" ").append(ShellQuote(path))).ExitCode, 0);

    bool centimetres = false;
    const auto expected = TiffinfoResolutions(path, centimetres);
    // Guards the loop below, which pairs entry i with page i + 1.
    ASSERT_EQ(expected.size(), file.Densities.size());
    TPDFTIFF tiff;
    tiff.LoadFromString(folio::test::ReadFileBytes(path), -1);
    ASSERT_TRUE(tiff.ValidTIFF());
    ASSERT_EQ(tiff.PageCount(), expected.size());
    // The page holds dots per inch, while tiffinfo prints the file's own unit.
    const double toInch = centimetres ? 2.54 : 1.0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const TTIFFPage page = PageOf(tiff, static_cast<int32_t>(i + 1));
      // Half a dot allows for the rounding to whole numbers: 118 per centimetre is 299.72 against
      // 300, and 40 is 101.6 against 102.
      EXPECT_NEAR(page.XRes, expected[i].first * toInch, 0.5) << path << " page " << i + 1;
      EXPECT_NEAR(page.YRes, expected[i].second * toInch, 0.5) << path << " page " << i + 1;
    }
  }
}

}  // namespace
}  // namespace folio::pdf::test

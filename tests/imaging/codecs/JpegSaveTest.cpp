// The JPEG save path around the writer: metadata markers rebuilt from the
// record, the Photoshop resolution patch, the XMP marker and the stream
// header; load-save-load round trips checked with exiftool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using namespace std::string_literals;

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Saves with the save path (no stream header); answers the bytes.
std::string SaveBytes(TPxBitmap& bitmap, TIOParamsVals& params, bool* aborting = nullptr) {
  TMemoryStream stream;
  // A caller that passes no flag still gets a valid target for progress.Aborting, but then cannot
  // tell whether the save was cut short; tests that care pass their own.
  bool ownFlag = false;
  TProgressRec progress;
  progress.Aborting = aborting != nullptr ? aborting : &ownFlag;
  SaveJpegToStream(stream, bitmap, params, progress, false);
  return stream.DataString();
}

// Counts header segments with this code whose payload starts with prefix: rfind(prefix, 0) can
// only match at position 0, and an empty prefix matches any payload. ListSegments stops at the
// first start of scan, so nothing after that is counted.
int CountSegments(const std::string& jpeg, int code, const std::string& prefix = "") {
  int count = 0;
  for (const TSegment& s : ListSegments(jpeg)) count += s.Code == code && s.Payload.rfind(prefix, 0) == 0;
  return count;
}

// Looks at the markers held in the record, not at file bytes, so a test can tell what a save left
// in the record apart from what it wrote.
int CountSegmentsInList(const TPxMarkerList& markers, int code) {
  int count = 0;
  for (int i = 0; i < markers.Count(); ++i) count += markers.MarkerType(i) == code;
  return count;
}

// The explicit lengths keep the embedded and trailing zero bytes, which a plain literal would cut
// off. They are part of the signatures: 4 + 2 bytes here, 28 + 1 for XMP.
const std::string kExifPrefix("Exif\0\0", 6);
const std::string kXmpPrefix("http://ns.adobe.com/xap/1.0/\0", 29);

// Fixture for the tests that need files and the command-line tools. gtest constructs a new one for
// each TEST_F, so names such as saved.jpg can be used again in another test.
class JpegSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL(kConvert);
    // Later tests check a loaded width of 67 against this size. Neither 67 nor 45 is a multiple of
    // 8, so the right and bottom edges end in partial DCT blocks.
    fSource = MakePhotoPpm(fDir, 67, 45);
  }

  // A JPEG carrying EXIF, IPTC, XMP and a Photoshop resolution block of
  // 72 DPI (built here; exiftool adds its IPTC resource beside it).
  std::filesystem::path MakeTaggedJpeg() {
    const std::filesystem::path file = fDir / "tagged.jpg";
    // The first 26 bytes are the 14-byte signature and a 12-byte resource header: type and id (6),
    // empty name (2), big-endian data size 16 (4). The 16 data bytes hold two resolutions, each
    // with 0x48 = 72 in the upper half of a 32-bit fixed-point number, followed by its units.
    const std::string resolution = std::string(
                                       "Photoshop 3.0\0"
                                       "8BIM\x03\xED\0\0\0\0\0\x10",
                                       26) +
                                   std::string("\0\x48\0\0\0\x01\0\x01\0\x48\0\0\0\x01\0\x01", 16);
    WriteFileBytes(file, InsertSegment(MustRun("cjpeg "s + Q(fSource)), SegmentBytes(0xED, resolution)));
    // The # after Orientation makes exiftool take 3 as the raw value instead of looking it up as a
    // description. The EXIF resolution of 150 differs from the 72 of the Photoshop block, so the
    // two sources can be told apart.
    MustRun(
        "exiftool -q -overwrite_original -EXIF:Make=Folioforge -EXIF:Model=Test -EXIF:Orientation#=3 "
        "-EXIF:DateTimeOriginal='2021:02:03 04:05:06' -EXIF:XResolution=150 -EXIF:YResolution=150 "
        "-EXIF:ResolutionUnit=inches -IPTC:Keywords=one -IPTC:Keywords=two -IPTC:Caption-Abstract=Caption "
        "-XMP-dc:Title=Titled -XMP-dc:Creator=Somebody "s +
        Q(file));
    return file;
  }

  // The EXIF block is rebuilt from the record's fields on saving: tags the
  // record has no field for (ComponentsConfiguration) are not written again.
  std::string Metadata(const std::filesystem::path& file) {
    // With -a duplicate tags are listed too, and -G1 names the group of each, so comparing two of
    // these texts also catches a tag written twice or moved to another directory.
    return MustRun("exiftool -a -G1 -s -EXIF:all -IPTC:all -XMP:all --ExifIFD:ComponentsConfiguration "s + Q(file));
  }

  TTempDir fDir;
  std::filesystem::path fSource;
};

TEST_F(JpegSaveTest, LoadSaveLoadKeepsExifIptcAndXmp) {
  const std::filesystem::path original = MakeTaggedJpeg();
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(original), bitmap, params).Aborting);
  // Quality concerns the coded pixels only; the metadata comparison below must hold whatever value
  // is used.
  params.fJPEG_Quality = 90;
  bool aborting = false;
  const std::filesystem::path saved = fDir / "saved.jpg";
  WriteFileBytes(saved, SaveBytes(bitmap, params, &aborting));
  EXPECT_FALSE(aborting);
  const std::string before = Metadata(original);
  // One marker text is required from each of EXIF, IPTC and XMP first, since two listings that
  // both lack a block would also compare equal.
  ASSERT_NE(before.find("Folioforge"), std::string::npos);
  ASSERT_NE(before.find("Caption"), std::string::npos);
  ASSERT_NE(before.find("Somebody"), std::string::npos);
  EXPECT_EQ(Metadata(saved), before);

  // And our reader finds the same again.
  TIOParamsVals again(nullptr);
  TPxBitmap bitmap2;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(saved), bitmap2, again).Aborting);
  EXPECT_EQ(again.fXMP_Info, params.fXMP_Info);
  // The IPTC records are compared in serialised form, which covers their order and content in one
  // step.
  EXPECT_EQ(again.fIPTC_Info.SaveToStandardBuffer(false), params.fIPTC_Info.SaveToStandardBuffer(false));
  EXPECT_EQ(again.GetEXIF_Orientation(), 3);
}

// A second save with the same record replaces the markers of the first.
TEST_F(JpegSaveTest, SavingTwiceWritesEachMarkerOnce) {
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(MakeTaggedJpeg()), bitmap, params).Aborting);
  // Both rounds share params, so markers put into the record by the first save are present in the
  // second. A save that appended instead of replacing would give a count of 2 in round two.
  for (int round = 0; round < 2; ++round) {
    const std::string jpeg = SaveBytes(bitmap, params);
    // EXIF and XMP both live in APP1 (0xE1), so only the payload prefix separates them. APP13 is
    // counted without a prefix, because resolution and IPTC must share one segment.
    EXPECT_EQ(CountSegments(jpeg, 0xE1, kExifPrefix), 1);
    EXPECT_EQ(CountSegments(jpeg, 0xE1, kXmpPrefix), 1);
    EXPECT_EQ(CountSegments(jpeg, 0xED), 1);
    EXPECT_EQ(CountSegments(jpeg, 0xE0), 1);
  }
}

TEST_F(JpegSaveTest, PhotoshopResolutionFollowsTheDpi) {
  const std::filesystem::path original = MakeTaggedJpeg();
  // Confirms the starting value, so that the 300 read after the save can only come from the patch.
  EXPECT_EQ(MustRun("exiftool -s3 -Photoshop:XResolution "s + Q(original)), "72\n");
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(original), bitmap, params).Aborting);
  params.SetDpiX(300);
  params.SetDpiY(300);
  const std::filesystem::path saved = fDir / "patched.jpg";
  WriteFileBytes(saved, SaveBytes(bitmap, params));
  // With -n the units print as numbers, 1 for inches. The caption sits in the same APP13 marker as
  // the resolution, so reading it back shows that the patch left the neighbouring resource intact.
  EXPECT_EQ(MustRun("exiftool -s3 -n -Photoshop:XResolution -Photoshop:DisplayedUnitsX -Photoshop:YResolution "
                    "-Photoshop:DisplayedUnitsY -IPTC:Caption-Abstract "s +
                    Q(saved)),
            "300\n1\n300\n1\nCaption\n");
}

TEST(JpegResolutionPatch, StaysInsideTheMarker) {
  // Builds signature, resource header and data. The data is 16 bytes of 0x55 whatever size says,
  // so a size of 15 changes only the declared length, and an overwritten byte stands out from the
  // filler.
  auto block = [](const std::string& name, uint32_t size) {
    std::string data = "Photoshop 3.0";
    // Pushed separately because appending a C string stops at its first zero byte.
    data.push_back('\0');
    data += "8BIM\x03\xED";
    data += name;
    // Writes the size high byte first: 16 becomes 00 00 00 10.
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<char>(size >> shift));
    return data + std::string(16, '\x55');
  };
  struct TCase {
    const char* Name;
    std::string Body;
    bool Patched;
  };
  // The resource name is a length byte plus text, padded to an even total. An empty name therefore
  // takes 2 bytes, and "ab" takes 4: 02, a, b, 00.
  const std::string emptyName("\0\0", 2);
  // The literal is split after \x02 because a and b are hex digits and would otherwise be read as
  // part of the escape.
  const std::string twoLetters(
      "\x02"
      "ab\0",
      4);
  // With an empty name the header ends at byte 26, so cutting at 30 leaves 4 of the 16 data bytes.
  // The last case declares a name of 255 bytes and ends right there, so a parser that skips the
  // name without a bounds check would read past the marker.
  const std::vector<TCase> cases = {
      {"empty name", block(emptyName, 16), true},
      {"name of two letters", block(twoLetters, 16), true},
      {"data size below 16", block(emptyName, 15), false},
      {"block cut short", block(emptyName, 16).substr(0, 30), false},
      {"name running past the end", std::string("8BIM\x03\xED\xFF", 7), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    params.SetDpiX(300);
    params.SetDpiY(200);
    params.fJPEG_MarkerList.AddMarker(0xED, c.Body);
    PatchJpegResolution(params);
    const std::string& body = params.fJPEG_MarkerList.MarkerData(0);
    // The patch works in place: a changed length would shift the resources behind it. This holds
    // for refused blocks as well.
    ASSERT_EQ(body.size(), c.Body.size());
    if (!c.Patched) {
      EXPECT_EQ(body, c.Body);
      continue;
    }
    // 300 is 0x012C and 200 is 0x00C8, each in the upper 16 bits with a zero fraction, then two
    // unit words of 1. Different X and Y values make a swap of the two visible.
    const std::string expected = std::string("\x01\x2C\x00\x00\x00\x01\x00\x01\x00\xC8\x00\x00\x00\x01\x00\x01", 16);
    EXPECT_EQ(body.substr(body.size() - 16), expected);
    // The bytes before the data, signature and header included, must be untouched.
    EXPECT_EQ(body.substr(0, body.size() - 16), c.Body.substr(0, c.Body.size() - 16));
  }
}

TEST(JpegXmpMarker, SignatureAndPacket) {
  TIOParamsVals params(nullptr);
  params.fXMP_Info = "<x:xmpmeta>packet</x:xmpmeta>";
  const std::string body = BuildXmpMarker(params);
  EXPECT_EQ(body.size(), params.fXMP_Info.size() + 29);
  EXPECT_EQ(body.substr(0, 29), kXmpPrefix);
  ASSERT_TRUE(FindXmpPacket(body).has_value());
  // The result is the offset of the first packet byte, here just behind the 29-byte signature, and
  // not a length.
  EXPECT_EQ(*FindXmpPacket(body), 29u);
  TIOParamsVals loaded(nullptr);
  EXPECT_TRUE(LoadXmpFromMarker(body, loaded));
  EXPECT_EQ(loaded.fXMP_Info, params.fXMP_Info);
  // One byte of packet is the least a marker can hold.
  EXPECT_TRUE(FindXmpPacket(kXmpPrefix + "x").has_value());
  EXPECT_FALSE(FindXmpPacket(kXmpPrefix).has_value());
  // The 28 visible characters match but an X stands where the terminating zero belongs, so the
  // text alone is not accepted as a signature.
  EXPECT_FALSE(FindXmpPacket(std::string("http://ns.adobe.com/xap/1.0/XXXXXX")).has_value());
  // 40 bytes are long enough to hold signature and packet, so this is refused for its content and
  // not for its length.
  EXPECT_FALSE(LoadXmpFromMarker(std::string(40, 'a'), loaded));
}

// A packet too long for one segment is left out; the JPEG stays valid.
TEST_F(JpegSaveTest, XmpTooLongForOneSegment) {
  REQUIRE_TOOL("djpeg");
  TPxBitmap bitmap;
  TIOParamsVals read(nullptr);
  ASSERT_FALSE(ReadJpegBytes(MustRun("cjpeg "s + Q(fSource)), bitmap, read).Aborting);
  // A segment's 16-bit length counts its own 2 bytes, leaving 65533 for the payload. Less the
  // 29-byte signature, 65504 bytes of packet are the most that fit; 65505 is the first size that
  // does not.
  for (const size_t packet : {size_t{65504}, size_t{65505}}) {
    SCOPED_TRACE(packet);
    TIOParamsVals params(nullptr);
    // The opening tag has 11 characters and the closing one 12, so padding with packet - 23 spaces
    // gives exactly packet bytes.
    params.fXMP_Info = "<x:xmpmeta>"s + std::string(packet - 23, ' ') + "</x:xmpmeta>";
    bool aborting = false;
    const std::filesystem::path file = fDir / "xmp.jpg";
    WriteFileBytes(file, SaveBytes(bitmap, params, &aborting));
    EXPECT_FALSE(aborting);
    EXPECT_EQ(CountSegments(ReadFileBytes(file), 0xE1, kXmpPrefix), packet <= 65504 ? 1 : 0);
    // djpeg exits with 2 when it merely warns, so requiring 0 rules out even a slightly damaged
    // stream.
    EXPECT_EQ(folio::test::RunCommand("djpeg "s + Q(file) + " > /dev/null").ExitCode, 0);
  }
}

// IPTC records the user changed become the APP13 marker; removing them all
// removes it.
TEST_F(JpegSaveTest, ChangedIptcRecordsAreWritten) {
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  ASSERT_FALSE(ReadJpegBytes(MustRun("cjpeg "s + Q(fSource)), bitmap, params).Aborting);
  // The source comes straight from cjpeg and has no IPTC data, so the save has to create the APP13
  // marker. Record 2, dataset 25 is what exiftool reports as Keywords.
  params.fIPTC_Info.AddStringItem(2, 25, "added");
  const std::filesystem::path file = fDir / "iptc.jpg";
  WriteFileBytes(file, SaveBytes(bitmap, params));
  EXPECT_EQ(MustRun("exiftool -s3 -IPTC:Keywords "s + Q(file)), "added\n");

  params.fIPTC_Info.Clear();
  // The flag marks the emptied list as a user's change. The same record was already saved with the
  // keyword, so the zero count below also shows that nothing of that save is carried over.
  params.fIPTC_Info.SetUserChanged(true);
  WriteFileBytes(file, SaveBytes(bitmap, params));
  EXPECT_EQ(CountSegments(ReadFileBytes(file), 0xED), 0);
}

TEST_F(JpegSaveTest, ContainerFormatsBeforeWriting) {
  TPxBitmap source;
  TIOParamsVals params(nullptr);
  ASSERT_FALSE(ReadJpegBytes(MustRun("cjpeg "s + Q(fSource)), source, params).Aborting);
  struct TCase {
    TPxPixelFormat Format, After;
  };
  // The save converts the caller's bitmap itself, not a copy: 32-bit, palette and 8-bit gray
  // containers come back as px24RGB, while px1g stays as it is. Code that uses the bitmap after
  // saving must expect this.
  for (const TCase& c : {TCase{px32RGB, px24RGB}, TCase{px8p, px24RGB}, TCase{px8g, px24RGB}, TCase{px1g, px1g}}) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    TPxBitmap bitmap;
    // Each case starts from a copy, since SetPixelFormat and the save both alter the bitmap they
    // are given.
    bitmap.Assign(source);
    bitmap.SetPixelFormat(c.Format);
    ASSERT_EQ(bitmap.GetPixelFormat(), c.Format);
    TIOParamsVals saveParams(nullptr);
    bool aborting = false;
    const std::string jpeg = SaveBytes(bitmap, saveParams, &aborting);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.After);
    TIOParamsVals back(nullptr);
    TPxBitmap loaded;
    ASSERT_FALSE(ReadJpegBytes(jpeg, loaded, back).Aborting);
    EXPECT_EQ(loaded.GetWidth(), 67);
  }
}

// With stream headers: "JFIF", four 0 bytes and the length of the data;
// the stream load reads it back and stops right after the data.
TEST_F(JpegSaveTest, StreamHeaderAroundTheData) {
  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  ASSERT_FALSE(ReadJpegBytes(MustRun("cjpeg "s + Q(fSource)), bitmap, params).Aborting);
  TMemoryStream stream;
  // Moves the start of the save to offset 4, so a save or load that assumed the stream begins at 0
  // would fail.
  stream.WriteString("lead");
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  SaveJpegToStream(stream, bitmap, params, progress, true);
  ASSERT_FALSE(aborting);
  const std::string written = stream.DataString();
  // Takes off the 4 bytes of "lead" and the 12-byte header: the stored length covers the JPEG data
  // only.
  const uint32_t length = static_cast<uint32_t>(written.size() - 4 - 12);
  EXPECT_EQ(written.substr(4, 8), std::string("JFIF\0\0\0\0", 8));
  // The length is stored low byte first, unlike the big-endian lengths inside the JPEG: 0x1234
  // would be 34 12 00 00.
  EXPECT_EQ(written.substr(12, 4), std::string({static_cast<char>(length), static_cast<char>(length >> 8),
                                                static_cast<char>(length >> 16), static_cast<char>(length >> 24)}));
  EXPECT_EQ(written.substr(16, 2), "\xFF\xD8");
  EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(written.size()));

  // Bytes behind the data make the final position check meaningful: a load that read on to the end
  // of the stream would stop beyond written.size().
  stream.WriteString("trailing bytes");
  // The load must start at the header, not at the JPEG data, because that is where it finds the
  // length.
  stream.Seek(4, TSeekOrigin::soBeginning);
  TPxBitmap loaded;
  TIOParamsVals loadParams(nullptr);
  bool loadAborting = false;
  // The progress record is reused, so it is pointed at a fresh flag to keep the outcome of the
  // load apart from that of the save.
  progress.Aborting = &loadAborting;
  LoadJpegFromStream(stream, loaded, loadParams, progress, false);
  EXPECT_FALSE(loadAborting);
  EXPECT_EQ(loaded.GetWidth(), 67);
  EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(written.size()));
}

// The embedded profile of a loaded file (here an RGB device link of over
// 200 KB, four APP2 chunks) travels with the markers into the saved file.
TEST_F(JpegSaveTest, IccProfileSurvivesTheRoundTrip) {
  REQUIRE_TOOL("linkicc");
  const std::filesystem::path profile = fDir / "big.icc";
  MustRun("linkicc -n 33 -o "s + Q(profile) + " '*sRGB' '*Lab'");
  const std::filesystem::path original = fDir / "icc.jpg";
  MustRun("cjpeg "s + Q(fSource) + " > " + Q(original));
  // The double quotes stop the shell from taking < as a redirection; exiftool itself reads the
  // profile from the named file.
  MustRun("exiftool -q -overwrite_original \"-ICC_Profile<="s + profile.string() + "\" " + Q(original));
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(original), bitmap, params).Aborting);
  const std::filesystem::path saved = fDir / "saved.jpg";
  WriteFileBytes(saved, SaveBytes(bitmap, params));
  // An APP2 segment has room for 65533 - 14 = 65519 profile bytes after its chunk header. Three
  // hold 196557, too few for this profile, so it takes four.
  EXPECT_EQ(CountSegments(ReadFileBytes(saved), 0xE2), 4);
  // Compared byte for byte, so lost or reordered chunks show up. EXPECT_TRUE keeps gtest from
  // printing the binary data on failure.
  EXPECT_TRUE(MustRun("exiftool -b -ICC_Profile "s + Q(saved)) == ReadFileBytes(profile));
}

// Photoshop resources too long for one segment go over two APP13 markers
// (exiftool splits them); they are only whole in their order, which the
// save keeps.
TEST_F(JpegSaveTest, PhotoshopResourcesOverTwoSegmentsKeepTheirOrder) {
  const std::filesystem::path original = fDir / "keywords.jpg";
  MustRun("cjpeg "s + Q(fSource) + " > " + Q(original));
  std::string arguments;
  // A keyword has at most 7 + 4 + 50 = 61 characters, within the 64 that IPTC allows. With 5
  // header bytes for each, the 1100 records come to about 71 KB, more than the 65533 bytes of one
  // segment but less than two.
  for (int i = 0; i < 1100; ++i)
    arguments += "-IPTC:Keywords+=keyword" + std::to_string(i) + std::string(50, 'k') + "\n";
  // exiftool's -@ option reads one argument per line from a file, which keeps 1100 arguments off
  // the command line.
  WriteFileBytes(fDir / "arguments.txt", arguments);
  MustRun("exiftool -q -overwrite_original -@ "s + Q(fDir / "arguments.txt") + " " + Q(original));
  const std::string before = ReadFileBytes(original);
  std::vector<std::string> resources;
  for (const TSegment& s : ListSegments(before)) {
    if (s.Code == 0xED) resources.push_back(s.Payload);
  }
  ASSERT_EQ(resources.size(), 2u);
  // The first segment is the fuller one and the second holds the rest, so the two payloads cannot
  // be mistaken for each other.
  ASSERT_GT(resources[0].size(), resources[1].size());

  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(before, bitmap, params).Aborting);
  const std::filesystem::path saved = fDir / "saved.jpg";
  WriteFileBytes(saved, SaveBytes(bitmap, params));
  std::vector<std::string> written;
  for (const TSegment& s : ListSegments(ReadFileBytes(saved))) {
    if (s.Code == 0xED) written.push_back(s.Payload);
  }
  EXPECT_TRUE(written == resources) << "the two APP13 payloads changed or swapped";
  EXPECT_EQ(MustRun("exiftool -s3 -validate -warning -a "s + Q(saved)), "OK\n");
  const std::string keywords = MustRun("exiftool -s3 -sep , -IPTC:Keywords "s + Q(original));
  // The last keyword must be found in the original, which shows that exiftool joined both
  // segments; otherwise two equally truncated lists could compare equal.
  ASSERT_NE(keywords.find("keyword1099"), std::string::npos);
  EXPECT_TRUE(MustRun("exiftool -s3 -sep , -IPTC:Keywords "s + Q(saved)) == keywords) << "the keywords differ";
}

// A CMYK file's embedded profile describes CMYK data: saved as RGB or gray,
// the file carries no profile; saved as CMYK or YCCK, it keeps it.
TEST_F(JpegSaveTest, AProfileOfAnotherColourSpaceIsNotWritten) {
  const std::string srgb = " -profile /usr/share/color/icc/ghostscript/srgb.icc";
  const std::string cmyk = " -profile "s + kSystemCmykProfilePath;
  const std::filesystem::path original = fDir / "cmyk.jpg";
  // The order of the profiles matters: the first tells ImageMagick what the untagged PPM is, the
  // second converts to CMYK and is the one embedded.
  MustRun(kConvert + " " + Q(fSource) + srgb + cmyk + " " + Q(original));
  const std::string profile = MustRun("exiftool -b -ICC_Profile "s + Q(original));
  ASSERT_EQ(MustRun("exiftool -s3 -ICC-header:ColorSpaceData "s + Q(original)), "CMYK\n");
  const struct {
    TIOJPEGColorspace Space;
    bool Kept;
  } cases[] = {
      {ioJPEG_YCbCr, false}, {ioJPEG_RGB, false}, {ioJPEG_GRAYLEV, false}, {ioJPEG_CMYK, true}, {ioJPEG_YCbCrK, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Space);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(original), bitmap, params).Aborting);
    // The reader delivers RGB pixels even for a CMYK file, so the pixel format says nothing about
    // the profile's colour space. What decides is the space chosen for the save, set next.
    ASSERT_EQ(bitmap.GetPixelFormat(), px24RGB);
    params.fJPEG_ColorSpace = c.Space;
    const std::filesystem::path saved = fDir / "saved.jpg";
    WriteFileBytes(saved, SaveBytes(bitmap, params));
    // The prefix restricts the count to ICC chunks, as APP2 can carry other data too.
    EXPECT_EQ(CountSegments(ReadFileBytes(saved), 0xE2, "ICC_PROFILE"s + '\0') > 0, c.Kept);
    EXPECT_EQ(MustRun("exiftool -b -ICC_Profile "s + Q(saved)) == profile, c.Kept);
    // The record keeps the profile for a later save in the other space.
    EXPECT_EQ(CountSegmentsInList(params.fJPEG_MarkerList, 0xE2), CountSegments(ReadFileBytes(original), 0xE2));
  }
}

// A GPS directory survives a load and save whatever of it the camera wrote:
// with or without the version tag, or a single field.
TEST_F(JpegSaveTest, GpsFieldsSurviveWithOrWithoutTheirVersion) {
  struct Case {
    const char* Name;
    const char* Tags;
    bool HasVersion;
  };
  const std::string position =
      "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35.5 "
      "-GPSAltitudeRef=0 -GPSTimeStamp=12:34:56 -GPSMapDatum=WGS-84 ";
  // These tags follow the common position on the command line, so they override it: an empty value
  // deletes a tag, and -GPS:all= drops the position before the single field is set. exiftool adds
  // a version by itself when it creates the directory, hence HasVersion in the third case. That
  // case also has zeros that must not be taken for absent fields.
  const Case cases[] = {
      {"with version", "-GPSVersionID=2.3.0.0", true},
      {"without version", "-GPSVersionID=", false},
      {"zero speed at midnight", "-GPSSpeed=0 -GPSSpeedRef#=K -GPSTimeStamp=00:00:00 -GPSDateStamp=2024:05:06", true},
      {"only the map datum", "-GPS:all= -GPSMapDatum=TOKYO -GPSVersionID=", false},
      {"only the altitude", "-GPS:all= -GPSAltitude=120 -GPSAltitudeRef=1 -GPSVersionID=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path original = fDir / "gps.jpg";
    // The file is made anew for each case, so no GPS field of the previous one remains.
    WriteFileBytes(original, MustRun("cjpeg "s + Q(fSource)));
    MustRun("exiftool -q -overwrite_original -EXIF:Make=Folioforge "s + position + c.Tags + " " + Q(original));
    const std::string gps = "exiftool -a -G1 -s -GPS:all "s;
    const std::string before = MustRun(gps + Q(original));
    // Checks the fixture itself: fields exist and the version is there or not as the case says, so
    // the final comparison is neither empty nor about the wrong situation.
    ASSERT_NE(before, "");
    ASSERT_EQ(before.find("GPSVersionID") != std::string::npos, c.HasVersion);

    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(original), bitmap, params).Aborting);
    const std::filesystem::path saved = fDir / "gps-saved.jpg";
    WriteFileBytes(saved, SaveBytes(bitmap, params));
    const std::string after = MustRun(gps + Q(saved));
    // Every field read comes back with its value, and nothing is added: no
    // version, no zero speed or destination.
    EXPECT_EQ(after, before);
  }
}

// No GPS field at all: no GPS directory is written.
TEST_F(JpegSaveTest, NoGpsFieldsWriteNoGpsDirectory) {
  const std::filesystem::path original = MakeTaggedJpeg();
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(original), bitmap, params).Aborting);
  const std::filesystem::path saved = fDir / "saved.jpg";
  WriteFileBytes(saved, SaveBytes(bitmap, params));
  EXPECT_EQ(MustRun("exiftool -a -G1 -s -GPS:all "s + Q(saved)), "");
  // The make must still be there, which shows that EXIF was written and that the empty GPS listing
  // does not come from a missing block.
  EXPECT_NE(MustRun("exiftool -s3 -EXIF:Make "s + Q(saved)), "");
}

}  // namespace
}  // namespace folio::imaging::test

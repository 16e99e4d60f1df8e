/*
 * Checks that image content is recognised from its leading bytes, and that the table of formats
 * answers lookups by extension and by type. Fixture files and hand-built byte strings go through
 * DetectStreamType; DetectFileType adds a file name and, on request, a check that name and content
 * agree, with ExpectedDetection as the model for its answers. The format table, the HD Photo
 * override and the GIF codec pointers are shared by the whole process, so a test that changes one
 * must put it back before it ends, or later tests see the altered state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/contenttests.h"
#include "imaging/io/fileformats.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/imaging/io/FormatFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::FormatFixtures;
using test::TFormatFixture;
using test::TTiffBuilder;

using folio::test::Wide;

// Runs detection on bytes held in memory, starting at the given offset. The position check is a
// non-fatal EXPECT, so the detected type still reaches the caller and both failures can show up in
// one run.
int DetectBytes(const std::string& bytes, int64_t position = 0) {
  TMemoryStream stream(bytes);
  stream.SetPosition(position);
  const int type = DetectStreamType(stream);
  EXPECT_EQ(stream.GetPosition(), position) << "the position must be restored";
  return type;
}

// The extensions of the format table, written down from the format list
// rather than read from our table, plus names that have no row.
std::map<std::string, int> ExtensionRows() {
  // Keys are lower case and carry no dot. Names mapped to ioUnknown are there on purpose: with the
  // check on, they must be turned down even when the content is a known format.
  std::map<std::string, int> rows = {
      {"tif", ioTIFF},    {"tiff", ioTIFF},   {"fax", ioTIFF},    {"g3n", ioTIFF},    {"g3f", ioTIFF},
      {"xif", ioTIFF},    {"gif", ioGIF},     {"jpg", ioJPEG},    {"jpeg", ioJPEG},   {"jpe", ioJPEG},
      {"jif", ioJPEG},    {"pcx", ioPCX},     {"bmp", ioBMP},     {"dib", ioBMP},     {"rle", ioBMP},
      {"ico", ioICO},     {"cur", ioCUR},     {"png", ioPNG},     {"dcm", ioDICOM},   {"dic", ioDICOM},
      {"dicom", ioDICOM}, {"v2", ioDICOM},    {"wmf", ioWMF},     {"emf", ioEMF},     {"tga", ioTGA},
      {"targa", ioTGA},   {"vda", ioTGA},     {"icb", ioTGA},     {"vst", ioTGA},     {"pix", ioTGA},
      {"pxm", ioPXM},     {"ppm", ioPXM},     {"pgm", ioPXM},     {"pbm", ioPXM},     {"wbmp", ioWBMP},
      {"jp2", ioJP2},     {"j2k", ioJ2K},     {"jpc", ioJ2K},     {"j2c", ioJ2K},     {"ps", ioPS},
      {"eps", ioPS},      {"pdf", ioPDF},     {"dcx", ioDCX},     {"psd", ioPSD},     {"iev", ioIEV},
      {"lyr", ioLYR},     {"all", ioALL},     {"dng", ioUnknown}, {"avi", ioUnknown}, {"txt", ioUnknown},
      {"pnm", ioUnknown}, {"jxr", ioUnknown}, {"", ioUnknown}};
  // These 13 names share one row, the same number that LookupsByExtensionAndType expects from
  // GetFileFormatExtensionCount(ioRAW).
  for (const char* raw : {"crw", "cr2", "nef", "raw", "pef", "raf", "x3f", "bay", "orf", "srf", "mrw", "dcr", "sr2"}) {
    rows[raw] = ioRAW;
  }
  // The HD Photo row exists only while its codec is available, so the expected value has to be
  // asked for at run time and cannot be a constant.
  rows["wdp"] = rows["hdp"] = IsWicAvailable() ? ioHDP : ioUnknown;
  return rows;
}

// What detection must answer for content of type Content under a name whose
// extension has a row of type Row (0: none).
int ExpectedDetection(int Content, int Row, bool Check) {
  // Comes before the test of Check, so it applies in both modes: TIFF content named .nef gives
  // ioRAW whether or not the check is on.
  if (Row == ioRAW && Content == ioTIFF) Content = ioRAW;
  if (!Check) return Content;
  // Needed before the final comparison. For instance, a PNG named .txt has Content ioPNG and Row
  // ioUnknown, and the answer is ioUnknown.
  if (Content == ioUnknown || Row == ioUnknown) return ioUnknown;
  // Icons and cursors are accepted under each other's extension, and the name then decides: cursor
  // content named .ico gives ioICO with the check, but ioCUR without it. Under .png either one
  // gives ioUnknown.
  if (Content == ioICO || Content == ioCUR) return Row == ioICO || Row == ioCUR ? Row : ioUnknown;
  return Content == Row ? Content : ioUnknown;
}

// Compares our answer with an independent judge, so that a wrong ContentType in the fixture list
// is noticed as well as a wrong detection.
TEST(Detection, ContentTypeAgreesWithTheToolsOnEveryFixture) {
  REQUIRE_TOOL(test::kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("img2dcm");
  REQUIRE_TOOL("dcmftest");
  for (const TFormatFixture& f : FormatFixtures()) {
    SCOPED_TRACE(f.Name);
    TMemoryStream stream(folio::test::ReadFileBytes(f.Path));
    EXPECT_EQ(DetectStreamType(stream), f.ContentType);
    EXPECT_EQ(stream.GetPosition(), 0);
    if (!f.IdentifyNames.empty()) {
      // The doubled backslash lets identify itself receive \n and end each entry with a line
      // break. An image with several frames prints one entry per frame.
      const auto id = folio::test::RunCommand(std::string(test::kIdentify) + " -format '%m\\n' " +
                                              folio::test::ShellQuote(f.Path.string()));
      // Keeps only the first frame's name. Without a line break, find returns npos and substr
      // keeps the whole output.
      const std::string first = id.Output.substr(0, id.Output.find('\n'));
      EXPECT_NE(std::find(f.IdentifyNames.begin(), f.IdentifyNames.end(), first), f.IdentifyNames.end())
          << "identify says " << first;
    } else if (f.ContentType == ioDICOM) {
      // ImageMagick 6 names the decoded pixels rather than the container here.
      const auto dcm = folio::test::RunCommand(std::string("dcmftest ") + folio::test::ShellQuote(f.Path.string()));
      // rfind with start 0 can match only at the very beginning, so this is a "starts with" test;
      // a "yes:" further on does not count.
      EXPECT_EQ(dcm.Output.rfind("yes:", 0), 0u) << dcm.Output;
    }
  }
}

// Crosses fixtures with extensions. Lower-case names are tried in both modes, upper-case names
// only with the check on, because that is where the row matters for most content.
TEST(Detection, EveryFixtureUnderEveryExtensionWithAndWithoutTheCheck) {
  REQUIRE_TOOL(test::kConvert);
  folio::test::TTempDir dir;
  const auto rows = ExtensionRows();
  for (const TFormatFixture& f : FormatFixtures()) {
    const std::string bytes = folio::test::ReadFileBytes(f.Path);
    for (const auto& [extension, row] : rows) {
      // An empty extension also drops the dot, giving the plain name "renamed" instead of
      // "renamed.".
      const auto path = dir / (std::string("renamed") + (extension.empty() ? "" : ".") + extension);
      folio::test::WriteFileBytes(path, bytes);
      for (const bool check : {false, true}) {
        EXPECT_EQ(DetectFileType(Wide(path), check), ExpectedDetection(f.ContentType, row, check))
            << f.Name << " as ." << extension << (check ? " with" : " without") << " the check";
      }
      // Upper-case extensions select the same rows.
      if (!extension.empty()) {
        std::string up = extension;
        // The cast to unsigned char is required: std::toupper has undefined behaviour for negative
        // values other than EOF.
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Where the file system ignores case this is the same file as the lower-case one. That
        // does no harm, since both hold the same bytes and the next fixture writes them again.
        const auto upperPath = dir / (std::string("RENAMED.") + up);
        folio::test::WriteFileBytes(upperPath, bytes);
        EXPECT_EQ(DetectFileType(Wide(upperPath), true), ExpectedDetection(f.ContentType, row, true))
            << f.Name << " as ." << up;
        std::filesystem::remove(upperPath);
      }
    }
  }
}

TEST(Detection, ContentTestsKeepThePositionAndDetectFromIt) {
  using TTest = bool (*)(folio::TStream&);
  // The tests share one signature, so a single loop can run them all on each fixture, including on
  // content of a foreign format.
  const TTest tests[] = {IsHdPhotoStream, IsTiffStream, IsTiffCameraRaw, IsPngStream,    IsDicomStream,
                         IsIcoStream,     IsCurStream,  IsTgaStream,     IsPxmStream,    IsAviStream,
                         IsWmfStream,     IsEmfStream,  IsIevStream,     IsLayersStream, IsLayersAndObjectsStream,
                         IsDcxStream,     IsJp2Stream,  IsJ2kStream,     IsPsdStream,    IsCameraRawStream};
  for (const TFormatFixture& f : FormatFixtures()) {
    SCOPED_TRACE(f.Name);
    // The file behind 5 bytes of something else, read from position 5.
    TMemoryStream stream(std::string("\x01\x02\x03\x04\x05", 5) + folio::test::ReadFileBytes(f.Path));
    for (const TTest test : tests) {
      // Set again for each test, so one that loses the position fails alone and does not disturb
      // the next.
      stream.SetPosition(5);
      // The result is ignored on purpose; only the effect on the position is examined here.
      test(stream);
      EXPECT_EQ(stream.GetPosition(), 5);
    }
    stream.SetPosition(5);
    // The same type as at position 0 is expected, so offsets inside the content must be counted
    // from the starting position, not from the start of the stream.
    EXPECT_EQ(DetectStreamType(stream), f.ContentType);
    EXPECT_EQ(stream.GetPosition(), 5);
  }
}

// One row of the sniffing table below; name serves only to label a failure.
struct TStreamCase {
  const char* name;
  std::string bytes;
  int expected;
};

// The file is read on the first call and kept in the static, so later calls only copy the string.
std::string Jpeg() {
  static const std::string bytes = folio::test::ReadFileBytes(test::FixtureNamed("jpeg.jpg"));
  return bytes;
}
// Each line is 12 bytes long, so 400 lines make 4800 bytes and 600 lines make 7200.
std::string Comments(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "# a comment\n";
  return text;
}

TEST(Detection, SniffingChainEdgeCases) {
  REQUIRE_TOOL(test::kConvert);
  // The header promises 640 by 480 pixels but only 64 bytes follow: detection has to be content
  // with the header.
  const std::string ppm = std::string("P6\n640 480\n255\n") + std::string(64, '\x10');
  // Several rows come in pairs on both sides of a limit: a JPEG is found behind 149 spaces but not
  // 150, a GIF needs 14 bytes, and 4800 bytes of comments are tolerated before the PBM size but
  // 7200 are not. Strings with embedded zero bytes pass an explicit length, as std::string would
  // otherwise stop at the first zero.
  const TStreamCase cases[] = {
      {"JpegAfter149Bytes", std::string(149, ' ') + Jpeg(), ioJPEG},
      {"JpegAfter150Bytes", std::string(150, ' ') + Jpeg(), ioUnknown},
      {"Gif13Bytes", std::string("GIF89a\x01\0\x01\0\0\0\0", 13), ioUnknown},
      {"Gif14Bytes", std::string("GIF89a\x01\0\x01\0\0\0\0\0", 14), ioGIF},
      {"JpegStreamHeader", std::string("JFIF\0\0\0\0", 8) + test::LE32(5) + "xxxxx", ioJPEG},
      {"PcxStreamHeader", std::string("PCX2\0\0\0\0", 8) + test::LE32(5) + "xxxxx", ioPCX},
      {"OldPcxStreamHeader", std::string("PCX\0x", 5), ioPCX},
      {"PcxFileHeader", std::string("\x0A\x05\x01\x08", 4) + std::string(126, '\0'), ioPCX},
      {"PcxVersion6IsNoPcx", std::string("\x0A\x06\x01\x08", 4) + std::string(126, '\0'), ioUnknown},
      {"TiffStreamHeader", std::string("TIFF\0\0\0\0", 8) + test::LE32(5) + "xxxxx", ioTIFF},
      {"Ppm", ppm, ioPXM},
      {"PpmWidthZero", std::string("P6\n0 480\n255\n") + std::string(64, '\x10'), ioUnknown},
      {"PbmAfter400Comments", std::string("P1\n") + Comments(400) + "8 8\n" + std::string(64, '0'), ioPXM},
      {"PbmAfter600Comments", std::string("P1\n") + Comments(600) + "8 8\n" + std::string(64, '0'), ioUnknown},
      {"PxmWithLetterInWidth", std::string("P5 64a 48 255\n") + std::string(64, '\0'), ioUnknown},
      {"Empty", "", ioUnknown},
      {"OneByte", "\xFF", ioUnknown},
  };
  for (const TStreamCase& c : cases) EXPECT_EQ(DetectBytes(c.bytes), c.expected) << c.name;
}

TEST(Detection, CameraRawTiffStructuresAreNotTiff) {
  folio::test::TTempDir dir;
  const std::string dng =
      TTiffBuilder(true).Short(256, {64}).Short(257, {64}).Byte(50706, std::string("\x01\x04\x00\x00", 4)).Build();
  const std::string cfa = TTiffBuilder(false).Short(256, {64}).Short(257, {64}).Short(262, {32803}).Build();
  const std::string preview = TTiffBuilder(true)
                                  .Long(256, {160})
                                  .Long(257, {120})
                                  .Long(330, {4000})
                                  .Byte(37398, std::string("\x01\x00\x00\x00", 4))
                                  .Build();
  // Has the same tags as preview and differs only in size, 640 by 480 instead of 160 by 120. This
  // isolates the size of the first image as the deciding factor.
  const std::string bigPreview = TTiffBuilder(true)
                                     .Long(256, {640})
                                     .Long(257, {480})
                                     .Long(330, {4000})
                                     .Byte(37398, std::string("\x01\x00\x00\x00", 4))
                                     .Build();
  for (const std::string& raw : {dng, cfa, preview}) {
    TMemoryStream stream(raw);
    EXPECT_TRUE(IsTiffStream(stream));
    // Runs on the same stream without a rewind, which works because IsTiffStream puts the position
    // back.
    EXPECT_TRUE(IsTiffCameraRaw(stream));
    // IsTiffStream alone accepts these files, so DetectStreamType must also take the camera raw
    // test into account.
    EXPECT_NE(DetectStreamType(stream), ioTIFF);
  }
  EXPECT_EQ(DetectBytes(bigPreview), ioTIFF);  // a full-size first image is a TIFF
  folio::test::WriteFileBytes(dir / "camera.dng", dng);
  EXPECT_EQ(DetectFileType(Wide(dir / "camera.dng"), true), ioUnknown);
  // A plain TIFF under a camera raw extension counts as camera raw.
  folio::test::WriteFileBytes(dir / "camera.nef", bigPreview);
  // Both modes agree, as in ExpectedDetection: TIFF content becomes ioRAW before name and content
  // are compared.
  EXPECT_EQ(DetectFileType(Wide(dir / "camera.nef"), true), ioRAW);
  EXPECT_EQ(DetectFileType(Wide(dir / "camera.nef"), false), ioRAW);
}

TEST(Detection, TiffHeaderChecks) {
  const std::string good = TTiffBuilder(false).Short(256, {8}).Short(257, {8}).Build();
  EXPECT_EQ(DetectBytes(good), ioTIFF);
  // A first directory without ImageLength is no image.
  EXPECT_EQ(DetectBytes(TTiffBuilder(true).Short(256, {8}).Build()), ioUnknown);
  // A first-directory offset at or beyond the end.
  std::string beyond = good;
  // In an "MM" file the offset at bytes 4 to 7 has its highest byte first, so 0x7F here points
  // about two billion bytes in, far past the end.
  beyond[4] = '\x7F';
  EXPECT_EQ(DetectBytes(beyond), ioUnknown);
  // "MM" with 0xBA at position 8 is refused.
  std::string ba = good;
  // Position 8 is the first byte after the 8-byte TIFF header; the header itself stays valid.
  ba[8] = '\xBA';
  EXPECT_EQ(DetectBytes(ba), ioUnknown);
}

// A stream whose reads fail with an exception.
class TFailingStream : public folio::TStream {
public:
  int64_t Read(void*, int64_t) override { throw folio::EReadError("Stream read error"); }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Seeks work normally and treat the stream as 4096 bytes long, so it does not look empty and the
  // failure comes from Read alone.
  int64_t Seek(int64_t offset, folio::TSeekOrigin origin) override {
    if (origin == folio::TSeekOrigin::soBeginning)
      fPosition = offset;
    else if (origin == folio::TSeekOrigin::soCurrent)
      fPosition += offset;
    else
      fPosition = 4096 + offset;
    return fPosition;
  }
  void SetSize(int64_t) override {}

private:
  int64_t fPosition = 0;
};

TEST(Detection, FailingStreamsGiveNothingAndRaiseNothing) {
  TFailingStream stream;
  // A position other than 0 shows that the old place is restored after the exception, not merely
  // reset to the start.
  stream.SetPosition(17);
  EXPECT_EQ(DetectStreamType(stream), ioUnknown);
  EXPECT_EQ(stream.GetPosition(), 17);
}

TEST(Detection, FilesThatAreMissingOrNoFiles) {
  folio::test::TTempDir dir;
  // The check is off in all three cases, so ioUnknown cannot come from a mismatch of name and
  // content. An exception would fail the test too.
  EXPECT_EQ(DetectFileType(u"", false), ioUnknown);
  EXPECT_EQ(DetectFileType(Wide(dir / "missing.jpg"), false), ioUnknown);
  std::filesystem::create_directory(dir / "folder.jpg");
  EXPECT_EQ(DetectFileType(Wide(dir / "folder.jpg"), false), ioUnknown);
}

// The Netpbm row lists .pxm, .ppm, .pgm and .pbm, not .pnm: a file named
// .pnm (as pnmtopnm output often is) is recognised by its content but not
// accepted under that name.
TEST(Detection, NetpbmContentNamedPnmIsRecognisedButNotAccepted) {
  REQUIRE_TOOL("pnmtopnm");
  folio::test::TTempDir dir;
  const auto file = dir / "picture.pnm";
  const folio::test::TRunResult made =
      folio::test::RunCommand("pbmmake -gray 7 5 | pnmtopnm > " + folio::test::ShellQuote(file.string()));
  // Fatal, because the checks below say nothing if the picture was not made.
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  EXPECT_EQ(DetectFileType(Wide(file), false), ioPXM);
  EXPECT_EQ(DetectFileType(Wide(file), true), ioUnknown);
  EXPECT_EQ(FormatInfoByExtension(std::string("pnm")), nullptr);
}

TEST(FormatTable, LookupsByExtensionAndType) {
  const TPxFileFormatInfo* jpeg = FormatInfoByType(ioJPEG);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->FullName, "JPEG Bitmap");
  // Compares pointers, so each spelling must lead to the very same row: case is ignored and a
  // leading dot is optional.
  for (const std::string ext : {".JPE", "jpe", "JPE", ".jpeg"}) EXPECT_EQ(FormatInfoByExtension(ext), jpeg) << ext;
  EXPECT_EQ(FormatInfoByExtension(std::string()), nullptr);
  EXPECT_EQ(FormatInfoByExtension(std::string(".")), nullptr);
  EXPECT_EQ(FormatInfoByExtension(std::string("jpgx")), nullptr);
  // AVI content has a test of its own, IsAviStream, but no row in the table.
  EXPECT_EQ(FormatInfoByType(ioAVI), nullptr);
  EXPECT_EQ(GetFileFormatExtensionCount(ioRAW), 13);
  // Indexes start at 0, so 12 is the last of the 13 names; index 13 yields an empty string instead
  // of failing.
  EXPECT_EQ(GetFileFormatExtension(ioRAW, 12), "SR2");
  EXPECT_EQ(GetFileFormatExtension(ioRAW, 13), "");
  EXPECT_EQ(GetFileFormatExtensionCount(ioBMPRAW), 0);
  EXPECT_EQ(FileTypeFromExtension("TIFF"), ioTIFF);
  EXPECT_EQ(FileTypeFromExtension("dng"), ioUnknown);
  EXPECT_TRUE(CanReadFileByExtension(u"/some/where/picture.Png"));
  EXPECT_FALSE(CanReadFileByExtension(u"/some/where/picture.pdf"));  // write only
  // The dot belongs to a folder, and only the last part of the path may supply the extension.
  EXPECT_FALSE(CanReadFileByExtension(u"/some/where.jpg/picture"));
  // The write-only and read-only rows.
  EXPECT_EQ(FormatInfoByType(ioPS)->ReadFunction, nullptr);
  EXPECT_EQ(FormatInfoByType(ioCUR)->WriteFunction, nullptr);
  EXPECT_NE(FormatInfoByType(ioCUR)->ReadFunction, nullptr);
}

// A format library's row: its own content test and read callback.
bool TryXyz(folio::TStream& stream, int) {
  // Content shorter than 4 bytes fails the count comparison. The stream is left 4 bytes further
  // on; DetectBytes confirms that detection puts the position back afterwards.
  char magic[4] = {};
  return stream.Read(magic, 4) == 4 && std::string(magic, 4) == "XYZ!";
}

TEST(FormatTable, FormatLibraryRowsAreFoundByContentAndTrustedByExtension) {
  auto row = std::make_unique<TPxFileFormatInfo>();
  row->FileType = 100;
  row->FullName = "Xyz pictures";
  row->Extensions = "XYZ;XY";
  row->InternalFormat = false;
  row->TryFunction = TryXyz;
  // The row is moved away, so the local pointer must not be used after this call.
  AddFileFormat(std::move(row));
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "a.xyz", "not xyz at all");
  folio::test::WriteFileBytes(dir / "b.png", "XYZ!and more");
  EXPECT_EQ(DetectBytes("XYZ!and more"), 100);
  EXPECT_EQ(DetectFileType(Wide(dir / "a.xyz"), true), 100);  // the extension is trusted
  // The content belongs to type 100 but .png belongs to another row, so the check refuses it;
  // without the check the content wins.
  EXPECT_EQ(DetectFileType(Wide(dir / "b.png"), true), ioUnknown);
  EXPECT_EQ(DetectFileType(Wide(dir / "b.png"), false), 100);
  EXPECT_EQ(FormatInfoByExtension(std::string("xy"))->FileType, 100);
  // Takes the row out of the shared table again; the two checks after it prove that both lookup
  // and sniffing have forgotten it.
  RemoveFileFormat(100);
  EXPECT_EQ(FormatInfoByType(100), nullptr);
  EXPECT_EQ(DetectBytes("XYZ!and more"), ioUnknown);
}

TEST(FormatTable, RowsOfARepeatedTypeAreNeverFoundByExtension) {
  auto row = std::make_unique<TPxFileFormatInfo>();
  row->FileType = ioGIF;
  row->Extensions = "GIFFY";
  AddFileFormat(std::move(row));
  // The built-in GIF row already holds this type, so the extension of the second one is not found,
  // while "gif" still leads to the first.
  EXPECT_EQ(FormatInfoByExtension(std::string("giffy")), nullptr);
  EXPECT_EQ(FormatInfoByExtension(std::string("gif"))->Extensions, "GIF");
  // RemoveFileFormat takes the first row of the type: put the table back.
  FreeFileFormatTable();
  BuildFileFormatTable();
}

TEST(FormatTable, WithoutTheHdPhotoCodecItsRowIsMissing) {
  // Fatal and placed before any change, so leaving early here needs no clean-up.
  ASSERT_TRUE(IsWicAvailable()) << "the HD Photo codec is linked in";
  // Must precede the rebuild, since the codec's availability decides whether the row goes into the
  // table.
  SetWicAvailableOverride(false);
  FreeFileFormatTable();
  BuildFileFormatTable();
  EXPECT_EQ(FileFormatTable().size(), 25u);
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "photo.wdp", test::HandBuiltHdPhoto());
  EXPECT_EQ(DetectFileType(Wide(dir / "photo.wdp"), true), ioUnknown);
  EXPECT_EQ(DetectFileType(Wide(dir / "photo.wdp"), false), ioHDP);  // the content still sniffs
  // An empty optional ends the override. The rebuild then brings the row back as number 26, at the
  // end, and the same file is accepted under its name.
  SetWicAvailableOverride(std::nullopt);
  FreeFileFormatTable();
  BuildFileFormatTable();
  EXPECT_EQ(FileFormatTable().size(), 26u);
  EXPECT_EQ(FileFormatTable().back()->FileType, ioHDP);
  EXPECT_EQ(DetectFileType(Wide(dir / "photo.wdp"), true), ioHDP);
}

TEST(FormatTable, GifRowFollowsTheInstalledLzwCodecs) {
  // Both pointers are saved first because the test replaces them for the whole process.
  const auto decoder = DefaultGIFLZWDecompFunc;
  const auto encoder = DefaultGIFLZWCompFunc;
  DefaultGIFLZWDecompFunc = nullptr;
  // A stub without captures, so it converts to a plain function pointer. It only has to be
  // non-null and does no encoding.
  DefaultGIFLZWCompFunc = [](folio::TStream&, int, int, bool, const uint8_t*, int) {};
  UpdateGifFormatInfo();
  EXPECT_EQ(FormatInfoByType(ioGIF)->ReadFunction, nullptr);
  EXPECT_NE(FormatInfoByType(ioGIF)->WriteFunction, nullptr);
  // The codecs go back before the table is rebuilt, so the new table is made with the original
  // pointers in place.
  DefaultGIFLZWDecompFunc = decoder;
  DefaultGIFLZWCompFunc = encoder;
  FreeFileFormatTable();
  BuildFileFormatTable();
}

}  // namespace
}  // namespace folio::imaging

// The per-format load entries and the parameters-only reads of the image I/O
// component, over the format fixtures: every readable format loads by name
// and by content to the same picture, and its parameters can be read without
// touching the container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"
#include "tests/imaging/io/FormatFixtures.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using namespace test;

// Makes one sample file per format variant on first use and runs the image I/O component over the
// whole list. An entry pairs a file with the type constant that detection and the reads must
// report, so a single loop body holds the checks for all formats. The load by name supplies the
// reference picture, and the loads by content and by explicit format are compared with it sample
// by sample. A watch on the component checks the final report, and it is cleared between reads
// that share a component. The last test looks fixtures up by name to check view updates and the
// background colour.
struct TReadableFixture {
  std::string Name;
  std::filesystem::path Path;
  int Type;
};

// A fixture of every format whose reader the component has, from the 48 x 32
// fixture source (made once per process).
const std::vector<TReadableFixture>& ReadableFixtures() {
  // The function-local static runs the lambda on the first call only, so the external encoders run
  // once and later tests get the same vector. An encoder has to be present before that first call,
  // which is why the looping tests name their tools before asking for the list.
  static const std::vector<TReadableFixture> fixtures = [] {
    std::vector<TReadableFixture> made;
    const auto convert = [&](const std::string& name, const std::string& options, int type,
                             const std::string& coder = "") {
      made.push_back({name, ConvertedFixture(name, options, coder), type});
    };
    convert("jpeg.jpg", "", ioJPEG);
    convert("png.png", "", ioPNG);
    convert("bmp5.bmp", "", ioBMP);
    convert("bmp2.bmp", "", ioBMP, "bmp2:");
    convert("tga.tga", "-compress none", ioTGA);
    convert("tga-rle.tga", "-compress RLE", ioTGA);
    convert("pcx.pcx", "", ioPCX);
    convert("ico.ico", "", ioICO);
    convert("pbm.pbm", "+dither -monochrome", ioPXM);
    convert("ppm-plain.ppm", "-compress none", ioPXM);
    convert("dcx.dcx", folio::test::ShellQuote(FixtureSource()), ioDCX);
    // ImageMagick writes cursors with the icon's type word; a real cursor has 2.
    std::string cursor = folio::test::ReadFileBytes(ConvertedFixture("cur-src.ico", ""));
    // An icon file starts with a reserved word and then a little-endian type word, so byte 2 is
    // the low byte of the type: 1 for an icon, 2 for a cursor. Changing this one byte is enough to
    // turn the file into the other type.
    cursor[2] = '\x02';
    folio::test::WriteFileBytes(FixtureDir() / "entries.cur", cursor);
    made.push_back({"entries.cur", FixtureDir() / "entries.cur", ioCUR});
    convert("psd-rle.psd", "-density 72 -units PixelsPerInch -compress RLE", ioPSD);
    convert("psd-raw.psd", "-density 72 -units PixelsPerInch -compress None", ioPSD);
    const std::string source = folio::test::ShellQuote(FixtureSource());
    // The encoder chooses between the boxed file and the bare codestream by the output's
    // extension. The same extension chooses the expected type below: "entries.jp2" ends with "jp2"
    // and gives ioJP2, while "entries.j2k" does not and gives ioJ2K.
    for (const char* name : {"entries.jp2", "entries.j2k"}) {
      const auto path = FixtureDir() / name;
      RunFixtureCommand("opj_compress -i " + source + " -o " + folio::test::ShellQuote(path.string()) + " >/dev/null",
                        {FixtureSource()}, path);
      made.push_back({name, path, std::string(name).ends_with("jp2") ? ioJP2 : ioJ2K});
    }
    const auto dicom = FixtureDir() / "entries.dcm";
    // The DICOM file is made in two steps, first a gray JPEG and then its wrapping by img2dcm. The
    // second command therefore names the JPEG as its input, not the common source.
    const auto gray = ConvertedFixture("entries-gray.jpg", "-colorspace gray");
    RunFixtureCommand(
        "img2dcm " + folio::test::ShellQuote(gray.string()) + " " + folio::test::ShellQuote(dicom.string()), {gray},
        dicom);
    made.push_back({"entries.dcm", dicom, ioDICOM});
    const auto hdPhoto = FixtureDir() / "entries.wdp";
    RunFixtureCommand("JxrEncApp -i " + source + " -o " + folio::test::ShellQuote(hdPhoto.string()) + " >/dev/null",
                      {FixtureSource()}, hdPhoto);
    made.push_back({"entries.wdp", hdPhoto, ioHDP});
    return made;
  }();
  return fixtures;
}

TEST(ReaderEntries, EveryReadableFormatLoadsByNameAndByContent) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("img2dcm");
  REQUIRE_TOOL("JxrEncApp");
  for (const TReadableFixture& fixture : ReadableFixtures()) {
    SCOPED_TRACE(fixture.Name);
    const TLoad byName = LoadFile(fixture.Path);
    ASSERT_FALSE(byName.Aborting());
    // The reference load is checked for abort, report, type and size before anything is compared
    // with it. A wrong size would otherwise pass unnoticed if all three entries made the same
    // mistake.
    byName.Watch->ExpectOneFinalReport();
    EXPECT_EQ(byName.Params().fFileType, fixture.Type);
    EXPECT_EQ(byName.Bitmap().GetWidth(), 48);
    EXPECT_EQ(byName.Bitmap().GetHeight(), 32);
    // By content, from a stream position: the row the detection picks.
    const std::string bytes = ReadFileBytes(fixture.Path);
    // Detection gets a stream of its own, so wherever it leaves the position cannot affect the
    // loads that follow, which start from the bytes again.
    TMemoryStream probe(bytes);
    EXPECT_EQ(DetectStreamType(probe), fixture.Type);
    const TLoad byContent = LoadBytes(bytes);
    ASSERT_FALSE(byContent.Aborting());
    byContent.Watch->ExpectOneFinalReport();
    EXPECT_EQ(byContent.Params().fFileType, fixture.Type);
    ExpectSameImage(ContainerSamples(byContent.Bitmap()), ContainerSamples(byName.Bitmap()));
    // And through the format's own stream entry.
    TImageIO byFormat;
    TMemoryStream stream(bytes);
    byFormat.LoadFromStreamFormat(stream, fixture.Type);
    ASSERT_FALSE(byFormat.GetAborting());
    ExpectSameImage(ContainerSamples(*byFormat.GetPxBitmap()), ContainerSamples(byName.Bitmap()));
  }
}

TEST(ReaderEntries, ParametersOnlyReadsLeaveTheContainerAlone) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("opj_compress");
  REQUIRE_TOOL("img2dcm");
  REQUIRE_TOOL("JxrEncApp");
  for (const TReadableFixture& fixture : ReadableFixtures()) {
    SCOPED_TRACE(fixture.Name);
    const std::string bytes = ReadFileBytes(fixture.Path);
    TPxBitmap bitmap(5, 4, px8g);
    // The 5 x 4 bitmap differs from the 48 x 32 fixtures in size and carries the value 99 in its
    // last row. A read that put a picture into the container would show up as a changed width or a
    // lost 99.
    bitmap.SetPixelByte(2, 3, 99);
    auto io = TImageIO::CreateFromBitmap(bitmap);
    TWatch watch(*io);
    // Runs after each of the four reads and then rearms the checks. It clears the watch so that
    // the next read must deliver its own final report, and it zeroes the width so that a read
    // which sets nothing cannot pass on the 48 left by the one before.
    const auto expectParams = [&](const char* how) {
      SCOPED_TRACE(how);
      EXPECT_FALSE(io->GetAborting());
      EXPECT_EQ(io->Params().fFileType, fixture.Type);
      EXPECT_EQ(io->Params().fWidth, 48);
      EXPECT_EQ(io->Params().fHeight, 32);
      EXPECT_GT(io->Params().GetDpiX(), 0);
      EXPECT_EQ(bitmap.GetWidth(), 5);
      EXPECT_EQ(bitmap.GetPixelByte(2, 3), 99);
      watch.ExpectOneFinalReport();
      watch.Clear();
      io->Params().fWidth = 0;
    };
    io->ParamsFromFile(fixture.Path.u16string());
    expectParams("file by content");
    io->ParamsFromFileFormat(fixture.Path.u16string(), fixture.Type);
    expectParams("file as its format");
    // The last argument selects the format: 0 leaves the choice to the content, while a type
    // constant, as in the ioPNG call further down, forces that reader.
    io->ParamsFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    expectParams("buffer by content");
    TMemoryStream stream(bytes);
    io->ParamsFromStreamFormat(stream, fixture.Type);
    expectParams("stream as its format");
  }
  // What cannot be read leaves file type 0, with one final report.
  TImageIO io;
  TWatch watch(io);
  const std::string noise(500, '\x5A');
  io.ParamsFromBuffer(noise.data(), static_cast<int64_t>(noise.size()), 0);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_EQ(io.Params().fFileType, ioUnknown);
  watch.ExpectOneFinalReport();
  watch.Clear();
  // Naming a format does not rescue unreadable bytes. The PNG reader must refuse them, and the
  // type must end as ioUnknown rather than as the ioPNG that was asked for.
  io.ParamsFromBuffer(noise.data(), static_cast<int64_t>(noise.size()), ioPNG);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_EQ(io.Params().fFileType, ioUnknown);
  watch.ExpectOneFinalReport();
  watch.Clear();
  io.ParamsFromFile(u"/nonexistent/picture.png");
  EXPECT_TRUE(io.GetAborting());
  watch.ExpectOneFinalReport();
}

}  // namespace
}  // namespace folio::imaging

namespace folio::imaging {
namespace {

// Counts the view updates the entries ask for.
class TCountingIO : public TImageIO {
public:
  // The override counts and does not call the base method, so the number is exactly how often the
  // entry asked for an update.
  void UpdateViewDPI() override { ++ViewUpdates; }
  int ViewUpdates = 0;
};

TEST(ReaderEntries, ViewResolutionAndBackgroundFollowTheFormat) {
  REQUIRE_TOOL(kConvert);
  // An unknown name yields an empty path, so a misspelt name in the table below ends at the abort
  // check instead of quietly testing another file.
  const auto fixture = [](const std::string& name) {
    for (const TReadableFixture& f : ReadableFixtures()) {
      if (f.Name == name) return f.Path;
    }
    return std::filesystem::path();
  };
  // TGA streams and PBM/PGM/PPM files carry nothing for a view to take.
  const struct {
    const char* Name;
    bool FromStream;
    int Updates;
  } cases[] = {{"png.png", false, 1}, {"bmp5.bmp", true, 1}, {"tga.tga", false, 1},
               {"tga.tga", true, 0},  {"pbm.pbm", false, 0}, {"ppm-plain.ppm", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCountingIO io;
    if (c.FromStream) {
      TMemoryStream stream(ReadFileBytes(fixture(c.Name)));
      io.LoadFromStream(stream);
    } else {
      io.LoadFromFile(fixture(c.Name).u16string());
    }
    ASSERT_FALSE(io.GetAborting());
    EXPECT_EQ(io.ViewUpdates, c.Updates);
  }
  // A PNG without a background chunk (pnmtopng writes none): the file entry
  // keeps the component's background, the stream entry takes the record's.
  REQUIRE_TOOL("pnmtopng");
  const auto plain = FixtureDir() / "no-background.png";
  MustRun("pnmtopng -force " + Q(FixtureSource()) + " > " + Q(plain));
  // The background checks mean something only if the file really lacks the chunk, so its name is
  // searched for in the raw bytes first.
  ASSERT_EQ(ReadFileBytes(plain).find("bKGD"), std::string::npos);
  TImageIO byFile;
  byFile.SetBackground(0x123456);
  byFile.LoadFromFile(plain.u16string());
  EXPECT_EQ(byFile.GetBackground(), 0x123456u);
  TImageIO byStream;
  byStream.SetBackground(0x123456);
  // TRGB lists blue, green, red, while a colour number keeps red in its lowest byte. Blue 1, green
  // 2, red 3 therefore reads back as 0x010203. The value differs from the 0x123456 set above,
  // which shows which of the two won.
  byStream.Params().fPNG_Background = TRGB{1, 2, 3};
  TMemoryStream stream(ReadFileBytes(plain));
  byStream.LoadFromStreamPNG(stream);
  EXPECT_EQ(byStream.GetBackground(), 0x010203u);
}

}  // namespace
}  // namespace folio::imaging

// The component's generic saves (by extension, to a stream, as text), its
// parameters-only reads and the container's own file reads and writes,
// checked with ImageMagick, exiftool, base64 and Python.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/io/imageio.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;

// Each test starts with a 50x30 photo and a JPEG that cjpeg made from it. Saved files are mostly
// examined with outside tools, so a mistake shared by the component's reader and writer does not
// hide.
class ImageIOSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL(kConvert);
    fPhoto = MakePhotoPpm(fDir, 50, 30);
    fJpeg = fDir / "photo.jpg";
    MustRun("cjpeg -quality 90 " + Q(fPhoto) + " > " + Q(fJpeg));
  }
  // Builds the path without touching the disk, so it also serves for files that must be missing.
  std::u16string Name(const std::string& File) { return NativePathToWide((fDir / File).string()); }

  TTempDir fDir;
  std::filesystem::path fPhoto;
  std::filesystem::path fJpeg;
};

TEST_F(ImageIOSaveTest, SaveByExtensionAndToAStream) {
  TImageIO io;
  io.LoadFromFile(NativePathToWide(fJpeg.string()));
  ASSERT_FALSE(io.GetAborting());
  // The upper-case extension must still choose the JPEG writer.
  io.SaveToFile(Name("copy.JPG"));
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(MustRun(kIdentify + " -format '%m %wx%h' " + Q(fDir / "copy.JPG")), "JPEG 50x30");
  EXPECT_EQ(io.Params().fFileType, ioJPEG);
  // Formats the image layer does not write, and names without a row, fail
  // cleanly, each with its final report.
  int finalReports = 0;
  // The comparison adds 1 for a report of 100 percent and 0 otherwise, so the sum counts final
  // reports.
  io.OnProgress = [&](void*, int percent) { finalReports += percent == 100; };
  for (const char* name : {"copy.png", "copy.tif", "copy", "copy.xyz"}) {
    io.SaveToFile(Name(name));
    EXPECT_TRUE(io.GetAborting()) << name;
    EXPECT_FALSE(std::filesystem::exists(fDir / name)) << name;
  }
  // Checked before the stream saves below, because the handler stays attached and would count
  // theirs too.
  EXPECT_EQ(finalReports, 4) << "one final report per save";

  folio::TMemoryStream stream;
  io.SaveToStream(stream, ioJPEG);
  EXPECT_FALSE(io.GetAborting());
  folio::test::WriteFileBytes(fDir / "stream.jpg", stream.DataString());
  EXPECT_EQ(MustRun(kIdentify + " -format '%wx%h' " + Q(fDir / "stream.jpg")), "50x30");
  folio::TMemoryStream refused;
  // A format without a writer must be refused with the stream left empty, not after some bytes
  // have gone out.
  io.SaveToStream(refused, ioBMP);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_EQ(refused.GetSize(), 0);
}

// The encoded image as text: Base64 decodes (with base64) to the bytes the
// stream save writes; the C and Pascal arrays hold them too.
TEST_F(ImageIOSaveTest, SaveToTextInEveryForm) {
  REQUIRE_TOOL("base64");
  REQUIRE_TOOL("python3");
  TImageIO io;
  io.LoadFromFile(NativePathToWide(fJpeg.string()));
  folio::TMemoryStream stream;
  io.SaveToStream(stream, ioJPEG);
  // The text forms are compared with these bytes, so repeated saves of the same picture must
  // encode identically.
  const std::string bytes = stream.DataString();

  io.SaveToText(Name("image.b64"), ioJPEG, pxtfBase64);
  EXPECT_FALSE(io.GetAborting());
  EXPECT_TRUE(MustRun("base64 -d " + Q(fDir / "image.b64")) == bytes);
  const std::string text = ReadFileBytes(fDir / "image.b64");
  // Index 76 is the place right after 76 characters, so the line ends in a bare line feed; a
  // carriage return before it would move the feed to 77. A full line carries 57 bytes.
  EXPECT_EQ(text.find('\n'), 76u) << "MIME lines of 76 characters";

  io.SaveToText(Name("image.h"), ioJPEG, pxtfCArray);
  io.SaveToText(Name("image.pas"), ioJPEG, pxtfPascalArray);
  // The script collects values such as 0x1F from the C file and $1F from the Pascal file. Both
  // lists must be equal and as long as the size constant in each file. The patterns accept
  // upper-case digits only, so lower-case output would fail here. The joined bytes are printed for
  // comparison with the stream save.
  const std::string parse =
      "import re, sys\n"
      "c = open(sys.argv[1]).read()\n"
      "p = open(sys.argv[2]).read()\n"
      "cb = bytes(int(x, 16) for x in re.findall(r'0x([0-9A-F]{2})', c))\n"
      "pb = bytes(int(x, 16) for x in re.findall(r'\\$([0-9A-F]{2})', p))\n"
      "n = int(re.search(r'image_size = (\\d+);', c).group(1))\n"
      "m = int(re.search(r'ImageSize = (\\d+);', p).group(1))\n"
      "assert cb == pb and n == m == len(cb), (n, m, len(cb))\n"
      "sys.stdout.write(cb.hex())\n";
  folio::test::WriteFileBytes(fDir / "parse.py", parse);
  EXPECT_EQ(MustRun("python3 " + Q(fDir / "parse.py") + " " + Q(fDir / "image.h") + " " + Q(fDir / "image.pas")),
            folio::test::HexOf(bytes));

  io.SaveToText(Name("image.txt"), ioPNG, pxtfBase64);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_FALSE(std::filesystem::exists(fDir / "image.txt"));
}

TEST_F(ImageIOSaveTest, ParametersOnlyReadsLeaveThePixels) {
  REQUIRE_TOOL("exiftool");
  // A resolution of 150 differs from the default of 300, so the check on GetDpiX shows that the
  // value came from the file.
  MustRun("exiftool -q -overwrite_original -EXIF:XResolution=150 -EXIF:YResolution=150 -EXIF:ResolutionUnit=inches " +
          Q(fJpeg));
  // A small picture with a known value: a read that touched the pixels would change its size or
  // the 77.
  TPxBitmap bitmap(3, 3, px8g);
  bitmap.Fill(77);
  auto io = TImageIO::CreateFromBitmap(bitmap);
  io->ParamsFromFile(NativePathToWide(fJpeg.string()));
  EXPECT_FALSE(io->GetAborting());
  EXPECT_EQ(io->Params().fWidth, 50);
  EXPECT_EQ(io->Params().fHeight, 30);
  EXPECT_EQ(io->Params().GetDpiX(), 150);
  EXPECT_EQ(io->Params().fFileType, ioJPEG);
  EXPECT_EQ(bitmap.GetWidth(), 3) << "no pixels are read";
  EXPECT_EQ(bitmap.GetPixelByte(1, 1), 77);

  // From a buffer, by content and by type; a PSD and a JPEG 2000 file too.
  const std::string data = ReadFileBytes(fJpeg);
  TImageIO other;
  // Type 0 asks for the format to be found from the content. The object is reused from here on, so
  // each read must replace the values left by the one before it.
  other.ParamsFromBuffer(data.data(), static_cast<int64_t>(data.size()), 0);
  EXPECT_EQ(other.Params().fWidth, 50);
  EXPECT_EQ(other.Params().fJPEG_ColorSpace, ioJPEG_YCbCr);
  // The exclamation mark makes ImageMagick ignore the aspect ratio and give exactly 31x17.
  MustRun(kConvert + " " + Q(fPhoto) + " -resize 31x17! " + Q(fDir / "photo.psd"));
  other.ParamsFromFileFormat(NativePathToWide((fDir / "photo.psd").string()), ioPSD);
  EXPECT_FALSE(other.GetAborting());
  EXPECT_EQ(other.Params().fWidth, 31);
  EXPECT_EQ(other.Params().fHeight, 17);
  REQUIRE_TOOL("opj_compress");
  MustRun(kConvert + " " + Q(fPhoto) + " -resize 23x19! " + Q(fDir / "small.ppm"));
  // Few resolution levels: the image is small.
  MustRun("opj_compress -n 2 -i " + Q(fDir / "small.ppm") + " -o " + Q(fDir / "small.jp2") + " >/dev/null");
  folio::TMemoryStream jp2(ReadFileBytes(fDir / "small.jp2"));
  other.ParamsFromStream(jp2);
  EXPECT_EQ(other.Params().fFileType, ioJP2);
  EXPECT_EQ(other.Params().fWidth, 23);

  // Nothing readable: Aborting, and no file type.
  folio::TMemoryStream junk(std::string(200, 'z'));
  other.ParamsFromStream(junk);
  EXPECT_TRUE(other.GetAborting());
  EXPECT_EQ(other.Params().fFileType, ioUnknown);
  const std::string truncated = data.substr(0, 100);
  // Naming the type does not help a JPEG cut after 100 bytes: the read fails, and the file type
  // goes back to ioUnknown although the caller passed ioJPEG.
  other.ParamsFromBuffer(truncated.data(), static_cast<int64_t>(truncated.size()), ioJPEG);
  EXPECT_TRUE(other.GetAborting());
  EXPECT_EQ(other.Params().fFileType, ioUnknown);
  // A missing file ends in the abort flag here and does not raise, unlike the container's own
  // Read, which throws EFOpenError.
  other.ParamsFromFileFormat(Name("missing.jpg"), ioJPEG);
  EXPECT_TRUE(other.GetAborting());
}

// Every format with a reader: made by ImageMagick (the DICOM file by
// img2dcm), read for its parameters from the file, by name and format, and
// from a stream; the size and type match identify's and no pixel is read.
TEST_F(ImageIOSaveTest, ParametersOnlyReadsOfEveryFormatWithAReader) {
  REQUIRE_TOOL("img2dcm");
  const auto source = fDir / "source.ppm";
  MustRun(kConvert + " " + Q(fPhoto) + " -resize 37x23! " + Q(source));
  // ImageMagick picks the output format from the extension; Type is what the component must report
  // for that file.
  const struct {
    const char* File;
    int Type;
  } cases[] = {{"p.jpg", ioJPEG}, {"p.png", ioPNG},  {"p.bmp", ioBMP}, {"p.ico", ioICO},
               {"p.ppm", ioPXM},  {"p.tga", ioTGA},  {"p.pcx", ioPCX}, {"p.dcx", ioDCX},
               {"p.psd", ioPSD},  {"p.tif", ioTIFF}, {"p.jp2", ioJP2}, {"p.dcm", ioDICOM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const auto file = fDir / c.File;
    // img2dcm wraps an existing JPEG, so the source is converted to that first.
    if (c.Type == ioDICOM) {
      MustRun(kConvert + " " + Q(source) + " " + Q(fDir / "p-for-dicom.jpg"));
      MustRun("img2dcm " + Q(fDir / "p-for-dicom.jpg") + " " + Q(file));
    } else {
      MustRun(kConvert + " " + Q(source) + " " + Q(file));
    }
    // The [0] picks the first image, so a file holding several would still give one size.
    const std::string size = MustRun(kIdentify + " -format '%wx%h' " + Q(file.string() + "[0]"));
    ASSERT_EQ(size, "37x23");
    TPxBitmap bitmap(2, 2, px8g);
    bitmap.Fill(5);
    auto io = TImageIO::CreateFromBitmap(bitmap);
    io->ParamsFromFile(NativePathToWide(file.string()));
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(io->Params().fFileType, c.Type);
    EXPECT_EQ(std::to_string(io->Params().fWidth) + "x" + std::to_string(io->Params().fHeight), size);
    // Cleared so that the next read has to set the width again; a value left from the first read
    // would otherwise pass unnoticed.
    io->Params().fWidth = 0;
    io->ParamsFromFileFormat(NativePathToWide(file.string()), c.Type);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(io->Params().fWidth, 37);
    folio::TMemoryStream stream(ReadFileBytes(file));
    io->Params().fWidth = 0;
    io->ParamsFromStream(stream);
    EXPECT_EQ(io->Params().fFileType, c.Type);
    EXPECT_EQ(io->Params().fHeight, 23);
    EXPECT_EQ(bitmap.GetWidth(), 2) << "no pixels are read";
    EXPECT_EQ(bitmap.GetPixelByte(1, 1), 5);
  }
}

// Read and Write return false for success and true for a failed operation, so EXPECT_FALSE marks
// the good cases here.
TEST_F(ImageIOSaveTest, TheContainerReadsAndWritesFiles) {
  TIOParamsVals params(nullptr);
  params.SetDpiX(1);  // overwritten by the load
  TPxBitmap bitmap(NativePathToWide(fJpeg.string()), &params);
  EXPECT_EQ(bitmap.GetWidth(), 50);
  EXPECT_EQ(params.fFileType, ioJPEG);
  EXPECT_EQ(params.GetDpiX(), 300) << "the default resolution of a file without one";
  EXPECT_FALSE(bitmap.Read(NativePathToWide(fJpeg.string()), nullptr)) << "false for a file that loads";
  // The component's exceptions pass through: a file that cannot be opened.
  EXPECT_THROW(bitmap.Read(Name("missing.jpg"), nullptr), folio::EFOpenError);

  // The parameters filled by the load go on to the save with a new quality, which identify must
  // find as 70 in the file.
  params.fJPEG_Quality = 70;
  EXPECT_FALSE(bitmap.Write(Name("written.jpg"), &params));
  EXPECT_EQ(MustRun(kIdentify + " -format '%Q %wx%h' " + Q(fDir / "written.jpg")), "70 50x30");
  folio::TMemoryStream stream;
  EXPECT_FALSE(bitmap.Write(stream, ioJPEG, &params));
  // Writing leaves the position at the end, so the stream is rewound before the read.
  stream.Seek(0, TSeekOrigin::soBeginning);
  TPxBitmap again;
  EXPECT_FALSE(again.Read(stream, nullptr));
  EXPECT_EQ(again.GetHeight(), 30);
  EXPECT_TRUE(bitmap.Write(Name("written.bmp"), nullptr)) << "no BMP writer";
}

}  // namespace
}  // namespace folio::imaging::test

// The images FindImages registers in a loaded file hold what their data
// hold: each is saved through SaveImageToFile and decoded by ImageMagick,
// and compared with pdfimages' extraction of the same image.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pdf/core/Flate.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;

// One image XObject of the hand-made file, alone on a page of its size.
struct TFoundCase {
  std::string Name;
  std::string Entries;  // of the image dictionary, besides Type, Subtype, Width and Height
  std::string Data;
  int32_t Type = 2;              // ImageType after FindImages (native data kept)
  int32_t FullType = 2;          // and with every image decoded
  std::string Extract = "-png";  // how pdfimages extracts it
  std::string Oracle = "";       // ImageMagick's options for pdfimages' file
  double MaxError = 0;           // mean sample error
  int Width = 97, Height = 61;
};

// PDF's RunLengthDecode data: literal runs of up to 128 bytes.
std::string RunLengthEncoded(const std::string& Data) {
  std::string out;
  for (size_t at = 0; at < Data.size(); at += 128) {
    const std::string run = Data.substr(at, 128);
    out.push_back(static_cast<char>(run.size() - 1));
    out += run;
  }
  out.push_back(static_cast<char>(128));
  return out;
}

std::string HexOfBytes(const std::string& Bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : Bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

class FoundImages : public FacadeTest {
protected:
  void SetUp() override {
    for (const char* tool : {kConvert, "cjpeg", "pdfimages", "tiffinfo"}) REQUIRE_TOOL(tool);
    const std::string picture = (Dir / "picture.ppm").string();
    RunOk(Shell({kConvert, "-seed 7 -size 97x61 plasma:fractal -blur 0x2 -depth 8", ShellQuote(picture)}));
    const auto samples = [&](const std::string& Options) {
      return RunCommand(Shell({kConvert, ShellQuote(picture), Options, "-depth 8 rgb:-"})).Output;
    };
    const std::string rgb = samples("");
    std::string gray = RunCommand(Shell({kConvert, ShellQuote(picture), "-colorspace gray -depth 8 gray:-"})).Output;
    const std::string rgb16 = RunCommand(Shell({kConvert, ShellQuote(picture), "-depth 16 rgb:-"})).Output;
    const std::string cmyk =
        RunCommand(Shell({kConvert, ShellQuote(picture), "-colorspace CMYK -depth 8 cmyk:-"})).Output;
    // Two bits of gray a sample, four to a byte; palette indexes of 4 bits.
    std::string gray2, indexes, mask;
    for (int y = 0; y < 61; ++y) {
      for (int x = 0; x < 97; x += 4) {
        uint8_t byte = 0;
        for (int i = 0; i < 4; ++i)
          byte |=
              static_cast<uint8_t>((x + i < 97 ? static_cast<uint8_t>(gray[y * 97 + x + i]) >> 6 : 0) << (6 - 2 * i));
        gray2.push_back(static_cast<char>(byte));
      }
      for (int x = 0; x < 97; x += 2)
        indexes.push_back(static_cast<char>(((x * y / 7) % 16) << 4 | (x + 1 < 97 ? ((x + 1) * y / 7) % 16 : 0)));
      for (int x = 0; x < 97; x += 8) mask.push_back(static_cast<char>(y % 3 == 0 ? 0xF0 : 0x3C));
    }
    std::string palette;
    for (int i = 0; i < 16; ++i)
      palette += {static_cast<char>(i * 16), static_cast<char>(255 - i * 12), static_cast<char>(i * i)};
    // A fax page: ImageMagick's Group 4 TIFF holds it in one strip.
    const std::string fax = (Dir / "fax.tif").string();
    RunOk(Shell({kConvert, ShellQuote(picture), "-monochrome -compress group4", ShellQuote(fax)}));
    const std::string info = RunOk(Shell({"tiffinfo -s", ShellQuote(fax)}));
    std::smatch strip;
    ASSERT_TRUE(std::regex_search(info, strip, std::regex(R"(\s0: \[\s*(\d+),\s*(\d+)\])"))) << info;
    const std::string faxData = ReadFileBytes(fax).substr(std::stoul(strip[1].str()), std::stoul(strip[2].str()));
    fJpeg = ReadFileBytes(MakeJPEG(Dir, "photo", 97, 61, 5));

    const std::string rgbSpace = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    fCases = {
        {"RGBFlate", rgbSpace + " /Filter /FlateDecode", FlateCompressString(rgb)},
        {"GrayInverted", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", gray},
        {"Gray2RunLength", "/ColorSpace /DeviceGray /BitsPerComponent 2 /Filter /RunLengthDecode",
         RunLengthEncoded(gray2)},
        {"Indexed4Hex",
         "/ColorSpace [/Indexed /DeviceRGB 15 <" + HexOfBytes(palette) +
             ">] /BitsPerComponent 4 /Filter /ASCIIHexDecode",
         HexOfBytes(indexes) + ">"},
        // pdfimages writes a stencil's samples as they are, 1 black; drawn in
        // black, the painted samples (0) are black.
        {"StencilMask", "/ImageMask true", mask, 2, 2, "-png", "-negate"},
        {"RGB16", "/ColorSpace /DeviceRGB /BitsPerComponent 16 /Filter /FlateDecode", FlateCompressString(rgb16), 2, 2,
         "-png", "", 0.5},
        // poppler's PNG of CMYK samples goes through its own colour
        // conversion; its TIFF keeps them for ImageMagick's plain one.
        {"CMYK", "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode", FlateCompressString(cmyk), 2, 2,
         "-tiff", "-colorspace sRGB", 1.0},
        {"Fax",
         "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 97 /Rows "
         "61 >>",
         faxData, 3, 3},
        {"JPEG", rgbSpace + " /Filter /DCTDecode", fJpeg, 1, 2, "-png", "", 0.5},
    };
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    const auto addPage = [&](const std::string& Entries, const std::string& Data, int Width, int Height) {
      const auto first = static_cast<int>(bodies.size()) + 1;
      kids += std::to_string(first) + " 0 R ";
      const std::string size = std::to_string(Width) + " " + std::to_string(Height);
      bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Resources << /XObject << /Im " +
                       std::to_string(first + 2) + " 0 R >> >> /Contents " + std::to_string(first + 1) + " 0 R >>");
      bodies.push_back(
          HandMadeStream("", Cat("q ", std::to_string(Width), " 0 0 ", std::to_string(Height), " 0 0 cm /Im Do Q")));
      bodies.push_back(HandMadeStream(Cat("/Type /XObject /Subtype /Image /Width ", std::to_string(Width), " /Height ",
                                          std::to_string(Height), " ", Entries),
                                      Data));
    };
    for (const TFoundCase& c : fCases) addPage(c.Entries, c.Data, c.Width, c.Height);
    // Data the engine has no decoder for.
    addPage("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", "not a code stream", 20, 10);
    bodies[1] = Cat("<< /Type /Pages /Kids [", kids, "] /Count ", std::to_string(fCases.size() + 1), " >>");
    fFile = (Dir / "images.pdf").string();
    WriteFileBytes(fFile, folio::test::HandMadePDF(bodies));
  }

  // pdfimages' extraction of image Index (0-based, one a page) as 8-bit RGB.
  std::string Extracted(const TFoundCase& Case, size_t Index) {
    const std::string page = std::to_string(Index + 1), prefix = (Dir / ("x" + page)).string();
    RunOk(Shell({"pdfimages", Case.Extract, "-f", page, "-l", page, ShellQuote(fFile), ShellQuote(prefix)}));
    const std::string file = prefix + (Case.Extract == "-tiff" ? "-000.tif" : "-000.png");
    return RunCommand(Shell({kConvert, ShellQuote(file), Case.Oracle, "-colorspace sRGB -depth 8 rgb:-"})).Output;
  }

  // The selected image's data saved to a file and decoded by ImageMagick.
  std::string Saved(const std::string& Name) {
    const std::string file = (Dir / Name).string();
    EXPECT_EQ(Pdf.SaveImageToFile(Wide(file)), 1) << Name;
    return RunCommand(Shell({kConvert, ShellQuote(file), "-alpha off -colorspace sRGB -depth 8 rgb:-"})).Output;
  }

  static double MeanError(const std::string& A, const std::string& B) {
    if (A.size() != B.size() || A.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i)
      sum += std::abs(static_cast<int>(static_cast<uint8_t>(A[i])) - static_cast<int>(static_cast<uint8_t>(B[i])));
    return sum / static_cast<double>(A.size());
  }

  std::vector<TFoundCase> fCases;
  std::string fFile, fJpeg;
};

TEST_F(FoundImages, EachImageGivesItsDataAsPdfimagesExtractsIt) {
  for (const int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode == 1 ? "native data kept" : "every image decoded");
    ASSERT_EQ(Pdf.LoadFromFile(Wide(fFile), u""), 1);
    ASSERT_EQ(Pdf.SetFindImagesMode(mode), 1);
    ASSERT_EQ(Pdf.FindImages(), static_cast<int32_t>(fCases.size()) + 1);
    for (size_t i = 0; i < fCases.size(); ++i) {
      const TFoundCase& c = fCases[i];
      SCOPED_TRACE(c.Name);
      ASSERT_EQ(Pdf.SelectImage(Pdf.GetImageID(static_cast<int32_t>(i) + 1)), 1);
      EXPECT_EQ(Pdf.ImageWidth(), c.Width);
      EXPECT_EQ(Pdf.ImageHeight(), c.Height);
      const int32_t type = mode == 1 ? c.Type : c.FullType;
      EXPECT_EQ(Pdf.ImageType(), type);
      if (type == 1) {
        EXPECT_TRUE(Pdf.SaveImageToString() == fJpeg) << "the JPEG file did not come back";
      }
      const std::string saved = Saved(c.Name + std::to_string(mode) +
                                      (type == 3   ? ".tif"
                                       : type == 1 ? ".jpg"
                                                   : ".bmp"));
      EXPECT_LE(MeanError(saved, Extracted(c, i)), c.MaxError);
    }
    // Data without a decoder: listed, but nothing to save.
    ASSERT_EQ(Pdf.SelectImage(Pdf.GetImageID(static_cast<int32_t>(fCases.size()) + 1)), 1);
    EXPECT_EQ(Pdf.ImageWidth(), 20);
    EXPECT_TRUE(Pdf.SaveImageToString().empty());
    EXPECT_EQ(Pdf.SaveImageToFile(Wide(Dir / "none.bin")), 0);
  }
}

}  // namespace
}  // namespace folio::pdf::test

// The images FindImages registers in a loaded file hold what their data
// hold: each is saved through SaveImageToFile and decoded by ImageMagick,
// and compared with pdfimages' extraction of the same image. Images the
// engine does not decode itself are drawn by the page renderer; those it
// cannot or may not draw are listed without data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pdf/core/Flate.h"
#include "pdf/core/Predictors.h"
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
  bool HasData = true;  // false: listed by its size, nothing to save
};

// Objects of the hand-made file that image dictionaries refer to.
constexpr int kSpotFunction = 3;    // a type 4 tint transform of one input to RGB
constexpr int kMixFunction = 4;     // one of two inputs to RGB
constexpr int kJBIG2Globals = 5;    // JBIG2 segments shared by the page's
constexpr int kBrokenFunction = 6;  // a type 4 function that does not parse

std::string BigEndian32(uint32_t Value) {
  return {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16), static_cast<char>(Value >> 8),
          static_cast<char>(Value)};
}

// One JBIG2 segment of page 1 that refers to no other.
std::string JBIG2Segment(uint32_t Number, uint8_t Type, const std::string& Data) {
  return BigEndian32(Number) + static_cast<char>(Type) + std::string(1, '\0') + std::string(1, '\1') +
         BigEndian32(static_cast<uint32_t>(Data.size())) + Data;
}

// The JBIG2 page information of a Width x Height page, and an immediate
// generic region over all of it coded with MMR (T.6, as Group 4 fax).
std::string JBIG2PageInfo(uint32_t Width, uint32_t Height) {
  return JBIG2Segment(0, 48, BigEndian32(Width) + BigEndian32(Height) + std::string(11, '\0'));
}
std::string JBIG2Region(uint32_t Width, uint32_t Height, const std::string& MMR) {
  return JBIG2Segment(1, 38, BigEndian32(Width) + BigEndian32(Height) + std::string(9, '\0') + '\1' + MMR);
}

// The hand-made file: each image XObject alone on a page of its size, after
// the objects the images refer to.
std::string FoundImagesPDF(const std::vector<TFoundCase>& Cases, const std::string& Globals) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",
      HandMadeStream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                     "{ dup 0.5 mul exch dup mul 1 exch sub 0.3 }"),
      HandMadeStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div 3 1 roll }"),
      HandMadeStream("", Globals),
      HandMadeStream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ 0.5 nosuchoperator }")};
  std::string kids;
  for (const TFoundCase& c : Cases) {
    const auto first = static_cast<int>(bodies.size()) + 1;
    kids += std::to_string(first) + " 0 R ";
    const std::string size = std::to_string(c.Width) + " " + std::to_string(c.Height);
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Resources << /XObject << /Im " +
                     std::to_string(first + 2) + " 0 R >> >> /Contents " + std::to_string(first + 1) + " 0 R >>");
    bodies.push_back(
        HandMadeStream("", Cat("q ", std::to_string(c.Width), " 0 0 ", std::to_string(c.Height), " 0 0 cm /Im Do Q")));
    bodies.push_back(HandMadeStream(Cat("/Type /XObject /Subtype /Image /Width ", std::to_string(c.Width), " /Height ",
                                        std::to_string(c.Height), " ", c.Entries),
                                    c.Data));
  }
  bodies[1] = Cat("<< /Type /Pages /Kids [", kids, "] /Count ", std::to_string(Cases.size()), " >>");
  return folio::test::HandMadePDF(bodies, {}, "1.5");
}

// The cap on decoded data for one scope, the usual one after it.
struct TCapOnDecodedData {
  explicit TCapOnDecodedData(uint64_t Limit) { SetDecodedSizeLimit(Limit); }
  ~TCapOnDecodedData() { SetDecodedSizeLimit(kDefaultDecodedSizeLimit); }
  TCapOnDecodedData(const TCapOnDecodedData&) = delete;
  TCapOnDecodedData& operator=(const TCapOnDecodedData&) = delete;
};

std::string Ref(int Number) { return " " + std::to_string(Number) + " 0 R"; }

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
    for (const char* tool : {kConvert, "cjpeg", "pdfimages", "tiffinfo", "opj_compress"}) REQUIRE_TOOL(tool);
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
    fFax = ReadFileBytes(fax).substr(std::stoul(strip[1].str()), std::stoul(strip[2].str()));
    fJpeg = ReadFileBytes(MakeJPEG(Dir, "photo", 97, 61, 5));
    // JPEG 2000: a JP2 file of the picture, and a code stream of its gray.
    const std::string jp2 = (Dir / "picture.jp2").string(), j2k = (Dir / "gray.j2k").string();
    const std::string grayFile = (Dir / "gray.pgm").string();
    RunOk(Shell({kConvert, ShellQuote(picture), "-colorspace gray", ShellQuote(grayFile)}));
    RunOk(Shell({"opj_compress -i", ShellQuote(picture), "-o", ShellQuote(jp2)}));
    RunOk(Shell({"opj_compress -i", ShellQuote(grayFile), "-o", ShellQuote(j2k)}));
    fJP2 = ReadFileBytes(jp2);
    fJ2K = ReadFileBytes(j2k);
    // JBIG2: the fax page's bits as one MMR-coded region, its page
    // information in the stream or in the globals.
    fGlobals = JBIG2PageInfo(97, 61);
    const std::string region = JBIG2Region(97, 61, fFax);
    // Lab samples: L from the gray, a and b from red and blue around 128.
    std::string lab, spot, flat(97 * 61, static_cast<char>(90)), pairs;
    for (size_t i = 0; i < gray.size(); ++i) {
      lab += {gray[i], rgb[3 * i], rgb[3 * i + 2]};
      spot.push_back(static_cast<char>(255 - static_cast<uint8_t>(gray[i])));
      pairs += {rgb[3 * i], rgb[3 * i + 1]};
    }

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
         fFax, 3, 2},
        {"JPEG", rgbSpace + " /Filter /DCTDecode", fJpeg, 1, 2, "-png", "", 0.5},
        {"GrayHexAbbreviated", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /AHx", HexOfBytes(gray) + ">"},
        // Drawn by the renderer.
        {"JP2", "/Filter /JPXDecode", fJP2},
        {"J2KAfterFlate", "/ColorSpace /DeviceGray /Filter [/FlateDecode /JPXDecode]", FlateCompressString(fJ2K)},
        {"JBIG2", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", fGlobals + region},
        {"JBIG2Globals",
         "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals" +
             Ref(kJBIG2Globals) + " >>",
         region},
        {"Lab", "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] /BitsPerComponent 8",
         lab, 2, 2, "-png", "", 1.5},
        {"SeparationCMYK",
         "/ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.7 "
         "0.2 0.05] /N 1 >>] /BitsPerComponent 8 /Decode [1 0]",
         spot},
        {"SeparationRGB", "/ColorSpace [/Separation /Spot /DeviceRGB" + Ref(kSpotFunction) + "] /BitsPerComponent 8",
         spot},
        // One colour all over: drawn the same over any background.
        {"SeparationFlat", "/ColorSpace [/Separation /Spot /DeviceRGB" + Ref(kSpotFunction) + "] /BitsPerComponent 8",
         flat},
        {"DeviceN",
         "/ColorSpace [/DeviceN [/Cyan /Spot] /DeviceRGB" + Ref(kMixFunction) +
             " << /Colorants << /Spot [/Separation /Spot /DeviceRGB" + Ref(kSpotFunction) +
             "] >> >>] /BitsPerComponent 8 /Filter /FlateDecode",
         FlateCompressString(pairs)},
        // Neither the engine nor the renderer gives these.
        {"NoCodeStream", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", "not a code stream", 2, 2,
         "-png", "", 0, 20, 10, false},
        {"UnknownFilter", rgbSpace + " /Filter /NoSuchDecode", rgb, 2, 2, "-png", "", 0, 97, 61, false},
        {"BrokenTintTransform",
         "/ColorSpace [/Separation /Spot /DeviceRGB" + Ref(kBrokenFunction) + "] /BitsPerComponent 8", spot, 2, 2,
         "-png", "", 0, 97, 61, false},
        {"SpaceOfAbsentResources", "/ColorSpace /CS0 /BitsPerComponent 8", spot, 2, 2, "-png", "", 0, 97, 61, false},
    };
    fFile = (Dir / "images.pdf").string();
    WriteFileBytes(fFile, FoundImagesPDF(fCases, fGlobals));
  }

  // pdfimages' extraction of image Index (0-based, one a page) as 8-bit RGB.
  // Every page's image is extracted once in each of the two forms, found
  // by its page number (the name goes on with the image's number).
  std::string Extracted(const TFoundCase& Case, size_t Index) {
    if (const auto known = fOracle.find(Index); known != fOracle.end()) return known->second;
    const bool tiff = Case.Extract == "-tiff";
    const std::string prefix = (Dir / (tiff ? "t" : "p")).string();
    if (!fExtractedAs.contains(Case.Extract)) {
      RunOk(Shell({"pdfimages -p", Case.Extract, ShellQuote(fFile), ShellQuote(prefix)}));
      fExtractedAs.insert(Case.Extract);
    }
    std::string page = std::to_string(Index + 1);
    page.insert(0, page.size() < 3 ? 3 - page.size() : 0, '0');
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
      if (entry.path().filename().string().starts_with((tiff ? "t-" : "p-") + page + "-")) file = entry.path().string();
    EXPECT_FALSE(file.empty()) << "pdfimages extracted nothing from page " << page;
    return fOracle[Index] =
               RunCommand(Shell({kConvert, ShellQuote(file), Case.Oracle, "-colorspace sRGB -depth 8 rgb:-"})).Output;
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
  std::string fFile, fJpeg, fGlobals, fFax, fJP2, fJ2K;
  std::set<std::string> fExtractedAs;
  std::map<size_t, std::string> fOracle;  // by image index
};

TEST_F(FoundImages, EachImageGivesItsDataAsPdfimagesExtractsIt) {
  for (const int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode == 1 ? "native data kept" : "every image decoded");
    ASSERT_EQ(Pdf.LoadFromFile(Wide(fFile), u""), 1);
    ASSERT_EQ(Pdf.SetFindImagesMode(mode), 1);
    ASSERT_EQ(Pdf.FindImages(), static_cast<int32_t>(fCases.size()));
    for (size_t i = 0; i < fCases.size(); ++i) {
      const TFoundCase& c = fCases[i];
      SCOPED_TRACE(c.Name);
      ASSERT_EQ(Pdf.SelectImage(Pdf.GetImageID(static_cast<int32_t>(i) + 1)), 1);
      EXPECT_EQ(Pdf.ImageWidth(), c.Width);
      EXPECT_EQ(Pdf.ImageHeight(), c.Height);
      if (!c.HasData) {
        EXPECT_TRUE(Pdf.SaveImageToString().empty());
        EXPECT_EQ(Pdf.SaveImageToFile(Wide(Dir / "none.bin")), 0);
        continue;
      }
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
  }
}

// Sizes that the image or its coded data declare are checked against the
// cap on decoded data before the renderer draws anything: each of these but
// the last is drawn under the usual cap and gives nothing under a cap of
// 4 KB, which every image dictionary here fits (20 x 10 pixels of 24 bits)
// but not what its data declare. The last declares far more than the usual
// cap and is never drawn.
TEST_F(FoundImages, SizesPastTheCapOnDecodedDataAreNotDrawn) {
  std::vector<TFoundCase> cases = {
      {"DeclaredSize", "/Filter /JPXDecode", fJP2},
      {"CodeStreamSize", "/ColorSpace /DeviceGray /Filter /JPXDecode", fJ2K},
      {"JPEGFrameSize", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", fJpeg},
      {"JBIG2PageSize", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
       JBIG2PageInfo(400, 200) + JBIG2Region(97, 61, fFax)},
      {"JBIG2RegionSize", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
       JBIG2PageInfo(97, 61) + JBIG2Region(300, 200, fFax)},
      {"FaxColumns",
       "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100000 >>",
       fFax},
  };
  for (size_t i = 1; i < cases.size(); ++i) cases[i].Width = 20, cases[i].Height = 10;
  cases.push_back({"HugeDeclaredSize", "/Filter /JPXDecode", fJP2, 2, 2, "-png", "", 0, 100000, 100000, false});
  const std::string file = (Dir / "sizes.pdf").string();
  WriteFileBytes(file, FoundImagesPDF(cases, fGlobals));
  for (const bool capped : {false, true}) {
    SCOPED_TRACE(capped ? "a cap of 4 KB" : "the usual cap");
    const TCapOnDecodedData limit(capped ? 4096 : kDefaultDecodedSizeLimit);
    ASSERT_EQ(Pdf.LoadFromFile(Wide(file), u""), 1);
    ASSERT_EQ(Pdf.SetFindImagesMode(3), 1);
    ASSERT_EQ(Pdf.FindImages(), static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].Name);
      ASSERT_EQ(Pdf.SelectImage(Pdf.GetImageID(static_cast<int32_t>(i) + 1)), 1);
      EXPECT_EQ(Pdf.ImageWidth(), cases[i].Width);
      EXPECT_EQ(Pdf.SaveImageToString().empty(), capped || !cases[i].HasData);
    }
  }
}

// An image's data are decoded no further than its samples: samples that
// mebibytes of padding follow, more than the cap on decoded data lets a
// step give, still give the picture.
TEST_F(FoundImages, DataAreDecodedNoFurtherThanTheSamples) {
  const TFoundCase& gray = fCases[1];
  ASSERT_EQ(gray.Name, "GrayInverted");
  const std::string twice = FlateCompressString(FlateCompressString(gray.Data + std::string(8 << 20, '\0')));
  const std::vector<TFoundCase> cases = {{"GrayPadded", gray.Entries + " /Filter [/FlateDecode /FlateDecode]", twice}};
  const std::string file = (Dir / "padded.pdf").string();
  WriteFileBytes(file, FoundImagesPDF(cases, fGlobals));
  std::string saved;
  {
    const TCapOnDecodedData limit(4 << 20);
    ASSERT_EQ(Pdf.LoadFromFile(Wide(file), u""), 1);
    ASSERT_EQ(Pdf.SetFindImagesMode(3), 1);
    ASSERT_EQ(Pdf.FindImages(), 1);
    ASSERT_EQ(Pdf.SelectImage(Pdf.GetImageID(1)), 1);
    saved = Saved("padded.bmp");
  }
  EXPECT_EQ(MeanError(saved, Extracted(gray, 1)), 0);
}

}  // namespace
}  // namespace folio::pdf::test

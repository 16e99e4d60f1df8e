// The DICOM reader against dcmtk and GDCM: files that their tools make (or
// convert into every transfer syntax) give the tag list dcmdump prints and
// the pixels their decoders give, mapped for display as the reader maps
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/pxdicom.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/codecs/CodecTestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

std::filesystem::path Dump2Dcm(const TTempDir& dir, const std::string& name, const std::string& dump,
                               const std::string& options = "+te") {
  const auto text = dir / (name + ".dump");
  const auto dcm = dir / (name + ".dcm");
  WriteFileBytes(text, dump);
  MustRun("cd " + Q(dir.Path()) + " && dump2dcm -q " + options + " " + Q(text) + " " + Q(dcm));
  return dcm;
}

// The image attributes of a dump: one sample of Bits bits per pixel.
std::string GrayHeader(int width, int height, int allocated, int stored, int representation,
                       const std::string& photometric = "MONOCHROME2") {
  std::ostringstream out;
  out << "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.826.0.1.3680043.2.1]\n"
      << "(0028,0002) US 1\n(0028,0004) CS [" << photometric << "]\n(0028,0010) US " << height << "\n(0028,0011) US "
      << width << "\n(0028,0100) US " << allocated << "\n(0028,0101) US " << stored << "\n(0028,0102) US " << stored - 1
      << "\n(0028,0103) US " << representation << "\n";
  return out.str();
}

// 16-bit words as dump2dcm reads OW values (hexadecimal).
std::string OwValues(const std::vector<int>& words) {
  std::ostringstream out;
  out << std::hex;
  for (size_t i = 0; i < words.size(); ++i) out << (i ? "\\" : "") << (words[i] & 0xFFFF);
  return out.str();
}

struct TDicomRead {
  bool Aborting = false;
  std::vector<int> Reports;
};

TDicomRead ReadDicom(const std::string& bytes, TPxBitmap* bitmap, TIOParamsVals& params, bool paramsOnly = false) {
  TDicomRead read;
  TPxMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TProgressRec progress;
  progress.Aborting = &read.Aborting;
  progress.fOnProgress = [&read](void*, int percent) { read.Reports.push_back(percent); };
  ReadDicomStream(stream, params, bitmap, paramsOnly, progress);
  return read;
}

std::vector<int> Words(TPxBitmap& bitmap) {
  std::vector<int> words;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(bitmap.GetScanline(y));
    words.insert(words.end(), row, row + bitmap.GetWidth());
  }
  return words;
}

// The display mapping: rescale, window, move up by the smallest value when
// negative, stretch to the full range (Full is 255 or 65535).
std::vector<int> DisplayMapping(const std::vector<double>& stored, int full, double slope = 1, double intercept = 0,
                                double center = -1, double width = -1) {
  std::vector<double> v;
  for (double s : stored) {
    double value = s * slope + intercept;
    if (center != -1 && width != -1) {
      const double lower = std::trunc(center - 0.5 - (width - 1) / 2);
      const double upper = std::trunc(center - 0.5 + (width - 1) / 2);
      value = value <= lower ? 0 : value >= upper ? full : ((value - (center - 0.5)) / (width - 1) + 0.5) * full;
    }
    v.push_back(value);
  }
  const double lowest = std::min(0.0, *std::min_element(v.begin(), v.end()));
  std::vector<int> t;
  for (double value : v) t.push_back(static_cast<int>(std::trunc(value - lowest)));
  const int smallest = *std::min_element(t.begin(), t.end());
  const int largest = *std::max_element(t.begin(), t.end());
  if (largest > smallest) {
    for (int& value : t)
      value = static_cast<int>(std::trunc((value - smallest) * static_cast<double>(full) / (largest - smallest)));
  }
  return t;
}

std::vector<double> AsDoubles(const std::vector<uint32_t>& samples) { return {samples.begin(), samples.end()}; }

// GDCM's decode of the stored samples (no display mapping).
TNetpbmImage StoredSamples(const TTempDir& dir, const std::filesystem::path& dcm, bool colour) {
  const auto out = dir / (dcm.stem().string() + (colour ? "-stored.ppm" : "-stored.pgm"));
  MustRun("gdcmimg -i " + Q(dcm) + " -o " + Q(out));
  return ParseNetpbmImage(ReadFileBytes(out));
}

// ---------------------------------------------------------------------------

struct TBase {
  std::string Name;
  std::filesystem::path File;  // uncompressed, explicit little endian
  bool Colour = false;
  bool Deep = false;  // more than eight bits
};

TEST(DicomReadTest, PixelsEqualTheToolsInEveryTransferSyntax) {
  for (const char* tool : {"img2dcm", "gdcmimg", "gdcmconv", "dcmconv", "dcmcrle", "dcmcjpeg", "dcmj2pnm"})
    REQUIRE_TOOL(tool);
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = dir / "p.ppm";
  // (gdcmconv fails an assertion when it RLE-codes pictures of odd sides.)
  MustRun(kConvert + " -size 62x38 -seed 5 plasma:fractal -depth 8 " + Q(picture));
  std::vector<TBase> bases;
  // RGB from a BMP as dcmtk converts pictures; gray of 8, 12 and 16 bits as GDCM does.
  MustRun(kConvert + " " + Q(picture) + " -type TrueColor BMP3:" + Q(dir / "rgb.bmp"));
  MustRun("img2dcm -i BMP " + Q(dir / "rgb.bmp") + " " + Q(dir / "rgb8.dcm"));
  bases.push_back({"rgb8", dir / "rgb8.dcm", true, false});
  for (const int bits : {8, 12, 16}) {
    const auto pgm = dir / ("gray" + std::to_string(bits) + ".pgm");
    MustRun(kConvert + " " + Q(picture) + " -colorspace gray -depth " + std::to_string(bits) + " " + Q(pgm));
    const auto gdcm = dir / ("gray" + std::to_string(bits) + "-gdcm.dcm");
    const auto base = dir / ("gray" + std::to_string(bits) + ".dcm");
    MustRun("gdcmimg -i " + Q(pgm) + " -o " + Q(gdcm));
    MustRun("gdcmconv -w -X " + Q(gdcm) + " " + Q(base));
    bases.push_back({"gray" + std::to_string(bits), base, false, bits > 8});
  }

  struct TConversion {
    const char* Name;
    const char* Command;  // with IN and OUT
    bool Mapped8;         // 8-bit samples go through the display mapping
    bool Lossy;
    bool AllBases = true;  // else only 16-bit gray and RGB (the predictors)
  };
  const TConversion conversions[] = {
      {"explicit", "dcmconv +te IN OUT", false, false},
      {"implicit", "dcmconv +ti IN OUT", false, false},
      {"big-endian", "dcmconv +tb IN OUT", false, false},
      {"rle-dcmtk", "dcmcrle IN OUT", true, false},
      {"rle-gdcm", "gdcmconv --rle IN OUT", true, false},
      {"lossless-sv1", "dcmcjpeg +e1 IN OUT", true, false},
      {"lossless-sv2", "dcmcjpeg +el +sv 2 IN OUT", true, false, false},
      {"lossless-sv4", "dcmcjpeg +el +sv 4 IN OUT", true, false, false},
      {"lossless-sv5", "dcmcjpeg +el +sv 5 IN OUT", true, false, false},
      {"lossless-sv6", "dcmcjpeg +el +sv 6 IN OUT", true, false, false},
      {"lossless-sv7", "dcmcjpeg +el +sv 7 IN OUT", true, false, false},
      {"jpeg2000", "gdcmconv -K IN OUT", true, false},
      {"baseline", "dcmcjpeg +eb IN OUT", true, true},
  };
  for (const TBase& base : bases) {
    const TNetpbmImage stored = StoredSamples(dir, base.File, base.Colour);
    for (const TConversion& conversion : conversions) {
      if (conversion.Lossy && base.Deep) continue;  // baseline JPEG holds eight bits
      if (!conversion.AllBases && base.Name != "gray16" && base.Name != "rgb8") continue;
      SCOPED_TRACE(base.Name + " " + conversion.Name);
      const auto file = dir / (base.Name + "-" + conversion.Name + ".dcm");
      std::string command = conversion.Command;
      command.replace(command.find("IN"), 2, Q(base.File));
      command.replace(command.find("OUT"), 3, Q(file));
      MustRun(command);
      TLoaded loaded;
      LoadFile(loaded, file);
      ASSERT_FALSE(loaded.Aborting);
      TPxBitmap& bitmap = *loaded.io.GetPxBitmap();
      ASSERT_EQ(bitmap.GetWidth(), 62);
      ASSERT_EQ(bitmap.GetHeight(), 38);
      std::vector<double> samples = AsDoubles(stored.Raw);
      if (conversion.Lossy) {
        // The lossy file's own samples, as dcmtk decodes them.
        const auto decoded = dir / (base.Name + "-baseline.pnm");
        MustRun("dcmj2pnm " + Q(file) + " " + Q(decoded));
        samples = AsDoubles(ParseNetpbmImage(ReadFileBytes(decoded)).Raw);
      }
      if (base.Deep) {
        ASSERT_EQ(bitmap.GetPixelFormat(), px16g);
        const std::vector<int> expected = DisplayMapping(samples, 65535);
        EXPECT_EQ(Words(bitmap), expected);
      } else {
        ASSERT_EQ(bitmap.GetPixelFormat(), base.Colour ? px24RGB : px8g);
        // Native samples keep their values; the other gray decoders, and the
        // RLE decoder also for colour, map them.
        const bool mapped = conversion.Mapped8 && (!base.Colour || std::string(conversion.Name).rfind("rle", 0) == 0);
        std::string expected;
        if (mapped) {
          for (int v : DisplayMapping(samples, 255)) expected.push_back(static_cast<char>(v));
        } else {
          for (double v : samples) expected.push_back(static_cast<char>(static_cast<int>(v)));
        }
        EXPECT_EQ(CountDifferences(RawSamples(bitmap), expected), 0u);
      }
      EXPECT_EQ(loaded.io.Params().fFileType, ioDICOM);
      EXPECT_EQ(loaded.io.Params().fWidth, 62);
      EXPECT_EQ(loaded.io.Params().fBitsPerSample, base.Name == "gray12" ? 12 : base.Deep ? 16 : 8);
      EXPECT_EQ(loaded.Reports.back(), 100);
    }
  }
}

TEST(DicomReadTest, JpegFilesWrappedByImg2dcm) {
  for (const char* tool : {"img2dcm", "cjpeg", "djpeg"}) REQUIRE_TOOL(tool);
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto picture = dir / "p.ppm";
  MustRun(kConvert + " -size 45x29 -seed 8 plasma:fractal -depth 8 " + Q(picture));
  for (const bool gray : {false, true}) {
    SCOPED_TRACE(gray ? "gray" : "colour");
    const auto jpeg = dir / (gray ? "g.jpg" : "c.jpg");
    MustRun("cjpeg -quality 90 " + std::string(gray ? "-grayscale " : "") + Q(picture) + " > " + Q(jpeg));
    const auto dcm = dir / (gray ? "g.dcm" : "c.dcm");
    MustRun("img2dcm " + Q(jpeg) + " " + Q(dcm));
    TLoaded loaded;
    LoadFile(loaded, dcm);
    ASSERT_FALSE(loaded.Aborting);
    const TNetpbm decoded = DjpegDecode(jpeg);
    std::string expected = decoded.Pixels;
    if (gray) {
      // One gray sample: mapped for display.
      std::vector<double> samples;
      for (char c : expected) samples.push_back(static_cast<uint8_t>(c));
      expected.clear();
      for (int v : DisplayMapping(samples, 255)) expected.push_back(static_cast<char>(v));
    }
    EXPECT_EQ(CountDifferences(RawSamples(*loaded.io.GetPxBitmap()), expected), 0u);
  }
}

// ---------------------------------------------------------------------------
// The tag list

struct TDumpedElement {
  uint16_t Group = 0;
  uint16_t Element = 0;
  std::string VR;
  int Length = 0;
  std::string Text;  // a string value, or a number
};

// dcmdump's elements up to the pixel data, with the sequences and items of
// defined length as one element each (the reader does not enter them).
std::vector<TDumpedElement> DcmdumpElements(const std::filesystem::path& dcm) {
  const std::string dump = MustRun("dcmdump -q -Un +L " + Q(dcm));
  const std::regex line(R"(^( *)\(([0-9a-f]{4}),([0-9a-f]{4})\) (\w\w) (.*?) *# *(u/l|\d+),)");
  std::vector<TDumpedElement> elements;
  size_t skipDeeperThan = std::string::npos;
  std::istringstream in(dump);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    const size_t indent = m[1].length();
    if (indent > skipDeeperThan) continue;
    skipDeeperThan = std::string::npos;
    const std::string value = m[5];
    // Delimiters that dcmdump adds for items of defined length are not in the file.
    if (value.find("for re-encod") != std::string::npos) continue;
    TDumpedElement element;
    element.Group = static_cast<uint16_t>(std::stoi(m[2], nullptr, 16));
    element.Element = static_cast<uint16_t>(std::stoi(m[3], nullptr, 16));
    if (element.Group == 0x7FE0 && element.Element == 0x0010) break;
    element.VR = m[4] == "na" ? "!!" : std::string(m[4]);
    element.Length = m[6] == "u/l" ? 0 : std::stoi(m[6]);
    if (value.size() >= 2 && value.front() == '[') element.Text = value.substr(1, value.size() - 2);
    if (element.VR == "US" && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
      element.Text = value;
    if (value.find("explicit length") != std::string::npos) skipDeeperThan = indent;
    elements.push_back(element);
  }
  return elements;
}

std::string TagText(const TPxDICOMTag& tag, bool bigEndian) {
  if (tag.DataType == "US" && tag.Data.size() >= 2) {
    return std::to_string(bigEndian && tag.Group != 0x0002 ? LoadBE16(tag.Data.data()) : LoadLE16(tag.Data.data()));
  }
  std::string text = tag.Data.substr(0, tag.Data.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(DicomReadTest, TagListEqualsDcmdump) {
  for (const char* tool : {"dump2dcm", "dcmdump", "dcmconv"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  // A sequence of two items, a private element and text of several kinds.
  const std::string dump = GrayHeader(4, 2, 8, 8, 0) +
                           "(0008,0060) CS [OT]\n(0010,0010) PN [Doe^Jane]\n(0010,0020) LO [ID 42]\n"
                           "(0008,1140) SQ\n (fffe,e000) na\n  (0008,1150) UI [1.2.3]\n  (0008,1155) UI [1.2.3.4]\n"
                           " (fffe,e00d) na\n (fffe,e000) na\n  (0008,1150) UI [1.2.5]\n (fffe,e00d) na\n"
                           "(fffe,e0dd) na\n(0018,0015) CS [CHEST]\n(0029,0010) LO [PRIVATE CREATOR]\n"
                           "(0040,a160) UT [free text]\n(7fe0,0010) OB 01\\02\\03\\04\\05\\06\\07\\08\n";
  for (const char* encoding : {"+te -e", "+ti -e", "+tb -e", "+te +e"}) {
    SCOPED_TRACE(encoding);
    const auto file = Dump2Dcm(dir, "tags", dump, encoding);
    const std::vector<TDumpedElement> expected = DcmdumpElements(file);
    TLoaded loaded;
    LoadFile(loaded, file);
    ASSERT_FALSE(loaded.Aborting);
    const TPxDICOMTags& tags = loaded.io.Params().fDICOM_Tags;
    ASSERT_EQ(tags.Count(), static_cast<int>(expected.size()));
    const bool implicitVR = std::string(encoding).rfind("+ti", 0) == 0;
    const bool bigEndian = std::string(encoding).rfind("+tb", 0) == 0;
    for (int i = 0; i < tags.Count(); ++i) {
      const TPxDICOMTag& tag = tags.GetTag(i);
      const TDumpedElement& want = expected[static_cast<size_t>(i)];
      SCOPED_TRACE(i);
      EXPECT_EQ(tag.Group, want.Group);
      EXPECT_EQ(tag.Element, want.Element);
      // An implicit-VR file names no representation: private tags have none.
      if (!implicitVR || tag.DataType != "xs") {
        EXPECT_EQ(tag.DataType, want.VR);
      }
      EXPECT_EQ(tag.DataLen, want.Length);
      if (!want.Text.empty()) {
        EXPECT_EQ(TagText(tag, bigEndian), want.Text);
      }
    }
    EXPECT_EQ(tags.GetTagString(0x0010, 0x0010), "Doe^Jane");
  }
}

// ---------------------------------------------------------------------------
// The display mapping and the sample layouts, on small hand-made images

TEST(DicomReadTest, DisplayMappingOfGraySamples) {
  REQUIRE_TOOL("dump2dcm");
  TTempDir dir;
  struct TCase {
    const char* Name;
    std::string Header;
    std::string Extra;  // elements of group 0028 beyond the header
    std::vector<int> Stored;
    std::vector<int> Expected;
  };
  const TCase cases[] = {
      // Window 40/400 on CT numbers (intercept -1024): 1004 is v = -20.
      {"ct-window",
       GrayHeader(2, 2, 16, 16, 0),
       "(0028,1050) DS [40\\50]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n",
       {1004, 0, 2000, 1064},
       {22994, 0, 65535, 32849}},
      // No window: the stretch alone.
      {"stretch", GrayHeader(2, 2, 16, 12, 0), "", {100, 200, 300, 1100}, {0, 6553, 13107, 65535}},
      // Signed samples: the smallest (negative) value becomes 0.
      {"signed", GrayHeader(2, 2, 16, 16, 1), "", {-100, 0, 100, -200}, {21845, 43690, 65535, 0}},
      // Unsigned samples above 32767 keep their order.
      {"unsigned-high", GrayHeader(2, 1, 16, 16, 0), "", {40000, 1000}, {65535, 0}},
      // All samples equal: nothing to stretch.
      {"constant", GrayHeader(2, 1, 16, 16, 0), "", {500, 500}, {500, 500}},
      // A window of width 1 is a threshold at its centre.
      {"threshold",
       GrayHeader(3, 1, 16, 16, 0),
       "(0028,1050) DS [100]\n(0028,1051) DS [1]\n",
       {50, 100, 150},
       {0, 65535, 65535}},
      // A window centre of 0 is no window.
      {"centre-zero", GrayHeader(2, 1, 16, 16, 0), "(0028,1050) DS [0]\n(0028,1051) DS [10]\n", {10, 30}, {0, 65535}},
      // MONOCHROME1: inverted after the stretch.
      {"monochrome1", GrayHeader(2, 2, 16, 16, 0, "MONOCHROME1"), "", {100, 200, 300, 1100}, {65535, 58982, 52428, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = Dump2Dcm(dir, c.Name, c.Header + c.Extra + "(7fe0,0010) OW " + OwValues(c.Stored) + "\n");
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadDicom(ReadFileBytes(file), &bitmap, params).Aborting);
    ASSERT_EQ(bitmap.GetPixelFormat(), px16g);
    EXPECT_EQ(Words(bitmap), c.Expected);
  }
}

TEST(DicomReadTest, PaletteAndPackedLayouts) {
  REQUIRE_TOOL("dump2dcm");
  REQUIRE_TOOL("dcmj2pnm");
  TTempDir dir;
  // An 8-bit palette image of 6 stored bits: index = stored << 2.
  std::vector<int> lut(256);
  for (int i = 0; i < 256; ++i) lut[i] = i * 257;
  std::vector<int> red = lut;
  std::vector<int> green(256);
  std::vector<int> blue(256);
  for (int i = 0; i < 256; ++i) {
    green[i] = (255 - i) * 257;
    blue[i] = (i * 7 % 256) * 257;
  }
  const std::string descriptor = "(0028,1101) US 256\\0\\16\n(0028,1102) US 256\\0\\16\n(0028,1103) US 256\\0\\16\n";
  const std::string tables = "(0028,1201) OW " + OwValues(red) + "\n(0028,1202) OW " + OwValues(green) +
                             "\n(0028,1203) OW " + OwValues(blue) + "\n";
  const auto palette =
      Dump2Dcm(dir, "palette",
               GrayHeader(4, 1, 8, 6, 0, "PALETTE COLOR") + descriptor + tables + "(7fe0,0010) OB 00\\01\\20\\3f\n");
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadDicom(ReadFileBytes(palette), &bitmap, params).Aborting);
  ASSERT_EQ(bitmap.GetPixelFormat(), px24RGB);
  const int indices[] = {0, 4, 128, 252};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(bitmap.GetPixelRGB(x, 0),
              (TRGB{static_cast<uint8_t>(blue[indices[x]] / 257), static_cast<uint8_t>(green[indices[x]] / 257),
                    static_cast<uint8_t>(red[indices[x]] / 257)}))
        << x;
  }

  // Packed 12-bit samples of an odd width run on from row to row.
  const std::vector<int> samples = {0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x001};
  std::string packed;
  for (size_t i = 0; i < samples.size(); i += 2) {
    packed +=
        {static_cast<char>(samples[i] & 0xFF), static_cast<char>((samples[i] >> 8) | ((samples[i + 1] & 0x0F) << 4)),
         static_cast<char>(samples[i + 1] >> 4)};
  }
  std::ostringstream hex;
  hex << std::hex;
  for (size_t i = 0; i < packed.size(); ++i) hex << (i ? "\\" : "") << (static_cast<uint8_t>(packed[i]) + 0);
  const auto twelve = Dump2Dcm(dir, "packed", GrayHeader(3, 2, 12, 12, 0) + "(7fe0,0010) OB " + hex.str() + "\n");
  TIOParamsVals packedParams(nullptr);
  TPxBitmap packedBitmap;
  ASSERT_FALSE(ReadDicom(ReadFileBytes(twelve), &packedBitmap, packedParams).Aborting);
  std::vector<double> stored(samples.begin(), samples.end());
  EXPECT_EQ(Words(packedBitmap), DisplayMapping(stored, 65535));

  // 8-bit gray samples keep their values (only MONOCHROME1 inverts them);
  // fewer stored bits fill the byte from the top.
  const auto monochrome1 =
      Dump2Dcm(dir, "mono1", GrayHeader(3, 1, 8, 8, 0, "MONOCHROME1") + "(7fe0,0010) OB 00\\80\\f0\n");
  TIOParamsVals monoParams(nullptr);
  TPxBitmap mono;
  ASSERT_FALSE(ReadDicom(ReadFileBytes(monochrome1), &mono, monoParams).Aborting);
  EXPECT_EQ(RawSamples(mono), std::string("\xFF\x7F\x0F", 3));
  const auto sixBits = Dump2Dcm(dir, "six", GrayHeader(3, 1, 8, 6, 0) + "(7fe0,0010) OB 00\\01\\3f\n");
  TIOParamsVals sixParams(nullptr);
  TPxBitmap six;
  ASSERT_FALSE(ReadDicom(ReadFileBytes(sixBits), &six, sixParams).Aborting);
  EXPECT_EQ(RawSamples(six), std::string("\x00\x04\xFC", 3));
}

// ---------------------------------------------------------------------------
// Frames, framing and the parameters

std::string ThreeFrames() {
  // Three 4 x 2 frames of 8 bits whose samples name their frame.
  std::ostringstream pixels;
  pixels << std::hex;
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 8; ++i) pixels << (frame + i ? "\\" : "") << 10 * frame + i;
  }
  return GrayHeader(4, 2, 8, 8, 0) + "(0028,0008) IS [3]\n(7fe0,0010) OB " + pixels.str() + "\n";
}

TEST(DicomReadTest, FramesAreFoundInNativeAndEncapsulatedData) {
  for (const char* tool : {"dump2dcm", "dcmcjpeg"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const auto native = Dump2Dcm(dir, "frames", ThreeFrames());
  const auto withTable = dir / "frames-table.dcm";
  const auto withoutTable = dir / "frames-notable.dcm";
  MustRun("dcmcjpeg +e1 +ot " + Q(native) + " " + Q(withTable));
  MustRun("dcmcjpeg +e1 -ot " + Q(native) + " " + Q(withoutTable));
  struct TCase {
    std::filesystem::path File;
    int Index;
    int Frame;
  };
  const TCase cases[] = {{native, 0, 0},    {native, 1, 1},       {native, 5, 2},      {withTable, 1, 1},
                         {withTable, 2, 2}, {withoutTable, 2, 2}, {withoutTable, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string() + " " + std::to_string(c.Index));
    TIOParamsVals params(nullptr);
    params.SetImageIndex(c.Index);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadDicom(ReadFileBytes(c.File), &bitmap, params).Aborting);
    EXPECT_EQ(params.GetImageCount(), 3);
    EXPECT_EQ(params.GetImageIndex(), c.Frame);
    // Encapsulated 8-bit gray is stretched: the frame's samples, 10f .. 10f + 7.
    std::string expected;
    for (int i = 0; i < 8; ++i)
      expected.push_back(static_cast<char>(c.File == native ? 10 * c.Frame + i : i * 255 / 7));
    EXPECT_EQ(RawSamples(bitmap), expected);
  }
}

// A frame of the largest sizes the 16-bit elements give (65535 x 65535
// pixels of 65535 samples of 65535 bits: 2^61 bytes) times its index passes
// 64 bits: the frame is looked for no further than the data go.
TEST(DicomReadTest, FramesPastTheDataAreNotLookedFor) {
  REQUIRE_TOOL("dump2dcm");
  TTempDir dir;
  std::string bytes = ReadFileBytes(Dump2Dcm(dir, "frames", ThreeFrames()));
  for (const int element : {0x0002, 0x0010, 0x0011, 0x0100, 0x0101}) {
    std::string tag("\x28\x00\x00\x00US\x02\x00", 8);
    StoreLE16(tag.data() + 2, static_cast<uint16_t>(element));
    const size_t at = bytes.find(tag);
    ASSERT_NE(at, std::string::npos) << element;
    StoreLE16(bytes.data() + at + 8, 65535);
  }
  const size_t frames = bytes.find(std::string("\x28\x00\x08\x00IS\x02\x00", 8) + "3");
  ASSERT_NE(frames, std::string::npos);
  bytes[frames + 8] = '9';
  TIOParamsVals params(nullptr);
  params.SetImageIndex(8);
  TPxBitmap bitmap;
  EXPECT_TRUE(ReadDicom(bytes, &bitmap, params).Aborting);
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(DicomReadTest, DataSetsWithoutPreambleAndJpegValuesAfterLaterElements) {
  for (const char* tool : {"dump2dcm", "dcmconv", "cjpeg", "djpeg"}) REQUIRE_TOOL(tool);
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  // A bare implicit-VR data set: no preamble, no transfer syntax.
  const auto file =
      Dump2Dcm(dir, "plain", GrayHeader(4, 2, 8, 8, 0) + "(7fe0,0010) OB 01\\02\\03\\04\\05\\06\\07\\08\n");
  const auto bare = dir / "bare.dcm";
  MustRun("dcmconv -F +ti " + Q(file) + " " + Q(bare));
  const std::string bytes = ReadFileBytes(bare);
  ASSERT_NE(bytes.substr(128, 4), "DICM");
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadDicom(bytes, &bitmap, params).Aborting);
  EXPECT_EQ(RawSamples(bitmap), std::string("\1\2\3\4\5\6\7\x08", 8));
  EXPECT_EQ(params.fDICOM_Tags.IndexOf(0x0002, 0x0010), -1);

  // A JPEG (with a JFIF header) stored directly as the pixel data value,
  // followed by further elements: all of them are read, then the picture.
  const auto ppm = dir / "small.ppm";
  MustRun(kConvert + " -size 16x8 -seed 2 plasma:fractal -depth 8 " + Q(ppm));
  const std::string jpeg = ToolBytes("cjpeg -quality 95 " + Q(ppm));
  WriteFileBytes(dir / "small.jpg", jpeg);
  const auto jfif = Dump2Dcm(dir, "jfif",
                             "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3]\n"
                             "(0028,0002) US 3\n(0028,0004) CS [YBR_FULL_422]\n(0028,0010) US 8\n(0028,0011) US 16\n"
                             "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                             "(7fe0,0010) OB =small.jpg\n(7fe1,0010) LO [AFTER]\n");
  // dcmtk writes the file as uncompressed; the transfer syntax is made to
  // say what the value is.
  std::string jfifBytes = ReadFileBytes(jfif);
  const std::string explicitUid("1.2.840.10008.1.2.1\0", 20);
  const size_t at = jfifBytes.find(explicitUid);
  ASSERT_NE(at, std::string::npos);
  const std::string baselineUid = "1.2.840.10008.1.2.4.50";
  jfifBytes.replace(at, 20, baselineUid);
  // The element's length (2 bytes before the value) and the group length.
  StoreLE16(jfifBytes.data() + at - 2, static_cast<uint16_t>(baselineUid.size()));
  const size_t groupLength = jfifBytes.find(std::string("\x02\x00\x00\x00UL\x04\x00", 8));
  ASSERT_NE(groupLength, std::string::npos);
  StoreLE32(jfifBytes.data() + groupLength + 8, LoadLE32(jfifBytes.data() + groupLength + 8) + 2);
  TIOParamsVals jfifParams(nullptr);
  TPxBitmap picture;
  ASSERT_FALSE(ReadDicom(jfifBytes, &picture, jfifParams).Aborting);
  EXPECT_NE(jfifParams.fDICOM_Tags.IndexOf(0x7FE1, 0x0010), -1);
  EXPECT_EQ(CountDifferences(PixelsAsNetpbm(picture), DjpegDecode(dir / "small.jpg").Pixels), 0u);
}

TEST(DicomReadTest, ParametersOnlyAndTheLoadsResolution) {
  REQUIRE_TOOL("dump2dcm");
  TTempDir dir;
  const auto file = Dump2Dcm(dir, "params", ThreeFrames());
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap(5, 5, px24RGB);
  ASSERT_FALSE(ReadDicom(ReadFileBytes(file), &bitmap, params, true).Aborting);
  EXPECT_EQ(params.fWidth, 4);
  EXPECT_EQ(params.fHeight, 2);
  EXPECT_EQ(params.fBitsPerSample, 8);
  EXPECT_EQ(params.fSamplesPerPixel, 1);
  EXPECT_EQ(params.GetImageCount(), 3);
  EXPECT_GT(params.fDICOM_Tags.Count(), 10);
  EXPECT_EQ(bitmap.GetWidth(), 5);
  EXPECT_EQ(bitmap.GetPixelFormat(), px24RGB);

  // DICOM gives no resolution: a load keeps the record's.
  TLoaded loaded;
  loaded.io.Params().SetDpiX(77);
  loaded.io.Params().SetDpiY(78);
  LoadFile(loaded, file);
  ASSERT_FALSE(loaded.Aborting);
  EXPECT_EQ(loaded.io.Params().GetDpiX(), 77);
  EXPECT_EQ(loaded.io.Params().GetDpiY(), 78);
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

TEST(DicomReadTest, DamagedFilesAreBounded) {
  for (const char* tool : {"dump2dcm", "dcmcjpeg", "dcmcrle"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  std::vector<int> ramp;
  for (int i = 0; i < 64 * 16; ++i) ramp.push_back(i * 37 % 4096);
  const auto plain = Dump2Dcm(dir, "plain", GrayHeader(64, 16, 16, 12, 0) + "(7fe0,0010) OW " + OwValues(ramp) + "\n");
  MustRun("dcmcjpeg +e1 " + Q(plain) + " " + Q(dir / "lossless.dcm"));
  MustRun("dcmcrle " + Q(plain) + " " + Q(dir / "rle.dcm"));
  for (const char* name : {"plain.dcm", "lossless.dcm", "rle.dcm"}) {
    const std::string bytes = ReadFileBytes(dir / name);
    // (The last cut leaves an encapsulated value without its final delimiter
    // only: its fragment is whole.)
    for (size_t cut : {size_t{100}, size_t{140}, bytes.size() / 2, bytes.size() - 300, bytes.size() - 12}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      TIOParamsVals params(nullptr);
      TPxBitmap bitmap;
      const std::string part = bytes.substr(0, cut);
      const bool pixelsCut = cut > bytes.find(std::string("\xE0\x7F\x10\x00", 4));
      const TDicomRead read = ReadDicom(part, &bitmap, params);
      // Cut inside the pixel data: refused; before them: no picture.
      if (pixelsCut) {
        EXPECT_TRUE(read.Aborting);
      } else {
        EXPECT_TRUE(bitmap.IsEmpty());
      }
    }
  }
  const std::string lossless = ReadFileBytes(dir / "lossless.dcm");
  // A Huffman table whose code counts pass 17: refused.
  {
    std::string bad = lossless;
    const size_t dht = bad.find(std::string("\xFF\xC4", 2));
    ASSERT_NE(dht, std::string::npos);
    bad[dht + 5] = 18;  // the count of 1-bit codes
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    EXPECT_TRUE(ReadDicom(bad, &bitmap, params).Aborting);
  }
  // The image claims far more rows than the data hold: refused unallocated.
  {
    std::string tall = ReadFileBytes(plain);
    const size_t rows = tall.find(std::string("\x28\x00\x10\x00US\x02\x00", 8));
    ASSERT_NE(rows, std::string::npos);
    StoreLE16(tall.data() + rows + 8, 60000);
    const size_t columns = tall.find(std::string("\x28\x00\x11\x00US\x02\x00", 8));
    StoreLE16(tall.data() + columns + 8, 60000);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    EXPECT_TRUE(ReadDicom(tall, &bitmap, params).Aborting);
    EXPECT_TRUE(bitmap.IsEmpty());
    std::string encapsulated = lossless;
    const size_t at = encapsulated.find(std::string("\x28\x00\x10\x00US\x02\x00", 8));
    StoreLE16(encapsulated.data() + at + 8, 60000);
    TIOParamsVals encapsulatedParams(nullptr);
    TPxBitmap encapsulatedBitmap;
    EXPECT_TRUE(ReadDicom(encapsulated, &encapsulatedBitmap, encapsulatedParams).Aborting);
  }
  // Element lengths past the end, items without end, deep nesting: the loop
  // ends at the end of the data.
  {
    std::string hostile(132, '\0');
    hostile.replace(128, 4, "DICM");
    auto element = [](uint16_t group, uint16_t elem, const char* vr, uint32_t length) {
      std::string e(12, '\0');
      StoreLE16(e.data(), group);
      StoreLE16(e.data() + 2, elem);
      e[4] = vr[0];
      e[5] = vr[1];
      StoreLE32(e.data() + 8, length);
      return e;
    };
    for (int depth = 0; depth < 20000; ++depth) {
      hostile += element(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
      std::string item(8, '\0');
      StoreLE16(item.data(), 0xFFFE);
      StoreLE16(item.data() + 2, 0xE000);
      StoreLE32(item.data() + 4, 0xFFFFFFFF);
      hostile += item;
    }
    hostile += element(0x0010, 0x1010, "OB", 0x7FFFFFF0);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    ReadDicom(hostile, &bitmap, params);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(params.fDICOM_Tags.Count(), 40001);
  }
}

}  // namespace
}  // namespace folio::imaging::test

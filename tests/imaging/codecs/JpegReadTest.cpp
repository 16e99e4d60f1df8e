// The JPEG reader against djpeg of the same library (exact pixels), with
// fixtures made at test time by cjpeg, ImageMagick and exiftool.
#include <gtest/gtest.h>
#include <iostream>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/icc.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxstreams.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using namespace std::string_literals;

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

class JpegReadTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL(kConvert);
    fSource = MakePhotoPpm(fDir, 67, 45);
  }

  // Runs Command with {src} and {out} replaced; answers the file made.
  std::filesystem::path Make(const std::string& name, std::string command) {
    const std::filesystem::path out = fDir / name;
    for (size_t at; (at = command.find("{src}")) != std::string::npos;) command.replace(at, 5, Q(fSource));
    for (size_t at; (at = command.find("{out}")) != std::string::npos;) command.replace(at, 5, Q(out));
    MustRun(command);
    return out;
  }
  std::string MakeBytes(const std::string& name, const std::string& command) {
    return ReadFileBytes(Make(name, command));
  }

  TTempDir fDir;
  std::filesystem::path fSource;
};

// ---------------------------------------------------------------------------
// Decoded pixels against djpeg

struct TJpegDecodeCase {
  const char* Name;
  const char* Command;  // makes {out} from {src}
  TIOJPEGColorspace ColorSpace;
  int Samples;
  bool Progressive;
  bool Native;
  TPxPixelFormat Format;
  TIOJPEGScale Scale;
  TIOJPEGDctMethod Dct;
  const char* DjpegOptions;
};

const TJpegDecodeCase kDecodeCases[] = {
    {"Baseline", "cjpeg -quality 90 {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_FULLSIZE,
     ioJPEG_ISLOW, ""},
    {"Progressive", "cjpeg -progressive -quality 85 {src} > {out}", ioJPEG_YCbCr, 3, true, false, px24RGB,
     ioJPEG_FULLSIZE, ioJPEG_ISLOW, ""},
    {"GrayWidened", "cjpeg -grayscale {src} > {out}", ioJPEG_GRAYLEV, 1, false, false, px24RGB, ioJPEG_FULLSIZE,
     ioJPEG_ISLOW, ""},
    {"GrayNative", "cjpeg -grayscale {src} > {out}", ioJPEG_GRAYLEV, 1, false, true, px8g, ioJPEG_FULLSIZE,
     ioJPEG_ISLOW, ""},
    {"AdobeRgb", "cjpeg -rgb -quality 95 {src} > {out}", ioJPEG_RGB, 3, false, false, px24RGB, ioJPEG_FULLSIZE,
     ioJPEG_ISLOW, ""},
    {"AdobeRgbNative", "cjpeg -rgb {src} > {out}", ioJPEG_RGB, 3, false, true, px24RGB, ioJPEG_FULLSIZE, ioJPEG_ISLOW,
     ""},
    {"RestartEveryRow", "cjpeg -restart 1 {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_FULLSIZE,
     ioJPEG_ISLOW, ""},
    {"Sampling444", "cjpeg -sample 1x1 {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_FULLSIZE,
     ioJPEG_ISLOW, ""},
    {"ImageMagick422", "/usr/bin/convert {src} -quality 92 -sampling-factor 2x1 {out}", ioJPEG_YCbCr, 3, false, false,
     px24RGB, ioJPEG_FULLSIZE, ioJPEG_ISLOW, ""},
    {"Half", "cjpeg {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_HALF, ioJPEG_ISLOW, "-scale 1/2"},
    {"Quarter", "cjpeg -progressive {src} > {out}", ioJPEG_YCbCr, 3, true, false, px24RGB, ioJPEG_QUARTER, ioJPEG_ISLOW,
     "-scale 1/4"},
    {"Eighth", "cjpeg {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_EIGHTH, ioJPEG_ISLOW,
     "-scale 1/8"},
    {"FastDct", "cjpeg {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_FULLSIZE, ioJPEG_IFAST,
     "-dct fast"},
    {"FloatDct", "cjpeg {src} > {out}", ioJPEG_YCbCr, 3, false, false, px24RGB, ioJPEG_FULLSIZE, ioJPEG_FLOAT,
     "-dct float"},
};

void PrintTo(const TJpegDecodeCase& c, std::ostream* out) { *out << c.Name; }

class JpegDecodeTest : public JpegReadTest, public ::testing::WithParamInterface<TJpegDecodeCase> {};

TEST_P(JpegDecodeTest, MatchesDjpegExactly) {
  const TJpegDecodeCase& c = GetParam();
  const std::filesystem::path file = Make("case.jpg", c.Command);
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = c.Native;
  params.fJPEG_Scale = c.Scale;
  params.fJPEG_DCTMethod = c.Dct;
  TPxBitmap bitmap;
  const TReadResult result = ReadJpegBytes(ReadFileBytes(file), bitmap, params);

  TNetpbm expected = DjpegDecode(file, c.DjpegOptions);
  if (expected.Channels == 1 && c.Format == px24RGB) {
    std::string widened;
    for (char g : expected.Pixels) widened.append(3, g);
    expected.Pixels = widened;
  }
  EXPECT_FALSE(result.Aborting);
  EXPECT_EQ(result.Rows, expected.Height);
  ASSERT_EQ(bitmap.GetPixelFormat(), c.Format);
  ASSERT_EQ(bitmap.GetWidth(), expected.Width);
  ASSERT_EQ(bitmap.GetHeight(), expected.Height);
  const std::string ours = PixelsAsNetpbm(bitmap);
  EXPECT_TRUE(ours == expected.Pixels) << CountDifferences(ours, expected.Pixels) << " samples differ";

  EXPECT_EQ(params.fWidth, expected.Width);
  EXPECT_EQ(params.fHeight, expected.Height);
  EXPECT_EQ(params.fOriginalWidth, 67);
  EXPECT_EQ(params.fOriginalHeight, 45);
  EXPECT_EQ(params.fJPEG_Scale_Used, c.Scale == ioJPEG_HALF      ? 2
                                     : c.Scale == ioJPEG_QUARTER ? 4
                                     : c.Scale == ioJPEG_EIGHTH  ? 8
                                                                 : 1);
  EXPECT_EQ(params.fJPEG_ColorSpace, c.ColorSpace);
  EXPECT_EQ(params.fSamplesPerPixel, c.Samples);
  EXPECT_EQ(params.fBitsPerSample, 8);
  EXPECT_EQ(params.GetImageCount(), 1);
  EXPECT_EQ(params.fJPEG_Progressive, c.Progressive);
  EXPECT_EQ(params.fJPEG_WarningTot, 0);
  // Whole percentages of the rows, truncated: the last one may fall short
  // of 100 (the component's finish report brings that).
  ASSERT_FALSE(result.Reports.empty());
  EXPECT_GE(result.Reports.back(), 99);
  EXPECT_TRUE(std::is_sorted(result.Reports.begin(), result.Reports.end()));
}

INSTANTIATE_TEST_SUITE_P(Files, JpegDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// djpeg writes CMYK as RGB with r = c * k / 255 (rounded); the native
// samples must give exactly its output that way.
// ImageMagick writes CMYK as Adobe YCCK (transform 2); the library turns
// it into CMYK samples.
TEST_F(JpegReadTest, AdobeCmykNativeSamplesMatchDjpeg) {
  const std::filesystem::path file = Make("cmyk.jpg", kConvert + " {src} -colorspace CMYK -quality 90 {out}");
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = true;
  TPxBitmap bitmap;
  const TReadResult result = ReadJpegBytes(ReadFileBytes(file), bitmap, params);
  ASSERT_FALSE(result.Aborting);
  ASSERT_EQ(bitmap.GetPixelFormat(), pxCMYK);
  EXPECT_EQ(params.fJPEG_ColorSpace, ioJPEG_YCbCrK);
  EXPECT_EQ(params.fSamplesPerPixel, 4);
  const TNetpbm expected = DjpegDecode(file);
  ASSERT_EQ(expected.Width, bitmap.GetWidth());
  std::string viaFormula;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      const uint8_t* p = row + 4 * x;
      for (int channel = 0; channel < 3; ++channel)
        viaFormula.push_back(static_cast<char>(static_cast<int>(p[channel] * p[3] / 255.0 + 0.5)));
    }
  }
  EXPECT_TRUE(viaFormula == expected.Pixels) << CountDifferences(viaFormula, expected.Pixels) << " samples differ";
}

// Without native format the same samples go through the CMYK row
// converter into px24RGB; with the invert flag they are inverted first,
// on the native path as well.
TEST_F(JpegReadTest, AdobeCmykConvertedAndInverted) {
  const std::string bytes = MakeBytes("cmyk.jpg", kConvert + " {src} -colorspace CMYK {out}");
  TIOParamsVals nativeParams(nullptr);
  nativeParams.IsNativePixelFormat = true;
  TPxBitmap native;
  ASSERT_FALSE(ReadJpegBytes(bytes, native, nativeParams).Aborting);

  TIOParamsVals params(nullptr);
  TPxBitmap converted;
  ASSERT_FALSE(ReadJpegBytes(bytes, converted, params).Aborting);
  ASSERT_EQ(converted.GetPixelFormat(), px24RGB);
  const int width = native.GetWidth();
  for (int y = 0; y < native.GetHeight(); ++y) {
    std::vector<uint8_t> expected(static_cast<size_t>(width) * 3);
    ConvertPixelRow(native.GetScanline(y), rlCMYK, expected.data(), &params, width, rlBGR);
    ASSERT_EQ(0, std::memcmp(expected.data(), converted.GetScanline(y), expected.size())) << "row " << y;
  }

  for (const bool nativeFormat : {true, false}) {
    TMemoryStream stream(bytes);
    TIOParamsVals invertParams(nullptr);
    TPxBitmap inverted;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadJpegStream(stream, nullptr, inverted, invertParams, progress, false, false, false, true, false, false, -1,
                   nativeFormat);
    ASSERT_FALSE(aborting);
    for (int y = 0; y < native.GetHeight(); ++y) {
      std::vector<uint8_t> flipped(native.GetScanline(y), native.GetScanline(y) + width * 4);
      for (uint8_t& b : flipped) b = static_cast<uint8_t>(255 - b);
      if (nativeFormat) {
        ASSERT_EQ(0, std::memcmp(flipped.data(), inverted.GetScanline(y), flipped.size())) << "row " << y;
      } else {
        std::vector<uint8_t> expected(static_cast<size_t>(width) * 3);
        ConvertPixelRow(flipped.data(), rlCMYK, expected.data(), &params, width, rlBGR);
        ASSERT_EQ(0, std::memcmp(expected.data(), inverted.GetScanline(y), expected.size())) << "row " << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Start of image, truncation and damage

TEST_F(JpegReadTest, StartOfImageWithin150Bytes) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg {src} > {out}");
  const TNetpbm expected = DjpegDecode(fDir / "base.jpg");
  for (const int junk : {1, 149, 150}) {
    SCOPED_TRACE(junk);
    const std::string bytes = std::string(static_cast<size_t>(junk), 'x') + jpeg;
    TMemoryStream stream(bytes);
    stream.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(FindJpegStart(stream, true), junk < 150 ? junk : -1);
    EXPECT_EQ(FindJpegStart(stream, false), -1);
    EXPECT_EQ(stream.GetPosition(), 0);

    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    const TReadResult result = ReadJpegBytes(bytes, bitmap, params);
    EXPECT_EQ(result.Aborting, junk >= 150);
    if (junk < 150) {
      EXPECT_TRUE(PixelsAsNetpbm(bitmap) == expected.Pixels);
    } else {
      EXPECT_EQ(result.Rows, 0);
      EXPECT_TRUE(bitmap.IsEmpty());
    }
  }
}

TEST_F(JpegReadTest, FindJpegStartWithoutScanAnswersZero) {
  TMemoryStream stream(std::string("\xFF\xD8\xFF\xE0", 4));
  EXPECT_EQ(FindJpegStart(stream, false), 0);
  TMemoryStream shortStream(std::string("\xFF\xD8", 2));
  EXPECT_EQ(FindJpegStart(shortStream, true), -1);
}

// A file cut inside the entropy-coded data loads completely: the library
// pads it, exactly as djpeg does with the same cut file, and warns.
TEST_F(JpegReadTest, TruncatedScanLoadsWithWarning) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg -quality 95 {src} > {out}");
  const size_t scan = ListSegments(jpeg).back().Offset;
  const std::string cut = jpeg.substr(0, scan + (jpeg.size() - scan) * 3 / 5);
  WriteFileBytes(fDir / "cut.jpg", cut);
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  const TReadResult result = ReadJpegBytes(cut, bitmap, params);
  EXPECT_FALSE(result.Aborting);
  EXPECT_EQ(result.Rows, 45);
  EXPECT_GE(params.fJPEG_WarningTot, 1);
  EXPECT_NE(params.fJPEG_WarningCode, 0);
  // The first warning says what is wrong, whatever message came last.
  EXPECT_EQ(params.fJPEG_WarningText, "Corrupt JPEG data: premature end of data segment");
  const TNetpbm expected = DjpegDecode(fDir / "cut.jpg");
  EXPECT_TRUE(PixelsAsNetpbm(bitmap) == expected.Pixels);

  // A warning with numbers gives them, as djpeg prints them; a file
  // without warnings, no text.
  const std::string junk = jpeg.substr(0, scan) + "abc" + jpeg.substr(scan);
  EXPECT_FALSE(ReadJpegBytes(junk, bitmap, params).Aborting);
  EXPECT_EQ(params.fJPEG_WarningText, "Corrupt JPEG data: 3 extraneous bytes before marker 0xda");
  EXPECT_FALSE(ReadJpegBytes(jpeg, bitmap, params).Aborting);
  EXPECT_EQ(params.fJPEG_WarningTot, 0);
  EXPECT_EQ(params.fJPEG_WarningText, "");
}

// Only warnings of picture data lost tell of damage, with the first of
// them: remarks on the file's form (bytes before a marker, an unknown JFIF
// revision, an unknown Adobe transform) leave every pixel as coded and no
// damage text, though they are warnings.
TEST_F(JpegReadTest, OnlyLostPictureDataIsDamage) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg -quality 95 -restart 1 {src} > {out}");
  const std::vector<TSegment> segments = ListSegments(jpeg);
  ASSERT_EQ(segments[1].Code, 0xE0);
  const size_t scan = segments.back().Offset;
  const size_t afterJfif = segments[1].Offset + 4 + segments[1].Payload.size();
  // Restart markers in the coded data: the second one made RST2, as if the
  // interval before it were lost (the decoder fills that one in).
  const size_t firstRestart = jpeg.find("\xFF\xD0"s, scan);
  const size_t secondRestart = jpeg.find("\xFF\xD1"s, firstRestart);
  ASSERT_NE(secondRestart, std::string::npos);
  std::string newerJfif = jpeg, wrongRestart = jpeg;
  newerJfif[segments[1].Offset + 9] = 3;  // the major revision, after "JFIF\0"
  wrongRestart[secondRestart + 1] = '\xD2';
  // The JFIF marker gives way to an Adobe one whose transform is no known one.
  const std::string adobe =
      jpeg.substr(0, 2) + SegmentBytes(0xEE, "Adobe\x00\x64\x00\x00\x00\x00\x07"s) + jpeg.substr(afterJfif);
  const std::string junk = jpeg.substr(0, scan) + "abc" + jpeg.substr(scan);
  const auto cutOf = [](const std::string& Bytes) { return Bytes.substr(0, Bytes.size() * 3 / 5); };
  const struct {
    const char* Name;
    std::string Bytes;
    const char* FirstWarning;  // its start
    const char* Damage;
    bool Whole;  // the pixels of the file as made
  } cases[] = {
      {"as made", jpeg, "", "", true},
      {"bytes before a marker", junk, "Corrupt JPEG data: 3 extraneous bytes before marker 0xda", "", true},
      {"an unknown JFIF revision", newerJfif, "Warning: unknown JFIF revision number 3.", "", true},
      {"an unknown Adobe transform", adobe, "Unknown Adobe color transform code 7", "", true},
      {"cut short", cutOf(jpeg), "Corrupt JPEG data: premature end of data segment",
       "Corrupt JPEG data: premature end of data segment", false},
      {"a restart marker out of turn", wrongRestart, "Corrupt JPEG data: found marker 0xd2 instead of RST1",
       "Corrupt JPEG data: found marker 0xd2 instead of RST1", false},
      // The first warning of lost data, not the first warning.
      {"bytes before a marker, then cut short", cutOf(junk), "Corrupt JPEG data: 3 extraneous bytes before marker 0xda",
       "Corrupt JPEG data: premature end of data segment", false},
  };
  TIOParamsVals params(nullptr);
  TPxBitmap made;
  ASSERT_FALSE(ReadJpegBytes(jpeg, made, params).Aborting);
  const std::string madePixels = PixelsAsNetpbm(made);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPxBitmap bitmap;
    const TReadResult result = ReadJpegBytes(c.Bytes, bitmap, params);
    EXPECT_FALSE(result.Aborting);
    EXPECT_EQ(result.Rows, 45);
    EXPECT_EQ(params.fJPEG_WarningText.rfind(c.FirstWarning, 0), 0u) << params.fJPEG_WarningText;
    EXPECT_EQ(params.fJPEG_WarningTot > 0, c.FirstWarning[0] != '\0');
    EXPECT_EQ(params.fJPEG_DamageText, c.Damage);
    EXPECT_EQ(PixelsAsNetpbm(bitmap) == madePixels, c.Whole);
  }
}

// Data that cannot be read set the abort flag and never crash.
TEST_F(JpegReadTest, DamagedFilesAbort) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg {src} > {out}");
  const std::vector<TSegment> segments = ListSegments(jpeg);
  auto sofOffset = [&] {
    for (const TSegment& s : segments)
      if (s.Code == 0xC0) return s.Offset;
    return size_t{0};
  };
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = jpeg;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  const size_t sof = sofOffset();
  ASSERT_NE(sof, 0u);
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const std::vector<TCase> cases = {
      {"empty", ""},
      {"not a JPEG", std::string(300, 'a')},
      {"start of image only", std::string("\xFF\xD8\xFF", 3)},
      {"header cut", jpeg.substr(0, sof + 6)},
      {"zero width", patched(sof + 7, std::string("\x00\x00", 2))},
      {"zero height", patched(sof + 5, std::string("\x00\x00", 2))},
      {"12-bit precision", patched(sof + 4, "\x0C")},
      {"lossless process", patched(sof + 1, "\xC3")},
      {"frame length wrong", patched(sof + 2, std::string("\x00\x12", 2))},
      {"no scan", jpeg.substr(0, segments.back().Offset) + "\xFF\xD9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    const TReadResult result = ReadJpegBytes(c.Bytes, bitmap, params);
    EXPECT_TRUE(result.Aborting);
  }
}

// Flipped bytes inside the scan and in tables never crash; the outcome may
// be a warning or a refusal.
TEST_F(JpegReadTest, CorruptedBytesNeverCrash) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg -progressive {src} > {out}");
  for (size_t at = 2; at < jpeg.size(); at += 7) {
    std::string copy = jpeg;
    copy[at] = static_cast<char>(copy[at] ^ 0x5A);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    const TReadResult result = ReadJpegBytes(copy, bitmap, params);
    if (!result.Aborting) {
      EXPECT_EQ(result.Rows, bitmap.GetHeight());
    }
  }
}

// The scans of a progressive JPEG, each with the tables segments before it,
// and what comes before the first of them (SOI to the frame header).
struct TJpegScans {
  std::string Head;
  std::vector<std::string> Scans;
};

TJpegScans SplitScans(const std::string& jpeg) {
  const auto byte = [&](size_t At) { return static_cast<uint8_t>(jpeg[At]); };
  const auto segmentEnd = [&](size_t At) { return At + 2 + (byte(At + 2) << 8 | byte(At + 3)); };
  TJpegScans split;
  size_t at = 2;
  size_t pending = std::string::npos;  // where the segments before the next scan start
  while (at + 3 < jpeg.size() && byte(at + 1) != 0xD9) {
    const uint8_t code = byte(at + 1);
    if (code == 0xC2) split.Head = jpeg.substr(0, segmentEnd(at));
    if (!split.Head.empty() && code != 0xC2 && pending == std::string::npos) pending = at;
    size_t end = segmentEnd(at);
    if (code == 0xDA) {
      // The entropy-coded data run to the next marker that is not a
      // stuffed zero or a restart.
      while (end + 1 < jpeg.size() && !(byte(end) == 0xFF && byte(end + 1) != 0 && (byte(end + 1) & 0xF8) != 0xD0))
        ++end;
      split.Scans.push_back(jpeg.substr(pending, end - pending));
      pending = std::string::npos;
    }
    at = end;
  }
  return split;
}

// A sound progressive file of more scans than any writer's script holds
// (cjpeg takes 100): each AC coefficient of each component coded alone,
// first at a point transform of 5 and then refined bit by bit, 1,145 scans
// in all. cjpeg writes each component's coefficients in runs of 14 after
// the DC scans; the scans of the runs are joined behind one head.
std::string ThousandsOfScansJpeg(const std::function<std::string(const std::string&)>& Encode) {
  std::string dc = "0,1,2: 0-0, 0, 10;\n";
  for (int al = 9; al >= 0; --al) dc += Cat("0,1,2: 0-0, ", std::to_string(al + 1), ", ", std::to_string(al), ";\n");
  constexpr size_t kDcScans = 11;
  constexpr int kRun = 14;
  std::string joined;
  for (int component = 0; component < 3; ++component) {
    for (int first = 1; first < 64; first += kRun) {
      std::string script = dc;
      for (int k = first; k < std::min(first + kRun, 64); ++k) {
        const std::string band = Cat(std::to_string(component), ": ", std::to_string(k), "-", std::to_string(k));
        script += Cat(band, ", 0, 5;\n");
        for (int al = 4; al >= 0; --al)
          script += Cat(band, ", ", std::to_string(al + 1), ", ", std::to_string(al), ";\n");
      }
      const TJpegScans split = SplitScans(Encode(script));
      EXPECT_GT(split.Scans.size(), kDcScans);
      if (joined.empty()) {
        joined = split.Head;
        for (size_t i = 0; i < kDcScans; ++i) joined += split.Scans[i];
      }
      for (size_t i = kDcScans; i < split.Scans.size(); ++i) joined += split.Scans[i];
    }
  }
  return joined + "\xFF\xD9";
}

// However many scans a sound file holds, it is read whole: a file of more
// than a thousand scans decodes as djpeg decodes it. Its scans over a small
// picture's blocks are work its data pay for.
TEST_F(JpegReadTest, AFileOfThousandsOfScansIsReadWhole) {
  const std::filesystem::path photo = MakePhotoPpm(fDir, 24, 16, "small.ppm");
  for (const char* sampling : {"1x1", "2x1"}) {
    SCOPED_TRACE(sampling);
    const std::string jpeg = ThousandsOfScansJpeg([&](const std::string& script) {
      WriteFileBytes(fDir / "script.txt", script);
      return MakeBytes("run.jpg",
                       Cat("cjpeg -sample ", sampling, " -scans ", Q(fDir / "script.txt"), " ", Q(photo), " > {out}"));
    });
    ASSERT_EQ(SplitScans(jpeg).Scans.size(), 1145u);
    const std::filesystem::path file = fDir / "scans.jpg";
    WriteFileBytes(file, jpeg);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    TReadResult result;
    {
      const TLoadAllowanceScope scope(allowance);
      result = ReadJpegBytes(jpeg, bitmap, params);
    }
    ASSERT_FALSE(result.Aborting);
    EXPECT_FALSE(allowance->Refused());
    EXPECT_EQ(params.fJPEG_WarningTot, 0);
    EXPECT_EQ(result.Rows, 16);
    const TNetpbm expected = DjpegDecode(file);
    ASSERT_EQ(expected.Width, 24);
    EXPECT_TRUE(PixelsAsNetpbm(bitmap) == expected.Pixels);
  }
}

// A file whose scan script repeats a scan over a large picture without data
// to pay for it ends where the picture's size and data allow its work,
// refused for that work as any picture past its work is, whether or not the
// caller gives an allowance: a grey file repeating its last AC refinement,
// a colour file repeating an interleaved DC refinement, and one repeating a
// scan of its second component; each of 64 x 64 pixels whose frame claims
// 1000 x 1000.
TEST_F(JpegReadTest, RepeatedScansEndAtTheWorkTheirPictureAllows) {
  const std::filesystem::path photo = MakePhotoPpm(fDir, 64, 64, "square.ppm");
  struct TRepeatCase {
    const char* Name;
    std::string Options;
    // The scan repeated, from the last (0) back.
    size_t FromLast;
  };
  const TRepeatCase cases[] = {
      {"grey AC refinement", "-grayscale -progressive", 0},
      {"colour DC refinement", "-sample 1x1 -scans " + Q(fDir / "dc.txt"), 2},
      {"second component", "-sample 1x1 -scans " + Q(fDir / "dc.txt"), 0},
  };
  WriteFileBytes(fDir / "dc.txt",
                 "0,1,2: 0-0, 0, 1;\n0: 1-63, 0, 0;\n0,1,2: 0-0, 1, 0;\n2: 1-63, 0, 0;\n1: 1-63, 0, 0;\n");
  for (const TRepeatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TJpegScans split = SplitScans(MakeBytes("repeat.jpg", "cjpeg " + c.Options + " " + Q(photo) + " > {out}"));
    ASSERT_GT(split.Scans.size(), c.FromLast + 1);
    std::string head = split.Head;
    // The frame header's height and width (after its length and precision).
    const size_t frame = head.rfind("\xFF\xC2");
    for (const size_t at : {frame + 5, frame + 7}) {
      head[at] = static_cast<char>(1000 >> 8);
      head[at + 1] = static_cast<char>(1000 & 0xFF);
    }
    std::string jpeg = head;
    for (const std::string& scan : split.Scans) jpeg += scan;
    const std::string& repeated = split.Scans[split.Scans.size() - 1 - c.FromLast];
    for (int i = 0; i < 3000; ++i) jpeg += repeated;
    jpeg += "\xFF\xD9";
    const int64_t limit = PictureWorkLimit(1000 * 1000, static_cast<int64_t>(jpeg.size()));
    for (const bool ownAllowance : {true, false}) {
      SCOPED_TRACE(ownAllowance ? "with the caller's allowance" : "without");
      const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
      TIOParamsVals params(nullptr);
      TPxBitmap bitmap;
      TReadResult result;
      {
        const TLoadAllowanceScope scope(ownAllowance ? allowance : nullptr);
        result = ReadJpegBytes(jpeg, bitmap, params);
      }
      EXPECT_TRUE(result.Aborting);
      if (!ownAllowance) continue;
      EXPECT_TRUE(allowance->Refused());
      EXPECT_GT(allowance->ClaimedWork(), limit);
      EXPECT_EQ(allowance->WorkLimit(), -1) << "the caller's allowance is left as it was";
    }
  }
}

// Where the data pay for none of it, a read spends what its steps cost:
// each scan over every block of its components (a scan whose blocks hold
// nothing still costs some hundred fills a block) and each pixel of the
// output pass (a claimed size decoded as zeros). A 1024 x 1024 picture of
// 600 empty scans, in 6 KB, passes the work its size and data allow, where
// a sound progressive photo of that size is read; and under the fuzzers'
// allowance (32 million units) the claimed picture without data is
// refused, where a sound 512 x 512 photo is read. Counted at two fills a
// block of a scan and one a pixel, both were read.
TEST_F(JpegReadTest, ScansAndPixelsWithoutDataSpendWhatTheyCost) {
  const std::filesystem::path photo = fDir / "large.ppm";
  MustRun(kConvert + " -size 1024x1024 -seed 7 plasma:fractal -depth 8 " + Q(photo));
  const std::string progressive =
      MakeBytes("progressive.jpg", "cjpeg -grayscale -progressive " + Q(photo) + " > {out}");
  const std::string baseline = MakeBytes("baseline.jpg", "cjpeg -grayscale " + Q(photo) + " > {out}");
  // The headers up to the first scan, then scans that end at once.
  const auto emptyScans = [](const std::string& jpeg, const std::string& scan, int count) {
    std::string bytes = jpeg.substr(0, jpeg.find("\xFF\xDA"));
    for (int i = 0; i < count; ++i) bytes += scan;
    return bytes + "\xFF\xD9";
  };
  const std::string dcScan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);
  const size_t sos = baseline.find("\xFF\xDA");
  const std::string baselineScan = baseline.substr(
      sos, 2 + (static_cast<uint8_t>(baseline[sos + 2]) << 8 | static_cast<uint8_t>(baseline[sos + 3])));
  constexpr int64_t kFuzzWork = int64_t{32} << 20;
  struct TWorkCase {
    const char* Name;
    std::string Bytes;
    int64_t WorkLimit;  // -1: what the picture's size and data allow
    bool Refused;
  };
  const TWorkCase cases[] = {
      {"600 empty scans", emptyScans(progressive, dcScan, 600), -1, true},
      {"a progressive photo", progressive, -1, false},
      {"a claimed size without data", emptyScans(baseline, baselineScan, 1), kFuzzWork, true},
      {"a 512 x 512 photo", MakeBytes("half.jpg", "convert " + Q(photo) + " -resize 512x512 pgm:- | cjpeg > {out}"),
       kFuzzWork, false},
  };
  for (const TWorkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = fDir / "case.jpg";
    WriteFileBytes(file, c.Bytes);
    TIOParamsVals header(nullptr);
    TPxBitmap unused;
    ASSERT_FALSE(ReadJpegBytes(c.Bytes, unused, header, true).Aborting);
    const int64_t limit = c.WorkLimit >= 0 ? c.WorkLimit
                                           : PictureWorkLimit(int64_t{header.fWidth} * header.fHeight,
                                                              static_cast<int64_t>(c.Bytes.size()));
    const auto allowance = std::make_shared<TLoadAllowance>(-1, limit);
    TIOParamsVals params(nullptr);
    params.IsNativePixelFormat = true;  // grey as djpeg gives it
    TPxBitmap bitmap;
    TReadResult result;
    {
      const TLoadAllowanceScope scope(allowance);
      result = ReadJpegBytes(c.Bytes, bitmap, params);
    }
    EXPECT_EQ(allowance->Refused(), c.Refused);
    EXPECT_EQ(result.Aborting, c.Refused);
    if (c.Refused) {
      EXPECT_GT(allowance->ClaimedWork(), limit);
      continue;
    }
    EXPECT_TRUE(PixelsAsNetpbm(bitmap) == DjpegDecode(file).Pixels);
  }
}

// Junk between the last scan and the end of image (a second frame header, a
// bad table, an unknown marker) makes the library fail only when it finishes,
// after every row is decoded: the image loads with the pixels of the same
// file without the junk, though djpeg gives up on it.
TEST_F(JpegReadTest, JunkAfterTheLastScanIsAccepted) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg {src} > {out}");
  const TNetpbm expected = DjpegDecode(fDir / "base.jpg");
  ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  std::string frameHeader;
  for (const TSegment& s : ListSegments(jpeg)) {
    if (s.Code == 0xC0) frameHeader = SegmentBytes(0xC0, s.Payload);
  }
  ASSERT_FALSE(frameHeader.empty());
  struct TCase {
    const char* Name;
    std::string Junk;
    const char* DjpegError;
  };
  const TCase cases[] = {
      {"second frame header", frameHeader, "two SOF markers"},
      {"bad Huffman table", SegmentBytes(0xC4, std::string(1, '\0') + std::string(16, '\xFF')), "Huffman table"},
      {"bad quantisation table", SegmentBytes(0xDB, std::string(1, '\x05')), "DQT index"},
      {"unknown marker", std::string("\xFF\x4F", 2), "Unsupported marker"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = jpeg.substr(0, jpeg.size() - 2) + c.Junk + "\xFF\xD9";
    const std::filesystem::path file = fDir / "junk.jpg";
    WriteFileBytes(file, bytes);
    const folio::test::TRunResult djpeg = folio::test::RunCommand("djpeg " + Q(file) + " 2>&1 >/dev/null");
    EXPECT_EQ(djpeg.ExitCode, 1);
    EXPECT_NE(djpeg.Output.find(c.DjpegError), std::string::npos) << djpeg.Output;

    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    const TReadResult result = ReadJpegBytes(bytes, bitmap, params);
    EXPECT_FALSE(result.Aborting);
    EXPECT_EQ(result.Rows, expected.Height);
    EXPECT_TRUE(PixelsAsNetpbm(bitmap) == expected.Pixels)
        << CountDifferences(PixelsAsNetpbm(bitmap), expected.Pixels) << " samples differ";
  }
}

// ---------------------------------------------------------------------------
// CMYK and YCCK through the system CMYK profile, against ImageMagick
// converting with the same profile to a version 2 sRGB profile

const std::string kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

struct TAgreement {
  double Psnr = 0;       // dB
  double WithinTwo = 0;  // share of samples at most 2 levels apart
};

TAgreement Agreement(const std::string& Ours, const std::string& Theirs) {
  double squares = 0;
  size_t close = 0;
  for (size_t i = 0; i < Ours.size(); ++i) {
    const int difference = static_cast<uint8_t>(Ours[i]) - static_cast<uint8_t>(Theirs[i]);
    squares += static_cast<double>(difference) * difference;
    close += std::abs(difference) <= 2;
  }
  const double mse = squares / static_cast<double>(Ours.size());
  return {mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), static_cast<double>(close) / Ours.size()};
}

// Every CMYK form: ImageMagick's Adobe YCCK (with and without its embedded
// profile), vips's Adobe CMYK (transform 0, inverted samples) and the same
// without its Adobe marker. One profile transform serves the whole process.
TEST_F(JpegReadTest, CmykAndYcckAgreeWithImageMagickOnTheSameProfile) {
  REQUIRE_TOOL("vips");
  const std::string srgb = " -profile " + Q(kSrgbProfile);
  const std::string cmyk = " -profile " + Q(kSystemCmykProfilePath);
  const std::string toCmyk = srgb + cmyk;
  Make("ycck.jpg", kConvert + " {src}" + toCmyk + " -strip -quality 95 {out}");
  Make("ycck-profile.jpg", kConvert + " {src}" + toCmyk + " -quality 95 {out}");
  Make("cmyk.jpg", "vips icc_transform {src} " + Q(fDir / "cmyk.v") + " " + Q(kSystemCmykProfilePath) +
                       " --input-profile " + Q(kSrgbProfile) + " && vips jpegsave " + Q(fDir / "cmyk.v") +
                       " {out} --Q 95 --strip");
  std::string withoutAdobe;
  for (const TSegment& s : ListSegments(ReadFileBytes(fDir / "cmyk.jpg"))) {
    if (s.Code == 0xEE) {
      const std::string bytes = ReadFileBytes(fDir / "cmyk.jpg");
      withoutAdobe = bytes.substr(0, s.Offset) + bytes.substr(s.Offset + 4 + s.Payload.size());
    }
  }
  ASSERT_FALSE(withoutAdobe.empty()) << "vips wrote no Adobe marker";
  WriteFileBytes(fDir / "cmyk-no-adobe.jpg", withoutAdobe);

  const struct {
    const char* File;
    TIOJPEGColorspace Space;
  } cases[] = {{"ycck.jpg", ioJPEG_YCbCrK},
               {"ycck-profile.jpg", ioJPEG_YCbCrK},
               {"cmyk.jpg", ioJPEG_CMYK},
               {"cmyk-no-adobe.jpg", ioJPEG_CMYK}};
  const void* transform = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(fDir / c.File), bitmap, params).Aborting);
    EXPECT_EQ(params.fJPEG_ColorSpace, c.Space);
    ASSERT_EQ(bitmap.GetPixelFormat(), px24RGB);
    const TNetpbm reference =
        ParseNetpbm(MustRun(kConvert + " " + Q(fDir / c.File) + cmyk + srgb + " -depth 8 ppm:- 2>/dev/null"));
    ASSERT_EQ(reference.Width, bitmap.GetWidth());
    const TAgreement agreement = Agreement(PixelsAsNetpbm(bitmap), reference.Pixels);
    std::cout << c.File << ": " << agreement.Psnr << " dB, " << 100 * agreement.WithinTwo
              << "% of samples within 2 levels\n";
    EXPECT_GE(agreement.Psnr, 45.0);
    EXPECT_GE(agreement.WithinTwo, 0.999);
    if (transform == nullptr) transform = SharedCmykTransform();
    EXPECT_NE(SharedCmykTransform(), nullptr);
    EXPECT_EQ(SharedCmykTransform(), transform) << "the transform is made once per process";
  }
}

// Without the system CMYK profile file a CMYK JPEG converts by the plain
// formula (each of red, green, blue: (255 - ink) x (255 - black) div 255),
// neither refused nor blank; the inks are ImageMagick's decode of the file.
TEST_F(JpegReadTest, CmykWithoutTheProfileFileConvertsByTheFormula) {
  const auto file = Make("plain-cmyk.jpg", kConvert + " {src} -colorspace CMYK -quality 95 {out}");
  const std::string inks = MustRun(kConvert + " " + Q(file) + " -depth 8 cmyk:-");
  SetCmykProfilePath((fDir / "missing.icc").string());
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  const bool aborting = ReadJpegBytes(ReadFileBytes(file), bitmap, params).Aborting;
  SetCmykProfilePath(kSystemCmykProfilePath);
  ASSERT_FALSE(aborting);
  ASSERT_EQ(params.fJPEG_ColorSpace, ioJPEG_YCbCrK);
  ASSERT_EQ(inks.size(), static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4);
  int largest = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      const size_t at = 4 * (static_cast<size_t>(y) * bitmap.GetWidth() + x);
      const auto level = [&](int k) {
        return (255 - static_cast<uint8_t>(inks[at + k])) * (255 - static_cast<uint8_t>(inks[at + 3])) / 255;
      };
      const TRGB c = bitmap.GetPixelRGB(x, y);
      largest = std::max({largest, std::abs(c.r - level(0)), std::abs(c.g - level(1)), std::abs(c.b - level(2))});
    }
  }
  EXPECT_LE(largest, 1);
}

// ---------------------------------------------------------------------------
// Resolution

TEST_F(JpegReadTest, ResolutionFromJfifAndExif) {
  REQUIRE_TOOL("exiftool");
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg {src} > {out}");
  ASSERT_EQ(ListSegments(jpeg)[1].Code, 0xE0);
  const size_t jfif = ListSegments(jpeg)[1].Offset + 4;  // its payload: "JFIF", 0, version, unit, densities
  auto withDensity = [&](int unit, int x, int y) {
    std::string copy = jpeg;
    copy[jfif + 7] = static_cast<char>(unit);
    copy[jfif + 8] = static_cast<char>(x >> 8);
    copy[jfif + 9] = static_cast<char>(x & 0xFF);
    copy[jfif + 10] = static_cast<char>(y >> 8);
    copy[jfif + 11] = static_cast<char>(y & 0xFF);
    return copy;
  };
  auto withExif = [&](const std::string& bytes, const std::string& resolution, const std::string& unit) {
    WriteFileBytes(fDir / "exif.jpg", bytes);
    MustRun("exiftool -q -overwrite_original -EXIF:XResolution="s + resolution + " -EXIF:YResolution=" + resolution +
            " -EXIF:ResolutionUnit=" + unit + " " + Q(fDir / "exif.jpg"));
    return ReadFileBytes(fDir / "exif.jpg");
  };
  const std::string noJfif = jpeg.substr(0, 2) + jpeg.substr(jfif + 14);
  struct TCase {
    const char* Name;
    std::string Bytes;
    int DpiX, DpiY;
  };
  const std::vector<TCase> cases = {
      {"JFIF inches 72", withDensity(1, 72, 72), 72, 72},
      {"JFIF inches 72 x 96", withDensity(1, 72, 96), 72, 96},
      {"JFIF per cm 118", withDensity(2, 118, 118), 299, 299},
      {"JFIF aspect 1:1 and EXIF 300 per inch", withExif(withDensity(0, 1, 1), "300", "inches"), 300, 300},
      {"JFIF aspect 1:1 and EXIF 118 per cm", withExif(withDensity(0, 1, 1), "118", "cm"), 299, 299},
      {"JFIF inches 96 wins over EXIF 300", withExif(withDensity(1, 96, 96), "300", "inches"), 96, 96},
      {"neither", noJfif, 1, 1},
      {"unknown unit", withDensity(7, 50, 50), 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params(nullptr);
    params.SetDpiX(0);
    params.SetDpiY(0);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(c.Bytes, bitmap, params, true).Aborting);
    EXPECT_EQ(params.GetDpiX(), c.DpiX);
    EXPECT_EQ(params.GetDpiY(), c.DpiY);
    // The EXIF resolution follows the DPI that won.
    EXPECT_EQ(params.GetEXIF_XResolution(), c.DpiX);
  }
}

TEST_F(JpegReadTest, AutomaticScaleCoversTheRequestedSize) {
  struct TCase {
    int Width, Height, AskWidth, AskHeight, Denominator;
  };
  for (const TCase& c : {TCase{4000, 3000, 500, 400, 4}, TCase{900, 900, 500, 400, 1}, TCase{4000, 3000, 0, 400, 1},
                         TCase{4000, 3000, 400, 300, 8}}) {
    const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    SCOPED_TRACE(size);
    const std::filesystem::path file = fDir / (size + ".jpg");
    if (!std::filesystem::exists(file)) MustRun(kConvert + " -size " + size + " gradient:red-blue " + Q(file));
    TIOParamsVals params(nullptr);
    params.fJPEG_Scale = ioJPEG_AUTOCALC;
    params.fWidth = c.AskWidth;
    params.fHeight = c.AskHeight;
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(file), bitmap, params).Aborting);
    EXPECT_EQ(params.fJPEG_Scale_Used, c.Denominator);
    EXPECT_EQ(bitmap.GetWidth(), c.Width / c.Denominator);
    EXPECT_EQ(bitmap.GetHeight(), c.Height / c.Denominator);
    if (c.Denominator == 4) {
      const TNetpbm expected = DjpegDecode(file, "-scale 1/4");
      EXPECT_TRUE(PixelsAsNetpbm(bitmap) == expected.Pixels);
    }
  }
}

// ---------------------------------------------------------------------------
// Markers and metadata

TEST_F(JpegReadTest, MarkerListKeepsAllButTheJfifHeader) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg {src} > {out}");
  // After the JFIF header: a JFIF extension APP0, APP1, APP15, APP3 and a comment.
  std::string bytes =
      InsertSegment(jpeg, SegmentBytes(0xE0, std::string("JFXX\0\x13", 6) + "ext") + SegmentBytes(0xE1, "one") +
                              SegmentBytes(0xEF, "fifteen") + SegmentBytes(0xE3, std::string("th\0ree", 6)) +
                              SegmentBytes(0xFE, "first comment"));
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(bytes, bitmap, params).Aborting);
  const TPxMarkerList& markers = params.fJPEG_MarkerList;
  ASSERT_EQ(markers.Count(), 5);
  const std::vector<std::pair<int, std::string>> expected = {{0xE0, std::string("JFXX\0\x13", 6) + "ext"},
                                                             {0xE1, "one"},
                                                             {0xEF, "fifteen"},
                                                             {0xE3, std::string("th\0ree", 6)},
                                                             {0xFE, "first comment"}};
  for (int i = 0; i < markers.Count(); ++i) {
    EXPECT_EQ(markers.MarkerType(i), expected[static_cast<size_t>(i)].first) << i;
    EXPECT_EQ(markers.MarkerData(i), expected[static_cast<size_t>(i)].second) << i;
  }
}

TEST_F(JpegReadTest, ExifIptcAndXmpFromExiftool) {
  REQUIRE_TOOL("exiftool");
  const std::filesystem::path file = Make("meta.jpg", "cjpeg {src} > {out}");
  MustRun(
      "exiftool -q -overwrite_original -EXIF:Orientation#=6 -EXIF:XResolution=240 -EXIF:YResolution=240 "
      "-EXIF:ResolutionUnit=inches -IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:By-line=Tester "
      "-XMP-dc:Title=Folio "s +
      Q(file));
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(file), bitmap, params).Aborting);
  EXPECT_TRUE(params.fEXIF_HasEXIFData);
  EXPECT_EQ(params.GetEXIF_Orientation(), 6);
  EXPECT_EQ(params.fEXIF_ResolutionUnit, 2);
  // The JFIF header says 1:1, so the EXIF resolution is the DPI.
  EXPECT_EQ(params.GetDpiX(), 240);
  // EXIF orientation is recorded, not applied by default.
  EXPECT_EQ(bitmap.GetWidth(), 67);

  const TPxIPTCInfoList& iptc = params.fIPTC_Info;
  std::vector<std::string> keywords;
  std::string byline;
  for (int i = 0; i < iptc.Count(); ++i) {
    if (iptc.RecordNumber(i) == 2 && iptc.DataSet(i) == 25) keywords.emplace_back(iptc.GetItemData(i));
    if (iptc.RecordNumber(i) == 2 && iptc.DataSet(i) == 80) byline = std::string(iptc.GetItemData(i));
  }
  EXPECT_EQ(keywords, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(byline, "Tester");

  EXPECT_EQ(params.fXMP_Info, MustRun("exiftool -xmp -b "s + Q(file)));
  EXPECT_NE(params.fXMP_Info.find("Folio"), std::string::npos);
}

// With the record's flag set, the picture is turned upright as its EXIF
// orientation says, as ImageMagick's -auto-orient turns it, and then
// reports orientation 1 and the size of the picture it now holds; without
// the flag (the default) it stays as stored.
TEST_F(JpegReadTest, ExifOrientationTurnsThePictureOnlyWhenAsked) {
  REQUIRE_TOOL("exiftool");
  const std::filesystem::path file = Make("turned.jpg", "cjpeg {src} > {out}");
  const std::string stored = DjpegDecode(file).Pixels;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    MustRun("exiftool -q -overwrite_original -EXIF:Orientation#=" + std::to_string(orientation) + " " + Q(file));
    const TNetpbm upright = ParseNetpbm(MustRun(kConvert + " " + Q(file) + " -auto-orient -depth 8 ppm:-"));
    const std::string bytes = ReadFileBytes(file);
    for (const bool adjust : {true, false}) {
      TIOParamsVals params(nullptr);
      params.fJPEG_EnableAdjustOrientation = adjust;
      TPxBitmap bitmap;
      ASSERT_FALSE(ReadJpegBytes(bytes, bitmap, params).Aborting);
      if (adjust) {
        EXPECT_EQ(bitmap.GetWidth(), upright.Width);
        EXPECT_EQ(bitmap.GetHeight(), upright.Height);
        EXPECT_EQ(CountDifferences(PixelsAsNetpbm(bitmap), upright.Pixels), 0u);
        EXPECT_EQ(params.fWidth, upright.Width);
        EXPECT_EQ(params.fHeight, upright.Height);
        EXPECT_EQ(params.GetEXIF_Orientation(), 1);
        EXPECT_EQ(params.GetTIFF_Orientation(), 1);
      } else {
        EXPECT_EQ(bitmap.GetWidth(), 67);
        EXPECT_EQ(params.fWidth, 67);
        EXPECT_EQ(params.fHeight, 45);
        EXPECT_EQ(CountDifferences(PixelsAsNetpbm(bitmap), stored), 0u);
        EXPECT_EQ(params.GetEXIF_Orientation(), orientation);
      }
    }
  }
  // Only the parameters: nothing is turned, so the orientation stays.
  TIOParamsVals params(nullptr);
  params.fJPEG_EnableAdjustOrientation = true;
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(file), bitmap, params, true).Aborting);
  EXPECT_EQ(params.GetEXIF_Orientation(), 8);
  EXPECT_EQ(params.fWidth, 67);
}

// The chunks of a profile too large for one APP2 segment are joined in
// sequence order, whatever their order in the file. The profile is a
// Lab-to-sRGB device link made by linkicc with a 29-point grid (147 KB,
// three chunks once exiftool embeds it).
TEST_F(JpegReadTest, IccProfileFromChunksInAnyOrder) {
  REQUIRE_TOOL("exiftool");
  REQUIRE_TOOL("linkicc");
  const std::filesystem::path profile = fDir / "big.icc";
  MustRun("linkicc -n 29 -o "s + Q(profile) + " '*Lab' '*sRGB'");
  const std::string profileBytes = ReadFileBytes(profile);
  ASSERT_GT(profileBytes.size(), 2u * 65519u);
  const std::filesystem::path file = Make("icc.jpg", "cjpeg {src} > {out}");
  MustRun("exiftool -q -overwrite_original \"-ICC_Profile<="s + profile.string() + "\" " + Q(file));
  const std::string jpeg = ReadFileBytes(file);

  std::vector<TSegment> chunks;
  for (const TSegment& s : ListSegments(jpeg))
    if (s.Code == 0xE2) chunks.push_back(s);
  ASSERT_EQ(chunks.size(), 3u);
  // Stored as 2, 1, 3.
  const size_t first = chunks[0].Offset;
  const size_t end = chunks[2].Offset + 4 + chunks[2].Payload.size();
  const std::string reordered = jpeg.substr(0, first) + SegmentBytes(0xE2, chunks[1].Payload) +
                                SegmentBytes(0xE2, chunks[0].Payload) + SegmentBytes(0xE2, chunks[2].Payload) +
                                jpeg.substr(end);

  for (const std::string& bytes : {jpeg, reordered}) {
    TIOParamsVals params(nullptr);
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(bytes, bitmap, params).Aborting);
    ASSERT_TRUE(params.HasInputICCProfile());
    const TPxICC& icc = params.InputICCProfile();
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(icc.Raw()), static_cast<size_t>(icc.RawLength())) ==
                profileBytes);
    EXPECT_TRUE(icc.IsValid());
    // The chunks stay in the marker list for the save.
    int app2 = 0;
    for (int i = 0; i < params.fJPEG_MarkerList.Count(); ++i) app2 += params.fJPEG_MarkerList.MarkerType(i) == 0xE2;
    EXPECT_EQ(app2, 3);
  }
  // The probe restores the stream position.
  TMemoryStream stream(reordered);
  stream.Seek(0, TSeekOrigin::soBeginning);
  TIOParamsVals params(nullptr);
  ReadJpegIccProfile(stream, params);
  EXPECT_EQ(stream.GetPosition(), 0);
}

TEST_F(JpegReadTest, ExifThumbnailInsteadOfTheImage) {
  REQUIRE_TOOL("exiftool");
  const std::filesystem::path small = fDir / "small.ppm";
  const std::filesystem::path large = fDir / "large.ppm";
  MustRun(kConvert + " " + Q(fSource) + " -resize 160x120! " + Q(small));
  MustRun(kConvert + " " + Q(fSource) + " -resize 500x375! " + Q(large));
  for (const bool smallThumbnail : {true, false}) {
    SCOPED_TRACE(smallThumbnail ? "160 x 120" : "500 x 375");
    const std::filesystem::path thumb =
        Make("thumb.jpg", "cjpeg -quality 30 "s + Q(smallThumbnail ? small : large) + " > {out}");
    const std::filesystem::path file = Make("withthumb.jpg", "cjpeg {src} > {out}");
    MustRun("exiftool -q -overwrite_original -EXIF:Make=Folio \"-ThumbnailImage<="s + thumb.string() + "\" " + Q(file));
    // The picture's own read does not decode the thumbnail: what it holds
    // is what its header says.
    {
      TIOParamsVals plain(nullptr);
      TPxBitmap picture;
      const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
      const TLoadAllowanceScope scope(allowance);
      ASSERT_FALSE(ReadJpegBytes(ReadFileBytes(file), picture, plain).Aborting);
      EXPECT_TRUE(plain.fEXIF_HasEXIFData);
      EXPECT_TRUE(plain.EXIF_Bitmap() == nullptr || plain.EXIF_Bitmap()->IsEmpty());
      EXPECT_LE(allowance->Peak(), plain.fLoadBytes);
    }
    TIOParamsVals params(nullptr);
    params.SetJPEG_GetExifThumbnail(true);
    TPxBitmap bitmap;
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    TReadResult result;
    {
      const TLoadAllowanceScope scope(allowance);
      result = ReadJpegBytes(ReadFileBytes(file), bitmap, params);
    }
    EXPECT_FALSE(result.Aborting);
    EXPECT_TRUE(params.GetJPEG_GetExifThumbnail());
    if (smallThumbnail) {
      EXPECT_EQ(result.Rows, 0);
      EXPECT_TRUE(PixelsAsNetpbm(bitmap) == DjpegDecode(thumb).Pixels);
      // Asked for, the thumbnail is weighed as its read and its copy hold it.
      EXPECT_EQ(params.fLoadPixelFormat, px24RGB);
      EXPECT_LE(allowance->Peak(), params.fLoadBytes);
      EXPECT_GE(allowance->Peak(), 2 * int64_t{bitmap.GetRowLen()} * bitmap.GetHeight());
    } else {
      // Too large for a thumbnail: the image itself.
      EXPECT_EQ(bitmap.GetWidth(), 67);
      EXPECT_TRUE(PixelsAsNetpbm(bitmap) == DjpegDecode(file).Pixels);
    }
  }
}

// ---------------------------------------------------------------------------
// Reader options

TEST_F(JpegReadTest, HeaderOnlyLeavesTheBitmap) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg -progressive {src} > {out}");
  TPxBitmap bitmap(3, 2, px8g);
  bitmap.GetScanline(0)[0] = 77;
  TIOParamsVals params(nullptr);
  params.fJPEG_Scale = ioJPEG_HALF;
  const TReadResult result = ReadJpegBytes(jpeg, bitmap, params, true);
  EXPECT_FALSE(result.Aborting);
  EXPECT_EQ(result.Rows, 0);
  EXPECT_TRUE(result.Reports.empty());
  EXPECT_EQ(bitmap.GetWidth(), 3);
  EXPECT_EQ(bitmap.GetScanline(0)[0], 77);
  EXPECT_EQ(params.fWidth, 67);
  EXPECT_EQ(params.fHeight, 45);
  EXPECT_EQ(params.fJPEG_Scale_Used, 2);
  EXPECT_TRUE(params.fJPEG_Progressive);
}

// The header says what a decode holds: the 24-bit picture (rows padded to
// 4 bytes), the library's rows (128 bytes a column) and, whatever the
// scale, every coefficient of a file read in several passes (64 16-bit
// values a block, in whole MCUs), none for one read row by row; and the
// metadata: the source manager's buffer of 64 KiB and three times the
// saved markers (the library's copies, the marker list's and their
// records'; cjpeg writes a JFIF header of 14 bytes). The 67 x 45 photo is
// 9 x 6 blocks a full-size component; at 2 x 2 sampling luma takes 10 x 6
// blocks (two MCUs of 16 pixels wide and high take 10 x 6), each chroma
// component 5 x 3. At an eighth it is 9 x 6 pixels.
TEST_F(JpegReadTest, HeaderTellsWhatADecodeHoldsAtEachScale) {
  const std::filesystem::path scans = fDir / "scans.txt";
  WriteFileBytes(scans, "0;\n1;\n2;\n");  // one component a scan, sequential
  struct TCase {
    const char* Name;
    std::string Command;
    int64_t Blocks;
  } cases[] = {
      {"baseline", "cjpeg {src} > {out}", 0},
      {"baseline, 1 x 1", "cjpeg -sample 1x1 {src} > {out}", 0},
      {"progressive, 2 x 2", "cjpeg -progressive {src} > {out}", 60 + 15 + 15},
      {"progressive, 1 x 1", "cjpeg -progressive -sample 1x1 {src} > {out}", 3 * 54},
      {"progressive gray", "cjpeg -progressive -grayscale {src} > {out}", 54},
      {"a scan per component", "cjpeg -scans " + Q(scans) + " {src} > {out}", 60 + 15 + 15},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string jpeg = MakeBytes(std::string(c.Name) + ".jpg", c.Command);
    const int64_t coefficients = c.Blocks * 128;
    TIOParamsVals params(nullptr);
    params.fLoadBytes = 12345;
    TPxBitmap bitmap;
    ASSERT_FALSE(ReadJpegBytes(jpeg, bitmap, params, true).Aborting);
    // Beside the picture and the coefficients: the library's rows (under
    // 128 bytes a column), the source manager, the markers saved, the
    // read's base and the library's pools (its first two, 17,600 bytes, and
    // what comes after).
    const int64_t beside = params.fLoadBytes - (ContainerBytes(67, 45, px24RGB) + coefficients);
    const int64_t fixed = 65536 + 3 * 14 + ReadBaseBytes() + 17600;
    EXPECT_GE(beside, fixed);
    EXPECT_LE(beside, fixed + 20000 + 67 * 128);
    EXPECT_EQ(params.fLoadPixelFormat, px24RGB);
    // At an eighth: the smaller picture, and rows of 9 columns in place of 67.
    const int64_t eighth = params.fJPEG_ReducedLoadBytes[2];
    const int64_t eighthBeside = eighth - (ContainerBytes(9, 6, px24RGB) + coefficients);
    EXPECT_GE(eighthBeside, fixed);
    EXPECT_LE(eighthBeside, beside);
    EXPECT_GE(eighthBeside, beside - 67 * 128);
    // A decode at an eighth says the same of itself.
    params.fJPEG_Scale = ioJPEG_EIGHTH;
    ASSERT_FALSE(ReadJpegBytes(jpeg, bitmap, params).Aborting);
    EXPECT_EQ(params.fLoadBytes, eighth);
    EXPECT_EQ(bitmap.GetWidth(), 9);
  }
  // A comment of 20000 bytes weighs three times its size more.
  const std::string plain = MakeBytes("plain.jpg", "cjpeg {src} > {out}");
  WriteFileBytes(fDir / "comment.txt", std::string(20000, 'c'));
  const std::string commented =
      MakeBytes("commented.jpg", "cjpeg {src} | wrjpgcom -cfile " + Q(fDir / "comment.txt") + " > {out}");
  TIOParamsVals plainParams(nullptr);
  TIOParamsVals commentedParams(nullptr);
  TPxBitmap bitmap;
  ASSERT_FALSE(ReadJpegBytes(plain, bitmap, plainParams, true).Aborting);
  ASSERT_FALSE(ReadJpegBytes(commented, bitmap, commentedParams, true).Aborting);
  EXPECT_EQ(commentedParams.fLoadBytes - plainParams.fLoadBytes, 3 * 20000);
}

// A decode that stops early (the library's "too few scanlines") is no failure.
TEST_F(JpegReadTest, MaximumRowsStopsEarly) {
  const std::filesystem::path file = Make("base.jpg", "cjpeg {src} > {out}");
  TMemoryStream stream(ReadFileBytes(file));
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  const int rows =
      ReadJpegStream(stream, nullptr, bitmap, params, progress, false, false, false, false, false, false, 10, false);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(rows, 10);
  const std::string expected = DjpegDecode(file).Pixels.substr(0, 67 * 3 * 10);
  EXPECT_TRUE(PixelsAsNetpbm(bitmap).substr(0, expected.size()) == expected);
}

// JPEG tables from a separate stream (as TIFF files keep them): the
// abbreviated image decodes like the full one; unreadable tables raise.
TEST_F(JpegReadTest, TablesStream) {
  const std::filesystem::path file = Make("base.jpg", "cjpeg {src} > {out}");
  const std::string jpeg = ReadFileBytes(file);
  std::string tables = "\xFF\xD8";
  std::string image = "\xFF\xD8";
  for (const TSegment& s : ListSegments(jpeg)) {
    if (s.Code == 0xD8) continue;
    (s.Code == 0xDB || s.Code == 0xC4 ? tables : image) += SegmentBytes(s.Code, s.Payload);
  }
  tables += "\xFF\xD9";
  const std::vector<TSegment> segments = ListSegments(jpeg);
  image += jpeg.substr(segments.back().Offset + 4 + segments.back().Payload.size());

  TMemoryStream imageStream(image);
  TMemoryStream tablesStream(tables);
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadJpegStream(imageStream, &tablesStream, bitmap, params, progress, false, false, false, false, false, false, -1,
                 false);
  EXPECT_FALSE(aborting);
  EXPECT_TRUE(PixelsAsNetpbm(bitmap) == DjpegDecode(file).Pixels);

  // Without the tables the image cannot be decoded.
  TMemoryStream alone(image);
  TPxBitmap bitmap2;
  bool aborting2 = false;
  progress.Aborting = &aborting2;
  ReadJpegStream(alone, nullptr, bitmap2, params, progress, false, false, false, false, false, false, -1, false);
  EXPECT_TRUE(aborting2);

  TMemoryStream again(image);
  TMemoryStream badTables("no tables at all");
  bool aborting3 = false;
  progress.Aborting = &aborting3;
  EXPECT_THROW(
      ReadJpegStream(again, &badTables, bitmap2, params, progress, false, false, false, false, false, false, -1, false),
      EPxJpegException);
  EXPECT_TRUE(aborting3);
}

// Raw components: no colour conversion. A gray picture stored as YCbCr
// gives Y, 128, 128; an RGB-coded file still gives blue, green, red.
TEST_F(JpegReadTest, RawComponents) {
  const std::filesystem::path gray = fDir / "gray.ppm";
  MustRun(kConvert + " " + Q(fSource) + " -colorspace Gray -type TrueColor " + Q(gray) + " && cjpeg -sample 1x1 " +
          Q(gray) + " > " + Q(fDir / "ycc.jpg"));
  auto readRaw = [&](const std::filesystem::path& file, TPxBitmap& bitmap) {
    TMemoryStream stream(ReadFileBytes(file));
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadJpegStream(stream, nullptr, bitmap, params, progress, false, true, false, false, false, false, -1, false);
    EXPECT_FALSE(aborting);
  };
  TPxBitmap ycc;
  readRaw(fDir / "ycc.jpg", ycc);
  const TNetpbm luminance = DjpegDecode(fDir / "ycc.jpg", "-grayscale");
  for (int y = 0; y < ycc.GetHeight(); ++y) {
    for (int x = 0; x < ycc.GetWidth(); ++x) {
      const uint8_t* p = ycc.GetScanline(y) + 3 * x;
      ASSERT_EQ(p[0], static_cast<uint8_t>(luminance.Pixels[static_cast<size_t>(y * 67 + x)]));
      ASSERT_NEAR(p[1], 128, 1);
      ASSERT_NEAR(p[2], 128, 1);
    }
  }
  const std::filesystem::path rgb = Make("rgb.jpg", "cjpeg -rgb {src} > {out}");
  TPxBitmap rgbBitmap;
  readRaw(rgb, rgbBitmap);
  EXPECT_TRUE(PixelsAsNetpbm(rgbBitmap) == DjpegDecode(rgb).Pixels);
}

TEST_F(JpegReadTest, ProgressAndAbortFlag) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg {src} > {out}");
  // Without a callback the decode is the same.
  TIOParamsVals params(nullptr);
  TPxBitmap withCallback;
  ReadJpegBytes(jpeg, withCallback, params);
  TPxBitmap without;
  TMemoryStream stream(jpeg);
  TProgressRec silent;
  EXPECT_EQ(ReadJpegForLoad(stream, without, params, silent, false), 45);
  EXPECT_TRUE(PixelsAsNetpbm(without) == PixelsAsNetpbm(withCallback));

  // A flag already set stops the reader at its first test.
  TMemoryStream again(jpeg);
  bool aborting = true;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::vector<int> reports;
  progress.fOnProgress = [&](void*, int p) { reports.push_back(p); };
  TPxBitmap bitmap;
  EXPECT_EQ(ReadJpegForLoad(again, bitmap, params, progress, false), 0);
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(reports.empty());

  // A callback that asks to stop ends the decode after that row.
  TMemoryStream third(jpeg);
  bool stop = false;
  progress.Aborting = &stop;
  progress.fOnProgress = [&](void*, int p) {
    if (p >= 50) stop = true;
  };
  const int rows = ReadJpegForLoad(third, bitmap, params, progress, false);
  EXPECT_TRUE(stop);
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 45);
}

TEST_F(JpegReadTest, StreamLengthEndsAtTheFirstEndOfImage) {
  const std::string jpeg = MakeBytes("base.jpg", "cjpeg -progressive {src} > {out}");
  const std::string trailing = "tail\xFF\xD9more";
  TMemoryStream stream("pre"s + jpeg + trailing);
  stream.Seek(3, TSeekOrigin::soBeginning);
  EXPECT_EQ(JpegStreamLength(stream), static_cast<int64_t>(jpeg.size()));
  EXPECT_EQ(stream.GetPosition(), 3);
  // Fill bytes before the end-of-image marker.
  std::string filled = jpeg.substr(0, jpeg.size() - 2) + "\xFF\xFF\xFF\xD9";
  TMemoryStream fillStream(filled + "xyz");
  EXPECT_EQ(JpegStreamLength(fillStream), static_cast<int64_t>(filled.size()));
  // Without an end-of-image marker: up to the end of the stream.
  const std::string cut = jpeg.substr(0, jpeg.size() / 2);
  TMemoryStream cutStream(cut);
  EXPECT_EQ(JpegStreamLength(cutStream), static_cast<int64_t>(cut.size()));
  // A segment length below 2 cannot loop.
  TMemoryStream bad(std::string("\xFF\xD8\xFF\xC4\x00\x00\x01\x02", 8));
  EXPECT_LE(JpegStreamLength(bad), 8);
}

TEST(JpegMessages, TextsByCode) {
  EXPECT_EQ(JpegMessageText(53), "Not a JPEG file: starts with ?");
  EXPECT_EQ(JpegMessageText(42), "Empty input file");
  EXPECT_EQ(JpegMessageText(120), "Premature end of JPEG file");
  EXPECT_EQ(JpegMessageText(12), "Wrong JPEG library version: library is ?, caller expects ?");
  EXPECT_EQ(JpegMessageText(29), "Bogus DAC value 0x?");
  EXPECT_EQ(JpegMessageText(67), "Application transferred too few scanlines");
  EXPECT_EQ(JpegMessageText(101), "    Component ?: ?hx?v q=?");
  EXPECT_EQ(JpegMessageText(73), "");
  EXPECT_EQ(JpegMessageText(74), "");
  EXPECT_EQ(JpegMessageText(86), "?");
  EXPECT_EQ(JpegMessageText(93), "?");
  EXPECT_EQ(JpegMessageText(123), "Application transferred too many scanlines");
  EXPECT_EQ(JpegMessageText(-1), "Corrupted");
  EXPECT_EQ(JpegMessageText(124), "Corrupted");
}

}  // namespace
}  // namespace folio::imaging::test

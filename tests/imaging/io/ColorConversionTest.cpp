// Colour conversion: CMYK through the system profile (compared with lcms2's
// transicc) and by arithmetic, Lab, the row converter and ICC profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/colorconv.h"
#include "imaging/io/icc.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::TScopedValue;

const std::string kCmykProfile = kSystemCmykProfilePath;
// Source profile for the Lab test, loaded by our side and named to transicc, so that both start
// from the same data.
const std::string kLabProfile = "/usr/share/color/icc/ghostscript/lab.icc";
// Serves as a valid profile of the wrong colour space wherever CMYK is expected.
const std::string kRgbProfile = "/usr/share/color/icc/ghostscript/default_rgb.icc";
// A version 2 sRGB profile: ImageMagick and transicc convert through it
// without black-point compensation, as the layer's sRGB side does.
const std::string kSrgbV2Profile = "/usr/share/color/icc/ghostscript/srgb.icc";

// Uses the given CMYK profile file for the scope, then the system one again.
class TCmykProfileScope {
public:
  // An empty path, or a file that is no CMYK profile, makes the conversions fall back to plain
  // arithmetic.
  explicit TCmykProfileScope(const std::string& Path) { SetCmykProfilePath(Path); }
  // Goes back to the system path, not to the path that was set before, so nested scopes would not
  // restore the outer one.
  ~TCmykProfileScope() { SetCmykProfilePath(kSystemCmykProfilePath); }
  // A copy would reset the path at the end of its own life, while the first scope is still in use.
  TCmykProfileScope(const TCmykProfileScope&) = delete;
  TCmykProfileScope& operator=(const TCmykProfileScope&) = delete;
};

// Comparing hex text instead of structs makes a failed check print the bytes. They appear in
// memory order.
std::string Hex(const void* data, size_t size) {
  return folio::test::HexOf(std::string(static_cast<const char*>(data), size));
}

// TRGB is stored blue first, so pure red reads "0000ff" and cyan "ffff00".
std::string RgbHex(TRGB c) { return Hex(&c, 3); }

// Runs transicc over rows of input values (CMYK in percent of ink, RGB
// 0..255) with 16-bit results; one row of results per input row.
std::vector<std::vector<long>> RunTransicc(const std::string& options, const std::vector<std::vector<double>>& rows) {
  folio::test::TTempDir dir;
  std::ostringstream input;
  // The default of six digits would round the percentages: 128 of 255 is 50.1960784314, and a
  // shortened input could tip a result over to the next level.
  input.precision(12);
  for (const auto& row : rows) {
    for (double v : row) input << v << ' ';
    input << '\n';
  }
  const auto inputFile = dir / "in.txt";
  folio::test::WriteFileBytes(inputFile, input.str());
  // The caller's options choose profiles and number form. Callers that pass -ew get 16-bit results
  // and shift them right by 8 to compare bytes.
  std::string command = "transicc -n -t0 -c2 ";
  command.append(options).append(" < ").append(folio::test::ShellQuote(inputFile.string()));
  const auto result = folio::test::RunCommand(command);
  EXPECT_EQ(result.ExitCode, 0) << command;
  std::vector<std::vector<long>> values;
  std::istringstream lines(result.Output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream numbers(line);
    std::vector<long> row;
    double v;
    while (numbers >> v) row.push_back(std::lround(v));
    // Dropping blank lines keeps result row i in step with input row i. Callers still check the
    // number of rows before they index.
    if (!row.empty()) values.push_back(row);
  }
  return values;
}

// Flag and path are quoted together because transicc takes them as one word, such as
// -i/path/file.icc.
std::string Option(const char* flag, const std::string& profile) {
  return folio::test::ShellQuote(std::string(flag).append(profile));
}

// ---------------------------------------------------------------------------
// Arithmetic CMYK

struct TCmykCase {
  // Channels are stored inverted: 255 means no ink and 0 means full ink, so {0, 255, 255, 255} is
  // pure cyan.
  TCMYK Cmyk;
  TRGB Rgb;  // b, g, r
};

// Each colour is its channel times K, divided by 255 as an integer. In the last case 128*254/255
// is 127.5 cut to 127 and 1*254/255 becomes 0.
TEST(CmykArithmeticTest, CmykToRgbFollowsTheFormulas) {
  const TCmykProfileScope noProfile("");
  // With a profile loaded the conversions would be colour managed and the exact values below would
  // not hold, so the test stops here if one still loads.
  ASSERT_FALSE(LoadBuiltInCmykProfile());
  const TCmykCase cases[] = {
      {{255, 255, 255, 255}, {255, 255, 255}},  // no ink: white
      {{0, 0, 0, 255}, {0, 0, 0}},
      {{255, 255, 255, 0}, {0, 0, 0}},       // full black ink
      {{0, 255, 255, 255}, {255, 255, 0}},   // cyan: r 0, g 255, b 255
      {{255, 0, 0, 255}, {0, 0, 255}},       // red
      {{200, 100, 50, 128}, {25, 50, 100}},  // 200*128 div 255 = 100, 50, 25
      {{1, 254, 128, 254}, {127, 253, 0}},   // divisions truncate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RgbHex(CmykToRgbColor(c.Cmyk)), RgbHex(c.Rgb)) << Hex(&c.Cmyk, 4);
    // The pointer form reads the four channels from consecutive bytes, so it must agree with the
    // struct form.
    EXPECT_EQ(RgbHex(CmykToRgbColor(&c.Cmyk.c)), RgbHex(c.Rgb));
  }
}

// K is the largest of r, g and b, and the others are scaled by 255/K. For r 100, g 50, b 25 that
// gives 255, 127 and 63. Black would divide by zero, which is why K is at least 1.
TEST(CmykArithmeticTest, RgbToCmykFollowsTheFormulas) {
  const TCmykProfileScope noProfile("");
  const TCmykCase cases[] = {
      {{0, 0, 0, 1}, {0, 0, 0}},                // black: K taken as 1
      {{255, 255, 255, 255}, {255, 255, 255}},  // white
      {{255, 0, 0, 255}, {0, 0, 255}},          // red
      {{255, 127, 63, 100}, {25, 50, 100}},     // K 100: 255, 127.5, 63.75 truncated
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(&c.Cmyk, 4), [&] {
      // Hex needs an address, so the result is first kept in a named variable.
      const TCMYK r = RgbToCmykColor(c.Rgb);
      return Hex(&r, 4);
    }());
}

// UseCmykProfile is read at conversion time: the profile stays loaded, yet the same colour takes
// the arithmetic path while the switch is off.
TEST(CmykArithmeticTest, SwitchOffUsesArithmeticEvenWithAProfile) {
  const TCmykProfileScope systemProfile(kCmykProfile);
  ASSERT_TRUE(LoadBuiltInCmykProfile());
  const TCMYK cyan{0, 255, 255, 255};
  const TRGB managed = CmykToRgbColor(cyan);
  {
    // Restored at the end of the block, so that later tests find the switch as it was.
    const TScopedValue off(UseCmykProfile, false);
    EXPECT_EQ(RgbHex(CmykToRgbColor(cyan)), RgbHex(TRGB{255, 255, 0}));
  }
  // A press cyan is no pure screen cyan.
  EXPECT_NE(RgbHex(managed), RgbHex(TRGB{255, 255, 0}));
}

// The file opens as a profile but describes RGB. Loading must report failure, and conversions must
// go on with arithmetic rather than with a wrong transform.
TEST(CmykArithmeticTest, AProfileThatIsNoCmykProfileLeavesTheArithmetic) {
  const TCmykProfileScope rgbProfile(kRgbProfile);
  EXPECT_FALSE(LoadBuiltInCmykProfile());
  EXPECT_EQ(RgbHex(CmykToRgbColor(TCMYK{0, 255, 255, 255})), RgbHex(TRGB{255, 255, 0}));
}

// ---------------------------------------------------------------------------
// CMYK through the system profile, against transicc on the same profile

const std::array<TCMYK, 14> kCmykInputs = {{
    {255, 255, 255, 255},
    {0, 255, 255, 255},
    {255, 0, 255, 255},
    {255, 255, 0, 255},
    {255, 255, 255, 0},
    {0, 0, 0, 0},
    {127, 191, 223, 239},
    {245, 55, 225, 165},
    {178, 178, 178, 255},
    {255, 255, 255, 127},
    {55, 105, 155, 205},
    {204, 153, 102, 51},
    {128, 128, 128, 128},
    {1, 2, 3, 4},
}};

// Two independent paths are compared: our 8-bit conversion and transicc working on ink percentages
// through the same CMYK profile.
TEST(CmykProfileTest, CmykToRgbMatchesTransicc) {
  REQUIRE_TOOL("transicc");
  const TCmykProfileScope systemProfile(kCmykProfile);
  ASSERT_TRUE(LoadBuiltInCmykProfile());
  std::vector<std::vector<double>> ink;
  for (const auto& c : kCmykInputs) {
    // Stored channels are inverted, so the ink is 255 minus the value: a stored 127 is
    // 128*100/255, about 50.2 percent.
    ink.push_back(
        {(255 - c.c) * 100.0 / 255, (255 - c.m) * 100.0 / 255, (255 - c.y) * 100.0 / 255, (255 - c.k) * 100.0 / 255});
  }
  const auto expected = RunTransicc(
      std::string("-ew ").append(Option("-i", kCmykProfile)).append(" ").append(Option("-o", kSrgbV2Profile)), ink);
  // The loop below indexes both lists together, so a missing row has to stop the test here.
  ASSERT_EQ(expected.size(), kCmykInputs.size());
  for (size_t i = 0; i < kCmykInputs.size(); ++i) {
    ASSERT_EQ(expected[i].size(), 3u);
    const TRGB rgb = CmykToRgbColor(kCmykInputs[i]);
    // transicc prints red first while TRGB stores blue first, so the channels are picked by name.
    const int ours[3] = {rgb.r, rgb.g, rgb.b};
    for (int c = 0; c < 3; ++c) {
      // The shift turns 16 bits into 8, 65535 into 255. It truncates where our side may round,
      // hence the tolerance of one level.
      EXPECT_NEAR(ours[c], expected[i][static_cast<size_t>(c)] >> 8, 1) << "input " << i << " channel " << c;
    }
  }
}

// The opposite direction. RGB goes to transicc as 0..255, without the percentage step that CMYK
// input needs.
TEST(CmykProfileTest, RgbToCmykMatchesTransicc) {
  REQUIRE_TOOL("transicc");
  const TCmykProfileScope systemProfile(kCmykProfile);
  const std::vector<TRGB> inputs = {CreateRGB(255, 0, 0),     CreateRGB(0, 255, 0),  CreateRGB(0, 0, 255),
                                    CreateRGB(255, 255, 255), CreateRGB(0, 0, 0),    CreateRGB(128, 128, 128),
                                    CreateRGB(200, 100, 50),  CreateRGB(17, 34, 51), CreateRGB(250, 240, 10)};
  std::vector<std::vector<double>> rgb;
  for (const auto& c : inputs)
    rgb.push_back({static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b)});
  const auto expected = RunTransicc(
      std::string("-ew ").append(Option("-i", kSrgbV2Profile)).append(" ").append(Option("-o", kCmykProfile)), rgb);
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(expected[i].size(), 4u);
    const TCMYK cmyk = RgbToCmykColor(inputs[i]);
    const int ours[4] = {cmyk.c, cmyk.m, cmyk.y, cmyk.k};
    for (int c = 0; c < 4; ++c) {
      // transicc reports the amount of ink and our channels are inverted: full ink is 65535,
      // shifted to 255, and must match a stored 0.
      EXPECT_NEAR(ours[c], 255 - (expected[i][static_cast<size_t>(c)] >> 8), 1) << "input " << i << " channel " << c;
    }
  }
}

// Converting a whole bitmap has to give the same bytes as converting its pixels one at a time, so
// that images and single colours drawn beside them match.
TEST(CmykProfileTest, ImageConversionGivesTheOneColourResults) {
  const TCmykProfileScope systemProfile(kCmykProfile);
  TPxBitmap image(static_cast<int>(kCmykInputs.size()), 2, pxCMYK);
  for (int y = 0; y < 2; ++y) {
    // TCMYK is four packed bytes, so the inputs can be copied as one row. The second, identical
    // row shows that the conversion steps correctly from one scanline to the next.
    std::memcpy(image.GetScanline(y), kCmykInputs.data(), kCmykInputs.size() * 4);
  }
  image.SetPixelFormat(px24RGB);
  ASSERT_EQ(image.GetPixelFormat(), px24RGB);
  for (int y = 0; y < 2; ++y) {
    for (size_t x = 0; x < kCmykInputs.size(); ++x) {
      EXPECT_EQ(RgbHex(image.GetPixelRGB(static_cast<int>(x), y)), RgbHex(CmykToRgbColor(kCmykInputs[x])));
    }
  }
}

// A missing file must not raise: loading reports false and the arithmetic takes over.
TEST(CmykProfileTest, MissingProfileFileFallsBackAndANewPathIsOpened) {
  {
    const TCmykProfileScope missing("/nonexistent/folder/cmyk.icc");
    EXPECT_FALSE(LoadBuiltInCmykProfile());
    // Asking again after a failure must give the same answer, not a half-opened profile.
    EXPECT_FALSE(LoadBuiltInCmykProfile());
    EXPECT_EQ(RgbHex(CmykToRgbColor(TCMYK{255, 0, 0, 255})), RgbHex(TRGB{0, 0, 255}));
  }
  EXPECT_EQ(CmykProfilePath(), kSystemCmykProfilePath);
  // The earlier failure belongs to the old path. If it were remembered across the path change, the
  // system profile would never be opened.
  EXPECT_TRUE(LoadBuiltInCmykProfile());
}

// ---------------------------------------------------------------------------
// Lab

struct TLabCase {
  // Lab holds bytes: l is unsigned over 0..255, while a and b are signed.
  TRGB Rgb;
  TCIELab Lab;
};

// Red has L* of about 53.24, and 53.24*255/100 is 135.8, so 136. Blue has b* of about -107.9,
// which becomes -107; rounding to nearest or down would give -108.
TEST(LabTest, RgbToLabUsesTheInverseOfTheLByteScale) {
  // L byte = round(L* x 255 / 100); a and b truncated toward zero.
  const TLabCase cases[] = {
      {CreateRGB(255, 255, 255), {255, 0, 0}},   {CreateRGB(0, 0, 0), {0, 0, 0}},
      {CreateRGB(255, 0, 0), {136, 80, 67}},     {CreateRGB(0, 0, 255), {82, 79, -107}},
      {CreateRGB(0, 255, 255), {232, -48, -14}}, {CreateRGB(128, 128, 128), {137, 0, 0}},
  };
  for (const auto& c : cases) {
    const TCIELab lab = RgbToLabColor(c.Rgb);
    EXPECT_EQ(Hex(&lab, 3), Hex(&c.Lab, 3)) << RgbHex(c.Rgb);
  }
}

// An L byte of 250 is L* 98.04, which comes back as gray 249 or f9, not 250, because L* is not
// linear in sRGB levels. The array and struct forms are both used.
TEST(LabTest, LabToRgbValues) {
  const uint8_t white[3] = {255, 0, 0};
  const uint8_t almostWhite[3] = {250, 0, 0};
  EXPECT_EQ(RgbHex(LabToRgbColor(white)), "ffffff");
  EXPECT_EQ(RgbHex(LabToRgbColor(almostWhite)), "f9f9f9");
  EXPECT_EQ(RgbHex(LabToRgbColor(TCIELab{0, 0, 0})), "000000");
}

// For neutral input a and b must be exactly 0, or grays would pick up a tint. Lightness may move
// by one level on the way back, but black and white may not move at all.
TEST(LabTest, GrayRoundTripWithinOneLevelAndExactAtTheEnds) {
  for (int v = 0; v < 256; ++v) {
    const auto level = static_cast<uint8_t>(v);
    const TCIELab lab = RgbToLabColor(CreateRGB(level, level, level));
    EXPECT_EQ(lab.a, 0) << v;
    EXPECT_EQ(lab.b, 0) << v;
    const TRGB back = LabToRgbColor(lab);
    EXPECT_NEAR(back.r, v, 1) << v;
    EXPECT_NEAR(back.g, v, 1) << v;
    EXPECT_NEAR(back.b, v, 1) << v;
  }
  EXPECT_EQ(RgbHex(LabToRgbColor(RgbToLabColor(CreateRGB(255, 255, 255)))), "ffffff");
  EXPECT_EQ(RgbHex(LabToRgbColor(RgbToLabColor(CreateRGB(0, 0, 0)))), "000000");
}

// Eight-bit L and whole a and b units cannot bring every colour back to the
// same RGB bytes (dark channels of saturated colours move most), but the
// colour that comes back has the Lab encoding it went out with, within one unit.
bool LabNear(TCIELab a, TCIELab b) {
  // Subtraction promotes the bytes to int, so differences of signed and unsigned channels cannot
  // wrap.
  return std::abs(a.l - b.l) <= 1 && std::abs(a.a - b.a) <= 1 && std::abs(a.b - b.b) <= 1;
}

// Steps of 5 reach both 0 and 255, giving 52 values per channel and 140,608 colours. The
// comparison is made in Lab, since the RGB bytes may differ.
TEST(LabTest, ColourRoundTripKeepsTheLabEncoding) {
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 5) {
        const TCIELab lab =
            RgbToLabColor(CreateRGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
        const TCIELab again = RgbToLabColor(LabToRgbColor(lab));
        // ASSERT stops at the first bad colour; EXPECT could print thousands of failures.
        ASSERT_TRUE(LabNear(lab, again)) << r << "," << g << "," << b << ": " << Hex(&lab, 3) << " then "
                                         << Hex(&again, 3);
      }
    }
  }
}

TEST(LabTest, ImageRoundTripThroughCIELab) {
  TPxBitmap image(16, 16, px24RGB);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      image.SetPixelRGB(x, y, CreateRGB(static_cast<uint8_t>(x * 17), static_cast<uint8_t>(y * 17), 128));
  }
  image.SetPixelFormat(pxCIELab);
  ASSERT_EQ(image.GetPixelFormat(), pxCIELab);
  // The first Lab encoding is copied before the round trip, since the conversions below overwrite
  // the image itself.
  TPxBitmap lab;
  lab.Assign(image);
  image.SetPixelFormat(px24RGB);
  image.SetPixelFormat(pxCIELab);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      TCIELab a;
      TCIELab b;
      // Lab pixels are three packed bytes, so pixel x starts at byte 3*x of the scanline.
      std::memcpy(&a, lab.GetScanline(y) + 3 * x, 3);
      std::memcpy(&b, image.GetScanline(y) + 3 * x, 3);
      EXPECT_TRUE(LabNear(a, b)) << x << "," << y << ": " << Hex(&a, 3) << " then " << Hex(&b, 3);
    }
  }
}

// ---------------------------------------------------------------------------
// Row converter

std::string ConvertRow(const std::string& inputHex, int inputFormat, int width, int outputFormat,
                       const std::string& outputFill = "") {
  // The output is filled with 5a beforehand, so a conversion that leaves the row alone can be told
  // from one that writes zeros. No parameters are passed, so no input profile takes part.
  const std::string input = folio::test::BytesOfHex(inputHex);
  std::string output = outputFill.empty()
                           ? std::string(static_cast<size_t>(width * RowLayoutBytesPerPixel(outputFormat)), '\x5a')
                           : folio::test::BytesOfHex(outputFill);
  ConvertPixelRow(input.data(), inputFormat, output.data(), nullptr, width, outputFormat);
  return folio::test::HexOf(output);
}

// Input and Output are hex bytes in memory order. Name becomes part of the test's name and must be
// unique and alphanumeric for GoogleTest.
struct TRowCase {
  const char* Name;
  int InputFormat;
  const char* Input;
  int Width;
  int OutputFormat;
  const char* Output;
};

class RowConverterTest : public testing::TestWithParam<TRowCase> {};

TEST_P(RowConverterTest, Converts) {
  // Without a shared profile the CMYK rows follow the exact arithmetic, so their bytes can be
  // written down in the table.
  const TCmykProfileScope noProfile("");
  const TRowCase& c = GetParam();
  EXPECT_EQ(ConvertRow(c.Input, c.InputFormat, c.Width, c.OutputFormat), c.Output);
}

// Sixteen-bit input keeps the high byte: the bytes 34 12 are 0x1234 in little-endian order and
// give 12. The six-byte CMYK layout holds plain ink, ff for full, and skips two bytes per pixel.
// Pairs that are not handled must leave the 5a filling in place.
INSTANTIATE_TEST_SUITE_P(
    Pairs, RowConverterTest,
    testing::Values(TRowCase{"RgbToBgr", rlRGB, "010203aabbcc", 2, rlBGR, "030201ccbbaa"},
                    TRowCase{"BgrCopy", rlBGR, "010203aabbcc", 2, rlBGR, "010203aabbcc"},
                    TRowCase{"BgrToCmyk", rlBGR, "0000ff000000", 2, rlCMYK, "ff0000ff00000001"},
                    TRowCase{"BgrToLab", rlBGR, "ffffff0000ff", 2, rlLab, "ff0000885043"},
                    TRowCase{"BgrToGrayRed", rlBGR, "0000ffffffff", 2, rlGray, "35ff"},
                    TRowCase{"CmykToBgr", rlCMYK, "00ffffffffffffff", 2, rlBGR, "ffff00ffffff"},
                    TRowCase{"InkCmykSixBytesToBgr", rlCMYKInk6, "ff000000aabb00000000ccdd", 2, rlBGR, "ffff00ffffff"},
                    TRowCase{"LabToBgr", rlLab, "ff0000fa0000", 2, rlBGR, "fffffff9f9f9"},
                    TRowCase{"Rgb16ToBgr", rlRGB16, "3412785600bc", 1, rlBGR, "bc5612"},
                    TRowCase{"Rgb16BigEndianToBgr", rlRGB16BE, "123456789abc", 1, rlBGR, "9a5612"},
                    TRowCase{"YCbCrToBgr", rlYCbCr, "ff80ff808080", 2, rlBGR, "ffa4ff808080"},
                    TRowCase{"YCbCrClampsBelowZero", rlYCbCr, "000000", 1, rlBGR, "008700"},
                    TRowCase{"GrayWithoutProfileLeavesTheRow", rlGray, "8040", 2, rlBGR, "5a5a5a5a5a5a"},
                    TRowCase{"UnlistedPairLeavesTheRow", rlCMYK, "00000000", 1, rlGray, "5a"}),
    [](const testing::TestParamInfo<TRowCase>& Case) { return std::string(Case.param.Name); });

// Output pixel 0 takes bytes 0..3, and byte 3 is where input pixel 1 begins. A plain forward loop
// would destroy input that has not been read yet.
TEST(RowConverterInPlaceTest, WiderOutputInTheSameBufferReadsEveryInputPixel) {
  const TCmykProfileScope noProfile("");
  // Three BGR pixels become three CMYK pixels in one buffer.
  std::string buffer = folio::test::BytesOfHex("0000ff00ff00ff0000000000");
  // The buffer has to be sized for the wider side, 3*4 = 12 bytes, although the input uses only
  // the first 9.
  ConvertPixelRow(buffer.data(), rlBGR, buffer.data(), nullptr, 3, rlCMYK);
  EXPECT_EQ(folio::test::HexOf(buffer), "ff0000ff00ff00ff0000ffff");
}

// Runs with the arithmetic and with the profile, because both have to cope with output written
// over their own input.
TEST(RowConverterInPlaceTest, NarrowerOutputInTheSameBufferMatchesASeparateOne) {
  for (const std::string& path : {std::string(), kCmykProfile}) {
    const TCmykProfileScope profile(path);
    std::string row(4 * 600, '\0');
    // The i/5 term breaks up the regular steps, so neighbouring pixels differ and a misplaced read
    // shows.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>(i * 7 + i / 5);
    std::string separate(3 * 600, '\0');
    ConvertPixelRow(row.data(), rlCMYK, separate.data(), nullptr, 600, rlBGR);
    ConvertPixelRow(row.data(), rlCMYK, row.data(), nullptr, 600, rlBGR);
    // Only the first 1800 bytes are output; what lies behind them in the 2400-byte buffer is left
    // over from the input.
    EXPECT_EQ(folio::test::HexOf(row.substr(0, separate.size())), folio::test::HexOf(separate)) << path;
  }
}

// The words must be read as big-endian even though input and output share the buffer: 1234 5678
// 9abc gives the high bytes 12, 56, 9a, stored blue first as 9a5612.
TEST(RowConverterInPlaceTest, BigEndianWordsInTheSameBuffer) {
  std::string buffer = folio::test::BytesOfHex("123456789abc");
  ConvertPixelRow(buffer.data(), rlRGB16BE, buffer.data(), nullptr, 1, rlBGR);
  EXPECT_EQ(folio::test::HexOf(buffer.substr(0, 3)), "9a5612");
}

TEST(RowConverterWeightsTest, GrayUsesTheProcessWideWeights) {
  // The third weight belongs to blue: with all 100 there, a pixel whose blue is 7f turns into gray
  // 7f. The scoped value puts the shared weights back for later tests.
  const TScopedValue weights(GrayWeights, TGrayWeights{0, 0, 100, 0});
  EXPECT_EQ(ConvertRow("7f0000", rlBGR, 1, rlGray), "7f");
}

// The file's profile is applied only when switched on, present, valid and not applied yet.
class RowProfileTest : public testing::Test {
protected:
  // Works out two reference rows, one through the profile and one by arithmetic. The tests then
  // tell which path ran by comparing with them, which is why the references must differ.
  void SetUp() override {
    cmykRow = folio::test::BytesOfHex(
        "00ffffff"
        "ff00ffff"
        "8080807f");
    withProfile = ConvertWith(kCmykProfile);
    arithmetic = ConvertWith("");
    ASSERT_NE(withProfile, arithmetic);
  }

  // The row converted with the shared CMYK profile set to Path, without parameters.
  std::string ConvertWith(const std::string& Path) {
    // Ends with the function, so the shared path is back at the system profile before the next
    // conversion.
    const TCmykProfileScope profile(Path);
    std::string out(9, '\0');
    ConvertPixelRow(cmykRow.data(), rlCMYK, out.data(), nullptr, 3, rlBGR);
    return out;
  }

  // The shared CMYK profile is switched off here, so a managed result can come only from a profile
  // held in params.
  std::string ConvertWithParams(TIOParamsVals& params) {
    const TCmykProfileScope noProfile("");
    std::string out(9, '\0');
    ConvertPixelRow(cmykRow.data(), rlCMYK, out.data(), &params, 3, rlBGR);
    return out;
  }

  // Cyan, magenta and a mixed colour, four bytes each.
  std::string cmykRow;
  std::string withProfile;
  std::string arithmetic;
};

// Having a valid profile in the parameters is not enough: the first conversion runs before
// ApplyInputProfiles is switched on and must stay arithmetic.
TEST_F(RowProfileTest, InputProfileAppliedWhenSwitchedOn) {
  TIOParamsVals params(nullptr);
  params.InputICCProfile().LoadFromFile(NativePathToWide(kCmykProfile));
  ASSERT_TRUE(params.InputICCProfile().IsValid());
  EXPECT_EQ(ConvertWithParams(params), arithmetic);
  const TScopedValue on(ApplyInputProfiles, true);
  EXPECT_EQ(ConvertWithParams(params), withProfile);
  // Once its transform has been used and freed, the profile is left alone.
  params.InputICCProfile().FreeTransform();
  EXPECT_TRUE(params.InputICCProfile().IsApplied());
  EXPECT_EQ(ConvertWithParams(params), arithmetic);
}

// Junk bytes load without an exception but leave the profile invalid. The default profile is
// consulted next, while the junk is still in place.
TEST_F(RowProfileTest, DefaultProfileStandsInForAnInvalidInputProfile) {
  const TScopedValue on(ApplyInputProfiles, true);
  TIOParamsVals params(nullptr);
  const std::string junk(200, 'x');
  params.InputICCProfile().LoadFromBuffer(junk.data(), static_cast<int64_t>(junk.size()));
  EXPECT_EQ(ConvertWithParams(params), arithmetic);
  params.DefaultICCProfile().LoadFromFile(NativePathToWide(kCmykProfile));
  EXPECT_EQ(ConvertWithParams(params), withProfile);
}

// A valid RGB profile cannot read CMYK input, so the transform fails and the row still has to be
// written by arithmetic.
TEST_F(RowProfileTest, AProfileOfAnotherColourSpaceFallsBackToArithmetic) {
  const TScopedValue on(ApplyInputProfiles, true);
  TIOParamsVals params(nullptr);
  params.InputICCProfile().LoadFromFile(NativePathToWide(kRgbProfile));
  ASSERT_TRUE(params.InputICCProfile().IsValid());
  EXPECT_EQ(ConvertWithParams(params), arithmetic);
}

// Gray has no arithmetic path in the row converter, so a written row already shows that the
// profile was used; transicc then confirms the values.
TEST(RowProfileGrayTest, GrayConvertsThroughItsProfileAsTransiccDoes) {
  REQUIRE_TOOL("transicc");
  const std::string grayProfile = "/usr/share/color/icc/ghostscript/default_gray.icc";
  const TScopedValue on(ApplyInputProfiles, true);
  TIOParamsVals params(nullptr);
  params.InputICCProfile().LoadFromFile(NativePathToWide(grayProfile));
  ASSERT_TRUE(params.InputICCProfile().IsValid());
  const std::string gray = folio::test::BytesOfHex("00408099ff");
  std::string out(15, '\0');
  ConvertPixelRow(gray.data(), rlGray, out.data(), &params, 5, rlBGR);
  std::vector<std::vector<double>> levels;
  for (unsigned char v : gray) levels.push_back({static_cast<double>(v)});  // gray in 0..255
  const auto expected = RunTransicc(std::string("-ew ").append(Option("-i", grayProfile)).append(" -o*sRGB"), levels);
  ASSERT_EQ(expected.size(), gray.size());
  for (size_t i = 0; i < gray.size(); ++i) {
    ASSERT_EQ(expected[i].size(), 3u);
    for (int c = 0; c < 3; ++c) {
      // The output is blue first and transicc prints red first: channel c is at i*3 + 2 - c, so
      // red of pixel 1 is byte 5.
      EXPECT_NEAR(static_cast<uint8_t>(out[i * 3 + 2 - static_cast<size_t>(c)]),
                  expected[i][static_cast<size_t>(c)] >> 8, 1)
          << "pixel " << i << " channel " << c;
    }
  }
}

// ---------------------------------------------------------------------------
// ICC profiles

std::string ProfileBytes(const std::string& path) { return folio::test::ReadFileBytes(path); }

// ICC numbers are big-endian: 1001 is written as 00 00 03 e9, highest byte first.
void PutBigEndian32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// A profile-shaped block: header, a tag table of `count` (claimed) entries
// of which the first is a "cprt" text tag, then the text.
std::string TextProfile(uint32_t claimedCount, const std::string& text, uint32_t tagOffsetShift = 0) {
  // The header has 128 bytes, the tag count 4 and one table entry 12, so the text tag starts at
  // byte 144.
  std::string bytes(132 + 12, '\0');
  PutBigEndian32(bytes, 128, claimedCount);
  bytes.replace(132, 4, "cprt");
  const auto offset = static_cast<uint32_t>(bytes.size());
  PutBigEndian32(bytes, 136, offset + tagOffsetShift);
  // The size covers the type name, four reserved bytes, the text and its closing zero: "Free to
  // use" gives 8 + 11 + 1 = 20.
  PutBigEndian32(bytes, 140, static_cast<uint32_t>(8 + text.size() + 1));
  bytes += "text";
  bytes += std::string(4, '\0');
  bytes += text;
  bytes += '\0';
  return bytes;
}

TEST(IccTest, SystemProfileOpensWithTheTextsExiftoolReads) {
  REQUIRE_TOOL("exiftool");
  const auto result = folio::test::RunCommand(
      std::string("exiftool -s3 -ProfileDescription -ProfileCopyright ").append(folio::test::ShellQuote(kCmykProfile)));
  ASSERT_EQ(result.ExitCode, 0);
  std::istringstream lines(result.Output);
  std::string description;
  std::string copyright;
  std::getline(lines, description);
  std::getline(lines, copyright);
  ASSERT_FALSE(description.empty());

  TPxICC icc;
  icc.LoadFromFile(NativePathToWide(kCmykProfile));
  EXPECT_TRUE(icc.IsValid());
  // Loading only opens the profile; a transform is not built until colours are converted.
  EXPECT_FALSE(icc.IsTransforming());
  EXPECT_EQ(icc.RawLength(), static_cast<int>(ProfileBytes(kCmykProfile).size()));
  EXPECT_EQ(icc.Description(), description);
  EXPECT_EQ(icc.Copyright(), copyright);
}

TEST(IccTest, TextsAreReadOnlyFromAPlausibleTagTable) {
  // The same object is loaded again and again, so an empty text below also shows that the text of
  // the previous load was dropped.
  TPxICC icc;
  const std::string good = TextProfile(1, "Free to use");
  icc.LoadFromBuffer(good.data(), static_cast<int64_t>(good.size()));
  EXPECT_FALSE(icc.IsValid());  // no real profile behind the table
  EXPECT_EQ(icc.RawLength(), static_cast<int>(good.size()));
  EXPECT_EQ(icc.Copyright(), "Free to use");

  // The table claims 1001 entries but has room for one; trusting the count would read far past the
  // block.
  const std::string tooMany = TextProfile(1001, "Free to use");
  icc.LoadFromBuffer(tooMany.data(), static_cast<int64_t>(tooMany.size()));
  EXPECT_EQ(icc.Copyright(), "");

  // Points the tag to byte 1144 of a block that has only 164 bytes.
  const std::string outside = TextProfile(1, "Free to use", 1000);
  icc.LoadFromBuffer(outside.data(), static_cast<int64_t>(outside.size()));
  EXPECT_EQ(icc.Copyright(), "");

  // A tag of 1,000 bytes or more is skipped; a text without its zero ends with the tag.
  const std::string longText = TextProfile(1, std::string(1000, 'c'));
  // The tag is 8 + 1000 + 1 = 1009 bytes long.
  icc.LoadFromBuffer(longText.data(), static_cast<int64_t>(longText.size()));
  EXPECT_EQ(icc.Copyright(), "");
  std::string unterminated = TextProfile(1, "abc");
  unterminated.pop_back();
  // The size is corrected to 11 after the zero is removed, so the tag still lies inside the block
  // and only the terminator is missing.
  PutBigEndian32(unterminated, 140, 8 + 3);
  icc.LoadFromBuffer(unterminated.data(), static_cast<int64_t>(unterminated.size()));
  EXPECT_EQ(icc.Copyright(), "abc");

  // A bare header without a tag count: the bytes are kept, but there is no table to read texts
  // from.
  const std::string shortBlock(128, 'p');
  icc.LoadFromBuffer(shortBlock.data(), static_cast<int64_t>(shortBlock.size()));
  EXPECT_EQ(icc.RawLength(), 128);
  EXPECT_FALSE(icc.IsValid());
  EXPECT_EQ(icc.Copyright(), "");
  EXPECT_EQ(icc.Description(), "");
}

// With false the profile is stored behind a four-byte length, so that other data can follow it;
// with true it is the bare bytes of an ordinary profile file.
TEST(IccTest, StreamFormsRoundTrip) {
  const std::string bytes = ProfileBytes(kCmykProfile);
  TPxICC icc;
  icc.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));

  TMemoryStream prefixed;
  icc.SaveToStream(prefixed, false);
  EXPECT_EQ(prefixed.GetSize(), static_cast<int64_t>(bytes.size()) + 4);
  const std::string& written = prefixed.DataString();
  // The length is put together by hand, lowest byte first, which pins the stored byte order
  // whatever the host uses.
  const uint32_t length = static_cast<uint8_t>(written[0]) | static_cast<uint8_t>(written[1]) << 8 |
                          static_cast<uint8_t>(written[2]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(written[3])) << 24;
  EXPECT_EQ(length, bytes.size());
  prefixed.SetPosition(0);
  TPxICC loaded;
  loaded.LoadFromStream(prefixed, false);
  EXPECT_TRUE(loaded.IsValid());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.Raw()), static_cast<size_t>(loaded.RawLength())), bytes);

  TMemoryStream plain;
  loaded.SaveToStream(plain, true);
  EXPECT_EQ(plain.DataString(), bytes);
  plain.SetPosition(0);
  TPxICC standard;
  standard.LoadFromStream(plain, true);
  EXPECT_TRUE(standard.IsValid());
  EXPECT_EQ(standard.Description(), icc.Description());
}

// The prefix reads 0x7fffffff, over two billion bytes, while only two follow. The load must raise
// and leave the object empty, not holding a partial profile.
TEST(IccTest, ALengthBeyondTheStreamIsRefused) {
  TMemoryStream stream(folio::test::BytesOfHex("ffffff7f0102"));
  TPxICC icc;
  EXPECT_THROW(icc.LoadFromStream(stream, false), EReadError);
  EXPECT_EQ(icc.RawLength(), 0);
  EXPECT_FALSE(icc.IsValid());
}

TEST(IccTest, MissingFileRaises) {
  TPxICC icc;
  EXPECT_THROW(icc.LoadFromFile(u"/nonexistent/profile.icc"), EFOpenError);
}

// The built-in sRGB profile has no raw bytes and is valid all the same, so a copy cannot rely on
// the bytes alone. Assigning it must also drop the CMYK bytes copied before.
TEST(IccTest, AssignCopiesBytesAndTheSrgbProfile) {
  TPxICC source;
  source.LoadFromFile(NativePathToWide(kCmykProfile));
  TPxICC copy;
  copy.Assign(source);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.RawLength(), source.RawLength());
  EXPECT_EQ(copy.Description(), source.Description());

  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  EXPECT_TRUE(srgb.IsValid());
  EXPECT_EQ(srgb.RawLength(), 0);
  copy.Assign(srgb);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.RawLength(), 0);

  copy.Assign_LabProfileD50();
  EXPECT_FALSE(copy.IsValid());
}

// A transform is kept as long as the layouts stay the same, since rows are converted one call at a
// time and building one for each row would be slow.
TEST(IccTest, TransformIsCachedPerFormatsAndFreedAsApplied) {
  TPxICC cmyk;
  cmyk.LoadFromFile(NativePathToWide(kCmykProfile));
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  const uint8_t in[8] = {255, 255, 255, 255, 0, 255, 255, 255};
  uint8_t out[6] = {};
  ASSERT_TRUE(cmyk.Transform(srgb, rlCMYK, rlBGR, 0, 0, in, out, 2));
  EXPECT_EQ(Hex(out, 3), "ffffff");  // no ink is white
  void* first = cmyk.MSTransform();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(cmyk.Transform(srgb, rlCMYK, rlBGR, 0, 0, in, out, 2));
  // The same handle shows that the second call reused the transform.
  EXPECT_EQ(cmyk.MSTransform(), first);
  // Another input layout makes a new transform (ink bytes with a 6-byte stride).
  const uint8_t ink[6] = {0, 0, 0, 0, 9, 9};
  uint8_t white[3] = {};
  ASSERT_TRUE(cmyk.Transform(srgb, rlCMYKInk6, rlBGR, 0, 0, ink, white, 1));
  EXPECT_EQ(Hex(white, 3), "ffffff");
  EXPECT_TRUE(cmyk.IsApplied());  // the first transform was freed
  // Frees the current transform but keeps the applied mark; Clear, below, resets the mark as well.
  cmyk.FreeTransform();
  EXPECT_FALSE(cmyk.IsTransforming());
  cmyk.Clear();
  EXPECT_FALSE(cmyk.IsApplied());
  EXPECT_FALSE(cmyk.IsValid());
}

TEST(IccTest, TransformRefusesWhatItCannotWrite) {
  TPxICC cmyk;
  cmyk.LoadFromFile(NativePathToWide(kCmykProfile));
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  TPxICC empty;
  const uint8_t in[4] = {0, 0, 0, 0};
  // The filling must survive all four refused calls, so a failing Transform may not touch the
  // output before it returns false.
  uint8_t out[4] = {0x5a, 0x5a, 0x5a, 0x5a};
  EXPECT_FALSE(cmyk.Transform(srgb, rlCMYK, rlGray, 0, 0, in, out, 1));  // output layout never written
  EXPECT_FALSE(cmyk.Transform(srgb, rlGray, rlBGR, 0, 0, in, out, 1));   // gray input, CMYK profile
  EXPECT_FALSE(cmyk.Transform(empty, rlCMYK, rlBGR, 0, 0, in, out, 1));
  EXPECT_FALSE(cmyk.Transform(srgb, 9, rlBGR, 0, 0, in, out, 1));
  EXPECT_EQ(Hex(out, 4), "5a5a5a5a");
}

// The destination profile is part of what identifies a cached transform, not just the two layout
// codes.
TEST(IccTest, DestinationChangeMakesANewTransform) {
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  TPxICC cmyk;
  cmyk.LoadFromFile(NativePathToWide(kCmykProfile));
  const uint8_t red[3] = {0, 0, 255};
  uint8_t viaCmyk[4] = {};
  ASSERT_TRUE(srgb.Transform(cmyk, rlBGR, rlCMYK, 0, 0, red, viaCmyk, 1));
  // The same codes towards a profile that cannot take CMYK must not reuse the cached transform.
  TPxICC rgb;
  rgb.LoadFromFile(NativePathToWide(kRgbProfile));
  uint8_t other[4] = {0x5a, 0x5a, 0x5a, 0x5a};
  // Reusing the cached transform would succeed here and write CMYK for the wrong profile, so false
  // and an untouched buffer are the proof that a new one was tried.
  EXPECT_FALSE(srgb.Transform(rgb, rlBGR, rlCMYK, 0, 0, red, other, 1));
  EXPECT_EQ(Hex(other, 4), "5a5a5a5a");
}

// Includes negative a and b values, which show whether the signed bytes reach the transform with
// the right sign.
TEST(IccTest, LabInputMatchesTransicc) {
  REQUIRE_TOOL("transicc");
  TPxICC lab;
  lab.LoadFromFile(NativePathToWide(kLabProfile));
  ASSERT_TRUE(lab.IsValid());
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  const std::vector<TCIELab> inputs = {{255, 0, 0}, {136, 80, 67}, {82, 79, -107}, {200, -60, 40}, {60, 10, -20}};
  std::vector<uint8_t> row(inputs.size() * 3);
  std::memcpy(row.data(), inputs.data(), row.size());
  std::ostringstream text;
  std::vector<uint8_t> out(inputs.size() * 3);
  ASSERT_TRUE(lab.Transform(srgb, rlLab, rlBGR, 0, 0, row.data(), out.data(), static_cast<int>(inputs.size())));
  // transicc reads L*, a*, b* as numbers; L* of a byte v is v*100/255.
  folio::test::TTempDir dir;
  // Casting to int prints numbers instead of characters. A byte of 136 goes out as 136*100/255,
  // about 53.33.
  for (const auto& c : inputs) text << c.l * 100.0 / 255 << ' ' << int{c.a} << ' ' << int{c.b} << '\n';
  folio::test::WriteFileBytes(dir / "lab.txt", text.str());
  // There is no -ew here, so the results are read as plain numbers on a 0..255 scale and not
  // shifted.
  std::string command = "transicc -n -t0 -c2 ";
  command.append(Option("-i", kLabProfile))
      .append(" -o*sRGB < ")
      .append(folio::test::ShellQuote((dir / "lab.txt").string()));
  const auto result = folio::test::RunCommand(command);
  ASSERT_EQ(result.ExitCode, 0);
  std::istringstream values(result.Output);
  for (size_t i = 0; i < inputs.size(); ++i) {
    double rgb[3];
    ASSERT_TRUE(values >> rgb[0] >> rgb[1] >> rgb[2]);
    const int ours[3] = {out[i * 3 + 2], out[i * 3 + 1], out[i * 3]};
    // Our transform interpolates in a precalculated grid, transicc's float
    // transform does not: they differ by a few levels near the gamut's edge.
    // Signed a and b staged as unsigned would be off by far more.
    for (int c = 0; c < 3; ++c) {
      // Colours outside sRGB can give values below 0 or above 255, whereas our bytes are already
      // limited to that range.
      const double expected = std::clamp(rgb[c], 0.0, 255.0);
      EXPECT_NEAR(ours[c], expected, 8) << "input " << i << " channel " << c;
    }
  }
}

TEST(IccTest, ConvertBitmapThroughProfiles) {
  TPxICC cmyk;
  cmyk.LoadFromFile(NativePathToWide(kCmykProfile));
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  TPxBitmap image(5, 3, pxCMYK);
  test::FillPattern(image, 4);
  // A marked alpha value shows that the conversion changes the colours but carries the alpha
  // channel over.
  image.GetAlphaChannel()->SetPixelByte(1, 1, 9);
  TPxBitmap expected(5, 3, px24RGB);
  for (int y = 0; y < 3; ++y) {
    // The expected rows are made first, because ConvertBitmap replaces the pixels of the image it
    // is given.
    ASSERT_TRUE(cmyk.Transform(srgb, rlCMYK, rlBGR, 0, 0, image.GetScanline(y), expected.GetScanline(y), 5));
  }
  ASSERT_TRUE(cmyk.ConvertBitmap(image, px24RGB, srgb));
  // ConvertBitmap frees its transform when done, unlike Transform, which leaves it cached for the
  // next row.
  EXPECT_FALSE(cmyk.IsTransforming());
  EXPECT_EQ(image.GetPixelFormat(), px24RGB);
  // Fifteen bytes are five pixels of three bytes; padding at the end of a row is left out.
  EXPECT_EQ(test::ReadRows(image, 15), test::ReadRows(expected, 15));
  EXPECT_EQ(image.GetPixelAlpha(1, 1), 9);

  // Formats without a layout, and results that cannot be written, change nothing.
  TPxBitmap bits(5, 3, px1g);
  EXPECT_FALSE(cmyk.ConvertBitmap(bits, px24RGB, srgb));
  EXPECT_EQ(bits.GetPixelFormat(), px1g);
  TPxBitmap rgb(5, 3, px24RGB);
  test::FillPattern(rgb, 2);
  // Taken before the refused call, so that format and pixels can both be shown to be unchanged.
  const auto before = test::ReadRows(rgb);
  EXPECT_FALSE(srgb.ConvertBitmap(rgb, px8g, cmyk));
  EXPECT_EQ(rgb.GetPixelFormat(), px24RGB);
  EXPECT_EQ(test::ReadRows(rgb), before);
}

TEST(IccTest, ApplyAndApplyInPlaceAgree) {
  TPxICC srgb;
  srgb.Assign_sRGBProfile();
  TPxICC cmyk;
  cmyk.LoadFromFile(NativePathToWide(kCmykProfile));
  TPxBitmap source(6, 4, px24RGB);
  test::FillPattern(source, 7);
  TPxBitmap converted;
  // The target starts empty and must receive both its size and the format that belongs to the
  // output layout.
  ASSERT_TRUE(srgb.Apply(source, rlBGR, converted, rlCMYK, cmyk, 0, 0));
  EXPECT_EQ(converted.GetPixelFormat(), pxCMYK);
  EXPECT_EQ(converted.GetWidth(), 6);
  EXPECT_EQ(converted.GetHeight(), 4);

  // In place, into a container whose rows hold the wider CMYK pixels.
  TPxBitmap inPlace(6, 4, pxCMYK);
  // Copies 6*3 = 18 bytes of BGR into rows with room for 6*4 = 24. The container's format says
  // CMYK, but the layout codes passed to Apply2 decide how the bytes are read.
  for (int y = 0; y < 4; ++y) std::memcpy(inPlace.GetScanline(y), source.GetScanline(y), 18);
  ASSERT_TRUE(srgb.Apply2(inPlace, rlBGR, rlCMYK, cmyk, 0, 0));
  EXPECT_EQ(test::ReadRows(inPlace, 24), test::ReadRows(converted, 24));
  // A row too short for the layout is refused.
  TPxBitmap narrow(6, 4, px8g);
  // A row of six gray pixels does not have the 24 bytes that CMYK output needs, so going on would
  // write past the row.
  EXPECT_FALSE(srgb.Apply2(narrow, rlBGR, rlCMYK, cmyk, 0, 0));
}

}  // namespace
}  // namespace folio::imaging

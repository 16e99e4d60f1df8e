// Rendering of the pixel container: every combination of CombinePixel and
// the alpha blend against a reference written in Python from the formulas,
// the row renderer of every source format against the container's own pixel
// reader, filtered rendering against resampling first, clipping, tables and
// the rectangle stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/colorconv.h"
#include "imaging/io/render.h"
#include "imaging/io/resample.h"
#include "imaging/io/resamplenearest.h"
#include "tests/imaging/io/ResampleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

// Hands the script to python3 through a file, so its quotes and line breaks never meet the shell;
// only the file's path is quoted. The exit code is checked with EXPECT_EQ because gtest's ASSERT
// macros need a function that returns void. A script that fails is therefore reported here, and
// the caller still goes on with whatever output there was.
std::string RunPython(const std::string& Script) {
  folio::test::TTempDir dir;
  const auto file = dir / "script.py";
  folio::test::WriteFileBytes(file, Script);
  const folio::test::TRunResult result = folio::test::RunCommand("python3 " + folio::test::ShellQuote(file.string()));
  EXPECT_EQ(result.ExitCode, 0);
  return result.Output;
}

// The combinations, written from their definitions. Pixels are (b, g, r).
const char kReference[] = R"PY(
import math, colorsys
T = [round(64 - 64 * math.cos(math.pi * i / 255)) for i in range(256)]
WR, WG, WB = 21, 71, 8
def clamp(v): return max(0, min(255, v))
def channel(op, s, d):
    if op == 0: return s
    if op == 1: return min(255, s + d)
    if op == 2: return abs(d - s)
    if op == 3: return d // max(s, 1)
    if op == 4: return (s * d) >> 8
    if op == 5: return d | s
    if op == 6: return d & s
    if op == 7: return d ^ s
    if op == 8: return max(d, s)
    if op == 9: return min(d, s)
    if op == 10: return (s + d) >> 1
    if op == 11: return int(255 - (255 - d) * (255 - s) / 255)
    if op == 12: return 255 - abs(255 - s - d)
    if op == 13: return d + s - (s * d) // 128
    if op == 14: return (s * d) >> 7 if d < 128 else 255 - (((255 - d) * (255 - s)) >> 7)
    if op == 15: return (s * d) >> 7 if s < 128 else 255 - (((255 - d) * (255 - s)) >> 7)
    if op == 16:
        a, b = s / 255, d / 255
        x = math.sqrt(b) * (2 * a - 1) + 2 * b * (1 - a) if a >= 0.5 else b * b * (1 - 2 * a) + 2 * a * b
        return int(x * 255)
    if op == 17:
        m = (s * d) // 256
        c = 255 - ((255 - d) * (255 - s)) // 256
        return m + (((c - m) * d) >> 8)
    if op == 18: return 255 if s == 255 else min(255, (d * 256) // (255 - s))
    if op == 19: return 0 if s == 0 else max(0, 255 - ((255 - d) * 256) // s)
    if op == 20: return 255 if d == 255 else min(255, (s * 256) // (255 - d))
    if op == 21: return 0 if d == 0 else max(0, 255 - ((255 - s) * 256) // d)
    if op == 22:
        if s + d > 255: return max(0, 255 - (128 * (255 - s)) // d)
        return 255 if s == 255 else min(255, (d * 128) // (255 - s))
    if op == 23:
        if s + d > 255: return max(0, 255 - (128 * (255 - d)) // s)
        return 255 if d == 255 else min(255, (s * 128) // (255 - d))
    if op == 24: return 255 if s == 255 else min(255, (d * d) // (255 - s))
    if op == 25: return 255 if d == 255 else min(255, (s * s) // (255 - d))
    if op == 26: return 0 if s == 0 else max(0, 255 - ((255 - d) ** 2) // s)
    if op == 27: return 0 if d == 0 else max(0, 255 - ((255 - s) ** 2) // d)
    if op == 28: return clamp(s + d - 256)
    if op == 29: return min(255, T[s] + T[d])
    if op == 30: return clamp(d + 2 * s - 256)
def hsl(p): return colorsys.rgb_to_hls(p[2] / 255, p[1] / 255, p[0] / 255)
def from_hsl(h, l, s):
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return [round(b * 255), round(g * 255), round(r * 255)]
def gray(p): return (p[2] * WR + p[1] * WG + p[0] * WB) // 100
def combine(op, s, d, row):
    if op <= 30: return [clamp(channel(op, s[c], d[c])) for c in range(3)]
    if op == 31: return [d[0], d[1], s[2]]
    if op == 32: return [d[0], s[1], d[2]]
    if op == 33: return [s[0], d[1], d[2]]
    if 34 <= op <= 37:
        hs, ls, ss = hsl(s)
        hd, ld, sd = hsl(d)
        if op == 34: return from_hsl(hs, ld, sd)
        if op == 35: return from_hsl(hd, ld, ss)
        if op == 36: return from_hsl(hs, ld, ss)
        return from_hsl(hs, ls, sd)
    if op == 38: return [gray(s), gray(s), gray(d)]
    if op == 39: return [s[0], s[1], d[2]]
    if op == 40:
        dr, dg, db, sr, sg, sb = d[2], d[1], d[0], s[2], s[1], s[0]
        r = 0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr - 0.0879388 * sg - 0.00155529 * sb
        g = -0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr + 0.73364 * sg - 0.0184503 * sb
        b = -0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db - 0.0721527 * sr - 0.112961 * sg + 1.2264 * sb
        return [clamp(round(b)), clamp(round(g)), clamp(round(r))]
    if op == 41: return list(s) if row % 2 == 0 else list(d)
    if op == 42: return list(s) if row % 2 == 1 else list(d)
    return list(d)
def blend(d, c, w):
    if w >= 255: return list(c)
    if w <= 0: return list(d)
    return [d[i] + (((c[i] - d[i]) * (w * 1024)) >> 18) for i in range(3)]
)PY";

// The values 0 and 255 reach the branches that guard a division, such as operation 18, which
// returns 255 for s == 255 instead of dividing by 255 - s. The values 127, 128 and 191 lie around
// the point where operations 14 and 15 change formula. BlendOnAGridOfAlphaAndTransparency writes
// the count of 8 into its script text, so adding or removing a pixel means changing that text too.
const std::vector<TRGB> kPixels = {{0, 0, 0},      {255, 255, 255}, {1, 128, 254}, {200, 100, 50},
                                   {64, 191, 127}, {255, 0, 128},   {30, 30, 200}, {128, 128, 128}};

// Writes kPixels as a Python list of (b, g, r) tuples, so that both sides compute from the same
// colours; the first entry becomes "(0,0,0),". The int{} is needed because a uint8_t streams as a
// character. Python accepts the comma left after the last tuple.
std::string PyPixels() {
  std::ostringstream list;
  list << "[";
  for (const TRGB& p : kPixels) list << "(" << int{p.b} << "," << int{p.g} << "," << int{p.r} << "),";
  list << "]";
  return list.str();
}

// Relies on the hue and luminosity operations standing in one unbroken run of the enumeration. The
// reference treats 34 to 37 as that run.
bool IsHslOperation(int Operation) { return Operation >= pxlHue && Operation <= pxlLuminosity; }

// Every operation on every pair of the pixels, on an even and an odd row.
TEST(CombinePixel, EveryOperationMatchesItsFormula) {
  REQUIRE_TOOL("python3");
  std::string script = kReference;
  script += "P = " + PyPixels() + "\n";
  // The script nests op, s, d and row exactly as the C++ loops below, because results are matched
  // by position alone. It prints 44 * 8 * 8 * 2 = 5632 lines. range(44) ends with 43, and the C++
  // loop runs up to and including kPxRenderOperationCount, so a new operation has to change both
  // sides together.
  script += "for op in range(44):\n  for s in P:\n    for d in P:\n      for row in (0, 1):\n";
  script += "        print(' '.join(map(str, combine(op, s, d, row))))\n";
  std::istringstream expected(RunPython(script));
  // 43 and beyond leave the destination: the last operation plus one checks that.
  for (int op = 0; op <= kPxRenderOperationCount; ++op) {
    for (const TRGB& s : kPixels) {
      for (const TRGB& d : kPixels) {
        // In the reference only operations 41 and 42 look at the row: they take the source on even
        // and on odd rows respectively and otherwise leave the destination. For the other
        // operations, the second row checks that the row has no influence.
        for (const int row : {0, 1}) {
          int want[3];
          expected >> want[0] >> want[1] >> want[2];
          const uint8_t source[3] = {s.b, s.g, s.r};
          // Built anew for each combination, since CombinePixel writes its result over the
          // destination it reads.
          uint8_t dest[3] = {d.b, d.g, d.r};
          CombinePixel(source, dest, static_cast<TPxRenderOperation>(op), row);
          // The reference takes operations 34 to 37 through floating-point HLS and rounds at the
          // end, so one level of difference is allowed there. The others must agree exactly.
          const int tolerance = IsHslOperation(op) ? 1 : 0;
          for (int c = 0; c < 3; ++c) {
            // ASSERT ends the test at the first wrong channel. One wrong formula would otherwise
            // repeat its message for many pixel pairs.
            ASSERT_NEAR(dest[c], want[c], tolerance)
                << "operation " << op << " s " << int(s.b) << "," << int(s.g) << "," << int(s.r) << " d " << int(d.b)
                << "," << int(d.g) << "," << int(d.r) << " row " << row << " channel " << c;
          }
        }
      }
    }
  }
}

// The blending renderer on a grid of source alpha values and
// transparencies, with the normal and a combining operation.
TEST(RenderAlpha, BlendOnAGridOfAlphaAndTransparency) {
  REQUIRE_TOOL("python3");
  const std::vector<int> alphas = {0, 1, 64, 127, 128, 200, 254, 255};
  const std::vector<int> transparencies = {255, 254, 200, 128, 1, 0};
  // 8 colours times 8 alpha values make one row of 64 pixels, so a single render call covers every
  // pairing of colour and alpha for one transparency.
  const int width = static_cast<int>(kPixels.size() * alphas.size());
  // Source pixel i: colour kPixels[i % 8], alpha alphas[i / 8]; destination pixel i: kPixels[(i * 3 + 1) % 8].
  auto source = test::MakeImage(width, 1, px24RGB, [&](int x, int, int b) {
    const TRGB p = kPixels[static_cast<size_t>(x) % kPixels.size()];
    return b == 0 ? p.b : b == 1 ? p.g : p.r;
  });
  for (int x = 0; x < width; ++x)
    source->SetPixelAlpha(x, 0, static_cast<uint8_t>(alphas[static_cast<size_t>(x) / kPixels.size()]));
  std::string script = kReference;
  // The alpha values, and on the next line the transparencies and operations, repeat the C++ lists
  // in the same order. Operations 0, 1 and 14 stand for pxlNormal, pxlAdd and pxlOverlay. A change
  // to one list without the other shifts the expected values against the pixels.
  script += "P = " + PyPixels() + "\nA = [0, 1, 64, 127, 128, 200, 254, 255]\n";
  script += "for op in (0, 1, 14):\n  for t in (255, 254, 200, 128, 1, 0):\n    for x in range(" +
            std::to_string(width) + "):\n";
  script += "      s, d, a = P[x % 8], P[(x * 3 + 1) % 8], A[x // 8]\n";
  // The weight is the smaller of transparency and alpha, not their product: 200 and 127 give 127.
  // Drawing 200 over 0 then yields (200 * 127 * 1024) >> 18 = 99. A weight of 254 would give 198,
  // since the scale is 256, which is why the reference returns the colour itself for 255.
  script += "      print(' '.join(map(str, blend(d, combine(op, s, d, 0), min(t, a)))))\n";
  std::istringstream expected(RunPython(script));
  for (const TPxRenderOperation op : {pxlNormal, pxlAdd, pxlOverlay}) {
    for (const int t : transparencies) {
      auto dest = test::MakeImage(width, 1, px24RGB, [&](int x, int, int b) {
        // The step of 3 takes the destination through all eight colours within each block of eight
        // pixels, and no source colour meets itself: index 0 meets 1, index 1 meets 4, index 2
        // meets 7. An equal pair would hide a wrong weight under the normal operation.
        const TRGB p = kPixels[static_cast<size_t>(x * 3 + 1) % kPixels.size()];
        return b == 0 ? p.b : b == 1 ? p.g : p.r;
      });
      // Source and destination rectangles are equal and the filter is rfNone, so pixel x lands on
      // pixel x and only blending can change a value.
      source->RenderToTPxBitmapEx(*dest, 0, 0, width, 1, 0, 0, width, 1, t, rfNone, op);
      for (int x = 0; x < width; ++x) {
        int want[3];
        expected >> want[0] >> want[1] >> want[2];
        const TRGB got = dest->GetPixelRGB(x, 0);
        ASSERT_EQ(got.b, want[0]) << "op " << op << " transparency " << t << " pixel " << x;
        ASSERT_EQ(got.g, want[1]);
        ASSERT_EQ(got.r, want[2]);
      }
    }
  }
}

// A frame drawn as the GIF composition draws it: transparent pixels leave
// the canvas, opaque ones are copied exactly, a frame without alpha (or a
// Full one) is copied as it stands.
TEST(RenderAlpha, FrameCompositionEdgeCases) {
  auto frame = test::MakeImage(4, 1, px24RGB, [](int, int, int) { return uint8_t{200}; });
  frame->SetPixelAlpha(0, 0, 0);
  frame->SetPixelAlpha(1, 0, 255);
  auto canvas = test::MakeImage(4, 1, px24RGB, [](int, int, int) { return uint8_t{0}; });
  TPxRenderTables tables;
  // The flag after the filter decides what becomes of the tables. It is true here and XLUT comes
  // back empty; KeptTablesAreHandedBackAndReused passes false and gets the tables filled.
  frame->RenderToTPxBitmap(*canvas, &tables, nullptr, 0, 0, 4, 1, 0, 0, 4, 1, true, false, 255, rfNone, true,
                           pxlNormal);
  EXPECT_EQ(canvas->GetPixelRGB(0, 0).g, 0);
  EXPECT_EQ(canvas->GetPixelRGB(1, 0).g, 200) << "an opaque pixel is copied exactly";
  EXPECT_TRUE(tables.XLUT.empty()) << "tables built by the call are freed";
  // Transparency 128 over an opaque source: 200 over 0 gives 100.
  auto plain = test::MakeImage(1, 1, px24RGB, [](int, int, int) { return uint8_t{200}; });
  auto half = test::MakeImage(1, 1, px24RGB, [](int, int, int) { return uint8_t{0}; });
  // The source has had no alpha set, so the transparency alone is the weight. 128 * 1024 is half
  // of 2^18, so the result is exactly half, with no rounding.
  plain->RenderToTPxBitmapEx(*half, 0, 0, 1, 1, 0, 0, 1, 1, 128, rfNone, pxlNormal);
  EXPECT_EQ(half->GetPixelRGB(0, 0).r, 100);
}

// ---------------------------------------------------------------------------
// Every source format through its opaque and blending renderer

TEST(RenderFormats, EveryFormatRendersItsPixelColours) {
  const TPxPixelFormat formats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (const TPxPixelFormat format : formats) {
    SCOPED_TRACE(format);
    auto source = test::MakeImage(
        9, 5, format, [](int x, int y, int b) { return static_cast<uint8_t>((x * 37 + y * 11 + b * 53) % 251); });
    // Four pattern bytes read as a float could be any number, so the levels are set explicitly.
    // 1.004 is chosen because 1.004 * 255 is 256.02, which would become 0 if cut down to a byte
    // instead of being limited to 255. The ordinary levels end at (6 + 4) / 12.
    if (format == px32f) {
      // Gray levels 0..1 and two beyond the range, which are limited.
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) source->SetPixelFloat(x, y, x == 8 ? 1.004f : x == 7 ? -0.5f : (x + y) / 12.0f);
    }
    // Blue takes the index, red half of it and green a constant, so a swapped channel or a wrong
    // index shows in the colour.
    if (format == px8p)
      for (int i = 0; i < 256; ++i)
        source->SetPaletteColor(i, TRGB{static_cast<uint8_t>(i), 9, static_cast<uint8_t>(i / 2)});
    auto opaque = test::MakeImage(9, 5, px24RGB, [](int, int, int) { return uint8_t{17}; });
    // At transparency 255 the row is written opaquely; the second call, with 100, has to blend.
    // Each format thus goes through both ways of writing from the same source pixels.
    source->RenderToTPxBitmapEx(*opaque, 0, 0, 9, 5, 0, 0, 9, 5, 255, rfNone, pxlNormal);
    auto blended = test::MakeImage(9, 5, px24RGB, [](int, int, int) { return uint8_t{17}; });
    source->RenderToTPxBitmapEx(*blended, 0, 0, 9, 5, 0, 0, 9, 5, 100, rfNone, pxlNormal);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 9; ++x) {
        if (format == px32f && x >= 7) {
          // Beyond 0..1 the level is limited, not wrapped.
          EXPECT_EQ(opaque->GetPixelRGB(x, y).g, x == 8 ? 255 : 0);
          continue;
        }
        // The expected colour comes from the container's own reader, so this test proves that the
        // renderer and PixelAsRGB agree, not that the conversion itself is right.
        const TRGB want = source->PixelAsRGB(x, y);
        EXPECT_EQ(opaque->GetPixelRGB(x, y), want) << x << "," << y;
        const TRGB mixed = blended->GetPixelRGB(x, y);
        // With weight 100, a red of 217 over 17 gives 17 + ((200 * 102400) >> 18) = 95. A red of 0
        // gives 17 - 7 = 10, because the shift rounds the negative -6.64 down, so a division that
        // truncates towards zero would differ by one.
        EXPECT_EQ(mixed.r, 17 + (((want.r - 17) * 100 * 1024) >> 18)) << x << "," << y;
      }
    }
  }
}

TEST(RenderFormats, BlackAndWhitePointsAndPaletteWithoutEntries) {
  // The four levels are 0, 20000, 40000 and 60000, stored low byte first. One lies below the black
  // point, two between the points and one above the white point. For 20000 the level is 10000 /
  // 40000 * 255 = 63.75, cut to 63.
  auto gray = test::MakeImage(4, 1, px16g, [](int x, int, int b) {
    const uint16_t v = static_cast<uint16_t>(x * 20000);
    return static_cast<uint8_t>(b == 0 ? v & 0xFF : v >> 8);
  });
  gray->SetBlackValue(10000);
  gray->SetWhiteValue(50000);
  auto dest = test::MakeImage(4, 1, px24RGB, [](int, int, int) { return uint8_t{0}; });
  gray->RenderToTPxBitmapEx(*dest, 0, 0, 4, 1, 0, 0, 4, 1, 255, rfNone, pxlNormal);
  // v' = trunc((min(max(v, b), w) - b) / (w - b) * 255): 0, 63, 191, 255.
  EXPECT_EQ(dest->GetPixelRGB(0, 0).g, 0);
  EXPECT_EQ(dest->GetPixelRGB(1, 0).g, 63);
  EXPECT_EQ(dest->GetPixelRGB(2, 0).g, 191);
  EXPECT_EQ(dest->GetPixelRGB(3, 0).g, 255);

  // Contrast and channel offsets of a 24-bit source: A = 1.5 x 65536, red +10.
  auto rgb = test::MakeImage(1, 1, px24RGB, [](int, int, int b) { return static_cast<uint8_t>(b == 2 ? 100 : 200); });
  rgb->SetContrast(5);
  // Channel 0 is red for the offset, although red is byte 2 of the stored pixel. The offset counts
  // only once it is enabled by the call below.
  rgb->SetChannelOffset(0, 10);
  rgb->SetEnableChannelOffset(true);
  rgb->RenderToTPxBitmapEx(*dest, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, pxlNormal);
  // The offset is added before the contrast, and the contrast scales around 128: 100 + 10 - 128 =
  // -18, times 1.5 is -27, giving 101. Blue has no offset, so 200 becomes 72 * 1.5 + 128 = 236.
  EXPECT_EQ(dest->GetPixelRGB(0, 0).r, (98304 * (100 + 10 - 128)) / 65536 + 128);
  EXPECT_EQ(dest->GetPixelRGB(0, 0).b, 236);

  // A palette image whose palette was released leaves the destination rows.
  TPxBitmap noPalette(2, 1, px8p);
  TPxBitmap empty;
  empty.CopyPaletteTo(noPalette);  // releases the palette
  // The check below means something only if the palette is really gone, so the test stops here
  // otherwise.
  ASSERT_EQ(noPalette.GetPaletteLength(), 0);
  auto untouched = test::MakeImage(2, 1, px24RGB, [](int, int, int) { return uint8_t{33}; });
  noPalette.RenderToTPxBitmapEx(*untouched, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, pxlNormal);
  EXPECT_EQ(untouched->GetPixelRGB(1, 0).b, 33);
}

// ---------------------------------------------------------------------------
// Geometry

TEST(RenderGeometry, StretchedRenderingSamplesLikeTheNearestNeighbourResampler) {
  auto source =
      test::MakeImage(13, 7, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x * 19 + y * 3 + b); });
  // One size grows both sides, one shrinks both, and one keeps the width while the height grows,
  // so each axis is also tested with the other left alone.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{29, 17}, {5, 3}, {13, 20}}) {
    auto dest = test::MakeImage(width, height, px24RGB, [](int, int, int) { return uint8_t{0}; });
    source->RenderToTPxBitmapEx(*dest, 0, 0, width, height, 0, 0, 13, 7, 255, rfNone, pxlNormal);
    TPxBitmap expected(width, height, px24RGB);
    ResampleNearest(*source, expected);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two long strings of
    // raw bytes.
    EXPECT_TRUE(test::PixelBytes(*dest) == test::PixelBytes(expected)) << width << "x" << height;
  }
}

TEST(RenderGeometry, NegativeOffsetsClipTheSourceAndTheUpdateRectangleLimits) {
  auto source = test::MakeImage(20, 4, px24RGB, [](int x, int, int) { return static_cast<uint8_t>(x); });
  auto dest = test::MakeImage(20, 4, px24RGB, [](int, int, int) { return uint8_t{99}; });
  // Destination column x shows source column x + 10, so the source runs out at column 19, under
  // destination column 9. Column 10 keeps its 99, a value that no source pixel holds.
  source->RenderToTPxBitmapEx(*dest, -10, 0, 20, 4, 0, 0, 20, 4, 255, rfNone, pxlNormal);
  EXPECT_EQ(dest->GetPixelRGB(0, 0).g, 10) << "the first 10 source columns are clipped";
  EXPECT_EQ(dest->GetPixelRGB(9, 3).g, 19);
  EXPECT_EQ(dest->GetPixelRGB(10, 0).g, 99);

  auto limited = test::MakeImage(20, 4, px24RGB, [](int, int, int) { return uint8_t{99}; });
  // The right and bottom sides belong to the rectangle: columns 5 to 7 and rows 1 to 2 are drawn.
  // Transparency 200 makes the call blend, and the result still differs from 99; column 5, for
  // instance, becomes 25.
  const TPxRect update{5, 1, 7, 2};
  source->RenderToTPxBitmap(*limited, nullptr, &update, 0, 0, 20, 4, 0, 0, 20, 4, false, false, 200, rfNone, true,
                            pxlNormal);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(limited->GetPixelRGB(x, y).g != 99, x >= 5 && x <= 7 && y >= 1 && y <= 2) << x << "," << y;
}

// A frame drawn unscaled at each place around a 12 x 6 picture, as frame
// composition does: where the frame's alpha is 255 the picture takes its
// pixel exactly, where it is 0 the picture keeps its own; nothing outside.
TEST(RenderGeometry, UnscaledFramesClipAtEveryEdge) {
  // Several places touch an edge exactly. LeftOf and Above end where the picture begins, RightOf
  // and Below begin where it ends, so an error of one column or row would draw something. AllEdges
  // covers the whole picture and sticks out on every side.
  const struct {
    const char* Name;
    int X, Y, Width, Height;
  } places[] = {{"Inside", 2, 1, 5, 3},     {"LeftEdge", -3, 1, 6, 4},  {"TopEdge", 3, -2, 4, 4},
                {"RightEdge", 9, 2, 7, 3},  {"BottomEdge", 1, 4, 3, 6}, {"AllEdges", -5, -5, 40, 40},
                {"Corner", 11, 5, 1, 1},    {"LeftOf", -6, 0, 6, 6},    {"Above", 0, -4, 12, 4},
                {"RightOf", 12, 0, 9, 6},   {"Below", 0, 6, 12, 4},     {"Far", 1000, 1000, 8, 8},
                {"FarLeft", -1000, 0, 8, 6}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.Name);
    // Each frame pixel holds its own coordinates, so a pixel taken from the wrong place is seen,
    // not only one that is missing.
    auto frame = test::MakeImage(p.Width, p.Height, px24RGB, [](int x, int y, int b) {
      return static_cast<uint8_t>(b == 0 ? x : b == 1 ? y : 7);
    });
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) frame->SetPixelAlpha(x, y, (x + y) % 3 == 0 ? 0 : 255);
    // A channel marked Full counts as opaque throughout, which would draw the zero pixels as well.
    frame->GetAlphaChannel()->SetFull(false);
    auto picture = test::MakeImage(12, 6, px24RGB, [](int, int, int) { return uint8_t{250}; });
    frame->RenderToTPxBitmapEx(*picture, p.X, p.Y, p.Width, p.Height, 0, 0, p.Width, p.Height, 255, rfNone, pxlNormal);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 12; ++x) {
        const int fx = x - p.X;
        const int fy = y - p.Y;
        // For LeftEdge at X = -3, Y = 1, picture pixel (0, 1) is frame pixel (3, 0); the sum 3
        // makes it transparent and the picture keeps 250. Pixel (1, 1) is frame pixel (4, 0) and
        // takes the colour (4, 0, 7).
        const bool drawn = fx >= 0 && fx < p.Width && fy >= 0 && fy < p.Height && (fx + fy) % 3 != 0;
        const TRGB want = drawn ? TRGB{static_cast<uint8_t>(fx), static_cast<uint8_t>(fy), 7} : TRGB{250, 250, 250};
        ASSERT_EQ(picture->GetPixelRGB(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST(RenderGeometry, KeptTablesAreHandedBackAndReused) {
  auto source = test::MakeImage(6, 6, px8g, [](int x, int y, int) { return static_cast<uint8_t>(x * 40 + y); });
  auto dest = test::MakeImage(12, 12, px24RGB, [](int, int, int) { return uint8_t{0}; });
  TPxRenderTables tables;
  // The false after the filter leaves the tables with the caller. Six columns drawn as twelve give
  // column 3 the source column 3 * 6 / 12 = 1.
  source->RenderToTPxBitmap(*dest, &tables, nullptr, 0, 0, 12, 12, 0, 0, 6, 6, false, false, 255, rfNone, false,
                            pxlNormal);
  ASSERT_EQ(tables.XLUT.size(), 12u);
  EXPECT_EQ(tables.XLUT[3], 1);
  EXPECT_EQ(tables.Scanlines.size(), 12u);
  // A caller's tables are used as they stand: here every column reads source column 5.
  std::fill(tables.XLUT.begin(), tables.XLUT.end(), 5);
  source->RenderToTPxBitmap(*dest, &tables, nullptr, 0, 0, 12, 12, 0, 0, 6, 6, false, false, 255, rfNone, false,
                            pxlNormal);
  // A table built afresh would put source column 0, level 0, here. Level 200 from column 5 shows
  // that the changed table was used.
  EXPECT_EQ(dest->GetPixelRGB(0, 0).g, source->GetPixelByte(5, 0));
}

TEST(RenderGeometry, SolidBackgroundRepeatsRowsWithTheSameResult) {
  auto source =
      test::MakeImage(8, 3, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x * 30 + y * 5 + b); });
  auto plain = test::MakeImage(16, 12, px24RGB, [](int, int, int) { return uint8_t{0}; });
  auto solid = test::MakeImage(16, 12, px24RGB, [](int, int, int) { return uint8_t{0}; });
  TPxRenderTables tables;
  source->RenderToTPxBitmap(*plain, nullptr, nullptr, 0, 0, 16, 12, 0, 0, 8, 3, false, false, 255, rfNone, true,
                            pxlNormal);
  // Three source rows drawn as twelve give four destination rows for each, so there are equal rows
  // to repeat. Without alpha and at transparency 255 the earlier content cannot show through, so
  // both calls must give identical bytes.
  source->RenderToTPxBitmap(*solid, &tables, nullptr, 0, 0, 16, 12, 0, 0, 8, 3, false, true, 255, rfNone, true,
                            pxlNormal);
  EXPECT_TRUE(test::PixelBytes(*plain) == test::PixelBytes(*solid));
}

TEST(RenderGeometry, StereoEvenWritesEvenRowsOnly) {
  auto source = test::MakeImage(3, 4, px24RGB, [](int, int, int) { return uint8_t{200}; });
  auto dest = test::MakeImage(3, 4, px24RGB, [](int, int, int) { return uint8_t{1}; });
  // Source and destination both start at row 0, so their parities agree and this test does not
  // tell which of the two rows is counted.
  source->RenderToTPxBitmapEx(*dest, 0, 0, 3, 4, 0, 0, 3, 4, 255, rfNone, pxlStereoEven);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(dest->GetPixelRGB(1, y).g, y % 2 == 0 ? 200 : 1);
}

// Rendering with a filter equals resampling the rectangle with the same
// filter, then rendering it unscaled (within one level).
TEST(RenderGeometry, FilteredRenderingEqualsResamplingThenRendering) {
  // The values stay between 28 and 228, so nothing wraps and the pattern has no sharp jumps. The
  // channels differ by a phase of the sine, which reveals a mixed-up channel.
  auto source = test::MakeImage(40, 30, px24RGB, [](int x, int y, int b) {
    return static_cast<uint8_t>(128 + 100 * std::sin(x * 0.3 + b) * std::cos(y * 0.2));
  });
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) source->SetPixelAlpha(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 256));
  const TResampleFilter filters[] = {rfTriangle, rfHermite,   rfBell,     rfBSpline,    rfLanczos3,
                                     rfMitchell, rfNearest,   rfLinear,   rfFastLinear, rfBilinear,
                                     rfBicubic,  rfProjectBW, rfProjectWB};
  for (const TResampleFilter filter : filters) {
    SCOPED_TRACE(filter);
    // The rectangle (5, 4) 30 x 20 drawn at (3, 2) as 23 x 31.
    TPxBitmap part(30, 20, px24RGB);
    // Cutting the rectangle out first means the reference filter can never reach a source pixel
    // outside it. The direct call must respect the same border, or the outer rows and columns
    // would differ. The alpha channel is copied by a call of its own with the same rectangle.
    source->CopyRectTo(part, 5, 4, 0, 0, 30, 20);
    source->GetAlphaChannel()->CopyRectTo(*part.GetAlphaChannel(), 5, 4, 0, 0, 30, 20);
    part.GetAlphaChannel()->SetFull(false);
    TPxBitmap resampled(23, 31, px24RGB);
    ResampleBitmap(part, resampled, filter, nullptr, nullptr);
    // The picture is larger than the drawn area, which ends at column 26 and row 33. The margin
    // belongs to the comparison, so a pixel written outside the area is found too.
    auto expected = test::MakeImage(30, 36, px24RGB, [](int x, int, int) { return static_cast<uint8_t>(x); });
    resampled.RenderToTPxBitmapEx(*expected, 3, 2, 23, 31, 0, 0, 23, 31, 255, rfNone, pxlNormal);

    auto rendered = test::MakeImage(30, 36, px24RGB, [](int x, int, int) { return static_cast<uint8_t>(x); });
    // The width shrinks from 30 to 23 while the height grows from 20 to 31, so one call uses the
    // filter in both directions.
    source->RenderToTPxBitmapEx(*rendered, 3, 2, 23, 31, 5, 4, 30, 20, 255, filter, pxlNormal);
    const std::string a = test::PixelBytes(*rendered);
    const std::string b = test::PixelBytes(*expected);
    ASSERT_EQ(a.size(), b.size());
    // The casts to uint8_t matter where char is signed: 127 and 128 would otherwise differ by 255
    // and not by 1.
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_LE(std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])), 1) << "byte " << i;
  }
}

// ---------------------------------------------------------------------------
// The rectangle stretch

TEST(StretchRect, CopiesPixelsAndWritesTheAlphaChannel) {
  auto source =
      test::MakeImage(4, 2, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x * 10 + y + b); });
  source->SetPixelAlpha(1, 0, 90);
  auto dest = test::MakeImage(10, 6, px24RGB, [](int, int, int) { return uint8_t{0}; });
  // The area is twice the source in both directions, so source pixel (1, 0) fills columns 4 to 5
  // and rows 1 to 2. Its alpha of 90 is lowered to min(90, 60) = 60. The last pixel, (3, 1), ends
  // at (9, 4).
  source->StretchRectTo(*dest, 2, 1, 8, 4, 0, 0, 4, 2, rfNone, 60);
  EXPECT_EQ(dest->GetPixelRGB(2, 1), source->GetPixelRGB(0, 0));
  EXPECT_EQ(dest->GetPixelRGB(9, 4), source->GetPixelRGB(3, 1));
  EXPECT_EQ(dest->GetPixelAlpha(4, 1), 60) << "lowered to the transparency";
  EXPECT_EQ(dest->GetPixelAlpha(0, 0), 255) << "outside the area the new alpha channel is opaque";
  EXPECT_FALSE(dest->GetAlphaChannel()->GetFull());
  // Without source alpha the area takes the transparency.
  auto bits = test::MakeImage(3, 1, px1g, [](int x, int, int) { return static_cast<uint8_t>(x == 1); });
  // The 7 differs from both colours a one-bit pixel can give, so a 0 proves that black pixels are
  // written as well as white ones.
  auto target = test::MakeImage(3, 1, px24RGB, [](int, int, int) { return uint8_t{7}; });
  bits->StretchRectTo(*target, 0, 0, 3, 1, 0, 0, 3, 1, rfNone, 200);
  EXPECT_EQ(target->GetPixelRGB(1, 0).g, 255);
  EXPECT_EQ(target->GetPixelRGB(0, 0).g, 0);
  EXPECT_EQ(target->GetPixelAlpha(2, 0), 200);
}

}  // namespace
}  // namespace folio::imaging

// Renders a 6000 x 4000 image with a varying alpha channel onto another of
// the same size, as the frame composition of animated pictures does, and
// reports megapixels per second.
//
//   render_bench [ROUNDS] [DIR]
//
// With DIR the two pictures are also written there (dest.ppm, source.pam
// with alpha), so that the peer tool can do the same work. ImageMagick's
// time per composition is the difference of these two runs, divided by 5:
//   time convert DIR/dest.ppm DIR/source.pam null:
//   ops=$(for i in 1 2 3 4 5; do echo '( -clone 0,1 -composite ) +delete'; done)
//   time convert DIR/dest.ppm DIR/source.pam $ops null:
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/io/pixelutils.h"
#include "imaging/io/resample.h"

using namespace folio::imaging;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void Fill(TPxBitmap& Image, int Seed, bool WithAlpha) {
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = Image.GetScanline(y);
    for (int x = 0; x < kWidth * 3; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 13 + Seed) & 0xFF);
  }
  if (!WithAlpha) return;
  TPxBitmap& alpha = *Image.GetAlphaChannel();
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = alpha.GetScanline(y);
    // Transparent, opaque and partly covering runs, as frames have them.
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(x % 300 < 100 ? 0 : x % 300 < 200 ? 255 : x + y);
  }
  alpha.SetFull(false);
}

void WriteNetpbm(const std::string& Path, TPxBitmap& Image, bool WithAlpha) {
  FILE* file = std::fopen(Path.c_str(), "wb");
  if (!file) return;
  if (WithAlpha) {
    std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", kWidth, kHeight);
  } else {
    std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
  }
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * (WithAlpha ? 4 : 3));
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* pixels = Image.GetScanline(y);
    const uint8_t* alpha = WithAlpha ? Image.GetAlphaChannel()->GetScanline(y) : nullptr;
    for (int x = 0, o = 0; x < kWidth; ++x) {
      row[static_cast<size_t>(o++)] = pixels[3 * x + 2];
      row[static_cast<size_t>(o++)] = pixels[3 * x + 1];
      row[static_cast<size_t>(o++)] = pixels[3 * x];
      if (alpha) row[static_cast<size_t>(o++)] = alpha[x];
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  TPxBitmap source(kWidth, kHeight, px24RGB);
  TPxBitmap dest(kWidth, kHeight, px24RGB);
  if (source.IsEmpty() || dest.IsEmpty()) {
    std::fprintf(stderr, "render_bench: cannot allocate the images\n");
    return 1;
  }
  Fill(source, 1, true);
  Fill(dest, 2, false);
  if (argc > 2) {
    WriteNetpbm(std::string(argv[2]) + "/dest.ppm", dest, false);
    WriteNetpbm(std::string(argv[2]) + "/source.pam", source, true);
  }
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    source.RenderToTPxBitmapEx(dest, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, 255, rfNone, pxlNormal);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double megapixels = static_cast<double>(kWidth) * kHeight / 1e6 / seconds;
    if (megapixels > best) best = megapixels;
    std::printf("round %d: %.3f s, %.1f Mpx/s\n", round + 1, seconds, megapixels);
  }
  std::printf("best: %.1f Mpx/s (%d x %d with alpha)\n", best, kWidth, kHeight);
  return 0;
}

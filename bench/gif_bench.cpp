// Loads every frame of a GIF animation through the image I/O component, as
// a run that splits the file does (one load per frame, each composing the
// frames up to it), and prints the frame count and the seconds it took.
//
//   gif_bench FILE.gif
//
// Timed beside gifsicle --explode + giftopnm and convert -coalesce by
// gif_bench.sh.
#include <chrono>
#include <cstdio>
#include <string>

#include "imaging/io/imageio.h"
#include "platform/Files.h"

using namespace folio::imaging;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gif_bench FILE.gif\n");
    return 2;
  }
  const std::u16string file = folio::NativePathToWide(argv[1]);
  const int frames = TryCountGifFrames(file);
  const auto start = std::chrono::steady_clock::now();
  uint64_t checksum = 0;
  for (int i = 0; i < frames; ++i) {
    TImageIO io;
    io.Params().SetImageIndex(i);
    io.LoadFromFileGIF(file);
    if (io.GetAborting()) {
      std::fprintf(stderr, "frame %d failed\n", i);
      return 1;
    }
    TPxBitmap& bitmap = *io.GetPxBitmap();
    checksum += bitmap.GetScanline(bitmap.GetHeight() / 2)[bitmap.GetWidth() / 2];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d frames in %.3f s (checksum %llu)\n", frames, seconds, static_cast<unsigned long long>(checksum));
  return 0;
}

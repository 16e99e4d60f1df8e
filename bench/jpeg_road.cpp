// The road of every page image in small: load a picture through the image
// I/O component and save it as JPEG at quality 100 (the page settings:
// YCbCr, integer DCT, 2 x 2 chroma).
//
//   jpeg_road IN OUT.jpg
//
// Measured beside the JPEG tools of the same library on the same files:
//   for f in *.jpg; do jpeg_road "$f" out/"$f"; done
//   for f in *.jpg; do djpeg "$f" | cjpeg -quality 100 > out/"$f"; done
#include <cstdio>
#include <exception>
#include <string>

#include "imaging/io/imageio.h"
#include "platform/Files.h"

using namespace folio::imaging;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jpeg_road IN OUT.jpg\n");
    return 2;
  }
  try {
    TImageIO io;
    io.LoadFromFile(folio::NativePathToWide(argv[1]));
    if (io.GetAborting()) {
      std::fprintf(stderr, "jpeg_road: cannot load %s\n", argv[1]);
      return 1;
    }
    TIOParamsVals& params = io.Params();
    params.fJPEG_Quality = 100;
    params.fJPEG_ColorSpace = ioJPEG_YCbCr;
    params.fJPEG_DCTMethod = ioJPEG_ISLOW;
    params.fJPEG_CromaSubsampling = ioJPEG_HIGH;
    params.fJPEG_Progressive = false;
    io.SaveToFileJpeg(folio::NativePathToWide(argv[2]));
    if (io.GetAborting()) {
      std::fprintf(stderr, "jpeg_road: cannot save %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jpeg_road: %s\n", e.what());
    return 1;
  }
  return 0;
}

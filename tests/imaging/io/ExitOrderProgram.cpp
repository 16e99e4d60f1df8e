// A program that uses the image layer as the converter does and then ends:
// it loads a picture (a CMYK JPEG makes the shared colour profiles), saves it
// as JPEG and returns from main. The layer's shut-down then runs from a
// static destructor and must find everything it releases alive.
//
// main names the format table before anything of the colour conversion, so
// that the linker takes the format table's unit out of the library first and
// its static objects are made before those of the colour conversion: the
// order in which a program once freed an already destroyed profile at exit.
//
//   imaging_exit_order IN OUT.jpg
#include <cstdio>

#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "platform/Files.h"

using namespace folio::imaging;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (FormatInfoByExtension(std::string("jpg")) == nullptr) return 3;
  TImageIO io;
  io.LoadFromFile(folio::NativePathToWide(argv[1]));
  if (io.GetAborting()) return 4;
  io.Params().fJPEG_ColorSpace = ioJPEG_YCbCr;
  io.SaveToFileJpeg(folio::NativePathToWide(argv[2]));
  if (io.GetAborting()) return 5;
  std::puts("saved");
  return 0;
}

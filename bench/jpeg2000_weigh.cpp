// What the JPEG 2000 reader weighs a picture to hold before OpenJPEG reads
// it, then the read itself, without an allowance, and the heap the read
// holds at its peak (every allocation of the process counted as it is made,
// OpenJPEG's threads' too): the peak is what the weight is to bound
// (bench/jpeg2000_weigh.sh).
//
//   jpeg2000_weigh FILE
//
// Prints "weighed BYTES" (-1 where the headers cannot be read), then "peak
// BYTES". Exit code 0 when the picture was read, 1 when not, 2 for a wrong
// command line.
#include <cstdint>
#include <cstdio>
#include <exception>

#include "imaging/codecs/pxj2000.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxstreams.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"
#include "tests/support/LibraryHeap.h"

using namespace folio::imaging;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jpeg2000_weigh FILE\n");
    return 2;
  }
  try {
    TPxWideFileStream stream(folio::NativePathToWide(argv[1]), folio::fmOpenRead);
    TPxBitmap bitmap;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // The header read says what the load holds.
    ReadJ2kStream(stream, bitmap, params, progress, true);
    std::printf("weighed %lld\n", static_cast<long long>(aborting ? -1 : params.fLoadBytes));
    stream.SetPosition(0);
    aborting = false;
    int64_t peak = 0;
    {
      const folio::test::TLibraryHeapWatch watch;
      if (!watch.Watching()) {
        std::fprintf(stderr, "jpeg2000_weigh: the heap cannot be watched: %s\n", watch.Problem().c_str());
        return 1;
      }
      ReadJ2kStream(stream, bitmap, params, progress, false);
      peak = watch.Peak();
    }
    std::printf("peak %lld\n", static_cast<long long>(peak));
    return aborting || bitmap.IsEmpty() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jpeg2000_weigh: %s\n", e.what());
    return 1;
  }
}

// The camera-raw content test: the camera-raw library's identification run
// over the stream through a data source of our own, so that nothing beyond
// what identification reads is loaded.
#include <exception>
#include <memory>

#include "imaging/io/contenttests.h"
#include "imaging/io/rawdatasource.h"

namespace folio::imaging {
namespace {

void IgnoreDataError(void*, const char*, const int) {}

}  // namespace

bool IsCameraRawStream(folio::TStream& Stream) {
  int64_t start = 0;
  try {
    start = Stream.GetPosition();
  } catch (const std::exception&) {
    return false;
  }
  bool identified = false;
  try {
    TRawDataSource source(Stream);
    // The library's state is large; each thread keeps one and recycles it.
    thread_local std::unique_ptr<LibRaw> raw;
    if (!raw) {
      raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
      raw->set_dataerror_handler(IgnoreDataError, nullptr);
    }
    identified = raw->open_datastream(&source) == LIBRAW_SUCCESS;
    raw->recycle();
  } catch (const std::exception&) {
    identified = false;
  }
  try {
    Stream.Seek(start, folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    // Nothing more to restore on a failed stream.
  }
  return identified;
}

}  // namespace folio::imaging

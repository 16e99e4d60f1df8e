// The metafile reader, the WMF translation and the player over any bytes:
// the walk stays inside the data, a translation is always a sound EMF, and
// playing either draws or does nothing, within the work its limit allows.
#include <QImage>
#include <cstdint>
#include <memory>
#include <span>

#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define FOLIO_HAS_LSAN_INTERFACE 1
#endif
#endif

#include "fuzz/ReaderFuzzing.h"
#include "metafile/EmfWriter.h"

#include "imaging/io/loadallowance.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/qt/qtmetafile.h"
#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"

using namespace folio::metafile;

namespace {

// Walks the records, reading a few fields of each as a consumer would.
void Walk(std::span<const uint8_t> Emf, bool MustBeSound) {
  TEmfReader reader(Emf);
  if (!reader.IsValid()) {
    if (MustBeSound) __builtin_trap();
    return;
  }
  TEmfRecord record;
  size_t end = 0;
  while (reader.Next(record)) {
    if (record.Offset() != end || record.Size() < 8 || record.Size() % 4 != 0 ||
        record.Offset() + record.Size() > Emf.size())
      __builtin_trap();
    end = record.Offset() + record.Size();
    try {
      record.Rect(8);
      record.Points16(28, record.U32(24));
      record.Dib(48, 52, 56, 60);
      record.RegionRects(16, record.U32(8));
    } catch (const ERecordError&) {
    }
  }
  if (MustBeSound && reader.FramingError()) __builtin_trap();
}

}  // namespace

// Text finds its face through fontconfig, whose one-time set-up keeps memory
// it never frees: done here, once, with leak checking off, so that the first
// input with text is not taken for a leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TEmfWriter out;
  out.CreateFont(1, -12, 400, u"Arial");
  out.Record(EMR_SELECTOBJECT, {1});
  out.TextOut(0, 10, u"A");
  const std::vector<uint8_t> emf = out.Finish({0, 0, 15, 15}, {0, 0, 423, 423}, 2);
  QImage image(16, 16, QImage::Format_RGB32);
#ifdef FOLIO_HAS_LSAN_INTERFACE
  __lsan_disable();
#endif
  folio::imaging::PlayEmf(emf, image);
#ifdef FOLIO_HAS_LSAN_INTERFACE
  __lsan_enable();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  const std::span<const uint8_t> bytes(data, size);
  Walk(bytes, false);
  std::span<const uint8_t> emf = bytes;
  const std::optional<std::vector<uint8_t>> translated = WmfToEmf(bytes);
  if (translated) {
    Walk(*translated, true);
    emf = *translated;
  }
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(Qt::white);
  // Drawn within the work a run gives a picture of its size and data: the
  // drawing never does more.
  const int64_t limit =
      folio::imaging::PictureWorkLimit(int64_t{image.width()} * image.height(), static_cast<int64_t>(emf.size()));
  const auto picture = std::make_shared<folio::imaging::TLoadAllowance>(int64_t{64} << 20, limit);
  const folio::imaging::TLoadAllowanceScope scope(picture);
  folio::imaging::TMetafileWork work;
  folio::imaging::PlayEmf(emf, image, work);
  if (picture->Spent() > limit || work.Spent() > picture->Spent()) __builtin_trap();
  return 0;
}

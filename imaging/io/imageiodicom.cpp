// The DICOM entries of the image I/O component: the load around the DICOM
// reader, without a default resolution.
#include <memory>

#include "imaging/codecs/pxdicom.h"
#include "imaging/io/imageio.h"

namespace folio::imaging {

namespace {

auto DicomLoad(TImageIO& Io) {
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    ReadDicomStream(Stream, Io.Params(), Io.GetPxBitmap(), false, Progress);
    return nullptr;
  };
}

}  // namespace

void TImageIO::LoadFromFileDICOM(const std::u16string& FileName) {
  LoadFileWithReader(FileName, ioDICOM, DicomLoad(*this), TReaderDpi::AsRead);
}

void TImageIO::LoadFromStreamDICOM(folio::TStream& Stream) {
  LoadStreamWithReader(Stream, ioDICOM, DicomLoad(*this), TReaderDpi::AsRead);
}

}  // namespace folio::imaging

// The DICOM entries of the image I/O component: the load around the DICOM
// reader, without a default resolution.
#include "imaging/codecs/pxdicom.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"
#include "platform/HandleStream.h"

namespace folio::imaging {

void TImageIO::LoadFromFileDICOM(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileDICOM(FileName); })) return;
  fAborting = true;
  if (!MakeConsistentBitmap({})) {
    DoFinishWork();
    return;
  }
  fParams->ResetInfo();
  const std::unique_ptr<folio::TStream> file = OpenInsideLoad(FileName);
  try {
    fAborting = false;
    TProgressRec progress = MakeProgressRecord();
    fPxBitmap->RemoveAlphaChannel(false, 0);
    ReadDicomStream(*file, *fParams, fPxBitmap, false, progress);
    fParams->fFileName = FileName;
    fParams->fFileType = ioDICOM;
    Update();
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
}

void TImageIO::LoadFromStreamDICOM(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamDICOM(Stream); })) return;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  fAborting = false;
  fParams->ResetInfo();
  try {
    TProgressRec progress = MakeProgressRecord();
    fPxBitmap->RemoveAlphaChannel(false, 0);
    ReadDicomStream(Stream, *fParams, fPxBitmap, false, progress);
    fParams->fFileName.clear();
    fParams->fFileType = ioDICOM;
    Update();
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
}

}  // namespace folio::imaging

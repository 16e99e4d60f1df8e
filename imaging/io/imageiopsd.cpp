// The Photoshop entries of the image I/O component: the load around the PSD
// reader and the placement of a single layer's transparency.
#include "imaging/codecs/pxpsd.h"
#include "imaging/io/imageio.h"

namespace folio::imaging {

void TImageIO::LoadFromFilePSD(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFilePSD(FileName); })) return;
  LoadFileThrough(FileName, &TImageIO::LoadPSDCore);
}

void TImageIO::LoadFromStreamPSD(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamPSD(Stream); })) return;
  LoadPSDCore(Stream);
}

void TImageIO::LoadPSDCore(folio::TStream& Stream) {
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  fParams->ResetInfo();
  TProgressRec progress = MakeProgressRecord();
  fPxBitmap->RemoveAlphaChannel(false, 0);
  TPxLayerList layers;
  ReadPsdStream(Stream, fPxBitmap, *fParams, &layers, fParams->fPSD_LoadLayers, progress);
  // There is no layer view here: layers asked for are not kept.
  ApplyDefaultDpi();
  AdjustDpiIfAsked();
  fParams->fFileName.clear();
  fParams->fFileType = ioPSD;
  UpdateViewDPI();
  Update();
  DoFinishWork();
}

}  // namespace folio::imaging

// The Photoshop entries of the image I/O component: the load around the PSD
// reader and the placement of a single layer's transparency.
#include <optional>

#include "imaging/codecs/pxpsd.h"
#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"

namespace folio::imaging {
namespace {

// The container's alpha channel becomes the layer's, placed where the layer
// lies on the document; 0 outside the layer.
void PlaceLayerAlpha(TPxLayer& Layer, TPxBitmap& Document) {
  if (Document.IsEmpty() || Layer.Bitmap->IsEmpty()) return;
  TPxBitmap& layerAlpha = *Layer.Bitmap->GetAlphaChannel();
  auto alpha = TPxBitmap::CreateAsAlphaChannel(Document.GetWidth(), Document.GetHeight(), Document.GetLocation());
  if (alpha->IsEmpty()) return;
  alpha->Fill(0);
  layerAlpha.CopyRectTo(*alpha, 0, 0, Layer.PosX, Layer.PosY, layerAlpha.GetWidth(), layerAlpha.GetHeight());
  alpha->SyncFull();
  Document.SetAlphaChannel(std::move(alpha));
}

}  // namespace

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
  // What the read holds beside its pictures, held while it lasts (its
  // layers are placed after the reader returns).
  const std::optional<TAllowanceHold> base = HoldReadBase(PsdReadBaseBytes());
  if (!base) return Fail();
  fPxBitmap->RemoveAlphaChannel(false, 0);
  TPxLayerList layers;
  ReadPsdStream(Stream, fPxBitmap, *fParams, &layers, fParams->fPSD_LoadLayers, progress);
  // There is no layer view here: layers asked for are not kept, but the
  // transparency of a document's only layer is.
  if (layers.size() == 1 && !fParams->GetGetThumbnail()) PlaceLayerAlpha(*layers.front(), *fPxBitmap);
  ApplyDefaultDpi();
  AdjustDpiIfAsked();
  fParams->fFileName.clear();
  fParams->fFileType = ioPSD;
  UpdateViewDPI();
  Update();
  DoFinishWork();
}

}  // namespace folio::imaging

// The camera raw entries of the image I/O component.
#include <exception>

#include "imaging/codecs/pxraw.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/pxstreams.h"

namespace folio::imaging {

// Reads camera raw pictures into the component's container. Both entries return at once if
// RunAsync takes the call, and otherwise end in LoadRAWCore; the file entry goes through
// LoadFileThrough, which sets the file name after the core has cleared it. The core hands over to
// a registered format library if there is one.
void TImageIO::LoadFromFileRAW(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileRAW(FileName); })) return;
  LoadFileThrough(FileName, &TImageIO::LoadRAWCore);
}

void TImageIO::LoadFromStreamRAW(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamRAW(Stream); })) return;
  LoadRAWCore(Stream);
}

void TImageIO::LoadRAWCore(folio::TStream& Stream) {
  // A format library that registered the extension "RAW" reads such data.
  if (const TPxFileFormatInfo* row = FormatInfoByExtension(std::string("RAW"));
      row != nullptr && row->FileType != ioRAW) {
    LoadFromStreamFormat(Stream, row->FileType);
    return;
  }
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  fParams->ResetInfo();
  try {
    TPxBufferedReadStream buffered(Stream, 8192, DefaultUseRelativePosition);
    TProgressRec progress = MakeProgressRecord();
    fPxBitmap->RemoveAlphaChannel(false, 0);
    ReadCameraRawStream(buffered, *fPxBitmap, *fParams, false, progress);
    ApplyDefaultDpi();
    AdjustDpiIfAsked();
    fParams->fFileName.clear();
    fParams->fFileType = ioRAW;
    UpdateViewDPI();
    Update();
  } catch (const std::exception&) {
    // The exception skipped the steps after it, file type included; the flag marks the load as
    // failed and the final report still follows.
    fAborting = true;
  }
  DoFinishWork();
}

}  // namespace folio::imaging

// The JPEG entries of the image I/O component: the loads around the JPEG
// reader and the saves around the JPEG save path.
#include <exception>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"

namespace folio::imaging {

void TImageIO::LoadFromFileJpeg(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileJpeg(FileName); })) return;
  fAborting = true;
  if (!MakeConsistentBitmap({})) {
    DoFinishWork();
    return;
  }
  fParams->ResetInfo();
  const std::unique_ptr<folio::TStream> file = OpenInsideLoad(FileName);
  try {
    TPxBufferedReadStream stream(*file, 8192, true);
    fAborting = false;
    TProgressRec progress = MakeProgressRecord();
    fPxBitmap->RemoveAlphaChannel(false, 0);
    ReadJpegForLoad(stream, *fPxBitmap, *fParams, progress, false);
    ApplyDefaultDpi();
    AdjustDpiIfAsked();
    fParams->fFileName = FileName;
    fParams->fFileType = ioJPEG;
    UpdateViewDPI();
    Update();
  } catch (const std::exception&) {
    // A file that cannot be read is a failed load, not an error of the caller's.
    fAborting = true;
  }
  DoFinishWork();
}

void TImageIO::LoadFromStreamJpeg(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamJpeg(Stream); })) return;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  fAborting = false;
  fParams->ResetInfo();
  try {
    TProgressRec progress = MakeProgressRecord();
    fPxBitmap->RemoveAlphaChannel(false, 0);
    LoadJpegFromStream(Stream, *fPxBitmap, *fParams, progress, false);
    ApplyDefaultDpi();
    AdjustDpiIfAsked();
    UpdateViewDPI();
    fParams->fFileName.clear();
    fParams->fFileType = ioJPEG;
    Update();
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
}

void TImageIO::SaveToStreamJpeg(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { SaveToStreamJpeg(Stream); })) return;
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    Fail();  // nothing to write
    return;
  }
  TProgressRec progress = MakeProgressRecord();
  try {
    SaveJpegToStream(Stream, *fPxBitmap, *fParams, progress, fStreamHeaders);
  } catch (...) {
    // The final report still goes out; the library's error reaches the caller.
    Fail();
    throw;
  }
  DoFinishWork();
}

void TImageIO::SaveToFileJpeg(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { SaveToFileJpeg(FileName); })) return;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  TProgressRec progress = MakeProgressRecord();
  const std::string target = folio::WidePathToNative(FileName);
  bool opened = false;
  bool written = false;
  fAborting = true;
  try {
    written = folio::WriteFileAtomically(target, [&](folio::TStream& Stream) {
      opened = true;
      fAborting = false;
      SaveJpegToStream(Stream, *fPxBitmap, *fParams, progress, false);
      return !fAborting;
    });
  } catch (...) {
    Fail();
    throw;
  }
  if (written) {
    fParams->fFileName = FileName;
    fParams->fFileType = ioJPEG;
    DoFinishWork();
    return;
  }
  // Nothing of a failed save is left on disk.
  Fail();
  if (opened) return;
  std::string message = "Cannot create file \"";
  message += folio::NativeExpandFileName(target);
  message += "\".";
  throw EFCreateError(message);
}

}  // namespace folio::imaging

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

namespace {

// A file is read through a buffer; a stream, which may be a file's too, as it is.
auto JpegLoad(TImageIO& Io, bool Buffered) {
  return [&Io, Buffered](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    if (Buffered) {
      TPxBufferedReadStream buffered(Stream, 8192, true);
      ReadJpegForLoad(buffered, *Io.GetPxBitmap(), Io.Params(), Progress, false);
    } else {
      LoadJpegFromStream(Stream, *Io.GetPxBitmap(), Io.Params(), Progress, false);
    }
    return nullptr;
  };
}

}  // namespace

void TImageIO::LoadFromFileJpeg(const std::u16string& FileName) {
  LoadFileWithReader(FileName, ioJPEG, JpegLoad(*this, true));
}

void TImageIO::LoadFromStreamJpeg(folio::TStream& Stream) {
  LoadStreamWithReader(Stream, ioJPEG, JpegLoad(*this, false));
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

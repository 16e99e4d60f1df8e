// The JPEG 2000 entries of the image I/O component: JP2 files and code
// streams through one load around the JPEG 2000 reader.
#include <memory>

#include "imaging/codecs/pxj2000.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"
#include "platform/HandleStream.h"

namespace folio::imaging {

// Four thin entries, for a file or a stream and for JP2 or J2K, meet in one routine that differs
// only in where the bytes come from and which file type it records. That routine opens the file if
// needed, has the core decode into the container, then updates and finishes.
void TImageIO::LoadFromFileJP2(const std::u16string& FileName) { LoadJ2000Entry(nullptr, FileName, ioJP2); }

void TImageIO::LoadFromStreamJP2(folio::TStream& Stream) { LoadJ2000Entry(&Stream, {}, ioJP2); }

void TImageIO::LoadFromFileJ2K(const std::u16string& FileName) { LoadJ2000Entry(nullptr, FileName, ioJ2K); }

void TImageIO::LoadFromStreamJ2K(folio::TStream& Stream) { LoadJ2000Entry(&Stream, {}, ioJ2K); }

void TImageIO::LoadJ2000Entry(folio::TStream* Stream, const std::u16string& FileName, int FileType) {
  // The lambda holds a copy of the name but only the pointer to the stream, so a caller's stream
  // must outlive the load.
  if (RunAsync([this, Stream, FileName, FileType] { LoadJ2000Entry(Stream, FileName, FileType); })) return;
  std::unique_ptr<folio::TStream> file;
  if (Stream == nullptr) {
    // Stays set if opening throws; the core clears it once there is a stream.
    fAborting = true;
    file = OpenInsideLoad(FileName);
    Stream = file.get();
  }
  LoadJ2000Core(*Stream, FileName);
  fParams->fFileType = FileType;
  Update();
  DoFinishWork();
}

void TImageIO::LoadJ2000Core(folio::TStream& Stream, const std::u16string& FileName) {
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    fAborting = true;
    return;
  }
  fParams->ResetInfo();
  TProgressRec progress = MakeProgressRecord();
  fPxBitmap->RemoveAlphaChannel(false, 0);
  ReadJ2kStream(Stream, *fPxBitmap, *fParams, progress, false);
  ApplyDefaultDpi();
  AdjustDpiIfAsked();
  // Empty for a stream, which clears an earlier file's name.
  fParams->fFileName = FileName;
  UpdateViewDPI();
}

}  // namespace folio::imaging

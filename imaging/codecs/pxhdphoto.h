#pragma once
// The HD Photo (JPEG XR) reader over jxrlib. TPxWICReader decodes the one
// frame of an HD Photo stream into a TPxBitmap in the container format that
// matches the file's pixel format (native) or as px24RGB; ReadHdPhotoStream
// is the reader entry of the image I/O component.
//
// jxrlib is not written for hostile input, so the reader hands it only a
// checked file: the whole stream in memory, a container whose directory,
// values, image and alpha planes lie inside it, and a picture the memory
// can hold. Bytes jxrlib asks for beyond the end read as zeros.
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

class TPxWICReader {
public:
  TPxWICReader();
  ~TPxWICReader();
  TPxWICReader(const TPxWICReader&) = delete;
  TPxWICReader& operator=(const TPxWICReader&) = delete;

  // The codec is present (IsWicAvailable).
  bool IsAvailable() const;
  // Opens the stream from its position. Only HD Photo (file type 29) has a
  // decoder here; any other type answers false and keeps what was open.
  bool Open(folio::TStream& Stream, int FileType);
  bool Open(const std::u16string& FileName, int FileType);
  void Close();
  // 1 for an open HD Photo file, else 0.
  int FrameCount() const;
  // Decodes frame FrameIndex into DestBitmap (native layout when IOParams is
  // null or asks for it) and fills IOParams. Failure sets *Aborting.
  void GetFrame(int FrameIndex, TPxBitmap& DestBitmap, TIOParamsVals* IOParams, bool* Aborting);
  // Size of the frame last read; 0 before.
  int FrameWidth() const { return fFrameWidth; }
  int FrameHeight() const { return fFrameHeight; }
  double DPIX() const { return fDPIX; }
  double DPIY() const { return fDPIY; }
  void SetDPIX(double Value) { fDPIX = Value; }
  void SetDPIY(double Value) { fDPIY = Value; }

private:
  struct TDecoder;  // jxrlib's objects, kept out of this header
  bool DecodeFrame(TPxBitmap& DestBitmap, bool Native, bool* Aborting);

  std::unique_ptr<TDecoder> fDecoder;
  std::unique_ptr<folio::TStream> fFileStream;
  folio::TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  double fDPIX;
  double fDPIY;
  int fFrameWidth = 0;
  int fFrameHeight = 0;
};

// The reader entry for HD Photo files: the frame Params.fImageIndex into
// Bitmap. The frame is decoded also when only the parameters are asked for.
void ReadHdPhotoStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                       TProgressRec& Progress);

}  // namespace folio::imaging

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

// The value a metadata query answers: the entry's TIFF field type, its
// count and its value bytes as the file holds them (little-endian), or an
// XMP value as an ASCII entry of UTF-8 text; an empty value (Type 0) when
// the query names nothing.
struct TPxPropVariant {
  int Type = 0;
  uint32_t Count = 0;
  std::string Bytes;

  bool IsEmpty() const { return Type == 0; }
  // Value Index of a BYTE, SHORT, LONG or IFD entry or of their signed
  // kinds; 0 for other types and outside the count.
  int64_t Integer(uint32_t Index = 0) const;
  // Value Index of a RATIONAL or SRATIONAL entry; 0 for other types,
  // outside the count and for a zero denominator.
  double Rational(uint32_t Index = 0) const;
  // An ASCII value up to its first NUL; empty for other types.
  std::string Text() const;
};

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
  // Fills IOParams as GetFrame does, from the file's headers, without
  // decoding the frame. Failure sets *Aborting.
  void GetFrameParams(int FrameIndex, TIOParamsVals& IOParams, bool* Aborting);
  // Size of the frame last read; 0 before.
  int FrameWidth() const { return fFrameWidth; }
  int FrameHeight() const { return fFrameHeight; }
  // The metadata of the frame last read, by the imaging component's query
  // paths: "/ifd/{ushort=N}" names entry N of the file's directory, and a
  // path may pass through sub-directories by their pointer entries
  // ("{ushort=34665}") or names ("exif", "gps", "interop"), as in
  // "/ifd/exif/{ushort=33434}"; "/ifd/xmp" then a path into the XMP packet
  // (XmpQueryValue) names one of its values, as text: "/ifd/xmp/dc:title/x-default".
  // Empty before a frame was read, after Close, and for any other query.
  TPxPropVariant QueryMetadata(const std::string& Query) const;
  double DPIX() const { return fDPIX; }
  double DPIY() const { return fDPIY; }
  void SetDPIX(double Value) { fDPIX = Value; }
  void SetDPIY(double Value) { fDPIY = Value; }

private:
  struct TDecoder;  // jxrlib's objects, kept out of this header
  // Makes frame FrameIndex of the open file the frame last read (its size
  // and resolution); false when there is no such frame.
  bool TakeFrame(int FrameIndex);
  bool DecodeFrame(TPxBitmap& DestBitmap, bool Native, bool* Aborting);
  // The container format DecodeFrame gives the open frame; pxnull for a
  // layout it cannot copy.
  TPxPixelFormat FrameFormat(bool Native) const;
  // What decoding the frame into a container of Format holds.
  int64_t LoadBytes(TPxPixelFormat Format) const;
  // The EXIF block, the sample layout of Format, the sizes and the resolution.
  void FillParams(TIOParamsVals& IOParams, TPxPixelFormat Format);

  std::unique_ptr<TDecoder> fDecoder;
  std::unique_ptr<folio::TStream> fFileStream;
  folio::TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  double fDPIX;
  double fDPIY;
  int fFrameWidth = 0;
  int fFrameHeight = 0;
  bool fHaveFrameMetadata = false;  // a frame was read from the open file
};

// The reader entry for HD Photo files: the frame Params.fImageIndex into
// Bitmap; with ParamsOnly its parameters from the headers, Bitmap untouched.
void ReadHdPhotoStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                       TProgressRec& Progress);

}  // namespace folio::imaging

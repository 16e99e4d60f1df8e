#pragma once
// The JPEG codec of the image layer, built on libjpeg (the version 62
// interface of libjpeg-turbo): the reader that turns a JPEG datastream into
// a TPxBitmap and fills the parameter record, the writer that encodes a
// TPxBitmap with the record's settings and markers, the stream probes that
// format detection and the TIFF reader use, and the JPEG save path's
// preparation of the metadata markers.
//
// Failures are reported through the abort flag of the progress record. The
// library's fatal errors become EPxJpegException inside the codec; the
// reader turns them into the abort flag (except for a failing tables
// stream), the writer lets them reach its caller.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace folio::imaging {

namespace jpegglue {
struct TJpegDecompression;
}

// A fatal error of the JPEG library; the message is the text of its code.
class EPxJpegException : public Exception {
public:
  using Exception::Exception;
};

// The text of a library message code: libjpeg 6b's message with every
// printf conversion written as "?"; "Corrupted" for a code it does not know.
std::string JpegMessageText(int Code);

// ---------------------------------------------------------------------------
// Stream probes. Each leaves the stream position where it found it.

// Position of the start of image (the bytes FF D8 FF). With Scan the first
// of the 150 positions from the current one on where it stands, else only
// the current position (result 0); -1 when not found.
int64_t FindJpegStart(TStream& Stream, bool Scan);
// Joins the APP2 "ICC_PROFILE" chunks from the stream position on (in
// sequence order) and loads them into Params' input profile.
void ReadJpegIccProfile(TStream& Stream, TIOParamsVals& Params);
// Bytes from the current position to the end of the first end-of-image
// marker, or to the end of the stream.
int64_t JpegStreamLength(TStream& Stream);

// ---------------------------------------------------------------------------
// Reader

// Decodes the JPEG that starts within 150 bytes of InputStream's position
// into Bitmap and fills Params; returns the number of rows stored.
//   TablesStream: an abbreviated datastream holding only tables, read first
//     (the JPEG tables of a TIFF file); ignored when nullptr or InputStream.
//   HeaderOnly: header and markers, no pixels.
//   RawComponents: no colour conversion by the library.
//   ReadMetadata: parse IPTC, EXIF and XMP from the markers.
//   InvertCMYK: CMYK samples are inverted before use.
//   DropAppliedProfile: after an ICC transform was used, free it and drop
//     the APP2 markers.
//   ReadICC: assemble the embedded ICC profile first.
//   MaxRows: rows to decode; negative for all.
//   NativePixelFormat: gray stays px8g and CMYK pxCMYK.
// Failure sets Progress' abort flag; only an error in TablesStream raises
// EPxJpegException.
int ReadJpegStream(TStream& InputStream, TStream* TablesStream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                   TProgressRec& Progress, bool HeaderOnly, bool RawComponents, bool ReadMetadata, bool InvertCMYK,
                   bool DropAppliedProfile, bool ReadICC, int MaxRows, bool NativePixelFormat);

// The reader of the JPEG datastreams of one TIFF page's strips or tiles,
// which share the page's tables: the tables are parsed once, into the one
// library decompressor that then reads every datastream, as libtiff reads
// them (tables a datastream holds itself replace them from there on), so
// that no strip parses the shared tables again.
// What a decoder holds whatever the picture: the library's pools of small
// objects, its source manager and its own state.
int64_t JpegDecoderBaseBytes();

class TJpegStripDecoder {
public:
  TJpegStripDecoder();
  ~TJpegStripDecoder();
  TJpegStripDecoder(const TJpegStripDecoder&) = delete;
  TJpegStripDecoder& operator=(const TJpegStripDecoder&) = delete;

  // Parses the abbreviated datastream of tables alone at Tables' position.
  // False, and the abort flag set, when the library cannot read it.
  bool LoadTables(TStream& Tables, TProgressRec& Progress);
  // Decodes the datastream at InputStream's position as ReadJpegStream
  // does (no tables stream, not header only, no metadata), with the tables
  // loaded so far.
  int Decode(TStream& InputStream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool RawComponents,
             bool InvertCMYK, bool DropAppliedProfile, bool ReadICC, int MaxRows, bool NativePixelFormat);

private:
  std::unique_ptr<jpegglue::TJpegDecompression> fJpeg;
};

// The reader as the JPEG file and stream loads call it (the whole image,
// metadata and ICC profile read, native format as Params say); with
// ParamsOnly the parameters-only read. Returns the rows stored.
int ReadJpegForLoad(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool ParamsOnly);

// The JPEG stream load without the component's own steps: at the stream's
// position a 12-byte JPEG stream header ("JFIF", 0, 3 reserved bytes, the
// 32-bit little-endian data length) is skipped when present, the image is
// read with ReadJpegForLoad, and after such a header the stream is left just
// past the JPEG data. The caller applies the default DPI and reports the end.
void LoadJpegFromStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                        bool ParamsOnly);

// ---------------------------------------------------------------------------
// Writer

// Encodes Bitmap (any pixel format; a copy is converted when it is not
// px24RGB, Bitmap itself is never changed) as a JPEG datastream at
// Stream's position with Params' settings, writing the markers of
// fJPEG_MarkerList (which it sorts) after the library's own, leaving out the
// list's Adobe markers and an ICC profile whose colour space is not the
// written one (the list keeps both). An empty bitmap
// or a stream that takes fewer bytes sets the abort flag; a library error
// sets it and raises EPxJpegException.
void WriteJpegStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// ---------------------------------------------------------------------------
// JPEG save path

// Writes DpiX and DpiY of Params into the Photoshop resolution block of the
// first APP13 marker, when it has one that lies wholly inside the marker.
void PatchJpegResolution(TIOParamsVals& Params);
// Position of the XMP packet in an APP1 payload; nullopt when it holds none.
std::optional<size_t> FindXmpPacket(std::string_view Body);
// Copies the packet of an XMP APP1 payload into fXMP_Info; false when the
// payload holds none.
bool LoadXmpFromMarker(std::string_view Body, TIOParamsVals& Params);
// The APP1 payload that carries fXMP_Info: the XMP signature, then the packet.
std::string BuildXmpMarker(const TIOParamsVals& Params);

// The JPEG save of the image I/O component without its own steps (the
// asynchronous guard, the abort flag reset, the consistency check, the
// progress record and the finish report stay with the component):
// converts Bitmap to px24RGB unless it is px24RGB or px1g (Bitmap stays
// converted), writes the 12-byte stream header with StreamHeaders,
// refreshes the resolution, IPTC, EXIF and XMP markers of Params, writes
// the JPEG and completes the stream header. A library error sets the
// abort flag and raises EPxJpegException.
void SaveJpegToStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                      bool StreamHeaders);

}  // namespace folio::imaging

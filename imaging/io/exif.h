#pragma once
// The EXIF block of a JPEG file (the payload of an APP1 marker: "Exif", two
// zero bytes and a TIFF structure) read into the parameter record and
// rebuilt from it, the EXIF of other TIFF-structured files (camera raw
// files, the HD Photo metadata), and small helpers the readers share.
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/io/ioparams.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Reads an EXIF APP1 payload into Params: the first directory's and the
// EXIF and GPS directories' fields and fEXIF_HasEXIFData; fEXIF_Bitmap is
// left empty (ReadExifThumbnail decodes the thumbnail where it is wanted).
// False when the payload is no EXIF block; damage inside it ends the reads
// early, keeping what was read.
bool ExifFromBuffer(std::string_view Payload, TIOParamsVals& Params);
// Decodes the thumbnail of the EXIF block among Params' markers (the first
// APP1 marker that holds one, whose fields ExifFromBuffer read) into
// fEXIF_Bitmap, turned upright: the second directory's picture, at most
// 400 x 400. False, fEXIF_Bitmap empty, when there is none that decodes;
// otherwise *Weight (when given) is what its read held at the most, as its
// reader weighed it.
bool ReadExifThumbnail(TIOParamsVals& Params, int64_t* Weight = nullptr);
// The EXIF TIFF structure of Params (with fEXIF_Bitmap as an old-style JPEG
// thumbnail in a second directory when there is one), with the 6 identifier
// bytes in front when WithIdentifier.
std::string ExifToBuffer(TIOParamsVals& Params, bool WithIdentifier);
// Copies the EXIF fields that the TIFF reader put into Source into Dest
// (the description from Source's TIFF description); neither the thumbnail
// nor fEXIF_HasEXIFData.
void CopyExifParams(TIOParamsVals& Source, TIOParamsVals& Dest);
// Reads the EXIF fields of the TIFF structure at the stream's position into
// Params (without setting fEXIF_HasEXIFData); the position is kept.
bool ReadExifFromTiffStream(folio::TStream& Stream, TIOParamsVals& Params);
// The offset from the stream's position of the first plausible TIFF header
// in the next 128 KiB, or -1; the position is kept.
int64_t FindTiffHeaderInStream(folio::TStream& Stream);
// At a TIFF header: the EXIF fields into Params (fEXIF_HasEXIFData set) and
// as thumbnail the smaller of pages 0 and 1 that is at most 400 pixels wide
// and not all black (none when both are as wide); the position is kept.
bool ReadRawExifAndThumbnail(folio::TStream& Stream, TIOParamsVals& Params);

// The number in Text ('.' as decimal separator; a ',' is taken as one, and
// the other way round), or Default.
long double TextToFloatDef(const std::string& Text, long double Default);
uint16_t ByteSwap16If(uint16_t Value, bool Swap);
uint32_t ByteSwap32If(uint32_t Value, bool Swap);

}  // namespace folio::imaging

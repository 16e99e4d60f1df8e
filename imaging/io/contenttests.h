#pragma once
// The content tests of format detection. Each looks at the stream from its
// current position P (offsets inside a file count from P), answers whether
// the stream holds its format and leaves the position at P. A test that
// needs bytes beyond the end of the stream does not match. None raises.
#include <cstdint>
#include <vector>

#include "platform/Stream.h"

namespace folio::imaging {

// HD Photo: "II" header whose first directory holds the five HD Photo tags.
bool IsHdPhotoStream(folio::TStream& Stream);
// TIFF: "II" or "MM" header with a first directory that holds ImageWidth and
// ImageLength.
bool IsTiffStream(folio::TStream& Stream);
// TIFF structure of a camera raw file: DNGVersion, a colour-filter-array or
// linear-raw photometric, or SubIFDs and TIFF/EP with a small first image.
bool IsTiffCameraRaw(folio::TStream& Stream);
bool IsPngStream(folio::TStream& Stream);
// "DICM" after the 128-byte preamble.
bool IsDicomStream(folio::TStream& Stream);
// Icon (type 1) and cursor (type 2) directories whose entries are plausible.
bool IsIcoStream(folio::TStream& Stream);
bool IsCurStream(folio::TStream& Stream);
bool IsTgaStream(folio::TStream& Stream);
// PBM, PGM, PPM: magic P1..P6, then a width and height above 0 within the
// first 501 header tokens.
bool IsPxmStream(folio::TStream& Stream);
bool IsAviStream(folio::TStream& Stream);
// Windows metafile, placeable or not.
bool IsWmfStream(folio::TStream& Stream);
bool IsEmfStream(folio::TStream& Stream);
// The view classes' vector-object, layer and combined files.
bool IsIevStream(folio::TStream& Stream);
bool IsLayersStream(folio::TStream& Stream);
bool IsLayersAndObjectsStream(folio::TStream& Stream);
// DCX: the magic 987654321 and every page offset of the table below the
// stream size (for streams of 4 GiB or more every offset passes).
bool IsDcxStream(folio::TStream& Stream);
// JPEG 2000: the JP2 signature box; a code stream's SOC and SIZ markers.
bool IsJp2Stream(folio::TStream& Stream);
bool IsJ2kStream(folio::TStream& Stream);
// Photoshop: "8BPS", version 1, 1..24 channels, depth 1..16, mode below 10.
bool IsPsdStream(folio::TStream& Stream);
// The camera-raw library identifies a camera from the stream.
bool IsCameraRawStream(folio::TStream& Stream);

// The DCX page table after the magic: up to 1024 offsets, read until a 0
// offset (or the end of the stream).
std::vector<uint32_t> ReadDcxPageTable(folio::TStream& Stream);

}  // namespace folio::imaging

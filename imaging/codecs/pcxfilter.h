#pragma once
// The PCX reader (one plane of 1, 2, 4 or 8 bits, 2 to 4 planes of 1 bit, 3
// or 4 planes of 8 bits; uncompressed or run-length encoded)
// and the DCX reader, which reads one page of a DCX file (a table of PCX
// images) through it. The DCX content test and page table are with format
// detection (contenttests.h).
#include <cstdint>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Decodes the PCX image at Stream's position; BlockSize is the number of
// bytes of the image from its header on (the 256-colour palette is in its
// last 768 bytes). One plane of one bit comes out as px1g, everything else
// as px24RGB (4 planes of 8 bits with an alpha channel). A bad header, a
// layout that cannot be decoded, a palette or raster past the end of the
// data, or an oversized image set the abort flag; nothing is raised.
void ReadPcxStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, int64_t BlockSize,
                   TProgressRec& Progress, bool HeaderOnly);

// Decodes the page fDCX_ImageIndex (clamped to the pages there are, and
// stored back through SetImageIndex) of the DCX file at Stream's position.
// Page offsets count from that position (the start of a DCX file). A stream
// that is no DCX file or whose page table is empty sets the abort flag.
void ReadDcxStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool HeaderOnly);

// For every page of the table: the bytes from its offset to the next higher
// offset of the table, or to the end of the stream when none is higher.
// Offsets count from Start.
std::vector<int64_t> DcxPageSizes(folio::TStream& Stream, const std::vector<uint32_t>& Offsets, int64_t Start = 0);

}  // namespace folio::imaging

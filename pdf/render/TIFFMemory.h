#pragma once
// A TIFF file held in memory behind libtiff's client I/O, shared by the
// TIFF writer of rendered pages and the TIFF page decoder. Only this folder
// includes libtiff.
#include <tiffio.h>

#include <string>

namespace folio::pdf {

struct TTIFFMemory {
  // What libtiff writes, or the file it reads.
  std::string Bytes;
  toff_t Position = 0;
};

// libtiff opened over Memory in Mode ("r" or "w"), with Options (null for
// libtiff's defaults); null when libtiff refuses. TIFFClose releases it;
// Memory must outlive it.
TIFF* OpenTIFFMemory(TTIFFMemory& Memory, const char* Mode, TIFFOpenOptions* Options);

}  // namespace folio::pdf

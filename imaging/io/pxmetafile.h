#pragma once
// The image layer's metafile object: a Windows metafile (WMF, file type 9)
// or enhanced metafile (EMF, type 10) held as EMF bytes (a WMF is
// translated when it is read), its size in pixels at 96 per inch and the
// size it is to be drawn at. Drawing it is the metafile player's, which the
// image layer's Qt-facing part installs (SetMetafilePlayer); the layer
// itself has no drawing code.
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/io/dibbitmap.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/loadallowance.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Draws an EMF over the whole of a 24-bit surface, its frame stretched to
// the surface's size.
using TMetafilePlayer = void (*)(std::span<const uint8_t> Emf, TPxDibbitmap& Target);

// Installs the player (nullptr removes it).
void SetMetafilePlayer(TMetafilePlayer Player);
TMetafilePlayer GetMetafilePlayer();

// The most bytes a metafile may have; a larger one is refused.
constexpr int64_t kMaxMetafileBytes = int64_t{1} << 30;

class TPxMetafile {
public:
  // Reads a WMF or EMF from the stream's position to its end: false (and
  // empty) when the bytes are neither, or a plain WMF without a size.
  bool LoadFromStream(folio::TStream& Stream);
  // The same from bytes in memory.
  bool LoadFromBytes(std::span<const uint8_t> Data);

  bool IsEmpty() const { return fEmf.empty(); }
  // The source was an EMF.
  bool IsEnhanced() const { return fEnhanced; }
  std::span<const uint8_t> Emf() const { return fEmf; }
  // The size to draw at: the picture's own size in pixels until SetSize.
  int64_t Width() const { return fWidth; }
  int64_t Height() const { return fHeight; }
  void SetSize(int64_t NewWidth, int64_t NewHeight) {
    fWidth = NewWidth;
    fHeight = NewHeight;
  }

private:
  std::vector<uint8_t> fEmf;
  // The picture being read (loadallowance.h) holds the EMF bytes.
  TAllowanceHold fEmfHold;
  bool fEnhanced = false;
  int64_t fWidth = 0;
  int64_t fHeight = 0;
};

// The parameters-only read of a metafile at the stream's position: type 10
// for an EMF, else 9; 8 bits, 3 samples, the picture's own size, the
// default resolution, no colour map, and what its load holds (drawn at its
// own size, capped, with its transparency). False when the bytes are no
// metafile.
bool ReadMetafileParams(folio::TStream& Stream, TIOParamsVals& Params);

}  // namespace folio::imaging

#pragma once
// What OpenJPEG (2.5) will hold to decode a JPEG 2000 picture, weighed from
// the code stream's own headers before the decoder is asked. The main
// header and every tile-part header are walked as the decoder walks them
// (a tile-part header may change its tile's coding); from the coding of
// each tile and component follow the decoder's structures for every
// resolution, sub-band, precinct and code block, which it keeps from tile
// to tile at the largest any tile needed, besides the decoded samples, the
// coded data it reads, what packet headers make it add per code block, the
// packet iterator and each decoding thread's buffers. Every figure is an
// upper bound of what the decoder allocates, with the allocator's own
// bookkeeping.
#include <cstdint>

#include "platform/Stream.h"

namespace folio::imaging {

// OpenJPEG reads the stream in pieces of this size.
inline constexpr int64_t kJ2kReadChunk = 65536;

struct TJ2kWeight {
  // The image on the reference grid, its components and tiles.
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Components = 0;
  int64_t Tiles = 0;
  // Whether the image's corner stands within the coordinates the decoder
  // takes (up to 2^31 - 1): it decodes no picture past them, and reading
  // the headers of one whose corner is near 2^32 can hold gigabytes.
  bool CornerDecodable = true;
  // Bytes from the code stream's start to the end of its box (or file).
  int64_t CodeStreamBytes = 0;
  // The samples of every component the decode yields.
  int64_t Samples = 0;
  // What the decoder holds at its peak, beside what reading the headers
  // holds: with one thread, and for each further thread.
  int64_t DecodeBytes = 0;
  int64_t ThreadBytes = 0;
  // The decoded image alone (its samples and colour profile), which the
  // picture holds once the decoder is gone.
  int64_t SampleBytes = 0;
  // The samples of the smallest code block the decoder meets (a precinct
  // smaller than the code-block size makes the blocks of its sub-bands
  // smaller).
  int64_t SmallestCodeBlock = 0;
  // The code blocks the decoder's packet reader visits, and the positions
  // its packet order walks: its work beside the samples it decodes.
  int64_t PacketWork = 0;

  // The tiles' coding parameters the decoder keeps from its header read
  // on, before and beside all the decoding holds.
  int64_t TileParameterBytes() const;
  int64_t DecodeBytesWith(int Threads) const;
};

// Reads the headers of the JP2 file (Jp2) or code stream at Stream's
// Start, and its packet headers, into Weight; false where the decoder will
// not read them (no size or coding marker, a marker out of place, a coding
// it refuses), their structures pass what 64-bit sizes hold, or what the
// decoder holds for its precincts and code blocks passes the calling
// thread's allowance (which then notes the claim). Moves the stream.
bool WeighJ2kDecode(TStream& Stream, int64_t Start, bool Jp2, TJ2kWeight& Weight);

}  // namespace folio::imaging

#pragma once
// What the packet headers of a JPEG 2000 code stream make OpenJPEG (2.5)
// hold for its code blocks, read without decoding a code block. Each packet
// header says which code blocks of its precinct it adds coding passes to,
// how many, and the lengths of the segments they make; the decoder keeps,
// for each code block, a record of each segment and of each piece of data
// a packet gives it (arrays that grow as they fill), and it decodes a code
// block from its pieces joined in one buffer. The walk follows the
// decoder: its packet order (every progression, progression changes), its
// tag trees, pass counts, length indicators and segment rules of each
// code-block style (bypass, termination on each pass, HT), start- and
// end-of-packet markers, headers packed in the main header or the
// tile-part headers, tiles of several tile-parts and the decoder's reuse
// of a code block's records from tile to tile. A tile's walk ends with its
// bytes: past them every packet is empty.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/io/pxstreams.h"
#include "platform/Stream.h"

namespace folio::imaging {

inline constexpr int kJ2kMaxResolutions = 33;

// The bytes from the code stream's (or JP2 file's) start to the end of the
// stream, at given offsets, through the image layer's read buffer.
class TJ2kBytes {
public:
  TJ2kBytes(TStream& Stream, int64_t Start);
  int64_t Size() { return fBuffer.GetSize(); }
  bool Read(int64_t Offset, uint8_t* Buffer, int64_t Count);
  bool Word(int64_t Offset, uint32_t& Value);

private:
  TPxBufferedReadStream fBuffer;
};

inline int64_t J2kCeilDivPow2(int64_t A, int Exp) { return (A + (int64_t{1} << Exp) - 1) >> Exp; }

// glibc's chunk for a request of Bytes: its header and 16-byte rounding, or
// whole pages for a large one.
int64_t J2kHeapBytes(int64_t Bytes);

// One component's coding, as a COD or COC marker gives it.
struct TJ2kComponentCoding {
  int Resolutions = 1;
  int BlockWidth = 6;  // code-block exponents
  int BlockHeight = 6;
  int BlockStyle = 0;
  bool Precincts = false;  // precinct sizes given per resolution
  std::array<uint8_t, kJ2kMaxResolutions> PrecinctWidth{};
  std::array<uint8_t, kJ2kMaxResolutions> PrecinctHeight{};
};

// One progression of a POC marker.
struct TJ2kProgression {
  int64_t Resolution0 = 0;
  int64_t Component0 = 0;
  int64_t Layer1 = 0;
  int64_t Resolution1 = 0;
  int64_t Component1 = 0;
  int Order = 0;
};

// A run of the code stream's bytes: its offset and length.
using TJ2kSpan = std::pair<int64_t, int64_t>;

// What one tile's packets are read with: the tile on the reference grid,
// its coding and where its data and packed packet headers lie.
struct TJ2kTilePackets {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int Order = 0;  // the progression order of its COD
  int64_t Layers = 1;
  bool StartOfPacket = false;                 // SOP markers may start its packets
  bool EndOfHeader = false;                   // EPH markers end its packet headers
  std::vector<TJ2kProgression> Progressions;  // its POC progressions, if any
  std::vector<const TJ2kComponentCoding*> Components;
  std::vector<std::pair<int64_t, int64_t>> Steps;  // each component's sub-sampling
  std::vector<TJ2kSpan> Data;                      // its tile-parts' data, in order
  std::vector<TJ2kSpan> PackedHeaders;             // its PPT markers' headers, in order
};

// What the walk keeps from tile to tile.
struct TJ2kWalkState;

// The walk of every tile's packets, in the order the decoder decodes the
// tiles.
class TJ2kPacketWalk {
public:
  // PackedInMain: the main header packs every packet header (PPM markers),
  // PackedHeaders laid end to end as the decoder joins them.
  TJ2kPacketWalk(TJ2kBytes& Bytes, bool PackedInMain, std::vector<TJ2kSpan> PackedHeaders);
  ~TJ2kPacketWalk();
  TJ2kPacketWalk(const TJ2kPacketWalk&) = delete;
  TJ2kPacketWalk& operator=(const TJ2kPacketWalk&) = delete;

  // Reads the tile's packet headers as the decoder does, taking the code
  // blocks and positions it visits as work from the reading's allowance;
  // false where the decoder stops decoding the picture there (a missing
  // end-of-header marker, a length past 32 bits, a precinct out of place)
  // or the allowance refuses the work (Refused).
  bool WalkTile(const TJ2kTilePackets& Tile);
  bool Refused() const;

  // What the decoder holds for the code blocks' segments and pieces beyond
  // what it gives every code block at the start, over every code block it
  // keeps from tile to tile.
  int64_t GrowthBytes() const;
  // The most coded bytes one code block holds: a decoding thread joins its
  // pieces in a buffer of that size.
  int64_t LargestBlockBytes() const { return fLargestBlockBytes; }
  // Code blocks the decoder's packet reader visits: every code block of a
  // precinct for each packet of it that is not empty.
  int64_t BlockVisits() const { return fBlockVisits; }

private:
  std::unique_ptr<TJ2kWalkState> fState;
  int64_t fLargestBlockBytes = 0;
  int64_t fBlockVisits = 0;
};

}  // namespace folio::imaging

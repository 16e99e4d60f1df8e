// The walk of a JPEG 2000 code stream's packet headers as OpenJPEG 2.5's
// tier-2 reader makes it (its packet iterator, bit reader, tag trees and
// segment rules), counting what each code block's records grow to.
#include "imaging/codecs/pxj2000packets.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "imaging/io/loadallowance.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {

TJ2kBytes::TJ2kBytes(TStream& Stream, int64_t Start)
    : fBuffer((Stream.Seek(Start, TSeekOrigin::soBeginning), Stream), 64 << 10, true) {}

bool TJ2kBytes::Read(int64_t Offset, uint8_t* Buffer, int64_t Count) {
  if (Offset < 0 || Count < 0 || Offset > Size() - Count) return false;
  fBuffer.Seek(Offset, TSeekOrigin::soBeginning);
  return fBuffer.Read(Buffer, Count) == Count;
}

bool TJ2kBytes::Word(int64_t Offset, uint32_t& Value) {
  uint8_t bytes[2];
  if (!Read(Offset, bytes, 2)) return false;
  Value = LoadBE16(bytes);
  return true;
}

int64_t J2kHeapBytes(int64_t Bytes) {
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max() / 4;
  if (Bytes <= 0) return 0;
  if (Bytes >= kMost) return kMost;
  if (Bytes >= (int64_t{128} << 10)) return (Bytes + 16 + 4095) & ~int64_t{4095};
  return std::max<int64_t>(32, (Bytes + 8 + 15) & ~int64_t{15});
}

namespace {

// The decoder's records of a code block's segment and of a piece of its data,
// and the segments it gives each code block at the start.
constexpr int64_t kSegmentRecordBytes = 24;
constexpr int64_t kSegmentsAtStart = 10;
constexpr int64_t kPieceRecordBytes = 16;
// Code-block styles that change the segment rules.
constexpr int kStyleBypass = 0x01;
constexpr int kStyleTerminateEachPass = 0x04;
constexpr int kStyleHighThroughput = 0x40;
// Progression orders.
constexpr int kOrderLrcp = 0;
constexpr int kOrderRlcp = 1;
constexpr int kOrderRpcl = 2;
constexpr int kOrderPcrl = 3;
constexpr int kOrderCprl = 4;

uint32_t CeilDivU(uint32_t A, uint32_t B) { return static_cast<uint32_t>((uint64_t{A} + B - 1) / B); }

// Bytes laid end to end (a tile's tile-part data, packed packet headers),
// read through a window.
class TJ2kRun {
public:
  TJ2kRun(TJ2kBytes& Bytes, const std::vector<TJ2kSpan>& Spans) : fBytes(Bytes) {
    for (const auto& [offset, length] : Spans) {
      if (length <= 0) continue;
      fSpans.push_back({offset, length, fSize});
      fSize += length;
    }
  }
  int64_t Size() const { return fSize; }

  // The byte at At (below Size()).
  uint8_t Byte(int64_t At) {
    if (At < fWindowAt || At >= fWindowAt + static_cast<int64_t>(fWindow.size())) Fill(At);
    return fWindow[static_cast<size_t>(At - fWindowAt)];
  }

private:
  struct TPiece {
    int64_t Offset, Length, At;
  };
  void Fill(int64_t At) {
    constexpr int64_t kWindow = 64 << 10;
    const auto piece = std::upper_bound(fSpans.begin(), fSpans.end(), At,
                                        [](int64_t Value, const TPiece& P) { return Value < P.At; }) -
                       1;
    const int64_t into = At - piece->At;
    const int64_t count = std::min(kWindow, piece->Length - into);
    fWindow.assign(static_cast<size_t>(count), 0);
    fWindowAt = At;
    // A span past the stream's end reads as zeros, as it never is: the
    // tile-part walk keeps only spans the stream holds.
    fBytes.Read(piece->Offset + into, fWindow.data(), count);
  }

  TJ2kBytes& fBytes;
  std::vector<TPiece> fSpans;
  int64_t fSize = 0;
  std::vector<uint8_t> fWindow;
  int64_t fWindowAt = 0;
};

// The decoder's bit reader over [At, End) of a run: bits past the end read
// as 0, and a byte after 0xFF gives 7 bits.
class TJ2kBits {
public:
  TJ2kBits(TJ2kRun& Run, int64_t At, int64_t End) : fRun(Run), fStart(At), fAt(At), fEnd(End) {}
  uint32_t Bit() {
    if (fCount == 0) ByteIn();
    --fCount;
    return (fBuffer >> fCount) & 1;
  }
  uint32_t Read(uint32_t Bits) {
    uint32_t value = 0;
    for (uint32_t i = Bits; i-- > 0;) value |= Bit() << i;
    return value;
  }
  void Align() {
    if ((fBuffer & 0xFF) == 0xFF) ByteIn();
    fCount = 0;
  }
  int64_t Consumed() const { return fAt - fStart; }

private:
  void ByteIn() {
    fBuffer = (fBuffer << 8) & 0xFFFF;
    fCount = fBuffer == 0xFF00 ? 7 : 8;
    if (fAt < fEnd) fBuffer |= fRun.Byte(fAt++);
  }
  TJ2kRun& fRun;
  int64_t fStart, fAt, fEnd;
  uint32_t fBuffer = 0;
  int fCount = 0;
};

// A tag tree over Width x Height leaves, as the decoder keeps it.
class TJ2kTagTree {
public:
  TJ2kTagTree(int64_t Width, int64_t Height) {
    for (;;) {
      fWidths.push_back(Width);
      fOffsets.push_back(fNodes);
      fNodes += Width * Height;
      if (Width * Height <= 1) break;
      Width = (Width + 1) / 2;
      Height = (Height + 1) / 2;
    }
    Reset();
  }
  void Reset() {
    fValue.assign(static_cast<size_t>(fNodes), 999);
    fLow.assign(static_cast<size_t>(fNodes), 0);
  }
  int Levels() const { return static_cast<int>(fWidths.size()); }

  // Whether the leaf's value is below Threshold, reading what the decoder
  // reads; Decided: the highest level whose node now stands at Threshold or
  // more (-1: none), below which no leaf reads a bit for this threshold.
  bool Decode(TJ2kBits& Bits, int64_t X, int64_t Y, int32_t Threshold, int& Decided) {
    int32_t low = 0;
    Decided = -1;
    size_t leaf = 0;
    for (int level = Levels() - 1; level >= 0; --level) {
      const size_t node = static_cast<size_t>(fOffsets[static_cast<size_t>(level)] +
                                              (Y >> level) * fWidths[static_cast<size_t>(level)] + (X >> level));
      if (low > fLow[node]) {
        fLow[node] = low;
      } else {
        low = fLow[node];
      }
      while (low < Threshold && low < fValue[node]) {
        if (Bits.Bit()) {
          fValue[node] = low;
        } else {
          ++low;
        }
      }
      fLow[node] = low;
      if (Decided < 0 && low >= Threshold) Decided = level;
      leaf = node;
    }
    return fValue[leaf] < Threshold;
  }

private:
  std::vector<int64_t> fWidths;
  std::vector<int64_t> fOffsets;
  int64_t fNodes = 0;
  std::vector<int32_t> fValue;
  std::vector<int32_t> fLow;
};

// A code block as the packet reader keeps it through one tile.
struct TJ2kBlock {
  uint32_t Segments = 0;    // segments holding passes
  uint32_t LastPasses = 0;  // the last one's passes and the most it takes
  uint32_t LastMostPasses = 0;
  uint32_t LengthBits = 0;
  uint32_t SegmentsMade = 0;  // segment records the reader has set up
  uint32_t Pieces = 0;        // pieces of data given
  int64_t DataBytes = 0;
};

// One sub-band of a precinct: its code blocks and their two tag trees.
struct TJ2kBandBlocks {
  int64_t Width = 0, Height = 0;  // in code blocks
  std::vector<TJ2kBlock> Blocks;
  std::unique_ptr<TJ2kTagTree> Inclusion;
  std::unique_ptr<TJ2kTagTree> ZeroPlanes;
  std::vector<int64_t> Included;  // blocks holding segments, ascending
};

struct TJ2kPrecinctBlocks {
  std::array<TJ2kBandBlocks, 3> Bands;
};

// What the decoder keeps of one code block from tile to tile.
struct TJ2kBlockKept {
  uint32_t Pieces = 0;
  uint32_t Segments = 0;
};

// One resolution of a tile-component as the decoder lays it out.
struct TJ2kResolution {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int PrecinctWidth = 15, PrecinctHeight = 15;
  int64_t PrecinctsWide = 0, PrecinctsHigh = 0;
  int Bands = 1;
  std::array<std::array<int64_t, 4>, 3> BandBox{};  // x0, y0, x1, y1
  int64_t CellX0 = 0, CellY0 = 0;                   // of the first precinct, on the bands' grid
  int CellWidth = 15, CellHeight = 15;
  int BlockWidth = 6, BlockHeight = 6;
};

// The resolutions of each component of one tile.
struct TJ2kTileGrid {
  std::vector<std::vector<TJ2kResolution>> Components;
};

TJ2kTileGrid GridOf(const TJ2kTilePackets& Tile) {
  TJ2kTileGrid grid;
  for (size_t c = 0; c < Tile.Components.size(); ++c) {
    const TJ2kComponentCoding& coding = *Tile.Components[c];
    const int64_t dx = Tile.Steps[c].first;
    const int64_t dy = Tile.Steps[c].second;
    const int64_t cx0 = (Tile.X0 + dx - 1) / dx, cy0 = (Tile.Y0 + dy - 1) / dy;
    const int64_t cx1 = (Tile.X1 + dx - 1) / dx, cy1 = (Tile.Y1 + dy - 1) / dy;
    std::vector<TJ2kResolution>& resolutions = grid.Components.emplace_back(static_cast<size_t>(coding.Resolutions));
    for (int r = 0; r < coding.Resolutions; ++r) {
      TJ2kResolution& res = resolutions[static_cast<size_t>(r)];
      const int level = coding.Resolutions - 1 - r;
      res.X0 = J2kCeilDivPow2(cx0, level);
      res.Y0 = J2kCeilDivPow2(cy0, level);
      res.X1 = J2kCeilDivPow2(cx1, level);
      res.Y1 = J2kCeilDivPow2(cy1, level);
      res.PrecinctWidth = coding.PrecinctWidth[static_cast<size_t>(r)];
      res.PrecinctHeight = coding.PrecinctHeight[static_cast<size_t>(r)];
      const int64_t px0 = (res.X0 >> res.PrecinctWidth) << res.PrecinctWidth;
      const int64_t py0 = (res.Y0 >> res.PrecinctHeight) << res.PrecinctHeight;
      const int64_t px1 = J2kCeilDivPow2(res.X1, res.PrecinctWidth) << res.PrecinctWidth;
      const int64_t py1 = J2kCeilDivPow2(res.Y1, res.PrecinctHeight) << res.PrecinctHeight;
      res.PrecinctsWide = res.X0 == res.X1 ? 0 : (px1 - px0) >> res.PrecinctWidth;
      res.PrecinctsHigh = res.Y0 == res.Y1 ? 0 : (py1 - py0) >> res.PrecinctHeight;
      res.Bands = r == 0 ? 1 : 3;
      res.CellX0 = r == 0 ? px0 : J2kCeilDivPow2(px0, 1);
      res.CellY0 = r == 0 ? py0 : J2kCeilDivPow2(py0, 1);
      res.CellWidth = r == 0 ? res.PrecinctWidth : res.PrecinctWidth - 1;
      res.CellHeight = r == 0 ? res.PrecinctHeight : res.PrecinctHeight - 1;
      res.BlockWidth = std::min(coding.BlockWidth, res.CellWidth);
      res.BlockHeight = std::min(coding.BlockHeight, res.CellHeight);
      for (int b = 0; b < res.Bands; ++b) {
        auto& box = res.BandBox[static_cast<size_t>(b)];
        if (r == 0) {
          box = {res.X0, res.Y0, res.X1, res.Y1};
        } else {
          const int band = b + 1;
          const int64_t ox = int64_t{band & 1} << level;
          const int64_t oy = int64_t{band >> 1} << level;
          box = {J2kCeilDivPow2(cx0 - ox, level + 1), J2kCeilDivPow2(cy0 - oy, level + 1),
                 J2kCeilDivPow2(cx1 - ox, level + 1), J2kCeilDivPow2(cy1 - oy, level + 1)};
        }
      }
    }
  }
  return grid;
}

// The code blocks across and down of precinct Precinct in band Band.
std::pair<int64_t, int64_t> BlocksOf(const TJ2kResolution& Res, int Band, int64_t Precinct) {
  const auto& box = Res.BandBox[static_cast<size_t>(Band)];
  if (box[2] == box[0] || box[3] == box[1] || Res.PrecinctsWide == 0) return {0, 0};
  const int64_t cellX = Res.CellX0 + (Precinct % Res.PrecinctsWide) * (int64_t{1} << Res.CellWidth);
  const int64_t cellY = Res.CellY0 + (Precinct / Res.PrecinctsWide) * (int64_t{1} << Res.CellHeight);
  const int64_t x0 = std::max(cellX, box[0]);
  const int64_t y0 = std::max(cellY, box[1]);
  const int64_t x1 = std::min(cellX + (int64_t{1} << Res.CellWidth), box[2]);
  const int64_t y1 = std::min(cellY + (int64_t{1} << Res.CellHeight), box[3]);
  const int64_t across =
      ((J2kCeilDivPow2(x1, Res.BlockWidth) << Res.BlockWidth) - ((x0 >> Res.BlockWidth) << Res.BlockWidth)) >>
      Res.BlockWidth;
  const int64_t down =
      ((J2kCeilDivPow2(y1, Res.BlockHeight) << Res.BlockHeight) - ((y0 >> Res.BlockHeight) << Res.BlockHeight)) >>
      Res.BlockHeight;
  return {std::max<int64_t>(across, 0), std::max<int64_t>(down, 0)};
}

// The positions along one axis at which the decoder's walk over a tile
// starts a precinct of one tile-component resolution: Lo where it does, then
// every multiple of Step above Lo and below Hi.
struct TJ2kStarts {
  int64_t Lo = 0, Hi = 0;
  bool AtLo = false;
  int64_t Step = 0;  // 0: none past Lo

  // The first start at or after At (Hi: none).
  int64_t From(int64_t At) const {
    if (At <= Lo) {
      if (AtLo) return Lo;
      At = Lo + 1;
    }
    if (Step == 0 || At >= Hi) return Hi;
    const int64_t next = (At + Step - 1) / Step * Step;
    return next < Hi ? next : Hi;
  }
};

// A tile-component resolution in the decoder's walk over positions.
struct TJ2kWalkedResolution {
  size_t Component = 0;
  int Resolution = 0;
  TJ2kStarts Across, Down;
  uint32_t Scale = 1;  // the component's step at this resolution's level, along x and y
  uint32_t ScaleY = 1;
  uint32_t FirstX = 0, FirstY = 0;  // trx0, try0
  int PrecinctWidth = 0, PrecinctHeight = 0;
  int64_t PrecinctsWide = 0;
};

}  // namespace

struct TJ2kWalkState {
  TJ2kBytes& Bytes;
  TJ2kRun PackedMain;
  int64_t PackedMainAt = 0;
  bool HasPackedMain = false;
  std::unordered_map<uint64_t, std::vector<TJ2kBlockKept>> Kept;
  // Work done and not yet taken from the reading's allowance (taken in
  // batches: each take locks it).
  int64_t Unspent = 0;
  bool Refused = false;

  // Counts Work (code blocks and positions visited); false once the
  // allowance refuses it.
  bool Spend(int64_t Work) {
    constexpr int64_t kBatch = int64_t{1} << 16;
    Unspent += Work;
    if (Unspent >= kBatch) Settle();
    return !Refused;
  }
  void Settle() {
    if (Unspent > 0 && !SpendLoadWork(Unspent)) Refused = true;
    Unspent = 0;
  }

  TJ2kWalkState(TJ2kBytes& BytesIn, bool PackedInMain, const std::vector<TJ2kSpan>& Packed)
      : Bytes(BytesIn), PackedMain(BytesIn, Packed), HasPackedMain(PackedInMain) {}
};

namespace {

uint64_t PrecinctKey(size_t Component, int Resolution, int64_t Precinct) {
  return ((uint64_t{Component} * kJ2kMaxResolutions + static_cast<uint64_t>(Resolution)) << 32) |
         static_cast<uint32_t>(Precinct);
}

// One tile's walk.
class TJ2kTileWalk {
public:
  TJ2kTileWalk(TJ2kWalkState& State, const TJ2kTilePackets& Tile, int64_t& LargestBlock, int64_t& Visits)
      : fState(State),
        fTile(Tile),
        fGrid(GridOf(Tile)),
        fData(State.Bytes, Tile.Data),
        fPackedTile(State.Bytes, Tile.PackedHeaders),
        fLargestBlock(LargestBlock),
        fVisits(Visits) {}

  ~TJ2kTileWalk() {
    // The decoder keeps each code block's records for the next tile.
    for (auto& [key, precinct] : fPrecincts) {
      for (size_t b = 0; b < precinct.Bands.size(); ++b) {
        const TJ2kBandBlocks& band = precinct.Bands[b];
        if (band.Blocks.empty()) continue;
        std::vector<TJ2kBlockKept>& kept = fState.Kept[key * 4 + b];
        if (kept.size() < band.Blocks.size()) kept.resize(band.Blocks.size());
        for (size_t i = 0; i < band.Blocks.size(); ++i) {
          kept[i].Pieces = std::max(kept[i].Pieces, band.Blocks[i].Pieces);
          kept[i].Segments = std::max(kept[i].Segments, band.Blocks[i].SegmentsMade);
          fLargestBlock = std::max(fLargestBlock, band.Blocks[i].DataBytes);
        }
      }
    }
  }

  // False where the decoder fails.
  bool Walk();

private:
  // Reads packet (Component, Resolution, Precinct, Layer); false to end the
  // tile's walk (Failed tells whether the decoder fails there).
  bool Packet(size_t Component, int Resolution, int64_t Precinct, int64_t Layer);
  bool WalkProgression(const TJ2kProgression& Progression, bool Tracked);
  bool WalkLayerOrResolution(const TJ2kProgression& Progression, bool LayerFirst, bool Tracked);
  bool WalkPositions(const TJ2kProgression& Progression, bool Tracked);
  bool Included(size_t Component, int Resolution, int64_t Precinct, int64_t Layer, bool Tracked);

  // The header source of this tile's packets and how much of it is left.
  int64_t HeaderLeft() const {
    if (fState.HasPackedMain) return fState.PackedMain.Size() - fState.PackedMainAt;
    if (!fTile.PackedHeaders.empty()) return fPackedTile.Size() - fPackedTileAt;
    return fData.Size() - fDataAt;
  }

  TJ2kWalkState& fState;
  const TJ2kTilePackets& fTile;
  TJ2kTileGrid fGrid;
  TJ2kRun fData;
  int64_t fDataAt = 0;
  TJ2kRun fPackedTile;
  int64_t fPackedTileAt = 0;
  std::unordered_map<uint64_t, TJ2kPrecinctBlocks> fPrecincts;
  std::unordered_set<uint64_t> fIncluded;  // packets read, where progressions may repeat them
  int64_t fMostResolutions = 0;
  int64_t fMostPrecincts = 0;
  int64_t& fLargestBlock;
  int64_t& fVisits;
  bool fFailed = false;
  bool fProgressionEnded = false;
};

// A piece of data a packet header gives a code block.
struct TJ2kPiece {
  TJ2kBlock* Block = nullptr;
  uint32_t Passes = 0;
  uint32_t MostPasses = 0;  // of its segment
  uint32_t Length = 0;
  bool NewSegment = false;  // it opens a segment
};

// The most passes a new segment takes, after one taking Previous (0: the
// code block's first).
uint32_t MostPassesOf(int Style, uint32_t Previous) {
  if ((Style & kStyleTerminateEachPass) != 0) return 1;
  if ((Style & kStyleBypass) != 0) {
    if (Previous == 0) return 10;
    return Previous == 1 || Previous == 10 ? 2 : 1;
  }
  return 109;
}

uint32_t PassesRead(TJ2kBits& Bits) {
  if (!Bits.Bit()) return 1;
  if (!Bits.Bit()) return 2;
  uint32_t n = Bits.Read(2);
  if (n != 3) return 3 + n;
  n = Bits.Read(5);
  if (n != 31) return 6 + n;
  return 37 + Bits.Read(7);
}

bool TJ2kTileWalk::Packet(size_t Component, int Resolution, int64_t Precinct, int64_t Layer) {
  if (HeaderLeft() <= 0) return false;  // every packet from here on is empty
  const TJ2kResolution& res = fGrid.Components[Component][static_cast<size_t>(Resolution)];
  if (Precinct >= res.PrecinctsWide * res.PrecinctsHigh) {
    fFailed = true;
    return false;
  }
  const int style = fTile.Components[Component]->BlockStyle;
  const uint64_t key = PrecinctKey(Component, Resolution, Precinct);
  auto found = fPrecincts.find(key);
  if (Layer == 0 && found != fPrecincts.end()) {
    // The decoder starts the precinct's code blocks and trees anew.
    for (TJ2kBandBlocks& band : found->second.Bands) {
      for (TJ2kBlock& block : band.Blocks) block.Segments = 0;
      band.Included.clear();
      if (band.Inclusion) band.Inclusion->Reset();
      if (band.ZeroPlanes) band.ZeroPlanes->Reset();
    }
  }
  // A start-of-packet marker is skipped where it stands.
  if (fTile.StartOfPacket && fData.Size() - fDataAt >= 6 && fData.Byte(fDataAt) == 0xFF &&
      fData.Byte(fDataAt + 1) == 0x91) {
    fDataAt += 6;
  }
  TJ2kRun& source = fState.HasPackedMain ? fState.PackedMain : fTile.PackedHeaders.empty() ? fData : fPackedTile;
  int64_t& at = fState.HasPackedMain ? fState.PackedMainAt : fTile.PackedHeaders.empty() ? fDataAt : fPackedTileAt;
  TJ2kBits bits(source, at, source.Size());
  std::vector<TJ2kPiece> pieces;
  const bool present = bits.Bit() != 0;
  if (present) {
    if (found == fPrecincts.end()) found = fPrecincts.emplace(key, TJ2kPrecinctBlocks{}).first;
    const auto threshold = static_cast<int32_t>(Layer + 1);
    for (int b = 0; b < res.Bands; ++b) {
      const auto& box = res.BandBox[static_cast<size_t>(b)];
      if (box[2] == box[0] || box[3] == box[1]) continue;
      TJ2kBandBlocks& band = found->second.Bands[static_cast<size_t>(b)];
      if (!band.Inclusion) {
        const auto [across, down] = BlocksOf(res, b, Precinct);
        band.Width = across;
        band.Height = down;
        band.Blocks.resize(static_cast<size_t>(across * down));
        band.Inclusion = std::make_unique<TJ2kTagTree>(across, down);
        band.ZeroPlanes = std::make_unique<TJ2kTagTree>(across, down);
      }
      const int64_t blocks = band.Width * band.Height;
      fVisits += blocks;
      if (!fState.Spend(blocks)) return false;
      std::vector<int64_t> newlyIncluded;
      // The code blocks in raster order; runs of blocks a tag-tree node
      // leaves out of this layer read nothing and are passed over.
      for (int64_t i = 0; i < blocks;) {
        TJ2kBlock& block = band.Blocks[static_cast<size_t>(i)];
        bool included = false;
        if (block.Segments != 0) {
          included = bits.Bit() != 0;
        } else {
          int decided = -1;
          const int64_t x = i % band.Width;
          const int64_t y = i / band.Width;
          included = band.Inclusion->Decode(bits, x, y, threshold, decided);
          if (!included && decided > 0) {
            const int64_t skipTo = decided == band.Inclusion->Levels() - 1
                                       ? blocks
                                       : y * band.Width + std::min(band.Width, ((x >> decided) + 1) << decided);
            const auto next = std::upper_bound(band.Included.begin(), band.Included.end(), i);
            i = next != band.Included.end() ? std::min(*next, skipTo) : skipTo;
            continue;
          }
        }
        if (!included) {
          ++i;
          continue;
        }
        if (block.Segments == 0) {
          int decided = -1;
          for (int32_t planes = 0; !band.ZeroPlanes->Decode(bits, i % band.Width, i / band.Width, planes, decided);) {
            ++planes;
          }
          block.LengthBits = 3;
        }
        uint32_t passes = PassesRead(bits);
        while (bits.Bit()) ++block.LengthBits;
        // The segments the passes go to: the last one while it takes more,
        // then new ones.
        uint32_t segment = 0;
        uint32_t held = 0;
        uint32_t most = 0;
        bool opened = false;
        if (block.Segments == 0) {
          most = MostPassesOf(style, 0);
          opened = true;
        } else {
          segment = block.Segments - 1;
          held = block.LastPasses;
          most = block.LastMostPasses;
          if (held == most) {
            ++segment;
            most = MostPassesOf(style, most);
            held = 0;
            opened = true;
          }
        }
        if (opened) block.SegmentsMade = std::max(block.SegmentsMade, segment + 1);
        int64_t left = passes;
        for (;;) {
          const uint32_t taken = (style & kStyleHighThroughput) != 0
                                     ? (segment == 0 ? 1 : static_cast<uint32_t>(left))
                                     : static_cast<uint32_t>(std::min<int64_t>(most - held, left));
          const uint32_t lengthBits = block.LengthBits + static_cast<uint32_t>(std::bit_width(taken)) - 1;
          if (lengthBits > 32) {
            fFailed = true;
            return false;
          }
          pieces.push_back({&block, taken, most, bits.Read(lengthBits), opened});
          left -= taken;
          if (left <= 0) break;
          ++segment;
          most = MostPassesOf(style, most);
          held = 0;
          opened = true;
          block.SegmentsMade = std::max(block.SegmentsMade, segment + 1);
        }
        if (block.Segments == 0) newlyIncluded.push_back(i);
        ++i;
      }
      if (!newlyIncluded.empty()) {
        std::vector<int64_t> merged;
        merged.reserve(band.Included.size() + newlyIncluded.size());
        std::merge(band.Included.begin(), band.Included.end(), newlyIncluded.begin(), newlyIncluded.end(),
                   std::back_inserter(merged));
        band.Included = std::move(merged);
      }
    }
  }
  bits.Align();
  int64_t header = bits.Consumed();
  if (fTile.EndOfHeader) {
    if (source.Size() - at - header < 2 || source.Byte(at + header) != 0xFF || source.Byte(at + header + 1) != 0x92) {
      fFailed = true;
      return false;
    }
    header += 2;
  }
  at += header;
  // The packet's body: each piece of data in turn, within the tile's data.
  for (const TJ2kPiece& piece : pieces) {
    TJ2kBlock& block = *piece.Block;
    if (piece.Length > fData.Size() - fDataAt) {
      fFailed = true;
      return false;
    }
    fDataAt += piece.Length;
    if (piece.NewSegment) ++block.Segments;
    block.LastPasses = piece.NewSegment ? piece.Passes : block.LastPasses + piece.Passes;
    block.LastMostPasses = piece.MostPasses;
    ++block.Pieces;
    block.DataBytes += piece.Length;
  }
  return true;
}

bool TJ2kTileWalk::Included(size_t Component, int Resolution, int64_t Precinct, int64_t Layer, bool Tracked) {
  if (!Tracked) return false;
  // The decoder's index of the packet among those it tracks.
  const uint64_t index =
      static_cast<uint64_t>(((Layer * fMostResolutions + Resolution) * static_cast<int64_t>(fTile.Components.size()) +
                             static_cast<int64_t>(Component)) *
                                fMostPrecincts +
                            Precinct);
  if (index >= static_cast<uint64_t>(fTile.Layers + 1) * static_cast<uint64_t>(fMostResolutions) *
                   fTile.Components.size() * static_cast<uint64_t>(fMostPrecincts)) {
    fProgressionEnded = true;  // past what the decoder tracks: it ends the progression
    return true;
  }
  return !fIncluded.insert(index).second;
}

bool TJ2kTileWalk::WalkLayerOrResolution(const TJ2kProgression& P, bool LayerFirst, bool Tracked) {
  const auto inner = [&](int64_t Layer, int64_t Resolution) {
    for (int64_t c = P.Component0; c < P.Component1; ++c) {
      const auto& resolutions = fGrid.Components[static_cast<size_t>(c)];
      if (Resolution >= static_cast<int64_t>(resolutions.size())) continue;
      const TJ2kResolution& res = resolutions[static_cast<size_t>(Resolution)];
      for (int64_t p = 0; p < res.PrecinctsWide * res.PrecinctsHigh; ++p) {
        if (Included(static_cast<size_t>(c), static_cast<int>(Resolution), p, Layer, Tracked)) {
          if (fProgressionEnded) return false;
          continue;
        }
        if (!Packet(static_cast<size_t>(c), static_cast<int>(Resolution), p, Layer)) return false;
      }
    }
    return true;
  };
  if (LayerFirst) {
    for (int64_t l = 0; l < P.Layer1; ++l) {
      for (int64_t r = P.Resolution0; r < P.Resolution1; ++r) {
        if (!inner(l, r)) return false;
      }
    }
  } else {
    for (int64_t r = P.Resolution0; r < P.Resolution1; ++r) {
      for (int64_t l = 0; l < P.Layer1; ++l) {
        if (!inner(l, r)) return false;
      }
    }
  }
  return true;
}

bool TJ2kTileWalk::WalkPositions(const TJ2kProgression& P, bool Tracked) {
  const auto tx0 = static_cast<uint32_t>(fTile.X0), tx1 = static_cast<uint32_t>(fTile.X1);
  const auto ty0 = static_cast<uint32_t>(fTile.Y0), ty1 = static_cast<uint32_t>(fTile.Y1);
  // The decoder's step over the tile: the least precinct of any component
  // and resolution it walks, on the reference grid.
  const auto stepOver = [&](size_t First, size_t Last, uint32_t& StepX, uint32_t& StepY) {
    StepX = StepY = 0;
    for (size_t c = First; c < Last; ++c) {
      const uint32_t dx = static_cast<uint32_t>(fTile.Steps[c].first),
                     dy = static_cast<uint32_t>(fTile.Steps[c].second);
      const auto& resolutions = fGrid.Components[c];
      for (size_t r = 0; r < resolutions.size(); ++r) {
        const uint32_t level = static_cast<uint32_t>(resolutions.size() - 1 - r);
        const uint32_t ex = static_cast<uint32_t>(resolutions[r].PrecinctWidth) + level;
        const uint32_t ey = static_cast<uint32_t>(resolutions[r].PrecinctHeight) + level;
        if (ex < 32 && dx <= std::numeric_limits<uint32_t>::max() / (1u << ex)) {
          StepX = StepX == 0 ? dx * (1u << ex) : std::min(StepX, dx * (1u << ex));
        }
        if (ey < 32 && dy <= std::numeric_limits<uint32_t>::max() / (1u << ey)) {
          StepY = StepY == 0 ? dy * (1u << ey) : std::min(StepY, dy * (1u << ey));
        }
      }
    }
    return StepX != 0 && StepY != 0;
  };
  // A tile-component resolution's starts, as the decoder tests them; false
  // where the decoder walks none of its precincts.
  const auto walked = [&](size_t c, int r, uint32_t StepX, uint32_t StepY, TJ2kWalkedResolution& W) {
    const uint32_t dx = static_cast<uint32_t>(fTile.Steps[c].first), dy = static_cast<uint32_t>(fTile.Steps[c].second);
    const auto& resolutions = fGrid.Components[c];
    const TJ2kResolution& res = resolutions[static_cast<size_t>(r)];
    const uint32_t level = static_cast<uint32_t>(resolutions.size()) - 1 - static_cast<uint32_t>(r);
    if (level >= 32 || ((dx << level) >> level) != dx || ((dy << level) >> level) != dy) return false;
    if ((dx << level) > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        (dy << level) > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      return false;
    }
    const uint32_t scaleX = dx << level, scaleY = dy << level;
    const uint32_t trx0 = CeilDivU(tx0, scaleX), try0 = CeilDivU(ty0, scaleY);
    const uint32_t trx1 = CeilDivU(tx1, scaleX), try1 = CeilDivU(ty1, scaleY);
    const uint32_t rpx = static_cast<uint32_t>(res.PrecinctWidth) + level;
    const uint32_t rpy = static_cast<uint32_t>(res.PrecinctHeight) + level;
    if (rpx >= 31 || ((dx << rpx) >> rpx) != dx || rpy >= 31 || ((dy << rpy) >> rpy) != dy) return false;
    if (res.PrecinctsWide == 0 || res.PrecinctsHigh == 0 || trx0 == trx1 || try0 == try1) return false;
    const uint32_t spanX = dx << rpx, spanY = dy << rpy;
    const auto starts = [](uint32_t Lo, uint32_t Hi, uint32_t Span, uint32_t First, uint32_t Level, uint32_t Exp,
                           uint32_t Step) {
      TJ2kStarts s;
      s.Lo = Lo;
      s.Hi = Hi;
      s.AtLo = Lo % Span == 0 || static_cast<uint32_t>(First << Level) % (1u << Exp) != 0;
      const uint64_t both = std::lcm(uint64_t{Span}, uint64_t{Step});
      s.Step = both > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<int64_t>(both);
      return s;
    };
    W.Component = c;
    W.Resolution = r;
    W.Across = starts(tx0, tx1, spanX, trx0, level, rpx, StepX);
    W.Down = starts(ty0, ty1, spanY, try0, level, rpy, StepY);
    W.Scale = scaleX;
    W.ScaleY = scaleY;
    W.FirstX = trx0;
    W.FirstY = try0;
    W.PrecinctWidth = res.PrecinctWidth;
    W.PrecinctHeight = res.PrecinctHeight;
    W.PrecinctsWide = res.PrecinctsWide;
    return true;
  };
  // The packets of the walked resolutions Walked (in the order the decoder
  // tries them at one position) over the tile's positions, row by row.
  const auto walk = [&](const std::vector<TJ2kWalkedResolution>& Walked) {
    int64_t y = fTile.Y0;
    for (;;) {
      int64_t nextY = fTile.Y1;
      for (const auto& w : Walked) nextY = std::min(nextY, w.Down.From(y));
      if (nextY >= fTile.Y1) return true;
      y = nextY;
      int64_t x = fTile.X0;
      for (;;) {
        int64_t nextX = fTile.X1;
        for (const auto& w : Walked) {
          if (w.Down.From(y) == y) nextX = std::min(nextX, w.Across.From(x));
        }
        if (nextX >= fTile.X1) break;
        x = nextX;
        ++fVisits;
        if (!fState.Spend(1)) return false;
        for (const auto& w : Walked) {
          if (w.Down.From(y) != y || w.Across.From(x) != x) continue;
          const int64_t i =
              (CeilDivU(static_cast<uint32_t>(x), w.Scale) >> w.PrecinctWidth) - (int64_t{w.FirstX} >> w.PrecinctWidth);
          const int64_t j = (CeilDivU(static_cast<uint32_t>(y), w.ScaleY) >> w.PrecinctHeight) -
                            (int64_t{w.FirstY} >> w.PrecinctHeight);
          const int64_t precinct = i + j * w.PrecinctsWide;
          for (int64_t l = 0; l < P.Layer1; ++l) {
            if (Included(w.Component, w.Resolution, precinct, l, Tracked)) {
              if (fProgressionEnded) return false;
              continue;
            }
            if (!Packet(w.Component, w.Resolution, precinct, l)) return false;
          }
        }
        ++x;
      }
      ++y;
    }
  };
  const size_t components = fTile.Components.size();
  const auto first = static_cast<size_t>(P.Component0), last = static_cast<size_t>(P.Component1);
  uint32_t stepX = 0, stepY = 0;
  std::vector<TJ2kWalkedResolution> walkedList;
  TJ2kWalkedResolution w;
  if (P.Order == kOrderCprl) {
    for (size_t c = first; c < last; ++c) {
      if (!stepOver(c, c + 1, stepX, stepY)) return true;
      walkedList.clear();
      const int64_t top = std::min<int64_t>(P.Resolution1, static_cast<int64_t>(fGrid.Components[c].size()));
      for (int64_t r = P.Resolution0; r < top; ++r) {
        if (walked(c, static_cast<int>(r), stepX, stepY, w)) walkedList.push_back(w);
      }
      if (!walk(walkedList)) return false;
    }
    return true;
  }
  if (!stepOver(0, components, stepX, stepY)) return true;
  if (P.Order == kOrderRpcl) {
    for (int64_t r = P.Resolution0; r < P.Resolution1; ++r) {
      walkedList.clear();
      for (size_t c = first; c < last; ++c) {
        if (r < static_cast<int64_t>(fGrid.Components[c].size()) && walked(c, static_cast<int>(r), stepX, stepY, w)) {
          walkedList.push_back(w);
        }
      }
      if (!walk(walkedList)) return false;
    }
    return true;
  }
  for (size_t c = first; c < last; ++c) {  // PCRL: components, then resolutions, at each position
    const int64_t top = std::min<int64_t>(P.Resolution1, static_cast<int64_t>(fGrid.Components[c].size()));
    for (int64_t r = P.Resolution0; r < top; ++r) {
      if (walked(c, static_cast<int>(r), stepX, stepY, w)) walkedList.push_back(w);
    }
  }
  return walk(walkedList);
}

bool TJ2kTileWalk::WalkProgression(const TJ2kProgression& P, bool Tracked) {
  if (P.Component0 >= static_cast<int64_t>(fTile.Components.size()) ||
      P.Component1 > static_cast<int64_t>(fTile.Components.size())) {
    return true;  // the decoder walks none of it
  }
  switch (P.Order) {
    case kOrderLrcp:
      return WalkLayerOrResolution(P, true, Tracked);
    case kOrderRlcp:
      return WalkLayerOrResolution(P, false, Tracked);
    case kOrderRpcl:
    case kOrderPcrl:
    case kOrderCprl:
      return WalkPositions(P, Tracked);
    default:
      return true;  // an order the decoder walks no packet of
  }
}

bool TJ2kTileWalk::Walk() {
  for (const auto& resolutions : fGrid.Components) {
    fMostResolutions = std::max<int64_t>(fMostResolutions, static_cast<int64_t>(resolutions.size()));
    for (const auto& res : resolutions)
      fMostPrecincts = std::max(fMostPrecincts, res.PrecinctsWide * res.PrecinctsHigh);
  }
  std::vector<TJ2kProgression> progressions = fTile.Progressions;
  const bool tracked = !progressions.empty();
  if (progressions.empty()) {
    TJ2kProgression all;
    all.Layer1 = fTile.Layers;
    all.Resolution1 = fMostResolutions;
    all.Component1 = static_cast<int64_t>(fTile.Components.size());
    all.Order = fTile.Order;
    progressions.push_back(all);
  }
  for (TJ2kProgression& p : progressions) {
    p.Layer1 = std::min(p.Layer1, fTile.Layers);
    fProgressionEnded = false;
    // A progression that asks for a packet past what the decoder tracks
    // ends there; the next one goes on.
    if (!WalkProgression(p, tracked) && !fProgressionEnded) break;
  }
  return !fFailed;
}

}  // namespace

TJ2kPacketWalk::TJ2kPacketWalk(TJ2kBytes& Bytes, bool PackedInMain, std::vector<TJ2kSpan> PackedHeaders)
    : fState(std::make_unique<TJ2kWalkState>(Bytes, PackedInMain, PackedHeaders)) {}

TJ2kPacketWalk::~TJ2kPacketWalk() = default;

bool TJ2kPacketWalk::WalkTile(const TJ2kTilePackets& Tile) {
  bool walked = false;
  {
    TJ2kTileWalk walk(*fState, Tile, fLargestBlockBytes, fBlockVisits);
    walked = walk.Walk();
  }
  fState->Settle();
  return walked && !fState->Refused;
}

bool TJ2kPacketWalk::Refused() const { return fState->Refused; }

int64_t TJ2kPacketWalk::GrowthBytes() const {
  int64_t bytes = 0;
  for (const auto& [key, blocks] : fState->Kept) {
    for (const TJ2kBlockKept& block : blocks) {
      if (block.Pieces > 0) {
        // The pieces' array grows to 2^k - 1 records.
        const int64_t records = (int64_t{1} << std::bit_width(block.Pieces)) - 1;
        bytes += J2kHeapBytes(records * kPieceRecordBytes);
      }
      if (block.Segments > kSegmentsAtStart) {
        const int64_t records = (block.Segments + kSegmentsAtStart - 1) / kSegmentsAtStart * kSegmentsAtStart;
        bytes += J2kHeapBytes(records * kSegmentRecordBytes) - J2kHeapBytes(kSegmentsAtStart * kSegmentRecordBytes);
      }
    }
  }
  return bytes;
}

}  // namespace folio::imaging

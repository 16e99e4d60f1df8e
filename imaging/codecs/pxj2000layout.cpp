// Weighing OpenJPEG's decode of a JPEG 2000 picture from the code stream's
// headers: the walk of the main and tile-part headers as the decoder walks
// them, and the sizes of what the decoder allocates for what they declare.
// The sizes follow OpenJPEG 2.5's decoder (its tile coder, tier-2 packet
// reader, packet iterator, tier-1 and wavelet buffers and JP2 palette),
// each allocation taken with the C allocator's bookkeeping.
#include "imaging/codecs/pxj2000layout.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/pxj2000packets.h"
#include "imaging/io/loadallowance.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int64_t kJ2kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kJ2kUint32Max = std::numeric_limits<uint32_t>::max();
constexpr int64_t kJ2kMost = std::numeric_limits<int64_t>::max() / 4;

// Code-stream markers.
constexpr uint32_t kMarkerSot = 0xFF90;
constexpr uint32_t kMarkerSod = 0xFF93;
constexpr uint32_t kMarkerSiz = 0xFF51;
constexpr uint32_t kMarkerCod = 0xFF52;
constexpr uint32_t kMarkerCoc = 0xFF53;
constexpr uint32_t kMarkerQcd = 0xFF5C;
constexpr uint32_t kMarkerPoc = 0xFF5F;
constexpr uint32_t kMarkerPpm = 0xFF60;
constexpr uint32_t kMarkerPpt = 0xFF61;

// Where the decoder takes a marker (its own table): in the main header, in
// a tile-part header, or as the start of a tile-part.
constexpr int kInMain = 1;
constexpr int kInTilePart = 2;
constexpr int kStartsTilePart = 4;

// 0 for a marker the decoder does not know.
int PlacesOfMarker(uint32_t Marker) {
  switch (Marker) {
    case kMarkerSot:
      return kInMain | kStartsTilePart;
    case kMarkerCod:
    case kMarkerCoc:
    case 0xFF5E:  // RGN
    case kMarkerQcd:
    case 0xFF5D:  // QCC
    case kMarkerPoc:
    case 0xFF64:  // COM
    case 0xFF74:  // MCT
    case 0xFF75:  // MCC
    case 0xFF77:  // MCO
      return kInMain | kInTilePart;
    case 0xFF55:  // TLM
    case 0xFF57:  // PLM
    case kMarkerPpm:
    case 0xFF63:  // CRG
    case 0xFF78:  // CBD
    case 0xFF50:  // CAP
    case 0xFF59:  // CPF
      return kInMain;
    case 0xFF58:  // PLT
    case kMarkerPpt:
      return kInTilePart;
    case kMarkerSiz:
    case 0xFF91:  // SOP: known, taken nowhere in a header
      return 0x100;
    default:
      return 0;
  }
}

// Sizes of the decoder's records (x86-64).
constexpr int64_t kSegmentBytes = 24;  // a code-block segment
constexpr int64_t kDefaultSegments = 10;
constexpr int64_t kCodeBlockBytes = 80;
constexpr int64_t kPrecinctBytes = 56;
constexpr int64_t kResolutionBytes = 192;
constexpr int64_t kTileComponentBytes = 112;
constexpr int64_t kTagNodeBytes = 24;
constexpr int64_t kTagTreeBytes = 32;
constexpr int64_t kMarkerIndexBytes = 24;
constexpr int64_t kTilePartIndexBytes = 24;
constexpr int64_t kIteratorBytes = 256;
constexpr int64_t kIteratorComponentBytes = 24;
constexpr int64_t kIteratorResolutionBytes = 16;
// A decoding thread's tier-1 record (its buffers for the samples and flags
// of the largest code block it meets apart; the block's data too). A code
// block's job record, which a single thread runs as it is made, and the
// jobs each thread of a pool has queued.
constexpr int64_t kThreadBlockRecordBytes = 512;
constexpr int64_t kJobBytes = 256;
constexpr int64_t kThreadQueueBytes = 100 * kJobBytes;
// The wavelet's line buffers hold this much per sample of a tile's longer
// side (eight float columns twice, or sixteen integer columns).
constexpr int64_t kWaveletBytesPerSample = 64;
// The codec's own records (11 KB for a JP2 file), OpenJPEG's reading
// stream with the chunk it reads in, and the buffer of marker segments,
// which grows to the longest one.
constexpr int64_t kCodecBytes = 16 << 10;
constexpr int64_t kStreamBytes = kJ2kReadChunk + 256;
constexpr int64_t kMarkerBufferBytes = 1000;
// The decoder adds two bytes to each tile-part's data, and to a code
// block's data where a thread joins its pieces.
constexpr int64_t kTilePartDataExtra = 2;
constexpr int64_t kBlockDataExtra = 2;

int64_t SaturatingAdd(int64_t A, int64_t B) { return B > kJ2kMost - A ? kJ2kMost : A + B; }
int64_t SaturatingMul(int64_t A, int64_t B) {
  if (A <= 0 || B <= 0) return 0;
  return A > kJ2kMost / B ? kJ2kMost : A * B;
}

int64_t CeilDiv(int64_t A, int64_t B) { return A >= 0 ? (A + B - 1) / B : -((-A) / B); }
int64_t FloorDivPow2(int64_t A, int Exp) { return A >> Exp; }

// ---------------------------------------------------------------------------
// The coding that sizes the decoder's structures.

// The coding of the main header or of a tile's tile-part headers, as the
// decoder applies their markers in turn: a COD codes every component alike
// (and undoes earlier COCs), a COC one component. A tile's component is
// coded as its own headers' COC says, else as their COD, else as the main
// header codes it.
struct TTileCoding {
  int64_t Layers = 1;
  int64_t ProgressionChanges = 0;
  int Order = 0;  // progression order; -1 where the decoder knows none
  int Style = 0;  // Scod: start-of-packet and end-of-header markers
  std::vector<TJ2kProgression> Progressions;
  std::optional<TJ2kComponentCoding> All;
  std::map<size_t, TJ2kComponentCoding> Own;
};

// What the walk saw of one tile's tile-parts.
struct TTileParts {
  int64_t Parts = 0;
  int64_t LastPart = -1;
  int64_t DeclaredParts = 0;
  int64_t Markers = 0;
  int64_t DataBytes = 0;
  std::vector<TJ2kSpan> Data;
  std::map<int, TJ2kSpan> PackedHeaders;  // PPT markers by their index
  bool PackedTwice = false;               // two PPT markers of one index
};

struct TJ2kLayout {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int64_t TileX0 = 0, TileY0 = 0, TileWidth = 0, TileHeight = 0;
  int64_t TileColumns = 0, TileRows = 0;
  std::vector<std::pair<int64_t, int64_t>> Steps;  // each component's sub-sampling
  TTileCoding Defaults;
  std::map<int64_t, TTileCoding> TileCodings;  // tiles whose tile-part headers change it
  std::map<int64_t, TTileParts> Parts;
  int64_t MainMarkers = 0;
  int64_t LongestMarker = 0;  // body of the longest marker segment
  int64_t PaletteChannels = 0;
  int64_t ProfileBytes = 0;  // the colour profile the decoder gives the image
  int64_t CodeStreamBytes = 0;
  std::map<int, TJ2kSpan> PackedHeaders;  // PPM markers by their index
  std::vector<int64_t> DecodeOrder;       // tiles as the decoder decodes them
  // The tiles' data the decoder holds while it reads the tile-parts (those
  // of tiles it has not decoded yet), and the most it holds.
  int64_t DataHeld = 0;
  int64_t MostDataHeld = 0;
};

// SPcod or SPcoc into Coding; false where the decoder refuses it. Left is
// what remains of the marker segment.
bool ReadCodingStyle(const uint8_t* Data, size_t& Left, bool Precincts, TJ2kComponentCoding& Coding) {
  if (Left < 5) return false;
  const int resolutions = Data[0] + 1;
  const int blockWidth = Data[1] + 2;
  const int blockHeight = Data[2] + 2;
  if (resolutions > kJ2kMaxResolutions || blockWidth > 10 || blockHeight > 10 || blockWidth + blockHeight > 12 ||
      (Data[3] & 0x80) != 0 || Data[4] > 1) {
    return false;
  }
  Left -= 5;
  Coding.Resolutions = resolutions;
  Coding.BlockWidth = blockWidth;
  Coding.BlockHeight = blockHeight;
  Coding.BlockStyle = Data[3];
  Coding.Precincts = Precincts;
  if (Precincts) {
    if (Left < static_cast<size_t>(resolutions)) return false;
    for (int i = 0; i < resolutions; ++i) {
      const uint8_t sizes = Data[5 + i];
      if (i != 0 && ((sizes & 0x0F) == 0 || (sizes >> 4) == 0)) return false;
      Coding.PrecinctWidth[static_cast<size_t>(i)] = sizes & 0x0F;
      Coding.PrecinctHeight[static_cast<size_t>(i)] = sizes >> 4;
    }
    Left -= static_cast<size_t>(resolutions);
  } else {
    Coding.PrecinctWidth.fill(15);
    Coding.PrecinctHeight.fill(15);
  }
  return true;
}

// COD: the coding of every component, as the decoder copies the first's.
bool ReadCod(const std::vector<uint8_t>& Body, TTileCoding& Coding) {
  if (Body.size() < 5 || (Body[0] & ~7) != 0 || Body[4] > 1) return false;
  const int64_t layers = LoadBE16(Body.data() + 2);
  if (layers < 1) return false;
  size_t left = Body.size() - 5;
  TJ2kComponentCoding every;
  if (!ReadCodingStyle(Body.data() + 5, left, (Body[0] & 1) != 0, every) || left != 0) return false;
  Coding.Layers = layers;
  Coding.Order = Body[1] <= 4 ? Body[1] : -1;  // the decoder decodes no packet of an unknown order
  Coding.Style = Body[0];
  Coding.All = every;
  Coding.Own.clear();
  return true;
}

// COC: one component's coding (Components: how many the picture has).
bool ReadCoc(const std::vector<uint8_t>& Body, size_t Components, TTileCoding& Coding) {
  const size_t room = Components <= 256 ? 1 : 2;
  if (Body.size() < room + 1) return false;
  const size_t component = room == 1 ? Body[0] : LoadBE16(Body.data());
  if (component >= Components) return false;
  size_t left = Body.size() - room - 1;
  TJ2kComponentCoding coding;
  if (!ReadCodingStyle(Body.data() + room + 1, left, (Body[room] & 1) != 0, coding) || left != 0) return false;
  Coding.Own[component] = coding;
  return true;
}

// How component Component of a tile whose headers coded it as Tile (nullptr:
// not at all) is coded.
const TJ2kComponentCoding& CodingOf(const TTileCoding& Main, const TTileCoding* Tile, size_t Component) {
  if (Tile != nullptr) {
    const auto own = Tile->Own.find(Component);
    if (own != Tile->Own.end()) return own->second;
    if (Tile->All) return *Tile->All;
  }
  const auto own = Main.Own.find(Component);
  return own != Main.Own.end() ? own->second : *Main.All;
}

// POC: its progression changes (at most 32 are kept).
// POC: its progressions, after those the coding has (a tile's after the
// main header's, as the decoder keeps them); false where the decoder
// refuses them (a marker of no whole progression, 32 progressions or more).
bool ReadPoc(const std::vector<uint8_t>& Body, int64_t Components, TTileCoding& Coding) {
  const size_t room = Components <= 256 ? 1 : 2;
  const size_t entry = 5 + 2 * room;
  if (Body.empty() || Body.size() % entry != 0 || Coding.Progressions.size() + Body.size() / entry >= 32) {
    return false;
  }
  const auto component = [&](size_t At) { return room == 1 ? int64_t{Body[At]} : int64_t{LoadBE16(Body.data() + At)}; };
  for (size_t at = 0; at < Body.size(); at += entry) {
    TJ2kProgression p;
    p.Resolution0 = Body[at];
    p.Component0 = component(at + 1);
    p.Layer1 = std::min<int64_t>(LoadBE16(Body.data() + at + 1 + room), Coding.Layers);
    p.Resolution1 = Body[at + 3 + room];
    p.Component1 = std::min(component(at + 4 + room), Components);
    p.Order = Body[at + 4 + 2 * room];
    Coding.Progressions.push_back(p);
  }
  Coding.ProgressionChanges = static_cast<int64_t>(Coding.Progressions.size()) - 1;
  return true;
}

bool ReadSiz(const std::vector<uint8_t>& Body, TJ2kLayout& Layout, bool& CornerDecodable) {
  if (Body.size() < 36) return false;
  const uint8_t* p = Body.data();
  Layout.X1 = LoadBE32(p + 2);
  Layout.Y1 = LoadBE32(p + 6);
  Layout.X0 = LoadBE32(p + 10);
  Layout.Y0 = LoadBE32(p + 14);
  Layout.TileWidth = LoadBE32(p + 18);
  Layout.TileHeight = LoadBE32(p + 22);
  Layout.TileX0 = LoadBE32(p + 26);
  Layout.TileY0 = LoadBE32(p + 30);
  const int64_t components = LoadBE16(p + 34);
  if (components < 1 || static_cast<int64_t>(Body.size()) != 36 + 3 * components) return false;
  CornerDecodable = Layout.X1 <= kJ2kInt32Max && Layout.Y1 <= kJ2kInt32Max;
  if (Layout.X0 >= Layout.X1 || Layout.Y0 >= Layout.Y1 || Layout.TileWidth == 0 || Layout.TileHeight == 0 ||
      Layout.TileX0 > Layout.X0 || Layout.TileY0 > Layout.Y0 || Layout.TileX0 + Layout.TileWidth <= Layout.X0 ||
      Layout.TileY0 + Layout.TileHeight <= Layout.Y0) {
    return false;
  }
  Layout.TileColumns = CeilDiv(Layout.X1 - Layout.TileX0, Layout.TileWidth);
  Layout.TileRows = CeilDiv(Layout.Y1 - Layout.TileY0, Layout.TileHeight);
  Layout.Steps.clear();
  for (int64_t i = 0; i < components; ++i) {
    const int64_t dx = p[36 + 3 * i + 1];
    const int64_t dy = p[36 + 3 * i + 2];
    if (dx == 0 || dy == 0) return false;
    Layout.Steps.emplace_back(dx, dy);
  }
  return true;
}

bool ReadBody(TJ2kBytes& Bytes, int64_t At, int64_t Length, std::vector<uint8_t>& Body) {
  if (Length < 0 || At > Bytes.Size() - Length) return false;
  Body.resize(static_cast<size_t>(Length));
  return Length == 0 || Bytes.Read(At, Body.data(), Length);
}

// The main header from the SIZ marker after SOC at Start to the first SOT;
// At ends after that SOT's marker. False where the decoder does not read
// it.
bool WalkMainHeader(TJ2kBytes& Bytes, int64_t Start, TJ2kLayout& Layout, bool& CornerDecodable, int64_t& At) {
  At = Start + 2;
  uint32_t marker = 0;
  if (!Bytes.Word(At, marker) || marker != kMarkerSiz) return false;
  At += 2;
  bool haveSiz = false;
  bool haveCod = false;
  bool haveQcd = false;
  std::vector<uint8_t> body;
  while (marker != kMarkerSot) {
    if (marker < 0xFF00) return false;
    if (PlacesOfMarker(marker) == 0) {
      // The decoder looks for the next marker it knows, two bytes at a time.
      for (;;) {
        if (!Bytes.Word(At, marker)) return false;
        At += 2;
        if (marker >= 0xFF00 && PlacesOfMarker(marker) != 0) break;
      }
      if (marker == kMarkerSot) break;
    }
    const int places = PlacesOfMarker(marker);
    // SIZ comes first and once; the others after it, where the decoder takes them.
    if (marker == kMarkerSiz ? haveSiz : (!haveSiz || (places & kInMain) == 0)) return false;
    uint32_t length = 0;
    if (!Bytes.Word(At, length) || length < 2 || !ReadBody(Bytes, At + 2, length - 2, body)) return false;
    const int64_t bodyAt = At + 2;
    At += length;
    ++Layout.MainMarkers;
    Layout.LongestMarker = std::max<int64_t>(Layout.LongestMarker, length - 2);
    switch (marker) {
      case kMarkerSiz:
        if (!ReadSiz(body, Layout, CornerDecodable)) return false;
        haveSiz = true;
        break;
      case kMarkerCod:
        if (!ReadCod(body, Layout.Defaults)) return false;
        haveCod = true;
        break;
      case kMarkerCoc:
        if (!ReadCoc(body, Layout.Steps.size(), Layout.Defaults)) return false;
        break;
      case kMarkerQcd:
        haveQcd = true;
        break;
      case kMarkerPoc:
        if (!ReadPoc(body, static_cast<int64_t>(Layout.Steps.size()), Layout.Defaults)) return false;
        break;
      case kMarkerPpm:
        // Its index, then packed headers; the decoder takes each index once.
        if (body.size() < 2 ||
            !Layout.PackedHeaders.emplace(body[0], TJ2kSpan{bodyAt + 1, static_cast<int64_t>(body.size()) - 1})
                 .second) {
          return false;
        }
        break;
      default:
        break;
    }
    if (!Bytes.Word(At, marker)) return false;
    At += 2;
  }
  return haveSiz && haveCod && haveQcd;
}

// The tile-parts from the first SOT (its marker read, At after it), as the
// decoder reads them one after the other; the walk ends where the decoder
// stops reading (the end of the code stream, or what it refuses).
void WalkTileParts(TJ2kBytes& Bytes, TJ2kLayout& Layout, int64_t At) {
  const int64_t tiles = Layout.TileColumns * Layout.TileRows;
  std::vector<uint8_t> body;
  for (;;) {
    // SOT: its length, the tile, the tile-part's length, index and count.
    uint32_t length = 0;
    if (!Bytes.Word(At, length) || length != 10 || !ReadBody(Bytes, At + 2, 8, body)) return;
    At += 10;
    const int64_t tile = LoadBE16(body.data());
    const uint32_t partLength = LoadBE32(body.data() + 2);
    const int64_t part = body[6];
    const int64_t declared = body[7];
    if (tile >= tiles || (partLength != 0 && partLength < 14 && partLength != 12)) return;
    TTileParts& parts = Layout.Parts[tile];
    if (parts.LastPart + 1 != part || (parts.DeclaredParts != 0 && part >= parts.DeclaredParts) ||
        (declared != 0 && part >= declared)) {
      return;
    }
    parts.LastPart = part;
    if (declared != 0) parts.DeclaredParts = declared;
    ++parts.Parts;
    ++parts.Markers;
    const bool last = partLength == 0;
    uint32_t left = last ? 0 : partLength - 12;
    uint32_t marker = 0;
    if (!Bytes.Word(At, marker)) return;
    At += 2;
    while (marker != kMarkerSod) {
      if (At >= Bytes.Size()) return;
      if (!Bytes.Word(At, length) || length < 2) return;
      left -= length + 2;
      if ((PlacesOfMarker(marker) & kInTilePart) == 0 || !ReadBody(Bytes, At + 2, length - 2, body)) return;
      const int64_t bodyAt = At + 2;
      At += length;
      ++parts.Markers;
      Layout.LongestMarker = std::max<int64_t>(Layout.LongestMarker, length - 2);
      if (marker == kMarkerPpt) {
        // Its index, then packed headers (none where the main header packs them).
        if (body.size() < 2 || !Layout.PackedHeaders.empty()) return;
        parts.PackedTwice |=
            !parts.PackedHeaders.emplace(body[0], TJ2kSpan{bodyAt + 1, static_cast<int64_t>(body.size()) - 1}).second;
      }
      if (marker == kMarkerCod || marker == kMarkerCoc || marker == kMarkerPoc) {
        auto found = Layout.TileCodings.find(tile);
        if (found == Layout.TileCodings.end()) {
          TTileCoding fromMain = Layout.Defaults;  // the decoder starts a tile's coding as a copy of the main one
          fromMain.All.reset();
          fromMain.Own.clear();
          found = Layout.TileCodings.emplace(tile, std::move(fromMain)).first;
        }
        TTileCoding& coding = found->second;
        if (!(marker == kMarkerPoc   ? ReadPoc(body, static_cast<int64_t>(Layout.Steps.size()), coding)
              : marker == kMarkerCod ? ReadCod(body, coding)
                                     : ReadCoc(body, Layout.Steps.size(), coding))) {
          return;
        }
      }
      if (!Bytes.Word(At, marker)) return;
      At += 2;
    }
    // SOD, then the tile-part's data.
    ++parts.Markers;
    const int64_t remaining = Bytes.Size() - At;
    int64_t data = 0;
    if (last) {
      data = remaining - 2;
    } else {
      data = left >= 2 ? left - 2 : left;
    }
    if (data > remaining) return;
    if (data > 0) {
      // The decoder grows the tile's data by each part, both blocks held
      // while it moves them.
      const int64_t before = parts.DataBytes;
      parts.DataBytes += data + kTilePartDataExtra;
      parts.Data.emplace_back(At, data);
      Layout.MostDataHeld = std::max(Layout.MostDataHeld, Layout.DataHeld + J2kHeapBytes(parts.DataBytes));
      Layout.DataHeld += J2kHeapBytes(parts.DataBytes) - J2kHeapBytes(before);
    }
    // The decoder decodes a tile once its last tile-part is read, and lets
    // its data go.
    if (parts.DeclaredParts != 0 && part + 1 == parts.DeclaredParts) {
      Layout.DecodeOrder.push_back(tile);
      Layout.DataHeld -= J2kHeapBytes(parts.DataBytes);
    }
    At += std::max<int64_t>(data, 0);
    if (At >= Bytes.Size()) return;
    uint32_t next = 0;
    if (!Bytes.Word(At, next) || next != kMarkerSot) return;
    At += 2;
  }
}

// The boxes of a JP2 file up to its code stream: where the code stream
// starts, the channels of a palette its header gives and the colour
// profile the decoder gives the image (that of the first colour box it
// takes).
bool WalkJp2Boxes(TJ2kBytes& Bytes, int64_t& CodeStream, TJ2kLayout& Layout) {
  const auto box = [&Bytes](int64_t At, int64_t End, uint32_t& Type, int64_t& Header, int64_t& Size) {
    uint8_t head[16];
    if (At > End - 8 || !Bytes.Read(At, head, 8)) return false;
    Size = LoadBE32(head);
    Type = LoadBE32(head + 4);
    Header = 8;
    if (Size == 1) {
      if (At > End - 16 || !Bytes.Read(At + 8, head + 8, 8) || LoadBE64(head + 8) > static_cast<uint64_t>(End - At)) {
        return false;
      }
      Size = static_cast<int64_t>(LoadBE64(head + 8));
      Header = 16;
    } else if (Size == 0) {
      Size = End - At;  // the last box
    }
    return Size >= Header && Size <= End - At;
  };
  const int64_t end = Bytes.Size();
  bool colourTaken = false;
  for (int64_t at = 0;;) {
    uint32_t type = 0;
    int64_t header = 0;
    int64_t size = 0;
    if (!box(at, end, type, header, size)) return false;
    if (type == 0x6A703263) {  // "jp2c"
      CodeStream = at + header;
      Layout.CodeStreamBytes = size - header;
      return true;
    }
    if (type == 0x6A703268) {  // "jp2h": a palette ("pclr") among its boxes
      for (int64_t inner = at + header; inner < at + size;) {
        uint32_t innerType = 0;
        int64_t innerHeader = 0;
        int64_t innerSize = 0;
        if (!box(inner, at + size, innerType, innerHeader, innerSize)) break;
        uint8_t palette[3];
        if (innerType == 0x70636C72 && innerSize >= innerHeader + 3 && Bytes.Read(inner + innerHeader, palette, 3)) {
          Layout.PaletteChannels = std::max<int64_t>(Layout.PaletteChannels, palette[2]);
        }
        // "colr": a profile of its own (method 2) or CIELab's parameters.
        uint8_t colour[7];
        const int64_t colourBytes = innerSize - innerHeader;
        if (innerType == 0x636F6C72 && !colourTaken && colourBytes >= 3 && Bytes.Read(inner + innerHeader, colour, 3)) {
          if (colour[0] == 1) {
            colourTaken = true;
            if (colourBytes >= 7 && Bytes.Read(inner + innerHeader, colour, 7) && LoadBE32(colour + 3) == 14) {
              Layout.ProfileBytes = J2kHeapBytes(9 * 4);
            }
          } else if (colour[0] == 2) {
            colourTaken = true;
            Layout.ProfileBytes = J2kHeapBytes(colourBytes - 3);
          }
        }
        inner += innerSize;
      }
    }
    at += size;
  }
}

// ---------------------------------------------------------------------------
// The structures of one sub-band along one axis.

// Precincts along one axis of a sub-band of a tile-component resolution,
// and the code blocks each holds along it.
struct TBandAxis {
  int64_t Precincts = 0;
  int64_t MostBlocks = 0;
  int64_t Blocks = 0;
  // (code blocks, precincts with that many), one tile's exactly.
  std::vector<std::pair<int64_t, int64_t>> Runs;

  void Add(int64_t BlocksInPrecinct, int64_t Count) {
    if (Count <= 0) return;
    MostBlocks = std::max(MostBlocks, BlocksInPrecinct);
    Blocks = SaturatingAdd(Blocks, SaturatingMul(BlocksInPrecinct, Count));
    for (auto& run : Runs) {
      if (run.first == BlocksInPrecinct) {
        run.second += Count;
        return;
      }
    }
    Runs.emplace_back(BlocksInPrecinct, Count);
  }
};

// The axis of the sub-band Band (0: LL; otherwise whether it is a high-pass
// band along this axis) of resolution Resolution of a tile-component
// spanning [Lo, Hi) at Level decompositions, as the decoder's tile coder
// lays it out; false where the decoder refuses it.
bool BandAxisOf(int64_t Lo, int64_t Hi, int Level, bool Lowest, int HighPass, int PrecinctExp, int BlockExp,
                TBandAxis& Axis) {
  Axis = TBandAxis{};
  const int64_t resLo = J2kCeilDivPow2(Lo, Level);
  const int64_t resHi = J2kCeilDivPow2(Hi, Level);
  const int64_t precinctLo = FloorDivPow2(resLo, PrecinctExp) << PrecinctExp;
  const int64_t precinctHi = J2kCeilDivPow2(resHi, PrecinctExp) << PrecinctExp;
  if (precinctHi > kJ2kInt32Max) return false;
  Axis.Precincts = resLo == resHi ? 0 : (precinctHi - precinctLo) >> PrecinctExp;
  int64_t start = precinctLo;
  int cellExp = PrecinctExp;
  int64_t bandLo = resLo;
  int64_t bandHi = resHi;
  if (!Lowest) {
    start = J2kCeilDivPow2(precinctLo, 1);
    cellExp = PrecinctExp - 1;
    bandLo = J2kCeilDivPow2(Lo - (int64_t{HighPass} << Level), Level + 1);
    bandHi = J2kCeilDivPow2(Hi - (int64_t{HighPass} << Level), Level + 1);
  }
  const int blockExp = std::min(BlockExp, cellExp);
  const int64_t cell = int64_t{1} << cellExp;
  const auto blocksIn = [&](int64_t Index) {
    const int64_t cellLo = start + Index * cell;
    const int64_t lo = std::max(cellLo, bandLo);
    const int64_t hi = std::min(cellLo + cell, bandHi);
    return ((J2kCeilDivPow2(hi, blockExp) << blockExp) - (FloorDivPow2(lo, blockExp) << blockExp)) >> blockExp;
  };
  if (Axis.Precincts == 0) return true;
  // Precincts wholly inside the band hold a full row of code blocks; the
  // others (a few at each end) are counted one by one.
  const int64_t inLo = std::max<int64_t>(0, CeilDiv(bandLo - start, cell));
  const int64_t inHi = std::min(Axis.Precincts - 1, FloorDivPow2(bandHi - start, cellExp) - 1);
  constexpr int64_t kEdgePrecincts = 8;
  int64_t counted = 0;
  for (int64_t i = 0; i < Axis.Precincts && (i < inLo || inHi < inLo); ++i, ++counted) {
    if (counted > kEdgePrecincts) return false;
    const int64_t blocks = blocksIn(i);
    if (blocks < 0) return false;
    Axis.Add(blocks, 1);
  }
  if (inLo <= inHi) {
    Axis.Add(int64_t{1} << (cellExp - blockExp), inHi - inLo + 1);
    for (int64_t i = inHi + 1; i < Axis.Precincts; ++i, ++counted) {
      if (counted > kEdgePrecincts) return false;
      const int64_t blocks = blocksIn(i);
      if (blocks < 0) return false;
      Axis.Add(blocks, 1);
    }
  }
  return true;
}

// The same for a tile-component of at most Length samples at any place on
// the grid: the most precincts and code blocks in a precinct it can have.
TBandAxis AnyBandAxis(int64_t Length, int Level, bool Lowest, int PrecinctExp, int BlockExp) {
  const auto cellsOver = [](int64_t Span, int Exp) { return Span <= 0 ? int64_t{1} : FloorDivPow2(Span - 1, Exp) + 2; };
  TBandAxis axis;
  const int64_t resSpan = J2kCeilDivPow2(Length, Level);
  axis.Precincts = resSpan <= 0 ? 0 : cellsOver(resSpan, PrecinctExp);
  const int cellExp = Lowest ? PrecinctExp : PrecinctExp - 1;
  const int blockExp = std::min(BlockExp, cellExp);
  const int64_t bandSpan = Lowest ? resSpan : J2kCeilDivPow2(Length, Level + 1);
  axis.MostBlocks = std::min(int64_t{1} << (cellExp - blockExp), cellsOver(bandSpan, blockExp));
  axis.Blocks = SaturatingMul(axis.MostBlocks, axis.Precincts);
  return axis;
}

// A tag tree over Width x Height leaves, as the decoder allocates it.
int64_t TagTreeBytes(int64_t Width, int64_t Height) {
  int64_t nodes = 0;
  for (int64_t n = 0;; Width = (Width + 1) / 2, Height = (Height + 1) / 2) {
    n = SaturatingMul(Width, Height);
    nodes = SaturatingAdd(nodes, n);
    if (n <= 1) break;
  }
  return nodes == 0 ? 0 : J2kHeapBytes(kTagTreeBytes) + J2kHeapBytes(SaturatingMul(nodes, kTagNodeBytes));
}

// A precinct of BlocksX x BlocksY code blocks: their records, each one's
// first segments, and the inclusion and bit-plane trees.
int64_t PrecinctStructureBytes(int64_t BlocksX, int64_t BlocksY) {
  const int64_t blocks = SaturatingMul(BlocksX, BlocksY);
  int64_t bytes = 2 * TagTreeBytes(BlocksX, BlocksY);
  if (blocks > 0) {
    bytes = SaturatingAdd(bytes, J2kHeapBytes(SaturatingMul(blocks, kCodeBlockBytes)));
    bytes = SaturatingAdd(bytes, SaturatingMul(blocks, J2kHeapBytes(kDefaultSegments * kSegmentBytes)));
  }
  return bytes;
}

// One component's structures, kept from tile to tile at the largest any
// tile needs (the decoder reuses them by index).
struct TComponentBound {
  int64_t StructureBytes = 0;
  int64_t MostPrecincts = 0;  // in a resolution of a tile
  int Resolutions = 0;
};

// The tile spans along one axis whose coding is the same: the exact spans of
// some tiles, and (Any > 0) any span of up to Any samples besides.
struct TSpans {
  std::vector<std::pair<int64_t, int64_t>> Exact;
  int64_t Any = 0;
};

// The largest precinct counts and code blocks per precinct over Spans, for
// each resolution and sub-band; the exact runs where Spans is one tile.
bool AxisBounds(const TSpans& Spans, int64_t Step, const TJ2kComponentCoding& Coding, bool Horizontal,
                std::vector<std::array<TBandAxis, 4>>& Bounds) {
  Bounds.assign(static_cast<size_t>(Coding.Resolutions), {});
  for (int r = 0; r < Coding.Resolutions; ++r) {
    const int level = Coding.Resolutions - 1 - r;
    const int precinct =
        Horizontal ? Coding.PrecinctWidth[static_cast<size_t>(r)] : Coding.PrecinctHeight[static_cast<size_t>(r)];
    const int block = Horizontal ? Coding.BlockWidth : Coding.BlockHeight;
    for (int band = r == 0 ? 0 : 1; band <= (r == 0 ? 0 : 3); ++band) {
      const int highPass = band == 0 ? 0 : Horizontal ? (band & 1) : (band >> 1);
      TBandAxis& bound = Bounds[static_cast<size_t>(r)][static_cast<size_t>(band)];
      const auto fold = [&bound, &Spans](const TBandAxis& Axis) {
        if (Spans.Exact.size() == 1 && Spans.Any == 0) {
          bound = Axis;
          return;
        }
        bound.Precincts = std::max(bound.Precincts, Axis.Precincts);
        bound.MostBlocks = std::max(bound.MostBlocks, Axis.MostBlocks);
      };
      for (const auto& span : Spans.Exact) {
        TBandAxis axis;
        if (!BandAxisOf(CeilDiv(span.first, Step), CeilDiv(span.second, Step), level, r == 0, highPass, precinct, block,
                        axis)) {
          return false;
        }
        fold(axis);
      }
      if (Spans.Any > 0) fold(AnyBandAxis(CeilDiv(Spans.Any, Step), level, r == 0, precinct, block));
    }
  }
  return true;
}

bool ComponentBound(const TSpans& Columns, const TSpans& Rows, std::pair<int64_t, int64_t> Step,
                    const TJ2kComponentCoding& Coding, TComponentBound& Bound) {
  std::vector<std::array<TBandAxis, 4>> across;
  std::vector<std::array<TBandAxis, 4>> down;
  if (!AxisBounds(Columns, Step.first, Coding, true, across) || !AxisBounds(Rows, Step.second, Coding, false, down)) {
    return false;
  }
  const bool oneTile = Columns.Exact.size() == 1 && Columns.Any == 0 && Rows.Exact.size() == 1 && Rows.Any == 0;
  Bound = TComponentBound{};
  Bound.Resolutions = Coding.Resolutions;
  for (int r = 0; r < Coding.Resolutions; ++r) {
    for (int band = r == 0 ? 0 : 1; band <= (r == 0 ? 0 : 3); ++band) {
      const TBandAxis& x = across[static_cast<size_t>(r)][static_cast<size_t>(band)];
      const TBandAxis& y = down[static_cast<size_t>(r)][static_cast<size_t>(band)];
      // The decoder counts precincts and their code blocks in 32 bits.
      const int64_t precincts = SaturatingMul(x.Precincts, y.Precincts);
      if (precincts > kJ2kUint32Max / kPrecinctBytes ||
          SaturatingMul(SaturatingMul(x.MostBlocks, y.MostBlocks), kCodeBlockBytes) > kJ2kUint32Max) {
        return false;
      }
      Bound.MostPrecincts = std::max(Bound.MostPrecincts, precincts);
      int64_t bytes = J2kHeapBytes(precincts * kPrecinctBytes);
      if (oneTile) {
        for (const auto& [bx, nx] : x.Runs) {
          for (const auto& [by, ny] : y.Runs) {
            bytes = SaturatingAdd(bytes, SaturatingMul(SaturatingMul(nx, ny), PrecinctStructureBytes(bx, by)));
          }
        }
      } else {
        bytes = SaturatingAdd(bytes, SaturatingMul(precincts, PrecinctStructureBytes(x.MostBlocks, y.MostBlocks)));
      }
      Bound.StructureBytes = SaturatingAdd(Bound.StructureBytes, bytes);
    }
  }
  return true;
}

// The tiles' spans along one axis: each of the given tiles' where there are
// few, else the first, the last and any span of a whole tile.
TSpans SpansOf(int64_t Origin, int64_t TileSize, const std::vector<int64_t>& Indexes, int64_t Lo, int64_t Hi) {
  constexpr size_t kExactTiles = 256;
  TSpans spans;
  const auto span = [&](int64_t i) {
    return std::make_pair(std::max(Origin + i * TileSize, Lo), std::min(Origin + (i + 1) * TileSize, Hi));
  };
  if (Indexes.size() <= kExactTiles) {
    for (const int64_t i : Indexes) spans.Exact.push_back(span(i));
  } else {
    spans.Exact = {span(Indexes.front()), span(Indexes.back())};
    spans.Any = TileSize;
  }
  return spans;
}

// Tiles of one coding (nullptr: the main header's): the tile columns and
// rows they stand in.
struct TCodingGroup {
  const TTileCoding* Coding = nullptr;
  std::vector<int64_t> Columns;
  std::vector<int64_t> Rows;
};

// A key that tells one component's coding from another's.
std::string CodingKey(const TJ2kComponentCoding& Coding, std::pair<int64_t, int64_t> Step, int64_t Layers) {
  std::string key;
  for (const int64_t v : {int64_t{Coding.Resolutions}, int64_t{Coding.BlockWidth}, int64_t{Coding.BlockHeight},
                          int64_t{Coding.BlockStyle}, Step.first, Step.second, Layers}) {
    key += std::to_string(v);
    key += ',';
  }
  for (int r = 0; r < Coding.Resolutions; ++r) {
    key += static_cast<char>('a' + Coding.PrecinctWidth[static_cast<size_t>(r)]);
    key += static_cast<char>('a' + Coding.PrecinctHeight[static_cast<size_t>(r)]);
  }
  return key;
}

std::string TileCodingKey(const TTileCoding& Coding) {
  std::string key = std::to_string(Coding.Layers) + ';' + std::to_string(Coding.ProgressionChanges) + ';';
  key += Coding.All ? CodingKey(*Coding.All, {0, 0}, 0) : std::string("main");
  for (const auto& [component, coding] : Coding.Own)
    key += ';' + std::to_string(component) + CodingKey(coding, {0, 0}, 0);
  return key;
}

// Distinct codings and component sizes evaluated at most, each over a few
// hundred tile spans: a sound picture has a handful.
constexpr int64_t kMostEvaluations = int64_t{1} << 16;

// Structures: what the decoder holds for its tiles' resolutions, precincts
// and code blocks.
bool WeighLayout(const TJ2kLayout& Layout, TJ2kWeight& Weight, int64_t& Structures) {
  const int64_t components = static_cast<int64_t>(Layout.Steps.size());
  const int64_t tiles = Layout.TileColumns * Layout.TileRows;

  // The tiles by their coding: those whose tile-part headers left it as the
  // main header gave it, and those of each coding their own headers gave.
  std::vector<TCodingGroup> groups;
  if (static_cast<int64_t>(Layout.TileCodings.size()) < tiles) {
    TCodingGroup defaults;
    for (int64_t i = 0; i < Layout.TileColumns; ++i) defaults.Columns.push_back(i);
    for (int64_t i = 0; i < Layout.TileRows; ++i) defaults.Rows.push_back(i);
    groups.push_back(std::move(defaults));
  }
  std::map<std::string, size_t> byCoding;
  for (const auto& [tile, coding] : Layout.TileCodings) {
    const auto [found, added] = byCoding.emplace(TileCodingKey(coding), groups.size());
    if (added) {
      groups.emplace_back();
      groups.back().Coding = &coding;
    }
    TCodingGroup& group = groups[found->second];
    group.Columns.push_back(tile % Layout.TileColumns);
    group.Rows.push_back(tile / Layout.TileColumns);
  }
  if (SaturatingMul(static_cast<int64_t>(groups.size()), components) > kMostEvaluations * 16) return false;

  int64_t structures = J2kHeapBytes(components * kTileComponentBytes);
  int64_t samples = 0;
  int64_t sampleBytes = 0;
  int64_t tileData = 0;
  int64_t longestSide = 0;
  int64_t mostSamples = 0;
  int64_t mostPrecincts = 1;
  int64_t mostResolutions = 1;
  int64_t layers = 1;
  int64_t progressionChanges = 0;
  int64_t evaluations = 0;
  int smallestBlock = 20;                              // exponent of its samples
  int64_t blockBuffers = 0;                            // a thread's tier-1 buffers for the largest block
  std::vector<std::pair<int64_t, int64_t>> tileSides;  // each component's in a tile
  for (int64_t c = 0; c < components; ++c) {
    const auto step = Layout.Steps[static_cast<size_t>(c)];
    const int64_t width = CeilDiv(Layout.X1, step.first) - CeilDiv(Layout.X0, step.first);
    const int64_t height = CeilDiv(Layout.Y1, step.second) - CeilDiv(Layout.Y0, step.second);
    samples = SaturatingAdd(samples, SaturatingMul(width, height));
    sampleBytes = SaturatingAdd(sampleBytes, J2kHeapBytes(SaturatingMul(SaturatingMul(width, height), 4) + 16));
    mostSamples = std::max(mostSamples, SaturatingMul(width, height));
    // A tile's samples, decoded beside the picture's where there are several
    // tiles (a single tile's become the picture's).
    const int64_t tileWidth = std::min(width, CeilDiv(Layout.TileWidth, step.first) + 1);
    const int64_t tileHeight = std::min(height, CeilDiv(Layout.TileHeight, step.second) + 1);
    if (tiles > 1) {
      tileData = SaturatingAdd(tileData, J2kHeapBytes(SaturatingMul(SaturatingMul(tileWidth, tileHeight), 4) + 16));
    }
    longestSide = std::max({longestSide, tileWidth, tileHeight});
    tileSides.emplace_back(tileWidth, tileHeight);
  }
  for (const TCodingGroup& group : groups) {
    const TTileCoding& coding = group.Coding != nullptr ? *group.Coding : Layout.Defaults;
    layers = std::max(layers, coding.Layers);
    progressionChanges = std::max(progressionChanges, coding.ProgressionChanges);
    const TSpans columns = SpansOf(Layout.TileX0, Layout.TileWidth, group.Columns, Layout.X0, Layout.X1);
    const TSpans rows = SpansOf(Layout.TileY0, Layout.TileHeight, group.Rows, Layout.Y0, Layout.Y1);
    // The decoder keeps each component's structures from tile to tile at
    // the largest any tile needs: the largest over the group's tiles, and
    // no more than the sum over the groups.
    std::map<std::string, TComponentBound> bounds;
    for (int64_t c = 0; c < components; ++c) {
      const auto step = Layout.Steps[static_cast<size_t>(c)];
      const TJ2kComponentCoding& component = CodingOf(Layout.Defaults, group.Coding, static_cast<size_t>(c));
      // A code block is no larger than the sub-band it lies in: the
      // tile-component, or where it is decomposed, half of it (rounded up)
      // at the most. Its samples as 4-byte numbers, and its flags (a word
      // for each column and its two neighbours, in stripes of four rows,
      // one stripe above and below).
      const auto [sideWidth, sideHeight] = tileSides[static_cast<size_t>(c)];
      const int halving = component.Resolutions > 1 ? 1 : 0;
      const int64_t blockWidth =
          std::min(int64_t{1} << component.BlockWidth, CeilDiv(sideWidth, int64_t{1} << halving));
      const int64_t blockHeight =
          std::min(int64_t{1} << component.BlockHeight, CeilDiv(sideHeight, int64_t{1} << halving));
      blockBuffers = std::max(blockBuffers, J2kHeapBytes(blockWidth * blockHeight * 4 + 64) +
                                                J2kHeapBytes((blockWidth + 2) * ((blockHeight + 3) / 4 + 2) * 4 + 64));
      for (int r = 0; r < component.Resolutions; ++r) {
        const int below = r == 0 ? 0 : 1;
        smallestBlock =
            std::min(smallestBlock,
                     std::min(component.BlockWidth, component.PrecinctWidth[static_cast<size_t>(r)] - below) +
                         std::min(component.BlockHeight, component.PrecinctHeight[static_cast<size_t>(r)] - below));
      }
      const auto [found, added] = bounds.emplace(CodingKey(component, step, coding.Layers), TComponentBound{});
      if (added) {
        evaluations += static_cast<int64_t>(columns.Exact.size() + rows.Exact.size()) + 2;
        if (evaluations > kMostEvaluations * 16 || !ComponentBound(columns, rows, step, component, found->second)) {
          return false;
        }
      }
      const TComponentBound& bound = found->second;
      structures = SaturatingAdd(
          structures, SaturatingAdd(bound.StructureBytes, J2kHeapBytes(bound.Resolutions * kResolutionBytes)));
      mostPrecincts = std::max(mostPrecincts, bound.MostPrecincts);
      mostResolutions = std::max<int64_t>(mostResolutions, bound.Resolutions);
    }
  }
  // The packet iterator's record of the packets read (for each layer,
  // resolution, component and precinct of the most a resolution has), and
  // its records per progression change.
  const int64_t included = J2kHeapBytes(SaturatingMul(SaturatingMul(layers + 1, mostResolutions),
                                                      SaturatingMul(components, SaturatingMul(mostPrecincts, 2))));
  const int64_t iterators =
      SaturatingMul(
          progressionChanges + 1,
          SaturatingAdd(J2kHeapBytes(kIteratorBytes) + J2kHeapBytes(components * kIteratorComponentBytes),
                        SaturatingMul(components, J2kHeapBytes(mostResolutions * kIteratorResolutionBytes)))) +
      J2kHeapBytes(components * 4 * kJ2kMaxResolutions * 4) + J2kHeapBytes(components * 8);

  // The coded data the decoder holds: the tiles' data it has read and not
  // decoded yet, and the packed packet headers, twice (the markers' copies
  // and their join); and the index of the markers it met.
  int64_t packed = 0;
  for (const auto& [z, span] : Layout.PackedHeaders) packed = SaturatingAdd(packed, span.second);
  int64_t mostPackedInTile = 0;
  int64_t index = J2kHeapBytes((Layout.MainMarkers / 100 + 1) * 100 * kMarkerIndexBytes);
  for (const auto& [tile, parts] : Layout.Parts) {
    int64_t packedInTile = 0;
    for (const auto& [z, span] : parts.PackedHeaders) packedInTile = SaturatingAdd(packedInTile, span.second);
    mostPackedInTile = std::max(mostPackedInTile, packedInTile);
    if (parts.Markers > 100) {
      index = SaturatingAdd(index, J2kHeapBytes(CeilDiv(parts.Markers, 100) * 100 * kMarkerIndexBytes));
    }
    index = SaturatingAdd(
        index, J2kHeapBytes(std::max({parts.DeclaredParts, parts.Parts, int64_t{10}}) * kTilePartIndexBytes));
  }
  const int64_t coded = SaturatingAdd(Layout.MostDataHeld, SaturatingMul(SaturatingAdd(packed, mostPackedInTile), 2));
  // A palette makes a component of each of its channels.
  const int64_t palette = SaturatingMul(Layout.PaletteChannels, J2kHeapBytes(SaturatingMul(mostSamples, 4) + 16));

  Weight.Samples = samples;
  Weight.SmallestCodeBlock = int64_t{1} << std::max(smallestBlock, 0);
  Weight.SampleBytes = SaturatingAdd(SaturatingAdd(sampleBytes, palette), Layout.ProfileBytes);
  int64_t decode = kCodecBytes + kStreamBytes + J2kHeapBytes(std::max(kMarkerBufferBytes, Layout.LongestMarker));
  for (const int64_t part : {sampleBytes, palette, Layout.ProfileBytes, tileData, structures, included, iterators,
                             coded, index, SaturatingMul(longestSide, kWaveletBytesPerSample)}) {
    decode = SaturatingAdd(decode, part);
  }
  Weight.DecodeBytes = decode;
  Structures = structures;
  Weight.ThreadBytes = kThreadBlockRecordBytes + blockBuffers + SaturatingMul(longestSide, kWaveletBytesPerSample);
  return true;
}

// The packed headers of the main header's PPM markers as the decoder joins
// them: the markers in the order of their index, each run of headers after
// its length (which may go on in the next marker); false where the decoder
// refuses them.
bool PackedMainHeaders(TJ2kBytes& Bytes, const std::map<int, TJ2kSpan>& Markers, std::vector<TJ2kSpan>& Spans) {
  int64_t pending = 0;  // of a run going on from a marker before
  for (const auto& [index, span] : Markers) {
    int64_t at = span.first;
    int64_t left = span.second;
    for (;;) {
      const int64_t taken = std::min(pending, left);
      if (taken > 0) Spans.emplace_back(at, taken);
      at += taken;
      left -= taken;
      pending -= taken;
      if (left == 0) break;
      uint8_t length[4];
      if (left < 4 || !Bytes.Read(at, length, 4)) return false;
      pending = LoadBE32(length);
      at += 4;
      left -= 4;
    }
  }
  return pending == 0;
}

// One tile's packets as its coding and tile-parts give them.
TJ2kTilePackets TilePacketsOf(const TJ2kLayout& Layout, int64_t Tile, const TTileParts& Parts) {
  TJ2kTilePackets packets;
  const int64_t column = Tile % Layout.TileColumns;
  const int64_t row = Tile / Layout.TileColumns;
  packets.X0 = std::max(Layout.TileX0 + column * Layout.TileWidth, Layout.X0);
  packets.Y0 = std::max(Layout.TileY0 + row * Layout.TileHeight, Layout.Y0);
  packets.X1 = std::min(Layout.TileX0 + (column + 1) * Layout.TileWidth, Layout.X1);
  packets.Y1 = std::min(Layout.TileY0 + (row + 1) * Layout.TileHeight, Layout.Y1);
  const auto found = Layout.TileCodings.find(Tile);
  const TTileCoding* own = found != Layout.TileCodings.end() ? &found->second : nullptr;
  const TTileCoding& coding = own != nullptr ? *own : Layout.Defaults;
  packets.Order = coding.Order;
  packets.Layers = coding.Layers;
  packets.StartOfPacket = (coding.Style & 2) != 0;
  packets.EndOfHeader = (coding.Style & 4) != 0;
  packets.Progressions = coding.Progressions;
  for (size_t c = 0; c < Layout.Steps.size(); ++c) packets.Components.push_back(&CodingOf(Layout.Defaults, own, c));
  packets.Steps = Layout.Steps;
  packets.Data = Parts.Data;
  for (const auto& [index, span] : Parts.PackedHeaders) packets.PackedHeaders.push_back(span);
  return packets;
}

// Walks the packet headers of every tile in the order the decoder decodes
// them (those whose last tile-part came, then the others by their index),
// and weighs what they make the decoder hold for the code blocks; false
// where the decoder refuses the main header's packed headers or the
// reading's allowance the walk's work.
bool WeighPackets(TJ2kBytes& Bytes, const TJ2kLayout& Layout, TJ2kWeight& Weight) {
  std::vector<TJ2kSpan> packedMain;
  if (!PackedMainHeaders(Bytes, Layout.PackedHeaders, packedMain)) return false;
  TJ2kPacketWalk walk(Bytes, !Layout.PackedHeaders.empty(), std::move(packedMain));
  std::vector<int64_t> order = Layout.DecodeOrder;
  for (const auto& [tile, parts] : Layout.Parts) {
    if (parts.DeclaredParts == 0 || parts.LastPart + 1 < parts.DeclaredParts) order.push_back(tile);
  }
  for (const int64_t tile : order) {
    const TTileParts& parts = Layout.Parts.at(tile);
    // The decoder stops at a tile whose packed headers repeat an index.
    if (parts.PackedTwice || !walk.WalkTile(TilePacketsOf(Layout, tile, parts))) break;
  }
  if (walk.Refused()) return false;
  Weight.DecodeBytes = SaturatingAdd(Weight.DecodeBytes, walk.GrowthBytes());
  Weight.ThreadBytes = SaturatingAdd(Weight.ThreadBytes, J2kHeapBytes(walk.LargestBlockBytes() + kBlockDataExtra));
  Weight.PacketWork = walk.BlockVisits();
  return true;
}

}  // namespace

int64_t TJ2kWeight::TileParameterBytes() const {
  // OpenJPEG keeps coding parameters for every tile the size marker
  // declares (about this much for a tile and for each of its components).
  constexpr int64_t kTileParameterBytes = 8192;
  constexpr int64_t kTileComponentParameterBytes = 1536;
  return SaturatingMul(Tiles, kTileParameterBytes + SaturatingMul(Components, kTileComponentParameterBytes));
}

int64_t TJ2kWeight::DecodeBytesWith(int Threads) const {
  const int64_t threads = std::max(Threads, 1);
  const int64_t jobs = threads > 1 ? threads * kThreadQueueBytes : kJobBytes;
  return SaturatingAdd(SaturatingAdd(DecodeBytes, jobs), SaturatingMul(threads, ThreadBytes));
}

bool WeighJ2kDecode(TStream& Stream, int64_t Start, bool Jp2, TJ2kWeight& Weight) {
  try {
    TJ2kBytes bytes(Stream, Start);
    TJ2kLayout layout;
    int64_t codeStream = 0;
    layout.CodeStreamBytes = bytes.Size();
    if (Jp2 && !WalkJp2Boxes(bytes, codeStream, layout)) return false;
    uint32_t soc = 0;
    int64_t at = 0;
    if (!bytes.Word(codeStream, soc) || soc != 0xFF4F ||
        !WalkMainHeader(bytes, codeStream, layout, Weight.CornerDecodable, at)) {
      return false;
    }
    Weight.Width = layout.X1 - layout.X0;
    Weight.Height = layout.Y1 - layout.Y0;
    Weight.Components = static_cast<int64_t>(layout.Steps.size());
    Weight.Tiles = SaturatingMul(layout.TileColumns, layout.TileRows);
    Weight.CodeStreamBytes = layout.CodeStreamBytes;
    // Only a grid whose tiles the code stream can hold (a tile-part of 14
    // bytes at least each), within the coordinates the decoder takes, is
    // walked and weighed further.
    if (!Weight.CornerDecodable || Weight.Tiles > layout.CodeStreamBytes / 14) return true;
    WalkTileParts(bytes, layout, at);
    int64_t structures = 0;
    if (!WeighLayout(layout, Weight, structures)) return false;
    // What the decoder holds for its code blocks' data follows from the
    // packet headers, walked while what the decoder holds for its code
    // blocks and precincts (more than the walk holds for them) is held from
    // the picture's allowance.
    TAllowanceHold walking;
    return walking.Hold(structures) && WeighPackets(bytes, layout, Weight);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace folio::imaging

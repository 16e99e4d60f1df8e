#include "imaging/codecs/tiffdir.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/io/loadallowance.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int64_t kMaxStringCount = 0xFFFFF;

// TIFF data are little-endian ("II", Intel) or big-endian ("MM").
uint16_t Load16(const uint8_t* p, bool intel) { return folio::Load16(p, !intel); }
uint32_t Load32(const uint8_t* p, bool intel) { return folio::Load32(p, !intel); }

// Reads up to Count bytes at the absolute position; bytes not read keep what
// the buffer held. A failing stream counts as a short read: getters never raise.
int64_t ReadAt(folio::TStream& stream, int64_t position, void* buffer, int64_t count) {
  if (count <= 0 || position < 0 || !SpendTiffReadWork(count)) return 0;
  try {
    if (stream.Seek(position, folio::TSeekOrigin::soBeginning) != position) return 0;
    return std::max<int64_t>(stream.Read(buffer, count), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t StreamSizeOf(folio::TStream& stream) {
  try {
    return std::max<int64_t>(stream.GetSize(), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

bool SpendTiffReadWork(int64_t Bytes) { return Bytes <= 0 || SpendLoadWork(MultiplyBytes(Bytes, kWorkPerByteRead)); }

int64_t TiffTypeSize(int Type) {
  switch (Type) {
    case kTiffShort:
    case kTiffSShort:
      return 2;
    case kTiffLong:
    case kTiffSLong:
    case kTiffFloat:
    case kTiffIfd:
      return 4;
    case kTiffRational:
    case kTiffSRational:
    case kTiffDouble:
      return 8;
    default:
      return 1;
  }
}

namespace {

// The 4 bytes of the value field in file order (undoing the host-order
// conversion of a big-endian file).
void ValueFieldBytes(const TTIFFEnv& env, const TTIFFTAG& tag, uint8_t out[4]) {
  const uint32_t v = tag.DataPos;
  if (env.Intel) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
  } else {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
  }
}

const TTIFFTAG* FindEntry(const TTIFFEnv& env, int tag) {
  const int i = TiffFindTag(env, tag);
  return i < 0 ? nullptr : &env.IFD[static_cast<size_t>(i)];
}

int64_t ValuePosition(const TTIFFEnv& env, const TTIFFTAG& tag) { return env.StreamBase + tag.DataPos; }

// True when Bytes bytes at the value's offset lie inside the stream.
bool ValueFitsStream(const TTIFFEnv& env, const TTIFFTAG& tag, int64_t bytes) {
  const int64_t position = ValuePosition(env, tag);
  return position >= 0 && bytes <= StreamSizeOf(*env.Stream) - position;
}

double ReadRational(const TTIFFEnv& env, int64_t position) {
  uint8_t raw[8] = {};
  ReadAt(*env.Stream, position, raw, 8);
  const auto numerator = static_cast<int32_t>(Load32(raw, env.Intel));
  auto denominator = static_cast<int32_t>(Load32(raw + 4, env.Intel));
  if (denominator == 0) denominator = 1;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

int64_t IntegerOfEntry(TTIFFEnv& env, const TTIFFTAG& tag, int index, bool& found) {
  found = false;
  if (index < 0 || static_cast<uint32_t>(index) >= tag.DataNum) return 0;
  if (tag.DataType == kTiffLong) {
    found = true;
    if (tag.DataNum == 1) return tag.DataPos;
    uint8_t raw[4] = {};
    ReadAt(*env.Stream, ValuePosition(env, tag) + 4 * static_cast<int64_t>(index), raw, 4);
    return Load32(raw, env.Intel);
  }
  if (tag.DataType == kTiffShort) {
    found = true;
    if (tag.DataNum == 1) {
      return env.Intel ? (tag.DataPos & 0xFFFF) : (tag.DataPos >> 16);
    }
    if (tag.DataNum == 2) {
      const bool low = (index == 0) == env.Intel;
      return low ? (tag.DataPos & 0xFFFF) : (tag.DataPos >> 16);
    }
    uint8_t raw[2] = {};
    ReadAt(*env.Stream, ValuePosition(env, tag) + 2 * static_cast<int64_t>(index), raw, 2);
    return Load16(raw, env.Intel);
  }
  return 0;
}

// Reads Count bytes of a value at its offset into a zero-filled block.
std::string ReadValueBytes(TTIFFEnv& env, const TTIFFTAG& tag, int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  ReadAt(*env.Stream, ValuePosition(env, tag), bytes.data(), count);
  return bytes;
}

// The bytes of a text value: Count bytes at its offset, cut where the
// stream ends (what lies beyond it is no part of the file).
std::string ReadTextBytes(TTIFFEnv& env, const TTIFFTAG& tag, int64_t count) {
  const int64_t available = StreamSizeOf(*env.Stream) - ValuePosition(env, tag);
  return ReadValueBytes(env, tag, std::clamp<int64_t>(available, 0, count));
}

}  // namespace

bool ReadTiffHeader(folio::TStream& Stream, TTIFFHeader& Header) {
  uint8_t raw[8] = {};
  int64_t got = 0;
  try {
    got = Stream.Read(raw, 8);
  } catch (const std::exception&) {
    return false;
  }
  if (got != 8) return false;
  Header.Id = folio::LoadLE16(raw);
  if (Header.Id != kTiffIntelId && Header.Id != kTiffMotorolaId) return false;
  const bool intel = Header.Id == kTiffIntelId;
  Header.Ver = Load16(raw + 2, intel);
  Header.PosIFD = Load32(raw + 4, intel);
  return true;
}

namespace {

std::atomic<int64_t> gDirectoriesVisited{0};

// The entry count of the directory at Offset, or 0 when the stream holds
// none there.
uint16_t DirectoryEntryCount(TTIFFEnv& Env, uint32_t Offset) {
  gDirectoriesVisited.fetch_add(1, std::memory_order_relaxed);
  uint8_t raw[2] = {};
  if (ReadAt(*Env.Stream, Env.StreamBase + Offset, raw, 2) != 2) return 0;
  return Load16(raw, Env.Intel);
}

}  // namespace

int64_t TiffDirectoriesVisited() { return gDirectoriesVisited.load(std::memory_order_relaxed); }

namespace {

// Where the loop of a chain begins, once the walk found one of Length
// directories: the first directory whose Length-th successor is itself.
// Offsets holds the walk so far and Next the offset it was about to take.
size_t LoopStart(const std::vector<uint32_t>& Offsets, uint32_t Next, size_t Length) {
  const size_t walked = Offsets.size();
  for (size_t i = 0; i + Length <= walked; ++i) {
    if (Offsets[i] == (i + Length < walked ? Offsets[i + Length] : Next)) return i;
  }
  return walked - Length;
}

}  // namespace

TTiffChain WalkTiffChain(uint32_t FirstOffset, TTIFFEnv& Env) {
  TTiffChain chain;
  chain.FirstOffset = FirstOffset;
  chain.Intel = Env.Intel;
  chain.StreamBase = Env.StreamBase;
  if (Env.Stream == nullptr) return chain;
  const int64_t size = StreamSizeOf(*Env.Stream);
  // A cycle is found without a set of every offset seen (Brent's method):
  // each offset is compared with one kept behind it, which moves up at
  // doubling distances, so the walk reads each directory of the chain a few
  // times at most before the kept one comes back.
  size_t keptAt = 0;
  size_t distance = 1;
  uint32_t current = FirstOffset;
  while (current != 0) {
    const uint16_t n = DirectoryEntryCount(Env, current);
    if (n == 0) break;
    chain.Offsets.push_back(current);
    const int64_t afterEntries = Env.StreamBase + current + 2 + 12 * static_cast<int64_t>(n);
    if (afterEntries >= size) break;  // this directory is not counted
    uint8_t raw[4] = {};
    uint32_t next = 0;
    if (ReadAt(*Env.Stream, afterEntries, raw, 4) == 4) next = Load32(raw, Env.Intel);
    if (next == current || static_cast<int64_t>(next) < Env.StreamBase + 8 || static_cast<int64_t>(next) >= size)
      next = 0;
    const size_t walked = chain.Offsets.size();
    if (next != 0 && next == chain.Offsets[keptAt]) {
      // Every directory of the loop is in the chain once; the walk ends
      // where the first of them comes back.
      const size_t length = walked - keptAt;
      chain.Offsets.resize(LoopStart(chain.Offsets, next, length) + length);
      chain.Count = static_cast<int>(chain.Offsets.size());
      break;
    }
    if (walked - keptAt == distance) {
      keptAt = walked;
      distance *= 2;
    }
    ++chain.Count;
    current = next;
  }
  return chain;
}

bool LoadTiffDirectory(uint32_t Offset, TTIFFEnv& Env) {
  Env.IFD.clear();
  if (Env.Stream == nullptr || Offset == 0) return false;
  const uint16_t n = DirectoryEntryCount(Env, Offset);
  if (n == 0) return false;
  // Entries that begin past the end of the stream are not loaded; the bytes
  // missing from the last one stay zero.
  const int64_t start = Env.StreamBase + Offset;
  const int64_t size = StreamSizeOf(*Env.Stream);
  const int64_t present = std::clamp<int64_t>((size - (start + 2) + 11) / 12, 0, n);
  Env.IFD.assign(static_cast<size_t>(present), TTIFFTAG{});
  std::vector<uint8_t> block(static_cast<size_t>(12 * present), 0);
  ReadAt(*Env.Stream, start + 2, block.data(), 12 * present);
  for (size_t i = 0; i < Env.IFD.size(); ++i) {
    const uint8_t* e = block.data() + 12 * i;
    TTIFFTAG& tag = Env.IFD[i];
    tag.IdTag = Load16(e, Env.Intel);
    tag.DataType = Load16(e + 2, Env.Intel);
    tag.DataNum = Load32(e + 4, Env.Intel);
    tag.DataPos = Load32(e + 8, Env.Intel);
  }
  return true;
}

bool ReadTiffDirectory(int Index, uint32_t FirstOffset, TTIFFEnv& Env, int& Count) {
  Env.IFD.clear();
  const TTiffChain chain = WalkTiffChain(FirstOffset, Env);
  Count = chain.Count;
  if (Index < 0 || static_cast<size_t>(Index) >= chain.Offsets.size()) return false;
  return LoadTiffDirectory(chain.Offsets[static_cast<size_t>(Index)], Env);
}

int TiffFindTag(const TTIFFEnv& Env, int Tag) {
  for (size_t i = 0; i < Env.IFD.size(); ++i) {
    if (Env.IFD[i].IdTag == Tag) return static_cast<int>(i);
  }
  return -1;
}

int64_t TiffTagLength(const TTIFFEnv& Env, int Tag) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  return tag ? tag->DataNum : 0;
}

int64_t TiffValueBytes(const TTIFFEnv& Env, int Tag) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || Env.Stream == nullptr) return 0;
  const int64_t bytes = static_cast<int64_t>(tag->DataNum) * TiffTypeSize(tag->DataType);
  return bytes <= 4 || ValueFitsStream(Env, *tag, bytes) ? bytes : 0;
}

int64_t TiffGetInlineValue(const TTIFFEnv& Env, int Entry) {
  if (Entry < 0 || static_cast<size_t>(Entry) >= Env.IFD.size()) return 0;
  const TTIFFTAG& tag = Env.IFD[static_cast<size_t>(Entry)];
  const uint32_t v = tag.DataPos;
  if (tag.DataType == kTiffByte) return Env.Intel ? (v & 0xFF) : (v >> 24);
  if (tag.DataType == kTiffShort) return Env.Intel ? (v & 0xFFFF) : (v >> 16);
  return v;
}

int64_t TiffGetInteger(TTIFFEnv& Env, int Tag, int64_t Default) {
  const int i = TiffFindTag(Env, Tag);
  return i < 0 ? Default : TiffGetInlineValue(Env, i);
}

double TiffGetRational(TTIFFEnv& Env, int Tag, double Default) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || Env.Stream == nullptr) return Default;
  return ReadRational(Env, ValuePosition(Env, *tag));
}

double TiffGetRationalIndexed(TTIFFEnv& Env, int Tag, int Index, double Default) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || Env.Stream == nullptr || Index < 0 || static_cast<uint32_t>(Index) >= tag->DataNum) {
    return Default;
  }
  return ReadRational(Env, ValuePosition(Env, *tag) + 8 * static_cast<int64_t>(Index));
}

int64_t TiffGetIntegerIndexed(TTIFFEnv& Env, int Tag, int Index, int64_t Default) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || Env.Stream == nullptr) return Default;
  bool found = false;
  const int64_t value = IntegerOfEntry(Env, *tag, Index, found);
  return found ? value : Default;
}

int64_t TiffGetIntegerAt(TTIFFEnv& Env, int Entry, int Index) {
  if (Entry < 0 || static_cast<size_t>(Entry) >= Env.IFD.size() || Env.Stream == nullptr) return 0;
  bool found = false;
  return IntegerOfEntry(Env, Env.IFD[static_cast<size_t>(Entry)], Index, found);
}

int TiffGetIntegerArray(TTIFFEnv& Env, std::vector<int64_t>& Array, int Tag) {
  Array.clear();
  const int entry = TiffFindTag(Env, Tag);
  if (entry < 0 || Env.Stream == nullptr) return 0;
  const TTIFFTAG tag = Env.IFD[static_cast<size_t>(entry)];
  if (tag.DataNum == 0) return 0;
  if (tag.DataNum == 1) {
    Array.push_back(TiffGetInlineValue(Env, entry));
    return 1;
  }
  // A count whose values cannot lie in the stream is a lie; the tag counts
  // as absent rather than allocating for it.
  const int64_t bytes = static_cast<int64_t>(tag.DataNum) * TiffTypeSize(tag.DataType);
  if (bytes > 4 && !ValueFitsStream(Env, tag, bytes)) return 0;
  if (tag.DataNum > static_cast<uint32_t>(INT32_MAX)) return 0;
  Array.resize(tag.DataNum);
  if (tag.DataType == kTiffShort || tag.DataType == kTiffLong) {
    if (bytes <= 4) {
      for (uint32_t i = 0; i < tag.DataNum; ++i) Array[i] = TiffGetIntegerAt(Env, entry, static_cast<int>(i));
    } else {
      // One read for the whole block instead of one seek per value.
      const std::string block = ReadValueBytes(Env, tag, bytes);
      const auto* p = reinterpret_cast<const uint8_t*>(block.data());
      for (uint32_t i = 0; i < tag.DataNum; ++i) {
        Array[i] = tag.DataType == kTiffShort ? Load16(p + 2 * static_cast<size_t>(i), Env.Intel)
                                              : Load32(p + 4 * static_cast<size_t>(i), Env.Intel);
      }
    }
  }
  return static_cast<int>(tag.DataNum);
}

std::optional<std::string> TiffGetRawData(TTIFFEnv& Env, int Tag) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || Env.Stream == nullptr) return std::nullopt;
  const int64_t count = tag->DataNum;
  if (count * TiffTypeSize(tag->DataType) <= 4) {
    uint8_t field[4];
    ValueFieldBytes(Env, *tag, field);
    return std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(count));
  }
  if (!ValueFitsStream(Env, *tag, count)) return std::nullopt;
  return ReadValueBytes(Env, *tag, count);
}

std::optional<std::string> TiffGetValueBytes(TTIFFEnv& Env, int Tag) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || Env.Stream == nullptr) return std::nullopt;
  const int64_t bytes = static_cast<int64_t>(tag->DataNum) * TiffTypeSize(tag->DataType);
  if (bytes <= 4) {
    uint8_t field[4];
    ValueFieldBytes(Env, *tag, field);
    return std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(bytes));
  }
  if (!ValueFitsStream(Env, *tag, bytes)) return std::nullopt;
  return ReadValueBytes(Env, *tag, bytes);
}

void TiffGetMiniString(TTIFFEnv& Env, int Tag, std::string& Text) {
  Text.clear();
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr || tag->DataNum == 0) return;
  if (tag->DataNum <= 4) {
    uint8_t field[4];
    ValueFieldBytes(Env, *tag, field);
    Text.assign(reinterpret_cast<const char*>(field), tag->DataNum);
    return;
  }
  if (Env.Stream == nullptr || tag->DataNum > kMaxStringCount) return;
  Text = ReadTextBytes(Env, *tag, tag->DataNum);
}

void TiffGetString(TTIFFEnv& Env, int Tag, bool CutAtNul, std::string& Text) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr) {
    Text.clear();
    return;
  }
  if (tag->DataNum <= 4) {
    TiffGetMiniString(Env, Tag, Text);
    return;
  }
  if (tag->DataNum > kMaxStringCount || Env.Stream == nullptr) return;
  Text = ReadTextBytes(Env, *tag, tag->DataNum);
  if (CutAtNul) {
    const size_t nul = Text.find('\0');
    if (nul != std::string::npos) Text.resize(nul);
  }
}

void TiffGetWideString(TTIFFEnv& Env, int Tag, std::u16string& Text) {
  const TTIFFTAG* tag = FindEntry(Env, Tag);
  if (tag == nullptr) {
    Text.clear();
    return;
  }
  if (tag->DataNum <= 4) {
    // One UTF-16LE unit from the first two bytes of the value field (the
    // XP tags are little-endian whatever the file's byte order).
    uint8_t field[4];
    ValueFieldBytes(Env, *tag, field);
    Text.assign(1, static_cast<char16_t>(field[0] | (field[1] << 8)));
    return;
  }
  if (tag->DataNum > kMaxStringCount || Env.Stream == nullptr) return;
  const std::string bytes = ReadTextBytes(Env, *tag, tag->DataNum);
  // The value ends with a 2-byte NUL, which is no part of the text.
  const size_t units = std::min<size_t>((tag->DataNum - 2) / 2, bytes.size() / 2);
  Text.resize(units);
  for (size_t i = 0; i < units; ++i) {
    Text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
}

std::string FormatVersionBytes(const std::string& Bytes) {
  std::string text;
  for (const char c : Bytes) {
    if (!text.empty()) text += '.';
    text += std::to_string(static_cast<uint8_t>(c));
  }
  return text;
}

std::string ParseVersionBytes(const std::string& Text) {
  std::string bytes;
  size_t start = 0;
  for (;;) {
    const size_t dot = Text.find('.', start);
    const std::string piece = Text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int value = 0;
    const char* first = piece.data();
    const char* last = piece.data() + piece.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last) value = 0;
    bytes += static_cast<char>(static_cast<uint8_t>(value & 0xFF));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return bytes;
}

}  // namespace folio::imaging

#include "imaging/codecs/tifccitt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/imagingstate.h"

namespace folio::imaging {
namespace {

// ---------------------------------------------------------------------------
// Code tables (ITU-T T.4), as the bits are sent.

constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};
// Runs 64, 128, ... 1728.
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",  "01100101",  "01101000",
    "01100111",  "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
    "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
};
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};
// Runs 1792, 1856, ... 2560, for both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111",
};

constexpr int kCodeCount = 128;
constexpr int kNoCode = 128;       // no code fits the bits
constexpr int kEndOfData = 127;    // read as an end of line of 32 bits
constexpr int kFirstMakeUp = 64;   // entries from here on are followed by a code of the same colour
constexpr int kEndOfLineRun = -3;  // the run of an end-of-line entry
constexpr int kNoPixelsRun = -1;

struct TCcittCode {
  int Length = 0;
  uint32_t Bits = 0;
  int Run = 0;
};

TCcittCode CodeOf(const char* Text, int Run) {
  TCcittCode code;
  code.Run = Run;
  for (const char* c = Text; *c != '\0'; ++c) {
    code.Bits = code.Bits << 1 | (*c == '1' ? 1u : 0u);
    ++code.Length;
  }
  return code;
}

// The 128 entries of one colour: terminating codes, make-up codes, the
// extended make-up codes, EOL, three invalid prefixes and EOL after 1 to 20
// fill zeros.
std::vector<TCcittCode> CodeTable(bool Black) {
  std::vector<TCcittCode> table;
  table.reserve(kCodeCount);
  for (int run = 0; run < 64; ++run) table.push_back(CodeOf((Black ? kBlackTerminating : kWhiteTerminating)[run], run));
  for (int i = 0; i < 27; ++i) table.push_back(CodeOf((Black ? kBlackMakeUp : kWhiteMakeUp)[i], 64 * (i + 1)));
  for (int i = 0; i < 13; ++i) table.push_back(CodeOf(kExtendedMakeUp[i], 1792 + 64 * i));
  table.push_back(CodeOf("000000000001", kEndOfLineRun));
  table.push_back(CodeOf("000000001", kNoPixelsRun));
  table.push_back(CodeOf("0000000001", kNoPixelsRun));
  table.push_back(CodeOf("00000000001", kNoPixelsRun));
  for (int fill = 1; fill <= 20; ++fill) {
    TCcittCode eol;
    eol.Length = 12 + fill;
    eol.Bits = 1;
    eol.Run = kEndOfLineRun;
    table.push_back(eol);
  }
  return table;
}

}  // namespace

// A binary tree per colour: inner nodes hold kNoCode, leaves the index of
// their code in the colour's table.
struct TCcittNode {
  int Value = kNoCode;
  int Child[2] = {-1, -1};
};

struct TCcittTree {
  std::vector<TCcittNode> Nodes;
  std::vector<TCcittCode> Table;
  bool Complete = false;

  void Build(bool Black) {
    Table = CodeTable(Black);
    Nodes.assign(1, TCcittNode{});
    Complete = true;
    for (int index = 0; index < kCodeCount; ++index) {
      const TCcittCode& code = Table[static_cast<size_t>(index)];
      int node = 0;
      for (int bit = code.Length - 1; bit >= 0; --bit) {
        if (Nodes[static_cast<size_t>(node)].Value != kNoCode) {
          Complete = false;  // a shorter code is a prefix of this one
          break;
        }
        const int b = static_cast<int>(code.Bits >> bit & 1u);
        int child = Nodes[static_cast<size_t>(node)].Child[b];
        if (child < 0) {
          child = static_cast<int>(Nodes.size());
          Nodes[static_cast<size_t>(node)].Child[b] = child;
          Nodes.emplace_back();
        }
        node = child;
      }
      TCcittNode& leaf = Nodes[static_cast<size_t>(node)];
      if (leaf.Value != kNoCode || leaf.Child[0] >= 0 || leaf.Child[1] >= 0) Complete = false;
      leaf.Value = index;
    }
  }
};

struct TCcittTrees {
  TCcittTree White;
  TCcittTree Black;
};

namespace {

std::shared_ptr<const TCcittTrees> MakeTrees() {
  auto trees = std::make_shared<TCcittTrees>();
  trees->White.Build(false);
  trees->Black.Build(true);
  return trees;
}

// The trees in force, made when the start-up has not made them.
std::shared_ptr<const TCcittTrees> CurrentTrees() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.CcittLock);
  if (state.Ccitt == nullptr) state.Ccitt = MakeTrees();
  return state.Ccitt;
}

// ---------------------------------------------------------------------------
// Bits

struct TBits {
  const uint8_t* Data;
  int64_t Length;  // bytes
  bool Reversed;   // fill order 2

  uint8_t ByteAt(int64_t Index) const {
    if (Index < 0 || Index >= Length) return 0;
    uint8_t b = Data[Index];
    if (Reversed) ReverseByteBits(b);
    return b;
  }
  // 32 bits from bit P on, the first in the top bit; bits past the data are 0.
  uint32_t Window(int64_t P) const {
    const int64_t byte = P >> 3;
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) value = value << 8 | ByteAt(byte + i);
    return static_cast<uint32_t>(value >> (8 - (P & 7)));
  }
  int Bit(int64_t P) const { return ByteAt(P >> 3) >> (7 - (P & 7)) & 1; }
  int64_t Bits() const { return Length * 8; }
};

// The index of the run code at P in Tree's table, kEndOfData past the data,
// kNoCode when none fits.
int DecodeRunCode(const TCcittTree& Tree, const TBits& In, int64_t P) {
  if ((P >> 3) >= In.Length) return kEndOfData;
  const uint32_t window = In.Window(P);
  int node = 0;
  for (int i = 0; i < 32; ++i) {
    node = Tree.Nodes[static_cast<size_t>(node)].Child[window >> (31 - i) & 1u];
    if (node < 0) return kNoCode;
    const int value = Tree.Nodes[static_cast<size_t>(node)].Value;
    if (value != kNoCode) return value;
  }
  return kNoCode;
}

// ---------------------------------------------------------------------------
// Rows

int RowBytesOf(int Width) { return static_cast<int>((static_cast<int64_t>(Width) + 7) / 8); }

void FillWhite(uint8_t* Row, int Width) { std::memset(Row, 0xFF, static_cast<size_t>(RowBytesOf(Width))); }

// Clears Count pixels from pixel A, never beyond the row.
void PaintBlack(uint8_t* Row, int Width, int64_t A, int64_t Count) {
  if (A < 0) {
    Count += A;
    A = 0;
  }
  Count = std::min<int64_t>(Count, Width - A);
  if (Count <= 0) return;
  int64_t x = A;
  const int64_t end = A + Count;
  while (x < end && (x & 7) != 0) {
    Row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
    ++x;
  }
  if (end - x >= 8) {
    std::memset(Row + (x >> 3), 0, static_cast<size_t>((end - x) >> 3));
    x += (end - x) & ~int64_t{7};
  }
  while (x < end) {
    Row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
    ++x;
  }
}

bool IsWhitePixel(const uint8_t* Line, int64_t X) { return X < 0 || (Line[X >> 3] >> (7 - (X & 7)) & 1) != 0; }

// The first pixel from From on whose colour is White (or black), Width when
// none; pixel -1 is white.
int64_t FindColour(const uint8_t* Line, int Width, int64_t From, bool White) {
  int64_t x = From;
  if (x < 0) {
    if (White) return x;
    x = 0;
  }
  const uint8_t skip = White ? 0x00 : 0xFF;  // bytes holding no pixel of the colour
  while (x < Width) {
    if ((x & 7) == 0 && x + 8 <= Width && Line[x >> 3] == skip) {
      x += 8;
      continue;
    }
    if (IsWhitePixel(Line, x) == White) return x;
    ++x;
  }
  return Width;
}

// The length of one run of a colour: codes while they are make-up codes;
// -1 when a code is missing, invalid or an end of line. P moves past the
// codes read.
int64_t DecodeRunLength(const TCcittTree& Tree, const TBits& In, int64_t& P) {
  int64_t total = 0;
  for (;;) {
    const int e = DecodeRunCode(Tree, In, P);
    if (e == kNoCode) return -1;
    const TCcittCode& code = Tree.Table[static_cast<size_t>(e)];
    if (code.Run < 0) return -1;
    total += code.Run;
    P += code.Length;
    if (e < kFirstMakeUp) return total;
  }
}

// Two-dimensional mode codes.
enum TModeCode {
  mcFill = 0,
  mcPass = 1,
  mcHorizontal = 2,
  mcVertical0 = 6,
  mcExtension1 = 10,
  mcExtension2 = 11,
  mcEndOfLine = 12,
};

struct TModeTableEntry {
  int Length;
  uint32_t Bits;
};
constexpr TModeTableEntry kModeCodes[13] = {
    {12, 0x000}, {4, 0x1}, {3, 0x1}, {7, 0x02}, {6, 0x02},  {3, 0x2},    {1, 0x1},
    {3, 0x3},    {6, 0x3}, {7, 0x3}, {10, 0xF}, {12, 0x0F}, {12, 0x001},
};

// The first entry whose bits begin the window; no match counts as the fill entry.
int MatchModeCode(uint32_t Window, int& Length) {
  for (int entry = 0; entry < 13; ++entry) {
    const TModeTableEntry& mode = kModeCodes[entry];
    if (Window >> (32 - mode.Length) == mode.Bits) {
      Length = mode.Length;
      return entry;
    }
  }
  Length = kModeCodes[mcFill].Length;
  return mcFill;
}

}  // namespace

void BuildCcittTrees() {
  std::shared_ptr<const TCcittTrees> trees = MakeTrees();
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.CcittLock);
  state.Ccitt = std::move(trees);
}

void FreeCcittTrees() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.CcittLock);
  state.Ccitt.reset();
}

bool CcittTreesComplete() {
  const std::shared_ptr<const TCcittTrees> trees = CurrentTrees();
  return trees->White.Complete && trees->Black.Complete && trees->White.Table.size() == kCodeCount &&
         trees->Black.Table.size() == kCodeCount;
}

int64_t DecodeCcittT4(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int FillOrder, int64_t StartBit,
                      int Width) {
  if (Width <= 0) return StartBit;
  const std::shared_ptr<const TCcittTrees> trees = CurrentTrees();
  FillWhite(Row, Width);
  const TBits in{Data, std::max<int64_t>(DataLength, 0), FillOrder == 2};
  int64_t p = StartBit;
  int64_t skipMark = StartBit;
  int64_t a = 0;
  bool black = false;
  bool makeUpPending = false;
  while (a < Width || makeUpPending) {
    const TCcittTree& tree = black ? trees->Black : trees->White;
    const int e = DecodeRunCode(tree, in, p);
    if (e == kNoCode) {
      // Slide one bit until a code fits.
      ++p;
      ++skipMark;
      continue;
    }
    const TCcittCode& code = tree.Table[static_cast<size_t>(e)];
    const int64_t next = p + code.Length;
    if (code.Run == kEndOfLineRun) {
      if (p == skipMark) {
        p = next;  // a leading end of line
        continue;
      }
      if (black) PaintBlack(Row, Width, a, Width - a);
      break;
    }
    if (code.Run >= 0) {
      if (black) PaintBlack(Row, Width, a, code.Run);
      a += code.Run;
    }
    p = next;
    makeUpPending = e >= kFirstMakeUp;
    if (e < kFirstMakeUp) black = !black;
  }
  return p;
}

int64_t DecodeCcittMh(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int FillOrder, int Width) {
  return (DecodeCcittT4(Row, Data, DataLength, FillOrder, 0, Width) + 7) / 8;
}

int64_t DecodeCcitt2D(uint8_t* Row, const uint8_t* Data, int64_t DataLength, bool T4Mode, int FillOrder,
                      int64_t StartBit, uint8_t* RefLine, int Width) {
  if (Width <= 0) return StartBit;
  const std::shared_ptr<const TCcittTrees> trees = CurrentTrees();
  FillWhite(Row, Width);
  const TBits in{Data, std::max<int64_t>(DataLength, 0), FillOrder == 2};
  int64_t p = StartBit;
  int64_t a0 = -1;
  bool black = false;
  // b1: the first changing element of the reference line after a0 whose
  // colour is the other colour; b2: the next changing element after b1.
  const auto findB1 = [&] { return FindColour(RefLine, Width, FindColour(RefLine, Width, a0, !black), black); };
  while (a0 < Width && p < in.Bits()) {
    const int64_t codeStart = p;
    int g = 0;
    int entry = MatchModeCode(in.Window(p), g);
    p += g;
    if (T4Mode && entry == mcFill) {
      // Fill bits up to the 1 that ends an end of line.
      while (p < in.Bits()) {
        const int bit = in.Bit(p);
        ++p;
        ++g;
        if (bit == 1) break;
      }
      entry = mcEndOfLine;
    }
    switch (entry) {
      case mcPass: {
        const int64_t b1 = findB1();
        const int64_t b2 = FindColour(RefLine, Width, b1, !black);
        const int64_t start = std::max<int64_t>(a0, 0);
        if (black) PaintBlack(Row, Width, start, b2 - start);
        a0 = std::max(b2, start);
        break;
      }
      case mcHorizontal: {
        int64_t q = p;
        const int64_t first = DecodeRunLength(black ? trees->Black : trees->White, in, q);
        const int64_t second = first < 0 ? -1 : DecodeRunLength(black ? trees->White : trees->Black, in, q);
        if (first < 0 || second < 0) break;  // the code is dropped
        p = q;
        int64_t start = std::max<int64_t>(a0, 0);
        const int64_t run1 = std::min(first, Width - start);
        if (black) PaintBlack(Row, Width, start, run1);
        start += run1;
        const int64_t run2 = std::min(second, Width - start);
        if (!black) PaintBlack(Row, Width, start, run2);
        a0 = start + run2;
        break;
      }
      case 3:
      case 4:
      case 5:
      case mcVertical0:
      case 7:
      case 8:
      case 9: {
        // a1 stays on the row, whatever the reference line and the code say.
        const int64_t a1 = std::clamp<int64_t>(findB1() + (entry - mcVertical0), 0, Width);
        const int64_t start = std::max<int64_t>(a0, 0);
        if (black) PaintBlack(Row, Width, start, a1 - start);
        a0 = a1;
        black = !black;
        break;
      }
      case mcExtension1:
      case mcExtension2: {
        // Uncompressed mode.
        if (a0 < 0) a0 = 0;
        while (p < in.Bits() && a0 < Width) {
          int k = 0;
          for (int i = 1; i <= 11; ++i) {
            if (in.Bit(p + i - 1) == 1) {
              k = i;
              break;
            }
          }
          if (k == 0) break;
          p += k;
          if (k <= 5) {
            PaintBlack(Row, Width, a0 + k - 1, 1);
            a0 += k;
          } else if (k == 6) {
            a0 += 5;
          } else {
            a0 += k - 7;
            black = in.Bit(p) == 1;
            ++p;
            break;
          }
        }
        break;
      }
      case mcEndOfLine:
        if (codeStart == StartBit) {
          const int tag = in.Bit(p);
          ++p;
          if (tag == 1) {
            p = DecodeCcittT4(Row, Data, DataLength, FillOrder, p, Width);
            a0 = Width;
          }
          break;
        }
        if (black && a0 >= 0) PaintBlack(Row, Width, a0, Width - a0);
        p -= g;  // the end of line begins the next row
        a0 = Width;
        break;
      default:
        break;  // an unknown code in T.6 rows: its 12 bits are passed over
    }
  }
  std::memcpy(RefLine, Row, static_cast<size_t>(RowBytesOf(Width)));
  return p;
}

}  // namespace folio::imaging

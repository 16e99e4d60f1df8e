// The lossless JPEG decoder: marker parsing, Huffman tables, the bit reader
// over the entropy-coded data, prediction and restart intervals.
#include "imaging/codecs/pxljpeg.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int64_t kMinimumLength = 32;
// Difference categories 0..16: at most 17 codes.
constexpr int kMaxSymbols = 17;
constexpr int kMaxTables = 4;
constexpr int kMaxComponents = 4;

// A Huffman table (T.81 Annex C) with a lookup of the first eight bits.
struct THuffmanTable {
  int Id = 0;
  std::array<uint8_t, 16> Counts{};
  std::vector<uint8_t> Symbols;
  // Per eight-bit prefix: code length (0: longer than eight bits) and symbol.
  std::array<uint8_t, 256> FastLength{};
  std::array<uint8_t, 256> FastSymbol{};
  // Per code length 1..16: largest code (-1: none), first code, first index.
  std::array<int32_t, 17> MaxCode{};
  std::array<int32_t, 17> MinCode{};
  std::array<int32_t, 17> FirstIndex{};

  void Build() {
    FastLength.fill(0);
    int code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
      MinCode[length] = code;
      FirstIndex[length] = index;
      for (int i = 0; i < Counts[length - 1]; ++i, ++index, ++code) {
        if (length <= 8) {
          const int shift = 8 - length;
          for (int fill = 0; fill < (1 << shift); ++fill) {
            const int at = (code << shift) | fill;
            if (at < 256) {
              FastLength[at] = static_cast<uint8_t>(length);
              FastSymbol[at] = Symbols[static_cast<size_t>(index)];
            }
          }
        }
      }
      MaxCode[length] = Counts[length - 1] > 0 ? code - 1 : -1;
      code <<= 1;
    }
  }
};

// Reads the entropy-coded data: a byte FF followed by 00 is the data byte
// FF; any other marker ends the data (later bits read as 0).
class TBitReader {
public:
  TBitReader(const uint8_t* Data, size_t Size, size_t Position) : fData(Data), fSize(Size), fPos(Position) {}

  uint32_t Peek16() {
    Fill();
    return static_cast<uint32_t>(fAcc >> 48);
  }
  void Skip(int Count) {
    fAcc <<= Count;
    fBits -= Count;
  }
  uint32_t Take(int Count) {
    if (Count == 0) return 0;
    Fill();
    const auto v = static_cast<uint32_t>(fAcc >> (64 - Count));
    Skip(Count);
    return v;
  }
  size_t Position() const { return fPos; }
  // Drops the buffered bits and continues after the next restart marker;
  // false when there is none before the end of the data.
  bool Restart() {
    fAcc = 0;
    fBits = 0;
    fMarker = false;
    for (size_t i = fPos; i + 1 < fSize; ++i) {
      if (fData[i] == 0xFF && fData[i + 1] >= 0xD0 && fData[i + 1] <= 0xD7) {
        fPos = i + 2;
        return true;
      }
    }
    fPos = fSize;
    return false;
  }

private:
  void Fill() {
    while (fBits <= 56) {
      uint8_t byte = 0;
      if (!fMarker && fPos < fSize) {
        byte = fData[fPos];
        if (byte == 0xFF) {
          if (fPos + 1 < fSize && fData[fPos + 1] == 0x00) {
            fPos += 2;
          } else {
            fMarker = true;  // stays at the marker
            byte = 0;
          }
        } else {
          ++fPos;
        }
      }
      fAcc |= static_cast<uint64_t>(byte) << (56 - fBits);
      fBits += 8;
    }
  }

  const uint8_t* fData;
  size_t fSize;
  size_t fPos;
  uint64_t fAcc = 0;
  int fBits = 0;
  bool fMarker = false;
};

// A symbol of Table; -1 for a code the table does not hold.
int DecodeSymbol(TBitReader& Reader, const THuffmanTable& Table) {
  const uint32_t bits = Reader.Peek16();
  const uint32_t prefix = bits >> 8;
  if (const int length = Table.FastLength[prefix]; length != 0) {
    Reader.Skip(length);
    return Table.FastSymbol[prefix];
  }
  for (int length = 9; length <= 16; ++length) {
    const auto code = static_cast<int32_t>(bits >> (16 - length));
    if (Table.MaxCode[length] >= 0 && code <= Table.MaxCode[length] && code >= Table.MinCode[length]) {
      Reader.Skip(length);
      const int32_t index = Table.FirstIndex[length] + code - Table.MinCode[length];
      return index < static_cast<int32_t>(Table.Symbols.size()) ? Table.Symbols[static_cast<size_t>(index)] : -1;
    }
  }
  return -1;
}

// The difference of a category (T.81 H.1.2.2): extra bits with the sign
// extended; category 16 is 32768.
bool DecodeDifference(TBitReader& Reader, const THuffmanTable& Table, int& Difference) {
  const int category = DecodeSymbol(Reader, Table);
  if (category < 0) return false;
  if (category == 0) {
    Difference = 0;
  } else if (category == 16) {
    Difference = 32768;
  } else {
    const int v = static_cast<int>(Reader.Take(category));
    Difference = v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
  }
  return true;
}

int Predict(int Selection, int Ra, int Rb, int Rc) {
  switch (Selection) {
    case 2:
      return Rb;
    case 3:
      return Rc;
    case 4:
      return Ra + Rb - Rc;
    case 5:
      return Ra + ((Rb - Rc) >> 1);
    case 6:
      return Rb + ((Ra - Rc) >> 1);
    case 7:
      return (Ra + Rb) >> 1;
    default:
      return Ra;
  }
}

struct TScan {
  int Components = 0;
  std::array<int, kMaxComponents> TableIds{};
  int Predictor = 1;
  size_t DataStart = 0;
};

// Runs the decoding into Out (bytes or words) with the frame, scan and
// tables read; false for bad codes and missing restart markers.
template <typename TSample>
bool DecodeScan(const std::vector<uint8_t>& Data, const TLosslessJpegFrame& Frame, const TScan& Scan,
                const std::array<const THuffmanTable*, kMaxComponents>& Tables, int RestartInterval, TSample* Out,
                const TPxProgressEvent& OnProgress, void* Sender) {
  TBitReader reader(Data.data(), Data.size(), Scan.DataStart);
  const int width = Frame.SamplesPerLine;
  const int nf = Scan.Components;
  const size_t line = static_cast<size_t>(width) * nf;
  const int initial = 1 << (Frame.Precision - 1);
  const int mask = sizeof(TSample) == 1 ? 0xFF : 0xFFFF;
  // Where the current restart interval began: its first sample takes the
  // initial prediction, the rest of that line its left neighbour.
  int restartX = 0;
  int restartY = 0;
  int64_t unitsLeft = RestartInterval;
  int lastPercent = -1;
  for (int y = 0; y < Frame.Lines; ++y) {
    TSample* row = Out + static_cast<size_t>(y) * line;
    const TSample* above = y > 0 ? row - line : nullptr;
    for (int x = 0; x < width; ++x) {
      if (RestartInterval > 0 && unitsLeft == 0) {
        if (!reader.Restart()) return false;
        unitsLeft = RestartInterval;
        restartX = x;
        restartY = y;
      }
      for (int c = 0; c < nf; ++c) {
        int difference = 0;
        if (!DecodeDifference(reader, *Tables[static_cast<size_t>(c)], difference)) return false;
        const size_t at = static_cast<size_t>(x) * nf + c;
        int prediction;
        if (y == restartY && x == restartX) {
          prediction = initial;
        } else if (y == restartY) {
          prediction = row[at - nf];
        } else if (x == 0) {
          prediction = above[at];
        } else {
          prediction = Predict(Scan.Predictor, row[at - nf], above[at], above[at - nf]);
        }
        row[at] = static_cast<TSample>((prediction + difference) & mask);
      }
      --unitsLeft;
    }
    if (OnProgress) {
      const int percent = static_cast<int>(static_cast<int64_t>(reader.Position()) * 100 /
                                           std::max<int64_t>(static_cast<int64_t>(Data.size()), 1));
      if (percent != lastPercent) {
        lastPercent = percent;
        OnProgress(Sender, percent);
      }
    }
  }
  return true;
}

}  // namespace

bool DecodeLosslessJpeg(TStream& Stream, std::span<uint16_t> Out16, std::span<uint8_t> Out8,
                        const TPxProgressEvent& OnProgress, void* Sender, int64_t Length, TLosslessJpegFrame* Frame) {
  TLosslessJpegFrame frame;
  if (Frame != nullptr) *Frame = frame;
  if (Length < kMinimumLength) return false;
  std::vector<uint8_t> data;
  try {
    const int64_t available = Stream.GetSize() - Stream.GetPosition();
    if (Length > available) return false;
    data.resize(static_cast<size_t>(Length));
    if (Stream.Read(data.data(), Length) != Length) return false;
  } catch (const std::exception&) {
    return false;
  }

  std::vector<THuffmanTable> tables;
  TScan scan;
  bool scanSeen = false;
  int restartInterval = 0;
  size_t pos = 2;  // the start-of-image marker is not checked
  while (pos < data.size() && !scanSeen) {
    if (data[pos] != 0xFF || pos + 1 >= data.size()) return false;
    const uint8_t code = data[pos + 1];
    pos += 2;
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7) || code == 0xFF) continue;
    if (pos + 2 > data.size()) return false;
    const size_t length = LoadBE16(data.data() + pos);
    if (length < 2 || pos + length > data.size()) return false;
    const uint8_t* segment = data.data() + pos + 2;
    const size_t size = length - 2;
    if ((code >= 0xC0 && code <= 0xC3) || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB) ||
        (code >= 0xCD && code <= 0xCF)) {
      if (size < 6) return false;
      frame.Precision = segment[0];
      frame.Lines = LoadBE16(segment + 1);
      frame.SamplesPerLine = LoadBE16(segment + 3);
      frame.Components = segment[5];
      frame.Lossless = code == 0xC3;
    } else if (code == 0xC4) {
      size_t at = 0;
      while (size - at > 17) {
        THuffmanTable table;
        table.Id = segment[at] & 0x0F;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += table.Counts[i] = segment[at + 1 + i];
        at += 17;
        if (total > kMaxSymbols || at + total > size) return false;
        for (int i = 0; i < total; ++i) {
          if (segment[at + i] > 16) return false;
          table.Symbols.push_back(segment[at + i]);
        }
        at += total;
        table.Build();
        if (tables.size() < kMaxTables) tables.push_back(std::move(table));
      }
    } else if (code == 0xDA) {
      if (size < 1) return false;
      scan.Components = segment[0];
      if (scan.Components < 1 || scan.Components > kMaxComponents ||
          size < 4 + 2 * static_cast<size_t>(scan.Components))
        return false;
      for (int c = 0; c < scan.Components; ++c) scan.TableIds[c] = segment[2 + 2 * c] >> 4;
      scan.Predictor = segment[1 + 2 * scan.Components];
      scan.DataStart = pos + length;
      scanSeen = true;
    } else if (code == 0xDD) {
      if (size < 2) return false;
      restartInterval = LoadBE16(segment);
    }
    pos += length;
  }
  if (Frame != nullptr) *Frame = frame;
  if (!frame.Lossless) return true;
  if (!scanSeen || tables.empty()) return false;
  // One scan holds every component.
  if (scan.Components != frame.Components || frame.Precision < 2 || frame.Precision > 16 || frame.Lines < 1 ||
      frame.SamplesPerLine < 1) {
    return false;
  }
  // Each component takes the table its scan entry names; when the tables do
  // not carry those identifiers, component i takes table i, and the first
  // one stands in for tables the stream does not hold.
  std::array<const THuffmanTable*, kMaxComponents> used{};
  bool byId = true;
  for (int c = 0; c < scan.Components; ++c) {
    // A table defined again replaces the earlier one.
    const auto found =
        std::find_if(tables.rbegin(), tables.rend(), [&](const THuffmanTable& t) { return t.Id == scan.TableIds[c]; });
    byId = byId && found != tables.rend();
    used[c] = found != tables.rend() ? &*found : nullptr;
  }
  for (int c = 0; c < scan.Components; ++c) {
    if (!byId) used[c] = static_cast<size_t>(c) < tables.size() ? &tables[static_cast<size_t>(c)] : &tables[0];
  }
  const size_t samples = static_cast<size_t>(frame.Lines) * frame.SamplesPerLine * frame.Components;
  if (frame.Precision == 8) {
    if (Out8.size() < samples) return false;
    return DecodeScan(data, frame, scan, used, restartInterval, Out8.data(), OnProgress, Sender);
  }
  if (Out16.size() < samples) return false;
  std::fill(Out16.begin(), Out16.begin() + static_cast<std::ptrdiff_t>(samples), uint16_t{0});
  return DecodeScan(data, frame, scan, used, restartInterval, Out16.data(), OnProgress, Sender);
}

}  // namespace folio::imaging

#pragma once
// An LZW encoder for tests and benchmarks of the decoder.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folio::test {

// An LZW encoder with the variants readers meet: PDF and TIFF (most
// significant bit first, early change), GIF (least significant bit first,
// small initial code sizes, no early change), streams without a leading
// clear code or an end code, and tables that stay full without a clear.
struct TLZWEncodeOptions {
  bool EarlyChange = true;
  bool LSBFirst = false;
  int InitialCodeSize = 9;
  bool LeadingClear = true;
  bool EndCode = true;
  bool ClearWhenFull = true;  // false: keep using the full table
};

inline std::string LZWEncode(std::string_view data, const TLZWEncodeOptions& options = {}) {
  const uint32_t clear = 1u << (options.InitialCodeSize - 1);
  const uint32_t endCode = clear + 1;
  uint32_t codeSize = options.InitialCodeSize;
  uint32_t next = clear + 2;
  // Entry codes by prefix code and byte; 0 means none.
  std::vector<uint16_t> table(size_t{4096} * 256, 0);

  std::string out;
  uint64_t bitBuffer = 0;
  int bitCount = 0;
  auto emit = [&](uint32_t code) {
    if (options.LSBFirst) {
      bitBuffer |= uint64_t(code) << bitCount;
      bitCount += codeSize;
      while (bitCount >= 8) {
        out += static_cast<char>(bitBuffer & 0xFF);
        bitBuffer >>= 8;
        bitCount -= 8;
      }
    } else {
      bitBuffer = (bitBuffer << codeSize) | code;
      bitCount += codeSize;
      while (bitCount >= 8) {
        out += static_cast<char>((bitBuffer >> (bitCount - 8)) & 0xFF);
        bitCount -= 8;
      }
    }
  };
  auto reset = [&] {
    std::fill(table.begin(), table.end(), uint16_t{0});
    codeSize = options.InitialCodeSize;
    next = clear + 2;
  };
  if (options.LeadingClear) emit(clear);
  bool havePrefix = false;
  uint32_t prefix = 0;
  for (unsigned char c : data) {
    if (c >= clear) c = static_cast<unsigned char>(c % clear);
    if (!havePrefix) {
      prefix = c;
      havePrefix = true;
      continue;
    }
    if (const uint16_t entry = table[size_t{prefix} * 256 + c]; entry != 0) {
      prefix = entry;
      continue;
    }
    emit(prefix);
    if (next < 4096) {
      table[size_t{prefix} * 256 + c] = static_cast<uint16_t>(next);
      // The decoder learns this entry one code later; both widen when the
      // entry just made reaches the width's capacity (one early with early change).
      if (next + (options.EarlyChange ? 1 : 0) >= (1u << codeSize) && codeSize < 12) ++codeSize;
      ++next;
    } else if (options.ClearWhenFull) {
      emit(clear);
      reset();
    }
    prefix = c;
  }
  if (havePrefix) emit(prefix);
  if (options.EndCode) emit(endCode);
  if (bitCount > 0) {
    if (options.LSBFirst)
      out += static_cast<char>(bitBuffer & 0xFF);
    else
      out += static_cast<char>((bitBuffer << (8 - bitCount)) & 0xFF);
  }
  return out;
}

}  // namespace folio::test

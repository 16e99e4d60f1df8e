#pragma once
// Helpers of the image-layer tests: scoped process-wide settings and
// deterministic pixel patterns.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/pixelutils.h"

namespace folio::imaging::test {

// Sets a process-wide variable for the scope and restores it.
template <typename T>
class TScopedValue {
public:
  TScopedValue(T& variable, T value) : fVariable(variable), fSaved(std::exchange(variable, std::move(value))) {}
  ~TScopedValue() { fVariable = std::move(fSaved); }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

private:
  T& fVariable;
  T fSaved;
};

// A byte that differs between rows, columns and seeds.
inline uint8_t PatternByte(int row, int column, int seed) {
  return static_cast<uint8_t>((row * 131 + column * 7 + seed * 29 + (row ^ column)) & 0xFF);
}

// Writes the pattern over the first `bytes` bytes of every row (the whole row by default).
inline void FillPattern(TPxBitmap& bitmap, int seed, int bytes = -1) {
  const int count = bytes < 0 ? bitmap.GetRowLen() : bytes;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < count; ++x) row[x] = PatternByte(y, x, seed);
  }
}

// The first `bytes` bytes of every row, top row first.
inline std::vector<std::string> ReadRows(TPxBitmap& bitmap, int bytes = -1) {
  const int count = bytes < 0 ? bitmap.GetRowLen() : bytes;
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const auto* row = reinterpret_cast<const char*>(bitmap.GetScanline(y));
    rows.emplace_back(row, static_cast<size_t>(count));
  }
  return rows;
}

// The pattern as ReadRows would return it.
inline std::vector<std::string> PatternRows(int height, int bytes, int seed) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row(static_cast<size_t>(bytes), '\0');
    for (int x = 0; x < bytes; ++x) row[static_cast<size_t>(x)] = static_cast<char>(PatternByte(y, x, seed));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace folio::imaging::test

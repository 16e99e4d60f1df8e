#pragma once
// Hand-made Windows metafiles for the metafile tests.
#include <cstdint>
#include <string>
#include <vector>

#include "metafile/WmfToEmf.h"

namespace folio::metafile {

// Writes WMF records by hand: 16-bit words after the size and function.
class TWmfBuilder {
public:
  void Record(uint16_t Function, std::vector<int> Words, const std::string& Tail = {}) {
    std::string params;
    for (int w : Words) Put16(params, static_cast<uint16_t>(w));
    params += Tail;
    if (params.size() % 2) params.push_back('\0');
    Put32(fRecords, static_cast<uint32_t>(3 + params.size() / 2));
    Put16(fRecords, Function);
    fRecords += params;
  }
  void Raw(const std::string& Bytes) { fRecords += Bytes; }
  // The file, placeable with this box (units per inch Inch) when Inch > 0.
  std::vector<uint8_t> File(uint16_t Slots, int Inch = 0, int Right = 0, int Bottom = 0) const {
    std::string file;
    if (Inch > 0) {
      Put32(file, kPlaceableKey);
      Put16(file, 0);
      for (int v : {0, 0, Right, Bottom, Inch}) Put16(file, static_cast<uint16_t>(v));
      Put32(file, 0);
      Put16(file, 0);
    }
    const std::string records = fRecords + std::string("\x03\0\0\0\0\0", 6);
    Put16(file, 1);
    Put16(file, 9);
    Put16(file, 0x300);
    Put32(file, static_cast<uint32_t>(9 + records.size() / 2));
    Put16(file, Slots);
    Put32(file, 0);
    Put16(file, 0);
    file += records;
    return std::vector<uint8_t>(file.begin(), file.end());
  }
  static void Put16(std::string& To, uint16_t V) {
    To.push_back(static_cast<char>(V & 0xFF));
    To.push_back(static_cast<char>(V >> 8));
  }
  static void Put32(std::string& To, uint32_t V) {
    Put16(To, static_cast<uint16_t>(V & 0xFFFF));
    Put16(To, static_cast<uint16_t>(V >> 16));
  }

private:
  std::string fRecords;
};

}  // namespace folio::metafile

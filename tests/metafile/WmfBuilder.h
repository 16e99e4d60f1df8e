#pragma once
// Hand-made Windows metafiles for the metafile tests.
#include <algorithm>
#include <cstdint>
#include <optional>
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
  // The comment escapes in which GetWinMetaFileBits keeps the EMF a WMF was
  // made from: pieces of at most Piece bytes, each headed "WMFC", with the
  // first piece's checksum made by the rule given (File() makes the words
  // of the file from its header add up to 0), or wrong.
  enum class TChecksum { WordsAddUpToZero, ComplementOfEmfXor, NegatedEmfXor, Wrong };
  void EmbedEmf(const std::vector<uint8_t>& Emf, size_t Piece, TChecksum Checksum) {
    const uint32_t pieces = static_cast<uint32_t>((Emf.size() + Piece - 1) / Piece);
    uint16_t xored = 0;
    for (size_t i = 0; i + 1 < Emf.size(); i += 2) xored ^= static_cast<uint16_t>(Emf[i] | Emf[i + 1] << 8);
    for (uint32_t i = 0; i < pieces; ++i) {
      const size_t from = i * Piece, size = std::min(Piece, Emf.size() - from);
      std::string fields;
      Put32(fields, 0x43464D57);
      Put32(fields, 1);
      Put32(fields, 0x00010000);
      if (i == 0) fChecksumAt = fRecords.size() + 6 + 4 + fields.size();
      const uint16_t checksum = Checksum == TChecksum::ComplementOfEmfXor ? static_cast<uint16_t>(~xored)
                                : Checksum == TChecksum::NegatedEmfXor    ? static_cast<uint16_t>(-xored)
                                                                          : 0;
      Put16(fields, i == 0 ? checksum : 0);
      Put32(fields, 0);
      Put32(fields, pieces);
      Put32(fields, static_cast<uint32_t>(size));
      Put32(fields, static_cast<uint32_t>(Emf.size() - from - size));
      Put32(fields, static_cast<uint32_t>(Emf.size()));
      fields.append(reinterpret_cast<const char*>(Emf.data()) + from, size);
      Record(0x0626, {15, static_cast<int>(fields.size())}, fields);
    }
    fChecksum = Checksum;
  }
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
    const size_t headerAt = file.size();
    Put16(file, 1);
    Put16(file, 9);
    Put16(file, 0x300);
    Put32(file, static_cast<uint32_t>(9 + records.size() / 2));
    Put16(file, Slots);
    Put32(file, 0);
    Put16(file, 0);
    file += records;
    if (fChecksumAt && (fChecksum == TChecksum::WordsAddUpToZero || fChecksum == TChecksum::Wrong)) {
      // The words from the header on add up to 0 (or to 1: wrong).
      const size_t at = headerAt + 18 + *fChecksumAt;
      uint16_t sum = 0;
      for (size_t i = headerAt; i + 1 < file.size(); i += 2)
        sum = static_cast<uint16_t>(sum + (static_cast<uint8_t>(file[i]) | static_cast<uint8_t>(file[i + 1]) << 8));
      const uint16_t checksum = static_cast<uint16_t>(-sum + (fChecksum == TChecksum::Wrong ? 1 : 0));
      file[at] = static_cast<char>(checksum & 0xFF);
      file[at + 1] = static_cast<char>(checksum >> 8);
    }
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
  std::optional<size_t> fChecksumAt;  // in the records, of the first piece
  TChecksum fChecksum = TChecksum::Wrong;
};

}  // namespace folio::metafile

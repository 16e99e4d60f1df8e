#pragma once
// Builds small TIFF structures byte by byte for the tests of the directory
// access and of the TIFF-family content tests: directories with entries of
// any type, out-of-line values placed after their directory, and chains that
// may be bent into cycles or pointed at bad offsets.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace folio::imaging::test {

class TTiffBuilder {
public:
  explicit TTiffBuilder(bool Intel) : fIntel(Intel) { fDirectories.emplace_back(); }

  // Entries of the current directory; values are encoded in the file's byte order.
  TTiffBuilder& Byte(uint16_t Tag, const std::string& Bytes) { return Add(Tag, 1, Bytes.size(), Bytes); }
  TTiffBuilder& Ascii(uint16_t Tag, const std::string& TextWithNul) {
    return Add(Tag, 2, TextWithNul.size(), TextWithNul);
  }
  TTiffBuilder& Undefined(uint16_t Tag, const std::string& Bytes) { return Add(Tag, 7, Bytes.size(), Bytes); }
  TTiffBuilder& Short(uint16_t Tag, const std::vector<uint16_t>& Values) {
    std::string bytes;
    for (const uint16_t v : Values) bytes += U16(v);
    return Add(Tag, 3, Values.size(), bytes);
  }
  TTiffBuilder& Long(uint16_t Tag, const std::vector<uint32_t>& Values) {
    std::string bytes;
    for (const uint32_t v : Values) bytes += U32(v);
    return Add(Tag, 4, Values.size(), bytes);
  }
  TTiffBuilder& Rational(uint16_t Tag, const std::vector<std::pair<uint32_t, uint32_t>>& Values) {
    std::string bytes;
    for (const auto& [numerator, denominator] : Values) bytes += U32(numerator) + U32(denominator);
    return Add(Tag, 5, Values.size(), bytes);
  }
  // An entry whose count and value field are given as they are (the value
  // field as 4 file bytes), for lying counts and offsets.
  TTiffBuilder& RawEntry(uint16_t Tag, uint16_t Type, uint32_t Count, const std::string& ValueField) {
    fDirectories.back().push_back({Tag, Type, Count, ValueField, true});
    return *this;
  }
  // Starts the next directory of the chain.
  TTiffBuilder& NextDirectory() {
    fDirectories.emplace_back();
    return *this;
  }
  // The next-directory offset of directory From: another directory's offset
  // (To >= 0) or a raw value.
  TTiffBuilder& LinkNext(int From, int To) {
    fNextLinks[From] = To;
    return *this;
  }
  TTiffBuilder& SetNextRaw(int From, uint32_t Value) {
    fNextRaw[From] = Value;
    return *this;
  }

  std::string U16(uint16_t v) const {
    const char a = static_cast<char>(v & 0xFF), b = static_cast<char>(v >> 8);
    return fIntel ? std::string{a, b} : std::string{b, a};
  }
  std::string U32(uint32_t v) const {
    return fIntel ? U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16))
                  : U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v));
  }

  // The file: header, then each directory followed by its out-of-line values.
  std::string Build() const {
    std::vector<uint32_t> offsets;
    uint32_t position = 8;
    for (const auto& entries : fDirectories) {
      offsets.push_back(position);
      position += 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
      for (const auto& entry : entries) {
        if (!entry.Raw && entry.Bytes.size() > 4)
          position += static_cast<uint32_t>((entry.Bytes.size() + 1) & ~size_t{1});
      }
    }
    std::string file = fIntel ? "II" : "MM";
    file += U16(42) + U32(offsets.empty() ? 0 : offsets[0]);
    for (size_t d = 0; d < fDirectories.size(); ++d) {
      const auto& entries = fDirectories[d];
      std::string data;
      uint32_t dataAt = offsets[d] + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
      file += U16(static_cast<uint16_t>(entries.size()));
      for (const auto& entry : entries) {
        file += U16(entry.Tag) + U16(entry.Type) + U32(entry.Count);
        if (entry.Raw) {
          file += entry.Bytes;
        } else if (entry.Bytes.size() <= 4) {
          file += entry.Bytes + std::string(4 - entry.Bytes.size(), '\0');
        } else {
          file += U32(dataAt + static_cast<uint32_t>(data.size()));
          data += entry.Bytes;
          if (data.size() % 2) data += '\0';
        }
      }
      uint32_t next = d + 1 < fDirectories.size() ? offsets[d + 1] : 0;
      if (auto link = fNextLinks.find(static_cast<int>(d)); link != fNextLinks.end()) next = offsets[link->second];
      if (auto raw = fNextRaw.find(static_cast<int>(d)); raw != fNextRaw.end()) next = raw->second;
      file += U32(next) + data;
    }
    return file;
  }

private:
  struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    std::string Bytes;
    bool Raw = false;
  };
  TTiffBuilder& Add(uint16_t Tag, uint16_t Type, size_t Count, const std::string& Bytes) {
    fDirectories.back().push_back({Tag, Type, static_cast<uint32_t>(Count), Bytes, false});
    return *this;
  }

  bool fIntel;
  std::vector<std::vector<TEntry>> fDirectories;
  std::map<int, int> fNextLinks;
  std::map<int, uint32_t> fNextRaw;
};

}  // namespace folio::imaging::test

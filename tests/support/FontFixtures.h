#pragma once
// Font files for the font tests: the installed faces they compare with, and
// small sfnt and collection builders for fonts made at test time.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"
#include "tests/support/TestSupport.h"

namespace folio::test {

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const std::string kLiberationSerif = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
inline const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
inline const std::string kDroidSansFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
inline const std::string kNimbusSansOTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The tables of an sfnt file by tag (empty for data that are no sfnt).
inline std::map<std::string, std::string> SfntTables(std::string_view Font) {
  std::map<std::string, std::string> tables;
  if (Font.size() < 12) return tables;
  const uint16_t count = folio::LoadBE16(Font.data() + 4);
  for (uint32_t i = 0; i < count && 12 + 16 * (i + 1) <= Font.size(); ++i) {
    const char* entry = Font.data() + 12 + 16 * i;
    const uint32_t offset = folio::LoadBE32(entry + 8);
    const uint32_t length = folio::LoadBE32(entry + 12);
    if (uint64_t{offset} + length <= Font.size())
      tables[std::string(entry, 4)] = std::string(Font.substr(offset, length));
  }
  return tables;
}

inline uint32_t TableChecksum(std::string_view Data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < Data.size(); i += 4) {
    char word[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < 4 && i + k < Data.size(); ++k) word[k] = Data[i + k];
    sum += folio::LoadBE32(word);
  }
  return sum;
}

// An sfnt file of these tables (in tag order, each padded to 4 bytes).
inline std::string SfntWithTables(const std::map<std::string, std::string>& Tables, uint32_t Version = 0x00010000) {
  const uint16_t count = static_cast<uint16_t>(Tables.size());
  std::string font(12 + 16 * size_t{count}, '\0');
  folio::StoreBE32(font.data(), Version);
  folio::StoreBE16(font.data() + 4, count);
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) {
    power = static_cast<uint16_t>(power * 2);
    ++log2;
  }
  folio::StoreBE16(font.data() + 6, static_cast<uint16_t>(power * 16));
  folio::StoreBE16(font.data() + 8, log2);
  folio::StoreBE16(font.data() + 10, static_cast<uint16_t>(count * 16 - power * 16));
  size_t i = 0;
  for (const auto& [tag, data] : Tables) {
    char* entry = font.data() + 12 + 16 * i++;
    std::copy(tag.begin(), tag.end(), entry);
    folio::StoreBE32(entry + 4, TableChecksum(data));
    folio::StoreBE32(entry + 8, static_cast<uint32_t>(font.size()));
    folio::StoreBE32(entry + 12, static_cast<uint32_t>(data.size()));
    font += data;
    font.resize((font.size() + 3) & ~size_t{3}, '\0');
  }
  return font;
}

// A collection of the given sfnt files: the header, every face's table
// directory, then the table data, offsets counting from the file's start.
inline std::string CollectionOf(const std::vector<std::string>& Faces) {
  std::vector<std::map<std::string, std::string>> tables;
  for (const std::string& face : Faces) tables.push_back(SfntTables(face));
  std::string file(12 + 4 * Faces.size(), '\0');
  file.replace(0, 4, "ttcf");
  folio::StoreBE32(file.data() + 4, 0x00010000);
  folio::StoreBE32(file.data() + 8, static_cast<uint32_t>(Faces.size()));
  std::vector<size_t> directoryAt;
  for (size_t f = 0; f < Faces.size(); ++f) {
    folio::StoreBE32(file.data() + 12 + 4 * f, static_cast<uint32_t>(file.size()));
    directoryAt.push_back(file.size());
    std::string directory = SfntWithTables(tables[f]);
    directory.resize(12 + 16 * tables[f].size());
    file += directory;
  }
  for (size_t f = 0; f < Faces.size(); ++f) {
    size_t i = 0;
    for (const auto& [tag, data] : tables[f]) {
      folio::StoreBE32(file.data() + directoryAt[f] + 12 + 16 * i++ + 8, static_cast<uint32_t>(file.size()));
      file += data;
      file.resize((file.size() + 3) & ~size_t{3}, '\0');
    }
  }
  return file;
}

// Every occurrence of From, as bytes and as UTF-16BE, replaced by To of the
// same length (so that no offset moves): renames a font's family.
inline std::string RenamedFont(std::string Font, const std::string& From, const std::string& To) {
  const auto replace = [&Font](const std::string& a, const std::string& b) {
    for (size_t at = Font.find(a); at != std::string::npos; at = Font.find(a, at + b.size()))
      Font.replace(at, a.size(), b);
  };
  const auto utf16 = [](const std::string& s) {
    std::string wide;
    for (char c : s) wide += std::string{'\0', c};
    return wide;
  };
  replace(From, To);
  replace(utf16(From), utf16(To));
  return Font;
}

// Runs a Python script with fontTools (Debian's python3-fonttools), the
// independent reader of font tables; its standard output.
inline TRunResult RunFontTools(const std::string& Script) {
  return RunCommand("/usr/bin/python3 -c " + ShellQuote("from fontTools.ttLib import TTFont\n" + Script));
}
inline bool HaveFontTools() { return RunFontTools("print('ok')").Output == "ok\n"; }

}  // namespace folio::test

// fontTools is an oracle: without it the test fails.
#define REQUIRE_FONTTOOLS() \
  ASSERT_TRUE(::folio::test::HaveFontTools()) << "python3-fonttools is not installed; run scripts/setup.sh"

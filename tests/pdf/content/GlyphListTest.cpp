/*
 * Checks the packed glyph name table and the lookup over it, against each other and against fixed
 * values. A reader written for the test walks the raw bytes entry by entry, so a fault in the
 * lookup cannot hide in the expected values. Its entries then serve to test the names' order, the
 * lookup's answers and the index at the table's head. Further tests try single names, found and
 * not found, and a repeated start-up.
 */
#include "pdf/content/GlyphList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/PDFDocEncoding.h"

namespace folio::pdf {
namespace {

// One entry as read back; Offset is the zero-based place of its length byte, not of its name.
struct TEntry {
  size_t Offset;
  std::string Name;
  char16_t Value;
};

// Reads the table's entries back independently of the lookup.
std::vector<TEntry> ReadEntries(const std::string& table) {
  std::vector<TEntry> entries;
  // The index comes first: 58 codes from 'A' to 'z' at 3 bytes each make 174. An entry is a length
  // byte, the name and a two-byte value, so "A" takes 4 bytes.
  size_t offset = 174;
  while (offset < table.size()) {
    const size_t length = static_cast<unsigned char>(table[offset]);
    // Checked before the value bytes are read. The failure is a non-fatal one because gtest's
    // ASSERT macros need a function returning void.
    if (offset + 1 + length + 2 > table.size()) {
      ADD_FAILURE() << "entry at " << offset << " runs past the end";
      break;
    }
    const auto low = static_cast<unsigned char>(table[offset + 1 + length]);
    const auto high = static_cast<unsigned char>(table[offset + 2 + length]);
    // The low byte comes first: 0xAC then 0x20 give 0x20AC.
    entries.push_back({offset, table.substr(offset + 1, length), static_cast<char16_t>(low | high << 8)});
    offset += 1 + length + 2;
  }
  return entries;
}

TEST(GlyphListTest, TableHasTheListsSizeOrderAndIndex) {
  const std::string& table = GlyphList();
  ASSERT_EQ(table.size(), 62992u);
  const std::vector<TEntry> entries = ReadEntries(table);
  ASSERT_EQ(entries.size(), 4281u);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    ASSERT_FALSE(e.Name.empty()) << "entry " << i;
    const char first = e.Name[0];
    EXPECT_TRUE((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) << e.Name;
    // Zero is the lookup's answer for an unknown name, so a stored zero could not be told from a
    // miss.
    EXPECT_NE(e.Value, 0) << e.Name;
    if (i > 0) {
      // Strictly less, so a duplicate name fails as well.
      EXPECT_LT(entries[i - 1].Name, e.Name) << "names are not in byte order";  // std::string compares bytes
    }
    EXPECT_EQ(GlyphNameToUnicode(e.Name), e.Value) << e.Name;
  }
  // Each index slot points at the first entry whose name begins at or after its code.
  for (int code = 'A'; code <= 'z'; ++code) {
    const size_t slot = 3 * static_cast<size_t>(code - 'A');
    // Three bytes, lowest first; the slot of 'a' starts at 3 * 32 = 96.
    const size_t position = static_cast<unsigned char>(table[slot]) | static_cast<unsigned char>(table[slot + 1]) << 8 |
                            static_cast<size_t>(static_cast<unsigned char>(table[slot + 2])) << 16;
    size_t expected = 0;
    for (const TEntry& e : entries) {
      if (static_cast<unsigned char>(e.Name[0]) >= code) {
        // Index positions count from 1: the first entry, at offset 174, is indexed as 175. Codes
        // between 'Z' and 'a' have no names of their own and share the position of the first name
        // in 'a'.
        expected = e.Offset + 1;
        break;
      }
    }
    EXPECT_EQ(position, expected) << "index of " << static_cast<char>(code);
  }
}

TEST(GlyphListTest, GlyphNameToUnicodeTable) {
  const std::pair<const char*, char16_t> cases[] = {
      {"A", 0x0041},
      {"AEacute", 0x01FC},
      {"Euro", 0x20AC},
      {"space", 0x0020},
      {"zukatakana", 0x30BA},
      {"dalethatafpatah", 0x05D3},  // first value of a sequence
      {"a", 0x0061},
      {"Aacute", 0x00C1},
      {"aacute", 0x00E1},
      {"zero", 0x0030},
      {"alpha", 0x03B1},
      {"Omega", 0x2126},
      {"bullet", 0x2022},
      {"fi", 0xFB01},
      {"ffi", 0xFB03},
      {"quotedblleft", 0x201C},
      {"ellipsis", 0x2026},
      {"emdash", 0x2014},
      {"trademark", 0x2122},
      {"germandbls", 0x00DF},
      {"Lslash", 0x0141},
      {"dotlessi", 0x0131},
      {"florin", 0x0192},
      {"Ydieresis", 0x0178},
      {"nbspace", 0x00A0},
      {"sfthyphen", 0x00AD},
      {"afii10017", 0x0410},
      {"afii57636", 0x20AA},
      {"z", 0x007A},
      {"zcaron", 0x017E},
      {"Z", 0x005A},
      {"Zcaron", 0x017D},
      {"Zstroke", 0x01B5},
      {"aabengali", 0x0986},
      {"zuhiragana", 0x305A},
      {"dong", 0x20AB},
      {"yen", 0x00A5},
      {"onehalf", 0x00BD},
      {"lamedholamdageshhebrew", 0x05DC},
      {"whitediamondcontainingblacksmalldiamond", 0x25C8},
      // Names that are not in the list.
      {"uni0041", 0},
      {"uniFFFD", 0},
      {"1abc", 0},
      {"", 0},
      {"[", 0},
      {"_a", 0},
      {"Aacut", 0},
      {"Aacutee", 0},
      {"space ", 0},
      {"SPACE", 0},
      {"ZZZZ", 0},
      {"zzzz", 0},
      {"Zuhiragana", 0},
      {"\xC3\xA9", 0},
  };
  for (const auto& [name, value] : cases) EXPECT_EQ(GlyphNameToUnicode(name), value) << name;
  // The explicit length keeps the zero byte in the name; passed as a plain C string it would end
  // at "A" and be found.
  EXPECT_EQ(GlyphNameToUnicode(std::string("A\0", 2)), 0);
  // 300 is more than a length byte can hold; cut to 8 bits it would pass for 44.
  EXPECT_EQ(GlyphNameToUnicode(std::string(300, 'a')), 0);
}

TEST(GlyphListTest, StartUpBuildsBothTablesAndMayRunAgain) {
  EncodingUnitInitialization();
  // The second run must leave the tables as they were; one that appended to the glyph table would
  // change its size.
  EncodingUnitInitialization();
  EXPECT_EQ(GlyphList().size(), 62992u);
  EXPECT_EQ(PDFDocEncodingTable()[0xA0], 0x20AC);
  EXPECT_EQ(GlyphNameToUnicode("Euro"), 0x20AC);
}

}  // namespace
}  // namespace folio::pdf

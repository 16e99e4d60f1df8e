/*
 * Finds the Unicode value of a glyph name in a table that is stored deflated and inflated once, on
 * the first call of GlyphList. The table opens with an index of 3-byte positions, one for each
 * code from 'A' to 'z', and its entries consist of a length byte, the name and a 2-byte value. A
 * lookup goes from the first letter through the index to that letter's entries. A failed inflation
 * leaves an empty table, and the result is then 0, as for an unknown name.
 */
#include "pdf/content/GlyphList.h"

#include <zlib.h>

#include "pdf/core/PDFDocEncoding.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {
namespace glyph_list_data {
// Generated into GlyphListData.cpp by tools/gen_glyphlist.py.
extern const std::size_t kInflatedSize;
extern const std::size_t kDeflatedSize;
extern const unsigned char kDeflated[];
}  // namespace glyph_list_data

namespace {

constexpr unsigned char kFirstIndexed = 'A';
constexpr unsigned char kLastIndexed = 'z';
// 58 codes of 3 bytes make 174 bytes; the six codes between 'Z' and 'a' have slots too, though no
// lookup reaches them.
constexpr size_t kIndexSize = 3 * (kLastIndexed - kFirstIndexed + 1);

std::string InflateGlyphList() {
  using namespace glyph_list_data;
  std::string table(kInflatedSize, '\0');
  uLongf size = static_cast<uLongf>(table.size());
  const int result =
      uncompress(reinterpret_cast<Bytef*>(table.data()), &size, kDeflated, static_cast<uLong>(kDeflatedSize));
  if (result != Z_OK || size != kInflatedSize) return {};
  return table;
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

const std::string& GlyphList() {
  static const std::string table = InflateGlyphList();
  return table;
}

char16_t GlyphNameToUnicode(std::string_view name) {
  if (name.empty() || !IsLetter(static_cast<unsigned char>(name[0]))) return 0;
  const std::string& table = GlyphList();
  if (table.size() < kIndexSize) return 0;
  auto byteAt = [&table](size_t i) { return static_cast<unsigned char>(table[i]); };
  const size_t slot = 3 * static_cast<size_t>(static_cast<unsigned char>(name[0]) - kFirstIndexed);
  // Positions are stored one too high, which frees 0 to mean that no name starts with this letter:
  // 175 leads to offset 174.
  const size_t position = folio::LoadLE24(table.data() + slot);
  if (position == 0) return 0;
  // The entries of one first letter lie together; walk them until the
  // name is found or the letter changes.
  for (size_t offset = position - 1; offset < table.size();) {
    const size_t length = byteAt(offset);
    if (length == 0 || offset + 1 + length + 2 > table.size()) return 0;
    const std::string_view entryName(table.data() + offset + 1, length);
    if (entryName[0] != name[0]) return 0;
    if (entryName == name) {
      return static_cast<char16_t>(folio::LoadLE16(table.data() + offset + 1 + length));
    }
    offset += 1 + length + 2;
  }
  return 0;
}

void EncodingUnitInitialization() {
  (void)GlyphList();
  BuildPDFDocEncodingTable();
  // The standard fonts' list of Latin glyph names is prepared with the fonts.
}

}  // namespace folio::pdf

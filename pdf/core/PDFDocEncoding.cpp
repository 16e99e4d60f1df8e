/*
 * Maps byte codes to UTF-16 units by starting from the identity and overwriting the codes that
 * differ; both public functions reach the one function-local static holding the result.
 */
#include "pdf/core/PDFDocEncoding.h"

namespace folio::pdf {
namespace {

// Codes 18h-1Fh: the spacing accents.
constexpr char16_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// Codes 80h-9Eh: punctuation, ligatures and the letters Windows-1252 lacks.
constexpr char16_t kHighCodes[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80h-87h
                                     0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88h-8Fh
                                     0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90h-97h
                                     0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};         // 98h-9Eh

TPDFDocEncodingTable MakePDFDocEncodingTable() {
  TPDFDocEncodingTable table{};
  // Codes not overwritten below keep their Latin-1 meaning: 0x41 stays U+0041. This must run
  // first, or it would undo the overrides.
  for (unsigned code = 0; code < 256; ++code) table[code] = static_cast<char16_t>(code);
  for (unsigned i = 0; i < 8; ++i) table[0x18 + i] = kAccents[i];
  // The last index, 30, lands on 0x9E, so 0x9F needs its own assignment.
  for (unsigned i = 0; i < 31; ++i) table[0x80 + i] = kHighCodes[i];
  table[0xA0] = 0x20AC;
  table[0x16] = 0x0017;
  // Codes without a character.
  table[0x7F] = 0xFFFD;
  table[0x9F] = 0xFFFD;
  table[0xAD] = 0xFFFD;
  return table;
}

}  // namespace

const TPDFDocEncodingTable& PDFDocEncodingTable() {
  // Initialised by whichever call comes first; concurrent first callers wait for it to finish.
  static const TPDFDocEncodingTable table = MakePDFDocEncodingTable();
  return table;
}

void BuildPDFDocEncodingTable() { (void)PDFDocEncodingTable(); }

}  // namespace folio::pdf

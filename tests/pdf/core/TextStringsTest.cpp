/*
 * Checks conversions between PDF text strings, UTF-8, UTF-16 and UCS-2, and also PDF dates,
 * decimal numbers and page ranges. Most tests walk a table of inputs with their expected results,
 * so a new case is usually a new row. Text helpers are also held against outside readers: valid
 * text goes through glibc's iconv, and title strings are written into a small PDF that pdfinfo
 * reads back. The date tests depend on the process-wide TZ variable, so they share a fixture that
 * saves it, lets each test choose a zone and puts it back afterwards.
 */
#include "pdf/core/TextStrings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "pdf/core/PDFDocEncoding.h"
#include "pdf/core/StringUtils.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::BytesOfHex;
using folio::test::HexOf;

// Builds text from raw numbers, for what a u"" literal cannot spell: lone surrogates such as
// 0xD800, and units with their bytes swapped.
std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

// glibc's converter, an implementation independent of ours, for valid text.
std::string Iconv(const std::string& input, const char* from, const char* to) {
  // iconv_open takes the target encoding first, the reverse of this function's parameter order.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return {};
  }
  // One call to iconv must be enough, so the buffer is sized for the worst growth: UTF-8 to UTF-16
  // doubles ASCII, while UTF-16 to UTF-8 turns 2 bytes into at most 3.
  std::string output(input.size() * 2 + 16, '\0');
  // iconv wants a non-const pointer although it only reads the input; it moves the pointer, not
  // the bytes.
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
  iconv_close(cd);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return a
  // string.
  EXPECT_NE(result, static_cast<size_t>(-1)) << "iconv failed";
  // iconv counts outLeft down as it writes, so the difference is the number of bytes produced.
  output.resize(output.size() - outLeft);
  return output;
}

// Puts the low byte first whatever the host's byte order: U+20AC gives AC 20.
std::string BytesOfUnitsLE(const std::u16string& text) {
  std::string bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

TEST(PDFDocEncodingTest, TableHoldsTheCodesOfPdfTextStrings) {
  const TPDFDocEncodingTable& table = PDFDocEncodingTable();
  // Pairs of a byte code and the UTF-16 unit it stands for. 0xFFFD marks a code without a
  // character, as at 0x7F, 0x9F and 0xAD. Codes 0x16 and 0x17 both give U+0017, so the table
  // cannot be inverted one to one.
  const std::pair<int, char16_t> cases[] = {
      {0x80, 0x2022}, {0xA0, 0x20AC}, {0xAD, 0xFFFD}, {0x41, 0x0041}, {0x16, 0x0017}, {0x7F, 0xFFFD},
      {0x9F, 0xFFFD}, {0x18, 0x02D8}, {0x1F, 0x02DC}, {0x93, 0xFB01}, {0x9E, 0x017E}, {0x00, 0x0000},
      {0x15, 0x0015}, {0x17, 0x0017}, {0xA1, 0x00A1}, {0xAE, 0x00AE}, {0xFF, 0x00FF},
  };
  for (const auto& [code, ch] : cases) EXPECT_EQ(table[code], ch) << std::hex << code;
  // The comparison is of addresses: a reference taken before another build call must still refer
  // to the table in use.
  BuildPDFDocEncodingTable();
  EXPECT_EQ(&PDFDocEncodingTable(), &table);  // built once
}

TEST(TextStringsTest, UnicodeToPDFDocCodeFindsTheLowestCode) {
  // -1 means that no code yields the character. U+0016 has none, because code 0x16 yields U+0017.
  // Where several codes share a character one is chosen: U+FFFD gives 0x7F, the first of its
  // three, and U+0017 gives 0x17 although 0x16 holds it too.
  const std::pair<char16_t, int> cases[] = {
      {u'A', 0x41},   {0x20AC, 0xA0}, {0x2022, 0x80}, {0xFFFD, 0x7F}, {0x0017, 0x17}, {0x02D8, 0x18}, {0x017E, 0x9E},
      {0x0141, 0x95}, {0x00E9, 0xE9}, {0x0016, -1},   {0x0018, -1},   {0x001F, -1},   {0x007F, -1},   {0x0080, -1},
      {0x009F, -1},   {0x00A0, -1},   {0x00AD, -1},   {0x4E2D, -1},   {0xD800, -1},
  };
  for (const auto& [ch, code] : cases) EXPECT_EQ(UnicodeToPDFDocCode(ch), code) << std::hex << int(ch);
  // Every code maps back to a code of the same character.
  const TPDFDocEncodingTable& table = PDFDocEncodingTable();
  // Compares characters and not codes, since shared characters change the code: 0x9F yields
  // U+FFFD, which goes back to 0x7F.
  for (int b = 0; b < 256; ++b) {
    const int code = UnicodeToPDFDocCode(table[b]);
    // ASSERT ends the test before a -1 could be used as an index into the table.
    ASSERT_GE(code, 0) << b;
    EXPECT_EQ(table[code], table[b]) << b;
  }
}

struct TLengthHeaderCase {
  std::u16string Text;
  std::u16string Expected;
};

TEST(TextStringsTest, StripLengthHeaderCutsToTheAnnouncedLength) {
  // A header is two units, 0xE7xx then 0xF8xx, whose low bytes hold the payload length in units,
  // the low part first. E703 F800 announces 3, so "abcdef" is cut to "abc". When either high byte
  // differs, or the second unit is absent, the text comes back whole.
  const TLengthHeaderCase cases[] = {
      {u"", u""},
      {u"\uE703\uF800abcdef", u"abc"},
      {u"\uE710\uF800ab", u"ab"},  // fewer units than announced
      {u"\uE700\uF800abc", u""},
      {u"\uE703\uF900abc", u"\uE703\uF900abc"},  // not a header
      {u"\uE603\uF800abc", u"\uE603\uF800abc"},
      {u"\uE703", u"\uE703"},
      {u"\uE701\uF800\uE701\uF800x", u"\uE701"},  // the payload is not examined again
  };
  for (const auto& c : cases) EXPECT_EQ(StripLengthHeader(c.Text), c.Expected);
  // 0xF801 adds 1 * 256 to the 5 of 0xE705, which makes 261, so 39 of the 300 units are cut off.
  std::u16string longText = u"\uE705\uF801" + std::u16string(300, u'x');  // 261 units announced
  EXPECT_EQ(StripLengthHeader(longText).size(), 261u);
}

struct TEncodeCase {
  std::u16string Text;
  const char* ExpectedHex;
};

TEST(TextStringsTest, WideToPDFTextStringChoosesPDFDocEncodingOrUTF16BE) {
  // One byte per character is used only if every character has a code; a single one without, like
  // U+4E2D, moves the whole text to FE FF and UTF-16BE. U+00AD also goes that way, since byte 0xAD
  // names no character. The text U+00FE U+00FF has codes for both, but its bytes would be taken
  // for a mark, so it is written as UTF-16; U+00FE followed by X stays at fe58.
  const TEncodeCase cases[] = {
      {u"", ""},
      {u"Hello", "48656c6c6f"},
      {u"caf\u00E9", "636166e9"},
      {u"\u20AC", "a0"},
      {u"\u2022\u0141\uFFFD\u0017", "80957f17"},
      {u"\u4E2D", "feff4e2d"},
      {u"\u00AD", "feff00ad"},
      {u"\u0016", "feff0016"},
      {u"\u00A0", "feff00a0"},
      {u"A\u4E2D", "feff00414e2d"},
      {u"A\U0001F600", "feff0041d83dde00"},
      {u"\uFEFFA", "fefffeff0041"},             // a mark inside the text is a character
      {Units({0xDC00, u'A'}), "fefffffd0041"},  // a lone surrogate is replaced
      {Units({0xD800, u'A'}), "fefffffd"},      // and takes a following non-low unit along
      {u"\uFFFE\u4E2D", "fefffffd4e2d"},        // so is a non-character
      {u"\uE701\uF800AB", "41"},                // the length header goes first
      {u"\u00FE\u00FFX", "feff00fe00ff0058"},   // bytes FE FF would read back as UTF-16
      {u"\u00FF\u00FE", "feff00ff00fe"},
      {u"\u00FEX", "fe58"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexOf(WideToPDFTextString(c.Text)), c.ExpectedHex);
}

struct TDecodeCase {
  const char* Hex;
  std::u16string Expected;
};

TEST(TextStringsTest, PDFTextStringToWideDecodesByTheFirstTwoBytes) {
  // FE FF selects UTF-16BE, FF FE selects UTF-16LE, and anything else is looked up byte by byte.
  // The two UTF-16 paths differ. Big-endian text has broken surrogates and non-characters
  // replaced, and an odd last byte becomes the high half of a unit, so 41 gives U+4100.
  // Little-endian text keeps a lone D800 and loses the odd byte.
  const TDecodeCase cases[] = {
      {"", u""},
      {"feff0041d83dde00", u"A\U0001F600"},
      {"feff0041d83d0042", u"A\uFFFD"},  // the unit after a lone high surrogate goes with it
      {"feff41", u"\u4100"},
      {"feff", u""},
      {"fefffeff0041", u"\uFEFFA"},  // only the first mark selects the decoding
      {"feffdc00", u"\uFFFD"},
      {"feffffff", u"\uFFFD"},
      {"fffe4100", u"A"},
      {"fffe410042", u"A"},           // an odd last byte is dropped
      {"fffe00d8", Units({0xD800})},  // little-endian text is taken as it is
      {"80", u"\u2022"},
      {"fe", u"\u00FE"},
      {"16", u"\u0017"},
      {"ad7f9f", u"\uFFFD\uFFFD\uFFFD"},
      {"a0", u"\u20AC"},
      {"48e9", u"H\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PDFTextStringToWide(BytesOfHex(c.Hex)), c.Expected) << c.Hex;
}

TEST(TextStringsTest, TextStringsRoundTrip) {
  // The text with the NUL is joined from two parts because a string built from a plain literal
  // would end at the first NUL.
  const std::u16string texts[] = {
      u"",
      u"Plain ASCII title",
      u"Caf\u00E9 \u20AC \u2022 \u0141\u00F3d\u017A \uFB01",  // PDFDocEncoding
      u"\u041F\u0440\u0438\u0432\u0435\u0442",                // UTF-16
      u"\u4E2D\u6587 \U0001F600 \U0010FFFD",
      u"\u00FE\u00FF starts like a mark",
      u"\uFEFF\uFEFFleading marks",
      u"\uFFFD replacement",
      std::u16string(1, u'\0') + u"nul",
  };
  for (const auto& text : texts) EXPECT_EQ(PDFTextStringToWide(WideToPDFTextString(text)), text);
  // Every valid BMP character after an ASCII letter, and at the start.
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    // Surrogates, U+FDD0 to U+FDEF, U+FFFE and U+FFFF are left out because the encoder replaces
    // them with U+FFFD, so they cannot compare equal.
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE) continue;
    const std::u16string text{u'x', static_cast<char16_t>(c)};
    // ASSERT stops at the first bad character; otherwise one broken rule could report tens of
    // thousands of failures.
    ASSERT_EQ(PDFTextStringToWide(WideToPDFTextString(text)), text) << std::hex << uint32_t(c);
    // Alone, the character comes first, where a mark would be looked for: U+FEFF is written as
    // feff feff and must come back as one unit.
    const std::u16string alone(1, static_cast<char16_t>(c));
    ASSERT_EQ(PDFTextStringToWide(WideToPDFTextString(alone)), alone) << std::hex << uint32_t(c);
  }
  // Non-characters cannot travel: they come back as U+FFFD.
  EXPECT_EQ(PDFTextStringToWide(WideToPDFTextString(u"a\uFDD0\uFFFF")), u"a\uFFFD\uFFFD");
}

// All Unicode scalar values that are characters, in one text.
std::u16string AllCharacters() {
  // Starts at 1, so U+0000 is absent. Ascending order matters to the callers: the text begins with
  // neither a mark nor a length header, so the converters have nothing to strip.
  std::u16string text;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    // The last test catches the two final code points of each plane: 0x1FFFE and 0x1FFFF both give
    // 0xFFFE under the mask.
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) continue;
    if (c < 0x10000) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      // For U+1F600 the offset is 0xF600; its upper bits, 0x3D, give D83D, and the low ten bits,
      // 0x200, give DE00. The low half needs no subtraction, because 0x10000 has its low ten bits
      // clear.
      text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return text;
}

TEST(TextStringsTest, ValidTextAgreesWithIconv) {
  const std::u16string text = AllCharacters();
  const std::string utf16le = BytesOfUnitsLE(text);
  const std::string utf8 = Iconv(utf16le, "UTF-16LE", "UTF-8");
  // Iconv returns an empty string when it cannot open a converter; going on would add mismatches
  // that say nothing about our own code.
  ASSERT_FALSE(utf8.empty());
  // EXPECT_TRUE on a comparison, because EXPECT_EQ would print both texts on a mismatch, and they
  // run to megabytes.
  EXPECT_TRUE(WideToUTF8(text) == utf8);
  EXPECT_TRUE(UTF8ToWide(utf8) == text);
  // iconv writes no byte order mark when the byte order is part of the encoding's name, so the
  // mark is put in front here.
  EXPECT_TRUE(WideToPDFTextString(text) == "\xFE\xFF" + Iconv(utf16le, "UTF-16LE", "UTF-16BE"));
  // The text starts with byte 01 and not FE FF, so the UTF-8 branch is the one compared.
  EXPECT_TRUE(UTF8OrUTF16BEToWide(utf8) == text);
}

struct TUTF8Case {
  const char* Hex;
  // Error decides what happens to bad input. Replace writes U+FFFD, skip writes nothing, and
  // pass-through writes the decoded value if there is one, else U+FFFD. Stop fails and drops the
  // converted text, while stop-keep fails and leaves what came before the error. Plain ints allow
  // values outside the named ones: the rows expect -1 to act as stop, and 99 to replace malformed
  // bytes.
  int Source, Target, Error, Mark;
  std::u16string Expected;
  // The expected return value. False does not imply empty output: a mark already written stays
  // even with stop.
  bool Ok;
};

// In the tables the BE forms appear as units with their two bytes swapped: 'A' is 0x4100, and a
// written mark is 0xFFFE.
constexpr int kT1 = kFormUTF16, kT2 = kFormUTF16BE, kT3 = kFormUCS2, kT4 = kFormUCS2BE;

TEST(ConversionCoreTest, ConvertUTF8ToUTF16Modes) {
  // The number of U+FFFD shows how many bytes each error takes. In e08080 the bad second byte goes
  // with the lead, then the last 80 fails alone, which makes two. In e041 too few bytes are left,
  // so only e0 is taken and A survives; in c341 the 41 is swallowed. Dropped marks are those
  // before any output: in c0afefbbbf with skip nothing has been written yet, so the mark still
  // counts as leading.
  const TUTF8Case cases[] = {
      {"c3a9", 0, kT1, kErrorReplace, kMarkKeep, u"\u00E9", true},
      {"41", 0, kT3, kErrorReplace, kMarkKeep, u"A", true},
      {"41", 0, kT4, kErrorReplace, kMarkKeep, Units({0x4100}), true},
      {"", 0, kT1, kErrorStop, kMarkKeep, u"", true},
      {"", 0, kT1, kErrorStop, kMarkWrite, u"\uFEFF", true},
      // Marks.
      {"efbbbf41", 0, kT1, kErrorReplace, kMarkDropLeading, u"A", true},
      {"efbbbfefbbbf41", 0, kT1, kErrorReplace, kMarkDropLeading, u"A", true},
      {"41efbbbf", 0, kT1, kErrorReplace, kMarkDropLeading, u"A\uFEFF", true},
      {"efbbbf41", 0, kT1, kErrorReplace, kMarkKeep, u"\uFEFFA", true},
      {"efbbbf41", 0, kT1, kErrorReplace, kMarkWrite, u"\uFEFF\uFEFFA", true},
      {"41", 0, kT2, kErrorReplace, kMarkWrite, Units({0xFFFE, 0x4100}), true},
      {"c0afefbbbf", 0, kT1, kErrorSkip, kMarkDropLeading, u"", true},  // nothing written yet
      // Malformed sequences and the bytes they take.
      {"c0af", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},
      {"e08080", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},
      {"c341", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},  // bad continuation: 2 bytes
      {"c3", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},
      {"e041", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFDA", true},                 // fewer than two left: 1 byte
      {"e0a041", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},                // bad third: 3 bytes
      {"eda080", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},          // no surrogates
      {"f4908080", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD\uFFFD", true},  // beyond U+10FFFF
      {"f08f8080", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD\uFFFD", true},  // overlong
      {"f09f98", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},          // two left: 2 bytes
      {"f09f", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},            // one left: 1 byte
      {"f09f9841", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},              // bad fourth: 4 bytes
      {"f0", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},
      {"80f5ff", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD\uFFFD", true},
      // Supplementary characters and the targets' limits.
      {"f09f9880", 0, kT1, kErrorReplace, kMarkKeep, u"\U0001F600", true},
      {"f09f9880", 0, kT2, kErrorReplace, kMarkKeep, Units({0x3DD8, 0x00DE}), true},
      {"f09f9880", 0, kT3, kErrorReplace, kMarkKeep, u"\uFFFD", true},
      {"f09f9880", 0, kT4, kErrorReplace, kMarkKeep, Units({0xFDFF}), true},
      {"f09f9880", 0, kT3, kErrorSkip, kMarkKeep, u"", true},
      {"f09f9880", 0, kT3, kErrorPassThrough, kMarkKeep, u"\U0001F600", true},
      {"f48fbfbd", 0, kT1, kErrorReplace, kMarkKeep, u"\U0010FFFD", true},
      // Values that decode but are no characters.
      {"efbfbd", 0, kT1, kErrorSkip, kMarkKeep, u"", true},  // U+FFFD itself
      {"efbfbd", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},
      {"41efbfbd", 0, kT1, kErrorStopKeep, kMarkKeep, u"A", false},
      {"efb790", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},  // U+FDD0
      {"efb790", 0, kT1, kErrorPassThrough, kMarkKeep, u"\uFDD0", true},
      {"efbfbe", 0, kT1, kErrorPassThrough, kMarkKeep, u"\uFFFE", true},
      {"f09fbfbf", 0, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},        // U+1FFFF
      {"c0af", 0, kT1, kErrorPassThrough, kMarkKeep, u"\uFFFD\uFFFD", true},  // malformed: no value
      {"c0af", 0, kT1, 99, kMarkKeep, u"\uFFFD\uFFFD", true},
      // Stopping.
      {"41c3", 0, kT1, kErrorStop, kMarkKeep, u"", false},
      {"41c3", 0, kT1, kErrorStop, kMarkWrite, u"\uFEFF", false},
      {"41c342", 0, kT1, kErrorStopKeep, kMarkWrite, u"\uFEFFA", false},
      {"41c3", 0, kT1, kErrorSkip, kMarkKeep, u"A", true},
      {"41c3", 0, kT1, -1, kMarkKeep, u"", false},
      // Forms that convert nothing.
      {"41", 1, kT1, kErrorReplace, kMarkKeep, u"", false},
      {"41", 0, 0, kErrorReplace, kMarkKeep, u"", false},
      {"41", 0, 5, kErrorReplace, kMarkWrite, u"", false},
  };
  for (const auto& c : cases) {
    // Old content shows that each call replaces the output, even when it fails or refuses the
    // requested form.
    std::u16string output = u"stale";
    const bool ok = ConvertUTF8ToUTF16(BytesOfHex(c.Hex), output, c.Source, c.Target, c.Error, c.Mark);
    EXPECT_EQ(output, c.Expected) << c.Hex << " target " << c.Target << " error " << c.Error << " mark " << c.Mark;
    EXPECT_EQ(ok, c.Ok) << c.Hex << " target " << c.Target << " error " << c.Error << " mark " << c.Mark;
  }
}

struct TUTF16Case {
  std::u16string Input;
  int Source, Target, Error, Mark;
  std::u16string Expected;
  bool Ok;
};

TEST(ConversionCoreTest, ConvertUTF16ToUTF16Modes) {
  // A high surrogate takes the next unit with it even if that is no low one: D83D D83D DE00 loses
  // the first two as one error, then DE00 fails alone, which gives two U+FFFD. Pass-through writes
  // a lone unit unchanged, but a broken pair still becomes U+FFFD. UCS-2 sources judge each half
  // by itself, so replacing gives two U+FFFD, while passing both halves through restores the pair.
  // A source of 7 is accepted; a target of 5 is refused.
  const TUTF16Case cases[] = {
      {u"A\U0001F600", kT1, kT1, kErrorReplace, kMarkKeep, u"A\U0001F600", true},
      {u"A\U0001F600", kT1, kT2, kErrorReplace, kMarkKeep, Units({0x4100, 0x3DD8, 0x00DE}), true},
      {Units({0x4100, 0x3DD8, 0x00DE}), kT2, kT1, kErrorReplace, kMarkKeep, u"A\U0001F600", true},
      {u"A\U0001F600", kT1, kT3, kErrorReplace, kMarkKeep, u"A\uFFFD", true},
      {u"A\U0001F600", kT1, kT3, kErrorPassThrough, kMarkKeep, u"A\U0001F600", true},
      // Lone and broken surrogates.
      {Units({0xDC00, 0x41}), kT1, kT1, kErrorReplace, kMarkKeep, u"\uFFFDA", true},
      {Units({0xDC00, 0x41}), kT1, kT1, kErrorSkip, kMarkKeep, u"A", true},
      {Units({0xDC00, 0x41}), kT1, kT1, kErrorPassThrough, kMarkKeep, Units({0xDC00, 0x41}), true},
      {Units({0xDC00, 0x41}), kT1, kT1, kErrorStopKeep, kMarkKeep, u"", false},
      {Units({0x41, 0xD800}), kT1, kT1, kErrorReplace, kMarkKeep, u"A\uFFFD", true},
      {Units({0x41, 0xD800}), kT1, kT1, kErrorPassThrough, kMarkKeep, Units({0x41, 0xD800}), true},
      {Units({0xD83D, 0x42}), kT1, kT1, kErrorReplace, kMarkKeep, u"\uFFFD", true},  // both units go
      {Units({0xD83D, 0x42}), kT1, kT1, kErrorPassThrough, kMarkKeep, u"\uFFFD", true},
      {Units({0xD83D, 0xD83D, 0xDE00}), kT1, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},
      // UCS-2 sources know no pairs.
      {u"\U0001F600", kT3, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},
      {u"\U0001F600", kT3, kT1, kErrorPassThrough, kMarkKeep, u"\U0001F600", true},
      {Units({0x4100}), kT4, kT1, kErrorReplace, kMarkKeep, u"A", true},
      {Units({0x4100}), 7, kT1, kErrorReplace, kMarkKeep, u"A", true},  // above 4: UCS-2 big-endian
      {Units({0x3DD8, 0x00DE}), kT4, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD", true},
      // Marks.
      {u"\uFEFF\uFEFFA", kT1, kT1, kErrorReplace, kMarkDropLeading, u"A", true},
      {u"\uFEFF\uFEFFA", kT1, kT1, kErrorReplace, kMarkKeep, u"\uFEFF\uFEFFA", true},
      {u"\uFEFFA", kT1, kT1, kErrorReplace, kMarkWrite, u"\uFEFF\uFEFFA", true},
      {u"A", kT1, kT4, kErrorReplace, kMarkWrite, Units({0xFFFE, 0x4100}), true},
      // Non-characters.
      {u"\uFFFE\uFFFF\uFDEF\uFDCF", kT1, kT1, kErrorReplace, kMarkKeep, u"\uFFFD\uFFFD\uFFFD\uFDCF", true},
      // Stopping.
      {Units({0x41, 0xDC00}), kT1, kT1, kErrorStop, kMarkWrite, u"\uFEFF", false},
      {Units({0x41, 0xDC00}), kT1, kT1, kErrorStopKeep, kMarkWrite, u"\uFEFFA", false},
      {u"", kT1, kT2, kErrorStop, kMarkWrite, Units({0xFFFE}), true},
      // Forms that convert nothing.
      {u"A", 0, kT1, kErrorReplace, kMarkKeep, u"", false},
      {u"A", -1, kT1, kErrorReplace, kMarkKeep, u"", false},
      {u"A", kT1, 0, kErrorReplace, kMarkKeep, u"", false},
      {u"A", kT1, 5, kErrorReplace, kMarkKeep, u"", false},
  };
  // Failures are reported by row index, counted from 0.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::u16string output = u"stale";
    const bool ok = ConvertUTF16ToUTF16(c.Input, output, c.Source, c.Target, c.Error, c.Mark);
    EXPECT_EQ(output, c.Expected) << "case " << i;
    EXPECT_EQ(ok, c.Ok) << "case " << i;
  }
}

struct TToUTF8Case {
  std::u16string Input;
  int Source, Error, Mark;
  // Passed on as the last argument; when true the call must fail with empty output, even for text
  // that would convert.
  bool Unsupported;
  const char* ExpectedHex;
  bool Ok;
};

TEST(ConversionCoreTest, ConvertUTF16ToUTF8Modes) {
  // A lone D800 passed through becomes eda080, which ConvertUTF8ToUTF16 treats as malformed, so
  // that mode does not round-trip. With a UCS-2 source the two halves of U+1F600 are replaced
  // separately, hence efbfbd twice.
  const TToUTF8Case cases[] = {
      {u"A\u00E9\u20AC\U0001F600", kT1, kErrorReplace, kMarkKeep, false, "41c3a9e282acf09f9880", true},
      {u"A", kT1, kErrorReplace, kMarkWrite, false, "efbbbf41", true},
      {u"", kT1, kErrorReplace, kMarkWrite, false, "efbbbf", true},
      {u"\uFEFFA", kT1, kErrorReplace, kMarkDropLeading, false, "41", true},
      {Units({0xD800}), kT1, kErrorReplace, kMarkKeep, false, "efbfbd", true},
      {Units({0xD800}), kT1, kErrorPassThrough, kMarkKeep, false, "eda080", true},
      {Units({0xD800}), kT1, kErrorSkip, kMarkKeep, false, "", true},
      {Units({0x41, 0xD800}), kT1, kErrorStop, kMarkWrite, false, "efbbbf", false},
      {Units({0x41, 0xD800}), kT1, kErrorStopKeep, kMarkKeep, false, "41", false},
      {Units({0x4100, 0x3DD8, 0x00DE}), kT2, kErrorReplace, kMarkKeep, false, "41f09f9880", true},
      {u"\U0001F600", kT3, kErrorReplace, kMarkKeep, false, "efbfbdefbfbd", true},
      {u"A", kT1, kErrorReplace, kMarkKeep, true, "", false},
      {u"A", 0, kErrorReplace, kMarkKeep, false, "", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::string output = "stale";
    const bool ok = ConvertUTF16ToUTF8(c.Input, output, c.Source, c.Error, c.Mark, c.Unsupported);
    EXPECT_EQ(HexOf(output), c.ExpectedHex) << "case " << i;
    EXPECT_EQ(ok, c.Ok) << "case " << i;
  }
}

TEST(TextStringsTest, UTF8Helpers) {
  EXPECT_EQ(UTF8ToWide("\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(UTF8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(UTF8ToWide("\xE0\x80\x80"), u"\uFFFD\uFFFD");
  // The literal is split because a hex escape takes all hex digits that follow: "\xBFA" would be
  // one escape, not BF and then A.
  EXPECT_EQ(UTF8ToWide("\xEF\xBB\xBF"
                       "A"),
            u"A");
  EXPECT_EQ(UTF8OrUTF16BEToWide(BytesOfHex("feff0041")), u"A");
  EXPECT_EQ(UTF8OrUTF16BEToWide(BytesOfHex("feff41")), u"\u4100");
  // A single FE is no mark, so it is read as UTF-8, where it is malformed.
  EXPECT_EQ(UTF8OrUTF16BEToWide(BytesOfHex("fe")), u"\uFFFD");
  // No little-endian text here: FF FE are two malformed UTF-8 bytes.
  EXPECT_EQ(UTF8OrUTF16BEToWide(BytesOfHex("fffe4100")), std::u16string(u"\uFFFD\uFFFDA\0", 4));
  EXPECT_EQ(UTF8OrUTF16BEToWide("A\xC3\xA9"), u"A\u00E9");
  // The header announces 2 units, so the "!" is cut off before converting.
  EXPECT_EQ(WideToUTF8(u"\uE702\uF800ab!"), "ab");
  // A leading mark is dropped and a later one kept, unlike WideToPDFTextString, which keeps a
  // leading U+FEFF as a character.
  EXPECT_EQ(WideToUTF8(u"\uFEFFx\uFEFF"), "x\xEF\xBB\xBF");
  EXPECT_EQ(WideToUTF8(Units({0xDC00})), "\xEF\xBF\xBD");
}

// A one-page PDF whose document information holds one title string.
std::string PdfWithTitle(const std::string& titleBytes) {
  // The order matters: the references 2 0 R, 3 0 R and /Info 4 0 R count the objects from 1 in
  // this sequence. The title is a hex string, so any byte can stand in it without escaping.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Title <" + HexOf(titleBytes) + "> >>",
  };
  return folio::test::HandMadePDF({std::begin(objects), std::end(objects)}, "/Info 4 0 R");
}

std::string PdfinfoTitle(const std::string& titleBytes) {
  folio::test::TTempDir dir;
  const auto path = dir / "title.pdf";
  folio::test::WriteFileBytes(path, PdfWithTitle(titleBytes));
  const auto run = folio::test::RunCommand("pdfinfo -enc UTF-8 " + folio::test::ShellQuote(path.string()));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  const size_t line = run.Output.find("Title:");
  if (line == std::string::npos) return "<no title>";
  // Skips the 6 characters of "Title:" and the padding after it. Leading spaces of a title would
  // be lost too, and a newline would cut it short, so the titles tested have neither.
  const size_t start = run.Output.find_first_not_of(' ', line + 6);
  return run.Output.substr(start, run.Output.find('\n', start) - start);
}

TEST(TextStringsTest, PdfinfoReadsOurTextStrings) {
  REQUIRE_TOOL("pdfinfo");
  const std::u16string titles[] = {
      u"Caf\u00E9 cr\u00E8me \u20AC5 \u2022 \u0141\u00F3d\u017A \u2122",
      u"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440",
      u"\u4E2D\u6587\u6807\u9898",
      u"smile \U0001F600 A",
      u"\u00FE\u00FF not a mark",
  };
  for (const auto& title : titles) {
    // pdfinfo does the decoding and WideToUTF8 only supplies the expected text, so the encoder is
    // judged by a separate reader.
    EXPECT_EQ(PdfinfoTitle(WideToPDFTextString(title)), WideToUTF8(title));
  }
  // Decoding: every PDFDocEncoding byte that names a character.
  std::string bytes;
  // Starting at 0x18 keeps line breaks out of the title, which PdfinfoTitle reads from a single
  // line. The three skipped codes have no character and decode to U+FFFD.
  for (int b = 0x18; b <= 0xFF; ++b) {
    if (b != 0x7F && b != 0x9F && b != 0xAD) bytes.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(PdfinfoTitle(bytes), WideToUTF8(PDFTextStringToWide(bytes)));
}

// Runs a test in a chosen time zone and restores the previous one.
class TimeZoneTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* previous = std::getenv("TZ");
    // Unset and empty are different settings: without TZ glibc uses the system's zone, with an
    // empty one UTC. The flag keeps them apart for TearDown.
    FHadZone = previous != nullptr;
    // Copied at once, because the pointer from getenv may not survive the setenv calls that
    // follow.
    if (FHadZone) FPrevious = previous;
  }
  void TearDown() override {
    if (FHadZone)
      setenv("TZ", FPrevious.c_str(), 1);
    else
      unsetenv("TZ");
    // tzset makes the C library read TZ again; without it later code could go on with this test's
    // zone.
    tzset();
  }
  // Must be void for ASSERT_TRUE to compile, and a failed assert leaves only this function: the
  // calling test goes on in the zone set before. Names without a slash skip the file check; EST5
  // is a complete rule in itself, five hours behind UTC without summer time.
  static void UseZone(const std::string& zone) {
    // A zone glibc cannot find silently becomes UTC.
    if (zone.find('/') != std::string::npos) {
      ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + zone)) << zone << ": install tzdata";
    }
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

private:
  bool FHadZone = false;
  std::string FPrevious;
};

struct TDateCase {
  const char* Zone;
  TDateTimeParts Time;
  // True if Time is given in UTC, false if it is local time in Zone. The expected date is in local
  // time either way.
  bool IsUTC;
  const char* Expected;
};

TEST_F(TimeZoneTest, PDFDateOfUsesTheOffsetInForceAtThatInstant) {
  // A UTC time is shifted before it is written, which can change the date: 03:30:15 on 1 January
  // 2024 in New York is 22:30:15 on 31 December 2023. At Berlin's switch one second leads from
  // 01:59:59+01 to 03:00:00+02, so the offset must come from the instant and not from the day. A
  // zero offset is written as Z.
  const TDateCase cases[] = {
      {"UTC", {2024, 1, 15, 12, 0, 0, 0}, false, "D:20240115120000Z"},
      {"UTC", {2024, 7, 15, 12, 0, 0, 0}, true, "D:20240715120000Z"},
      {"America/New_York", {2024, 1, 15, 12, 0, 0, 0}, false, "D:20240115120000-05'00'"},
      {"America/New_York", {2024, 7, 15, 12, 0, 0, 0}, false, "D:20240715120000-04'00'"},
      {"America/New_York", {2024, 1, 15, 17, 0, 0, 0}, true, "D:20240115120000-05'00'"},
      {"America/New_York", {2024, 7, 15, 16, 0, 0, 0}, true, "D:20240715120000-04'00'"},
      {"America/New_York", {2024, 1, 1, 3, 30, 15, 0}, true, "D:20231231223015-05'00'"},
      {"Asia/Kolkata", {2024, 3, 3, 9, 5, 7, 0}, false, "D:20240303090507+05'30'"},
      {"Asia/Kolkata", {2024, 3, 3, 20, 0, 0, 0}, true, "D:20240304013000+05'30'"},
      {"Europe/Berlin", {2024, 3, 3, 9, 5, 7, 0}, false, "D:20240303090507+01'00'"},
      {"Europe/Berlin", {2024, 1, 10, 8, 0, 0, 0}, false, "D:20240110080000+01'00'"},
      {"Europe/Berlin", {2024, 7, 10, 8, 0, 0, 0}, false, "D:20240710080000+02'00'"},
      {"Europe/Berlin", {2024, 7, 10, 6, 0, 0, 0}, true, "D:20240710080000+02'00'"},
      // The switch to summer time at 01:00 UTC on 31 March 2024.
      {"Europe/Berlin", {2024, 3, 31, 0, 59, 59, 0}, true, "D:20240331015959+01'00'"},
      {"Europe/Berlin", {2024, 3, 31, 1, 0, 0, 0}, true, "D:20240331030000+02'00'"},
      // Before 1899-12-30 the day count is negative and the time positive.
      {"EST5", {1899, 12, 29, 3, 0, 0, 0}, true, "D:18991228220000-05'00'"},
      {"EST5", {1899, 12, 30, 3, 0, 0, 0}, true, "D:18991229220000-05'00'"},
  };
  for (const auto& c : cases) {
    UseZone(c.Zone);
    TDateTime time = 0;
    ASSERT_TRUE(TryEncodeDateTime(c.Time, time));
    EXPECT_EQ(PDFDateOf(time, c.IsUTC), c.Expected) << c.Zone << " " << c.Time.Year << "-" << c.Time.Month << "-"
                                                    << c.Time.Day << " " << c.Time.Hour << (c.IsUTC ? " UTC" : "");
  }
}

TEST_F(TimeZoneTest, PDFDateOfRefusesTimesOutsideTheCalendar) {
  // A time that cannot be written gives an empty string. As a count of days, 1e9 is about 2.7
  // million years, far beyond a four-digit year.
  UseZone("UTC");
  EXPECT_EQ(PDFDateOf(std::numeric_limits<double>::quiet_NaN(), false), "");
  EXPECT_EQ(PDFDateOf(std::numeric_limits<double>::infinity(), true), "");
  EXPECT_EQ(PDFDateOf(1e9, false), "");
  EXPECT_EQ(PDFDateOf(-1e9, true), "");
}

TEST_F(TimeZoneTest, CurrentPDFDateIsNowWithTheZone) {
  // Only the first pair names its type; the list takes it from there, and the other braces convert
  // to it.
  for (const auto& [zone, suffix] : {std::pair{"UTC", "Z"}, {"EST5", "-05'00'"}, {"Asia/Kolkata", "+05'30'"}}) {
    UseZone(zone);
    // The clock may tick between calls, so the current date is bracketed and not compared for
    // equality. Comparing strings works because the digits run from year to second at fixed width,
    // and these zones keep one offset.
    const std::string before = PDFDateOf(NowUTC(), true);
    const std::string current = CurrentPDFDate();
    const std::string after = PDFDateOf(NowUTC(), true);
    EXPECT_LE(before, current);
    EXPECT_LE(current, after);
    // 16 is "D:" plus 14 digits; the first non-digit at index 16 then proves that all 14 are
    // digits.
    ASSERT_EQ(current.size(), 16 + std::string(suffix).size()) << current;
    EXPECT_EQ(current.substr(0, 2), "D:");
    EXPECT_EQ(current.find_first_not_of("0123456789", 2), 16u) << current;
    EXPECT_EQ(current.substr(16), suffix);
  }
}

TEST(TextStringsTest, IsDecimalStrAcceptsPlainDecimals) {
  // Blanks around the number, one leading minus and one point are allowed; a plus, an exponent or
  // a comma is not. Empty text, "." and "-" pass although they hold no digit, so true does not
  // promise a value: DecimalStrToFloat reads those as 0.
  const std::pair<const char*, bool> cases[] = {
      {"", true},    {"  ", true},   {"12.5", true}, {"-0.25", true}, {"-.5", true},    {" 42 ", true}, {"\t3\n", true},
      {".", true},   {"-", true},    {"007", true},  {"1e5", false},  {"1.2.3", false}, {"5-", false},  {"--5", false},
      {"+5", false}, {"1 2", false}, {"1,5", false}, {"0x1", false},  {"-1-", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsDecimalStr(text), expected) << text;
}

TEST(TextStringsTest, DecimalStrToFloatReadsWithoutTheLocale) {
  // Fraction digits after the ninth are cut, not rounded: 0.0000000019 gives 0.000000001. Refused
  // text gives 0, the same as a real zero, so a caller that must tell them apart has to test the
  // text itself. In -0.25 the sign has to survive an integer part of 0.
  const std::pair<const char*, double> cases[] = {
      {"12.5", 12.5},
      {"-0.25", -0.25},
      {"-.5", -0.5},
      {"3.1234567891", 3.123456789},  // digits after the ninth are cut off
      {"0.0000000019", 0.000000001},
      {"1e5", 0},
      {"1.2.3", 0},
      {"42", 42},
      {"-42", -42},
      {" 7.25 ", 7.25},
      {"12.", 12},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"abc", 0},
      {"123456789.987654321", 123456789.987654321},
      {"99999999999999999999", 1e20},  // beyond 64 bits the digits still count
      {"-99999999999999999999.5", -1e20},
      {"-9223372036854775808.25", -9223372036854775808.25},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_DOUBLE_EQ(DecimalStrToFloat(text), expected) << text;
    // No row expects -1, so a call that left the variable untouched would be noticed, also where
    // the result is 0.
    double value = -1;
    DecimalStrToFloatTo(text, value);
    EXPECT_DOUBLE_EQ(value, expected) << text;
  }
}

struct TPageRangeCase {
  const char* Text;
  int32_t Min, Max;
  // The strict flags turn a tolerated flaw into an empty result: a page outside Min to Max, an
  // unknown character, or a repeated page. StrictDuplicates wins over AllowDuplicates. Without
  // either, a repeat is dropped and the first occurrence keeps its place, so "4,1-5" gives 4, 1,
  // 2, 3, 5.
  bool StrictRange, StrictChars, StrictDuplicates, AllowDuplicates, Sort;
  TTarnwickPageList Expected;
};

TEST(TextStringsTest, ParsePageRangeTable) {
  // Ranges may run downwards and are clipped to the bounds: "3--1" reads as 3 down to -1 and gives
  // 3, 2, 1, while "3-1-2" is no range and is passed over. An unknown character separates numbers,
  // yet blanks around a hyphen keep the range, so "1 2" is two pages and "1 - 3" is three. A
  // number too large for the page type is passed over without losing the rest, and Min above Max
  // leaves nothing.
  const TPageRangeCase cases[] = {
      {"1-3,7,5-4", 1, 10, false, false, false, false, false, {1, 2, 3, 7, 5, 4}},
      {"1-3,7,5-4", 1, 10, false, false, false, false, true, {1, 2, 3, 4, 5, 7}},
      {"10-8", 1, 10, false, false, false, false, false, {10, 9, 8}},
      {"2,2", 1, 10, false, false, false, false, false, {2}},
      {"2,2", 1, 10, false, false, false, true, false, {2, 2}},
      {"2,2", 1, 10, false, false, true, false, false, {}},
      {"2,2", 1, 10, false, false, true, true, false, {}},
      {"4,1-5", 1, 10, false, false, false, false, false, {4, 1, 2, 3, 5}},
      {"4,1-5", 1, 10, false, false, false, true, true, {1, 2, 3, 4, 4, 5}},
      {"1,99", 1, 10, false, false, false, false, false, {1}},
      {"1,99", 1, 10, true, false, false, false, false, {}},
      {"0-3", 1, 10, false, false, false, false, false, {1, 2, 3}},
      {"0-3", 1, 10, true, false, false, false, false, {}},
      // A dropped character never joins two numbers.
      {"1;3", 1, 20, false, false, false, false, false, {1, 3}},
      {"1;3", 1, 20, false, true, false, false, false, {}},
      {"1 2", 1, 20, false, false, false, false, false, {1, 2}},
      {"1 - 3", 1, 20, false, false, false, false, false, {1, 2, 3}},
      {"2, 1, 3", 1, 20, false, false, false, false, true, {1, 2, 3}},
      {"p1-p3", 1, 20, false, false, false, false, false, {1, 2, 3}},
      {"1-3", 1, 20, false, true, false, false, false, {1, 2, 3}},
      // Items that are no numbers are passed over.
      {"5-,-5,,3", 1, 10, false, false, false, false, false, {3}},
      {"3-1-2", 1, 10, false, false, false, false, false, {}},
      {"3--1", 1, 10, false, false, false, false, false, {3, 2, 1}},
      {"99999999999,2", 1, 10, false, false, false, false, false, {2}},
      {"", 1, 10, false, false, false, false, false, {}},
      {",,,", 1, 10, false, false, false, false, false, {}},
      {"abc", 1, 10, false, false, false, false, false, {}},
      {"1", 5, 1, false, false, false, false, false, {}},
      // A huge range walks only the pages that can be taken.
      {"1-2147483647", 1, 5, false, false, false, false, false, {1, 2, 3, 4, 5}},
      {"2147483647-2147483645",
       2147483640,
       2147483647,
       false,
       false,
       false,
       false,
       false,
       {2147483647, 2147483646, 2147483645}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePageRange(c.Text, c.Min, c.Max, c.StrictRange, c.StrictChars, c.StrictDuplicates, c.AllowDuplicates,
                             c.Sort),
              c.Expected)
        << c.Text << " strict " << c.StrictRange << c.StrictChars << c.StrictDuplicates << " allow "
        << c.AllowDuplicates << " sort " << c.Sort;
  }
}

}  // namespace
}  // namespace folio::pdf

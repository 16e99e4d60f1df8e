// The TIFF LZW and CCITT decoders on code streams written bit by bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tiflzw.h"

namespace folio::imaging {
namespace {

using namespace std::string_literals;

// Bits written most significant first; "0101" text or codes of a width.
class TBitWriter {
public:
  TBitWriter& Bits(const std::string& Text) {
    for (const char c : Text) Bit(c == '1');
    return *this;
  }
  TBitWriter& Code(unsigned Value, int Width) {
    for (int i = Width - 1; i >= 0; --i) Bit((Value >> i & 1) != 0);
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return fBytes; }

private:
  void Bit(bool Set) {
    if (fCount % 8 == 0) fBytes.push_back(0);
    if (Set) fBytes.back() = static_cast<uint8_t>(fBytes.back() | (0x80 >> (fCount % 8)));
    ++fCount;
  }
  std::vector<uint8_t> fBytes;
  int fCount = 0;
};

// Codes at the widths the decoder reads them: 9 bits until the table
// reaches 511 entries (counting the strings each code after the first adds).
std::vector<uint8_t> LzwCodes(const std::vector<unsigned>& Codes) {
  TBitWriter out;
  int next = 258;
  bool first = true;
  for (const unsigned code : Codes) {
    const int width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
    out.Code(code, width);
    if (code == 256) {
      next = 258;
      first = true;
    } else if (code != 257) {
      if (!first) ++next;
      first = false;
    }
  }
  return out.Bytes();
}

// Decodes Rows rows of RowBytes; "!" marks a row that failed.
std::vector<std::string> LzwRows(const std::vector<uint8_t>& Data, int RowBytes, int Rows) {
  std::vector<std::string> rows;
  void* state = nullptr;
  for (int r = 0; r < Rows; ++r) {
    const uint8_t* row = DecodeTiffLzw(Data.data(), static_cast<int64_t>(Data.size()), RowBytes, state, 1);
    rows.push_back(row == nullptr ? "!"
                                  : std::string(reinterpret_cast<const char*>(row), static_cast<size_t>(RowBytes)));
    if (row == nullptr) break;
  }
  EXPECT_EQ(DecodeTiffLzw(nullptr, 0, 0, state, 1), nullptr);
  EXPECT_EQ(state, nullptr);
  return rows;
}

TEST(TiffLzw, StringsOfTheTableAndTheCaseOfTheCodeBeingDefined) {
  EXPECT_EQ(LzwRows(LzwCodes({256, 65, 66, 258, 257}), 4, 1), std::vector<std::string>{"ABAB"});
  EXPECT_EQ(LzwRows(LzwCodes({256, 65, 258}), 3, 1), std::vector<std::string>{"AAA"});
  // Without a clear code the first code adds no string: 66 adds "AB" as 258.
  EXPECT_EQ(LzwRows(LzwCodes({65, 66, 258}), 4, 1), std::vector<std::string>{"ABAB"});
  // Clear codes in a row clear once.
  EXPECT_EQ(LzwRows(LzwCodes({256, 256, 65, 66, 258, 257}), 4, 1), std::vector<std::string>{"ABAB"});
}

TEST(TiffLzw, WhatARowLeavesOverStartsTheNext) {
  EXPECT_EQ(LzwRows(LzwCodes({256, 65, 66, 258, 67, 257}), 3, 2), (std::vector<std::string>{"ABA", "BC\0"s}));
}

TEST(TiffLzw, TheWidthGrowsAfterTheCodeThatMakesTheTable511Long) {
  // After the clear code, 254 literals make strings 258 to 510; the code
  // after them is read with 10 bits and names string 510 ("ED": the last two).
  std::vector<unsigned> codes{256};
  std::string expected;
  for (int i = 0; i < 254; ++i) {
    codes.push_back(static_cast<unsigned>('A' + i % 5));
    expected += static_cast<char>('A' + i % 5);
  }
  codes.push_back(510);
  expected += expected.substr(252, 2);
  codes.push_back(257);
  EXPECT_EQ(LzwRows(LzwCodes(codes), static_cast<int>(expected.size()), 1), std::vector<std::string>{expected});
}

TEST(TiffLzw, CorruptStreamsFailAndShortOnesEndTheRowWithZeros) {
  EXPECT_EQ(LzwRows(LzwCodes({256, 300}), 4, 1), std::vector<std::string>{"!"});
  // A table that is never cleared overflows.
  std::vector<unsigned> codes(4000, 65);
  EXPECT_EQ(LzwRows(LzwCodes(codes), 8000, 1), std::vector<std::string>{"!"});
  // A code beyond the table and the end of the data end the row quietly.
  EXPECT_EQ(LzwRows(LzwCodes({256, 65, 400}), 3, 1), std::vector<std::string>{"A\0\0"s});
  EXPECT_EQ(LzwRows(LzwCodes({256, 65}), 3, 2), (std::vector<std::string>{"A\0\0"s, "\0\0\0"s}));
}

TEST(TiffLzw, FillOrderTwoReadsEveryByteReversed) {
  std::vector<uint8_t> data = LzwCodes({256, 65, 66, 258, 257});
  for (uint8_t& b : data) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i & 1) << (7 - i)));
    b = r;
  }
  void* state = nullptr;
  const uint8_t* row = DecodeTiffLzw(data.data(), static_cast<int64_t>(data.size()), 4, state, 2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), 4), "ABAB");
  DecodeTiffLzw(nullptr, 0, 0, state, 2);
}

// ---------------------------------------------------------------------------
// CCITT

std::string RowOf(const std::vector<uint8_t>& Row) { return std::string(Row.begin(), Row.end()); }

TEST(TiffCcitt, TheTreesHoldEveryCode) { EXPECT_TRUE(CcittTreesComplete()); }

TEST(TiffCcitt, OneDimensionalRows) {
  std::vector<uint8_t> row(1);
  // white 3 (1000), black 5 (0011)
  const std::vector<uint8_t> plain = TBitWriter()
                                         .Bits(
                                             "1000"
                                             "0011")
                                         .Bytes();
  EXPECT_EQ(DecodeCcittT4(row.data(), plain.data(), 1, 1, 0, 8), 8);
  EXPECT_EQ(row[0], 0xE0);
  // The same after a leading end of line, and after one with 7 fill zeros.
  for (const std::string& eol : {std::string("000000000001"), std::string("0000000") + "000000000001"}) {
    const std::vector<uint8_t> data = TBitWriter()
                                          .Bits(eol +
                                                "1000"
                                                "0011")
                                          .Bytes();
    row[0] = 0;
    EXPECT_EQ(DecodeCcittT4(row.data(), data.data(), static_cast<int64_t>(data.size()), 1, 0, 8),
              static_cast<int64_t>(eol.size() + 8));
    EXPECT_EQ(row[0], 0xE0);
  }
  // An extended make-up code of 1792 and the terminating code of 0.
  std::vector<uint8_t> wide(1792 / 8, 0);
  const std::vector<uint8_t> data = TBitWriter()
                                        .Bits(
                                            "00000001000"
                                            "00110101")
                                        .Bytes();
  EXPECT_EQ(DecodeCcittT4(wide.data(), data.data(), static_cast<int64_t>(data.size()), 1, 0, 1792), 19);
  EXPECT_EQ(RowOf(wide), std::string(1792 / 8, '\xFF'));
}

TEST(TiffCcitt, ModifiedHuffmanRowsStartOnWholeBytes) {
  // Row 1: white 8 (10011), 5 bits; row 2 begins in the next byte: white 3, black 5.
  const std::vector<uint8_t> data = TBitWriter()
                                        .Bits(
                                            "10011000"
                                            "1000"
                                            "0011")
                                        .Bytes();
  std::vector<uint8_t> row(1);
  EXPECT_EQ(DecodeCcittMh(row.data(), data.data(), 2, 1, 8), 1);
  EXPECT_EQ(row[0], 0xFF);
  EXPECT_EQ(DecodeCcittMh(row.data(), data.data() + 1, 1, 1, 8), 1);
  EXPECT_EQ(row[0], 0xE0);
}

TEST(TiffCcitt, TwoDimensionalRows) {
  std::vector<uint8_t> reference(2, 0xFF);
  std::vector<uint8_t> row(2, 0);
  // V0 against an all-white reference line: white to the end.
  const std::vector<uint8_t> v0 = TBitWriter().Bits("1").Bytes();
  EXPECT_EQ(DecodeCcitt2D(row.data(), v0.data(), 1, false, 1, 0, reference.data(), 16), 1);
  EXPECT_EQ(RowOf(row), "\xFF\xFF");
  // Horizontal: white 3, black 5; then V0 follows the reference (white) to the end.
  const std::vector<uint8_t> horizontal = TBitWriter()
                                              .Bits(
                                                  "001"
                                                  "1000"
                                                  "0011"
                                                  "1")
                                              .Bytes();
  EXPECT_EQ(DecodeCcitt2D(row.data(), horizontal.data(), 2, false, 1, 0, reference.data(), 16), 12);
  EXPECT_EQ(RowOf(row), "\xE0\xFF");
  EXPECT_EQ(RowOf(reference), "\xE0\xFF");  // the row became the reference line
  // V0 twice against that reference line copies it.
  const std::vector<uint8_t> copy = TBitWriter()
                                        .Bits(
                                            "1"
                                            "1"
                                            "1")
                                        .Bytes();
  EXPECT_EQ(DecodeCcitt2D(row.data(), copy.data(), 1, false, 1, 0, reference.data(), 16), 3);
  EXPECT_EQ(RowOf(row), "\xE0\xFF");
}

TEST(TiffCcitt, NoDataGivesWhiteRows) {
  std::vector<uint8_t> row(3, 0);
  std::vector<uint8_t> reference(3, 0xFF);
  DecodeCcittT4(row.data(), nullptr, 0, 1, 0, 20);
  EXPECT_EQ(RowOf(row), "\xFF\xFF\xFF");
  row.assign(3, 0);
  DecodeCcitt2D(row.data(), nullptr, 0, true, 1, 0, reference.data(), 20);
  EXPECT_EQ(RowOf(row), "\xFF\xFF\xFF");
}

}  // namespace
}  // namespace folio::imaging

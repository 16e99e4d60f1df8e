// Flate compression and inflation, the output cap, and the PNG and TIFF
// predictors, checked against zlib, qpdf, pnmtopng and libtiff.
#include "pdf/core/Flate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "tests/pdf/core/FilterFixtures.h"

namespace folio::pdf {
namespace {

using folio::test::BuildPdfWithStreams;
using folio::test::CompressibleBytes;
using folio::test::PackSamples;
using folio::test::QpdfStreamData;
using folio::test::RandomBytes;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TStreamFixture;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using folio::test::ZlibCompress;
using folio::test::ZlibUncompress;

using folio::test::TLimitGuard;

// --- compression -----------------------------------------------------------

TEST(FlateCompress, EveryLevelGivesAStreamZlibAndQpdfInflate) {
  REQUIRE_TOOL("qpdf");
  // The sizes cover several shapes: 70000 bytes exceed the 65535 that one stored deflate block can
  // hold, so level index 0 needs at least two blocks for them, and the random bytes give every
  // level something it can hardly shrink.
  const std::vector<std::string> inputs = {CompressibleBytes(100000, 1), RandomBytes(5000, 2), "x",
                                           std::string(70000, '\0')};
  // RFC 1950 FLEVEL of the header: 0 fastest, 2 default, 3 maximum.
  const int expectedFlevel[4] = {0, 0, 2, 3};
  std::vector<TStreamFixture> streams;
  std::vector<std::string> expected;
  for (int level = 0; level < 4; ++level) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE("level index " + std::to_string(level) + ", " + std::to_string(input.size()) + " bytes");
      const std::string packed = FlateCompressLevel(input, level);
      ASSERT_GE(packed.size(), 2u);
      EXPECT_EQ(ZlibUncompress(packed, input.size()), input);
      // The level travels in the top two bits of the second header byte, so shifting by 6 leaves
      // just that number. Index 0 and 1 both read back as 0, which is why the size checks below
      // are needed to tell storing from compressing.
      EXPECT_EQ(static_cast<uint8_t>(packed[1]) >> 6, expectedFlevel[level]);
      if (input.size() == 70000) {
        if (level == 0) {
          EXPECT_GT(packed.size(), input.size());  // stored, not compressed
        } else {
          // 70000 / 50 allows at most 1399 bytes, which a run of zeros meets easily at each
          // compressing level.
          EXPECT_LT(packed.size(), input.size() / 50);
        }
      }
      streams.push_back({"/Filter /FlateDecode", packed});
      expected.push_back(input);
    }
  }
  // Ties the plain function to level index 2, so changing its default level fails here.
  EXPECT_EQ(FlateCompressString(inputs[0]), FlateCompressLevel(inputs[0], 2));

  TTempDir dir;
  WriteFileBytes(dir / "levels.pdf", BuildPdfWithStreams(streams));
  // Stream i is read back as object i + 3, so streams and expected must be filled in the same
  // order, as the loop above does.
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(QpdfStreamData(dir / "levels.pdf", int(i) + 3, true), expected[i]) << "stream " << i;
}

// Empty input gives an empty string and not the short zlib stream that zlib itself would write for
// no data. Valid level indexes run from 0 to 3; the neighbours on both sides give nothing.
TEST(FlateCompress, EmptyInputAndUnknownLevelsGiveNothing) {
  EXPECT_EQ(FlateCompressString(""), "");
  EXPECT_EQ(FlateCompressLevel("", 3), "");
  EXPECT_EQ(FlateCompressLevel("data", -1), "");
  EXPECT_EQ(FlateCompressLevel("data", 4), "");
}

// --- inflation -------------------------------------------------------------

std::string DeflateWithPresetDictionary(std::string_view data) {
  // Zeroing the struct leaves the allocator pointers null, which tells deflateInit to use zlib's
  // own allocator.
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  const std::string dictionary = "a preset dictionary";
  // The dictionary has to be set after deflateInit and before the first deflate call. It marks the
  // header as needing a dictionary, so an inflater that is not given one stops before the first
  // output byte; the case that uses this stream therefore expects an empty result.
  deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()), uInt(dictionary.size()));
  // The single deflate call with Z_FINISH reaches Z_STREAM_END only if all output fits, so the
  // buffer takes zlib's upper bound plus some slack and is trimmed to total_out afterwards.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Input and Expected are std::string because both may hold zero bytes. An empty Expected stands
// for a failure before any output as well as for truly empty data; the function under test reports
// the two alike.
struct TInflateCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

// A stream that fails part way keeps what was inflated before the fault, while one that is refused
// at its header gives nothing. The cases pin both outcomes, and none of them comes near the
// default output cap.
std::vector<TInflateCase> InflateCases() {
  const std::string first = CompressibleBytes(3000, 11), second = CompressibleBytes(4000, 12);
  size_t split = 0;
  // DeflateInTwoParts sets split to the offset where the blocks of the second part begin.
  // Overwriting the byte there, or cutting just before it, must leave exactly the first part
  // readable.
  const std::string twoParts = folio::test::DeflateInTwoParts(first, second, split);
  std::string corrupt = twoParts;
  corrupt[split] = '\xFF';  // a final block of the reserved type 3: a data error
  const std::string big(8 << 20, '\0');
  return {
      {"empty", "", ""},
      {"whole stream", ZlibCompress(first), first},
      {"two parts", twoParts, first + second},
      {"eight MiB from a few KiB", ZlibCompress(big, 9), big},
      {"bytes after the end are ignored", ZlibCompress(first) + "garbage", first},
      {"corrupt in the middle keeps the bytes before", corrupt, first},
      {"cut at a block boundary keeps the bytes before", twoParts.substr(0, split), first},
      {"preset dictionary", DeflateWithPresetDictionary(first), ""},
      {"no zlib header", "not a zlib stream", ""},
      {"raw deflate without header", ZlibCompress(first).substr(2), ""},
  };
}

TEST(FlateDecompress, Cases) {
  for (const TInflateCase& c : InflateCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(folio::test::SameBytes(FlateDecompressString(c.Input), c.Expected));
  }
}

TEST(FlateDecompress, ATruncatedStreamGivesAGrowingPrefix) {
  const std::string data = CompressibleBytes(50000, 21);
  const std::string packed = ZlibCompress(data);
  size_t last = 0;
  // Cuts start one byte past the two-byte zlib header and stop short of the full size, so no pass
  // sees a complete stream. The last cut leaves out at most 97 bytes.
  for (size_t cut = 3; cut < packed.size(); cut += 97) {
    const std::string out = FlateDecompressString(std::string_view(packed).substr(0, cut));
    ASSERT_LE(out.size(), data.size());
    EXPECT_EQ(out, data.substr(0, out.size())) << "cut at " << cut;
    EXPECT_GE(out.size(), last);
    last = out.size();
  }
  // An inflater that returned nothing for each cut would satisfy the checks in the loop; this one
  // demands that the longest cut recovers more than half of the data.
  EXPECT_GT(last, data.size() / 2);
}

// --- the output cap --------------------------------------------------------

TEST(FlateDecompress, OutputUpToTheCapIsKeptBeyondItNothing) {
  // One byte more than the cap of 100000 set below. The cap is inclusive: 100000 bytes come back
  // whole, but 100001 give an empty string, not the first 100000. This differs from damaged
  // streams, whose readable prefix is kept.
  const std::string data = RandomBytes(100001, 5);
  const std::string atCap = ZlibCompress(std::string_view(data).substr(0, 100000));
  const std::string overCap = ZlibCompress(data);
  TLimitGuard limit(100000);
  EXPECT_EQ(FlateDecompressString(atCap), data.substr(0, 100000));
  EXPECT_EQ(FlateDecompressString(overCap), "");
}

// 1 GiB of zeros as one zlib stream of about 1 MiB: 1024 copies of the
// deflate blocks of 1 MiB of zeros, each ended by a full flush so that it
// stands alone, then an empty final block and the Adler-32 of the whole.
const std::string& GibibyteOfZerosDeflated() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string bomb = [] {
    const std::string zeros(1 << 20, '\0');
    z_stream zs{};
    // Negative window bits ask for raw deflate without header or checksum. The segments can then
    // be joined under one hand-written header and trailer.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string segment(deflateBound(&zs, zeros.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(zeros.size());
    zs.next_out = reinterpret_cast<Bytef*>(segment.data());
    zs.avail_out = static_cast<uInt>(segment.size());
    // A full flush ends on a byte boundary and sets no final-block bit, so the next copy can
    // follow directly and the inflater reads on. With Z_FINISH the first segment would end the
    // whole stream.
    EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    // deflate also returns Z_OK when the output buffer fills up early, so this check is what
    // proves that the whole MiB went in.
    EXPECT_EQ(zs.avail_in, 0u);
    segment.resize(zs.total_out);
    // The stream was never finished, so deflateEnd reports Z_DATA_ERROR although it frees the
    // state; the result is not checked for that reason.
    deflateEnd(&zs);

    std::string out = "\x78\xDA";  // zlib header: deflate, 32 KiB window, maximum level
    // With a null buffer adler32 returns its starting value, which is 1 and not 0.
    uLong adler = adler32(0, nullptr, 0);
    for (int i = 0; i < 1024; ++i) {
      out += segment;
      // The checksum covers the inflated bytes, so it runs over the zeros once for each copy of
      // the segment, 1024 times 1 MiB in all.
      adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    }
    // The length is given because the literal contains a zero byte and would otherwise be cut to
    // one character.
    out += std::string("\x03\x00", 2);  // final block with fixed codes, end of block at once
    // The zlib trailer stores the checksum with its high byte first, hence the shifts 24, 16, 8,
    // 0.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
  }();
  return bomb;
}

TEST(FlateDecompress, ABombStopsAtTheCapAndGivesNothing) {
  const std::string& bomb = GibibyteOfZerosDeflated();
  ASSERT_LT(bomb.size(), size_t{2} << 20);
  // Read before the guard below lowers the limit, so this also notices an earlier test that left a
  // changed limit behind.
  EXPECT_EQ(DecodedSizeLimit(), kDefaultDecodedSizeLimit);
  EXPECT_EQ(kDefaultDecodedSizeLimit, uint64_t{512} << 20);
  TLimitGuard limit(16 << 20);
  EXPECT_EQ(FlateDecompressString(bomb), "");
  TPDFFlateParms parms;
  // The predictor path must give nothing as well, and not rows decoded from the part that was
  // inflated before the cap was hit.
  parms.Predictor = 12;
  parms.Columns = 100;
  EXPECT_EQ(FlateDecodeWithPredictor(bomb, parms), "");
  // The same construction of 12 MiB, under the cap, inflates completely.
  std::string small = bomb.substr(0, 2 + 12 * (bomb.size() - 2 - 6) / 1024);
  // Taking 2 header bytes and 6 trailer bytes off the bomb leaves 1024 equal segments, so 12/1024
  // of that length is exactly twelve whole segments with no rounding. The cut drops the old final
  // block and checksum, and both are written anew for 12 MiB.
  small += std::string("\x03\x00", 2);
  uLong adler = adler32(0, nullptr, 0);
  const std::string zeros(12 << 20, '\0');
  adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
  for (int shift = 24; shift >= 0; shift -= 8) small += static_cast<char>((adler >> shift) & 0xFF);
  EXPECT_TRUE(folio::test::SameBytes(FlateDecompressString(small), zeros));
}

// --- predictors ------------------------------------------------------------

TEST(Predictors, PaethPredictorPicksLeftThenAboveThenUpperLeft) {
  // The predictor takes whichever neighbour is nearest to left + above - upper left. For 100, 50,
  // 200 the estimate is -50, at distances 150, 100 and 250, so above wins. For 8, 14, 10 it is 12,
  // with above and upper left both 2 away, and above wins the tie. Estimates such as -255 and 510
  // also occur here, so the arithmetic must be signed and wider than a byte.
  struct {
    uint8_t Left, Above, UpperLeft, Expected;
  } const cases[] = {
      {5, 5, 5, 5},     {1, 2, 3, 1},       {3, 2, 1, 3},     {0, 255, 0, 255}, {100, 50, 200, 50},
      {10, 20, 15, 15}, {200, 10, 255, 10}, {20, 10, 15, 15}, {0, 0, 255, 0},   {255, 255, 0, 255},
      {40, 60, 50, 50}, {60, 40, 40, 60},   {8, 14, 10, 14},  {12, 12, 10, 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaethPredictor(c.Left, c.Above, c.UpperLeft), c.Expected)
        << int(c.Left) << " " << int(c.Above) << " " << int(c.UpperLeft);
}

// The four numbers share one type and are filled by position, so a swapped pair in the table
// compiles without complaint.
struct TPredictorCase {
  const char* Name;
  int32_t Predictor, Colors, BitsPerComponent, Columns;
  std::string Input;  // already inflated
  std::string Expected;
};

// Parameters that make no sense, such as zero columns or 3 bits, return the data unchanged,
// whereas valid ones whose row is longer than the data return nothing. The row size must not wrap:
// 2147483647 columns times as many colours times 16 bits is about 2^66. Depths below 8 bits work
// on samples, not bytes: 0x55 holds 1, 1, 1, 1 in two bits each, whose running sums modulo 4 are
// 1, 2, 3, 0, or 0x6C.
std::vector<TPredictorCase> PredictorCases() {
  // Each row is a type byte and four data bytes. The first has nothing above it and stays 01 02 03
  // 04; the second adds that row to 10 20 30 40, giving 11 22 33 44.
  const std::string rows = std::string("\x02\x01\x02\x03\x04\x02\x10\x20\x30\x40", 10);
  const std::string up = std::string("\x01\x02\x03\x04\x11\x22\x33\x44", 8);
  const std::string plain = "abcdefghijkl";
  return {
      {"PNG Up, four columns: 10 bytes give 8", 12, 1, 8, 4, rows, up},
      {"bytes after the last whole row are dropped", 12, 1, 8, 4, rows + "\x02\x01", up},
      {"first row of Up stays", 12, 1, 8, 4, std::string("\x02\x09\x08\x07\x06", 5), "\x09\x08\x07\x06"},
      {"PNG Sub", 11, 1, 8, 4, std::string("\x01\x01\x01\x01\x01", 5), "\x01\x02\x03\x04"},
      {"PNG Average, first row", 13, 1, 8, 3, std::string("\x03\x10\x02\x01", 4), "\x10\x0A\x06"},
      {"unknown PNG row type stays", 12, 1, 8, 2, std::string("\x07\x01\x02", 3), "\x01\x02"},
      {"PNG row type 202 is a TIFF row", 12, 1, 8, 3, std::string("\xCA\x01\x01\x01", 4), "\x01\x02\x03"},
      {"PNG, 4 bits, 3 colours: two bytes per pixel", 11, 3, 4, 2, std::string("\x01\x12\x34\x56", 4), "\x12\x34\x68"},
      {"TIFF, 1 bit: each bit XOR the one before", 2, 1, 1, 8, "\xB0", "\xDF"},
      {"TIFF, 1 bit: padding bits cleared", 2, 1, 1, 5, "\xB7", "\xD8"},
      {"TIFF, 2 bits", 2, 1, 2, 4, "\x55", "\x6C"},
      {"TIFF, 4 bits, 2 colours", 2, 2, 4, 2, "\x12\x11", "\x12\x23"},
      {"TIFF, 8 bits wraps", 2, 1, 8, 3, "\xFF\x02\x01", std::string("\xFF\x01\x02", 3)},
      {"TIFF, 16 bits carries into the high byte", 2, 1, 16, 2, std::string("\x00\xFF\x00\x01", 4),
       std::string("\x00\xFF\x01\x00", 4)},
      {"TIFF, history starts afresh each row", 2, 1, 8, 2, "\x01\x01\x05\x01", "\x01\x02\x05\x06"},
      {"other predictors keep whole rows only", 5, 1, 8, 5, plain, "abcdefghij"},
      {"predictor 1", 1, 1, 8, 5, plain, plain},
      {"predictor 0", 0, 1, 8, 5, plain, plain},
      {"negative predictor", -7, 1, 8, 5, plain, plain},
      {"zero columns: no predictor", 12, 1, 8, 0, plain, plain},
      {"negative columns: no predictor", 2, 1, 8, -4, plain, plain},
      {"zero colours: no predictor", 12, 0, 8, 4, plain, plain},
      {"zero bits: no predictor", 2, 1, 0, 4, plain, plain},
      {"3 bits: no predictor", 2, 1, 3, 4, plain, plain},
      {"32 bits: no predictor", 12, 1, 32, 4, plain, plain},
      {"rows longer than the data: nothing", 12, 1, 8, 1000000000, plain, ""},
      {"Columns × Colors × bits beyond 64 bits", 2, 2147483647, 16, 2147483647, plain, ""},
      {"huge colour count", 15, 2147483647, 16, 1, plain, ""},
      {"empty data", 12, 1, 8, 4, "", ""},
  };
}

TEST(Predictors, Cases) {
  for (const TPredictorCase& c : PredictorCases()) {
    SCOPED_TRACE(c.Name);
    TPDFFlateParms parms;
    parms.Predictor = c.Predictor;
    parms.Colors = c.Colors;
    parms.BitsPerComponent = c.BitsPerComponent;
    parms.Columns = c.Columns;
    // Compared as hex so that a mismatch in binary data prints readably.
    EXPECT_EQ(folio::test::HexOf(UndoPredictor(c.Input, parms)), folio::test::HexOf(c.Expected));
    // FlateDecodeWithPredictor is inflation followed by the same step.
    if (!c.Input.empty()) {
      EXPECT_EQ(FlateDecodeWithPredictor(ZlibCompress(c.Input), parms), UndoPredictor(c.Input, parms));
    }
  }
}

TEST(Predictors, TIFFBytesKeepTheTailAndIgnoreImpossibleRows) {
  // With three columns of one colour the seven bytes form two rows and one byte left over. This
  // function works in place and leaves that byte alone, while UndoPredictor drops an incomplete
  // PNG row.
  std::string data("\x01\x01\x01\x02\x02\x02\x07", 7);
  UndoTIFFPredictorBytes(data, 3, 1);
  EXPECT_EQ(data, std::string("\x01\x02\x03\x02\x04\x06\x07", 7));
  std::string rgb("\x10\x20\x30\x01\x02\x03", 6);
  // With three colours each byte adds the one three places back, so 01 02 03 becomes 11 22 33 and
  // the channels never mix.
  UndoTIFFPredictorBytes(rgb, 2, 3);
  EXPECT_EQ(rgb, std::string("\x10\x20\x30\x11\x22\x33", 6));
  // Only the first element names std::pair; the rest take their type from it. The last pair asks
  // for rows of 10000 bytes from three bytes of data.
  for (auto [columns, colors] : {std::pair{0, 1}, {1, 0}, {-3, 1}, {100, 100}}) {
    std::string same = "abc";
    UndoTIFFPredictorBytes(same, columns, colors);
    EXPECT_EQ(same, "abc");
  }
}

// Random samples of one image.
std::vector<uint16_t> RandomSamples(size_t count, int bits, uint32_t seed) {
  // The standard fixes the output of mt19937 for a given seed, so each run tests the same samples.
  std::mt19937 rng(seed);
  std::vector<uint16_t> samples(count);
  for (uint16_t& s : samples) s = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
  return samples;
}

// A binary PGM or PPM; samples above 255 are written as two big-endian bytes.
std::string Netpbm(const std::vector<uint16_t>& samples, int width, int height, int colors, int bits) {
  std::string out = colors == 1 ? "P5\n" : "P6\n";
  // The third number is the largest sample value, 1 for one bit and 65535 for sixteen. Samples
  // below eight bits still take a full byte each here; packing them is left to the PNG writer.
  out += std::to_string(width) + " " + std::to_string(height) + "\n" + std::to_string((1 << bits) - 1) + "\n";
  for (uint16_t s : samples) {
    if (bits == 16) out += static_cast<char>(s >> 8);
    out += static_cast<char>(s & 0xFF);
  }
  return out;
}

TEST(Predictors, PNGRowsOfPnmtopngDecodeLikeQpdf) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pnmtopng");
  struct {
    int Colors, Bits;
  } const formats[] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}, {1, 16}, {3, 8}, {3, 16}};
  // The position in this list is also the PNG row type the option should produce, and the check on
  // each row's first byte relies on it.
  const char* const filters[] = {"-nofilter", "-sub", "-up", "-avg", "-paeth"};
  // Thirteen samples do not fill whole bytes at 1, 2 or 4 bits, so those rows end in padding bits.
  const int width = 13, height = 5;
  TTempDir dir;
  std::vector<TStreamFixture> streams;
  std::vector<std::string> expected;
  for (const auto& format : formats) {
    for (int f = 0; f < 5; ++f) {
      SCOPED_TRACE(std::string(filters[f]) + ", " + std::to_string(format.Colors) + " x " +
                   std::to_string(format.Bits) + " bits");
      const size_t perRow = size_t(width) * format.Colors;
      const auto samples = RandomSamples(perRow * height, format.Bits, uint32_t(streams.size() + 1));
      WriteFileBytes(dir / "in.pnm", Netpbm(samples, width, height, format.Colors, format.Bits));
      const std::string command = "pnmtopng -force " + std::string(filters[f]) + " " +
                                  ShellQuote((dir / "in.pnm").string()) + " > " +
                                  ShellQuote((dir / "out.png").string());
      ASSERT_EQ(RunCommand(command + " 2>/dev/null").ExitCode, 0);
      const folio::test::TPNGData png = folio::test::ReadPNG(ReadFileBytes(dir / "out.png"));
      ASSERT_EQ(png.BitDepth, format.Bits);
      ASSERT_EQ(png.ColorType, format.Colors == 1 ? 0 : 2);
      // The rows really carry the filter type asked for.
      const std::string rows = ZlibUncompress(png.IDAT, 1 << 20);
      // Data bits rounded up to bytes, plus the row type byte: 13 one-bit samples take 2 + 1 = 3
      // bytes, and 39 samples of 16 bits take 78 + 1 = 79.
      const size_t stride = (perRow * format.Bits + 7) / 8 + 1;
      ASSERT_EQ(rows.size(), stride * height);
      for (int r = 0; r < height; ++r) EXPECT_EQ(rows[r * stride], f);

      TPDFFlateParms parms;
      // From 10 to 15 the declared predictor only says that PNG rows follow; the type byte of each
      // row picks the filter. Cycling through six values against five filters over seven formats
      // brings each filter together with each declared value.
      parms.Predictor = 10 + int(streams.size() % 6);
      parms.Colors = format.Colors;
      parms.BitsPerComponent = format.Bits;
      parms.Columns = width;
      // Packed from the original samples, so the expected bytes depend on neither decoder.
      const std::string want = PackSamples(samples, format.Bits, perRow);
      EXPECT_EQ(FlateDecodeWithPredictor(png.IDAT, parms), want);
      streams.push_back({"/Filter /FlateDecode /DecodeParms << /Predictor " + std::to_string(parms.Predictor) +
                             " /Colors " + std::to_string(parms.Colors) + " /BitsPerComponent " +
                             std::to_string(parms.BitsPerComponent) + " /Columns " + std::to_string(width) + " >>",
                         png.IDAT});
      expected.push_back(want);
    }
  }
  WriteFileBytes(dir / "png.pdf", BuildPdfWithStreams(streams));
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(QpdfStreamData(dir / "png.pdf", int(i) + 3, true), expected[i]) << streams[i].Dict;
}

TEST(Predictors, TIFFPredictorAtEveryDepthDecodesLikeQpdf) {
  REQUIRE_TOOL("qpdf");
  const int width = 7, height = 4;
  TTempDir dir;
  std::vector<TStreamFixture> streams;
  std::vector<std::string> expected;
  for (int bits : {1, 2, 4, 8, 16}) {
    // Three and ten colours at low depths make pixels of 3, 6, 10 or 12 bits, so the sample to add
    // often lies at another bit position in an earlier byte.
    for (int colors : {1, 3, 10}) {
      SCOPED_TRACE(std::to_string(colors) + " x " + std::to_string(bits) + " bits");
      const size_t perRow = size_t(width) * colors;
      const auto samples = RandomSamples(perRow * height, bits, uint32_t(bits * 100 + colors));
      // Differences are taken on whole samples and packed afterwards, the reverse of what decoding
      // has to do.
      const std::string stored = PackSamples(folio::test::TIFFDifferences(samples, bits, perRow, colors), bits, perRow);
      const std::string packed = ZlibCompress(stored);
      TPDFFlateParms parms;
      parms.Predictor = 2;
      parms.Colors = colors;
      parms.BitsPerComponent = bits;
      parms.Columns = width;
      const std::string want = PackSamples(samples, bits, perRow);
      EXPECT_EQ(FlateDecodeWithPredictor(packed, parms), want);
      streams.push_back({"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors " + std::to_string(colors) +
                             " /BitsPerComponent " + std::to_string(bits) + " /Columns " + std::to_string(width) +
                             " >>",
                         packed});
      expected.push_back(want);
    }
  }
  WriteFileBytes(dir / "tiff.pdf", BuildPdfWithStreams(streams));
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(QpdfStreamData(dir / "tiff.pdf", int(i) + 3, true), expected[i]) << streams[i].Dict;
}

TEST(Predictors, DeflateStripsOfLibtiffWithPredictor2) {
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("pnmtotiff");
  const int width = 29, height = 11;
  struct {
    int Colors, Bits;
  } const formats[] = {{3, 8}, {1, 8}, {1, 16}};
  TTempDir dir;
  for (const auto& format : formats) {
    SCOPED_TRACE(std::to_string(format.Colors) + " x " + std::to_string(format.Bits) + " bits");
    const auto samples = RandomSamples(size_t(width) * height * format.Colors, format.Bits, 77);
    WriteFileBytes(dir / "in.pnm", Netpbm(samples, width, height, format.Colors, format.Bits));
    const std::string in = ShellQuote((dir / "in.pnm").string()), tif = ShellQuote((dir / "in.tif").string());
    ASSERT_EQ(RunCommand("pnmtotiff -truecolor " + in + " > " + tif + " 2>/dev/null").ExitCode, 0);
    // zip:2 selects Deflate with horizontal differencing. 100000 rows per strip exceeds the 11
    // rows of the image, so everything lands in one strip. The big-endian option matters for 16
    // bits, where the samples are expected high byte first.
    ASSERT_EQ(RunCommand("tiffcp -B -c zip:2 -r 100000 " + tif + " " + ShellQuote((dir / "zip.tif").string())).ExitCode,
              0);
    ASSERT_EQ(RunCommand("tiffcp -B -c none -r 100000 " + tif + " " + ShellQuote((dir / "raw.tif").string())).ExitCode,
              0);
    const auto zipStrips = folio::test::TIFFStrips(ReadFileBytes(dir / "zip.tif"));
    const auto rawStrips = folio::test::TIFFStrips(ReadFileBytes(dir / "raw.tif"));
    ASSERT_EQ(zipStrips.size(), 1u);
    ASSERT_EQ(rawStrips.size(), 1u);
    // Checks the uncompressed strip against the samples first, so that a fault in the conversion
    // is not mistaken for one in the predictor.
    EXPECT_EQ(rawStrips[0], PackSamples(samples, format.Bits, size_t(width) * format.Colors));
    TPDFFlateParms parms;
    parms.Predictor = 2;
    parms.Colors = format.Colors;
    parms.BitsPerComponent = format.Bits;
    parms.Columns = width;
    EXPECT_EQ(FlateDecodeWithPredictor(zipStrips[0], parms), rawStrips[0]);
  }
}

}  // namespace
}  // namespace folio::pdf

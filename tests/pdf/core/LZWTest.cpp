// The LZW decoder against libtiff's strips, qpdf's LZWDecode, ImageMagick's
// GIF files and an encoder with every variant the decoder has to read.
#include "pdf/core/LZW.h"

#include <gtest/gtest.h>

#include "tests/pdf/core/FilterFixtures.h"

namespace folio::pdf {
namespace {

using folio::test::BuildPdfWithStreams;
using folio::test::CompressibleBytes;
using folio::test::LZWEncode;
using folio::test::QpdfStreamData;
using folio::test::RandomBytes;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::SameBytes;
using folio::test::ShellQuote;
using folio::test::TLZWEncodeOptions;
using folio::test::TStreamFixture;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Sets all three values explicitly, so callers do not depend on the decoder's defaults, where
// early change is off.
TPDFLZWDecompressor Decoder(TPDFLZWFillOrder fillOrder, bool earlyChange, uint32_t initialCodeSize) {
  TPDFLZWDecompressor decoder;
  decoder.SetFillOrder(fillOrder);
  decoder.SetEarlyChange(earlyChange);
  decoder.SetInitialCodeSize(initialCodeSize);
  return decoder;
}

std::string PDFDecode(std::string_view data, bool earlyChange) {
  return Decoder(TPDFLZWFillOrder::foTop, earlyChange, 9).Decompress(data);
}

// Codes of explicit widths, most significant bit first.
std::string PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
  // The caller must pass codes that fit their widths: a larger code is not masked and would
  // overwrite pending bits.
  std::string out;
  uint64_t acc = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    // Bits already written stay in acc above the pending ones. The mask below hides them, and
    // later shifts push them out of the 64 bits.
    acc = (acc << width) | code;
    count += width;
    while (count >= 8) {
      out += static_cast<char>((acc >> (count - 8)) & 0xFF);
      count -= 8;
    }
  }
  // Pads the last byte with zeros on the right. Three 9-bit codes make 27 bits: three whole bytes,
  // then 3 bits shifted left by 5.
  if (count > 0) out += static_cast<char>((acc << (8 - count)) & 0xFF);
  return out;
}

TEST(LZW, StartsWithThePDFSettingsButLateChange) {
  const TPDFLZWDecompressor decoder;
  EXPECT_EQ(decoder.FillOrder(), TPDFLZWFillOrder::foTop);
  EXPECT_FALSE(decoder.EarlyChange());
  EXPECT_EQ(decoder.InitialCodeSize(), 9u);
}

TEST(LZW, EncodedDataDecodeLikeQpdfWithEarlyChange0And1) {
  REQUIRE_TOOL("qpdf");
  // The run of 5000 equal bytes takes 100 data codes for strings of 1, 2, 3 and more bytes. From
  // the second on, nearly every code names the entry the decoder is just defining.
  const std::vector<std::string> inputs = {CompressibleBytes(200000, 31), RandomBytes(20000, 32),
                                           std::string(5000, 'a'), "x", "abababababababab"};
  std::vector<TStreamFixture> streams;
  std::vector<std::string> expected;
  for (bool early : {false, true}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE("EarlyChange " + std::to_string(early) + ", " + std::to_string(input.size()) + " bytes");
      TLZWEncodeOptions options;
      options.EarlyChange = early;
      const std::string encoded = LZWEncode(input, options);
      EXPECT_TRUE(SameBytes(PDFDecode(encoded, early), input));
      // More than 511 codes widen the code, and the width change must match.
      if (encoded.size() * 8 / 9 > 520) {
        // With the other setting the decoder changes width one code too soon or too late and loses
        // its place. The short inputs stay at 9 bits, where both settings read the same, so they
        // skip this check.
        EXPECT_FALSE(PDFDecode(encoded, !early) == input);
      }
      // streams and expected grow together, because the loop below pairs them by index.
      streams.push_back(
          {early ? "/Filter /LZWDecode" : "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", encoded});
      expected.push_back(input);
    }
  }
  TTempDir dir;
  // Reading the same streams with qpdf also tests the encoder: a mistake shared by encoder and
  // decoder would pass the round trip above but not this.
  WriteFileBytes(dir / "lzw.pdf", BuildPdfWithStreams(streams));
  // Stream i is object i + 3 of the built file.
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_TRUE(SameBytes(QpdfStreamData(dir / "lzw.pdf", int(i) + 3, true), expected[i])) << streams[i].Dict;
}

// 254 codes fill slots 258 to 510; with early change the next code already
// has 10 bits, without it only the code after that.
TEST(LZW, CodesWidenAfterSlot510WithEarlyChangeAndAfterSlot511Without) {
  REQUIRE_TOOL("qpdf");
  std::string literals;
  // 7 is odd, so the 256 steps modulo 256 give each byte value once: 3, 10, 17 and so on.
  for (int i = 0; i < 256; ++i) literals += static_cast<char>((i * 7 + 3) & 0xFF);
  auto stream = [&](int nineBitCodes) {
    std::vector<std::pair<uint32_t, int>> codes = {{256, 9}};
    // Data codes from index nineBitCodes on take 10 bits. The uint8_t cast matters where char is
    // signed: byte 0x80 would otherwise become the code 0xFFFFFF80.
    for (int i = 0; i < 256; ++i) codes.push_back({uint8_t(literals[i]), i < nineBitCodes ? 9 : 10});
    // By the end code both variants have widened, so it has 10 bits in either stream.
    codes.push_back({257, 10});
    return PackCodes(codes);
  };
  // The two streams differ just in the width of the literal at index 254: 10 bits in early, 9 in
  // late.
  const std::string early = stream(254), late = stream(255);
  EXPECT_TRUE(SameBytes(PDFDecode(early, true), literals));
  EXPECT_TRUE(SameBytes(PDFDecode(late, false), literals));
  // Swapping the settings misreads that one literal by a bit and shifts what follows, so a decoder
  // that ignored the setting would fail here.
  EXPECT_FALSE(PDFDecode(early, false) == literals);
  EXPECT_FALSE(PDFDecode(late, true) == literals);

  TTempDir dir;
  WriteFileBytes(dir / "width.pdf",
                 BuildPdfWithStreams(
                     {{"/Filter /LZWDecode", early}, {"/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", late}}));
  EXPECT_TRUE(SameBytes(QpdfStreamData(dir / "width.pdf", 3, true), literals));
  EXPECT_TRUE(SameBytes(QpdfStreamData(dir / "width.pdf", 4, true), literals));
}

// A hand-made code sequence and the bytes it must decode to with early change on. The sequences
// are far too short to widen, so 9 bits fit throughout.
struct TCodeCase {
  const char* Name;
  std::vector<std::pair<uint32_t, int>> Codes;
  std::string Expected;
};

TEST(LZW, StreamEndsAndOddCodes) {
  // After 'A' the next free slot is 258. Using 258 at once means the previous string plus its own
  // first byte, "AA", so the output is "AAA"; 400 is treated the same way. Right after a start or
  // a clear there is no previous string to build on, so 300 or 260 ends the data and the 'A' or
  // 'B' behind it is dropped.
  const TCodeCase cases[] = {
      // 27 bits in 4 bytes: the 5 padding bits are no code.
      {"no end code", {{'A', 9}, {'B', 9}, {'C', 9}}, "ABC"},
      {"no end code, after a clear", {{256, 9}, {'A', 9}, {'B', 9}}, "AB"},
      // 72 bits: the data end exactly after the eighth code.
      {"no end code, whole bytes",
       {{'a', 9}, {'b', 9}, {'c', 9}, {'d', 9}, {'e', 9}, {'f', 9}, {'g', 9}, {'h', 9}},
       "abcdefgh"},
      {"nothing after the end code", {{'A', 9}, {257, 9}, {'B', 9}}, "A"},
      {"the code being defined", {{'A', 9}, {258, 9}, {257, 9}}, "AAA"},
      {"a code beyond the next one", {{'A', 9}, {400, 9}, {257, 9}}, "AAA"},
      {"a first code that is no literal ends the data", {{300, 9}, {'A', 9}}, ""},
      {"a clear code, then a code that is no literal", {{'A', 9}, {256, 9}, {260, 9}, {'B', 9}}, "A"},
      {"two clear codes", {{256, 9}, {256, 9}, {'Q', 9}, {257, 9}}, "Q"},
      {"only an end code", {{257, 9}}, ""},
  };
  for (const TCodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PDFDecode(PackCodes(c.Codes), true), c.Expected);
  }
  EXPECT_EQ(PDFDecode("", true), "");
}

TEST(LZW, AFullTableWithoutClearCodeKeepsItsEntries) {
  // Once entry 4095 is made, the encoder adds nothing more and goes on with 12-bit codes. The
  // decoder must likewise keep its table and width until the end.
  const std::string input = CompressibleBytes(300000, 41) + RandomBytes(30000, 42);
  for (bool early : {false, true}) {
    TLZWEncodeOptions options;
    options.EarlyChange = early;
    options.ClearWhenFull = false;
    EXPECT_TRUE(SameBytes(PDFDecode(LZWEncode(input, options), early), input)) << "EarlyChange " << early;
  }
}

TEST(LZW, LeastSignificantBitFirstAtEveryInitialSize) {
  for (uint32_t size = 3; size <= 12; ++size) {
    for (bool early : {false, true}) {
      SCOPED_TRACE("initial size " + std::to_string(size) + ", early change " + std::to_string(early));
      // Literals must lie below the clear code, 1 << (size - 1): size 3 leaves 4 symbols, and from
      // size 9 on all 256 byte values fit.
      const uint32_t symbols = std::min(256u, 1u << (size - 1));
      std::string input = CompressibleBytes(60000, size);
      // The encoder would reduce larger bytes itself, and the output would then differ from input.
      // The uint8_t cast keeps the remainder from being negative where char is signed.
      for (char& c : input) c = static_cast<char>(static_cast<uint8_t>(c) % symbols);
      TLZWEncodeOptions options;
      options.LSBFirst = true;
      options.EarlyChange = early;
      options.InitialCodeSize = int(size);
      // Without a leading clear code the decoder has to start with a table that is ready for use.
      for (bool leadingClear : {false, true}) {
        options.LeadingClear = leadingClear;
        EXPECT_TRUE(
            SameBytes(Decoder(TPDFLZWFillOrder::foBottom, early, size).Decompress(LZWEncode(input, options)), input));
      }
    }
  }
}

TEST(LZW, ImpossibleInitialSizesDecodeNothing) {
  // The stream is well formed for size 9; a size outside the possible range must give empty output
  // instead of a failure.
  const std::string encoded = LZWEncode("some data");
  for (uint32_t size : {0u, 1u, 13u, 32u, 4000000000u})
    EXPECT_EQ(Decoder(TPDFLZWFillOrder::foTop, true, size).Decompress(encoded), "") << size;
}

TEST(LZW, HostileInputEndsQuietly) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string noise = RandomBytes(seed * 97, seed);
    for (uint32_t size : {3u, 9u, 12u}) {
      // Parity of the seed picks the bit order and divisibility by 3 the early change, so the 40
      // seeds cover the four combinations.
      const std::string out =
          Decoder(seed % 2 ? TPDFLZWFillOrder::foTop : TPDFLZWFillOrder::foBottom, seed % 3 == 0, size)
              .Decompress(noise);
      // No code yields more than the table's longest string.
      EXPECT_LE(out.size(), noise.size() * 8 / size * 4096);
    }
  }
}

using folio::test::TLimitGuard;

TEST(LZW, OutputBeyondTheCapGivesNothing) {
  // Codes for a run of zeros stand for 1, 2, 3 and more bytes, so about 2900 codes cover the 4
  // MiB. That makes a tiny input with a large output.
  const std::string zeros(4 << 20, '\0');
  const std::string encoded = LZWEncode(zeros);
  ASSERT_LT(encoded.size(), 64u << 10);
  {
    // The inner block ends this guard's life before the second guard is made.
    TLimitGuard limit(1 << 20);
    // Going over the cap gives an empty result, not the first 1 MiB.
    EXPECT_EQ(PDFDecode(encoded, true), "");
  }
  // This limit equals the output size exactly, so reaching the cap is still allowed.
  TLimitGuard limit(4 << 20);
  EXPECT_TRUE(SameBytes(PDFDecode(encoded, true), zeros));
}

TEST(LZW, OneObjectDecodesSeveralInputsAfresh) {
  const std::string a = CompressibleBytes(30000, 51), b = RandomBytes(9000, 52);
  const std::string encodedA = LZWEncode(a), encodedB = LZWEncode(b);
  TLZWEncodeOptions gif;
  gif.LSBFirst = true;
  gif.EarlyChange = false;
  gif.InitialCodeSize = 5;
  std::string small = CompressibleBytes(5000, 53);
  // Initial size 5 puts the clear code at 16, so the samples must be 0 to 15.
  for (char& c : small) c = static_cast<char>(static_cast<uint8_t>(c) % 16);
  const std::string encodedSmall = LZWEncode(small, gif);

  TPDFLZWDecompressor decoder = Decoder(TPDFLZWFillOrder::foTop, true, 9);
  EXPECT_TRUE(SameBytes(decoder.Decompress(encodedA), a));
  EXPECT_TRUE(SameBytes(decoder.Decompress(encodedB), b));
  // Settings may change between calls on the same object, and the next Decompress has to use the
  // new ones with a fresh table.
  decoder.SetFillOrder(TPDFLZWFillOrder::foBottom);
  decoder.SetEarlyChange(false);
  decoder.SetInitialCodeSize(5);
  EXPECT_TRUE(SameBytes(decoder.Decompress(encodedSmall), small));
  decoder.SetFillOrder(TPDFLZWFillOrder::foTop);
  decoder.SetEarlyChange(true);
  decoder.SetInitialCodeSize(9);
  // Repeats the first input after the smaller GIF table, so entries or widths left over from that
  // run would show.
  EXPECT_TRUE(SameBytes(decoder.Decompress(encodedA), a));
}

TEST(LZW, OnlyPredictor2IsUndoneByTheDecoder) {
  // With 3 columns these are two full rows and one byte of a third, which covers data that stop
  // inside a row.
  const std::string rows("\x01\x01\x01\x02\x02\x02\x09", 7);
  const std::string encoded = LZWEncode(rows);
  TPDFLZWDecompressor decoder = Decoder(TPDFLZWFillOrder::foTop, true, 9);
  TPDFLZWParms parms;
  parms.Columns = 3;
  parms.Predictor = 2;
  // Each sample adds its left neighbour, starting anew in each row: 1 1 1 becomes 1 2 3, 2 2 2
  // becomes 2 4 6, and the lone 9 stays.
  EXPECT_EQ(decoder.Decompress(encoded, parms), std::string("\x01\x02\x03\x02\x04\x06\x09", 7));
  parms.Predictor = 12;
  // A PNG predictor leaves the decoded bytes as they are, so undoing it is up to the caller.
  EXPECT_EQ(decoder.Decompress(encoded, parms), rows);
  parms.Predictor = 2;
  // Zero columns give no row length to work with, and the data must come back unchanged.
  parms.Columns = 0;
  EXPECT_EQ(decoder.Decompress(encoded, parms), rows);
}

// A grey or RGB image of 8-bit samples with runs and noise, as a PNM file.
std::string TestImage(int width, int height, int colors, uint32_t seed) {
  const std::string samples = CompressibleBytes(size_t(width) * height * colors, seed);
  // P5 is grey and P6 is RGB. A single newline after 255 ends the header, and the raw samples
  // follow directly.
  return (colors == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + samples;
}

TEST(LZW, StripsOfLibtiffDecodeToTheUncompressedStrips) {
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("pnmtotiff");
  TTempDir dir;
  for (const auto& [colors, compression] : {std::pair{1, "lzw"}, {3, "lzw"}, {3, "lzw:2"}, {1, "lzw:2"}}) {
    SCOPED_TRACE(std::to_string(colors) + " colours, " + compression);
    // 120 rows at 40 per strip make the 3 strips asserted below; change these numbers together.
    const int width = 301, height = 120, rowsPerStrip = 40;
    WriteFileBytes(dir / "in.pnm", TestImage(width, height, colors, uint32_t(colors * 10)));
    const std::string tif = ShellQuote((dir / "in.tif").string());
    ASSERT_EQ(RunCommand("pnmtotiff -truecolor " + ShellQuote((dir / "in.pnm").string()) + " > " + tif + " 2>/dev/null")
                  .ExitCode,
              0);
    const std::string rows = " -r " + std::to_string(rowsPerStrip) + " ";
    ASSERT_EQ(
        RunCommand("tiffcp -c " + std::string(compression) + rows + tif + " " + ShellQuote((dir / "lzw.tif").string()))
            .ExitCode,
        0);
    // The uncompressed copy uses the same rows per strip, so strip i of both files covers the same
    // rows.
    ASSERT_EQ(RunCommand("tiffcp -c none" + rows + tif + " " + ShellQuote((dir / "raw.tif").string())).ExitCode, 0);
    const auto lzwStrips = folio::test::TIFFStrips(ReadFileBytes(dir / "lzw.tif"));
    const auto rawStrips = folio::test::TIFFStrips(ReadFileBytes(dir / "raw.tif"));
    ASSERT_EQ(lzwStrips.size(), 3u);
    ASSERT_EQ(rawStrips.size(), 3u);
    // One decoder for every strip of the image, as the TIFF reader uses it.
    TPDFLZWDecompressor decoder = Decoder(TPDFLZWFillOrder::foTop, true, 9);
    TPDFLZWParms parms;
    // compression is a C string, so it is wrapped in std::string to compare text and not pointers.
    // The ":2" suffix asks tiffcp for the horizontal predictor.
    parms.Predictor = std::string(compression) == "lzw:2" ? 2 : 1;
    parms.Colors = colors;
    // Columns counts pixels, not bytes: with 3 colours a row is 301 * 3 = 903 bytes.
    parms.Columns = width;
    for (size_t i = 0; i < lzwStrips.size(); ++i) {
      EXPECT_TRUE(SameBytes(decoder.Decompress(lzwStrips[i], parms), rawStrips[i])) << "strip " << i;
    }
  }
}

// The image data of the first image of a GIF file.
struct TGIFImage {
  // MinimumCodeSize is one less than the initial code size the decoder expects.
  int Width = 0, Height = 0, MinimumCodeSize = 0;
  std::string Palette;  // RGB triples
  std::string Data;     // the sub-blocks joined
};

// Walks the blocks up to the first image and returns it. The trailer or an unknown block ends the
// walk, leaving sizes of 0 that the caller's assertions catch.
TGIFImage ReadGIF(const std::string& file) {
  TGIFImage gif;
  // Reading past the end gives 0, which also serves as the end mark of a sub-block chain.
  auto byte = [&](size_t at) -> int { return at < file.size() ? static_cast<uint8_t>(file[at]) : 0; };
  // A sub-block is a length byte and that many data bytes; length 0 ends the chain. Returns the
  // position after that 0. With into set, the data are joined without their length bytes, and
  // append stops at the end of a cut-off file.
  auto skipBlocks = [&](size_t pos, std::string* into) {
    while (pos < file.size() && byte(pos) != 0) {
      if (into) into->append(file, pos + 1, byte(pos));
      pos += 1 + byte(pos);
    }
    return pos + 1;
  };
  // The signature takes 6 bytes and the screen descriptor 7. Byte 10 holds the flags that announce
  // a global palette.
  size_t pos = 13;
  if (byte(10) & 0x80) {
    // The low three bits n mean 2^(n+1) colours of 3 bytes: n = 7 gives 3 << 8 = 768 bytes.
    const size_t size = 3u << ((byte(10) & 7) + 1);
    gif.Palette = file.substr(pos, size);
    pos += size;
  }
  while (pos < file.size()) {
    if (byte(pos) == 0x21) {
      // An extension has its marker and a label byte before its sub-blocks.
      pos = skipBlocks(pos + 2, nullptr);
    } else if (byte(pos) == 0x2C) {
      // Sizes are stored low byte first.
      gif.Width = byte(pos + 5) | byte(pos + 6) << 8;
      gif.Height = byte(pos + 7) | byte(pos + 8) << 8;
      const int flags = byte(pos + 9);
      // Interlaced rows come in another order, and nothing here sorts them back.
      EXPECT_EQ(flags & 0x40, 0) << "interlaced";
      pos += 10;
      if (flags & 0x80) {
        const size_t size = 3u << ((flags & 7) + 1);
        // A local palette replaces the global one for this image.
        gif.Palette = file.substr(pos, size);
        pos += size;
      }
      gif.MinimumCodeSize = byte(pos);
      skipBlocks(pos + 1, &gif.Data);
      break;
    } else {
      break;
    }
  }
  return gif;
}

TEST(LZW, GIFImageDataGiveThePixelsImageMagickReports) {
  REQUIRE_TOOL("/usr/bin/convert");
  TTempDir dir;
  struct {
    int Width, Height, Colors;
  } const images[] = {{160, 120, 256}, {37, 21, 2}, {53, 29, 16}, {41, 17, 5}};
  for (const auto& image : images) {
    SCOPED_TRACE(std::to_string(image.Colors) + " colours");
    const std::string gifPath = ShellQuote((dir / "x.gif").string());
    // The fixed seed makes the plasma image repeatable, and "-interlace none" keeps the rows in
    // the order ReadGIF needs.
    ASSERT_EQ(RunCommand("/usr/bin/convert -seed 3 -size " + std::to_string(image.Width) + "x" +
                         std::to_string(image.Height) + " plasma:fractal -colors " + std::to_string(image.Colors) +
                         " -interlace none " + gifPath)
                  .ExitCode,
              0);
    const TGIFImage gif = ReadGIF(ReadFileBytes(dir / "x.gif"));
    ASSERT_EQ(gif.Width, image.Width);
    ASSERT_EQ(gif.Height, image.Height);
    ASSERT_GE(gif.MinimumCodeSize, 2);

    // GIF stores the width of a pixel value; the clear and end codes need one bit more. A minimum
    // of 4 gives initial size 5 and clear code 16.
    const std::string indexes =
        Decoder(TPDFLZWFillOrder::foBottom, false, uint32_t(gif.MinimumCodeSize) + 1).Decompress(gif.Data);
    ASSERT_EQ(indexes.size(), size_t(gif.Width) * gif.Height);
    std::string rgb;
    for (unsigned char index : indexes) {
      // Checks the last of the three palette bytes before they are copied.
      ASSERT_LT(size_t(index) * 3 + 2, gif.Palette.size());
      rgb.append(gif.Palette, size_t(index) * 3, 3);
    }
    // Writes three raw bytes per pixel to standard output, the same layout as rgb.
    const auto reference = RunCommand("/usr/bin/convert " + gifPath + " -depth 8 rgb:-");
    ASSERT_EQ(reference.ExitCode, 0);
    EXPECT_TRUE(SameBytes(rgb, reference.Output));
  }
}

}  // namespace
}  // namespace folio::pdf

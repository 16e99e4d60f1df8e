// The GIF reader and its LZW decoder: single frames against ImageMagick on
// files it and gifsicle write (every colour-table size, so every code size),
// hand-made code streams for the decoder's corner cases, hostile files, and
// the frame count, animation test and frame removal against gifsicle --info.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/giffilt.h"
#include "imaging/codecs/giflzw.h"
#include "imaging/io/bitops.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"
#include "pdf/core/TextStrings.h"
#include "platform/ByteOrder.h"
#include "platform/HandleStream.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using namespace test;

// ---------------------------------------------------------------- hand-made files

// Codes packed least significant bit first, each of its own width.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (const auto& [code, width] : codes) {
    bits |= static_cast<uint32_t>(code) << held;
    held += width;
    while (held >= 8) {
      out.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      held -= 8;
    }
  }
  if (held > 0) out.push_back(static_cast<char>(bits & 0xFF));
  return out;
}

// Codes of one width.
std::string PackCodes(const std::vector<int>& codes, int width) {
  std::vector<std::pair<int, int>> sized;
  for (const int code : codes) sized.emplace_back(code, width);
  return PackCodes(sized);
}

// Data sub-blocks of at most 255 bytes and the 0 terminator.
std::string SubBlocks(const std::string& data) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += 255) {
    const std::string piece = data.substr(at, 255);
    out.push_back(static_cast<char>(piece.size()));
    out += piece;
  }
  out.push_back('\0');
  return out;
}

using folio::test::LE16;

// An image descriptor with an optional local table (RGB triples), the
// minimum code size and the coded data.
std::string Frame(int x, int y, int width, int height, const std::string& localTable, int minCodeSize,
                  const std::string& codes, bool interlaced = false) {
  uint8_t packed = interlaced ? 0x40 : 0;
  if (!localTable.empty()) {
    int bits = 0;
    while ((3 << (bits + 1)) < static_cast<int>(localTable.size())) ++bits;
    packed |= static_cast<uint8_t>(0x80 | bits);
  }
  return "," + LE16(x) + LE16(y) + LE16(width) + LE16(height) + std::string(1, static_cast<char>(packed)) + localTable +
         std::string(1, static_cast<char>(minCodeSize)) + SubBlocks(codes);
}

std::string GraphicControl(int disposal, bool transparent, int transparentIndex, int delay = 0) {
  const char flags = static_cast<char>((disposal << 2) | (transparent ? 1 : 0));
  return std::string("\x21\xF9\x04", 3) + flags + LE16(delay) + std::string(1, static_cast<char>(transparentIndex)) +
         std::string(1, '\0');
}

// Header, screen and global table (RGB triples, none when empty), then Body and the trailer.
std::string Gif(int width, int height, const std::string& globalTable, const std::string& body, bool trailer = true) {
  uint8_t packed = 0;
  if (!globalTable.empty()) {
    int bits = 0;
    while ((3 << (bits + 1)) < static_cast<int>(globalTable.size())) ++bits;
    packed = static_cast<uint8_t>(0x80 | bits);
  }
  return "GIF89a" + LE16(width) + LE16(height) + std::string(1, static_cast<char>(packed)) + std::string(2, '\0') +
         globalTable + body + (trailer ? ";" : "");
}

const std::string kFourColors("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);  // red, green, blue, white

// Literal codes of a frame with minimum code size 2: clear, the indices, end.
std::string LiteralCodes(const std::vector<int>& indices) {
  std::vector<int> codes{4};
  codes.insert(codes.end(), indices.begin(), indices.end());
  codes.push_back(5);
  // Widths grow as the decoder's table does: 3 bits until entry 7 is added.
  std::vector<std::pair<int, int>> sized;
  int next = 6;
  int width = 3;
  for (size_t i = 0; i < codes.size(); ++i) {
    sized.emplace_back(codes[i], width);
    if (i >= 2 && codes[i] != 5 && ++next == (1 << width) && width < 12) ++width;
  }
  return PackCodes(sized);
}

struct TRead {
  TPxBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  std::unique_ptr<TPxMask> Mask;
  int Frames = -1;
  bool Aborting = false;
};

std::unique_ptr<TRead> ReadFrame(const std::string& bytes, int index, bool headerOnly = false) {
  auto read = std::make_unique<TRead>();
  read->Params.SetImageIndex(index);
  TMemoryStream stream(bytes);
  TProgressRec progress;
  progress.Aborting = &read->Aborting;
  ReadGifStream(stream, read->Bitmap, read->Frames, read->Params, progress, headerOnly, read->Mask, false);
  return read;
}

// ---------------------------------------------------------------- LZW decoder

struct TDecoded {
  std::vector<uint8_t> Pixels;
  int64_t Position = 0;
};

TDecoded Decode(const std::string& frameData, int width, int height, bool interlaced = false,
                const std::string& prefix = "xy") {
  TMemoryStream stream(prefix + frameData + "tail");
  stream.SetPosition(static_cast<int64_t>(prefix.size()));
  TDecoded decoded;
  decoded.Pixels.assign(static_cast<size_t>(width) * height, 0xEE);
  DecodeGifLzw(stream, height, width, interlaced, decoded.Pixels.data());
  decoded.Position = stream.GetPosition() - static_cast<int64_t>(prefix.size());
  return decoded;
}

std::string CodeSize(int m) { return std::string(1, static_cast<char>(m)); }

TEST(GifLzw, LiteralAndRepeatedStringsDecode) {
  // Minimum code size 8, starting with a clear code, ending with the end code.
  std::vector<int> codes{256};
  for (int i = 0; i < 12; ++i) codes.push_back(i * 20);
  codes.push_back(257);
  std::vector<std::pair<int, int>> sized;
  for (const int c : codes) sized.emplace_back(c, 9);
  const std::string data = CodeSize(8) + SubBlocks(PackCodes(sized));
  const TDecoded decoded = Decode(data, 4, 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(decoded.Pixels[static_cast<size_t>(i)], i * 20) << i;
  EXPECT_EQ(decoded.Position, static_cast<int64_t>(data.size()));

  // The code that is not yet in the table: 1, then code 6 = "1 1".
  const std::string kwk = CodeSize(2) + SubBlocks(PackCodes({4, 1, 6, 5}, 3));
  EXPECT_EQ(Decode(kwk, 3, 1).Pixels, (std::vector<uint8_t>{1, 1, 1}));
  // A table string: 2, 3, then code 6 = "2 3", code 7 = "3 2".
  // (Code 7 is the first 4-bit code: the table reached 8 entries.)
  const std::string strings = CodeSize(2) + SubBlocks(PackCodes({{4, 3}, {2, 3}, {3, 3}, {6, 3}, {7, 4}, {5, 4}}));
  EXPECT_EQ(Decode(strings, 6, 1).Pixels, (std::vector<uint8_t>{2, 3, 2, 3, 3, 2}));
}

TEST(GifLzw, InterlacedRowsComeInPassOrder) {
  std::vector<int> codes{16};
  for (int i = 0; i < 10; ++i) codes.push_back(i);
  codes.push_back(17);
  const TDecoded decoded = Decode(CodeSize(4) + SubBlocks(PackCodes(codes, 5)), 1, 10, true);
  // Pixel k of the data lands on the k-th row of the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  const std::vector<uint8_t> rows{0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
  EXPECT_EQ(decoded.Pixels, rows);
}

TEST(GifLzw, InvalidDataLeaveTheStreamAtTheCodeSize) {
  const std::string valid = SubBlocks(PackCodes({4, 1, 5}, 3));
  struct TCase {
    const char* Name;
    std::string Data;
    int64_t Position;  // -1: after the data
  };
  const TCase cases[] = {
      {"code size 1", CodeSize(1) + valid, 0},
      {"code size 10", CodeSize(10) + valid, 0},
      {"code past the table", CodeSize(2) + SubBlocks(PackCodes({4, 1, 7, 5}, 3)), 0},
      {"end right after clear with data behind", CodeSize(2) + SubBlocks(PackCodes({4, 5, 1, 1, 1, 1, 1, 1}, 3)), 0},
      {"no end code", CodeSize(2) + SubBlocks(PackCodes({4, 1, 2}, 3)), -1},
      {"no data", CodeSize(2) + SubBlocks(""), -1},
  };
  for (const TCase& c : cases) {
    const TDecoded decoded = Decode(c.Data, 3, 1);
    EXPECT_EQ(decoded.Position, c.Position < 0 ? static_cast<int64_t>(c.Data.size()) : c.Position) << c.Name;
  }
  // Data without end code keep what they decoded; the rest stays as given.
  const TDecoded partial = Decode(CodeSize(3) + SubBlocks(PackCodes({8, 1, 2, 5}, 4)), 4, 1);
  EXPECT_EQ(partial.Pixels, (std::vector<uint8_t>{1, 2, 5, 0xEE}));
}

// Codes that fill the table to 4096 entries without a clear code, widths
// growing as the decoder's do.
std::vector<std::pair<int, int>> FillTable() {
  std::vector<std::pair<int, int>> codes{{4, 3}, {1, 3}};
  int next = 6;
  int width = 3;
  while (next < 4096) {
    codes.emplace_back(1, width);
    if (++next == (1 << width) && width < 12) ++width;
  }
  return codes;
}

// A full table takes no more entries, and the codes go on at 12 bits until
// a clear code comes: the deferred clear gifsicle writes.
TEST(GifLzw, AFullTableCodesOnUntilAClearCode) {
  std::vector<std::pair<int, int>> codes = FillTable();
  const size_t literals = codes.size() - 1;
  // Ending right there keeps everything decoded.
  const std::string full = CodeSize(2) + SubBlocks(PackCodes(codes));
  const TDecoded kept = Decode(full, 64, 64);
  EXPECT_EQ(kept.Position, static_cast<int64_t>(full.size()));
  EXPECT_EQ(static_cast<size_t>(std::count(kept.Pixels.begin(), kept.Pixels.end(), 1)), literals);
  // Literals and table strings (every entry of this table is "1 1"; 4095 is
  // the last), then a clear code that starts over at 3 bits, and the end.
  codes.insert(codes.end(), {{2, 12}, {6, 12}, {4095, 12}, {3, 12}, {4, 12}, {2, 3}, {6, 3}, {5, 3}});
  const std::string deferred = CodeSize(2) + SubBlocks(PackCodes(codes));
  const TDecoded decoded = Decode(deferred, 128, 64);
  EXPECT_EQ(decoded.Position, static_cast<int64_t>(deferred.size()));
  const std::vector<uint8_t> after(decoded.Pixels.begin() + static_cast<std::ptrdiff_t>(literals),
                                   decoded.Pixels.begin() + static_cast<std::ptrdiff_t>(literals) + 10);
  EXPECT_EQ(after, (std::vector<uint8_t>{2, 1, 1, 1, 1, 3, 2, 2, 2, 0xEE}));
}

TEST(GifLzw, ByteArrayGrowsAndReadsFromStreams) {
  TPxByteArray bytes(4);
  for (int i = 0; i < 10; ++i) bytes.AddByte(static_cast<uint8_t>(i));
  EXPECT_EQ(bytes.Size(), 10);
  EXPECT_EQ(bytes.Data()[9], 9);
  TMemoryStream stream(std::string("abc"));
  EXPECT_EQ(bytes.AppendFromStream(stream, 5), 3);
  EXPECT_EQ(bytes.Size(), 13);
  EXPECT_EQ(bytes.Data()[12], 'c');
  EXPECT_EQ(bytes.AppendFromStream(stream, 5), 0);
  EXPECT_EQ(bytes.Size(), 13);
  bytes.SetSize(2);
  EXPECT_EQ(bytes.Data()[1], 1);
  bytes.Clear();
  EXPECT_EQ(bytes.Size(), 0);
}

// ---------------------------------------------------------------- the reader

TEST(GifReader, HandMadeFramesColoursAndMissingTables) {
  // Global red, green, blue, white; the second frame's local table has two
  // entries (indices 2 and 3 lie past it), the third frame has no table at all.
  const std::string localTwo("\x10\x20\x30\x40\x50\x60", 6);
  const std::string body = Frame(0, 0, 4, 1, "", 2, LiteralCodes({0, 1, 2, 3})) +
                           Frame(1, 2, 4, 1, localTwo, 2, LiteralCodes({0, 1, 2, 3})) + GraphicControl(2, true, 1, 25) +
                           Frame(3, 4, 2, 1, "", 2, LiteralCodes({1, 0}));
  const std::string withGlobal = Gif(8, 8, kFourColors, body);
  struct TCase {
    int Index;
    std::vector<TRGB> Colors;  // blue, green, red
    int X, Y;
  };
  const TCase cases[] = {
      {0, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}, 0, 0},
      {1, {{0x30, 0x20, 0x10}, {0x60, 0x50, 0x40}, {0, 0, 0}, {0, 0, 0}}, 1, 2},
      {2, {{0, 255, 0}, {0, 0, 255}}, 3, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    const auto read = ReadFrame(withGlobal, c.Index);
    ASSERT_FALSE(read->Aborting);
    EXPECT_EQ(read->Frames, 3);
    EXPECT_EQ(read->Params.GetImageCount(), 3);
    EXPECT_EQ(read->Params.fGIF_XPos, c.X);
    EXPECT_EQ(read->Params.fGIF_YPos, c.Y);
    ASSERT_EQ(read->Bitmap.GetWidth(), static_cast<int>(c.Colors.size()));
    EXPECT_EQ(read->Bitmap.GetPixelFormat(), px24RGB);
    for (int x = 0; x < read->Bitmap.GetWidth(); ++x) EXPECT_EQ(read->Bitmap.GetPixelRGB(x, 0), c.Colors[x]) << x;
  }
  // The third frame's graphic control: disposal, delay, transparency (index 1 is used: a mask).
  const auto third = ReadFrame(withGlobal, 2);
  EXPECT_EQ(third->Params.fGIF_Action, ioGIF_DrawBackground);
  EXPECT_EQ(third->Params.fGIF_DelayTime, 25);
  EXPECT_TRUE(third->Params.fGIF_FlagTranspColor);
  EXPECT_EQ(third->Params.fGIF_TranspColor, (TRGB{0, 255, 0}));
  ASSERT_TRUE(third->Mask);
  EXPECT_EQ(third->Mask->GetScanline(0)[0], 0);
  EXPECT_EQ(third->Mask->GetScanline(0)[1], 255);
  // The first frame has no graphic control of its own.
  EXPECT_FALSE(ReadFrame(withGlobal, 0)->Params.fGIF_FlagTranspColor);

  // Without any colour table every pixel is black.
  const auto bare = ReadFrame(Gif(4, 1, "", Frame(0, 0, 4, 1, "", 2, LiteralCodes({0, 1, 2, 3}))), 0);
  ASSERT_FALSE(bare->Aborting);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(bare->Bitmap.PixelAsRGB(x, 0), (TRGB{0, 0, 0}));

  // A transparent index no pixel uses gives no mask.
  const auto unused = ReadFrame(
      Gif(4, 1, kFourColors, GraphicControl(0, true, 3) + Frame(0, 0, 3, 1, "", 2, LiteralCodes({0, 1, 2}))), 0);
  EXPECT_TRUE(unused->Params.fGIF_FlagTranspColor);
  EXPECT_FALSE(unused->Mask);

  // Parameters only: the frame's fields, no pixels.
  const auto header = ReadFrame(withGlobal, 1, true);
  EXPECT_FALSE(header->Aborting);
  EXPECT_TRUE(header->Bitmap.IsEmpty());
  EXPECT_EQ(header->Params.fWidth, 4);
  EXPECT_EQ(header->Params.fBitsPerSample, 1);
  EXPECT_EQ(header->Frames, 3);
}

TEST(GifReader, BlackAndWhiteFrameIsOneBitWithItsLastPixel) {
  const std::string blackWhite("\x00\x00\x00\xFF\xFF\xFF", 6);
  const std::vector<int> row{1, 0, 0, 1, 0, 1, 1, 0, 1};
  const auto read = ReadFrame(Gif(9, 1, blackWhite, Frame(0, 0, 9, 1, "", 2, LiteralCodes(row))), 0);
  ASSERT_FALSE(read->Aborting);
  EXPECT_EQ(read->Bitmap.GetPixelFormat(), px1g);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(read->Bitmap.GetPixelBit(x, 0), row[static_cast<size_t>(x)] == 1) << x;
}

TEST(GifReader, NativeFramesKeepTheirPalette) {
  TRead read;
  read.Params.IsNativePixelFormat = true;
  TMemoryStream stream(Gif(3, 1, kFourColors, Frame(0, 0, 3, 1, "", 2, LiteralCodes({3, 0, 2}))));
  TProgressRec progress;
  progress.Aborting = &read.Aborting;
  ReadGifStream(stream, read.Bitmap, read.Frames, read.Params, progress, false, read.Mask, false);
  ASSERT_EQ(read.Bitmap.GetPixelFormat(), px8p);
  EXPECT_EQ(read.Bitmap.GetPixelByte(0, 0), 3);
  EXPECT_EQ(read.Bitmap.GetPaletteColor(3), (TRGB{255, 255, 255}));
  EXPECT_EQ(read.Bitmap.GetPaletteUsed(), 4);
}

// Reads that go straight to their frame through an index made by an earlier
// read give what a read through the whole file gives, also for cut files
// and for a file that does not start at the stream's beginning.
TEST(GifReader, IndexedReadsMatchReadsOfTheWholeFile) {
  const auto comment = [](const std::string& text) {
    return "\x21\xFE" + std::string(1, static_cast<char>(text.size())) + text + std::string(1, '\0');
  };
  const std::string whole =
      Gif(4, 4, kFourColors,
          comment("one") + GraphicControl(2, true, 1, 7) + Frame(0, 0, 3, 1, "", 2, LiteralCodes({0, 1, 2})) +
              comment("two") + GraphicControl(3, false, 0, 9) +
              Frame(1, 1, 3, 2, kFourColors, 2, LiteralCodes({3, 2, 1, 0, 1, 2}), true) +
              Frame(0, 2, 2, 2, "", 2, LiteralCodes({1, 1, 3, 0})) + comment("three"));
  using TIndex = std::shared_ptr<const TGifFrameIndex>;
  const auto read = [](const std::string& bytes, int index, TIndex* frameIndex, bool headerOnly = false) {
    auto result = std::make_unique<TRead>();
    result->Params.SetImageIndex(index);
    TMemoryStream stream("pre" + bytes);
    stream.SetPosition(3);
    TProgressRec progress;
    progress.Aborting = &result->Aborting;
    ReadGifStream(stream, result->Bitmap, result->Frames, result->Params, progress, headerOnly, result->Mask, false,
                  frameIndex);
    return result;
  };
  for (const size_t length : {whole.size(), whole.size() - 1, whole.size() - 12, whole.size() / 2}) {
    for (const bool headerOnly : {false, true}) {
      const std::string bytes = whole.substr(0, length);
      for (int first = 0; first < 3; ++first) {
        SCOPED_TRACE("length " + std::to_string(length) + ", index made reading frame " + std::to_string(first) +
                     (headerOnly ? ", headers only" : ""));
        TIndex index;
        (void)read(bytes, first, &index, headerOnly);
        if (length == whole.size()) {
          ASSERT_NE(index, nullptr);
          EXPECT_TRUE(index->Complete);
        }
        for (int i = 0; i < 4; ++i) {
          SCOPED_TRACE(i);
          const auto plain = read(bytes, i, nullptr, headerOnly);
          // A complete index is only read.
          const TIndex before = index;
          const auto indexed = read(bytes, i, &index, headerOnly);
          if (before != nullptr) {
            EXPECT_EQ(index, before);
          }
          ASSERT_EQ(indexed->Aborting, plain->Aborting);
          EXPECT_EQ(indexed->Frames, plain->Frames);
          EXPECT_EQ(indexed->Params.GetImageCount(), plain->Params.GetImageCount());
          EXPECT_EQ(indexed->Params.fGIF_Comments, plain->Params.fGIF_Comments);
          EXPECT_EQ(indexed->Params.fGIF_XPos, plain->Params.fGIF_XPos);
          EXPECT_EQ(indexed->Params.fGIF_YPos, plain->Params.fGIF_YPos);
          EXPECT_EQ(indexed->Params.fGIF_DelayTime, plain->Params.fGIF_DelayTime);
          EXPECT_EQ(indexed->Params.fGIF_Action, plain->Params.fGIF_Action);
          EXPECT_EQ(indexed->Params.fGIF_FlagTranspColor, plain->Params.fGIF_FlagTranspColor);
          EXPECT_EQ(indexed->Params.fGIF_Interlaced, plain->Params.fGIF_Interlaced);
          ASSERT_EQ(indexed->Bitmap.IsEmpty(), plain->Bitmap.IsEmpty());
          if (!plain->Bitmap.IsEmpty()) {
            const TSamples a = ContainerSamples(indexed->Bitmap);
            const TSamples b = ContainerSamples(plain->Bitmap);
            EXPECT_EQ(a.Width, b.Width);
            EXPECT_EQ(a.Data, b.Data);
          }
          ASSERT_EQ(indexed->Mask != nullptr, plain->Mask != nullptr);
          if (plain->Mask) {
            for (int y = 0; y < plain->Mask->Height(); ++y) {
              const std::string a(reinterpret_cast<const char*>(indexed->Mask->GetScanline(y)), plain->Mask->Width());
              const std::string b(reinterpret_cast<const char*>(plain->Mask->GetScanline(y)), plain->Mask->Width());
              EXPECT_EQ(a, b) << y;
            }
          }
        }
      }
    }
  }
  // The whole file: three frames, every comment once, frame 1's place and delay.
  TIndex index;
  (void)read(whole, 0, &index);
  const auto second = read(whole, 1, &index);
  EXPECT_EQ(second->Frames, 3);
  EXPECT_EQ(second->Params.fGIF_Comments, (std::vector<std::u16string>{u"one", u"two", u"three"}));
  EXPECT_EQ(second->Params.fGIF_XPos, 1);
  EXPECT_EQ(second->Params.fGIF_DelayTime, 9);
  EXPECT_EQ(second->Params.fGIF_Action, ioGIF_RestorePrev);
}

// Comments are 8-bit text, read with the project's code page (Windows-1252),
// each sub-block up to its first zero byte.
TEST(GifReader, CommentsAreReadWithTheCodePage) {
  const std::string frame = Frame(0, 0, 3, 1, "", 2, LiteralCodes({0, 1, 2}));
  const auto comment = [](const std::string& Text) {
    return "\x21\xFE" + std::string(1, static_cast<char>(Text.size())) + Text + std::string(1, '\0');
  };
  const std::string gif =
      Gif(3, 1, kFourColors, comment("caf\xE9 \x96 \x80") + frame + comment(std::string("\xC6sop\0rest", 9)) + frame);
  for (const int index : {0, 1}) {
    const auto read = ReadFrame(gif, index);
    ASSERT_FALSE(read->Aborting);
    EXPECT_EQ(read->Params.fGIF_Comments, (std::vector<std::u16string>{u"caf\u00E9 \u2013 \u20AC", u"\u00C6sop"}));
  }
}

// Hostile files through the load and the reader alone: a failure or a clean
// stop, never more. A frame the reader delivers has the size it reports; a
// frame without pixels is passed over by the composition, and alone it is
// a failed load.
TEST(GifReader, HostileFilesFailOrStopCleanly) {
  const std::string frame = Frame(0, 0, 3, 1, "", 2, LiteralCodes({0, 1, 2}));
  const std::string zeroSized = Frame(0, 0, 0, 5, "", 2, PackCodes({4, 5}, 3));
  // A screen without a table, text before a 44 x 0 frame, then more frames.
  const std::string zeroHeightAfterText(
      "GIF89ack\x0e"
      "gamma=0.454545\0,545\0,\0\0\0\0\t\0\x05\0\0\0\0\0\t\0\x05\0\0\x02\x05\x84\x8f\xa9\xcb]\0;",
      56);
  struct TCase {
    const char* Name;
    std::string Bytes;
    int Index;
    bool Aborts;
  };
  const TCase cases[] = {
      {"code past the table", Gif(3, 1, kFourColors, Frame(0, 0, 3, 1, "", 2, PackCodes({4, 1, 7, 5}, 3))), 0, true},
      {"code stream with no end", Gif(3, 1, kFourColors, Frame(0, 0, 3, 1, "", 2, PackCodes({4, 1, 2}, 3))), 0, false},
      {"code size 12", Gif(3, 1, kFourColors, Frame(0, 0, 3, 1, "", 12, PackCodes({4, 1, 2}, 3))), 0, true},
      {"zero-size frame", Gif(3, 1, kFourColors, Frame(0, 0, 0, 0, "", 2, PackCodes({4, 5}, 3))), 0, true},
      {"zero-height frame after text", zeroHeightAfterText, 0, true},
      {"before a zero-size frame", Gif(3, 1, kFourColors, frame + zeroSized + frame), 0, false},
      {"at a zero-size frame", Gif(3, 1, kFourColors, frame + zeroSized + frame), 1, false},
      {"past a zero-size frame", Gif(3, 1, kFourColors, frame + zeroSized + frame), 2, false},
      {"huge logical screen", Gif(65535, 65535, kFourColors, frame + frame), 0, true},
      {"huge frame, few data", Gif(4, 4, kFourColors, Frame(0, 0, 65535, 65535, "", 2, PackCodes({4, 1}, 3))), 0, true},
      {"huge frame offset", Gif(4, 4, kFourColors, Frame(65000, 65000, 3, 1, "", 2, LiteralCodes({0, 1, 2})) + frame),
       1, false},
      {"no frame", Gif(3, 1, kFourColors, ""), 0, true},
      {"header only", std::string("GIF89a\x03\x00\x01\x00\x00\x00\x00", 13), 0, true},
      {"not a GIF", "GIF", 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageIO io;
    TWatch watch(io);
    io.Params().SetImageIndex(c.Index);
    TMemoryStream stream(c.Bytes);
    EXPECT_NO_THROW(io.LoadFromStreamFormat(stream, ioGIF));
    EXPECT_EQ(io.GetAborting(), c.Aborts);
    if (!c.Aborts) {
      EXPECT_FALSE(io.GetPxBitmap()->IsEmpty());
    }
    watch.ExpectOneFinalReport();
    const auto read = ReadFrame(c.Bytes, c.Index);
    if (read->Aborting) continue;
    if (read->Params.fWidth == 0 || read->Params.fHeight == 0) {
      EXPECT_TRUE(read->Bitmap.IsEmpty());  // a frame without pixels
    } else {
      EXPECT_EQ(read->Bitmap.GetWidth(), read->Params.fWidth);
      EXPECT_EQ(read->Bitmap.GetHeight(), read->Params.fHeight);
    }
  }
  // Cut anywhere, a three-frame animation fails or gives a picture.
  const std::string whole = Gif(4, 4, kFourColors,
                                "\x21\xFE\x02hi" + std::string(1, '\0') + frame + GraphicControl(3, true, 0) + frame +
                                    Frame(1, 1, 3, 1, kFourColors, 2, LiteralCodes({3, 2, 1}), true));
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    for (int index = 0; index < 3; ++index) {
      TImageIO io;
      io.Params().SetImageIndex(index);
      TMemoryStream stream(whole.substr(0, length));
      EXPECT_NO_THROW(io.LoadFromStreamFormat(stream, ioGIF));
      if (!io.GetAborting()) {
        EXPECT_FALSE(io.GetPxBitmap()->IsEmpty());
      }
    }
  }
}

// A frame whose index buffer cannot be had fails the read with the abort
// flag, alone and in a load, which keeps the picture it held: no success
// that shows the frame before (or nothing) in its place.
TEST(GifReader, AFrameWithoutRoomForItsIndicesFails) {
  const std::string small = Frame(0, 0, 3, 1, "", 2, LiteralCodes({0, 1, 2}));
  const std::string bytes = Gif(4, 4, kFourColors,
                                small + Frame(1, 1, 3, 1, "", 2, LiteralCodes({2, 1, 0})) +
                                    Frame(0, 0, 100, 100, "", 2, PackCodes({4, 1, 2}, 3)));
  TImageIO io;
  TWatch watch(io);
  const auto load = [&](int Index) {
    watch.Clear();
    io.Params().SetImageIndex(Index);
    TMemoryStream stream(bytes);
    io.LoadFromStreamFormat(stream, ioGIF);
  };
  load(1);
  ASSERT_FALSE(io.GetAborting());
  const TSamples before = ContainerSamples(*io.GetPxBitmap());
  {
    struct TCapReset {
      ~TCapReset() { SetAllocationCapForTesting(-1); }
    } reset;
    SetAllocationCapForTesting(5000);  // the last frame has 10000 indices
    EXPECT_TRUE(ReadFrame(bytes, 2)->Aborting);
    load(2);
    EXPECT_TRUE(io.GetAborting());
    watch.ExpectOneFinalReport();
    // The colours stay; a load drops the alpha channel first.
    const TSamples after = ContainerSamples(*io.GetPxBitmap());
    ASSERT_EQ(after.Width, before.Width);
    ASSERT_EQ(after.Height, before.Height);
    for (int y = 0; y < after.Height; ++y)
      for (int x = 0; x < after.Width; ++x)
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(after.Rgba(x, y)[c], before.Rgba(x, y)[c]) << x << "," << y;
  }
  // With room the frame loads.
  load(2);
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(io.GetPxBitmap()->GetWidth(), 100);
}

// ---------------------------------------------------------------- against the tools

class GifFiles : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("gifsicle");
    REQUIRE_TOOL(kConvert);
  }
  std::filesystem::path At(const std::string& name) const { return dir / name; }
  // The frame count gifsicle --info gives.
  static int GifsicleFrames(const std::filesystem::path& file) {
    const std::string info = MustRun("gifsicle --info " + Q(file));
    std::istringstream first(info);
    std::string star, name;
    int count = 0;
    first >> star >> name >> count;
    return count;
  }
  TTempDir dir;
};

TEST_F(GifFiles, EveryTableSizeDecodesAsImageMagickDoes) {
  std::vector<std::string> files;
  std::string make = kConvert + " -seed 7 -size 21x13 plasma: +dither";
  std::string interlace = "true";
  for (const int colors : {2, 4, 8, 16, 32, 64, 128, 256}) {
    const std::string name = "c" + std::to_string(colors);
    make += " \\( +clone -colors " + std::to_string(colors) + " -write " + name + ".gif +delete \\)";
    interlace += " && gifsicle -i " + name + ".gif -o " + name + "i.gif";
    files.push_back(At(name + ".gif").string());
    files.push_back(At(name + "i.gif").string());
  }
  const std::string commands = "cd " + Q(dir.Path()) + " && " + make + " null: && " + interlace;
  MustRun(commands);
  ASSERT_NE(MustRun("gifsicle --info " + Q(files[3])).find("interlaced"), std::string::npos);
  const std::vector<TSamples> expected = MagickSamplesOf(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    TLoad load = LoadFile(files[i]);
    ASSERT_FALSE(load.Aborting());
    load.Watch->ExpectOneFinalReport();
    ExpectSameImage(ContainerSamples(load.Bitmap()), WithoutAlpha(expected[i]));
    EXPECT_EQ(load.Params().fFileType, ioGIF);
    EXPECT_EQ(load.Params().GetImageCount(), 1);
  }
}

// Frames whose codes go on past a full table (a deferred clear): written by
// hand, and gifsicle's copies of compressible pictures, decode as
// ImageMagick decodes them.
TEST_F(GifFiles, DeferredClearsDecodeAsImageMagickDoes) {
  std::vector<std::pair<int, int>> codes = FillTable();
  codes.insert(codes.end(), {{2, 12}, {6, 12}, {4095, 12}, {3, 12}, {4, 12}, {2, 3}, {6, 3}, {5, 3}});
  // 4091 literals from filling the table and 9 pixels after it.
  WriteFileBytes(At("hand.gif"), Gif(100, 41, kFourColors, Frame(0, 0, 100, 41, "", 2, PackCodes(codes))));
  MustRun("cd " + Q(dir.Path()) + " && " + kConvert +
          " -size 640x480 pattern:checkerboard -write checks.gif +delete pattern:hexagons -write hexagons.gif null:" +
          " && gifsicle checks.gif -o checks-gifsicle.gif && gifsicle -i hexagons.gif -o hexagons-gifsicle.gif");
  const std::vector<std::string> files{At("hand.gif").string(), At("checks-gifsicle.gif").string(),
                                       At("hexagons-gifsicle.gif").string()};
  const std::vector<TSamples> expected = MagickSamplesOf(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    TLoad load = LoadFile(files[i]);
    ASSERT_FALSE(load.Aborting());
    ExpectSameImage(ContainerSamples(load.Bitmap()), WithoutAlpha(expected[i]));
  }
}

TEST_F(GifFiles, FramesAloneAtTheirPlaceWithComments) {
  MustRun("cd " + Q(dir.Path()) + " && " + kConvert +
          " -size 6x4 xc:red -write r.gif +delete -size 3x5 gradient:blue-yellow -colors 8 -write b.gif +delete" +
          " -size 4x4 xc:lime g.gif" +
          // (gifsicle 1.93 crashes when one command gives two comments.)
          " && gifsicle --comment first r.gif -o rc.gif && gifsicle --comment 'second one' b.gif -o bc.gif" +
          " && gifsicle rc.gif -p 2,1 bc.gif -p 1,3 g.gif -o three.gif" +
          " && gifsicle --loopcount=0 three.gif -o looping.gif");
  const auto three = At("three.gif");
  ASSERT_EQ(GifsicleFrames(three), 3);
  TRead read;
  read.Params.SetImageIndex(1);
  TPxWideFileStream file(three.u16string(), fmOpenRead);
  TProgressRec progress;
  progress.Aborting = &read.Aborting;
  ReadGifStream(file, read.Bitmap, read.Frames, read.Params, progress, false, read.Mask, false);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Frames, 3);
  EXPECT_EQ(read.Params.fGIF_XPos, 2);
  EXPECT_EQ(read.Params.fGIF_YPos, 1);
  ExpectSameImage(ContainerSamples(read.Bitmap), WithoutAlpha(MagickSamples(three.string() + "[1]")));
  EXPECT_EQ(read.Params.fGIF_Comments, (std::vector<std::u16string>{u"first", u"second one"}));
  // The composing load reads the file once per frame; the comments still come once.
  TLoad composed = LoadFile(three, [](TImageIO& Io) { Io.Params().SetImageIndex(2); });
  ASSERT_FALSE(composed.Aborting());
  EXPECT_EQ(composed.Params().fGIF_Comments, (std::vector<std::u16string>{u"first", u"second one"}));

  // The animation test and the frame count.
  EXPECT_FALSE(TryIsAnimatedGif(three.u16string()));
  EXPECT_TRUE(TryIsAnimatedGif(At("looping.gif").u16string()));
  EXPECT_FALSE(TryIsAnimatedGif(At("missing.gif").u16string()));
  const std::string before = ReadFileBytes(three);
  EXPECT_EQ(TryCountGifFrames(three.u16string()), 3);
  EXPECT_EQ(ReadFileBytes(three), before);
  EXPECT_EQ(TryCountGifFrames(At("missing.gif").u16string()), 0);

  // Removing the middle frame leaves the others as they were.
  EXPECT_FALSE(DeleteGifFileFrame(three.u16string(), 3));
  EXPECT_TRUE(DeleteGifFileFrame(three.u16string(), 1));
  EXPECT_EQ(GifsicleFrames(three), 2);
  const std::vector<TSamples> left = MagickSamplesOf({three.string() + "[1]", At("g.gif").string()});
  ExpectSameImage(left[0], left[1]);
}

}  // namespace
}  // namespace folio::imaging

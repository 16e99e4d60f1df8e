// The container's snapshot against a writer of the same layout in Python's
// struct module, and its digest against Python's hashlib.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tests/imaging/io/ResampleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::HexOf;

// A failing script is recorded but does not stop the caller, which then compares against whatever
// was printed. ASSERT can't be used here because it needs a function returning void.
std::string RunPython(const std::string& Script) {
  folio::test::TTempDir dir;
  const auto file = dir / "script.py";
  folio::test::WriteFileBytes(file, Script);
  const folio::test::TRunResult result = folio::test::RunCommand("python3 " + folio::test::ShellQuote(file.string()));
  EXPECT_EQ(result.ExitCode, 0) << Script;
  return result.Output;
}

std::string Snapshot(TPxBitmap& Image) {
  // The buffer gets exactly the announced size, so CalcRAWSize and the writer must agree on every
  // byte. Passing no stream selects the buffer as the target.
  std::string bytes(static_cast<size_t>(Image.CalcRAWSize()), '\0');
  Image.SaveRAWToBufferOrStream(reinterpret_cast<uint8_t*>(bytes.data()), nullptr);
  return bytes;
}

// Python statements that print the snapshot as Python's struct writes it
// from the container's fields and its rows (given as hex, top row first,
// padding included), as one line of hex.
std::string PythonSnapshot(TPxBitmap& Image) {
  std::string rows;
  for (int y = 0; y < Image.GetHeight(); ++y)
    rows += HexOf(std::string(reinterpret_cast<const char*>(Image.GetScanline(y)), Image.GetRowLen()));
  std::string palette;
  for (int i = 0; i < Image.GetPaletteLength(); ++i) {
    const TRGB c = Image.GetPaletteColor(i);
    // Palette entries are stored blue, green, red.
    palette += HexOf(std::string{static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)});
  }
  // Becomes either the Python word None or a quoted hex string, so the script itself can decide
  // whether to write the alpha part.
  std::string alpha = "None";
  std::string alphaFull = "0";
  if (Image.HasAlphaChannel()) {
    TPxBitmap& a = *Image.GetAlphaChannel();
    alpha = "'";
    // The alpha rows use the channel's own row length, which can differ from that of the image.
    for (int y = 0; y < a.GetHeight(); ++y)
      alpha += HexOf(std::string(reinterpret_cast<const char*>(a.GetScanline(y)), a.GetRowLen()));
    alpha += "'";
    alphaFull = a.GetFull() ? "1" : "0";
  }
  const int32_t* offsets = Image.GetChannelOffset();
  std::string script = "palette = bytes.fromhex('" + palette + "')\n";
  script +=
      "out = b'TPxBITMAPRAW' + struct.pack('<ii', 0, " + std::to_string(Image.GetPaletteLength()) + ") + palette\n";
  // The < means little-endian without padding, so the fields follow the 20 bytes of signature,
  // version and palette length directly when there is no palette: width at 20, height at 24,
  // format at 28, bit alignment at 71, rows from 75. The damaged-data test patches these offsets,
  // so a change of layout must be carried over there.
  script += "out += struct.pack('<iiBBiddiiiiBii', " + std::to_string(Image.GetWidth()) + ", " +
            std::to_string(Image.GetHeight()) + ", " + std::to_string(Image.GetPixelFormat()) + ", " +
            (Image.GetFull() ? "1" : "0") + ", " + std::to_string(Image.GetPaletteUsed()) + ", " +
            std::to_string(Image.GetBlackValue()) + ", " + std::to_string(Image.GetWhiteValue()) + ", " +
            std::to_string(offsets[0]) + ", " + std::to_string(offsets[1]) + ", " + std::to_string(offsets[2]) + ", " +
            std::to_string(offsets[3]) + ", " + (Image.GetEnableChannelOffset() ? "1" : "0") + ", " +
            std::to_string(Image.GetContrast()) + ", " + std::to_string(Image.GetBitAlignment()) + ")\n";
  script += "out += bytes.fromhex('" + rows + "')\n";
  script += "alpha = " + alpha + "\n";
  // This flag byte is written in either case; the alpha rows and their own full flag follow only
  // when it is 1.
  script += "out += struct.pack('<B', 0 if alpha is None else 1)\n";
  script += "if alpha is not None: out += bytes.fromhex(alpha) + struct.pack('<B', " + alphaFull + ")\n";
  // One line per image lets the caller read the results back in step with its list.
  script += "print(out.hex())\n";
  return script;
}

TEST(Snapshot, BytesEqualAnIndependentWriterAndLoadBack) {
  REQUIRE_TOOL("python3");
  // 2 x 2 24-bit without palette or alpha: 75 + 16 + 1 = 92 bytes.
  auto small =
      test::MakeImage(2, 2, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x + 2 * y + 10 * b); });
  // Each row has 2 * 3 = 6 pixel bytes padded to 8, giving the 16; the last byte is the alpha
  // flag.
  EXPECT_EQ(small->CalcRAWSize(), 92);

  auto palette = test::MakeImage(5, 3, px8p, [](int x, int y, int) { return static_cast<uint8_t>(x * y); });
  for (int i = 0; i < 256; ++i)
    palette->SetPaletteColor(i, TRGB{static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i)});
  // The used count is a field of its own: 17 here, while all 256 entries are still written.
  palette->SetPaletteUsed(17);

  auto settings =
      test::MakeImage(3, 4, px16g, [](int x, int y, int b) { return static_cast<uint8_t>(x * 40 + y + b); });
  // std::to_string prints six decimals, so the two levels must be exact within that; a value such
  // as 1.0 / 3 would reach Python rounded and the bytes would differ.
  settings->SetBlackValue(12.5);
  settings->SetWhiteValue(60000.25);
  settings->SetContrast(-30);
  // A negative offset and one above 65535 show that the fields are signed and 32 bits wide.
  settings->SetChannelOffset(0, -5);
  settings->SetChannelOffset(2, 70000);
  settings->SetEnableChannelOffset(true);
  settings->SetFull(true);

  auto withAlpha = test::MakeImage(7, 2, px1g, [](int x, int, int) { return static_cast<uint8_t>(x % 2); });
  // No other step gives this image an alpha channel. Row 1 receives 0, 30 .. 180.
  for (int x = 0; x < 7; ++x) withAlpha->SetPixelAlpha(x, 1, static_cast<uint8_t>(x * 30));

  const std::vector<TPxBitmap*> images = {small.get(), palette.get(), settings.get(), withAlpha.get()};
  std::string script = "import struct\n";
  // One Python run serves all images; the loop below must visit them in the same order for the
  // lines to match.
  for (TPxBitmap* image : images) script += PythonSnapshot(*image);
  std::istringstream expected(RunPython(script));
  for (TPxBitmap* image : images) {
    SCOPED_TRACE(image->GetPixelFormat());
    const std::string bytes = Snapshot(*image);
    std::string line;
    std::getline(expected, line);
    EXPECT_EQ(HexOf(bytes), line);

    // Through a stream as well, and back into a fresh container.
    folio::TMemoryStream stream;
    image->SaveRAWToBufferOrStream(nullptr, &stream);
    EXPECT_TRUE(stream.DataString() == bytes);
    TPxBitmap loaded;
    // Saving left the position at the end of the stream, where loading would find nothing.
    stream.Seek(0, TSeekOrigin::soBeginning);
    ASSERT_TRUE(loaded.LoadRAWFromBufferOrStream(nullptr, 0, &stream));
    // Saving the loaded container again checks all stored fields at once, without a getter for
    // each.
    EXPECT_TRUE(Snapshot(loaded) == bytes);
    TPxBitmap fromBuffer;
    ASSERT_TRUE(
        fromBuffer.LoadRAWFromBufferOrStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr));
    EXPECT_EQ(fromBuffer.GetPaletteLength(), image->GetPaletteLength());
    EXPECT_EQ(fromBuffer.HasAlphaChannel(), image->HasAlphaChannel());
    EXPECT_TRUE(Snapshot(fromBuffer) == bytes);
  }
}

TEST(Snapshot, DamagedDataIsRefusedAndLeavesTheContainer) {
  auto source = test::MakeImage(4, 3, px24RGB, [](int x, int y, int b) { return static_cast<uint8_t>(x * y + b); });
  const std::string good = Snapshot(*source);
  // Overwrites as many bytes as it inserts, so the total length stays right and only the patched
  // field can cause the refusal.
  const auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // Multi-byte values are little-endian: 2C 01 00 00 is 300, above the 256 entries of a palette,
  // and FF FF FF 7F is the largest signed 32-bit height. Cutting at 80 leaves 5 of the 36 row
  // bytes after the 75-byte header.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"twelfth signature byte", patched(11, "X")},
      {"negative version", patched(12, std::string("\xFF\xFF\xFF\xFF", 4))},
      {"palette of 300", patched(16, std::string("\x2C\x01\x00\x00", 4))},
      {"pixel format 11", patched(28, "\x0B")},
      {"pixel format pxnull", patched(28, std::string(1, '\0'))},
      {"zero width", patched(20, std::string(4, '\0'))},
      {"huge height", patched(24, std::string("\xFF\xFF\xFF\x7F", 4))},
      {"odd alignment", patched(71, std::string("\x05\x00\x00\x00", 4))},
      {"rows cut short", good.substr(0, 80)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new container per case, unlike the snapshot in both size and format, so even a partly
    // applied load shows in the checks after it.
    auto image = test::MakeImage(2, 2, px8g, [](int, int, int) { return uint8_t{42}; });
    EXPECT_FALSE(
        image->LoadRAWFromBufferOrStream(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(), nullptr));
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetPixelFormat(), px8g);
    EXPECT_EQ(image->GetPixelByte(1, 1), 42);
  }
}

TEST(Snapshot, DigestOfTheRowsLastFirstAndThePalette) {
  REQUIRE_TOOL("python3");
  auto image = test::MakeImage(5, 3, px8p, [](int x, int y, int) { return static_cast<uint8_t>(x * 9 + y); });
  for (int i = 0; i < 256; ++i) image->SetPaletteColor(i, TRGB{static_cast<uint8_t>(i), 1, 2});
  std::string rows;  // physical rows, last first
  // The digest runs over rows in the order GetRow numbers them, from the last to the first,
  // padding included: 8 bytes per row for 5 pixels.
  for (int y = image->GetHeight() - 1; y >= 0; --y)
    rows += HexOf(std::string(reinterpret_cast<const char*>(image->GetRow(y)), image->GetRowLen()));
  std::string palette;
  // The braces build a string of three characters, so entry 0 with its zero byte is kept in full.
  for (int i = 0; i < 256; ++i) palette += HexOf(std::string{static_cast<char>(i), 1, 2});
  const struct {
    int Id;
    const char* Name;
  } algorithms[] = {{0x8003, "md5"}, {0x8004, "sha1"}, {0x800C, "sha256"}, {0x800D, "sha384"}, {0x800E, "sha512"}};
  std::string script = "import hashlib\ndata = bytes.fromhex('" + rows + palette + "')\n";
  for (const auto& a : algorithms) script += "print(hashlib.new('" + std::string(a.Name) + "', data).hexdigest())\n";
  std::istringstream expected(RunPython(script));
  for (const auto& a : algorithms) {
    std::string line;
    std::getline(expected, line);
    // The digest comes back as lower-case hex, the form hexdigest prints.
    EXPECT_EQ(image->GetHash(a.Id), line) << a.Name;
  }
  // The inner handler checks the message and then rethrows; without the rethrow EXPECT_THROW would
  // see no exception and fail.
  EXPECT_THROW(
      {
        try {
          image->GetHash(0x1234);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Unable to create Crypto Hash");
          throw;
        }
      },
      Exception);
}

}  // namespace
}  // namespace folio::imaging

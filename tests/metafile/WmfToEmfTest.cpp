// The WMF translation: frames, records to their EMF twins, object slots to
// handles, text through Windows-1252, bitmaps to EMR_STRETCHDIBITS, and
// damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metafile/EmfReader.h"
#include "metafile/EmfWriter.h"
#include "metafile/WmfToEmf.h"
#include "platform/ByteOrder.h"
#include "tests/metafile/WmfBuilder.h"

namespace folio::metafile {
namespace {

struct TTranslated {
  TEmfHeader Header;
  std::vector<std::vector<uint8_t>> Records;  // after the header and the five mapping records
  std::vector<uint32_t> Types;
};

TTranslated Translate(const std::vector<uint8_t>& Wmf) {
  TTranslated result;
  const std::optional<std::vector<uint8_t>> emf = WmfToEmf(Wmf);
  EXPECT_TRUE(emf.has_value());
  if (!emf) return result;
  TEmfReader reader(*emf);
  EXPECT_TRUE(reader.IsValid());
  result.Header = reader.Header();
  TEmfRecord record;
  int index = 0;
  while (reader.Next(record)) {
    if (index++ < 6 || record.Type() == EMR_EOF) continue;
    result.Records.emplace_back(record.Bytes().begin(), record.Bytes().end());
    result.Types.push_back(record.Type());
  }
  EXPECT_FALSE(reader.FramingError());
  return result;
}

TEmfRecord View(const std::vector<uint8_t>& Bytes) { return TEmfRecord(Bytes, 0); }

// A region filled keeps its logical units (GDI fills regions in them); a
// region made the clip is carried to the device's pixels.
TEST(WmfToEmf, FilledRegionsStayLogicalAndClipRegionsBecomeDevicePixels) {
  TWmfBuilder wmf;
  wmf.Record(0x020B, {20, 40});  // META_SETWINDOWORG: y, x
  // META_CREATEREGION (slot 0): one scan of one pair, 10..30 x 20..50.
  wmf.Record(0x06FF, {0, 6, 0, 0, 38, 1, 2, 10, 20, 30, 50, 2, 20, 50, 10, 30, 2});
  wmf.Record(0x02FC, {0, 0x00FF, 0, 0});  // META_CREATEBRUSHINDIRECT (slot 1)
  wmf.Record(0x0228, {0, 1});             // META_FILLREGION: region 0, brush 1
  wmf.Record(0x012C, {0});                // META_SELECTCLIPREGION
  // A placeable box 0..200 x 0..100 at 96 per inch: the window origin
  // (40, 20) lies on the device's (0, 0) after the box's own origin.
  const TTranslated t = Translate(wmf.File(2, 96, 200, 100));
  std::vector<TEmfRect> filled, clipped;
  for (size_t i = 0; i < t.Types.size(); ++i) {
    const TEmfRecord r = View(t.Records[i]);
    if (t.Types[i] == EMR_FILLRGN) filled = r.RegionRects(32, r.U32(24));
    if (t.Types[i] == EMR_EXTSELECTCLIPRGN) clipped = r.RegionRects(16, r.U32(8));
  }
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].Left, 10);
  EXPECT_EQ(filled[0].Top, 20);
  EXPECT_EQ(filled[0].Right, 30);
  EXPECT_EQ(filled[0].Bottom, 50);
  ASSERT_EQ(clipped.size(), 1u);
  EXPECT_EQ(clipped[0].Left, 10 - 40);
  EXPECT_EQ(clipped[0].Top, 20 - 20);
  EXPECT_EQ(clipped[0].Right, 30 - 40);
  EXPECT_EQ(clipped[0].Bottom, 50 - 20);
}

// The advances the translation works out for text with character extra
// are in the window's x units, the font's height in its y units: a window
// twice as wide over the same picture doubles them.
TEST(WmfToEmf, TextAdvancesFollowTheWindowsXUnits) {
  const auto advances = [](int WindowWidth) {
    TWmfBuilder wmf;
    wmf.Record(0x020C, {256, WindowWidth});  // META_SETWINDOWEXT: y, x
    std::string font(18, '\0');
    font[0] = static_cast<char>(-30 & 0xFF);  // height -30
    font[1] = static_cast<char>(0xFF);
    font[8] = static_cast<char>(400 & 0xFF);  // weight 400
    font[9] = static_cast<char>(400 >> 8);
    wmf.Record(0x02FB, {}, font + std::string("Arial\0", 6));
    wmf.Record(0x012D, {0});                                                            // META_SELECTOBJECT
    wmf.Record(0x0108, {1});                                                            // META_SETTEXTCHAREXTRA 1
    wmf.Record(0x0521, {8}, std::string("Pictures") + std::string("\x14\0\x0a\0", 4));  // TEXTOUT
    const TTranslated t = Translate(wmf.File(1, 96, 384, 256));
    int64_t sum = 0;
    for (size_t i = 0; i < t.Types.size(); ++i)
      if (t.Types[i] == EMR_EXTTEXTOUTW) {
        const TEmfRecord r = View(t.Records[i]);
        EXPECT_NE(r.U32(72), 0u);
        for (uint32_t k = 0; k < r.U32(44); ++k) sum += r.I32(r.U32(72) + 4 * k) - 1;
      }
    return sum;
  };
  const int64_t square = advances(384), wide = advances(768);
  ASSERT_GT(square, 0);
  EXPECT_NEAR(static_cast<double>(wide) / static_cast<double>(square), 2.0, 0.05) << square << " " << wide;
}

// Text with character extra and no font selected is spaced by the font a
// device context starts with: "MS Sans Serif" in a cell 16 units high, as
// a logical font of that face and cell spaces it.
TEST(WmfToEmf, TextWithoutAFontIsSpacedByTheDefaultFont) {
  const auto advances = [](bool SelectFont) {
    TWmfBuilder wmf;
    if (SelectFont) {
      std::string font(18, '\0');
      font[0] = 16;  // a cell 16 high
      font[8] = static_cast<char>(400 & 0xFF);
      font[9] = static_cast<char>(400 >> 8);
      wmf.Record(0x02FB, {}, font + std::string("MS Sans Serif\0", 14));
      wmf.Record(0x012D, {0});  // META_SELECTOBJECT
    }
    wmf.Record(0x0108, {1});                                                            // META_SETTEXTCHAREXTRA 1
    wmf.Record(0x0521, {8}, std::string("Pictures") + std::string("\x14\0\x0a\0", 4));  // TEXTOUT
    const TTranslated t = Translate(wmf.File(1, 96, 384, 256));
    std::vector<int32_t> dx;
    for (size_t i = 0; i < t.Types.size(); ++i)
      if (t.Types[i] == EMR_EXTTEXTOUTW) {
        const TEmfRecord r = View(t.Records[i]);
        for (uint32_t k = 0; k < r.U32(44) && r.U32(72) != 0; ++k) dx.push_back(r.I32(r.U32(72) + 4 * k));
      }
    return dx;
  };
  const std::vector<int32_t> byDefault = advances(false);
  ASSERT_EQ(byDefault.size(), 8u);
  EXPECT_EQ(byDefault, advances(true));
}

TEST(WmfToEmf, APlaceableFileTakesItsFrameFromTheBox) {
  TWmfBuilder wmf;
  wmf.Record(0x041B, {40, 30, 20, 10});  // META_RECTANGLE: bottom, right, top, left
  const std::vector<uint8_t> file = wmf.File(0, 1440, 1440, 720);
  const std::optional<std::vector<uint8_t>> emf = WmfToEmf(file);
  ASSERT_TRUE(emf.has_value());
  TEmfReader reader(*emf);
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.Header().Frame.Right, 2540);
  EXPECT_EQ(reader.Header().Frame.Bottom, 1270);
  EXPECT_EQ(reader.Header().WidthPixels(), 96);
  EXPECT_EQ(reader.Header().HeightPixels(), 48);
  // The mapping: anisotropic, the box onto the picture's pixels.
  std::vector<std::pair<uint32_t, std::vector<int32_t>>> seen;
  TEmfRecord record;
  while (reader.Next(record)) {
    std::vector<int32_t> fields;
    for (size_t at = 8; at + 4 <= record.Size(); at += 4) fields.push_back(record.I32(at));
    seen.emplace_back(record.Type(), fields);
  }
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[1], (std::pair<uint32_t, std::vector<int32_t>>{EMR_SETMAPMODE, {8}}));
  EXPECT_EQ(seen[3], (std::pair<uint32_t, std::vector<int32_t>>{EMR_SETWINDOWEXTEX, {1440, 720}}));
  EXPECT_EQ(seen[5], (std::pair<uint32_t, std::vector<int32_t>>{EMR_SETVIEWPORTEXTEX, {96, 48}}));
  EXPECT_EQ(seen[6], (std::pair<uint32_t, std::vector<int32_t>>{EMR_RECTANGLE, {10, 20, 30, 40}}));
  EXPECT_EQ(seen[7].first, EMR_EOF);
}

TEST(WmfToEmf, APlainFileTakesItsFirstWindowExtentAsPixelsOrIsRefused) {
  TWmfBuilder wmf;
  wmf.Record(0x020B, {5, 7});      // META_SETWINDOWORG y, x
  wmf.Record(0x020C, {100, 200});  // META_SETWINDOWEXT y, x
  wmf.Record(0x020C, {10, 20});
  const TTranslated t = Translate(wmf.File(0));
  EXPECT_EQ(t.Header.WidthPixels(), 200);
  EXPECT_EQ(t.Header.HeightPixels(), 100);
  ASSERT_EQ(t.Types.size(), 3u);
  EXPECT_EQ(t.Types[0], EMR_SETWINDOWORGEX);
  EXPECT_EQ(View(t.Records[0]).I32(8), 7);
  EXPECT_EQ(View(t.Records[1]).I32(12), 100);

  TWmfBuilder sizeless;
  sizeless.Record(0x041B, {40, 30, 20, 10});
  EXPECT_FALSE(WmfToEmf(sizeless.File(0)).has_value());
  TWmfBuilder zero;
  zero.Record(0x020C, {0, 200});
  EXPECT_FALSE(WmfToEmf(zero.File(0)).has_value());
  EXPECT_FALSE(WmfToEmf(TWmfBuilder().File(0, 0, 100, 100)).has_value());  // 0 units per inch
  EXPECT_FALSE(IsWmf(std::vector<uint8_t>(40, 0)));
}

TEST(WmfToEmf, ObjectSlotsBecomeHandlesAndAreReused) {
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  wmf.Record(0x02FA, {0, 3, 0, 0x00FF, 0});    // pen, width 3, red -> slot 0
  wmf.Record(0x02FC, {0, 0xFF00, 0x0000, 0});  // brush, green -> slot 1
  wmf.Record(0x012D, {1});                     // select the brush
  wmf.Record(0x01F0, {0});                     // delete the pen
  wmf.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // brush, blue -> slot 0 again
  wmf.Record(0x012D, {7});                     // a slot past the table
  wmf.Record(0x02FC, {0, 0, 0, 0});            // no slot left: dropped
  wmf.Record(0x012D, {0});
  const TTranslated t = Translate(wmf.File(2));
  EXPECT_EQ(t.Header.Handles, 3);
  const std::vector<uint32_t> expected = {EMR_SETWINDOWEXTEX, EMR_CREATEPEN,    EMR_CREATEBRUSHINDIRECT,
                                          EMR_SELECTOBJECT,   EMR_DELETEOBJECT, EMR_CREATEBRUSHINDIRECT,
                                          EMR_SELECTOBJECT};
  ASSERT_EQ(t.Types, expected);
  EXPECT_EQ(View(t.Records[1]).U32(8), 1u);  // slot 0 is handle 1
  EXPECT_EQ(View(t.Records[1]).I32(16), 3);  // width
  EXPECT_EQ(View(t.Records[1]).U32(24), 0xFFu);
  EXPECT_EQ(View(t.Records[2]).U32(8), 2u);
  EXPECT_EQ(View(t.Records[2]).U32(16), 0xFF00u);
  EXPECT_EQ(View(t.Records[3]).U32(8), 2u);
  EXPECT_EQ(View(t.Records[4]).U32(8), 1u);
  EXPECT_EQ(View(t.Records[5]).U32(8), 1u);
  EXPECT_EQ(View(t.Records[5]).U32(16), 0xFF0000u);
  EXPECT_EQ(View(t.Records[6]).U32(8), 1u);

  // No slots at all: objects are never made nor selected.
  TWmfBuilder none;
  none.Record(0x020C, {100, 100});
  none.Record(0x02FC, {0, 0xFF00, 0, 0});
  none.Record(0x012D, {0});
  EXPECT_EQ(Translate(none.File(0)).Types, std::vector<uint32_t>{EMR_SETWINDOWEXTEX});
}

TEST(WmfToEmf, TextIsReadAsWindows1252) {
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  wmf.Record(0x0521, {3}, std::string("\x80\xe9z", 3) + std::string("\0\x14\0\x0a\0", 5));  // TEXTOUT, y 20, x 10
  wmf.Record(0x0A32, {30, 40, 2, 0}, std::string("ab") + std::string("\x07\0\x09\0", 4));   // EXTTEXTOUT with dx
  const TTranslated t = Translate(wmf.File(0));
  ASSERT_EQ(t.Types.size(), 3u);
  ASSERT_EQ(t.Types[1], EMR_EXTTEXTOUTW);
  const TEmfRecord text = View(t.Records[1]);
  EXPECT_EQ(text.Point(36).X, 10);
  EXPECT_EQ(text.Point(36).Y, 20);
  EXPECT_EQ(text.Utf16(text.U32(48), text.U32(44)), u"\u20ac\u00e9z");
  EXPECT_EQ(text.U32(72), 0u);  // no advances
  const TEmfRecord ext = View(t.Records[2]);
  EXPECT_EQ(ext.Point(36).X, 40);
  EXPECT_EQ(ext.Point(36).Y, 30);
  EXPECT_EQ(ext.Utf16(ext.U32(48), 2), u"ab");
  EXPECT_EQ(ext.Int32s(ext.U32(72), 2), (std::vector<int32_t>{7, 9}));
}

TEST(WmfToEmf, FontsArePassedOnWithTheirFaceName) {
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  std::string font;
  for (int v : {-24, 0, 900, 0, 700}) TWmfBuilder::Put16(font, static_cast<uint16_t>(v));
  font += std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8) + "Arial";
  font.push_back('\0');
  wmf.Record(0x02FB, {}, font);
  const TTranslated t = Translate(wmf.File(1));
  ASSERT_EQ(t.Types.size(), 2u);
  ASSERT_EQ(t.Types[1], EMR_EXTCREATEFONTINDIRECTW);
  const TEmfRecord r = View(t.Records[1]);
  EXPECT_EQ(r.I32(12), -24);
  EXPECT_EQ(r.I32(20), 900);
  EXPECT_EQ(r.I32(28), 700);
  EXPECT_EQ(r.U8(32), 1);  // italic
  EXPECT_EQ(r.FaceName(40), u"Arial");
}

TEST(WmfToEmf, BitmapRecordsBecomeStretchDibits) {
  // A 2 x 1 24-bit DIB: BITMAPINFOHEADER and one row of 8 bytes.
  std::string dib;
  for (uint32_t v : {40u, 2u, 1u}) TWmfBuilder::Put32(dib, v);
  TWmfBuilder::Put16(dib, 1);
  TWmfBuilder::Put16(dib, 24);
  dib += std::string(24, '\0');
  dib += std::string("\x01\x02\x03\x04\x05\x06\0\0", 8);
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  // META_STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst.
  wmf.Record(0x0F43, {0x0020, 0x00CC, 0, 1, 2, 0, 0, 50, 60, 5, 6}, dib);
  // META_DIBSTRETCHBLT without a bitmap: a pattern fill.
  wmf.Record(0x0B41, {0x0021, 0x00F0, 1, 1, 0, 0, 0, 10, 20, 3, 4});
  const TTranslated t = Translate(wmf.File(0));
  ASSERT_EQ(t.Types.size(), 3u);
  ASSERT_EQ(t.Types[1], EMR_STRETCHDIBITS);
  const TEmfRecord r = View(t.Records[1]);
  EXPECT_EQ(r.I32(24), 6);   // xDest
  EXPECT_EQ(r.I32(28), 5);   // yDest
  EXPECT_EQ(r.I32(40), 2);   // cxSrc
  EXPECT_EQ(r.I32(72), 60);  // cxDest
  EXPECT_EQ(r.I32(76), 50);
  EXPECT_EQ(r.U32(68), 0x00CC0020u);
  const TDibView view = r.Dib(48, 52, 56, 60);
  EXPECT_EQ(view.Info.size(), 40u);
  ASSERT_EQ(view.Bits.size(), 8u);
  EXPECT_EQ(view.Bits[5], 6);
  ASSERT_EQ(t.Types[2], EMR_BITBLT);
  const TEmfRecord fill = View(t.Records[2]);
  EXPECT_EQ(fill.I32(24), 4);
  EXPECT_EQ(fill.I32(32), 20);
  EXPECT_EQ(fill.U32(40), 0x00F00021u);
  EXPECT_EQ(fill.U32(88), 0u);  // no bitmap
}

TEST(WmfToEmf, DamagedRecordsEndTheTranslationOrAreLeftOut) {
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  wmf.Record(0x0324, {50, 1, 2});  // a polygon of 50 points with one given: left out
  wmf.Record(0x041B, {4, 3, 2, 1});
  wmf.Raw(std::string("\0\0\0\0\x1b\x04", 6));  // a record of size 0: the end
  wmf.Record(0x041B, {8, 7, 6, 5});
  const TTranslated t = Translate(wmf.File(0));
  EXPECT_EQ(t.Types, (std::vector<uint32_t>{EMR_SETWINDOWEXTEX, EMR_RECTANGLE}));

  TWmfBuilder past;
  past.Record(0x020C, {100, 100});
  past.Raw(std::string("\xff\xff\0\0\x1b\x04", 6));  // a size past the end
  EXPECT_EQ(Translate(past.File(0)).Types, std::vector<uint32_t>{EMR_SETWINDOWEXTEX});
}

TEST(WmfToEmf, CommentEscapesBecomeGdiCommentsAndOtherEscapesAreLeftOut) {
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  wmf.Record(0x0626, {15, 5}, "notes");  // MFCOMMENT of 5 bytes
  wmf.Record(0x0626, {21, 2, 2});        // SETLINECAP: printers only
  wmf.Record(0x0626, {15, 40}, "ab");    // a comment longer than its record: left out
  wmf.Record(0x0626, {15});              // no length at all: left out
  wmf.Record(0x041B, {4, 3, 2, 1});
  const TTranslated t = Translate(wmf.File(0));
  ASSERT_EQ(t.Types, (std::vector<uint32_t>{EMR_SETWINDOWEXTEX, EMR_GDICOMMENT, EMR_RECTANGLE}));
  const TEmfRecord comment = View(t.Records[1]);
  EXPECT_EQ(comment.U32(8), 5u);
  EXPECT_EQ(comment.Bytes8(12, 5), "notes");
}

TEST(WmfToEmf, TheEmfKeptInCommentEscapesIsTakenWhenItIsWholeAndItsChecksumHolds) {
  // An EMF of 100 x 50 pixels, kept in a WMF whose own records draw
  // something else. Cut: the bytes of the second piece's record taken out
  // of the file; Unsound: the EMF's rectangle record claims more bytes than
  // it has.
  using TChecksum = TWmfBuilder::TChecksum;
  const struct {
    const char* Name;
    size_t Piece;
    TChecksum Checksum;
    bool Cut, Unsound, Taken;
  } cases[] = {
      {"in pieces, the WMF's words adding up to 0", 40, TChecksum::WordsAddUpToZero, false, false, true},
      {"in one piece, the complement of the EMF's words", 8192, TChecksum::ComplementOfEmfXor, false, false, true},
      {"the two's complement of the EMF's words", 40, TChecksum::NegatedEmfXor, false, false, true},
      {"a wrong checksum", 40, TChecksum::Wrong, false, false, false},
      {"a piece missing", 40, TChecksum::ComplementOfEmfXor, true, false, false},
      {"an EMF whose records run past it", 8192, TChecksum::WordsAddUpToZero, false, true, false},
  };
  for (const auto& c : cases) {
    TEmfWriter out;
    out.Record(EMR_ELLIPSE, {1, 2, 3, 4});
    std::vector<uint8_t> emf = out.Finish({0, 0, 99, 49}, {0, 0, 2646, 1323}, 1);
    if (c.Unsound) StoreLE32(emf.data() + LoadLE32(emf.data() + 4) + 4, 0x1000);
    TWmfBuilder wmf;
    wmf.Record(0x020C, {100, 100});
    wmf.EmbedEmf(emf, c.Piece, c.Checksum);
    wmf.Record(0x041B, {40, 30, 20, 10});
    std::vector<uint8_t> file = wmf.File(1);
    if (c.Cut) {
      const size_t second = 18 + 10 + LoadLE32(file.data() + 28) * 2;
      file.erase(file.begin() + static_cast<long>(second),
                 file.begin() + static_cast<long>(second + LoadLE32(file.data() + second) * 2));
    }
    const std::optional<std::vector<uint8_t>> translated = WmfToEmf(file);
    ASSERT_TRUE(translated.has_value()) << c.Name;
    EXPECT_EQ(*translated == emf, c.Taken) << c.Name;
    if (!c.Taken) {
      // The WMF's own records instead.
      const std::vector<uint32_t> types = Translate(file).Types;
      ASSERT_FALSE(types.empty()) << c.Name;
      EXPECT_EQ(types.back(), EMR_RECTANGLE) << c.Name;
    }
  }
}

TEST(WmfToEmf, PaletteChangesStayWithinTheSelectedPalette) {
  TWmfBuilder wmf;
  wmf.Record(0x020C, {100, 100});
  wmf.Record(0x0436, {0, 1}, std::string("\1\2\3\1", 4));  // ANIMATEPALETTE, no palette selected: dropped
  // A palette of two entries, red, green, blue, flags: the second PC_RESERVED.
  wmf.Record(0x00F7, {0x300, 2}, std::string("\x10\x20\x30\0\x40\x50\x60\1", 8));
  wmf.Record(0x0234, {0});
  wmf.Record(0x0436, {5, 1}, std::string("\1\2\3\0", 4));                       // past the palette: dropped
  wmf.Record(0x0436, {0, 3}, std::string("\1\2\3\0\4\5\6\0\7\x08\x09\0", 12));  // runs past it
  wmf.Record(0x0436, {0, 9}, std::string("\1\2\3\0", 4));                       // more entries than the record: dropped
  wmf.Record(0x0139, {3});                                                      // RESIZEPALETTE
  wmf.Record(0x0037, {2, 1}, std::string("\x0a\x0b\x0c\0", 4));                 // SETPALENTRIES into the added entry
  const TTranslated t = Translate(wmf.File(1));
  const std::vector<uint32_t> expected = {EMR_SETWINDOWEXTEX,    EMR_CREATEPALETTE, EMR_SELECTPALETTE,
                                          EMR_SETPALETTEENTRIES, EMR_RESIZEPALETTE, EMR_SETPALETTEENTRIES};
  ASSERT_EQ(t.Types, expected);
  // Animated: the first entry (not reserved) kept, the second's colour changed, its flag kept.
  const TEmfRecord animated = View(t.Records[3]);
  EXPECT_EQ(animated.U32(12), 0u);
  EXPECT_EQ(animated.U32(16), 2u);
  EXPECT_EQ(animated.U32(20), 0x00302010u);
  EXPECT_EQ(animated.U32(24), 0x01060504u);
  EXPECT_EQ(View(t.Records[4]).U32(12), 3u);
  const TEmfRecord set = View(t.Records[5]);
  EXPECT_EQ(set.U32(12), 2u);
  EXPECT_EQ(set.U32(16), 1u);
  EXPECT_EQ(set.U32(20), 0x000C0B0Au);
}

TEST(WmfToEmf, SplitsPackedBitmapsByTheirHeader) {
  std::vector<uint8_t> info(40 + 8, 0);
  StoreLE32(info.data(), 40);
  StoreLE16(info.data() + 14, 1);  // 1 bit: two colours
  EXPECT_EQ(DibInfoSize(info), 48u);
  EXPECT_EQ(DibInfoSize(info, 1), 44u);  // DIB_PAL_COLORS: 16-bit palette indexes
  StoreLE32(info.data() + 32, 1000);     // more colours than the bytes hold
  EXPECT_EQ(DibInfoSize(info), 0u);
  StoreLE32(info.data(), 41);
  EXPECT_EQ(DibInfoSize(info), 0u);
}

}  // namespace
}  // namespace folio::metafile

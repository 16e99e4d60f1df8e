// The EMF player: what the records draw where, and hostile metafiles that
// must end with what could be drawn, never a crash or a hang.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "imaging/io/imageio.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/qt/qtmetafile.h"
#include "metafile/WmfToEmf.h"
#include "platform/ByteOrder.h"
#include "tests/imaging/qt/MetafileTestSupport.h"

namespace folio::imaging {
namespace {

using namespace folio::imaging::test;
using namespace folio::metafile;

QImage PlayedOnRgb32(const std::vector<uint8_t>& Emf, int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Qt::white);
  PlayEmf(Emf, image);
  return image;
}

TEST(MetafilePlayer, StretchesTheFrameOverTheImage) {
  const std::vector<uint8_t> emf = MakeEmf(20, 10, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x0000FF);
    out.Record(EMR_RECTANGLE, {10, 0, 20, 5});  // the top right quarter
  });
  const QImage image = PlayedOnRgb32(emf, 40, 20);
  EXPECT_EQ(At(image, 30, 4), 0xFF0000u);
  EXPECT_EQ(At(image, 38, 8), 0xFF0000u);
  EXPECT_EQ(At(image, 10, 4), 0xFFFFFFu);
  EXPECT_EQ(At(image, 30, 14), 0xFFFFFFu);
}

TEST(MetafilePlayer, JustificationSpreadsItsExtraOverTheBreaksOfEachRun) {
  // "I I I" twice on black-on-white baselines: plain, then after
  // SetTextJustification(21 units, 2 breaks), where the first break gains
  // 11 units and the second 10 (the unit left over goes to the first).
  const std::vector<uint8_t> emf = MakeEmf(200, 60, [](TEmfWriter& out) {
    out.CreateFont(1, -20, 400, u"Arial");
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_SETTEXTALIGN, {24});  // TA_BASELINE
    out.TextOut(10, 20, u"I I I");
    out.Record(EMR_SETTEXTJUSTIFICATION, {21, 2});
    out.TextOut(10, 50, u"I I I");
  });
  const QImage image = PlayedOnRgb32(emf, 200, 60);
  const std::vector<int> plain = DarkRunStarts(image, 15, 0, 200), spread = DarkRunStarts(image, 45, 0, 200);
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(spread.size(), 3u);
  EXPECT_EQ(spread[0] - plain[0], 0);
  EXPECT_EQ(spread[1] - plain[1], 11);
  EXPECT_EQ(spread[2] - plain[2], 21);
}

TEST(MetafilePlayer, FollowsWindowViewportAndWorldTransform) {
  const std::vector<uint8_t> emf = MakeEmf(100, 100, [](TEmfWriter& out) {
    out.Record(EMR_SETMAPMODE, {8});
    out.Record(EMR_SETWINDOWEXTEX, {10, -10});  // y upwards, 10 units over the picture
    out.Record(EMR_SETVIEWPORTEXTEX, {100, 100});
    out.Record(EMR_SETWINDOWORGEX, {0, 10});
    SolidBrush(out, 1, 0x00FF00);
    out.Record(EMR_RECTANGLE, {0, 0, 5, 5});  // the bottom left quarter
    out.Begin(EMR_SETWORLDTRANSFORM);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 5.0f}) out.PutF32(v);
    out.End();
    SolidBrush(out, 2, 0xFF0000);
    out.Record(EMR_RECTANGLE, {0, 0, 5, 5});  // moved to the top right quarter
  });
  const QImage image = PlayedOnRgb32(emf, 100, 100);
  EXPECT_EQ(At(image, 20, 80), 0x00FF00u);
  EXPECT_EQ(At(image, 80, 20), 0x0000FFu);
  EXPECT_EQ(At(image, 20, 20), 0xFFFFFFu);
  EXPECT_EQ(At(image, 80, 80), 0xFFFFFFu);
}

TEST(MetafilePlayer, ClipsAndRestoresTheSavedState) {
  const std::vector<uint8_t> emf = MakeEmf(100, 100, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x000000);
    out.Record(EMR_SAVEDC, {});
    out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100});
    out.Record(EMR_RECTANGLE, {0, 0, 100, 50});  // only its left half shows
    out.Record(EMR_RESTOREDC, {-1});
    out.Record(EMR_RECTANGLE, {0, 60, 100, 100});  // the clip is gone
  });
  const QImage image = PlayedOnRgb32(emf, 100, 100);
  EXPECT_EQ(At(image, 25, 25), 0u);
  EXPECT_EQ(At(image, 75, 25), 0xFFFFFFu);
  EXPECT_EQ(At(image, 75, 80), 0u);
}

TEST(MetafilePlayer, FillsPathsWithTheirRule) {
  // Two nested squares in one path: the even-odd rule leaves the inner one empty.
  const std::vector<uint8_t> emf = MakeEmf(100, 100, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x000000);
    out.Record(EMR_BEGINPATH, {});
    for (int inset : {0, 30}) {
      out.Record(EMR_MOVETOEX, {inset, inset});
      out.Record(EMR_LINETO, {100 - inset, inset});
      out.Record(EMR_LINETO, {100 - inset, 100 - inset});
      out.Record(EMR_LINETO, {inset, 100 - inset});
      out.Record(EMR_CLOSEFIGURE, {});
    }
    out.Record(EMR_ENDPATH, {});
    out.Record(EMR_FILLPATH, {0, 0, 0, 0});
  });
  const QImage image = PlayedOnRgb32(emf, 100, 100);
  EXPECT_EQ(At(image, 10, 50), 0u);
  EXPECT_EQ(At(image, 50, 50), 0xFFFFFFu);
}

TEST(MetafilePlayer, DrawsBottomUpBitmapsTheRightWayUp) {
  // A 1 x 2 24-bit DIB, bottom-up: the first row in memory is the bottom one (blue).
  const std::vector<uint8_t> emf = MakeEmf(10, 20, [](TEmfWriter& out) {
    out.Begin(EMR_STRETCHDIBITS);
    out.PutRect({});
    for (int32_t v : {0, 0, 0, 0, 1, 2}) out.PutI32(v);
    out.Put32(80);
    out.Put32(40);
    out.Put32(120);
    out.Put32(8);
    out.Put32(0);
    out.Put32(0x00CC0020);
    out.PutI32(10);
    out.PutI32(20);
    for (uint32_t v : {40u, 1u, 2u}) out.Put32(v);
    out.Put16(1);
    out.Put16(24);
    for (int i = 0; i < 6; ++i) out.Put32(0);
    for (uint8_t v : {255, 0, 0, 0, 0, 0, 255, 0}) out.Put8(v);  // blue row, then red row
    out.End();
  });
  const QImage image = PlayedOnRgb32(emf, 10, 20);
  EXPECT_EQ(At(image, 5, 3), 0xFF0000u);
  EXPECT_EQ(At(image, 5, 16), 0x0000FFu);
}

// A 2 x 1 24-bit DIB (red, then green) through a record of the BitBlt kind:
// at (0, 0), 10 x 10, from the whole bitmap, with the raster field given.
void StretchRecord(TEmfWriter& Out, uint32_t Type, uint32_t Rop) {
  BltRecord(Out, Type, Rop, 10, TDib{InfoHeader(2, 1, 24), {0, 0, 255, 0, 255, 0, 0, 0}});
}

TEST(MetafilePlayer, BlendsAndKeysBitmaps) {
  const QImage stretched =
      PlayedOnRgb32(MakeEmf(10, 10, [](TEmfWriter& out) { StretchRecord(out, EMR_STRETCHBLT, 0x00CC0020); }), 10, 10);
  EXPECT_EQ(At(stretched, 2, 5), 0xFF0000u);
  EXPECT_EQ(At(stretched, 7, 5), 0x00FF00u);
  // Half opacity over white; the red left out.
  const QImage blended =
      PlayedOnRgb32(MakeEmf(10, 10, [](TEmfWriter& out) { StretchRecord(out, EMR_ALPHABLEND, 0x00800000); }), 10, 10);
  EXPECT_NEAR(qGreen(blended.pixel(2, 5)), 127, 2);
  EXPECT_EQ(qRed(blended.pixel(2, 5)), 255);
  const QImage keyed =
      PlayedOnRgb32(MakeEmf(10, 10, [](TEmfWriter& out) { StretchRecord(out, EMR_TRANSPARENTBLT, 0x0000FF); }), 10, 10);
  EXPECT_EQ(At(keyed, 2, 5), 0xFFFFFFu);
  EXPECT_EQ(At(keyed, 7, 5), 0x00FF00u);
}

TEST(MetafilePlayer, DrawsTextWithAnInstalledFace) {
  const std::vector<uint8_t> emf = MakeEmf(200, 60, [](TEmfWriter& out) {
    out.CreateFont(1, -40, 700, u"Arial");
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_SETTEXTCOLOR, {0});
    out.Record(EMR_SETTEXTALIGN, {24});  // baseline
    out.TextOut(10, 45, u"HHHH");
  });
  const QImage image = PlayedOnRgb32(emf, 200, 60);
  int dark = 0, darkAbove = 0, darkBelow = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        ++dark;
        if (y < 10) ++darkAbove;
        if (y > 46) ++darkBelow;
      }
  EXPECT_GT(dark, 600);                      // four bold capitals of about 28 pixels
  EXPECT_EQ(darkAbove, 0);                   // cap height under 30 pixels above the baseline
  EXPECT_EQ(darkBelow, 0);                   // nothing under the baseline
  EXPECT_EQ(At(image, 190, 30), 0xFFFFFFu);  // four H are narrower than 180 pixels
}

// ---- hostile metafiles

std::vector<uint8_t> Damaged(std::vector<uint8_t> Emf, size_t At, uint32_t Value) {
  if (At + 4 <= Emf.size()) StoreLE32(Emf.data() + At, Value);
  return Emf;
}

TEST(MetafilePlayer, HostileMetafilesEndWithWhatCouldBeDrawn) {
  const auto base = [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x0000FF);
    out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    out.Record(EMR_POLYGON16, {0, 0, 0, 0, 3, 0x00050000, 0x00000005, 0x00050005});
  };
  const std::vector<uint8_t> good = MakeEmf(20, 20, base);
  const size_t first = kEmfHeaderMinSize;  // the brush record
  std::vector<std::vector<uint8_t>> cases = {
      Damaged(good, first + 4, 0),
      Damaged(good, first + 4, 18),
      Damaged(good, first + 4, 0x7FFFFFF0),
      Damaged(good, 48, 0xFFFFFFF0),
      Damaged(good, 48, 100),
      Damaged(good, first + 8, 0x7FFF),                       // handle past the table
      Damaged(good, good.size() - 20 - 40 + 24, 0xFFFFFFFF),  // a count past its record
  };
  cases.push_back(MakeEmf(20, 20, [](TEmfWriter& out) {
    for (int i = 0; i < 1000000; ++i) out.Record(EMR_SAVEDC, {});
    out.Record(EMR_RESTOREDC, {INT32_MIN});
    out.Record(EMR_RESTOREDC, {-999999});
    out.Record(EMR_RESTOREDC, {INT32_MAX});
    out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
  }));
  const size_t kBitmapPastItsBits = cases.size();
  cases.push_back(MakeEmf(20, 20, [](TEmfWriter& out) {
    // A DIB larger than its bits, and RLE8 runs past its rows.
    for (uint32_t compression : {0u, 1u}) {
      out.Begin(EMR_STRETCHDIBITS);
      out.PutRect({});
      for (int32_t v : {0, 0, 0, 0, 1000, 1000}) out.PutI32(v);
      out.Put32(80);
      out.Put32(40 + 1024);
      out.Put32(80 + 40 + 1024);
      out.Put32(8);
      out.Put32(0);
      out.Put32(0x00CC0020);
      out.PutI32(20);
      out.PutI32(20);
      for (uint32_t v : {40u, 1000u, 1000u}) out.Put32(v);
      out.Put16(1);
      out.Put16(8);
      out.Put32(compression);
      for (int i = 0; i < 5; ++i) out.Put32(0);
      for (int i = 0; i < 1024; ++i) out.Put8(0);
      for (uint8_t v : {255, 7, 255, 7, 0, 2, 100, 100}) out.Put8(v);  // runs and a delta far past the rows
      out.End();
    }
  }));
  cases.push_back(MakeEmf(20, 20, [](TEmfWriter& out) {
    // Objects at handles past the table, selected and deleted.
    out.Record(EMR_CREATEBRUSHINDIRECT, {60000, 0, 0xFF, 0});
    out.Record(EMR_SELECTOBJECT, {60000});
    out.Record(EMR_DELETEOBJECT, {-1});
    out.Record(EMR_EXTSELECTCLIPRGN, {0x7FFFFFF0, 1});
    out.Record(EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, 2});
    out.Record(EMR_SETMAPMODE, {8});
    out.Record(EMR_SETWINDOWEXTEX, {0, 0});
    out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    out.Record(EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 0x7FFFFFFF, 0x7FFFFFFF, 1});
  }));

  TPxBitmap bitmap;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
  UseQtMetafilePlayer();
  for (size_t i = 0; i < cases.size(); ++i) {
    TPxMetafile metafile;
    if (!metafile.LoadFromBytes(cases[i])) continue;  // refused: nothing to draw
    io->ImportMetaFile(metafile, -1, -1, true);
    // The bitmap of a million pixels in a picture of 400 and 2 KB asks more
    // work than the picture's size and data allow: refused, the container
    // as it was.
    const bool refused = i == kBitmapPastItsBits;
    EXPECT_EQ(io->GetAborting(), refused) << i;
    EXPECT_EQ(bitmap.GetWidth(), 20) << i;
  }
  // The undamaged picture, for comparison: the rectangle is there.
  TPxMetafile metafile;
  ASSERT_TRUE(metafile.LoadFromBytes(good));
  io->ImportMetaFile(metafile, -1, -1, true);
  EXPECT_EQ(RgbAt(bitmap, 5, 5), 0xFF0000u);
}

TEST(MetafilePlayer, HostileWmfsEndTranslatedOrRefused) {
  const std::string header = std::string("\x01\0\x09\0\0\x03\0\0\0\0\0\0\0\0\0\0\0\0", 18);
  const std::string extent = std::string("\x05\0\0\0\x0c\x02\x0a\0\x0a\0", 10);
  const std::string cases[] = {
      header + extent + std::string("\0\0\0\0\x1b\x04", 6),                      // a record of size 0
      header + extent + std::string("\x07\0\0\0\xfc\x02\0\0\xff\0\0\0\0\0", 14)  // a brush with no slots
          + std::string("\x04\0\0\0\x2d\x01\0\0", 8) + std::string("\x04\0\0\0\xf0\x01\x05\0", 8),
      header + extent + std::string("\x04\0\0\0\x24\x03\xff\xff", 8),  // a polygon of 65535 points with none
      header + std::string("\x01\0\0\0\x0c\x02", 6),                   // a window extent cut short: no size
  };
  TPxBitmap bitmap;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
  UseQtMetafilePlayer();
  for (const std::string& wmf : cases) {
    const std::vector<uint8_t> bytes(wmf.begin(), wmf.end());
    TPxMetafile metafile;
    if (!metafile.LoadFromBytes(bytes)) continue;
    io->ImportMetaFile(metafile, -1, -1, true);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(bitmap.GetWidth(), 10);
  }
  TPxMetafile cut;
  EXPECT_FALSE(cut.LoadFromBytes(std::vector<uint8_t>(cases[3].begin(), cases[3].end())));
}

}  // namespace
}  // namespace folio::imaging

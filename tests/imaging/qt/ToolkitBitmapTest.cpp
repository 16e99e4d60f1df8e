// The container in a toolkit bitmap (a QImage): moves into and out of it,
// keeping step with changes made on the QImage, the canvas for both
// origins, copies with any QImage and rendering onto QImages and canvases.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/io/imageproc.h"
#include "imaging/io/resample.h"
#include "imaging/qt/qtbitmap.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

class ToolkitBitmapTest : public ::testing::Test {
protected:
  void SetUp() override { UseQtToolkitBitmaps(); }
};

std::string Row(TPxBitmap& Image, int y, int Bytes) {
  return std::string(reinterpret_cast<const char*>(Image.GetScanline(y)), static_cast<size_t>(Bytes));
}

// Every byte of the pixels, row after row (padding left out).
std::string Pixels(TPxBitmap& Image) {
  const int bytes = (Image.GetWidth() * Image.GetBitCount() + 7) / 8;
  std::string out;
  for (int y = 0; y < Image.GetHeight(); ++y) out += Row(Image, y, bytes);
  return out;
}

std::unique_ptr<TPxBitmap> Patterned(int Width, int Height, TPxPixelFormat Format) {
  auto image = std::make_unique<TPxBitmap>(Width, Height, Format);
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = image->GetScanline(y);
    for (int i = 0; i < image->GetRowLen(); ++i) row[i] = static_cast<uint8_t>(y * 31 + i * 7 + (i * y) % 5);
  }
  if (Format == px8p)
    for (int i = 0; i < 256; ++i)
      image->SetPaletteColor(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 3});
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) image->SetPixelAlpha(x, y, static_cast<uint8_t>(x * 20 + y));
  return image;
}

TEST_F(ToolkitBitmapTest, EveryFormatMovesInAndOutKeepingPixelsPaletteAndAlpha) {
  const struct {
    TPxPixelFormat Format;
    QImage::Format Qt;
  } cases[] = {{px1g, QImage::Format_Mono},
               {px8p, QImage::Format_Indexed8},
               {px8g, QImage::Format_Grayscale8},
               {px24RGB, QImage::Format_BGR888},
               {px32RGB, QImage::Format_RGB32}};
  for (const auto& c : cases) {
    for (const TPxBitmapOrigin origin : {pxboBOTTOMLEFT, pxboTOPLEFT}) {
      SCOPED_TRACE(std::to_string(c.Format) + " origin " + std::to_string(origin));
      auto original = Patterned(13, 7, c.Format);
      auto image = TPxBitmap::CreateCopyOf(*original);
      image->SetOrigin(origin);
      image->SetLocation(pxTBitmap);
      ASSERT_EQ(image->GetLocation(), pxTBitmap);
      QImage* qt = VclBitmap(*image);
      ASSERT_NE(qt, nullptr);
      EXPECT_EQ(qt->format(), c.Qt);
      EXPECT_EQ(image->GetPixelFormat(), c.Format);
      EXPECT_TRUE(Pixels(*image) == Pixels(*original));
      // The move keeps the picture and takes the default origin: the picture
      // is the QImage's own, row for row.
      EXPECT_EQ(image->GetOrigin(), pxboBOTTOMLEFT);
      const int bytes = (13 * image->GetBitCount() + 7) / 8;
      for (int y = 0; y < 7; ++y)
        EXPECT_EQ(std::memcmp(qt->constScanLine(y), original->GetScanline(y), static_cast<size_t>(bytes)), 0) << y;
      // The origin set in the toolkit location reverses the QImage's rows
      // and keeps the picture.
      image->SetOrigin(origin);
      EXPECT_TRUE(Pixels(*image) == Pixels(*original));
      for (int y = 0; y < 7; ++y) {
        const int callerRow = origin == pxboTOPLEFT ? 6 - y : y;
        EXPECT_EQ(std::memcmp(qt->constScanLine(y), original->GetScanline(callerRow), static_cast<size_t>(bytes)), 0)
            << y;
      }
      if (c.Format == px8p) {
        EXPECT_EQ(qt->colorCount(), 256);
        EXPECT_EQ(qt->color(9), qRgb(3, 246, 9));
      }
      EXPECT_EQ(image->GetPixelAlpha(12, 6), original->GetPixelAlpha(12, 6));

      image->SetLocation(pxMemory);
      ASSERT_EQ(image->GetLocation(), pxMemory);
      EXPECT_EQ(image->GetPixelFormat(), c.Format);
      EXPECT_TRUE(Pixels(*image) == Pixels(*original));
      for (int i = 0; i < image->GetPaletteLength(); ++i)
        ASSERT_EQ(image->GetPaletteColor(i), original->GetPaletteColor(i));
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(image->GetPixelAlpha(x, y), original->GetPixelAlpha(x, y));
      EXPECT_EQ(image->GetOrigin(), pxboBOTTOMLEFT);
    }
  }
}

TEST_F(ToolkitBitmapTest, SixteenBitGrayBecomesEightBitAndOtherFormatsStay) {
  TPxBitmap words(3, 2, px16g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) words.SetPixelWord(x, y, static_cast<uint16_t>(0x1100 * (x + 1) + y));
  words.SetLocation(pxTBitmap);
  EXPECT_EQ(words.GetLocation(), pxTBitmap);
  EXPECT_EQ(words.GetPixelFormat(), px8g);
  EXPECT_EQ(words.GetPixelByte(2, 1), 0x33);

  TPxBitmap cmyk(4, 2, pxCMYK);
  cmyk.SetPixelCMYK(3, 1, 0x01020304);
  cmyk.SetLocation(pxTBitmap);
  EXPECT_NE(cmyk.GetLocation(), pxTBitmap) << "a toolkit bitmap cannot hold CMYK";
  EXPECT_EQ(cmyk.GetPixelFormat(), pxCMYK);
  EXPECT_EQ(cmyk.GetPixelCMYK(3, 1), 0x01020304u);
  TPxBitmap allocated;
  allocated.SetLocation(pxTBitmap);
  EXPECT_FALSE(allocated.Allocate(4, 4, pxCIELab));
}

// A toolkit bitmap converts in place only what it converts itself: 1 bit to
// 24 bits, and 24 bits to two levels (by the container's dither method) or
// to 8-bit gray. The converted picture lands in the same toolkit bitmap, so a
// caller's wrapped QImage takes the pixels a conversion in memory gives and
// stays wrapped, with the alpha channel. Every other change leaves the
// picture as it is, and the container goes on reporting the QImage's format.
TEST_F(ToolkitBitmapTest, ConvertingInPlaceTakesOnlyTheToolkitsOwnConversions) {
  // Picture with Original's pixels, wrapped by Image with Original's alpha channel.
  const auto wrap = [](QImage& Picture, TPxBitmap& Image, TPxBitmap& Original) {
    const int bytes = (Original.GetWidth() * Original.GetBitCount() + 7) / 8;
    for (int y = 0; y < Original.GetHeight(); ++y)
      std::memcpy(Picture.scanLine(y), Original.GetScanline(y), static_cast<size_t>(bytes));
    EncapsulateTBitmap(Image, &Picture, false);
    for (int y = 0; y < Original.GetHeight(); ++y)
      for (int x = 0; x < Original.GetWidth(); ++x) Image.SetPixelAlpha(x, y, Original.GetPixelAlpha(x, y));
  };
  const struct {
    TPxPixelFormat From;
    QImage::Format Qt;
    TPxPixelFormat To;
    TPxPixelFormat Result;  // pxnull: the picture as it was
    QImage::Format ResultQt;
    TPxDitherMethod Dither = pxThreshold;
  } cases[] = {
      {px1g, QImage::Format_Mono, px24RGB, px24RGB, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, px1g, px1g, QImage::Format_Mono},
      {px24RGB, QImage::Format_BGR888, px1g, px1g, QImage::Format_Mono, pxOrdered},
      {px24RGB, QImage::Format_BGR888, px8g, px8g, QImage::Format_Grayscale8},
      // Changes a toolkit bitmap does not make, held formats and others alike.
      {px24RGB, QImage::Format_BGR888, px16g, pxnull, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, px8p, pxnull, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, px32RGB, pxnull, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, pxCMYK, pxnull, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, px32f, pxnull, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, px48RGB, pxnull, QImage::Format_BGR888},
      {px24RGB, QImage::Format_BGR888, pxCIELab, pxnull, QImage::Format_BGR888},
      {px1g, QImage::Format_Mono, px8g, pxnull, QImage::Format_Mono},
      {px8p, QImage::Format_Indexed8, px24RGB, pxnull, QImage::Format_Indexed8},
      {px8g, QImage::Format_Grayscale8, px24RGB, pxnull, QImage::Format_Grayscale8},
      {px8g, QImage::Format_Grayscale8, px1g, pxnull, QImage::Format_Grayscale8},
      {px32RGB, QImage::Format_RGB32, px24RGB, pxnull, QImage::Format_RGB32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To) + " dither " + std::to_string(c.Dither));
    const auto original = Patterned(13, 7, c.From);
    QImage picture(13, 7, c.Qt);
    if (c.From == px1g) picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    if (c.From == px8p) {
      QVector<QRgb> table(256);
      for (int i = 0; i < 256; ++i) table[i] = qRgb(3, 255 - i, i);  // Patterned's palette
      picture.setColorTable(table);
    }
    TPxBitmap image;
    wrap(picture, image, *original);
    image.SetDefaultDitherMethod(c.Dither);
    ASSERT_EQ(image.GetPixelFormat(), c.From);
    ASSERT_TRUE(Pixels(image) == Pixels(*original));

    image.SetPixelFormat(c.To);
    EXPECT_EQ(image.GetLocation(), pxTBitmap);
    EXPECT_TRUE(image.GetEncapsulatedFromTBitmap());
    EXPECT_EQ(VclBitmap(image), &picture) << "the caller's QImage stays wrapped";
    EXPECT_EQ(picture.format(), c.ResultQt);
    EXPECT_EQ(image.GetWidth(), 13);
    EXPECT_EQ(image.GetHeight(), 7);
    auto expected = TPxBitmap::CreateCopyOf(*original);
    expected->SetDefaultDitherMethod(c.Dither);
    if (c.Result != pxnull) expected->SetPixelFormat(c.Result);
    EXPECT_EQ(image.GetPixelFormat(), expected->GetPixelFormat());
    // Pixel by pixel (a 1-bit row's padding bits are Qt's): the container,
    // and the caller's QImage through Qt's own reading of it.
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 13; ++x) {
        const TRGB want = expected->PixelAsRGB(x, y);
        ASSERT_EQ(image.PixelAsRGB(x, y), want) << x << "," << y;
        ASSERT_EQ(picture.pixel(x, y), qRgb(want.r, want.g, want.b)) << x << "," << y;
      }
    }
    EXPECT_EQ(image.GetPixelAlpha(12, 6), original->GetPixelAlpha(12, 6));
  }
  // A container's own toolkit bitmap keeps its picture too.
  auto own = Patterned(13, 7, px24RGB);
  own->SetLocation(pxTBitmap);
  ASSERT_EQ(own->GetLocation(), pxTBitmap);
  own->SetPixelFormat(pxCMYK);
  EXPECT_EQ(own->GetPixelFormat(), px24RGB);
  EXPECT_TRUE(Pixels(*own) == Pixels(*Patterned(13, 7, px24RGB)));
}

// A container in a toolkit bitmap changes only by the toolkit's own
// conversions: a copy with conversion into it leaves its pixels, gives it no
// alpha channel and leaves the source as it was (a conversion through 24
// bits would turn it into px24RGB). The same copy into memory converts.
TEST_F(ToolkitBitmapTest, CopyAndConvertFormatIntoAToolkitBitmapChangesNothing) {
  const struct {
    TPxPixelFormat From;
    TPxPixelFormat To;
  } cases[] = {{px24RGB, px8g}, {px8g, px24RGB}, {px32RGB, px1g}, {px16g, px8p}, {px48RGB, px32RGB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
    // Rows of 0x5A, a picture no conversion of the source gives.
    const auto filled = [&](TPxBitmap& Target) {
      ASSERT_TRUE(Target.Allocate(13, 7, c.To));
      for (int y = 0; y < 7; ++y) std::memset(Target.GetScanline(y), 0x5A, static_cast<size_t>(Target.GetRowLen()));
    };
    auto source = Patterned(13, 7, c.From);
    const std::string sourcePixels = Pixels(*source);

    TPxBitmap toolkit;
    toolkit.SetLocation(pxTBitmap);
    filled(toolkit);
    ASSERT_EQ(toolkit.GetLocation(), pxTBitmap);
    ASSERT_NE(toolkit.ToolkitBitmap(), nullptr);
    const std::string before = Pixels(toolkit);
    toolkit.CopyAndConvertFormat(*source);
    EXPECT_EQ(toolkit.GetPixelFormat(), c.To);
    EXPECT_TRUE(Pixels(toolkit) == before);
    EXPECT_FALSE(toolkit.HasAlphaChannel());
    EXPECT_EQ(source->GetPixelFormat(), c.From);
    EXPECT_TRUE(Pixels(*source) == sourcePixels);

    TPxBitmap memory;
    filled(memory);
    memory.CopyAndConvertFormat(*source);
    EXPECT_FALSE(Pixels(memory) == before);
    EXPECT_TRUE(memory.HasAlphaChannel());
  }
}

// A container without pixels in a toolkit bitmap sets only the QImage's
// format, and only for 1 and 24 bits; the QImage stays wrapped, so that the
// next allocation fills the caller's QImage.
TEST_F(ToolkitBitmapTest, AnEmptyContainerKeepsItsQImageWhenItsFormatChanges) {
  const struct {
    TPxPixelFormat To;
    TPxPixelFormat Reported;  // the QImage's format as the container reads it
    TPxPixelFormat Allocated;
    QImage::Format AllocatedQt;
  } cases[] = {
      {px24RGB, px24RGB, px24RGB, QImage::Format_BGR888}, {px1g, px1g, px1g, QImage::Format_Mono},
      {px8g, pxnull, px8g, QImage::Format_Grayscale8},    {pxCMYK, pxnull, px24RGB, QImage::Format_BGR888},
      {px32RGB, pxnull, px32RGB, QImage::Format_RGB32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.To));
    QImage picture;
    TPxBitmap image;
    EncapsulateTBitmap(image, &picture, true);
    ASSERT_EQ(image.GetPixelFormat(), pxnull);
    image.SetPixelFormat(c.To);
    EXPECT_EQ(image.GetLocation(), pxTBitmap);
    EXPECT_TRUE(image.GetEncapsulatedFromTBitmap());
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetPixelFormat(), c.Reported);
    EXPECT_TRUE(picture.isNull());

    ASSERT_TRUE(image.Allocate(4, 3, c.Allocated));
    EXPECT_EQ(VclBitmap(image), &picture) << "the caller's QImage holds the picture";
    EXPECT_EQ(picture.size(), QSize(4, 3));
    EXPECT_EQ(picture.format(), c.AllocatedQt);
    EXPECT_EQ(image.GetPixelFormat(), c.Allocated);
  }
}

// An image processor that needs a format a toolkit bitmap does not convert
// to says so, instead of working on rows of another layout; one it converts
// to is admitted.
TEST_F(ToolkitBitmapTest, TheProcessorAdmitsOnlyFormatsTheToolkitBitmapTakes) {
  QImage picture(5, 4, QImage::Format_Grayscale8);
  picture.fill(90);
  TPxBitmap image;
  EncapsulateTBitmap(image, &picture, true);
  TImageProc processor;
  processor.SetAttachedPxBitmap(&image);
  processor.SetAutoConvertFormat(true);
  EXPECT_FALSE(processor.AdmitPixelFormat({px24RGB}));
  EXPECT_EQ(image.GetPixelFormat(), px8g);
  EXPECT_EQ(picture.format(), QImage::Format_Grayscale8);

  QImage colour(5, 4, QImage::Format_BGR888);
  colour.fill(qRgb(90, 90, 90));
  EncapsulateTBitmap(image, &colour, true);
  EXPECT_TRUE(processor.AdmitPixelFormat({px8g}));
  EXPECT_EQ(colour.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(image.GetPixelByte(4, 3), 90);
}

// Drawing on the canvas lands right way up in the container's rows, whatever
// the physical order of the rows.
TEST_F(ToolkitBitmapTest, CanvasDrawsRightWayUpForBothOrigins) {
  for (const TPxBitmapOrigin origin : {pxboBOTTOMLEFT, pxboTOPLEFT}) {
    SCOPED_TRACE(origin);
    TPxBitmap image(10, 6, px24RGB);
    image.SetLocation(pxTBitmap);
    image.SetOrigin(origin);
    image.Fill(0xFFFFFF);
    QPainter* canvas = Canvas(image);
    ASSERT_NE(canvas, nullptr);
    canvas->fillRect(0, 0, 10, 2, QColor(255, 0, 0));  // the top two rows
    canvas->fillRect(7, 5, 3, 1, QColor(0, 0, 255));   // the bottom right corner
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 10; ++x) {
        TRGB want{255, 255, 255};
        if (y < 2) want = TRGB{0, 0, 255};
        if (y == 5 && x >= 7) want = TRGB{255, 0, 0};
        ASSERT_EQ(image.GetPixelRGB(x, y), want) << x << "," << y;
      }
    }
    // The stored rows run the other way for the top-left origin.
    QImage* qt = VclBitmap(image);
    EXPECT_EQ(qt->pixel(0, origin == pxboTOPLEFT ? 5 : 0), qRgb(255, 0, 0));
  }
}

// A copy of the image alone into a container wrapping a QImage reshapes
// that QImage, which stays the caller's and wrapped, and keeps the
// container's alpha channel. A format the QImage cannot hold arrives as the
// nearest one it holds, as the container's own conversion gives it.
TEST_F(ToolkitBitmapTest, AssignImageReshapesTheWrappedQImage) {
  const struct {
    TPxPixelFormat From;
    TPxPixelFormat Held;
    QImage::Format Qt;
  } cases[] = {{px1g, px1g, QImage::Format_Mono},         {px8p, px8p, QImage::Format_Indexed8},
               {px8g, px8g, QImage::Format_Grayscale8},   {px24RGB, px24RGB, QImage::Format_BGR888},
               {px32RGB, px32RGB, QImage::Format_RGB32},  {px16g, px8g, QImage::Format_Grayscale8},
               {px32f, px8g, QImage::Format_Grayscale8},  {pxCMYK, px24RGB, QImage::Format_BGR888},
               {px48RGB, px24RGB, QImage::Format_BGR888}, {pxCIELab, px24RGB, QImage::Format_BGR888}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.From));
    auto source = Patterned(13, 7, c.From);
    const std::string sourcePixels = Pixels(*source);
    auto expected = TPxBitmap::CreateCopyOf(*source);
    expected->SetPixelFormat(c.Held);
    ASSERT_EQ(expected->GetPixelFormat(), c.Held);

    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(QColor(1, 2, 3));
    TPxBitmap image;
    EncapsulateTBitmap(image, &picture, false);
    image.SetPixelAlpha(1, 1, 50);
    image.AssignImage(*source);

    EXPECT_TRUE(image.GetEncapsulatedFromTBitmap());
    EXPECT_EQ(VclBitmap(image), &picture);
    EXPECT_EQ(picture.width(), 13);
    EXPECT_EQ(picture.height(), 7);
    EXPECT_EQ(picture.format(), c.Qt);
    EXPECT_EQ(image.GetPixelFormat(), c.Held);
    EXPECT_TRUE(Pixels(image) == Pixels(*expected));
    const int bytes = (13 * expected->GetBitCount() + 7) / 8;
    for (int y = 0; y < 7; ++y)
      EXPECT_EQ(std::memcmp(picture.constScanLine(y), expected->GetScanline(y), static_cast<size_t>(bytes)), 0) << y;
    if (c.From == px8p) {
      EXPECT_EQ(picture.color(9), qRgb(3, 246, 9));
    }
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_EQ(image.GetPixelAlpha(1, 1), 50);
    // The source is only read.
    EXPECT_EQ(source->GetPixelFormat(), c.From);
    EXPECT_TRUE(Pixels(*source) == sourcePixels);
  }

  // The same through the other ways of holding a toolkit bitmap, from a
  // source paged in a temporary file.
  enum TTarget { WrappedObject, OwnToolkitBitmap };
  for (const TTarget target : {WrappedObject, OwnToolkitBitmap}) {
    SCOPED_TRACE(static_cast<int>(target));
    auto source = Patterned(13, 7, px16g);
    source->SetMinFileSize(1);
    source->SetLocation(pxFile);
    ASSERT_EQ(source->GetLocation(), pxFile);
    auto expected = TPxBitmap::CreateCopyOf(*source);
    expected->SetPixelFormat(px8g);
    QImage picture(4, 2, QImage::Format_RGB32);
    TQtBitmap wrapper(&picture);
    TPxBitmap container;
    if (target == WrappedObject) {
      container.EncapsulateTBitmap(&wrapper, false);
    } else {
      container.SetLocation(pxTBitmap);
      ASSERT_TRUE(container.Allocate(4, 2, px24RGB));
    }
    TPxToolkitBitmap* before = container.ToolkitBitmap();
    container.AssignImage(*source);
    EXPECT_EQ(container.ToolkitBitmap(), before);
    EXPECT_EQ(container.GetPixelFormat(), px8g);
    EXPECT_EQ(container.GetWidth(), 13);
    EXPECT_TRUE(Pixels(container) == Pixels(*expected));
    if (target == WrappedObject) {
      EXPECT_EQ(picture.width(), 13);
      EXPECT_EQ(picture.format(), QImage::Format_Grayscale8);
    }
  }
}

// The alpha channel a whole copy brings into a container in a toolkit
// bitmap (a caller's QImage, one of its own, or none yet) lives in memory,
// as every alpha channel the container makes, not in a QImage of its own.
TEST_F(ToolkitBitmapTest, AnAlphaChannelCopiedIntoAToolkitBitmapLivesInMemory) {
  enum TTarget { WrappedQImage, OwnToolkitBitmap, NoBitmapYet };
  for (const TTarget target : {WrappedQImage, OwnToolkitBitmap, NoBitmapYet}) {
    SCOPED_TRACE(static_cast<int>(target));
    auto source = Patterned(13, 7, px24RGB);
    QImage picture(4, 2, QImage::Format_BGR888);
    picture.fill(QColor(1, 2, 3));
    TPxBitmap image;
    if (target == WrappedQImage) {
      EncapsulateTBitmap(image, &picture, false);
    } else {
      image.SetLocation(pxTBitmap);
      if (target == OwnToolkitBitmap) {
        ASSERT_TRUE(image.Allocate(5, 5, px8g));
      }
    }
    image.Assign(*source);
    ASSERT_EQ(image.GetLocation(), pxTBitmap);
    ASSERT_NE(image.ToolkitBitmap(), nullptr);
    if (target == WrappedQImage) {
      EXPECT_EQ(VclBitmap(image), &picture);
    }
    EXPECT_TRUE(Pixels(image) == Pixels(*source));
    ASSERT_TRUE(image.HasAlphaChannel());
    TPxBitmap& alpha = *image.GetAlphaChannel();
    EXPECT_EQ(alpha.GetLocation(), pxMemory);
    EXPECT_EQ(alpha.ToolkitBitmap(), nullptr);
    EXPECT_TRUE(alpha.IsAlpha());
    EXPECT_TRUE(Pixels(alpha) == Pixels(*source->GetAlphaChannel()));
  }
}

// A toolkit bitmap holds px1g, px8p, px8g, px24RGB and px32RGB (px16g as
// px8g). Allocating another format there fails quietly, and a wrapped
// QImage keeps its picture; the reason is raised inside the allocation.
TEST_F(ToolkitBitmapTest, FormatsAToolkitBitmapCannotHoldFailQuietlyWithTheirReason) {
  const struct {
    TPxPixelFormat Format;
    const char* Reason;  // empty: held
  } cases[] = {
      {px32f, "px32f pixel format not allowed when Location=pxTBitmap Please set ZAvozoDuViva.LegacyBitmap=false."},
      {pxCMYK, "pxCMYK pixel format not allowed when Location=pxTBitmap. Please set ZAvozoDuViva.LegacyBitmap=false."},
      {px48RGB, "pxRGB48 pixel format not allowed when Location=pxTBitmap Please set ZAvozoDuViva.LegacyBitmap=false."},
      {pxCIELab,
       "pxCIELab pixel format not allowed when Location=pxTBitmap Please set ZAvozoDuViva.LegacyBitmap=false."},
      {px16g, ""},
      {px8p, ""},
      {px24RGB, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format));
    const bool held = *c.Reason == '\0';
    std::string reason;
    try {
      RequireToolkitFormat(c.Format);
    } catch (const Exception& error) {
      reason = error.what();
    }
    EXPECT_EQ(reason, c.Reason);

    QImage picture(3, 2, QImage::Format_BGR888);
    picture.fill(QColor(1, 2, 3));
    TPxBitmap image;
    EncapsulateTBitmap(image, &picture, false);
    bool allocated = false;
    EXPECT_NO_THROW(allocated = image.Allocate(4, 4, c.Format));
    EXPECT_EQ(allocated, held);
    EXPECT_EQ(picture.width(), held ? 4 : 3);
    if (!held) {
      EXPECT_EQ(picture.pixel(2, 1), qRgb(1, 2, 3));
    }
  }
}

// The channel count follows the wrapped QImage like the size and format do.
TEST_F(ToolkitBitmapTest, ChannelCountFollowsTheWrappedQImage) {
  QImage picture(3, 2, QImage::Format_BGR888);
  picture.fill(QColor(1, 2, 3));
  TPxBitmap image;
  EncapsulateTBitmap(image, &picture, false);
  EXPECT_EQ(image.GetChannelCount(), 3);
  const struct {
    QImage::Format Qt;
    int Channels;
  } cases[] = {
      {QImage::Format_Grayscale8, 1}, {QImage::Format_RGB32, 4}, {QImage::Format_Mono, 1}, {QImage::Format_BGR888, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Qt));
    picture = picture.convertToFormat(c.Qt);  // changed directly, not through the container
    EXPECT_EQ(image.GetChannelCount(), c.Channels);
  }
}

TEST_F(ToolkitBitmapTest, AWrappedQImageIsFollowedWhenItChanges) {
  QImage picture(8, 4, QImage::Format_BGR888);
  picture.fill(QColor(1, 2, 3));
  {
    TPxBitmap image;
    EncapsulateTBitmap(image, &picture, false);
    EXPECT_EQ(image.GetLocation(), pxTBitmap);
    EXPECT_TRUE(image.GetEncapsulatedFromTBitmap());
    EXPECT_EQ(image.GetWidth(), 8);
    EXPECT_EQ(image.GetPixelRGB(5, 3), (TRGB{3, 2, 1}));
    picture = picture.copy(0, 0, 12, 4);  // made wider directly
    EXPECT_EQ(image.GetWidth(), 12);
    EXPECT_EQ(image.GetScanline(0), picture.scanLine(0));
    image.SetPixelRGB(11, 0, TRGB{9, 8, 7});
    // 8-bit images: gray palettes read as px8g, others as px8p.
    QImage gray(4, 4, QImage::Format_Indexed8);
    gray.setColorCount(256);
    for (int i = 0; i < 256; ++i) gray.setColor(i, qRgb(i, i, i));
    EncapsulateTBitmap(image, &gray, false);
    EXPECT_EQ(image.GetPixelFormat(), px8g);
    gray.setColor(5, qRgb(200, 0, 0));
    EXPECT_EQ(image.GetPixelFormat(), px8p);
    EXPECT_EQ(image.GetPaletteColor(5), (TRGB{0, 0, 200}));
  }
  EXPECT_EQ(picture.pixel(11, 0), qRgb(7, 8, 9)) << "the caller's QImage got the pixel and outlives the container";
}

TEST_F(ToolkitBitmapTest, CopiesFromAnyQImage) {
  QImage rgb16(2, 1, QImage::Format_RGB16);
  reinterpret_cast<uint16_t*>(rgb16.scanLine(0))[0] = 0xFFFF;
  reinterpret_cast<uint16_t*>(rgb16.scanLine(0))[1] = 0xF800;
  TPxBitmap image;
  CopyFromTBitmap(image, rgb16);
  ASSERT_EQ(image.GetPixelFormat(), px24RGB);
  EXPECT_EQ(image.GetPixelRGB(0, 0), (TRGB{248, 252, 248})) << "not Qt's bit-replicated 255";
  EXPECT_EQ(image.GetPixelRGB(1, 0), (TRGB{0, 0, 248}));

  QImage rgb15(1, 1, QImage::Format_RGB555);
  reinterpret_cast<uint16_t*>(rgb15.scanLine(0))[0] = 0x7C1F;  // red 31, blue 31
  CopyFromTBitmap(image, rgb15);
  EXPECT_EQ(image.GetPixelRGB(0, 0), (TRGB{248, 0, 248}));

  QImage mono(10, 2, QImage::Format_Mono);
  mono.setColorCount(2);
  mono.setColor(0, qRgb(0, 0, 0));
  mono.setColor(1, qRgb(255, 255, 255));
  mono.fill(0);
  mono.setPixel(3, 1, 1);
  CopyFromTBitmap(image, mono);
  ASSERT_EQ(image.GetPixelFormat(), px1g);
  EXPECT_TRUE(image.GetPixelBit(3, 1));
  EXPECT_FALSE(image.GetPixelBit(4, 1));
  mono.setColor(1, qRgb(0, 0, 200));  // not monochrome: a palette image
  CopyFromTBitmap(image, mono);
  ASSERT_EQ(image.GetPixelFormat(), px8p);
  EXPECT_EQ(image.GetPixelByte(3, 1), 1);
  EXPECT_EQ(image.GetPaletteColor(1), (TRGB{200, 0, 0}));

  QImage rgb32(2, 2, QImage::Format_RGB32);
  rgb32.fill(qRgb(10, 20, 30));
  CopyFromTBitmap(image, rgb32);
  EXPECT_EQ(image.GetPixelFormat(), px32RGB);
  EXPECT_EQ(image.GetScanline(1)[4], 30);

  // In a toolkit bitmap the copy is a QImage again; an odd format becomes 24 bits first.
  TPxBitmap held;
  held.SetLocation(pxTBitmap);
  QImage argb(3, 1, QImage::Format_ARGB32_Premultiplied);
  argb.fill(qRgb(40, 50, 60));
  CopyFromTBitmap(held, argb);
  EXPECT_EQ(argb.format(), QImage::Format_BGR888) << "the caller's image was turned to 24 bits";
  EXPECT_EQ(held.GetLocation(), pxTBitmap);
  EXPECT_EQ(held.GetPixelRGB(2, 0), (TRGB{60, 50, 40}));
}

TEST_F(ToolkitBitmapTest, CopiesToAQImage) {
  TPxBitmap words(2, 1, px16g);
  words.SetPixelWord(0, 0, 0xABCD);
  QImage out;
  CopyToTBitmap(words, out);
  EXPECT_EQ(out.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(out.constScanLine(0)[0], 0xAB);

  TPxBitmap floats(2, 1, px32f);
  floats.SetPixelFloat(0, 0, 1.004f);
  floats.SetPixelFloat(1, 0, 0.5f);
  CopyToTBitmap(floats, out);
  EXPECT_EQ(out.constScanLine(0)[0], 255) << "limited, not wrapped";
  EXPECT_EQ(out.constScanLine(0)[1], 127);

  auto palette = Patterned(5, 2, px8p);
  CopyToTBitmap(*palette, out);
  EXPECT_EQ(out.format(), QImage::Format_Indexed8);
  EXPECT_EQ(out.color(9), qRgb(3, 246, 9));
  EXPECT_EQ(out.constScanLine(1)[4], palette->GetPixelByte(4, 1));

  const struct {
    TPxPixelFormat Format;
    const char* Message;
  } refused[] = {{pxCMYK, "CMYK to TBitmap not supported"},
                 {px48RGB, "RGB48 to TBitmap not supported"},
                 {pxCIELab, "CIELab to TBitmap not supported"}};
  for (const auto& r : refused) {
    TPxBitmap image(2, 2, r.Format);
    try {
      CopyToTBitmap(image, out);
      ADD_FAILURE() << r.Message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), r.Message);
    }
  }
}

TEST_F(ToolkitBitmapTest, SizeChangesInTheToolkitBitmapKeepThePixels) {
  auto bits = Patterned(21, 9, px1g);
  auto original = TPxBitmap::CreateCopyOf(*bits);
  bits->SetLocation(pxTBitmap);
  bits->SetHeight(5);
  bits->SetWidth(30);
  ASSERT_EQ(bits->GetHeight(), 5);
  ASSERT_EQ(bits->GetWidth(), 30);
  EXPECT_EQ(VclBitmap(*bits)->height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(bits->GetPixelBit(x, y), original->GetPixelBit(x, y)) << x << "," << y;
  EXPECT_EQ(bits->GetAlphaChannel()->GetWidth(), 30) << "the alpha channel follows";
}

// The first canvas alpha makes any picture 8-bit gray in a toolkit bitmap,
// also from formats that an in-place conversion there leaves as they are.
TEST_F(ToolkitBitmapTest, CanvasAlphaDrawsGrayLevels) {
  for (const TPxPixelFormat format : {px24RGB, px8p, px1g}) {
    SCOPED_TRACE(format);
    TPxBitmap mask(6, 3, format);
    mask.Fill(0);
    if (format == px8p) mask.SetPaletteColor(0, TRGB{0, 0, 0});
    mask.SetCanvasCurrentAlpha(128);
    EXPECT_EQ(mask.GetLocation(), pxTBitmap);
    EXPECT_EQ(mask.GetPixelFormat(), px8g);
    QPainter* canvas = Canvas(mask);
    ASSERT_NE(canvas, nullptr);
    canvas->drawRect(QRectF(1, 1, 2, 1));  // pen and brush of level 128
    EXPECT_EQ(mask.GetPixelByte(2, 1), 128);
    EXPECT_EQ(mask.GetPixelByte(5, 0), 0);
  }
}

// ---------------------------------------------------------------------------
// Rendering onto QImages and canvases

TEST_F(ToolkitBitmapTest, RenderingOntoAQImageEqualsRenderingOntoAContainer) {
  auto source = Patterned(9, 6, px24RGB);
  TPxBitmap container(20, 15, px24RGB);
  container.Fill(0x102030);
  QImage qt(20, 15, QImage::Format_RGB32);  // turned to 24 bits by the renderer
  qt.fill(qRgb(0x30, 0x20, 0x10));
  source->RenderToTPxBitmapEx(container, 2, 3, 17, 11, 1, 1, 8, 5, 180, rfNone, pxlAdd);
  RenderToTBitmapEx(*source, qt, 2, 3, 17, 11, 1, 1, 8, 5, 180, rfNone, pxlAdd);
  ASSERT_EQ(qt.format(), QImage::Format_BGR888);
  for (int y = 0; y < 15; ++y) ASSERT_EQ(std::memcmp(qt.constScanLine(y), container.GetScanline(y), 60), 0) << y;
}

TEST_F(ToolkitBitmapTest, RenderingOntoACanvasBlendsWithWhatIsThere) {
  auto source = Patterned(4, 4, px24RGB);
  source->RemoveAlphaChannel(false, 0);
  QImage target(10, 10, QImage::Format_BGR888);
  target.fill(QColor(0, 0, 0));
  {
    QPainter painter(&target);
    painter.fillRect(0, 0, 10, 10, QColor(100, 100, 100));
    RenderToCanvasWithAlpha(*source, painter, 3, 3, 4, 4, 0, 0, 4, 4, 128, rfNone, pxlNormal);
  }
  const TRGB s = source->GetPixelRGB(1, 2);
  const QRgb got = target.pixel(4, 5);
  EXPECT_EQ(qRed(got), 100 + (((s.r - 100) * 128 * 1024) >> 18));
  EXPECT_EQ(qBlue(got), 100 + (((s.b - 100) * 128 * 1024) >> 18));
  EXPECT_EQ(target.pixel(2, 2), qRgb(100, 100, 100)) << "outside the area nothing changes";
}

TEST_F(ToolkitBitmapTest, DrawingToACanvasUnscaledStretchedFilteredAndWithGamma) {
  auto source = Patterned(8, 6, px24RGB);
  QImage target(30, 20, QImage::Format_BGR888);
  target.fill(Qt::black);
  QPainter painter(&target);
  DrawToCanvas(*source, painter, 2, 1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const TRGB s = source->GetPixelRGB(x, y);
      ASSERT_EQ(target.pixel(x + 2, y + 1), qRgb(s.r, s.g, s.b)) << x << "," << y;
    }
  // Filtered: the resampled image, drawn in strips.
  RenderToCanvas(*source, painter, 0, 0, 16, 12, rfTriangle, 1);
  TPxBitmap resampled(16, 12, px24RGB);
  ResampleFiltered(*source, resampled, rfTriangle, nullptr, nullptr);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const TRGB s = resampled.GetPixelRGB(x, y);
      ASSERT_EQ(target.pixel(x, y), qRgb(s.r, s.g, s.b)) << x << "," << y;
    }
  // Gamma 2: every level i becomes round((i / 255) ^ 0.5 x 255).
  TPxBitmap gray(2, 1, px24RGB);
  gray.SetPixelRGB(0, 0, TRGB{64, 64, 64});
  gray.SetPixelRGB(1, 0, TRGB{255, 0, 1});
  RenderToCanvas(gray, painter, 20, 15, 2, 1, rfNone, 2.0);
  EXPECT_EQ(qRed(target.pixel(20, 15)), std::lround(std::sqrt(64 / 255.0) * 255));
  EXPECT_EQ(qRed(target.pixel(21, 15)), 16);
}

}  // namespace
}  // namespace folio::imaging

// The metafile import: sizes and the cap, the key-colour alpha, the
// parameters, the load paths that reach it and the parameters-only read.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/io/pxstreams.h"
#include "imaging/qt/qtmetafile.h"
#include "platform/Exceptions.h"
#include "tests/imaging/qt/MetafileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using namespace folio::imaging::test;
using metafile::TEmfWriter;

// Builds small metafiles in memory, imports them through a TImageIO and checks the bitmap, the
// parameters and the abort flag that result. The fixture ties one TImageIO to one TPxBitmap, so an
// import's picture is read from fBitmap and its outcome from fIO. Both live for a whole test, and
// several tests import repeatedly to see what a later import replaces or leaves alone. An import
// needs a metafile player to be installed beforehand, which SetUp does.
class MetafileImportTest : public ::testing::Test {
protected:
  void SetUp() override { UseQtMetafilePlayer(); }

  TPxBitmap fBitmap;
  // Must stay declared after fBitmap: members are initialised in order of declaration and
  // destroyed in reverse, so the bitmap exists before fIO is made from it and outlives it.
  std::unique_ptr<TImageIO> fIO = TImageIO::CreateFromBitmap(fBitmap);
};

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so need a void
// function. After a failed load the caller still gets the metafile and carries on.
TPxMetafile MetafileOf(const std::vector<uint8_t>& Emf) {
  TPxMetafile metafile;
  EXPECT_TRUE(metafile.LoadFromBytes(Emf));
  return metafile;
}

TEST_F(MetafileImportTest, ChoosesTheSizeAndCapsTheLongerSide) {
  struct TCase {
    int64_t Width, Height;
    int ArgWidth, ArgHeight;
    int Expected[2];
  };
  // A negative argument means "not given". With one side given, the other follows the aspect
  // ratio: 200 wide from 400 x 300 gives 200 * 300 / 400 = 150. With both given, the ratio of the
  // metafile is ignored. The cap of 8000 comes last and scales both sides: 20000 x 10 becomes 8000
  // x (10 * 8000 / 20000) = 8000 x 4.
  const TCase cases[] = {
      {16000, 4000, -1, -1, {8000, 2000}}, {4000, 16000, -1, -1, {2000, 8000}}, {9000, 9000, -1, -1, {8000, 8000}},
      {400, 300, 200, -1, {200, 150}},     {400, 300, -1, 150, {200, 150}},     {400, 300, 30, 40, {30, 40}},
      {400, 300, -5, -7, {400, 300}},      {400, 300, 20000, 10, {8000, 4}},
  };
  for (const TCase& c : cases) {
    TPxMetafile metafile = MetafileOf(MakeEmf(c.Width, c.Height));
    // Makes sure the metafile really has the size the case assumes, as the expected numbers are
    // derived from it.
    ASSERT_EQ(metafile.Width(), c.Width);
    fIO->ImportMetaFile(metafile, c.ArgWidth, c.ArgHeight, false);
    EXPECT_FALSE(fIO->GetAborting());
    EXPECT_EQ(fBitmap.GetWidth(), c.Expected[0]) << c.Width << " x " << c.Height;
    EXPECT_EQ(fBitmap.GetHeight(), c.Expected[1]) << c.Width << " x " << c.Height;
  }
}

TEST_F(MetafileImportTest, AFrameOfTwoToTheThirtyOneUnitsStaysWithinTheCap) {
  TEmfWriter out;
  // The right edge is the largest signed 32-bit value, so adding one to it or scaling it in 32
  // bits would overflow. The frame is twice as wide as high, hence 8000 x 4000 after the cap.
  const std::vector<uint8_t> emf = out.Finish({0, 0, 9, 9}, {0, 0, 0x7FFFFFFF, 0x3FFFFFFF}, 1);
  TPxMetafile metafile = MetafileOf(emf);
  fIO->ImportMetaFile(metafile, -1, -1, false);
  EXPECT_FALSE(fIO->GetAborting());
  EXPECT_EQ(fBitmap.GetWidth(), 8000);
  EXPECT_EQ(fBitmap.GetHeight(), 4000);
}

TEST_F(MetafileImportTest, ZeroOnASideChangesNothingAnEmptyFrameAborts) {
  TPxMetafile metafile = MetafileOf(MakeEmf(40, 30));
  fIO->ImportMetaFile(metafile, 10, 10, false);
  // A marker value: an import that went ahead would overwrite it with ioEMF, so finding 77
  // afterwards shows that the parameters were left alone.
  fIO->Params().fFileType = 77;
  fIO->ImportMetaFile(metafile, 0, 50, true);
  EXPECT_FALSE(fIO->GetAborting());
  EXPECT_EQ(fBitmap.GetWidth(), 10);
  EXPECT_EQ(fIO->Params().fFileType, 77);
  fIO->ImportMetaFile(metafile, 50, 0, true);
  EXPECT_FALSE(fIO->GetAborting());

  TEmfWriter out;
  // The frame's left and right edges coincide, so there is no width to derive a size from. Unlike
  // a zero argument, this counts as a failure, and the picture from the first import stays.
  TPxMetafile empty = MetafileOf(out.Finish({0, 0, 0, 0}, {0, 0, 0, 500}, 1));
  fIO->ImportMetaFile(empty, -1, -1, true);
  EXPECT_TRUE(fIO->GetAborting());
  EXPECT_EQ(fBitmap.GetWidth(), 10);
  // A side that the aspect ratio brings to nothing aborts too.
  TPxMetafile thin = MetafileOf(MakeEmf(20000, 1));
  // The cap scales 20000 x 1 by 8000 / 20000, which leaves a height of 0.4, and that comes to no
  // pixels.
  fIO->ImportMetaFile(thin, -1, -1, true);
  EXPECT_TRUE(fIO->GetAborting());
  EXPECT_EQ(fBitmap.GetWidth(), 10);
}

TEST_F(MetafileImportTest, SetsTheParametersOfAMetafile) {
  TPxMetafile metafile = MetafileOf(MakeEmf(40, 30));
  // Set to something other than 300 first, so that the check below proves the import writes the
  // resolution itself.
  fIO->Params().SetDpiX(72);
  fIO->ImportMetaFile(metafile, -1, -1, true);
  const TIOParamsVals& p = fIO->Params();
  EXPECT_EQ(p.fFileType, ioEMF);
  EXPECT_EQ(p.fBitsPerSample, 8);
  EXPECT_EQ(p.fSamplesPerPixel, 3);
  EXPECT_EQ(p.GetDpiX(), 300);
  EXPECT_EQ(p.GetDpiY(), 300);
  EXPECT_EQ(p.fWidth, 40);
  EXPECT_EQ(p.fOriginalHeight, 30);
  EXPECT_EQ(fBitmap.GetPixelFormat(), px24RGB);
}

TEST_F(MetafileImportTest, UnpaintedAndKeyColouredPixelsAreTransparent) {
  // Left third: red; middle third: exactly RGB(3, 2, 1); right third: nothing.
  const std::vector<uint8_t> emf = MakeEmf(30, 10, [](TEmfWriter& out) {
    // Metafile colours are stored as 0x00BBGGRR while RgbAt gives 0xRRGGBB. So 0x0000FF is red
    // here, and 0x010203 below reads back as 0x030201.
    SolidBrush(out, 1, 0x0000FF);
    out.Record(metafile::EMR_RECTANGLE, {0, 0, 10, 10});
    SolidBrush(out, 2, 0x010203);
    out.Record(metafile::EMR_RECTANGLE, {10, 0, 20, 10});
  });
  // White sets unpainted pixels apart from both the key colour and black.
  fIO->SetBackground(0x00FFFFFF);
  TPxMetafile metafile = MetafileOf(emf);
  fIO->ImportMetaFile(metafile, -1, -1, true);
  ASSERT_FALSE(fIO->GetAborting());
  ASSERT_TRUE(fBitmap.HasAlphaChannel());
  TPxBitmap* alpha = fBitmap.GetAlphaChannel();
  for (int y : {0, 5, 9}) {
    EXPECT_EQ(RgbAt(fBitmap, 5, y), 0xFF0000u);
    EXPECT_EQ(RgbAt(fBitmap, 15, y), 0x030201u);
    EXPECT_EQ(RgbAt(fBitmap, 25, y), 0xFFFFFFu);  // the background
    EXPECT_EQ(alpha->GetScanline(y)[5], 255);
    // Painting in the key colour cannot be told from not painting: the pixel keeps its colour but
    // its alpha is 0.
    EXPECT_EQ(alpha->GetScanline(y)[15], 0);
    EXPECT_EQ(alpha->GetScanline(y)[25], 0);
  }
  EXPECT_FALSE(alpha->GetFull());

  // Without alpha the channel is dropped; the default background is black.
  fIO->SetBackground(0);
  fIO->ImportMetaFile(metafile, -1, -1, false);
  EXPECT_FALSE(fBitmap.HasAlphaChannel());
  EXPECT_EQ(RgbAt(fBitmap, 25, 5), 0u);
}

TEST_F(MetafileImportTest, TheContainerHoldsThePictureTheRightWayUp) {
  // The top quarter red, and a capital L whose foot lies at the bottom.
  const std::vector<uint8_t> emf = MakeEmf(80, 80, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x0000FF);
    out.Record(metafile::EMR_RECTANGLE, {0, 0, 80, 20});
    out.CreateFont(2, -50, 700, u"Arial");
    out.Record(metafile::EMR_SELECTOBJECT, {2});
    out.Record(metafile::EMR_SETBKMODE, {1});
    // 24 is TA_BASELINE, so the y of 75 given to TextOut is the line the letter stands on.
    out.Record(metafile::EMR_SETTEXTALIGN, {24});
    out.TextOut(20, 75, u"L");
  });
  fIO->SetBackground(0x00FFFFFF);
  TPxMetafile metafile = MetafileOf(emf);
  fIO->ImportMetaFile(metafile, -1, -1, false);
  ASSERT_FALSE(fIO->GetAborting());
  EXPECT_EQ(RgbAt(fBitmap, 40, 5), 0xFF0000u);
  // Row 30 lies below the red band, which ends at 20, and above the top of the letter.
  EXPECT_EQ(RgbAt(fBitmap, 40, 30), 0xFFFFFFu);
  // The L: its foot (just above the baseline at 75) reaches further right than its stem's top.
  int footRight = 0, topRight = 0;
  for (int x = 0; x < 80; ++x) {
    // Counts only pure black, so smoothed edge pixels are ignored. The last match wins, which
    // leaves the rightmost black column of the row.
    if (RgbAt(fBitmap, x, 72) == 0) footRight = x;
    if (RgbAt(fBitmap, x, 45) == 0) topRight = x;
  }
  // Fails for a picture upside down or mirrored, and also when no text was drawn, since both
  // values then stay 0.
  EXPECT_GT(footRight, topRight + 10);
}

TEST_F(MetafileImportTest, WithoutAPlayerTheImportAborts) {
  // The player is shared by the whole process, not held by fIO, so it is put back at the end. The
  // checks in between are EXPECTs, which do not leave the test early and skip that.
  SetMetafilePlayer(nullptr, nullptr);
  TPxMetafile metafile = MetafileOf(MakeEmf(40, 30));
  fIO->ImportMetaFile(metafile, -1, -1, true);
  EXPECT_TRUE(fIO->GetAborting());
  EXPECT_TRUE(fBitmap.IsEmpty());
  UseQtMetafilePlayer();
}

TEST_F(MetafileImportTest, TheLoadPathsReachTheImportForBothTypes) {
  folio::test::TTempDir dir;
  const std::vector<uint8_t> emf = MakeEmf(40, 30, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0x00FF00);
    out.Record(metafile::EMR_RECTANGLE, {0, 0, 40, 30});
  });
  folio::test::WriteFileBytes(dir / "picture.emf", AsString(emf));
  // A placeable WMF of 60 x 45 pixels (1440 units per inch) painted blue.
  std::string wmf = std::string("\xd7\xcd\xc6\x9a\0\0\0\0\0\0\x84\x03\xa3\x02\xa0\x05\0\0\0\0\0\0", 22);
  // The lengths are passed explicitly because the data contains zero bytes, at which a string
  // built from the pointer alone would end. At 96 pixels per inch, 60 x 45 pixels are 900 x 675
  // units of 1440 to the inch.
  wmf += std::string("\x01\0\x09\0\0\x03\0\0\0\0\x01\0\0\0\0\0\0\0", 18);
  wmf += std::string("\x07\0\0\0\xfc\x02\0\0\0\0\xff\0\0\0", 14);        // blue brush, slot 0
  wmf += std::string("\x04\0\0\0\x2d\x01\0\0", 8);                       // select it
  wmf += std::string("\x07\0\0\0\x1b\x04\xa3\x02\x84\x03\0\0\0\0", 14);  // rectangle over the box
  wmf += std::string("\x03\0\0\0\0\0", 6);
  folio::test::WriteFileBytes(dir / "picture.wmf", wmf);

  fIO->LoadFromFile((dir / "picture.emf").u16string());
  ASSERT_FALSE(fIO->GetAborting());
  EXPECT_EQ(fIO->Params().fFileType, ioEMF);
  EXPECT_EQ(fIO->Params().fFileName, (dir / "picture.emf").u16string());
  EXPECT_EQ(fBitmap.GetWidth(), 40);
  EXPECT_EQ(RgbAt(fBitmap, 20, 15), 0x00FF00u);
  EXPECT_TRUE(fBitmap.HasAlphaChannel());

  fIO->LoadFromFile((dir / "picture.wmf").u16string());
  ASSERT_FALSE(fIO->GetAborting());
  EXPECT_EQ(fIO->Params().fFileType, ioWMF);
  EXPECT_EQ(fBitmap.GetWidth(), 60);
  EXPECT_EQ(fBitmap.GetHeight(), 45);
  EXPECT_EQ(RgbAt(fBitmap, 30, 20), 0x0000FFu);

  TPxMemStream emfStream(emf.data(), static_cast<int64_t>(emf.size()));
  // No type is given, so the format has to be recognised from the content. The file name of the
  // previous load must be cleared as well.
  fIO->LoadFromStream(emfStream);
  EXPECT_FALSE(fIO->GetAborting());
  EXPECT_EQ(fBitmap.GetWidth(), 40);
  EXPECT_TRUE(fIO->Params().fFileName.empty());
  TPxMemStream wmfStream(wmf.data(), static_cast<int64_t>(wmf.size()));
  fIO->LoadFromStreamFormat(wmfStream, ioWMF);
  EXPECT_FALSE(fIO->GetAborting());
  EXPECT_EQ(fBitmap.GetWidth(), 60);

  // Parameters only, for both types.
  TPxMemStream paramsStream(wmf.data(), static_cast<int64_t>(wmf.size()));
  fIO->ParamsFromStreamFormat(paramsStream, ioWMF);
  EXPECT_EQ(fIO->Params().fFileType, ioWMF);
  EXPECT_EQ(fIO->Params().fWidth, 60);
  EXPECT_EQ(fIO->Params().fOriginalHeight, 45);
  // Read after the WMF, so the type and the width of 40 cannot be left over from the read before.
  fIO->ParamsFromFile((dir / "picture.emf").u16string());
  EXPECT_EQ(fIO->Params().fFileType, ioEMF);
  EXPECT_EQ(fIO->Params().fWidth, 40);
  EXPECT_EQ(fIO->Params().fSamplesPerPixel, 3);
  EXPECT_EQ(fIO->Params().GetDpiX(), 300);
}

TEST_F(MetafileImportTest, ContentThatIsNoMetafileAborts) {
  folio::test::TTempDir dir;
  // Long enough to hold an EMF header, so it is the content and not the length that rules it out,
  // whatever the extension says.
  folio::test::WriteFileBytes(dir / "fake.emf", std::string(200, 'x'));
  fIO->LoadFromFile((dir / "fake.emf").u16string());
  EXPECT_TRUE(fIO->GetAborting());
  EXPECT_TRUE(fBitmap.IsEmpty());
  const std::string bytes(200, 'x');
  TPxMemStream stream(bytes.data(), 200);
  // Naming the type does not bypass the check of the content.
  fIO->LoadFromStreamFormat(stream, ioEMF);
  EXPECT_TRUE(fIO->GetAborting());
  TPxMemStream params(bytes.data(), 200);
  fIO->ParamsFromStreamFormat(params, ioEMF);
  // A parameters-only read reports content it cannot recognise through the file type, even though
  // the caller asked for ioEMF.
  EXPECT_EQ(fIO->Params().fFileType, ioUnknown);
  // A file that cannot be opened raises, after the load has ended aborted.
  EXPECT_THROW(fIO->ImportMetafile((dir / "missing.emf").u16string(), -1, -1, true), folio::EFOpenError);
  EXPECT_TRUE(fIO->GetAborting());
}

}  // namespace
}  // namespace folio::imaging

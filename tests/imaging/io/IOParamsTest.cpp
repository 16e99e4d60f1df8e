/*
 * Checks the record of image input/output parameters through its public fields, accessors and copy
 * methods. Most tests build a fresh record, with a fake owner or with none, then write to it and
 * read back both the value and the fields linked to it. Two helpers carry the larger tests: one
 * moves a record away from its defaults, the other asserts those defaults, so a reset can be
 * compared with a new record. Two parameterised suites cover the setters that update several
 * fields at once and the EXIF setters that maintain the tag list. The rest cover resets, the
 * colour map, copies and objects created on demand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/icc.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "tests/imaging/io/PixelTestSupport.h"

namespace folio::imaging {
namespace {

// A component that owns a record: it has a current bitmap and records what
// the record passes on to its view.
class TFakeOwner : public TIOParamsOwner {
public:
  // The 40 x 30 size is what a record should pick up as its width and height when it takes its
  // defaults from this owner.
  TFakeOwner() : Bitmap(40, 30, px24RGB) {}
  // Returning null stands for an owner that has nothing loaded; the record must then leave its own
  // size fields as they are.
  TPxBitmap* CurrentBitmap() override { return HasBitmap ? &Bitmap : nullptr; }
  // Calls are appended rather than overwritten, so a test can check the number of notifications as
  // well as the last value.
  void ViewDpiXChanged(int Value) override { ViewDpiX.push_back(Value); }
  void ViewDpiYChanged(int Value) override { ViewDpiY.push_back(Value); }

  TPxBitmap Bitmap;
  // Tests switch this between calls on the same record to compare a reset with and without a
  // bitmap.
  bool HasBitmap = true;
  std::vector<int> ViewDpiX;
  std::vector<int> ViewDpiY;
};

// The explicit length of 6 is needed because the literal holds two NUL bytes. Built from the bare
// pointer, the string would stop at the first NUL and hold just the four letters.
std::string ExifPayload(const std::string& Tail) { return std::string("Exif\0\0", 6) + Tail; }

// Changes every kind of field away from its default.
void Scramble(TIOParamsVals& P) {
  // Each value here differs from the one ExpectDefaults asks for, so a field that a reset forgets
  // shows up. When a value is changed, keep it away from the default. The reset and copy tests
  // also compare against these exact numbers, such as quality 95 and 16 colour map entries.
  P.fBitsPerSample = 16;
  P.fFileName = u"old.tif";
  P.fSamplesPerPixel = 1;
  P.fFileType = 7;
  P.fIsResource = true;
  P.fOriginalWidth = 9;
  P.IsNativePixelFormat = true;
  P.AllocateColorMap(16);
  P.fTIFF_Compression = ioTIFF_LZW;
  P.fTIFF_SubIndex = 3;
  P.fTIFF_PageName = "page";
  P.fGIF_Version = "GIF87a";
  P.fGIF_Comments = {u"c"};
  P.fGIF_Action = ioGIF_RestorePrev;
  P.fJPEG_Quality = 95;
  P.fJPEG_ColorSpace = ioJPEG_CMYK;
  P.fJPEG_CromaSubsampling = ioJPEG_NONE;
  P.fJPEG_Scale = ioJPEG_HALF;
  P.fJPEG_Scale_Used = 2;
  P.fJPEG_WarningTot = 4;
  P.fJPEG_WarningCode = 67;
  P.fJPEG_WarningText = "Corrupt JPEG data: bad Huffman code";
  P.fJPEG_DamageText = "Corrupt JPEG data: bad Huffman code";
  P.fJPEG_MarkerList.AddMarker(kMarkerCOM, "comment");
  P.fTIFF_JPEGQuality = 50;
  P.fICO_Background = TRGB{1, 2, 3};
  P.fCUR_YHotSpot = 5;
  P.fPNG_TextKeys = {u"k"};
  P.fTGA_Compressed = false;
  P.fTGA_Gamma = 1.0;
  P.fTGA_Date = 1.5;
  P.fIPTC_Info.AddStringItem(2, 25, "kw");
  P.fPXM_Comments = {"p"};
  // This 12 does not survive: SetImageCount(9) below also writes the media frame count, so later
  // tests expect 9.
  P.fMEDIAFILE_FrameCount = 12;
  P.fMEDIAFILE_FrameDelayTime = 40;
  P.fPS_Title = "T";
  P.fRAW_Gamma = 2.0;
  P.fRAW_QuickInterpolate = false;
  P.fPSD_ReplaceLayers = false;
  P.fHDP_ImageQuality = 0.5;
  P.fXMP_Info = "<xmp/>";
  P.ICO_Sizes[0] = {16, 16};
  // A slot other than the first is filled as well, so that a reset or copy handling just slot 0 is
  // noticed.
  P.ICO_Sizes[3] = {48, 48};
  P.ICO_BitCount[0] = 32;
  P.fEXIF_HasEXIFData = true;
  P.fEXIF_Make = "Make";
  P.fEXIF_WhitePoint[1] = 0.3;
  P.fEXIF_GPSDestLongitudeRef = "E";
  P.fEXIF_UserComment = u"note";
  // The linked setters come after the plain fields and their order matters. SetDpi(72) sets both
  // axes, then SetEXIF_XResolution(180.5) replaces the X side alone. The record ends with X at
  // 180, Y at 72 and an EXIF X resolution of 180.5.
  P.SetDpi(72);
  P.SetImageIndex(4);
  P.SetImageCount(9);
  // Also sets the EXIF orientation to 6 through the link between the two.
  P.SetTIFF_Orientation(6);
  P.SetGetThumbnail(true);
  P.SetEnableAdjustOrientation(true);
  P.SetEXIF_FNumber(2.8);
  P.SetEXIF_XResolution(180.5);
  P.SetEXIF_Bitmap(std::make_unique<TPxBitmap>(4, 3, px24RGB));
  // These four calls are made for their side effect: each accessor creates its object on first
  // use, which gives resets and copies something to drop or duplicate.
  P.ImagingAnnot();
  P.InputICCProfile();
  P.OutputICCProfile();
  P.DefaultICCProfile();
}

// Shared by the construction test and the reset test. Width, height, the JPEG warning fields and
// the media counts are left out because a reset may keep them, so the callers check those
// themselves. The record needs an owner, since without one the resolution is not set to 300.
void ExpectDefaults(TIOParamsVals& P) {
  EXPECT_EQ(P.fBitsPerSample, 8);
  EXPECT_EQ(P.fFileName, u"");
  EXPECT_EQ(P.fSamplesPerPixel, 3);
  EXPECT_EQ(P.fFileType, 0);
  EXPECT_FALSE(P.fIsResource);
  EXPECT_EQ(P.fOriginalWidth, 0);
  EXPECT_FALSE(P.IsNativePixelFormat);
  EXPECT_EQ(P.ColorMap(), nullptr);
  EXPECT_EQ(P.ColorMapCount(), 0);
  EXPECT_EQ(P.GetDpiX(), 300);
  EXPECT_EQ(P.GetDpiY(), 300);
  // The EXIF resolution stays at 0 although the DPI is 300: applying the defaults must not leave
  // the linked EXIF value behind as if it had come from an image.
  EXPECT_EQ(P.GetEXIF_XResolution(), 0.0);
  EXPECT_EQ(P.GetEXIF_YResolution(), 0.0);
  // The two orientations differ by default, 1 for TIFF and 0 for EXIF, although either setter
  // writes both.
  EXPECT_EQ(P.GetTIFF_Orientation(), 1);
  EXPECT_EQ(P.GetEXIF_Orientation(), 0);
  for (int index : {P.GetImageIndex(), P.GetTIFF_ImageIndex(), P.GetGIF_ImageIndex(), P.GetDCX_ImageIndex(),
                    P.GetICO_ImageIndex(), P.GetCUR_ImageIndex()})
    EXPECT_EQ(index, 0);
  EXPECT_EQ(P.GetImageCount(), 0);
  EXPECT_EQ(P.GetGIF_ImageCount(), 0);
  EXPECT_EQ(P.fAVI_FrameCount, 0);
  EXPECT_FALSE(P.GetGetThumbnail());
  EXPECT_FALSE(P.GetJPEG_GetExifThumbnail());
  EXPECT_FALSE(P.fRAW_GetExifThumbnail);
  EXPECT_FALSE(P.GetEnableAdjustOrientation());
  EXPECT_FALSE(P.fTIFF_EnableAdjustOrientation);
  EXPECT_EQ(P.fTIFF_Compression, ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(P.fTIFF_SubIndex, -1);
  EXPECT_EQ(P.fTIFF_PhotometInterpret, ioTIFF_RGB);
  EXPECT_EQ(P.fTIFF_GetTile, -1);
  EXPECT_EQ(P.fTIFF_PageNumber, -1);
  EXPECT_EQ(P.fTIFF_PageName, "");
  EXPECT_EQ(P.fTIFF_ByteOrder, ioLittleEndian);
  EXPECT_EQ(P.fTIFF_JPEGQuality, 80);
  EXPECT_EQ(P.fGIF_Version, "GIF89a");
  EXPECT_TRUE(P.fGIF_Comments.empty());
  EXPECT_EQ(P.fGIF_Action, ioGIF_DrawBackground);
  EXPECT_EQ(P.fJPEG_Quality, 80);
  EXPECT_EQ(P.fJPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_EQ(P.fJPEG_DCTMethod, ioJPEG_ISLOW);
  EXPECT_EQ(P.fJPEG_CromaSubsampling, ioJPEG_HIGH);
  EXPECT_EQ(P.fJPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_EQ(P.fJPEG_Scale_Used, 1);
  EXPECT_EQ(P.fJPEG_MarkerList.Count(), 0);
  EXPECT_EQ(P.fJ2000_ColorSpace, ioJ2000_RGB);
  EXPECT_EQ(P.fJ2000_Rate, 1.0);
  EXPECT_EQ(P.fPCX_Version, 5);
  EXPECT_EQ(P.fBMP_Version, ioBMP_BM3);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments;
  // the other braced values in these checks need them too.
  EXPECT_EQ(P.fICO_Background, (TRGB{255, 255, 255}));
  EXPECT_EQ(P.fCUR_Background, (TRGB{255, 255, 255}));
  EXPECT_EQ(P.fCUR_YHotSpot, 0);
  EXPECT_EQ(P.fPNG_Compression, 5);
  EXPECT_TRUE(P.fPNG_TextKeys.empty());
  EXPECT_TRUE(P.fTGA_Compressed);
  EXPECT_EQ(P.fTGA_AspectRatio, 1.0);
  EXPECT_EQ(P.fTGA_Gamma, 2.2);
  // Today, time part 0 (either side of a midnight during the test).
  EXPECT_EQ(P.fTGA_Date, std::floor(P.fTGA_Date));
  // The date was stored before this line reads the clock, so the two days may differ by one if
  // midnight passes in between. The check above it pins the time part to 0.
  EXPECT_LE(std::abs(P.fTGA_Date - std::floor(NowLocal())), 1.0);
  EXPECT_EQ(P.fIPTC_Info.Count(), 0);
  EXPECT_TRUE(P.fPXM_Comments.empty());
  EXPECT_EQ(P.fPS_PaperWidth, 595);
  EXPECT_EQ(P.fPS_PaperHeight, 842);
  EXPECT_EQ(P.fPS_Compression, ioPS_G4FAX);
  EXPECT_EQ(P.fPS_Title, "No Title");
  EXPECT_EQ(P.fPDF_Compression, ioPDF_G4FAX);
  EXPECT_EQ(P.fRAW_Gamma, 0.6);
  EXPECT_EQ(P.fRAW_Bright, 1.0);
  EXPECT_TRUE(P.fRAW_QuickInterpolate);
  EXPECT_EQ(P.fBMPRAW_RowAlign, 8);
  EXPECT_EQ(P.fBMPRAW_DataFormat, dfBinary);
  EXPECT_TRUE(P.fPSD_ReplaceLayers);
  EXPECT_EQ(P.fHDP_ImageQuality, 0.9);
  EXPECT_EQ(P.fXMP_Info, "");
  EXPECT_EQ(P.ICO_Sizes[0], (TIOICOSize{64, 64}));
  // The loop starts at 1 because slot 0 has its own default of 64 x 64. The index is streamed so
  // that a failure names the slot.
  for (size_t i = 1; i < P.ICO_Sizes.size(); ++i) EXPECT_EQ(P.ICO_Sizes[i], (TIOICOSize{0, 0})) << i;
  EXPECT_EQ(P.ICO_BitCount[0], 8);
  for (size_t i = 1; i < P.ICO_BitCount.size(); ++i) EXPECT_EQ(P.ICO_BitCount[i], 0) << i;
  // EXIF fields at their absent values.
  EXPECT_FALSE(P.fEXIF_HasEXIFData);
  EXPECT_TRUE(P.EXIF_Tags().empty());
  EXPECT_EQ(P.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(P.fEXIF_Make, "");
  EXPECT_EQ(P.fEXIF_WhitePoint[1], -1.0);
  EXPECT_EQ(P.fEXIF_YCbCrPositioning, -1);
  // The absent value is not the same for each EXIF field: -1 here, 0 for the compressed bits per
  // pixel and -1000 for the brightness, where small negative numbers can be real readings.
  EXPECT_EQ(P.GetEXIF_FNumber(), -1.0);
  EXPECT_EQ(P.GetEXIF_CompressedBitsPerPixel(), 0.0);
  EXPECT_EQ(P.GetEXIF_BrightnessValue(), -1000.0);
  EXPECT_EQ(P.GetEXIF_ExifImageWidth(), 0);
  EXPECT_EQ(P.fEXIF_ISOSpeedRatings[0], 0);
  EXPECT_EQ(P.fEXIF_XPRating, -1);
  EXPECT_EQ(P.fEXIF_GPSDestLongitudeRef, "");
  EXPECT_EQ(P.fEXIF_GPSLatitudeDegrees, 0.0);
  EXPECT_EQ(P.fEXIF_UserComment, u"");
  // The Has queries must be used here. Calling the accessor itself would create the object and so
  // change the state being checked.
  EXPECT_FALSE(P.HasImagingAnnot());
  EXPECT_FALSE(P.HasInputICCProfile());
  EXPECT_FALSE(P.HasOutputICCProfile());
  EXPECT_FALSE(P.HasDefaultICCProfile());
}

// The owner is declared before the record, here and in the other tests, so it is destroyed after
// the record that holds a pointer to it.
TEST(IOParamsTest, ConstructionWithOwnerGivesTheDefaults) {
  TFakeOwner owner;
  TIOParamsVals params(&owner);
  ExpectDefaults(params);
  EXPECT_EQ(params.ImageIO(), &owner);
  EXPECT_EQ(params.fWidth, 40);
  EXPECT_EQ(params.fHeight, 30);
  // Checked here and not in ExpectDefaults, because a new record starts at 0 while
  // SetDefaultParams keeps the count.
  EXPECT_EQ(params.fJPEG_WarningTot, 0);
  // Comparing the whole list shows that construction notifies the view exactly once per axis.
  EXPECT_EQ(owner.ViewDpiX, (std::vector<int>{300}));
  EXPECT_EQ(owner.ViewDpiY, (std::vector<int>{300}));
}

TEST(IOParamsTest, SetDefaultParamsRestoresEveryFieldButTheWarningsAndMediaCounts) {
  TFakeOwner owner;
  TIOParamsVals params(&owner);
  Scramble(params);
  // 7 matches neither the owner's bitmap nor a fresh record, so finding it again after the reset
  // proves that the width was not written.
  params.fWidth = 7;
  owner.HasBitmap = false;
  params.SetDefaultParams();
  ExpectDefaults(params);
  EXPECT_EQ(params.fWidth, 7) << "an owner without a bitmap leaves the size";
  // The four warning values must come through unchanged from Scramble.
  EXPECT_EQ(params.fJPEG_WarningTot, 4);
  EXPECT_EQ(params.fJPEG_WarningCode, 67);
  EXPECT_EQ(params.fJPEG_WarningText, "Corrupt JPEG data: bad Huffman code");
  EXPECT_EQ(params.fJPEG_DamageText, "Corrupt JPEG data: bad Huffman code");
  EXPECT_EQ(params.fMEDIAFILE_FrameCount, 9) << "set by the image-count setter, never reset";
  EXPECT_EQ(params.fMEDIAFILE_FrameDelayTime, 40);

  // The same call with a bitmap present takes the size from it again, replacing the 7 with 40.
  owner.HasBitmap = true;
  params.SetDefaultParams();
  EXPECT_EQ(params.fWidth, 40);
}

// With no owner, SetDefaultParams has no source for the size or the resolution and leaves both
// alone, while ordinary fields such as the JPEG quality are still reset.
TEST(IOParamsTest, RecordWithoutOwnerKeepsSizeAndResolution) {
  TIOParamsVals params(nullptr);
  EXPECT_EQ(params.ImageIO(), nullptr);
  EXPECT_EQ(params.GetDpiX(), 0);
  EXPECT_EQ(params.fWidth, 0);
  params.fWidth = 640;
  params.fHeight = 480;
  params.SetDpiX(96);
  params.SetDpiY(120);
  params.SetDefaultParams();
  EXPECT_EQ(params.fWidth, 640);
  EXPECT_EQ(params.fHeight, 480);
  EXPECT_EQ(params.GetDpiX(), 96);
  EXPECT_EQ(params.GetDpiY(), 120);
  // SetDpiX(96) had also set the EXIF resolution to 96. The reset clears that side to 0 but keeps
  // the DPI, so the two no longer agree afterwards.
  EXPECT_EQ(params.GetEXIF_XResolution(), 0.0);
  EXPECT_EQ(params.fJPEG_Quality, 80);
}

TEST(IOParamsTest, ProcessWideDefaultsReachTheRecord) {
  // The values start-up installed come back afterwards: later loads decode
  // LZW data with them.
  const TTIFFLZWDecompFunc tiff = [](const uint8_t*, int64_t, int, void*&, int) -> uint8_t* { return nullptr; };
  // Neither decoder is run; they serve as recognisable addresses. The lambdas capture nothing, so
  // they convert to plain function pointers that can be compared with ==.
  const TGIFLZWDecompFunc gif = [](TStream&, int, int, bool, uint8_t*) {};
  // The globals must be replaced before the record is built, as it reads them during construction.
  // X and Y get different values, so that swapped axes would be noticed.
  const test::TScopedValue<int> dpiX(DefaultDpiX, 150);
  const test::TScopedValue<int> dpiY(DefaultDpiY, 75);
  const test::TScopedValue<TTIFFLZWDecompFunc> tiffDecoder(DefaultTIFFLZWDecompFunc, tiff);
  const test::TScopedValue<TGIFLZWDecompFunc> gifDecoder(DefaultGIFLZWDecompFunc, gif);
  TFakeOwner owner;
  TIOParamsVals params(&owner);
  EXPECT_EQ(params.GetDpiX(), 150);
  EXPECT_EQ(params.GetDpiY(), 75);
  EXPECT_EQ(params.fTIFF_LZWDecompFunc, tiff);
  EXPECT_EQ(params.fGIF_LZWDecompFunc, gif);
}

// ---------------------------------------------------------------------------
// Linked setters

struct TLinkCase {
  // Becomes part of the generated test name, so it must be unique in the suite and hold nothing
  // but letters, digits and underscores.
  const char* Name;
  // Performs the setter calls under test on a record that still has its defaults.
  std::function<void(TIOParamsVals&)> Write;
  // Asserts the written field, its linked fields and, where it matters, the neighbours that must
  // stay untouched.
  std::function<void(TIOParamsVals&)> Check;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It makes a failure show the case name instead of a dump of the object's bytes.
void PrintTo(const TLinkCase& c, std::ostream* os) { *os << c.Name; }

class IOParamsLinkTest : public testing::TestWithParam<TLinkCase> {};

// The record has an owner, so cases start from 300 DPI on both axes and an EXIF resolution of 0.
// The checks on the untouched axis rely on those starting values.
TEST_P(IOParamsLinkTest, SetsTheLinkedFields) {
  TFakeOwner owner;
  TIOParamsVals params(&owner);
  GetParam().Write(params);
  GetParam().Check(params);
}

// The general index and its five per-format counterparts must agree, whichever setter was used.
void ExpectIndices(TIOParamsVals& P, int Value) {
  EXPECT_EQ(P.GetImageIndex(), Value);
  EXPECT_EQ(P.GetTIFF_ImageIndex(), Value);
  EXPECT_EQ(P.GetGIF_ImageIndex(), Value);
  EXPECT_EQ(P.GetDCX_ImageIndex(), Value);
  EXPECT_EQ(P.GetICO_ImageIndex(), Value);
  EXPECT_EQ(P.GetCUR_ImageIndex(), Value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IOParamsLinkTest,
    testing::Values(TLinkCase{"ExifResolutionTruncatesIntoDpi", [](TIOParamsVals& P) { P.SetEXIF_XResolution(299.9); },
                              [](TIOParamsVals& P) {
                                // 299.9 is cut to 299, not rounded to 300. The EXIF side keeps the
                                // exact fraction, and the Y axis stays at its default of 300.
                                EXPECT_EQ(P.GetDpiX(), 299);
                                EXPECT_EQ(P.GetEXIF_XResolution(), 299.9);
                                EXPECT_EQ(P.GetDpiY(), 300);
                                // The record hands back its owner as the base type, so the cast is
                                // needed to reach the recorded calls. The view gets the whole
                                // number, not 299.9.
                                EXPECT_EQ(dynamic_cast<TFakeOwner*>(P.ImageIO())->ViewDpiX.back(), 299);
                              }},
                    TLinkCase{"ExifYResolution", [](TIOParamsVals& P) { P.SetEXIF_YResolution(-0.5); },
                              [](TIOParamsVals& P) {
                                // Truncation goes towards zero, so -0.5 gives 0; rounding down
                                // would give -1.
                                EXPECT_EQ(P.GetDpiY(), 0);
                                EXPECT_EQ(P.GetEXIF_YResolution(), -0.5);
                              }},
                    TLinkCase{"ExifResolutionOutOfRangeSaturates",
                              [](TIOParamsVals& P) { P.SetEXIF_XResolution(1e20); },
                              [](TIOParamsVals& P) {
                                // A plain conversion of 1e20 to int is undefined in C++, so the
                                // setter has to limit the value first. The EXIF field still keeps
                                // the original number.
                                EXPECT_EQ(P.GetDpiX(), std::numeric_limits<int>::max());
                                EXPECT_EQ(P.GetEXIF_XResolution(), 1e20);
                              }},
                    TLinkCase{"DpiXSetsExifResolution", [](TIOParamsVals& P) { P.SetDpiX(72); },
                              [](TIOParamsVals& P) {
                                EXPECT_EQ(P.GetDpiX(), 72);
                                EXPECT_EQ(P.GetEXIF_XResolution(), 72.0);
                                // The link works per axis: writing X must not give Y an EXIF
                                // resolution.
                                EXPECT_EQ(P.GetEXIF_YResolution(), 0.0);
                              }},
                    TLinkCase{"DpiSetsBoth", [](TIOParamsVals& P) { P.SetDpi(96); },
                              [](TIOParamsVals& P) {
                                EXPECT_EQ(P.GetDpi(), 96);
                                EXPECT_EQ(P.GetDpiY(), 96);
                                EXPECT_EQ(P.GetEXIF_YResolution(), 96.0);
                                EXPECT_EQ(dynamic_cast<TFakeOwner*>(P.ImageIO())->ViewDpiY.back(), 96);
                              }},
                    TLinkCase{"ImageIndex", [](TIOParamsVals& P) { P.SetImageIndex(3); },
                              [](TIOParamsVals& P) { ExpectIndices(P, 3); }},
                    TLinkCase{"GifImageIndex", [](TIOParamsVals& P) { P.SetGIF_ImageIndex(2); },
                              [](TIOParamsVals& P) { ExpectIndices(P, 2); }},
                    TLinkCase{"CurImageIndex", [](TIOParamsVals& P) { P.SetCUR_ImageIndex(5); },
                              [](TIOParamsVals& P) { ExpectIndices(P, 5); }},
                    TLinkCase{"TiffImageCount", [](TIOParamsVals& P) { P.SetTIFF_ImageCount(7); },
                              [](TIOParamsVals& P) {
                                EXPECT_EQ(P.GetImageCount(), 7);
                                EXPECT_EQ(P.GetTIFF_ImageCount(), 7);
                                EXPECT_EQ(P.GetGIF_ImageCount(), 7);
                                // The AVI and media counts are plain fields with no setter used
                                // here, yet they follow the image count.
                                EXPECT_EQ(P.fAVI_FrameCount, 7);
                                EXPECT_EQ(P.fMEDIAFILE_FrameCount, 7);
                              }},
                    TLinkCase{"EnableAdjustOrientation", [](TIOParamsVals& P) { P.SetEnableAdjustOrientation(true); },
                              [](TIOParamsVals& P) {
                                EXPECT_TRUE(P.GetEnableAdjustOrientation());
                                EXPECT_TRUE(P.fTIFF_EnableAdjustOrientation);
                                EXPECT_TRUE(P.fJPEG_EnableAdjustOrientation);
                              }},
                    TLinkCase{"GetThumbnailSetsAllThree", [](TIOParamsVals& P) { P.SetGetThumbnail(true); },
                              [](TIOParamsVals& P) {
                                EXPECT_TRUE(P.GetGetThumbnail());
                                EXPECT_TRUE(P.GetJPEG_GetExifThumbnail());
                                EXPECT_TRUE(P.fRAW_GetExifThumbnail);
                              }},
                    TLinkCase{"JpegThumbnailLeavesRaw",
                              [](TIOParamsVals& P) {
                                // The three flags are first switched on, so that the one left
                                // alone can be told from its default of false.
                                P.SetGetThumbnail(true);
                                P.SetJPEG_GetExifThumbnail(false);
                              },
                              [](TIOParamsVals& P) {
                                EXPECT_FALSE(P.GetGetThumbnail());
                                EXPECT_FALSE(P.GetJPEG_GetExifThumbnail());
                                // The JPEG setter reaches the general flag but not the RAW one, so
                                // the link is narrower than the one from SetGetThumbnail.
                                EXPECT_TRUE(P.fRAW_GetExifThumbnail);
                              }},
                    TLinkCase{"TiffOrientationSetsExif", [](TIOParamsVals& P) { P.SetTIFF_Orientation(6); },
                              [](TIOParamsVals& P) {
                                EXPECT_EQ(P.GetTIFF_Orientation(), 6);
                                EXPECT_EQ(P.GetEXIF_Orientation(), 6);
                              }},
                    TLinkCase{"ExifOrientationSetsTiff", [](TIOParamsVals& P) { P.SetEXIF_Orientation(8); },
                              [](TIOParamsVals& P) {
                                EXPECT_EQ(P.GetTIFF_Orientation(), 8);
                                EXPECT_EQ(P.GetEXIF_Orientation(), 8);
                              }}),
    [](const testing::TestParamInfo<TLinkCase>& Case) { return std::string(Case.param.Name); });

// ---------------------------------------------------------------------------
// EXIF values that keep the tag list

struct TTagCase {
  const char* Name;
  int Tag;
  // Writing this value means that the field is missing, and it must take the tag off the list.
  double Absent;
  // Enables the NaN step, which makes sense for floating-point fields alone.
  bool IsDouble;
  // Values travel as double, so that int and double fields can share one test body; the case's
  // lambda converts to the field's own type.
  std::function<void(TIOParamsVals&, double)> Write;
  std::function<double(const TIOParamsVals&)> Read;
};
void PrintTo(const TTagCase& c, std::ostream* os) { *os << c.Name; }

// Builds one case from a field name. For example, Flash with tag 37385 gives the name "Flash", a
// writer that calls SetEXIF_Flash and a reader that calls GetEXIF_Flash. The cast takes its target
// type from the getter, so an int field receives an int without the type being spelled out.
#define FOLIO_TAG_CASE(Field, Tag, Absent, IsDouble)                                             \
  TTagCase {                                                                                     \
#Field, Tag, Absent, IsDouble,                                                                 \
        [](TIOParamsVals& P, double V) { P.SetEXIF_##Field(static_cast<decltype(P.GetEXIF_##Field())>(V)); }, \
        [](const TIOParamsVals& P) { return static_cast<double>(P.GetEXIF_##Field()); } \
  }

class IOParamsTagTest : public testing::TestWithParam<TTagCase> {};

TEST_P(IOParamsTagTest, ListsTheTagOnlyForPresentValues) {
  const TTagCase& c = GetParam();
  TIOParamsVals params(nullptr);
  // An unrelated tag is listed first to show that adding and removing the tested tag leaves other
  // entries in place.
  params.AddEXIFTag(1);
  // Moves three away from the absent value, so it is present for any field: -1 gives 2, 0 gives 3
  // and -1000 gives -997. These are whole numbers, so the conversion to int loses nothing.
  const double present = c.Absent + 3;
  c.Write(params, present);
  EXPECT_EQ(c.Read(params), present);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{1, c.Tag}));
  c.Write(params, present + 1);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{1, c.Tag})) << "listed once";
  c.Write(params, c.Absent);
  EXPECT_EQ(c.Read(params), c.Absent);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{1})) << "the absent value unlists";
  // Writing the absent value a second time must do nothing, as the tag is already off the list.
  c.Write(params, c.Absent);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{1}));
  // Skipped for int fields because converting a NaN to int is undefined. The present value is
  // written first so that the tag is listed and the NaN has something to remove.
  if (c.IsDouble) {
    c.Write(params, present);
    c.Write(params, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{1})) << "a NaN counts as absent";
  }
}

// Each entry gives the field, its tag number, its absent value and whether it is a double. The
// absent value has to match the one the setter uses, since the test derives its present values
// from it.
INSTANTIATE_TEST_SUITE_P(
    Setters, IOParamsTagTest,
    testing::Values(
        FOLIO_TAG_CASE(ExposureTime, 33434, -1, true), FOLIO_TAG_CASE(FNumber, 33437, -1, true),
        FOLIO_TAG_CASE(ExposureProgram, 34850, -1, false), FOLIO_TAG_CASE(CompressedBitsPerPixel, 37122, 0, true),
        FOLIO_TAG_CASE(ShutterSpeedValue, 37377, -1, true), FOLIO_TAG_CASE(ApertureValue, 37378, -1, true),
        FOLIO_TAG_CASE(BrightnessValue, 37379, -1000, true), FOLIO_TAG_CASE(ExposureBiasValue, 37380, -1000, true),
        FOLIO_TAG_CASE(MaxApertureValue, 37381, -1000, true), FOLIO_TAG_CASE(SubjectDistance, 37382, -1, true),
        FOLIO_TAG_CASE(MeteringMode, 37383, -1, false), FOLIO_TAG_CASE(LightSource, 37384, -1, false),
        FOLIO_TAG_CASE(Flash, 37385, -1, false), FOLIO_TAG_CASE(FocalLength, 37386, -1, true),
        FOLIO_TAG_CASE(ColorSpace, 40961, -1, false), FOLIO_TAG_CASE(ExifImageWidth, 40962, 0, false),
        FOLIO_TAG_CASE(ExifImageHeight, 40963, 0, false), FOLIO_TAG_CASE(FocalPlaneXResolution, 41486, -1, true),
        FOLIO_TAG_CASE(FocalPlaneYResolution, 41487, -1, true),
        FOLIO_TAG_CASE(FocalPlaneResolutionUnit, 41488, -1, false), FOLIO_TAG_CASE(ExposureIndex, 41493, -1, true),
        FOLIO_TAG_CASE(SensingMethod, 41495, -1, false), FOLIO_TAG_CASE(FileSource, 41728, -1, false),
        FOLIO_TAG_CASE(SceneType, 41729, -1, false)),
    [](const testing::TestParamInfo<TTagCase>& Case) { return std::string(Case.param.Name); });

// For this field 0 means absent, so -1, which unlists most other fields, has to be listed like an
// ordinary value.
TEST(IOParamsTest, CompressedBitsPerPixelMinusOneIsAPresentValue) {
  TIOParamsVals params(nullptr);
  params.SetEXIF_FNumber(2.8);
  params.SetEXIF_FNumber(2.8);
  params.SetEXIF_CompressedBitsPerPixel(-1);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{33437, 37122}));
  params.SetEXIF_FNumber(-1);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{37122}));
  // Removing a tag that is not listed and adding one that already is must both leave the list as
  // it was.
  params.RemoveEXIFTag(99);
  params.AddEXIFTag(37122);
  EXPECT_EQ(params.EXIF_Tags(), (std::vector<int>{37122}));
}

// ---------------------------------------------------------------------------
// Resets

TEST(IOParamsTest, ResetExifRemovesOnlyTheFirstExifMarker) {
  TIOParamsVals params(nullptr);
  TPxMarkerList& markers = params.fJPEG_MarkerList;
  // The length 30 covers 28 characters of text, the NUL and the x. This marker has the right type
  // but does not start with the EXIF header, so the reset must pass over it.
  markers.AddMarker(kMarkerAPP1, std::string("http://ns.adobe.com/xap/1.0/\0x", 30));
  // Begins with the four letters but lacks the two NULs, so a match on the letters alone would
  // remove the wrong marker.
  markers.AddMarker(kMarkerAPP1, "ExifX not exif");
  // Has the full EXIF header but the wrong marker type; both conditions have to hold for a
  // removal.
  markers.AddMarker(kMarkerAPP2, ExifPayload("in APP2"));
  markers.AddMarker(kMarkerAPP1, ExifPayload("first"));
  markers.AddMarker(kMarkerAPP1, ExifPayload("second"));
  params.fEXIF_HasEXIFData = true;
  params.SetEXIF_Flash(1);
  params.SetEXIF_Orientation(3);
  params.ResetEXIF();
  // Of the five markers, the one at index 3 is gone. "second" moves from index 4 to 3, and the
  // APP2 marker stays at 2.
  ASSERT_EQ(markers.Count(), 4);
  EXPECT_EQ(markers.MarkerData(2), ExifPayload("in APP2"));
  EXPECT_EQ(markers.MarkerData(3), ExifPayload("second"));
  EXPECT_FALSE(params.fEXIF_HasEXIFData);
  EXPECT_EQ(params.GetEXIF_Flash(), -1);
  EXPECT_TRUE(params.EXIF_Tags().empty());
  EXPECT_EQ(params.GetEXIF_Orientation(), 0);
  // Setting the EXIF orientation to 3 had set the TIFF one too. The reset clears the EXIF side
  // alone, so it must not go through the linked setter.
  EXPECT_EQ(params.GetTIFF_Orientation(), 3) << "the TIFF orientation is no EXIF field";
  // A second call finds "second" as the first remaining match, which brings the count from 4 to 3.
  params.ResetEXIF();
  EXPECT_EQ(markers.Count(), 3);
}

TEST(IOParamsTest, ResetInfoClearsWhatAReadLeavesAndKeepsTheRest) {
  TFakeOwner owner;
  TIOParamsVals params(&owner);
  Scramble(params);
  // Scramble does not fill these three, so they get values here to make the empty results below
  // meaningful.
  params.fTIFF_DocumentName = "doc";
  params.fTGA_Author = "me";
  params.fPNG_TextValues = {u"v"};
  params.ResetInfo();
  EXPECT_EQ(params.fIPTC_Info.Count(), 0);
  EXPECT_FALSE(params.HasImagingAnnot());
  EXPECT_EQ(params.fJPEG_MarkerList.Count(), 0);
  EXPECT_FALSE(params.fEXIF_HasEXIFData);
  EXPECT_EQ(params.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(params.fEXIF_Make, "");
  EXPECT_TRUE(params.fGIF_Comments.empty());
  EXPECT_TRUE(params.fPNG_TextKeys.empty());
  EXPECT_TRUE(params.fPNG_TextValues.empty());
  EXPECT_TRUE(params.fPXM_Comments.empty());
  EXPECT_EQ(params.fTIFF_DocumentName, "");
  EXPECT_EQ(params.fTIFF_PageName, "");
  EXPECT_EQ(params.fTGA_Author, "");
  EXPECT_EQ(params.fXMP_Info, "");
  // Of the three profiles, the input one is dropped, while the output and default ones stay.
  EXPECT_FALSE(params.HasInputICCProfile());
  // Kept.
  EXPECT_TRUE(params.HasOutputICCProfile());
  EXPECT_TRUE(params.HasDefaultICCProfile());
  EXPECT_EQ(params.fJPEG_Quality, 95);
  // 180 is the truncated form of the 180.5 that Scramble wrote last to the X resolution.
  EXPECT_EQ(params.GetDpiX(), 180);
  EXPECT_EQ(params.GetImageIndex(), 4);
  EXPECT_EQ(params.GetTIFF_Orientation(), 6);
  EXPECT_EQ(params.ColorMapCount(), 16);
  EXPECT_EQ(params.fGIF_Version, "GIF87a");
  EXPECT_EQ(params.fFileName, u"old.tif");
}

TEST(IOParamsTest, ColorMapIsBounded) {
  TIOParamsVals params(nullptr);
  TRGB* map = params.AllocateColorMap(256);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(params.ColorMapCount(), 256);
  // Reading the last entry shows that the map reaches its full size and that new entries start as
  // zero.
  EXPECT_EQ(map[255], (TRGB{0, 0, 0}));
  // A count of zero returns null and also drops the previous map, so the count falls from 256 to 0
  // and the old pointer must not be used again.
  EXPECT_EQ(params.AllocateColorMap(0), nullptr);
  EXPECT_EQ(params.ColorMapCount(), 0);
  EXPECT_EQ(params.AllocateColorMap(-5), nullptr);
  // The limit is inclusive: one entry more is refused, while exactly the maximum is allocated.
  EXPECT_EQ(params.AllocateColorMap(kMaxColorMapCount + 1), nullptr);
  EXPECT_NE(params.AllocateColorMap(kMaxColorMapCount), nullptr);
  params.FreeColorMap();
  EXPECT_EQ(params.ColorMap(), nullptr);
}

// ---------------------------------------------------------------------------
// Copies

TEST(IOParamsTest, AssignCopiesEveryFieldDeeply) {
  TFakeOwner sourceOwner;
  TIOParamsVals source(&sourceOwner);
  Scramble(source);
  // Replaces the 16-entry map made by Scramble.
  TRGB* map = source.AllocateColorMap(256);
  // Gives each entry its own colour, for example (10, 245, 7) at index 10, so a shifted, short or
  // channel-swapped copy is caught.
  for (int i = 0; i < 256; ++i) map[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
  // Overrides the 180.5 from Scramble. The fraction lets the test tell an exact copy of the EXIF
  // value from one rebuilt out of the whole DPI, which would give 299.0.
  source.SetEXIF_XResolution(299.9);
  source.SetEXIF_FocalLength(35);
  const std::string profileBytes(200, '\x5a');
  source.InputICCProfile().LoadFromBuffer(profileBytes.data(), static_cast<int64_t>(profileBytes.size()));

  // The target has its own owner, so the test can see which view is notified and that the owner
  // pointer stays.
  TFakeOwner owner;
  TIOParamsVals target(&owner);
  target.Assign(source);
  EXPECT_EQ(target.ImageIO(), &owner) << "the owner is not copied";
  EXPECT_EQ(target.fBitsPerSample, 16);
  EXPECT_EQ(target.fFileName, u"old.tif");
  EXPECT_EQ(target.fWidth, source.fWidth);
  EXPECT_EQ(target.fTIFF_Compression, ioTIFF_LZW);
  EXPECT_EQ(target.fGIF_Comments, source.fGIF_Comments);
  EXPECT_EQ(target.fJPEG_Quality, 95);
  EXPECT_EQ(target.fJPEG_WarningCode, 67);
  EXPECT_EQ(target.fTGA_Date, 1.5);
  EXPECT_EQ(target.ICO_Sizes[3], (TIOICOSize{48, 48}));
  EXPECT_EQ(target.ICO_BitCount[0], 32);
  EXPECT_EQ(target.fEXIF_WhitePoint[1], 0.3);
  EXPECT_EQ(target.fEXIF_GPSDestLongitudeRef, "E");
  EXPECT_EQ(target.fEXIF_GPSDestLatitudeRef, "");
  EXPECT_EQ(target.fEXIF_UserComment, u"note");
  EXPECT_EQ(target.fMEDIAFILE_FrameCount, 9);

  // Resolution through the setter (the view follows), the EXIF value exact.
  EXPECT_EQ(target.GetDpiX(), 299);
  EXPECT_EQ(target.GetEXIF_XResolution(), 299.9);
  // Y keeps the 72 that SetDpi gave the source; it also shows that the axes are copied separately.
  EXPECT_EQ(target.GetDpiY(), 72);
  EXPECT_EQ(owner.ViewDpiX.back(), 299);
  ExpectIndices(target, 4);
  EXPECT_EQ(target.GetImageCount(), 9);
  EXPECT_TRUE(target.GetGetThumbnail());
  EXPECT_TRUE(target.GetJPEG_GetExifThumbnail());
  EXPECT_TRUE(target.fRAW_GetExifThumbnail);
  EXPECT_TRUE(target.GetEnableAdjustOrientation());
  EXPECT_EQ(target.GetTIFF_Orientation(), 6);
  EXPECT_EQ(target.GetEXIF_Orientation(), 6);
  EXPECT_EQ(target.GetEXIF_FNumber(), 2.8);
  EXPECT_EQ(target.GetEXIF_FocalLength(), 35.0);
  EXPECT_EQ(target.EXIF_Tags(), source.EXIF_Tags());

  ASSERT_EQ(target.ColorMapCount(), 256);
  // The pointers must differ before the entries are compared, as a shared map would match
  // trivially.
  ASSERT_NE(target.ColorMap(), source.ColorMap());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(target.ColorMap()[i], source.ColorMap()[i]) << i;

  ASSERT_EQ(target.fJPEG_MarkerList.Count(), 1);
  EXPECT_EQ(target.fJPEG_MarkerList.MarkerData(0), "comment");
  ASSERT_EQ(target.fIPTC_Info.Count(), 1);
  EXPECT_EQ(target.fIPTC_Info.GetItemData(0), "kw");
  ASSERT_NE(target.EXIF_Bitmap(), nullptr);
  EXPECT_NE(target.EXIF_Bitmap(), source.EXIF_Bitmap());
  EXPECT_EQ(target.EXIF_Bitmap()->GetWidth(), 4);
  ASSERT_TRUE(target.HasImagingAnnot());
  // The copied annotation object has to point to the record that now holds it, not to the source.
  EXPECT_EQ(target.ImagingAnnot().Parent(), &target);
  ASSERT_TRUE(target.HasInputICCProfile());
  EXPECT_EQ(target.InputICCProfile().RawLength(), 200);
  ASSERT_TRUE(target.HasOutputICCProfile());
  EXPECT_TRUE(target.OutputICCProfile().IsValid()) << "the sRGB profile is copied as such";

  // Deep: changing the source later leaves the copy alone.
  source.fJPEG_MarkerList.Clear();
  source.fIPTC_Info.Clear();
  source.fGIF_Comments.clear();
  source.FreeColorMap();
  EXPECT_EQ(target.fJPEG_MarkerList.Count(), 1);
  EXPECT_EQ(target.fIPTC_Info.Count(), 1);
  EXPECT_EQ(target.fGIF_Comments.size(), 1u);
  EXPECT_EQ(target.ColorMapCount(), 256);
}

// The copy is not exact in this case. The source has TIFF 1 and EXIF 0, and the target ends with 1
// in both, the same result as writing 1 through the linked setter.
TEST(IOParamsTest, AssignExifOrientationFollowsTheTiffOne) {
  TIOParamsVals source(nullptr);
  EXPECT_EQ(source.GetTIFF_Orientation(), 1);
  EXPECT_EQ(source.GetEXIF_Orientation(), 0);
  TIOParamsVals target(nullptr);
  target.Assign(source);
  EXPECT_EQ(target.GetTIFF_Orientation(), 1);
  EXPECT_EQ(target.GetEXIF_Orientation(), 1);
}

TEST(IOParamsTest, AssignFromARecordWithoutObjects) {
  TIOParamsVals source(nullptr);
  TFakeOwner owner;
  TIOParamsVals target(&owner);
  Scramble(target);
  // Kept to compare identity later: the thumbnail must be the very same object, not an equal copy.
  TPxBitmap* thumbnail = target.EXIF_Bitmap();
  target.Assign(source);
  EXPECT_EQ(target.EXIF_Bitmap(), thumbnail) << "a source without a thumbnail keeps ours";
  // Unlike the thumbnail, profiles, annotations and the colour map that the source lacks are
  // removed from the target.
  EXPECT_FALSE(target.HasInputICCProfile());
  EXPECT_FALSE(target.HasOutputICCProfile());
  EXPECT_FALSE(target.HasDefaultICCProfile());
  EXPECT_FALSE(target.HasImagingAnnot());
  EXPECT_EQ(target.ColorMap(), nullptr);
  EXPECT_EQ(target.ColorMapCount(), 0);
  EXPECT_EQ(target.fJPEG_MarkerList.Count(), 0);
  EXPECT_EQ(target.GetDpiX(), 0) << "the source has no owner, so no default resolution";

  // Assigning a record to itself must not release the thumbnail before it is copied.
  target.Assign(target);
  EXPECT_EQ(target.EXIF_Bitmap(), thumbnail);
}

TEST(IOParamsTest, AssignCompressionInfoCopiesOnlyCompressionFields) {
  TIOParamsVals source(nullptr);
  Scramble(source);
  // Scramble leaves these two alone, so they are set here to be distinguishable from the target's
  // defaults.
  source.fJPEG_Progressive = true;
  source.fPNG_Filter = ioPNG_FILTER_PAETH;
  TIOParamsVals target(nullptr);
  target.AssignCompressionInfo(source);
  EXPECT_EQ(target.fBitsPerSample, 16);
  EXPECT_EQ(target.fSamplesPerPixel, 1);
  EXPECT_EQ(target.fTIFF_Compression, ioTIFF_LZW);
  EXPECT_EQ(target.fJPEG_Quality, 95);
  EXPECT_EQ(target.fJPEG_ColorSpace, ioJPEG_CMYK);
  EXPECT_EQ(target.fJPEG_CromaSubsampling, ioJPEG_NONE);
  EXPECT_TRUE(target.fJPEG_Progressive);
  EXPECT_EQ(target.fPNG_Filter, ioPNG_FILTER_PAETH);
  EXPECT_EQ(target.fTIFF_JPEGQuality, 50);
  EXPECT_FALSE(target.fTGA_Compressed);
  // The orientation travels with the compression fields, and the EXIF orientation follows it
  // through the link.
  EXPECT_EQ(target.GetTIFF_Orientation(), 6);
  EXPECT_EQ(target.GetEXIF_Orientation(), 6);
  // Not compression.
  EXPECT_EQ(target.fFileName, u"");
  // The source holds ioJPEG_HALF, an index of 4, one marker, a gamma of 2.0 and 16 colours. Seeing
  // defaults here proves that those were not copied.
  EXPECT_EQ(target.fJPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_EQ(target.GetImageIndex(), 0);
  EXPECT_EQ(target.fJPEG_MarkerList.Count(), 0);
  EXPECT_EQ(target.fRAW_Gamma, 0.6);
  EXPECT_EQ(target.ColorMapCount(), 0);
}

TEST(IOParamsTest, ProfilesAreCreatedOnFirstUse) {
  TIOParamsVals params(nullptr);
  // The accessor creates the profile and returns it empty, so having a profile does not mean that
  // it is valid. The output profile is the exception and starts out as sRGB.
  EXPECT_FALSE(params.InputICCProfile().IsValid());
  EXPECT_TRUE(params.HasInputICCProfile());
  EXPECT_TRUE(params.OutputICCProfile().IsValid()) << "sRGB";
  EXPECT_FALSE(params.DefaultICCProfile().IsValid());
  TPxICC* output = &params.OutputICCProfile();
  // The second call must return the existing object; creating a new one would lose whatever had
  // been loaded into it.
  EXPECT_EQ(&params.OutputICCProfile(), output);
  EXPECT_EQ(params.ImagingAnnot().Parent(), &params);
  // The reset drops the created objects, so the pointer taken above must not be used after this
  // call.
  params.SetDefaultParams();
  EXPECT_FALSE(params.HasOutputICCProfile());
  EXPECT_FALSE(params.HasImagingAnnot());
}

}  // namespace
}  // namespace folio::imaging

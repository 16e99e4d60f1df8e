// Image masks, inversion and clearing on image objects of every kind the
// dictionary can describe, and the page count of image file data made by
// ImageMagick.
#include <gtest/gtest.h>

#include <string>

#include "pdf/content/Image.h"
#include "pdf/core/Document.h"
#include "pdf/core/IndObj.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

// The image tests bind a TPDFImage to a stream object whose dictionary is written as text, call
// one mask, inversion, clearing or gray operation on it, and read the entries back as the text
// they would be written with. Both helpers work on one blank document, and the images stay in the
// fixture until the test ends. Some tests build the stream or the import themselves, because they
// need compressed or real PNG data. The last test needs no document: it counts the pages in files
// ImageMagick made. Most checks look at the dictionary, and those of changed samples at the stream
// behind the image.
class ImageMasks : public ::testing::Test {
protected:
  void SetUp() override { Doc.CreateBlank(); }

  // An image bound to a stream object made from its dictionary text.
  TPDFImage& Image(std::string_view Dict, std::string_view Data = "") {
    const int32_t number = Doc.NewStream(Dict, Data);
    Images.push_back(std::make_unique<TPDFImage>(Doc.Structure(), "Im"));
    // The image reports 2 x 1 whatever /Width and /Height the text gives, so the two sizes can
    // differ on purpose.
    Images.back()->Populate(number, 0, 2, 1);
    return *Images.back();
  }

  std::string Entry(TPDFImage& Img, std::string_view Key) {
    // A missing key gives "none", so a test can expect an absent entry as plainly as a written
    // one; a reference reads like "7 0 R".
    const TPDFObject* value = Img.ImageDictionary()->FindValueByKeyName(Key);
    return value ? value->Output() : std::string("none");
  }

  TPDFDocument Doc;
  // Pointers keep the returned references valid when the vector grows. Declared after Doc, the
  // images are destroyed before the document whose structure they use.
  std::vector<std::unique_ptr<TPDFImage>> Images;
};

TEST_F(ImageMasks, ColourKeysFollowBitsAndColourSpace) {
  struct TCase {
    const char* Dict;
    double From, To;
    const char* Mask;
  };
  // Fractions are scaled to the largest sample value, rounded and clamped: at 8 bits 0.5 x 255 =
  // 127.5 gives 128, 2 gives 255 and -1 gives 0; at one bit 0.3 gives 0 and 0.7 gives 1. RGB takes
  // three pairs and gray one. The 16-bit and Indexed images get no Mask at all.
  const TCase cases[] = {
      {"<< /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", 1, 1, "[ 255 255 255 255 255 255 ]"},
      {"<< /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", 0.5, 2, "[ 128 255 128 255 128 255 ]"},
      {"<< /BitsPerComponent 8 /ColorSpace /DeviceGray >>", -1, 0.2, "[ 0 51 ]"},
      {"<< /BitsPerComponent 1 /ColorSpace /DeviceGray >>", 0.3, 0.7, "[ 0 1 ]"},
      {"<< /BitsPerComponent 16 /ColorSpace /DeviceRGB >>", 0, 1, "none"},
      {"<< /BitsPerComponent 8 /ColorSpace [ /Indexed /DeviceRGB 1 <000000FFFFFF> ] >>", 0, 1, "none"},
  };
  for (const TCase& c : cases) {
    TPDFImage& image = Image(c.Dict);
    image.SetImageMask(c.From, c.From, c.From, c.To, c.To, c.To);
    EXPECT_EQ(Entry(image, "Mask"), c.Mask) << c.Dict;
  }
  TPDFImage& cmyk = Image("<< /BitsPerComponent 8 /ColorSpace /DeviceCMYK >>");
  // The four low bounds come first, then the four high ones, but the array pairs them by
  // component: 0.2 x 255 = 51 and 0.4 x 255 = 102 each stand before their 255.
  cmyk.SetImageMaskCMYK(0, 0.2, 0.4, 1, 1, 1, 1, 1);
  EXPECT_EQ(Entry(cmyk, "Mask"), "[ 0 255 51 255 102 255 255 255 ]");
}

TEST_F(ImageMasks, MaskTypes) {
  struct TCase {
    const char* Dict;
    TPDFMaskType Type;
  };
  // A stencil mask may leave out BitsPerComponent, but a Decode of [ 1 1 ], a ColorSpace or an
  // SMask beside /ImageMask true makes the type unknown. One-bit gray with /ImageMask false counts
  // as a soft mask.
  const TCase cases[] = {
      {"<< /ImageMask true /BitsPerComponent 1 >>", TPDFMaskType::mtStencilMask},
      {"<< /ImageMask true /Decode [ 1 0 ] >>", TPDFMaskType::mtStencilMask},
      {"<< /ImageMask true /Decode [ 1 1 ] >>", TPDFMaskType::mtUnknown},
      {"<< /ImageMask true /BitsPerComponent 1 /ColorSpace /DeviceGray >>", TPDFMaskType::mtUnknown},
      {"<< /ImageMask true /BitsPerComponent 1 /SMask 3 0 R >>", TPDFMaskType::mtUnknown},
      {"<< /ImageMask false /BitsPerComponent 1 /ColorSpace /DeviceGray >>", TPDFMaskType::mtSoftMask},
      {"<< /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", TPDFMaskType::mtUnknown},
  };
  for (const TCase& c : cases) EXPECT_EQ(Image(c.Dict).GetMaskType(), c.Type) << c.Dict;
}

TEST_F(ImageMasks, MaskFromAnotherImageByType) {
  TPDFImage& image = Image("<< /BitsPerComponent 8 /ColorSpace /DeviceRGB >>");
  // The test makes no images 7 and 8; what counts is the reference written. Each type has its own
  // key, so the second call leaves the first entry in place, and the refused 9 shows up in
  // neither.
  EXPECT_TRUE(image.SetImageMaskFromImage(7, 0, TPDFMaskType::mtStencilMask));
  EXPECT_TRUE(image.SetImageMaskFromImage(8, 0, TPDFMaskType::mtSoftMask));
  EXPECT_FALSE(image.SetImageMaskFromImage(9, 0, TPDFMaskType::mtUnknown));
  EXPECT_EQ(Entry(image, "Mask"), "7 0 R");
  EXPECT_EQ(Entry(image, "SMask"), "8 0 R");
}

TEST_F(ImageMasks, SoftMasksFromRGBSamplesBecomeGray) {
  // Two pixels: pure red and white, Flate-compressed.
  TPDFStructure& s = *Doc.Structure();
  // The length is given because the samples contain zero bytes, at which a plain literal would
  // end.
  TPDFStream* stream = s.NewStream(std::string("\xFF\x00\x00\xFF\xFF\xFF", 6), true);
  stream->Dictionary()->Add("BitsPerComponent", s.NewNumeric(8));
  stream->Dictionary()->Add("ColorSpace", s.NewName("DeviceRGB"));
  const int32_t number = Doc.NewObjRef(stream)->ObjNum;
  TPDFImage image(&s, "Im");
  image.Populate(number, 0, 2, 1);
  // Sets a colour key first, so that the missing Mask checked below shows that the conversion
  // removed it.
  image.SetImageMask(0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(image.SetImageAsMask(TPDFMaskType::mtSoftMask));
  EXPECT_EQ(Entry(image, "ColorSpace"), "/DeviceGray");
  EXPECT_EQ(Entry(image, "ImageMask"), "false");
  EXPECT_EQ(Entry(image, "Mask"), "none");
  // Six RGB bytes become two gray ones: red is 76, or 0x4C, and white stays 0xFF.
  EXPECT_EQ(stream->GetDecodedStream(), std::string("\x4C\xFF", 2));  // 0.2989 x 255 = 76.2
  EXPECT_EQ(image.GetMaskType(), TPDFMaskType::mtSoftMask);
  // JPEG samples are not decoded here: such an image stays RGB.
  TPDFImage& jpeg = Image("<< /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>", "\xFF\xD8");
  EXPECT_FALSE(jpeg.SetImageAsMask(TPDFMaskType::mtSoftMask));
  TPDFImage& bits = Image("<< /BitsPerComponent 1 /ColorSpace /DeviceGray >>");
  ASSERT_TRUE(bits.SetImageAsMask(TPDFMaskType::mtStencilMask));
  // The colour space has to go: with it, GetMaskType would answer mtUnknown, as the MaskTypes
  // cases show.
  EXPECT_EQ(Entry(bits, "ColorSpace"), "none");
  EXPECT_EQ(bits.GetMaskType(), TPDFMaskType::mtStencilMask);
}

TEST_F(ImageMasks, ReverseFlipsTheDecodePairs) {
  TPDFImage& rgb = Image("<< /BitsPerComponent 8 /ColorSpace /DeviceRGB >>");
  // The calls build on each other. Without a Decode entry the pairs count as 0 1, so the first
  // call writes 1 0 and the second 0 1. The call with true starts from those written pairs and
  // ends with no entry.
  EXPECT_TRUE(rgb.Reverse(false));
  EXPECT_EQ(Entry(rgb, "Decode"), "[ 1 0 1 0 1 0 ]");
  EXPECT_TRUE(rgb.Reverse(false));
  EXPECT_EQ(Entry(rgb, "Decode"), "[ 0 1 0 1 0 1 ]");
  EXPECT_TRUE(rgb.Reverse(true));
  EXPECT_EQ(Entry(rgb, "Decode"), "none");
  TPDFImage& mixed = Image("<< /ColorSpace /DeviceRGB /Decode [ 0 1 1 0 0 1 ] >>");
  // Pairs that do not all run the same way are refused, and the array stays as it was.
  EXPECT_FALSE(mixed.Reverse(false));
  EXPECT_EQ(Entry(mixed, "Decode"), "[ 0 1 1 0 0 1 ]");
  TPDFImage& indexed = Image("<< /ColorSpace [ /Indexed /DeviceRGB 0 <000000> ] >>");
  EXPECT_FALSE(indexed.Reverse(false));
  // A stencil has no colour space and takes a single pair.
  TPDFImage& stencil = Image("<< /ImageMask true /Decode [ 0 1 ] >>");
  EXPECT_TRUE(stencil.Reverse(false));
  EXPECT_EQ(Entry(stencil, "Decode"), "[ 1 0 ]");
}

TEST_F(ImageMasks, ClearImageLeavesOneMaskedBlackPixel) {
  TPDFImage& image = Image(
      "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode /SMask 4 0 R >>", "data");
  image.ClearImage();
  EXPECT_EQ(image.Width(), 1);
  EXPECT_EQ(Entry(image, "Filter"), "none");
  EXPECT_EQ(Entry(image, "SMask"), "none");
  // A colour key from 0 to 0 in all three components matches the one black pixel, so nothing is
  // painted. The gray image has to become RGB for the three pairs to fit.
  EXPECT_EQ(Entry(image, "Mask"), "[ 0 0 0 0 0 0 ]");
  EXPECT_EQ(Entry(image, "ColorSpace"), "/DeviceRGB");
  // The three zero bytes are stored raw, which is why the old DCTDecode filter may not remain.
  EXPECT_EQ(dynamic_cast<TPDFStream*>(image.IndRef()->Obj())->Stream(), std::string(3, '\0'));
}

TEST_F(ImageMasks, GrayFromAPNGWithPredictorsAndOnlyFromWholeRGBData) {
  REQUIRE_TOOL("/usr/bin/convert");
  TTempDir dir;
  // Rows of red and white pixels: the PNG's data keep their predictors.
  const std::string path = (dir / "rgb.png").string();
  // PNG24 asks for RGB samples; a picture of two colours could otherwise be stored with a palette.
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 5x3 xc:red -fill white -draw 'point 1,1' -define png:filter-type=4 "
                       "PNG24:" +
                       ShellQuote(path))
                .ExitCode,
            0);
  folio::TMemoryStream png(ReadFileBytes(path));
  TPDFImage* made = Doc.NewImageFromStream(png, 0, 0);
  ASSERT_NE(made, nullptr);
  TPDFImage& image = *made;
  // Makes sure there are predictor parameters to lose, or their absence after the conversion would
  // prove nothing.
  ASSERT_NE(Entry(image, "DecodeParms"), "none");
  image.ConvertToGray();
  EXPECT_EQ(Entry(image, "ColorSpace"), "/DeviceGray");
  EXPECT_EQ(Entry(image, "DecodeParms"), "none");
  std::string expected(15, '\x4C');
  // The white point at column 1, row 1 of a 5-wide picture is sample 1 x 5 + 1 = 6.
  expected[6] = '\xFF';
  EXPECT_EQ(dynamic_cast<TPDFStream*>(image.IndRef()->Obj())->GetDecodedStream(), expected);

  // Six bytes are no 4 x 1 RGB image: nothing changes.
  TPDFImage& shortData = Image("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", "abcdef");
  shortData.ConvertToGray();
  EXPECT_EQ(Entry(shortData, "ColorSpace"), "/DeviceRGB");
  EXPECT_EQ(dynamic_cast<TPDFStream*>(shortData.IndRef()->Obj())->Stream(), "abcdef");
}

// RGB samples that 300,000 bytes follow, compressed twice: the samples
// alone become gray, each of the width x height pixels.
TEST_F(ImageMasks, GrayFromRGBSamplesThatLongDataFollow) {
  std::string rgb;
  // Even pixels are red and odd ones white, 1024 pixels or 3072 bytes in all, ahead of the random
  // tail.
  for (int i = 0; i < 32 * 32; ++i) rgb += i % 2 ? std::string("\xFF\xFF\xFF", 3) : std::string("\xFF\x00\x00", 3);
  const std::string data =
      folio::test::ZlibCompress(folio::test::ZlibCompress(rgb + folio::test::RandomBytes(300000, 117)));
  TPDFImage& image = Image(
      "<< /Width 32 /Height 32 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [ /FlateDecode /FlateDecode ] >>",
      data);
  image.ConvertToGray();
  EXPECT_EQ(Entry(image, "ColorSpace"), "/DeviceGray");
  std::string expected;
  // One byte for each of the 1024 pixels; any gray made from the tail would lengthen the result
  // and fail the comparison.
  for (int i = 0; i < 32 * 32; ++i) expected += i % 2 ? '\xFF' : '\x4C';
  EXPECT_EQ(dynamic_cast<TPDFStream*>(image.IndRef()->Obj())->GetDecodedStream(), expected);
}

TEST(ImagePageCount, ByFormat) {
  REQUIRE_TOOL("/usr/bin/convert");
  TTempDir dir;
  struct TCase {
    const char* Make;  // ImageMagick arguments before the output name
    const char* Name;
    int32_t Pages;
  };
  const TCase cases[] = {
      {"-size 8x8 xc:red xc:blue xc:green", "three.tif", 3},
      {"-size 8x8 xc:red", "one.png", 1},
      {"-size 8x8 xc:red", "one.bmp", 1},
      {"-size 8x8 xc:red", "one.gif", 1},
      {"-size 8x8 xc:red", "one.jpg", 1},
  };
  for (const TCase& c : cases) {
    const std::string path = (dir / c.Name).string();
    std::string command = "/usr/bin/convert ";
    // ImageMagick picks the output format from the extension of the name.
    command.append(c.Make).append(" ").append(ShellQuote(path));
    ASSERT_EQ(RunCommand(command).ExitCode, 0) << command;
    folio::TMemoryStream stream(ReadFileBytes(path));
    EXPECT_EQ(GetImageStreamPageCount(stream), c.Pages) << c.Name;
  }
  folio::TMemoryStream text(std::string("plain text"));
  EXPECT_EQ(GetImageStreamPageCount(text), 0);
  // A BMP header without a size is no usable bitmap.
  folio::TMemoryStream header(std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18).append(12, '\0'));
  EXPECT_EQ(GetImageStreamPageCount(header), 0);
}

}  // namespace
}  // namespace folio::pdf::test

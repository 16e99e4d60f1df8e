// The Photoshop load entries: a document of one layer takes that layer's
// transparency as its alpha channel, placed where the layer lies, as
// ImageMagick places the layer it reads from the same file.
#include <gtest/gtest.h>

#include <string>

#include "imaging/io/imageio.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::Wide;

constexpr int kDocumentSize = 100;

// The alpha channel's bytes, rows top to bottom.
std::string AlphaBytes(TPxBitmap& Bitmap) {
  std::string bytes;
  for (int y = 0; y < Bitmap.GetHeight(); ++y)
    for (int x = 0; x < Bitmap.GetWidth(); ++x) bytes.push_back(static_cast<char>(Bitmap.GetPixelAlpha(x, y)));
  return bytes;
}

TEST(PsdLoad, ASingleLayersTransparencyLiesWhereTheLayerLies) {
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL(kIdentify);
  const struct {
    const char* Name;
    const char* Size;
    const char* Offset;
  } cases[] = {
      {"inside the document", "50x40", "+10+5"},
      {"past the left and bottom edges", "50x40", "-10+70"},
      {"of the document's size, moved", "100x100", "+10+5"},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto psd = dir / "layer.psd";
    // A colour layer whose transparency changes along both axes over an opaque document.
    MustRun(kConvert + " -size 100x100 xc:'rgb(250,240,230)' \\( -size " + c.Size + " gradient:red-blue \\( -size " +
            c.Size + " xc: -fx '((i*3+j*5)%256)/255' \\) -alpha off -compose copy_opacity -composite -repage " +
            c.Offset + " \\) -compose over -depth 8 " + Q(psd));
    ASSERT_EQ(MustRun(kIdentify + " -format '%wx%h%X%Y\\n' " + Q(psd)),
              std::string("100x100+0+0\n") + c.Size + c.Offset + "\n");
    // ImageMagick's reading of the layer's transparency, placed on the document at the layer's offset.
    const std::string expected = MustRun(kConvert + " -size 100x100 xc:black \\( " + Q(psd.string() + "[1]") +
                                         " -alpha extract \\) -flatten -depth 8 gray:- 2>/dev/null");
    ASSERT_EQ(expected.size(), static_cast<size_t>(kDocumentSize * kDocumentSize));

    TImageIO byName;
    byName.LoadFromFile(Wide(psd));
    ASSERT_FALSE(byName.GetAborting());
    TPxBitmap& loaded = *byName.GetPxBitmap();
    ASSERT_EQ(loaded.GetWidth(), kDocumentSize);
    ASSERT_TRUE(loaded.HasAlphaChannel());
    EXPECT_TRUE(AlphaBytes(loaded) == expected);
    EXPECT_FALSE(loaded.GetAlphaChannel()->GetFull());

    TImageIO byStream;
    folio::TMemoryStream stream(ReadFileBytes(psd));
    byStream.LoadFromStreamPSD(stream);
    ASSERT_FALSE(byStream.GetAborting());
    EXPECT_TRUE(AlphaBytes(*byStream.GetPxBitmap()) == expected);
  }
}

}  // namespace
}  // namespace folio::imaging::test

// Pages of files opened for direct access through the page renderer and
// the text collector: the same pictures and text as the facade gives for
// the loaded file, the bitmap's rounded resolution, outputs not made.
#include <gtest/gtest.h>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "pdf/direct/SmartRender.h"
#include "platform/ByteOrder.h"
#include "tests/support/TestSupport.h"

namespace folio::test {
namespace {

using folio::pdf::TGDIPlusSettings;
using folio::pdf::TSmartPDFLink;
using folio::pdf::TTWKExtractionOptions;
using folio::pdf::TVeltranePDFLibrary0912;

// A two-page file made by the facade, its bytes.
std::string TwoPageFile() {
  // The two pages differ in the last word of their text, and just the first has a circle, so a
  // mix-up of pages shows in both the picture and the text.
  TVeltranePDFLibrary0912 pdf;
  pdf.AddStandardFont(6);
  pdf.SetTextSize(24);
  pdf.DrawText(72, 700, u"Direct access one");
  pdf.SetFillColor(0, 0.5, 0);
  pdf.DrawCircle(300, 400, 100, 1);
  pdf.NewPage();
  pdf.DrawText(72, 700, u"Direct access two");
  return pdf.SaveToString();
}

// The same bytes are opened twice, through the link over a stream and by the facade's own load,
// and the facade's results serve as the expected values.
TEST(SmartRenderTest, PagesOfAFileNeverLoadedLookAsTheFacadeRendersThem) {
  const std::string file = TwoPageFile();
  folio::TMemoryStream stream(file);
  TSmartPDFLink link(stream, u"");
  ASSERT_TRUE(link.Okay());
  TVeltranePDFLibrary0912 facade;
  ASSERT_GT(facade.LoadFromString(file, u""), 0);
  for (int32_t page : {1, 2}) {
    // Declared inside the loop, so that each page's output starts empty and can be compared whole.
    folio::TMemoryStream ours;
    std::string error;
    // The format (5) comes before the resolution (60) here, while the facade's call below takes
    // resolution, page, format.
    ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(*link.Doc(), link.Doc()->FindPage(page), 5, 60, 75,
                                                    TGDIPlusSettings{}, ours, error))
        << error;
    EXPECT_EQ(error, "");
    // The same drawing of the same page: equal files.
    EXPECT_EQ(ours.DataString(), facade.RenderPageToString(60, page, 5)) << page;
    const std::u16string text = folio::pdf::ExtractSmartPageText(*link.Doc(), link.Doc()->FindPage(page), 2,
                                                                 TTWKExtractionOptions{}, "", "", error);
    // GetPageText takes no page number, so the page must be selected first; RenderPageToString
    // above is given one.
    facade.SelectPage(page);
    EXPECT_EQ(text, facade.GetPageText(2));
    // Mode 1 must give the same text as mode 2 for these simple pages.
    EXPECT_EQ(folio::pdf::ExtractSmartPageText(*link.Doc(), link.Doc()->FindPage(page), 1, TTWKExtractionOptions{}, "",
                                               "", error),
              text);
  }
}

TEST(SmartRenderTest, TheBitmapResolutionIsRoundedAndUnmadeOutputsSayWhy) {
  const std::string file = TwoPageFile();
  folio::TMemoryStream stream(file);
  TSmartPDFLink link(stream, u"");
  ASSERT_TRUE(link.Okay());
  auto* page = link.Doc()->FindPage(1);
  folio::TMemoryStream bmp;
  std::string error;
  ASSERT_TRUE(folio::pdf::RenderSmartPageToStream(*link.Doc(), page, 0, 96, 75, TGDIPlusSettings{}, bmp, error));
  // A BMP's file header (14 bytes) and info header (40) make 54, so the four bytes read at 38
  // exist.
  ASSERT_GE(bmp.DataString().size(), 54u);
  // Offset 38 holds the horizontal pixels per metre: 96 / 0.0254 = 3779.53, which rounds to 3780
  // where truncation would give 3779.
  EXPECT_EQ(folio::LoadLE32(bmp.DataString().data() + 38), 3780u);
  folio::TMemoryStream nothing;
  EXPECT_FALSE(folio::pdf::RenderSmartPageToStream(*link.Doc(), page, 11, 96, 75, TGDIPlusSettings{}, nothing, error));
  EXPECT_EQ(nothing.GetSize(), 0);
  EXPECT_EQ(error, "Output format not supported");
  // Format 5 is rendered in the test above, so the resolution of 0 is what fails; the message must
  // replace the one left by the previous call.
  EXPECT_FALSE(folio::pdf::RenderSmartPageToStream(*link.Doc(), page, 5, 0, 75, TGDIPlusSettings{}, nothing, error));
  EXPECT_EQ(error, "Resolution out of range");
  EXPECT_FALSE(
      folio::pdf::RenderSmartPageToStream(*link.Doc(), nullptr, 5, 72, 75, TGDIPlusSettings{}, nothing, error));
  EXPECT_EQ(error, "Page not found");
}

}  // namespace
}  // namespace folio::test

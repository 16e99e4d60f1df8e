// Placing images, captured pages and PostScript XObjects; pattern colours;
// the transparency group of a captured page.
#include <functional>
#include <memory>
#include <vector>

#include "pdf/content/Image.h"
#include "pdf/core/Document.h"
#include "tests/pdf/content/PainterFixtures.h"

namespace folio::pdf::test {
namespace {

// Checks the exact lines the painter writes when it places images, captured pages and PostScript
// XObjects, and the group dictionary a captured page receives. The first fixture supplies one
// image and one page; each read by NewLines returns what was written since the previous one, so
// the order of draws and reads matters. Two later fixtures own a document: one puts a form stream
// behind a captured page, the other builds image objects from dictionary text to see which ones
// take the pending fill colour.
class PainterImagesTest : public TPainterTest {
protected:
  // JPEG makes DrawImage fill the whole requested rectangle, unlike the metafile type tested
  // below. The page of 612 by 792 turns a requested 306 by 396 into a scale of 0.5.
  PainterImagesTest() : Image(&Structure, "TarnwickIm0a1b2c3d") {
    Image.SetImageType(TPDFImageType::itJPEG);
    Page.XObjectName = "TarnwickXO01";
    Page.OriginalWidth = 612;
    Page.OriginalHeight = 792;
  }

  TPDFStructure Structure;
  TPDFImage Image;
  TPDFCapturedPage Page;
};

struct TPlacement {
  const char* Name;
  std::function<void(TPDFPainter&, const TPDFImage&, TPDFCapturedPage&)> Call;
  TLines Lines;
};

class PlacementTest : public PainterImagesTest, public ::testing::WithParamInterface<TPlacement> {};

// Placements write their lines whatever state flags are raised, and notify
// once.
TEST_P(PlacementTest, WritesItsLines) {
  const TPlacement& placement = GetParam();
  // The painter is new, with its colours and line style still unwritten, yet no row expects a
  // state line. The fixture is rebuilt for each row, so a changed Page does not reach the next
  // one.
  placement.Call(P, Image, Page);
  EXPECT_EQ(NewLines(), placement.Lines);
  // Up to six lines count as one change, and a refused call must not notify at all.
  EXPECT_EQ(Notifications, placement.Lines.empty() ? 0 : 1);
}

// The upright calls take the top edge and write the bottom one: 800 - 50 gives the 750 of the
// first row. GoogleTest needs each Name to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Placements, PlacementTest,
    ::testing::Values(
        TPlacement{
            "DrawImage",
            [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) { p.DrawImage(image, 10, 800, 100, 50); },
            {"q", "100 0 0 50 10 750 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{"DrawImageFractions",
                   [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) {
                     p.DrawImage(image, 28.34645669, 813.543307, 141.7322835, 113.3858268);
                   },
                   {"q", "141.7323 0 0 113.3858 28.3465 700.1575 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{"DrawImageMatrix",
                   [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) {
                     p.DrawImageMatrix(image, 1, 2, 3, 4, 5.5, -6);
                   },
                   {"q", "1 2 3 4 5.5 -6 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{"DrawRotatedImage",
                   [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) {
                     // Rotation and position form the first matrix and the size the second, so the
                     // image is scaled along its own axes before it is turned. The point 10 20 is
                     // used as given, with no height subtracted.
                     p.DrawRotatedImage(image, 10, 20, 100, 50, 90);
                   },
                   {"q", "0 1 -1 0 10 20 cm", "100 0 0 50 0 0 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{"DrawRotatedImage30",
                   [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) {
                     p.DrawRotatedImage(image, 0, 0, 1, 1, 30);
                   },
                   {"q", "0.866 0.5 -0.5 0.866 0 0 cm", "1 0 0 1 0 0 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{"DrawShearedImageWithoutShear",
                   [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) {
                     p.DrawShearedImage(image, 10, 800, 100, 50, 0, 0);
                   },
                   {"q", "1 0 0 1 10 750 cm", "100 0 0 50 0 0 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{"DrawShearedImage",
                   [](TPDFPainter& p, const TPDFImage& image, TPDFCapturedPage&) {
                     // Both factors enter the matrix with their sign reversed: 0.5 becomes -0.5 in
                     // second place, -0.25 becomes 0.25 in third.
                     p.DrawShearedImage(image, 10, 800, 100, 50, 0.5, -0.25);
                   },
                   {"q", "1 -0.5 0.25 1 10 750 cm", "100 0 0 50 0 0 cm", "/TarnwickIm0a1b2c3d Do", "Q"}},
        TPlacement{
            "DrawXObject",
            [](TPDFPainter& p, const TPDFImage&, TPDFCapturedPage& page) { p.DrawXObject(page, 0, 792, 306, 396); },
            {"q", "5 0 0 5 0 396 cm", "0.1 0 0 0.1 0 0 cm", "/TarnwickXO01 Do", "Q"}},
        TPlacement{"DrawXObjectWithOffset",
                   [](TPDFPainter& p, const TPDFImage&, TPDFCapturedPage& page) {
                     // The offset is scaled with the page and subtracted: x is 0 - 10 * 0.5 = -5
                     // and y is 792 - 396 - 20 * 0.5 = 386. The scale 0.5 is written as 5 because
                     // the fixed 0.1 matrix follows.
                     page.XOffset = 10;
                     page.YOffset = 20;
                     p.DrawXObject(page, 0, 792, 306, 396);
                   },
                   {"q", "5 0 0 5 -5 386 cm", "0.1 0 0 0.1 0 0 cm", "/TarnwickXO01 Do", "Q"}},
        TPlacement{"DrawXObjectOfNoSize",
                   [](TPDFPainter& p, const TPDFImage&, TPDFCapturedPage& page) {
                     // The scale divides by the original size, so a zero width must stop the call
                     // before even the q is written.
                     page.OriginalWidth = 0;
                     p.DrawXObject(page, 0, 792, 306, 396);
                   },
                   {}},
        TPlacement{"DrawXObjectAngle",
                   [](TPDFPainter& p, const TPDFImage&, TPDFCapturedPage&) {
                     p.DrawXObjectAngle("TarnwickXO02", 10, 20, 306, 396, 612, 792, 90);
                   },
                   {"q", "0 1 -1 0 10 20 cm", "5 0 0 5 0 0 cm", "0.1 0 0 0.1 0 0 cm", "/TarnwickXO02 Do", "Q"}},
        TPlacement{"DrawXObjectAngleOfNoHeight",
                   [](TPDFPainter& p, const TPDFImage&, TPDFCapturedPage&) {
                     p.DrawXObjectAngle("TarnwickXO02", 10, 20, 306, 396, 612, 0, 90);
                   },
                   {}},
        TPlacement{"DrawPSXObject",
                   [](TPDFPainter& p, const TPDFImage&, TPDFCapturedPage&) { p.DrawPSXObject("TarnwickPS01"); },
                   {"/TarnwickPS01 Do"}}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST_F(PainterImagesTest, MetafileFormsFillASquareOfTheSmallerSide) {
  // For this type both sides take the smaller one: 50 of 100 by 50, then 30 of 30 by 50. The
  // requested height still sets the position, so both squares stand at 800 - 50 = 750.
  Image.SetImageType(TPDFImageType::itEMF);
  P.DrawImage(Image, 10, 800, 100, 50);
  P.DrawImage(Image, 10, 800, 30, 50);
  EXPECT_EQ(NewLines(), (TLines{"q", "50 0 0 50 10 750 cm", "/TarnwickIm0a1b2c3d Do", "Q", "q", "30 0 0 30 10 750 cm",
                                "/TarnwickIm0a1b2c3d Do", "Q"}));
}

TEST_F(PainterImagesTest, PlacementsLeaveTheStateFlagsAlone) {
  P.SetFillColor(1, 0, 0);
  P.DrawImage(Image, 0, 1, 1, 1);
  P.DrawXObject(Page, 0, 1, 1, 1);
  Skip();
  // All four state lines must still appear here, which shows that neither placement cleared a flag
  // when it wrote its own lines.
  P.Rectangle(0, 1, 1, 1, true, true);
  EXPECT_EQ(NewLines(), (TLines{"0 0 0 RG", "1 0 0 rg", "1 w", "[] 0 d", "0 0 1 1 re", "B"}));
}

TEST_F(PainterImagesTest, CapturedPagesKeepTheirTenthMatrixAtAnyPrecision) {
  // At zero decimals 792 - 79.2 = 712.8 becomes 713. The 0.1 matrix must escape this rounding,
  // since a 0 there would collapse the page to nothing.
  P.PDFPrecNum = 0;
  P.DrawXObject(Page, 0, 792, 61.2, 79.2);
  EXPECT_EQ(NewLines(), (TLines{"q", "1 0 0 1 0 713 cm", "0.1 0 0 0.1 0 0 cm", "/TarnwickXO01 Do", "Q"}));
}

TEST_F(PainterImagesTest, TextShaderMakesTheNextShapeWriteItsFillColour) {
  P.Rectangle(0, 1, 1, 1, true, true);
  Skip();
  P.SetTextShader("TarnwickShader01");
  const std::string state = P.GetState();
  EXPECT_NE(state.find("\t/Pattern cs /TarnwickShader01 scn\t"), std::string::npos);
  EXPECT_NE(state.find("\t/Pattern CS /TarnwickShader01 SCN\t"), std::string::npos);
  P.Rectangle(0, 1, 1, 1, true, true);
  // The shader went into the text state, not the shape colour: the rectangle repeats its own fill,
  // 1 1 1 rg, and no line colour.
  EXPECT_EQ(NewLines(), (TLines{"1 1 1 rg", "0 0 1 1 re", "B"}));
  P.SetFillShader("TarnwickShader02");
  P.SetLineShader("TarnwickShader03");
  P.Rectangle(0, 1, 1, 1, true, true);
  EXPECT_EQ(NewLines(),
            (TLines{"/Pattern CS /TarnwickShader03 SCN", "/Pattern cs /TarnwickShader02 scn", "0 0 1 1 re", "B"}));
}

// A form XObject of a document, reached through a reference as captured
// pages hold it.
class TransparencyGroupTest : public ::testing::Test {
protected:
  TransparencyGroupTest() {
    // Has to come first, since the document's structure then makes the form and its name object.
    Doc.CreateBlank();
    Form = Doc.Structure()->NewStream("0 0 m", false);
    Form->Dictionary()->Add("Subtype", Doc.Structure()->NewName("Form"));
    Page.XObject = Doc.NewObjRef(Form);
  }
  std::string GroupText() {
    TPDFObject* group = Form->Dictionary()->FindValueByKeyName("Group", true);
    return group ? group->Output() : std::string();
  }

  TPDFDocument Doc;
  TPDFStream* Form = nullptr;
  TPDFCapturedPage Page;
};

TEST_F(TransparencyGroupTest, MakesAGroupDictionary) {
  Page.SetTransparencyGroup("DeviceRGB", true, false);
  EXPECT_EQ(GroupText(),
            Doc.Structure()->Decode("<< /Type /Group /S /Transparency /CS /DeviceRGB /I true /K false >>")->Output());
}

TEST_F(TransparencyGroupTest, UpdatesAnExistingGroupInPlace) {
  TPDFDictionary* group =
      dynamic_cast<TPDFDictionary*>(Doc.Structure()->Decode("<< /S /Other /Extra 1 /K true /CS /DeviceGray >>"));
  ASSERT_NE(group, nullptr);
  Form->Dictionary()->Add("Group", Doc.NewObjRef(group));
  Page.SetTransparencyGroup("DeviceCMYK", false, false);
  EXPECT_EQ(group->Output(),
            Doc.Structure()
                ->Decode("<< /S /Transparency /Extra 1 /K false /CS /DeviceCMYK /Type /Group /I false >>")
                ->Output());
  EXPECT_EQ(Form->Dictionary()->Count(), 3);  // Length, Subtype, Group: no second Group
}

TEST_F(TransparencyGroupTest, ReplacesAGroupThatIsNoDictionary) {
  Form->Dictionary()->Add("Group", Doc.Structure()->NewName("Broken"));
  Page.SetTransparencyGroup("DeviceRGB", false, true);
  EXPECT_EQ(GroupText(),
            Doc.Structure()->Decode("<< /Type /Group /S /Transparency /CS /DeviceRGB /I false /K true >>")->Output());
  EXPECT_EQ(Form->Dictionary()->Count(), 3);
}

TEST_F(TransparencyGroupTest, DoesNothingWithoutAForm) {
  TPDFCapturedPage none;
  none.SetTransparencyGroup("DeviceRGB", true, true);
  TPDFCapturedPage notAStream;
  // The reference leads to a plain dictionary instead of a stream, and that dictionary must stay
  // empty.
  notAStream.XObject = Doc.NewObjRef(Doc.Structure()->NewDictionary());
  notAStream.SetTransparencyGroup("DeviceRGB", true, true);
  EXPECT_EQ(dynamic_cast<TPDFDictionary*>(notAStream.XObject->Obj())->Count(), 0);
}

std::string DoLine(const TPDFImage& Image) { return std::string("/") + Image.Name() + " Do"; }

// Images bound to image objects of a document, as loaded images are.
class StencilMaskTest : public TPainterTest {
protected:
  StencilMaskTest() { Doc.CreateBlank(); }
  // An 8 x 8 image whose dictionary holds Entries besides its size.
  TPDFImage& ImageWith(const std::string& Entries) {
    const int32_t number = Doc.NewStream(
        std::string("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 ") + Entries + " >>", std::string(8, '\0'));
    // Each image sits behind a unique_ptr, so references returned earlier stay valid when the
    // vector grows.
    Images.push_back(std::make_unique<TPDFImage>(Doc.Structure(), std::string("TarnwickIm") + std::to_string(number)));
    Images.back()->Populate(number, 0, 8, 8);
    return *Images.back();
  }

  TPDFDocument Doc;
  std::vector<std::unique_ptr<TPDFImage>> Images;
};

TEST_F(StencilMaskTest, StencilMaskIsPaintedInThePendingFillColour) {
  TPDFImage& mask = ImageWith("/ImageMask true /BitsPerComponent 1 /Decode [ 1 0 ]");
  P.SetFillColor(1, 0, 0);
  P.DrawImage(mask, 10, 800, 100, 50);
  EXPECT_EQ(NewLines(), (TLines{"q", "1 0 0 rg", "100 0 0 50 10 750 cm", DoLine(mask), "Q"}));
  // Set inside "q" and "Q", the colour is gone after them: still pending.
  P.DrawImageMatrix(mask, 1, 0, 0, 1, 0, 0);
  P.DrawRotatedImage(mask, 0, 0, 1, 1, 0);
  EXPECT_EQ(NewLines(), (TLines{"q", "1 0 0 rg", "1 0 0 1 0 0 cm", DoLine(mask), "Q", "q", "1 0 0 rg", "1 0 0 1 0 0 cm",
                                "1 0 0 1 0 0 cm", DoLine(mask), "Q"}));
  // The sheared placement writes no colour.
  P.DrawShearedImage(mask, 0, 1, 1, 1, 0, 0);
  EXPECT_EQ(NewLines().at(1), "1 0 0 1 0 0 cm");
  P.Rectangle(0, 1, 1, 1, true, false);
  // Index 1 because the line colour, also unwritten so far, comes first. This fill is written
  // outside q and Q, so it lasts and its flag is cleared.
  EXPECT_EQ(NewLines().at(1), "1 0 0 rg");
  // Once the colour is written, a mask needs it no more.
  P.DrawImage(mask, 0, 1, 1, 1);
  EXPECT_EQ(NewLines().at(1), "1 0 0 1 0 0 cm");
}

TEST_F(StencilMaskTest, OtherImagesWriteNoColour) {
  // Each row breaks one condition of a stencil mask: the flag is false or absent, a ColorSpace,
  // SMask or Mask entry is present, the depth is 8, or Decode is neither 0 1 nor 1 0.
  const char* entries[] = {
      "/ImageMask false /BitsPerComponent 1",
      "/BitsPerComponent 8 /ColorSpace /DeviceGray",
      "/ImageMask true /BitsPerComponent 1 /ColorSpace /DeviceGray",
      "/ImageMask true /BitsPerComponent 1 /SMask 3 0 R",
      "/ImageMask true /BitsPerComponent 1 /Mask [ 0 0 ]",
      "/ImageMask true /BitsPerComponent 8",
      "/ImageMask true /Decode [ 0 0.5 ]",
      "/ImageMask true /Decode [ 0 1 0 1 ]",
  };
  for (const char* entry : entries) {
    // Set again for each row, so that a colour is pending whenever its absence is checked.
    P.SetFillColor(0, 1, 0);
    P.DrawImage(ImageWith(entry), 0, 1, 1, 1);
    EXPECT_EQ(NewLines().at(1), "1 0 0 1 0 0 cm") << entry;
  }
  P.SetFillColor(0, 1, 0);
  // The counterpart that does count as a mask, even with BitsPerComponent left out.
  P.DrawImage(ImageWith("/ImageMask true /Decode [ 0 1 ]"), 0, 1, 1, 1);
  EXPECT_EQ(NewLines().at(1), "0 1 0 rg");
}

}  // namespace
}  // namespace folio::pdf::test

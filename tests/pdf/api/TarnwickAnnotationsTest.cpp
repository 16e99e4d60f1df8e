// Annotations and links through the facade: what the adders write, the
// numbered properties, quad points, deletion and damaged lists.
#include <string>

#include "pdf/core/PageTree.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

class TarnwickAnnotations : public FacadeTest {
protected:
  // Annotation Index (1-based) of the selected page as written.
  std::string Annot(int32_t Index) {
    // A missing annotation gives an empty string, in which a search for absent text also succeeds;
    // pair such a check with one for text that is there.
    const TPDFDictionary* annot = Pdf.Tree().Annots().Annot(Index - 1);
    return annot ? OneLine(annot->Output()) : std::string();
  }
  void Load(const std::vector<std::string>& Bodies) {
    // The bodies become objects 1, 2, 3 and so on in their order, and the references inside them
    // count on that. A failed assertion here ends just this helper, not the calling test.
    ASSERT_EQ(Pdf.LoadFromString(folio::test::HandMadePDF(Bodies), u""), 1);
  }
};

TEST_F(TarnwickAnnotations, WhatTheAddersWrite) {
  // The arguments are left, top, width and height, with y growing upwards: the right edge is 10 +
  // 100 = 110 and the bottom 20 - 15 = 5. The last argument draws the border or leaves it at width
  // 0.
  EXPECT_EQ(Pdf.AddLinkToWeb(10, 20, 100, 15, u"https://example.org/", 1), 1);
  EXPECT_NE(Annot(1).find("/Rect [10 20 110 5] /Border [0 0 1]"), std::string::npos) << Annot(1);
  EXPECT_EQ(Pdf.AddLinkToWeb(10, 20, 100, 15, u"https://example.org/", 0), 1);
  EXPECT_NE(Annot(2).find("/Border [0 0 0]"), std::string::npos) << Annot(2);
  // Page 3 of the other file is stored as 2, because pages there are counted from 0. Page 0 is
  // refused below and adds no annotation.
  EXPECT_EQ(Pdf.AddLinkToFile(10, 20, 100, 15, u"other.pdf", 3, 50, 1, 0), 1);
  EXPECT_NE(OneLine(Pdf.DictionaryForID(Pdf.GetAnnotActionID(3))->Output()).find("/D [2 /XYZ 0 50 0]"),
            std::string::npos);
  EXPECT_EQ(Pdf.AddLinkToFile(10, 20, 100, 15, u"other.pdf", 0, 50, 1, 0), 0);
  EXPECT_EQ(Pdf.AnnotationCount(), 3);

  // A note adds two annotations, itself and its pop-up, which is why the next note is number 6 and
  // the markup after it number 8. The icon hangs 14 units below the given point: 700 - 14 = 686.
  EXPECT_EQ(Pdf.AddNoteAnnotation(100, 700, 103, 200, 700, 100, 50, u"T", u"C", 1, 0, 0, 1), 1);
  EXPECT_NE(Annot(4).find("/Name /Insert"), std::string::npos) << Annot(4);
  EXPECT_NE(Annot(4).find("/Rect [100 686 114 700]"), std::string::npos) << Annot(4);
  // The last argument decides on /M: 1 leaves it out here, and 0 writes it for the next note.
  EXPECT_EQ(Annot(4).find("/M "), std::string::npos);
  EXPECT_NE(Annot(5).find("/Subtype /Popup"), std::string::npos) << Annot(5);
  // Icon number 9 falls to the name /Note.
  EXPECT_EQ(Pdf.AddNoteAnnotation(100, 700, 9, 200, 700, 100, 50, u"T", u"C", 1, 0, 0, 0), 1);
  EXPECT_NE(Annot(6).find("/Name /Note"), std::string::npos) << Annot(6);
  EXPECT_NE(Annot(6).find("/M "), std::string::npos) << Annot(6);

  // The point is the top left corner, so the box spans 700 down to 690. The quad is written top
  // left, top right, bottom left, bottom right.
  EXPECT_EQ(Pdf.AddTextMarkupAnnotation(2, 100, 700, 50, 10), 1);
  EXPECT_NE(Annot(8).find("/Subtype /Underline"), std::string::npos) << Annot(8);
  EXPECT_NE(Annot(8).find("/Rect [100 690 150 700]"), std::string::npos) << Annot(8);
  EXPECT_NE(Annot(8).find("/QuadPoints [100 700 150 700 100 690 150 690]"), std::string::npos) << Annot(8);
  EXPECT_EQ(Pdf.AddTextMarkupAnnotation(5, 100, 700, 50, 10), 0);
  EXPECT_EQ(Pdf.AddStampAnnotation(300, 500, 100, 40, 14, u"T", u"C", 0, 0, 1, 0), 1);
  EXPECT_NE(Annot(9).find("/Name /Approved"), std::string::npos) << Annot(9);
  // Neither an unknown ID nor the document's own ID can serve as a link target.
  EXPECT_EQ(Pdf.AddLinkToDestination(0, 100, 10, 10, 12345, 0), 0);
  EXPECT_EQ(Pdf.AddLinkToEmbeddedFile(0, 100, 10, 10, Pdf.SelectedDocument(), u"", u"", 0, 0), 0);
  SaveChecked();
}

TEST_F(TarnwickAnnotations, PropertiesRead) {
  ASSERT_EQ(Pdf.AddLinkToWeb(10, 20, 100, 15, u"https://example.org/", 1), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 101), u"Link");
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 111), u"https://example.org/");
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 112), u"URI");
  // Properties 105 to 108 are left, top, width and height, worked out from the stored corners [10
  // 20 110 5]: 110 - 10 = 100 and 20 - 5 = 15.
  EXPECT_EQ(Pdf.GetAnnotDblProperty(1, 105), 10);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(1, 106), 20);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(1, 107), 100);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(1, 108), 15);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(1, 132), 1);
  // Annotations count from 1; both 0 and an index past the end read as empty.
  EXPECT_EQ(Pdf.GetAnnotStrProperty(2, 101), u"");
  EXPECT_EQ(Pdf.GetAnnotStrProperty(0, 101), u"");
  ASSERT_EQ(Pdf.AddNoteAnnotation(100, 700, 0, 200, 700, 100, 50, u"Title", u"Text", 1, 0.5, 0, 1), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(2, 110), u"Title");
  EXPECT_EQ(Pdf.GetAnnotStrProperty(2, 102), u"Text");
  EXPECT_EQ(Pdf.GetAnnotStrProperty(2, 118), u"RGB");
  // The colour was passed as 1, 0.5, 0, and 121 reads its second part.
  EXPECT_EQ(Pdf.GetAnnotDblProperty(2, 121), 0.5);
  EXPECT_EQ(Pdf.GetAnnotIntProperty(2, 109), 28);
  // The pop-up's parent is the note.
  EXPECT_EQ(Pdf.GetAnnotStrProperty(3, 110), u"");
  ASSERT_EQ(Pdf.NewPages(1), 2);
  // Annotation indexes belong to the selected page, so page 1 must be selected again before its
  // fourth annotation is added.
  Pdf.SelectPage(1);
  ASSERT_EQ(Pdf.AddLinkToPage(0, 100, 10, 10, 2, 300, 0), 1);
  EXPECT_EQ(Pdf.GetAnnotIntProperty(4, 131), 2);
  EXPECT_EQ(Pdf.SetAnnotIntProperty(4, 131, 1), 1);
  EXPECT_EQ(Pdf.GetAnnotIntProperty(4, 131), 1);
  // A link inside the document must name an existing page: of two pages, 3 and 0 are refused.
  EXPECT_EQ(Pdf.SetAnnotIntProperty(4, 131, 3), 0);
  EXPECT_EQ(Pdf.SetAnnotIntProperty(4, 131, 0), 0);
  // A link to a page that does not exist returns 1 yet adds nothing, so the return value alone
  // does not prove that there is a new annotation.
  EXPECT_EQ(Pdf.AddLinkToPage(0, 100, 10, 10, 7, 300, 0), 1);
  EXPECT_EQ(Pdf.AnnotationCount(), 4);
  ASSERT_EQ(Pdf.AddLinkToFile(0, 100, 10, 10, u"x.pdf", 3, 0, 1, 0), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(5, 115), u"x.pdf");
  EXPECT_EQ(Pdf.GetAnnotStrProperty(5, 130), u"x.pdf");
  EXPECT_EQ(Pdf.GetAnnotIntProperty(5, 133), 1);
  // The page of a link to another file is not held to this document's two pages, so 9 is accepted.
  EXPECT_EQ(Pdf.SetAnnotIntProperty(5, 116, 9), 1);
  EXPECT_EQ(Pdf.GetAnnotIntProperty(5, 116), 9);
}

TEST_F(TarnwickAnnotations, PropertiesWritten) {
  ASSERT_EQ(Pdf.AddStampAnnotation(300, 500, 100, 40, 3, u"T", u"C", 0, 0, 1, 0), 1);
  // Rect [300 500 400 460] normalised: left 300, top 500.
  EXPECT_EQ(Pdf.SetAnnotDblProperty(1, 105, 50), 1);
  // Setting left or top moves the box and keeps its size of 100 by 40: left 50 puts the right edge
  // at 150, and top 300 puts the bottom at 260.
  EXPECT_EQ(Pdf.SetAnnotDblProperty(1, 106, 300), 1);
  EXPECT_NE(Annot(1).find("/Rect [50 260 150 300]"), std::string::npos) << Annot(1);
  // Setting width or height keeps the left and top edges: 50 + 20 = 70 and 300 - 10 = 290.
  EXPECT_EQ(Pdf.SetAnnotDblProperty(1, 107, 20), 1);
  EXPECT_EQ(Pdf.SetAnnotDblProperty(1, 108, 10), 1);
  EXPECT_NE(Annot(1).find("/Rect [50 290 70 300]"), std::string::npos) << Annot(1);
  EXPECT_EQ(Pdf.SetAnnotDblProperty(1, 119, 1), 0);
  EXPECT_EQ(Pdf.SetAnnotStrProperty(1, 102, u"new"), 1);
  EXPECT_EQ(Pdf.SetAnnotStrProperty(1, 127, u"subject"), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 127), u"subject");
  EXPECT_EQ(Pdf.SetAnnotStrProperty(1, 111, u"https://a.example/\u4e00"), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 111), u"");  // no URI action type
  EXPECT_NE(Annot(1).find("/URI (https://a.example/)"), std::string::npos) << Annot(1);
  // The script takes over the action, so the address written before must be gone.
  EXPECT_EQ(Pdf.SetAnnotStrProperty(1, 134, u"go();"), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 134), u"go();");
  EXPECT_EQ(Annot(1).find("/URI"), std::string::npos);
  EXPECT_EQ(Pdf.SetAnnotStrProperty(1, 999, u"x"), 0);
  EXPECT_EQ(Pdf.SetAnnotContents(1, u"plain"), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 102), u"plain");
  // Left 10, top 100, width 20 and height 30 give the corners 10, 70 and 30, 100.
  EXPECT_EQ(Pdf.SetAnnotRect(1, 10, 100, 20, 30), 1);
  EXPECT_NE(Annot(1).find("/Rect [10 70 30 100]"), std::string::npos) << Annot(1);
  EXPECT_EQ(Pdf.SetAnnotBorderColor(1, 0, 1, 0), 1);
  EXPECT_NE(Annot(1).find("/C [0 1 0]"), std::string::npos) << Annot(1);
  // The width 2 is read back through property 132; the dash lengths 3 and 1 are checked in the
  // saved file with mutool at the end.
  EXPECT_EQ(Pdf.SetAnnotBorderStyle(1, 2, 1, 3, 1), 1);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(1, 132), 2);
  EXPECT_EQ(Pdf.SetMarkupAnnotStyle(1, 1, 0, 0, 0.5), 1);
  EXPECT_NE(Annot(1).find("/CA 0.5"), std::string::npos) << Annot(1);
  EXPECT_EQ(Pdf.SetAnnotRect(2, 10, 100, 20, 30), 0);
  const std::string path = SaveChecked().string();
  const std::string shown = RunOk("mutool show " + ShellQuote(path) + " pages/1/Annots/1/BS");
  EXPECT_NE(OneLine(shown).find("/D [3 1]"), std::string::npos) << shown;
}

TEST_F(TarnwickAnnotations, QuadPointsAreNumberedFourThreeOneTwo) {
  ASSERT_EQ(Pdf.AddLinkToWeb(10, 20, 100, 15, u"https://example.org/", 0), 1);
  EXPECT_EQ(Pdf.GetAnnotQuadCount(1), 0);
  // Quads count from 1, so number 0 is refused and nothing is created.
  EXPECT_EQ(Pdf.SetAnnotQuadPoints(1, 0, 1, 2, 3, 4, 5, 6, 7, 8), 0);
  // Writing quad 2 while there are none fills quad 1 with zeros. The points (1,2), (3,4), (5,6),
  // (7,8) are stored in the order four, three, one, two.
  EXPECT_EQ(Pdf.SetAnnotQuadPoints(1, 2, 1, 2, 3, 4, 5, 6, 7, 8), 1);
  EXPECT_EQ(Pdf.GetAnnotQuadCount(1), 2);
  EXPECT_NE(Annot(1).find("/QuadPoints [0 0 0 0 0 0 0 0 7 8 5 6 1 2 3 4]"), std::string::npos) << Annot(1);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(1, 2, 1), 1);
  // Values are numbered 1 to 8 in the order of the setter's arguments, not as stored: value 7 is
  // the first number of the stored quad. Numbers outside that range, or a quad that does not
  // exist, read as 0.
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(1, 2, 7), 7);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(1, 2, 0), 0);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(1, 2, 9), 0);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(1, 3, 1), 0);
  EXPECT_EQ(Pdf.AddTextMarkupAnnotation(1, 100, 700, 50, 10), 1);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(2, 1, 1), 100);  // the fifth number
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(2, 1, 2), 690);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(2, 1, 7), 100);  // the first
}

TEST_F(TarnwickAnnotations, DeletingAndChecking) {
  ASSERT_EQ(Pdf.AddLinkToWeb(10, 20, 100, 15, u"https://example.org/", 0), 1);
  EXPECT_EQ(Pdf.DeleteAnnotation(2), 0);
  EXPECT_EQ(Pdf.DeleteAnnotation(1), 1);
  EXPECT_EQ(Pdf.AnnotationCount(), 0);
  // Deleting the last annotation removes the /Annots key itself instead of leaving an empty list.
  EXPECT_EQ(OneLine(Pdf.Tree().ThisPage()->Output()).find("/Annots"), std::string::npos);
  EXPECT_EQ(Pdf.DeleteAnnotation(1), 0);

  // Annots with an entry typed otherwise, one without Rect, one fine.
  Load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
        "<< /Type /Font /Rect [0 0 1 1] >>", "<< /Type /Annot /Subtype /Text >>",
        "<< /Subtype /Square /Rect [0 0 10] /QuadPoints [1 2 3 4 5 6 7] >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 40 10 20] >>"});
  // The count takes the list as it stands, including the font. The tests below use the third
  // entry, with its short arrays, and the fourth, with its corners reversed.
  EXPECT_EQ(Pdf.AnnotationCount(), 4);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(3, 107), 0);
  // Seven numbers do not fill a quad of eight, so the count is 0, yet the numbers that are there
  // can still be read: value 1 is the fifth, 5.
  EXPECT_EQ(Pdf.GetAnnotQuadCount(3), 0);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(3, 1, 1), 5);
  EXPECT_EQ(Pdf.GetAnnotQuadPoints(3, 1, 4), 0);  // the eighth number, missing
  // Reversed corners are put in order first: 50 - 10 = 40 wide and 40 - 20 = 20 high.
  EXPECT_EQ(Pdf.GetAnnotDblProperty(4, 107), 40);
  EXPECT_EQ(Pdf.GetAnnotDblProperty(4, 108), 20);
  // Writing to a /Rect of three numbers replaces it with a complete one, starting from an empty
  // box at 0, 0.
  EXPECT_EQ(Pdf.SetAnnotDblProperty(3, 107, 5), 1);
  EXPECT_NE(Annot(3).find("/Rect [0 0 5 0]"), std::string::npos) << Annot(3);
  // The first check drops two of the four entries and returns 1; the second finds nothing more to
  // drop and returns 0.
  EXPECT_EQ(Pdf.CheckPageAnnots(), 1);
  EXPECT_EQ(Pdf.AnnotationCount(), 2);
  EXPECT_EQ(Pdf.CheckPageAnnots(), 0);

  // Annots as a dictionary: no list; adding replaces it.
  Load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots << /A 1 >> >>"});
  EXPECT_EQ(Pdf.AnnotationCount(), 0);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 101), u"");
  EXPECT_EQ(Pdf.DeleteAnnotation(1), 0);
  EXPECT_EQ(Pdf.AddLinkToWeb(10, 20, 100, 15, u"https://example.org/", 0), 1);
  EXPECT_EQ(Pdf.AnnotationCount(), 1);
  SaveChecked();
}

TEST_F(TarnwickAnnotations, MultimediaFromFiles) {
  const auto svg = Dir / "picture.svg";
  WriteFileBytes(svg, "<svg xmlns='http://www.w3.org/2000/svg'/>");
  EXPECT_EQ(Pdf.AddSVGAnnotationFromFile(10, 700, 100, 100, Wide(svg), 0), 1);
  EXPECT_NE(Annot(1).find("/T (picture.svg)"), std::string::npos) << Annot(1);
  // The same SVG file is accepted as U3D and as SWF: the adders do not check that the content fits
  // the kind.
  EXPECT_EQ(Pdf.AddU3DAnnotationFromFile(10, 700, 100, 100, Wide(svg), 1), 1);
  EXPECT_EQ(Pdf.AddSWFAnnotationFromFile(10, 700, 100, 100, Wide(svg), u"Flash", 1), 1);
  EXPECT_EQ(Pdf.AnnotationCount(), 3);
  EXPECT_EQ(Pdf.AddSVGAnnotationFromFile(10, 700, 100, 100, Wide(Dir / "missing.svg"), 0), 0);
  // A directory is refused like a missing file, and neither leaves an annotation behind.
  EXPECT_EQ(Pdf.AddU3DAnnotationFromFile(10, 700, 100, 100, Wide(Dir.Path()), 0), 0);
  EXPECT_EQ(Pdf.AnnotationCount(), 3);
  EXPECT_EQ(Pdf.SetBaseURL(u"https://base.example/"), 1);
  EXPECT_EQ(Pdf.GetBaseURL(), u"https://base.example/");
  SaveChecked();
}

}  // namespace
}  // namespace folio::pdf::test

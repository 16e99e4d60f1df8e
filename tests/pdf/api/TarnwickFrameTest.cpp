// The facade's frame: handles and their tombstones, selection, units and
// origin, the small settings, and which methods clear, set or keep the
// last-error code.
#include <gtest/gtest.h>

#include <functional>

#include "pdf/content/Painter.h"
#include "pdf/core/PageTree.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using FacadeFrame = FacadeTest;

// ---------------------------------------------------------------- handles

TEST_F(FacadeFrame, TheBlankDocumentIsTheFirstHandle) {
  // SelectedDocument is read twice on purpose: the second read must repeat the first handle, and
  // the count below must still be 1, so reading a selection uses up no handle.
  EXPECT_EQ(Pdf.SelectedDocument(), 0x58000000);
  EXPECT_EQ(Pdf.SelectedDocument(), 0x58000000);
  EXPECT_EQ(Pdf.HandleCount(), 1);
  EXPECT_EQ(Pdf.GetDocumentID(1), 0x58000000);
  // Nothing selected adds no entry.
  EXPECT_EQ(Pdf.SelectedImage(), 0);
  EXPECT_EQ(Pdf.HandleCount(), 1);
  EXPECT_EQ(Pdf.DocumentCount(), 1);
  EXPECT_EQ(Pdf.SelectedPage(), 1);
}

// A handle is 0x58000000 plus an index counted from 0 in the order of registration, so the second
// document gets 0x58000001 and 0x58000002 lies just past the end of the table.
TEST_F(FacadeFrame, HandlesDecodeByTheirMarkBitsAndIndex) {
  const TTarnwickID second = Pdf.NewDocument();
  ASSERT_EQ(second, 0x58000001);
  TObject* first = Pdf.ObjectForID(0x58000000);
  TObject* other = Pdf.ObjectForID(second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  struct TCase {
    TTarnwickID ID;
    TObject* Expected;
  };
  // The refused 0x55000001 and 0x50000000 lack the bit 0x08000000. The accepted 0x78000001 and
  // 0xD8000001 carry extra bits (0x20000000 and 0x80000000) and still reach index 1, so those two
  // bits play no part in the lookup. 0x5FFFFFFF has all the mark bits but an index far beyond the
  // count.
  const TCase cases[] = {
      {0, nullptr},
      {0x55000001, nullptr},  // a form sub-field number is no handle
      {0x58000002, nullptr},  // at the count
      {0x58000001, other},
      {static_cast<TTarnwickID>(0x78000001), other},
      {static_cast<TTarnwickID>(0xD8000001), other},
      {0x50000000, nullptr},
      {0x5FFFFFFF, nullptr},
  };
  for (const TCase& c : cases) EXPECT_EQ(Pdf.ObjectForID(c.ID), c.Expected) << std::hex << c.ID;
}

TEST_F(FacadeFrame, RemovedDocumentsNeverResolveAgain) {
  const TTarnwickID blank = Pdf.SelectedDocument();
  const TTarnwickID second = Pdf.NewDocument();
  ASSERT_EQ(Pdf.RemoveDocument(second), 1);
  EXPECT_EQ(Pdf.ObjectForID(second), nullptr);
  EXPECT_EQ(Pdf.SelectDocument(second), 0);
  // Removing the same document twice must fail the second time rather than hit whatever now stands
  // at that index.
  EXPECT_EQ(Pdf.RemoveDocument(second), 0);
  // New documents (which the allocator may well place where the removed
  // one lived) get new handles; the old one stays dead.
  std::vector<TTarnwickID> made;
  // Eight documents make it likely that one of them lands at the freed address. A table that
  // recognised objects by their address alone could then give the dead handle back.
  for (int i = 0; i < 8; ++i) made.push_back(Pdf.NewDocument());
  for (TTarnwickID id : made) {
    EXPECT_NE(id, second);
    // The new handles are also greater than the removed one, which shows that a tombstone's index
    // is passed over and not filled again.
    EXPECT_GT(id, second);
  }
  EXPECT_EQ(Pdf.ObjectForID(second), nullptr);
  EXPECT_EQ(Pdf.SelectDocument(second), 0);
  // The blank document lived through all of this, so its handle must still work; this also proves
  // that removing a neighbour does not shift the other indexes.
  EXPECT_EQ(Pdf.SelectDocument(blank), 1);
  EXPECT_EQ(Pdf.SelectedDocument(), blank);
}

TEST_F(FacadeFrame, HandlesOfWhatADocumentOwnedDieWithIt) {
  const TTarnwickID doc = Pdf.NewDocument();
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "owned", 16, 16, 2));
  const TTarnwickID image = Pdf.AddImageFromString(jpeg, 0);
  ASSERT_NE(image, 0);
  // CapturePage takes the captured page out of the document, so a second page is added first and
  // the document keeps one.
  Pdf.NewPage();
  const TTarnwickID captured = Pdf.CapturePage(1);
  ASSERT_NE(captured, 0);
  // Only the document is removed here. The image and the captured page have to lose their handles
  // because their owner goes.
  ASSERT_EQ(Pdf.RemoveDocument(doc), 1);
  EXPECT_EQ(Pdf.ObjectForID(image), nullptr);
  EXPECT_EQ(Pdf.ObjectForID(captured), nullptr);
  // The same data in another document: a new image under a new handle.
  const TTarnwickID again = Pdf.AddImageFromString(jpeg, 0);
  EXPECT_NE(again, image);
  // The dead handles are also tried through methods that take them, not just through ObjectForID,
  // since each method makes its own lookup.
  EXPECT_EQ(Pdf.SelectImage(image), 0);
  EXPECT_EQ(Pdf.DrawCapturedPage(captured, 0, 0, 10, 10), 0);
}

// All kinds of object share one numbering, so a handle can be valid and still be of the wrong
// kind. Each method has to check the kind as well: failing calls answer 0 or an empty text.
TEST_F(FacadeFrame, LookupsRefuseHandlesOfOtherKinds) {
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "kind", 16, 16, 2));
  const TTarnwickID image = Pdf.AddImageFromString(jpeg, 0);
  const TTarnwickID doc = Pdf.SelectedDocument();
  EXPECT_EQ(Pdf.SelectDocument(image), 0);
  EXPECT_EQ(Pdf.RemoveDocument(image), 0);
  EXPECT_EQ(Pdf.SelectImage(doc), 0);
  EXPECT_EQ(Pdf.GetStringListCount(doc), 0);
  EXPECT_EQ(Pdf.GetStringListItem(doc, 1), u"");
  EXPECT_EQ(Pdf.DrawCapturedPage(image, 0, 0, 1, 1), 0);
  // The refused SelectDocument and RemoveDocument calls must leave the selection as it was.
  EXPECT_EQ(Pdf.SelectedDocument(), doc);
}

// -------------------------------------------------------------- selection

TEST_F(FacadeFrame, SelectPageKeepsTheCurrentPageForNumbersOutsideTheDocument) {
  // Two pages join the one that a blank document has, so the valid numbers are 1 to 3 and 4 is the
  // first one past the end.
  Pdf.NewPages(2);
  ASSERT_EQ(Pdf.SelectPage(2), 1);
  EXPECT_EQ(Pdf.SelectPage(0), 0);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_EQ(Pdf.SelectPage(4), 0);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_EQ(Pdf.SelectPage(2), 1);
}

TEST_F(FacadeFrame, EachDocumentKeepsItsUnitsOriginAndPage) {
  const TTarnwickID first = Pdf.SelectedDocument();
  Pdf.NewPages(2);
  Pdf.SelectPage(2);
  Pdf.SetMeasurementUnits(1);
  Pdf.SetOrigin(1);
  // NewDocument also selects the new document, so the next two checks read the defaults of the
  // second one: origin 0 and a width of 612 points.
  Pdf.NewDocument();
  EXPECT_EQ(Pdf.GetOrigin(), 0);
  EXPECT_DOUBLE_EQ(Pdf.PageWidth(), 612);
  ASSERT_EQ(Pdf.SelectDocument(first), 1);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  EXPECT_EQ(Pdf.GetOrigin(), 1);
  // The width comes back in the first document's millimetres: 612 * 25.4 / 72 = 215.9.
  EXPECT_NEAR(Pdf.PageWidth(), 215.9, 1e-9);
}

// ---------------------------------------------------------- units, origin

TEST_F(FacadeFrame, UnitsAndOriginOutsideTheirRangesFallBackToPointsAndBottomLeft) {
  struct TCase {
    int32_t Units;
    double Scale;
  };
  // FScale holds user units per point, so millimetres give 25.4 / 72 and inches 1 / 72. An unknown
  // code is no error: the call returns 1 and the scale goes to 1, as for code 0.
  for (const TCase& c : {TCase{1, 25.4 / 72}, TCase{2, 1.0 / 72}, TCase{3, 1}, TCase{-1, 1}, TCase{0, 1}}) {
    EXPECT_EQ(Pdf.SetMeasurementUnits(c.Units), 1);
    EXPECT_DOUBLE_EQ(Pdf.SelectedDoc().FScale, c.Scale) << c.Units;
  }
  EXPECT_DOUBLE_EQ(Pdf.SelectedDoc().FScale, 1);
  for (int32_t origin : {4, -1}) {
    // Origin 2 is set first so that the 0 read afterwards can only come from the fallback, not
    // from an origin that was never changed.
    Pdf.SetOrigin(2);
    EXPECT_EQ(Pdf.SetOrigin(origin), 1);
    EXPECT_EQ(Pdf.GetOrigin(), 0);
  }
}

TEST_F(FacadeFrame, CoordinatesFollowTheOriginsCorner) {
  Pdf.SetMeasurementUnits(1);
  // The page size is given in the current units, so the units must be set first: 210 x 297 mm
  // become 595.2756 x 841.8898 points.
  Pdf.SetPageDimensions(210, 297);
  Pdf.SetOrigin(1);
  // With the origin at the top, 10 mm down is 841.8898 - 28.3465 = 813.5433 points up.
  EXPECT_NEAR(Pdf.ToPointsY(10), 813.5433, 1e-4);
  EXPECT_NEAR(Pdf.ToPointsX(10), 28.3465, 1e-4);
  // A length is only scaled; the origin never flips it.
  EXPECT_NEAR(Pdf.ToPointsLength(10), 28.3465, 1e-4);
  struct TCase {
    int32_t Origin;
    double X, Y;  // points for the user position (10, 20) mm
  };
  const double w = 595.2756, h = 841.8898, x = 28.3465, y = 56.6929;
  // The origins run clockwise from the bottom left: 0 bottom left, 1 top left, 2 top right, 3
  // bottom right. The right-hand origins mirror x, the top ones mirror y.
  for (const TCase& c : {TCase{0, x, y}, TCase{1, x, h - y}, TCase{2, w - x, h - y}, TCase{3, w - x, y}}) {
    Pdf.SetOrigin(c.Origin);
    EXPECT_NEAR(Pdf.ToPointsX(10), c.X, 1e-4) << c.Origin;
    EXPECT_NEAR(Pdf.ToPointsY(20), c.Y, 1e-4) << c.Origin;
    // Converting to points and back must return the user value under each origin, so the two
    // directions have to change together.
    EXPECT_NEAR(Pdf.FromPointsX(Pdf.ToPointsX(10)), 10, 1e-9);
    EXPECT_NEAR(Pdf.FromPointsY(Pdf.ToPointsY(20)), 20, 1e-9);
  }
}

TEST_F(FacadeFrame, ScalesOfZeroAreRefused) {
  EXPECT_EQ(Pdf.SetScale(2), 1);
  // The argument of SetScale is points per user unit, the inverse of FScale: 3 units at scale 2
  // are 6 points, and MultiplyScale(2) doubles that to 12.
  EXPECT_DOUBLE_EQ(Pdf.ToPointsLength(3), 6);
  EXPECT_EQ(Pdf.MultiplyScale(2), 1);
  EXPECT_DOUBLE_EQ(Pdf.ToPointsLength(3), 12);
  EXPECT_EQ(Pdf.SetScale(0), 0);
  EXPECT_EQ(Pdf.MultiplyScale(0), 0);
  // Not-a-number compares unequal to 0, so a plain test for zero would let it through and spoil
  // every later coordinate.
  EXPECT_EQ(Pdf.SetScale(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(Pdf.ToPointsLength(3), 12);
}

// --------------------------------------------------------------- settings

TEST_F(FacadeFrame, SmallSettingsClampOrRefuse) {
  // The quality is clamped to 1..100 and the call succeeds, unlike the precision below, which is
  // refused outside its range and left alone.
  EXPECT_EQ(Pdf.SetJPEGQuality(0), 1);
  EXPECT_EQ(Pdf.JPEGQuality(), 1);
  EXPECT_EQ(Pdf.SetJPEGQuality(250), 1);
  EXPECT_EQ(Pdf.JPEGQuality(), 100);

  EXPECT_EQ(Pdf.SetPrecision(1), 0);
  EXPECT_EQ(Pdf.SetPrecision(9), 0);
  EXPECT_EQ(Pdf.SelectedDoc().Structure()->PDFPrecision, "0.0000");
  EXPECT_EQ(Pdf.SetPrecision(3), 1);
  EXPECT_EQ(Pdf.SelectedDoc().Structure()->PDFPrecision, "0.000");
  // The precision is kept in two places, the document structure and the painter, and a change has
  // to reach both.
  EXPECT_EQ(Pdf.Painter().PDFPrecNum, 3);

  // The settings behave as a set: adding 100 twice leaves one entry, and taking it away twice is
  // no error. An unknown code such as 99, or a switch other than 0 or 1, is refused.
  EXPECT_EQ(Pdf.SetCompatibility(100, 1), 1);
  EXPECT_EQ(Pdf.SetCompatibility(100, 1), 1);
  EXPECT_EQ(Pdf.Compatibility(), "[100]");
  EXPECT_EQ(Pdf.SetCompatibility(150, 1), 1);
  EXPECT_EQ(Pdf.SetCompatibility(100, 0), 1);
  EXPECT_EQ(Pdf.SetCompatibility(100, 0), 1);
  EXPECT_EQ(Pdf.Compatibility(), "[150]");
  EXPECT_EQ(Pdf.SetCompatibility(99, 1), 0);
  EXPECT_EQ(Pdf.SetCompatibility(100, 2), 0);
  EXPECT_EQ(Pdf.LibraryVersion(), u"9.12");
}

TEST_F(FacadeFrame, TheNumberPrecisionReachesTheContent) {
  ASSERT_EQ(Pdf.SetPrecision(2), 1);
  const std::string jpeg = ReadFileBytes(MakeJPEG(Dir, "prec", 16, 16, 2));
  Pdf.AddImageFromString(jpeg, 0);
  Pdf.DrawImage(1.23456, 700, 10.98765, 10);
  // Width and left edge are rounded to two places, 10.98765 to 10.99 and 1.23456 to 1.23. The last
  // number is the top less the height, 700 - 10 = 690, and whole numbers are written without
  // zeros.
  EXPECT_NE(Pdf.GetPageContentToString().find("10.99 0 0 10 1.23 690 cm"), std::string::npos)
      << Pdf.GetPageContentToString();
}

TEST_F(FacadeFrame, TempPathMustBeAFolderThatTakesFiles) {
  const std::u16string before = Pdf.GetTempPath();
  EXPECT_EQ(before.back(), u'/');
  EXPECT_EQ(Pdf.SetTempPath(Wide(Dir / "missing")), 0);
  // A refused folder leaves the earlier path in force.
  EXPECT_EQ(Pdf.GetTempPath(), before);
  ASSERT_EQ(Pdf.SetTempPath(Wide(Dir.Path())), 1);
  // The path was given without a slash at its end; the getter returns it with one, so callers can
  // append a file name directly.
  EXPECT_EQ(Pdf.GetTempPath(), Wide(Dir.Path()) + u"/");
  EXPECT_EQ(Pdf.TestTempPath(), 1);
  // The test file is gone again.
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  // The file need not exist yet, but its folder must.
  EXPECT_EQ(Pdf.SetTempFile(Wide(Dir / "spool.dat")), 1);
  EXPECT_EQ(Pdf.SetTempFile(Wide(Dir / "missing" / "spool.dat")), 0);
}

TEST_F(FacadeFrame, PDFAModeOnlyForNewDocumentsAndOnlyMode2) {
  REQUIRE_TOOL("pdfinfo");
  EXPECT_EQ(Pdf.SetPDFAMode(1), 0);
  ASSERT_EQ(Pdf.SetPDFAMode(2), 1);
  const auto path = SaveChecked();
  const std::string meta = RunOk(Shell({"pdfinfo -meta", Quoted(path)}));
  EXPECT_NE(meta.find("pdfaid:part"), std::string::npos) << meta;
  const std::string json = RunOk(Shell({"qpdf --json=2 --json-key=qpdf", Quoted(path)}));
  EXPECT_NE(json.find("/GTS_PDFA1"), std::string::npos);
  // The call that worked on the blank document is refused once the document comes from a file,
  // even though that file was saved in mode 2.
  ASSERT_EQ(Pdf.LoadFromFile(Wide(path), u""), 1);
  EXPECT_EQ(Pdf.SetPDFAMode(2), 0);
}

// ------------------------------------------------------- last-error code

// Each method against an error code left by a failed load: cleared,
// replaced or kept.
struct TErrorCase {
  const char* Method;
  std::function<void(TTarnwick&)> Call;
  // The code after the call: 0 for cleared, 401 where the earlier code is still found, 412 for a
  // page range that matches no page.
  int32_t Expected;
};

TEST_F(FacadeFrame, LastErrorCodeIsClearedSetOrKeptAsEachMethodSays) {
  const std::filesystem::path missing = Dir / "missing.pdf";
  const TErrorCase cases[] = {
      {"NewDocument", [](TTarnwick& P) { P.NewDocument(); }, 0},
      {"SaveToString", [](TTarnwick& P) { P.SaveToString(); }, 0},
      {"SaveToFile (failing)", [&](TTarnwick& P) { P.SaveToFile(Wide(Dir / "no" / "x.pdf")); }, 0},
      {"MergeDocument (failing)", [](TTarnwick& P) { P.MergeDocument(0); }, 0},
      {"LibraryVersion", [](TTarnwick& P) { P.LibraryVersion(); }, 0},
      {"Linearized", [](TTarnwick& P) { P.Linearized(); }, 0},
      {"GetPageContentToString", [](TTarnwick& P) { P.GetPageContentToString(); }, 0},
      {"ImageCount", [](TTarnwick& P) { P.ImageCount(); }, 0},
      {"ImageWidth", [](TTarnwick& P) { P.ImageWidth(); }, 0},
      {"ImageHeight", [](TTarnwick& P) { P.ImageHeight(); }, 0},
      {"ImageType", [](TTarnwick& P) { P.ImageType(); }, 0},
      {"GetImageID", [](TTarnwick& P) { P.GetImageID(1); }, 0},
      {"ImageFillColor", [](TTarnwick& P) { P.ImageFillColor(); }, 0},
      {"LoadFromString (good)", [](TTarnwick& P) { P.LoadFromString(P.SaveToString(), u""); }, 0},
      {"ExtractPageRanges (no page)", [](TTarnwick& P) { P.ExtractPageRanges(u"7"); }, 412},
      {"ExtractPages", [](TTarnwick& P) { P.ExtractPages(1, 1); }, 0},
      {"LoadFromFile (missing)", [&](TTarnwick& P) { P.LoadFromFile(Wide(missing), u""); }, 401},
      {"SelectPage", [](TTarnwick& P) { P.SelectPage(5); }, 401},
      {"SelectDocument (unknown)", [](TTarnwick& P) { P.SelectDocument(0x58000099); }, 401},
      {"AddImageFromString (no image)", [](TTarnwick& P) { P.AddImageFromString("x", 0); }, 401},
      {"ImageHorizontalResolution", [](TTarnwick& P) { P.ImageHorizontalResolution(); }, 401},
      {"NewPage", [](TTarnwick& P) { P.NewPage(); }, 401},
      {"CopyPageRanges (no page)",
       [](TTarnwick& P) {
         // The source handle has to be read before NewDocument moves the selection. NewDocument
         // also clears the code, so the 412 expected here can only come from CopyPageRanges.
         const TTarnwickID source = P.SelectedDocument();
         P.NewDocument();
         P.CopyPageRanges(source, u"9");
       },
       412},
  };
  for (const TErrorCase& c : cases) {
    // Each case gets its own library object, so neither documents nor the code of one case can
    // reach the next.
    TVeltranePDFLibrary0912 pdf;
    ASSERT_EQ(pdf.LoadFromString("this is no PDF", u""), 0);
    ASSERT_EQ(pdf.LastErrorCode(), 401);
    c.Call(pdf);
    EXPECT_EQ(pdf.LastErrorCode(), c.Expected) << c.Method;
  }
}

TEST_F(FacadeFrame, CopyPageRangesKeepsAnEarlierCodeOnSuccess) {
  const TTarnwickID source = Pdf.SelectedDocument();
  // NewDocument clears the code, so it has to come before the failing load that leaves 401 behind.
  Pdf.NewDocument();
  ASSERT_EQ(Pdf.LoadFromString("%PDF-1.4 junk", u""), 0);
  ASSERT_EQ(Pdf.LastErrorCode(), 401);
  EXPECT_EQ(Pdf.CopyPageRanges(source, u"1"), 1);
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
}

}  // namespace
}  // namespace folio::pdf::test

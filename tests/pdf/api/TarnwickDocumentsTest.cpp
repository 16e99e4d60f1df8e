// The facade's documents: the list and its selection rules, loading and its
// error codes, saving (complete files or none, the ModDate stamp), merging
// and object access, checked with qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "pdf/core/Document.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using FacadeDocuments = FacadeTest;

// Key goes into the pattern unescaped and the search is not tied to the start of a line, so the
// first place where Key stands before a colon wins: "Pages:   1" gives 1 for Pages. A key that is
// absent gives an empty string, which is why CreationDate, whose value differs from run to run, is
// only tested for being filled.
std::string InfoLine(const std::string& Info, const std::string& Key) {
  const std::regex line(Key + R"(:\s*([^\n]*))");
  std::smatch match;
  return std::regex_search(Info, match, line) ? match[1].str() : std::string();
}

TEST_F(FacadeDocuments, ANewDocumentCarriesTheBannerAndDates) {
  REQUIRE_TOOL("pdfinfo");
  const auto path = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(path)}));
  const std::string banner = "Veltrane Tarnwick PDF Library 9.12 (https://veltrane.example)";
  EXPECT_EQ(InfoLine(info, "Producer"), banner);
  EXPECT_EQ(InfoLine(info, "Creator"), banner);
  EXPECT_FALSE(InfoLine(info, "CreationDate").empty());
  EXPECT_EQ(InfoLine(info, "Pages"), "1");
  EXPECT_EQ(InfoLine(info, "PDF version"), "1.4");
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
}

// Removal makes a fresh document when the list would become empty, so the count is 1 before and
// after. Only the id shows the change: the old one no longer names a document, and selecting it
// answers 0.
TEST_F(FacadeDocuments, RemovingTheOnlyDocumentLeavesANewBlankOne) {
  const TTarnwickID only = Pdf.SelectedDocument();
  ASSERT_EQ(Pdf.RemoveDocument(only), 1);
  EXPECT_EQ(Pdf.DocumentCount(), 1);
  EXPECT_NE(Pdf.SelectedDocument(), only);
  EXPECT_EQ(Pdf.SelectDocument(only), 0);
  EXPECT_EQ(Pdf.PageCount(), 1);
}

TEST_F(FacadeDocuments, RemovalSelectsTheNeighbourBeforeOrAfter) {
  struct TCase {
    int Selected, Removed, Expected;  // 0 = A, 1 = B, 2 = C
  };
  // The selection moves only when the selected document goes, and then to the one before it, or to
  // the one after it when it was the first. Removing B while it is selected gives A, not C;
  // removing A gives B; removing B while A is selected leaves A selected.
  for (const TCase& c : {TCase{0, 0, 1}, TCase{2, 2, 1}, TCase{0, 1, 0}, TCase{1, 1, 0}}) {
    TVeltranePDFLibrary0912 pdf;
    const TTarnwickID docs[] = {pdf.SelectedDocument(), pdf.NewDocument(), pdf.NewDocument()};
    pdf.SelectDocument(docs[c.Selected]);
    ASSERT_EQ(pdf.RemoveDocument(docs[c.Removed]), 1);
    EXPECT_EQ(pdf.SelectedDocument(), docs[c.Expected]) << c.Selected << " " << c.Removed;
    EXPECT_EQ(pdf.DocumentCount(), 2);
  }
}

TEST_F(FacadeDocuments, DocumentIDsByPosition) {
  const TTarnwickID second = Pdf.NewDocument();
  // Positions count from 1, so with two documents both 0 and 3 lie outside the list and answer 0,
  // which is no document's id.
  EXPECT_EQ(Pdf.GetDocumentID(0), 0);
  EXPECT_EQ(Pdf.GetDocumentID(3), 0);
  EXPECT_EQ(Pdf.GetDocumentID(1), 0x58000000);
  EXPECT_EQ(Pdf.GetDocumentID(2), second);
}

TEST_F(FacadeDocuments, LoadingFailuresLeaveTheDocumentsAndSetTheirCodes) {
  // The selection is noted first because a load that works selects the loaded document. Text that
  // is no PDF, an empty stream and a missing file all end in 401, so the code does not tell them
  // apart.
  const TTarnwickID selected = Pdf.SelectedDocument();
  EXPECT_EQ(Pdf.LoadFromString("no PDF here", u""), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
  folio::TMemoryStream empty;
  EXPECT_EQ(Pdf.LoadFromStream(empty, u""), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
  EXPECT_EQ(Pdf.LoadFromFile(Wide(Dir / "missing.pdf"), u""), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
  EXPECT_EQ(Pdf.DocumentCount(), 1);
  EXPECT_EQ(Pdf.SelectedDocument(), selected);
}

TEST_F(FacadeDocuments, AWrongPasswordGives404) {
  REQUIRE_TOOL("qpdf");
  const auto plain = SaveChecked("plain.pdf");
  const std::filesystem::path locked = Dir / "locked.pdf";
  RunOk(Shell({"qpdf --encrypt user owner 128 --use-aes=y --", Quoted(plain), Quoted(locked)}));
  folio::TMemoryStream stream(ReadFileBytes(locked));
  // 404 sets a wrong password apart from the 401 of unreadable input, and the failed load adds no
  // document. The right password then also brings the last-error code back to 0.
  EXPECT_EQ(Pdf.LoadFromStream(stream, u"wrong"), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 404);
  EXPECT_EQ(Pdf.DocumentCount(), 1);
  EXPECT_EQ(Pdf.LoadFromFile(Wide(locked), u"user"), 1);
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  EXPECT_EQ(Pdf.DocumentCount(), 2);
  EXPECT_EQ(Pdf.GetDocumentFileName(), Wide(locked));
}

TEST_F(FacadeDocuments, ALoadedDocumentIsSelectedAtPageOneInPoints) {
  Pdf.NewPages(2);
  // Unit 1 is millimetres, in which the page would be 215.9 wide. The 612 expected after the load
  // shows that the loaded document is measured in points whatever the one before it used.
  Pdf.SetMeasurementUnits(1);
  const std::string file = Pdf.SaveToString();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Pdf.GetDocumentFileSize(), static_cast<int64_t>(file.size()));
  ASSERT_EQ(Pdf.LoadFromString(file, u""), 1);
  EXPECT_EQ(Pdf.DocumentCount(), 2);
  EXPECT_EQ(Pdf.PageCount(), 3);
  EXPECT_EQ(Pdf.SelectedPage(), 1);
  EXPECT_DOUBLE_EQ(Pdf.PageWidth(), 612);
  EXPECT_EQ(Pdf.GetDocumentFileName(), u"");
  EXPECT_EQ(Pdf.GetDocumentFileSize(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(Pdf.Linearized(), 0);
  EXPECT_EQ(Pdf.GetDocumentRepaired(), 0);
}

TEST_F(FacadeDocuments, AFailedSaveLeavesTheOldFileWhole) {
  const std::filesystem::path path = Dir / "out.pdf";
  folio::test::WriteFileBytes(path, "the previous file");
  EXPECT_EQ(Pdf.SaveToFile(Wide(Dir / "missing" / "out.pdf")), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "missing"));
  // A folder of that name cannot be replaced by a file.
  std::filesystem::create_directory(Dir / "folder.pdf");
  EXPECT_EQ(Pdf.SaveToFile(Wide(Dir / "folder.pdf")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Dir / "folder.pdf"));
  EXPECT_EQ(ReadFileBytes(path), "the previous file");
  EXPECT_EQ(Pdf.SaveToFile(Wide(path)), 1);
  EXPECT_EQ(ReadFileBytes(path).substr(0, 8), "%PDF-1.4");
  // Nothing but the two files is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir.Path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST_F(FacadeDocuments, EverySaveStampsModDateUnlessTheCallerSetIt) {
  Pdf.SelectedDoc().SetInfo("ModDate", u"D:20000101000000Z");
  Pdf.SaveToString();
  EXPECT_NE(Pdf.SelectedDoc().GetInfo("ModDate"), u"D:20000101000000Z");
  Pdf.SelectedDoc().SetInfo("ModDate", u"D:20000101000000Z");
  // The flag is what protects the date: without it the save above replaced the value from the year
  // 2000. Saving twice shows that a save does not clear the flag.
  Pdf.SelectedDoc().FUserModDate = true;
  Pdf.SaveToString();
  Pdf.SaveToString();
  EXPECT_EQ(Pdf.SelectedDoc().GetInfo("ModDate"), u"D:20000101000000Z");
}

TEST_F(FacadeDocuments, SaveToStreamWritesAtTheStreamsPosition) {
  folio::TMemoryStream out;
  out.WriteString("head");
  ASSERT_EQ(Pdf.SaveToStream(out), 1);
  EXPECT_EQ(out.DataString().substr(0, 12), "head%PDF-1.4");
}

TEST_F(FacadeDocuments, MergingAppendsThePagesAndRemovesTheOther) {
  REQUIRE_TOOL("pdfinfo");
  const TTarnwickID first = Pdf.SelectedDocument();
  Pdf.NewPage();
  Pdf.SetPageDimensions(300, 400);
  const TTarnwickID second = Pdf.NewDocument();
  Pdf.NewPages(2);
  // NewPages leaves the first of the added pages selected, so this resizes page 2 of the second
  // document, which becomes page 4 after the merge: two pages of the first document come before
  // it, and the second's own blank page.
  Pdf.SetPageDimensions(500, 200);
  ASSERT_EQ(Pdf.SelectDocument(first), 1);
  EXPECT_EQ(Pdf.MergeDocument(first), 0);
  EXPECT_EQ(Pdf.MergeDocument(0x58000055), 0);
  ASSERT_EQ(Pdf.MergeDocument(second), 1);
  EXPECT_EQ(Pdf.DocumentCount(), 1);
  EXPECT_EQ(Pdf.SelectDocument(second), 0);
  EXPECT_EQ(Pdf.PageCount(), 5);
  const auto path = SaveChecked();
  const std::string boxes = RunOk(Shell({"pdfinfo -f 1 -l 5", Quoted(path)}));
  // The other document's pages follow: its blank page, then the pages
  // added to it, the first of them resized.
  for (const char* size : {"Page    1 size:  612 x 792", "Page    2 size:  300 x 400", "Page    3 size:  612 x 792",
                           "Page    4 size:  500 x 200", "Page    5 size:  612 x 792"})
    EXPECT_NE(boxes.find(size), std::string::npos) << size << "\n" << boxes;
}

TEST_F(FacadeDocuments, ObjectsCanBeReadAndReplacedWithinTheTable) {
  const int32_t largest = Pdf.GetMaxObjectNumber();
  ASSERT_GT(largest, 0);
  EXPECT_EQ(Pdf.GetObjectCount(), largest);
  // Objects are numbered from 1 without gaps here, so the count equals the largest number, and
  // neither 0 nor one past the end can be written. CreateNewObject has to extend the table first.
  // The new object reads as null until it is set, while a number past the table reads as an empty
  // string.
  EXPECT_EQ(Pdf.SetObjectFromString(0, "1"), 0);
  EXPECT_EQ(Pdf.SetObjectFromString(largest + 1, "1"), 0);
  const int32_t added = Pdf.CreateNewObject();
  EXPECT_EQ(added, largest + 1);
  EXPECT_EQ(Pdf.GetObjectToString(added), "null");
  EXPECT_EQ(Pdf.SetObjectFromString(added, "<< /Answer 42 >>"), 1);
  EXPECT_NE(Pdf.GetObjectToString(added).find("/Answer 42"), std::string::npos) << Pdf.GetObjectToString(added);
  EXPECT_EQ(Pdf.GetObjectToString(added + 5), "");
  EXPECT_EQ(Pdf.CheckObjects(), 1);
  EXPECT_EQ(Pdf.GetDocumentIdentifier(0, 1).size(), 32u);
  EXPECT_EQ(Pdf.GetDocumentIdentifier(2, 1), u"");
}

}  // namespace
}  // namespace folio::pdf::test

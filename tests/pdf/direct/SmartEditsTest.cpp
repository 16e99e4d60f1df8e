// Edits of the direct-access document: extraction lists, moves, boxes,
// rotation, captured pages, fields, outlines and external streams, written
// as a full rewrite and as an appended update and checked with qpdf and
// poppler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/direct/SmartDocument.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFArray;
using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFIndRef;
using folio::pdf::TPDFStream;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFDocument;
using folio::pdf::TSmartPDFLink;
using folio::pdf::TSmartPDFWriter;
namespace fs = std::filesystem;

// Pages 1 to Count under the root, each [0 0 612 792] with "FlatN" in Helvetica.
std::string FlatFile(int Count) {
  // The second body stays empty until the loop has gathered the Kids. Page N is object 2 + 2N and
  // its content the number after it: page 1 is 4 and 5, page 5 is 12 and 13. The tests rely on
  // these numbers.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int page = 1; page <= Count; ++page) {
    const int number = 2 + 2 * page;
    kids += Cat(std::to_string(number), " 0 R ");
    bodies.push_back(
        Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents ",
            std::to_string(number + 1), " 0 R >>"));
    // Every page shows its own word, to be found by text extraction, and a blue square that gives
    // the image comparisons a large filled area.
    const std::string content =
        Cat("BT /F1 60 Tf 100 400 Td (Flat", std::to_string(page), ") Tj ET 0 0 1 rg 50 50 200 200 re f");
    bodies.push_back(Cat("<< /Length ", std::to_string(content.size()), " >>\nstream\n", content, "\nendstream"));
  }
  bodies[1] = Cat("<< /Type /Pages /Kids [", kids, "] /Count ", std::to_string(Count), " >>");
  return HandMadePDF(bodies);
}

// The object numbers of the pages in tree order.
std::vector<int32_t> PageNumbers(TSmartPDFDocument& Doc) {
  std::vector<int32_t> numbers;
  for (int32_t page = 1; page <= Doc.PageCount(); ++page) {
    const TPDFIndRef* ref = Doc.LocatePageRef(page);
    // A 0 marks a page that the Count promises but the tree does not yield, so a damaged tree
    // shows in the comparison instead of crashing.
    numbers.push_back(ref ? ref->ObjNum : 0);
  }
  return numbers;
}

std::string Rewritten(TSmartPDFDocument& Doc) {
  folio::TMemoryStream bytes;
  TSmartPDFWriter writer(bytes);
  RewriteSmartDocument(Doc, writer);
  return bytes.DataString();
}

// The file followed by the change list as an update section.
std::string Updated(TSmartPDFDocument& Doc, const std::string& Old) {
  // The update is written into a stream that starts at 0 but ends up behind the old file. Passing
  // the old length lets the cross-reference data speak of positions in the joined file.
  // WriteNewObjects must come first, because it supplies the trailer dictionary that closes the
  // section.
  folio::TMemoryStream update;
  TSmartPDFWriter writer(update);
  TPDFDictionary* trailer = Doc.WriteNewObjects(writer);
  writer.AddTrailer(*trailer, static_cast<int64_t>(Old.size()), false);
  return Old + update.DataString();
}

TEST(SmartEdits, ExtractionHangsPagesUnderTheRootAndReportsProgress) {
  TDocOver over(FlatFile(5));
  TSmartPDFDocument& doc = over.Doc();
  std::vector<int32_t> progress;
  doc.OnProgress = [&](int32_t Position) { progress.push_back(Position); };
  doc.ExtractObjects({3, 4, 5}, true);
  // Progress never falls and ends at 100, though a value may repeat. Three pages give steps of 11
  // from 0 to 33, and again 11 a page from 33 to 55.
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 11, 22, 33, 33, 44, 55, 88, 100}));
  // Pages 3, 4 and 5 are objects 8, 10 and 12.
  EXPECT_EQ(doc.PagesDict()->FindValueByKeyName("Kids")->Output(), "[ 8 0 R 10 0 R 12 0 R ]");
  EXPECT_EQ(doc.PageCount(), 3);
  // Positions in the extraction list start at 1, and the catalog comes first.
  EXPECT_EQ(doc.GetExtractObjectNumber(1), 1);
  std::vector<int32_t> listed;
  for (int32_t i = 1; i <= doc.ExtractObjectCount(); ++i) listed.push_back(doc.GetExtractObjectNumber(i));
  // Pages 1 and 2 and their content are not needed.
  for (const int32_t number : {4, 5, 6, 7}) EXPECT_EQ(std::count(listed.begin(), listed.end(), number), 0) << number;
  // The font, object 3, is used by all three pages and must still be listed just once.
  for (const int32_t number : {2, 3, 8, 9, 10, 11, 12, 13})
    EXPECT_EQ(std::count(listed.begin(), listed.end(), number), 1);
  // Positions outside the list give 0, which no object in use can have.
  EXPECT_EQ(doc.GetExtractObjectNumber(0), 0);
  EXPECT_EQ(doc.GetExtractObjectNumber(doc.ExtractObjectCount() + 1), 0);
}

TEST(SmartEdits, MovesKeepEveryPageInTheTree) {
  TDocOver over(FlatFile(5));
  TSmartPDFDocument& doc = over.Doc();
  const std::vector<int32_t> pages = PageNumbers(doc);
  ASSERT_EQ(pages, (std::vector<int32_t>{4, 6, 8, 10, 12}));
  TPDFStructure refs;
  // The index means the page's place at the start, since pages is a snapshot; page(5) stays object
  // 12 wherever it moves. The references come from a separate structure, so MovePage has to match
  // them by object number.
  const auto page = [&](int Index) { return refs.NewIndirectRef(pages[static_cast<size_t>(Index - 1)], 0); };
  // With true the page goes before the target: object 12 lands in front of object 6.
  EXPECT_TRUE(doc.MovePage(page(5), page(2), true));
  EXPECT_EQ(PageNumbers(doc), (std::vector<int32_t>{4, 12, 6, 8, 10}));
  EXPECT_EQ(doc.PageCount(), 5);
  // A page moved next to itself, or to a target its parent does not list, stays.
  EXPECT_FALSE(doc.MovePage(page(3), page(3), false));
  EXPECT_FALSE(doc.MovePage(page(3), refs.NewIndirectRef(5, 0), false));
  EXPECT_EQ(PageNumbers(doc), (std::vector<int32_t>{4, 12, 6, 8, 10}));
  // With false it goes after the target, so object 4 follows object 10 at the end.
  EXPECT_TRUE(doc.MovePage(page(1), page(4), false));
  EXPECT_EQ(PageNumbers(doc), (std::vector<int32_t>{12, 6, 8, 10, 4}));
  // Hiding a page that is no longer listed changes no count.
  doc.HidePage(page(2));
  EXPECT_EQ(doc.PageCount(), 4);
  doc.HidePage(page(2));
  EXPECT_EQ(doc.PageCount(), 4);
  TTempDir dir;
  WriteFileBytes(dir / "moved.pdf", Rewritten(doc));
  ExpectQpdfAccepts(dir / "moved.pdf");
  // The text of the moved page proves that its content came along, not just its entry in the tree.
  EXPECT_NE(RunCommand("pdftotext " + ShellQuote((dir / "moved.pdf").string()) + " -").Output.find("Flat5"),
            std::string::npos);
}

// Boxes, rotation, a hidden page, four pages captured onto one new sheet
// and a signature field, in a plain and in encrypted files.
struct TEditOutcome {
  // Object number of the sheet's first content stream, or 0 if its Contents is not an array.
  int32_t CaptureNumber = 0;
  // Object number of the new signature field.
  int32_t Field = 0;
};

TEditOutcome Edit(TSmartPDFDocument& Doc) {
  TEditOutcome outcome;
  TPDFStructure refs;
  std::vector<TPDFIndRef*> pages;
  // All references are taken before the first edit, because hiding, capturing and moving pages
  // shift the page numbers.
  for (int32_t page = 1; page <= 6; ++page) pages.push_back(Doc.LocatePageRef(page));
  // Box kind 2 is the CropBox: these four numbers are expected under that name in the pdfinfo
  // output.
  Doc.SetPageBox(pages[0], 2, 10, 20, 500, 700);
  Doc.SetPageRotation(pages[0], 90, 0);
  Doc.HidePage(pages[5]);
  std::vector<TPDFIndRef*> captures;
  // Captures pages 2 to 5. A captured page leaves the page tree and lives on as a form that can be
  // drawn.
  for (int i = 1; i <= 4; ++i) captures.push_back(Doc.CapturePage(pages[static_cast<size_t>(i)], 0));
  TPDFIndRef* sheet = Doc.NewPage();
  // Lower left corners in PDF coordinates, where y grows upwards, so y = 396 is the upper row.
  // Each quarter is 612 / 2 = 306 wide and 792 / 2 = 396 high.
  const double quarters[4][2] = {{0, 396}, {306, 396}, {0, 0}, {306, 0}};
  for (int i = 0; i < 4; ++i) {
    Doc.DrawCapturedPage(sheet, captures[static_cast<size_t>(i)], quarters[i][0], quarters[i][1], 306, 396);
  }
  const auto* contents = dynamic_cast<TPDFArray*>(Doc.GetPageDict(sheet)->FindValueByKeyName("Contents"));
  // Item 0 is the stream that draws the first quarter, whose text the test later reads back
  // through qpdf.
  if (contents) outcome.CaptureNumber = static_cast<TPDFIndRef*>(contents->GetItem(0))->ObjNum;
  // Puts the sheet before page 1, which thereby becomes the second page.
  Doc.MovePage(sheet, pages[0], true);
  outcome.Field = Doc.AddSignatureField(u"Approval", pages[0]);
  return outcome;
}

TEST(SmartEdits, EditsPassQpdfAsRewriteAndAsUpdate) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("compare");
  TTempDir dir;
  WriteFileBytes(dir / "plain.pdf", FlatFile(6));
  ASSERT_EQ(RunCommand(Cat("cd ", ShellQuote(dir.Path().string()),
                           " && qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- plain.pdf rc4.pdf"
                           " && qpdf --encrypt user owner 256 -- plain.pdf aes.pdf"))
                .ExitCode,
            0);
  for (const char* name : {"plain", "rc4", "aes"}) {
    SCOPED_TRACE(name);
    const std::string password = std::string(name) == "plain" ? "" : "user";
    const std::string original = ReadFileBytes(dir / Cat(name, ".pdf"));
    for (const bool update : {false, true}) {
      SCOPED_TRACE(update ? "update" : "rewrite");
      // Each variant starts from the original bytes, since Edit changes the document it is given.
      TDocOver over(original, folio::pdf::UTF8ToWide(password));
      ASSERT_TRUE(over.Link.Okay());
      const TEditOutcome outcome = Edit(over.Doc());
      EXPECT_GT(outcome.Field, 0);
      const fs::path out = dir / Cat(name, update ? "-update.pdf" : "-rewrite.pdf");
      const std::string written = update ? Updated(over.Doc(), original) : Rewritten(over.Doc());
      WriteFileBytes(out, written);
      ExpectQpdfAccepts(out, password);
      // The first quarter's content as a reader deciphers it.
      EXPECT_EQ(RunCommand(Cat("qpdf --password=", ShellQuote(password),
                               " --show-object=", std::to_string(outcome.CaptureNumber), " --filtered-stream-data ",
                               ShellQuote(out.string())))
                    .Output,
                "q 0.5 0 0 0.5 0 396 cm /TarnwickCap1 Do Q ");
      const std::string quoted = Cat(" -upw ", ShellQuote(password), " ", ShellQuote(out.string()));
      const std::string boxes = RunCommand("pdfinfo -box -f 1 -l 2" + quoted).Output;
      // Six pages less one hidden and four captured, plus the new sheet, make 2.
      EXPECT_EQ(PdfinfoField(boxes, "Pages"), "2");
      EXPECT_NE(boxes.find("Page    2 rot:   90"), std::string::npos) << boxes;
      EXPECT_NE(boxes.find("Page    2 CropBox:      10.00    20.00   500.00   700.00"), std::string::npos) << boxes;
      const std::string text = RunCommand("pdftotext" + quoted + " -").Output;
      for (const char* word : {"Flat2", "Flat3", "Flat4", "Flat5", "Flat1"})
        EXPECT_NE(text.find(word), std::string::npos);
      // The hidden page must be gone from the text as well as from the count.
      EXPECT_EQ(text.find("Flat6"), std::string::npos);
      EXPECT_LT(text.find("Flat5"), text.find("Flat1")) << "the sheet comes first";
      const std::string json = RunCommand("qpdf --json=2 --json-key=acroform --password=" + ShellQuote(password) + " " +
                                          ShellQuote(out.string()))
                                   .Output;
      EXPECT_NE(json.find("\"fullname\": \"Approval\""), std::string::npos);
      EXPECT_NE(json.find("\"fieldtype\": \"/Sig\""), std::string::npos);
      if (update) {
        EXPECT_EQ(written.substr(0, original.size()), original) << "the old bytes stay a prefix";
        const std::string xref =
            RunCommand("qpdf --show-xref --password=" + ShellQuote(password) + " " + ShellQuote(out.string())).Output;
        // The new field has to appear in the merged cross-reference table as an ordinary object of
        // generation 0.
        EXPECT_NE(xref.find(Cat(std::to_string(outcome.Field), "/0: uncompressed")), std::string::npos);
        // Cut back to its old length, the file renders as it did.
        const fs::path cut = dir / Cat(name, "-cut.pdf");
        fs::copy_file(out, cut, fs::copy_options::overwrite_existing);
        // Removing the appended section must bring back the file as it was before the edits.
        fs::resize_file(cut, original.size());
        const std::string folder = ShellQuote(dir.Path().string());
        ASSERT_EQ(RunCommand(Cat("cd ", folder, " && pdftoppm -r 20 -upw ", ShellQuote(password), " ",
                                 ShellQuote(cut.string()), " cut && pdftoppm -r 20 -upw ", ShellQuote(password), " ",
                                 name, ".pdf before"))
                      .ExitCode,
                  0);
        // The AE metric counts differing pixels, and compare prints it on the error stream, hence
        // the redirection. A result of 0 means identical pages.
        for (int page = 1; page <= 6; ++page) {
          EXPECT_EQ(RunCommand(Cat("cd ", folder, " && compare -metric AE cut-", std::to_string(page), ".ppm before-",
                                   std::to_string(page), ".ppm null: 2>&1"))
                        .Output,
                    "0")
              << page;
        }
      }
      if (!update) {
        // Each quarter of the sheet is its page at half size: pages 2 and 3
        // above, 4 and 5 below.
        const std::string folder = ShellQuote(dir.Path().string());
        const std::string upw = " -upw " + ShellQuote(password);
        // At 72 dpi the sheet is 612 by 792 pixels, and at 36 dpi a source page is 306 by 396. A
        // quarter and its page thus have the same size and can be compared without scaling.
        ASSERT_EQ(RunCommand(Cat("cd ", folder, " && pdftoppm -r 72 -f 1 -l 1 -singlefile", upw, " ",
                                 ShellQuote(out.string()), " sheet && pdftoppm -r 36 -f 2 -l 5", upw, " ", name,
                                 ".pdf source"))
                      .ExitCode,
                  0);
        // Image offsets count from the top left, so +0+0 is the quarter drawn at y = 396. The
        // order matches that of the drawing calls, and entry i belongs to source page i + 2.
        const char* const corners[] = {"+0+0", "+306+0", "+0+396", "+306+396"};
        for (int i = 0; i < 4; ++i) {
          const std::string quarter =
              RunCommand(Cat("cd ", folder, " && convert sheet.ppm -crop 306x396", corners[i],
                             " +repage quarter.ppm && compare -metric AE -fuzz 30% quarter.ppm source-",
                             std::to_string(i + 2), ".ppm null: 2>&1"))
                  .Output;
          // The two renderings differ slightly at edges, so up to one percent is allowed: 306 *
          // 396 / 100 is 1211 pixels.
          EXPECT_LT(std::atoi(quarter.c_str()), 306 * 396 / 100) << "page " << i + 2 << ": " << quarter;
        }
      }
    }
  }
  // Two updates in a row read back.
  const std::string original = ReadFileBytes(dir / "plain.pdf");
  TDocOver first(original);
  first.Doc().SetPageRotation(first.Doc().LocatePageRef(1), 180, 0);
  const std::string once = Updated(first.Doc(), original);
  // The second edit starts from the file with the first update, and that longer file is also the
  // base for its offsets. Both rotations must show at the end, so the later section may not hide
  // the earlier one.
  TDocOver second(once);
  second.Doc().SetPageRotation(second.Doc().LocatePageRef(2), 270, 0);
  WriteFileBytes(dir / "twice.pdf", Updated(second.Doc(), once));
  ExpectQpdfAccepts(dir / "twice.pdf");
  const std::string boxes = RunCommand("pdfinfo -box -f 1 -l 2 " + ShellQuote((dir / "twice.pdf").string())).Output;
  EXPECT_NE(boxes.find("Page    1 rot:   180"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Page    2 rot:   270"), std::string::npos) << boxes;
}

TEST(SmartEdits, CapturedPagesAreNamedAndTurned) {
  TDocOver over(FlatFile(4));
  TSmartPDFDocument& doc = over.Doc();
  TPDFIndRef* target = doc.LocatePageRef(1);
  TPDFIndRef* first = doc.CapturePage(doc.LocatePageRef(2), 3);
  // The first capture took page 2 out of the tree, so the same number now means the former page 3.
  TPDFIndRef* second = doc.CapturePage(doc.LocatePageRef(2), 0);
  ASSERT_TRUE(first && second);
  // Four pages end at object 2 + 2 * 4 + 1 = 11, so the first new object is 12.
  EXPECT_EQ(first->ObjNum, 12) << "above every object of the file";
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_EQ(doc.XObjectBBox(first)->Output(), Written("[0 0 612 792]"));
  // The last stream of the page's content.
  const auto drawn = [&] {
    // Drawing appends a stream to the page, so Contents, a single reference in the file, is an
    // array by the time this is called.
    const auto* contents = dynamic_cast<TPDFArray*>(doc.GetPageDict(target)->FindValueByKeyName("Contents"));
    const auto* last = static_cast<TPDFIndRef*>(contents->GetItem(contents->Count() - 1));
    return std::string(static_cast<TPDFStream*>(doc.GetObject(last->ObjNum))->Data());
  };
  // The first matrix turns by 90 degrees (cosine 0, sine 1) and moves to 100, 50; the second
  // scales by 306 / 612 and 396 / 792, both 0.5.
  doc.DrawRotatedCapturedPage(target, first, 100, 50, 306, 396, 90);
  EXPECT_EQ(drawn(), "q 0 1 -1 0 100 50 cm 0.5 0 0 0.5 0 0 cm /TarnwickCap1 Do Q ");
  doc.DrawCapturedPage(target, first, 0, 0, 612, 792);
  EXPECT_EQ(drawn(), "q 1 0 0 1 0 0 cm /TarnwickCap1 Do Q ");
  // A different capture gets a name of its own, while the repeated draw of the first one kept its
  // old name.
  doc.DrawCapturedPage(target, second, 0, 0, 612, 792);
  EXPECT_EQ(drawn(), "q 1 0 0 1 0 0 cm /TarnwickCap2 Do Q ");
  // Asking again for a form the page already has returns the existing name and adds no third one.
  EXPECT_EQ(doc.UseXObject(first, target), "TarnwickCap1");
}

TEST(SmartEdits, AChangedObjectKeepsItsGeneration) {
  REQUIRE_TOOL("qpdf");
  std::string file = HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 1 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
  // Object 3 becomes generation 1 (its header and its table entry, the
  // third of twenty bytes after the free head).
  file.replace(file.find("3 0 obj"), 7, "3 1 obj");
  // Start of the first table entry; the header says 4 because three objects follow the free head.
  const size_t table = file.find("xref\n0 4\n") + std::string("xref\n0 4\n").size();
  // Skips entries 0 to 2 at 20 bytes each, then the ten offset digits and a space, to reach the
  // five generation digits. Both replacements keep their length, so the offsets in the table stay
  // right.
  file.replace(table + 3 * 20 + 11, 5, "00001");
  TTempDir dir;
  WriteFileBytes(dir / "gen.pdf", file);
  ExpectQpdfAccepts(dir / "gen.pdf");
  TDocOver over(file);
  TSmartPDFDocument& doc = over.Doc();
  const TPDFIndRef* page = doc.LocatePageRef(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GenNum, 1);
  doc.SetPageRotation(page, 90, 0);
  WriteFileBytes(dir / "out.pdf", Updated(doc, file));
  ExpectQpdfAccepts(dir / "out.pdf");
  // The changed page must be written as 3 1; under generation 0 the reference in Kids would no
  // longer match it.
  EXPECT_NE(RunCommand("qpdf --show-xref " + ShellQuote((dir / "out.pdf").string())).Output.find("3/1: uncompressed"),
            std::string::npos);
  EXPECT_NE(RunCommand("pdfinfo -box -f 1 -l 1 " + ShellQuote((dir / "out.pdf").string())).Output.find("rot:   90"),
            std::string::npos);
}

TEST(SmartEdits, ExternalStreamsAreReadOnlyBelowTheRoot) {
  TTempDir dir;
  fs::create_directories(dir / "root" / "sub");
  WriteFileBytes(dir / "root" / "sub" / "data.bin", "inside");
  WriteFileBytes(dir / "secret.bin", "outside");
  const std::string secret = (dir / "secret.bin").string();
  // Object 3 names a file below the root. Objects 4, 5 and 6 lead out of it by a relative path, an
  // absolute path and a path that first enters sub and then climbs out.
  TDocOver over(HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                             "<< /Length 0 /F (sub/data.bin) /FFilter /ASCIIHexDecode >>\nstream\n\nendstream",
                             "<< /Length 0 /F (../secret.bin) >>\nstream\n\nendstream",
                             Cat("<< /Length 0 /F (", secret, ") >>\nstream\n\nendstream"),
                             "<< /Length 0 /F (sub/../../secret.bin) >>\nstream\n\nendstream",
                             "<< /Length 0 /F (sub/data.bin) /FFilter 99 0 R >>\nstream\n\nendstream"}));
  TSmartPDFDocument& doc = over.Doc();
  // The result is true although three streams are refused, so it does not mean that every stream
  // was embedded.
  EXPECT_TRUE(doc.EmbedFileStreams(folio::NativePathToWide((dir / "root").string())));
  ASSERT_TRUE(doc.IsListed(3));
  const auto* embedded = dynamic_cast<TPDFStream*>(doc.GetObject(3));
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->Data(), "inside");
  // The file reference is gone, FFilter has become Filter, and Length is the 6 bytes of the data.
  // The bytes are stored unchanged, not run through the filter.
  EXPECT_EQ(embedded->Dictionary()->Output(), Written("<< /Length 6 /Filter /ASCIIHexDecode >>"));
  // A refused stream stays out of the change list, so its dictionary keeps the file name.
  for (const int32_t refused : {4, 5, 6}) EXPECT_FALSE(doc.IsListed(refused)) << refused;
  // Filters named by an object the file lacks: the data are taken as they are.
  const auto* unfiltered = dynamic_cast<TPDFStream*>(doc.GetObject(7));
  ASSERT_NE(unfiltered, nullptr);
  EXPECT_EQ(unfiltered->Data(), "inside");
  EXPECT_EQ(unfiltered->Dictionary()->Output(), Written("<< /Length 6 >>"));
}

TEST(SmartEdits, FieldsFontsAndOutlinesJoinAtAnOffset) {
  TDocOver over(HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Outlines 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R >>", "<< /Fields [] /DR << /Font << /Helv 9 0 R >> >> >>",
       "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>", "<< /Title (A) /Parent 5 0 R /Next 7 0 R >>",
       "<< /Title (B) /Parent 5 0 R /Prev 6 0 R /Next 6 0 R >>", "<< /T (Form) >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< /T (Customer) /Parent 8 0 R >>",
       "<< /T (Address) /Parent 10 0 R >>", "<< /Parent 10 0 R >>", "<< /T (Loop) /Parent 13 0 R >>"}));
  TSmartPDFDocument& doc = over.Doc();
  TPDFStructure s;
  // The offset is added to each reference, 12 to 112 and 15 to 115. The entry that is no reference
  // is dropped.
  doc.AddFields(static_cast<TPDFArray*>(s.Decode("[12 0 R 15 0 R /NoRef]")), nullptr, 100, true);
  EXPECT_EQ(doc.FieldsArray()->Output(), Written("[112 0 R 115 0 R]"));
  EXPECT_TRUE(doc.FormNeedAppearances());
  doc.AddFieldFonts(static_cast<TPDFDictionary*>(s.Decode("<< /Helv 20 0 R /F1 21 0 R >>")), 100);
  // A font name the form already has keeps its object, so Helv stays 9 and does not become 120; F1
  // is new and becomes 21 + 100 = 121.
  EXPECT_EQ(doc.AcroFormFonts()->Output(), Written("<< /Helv 9 0 R /F1 121 0 R >>"));
  // Full names, also of a widget without a name and of a field that is its own parent.
  EXPECT_EQ(doc.GetFieldName(s.NewIndirectRef(11, 0)), u"Form.Customer.Address");
  // An unnamed widget adds an empty part, which leaves the dot at the end.
  EXPECT_EQ(doc.GetFieldName(s.NewIndirectRef(12, 0)), u"Form.Customer.");
  EXPECT_EQ(doc.GetFieldName(s.NewIndirectRef(13, 0)), u"Loop");
  // The outline's items chain back to the first: the walk ends.
  std::vector<TPDFIndRef*> items;
  doc.GetTopLevelOutlines(items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->ObjNum, 7);
  TDocOver source(
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                   "<< /Type /Outlines /First 4 0 R /Last 5 0 R /Count 2 >>",
                   "<< /Title (C) /Parent 3 0 R /Next 5 0 R >>", "<< /Title (D) /Parent 3 0 R /Prev 4 0 R >>"}));
  doc.AppendOutline(source.Doc(), 100);
  // The last item's Next is overwritten with the first appended item, 4 + 100 = 104.
  EXPECT_EQ(doc.GetObject(7)->Output(), Written("<< /Title (B) /Parent 5 0 R /Prev 6 0 R /Next 104 0 R >>"));
  // The source is prepared for a later shift of all its numbers by 100. Parent and Prev must point
  // into the target document, so the offset is taken off beforehand: 5 - 100 = -95 and 7 - 100 =
  // -93. Next stays 5 because it belongs to the source and is to become 105.
  EXPECT_EQ(source.Doc().GetObject(4)->Output(), Written("<< /Title (C) /Parent -95 0 R /Next 5 0 R /Prev -93 0 R >>"));
  // Last moves to 5 + 100 = 105, and the counts add up, 2 + 2 = 4.
  EXPECT_EQ(doc.GetObject(5)->Output(), Written("<< /Type /Outlines /First 6 0 R /Last 105 0 R /Count 4 >>"));
}

}  // namespace
}  // namespace folio::test

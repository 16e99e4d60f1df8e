/*
 * Runs the direct-access PDF document over hand-made and fixture files and compares its answers
 * with fixed text or with what qpdf and pdfinfo print for the same bytes. A document comes either
 * from a link opened in the test or from TDocOver, which wraps bytes held in memory. Page
 * arguments count from 1, while the vectors of expected numbers and the page info list count from
 * 0. Edits show up in two ways: IsListed tells whether an object has joined the change list, and a
 * rewritten copy is handed back to the tools.
 */
#include <regex>

#include "pdf/direct/SmartDocument.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFArray;
using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFIndRef;
using folio::pdf::TPDFObject;
using folio::pdf::TPDFPageInfoList;
using folio::pdf::TSmartPDFDocument;
using folio::pdf::TSmartPDFLink;
using folio::pdf::TSmartPDFWriter;

using folio::test::Wide;

// A nested page tree: root 2 holds node 3 (pages 4, 5), page 6 and node 7,
// which holds node 8 (pages 9, 10) and page 11. The root gives MediaBox
// and Rotate 90; node 8 a MediaBox of its own; page 11 its own Rotate.
std::vector<std::string> NestedTree() {
  // The strings become objects 1, 2, 3 and so on in list order, so references inside them must
  // follow their positions. Reading order of the pages is 4, 5, 6, 9, 10, 11. Inserting a string
  // in the middle shifts all later numbers and breaks the tests that name objects directly.
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 6 /MediaBox [0 0 595 842] /Rotate 90 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 3 0 R >>",
          "<< /Type /Page /Parent 3 0 R /MediaBox [10 20 110 220] >>",
          "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 11 0 R] /Count 3 >>",
          "<< /Type /Pages /Parent 7 0 R /Kids [9 0 R 10 0 R] /Count 2 /MediaBox [300 400 0 0] >>",
          "<< /Type /Page /Parent 8 0 R >>",
          "<< /Type /Page /Parent 8 0 R /Rotate 0 >>",
          "<< /Type /Page /Parent 7 0 R /Rotate 180 /MediaBox [0 0 612 792] >>"};
}

TEST(SmartDocumentTest, LinksReportTheirOpenProblems) {
  TTempDir dir;
  WriteFileBytes(dir / "plain.pdf", HandMadePDF({"<< /Type /Catalog >>"}));
  WriteFileBytes(dir / "notpdf.pdf", "hello");
  {
    // Declared before the link, so it is destroyed after the link that reads from it.
    folio::TMemoryStream stream(std::string("no PDF at all"));
    TSmartPDFLink link(stream, u"");
    EXPECT_FALSE(link.Okay());
    EXPECT_EQ(link.OpenProblem(), "BadStructure");
    EXPECT_EQ(link.Doc(), nullptr);
    EXPECT_EQ(link.Reader(), nullptr);
  }
  {
    // A path that does not exist and a path that names a directory give the same problem text.
    TSmartPDFLink link(Wide(dir / "missing.pdf"), u"", false);
    EXPECT_EQ(link.OpenProblem(), "FileNotFound");
    TSmartPDFLink folder(Wide(dir.Path()), u"", false);
    EXPECT_EQ(folder.OpenProblem(), "FileNotFound");
  }
  {
    TSmartPDFLink link(Wide(dir / "plain.pdf"), u"", false);
    EXPECT_TRUE(link.Okay());
    EXPECT_FALSE(link.ReadOnlyAccess());
    EXPECT_EQ(link.OpenProblem(), "");
    ASSERT_NE(link.Doc(), nullptr);
  }
  // Tests run as root: a file that refuses writing, or everything, is injected.
  const auto readOnly = [](const std::u16string& Name, bool Write) -> std::unique_ptr<folio::TStream> {
    // Refusing just the write request makes the link try again for reading, which is the fallback
    // the next checks look at.
    if (Write) return nullptr;
    return std::make_unique<folio::TMemoryStream>(ReadFileBytes(folio::WidePathToNative(Name)));
  };
  {
    TSmartPDFLink link(Wide(dir / "plain.pdf"), u"", false, readOnly);
    EXPECT_TRUE(link.Okay());
    EXPECT_TRUE(link.ReadOnlyAccess());
    // With true as third argument the caller asks for reading from the start. ReadOnlyAccess then
    // stays false, because it reports that writing was wanted and refused, not that the file is
    // open for reading.
    TSmartPDFLink asked(Wide(dir / "plain.pdf"), u"", true, readOnly);
    EXPECT_TRUE(asked.Okay());
    EXPECT_FALSE(asked.ReadOnlyAccess());
  }
  {
    // This opener yields no stream for either mode. The file exists, so the problem is
    // CouldNotOpen and not FileNotFound.
    TSmartPDFLink link(Wide(dir / "plain.pdf"), u"", false,
                       [](const std::u16string&, bool) { return std::unique_ptr<folio::TStream>(); });
    EXPECT_FALSE(link.Okay());
    EXPECT_EQ(link.OpenProblem(), "CouldNotOpen");
  }
  {
    TSmartPDFLink link(Wide(dir / "notpdf.pdf"), u"", true);
    EXPECT_EQ(link.OpenProblem(), "BadStructure");
  }
  {
    // The encryption dictionary here has a filter and a revision but no keys. The link is then not
    // okay and yet names no problem, so callers must test Okay() and cannot take an empty
    // OpenProblem() as success.
    folio::TMemoryStream stream(
        HandMadePDF({"<< /Type /Catalog >>", "<< /Filter /Standard /R 2 >>"}, "/Encrypt 2 0 R"));
    TSmartPDFLink link(stream, u"");
    EXPECT_FALSE(link.Okay());
    EXPECT_EQ(link.OpenProblem(), "");
  }
  // The checks above need no outside tool and therefore come before this requirement.
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Encrypted.empty());
  for (const TDirectFixture& fixture : fixtures.Encrypted) {
    // Either password of a file must open it; only the wrong one may fail, and then with
    // BadPassword.
    for (const char16_t* password : {u"user", u"owner", u"wrong"}) {
      TSmartPDFLink link(Wide(fixture.Path), password, true);
      // Building a u16string makes this a comparison of text; comparing the bare pointers would
      // compare addresses.
      EXPECT_EQ(link.Okay(), std::u16string(password) != u"wrong") << fixture.Name;
      EXPECT_EQ(link.OpenProblem(), link.Okay() ? "" : "BadPassword") << fixture.Name;
    }
  }
}

TEST(SmartDocumentTest, NewObjectsGetConsecutiveNumbers) {
  TDocOver over(HandMadePDF({"<< /Type /Catalog >>", "(two)", "(three)"}));
  TSmartPDFDocument& doc = over.Doc();
  EXPECT_EQ(doc.ObjectCount(), 3);
  // The file holds objects 1 to 3, so the first new number is 4 and the next 5, both with
  // generation 0.
  TPDFIndRef* a = doc.AppendNewObject(doc.ReaderStructure().NewNull());
  TPDFIndRef* b = doc.AppendNewObject(doc.ReaderStructure().NewNull());
  EXPECT_EQ(a->ObjNum, 4);
  EXPECT_EQ(b->ObjNum, 5);
  EXPECT_EQ(b->GenNum, 0);
  // Replacing an existing object takes no new number, so the count stays at 5.
  doc.UpdateObject(2, doc.ReaderStructure().NewString("changed"));
  EXPECT_EQ(doc.ObjectCount(), 5);
  EXPECT_EQ(doc.GetObject(2)->Output(), "(changed)");
  // FindObject still gives the object as the file holds it, while GetObject prefers the changed
  // one. Code that needs the current state must use GetObject.
  EXPECT_EQ(doc.FindObject(doc.ReaderStructure().NewIndirectRef(2, 0))->Output(), "(two)");
}

TEST(SmartDocumentTest, NumberedPagesAgreeWithQpdfShowPages) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteFileBytes(dir / "nested.pdf", HandMadePDF(NestedTree()));
  const std::string shown = RunCommand("qpdf --show-pages " + ShellQuote((dir / "nested.pdf").string())).Output;
  // qpdf prints a line such as "page 1: 4 0 R"; the second group is the object number, here 4.
  const std::regex page(R"(page (\d+): (\d+) (\d+) R)");
  std::vector<int> numbers;
  for (std::sregex_iterator it(shown.begin(), shown.end(), page), end; it != end; ++it) {
    numbers.push_back(std::stoi((*it)[2]));
  }
  // An assertion, because the loops below index numbers up to 5 and must not run on a shorter
  // list.
  ASSERT_EQ(numbers.size(), 6u) << shown;
  TDocOver over(ReadFileBytes(dir / "nested.pdf"));
  TSmartPDFDocument& doc = over.Doc();
  EXPECT_EQ(doc.PageCount(), 6);
  for (int i = 1; i <= 6; ++i) {
    TPDFIndRef* ref = doc.LocatePageRef(i);
    ASSERT_NE(ref, nullptr) << i;
    EXPECT_EQ(ref->ObjNum, numbers[static_cast<size_t>(i - 1)]) << i;
  }
  // Numbers on both sides of the valid range 1 to 6 give null rather than the nearest page.
  EXPECT_EQ(doc.LocatePageRef(0), nullptr);
  EXPECT_EQ(doc.LocatePageRef(7), nullptr);
  // In order: sibling steps, and the fallback after a node's last kid.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(doc.FindPage(i)->ObjNum, numbers[static_cast<size_t>(i - 1)]) << i;
  // The loop above ended at page 6, so this request goes backwards and cannot be met by stepping
  // on from the last page found.
  EXPECT_EQ(doc.FindPage(2)->ObjNum, numbers[1]);
  // Page 2 is object 5, the last kid of node 3. The next page is therefore found one level up, as
  // object 6 among the root's kids.
  EXPECT_EQ(doc.GetNextPageRef(3, doc.LocatePageRef(2))->ObjNum, numbers[2]);
  EXPECT_TRUE(doc.IsPage(doc.LocatePageRef(4)));
  // The root of the tree is a node with kids, not a leaf, and must not pass as a page.
  EXPECT_FALSE(doc.IsPage(doc.PagesRef()));
}

TEST(SmartDocumentTest, PdfTeXPageTreeNumbersAgreeWithQpdfShowPages) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdflatex");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  const std::filesystem::path file = fixtures.PlainPath("latex");
  const std::string shown = RunCommand("qpdf --show-pages " + ShellQuote(file.string())).Output;
  const std::regex page(R"(page (\d+): (\d+) (\d+) R)");
  std::vector<int> numbers;
  for (std::sregex_iterator it(shown.begin(), shown.end(), page), end; it != end; ++it) {
    numbers.push_back(std::stoi((*it)[2]));
  }
  // Guards the indexing below, which goes up to element 39.
  ASSERT_EQ(numbers.size(), 40u) << shown;
  TDocOver over(ReadFileBytes(file));
  TSmartPDFDocument& doc = over.Doc();
  ASSERT_EQ(doc.PageCount(), 40);
  // The tree nests: some page's parent is not the root.
  bool nested = false;
  for (int i = 1; i <= 40; ++i) {
    TPDFIndRef* ref = doc.LocatePageRef(i);
    ASSERT_NE(ref, nullptr) << i;
    EXPECT_EQ(ref->ObjNum, numbers[static_cast<size_t>(i - 1)]) << i;
    const auto* dict = dynamic_cast<const TPDFDictionary*>(doc.GetObject(ref->ObjNum));
    ASSERT_NE(dict, nullptr) << i;
    const auto* parent = dynamic_cast<const TPDFIndRef*>(dict->FindValueByKeyName("Parent"));
    // One page whose Parent is not the root is enough. With a flat tree the numbers could agree
    // without the lookup ever descending into a node.
    nested = nested || (parent && parent->ObjNum != doc.PagesRef()->ObjNum);
  }
  EXPECT_TRUE(nested);
}

TEST(SmartDocumentTest, PageInfoAgreesWithPdfinfoBox) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("gs");
  TTempDir dir;
  WriteFileBytes(dir / "nested.pdf", HandMadePDF(NestedTree()));
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  for (const std::filesystem::path& file :
       {dir / "nested.pdf", fixtures.PlainPath("gs"), fixtures.PlainPath("img"), fixtures.PlainPath("latex")}) {
    // The range is wider than the documents need; pdfinfo stops at the last page. Without -f and
    // -l it would print a single size and no page numbers.
    const std::string shown = RunCommand("pdfinfo -f 1 -l 99 -box " + ShellQuote(file.string())).Output;
    const std::regex size(R"(Page +(\d+) size: +([0-9.]+) x ([0-9.]+) pts)");
    const std::regex rot(R"(Page +(\d+) rot: +(\d+))");
    TDocOver over(ReadFileBytes(file));
    TPDFPageInfoList info;
    over.Doc().GetPageInfo(info);
    size_t pages = 0;
    for (std::sregex_iterator it(shown.begin(), shown.end(), size), end; it != end; ++it, ++pages) {
      // pdfinfo counts pages from 1 and the list from 0.
      const size_t n = std::stoul((*it)[1]) - 1;
      ASSERT_LT(n, info.size()) << file;
      // The tolerance covers the rounding in pdfinfo's printed sizes.
      EXPECT_NEAR(info[n].Width, std::stod((*it)[2]), 0.01) << file << " page " << n + 1;
      EXPECT_NEAR(info[n].Height, std::stod((*it)[3]), 0.01) << file << " page " << n + 1;
    }
    for (std::sregex_iterator it(shown.begin(), shown.end(), rot), end; it != end; ++it) {
      EXPECT_EQ(info[std::stoul((*it)[1]) - 1].Rotate, std::stod((*it)[2])) << file;
    }
    // Counting the matched lines catches a pattern that matches nothing, as well as surplus
    // entries in the list; the loop alone would pass in both cases.
    EXPECT_EQ(pages, info.size()) << file;
  }
}

TEST(SmartDocumentTest, InheritedValuesAndFixPages) {
  TDocOver over(HandMadePDF(NestedTree()));
  TSmartPDFDocument& doc = over.Doc();
  TPDFDictionary* four = doc.GetPageDict(doc.LocatePageRef(1));
  ASSERT_NE(four, nullptr);
  // Neither page 4 nor its parent 3 has a MediaBox, so the search climbs to root 2. The Read form
  // leaves the nodes it passes out of the change list.
  EXPECT_EQ(doc.ReadInheritedValue(four, "MediaBox")->Output(), Written("[0 0 595 842]"));
  EXPECT_FALSE(doc.IsListed(3));
  // The Get form returns the same value but lists the nodes it climbs through, here 3 and 2. An
  // update section would then carry them, so use the Read form for mere queries.
  EXPECT_EQ(doc.GetInheritedValue(four, "MediaBox")->Output(), Written("[0 0 595 842]"));
  EXPECT_TRUE(doc.IsListed(3));
  EXPECT_TRUE(doc.IsListed(2));
  // Page 6 is object 11, whose own Rotate 180 wins over the root's 90.
  EXPECT_EQ(doc.GetPageInheritedValue(doc.LocatePageRef(6), "Rotate")->Output(), "180");
  // Page 4 is object 9. Its nearest ancestor with a box is node 8, and the box comes back as
  // written, with its corners in reverse order.
  EXPECT_EQ(doc.GetPageInheritedValue(doc.LocatePageRef(4), "MediaBox")->Output(), Written("[300 400 0 0]"));
  EXPECT_EQ(doc.GetInheritedValue(four, "Nothing"), nullptr);

  // FixPages copies the inherited values into each page dictionary and adds a CropBox equal to the
  // MediaBox where none is given. It changes the dictionary in place, so the pointer taken earlier
  // shows the result.
  doc.FixPages();
  EXPECT_EQ(four->Output(),
            Written("<</Type/Page/Parent 3 0 R/MediaBox[0 0 595 842]/CropBox[0 0 595 842]/Rotate 90>>"));
  TPDFDictionary* five = doc.GetPageDict(doc.LocatePageRef(2));
  // The page's own MediaBox is kept and also becomes its CropBox; just Rotate comes from the root.
  EXPECT_EQ(five->Output(),
            Written("<</Type/Page/Parent 3 0 R/MediaBox[10 20 110 220]/CropBox[10 20 110 220]/Rotate 90>>"));
  EXPECT_TRUE(doc.IsListed(4));
  EXPECT_TRUE(doc.IsListed(11));

  // A page with a MediaBox that is no array gets the default crop box;
  // one lacking only Rotate gets 0.
  TDocOver odd(HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox 7 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5 5] /CropBox [0 0 5 5] >>"}));
  odd.Doc().FixPages();
  EXPECT_EQ(odd.Doc().GetObject(3)->Output(),
            Written("<</Type/Page/Parent 2 0 R/MediaBox 7/CropBox[0 0 612 792]/Rotate 0>>"));
  // The CropBox already present is left alone, and Rotate falls back to 0 since no ancestor gives
  // one.
  EXPECT_EQ(odd.Doc().GetObject(4)->Output(),
            Written("<</Type/Page/Parent 2 0 R/MediaBox[0 0 5 5]/CropBox[0 0 5 5]/Rotate 0>>"));
}

TEST(SmartDocumentTest, PageCountsAndGrafting) {
  TDocOver over(HandMadePDF(NestedTree()));
  TSmartPDFDocument& doc = over.Doc();
  // The change runs from node 8 up to the root: 2 becomes 1, node 7 goes from 3 to 2, and the root
  // from 6 to 5. The Kids arrays are not touched.
  doc.AdjustPageCount(doc.ReaderStructure().NewIndirectRef(8, 0), -1);
  EXPECT_EQ(static_cast<TPDFDictionary*>(doc.GetObject(8))->IntValue("Count"), 1);
  EXPECT_EQ(static_cast<TPDFDictionary*>(doc.GetObject(7))->IntValue("Count"), 2);
  EXPECT_EQ(doc.PageCount(), 5);
  EXPECT_TRUE(doc.IsListed(8) && doc.IsListed(7) && doc.IsListed(2));
  // Appends a reference to object 40 to the root's Kids and adds 3 to its Count, 5 + 3 = 8. The
  // file has no object 40, so the target need not exist yet.
  doc.AddPages(40, 0, 3);
  EXPECT_EQ(doc.PageCount(), 8);
  EXPECT_EQ(doc.PageKids()->Output(), Written("[3 0 R 6 0 R 7 0 R 40 0 R]"));
  // Gives the root node a Parent, as needed when this whole tree is to hang under a node of
  // another one. Its Type stays Pages.
  doc.SetPagesParent(12, 0);
  EXPECT_EQ(doc.PagesDict()->StringValue("Type"), "Pages");
  EXPECT_EQ(doc.PagesDict()->FindValueByKeyName("Parent")->Output(), "12 0 R");
}

TEST(SmartDocumentTest, CyclicTreesEnd) {
  // Node 2 lists itself and page 3, whose Parent is page 3 itself.
  TDocOver over(
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 5 /Parent 2 0 R >>",
                   "<< /Type /Page /Parent 3 0 R >>"}));
  TSmartPDFDocument& doc = over.Doc();
  // The results are not compared; the point is that each request returns, inside or outside the
  // claimed range.
  for (int i = 0; i <= 6; ++i) doc.LocatePageRef(i);
  // The page list holds the one page the tree holds, not the Count claimed.
  TPDFPageInfoList info;
  doc.GetPageInfo(info);
  EXPECT_EQ(info.size(), 1u);
  // The page is its own parent and no box exists, so the upward search must stop and give null.
  EXPECT_EQ(doc.GetInheritedValue(doc.GetPageDict(doc.ReaderStructure().NewIndirectRef(3, 0)), "MediaBox"), nullptr);
  // The root is its own parent too. Its Count must rise once, from 5 to 6, as the last check
  // confirms.
  doc.AdjustPageCount(doc.PagesRef(), 1);
  doc.FixPages();
  EXPECT_EQ(doc.PageCount(), 6);
}

TEST(SmartDocumentTest, InformationOfPlainAndEncryptedFilesReadsAndRewrites) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  // Title is a plain literal and Author a hex string opening with the byte order mark FEFF, so
  // both PDF text encodings are read.
  WriteFileBytes(dir / "titled.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                              "<< /Title (Secret title) /Author <FEFF00C9006C00E8006E0065> >>"},
                             "/Info 4 0 R"));
  // This file has no Info entry at all, so setting the title has to create the dictionary and hook
  // it into the trailer.
  WriteFileBytes(dir / "untitled.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}));
  const std::string titled = ShellQuote((dir / "titled.pdf").string());
  ASSERT_EQ(
      RunCommand(Cat("qpdf --encrypt user owner 256 -- ", titled, " ", ShellQuote((dir / "r6.pdf").string()))).ExitCode,
      0);
  // Object streams matter here because strings inside them are not enciphered one by one, unlike
  // strings in ordinary objects; reading must not decipher them twice.
  ASSERT_EQ(
      RunCommand(Cat("qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- --object-streams=generate ",
                     titled, " ", ShellQuote((dir / "r3os.pdf").string())))
          .ExitCode,
      0);
  for (const char* name : {"titled", "r6", "r3os", "untitled"}) {
    const auto file = dir / Cat(name, ".pdf");
    const std::string before = RunCommand("pdfinfo -upw user " + ShellQuote(file.string())).Output;
    // The unencrypted files are opened with a password as well, and that must do no harm.
    TSmartPDFLink link(Wide(file), u"user", true);
    ASSERT_TRUE(link.Okay()) << name;
    TSmartPDFDocument& doc = *link.Doc();
    EXPECT_EQ(folio::WidePathToNative(doc.GetInformation("Title")), PdfinfoField(before, "Title")) << name;
    EXPECT_EQ(folio::WidePathToNative(doc.GetInformation("Author")), PdfinfoField(before, "Author")) << name;
    // The accented letter lies outside ASCII, so the title tests the text encoding on the way out
    // and back.
    doc.SetInformation("Title", u"Nouveau titre é");
    EXPECT_EQ(doc.GetInformation("Title"), u"Nouveau titre é") << name;
    const auto out = dir / Cat(name, "-out.pdf");
    {
      folio::TMemoryStream bytes;
      TSmartPDFWriter writer(bytes);
      RewriteSmartDocument(doc, writer);
      WriteFileBytes(out, bytes.DataString());
    }
    // The same user password must still open the rewritten copy.
    const TRunResult check = RunCommand("qpdf --check --password=user " + ShellQuote(out.string()), true);
    EXPECT_EQ(check.ExitCode, 0) << name << check.Output;
    const std::string after = RunCommand("pdfinfo -upw user " + ShellQuote(out.string())).Output;
    EXPECT_EQ(PdfinfoField(after, "Title"), "Nouveau titre é") << name << after;
    // Setting one entry must leave the others as they were.
    EXPECT_EQ(PdfinfoField(after, "Author"), PdfinfoField(before, "Author")) << name;
  }
}

TEST(SmartDocumentTest, SearchForFilterLooksOnlyAtStreamFilters) {
  TDocOver lzw(HandMadePDF({"<< /Type /Catalog /Note /LZWDecode >>",
                            "<< /Length 3 /Filter [/ASCIIHexDecode /LZWDecode] >>\nstream\nabc\nendstream"}));
  // The name stands second in a filter array, so the search has to look through the whole array
  // and not just its first entry.
  EXPECT_TRUE(lzw.Doc().SearchForFilter("LZWDecode", true));
  EXPECT_TRUE(lzw.Doc().HasCatalogEntry("Note"));
  EXPECT_FALSE(lzw.Doc().HasCatalogEntry("Pages"));
  TDocOver none(HandMadePDF(
      {"<< /Type /Catalog /Filter /LZWDecode >>", "<< /Length 3 /Filter /FlateDecode >>\nstream\nabc\nendstream"}));
  // The catalog's Filter entry does not count, since a catalog is no stream, and the real stream
  // uses another filter.
  EXPECT_FALSE(none.Doc().SearchForFilter("LZWDecode", false));
}

}  // namespace
}  // namespace folio::test

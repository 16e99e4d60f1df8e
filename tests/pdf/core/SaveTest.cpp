// Saving: the blank document, the cross-reference table and trailer, the
// version, page compression, saves that cannot complete, and the helper
// that writes files all or nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "tests/pdf/core/DocumentFixtures.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::ExpectQpdfAccepts;
using folio::test::NumberedPDF;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using test::AddLoadedRecord;

using folio::test::Wide;

// The objects, table and trailer of a file as the blank document's listing
// gives them, with the ID digits as H.
std::string ExpectedBlankFile() {
  // The strings stand in number order, since each offset below is taken from the bytes gathered so
  // far. The numbers follow the order in which references are made, not dictionaries: pages is 1,
  // page 2, catalog 3 and info 4.
  const std::vector<std::string> objects = {
      "1 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\nendobj\n",
      "2 0 obj\n<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]\n"
      "/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n>>\nendobj\n",
      "3 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n>>\nendobj\n",
      "4 0 obj\n<<\n>>\nendobj\n",
  };
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // The count of 5 is the free entry for number 0, with generation 65535, plus the four objects.
  std::string table = "xref\n0 5\n0000000000 65535 f \n";
  for (const std::string& object : objects) {
    char entry[32];
    // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
    // space and a newline. The header takes 15 bytes, so object 1 gets 0000000015; that object is
    // 59 bytes long, so object 2 gets 0000000074.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
    table += entry;
    file += object;
  }
  // Taken before the table is appended, so that it is the offset of the table's first byte, which
  // startxref has to give.
  const size_t xref = file.size();
  const std::string id(32, 'H');
  file += table;
  file += std::string("trailer\n<<\n/Size 5\n/Root 3 0 R\n/Info 4 0 R\n/ID [ <") + id + "> <" + id + "> ]\n>>\n";
  file += std::string("startxref\n") + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// The ID's two digit strings replaced by H; both must be the same 32
// upper-case hexadecimal digits.
std::string MaskID(const std::string& File) {
  static const std::regex id("/ID \\[ <([0-9A-F]{32})> <([0-9A-F]{32})> \\]");
  std::smatch match;
  // The failure text carries the whole file, so a failed comparison shows what was saved.
  // CreateBlankBuildsTheListedObjects searches for its words "no ID", so they must stay as they
  // are.
  if (!std::regex_search(File, match, id) || match[1] != match[2]) return std::string("no ID in:\n") + File;
  const std::string masked(32, 'H');
  return std::regex_replace(File, id, std::string("/ID [ <") + masked + "> <" + masked + "> ]");
}

// The blank document's objects made through the table in CreateBlank's
// order, without a page tree.
void BuildBlankThroughTheTable(TPDFDocument& Doc) {
  TPDFStructure& s = *Doc.Structure();
  Doc.SetVersion("1.4");
  TPDFDictionary* info = s.NewDictionary();
  TPDFDictionary* catalog = s.NewDictionary();
  TPDFDictionary* pages = s.NewDictionary();
  TPDFDictionary* page = s.NewDictionary();
  TPDFDictionary* resources = s.NewDictionary();
  // The first reference made, so pages becomes object 1. The one reference object serves both as
  // the page's Parent and as the catalog's Pages.
  TPDFIndRef* pagesRef = Doc.NewObjRef(pages);
  page->Add("Type", s.NewName("Page"));
  page->Add("Parent", pagesRef);
  page->Add("MediaBox", s.NewIntArray({0, 0, 612, 792}));
  page->Add("CropBox", s.NewIntArray({0, 0, 612, 792}));
  page->Add("Resources", resources);
  resources->Add("ProcSet", s.NewArray({s.NewName("PDF"), s.NewName("Text"), s.NewName("ImageB"), s.NewName("ImageC"),
                                        s.NewName("ImageI")}));
  pages->Add("Type", s.NewName("Pages"));
  pages->Add("Count", s.NewNumeric(1));
  // Making this reference gives the page number 2. It has to come after the one for pages and
  // before the two for the trailer, or the numbers no longer match ExpectedBlankFile.
  pages->Add("Kids", s.NewArray({Doc.NewObjRef(page)}));
  catalog->Add("Type", s.NewName("Catalog"));
  catalog->Add("Pages", pagesRef);
  // Sixteen bytes in hexadecimal mode print as 32 digits, the length MaskID demands. The same
  // string is used twice because MaskID also demands that both halves be equal.
  TPDFString* id = s.NewString(std::string(16, '\x5A'), TPDFStringMode::smHex);
  // Catalog first, then info: the two calls hand out 3 and 4 in that order.
  Doc.Trailer()->Add("Root", Doc.NewObjRef(catalog));
  Doc.Trailer()->Add("Info", Doc.NewObjRef(info));
  Doc.Trailer()->Add("ID", s.NewArray({id, id}));
}

// ------------------------------------------------------------ blank document

TEST(Save, BlankLayoutByteForByte) {
  TPDFDocument doc;
  BuildBlankThroughTheTable(doc);
  const std::string saved = doc.SaveToString();
  EXPECT_EQ(MaskID(saved), ExpectedBlankFile());
  // startxref names the "x" of "xref".
  const size_t startxref = saved.rfind("startxref\n");
  // The 10 skips "startxref" and its newline; stoul then stops at the newline after the digits.
  const size_t xref = std::stoul(saved.substr(startxref + 10));
  EXPECT_EQ(saved.compare(xref, 5, "xref\n"), 0);
}

TEST(Save, CreateBlankBuildsTheListedObjects) {
  TPDFDocument doc;
  ASSERT_TRUE(doc.CreateBlank());
  EXPECT_EQ(doc.Version(), "1.4");
  // Fifteen bytes are the whole header: nine for the version line and six for the comment line
  // with its four high bytes.
  EXPECT_EQ(doc.SaveToString().substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(doc.GetObjectSource(1), "<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\n");
  // The selected page gets its first layer only when something is drawn.
  EXPECT_EQ(doc.GetObjectSource(2),
            "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]\n"
            "/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n>>\n");
  auto* page = static_cast<TPDFDictionary*>(doc.FindObj(2)->GetObj());
  EXPECT_EQ(doc.GetObjectSource(3), "<<\n/Type /Catalog\n/Pages 1 0 R\n>>\n");
  EXPECT_EQ(doc.GetObjectSource(4), "<<\n>>\n");
  EXPECT_EQ(doc.Trailer()->FindValueByKeyName("Root")->Output(), "3 0 R");
  EXPECT_EQ(doc.Trailer()->FindValueByKeyName("Info")->Output(), "4 0 R");
  EXPECT_EQ(MaskID(doc.SaveToString()).find("no ID"), std::string::npos);
  // Page and catalog share one reference object.
  auto* catalog = static_cast<TPDFDictionary*>(doc.FindObj(3)->GetObj());
  // Compares pointers, not text: two separate references that both print as 1 0 R would fail here.
  EXPECT_EQ(page->FindValueByKeyName("Parent"), catalog->FindValueByKeyName("Pages"));
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(doc.PageTree()->Page(), 1);
  EXPECT_EQ(doc.FPDFAMode, 0);
}

TEST(Save, CreateBlankSavesAsListed) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  ASSERT_TRUE(doc.CreateBlank());
  folio::TMemoryStream stream;
  ASSERT_TRUE(doc.SaveToStream(stream));
  const std::string saved = stream.DataString();
  EXPECT_EQ(MaskID(saved), ExpectedBlankFile());
  WriteFileBytes(dir / "blank.pdf", saved);
  ExpectQpdfAccepts(dir / "blank.pdf");

  // Looking at the page, selecting it again or compressing it adds nothing.
  doc.PageTree()->SetPage(1);
  doc.PageTree()->SetLayer(1);
  EXPECT_EQ(doc.PageTree()->ExtractContent(), "");
  EXPECT_TRUE(doc.Compress());
  // The comparison covers the ID and every offset. A fifth object, such as a layer made by
  // selecting the page, would already change the table's count, and so would a fresh ID show up.
  EXPECT_EQ(doc.SaveToString(), saved);
}

// LayerNum is the object number at which the page's layer is expected. The blank document holds
// objects 1 to 4, so the first layer made for its page is 5.
struct TDrawnPageCase {
  const char* Name;
  int32_t Pages;  // the blank page, plus pages made by NewPages
  int32_t Page;   // the page drawn on
  int32_t LayerNum;
};

class SaveDrawnPage : public ::testing::TestWithParam<TDrawnPageCase> {};

// Text the tree's writer holds reaches the saved file without any other
// page operation, in the one engine layer of the page.
TEST_P(SaveDrawnPage, DrawnTextIsInTheSavedLayer) {
  REQUIRE_TOOL("qpdf");
  const TDrawnPageCase& c = GetParam();
  TTempDir dir;
  test::TPageDoc d;
  d.Blank();
  if (c.Pages > 1) d.Tree().NewPages(2, c.Pages - 1, 300, 400);
  d.Tree().SetPage(c.Page);
  const int32_t objects = d.Doc.ObjCount();
  // Nothing after this line tells the tree to finish the page, so the save itself must fetch the
  // text from the writer. The second Draw checks the same once more after a save has already taken
  // the first text.
  d.Writer().Draw("0 0 1 rg 10 10 100 100 re f");
  const std::string first = d.Save(dir, "first.pdf");
  d.Writer().Draw("1 0 0 rg 50 50 100 100 re f");
  const std::string second = d.Save(dir, "second.pdf");
  // Both draws together may add one object at most. On the blank page 5 > 4, so the count rises by
  // one; where the layer's number already lies within the count, the drawing must go into the
  // existing layer.
  EXPECT_EQ(d.Doc.ObjCount(), c.LayerNum > objects ? objects + 1 : objects);

  const std::string page = std::to_string(d.Tree().ThisPage()->IndObjNum());
  const std::string layer = std::to_string(c.LayerNum);
  for (const std::string& path : {first, second}) {
    ExpectQpdfAccepts(path);
    const auto shown = RunCommand("qpdf --show-object=" + page + " " + ShellQuote(path));
    // A one-element array shows that the second save added to the layer instead of hanging another
    // one on the page.
    EXPECT_NE(shown.Output.find("/Contents [ " + layer + " 0 R ]"), std::string::npos) << shown.Output;
    const auto marked = RunCommand("qpdf --show-object=" + layer + " " + ShellQuote(path));
    EXPECT_NE(marked.Output.find("/LC /vTWK"), std::string::npos) << marked.Output;
  }
  const auto firstData = RunCommand("qpdf --show-object=" + layer + " --filtered-stream-data " + ShellQuote(first));
  EXPECT_EQ(firstData.Output, "0 0 1 rg 10 10 100 100 re f\n");
  const auto secondData = RunCommand("qpdf --show-object=" + layer + " --filtered-stream-data " + ShellQuote(second));
  // The second drawing follows the first, after a newline and a space. The first text must appear
  // once only: a writer that was not emptied by the first save would repeat it.
  EXPECT_EQ(secondData.Output, "0 0 1 rg 10 10 100 100 re f\n 1 0 0 rg 50 50 100 100 re f\n");
}

// The case names become part of the test names, so they must be unique and use only characters
// gtest accepts there, which excludes spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Pages, SaveDrawnPage,
                         ::testing::Values(TDrawnPageCase{"BlankPageGainsItsLayer", 1, 1, 5},
                                           TDrawnPageCase{"NewPageHasItsLayer", 2, 2, 6}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Save, BlankDocumentPassesTheReaders) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  ASSERT_TRUE(doc.SaveToFile(Wide(dir / "blank.pdf")));
  // A finished save also updates the document's own record of its file size, which must agree with
  // the size on disk.
  EXPECT_EQ(doc.SourceFileSize, static_cast<int64_t>(std::filesystem::file_size(dir / "blank.pdf")));
  ExpectQpdfAccepts(dir / "blank.pdf");
  const auto info = RunCommand(std::string("pdfinfo ") + ShellQuote((dir / "blank.pdf").string()));
  ASSERT_EQ(info.ExitCode, 0);
  // The leading newline ties the label to the start of a line, and " +" allows for the padding
  // pdfinfo puts after its labels.
  EXPECT_TRUE(std::regex_search(info.Output, std::regex("\nPages: +1\n"))) << info.Output;
  EXPECT_TRUE(std::regex_search(info.Output, std::regex("\nPage size: +612 x 792 pts"))) << info.Output;
  EXPECT_TRUE(std::regex_search(info.Output, std::regex("\nPDF version: +1\\.4\n"))) << info.Output;

  // qpdf reads our table as we wrote it.
  const auto xref = RunCommand(std::string("qpdf --show-xref ") + ShellQuote((dir / "blank.pdf").string()));
  std::string ours;
  // Starts at 1 because entry 0 is the head of the free list, which qpdf does not list. Object 1
  // gives the line "1/0: uncompressed; offset = 15".
  for (size_t i = 1; i < doc.GetXRefTable().size(); ++i) {
    ours += std::to_string(i) + "/0: uncompressed; offset = " + std::to_string(doc.GetXRefTable()[i].ObjPos) + "\n";
  }
  EXPECT_EQ(xref.Output, ours);
}

TEST(Save, DocumentIDMixesRandomBytesIntoTheClock) {
  size_t drawn = 0;
  // The lambda counts the bytes asked for and fills them with one constant value. It holds a
  // reference to drawn, so it must not stay installed beyond this test.
  folio::SetRandomSourceForTesting([&drawn](void* buffer, size_t count) {
    drawn += count;
    std::memset(buffer, 0x11, count);
  });
  TPDFDocument doc;
  doc.CreateBlank();
  folio::SetRandomSourceForTesting({});
  EXPECT_GE(drawn, 16u);
  // Documents made in a burst all differ.
  std::set<std::string> ids;
  // Runs after the fixed source has been taken out. The set drops duplicates, so a size of 200
  // means that no two IDs were equal, even for documents made within one tick of the clock.
  for (int i = 0; i < 200; ++i) {
    doc.CreateBlank();
    ids.insert(doc.Trailer()->FindValueByKeyName("ID")->Output());
  }
  EXPECT_EQ(ids.size(), 200u);
}

// ------------------------------------------------------------ table and trailer

TEST(Save, MissingNumbersAreFreeEntries) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  BuildBlankThroughTheTable(doc);
  doc.CreateNewObject();  // 5
  // Removes the catalog, leaving a hole at 3 below numbers that are still in use.
  doc.DeleteIndObj(3, 0);
  // Number 5 is still taken here, so the new catalog becomes 6. It replaces the trailer's
  // reference to the deleted object 3.
  doc.Trailer()->Add("Root", doc.NewObjRef(doc.Structure()->NewDictionary()));  // 6
  static_cast<TPDFDictionary*>(doc.FindObj(6)->GetObj())->Add("Type", doc.Structure()->NewName("Catalog"));
  static_cast<TPDFDictionary*>(doc.FindObj(6)->GetObj())->Add("Pages", doc.Structure()->NewIndirectRef(1, 0));
  // Deleted only now, after 6 has been given out, so that 5 is a second hole inside the table and
  // not its end.
  doc.DeleteIndObj(5, 0);
  ASSERT_TRUE(doc.SaveToFile(Wide(dir / "gaps.pdf")));
  const std::string saved = ReadFileBytes(dir / "gaps.pdf");
  const size_t table = saved.find("xref\n0 7\n");
  ASSERT_NE(table, std::string::npos);
  // The 9 is the length of the "xref" line and the "0 7" line with their newlines. Entries are 20
  // bytes each and start with number 0, so number 3 begins at entries + 60.
  const size_t entries = table + 9;
  EXPECT_EQ(saved.substr(entries + 3 * 20, 20), "0000000000 00000 f \n");
  EXPECT_EQ(saved.substr(entries + 5 * 20, 20), "0000000000 00000 f \n");
  EXPECT_NE(saved.find("/Size 7\n"), std::string::npos);
  ExpectQpdfAccepts(dir / "gaps.pdf");
}

// A loaded file that numbers an object far beyond the others: the table
// lists what the document holds, not every number up to the largest.
TEST(Save, FarNumbersCostTheObjectsHeldNotTheNumbersSkipped) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  // Listing every number up to 4,000,000 would take 4,000,001 entries of 20 bytes, about 80 MB,
  // for a file of five small objects.
  const std::string source = NumberedPDF({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>"},
                                          {1500, "(near)"},
                                          {4'000'000, "<< /Title (far) >>"}},
                                         {}, "/Info 4000000 0 R");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(source, u""), TTWKLoadResult::lrOkay);
  ASSERT_TRUE(doc.SaveToFile(Wide(dir / "far.pdf")));
  const std::string saved = ReadFileBytes(dir / "far.pdf");
  // The bound rules out filling even the smaller gap: numbers 4 to 1499 are 1496 entries, or
  // 29,920 bytes. Compare MissingNumbersAreFreeEntries, where single missing numbers are filled
  // in.
  EXPECT_LT(saved.size(), 2048u);
  // Numbers up to 1500 in one run, a gap of more than a thousand left out.
  EXPECT_NE(saved.find("xref\n0 4\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n1500 1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n4000000 1\n"), std::string::npos) << saved;
  // Size is the highest number plus one, whatever the number of entries written.
  EXPECT_NE(saved.find("/Size 4000001\n"), std::string::npos) << saved;
  ExpectQpdfAccepts(dir / "far.pdf");
  for (const auto& [number, text] : {std::pair{"1500", "(near)\n"}, std::pair{"4000000", "<< /Title (far) >>\n"}}) {
    const auto shown =
        RunCommand(std::string("qpdf --show-object=") + number + " " + ShellQuote((dir / "far.pdf").string()));
    EXPECT_EQ(shown.Output, text) << number;
  }
  // What was written reads back whole.
  TPDFDocument again;
  // Loads the saved bytes with the engine's own reader, which has to follow a table in several
  // sections to reach the far object.
  ASSERT_EQ(again.LoadFromString(saved, u""), TTWKLoadResult::lrOkay);
  ASSERT_NE(again.FindObj(4'000'000), nullptr);
  EXPECT_NE(again.FindObj(4'000'000)->GetObj()->Output().find("/Title (far)"), std::string::npos);
  EXPECT_EQ(again.PageCount(), 1);
}

TEST(Save, SizeFollowsTheTableNotTheTrailer) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  BuildBlankThroughTheTable(doc);
  doc.CreateNewObject();
  // The highest number left is 4, so Size must be 5.
  doc.DeleteIndObj(5, 0);  // the trailer still says 6
  EXPECT_TRUE(doc.SaveToFile(Wide(dir / "top.pdf")));
  EXPECT_NE(ReadFileBytes(dir / "top.pdf").find("/Size 5\n"), std::string::npos);
  ExpectQpdfAccepts(dir / "top.pdf");

  // A wrong number here and a wrong type below: the save must not take either from the trailer,
  // but work the value out from the table.
  doc.Trailer()->Add("Size", doc.Structure()->NewNumeric(99));
  EXPECT_NE(doc.SaveToString().find("/Size 5\n"), std::string::npos);
  doc.Trailer()->Add("Size", doc.Structure()->NewName("Wrong"));
  EXPECT_NE(doc.SaveToString().find("/Size 5\n"), std::string::npos);
}

TEST(Save, OnlyTheLastRecordOfANumberIsWritten) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  BuildBlankThroughTheTable(doc);
  // With the info dictionary there are now three records of number 4. The last one added must win,
  // as a later definition replaces an earlier one in an updated file.
  AddLoadedRecord(doc, 4, "4 0 obj\n<< /Title (old) >>\nendobj");
  AddLoadedRecord(doc, 4, "4 0 obj\n<< /Title (new) >>\nendobj");
  ASSERT_TRUE(doc.SaveToFile(Wide(dir / "twice.pdf")));
  const std::string saved = ReadFileBytes(dir / "twice.pdf");
  // The first and last finds meet at one place only if the object is written once; the search for
  // "(new)" below rules out that it is missing altogether.
  EXPECT_EQ(saved.find("4 0 obj"), saved.rfind("4 0 obj"));
  EXPECT_EQ(saved.find("(old)"), std::string::npos);
  EXPECT_NE(saved.find("(new)"), std::string::npos);
  ExpectQpdfAccepts(dir / "twice.pdf");
  const auto shown = RunCommand(std::string("qpdf --show-object=4 ") + ShellQuote((dir / "twice.pdf").string()));
  EXPECT_EQ(shown.Output, "<< /Title (new) >>\n");
}

TEST(Save, RepeatedSavesAreIdentical) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.NewStream("<< /Filter /FlateDecode >>", "x\x9c\x03\x00\x00\x00\x00\x01");
  const std::string first = doc.SaveToString();
  // Saving must leave the document as it was: any new object, reordering or fresh ID in the second
  // run would show here. The last check keeps two empty results from passing as equal.
  EXPECT_EQ(doc.SaveToString(), first);
  EXPECT_FALSE(first.empty());
}

TEST(Save, ObjectStreamsBecomePlainObjects) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument source;
  source.CreateBlank();
  for (int i = 0; i < 3; ++i) {
    source.NewObjRef(source.Structure()->NewString(std::string("item ") + std::to_string(i)));
  }
  ASSERT_TRUE(source.SaveToFile(Wide(dir / "plain.pdf")));
  const auto packed =
      RunCommand(std::string("qpdf --object-streams=generate ") + ShellQuote((dir / "plain.pdf").string()) + " " +
                 ShellQuote((dir / "packed.pdf").string()));
  ASSERT_EQ(packed.ExitCode, 0);

  TPDFDocument doc;
  test::LoadThroughQpdfXref(doc, (dir / "packed.pdf").string());
  // In a trailer this key gives the offset of a cross-reference stream. The saved file has a plain
  // table only, so a copied value would point at unrelated bytes; the save has to drop it.
  doc.Trailer()->Add("XRefStm", doc.Structure()->NewNumeric(1234));
  std::set<int32_t> containers;
  for (int32_t i = 0; i < doc.ObjCount(); ++i) {
    // Collects the numbers of the object streams that hold packed objects. This is done before the
    // save, which writes those objects out on their own.
    if (doc.IndObj(i)->Compact()) containers.insert(doc.IndObj(i)->FObjStrNum);
  }
  ASSERT_FALSE(containers.empty());
  ASSERT_TRUE(doc.SaveToFile(Wide(dir / "resaved.pdf")));
  const std::string saved = ReadFileBytes(dir / "resaved.pdf");
  EXPECT_EQ(saved.find("XRefStm"), std::string::npos);
  EXPECT_EQ(saved.find("/ObjStm"), std::string::npos);
  EXPECT_NE(saved.find("\nxref\n"), std::string::npos);
  for (int32_t number : containers) {
    // Once its objects stand alone, the container is not written, and its number becomes a free
    // entry with offset 0.
    EXPECT_FALSE(doc.GetXRefTable()[static_cast<size_t>(number)].InUse) << number;
    EXPECT_EQ(doc.GetXRefTable()[static_cast<size_t>(number)].ObjPos, 0) << number;
  }
  ExpectQpdfAccepts(dir / "resaved.pdf");
  // Every object reads the same before and after.
  for (int32_t i = 0; i < doc.ObjCount(); ++i) {
    const std::string number = std::to_string(doc.IndObj(i)->ObjNum());
    // The containers exist only in the packed file, so there is nothing to compare. All other
    // objects keep their numbers, which is why one number can be looked up in both files.
    if (containers.count(doc.IndObj(i)->ObjNum())) continue;
    const auto before =
        RunCommand(std::string("qpdf --show-object=") + number + " " + ShellQuote((dir / "packed.pdf").string()));
    const auto after =
        RunCommand(std::string("qpdf --show-object=") + number + " " + ShellQuote((dir / "resaved.pdf").string()));
    EXPECT_EQ(after.Output, before.Output) << number;
  }
}

// ------------------------------------------------------------------ version

TEST(Save, MinimumVersionOnlyRises) {
  // The rows cover a raise, a lower minimum, malformed minimums such as "a.b", "1,7" and a bare
  // "2", which change nothing, and a current version that is unreadable or empty, which gives way
  // to a valid minimum.
  struct TCase {
    const char* Current;
    const char* Minimum;
    const char* Expected;
  } cases[] = {
      {"1.4", "1.6", "1.6"}, {"1.6", "1.3", "1.6"}, {"1.6", "1.10", "1.6"}, {"1.6", "2", "1.6"}, {"1.6", "a.b", "1.6"},
      {"1.6", "1,7", "1.6"}, {"1.6", "0.0", "1.6"}, {"1.4", "2.0", "2.0"},  {"x", "1.2", "1.2"}, {"", "1.3", "1.3"},
  };
  for (const TCase& c : cases) {
    TPDFDocument doc;
    // Set through the field so that values like "x" can be tried and the document still counts as
    // unchanged before the call.
    doc.FVersion = c.Current;
    doc.SetMinimumVersion(c.Minimum);
    EXPECT_EQ(doc.Version(), c.Expected) << c.Current << " " << c.Minimum;
    // The document may be marked as changed only when the version text really changes, so a
    // minimum already met leaves it unmarked.
    EXPECT_EQ(doc.Changed(), std::string(c.Current) != c.Expected) << c.Current << " " << c.Minimum;
  }
  TPDFDocument doc;
  doc.CreateBlank();
  doc.SetMinimumVersion("1.7");
  EXPECT_EQ(doc.SaveToString().substr(0, 9), "%PDF-1.7\n");
}

// -------------------------------------------------------------- compression

TEST(Save, CompressReportsEveryPage) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  doc.PageTree()->NewPages(2, 2, 612, 792);
  ASSERT_EQ(doc.PageCount(), 3);
  for (int32_t page = 1; page <= 3; ++page) {
    doc.PageTree()->SetPage(page);
    // The run of 200 equal bytes gives Flate something to shrink on each page.
    doc.PageTree()->SetContent(std::string(200, ' ') + "0 0 m 100 100 l S");
  }
  std::vector<int32_t> progress;
  doc.SetOnProgress([&progress](int32_t Percent) { progress.push_back(Percent); });
  EXPECT_TRUE(doc.Compress());
  // One call for each page, with the percentage cut to a whole number: 100/3 gives 33, 200/3 gives
  // 66 and 300/3 gives 100.
  EXPECT_EQ(progress, (std::vector<int32_t>{33, 66, 100}));
  // Compress works through all the pages but must leave the selection where the loop above put it.
  EXPECT_EQ(doc.PageTree()->Page(), 3);
  ASSERT_TRUE(doc.SaveToFile(Wide(dir / "three.pdf")));
  ExpectQpdfAccepts(dir / "three.pdf");
  EXPECT_NE(ReadFileBytes(dir / "three.pdf").find("/FlateDecode"), std::string::npos);
}

// ------------------------------------------------------ saves that fail

// Takes Limit bytes, then refuses every write.
class TFailingStream : public folio::TMemoryStream {
public:
  explicit TFailingStream(int64_t Limit) : FLimit(Limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // A write that would cross the limit is refused whole, never cut short. With a limit of 20 and
    // 15 bytes held, a write of 10 returns 0 and the size stays 15.
    if (GetSize() + count > FLimit) return 0;
    return TMemoryStream::Write(buffer, count);
  }

private:
  int64_t FLimit;
};

// Reports positions from Base on, as if the stream already held Base bytes.
class TFarStream : public folio::TMemoryStream {
public:
  explicit TFarStream(int64_t Base) : FBase(Base) {}
  int64_t Seek(int64_t offset, folio::TSeekOrigin origin) override {
    const int64_t position = TMemoryStream::Seek(offset, origin);
    // A negative result is an error and must stay negative, so it is passed on unshifted. Only the
    // reported position moves: the bytes themselves are stored from 0, so DataString holds just
    // what the save wrote.
    return position < 0 ? position : position + FBase;
  }

private:
  int64_t FBase;
};

TEST(Save, AStreamThatRefusesBytesFailsTheSave) {
  TPDFDocument doc;
  doc.CreateBlank();
  const std::string whole = doc.SaveToString();
  // The limits hit different stages: 0 refuses the header, 20 falls in object 1, 200 in object 2,
  // and one byte less than the whole refuses the end of the file.
  for (int64_t limit : {int64_t{0}, int64_t{20}, int64_t{200}, static_cast<int64_t>(whole.size()) - 1}) {
    TFailingStream stream(limit);
    EXPECT_FALSE(doc.SaveToStream(stream)) << limit;
    // What was written stays.
    EXPECT_EQ(stream.DataString(), whole.substr(0, stream.DataString().size())) << limit;
  }
  // Exactly the size of the whole file is enough, so a save must not write anything beyond it.
  TFailingStream roomy(static_cast<int64_t>(whole.size()));
  EXPECT_TRUE(doc.SaveToStream(roomy));
  EXPECT_EQ(doc.PageTree()->Page(), 1);
}

// Sets Stop once it holds At bytes: a Cancel clicked while a save writes.
class TStoppingStream : public folio::TMemoryStream {
public:
  // Keeps a reference to the flag, so the flag must outlive the stream.
  TStoppingStream(int64_t At, std::atomic<bool>& Stop) : FAt(At), FStop(Stop) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t written = TMemoryStream::Write(buffer, count);
    // Checked after the write, so the piece that reaches At is stored in full and the save learns
    // of the stop only when it next looks at the flag.
    if (GetSize() >= FAt) FStop = true;
    return written;
  }

private:
  int64_t FAt;
  std::atomic<bool>& FStop;
};

// A save asked to stop writes no object after the one in hand: into a
// stream, what was written stays and no table follows; into a file, nothing
// is left of it and an older file of that name keeps its bytes. Unasked,
// the same save writes the file whole.
TEST(Save, AStopEndsTheSaveBeforeItsNextObject) {
  TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  constexpr int64_t kObjectBytes = 4096;
  // The letter changes from one stream to the next, so the prefix check below can tell a skipped
  // or swapped stream from the right one.
  for (int i = 0; i < 40; ++i) doc.NewStream("", std::string(kObjectBytes, static_cast<char>('a' + i % 26)));
  const std::string whole = doc.SaveToString();
  // The stop comes with the first bytes, in the middle of the streams, and with the end of the
  // last object. The last case needs the flag to be looked at once more before the table is
  // written.
  for (const int64_t at : {int64_t{1}, int64_t{20000}, static_cast<int64_t>(whole.find("xref\n")) - 1}) {
    std::atomic<bool> stop = false;
    TStoppingStream stream(at, stop);
    EXPECT_FALSE(doc.SaveToStream(stream, &stop)) << at;
    const std::string written = stream.DataString();
    EXPECT_EQ(written, whole.substr(0, written.size())) << at;
    // The object written when the stop came is the last.
    EXPECT_LT(static_cast<int64_t>(written.size()), at + kObjectBytes + 100) << at;
    EXPECT_EQ(written.find("xref\n"), std::string::npos) << at;
  }
  const auto target = dir / "out.pdf";
  WriteFileBytes(target, "the previous document");
  // Set before the save begins, so neither the existing target nor a new name may be touched, and
  // no temporary file may remain beside them.
  const std::atomic<bool> stopped = true;
  EXPECT_FALSE(doc.SaveToFile(Wide(target), &stopped));
  EXPECT_FALSE(doc.SaveToFile(Wide(dir / "new.pdf"), &stopped));
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"out.pdf"}));
  EXPECT_EQ(ReadFileBytes(target), "the previous document");
  const std::atomic<bool> unasked = false;
  EXPECT_TRUE(doc.SaveToFile(Wide(target), &unasked));
  EXPECT_EQ(ReadFileBytes(target).size(), whole.size());
  ExpectQpdfAccepts(target);
}

TEST(Save, OffsetsBeyondTenDigitsFailCleanly) {
  TPDFDocument doc;
  BuildBlankThroughTheTable(doc);
  const std::string whole = doc.SaveToString();
  // The table's offset in an ordinary save. Taking it from a base sets where the table falls: a
  // base of 9,999,999,999 - xref puts it on the last offset that ten digits can hold.
  const int64_t xref = static_cast<int64_t>(whole.find("xref\n"));
  // The table's last offset still fits at the very edge.
  TFarStream edge(9'999'999'999 - xref);
  EXPECT_TRUE(doc.SaveToStream(edge));
  EXPECT_NE(edge.DataString().find("startxref\n9999999999\n"), std::string::npos);
  // Object 1 follows the 15-byte header, so its entry must show the base plus 15, not the position
  // within the stored bytes.
  EXPECT_NE(edge.DataString().find(std::to_string(9'999'999'999 - xref + 15) + " 00000 n \n"), std::string::npos);
  // The first base moves the table to 10,000,000,000, one too far, though the objects before it
  // still fit. The other two put even the first object out of reach.
  for (int64_t base : {10'000'000'000 - xref, int64_t{10'000'000'000}, int64_t{1} << 40}) {
    TFarStream far(base);
    EXPECT_FALSE(doc.SaveToStream(far)) << base;
  }
}

TEST(Save, ObjectNumbersBeyondTheTableLimitAreRenumbered) {
  TPDFDocument doc;
  BuildBlankThroughTheTable(doc);
  // An older copy of the number goes: the newer one serves.
  AddLoadedRecord(doc, 2'000'000'000, "2000000000 0 obj\n(older)\nendobj");
  AddLoadedRecord(doc, 2'000'000'000, "2000000000 0 obj\n(far)\nendobj");
  const std::string saved = doc.SaveToString();
  EXPECT_EQ(saved.find("(older)"), std::string::npos);
  EXPECT_EQ(saved.find("2000000000 0 obj"), std::string::npos);
  // Renumbering changes the document itself, not only the bytes written, so the old number must no
  // longer find anything.
  EXPECT_EQ(doc.FindObj(2'000'000'000), nullptr);
  // The lowest free number, one past the blank document's objects.
  const size_t at = saved.find(" 0 obj\n(far)");
  ASSERT_NE(at, std::string::npos) << saved;
  // Steps back from the space after the number to the newline before it; stoi then reads the
  // digits between them.
  const int32_t number = std::stoi(saved.substr(saved.rfind('\n', at) + 1));
  // Four blank objects and one more make 5, both the number and the count. A count of 6 would mean
  // that the older copy was still held.
  EXPECT_EQ(number, doc.ObjCount());
  ASSERT_NE(doc.FindObj(number), nullptr);
  EXPECT_EQ(doc.FindObj(number)->GetObj()->Output(), "(far)");
  EXPECT_TRUE(doc.Repaired());
}

TEST(Save, UnwritableTargetsLeaveNothingBehind) {
  TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  WriteFileBytes(dir / "file", "a file, not a folder");
  std::filesystem::create_directory(dir / "folder");
  // Four kinds of target that cannot be written: a folder that does not exist, a path through a
  // plain file, a folder itself, and an empty name.
  EXPECT_FALSE(doc.SaveToFile(Wide(dir / "missing" / "out.pdf")));
  EXPECT_FALSE(doc.SaveToFile(Wide(dir / "file" / "out.pdf")));
  EXPECT_FALSE(doc.SaveToFile(Wide(dir / "folder")));
  EXPECT_FALSE(doc.SaveToFile(u""));
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"file", "folder"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST(Save, AFullDiskKeepsTheOldFile) {
  TTempDir dir;
  const auto target = dir / "out.pdf";
  WriteFileBytes(target, "the previous document");
  TPDFDocument doc;
  doc.CreateBlank();
  // One MiB is well above the 64 KiB allowed below, so the save has to fail partway through.
  doc.NewStream("", std::string(1 << 20, 'z'));

  // A file size limit stands in for a full disk: writes beyond it fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. When it is ignored, the write beyond the limit
  // returns an error that the save can handle.
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit keeps its old value, so the soft one can be
  // raised again without special rights.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that the limit and the handler are restored before
  // any check can print or return early.
  const bool saved = doc.SaveToFile(Wide(target));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFileBytes(target), "the previous document");
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"out.pdf"}));
  // With room again the same save replaces the file.
  EXPECT_TRUE(doc.SaveToFile(Wide(target)));
  EXPECT_EQ(ReadFileBytes(target).substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"out.pdf"}));
}

TEST(Save, TheSpoolFileIsNoTarget) {
  TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  ASSERT_TRUE(doc.SetTempFileName(Wide(dir / "spool.tmp")));
  EXPECT_FALSE(doc.SaveToFile(Wide(dir / "spool.tmp")));
  // The same file spelled differently: comparing the names as text would let it through.
  EXPECT_FALSE(doc.SaveToFile(Wide(dir / "." / "spool.tmp")));
  EXPECT_TRUE(std::filesystem::exists(dir / "spool.tmp"));
  EXPECT_TRUE(doc.SaveToFile(Wide(dir / "out.pdf")));
}

// ------------------------------------------------------ all-or-nothing files

TEST(AtomicFile, TheTemporaryFileIsPrivateAndBesideTheTarget) {
  TTempDir dir;
  folio::TAtomicFileWriter writer;
  ASSERT_TRUE(writer.Open((dir / "out.txt").string()));
  // The temporary file has to be in the target's folder, because a rename replaces a file in one
  // step only within one file system.
  EXPECT_EQ(std::filesystem::path(writer.TemporaryName()).parent_path(), dir.Path());
  struct stat st {};
  ASSERT_EQ(::stat(writer.TemporaryName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  writer.Stream().WriteString("content");
  // Until Commit the target does not exist under its own name, so nobody can read a half-written
  // file there.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "content");
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"out.txt"}));
}

TEST(AtomicFile, ModesFollowTheUmaskOrTheOldFile) {
  TTempDir dir;
  // The mask belongs to the whole process, so it is put back before the first ASSERT, which could
  // leave the test early.
  const mode_t oldMask = ::umask(027);
  const bool fresh = folio::WriteFileAtomically((dir / "new").string(), [](folio::TStream& s) {
    s.WriteString("n");
    return true;
  });
  ::umask(oldMask);
  ASSERT_TRUE(fresh);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  // A new file starts from 0666, and the mask 027 takes away group write and all rights of others:
  // 0640. The 0600 of the temporary file must not survive.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteFileBytes(dir / "old", "o");
  // An uncommon mode that neither the temporary file's 0600 nor a usual mask would produce, so
  // finding it afterwards shows that it was copied from the old file.
  ASSERT_EQ(::chmod((dir / "old").c_str(), 0604), 0);
  ASSERT_TRUE(folio::WriteFileAtomically((dir / "old").string(), [](folio::TStream& s) {
    s.WriteString("replaced");
    return true;
  }));
  ASSERT_EQ(::stat((dir / "old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(ReadFileBytes(dir / "old"), "replaced");
}

TEST(AtomicFile, FailuresLeaveTheTargetAlone) {
  TTempDir dir;
  const auto target = dir / "keep.txt";
  WriteFileBytes(target, "old");
  EXPECT_FALSE(folio::WriteFileAtomically(target.string(), [](folio::TStream& s) {
    s.WriteString("partial");
    return false;
  }));
  // The exception must reach the caller unchanged, and the temporary file must be gone all the
  // same.
  EXPECT_THROW(folio::WriteFileAtomically(target.string(),
                                          [](folio::TStream& s) -> bool {
                                            s.WriteString("partial");
                                            throw std::runtime_error("stop");
                                          }),
               std::runtime_error);
  {
    // The inner block ends the writer's life without a Commit, so its destructor has to clean up
    // before the folder is listed.
    folio::TAtomicFileWriter dropped;
    ASSERT_TRUE(dropped.Open(target.string()));
    dropped.Stream().WriteString("never committed");
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"keep.txt"}));
}

TEST(AtomicFile, RefusesToWriteOverAnInput) {
  TTempDir dir;
  WriteFileBytes(dir / "input", "source");
  // A hard link is a second name for the same file, so the writer must compare the files
  // themselves and not just their paths.
  ASSERT_EQ(::link((dir / "input").c_str(), (dir / "hard").c_str()), 0);
  folio::TAtomicFileWriter writer;
  EXPECT_FALSE(writer.Open((dir / "input").string(), {(dir / "input").string()}));
  EXPECT_FALSE(writer.Open((dir / "hard").string(), {(dir / "input").string()}));
  // Neither "sub" nor "later" exists, so there are no files to compare; the two paths must be
  // recognised as equal once ".." is resolved.
  EXPECT_FALSE(writer.Open((dir / "sub" / ".." / "later").string(), {(dir / "later").string()}));
  // The refusals above must leave the writer usable. Discard then removes the temporary file, and
  // "other" never appears.
  EXPECT_TRUE(writer.Open((dir / "other").string(), {(dir / "input").string()}));
  writer.Discard();
  EXPECT_EQ(folio::test::FolderNames(dir.Path()), (std::set<std::string>{"hard", "input"}));
}

TEST(AtomicFile, WritesThroughASymbolicLink) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFileBytes(dir / "real" / "doc", "old");
  std::filesystem::create_symlink(dir / "real" / "doc", dir / "link");
  ASSERT_TRUE(folio::WriteFileAtomically((dir / "link").string(), [](folio::TStream& s) {
    s.WriteString("new");
    return true;
  }));
  // Renaming over the link would turn it into a plain file and leave the real document old. The
  // writer has to follow the link and replace the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFileBytes(dir / "real" / "doc"), "new");
}

TEST(AtomicFile, BufferedStreamKeepsPositionsAndReportsFailures) {
  TTempDir dir;
  folio::TAtomicFileWriter writer;
  ASSERT_TRUE(writer.Open((dir / "big").string()));
  folio::TStream& stream = writer.Stream();
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // The lengths vary, with 0 to 299 filler characters, so that the pieces meet the end of the
    // buffer at ever different places.
    const std::string piece = std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'x') + "\n";
    // The position must include bytes still waiting in the buffer, because a save takes its object
    // offsets from it.
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(expected.size()));
    stream.WriteString(piece);
    expected += piece;
  }
  const std::string large(1 << 20, 'L');
  stream.WriteString(large);
  expected += large;
  EXPECT_EQ(stream.GetSize(), static_cast<int64_t>(expected.size()));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFileBytes(dir / "big"), expected);

  // A descriptor that takes nothing.
  folio::TBufferedWriteStream broken(-1, 16);
  // The buffer holds 16 bytes, so the first 10 are accepted without touching the descriptor. The
  // next 10 would make 20, which forces the buffer out; that fails and the write reports 0.
  EXPECT_EQ(broken.Write("0123456789", 10), 10);
  EXPECT_EQ(broken.Write("0123456789", 10), 0);
  EXPECT_TRUE(broken.Failed());
  // Write tells of a failure by its count, WriteString by an exception, and the failed state lasts
  // for later calls.
  EXPECT_THROW(broken.WriteString("more"), folio::EWriteError);
}

}  // namespace
}  // namespace folio::pdf

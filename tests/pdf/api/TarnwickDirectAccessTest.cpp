// Files opened for direct access through the facade: qpdf's variants of a
// facade-made file (object streams, linearised, RC4 and AES encryption,
// R2 to R6) saved whole and with an appended update, checked by qpdf,
// cmp and pdfinfo; the handle rules; and pages of a file never loaded
// rendered and read beside the same file loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "metafile/EmfCanvas.h"
#include "pdf/core/TextStrings.h"
#include "platform/Exceptions.h"
#include "platform/WideFileStream.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/EmfBlits.h"
#include "tests/support/FormFixtures.h"
#include "tests/support/PageRendering.h"

namespace folio::pdf::test {

namespace {

using folio::test::Cat;

// A three-page file made by the facade: page n reads "Page n" and shows a
// red square at (100, 500)-(200, 600) on page 1.
std::filesystem::path MakeSource(const TTempDir& Dir, const std::string& Name = "source.pdf") {
  TTarnwick pdf;
  pdf.NewPages(2);
  for (int32_t page = 1; page <= 3; ++page) {
    pdf.SelectPage(page);
    pdf.SetTextSize(24);
    std::u16string text = u"Page ";
    text.push_back(static_cast<char16_t>(u'0' + page));
    pdf.DrawText(72, 720, text);
  }
  pdf.SelectPage(1);
  pdf.SetFillColor(1, 0, 0);
  pdf.DrawBox(100, 600, 100, 100, 1);
  const std::filesystem::path path = Dir / Name;
  EXPECT_EQ(pdf.SaveToFile(Wide(path)), 1);
  return path;
}

std::string Header(const std::filesystem::path& Path) {
  const std::string bytes = ReadFileBytes(Path);
  return bytes.substr(0, bytes.find_first_of("\r\n"));
}

void ExpectQpdfClean(const std::filesystem::path& Path, const std::string& Password) {
  const auto check = RunCommand(Shell({"qpdf --password=" + ShellQuote(Password), "--check", Quoted(Path)}), true);
  EXPECT_EQ(check.ExitCode, 0) << Path << "\n" << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
}

std::string PdfInfo(const std::filesystem::path& Path, const std::string& Password, const std::string& Options = "") {
  return RunOk(Shell({"pdfinfo", Options, "-upw", ShellQuote(Password), Quoted(Path)}));
}

// What pdfinfo says of page Page's Item ("size", "rot").
std::string PageLine(const std::string& Info, int Page, const std::string& Item) {
  std::smatch match;
  const std::regex pattern("Page +" + std::to_string(Page) + " " + Item + ": +([^\n]+)");
  return std::regex_search(Info, match, pattern) ? match[1].str() : std::string();
}

// qpdf's cross-reference of Path names changed objects at offsets at or
// past OldEnd: a section was appended there.
void ExpectSectionPast(const std::filesystem::path& Path, const std::string& Password, size_t OldEnd) {
  const std::string xref = RunOk(Shell({"qpdf --password=" + ShellQuote(Password), "--show-xref", Quoted(Path)}));
  bool pastOldEnd = false;
  static const std::regex kOffset(R"(uncompressed; offset = (\d+))");
  for (auto it = std::sregex_iterator(xref.begin(), xref.end(), kOffset); it != std::sregex_iterator(); ++it)
    pastOldEnd = pastOldEnd || std::stoull((*it)[1]) >= OldEnd;
  EXPECT_TRUE(pastOldEnd) << Path << "\n" << xref;
}

// The old bytes of a file stay its prefix after an update, as cmp finds.
void ExpectPrefix(const TTempDir& Dir, const std::string& Before, const std::filesystem::path& After) {
  WriteFileBytes(Dir / "prefix.pdf", Before);
  RunOk(Shell({"cmp -n", std::to_string(Before.size()), Quoted(After), Quoted(Dir / "prefix.pdf")}));
  EXPECT_GT(std::filesystem::file_size(After), Before.size()) << After;
}

struct TVariant {
  const char* Name;
  const char* QpdfOptions;  // empty: the facade's own file
  const char* Password;
};

const TVariant kVariants[] = {
    {"plain", "", ""},
    {"objstm", "--object-streams=generate", ""},
    {"linear", "--linearize", ""},
    {"r2", "--allow-weak-crypto --encrypt u o 40 --", "u"},
    {"r3", "--allow-weak-crypto --encrypt u o 128 --", "u"},
    {"r4", "--encrypt u o 128 --use-aes=y --", "u"},
    {"r5", "--encrypt u o 256 --force-R5 --", "u"},
    {"r6", "--encrypt u o 256 --", "u"},
};

std::filesystem::path MakeVariant(const TTempDir& Dir, const TVariant& Variant) {
  const std::filesystem::path source = Dir / "source.pdf";
  if (!std::filesystem::exists(source)) MakeSource(Dir);
  const std::filesystem::path path = Dir / Cat(Variant.Name, ".pdf");
  RunOk(Shell({"qpdf", Variant.QpdfOptions, Quoted(source), Quoted(path)}));
  return path;
}

}  // namespace

class DirectAccess : public FacadeTest {
protected:
  // The corners of image list List of File are those of mutool's
  // placements on page 1 of Source.
  void ExpectListCornersOfMutool(TTarnwickID File, TTarnwickID List, const std::filesystem::path& Source) {
    ExpectCornersOfMutool(Source, 1, Pdf.DAGetImageListCount(File, List), [&](int32_t Index, int32_t Property) {
      return Pdf.DAGetImageDblProperty(File, List, Index, Property);
    });
  }

  // Page 1 of Source, opened for direct access, lists Count images at
  // mutool's placements.
  void ExpectPageImageCornersOfMutool(const std::filesystem::path& Source, int32_t Count) {
    const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(Source), u"");
    ASSERT_NE(file, 0);
    const TTarnwickID list = Pdf.DAGetPageImageList(file, Pdf.DAFindPage(file, 1));
    ASSERT_NE(list, 0) << WideToUTF8(Pdf.LastRenderError());
    ASSERT_EQ(Pdf.DAGetImageListCount(file, list), Count);
    ExpectListCornersOfMutool(file, list, Source);
  }
};

TEST_F(DirectAccess, QpdfVariantsSaveWholeAndAppendAnUpdate) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("cmp");
  for (const TVariant& variant : kVariants) {
    SCOPED_TRACE(variant.Name);
    const std::filesystem::path input = MakeVariant(Dir, variant);
    const std::u16string password = folio::NativePathToWide(variant.Password);

    // Whole file: the header keeps the version qpdf wrote.
    TTarnwickID file = Pdf.DAOpenFile(Wide(input), password);
    ASSERT_NE(file, 0) << Pdf.LastErrorCode();
    EXPECT_EQ(Pdf.DAGetPageCount(file), 3);
    TTarnwickID page2 = Pdf.DAFindPage(file, 2);
    ASSERT_NE(page2, 0);
    EXPECT_EQ(Pdf.DASetPageSize(file, page2, 300, 400), 1);
    EXPECT_EQ(Pdf.DARotatePage(file, Pdf.DAFindPage(file, 1), 90, 0), 1);
    EXPECT_EQ(Pdf.DASetInformation(file, u"Title", u"Whole \u00e9t\u00e9"), 1);
    const std::filesystem::path whole = Dir / Cat(variant.Name, "-whole.pdf");
    ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(whole)), 1) << Pdf.LastErrorCode();
    ExpectQpdfClean(whole, variant.Password);
    EXPECT_EQ(Header(whole), Header(input));
    const std::string info = PdfInfo(whole, variant.Password, "-f 1 -l 3");
    EXPECT_NE(info.find("Title:           Whole \u00e9t\u00e9"), std::string::npos) << info;
    EXPECT_EQ(PageLine(info, 1, "rot"), "90");
    EXPECT_EQ(PageLine(info, 2, "size"), "300 x 400 pts");
    EXPECT_EQ(PageLine(info, 3, "size"), "612 x 792 pts (letter)");
    // The save closed the handle and every page id of the file.
    EXPECT_EQ(Pdf.DAGetPageCount(file), 0);
    EXPECT_EQ(Pdf.DASaveAsFile(file, Wide(whole)), 0);
    EXPECT_EQ(Pdf.LastErrorCode(), 501);

    // An update appended to the file itself: the old bytes stay a prefix.
    const std::string before = ReadFileBytes(input);
    file = Pdf.DAOpenFile(Wide(input), password);
    ASSERT_NE(file, 0);
    EXPECT_EQ(Pdf.DASetInformation(file, u"Title", u"Appended"), 1);
    page2 = Pdf.DAFindPage(file, 2);
    EXPECT_EQ(Pdf.DASetPageSize(file, page2, 250, 350), 1);
    ASSERT_EQ(Pdf.DAAppendFile(file), 1);
    EXPECT_EQ(Pdf.DAAppendFile(file), 0);
    ExpectPrefix(Dir, before, input);
    ExpectQpdfClean(input, variant.Password);
    ExpectSectionPast(input, variant.Password, before.size());
    const std::string appended = PdfInfo(input, variant.Password, "-f 2 -l 2");
    EXPECT_NE(appended.find("Title:           Appended"), std::string::npos) << appended;
    EXPECT_EQ(PageLine(appended, 2, "size"), "250 x 350 pts");

    // A file with an update in it opens and saves again.
    file = Pdf.DAOpenFile(Wide(input), password);
    ASSERT_NE(file, 0);
    EXPECT_EQ(Pdf.DAGetInformation(file, u"Title"), u"Appended");
    const std::filesystem::path again = Dir / Cat(variant.Name, "-again.pdf");
    ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(again)), 1);
    ExpectQpdfClean(again, variant.Password);
  }
}

// mutool's script: the file's information gets an author, saved as an
// incremental update of the file itself.
constexpr char kMutoolUpdate[] = R"(var doc = new PDFDocument(scriptArgs[0]);
doc.getTrailer().get("Info").put("Author", doc.newString("Mutool author"));
doc.save(scriptArgs[0], "incremental");
)";

TEST_F(DirectAccess, FilesUpdatedByOtherToolsOpenEditAndAppend) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("cmp");
  REQUIRE_TOOL("exiftool");
  REQUIRE_TOOL("mutool");
  const std::filesystem::path source = MakeSource(Dir);
  // exiftool appends a section with a classic table to the facade's file;
  // mutool one with a cross-reference stream to qpdf's object-stream file.
  const std::filesystem::path byExiftool = Dir / "exiftool.pdf";
  std::filesystem::copy_file(source, byExiftool);
  const std::filesystem::path byMutool = Dir / "mutool.pdf";
  RunOk(Shell({"qpdf --object-streams=generate", Quoted(source), Quoted(byMutool)}));
  const std::string mutoolInput = ReadFileBytes(byMutool);
  RunOk(Shell({"exiftool -q -overwrite_original -Title='Outside title'", Quoted(byExiftool)}));
  WriteFileBytes(Dir / "update.js", kMutoolUpdate);
  RunOk(Shell({"mutool run", Quoted(Dir / "update.js"), Quoted(byMutool)}));
  struct TOutside {
    std::filesystem::path Path;
    std::string Input;  // the file before the other tool's update
    std::u16string Key;
    std::string PdfinfoKey, Value;
  } cases[] = {{byExiftool, ReadFileBytes(source), u"Title", "Title", "Outside title"},
               {byMutool, mutoolInput, u"Author", "Author", "Mutool author"}};
  for (const TOutside& c : cases) {
    SCOPED_TRACE(c.Path.string());
    // The fixture holds an update after its input, which pdfinfo reads.
    ExpectPrefix(Dir, c.Input, c.Path);
    ASSERT_EQ(PdfinfoField(PdfInfo(c.Path, ""), c.PdfinfoKey), c.Value);

    TTarnwickID file = Pdf.DAOpenFile(Wide(c.Path), u"");
    ASSERT_NE(file, 0) << Pdf.LastErrorCode();
    EXPECT_EQ(WideToUTF8(Pdf.DAGetInformation(file, c.Key)), c.Value);
    EXPECT_EQ(Pdf.DAGetPageCount(file), 3);
    EXPECT_EQ(Pdf.DARotatePage(file, Pdf.DAFindPage(file, 2), 90, 0), 1);
    const std::filesystem::path whole = Dir / "whole.pdf";
    ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(whole)), 1) << Pdf.LastErrorCode();
    ExpectQpdfClean(whole, "");
    const std::string info = PdfInfo(whole, "", "-f 1 -l 3");
    EXPECT_EQ(PdfinfoField(info, c.PdfinfoKey), c.Value);
    EXPECT_EQ(PdfinfoField(info, "Pages"), "3");
    EXPECT_EQ(PageLine(info, 2, "rot"), "90");

    // Our update after theirs.
    const std::string before = ReadFileBytes(c.Path);
    file = Pdf.DAOpenFile(Wide(c.Path), u"");
    ASSERT_NE(file, 0);
    EXPECT_EQ(Pdf.DASetInformation(file, u"Subject", u"Appended"), 1);
    EXPECT_EQ(Pdf.DASetPageSize(file, Pdf.DAFindPage(file, 3), 250, 350), 1);
    ASSERT_EQ(Pdf.DAAppendFile(file), 1);
    ExpectPrefix(Dir, before, c.Path);
    ExpectQpdfClean(c.Path, "");
    ExpectSectionPast(c.Path, "", before.size());
    const std::string appended = PdfInfo(c.Path, "", "-f 3 -l 3");
    EXPECT_EQ(PdfinfoField(appended, "Subject"), "Appended");
    EXPECT_EQ(PdfinfoField(appended, c.PdfinfoKey), c.Value);
    EXPECT_EQ(PageLine(appended, 3, "size"), "250 x 350 pts");
  }
}

TEST_F(DirectAccess, StreamsSaveAsVersion14AndKeepTheCallersDate) {
  REQUIRE_TOOL("qpdf");
  const std::filesystem::path input = MakeVariant(Dir, kVariants[1]);
  RunOk(Shell({"qpdf --force-version=1.6", Quoted(input), Quoted(Dir / "v16.pdf")}));
  ASSERT_EQ(Header(Dir / "v16.pdf"), "%PDF-1.6");
  folio::TWideFileStream in(Wide(Dir / "v16.pdf"), folio::fmOpenRead);
  TTarnwickID file = Pdf.DAOpenFromStream(in, u"");
  ASSERT_NE(file, 0);
  EXPECT_EQ(Pdf.DASetInformation(file, u"ModDate", u"D:20200102030405Z"), 1);
  folio::TMemoryStream out;
  ASSERT_EQ(Pdf.DASaveToStream(file, out), 1);
  WriteFileBytes(Dir / "stream.pdf", out.DataString());
  EXPECT_EQ(Header(Dir / "stream.pdf"), "%PDF-1.4");
  ExpectQpdfClean(Dir / "stream.pdf", "");
  EXPECT_NE(PdfInfo(Dir / "stream.pdf", "").find("ModDate:         Thu Jan  2"), std::string::npos);

  // Without a date of the caller's, each save stamps the time.
  file = Pdf.DAOpenFile(Wide(Dir / "stream.pdf"), u"");
  ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(Dir / "stamped.pdf")), 1);
  EXPECT_EQ(PdfInfo(Dir / "stamped.pdf", "").find("2020"), std::string::npos);
}

TEST_F(DirectAccess, OpenProblemsHandlesAndEdgeCases) {
  REQUIRE_TOOL("qpdf");
  const std::filesystem::path source = MakeSource(Dir);
  const std::filesystem::path r6 = MakeVariant(Dir, kVariants[7]);
  WriteFileBytes(Dir / "damaged.pdf", "%PDF-1.4\nnothing here\n");

  // Each problem sets its code; a success after one leaves the code.
  EXPECT_EQ(Pdf.DAOpenFile(Wide(Dir / "missing.pdf"), u""), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 411);
  EXPECT_EQ(Pdf.DAOpenFile(Wide(Dir / "damaged.pdf"), u""), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 409);
  EXPECT_EQ(Pdf.DAOpenFileReadOnly(Wide(r6), u"wrong"), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 404);
  const TTarnwickID file = Pdf.DAOpenFile(Wide(source), u"");
  ASSERT_NE(file, 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 404);

  // Angles and box numbers are tested before the handle.
  EXPECT_EQ(Pdf.DARotatePage(0, 0, 45, 0), 0);
  EXPECT_EQ(Pdf.DARotatePage(file, Pdf.DAFindPage(file, 1), 45, 0), 0);
  EXPECT_EQ(Pdf.DAGetPageBox(file, Pdf.DAFindPage(file, 1), 6, 0), 0.0);
  EXPECT_EQ(Pdf.DAGetPageBox(file, Pdf.DAFindPage(file, 1), 1, 2), 612.0);
  EXPECT_EQ(Pdf.DASetPageBox(file, Pdf.DAFindPage(file, 1), 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(Pdf.DAHasPageBox(file, Pdf.DAFindPage(file, 1), 1), 1);
  EXPECT_EQ(Pdf.DAFindPage(file, 4), 0);

  // Moves: Options 0 before the target, 1 after it.
  const TTarnwickID p1 = Pdf.DAFindPage(file, 1), p2 = Pdf.DAFindPage(file, 2), p3 = Pdf.DAFindPage(file, 3);
  EXPECT_EQ(Pdf.DAMovePage(file, p3, p1, 0), 1);
  auto contentOf = [&](int32_t Page) { return Pdf.DAGetPageContentToString(file, Pdf.DAFindPage(file, Page)); };
  EXPECT_EQ(contentOf(1), Pdf.DAGetPageContentToString(file, p3));
  EXPECT_EQ(Pdf.DAMovePage(file, p3, p2, 1), 1);
  EXPECT_EQ(contentOf(3), Pdf.DAGetPageContentToString(file, p3));
  EXPECT_EQ(contentOf(1), Pdf.DAGetPageContentToString(file, p1));
  EXPECT_NE(contentOf(1), contentOf(2));
  EXPECT_FALSE(contentOf(1).empty());

  // A page id of another file does not resolve with this handle.
  const TTarnwickID other = Pdf.DAOpenFileReadOnly(Wide(source), u"");
  ASSERT_NE(other, 0);
  const TTarnwickID otherPage = Pdf.DAFindPage(other, 1);
  EXPECT_EQ(Pdf.DAGetPageWidth(file, otherPage), 0.0);
  EXPECT_EQ(Pdf.DAGetPageWidth(other, otherPage), 612.0);
  EXPECT_EQ(Pdf.DAHidePage(file, otherPage), 0);

  // Read-only files take no update and stay open.
  EXPECT_EQ(Pdf.DAAppendFile(other), 2);
  EXPECT_EQ(Pdf.DAGetPageCount(other), 3);
  EXPECT_EQ(Pdf.DACloseFile(other), 1);
  EXPECT_EQ(Pdf.DACloseFile(other), 0);
  // Closing tombstoned the file's page ids.
  EXPECT_EQ(Pdf.ObjectForID(otherPage), nullptr);

  // The input is never the output of a whole save: 402 and the file as it was.
  const std::string kept = ReadFileBytes(source);
  EXPECT_EQ(Pdf.DASaveAsFile(file, Wide(source)), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 402);
  EXPECT_EQ(ReadFileBytes(source), kept);
  // An output that cannot be made: 402, nothing left, the handle still open.
  EXPECT_EQ(Pdf.DASaveAsFile(file, Wide(Dir / "no" / "such" / "folder.pdf")), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 402);
  EXPECT_EQ(Pdf.DAGetPageCount(file), 3);
  EXPECT_EQ(Pdf.DASaveAsFile(0, Wide(Dir / "x.pdf")), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 501);
  EXPECT_FALSE(std::filesystem::exists(Dir / "x.pdf"));
}

// A file whose startxref names the white space or the comment line before
// its table, further ahead than a section is looked for a few bytes off,
// opens for direct access with the pages and objects qpdf reads, instead
// of failing as damaged.
TEST_F(DirectAccess, AStartxrefAtTheWhiteSpaceOrCommentBeforeTheTableOpens) {
  REQUIRE_TOOL("qpdf");
  const std::string plain =
      folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 111 300] >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 222 300] >>", "<< /Title (five) >>"},
                               "/Info 5 0 R");
  const size_t table = plain.rfind("\nxref\n") + 1;
  ASSERT_EQ(plain.substr(plain.rfind("startxref")), Cat("startxref\n", std::to_string(table), "\n%%EOF\n"));
  const std::pair<const char*, std::string> leads[] = {
      {"blank lines", std::string("\r\n\r\n") + std::string(40, '\n')},
      {"a comment line", "% the cross-reference table of this file follows\n"}};
  for (const auto& [name, lead] : leads) {
    SCOPED_TRACE(name);
    // The lead before "xref", and startxref naming its start.
    const std::string bytes = Cat(plain.substr(0, table), lead, plain.substr(table, plain.rfind("startxref") - table),
                                  "startxref\n", std::to_string(table), "\n%%EOF\n");
    const std::filesystem::path path = Dir / "lead.pdf";
    WriteFileBytes(path, bytes);
    // qpdf warns of the damage and reads the file.
    const auto qpdf = [&](const std::string& Option) {
      return RunCommand(Shell({"qpdf", Option, Quoted(path), "2>/dev/null"})).Output;
    };
    ASSERT_EQ(qpdf("--show-npages"), "2\n");
    const TTarnwickID file = Pdf.DAOpenFile(Wide(path), u"");
    EXPECT_NE(Pdf.LastErrorCode(), 409);
    EXPECT_NE(file, 0);
    if (file == 0) continue;
    EXPECT_EQ(Pdf.DAGetPageCount(file), 2);
    EXPECT_EQ(Pdf.DAGetPageWidth(file, Pdf.DAFindPage(file, 2)), 222.0);
    const std::string info = Pdf.DAGetObjectToString(file, 5);
    EXPECT_NE(info.find("(five)"), std::string::npos) << info;
    EXPECT_EQ(OneLine(info), OneLine(qpdf("--show-object=5")));
    EXPECT_EQ(Pdf.DACloseFile(file), 1);
  }
}

// Streams that name an outside file take its bytes; a file without such
// streams has nothing to embed, which is no failure.
TEST_F(DirectAccess, EmbeddingOutsideFilesAnswersOneWithOrWithoutThem) {
  REQUIRE_TOOL("qpdf");
  const TTarnwickID plain = Pdf.DAOpenFile(Wide(MakeSource(Dir)), u"");
  ASSERT_NE(plain, 0);
  EXPECT_EQ(Pdf.DAEmbedFileStreams(plain, Wide(Dir.Path())), 1);
  EXPECT_EQ(Pdf.DACloseFile(plain), 1);
  EXPECT_EQ(Pdf.DAEmbedFileStreams(plain, Wide(Dir.Path())), 0);

  WriteFileBytes(Dir / "data.bin", "outside bytes");
  WriteFileBytes(Dir / "external.pdf",
                 folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                           "<< /Length 0 /F (data.bin) >>\nstream\n\nendstream"}));
  const TTarnwickID external = Pdf.DAOpenFile(Wide(Dir / "external.pdf"), u"");
  ASSERT_NE(external, 0);
  EXPECT_EQ(Pdf.DAEmbedFileStreams(external, Wide(Dir.Path())), 1);
  ASSERT_EQ(Pdf.DASaveAsFile(external, Wide(Dir / "embedded.pdf")), 1);
  EXPECT_EQ(RunOk(Shell({"qpdf --show-object=3 --raw-stream-data", Quoted(Dir / "embedded.pdf")})), "outside bytes");
}

// The highest object number qpdf's cross-reference of Path lists.
// The object numbers qpdf lists in the cross-reference data of Path, in its order.
std::vector<int32_t> QpdfXRefNumbers(const std::filesystem::path& Path) {
  const std::string xref = RunOk(Shell({"qpdf --show-xref", Quoted(Path)}));
  static const std::regex kEntry(R"((^|\n)(\d+)/\d+: )");
  std::vector<int32_t> numbers;
  for (auto it = std::sregex_iterator(xref.begin(), xref.end(), kEntry); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoi((*it)[2]));
  return numbers;
}

int32_t QpdfHighestObject(const std::filesystem::path& Path) {
  const std::vector<int32_t> numbers = QpdfXRefNumbers(Path);
  return numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
}

// qpdf's JSON of every object of Path, streams with their decoded data;
// the JSON file, beside Path.
std::filesystem::path QpdfObjectsJson(const std::filesystem::path& Path) {
  std::filesystem::path json = Path;
  json.replace_extension(".json");
  RunOk(Shell({"qpdf --json=2 --json-key=qpdf --json-stream-data=inline --decode-level=generalized", Quoted(Path),
               Quoted(json)}));
  return json;
}

// The count is the highest object number of the file's cross-reference,
// objects inside object streams and linearised files included; a new page
// raises it, and the file written from it lists that many objects.
TEST_F(DirectAccess, ObjectCountIsTheHighestNumberQpdfLists) {
  REQUIRE_TOOL("qpdf");
  for (const TVariant& variant : {kVariants[0], kVariants[1], kVariants[2]}) {
    SCOPED_TRACE(variant.Name);
    const std::filesystem::path input = MakeVariant(Dir, variant);
    const TTarnwickID file = Pdf.DAOpenFile(Wide(input), u"");
    ASSERT_NE(file, 0);
    const int32_t count = Pdf.DAGetObjectCount(file);
    EXPECT_EQ(count, QpdfHighestObject(input));
    ASSERT_NE(Pdf.DANewPage(file), 0);
    const int32_t grown = Pdf.DAGetObjectCount(file);
    EXPECT_GT(grown, count);
    const std::filesystem::path output = Dir / Cat(variant.Name, "-grown.pdf");
    ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(output)), 1);
    EXPECT_EQ(QpdfHighestObject(output), grown);
    EXPECT_EQ(Pdf.DAGetObjectCount(file), 0);  // the save closed the handle
  }
}

// A file whose table names numbers far above the objects it holds is saved
// with what it holds: the copy's table lists those objects and the new
// information dictionary, numbered after every number the file names (or,
// past the highest number a table holds, the lowest that holds no
// object), a far number in a subsection of its own, and qpdf reads it
// without a warning. A copy written number by number would hold millions
// of objects.
TEST_F(DirectAccess, AFileThatNamesFarNumbersSavesTheObjectsItHolds) {
  REQUIRE_TOOL("qpdf");
  const std::vector<std::pair<int, std::string>> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
      {4, folio::test::HandMadeStream("", "0 0 1 rg 10 10 50 50 re f")}};
  auto withInfo = objects;
  withInfo.emplace_back(8000000, "<< /Title (far) >>");
  auto withNearInfo = objects;
  withNearInfo.emplace_back(5, "<< /Title (near) >>");
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<int32_t> Saved;
  };
  const TCase cases[] = {
      {"a free entry at 8,000,000", folio::test::NumberedPDF(objects, {8000000}), {1, 2, 3, 4, 8000001}},
      {"the information dictionary as object 8,000,000",
       folio::test::NumberedPDF(withInfo, {}, "/Info 8000000 0 R"),
       {1, 2, 3, 4, 8000000}},
      {"a free entry at the highest number",
       folio::test::NumberedPDF(withNearInfo, {8388607}, "/Info 5 0 R"),
       {1, 2, 3, 4, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path input = Dir / "far.pdf";
    const std::filesystem::path output = Dir / "far-saved.pdf";
    WriteFileBytes(input, c.File);
    const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(input), u"");
    ASSERT_NE(file, 0);
    ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(output)), 1) << Pdf.LastErrorCode();
    EXPECT_LT(std::filesystem::file_size(output), 4096u);
    ExpectQpdfClean(output, "");
    EXPECT_EQ(QpdfXRefNumbers(output), c.Saved);
    EXPECT_EQ(RunOk(Shell({"qpdf --show-npages", Quoted(output)})), "1\n");
  }
}

// Objects that differ between two of qpdf's JSON readings, by number up to
// a last one: "obj:N 0 R" followed by both readings. Streams are compared
// by their decoded data and the rest of their dictionaries, whatever
// filters store them.
constexpr char kObjectDiffer[] = R"py(
import json, sys
def read(path):
    objects = json.load(open(path, encoding="utf-8"))["qpdf"][1]
    for value in objects.values():
        for key in ("/Filter", "/DecodeParms", "/Length"):
            value.get("stream", {}).get("dict", {}).pop(key, None)
    return objects
a, b = read(sys.argv[1]), read(sys.argv[2])
for n in range(1, int(sys.argv[3]) + 1):
    key = "obj:%d 0 R" % n
    if key not in a or a.get(key) != b.get(key):
        print(key, json.dumps(a.get(key))[:300], json.dumps(b.get(key))[:300])
)py";

// Each object's text, written as the object of that number in a file of its
// own, reads in qpdf as the object qpdf reads in the file: objects inside
// object streams, the object and cross-reference streams with their data;
// a number without an object gives empty text.
TEST_F(DirectAccess, ObjectTextsReadInQpdfAsTheObjectsOfTheFile) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("/usr/bin/python3");
  const std::filesystem::path input = MakeVariant(Dir, kVariants[1]);
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(input), u"");
  ASSERT_NE(file, 0);
  const int32_t count = Pdf.DAGetObjectCount(file);
  ASSERT_GT(count, 10);
  std::vector<std::string> texts;
  for (int32_t number = 1; number <= count; ++number) {
    texts.push_back(Pdf.DAGetObjectToString(file, number));
    EXPECT_FALSE(texts.back().empty()) << number;
  }
  for (const int32_t absent : {0, -1, count + 1}) EXPECT_EQ(Pdf.DAGetObjectToString(file, absent), "") << absent;
  EXPECT_EQ(Pdf.DAGetObjectToString(0, 1), "");
  // The catalog keeps its number, which qpdf gives it in the trailer.
  std::smatch root;
  const std::string trailer = RunOk(Shell({"qpdf --show-object=trailer", Quoted(input)}));
  ASSERT_TRUE(std::regex_search(trailer, root, std::regex(R"(/Root (\d+) 0 R)"))) << trailer;
  const std::filesystem::path rewritten = Dir / "texts.pdf";
  WriteFileBytes(rewritten, folio::test::HandMadePDF(texts, {}, "1.5", std::stoi(root[1])));
  EXPECT_EQ(RunOk(Shell({"/usr/bin/python3 -c", ShellQuote(kObjectDiffer), Quoted(QpdfObjectsJson(input)),
                         Quoted(QpdfObjectsJson(rewritten)), std::to_string(count)})),
            "");
}

// The catalog's Perms as qpdf reads Path: its keys, or its value when it
// is no dictionary; "(none)" without Perms.
constexpr char kPermsLister[] = R"py(
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))["qpdf"][1]
def resolve(value):
    while isinstance(value, str) and value.endswith(" R"):
        value = data["obj:" + value]["value"]
    return value
root = resolve(data["trailer"]["value"]["/Root"])
perms = resolve(root.get("/Perms", "(none)"))
print(" ".join(sorted(perms)) if isinstance(perms, dict) else perms)
)py";

// Usage rights (UR, UR3) leave the catalog's Perms, and Perms leaves the
// catalog when nothing else is in it, whether Perms is held directly or as
// an object of its own; without a Perms dictionary the answer is 0. qpdf
// reads the update appended to each file.
TEST_F(DirectAccess, UsageRightsLeaveThePermsThatQpdfReads) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("/usr/bin/python3");
  struct TCase {
    const char* Name;
    const char* CatalogEntry;
    const char* Perms;  // object 4
    int32_t Removed;
    const char* PermsAfter;
  };
  const TCase cases[] = {
      {"direct UR3", "/Perms << /UR3 << /Type /Sig >> >>", "null", 1, "(none)"},
      {"held UR, UR3 and DocMDP", "/Perms 4 0 R", "<< /UR << /Type /Sig >> /UR3 << /Type /Sig >> /DocMDP 5 0 R >>", 1,
       "/DocMDP"},
      {"held UR only", "/Perms 4 0 R", "<< /UR << /Type /Sig >> >>", 1, "(none)"},
      {"no Perms", "", "null", 0, "(none)"},
      {"Perms no dictionary", "/Perms 4 0 R", "7", 0, "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = Dir / "rights.pdf";
    WriteFileBytes(path, folio::test::HandMadePDF({Cat("<< /Type /Catalog /Pages 2 0 R ", c.CatalogEntry, " >>"),
                                                   "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                                   "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>", c.Perms,
                                                   "<< /Type /Sig >>"}));
    const TTarnwickID file = Pdf.DAOpenFile(Wide(path), u"");
    ASSERT_NE(file, 0);
    EXPECT_EQ(Pdf.DARemoveUsageRights(file), c.Removed);
    ASSERT_EQ(Pdf.DAAppendFile(file), 1);
    ExpectQpdfClean(path, "");
    EXPECT_EQ(RunOk(Shell({"/usr/bin/python3 -c", ShellQuote(kPermsLister), Quoted(QpdfObjectsJson(path))})),
              Cat(c.PermsAfter, "\n"));
  }
  EXPECT_EQ(Pdf.DARemoveUsageRights(0), 0);
}

TEST_F(DirectAccess, NewPagesCapturesAndFields) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  const std::filesystem::path source = MakeSource(Dir);
  const TTarnwickID file = Pdf.DAOpenFile(Wide(source), u"");
  ASSERT_NE(file, 0);
  EXPECT_EQ(Pdf.DANewPages(file, 2), 5);
  const TTarnwickID last = Pdf.DANewPage(file);
  ASSERT_NE(last, 0);
  EXPECT_EQ(Pdf.DAGetPageWidth(file, Pdf.DAFindPage(file, 6)), 612.0);
  // Page 2 drawn at half size on the new last page, then page 3 captured too.
  const TTarnwickID capture = Pdf.DACapturePage(file, Pdf.DAFindPage(file, 2));
  ASSERT_NE(capture, 0);
  EXPECT_EQ(Pdf.DAGetPageCount(file), 5);
  EXPECT_EQ(Pdf.DADrawCapturedPage(file, capture, last, 0, 396, 306, 396), 1);
  EXPECT_EQ(Pdf.DADrawRotatedCapturedPage(file, capture, last, 306, 0, 306, 396, 90), 1);
  EXPECT_EQ(Pdf.DADrawCapturedPage(file, last, last, 0, 0, 10, 10), 0);  // a page is no capture
  EXPECT_EQ(Pdf.DAGetFormFieldCount(file), 0);
  EXPECT_EQ(Pdf.DAGetFormFieldTitle(file, 1), u"");
  const std::filesystem::path out = Dir / "captured.pdf";
  ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(out)), 1);
  ExpectQpdfClean(out, "");
  const std::string text = RunOk(Shell({"pdftotext -f 5 -l 5", Quoted(out), "-"}));
  EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
  EXPECT_EQ(RunOk(Shell({"pdftotext -f 2 -l 2", Quoted(out), "-"})).find("Page 3"), 0u);
}

TEST_F(DirectAccess, FieldsOfAReportlabFormMatchQpdf) {
  REQUIRE_TOOL("qpdf");
  const std::filesystem::path form = folio::test::MakeReportlabForm(Dir, "form.pdf", 400, "f_");
  const std::string json = RunOk(Shell({"qpdf --json=2 --json-key=acroform", Quoted(form)}));
  std::set<std::string> expected;
  static const std::regex kFullName(R"re("fullname": "([^"]+)")re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kFullName); it != std::sregex_iterator(); ++it)
    expected.insert((*it)[1]);
  ASSERT_EQ(expected.size(), 4u) << json;
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(form), u"");
  ASSERT_NE(file, 0);
  std::set<std::string> titles;
  for (int32_t i = 1; i <= Pdf.DAGetFormFieldCount(file); ++i) {
    titles.insert(WideToUTF8(Pdf.DAGetFormFieldTitle(file, i)));
    if (Pdf.DAGetFormFieldTitle(file, i) == u"f_name") {
      EXPECT_EQ(Pdf.DAGetFormFieldValue(file, i), u"hello");
    }
  }
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(Pdf.DAGetFormFieldTitle(file, Pdf.DAGetFormFieldCount(file) + 1), u"");
  EXPECT_EQ(Pdf.DAGetFormFieldTitle(file, 0), u"");
}

namespace {

// A stream whose writes fail past a size: the disk that fills up.
class TFullStream : public folio::TMemoryStream {
public:
  int64_t Limit = 0;
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (GetPosition() + Count > Limit) throw folio::EWriteError("The disk is full.");
    return folio::TMemoryStream::Write(Buffer, Count);
  }
};

// A stream whose next FailedReads reads fail, as a medium that fails now
// and then.
class TFlakyStream : public folio::TMemoryStream {
public:
  int32_t FailedReads = 0;
  int64_t Read(void* Buffer, int64_t Count) override {
    if (FailedReads > 0) {
      --FailedReads;
      throw folio::EReadError("The medium cannot be read.");
    }
    return folio::TMemoryStream::Read(Buffer, Count);
  }
};

}  // namespace

TEST_F(DirectAccess, AFailedAppendCutsTheFileBack) {
  const std::string bytes = ReadFileBytes(MakeSource(Dir));
  TFullStream stream;
  stream.Limit = static_cast<int64_t>(bytes.size()) + 20;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  const TTarnwickID file = Pdf.DAOpenFromStream(stream, u"");
  ASSERT_NE(file, 0);
  EXPECT_EQ(Pdf.DASetInformation(file, u"Title", u"Too long for the disk"), 1);
  EXPECT_EQ(Pdf.DAAppendFile(file), 0);
  EXPECT_EQ(stream.DataString(), bytes);
  EXPECT_EQ(Pdf.DAGetPageCount(file), 3);
  stream.Limit = 1 << 30;
  EXPECT_EQ(Pdf.DAAppendFile(file), 1);
  EXPECT_GT(stream.DataString().size(), bytes.size());
}

TEST_F(DirectAccess, RenderAndTextOfAFileNeverLoadedMatchTheLoadedDocument) {
  REQUIRE_TOOL("compare");
  const std::filesystem::path source = MakeSource(Dir);
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(source), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID page1 = Pdf.DAFindPage(file, 1);
  const std::string direct = Pdf.DARenderPageToString(file, page1, 5, 50);
  ASSERT_FALSE(direct.empty()) << WideToUTF8(Pdf.LastRenderError());
  const std::u16string directText = Pdf.DAExtractPageText(file, page1, 0);
  EXPECT_EQ(Pdf.DARenderPageToFile(file, page1, 5, 50, Wide(Dir / "da.png")), 1);
  EXPECT_EQ(Pdf.DARenderPageToFile(file, page1, 5, 50, Wide(Dir / "no" / "da.png")), 2);
  EXPECT_EQ(Pdf.DARenderPageToFile(file, 0, 5, 50, Wide(Dir / "none.png")), 0);
  EXPECT_EQ(Pdf.DARenderPageToString(file, page1, 5, 0), "");
  EXPECT_FALSE(Pdf.LastRenderError().empty());

  ASSERT_EQ(Pdf.LoadFromFile(Wide(source), u""), 1);
  WriteFileBytes(Dir / "direct.png", direct);
  WriteFileBytes(Dir / "loaded.png", Pdf.RenderPageToString(50, 1, 5));
  const auto compare =
      RunCommand(Shell({"compare -metric AE", Quoted(Dir / "direct.png"), Quoted(Dir / "loaded.png"), "null:"}), true);
  EXPECT_EQ(compare.Output, "0") << compare.Output;
  EXPECT_EQ(ReadFileBytes(Dir / "da.png"), direct);
  const std::u16string loadedText = Pdf.GetPageText(0);
  EXPECT_EQ(directText, loadedText);
  EXPECT_NE(directText.find(u"Page 1"), std::u16string::npos);
}

TEST_F(DirectAccess, RenderOfAFileNeverLoadedFollowsTheRenderScaleAndCropType) {
  REQUIRE_TOOL("compare");
  REQUIRE_TOOL("identify");
  REQUIRE_TOOL("pdftocairo");
  const std::filesystem::path source = MakeSource(Dir);
  const std::filesystem::path cropped = Dir / "cropped.pdf";
  {
    const TTarnwickID file = Pdf.DAOpenFile(Wide(source), u"");
    ASSERT_NE(file, 0);
    const TTarnwickID page1 = Pdf.DAFindPage(file, 1);
    ASSERT_EQ(Pdf.DASetPageBox(file, page1, 1, 0, 0, 600, 800), 1);
    ASSERT_EQ(Pdf.DASetPageBox(file, page1, 2, 100, 200, 400, 500), 1);
    ASSERT_EQ(Pdf.DASaveAsFile(file, Wide(cropped)), 1);
  }
  const auto size = [](const std::filesystem::path& Path) {
    return RunOk(Shell({"identify -format '%w %h'", Quoted(Path)}));
  };
  const auto cairo = [&](const std::string& Flags, const std::string& Name) {
    RunOk(Shell({"pdftocairo -png -singlefile -r 72", Flags, Quoted(cropped), Quoted(Dir / Name)}));
    return size(Dir / (Name + ".png"));
  };
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(cropped), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID page1 = Pdf.DAFindPage(file, 1);
  // Crop type 2 (the default) is the crop box, 1 the media box.
  ASSERT_EQ(Pdf.DARenderPageToFile(file, page1, 5, 72, Wide(Dir / "crop.png")), 1);
  EXPECT_EQ(size(Dir / "crop.png"), cairo("-cropbox", "cairo-crop"));
  ASSERT_EQ(Pdf.SetRenderCropType(1), 1);
  ASSERT_EQ(Pdf.DARenderPageToFile(file, page1, 5, 72, Wide(Dir / "media.png")), 1);
  EXPECT_EQ(size(Dir / "media.png"), cairo("", "cairo-media"));
  EXPECT_NE(size(Dir / "media.png"), size(Dir / "crop.png"));

  // A render scale of 2 doubles the pixels and matches the loaded document.
  ASSERT_EQ(Pdf.SetRenderScale(2), 1);
  const std::string scaled = Pdf.DARenderPageToString(file, page1, 5, 36);
  ASSERT_FALSE(scaled.empty()) << WideToUTF8(Pdf.LastRenderError());
  WriteFileBytes(Dir / "scaled.png", scaled);
  EXPECT_EQ(size(Dir / "scaled.png"), size(Dir / "media.png"));
  ASSERT_EQ(Pdf.SetRenderScale(1), 1);
  ASSERT_EQ(Pdf.DARenderPageToFile(file, page1, 5, 36, Wide(Dir / "half.png")), 1);
  EXPECT_EQ(size(Dir / "half.png"), "300 400");
  ASSERT_EQ(Pdf.SetRenderScale(2), 1);
  ASSERT_EQ(Pdf.LoadFromFile(Wide(cropped), u""), 1);
  WriteFileBytes(Dir / "loaded.png", Pdf.RenderPageToString(36, 1, 5));
  const auto compare =
      RunCommand(Shell({"compare -metric AE", Quoted(Dir / "scaled.png"), Quoted(Dir / "loaded.png"), "null:"}), true);
  EXPECT_EQ(compare.Output, "0") << compare.Output;
}

TEST_F(DirectAccess, APageBoxThatCannotBeSetFailsTheRender) {
  const std::string bytes = ReadFileBytes(MakeSource(Dir));
  TFlakyStream stream;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  const TTarnwickID file = Pdf.DAOpenFromStream(stream, u"");
  ASSERT_NE(file, 0);
  const TTarnwickID page1 = Pdf.DAFindPage(file, 1);
  ASSERT_EQ(Pdf.DASetPageBox(file, page1, 2, 100, 200, 400, 500), 1);
  ASSERT_EQ(Pdf.SetRenderCropType(1), 1);
  // The file with the media box in place cannot be made: no crop-box
  // picture in its stead.
  stream.FailedReads = 1;
  EXPECT_EQ(Pdf.DARenderPageToString(file, page1, 5, 36), "");
  EXPECT_EQ(WideToUTF8(Pdf.LastRenderError()), "The page box to render cannot be set");
  // Readable again, the media box is drawn.
  const std::string media = Pdf.DARenderPageToString(file, page1, 5, 36);
  ASSERT_FALSE(media.empty()) << WideToUTF8(Pdf.LastRenderError());
  WriteFileBytes(Dir / "media.png", media);
  ASSERT_EQ(Pdf.SetRenderCropType(2), 1);
  WriteFileBytes(Dir / "crop.png", Pdf.DARenderPageToString(file, page1, 5, 36));
  REQUIRE_TOOL("identify");
  const auto size = [](const std::filesystem::path& Path) {
    return RunOk(Shell({"identify -format '%w %h'", Quoted(Path)}));
  };
  EXPECT_EQ(size(Dir / "media.png"), std::to_string(std::lround(Pdf.DAGetPageWidth(file, page1) / 2)) + " " +
                                         std::to_string(std::lround(Pdf.DAGetPageHeight(file, page1) / 2)));
  EXPECT_EQ(size(Dir / "crop.png"), "150 150");
}

TEST_F(DirectAccess, TheDeviceContextGetsTheRowsOfTheBitmapRender) {
  const std::filesystem::path source = MakeSource(Dir);
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(source), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID page1 = Pdf.DAFindPage(file, 1);
  // The render scale applies; the crop type does not.
  ASSERT_EQ(Pdf.SetRenderScale(2), 1);
  const std::string bmp = Pdf.DARenderPageToString(file, page1, 0, 18);
  ASSERT_GT(bmp.size(), 54u) << WideToUTF8(Pdf.LastRenderError());
  const metafile::TCanvasDC dc = metafile::OpenCanvas(800, 800);
  ASSERT_EQ(Pdf.SetRenderDCOffset(10, 20), 1);
  ASSERT_EQ(Pdf.DARenderPageToDC(file, page1, 18, dc), 1) << WideToUTF8(Pdf.LastRenderError());
  ASSERT_EQ(Pdf.SetRenderDCErasePage(0), 1);
  ASSERT_EQ(Pdf.SelectRenderer(2), 2);
  ASSERT_EQ(Pdf.SetRenderDCOffset(-5, 7), 1);
  ASSERT_EQ(Pdf.DARenderPageToDC(file, page1, 18, dc), 1) << WideToUTF8(Pdf.LastRenderError());
  // An unknown page, a resolution out of range: nothing drawn.
  EXPECT_EQ(Pdf.DARenderPageToDC(file, 0, 18, dc), 0);
  EXPECT_EQ(Pdf.DARenderPageToDC(file, page1, 0, dc), 0);
  EXPECT_EQ(WideToUTF8(Pdf.LastRenderError()), "Resolution out of range");
  const std::vector<folio::test::TBlit> blits = folio::test::BlitsOf(metafile::CloseCanvas(dc).value());
  ASSERT_EQ(blits.size(), 2u);
  folio::test::ExpectPageBlit(blits[0], 10, 20, folio::test::kPageCoversRop, bmp.substr(54));
  folio::test::ExpectPageBlit(blits[1], -5, 7, folio::test::kPageLaidOverRop, bmp.substr(54));
  // A closed canvas and a value no canvas has.
  EXPECT_EQ(Pdf.DARenderPageToDC(file, page1, 18, dc), 0);
  EXPECT_EQ(WideToUTF8(Pdf.LastRenderError()), "No device context to draw on");
  EXPECT_EQ(Pdf.DARenderPageToDC(file, page1, 18, static_cast<intptr_t>(dc) + (intptr_t{1} << 32)), 0);
  EXPECT_EQ(Pdf.DARenderPageToDC(file, page1, 18, -1), 0);
}

// A one-page file of images ImageMagick makes (convert's Arguments into
// File), each placed by Draw.
struct TPlacedImage {
  std::string Arguments, File;
  std::function<void(TTarnwick&)> Draw;
};

std::filesystem::path MakeImageFile(const TTempDir& Dir, const std::string& Name,
                                    const std::vector<TPlacedImage>& Images) {
  TTarnwick pdf;
  for (const TPlacedImage& image : Images) {
    RunOk(Shell({"convert", image.Arguments, Quoted(Dir / image.File)}));
    EXPECT_NE(pdf.AddImageFromFile(Wide(Dir / image.File), 0), 0) << image.File;
    image.Draw(pdf);
  }
  const std::filesystem::path path = Dir / Name;
  EXPECT_EQ(pdf.SaveToFile(Wide(path)), 1);
  return path;
}

TEST_F(DirectAccess, ImageListOfAFileNeverLoadedMatchesPdfimages) {
  REQUIRE_TOOL("pdfimages");
  REQUIRE_TOOL("convert");
  const std::filesystem::path source = MakeImageFile(
      Dir, "images.pdf",
      {{"-size 40x30 xc:red", "small.png", [](TTarnwick& Maker) { Maker.DrawImage(50, 700, 40, 30); }},
       {"-size 64x16 gradient:blue-yellow", "wide.png", [](TTarnwick& Maker) { Maker.DrawImage(50, 500, 128, 32); }}});
  // pdfimages -list: "page num type width height ..." after two header lines.
  std::istringstream listing(RunOk(Shell({"pdfimages -list", Quoted(source)})));
  std::string line;
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int row = 0; std::getline(listing, line); ++row) {
    if (row < 2) continue;
    std::istringstream fields(line);
    int page = 0, num = 0, width = 0, height = 0;
    std::string type;
    fields >> page >> num >> type >> width >> height;
    expected.emplace_back(width, height);
  }
  ASSERT_EQ(expected.size(), 2u);

  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(source), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID list = Pdf.DAGetPageImageList(file, Pdf.DAFindPage(file, 1));
  ASSERT_NE(list, 0) << WideToUTF8(Pdf.LastRenderError());
  ASSERT_EQ(Pdf.DAGetImageListCount(file, list), 2);
  std::vector<std::pair<int32_t, int32_t>> ours;
  for (int32_t index = 1; index <= 2; ++index) {
    ours.emplace_back(Pdf.DAGetImageIntProperty(file, list, index, 401),
                      Pdf.DAGetImageIntProperty(file, list, index, 402));
    EXPECT_FALSE(Pdf.DAGetImageDataToString(file, list, index).empty());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(Pdf.DASaveImageDataToFile(file, list, 1, Wide(Dir / "one.img")), 1);
  EXPECT_EQ(ReadFileBytes(Dir / "one.img"), Pdf.DAGetImageDataToString(file, list, 1));
  EXPECT_EQ(Pdf.DASaveImageDataToFile(file, list, 3, Wide(Dir / "none.img")), 0);
  EXPECT_EQ(Pdf.DAGetImageListCount(0, list), 0);
  EXPECT_EQ(Pdf.DAReleaseImageList(file, list), 1);
  EXPECT_EQ(Pdf.DAReleaseImageList(file, list), 0);
  EXPECT_EQ(Pdf.DAGetImageListCount(file, list), 0);
}

TEST_F(DirectAccess, CornersOfTurnedAndShearedImagesMatchMutool) {
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("convert");
  const std::filesystem::path source = MakeImageFile(
      Dir, "turned.pdf",
      {{"-size 48x32 gradient:red-blue", "turned.png",
        [](TTarnwick& Maker) { Maker.DrawRotatedImage(200, 300, 120, 60, 30); }},
       {"-size 20x60 xc:green", "sheared.jpg",
        [](TTarnwick& Maker) { Maker.DrawImageMatrix(80, 20, 35, 50, 320.5, 520.25); }},
       {"-size 16x16 xc:blue", "upright.png", [](TTarnwick& Maker) { Maker.DrawImage(30.25, 90.5, 64, 40); }}});
  ExpectPageImageCornersOfMutool(source, 3);
}

TEST_F(DirectAccess, CornersOfImagesInTurnedFormsAndInlineImagesMatchMutool) {
  REQUIRE_TOOL("mutool");
  // A turned form drawing an image twice, once inside a second form that
  // shears it, and an inline image, on a page whose box does not start at
  // the origin.
  const std::string page =
      "q 1 0 0 1 150 60 cm /Fm Do Q\n"
      "q 30 10 -5 20 300 200 cm BI /W 2 /H 2 /CS /G /BPC 8 ID abcd EI Q\n";
  const std::string form = "q 60 0 0 40 10 10 cm /Im Do Q q 1 0 0 1 0 80 cm /Inner Do Q";
  const std::string inner = "q 50 0 25 30 0 0 cm /Im Do Q";
  const std::filesystem::path source = Dir / "forms.pdf";
  WriteFileBytes(source, folio::test::HandMadePDF(
                             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [20 10 420 310] /Resources << /XObject << "
                              "/Fm 5 0 R >> >> /Contents 4 0 R >>",
                              HandMadeStream("", page),
                              HandMadeStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix "
                                             "[0.8 0.6 -0.6 0.8 0 0] /Resources << /XObject << /Im 6 0 R "
                                             "/Inner 7 0 R >> >>",
                                             form),
                              HandMadeStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                             "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                             "abcd"),
                              HandMadeStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", inner)}));
  ExpectPageImageCornersOfMutool(source, 3);
}

TEST_F(DirectAccess, ImageTypesAndCornersOfAFileNeverLoadedMatchIdentifyAndMutool) {
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("identify");
  const std::filesystem::path source = MakeImageFile(
      Dir, "placed.pdf",
      {{"-size 48x32 gradient:red-blue", "photo.jpg", [](TTarnwick& Maker) { Maker.DrawImage(200, 364, 96, 64); }},
       {"-size 20x60 xc:green", "drawing.png",
        [](TTarnwick& Maker) { Maker.DrawImageMatrix(40, 0, 0, 120, 350.5, 500.25); }}});
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(source), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID list = Pdf.DAGetPageImageList(file, Pdf.DAFindPage(file, 1));
  ASSERT_NE(list, 0) << WideToUTF8(Pdf.LastRenderError());
  ASSERT_EQ(Pdf.DAGetImageListCount(file, list), 2);
  for (int32_t index = 1; index <= 2; ++index) {
    // The type names the format identify finds in the data.
    const std::filesystem::path data = Dir / ("image" + std::to_string(index));
    WriteFileBytes(data, Pdf.DAGetImageDataToString(file, list, index));
    const std::string format = RunOk(Shell({"identify -format '%m'", Quoted(data)}));
    const std::map<std::string, int32_t> kTypes = {{"JPEG", 1}, {"BMP", 2}, {"BMP3", 2}, {"TIFF", 3}, {"PNG", 4}};
    ASSERT_TRUE(kTypes.count(format)) << format;
    EXPECT_EQ(Pdf.DAGetImageIntProperty(file, list, index, 400), kTypes.at(format)) << index;
  }
  ExpectListCornersOfMutool(file, list, source);
  EXPECT_EQ(Pdf.DAGetImageIntProperty(file, list, 1, 403), 0);
  EXPECT_EQ(Pdf.DAGetImageDblProperty(file, list, 1, 509), 0.0);
  EXPECT_EQ(Pdf.DAGetImageDblProperty(file, list, 3, 501), 0.0);
}

}  // namespace folio::pdf::test

// Whole files merged, split and analysed through the facade, checked with
// qpdf, poppler and mutool on files of Ghostscript, pdftocairo and pdflatex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "tests/pdf/direct/CopyFixtures.h"
#include "tests/pdf/direct/DirectFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::test {
namespace {

using folio::pdf::TTarnwick;
using folio::pdf::TTarnwickID;
namespace fs = std::filesystem;

// The facade takes file names as UTF-16, while std::filesystem and the command-line tools work on
// narrow paths here, so a path is converted at the call and nowhere else.
std::u16string W(const fs::path& Path) { return folio::NativePathToWide(Path.string()); }

// Standard error is folded into the returned text and the exit code is dropped. A warning of a
// tool therefore becomes part of what a test compares; where the exit code or clean text matters,
// the tests call RunCommand themselves.
std::string Output(const std::string& Command) { return RunCommand(Command + " 2>&1").Output; }

// atoi gives 0 for text that does not start with a number, so a file without a readable Pages
// field counts as 0 pages and fails a comparison with the expected number.
int Pages(const fs::path& Pdf) {
  return std::atoi(PdfinfoField(Output("pdfinfo " + ShellQuote(Pdf.string())), "Pages").c_str());
}

// The words of the text, pages in order.
std::string Words(const fs::path& Pdf, const std::string& Options = "") {
  // Options goes in front of the file name, which is where pdftotext expects switches such as
  // "-upw user". The closing "-" sends the text to standard output instead of to a file beside the
  // PDF.
  std::string text = Output("pdftotext " + Options + " " + ShellQuote(Pdf.string()) + " -");
  // pdftotext ends a page with a form feed and breaks lines by layout. Folding each run of blanks,
  // line ends and form feeds into one blank leaves only the words and their order, so the words of
  // a merge equal the words of its inputs joined by " ".
  text = std::regex_replace(text, std::regex("[\\s\\f]+"), " ");
  // Pages joined by one blank, none at the ends.
  const size_t first = text.find_first_not_of(' ');
  // The test for npos comes first because substr with npos as its start would throw; text of
  // nothing but blanks gives an empty string.
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The size, rotation and boxes of every page as pdfinfo gives them.
std::string Boxes(const fs::path& Pdf, const std::string& Options = "") {
  // With -f and -l pdfinfo prints one set of lines for each page, and it stops at the last page
  // when 99 lies beyond it. A file of more than 99 pages would be described only in part.
  const std::string info = Output("pdfinfo -box -f 1 -l 99 " + Options + " " + ShellQuote(Pdf.string()));
  std::string boxes;
  // A number must follow "Page", so the summary line "Pages:" is left out, as are the other box
  // kinds. "Page    1 size:  222 x 300 pts" is kept. The kept lines hold nothing about the file
  // itself, so two files with equal pages give equal strings.
  const std::regex line(R"(^Page +\d+ (size|rot|MediaBox|CropBox).*$)");
  std::istringstream lines(info);
  for (std::string text; std::getline(lines, text);) {
    if (std::regex_match(text, line)) boxes += text + "\n";
  }
  return boxes;
}

// Every page of two files rendered alike (ImageMagick's count of differing pixels is 0).
void ExpectSameRendering(const fs::path& Ours, const fs::path& Reference, int PageCount) {
  // The images are written beside Ours under fixed names, ours1.ppm and ref1.ppm for page 1. Later
  // calls for the same folder overwrite them, so Ours has to lie in a folder the test may write
  // to.
  const fs::path folder = Ours.parent_path();
  for (int page = 1; page <= PageCount; ++page) {
    const std::string p = std::to_string(page);
    for (const auto& [pdf, stem] : {std::pair(Ours, "ours"), std::pair(Reference, "ref")}) {
      // Without -singlefile pdftoppm would add a page number of its own, padded by the page count,
      // to the file name, and the names built for the comparison below would not match.
      RunCommand("pdftoppm -r 30 -f " + p + " -l " + p + " -singlefile " + ShellQuote(pdf.string()) + " " +
                 ShellQuote((folder / (std::string(stem) + p)).string()));
    }
    // compare prints the metric on standard error, hence the redirection, and "null:" throws away
    // the difference image it would otherwise write.
    const TRunResult compare =
        RunCommand("compare -metric AE " + ShellQuote((folder / ("ours" + p + ".ppm")).string()) + " " +
                   ShellQuote((folder / ("ref" + p + ".ppm")).string()) + " null: 2>&1");
    // The whole output has to be "0". A message about a missing image or one of another size is
    // not "0" either, so such failures are caught here without looking at exit codes.
    EXPECT_EQ(compare.Output, "0") << "page " << page;
  }
}

// Files of three producers, made once: Ghostscript's two pages, pdftocairo's
// rewrite of them, and pdflatex's two pages with an outline and two fields.
class MergeFixtures {
public:
  // The static is built on the first call and lives until the process ends, so the slow pdflatex
  // and qpdf runs happen once and the folder with the results stays in place for the tests that
  // follow.
  static const MergeFixtures& Get() {
    static const MergeFixtures fixtures;
    return fixtures;
  }
  fs::path Ghostscript, Cairo, Latex, Nested;
  // Stays false when the constructor returns early or qpdf rejects the LaTeX file;
  // REQUIRE_MERGE_FIXTURES reads it before a test uses the paths.
  bool Made = false;

private:
  MergeFixtures() {
    const TDirectFixtures& direct = TDirectFixtures::Get();
    // Without the direct fixtures there is nothing to merge. The paths stay empty and Made stays
    // false, so the tests stop at the macro instead of running on empty names.
    if (direct.Plain.empty()) return;
    Ghostscript = direct.PlainPath("gs");
    Cairo = direct.PlainPath("cairo");
    // The tests rely on these literals: the section title Alpha is counted in the outlines, the
    // field names first and second in the forms, and "Latex page two" is looked for after an
    // extraction of page 2.
    WriteFileBytes(FDir / "form.tex",
                   "\\documentclass{article}\\usepackage{hyperref}\\begin{document}"
                   "\\section{Alpha}Latex page one\\begin{Form}\\TextField[name=first,width=3cm]{First}"
                   "\\TextField[name=second,width=3cm]{Second}\\end{Form}"
                   "\\newpage\\section{Beta}Latex page two\\end{document}\n");
    // pdflatex writes its output and helper files into the current folder, hence the cd. In
    // nonstopmode it carries on after an error instead of waiting for input that would never come.
    const std::string latex =
        "cd " + ShellQuote(FDir.Path().string()) + " && pdflatex -interaction=nonstopmode form.tex >/dev/null 2>&1";
    RunCommand(latex);
    // The second run writes the outline. Without the Zapf Dingbats metrics
    // pdflatex complains about the form but still writes the file.
    RunCommand(latex);
    Latex = FDir / "form.pdf";
    // qpdf's verdict on the written file decides, not the exit code of pdflatex, which can report
    // errors although the file is usable.
    Made = RunCommand("qpdf --check " + ShellQuote(Latex.string()) + " >/dev/null 2>&1").ExitCode == 0;
    // The assignment inside the call sets Nested and hands the same path to the writer. Nested
    // comes from a string and not from a tool, so it has no part in Made.
    WriteFileBytes(Nested = FDir / "nested.pdf", NestedTree());
  }

  // Five pages under two intermediate nodes: the root passes down
  // Resources, MediaBox and Rotate 90; the second node its own MediaBox
  // and Rotate 0.
  static std::string NestedTree() {
    // A body's object number is its place in the vector plus one: catalog 1, root 2, nodes 3 and
    // 4, font 5. The bodies appended below continue with pages 6 to 10 and contents 11 to 15. A
    // body put in between would shift every later reference.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 300 400] "
        "/Resources << /Font << /F1 5 0 R >> >> /Rotate 90 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 /MediaBox [0 0 200 250] /Rotate 0 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int page = 1; page <= 5; ++page) {
      // Page 1 is object 6 with contents 11, page 5 is object 10 with contents 15. Pages 1 and 2
      // hang under node 3 and so inherit 300 by 400 turned by 90; pages 3 to 5 hang under node 4
      // and get 200 by 250 unturned. The page objects carry none of this themselves, so an
      // extraction has to bring it along.
      bodies.push_back(Cat("<< /Type /Page /Parent ", page <= 2 ? "3" : "4", " 0 R /Contents ",
                           std::to_string(10 + page), " 0 R >>"));
    }
    for (int page = 1; page <= 5; ++page) {
      const std::string content = Cat("BT /F1 12 Tf 20 20 Td (Nested", std::to_string(page), ") Tj ET");
      bodies.push_back(Cat("<< /Length ", std::to_string(content.size()), " >>\nstream\n", content, "\nendstream"));
    }
    return HandMadePDF(bodies);
  }

  // Holds form.tex, form.pdf and nested.pdf; Ghostscript and Cairo point into the folder of
  // TDirectFixtures instead. As a member it is constructed before the constructor's body runs,
  // which writes into it.
  TTempDir FDir;
};

// This has to be a macro: ASSERT_TRUE returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would go on. The tools are asked for first
// because the last line is what builds the fixtures.
#define REQUIRE_MERGE_FIXTURES() \
  REQUIRE_TOOL("gs");            \
  REQUIRE_TOOL("pdflatex");      \
  REQUIRE_TOOL("qpdf");          \
  REQUIRE_TOOL("pdftocairo");    \
  ASSERT_TRUE(MergeFixtures::Get().Made) << "the merge fixtures could not be made"

// The LaTeX file stands both first and last, so two copies of the same object numbers, outline
// titles and field names meet in one output. The pairwise and the one-pass merge must each give
// the same words in the same order and the same pictures as qpdf's merge of the same inputs.
TEST(FileMerge, ThreeProducersMergeEveryWay) {
  REQUIRE_MERGE_FIXTURES();
  REQUIRE_TOOL("compare");
  const MergeFixtures& f = MergeFixtures::Get();
  TTempDir dir;
  // The first file is pdflatex's, so that its outline and form lead.
  const std::vector<fs::path> inputs = {f.Latex, f.Ghostscript, f.Cairo, f.Latex};
  const std::string words = Words(f.Latex) + " " + Words(f.Ghostscript) + " " + Words(f.Cairo) + " " + Words(f.Latex);
  std::string quoted;
  for (const fs::path& input : inputs) quoted += ShellQuote(input.string()) + " ";
  ASSERT_EQ(RunCommand("qpdf --empty --pages " + quoted + "-- " + ShellQuote((dir / "qpdf.pdf").string())).ExitCode, 0);
  TTarnwick pdf;
  for (const fs::path& input : inputs) ASSERT_EQ(pdf.AddToFileList(u"Files", W(input)), 1);
  // The list is filled as "Files" and asked for as "fILES" and "files": names of lists are matched
  // without regard to case.
  EXPECT_EQ(pdf.FileListCount(u"fILES"), 4);
  EXPECT_EQ(pdf.MergeFileList(u"files", W(dir / "list.pdf")), 4);
  EXPECT_EQ(pdf.LastErrorCode(), 0);
  EXPECT_EQ(pdf.MergeFileListFast(u"Files", W(dir / "fast.pdf")), 4);
  // The one-pass merge reports in a second list named after the first with "Result" added. Its
  // items count from 1 and stand in the order of the inputs.
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(pdf.FileListItem(u"FilesResult", i), u"File merged successfully, 2 pages");
  for (const char* name : {"list.pdf", "fast.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path merged = dir / name;
    ExpectQpdfAccepts(merged);
    EXPECT_EQ(Pages(merged), 8);
    EXPECT_EQ(Words(merged), words);
    ExpectSameRendering(merged, dir / "qpdf.pdf", 8);
    const std::string json =
        Output("qpdf --json=2 --json-key=outlines --json-key=acroform " + ShellQuote(merged.string()));
    // Both outlines (the one-pass merge keeps only the first), the fields of both forms.
    const auto count = [&](const std::string& Needle) {
      // Counts by searching again one character after each hit. The needles include the JSON key
      // and the closing quote, so a longer title or field name that merely starts alike is not
      // counted.
      size_t n = 0;
      for (size_t at = json.find(Needle); at != std::string::npos; at = json.find(Needle, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("\"title\": \"Alpha\""), std::string(name) == "fast.pdf" ? 1u : 2u);
    // Each copy of the form brings its own field, and the second keeps its name rather than being
    // renamed or joined with the first, so the name is found twice.
    EXPECT_EQ(count("\"fullname\": \"first\""), 2u);
    EXPECT_EQ(count("\"fullname\": \"second\""), 2u);
  }
  // Two files through MergeFiles.
  EXPECT_EQ(pdf.MergeFiles(W(f.Ghostscript), W(f.Latex), W(dir / "two.pdf")), 1);
  ExpectQpdfAccepts(dir / "two.pdf");
  EXPECT_EQ(Words(dir / "two.pdf"), Words(f.Ghostscript) + " " + Words(f.Latex));
  // A later file's fields join a first file without a form, with their
  // default fonts.
  pdf.ClearFileList(u"late");
  for (const fs::path& input : {f.Ghostscript, f.Latex}) pdf.AddToFileList(u"late", W(input));
  EXPECT_EQ(pdf.MergeFileListFast(u"late", W(dir / "late.pdf")), 2);
  for (const char* name : {"two.pdf", "late.pdf"}) {
    SCOPED_TRACE(name);
    const std::string json = Output("qpdf --json=2 --json-key=acroform " + ShellQuote((dir / name).string()));
    EXPECT_NE(json.find("\"fullname\": \"first\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"fullname\": \"second\""), std::string::npos);
  }
  ExpectQpdfAccepts(dir / "late.pdf");
  for (const char* name : {"two.pdf", "late.pdf"}) {
    SCOPED_TRACE(name);
    // The --qdf form writes dictionaries in clear text with their keys in sorted order, so /DR
    // comes before /Fields in the form's dictionary. The piece between these two keys is therefore
    // the default resources, and a font found in it is not just some font elsewhere in the file.
    const std::string expanded =
        Output("qpdf --qdf --object-streams=disable " + ShellQuote((dir / name).string()) + " -");
    const size_t resources = expanded.find("/DR <<");
    ASSERT_NE(resources, std::string::npos);
    const std::string fonts = expanded.substr(resources, expanded.find("/Fields", resources) - resources);
    // The blank after the name keeps a longer name that begins with Helv from matching.
    EXPECT_NE(fonts.find("/Helv "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("/ZaDb "), std::string::npos) << fonts;
  }
}

// A has 3 objects and B has 5. A keeps its numbers 1 to 3, a new form dictionary takes 4, and B's
// numbers rise by 4: root 2 becomes 6, page 3 becomes 7, contents 4 become 8 and font 5 becomes 9.
// The checks below follow this one piece at a time.
TEST(FileMerge, ThreeAndFiveObjectsNumberOneToNine) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::string a = HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
  // B's MediaBox stands on its root and not on its page. The root survives in the output as an
  // intermediate node, so the page still inherits 100 by 100 from it.
  const std::string b = HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length 33 >>\nstream\nBT /F1 9 Tf 5 5 Td (Bee) Tj ET \nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  folio::TMemoryStream first(a), second(b), output;
  TTarnwick pdf;
  ASSERT_EQ(pdf.MergeStreams(first, second, output), 1);
  WriteFileBytes(dir / "out.pdf", output.DataString());
  ExpectQpdfAccepts(dir / "out.pdf");
  const std::string xref = Output("qpdf --show-xref " + ShellQuote((dir / "out.pdf").string()));
  // "uncompressed" means the object lies in the file at an offset of its own and not inside an
  // object stream.
  for (int n = 1; n <= 9; ++n) EXPECT_NE(xref.find(Cat(std::to_string(n), "/0: uncompressed")), std::string::npos) << n;
  EXPECT_EQ(xref.find("10/0"), std::string::npos);
  const auto show = [&](int Number) {
    return Output(Cat("qpdf --show-object=", std::to_string(Number), " ", ShellQuote((dir / "out.pdf").string())));
  };
  // Neither input has a form, yet the output gets an empty one, and the catalog points to it.
  EXPECT_NE(show(4).find("/Fields [ ]"), std::string::npos) << show(4);
  EXPECT_NE(show(1).find("/AcroForm 4 0 R"), std::string::npos);
  EXPECT_NE(show(6).find("/Parent 2 0 R"), std::string::npos) << "B's root hangs under A's";
  // A's root keeps its own page and gains B's old root as a second kid, so Kids names objects 3
  // and 6 while Count gives the 2 pages below them.
  EXPECT_NE(show(2).find("/Kids [ 3 0 R 6 0 R ]"), std::string::npos) << show(2);
  EXPECT_NE(show(2).find("/Count 2"), std::string::npos);
  EXPECT_NE(show(7).find("/Contents 8 0 R"), std::string::npos) << "references move up with B";
  // Size in the trailer is one more than the highest object number: 9 + 1 = 10.
  EXPECT_NE(Output("qpdf --show-object=trailer " + ShellQuote((dir / "out.pdf").string())).find("/Size 10"),
            std::string::npos);
  EXPECT_EQ(Words(dir / "out.pdf"), "Bee");
}

// The outcomes of merges that cannot run as asked.
TEST(FileMerge, RefusedAndPartialMergesLeaveNothing) {
  REQUIRE_MERGE_FIXTURES();
  const MergeFixtures& f = MergeFixtures::Get();
  const TDirectFixtures& direct = TDirectFixtures::Get();
  ASSERT_FALSE(direct.Encrypted.empty());
  const fs::path encrypted = direct.Encrypted.front().Path;
  // Outputs go to dir and the facade's scratch files to temp. Only with a folder of its own can a
  // test tell from its emptiness that nothing was left behind.
  TTempDir dir, temp;
  WriteFileBytes(dir / "damaged.pdf", "%PDF-1.4\nnothing here\n");
  TTarnwick pdf;
  ASSERT_EQ(pdf.SetTempPath(W(temp.Path())), 1);
  // A one-name list is a copy of the file; an empty or missing list merges nothing.
  pdf.AddToFileList(u"one", W(f.Latex));
  EXPECT_EQ(pdf.MergeFileList(u"one", W(dir / "one.pdf")), 1);
  // Equal bytes show that a list of one name is copied and not parsed and written anew.
  EXPECT_EQ(ReadFileBytes(dir / "one.pdf"), ReadFileBytes(f.Latex));
  EXPECT_EQ(pdf.MergeFileList(u"none", W(dir / "none.pdf")), 0);
  pdf.AddToFileList(u"empty", u"x");
  // Clearing reports 1 when there was a list to clear and 0 once it is gone. The merge after it
  // then finds no names and returns 0.
  EXPECT_EQ(pdf.ClearFileList(u"empty"), 1);
  EXPECT_EQ(pdf.ClearFileList(u"empty"), 0);
  EXPECT_EQ(pdf.MergeFileList(u"empty", W(dir / "empty.pdf")), 0);
  struct TCase {
    const char* Name;
    std::vector<fs::path> Inputs;
    int32_t Code;
  };
  // One bad input fails the whole merge, whatever stands around it: an encrypted file gives 410, a
  // damaged one 409, a missing one 401. In the case of three files with the damaged one last, the
  // first two are sound, so the clean-up is also checked when the fault comes late in the list.
  const TCase cases[] = {
      {"encrypted second", {f.Ghostscript, encrypted, f.Cairo}, 410},
      {"damaged third", {f.Ghostscript, f.Cairo, dir / "damaged.pdf"}, 409},
      {"missing second", {f.Ghostscript, dir / "missing.pdf"}, 401},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    pdf.ClearFileList(u"list");
    for (const fs::path& input : c.Inputs) pdf.AddToFileList(u"list", W(input));
    EXPECT_EQ(pdf.MergeFileList(u"list", W(dir / "out.pdf")), 0);
    EXPECT_EQ(pdf.LastErrorCode(), c.Code);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "the temporary files are gone";
  }
  EXPECT_EQ(pdf.MergeFiles(W(f.Ghostscript), W(encrypted), W(dir / "pair.pdf")), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 410);
  EXPECT_FALSE(fs::exists(dir / "pair.pdf"));
  // An output naming an input is refused and the input stays, also by a
  // name that cannot be examined but reads as the input's once "." is
  // resolved.
  const fs::path copy = dir / "copy.pdf";
  // The attempts below name this file as their output. They work on a copy so that a failure of
  // the refusal would not overwrite the fixture shared by the other tests.
  fs::copy_file(f.Ghostscript, copy);
  for (const std::u16string& output : {W(copy), W(copy) + u"/."}) {
    EXPECT_EQ(pdf.MergeFiles(W(copy), W(f.Cairo), output), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 402);
    EXPECT_EQ(pdf.MergeFiles(W(f.Cairo), W(copy), output), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 402);
    EXPECT_EQ(pdf.ExtractFilePages(W(copy), u"", output, u"1"), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 402);
  }
  // After six refused calls, three for each spelling of the output, the file still has the bytes
  // it was copied from.
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(f.Ghostscript));
  // A successful merge after a failure clears the code.
  EXPECT_EQ(pdf.MergeFiles(W(f.Ghostscript), W(f.Cairo), W(dir / "pair.pdf")), 1);
  EXPECT_EQ(pdf.LastErrorCode(), 0);

  // The one-pass merge skips what it cannot use and says why, in list order.
  pdf.ClearFileList(u"fast");
  for (const fs::path& input : {f.Ghostscript, dir / "missing.pdf", encrypted, f.Cairo})
    pdf.AddToFileList(u"fast", W(input));
  EXPECT_EQ(pdf.MergeFileListFast(u"fast", W(dir / "fast.pdf")), 2);
  // Every input gets a line, skipped ones too, so a line's place tells which input it speaks of.
  // Two of the four lines are merges, which is the 2 returned above, and 2 + 2 pages make the 4
  // checked below.
  const std::vector<std::u16string> lines = {u"File merged successfully, 2 pages", u"File does not exist",
                                             u"File is encrypted or may be corrupt",
                                             u"File merged successfully, 2 pages"};
  ASSERT_EQ(pdf.FileListCount(u"fastResult"), 4);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(pdf.FileListItem(u"fastresult", i), lines[static_cast<size_t>(i - 1)]);
  EXPECT_EQ(Pages(dir / "fast.pdf"), 4);
  pdf.ClearFileList(u"few");
  for (const fs::path& input : {dir / "damaged.pdf", f.Cairo}) pdf.AddToFileList(u"few", W(input));
  // With the damaged file skipped only one usable file is left, and that is no merge: the result
  // is 0 and nothing is written. A list that had only one name from the start is copied instead,
  // as the next block shows.
  EXPECT_EQ(pdf.MergeFileListFast(u"few", W(dir / "few.pdf")), 0);
  EXPECT_EQ(pdf.FileListItem(u"fewResult", 1), u"File is encrypted or may be corrupt");
  EXPECT_FALSE(fs::exists(dir / "few.pdf"));
  // A one-name list copies the file whatever it holds, with the page count
  // of a plain file (none is read of an encrypted one); a missing file
  // gives no line and no output.
  struct TSingle {
    fs::path Input;
    int32_t Result;
    std::vector<std::u16string> Lines;
  };
  const TSingle singles[] = {
      {f.Ghostscript, 1, {u"File merged successfully, 2 pages"}},
      {encrypted, 1, {u"File merged successfully, 0 pages"}},
      {dir / "damaged.pdf", 1, {u"File merged successfully, 0 pages"}},
      {dir / "missing.pdf", 0, {}},
  };
  for (const TSingle& single : singles) {
    SCOPED_TRACE(single.Input);
    // Removes what the case before left, so that the last check of a round speaks of this round.
    // Removing a file that is not there is no error.
    fs::remove(dir / "single.pdf");
    pdf.ClearFileList(u"single");
    pdf.AddToFileList(u"single", W(single.Input));
    EXPECT_EQ(pdf.MergeFileListFast(u"single", W(dir / "single.pdf")), single.Result);
    // ASSERT and not EXPECT, because the loop below asks for exactly this many lines.
    ASSERT_EQ(pdf.FileListCount(u"singleResult"), static_cast<int32_t>(single.Lines.size()));
    for (size_t i = 0; i < single.Lines.size(); ++i)
      EXPECT_EQ(pdf.FileListItem(u"singleResult", static_cast<int32_t>(i + 1)), single.Lines[i]);
    if (single.Result == 1) {
      EXPECT_EQ(ReadFileBytes(dir / "single.pdf"), ReadFileBytes(single.Input));
    } else {
      EXPECT_FALSE(fs::exists(dir / "single.pdf"));
    }
  }
}

// A file whose page-tree root has no Count (its pages sit in a node of
// their own) merged before or after another, and its pages extracted: every
// output tree counts the pages it holds, as poppler, qpdf and mutool find them.
TEST(FileMerge, OutputTreesCountThePagesTheyHold) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  const fs::path countless = dir / "countless.pdf";
  WriteFileBytes(countless, RootWithoutCountPDF());
  const fs::path plain = dir / "plain.pdf";
  // The widths 333 and 444 differ from the 222 looked for after the loop, so a page can be traced
  // to its file by its size.
  WriteFileBytes(plain,
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 333 300] >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 444 300] >>"}));
  TTarnwick pdf;
  // Clears the list first, since a name's list lives on in the facade and the inputs of the case
  // before would otherwise be merged again. On the first call there is nothing to clear, and the
  // return value is ignored.
  const auto fast = [&](const std::vector<fs::path>& Inputs, const fs::path& Out) {
    pdf.ClearFileList(u"fast");
    for (const fs::path& input : Inputs) pdf.AddToFileList(u"fast", W(input));
    return pdf.MergeFileListFast(u"fast", W(Out));
  };
  const auto list = [&](const std::vector<fs::path>& Inputs, const fs::path& Out) {
    pdf.ClearFileList(u"list");
    for (const fs::path& input : Inputs) pdf.AddToFileList(u"list", W(input));
    return pdf.MergeFileList(u"list", W(Out));
  };
  // Result is what the call returns, which differs in kind: MergeFiles and ExtractFilePages give 1
  // for success, the list merges give the number of files merged. Pages is what the output has to
  // hold; three files of 2 pages give a Result of 3 and 6 Pages.
  struct TCase {
    const char* Name;
    std::function<int32_t(const fs::path& Out)> Make;
    int32_t Result;
    int Pages;
  };
  // The extraction has to stay last: the check after the loop reads the out.pdf that it leaves
  // behind.
  const TCase cases[] = {
      {"pair, countless second", [&](const fs::path& Out) { return pdf.MergeFiles(W(plain), W(countless), W(Out)); }, 1,
       4},
      {"pair, countless first", [&](const fs::path& Out) { return pdf.MergeFiles(W(countless), W(plain), W(Out)); }, 1,
       4},
      {"one pass, countless second",
       [&](const fs::path& Out) {
         return fast({plain, countless}, Out);
       },
       2, 4},
      {"one pass, countless first and last",
       [&](const fs::path& Out) {
         return fast({countless, plain, countless}, Out);
       },
       3, 6},
      {"pairwise list",
       [&](const fs::path& Out) {
         return list({countless, countless, plain}, Out);
       },
       3, 6},
      {"extraction", [&](const fs::path& Out) { return pdf.ExtractFilePages(W(countless), u"", W(Out), u"2,1"); }, 1,
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path out = dir / "out.pdf";
    fs::remove(out);
    ASSERT_EQ(c.Make(out), c.Result);
    ExpectQpdfAccepts(out);
    ExpectPageTreeHolds(out, c.Pages);
  }
  // The extraction took page 2 first.
  EXPECT_NE(Boxes(dir / "out.pdf").find("Page    1 size:  222 x 300"), std::string::npos) << Boxes(dir / "out.pdf");
  // The one-pass merge's status line counts the pages found.
  fast({plain, countless}, dir / "out.pdf");
  EXPECT_EQ(pdf.FileListItem(u"fastResult", 2), u"File merged successfully, 2 pages");
}

// The widths of the pages pdfinfo finds in a file, in order.
std::vector<int> PageWidths(const fs::path& Pdf) {
  std::vector<int> widths;
  const std::string info = Output("pdfinfo -f 1 -l 99 " + ShellQuote(Pdf.string()));
  // Only a whole number directly before " x" is captured, so "size:  222 x 300" gives 222, while a
  // width with a fraction would not match and its page would be missing from the result. The test
  // files here use whole points.
  static const std::regex kSize(R"(Page +\d+ size: +(\d+) x)");
  for (std::sregex_iterator it(info.begin(), info.end(), kSize), end; it != end; ++it) {
    widths.push_back(std::stoi((*it)[1].str()));
  }
  return widths;
}

// Page trees whose counts are wrong, or that list a page twice, are taken
// as qpdf takes them, the pages as the tree lists them: extracted whole and
// merged before and after another file, each output holds the pages qpdf's
// own copy holds (`qpdf --empty --pages`). A tree qpdf cannot walk (a loop,
// a node listed twice, Kids that is no array) is refused with 409.
TEST(FileMerge, PageTreesAreTakenAsQpdfTakesThem) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  const fs::path partner = dir / "partner.pdf";
  WriteFileBytes(partner, HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"}));
  // Catalog 1, root 2, pages 3 and 4 (101 and 102 points wide), node 5.
  const auto tree = [](const std::string& Root, const std::string& Node = "<< /Type /Pages /Kids [] /Count 0 >>",
                       int Parent = 2) {
    // The two widths serve as the pages' names in the results: a root that lists 3, 4 and 3 shows
    // up as the widths 101, 102, 101. Parent has to be 5 in files where the pages hang under the
    // node and not under the root.
    const auto page = [&](int Width) {
      return Cat("<< /Type /Page /Parent ", std::to_string(Parent), " 0 R /MediaBox [0 0 ", std::to_string(Width),
                 " 200] >>");
    };
    return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", Root, page(101), page(102), Node});
  };
  struct TCase {
    const char* Name;
    std::string File;
  };
  const TCase cases[] = {
      {"a negative count", tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count -1 >>")},
      {"a count too high", tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 50 >>")},
      {"a count of 9,999,999,999", tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 9999999999 >>")},
      {"a page listed twice", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>")},
      {"a page listed twice, counted once", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 2 >>")},
      {"a node listed twice", tree("<< /Type /Pages /Kids [5 0 R 5 0 R] /Count 4 >>",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>", 5)},
      {"a loop", tree("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 2 0 R] /Count 1 >>")},
      {"Kids that is no array", tree("<< /Type /Pages /Kids 3 0 R /Count 1 >>")},
  };
  const fs::path input = dir / "tree.pdf";
  for (const TCase& c : cases) {
    WriteFileBytes(input, c.File);
    struct TCopy {
      const char* Name;
      std::string Qpdf;  // qpdf's arguments after --pages
      std::function<int32_t(TTarnwick& Pdf, const fs::path& Out)> Run;
    };
    // Each copy is described twice, once as qpdf's arguments and once as a call of the facade. In
    // qpdf's ranges z is the last page. The facade's "1-9999" runs far past the end of these
    // files, and only the pages that exist are expected in the output.
    const TCopy copies[] = {
        {"extraction", Cat(ShellQuote(input.string()), " 1-z"),
         [&](TTarnwick& Pdf, const fs::path& Out) { return Pdf.ExtractFilePages(W(input), u"", W(Out), u"1-9999"); }},
        {"merge, first", Cat(ShellQuote(input.string()), " 1-z ", ShellQuote(partner.string()), " 1-z"),
         [&](TTarnwick& Pdf, const fs::path& Out) { return Pdf.MergeFiles(W(input), W(partner), W(Out)); }},
        {"merge, second", Cat(ShellQuote(partner.string()), " 1-z ", ShellQuote(input.string()), " 1-z"),
         [&](TTarnwick& Pdf, const fs::path& Out) { return Pdf.MergeFiles(W(partner), W(input), W(Out)); }},
    };
    for (const TCopy& copy : copies) {
      SCOPED_TRACE(Cat(c.Name, ", ", copy.Name));
      const fs::path ours = dir / "ours.pdf";
      const fs::path theirs = dir / "theirs.pdf";
      fs::remove(ours);
      fs::remove(theirs);
      // qpdf exits with 2 on errors and with 3 when it only warned and still wrote its file, so
      // anything but 2 counts as a copy. What is expected of the facade is thus taken from the
      // installed qpdf and not written down case by case.
      const bool qpdfCopied =
          RunCommand(Cat("qpdf --empty --pages ", copy.Qpdf, " -- ", ShellQuote(theirs.string()), " 2>/dev/null"))
              .ExitCode != 2;
      // A new object for every copy, so the error code read below can only come from this one
      // call.
      TTarnwick pdf;
      const int32_t result = copy.Run(pdf, ours);
      ASSERT_EQ(result, qpdfCopied ? 1 : 0) << pdf.LastErrorCode();
      if (!qpdfCopied) {
        EXPECT_EQ(pdf.LastErrorCode(), 409);
        EXPECT_FALSE(fs::exists(ours));
        continue;
      }
      // The widths compare the pages and their order as poppler walks the tree; the next check
      // compares qpdf's own count. A tree that the two readers took differently would fail one of
      // them.
      EXPECT_EQ(PageWidths(ours), PageWidths(theirs));
      EXPECT_EQ(Output("qpdf --show-npages " + ShellQuote(ours.string())),
                Output("qpdf --show-npages " + ShellQuote(theirs.string())));
    }
  }
}

TEST(FileMerge, AFileSizeLimitGives403AndNoOutput) {
  REQUIRE_MERGE_FIXTURES();
  // The fixtures are built here, before the fork. In the child their files would run into the size
  // limit.
  const MergeFixtures& f = MergeFixtures::Get();
  TTempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child lowers the limit, because an ordinary process could not raise the hard limit
  // again and every later test would suffer. It leaves by _exit, which runs no destructors and no
  // exit handlers, so it does not delete the temporary folders that the parent still uses.
  if (child == 0) {
    // Writes past 4 KiB fail with EFBIG instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TTarnwick pdf;
    const int32_t merged = pdf.MergeFiles(W(f.Latex), W(f.Ghostscript), W(dir / "out.pdf"));
    const int32_t extracted = pdf.ExtractFilePages(W(f.Latex), u"", W(dir / "part.pdf"), u"1-2");
    // Read after both calls, so this is the code of the extraction; of the merge only the result 0
    // is checked.
    const int32_t code = pdf.LastErrorCode();
    ::_exit(merged == 0 && extracted == 0 && code == 403 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has not exited, so a crash or an unhandled SIGXFSZ fails here as
  // well as a wrong result.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  EXPECT_FALSE(fs::exists(dir / "part.pdf"));
  // The folder has to be quite empty, which also rules out a half-written file under some
  // temporary name beside the outputs.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Damaged and hostile files: every operation ends with a code of its table
// or a written file that poppler reads, never a crash, a hang or a partial file.
TEST(FileMerge, HostileFilesEndWithACodeOrAReadableFile) {
  REQUIRE_MERGE_FIXTURES();
  REQUIRE_TOOL("pdfinfo");
  const MergeFixtures& f = MergeFixtures::Get();
  const std::string sound = ReadFileBytes(f.Ghostscript);
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
  std::string deep = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Deep ";
  // 5,000 arrays inside one another, properly closed: the syntax is correct, but a reader that
  // calls itself for each level may run out of stack.
  deep += std::string(5000, '[') + std::string(5000, ']') + " >>";
  std::string farOffsets =
      HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page});
  // Rewrites the cross-reference entry of the object at offset 15. Both texts are 18 characters
  // long, so nothing after the entry moves. The new offset lies past the end of the file and is
  // also too large for 32 bits. If the header written by HandMadePDF changed its length, find
  // would return npos and replace would throw.
  farOffsets.replace(farOffsets.find("0000000015 00000 n"), 18, "9999999999 00000 n");
  struct THostile {
    const char* Name;
    std::string Bytes;
  };
  const THostile hostile[] = {
      {"self-kid root",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", page})},
      {"huge count",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", page})},
      {"kids no array",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R /Count 1 >>", page})},
      {"no pages", HandMadePDF({"<< /Type /Catalog >>"})},
      {"deep nesting",
       HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", deep})},
      {"offset past the end", farOffsets},
      {"cut in half", sound.substr(0, sound.size() / 2)},
      {"header only", "%PDF-1.7\n"},
  };
  TTempDir dir;
  TTarnwick pdf;
  // The codes that may come back for a bad input. 402, given when the output names an input, is
  // left out because no call below does that, so meeting it would be a failure.
  const std::set<int32_t> codes = {401, 403, 404, 409, 410, 412};
  for (const THostile& h : hostile) {
    SCOPED_TRACE(h.Name);
    const fs::path input = dir / "hostile.pdf";
    WriteFileBytes(input, h.Bytes);
    // Judges one operation and must be called right after it, since the error code is read from
    // the facade at this point. It also removes the output, because the next operation uses the
    // same name and has to start without it.
    const auto outcome = [&](int32_t Result, const fs::path& Out) {
      if (Result == 0) {
        EXPECT_TRUE(codes.contains(pdf.LastErrorCode())) << pdf.LastErrorCode();
        EXPECT_FALSE(fs::exists(Out));
      } else {
        EXPECT_EQ(RunCommand("pdfinfo " + ShellQuote(Out.string()) + " >/dev/null 2>&1").ExitCode, 0);
        ExpectQpdfAccepts(Out);
      }
      fs::remove(Out);
    };
    outcome(pdf.MergeFiles(W(f.Ghostscript), W(input), W(dir / "merged.pdf")), dir / "merged.pdf");
    outcome(pdf.MergeFiles(W(input), W(f.Ghostscript), W(dir / "merged.pdf")), dir / "merged.pdf");
    outcome(pdf.ExtractFilePages(W(input), u"", W(dir / "part.pdf"), u"1-3"), dir / "part.pdf");
    // Analysing writes nothing, so there is no output to judge. Some of these files may well be
    // analysed; only a refusal has to carry one of the codes.
    const TTarnwickID id = pdf.AnalyseFile(W(input), u"");
    if (id == 0) {
      EXPECT_TRUE(codes.contains(pdf.LastErrorCode())) << pdf.LastErrorCode();
    }
    pdf.ClearFileList(u"hostile");
    for (const fs::path& name : {f.Ghostscript, input, f.Cairo}) pdf.AddToFileList(u"hostile", W(name));
    const int32_t merged = pdf.MergeFileListFast(u"hostile", W(dir / "fast.pdf"));
    // The two sound files around the hostile one are enough for a merge, so the result is 2
    // without it or 3 with it, never 0.
    EXPECT_GE(merged, 2);
    const std::u16string line = pdf.FileListItem(u"hostileResult", 2);
    EXPECT_TRUE(line == u"File is encrypted or may be corrupt" || line == u"File is corrupt" ||
                line.starts_with(u"File merged successfully"))
        << folio::pdf::WideToUTF8(line);
    outcome(merged, dir / "fast.pdf");
  }
}

// A page of the words Text in Helvetica.
std::string WordsPagePDF(const std::string& Text) {
  // Text is put between the parentheses of a PDF string as it stands, so it should hold no
  // backslash and no unpaired parenthesis.
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> "
                      "/Contents 5 0 R >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      HandMadeStream("", Cat("BT /F1 12 Tf 20 100 Td (", Text, ") Tj ET"))});
}

// A file of the list whose page's font no reader reads (qpdf reads the
// page without it, and every whole copy of it is refused) is left out of
// the one-pass merge as corrupt, wherever it stands, and the others are
// merged; a line never says a file was merged into an output that was not
// written.
TEST(FileMerge, OnePassMergeLeavesOutAFileItCannotCopy) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  const fs::path first = dir / "first.pdf";
  const fs::path second = dir / "second.pdf";
  const fs::path corrupt = dir / "corrupt.pdf";
  WriteFileBytes(first, WordsPagePDF("First words"));
  WriteFileBytes(second, WordsPagePDF("Second words"));
  WriteFileBytes(corrupt, FontInADamagedObjectStream());
  // Makes sure of the file before the test leans on it: exit code 3 means that qpdf found only
  // things to warn about, and it still counts one page. The damage thus shows only when the page's
  // objects are copied.
  EXPECT_EQ(RunCommand(Cat("qpdf --check ", ShellQuote(corrupt.string()), " >/dev/null 2>&1")).ExitCode, 3);
  // Standard error is dropped here instead of using Output, which would mix qpdf's warnings into
  // the number.
  EXPECT_EQ(RunCommand(Cat("qpdf --show-npages ", ShellQuote(corrupt.string()), " 2>/dev/null")).Output, "1\n");
  TTarnwick pdf;
  EXPECT_EQ(pdf.MergeFiles(W(first), W(corrupt), W(dir / "pair.pdf")), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 409);
  const std::u16string merged = u"File merged successfully, 1 page";
  struct TCase {
    const char* Name;
    std::vector<fs::path> Inputs;
    int32_t Result;
    std::vector<std::u16string> Lines;
  };
  // In the last case one usable file is left, so nothing is written. The line of the sound file
  // then reads "could not be merged" and not "merged", although nothing is wrong with that file
  // itself. The file listed twice gets its line at both places.
  const TCase cases[] = {
      {"in the middle", {first, corrupt, second}, 2, {merged, u"File is corrupt", merged}},
      {"first", {corrupt, first, second}, 2, {u"File is corrupt", merged, merged}},
      {"twice", {corrupt, first, corrupt, second}, 2, {u"File is corrupt", merged, u"File is corrupt", merged}},
      {"beside one other", {first, corrupt}, 0, {u"File could not be merged", u"File is corrupt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path output = dir / "fast.pdf";
    fs::remove(output);
    pdf.ClearFileList(u"fast");
    for (const fs::path& input : c.Inputs) pdf.AddToFileList(u"fast", W(input));
    EXPECT_EQ(pdf.MergeFileListFast(u"fast", W(output)), c.Result);
    ASSERT_EQ(pdf.FileListCount(u"fastResult"), static_cast<int32_t>(c.Lines.size()));
    for (size_t i = 0; i < c.Lines.size(); ++i) {
      EXPECT_EQ(pdf.FileListItem(u"fastResult", static_cast<int32_t>(i + 1)), c.Lines[i]) << i;
    }
    if (c.Result == 0) {
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    ExpectQpdfAccepts(output);
    // The corrupt file only changes its place among the inputs while the sound ones keep their
    // order, so the same words are right for every case that writes an output.
    EXPECT_EQ(Words(output), "First words Second words");
  }
}

// ------------------------------------------------------------ extraction

TEST(FileExtract, RangesMatchQpdfPages) {
  REQUIRE_MERGE_FIXTURES();
  const MergeFixtures& f = MergeFixtures::Get();
  TTempDir dir;
  TTarnwick pdf;
  struct TCase {
    const char* Range;
    const char* QpdfRange;
  };
  // The ranges cover a reversed run, a list with a blank, a page taken twice, and pages out of
  // order from both nodes of the nested tree. "3-1" gives page 3 unturned at 200 by 250, then
  // pages 2 and 1 at 300 by 400 turned by 90.
  for (const TCase& c : {TCase{"3-1", "3-1"}, TCase{"2, 4", "2,4"}, TCase{"2,2", "2,2"}, TCase{"5,1-2", "5,1-2"}}) {
    SCOPED_TRACE(c.Range);
    const fs::path ours = dir / "ours.pdf";
    const fs::path reference = dir / "reference.pdf";
    ASSERT_EQ(pdf.ExtractFilePages(W(f.Nested), u"", W(ours), folio::pdf::UTF8ToWide(c.Range)), 1);
    EXPECT_EQ(pdf.LastErrorCode(), 0);
    ASSERT_EQ(RunCommand(Cat("qpdf ", ShellQuote(f.Nested.string()), " --pages . ", c.QpdfRange, " -- ",
                             ShellQuote(reference.string())))
                  .ExitCode,
              0);
    ExpectQpdfAccepts(ours);
    // The nested pages inherit their box, rotation and fonts. Equal boxes show that the first two
    // came along with the page, equal words and pictures that the font did.
    EXPECT_EQ(Boxes(ours), Boxes(reference));
    EXPECT_EQ(Words(ours), Words(reference));
    ExpectSameRendering(ours, reference, Pages(reference));
  }
  // A range naming no page of the file writes nothing.
  EXPECT_EQ(pdf.ExtractFilePages(W(f.Nested), u"", W(dir / "none.pdf"), u"7-9"), 0);
  // The file has five pages, so all of 7-9 lies outside it. A range that only runs past the end is
  // cut there and is no error.
  EXPECT_EQ(pdf.LastErrorCode(), 412);
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
  // Pages from a file of Ghostscript keep their fonts.
  ASSERT_EQ(pdf.ExtractFilePages(W(f.Latex), u"", W(dir / "latex.pdf"), u"2"), 1);
  ExpectQpdfAccepts(dir / "latex.pdf");
  EXPECT_NE(Words(dir / "latex.pdf").find("Latex page two"), std::string::npos);
}

TEST(FileExtract, EncryptedFilesKeepTheirEncryption) {
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& direct = TDirectFixtures::Get();
  ASSERT_FALSE(direct.Encrypted.empty());
  TTempDir dir;
  TTarnwick pdf;
  for (const TDirectFixture& fixture : direct.Encrypted) {
    // Objects in enciphered object streams cannot be copied as stored.
    const bool compact =
        Output("qpdf --password=user --show-xref " + ShellQuote(fixture.Path.string())).find(": compressed") !=
        std::string::npos;
    // The wrong password is tried on purpose. Where no object lies in an object stream, the
    // enciphered objects can be copied as they stand without a key, and the extraction is expected
    // to succeed. With object streams the key is needed to get at the objects, and the call gives
    // 404.
    for (const std::string password : {"wrong", "user", "owner"}) {
      SCOPED_TRACE(Cat(fixture.Name, " ", password));
      const fs::path out = dir / "out.pdf";
      fs::remove(out);
      const int32_t done = pdf.ExtractFilePages(W(fixture.Path), folio::pdf::UTF8ToWide(password), W(out), u"2");
      if (compact && password == "wrong") {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(pdf.LastErrorCode(), 404);
        EXPECT_FALSE(fs::exists(out));
        continue;
      }
      ASSERT_EQ(done, 1);
      // The output is opened with the user password whichever password the extraction was given,
      // because the copy keeps the encryption of its source. The revision checked next must be the
      // same as well.
      const TRunResult check = RunCommand("qpdf --password=user --check " + ShellQuote(out.string()) + " 2>&1");
      EXPECT_EQ(check.ExitCode, 0) << check.Output;
      EXPECT_NE(Output("qpdf --password=user --show-encryption " + ShellQuote(out.string()))
                    .find(Cat("R = ", std::to_string(fixture.Revision))),
                std::string::npos);
      EXPECT_EQ(PdfinfoField(Output("pdfinfo -upw user " + ShellQuote(out.string())), "Pages"), "1");
      // The words come out right only if the copied strings and streams still fit the key. An
      // object enciphered for one number and stored under another would turn into garbage here.
      EXPECT_EQ(Words(out, "-upw user"), "Second page text");
    }
  }
}

// ------------------------------------------------------- analysis, metadata

TEST(FileAnalysis, ItemsAgreeWithPdfinfoAndQpdf) {
  REQUIRE_TOOL("pdfinfo");
  const TDirectFixtures& direct = TDirectFixtures::Get();
  ASSERT_FALSE(direct.Plain.empty());
  TTarnwick pdf;
  const fs::path plain = direct.PlainPath("gs");
  const TTarnwickID id = pdf.AnalyseFile(W(plain), u"");
  ASSERT_NE(id, 0);
  const auto item = [&](TTarnwickID Id, int32_t Item) { return folio::pdf::WideToUTF8(pdf.GetAnalysisInfo(Id, Item)); };
  const std::string info = Output("pdfinfo " + ShellQuote(plain.string()));
  // The path comes back in absolute form even if a relative one was given.
  EXPECT_EQ(item(id, 0), fs::absolute(plain).string());
  EXPECT_EQ(item(id, 1), std::to_string(fs::file_size(plain)));
  EXPECT_EQ(item(id, 3), PdfinfoField(info, "Title"));
  EXPECT_EQ(item(id, 7), PdfinfoField(info, "Producer"));
  EXPECT_EQ(item(id, 8), PdfinfoField(info, "PDF version"));
  EXPECT_EQ(item(id, 9), PdfinfoField(info, "Pages"));
  EXPECT_EQ(item(id, 13), "None");
  EXPECT_EQ(item(id, 14), "No");
  // Items 20 to 30 in order, for a file without encryption. Item 23 is "4" and items 24 to 29 are
  // "6", the values that stand for allowed in the checks of the restricted file further down.
  const char* const codes[] = {"0", "2", "2", "4", "6", "6", "6", "6", "6", "6", "11"};
  for (int32_t i = 0; i <= 10; ++i) EXPECT_EQ(item(id, 20 + i), codes[i]) << i;
  for (int32_t i = 41; i <= 43; ++i) EXPECT_EQ(item(id, i), "11");
  // An item number outside the known ones gives empty text, on either side, and is no error that a
  // caller has to catch.
  EXPECT_EQ(item(id, 44), "");
  EXPECT_EQ(item(id, -1), "");
  // The second call finds the id gone and returns 0, and an item asked of a deleted id is empty
  // text.
  EXPECT_EQ(pdf.DeleteAnalysis(id), 1);
  EXPECT_EQ(pdf.DeleteAnalysis(id), 0);
  EXPECT_EQ(item(id, 0), "");
  // Encrypted files: which password opened them, as qpdf tells.
  for (const TDirectFixture& fixture : direct.Encrypted) {
    SCOPED_TRACE(fixture.Name);
    // Two analyses of the same file are held at once under ids of their own, and each remembers
    // the password it was opened with.
    const TTarnwickID owner = pdf.AnalyseFile(W(fixture.Path), u"owner");
    const TTarnwickID user = pdf.AnalyseFile(W(fixture.Path), u"user");
    ASSERT_NE(owner, 0);
    ASSERT_NE(user, 0);
    EXPECT_EQ(item(owner, 13), "Owner");
    EXPECT_EQ(item(user, 13), "User");
    // Code 2 (item 22): whether the file was opened as its owner.
    EXPECT_EQ(item(owner, 22), "2");
    EXPECT_EQ(item(user, 22), "3");
    EXPECT_EQ(item(user, 3), PdfinfoField(Output("pdfinfo -upw user " + ShellQuote(fixture.Path.string())), "Title"));
    EXPECT_NE(Output("qpdf --password=owner --show-encryption " + ShellQuote(fixture.Path.string()))
                  .find(Cat("R = ", std::to_string(fixture.Revision))),
              std::string::npos);
    EXPECT_EQ(pdf.AnalyseFile(W(fixture.Path), u"wrong"), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 404);
  }
  EXPECT_EQ(pdf.AnalyseFile(u"/nonexistent/file.pdf", u""), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 401);
  // Every information entry as pdfinfo prints it.
  const TTarnwickID again = pdf.AnalyseFile(W(plain), u"");
  const char* const entries[] = {"Author", "Title", "Subject", "Keywords", "Creator", "Producer"};
  // The entries are items 2 to 7 in this order, from Author at 2 + 0 to Producer at 2 + 5.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(item(again, 2 + i), PdfinfoField(info, entries[i])) << entries[i];
  // A file that forbids printing, changes and copying: the codes follow qpdf's permission lines.
  TTempDir dir;
  const fs::path restricted = dir / "restricted.pdf";
  // The first password is the user's, the second the owner's. With AES switched off a 128-bit key
  // means RC4, which newer releases of qpdf write only when --allow-weak-crypto is given.
  ASSERT_EQ(RunCommand(Cat("qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n --print=none --modify=form "
                           "--extract=n -- ",
                           ShellQuote(plain.string()), " ", ShellQuote(restricted.string())))
                .ExitCode,
            0);
  std::map<std::string, bool> qpdf = QpdfPermissions(restricted);
  // operator[] of a map adds a missing key with the value false. Without this check a permission
  // line that qpdf words differently would read as forbidden, and the comparisons below would be
  // made against nothing.
  ASSERT_EQ(qpdf.size(), 8u);
  // Opened with the user password, since the restrictions are meant for the user and not for the
  // owner.
  const TTarnwickID limited = pdf.AnalyseFile(W(restricted), u"user");
  ASSERT_NE(limited, 0);
  const auto code = [](bool Allowed) { return Allowed ? "6" : "5"; };
  // Printing alone has "4" for allowed; the other permissions use "6". Forbidden is "5" for all of
  // them.
  EXPECT_EQ(item(limited, 23), qpdf["print low resolution"] ? "4" : "5");
  EXPECT_EQ(item(limited, 24), code(qpdf["modify other"]));
  EXPECT_EQ(item(limited, 25), code(qpdf["extract for any purpose"]));
  EXPECT_EQ(item(limited, 26), code(qpdf["modify annotations"]));
  EXPECT_EQ(item(limited, 27), code(qpdf["modify forms"]));
  EXPECT_EQ(item(limited, 28), code(qpdf["extract for accessibility"]));
  EXPECT_EQ(item(limited, 29), code(qpdf["modify document assembly"]));
  EXPECT_EQ(item(limited, 30), "8") << "128-bit RC4";
  // The form's field count, as qpdf lists the fields of pdflatex's form.
  REQUIRE_MERGE_FIXTURES();
  const fs::path latex = MergeFixtures::Get().Latex;
  const std::string json = Output("qpdf --json=2 --json-key=acroform " + ShellQuote(latex.string()));
  size_t fields = 0;
  for (size_t at = json.find("\"fullname\""); at != std::string::npos; at = json.find("\"fullname\"", at + 1)) ++fields;
  // Without at least one field the comparison below could hold as 0 against 0 and prove nothing.
  ASSERT_GT(fields, 0u);
  const TTarnwickID form = pdf.AnalyseFile(W(latex), u"");
  EXPECT_EQ(item(form, 31), std::to_string(fields));
  EXPECT_EQ(item(form, 9), PdfinfoField(Output("pdfinfo " + ShellQuote(latex.string())), "Pages"));
}

TEST(FileAnalysis, MetadataAgreesWithPdfinfo) {
  REQUIRE_TOOL("pdfinfo");
  const TDirectFixtures& direct = TDirectFixtures::Get();
  ASSERT_FALSE(direct.Plain.empty());
  TTarnwick pdf;
  const fs::path plain = direct.PlainPath("gs");
  const std::string meta = Output("pdfinfo -meta " + ShellQuote(plain.string()));
  ASSERT_NE(meta.find("x:xmpmeta"), std::string::npos);
  // The bytes widened through the code page, as pdfinfo prints them.
  const std::string bytes = folio::WideToAnsiLossy(pdf.GetFileMetadata(W(plain), u""));
  // An empty string is found in any text, so the search below would succeed for missing metadata
  // too. Asking for more than 200 bytes first gives it something to find.
  ASSERT_GT(bytes.size(), 200u);
  EXPECT_NE(meta.find(bytes), std::string::npos);
  for (const TDirectFixture& fixture : direct.Encrypted) {
    SCOPED_TRACE(fixture.Name);
    const std::string theirs = Output("pdfinfo -meta -upw user " + ShellQuote(fixture.Path.string()));
    const std::string mine = folio::WideToAnsiLossy(pdf.GetFileMetadata(W(fixture.Path), u"user"));
    ASSERT_GT(mine.size(), 200u);
    // Poppler deciphers metadata that qpdf left in clear text; the
    // encrypted files were made from the plain one, whose metadata they keep.
    if (fixture.Name == "r4aesmeta") {
      EXPECT_EQ(mine, bytes);
    } else {
      EXPECT_NE(theirs.find(mine), std::string::npos);
    }
    // A refused file and a file without metadata both give empty text, so a caller has to look at
    // the error code: 404 here, 0 at the end of the test.
    EXPECT_EQ(pdf.GetFileMetadata(W(fixture.Path), u"wrong"), u"");
    EXPECT_EQ(pdf.LastErrorCode(), 404);
  }
  // A file without metadata: empty text, no error.
  const TDirectFixture* img = nullptr;
  for (const TDirectFixture& fixture : direct.Plain) {
    // The pointer refers to an element of the shared fixtures, which outlive the test.
    if (fixture.Name == "img") img = &fixture;
  }
  ASSERT_NE(img, nullptr);
  // The check is made only if poppler finds no metadata in that file either, since this depends on
  // what the tool that made it writes.
  if (Output("pdfinfo -meta " + ShellQuote(img->Path.string())).find("xmpmeta") == std::string::npos) {
    EXPECT_EQ(pdf.GetFileMetadata(W(img->Path), u""), u"");
    // The calls with the wrong password in the loop left 404 behind, so 0 also shows that a
    // successful call clears the code.
    EXPECT_EQ(pdf.LastErrorCode(), 0);
  }
}

}  // namespace
}  // namespace folio::test

// Files other programs make, with outlines, named destinations, page labels
// and attached files: the engine reads what the tools read, edits them, and
// the tools read the saved result as the engine does.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"
#include "tests/pdf/core/OutlineFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using test::BlankWithPages;
using test::EngineOutline;
using test::EnginePage;
using test::PopplerDests;
using test::QpdfOutline;

// Runs a Python script of the system's interpreter; the file it makes.
void RunPython(const TTempDir& Dir, const std::string& Script) {
  // The script runs inside the temporary directory, so the bare file names it saves to, such as
  // c.pdf, end up there. A failed assertion leaves only this helper; the calling test goes on and
  // then fails when it loads the file.
  WriteFileBytes(Dir / "make.py", Script);
  const auto run = RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && /usr/bin/python3 make.py", true);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
}

// Every page's label as pikepdf gives it, one a line.
std::string PikepdfLabels(const std::string& Path) {
  // The path travels as an argument and not inside the script text, so it needs quoting for the
  // shell alone. Python's print ends each label with a newline, which EngineLabels imitates.
  const auto run =
      RunCommand("/usr/bin/python3 -c " +
                 ShellQuote("import pikepdf,sys\npdf = pikepdf.open(sys.argv[1])\nfor p in pdf.pages: print(p.label)") +
                 " " + ShellQuote(Path));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run.Output;
}

std::string EngineLabels(TPDFDocument& Doc) {
  std::string lines;
  // Pages count from 1. The newline after each label, the last one included, matches the output of
  // PikepdfLabels, so the two strings can be compared directly.
  for (int32_t page = 1; page <= Doc.PageCount(); ++page) lines += WideToUTF8(Doc.GetPageLabel(page)) + "\n";
  return lines;
}

std::map<std::string, int32_t> EngineDests(TPDFDocument& Doc) {
  std::map<std::string, int32_t> dests;
  TPDFDictionary* root = Doc.GetNameTreeRoot("Dests");
  // A document without a Dests tree gives an empty map, which equals a tool reading that lists no
  // names.
  if (!root) return dests;
  const TPDFNameTree tree(Doc.Structure(), root);
  // Keys count from 1. The tree supplies only the names; the page comes from a lookup by name, so
  // this also tests that each listed key can be found. Equal keys fall together into one entry.
  for (int32_t i = 1; i <= tree.KeyCount(); ++i) dests[tree.KeyName(i)] = EnginePage(Doc, tree.KeyName(i));
  return dests;
}

// Each attached file's bytes as pdfdetach saves them equal the engine's.
void ExpectAttachmentsAsPoppler(TPDFDocument& Doc, const TTempDir& Dir, const std::string& Path) {
  const auto list = RunCommand("pdfdetach -list " + ShellQuote(Path));
  ASSERT_EQ(list.ExitCode, 0);
  // The listing begins with the number of files, so the text up to the first space is the count:
  // "3 embedded files" gives "3".
  EXPECT_EQ(list.Output.substr(0, list.Output.find(' ')), std::to_string(Doc.EmbeddedFileCount())) << list.Output;
  for (int32_t index = 1; index <= Doc.EmbeddedFileCount(); ++index) {
    // pdfdetach and the engine both number files from 1, so comparing by index also checks that
    // they agree on the order.
    const std::string out = (Dir / Cat("detached", std::to_string(index))).string();
    ASSERT_EQ(RunCommand(Cat("pdfdetach -save ", std::to_string(index), " -o ", ShellQuote(out), " ", ShellQuote(Path)))
                  .ExitCode,
              0);
    EXPECT_EQ(Doc.GetEmbeddedFileContentToString(index), ReadFileBytes(out)) << index;
  }
}

// Reads the file, compares every reading with the tools', and returns the
// loaded document.
void ExpectReadingsAsTools(TPDFDocument& Doc, const TTempDir& Dir, const std::string& Path) {
  // The caller owns Doc and goes on using it once it is loaded here, which is why the document is
  // handed in.
  ASSERT_EQ(Doc.LoadFromFile(NativePathToWide(Path), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(EngineOutline(Doc), QpdfOutline(Path));
  EXPECT_EQ(EngineDests(Doc), PopplerDests(Path));
  EXPECT_EQ(EngineLabels(Doc), PikepdfLabels(Path));
  ExpectAttachmentsAsPoppler(Doc, Dir, Path);
}

// Adds an item under the first one, a named destination, a label range and
// an attached file, saves, and checks the tools read the result as the
// engine does.
void EditAndCompare(TPDFDocument& Doc, const TTempDir& Dir) {
  // The file must already have an outline, because the new item is placed under its first entry.
  TPDFIndRef* first = Doc.FirstOutline();
  ASSERT_NE(first, nullptr);
  // Taken before the new item exists, so that the saved file can be checked for exactly one more.
  const int32_t items = Doc.OutlineCount();
  ASSERT_NE(Doc.NewOutline(first, u"Added \u00fc", Doc.PageCount(), 100), nullptr);
  ASSERT_TRUE(Doc.NewNamedDestination("zz-added",
                                      Doc.CreateDestination(Doc.PageTree()->CreatePageRef(1), 0, 2, 0, 0, 0, 0, true)));
  // The range starts at the last page, so earlier labels stay as they are. Style R with start 4
  // and prefix "Z-" makes that page "Z-IV".
  Doc.AddPageLabelEntry(Doc.PageCount(), "R", 4, u"Z-");
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end: three control bytes and the five letters of "added" make 8.
  WriteFileBytes(Dir / "added.bin", std::string("\0\1\2added", 8));
  // The name sorts after those already in the test files, such as "file2.txt" and "data.bin", so
  // the new file is the last one and can be read back below at index EmbeddedFileCount().
  ASSERT_TRUE(Doc.AttachFile(
      "zz-added.bin", Doc.MakeEmbeddedFileSpec(NativePathToWide((Dir / "added.bin").string()), "application/x-y")));
  const std::string saved = (Dir / "edited.pdf").string();
  ASSERT_TRUE(Doc.SaveToFile(NativePathToWide(saved)));
  // qpdf exits with 0 only if it finds neither errors nor warnings.
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(saved)).ExitCode, 0);
  TPDFDocument reread;
  // All comparisons run again on the saved file, so the old entries are checked along with the
  // added ones.
  ExpectReadingsAsTools(reread, Dir, saved);
  EXPECT_EQ(reread.OutlineCount(), items + 1);
  EXPECT_EQ(EngineDests(reread)["zz-added"], 1);
  EXPECT_EQ(WideToUTF8(reread.GetPageLabel(reread.PageCount())), "Z-IV");
  EXPECT_EQ(reread.GetEmbeddedFileContentToString(reread.EmbeddedFileCount()), std::string("\0\1\2added", 8));
}

TEST(NavigationFilesTest, GhostscriptPdfmarkFile) {
  for (const char* tool : {"gs", "qpdf", "pdfinfo", "pdfdetach"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  // Closed nested items, a Dests tree with Kids and Limits, PageLabels whose
  // Nums is a reference, EmbeddedFiles with Kids, a bare-array OpenAction.
  std::string ps =
      "%!PS\n"
      "[ /Title (Chapter 1) /Page 1 /Count -2 /OUT pdfmark\n"
      "[ /Title (Section 1.1) /Page 2 /OUT pdfmark\n"
      "[ /Title (Section 1.2) /Page 3 /Count -1 /OUT pdfmark\n"
      "[ /Title (Sub 1.2.1) /Page 3 /OUT pdfmark\n"
      "[ /Title (Chapter 2) /Page 3 /Count 1 /OUT pdfmark\n"
      "[ /Title (Static) /OUT pdfmark\n"
      "[ /Page 2 /View [/Fit] /DOCVIEW pdfmark\n"
      "[ /_objdef {nums} /type /array /OBJ pdfmark\n"
      "[ {nums} 0 [0 << /S /r >> 2 << /S /D /P (A-) /St 3 >>] /PUTINTERVAL pdfmark\n"
      "[ {Catalog} << /PageLabels << /Nums {nums} >> >> /PUT pdfmark\n";
  // Each round defines a stream, fills it and embeds it under a file name. The doubled backslash
  // leaves the \n for PostScript to interpret, so file 0 holds "bytes of file 0" and a line end.
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(k);
    ps += "[ /_objdef {ef" + n + "} /type /stream /OBJ pdfmark\n[ {ef" + n + "} (bytes of file " + n +
          "\\n) /PUT pdfmark\n[ /Name (file" + n + ".txt) /FS << /Type /Filespec /F (file" + n + ".txt) /EF << /F {ef" +
          n + "} >> >> /EMBED pdfmark\n";
  }
  // Three pages with 30 names each give the 90 destinations expected below.
  for (int page = 1; page <= 3; ++page) {
    for (int k = 0; k < 30; ++k)
      ps += Cat("[ /Dest /p", std::to_string(page), "n", std::to_string(k), " /Page ", std::to_string(page),
                " /View [/XYZ 0 ", std::to_string(700 - k), " null] /DEST pdfmark\n");
    ps += "showpage\n";
  }
  WriteFileBytes(dir / "g.ps", ps);
  const std::string path = (dir / "g.pdf").string();
  const auto made = RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(path) + " " +
                                   ShellQuote((dir / "g.ps").string()),
                               true);
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  TPDFDocument doc;
  ExpectReadingsAsTools(doc, dir, path);
  // Nums keys are page indexes from 0: the range at 0 labels the first two pages i and ii, and the
  // one at 2 starts the third page at 3 with the prefix "A-".
  EXPECT_EQ(EngineLabels(doc), "i\nii\nA-3\n");
  EXPECT_EQ(doc.EmbeddedFileCount(), 3);
  EXPECT_EQ(EngineDests(doc).size(), 90u);
  // Makes sure that Ghostscript really split the tree, so the readings above went through Kids and
  // not through a single Names array.
  ASSERT_NE(doc.GetNameTreeRoot("Dests")->FindIndexByKeyName("Kids"), -1);
  const TPDFArray* open = doc.GetOpenActionDestination();
  ASSERT_NE(open, nullptr) << "a bare destination array";
  // DOCVIEW names page 2 counted from 1, while GetPageFromRef counts from 0, hence 1.
  EXPECT_EQ(doc.GetPageFromRef(dynamic_cast<TPDFIndRef*>(open->GetItem(0))), 1);
  EditAndCompare(doc, dir);
}

TEST(NavigationFilesTest, CairoFile) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdfdetach"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  // Outlines with flags, named destinations, prefixed labels; no links.
  RunPython(dir,
            "import cairo\n"
            "s = cairo.PDFSurface('c.pdf', 300, 300)\n"
            "c = cairo.Context(s)\n"
            "a = s.add_outline(cairo.PDF_OUTLINE_ROOT, 'Top \\u00e9', 'page=1 pos=[0 10]', "
            "cairo.PDFOutlineFlags.OPEN)\n"
            "s.add_outline(a, 'Bold child', 'page=2', cairo.PDFOutlineFlags.BOLD)\n"
            "b = s.add_outline(cairo.PDF_OUTLINE_ROOT, 'Italic', 'page=3', cairo.PDFOutlineFlags.ITALIC)\n"
            "s.add_outline(b, 'Inside', 'page=3', 0)\n"
            "for i, label in enumerate(['Intro-1', 'Intro-2', 'B-7']):\n"
            "    s.set_page_label(label)\n"
            "    c.tag_begin(cairo.TAG_DEST, \"name='d%d' x=10 y=20\" % i)\n"
            "    c.rectangle(10, 10, 50, 50); c.fill()\n"
            "    c.tag_end(cairo.TAG_DEST)\n"
            "    c.show_page()\n"
            "s.finish()\n");
  const std::string path = (dir / "c.pdf").string();
  TPDFDocument doc;
  ExpectReadingsAsTools(doc, dir, path);
  EXPECT_EQ(EngineLabels(doc), "Intro-1\nIntro-2\nB-7\n");
  EXPECT_EQ(EngineDests(doc).size(), 3u);
  ASSERT_EQ(doc.OutlineCount(), 4);
  // Pairs of italic and bold in outline order, where children follow their parent: "Top", "Bold
  // child", "Italic", "Inside". GetOutlineFromIndex counts from 1, hence i + 1.
  const std::vector<std::pair<bool, bool>> looks = {{false, false}, {false, true}, {true, false}, {false, false}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(doc.OutlineIsItalic(doc.GetOutlineFromIndex(i + 1)), looks[i].first) << i;
    EXPECT_EQ(doc.OutlineIsBold(doc.GetOutlineFromIndex(i + 1)), looks[i].second) << i;
  }
  EditAndCompare(doc, dir);
}

TEST(NavigationFilesTest, PikepdfFile) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdfdetach"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  // The destinations are direct arrays inside Names, not references, and the tree is one node
  // without Kids or Limits. Page numbers in the script count from 0, and the doubled backslashes
  // leave the escapes for Python to resolve.
  RunPython(dir,
            "import pikepdf\n"
            "from pikepdf import Name, Dictionary, Array, String\n"
            "pdf = pikepdf.new()\n"
            "for i in range(4): pdf.add_blank_page()\n"
            "with pdf.open_outline() as o:\n"
            "    top = pikepdf.OutlineItem('Eins', 0)\n"
            "    top.children.append(pikepdf.OutlineItem('Zwei \\u4e2d', 2))\n"
            "    o.root.append(top)\n"
            "    o.root.append(pikepdf.OutlineItem('Drei', 3))\n"
            "pdf.Root.PageLabels = Dictionary(Nums=Array([0, Dictionary(S=Name.a), 2, Dictionary(P=String('App-'), "
            "S=Name.D, St=5)]))\n"
            "pdf.Root.Names = Dictionary(Dests=Dictionary(Names=Array([String('alpha'), "
            "Array([pdf.pages[1].obj, Name.Fit]), String('beta'), Array([pdf.pages[3].obj, Name.Fit])])))\n"
            "pdf.attachments['data.bin'] = pikepdf.AttachedFileSpec(pdf, b'\\x00\\xffpikepdf bytes', "
            "mime_type='application/octet-stream')\n"
            "pdf.save('p.pdf')\n");
  const std::string path = (dir / "p.pdf").string();
  TPDFDocument doc;
  ExpectReadingsAsTools(doc, dir, path);
  // The second range starts at page index 2 with St 5, so the third page is App-5 and the fourth
  // App-6.
  EXPECT_EQ(EngineLabels(doc), "a\nb\nApp-5\nApp-6\n");
  // The length keeps the leading zero byte: two bytes and the 13 characters of "pikepdf bytes"
  // make 15.
  EXPECT_EQ(doc.GetEmbeddedFileContentToString(1), std::string("\0\xffpikepdf bytes", 15));
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 2), u"application/octet-stream");
  EditAndCompare(doc, dir);
}

TEST(NavigationFilesTest, QpdfAttachedFiles) {
  for (const char* tool : {"qpdf", "pdfdetach"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  // qpdf attaches to an existing file, so the engine first writes a page for it to work on.
  TPDFDocument blank;
  BlankWithPages(blank, 1);
  ASSERT_TRUE(blank.SaveToFile(NativePathToWide((dir / "blank.pdf").string())));
  WriteFileBytes(dir / "one.bin", std::string(5000, '\x7f') + "end");
  // An empty file must still be listed and come back as empty content.
  WriteFileBytes(dir / "two.txt", "");
  const auto added = RunCommand(
      Cat("qpdf ", ShellQuote((dir / "blank.pdf").string()), " --add-attachment ",
          ShellQuote((dir / "one.bin").string()), " --key=one --mimetype=application/x-one -- --add-attachment ",
          ShellQuote((dir / "two.txt").string()), " --key=two --description=Leer -- ",
          ShellQuote((dir / "q.pdf").string())),
      true);
  ASSERT_EQ(added.ExitCode, 0) << added.Output;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide((dir / "q.pdf").string()), u""), TTWKLoadResult::lrOkay);
  ExpectAttachmentsAsPoppler(doc, dir, (dir / "q.pdf").string());
  ASSERT_EQ(doc.EmbeddedFileCount(), 2);
  // The key given to qpdf, not the file name one.bin. The two keys also fix the order: "one" sorts
  // before "two", so it has index 1.
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 5), u"one");
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 2), u"application/x-one");
  // The size in bytes: 5000 fill bytes and the three of "end".
  EXPECT_EQ(doc.GetEmbeddedFileIntProperty(1, 6), 5003);
  EXPECT_EQ(doc.GetEmbeddedFileContentToString(1), std::string(5000, '\x7f') + "end");
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 7), u"Leer");
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 1), u"two.txt");
  EXPECT_EQ(doc.GetEmbeddedFileContentToString(2), "");
}

// The Count table of what we build, as qpdf and mutool read the file.
TEST(NavigationFilesTest, BuiltOutlinesReadByQpdfAndMutool) {
  for (const char* tool : {"qpdf", "mutool"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  TPDFDocument doc;
  BlankWithPages(doc, 3);
  TPDFIndRef* a = doc.NewOutline(nullptr, u"A", 1, 700);
  TPDFIndRef* b = doc.NewOutline(nullptr, u"B", 2, 700);
  TPDFIndRef* c = doc.NewOutline(a, u"C", 2, 500);
  for (const char16_t* title : {u"C1", u"C2", u"C3"}) doc.NewOutline(c, title, 3, 100);
  TPDFIndRef* leaf = doc.NewOutline(b, u"Leaf", 3, 100);
  TPDFIndRef* closed = doc.NewOutline(b, u"Closed", 1, 100);
  for (const char16_t* title : {u"X1", u"X2", u"X3"}) doc.NewOutline(closed, title, 2, 100);
  // Both items are closed before the move and the removals, so these steps have to deal with
  // closed subtrees and not only with open ones.
  doc.CloseOutline(closed);
  doc.CloseOutline(c);
  // C moves from A to B together with its three children and stays closed, as the qpdf listing
  // below shows.
  ASSERT_TRUE(doc.MoveOutline(c, leaf, true));
  // X1 to X3 go with their parent. Once Leaf is removed too, C is the only child of B.
  ASSERT_TRUE(doc.RemoveOutline(closed));
  ASSERT_TRUE(doc.RemoveOutline(leaf));
  const std::string path = (dir / "o.pdf").string();
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide(path)));
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).ExitCode, 0);
  // Each line gives depth, title, page and state. Items without children, such as A after losing
  // C, are listed as open.
  EXPECT_EQ(QpdfOutline(path), "1|A|1|open\n1|B|2|open\n2|C|2|closed\n3|C1|3|open\n3|C2|3|open\n3|C3|3|open\n");
  EXPECT_EQ(test::Written(dynamic_cast<TPDFDictionary*>(doc.GetOutlineRoot()->Obj()), "Count"), "6");
  EXPECT_EQ(test::Written(dynamic_cast<TPDFDictionary*>(b->Obj()), "Count"), "4");
  // A has lost its only child; its Count is then written as 0.
  EXPECT_EQ(test::Written(dynamic_cast<TPDFDictionary*>(a->Obj()), "Count"), "0");
  const std::string shown = RunCommand("mutool show " + ShellQuote(path) + " outline").Output;
  // mutool marks leaves |, open items - and closed ones +.
  EXPECT_EQ(shown,
            "|\t\"A\"\t#page=1&zoom=100,0,92\n-\t\"B\"\t#page=2&zoom=100,0,92\n+\t\t\"C\"\t#page=2&zoom=100,0,292\n"
            "|\t\t\t\"C1\"\t#page=3&zoom=100,0,692\n|\t\t\t\"C2\"\t#page=3&zoom=100,0,692\n"
            "|\t\t\t\"C3\"\t#page=3&zoom=100,0,692\n");
}

}  // namespace
}  // namespace folio::pdf

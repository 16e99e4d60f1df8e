// Whole documents with bookmarks, links, notes, scripts and attachments:
// one made by the facade alone and read by qpdf, poppler and mutool, and
// files made by other tools that survive a load, edits and a save.
#include <string>

#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// The outline as qpdf reads it, one line per item: depth, title, page and
// open state, in document order.
constexpr const char* kOutlineSummary =
    "/usr/bin/python3 -c 'import json,sys\n"
    "def walk(items, depth):\n"
    "  for item in items:\n"
    "    print(depth, item[\"title\"], item[\"destpageposfrom1\"], item[\"open\"])\n"
    "    walk(item[\"kids\"], depth + 1)\n"
    "walk(json.load(sys.stdin)[\"outlines\"], 1)'";

class TarnwickNavigationFiles : public FacadeTest {
protected:
  std::string Outline(const std::string& Path) {
    return RunOk("qpdf --json=2 --json-key=outlines " + ShellQuote(Path) + " | " + kOutlineSummary);
  }
  static bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }
};

TEST_F(TarnwickNavigationFiles, ADocumentMadeByTheFacadeAlone) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("mutool");
  ASSERT_EQ(Pdf.NewPages(2), 3);
  const TTarnwickID chapter = Pdf.NewDestination(3, 0, 2, 0, 0, 0, 0);
  ASSERT_EQ(Pdf.NewNamedDestination(u"Chapter1", chapter), 1);

  // Three levels; every kind of target in every script storage mode.
  int32_t items = 0;
  for (int32_t mode = 0; mode < 3; ++mode) {
    ASSERT_EQ(Pdf.SetJavaScriptMode(mode), 1);
    const TTarnwickID top = Pdf.NewOutline(0, u"Mode " + std::u16string(1, u'0' + mode), 1, 700);
    const TTarnwickID xyz = Pdf.NewOutline(top, u"XYZ", 2, 500);
    Pdf.NewOutline(xyz, u"Deep", 2, 300);
    ASSERT_EQ(Pdf.SetOutlineDestinationZoom(Pdf.NewStaticOutline(top, u"Fit"), 3, 0, -1), 1);
    ASSERT_EQ(Pdf.SetOutlineDestinationZoom(Pdf.NewStaticOutline(top, u"FitH"), 2, 400, -2), 1);
    ASSERT_EQ(Pdf.SetOutlineDestinationFull(Pdf.NewStaticOutline(top, u"FitR"), 1, 0, 5, 10, 700, 300, 400), 1);
    ASSERT_EQ(Pdf.SetOutlineNamedDestination(Pdf.NewStaticOutline(top, u"Named"), u"Chapter1"), 1);
    ASSERT_EQ(Pdf.SetOutlineRemoteDestination(Pdf.NewStaticOutline(top, u"GoToR"), u"C:\\docs\\other.pdf", 2, 0, 1, 0,
                                              700, 0, 0, 1),
              1);
    ASSERT_EQ(Pdf.SetOutlineOpenFile(Pdf.NewStaticOutline(top, u"Launch"), u"notes.txt"), 1);
    ASSERT_EQ(Pdf.SetOutlineWebLink(Pdf.NewStaticOutline(top, u"URI"), u"https://example.org/outline"), 1);
    ASSERT_EQ(Pdf.SetOutlineJavaScript(Pdf.NewStaticOutline(top, u"JavaScript"), u"app.alert('outline');"), 1);
    ASSERT_EQ(Pdf.SetOutlineColor(xyz, 1, 0, 0), 1);
    ASSERT_EQ(Pdf.SetOutlineStyle(xyz, 1, 1), 1);
    if (mode == 1) {
      ASSERT_EQ(Pdf.CloseOutline(top), 1);
    }
    items += 11;
  }
  EXPECT_EQ(Pdf.OutlineCount(), items);

  // Links of every kind, a note with its pop-up, a stamp, the four markups.
  Pdf.SelectPage(1);
  const std::u16string attached = Wide(Dir / "attached.bin");
  std::string bytes;
  for (int i = 0; i < 700; ++i) bytes.push_back(static_cast<char>(i % 251));
  WriteFileBytes(Dir / "attached.bin", bytes);
  ASSERT_EQ(Pdf.AddLinkToPage(50, 750, 100, 20, 2, 600, 1), 1);
  ASSERT_EQ(Pdf.AddLinkToWeb(50, 720, 100, 20, u"https://example.org/link", 1), 1);
  ASSERT_EQ(Pdf.AddLinkToFile(50, 690, 100, 20, u"other.pdf", 2, 700, 1, 0), 1);
  ASSERT_EQ(Pdf.AddLinkToLocalFile(50, 660, 100, 20, u"notes.txt", 2), 1);
  ASSERT_EQ(Pdf.AddLinkToJavaScript(50, 630, 100, 20, u"app.alert('link');", 0), 1);
  ASSERT_EQ(Pdf.AddLinkToDestination(50, 600, 100, 20, chapter, 0), 1);
  ASSERT_EQ(Pdf.AddNoteAnnotation(300, 750, 1, 350, 750, 150, 80, u"Reviewer", u"A note", 1, 1, 0, 1), 1);
  ASSERT_EQ(Pdf.AddStampAnnotation(300, 600, 120, 40, 7, u"Stamp", u"Final", 0, 0, 1, 0), 1);
  for (int32_t markup = 1; markup <= 4; ++markup)
    ASSERT_EQ(Pdf.AddTextMarkupAnnotation(markup, 50, 500 - 30 * markup, 120, 12), 1);
  ASSERT_EQ(Pdf.EmbedFile(u"Attached", attached, u"application/octet-stream"), 1);
  ASSERT_EQ(Pdf.AddLinkToEmbeddedFile(450, 500, 20, 20, Pdf.GetEmbeddedFileID(1), u"File", u"The file", 3, 0), 1);
  EXPECT_EQ(Pdf.AnnotationCount(), 14);

  // Open, page and document actions, two global scripts.
  ASSERT_EQ(Pdf.SetOpenActionDestination(2, 100), 1);
  ASSERT_EQ(Pdf.PageJavaScriptAction(u"O", u"console.println('page');"), 1);
  ASSERT_EQ(Pdf.DocJavaScriptAction(u"WC", u"console.println('closing');"), 1);
  ASSERT_EQ(Pdf.AddGlobalJavaScript(u"first", u"var first = 1;"), 1);
  ASSERT_EQ(Pdf.AddGlobalJavaScript(u"second", u"var second = 2;"), 1);

  const std::string path = SaveChecked().string();
  const std::string outline = Outline(path);
  EXPECT_TRUE(Has(outline, "1 Mode 0 1 True\n2 XYZ 2 True\n3 Deep 2 True\n2 Fit 3 True\n2 FitH 2 True\n")) << outline;
  EXPECT_TRUE(Has(outline, "2 FitR 1 True\n2 Named 3 True\n2 GoToR None True\n")) << outline;
  EXPECT_TRUE(Has(outline, "1 Mode 1 1 False\n")) << outline;
  const std::string dests = RunOk("pdfinfo -dests " + ShellQuote(path));
  EXPECT_TRUE(Has(dests, "Chapter1")) << dests;
  const std::string urls = RunOk("pdfinfo -url " + ShellQuote(path));
  EXPECT_TRUE(Has(urls, "https://example.org/link")) << urls;
  const std::string scripts = RunOk("pdfinfo -js " + ShellQuote(path));
  for (const char* script : {"var first = 1;", "var second = 2;", "console.println('closing');",
                             "console.println('page');", "app.alert('link');"})
    EXPECT_TRUE(Has(scripts, script)) << script << "\n" << scripts;
  RunOk("cd " + Quoted(Dir.Path()) + " && pdfdetach -save 1 -o detached.bin " + ShellQuote(path));
  EXPECT_EQ(ReadFileBytes(Dir / "detached.bin"), bytes);
  const auto show = [&](const std::string& What) {
    return OneLine(RunOk("mutool show " + ShellQuote(path) + " " + What));
  };
  EXPECT_TRUE(Has(show("pages/1/Annots/2"), "/Rect [50 720 150 700]")) << show("pages/1/Annots/2");
  EXPECT_TRUE(Has(show("pages/1/Annots/2"), "/Border [0 0 1]"));
  EXPECT_TRUE(Has(show("pages/1/Annots/2/A"), "/S /URI"));
  EXPECT_TRUE(Has(show("pages/1/Annots/3/A"), "/S /GoToR"));
  EXPECT_TRUE(Has(show("pages/1/Annots/4/A"), "/NewWindow true"));
  EXPECT_TRUE(Has(show("pages/1/Annots/10"), "/QuadPoints [50 470 170 470 50 458 170 458]"))
      << show("pages/1/Annots/10");
  EXPECT_TRUE(Has(show("trailer/Root/OpenAction"), "/S /GoTo"));
}

TEST_F(TarnwickNavigationFiles, FilesOfOtherToolsSurviveEdits) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("gs");
  // reportlab: outlines two levels deep and a web link.
  const std::string made = (Dir / "reportlab.pdf").string();
  RunOk(
      "/usr/bin/python3 -c '\n"
      "from reportlab.pdfgen import canvas\n"
      "c = canvas.Canvas(\"" +
      made +
      "\")\n"
      "for n in range(3):\n"
      "  c.bookmarkPage(\"p%d\" % n)\n"
      "  c.addOutlineEntry(\"Page %d\" % (n + 1), \"p%d\" % n, level=0 if n != 1 else 1)\n"
      "  c.linkURL(\"https://example.org/%d\" % n, (50, 50, 150, 70))\n"
      "  c.drawString(60, 55, \"link\")\n"
      "  c.showPage()\n"
      "c.save()'");
  // Ghostscript's pdfmark: outlines and a link annotation.
  const auto ps = Dir / "marks.ps";
  WriteFileBytes(ps,
                 "[/Title (First) /Page 1 /View [/XYZ 0 700 0] /Count 1 /OUT pdfmark\n"
                 "[/Title (Inside) /Page 2 /OUT pdfmark\n"
                 "[/Title (Second) /Page 2 /OUT pdfmark\n"
                 "[/Rect [50 50 150 70] /Border [0 0 1] /Action << /Subtype /URI /URI (https://example.org/gs) >> "
                 "/Subtype /Link /ANN pdfmark\n"
                 "/Helvetica findfont 12 scalefont setfont 72 720 moveto (one) show showpage\n"
                 "72 720 moveto (two) show showpage\n");
  const std::string marked = (Dir / "pdfmark.pdf").string();
  RunOk("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(marked) + " " + Quoted(ps));
  // qpdf adds an attachment to the reportlab file.
  WriteFileBytes(Dir / "data.txt", "attached by qpdf");
  const std::string attached = (Dir / "attached.pdf").string();
  RunOk("qpdf " + ShellQuote(made) + " --add-attachment " + Quoted(Dir / "data.txt") + " --key=data -- " +
        ShellQuote(attached));

  for (const std::string& source : {attached, marked}) {
    ASSERT_EQ(Pdf.LoadFromFile(Wide(source), u""), 1) << source;
    const std::string before = Outline(source);
    ASSERT_GE(Pdf.OutlineCount(), 3) << source;
    const TTarnwickID first = Pdf.GetOutlineID(1);
    const std::u16string oldTitle = Pdf.OutlineTitle(first);
    ASSERT_EQ(Pdf.SetOutlineTitle(first, u"Renamed"), 1);
    ASSERT_NE(Pdf.NewOutline(0, u"Added", 2, 100), 0);
    const bool hasFile = Pdf.EmbeddedFileCount() == 1;
    if (hasFile) {
      EXPECT_EQ(Pdf.GetEmbeddedFileContentToString(1), "attached by qpdf");
      EXPECT_EQ(Pdf.RemoveEmbeddedFile(1), 1);
    }
    const std::string path = SaveChecked("edited.pdf").string();
    // The outline differs by the edits alone.
    std::string expected = before;
    const std::string oldLine = "1 " + std::string(oldTitle.begin(), oldTitle.end()) + " ";
    ASSERT_EQ(expected.rfind(oldLine, 0), 0u) << expected;
    expected.replace(0, oldLine.size(), "1 Renamed ");
    expected += "1 Added 2 True\n";
    EXPECT_EQ(Outline(path), expected) << source;
    const std::string links = RunOk("pdfinfo -url " + ShellQuote(path));
    EXPECT_EQ(links, RunOk("pdfinfo -url " + ShellQuote(source)));
    if (hasFile) {
      EXPECT_EQ(RunOk("qpdf --list-attachments " + ShellQuote(path)), "");
    }
  }
}

}  // namespace
}  // namespace folio::pdf::test

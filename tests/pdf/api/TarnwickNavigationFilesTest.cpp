// Whole documents with bookmarks, links, notes, scripts and attachments:
// one made by the facade alone and read by qpdf, poppler and mutool, and
// files made by other tools that survive a load, edits and a save.
#include <string>
#include <utility>
#include <vector>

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

// The difference of two files as qpdf reads them, by content: objects are
// named by the path that first reaches them from the catalog (pages first,
// the outline and the name trees last, so that edits there rename nothing
// else), streams are compared decoded, and what a save rewrites anyway (the
// trailer, object numbers, lengths and filters, the modification date and
// the XMP packet that carries it) is left out; a page's one content stream
// equals an array of it. Prints one line per object found in one file only,
// "-" before and "+" after, the object's name first.
constexpr const char* kContentDiff =
    "import json,sys\n"
    "def lines(path):\n"
    "  objs = json.load(open(path))[\"qpdf\"][1]\n"
    "  labels, order = {}, []\n"
    "  def body(r):\n"
    "    o = objs[\"obj:\" + r]\n"
    "    return o[\"value\"] if \"value\" in o else o[\"stream\"][\"dict\"]\n"
    "  def visit(v, region):\n"
    "    if isinstance(v, str) and \"obj:\" + v in objs:\n"
    "      if v in labels: return\n"
    "      labels[v] = region + str(sum(l[0] == region for l in labels.values())); order.append(v)\n"
    "      visit(body(v), region)\n"
    "    elif isinstance(v, list):\n"
    "      for x in v: visit(x, region)\n"
    "    elif isinstance(v, dict):\n"
    "      for k in sorted(v): visit(v[k], region)\n"
    "  root = objs[\"trailer\"][\"value\"][\"/Root\"]\n"
    "  catalog = body(root)\n"
    "  labels[root] = \"Root\"; order.append(root)\n"
    "  visit(catalog.get(\"/Pages\"), \"P\")\n"
    "  for k in sorted(catalog):\n"
    "    if k not in (\"/Pages\", \"/Outlines\", \"/Names\", \"/Metadata\"): visit(catalog[k], \"R\")\n"
    "  visit(objs[\"trailer\"][\"value\"].get(\"/Info\"), \"I\")\n"
    "  visit(catalog.get(\"/Outlines\"), \"O\")\n"
    "  visit(catalog.get(\"/Names\"), \"N\")\n"
    "  def show(v):\n"
    "    if isinstance(v, str) and v in labels: return \"@\" + labels[v]\n"
    "    if isinstance(v, list): return \"[\" + \" \".join(show(x) for x in v) + \"]\"\n"
    "    if isinstance(v, dict): return \"<<\" + \" \".join(k + \" \" + show(v[k]) for k in sorted(v)) + \">>\"\n"
    "    return json.dumps(v)\n"
    "  out = set()\n"
    "  for r in order:\n"
    "    o = objs[\"obj:\" + r]\n"
    "    d = {k: v for k, v in body(r).items() if k not in (\"/Length\", \"/Filter\", \"/DecodeParms\")}\n"
    "    if r == root: d.pop(\"/Metadata\", None)\n"
    "    if labels[r][0] == \"I\": d.pop(\"/ModDate\", None)\n"
    "    if isinstance(d.get(\"/Contents\"), str): d[\"/Contents\"] = [d[\"/Contents\"]]\n"
    "    out.add(labels[r] + \" \" + show(d) + \" \" + o.get(\"stream\", {}).get(\"data\", \"\"))\n"
    "  return out\n"
    "a, b = lines(sys.argv[1]), lines(sys.argv[2])\n"
    "for l in sorted(a - b): print(\"-\", l)\n"
    "for l in sorted(b - a): print(\"+\", l)\n";

class TarnwickNavigationFiles : public FacadeTest {
protected:
  std::string Outline(const std::string& Path) {
    return RunOk("qpdf --json=2 --json-key=outlines " + ShellQuote(Path) + " | " + kOutlineSummary);
  }
  // The content difference of two files (see kContentDiff).
  std::string ContentDiff(const std::string& Before, const std::string& After) {
    WriteFileBytes(Dir / "diff.py", kContentDiff);
    const auto json = [&](const std::string& Path, const char* Name) {
      RunOk("qpdf --json=2 --json-stream-data=inline --decode-level=generalized " + ShellQuote(Path) + " " +
            Quoted(Dir / Name));
      return Quoted(Dir / Name);
    };
    return RunOk("/usr/bin/python3 " + Quoted(Dir / "diff.py") + " " + json(Before, "before.json") + " " +
                 json(After, "after.json"));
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

TEST_F(TarnwickNavigationFiles, PageTreeCyclesEnd) {
  // An outline item and a link lead to the one real page, object 3; the page
  // tree also loops back on itself, directly or through a second node.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"Kids naming their own node", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>"},
      {"Kids looping through a child", "<< /Type /Pages /Kids [7 0 R] /Count 2 >>"},
  };
  for (const auto& [what, pages] : files) {
    SCOPED_TRACE(what);
    ASSERT_EQ(Pdf.LoadFromString(
                  folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", pages,
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>",
                                            "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
                                            "<< /Title (a) /Parent 4 0 R /Dest [3 0 R /Fit] >>",
                                            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>",
                                            "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 2 >>"}),
                  u""),
              1);
    EXPECT_EQ(Pdf.OutlineCount(), 1);
    const TTarnwickID item = Pdf.GetOutlineID(1);
    EXPECT_EQ(Pdf.OutlineTitle(item), u"a");
    EXPECT_EQ(Pdf.GetOutlinePage(item), 1);
    EXPECT_EQ(Pdf.SetOutlineDestination(item, 99, 0), 0);
    EXPECT_NE(Pdf.NewOutline(0, u"b", 1, 0), 0);
    EXPECT_EQ(Pdf.SelectPage(1), 1);
    EXPECT_EQ(Pdf.AnnotationCount(), 1);
    EXPECT_EQ(Pdf.CheckPageAnnots(), 0);
    EXPECT_EQ(Pdf.AddLinkToPage(0, 100, 10, 10, 1, 0, 0), 1);
    EXPECT_FALSE(Pdf.SaveToString().empty());
  }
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
    // Everything else, pages, contents, links, fonts, information, is the
    // same by content; the outline differs by its root (Count, Last), the
    // retitled item, the last top-level item (Next) and the added one.
    const std::string diff = ContentDiff(source, path);
    int32_t removedItems = 0;
    int32_t addedItems = 0;
    size_t start = 0;
    for (size_t end = diff.find('\n'); end != std::string::npos; start = end + 1, end = diff.find('\n', start)) {
      const std::string line = diff.substr(start, end - start);
      ASSERT_GE(line.size(), 3u);
      if (line[2] == 'N') {
        EXPECT_TRUE(hasFile) << line;
      } else {
        EXPECT_EQ(line[2], 'O') << line;
        ++(line[0] == '-' ? removedItems : addedItems);
      }
    }
    EXPECT_EQ(removedItems, 3) << diff;
    EXPECT_EQ(addedItems, 4) << diff;
    EXPECT_TRUE(Has(diff, "/Title \"u:Renamed\"")) << diff;
    EXPECT_TRUE(Has(diff, "/Title \"u:Added\"")) << diff;
    if (hasFile) {
      EXPECT_TRUE(Has(diff, "- N1 <</EF")) << diff;
    }
  }
}

}  // namespace
}  // namespace folio::pdf::test

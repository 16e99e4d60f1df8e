// Optional-content groups: the catalog entries the document writes, the
// visibility and usage states it reads, configurations and the flattened
// layer-panel order; rendered by poppler and MuPDF.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/FormFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::TTempDir;

// Written PDF text without the blanks around delimiters, one line.
std::string Written(const TPDFObject* Obj) {
  static const std::regex before(R"(\s+(?=[/\[\]<>(]))"), after(R"(([\[<>])\s+)");
  return Obj ? std::regex_replace(std::regex_replace(Obj->Output(), before, ""), after, "$1") : std::string();
}

TPDFDictionary* Properties(TPDFDocument& Doc) {
  return FollowedValue<TPDFDictionary>(Doc.GetRootDict(), "OCProperties");
}

TEST(OptionalContent, FirstGroupWritesTheWholeLayout) {
  TPageDoc d;
  d.Blank();
  TPDFIndRef* g = d.Doc.NewOCG(u"Layer \u4e2d");
  ASSERT_TRUE(g);
  const std::string r = g->Output();
  auto* entry = dynamic_cast<TPDFIndRef*>(d.Doc.GetRootDict()->FindValueByKeyName("OCProperties"));
  ASSERT_TRUE(entry);  // an indirect dictionary
  EXPECT_EQ(Written(entry->Obj()), Cat("<</D<</Order[", r, "]/AS[<</Event/View/Category[/View]/OCGs[", r,
                                       "]>><</Event/Print/Category[/Print]/OCGs[", r, "]>>]>>/OCGs[", r, "]>>"));
  EXPECT_EQ(Written(g->Obj()), Cat("<</Type/OCG/Name(", WideToPDFTextString(u"Layer \u4e2d"), ")>>"));
  EXPECT_EQ(d.Doc.OCGCount(), 1);
  EXPECT_EQ(d.Doc.OCGRef(1)->Output(), r);
  EXPECT_EQ(d.Doc.OCGRef(2), nullptr);
  EXPECT_EQ(d.Doc.OCGRef(0), nullptr);
  EXPECT_EQ(d.Doc.OCGName(g), u"Layer \u4e2d");
  EXPECT_TRUE(d.Doc.SetOCGName(g, u"Renamed"));
  EXPECT_EQ(d.Doc.OCGName(g), u"Renamed");
  EXPECT_TRUE(d.Doc.GetOCGVisible(g));
  EXPECT_TRUE(d.Doc.GetOCGPrintable(g));
  // A second group joins the same arrays.
  TPDFIndRef* h = d.Doc.NewOCG(u"Second");
  EXPECT_EQ(Written(Properties(d.Doc)->FindValueByKeyName("OCGs")), Cat("[", r, " ", h->Output(), "]"));
  EXPECT_EQ(d.Doc.GetOptionalContentConfigCount(), 1);
  EXPECT_EQ(d.Doc.GetOptionalContentConfigDict(2), nullptr);
}

TEST(OptionalContent, HidingAndShowingWritesDefaultConfigurationAndUsage) {
  TPageDoc d;
  d.Blank();
  TPDFIndRef* g = d.Doc.NewOCG(u"A");
  TPDFIndRef* h = d.Doc.NewOCG(u"B");
  EXPECT_TRUE(d.Doc.SetOCGVisible(g, false));
  auto* config = FollowedValue<TPDFDictionary>(Properties(d.Doc), "D");
  EXPECT_EQ(Written(config->FindValueByKeyName("OFF")), Cat("[", g->Output(), "]"));
  EXPECT_EQ(Written(config->FindValueByKeyName("ON")), "[]");
  EXPECT_EQ(Written(FollowedValue<TPDFDictionary>(dynamic_cast<TPDFDictionary*>(g->Obj()), "Usage")),
            "<</View<</ViewState/OFF>>>>");
  EXPECT_FALSE(d.Doc.GetOCGVisible(g));
  EXPECT_TRUE(d.Doc.GetOCGVisible(h));
  const TTWKOCGStateList view = d.Doc.GetViewOCGList();
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[0].OCGIndRef->Output(), g->Output());
  EXPECT_FALSE(view[0].Show);
  EXPECT_TRUE(view[1].Show);
  EXPECT_TRUE(d.Doc.SetOCGVisible(g, true));
  EXPECT_EQ(Written(config->FindValueByKeyName("OFF")), "[]");
  EXPECT_EQ(Written(config->FindValueByKeyName("ON")), Cat("[", g->Output(), "]"));
  EXPECT_TRUE(d.Doc.GetOCGVisible(g));
  // Printing reports what SetOCGPrintable wrote.
  EXPECT_TRUE(d.Doc.SetOCGPrintable(h, false));
  EXPECT_FALSE(d.Doc.GetOCGPrintable(h));
  EXPECT_TRUE(d.Doc.GetOCGPrintable(g));
  const TTWKOCGStateList print = d.Doc.GetPrintOCGList();
  ASSERT_EQ(print.size(), 2u);
  EXPECT_TRUE(print[0].Show);
  EXPECT_FALSE(print[1].Show);
  EXPECT_TRUE(d.Doc.SetOCGPrintable(h, true));
  EXPECT_TRUE(d.Doc.GetOCGPrintable(h));
  // Deleting takes the group out of OCGs and OFF only.
  d.Doc.SetOCGVisible(h, false);
  EXPECT_TRUE(d.Doc.DeleteOCG(h));
  EXPECT_EQ(d.Doc.OCGCount(), 1);
  EXPECT_EQ(Written(config->FindValueByKeyName("OFF")), "[]");
  EXPECT_NE(Written(config->FindValueByKeyName("Order")).find(h->Output()), std::string::npos);
}

TEST(OptionalContent, UsageEntriesOfAnotherKindAreRefused) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 0 /Kids [] >>");
  d.Add("<< /Type /OCG /Name (a) /Usage 7 >>");
  d.Add("<< /Type /OCG /Name (b) /Usage << /View 3 >> >>");
  d.Add("<< /Type /OCG /Name (c) /Usage << /View << /ViewState (on) >> >> >>");
  d.Add("<< /Type /OCG /Name (d) /Usage << /View << /ViewState /ON >> >> >>");
  d.Finish(1);
  const auto ref = [&](int32_t n) { return d.Doc.Structure()->NewIndirectRef(n, 0); };
  EXPECT_FALSE(d.Doc.SetOCGUsage(ref(3), "View", "OFF"));
  EXPECT_FALSE(d.Doc.SetOCGUsage(ref(4), "View", "OFF"));
  EXPECT_FALSE(d.Doc.SetOCGUsage(ref(5), "View", "OFF"));
  EXPECT_TRUE(d.Doc.SetOCGUsage(ref(6), "View", "OFF"));
  EXPECT_EQ(Written(d.Dict(6)), "<</Type/OCG/Name(d)/Usage<</View<</ViewState/OFF>>>>>>");
  EXPECT_FALSE(d.Doc.SetOCGUsage(ref(9), "View", "OFF"));
  EXPECT_FALSE(d.Doc.SetOCGName(ref(9), u"x"));
  // Without OCProperties nothing is visible and SetOCGVisible answers false.
  EXPECT_FALSE(d.Doc.GetOCGVisible(ref(6)));
  EXPECT_FALSE(d.Doc.SetOCGVisible(ref(6), true));
  EXPECT_EQ(d.Doc.OCGCount(), 0);
  EXPECT_FALSE(d.Doc.DeleteOCG(ref(6)));
  EXPECT_TRUE(d.Doc.GetViewOCGList().empty());
}

// A file with three configurations, made with pikepdf: D (g2 OFF, g4 locked,
// a View usage application without g3's name), an alternative with
// BaseState OFF and one with BaseState Unchanged; Order [g1 [g2 g3] [(Label)
// g4]] and a Configs entry that is itself.
std::string MakeConfigurations(const TTempDir& Dir) {
  static constexpr const char* kScript = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(200, 200))
g = [pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("g%d" % i))) for i in range(1, 5)]
order = Array([g[0], Array([g[1], g[2]]), Array([String("Label"), g[3]])])
app = Dictionary(Event=Name.View, Category=Array([Name.View]), OCGs=Array([g[0], g[1], g[3]]))
d = Dictionary(Order=order, OFF=Array([g[1]]), ON=Array([g[2]]), Locked=Array([g[3]]), AS=Array([app]))
alt = pdf.make_indirect(Dictionary(Name=String("alt"), BaseState=Name.OFF, ON=Array([g[0]]), Order=Array([g[3], g[0]])))
same = Dictionary(BaseState=Name.Unchanged, OFF=Array([g[1]]))
configs = pdf.make_indirect(Array([alt, same]))
configs.append(configs)
pdf.Root.OCProperties = Dictionary(OCGs=Array(g), D=d, Configs=configs)
pdf.save(sys.argv[1])
)";
  const std::string path = (Dir / "configs.pdf").string();
  folio::test::RunPython(Dir, kScript, ShellQuote(path));
  return path;
}

TEST(OptionalContent, ConfigurationsStatesLocksAndOrder) {
  TTempDir dir;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide(MakeConfigurations(dir)), u""), TTWKLoadResult::lrOkay);
  ASSERT_EQ(doc.OCGCount(), 4);
  TPDFIndRef* g[4];
  for (int i = 0; i < 4; ++i) g[i] = doc.OCGRef(i + 1);
  EXPECT_EQ(doc.GetOptionalContentConfigCount(), 4);  // D, alt, same, the self-entry
  EXPECT_EQ(doc.GetOptionalContentConfigDict(4), nullptr);
  EXPECT_EQ(doc.GetOptionalContentConfigDict(5), nullptr);
  EXPECT_EQ(doc.GetOptionalContentConfigDict(0), nullptr);
  // Visibility: g2 is OFF; g3 is ON but its name is missing from the View
  // usage application.
  EXPECT_TRUE(doc.GetOCGVisible(g[0]));
  EXPECT_FALSE(doc.GetOCGVisible(g[1]));
  EXPECT_FALSE(doc.GetOCGVisible(g[2]));
  EXPECT_TRUE(doc.GetOCGVisible(g[3]));
  struct TState {
    int32_t Config;
    int32_t States[4];
  } states[] = {{1, {1, 2, 1, 1}}, {2, {1, 2, 2, 2}}, {3, {3, 2, 3, 3}}, {4, {0, 0, 0, 0}}, {9, {0, 0, 0, 0}}};
  for (const auto& s : states) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(doc.GetOptionalContentConfigState(s.Config, g[i]), s.States[i]) << s.Config;
  }
  EXPECT_TRUE(doc.GetOptionalContentConfigLocked(1, g[3]));
  EXPECT_FALSE(doc.GetOptionalContentConfigLocked(1, g[0]));
  EXPECT_FALSE(doc.GetOptionalContentConfigLocked(2, g[3]));
  // Base OFF: state 1 puts the group in ON, 3 is refused.
  EXPECT_TRUE(doc.SetOptionalContentConfigState(2, g[1], 1));
  EXPECT_EQ(doc.GetOptionalContentConfigState(2, g[1]), 1);
  EXPECT_FALSE(doc.SetOptionalContentConfigState(2, g[1], 3));
  EXPECT_TRUE(doc.SetOptionalContentConfigState(2, g[0], 2));
  EXPECT_EQ(doc.GetOptionalContentConfigState(2, g[0]), 2);
  EXPECT_EQ(Written(doc.GetOptionalContentConfigDict(2)->FindValueByKeyName("ON")), Cat("[", g[1]->Output(), "]"));
  // Base on: 2 puts the group in OFF, 1 takes it out again.
  EXPECT_TRUE(doc.SetOptionalContentConfigState(1, g[0], 2));
  EXPECT_EQ(doc.GetOptionalContentConfigState(1, g[0]), 2);
  EXPECT_TRUE(doc.SetOptionalContentConfigState(1, g[2], 1));
  EXPECT_TRUE(doc.SetOptionalContentConfigState(1, g[0], 1));
  EXPECT_EQ(doc.GetOptionalContentConfigState(1, g[0]), 1);
  EXPECT_FALSE(doc.SetOptionalContentConfigState(1, g[0], 3));
  // Unchanged: any state empties ON and OFF of the group.
  EXPECT_TRUE(doc.SetOptionalContentConfigState(3, g[1], 3));
  EXPECT_EQ(doc.GetOptionalContentConfigState(3, g[1]), 3);
  // Under an unchanged base, on and off are listed: the request takes effect.
  EXPECT_TRUE(doc.SetOptionalContentConfigState(3, g[0], 1));
  EXPECT_EQ(doc.GetOptionalContentConfigState(3, g[0]), 1);
  EXPECT_TRUE(doc.SetOptionalContentConfigState(3, g[0], 2));
  EXPECT_EQ(doc.GetOptionalContentConfigState(3, g[0]), 2);
  EXPECT_FALSE(doc.SetOptionalContentConfigState(4, g[1], 1));
  // Locks.
  EXPECT_TRUE(doc.SetOptionalContentConfigLocked(2, g[0], true));
  EXPECT_TRUE(doc.GetOptionalContentConfigLocked(2, g[0]));
  EXPECT_TRUE(doc.SetOptionalContentConfigLocked(1, g[3], false));
  EXPECT_FALSE(doc.GetOptionalContentConfigLocked(1, g[3]));
  EXPECT_FALSE(doc.SetOptionalContentConfigLocked(7, g[0], true));

  // Order [g1 [g2 g3] [(Label) g4]].
  struct TItem {
    int32_t Type, Level;
    const char16_t* Label;
    int Group;  // index into g, -1 for none
  } order[] = {{1, 1, u"g1", 0}, {1, 2, u"g2", 1}, {1, 2, u"g3", 2}, {2, 2, u"Label", -1}, {1, 3, u"g4", 3}};
  ASSERT_EQ(doc.GetOptionalContentConfigOrderCount(1), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemType(1, i + 1), order[i].Type) << i;
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemLevel(1, i + 1), order[i].Level) << i;
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemLabel(1, i + 1), order[i].Label) << i;
    TPDFIndRef* group = doc.GetOptionalContentConfigOrderItemOCG(1, i + 1);
    EXPECT_EQ(group ? group->Output() : "", order[i].Group < 0 ? "" : g[order[i].Group]->Output()) << i;
  }
  for (int32_t outside : {0, 6, -1}) {
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemType(1, outside), 0);
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemLevel(1, outside), 0);
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemLabel(1, outside), u"");
    EXPECT_EQ(doc.GetOptionalContentConfigOrderItemOCG(1, outside), nullptr);
  }
  EXPECT_EQ(doc.GetOptionalContentConfigOrderCount(2), 2);
  EXPECT_EQ(doc.GetOptionalContentConfigOrderCount(3), 0);
  EXPECT_EQ(doc.GetOptionalContentConfigOrderCount(9), 0);
}

// Order arrays that contain themselves, directly or through references, and
// sub-arrays shared many times over end with a bounded list.
TEST(OptionalContent, SelfContainingOrdersEnd) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R] /D << /Order 4 0 R >> >> >>");
  d.Add("<< /Type /Pages /Count 0 /Kids [] >>");
  d.Add("<< /Type /OCG /Name (g) >>");
  d.Add("[3 0 R 4 0 R [(L) 4 0 R 5 0 R] 7 /N]");
  d.Add("[6 0 R 6 0 R 6 0 R 6 0 R]");
  d.Add("[5 0 R 5 0 R 5 0 R 5 0 R 3 0 R]");
  d.Finish(1);
  const int32_t count = d.Doc.GetOptionalContentConfigOrderCount(1);
  EXPECT_GT(count, 3);
  EXPECT_LE(count, 100000);
  EXPECT_EQ(d.Doc.GetOptionalContentConfigOrderItemType(1, 1), 1);
  EXPECT_EQ(d.Doc.GetOptionalContentConfigOrderItemType(1, 2), 2);  // the label of the inner array
  EXPECT_EQ(d.Doc.GetOptionalContentConfigOrderItemLevel(1, 2), 2);
}

// A page whose content is drawn in a group: poppler and MuPDF show it while
// the group is on and hide it once the group is in D's OFF array.
TEST(OptionalContentOracles, RenderersHonourVisibility) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  for (bool visible : {true, false}) {
    TPageDoc d;
    d.Blank();
    TPDFPageTree& t = d.Tree();
    TPDFIndRef* group = d.Doc.NewOCG(u"Red square");
    const std::string name = t.UseOCG(group);
    t.SetContent(Cat("/OC /", name, " BDC 1 0 0 rg 0 0 612 792 re f EMC\n"));
    if (!visible) {
      EXPECT_TRUE(d.Doc.SetOCGVisible(group, false));
    }
    const std::string path = d.Save(dir, visible ? "on.pdf" : "off.pdf");
    ExpectQpdfClean(path);
    const std::string q = ShellQuote(path);
    // The colour of the page's last pixel as each renderer draws it.
    const std::string popplerOut = (dir / "p").string(), mupdfOut = (dir / "m.ppm").string();
    ASSERT_EQ(RunCommand(Cat("pdftoppm -r 8 -singlefile ", q, " ", ShellQuote(popplerOut))).ExitCode, 0);
    ASSERT_EQ(RunCommand(Cat("mutool draw -q -r 8 -o ", ShellQuote(mupdfOut), " ", q)).ExitCode, 0);
    const auto poppler = RunCommand(Cat("tail -c 3 ", ShellQuote(popplerOut + ".ppm"), " | od -An -tu1"));
    const auto mupdf = RunCommand(Cat("tail -c 3 ", ShellQuote(mupdfOut), " | od -An -tu1"));
    const std::string expected = visible ? " 255   0   0\n" : " 255 255 255\n";
    EXPECT_EQ(poppler.Output, expected) << visible;
    EXPECT_EQ(mupdf.Output, expected) << visible;
  }
}

}  // namespace
}  // namespace folio::pdf::test

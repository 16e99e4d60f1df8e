// Optional content, XFA and geospatial data through the facade: layers
// shown and hidden by pdftoppm and mutool, configurations and the layer
// order of pikepdf files, XFA packets of pikepdf forms read back through
// qpdf, and viewports, LGI and measure dictionaries.
#include <gtest/gtest.h>

#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/FormFixtures.h"
#include "tests/support/PageRendering.h"

namespace folio::pdf::test {

namespace {

using folio::test::RunPython;
using folio::test::TRendering;
using folio::test::TRGB;

// The page background, which is also the colour a probed point must have once its layer is hidden.
constexpr TRGB kWhitePixel = {255, 255, 255};
constexpr TRGB kRed = {255, 0, 0};
constexpr TRGB kBlue = {0, 0, 255};

// The pixels at PDF points of page 1 drawn by mutool at 72 dpi.
std::vector<TRGB> MutoolPixels(const TTempDir& Dir, const std::filesystem::path& Pdf,
                               std::initializer_list<std::pair<int, int>> Points, int Height) {
  // The file name is fixed, so each call overwrites the picture of the one before. At 72 dpi one
  // pixel is one PDF point, so points need no scaling.
  const std::filesystem::path png = Dir / "mutool.png";
  RunOk(Shell({"mutool draw -q -r 72 -o", Quoted(png), Quoted(Pdf), "1"}));
  std::string format;
  for (const auto& [x, y] : Points) {
    // PDF counts y upwards from the bottom and the picture counts rows downwards from the top, so
    // y is flipped. With a height of 792, y 650 becomes row 792 - 1 - 650 = 141.
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(Height - 1 - y) + "}";
    // Each point yields one group such as "255,0,0 ". The space at its end lets the stream
    // extraction below split the output into one value per point.
    format += "%[fx:int(255*" + at + ".r)],%[fx:int(255*" + at + ".g)],%[fx:int(255*" + at + ".b)] ";
  }
  // One convert run answers for all points. The format holds braces, parentheses and percent
  // signs, so it is quoted against the shell.
  std::istringstream values(RunOk(Shell({kConvert, Quoted(png), "-format", ShellQuote(format), "info:"})));
  std::vector<TRGB> pixels;
  std::string value;
  while (values >> value) {
    // Zeroed first, so a channel that sscanf can't read stays 0 instead of holding an undefined
    // value.
    TRGB rgb{};
    std::sscanf(value.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]);
    pixels.push_back(rgb);
  }
  // An EXPECT reports a wrong count but doesn't stop, so the pixels that were read are still
  // returned.
  EXPECT_EQ(pixels.size(), Points.size());
  return pixels;
}

}  // namespace

// Adds nothing to the base fixture and only gives the suite its name. GoogleTest builds a new
// fixture object for each test, so the tests must not count on each other's layers or files.
class Layers : public FacadeTest {};

TEST_F(Layers, GroupsOfANewDocument) {
  // A new document has no configuration either. The first group brings the default one with it, so
  // both counts go from 0 to 1.
  EXPECT_EQ(Pdf.OptionalContentGroupCount(), 0);
  EXPECT_EQ(Pdf.GetOptionalContentConfigCount(), 0);
  const TTarnwickID group = Pdf.NewOptionalContentGroup(u"A");
  ASSERT_NE(group, 0);
  EXPECT_EQ(Pdf.OptionalContentGroupCount(), 1);
  EXPECT_EQ(Pdf.GetOptionalContentConfigCount(), 1);
  // Optional content came with PDF 1.5, so making a group must leave the document at that version.
  // pdfinfo confirms it for the saved file further down.
  EXPECT_EQ(Pdf.SelectedDoc().Version(), "1.5");
  EXPECT_EQ(Pdf.GetOptionalContentGroupID(1), group);
  // Indexes start at 1, and one past the end gives id 0 rather than an error.
  EXPECT_EQ(Pdf.GetOptionalContentGroupID(2), 0);
  EXPECT_EQ(Pdf.GetOptionalContentGroupName(group), u"A");
  EXPECT_EQ(Pdf.GetOptionalContentGroupVisible(group), 1);
  // A configuration reports 1 for on and 2 for off, while the visible flag of a group is 1 or 0.
  // The loop below ties the two together: a hidden group reads 0 there and 2 here.
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(1, group), 1);
  // One reference leads to a new group from "OCGs" and from "Order".
  EXPECT_EQ(Pdf.GetOptionalContentConfigOrderItemID(1, 1), group);

  // Only 1 means on.
  for (const int32_t off : {0, 2}) {
    // The call returns 1 for 0 and for 2 alike: a value other than 1 is accepted and hides the
    // group, it isn't refused.
    EXPECT_EQ(Pdf.SetOptionalContentGroupVisible(group, off), 1);
    EXPECT_EQ(Pdf.GetOptionalContentGroupVisible(group), 0);
    EXPECT_EQ(Pdf.GetOptionalContentConfigState(1, group), 2);
  }
  EXPECT_EQ(Pdf.SetOptionalContentGroupVisible(group, 1), 1);
  EXPECT_EQ(Pdf.GetOptionalContentGroupVisible(group), 1);
  // Printability reads back what was written.
  EXPECT_EQ(Pdf.GetOptionalContentGroupPrintable(group), 1);
  EXPECT_EQ(Pdf.SetOptionalContentGroupPrintable(group, 0), 1);
  EXPECT_EQ(Pdf.GetOptionalContentGroupPrintable(group), 0);
  EXPECT_EQ(Pdf.SetOptionalContentGroupPrintable(group, 1), 1);
  EXPECT_EQ(Pdf.GetOptionalContentGroupPrintable(group), 1);
  EXPECT_EQ(Pdf.SetOptionalContentGroupName(group, u"B\u00e9"), 1);
  EXPECT_EQ(Pdf.GetOptionalContentGroupName(group), u"B\u00e9");
  // Configuration arguments.
  EXPECT_EQ(Pdf.SetOptionalContentConfigState(1, group, 3), 0);
  EXPECT_EQ(Pdf.SetOptionalContentConfigState(1, group, 4), 0);
  // The lock flag is stricter than the visible flag: 2 is refused here and not taken as
  // "unlocked".
  EXPECT_EQ(Pdf.SetOptionalContentConfigLocked(1, group, 2), 0);
  EXPECT_EQ(Pdf.SetOptionalContentConfigLocked(1, group, 1), 1);
  EXPECT_EQ(Pdf.GetOptionalContentConfigLocked(1, group), 1);
  // With one configuration, number 2 doesn't exist. The 0 for "no such configuration" stays
  // distinct from the states 1 and 2.
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(2, group), 0);
  EXPECT_EQ(Pdf.GetOptionalContentGroupVisible(0), 0);

  // The exact wrapping of an empty stream.
  EXPECT_EQ(Pdf.SetContentStreamOptional(group), 1);
  // The regex must match the whole text, so it also fixes the spaces. The two between BDC and EMC
  // enclose the empty content, and one follows the final Q. The resource name ends in eight
  // lowercase hex digits that differ from run to run as far as the test is concerned.
  const std::string text = Pdf.GetContentStreamToString();
  EXPECT_TRUE(std::regex_match(text, std::regex("q /OC /TarnwickOCG[0-9a-f]{8} BDC  EMC Q "))) << text;

  // Deleting keeps the group in Order and its id alive.
  EXPECT_EQ(Pdf.DeleteOptionalContentGroup(group), 1);
  // The group leaves the count while the order still lists one item, and its name can still be
  // read through the old id.
  EXPECT_EQ(Pdf.OptionalContentGroupCount(), 0);
  EXPECT_EQ(Pdf.GetOptionalContentConfigOrderCount(1), 1);
  EXPECT_EQ(Pdf.GetOptionalContentGroupName(group), u"B\u00e9");

  const std::filesystem::path saved = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(saved)}));
  EXPECT_NE(info.find("PDF version:     1.5"), std::string::npos) << info;
  // The quotes belong to the searched text, so a name has to match in full and a longer name that
  // merely starts the same doesn't pass.
  const std::string json = RunOk(Shell({"qpdf --json=2 --json-key=qpdf", Quoted(saved)}));
  for (const char* key : {"\"/OCProperties\"", "\"/OCGs\"", "\"/Order\"", "\"/AS\"", "\"/Locked\""})
    EXPECT_NE(json.find(key), std::string::npos) << key;
}

TEST_F(Layers, ContentTiedToAGroupShowsOnlyWhenItIsOn) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  const std::string jpeg = MakeJPEG(Dir, "photo", 64, 64, 3, true);
  // Page 2 holds a blue square, captured and drawn on page 1.
  Pdf.NewPage();
  Pdf.SetFillColor(0, 0, 1);
  // Boxes are placed by their top left corner and extend downwards, so this one starts at y 792
  // and fills a page of 612 by 792.
  Pdf.DrawBox(0, 792, 612, 792, 1);
  Pdf.SelectPage(1);
  const TTarnwickID capture = Pdf.CapturePage(2);
  ASSERT_NE(capture, 0);
  const TTarnwickID streamGroup = Pdf.NewOptionalContentGroup(u"Stream");
  const TTarnwickID imageGroup = Pdf.NewOptionalContentGroup(u"Image");
  const TTarnwickID captureGroup = Pdf.NewOptionalContentGroup(u"Capture");
  Pdf.SetFillColor(1, 0, 0);
  // Covers x 100 to 200 and y 600 to 700, so the probe at (150, 650) hits its centre. The image
  // and the captured page are probed at their centres in the same way.
  Pdf.DrawBox(100, 700, 100, 100, 1);
  EXPECT_EQ(Pdf.SetContentStreamOptional(streamGroup), 1);
  // The stream so far is tied to the first group. The image and the captured page go into a new
  // one, so that each probe depends on a single group.
  Pdf.NewContentStream();
  ASSERT_NE(Pdf.AddImageFromFile(Wide(jpeg), 0), 0);
  // Takes no image id, so it has to follow the call that adds the image. The captured page below
  // is named by its id instead, and id 0 is refused.
  EXPECT_EQ(Pdf.SetImageOptional(imageGroup), 1);
  Pdf.DrawImage(300, 700, 100, 100);
  EXPECT_EQ(Pdf.SetCapturedPageOptional(capture, captureGroup), 1);
  EXPECT_EQ(Pdf.SetCapturedPageOptional(0, captureGroup), 0);
  Pdf.DrawCapturedPage(capture, 100, 300, 100, 100);

  // Returns six pixels: stream, image and capture as poppler draws them, then the same three from
  // mutool. The pixel of tool t for layer k is therefore at t * 3 + k, so mutool's capture is at
  // 5.
  auto pixels = [&](const std::filesystem::path& Path) {
    TRendering poppler(Path, 1);
    std::vector<TRGB> found{poppler.At(150, 650), poppler.At(350, 650), poppler.At(150, 250)};
    for (const TRGB& pixel : MutoolPixels(Dir, Path, {{150, 650}, {350, 650}, {150, 250}}, 792)) found.push_back(pixel);
    return found;
  };
  std::vector<TRGB> on = pixels(SaveChecked("on.pdf"));
  for (int tool = 0; tool < 2; ++tool) {
    EXPECT_TRUE(folio::test::Near(on[tool * 3], kRed, 8));
    // The colours of the photo aren't fixed here, so it only has to differ from white. The
    // tolerance of 8 allows for small differences between the renderers.
    EXPECT_FALSE(folio::test::Near(on[tool * 3 + 1], kWhitePixel, 8));
    EXPECT_TRUE(folio::test::Near(on[tool * 3 + 2], kBlue, 8));
  }
  for (const TTarnwickID group : {streamGroup, imageGroup, captureGroup})
    EXPECT_EQ(Pdf.SetOptionalContentGroupVisible(group, 0), 1);
  // The same document is saved again with only the three flags changed, so white at all six places
  // can only come from the hidden layers.
  for (const TRGB& pixel : pixels(SaveChecked("off.pdf"))) EXPECT_TRUE(folio::test::Near(pixel, kWhitePixel, 8));
}

namespace {

// Order [g1 ["Sub" g2 [g3]] g4]; a configuration with BaseState OFF; a
// third whose Order contains itself.
constexpr const char* kConfigurations = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(200, 200))
g = [pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("g%d" % i))) for i in range(1, 5)]
order = Array([g[0], Array([String("Sub"), g[1], Array([g[2]])]), g[3]])
cycle = pdf.make_indirect(Array([g[0]]))
cycle.append(cycle)
off = Dictionary(BaseState=Name.OFF, ON=Array([g[0]]), OFF=Array([g[1]]), Order=cycle)
both = Dictionary(ON=Array([g[2]]), OFF=Array([g[2]]))
pdf.Root.OCProperties = Dictionary(OCGs=Array(g), D=Dictionary(Order=order), Configs=Array([off, both]))
pdf.save(sys.argv[1])
)";

}  // namespace

TEST_F(Layers, ConfigurationsAndTheFlattenedOrderOfAPikepdfFile) {
  const std::filesystem::path path = Dir / "configs.pdf";
  RunPython(Dir, kConfigurations, Quoted(path));
  ASSERT_EQ(Pdf.LoadFromFile(Wide(path), u""), 1);
  // The default configuration D is number 1, and the two entries of Configs follow as 2 (BaseState
  // OFF) and 3 (one group in both lists).
  EXPECT_EQ(Pdf.GetOptionalContentConfigCount(), 3);
  TTarnwickID g[4];
  for (int i = 0; i < 4; ++i) g[i] = Pdf.GetOptionalContentGroupID(i + 1);
  // Type 1 is a group and 2 a text label. Level grows with nesting from 1: "Sub" opens the inner
  // array at 2, the g2 after it belongs under the label and gets 3, and g3 one array deeper gets
  // 4. After the arrays close, g4 is back at 1.
  struct TItem {
    int32_t Type, Level;
    const char16_t* Label;
  } items[] = {{1, 1, u"g1"}, {2, 2, u"Sub"}, {1, 3, u"g2"}, {1, 4, u"g3"}, {1, 1, u"g4"}};
  ASSERT_EQ(Pdf.GetOptionalContentConfigOrderCount(1), 5);
  for (int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(Pdf.GetOptionalContentConfigOrderItemType(1, i), items[i - 1].Type) << i;
    EXPECT_EQ(Pdf.GetOptionalContentConfigOrderItemLevel(1, i), items[i - 1].Level) << i;
    EXPECT_EQ(Pdf.GetOptionalContentConfigOrderItemLabel(1, i), items[i - 1].Label) << i;
    // Order holds references of its own: another id for the same group.
    const TTarnwickID id = Pdf.GetOptionalContentConfigOrderItemID(1, i);
    // Only groups have an id; the label must give 0.
    EXPECT_EQ(id != 0, items[i - 1].Type == 1) << i;
    if (id) {
      EXPECT_EQ(Pdf.GetOptionalContentGroupName(id), items[i - 1].Label);
    }
  }
  // The five items are numbered 1 to 5, so 6 and 0 lie just outside on either side.
  EXPECT_EQ(Pdf.GetOptionalContentConfigOrderItemType(1, 6), 0);
  EXPECT_EQ(Pdf.GetOptionalContentConfigOrderItemLevel(1, 0), 0);
  // A cyclic Order ends.
  EXPECT_EQ(Pdf.GetOptionalContentConfigOrderCount(2), 1);

  // BaseState OFF: a group in neither list reads 2.
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(2, g[0]), 1);
  // Listed in OFF, so this state comes from the list. The next line reads g4, which is in neither
  // list and gets its state from BaseState.
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(2, g[1]), 2);
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(2, g[3]), 2);
  EXPECT_EQ(Pdf.SetOptionalContentConfigState(2, g[3], 1), 1);
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(2, g[3]), 1);
  EXPECT_EQ(Pdf.SetOptionalContentConfigState(2, g[3], 3), 0);
  // In both ON and OFF: off wins.
  EXPECT_EQ(Pdf.GetOptionalContentConfigState(3, g[2]), 2);
  // One past the last configuration, then zero and a negative number. The getters and the setter
  // answer 0 and leave the document usable.
  for (const int32_t missing : {4, 0, -1}) {
    EXPECT_EQ(Pdf.GetOptionalContentConfigState(missing, g[0]), 0);
    EXPECT_EQ(Pdf.SetOptionalContentConfigLocked(missing, g[0], 1), 0);
    EXPECT_EQ(Pdf.GetOptionalContentConfigOrderCount(missing), 0);
  }
}

TEST_F(Layers, AnOrderNestedDeeperThanAnyViewerEnds) {
  // A walk that recursed once per array would need 100000 nested calls, enough to exhaust an
  // ordinary stack. Getting to the end of the test is thus part of what it checks.
  constexpr int kDepth = 100000;
  std::string order(kDepth, '[');
  order.append("3 0 R");
  order.append(kDepth, ']');
  // The objects are numbered in the order given: catalog 1, page tree 2, group 3, page 4. The
  // references inside the strings depend on this order.
  const std::string file = folio::test::HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R] /D << /Order " + order + " >> >> >>",
       "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "<< /Type /OCG /Name (deep) >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
  if (Pdf.LoadFromString(file, u"") != 1) GTEST_SKIP() << "the loader refuses the nesting itself";
  // Both outcomes are allowed: 1 if the walk gets down to the group, 0 if it gives up at some
  // depth before it.
  EXPECT_LE(Pdf.GetOptionalContentConfigOrderCount(1), 1);
  EXPECT_EQ(Pdf.OptionalContentGroupCount(), 1);
}

// ------------------------------------------------------------------- XFA

namespace {

// Holds two fields, form1.Name and form1.addr.City; the draw element is no field and must not be
// listed. The value "default" differs from the one in the datasets, so a read shows which packet
// it came from.
constexpr const char* kTemplate =
    R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1">)"
    R"(<field name="Name"><ui><textEdit/></ui><value><text>default</text></value></field>)"
    R"(<subform name="addr"><field name="City"/></subform><draw name="Label"/></subform></template>)";
// Has no City element, so that field exists in the template but has no data until the test writes
// some.
constexpr const char* kDatasets = R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data>)"
                                  R"(<form1><Name>Alice</Name></form1></xfa:data></xfa:datasets>)";

// A pikepdf form whose XFA is the two packets (Whole false) or one XDP stream.
std::filesystem::path MakeXFAForm(const TTempDir& Dir, bool Whole) {
  static constexpr const char* kScript = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String, Stream
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(200, 200))
template, datasets = sys.argv[3], sys.argv[4]
if sys.argv[2] == "whole":
    xdp = '<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">' + template + datasets + '</xdp:xdp>'
    xfa = pdf.make_indirect(Stream(pdf, xdp.encode()))
else:
    xfa = Array([String("template"), pdf.make_indirect(Stream(pdf, template.encode())),
                 String("datasets"), pdf.make_indirect(Stream(pdf, datasets.encode()))])
pdf.Root.AcroForm = Dictionary(Fields=Array([]), XFA=xfa)
pdf.save(sys.argv[1], compress_streams=True)
)";
  // The two forms get separate files, so a later call doesn't overwrite the other kind.
  const std::filesystem::path path = Dir / (Whole ? "whole.pdf" : "packets.pdf");
  RunPython(Dir, kScript,
            Shell({Quoted(path), Whole ? "whole" : "packets", ShellQuote(kTemplate), ShellQuote(kDatasets)}));
  return path;
}

// The file's streams uncompressed by qpdf.
std::string QpdfExtracted(const TTempDir& Dir, const std::filesystem::path& Path) {
  // The streams are saved compressed, so a plain text search would miss their content. Turning
  // object streams off as well keeps every object readable in the file. The output name is reused
  // on each call.
  const std::filesystem::path qdf = Dir / "qdf.pdf";
  RunOk(Shell({"qpdf --qdf --object-streams=disable", Quoted(Path), Quoted(qdf)}));
  return ReadFileBytes(qdf);
}

}  // namespace

TEST_F(Layers, XFAPacketsFieldsAndTheWholeData) {
  REQUIRE_TOOL("qpdf");
  // Without XFA in the document there are no fields, and setting a value fails instead of creating
  // the data.
  EXPECT_EQ(Pdf.GetXFAFormFieldCount(), 0);
  EXPECT_EQ(Pdf.SetXFAFormFieldValue(u"x", u"y"), 0);
  // Both ways of storing XFA must give the same results. Loading again at the start of each round
  // discards the edits of the round before.
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "one stream" : "packets");
    ASSERT_EQ(Pdf.LoadFromFile(Wide(MakeXFAForm(Dir, whole)), u""), 1);
    EXPECT_EQ(Pdf.GetXFAFormFieldNames(u"|"), u"form1.Name|form1.addr.City");
    EXPECT_EQ(Pdf.GetXFAFormFieldCount(), 2);
    EXPECT_EQ(Pdf.GetXFAFormFieldName(2), u"form1.addr.City");
    EXPECT_EQ(Pdf.GetXFAFormFieldName(3), u"");
    // Values from the datasets pikepdf wrote, by full or own name.
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"form1.Name"), u"Alice");
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"Name"), u"Alice");
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"City"), u"");
    // Packets by exact prefix only.
    EXPECT_EQ(WideToUTF8(Pdf.GetXFAFormFieldValue(u"getxfa:datasets")), kDatasets);
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"GETXFA:datasets"), u"");
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"getxfa"), u"");

    // Creates the missing City element. The search in the saved file expects the u with umlaut as
    // the UTF-8 bytes C3 BC.
    EXPECT_EQ(Pdf.SetXFAFormFieldValue(u"form1.addr.City", u"Z\u00fcrich"), 1);
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"City"), u"Z\u00fcrich");
    EXPECT_EQ(Pdf.SetXFAFormFieldValue(u"Nobody", u"x"), 1);  // data need no template field
    // Code 4 is written as access="readOnly", which is looked for in the saved file; 5 is outside
    // the accepted codes.
    EXPECT_EQ(Pdf.SetXFAFormFieldAccess(u"form1.Name", 4), 1);
    EXPECT_EQ(Pdf.SetXFAFormFieldAccess(u"form1.Name", 5), 0);
    EXPECT_EQ(Pdf.SetXFAFormFieldBorderPresence(u"Name", 0), 0);
    // Code 2 ends up as presence="invisible" in the border element, while the 0 before it is
    // refused.
    EXPECT_EQ(Pdf.SetXFAFormFieldBorderPresence(u"Name", 2), 1);
    EXPECT_EQ(Pdf.SetXFAFormFieldBorderWidth(u"Name", 2), 1);
    // Components run from 0 to 1 and are written as 0 to 255: 0.5 * 255 = 127.5 becomes 128, hence
    // "255,0,128". The refused colour on the next line must leave this one in place.
    EXPECT_EQ(Pdf.SetXFAFormFieldBorderColor(u"Name", 1, 0, 0.5), 1);
    EXPECT_EQ(Pdf.SetXFAFormFieldBorderColor(u"Name", 2, 0, 0), 0);
    // Access is a property of the template field, so an unknown name fails here, unlike the data
    // value for "Nobody" above.
    EXPECT_EQ(Pdf.SetXFAFormFieldAccess(u"Missing", 1), 0);
    const std::string extracted = QpdfExtracted(Dir, SaveChecked());
    for (const char* part :
         {"<City>Z\xc3\xbcrich</City>", "<Name>Alice</Name>", "<Nobody>x</Nobody>", "access=\"readOnly\"",
          "<border presence=\"invisible\"><edge thickness=\"2pt\"><color value=\"255,0,128\"/></edge></border>"})
      EXPECT_NE(extracted.find(part), std::string::npos) << part;

    // A packet replaced by key.
    const std::string filled = R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data>)"
                               R"(<form1><Name>Bob</Name></form1></xfa:data></xfa:datasets>)";
    EXPECT_EQ(Pdf.SetXFAFormFieldValue(u"setxfa:datasets", UTF8ToWide(filled)), 1);
    EXPECT_EQ(Pdf.GetXFAFormFieldValue(u"Name"), u"Bob");
    // The prefix replaces packets that exist; it doesn't add a new one.
    EXPECT_EQ(Pdf.SetXFAFormFieldValue(u"setxfa:missing", u"<a/>"), 0);
    const std::string data = Pdf.GetXFAToString(0);
    EXPECT_NE(data.find("<Name>Bob</Name>"), std::string::npos);
    // The access was set before the datasets were replaced, so finding it shows that exchanging
    // one packet leaves the edits in the template alone.
    EXPECT_NE(data.find("access=\"readOnly\""), std::string::npos);

    // New whole data: the names read before stay cached.
    EXPECT_EQ(Pdf.SetXFAFromString("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>", 0), 1);
    EXPECT_EQ(Pdf.GetXFAToString(0), "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>");
    EXPECT_EQ(Pdf.GetXFAFormFieldCount(), 2);
    // Asking for the names reads the new data, which has no template and so no fields, while the
    // count just before still answers from the earlier list.
    EXPECT_EQ(Pdf.GetXFAFormFieldNames(u"|"), u"");
    EXPECT_NE(QpdfExtracted(Dir, SaveChecked()).find("<xdp:xdp xmlns:xdp"), std::string::npos);
    EXPECT_EQ(Pdf.RemoveXFAEntries(0), 1);
    EXPECT_EQ(Pdf.GetXFAToString(0), "");
  }
}

// ------------------------------------------------------------ geospatial

TEST_F(Layers, ViewportsLGIAndMeasureDictionaries) {
  // The viewport array holds a dictionary and the number 7, so that counting entries and fetching
  // them can be told apart: the count is 2, but only entry 1 yields an id.
  static constexpr const char* kScript = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
gcs = Dictionary(Type=Name.GEOGCS, EPSG=4326, WKT=String('GEOGCS["WGS 84"]'))
measure = Dictionary(Type=Name.Measure, Subtype=Name.GEO, Bounds=Array([0, 0, 0, 1, 1, 1, 1, 0]), GCS=gcs,
                     GPTS=Array([10.5, 20, 11, 21]))
vp = Dictionary(Type=Name.Viewport, BBox=Array([10, 20, 110, 220]), Name=String("Map"), Measure=measure)
page = pdf.pages[0]
page.VP = Array([vp, 7])
page.LGIDict = Dictionary(Type=Name.LGIDict, Version=String("2.1"))
pdf.save(sys.argv[1])
)";
  const std::filesystem::path path = Dir / "geo.pdf";
  RunPython(Dir, kScript, Quoted(path));
  ASSERT_EQ(Pdf.LoadFromFile(Wide(path), u""), 1);
  EXPECT_EQ(Pdf.GetPageViewPortCount(), 2);
  EXPECT_EQ(Pdf.GetPageViewPortID(0), 0);
  EXPECT_EQ(Pdf.GetPageViewPortID(2), 0);  // not a dictionary
  const TTarnwickID viewport = Pdf.GetPageViewPortID(1);
  ASSERT_NE(viewport, 0);
  EXPECT_EQ(Pdf.GetViewPortName(viewport), u"Map");
  // By dimension: left, top, width, height, right, bottom. The file stores the corners 10, 20,
  // 110, 220, so the width is 110 - 10 = 100 and the height 220 - 20 = 200.
  const double bbox[] = {10, 220, 100, 200, 110, 20};
  for (int32_t dimension = 0; dimension < 6; ++dimension)
    EXPECT_EQ(Pdf.GetViewPortBBox(viewport, dimension), bbox[dimension]) << dimension;
  EXPECT_EQ(Pdf.GetViewPortBBox(viewport, 6), 0.0);
  // A viewport without point data gives 0; reading doesn't create the dictionary here, unlike for
  // the image at the end of this test.
  EXPECT_EQ(Pdf.GetViewPortPtDataDict(viewport), 0);
  const TTarnwickID measure = Pdf.GetViewPortMeasureDict(viewport);
  ASSERT_NE(measure, 0);
  EXPECT_EQ(Pdf.GetMeasureDictBoundsCount(measure), 8);
  // Items count from 1: the fourth of 0, 0, 0, 1 is the 1. A count from 0 would also find 1 here,
  // but the GPTS check below would then give 20 instead of 10.5.
  EXPECT_EQ(Pdf.GetMeasureDictBoundsItem(measure, 4), 1.0);
  EXPECT_EQ(Pdf.GetMeasureDictGPTSItem(measure, 1), 10.5);
  EXPECT_EQ(Pdf.GetMeasureDictLPTSCount(measure), 0);
  // Setting a count creates the missing array with two items. Item 2 can then be written but item
  // 3 can't, since writing an item doesn't extend the array.
  EXPECT_EQ(Pdf.SetMeasureDictLPTSCount(measure, 2), 1);
  EXPECT_EQ(Pdf.SetMeasureDictLPTSItem(measure, 2, 0.25), 1);
  EXPECT_EQ(Pdf.SetMeasureDictLPTSItem(measure, 3, 1), 0);
  EXPECT_EQ(Pdf.SetMeasureDictBoundsCount(measure, -1), 0);
  // Codes without a defined meaning.
  EXPECT_EQ(Pdf.GetMeasureDictCoordinateSystem(measure), 0);
  EXPECT_EQ(Pdf.SetMeasureDictPDU(measure, 1, 2, 3), 0);
  EXPECT_EQ(Pdf.GetMeasureDictDCSDict(measure), 0);
  const TTarnwickID gcs = Pdf.GetMeasureDictGCSDict(measure);
  ASSERT_NE(gcs, 0);
  EXPECT_EQ(Pdf.GetCSDictEPSG(gcs), 4326);
  EXPECT_EQ(Pdf.GetCSDictWKT(gcs), u"GEOGCS[\"WGS 84\"]");
  EXPECT_EQ(Pdf.GetCSDictType(gcs), 0);
  EXPECT_EQ(Pdf.SetCSDictEPSG(gcs, 3857), 1);

  // The page holds a single dictionary under LGIDict, not an array, and it still counts as one
  // entry.
  EXPECT_EQ(Pdf.GetPageLGIDictCount(), 1);
  EXPECT_NE(Pdf.GetPageLGIDictContent(1).find(u"/LGIDict"), std::u16string::npos);
  EXPECT_EQ(Pdf.GetPageLGIDictContent(2), u"");
  EXPECT_EQ(Pdf.DeletePageLGIDict(1), 1);
  EXPECT_EQ(Pdf.GetPageLGIDictCount(), 0);
  // The argument is PDF source text and must parse to a dictionary. The array on the next line is
  // refused, so the count afterwards is 1.
  EXPECT_EQ(Pdf.AddLGIDictToPage(u"<< /Type /LGIDict /Version (2.1) /Display << /Type /Projection >> >>"), 1);
  EXPECT_EQ(Pdf.AddLGIDictToPage(u"[1 2]"), 0);
  EXPECT_EQ(Pdf.GetPageLGIDictCount(), 1);

  // No image has been added yet, so there is none to take a measure dictionary from.
  EXPECT_EQ(Pdf.GetImageMeasureDict(), 0);
  ASSERT_NE(Pdf.AddImageFromFile(Wide(MakeJPEG(Dir, "geo", 16, 16, 1)), 0), 0);
  const TTarnwickID imageMeasure = Pdf.GetImageMeasureDict();
  // The new JPEG had no measure dictionary, so a nonzero id means the getter made one. The same
  // goes for the point data, whose key must turn up in the saved file.
  ASSERT_NE(imageMeasure, 0);
  EXPECT_EQ(Pdf.SetMeasureDictGPTSCount(imageMeasure, 4), 1);
  EXPECT_NE(Pdf.GetImagePtDataDict(), 0);

  const std::string json = RunOk(Shell({"qpdf --json=2 --json-key=qpdf", Quoted(SaveChecked())}));
  // The line break after the bracket matters: qpdf prints an empty array as [] on one line, so
  // this text is found only if the array has items.
  for (const char* part : {"\"/EPSG\": 3857", "\"/LPTS\": [\n", "\"/Display\"", "\"/PtData\""})
    EXPECT_NE(json.find(part), std::string::npos) << part;
}

}  // namespace folio::pdf::test

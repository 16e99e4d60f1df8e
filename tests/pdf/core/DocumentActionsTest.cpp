/*
 * Exercises the actions a document can carry: on opening, on a page or document event, and as
 * scripts kept by name. The tests build small documents in memory, call the setters and compare
 * the dictionaries they leave as squeezed text, so a changed key order or spelling shows up here.
 * The getters are then read back against the same state. The last test saves to disk instead and
 * lets outside PDF tools read the scripts.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/Flate.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"
#include "tests/pdf/core/OutlineFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using test::BlankWithPages;
using test::Squeezed;
using test::Written;

std::string OpenAction(TPDFDocument& Doc) { return Written(Doc.GetRootDict(), "OpenAction"); }

TEST(DocumentActionsTest, OpenDestinationFollowsTheRotationAndZoom) {
  TPDFDocument doc;
  BlankWithPages(doc, 2);
  const std::string page = Squeezed(doc.PageTree()->CreatePageRef(2)->Output());
  // The XYZ point is the corner that appears at the top left once the page is turned, given in
  // unrotated coordinates. On this 612 by 792 page that is (0, 792) at 0 degrees, (0, 0) at 90,
  // (612, 0) at 180 and (612, 792) at 270. The percentage 100 becomes the factor 1.
  const std::map<int32_t, std::string> rotations = {
      {0, "/XYZ 0 792 1"}, {90, "/XYZ 0 0 1"}, {180, "/XYZ 612 0 1"}, {270, "/XYZ 612 792 1"}};
  for (const auto& [rotation, tail] : rotations) {
    // RotatePage works on the current page, so page 2 is selected for it. Going back to page 1
    // afterwards lets the last check tell that SetOpenActionDestination itself moved to page 2.
    doc.PageTree()->SetPage(2);
    ASSERT_TRUE(doc.RotatePage(rotation));
    doc.PageTree()->SetPage(1);
    ASSERT_TRUE(doc.SetOpenActionDestination(2, 100));
    EXPECT_EQ(OpenAction(doc), Cat("<</Type/Action/S/GoTo/D[", page, tail, "]>>")) << rotation;
    EXPECT_EQ(doc.PageTree()->Page(), 2) << "the page becomes current";
  }
  doc.PageTree()->SetPage(2);
  doc.RotatePage(0);
  // The zooms 0, 1600 and 3000 are percentages, so 1600 is written as 16. The value -2 gives FitH
  // at the page top, -1 gives Fit, and 7000 leaves only the page reference. The map runs in
  // ascending order, so 7000 is set last, which the check for an untouched action below relies on.
  const std::map<int32_t, std::string> zooms = {{-2, "/FitH 792"},       {-1, "/Fit"},
                                                {0, "/XYZ 0 792 0"},     {1600, "/XYZ 0 792 16"},
                                                {3000, "/XYZ 0 792 30"}, {7000, ""}};
  for (const auto& [zoom, tail] : zooms) {
    ASSERT_TRUE(doc.SetOpenActionDestination(2, zoom));
    EXPECT_EQ(Squeezed(doc.GetOpenActionDestination()->Output()), Cat("[", page, tail, "]")) << zoom;
  }
  for (int32_t outside : {0, 3, -1}) EXPECT_FALSE(doc.SetOpenActionDestination(outside, 100));
  EXPECT_FALSE(doc.SetOpenActionDestinationFull(3, 100, 1, 0, 0, 0, 0));
  EXPECT_EQ(OpenAction(doc), Cat("<</Type/Action/S/GoTo/D[", page, "]>>")) << "untouched";
  // The four numbers go in as left, top, right, bottom, while FitR is written as left, bottom,
  // right, top, so 10, 40, 30, 20 comes out as 10 20 30 40. The third argument, 5, picks FitR
  // here.
  ASSERT_TRUE(doc.SetOpenActionDestinationFull(1, 0, 5, 10, 40, 30, 20));
  EXPECT_EQ(Squeezed(doc.GetOpenActionDestination()->Output()),
            Cat("[", Squeezed(doc.PageTree()->CreatePageRef(1)->Output()), "/FitR 10 20 30 40]"));
}

TEST(DocumentActionsTest, OpenActionsOfEveryKind) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  ASSERT_TRUE(doc.SetOpenActionMenu("Print"));
  EXPECT_EQ(OpenAction(doc), "<</Type/Action/S/Named/N/Print>>");
  EXPECT_EQ(doc.GetOpenActionDestination(), nullptr);
  ASSERT_TRUE(doc.SetOpenActionJavaScript(u"app.alert(1);"));
  EXPECT_EQ(OpenAction(doc), "<</Type/Action/S/JavaScript/JS(app.alert\\(1\\);)>>");
  EXPECT_EQ(doc.GetOpenActionJavaScript(), u"app.alert(1);");
  EXPECT_EQ(doc.GetOpenActionDestination(), nullptr);
  // What files hold: a bare destination array (Ghostscript), a referenced
  // action, a dictionary typed otherwise.
  const std::map<std::string, std::string> held = {
      {"[3 0 R /Fit]", "[3 0 R/Fit]"},
      {"<< /S /GoTo /D [1 /XYZ null null null] >>", "[1/XYZ null null null]"},
      {"<< /Type /Annot /S /GoTo /D [1 /Fit] >>", "nil"},
      {"<< /Type /Action /S /URI /D [1 /Fit] >>", "nil"}};
  for (const auto& [openAction, dest] : held) {
    // NewObjRef puts the decoded value behind a reference, so the getter has to follow it in each
    // case. An action without a Type is still accepted; a Type other than Action or an S other
    // than GoTo yields no destination.
    ReplaceEntry(*doc.GetRootDict(), "OpenAction", doc.NewObjRef(doc.Structure()->Decode(openAction)));
    const TPDFArray* found = doc.GetOpenActionDestination();
    EXPECT_EQ(found ? Squeezed(found->Output()) : "nil", dest) << openAction;
  }
  EXPECT_TRUE(doc.RemoveOpenAction());
  EXPECT_EQ(OpenAction(doc), "");
  EXPECT_EQ(doc.GetOpenActionJavaScript(), u"");
}

TEST(DocumentActionsTest, PageMenuActionAndBaseURL) {
  TPDFDocument doc;
  BlankWithPages(doc, 2);
  // SetPageActionMenu writes to the current page, so page 1 must stay without an AA entry.
  doc.PageTree()->SetPage(2);
  ASSERT_TRUE(doc.SetPageActionMenu("FullScreen"));
  EXPECT_EQ(Written(doc.PageTree()->GetPage(2), "AA"), "<</O<</S/Named/N/FullScreen>>>>");
  EXPECT_EQ(Written(doc.PageTree()->GetPage(1), "AA"), "");
  TPDFDocument empty;
  EXPECT_FALSE(empty.SetPageActionMenu("FullScreen"));
  EXPECT_EQ(doc.GetBaseURL(), "");
  doc.SetBaseURL("https://example.org/");
  doc.SetBaseURL("https://example.org/docs/");
  EXPECT_EQ(Written(doc.GetRootDict(), "URI"), "<</Base(https://example.org/docs/)>>");
  EXPECT_EQ(doc.GetBaseURL(), "https://example.org/docs/");
}

TEST(DocumentActionsTest, TriggerScriptsReplaceAnAAOfAnotherKind) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  // An array sits where a dictionary belongs. The first DocJavaScriptAction has to replace it, and
  // the later ones have to add to the dictionary made by then.
  ReplaceEntry(*doc.GetRootDict(), "AA", doc.Structure()->NewArray());
  for (const char* trigger : {"WC", "WS", "DS", "WP", "DP"})
    ASSERT_TRUE(doc.DocJavaScriptAction(trigger, UTF8ToWide(Cat("/*", trigger, "*/"))));
  ASSERT_TRUE(doc.DocJavaScriptAction("WC", u"second();"));
  EXPECT_EQ(doc.GetDocJavaScript("WC"), u"second();");
  EXPECT_EQ(doc.GetDocJavaScript("DP"), u"/*DP*/");
  EXPECT_EQ(doc.GetDocJavaScript("PO"), u"");
  EXPECT_EQ(Written(doc.GetRootDict(), "AA").substr(0, 2), "<<");
}

TEST(DocumentActionsTest, NamedScriptsKeyedByTextStrings) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  EXPECT_EQ(doc.GlobalJavaScriptCount(), 0);
  EXPECT_EQ(doc.GetGlobalJavaScript(u"b"), u"");
  // Adding b twice replaces its script, so three calls leave two names.
  doc.AddGlobalJavaScript(u"b", u"first();");
  doc.AddGlobalJavaScript(u"a\u4e2d", u"zh();");
  doc.AddGlobalJavaScript(u"b", u"second();");
  EXPECT_EQ(doc.GlobalJavaScriptCount(), 2);
  EXPECT_EQ(doc.GetGlobalJavaScript(u"b"), u"second();");
  TPDFNameTree tree(doc.Structure(), doc.GetNameTreeRoot("JavaScript"));
  EXPECT_EQ(tree.KeyName(1), "b");
  // The name outside the one-byte text encoding is stored as UTF-16BE behind FE FF: 00 61 for a,
  // then 4E 2D. The order is by bytes, so b (62) comes first. The length 6 is passed because the
  // zero byte would otherwise end the literal.
  EXPECT_EQ(tree.KeyName(2), std::string("\xFE\xFF\x00\x61\x4E\x2D", 6)) << "FE FF sorts after b";
  EXPECT_EQ(doc.GlobalJavaScriptPackageName(2), u"a\u4e2d");
  EXPECT_EQ(doc.GlobalJavaScriptPackageName(3), u"");
  EXPECT_EQ(Squeezed(tree.FindKey("b")->Obj()->Output()), "<</S/JavaScript/JS(second\\(\\);)>>");

  EXPECT_FALSE(doc.RemoveGlobalJavaScript(u"missing"));
  EXPECT_TRUE(doc.RemoveGlobalJavaScript(u"b"));
  EXPECT_EQ(doc.GlobalJavaScriptCount(), 1);
  EXPECT_EQ(doc.GetGlobalJavaScript(u"b"), u"");
  // A key with a direct value is not removed, and the answer says so.
  TPDFArray* names = FollowedValue<TPDFArray>(doc.GetNameTreeRoot("JavaScript"), "Names");
  // Value first, then key, both at index 0, so that the array begins with key, value. The key 0
  // (byte 30) sorts before the FE FF key that is left, which keeps the names in order.
  names->Insert(0, doc.Structure()->Decode("<< /S /JavaScript /JS (direct) >>"));
  names->Insert(0, doc.Structure()->NewString("0"));
  EXPECT_FALSE(doc.RemoveGlobalJavaScript(u"0"));
  EXPECT_EQ(doc.GlobalJavaScriptCount(), 2);
}

TEST(DocumentActionsTest, ScriptStreamsOfEveryModeAndDamagedOnesReadEmpty) {
  for (TPDFStorageMode mode :
       {TPDFStorageMode::smString, TPDFStorageMode::smStream, TPDFStorageMode::smCompressedStream}) {
    TPDFDocument doc;
    BlankWithPages(doc, 1);
    doc.FJavaScriptMode = mode;
    doc.AddGlobalJavaScript(u"p", u"one \u00e9;");
    // Names alternates keys and values, so item 1 is the value of the first pair.
    TPDFObject* js = FollowedValue<TPDFArray>(doc.GetNameTreeRoot("JavaScript"), "Names")->GetItem(1);
    auto* action = dynamic_cast<TPDFDictionary*>(FollowRef(js));
    ASSERT_NE(action, nullptr);
    // This lookup does not follow references, so a script stream shows as the reference, I, and a
    // string as s.
    EXPECT_EQ(action->FindValueByKeyName("JS")->SpyType, mode == TPDFStorageMode::smString ? 's' : 'I');
    doc.AddGlobalJavaScript(u"p", u"two;");
    EXPECT_EQ(doc.GetGlobalJavaScript(u"p"), u"two;");
    ASSERT_TRUE(doc.RemoveGlobalJavaScript(u"p"));
    // Removing the name also has to empty the script stream and drop its Filter, since an empty
    // body is not valid deflate data. In string mode the cast gives null and there is no stream to
    // check.
    if (auto* stream = dynamic_cast<TPDFStream*>(action->FindValueByKeyName("JS", true))) {
      EXPECT_EQ(stream->Data(), "");
      EXPECT_EQ(Written(stream->Dictionary(), "Filter"), "");
    }
  }
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  // Cut inside the deflate data (23 bytes with their check value).
  const std::string cut = FlateCompressString(std::string(2000, 'x')).substr(0, 10);
  TPDFDictionary* dict = doc.Structure()->NewDictionary();
  dict->Add("Filter", doc.Structure()->NewName("FlateDecode"));
  // Only 10 of the 23 bytes are kept, so inflating cannot reach the end. The getter must give
  // empty text rather than the part it could recover.
  TPDFIndRef* damaged = doc.NewObjRef(doc.Structure()->NewStreamWithDict(cut, dict));
  TPDFDictionary* action = doc.Structure()->NewDictionary();
  action->Add("S", doc.Structure()->NewName("JavaScript"));
  action->Add("JS", damaged);
  ReplaceEntry(*doc.GetRootDict(), "OpenAction", action);
  EXPECT_EQ(doc.GetOpenActionJavaScript(), u"");
}

// The scripts of each storage mode as poppler and mutool read the saved file.
TEST(DocumentActionsTest, SavedScriptsReadByPopplerAndMutool) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("qpdf");
  for (TPDFStorageMode mode :
       {TPDFStorageMode::smString, TPDFStorageMode::smStream, TPDFStorageMode::smCompressedStream}) {
    TTempDir dir;
    TPDFDocument doc;
    BlankWithPages(doc, 1);
    doc.FJavaScriptMode = mode;
    doc.AddGlobalJavaScript(u"lib", u"var named = 1;");
    for (const char* trigger : {"WC", "WS", "DS", "WP", "DP"})
      doc.DocJavaScriptAction(trigger, UTF8ToWide(Cat("var ", trigger, " = 2;")));
    doc.SetOpenActionJavaScript(u"var opened = 3;");
    const std::string path = (dir / "js.pdf").string();
    ASSERT_TRUE(doc.SaveToFile(NativePathToWide(path)));
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).ExitCode, 0);
    // Poppler lists the named scripts and the triggers (not the open action).
    const std::string js = RunCommand("pdfinfo -js " + ShellQuote(path)).Output;
    EXPECT_NE(js.find("Name Dictionary \"lib\":\nvar named = 1;\n\nBefore Close Document:\nvar WC = 2;\n\n"
                      "Before Save Document:\nvar WS = 2;\n\nAfter Save Document:\nvar DS = 2;\n\n"
                      "Before Print Document:\nvar WP = 2;\n\nAfter Print Document:\nvar DP = 2;\n"),
              std::string::npos)
        << static_cast<int>(mode) << "\n"
        << js;
    // mutool walks from the trailer to the JS value, which covers the open action that pdfinfo
    // leaves out.
    const std::string shown = RunCommand("mutool show " + ShellQuote(path) + " trailer/Root/OpenAction/JS").Output;
    EXPECT_NE(shown.find("var opened = 3;"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace folio::pdf

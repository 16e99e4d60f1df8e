// The current page's layers: selection, adding, moving, deleting,
// combining, text and compression, with poppler renders where the pixels
// prove that nothing changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "pdf/core/Flate.h"
#include "pdf/core/ImageList.h"
#include "pdf/render/PageRenderer.h"
#include "tests/pdf/core/LZWEncoder.h"
#include "tests/pdf/core/PageTreeFixtures.h"

namespace folio::pdf::test {
namespace {

// One page (object 3) whose Contents array lists a stream per entry of
// Layers, each given as (dictionary, data), from object 4 on.
void BuildLayers(TPageDoc& D, const std::vector<std::pair<std::string, std::string>>& Layers,
                 bool ContentsByReference = false) {
  // Object numbers follow the order of these calls: catalog 1, page node 2, page 3, then the
  // streams from 4. Tests address layer n as object 3 + n, so an object added earlier here would
  // shift those numbers.
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  D.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  std::string list = "[ ";
  for (size_t i = 0; i < Layers.size(); ++i) list += std::to_string(4 + i) + " 0 R ";
  list += "]";
  // The page text names the array before it exists. With three layers the streams take 4 to 6 and
  // the array becomes object 7, which holds only because it is added right after the streams.
  const std::string contents = ContentsByReference ? std::to_string(4 + Layers.size()) + " 0 R" : list;
  D.Add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents " + contents + " >>");
  for (const auto& [dict, data] : Layers) D.AddStream(dict, data);
  if (ContentsByReference) D.Add(list);
  // Finish builds the tree, which selects page 1, so the page and its streams must be complete by
  // now. On return the last layer is current.
  D.Finish(1);
}

// The entry that marks a stream as an engine layer. A decodable last stream that carries it is
// drawn into directly, while a last stream without it makes the page count one more layer.
const std::string kEngine = "<< /LC /vTWK >>";

// The stored bytes of the layers in Contents order, still encoded where a Filter applies. Text
// waiting in the writer is missing until an operation flushes it. Contents must be an array,
// direct or by reference, and its items streams, because the casts are not checked.
std::vector<std::string> LayerTexts(TPageDoc& D) {
  std::vector<std::string> texts;
  auto* contents = dynamic_cast<TPDFArray*>(FollowRef(D.Tree().ThisPage()->FindValueByKeyName("Contents")));
  for (TPDFObject* item : contents->Items) texts.push_back(dynamic_cast<TPDFStream*>(FollowRef(item))->Stream());
  return texts;
}

// The callers append ">" themselves, the end mark of ASCIIHexDecode.
std::string Hex(const std::string& Bytes) { return folio::test::HexOf(Bytes); }

// Layer numbers count from 1, so the text of the new current layer is Remaining[NewCurrent - 1].
struct TDeleteCase {
  int Current;
  std::vector<std::string> Remaining;
  int NewCurrent;
};

class PageTreeDeleteLayer : public ::testing::TestWithParam<TDeleteCase> {};

TEST_P(PageTreeDeleteLayer, TheLayerThatBecomesCurrentIsLoaded) {
  const TDeleteCase& c = GetParam();
  TPageDoc d;
  BuildLayers(d, {{kEngine, "A\n"}, {kEngine, "B\n"}, {kEngine, "C\n"}});
  d.Tree().SetLayer(c.Current);
  // Held from before the deletion, so that the object can still be examined once Contents no
  // longer lists it. Layer 3, for example, is object 6.
  TPDFStream* deleted = d.Stream(3 + c.Current);
  EXPECT_TRUE(d.Tree().DeleteLayer());
  EXPECT_EQ(LayerTexts(d), c.Remaining);
  EXPECT_EQ(d.Tree().Layer(), c.NewCurrent);
  EXPECT_TRUE(d.Tree().CanDraw());
  // Loading a layer puts a space after its text: when layer 3 of A, B, C is deleted, B becomes
  // current and the writer holds "B\n ".
  EXPECT_EQ(d.Writer().Source(), c.Remaining[static_cast<size_t>(c.NewCurrent - 1)] + " ");
  EXPECT_EQ(deleted->Stream(), "");
  // The deleted object stays in the document but loses its text and its engine mark, so nothing
  // takes it for a layer later.
  EXPECT_EQ(deleted->Dictionary()->Output(), "<<\n/Length 0\n>>\n");
}

// The layer before the deleted one becomes current, 3 to 2 and 2 to 1. Deleting layer 1 has no
// predecessor, so the layer that moves up into place 1 is loaded.
INSTANTIATE_TEST_SUITE_P(Cases, PageTreeDeleteLayer,
                         ::testing::Values(TDeleteCase{3, {"A\n", "B\n"}, 2}, TDeleteCase{2, {"A\n", "C\n"}, 1},
                                           TDeleteCase{1, {"B\n", "C\n"}, 1}));

// Each text goes in decoded with a space before it, so that operators of neighbouring layers
// cannot run together, and q and Q enclose the whole: "q\n" + " L1" + " L2" + "\nQ\n".
TEST(PageTreeLayers, CombineLayersJoinsTheDecodedTextsIntoTheFirstLayer) {
  TPageDoc d;
  BuildLayers(d, {{kEngine, "L1"}, {"<< /LC /vTWK /Filter /FlateDecode >>", FlateCompressString("L2")}});
  EXPECT_TRUE(d.Tree().CombineLayers());
  EXPECT_EQ(LayerTexts(d), std::vector<std::string>{"q\n L1 L2\nQ\n"});
  // The joined text is stored plain, so a Filter left in the dictionary would make readers decode
  // text that is not encoded.
  EXPECT_EQ(d.Stream(4)->Dictionary()->FindIndexByKeyName("Filter"), -1);
  EXPECT_TRUE(IsEngineLayer(d.Stream(4)));
  // The second stream is emptied, since its text now lives in the first. Text left in both places
  // would keep a stale copy in the file.
  EXPECT_EQ(d.Stream(5)->Stream(), "");
  EXPECT_EQ(d.Tree().LayerCount(), 1);
  EXPECT_EQ(d.Tree().Layer(), 1);
  // Combining leaves no layer loaded, although layer 1 is current. The page has to be selected
  // again before drawing goes anywhere.
  EXPECT_FALSE(d.Tree().CanDraw());

  // The size rule for new layers is off from now on.
  d.Tree().SetContent(std::string(600000, ' '));
  // Selection is what counts a further layer to draw into, so the count says something about the
  // large layer only after the page is selected anew.
  d.Tree().SetPage(1);
  EXPECT_EQ(d.Tree().LayerCount(), 1);
}

// Name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores and wants no duplicates. Data holds the stored bytes, which the test compares
// unchanged.
struct TUndecodableCase {
  const char* Name;
  std::string Dict;
  std::string Data;
};

class PageTreeUndecodableLayer : public ::testing::TestWithParam<TUndecodableCase> {};

TEST_P(PageTreeUndecodableLayer, NothingIsLost) {
  const TUndecodableCase& c = GetParam();
  TPageDoc d;
  // An engine layer comes last, so selection adds no third layer and the count of 2 covers the
  // given streams alone.
  BuildLayers(d, {{c.Dict, c.Data}, {kEngine, "0 0 m\n"}});
  ASSERT_EQ(d.Tree().LayerCount(), 2);
  // Combining is all or nothing: one layer that cannot be decoded makes it answer false, with both
  // streams as they were.
  EXPECT_FALSE(d.Tree().CombineLayers());
  EXPECT_EQ(LayerTexts(d), (std::vector<std::string>{c.Data, "0 0 m\n"}));

  // Compressing, in contrast, goes layer by layer: it passes over the undecodable stream and still
  // compresses the one after it.
  d.Tree().Compress();
  EXPECT_EQ(d.Stream(4)->Stream(), c.Data);
  EXPECT_EQ(TPageDoc::Written(d.Stream(5)->Dictionary(), "Filter"), "/FlateDecode");

  // Selected, it is not loaded, and drawing does not write into it.
  d.Tree().SetLayer(1);
  // The layer can be current without being loaded. The writer still accepts the drawing below, so
  // it is the flush that must leave the stream alone.
  EXPECT_FALSE(d.Tree().CanDraw());
  d.Writer().Draw("1 1 l");
  d.Tree().FlushLayer();
  EXPECT_EQ(d.Stream(4)->Stream(), c.Data);

  // As the last layer, it gets a successor to draw into.
  TPageDoc last;
  BuildLayers(last, {{kEngine, "0 0 m\n"}, {c.Dict, c.Data}});
  // The two given streams and one counted after them. The engine mark alone does not make a last
  // layer fit for drawing; its data must decode as well.
  EXPECT_EQ(last.Tree().LayerCount(), 3);
  EXPECT_EQ(last.Stream(5)->Stream(), c.Data);
}

// The cases cover an unhandled filter, a Filter of the wrong type, and damaged, cut or
// unterminated data. In FilterItemOfWrongKind the data is good Flate, so the item 7 alone spoils
// it. The ASCII85 text is the one PageTreeDecodableLayer decodes, without its "~>". The first
// literal is split after \x02 because the letters a, b and c are hex digits and would join the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeUndecodableLayer,
    ::testing::Values(TUndecodableCase{"UnknownFilter", "<< /LC /vTWK /Filter /RunLengthDecode >>",
                                       "\x02"
                                       "abc\x80"},
                      TUndecodableCase{"DamagedFlate", "<< /LC /vTWK /Filter /FlateDecode >>", "not zlib data"},
                      TUndecodableCase{"TruncatedFlate", "<< /LC /vTWK /Filter [ /FlateDecode ] >>",
                                       FlateCompressString(std::string(4000, 'x') + "0 0 m\n").substr(0, 12)},
                      TUndecodableCase{"FilterOfWrongKind", "<< /LC /vTWK /Filter 7 >>", "0 0 m\n"},
                      TUndecodableCase{"FilterItemOfWrongKind", "<< /LC /vTWK /Filter [ /FlateDecode 7 ] >>",
                                       FlateCompressString("0 0 m\n")},
                      TUndecodableCase{"ASCII85WithoutEndMark", "<< /LC /vTWK /Filter /ASCII85Decode >>", "0H`%lD$g"},
                      TUndecodableCase{"LZWWithoutLiteral", "<< /LC /vTWK /Filter /LZWDecode >>", "\xff\xff\xff"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What is expected after Operation: ObjectsAdded counts indirect objects beyond the four built,
// and LayerCount may exceed the number of Texts by one, for a layer counted but not yet made.
struct TPendingCase {
  const char* Name;
  std::function<void(TPageDoc&)> Operation;
  int32_t ObjectsAdded;
  std::vector<std::string> Texts;
  int32_t LayerCount;
  int32_t Layer;
};

class PageTreePendingLayer : public ::testing::TestWithParam<TPendingCase> {};

// A page whose only stream came from elsewhere: selection counts a second
// layer to draw into, made only when an operation needs it. Each operation
// leaves the layers a layer made at selection would have left.
TEST_P(PageTreePendingLayer, LayerOperationsSeeTheLayerStillToBeMade) {
  const TPendingCase& c = GetParam();
  TPageDoc d;
  BuildLayers(d, {{"<< >>", "F\n"}});
  ASSERT_EQ(d.Tree().LayerCount(), 2);
  // Catalog, page node, page and the foreign stream. The second layer is in the count of 2 but is
  // not an object yet.
  ASSERT_EQ(d.Doc.ObjCount(), 4);
  c.Operation(d);
  EXPECT_EQ(d.Doc.ObjCount(), 4 + c.ObjectsAdded);
  EXPECT_EQ(LayerTexts(d), c.Texts);
  EXPECT_EQ(d.Tree().LayerCount(), c.LayerCount);
  EXPECT_EQ(d.Tree().Layer(), c.Layer);
  // New objects are numbered from 5, and each must carry the engine mark, or the next selection
  // would take it for a foreign stream. With nothing added the loop does not run.
  for (int32_t number = 5; number < 5 + c.ObjectsAdded; ++number) EXPECT_TRUE(IsEngineLayer(d.Stream(number)));
}

// NewLayer adds two objects because the counted layer is made first, as layer 2, and the requested
// one follows as layer 3. MoveLayer makes object 5 and puts it in front, which gives two texts but
// a count of 3. CombineLayers needs no object: the missing layer joins as an empty text, which
// leaves the lone space before the closing Q.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreePendingLayer,
    ::testing::Values(
        TPendingCase{"SelectingItAgain", [](TPageDoc& D) { D.Tree().SetLayer(2); }, 0, {"F\n"}, 2, 2},
        TPendingCase{"SelectingAnother",
                     [](TPageDoc& D) {
                       // Leaving layer 2 turns it into a real, empty stream, hence the one added
                       // object and the second text "".
                       D.Tree().SetLayer(1);
                       EXPECT_TRUE(D.Tree().CanDraw());
                       EXPECT_EQ(D.Writer().Source(), "F\n ");
                     },
                     1,
                     {"F\n", ""},
                     2,
                     1},
        TPendingCase{"NewLayer", [](TPageDoc& D) { EXPECT_EQ(D.Tree().NewLayer(), 3); }, 2, {"F\n", "", ""}, 3, 3},
        // The foreign stream is last again, so the page counts a new layer.
        TPendingCase{"MoveLayer", [](TPageDoc& D) { EXPECT_TRUE(D.Tree().MoveLayer(2, 1)); }, 1, {"", "F\n"}, 3, 3},
        TPendingCase{"DeleteLayer",
                     [](TPageDoc& D) {
                       // The layer was merely counted, so deleting it drops it from the count
                       // without making an object, and the foreign stream becomes current and is
                       // loaded.
                       EXPECT_TRUE(D.Tree().DeleteLayer());
                       EXPECT_TRUE(D.Tree().CanDraw());
                       EXPECT_EQ(D.Writer().Source(), "F\n ");
                     },
                     0,
                     {"F\n"},
                     1,
                     1},
        TPendingCase{
            "CombineLayers", [](TPageDoc& D) { EXPECT_TRUE(D.Tree().CombineLayers()); }, 0, {"q\n F\n \nQ\n"}, 1, 1},
        TPendingCase{"SetContent", [](TPageDoc& D) { D.Tree().SetContent("S\n"); }, 1, {"F\n", "S\n"}, 2, 2},
        TPendingCase{"Queries",
                     [](TPageDoc& D) {
                       // Questions about the current layer are answered as for an empty engine
                       // layer, and asking them does not make the stream.
                       EXPECT_EQ(D.Tree().ExtractContent(), "");
                       EXPECT_TRUE(D.Tree().TarnwickLayer());
                       EXPECT_TRUE(D.Tree().CanDraw());
                     },
                     0,
                     {"F\n"},
                     2,
                     2}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PageTreeLayers, BlankPageLayerOperationsMakeItsContents) {
  TPageDoc combined;
  combined.Blank();
  EXPECT_TRUE(combined.Tree().CombineLayers());
  // The blank page counts one layer but has four objects and no stream. Combining makes that layer
  // as object 5 and encloses its empty text.
  EXPECT_EQ(LayerTexts(combined), std::vector<std::string>{"q\n \nQ\n"});
  EXPECT_EQ(combined.Doc.ObjCount(), 5);

  TPageDoc added;
  added.Blank();
  // The answer is 2 because the layer the blank page only counted is made first and takes place 1.
  EXPECT_EQ(added.Tree().NewLayer(), 2);
  EXPECT_EQ(LayerTexts(added), (std::vector<std::string>{"", ""}));

  TPageDoc moved;
  moved.Blank();
  // Moving a layer onto its own place changes no order, yet it makes the stream and the Contents
  // array that names it.
  EXPECT_TRUE(moved.Tree().MoveLayer(1, 1));
  EXPECT_EQ(TPageDoc::Written(moved.Tree().ThisPage(), "Contents"), "[ 5 0 R ]");
  EXPECT_EQ(moved.Tree().LayerCount(), 1);

  TPageDoc deleted;
  deleted.Blank();
  EXPECT_TRUE(deleted.Tree().DeleteLayer());
  EXPECT_EQ(deleted.Tree().LayerCount(), 0);
  EXPECT_FALSE(deleted.Tree().CanDraw());
  // With the single counted layer deleted there is nothing to compress, and the object count shows
  // that Compress does not bring the layer back.
  deleted.Tree().Compress();
  EXPECT_EQ(deleted.Doc.ObjCount(), 4);
}

struct TDecodableCase {
  const char* Name;
  std::string Dict;
  std::string Data;
  std::string Text;
};

class PageTreeDecodableLayer : public ::testing::TestWithParam<TDecodableCase> {};

TEST_P(PageTreeDecodableLayer, CombiningTakesTheTextEveryReaderDecodes) {
  const TDecodableCase& c = GetParam();
  TPageDoc d;
  // The first stream is foreign and the last an engine layer, so the page counts no extra layer
  // that would add a space to the combined text.
  BuildLayers(d, {{c.Dict, c.Data}, {kEngine, "E\n"}});
  // The decoder is checked by itself first, so a wrong combined text further down can be told from
  // a wrong decoding.
  EXPECT_EQ(d.Stream(4)->GetDecodedStream(), c.Text);
  ASSERT_TRUE(d.Tree().CombineLayers());
  EXPECT_EQ(LayerTexts(d), std::vector<std::string>{"q\n " + c.Text + " E\n\nQ\n"});
}

// Filters apply in the order listed, so HexThenFlate undoes the hex first. The predictor data is
// two rows of one tag byte and three data bytes. Its length, 8, is given explicitly because the
// first byte is zero and would end the string at once. Empty Flate data counts as decodable and
// empty, although it is no zlib stream.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeDecodableLayer,
    ::testing::Values(TDecodableCase{"ASCII85", "<< /Filter /ASCII85Decode >>", "0H`%lD$g~>", "0 0 m\n"},
                      TDecodableCase{"EmptyASCII85", "<< /Filter /A85 >>", " ~>", ""},
                      TDecodableCase{"LZW", "<< /Filter /LZWDecode >>", folio::test::LZWEncode("0 0 m\n"), "0 0 m\n"},
                      TDecodableCase{"HexThenFlate", "<< /Filter [ /ASCIIHexDecode /FlateDecode ] >>",
                                     Hex(FlateCompressString("0 0 m\n")) + ">", "0 0 m\n"},
                      // Rows of three bytes: the first as stored, the second "Up".
                      TDecodableCase{"FlateWithPredictor",
                                     "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >> >>",
                                     FlateCompressString(std::string("\x00"
                                                                     "0 0"
                                                                     "\x02"
                                                                     "\xf0\x4d\xda",
                                                                     8)),
                                     "0 0 m\n"},
                      TDecodableCase{"EmptyFlate", "<< /Filter /FlateDecode >>", "", ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PageTreeLayers, SetLayerClampsAndLoadsOnlyUnfilteredOrFlateLayers) {
  TPageDoc d;
  const std::string lzw("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9);
  BuildLayers(d, {{kEngine, "A\n"},
                  {"<< /LC /vTWK /Filter /LZWDecode >>", lzw},
                  {"<< /LC /vTWK /Filter [ /FlateDecode ] >>", FlateCompressString("C\n")}});
  // Numbers outside the layers are clamped to the nearest one, here 0 to 1 and below 99 to 3.
  d.Tree().SetLayer(0);
  EXPECT_EQ(d.Tree().Layer(), 1);
  EXPECT_EQ(d.Writer().Source(), "A\n ");
  d.Tree().SetLayer(99);
  EXPECT_EQ(d.Tree().Layer(), 3);
  EXPECT_TRUE(d.Tree().CanDraw());
  EXPECT_EQ(d.Writer().Source(), "C\n ");

  d.Tree().SetLayer(2);
  EXPECT_EQ(d.Tree().Layer(), 2);
  EXPECT_FALSE(d.Tree().CanDraw());
  // The writer still holds the text of layer 3. A flush at this point would replace the LZW data
  // with it, which is why the tree must remember that layer 2 was not loaded.
  EXPECT_EQ(d.Writer().Source(), "C\n ");
  d.Writer().Draw("0 0 m");
  d.Tree().FlushLayer();
  EXPECT_EQ(d.Stream(5)->Stream(), lzw);
  // Reading decodes the stream itself and does not go through the writer, so it works for a layer
  // that cannot be drawn into.
  EXPECT_EQ(d.Tree().ExtractContent(), "-----A---B");
}

TEST(PageTreeLayers, CompressLeavesSingleFlateAloneAndRecompressesEverythingElse) {
  TPageDoc d;
  const std::string flate = FlateCompressString("1 0 0 rg\n");
  const std::string hexFlate = Hex(FlateCompressString("0 0 1 rg\n")) + ">";
  BuildLayers(d, {{"<< /LC /vTWK /Filter [ /FlateDecode ] >>", flate},
                  {"<< /LC /vTWK /Filter [ /ASCIIHexDecode /FlateDecode ] >>", hexFlate},
                  {kEngine, "0 1 0 rg\n"},
                  {kEngine, ""}});
  d.Tree().Compress();
  EXPECT_EQ(d.Stream(4)->Stream(), flate);
  EXPECT_EQ(TPageDoc::Written(d.Stream(4)->Dictionary(), "Filter"), "[ /FlateDecode ]");
  // These are object numbers, so 5 and 6 are layers 2 and 3. The hex and Flate pair becomes a
  // single Flate, and Length has to follow the new size or readers would take the wrong number of
  // bytes.
  for (int layer : {5, 6}) {
    EXPECT_EQ(TPageDoc::Written(d.Stream(layer)->Dictionary(), "Filter"), "/FlateDecode");
    EXPECT_EQ(TPageDoc::Written(d.Stream(layer)->Dictionary(), "Length"),
              std::to_string(d.Stream(layer)->Stream().size()));
  }
  EXPECT_EQ(d.Stream(5)->GetDecodedStream(), "0 0 1 rg\n");
  EXPECT_EQ(d.Stream(6)->GetDecodedStream(), "0 1 0 rg\n");
  // An empty layer has no zlib form and stays as it is.
  EXPECT_EQ(d.Stream(7)->Dictionary()->FindIndexByKeyName("Filter"), -1);
}

TEST(PageTreeLayers, NewAndMovedLayers) {
  TPageDoc d;
  BuildLayers(d, {{kEngine, "A\n"}, {kEngine, "B\n"}});
  EXPECT_EQ(d.Tree().NewLayer(), 3);
  EXPECT_TRUE(d.Tree().TarnwickLayer());
  EXPECT_EQ(d.Writer().Source(), "");
  // This text exists only in the writer, so the move must flush it first. That it did shows in the
  // "C\n" at the front of the stored texts.
  d.Writer().Draw("C");
  EXPECT_TRUE(d.Tree().MoveLayer(3, 1));
  EXPECT_EQ(LayerTexts(d), (std::vector<std::string>{"C\n", "A\n", "B\n"}));
  // After the move the last layer is current, not the one that was moved, and its text replaces C
  // in the writer.
  EXPECT_EQ(d.Tree().Layer(), 3);
  EXPECT_EQ(d.Writer().Source(), "B\n ");
  // The page has layers 1 to 3; a source of 0 or a target of 4 is refused, not clamped as SetLayer
  // does.
  EXPECT_FALSE(d.Tree().MoveLayer(0, 1));
  EXPECT_FALSE(d.Tree().MoveLayer(1, 4));

  // An array reached through a reference gets the layer still to be made
  // (PageTreeTest), whose array is not made by a move.
  TPageDoc referred;
  BuildLayers(referred, {{kEngine, "A\n"}, {kEngine, "B\n"}, {kEngine, "C\n"}}, true);
  EXPECT_EQ(referred.Tree().LayerCount(), 4);
  // Both numbers are within range, yet the move is refused and the referred array keeps its order.
  EXPECT_FALSE(referred.Tree().MoveLayer(1, 3));
  EXPECT_EQ(LayerTexts(referred), (std::vector<std::string>{"A\n", "B\n", "C\n"}));

  // A direct stream as Contents gives no layers and no new one.
  TPageDoc direct;
  direct.Add("<< /Type /Catalog /Pages 2 0 R >>");
  direct.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  direct.Add("<< /Type /Page /Parent 2 0 R >>");
  // The stream is put into the dictionary itself, with no object number of its own. This has to
  // happen before Finish, which selects the page and reads its Contents.
  direct.Dict(3)->Add("Contents", direct.Doc.Structure()->NewStream("0 0 m\n", false));
  direct.Finish(1);
  EXPECT_EQ(direct.Tree().LayerCount(), 0);
  EXPECT_FALSE(direct.Tree().CanDraw());
  EXPECT_EQ(direct.Tree().NewLayer(), 0);
  EXPECT_FALSE(direct.Tree().CombineLayers());
  EXPECT_FALSE(direct.Tree().DeleteLayer());
  // With no layers there is nothing to clamp to, so the current layer stays 0.
  direct.Tree().SetLayer(1);
  EXPECT_EQ(direct.Tree().Layer(), 0);
}

TEST(PageTreeLayers, TextOfTheCurrentLayerAndMarks) {
  TPageDoc d;
  BuildLayers(d, {{"<< /Filter /FlateDecode >>", FlateCompressString("foreign\n")}});
  ASSERT_EQ(d.Tree().LayerCount(), 2);
  d.Tree().SetLayer(1);
  // A stream without the engine mark is reported as foreign even while it is current and can be
  // read and replaced.
  EXPECT_FALSE(d.Tree().TarnwickLayer());
  EXPECT_EQ(d.Tree().ExtractContent(), "foreign\n");
  d.Tree().SetContent("0 0 m\n");
  EXPECT_EQ(d.Stream(4)->Stream(), "0 0 m\n");
  // SetContent stores plain text over Flate data, so the Filter has to go with the old bytes.
  EXPECT_EQ(d.Stream(4)->Dictionary()->FindIndexByKeyName("Filter"), -1);
  d.Tree().SetLayer(2);
  EXPECT_TRUE(d.Tree().TarnwickLayer());

  d.Tree().SetPageTransparencyGroup("DeviceRGB", true, false);
  d.Tree().SetPageTransparencyGroup("DeviceCMYK", false, true);
  EXPECT_EQ(TPageDoc::Written(d.Tree().ThisPage(), "Group"),
            "<<\n/Type /Group\n/S /Transparency\n/CS /DeviceCMYK\n/I false\n/K true\n>>\n");
}

// Pages 1 to Pages rendered by poppler at 20 dpi, as PPM bytes.
std::vector<std::string> RenderPages(TPageDoc& D, const folio::test::TTempDir& Dir, const std::string& Name,
                                     int Pages) {
  const std::string pdf = D.Save(Dir, Name + ".pdf");
  // Checked before rendering, because poppler repairs many damaged files silently and a good
  // picture would then hide a bad save.
  ExpectQpdfClean(pdf);
  const auto result =
      RunCommand(std::string("pdftoppm -r 20 ") + ShellQuote(pdf) + " " + ShellQuote((Dir / Name).string()), true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  // pdftoppm pads page numbers to the width of the last one, so names like "shared-1.ppm" hold for
  // documents of up to nine pages.
  std::vector<std::string> pages;
  for (int page = 1; page <= Pages; ++page)
    pages.push_back(folio::test::ReadFileBytes(Dir / (Name + "-" + std::to_string(page) + ".ppm")));
  return pages;
}

// The page rendered by poppler at 20 dpi, as PPM bytes.
std::string Render(TPageDoc& D, const folio::test::TTempDir& Dir, const std::string& Name) {
  return RenderPages(D, Dir, Name, 1).front();
}

TEST(PageTreeLayers, CombiningCompressingAndMovingKeepWhatThePageShows) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("qpdf");
  // The squares cover 20 to 120 and 60 to 160 in both directions. They overlap from 60 to 120,
  // where the layer drawn later hides the other, so a change of order changes pixels.
  const std::string blue = "0 0 1 rg 20 20 100 100 re f\n";
  const std::string red = "1 0 0 rg 60 60 100 100 re f\n";
  folio::test::TTempDir dir;

  TPageDoc d;
  BuildLayers(d, {{kEngine, blue}, {"<< /LC /vTWK /Filter /FlateDecode >>", FlateCompressString(red)}});
  const std::string before = Render(d, dir, "before");
  // Two missing or empty pictures would compare equal, so the first must have real content before
  // others are measured against it.
  ASSERT_GT(before.size(), 100u);

  ASSERT_TRUE(d.Tree().CombineLayers());
  // Nothing is loaded after combining; selecting the page again puts the tree back in its usual
  // state before the save.
  d.Tree().SetPage(1);
  EXPECT_EQ(Render(d, dir, "combined"), before);
  d.Tree().Compress();
  EXPECT_EQ(TPageDoc::Written(d.Stream(4)->Dictionary(), "Filter"), "/FlateDecode");
  EXPECT_EQ(Render(d, dir, "compressed"), before);

  // Moving overlapping layers changes which shape lies on top, exactly as a
  // page listing them in the new order shows.
  TPageDoc moved;
  BuildLayers(moved, {{kEngine, blue}, {kEngine, red}});
  ASSERT_TRUE(moved.Tree().MoveLayer(1, 2));
  TPageDoc reference;
  BuildLayers(reference, {{kEngine, red}, {kEngine, blue}});
  const std::string swapped = Render(moved, dir, "moved");
  // The page started with blue below red, like the one rendered as "before", so a difference
  // proves that the move reached the drawing order.
  EXPECT_NE(swapped, before);
  EXPECT_EQ(swapped, Render(reference, dir, "reference"));
}

// Two pages whose Contents share their streams, as files may have them:
// both name one array (object 5, [ 6 0 R ]), one stream (object 5) directly
// or in arrays of their own, or a copy made by ClonePages shares the first
// stream of its source, saved and loaded again. What is drawn on either
// page shows on that page alone, whether the shared stream is an engine
// layer or not, and whether RemoveSharedLayers separated the pages first.
// poppler shows each page as it shows a page holding its own streams.
const std::string kBlue = "0 0 1 rg 10 10 100 100 re f\n";

// How the pages share: Contents (the text of each page's entry) naming
// object 5, which is the array [ 6 0 R ] when Array is set, else the
// shared stream itself.
void BuildSharingPages(TPageDoc& D, const std::string& Contents, bool Array, const std::string& StreamDict) {
  D.Add("<< /Type /Catalog /Pages 2 0 R >>");
  D.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] /MediaBox [ 0 0 200 200 ] >>");
  for (int page = 0; page < 2; ++page) D.Add("<< /Type /Page /Parent 2 0 R /Contents " + Contents + " >>");
  // With the array as object 5 the stream becomes object 6, as the array's text says; without it
  // the stream itself is object 5.
  if (Array) D.Add("[ 6 0 R ]");
  D.AddStream(StreamDict, kBlue);
  // Only the Root is set, so no page is selected yet and RemoveSharedLayers can meet the pages
  // exactly as given. The test makes the tree afterwards.
  D.SetRoot(1);
}

// A 200 x 200 blank page drawn blue and copied, saved and loaded again.
void BuildReloadedCopy(TPageDoc& D) {
  TPageDoc source;
  source.Blank();
  source.Tree().SetPageWidth(200);
  source.Tree().SetPageHeight(200);
  source.Writer().Draw(kBlue);
  source.Tree().ClonePages(1, 1, 1);
  // A failed ASSERT leaves just this function, so the test calls the build inside
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(D.Doc.LoadFromString(source.Doc.SaveToString(), u""), TTWKLoadResult::lrOkay);
}

struct TSharedContentsCase {
  const char* Name;
  std::function<void(TPageDoc&)> Build;
  bool SeparateFirst = false;
};

// googletest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it, failing cases would be listed as raw bytes.
void PrintTo(const TSharedContentsCase& Case, std::ostream* Out) { *Out << Case.Name; }

class PageTreeSharedContents : public ::testing::TestWithParam<TSharedContentsCase> {};

TEST_P(PageTreeSharedContents, DrawingShowsOnThePageDrawnOnAlone) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("qpdf");
  const std::string red = "1 0 0 rg 90 90 100 100 re f";
  const std::string green = "0 1 0 rg 90 10 100 100 re f";
  folio::test::TTempDir dir;
  TPageDoc d;
  ASSERT_NO_FATAL_FAILURE(GetParam().Build(d));
  if (GetParam().SeparateFirst) {
    EXPECT_TRUE(d.Doc.RemoveSharedLayers());
    EXPECT_NE(FollowRef(d.Dict(3)->FindValueByKeyName("Contents")),
              FollowRef(d.Dict(4)->FindValueByKeyName("Contents")));
  }
  // Pages built from text have no tree over them yet, whereas a loaded document can bring its own,
  // which is kept.
  if (!d.Doc.PageTree()->PagesDict()) d.MakeTree();
  d.Tree().SetPage(1);
  d.Writer().Draw(red);
  d.Tree().SetPage(2);
  d.Writer().Draw(green);
  // Returning to page 1 shows that its own stream is found again after page 2 was drawn on, and
  // that the second drawing is appended to the first.
  d.Tree().SetPage(1);
  d.Writer().Draw(red);

  // The wanted result: blue may stay shared because nothing is written into it, while red, twice
  // for the two visits, and green lie in a stream per page. Red reaches up to 190 and green down
  // to 10, so drawing that leaked to the other page would be visible.
  TPageDoc expected;
  expected.Add("<< /Type /Catalog /Pages 2 0 R >>");
  expected.Add("<< /Type /Pages /Count 2 /Kids [ 3 0 R 4 0 R ] /MediaBox [ 0 0 200 200 ] >>");
  expected.Add("<< /Type /Page /Parent 2 0 R /Contents [ 5 0 R 6 0 R ] >>");
  expected.Add("<< /Type /Page /Parent 2 0 R /Contents [ 5 0 R 7 0 R ] >>");
  expected.AddStream("<< >>", kBlue);
  expected.AddStream("<< >>", red + "\n" + red + "\n");
  expected.AddStream("<< >>", green + "\n");
  expected.Finish(1);
  const std::vector<std::string> shown = RenderPages(d, dir, "shared", 2);
  const std::vector<std::string> wanted = RenderPages(expected, dir, "expected", 2);
  ASSERT_GT(wanted[1].size(), 100u);
  // Compared with == inside EXPECT_TRUE, so a failure prints the short message and not the bytes
  // of two pictures.
  EXPECT_TRUE(shown[0] == wanted[0]) << "page 1 shows other drawing";
  EXPECT_TRUE(shown[1] == wanted[1]) << "page 2 shows other drawing";
}

std::function<void(TPageDoc&)> Sharing(const std::string& Contents, bool Array, const std::string& StreamDict) {
  // The capture copies the strings behind the references, because the function runs long after the
  // arguments of Sharing are gone.
  return [=](TPageDoc& D) { BuildSharingPages(D, Contents, Array, StreamDict); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeSharedContents,
    ::testing::Values(TSharedContentsCase{"foreign", Sharing("5 0 R", true, "<< >>")},
                      TSharedContentsCase{"engine", Sharing("5 0 R", true, kEngine)},
                      TSharedContentsCase{"separatedForeign", Sharing("5 0 R", true, "<< >>"), true},
                      TSharedContentsCase{"separatedEngine", Sharing("5 0 R", true, kEngine), true},
                      TSharedContentsCase{"engineStream", Sharing("5 0 R", false, kEngine)},
                      TSharedContentsCase{"engineStreamInArrays", Sharing("[ 5 0 R ]", false, kEngine)},
                      TSharedContentsCase{"separatedEngineStream", Sharing("[ 5 0 R ]", false, kEngine), true},
                      TSharedContentsCase{"reloadedCopy", BuildReloadedCopy}),
    [](const ::testing::TestParamInfo<TSharedContentsCase>& Info) { return std::string(Info.param.Name); });

// Each hand-off to the renderer saves the document; an explicit save selects
// the page again (its last layer), a hand-off leaves the layer the caller
// chose current and loaded.
struct THandOffCase {
  const char* Name;
  // Answers whether the hand-off succeeded and gave usable output, so that a failed call is not
  // mistaken for one that kept the layer.
  std::function<bool(TPDFDocument&, const folio::test::TTempDir&)> HandOff;
};

void PrintTo(const THandOffCase& Case, std::ostream* Out) { *Out << Case.Name; }

class PageTreeHandOff : public ::testing::TestWithParam<THandOffCase> {};

TEST_P(PageTreeHandOff, LeavesTheCurrentLayerAsItWas) {
  folio::test::TTempDir dir;
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 7 0 R >> >> "
      "/Contents [ 4 0 R 5 0 R 6 0 R ] >>");
  // The words stand at heights 150, 100 and 50, from top to bottom, which gives the text case a
  // fixed reading order to test.
  int y = 150;
  for (const char* word : {"one", "two", "three"}) {
    d.AddStream(kEngine, "BT /F1 12 Tf 20 " + std::to_string(y) + " Td (" + word + ") Tj ET\n");
    y -= 50;
  }
  // The page already names the font as object 7, so it has to follow the three streams, objects 4
  // to 6.
  d.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  d.Finish(1);
  ASSERT_EQ(d.Tree().Layer(), 3);
  // Selection chose layer 3, so layer 1 is a choice that a renewed selection during the hand-off
  // would visibly undo.
  d.Tree().SetLayer(1);
  ASSERT_TRUE(GetParam().HandOff(d.Doc, dir));
  EXPECT_EQ(d.Tree().Page(), 1);
  EXPECT_EQ(d.Tree().Layer(), 1);
  EXPECT_EQ(d.Tree().LayerCount(), 3);
  EXPECT_TRUE(d.Tree().CanDraw());
  // The number alone is not enough: the writer must hold the text of layer 1, or the next flush
  // would write another layer's text into it.
  EXPECT_EQ(d.Writer().Source(), "BT /F1 12 Tf 20 150 Td (one) Tj ET\n ");
  // An explicit save still selects the page anew.
  d.Doc.SaveToString();
  EXPECT_EQ(d.Tree().Layer(), 3);
}

// Text extraction reads the page's words in modes 0 to 8 (and below 0, as
// plain text); the modes above 8 read the text of no content, which is
// none, without an error. A page that does not exist is not found in any.
TEST(PageTreeText, ModesAbove8ReadTheTextOfNoContent) {
  TPageDoc d;
  d.Add("<< /Type /Catalog /Pages 2 0 R >>");
  d.Add("<< /Type /Pages /Count 1 /Kids [ 3 0 R ] >>");
  d.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>");
  d.AddStream(kEngine, "BT /F1 12 Tf 20 150 Td (words) Tj ET\n");
  d.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  d.Finish(1);
  const struct {
    int32_t Mode;
    bool Words;
  } cases[] = {{-1, true}, {0, true}, {2, true}, {7, true}, {8, true}, {9, false}, {10, false}, {INT32_MAX, false}};
  for (const auto& c : cases) {
    // The modes share one test, so this names the failing one in the messages.
    SCOPED_TRACE(c.Mode);
    std::string error;
    const std::u16string text = d.Doc.ExtractText(1, c.Mode, TTextCollectorSetup{}, error);
    EXPECT_EQ(error, "");
    if (c.Words) {
      EXPECT_NE(text.find(u"words"), std::u16string::npos);
    } else {
      EXPECT_EQ(text, u"");
    }
    error.clear();
    // The document has one page, so page 2 gives the error in the modes that read nothing, too:
    // the page is looked up whatever the mode.
    EXPECT_EQ(d.Doc.ExtractText(2, c.Mode, TTextCollectorSetup{}, error), u"");
    EXPECT_EQ(error, "Page not found");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageTreeHandOff,
    ::testing::Values(THandOffCase{"text",
                                   [](TPDFDocument& Doc, const folio::test::TTempDir&) {
                                     std::string error;
                                     const std::u16string text = Doc.ExtractText(1, 0, TTextCollectorSetup{}, error);
                                     // A missing word gives npos, the largest value. The
                                     // comparisons catch a missing "one" or "two", but a missing
                                     // "three" would pass them, hence the last condition.
                                     return text.find(u"one") < text.find(u"two") &&
                                            text.find(u"two") < text.find(u"three") &&
                                            text.find(u"three") != std::u16string::npos;
                                   }},
                      THandOffCase{"stream",
                                   [](TPDFDocument& Doc, const folio::test::TTempDir&) {
                                     folio::TMemoryStream png;
                                     std::string error;
                                     return Doc.RenderPageToStream(1, 2, TRenderSettings{}, png, error) &&
                                            png.GetSize() > 0;
                                   }},
                      THandOffCase{"file",
                                   [](TPDFDocument& Doc, const folio::test::TTempDir& Dir) {
                                     std::string error;
                                     return Doc.RenderPagesToFile(1, 1, 1, TRenderSettings{},
                                                                  NativePathToWide((Dir / "p.png").string()), error);
                                   }},
                      THandOffCase{"images",
                                   [](TPDFDocument& Doc, const folio::test::TTempDir&) {
                                     std::string error;
                                     // The page draws text and no images, so the test asks for a
                                     // list and not for entries in it.
                                     return Doc.GetImageList(1, error) != nullptr;
                                   }}),
    [](const ::testing::TestParamInfo<THandOffCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace folio::pdf::test

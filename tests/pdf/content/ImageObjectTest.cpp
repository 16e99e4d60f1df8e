// The image resource itself: the JPEG image object it builds, the formats it
// refuses, its stored bytes, binding to existing objects and the
// dictionaries it adds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/content/Image.h"
#include "platform/Files.h"
#include "tests/pdf/core/PageTreeFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

// JPEG headers, built byte by byte, are imported into a blank document, and the resulting image
// object is checked for its keys, its stream and its stored bytes. ByteString and JPEGHead make
// the input, and the fixture's Import turns it into an image or a null pointer. Further tests bind
// images to objects that already exist and add dictionaries to them. The last one puts a form
// image on a page and looks for its resources there. Since the headers carry no scan data, the
// accepted imports show that the size and colour space come from the markers alone.
std::string ByteString(std::initializer_list<int> Values) {
  std::string bytes;
  // Only the low byte of a value is kept, so callers split larger numbers themselves, as JPEGHead
  // does with the density.
  for (int value : Values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// The markers of a JPEG up to its frame header, with a JFIF segment of the
// given unit when Unit >= 0; no scan data follow.
std::string JPEGHead(int Components, int Unit = -1, int Density = 0) {
  std::string head = ByteString({0xFF, 0xD8});
  if (Unit >= 0) {
    // The segment length of 16 counts its own two bytes, the five of the name and the nine that
    // follow: version, unit, both densities with the high byte first, and an empty thumbnail.
    head += ByteString({0xFF, 0xE0, 0, 16}) + std::string("JFIF\0", 5) +
            ByteString({1, 2, Unit, Density >> 8, Density & 0xFF, Density >> 8, Density & 0xFF, 0, 0});
  }
  // Eight bytes are the length field, precision, height, width and component count; each component
  // adds three, so three components give 17. Height 7 stands before width 5. The length must fit
  // its low byte, since the high one is fixed at 0.
  const int length = 8 + 3 * Components;
  head += ByteString({0xFF, 0xC0, 0, length, 8, 0, 7, 0, 5, Components});
  for (int i = 0; i < Components; ++i) head += ByteString({i + 1, 0x11, 0});
  return head;
}

// The keys of a dictionary in order.
std::vector<std::string> KeysOf(const TPDFDictionary* Dict) {
  std::vector<std::string> keys;
  for (const TPDFEntry& entry : Dict->Entries) keys.push_back(entry.Key->Name());
  return keys;
}

class ImageObject : public ::testing::Test {
protected:
  // A new image of the document's structure made from Data.
  TPDFImage* Import(const std::string& Data, bool NeedData = false) {
    // The image is kept even when the import fails, so a test can still inspect it through
    // Images.back() after a null result.
    Images.push_back(std::make_unique<TPDFImage>(Doc.Structure(), "Im1"));
    Images.back()->SetNeedData(NeedData);
    // The stream ends with this call, so whatever the tests read from the image later cannot
    // depend on it.
    folio::TMemoryStream stream(Data);
    return Images.back()->NewImageFromStream(stream, 0) ? Images.back().get() : nullptr;
  }

  TPDFDocument Doc;
  std::vector<std::unique_ptr<TPDFImage>> Images;
};

struct TColourCase {
  int Components;
  const char* ColorSpace;
  // Whether a Decode array that inverts the samples is expected.
  bool Decode;
};

class JPEGImageObject : public ImageObject, public ::testing::WithParamInterface<TColourCase> {};

TEST_P(JPEGImageObject, ColourSpaceByComponentsAndKeysInOrder) {
  const TColourCase& c = GetParam();
  const std::string data = JPEGHead(c.Components);
  TPDFImage* image = Import(data);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ImageType(), TPDFImageType::itJPEG);
  EXPECT_EQ(image->Width(), 5);
  EXPECT_EQ(image->Height(), 7);
  EXPECT_EQ(image->ColorSpace(), c.ColorSpace);
  TPDFDictionary* dict = image->ImageDictionary();
  ASSERT_NE(dict, nullptr);
  // The order is checked as well as the presence: Decode, when there is one, stands between
  // ColorSpace and BitsPerComponent.
  std::vector<std::string> keys = {"Length", "Type", "Subtype", "Width", "Height", "ColorSpace"};
  if (c.Decode) keys.push_back("Decode");
  keys.insert(keys.end(), {"BitsPerComponent", "Filter"});
  EXPECT_EQ(KeysOf(dict), keys);
  EXPECT_EQ(TPageDoc::Written(dict, "Length"), std::to_string(data.size()));
  EXPECT_EQ(TPageDoc::Written(dict, "Type"), "/XObject");
  EXPECT_EQ(TPageDoc::Written(dict, "Subtype"), "/Image");
  EXPECT_EQ(TPageDoc::Written(dict, "Width"), "5");
  EXPECT_EQ(TPageDoc::Written(dict, "Height"), "7");
  EXPECT_EQ(TPageDoc::Written(dict, "ColorSpace"), std::string("/") + c.ColorSpace);
  if (c.Decode) {
    EXPECT_EQ(TPageDoc::Written(dict, "Decode"), "[ 1 0 1 0 1 0 1 0 ]");
  }
  EXPECT_EQ(TPageDoc::Written(dict, "BitsPerComponent"), "8");
  EXPECT_EQ(TPageDoc::Written(dict, "Filter"), "/DCTDecode");

  // The reference leads to the registered stream, whose data are the input.
  ASSERT_NE(image->IndRef(), nullptr);
  auto* stream = dynamic_cast<TPDFStream*>(image->IndRef()->Obj());
  ASSERT_NE(stream, nullptr);
  // The image hands out the stream's own dictionary, not a copy, so edits through it reach the
  // document.
  EXPECT_EQ(stream->Dictionary(), dict);
  EXPECT_EQ(stream->Stream(), data);
  // MaxObjNum lies one above the image's number, so the stream holds the newest number in the
  // document.
  EXPECT_EQ(image->IndRef()->ObjNum, Doc.MaxObjNum() - 1);
}

// Two components fall back to DeviceRGB, and only four components bring the inverted Decode.
INSTANTIATE_TEST_SUITE_P(Components, JPEGImageObject,
                         ::testing::Values(TColourCase{1, "DeviceGray", false}, TColourCase{2, "DeviceRGB", false},
                                           TColourCase{3, "DeviceRGB", false}, TColourCase{4, "DeviceCMYK", true}));

TEST_F(ImageObject, DataAfterTheEndMarkerStayAndNothingIsStoredUnlessAsked) {
  const std::string data =
      JPEGHead(3) + ByteString({0xFF, 0xD9}) + std::string("trailing\0bytes", 14) + ByteString({0xFF, 0xD8, 0xFF});
  TPDFImage* image = Import(data);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(dynamic_cast<TPDFStream*>(image->IndRef()->Obj())->Stream(), data);
  EXPECT_TRUE(image->ImageData().empty());
  folio::TMemoryStream out;
  EXPECT_FALSE(image->SaveToStream(out));
  EXPECT_EQ(out.GetSize(), 0);

  TPDFImage* kept = Import(data, true);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->ImageData(), data);
  // The same stream is used again: it can equal the data only because the refused save above wrote
  // nothing to it.
  EXPECT_TRUE(kept->SaveToStream(out));
  EXPECT_EQ(out.DataString(), data);
}

TEST_F(ImageObject, SaveToFileReplacesTheFileAndFailsWithoutAFolder) {
  folio::test::TTempDir dir;
  const std::string path = (dir / "image.jpg").string();
  // These 26 bytes are longer than the 15 of JPEGHead(1), so a save that did not truncate the file
  // would leave 11 old bytes at its end.
  folio::test::WriteFileBytes(path, "old content that is longer");
  TPDFImage* image = Import(JPEGHead(1), true);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->SaveToFile(NativePathToWide(path)));
  EXPECT_EQ(folio::test::ReadFileBytes(path), JPEGHead(1));
  // Without stored bytes the file is made empty.
  image->SetImageData("");
  // Unlike SaveToStream, which answers false when no bytes are stored, this succeeds.
  EXPECT_TRUE(image->SaveToFile(NativePathToWide(path)));
  EXPECT_EQ(folio::test::ReadFileBytes(path), "");
  EXPECT_FALSE(image->SaveToFile(NativePathToWide((dir / "missing" / "image.jpg").string())));
}

TEST_F(ImageObject, ResolutionFromTheJFIFUnit) {
  struct TCase {
    int Unit;  // -1: no JFIF segment
    int DPIUnits;
  };
  // The result is the JFIF unit plus one, with 0 kept for a file without the segment. The density
  // of 118 comes through unchanged in every unit, so dots per centimetre are not turned into dots
  // per inch.
  for (const TCase c : {TCase{-1, 0}, TCase{0, 1}, TCase{1, 2}, TCase{2, 3}}) {
    TPDFImage* image = Import(JPEGHead(3, c.Unit, c.Unit < 0 ? 0 : 118));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DPIUnits(), c.DPIUnits) << c.Unit;
    EXPECT_EQ(image->HorizontalDPI(), c.Unit < 0 ? 0 : 118) << c.Unit;
    EXPECT_EQ(image->VerticalDPI(), c.Unit < 0 ? 0 : 118) << c.Unit;
  }
}

// Data of every other kind that detection recognises: without a converter
// for them the import answers false instead of making an image without
// samples, and it makes no object.
TEST_F(ImageObject, OtherFormatsAndBrokenJPEGsMakeNoObject) {
  // The header is consistent: 14 bytes and 56 zeros make the 70, or 0x46, that it states as the
  // file size.
  const std::string bmp =
      std::string("BM") + ByteString({0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}) + std::string(56, '\0');
  // Lengths are given wherever a literal holds zero bytes. The truncated JPEG stops after eight
  // bytes, inside the height field. The zero-length case drops the start marker of JPEGHead with
  // substr(2), because its own comes before the broken segment.
  const std::vector<std::string> refused = {
      bmp,
      std::string("II*\0\x08\0\0\0", 8),
      std::string("\x89PNG\r\n\x1A\n", 8) + std::string(30, '\0'),
      std::string("GIF89a") + std::string(20, '\0'),
      "plain text",
      "",
      JPEGHead(3).substr(0, 8),                                                   // truncated before the size
      ByteString({0xFF, 0xD8, 0xFF, 0xE2, 0, 0}) + JPEGHead(3).substr(2),         // zero segment length
      ByteString({0xFF, 0xD8, 0xFF, 0xC9, 0, 11, 8, 0, 7, 0, 5, 1, 1, 0x11, 0}),  // arithmetic coding
  };
  const int32_t objects = Doc.ObjCount();
  for (const std::string& data : refused) {
    EXPECT_EQ(Import(data), nullptr) << folio::test::HexOf(data.substr(0, 16));
    // Import returned null, but the image it tried is still the last in the list and must be bound
    // to nothing.
    EXPECT_EQ(Images.back()->IndRef(), nullptr);
  }
  // Compared after all the refusals, so an object left behind by any one of them would show.
  EXPECT_EQ(Doc.ObjCount(), objects);
}

TEST(ImageWithoutNumbering, RefusesWithoutReading) {
  TPDFStructure structure;  // no OnNewIndObj handler
  TPDFImage image(&structure, "Im1");
  folio::TMemoryStream stream(JPEGHead(3));
  // A position other than the start reveals both a read and a rewind.
  stream.SetPosition(4);
  EXPECT_FALSE(image.NewImageFromStream(stream, 0));
  EXPECT_EQ(stream.GetPosition(), 4);
  EXPECT_EQ(image.IndRef(), nullptr);
}

TEST_F(ImageObject, PopulateBindsToAStreamOrToADetachedDictionary) {
  const int32_t streamNum = Doc.NewStream("<< /Type /XObject /Subtype /Image >>", "pixels");
  // A bare dictionary, not a stream, is what leads to the detached case below.
  const int32_t dictNum = Doc.AddIndObj(Doc.Structure()->NewDictionary())->ObjNum();
  TPDFImage bound(Doc.Structure(), "Im1");
  bound.Populate(streamNum, 0, 30, 20);
  EXPECT_EQ(bound.IndRef()->ObjNum, streamNum);
  EXPECT_EQ(bound.Width(), 30);
  EXPECT_EQ(bound.Height(), 20);
  EXPECT_EQ(bound.ImageDictionary(), dynamic_cast<TPDFStream*>(bound.IndRef()->Obj())->Dictionary());

  TPDFImage detached(Doc.Structure(), "Im2");
  detached.Populate(dictNum, 0, 1, 1);
  ASSERT_NE(detached.ImageDictionary(), nullptr);
  EXPECT_EQ(detached.ImageDictionary()->Count(), 1);  // the new stream's Length
  EXPECT_NE(detached.ImageDictionary(), detached.IndRef()->Obj());
  // Edits through it reach no object of the document.
  detached.GetMeasureDict();
  EXPECT_EQ(Doc.GetObjectSource(dictNum), "<<\n>>\n");
}

TEST_F(ImageObject, MeasurePointDataAndOptionalContentGoIntoTheImageDictionary) {
  TPDFImage* image = Import(JPEGHead(3));
  ASSERT_NE(image, nullptr);
  TPDFDictionary* dict = image->ImageDictionary();
  // A value of the wrong type under the key must be replaced by a new empty dictionary, not
  // returned or taken as a reason to fail.
  dict->Add("Measure", Doc.Structure()->NewName("NotADictionary"));
  TPDFDictionary* measure = image->GetMeasureDict();
  ASSERT_NE(measure, nullptr);
  EXPECT_EQ(measure->Count(), 0);
  EXPECT_EQ(dict->FindValueByKeyName("Measure"), measure);
  // A second call finds the dictionary made by the first, so entries added to it are not lost.
  EXPECT_EQ(image->GetMeasureDict(), measure);

  TPDFDictionary* points = image->GetPtDataDict();
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->Output(), "<<\n/Type /PtData\n/Subtype /Cloud\n>>\n");
  EXPECT_EQ(image->GetPtDataDict(), points);

  TPDFIndRef* group = Doc.NewEmptyDictRef();
  image->SetOCG(group);
  // The entry is the reference itself, not the dictionary it leads to.
  EXPECT_EQ(dict->FindValueByKeyName("OC"), group);
  EXPECT_EQ(KeysOf(dict).back(), "OC");
}

// A font as the content layer will hand one over: an object of the
// document's lists that is also a page resource.
class TTestFont : public TObject, public TPDFResourceObject {
public:
  TTestFont(std::string AName, TPDFIndRef* ARef) : FName(std::move(AName)), FRef(ARef) {}
  std::string ResourceName() const override { return FName; }
  TPDFIndRef* ResourceRef() const override { return FRef; }

private:
  std::string FName;
  // Only pointed to: the document made the reference, and this class does not release it.
  TPDFIndRef* FRef;
};

TEST(ImageResources, AFormImageRegistersWhatItIncludesOnThePage) {
  TPageDoc d;
  d.Blank();
  TPDFStructure& s = *d.Doc.Structure();
  TPDFImage form(&s, "ImForm");
  form.Populate(d.Doc.NewEmptyDictRef()->ObjNum, 0, 10, 10);
  TTestFont font("F1", d.Doc.NewEmptyDictRef());
  TObject unrelated;  // not a resource: left out
  // Fonts are listed as plain pointers to objects that live elsewhere, here on the stack, while
  // the bitmaps, graphics states and patterns below are handed over with their ownership.
  form.IncludedFonts() = {&font, &unrelated};
  auto inner = std::make_unique<TPDFImage>(&s, "ImInner");
  // Has to come before the move, which leaves inner null.
  inner->Populate(d.Doc.NewEmptyDictRef()->ObjNum, 0, 1, 1);
  form.IncludedBitmaps().push_back(std::move(inner));
  // TTestFont serves here and for the pattern too, since only a resource name and a reference are
  // needed.
  form.IncludedGS().push_back(std::make_unique<TTestFont>("GS1", d.Doc.NewEmptyDictRef()));
  form.IncludedPatterns().push_back(std::make_unique<TTestFont>("P1", d.Doc.NewEmptyDictRef()));

  // This one call has to register the form and everything it includes; the checks below read only
  // the page's resources.
  d.Tree().UseImage(form);
  TPDFDictionary* resources = d.Tree().GetResources();
  EXPECT_EQ(TPageDoc::Written(FollowedValue<TPDFDictionary>(resources, "Font"), "F1"), font.ResourceRef()->Output());
  auto* objects = FollowedValue<TPDFDictionary>(resources, "XObject");
  ASSERT_NE(objects, nullptr);
  // The included image is entered before the form that uses it.
  EXPECT_EQ(KeysOf(objects), (std::vector<std::string>{"ImInner", "ImForm"}));
  EXPECT_NE(FollowedValue<TPDFDictionary>(resources, "ExtGState")->FindValueByKeyName("GS1"), nullptr);
  EXPECT_NE(FollowedValue<TPDFDictionary>(resources, "Pattern")->FindValueByKeyName("P1"), nullptr);
}

}  // namespace
}  // namespace folio::pdf::test

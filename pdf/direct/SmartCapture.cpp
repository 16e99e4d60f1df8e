// The direct-access document's captured pages: a page turned into a form
// XObject and drawn, scaled and turned, onto any page of the same file.
#include <algorithm>
#include <cmath>

#include "pdf/core/Flate.h"
#include "pdf/core/StringUtils.h"
#include "pdf/direct/SmartDocument.h"

namespace folio::pdf {

namespace {

// UseXObject names each entry with this prefix and a number, and reads the number back from what
// follows the prefix.
constexpr std::string_view kCapturePrefix = "TarnwickCap";

std::string Number(double Value) { return FloatToStrPrecRef(Value, 5); }

// New streams of an encrypted file are enciphered with their own key, as
// every string added to it is; a plain stream would read as garbage.
void EncipherData(TSmartPDFInfo* Info, bool Encrypted, TPDFStream& Stream, int32_t ObjNum, int32_t GenNum) {
  // The data are taken as plain and replaced by their enciphered form, so this runs once per
  // stream, after its last SetStream.
  if (!Encrypted) return;
  TPDFStructure scratch;
  // The copy has an empty dictionary, so only the data are enciphered and the entries of Stream's
  // own dictionary stay as they are.
  TPDFStream* plain = scratch.NewStreamWithDict(std::string(Stream.Data()), scratch.NewDictionary());
  TSmartPDFCrypt& crypt = Info->GetCrypt();
  crypt.EncryptValue(crypt.ObjectKey(ObjNum, GenNum), plain);
  Stream.SetStream(std::string(plain->Data()));
}

}  // namespace

// Turns the page into a form by copying its contents, box and resources, then empties and hides
// the page. Nil when PageRef leads to no page dictionary.
TPDFIndRef* TSmartPDFDocument::CapturePage(const TPDFIndRef* PageRef, int32_t Options) {
  LastPage = -1;
  TPDFDictionary* page = GetPageDict(PageRef);
  if (!page) return nullptr;
  TPDFStructure& owner = *FLocalStructure;
  TPDFDictionary* dict = owner.NewDictionary();
  TPDFStream* form = owner.NewStreamWithDict(FlateCompressString(GetPageContents(PageRef)), dict);
  // The form needs its object number before the data can be enciphered, since the key is made from
  // that number and the generation.
  TPDFIndRef* ref = AppendNewObject(form);
  dict->Add("Length", owner.NewNumeric(static_cast<double>(form->Data().size())));
  dict->Add("Type", owner.NewName("XObject"));
  dict->Add("Subtype", owner.NewName("Form"));
  dict->Add("FormType", owner.NewNumeric(1));
  dict->Add("Filter", owner.Decode("[/FlateDecode]"));
  static constexpr std::string_view kBoxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  // 1 to 4 pick CropBox, BleedBox, TrimBox and ArtBox; 0 or a number out of range picks MediaBox.
  std::string_view name = Options >= 1 && Options <= 4 ? kBoxes[Options] : kBoxes[0];
  TPDFObject* box = nullptr;
  // A box that is missing or no array falls back to CropBox, then to MediaBox. With Options 3 the
  // order is TrimBox, CropBox, MediaBox; when MediaBox fails too, box stays nil and the default
  // below applies.
  for (;;) {
    box = Follow(GetInheritedValue(page, name));
    if (box && box->SpyType == 'A') break;
    box = nullptr;
    if (name == "MediaBox") break;
    name = name == "CropBox" ? "MediaBox" : "CropBox";
  }
  dict->Add("BBox", box ? owner.Decode(box->Output()) : owner.Decode("[0 0 612 792]"));
  // A form does not inherit from the page tree, so resources the page only inherits are written
  // into the form itself.
  if (TPDFObject* resources = Follow(GetInheritedValue(page, "Resources")); resources && resources->SpyType == 'D') {
    dict->Add("Resources", owner.Decode(resources->Output()));
  }
  EncipherData(FSmartInfo, Encrypted(), *form, ref->ObjNum, ref->GenNum);
  // Must follow GetPageContents above, which reads what this clears.
  ClearContents(PageRef);
  HidePage(PageRef);
  return ref;
}

// Gives the name under which the page's resources hold the XObject, adding an entry when there is
// none. Empty when the page, the reference or a usable dictionary is lacking.
std::string TSmartPDFDocument::UseXObject(const TPDFIndRef* XObjectRef, const TPDFIndRef* PageRef) {
  TPDFDictionary* page = GetPageDict(PageRef);
  if (!page || !XObjectRef) return {};
  // The indirect object that directly holds the dictionary last reached, which is the one to
  // update after a change. With Resources as 12 0 R and XObject direct inside it, that is object
  // 12, not the page.
  TPDFObject* holder = page;
  int32_t holderNumber = PageRef->ObjNum;
  // The dictionary under Key in Parent, made when missing, followed when a reference.
  const auto inner = [&](TPDFDictionary& Parent, std::string_view Key) -> TPDFDictionary* {
    TPDFObject* value = Parent.FindValueByKeyName(Key);
    if (!value) {
      value = Parent.Owner()->NewDictionary();
      Parent.Add(Key, value);
    }
    if (const TPDFIndRef* ref = AsRef(value)) {
      holderNumber = ref->ObjNum;
      value = GetObject(ref->ObjNum);
      holder = value;
    }
    return dynamic_cast<TPDFDictionary*>(value);
  };
  TPDFDictionary* resources = inner(*page, "Resources");
  TPDFDictionary* xobjects = resources ? inner(*resources, "XObject") : nullptr;
  if (!xobjects) return {};
  // Highest number in use after the prefix: entries numbered 1 and 4 make the new one 5. A suffix
  // that is no number counts 0.
  int64_t highest = 0;
  std::string found;
  const std::string text = XObjectRef->Output();
  for (const TPDFEntry& entry : xobjects->Entries) {
    if (!entry.Key) continue;
    const std::string& key = entry.Key->Name();
    if (key.starts_with(kCapturePrefix)) {
      highest = std::max<int64_t>(highest, StrToInt64DefAnsi(key.substr(kCapturePrefix.size()), 0));
    }
    if (entry.Value && entry.Value->Output() == text) found = key;
  }
  // Nothing needs updating here: a dictionary just made by inner has no entries, so it cannot lead
  // to this return.
  if (!found.empty()) return found;
  found = std::string(kCapturePrefix) + std::to_string(highest + 1);
  xobjects->Add(found, xobjects->Owner()->NewIndirectRef(XObjectRef->ObjNum, XObjectRef->GenNum));
  UpdateObject(holderNumber, holder);
  return found;
}

TPDFArray* TSmartPDFDocument::XObjectBBox(const TPDFIndRef* XObjectRef) {
  const auto* stream = XObjectRef ? dynamic_cast<const TPDFStream*>(GetObject(XObjectRef->ObjNum)) : nullptr;
  if (!stream) return nullptr;
  return dynamic_cast<TPDFArray*>(Follow(stream->Dictionary()->FindValueByKeyName("BBox")));
}

// Appends an empty stream to the page's Contents and gives its number in ObjNum. Contents may be
// missing, a reference to one stream, a reference to an array, or a direct array; anything else
// gives nil before a new object is made.
TPDFStream* TSmartPDFDocument::NewContentStream(const TPDFIndRef* DestPage, int32_t& ObjNum) {
  TPDFDictionary* page = GetPageDict(DestPage);
  if (!page) return nullptr;
  TPDFObject* contents = page->FindValueByKeyName("Contents");
  TPDFArray* list = nullptr;
  int32_t holder = DestPage->ObjNum;
  if (!contents) {
    list = page->Owner()->NewArray();
    page->Add("Contents", list);
  } else if (const TPDFIndRef* ref = AsRef(contents)) {
    TPDFObject* target = GetObject(ref->ObjNum);
    if (target && target->SpyType == 'S') {
      // A single stream becomes the first item of a new array, so that the new stream can follow
      // it.
      list = page->Owner()->NewArray();
      list->Add(page->Owner()->NewIndirectRef(ref->ObjNum, ref->GenNum));
      page->SetEntry(page->Owner()->NewCommonName("Contents"), list);
    } else if ((list = dynamic_cast<TPDFArray*>(target))) {
      // The array is an object of its own, so it is updated in place of the page.
      holder = ref->ObjNum;
    }
  } else {
    list = dynamic_cast<TPDFArray*>(contents);
  }
  if (!list) return nullptr;
  TPDFStream* stream = FLocalStructure->NewStreamWithDict(std::string(), FLocalStructure->NewDictionary());
  TPDFIndRef* ref = AppendNewObject(stream);
  list->Add(list->Owner()->NewIndirectRef(ref->ObjNum, ref->GenNum));
  UpdateObject(holder, holder == DestPage->ObjNum ? static_cast<TPDFObject*>(page) : list);
  ObjNum = ref->ObjNum;
  return stream;
}

void TSmartPDFDocument::DrawCapture(
    const TPDFIndRef* DestPage, const TPDFIndRef* XObjectRef,
    const std::function<std::string(const TPDFRectangle& Box, const std::string& Name)>& Text) {
  int32_t number = 0;
  TPDFStream* stream = NewContentStream(DestPage, number);
  if (!stream) return;
  const std::string name = UseXObject(XObjectRef, DestPage);
  // A box without area leaves the new stream empty.
  const TPDFRectangle box(XObjectBBox(XObjectRef));
  if (!box.IsRectangle() || box.Width() == 0 || box.Height() == 0) return;
  // Text is called only for a box with area, so the callers' functions may divide by its width and
  // height.
  stream->SetStream(Text(box, name));
  EncipherData(FSmartInfo, Encrypted(), *stream, number, GetGenNum(number));
}

void TSmartPDFDocument::DrawCapturedPage(const TPDFIndRef* DestPage, const TPDFIndRef* XObjectRef, double PntLeft,
                                         double PntBottom, double PntWidth, double PntHeight) {
  DrawCapture(DestPage, XObjectRef, [&](const TPDFRectangle& Box, const std::string& Name) {
    // Moves the box's lower left corner to PntLeft, PntBottom. With a box from 10 to 210 across,
    // PntLeft 50 and PntWidth 100, the scale is 0.5 and tx is 50 - 100 * 10 / 200 = 45, so 10
    // lands on 50 and 210 on 150.
    const double tx = PntLeft - PntWidth * Box.Left() / Box.Width();
    const double ty = PntBottom - PntHeight * Box.Bottom() / Box.Height();
    return "q " + Number(PntWidth / Box.Width()) + " 0 0 " + Number(PntHeight / Box.Height()) + " " + Number(tx) + " " +
           Number(ty) + " cm /" + Name + " Do Q ";
  });
}

void TSmartPDFDocument::DrawRotatedCapturedPage(const TPDFIndRef* DestPage, const TPDFIndRef* XObjectRef,
                                                double PntLeft, double PntBottom, double PntWidth, double PntHeight,
                                                double Angle) {
  // Degrees to radians; a positive angle turns counterclockwise.
  const double radians = Angle * 0.017453292519943295;
  const std::string c = Number(std::cos(radians));
  const std::string s = Number(std::sin(radians));
  const std::string minusS = Number(-std::sin(radians));
  DrawCapture(DestPage, XObjectRef, [&](const TPDFRectangle& Box, const std::string& Name) {
    const double sx = PntWidth / Box.Width();
    const double sy = PntHeight / Box.Height();
    // The second cm applies to the form first: it is scaled, then turned about its origin, then
    // moved. A box 0 0 200 100 drawn 100 by 50 at 50, 60 with Angle 90 takes its corner 200, 0 to
    // 100, 0, then 0, 100, then 50, 160.
    return "q " + c + " " + s + " " + minusS + " " + c + " " + Number(PntLeft - Box.Left() * sx) + " " +
           Number(PntBottom - Box.Bottom() * sy) + " cm " + Number(sx) + " 0 0 " + Number(sy) + " 0 0 cm /" + Name +
           " Do Q ";
  });
}

}  // namespace folio::pdf

// The direct-access document's page operations: new, hidden and moved
// pages, boxes, rotation, content, resources and a page fingerprint.
#include <algorithm>
#include <unordered_set>

#include "pdf/core/Digest.h"
#include "pdf/direct/SmartDocument.h"

namespace folio::pdf {

namespace {

// Box index 1 to 5 to its name; empty for any other.
std::string_view BoxName(int32_t BoxIndex) {
  // The order matters beyond this table: SetPageSize passes 1 and 2 for the media and crop box,
  // and GetPageBox picks its fallbacks by comparing the index with these two.
  static constexpr std::string_view kNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  return BoxIndex >= 1 && BoxIndex <= 5 ? kNames[BoxIndex - 1] : std::string_view();
}

double RectangleDimension(TPDFObject* Box, TPDFDimension Dimension) {
  // Whatever TPDFRectangle does not accept measures 0, so a caller cannot tell such a box from one
  // without extent.
  const TPDFRectangle rectangle(dynamic_cast<TPDFArray*>(Box));
  return rectangle.IsRectangle() ? rectangle.GetDimension(Dimension) : 0;
}

}  // namespace

// ------------------------------------------------------------ new pages

TPDFIndRef* TSmartPDFDocument::NewPage() {
  TPDFArray* kids = PageKids();
  if (!kids) return nullptr;
  // Read before the new reference joins the kids, so that the count plus one below takes in the
  // new page once.
  const int32_t count = PageCount();
  TPDFStructure& owner = *FLocalStructure;
  TPDFDictionary* page = owner.NewDictionary();
  page->Add("Type", owner.NewName("Page"));
  page->Add("Parent", owner.NewIndirectRef(FPagesRef->ObjNum, FPagesRef->GenNum));
  // US letter in points: 8.5 by 11 inches at 72 points an inch.
  page->Add("MediaBox", owner.Decode("[0 0 612 792]"));
  page->Add("Resources", owner.NewDictionary());
  TPDFIndRef* ref = AppendNewObject(page);
  // The reference is made by the structure that owns the kids, not by the local one that made the
  // page, so that the array and its items have the same owner.
  kids->Add(kids->Owner()->NewIndirectRef(ref->ObjNum, ref->GenNum));
  FPagesDict->SetEntry(FPagesDict->Owner()->NewCommonName("Count"), FPagesDict->Owner()->NewNumeric(count + 1.0));
  UpdateObject(FPagesRef->ObjNum, FPagesDict);
  return ref;
}

void TSmartPDFDocument::NewPages(int32_t PageCount) {
  if (!PageKids()) return;
  // The parameter hides the method of the same name, hence "this". Each NewPage raises the count
  // itself; the final value is set once more from the starting count, 10 pages and 3 new ones
  // giving 13. A negative number adds no page and leaves the count.
  const int32_t count = this->PageCount();
  for (int32_t i = 0; i < PageCount; ++i) NewPage();
  FPagesDict->SetEntry(FPagesDict->Owner()->NewCommonName("Count"),
                       FPagesDict->Owner()->NewNumeric(static_cast<double>(count) + std::max(PageCount, 0)));
  UpdateObject(FPagesRef->ObjNum, FPagesDict);
}

// ------------------------------------------------- hidden and moved pages

namespace {

// A node's "Kids" array, followed when a reference; Holder receives the
// number of the object that holds it.
TPDFArray* KidsOf(TSmartPDFDocument& Doc, TPDFDictionary& Node, int32_t NodeNumber, int32_t& Holder) {
  TPDFObject* kids = Node.FindValueByKeyName("Kids");
  Holder = NodeNumber;
  // UpdateObject must be told the object that really contains the array: if node 4 says "Kids 9 0
  // R", a change to the kids is a change to object 9, while a direct array belongs to object 4.
  if (const TPDFIndRef* ref = AsRef(kids)) {
    Holder = ref->ObjNum;
    kids = Doc.GetObject(ref->ObjNum);
  }
  return dynamic_cast<TPDFArray*>(kids);
}

int32_t KidIndex(const TPDFArray& Kids, const TPDFIndRef& Ref) {
  // Compared in written form, such as "7 0 R", so number and generation must both agree. The first
  // match counts.
  const std::string text = Ref.Output();
  for (int32_t i = 0; i < Kids.Count(); ++i) {
    if (Kids.Items[static_cast<size_t>(i)]->Output() == text) return i;
  }
  return -1;
}

}  // namespace

// Takes the page's reference out of its parent's kids but leaves the page object and its Parent
// entry alone, so that MovePage can list it again.
void TSmartPDFDocument::HidePage(const TPDFIndRef* PageRef) {
  TPDFDictionary* page = GetPageDict(PageRef);
  const TPDFIndRef* parentRef = page ? AsRef(page->FindValueByKeyName("Parent")) : nullptr;
  auto* parent = parentRef ? dynamic_cast<TPDFDictionary*>(GetObject(parentRef->ObjNum)) : nullptr;
  if (!parent) return;
  int32_t holder = 0;
  TPDFArray* kids = KidsOf(*this, *parent, parentRef->ObjNum, holder);
  const int32_t index = kids ? KidIndex(*kids, *PageRef) : -1;
  // The counts change only for a page that was listed.
  if (index < 0) return;
  kids->Delete(index);
  // Number and object must belong together: the parent when it holds the array directly, else the
  // array under its own number.
  UpdateObject(holder, holder == parentRef->ObjNum ? static_cast<TPDFObject*>(parent) : kids);
  AdjustPageCount(parentRef, -1);
}

bool TSmartPDFDocument::MovePage(const TPDFIndRef* PageRef, const TPDFIndRef* TargetPageRef, bool Before) {
  if (!PageRef || !TargetPageRef || !GetPageDict(PageRef)) return false;
  // A page moved next to itself would leave the tree.
  if (PageRef->ObjNum == TargetPageRef->ObjNum) return false;
  TPDFDictionary* target = GetPageDict(TargetPageRef);
  TPDFIndRef* parentRef = target ? AsRef(target->FindValueByKeyName("Parent")) : nullptr;
  auto* parent = parentRef ? dynamic_cast<TPDFDictionary*>(GetObject(parentRef->ObjNum)) : nullptr;
  if (!parent) return false;
  int32_t holder = 0;
  TPDFArray* kids = KidsOf(*this, *parent, parentRef->ObjNum, holder);
  // The last test that can fail. Up to here no kids, count or Parent entry has changed, so a
  // result of false leaves the page tree as it was.
  if (!kids || KidIndex(*kids, *TargetPageRef) < 0) return false;
  UpdateObject(holder, holder == parentRef->ObjNum ? static_cast<TPDFObject*>(parent) : kids);
  // For a page hidden earlier this changes nothing, as it is no longer listed; the count then just
  // grows by one below.
  HidePage(PageRef);
  // Looked up again because taking the page out may have moved the target. With kids A B C and A
  // moved behind C, C goes from 2 to 1, and inserting at 2 gives B C A.
  const int32_t index = KidIndex(*kids, *TargetPageRef);
  kids->Insert(Before ? index : index + 1, kids->Owner()->NewIndirectRef(PageRef->ObjNum, PageRef->GenNum));
  AdjustPageCount(parentRef, 1);
  TPDFDictionary* page = GetPageDict(PageRef);
  // Changed after HidePage, which finds the old parent through this very entry.
  page->SetEntry(page->Owner()->NewCommonName("Parent"),
                 page->Owner()->NewIndirectRef(parentRef->ObjNum, parentRef->GenNum));
  UpdateObject(PageRef->ObjNum, page);
  return true;
}

// ------------------------------------------------------- size and boxes

TPDFArray* TSmartPDFDocument::OwnPageBox(TPDFDictionary* Page, int32_t PageNumber, std::string_view Name,
                                         int32_t& Holder) {
  // Looks in the page's own dictionary, not in its ancestors. Where the box was inherited or
  // missing, the page gets an empty array of its own for the caller to fill, and the ancestor's
  // box stays as it is for the other pages.
  TPDFObject* box = Page->FindValueByKeyName(Name);
  if (!box) {
    box = Page->Owner()->NewArray();
    Page->Add(Name, box);
  }
  Holder = PageNumber;
  if (const TPDFIndRef* ref = AsRef(box)) {
    Holder = ref->ObjNum;
    box = GetObject(ref->ObjNum);
  }
  return dynamic_cast<TPDFArray*>(box);
}

void TSmartPDFDocument::SetPageBox(const TPDFIndRef* Page, int32_t BoxIndex, double X1, double Y1, double X2,
                                   double Y2) {
  TPDFDictionary* page = GetPageDict(Page);
  const std::string_view name = BoxName(BoxIndex);
  if (!page || name.empty()) return;
  int32_t holder = 0;
  TPDFArray* box = OwnPageBox(page, Page->ObjNum, name, holder);
  if (!box) return;
  const double values[] = {X1, Y1, X2, Y2};
  // Four numbers are overwritten in place, and this test is what allows the static_cast. Any other
  // array, the empty one from OwnPageBox included, is built anew.
  if (box->Count() == 4 && box->AllItemsNumeric()) {
    for (int i = 0; i < 4; ++i) static_cast<TPDFNumeric*>(box->Items[static_cast<size_t>(i)])->SetTo(values[i]);
  } else {
    box->Clear();
    for (const double value : values) box->Add(box->Owner()->NewNumeric(value));
  }
  UpdateObject(holder, holder == Page->ObjNum ? static_cast<TPDFObject*>(page) : box);
}

void TSmartPDFDocument::SetPageSize(const TPDFIndRef* Page, double PntWidth, double PntHeight) {
  // The crop box follows the media box, since a smaller one left from before would go on cutting
  // the page to its old size.
  SetPageBox(Page, 1, 0, 0, PntWidth, PntHeight);
  SetPageBox(Page, 2, 0, 0, PntWidth, PntHeight);
}

bool TSmartPDFDocument::HasPageBox(const TPDFIndRef* Page, int32_t BoxIndex) {
  const TPDFDictionary* page = GetPageDict(Page);
  const std::string_view name = BoxName(BoxIndex);
  // Asks for the page's own entry, so the answer can be false where GetPageBox still finds an
  // inherited box or a fallback.
  return page && !name.empty() && page->FindIndexByKeyName(name) >= 0;
}

double TSmartPDFDocument::GetPageBox(const TPDFIndRef* Page, int32_t BoxIndex, TPDFDimension Dimension) {
  TPDFDictionary* page = GetPageDict(Page);
  const std::string_view name = BoxName(BoxIndex);
  if (!page || name.empty()) return 0;
  const auto lookup = [&](std::string_view Key) { return Follow(GetInheritedValue(page, Key)); };
  TPDFObject* box = lookup(name);
  // Bleed, trim and art boxes fall back to the crop box, which falls back to the media box.
  if (!box && BoxIndex > 2) box = lookup("CropBox");
  // For index 4 on a page with nothing but a media box, both steps run in turn. Index 2 takes this
  // step alone, and index 1 has no fallback.
  if (!box && BoxIndex > 1) box = lookup("MediaBox");
  return RectangleDimension(box, Dimension);
}

double TSmartPDFDocument::GetPageWidth(const TPDFIndRef* PageRef) {
  // The media box as stored: neither the crop box nor the rotation enters, so a page turned by 90
  // degrees keeps its width and height unswapped.
  return RectangleDimension(GetPageInheritedValue(PageRef, "MediaBox"), TPDFDimension::pdWidth);
}

double TSmartPDFDocument::GetPageHeight(const TPDFIndRef* PageRef) {
  return RectangleDimension(GetPageInheritedValue(PageRef, "MediaBox"), TPDFDimension::pdHeight);
}

// ------------------------------------------------------------- rotation

int32_t TSmartPDFDocument::GetPageRotation(const TPDFIndRef* PageRef) {
  const TPDFObject* rotate = GetPageInheritedValue(PageRef, "Rotate");
  // The type letter 'n' stands for a number and makes the static_cast valid. The angle is not
  // brought into one turn: a stored 450 comes back as 450.
  return rotate && rotate->SpyType == 'n' ? static_cast<const TPDFNumeric*>(rotate)->AsInteger() : 0;
}

bool TSmartPDFDocument::SetPageRotation(const TPDFIndRef* PageRef, int32_t Angle, int32_t /*Options*/) {
  TPDFDictionary* page = GetPageDict(PageRef);
  if (!page) return false;
  // A number held in an object of its own is changed there. In the other cases the page gets a
  // direct entry, which also overrides an angle inherited from an ancestor.
  if (const TPDFIndRef* ref = AsRef(page->FindValueByKeyName("Rotate"))) {
    if (auto* number = dynamic_cast<TPDFNumeric*>(GetObject(ref->ObjNum))) {
      number->SetTo(Angle);
      UpdateObject(ref->ObjNum, number);
      return true;
    }
  }
  page->SetEntry(page->Owner()->NewCommonName("Rotate"), page->Owner()->NewNumeric(Angle));
  UpdateObject(PageRef->ObjNum, page);
  return true;
}

// -------------------------------------------------------------- content

std::vector<int32_t> TSmartPDFDocument::ContentStreamNumbers(const TPDFIndRef* PageRef, TPDFStructure& Structure) {
  std::vector<int32_t> numbers;
  const TPDFDictionary* page = GetPageDict(PageRef);
  TPDFObject* contents = page ? page->FindValueByKeyName("Contents") : nullptr;
  if (const TPDFIndRef* ref = AsRef(contents)) {
    TPDFObject* target = FReader.GetObject(ref->ObjNum, &Structure);
    // A stream's number is what the callers need, not the object read here. The number of an
    // object that cannot be read is passed on as well; PageContents then skips it.
    if (!target || target->SpyType == 'S') {
      numbers.push_back(ref->ObjNum);
      return numbers;
    }
    // A reference that leads to another reference is followed one step and no further.
    if (const TPDFIndRef* inner = AsRef(target)) {
      numbers.push_back(inner->ObjNum);
      return numbers;
    }
    // What remains may be an array of streams, which the loop below lists in its order, the order
    // in which PDF joins them.
    contents = target;
  }
  if (const auto* list = dynamic_cast<const TPDFArray*>(contents)) {
    for (TPDFObject* item : list->Items) {
      if (const TPDFIndRef* ref = AsRef(item)) numbers.push_back(ref->ObjNum);
    }
  }
  return numbers;
}

std::string TSmartPDFDocument::PageContents(const TPDFIndRef* PageRef, TPDFStructure* Structure, bool Decoded) {
  TPDFStructure local;
  TPDFStructure& structure = Structure ? *Structure : local;
  std::string joined;
  // A flag rather than a test for empty text: when the first stream decodes to nothing, the second
  // still gets its line feed.
  bool first = true;
  for (const int32_t number : ContentStreamNumbers(PageRef, structure)) {
    // A fresh copy from the file: deciphering it leaves the cached one alone.
    auto* stream = dynamic_cast<TPDFStream*>(FReader.GetObject(number, &structure));
    if (!stream) continue;
    // Must come before decoding, as PDF enciphers the data after the filters have been applied.
    // The encoded contents are deciphered here as well; just their filters stay on.
    if (Encrypted() && !FReader.IsCompact(number)) FSmartInfo->DecryptObject(stream, number, GetGenNum(number));
    // Decoded streams are joined by a line feed, so that "ET" ending one
    // and "BT" starting the next stay two operators.
    if (Decoded && !first) joined.push_back('\n');
    first = false;
    if (Decoded) {
      joined += stream->GetDecodedStream();
    } else {
      joined += stream->Data();
    }
  }
  return joined;
}

std::string TSmartPDFDocument::GetPageContents(const TPDFIndRef* PageRef, TPDFStructure* Structure) {
  return PageContents(PageRef, Structure, true);
}

std::string TSmartPDFDocument::GetEncodedPageContents(const TPDFIndRef* PageRef, TPDFStructure* Structure) {
  return PageContents(PageRef, Structure, false);
}

void TSmartPDFDocument::ClearContents(const TPDFIndRef* PageRef) {
  const TPDFDictionary* page = GetPageDict(PageRef);
  TPDFObject* contents = page ? page->FindValueByKeyName("Contents") : nullptr;
  // Works on the object from GetObject, not on a fresh copy as PageContents does, because the
  // change has to last. The stream object itself stays, so the references in Contents remain
  // valid, and Length is set to match the empty data.
  const auto empty = [&](int32_t Number) {
    auto* stream = dynamic_cast<TPDFStream*>(GetObject(Number));
    if (!stream) return;
    stream->SetTo("", false);
    stream->Dictionary()->SetEntry(stream->Owner()->NewCommonName("Length"), stream->Owner()->NewNumeric(0));
    UpdateObject(Number, stream);
  };
  if (const TPDFIndRef* ref = AsRef(contents)) {
    // When this is an array, it is the list whose streams are emptied one by one below.
    contents = GetObject(ref->ObjNum);
    if (contents && contents->SpyType == 'S') {
      empty(ref->ObjNum);
      return;
    }
  }
  if (const auto* list = dynamic_cast<const TPDFArray*>(contents)) {
    for (TPDFObject* item : list->Items) {
      if (const TPDFIndRef* ref = AsRef(item)) empty(ref->ObjNum);
    }
  }
}

// ------------------------------------------------ resources and fingerprint

TPDFDictionary* TSmartPDFDocument::GetPageResources(const TPDFIndRef* PageRef) {
  auto* node = dynamic_cast<TPDFDictionary*>(FindObject(PageRef));
  std::unordered_set<const TPDFDictionary*> visited;
  // Damaged files may have Parent entries that run in a circle. The set of visited nodes ends the
  // walk at the first repeat, and the depth limit ends a very long chain.
  for (int depth = 0; node && depth < kMaxTreeDepth && visited.insert(node).second; ++depth) {
    TPDFObject* resources = node->FindValueByKeyName("Resources");
    if (const TPDFIndRef* ref = AsRef(resources)) resources = FindObject(ref);
    // The nearest dictionary wins whole and is not merged with those further up. A Resources value
    // of another type is passed over and the walk goes on to the parent.
    if (auto* dict = dynamic_cast<TPDFDictionary*>(resources)) return dict;
    node = dynamic_cast<TPDFDictionary*>(FindObject(AsRef(node->FindValueByKeyName("Parent"))));
  }
  return nullptr;
}

std::string TSmartPDFDocument::GetPageDXPageHash1(const TPDFIndRef* PageRef) {
  if (!PageRef) return {};
  // The pieces and their order make the fingerprint, so changing either gives the same page
  // another value. Page object 5 with parent 2, no rotation and 612 by 792 points begins the text
  // with "520612792". An object that is no dictionary is hashed by its number alone.
  std::string text = std::to_string(PageRef->ObjNum);
  if (const auto* page = dynamic_cast<const TPDFDictionary*>(GetObject(PageRef->ObjNum))) {
    if (const TPDFIndRef* parent = AsRef(page->FindValueByKeyName("Parent"))) text += std::to_string(parent->ObjNum);
    text += std::to_string(GetPageRotation(PageRef));
    text += std::to_string(RoundToInt32Saturated(GetPageWidth(PageRef)));
    text += std::to_string(RoundToInt32Saturated(GetPageHeight(PageRef)));
    text += GetEncodedPageContents(PageRef);
    const TPDFDictionary* resources = GetPageResources(PageRef);
    TPDFObject* xobjects = resources ? resources->FindValueByKeyName("XObject") : nullptr;
    if (const TPDFIndRef* ref = AsRef(xobjects)) xobjects = GetObject(ref->ObjNum);
    if (const auto* dict = dynamic_cast<const TPDFDictionary*>(xobjects)) {
      // The XObjects are read into this structure, so that images needed just for the hash do not
      // outlive the block; their bytes are copied into the text before it ends.
      TPDFStructure scratch;
      for (const TPDFEntry& entry : dict->Entries) {
        const TPDFIndRef* ref = AsRef(entry.Value);
        if (const auto* stream = ref ? dynamic_cast<const TPDFStream*>(GetObject(ref->ObjNum, &scratch)) : nullptr) {
          text += stream->Data();
        }
      }
    }
  }
  std::string hex = MD5DigestToHex(MD5OfString(text));
  // Turns the hex letters a to f into capitals and leaves digits alone, so the result is in upper
  // case whichever case the conversion gives.
  for (char& c : hex) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return hex;
}

}  // namespace folio::pdf

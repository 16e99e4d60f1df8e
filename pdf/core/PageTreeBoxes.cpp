// Page boxes and attributes a page inherits from its Pages nodes.
//
// Boxes are never shared: a box written onto a page is its own array, so
// that changing one box cannot change another box or another page.
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// A copy of Value made by writing and parsing it, so that direct parts are
// new objects while references inside still name the shared objects.
TPDFObject* CopyOf(TPDFStructure* Structure, const TPDFObject* Value) { return Structure->Decode(Value->Output()); }

}  // namespace

int32_t TPDFPageTree::HasPageBox(std::string_view BoxName) {
  if (!FPageDict) return 0;
  if (FPageDict->FindIndexByKeyName(BoxName) >= 0) return FollowedValue<TPDFArray>(FPageDict, BoxName) ? 1 : 0;
  // Whether inherited directly or through a reference, the page has the box.
  return dynamic_cast<TPDFArray*>(FollowRef(FindInheritedValue(FPageDict, BoxName))) ? 2 : 0;
}

double TPDFPageTree::PageBoxProperties(std::string_view BoxName, TPDFDimension Dimension) {
  if (!FPageDict) return 0;
  auto boxOf = [&](std::string_view name) {
    return dynamic_cast<TPDFArray*>(FollowRef(FindInheritedValue(FPageDict, name)));
  };
  TPDFArray* box = boxOf(BoxName);
  if (!box && BoxName != "MediaBox") {
    if (BoxName != "CropBox") box = boxOf("CropBox");
    if (!box) box = boxOf("MediaBox");
  }
  const TPDFRectangle rect(box);
  return rect.IsRectangle() ? rect.GetDimension(Dimension) : 0;
}

void TPDFPageTree::SetPageBoxProperties(std::string_view BoxName, double Left, double Top, double Width,
                                        double Height) {
  if (!FPageDict) return;
  TPDFObject* own = FPageDict->FindValueByKeyName(BoxName);
  auto* box = dynamic_cast<TPDFArray*>(FollowRef(own));
  if (!box || !TPDFRectangle(box).IsRectangle()) {
    box = FStructure->NewIntArray({0, 0, 0, 0});
    FPageDict->PurgeKey(BoxName);
    FPageDict->Add(BoxName, box);
  } else if (box != own) {
    // A box reached through a reference may be shared by other pages: this
    // page gets a copy of its own, in the same element order.
    box = static_cast<TPDFArray*>(CopyOf(FStructure, box));
    FPageDict->PurgeKey(BoxName);
    FPageDict->Add(BoxName, box);
  }
  TPDFRectangle rect(box);
  rect.SetLeft(Left);
  rect.SetTop(Top);
  rect.SetRight(Left + Width);
  rect.SetBottom(Top - Height);
  if (BoxName == "MediaBox") {
    GotPageWidth = false;
    GotPageHeight = false;
  }
}

void TPDFPageTree::SetCropBox(double Left, double Top, double Width, double Height) {
  if (!FPageDict) return;
  FPageDict->PurgeKey("CropBox");
  FPageDict->Add("CropBox", FStructure->NewDoubleArray({Left, Top - Height, Left + Width, Top}));
}

void TPDFPageTree::CloneResources(bool AllBoxes) {
  if (!FPageDict) return;
  std::vector<std::string_view> keys{"Resources", "MediaBox", "CropBox", "Rotate"};
  if (AllBoxes) keys.insert(keys.end(), {"BleedBox", "TrimBox", "ArtBox"});
  const std::vector<TPDFDictionary*> chain = PageAncestorChain(FPageDict);
  for (std::string_view key : keys) {
    if (FPageDict->FindIndexByKeyName(key) >= 0) continue;
    TPDFObject* inherited = nullptr;
    for (size_t i = 1; i < chain.size() && !inherited; ++i) inherited = chain[i]->FindValueByKeyName(key, true);
    if (inherited) {
      FPageDict->Add(key, CopyOf(FStructure, inherited));
    } else if (key == "MediaBox") {
      FPageDict->Add(key, FStructure->NewIntArray({0, 0, 612, 792}));
    } else if (key == "Rotate") {
      FPageDict->Add(key, FStructure->NewNumeric(0));
    } else if (key != "Resources") {
      // The other boxes default to the MediaBox, as their own copies of it.
      if (TPDFObject* media = FPageDict->FindValueByKeyName("MediaBox", true))
        FPageDict->Add(key, CopyOf(FStructure, media));
    }
  }
}

}  // namespace folio::pdf

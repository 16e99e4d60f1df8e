// Capturing a page: its content becomes a form XObject that the painter
// can place on other pages. A member of the document class, defined
// here beside the captured-page class it makes.
#include <algorithm>

#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kCapturedPagePrefix = "TarnwickXO";

std::string_view CaptureBoxName(int32_t Options) {
  switch (Options) {
    case 1:
      return "CropBox";
    case 2:
      return "BleedBox";
    case 3:
      return "TrimBox";
    case 4:
      return "ArtBox";
    default:
      return "MediaBox";
  }
}

}  // namespace

bool TPDFDocument::HasCapturedPage(const TObject* Capture) const {
  // Every item is a TPDFCapturedPage, made by CapturePage.
  return Capture && std::any_of(CapturedPages.begin(), CapturedPages.end(), [Capture](const auto& item) {
           return static_cast<const TPDFCapturedPage*>(item.get()) == Capture;
         });
}

// The box is checked before the content moves, so that a page without the
// box keeps its content.
TPDFCapturedPage* TPDFDocument::CapturePage(int32_t Options) {
  if (!FPageTree || !FPageTree->ThisPage()) return nullptr;
  TPDFPageTree& tree = *FPageTree;
  const int32_t page = tree.Page();
  tree.CloneResources(true);
  TPDFDictionary* dict = tree.ThisPage();
  auto* box = FollowedValue<TPDFArray>(dict, CaptureBoxName(Options));
  TPDFRectangle rectangle(box);
  if (!box || !rectangle.IsRectangle() || !tree.CombineLayers()) {
    tree.SetPage(page);
    return nullptr;
  }
  ++IndexCount;
  const std::string name = GenerateUniqueName(kCapturedPagePrefix, [this](const std::string& candidate) {
    return std::any_of(CapturedPages.begin(), CapturedPages.end(),
                       [&candidate](const auto& captured) { return captured->ResourceName() == candidate; });
  });
  const std::string content = tree.ExtractContent();
  tree.SetContent("");
  TPDFStructure& s = *FStructure;
  // zlib has no empty form: empty content stays unfiltered.
  TPDFStream* form = s.NewStream(content, !content.empty());
  TPDFDictionary* formDict = form->Dictionary();
  formDict->Add("Type", s.NewName("XObject"));
  formDict->Add("Subtype", s.NewName("Form"));
  formDict->Add("FormType", s.NewNumeric(1));
  formDict->Add("BBox", s.Decode(box->Output()));
  if (TPDFObject* resources = dict->FindValueByKeyName("Resources")) {
    formDict->Add("Resources", resources);
  } else {
    formDict->Add("Resources", s.Decode("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
  }
  if (TPDFObject* group = dict->FindValueByKeyName("Group", true)) formDict->Add("Group", s.Decode(group->Output()));

  auto captured = std::make_unique<TPDFCapturedPage>();
  captured->XObject = NewObjRef(form);
  captured->XObjectName = name;
  captured->OriginalWidth = rectangle.Width();
  captured->OriginalHeight = rectangle.Height();
  captured->XOffset = rectangle.Left();
  captured->YOffset = rectangle.Bottom();
  TPDFCapturedPage* result = captured.get();
  CapturedPages.push_back(std::move(captured));
  tree.SetPage(page);
  return result;
}

}  // namespace folio::pdf

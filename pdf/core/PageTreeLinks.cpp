// Link annotations on the current page: to a web address and to a page of
// the document.
#include "pdf/core/PageTree.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

void TPDFPageTree::AddLinkAnnotation(double X, double Y, double W, double H, int32_t Options,
                                     std::string_view ActionKey, TPDFObject* Action) {
  TPDFStructure* s = FStructure;
  auto* annots = FollowedValue<TPDFArray>(FPageDict, "Annots");
  if (!annots) {
    FPageDict->PurgeKey("Annots");
    annots = s->NewArray();
    FPageDict->Add("Annots", annots);
  }
  TPDFDictionary* link = s->NewDictionary();
  link->Add("Type", s->NewName("Annot"));
  link->Add("Subtype", s->NewName("Link"));
  // Left, top, right, bottom in this order.
  link->Add("Rect", s->NewDoubleArray({X, Y, X + W, Y - H}));
  link->Add("Border", s->NewIntArray({0, 0, (Options & 1) != 0 ? 1 : 0}));
  link->Add(ActionKey, Action);
  if (TPDFIndRef* ref = NewIndirectObject(link)) annots->Add(ref);
}

void TPDFPageTree::AddLinkToWeb(double X, double Y, double W, double H, std::string_view Link, int32_t Options) {
  if (!FPageDict || !FStructure || !FStructure->OnNewIndObj) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("Type", s->NewName("Action"));
  action->Add("S", s->NewName("URI"));
  action->Add("URI", s->NewString(Link));
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

void TPDFPageTree::AddLinkToPage(double X, double Y, double W, double H, int32_t Page, double Position,
                                 int32_t Options) {
  if (!FPageDict || !FStructure || !FStructure->OnNewIndObj) return;
  TPDFIndRef* target = CreatePageRef(Page);
  if (!target) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("Type", s->NewName("Action"));
  action->Add("S", s->NewName("GoTo"));
  action->Add("D",
              s->NewArray({target, s->NewName("XYZ"), s->NewNumeric(0), s->NewNumeric(Position), s->NewNumeric(0)}));
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

}  // namespace folio::pdf

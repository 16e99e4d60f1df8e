// The facade's optional content (layers) of the selected document: groups,
// their visibility and printability, content tied to a group, and the
// configurations a viewer offers. The structures are the document's work
// (pdf/core/DocumentOptionalContent.cpp); ids here are those of the
// references that lead to the groups.
#include "pdf/api/Tarnwick.h"
#include "pdf/content/CapturedPage.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

// ---------------------------------------------------------------- groups

TTarnwickID TTarnwick::NewOptionalContentGroup(const std::u16string& GroupName) {
  return Trap(
      [&] {
        // Without a root dictionary the answer is 0 before the version is raised or a group made,
        // so a refused call leaves the document as it was.
        if (!FSelDoc->GetRootDict()) return 0;
        // Optional content came into PDF with version 1.5, so a document that declares less is
        // raised before it gets its first group.
        FSelDoc->SetMinimumVersion("1.5");
        // The id answered here is what the other group methods take: they turn it back into the
        // reference with IndRefForID.
        return IDForObject(FSelDoc->NewOCG(GroupName), FSelDoc);
      },
      0);
}

int32_t TTarnwick::OptionalContentGroupCount() {
  return Trap([&] { return FSelDoc->OCGCount(); }, 0);
}

// Index goes to OCGRef as it is given. The reference found there becomes an id by the same step
// that ends NewOptionalContentGroup.
TTarnwickID TTarnwick::GetOptionalContentGroupID(int32_t Index) {
  return Trap([&] { return IDForObject(FSelDoc->OCGRef(Index), FSelDoc); }, 0);
}

// An id that leads to no reference gives an empty name, which a caller cannot tell from a group
// whose name is empty.
std::u16string TTarnwick::GetOptionalContentGroupName(TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->OCGName(group); }, std::u16string()) : std::u16string();
}

int32_t TTarnwick::SetOptionalContentGroupName(TTarnwickID OptionalContentGroupID, const std::u16string& NewGroupName) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->SetOCGName(group, NewGroupName) ? 1 : 0; }, 0) : 0;
}

// Visible counts as on for 1 alone: 2 or -1 hides the group. The answer says whether the document
// took the change, not what the state now is.
int32_t TTarnwick::SetOptionalContentGroupVisible(TTarnwickID OptionalContentGroupID, int32_t Visible) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->SetOCGVisible(group, Visible == 1) ? 1 : 0; }, 0) : 0;
}

// A 0 has three causes: the group is hidden, the id leads to no reference, or the call failed.
int32_t TTarnwick::GetOptionalContentGroupVisible(TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->GetOCGVisible(group) ? 1 : 0; }, 0) : 0;
}

// Printable follows the rule of Visible, where any value but 1 means off, and goes to the document
// by a call of its own, apart from visibility.
int32_t TTarnwick::SetOptionalContentGroupPrintable(TTarnwickID OptionalContentGroupID, int32_t Printable) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->SetOCGPrintable(group, Printable == 1) ? 1 : 0; }, 0) : 0;
}

int32_t TTarnwick::GetOptionalContentGroupPrintable(TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->GetOCGPrintable(group) ? 1 : 0; }, 0) : 0;
}

int32_t TTarnwick::DeleteOptionalContentGroup(TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->DeleteOCG(group) ? 1 : 0; }, 0) : 0;
}

// Works on the image selected at the time of the call, so that selection has to come first. With
// no image or no such group it answers 0 and changes nothing.
int32_t TTarnwick::SetImageOptional(TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  if (!group || !FSelImage) return 0;
  return Trap(
      [&] {
        FSelImage->SetOCG(group);
        return 1;
      },
      0);
}

// The group is written into the capture's own stream dictionary, not into a page's content, so it
// belongs to the capture itself and not to one drawing of it.
int32_t TTarnwick::SetCapturedPageOptional(TTarnwickID CaptureID, TTarnwickID OptionalContentGroupID) {
  return Trap(
      [&]() -> int32_t {
        TPDFCapturedPage* capture = CapturedPageForID(CaptureID);
        TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
        if (!capture || !group || !capture->XObject) return 0;
        // The cast gives null both for a missing object and for one that is no stream, so the next
        // test covers the two cases together.
        auto* stream = dynamic_cast<TPDFStream*>(capture->XObject->Obj());
        if (!stream || !stream->Dictionary()) return 0;
        return Trap(
            [&] {
              TPDFDictionary& dict = *stream->Dictionary();
              // The entry gets a new reference made by the dictionary's owner, not the pointer
              // behind the id. A group with object number 12 and generation 0 is written as "/OC
              // 12 0 R".
              ReplaceEntry(dict, "OC", dict.Owner()->NewIndirectRef(group->ObjNum, group->GenNum));
              return 1;
            },
            0);
      },
      0);
}

int32_t TTarnwick::SetContentStreamOptional(TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  if (!group) return 0;
  return Trap(
      [&] {
        // The name must be known before the text is built, since the BDC operator names the group
        // through it.
        const std::string name = Tree().UseOCG(group);
        const std::string text = GetContentStreamToString();
        // With the name "G1" and the text "0 0 9 9 re f" the stream becomes "q /OC /G1 BDC 0 0 9 9
        // re f EMC Q ". The outer q and Q keep graphics state changes inside the wrapped part. If
        // the text is refused, the painter is left untouched.
        if (!SetContentStreamFromString("q /OC /" + name + " BDC " + text + " EMC Q ")) return 0;
        // The next drawing operations restate their settings inside the sequence.
        Painter().ChangeAll();
        return 1;
      },
      0);
}

// -------------------------------------------------------- configurations

int32_t TTarnwick::GetOptionalContentConfigCount() {
  return Trap([&] { return FSelDoc->GetOptionalContentConfigCount(); }, 0);
}

int32_t TTarnwick::GetOptionalContentConfigState(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  return group ? Trap([&] { return FSelDoc->GetOptionalContentConfigState(OptionalContentConfigID, group); }, 0) : 0;
}

int32_t TTarnwick::SetOptionalContentConfigState(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID,
                                                 int32_t NewState) {
  // The range test needs kOcgStateOn to be the lowest state and kOcgStateUnchanged the highest. A
  // state added outside these two would be refused here.
  if (NewState < kOcgStateOn || NewState > kOcgStateUnchanged) return 0;
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  if (!group) return 0;
  return Trap([&] { return FSelDoc->SetOptionalContentConfigState(OptionalContentConfigID, group, NewState) ? 1 : 0; },
              0);
}

// As with visibility, 0 stands for an unlocked group as well as for an id that leads to none.
int32_t TTarnwick::GetOptionalContentConfigLocked(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID) {
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  if (!group) return 0;
  return Trap([&] { return FSelDoc->GetOptionalContentConfigLocked(OptionalContentConfigID, group) ? 1 : 0; }, 0);
}

int32_t TTarnwick::SetOptionalContentConfigLocked(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID,
                                                  int32_t NewLocked) {
  // Stricter than the visible and printable setters: a 2 is refused and leaves the lock as it is,
  // where those would read it as off.
  if (NewLocked != 0 && NewLocked != 1) return 0;
  TPDFIndRef* group = IndRefForID(OptionalContentGroupID);
  if (!group) return 0;
  return Trap(
      [&] { return FSelDoc->SetOptionalContentConfigLocked(OptionalContentConfigID, group, NewLocked == 1) ? 1 : 0; },
      0);
}

// The count belongs to one configuration. The four item methods below take the same configuration
// number with an item index, and report that item's type, group, label and level one at a time.
int32_t TTarnwick::GetOptionalContentConfigOrderCount(int32_t OptionalContentConfigID) {
  return Trap([&] { return FSelDoc->GetOptionalContentConfigOrderCount(OptionalContentConfigID); }, 0);
}

int32_t TTarnwick::GetOptionalContentConfigOrderItemType(int32_t OptionalContentConfigID, int32_t ItemIndex) {
  return Trap([&] { return FSelDoc->GetOptionalContentConfigOrderItemType(OptionalContentConfigID, ItemIndex); }, 0);
}

// The item's group goes through IDForObject, so the answer can be handed to the methods above that
// take a group id.
TTarnwickID TTarnwick::GetOptionalContentConfigOrderItemID(int32_t OptionalContentConfigID, int32_t ItemIndex) {
  return Trap(
      [&] {
        return IDForObject(FSelDoc->GetOptionalContentConfigOrderItemOCG(OptionalContentConfigID, ItemIndex), FSelDoc);
      },
      0);
}

std::u16string TTarnwick::GetOptionalContentConfigOrderItemLabel(int32_t OptionalContentConfigID, int32_t ItemIndex) {
  return Trap([&] { return FSelDoc->GetOptionalContentConfigOrderItemLabel(OptionalContentConfigID, ItemIndex); },
              std::u16string());
}

int32_t TTarnwick::GetOptionalContentConfigOrderItemLevel(int32_t OptionalContentConfigID, int32_t ItemIndex) {
  return Trap([&] { return FSelDoc->GetOptionalContentConfigOrderItemLevel(OptionalContentConfigID, ItemIndex); }, 0);
}

}  // namespace folio::pdf

// The facade's outlines (bookmarks): items of the selected document's
// outline tree by the ids of the references that reach them.
#include <cstdint>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/PageTree.h"
#include "platform/Codepage.h"

namespace folio::pdf {

TTarnwickID TTarnwick::NewOutline(TTarnwickID Parent, const std::u16string& Title, int32_t DestPage,
                                  double DestPosition) {
  TPDFIndRef* parent = nullptr;
  if (Parent != 0 && !(parent = IndRefForID(Parent))) return 0;
  const double y = ToPointsY(DestPosition);
  return Trap([&] { return IDForPDFObject(FSelDoc->NewOutline(parent, Title, DestPage, y)); }, 0);
}

TTarnwickID TTarnwick::NewStaticOutline(TTarnwickID Parent, const std::u16string& Title) {
  TPDFIndRef* parent = nullptr;
  if (Parent != 0 && !(parent = IndRefForID(Parent))) return 0;
  return Trap([&] { return IDForPDFObject(FSelDoc->NewStaticOutline(parent, Title)); }, 0);
}

int32_t TTarnwick::OutlineCount() {
  return Trap([&] { return FSelDoc->OutlineCount(); }, 0);
}

TTarnwickID TTarnwick::GetOutlineID(int32_t Index) {
  if (Index < 1) return 0;
  return Trap([&] { return IDForPDFObject(FSelDoc->GetOutlineFromIndex(Index)); }, 0);
}

TTarnwickID TTarnwick::GetFirstOutline() {
  return Trap([&] { return IDForPDFObject(FSelDoc->FirstOutline()); }, 0);
}

TTarnwickID TTarnwick::GetFirstChildOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? IDForPDFObject(FSelDoc->FirstChildOutline(item)) : 0;
}

TTarnwickID TTarnwick::GetNextOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? IDForPDFObject(FSelDoc->NextOutline(item)) : 0;
}

TTarnwickID TTarnwick::GetPrevOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? IDForPDFObject(FSelDoc->PrevOutline(item)) : 0;
}

TTarnwickID TTarnwick::GetParentOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? IDForPDFObject(FSelDoc->ParentOutline(item)) : 0;
}

std::u16string TTarnwick::OutlineTitle(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? FSelDoc->OutlineTitle(item) : std::u16string();
}

int32_t TTarnwick::SetOutlineTitle(TTarnwickID OutlineID, const std::u16string& NewTitle) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->SetOutlineTitle(item, NewTitle);
  return 1;
}

int32_t TTarnwick::SetOutlineColor(TTarnwickID OutlineID, double Red, double Green, double Blue) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->SetOutlineColor(item, Red, Green, Blue);
  return 1;
}

double TTarnwick::GetOutlineColor(TTarnwickID OutlineID, int32_t ColorComponent) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? FSelDoc->GetOutlineColor(item, ColorComponent) : 0.0;
}

int32_t TTarnwick::SetOutlineStyle(TTarnwickID OutlineID, int32_t SetItalic, int32_t SetBold) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->SetOutlineStyle(item, SetItalic == 1, SetBold == 1);
  return 1;
}

int32_t TTarnwick::GetOutlineStyle(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  return (FSelDoc->OutlineIsItalic(item) ? 1 : 0) + (FSelDoc->OutlineIsBold(item) ? 2 : 0);
}

int32_t TTarnwick::OpenOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->OpenOutline(item);
  return 1;
}

int32_t TTarnwick::CloseOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->CloseOutline(item);
  return 1;
}

int32_t TTarnwick::SetOutlineDestination(TTarnwickID OutlineID, int32_t DestPage, double DestPosition) {
  return SetOutlineDestinationZoom(OutlineID, DestPage, DestPosition, 0);
}

// A destination is built from the page's reference: a page that does not
// exist has none, so such a DestPage is refused.
int32_t TTarnwick::SetOutlineDestinationZoom(TTarnwickID OutlineID, int32_t DestPage, double DestPosition,
                                             int32_t Zoom) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item || Zoom < -2 || Zoom > kMaxZoomPercent || DestPage < 1 || DestPage > PageCount()) return 0;
  const double y = ToPointsY(DestPosition);
  return Trap(
      [&] {
        FSelDoc->SetOutlineDest(item, DestPage, y, Zoom);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetOutlineDestinationFull(TTarnwickID OutlineID, int32_t DestPage, int32_t Zoom, int32_t DestType,
                                             double Left, double Top, double Right, double Bottom) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item || Zoom < 0 || Zoom > kMaxZoomPercent || DestPage < 1 || DestPage > PageCount()) return 0;
  const double left = ToPointsX(Left), top = ToPointsY(Top), right = ToPointsX(Right), bottom = ToPointsY(Bottom);
  return Trap(
      [&] {
        FSelDoc->SetOutlineDestFull(item, DestPage, Zoom, DestType, left, top, right, bottom);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetOutlineNamedDestination(TTarnwickID OutlineID, const std::u16string& DestName) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->SetOutlineNamedDest(item, folio::WideToAnsiLossy(DestName));
  return 1;
}

int32_t TTarnwick::SetOutlineRemoteDestination(TTarnwickID OutlineID, const std::u16string& FileName, int32_t OpenPage,
                                               int32_t Zoom, int32_t DestType, double PntLeft, double PntTop,
                                               double PntRight, double PntBottom, int32_t NewWindow) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  return Trap(
      [&] {
        FSelDoc->SetOutlineRemoteDestination(item, folio::WideToAnsiLossy(FileName), OpenPage, Zoom, DestType, PntLeft,
                                             PntTop, PntRight, PntBottom, NewWindow == 1);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetOutlineOpenFile(TTarnwickID OutlineID, const std::u16string& FileName) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->SetOutlineOpenFile(item, folio::WideToAnsiLossy(FileName));
  return 1;
}

int32_t TTarnwick::SetOutlineWebLink(TTarnwickID OutlineID, const std::u16string& Link) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  FSelDoc->SetOutlineWebLink(item, folio::WideToAnsiLossy(Link));
  return 1;
}

int32_t TTarnwick::SetOutlineJavaScript(TTarnwickID OutlineID, const std::u16string& JavaScript) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  return Trap(
      [&] {
        FSelDoc->SetOutlineJS(item, JavaScript);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetOutlineJavaScript(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? Trap([&] { return FSelDoc->GetOutlineJS(item); }, std::u16string()) : std::u16string();
}

std::u16string TTarnwick::GetOutlineWebLink(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? folio::AnsiToWide(FSelDoc->GetOutlineWebLink(item)) : std::u16string();
}

std::u16string TTarnwick::GetOutlineOpenFile(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? folio::AnsiToWide(FSelDoc->GetOutlineOpenFile(item)) : std::u16string();
}

TTarnwickID TTarnwick::GetOutlineDest(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? IDForPDFObject(FSelDoc->GetOutlineDest(item)) : 0;
}

TTarnwickID TTarnwick::GetOutlineActionID(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? IDForPDFObject(FSelDoc->GetOutlineAction(item)) : 0;
}

int32_t TTarnwick::GetOutlinePage(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  return Trap(
      [&] {
        if (TPDFObject* dest = FSelDoc->GetOutlineDest(item))
          return FSelDoc->GetDestPage(FSelDoc->ResolveDestination(dest), false);
        return FSelDoc->GetActionDestPage(FSelDoc->GetOutlineAction(item));
      },
      0);
}

int32_t TTarnwick::CloneOutlineAction(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  return Trap(
      [&] {
        FSelDoc->CloneOutlineAction(item);
        return 1;
      },
      0);
}

int32_t TTarnwick::MoveOutlineBefore(TTarnwickID OutlineID, TTarnwickID SiblingID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  TPDFIndRef* sibling = IndRefForID(SiblingID);
  if (!item || !sibling || OutlineID == SiblingID) return 0;
  return Trap([&] { return FSelDoc->MoveOutline(item, sibling, true) ? 1 : 0; }, 0);
}

int32_t TTarnwick::MoveOutlineAfter(TTarnwickID OutlineID, TTarnwickID SiblingID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  TPDFIndRef* sibling = IndRefForID(SiblingID);
  if (!item || !sibling || OutlineID == SiblingID) return 0;
  return Trap([&] { return FSelDoc->MoveOutline(item, sibling, false) ? 1 : 0; }, 0);
}

int32_t TTarnwick::RemoveOutline(TTarnwickID OutlineID) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  if (!item) return 0;
  return Trap([&] { return FSelDoc->RemoveOutline(item) ? 1 : 0; }, 0);
}

int32_t TTarnwick::CompareOutlines(TTarnwickID FirstOutlineID, TTarnwickID SecondOutlineID) {
  const TPDFIndRef* first = IndRefForID(FirstOutlineID);
  const TPDFIndRef* second = IndRefForID(SecondOutlineID);
  return first && second && first->ObjNum == second->ObjNum && first->GenNum == second->GenNum ? 1 : 0;
}

int32_t TTarnwick::GetOutlineObjectNumber(TTarnwickID OutlineID) {
  const TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? item->ObjNum : 0;
}

}  // namespace folio::pdf

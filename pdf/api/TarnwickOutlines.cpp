// The facade's outlines (bookmarks): items of the selected document's
// outline tree by the ids of the references that reach them.
#include <cstdint>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/PageTree.h"
#include "platform/Codepage.h"

namespace folio::pdf {

// Turns an outline id into the reference of its item and lets a callable work on it, answering
// Missing where the id leads nowhere or the call fails. Most methods below are a lambda handed to
// this helper; references they get back from the document leave as ids, which feed the next call,
// so a caller can walk from item to child, sibling or parent. Destination setters for pages of
// this document convert positions to points and check the page first. Missing takes no part in
// type deduction, so a plain 0 converts to the result type.
template <typename TUse, typename TResult>
TResult TTarnwick::ForOutline(TTarnwickID OutlineID, std::type_identity_t<TResult> Missing, TUse&& Use) {
  TPDFIndRef* item = IndRefForID(OutlineID);
  return item ? Trap([&] { return Use(item); }, Missing) : Missing;
}

TTarnwickID TTarnwick::NewOutline(TTarnwickID Parent, const std::u16string& Title, int32_t DestPage,
                                  double DestPosition) {
  return Trap(
      [&]() -> TTarnwickID {
        TPDFIndRef* parent = nullptr;
        // Parent 0 is legal and hands a null parent on. Another id that leads to no item is
        // refused, so a mistyped parent does not quietly place the item elsewhere.
        if (Parent != 0 && !(parent = IndRefForID(Parent))) return 0;
        // Converted before the item is made and under the outer Trap, so a failure here adds
        // nothing to the tree.
        const double y = ToPointsY(DestPosition);
        return Trap([&] { return IDForPDFObject(FSelDoc->NewOutline(parent, Title, DestPage, y)); }, 0);
      },
      0);
}

// Differs from NewOutline in that no page or position goes with the title; Parent follows the same
// rule for 0 and unknown ids.
TTarnwickID TTarnwick::NewStaticOutline(TTarnwickID Parent, const std::u16string& Title) {
  TPDFIndRef* parent = nullptr;
  if (Parent != 0 && !(parent = IndRefForID(Parent))) return 0;
  return Trap([&] { return IDForPDFObject(FSelDoc->NewStaticOutline(parent, Title)); }, 0);
}

int32_t TTarnwick::OutlineCount() {
  return Trap([&] { return FSelDoc->OutlineCount(); }, 0);
}

TTarnwickID TTarnwick::GetOutlineID(int32_t Index) {
  // Indexes start at 1, so 0 and negative values are refused here. The upper end is left to
  // GetOutlineFromIndex.
  if (Index < 1) return 0;
  return Trap([&] { return IDForPDFObject(FSelDoc->GetOutlineFromIndex(Index)); }, 0);
}

// A walk through the tree starts here and goes on with GetFirstChildOutline and GetNextOutline,
// each fed the id the step before gave.
TTarnwickID TTarnwick::GetFirstOutline() {
  return Trap([&] { return IDForPDFObject(FSelDoc->FirstOutline()); }, 0);
}

TTarnwickID TTarnwick::GetFirstChildOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return IDForPDFObject(FSelDoc->FirstChildOutline(item)); });
}

TTarnwickID TTarnwick::GetNextOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return IDForPDFObject(FSelDoc->NextOutline(item)); });
}

TTarnwickID TTarnwick::GetPrevOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return IDForPDFObject(FSelDoc->PrevOutline(item)); });
}

TTarnwickID TTarnwick::GetParentOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return IDForPDFObject(FSelDoc->ParentOutline(item)); });
}

std::u16string TTarnwick::OutlineTitle(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, std::u16string(), [&](TPDFIndRef* item) { return FSelDoc->OutlineTitle(item); });
}

// Like the other setters that end in a plain 1, this reports that the item was found and the call
// went through. 0 means an unknown id or a failure.
int32_t TTarnwick::SetOutlineTitle(TTarnwickID OutlineID, const std::u16string& NewTitle) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->SetOutlineTitle(item, NewTitle);
    return 1;
  });
}

int32_t TTarnwick::SetOutlineColor(TTarnwickID OutlineID, double Red, double Green, double Blue) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->SetOutlineColor(item, Red, Green, Blue);
    return 1;
  });
}

// The fallback 0.0 is also a valid component, so the answer alone does not show that an item
// exists.
double TTarnwick::GetOutlineColor(TTarnwickID OutlineID, int32_t ColorComponent) {
  return ForOutline(OutlineID, 0.0, [&](TPDFIndRef* item) { return FSelDoc->GetOutlineColor(item, ColorComponent); });
}

// Both flags are handed on in each call. To turn on bold and keep italic, read GetOutlineStyle
// first and pass the italic bit back. Values other than 1 turn a flag off.
int32_t TTarnwick::SetOutlineStyle(TTarnwickID OutlineID, int32_t SetItalic, int32_t SetBold) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->SetOutlineStyle(item, SetItalic == 1, SetBold == 1);
    return 1;
  });
}

int32_t TTarnwick::GetOutlineStyle(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    // Italic adds 1 and bold adds 2: an item that is both gives 3, a bold one 2, a plain one 0. An
    // unknown id gives 0 too.
    return (FSelDoc->OutlineIsItalic(item) ? 1 : 0) + (FSelDoc->OutlineIsBold(item) ? 2 : 0);
  });
}

int32_t TTarnwick::OpenOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->OpenOutline(item);
    return 1;
  });
}

int32_t TTarnwick::CloseOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->CloseOutline(item);
    return 1;
  });
}

// Zoom 0 lies inside the range the next method accepts, so the page and position alone decide
// whether the call is refused.
int32_t TTarnwick::SetOutlineDestination(TTarnwickID OutlineID, int32_t DestPage, double DestPosition) {
  return SetOutlineDestinationZoom(OutlineID, DestPage, DestPosition, 0);
}

// A destination is built from the page's reference: a page that does not
// exist has none, so such a DestPage is refused.
int32_t TTarnwick::SetOutlineDestinationZoom(TTarnwickID OutlineID, int32_t DestPage, double DestPosition,
                                             int32_t Zoom) {
  return Trap(
      [&]() -> int32_t {
        // Zoom may go down to -2 here, while SetOutlineDestinationFull refuses anything below 0.
        // Pages count from 1, so in a document of 5 pages 0 and 6 are both refused.
        if (Zoom < -2 || Zoom > kMaxZoomPercent || DestPage < 1 || DestPage > PageCount()) return 0;
        const double y = ToPointsY(DestPosition);
        return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
          FSelDoc->SetOutlineDest(item, DestPage, y, Zoom);
          return 1;
        });
      },
      0);
}

int32_t TTarnwick::SetOutlineDestinationFull(TTarnwickID OutlineID, int32_t DestPage, int32_t Zoom, int32_t DestType,
                                             double Left, double Top, double Right, double Bottom) {
  return Trap(
      [&]() -> int32_t {
        // DestType is not tested here but passed to the document as given; zoom and page are
        // checked before any conversion is done.
        if (Zoom < 0 || Zoom > kMaxZoomPercent || DestPage < 1 || DestPage > PageCount()) return 0;
        // Left and right are horizontal positions, top and bottom vertical ones, so each pair
        // needs its own conversion from the caller's units.
        const double left = ToPointsX(Left), top = ToPointsY(Top), right = ToPointsX(Right), bottom = ToPointsY(Bottom);
        return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
          FSelDoc->SetOutlineDestFull(item, DestPage, Zoom, DestType, left, top, right, bottom);
          return 1;
        });
      },
      0);
}

int32_t TTarnwick::SetOutlineNamedDestination(TTarnwickID OutlineID, const std::u16string& DestName) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    // The name is stored as code page text. Characters the code page lacks do not survive the
    // lossy conversion.
    FSelDoc->SetOutlineNamedDest(item, folio::WideToAnsiLossy(DestName));
    return 1;
  });
}

int32_t TTarnwick::SetOutlineRemoteDestination(TTarnwickID OutlineID, const std::u16string& FileName, int32_t OpenPage,
                                               int32_t Zoom, int32_t DestType, double PntLeft, double PntTop,
                                               double PntRight, double PntBottom, int32_t NewWindow) {
  // OpenPage is a page of another file, so PageCount() cannot bound it. The coordinates also go on
  // as given, unlike those of SetOutlineDestinationFull, which are converted to points.
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->SetOutlineRemoteDestination(item, folio::WideToAnsiLossy(FileName), OpenPage, Zoom, DestType, PntLeft,
                                         PntTop, PntRight, PntBottom, NewWindow == 1);
    return 1;
  });
}

int32_t TTarnwick::SetOutlineOpenFile(TTarnwickID OutlineID, const std::u16string& FileName) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->SetOutlineOpenFile(item, folio::WideToAnsiLossy(FileName));
    return 1;
  });
}

int32_t TTarnwick::SetOutlineWebLink(TTarnwickID OutlineID, const std::u16string& Link) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->SetOutlineWebLink(item, folio::WideToAnsiLossy(Link));
    return 1;
  });
}

int32_t TTarnwick::SetOutlineJavaScript(TTarnwickID OutlineID, const std::u16string& JavaScript) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    // The script stays UTF-16 all the way, so it keeps characters that the links and file names
    // above would lose.
    FSelDoc->SetOutlineJS(item, JavaScript);
    return 1;
  });
}

std::u16string TTarnwick::GetOutlineJavaScript(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, std::u16string(), [&](TPDFIndRef* item) { return FSelDoc->GetOutlineJS(item); });
}

std::u16string TTarnwick::GetOutlineWebLink(TTarnwickID OutlineID) {
  // The stored link is code page text and is widened on the way out, the reverse of
  // SetOutlineWebLink.
  return ForOutline(OutlineID, std::u16string(),
                    [&](TPDFIndRef* item) { return folio::AnsiToWide(FSelDoc->GetOutlineWebLink(item)); });
}

std::u16string TTarnwick::GetOutlineOpenFile(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, std::u16string(),
                    [&](TPDFIndRef* item) { return folio::AnsiToWide(FSelDoc->GetOutlineOpenFile(item)); });
}

TTarnwickID TTarnwick::GetOutlineDest(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return IDForPDFObject(FSelDoc->GetOutlineDest(item)); });
}

TTarnwickID TTarnwick::GetOutlineActionID(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return IDForPDFObject(FSelDoc->GetOutlineAction(item)); });
}

int32_t TTarnwick::GetOutlinePage(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    // A destination on the item itself wins. It is resolved first, because GetDestPage works on
    // the resolved form.
    if (TPDFObject* dest = FSelDoc->GetOutlineDest(item))
      return FSelDoc->GetDestPage(FSelDoc->ResolveDestination(dest), false);
    // Reached when the item has no destination of its own: the page then comes from its action.
    return FSelDoc->GetActionDestPage(FSelDoc->GetOutlineAction(item));
  });
}

int32_t TTarnwick::CloneOutlineAction(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) {
    FSelDoc->CloneOutlineAction(item);
    return 1;
  });
}

// Shared by the two move methods. Both ids must lead to an item and must differ, since an item
// cannot stand beside itself.
int32_t TTarnwick::MoveOutlineBeside(TTarnwickID OutlineID, TTarnwickID SiblingID, bool Before) {
  TPDFIndRef* sibling = IndRefForID(SiblingID);
  if (!sibling || OutlineID == SiblingID) return 0;
  return ForOutline(OutlineID, 0,
                    [&](TPDFIndRef* item) { return FSelDoc->MoveOutline(item, sibling, Before) ? 1 : 0; });
}

int32_t TTarnwick::MoveOutlineBefore(TTarnwickID OutlineID, TTarnwickID SiblingID) {
  // The sibling is looked up in MoveOutlineBeside before ForOutline sets its own Trap; the Trap
  // here covers that lookup.
  return Trap([&]() -> int32_t { return MoveOutlineBeside(OutlineID, SiblingID, true); }, 0);
}

int32_t TTarnwick::MoveOutlineAfter(TTarnwickID OutlineID, TTarnwickID SiblingID) {
  return Trap([&]() -> int32_t { return MoveOutlineBeside(OutlineID, SiblingID, false); }, 0);
}

int32_t TTarnwick::RemoveOutline(TTarnwickID OutlineID) {
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return FSelDoc->RemoveOutline(item) ? 1 : 0; });
}

// Compares what the ids lead to, not the ids: two different ids that both reach object 15,
// generation 0, count as equal. An unknown id on either side gives 0, even when it is compared
// with itself.
int32_t TTarnwick::CompareOutlines(TTarnwickID FirstOutlineID, TTarnwickID SecondOutlineID) {
  const TPDFIndRef* first = IndRefForID(FirstOutlineID);
  const TPDFIndRef* second = IndRefForID(SecondOutlineID);
  return first && second && first->ObjNum == second->ObjNum && first->GenNum == second->GenNum ? 1 : 0;
}

int32_t TTarnwick::GetOutlineObjectNumber(TTarnwickID OutlineID) {
  // The number comes straight from the reference, so the item's dictionary is not read.
  return ForOutline(OutlineID, 0, [&](TPDFIndRef* item) { return item->ObjNum; });
}

}  // namespace folio::pdf

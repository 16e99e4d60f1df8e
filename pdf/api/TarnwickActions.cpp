// The facade's actions, destinations and scripts: the open action, page and
// document actions, document-level scripts, and destinations and actions
// handed out as ids.
#include <cmath>
#include <cstdint>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {
namespace {

// The numbers 1 to 8 are the positions in DestTypeOf's name table plus one, so this range has to
// grow with that table.
bool IsDestType(int32_t DestType) { return DestType >= 1 && DestType <= 8; }

// The type number of a destination's name (entry 1), 0 for none.
int32_t DestTypeOf(const TPDFArray& Dest) {
  // The order is the numbering: "FitR" sits at index 4 and so is type 5. DestValueEntry's cases
  // and the numbers callers pass in rely on it, so a new name may only go at the end, with the
  // loop bound below raised to match.
  static constexpr const char* kNames[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
  // The name is looked at behind any indirect reference. An entry that is not a name object fails
  // the cast and counts as no type.
  const auto* name = dynamic_cast<const TPDFName*>(FollowRef(Dest.GetItem(1)));
  if (!name) return 0;
  for (int32_t i = 0; i < 8; ++i)
    if (name->Name() == kNames[i]) return i + 1;
  return 0;
}

// The array entry that value key ValueKey (1 left, 2 top, 3 bottom, 4
// right, 5 zoom) names in a destination of type DestType; -1 for none.
int32_t DestValueEntry(int32_t DestType, int32_t ValueKey) {
  // Entry 0 is the page and entry 1 the type name, so values start at entry 2. XYZ holds left,
  // top, zoom in 2 to 4, while FitR holds left, bottom, right, top in 2 to 5. Top of a FitR
  // destination is therefore entry 5, but top of an XYZ one is entry 3.
  switch (ValueKey) {
    case 1:
      // FitV and FitBV carry a single value, the left edge, which lands in the same entry 2 that
      // XYZ and FitR use for it.
      return DestType == 1 || DestType == 4 || DestType == 5 || DestType == 8 ? 2 : -1;
    case 2:
      if (DestType == 1) return 3;
      // For FitH and FitBH the single value is the top edge, so entry 2 means top here and not
      // left.
      if (DestType == 3 || DestType == 7) return 2;
      return DestType == 5 ? 5 : -1;
    case 3:
      return DestType == 5 ? 3 : -1;
    case 4:
      return DestType == 5 ? 4 : -1;
    case 5:
      return DestType == 1 ? 4 : -1;
    default:
      return -1;
  }
}

// Text in PDFDocEncoding, "?" for characters it lacks.
std::string PDFDocBytes(const std::u16string& Text) {
  std::string bytes;
  for (char16_t ch : Text) {
    // The loop takes one UTF-16 unit at a time, so a character stored as a surrogate pair gives
    // two bytes, not one.
    const int code = UnicodeToPDFDocCode(ch);
    bytes.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return bytes;
}

// Page and document trigger keys that take scripts.
bool IsPageTrigger(const std::string& Key) { return Key == "O" || Key == "C"; }
// Matching is exact and case-sensitive: "WS" passes, "ws" does not.
bool IsDocumentTrigger(const std::string& Key) {
  return Key == "WC" || Key == "WS" || Key == "DS" || Key == "WP" || Key == "DP";
}

}  // namespace

// A mode outside 0..2 stores scripts as strings.
int32_t TTarnwick::SetJavaScriptMode(int32_t JSMode) {
  // The mode belongs to the selected document, so it has to be set again for each document. The
  // range is tested before the cast, which keeps undefined enumerators out; a mode of 3 is stored
  // as 0 and the call still returns 1.
  FSelDoc->FJavaScriptMode = static_cast<TPDFStorageMode>(JSMode >= 0 && JSMode <= 2 ? JSMode : 0);
  return 1;
}

int32_t TTarnwick::SetOpenActionJavaScript(const std::u16string& JavaScript) {
  return Trap([&] { return FSelDoc->SetOpenActionJavaScript(JavaScript) ? 1 : 0; }, 0);
}

std::u16string TTarnwick::GetOpenActionJavaScript() {
  return Trap([&] { return FSelDoc->GetOpenActionJavaScript(); }, std::u16string());
}

int32_t TTarnwick::SetOpenActionMenu(const std::u16string& MenuItem) {
  return Trap([&] { return FSelDoc->SetOpenActionMenu(folio::WideToAnsiLossy(MenuItem)) ? 1 : 0; }, 0);
}

int32_t TTarnwick::SetOpenActionDestination(int32_t OpenPage, int32_t Zoom) {
  // Negative zooms down to -2 are let through here, while SetOpenActionDestinationFull starts at
  // 0. The tests run before SelectPage, so a refused call leaves the selected page as it was.
  if (Zoom < -2 || Zoom > kMaxZoomPercent || OpenPage < 1 || OpenPage > PageCount()) return 0;
  // OpenPage stays selected after the call; the earlier selection is not restored.
  SelectPage(OpenPage);
  return Trap([&] { return FSelDoc->SetOpenActionDestination(OpenPage, Zoom) ? 1 : 0; }, 0);
}

int32_t TTarnwick::SetOpenActionDestinationFull(int32_t OpenPage, int32_t Zoom, int32_t DestType, double Left,
                                                double Top, double Right, double Bottom) {
  return Trap(
      [&]() -> int32_t {
        if (Zoom < 0 || Zoom > kMaxZoomPercent || !IsDestType(DestType) || OpenPage < 1 || OpenPage > PageCount())
          return 0;
        // The conversion to points comes before SelectPage, so it runs while the caller's page is
        // still the selected one. Swapping the two lines would convert with OpenPage selected
        // instead.
        const double left = ToPointsX(Left), top = ToPointsY(Top), right = ToPointsX(Right), bottom = ToPointsY(Bottom);
        SelectPage(OpenPage);
        return Trap(
            [&] {
              return FSelDoc->SetOpenActionDestinationFull(OpenPage, Zoom, DestType, left, top, right, bottom) ? 1 : 0;
            },
            0);
      },
      0);
}

TTarnwickID TTarnwick::GetOpenActionDestination() {
  return Trap([&] { return IDForPDFObject(FSelDoc->GetOpenActionDestination()); }, 0);
}

int32_t TTarnwick::RemoveOpenAction() {
  return Trap([&] { return FSelDoc->RemoveOpenAction() ? 1 : 0; }, 0);
}

int32_t TTarnwick::SetPageActionMenu(const std::u16string& MenuItem) {
  return Trap([&] { return FSelDoc->SetPageActionMenu(folio::WideToAnsiLossy(MenuItem)) ? 1 : 0; }, 0);
}

int32_t TTarnwick::PageJavaScriptAction(const std::u16string& ActionType, const std::u16string& JavaScript) {
  return Trap(
      [&]() -> int32_t {
        const std::string key = folio::WideToAnsiLossy(ActionType);
        if (!IsPageTrigger(key)) return 0;
        // The storage mode becomes two flags for the page tree: string gives true and false,
        // compressed stream gives false and true, and the remaining mode gives false for both.
        const TPDFStorageMode mode = FSelDoc->FJavaScriptMode;
        Trap(
            [&] {
              Tree().PageActionJavaScript(key, JavaScript, mode == TPDFStorageMode::smString,
                                          mode == TPDFStorageMode::smCompressedStream);
              return 1;
            },
            0);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetPageJavaScript(const std::u16string& ActionType) {
  return Trap([&] { return Tree().GetPageJavaScript(folio::WideToAnsiLossy(ActionType)); }, std::u16string());
}

int32_t TTarnwick::DocJavaScriptAction(const std::u16string& ActionType, const std::u16string& JavaScript) {
  return Trap(
      [&]() -> int32_t {
        const std::string key = folio::WideToAnsiLossy(ActionType);
        // An unknown trigger is turned away before the document is touched.
        if (!IsDocumentTrigger(key)) return 0;
        return Trap([&] { return FSelDoc->DocJavaScriptAction(key, JavaScript) ? 1 : 0; }, 0);
      },
      0);
}

std::u16string TTarnwick::GetDocJavaScript(const std::u16string& ActionType) {
  return Trap([&] { return FSelDoc->GetDocJavaScript(folio::WideToAnsiLossy(ActionType)); }, std::u16string());
}

int32_t TTarnwick::AddGlobalJavaScript(const std::u16string& PackageName, const std::u16string& JavaScript) {
  // Scripts are filed under their package name, so an empty one is refused here and in
  // RemoveGlobalJavaScript.
  if (PackageName.empty()) return 0;
  return Trap(
      [&] {
        FSelDoc->AddGlobalJavaScript(PackageName, JavaScript);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetGlobalJavaScript(const std::u16string& PackageName) {
  return Trap([&] { return FSelDoc->GetGlobalJavaScript(PackageName); }, std::u16string());
}

int32_t TTarnwick::RemoveGlobalJavaScript(const std::u16string& PackageName) {
  if (PackageName.empty()) return 0;
  return Trap([&] { return FSelDoc->RemoveGlobalJavaScript(PackageName) ? 1 : 0; }, 0);
}

int32_t TTarnwick::GlobalJavaScriptCount() {
  return Trap([&] { return FSelDoc->GlobalJavaScriptCount(); }, 0);
}

std::u16string TTarnwick::GlobalJavaScriptPackageName(int32_t Index) {
  return Trap([&] { return FSelDoc->GlobalJavaScriptPackageName(Index); }, std::u16string());
}

TTarnwickID TTarnwick::NewDestination(int32_t DestPage, int32_t Zoom, int32_t DestType, double Left, double Top,
                                      double Right, double Bottom) {
  return Trap(
      [&]() -> TTarnwickID {
        if (!IsDestType(DestType) || DestPage < 1 || DestPage > PageCount()) return 0;
        const double left = ToPointsX(Left), top = ToPointsY(Top), right = ToPointsX(Right), bottom = ToPointsY(Bottom);
        return Trap(
            [&] {
              // The destination points at its page through a reference object. Without one, no
              // destination is built and the id is 0.
              TPDFIndRef* page = Tree().CreatePageRef(DestPage);
              if (!page) return 0;
              return IDForPDFObject(FSelDoc->CreateDestination(page, Zoom, DestType, left, top, right, bottom, true));
            },
            0);
      },
      0);
}

int32_t TTarnwick::NewNamedDestination(const std::u16string& DestName, TTarnwickID DestID) {
  TPDFObject* object = PDFObjectForID(DestID);
  if (!object) return 0;
  return Trap(
      [&] {
        // The id may stand for anything ResolveDestination can turn into an array. The result is 1
        // only if that gave an array and the document then accepted the name.
        TPDFArray* dest = FSelDoc->ResolveDestination(object);
        return dest && FSelDoc->NewNamedDestination(folio::WideToAnsiLossy(DestName), dest) ? 1 : 0;
      },
      0);
}

TTarnwickID TTarnwick::GetNamedDestination(const std::u16string& DestName) {
  // The reference is followed first, so the id stands for the destination object itself and not
  // for a reference to it.
  return Trap([&] { return IDForPDFObject(FollowRef(FSelDoc->GetNamedDestination(folio::WideToAnsiLossy(DestName)))); },
              0);
}

std::u16string TTarnwick::GetDestName(TTarnwickID DestID) {
  return Trap(
      [&]() -> std::u16string {
        // The object is read as it is, without ResolveDestination, because resolving would lose
        // the name. An explicit destination array has no name and gives an empty string.
        TPDFObject* object = PDFObjectForID(DestID);
        if (const auto* str = dynamic_cast<const TPDFString*>(object)) return folio::AnsiToWide(str->AsString());
        if (const auto* name = dynamic_cast<const TPDFName*>(object)) return folio::AnsiToWide(name->Name());
        return {};
      },
      std::u16string());
}

int32_t TTarnwick::GetDestPage(TTarnwickID DestID) {
  TPDFObject* object = PDFObjectForID(DestID);
  if (!object) return 0;
  // The low bits of the id select its slot in FIntCasts. The null test above has to come first, so
  // that an id without an object never reaches this lookup. GetActionDest sets the flag for
  // destinations taken from GoToR actions.
  const bool remote = FIntCasts[static_cast<size_t>(DestID & kTarnwickIDIndexMask)].RemoteDest;
  return Trap(
      [&] {
        // Another file's named destinations are not this file's to look up.
        if (remote) return FSelDoc->GetDestPage(dynamic_cast<TPDFArray*>(object), true);
        return FSelDoc->GetDestPage(FSelDoc->ResolveDestination(object), false);
      },
      0);
}

int32_t TTarnwick::GetDestType(TTarnwickID DestID) {
  TPDFObject* object = PDFObjectForID(DestID);
  if (!object) return 0;
  return Trap(
      [&] {
        const TPDFArray* dest = FSelDoc->ResolveDestination(object);
        // A result of 0 covers both an id that resolves to no destination and a destination whose
        // type name is not in the table.
        return dest ? DestTypeOf(*dest) : 0;
      },
      0);
}

double TTarnwick::GetDestValue(TTarnwickID DestID, int32_t ValueKey) {
  TPDFObject* object = PDFObjectForID(DestID);
  if (!object) return 0.0;
  return Trap(
      [&] {
        const TPDFArray* dest = FSelDoc->ResolveDestination(object);
        if (!dest) return 0.0;
        const int32_t entry = DestValueEntry(DestTypeOf(*dest), ValueKey);
        // NAN marks a value that this type does not have, so the one test below handles that case
        // together with a NaN from NumberValue. Callers get 0.0 for both, the same as for a stored
        // zero.
        const double value = entry < 0 ? NAN : NumberValue(FollowRef(dest->GetItem(entry)));
        if (std::isnan(value)) return 0.0;
        // Only keys 1 to 5 get this far, since DestValueEntry gives -1 for others. The default
        // case is therefore zoom, stored as a factor and returned in percent: 1.5 becomes 150.
        switch (ValueKey) {
          case 1:
          case 4:
            return FromPointsX(value);
          case 2:
          case 3:
            return FromPointsY(value);
          default:
            return value * 100;
        }
      },
      0.0);
}

int32_t TTarnwick::SetDestValue(TTarnwickID DestID, int32_t ValueKey, double NewValue) {
  return Trap(
      [&]() -> int32_t {
        TPDFObject* object = PDFObjectForID(DestID);
        if (!object) return 0;
        // Zoom arrives in percent and is stored as a factor, so 150 becomes 1.5. Edge keys
        // overwrite this value on the next lines, and an unknown key is refused later by its entry
        // of -1.
        double value = NewValue / 100;
        if (ValueKey == 1 || ValueKey == 4) value = ToPointsX(NewValue);
        if (ValueKey == 2 || ValueKey == 3) value = ToPointsY(NewValue);
        return Trap(
            [&] {
              TPDFArray* dest = FSelDoc->ResolveDestination(object);
              if (!dest) return 0;
              const int32_t entry = DestValueEntry(DestTypeOf(*dest), ValueKey);
              // Replace needs an entry that already exists. Zoom of an XYZ destination is entry 4,
              // so an array cut short after its left value, with a count of 3, is left alone and
              // the result is 0.
              if (entry < 0 || entry >= dest->Count()) return 0;
              dest->Replace(entry, FSelDoc->Structure()->NewNumeric(value));
              return 1;
            },
            0);
      },
      0);
}

int32_t TTarnwick::SetDestProperties(TTarnwickID DestID, int32_t Zoom, int32_t DestType, double Left, double Top,
                                     double Right, double Bottom) {
  return Trap(
      [&]() -> int32_t {
        TPDFObject* object = PDFObjectForID(DestID);
        if (!object || Zoom < 0 || Zoom > kMaxZoomPercent || !IsDestType(DestType)) return 0;
        return Trap(
            [&] {
              TPDFArray* dest = FSelDoc->ResolveDestination(object);
              // Entry 0, the page, is kept, so an array without it cannot be updated.
              if (!dest || dest->Count() < 1) return 0;
              // The new entries come from a destination built on a placeholder page.
              const TPDFArray* model = FSelDoc->CreateDestination(FSelDoc->Structure()->NewNull(), Zoom, DestType, Left,
                                                                  Top, Right, Bottom, false);
              while (dest->Count() > 1) dest->Delete(dest->Count() - 1);
              // Copying starts at 1 because the model's entry 0 is only the placeholder, while the
              // destination still holds its own page there. The model is built before the old
              // entries are deleted, since the type name and values all come from it.
              for (int32_t i = 1; i < model->Count(); ++i) dest->Add(model->GetItem(i));
              return 1;
            },
            0);
      },
      0);
}

std::u16string TTarnwick::GetActionType(TTarnwickID ActionID) {
  return Trap(
      [&]() -> std::u16string {
        const TPDFDictionary* action = DictionaryForID(ActionID);
        // An id that is not a dictionary, a missing S entry and an S that is not a name all end as
        // an empty string.
        const auto* kind = action ? dynamic_cast<const TPDFName*>(action->FindValueByKeyName("S", true)) : nullptr;
        return kind ? folio::AnsiToWide(kind->Name()) : std::u16string();
      },
      std::u16string());
}

TTarnwickID TTarnwick::GetActionDest(TTarnwickID ActionID) {
  return Trap(
      [&]() -> TTarnwickID {
        const TPDFDictionary* action = DictionaryForID(ActionID);
        if (!action) return 0;
        // The id is made before the action type is checked because the remote mark is kept in the
        // id's slot, not in the PDF object.
        const TTarnwickID dest = IDForPDFObject(action->FindValueByKeyName("D", true));
        const auto* kind = dynamic_cast<const TPDFName*>(action->FindValueByKeyName("S", true));
        // A GoToR action leads into another file, so its destination is marked and GetDestPage
        // will not resolve it against this document. An id of 0 has no slot to mark.
        if (dest && kind && kind->Name() == "GoToR")
          FIntCasts[static_cast<size_t>(dest & kTarnwickIDIndexMask)].RemoteDest = true;
        return dest;
      },
      0);
}

std::u16string TTarnwick::GetActionURL(TTarnwickID ActionID) {
  return Trap(
      [&]() -> std::u16string {
        const TPDFDictionary* action = DictionaryForID(ActionID);
        if (!action) return {};
        TPDFObject* file = action->FindValueByKeyName("F", true);
        // F is either the string itself or a file specification dictionary, whose own F entry
        // holds the string.
        if (const auto* spec = dynamic_cast<const TPDFDictionary*>(file)) file = spec->FindValueByKeyName("F", true);
        const auto* str = dynamic_cast<const TPDFString*>(file);
        return str ? str->AsTextString() : std::u16string();
      },
      std::u16string());
}

int32_t TTarnwick::SetActionURL(TTarnwickID ActionID, const std::u16string& NewURL) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* action = DictionaryForID(ActionID);
        if (!action) return 0;
        TPDFStructure& s = *FSelDoc->Structure();
        // Characters outside PDFDocEncoding turn into "?", so a URL that needs them must be passed
        // in percent-encoded form.
        const std::string url = PDFDocBytes(NewURL);
        TPDFObject* file = action->FindValueByKeyName("F", true);
        // A plain string is rewritten in place, and the action keeps its simple form without a
        // file specification.
        if (auto* str = dynamic_cast<TPDFString*>(file)) {
          str->SetTo(url);
          return 1;
        }
        auto* spec = dynamic_cast<TPDFDictionary*>(file);
        // F is missing or is neither a string nor a dictionary, so a new file specification takes
        // its place and is filled in below.
        if (!spec) {
          spec = s.NewDictionary();
          ReplaceEntry(*action, "F", spec);
        }
        const auto* system = dynamic_cast<const TPDFName*>(spec->FindValueByKeyName("FS", true));
        // The URL file system tells a viewer to read F as a URL and not as a file path. An entry
        // that already says so is left untouched.
        if (!system || system->Name() != "URL") ReplaceEntry(*spec, "FS", s.NewName("URL"));
        // Viewers that know UF prefer it to F, so an old UF would keep leading to the previous
        // target.
        spec->DeleteEntryByKeyName("UF");
        // An existing string is reused; anything else under F is replaced. Either way the URL ends
        // up where GetActionURL reads it.
        if (auto* name = dynamic_cast<TPDFString*>(spec->FindValueByKeyName("F", true))) {
          name->SetTo(url);
        } else {
          ReplaceEntry(*spec, "F", s.NewString(url));
        }
        return 1;
      },
      0);
}

}  // namespace folio::pdf

// The facade's geospatial data: the selected page's viewports (VP) and LGI
// dictionaries, the selected image's Measure and PtData dictionaries, and
// the geospatial measure dictionaries (Bounds, GPTS, LPTS, the GCS and DCS
// coordinate systems with their EPSG code or well-known text). Dictionaries
// are handed out by id and read afresh on every call.
#include <cmath>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Image.h"
#include "pdf/core/PageTree.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// Number arrays longer than this are refused: a count comes from the caller.
constexpr int32_t kMaxMeasureItems = 1 << 16;

}  // namespace

// ------------------------------------------------------------- viewports

int32_t TTarnwick::GetPageViewPortCount() {
  return Trap([&] { return Tree().GetViewPortCount(); }, 0);
}

TTarnwickID TTarnwick::GetPageViewPortID(int32_t Index) {
  // Viewports count from 1 for the caller and from 0 in the tree. Zero and negative numbers are
  // refused before the tree is asked.
  if (Index < 1) return 0;
  return Trap([&] { return IDForObject(Tree().GetViewPort(Index - 1), FSelDoc); }, 0);
}

std::u16string TTarnwick::GetViewPortName(TTarnwickID ViewPortID) {
  auto* name = FollowedValue<TPDFString>(DictionaryForID(ViewPortID), "Name");
  return name ? Trap([&] { return name->AsTextString(); }, std::u16string()) : std::u16string();
}

TTarnwickID TTarnwick::GetViewPortMeasureDict(TTarnwickID ViewPortID) {
  return Trap(
      [&]() -> TTarnwickID {
        // A viewport without this entry gives a null pointer, which IDForObject turns into 0.
        // Asking again for the same dictionary returns the same ID while it is live.
        return IDForObject(FollowedValue<TPDFDictionary>(DictionaryForID(ViewPortID), "Measure"), FSelDoc);
      },
      0);
}

TTarnwickID TTarnwick::GetViewPortPtDataDict(TTarnwickID ViewPortID) {
  return Trap(
      [&]() -> TTarnwickID {
        return IDForObject(FollowedValue<TPDFDictionary>(DictionaryForID(ViewPortID), "PtData"), FSelDoc);
      },
      0);
}

double TTarnwick::GetViewPortBBox(TTarnwickID ViewPortID, int32_t Dimension) {
  // The number is cast to TPDFDimension below, so it is held to 0 to 5 first. A result of 0.0 can
  // mean a refused number, an absent box or a real coordinate of 0.
  if (Dimension < 0 || Dimension > 5) return 0.0;
  auto* box = FollowedValue<TPDFArray>(DictionaryForID(ViewPortID), "BBox");
  if (!box) return 0.0;
  return Trap([&] { return TPDFRectangle(box).GetDimension(static_cast<TPDFDimension>(Dimension)); }, 0.0);
}

// --------------------------------------------------------- LGI dictionaries

int32_t TTarnwick::AddLGIDictToPage(const std::u16string& DictContent) {
  // The content is narrowed to the ANSI code page here and widened again in GetPageLGIDictContent,
  // so characters outside that page do not survive the round trip.
  return Trap([&] { return Tree().AddLGIDict(folio::WideToAnsiLossy(DictContent)) ? 1 : 0; }, 0);
}

int32_t TTarnwick::GetPageLGIDictCount() {
  return Trap([&] { return Tree().GetLGIDictCount(); }, 0);
}

std::u16string TTarnwick::GetPageLGIDictContent(int32_t DictIndex) {
  if (DictIndex < 1) return {};
  return Trap(
      [&] {
        // A single dictionary is entry 1 only.
        if (DictIndex > Tree().GetLGIDictCount()) return std::u16string();
        return folio::AnsiToWide(Tree().GetLGIDictContent(DictIndex - 1));
      },
      std::u16string());
}

int32_t TTarnwick::DeletePageLGIDict(int32_t DictIndex) {
  if (DictIndex < 1) return 0;
  // DictIndex counts from 1, as in GetPageLGIDictContent; the tree's own numbering starts at 0.
  return Trap([&] { return Tree().DeleteLGIDict(DictIndex - 1) ? 1 : 0; }, 0);
}

// ----------------------------------------------------------------- images

TTarnwickID TTarnwick::GetImageMeasureDict() {
  // A document may have no image selected, so the pointer is tested before use. The dictionary's
  // ID is registered for the selected document.
  if (!FSelImage) return 0;
  return Trap([&] { return IDForObject(FSelImage->GetMeasureDict(), FSelDoc); }, 0);
}

TTarnwickID TTarnwick::GetImagePtDataDict() {
  if (!FSelImage) return 0;
  return Trap([&] { return IDForObject(FSelImage->GetPtDataDict(), FSelDoc); }, 0);
}

// ---------------------------------------------------- measure dictionaries

TPDFArray* TTarnwick::MeasureArray(TTarnwickID DictID, std::string_view Key, bool Make) {
  // The shared way to the Bounds, GPTS and LPTS arrays. It returns the array found under Key or,
  // when Make is set and the key is free, adds an empty one; otherwise the result is null, which
  // the helpers below answer with 0.
  TPDFDictionary* dict = DictionaryForID(DictID);
  if (!dict) return nullptr;
  if (auto* list = FollowedValue<TPDFArray>(dict, Key)) return list;
  // An entry of another type under Key is left alone: the result is null and the caller's setter
  // fails, instead of foreign data being overwritten.
  if (!Make || dict->FindValueByKeyName(Key)) return nullptr;
  // The array is made by the owner of the dictionary it goes into, so both belong to the same
  // structure.
  TPDFArray* list = dict->Owner()->NewArray();
  dict->Add(Key, list);
  return list;
}

namespace {

// Shrinks from the end and grows with zeros, so the items that remain keep their index: going from
// 3 items to 5 appends two zeros, going to 2 drops the third.
int32_t SetCount(TPDFArray* List, int32_t NewCount) {
  // A count of exactly 65536 still passes, and 0 empties the array without removing its key.
  if (!List || NewCount < 0 || NewCount > kMaxMeasureItems) return 0;
  while (List->Count() > NewCount) List->Delete(List->Count() - 1);
  while (List->Count() < NewCount) List->Add(List->Owner()->NewNumeric(0));
  return 1;
}

int32_t SetItem(TPDFArray* List, int32_t ItemIndex, double NewValue) {
  // The array is not extended here, so an item has to exist before it can be set. Infinity and NaN
  // are refused because a PDF number cannot express them.
  if (!List || ItemIndex < 1 || ItemIndex > List->Count() || !std::isfinite(NewValue)) return 0;
  List->Replace(ItemIndex - 1, List->Owner()->NewNumeric(NewValue));
  return 1;
}

double GetItem(TPDFArray* List, int32_t ItemIndex) {
  if (!List || ItemIndex < 1 || ItemIndex > List->Count()) return 0.0;
  // An item may be an indirect reference, so it is followed before its value is read.
  const double value = NumberValue(FollowRef(List->GetItem(ItemIndex - 1)));
  // NaN is answered as 0.0. The caller cannot tell that from a stored 0 or from an index out of
  // range, so the matching count getter has to settle it.
  return std::isnan(value) ? 0.0 : value;
}

}  // namespace

// The codes of a coordinate system, of the measure's units and of a
// coordinate-system dictionary's type have no defined meaning: the PDF
// keys hold names and well-known text, not numbers. Their getters answer 0
// and their setters refuse, changing nothing.
int32_t TTarnwick::SetMeasureDictCoordinateSystem(TTarnwickID, int32_t) { return 0; }
int32_t TTarnwick::GetMeasureDictCoordinateSystem(TTarnwickID) { return 0; }
int32_t TTarnwick::SetMeasureDictPDU(TTarnwickID, int32_t, int32_t, int32_t) { return 0; }
int32_t TTarnwick::GetMeasureDictPDU(TTarnwickID, int32_t) { return 0; }
int32_t TTarnwick::GetCSDictType(TTarnwickID) { return 0; }
int32_t TTarnwick::SetCSDictType(TTarnwickID, int32_t) { return 0; }

// Passing true for Make lets this call create the array. The count therefore comes first and the
// items are filled in afterwards, for GPTS and LPTS as well.
int32_t TTarnwick::SetMeasureDictBoundsCount(TTarnwickID MeasureDictID, int32_t NewCount) {
  return Trap([&] { return SetCount(MeasureArray(MeasureDictID, "Bounds", true), NewCount); }, 0);
}
int32_t TTarnwick::SetMeasureDictGPTSCount(TTarnwickID MeasureDictID, int32_t NewCount) {
  return Trap([&] { return SetCount(MeasureArray(MeasureDictID, "GPTS", true), NewCount); }, 0);
}
int32_t TTarnwick::SetMeasureDictLPTSCount(TTarnwickID MeasureDictID, int32_t NewCount) {
  return Trap([&] { return SetCount(MeasureArray(MeasureDictID, "LPTS", true), NewCount); }, 0);
}

// Passing false for Make keeps a mere question from adding an empty array to the document; an
// absent array counts as 0.
int32_t TTarnwick::GetMeasureDictBoundsCount(TTarnwickID MeasureDictID) {
  return Trap(
      [&]() -> int32_t {
        TPDFArray* list = MeasureArray(MeasureDictID, "Bounds", false);
        return list ? list->Count() : 0;
      },
      0);
}
int32_t TTarnwick::GetMeasureDictGPTSCount(TTarnwickID MeasureDictID) {
  return Trap(
      [&]() -> int32_t {
        TPDFArray* list = MeasureArray(MeasureDictID, "GPTS", false);
        return list ? list->Count() : 0;
      },
      0);
}
int32_t TTarnwick::GetMeasureDictLPTSCount(TTarnwickID MeasureDictID) {
  return Trap(
      [&]() -> int32_t {
        TPDFArray* list = MeasureArray(MeasureDictID, "LPTS", false);
        return list ? list->Count() : 0;
      },
      0);
}

// Without an array the result is 0: setting an item does not create one, so
// SetMeasureDictBoundsCount has to make room first.
int32_t TTarnwick::SetMeasureDictBoundsItem(TTarnwickID MeasureDictID, int32_t ItemIndex, double NewValue) {
  return Trap([&] { return SetItem(MeasureArray(MeasureDictID, "Bounds", false), ItemIndex, NewValue); }, 0);
}
int32_t TTarnwick::SetMeasureDictGPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex, double NewValue) {
  return Trap([&] { return SetItem(MeasureArray(MeasureDictID, "GPTS", false), ItemIndex, NewValue); }, 0);
}
int32_t TTarnwick::SetMeasureDictLPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex, double NewValue) {
  return Trap([&] { return SetItem(MeasureArray(MeasureDictID, "LPTS", false), ItemIndex, NewValue); }, 0);
}

// ItemIndex counts from 1, as in the setter, so a loop runs from 1 up to and including the count.
double TTarnwick::GetMeasureDictBoundsItem(TTarnwickID MeasureDictID, int32_t ItemIndex) {
  return Trap([&]() -> double { return GetItem(MeasureArray(MeasureDictID, "Bounds", false), ItemIndex); }, 0.0);
}
double TTarnwick::GetMeasureDictGPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex) {
  return Trap([&]() -> double { return GetItem(MeasureArray(MeasureDictID, "GPTS", false), ItemIndex); }, 0.0);
}
double TTarnwick::GetMeasureDictLPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex) {
  return Trap([&]() -> double { return GetItem(MeasureArray(MeasureDictID, "LPTS", false), ItemIndex); }, 0.0);
}

TTarnwickID TTarnwick::GetMeasureDictGCSDict(TTarnwickID MeasureDictID) {
  // The ID returned here is the one that GetCSDictEPSG, GetCSDictWKT and their setters take as
  // CSDictID.
  return Trap(
      [&]() -> TTarnwickID {
        return IDForObject(FollowedValue<TPDFDictionary>(DictionaryForID(MeasureDictID), "GCS"), FSelDoc);
      },
      0);
}

TTarnwickID TTarnwick::GetMeasureDictDCSDict(TTarnwickID MeasureDictID) {
  return Trap(
      [&]() -> TTarnwickID {
        return IDForObject(FollowedValue<TPDFDictionary>(DictionaryForID(MeasureDictID), "DCS"), FSelDoc);
      },
      0);
}

int32_t TTarnwick::GetCSDictEPSG(TTarnwickID CSDictID) {
  return Trap(
      [&]() -> int32_t {
        auto* code = FollowedValue<TPDFNumeric>(DictionaryForID(CSDictID), "EPSG");
        // 0 stands for an absent code, an entry that is not a number and an ID that names no
        // dictionary of the selected document.
        return code ? code->AsInteger() : 0;
      },
      0);
}

int32_t TTarnwick::SetCSDictEPSG(TTarnwickID CSDictID, int32_t NewEPSG) {
  TPDFDictionary* dict = DictionaryForID(CSDictID);
  if (!dict) return 0;
  return Trap(
      [&] {
        // The code and the well-known text are set independently: changing one leaves the other in
        // place, so a caller who switches the coordinate system has to set both to keep them in
        // step.
        ReplaceEntry(*dict, "EPSG", dict->Owner()->NewNumeric(NewEPSG));
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetCSDictWKT(TTarnwickID CSDictID) {
  return Trap(
      [&]() -> std::u16string {
        auto* text = FollowedValue<TPDFString>(DictionaryForID(CSDictID), "WKT");
        // The bytes are widened from the ANSI code page, the counterpart of the narrowing in
        // SetCSDictWKT. GetViewPortName differs by decoding its entry as a PDF text string.
        return text ? folio::AnsiToWide(text->AsString()) : std::u16string();
      },
      std::u16string());
}

int32_t TTarnwick::SetCSDictWKT(TTarnwickID CSDictID, const std::u16string& NewWKT) {
  TPDFDictionary* dict = DictionaryForID(CSDictID);
  if (!dict) return 0;
  return Trap(
      [&] {
        // The string is made by the dictionary's owner, as in SetCSDictEPSG. Characters that the
        // ANSI code page lacks are lost at this point and will not come back from GetCSDictWKT.
        ReplaceEntry(*dict, "WKT", dict->Owner()->NewString(folio::WideToAnsiLossy(NewWKT)));
        return 1;
      },
      0);
}

}  // namespace folio::pdf

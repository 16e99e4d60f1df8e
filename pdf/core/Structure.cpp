// The object model: creation, registration, release and editing of PDF
// objects. Writing is in StructureOutput.cpp, parsing in Parser.cpp.
#include "pdf/core/Structure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "pdf/core/Flate.h"
#include "pdf/core/TextStrings.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this predefined macro, while Clang answers through
// __has_feature. The __has_feature test sits in its own nested #if because a preprocessor without
// that operator could not parse the call in a combined condition.
#define FOLIO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef FOLIO_ADDRESS_SANITIZER
// Defined as 0 rather than left undefined, so the plain #if tests below read a value in each
// build.
#define FOLIO_ADDRESS_SANITIZER 0
#endif
#if FOLIO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace folio::pdf {

namespace {

// Names shared by every dictionary that uses them as keys.
constexpr std::string_view kCommonNameList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont][PDF][Text]"
    "[ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType][WinAnsiEncoding][Filter]"
    "[FlateDecode][Annot][URI][Goto][XYZ][vTWK][Tarnwick]";
// The same names as in kCommonNameList, split up so that a position here can serve as the slot in
// FCommonNameCache, which is sized from this array. A new name has to go into both lists and the
// count 31 has to grow with it.
constexpr std::array<std::string_view, 31> kCommonNames = {
    "MediaBox",    "Length",    "CropBox",  "Type",      "Subtype", "Name",     "Pages",           "Page",
    "Parent",      "Font",      "Contents", "BaseFont",  "PDF",     "Text",     "ImageB",          "ImageC",
    "ImageI",      "Resources", "ProcSet",  "ExtGState", "Type1",   "TrueType", "WinAnsiEncoding", "Filter",
    "FlateDecode", "Annot",     "URI",      "Goto",      "XYZ",     "vTWK",     "Tarnwick"};

constexpr int kNotCommon = -1;
constexpr int kCommonByBrackets = -2;  // "[Value]" occurs, but spans several list items

// The list index of a common name; kCommonByBrackets for a text with
// brackets that still occurs in the list text.
int CommonNameIndex(std::string_view value) {
  // With brackets in the text a match may run across list items: "Type][Subtype" becomes
  // "[Type][Subtype]", which occurs in the list, so the answer is kCommonByBrackets. Plain names
  // skip this and are compared item by item, without building a string.
  if (value.find_first_of("[]") != std::string_view::npos) {
    std::string bracketed;
    bracketed.reserve(value.size() + 2);
    bracketed.append(1, '[').append(value).append(1, ']');
    return kCommonNameList.find(bracketed) != std::string_view::npos ? kCommonByBrackets : kNotCommon;
  }
  for (size_t i = 0; i < kCommonNames.size(); ++i) {
    if (kCommonNames[i] == value) return static_cast<int>(i);
  }
  return kNotCommon;
}

// Free pool memory is poisoned under AddressSanitizer, so that a use of a
// released object is reported as it would be for heap memory.
void PoisonMemory([[maybe_unused]] const void* memory, [[maybe_unused]] size_t size) {
#if FOLIO_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}

// Has to run before a slot is read or handed out again, and before a chunk goes back to the heap;
// otherwise AddressSanitizer reports a valid access.
void UnpoisonMemory([[maybe_unused]] const void* memory, [[maybe_unused]] size_t size) {
#if FOLIO_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
}

// The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then clamped:
// 2147483647 + 1 stays 2147483647 instead of wrapping to a negative object number.
int32_t AddSaturated(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(
      std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Expects a value without a fraction. The range tests come before the cast because converting an
// out-of-range double to int32_t is undefined behaviour; NaN fails every comparison, so it is
// caught first and gives 0.
int32_t ToInt32Saturated(double integral) {
  if (std::isnan(integral)) return 0;
  if (integral >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (integral <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(integral);
}

}  // namespace

// nearbyint follows the current rounding mode, which by default takes halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt32Saturated(double Value) { return ToInt32Saturated(std::nearbyint(Value)); }

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2; the limits and NaN are
// handled as in rounding.
int32_t TruncToInt32Saturated(double Value) { return ToInt32Saturated(std::trunc(Value)); }

// ---------------------------------------------------------------- TPDFObject

void TPDFObject::Purge() { FOwner->RemoveObject(this); }

// Kinds that hold other objects override this. RemoveObject relies on the answer: an override that
// misses a child lets that child be freed while it is still in use.
bool TPDFObject::HasChild(const TObject*) const { return false; }

void TPDFObject::ShiftIndRefAt(int32_t, int) {}

// Const so that const methods can report a change too; the stamp lives in the owner, and an object
// without an owner has no one to tell.
void TPDFObject::Changed() const {
  if (FOwner) FOwner->NoteChange();
}

// Records the number and generation under which the object is indirect. Nothing is registered here
// and no change is noted.
void TPDFObject::Own(int32_t ObjNum, int32_t GenNum) {
  FIndObjNum = ObjNum;
  FIndGenNum = GenNum;
  FIsIndirect = true;
}

// ------------------------------------------------------------ simple kinds

void TPDFName::SetTo(std::string_view Value) {
  const std::string oldText = FValue;  // a copy: Value may view FValue itself
  FValue.assign(Value);
  if (FOwner) FOwner->NameTextChanged(oldText, FValue);
  Changed();
}

void TPDFBoolean::SetTo(bool Value) {
  FValue = Value;
  Changed();
}

void TPDFNumeric::SetTo(double Value) {
  // The bits are compared, not the values: 0.0 and -0.0 count as different, and a NaN equals the
  // same NaN. With kept digits even an equal value goes on, so that the digits are dropped below.
  if (!FDigits && std::bit_cast<uint64_t>(FValue) == std::bit_cast<uint64_t>(Value)) return;
  FValue = Value;
  FDigits.reset();
  Changed();
}

// Stores the number's text beside FValue, which is left as it is, so the caller has to pass digits
// that agree with the value. The next SetTo discards them.
void TPDFNumeric::KeepDigits(std::string_view Digits) {
  FDigits = std::make_unique<std::string>(Digits);
  Changed();
}

void TPDFString::SetTo(std::string_view Value) {
  FValue.assign(Value);
  Changed();
}

std::u16string TPDFString::AsTextString() const { return PDFTextStringToWide(FValue); }

// Switches to literal mode along with the text, whatever mode the string had before.
void TPDFString::SetToTextString(std::u16string_view Value) {
  FValue = WideToPDFTextString(Value);
  StringMode = TPDFStringMode::smLiteral;
  Changed();
}

// The reference holds numbers, not a pointer: each call asks the owner's OnIndObjLookup handler
// again. Null means no owner, no handler, or a handler that left the result unset, so callers have
// to test for it.
TPDFObject* TPDFIndRef::Obj() const {
  TPDFObject* found = nullptr;
  if (FOwner && FOwner->OnIndObjLookup) {
    FOwner->OnIndObjLookup(const_cast<TPDFIndRef*>(this), ObjNum, GenNum, found);
  }
  return found;
}

void TPDFIndRef::CopyRef(const TPDFIndRef* Source) {
  if (!Source) return;
  ObjNum = Source->ObjNum;
  GenNum = Source->GenNum;
  Changed();
}

// The depth is not needed, as a reference is a leaf of the walk. The object it points to is not
// visited, and the number saturates at the int32_t limits.
void TPDFIndRef::ShiftIndRefAt(int32_t Offset, int) {
  ObjNum = AddSaturated(ObjNum, Offset);
  Changed();
}

// ----------------------------------------------------------------- TPDFArray

void TPDFArray::Add(TPDFObject* Value) {
  if (!Value) return;
  Items.FItems.push_back(Value);
  Changed();
}

void TPDFArray::Insert(int32_t Index, TPDFObject* Value) {
  // Index may equal Count(), which appends; anything beyond is ignored without an error, as is a
  // null Value.
  if (!Value || Index < 0 || Index > Count()) return;
  Items.FItems.insert(Items.FItems.begin() + Index, Value);
  Changed();
}

void TPDFArray::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.FItems.erase(Items.FItems.begin() + Index);
  Changed();
}

// Removes one item at most: the first that is the same object, or with ByOutput the first whose
// written text is equal. The object itself stays registered with the structure.
void TPDFArray::DeleteObj(const TPDFObject* Obj, bool ByOutput) {
  if (!Obj) return;
  if (!ByOutput) {
    const auto it = std::find(Items.FItems.begin(), Items.FItems.end(), Obj);
    if (it != Items.FItems.end()) {
      Items.FItems.erase(it);
      Changed();
    }
    return;
  }
  // ItemIndexMatch answers -1 when nothing matches, and Delete ignores that index.
  Delete(ItemIndexMatch(Obj));
}

// NewPos is the final position of the item, and the items between shift by one place. In A B C D,
// moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
void TPDFArray::Move(int32_t Index, int32_t NewPos) {
  if (Index < 0 || Index >= Count() || NewPos < 0 || NewPos >= Count()) return;
  const auto from = Items.FItems.begin() + Index, to = Items.FItems.begin() + NewPos;
  if (Index < NewPos) {
    std::rotate(from, from + 1, to + 1);
  } else {
    std::rotate(to, from, from + 1);
  }
  Changed();
}

void TPDFArray::Replace(int32_t Index, TPDFObject* Obj) {
  if (!Obj || Index < 0 || Index >= Count()) return;
  Items.FItems[static_cast<size_t>(Index)] = Obj;
  Changed();
}

// ACount is the number of further items expected, not the total capacity, hence the current size
// is added.
void TPDFArray::ReserveItems(int32_t ACount) {
  if (ACount > Reserved()) Items.FItems.reserve(Items.size() + static_cast<size_t>(ACount));
}

void TPDFArray::Clear() {
  Items.FItems.clear();
  // clear() alone would keep the capacity; shrinking asks for the memory back.
  Items.FItems.shrink_to_fit();
  Changed();
}

void TPDFArray::FillNew(std::vector<TPDFObject*>::const_iterator First, std::vector<TPDFObject*>::const_iterator Last) {
  // Unlike the other editing methods this reports no change, so it suits an array that has just
  // been made and not one already in use.
  Items.FItems.assign(First, Last);
}

TPDFObject* TPDFArray::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Items[static_cast<size_t>(Index)] : nullptr;
}

bool TPDFArray::HasChild(const TObject* AObject) const {
  return std::find(Items.begin(), Items.end(), AObject) != Items.end();
}

bool TPDFArray::HasMatchingChild(std::string_view Test) const {
  return std::any_of(Items.begin(), Items.end(),
                     [&](const TPDFObject* item) { return item && item->Output() == Test; });
}

// Matches by written text, so two separate objects with equal output count as the same. The text
// sought is made once, but each item is written out until one matches, which is costly for long
// arrays or large items.
int32_t TPDFArray::ItemIndexMatch(const TPDFObject* AObject) const {
  if (!AObject) return -1;
  const std::string text = AObject->Output();
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i] && Items[i]->Output() == text) return static_cast<int32_t>(i);
  }
  return -1;
}

// A null item makes the answer false, because the cast of null gives null. An empty array answers
// true, so callers that need items check the count as well.
bool TPDFArray::AllItemsNumeric() const {
  return std::all_of(Items.begin(), Items.end(),
                     [](const TPDFObject* item) { return dynamic_cast<const TPDFNumeric*>(item) != nullptr; });
}

void TPDFArray::ShiftIndRefAt(int32_t Offset, int Depth) {
  if (Depth >= kMaxOutputDepth) return;  // a cycle or absurd nesting
  for (TPDFObject* item : Items) {
    if (item) item->ShiftIndRefAt(Offset, Depth + 1);
  }
}

// ------------------------------------------------------------ TPDFDictionary

void TPDFDictionary::Add(std::string_view KeyName, TPDFObject* Value) {
  // A dictionary that held itself directly would be a cycle; longer cycles are cut by the depth
  // limit of the walks.
  if (Value == this) return;
  // The key comes from NewCommonName, so it may be the same object that other dictionaries use. It
  // is marked common, which keeps RemoveObject from freeing it.
  SetEntry(FOwner->NewCommonName(KeyName), Value);
}

// Keys are compared by text. A match takes the new key and value at its old position, so the order
// of entries stays stable; otherwise the entry is appended. The replaced value is dropped from the
// entry but not released: a caller that wants it freed has to do so itself.
void TPDFDictionary::SetEntry(TPDFName* Key, TPDFObject* Value) {
  if (!Key) return;
  Changed();
  for (TPDFEntry& entry : Entries.FItems) {
    if (entry.Key && entry.Key->Name() == Key->Name()) {
      entry.Key = Key;
      entry.Value = Value;
      return;
    }
  }
  Entries.FItems.push_back(TPDFEntry{Key, Value});
}

void TPDFDictionary::Clear() {
  if (Entries.empty()) return;
  Entries.FItems.clear();
  Changed();
}

void TPDFDictionary::SetValueAt(int32_t Index, TPDFObject* Value) {
  if (Index < 0 || Index >= Count()) return;
  Entries.FItems[static_cast<size_t>(Index)].Value = Value;
  Changed();
}

void TPDFDictionary::FillNew(std::vector<TPDFEntry>::const_iterator First,
                             std::vector<TPDFEntry>::const_iterator Last) {
  Entries.FItems.assign(First, Last);
}

int32_t TPDFDictionary::FindIndexByKeyName(std::string_view Key) const {
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].Key && Entries[i].Key->Name() == Key) return static_cast<int32_t>(i);
  }
  return -1;
}

// With FollowRef a reference is resolved one step through its Obj(), so the result can be null
// even though the key exists. Without it the caller receives the reference object itself.
TPDFObject* TPDFDictionary::FindValueByKeyName(std::string_view Key, bool FollowRef) const {
  const int32_t index = FindIndexByKeyName(Key);
  if (index < 0) return nullptr;
  TPDFObject* value = Entries[static_cast<size_t>(index)].Value;
  if (FollowRef) {
    if (const auto* ref = dynamic_cast<const TPDFIndRef*>(value)) return ref->Obj();
  }
  return value;
}

TPDFEntry TPDFDictionary::GetEntry(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Entries[static_cast<size_t>(Index)] : TPDFEntry{};
}

// Default covers a missing key, a reference that leads nowhere and a value of another kind alike.
int32_t TPDFDictionary::IntValue(std::string_view Key, int32_t Default) const {
  const auto* number = dynamic_cast<const TPDFNumeric*>(FindValueByKeyName(Key, true));
  return number ? number->AsInteger() : Default;
}

// A name gives its text, a string its bytes and an array its written form. Other kinds and missing
// keys give an empty string, so the caller cannot tell those cases apart.
std::string TPDFDictionary::StringValue(std::string_view Key) const {
  TPDFObject* value = FindValueByKeyName(Key, true);
  if (const auto* name = dynamic_cast<const TPDFName*>(value)) return name->Name();
  if (const auto* text = dynamic_cast<const TPDFString*>(value)) return text->AsString();
  if (const auto* array = dynamic_cast<const TPDFArray*>(value)) return array->Output();
  return {};
}

std::string TPDFDictionary::DictType() const {
  const auto* name = dynamic_cast<const TPDFName*>(FindValueByKeyName("Type"));
  return name ? name->Name() : std::string();
}

void TPDFDictionary::DeleteEntryByKeyName(std::string_view Key) {
  const int32_t index = FindIndexByKeyName(Key);
  if (index < 0) return;
  // Only the entry goes; the key and value objects remain registered until something releases
  // them.
  Entries.FItems.erase(Entries.FItems.begin() + index);
  Changed();
}

void TPDFDictionary::RenameKey(std::string_view OldName, std::string_view NewName) {
  // A key object may be shared with other dictionaries, so it is replaced
  // rather than renamed.
  TPDFName* newKey = nullptr;
  for (TPDFEntry& entry : Entries.FItems) {
    if (!entry.Key || entry.Key->Name() != OldName) continue;
    if (!newKey) newKey = FOwner->NewCommonName(NewName);
    entry.Key = newKey;
    Changed();
  }
}

// Entries point to objects of their own structure, so they must not be copied into a dictionary of
// another one. A foreign dictionary is written to text and decoded here, which makes new objects
// owned by FOwner. The result is null if the text does not decode to a dictionary.
const TPDFDictionary* TPDFDictionary::SameOwnerDict(const TPDFDictionary* Dict) const {
  if (!Dict || Dict->FOwner == FOwner) return Dict;
  return dynamic_cast<const TPDFDictionary*>(FOwner->Decode(Dict->Output()));
}

void TPDFDictionary::Assign(const TPDFDictionary* Dict) {
  const TPDFDictionary* source = SameOwnerDict(Dict);
  if (!source || source == this) return;
  // A shallow copy: both dictionaries then share the same key and value objects, and editing such
  // a value shows in both.
  Entries.FItems = source->Entries.FItems;
  Changed();
}

void TPDFDictionary::AddDict(const TPDFDictionary* Dict) {
  const TPDFDictionary* source = SameOwnerDict(Dict);
  if (!source || source == this) return;
  for (const TPDFEntry& entry : source->Entries) {
    // Entries already present win over those of the source. As in Assign, the added values are
    // shared and not copied.
    if (entry.Key && FindIndexByKeyName(entry.Key->Name()) < 0) {
      Entries.FItems.push_back(entry);
      Changed();
    }
  }
}

bool TPDFDictionary::HasChild(const TObject* AObject) const {
  return std::any_of(Entries.begin(), Entries.end(),
                     [&](const TPDFEntry& entry) { return entry.Key == AObject || entry.Value == AObject; });
}

void TPDFDictionary::ShiftIndRefAt(int32_t Offset, int Depth) {
  if (Depth >= kMaxOutputDepth) return;  // a cycle or absurd nesting
  for (const TPDFEntry& entry : Entries) {
    if (entry.Value) entry.Value->ShiftIndRefAt(Offset, Depth + 1);
  }
}

// ---------------------------------------------------------------- TPDFStream

TPDFStream::TPDFStream(TPDFStructure* AOwner) : TPDFObject(AOwner, 'S'), FDictionary(AOwner->NewDictionary()) {}

// StreamDict is taken over as it is, not copied, and no Length is written: its entries have to fit
// Content already. Without one the stream gets a new empty dictionary.
TPDFStream::TPDFStream(TPDFStructure* AOwner, std::string Content, TPDFDictionary* StreamDict)
    : TPDFObject(AOwner, 'S'),
      FDictionary(StreamDict ? StreamDict : AOwner->NewDictionary()),
      FStream(std::move(Content)) {}

void TPDFStream::SetDict(TPDFDictionary* NewDictionary) {
  if (!NewDictionary || NewDictionary == FDictionary) return;
  TPDFDictionary* old = FDictionary;
  // The switch has to come before the release: while FDictionary still points to the old one, this
  // stream's HasChild answers true and RemoveObject would keep it.
  FDictionary = NewDictionary;
  FOwner->RemoveObject(old);
  Changed();
}

// Brings the bytes into FStream on first use, from the spool or from the source view, and clears
// the flag so that later calls answer directly. This is why a const method changes these fields.
const std::string& TPDFStream::Stream() const {
  if (FSpooled) LoadSpooledData();
  if (FInSource) {
    FStream.assign(FSourceData);
    FSourceData = {};
    FInSource = false;
  }
  return FStream;
}

// Keeps a view and copies nothing, so the bytes have to stay alive until Stream() copies them or
// other data replaces them. No change is reported and Length is left alone.
void TPDFStream::SetSourceData(std::string_view Bytes) {
  FSpooled = false;
  std::string().swap(FStream);
  FSourceData = Bytes;
  FInSource = true;
}

// Drops the spooled and source states first, as either flag left set would make Stream() overwrite
// the new bytes with old ones.
void TPDFStream::SetStream(std::string Value) {
  FSpooled = false;
  FInSource = false;
  FSourceData = {};
  FStream = std::move(Value);
  Changed();
  const double length = static_cast<double>(FStream.size());
  // Length counts the bytes as stored, so for compressed data it is the compressed size. An
  // existing number is updated in place; a missing entry or a value of another kind gets a new
  // number.
  if (auto* number = dynamic_cast<TPDFNumeric*>(FDictionary->FindValueByKeyName("Length"))) {
    number->SetTo(length);
  } else {
    FDictionary->Add("Length", FOwner->NewNumeric(length));
  }
}

void TPDFStream::SpoolData() {
  const std::string_view data = Data();
  // Smaller data stays in memory; the threshold is the owner's.
  if (static_cast<int64_t>(data.size()) < FOwner->SpoolThreshold) return;
  const int32_t range = FOwner->DataSpool().Append(data);
  // A negative range means the spool did not take the data. Returning before any field is touched
  // leaves the stream usable from memory.
  if (range < 0) return;
  FSpoolRange = range;
  FSpooled = true;
  FInSource = false;
  FSourceData = {};
  // Assigning an empty string would keep the buffer's capacity: swap it out
  // so that the memory is given back.
  std::string().swap(FStream);
}

// Reads the bytes back and clears FSpooled, so the range is read once for any number of Stream()
// calls. The range itself is not given back to the spool here.
void TPDFStream::LoadSpooledData() const {
  // Kept in memory from now on: a reader may hold the view Data answers.
  FStream = FOwner->DataSpool().Read(FSpoolRange);
  FSpooled = false;
}

void TPDFStream::CopySpooledDataTo(folio::TStream& Out) const { FOwner->DataSpool().CopyTo(FSpoolRange, Out); }

void TPDFStream::SetTo(std::string_view NewStream, bool Compress) {
  // Compressing nothing gives no bytes, which no FlateDecode reader accepts:
  // empty data stays unfiltered.
  if (Compress && !NewStream.empty()) {
    SetStream(FlateCompressString(NewStream));
    // The old Filter is purged rather than just overwritten, because SetEntry would drop the value
    // without releasing it.
    FDictionary->PurgeKey("Filter");
    FDictionary->Add("Filter", FOwner->NewName("FlateDecode"));
  } else {
    SetStream(std::string(NewStream));
    FDictionary->PurgeKey("Filter");
  }
}

void TPDFStream::SetToTextString(std::u16string_view NewStream, bool Compress) {
  SetTo(WideToPDFTextString(NewStream), Compress);
}

void TPDFStream::ReadFromStream(folio::TStream& Source, bool Deflate) {
  // Reads the whole source from its start, whatever position the caller left it at.
  Source.SetPosition(0);
  std::string data = Source.ReadToEnd();
  if (!data.empty()) {
    FDictionary->PurgeKey("Filter");
    if (Deflate) {
      data = FlateCompressString(data);
      FDictionary->Add("Filter", FOwner->NewName("FlateDecode"));
    }
  }
  SetStream(std::move(data));
}

void TPDFStream::Purge() {
  // RemoveObject may free this stream: keep what is needed afterwards.
  TPDFStructure* owner = FOwner;
  // The stream goes first: while it is registered it holds the dictionary, and RemoveObject would
  // refuse to free that. If something still holds the stream, both stay.
  TPDFDictionary* dictionary = FDictionary;
  owner->RemoveObject(this);
  owner->RemoveObject(dictionary);
}

bool TPDFStream::HasChild(const TObject* AObject) const {
  // Objects held directly by the dictionary count as children of the stream as well as the
  // dictionary itself.
  return AObject == FDictionary || FDictionary->HasChild(AObject);
}

void TPDFStream::ShiftIndRefAt(int32_t Offset, int Depth) {
  static_cast<TPDFObject*>(FDictionary)->ShiftIndRefAt(Offset, Depth + 1);
}

// ------------------------------------------------------------- TPDFStructure

TPDFStructure::TPDFStructure() : FCommonNameCache(kCommonNames.size(), nullptr) { Clear(); }

TPDFStructure::~TPDFStructure() { DestroyAll(); }

// One counter serves all structures, so no two calls in the process get the same stamp, and the
// first is 1. Relaxed order is enough, since the stamp needs to be unique and orders no other
// memory.
uint64_t TPDFStructure::NextChangeStamp() {
  static std::atomic<uint64_t> clock{0};
  return clock.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Returns the structure to its initial state and also serves the constructor. The name cache has
// to be emptied along with DestroyAll, as its pointers refer to objects freed there; the spool
// goes once no stream is left to read from it.
void TPDFStructure::Clear() {
  NoteChange();
  PDFPrecision = "0.0000";
  PDFPrecNum = 4;
  OldFormat = true;
  DestroyAll();
  std::fill(FCommonNameCache.begin(), FCommonNameCache.end(), nullptr);
  FDataSpool.reset();
}

// Created on first use, so documents whose streams stay below the threshold need no spool.
TPDFDataSpool& TPDFStructure::DataSpool() {
  if (!FDataSpool) FDataSpool = std::make_unique<TPDFDataSpool>();
  return *FDataSpool;
}

// ------------------------------------------------------------- object pool

void* TPDFStructure::AllocateSlot(uint8_t PoolClass) {
  const size_t size = size_t{PoolClass} * 8;
  if (void* slot = FFreeSlots[PoolClass]) {
    UnpoisonMemory(slot, size);
    // The first bytes of a free slot hold the link to the next free one, which is why the slot is
    // unpoisoned before this read.
    FFreeSlots[PoolClass] = *static_cast<void**>(slot);
    return slot;
  }
  // When the current chunk is too short for the slot, a new one is started and the rest of the old
  // one stays unused until DestroyAll. Sizes are multiples of 8, so each slot keeps an 8-byte
  // alignment.
  if (FPoolNext == nullptr || static_cast<size_t>(FPoolEnd - FPoolNext) < size) {
    FPoolChunks.push_back(std::make_unique_for_overwrite<std::byte[]>(kPoolChunkSize));
    FPoolNext = FPoolChunks.back().get();
    FPoolEnd = FPoolNext + kPoolChunkSize;
    PoisonMemory(FPoolNext, kPoolChunkSize);
  }
  void* slot = FPoolNext;
  FPoolNext += size;
  UnpoisonMemory(slot, size);
  return slot;
}

// The slot joins the head of its free list. The link is written into the slot before it is
// poisoned, as writing afterwards would itself be reported.
void TPDFStructure::ReleaseSlot(void* Slot, uint8_t PoolClass) {
  *static_cast<void**>(Slot) = FFreeSlots[PoolClass];
  FFreeSlots[PoolClass] = Slot;
  PoisonMemory(Slot, size_t{PoolClass} * 8);
}

template <typename T, typename... TArgs>
T* TPDFStructure::Make(TArgs&&... Args) {
  static_assert(alignof(T) <= 8 && sizeof(T) < kPoolClasses * 8);
  // Rounds the size up to whole units of 8 bytes: a type of 60 bytes gives (60 + 7) / 8 = 8, a
  // slot of 64 bytes.
  constexpr auto poolClass = static_cast<uint8_t>((sizeof(T) + 7) / 8);
  void* slot = AllocateSlot(poolClass);
  T* obj = nullptr;
  try {
    obj = new (slot) T(std::forward<TArgs>(Args)...);
  } catch (...) {
    // A constructor that throws leaves no object to destroy, so just the slot goes back.
    ReleaseSlot(slot, poolClass);
    throw;
  }
  // Set after construction and before Track, because Track may call Destroy, which chooses between
  // delete and the pool by this field.
  obj->FPoolClass = poolClass;
  Track(obj);
  return obj;
}

void TPDFStructure::Track(TPDFObject* Obj) {
  // Grow by half the list (at least 1000 slots) so that registering stays
  // amortised constant time for very large documents.
  try {
    // With 10000 objects and fewer than 100 free places, room for 5000 more is reserved.
    if (Reserved() < 100) ReserveObjects(std::max<int32_t>(1000, ObjectCount() / 2));
    Objects.push_back(Obj);
  } catch (...) {
    Destroy(Obj);
    throw;
  }
}

void TPDFStructure::Destroy(TPDFObject* Obj) {
  ++FFreedCount;
  // Read before the destructor runs, as the object's fields must not be used afterwards.
  const uint8_t poolClass = Obj->FPoolClass;
  if (poolClass == 0) {
    delete Obj;
    return;
  }
  Obj->~TPDFObject();
  ReleaseSlot(Obj, poolClass);
}

void TPDFStructure::DestroyAll() {
  for (TPDFObject* obj : Objects) Destroy(obj);
  Objects.clear();
  Objects.shrink_to_fit();
  FReleasingCount = 0;
  // The chunks go back to the heap, which may reuse the memory for anything, so no part of them
  // may stay poisoned. The free lists are cleared too, since they point into these chunks.
  for (const auto& chunk : FPoolChunks) UnpoisonMemory(chunk.get(), kPoolChunkSize);
  FPoolChunks.clear();
  FPoolNext = FPoolEnd = nullptr;
  FFreeSlots.fill(nullptr);
}

// PDFPrecNum keeps the value as given, while the pattern has between 0 and 20 places: 2 gives
// "0.00" and 30 gives twenty zeros.
void TPDFStructure::SetPDFPrecNum(int32_t Value) {
  NoteChange();
  PDFPrecNum = Value;
  PDFPrecision = "0.";
  PDFPrecision.append(static_cast<size_t>(std::clamp(Value, 0, 20)), '0');
}

TPDFObject* TPDFStructure::AddObject(std::unique_ptr<TPDFObject> Obj) {
  if (!Obj) return nullptr;
  TPDFObject* obj = Obj.release();
  // Class 0 marks an object from the heap, which Destroy deletes instead of returning it to the
  // pool.
  obj->FPoolClass = 0;
  Track(obj);
  return obj;
}

void TPDFStructure::ReserveObjects(int32_t Count) {
  if (Count > Reserved()) Objects.reserve(Objects.size() + static_cast<size_t>(Count));
}

// Frees an object if no registered object holds it directly; otherwise the call does nothing. It
// scans the whole list, so many releases are cheaper through ReleaseTree.
void TPDFStructure::RemoveObject(TPDFObject* Obj) {
  if (!Obj) return;
  if (Obj->SpyType == 'N' && static_cast<const TPDFName*>(Obj)->FCommon) return;
  // Searched from the end, which finds recently made objects quickly.
  const auto found = std::find(Objects.rbegin(), Objects.rend(), Obj);
  if (found == Objects.rend()) return;
  for (const TPDFObject* holder : Objects) {
    if (holder->HasChild(Obj)) return;
  }
  // base() of a reverse iterator points one past its element, so the iterator is advanced first to
  // erase the object found and not its neighbour.
  Objects.erase(std::next(found).base());
  if (Obj->FReleasing) --FReleasingCount;
  Destroy(Obj);
}

namespace {

// Calls Visit with every object Obj holds directly.
template <typename TVisit>
void ForEachChild(TPDFObject* Obj, TVisit Visit) {
  // Children may be null, so Visit has to cope with that. Keys are visited as well as values; what
  // a reference points to is not, as it is no child.
  if (Obj->SpyType == 'A') {
    for (TPDFObject* item : static_cast<TPDFArray*>(Obj)->Items) Visit(item);
  } else if (Obj->SpyType == 'D') {
    for (const TPDFEntry& entry : static_cast<TPDFDictionary*>(Obj)->Entries) {
      Visit(entry.Key);
      Visit(entry.Value);
    }
  } else if (Obj->SpyType == 'S') {
    Visit(static_cast<TPDFStream*>(Obj)->Dictionary());
  }
}

}  // namespace

// Nothing is freed while marking: the objects stay in the list until FreeReleased runs. References
// tells whether indirect references in the tree are marked too; those made by NewEntryRef are
// marked in either case. An explicit stack replaces recursion.
void TPDFStructure::ReleaseTree(TPDFObject* Top, bool References) {
  // Marks the tree below Top, without the references records may keep and
  // without common names; the mark also keeps a shared or cyclic part from
  // being walked twice.
  std::vector<std::pair<TPDFObject*, int>> pending{{Top, 0}};
  while (!pending.empty()) {
    TPDFObject* obj = pending.back().first;
    const int depth = pending.back().second;
    pending.pop_back();
    if (!obj || obj->FOwner != this || obj->FReleasing || (obj->SpyType == 'I' && !obj->FEntryOnly && !References) ||
        depth > TPDFObject::kMaxOutputDepth)
      continue;
    // A listed common name is handed out again; a common name of another
    // text was made for the entry that holds it.
    if (obj->SpyType == 'N' && static_cast<const TPDFName*>(obj)->FCommon &&
        CommonNameIndex(static_cast<const TPDFName*>(obj)->FValue) != kNotCommon)
      continue;
    obj->FReleasing = true;
    ++FReleasingCount;
    const int below = depth + 1;  // clang before 16 cannot capture a structured binding
    ForEachChild(obj, [&](TPDFObject* Child) { pending.emplace_back(Child, below); });
  }
  // One pass over the registered objects frees a batch of at least a
  // quarter of the others: each release costs a constant share of a pass.
  if (FReleasingCount * 5 >= Objects.size()) FreeReleased();
}

void TPDFStructure::FreeReleased() {
  if (FReleasingCount == 0) return;
  // What an unmarked object holds stays, with all it holds.
  std::vector<TPDFObject*> kept;
  const auto keepMarked = [&](TPDFObject* Child) {
    if (Child && Child->FReleasing) kept.push_back(Child);
  };
  // Starts from what unmarked objects hold directly; the loop below then clears marks down through
  // everything reachable from there.
  for (TPDFObject* obj : Objects) {
    if (!obj->FReleasing) ForEachChild(obj, keepMarked);
  }
  while (!kept.empty()) {
    TPDFObject* obj = kept.back();
    kept.pop_back();
    // An object held from several places is queued several times; after the first visit its mark
    // is gone, so it is counted once and cycles end.
    if (!obj->FReleasing) continue;
    obj->FReleasing = false;
    --FReleasingCount;
    ForEachChild(obj, keepMarked);
  }
  std::erase_if(Objects, [&](TPDFObject* Obj) {
    if (!Obj->FReleasing) return false;
    Destroy(Obj);
    return true;
  });
  FReleasingCount = 0;
}

TPDFName* TPDFStructure::FindName(std::string_view Name) {
  // Frees the marked objects first, so that the search cannot hand out a name that is about to be
  // destroyed.
  FreeReleased();
  for (TPDFObject* obj : Objects) {
    if (obj->SpyType != 'N') continue;
    auto* name = static_cast<TPDFName*>(obj);
    if (name->FValue == Name) return name;
  }
  return nullptr;
}

TPDFObject* TPDFStructure::GetObject(int32_t Index) {
  // Marked objects would still take up positions, so they are freed before the index is applied.
  // Positions may therefore shift after a ReleaseTree.
  FreeReleased();
  return Index >= 0 && Index < ObjectCount() ? Objects[static_cast<size_t>(Index)] : nullptr;
}

void TPDFStructure::NameTextChanged(std::string_view OldText, std::string_view NewText) {
  // The first name with either text may have changed: look it up again next time.
  for (std::string_view text : {OldText, NewText}) {
    const int index = CommonNameIndex(text);
    if (index >= 0) FCommonNameCache[static_cast<size_t>(index)] = nullptr;
  }
}

// Goes over the registered list and not the trees, so each reference shifts once even when several
// containers hold it. The change is noted once at the end.
void TPDFStructure::ShiftIndRef(int32_t Offset, bool ZeroGen) {
  for (TPDFObject* obj : Objects) {
    if (obj->SpyType != 'I') continue;
    auto* ref = static_cast<TPDFIndRef*>(obj);
    ref->ObjNum = AddSaturated(ref->ObjNum, Offset);
    if (ZeroGen) ref->GenNum = 0;
  }
  NoteChange();
}

// Renumbers by position in the list: a reference whose written text is at index 2 becomes object
// 12 with Offset 10. One that is not listed gets number 0. The generation becomes 0 in both cases.
void TPDFStructure::ReplaceIndRef(const TTarnwickStringList& AddedObjects, int32_t Offset) {
  for (TPDFObject* obj : Objects) {
    if (obj->SpyType != 'I') continue;
    auto* ref = static_cast<TPDFIndRef*>(obj);
    const int32_t index = AddedObjects.IndexOf(ref->Output());
    ref->ObjNum = index >= 0 ? AddSaturated(Offset, index) : 0;
    ref->GenNum = 0;
  }
  NoteChange();
}

// Factory.

TPDFName* TPDFStructure::NewName(std::string_view Value) { return Make<TPDFName>(this, Value); }

// A listed name is taken from the cache, then from the registered objects, and made new last. Text
// matched by brackets is searched for on each call without caching, and other text gets a new
// object each time.
TPDFName* TPDFStructure::NewCommonName(std::string_view Value) {
  const int index = CommonNameIndex(Value);
  TPDFName* name = nullptr;
  if (index >= 0) {
    TPDFName*& cached = FCommonNameCache[static_cast<size_t>(index)];
    if (!cached) cached = FindName(Value);
    if (!cached) cached = NewName(Value);
    name = cached;
  } else if (index == kCommonByBrackets) {
    name = FindName(Value);
  }
  if (!name) name = NewName(Value);
  // Also marks a name found by FindName that was first made as an ordinary one: from here on it
  // may be shared, so RemoveObject has to leave it alone.
  name->FCommon = true;
  return name;
}

TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(this); }

TPDFBoolean* TPDFStructure::NewBoolean(bool Value) { return Make<TPDFBoolean>(this, Value); }

TPDFNumeric* TPDFStructure::NewNumeric(double Value) { return Make<TPDFNumeric>(this, Value); }

TPDFString* TPDFStructure::NewString(std::string_view Value, TPDFStringMode Mode) {
  return Make<TPDFString>(this, Value, Mode);
}

TPDFString* TPDFStructure::NewTextString(std::u16string_view Value) {
  return NewString(WideToPDFTextString(Value), TPDFStringMode::smLiteral);
}

TPDFArray* TPDFStructure::NewArray() { return Make<TPDFArray>(this); }

// A new object is no change: no one has seen it yet.
TPDFArray* TPDFStructure::NewArray(std::span<TPDFObject* const> Items) {
  TPDFArray* array = NewArray();
  TSameMeaning made(*this);
  array->ReserveItems(static_cast<int32_t>(Items.size()));
  for (TPDFObject* item : Items) array->Add(item);
  return array;
}

TPDFArray* TPDFStructure::NewIntArray(std::span<const int32_t> Values) {
  TPDFArray* array = NewArray();
  TSameMeaning made(*this);
  array->ReserveItems(static_cast<int32_t>(Values.size()));
  for (int32_t value : Values) array->Add(NewNumeric(value));
  return array;
}

TPDFArray* TPDFStructure::NewDoubleArray(std::span<const double> Values) {
  TPDFArray* array = NewArray();
  TSameMeaning made(*this);
  array->ReserveItems(static_cast<int32_t>(Values.size()));
  for (double value : Values) array->Add(NewNumeric(value));
  return array;
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(this); }

TPDFIndRef* TPDFStructure::NewIndirectRef(int32_t ObjNum, int32_t GenNum) {
  return Make<TPDFIndRef>(this, ObjNum, GenNum);
}

// The mark tells ReleaseTree that the reference belongs to its entry alone and may be freed with
// it, even when References is false.
TPDFIndRef* TPDFStructure::NewEntryRef(int32_t ObjNum, int32_t GenNum) {
  TPDFIndRef* ref = NewIndirectRef(ObjNum, GenNum);
  ref->FEntryOnly = true;
  return ref;
}

TPDFStream* TPDFStructure::NewStream(std::string_view Value, bool Compress) {
  TPDFStream* stream = Make<TPDFStream>(this);
  TSameMeaning made(*this);
  stream->SetTo(Value, Compress);
  return stream;
}

TPDFStream* TPDFStructure::NewStream(const TTWKByteArray& Value, bool Compress) {
  return NewStream(std::string_view(reinterpret_cast<const char*>(Value.data()), Value.size()), Compress);
}

TPDFStream* TPDFStructure::NewTextStream(std::u16string_view Value, bool Compress) {
  TPDFStream* stream = Make<TPDFStream>(this);
  TSameMeaning made(*this);
  stream->SetToTextString(Value, Compress);
  return stream;
}

// The data and StreamDict are taken as they are, so Value has to be encoded already as the
// dictionary's Filter says.
TPDFStream* TPDFStructure::NewStreamWithDict(std::string Value, TPDFDictionary* StreamDict) {
  return Make<TPDFStream>(this, std::move(Value), StreamDict);
}

// Objects go across as text that Target decodes, so the copy shares nothing with the source. For a
// stream just the dictionary takes that way; the data is copied byte for byte, still encoded.
// References keep their numbers and are not renumbered for Target.
TPDFObject* CopyObjectInto(TPDFStructure& Target, const TPDFObject& Value) {
  if (const auto* stream = dynamic_cast<const TPDFStream*>(&Value)) {
    auto* dict = dynamic_cast<TPDFDictionary*>(Target.Decode(stream->Dictionary()->Output()));
    if (!dict) dict = Target.NewDictionary();
    return Target.NewStreamWithDict(std::string(stream->Data()), dict);
  }
  return Target.Decode(Value.Output());
}

// -------------------------------------------------------------- TPDFRectangle

TPDFRectangle::TPDFRectangle(TPDFArray* AArray) {
  // An array of another shape binds nothing: the getters then answer 0 and the setters do nothing.
  if (!AArray || AArray->Count() != 4 || !AArray->AllItemsNumeric()) return;
  FArray = AArray;
  FLLX = static_cast<TPDFNumeric*>(AArray->GetItem(0));
  FLLY = static_cast<TPDFNumeric*>(AArray->GetItem(1));
  FURX = static_cast<TPDFNumeric*>(AArray->GetItem(2));
  FURY = static_cast<TPDFNumeric*>(AArray->GetItem(3));
  // The corners may come in either order. For [100 200 0 0] the left edge is bound to the third
  // item and the bottom to the fourth, so SetLeft writes into that item and the array keeps its
  // own order. The binding is made once; later setters do not sort again.
  if (!(FURX->AsDouble() >= FLLX->AsDouble())) std::swap(FLLX, FURX);
  if (!(FURY->AsDouble() >= FLLY->AsDouble())) std::swap(FLLY, FURY);
}

double TPDFRectangle::Left() const { return FLLX ? FLLX->AsDouble() : 0; }
double TPDFRectangle::Bottom() const { return FLLY ? FLLY->AsDouble() : 0; }
double TPDFRectangle::Right() const { return FURX ? FURX->AsDouble() : 0; }
double TPDFRectangle::Top() const { return FURY ? FURY->AsDouble() : 0; }

void TPDFRectangle::SetLeft(double Value) {
  if (FLLX) FLLX->SetTo(Value);
}
void TPDFRectangle::SetBottom(double Value) {
  if (FLLY) FLLY->SetTo(Value);
}
void TPDFRectangle::SetRight(double Value) {
  if (FURX) FURX->SetTo(Value);
}
void TPDFRectangle::SetTop(double Value) {
  if (FURY) FURY->SetTo(Value);
}

double TPDFRectangle::GetDimension(TPDFDimension Dimension) const {
  switch (Dimension) {
    case TPDFDimension::pdLeft:
      return Left();
    case TPDFDimension::pdTop:
      return Top();
    case TPDFDimension::pdWidth:
      return Width();
    case TPDFDimension::pdHeight:
      return Height();
    case TPDFDimension::pdRight:
      return Right();
    case TPDFDimension::pdBottom:
      return Bottom();
  }
  // Reached for a value outside the enumeration, such as one cast from an integer.
  return 0;
}

}  // namespace folio::pdf

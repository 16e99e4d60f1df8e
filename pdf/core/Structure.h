#pragma once
// The PDF object model: the nine kinds of PDF value, the structure that
// creates and owns every object of one document, its writer (Output) and its
// parser (Decode and friends).
//
// Ownership: a TPDFStructure owns every object it created or was handed
// through AddObject. Dictionaries, arrays and streams hold plain pointers to
// objects of the same structure; one object may sit in several containers.
// Objects are freed one by one only through RemoveObject (which refuses
// anything still held), and all together by Clear and destruction.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Buffer.h"
#include "pdf/core/DataSpool.h"
#include "pdf/core/Extra.h"
#include "pdf/core/Object.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TPDFStructure;
class TPDFName;

enum class TPDFStringMode { smLiteral, smHex };

enum class TPDFDimension { pdLeft, pdTop, pdWidth, pdHeight, pdRight, pdBottom };

// Character classes of PDF syntax.
constexpr bool IsPDFWhitespace(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
constexpr bool IsPDFDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Round half to even / truncate toward zero into the 32-bit range; values
// beyond it saturate and NaN gives 0.
int32_t RoundToInt32Saturated(double Value);
int32_t TruncToInt32Saturated(double Value);

// The bytes of a hexadecimal string written with its angle brackets: empty
// unless Source starts with "<" and ends with ">"; letters and digits in
// between are kept (upper-cased), everything else dropped, an odd count
// padded with "0", and a pair that is no hexadecimal number gives byte 0.
// Digits after the first MaxBytes bytes are not read.
std::string HexStringToBytes(std::string_view Source, uint64_t MaxBytes = UINT64_MAX);
// The characters such a string keeps (ASCII letters and digits), and the
// byte of two of them: 0 unless both are hexadecimal digits.
bool IsHexStringDigit(char c);
char HexPairToByte(char High, char Low);

// The items of an array or the entries of a dictionary. Everyone reads
// them; only their holder's methods change them, so that every change is
// noted in the structure's change stamp (TPDFStructure::ChangeStamp).
template <typename TItem>
class TPDFItemList {
public:
  using value_type = TItem;
  using const_iterator = typename std::vector<TItem>::const_iterator;
  const_iterator begin() const { return FItems.begin(); }
  const_iterator end() const { return FItems.end(); }
  auto rbegin() const { return FItems.rbegin(); }
  auto rend() const { return FItems.rend(); }
  size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  size_t capacity() const { return FItems.capacity(); }
  const TItem& operator[](size_t Index) const { return FItems[Index]; }
  const TItem& front() const { return FItems.front(); }
  const TItem& back() const { return FItems.back(); }
  operator const std::vector<TItem>&() const { return FItems; }

private:
  friend class TPDFArray;
  friend class TPDFDictionary;
  std::vector<TItem> FItems;
};

class TPDFObject : public TObject {
public:
  explicit TPDFObject(TPDFStructure* AOwner, char ASpyType = 0) : SpyType(ASpyType), FOwner(AOwner) {}
  ~TPDFObject() override = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // The object's PDF text.
  std::string Output() const;
  // Appends the object's PDF text to Out, so that many objects build one string.
  void OutputTo(std::string& Out) const;

  // Releases this object through its owner (only when nothing else holds it).
  // The object may be gone afterwards.
  virtual void Purge();
  // Adds Offset to the object number of every reference in this tree.
  void ShiftIndRef(int32_t Offset) { ShiftIndRefAt(Offset, 0); }
  // Whether AObject is a direct child (an entry key or value, an item).
  virtual bool HasChild(const TObject* AObject) const;

  // Makes the object the top object of an indirect object.
  void Own(int32_t ObjNum, int32_t GenNum);

  TPDFStructure* Owner() const { return FOwner; }
  bool IsIndirect() const { return FIsIndirect; }
  int32_t IndObjNum() const { return FIndObjNum; }
  int32_t IndGenNum() const { return FIndGenNum; }

  // The kind letter: A array, B boolean, D dictionary, I reference, N name,
  // n number, S stream, s string, 0 null.
  const char SpyType;

  // Containers nested deeper than this are not written (cycles end here).
  static constexpr int kMaxOutputDepth = 512;

protected:
  friend class TPDFArray;
  friend class TPDFDictionary;
  friend class TPDFStream;
  // Appends the text at nesting Depth; past the limit the entry of the
  // nearest dictionary is written as a failure.
  virtual void OutputAt(std::string& Out, int Depth) const = 0;
  virtual void ShiftIndRefAt(int32_t Offset, int Depth);
  // Notes a change of this object in its owner's change stamp.
  void Changed() const;

  bool FIsIndirect = false;

private:
  friend class TPDFStructure;
  uint8_t FPoolClass = 0;   // the owner's pool slot size in 8-byte units; 0 when allocated alone
  bool FReleasing = false;  // released by ReleaseTree, freed at the owner's next release pass
  // A reference made for the one entry that holds it, which nothing else
  // keeps a pointer to (NewEntryRef): ReleaseTree frees it with its holder.
  bool FEntryOnly = false;

protected:
  int32_t FIndObjNum = 0;
  int32_t FIndGenNum = 0;
  TPDFStructure* FOwner;
};

struct TPDFEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFName : public TPDFObject {
public:
  TPDFName(TPDFStructure* AOwner, std::string_view Value = {}) : TPDFObject(AOwner, 'N'), FValue(Value) {}
  const std::string& Name() const { return FValue; }
  void SetTo(std::string_view Value);
  bool IsCommon() const { return FCommon; }

protected:
  void OutputAt(std::string& Out, int Depth) const override;

private:
  friend class TPDFStructure;
  std::string FValue;
  bool FCommon = false;
};

class TPDFNull : public TPDFObject {
public:
  explicit TPDFNull(TPDFStructure* AOwner) : TPDFObject(AOwner, '0') {}

protected:
  void OutputAt(std::string& Out, int Depth) const override;
};

class TPDFBoolean : public TPDFObject {
public:
  TPDFBoolean(TPDFStructure* AOwner, bool Value = false) : TPDFObject(AOwner, 'B'), FValue(Value) {}
  bool AsBoolean() const { return FValue; }
  void SetTo(bool Value);

protected:
  void OutputAt(std::string& Out, int Depth) const override;

private:
  bool FValue;
};

class TPDFNumeric : public TPDFObject {
public:
  TPDFNumeric(TPDFStructure* AOwner, double Value = 0) : TPDFObject(AOwner, 'n'), FValue(Value) {}
  double AsDouble() const { return FValue; }
  // Rounded half to even, saturated to the 32-bit range (NaN gives 0).
  int32_t AsInteger() const { return RoundToInt32Saturated(FValue); }
  // Setting the value it holds (bit for bit) changes nothing.
  void SetTo(double Value);
  // The digits of an integer as read, written in place of the value: a
  // double cannot hold every integer beyond 2^53, and a file may hold any
  // number of digits.
  void KeepDigits(std::string_view Digits);

protected:
  void OutputAt(std::string& Out, int Depth) const override;

private:
  double FValue;
  std::unique_ptr<std::string> FDigits;  // rare: only long integers have them
};

class TPDFString : public TPDFObject {
public:
  TPDFString(TPDFStructure* AOwner, std::string_view Value = {}, TPDFStringMode Mode = TPDFStringMode::smLiteral)
      : TPDFObject(AOwner, 's'), StringMode(Mode), FValue(Value) {}
  const std::string& AsString() const { return FValue; }
  void SetTo(std::string_view Value);
  // The bytes read as a PDF text string (UTF-16 with a byte-order mark, or PDFDocEncoding).
  std::u16string AsTextString() const;
  // Stores Value encoded as a PDF text string, written literally.
  void SetToTextString(std::u16string_view Value);

  // Chooses only the written form (which readers decode to the same bytes).
  TPDFStringMode StringMode;

protected:
  void OutputAt(std::string& Out, int Depth) const override;

private:
  friend class TPDFStructure;
  std::string FValue;
};

class TPDFIndRef : public TPDFObject {
public:
  TPDFIndRef(TPDFStructure* AOwner, int32_t AObjNum = 0, int32_t AGenNum = 0)
      : TPDFObject(AOwner, 'I'), GenNum(AGenNum), ObjNum(AObjNum) {}
  // The object referred to, through the owner's OnIndObjLookup; nil without
  // a handler or when the handler finds nothing.
  TPDFObject* Obj() const;
  // Copies the numbers; a nil Source is ignored.
  void CopyRef(const TPDFIndRef* Source);

  // Code that writes these directly notes the change itself
  // (TPDFStructure::NoteChange), as the engine's renumbering passes do.
  int32_t GenNum;
  int32_t ObjNum;

protected:
  void OutputAt(std::string& Out, int Depth) const override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;
};

// Value as a reference; nil when it is none.
inline TPDFIndRef* AsRef(TPDFObject* Value) {
  return Value && Value->SpyType == 'I' ? static_cast<TPDFIndRef*>(Value) : nullptr;
}

class TPDFArray : public TPDFObject {
public:
  explicit TPDFArray(TPDFStructure* AOwner) : TPDFObject(AOwner, 'A') {}

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // Free slots kept for further items.
  int32_t Reserved() const { return static_cast<int32_t>(Items.capacity() - Items.size()); }

  void Add(TPDFObject* Value);
  void Insert(int32_t Index, TPDFObject* Value);  // 0 <= Index <= Count
  void Delete(int32_t Index);                     // 0 <= Index < Count
  // Deletes the first item that is Obj, or with ByOutput the first whose
  // written text equals Obj's.
  void DeleteObj(const TPDFObject* Obj, bool ByOutput = false);
  void Move(int32_t Index, int32_t NewPos);
  // The old item stays owned by the structure.
  void Replace(int32_t Index, TPDFObject* Obj);
  void ReplaceNoKill(int32_t Index, TPDFObject* Obj) { Replace(Index, Obj); }
  void ReserveItems(int32_t ACount);
  void Clear();
  // Fills an array that is being made (by the parser or a copier): no
  // change is noted, as no one has seen the array yet.
  void FillNew(std::vector<TPDFObject*>::const_iterator First, std::vector<TPDFObject*>::const_iterator Last);
  // Nil out of range.
  TPDFObject* GetItem(int32_t Index) const;
  bool HasChild(const TObject* AObject) const override;
  bool HasMatchingChild(std::string_view Test) const;
  int32_t ItemIndexMatch(const TPDFObject* AObject) const;
  bool AllItemsNumeric() const;

  // The items in order (non-owning).
  TPDFItemList<TPDFObject*> Items;

protected:
  void OutputAt(std::string& Out, int Depth) const override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;
};

class TPDFDictionary : public TPDFObject {
public:
  explicit TPDFDictionary(TPDFStructure* AOwner) : TPDFObject(AOwner, 'D') {}

  int32_t Count() const { return static_cast<int32_t>(Entries.size()); }

  // Ignored when Value is the dictionary itself; the key is a common name.
  void Add(std::string_view KeyName, TPDFObject* Value);
  // Replaces key and value of the entry with Key's text in place, else appends.
  void SetEntry(TPDFName* Key, TPDFObject* Value);
  int32_t FindIndexByKeyName(std::string_view Key) const;
  // With FollowRef a reference value is replaced by what it refers to.
  TPDFObject* FindValueByKeyName(std::string_view Key, bool FollowRef = false) const;
  // Key and value of the entry at Index; both nil out of range.
  TPDFEntry GetEntry(int32_t Index) const;
  // A number (reference resolved) rounded half to even and saturated, else Default.
  int32_t IntValue(std::string_view Key, int32_t Default = 0) const;
  // A name's text, a string's bytes or an array's written text (reference resolved).
  std::string StringValue(std::string_view Key) const;
  // The text of a Type name (no reference resolved), else empty.
  std::string DictType() const;
  void DeleteEntryByKeyName(std::string_view Key);
  // Like DeleteEntryByKeyName; key and value stay owned by the structure.
  void PurgeKey(std::string_view Key) { DeleteEntryByKeyName(Key); }
  void RemoveKeys() { Clear(); }
  void Clear();
  // The value of the entry at Index (0 <= Index < Count) becomes Value.
  void SetValueAt(int32_t Index, TPDFObject* Value);
  // Fills a dictionary that is being made (by the parser or a copier), as
  // TPDFArray::FillNew.
  void FillNew(std::vector<TPDFEntry>::const_iterator First, std::vector<TPDFEntry>::const_iterator Last);
  void RenameKey(std::string_view OldName, std::string_view NewName);
  void Assign(const TPDFDictionary* Dict);
  void AddDict(const TPDFDictionary* Dict);
  bool HasChild(const TObject* AObject) const override;

  // In insertion order.
  TPDFItemList<TPDFEntry> Entries;

protected:
  void OutputAt(std::string& Out, int Depth) const override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;

private:
  // Dict itself, or its copy parsed into this structure (nil when that fails).
  const TPDFDictionary* SameOwnerDict(const TPDFDictionary* Dict) const;
};

class TPDFStream : public TPDFObject {
public:
  // An empty stream with a new empty dictionary made by the owner.
  explicit TPDFStream(TPDFStructure* AOwner);
  // Data and dictionary as given (CreateFull).
  TPDFStream(TPDFStructure* AOwner, std::string Content, TPDFDictionary* StreamDict);

  TPDFDictionary* Dictionary() const { return FDictionary; }
  // The stored (still encoded) data. A stream parsed from a loaded file
  // keeps its data in the file's bytes until they are read this way or
  // changed; Data reads them without a copy.
  const std::string& Stream() const;
  std::string_view Data() const {
    if (FSpooled) LoadSpooledData();
    return FInSource ? FSourceData : std::string_view(FStream);
  }
  // Takes the data from bytes that outlive the stream (the document's
  // source), without a copy; Length is left as it is. For a stream that is
  // being read (no change is noted).
  void SetSourceData(std::string_view Bytes);
  // The text Output writes before the data ("<< ... >>", "stream", LF) and
  // after them (LF, "endstream"), so that a writer can pass the data on
  // without copying them. False when the dictionary nests too deeply to be
  // written: Out then holds "null", as Output gives, and no data follow.
  bool OutputHeadTo(std::string& Out) const;
  static constexpr std::string_view kTail = "\nendstream";
  TPDFObject* LinkedObject() const { return FLinkedObject; }
  void SetLinkedObject(TPDFObject* Value) { FLinkedObject = Value; }
  // Moves data of the owner's SpoolThreshold bytes or more out of memory
  // into the owner's spool file; Data and Stream read them back on demand.
  // Nothing changes when the spool cannot take them.
  void SpoolData();
  bool Spooled() const { return FSpooled; }
  // The bytes of data the stream holds in memory (its buffer's capacity).
  size_t MemoryHeld() const { return FStream.capacity(); }
  // Writes the spooled data to Out without holding them in memory; raises
  // folio::Exception on failure. Only for a spooled stream.
  void CopySpooledDataTo(folio::TStream& Out) const;

  // The old dictionary is released through RemoveObject.
  void SetDict(TPDFDictionary* NewDictionary);
  // Stores the data and sets Length to its byte count.
  void SetStream(std::string Value);
  // With Compress the data is Flate-compressed and Filter set to FlateDecode;
  // without it, or for empty data, Filter is removed.
  void SetTo(std::string_view NewStream, bool Compress);
  void SetToTextString(std::u16string_view NewStream, bool Compress);
  void ReadFromStream(folio::TStream& Source, bool Deflate);

  // The data with every filter of /Filter undone (TDecodeChain, lenient).
  // A step of the chain that would give more than DecodedSizeLimit() stops
  // it: the result is empty.
  std::string GetDecodedStream();
  // The same; Whole is false when the data broke off or ended early (they
  // hold what was decoded before the damage) or the cap refused them. A
  // filter no step knows gives nothing here (Whole false): the data it left
  // as they were are not what the filters make of them.
  std::string GetDecodedStream(bool& Whole);
  // The same, but false (Decoded empty) when a filter is unknown or no name,
  // or its data are damaged or cut short, for callers that must not store
  // partial text in place of the stream.
  bool TryGetDecodedStream(std::string& Decoded);
  // For a caller that reads no more than the first Needed bytes of the
  // decoded data (the rows of a cross-reference stream, the samples of an
  // image): each step decodes only what the steps after it take to give
  // that much, so the cost follows what is read, not what the steps would
  // expand to. Decoded holds at most Needed bytes, as GetDecodedStream
  // would begin. False (Decoded empty) when a step would have to give more
  // than DecodedSizeLimit() for them.
  bool GetDecodedPrefix(uint64_t Needed, std::string& Decoded);
  // The same, false also where TryGetDecodedStream is for damage within
  // what was read.
  bool TryGetDecodedPrefix(uint64_t Needed, std::string& Decoded);
  // The decoded data read as a PDF text string.
  std::u16string GetDecodedTextStream();

  void Purge() override;
  bool HasChild(const TObject* AObject) const override;

protected:
  void OutputAt(std::string& Out, int Depth) const override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;

private:
  TPDFDictionary* FDictionary;
  mutable std::string FStream;
  // With FInSource the data are FSourceData, bytes the stream does not own.
  mutable std::string_view FSourceData;
  mutable bool FInSource = false;
  // With FSpooled the data are range FSpoolRange of the owner's data spool.
  mutable bool FSpooled = false;
  int32_t FSpoolRange = -1;
  void LoadSpooledData() const;
  TPDFObject* FLinkedObject = nullptr;  // not owned
};

// Resolves a reference: Obj receives the object, or stays nil.
using TIndObjLookupEvent = std::function<void(TObject* Sender, int32_t ObjNum, int32_t GenNum, TPDFObject*& Obj)>;
// Registers Obj as a new indirect object and answers its numbers.
using TNewIndObjEvent = std::function<void(TObject* Sender, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj)>;

class TPDFStructure : public TObject {
public:
  TPDFStructure();
  ~TPDFStructure() override;
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Factory: each creates, registers and returns an object of this structure.
  TPDFName* NewName(std::string_view Value);
  TPDFName* NewCommonName(std::string_view Value);
  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool Value);
  TPDFNumeric* NewNumeric(double Value);
  TPDFString* NewString(std::string_view Value, TPDFStringMode Mode = TPDFStringMode::smLiteral);
  TPDFString* NewTextString(std::u16string_view Value);
  TPDFArray* NewArray();
  TPDFArray* NewArray(std::span<TPDFObject* const> Items);
  TPDFArray* NewArray(std::initializer_list<TPDFObject*> Items) {
    return NewArray(std::span(Items.begin(), Items.size()));
  }
  TPDFArray* NewIntArray(std::span<const int32_t> Values);
  TPDFArray* NewIntArray(std::initializer_list<int32_t> Values) {
    return NewIntArray(std::span(Values.begin(), Values.size()));
  }
  TPDFArray* NewDoubleArray(std::span<const double> Values);
  TPDFArray* NewDoubleArray(std::initializer_list<double> Values) {
    return NewDoubleArray(std::span(Values.begin(), Values.size()));
  }
  TPDFDictionary* NewDictionary();
  TPDFIndRef* NewIndirectRef(int32_t ObjNum, int32_t GenNum);
  // A new reference for the one entry it is put in, of which nothing else
  // keeps a pointer: ReleaseTree frees it with the entry's holder.
  TPDFIndRef* NewEntryRef(int32_t ObjNum, int32_t GenNum);
  TPDFStream* NewStream(std::string_view Value, bool Compress);
  TPDFStream* NewStream(const TTWKByteArray& Value, bool Compress);
  TPDFStream* NewTextStream(std::u16string_view Value, bool Compress);
  // Exactly this data and dictionary; Length and Filter are not touched.
  TPDFStream* NewStreamWithDict(std::string Value, TPDFDictionary* StreamDict);

  // Frees every object and resets the settings.
  void Clear();

  // A stamp that changes with every change of an object of this structure
  // (a value set, an entry or item added, replaced or removed, references
  // renumbered, the number precision) and with every change the document
  // notes here; making and reading objects leaves it. Stamps come from one
  // process-wide clock, so a stamp never comes back: equal stamps mean
  // that nothing changed in between. The renderer's hand-offs keep their
  // saved bytes while it holds.
  uint64_t ChangeStamp() const { return FChangeStamp; }
  void NoteChange() {
    if (FSameMeaningDepth == 0) FChangeStamp = NextChangeStamp();
  }
  // While it lives, edits note no change: for rewrites that leave what
  // every reader makes of the file as it was (a page's Contents reference
  // put into an array of one). Anything else must not happen meanwhile.
  class TSameMeaning {
  public:
    explicit TSameMeaning(TPDFStructure& AStructure) : FStructure(AStructure) { ++FStructure.FSameMeaningDepth; }
    ~TSameMeaning() { --FStructure.FSameMeaningDepth; }
    TSameMeaning(const TSameMeaning&) = delete;
    TSameMeaning& operator=(const TSameMeaning&) = delete;

  private:
    TPDFStructure& FStructure;
  };
  // Takes ownership; answers the object.
  TPDFObject* AddObject(std::unique_ptr<TPDFObject> Obj);
  template <typename T>
  T* Register(std::unique_ptr<T> Obj) {
    T* raw = Obj.get();
    AddObject(std::move(Obj));
    return raw;
  }
  void ReserveObjects(int32_t Count);
  // Frees Obj unless it is not registered, is a common name, or is held by
  // a registered object.
  void RemoveObject(TPDFObject* Obj);
  // Releases Top and every object it holds directly or deeper (at most
  // kMaxOutputDepth levels down), except objects of another structure, the
  // listed common names (NewCommonName hands them out again) and
  // references other than those made by NewEntryRef (the records of
  // images, fonts and graphics states keep theirs and place that very
  // object on the pages that use them). The tree is only marked here. The
  // marked objects are freed together, in one pass over the registered
  // objects, once they number at least a quarter of the unmarked ones, or
  // before ObjectCount, GetObject or FindName (so NewCommonName) look at the
  // registered objects; that pass keeps whatever an unmarked registered
  // object still holds, with all it holds. A long run that releases one
  // page at a time so costs in proportion to the page, not to the
  // document. A released object must not be used again: it may be freed at
  // any later call into the structure. With References every reference
  // below Top goes too (but what an unmarked object holds): for a tree
  // parsed by the caller, of which nothing else keeps a pointer.
  void ReleaseTree(TPDFObject* Top, bool References = false);
  // The first registered name (creation order) with this text, else nil.
  TPDFName* FindName(std::string_view Name);
  int32_t ObjectCount() {
    FreeReleased();
    return static_cast<int32_t>(Objects.size());
  }
  int32_t GetObjectCount() { return ObjectCount(); }
  // 0-based, creation order; nil out of range.
  TPDFObject* GetObject(int32_t Index);
  // How many objects have been freed so far: a pointer kept since this
  // last changed still points at a live object.
  uint64_t FreedCount() const { return FFreedCount; }
  // Free registration slots.
  int32_t Reserved() const { return static_cast<int32_t>(Objects.capacity() - Objects.size()); }

  // Renumbers every registered reference.
  void ShiftIndRef(int32_t Offset, bool ZeroGen);
  // A reference whose written text is item i of AddedObjects gets Offset + i,
  // generation 0; any other gets 0 0.
  void ReplaceIndRef(const TTarnwickStringList& AddedObjects, int32_t Offset);

  // Parsing. Decode never answers nil.
  TPDFObject* Decode(std::string_view Source);
  TPDFObject* DecodeWithLength(std::string_view Source, int32_t& ObjectLength);
  static std::string DecodeString(std::string_view Source);
  static std::string DecodeHex(std::string_view Source) { return HexStringToBytes(Source); }
  static std::string KillWhitespace(std::string_view OrigS);

  // Containers nested deeper than this are unreadable when parsing.
  static constexpr int kMaxParseDepth = 256;
  // How many damaged number tokens the parser has read so far: a token with
  // a sign inside it ("+-1", "--1", "1-2"), read as null, or one without a
  // digit (a lone sign or point), read as 0. A loader compares the count
  // before and after a read to note the repair.
  int64_t DamagedNumbers() const { return FDamagedNumbers; }
  // How many dictionaries and arrays the parser has ended so far without
  // their closing bracket (at text it cannot read there, or at the end of
  // the text): a reader that needs an object whole compares the count
  // before and after a read.
  int64_t UnclosedContainers() const { return FUnclosedContainers; }

  void SetPDFPrecNum(int32_t Value);
  int32_t PDFPrecNum = 4;
  std::string PDFPrecision = "0.0000";
  bool OldFormat = true;
  TIndObjLookupEvent OnIndObjLookup;
  TNewIndObjEvent OnNewIndObj;
  // Stream data this long or longer may be spooled (TPDFStream::SpoolData).
  int64_t SpoolThreshold = 64 * 1024;
  // The spool file of the structure's streams, made on first use.
  TPDFDataSpool& DataSpool();

private:
  friend class TPDFName;
  class TParser;
  void NameTextChanged(std::string_view OldText, std::string_view NewText);

  // Objects of the factory live in pooled slots of this structure: a parse
  // makes one object per token, and one heap block each would dominate.
  static constexpr size_t kPoolChunkSize = 64 * 1024;
  static constexpr size_t kPoolClasses = 16;  // slot sizes 8 to 120 bytes
  template <typename T, typename... TArgs>
  T* Make(TArgs&&... Args);
  void* AllocateSlot(uint8_t PoolClass);
  void ReleaseSlot(void* Slot, uint8_t PoolClass);
  void Track(TPDFObject* Obj);
  void Destroy(TPDFObject* Obj);
  void DestroyAll();
  // Frees the objects ReleaseTree marked, except what an unmarked object
  // holds (with all that holds).
  void FreeReleased();

  // Every registered object in creation order; each is owned (pooled, or
  // allocated alone when handed to AddObject).
  std::vector<TPDFObject*> Objects;
  uint64_t FFreedCount = 0;
  // Registered objects marked by ReleaseTree and not yet freed.
  size_t FReleasingCount = 0;
  std::vector<std::unique_ptr<std::byte[]>> FPoolChunks;
  std::byte* FPoolNext = nullptr;
  std::byte* FPoolEnd = nullptr;
  std::array<void*, kPoolClasses> FFreeSlots{};

  // Scratch stacks of the parser, kept between reads.
  std::vector<TPDFObject*> FParseItems;
  std::vector<TPDFEntry> FParseEntries;
  int64_t FDamagedNumbers = 0;
  int64_t FUnclosedContainers = 0;

  // Per listed common name: the first registered name with that text, once
  // looked up; nil while unknown.
  std::vector<TPDFName*> FCommonNameCache;
  std::unique_ptr<TPDFDataSpool> FDataSpool;

  static uint64_t NextChangeStamp();
  uint64_t FChangeStamp = NextChangeStamp();
  int32_t FSameMeaningDepth = 0;
};

// Value parsed into Target (which owns the copy): a stream keeps its raw
// data under a parsed copy of its dictionary.
TPDFObject* CopyObjectInto(TPDFStructure& Target, const TPDFObject& Value);

// A view of a four-number array as a rectangle; the array is not owned.
class TPDFRectangle : public TObject {
public:
  explicit TPDFRectangle(TPDFArray* AArray);
  bool IsRectangle() const { return FArray != nullptr; }
  double Left() const;
  double Bottom() const;
  double Right() const;
  double Top() const;
  void SetLeft(double Value);
  void SetBottom(double Value);
  void SetRight(double Value);
  void SetTop(double Value);
  double Width() const { return Right() - Left(); }
  double Height() const { return Top() - Bottom(); }
  double GetDimension(TPDFDimension Dimension) const;

private:
  TPDFArray* FArray = nullptr;
  TPDFNumeric* FLLX = nullptr;
  TPDFNumeric* FLLY = nullptr;
  TPDFNumeric* FURX = nullptr;
  TPDFNumeric* FURY = nullptr;
};

}  // namespace folio::pdf

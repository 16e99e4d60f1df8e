#pragma once
// The engine's own small lists: byte strings with attached objects, integer
// lists, 64-bit positions, key/value pairs of object numbers and paged sets of
// object numbers. Every list owns only its storage; attached objects are never
// freed by a list.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Object.h"
#include "platform/Stream.h"

namespace folio::pdf {

// Comparisons of byte strings taken as Windows-1252 text, by character code;
// the no-case form folds the code page's upper-case letters to lower case.
// Deterministic on purpose (never the process locale). Results are -1, 0, 1.
int CompareAnsiLocale(std::string_view a, std::string_view b);
int CompareAnsiLocaleNoCase(std::string_view a, std::string_view b);

enum class TDuplicates { dupIgnore, dupAccept, dupError };

struct TTarnwickStringItem {
  std::string FString;
  TObject* FObject = nullptr;  // not owned
};

class TTarnwickStringList : public TObject {
public:
  TTarnwickStringList() : TTarnwickStringList(false) {}

  int32_t Add(std::string_view S) { return AddObject(S, nullptr); }
  // Answers the index of the new item, or of the existing equal item when a
  // sorted list ignores duplicates.
  int32_t AddObject(std::string_view S, TObject* AObject);
  void AddStrings(const TTarnwickStringList& Strings);
  // Indexes outside 0..Count are ignored.
  void Insert(int32_t Index, std::string_view S) { InsertObject(Index, S, nullptr); }
  void InsertObject(int32_t Index, std::string_view S, TObject* AObject);
  void Delete(int32_t Index);  // ignored outside 0..Count-1
  void Clear();

  // Binary search; Index receives where S is or would be inserted.
  bool Find(std::string_view S, int32_t& Index) const;
  int32_t IndexOf(std::string_view S) const;
  // The first item "Name=..." whose name part equals Name.
  int32_t IndexOfName(std::string_view Name) const;
  int32_t IndexOfObject(const TObject* AObject) const;
  void Sort();

  // Every string followed by CR LF.
  void SaveToStream(folio::TStream& Stream) const;
  void SaveToFile(const std::u16string& FileName) const;

  // Out of range: an empty string, nil; writes out of range are ignored.
  const std::string& GetString(int32_t Index) const;
  void PutString(int32_t Index, std::string_view S);
  TObject* GetObject(int32_t Index) const;
  void PutObject(int32_t Index, TObject* AObject);
  // The part after "Name=" of the item IndexOfName finds; empty when none.
  std::string GetValue(std::string_view Name) const;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FList.size()); }
  // Never below Count.
  void SetCapacity(int32_t NewCapacity);
  std::string GetText() const;
  void SetText(std::string_view Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }

  // The list's comparison: -1, 0 or 1.
  int CompareStrings(std::string_view a, std::string_view b) const;

protected:
  explicit TTarnwickStringList(bool CaseSensitive) : FCaseSensitive(CaseSensitive) {}

private:
  void Grow();
  void InsertItem(int32_t Index, std::string_view S, TObject* AObject);
  void ExchangeItems(int32_t a, int32_t b);
  void QuickSort(int32_t L, int32_t R);

  // Slots at and above FCount hold empty items; the slot count is the capacity.
  std::vector<TTarnwickStringItem> FList;
  int32_t FCount = 0;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

class TTarnwickCaseSensitiveStringList : public TTarnwickStringList {
public:
  TTarnwickCaseSensitiveStringList() : TTarnwickStringList(true) {}
};

// 32-bit integers in insertion order. Index errors raise EListError.
class TTarnwickIntegerList : public TObject {
public:
  int32_t Add(int32_t Value);
  int32_t GetValue(int32_t Index) const;
  int32_t IndexOf(int32_t Value) const;
  bool Find(int32_t Value) const { return IndexOf(Value) >= 0; }
  void Insert(int32_t Index, int32_t Item);  // 0 <= Index <= Count
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  void SortList();         // ascending
  void SortListReverse();  // descending
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t Capacity() const;
  void SetCapacity(int32_t NewCapacity);  // not below Count

private:
  std::vector<int32_t> FItems;
};

// A set of 32-bit numbers as 65,536-flag pages; a page exists only after a
// number in it was added, so a stray large number costs one page.
class TPagedFlagSet {
public:
  // Answers whether Number was absent, and marks it present.
  bool Insert(uint32_t Number);
  bool Contains(uint32_t Number) const;
  void Clear() { FPages.clear(); }
  // The number of pages allocated (a page covers 65,536 numbers).
  size_t AllocatedPageCount() const;

private:
  using TPage = std::bitset<65536>;
  std::vector<std::unique_ptr<TPage>> FPages;  // indexed by number shr 16
};

// Append-only integers with a constant-time presence test.
class TTarnwickIntegerList2 : public TObject {
public:
  TTarnwickIntegerList2();
  void Add(int32_t Value);  // a value added twice is stored twice
  bool Contains(int32_t Value) const { return FContains.Contains(static_cast<uint32_t>(Value)); }
  int32_t GetValue(int32_t Index) const;  // 0 outside 0..Count-1
  int32_t Count() const { return static_cast<int32_t>(FValues.size()); }
  size_t AllocatedPageCount() const { return FContains.AllocatedPageCount(); }

private:
  std::vector<int32_t> FValues;
  TPagedFlagSet FContains;
};

// 64-bit values: filled, sorted once, then queried.
class TTWKSortedInt64List : public TObject {
public:
  TTWKSortedInt64List();
  void Add(int64_t Value);
  void Sort();
  // The smallest value greater than Value, else the largest value; Value
  // itself on an empty list (the caller then reads to the end).
  int64_t GetNextNum(int64_t Value) const;
  int32_t Count() const { return static_cast<int32_t>(FValues.size()); }

private:
  std::vector<int64_t> FValues;
};

// Key/value pairs of integers: filled, sorted once by key, then looked up.
class TTWKIntegerPairList : public TObject {
public:
  TTWKIntegerPairList();
  void Add(int32_t Key, int32_t Value);
  void Sort();
  int32_t GetValue(int32_t Key) const;  // 0 for an absent key
  int32_t Count() const { return static_cast<int32_t>(FPairs.size()); }

private:
  struct TPair {
    int32_t Key;
    int32_t Value;
  };
  std::vector<TPair> FPairs;
};

// A set of integers (object numbers already loaded or written).
class TTWKSortedUniqueIntegerList : public TObject {
public:
  void Clear() { FList.Clear(); }
  // True when New was not yet in the set.
  bool AddUnique(int32_t New) { return FList.Insert(static_cast<uint32_t>(New)); }
  bool Contains(int32_t Number) const { return FList.Contains(static_cast<uint32_t>(Number)); }
  size_t AllocatedPageCount() const { return FList.AllocatedPageCount(); }

private:
  TPagedFlagSet FList;
};

}  // namespace folio::pdf

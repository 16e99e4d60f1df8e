/*
 * Growable lists of strings, integers and integer pairs, and a sparse set of numbers, with the
 * searching and sorting they need. The string list can keep itself in order: additions then find
 * their place by the same binary search that serves lookups. The 64-bit and pair lists instead
 * take values in bulk and must be sorted by the caller after the last addition and before the
 * first lookup. Positions are 32-bit signed, so growth stops with bad_alloc at that limit. Bad
 * indexes are ignored or answered with an empty value by some lists, while the plain integer list
 * throws.
 */
#include "pdf/core/Extra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "pdf/core/Buffer.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio::pdf {
namespace {

// The lower-case partner of a Windows-1252 character.
char16_t FoldCase(char16_t ch) {
  // In both ranges the lower-case letter lies 0x20 higher, so 0xC9 becomes 0xE9. 0xD7 is left out
  // because it is the multiplication sign, and 0xF7, the division sign, is not its lower case.
  if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return static_cast<char16_t>(ch + 0x20);
  // These capitals lie outside Latin-1, where the 0x20 offset does not hold, so each needs its own
  // pair.
  switch (ch) {
    case 0x0152:
      return 0x0153;  // OE ligature
    case 0x0160:
      return 0x0161;  // S caron
    case 0x017D:
      return 0x017E;  // Z caron
    case 0x0178:
      return 0x00FF;  // Y diaeresis
    default:
      return ch;
  }
}

// Orders by the code points the bytes decode to, not by byte value or by language rules. The euro
// sign, byte 0x80, is U+20AC and so sorts after byte 0xFF, which is U+00FF. With case respected,
// "Z" comes before "a".
template <bool IgnoreCase>
int CompareAnsi(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise arrive as a
    // negative number.
    char16_t x = AnsiByteToWide(static_cast<unsigned char>(a[i]));
    char16_t y = AnsiByteToWide(static_cast<unsigned char>(b[i]));
    if constexpr (IgnoreCase) {
      x = FoldCase(x);
      y = FoldCase(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // The common part is equal here, so a prefix sorts before the longer string: "ab" against "abc"
  // gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

[[noreturn]] void RaiseListIndexError(int64_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Shell sort with the gap shrinking by 2.2 each pass (Count div 2, then
// round(gap / 2.2) down to 1), a gapped insertion sort per pass.
template <typename T, typename Greater>
void ShellSort(std::vector<T>& items, Greater greater) {
  const size_t count = items.size();
  // For 20 items the gaps are 10, 5, 2, 1. A gap of 1 rounds to 0 and ends the loop, and larger
  // gaps cannot skip 1, since 2 / 2.2 rounds up to it; that last pass is what guarantees the
  // order. Equal items may change places, because a gapped move can jump over an equal one.
  for (size_t gap = count / 2; gap > 0; gap = static_cast<size_t>(std::lround(static_cast<double>(gap) / 2.2))) {
    for (size_t i = gap; i < count; ++i) {
      T value = items[i];
      size_t j = i;
      while (j >= gap && greater(items[j - gap], value)) {
        items[j] = items[j - gap];
        j -= gap;
      }
      items[j] = value;
    }
  }
}

// Appends, doubling the storage when full (vectors start with room for 1000).
template <typename T>
void AppendDoubling(std::vector<T>& items, const T& value) {
  // Counts and indexes are handed out as int32_t, so an item beyond that range could not be
  // addressed.
  if (items.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
  if (items.size() == items.capacity()) items.reserve(std::max<size_t>(items.capacity() * 2, 1000));
  items.push_back(value);
}

}  // namespace

int CompareAnsiLocale(std::string_view a, std::string_view b) { return CompareAnsi<false>(a, b); }
int CompareAnsiLocaleNoCase(std::string_view a, std::string_view b) { return CompareAnsi<true>(a, b); }

// ---------------------------------------------------------------------------
// TTarnwickStringList

int TTarnwickStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareAnsiLocale(a, b) : CompareAnsiLocaleNoCase(a, b);
}

// Small lists grow by 4, those above 8 by 16 and those above 64 by a quarter: 0, 4, 8, 12, 28, and
// later 100 to 125. The sum is formed in 64 bits and then clamped, so it cannot overflow close to
// the limit.
void TTarnwickStringList::Grow() {
  const int64_t capacity = Capacity();
  int64_t delta = 4;
  if (capacity > 64) {
    delta = capacity / 4;
  } else if (capacity > 8) {
    delta = 16;
  }
  const int64_t limit = std::numeric_limits<int32_t>::max();
  if (capacity >= limit) throw std::bad_alloc();
  SetCapacity(static_cast<int32_t>(std::min(capacity + delta, limit)));
}

// FList's size is the capacity, and FCount says how many of its slots are in use. A request below
// FCount is raised to it, so shrinking never drops an item.
void TTarnwickStringList::SetCapacity(int32_t NewCapacity) {
  FList.resize(static_cast<size_t>(std::max(NewCapacity, FCount)));
}

// Index must lie in 0..FCount; it is not checked here, so callers have to ensure it.
void TTarnwickStringList::InsertItem(int32_t Index, std::string_view S, TObject* AObject) {
  if (FCount == Capacity()) Grow();
  // The slot at FCount is empty; rotating it down to Index moves the rest up.
  std::rotate(FList.begin() + Index, FList.begin() + FCount, FList.begin() + FCount + 1);
  FList[static_cast<size_t>(Index)] = TTarnwickStringItem{std::string(S), AObject};
  ++FCount;
}

int32_t TTarnwickStringList::AddObject(std::string_view S, TObject* AObject) {
  int32_t index = FCount;
  // Find runs only for a sorted list and moves index from the end to the insertion point. With
  // dupIgnore an equal string wins: its index is returned, and neither S nor AObject is stored.
  if (FSorted && Find(S, index) && FDuplicates == TDuplicates::dupIgnore) return index;
  InsertItem(index, S, AObject);
  return index;
}

void TTarnwickStringList::AddStrings(const TTarnwickStringList& Strings) {
  // The loop below reads Strings.Count() on each pass, so a list added to itself would chase its
  // own growing end. The copy fixes the number of items beforehand.
  if (&Strings == this) {
    const TTarnwickStringList copy = Strings;
    AddStrings(copy);
    return;
  }
  for (int32_t i = 0; i < Strings.Count(); ++i) AddObject(Strings.GetString(i), Strings.GetObject(i));
}

void TTarnwickStringList::InsertObject(int32_t Index, std::string_view S, TObject* AObject) {
  // Index may equal FCount, which appends.
  if (Index < 0 || Index > FCount) return;
  InsertItem(Index, S, AObject);
}

void TTarnwickStringList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) return;
  std::move(FList.begin() + Index + 1, FList.begin() + FCount, FList.begin() + Index);
  --FCount;
  // The move leaves the old last slot behind; clearing it keeps the slots past FCount empty, which
  // InsertItem relies on.
  FList[static_cast<size_t>(FCount)] = TTarnwickStringItem{};
}

void TTarnwickStringList::Clear() {
  // An empty list returns before its storage is released, so capacity set in advance survives a
  // Clear, including the one at the start of SetText.
  if (FCount == 0) return;
  FList.clear();
  FList.shrink_to_fit();
  FCount = 0;
}

// Binary search, valid only while the items are in CompareStrings order. Without a match, Index is
// where S belongs: 0 for an empty list, FCount when S is greater than every item.
bool TTarnwickStringList::Find(std::string_view S, int32_t& Index) const {
  bool found = false;
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(FCount) - 1;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const int c = CompareStrings(FList[static_cast<size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Setting lo to mid ends the loop at this match. With dupAccept the search goes on to the
        // left for the first equal item: for "b" in b, b, b, c it hits index 1 first and ends with
        // 0, whereas the other modes return 1.
        if (FDuplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  Index = static_cast<int32_t>(lo);
  return found;
}

int32_t TTarnwickStringList::IndexOf(std::string_view S) const {
  if (FSorted) {
    int32_t index = 0;
    return Find(S, index) ? index : -1;
  }
  // The first byte can rule out an item only when case counts, since "A" and "a" differ in it yet
  // match without case.
  const bool skipByFirstByte = FCaseSensitive && !S.empty();
  for (int32_t i = 0; i < FCount; ++i) {
    const std::string& item = FList[static_cast<size_t>(i)].FString;
    if (skipByFirstByte && !item.empty() && item[0] != S[0]) continue;
    if (CompareStrings(item, S) == 0) return i;
  }
  return -1;
}

// The name is the text before the first "=", so "a=b=c" has the name "a". Items without "=" are
// passed over, and the scan is linear even in a sorted list.
int32_t TTarnwickStringList::IndexOfName(std::string_view Name) const {
  for (int32_t i = 0; i < FCount; ++i) {
    const std::string& item = FList[static_cast<size_t>(i)].FString;
    const size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    if (CompareStrings(std::string_view(item).substr(0, equals), Name) == 0) return i;
  }
  return -1;
}

int32_t TTarnwickStringList::IndexOfObject(const TObject* AObject) const {
  for (int32_t i = 0; i < FCount; ++i) {
    if (FList[static_cast<size_t>(i)].FObject == AObject) return i;
  }
  return -1;
}

void TTarnwickStringList::ExchangeItems(int32_t a, int32_t b) {
  std::swap(FList[static_cast<size_t>(a)], FList[static_cast<size_t>(b)]);
}

// Partition sort around the middle item. The two parts of a partition are
// independent, so recursing into the smaller one and looping on the larger
// gives the same order with a stack depth of log2(Count).
void TTarnwickStringList::QuickSort(int32_t L, int32_t R) {
  auto cmp = [this](int32_t x, int32_t y) {
    return CompareStrings(FList[static_cast<size_t>(x)].FString, FList[static_cast<size_t>(y)].FString);
  };
  while (L < R) {
    int32_t I = L;
    int32_t J = R;
    // The sum is taken in 64 bits because L + R can exceed int32_t in a very long list.
    int32_t P = static_cast<int32_t>((static_cast<int64_t>(L) + R) / 2);
    do {
      while (cmp(I, P) < 0) ++I;
      while (cmp(J, P) > 0) --J;
      if (I <= J) {
        if (I != J) ExchangeItems(I, J);
        // P is the pivot's index, not a copy of its string, so it must follow the pivot when an
        // exchange moves it. In b, c, a the pivot c is at 1; swapping it with a gives b, a, c, and
        // P becomes 2. Otherwise the next comparisons would use a different string.
        if (P == I) {
          P = J;
        } else if (P == J) {
          P = I;
        }
        ++I;
        --J;
      }
    } while (I <= J);
    if (J - L < R - I) {
      if (L < J) QuickSort(L, J);
      L = I;
    } else {
      if (I < R) QuickSort(I, R);
      R = J;
    }
  }
}

void TTarnwickStringList::Sort() {
  if (FCount > 1) QuickSort(0, FCount - 1);
}

void TTarnwickStringList::SaveToStream(folio::TStream& Stream) const { Stream.WriteString(GetText()); }

void TTarnwickStringList::SaveToFile(const std::u16string& FileName) const {
  const auto write = [this](folio::TStream& stream) {
    SaveToStream(stream);
    return true;
  };
  // The writer itself always reports success, so a false result comes from the file handling and
  // is turned into an exception.
  if (!folio::WriteFileAtomically(folio::WidePathToNative(FileName), write)) throw folio::EFCreateError("Error");
}

const std::string& TTarnwickStringList::GetString(int32_t Index) const {
  // The result is a reference, so a bad index needs a string that outlives the call.
  static const std::string empty;
  if (Index < 0 || Index >= FCount) return empty;
  return FList[static_cast<size_t>(Index)].FString;
}

void TTarnwickStringList::PutString(int32_t Index, std::string_view S) {
  if (Index < 0 || Index >= FCount) return;
  FList[static_cast<size_t>(Index)].FString = S;
}

TObject* TTarnwickStringList::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= FCount) return nullptr;
  return FList[static_cast<size_t>(Index)].FObject;
}

void TTarnwickStringList::PutObject(int32_t Index, TObject* AObject) {
  if (Index < 0 || Index >= FCount) return;
  FList[static_cast<size_t>(Index)].FObject = AObject;
}

// A missing name and a name with nothing after its "=" both give an empty string; IndexOfName
// tells them apart.
std::string TTarnwickStringList::GetValue(std::string_view Name) const {
  const int32_t index = IndexOfName(Name);
  if (index < 0) return {};
  const std::string& item = FList[static_cast<size_t>(index)].FString;
  // The item starts with a name that compares equal to Name and "=".
  return item.substr(std::min(item.size(), item.find('=') + 1));
}

// Every item is followed by CR LF, the last one too, which accounts for the 2 added per item. An
// empty list gives an empty text.
std::string TTarnwickStringList::GetText() const {
  size_t size = 0;
  for (int32_t i = 0; i < FCount; ++i) size += FList[static_cast<size_t>(i)].FString.size() + 2;
  std::string text;
  text.reserve(size);
  for (int32_t i = 0; i < FCount; ++i) {
    text += FList[static_cast<size_t>(i)].FString;
    text += "\r\n";
  }
  return text;
}

// A line ends at CR, LF or a zero byte. CR LF is one break; a zero byte is a
// break of its own, so the text after it is kept as further lines.
void TTarnwickStringList::SetText(std::string_view Value) {
  Clear();
  // Empty text becomes one empty item, not an empty list, so GetText then returns a single line
  // break.
  if (Value.empty()) {
    Add("");
    return;
  }
  size_t p = 0;
  // A break at the very end adds no further item: "a" CR LF gives one item, while LF LF gives two
  // empty ones. LF CR counts as two breaks, because only CR followed by LF is joined.
  while (p < Value.size()) {
    const size_t start = p;
    while (p < Value.size() && Value[p] != '\r' && Value[p] != '\n' && Value[p] != '\0') ++p;
    Add(Value.substr(start, p - start));
    if (p < Value.size() && Value[p] == '\0') {
      ++p;
      continue;
    }
    if (p < Value.size() && Value[p] == '\r') ++p;
    if (p < Value.size() && Value[p] == '\n') ++p;
  }
}

void TTarnwickStringList::SetSorted(bool Value) {
  // Sorting happens only on the change from unsorted to sorted; setting true again does not
  // re-sort. Turning it off leaves the items in their present order.
  if (Value && !FSorted) Sort();
  FSorted = Value;
}

// ---------------------------------------------------------------------------
// TTarnwickIntegerList

int32_t TTarnwickIntegerList::Add(int32_t Value) {
  if (FItems.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
  FItems.push_back(Value);
  return Count() - 1;
}

int32_t TTarnwickIntegerList::GetValue(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return FItems[static_cast<size_t>(Index)];
}

int32_t TTarnwickIntegerList::IndexOf(int32_t Value) const {
  const auto it = std::find(FItems.begin(), FItems.end(), Value);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TTarnwickIntegerList::Insert(int32_t Index, int32_t Item) {
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  if (FItems.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
  FItems.insert(FItems.begin() + Index, Item);
}

void TTarnwickIntegerList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  FItems.erase(FItems.begin() + Index);
}

// Comparisons, not subtraction: a difference of two large values of opposite
// sign would overflow.
void TTarnwickIntegerList::SortList() { std::sort(FItems.begin(), FItems.end()); }
void TTarnwickIntegerList::SortListReverse() { std::sort(FItems.begin(), FItems.end(), std::greater<int32_t>()); }

int32_t TTarnwickIntegerList::Capacity() const {
  return static_cast<int32_t>(std::min<size_t>(FItems.capacity(), std::numeric_limits<int32_t>::max()));
}

void TTarnwickIntegerList::SetCapacity(int32_t NewCapacity) {
  // Count() is at least 0, so this also rejects negative values before they are cast to size_t
  // below.
  if (NewCapacity < Count()) throw EListError("List capacity out of bounds (" + std::to_string(NewCapacity) + ")");
  if (static_cast<size_t>(NewCapacity) > FItems.capacity()) {
    FItems.reserve(static_cast<size_t>(NewCapacity));
  } else {
    // reserve never reduces a vector's capacity, so a smaller one is reached by copying into a new
    // vector and swapping the storage.
    std::vector<int32_t> resized;
    resized.reserve(static_cast<size_t>(NewCapacity));
    resized.assign(FItems.begin(), FItems.end());
    FItems.swap(resized);
  }
}

// ---------------------------------------------------------------------------
// TPagedFlagSet

bool TPagedFlagSet::Insert(uint32_t Number) {
  // The upper 16 bits choose the page and the lower 16 the flag in it: 0x00012345 is flag 0x2345
  // of page 1. A page is allocated at its first number, so gaps cost one null pointer per page.
  // The result is true when the number was not yet in the set.
  const size_t page = Number >> 16;
  if (FPages.size() <= page) FPages.resize(page + 1);
  if (!FPages[page]) FPages[page] = std::make_unique<TPage>();
  TPage& flags = *FPages[page];
  const size_t flag = Number & 0xFFFF;
  const bool absent = !flags.test(flag);
  flags.set(flag);
  return absent;
}

bool TPagedFlagSet::Contains(uint32_t Number) const {
  const size_t page = Number >> 16;
  return page < FPages.size() && FPages[page] && FPages[page]->test(Number & 0xFFFF);
}

size_t TPagedFlagSet::AllocatedPageCount() const {
  return static_cast<size_t>(
      std::count_if(FPages.begin(), FPages.end(), [](const auto& page) { return page != nullptr; }));
}

// ---------------------------------------------------------------------------
// TTarnwickIntegerList2

TTarnwickIntegerList2::TTarnwickIntegerList2() { FValues.reserve(1000); }

// The list keeps duplicates and their order, while the set records each value once. A negative
// value wraps to a high number: -1 becomes 0xFFFFFFFF, in page 65535, so the page table grows to
// 65536 entries.
void TTarnwickIntegerList2::Add(int32_t Value) {
  AppendDoubling(FValues, Value);
  FContains.Insert(static_cast<uint32_t>(Value));
}

int32_t TTarnwickIntegerList2::GetValue(int32_t Index) const {
  // The 0 for a bad index looks the same as a stored 0, so callers must check against Count()
  // where that matters.
  if (Index < 0 || Index >= Count()) return 0;
  return FValues[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------
// TTWKSortedInt64List

TTWKSortedInt64List::TTWKSortedInt64List() { FValues.reserve(1000); }

void TTWKSortedInt64List::Add(int64_t Value) { AppendDoubling(FValues, Value); }

void TTWKSortedInt64List::Sort() {
  ShellSort(FValues, [](int64_t a, int64_t b) { return a > b; });
}

// Gives the smallest stored value strictly greater than Value; the list must be sorted. With 10,
// 20, 30 stored, 5 gives 10 and 20 gives 30. From 30 upwards the result stays 30, so it is not
// always greater than Value, and an empty list returns Value itself.
int64_t TTWKSortedInt64List::GetNextNum(int64_t Value) const {
  if (FValues.empty()) return Value;
  const auto next = std::upper_bound(FValues.begin(), FValues.end(), Value);
  return next == FValues.end() ? FValues.back() : *next;
}

// ---------------------------------------------------------------------------
// TTWKIntegerPairList

TTWKIntegerPairList::TTWKIntegerPairList() { FPairs.reserve(1000); }

void TTWKIntegerPairList::Add(int32_t Key, int32_t Value) { AppendDoubling(FPairs, TPair{Key, Value}); }

void TTWKIntegerPairList::Sort() {
  ShellSort(FPairs, [](const TPair& a, const TPair& b) { return a.Key > b.Key; });
}

// Binary search by key, so Sort must have run since the last Add. An absent key gives 0, just like
// a stored 0. Among equal keys the first in sorted order answers, which need not be the first one
// added, as the sort may reorder them.
int32_t TTWKIntegerPairList::GetValue(int32_t Key) const {
  const auto it = std::lower_bound(FPairs.begin(), FPairs.end(), Key,
                                   [](const TPair& pair, int32_t key) { return pair.Key < key; });
  return it != FPairs.end() && it->Key == Key ? it->Value : 0;
}

}  // namespace folio::pdf

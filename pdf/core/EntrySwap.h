#pragma once
// A dictionary entry replaced for the length of a scope: the entry's value
// (or a new entry) is Value while the swap lives, and the dictionary is
// left as it was afterwards, entry order included.
#include <string>
#include <string_view>

#include "pdf/core/Structure.h"

namespace folio::pdf {

class TEntrySwap {
public:
  TEntrySwap(TPDFDictionary& Dict, std::string_view Key, TPDFObject* Value) : FDict(Dict), FKey(Key) {
    FIndex = Dict.FindIndexByKeyName(Key);
    if (FIndex >= 0) {
      FOldValue = Dict.Entries[static_cast<size_t>(FIndex)].Value;
      Dict.SetValueAt(FIndex, Value);
    } else {
      Dict.Add(Key, Value);
    }
  }
  ~TEntrySwap() {
    if (FIndex >= 0)
      FDict.SetValueAt(FIndex, FOldValue);
    else
      FDict.DeleteEntryByKeyName(FKey);
  }
  TEntrySwap(const TEntrySwap&) = delete;
  TEntrySwap& operator=(const TEntrySwap&) = delete;

private:
  TPDFDictionary& FDict;
  std::string FKey;
  int32_t FIndex = -1;
  TPDFObject* FOldValue = nullptr;
};

}  // namespace folio::pdf

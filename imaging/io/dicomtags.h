#pragma once
// The element list of the last DICOM file read: every data element the
// reader met, in file order, with its value as read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folio::imaging {

struct TPxDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  // The value representation's two characters ("!!" for items and
  // delimiters, "xs" where neither the dictionary nor the file names one).
  std::string DataType;
  // The value's bytes; empty when none were read (an undefined length, a
  // sequence entered, a length past the end of the file).
  std::string Data;
  // The element's length; 0 for an undefined length.
  int DataLen = 0;
};

class TPxDICOMTags {
public:
  void Clear() { fTags.clear(); }
  void Assign(const TPxDICOMTags& Source) { fTags = Source.fTags; }
  // Appends an element; a negative length is stored as 0, and a data type
  // of other than two characters as none.
  void AddTag(int Group, int Element, std::string_view DataType, std::string Data, int DataLen);

  int Count() const { return static_cast<int>(fTags.size()); }
  // Element Index (0-based); raises EListError outside the list.
  const TPxDICOMTag& GetTag(int Index) const;
  // The first element with that tag, or -1.
  int IndexOf(int Group, int Element) const;
  // The first element's value as text: up to its first zero byte, without
  // trailing blanks; empty when there is no such element.
  std::string GetTagString(int Group, int Element) const;
  // What the list holds in memory: its elements and the values beside them.
  int64_t HeldBytes() const;

private:
  std::vector<TPxDICOMTag> fTags;
};

}  // namespace folio::imaging

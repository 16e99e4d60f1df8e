/*
 * Keeps DICOM data elements in the order they are added and looks them up by group and element
 * with a scan from the front. A tag may occur more than once, and the text lookup builds on that
 * scan, so both answer with the first match.
 */
#include "imaging/io/dicomtags.h"

#include <utility>

#include "imaging/io/loadallowance.h"
#include "platform/Exceptions.h"

namespace folio::imaging {

void TPxDICOMTags::AddTag(int Group, int Element, std::string_view DataType, std::string Data, int DataLen) {
  TPxDICOMTag tag;
  tag.Group = static_cast<uint16_t>(Group);
  tag.Element = static_cast<uint16_t>(Element);
  // A data type of another length leaves the tag's string empty.
  if (DataType.size() == 2) tag.DataType = std::string{DataType[0], DataType[1]};
  tag.Data = std::move(Data);
  tag.DataLen = DataLen < 0 ? 0 : DataLen;
  fTags.push_back(std::move(tag));
}

const TPxDICOMTag& TPxDICOMTags::GetTag(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return fTags[static_cast<size_t>(Index)];
}

int TPxDICOMTags::IndexOf(int Group, int Element) const {
  for (size_t i = 0; i < fTags.size(); ++i) {
    if (fTags[i].Group == Group && fTags[i].Element == Element) return static_cast<int>(i);
  }
  return -1;
}

std::string TPxDICOMTags::GetTagString(int Group, int Element) const {
  const int index = IndexOf(Group, Element);
  if (index < 0) return {};
  const std::string& data = fTags[static_cast<size_t>(index)].Data;
  // Without a zero byte find gives npos, and substr then takes the whole value.
  std::string text = data.substr(0, data.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int64_t TPxDICOMTags::HeldBytes() const {
  // Capacity is counted rather than size, since the vector's spare slots occupy memory too.
  int64_t bytes = AllocatedBytes(MultiplyBytes(static_cast<int64_t>(fTags.capacity()), sizeof(TPxDICOMTag)));
  // A string keeps a short text inside itself and a longer one in a block.
  const auto outside = [](const std::string& Text) {
    // The capacity of an empty string is the inline limit; the extra byte is the terminator.
    return Text.capacity() > std::string().capacity() ? AllocatedBytes(static_cast<int64_t>(Text.capacity()) + 1) : 0;
  };
  for (const TPxDICOMTag& tag : fTags) bytes = AddBytes(bytes, AddBytes(outside(tag.DataType), outside(tag.Data)));
  return bytes;
}

}  // namespace folio::imaging

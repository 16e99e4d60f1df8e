#pragma once
// The XML Forms Architecture data under an interactive form's "XFA" entry:
// either an array of (packet name, stream) pairs or one stream holding the
// whole XDP document, whose top-level elements are then the packets.
//
// Fields are the named "field" elements of the template packet; a field's
// full name is the names of its named enclosing subforms and its own,
// joined by "."; a field may also be named by its own name alone. Values
// live in the datasets packet, under "data" along the same names. Access,
// border presence, width and colour are attributes of the template's field
// and of its "border" and "edge" elements. XML travels as UTF-8.
//
// The view reads the entry afresh for each call and writes what it changes
// back into the packet's stream at once. Bad XML answers failure, never raises.
#include <string>
#include <string_view>

#include "pdf/core/Structure.h"

namespace folio::pdf {

class TXFAData {
public:
  // Over the form dictionary; Structure makes the objects of a new stream.
  TXFAData(TPDFDictionary& FormDict, TPDFStructure& Structure) : FFormDict(FormDict), FStructure(Structure) {}

  // The packet's XML; empty when there is none.
  std::string GetPacket(std::string_view Key);
  // Replaces the packet's XML; false when there is no such packet or XML
  // does not parse.
  bool SetPacket(std::string_view Key, std::string_view XML);
  // The full names of the template's fields, joined by Delimiter.
  std::string FieldNames(std::string_view Delimiter);
  // The field's value from the datasets packet; empty when there is none.
  std::string GetFieldValue(std::string_view Name);
  // Stores the value in the datasets packet, adding the data elements the
  // path needs; false for an unknown field or without datasets.
  bool SetFieldValue(std::string_view Name, std::string_view Value);
  bool SetFieldAttribute(std::string_view Name, std::string_view Attribute, std::string_view Value);
  bool SetBorderPresence(std::string_view Name, std::string_view Presence);
  // Width in points, written as the edge's thickness.
  bool SetBorderWidth(std::string_view Name, double Points);
  // Components 0 to 1, written as the edge colour's 0 to 255 triple.
  bool SetBorderColor(std::string_view Name, double Red, double Green, double Blue);

  // Every packet stream's decoded data in order, or the one stream's.
  std::string ToString();
  // New complete data: one Flate-compressed stream; NewObjRef makes it indirect.
  template <typename TNewObjRef>
  void SetFromString(std::string_view Source, TNewObjRef&& NewObjRef) {
    FFormDict.DeleteEntryByKeyName("XFA");
    FFormDict.Add("XFA", NewObjRef(FStructure.NewStream(Source, true)));
  }
  void Remove() { FFormDict.DeleteEntryByKeyName("XFA"); }

private:
  TPDFDictionary& FFormDict;
  TPDFStructure& FStructure;
};

}  // namespace folio::pdf

#pragma once
#include <cstdint>

namespace folio::pdf {

// One entry of the cross-reference table being read, or of the table the
// last save wrote.
struct TPDFXRefEntry {
  int32_t ObjNum = 0;
  int32_t GenNum = 0;
  int64_t ObjPos = 0;  // byte position of the object header
  bool InUse = false;
  int32_t ObjStrNum = 0;    // object stream holding a compressed object
  int32_t ObjStrIndex = 0;  // its index inside that object stream
  bool Compact = false;     // held in an object stream
};

}  // namespace folio::pdf

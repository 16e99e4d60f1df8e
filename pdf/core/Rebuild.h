#pragma once
// The damaged-file rebuild: when the cross-reference data of a file cannot
// be read, the loader rebuilds its object table from what a scan of the raw
// bytes finds: every object header (white space, object number, white
// space, generation number, white space, "obj", within 47 bytes before the
// "obj") and the text of the last trailer dictionary. Objects inside object
// streams have no header; the loader finds them through their streams.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/Object.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TTWKRawAnalyser : public TObject {
public:
  // Scans the whole stream from its start; never fails.
  void LoadFromStream(folio::TStream& Input);

  // Header Index in file order (0-based); 0 outside 0 .. ObjectCount - 1.
  // A number that is not a decimal number reads -1.
  int32_t GetObjNum(int32_t Index) const;
  int32_t GetGenNum(int32_t Index) const;
  // The position of the first digit of the header's object number.
  int64_t GetLocation(int32_t Index) const;

  int32_t ObjectCount() const { return FObjectCount; }
  // The text from the "<<" after the last "trailer" on, up to "startxref"
  // and at most 2048 bytes: the dictionary, which the parser closes when it
  // was cut short; empty when none.
  const std::string& Trailer() const { return FTrailer; }
  // The position of that "trailer", -1 when none.
  int64_t TrailerPos() const { return FTrailerPos; }
  // A log of the scan, cut short beyond kMaxDebugBytes.
  const std::string& Debug() const { return FDebug; }

  static constexpr size_t kMaxDebugBytes = 1 << 20;

private:
  // Whether the "o" at Pos starts the "obj" of an object header; Byte gives
  // the file's byte at a position (0 before the start).
  template <typename TByteAt>
  bool CheckCandidate(int64_t Pos, int64_t End, TByteAt ByteAt);
  void FindTrailer(folio::TStream& Input, int64_t Size);
  void AppendDebug(const std::string& Line);

  std::string FDebug;
  int32_t FObjectCount = 0;
  std::vector<int32_t> FObjNumList;
  std::vector<int32_t> FGenNumList;
  std::vector<int64_t> FLocationList;
  std::string FTrailer;
  int64_t FTrailerPos = -1;
};

}  // namespace folio::pdf

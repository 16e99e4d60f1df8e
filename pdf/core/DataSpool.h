#pragma once
// Large stream data kept out of memory: a document's structure appends them
// to one temporary file and reads them back, or copies them to the saved
// file, when they are needed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace folio::pdf {

class TPDFDataSpool {
public:
  TPDFDataSpool() = default;
  ~TPDFDataSpool();
  TPDFDataSpool(const TPDFDataSpool&) = delete;
  TPDFDataSpool& operator=(const TPDFDataSpool&) = delete;

  // Appends Data and answers the number of its range, or -1 when the file
  // cannot be made or written (the caller then keeps the data in memory).
  // The file is made on first use in the temporary folder, mode 0600, with
  // no name (or a name removed at once), so it goes away with the spool.
  int32_t Append(std::string_view Data);
  int64_t RangeLength(int32_t Range) const;
  // The bytes of a range; raises folio::Exception when they cannot be read.
  std::string Read(int32_t Range) const;
  // Writes the bytes of a range to Out; raises folio::Exception on failure.
  void CopyTo(int32_t Range, folio::TStream& Out) const;
  // The open file, -1 before the first Append.
  int Handle() const { return FHandle; }

private:
  struct TRange {
    int64_t Offset;
    int64_t Length;
  };
  bool Open();
  // Reads Length bytes at Offset into Target.
  void ReadAt(int64_t Offset, int64_t Length, char* Target) const;

  int FHandle = -1;
  int64_t FSize = 0;
  std::vector<TRange> FRanges;
};

}  // namespace folio::pdf

#pragma once
// A stream over a file descriptor that it owns: the base of the file streams
// that open their files in their own way (by a UTF-16 name, as a temporary
// file). Reads and writes loop until done, end of file or an error.
#include <cstdint>
#include <string>

#include "platform/Stream.h"

namespace folio {

// File-mode words of the run-time library: 0xFF00 creates (or empties) a
// file; otherwise the low two bits give the access and bits 4..7 the sharing,
// which is checked but has no effect on Linux.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
// Reading while others may read and write.
constexpr uint16_t fmReadShared = fmOpenRead | fmShareDenyNone;

// A descriptor for the file named in UTF-16, opened (or, for fmCreate,
// created) by a mode word; -1 with errno set (EINVAL for access 3 or a
// sharing value above 4).
int OpenFileByMode(const std::u16string& FileName, uint16_t Mode);

class THandleStream : public TStream {
public:
  // Takes over handle (-1: every operation fails).
  explicit THandleStream(int handle) : FHandle(handle) {}
  ~THandleStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  // The file gets newSize bytes and the position moves there; EOSError on failure.
  void SetSize(int64_t newSize) override;

  int Handle() const { return FHandle; }

private:
  int FHandle;
};

// EOSError carrying the system's message for an errno value.
[[noreturn]] void RaiseSystemError(int code);

}  // namespace folio

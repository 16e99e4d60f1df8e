/*
 * Turns a UTF-16 name and a mode word into a POSIX descriptor, and gives a stream that owns a
 * descriptor its reads, writes, seeks and resizing. OpenFileByMode reports failure as -1 with
 * errno set, and a stream given that value transfers nothing. Reads and writes show trouble only
 * by a short count, while SetSize throws through RaiseSystemError.
 */
#include "platform/HandleStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio {
namespace {

// One system call moves at most this much, so that counts fit ssize_t everywhere.
constexpr int64_t kLargestTransfer = int64_t{1} << 30;

}  // namespace

int OpenFileByMode(const std::u16string& FileName, uint16_t Mode) {
  const std::string path = WidePathToNative(FileName);
  // Tested first, because 0xFF00 has access 0 and sharing 0 and would pass below as a plain open
  // for reading.
  if (Mode == fmCreate) return CreateFileDescriptor(path);
  const unsigned access = Mode & 3u;
  const unsigned sharing = (Mode >> 4) & 0xFu;
  // For example, 0x0042 splits into access 2 and sharing 4 and passes; 0x0050 gives sharing 5 and
  // is refused.
  if (access == 3 || sharing > 4) {
    errno = EINVAL;
    return -1;
  }
  return OpenFileDescriptor(path, static_cast<TFileAccess>(access));
}

void RaiseSystemError(int code) {
  throw EOSError("System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code));
}

THandleStream::~THandleStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (FHandle < 0 || count <= 0) return 0;
  auto* target = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(FHandle, target + done, static_cast<size_t>(std::min(count - done, kLargestTransfer)));
    // A signal that arrives before any byte has moved is no failure, so the call is made again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (FHandle < 0 || count <= 0) return 0;
  const auto* source = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(FHandle, source + done, static_cast<size_t>(std::min(count - done, kLargestTransfer)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (FHandle < 0) return -1;
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  return ::lseek(FHandle, static_cast<off_t>(offset), whence);
}

int64_t THandleStream::GetSize() {
  struct stat st {};
  if (FHandle < 0 || ::fstat(FHandle, &st) != 0) return -1;
  return st.st_size;
}

void THandleStream::SetSize(int64_t newSize) {
  if (newSize < 0) RaiseSystemError(EINVAL);
  if (FHandle < 0) RaiseSystemError(EBADF);
  // ftruncate leaves the file offset alone, so the Seek below is what moves the position.
  if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0) RaiseSystemError(errno);
  Seek(newSize, TSeekOrigin::soBeginning);
}

}  // namespace folio

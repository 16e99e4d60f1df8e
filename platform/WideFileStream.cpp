/*
 * Opens the file before the base class is constructed, so a failed open throws and no stream comes
 * to exist without a valid handle.
 */
#include "platform/WideFileStream.h"

#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio {
namespace {

int OpenOrRaise(const std::u16string& FileName, uint16_t Mode) {
  const int fd = OpenFileByMode(FileName, Mode);
  if (fd >= 0) return fd;
  // Taken first, since expanding the name below may change errno.
  const std::string reason = std::strerror(errno);
  const std::string fullName = NativeExpandFileName(WidePathToNative(FileName));
  if (Mode == fmCreate) throw EFCreateError("Cannot create file \"" + fullName + "\". " + reason);
  throw EFOpenError("Cannot open file \"" + fullName + "\". " + reason);
}

}  // namespace

TWideFileStream::TWideFileStream(const std::u16string& FileName, uint16_t Mode)
    : THandleStream(OpenOrRaise(FileName, Mode)) {}

}  // namespace folio

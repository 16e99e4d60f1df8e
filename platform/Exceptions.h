#pragma once
// The error classes of the run-time layer. Each carries the message text the
// engine and the image layer report; callers catch them at their boundary.
#include <stdexcept>
#include <string>

namespace folio {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that is not a number of the asked kind.
class EConvertError : public Exception {
  using Exception::Exception;
};
// An index outside a list.
class EListError : public Exception {
  using Exception::Exception;
};
// A file that cannot be created or opened.
class EFCreateError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public Exception {
  using Exception::Exception;
};
// A system call that failed where the caller expects an exception.
class EOSError : public Exception {
  using Exception::Exception;
};
// A stream that delivered or took fewer bytes than asked for.
class EReadError : public Exception {
  using Exception::Exception;
};
class EWriteError : public Exception {
  using Exception::Exception;
};

}  // namespace folio

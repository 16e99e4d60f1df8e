#pragma once
// Files this process may not read, for the superuser too.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace folio::test {

// While it lives, the calling thread meets file modes as any user does: the
// capabilities that let the superuser pass them by are dropped from its
// effective set, and given back after. Other threads keep theirs.
class TFileModesBind {
public:
  TFileModesBind() {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    FHeader.pid = 0;
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct bound[2];
    std::memcpy(bound, FSaved, sizeof bound);
    for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      bound[capability / 32].effective &= ~(1u << (capability % 32));
    FDropped = ::syscall(SYS_capset, &FHeader, bound) == 0;
  }
  ~TFileModesBind() {
    if (FDropped) ::syscall(SYS_capset, &FHeader, FSaved);
  }
  TFileModesBind(const TFileModesBind&) = delete;
  TFileModesBind& operator=(const TFileModesBind&) = delete;
  // Whether file modes now bind this thread.
  bool Binds() const { return FDropped || ::geteuid() != 0; }

private:
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FDropped = false;
};

}  // namespace folio::test

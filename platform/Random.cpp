/*
 * Fills buffers with random bytes from the kernel, or from the replacement held in gSource under
 * gSourceLock. Strings and bounded numbers draw through SecureRandomBytes, so an installed source
 * governs them too.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include "platform/Exceptions.h"

namespace folio {
namespace {

std::mutex gSourceLock;
TRandomSource gSource;

void KernelRandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EOSError("getrandom failed");
    }
    out += got;
    count -= static_cast<size_t>(got);
  }
}

}  // namespace

void SecureRandomBytes(void* buffer, size_t count) {
  TRandomSource source;
  {
    std::lock_guard<std::mutex> guard(gSourceLock);
    // Copied so that the source runs with the lock released and may itself call these functions.
    source = gSource;
  }
  if (source) {
    source(buffer, count);
  } else {
    KernelRandomBytes(buffer, count);
  }
}

std::string SecureRandomString(size_t count) {
  std::string bytes(count, '\0');
  SecureRandomBytes(bytes.data(), count);
  return bytes;
}

uint32_t SecureRandomBelow(uint32_t bound) {
  if (bound <= 1) return 0;
  // Rejection sampling keeps the values uniform.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t value;
    SecureRandomBytes(&value, sizeof value);
    // With bound 10, limit is 4294967290; the six values from there up are drawn again, as they
    // would favour remainders 0 to 5.
    if (value < limit) return value % bound;
  }
}

void SetRandomSourceForTesting(TRandomSource source) {
  std::lock_guard<std::mutex> guard(gSourceLock);
  gSource = std::move(source);
}

}  // namespace folio

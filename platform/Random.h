#pragma once
// Random bytes for keys, initialisation vectors, salts, document IDs and
// unique names: the kernel's CSPRNG, replaceable by tests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace folio {

void SecureRandomBytes(void* buffer, size_t count);
std::string SecureRandomString(size_t count);
// A uniform value in 0..bound-1 (bound > 0).
uint32_t SecureRandomBelow(uint32_t bound);

// Tests install a deterministic source; an empty function restores the kernel's.
using TRandomSource = std::function<void(void* buffer, size_t count)>;
void SetRandomSourceForTesting(TRandomSource source);

}  // namespace folio

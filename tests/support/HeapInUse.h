#pragma once
// The bytes a test process holds on its heap now, under AddressSanitizer
// (its allocator's count) as in plain builds (glibc's): for tests that
// bound what an operation keeps, not how long it takes.
#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FOLIO_TEST_ASAN)
#define FOLIO_TEST_ASAN 1
#endif
#ifdef FOLIO_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace folio::test {

inline size_t HeapInUse() {
#ifdef FOLIO_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  // Blocks glibc maps on their own (large ones) count apart from the rest.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace folio::test

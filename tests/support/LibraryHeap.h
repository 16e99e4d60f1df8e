#pragma once
// The heap one shared library of the test process allocates, measured
// exactly: while a TLibraryHeapWatch lives, the library's calls to the C
// allocator (malloc, calloc, realloc, posix_memalign, aligned_alloc, free)
// go through counting wrappers, put in the library's table of imported
// functions. For tests that bound what a library will hold from what we
// weigh before calling it (its threads' allocations count too).
#include <cstdint>
#include <string>

namespace folio::test {

class TLibraryHeapWatch {
public:
  // Library: a part of the library's file name ("libopenjp2"); the watch
  // fails the test where no loaded library has it or it imports none of
  // the allocator's functions.
  explicit TLibraryHeapWatch(const std::string& Library);
  ~TLibraryHeapWatch();
  TLibraryHeapWatch(const TLibraryHeapWatch&) = delete;
  TLibraryHeapWatch& operator=(const TLibraryHeapWatch&) = delete;

  // The most the library held at once since the watch began, beyond what it
  // held then (blocks counted at the size the allocator gives them).
  int64_t Peak() const;
  // What it holds now, beyond what it held then.
  int64_t Held() const;

private:
  std::string fLibrary;
  int fSlots = 0;
};

}  // namespace folio::test

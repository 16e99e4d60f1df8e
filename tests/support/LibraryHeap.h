#pragma once
// The heap that shared libraries of this process allocate, measured exactly:
// while a TLibraryHeapWatch lives, the watched objects' calls to the C
// allocator (malloc, calloc, realloc, posix_memalign, aligned_alloc,
// memalign, free) go through counting wrappers, put in the objects' tables
// of imported functions (their threads' allocations count too). For tests
// that bound what a library will hold from what we weigh before calling it,
// and for the drivers of bench/ that measure a whole read's heap.
//
// Make and end a watch while no other thread calls into a watched object:
// the tables are written in place. One watch at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace folio::test {

class TLibraryHeapWatch {
public:
  // Libraries: parts of the file names of the shared libraries watched
  // ("libopenjp2"); none: every loaded object, the program itself too (the
  // whole process's heap, the allocator's own calls apart).
  explicit TLibraryHeapWatch(const std::vector<std::string>& Libraries = {});
  ~TLibraryHeapWatch();
  TLibraryHeapWatch(const TLibraryHeapWatch&) = delete;
  TLibraryHeapWatch& operator=(const TLibraryHeapWatch&) = delete;

  // Whether every library named is loaded and its calls to the allocator
  // are counted; an empty Problem() where they are.
  bool Watching() const { return fProblem.empty(); }
  const std::string& Problem() const { return fProblem; }

  // The most the watched objects held at once since the watch began, beyond
  // what they held then (blocks counted at the size the allocator gives
  // them).
  int64_t Peak() const;
  // What they hold now, beyond what they held then.
  int64_t Held() const;

private:
  std::string fProblem;
  bool fOwner = false;  // this watch wrote the tables (one at a time)
};

}  // namespace folio::test

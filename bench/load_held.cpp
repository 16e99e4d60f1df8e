// What reading one picture really holds, beside what its reader's header
// read says it holds (its weight): the header read and the load of the
// frame run as a conversion runs them, without a budget, and what they
// hold is measured outside the image layer's own bookkeeping: the peak,
// above its level before, of the heap (every allocation of the process
// counted as it is made and freed, as a heap profiler counts them) and of
// the memory mapped besides it (such as the HD Photo reader's shared
// picture). Frame N is read alone (an animation's frames before it are
// composed in its read). The process-wide tables that a run makes once for
// all its pictures (the CMYK transforms, the machine's memory read from its
// files) are made before. The resident memory's peak above its level before
// is given too: it adds the code run for the first time.
//
//   load_held [--frame N] IMG
//
// Prints one line: "weight W held H rss R" (bytes; W -1 where the header
// tells nothing), then " loaded" or " failed". Exit code 0 when the frame
// was loaded, 1 when not, 2 for a wrong command line.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/ImagePipeline.h"
#include "bench/FrameOption.h"
#include "imaging/io/bitops.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"
#include "platform/Files.h"

// ---------------------------------------------------------------------------
// The heap, counted: the allocation functions of the C library replaced by
// ones that count what they hand out, for every library of the process;
// and the anonymous mappings made besides.

extern "C" {
void* __libc_malloc(size_t Size);
void* __libc_calloc(size_t Count, size_t Size);
void* __libc_realloc(void* Block, size_t Size);
void* __libc_memalign(size_t Alignment, size_t Size);
void __libc_free(void* Block);
}

namespace {

std::atomic<int64_t> gHeap{0};
std::atomic<int64_t> gHeapPeak{0};

void Note(int64_t Bytes) {
  const int64_t now = gHeap.fetch_add(Bytes) + Bytes;
  int64_t peak = gHeapPeak.load();
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
}

void Count(void* Block, int Sign) {
  if (Block != nullptr) Note(Sign * static_cast<int64_t>(malloc_usable_size(Block)));
}

std::mutex gMappedLock;
std::map<void*, size_t> gMapped;

void* Counted(void* Block) {
  Count(Block, 1);
  return Block;
}

}  // namespace

extern "C" {
// Anonymous mappings made outside the heap, counted while they live (the
// heap's own mappings are made inside the C library and not seen here).
void* mmap(void* Address, size_t Length, int Protection, int Flags, int File, off_t Offset) {
  void* mapped = reinterpret_cast<void*>(syscall(SYS_mmap, Address, Length, Protection, Flags, File, Offset));
  if (mapped != MAP_FAILED && (Flags & MAP_ANONYMOUS) != 0) {
    const std::lock_guard lock(gMappedLock);
    gMapped[mapped] = Length;
    Note(static_cast<int64_t>(Length));
  }
  return mapped;
}
int munmap(void* Address, size_t Length) {
  {
    const std::lock_guard lock(gMappedLock);
    if (const auto mapping = gMapped.find(Address); mapping != gMapped.end()) {
      Note(-static_cast<int64_t>(mapping->second));
      gMapped.erase(mapping);
    }
  }
  return static_cast<int>(syscall(SYS_munmap, Address, Length));
}
void* malloc(size_t Size) { return Counted(__libc_malloc(Size)); }
void* calloc(size_t Count, size_t Size) { return Counted(__libc_calloc(Count, Size)); }
void free(void* Block) {
  Count(Block, -1);
  __libc_free(Block);
}
void* realloc(void* Block, size_t Size) {
  Count(Block, -1);
  void* moved = __libc_realloc(Block, Size);
  // A failed move leaves the block where it was.
  Count(moved != nullptr || Size == 0 ? moved : Block, 1);
  return moved;
}
void* memalign(size_t Alignment, size_t Size) { return Counted(__libc_memalign(Alignment, Size)); }
void* aligned_alloc(size_t Alignment, size_t Size) { return Counted(__libc_memalign(Alignment, Size)); }
int posix_memalign(void** Result, size_t Alignment, size_t Size) {
  void* block = __libc_memalign(Alignment, Size);
  if (block == nullptr) return ENOMEM;
  *Result = Counted(block);
  return 0;
}
void* valloc(size_t Size) { return Counted(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), Size)); }
}

namespace {

using namespace folio::app;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
int64_t StatusBytes(const char* Field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(Field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: load_held [--frame N] IMG\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const int frame = folio::bench::TakeFrameOption(argc, argv, i);
  if (argc - i != 1) return Usage();
  const std::u16string path = folio::NativePathToWide(argv[i]);
  TImageLayerSource source;
  try {
    const TFilePlan plan = source.Plan(path, frame > 0);
    std::string error;
    folio::imaging::LoadBuiltInCmykProfile();
    // The machine's memory, asked once for the process by the first read
    // and the first bitmap made.
    folio::imaging::PhysicalMemoryCap();
    { const folio::imaging::TPxBitmap first; }
    // From here on: what this frame's header read and load hold.
    std::ofstream("/proc/self/clear_refs") << "5";  // the resident peak starts anew
    const int64_t residentBefore = StatusBytes("VmRSS");
    gHeapPeak = gHeap.load();
    const int64_t heapBefore = gHeap.load();
    const auto unbounded = std::make_shared<folio::imaging::TLoadAllowance>(-1, -1);
    const folio::imaging::TLoadAllowanceScope scope(unbounded);
    const std::optional<TFrameCost> cost = source.FrameCost(path, plan, frame);
    folio::imaging::TPxBitmap loaded;
    const bool done = source.LoadFrame(path, plan, frame, loaded, error);
    std::printf("weight %lld held %lld rss %lld %s\n", static_cast<long long>(cost ? cost->LoadBytes : -1),
                static_cast<long long>(gHeapPeak.load() - heapBefore),
                static_cast<long long>(StatusBytes("VmHWM") - residentBefore), done ? "loaded" : "failed");
    return done ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "load_held: %s\n", e.what());
    return 1;
  }
}

// Counting wrappers put in a shared library's table of imported allocator
// functions (x86-64 ELF: its jump slots and global data relocations).
#include "tests/support/LibraryHeap.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace folio::test {
namespace {

using TMalloc = void* (*)(size_t);
using TCalloc = void* (*)(size_t, size_t);
using TRealloc = void* (*)(void*, size_t);
using TFree = void (*)(void*);
using TPosixMemalign = int (*)(void**, size_t, size_t);
using TAlignedAlloc = void* (*)(size_t, size_t);

// The allocator's own functions, as every other caller reaches them.
struct TAllocator {
  TMalloc Malloc = reinterpret_cast<TMalloc>(dlsym(RTLD_DEFAULT, "malloc"));
  TCalloc Calloc = reinterpret_cast<TCalloc>(dlsym(RTLD_DEFAULT, "calloc"));
  TRealloc Realloc = reinterpret_cast<TRealloc>(dlsym(RTLD_DEFAULT, "realloc"));
  TFree Free = reinterpret_cast<TFree>(dlsym(RTLD_DEFAULT, "free"));
  TPosixMemalign PosixMemalign = reinterpret_cast<TPosixMemalign>(dlsym(RTLD_DEFAULT, "posix_memalign"));
  TAlignedAlloc AlignedAlloc = reinterpret_cast<TAlignedAlloc>(dlsym(RTLD_DEFAULT, "aligned_alloc"));
};
const TAllocator& Allocator() {
  static const TAllocator allocator;
  return allocator;
}

std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gPeak{0};

void Count(int64_t Bytes) {
  const int64_t held = gHeld.fetch_add(Bytes) + Bytes;
  int64_t peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
}
int64_t SizeOf(void* Block) { return Block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(Block)); }

void* CountedMalloc(size_t Bytes) {
  void* block = Allocator().Malloc(Bytes);
  Count(SizeOf(block));
  return block;
}
void* CountedCalloc(size_t Count_, size_t Bytes) {
  void* block = Allocator().Calloc(Count_, Bytes);
  Count(SizeOf(block));
  return block;
}
void* CountedRealloc(void* Block, size_t Bytes) {
  const int64_t before = SizeOf(Block);
  void* moved = Allocator().Realloc(Block, Bytes);
  if (moved != nullptr || Bytes == 0) Count(SizeOf(moved) - before);
  return moved;
}
void CountedFree(void* Block) {
  Count(-SizeOf(Block));
  Allocator().Free(Block);
}
int CountedPosixMemalign(void** Block, size_t Alignment, size_t Bytes) {
  const int result = Allocator().PosixMemalign(Block, Alignment, Bytes);
  if (result == 0) Count(SizeOf(*Block));
  return result;
}
void* CountedAlignedAlloc(size_t Alignment, size_t Bytes) {
  void* block = Allocator().AlignedAlloc(Alignment, Bytes);
  Count(SizeOf(block));
  return block;
}

struct TWrapper {
  const char* Name;
  void* Function;
};
const TWrapper kWrappers[] = {{"malloc", reinterpret_cast<void*>(&CountedMalloc)},
                              {"calloc", reinterpret_cast<void*>(&CountedCalloc)},
                              {"realloc", reinterpret_cast<void*>(&CountedRealloc)},
                              {"free", reinterpret_cast<void*>(&CountedFree)},
                              {"posix_memalign", reinterpret_cast<void*>(&CountedPosixMemalign)},
                              {"aligned_alloc", reinterpret_cast<void*>(&CountedAlignedAlloc)}};

// A slot of the library's table and what it held before the watch.
struct TTableSlot {
  void** Address;
  void* Before;
};
std::mutex gLock;
std::vector<TTableSlot> gSlots;

void Write(void** Address, void* Value) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(Address) & ~static_cast<uintptr_t>(page - 1));
  // The table may be read-only once the loader has filled it.
  mprotect(start, static_cast<size_t>(page) * 2, PROT_READ | PROT_WRITE);
  __atomic_store_n(Address, Value, __ATOMIC_SEQ_CST);
}

struct TSearch {
  const std::string* Library;
  bool Found = false;
};

int Patch(struct dl_phdr_info* Info, size_t, void* Data) {
  auto& search = *static_cast<TSearch*>(Data);
  if (Info->dlpi_name == nullptr || std::strstr(Info->dlpi_name, search.Library->c_str()) == nullptr) return 0;
  search.Found = true;
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < Info->dlpi_phnum; ++i) {
    if (Info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(Info->dlpi_addr + Info->dlpi_phdr[i].p_vaddr);
  }
  if (dynamic == nullptr) return 1;
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
        break;
      case DT_STRTAB:
        names = reinterpret_cast<const char*>(d->d_un.d_ptr);
        break;
      case DT_JMPREL:
        tables[0] = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr);
        break;
      case DT_PLTRELSZ:
        sizes[0] = d->d_un.d_val;
        break;
      case DT_RELA:
        tables[1] = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr);
        break;
      case DT_RELASZ:
        sizes[1] = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || names == nullptr) return 1;
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& rela = tables[t][i];
      const auto type = ELF64_R_TYPE(rela.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      const char* name = names + symbols[ELF64_R_SYM(rela.r_info)].st_name;
      for (const TWrapper& wrapper : kWrappers) {
        if (std::strcmp(name, wrapper.Name) != 0) continue;
        auto** address = reinterpret_cast<void**>(Info->dlpi_addr + rela.r_offset);
        gSlots.push_back({address, *address});
        Write(address, wrapper.Function);
      }
    }
  }
  return 1;
}

}  // namespace

TLibraryHeapWatch::TLibraryHeapWatch(const std::string& Library) : fLibrary(Library) {
  (void)Allocator();
  const std::lock_guard<std::mutex> lock(gLock);
  EXPECT_TRUE(gSlots.empty()) << "one watch at a time";
  gHeld = 0;
  gPeak = 0;
  TSearch search{&fLibrary};
  dl_iterate_phdr(&Patch, &search);
  fSlots = static_cast<int>(gSlots.size());
  EXPECT_TRUE(search.Found) << Library << " is not loaded";
  EXPECT_GT(fSlots, 0) << Library << " imports no allocator function";
}

TLibraryHeapWatch::~TLibraryHeapWatch() {
  const std::lock_guard<std::mutex> lock(gLock);
  for (const TTableSlot& slot : gSlots) Write(slot.Address, slot.Before);
  gSlots.clear();
}

int64_t TLibraryHeapWatch::Peak() const { return gPeak.load(); }
int64_t TLibraryHeapWatch::Held() const { return gHeld.load(); }

}  // namespace folio::test

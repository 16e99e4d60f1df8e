// Counting wrappers put in shared objects' tables of imported allocator
// functions (x86-64 ELF: their jump slots and global data relocations).
#include "tests/support/LibraryHeap.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
  // Looked up by name at run time: with no library named, the program's own slots are replaced
  // too, and a wrapper that called malloc through such a slot would reach itself without end.
  TMalloc Malloc = reinterpret_cast<TMalloc>(dlsym(RTLD_DEFAULT, "malloc"));
  TCalloc Calloc = reinterpret_cast<TCalloc>(dlsym(RTLD_DEFAULT, "calloc"));
  TRealloc Realloc = reinterpret_cast<TRealloc>(dlsym(RTLD_DEFAULT, "realloc"));
  TFree Free = reinterpret_cast<TFree>(dlsym(RTLD_DEFAULT, "free"));
  TPosixMemalign PosixMemalign = reinterpret_cast<TPosixMemalign>(dlsym(RTLD_DEFAULT, "posix_memalign"));
  TAlignedAlloc AlignedAlloc = reinterpret_cast<TAlignedAlloc>(dlsym(RTLD_DEFAULT, "aligned_alloc"));
  TAlignedAlloc Memalign = reinterpret_cast<TAlignedAlloc>(dlsym(RTLD_DEFAULT, "memalign"));
};
const TAllocator& Allocator() {
  static const TAllocator allocator;
  return allocator;
}

// Signed, since a block allocated before the watch and freed during it is subtracted without ever
// having been added, which can take the count below zero.
std::atomic<int64_t> gHeapHeld{0};
std::atomic<int64_t> gHeapPeak{0};

// fetch_add returns the old total, so held is the total this very call produced, whatever other
// threads do. A failed exchange reloads peak, and the loop ends once a peak at least as high is
// stored. With held 100 and peak 120, adding 50 makes both 150; taking 30 away leaves the peak at
// 150.
void CountHeap(int64_t Bytes) {
  const int64_t held = gHeapHeld.fetch_add(Bytes) + Bytes;
  int64_t peak = gHeapPeak.load();
  while (held > peak && !gHeapPeak.compare_exchange_weak(peak, held)) {
  }
}
// Allocation and release both measure a block this way, so they cancel exactly; the size asked for
// is not known at free. Null counts 0, which covers failed allocations and free(nullptr).
int64_t BlockBytes(void* Block) { return Block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(Block)); }

void* CountedMalloc(size_t Bytes) {
  void* block = Allocator().Malloc(Bytes);
  CountHeap(BlockBytes(block));
  return block;
}
void* CountedCalloc(size_t Count, size_t Bytes) {
  void* block = Allocator().Calloc(Count, Bytes);
  CountHeap(BlockBytes(block));
  return block;
}
void* CountedRealloc(void* Block, size_t Bytes) {
  // Read before the call, because realloc may free the old block. Only the difference is counted:
  // a block growing from 112 to 160 usable bytes adds 48.
  const int64_t before = BlockBytes(Block);
  void* moved = Allocator().Realloc(Block, Bytes);
  // A failed realloc keeps the block; realloc(Block, 0) frees it.
  if (moved != nullptr || Bytes == 0) CountHeap(BlockBytes(moved) - before);
  return moved;
}
void CountedFree(void* Block) {
  // The size has to be taken while the block is still allocated.
  CountHeap(-BlockBytes(Block));
  Allocator().Free(Block);
}
int CountedPosixMemalign(void** Block, size_t Alignment, size_t Bytes) {
  const int result = Allocator().PosixMemalign(Block, Alignment, Bytes);
  // On failure *Block holds nothing usable, so it is read only after a result of 0.
  if (result == 0) CountHeap(BlockBytes(*Block));
  return result;
}
void* CountedAlignedAlloc(size_t Alignment, size_t Bytes) {
  void* block = Allocator().AlignedAlloc(Alignment, Bytes);
  CountHeap(BlockBytes(block));
  return block;
}
void* CountedMemalign(size_t Alignment, size_t Bytes) {
  void* block = Allocator().Memalign(Alignment, Bytes);
  CountHeap(BlockBytes(block));
  return block;
}

struct TWrapper {
  const char* Name;
  void* Function;
};
// Names are compared whole with the symbols an object imports. An allocation counts only where the
// object whose code makes the call is watched: memory that strdup takes inside the C library is
// not added, though a watched object's free of it is subtracted.
const TWrapper kWrappers[] = {{"malloc", reinterpret_cast<void*>(&CountedMalloc)},
                              {"calloc", reinterpret_cast<void*>(&CountedCalloc)},
                              {"realloc", reinterpret_cast<void*>(&CountedRealloc)},
                              {"free", reinterpret_cast<void*>(&CountedFree)},
                              {"posix_memalign", reinterpret_cast<void*>(&CountedPosixMemalign)},
                              {"aligned_alloc", reinterpret_cast<void*>(&CountedAlignedAlloc)},
                              {"memalign", reinterpret_cast<void*>(&CountedMemalign)}};

// A slot of an object's table, what it held before the watch, and whether
// the loader made its page read-only once it filled it (RELRO).
struct TTableSlot {
  void** Address;
  void* Wrapper;
  // Null until the constructor has collected all slots and reads them in one pass.
  void* Before;
  bool ReadOnly;
};

// Puts Value in the slot; false where its page cannot be made writable.
bool WriteSlot(const TTableSlot& Slot, void* Value) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // mprotect works on whole pages, so the address is rounded down: with 4096-byte pages, 0x5678
  // gives 0x5000. The pointer is stored atomically, so a thread calling through the slot meets the
  // old function or the new one, never a mixture.
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(Slot.Address) & ~(page - 1));
  if (Slot.ReadOnly && mprotect(start, page, PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(Slot.Address, Value, __ATOMIC_SEQ_CST);
  if (Slot.ReadOnly) mprotect(start, page, PROT_READ);
  return true;
}

// Held while a watch is set up or taken down; it guards the active flag and the slot table, which
// all watches share.
std::mutex gWatchLock;
bool gWatchActive = false;
// A fixed table: a watch allocates nothing while it writes the slots.
constexpr size_t kMostSlots = 4096;
TTableSlot gSlots[kMostSlots];
size_t gSlotCount = 0;

// Handed through dl_iterate_phdr's data pointer; Found[i] belongs to Libraries[i].
struct TSearch {
  const std::vector<std::string>* Libraries;
  std::vector<bool> Found;
  bool Full = false;
};

// The object's name matches a library watched: any object but the loader's
// own where no library is named.
bool Watched(const char* Name, TSearch& Search) {
  if (Search.Libraries->empty()) {
    return std::strstr(Name, "ld-linux") == nullptr && std::strstr(Name, "linux-vdso") == nullptr;
  }
  bool watched = false;
  // No stop at the first match: one file may match several of the names, and each must be marked
  // found or the constructor reports it as not loaded.
  for (size_t i = 0; i < Search.Libraries->size(); ++i) {
    if (std::strstr(Name, (*Search.Libraries)[i].c_str()) != nullptr) {
      Search.Found[i] = true;
      watched = true;
    }
  }
  return watched;
}

// Called by dl_iterate_phdr once per loaded object; 0 goes on to the next object, anything else
// ends the walk. It finds the object's dynamic section, takes its symbol and relocation tables
// from there, and records each slot that imports an allocator function, writing to none.
int CollectSlots(struct dl_phdr_info* Info, size_t, void* Data) {
  auto& search = *static_cast<TSearch*>(Data);
  const char* name = Info->dlpi_name != nullptr ? Info->dlpi_name : "";
  // The program itself has no name; a library named is always a file.
  if ((name[0] != '\0' || !search.Libraries->empty()) && !Watched(name, search)) return 0;
  const ElfW(Dyn)* dynamic = nullptr;
  uintptr_t relroFrom = 0, relroTo = 0;
  for (int i = 0; i < Info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = Info->dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(Info->dlpi_addr + header.p_vaddr);
    if (header.p_type == PT_GNU_RELRO) {
      relroFrom = Info->dlpi_addr + header.p_vaddr;
      relroTo = relroFrom + header.p_memsz;
    }
  }
  if (dynamic == nullptr) return 0;
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  // glibc has already added the load address to these table pointers, so they are used as they
  // stand, unlike the header addresses above and r_offset below.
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
  if (symbols == nullptr || names == nullptr) return 0;
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    // The table sizes are in bytes: 240 bytes of 24-byte entries make 10 relocations.
    for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& rela = tables[t][i];
      const auto type = ELF64_R_TYPE(rela.r_info);
      // Other kinds, such as a function's address stored in plain data, stay as they are, and
      // calls through them are not counted.
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(rela.r_info)];
      if (symbol.st_shndx != SHN_UNDEF) continue;  // the object's own function, not an import
      const char* symbolName = names + symbol.st_name;
      for (const TWrapper& wrapper : kWrappers) {
        if (std::strcmp(symbolName, wrapper.Name) != 0) continue;
        // The constructor turns this into a problem, so a partly collected table is never put to
        // use.
        if (gSlotCount == kMostSlots) {
          search.Full = true;
          return 1;
        }
        const auto address = Info->dlpi_addr + rela.r_offset;
        gSlots[gSlotCount++] = {reinterpret_cast<void**>(address), wrapper.Function, nullptr,
                                address >= relroFrom && address < relroTo};
      }
    }
  }
  return 0;
}

}  // namespace

// The real functions are resolved before any slot changes. On each failure fProblem is set and
// fOwner stays false, so the destructor leaves the tables alone.
TLibraryHeapWatch::TLibraryHeapWatch(const std::vector<std::string>& Libraries) {
  (void)Allocator();
  const std::lock_guard<std::mutex> lock(gWatchLock);
  if (gWatchActive) {
    fProblem = "another heap watch is active";
    return;
  }
  gSlotCount = 0;
  TSearch search{&Libraries, std::vector<bool>(Libraries.size(), false)};
  dl_iterate_phdr(&CollectSlots, &search);
  for (size_t i = 0; i < Libraries.size(); ++i) {
    if (!search.Found[i]) fProblem += Libraries[i] + " is not loaded; ";
  }
  if (search.Full) fProblem += "too many allocator imports; ";
  if (gSlotCount == 0) fProblem += "no allocator function is imported; ";
  if (!fProblem.empty()) return;
  // Reset before the first slot is written, as a watched object's thread may count from that
  // moment on.
  gHeapHeld = 0;
  gHeapPeak = 0;
  // Every slot is read before any is written: a wrapper in place already
  // (a slot two relocations share) would be restored as the original.
  for (size_t i = 0; i < gSlotCount; ++i) gSlots[i].Before = __atomic_load_n(gSlots[i].Address, __ATOMIC_SEQ_CST);
  // If slot 5 cannot be written, slots 4 down to 0 get their old functions back, so no wrapper
  // stays behind without an owner.
  for (size_t i = 0; i < gSlotCount; ++i) {
    if (!WriteSlot(gSlots[i], gSlots[i].Wrapper)) {
      fProblem = "an allocator import cannot be written";
      while (i-- > 0) WriteSlot(gSlots[i], gSlots[i].Before);
      return;
    }
  }
  fOwner = true;
  gWatchActive = true;
}

TLibraryHeapWatch::~TLibraryHeapWatch() {
  // A watch that failed, or was refused because another is active, must not undo the active one's
  // slots.
  if (!fOwner) return;
  const std::lock_guard<std::mutex> lock(gWatchLock);
  for (size_t i = gSlotCount; i-- > 0;) WriteSlot(gSlots[i], gSlots[i].Before);
  gSlotCount = 0;
  gWatchActive = false;
}

// Both figures are process-wide: a watch refused because another is active reads that other's
// numbers.
int64_t TLibraryHeapWatch::Peak() const { return gHeapPeak.load(); }
int64_t TLibraryHeapWatch::Held() const { return gHeapHeld.load(); }

}  // namespace folio::test

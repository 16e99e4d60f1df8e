/*
 * Stores pixel data in a stream, on disk or in memory, and lends byte ranges of it as heap
 * buffers. AllocateFile draws a name, makes the stream and gives it its size. Map copies a range
 * out and records it in a list; UnMap looks the pointer up there and writes the bytes back if they
 * were lent for writing. Both copy routines return the lent buffers first, so the stream holds
 * their changes before it is read. A disk file loses its name during creation, so its data lives
 * as long as the descriptor.
 */
#include "imaging/io/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "imaging/io/pxstreams.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/SystemInfo.h"

namespace folio::imaging {
namespace {

// Names drawn before giving up: only a folder crowded with our pattern, or a
// random source that repeats itself, gets that far.
constexpr int kNameDraws = 1000;
constexpr int kCreateAttempts = 100;
constexpr int64_t kCopyChunk = 1048576;

// Creates name exclusively (O_EXCL also refuses a dangling link, O_NOFOLLOW
// any link), owner-only, and unlinks it at once; -1 on failure. The name is
// unlinked only while it still denotes the file just made.
int CreateExclusiveUnlinked(const std::string& name) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec, where it would hold the disk
  // space of the unlinked file.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat named {};
  // Device and inode together identify a file. If they differ, the name now belongs to something
  // else and is left in place.
  if (::fstat(fd, &own) != 0 || ::lstat(name.c_str(), &named) != 0 || own.st_dev != named.st_dev ||
      own.st_ino != named.st_ino || ::unlink(name.c_str()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// lstat does not follow links, so a dangling link counts as taken, just as O_EXCL treats it.
bool NameIsTaken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

// "/tmp" becomes "/tmp/". An empty folder stays empty, since a lone "/" would move the names to
// the root.
std::string WithTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

std::string MakeTemporaryFileName(const std::string& Descriptor, const std::string& Folder) {
  std::string name;
  for (int draw = 0; draw < kNameDraws; ++draw) {
    char digits[16];
    // The largest number drawn, 2147483646, prints as 7FFFFFFE and 255 as 000000FF, so eight
    // digits and the terminator fit.
    std::snprintf(digits, sizeof digits, "%08X", SecureRandomBelow(2147483647u));
    name = Folder + Descriptor + "-" + digits + ".tmp";
    // The name can still be taken between this check and the creation; the exclusive open decides.
    // After the last draw even an existing name is returned.
    if (!NativeFileExists(name)) break;
  }
  return name;
}

int64_t QueryPhysicalMemory(bool Available) { return Available ? PhysicalMemoryAvailable() : PhysicalMemoryTotal(); }

TPxTemporaryFileStream::TPxTemporaryFileStream(const std::string& FileName)
    : THandleStream(CreateExclusiveUnlinked(FileName)) {
  if (Handle() < 0) throw EFCreateError("Unable to create " + FileName);
}

void TPxTemporaryFileStream::SetSize(int64_t NewSize) {
  const int64_t current = GetSize();
  if (NewSize > current && current >= 0) {
    // Refused up front: reserving until the disk is full would starve everybody else first.
    struct statvfs space {};
    // Counted in whole blocks: growing by 40960 bytes with 4096-byte blocks needs 10, which is
    // refused with 10 available and accepted with 11. If the query fails, the reservation below
    // decides.
    if (::fstatvfs(Handle(), &space) == 0 && space.f_frsize > 0 &&
        static_cast<uint64_t>(NewSize - current) / space.f_frsize >= static_cast<uint64_t>(space.f_bavail)) {
      RaiseSystemError(ENOSPC);
    }
    // posix_fallocate returns its error number and does not set errno.
    if (const int error = ::posix_fallocate(Handle(), 0, static_cast<off_t>(NewSize)); error != 0) {
      RaiseSystemError(error);
    }
  }
  THandleStream::SetSize(NewSize);
}

TPxFileBuffer::TPxFileBuffer() = default;

TPxFileBuffer::~TPxFileBuffer() { DeAllocate(); }

bool TPxFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  // The old content goes first, so after a failure the buffer is unallocated and does not fall
  // back to the earlier stream.
  DeAllocate();
  if (InSize < 0) return false;
  try {
    const std::string folder = WithTrailingSeparator(TemporaryFolder.empty() ? NativeTempFolder() : TemporaryFolder);
    if (UseDisk) {
      for (int attempt = 1;; ++attempt) {
        fFileName = MakeTemporaryFileName(Descriptor, folder);
        try {
          fSimFile = std::make_unique<TPxTemporaryFileStream>(fFileName);
          break;
        } catch (const EFCreateError&) {
          // Somebody else holds the name (a file or a link): draw another one.
          if (attempt >= kCreateAttempts || !NameIsTaken(fFileName)) throw;
        }
      }
    } else {
      fFileName = MakeTemporaryFileName(Descriptor, folder);
      fSimFile = std::make_unique<TMemoryStream>();
    }
    fSimFile->SetSize(InSize);
    return true;
  } catch (const std::exception&) {
    // A half-made file would only hold on to disk space.
    DeAllocate();
    return false;
  }
}

void TPxFileBuffer::ReAllocateFile(int64_t NewSize) {
  if (fSimFile) fSimFile->SetSize(NewSize);
}

void TPxFileBuffer::DeAllocate() {
  if (!fSimFile) return;
  fMapped.clear();
  fSimFile.reset();
}

uint8_t* TPxFileBuffer::Map(int64_t InPos, int64_t InSize, TPxDataAccess DataAccess) {
  const size_t size = static_cast<size_t>(std::max<int64_t>(InSize, 0));
  const bool read = fSimFile && HasAccess(DataAccess, pxdRead);
  // A buffer that is not read gets zeros, so a partly written row never carries stale heap bytes.
  auto buffer = read ? std::make_unique_for_overwrite<uint8_t[]>(size) : std::make_unique<uint8_t[]>(size);
  if (read) {
    if (fSimFile->Seek(InPos, TSeekOrigin::soBeginning) != InPos) throw EReadError("Stream read error");
    fSimFile->ReadBuffer(buffer.get(), InSize);
  }
  // The list owns the buffer through a pointer, so the address handed out stays valid when the
  // vector grows.
  fMapped.push_back(TMapping{InPos, InSize, std::move(buffer), DataAccess});
  return fMapped.back().Buffer.get();
}

void TPxFileBuffer::UnMap(uint8_t* ptr) {
  const auto found =
      std::find_if(fMapped.begin(), fMapped.end(), [ptr](const TMapping& m) { return m.Buffer.get() == ptr; });
  if (found == fMapped.end()) throw EListError("List index out of bounds (-1)");
  // The entry leaves the list before the write, so the buffer is freed even when the write throws.
  const TMapping mapping = std::move(*found);
  fMapped.erase(found);
  if (fSimFile && HasAccess(mapping.Access, pxdWrite)) {
    if (fSimFile->Seek(mapping.Position, TSeekOrigin::soBeginning) != mapping.Position) {
      throw EWriteError("Stream write error");
    }
    fSimFile->WriteBuffer(mapping.Buffer.get(), mapping.Size);
  }
}

// Goes from newest to oldest: where two writable ranges overlap, the one lent first is written
// last and its bytes remain.
void TPxFileBuffer::UnMapAll() {
  if (!fSimFile) return;
  while (!fMapped.empty()) UnMap(fMapped.back().Buffer.get());
}

void TPxFileBuffer::CopyTo(TPxFileBuffer& Dest, int64_t InPos, int64_t InSize) {
  if (!fSimFile || !Dest.fSimFile || &Dest == this) return;
  UnMapAll();
  // Dest's buffers must be written before the copy; returned later, they would overwrite the
  // copied bytes.
  Dest.UnMapAll();
  fSimFile->Seek(InPos, TSeekOrigin::soBeginning);
  Dest.fSimFile->Seek(InPos, TSeekOrigin::soBeginning);
  if (InSize <= 0) return;
  auto chunk = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::min(InSize, kCopyChunk)));
  for (int64_t done = 0; done < InSize;) {
    // 2500000 bytes go as 1048576, 1048576 and 402848. Each stream advances by itself, so one seek
    // at the start is enough.
    const int64_t piece = std::min(InSize - done, kCopyChunk);
    fSimFile->ReadBuffer(chunk.get(), piece);
    Dest.fSimFile->WriteBuffer(chunk.get(), piece);
    done += piece;
  }
}

void TPxFileBuffer::CopyTo(TStream& Dest, int64_t InPos, int64_t InSize) {
  if (!fSimFile) return;
  UnMapAll();
  fSimFile->Seek(InPos, TSeekOrigin::soBeginning);
  CopyStreamData(Dest, *fSimFile, InSize);
}

}  // namespace folio::imaging

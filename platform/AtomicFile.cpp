/*
 * Writes a file so that its name shows either the old content or the complete new one. Data pass
 * through a buffering stream into a hidden temporary file beside the target, which is then synced,
 * given its permissions and renamed over the target. The calls go in the order Open, Stream,
 * Commit; a writer dropped before Commit removes its temporary file. A write error stays recorded
 * in the stream, so Commit refuses the file even if the caller ignored a short write.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"
#include "platform/Random.h"

namespace folio {
namespace {

// One system call moves at most this much, so that counts fit ssize_t everywhere.
constexpr size_t kLargestWrite = size_t{1} << 30;
// Room left in a file name for the temporary file's dot, tag and suffix.
constexpr size_t kLongestBaseName = 200;

// The process's umask, read without changing it (umask(2) cannot only read).
mode_t CurrentUmask() {
  // The line reads like "Umask: 0022" and is parsed as octal after its six-character label.
  // Without such a line the common default 022 is assumed.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
  }
  return 022;
}

// Gives "." for "a.txt", "/" for "/a.txt" and "/tmp" for "/tmp/a.txt", so the result can be opened
// as a folder in each case.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomTag() {
  static std::atomic<uint32_t> counter{0};
  const std::string bytes = SecureRandomString(4);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  // Four bytes become eight hex digits. The unsigned type keeps the shift from giving a negative
  // index for bytes above 127.
  for (unsigned char c : bytes) {
    tag.push_back(kHex[c >> 4]);
    tag.push_back(kHex[c & 15]);
  }
  // The counter keeps names apart even when the random source repeats itself.
  tag.push_back('-');
  tag += std::to_string(counter.fetch_add(1));
  return tag;
}

}  // namespace

// ------------------------------------------------------------ TBufferedWriteStream

TBufferedWriteStream::TBufferedWriteStream(int handle, size_t bufferSize)
    : FHandle(handle), FBuffer(std::max<size_t>(bufferSize, 1)) {
  // The handle may already stand past the start of the file. From here on FPosition counts
  // buffered bytes too, so it runs ahead of the system's offset by FUsed.
  const off_t start = handle >= 0 ? ::lseek(handle, 0, SEEK_CUR) : -1;
  FPosition = start > 0 ? start : 0;
}

int64_t TBufferedWriteStream::Read(void*, int64_t) { return 0; }

bool TBufferedWriteStream::WriteOut(const char* data, size_t count) {
  if (FHandle < 0) FFailed = true;
  if (FFailed) return false;
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(FHandle, data + done, std::min(count - done, kLargestWrite));
    // A signal before any byte was moved is no error, so the call is repeated; a partial write
    // simply continues from done.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      FFailed = true;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  // The file is synced when it is complete: writing back what has come so
  // far lets the disk work while the caller makes the rest, so that the sync
  // waits for little. A file system that cannot is synced at the end alone.
  FUnflushedBytes += count;
  if (FUnflushedBytes >= kWritebackStep) {
    ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
    FUnflushedBytes = 0;
  }
  return true;
}

bool TBufferedWriteStream::Flush() {
  if (FUsed == 0) return !FFailed;
  const bool ok = WriteOut(FBuffer.data(), FUsed);
  // The buffer is emptied even on failure. The lost bytes are not retried, but FFailed makes later
  // calls fail as well.
  FUsed = 0;
  return ok;
}

int64_t TBufferedWriteStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FFailed) return 0;
  const auto* source = static_cast<const char*>(buffer);
  const auto size = static_cast<size_t>(count);
  // With 8 bytes of buffer and 5 used, a write of 4 exceeds the 3 left, so the 5 are flushed and
  // the 4 are buffered. A write of 8 or more goes straight out, and anything buffered has been
  // flushed before it, which keeps the order.
  if (size > FBuffer.size() - FUsed) {
    if (!Flush()) return 0;
  }
  if (size >= FBuffer.size()) {
    if (!WriteOut(source, size)) return 0;
  } else {
    std::memcpy(FBuffer.data() + FUsed, source, size);
    FUsed += size;
  }
  FPosition += count;
  return count;
}

int64_t TBufferedWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Asking for the position needs no system call and leaves the buffer alone. Any other seek
  // flushes first, since the buffered bytes belong at the old offset.
  if (origin == TSeekOrigin::soCurrent && offset == 0) return FPosition;
  if (!Flush()) return -1;
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  const off_t moved = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (moved < 0) return -1;
  FPosition = moved;
  return FPosition;
}

int64_t TBufferedWriteStream::GetSize() {
  struct stat st {};
  // Flushing first makes the size include bytes still in the buffer.
  if (!Flush() || ::fstat(FHandle, &st) != 0) return -1;
  return st.st_size;
}

void TBufferedWriteStream::SetSize(int64_t newSize) {
  if (newSize < 0) RaiseSystemError(EINVAL);
  if (!Flush()) RaiseSystemError(EIO);
  if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0) RaiseSystemError(errno);
  // ftruncate does not move the offset, so the stream is placed at the new end.
  Seek(newSize, TSeekOrigin::soBeginning);
}

// ---------------------------------------------------------------- TAtomicFileWriter

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

bool TAtomicFileWriter::Open(const std::string& Target, const std::vector<std::string>& Inputs) {
  Discard();
  if (Target.empty() || Target.back() == '/') return false;
  // Refuses a target that is also an input, which the commit would otherwise replace.
  for (const std::string& input : Inputs) {
    if (!input.empty() && NativeSameFile(Target, input)) return false;
  }
  // Writing through a symbolic link replaces the file it names, not the link.
  std::string target = Target;
  struct stat st {};
  if (::lstat(Target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(Target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;

  // The temporary file shares the target's folder because rename cannot cross file systems.
  // Cutting the base to 200 bytes leaves the name at most 1 + 200 + 1 + 19 + 4 = 225 bytes, under
  // the usual limit of 255.
  const std::string folder = FolderOf(target);
  const std::string base = BaseNameOf(target).substr(0, kLongestBaseName);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = folder;
    if (name.back() != '/') name.push_back('/');
    name += std::string(".") + base + "." + RandomTag() + ".tmp";
    // O_EXCL guarantees a new file, so a name already taken gives EEXIST and another tag is tried.
    // Mode 0600 keeps the content private until Commit sets the final mode.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      FHandle = fd;
      FTemporaryName = std::move(name);
      FTargetName = std::move(target);
      FStream = std::make_unique<TBufferedWriteStream>(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

TStream& TAtomicFileWriter::Stream() {
  if (!FStream) throw EFCreateError("The file is not open");
  return *FStream;
}

bool TAtomicFileWriter::Commit() {
  if (FHandle < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  bool ok = FStream->Flush() && ::fsync(FHandle) == 0;
  if (ok) {
    struct stat st {};
    // An existing regular file passes on its permission bits; a new one gets the usual default,
    // for example 0666 & ~022 = 0644.
    const mode_t mode =
        ::stat(FTargetName.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0777) : (0666 & ~CurrentUmask());
    ok = ::fchmod(FHandle, mode) == 0;
  }
  FStream.reset();
  const int handle = FHandle;
  // Cleared before closing, so that a later Discard does not close the same number twice.
  FHandle = -1;
  if (::close(handle) != 0) ok = false;
  if (ok && ::rename(FTemporaryName.c_str(), FTargetName.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(FTemporaryName.c_str());
    FTemporaryName.clear();
    return false;
  }
  // The temporary name no longer exists after the rename, so Discard must have nothing to unlink.
  FTemporaryName.clear();
  // The new name must survive a crash too; a folder that cannot be synced
  // still holds the renamed file.
  const int folder = ::open(FolderOf(FTargetName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

void TAtomicFileWriter::CloseHandle() {
  FStream.reset();
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

void TAtomicFileWriter::Discard() {
  CloseHandle();
  if (!FTemporaryName.empty()) ::unlink(FTemporaryName.c_str());
  FTemporaryName.clear();
}

bool WriteFileAtomically(const std::string& Target, const std::function<bool(TStream&)>& Write,
                         const std::vector<std::string>& Inputs) {
  TAtomicFileWriter writer;
  if (!writer.Open(Target, Inputs)) return false;
  // On an early return or an exception from Write, the writer's destructor removes the temporary
  // file and the target stays as it was.
  if (!Write(writer.Stream())) return false;
  return writer.Commit();
}

}  // namespace folio

// The spool file of large stream data: unnamed where the file system allows
// it, else created exclusively (never through a link) and unlinked at once.
#include "pdf/core/DataSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pdf/core/Buffer.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

// Stores blocks of data end to end in one temporary file and gives them back by number. Append
// opens the file on first use and records a block's offset and length once its bytes are written;
// Read and CopyTo look the number up in that list and fetch the bytes through ReadAt. Reads and
// writes pass explicit offsets, so none depends on the descriptor's file position.
constexpr int64_t kCopyChunk = 1 << 20;

int OpenTemporaryFile() {
  const std::string folder = folio::NativeTempFolder();
#ifdef O_TMPFILE
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = folder + "folio-spool-" + GenerateUniqueID() + ".tmp";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::unlink(name.c_str());
      return fd;
    }
    // Only a name already taken is worth another try; other errors end the search.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

TPDFDataSpool::~TPDFDataSpool() {
  if (FHandle >= 0) ::close(FHandle);
}

bool TPDFDataSpool::Open() {
  // A failed attempt leaves the handle at -1, so the next Append tries again.
  if (FHandle < 0) FHandle = OpenTemporaryFile();
  return FHandle >= 0;
}

int32_t TPDFDataSpool::Append(std::string_view Data) {
  if (!Open()) return -1;
  int64_t done = 0;
  const auto size = static_cast<int64_t>(Data.size());
  while (done < size) {
    const ssize_t n = ::pwrite(FHandle, Data.data() + done, static_cast<size_t>(size - done), FSize + done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk: the range is not recorded and the next one starts here.
    if (n <= 0) return -1;
    done += n;
  }
  // Appending 10 and then 5 bytes records {0, 10} and {10, 5}, numbered 0 and 1. Empty data get a
  // range of length 0.
  FRanges.push_back({FSize, size});
  FSize += size;
  return static_cast<int32_t>(FRanges.size() - 1);
}

int64_t TPDFDataSpool::RangeLength(int32_t Range) const {
  // An unknown number gives 0 here, while Read and CopyTo throw.
  return Range >= 0 && static_cast<size_t>(Range) < FRanges.size() ? FRanges[static_cast<size_t>(Range)].Length : 0;
}

void TPDFDataSpool::ReadAt(int64_t Offset, int64_t Length, char* Target) const {
  int64_t done = 0;
  while (done < Length) {
    const ssize_t n = ::pread(FHandle, Target + done, static_cast<size_t>(Length - done), Offset + done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before Length bytes came; without this check the loop would not
    // end.
    if (n <= 0) throw folio::Exception("The spooled stream data cannot be read");
    done += n;
  }
}

std::string TPDFDataSpool::Read(int32_t Range) const {
  if (Range < 0 || static_cast<size_t>(Range) >= FRanges.size()) throw folio::Exception("No such spooled data");
  const TRange& range = FRanges[static_cast<size_t>(Range)];
  std::string data(static_cast<size_t>(range.Length), '\0');
  ReadAt(range.Offset, range.Length, data.data());
  return data;
}

void TPDFDataSpool::CopyTo(int32_t Range, folio::TStream& Out) const {
  if (Range < 0 || static_cast<size_t>(Range) >= FRanges.size()) throw folio::Exception("No such spooled data");
  const TRange& range = FRanges[static_cast<size_t>(Range)];
  // One buffer of at most 1 MiB serves the whole copy: a range of 2.5 MiB goes out as 1, 1 and
  // 0.5.
  std::string chunk(static_cast<size_t>(std::min(range.Length, kCopyChunk)), '\0');
  for (int64_t done = 0; done < range.Length;) {
    const int64_t n = std::min(range.Length - done, kCopyChunk);
    ReadAt(range.Offset + done, n, chunk.data());
    Out.WriteBuffer(chunk.data(), n);
    done += n;
  }
}

}  // namespace folio::pdf

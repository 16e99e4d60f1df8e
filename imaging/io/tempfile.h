#pragma once
// Temporary-file storage of the pixel container: a buffer that owns a
// temporary file (or a memory stream) and lends out byte ranges of it as
// heap buffers, the stream that creates such a file safely, and the
// physical-memory query behind the container's in-memory limit.
//
// Temporary files are made in a shared, world-writable folder, so they are
// created exclusively (never through an existing name or a planted link),
// readable by the owner only, and unlinked at once: the open descriptor keeps
// the data, and the file disappears when it is closed or the process dies.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/pixeltypes.h"
#include "platform/HandleStream.h"

namespace folio::imaging {

// The folder for temporary files, with its trailing separator; empty means
// the system's ($TMPDIR or /tmp).
inline std::string TemporaryFolder;

// Folder + Descriptor + "-" + 8 upper-case hexadecimal digits of a random
// number in 0..2147483646 + ".tmp", drawn again while a file of that name
// exists. The digits come from platform/Random.h, which tests can replace.
std::string MakeTemporaryFileName(const std::string& Descriptor, const std::string& Folder);

// Total (Available false) or available physical memory, capped by the
// process's control-group limit.
int64_t QueryPhysicalMemory(bool Available);

// A new temporary file, opened for reading and writing, that is gone as soon
// as the stream is closed. Raises EFCreateError "Unable to create " + name
// when the name exists (also as a link) or cannot be created.
class TPxTemporaryFileStream : public THandleStream {
public:
  explicit TPxTemporaryFileStream(const std::string& FileName);
  // Growing reserves the disk space, so a full disk fails here and not while
  // pixels are written.
  void SetSize(int64_t NewSize) override;
};

class TPxFileBuffer {
public:
  TPxFileBuffer();
  ~TPxFileBuffer();
  TPxFileBuffer(const TPxFileBuffer&) = delete;
  TPxFileBuffer& operator=(const TPxFileBuffer&) = delete;

  bool IsAllocated() const { return fSimFile != nullptr; }
  // Releases what is allocated, then makes a temporary file (UseDisk) or a
  // memory stream of InSize bytes; false when that fails.
  bool AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk);
  void ReAllocateFile(int64_t NewSize);
  // Drops the stream (and with it the file) and every lent buffer. The lent
  // buffers are not written back: their bytes would go nowhere.
  void DeAllocate();

  // A heap buffer of InSize bytes for the range at InPos, filled from the
  // stream when DataAccess holds pxdRead.
  uint8_t* Map(int64_t InPos, int64_t InSize, TPxDataAccess DataAccess);
  // Writes the buffer back when it was lent with pxdWrite, then frees it.
  // EListError for a pointer that was never lent.
  void UnMap(uint8_t* ptr);
  void UnMapAll();

  // Copies InSize bytes at InPos into Dest's stream at the same position (both allocated).
  void CopyTo(TPxFileBuffer& Dest, int64_t InPos, int64_t InSize);
  // Copies InSize bytes at InPos to Dest (0: the whole stream).
  void CopyTo(TStream& Dest, int64_t InPos, int64_t InSize);

  const std::string& FileName() const { return fFileName; }
  // The backing stream (nullptr while nothing is allocated).
  TStream* Stream() const { return fSimFile.get(); }
  int MappedCount() const { return static_cast<int>(fMapped.size()); }

private:
  struct TMapping {
    int64_t Position;
    int64_t Size;
    std::unique_ptr<uint8_t[]> Buffer;
    TPxDataAccess Access;
  };

  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  std::vector<TMapping> fMapped;  // oldest first
};

}  // namespace folio::imaging

#pragma once
// Writing a file all or nothing: the content goes into a temporary file in
// the target's folder (created exclusively, mode 0600), which is synced and
// renamed over the target only when complete. A failure at any step leaves
// an existing target as it was and removes the temporary file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace folio {

// A write-only stream over a file descriptor that it does not own, with a
// buffer in front, so that many small writes cost few system calls. Reads
// answer 0. A failed write is reported by Write answering fewer bytes, and
// the stream stays failed.
class TBufferedWriteStream : public TStream {
public:
  explicit TBufferedWriteStream(int handle, size_t bufferSize = 256 * 1024);
  ~TBufferedWriteStream() override = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // The current position costs no system call; other moves flush first.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  // Writes out the buffer; false when the file refused bytes.
  bool Flush();
  bool Failed() const { return FFailed; }

private:
  bool WriteOut(const char* data, size_t count);

  // Written data are handed to the disk after every this many bytes.
  static constexpr size_t kWritebackStep = 8 << 20;

  int FHandle;
  std::vector<char> FBuffer;
  size_t FUsed = 0;
  size_t FUnflushedBytes = 0;
  int64_t FPosition = 0;
  bool FFailed = false;
};

class TAtomicFileWriter {
public:
  TAtomicFileWriter() = default;
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the temporary file beside Target. False when Target names a
  // folder, when its folder cannot take a new file, or when Target is one of
  // Inputs (the same file, or the same name once normalised).
  bool Open(const std::string& Target, const std::vector<std::string>& Inputs = {});
  // The buffered stream over the temporary file; only after a successful Open.
  TStream& Stream();
  // Flushes and syncs the temporary file, gives it the target's mode (that
  // of an existing target, else 0666 less the umask) and renames it over the
  // target. False on any failure; the temporary file is gone either way.
  bool Commit();
  // Drops the temporary file.
  void Discard();

  bool IsOpen() const { return FHandle >= 0; }
  // The name of the temporary file while open.
  const std::string& TemporaryName() const { return FTemporaryName; }
  // The file that Commit replaces (Target with a symbolic link resolved).
  const std::string& TargetName() const { return FTargetName; }

private:
  void CloseHandle();

  int FHandle = -1;
  std::string FTemporaryName;
  std::string FTargetName;
  std::unique_ptr<TBufferedWriteStream> FStream;
};

// Opens a writer for Target, hands its stream to Write and commits when
// Write answers true. False when the file could not be opened, Write
// answered false, or committing failed; the target is then untouched. An
// exception from Write passes through after the temporary file is removed.
bool WriteFileAtomically(const std::string& Target, const std::function<bool(TStream&)>& Write,
                         const std::vector<std::string>& Inputs = {});

}  // namespace folio

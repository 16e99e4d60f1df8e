/*
 * Puts buffers between callers and slower streams, views a memory block as a stream, copies
 * between streams and identifies file states. The read buffer is a window on the source: Read and
 * Seek work inside it while they can, and Fill moves it. The write buffer gathers bytes until it
 * is full or something forces them out. Both keep a reference to the stream they wrap, which must
 * outlive them; for the write buffer that includes its destructor, which still flushes.
 */
#include "imaging/io/pxstreams.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio::imaging {
namespace {

constexpr int64_t kCopyPiece = 0x2FFFF;

}  // namespace

// ---------------------------------------------------------------------------

TPxBufferedReadStream::TPxBufferedReadStream(TStream& InputStream, int BufferSize, bool UseRelativePosition)
    : fStream(InputStream), fBufferSize(std::max(BufferSize, 1)), fMemory(static_cast<size_t>(fBufferSize)) {
  const int64_t start = fStream.GetPosition();
  fRelativePosition = UseRelativePosition ? start : 0;
  fSize = fStream.GetSize();
  // fPosition counts in the source's own positions; the relative start enters only in Seek and
  // GetSize.
  fPosition = start;
  Fill();
}

void TPxBufferedReadStream::Fill() {
  // Seeking before each read means the source's position may have been moved elsewhere since the
  // last fill.
  fStream.Seek(fPosition, TSeekOrigin::soBeginning);
  const int64_t got = std::max<int64_t>(fStream.Read(fMemory.data(), fBufferSize), 0);
  // After a short read the rest of the buffer is zeroed, so no bytes of the previous window are
  // delivered in their place.
  std::fill(fMemory.begin() + got, fMemory.end(), uint8_t{0});
  fPositionBuf = 0;
}

int64_t TPxBufferedReadStream::Read(void* Buffer, int64_t Count) {
  fOverPosition = false;
  // With size 100 and position 95, a request for 10 is cut to 5 and sets the flag. The size is the
  // one read at creation, so later growth of the source is not seen.
  if (fSize - fPosition < Count) {
    fOverPosition = true;
    Count = fSize - fPosition;
  }
  auto* out = static_cast<uint8_t*>(Buffer);
  if (Count == 1) {
    if (fPositionBuf == fBufferSize) Fill();
    *out = fMemory[fPositionBuf++];
    ++fPosition;
    return 1;
  }
  if (Count <= 0) return 0;
  int64_t total = 0;
  for (;;) {
    // The piece is 0 when the buffer was just used up; Fill then supplies the next window. With a
    // buffer of 4096 and index 4000, reading 5000 bytes takes pieces of 96, 4096 and 808.
    const int64_t piece = std::min<int64_t>(Count, fBufferSize - fPositionBuf);
    std::memcpy(out + total, fMemory.data() + fPositionBuf, static_cast<size_t>(piece));
    fPositionBuf += static_cast<int>(piece);
    fPosition += piece;
    total += piece;
    Count -= piece;
    if (Count == 0) return total;
    Fill();
  }
}

int64_t TPxBufferedReadStream::Write(const void*, int64_t) { throw Exception("TPxBufferedReadStream cannot write!"); }

int64_t TPxBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  fOverPosition = false;
  int64_t target = fPosition;
  if (Origin == TSeekOrigin::soBeginning) target = fRelativePosition + Offset;
  if (Origin == TSeekOrigin::soCurrent) target = fPosition + Offset;
  if (Origin == TSeekOrigin::soEnd) target = fSize + Offset;
  if (target < 0) target = 0;
  // Landing exactly on the end also counts as running into it.
  if (target >= fSize) {
    target = fSize;
    fOverPosition = true;
  }
  // Position 5000 at index 904 means the window starts at 4096, so a seek to 4100 only sets the
  // index to 4 and leaves the source alone.
  const int64_t windowStart = fPosition - fPositionBuf;
  if (target - windowStart >= 0 && target - windowStart < fBufferSize) {
    fPositionBuf = static_cast<int>(target - windowStart);
    fPosition = target;
  } else {
    fPosition = target;
    Fill();
  }
  return fPosition - fRelativePosition;
}

// ---------------------------------------------------------------------------

TPxBufferedWriteStream::TPxBufferedWriteStream(TStream& OutputStream, int BufferSize)
    : fStream(OutputStream),
      fMemory(static_cast<size_t>(std::max(BufferSize, 1))),
      fBufferSize(std::max(BufferSize, 1)) {}

TPxBufferedWriteStream::~TPxBufferedWriteStream() {
  try {
    Flush();
  } catch (const std::exception&) {
    // Destructors must not throw; Flush reports the failure to callers that ask.
  }
}

void TPxBufferedWriteStream::Flush() {
  if (fBufferPos == 0) return;
  const int waiting = fBufferPos;
  // Emptied before the write, so that when WriteBuffer raises, the destructor does not send the
  // same bytes a second time.
  fBufferPos = 0;
  fStream.WriteBuffer(fMemory.data(), waiting);
}

int64_t TPxBufferedWriteStream::Read(void*, int64_t) { throw Exception("TPxBufferedWriteStream cannot read!"); }

int64_t TPxBufferedWriteStream::Write(const void* Buffer, int64_t Count) {
  const auto* in = static_cast<const uint8_t*>(Buffer);
  for (int64_t done = 0; done < Count;) {
    const int64_t piece = std::min<int64_t>(Count - done, fBufferSize - fBufferPos);
    std::memcpy(fMemory.data() + fBufferPos, in + done, static_cast<size_t>(piece));
    fBufferPos += static_cast<int>(piece);
    done += piece;
    // Flushing as soon as the buffer is full leaves room for at least one byte on each turn, so
    // the loop cannot stall on an empty piece.
    if (fBufferPos == fBufferSize) Flush();
  }
  return std::max<int64_t>(Count, 0);
}

int64_t TPxBufferedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The waiting bytes belong at the old position, so they must go out before the target moves.
  Flush();
  return fStream.Seek(Offset, Origin);
}

// ---------------------------------------------------------------------------

TPxMemStream::TPxMemStream(const void* Ptr, int64_t Size)
    : fMemory(static_cast<const uint8_t*>(Ptr)), fSize(Ptr ? std::max<int64_t>(Size, 0) : 0) {}

int64_t TPxMemStream::Read(void* Buffer, int64_t Count) {
  // Seek allows a position past the end, where n turns negative and nothing is read.
  const int64_t n = std::min(Count, fSize - fPosition);
  if (n <= 0) return 0;
  std::memcpy(Buffer, fMemory + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TPxMemStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = fPosition;
  if (Origin == TSeekOrigin::soEnd) base = fSize;
  // A target before the start is refused with -1 and the position stays where it was.
  if (base + Offset < 0) return -1;
  fPosition = base + Offset;
  return fPosition;
}

// ---------------------------------------------------------------------------

int64_t CopyStreamData(TStream& Dest, TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // A stream that cannot tell its size or position (a compression stream) keeps the count asked for.
  const int64_t size = Source.GetSize();
  const int64_t position = Source.GetPosition();
  // With size 1000 and position 900, a count of 300 becomes 100.
  if (size >= 0 && position >= 0) Count = std::max<int64_t>(0, std::min(Count, size - position));
  if (Count <= 0) return std::max<int64_t>(Count, 0);
  // A count of 500,000 goes in pieces of 196,607, 196,607 and 106,786; a smaller one than 0x30000
  // gets a buffer of its own size and goes in one.
  std::vector<uint8_t> buffer(static_cast<size_t>(Count < 0x30000 ? Count : kCopyPiece));
  const auto bufferSize = static_cast<int64_t>(buffer.size());
  for (int64_t remaining = Count; remaining > 0;) {
    const int64_t piece = std::min(bufferSize, remaining);
    Source.ReadBuffer(buffer.data(), piece);
    Dest.WriteBuffer(buffer.data(), piece);
    remaining -= piece;
  }
  return Count;
}

std::string FileStateIdentity(const std::u16string& FileName) {
  const std::string path = folio::WidePathToNative(FileName);
  struct stat status {};
  // Failures all give the same empty string, so it cannot serve to tell files apart.
  if (::stat(path.c_str(), &status) != 0) return {};
  std::string identity = path;
  for (const int64_t part :
       {int64_t(status.st_dev), int64_t(status.st_ino), int64_t(status.st_size), int64_t(status.st_mtim.tv_sec),
        int64_t(status.st_mtim.tv_nsec), int64_t(status.st_ctim.tv_sec), int64_t(status.st_ctim.tv_nsec)}) {
    // The separator keeps neighbouring numbers from running together: 1 and 23 must not read like
    // 12 and 3.
    identity += '\n';
    identity += std::to_string(part);
  }
  return identity;
}

}  // namespace folio::imaging

#pragma once
// The image layer's streams: a file stream opened by a UTF-16 name, the
// read-ahead buffer every reader of a large format puts between itself and
// the file, a write buffer, a read-only view of a memory block, and the
// chunked stream-to-stream copy. All are folio::TStream, so memory streams
// pass freely between the image layer, the PDF engine and the program.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HandleStream.h"
#include "platform/WideFileStream.h"

namespace folio::imaging {

// The image layer's file stream: the platform's, whose failures name the
// file and the system's reason.
using TPxWideFileStream = folio::TWideFileStream;

// Reads its source through a buffer of BufferSize bytes. With
// UseRelativePosition the source's position at creation counts as position 0
// (the end stays the source's end). Reads never fail: near the end they
// deliver fewer bytes and set OverPosition.
class TPxBufferedReadStream : public TStream {
public:
  TPxBufferedReadStream(TStream& InputStream, int BufferSize, bool UseRelativePosition);

  int64_t Read(void* Buffer, int64_t Count) override;
  // Always raises "TPxBufferedReadStream cannot write!".
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The source's size as read at creation (less the relative start): asked
  // for, it moves nothing and reads nothing.
  int64_t GetSize() override { return fSize - fRelativePosition; }
  void SetSize(int64_t) override {}

  // The last Read or Seek ran into the end of the source.
  bool OverPosition() const { return fOverPosition; }

private:
  void Fill();

  TStream& fStream;
  int fBufferSize;
  std::vector<uint8_t> fMemory;
  int64_t fPosition = 0;  // source position of the next byte to deliver
  int fPositionBuf = 0;   // its index in the buffer
  int64_t fSize = 0;
  int64_t fRelativePosition = 0;
  bool fOverPosition = false;
};

// Collects writes in a buffer of BufferSize bytes and passes them on in one
// piece when it is full, on Seek, Flush and destruction.
class TPxBufferedWriteStream : public TStream {
public:
  TPxBufferedWriteStream(TStream& OutputStream, int BufferSize);
  // Flushes; a failure there cannot be reported any more, so call Flush first
  // where it matters.
  ~TPxBufferedWriteStream() override;

  // Always raises "TPxBufferedWriteStream cannot read!".
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t) override {}
  // Writes what waits to the target (EWriteError when it takes less).
  void Flush();

private:
  TStream& fStream;
  std::vector<uint8_t> fMemory;
  int fBufferSize;
  int fBufferPos = 0;
};

// A read-only stream over a caller's block, which must outlive it. Writing
// writes nothing, SetSize does nothing.
class TPxMemStream : public TStream {
public:
  TPxMemStream(const void* Ptr, int64_t Size);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t) override {}

private:
  const uint8_t* fMemory;
  int64_t fSize;
  int64_t fPosition = 0;
};

// Copies Count bytes from Source's position to Dest in pieces of at most
// 196,607 bytes; Count 0 copies the whole source from its start. Count is cut
// to what the source holds (when it can tell its size). A short read or write
// raises. Returns the count copied.
int64_t CopyStreamData(TStream& Dest, TStream& Source, int64_t Count);

// What tells one state of a file from another: its name, device, inode,
// size and change times, or empty when they cannot be had. A file rewritten
// or replaced since has another identity, so a reader may key by it what it
// learnt of a file for the loads that follow (GIF canvases, TIFF directory
// chains).
std::string FileStateIdentity(const std::u16string& FileName);

}  // namespace folio::imaging

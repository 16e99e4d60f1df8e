/*
 * Client I/O that lets libtiff treat a byte string as a file. OpenTIFFMemory registers the
 * procedures with the caller's memory object as their handle. Reads and writes share its Position
 * as one cursor, which seeking moves. Closing frees nothing, so the bytes stay with the caller.
 */
#include "pdf/render/TIFFMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace folio::pdf {

namespace {

tmsize_t TIFFMemRead(thandle_t Handle, void* Buffer, tmsize_t Size) {
  auto* memory = static_cast<TTIFFMemory*>(Handle);
  if (Size <= 0 || memory->Position >= memory->Bytes.size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(Size), memory->Bytes.size() - memory->Position);
  std::memcpy(Buffer, memory->Bytes.data() + memory->Position, count);
  memory->Position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t TIFFMemWrite(thandle_t Handle, void* Buffer, tmsize_t Size) {
  auto* memory = static_cast<TTIFFMemory*>(Handle);
  if (Size <= 0) return 0;
  const size_t end = static_cast<size_t>(memory->Position) + static_cast<size_t>(Size);
  // Growing also fills with zeros any gap left by a seek past the end.
  if (end > memory->Bytes.size()) memory->Bytes.resize(end);
  std::memcpy(memory->Bytes.data() + memory->Position, Buffer, static_cast<size_t>(Size));
  memory->Position = end;
  return Size;
}

toff_t TIFFMemSeek(thandle_t Handle, toff_t Offset, int Whence) {
  auto* memory = static_cast<TTIFFMemory*>(Handle);
  int64_t base = 0;
  if (Whence == SEEK_CUR) base = static_cast<int64_t>(memory->Position);
  if (Whence == SEEK_END) base = static_cast<int64_t>(memory->Bytes.size());
  const int64_t position = base + static_cast<int64_t>(Offset);
  // A refused seek leaves Position unchanged. Positions past the end are accepted: a read there
  // returns 0.
  if (position < 0) return static_cast<toff_t>(-1);
  memory->Position = static_cast<toff_t>(position);
  return memory->Position;
}

int TIFFMemClose(thandle_t) { return 0; }
toff_t TIFFMemSize(thandle_t Handle) { return static_cast<TTIFFMemory*>(Handle)->Bytes.size(); }
// Answering 0 declines mapping, so libtiff goes through TIFFMemRead.
int TIFFNoMap(thandle_t, void**, toff_t*) { return 0; }
void TIFFNoUnmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* OpenTIFFMemory(TTIFFMemory& Memory, const char* Mode, TIFFOpenOptions* Options) {
  // The name only labels libtiff's messages; no such file is opened.
  return TIFFClientOpenExt("page.tif", Mode, &Memory, TIFFMemRead, TIFFMemWrite, TIFFMemSeek, TIFFMemClose, TIFFMemSize,
                           TIFFNoMap, TIFFNoUnmap, Options);
}

}  // namespace folio::pdf

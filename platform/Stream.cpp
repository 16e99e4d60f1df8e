#include "platform/Stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace folio {

int64_t TStream::GetSize() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  char chunk[64 * 1024];
  int64_t copied = 0;
  while (copied < count) {
    const int64_t want = std::min<int64_t>(count - copied, sizeof chunk);
    source.ReadBuffer(chunk, want);
    WriteBuffer(chunk, want);
    copied += want;
  }
  return copied;
}

namespace {

// Maps the pages of a large buffer in one step (in huge pages where the
// system offers them) instead of one fault per page as it is first written.
void PrefaultBuffer(char* Data, size_t Size) {
  constexpr size_t kWorthFrom = size_t{1} << 20;
  if (Size < kWorthFrom) return;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(Data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Size) & ~(page - 1);
  if (end <= start) return;
  auto* region = reinterpret_cast<void*>(start);
  ::madvise(region, end - start, MADV_HUGEPAGE);
  ::madvise(region, end - start, MADV_POPULATE_WRITE);
}

}  // namespace

std::string TStream::ReadToEnd() {
  std::string result;
  // The size the stream knows is read straight into the result (one read
  // for a file); a stream that knows none, or grew, is read in chunks.
  const int64_t remaining = GetSize() - GetPosition();
  if (remaining > 0) {
    result.reserve(static_cast<size_t>(remaining));
    PrefaultBuffer(result.data(), static_cast<size_t>(remaining));
    result.resize(static_cast<size_t>(remaining));
    int64_t used = 0;
    while (used < remaining) {
      const int64_t got = Read(result.data() + used, remaining - used);
      if (got <= 0) break;
      used += got;
    }
    result.resize(static_cast<size_t>(used));
    if (used < remaining) return result;
  }
  char chunk[64 * 1024];
  for (;;) {
    const int64_t got = Read(chunk, sizeof chunk);
    if (got <= 0) break;
    result.append(chunk, static_cast<size_t>(got));
  }
  return result;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t available = static_cast<int64_t>(FData.size()) - FPosition;
  const int64_t n = std::min(count, available);
  if (n <= 0) return 0;
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  // Written at the end, as most writers do: appended without first filling
  // the new room with zeros.
  if (FPosition == static_cast<int64_t>(FData.size())) {
    FData.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    FPosition = end;
    return count;
  }
  if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::Reserve(int64_t Size) {
  if (Size <= static_cast<int64_t>(FData.capacity())) return;
  FData.reserve(static_cast<size_t>(Size));
  PrefaultBuffer(FData.data() + FData.size(), FData.capacity() - FData.size());
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = FPosition;
  if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(FData.size());
  const int64_t target = base + offset;
  if (target < 0) return -1;
  FPosition = target;  // beyond the end is allowed; a write there fills with zeros
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  FData.resize(static_cast<size_t>(newSize));
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  FData = source.ReadToEnd();
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
  target.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

}  // namespace folio

/*
 * Counts the bytes held and the work done for a picture against limits, and refuses what would
 * pass them. A scope puts an allowance in a thread-local slot, where the holds and free functions
 * find it without being handed it. Bytes go out through Take and come back through Give, while
 * work only adds up. The counters change under the allowance's mutex, as bytes may come back from
 * another thread. The size helpers at the end saturate, so a huge claim cannot wrap into a small
 * one.
 */
#include "imaging/io/loadallowance.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "imaging/io/bitops.h"

namespace folio::imaging {
namespace {

thread_local std::shared_ptr<TLoadAllowance> tCurrentAllowance;

// Sums that saturate: claims read from files may be as large as 64 bits hold.
int64_t SaturatingSum(int64_t A, int64_t B) { return B > INT64_MAX - A ? INT64_MAX : A + B; }

}  // namespace

TLoadAllowance::TLoadAllowance(int64_t ByteLimit, int64_t WorkLimit) : fByteLimit(ByteLimit), fWorkLimit(WorkLimit) {}

bool TLoadAllowance::Take(int64_t Bytes) {
  Bytes = std::max<int64_t>(Bytes, 0);
  std::unique_lock lock(fLock);
  const int64_t held = SaturatingSum(fHeld, Bytes);
  if (fByteLimit >= 0 && held > fByteLimit) {
    fRefused = true;
    fClaimedBytes = std::max(fClaimedBytes, held);
    return false;
  }
  if (held > fAside) {
    // SetAside runs unlocked because an override may wait for room, or call Reserve, which locks
    // this same non-recursive mutex.
    lock.unlock();
    const bool room = SetAside(held);
    lock.lock();
    if (!room) {
      fRefused = true;
      fClaimedBytes = std::max(fClaimedBytes, SaturatingSum(fHeld, Bytes));
      return false;
    }
    fAside = std::max(fAside, held);
  }
  // Summed afresh from fHeld, since another thread may have given bytes back while the lock was
  // open.
  fHeld = SaturatingSum(fHeld, Bytes);
  fPeak = std::max(fPeak, fHeld);
  return true;
}

void TLoadAllowance::Give(int64_t Bytes) {
  const std::lock_guard lock(fLock);
  // The room set aside stays: after taking 100 and giving 100 back, a take of 80 does not ask
  // SetAside again.
  fHeld = std::max<int64_t>(fHeld - std::max<int64_t>(Bytes, 0), 0);
}

bool TLoadAllowance::Spend(int64_t Work) {
  const std::lock_guard lock(fLock);
  const int64_t spent = SaturatingSum(fSpent, std::max<int64_t>(Work, 0));
  if (fWorkLimit >= 0 && spent > fWorkLimit) {
    fRefused = true;
    fClaimedWork = std::max(fClaimedWork, spent);
    return false;
  }
  // A refused spend leaves this total as it was, so a smaller one can still pass afterwards,
  // though Refused stays true.
  fSpent = spent;
  return true;
}

void TLoadAllowance::RefuseWork(int64_t Work) {
  const std::lock_guard lock(fLock);
  fRefused = true;
  fClaimedWork = std::max(fClaimedWork, Work);
}

int64_t TLoadAllowance::WorkLimit() const {
  const std::lock_guard lock(fLock);
  return fWorkLimit;
}

void TLoadAllowance::SetWorkLimit(int64_t WorkLimit) {
  const std::lock_guard lock(fLock);
  fWorkLimit = WorkLimit;
}

bool TLoadAllowance::Refused() const {
  const std::lock_guard lock(fLock);
  return fRefused;
}

int64_t TLoadAllowance::ClaimedBytes() const {
  const std::lock_guard lock(fLock);
  return fClaimedBytes;
}

int64_t TLoadAllowance::ClaimedWork() const {
  const std::lock_guard lock(fLock);
  return fClaimedWork;
}

int64_t TLoadAllowance::Held() const {
  const std::lock_guard lock(fLock);
  return fHeld;
}

int64_t TLoadAllowance::Peak() const {
  const std::lock_guard lock(fLock);
  return fPeak;
}

int64_t TLoadAllowance::Spent() const {
  const std::lock_guard lock(fLock);
  return fSpent;
}

bool TLoadAllowance::SetAside(int64_t) { return true; }

void TLoadAllowance::Reserve(int64_t Bytes) {
  const std::lock_guard lock(fLock);
  fAside = std::max(fAside, Bytes);
}

const std::shared_ptr<TLoadAllowance>& CurrentLoadAllowance() { return tCurrentAllowance; }

TLoadAllowanceScope::TLoadAllowanceScope(std::shared_ptr<TLoadAllowance> Allowance)
    : fPrevious(std::exchange(tCurrentAllowance, std::move(Allowance))) {}

// Scopes must end in reverse order, on the thread that made them, since each puts back what it
// found in that thread's slot.
TLoadAllowanceScope::~TLoadAllowanceScope() { tCurrentAllowance = std::move(fPrevious); }

TAllowanceHold::TAllowanceHold(TAllowanceHold&& Other) noexcept
    : fAllowance(std::move(Other.fAllowance)), fBytes(std::exchange(Other.fBytes, 0)) {}

TAllowanceHold& TAllowanceHold::operator=(TAllowanceHold&& Other) noexcept {
  if (this != &Other) {
    Release();
    fAllowance = std::move(Other.fAllowance);
    fBytes = std::exchange(Other.fBytes, 0);
  }
  return *this;
}

bool TAllowanceHold::Hold(int64_t Bytes) {
  // The old bytes go back first: under a limit of 100, going from 60 to 80 would otherwise count
  // 140 and be refused.
  Release();
  const std::shared_ptr<TLoadAllowance>& current = tCurrentAllowance;
  if (!current) return true;
  if (!current->Take(Bytes)) return false;
  // Kept so that Release repays the allowance that was charged, even if another is current by
  // then.
  fAllowance = current;
  fBytes = Bytes;
  return true;
}

bool TAllowanceHold::Rehold(int64_t Bytes) {
  const std::shared_ptr<TLoadAllowance>& current = tCurrentAllowance;
  if (!current || (current == fAllowance && fBytes == Bytes)) return true;
  return Hold(Bytes);
}

void TAllowanceHold::Release() {
  if (fAllowance) fAllowance->Give(fBytes);
  fAllowance.reset();
  fBytes = 0;
}

std::optional<TAllowanceHold> HoldReadBase(int64_t Bytes) {
  TAllowanceHold hold;
  if (!hold.Hold(Bytes)) return std::nullopt;
  return hold;
}

bool SpendLoadWork(int64_t Work) { return !tCurrentAllowance || tCurrentAllowance->Spend(Work); }

void RefuseLoadWork(int64_t Work) {
  if (tCurrentAllowance) tCurrentAllowance->RefuseWork(Work);
}

int64_t PictureWorkLimit(int64_t Pixels, int64_t DataBytes) {
  // 100 pixels and 10 data bytes give 204800 + 2560 = 207360 units.
  return AddBytes(MultiplyBytes(Pixels, kWorkPerPixel), MultiplyBytes(DataBytes, kWorkPerDataByte));
}

TPictureWorkScope::TPictureWorkScope(int64_t Pixels, int64_t DataBytes) {
  const int64_t limit = PictureWorkLimit(Pixels, DataBytes);
  if (!tCurrentAllowance) {
    fScope.emplace(std::make_shared<TLoadAllowance>(-1, limit));
  } else if (tCurrentAllowance->WorkLimit() < 0) {
    // From the work done so far (an EXIF thumbnail read before its picture,
    // say): the picture's work is what it does while the scope lives.
    fBounded = tCurrentAllowance;
    fBounded->SetWorkLimit(AddBytes(fBounded->Spent(), limit));
  }
}

TPictureWorkScope::~TPictureWorkScope() {
  // Where the constructor found a work limit in place, fBounded is empty and that limit stays, so
  // a scope nested in another leaves the outer bound alone.
  if (fBounded) fBounded->SetWorkLimit(-1);
}

int64_t AddBytes(int64_t A, int64_t B) {
  A = std::clamp<int64_t>(A, 0, kManyBytes);
  B = std::clamp<int64_t>(B, 0, kManyBytes);
  // After the clamps the sum is at most INT64_MAX / 2, so it cannot overflow before the minimum is
  // taken.
  return std::min(A + B, kManyBytes);
}

int64_t MultiplyBytes(int64_t A, int64_t B) {
  A = std::clamp<int64_t>(A, 0, kManyBytes);
  B = std::clamp<int64_t>(B, 0, kManyBytes);
  // Dividing tests the product before it is formed; a zero A is let through first, as it cannot
  // divide.
  return A == 0 || B <= kManyBytes / A ? A * B : kManyBytes;
}

int64_t ContainerBytes(int64_t Width, int64_t Height, TPxPixelFormat Format) {
  if (Format >= kPxPixelFormatCount) return 0;
  // The container's rows are aligned to 32 bits, in one block.
  const int64_t row = ComputeRowLength(std::clamp<int64_t>(Width, 0, INT32_MAX), kPxBitsPerPixel[Format], 32);
  const int64_t rows = MultiplyBytes(row, Height);
  return rows == 0 ? 0 : AllocatedBytes(AddBytes(rows, kContainerBlockSlack));
}

int64_t AllocatedBytes(int64_t Bytes) {
  // glibc: 16 bytes of header, 16-byte steps; blocks of 128 KiB and more
  // (its first mapping threshold) may be mapped alone, in 4 KiB pages.
  constexpr int64_t kHeader = 16;
  constexpr int64_t kMapped = 128 * 1024;
  constexpr int64_t kPage = 4096;
  Bytes = std::clamp<int64_t>(Bytes, 0, kManyBytes);
  // 100 bytes become 116 with the header and round up to 128; 131057 become 131073, past the
  // threshold, and round up to 33 pages, 135168.
  const int64_t step = Bytes + kHeader >= kMapped ? kPage : 16;
  return std::min(kManyBytes, (Bytes + kHeader + step - 1) / step * step);
}

}  // namespace folio::imaging

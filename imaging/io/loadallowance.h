#pragma once
// What one picture may hold and do while the image layer reads it. A
// caller that serves a budget (a conversion run, the image list) gives each
// picture an allowance drawn from it and makes that the current allowance
// of the thread that reads the picture, its header included. Every buffer
// the image layer allocates for the picture takes its bytes from it while
// it lives: pixel containers, masks and drawing surfaces, the readers'
// whole-picture buffers, and what a format library will allocate, weighed
// before the library is asked. Every step whose work grows with what a
// header claims rather than with what the file holds takes its pixels from
// the allowance's work before it is done: filling a container, scans over
// a picture's blocks, the records of a metafile's drawing (which also end
// at a limit of their own, drawn from the picture's size and data).
//
// What would pass either limit is refused: the allocation fails, the reader
// sets its abort flag as for any data it cannot decode, and the caller
// learns from the allowance that the picture was refused and what it
// claimed. Without a current allowance nothing is bounded beyond what the
// machine holds.
#include <cstdint>
#include <memory>
#include <mutex>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

class TLoadAllowance {
public:
  // At most ByteLimit bytes held at once and WorkLimit pixels of work in
  // all; a negative limit bounds nothing.
  TLoadAllowance(int64_t ByteLimit, int64_t WorkLimit);
  virtual ~TLoadAllowance() = default;
  TLoadAllowance(const TLoadAllowance&) = delete;
  TLoadAllowance& operator=(const TLoadAllowance&) = delete;

  // Takes Bytes for a buffer about to be allocated; false, and the claim
  // noted, when what is held would pass the limit.
  bool Take(int64_t Bytes);
  // Gives back what a freed buffer took (from any thread).
  void Give(int64_t Bytes);
  // Takes Pixels of work about to be done; false, and the claim noted,
  // when the work done would pass the limit.
  bool Spend(int64_t Pixels);

  // Refuses the picture for work that a step's own limit does not allow,
  // Work being what the step would have done.
  void RefuseWork(int64_t Work);

  // A take or a spend was refused.
  bool Refused() const;
  // What the refused requests claimed at the most: the bytes that would
  // have been held at once, the pixels of work that would have been done
  // (0 for a limit never passed).
  int64_t ClaimedBytes() const;
  int64_t ClaimedWork() const;
  int64_t Held() const;
  // The most held at once, and the work done.
  int64_t Peak() const;
  int64_t Spent() const;
  int64_t ByteLimit() const { return fByteLimit; }
  int64_t WorkLimit() const { return fWorkLimit; }

protected:
  // What is held is to pass Held, beyond what was set aside for the picture
  // so far (Reserved at the start): a caller sharing its budget among
  // pictures sets more of it aside here, waiting for room; false refuses
  // the take. Called on the reading thread, without the allowance's lock.
  virtual bool SetAside(int64_t Held);
  void Reserve(int64_t Bytes);

private:
  mutable std::mutex fLock;
  const int64_t fByteLimit;
  const int64_t fWorkLimit;
  int64_t fHeld = 0;
  int64_t fPeak = 0;
  int64_t fAside = 0;
  int64_t fSpent = 0;
  int64_t fClaimedBytes = 0;
  int64_t fClaimedWork = 0;
  bool fRefused = false;
};

// The allowance of the reads on the calling thread; nullptr: none.
const std::shared_ptr<TLoadAllowance>& CurrentLoadAllowance();

// Makes Allowance the calling thread's while it lives (nullptr: none), and
// restores the one before.
class TLoadAllowanceScope {
public:
  explicit TLoadAllowanceScope(std::shared_ptr<TLoadAllowance> Allowance);
  ~TLoadAllowanceScope();
  TLoadAllowanceScope(const TLoadAllowanceScope&) = delete;
  TLoadAllowanceScope& operator=(const TLoadAllowanceScope&) = delete;

private:
  std::shared_ptr<TLoadAllowance> fPrevious;
};

// The bytes of one buffer, taken from an allowance for as long as the hold
// keeps them: the owner of a buffer keeps a hold beside it.
class TAllowanceHold {
public:
  TAllowanceHold() = default;
  ~TAllowanceHold() { Release(); }
  TAllowanceHold(TAllowanceHold&& Other) noexcept;
  TAllowanceHold& operator=(TAllowanceHold&& Other) noexcept;
  TAllowanceHold(const TAllowanceHold&) = delete;
  TAllowanceHold& operator=(const TAllowanceHold&) = delete;

  // Gives back what it held and takes Bytes from the calling thread's
  // allowance (nothing without one); false, holding nothing, when refused.
  bool Hold(int64_t Bytes);
  // A buffer of Bytes kept for the picture the calling thread reads now:
  // held again from its allowance where it is held from another (or not at
  // all, or as another size); false, holding nothing, when refused.
  bool Rehold(int64_t Bytes);
  void Release();
  int64_t Bytes() const { return fBytes; }

private:
  std::shared_ptr<TLoadAllowance> fAllowance;
  int64_t fBytes = 0;
};

// Takes Pixels of work from the calling thread's allowance; false when it
// refuses (true without one).
bool SpendLoadWork(int64_t Pixels);
// Refuses the picture the calling thread reads for Work that a step's own
// limit does not allow (nothing without an allowance).
void RefuseLoadWork(int64_t Work);

// What a reader says reading a picture will hold, before it reads it: the
// sum of the buffers its path allocates at once, each weighed as the path
// weighs it. Sums and products of sizes a header claims (sides of up to
// 2^31 - 1) saturate at kManyBytes instead of wrapping round; negative
// terms count as 0.
inline constexpr int64_t kManyBytes = INT64_MAX / 4;
int64_t AddBytes(int64_t A, int64_t B);
int64_t MultiplyBytes(int64_t A, int64_t B);
// The storage of a pixel container of Width x Height in Format, its rows
// padded as the container pads them.
int64_t ContainerBytes(int64_t Width, int64_t Height, TPxPixelFormat Format);

}  // namespace folio::imaging

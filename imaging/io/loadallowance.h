#pragma once
// What one picture may hold and do while the image layer reads it. A
// caller that serves a budget (a conversion run, the image list) gives each
// picture an allowance drawn from it and makes that the current allowance
// of the thread that reads the picture, its header included. Every buffer
// the image layer allocates for the picture takes its bytes from it while
// it lives: pixel containers, masks and drawing surfaces, the readers'
// whole-picture buffers, and what a format library will allocate, weighed
// before the library is asked. Every step whose work grows with what a
// header claims rather than with what the file holds takes its work (in
// the units of PictureWorkLimit below) from the allowance before it is
// done: filling a container, scans over a picture's blocks, the records of
// a metafile's drawing (which also end at a limit of their own, drawn from
// the picture's size and data).
//
// What would pass either limit is refused: the allocation fails, the reader
// sets its abort flag as for any data it cannot decode, and the caller
// learns from the allowance that the picture was refused and what it
// claimed. Without a current allowance nothing is bounded beyond what the
// machine holds.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

class TLoadAllowance {
public:
  // At most ByteLimit bytes held at once and WorkLimit units of work in
  // all (PictureWorkLimit); a negative limit bounds nothing.
  TLoadAllowance(int64_t ByteLimit, int64_t WorkLimit);
  virtual ~TLoadAllowance() = default;
  TLoadAllowance(const TLoadAllowance&) = delete;
  TLoadAllowance& operator=(const TLoadAllowance&) = delete;

  // Takes Bytes for a buffer about to be allocated; false, and the claim
  // noted, when what is held would pass the limit.
  bool Take(int64_t Bytes);
  // Gives back what a freed buffer took (from any thread).
  void Give(int64_t Bytes);
  // Takes Work units about to be done; false, and the claim noted, when
  // the work done would pass the limit.
  bool Spend(int64_t Work);

  // Refuses the picture for work that a step's own limit does not allow,
  // Work being what the step would have done.
  void RefuseWork(int64_t Work);

  // A take or a spend was refused.
  bool Refused() const;
  // What the refused requests claimed at the most: the bytes that would
  // have been held at once, the units of work that would have been done
  // (0 for a limit never passed).
  int64_t ClaimedBytes() const;
  int64_t ClaimedWork() const;
  int64_t Held() const;
  // The most held at once, and the work done.
  int64_t Peak() const;
  int64_t Spent() const;
  int64_t ByteLimit() const { return fByteLimit; }
  int64_t WorkLimit() const;
  // Sets the work limit (negative: none).
  void SetWorkLimit(int64_t WorkLimit);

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
  int64_t fWorkLimit;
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

// Holds Bytes, what a read holds beside its picture (its base), from the
// calling thread's allowance for as long as the hold returned lives;
// nothing when the allowance refuses it.
std::optional<TAllowanceHold> HoldReadBase(int64_t Bytes);

// Takes Work units (PictureWorkLimit) from the calling thread's allowance;
// false when it refuses (true without one).
bool SpendLoadWork(int64_t Work);
// Refuses the picture the calling thread reads for Work that a step's own
// limit does not allow (nothing without an allowance).
void RefuseLoadWork(int64_t Work);

// The work the reading of one picture of Pixels pixels (from its header; 0
// while the header itself is read) whose file holds DataBytes may do:
// kWorkPerPixel units for each of its pixels and kWorkPerDataByte for each
// byte of its data. Every caller bounds a picture's work by it: the run and
// the image list through the allowance they give each picture, the
// metafile player, where it draws without one or under one that bounds no
// work, through its own (TPictureWorkScope).
//
// A unit of work is what one pixel of a plain fill costs: a solid colour
// stored over one 32-bit pixel. Each step of a reading spends, before it
// is done, its pixels times what one of its pixels costs beside that:
//  - a metafile's drawing each record's area times the cost of a pixel of
//    its operation (a fill 1, a fill through a raster operation, a bitmap
//    stretched, a ternary raster operation or a gradient more: their
//    weights, measured as callgrind's instructions a pixel beside a
//    fill's, are kept in imaging/qt/qtmetafilework.h), its surface and
//    the rows it hands on, every drawing of the picture (its transparency,
//    found by drawing it once more over the key colour, too);
//  - a container, mask or surface allocated and filled one unit a pixel,
//    a decoded pixel or sample one at the least (a reader whose step costs
//    many fills a pixel, as a progressive JPEG's scans over their blocks,
//    spends its weight);
//  - a byte a reader reads or parses kWorkPerByteRead (the TIFF reader
//    for each byte of its structures, strips and tiles it reads, and again
//    for what it hands a library to parse). Measured with callgrind, a
//    page's 4 MB read a row at a time took 0.9 instructions a byte, 2.4
//    fills of a pixel; rounded up. A byte of JPEG tables libjpeg parses
//    costs 14.5 (39 fills), but a page's tables are parsed once, within
//    the kWorkPerDataByte its bytes allow.
//
// The multiple: a sound picture decoded from rows visits each pixel a few
// times (container, conversion, alpha channel; a progressive JPEG's few
// dozen scans). A drawing in layers (a metafile) paints each pixel once
// for each layer over it, and sound writers layer deep: a gradient stepped
// as nested shapes paints each pixel once for each level a channel of 8
// bits takes (256), LibreOffice's pages of gradients nested in gradients a
// few times that, and the transparency's drawing doubles it. The most a
// sound drawing asks a pixel (bench/metafile_sound.sh measures the
// metafiles on the machine and those LibreOffice and inkscape make of its
// drawings, with gradient pages of A0) is about 480 units: LibreOffice's
// page of twelve gradient rectangles nested in one another. kWorkPerPixel
// leaves four times that, room too for drawings of many thin lines (each
// row of a steep one costs a few hundred). So a picture's time grows with
// its pixels and its bytes, never with what a few bytes claim: at the
// metafile cap of 8000 x 8000, files of nothing but whole-picture records
// of any kind end at the limit within a minute (bench/metafile_hostile.sh).
//
// Beyond its pixels, what a picture does grows with its data (the records
// and scans it holds): 256 units a byte, the largest a byte of a sound
// file stands for (a byte of 1-bit pixels run-length or deflate coded
// covers some hundreds of pixels; a metafile record of a few dozen bytes
// covers an area of thousands).
//
// ImageMagick bounds a reading by the seconds it runs (its "time" policy
// resource) and the memory, area and pixels of the picture ("memory",
// "area", "width", "height"); libjpeg-turbo bounds a progressive JPEG by
// its count of scans (TJPARAM_SCANLIMIT, djpeg -maxscans). This rule is
// the time bound drawn from the picture itself: the same picture ends at
// the same point on any machine, and its size and data set how far.
inline constexpr int64_t kWorkPerPixel = 2048;
inline constexpr int64_t kWorkPerDataByte = 256;
inline constexpr int64_t kWorkPerByteRead = 3;
int64_t PictureWorkLimit(int64_t Pixels, int64_t DataBytes);

// Bounds the work of a picture of Pixels and DataBytes by PictureWorkLimit
// while it lives, where nothing bounds it yet: where the calling thread has
// no allowance (a caller that serves no budget), it makes one the thread's
// that bounds nothing else; where it has one that bounds no work (a caller
// that only weighs memory, or none, and learns from it what was refused),
// it bounds that one's work from what it has done so far, and leaves it
// unbounded again at its end.
// Where the work is bounded already, it leaves that.
class TPictureWorkScope {
public:
  TPictureWorkScope(int64_t Pixels, int64_t DataBytes);
  ~TPictureWorkScope();
  TPictureWorkScope(const TPictureWorkScope&) = delete;
  TPictureWorkScope& operator=(const TPictureWorkScope&) = delete;

private:
  std::optional<TLoadAllowanceScope> fScope;
  std::shared_ptr<TLoadAllowance> fBounded;
};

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
// What the C library's allocator holds for a block of Bytes: its header
// beside it, and a block past its mapping threshold mapped alone in whole
// pages.
int64_t AllocatedBytes(int64_t Bytes);
// What a pixel container asks beyond its rows, to align their start.
inline constexpr int64_t kContainerBlockSlack = 128;
// What every read of a picture holds beside the buffers its reader weighs
// for the picture: the image component and its parameters, the buffered
// stream over the file and the small blocks of their bookkeeping.
int64_t ReadBaseBytes();
// The same for a reader that takes the file through no buffered stream of
// its own.
int64_t UnbufferedReadBaseBytes();
// What such a read holds at its peak, Load being what its load holds
// beside the base: the header read's buffered stream is gone before the
// load starts, so the larger of the two counts.
int64_t UnbufferedReadBytes(int64_t Load);

}  // namespace folio::imaging

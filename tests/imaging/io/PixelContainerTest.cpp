/*
 * Exercises TPxBitmap, whose rows may live in one memory block, in several memory fragments or in
 * a temporary file. Many tests write a known pattern through the scanlines, run one operation and
 * read the rows back, so the same expectation holds for different kinds of storage. Allocation
 * picks the storage from the location, the size limit and the process-wide fallback switches, so
 * these are set before Allocate. Further groups cover row layout, alpha, palettes, index checks
 * and the pixel accessors. Process-wide settings such as the allocation cap must be put back, or
 * they would leak into later tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::FillPattern;
using test::PatternRows;
using test::ReadRows;
using test::TScopedValue;

// Temporary files of these tests go to a folder of their own.
class ContainerTest : public ::testing::Test {
protected:
  // Must stay declared before fFolder, whose initialiser reads its path. Members are destroyed in
  // reverse, so the folder setting goes back before the directory object ends.
  folio::test::TTempDir fDir;
  TScopedValue<std::string> fFolder{TemporaryFolder, fDir.Path().string() + "/"};
  // Lifts the cap even when a failed ASSERT leaves the test early.
  ~ContainerTest() override { SetAllocationCapForTesting(-1); }
};

// ---------------------------------------------------------------------------
// Sizes

struct TRowLengthCase {
  TPxPixelFormat Format;
  int Width;
  // Bytes per row with the default padding to 4 bytes.
  int RowLen;
  int BitCount;
  int Channels;
};
void PrintTo(const TRowLengthCase& c, std::ostream* os) { *os << "format " << int{c.Format} << " width " << c.Width; }

class RowLength : public ::testing::TestWithParam<TRowLengthCase> {};

TEST_P(RowLength, FollowsFormatAndWidth) {
  const auto& c = GetParam();
  TPxBitmap bitmap(c.Width, 3, c.Format);
  EXPECT_FALSE(bitmap.IsEmpty());
  EXPECT_EQ(bitmap.GetRowLen(), c.RowLen);
  EXPECT_EQ(bitmap.GetBitCount(), c.BitCount);
  EXPECT_EQ(bitmap.GetChannelCount(), c.Channels);
  // Only the palette format brings a palette, and that one has 256 entries from the start.
  EXPECT_EQ(bitmap.GetPaletteLength(), c.Format == px8p ? 256 : 0);
}

// The row length is width times bits per pixel, rounded up to 32 bits. For example 33 pixels of 24
// bits are 99 bytes, stored as 100, and 33 pixels of 1 bit need 5 bytes, stored as 8.
INSTANTIATE_TEST_SUITE_P(Formats, RowLength,
                         ::testing::Values(TRowLengthCase{px1g, 1, 4, 1, 1}, TRowLengthCase{px24RGB, 33, 100, 24, 3},
                                           TRowLengthCase{px1g, 33, 8, 1, 1}, TRowLengthCase{px8p, 5, 8, 8, 1},
                                           TRowLengthCase{px8g, 4, 4, 8, 1}, TRowLengthCase{px16g, 3, 8, 16, 1},
                                           TRowLengthCase{px32f, 3, 12, 32, 1}, TRowLengthCase{pxCMYK, 2, 8, 32, 4},
                                           TRowLengthCase{px48RGB, 1, 8, 48, 3}, TRowLengthCase{pxCIELab, 2, 8, 24, 3},
                                           TRowLengthCase{px32RGB, 3, 12, 32, 4}));

struct TRefusedCase {
  const char* Name;
  int Width;
  int Height;
  TPxPixelFormat Format;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

// ContainerTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RefusedSize : public ContainerTest, public ::testing::WithParamInterface<TRefusedCase> {};

// Sizes that cannot be held are refused with the allocation's failure: false and an
// empty container, never a wrapped-around row length or a huge allocation.
TEST_P(RefusedSize, AllocateFailsAndLeavesAnEmptyContainer) {
  const auto& c = GetParam();
  TPxBitmap bitmap;
  EXPECT_FALSE(bitmap.Allocate(c.Width, c.Height, c.Format)) << c.Name;
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(bitmap.GetWidth(), 0);
  EXPECT_EQ(bitmap.GetHeight(), 0);
  EXPECT_EQ(bitmap.GetRowLen(), 0);
  EXPECT_EQ(bitmap.GetPixelFormat(), c.Format);  // the format stays
  EXPECT_FALSE(bitmap.FileBuffer().IsAllocated());
  // With a height of 0 even row 0 is out of range, so a caller that ignores the false result gets
  // an exception and not a bad pointer.
  EXPECT_THROW(bitmap.GetScanline(0), EListError);
  // The folder belongs to this test alone, so a file left over from a failed attempt would show
  // here.
  EXPECT_TRUE(std::filesystem::is_empty(fDir.Path()));
}

// The largest 1-bit image passes the row check, with 268,435,456 bytes per row. It is the number
// of rows that makes it impossible, at more than 5 * 10^17 bytes in total.
INSTANTIATE_TEST_SUITE_P(Sizes, RefusedSize,
                         ::testing::Values(TRefusedCase{"zero width", 0, 10, px24RGB},
                                           TRefusedCase{"zero height", 10, 0, px24RGB},
                                           TRefusedCase{"negative width", -5, 10, px8g},
                                           TRefusedCase{"no format", 10, 10, pxnull},
                                           // 2^31 - 1 pixels of 48 bits: a 12.9 GB row
                                           TRefusedCase{"row beyond 32 bits", INT32_MAX, 1, px48RGB},
                                           // 715,827,883 * 24 bits: 2,147,483,652 bytes, just past the limit
                                           TRefusedCase{"row just past the limit", 715827883, 1, px24RGB},
                                           // 3 TB in rows of 3 MB: neither memory, fragments nor disk
                                           TRefusedCase{"image beyond memory and disk", 1000000, 1000000, px24RGB},
                                           TRefusedCase{"largest 1-bit image", INT32_MAX, INT32_MAX, px1g}));

// ---------------------------------------------------------------------------
// Storage choice

struct TLocationCase {
  // The size in bytes at which the choice between memory and file turns.
  int64_t MinFileSize;
  // The location set before allocating; it matters only when the size equals the limit.
  TPxLocation Start;
  TPxLocation Expected;
};
void PrintTo(const TLocationCase& c, std::ostream* os) {
  *os << "limit " << c.MinFileSize << " from " << (c.Start == pxFile ? "file" : "memory");
}

class LocationBySize : public ContainerTest, public ::testing::WithParamInterface<TLocationCase> {};

// A 100 x 100 px24RGB image holds 30,000 bytes.
TEST_P(LocationBySize, AllocationDecidesBySize) {
  const auto& c = GetParam();
  TPxBitmap bitmap;
  bitmap.SetLocation(c.Start);
  ASSERT_EQ(bitmap.GetLocation(), c.Start);
  bitmap.SetMinFileSize(c.MinFileSize);
  ASSERT_TRUE(bitmap.Allocate(100, 100, px24RGB));
  EXPECT_EQ(bitmap.GetLocation(), c.Expected);
  EXPECT_EQ(bitmap.FileBuffer().IsAllocated(), c.Expected == pxFile);
  if (c.Expected == pxFile) {
    // The file holds nothing but rows: 300 bytes times 100, without a header.
    EXPECT_EQ(bitmap.FileBuffer().Stream()->GetSize(), 30000);
  }
}

// Above the limit the image goes to a file and below it to memory, wherever it started. At exactly
// 30,000 bytes neither rule applies and the starting location stays, as the last two cases show.
INSTANTIATE_TEST_SUITE_P(Limits, LocationBySize,
                         ::testing::Values(TLocationCase{1000, pxFile, pxFile}, TLocationCase{1000, pxMemory, pxFile},
                                           TLocationCase{100000, pxFile, pxMemory},
                                           TLocationCase{100000, pxMemory, pxMemory},
                                           TLocationCase{30000, pxFile, pxFile},
                                           TLocationCase{30000, pxMemory, pxMemory}));

// The two switches and the cap together decide how far the allocation falls back. FragmentsCount
// is 0 for a single block and for a file, so Location is needed to tell these apart.
struct TFallbackCase {
  const char* Name;
  bool Fragments;
  bool FileFallback;
  int64_t Cap;  // largest single allocation
  bool Allocated;
  TPxLocation Location;
  int FragmentsCount;
};
void PrintTo(const TFallbackCase& c, std::ostream* os) { *os << c.Name; }

class Fallback : public ContainerTest, public ::testing::WithParamInterface<TFallbackCase> {};

// 40 x 40 px24RGB: 4,800 bytes; a cap of 2,000 refuses the block but not four fragments.
TEST_P(Fallback, BlockThenFragmentsThenFile) {
  const auto& c = GetParam();
  TScopedValue<bool> fragments(AllowFragments, c.Fragments);
  TScopedValue<bool> fileFallback(AllowFileFallback, c.FileFallback);
  TPxBitmap bitmap;
  bitmap.SetLocation(pxMemory);
  // With the size rule out of play, only a refused memory allocation can lead to a file.
  bitmap.SetMinFileSize(INT64_MAX);
  SetAllocationCapForTesting(c.Cap);
  EXPECT_EQ(bitmap.Allocate(40, 40, px24RGB), c.Allocated) << c.Name;
  // Lifted before the checks, so that the cap bears on Allocate alone and not on the pattern's
  // buffers.
  SetAllocationCapForTesting(-1);
  if (!c.Allocated) return;
  EXPECT_EQ(bitmap.GetLocation(), c.Location);
  EXPECT_EQ(bitmap.GetFragmentsCount(), c.FragmentsCount);
  FillPattern(bitmap, 1);
  // The pattern is compared in full rows: 40 pixels of 3 bytes make 120, already a multiple of 4.
  EXPECT_EQ(ReadRows(bitmap), PatternRows(40, 120, 1));
}

// Four fragments of ten rows take 1,200 bytes each, which a cap of 2,000 admits. A cap of 100
// refuses them as well, leaving only the file; where that is switched off too, Allocate returns
// false.
INSTANTIATE_TEST_SUITE_P(Switches, Fallback,
                         ::testing::Values(TFallbackCase{"one block", true, true, -1, true, pxMemory, 0},
                                           TFallbackCase{"fragments", true, true, 2000, true, pxMemory, 4},
                                           TFallbackCase{"no fragments: file", false, true, 2000, true, pxFile, 0},
                                           TFallbackCase{"nothing fits: file", true, true, 100, true, pxFile, 0},
                                           TFallbackCase{"nothing fits, no file", true, false, 100, false, pxMemory, 0},
                                           TFallbackCase{"no fragments, no file", false, false, 2000, false, pxMemory,
                                                         0}));

// Combines the two routes to a file, a failed memory block and a size above the limit, with
// allowances at or below the 4,800 bytes needed.
struct TAllowanceCase {
  const char* Name;
  int64_t MinFileSize;  // the in-memory limit
  int64_t Cap;          // largest single allocation in memory
  int64_t Allowance;    // the bytes the picture's allowance holds; -1: no allowance
  bool Allocated;
  TPxLocation Location;
};
void PrintTo(const TAllowanceCase& c, std::ostream* os) { *os << c.Name; }

class Allowance : public ContainerTest, public ::testing::WithParamInterface<TAllowanceCase> {};

// 40 x 40 px24RGB: 4,800 bytes. The storage, in memory or in a temporary
// file alike, is held from the allowance of the picture being read while it
// lives; what would pass it fails, with no file made, and says what it
// claimed.
TEST_P(Allowance, StorageInMemoryOrInAFileIsHeldFromThePicturesAllowance) {
  const auto& c = GetParam();
  // Without fragments, a refused block leads straight to the file, so the outcome depends only on
  // the file and the allowance.
  TScopedValue<bool> fragments(AllowFragments, false);
  TPxBitmap bitmap;
  bitmap.SetLocation(pxMemory);
  bitmap.SetMinFileSize(c.MinFileSize);
  SetAllocationCapForTesting(c.Cap);
  std::shared_ptr<TLoadAllowance> allowance;
  // A negative figure leaves the pointer null, and the scope below then runs with no allowance at
  // all.
  if (c.Allowance >= 0) allowance = std::make_shared<TLoadAllowance>(c.Allowance, -1);
  {
    // The scope covers only the allocation. The bytes are still counted as held after it has
    // ended, because they belong to the storage and not to the scope.
    const TLoadAllowanceScope scope(allowance);
    EXPECT_EQ(CurrentLoadAllowance(), allowance);
    EXPECT_EQ(bitmap.Allocate(40, 40, px24RGB), c.Allocated);
  }
  EXPECT_EQ(CurrentLoadAllowance(), nullptr);
  SetAllocationCapForTesting(-1);
  EXPECT_EQ(bitmap.FileBuffer().IsAllocated(), c.Allocated && c.Location == pxFile);
  if (allowance) {
    // A refused claim holds nothing but is remembered: Held is 0 while ClaimedBytes reports the
    // 4,800 that were asked for.
    EXPECT_EQ(allowance->Held(), c.Allocated ? 4800 : 0);
    EXPECT_EQ(allowance->Refused(), !c.Allocated);
    EXPECT_EQ(allowance->ClaimedBytes(), c.Allocated ? 0 : 4800);
  }
  if (!c.Allocated) {
    EXPECT_TRUE(bitmap.IsEmpty());
    return;
  }
  EXPECT_EQ(bitmap.GetLocation(), c.Location);
  FillPattern(bitmap, 1);
  EXPECT_EQ(ReadRows(bitmap), PatternRows(40, 120, 1));
  // Freeing the image has to give its bytes back, or later images of the same picture would run
  // out of allowance.
  bitmap.FreeImage(true);
  if (allowance) {
    EXPECT_EQ(allowance->Held(), 0);
  }
}

// The bound is inclusive: 4,800 is enough and 4,799 is not. The last case shows that a refusal by
// the allowance does not fall through to a file, although no cap is set.
INSTANTIATE_TEST_SUITE_P(
    Bounds, Allowance,
    ::testing::Values(
        TAllowanceCase{"memory fails, no allowance: a file", INT64_MAX, 2000, -1, true, pxFile},
        TAllowanceCase{"memory fails, a file within the allowance", INT64_MAX, 2000, 4800, true, pxFile},
        TAllowanceCase{"memory fails, a file beyond the allowance", INT64_MAX, 2000, 4799, false, pxMemory},
        TAllowanceCase{"above the in-memory limit, within the allowance", 1000, -1, 4800, true, pxFile},
        TAllowanceCase{"above the in-memory limit, beyond the allowance", 1000, -1, 4000, false, pxMemory},
        TAllowanceCase{"in memory, within the allowance", INT64_MAX, -1, 4800, true, pxMemory},
        TAllowanceCase{"in memory, beyond the allowance", INT64_MAX, -1, 4799, false, pxMemory}));

// ---------------------------------------------------------------------------
// Behaviour in every storage kind

enum class TStorage { Block, Fragments, File };
void PrintTo(TStorage s, std::ostream* os) {
  *os << (s == TStorage::Block ? "block" : s == TStorage::Fragments ? "fragments" : "file");
}

// Runs its tests once for each storage kind. Make allocates the image and confirms that the wanted
// kind came about; otherwise a test could pass without touching the storage it is meant for.
class Storage : public ContainerTest, public ::testing::WithParamInterface<TStorage> {
protected:
  // An awkward size on purpose: 37 pixels leave padding in the 8-bit rows (40 bytes) and 24-bit
  // rows (112 bytes), and 23 rows do not divide evenly into four fragments.
  static constexpr int kWidth = 37;
  static constexpr int kHeight = 23;

  // An image of kWidth x kHeight in the storage kind under test.
  std::unique_ptr<TPxBitmap> Make(TPxPixelFormat format) {
    auto bitmap = std::make_unique<TPxBitmap>();
    // The image size has to be known before allocating, since the cap for fragments is derived
    // from it.
    Prepare(*bitmap, ComputeRowLength(kWidth, kPxBitsPerPixel[format], 32) * kHeight);
    EXPECT_TRUE(bitmap->Allocate(kWidth, kHeight, format));
    switch (GetParam()) {
      case TStorage::Block:
        EXPECT_EQ(bitmap->GetLocation(), pxMemory);
        EXPECT_EQ(bitmap->GetFragmentsCount(), 0);
        break;
      case TStorage::Fragments:
        EXPECT_EQ(bitmap->GetFragmentsCount(), 4);
        break;
      case TStorage::File:
        EXPECT_EQ(bitmap->GetLocation(), pxFile);
        break;
    }
    return bitmap;
  }

  // Steers the allocation through the settings alone. For fragments the cap stays in force after
  // Make returns, until the test or the fixture's destructor lifts it.
  void Prepare(TPxBitmap& bitmap, int64_t imageBytes) {
    if (GetParam() == TStorage::File) {
      // Any non-empty image is larger than 0 bytes and so goes to a file.
      bitmap.SetMinFileSize(0);
      return;
    }
    bitmap.SetLocation(pxMemory);
    bitmap.SetMinFileSize(INT64_MAX);
    // Blocks of more than half the pixels are refused, fragments (a quarter each) are not.
    if (GetParam() == TStorage::Fragments) SetAllocationCapForTesting(imageBytes / 2);
  }
};

TEST_P(Storage, RowsKeepWhatWasWritten) {
  auto bitmap = Make(px24RGB);
  FillPattern(*bitmap, 3);
  std::vector<std::string> backwards;
  for (int y = kHeight - 1; y >= 0; --y) {
    // Reading from the last row up, against the usual order, shows that a row does not depend on
    // the one fetched before it. Inserting at the front restores the top-down order for the
    // comparison.
    backwards.insert(backwards.begin(), std::string(reinterpret_cast<char*>(bitmap->GetScanline(y)), 112));
  }
  EXPECT_EQ(backwards, PatternRows(kHeight, 112, 3));
}

TEST_P(Storage, OriginChangeKeepsThePicture) {
  auto bitmap = Make(px8g);
  FillPattern(*bitmap, 4);
  // The origin changes how rows are stored, not what the caller sees: scanline y must show the
  // same picture row before and after, in both directions.
  bitmap->SetOrigin(pxboTOPLEFT);
  EXPECT_EQ(bitmap->GetOrigin(), pxboTOPLEFT);
  EXPECT_EQ(ReadRows(*bitmap), PatternRows(kHeight, 40, 4));
  bitmap->SetOrigin(pxboBOTTOMLEFT);
  EXPECT_EQ(ReadRows(*bitmap), PatternRows(kHeight, 40, 4));
}

TEST_P(Storage, WidthChangeKeepsTheLeftPartPaletteAndAlpha) {
  auto bitmap = Make(px8p);
  bitmap->SetPaletteColor(7, TRGB{1, 2, 3});
  FillPattern(*bitmap, 5);
  // The first write creates the alpha channel, which the width changes below then have to resize
  // along with the image.
  bitmap->SetPixelAlpha(2, 3, 77);
  // 28 pixels of 8 bits need exactly 28 bytes, so the old padding and nine columns are dropped.
  bitmap->SetWidth(kWidth - 9);  // row length 40 -> 28
  EXPECT_EQ(bitmap->GetWidth(), kWidth - 9);
  EXPECT_EQ(bitmap->GetRowLen(), 28);
  EXPECT_EQ(ReadRows(*bitmap, 28), PatternRows(kHeight, 28, 5));
  EXPECT_EQ(bitmap->GetPaletteColor(7), (TRGB{1, 2, 3}));
  EXPECT_EQ(bitmap->GetAlphaChannel()->GetWidth(), kWidth - 9);
  EXPECT_EQ(bitmap->GetPixelAlpha(2, 3), 77);
  // 57 pixels are padded to 60 bytes. Only the first 28 are compared, as the test expects nothing
  // of the new columns.
  bitmap->SetWidth(kWidth + 20);  // row length 28 -> 60: the old 28 bytes stay
  EXPECT_EQ(ReadRows(*bitmap, 28), PatternRows(kHeight, 28, 5));
  EXPECT_EQ(bitmap->GetPixelAlpha(2, 3), 77);
}

TEST_P(Storage, HeightChangeKeepsTheTopRows) {
  auto bitmap = Make(px24RGB);
  FillPattern(*bitmap, 6);
  bitmap->SetHeight(10);
  EXPECT_EQ(ReadRows(*bitmap), PatternRows(10, 112, 6));
  bitmap->SetHeight(30);
  EXPECT_EQ(bitmap->GetHeight(), 30);
  auto rows = ReadRows(*bitmap);
  // Drops the 20 added rows, whose content is not checked; the ten that went through both changes
  // must be intact.
  rows.resize(10);
  EXPECT_EQ(rows, PatternRows(10, 112, 6));
}

TEST_P(Storage, AssignCopiesIntoMemoryAndIntoAFile) {
  auto source = Make(px24RGB);
  FillPattern(*source, 7);
  source->SetOrigin(pxboTOPLEFT);  // another physical order than the targets'
  TPxBitmap inMemory;
  // The target's own limit decides where the copy is stored, whatever the storage of the source.
  inMemory.SetMinFileSize(INT64_MAX);
  inMemory.Assign(*source);
  EXPECT_EQ(inMemory.GetLocation(), pxMemory);
  EXPECT_EQ(ReadRows(inMemory), PatternRows(kHeight, 112, 7));
  // The source is top-left, so one target shares its origin and the other does not; the caller's
  // rows must come out alike.
  for (const TPxBitmapOrigin origin : {pxboBOTTOMLEFT, pxboTOPLEFT}) {
    TPxBitmap inFile;
    inFile.SetMinFileSize(0);
    inFile.SetOrigin(origin);
    inFile.Assign(*source);
    EXPECT_EQ(inFile.GetLocation(), pxFile);
    EXPECT_EQ(ReadRows(inFile), PatternRows(kHeight, 112, 7));
  }
  EXPECT_EQ(ReadRows(*source), PatternRows(kHeight, 112, 7));  // the source is unchanged
}

TEST_P(Storage, SwitchToMovesTheImageAndEmptiesTheSource) {
  auto source = Make(px8p);
  FillPattern(*source, 8);
  source->SetPaletteColor(200, TRGB{9, 8, 7});
  source->SetPixelAlpha(1, 1, 5);
  // The target starts with another size and format, which the move has to replace.
  TPxBitmap target(5, 5, px24RGB);
  // The image moves with its palette and alpha channel, and the source falls back to the state of
  // a new container: no format, no palette, bottom-left origin.
  source->SwitchTo(target);
  EXPECT_TRUE(source->IsEmpty());
  EXPECT_EQ(source->GetPixelFormat(), pxnull);
  EXPECT_FALSE(source->HasAlphaChannel());
  EXPECT_EQ(source->GetPaletteLength(), 0);
  EXPECT_EQ(source->GetOrigin(), pxboBOTTOMLEFT);
  EXPECT_EQ(target.GetPixelFormat(), px8p);
  EXPECT_EQ(ReadRows(target), PatternRows(kHeight, 40, 8));
  EXPECT_EQ(target.GetPaletteColor(200), (TRGB{9, 8, 7}));
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetPixelAlpha(1, 1), 5);
}

TEST_P(Storage, LocationChangeKeepsPixelsAndPalette) {
  auto bitmap = Make(px8p);
  FillPattern(*bitmap, 9);
  bitmap->SetPaletteColor(3, TRGB{30, 20, 10});
  // Blocks and fragments move to a file, and a file moves to memory, so both directions are
  // covered.
  const bool toFile = bitmap->GetLocation() == pxMemory;
  // The limit is changed before the move so that the size rule agrees with the new location.
  bitmap->SetMinFileSize(toFile ? 0 : INT64_MAX);
  // The fragment case still has its cap, which would otherwise weigh on allocations during the
  // move.
  SetAllocationCapForTesting(-1);
  bitmap->SetLocation(toFile ? pxFile : pxMemory);
  EXPECT_EQ(bitmap->GetLocation(), toFile ? pxFile : pxMemory);
  EXPECT_EQ(ReadRows(*bitmap), PatternRows(kHeight, 40, 9));
  EXPECT_EQ(bitmap->GetPaletteColor(3), (TRGB{30, 20, 10}));
}

TEST_P(Storage, GetRowAddressesPhysicalRows) {
  auto bitmap = Make(px8g);
  FillPattern(*bitmap, 10);
  bitmap->SetOrigin(pxboTOPLEFT);  // caller row y is physical row height-1-y
  uint8_t* row = bitmap->GetRow(5);
  // Physical row 5 is caller row 23 - 1 - 5 = 17.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 40), PatternRows(kHeight, 40, 10)[kHeight - 1 - 5]);
  std::memset(row, 0xEE, 40);
  // In a file GetRow hands out a copy, and it is the release that brings the 0xEE bytes into the
  // file. Leaving it out would lose the change for that storage kind.
  bitmap->FreeRow(5);
  EXPECT_EQ(ReadRows(*bitmap)[kHeight - 1 - 5], std::string(40, '\xEE'));
}

// The generator replaces the index in the test names by the storage kind. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Kinds, Storage, ::testing::Values(TStorage::Block, TStorage::Fragments, TStorage::File),
                         [](const auto& Case) {
                           switch (Case.param) {
                             case TStorage::Block:
                               return std::string("Block");
                             case TStorage::Fragments:
                               return std::string("Fragments");
                             default:
                               return std::string("File");
                           }
                         });

// ---------------------------------------------------------------------------
// Temporary files

// The process-wide limit forced low: the image pages through a temporary file
// and comes back with identical pixels.
TEST_F(ContainerTest, ImagePagesThroughATemporaryFileAndBack) {
  // Declared outside the block because the image outlives the override. The container takes over
  // the limit when it is built and still reports 1,000 afterwards.
  std::unique_ptr<TPxBitmap> paged;
  {
    TScopedValue<int64_t> limit(MinFileSizeOverride, 1000);
    paged = std::make_unique<TPxBitmap>(200, 150, px24RGB);
  }
  ASSERT_EQ(paged->GetLocation(), pxFile);
  EXPECT_EQ(paged->GetMinFileSize(), 1000);
  // 200 pixels of 3 bytes are 600 per row, with no padding, so the file has 90,000 bytes.
  EXPECT_EQ(paged->FileBuffer().Stream()->GetSize(), 600 * 150);
  FillPattern(*paged, 11);

  TPxBitmap back;
  back.SetMinFileSize(INT64_MAX);
  back.Assign(*paged);
  EXPECT_EQ(back.GetLocation(), pxMemory);
  EXPECT_EQ(ReadRows(back), PatternRows(150, 600, 11));

  // Raised first, because 90,000 bytes lie far above the old limit of 1,000.
  paged->SetMinFileSize(INT64_MAX);
  paged->SetLocation(pxMemory);
  EXPECT_EQ(paged->GetLocation(), pxMemory);
  // After the move back to memory the temporary file must no longer be held.
  EXPECT_FALSE(paged->FileBuffer().IsAllocated());
  EXPECT_EQ(ReadRows(*paged), PatternRows(150, 600, 11));
}

// The file holds the top row first, one row after the other.
std::string FileBytes(const TPxBitmap& bitmap) {
  // Reads the stream itself and not the scanlines, so bytes still waiting in a row buffer do not
  // appear. It moves the stream's position, which the row access shares.
  TStream& stream = *bitmap.FileBuffer().Stream();
  stream.SetPosition(0);
  return stream.ReadToEnd();
}

struct TWriteBackCase {
  TPxDataAccess Access;
  // Whether a changed row ends up in the file once another row is fetched.
  bool WrittenBack;
};
void PrintTo(const TWriteBackCase& c, std::ostream* os) { *os << "access " << int{c.Access}; }

class FileRow : public ContainerTest, public ::testing::WithParamInterface<TWriteBackCase> {};

TEST_P(FileRow, ReachesTheFileOnTheNextScanlineOnlyWithWriteAccess) {
  TPxBitmap bitmap;
  bitmap.SetMinFileSize(0);
  ASSERT_TRUE(bitmap.Allocate(4, 3, px8g));
  FillPattern(bitmap, 0);  // the pattern is in the file once the next row is mapped
  // Fetching another row flushes the last pattern row while the default access still applies; the
  // access under test then governs row 1 alone.
  bitmap.GetScanline(0);
  bitmap.Access = GetParam().Access;
  std::memset(bitmap.GetScanline(1), 0x55, 4);
  // Rows are 4 bytes, so row 1 starts at byte 4 of the file.
  EXPECT_EQ(FileBytes(bitmap).substr(4, 4), PatternRows(3, 4, 0)[1]);  // still in the buffer
  // Fetching row 2 releases row 1, and that is the moment when the access mode decides between
  // writing and discarding.
  bitmap.GetScanline(2);
  EXPECT_EQ(FileBytes(bitmap).substr(4, 4), GetParam().WrittenBack ? std::string(4, '\x55') : PatternRows(3, 4, 0)[1]);
}

INSTANTIATE_TEST_SUITE_P(Access, FileRow,
                         ::testing::Values(TWriteBackCase{pxdReadWrite, true}, TWriteBackCase{pxdRead, false},
                                           TWriteBackCase{pxdWrite, true}));

TEST_F(ContainerTest, GetRowTwiceAndFreeRowOnceLeavesOneMapping) {
  TPxBitmap bitmap;
  bitmap.SetMinFileSize(0);
  ASSERT_TRUE(bitmap.Allocate(4, 8, px8g));
  // Row 5 of 4-byte rows starts at byte 20 of the file, which is where the later checks look.
  uint8_t* first = bitmap.GetRow(5);
  uint8_t* second = bitmap.GetRow(5);
  EXPECT_NE(first, second);  // two separate copies
  EXPECT_EQ(bitmap.FileBuffer().MappedCount(), 2);
  std::memset(first, 1, 4);
  std::memset(second, 2, 4);
  bitmap.FreeRow(5);  // the earliest mapping goes first
  EXPECT_EQ(bitmap.FileBuffer().MappedCount(), 1);
  EXPECT_EQ(FileBytes(bitmap).substr(20, 4), std::string(4, '\x01'));
  bitmap.FreeRow(5);
  EXPECT_EQ(bitmap.FileBuffer().MappedCount(), 0);
  EXPECT_EQ(FileBytes(bitmap).substr(20, 4), std::string(4, '\x02'));  // unmapped last wins
  bitmap.FreeRow(5);                                                   // nothing left to release
}

// ---------------------------------------------------------------------------
// Memory layout

TEST(ContainerLayout, DefaultOriginStoresTheBottomRowFirst) {
  // Three 8-bit pixels are padded to 4 bytes, so three rows take 12.
  std::vector<uint8_t> block(4 * 3);
  TPxBitmap bitmap;
  bitmap.EncapsulateMemory(block.data(), 3, 3, px8g, true, pxboBOTTOMLEFT);
  EXPECT_TRUE(bitmap.GetEncapsulatedFromMemory());
  // Stored bottom row first, the top row is the last of three and starts at 2 * 4 = 8.
  EXPECT_EQ(bitmap.GetScanline(0), block.data() + 8);
  EXPECT_EQ(bitmap.GetScanline(2), block.data());
  bitmap.GetScanline(0)[0] = 42;
  EXPECT_EQ(block[8], 42);  // no copy: the caller's memory is the image

  TPxBitmap allocated(5, 4, px24RGB);
  allocated.SetMinFileSize(INT64_MAX);
  ASSERT_EQ(allocated.GetLocation(), pxMemory);
  // The difference is positive because row 0 lies one row length behind row 1 in memory. After the
  // change to top-left the sign turns, and row 0 becomes the aligned start.
  EXPECT_EQ(allocated.GetScanline(0) - allocated.GetScanline(1), allocated.GetRowLen());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(allocated.GetScanline(3)) % 64, 0u);  // block start aligned
  FillPattern(allocated, 12);
  allocated.SetOrigin(pxboTOPLEFT);
  EXPECT_EQ(allocated.GetScanline(1) - allocated.GetScanline(0), allocated.GetRowLen());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(allocated.GetScanline(0)) % 64, 0u);
  EXPECT_EQ(ReadRows(allocated), PatternRows(4, 16, 12));
}

TEST(ContainerLayout, FragmentsHoldTheTopRowsFirst) {
  TPxBitmap bitmap;
  bitmap.SetLocation(pxMemory);
  bitmap.SetMinFileSize(INT64_MAX);
  SetAllocationCapForTesting(60);
  const bool allocated = bitmap.Allocate(10, 10, px8g);  // no block of 248 bytes, fragments of 3 rows (36 bytes)
  // Lifted before the assertion, since this test has no fixture that would do it after an early
  // exit.
  SetAllocationCapForTesting(-1);
  ASSERT_TRUE(allocated);
  // Ten rows are split as 3, 3, 3 and 1.
  ASSERT_EQ(bitmap.GetFragmentsCount(), 4);
  // Inside a fragment the addresses rise from the top row down, although the container has the
  // default bottom-left origin.
  EXPECT_EQ(bitmap.GetScanline(1) - bitmap.GetScanline(0), 12);
  EXPECT_EQ(bitmap.GetScanline(2) - bitmap.GetScanline(1), 12);
  EXPECT_EQ(bitmap.GetRow(4) - bitmap.GetRow(3), 12);  // rows 3..5 share the second fragment
}

struct TAlignmentCase {
  int Alignment;
  TPxLocation Location;
  // What the container reports afterwards, which differs from the request when that is not
  // accepted.
  int ExpectedAlignment;
  int RowLen;
};
void PrintTo(const TAlignmentCase& c, std::ostream* os) {
  *os << "alignment " << c.Alignment << " in " << (c.Location == pxFile ? "file" : "memory");
}

class Alignment : public ContainerTest, public ::testing::WithParamInterface<TAlignmentCase> {};

// 33 px24RGB pixels are 99 bytes.
TEST_P(Alignment, TakesEffectForMemoryOnly) {
  const auto& c = GetParam();
  TPxBitmap bitmap;
  bitmap.SetMinFileSize(c.Location == pxFile ? 0 : INT64_MAX);
  bitmap.SetLocation(c.Location);
  ASSERT_TRUE(bitmap.Allocate(33, 5, px24RGB));
  // Only the 99 pixel bytes are filled and compared, because the padding behind them changes with
  // the alignment.
  FillPattern(bitmap, 13, 99);
  // The image already exists, so its rows have to be laid out anew without losing pixels.
  bitmap.SetBitAlignment(c.Alignment);
  EXPECT_EQ(bitmap.GetBitAlignment(), c.ExpectedAlignment);
  EXPECT_EQ(bitmap.GetRowLen(), c.RowLen);
  EXPECT_EQ(ReadRows(bitmap, 99), PatternRows(5, 99, 13));
}

// A row is 792 bits. Alignment 8 keeps 99 bytes, 16 rounds up to 800 bits or 100 bytes, and 64 to
// 832 bits or 104 bytes. Files, and the values 12 and 0, stay at 32 bits.
INSTANTIATE_TEST_SUITE_P(Values, Alignment,
                         ::testing::Values(TAlignmentCase{8, pxMemory, 8, 99}, TAlignmentCase{16, pxMemory, 16, 100},
                                           TAlignmentCase{64, pxMemory, 64, 104}, TAlignmentCase{8, pxFile, 32, 100},
                                           // a row of 12-bit steps could be shorter than its pixels
                                           TAlignmentCase{12, pxMemory, 32, 100},
                                           TAlignmentCase{0, pxMemory, 32, 100}));

// No window toolkit on Linux: the toolkit-bitmap location is plain memory.
TEST_F(ContainerTest, ToolkitBitmapLocationBehavesAsMemory) {
  TPxBitmap bitmap;
  bitmap.SetMinFileSize(INT64_MAX);
  bitmap.SetLocation(pxTBitmap);
  EXPECT_EQ(bitmap.GetLocation(), pxMemory);
  ASSERT_TRUE(bitmap.Allocate(4, 4, pxCMYK));
  EXPECT_EQ(bitmap.GetPixelFormat(), pxCMYK);
  // The alpha channel is created with a location of its own and must map it to memory in the same
  // way.
  auto alpha = TPxBitmap::CreateAsAlphaChannel(4, 4, pxTBitmap);
  EXPECT_EQ(alpha->GetLocation(), pxMemory);
}

// ---------------------------------------------------------------------------
// Reallocation, copies from memory

TEST(ContainerAllocate, SecondAllocateKeepsPixelsUnlessAFullReallocationIsDue) {
  TPxBitmap bitmap;
  bitmap.SetMinFileSize(INT64_MAX);
  bitmap.SetMemoryAllocator(pxmaSystem);  // zero-filled: a reallocation shows as zeros
  ASSERT_TRUE(bitmap.Allocate(8, 8, px8g));
  bitmap.SetPixelByte(3, 3, 0xAB);
  // Same size and format: the existing storage is kept, and the marker shows that nothing was
  // cleared.
  ASSERT_TRUE(bitmap.Allocate(8, 8, px8g));
  EXPECT_EQ(bitmap.GetPixelByte(3, 3), 0xAB);

  TPxBitmap source(8, 8, px8g);
  FillPattern(source, 14);
  bitmap.Assign(source);  // sets the full-reallocation flag
  EXPECT_EQ(bitmap.GetPixelByte(3, 3), test::PatternByte(3, 3, 14));
  // The same call as before now returns fresh memory, because the copy above asked for a full
  // reallocation; the zero proves it.
  ASSERT_TRUE(bitmap.Allocate(8, 8, px8g));
  EXPECT_EQ(bitmap.GetPixelByte(3, 3), 0);

  // A new marker is needed, or the zero left by the last reallocation would make the next check
  // pass by itself.
  bitmap.SetPixelByte(3, 3, 0xCD);
  bitmap.SetFullReallocate(true);
  ASSERT_TRUE(bitmap.Allocate(8, 8, px8g));
  EXPECT_EQ(bitmap.GetPixelByte(3, 3), 0);
}

TEST(ContainerAllocate, AnEmptyContainerIsNeverAllocatedByShortcut) {
  TPxBitmap bitmap;
  EXPECT_FALSE(bitmap.Allocate(0, 10, px24RGB));
  // The refused first call left a 0 x 0 container that keeps the px24RGB format, so this asks for
  // exactly what is already there. The shortcut for an unchanged size must still not report
  // success.
  EXPECT_FALSE(bitmap.Allocate(0, 0, px24RGB));
}

TEST(ContainerCopyFromMemory, CopiesRowsInTheCallersOrder) {
  // Three rows of 6 bytes, the top row first, for a 2 x 3 px8g image (row length 4).
  const std::string rows =
      "ABCDEF"
      "GHIJKL"
      "MNOPQR";
  TPxBitmap bitmap;
  // The source step of 6 exceeds the row length of 4, so 4 bytes are taken from each source row
  // and "EF" is skipped. The step, not the copied length, leads to the next row.
  bitmap.CopyFromMemory(rows.data(), 2, 3, px8g, pxboTOPLEFT, 6);
  ASSERT_EQ(bitmap.GetRowLen(), 4);
  EXPECT_EQ(ReadRows(bitmap), (std::vector<std::string>{"ABCD", "GHIJ", "MNOP"}));  // never more than a row holds
  // The first source row now becomes the bottom one, so the caller sees the rows in reverse.
  bitmap.CopyFromMemory(rows.data(), 2, 3, px8g, pxboBOTTOMLEFT, 6);
  EXPECT_EQ(ReadRows(bitmap), (std::vector<std::string>{"MNOP", "GHIJ", "ABCD"}));
  bitmap.CopyFromMemory(rows.data(), 2, 3, px8g, pxboTOPLEFT, 2);
  // With a step of 2 only two bytes per row come from the source, so only those are compared.
  EXPECT_EQ(ReadRows(bitmap, 2), (std::vector<std::string>{"AB", "CD", "EF"}));
}

// ---------------------------------------------------------------------------
// Alpha channel

TEST(ContainerAlpha, IsCreatedFullyOpaqueOnFirstUse) {
  TPxBitmap bitmap(10, 10, px24RGB);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  // Asking for the channel creates it; HasAlphaChannel only looks. Code that must not add an alpha
  // channel has to ask the latter.
  TPxBitmap* alpha = bitmap.GetAlphaChannel();
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(bitmap.HasAlphaChannel());
  EXPECT_EQ(alpha->GetWidth(), 10);
  EXPECT_EQ(alpha->GetHeight(), 10);
  EXPECT_EQ(alpha->GetPixelFormat(), px8g);
  EXPECT_TRUE(alpha->GetFull());
  EXPECT_TRUE(alpha->IsAlpha());
  EXPECT_EQ(ReadRows(*alpha, 10), std::vector<std::string>(10, std::string(10, '\xFF')));
  EXPECT_EQ(alpha->GetAlphaChannel(), nullptr);  // an alpha channel has none of its own
  alpha->SetPixelAlpha(2, 2, 9);                 // its own bytes
  EXPECT_EQ(alpha->GetPixelByte(2, 2), 9);
  // The value 9 is below 255, so the channel no longer counts as fully opaque.
  EXPECT_FALSE(alpha->GetFull());
}

struct TAlphaRuleCase {
  const char* Name;
  bool SourceHasAlpha;
  bool ImageOnly;     // AssignImage instead of Assign
  int ExpectedAlpha;  // -1: no alpha channel afterwards
};
void PrintTo(const TAlphaRuleCase& c, std::ostream* os) { *os << c.Name; }

class AlphaRule : public ::testing::TestWithParam<TAlphaRuleCase> {};

TEST_P(AlphaRule, WholeImageCopies) {
  const auto& c = GetParam();
  TPxBitmap source(4, 4, px24RGB);
  if (c.SourceHasAlpha) source.SetPixelAlpha(1, 1, 100);
  TPxBitmap target(4, 4, px24RGB);
  // Source and target use different alpha values, so the result tells where it came from: 100 was
  // copied, 50 was kept.
  target.SetPixelAlpha(1, 1, 50);
  if (c.ImageOnly) {
    target.AssignImage(source);
  } else {
    target.Assign(source);
  }
  ASSERT_EQ(target.HasAlphaChannel(), c.ExpectedAlpha >= 0) << c.Name;
  if (c.ExpectedAlpha >= 0) {
    EXPECT_EQ(target.GetPixelAlpha(1, 1), c.ExpectedAlpha);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, AlphaRule,
                         ::testing::Values(TAlphaRuleCase{"Assign copies alpha", true, false, 100},
                                           TAlphaRuleCase{"Assign removes alpha", false, false, -1},
                                           TAlphaRuleCase{"AssignImage keeps own alpha", true, true, 50}));

TEST(ContainerAlpha, RemoveWithMergeBlendsOntoTheBackground) {
  TPxBitmap bitmap(2, 1, px24RGB);
  bitmap.SetPixelRGB(0, 0, TRGB{200, 200, 200});
  bitmap.SetPixelRGB(1, 0, TRGB{0, 0, 0});
  bitmap.SetPixelAlpha(0, 0, 128);
  bitmap.SetPixelAlpha(1, 0, 128);
  // Red is the low byte of the background. In the first pixel blue and green start from 0 and come
  // to floor(200 * 128 / 256) = 100.
  bitmap.RemoveAlphaChannel(true, 0x0000FF);  // red background
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  // b + floor((c - b) * a / 256)
  EXPECT_EQ(bitmap.GetPixelRGB(0, 0), (TRGB{100, 100, 227}));  // red: 255 + floor(-55 * 128 / 256) = 227
  EXPECT_EQ(bitmap.GetPixelRGB(1, 0), (TRGB{0, 0, 127}));      // 255 + floor(-255 * 128 / 256) = 127
}

// ---------------------------------------------------------------------------
// Checked indexes

TEST(ContainerIndexes, OutsideTheImageRaises) {
  TPxBitmap bitmap(10, 5, px8g);
  EXPECT_THROW(bitmap.GetScanline(-1), EListError);
  EXPECT_THROW(bitmap.GetScanline(5), EListError);
  EXPECT_THROW(bitmap.GetRow(5), EListError);
  EXPECT_THROW(bitmap.GetPixelByte(10, 0), EListError);
  EXPECT_THROW(bitmap.GetPixelByte(-1, 0), EListError);
  EXPECT_THROW(bitmap.GetPixelByte(0, 5), EListError);
  // A 16-bit read of the last 8-bit pixel would end past the row.
  EXPECT_THROW(bitmap.GetPixelWord(9, 0), EListError);
  // Word 5 covers bytes 10 and 11 of the padded 12-byte row, so it is accepted. Word 9 would start
  // at byte 18. The check goes by bytes in the row, not by the pixel width.
  EXPECT_NO_THROW(bitmap.GetPixelWord(5, 0));
  EXPECT_THROW(TPxBitmap().GetScanline(0), EListError);
  EXPECT_EQ(bitmap.GetPaletteColor(0), TRGB{});  // no palette: black
}

TEST(ContainerPalette, IndexesOutsideThePaletteAreIgnored) {
  TPxBitmap bitmap(2, 2, px8p);
  bitmap.SetPaletteColor(255, TRGB{1, 2, 3});
  // Unlike rows and pixels, palette indexes outside the range raise nothing: a write is dropped
  // and a read gives black.
  bitmap.SetPaletteColor(256, TRGB{4, 5, 6});
  bitmap.SetPaletteColor(-1, TRGB{4, 5, 6});
  EXPECT_EQ(bitmap.GetPaletteColor(255), (TRGB{1, 2, 3}));
  EXPECT_EQ(bitmap.GetPaletteColor(256), TRGB{});
  TPxBitmap copy;
  // The number of used entries is separate from the length: the copy still has all 256 entries,
  // with 17 marked as used.
  bitmap.SetPaletteUsed(17);
  bitmap.CopyPaletteTo(copy);
  EXPECT_EQ(copy.GetPaletteLength(), 256);
  EXPECT_EQ(copy.GetPaletteUsed(), 17);
  EXPECT_EQ(copy.GetPaletteColor(255), (TRGB{1, 2, 3}));
  TPxBitmap plain(2, 2, px24RGB);
  plain.CopyPaletteTo(copy);  // a source without palette empties the target's
  EXPECT_EQ(copy.GetPaletteLength(), 0);
  // Without a palette the used count returns to 256, not to 0.
  EXPECT_EQ(copy.GetPaletteUsed(), 256);
}

// ---------------------------------------------------------------------------
// Pixel accessors

struct TFullCase {
  const char* Name;
  TPxPixelFormat Format;
  // A plain function pointer; the lambdas in the table capture nothing and so convert to it.
  void (*Write)(TPxBitmap&);
  bool StaysFull;
};
void PrintTo(const TFullCase& c, std::ostream* os) { *os << c.Name; }

class FullFlag : public ::testing::TestWithParam<TFullCase> {};

TEST_P(FullFlag, WritersClearItBelowTheMaximum) {
  const auto& c = GetParam();
  TPxBitmap bitmap(3, 2, c.Format);
  // Sets the flag without regard to the pixels, so the check below sees only what the one write
  // did to it.
  bitmap.SetFull(true);
  c.Write(bitmap);
  EXPECT_EQ(bitmap.GetFull(), c.StaysFull) << c.Name;
}

// A write at the maximum keeps the flag, and anything lower clears it; for colours one lower
// channel is enough. Alpha below 255 clears the image's own flag too. The CMYK writer and
// SetPixelRGBKeepingFull leave it set even for zeros.
INSTANTIATE_TEST_SUITE_P(
    Writers, FullFlag,
    ::testing::Values(TFullCase{"bit set", px1g, [](TPxBitmap& b) { b.SetPixelBit(2, 1, true); }, true},
                      TFullCase{"bit cleared", px1g, [](TPxBitmap& b) { b.SetPixelBit(2, 1, false); }, false},
                      TFullCase{"byte 255", px8g, [](TPxBitmap& b) { b.SetPixelByte(2, 1, 255); }, true},
                      TFullCase{"byte 254", px8g, [](TPxBitmap& b) { b.SetPixelByte(2, 1, 254); }, false},
                      TFullCase{"word 65535", px16g, [](TPxBitmap& b) { b.SetPixelWord(2, 1, 65535); }, true},
                      TFullCase{"word 65534", px16g, [](TPxBitmap& b) { b.SetPixelWord(2, 1, 65534); }, false},
                      TFullCase{"float 1.0", px32f, [](TPxBitmap& b) { b.SetPixelFloat(2, 1, 1.0f); }, true},
                      TFullCase{"float 0.99", px32f, [](TPxBitmap& b) { b.SetPixelFloat(2, 1, 0.99f); }, false},
                      TFullCase{"CMYK", pxCMYK, [](TPxBitmap& b) { b.SetPixelCMYK(2, 1, 0); }, true},
                      TFullCase{"RGB white", px24RGB,
                                [](TPxBitmap& b) {
                                  b.SetPixelRGB(2, 1, TRGB{255, 255, 255});
                                },
                                true},
                      TFullCase{"RGB grey", px24RGB,
                                [](TPxBitmap& b) {
                                  b.SetPixelRGB(2, 1, TRGB{255, 254, 255});
                                },
                                false},
                      TFullCase{"RGB keeping Full", px24RGB,
                                [](TPxBitmap& b) { b.SetPixelRGBKeepingFull(2, 1, TRGB{}); }, true},
                      TFullCase{"RGB48 white", px48RGB,
                                [](TPxBitmap& b) {
                                  b.SetPixelRGB48(2, 1, TRGB48{65535, 65535, 65535});
                                },
                                true},
                      TFullCase{"RGB48 dim", px48RGB,
                                [](TPxBitmap& b) {
                                  b.SetPixelRGB48(2, 1, TRGB48{65535, 0, 65535});
                                },
                                false},
                      TFullCase{"alpha 255", px24RGB, [](TPxBitmap& b) { b.SetPixelAlpha(2, 1, 255); }, true},
                      TFullCase{"alpha 254", px24RGB, [](TPxBitmap& b) { b.SetPixelAlpha(2, 1, 254); }, false}));

struct TAsRGBCase {
  const char* Name;
  TPxPixelFormat Format;
  std::string PixelBytes;  // stored at pixel 1 of row 0
  TRGB Expected;
};
void PrintTo(const TAsRGBCase& c, std::ostream* os) { *os << c.Name; }

class AsRGB : public ::testing::TestWithParam<TAsRGBCase> {};

TEST_P(AsRGB, ReadsEveryFormatAsAColour) {
  const auto& c = GetParam();
  // The CMYK cases pin the arithmetic conversion; the profile path has tests of its own.
  const std::string savedProfile = CmykProfilePath();
  SetCmykProfilePath("");
  // A local guard, so the profile path is put back even when an exception leaves the test.
  struct TRestore {
    std::string Path;
    ~TRestore() { SetCmykProfilePath(Path); }
  } restore{savedProfile};
  TPxBitmap bitmap(2, 1, c.Format);
  if (c.Format == px8p) bitmap.SetPaletteColor(7, TRGB{10, 20, 30});
  if (c.Format == px1g) {
    // Eight 1-bit pixels share a byte, so this format cannot be filled by copying whole pixel
    // bytes.
    bitmap.SetPixelBit(1, 0, c.PixelBytes[0] != 0);
  } else {
    // The length of the byte string is the size of one pixel, so it is also the offset of pixel 1.
    // Using the second pixel exposes a read that ignores x.
    std::memcpy(bitmap.GetScanline(0) + c.PixelBytes.size(), c.PixelBytes.data(), c.PixelBytes.size());
  }
  EXPECT_EQ(bitmap.PixelAsRGB(1, 0), c.Expected) << c.Name;
}

// The size is given explicitly because a float such as 0.5 contains zero bytes, which would end a
// C string early.
std::string FloatBytes(float value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// TRGB lists blue first. A float is scaled and cut off: 0.5 * 255 = 127.5 gives 127. CMYK bytes
// are inverted, 0xFF meaning no ink, so a cyan byte of 0 removes the red. The 48-bit samples are
// low byte first and start with red, so "\x00\xAA" gives red 0xAA.
INSTANTIATE_TEST_SUITE_P(
    Formats, AsRGB,
    ::testing::Values(
        TAsRGBCase{"1-bit set", px1g, std::string(1, '\1'), TRGB{255, 255, 255}},
        TAsRGBCase{"1-bit clear", px1g, std::string(1, '\0'), TRGB{0, 0, 0}},
        TAsRGBCase{"palette", px8p, std::string(1, '\7'), TRGB{10, 20, 30}},
        TAsRGBCase{"gray", px8g, std::string(1, '\x80'), TRGB{128, 128, 128}},
        TAsRGBCase{"16-bit gray high byte", px16g, std::string("\x34\x12", 2), TRGB{0x12, 0x12, 0x12}},
        TAsRGBCase{"24-bit", px24RGB, std::string("\x01\x02\x03", 3), TRGB{1, 2, 3}},
        TAsRGBCase{"float half", px32f, FloatBytes(0.5f), TRGB{127, 127, 127}},
        TAsRGBCase{"float above 1 saturates", px32f, FloatBytes(1.5f), TRGB{255, 255, 255}},
        TAsRGBCase{"float below 0 saturates", px32f, FloatBytes(-3.0f), TRGB{0, 0, 0}},
        TAsRGBCase{"CMYK cyan", pxCMYK, std::string("\x00\xFF\xFF\xFF", 4), TRGB{255, 255, 0}},
        TAsRGBCase{"CMYK no ink", pxCMYK, std::string("\xFF\xFF\xFF\xFF", 4), TRGB{255, 255, 255}},
        TAsRGBCase{"48-bit high bytes", px48RGB, std::string("\x00\xAA\x00\xBB\x00\xCC", 6), TRGB{0xCC, 0xBB, 0xAA}},
        TAsRGBCase{"Lab white", pxCIELab, std::string("\xFF\x00\x00", 3), TRGB{255, 255, 255}},
        TAsRGBCase{"32-bit drops the fourth byte", px32RGB, std::string("\x04\x05\x06\x07", 4), TRGB{4, 5, 6}}),
    [](const auto& Case) { return "Case" + std::to_string(Case.index); });

}  // namespace
}  // namespace folio::imaging

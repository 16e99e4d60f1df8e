// The allowance of a picture being read: what its buffers hold and what its
// work spends, bounded, with what a refused request claimed, and the pixel
// container, masks and surfaces holding from it while they live.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "imaging/io/dibbitmap.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxmask.h"

namespace folio::imaging {
namespace {

TEST(LoadAllowance, HoldsAndWorksWithinItsLimitsAndSaysWhatWasClaimed) {
  TLoadAllowance allowance(1000, 5000);
  EXPECT_TRUE(allowance.Take(600));
  EXPECT_TRUE(allowance.Take(400));
  EXPECT_FALSE(allowance.Refused());
  // One byte more than the limit is refused and changes nothing held.
  EXPECT_FALSE(allowance.Take(1));
  EXPECT_TRUE(allowance.Refused());
  EXPECT_EQ(allowance.ClaimedBytes(), 1001);
  EXPECT_EQ(allowance.Held(), 1000);
  allowance.Give(600);
  EXPECT_TRUE(allowance.Take(500));
  EXPECT_EQ(allowance.Held(), 900);
  EXPECT_EQ(allowance.Peak(), 1000);
  // A claim read from a file may be as large as 64 bits hold.
  EXPECT_FALSE(allowance.Take(INT64_MAX));
  EXPECT_EQ(allowance.ClaimedBytes(), INT64_MAX);

  EXPECT_TRUE(allowance.Spend(4000));
  EXPECT_FALSE(allowance.Spend(1001));
  EXPECT_EQ(allowance.ClaimedWork(), 5001);
  EXPECT_TRUE(allowance.Spend(1000));
  EXPECT_EQ(allowance.Spent(), 5000);

  TLoadAllowance unbounded(-1, -1);
  EXPECT_TRUE(unbounded.Take(INT64_MAX / 2));
  EXPECT_TRUE(unbounded.Spend(INT64_MAX));
  EXPECT_FALSE(unbounded.Refused());
}

// An allowance that sets aside what it is asked beyond its reserve, up to a
// share it is given.
class TSharedAllowance : public TLoadAllowance {
public:
  TSharedAllowance(int64_t Reserve, int64_t Share) : TLoadAllowance(1000, -1), fShare(Share) {
    TLoadAllowance::Reserve(Reserve);
  }
  std::vector<int64_t> Asked;

protected:
  bool SetAside(int64_t Held) override {
    Asked.push_back(Held);
    return Held <= fShare;
  }

private:
  int64_t fShare;
};

TEST(LoadAllowance, WhatPassesItsReserveIsSetAsideFirst) {
  TSharedAllowance allowance(300, 700);
  EXPECT_TRUE(allowance.Take(300));
  EXPECT_TRUE(allowance.Asked.empty());
  EXPECT_TRUE(allowance.Take(300));
  EXPECT_TRUE(allowance.Take(100));
  EXPECT_EQ(allowance.Asked, (std::vector<int64_t>{600, 700}));
  // Set aside once, held again without asking.
  allowance.Give(200);
  EXPECT_TRUE(allowance.Take(200));
  EXPECT_EQ(allowance.Asked.size(), 2u);
  // Room refused is a refused take, within the limit or not.
  EXPECT_FALSE(allowance.Take(100));
  EXPECT_TRUE(allowance.Refused());
  EXPECT_EQ(allowance.ClaimedBytes(), 800);
  EXPECT_EQ(allowance.Held(), 700);
}

TEST(LoadAllowance, ScopesAreTheCallingThreadsAndNest) {
  const auto outer = std::make_shared<TLoadAllowance>(100, 100);
  const auto inner = std::make_shared<TLoadAllowance>(100, 100);
  EXPECT_EQ(CurrentLoadAllowance(), nullptr);
  EXPECT_TRUE(SpendLoadWork(INT64_MAX));  // nothing bounds it
  {
    const TLoadAllowanceScope outerScope(outer);
    {
      const TLoadAllowanceScope innerScope(inner);
      EXPECT_EQ(CurrentLoadAllowance(), inner);
      std::thread([] { EXPECT_EQ(CurrentLoadAllowance(), nullptr); }).join();
      EXPECT_FALSE(SpendLoadWork(101));
    }
    EXPECT_EQ(CurrentLoadAllowance(), outer);
    EXPECT_TRUE(SpendLoadWork(100));
  }
  EXPECT_EQ(CurrentLoadAllowance(), nullptr);
  EXPECT_TRUE(inner->Refused());
  EXPECT_FALSE(outer->Refused());
}

TEST(LoadAllowance, APicturesOwnWorkIsBoundedWhereNothingElseBoundsIt) {
  // A picture of 10 x 10 pixels and 2 bytes of data.
  const int64_t limit = PictureWorkLimit(100, 2);
  EXPECT_EQ(limit, 100 * kWorkPerPixel + 2 * kWorkPerDataByte);
  {
    // Without an allowance: one of its own, gone with the scope.
    const TPictureWorkScope scope(100, 2);
    ASSERT_NE(CurrentLoadAllowance(), nullptr);
    EXPECT_EQ(CurrentLoadAllowance()->WorkLimit(), limit);
  }
  EXPECT_EQ(CurrentLoadAllowance(), nullptr);
  // Under one that weighs memory alone, the caller learns of the refusal;
  // the allowance bounds no work again once the picture is read. What it
  // did before (a thumbnail read before its picture) is not the picture's.
  const auto memoryOnly = std::make_shared<TLoadAllowance>(1000, -1);
  {
    const TLoadAllowanceScope outer(memoryOnly);
    constexpr int64_t kBefore = 1000;
    EXPECT_TRUE(SpendLoadWork(kBefore));
    {
      const TPictureWorkScope scope(100, 2);
      EXPECT_EQ(CurrentLoadAllowance(), memoryOnly);
      EXPECT_TRUE(SpendLoadWork(limit));
      EXPECT_FALSE(SpendLoadWork(1));
    }
    EXPECT_EQ(memoryOnly->WorkLimit(), -1);
    EXPECT_TRUE(SpendLoadWork(INT64_MAX / 2));
  }
  EXPECT_TRUE(memoryOnly->Refused());
  EXPECT_EQ(memoryOnly->ClaimedWork(), 1000 + limit + 1);
  // Under one that bounds work already, that bound stands.
  const auto bounded = std::make_shared<TLoadAllowance>(-1, 50);
  const TLoadAllowanceScope outer(bounded);
  const TPictureWorkScope scope(100, 2);
  EXPECT_EQ(bounded->WorkLimit(), 50);
  EXPECT_FALSE(SpendLoadWork(51));
}

// A container holds its storage from the allowance it was allocated under,
// spends the pixels of filling it, gives them back when freed (after the
// picture's reading too), moves them with its storage, and holds storage
// kept from another picture again from the one read now.
TEST(LoadAllowance, ContainersHoldTheirStorageWhileItLives) {
  const auto first = std::make_shared<TLoadAllowance>(1 << 20, -1);
  TPxBitmap bitmap;
  bitmap.SetLocation(pxMemory);
  {
    const TLoadAllowanceScope scope(first);
    ASSERT_TRUE(bitmap.Allocate(100, 50, px24RGB));  // rows of 300 bytes
    EXPECT_EQ(first->Held(), 300 * 50);
    EXPECT_EQ(first->Spent(), 100 * 50);
    ASSERT_NE(bitmap.GetAlphaChannel(), nullptr);
    EXPECT_EQ(first->Held(), 300 * 50 + 100 * 50);
  }
  bitmap.RemoveAlphaChannel(false, 0);
  EXPECT_EQ(first->Held(), 300 * 50);

  // Kept for the next picture: the same size reallocates nothing but moves.
  const auto second = std::make_shared<TLoadAllowance>(1 << 20, -1);
  {
    const TLoadAllowanceScope scope(second);
    ASSERT_TRUE(bitmap.Allocate(100, 50, px24RGB));
  }
  EXPECT_EQ(first->Held(), 0);
  EXPECT_EQ(second->Held(), 300 * 50);
  TPxBitmap moved;
  bitmap.SwitchTo(moved);
  EXPECT_EQ(second->Held(), 300 * 50);
  moved.FreeImage(true);
  EXPECT_EQ(second->Held(), 0);

  // Kept for a picture whose allowance cannot hold it: nothing is kept.
  {
    const TLoadAllowanceScope scope(second);
    ASSERT_TRUE(bitmap.Allocate(100, 50, px24RGB));
  }
  const auto small = std::make_shared<TLoadAllowance>(1000, -1);
  {
    const TLoadAllowanceScope scope(small);
    EXPECT_FALSE(bitmap.Allocate(100, 50, px24RGB));
  }
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(second->Held(), 0);
  EXPECT_EQ(small->ClaimedBytes(), 300 * 50);
}

TEST(LoadAllowance, MasksAndSurfacesHoldTheirBitsToo) {
  const auto allowance = std::make_shared<TLoadAllowance>(10000, -1);
  const TLoadAllowanceScope scope(allowance);
  TPxMask mask;
  mask.AllocateBits(40, 40, 8);
  EXPECT_EQ(allowance->Held(), 40 * 40);
  EXPECT_THROW(mask.AllocateBits(100, 101, 8), std::bad_alloc);
  EXPECT_EQ(allowance->Held(), 0);
  EXPECT_EQ(allowance->ClaimedBytes(), 100 * 101);
  {
    TPxDibbitmap surface;
    ASSERT_TRUE(surface.AllocateBits(20, 20, 24));
    EXPECT_EQ(allowance->Held(), 60 * 20);
    EXPECT_FALSE(surface.AllocateBits(100, 100, 24));
  }
  EXPECT_EQ(allowance->Held(), 0);
}

}  // namespace
}  // namespace folio::imaging

/*
 * Tests the memory and processor figures that respect the limits put on the process. The control
 * group tests lay out limit files in a temporary folder and pass the membership text directly, so
 * they need no real control group. The remaining tests compare the live figures with what the
 * system calls report.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

// A cgroup file system laid out in a test folder.
class CgroupLimit : public ::testing::Test {
protected:
  test::TTempDir fRoot;
  // Writing the same path again replaces its text, which lets a test tighten a limit halfway
  // through.
  void Put(const std::string& relative, const std::string& text) {
    fs::create_directories((fRoot / relative).parent_path());
    test::WriteFileBytes(fRoot / relative, text);
  }
  // The argument has the form of /proc/self/cgroup: lines of hierarchy number, controller list and
  // path.
  std::optional<int64_t> Limit(const std::string& selfCgroup) {
    return CgroupMemoryLimit(fRoot.Path().string(), selfCgroup);
  }
};

TEST_F(CgroupLimit, Version2MaxMeansNoLimit) {
  Put("memory.max", "max\n");
  EXPECT_EQ(Limit("0::/\n"), std::nullopt);
}

TEST_F(CgroupLimit, Version2TakesTheTightestLimitUpToTheRoot) {
  Put("memory.max", "max\n");
  Put("app/memory.max", "4294967296\n");
  Put("app/job/memory.max", "max\n");
  // The job itself is unlimited, so its parent's 4 GiB applies; once the job gets 1 GiB, that is
  // the smaller.
  EXPECT_EQ(Limit("0::/app/job\n"), 4294967296);
  Put("app/job/memory.max", "1073741824\n");
  EXPECT_EQ(Limit("0::/app/job\n"), 1073741824);
}

TEST_F(CgroupLimit, Version1MemoryController) {
  Put("memory/memory.limit_in_bytes", "9223372036854771712\n");  // v1's "unlimited"
  Put("memory/box/memory.limit_in_bytes", "536870912\n");
  EXPECT_EQ(Limit("4:memory:/box\n3:cpu,cpuacct:/box\n"), 536870912);
  // The controller is found anywhere in the comma-separated list, not only when it stands alone.
  EXPECT_EQ(Limit("4:cpu,memory:/box\n"), 536870912);
  EXPECT_EQ(Limit("3:cpu:/box\n"), std::nullopt);  // no memory controller named
}

TEST_F(CgroupLimit, UnreadableValuesAreNoLimit) {
  Put("memory.max", "lots\n");
  Put("a/memory.max", "-5\n");
  Put("b/memory.max", "");
  EXPECT_EQ(Limit("0::/a\n"), std::nullopt);
  EXPECT_EQ(Limit("0::/b\n"), std::nullopt);
  EXPECT_EQ(Limit("0::/missing\n"), std::nullopt);
  EXPECT_EQ(Limit(""), std::nullopt);
}

TEST(PhysicalMemory, IsCappedByTheControlGroupAndCoversTheAvailable) {
  const int64_t total = PhysicalMemoryTotal();
  const int64_t physical = static_cast<int64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
  EXPECT_GT(total, 0);
  EXPECT_LE(total, physical);
  if (const auto limit = CgroupMemoryLimit()) {
    EXPECT_LE(total, *limit);
  } else {
    EXPECT_EQ(total, physical);
  }
  const int64_t available = PhysicalMemoryAvailable();
  EXPECT_GE(available, 0);
  EXPECT_LE(available, total);
}

TEST(ProcessorCores, FollowTheAffinityOfTheCallingThread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(ProcessorCoreCount(), CPU_COUNT(&set));
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  int seen = 0;
  // Affinity belongs to a thread, so pinning a separate one leaves the test's own thread as it
  // was.
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) seen = ProcessorCoreCount();
  });
  // The join must come before seen is read. If pinning failed, seen is still 0 and the check
  // fails.
  pinned.join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace folio

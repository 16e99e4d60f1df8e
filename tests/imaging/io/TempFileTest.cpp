/*
 * Checks the temporary files behind pixel buffers: how they are created, named, sized, mapped,
 * copied and released, and what remains when allocation or the process fails. The fixture points
 * TemporaryFolder at a directory of its own. The files are unlinked while still open, so an empty
 * directory does not prove a release, and the tests also count this process's descriptors into it.
 * Tests that need known names install a counting random source, which the fixture's destructor
 * removes. Two parameterised suites run one body over a table of cases, and the closing tests tie
 * the container's in-memory limit to physical memory.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "imaging/io/pixelutils.h"
#include "imaging/io/tempfile.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

namespace fs = std::filesystem;
using test::TScopedValue;

// Descriptors of this process that lead to a file in folder (deleted or not).
int OpenFilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    // For a deleted file the link target is the old path plus " (deleted)", so comparing only the
    // start finds it too. A descriptor that cannot be resolved is skipped.
    if (!error && target.string().rfind(folder, 0) == 0) ++count;
  }
  return count;
}

// Goes through the open handle because an unlinked file has no path left to stat. If the stream is
// not a THandleStream, the expectation fails and an all-zero status is returned.
struct stat DescriptorStatus(const TPxFileBuffer& buffer) {
  const auto* stream = dynamic_cast<const THandleStream*>(buffer.Stream());
  struct stat status {};
  EXPECT_NE(stream, nullptr);
  if (stream) {
    EXPECT_EQ(::fstat(stream->Handle(), &status), 0);
  }
  return status;
}

class TempFileTest : public ::testing::Test {
protected:
  folio::test::TTempDir fDir;
  // The declaration order matters: fFolder is built from fDir, and fTemporaryFolder from fFolder.
  // The trailing slash lets file names be appended directly and keeps prefix checks from matching
  // a sibling folder.
  std::string fFolder = fDir.Path().string() + "/";
  TScopedValue<std::string> fTemporaryFolder{TemporaryFolder, fFolder};

  ~TempFileTest() override { SetRandomSourceForTesting(nullptr); }

  // Random numbers 1, 2, 3, ... from the next draw on: the names become predictable.
  static void CountingRandomSource() {
    // Copies of the lambda share this counter through the pointer. Each call of the method makes a
    // new one, so the numbers start again at 1.
    auto counter = std::make_shared<uint32_t>(0);
    SetRandomSourceForTesting([counter](void* buffer, size_t count) {
      const uint32_t value = ++*counter;
      std::memset(buffer, 0, count);
      std::memcpy(buffer, &value, std::min(count, sizeof value));
    });
  }
};

TEST_F(TempFileTest, EmptyFileIsCreatedPrivatelyAndNeverVisible) {
  TPxFileBuffer buffer;
  ASSERT_TRUE(buffer.AllocateFile(0, "IMG", true));
  EXPECT_TRUE(buffer.IsAllocated());
  EXPECT_EQ(buffer.Stream()->GetSize(), 0);
  // rfind with position 0 is a prefix test. It is an ASSERT because the substr below relies on the
  // name being at least as long as the folder.
  ASSERT_EQ(buffer.FileName().rfind(fFolder, 0), 0u) << buffer.FileName();
  EXPECT_TRUE(std::regex_match(buffer.FileName().substr(fFolder.size()), std::regex("IMG-[0-9A-F]{8}\\.tmp")))
      << buffer.FileName();
  const struct stat status = DescriptorStatus(buffer);
  // The mask drops the file type and keeps the permission bits: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_nlink, 0u);  // unlinked at once: gone even if the process dies
  EXPECT_TRUE(fs::is_empty(fDir.Path()));
  EXPECT_EQ(OpenFilesIn(fFolder), 1);
}

TEST_F(TempFileTest, ImageFileHoldsRowLenTimesHeightBytes) {
  TPxBitmap bitmap;
  // With a limit of 0 even this small image goes to a file, as the location check confirms.
  bitmap.SetMinFileSize(0);
  ASSERT_TRUE(bitmap.Allocate(33, 7, px24RGB));
  ASSERT_EQ(bitmap.GetLocation(), pxFile);
  // A row of 33 pixels at 3 bytes is 99 bytes, padded to 100, so 7 rows take 700 bytes.
  EXPECT_EQ(DescriptorStatus(bitmap.FileBuffer()).st_size, 100 * 7);
  EXPECT_NE(bitmap.FileBuffer().FileName().find("/IMG-"), std::string::npos);
  bitmap.FreeImage(true);
  EXPECT_EQ(OpenFilesIn(fFolder), 0);
}

TEST_F(TempFileTest, SecondAllocationReleasesTheFirstAndDestructionTheLast) {
  {
    TPxFileBuffer buffer;
    ASSERT_TRUE(buffer.AllocateFile(100, "IMG", true));
    ASSERT_TRUE(buffer.AllocateFile(200, "IMG", true));
    EXPECT_EQ(OpenFilesIn(fFolder), 1);
    EXPECT_EQ(buffer.Stream()->GetSize(), 200);
  }
  EXPECT_EQ(OpenFilesIn(fFolder), 0);
  EXPECT_TRUE(fs::is_empty(fDir.Path()));
}

// What one access mode should do to a mapped range. For example, pxdWrite lends zeroed bytes and
// stores the change, while pxdRead lends the file's bytes and drops it.
struct TMapCase {
  TPxDataAccess Access;
  bool Filled;   // the buffer came from the file
  bool Written;  // the change reached the file
};
void PrintTo(const TMapCase& c, std::ostream* os) { *os << "access " << int{c.Access}; }

class Mapping : public TempFileTest, public ::testing::WithParamInterface<TMapCase> {};

TEST_P(Mapping, ReadsAndWritesBackByAccess) {
  // Both settings of the onDisk argument must give the same results.
  for (const bool onDisk : {true, false}) {
    TPxFileBuffer buffer;
    ASSERT_TRUE(buffer.AllocateFile(16, "IMG", onDisk));
    buffer.Stream()->SetPosition(4);
    buffer.Stream()->WriteString("abcd");
    uint8_t* bytes = buffer.Map(4, 4, GetParam().Access);
    // A buffer that is not filled from the file must arrive zeroed, not with leftover memory.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), GetParam().Filled ? "abcd" : std::string(4, '\0'));
    std::memcpy(bytes, "WXYZ", 4);
    buffer.UnMap(bytes);
    buffer.Stream()->SetPosition(4);
    EXPECT_EQ(buffer.Stream()->ReadToEnd().substr(0, 4), GetParam().Written ? "WXYZ" : "abcd");
    EXPECT_EQ(buffer.MappedCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Access, Mapping,
                         ::testing::Values(TMapCase{pxdReadWrite, true, true}, TMapCase{pxdRead, true, false},
                                           TMapCase{pxdWrite, false, true}, TMapCase{pxdNone, false, false}));

TEST_F(TempFileTest, UnmappingAForeignPointerRaises) {
  TPxFileBuffer buffer;
  ASSERT_TRUE(buffer.AllocateFile(8, "IMG", true));
  uint8_t stray = 0;
  EXPECT_THROW(buffer.UnMap(&stray), EListError);
}

TEST_F(TempFileTest, CopiesBetweenBuffersAndIntoStreams) {
  TPxFileBuffer source;
  TPxFileBuffer target;
  // The odd size is no multiple of any larger power of two, so a copy made in such blocks has to
  // handle a short last one.
  ASSERT_TRUE(source.AllocateFile(3 * 1048576 + 5, "IMG", true));
  ASSERT_TRUE(target.AllocateFile(3 * 1048576 + 5, "IMG", true));
  std::string bytes(3 * 1048576 + 5, '\0');
  // i * 7 alone repeats every 256 bytes and would hide a misplaced block. The i / 1000 term
  // prevents that: bytes 1048576 apart differ by 1048 or 1049, which is 24 or 25 modulo 256.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1000);
  source.Stream()->SetPosition(0);
  source.Stream()->WriteString(bytes);
  uint8_t* pending = source.Map(0, 4, pxdReadWrite);
  std::memcpy(pending, "head", 4);  // lent buffers are written back before copying
  bytes.replace(0, 4, "head");
  source.CopyTo(target, 0, static_cast<int64_t>(bytes.size()));
  target.Stream()->SetPosition(0);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
  EXPECT_TRUE(target.Stream()->ReadToEnd() == bytes);
  TMemoryStream whole;
  source.CopyTo(whole, 0, 0);  // 0: the whole stream
  EXPECT_TRUE(whole.DataString() == bytes);
  TMemoryStream part;
  source.CopyTo(part, 10, 20);
  EXPECT_EQ(part.DataString(), bytes.substr(10, 20));
}

TEST_F(TempFileTest, CreationFailureIsReportedWithTheName) {
  const std::string name = fFolder + "missing/IMG-00000001.tmp";
  try {
    TPxTemporaryFileStream stream(name);
    FAIL() << "a file in a missing folder was created";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), "Unable to create " + name);
  }
  TScopedValue<std::string> folder(TemporaryFolder, fFolder + "missing/");
  TPxFileBuffer buffer;
  // The stream's constructor throws for a missing folder, but AllocateFile reports the same
  // failure by returning false.
  EXPECT_FALSE(buffer.AllocateFile(10, "IMG", true));
  EXPECT_FALSE(buffer.IsAllocated());
}

// A size the disk cannot hold fails at once and leaves nothing behind.
TEST_F(TempFileTest, SizeBeyondTheDiskFails) {
  TPxFileBuffer buffer;
  EXPECT_FALSE(buffer.AllocateFile(int64_t{1} << 60, "IMG", true));
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(OpenFilesIn(fFolder), 0);
  EXPECT_FALSE(buffer.AllocateFile(-1, "IMG", true));
}

TEST_F(TempFileTest, NamesAreDrawnAgainWhileTaken) {
  CountingRandomSource();
  EXPECT_EQ(MakeTemporaryFileName("IMG", fFolder), fFolder + "IMG-00000001.tmp");
  folio::test::WriteFileBytes(fDir / "IMG-00000003.tmp", "x");
  fs::create_directory(fDir / "IMG-00000002.tmp");  // a folder does not count as taken
  EXPECT_EQ(MakeTemporaryFileName("IMG", fFolder), fFolder + "IMG-00000002.tmp");
  // Draw 3 hits the regular file written above, so draw 4 supplies the name.
  EXPECT_EQ(MakeTemporaryFileName("IMG", fFolder), fFolder + "IMG-00000004.tmp");
}

struct TPlantCase {
  const char* Name;
  // A dangling link differs from the other two: a check that follows links sees nothing there,
  // although the name is in use.
  enum { LinkToFile, DanglingLink, RegularFile } Kind;
};
void PrintTo(const TPlantCase& c, std::ostream* os) { *os << c.Name; }

class PlantedName : public TempFileTest, public ::testing::WithParamInterface<TPlantCase> {};

// Something planted under the name the buffer would try first is neither
// followed nor truncated, and the container still works.
TEST_P(PlantedName, IsNeitherFollowedNorTruncated) {
  CountingRandomSource();
  // This only yields a name and creates nothing, so the plant below can still take it.
  const std::string firstName = MakeTemporaryFileName("IMG", fFolder);
  CountingRandomSource();  // the buffer draws the same first name

  const fs::path precious = fDir / "precious.txt";
  const fs::path dangling = fDir / "not-yet-there.txt";
  switch (GetParam().Kind) {
    case TPlantCase::LinkToFile:
      folio::test::WriteFileBytes(precious, "precious contents");
      fs::create_symlink(precious, firstName);
      break;
    case TPlantCase::DanglingLink:
      fs::create_symlink(dangling, firstName);
      break;
    case TPlantCase::RegularFile:
      folio::test::WriteFileBytes(firstName, "someone else's file");
      break;
  }

  TPxBitmap bitmap;
  bitmap.SetMinFileSize(0);
  ASSERT_TRUE(bitmap.Allocate(20, 10, px24RGB));
  ASSERT_EQ(bitmap.GetLocation(), pxFile);
  EXPECT_NE(bitmap.FileBuffer().FileName(), firstName);
  test::FillPattern(bitmap, 21);
  // 20 pixels at 3 bytes make rows of 60 bytes, which need no padding. Reading the pattern back
  // shows that the image works under its other name.
  EXPECT_EQ(test::ReadRows(bitmap), test::PatternRows(10, 60, 21));

  switch (GetParam().Kind) {
    case TPlantCase::LinkToFile:
      EXPECT_TRUE(fs::is_symlink(firstName));
      EXPECT_EQ(folio::test::ReadFileBytes(precious), "precious contents");
      break;
    case TPlantCase::DanglingLink:
      EXPECT_TRUE(fs::is_symlink(firstName));
      EXPECT_FALSE(fs::exists(dangling));  // the link was not followed to create its target
      break;
    case TPlantCase::RegularFile:
      EXPECT_EQ(folio::test::ReadFileBytes(firstName), "someone else's file");
      break;
  }
  bitmap.FreeImage(true);
  // symlink_status looks at the link itself. Following it would report the dangling link as
  // missing.
  EXPECT_TRUE(fs::exists(fs::symlink_status(firstName)));  // release removes nothing by name
}

// The cases are numbered in the test names because their descriptions contain spaces, which test
// names may not.
INSTANTIATE_TEST_SUITE_P(Plants, PlantedName,
                         ::testing::Values(TPlantCase{"link to a file", TPlantCase::LinkToFile},
                                           TPlantCase{"dangling link", TPlantCase::DanglingLink},
                                           TPlantCase{"regular file", TPlantCase::RegularFile}),
                         [](const auto& Case) { return std::to_string(Case.index); });

// A process that dies holding a temporary file leaves nothing behind.
TEST_F(TempFileTest, KilledProcessLeavesNoFile) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    TPxFileBuffer buffer;
    // Stays -1 if the allocation fails, which the parent detects after reading it.
    int handle = -1;
    if (buffer.AllocateFile(65536, "IMG", true)) handle = dynamic_cast<THandleStream*>(buffer.Stream())->Handle();
    (void)!::write(report[1], &handle, sizeof handle);
    // The child must not return into the test runner: its copy of the fixture would be destroyed
    // and the remaining tests would run twice.
    for (;;) ::pause();
  }
  ::close(report[1]);
  int handle = -1;
  // Waits until the child has its file. The parent has closed its own write end, so a child that
  // dies early ends the read with 0 bytes instead of blocking it.
  ASSERT_EQ(::read(report[0], &handle, sizeof handle), static_cast<ssize_t>(sizeof handle));
  ::close(report[0]);
  ASSERT_GE(handle, 0);
  std::error_code error;
  const std::string target =
      fs::read_symlink("/proc/" + std::to_string(child) + "/fd/" + std::to_string(handle), error).string();
  EXPECT_FALSE(error);
  EXPECT_EQ(target.rfind(fFolder + "IMG-", 0), 0u) << target;  // the child's file lived in our folder
  EXPECT_TRUE(fs::is_empty(fDir.Path()));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Confirms that the signal ended the child, so no destructor or exit handler did the cleaning
  // up.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::is_empty(fDir.Path()));
}

TEST(PhysicalMemory, AvailableNeverExceedsTotal) {
  const int64_t total = QueryPhysicalMemory(false);
  const int64_t available = QueryPhysicalMemory(true);
  EXPECT_GT(total, 0);
  EXPECT_GE(available, 0);
  EXPECT_GE(total, available);
}

TEST(PhysicalMemory, SetsTheContainersInMemoryLimit) {
  // An override of -1 leaves the limit to be derived from physical memory.
  TScopedValue<int64_t> noOverride(MinFileSizeOverride, int64_t{-1});
  // The limit is total memory, not available memory, divided by 1.3: about 10 GiB on a machine
  // with 13 GiB. The result is compared to the byte, so the type and the truncation matter here.
  const auto expected = static_cast<int64_t>(static_cast<long double>(QueryPhysicalMemory(false)) / 1.3L);
  EXPECT_EQ(TPxBitmap().GetMinFileSize(), expected);
  TScopedValue<int64_t> forced(MinFileSizeOverride, int64_t{12345});
  EXPECT_EQ(TPxBitmap().GetMinFileSize(), 12345);
}

}  // namespace
}  // namespace folio::imaging

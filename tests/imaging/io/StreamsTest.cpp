/*
 * Checks the stream classes and the stream copy by what reaches the stream beneath them as well as
 * by what the caller gets back. A recording memory stream logs the size of each request, which
 * reveals when a buffer fills, flushes or leaves its source alone. Reading is driven by scripts of
 * steps run against digit strings whose content gives away the position. The file tests work in a
 * temporary folder and compare names, error messages and file content with what the system itself
 * reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/pxstreams.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

namespace fs = std::filesystem;

// A memory stream that remembers the size of every read and write.
class TRecordingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    // Logs the count asked for, which can be more than the count delivered.
    Reads.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // Logged before the refusal, so a refused attempt counts as well. Returning 0 tells the caller
    // that no byte was taken.
    Writes.push_back(count);
    return RefuseWrites ? 0 : TMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> Reads;
  std::vector<int64_t> Writes;
  bool RefuseWrites = false;
};

// The byte at position p is the last digit of p, so a byte read at 195 must be '5'.
std::string Digits(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>('0' + i % 10));
  return bytes;
}

// ---------------------------------------------------------------------------
// Read-ahead buffer

struct TStep {
  // Read steps ignore Origin; the scripts fill it with kBegin as a placeholder.
  enum { Read, Seek } Kind;
  int64_t Argument;  // count, or offset
  TSeekOrigin Origin;
  // For a read the number of bytes delivered, for a seek the new position.
  int64_t Result;
  // Expected OverPosition after the step. Reading exactly up to the end leaves it false; a read
  // that falls short or a seek to the end or beyond turns it true.
  bool Over;
  std::string Bytes;  // what a read delivers
};

struct TBufferedCase {
  const char* Name;
  int SourceSize;
  int BufferSize;
  // Position of the source when the buffer is put on top of it.
  int SourceStart;
  // When true, positions count from SourceStart and the data seems to begin there; when false they
  // are those of the source.
  bool Relative;
  std::vector<TStep> Steps;
};
// Found by GoogleTest through the argument's namespace; failures then show the name instead of the
// raw bytes of the struct.
void PrintTo(const TBufferedCase& c, std::ostream* os) { *os << c.Name; }

class BufferedRead : public ::testing::TestWithParam<TBufferedCase> {};

TEST_P(BufferedRead, FollowsTheScript) {
  const auto& c = GetParam();
  TMemoryStream source(Digits(c.SourceSize));
  // Must come before the buffered stream is built, since its constructor already reads from the
  // current position.
  source.SetPosition(c.SourceStart);
  TPxBufferedReadStream stream(source, c.BufferSize, c.Relative);
  int number = 0;
  for (const auto& step : c.Steps) {
    SCOPED_TRACE(std::string(c.Name) + ", step " + std::to_string(++number));
    if (step.Kind == TStep::Read) {
      // A negative count is clamped first; converted to size_t, -4 would ask for an enormous
      // string.
      std::string buffer(static_cast<size_t>(std::max<int64_t>(step.Argument, 0)), '\0');
      EXPECT_EQ(stream.Read(buffer.data(), step.Argument), step.Result);
      EXPECT_EQ(buffer.substr(0, static_cast<size_t>(std::max<int64_t>(step.Result, 0))), step.Bytes);
    } else {
      EXPECT_EQ(stream.Seek(step.Argument, step.Origin), step.Result);
    }
    // Checked after each step, because a later read or seek has to reset the flag as well as set
    // it.
    EXPECT_EQ(stream.OverPosition(), step.Over);
  }
}

constexpr auto kBegin = TSeekOrigin::soBeginning;
constexpr auto kCurrent = TSeekOrigin::soCurrent;
constexpr auto kEnd = TSeekOrigin::soEnd;

// In "seeks", -20 from position 10 stops at 0 and 25 stops at the size, 10. In "relative start"
// the 200-byte source begins at 100, so the end is 100 and 95 means source byte 195, from which 5
// of 10 bytes remain. The same start without the flag stands at 102 after two bytes. The generated
// names are indexes because GoogleTest allows no spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Scripts, BufferedRead,
    ::testing::Values(
        TBufferedCase{"all ten through four",
                      10,
                      4,
                      0,
                      false,
                      {{TStep::Read, 10, kBegin, 10, false, "0123456789"}, {TStep::Read, 1, kBegin, 0, true, ""}}},
        TBufferedCase{"byte by byte",
                      10,
                      4,
                      0,
                      false,
                      {{TStep::Read, 1, kBegin, 1, false, "0"},
                       {TStep::Read, 1, kBegin, 1, false, "1"},
                       {TStep::Read, 1, kBegin, 1, false, "2"},
                       {TStep::Read, 1, kBegin, 1, false, "3"},
                       {TStep::Read, 1, kBegin, 1, false, "4"},
                       {TStep::Read, 5, kBegin, 5, false, "56789"},
                       {TStep::Read, 1, kBegin, 0, true, ""}}},
        TBufferedCase{"five at eight",
                      10,
                      4,
                      0,
                      false,
                      {{TStep::Seek, 8, kBegin, 8, false, ""}, {TStep::Read, 5, kBegin, 2, true, "89"}}},
        TBufferedCase{"seeks",
                      10,
                      4,
                      0,
                      false,
                      {{TStep::Seek, -3, kEnd, 7, false, ""},
                       {TStep::Read, 1, kBegin, 1, false, "7"},
                       {TStep::Seek, 0, kEnd, 10, true, ""},
                       {TStep::Seek, -20, kCurrent, 0, false, ""},
                       {TStep::Read, 3, kBegin, 3, false, "012"},
                       {TStep::Seek, 25, kBegin, 10, true, ""}}},
        TBufferedCase{"relative start",
                      200,
                      16,
                      100,
                      true,
                      {{TStep::Seek, 0, kBegin, 0, false, ""},
                       {TStep::Read, 2, kBegin, 2, false, "01"},
                       {TStep::Seek, 0, kEnd, 100, true, ""},
                       {TStep::Seek, -5, kEnd, 95, false, ""},
                       {TStep::Read, 10, kBegin, 5, true, "56789"}}},
        TBufferedCase{"absolute start",
                      200,
                      16,
                      100,
                      false,
                      {{TStep::Read, 2, kBegin, 2, false, "01"}, {TStep::Seek, 0, kCurrent, 102, false, ""}}},
        TBufferedCase{"nothing asked",
                      10,
                      4,
                      0,
                      false,
                      {{TStep::Read, 0, kBegin, 0, false, ""}, {TStep::Read, -4, kBegin, 0, false, ""}}},
        TBufferedCase{"empty source", 0, 4, 0, false, {{TStep::Read, 1, kBegin, 0, true, ""}}},
        TBufferedCase{
            "buffer of zero bytes acts as one", 5, 0, 0, false, {{TStep::Read, 5, kBegin, 5, false, "01234"}}}),
    [](const auto& Case) { return std::to_string(Case.index); });

TEST(BufferedReadStream, SeeksInsideTheBufferDoNotTouchTheSource) {
  TRecordingStream source(Digits(100));
  TPxBufferedReadStream stream(source, 32, false);
  ASSERT_EQ(source.Reads.size(), 1u);  // filled at once
  char byte = 0;
  stream.Seek(20, TSeekOrigin::soBeginning);
  // From 20 back to 5, still within the 32 bytes held, so the log must not grow.
  stream.Seek(-15, TSeekOrigin::soCurrent);
  EXPECT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(byte, '5');
  EXPECT_EQ(source.Reads.size(), 1u);
  // Position 40 lies outside the buffered 0 .. 31. The refill happens in the seek itself, before
  // anything is read.
  stream.Seek(40, TSeekOrigin::soBeginning);
  EXPECT_EQ(source.Reads.size(), 2u);
  EXPECT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(byte, '0');
}

TEST(BufferedReadStream, RefusesToWrite) {
  TMemoryStream source(std::string("abc"));
  TPxBufferedReadStream stream(source, 4, false);
  // Caught by hand because the message matters too, not just the type.
  try {
    stream.Write("x", 1);
    FAIL() << "the read buffer wrote";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "TPxBufferedReadStream cannot write!");
  }
  EXPECT_EQ(source.DataString(), "abc");
}

// ---------------------------------------------------------------------------
// Write buffer

TEST(BufferedWriteStream, PassesFullBuffersOnAndTheRestAtTheEnd) {
  // Declared outside the inner block so that it outlives the buffer, whose destructor may still
  // write to it.
  TRecordingStream target;
  {
    TPxBufferedWriteStream stream(target, 4);
    EXPECT_EQ(stream.Write("0123456789", 10), 10);
    // Two full buffers have gone through and "89" waits. Adding "ab" completes the third block,
    // which must have arrived once the buffer is destroyed.
    EXPECT_EQ(target.Writes, (std::vector<int64_t>{4, 4}));
    EXPECT_EQ(stream.Write("ab", 2), 2);
  }
  EXPECT_EQ(target.Writes, (std::vector<int64_t>{4, 4, 4}));
  EXPECT_EQ(target.DataString(), "0123456789ab");
}

TEST(BufferedWriteStream, SeekFlushesAndMovesTheTarget) {
  TRecordingStream target;
  TPxBufferedWriteStream stream(target, 8);
  stream.Write("abc", 3);
  EXPECT_TRUE(target.Writes.empty());
  // The pending "abc" has to be written before the target moves. In the other order it would land
  // at position 1 instead of 0.
  EXPECT_EQ(stream.Seek(1, TSeekOrigin::soBeginning), 1);
  EXPECT_EQ(target.Writes, (std::vector<int64_t>{3}));
  // Goes over the "bc" at positions 1 and 2, giving "aXY".
  stream.Write("XY", 2);
  stream.Flush();
  EXPECT_EQ(target.DataString(), "aXY");
  try {
    char byte;
    stream.Read(&byte, 1);
    FAIL() << "the write buffer read";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "TPxBufferedWriteStream cannot read!");
  }
}

TEST(BufferedWriteStream, FlushReportsARefusingTarget) {
  TRecordingStream target;
  target.RefuseWrites = true;
  TPxBufferedWriteStream stream(target, 8);
  // Three bytes fit into the buffer of eight, so this succeeds although the target refuses; the
  // error appears only at the flush. Callers that need to know about failures must call Flush
  // themselves.
  stream.Write("abc", 3);
  EXPECT_THROW(stream.Flush(), EWriteError);
}

// ---------------------------------------------------------------------------
// Read-only memory view

TEST(MemStream, ReadsTheCallersBlockAndWritesNothing) {
  char block[] = "abcdef";
  // The size leaves out the terminating zero of the array.
  TPxMemStream stream(block, 6);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(stream.Write("zz", 2), 0);
  // Has no effect: the view keeps the size it was given.
  stream.SetSize(2);
  EXPECT_EQ(stream.GetSize(), 6);
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 5);
  // Eight bytes are asked for at position 5, and only one is left.
  EXPECT_EQ(stream.Read(buffer, 8), 1);
  EXPECT_EQ(buffer[0], 'f');
  // From position 6 this gives -1, not a stop at 0 as in the buffered reader.
  EXPECT_EQ(stream.Seek(-7, TSeekOrigin::soCurrent), -1);
  EXPECT_STREQ(block, "abcdef");
}

// ---------------------------------------------------------------------------
// Stream copy

TEST(CopyStreamData, CountZeroCopiesTheWholeSourceInTwoPieces) {
  TRecordingStream source(std::string(300000, 'q'));
  source.SetPosition(1234);
  TRecordingStream target;
  // A count of 0 starts from the beginning and ignores the position 1234. The copy moves at most
  // 196607 bytes at a time, and 300000 - 196607 = 103393 remain for the second piece.
  EXPECT_EQ(CopyStreamData(target, source, 0), 300000);
  EXPECT_EQ(target.Writes, (std::vector<int64_t>{196607, 103393}));
  EXPECT_EQ(target.DataString(), source.DataString());
}

TEST(CopyStreamData, CountIsCutToWhatTheSourceHolds) {
  TMemoryStream source(Digits(50));
  source.SetPosition(45);
  TRecordingStream target;
  // At position 45 of 50 only five bytes are left, and a single write of that size goes out.
  EXPECT_EQ(CopyStreamData(target, source, 100), 5);
  EXPECT_EQ(target.DataString(), "56789");
  EXPECT_EQ(target.Writes, (std::vector<int64_t>{5}));
  // A count cut down to nothing must not be mistaken for the count 0 that copies the whole source.
  EXPECT_EQ(CopyStreamData(target, source, 10), 0);  // at the end
}

TEST(CopyStreamData, ShortWriteRaises) {
  TMemoryStream source(Digits(10));
  TRecordingStream target;
  target.RefuseWrites = true;
  EXPECT_THROW(CopyStreamData(target, source, 10), EWriteError);
}

// ---------------------------------------------------------------------------
// Files by UTF-16 name

class WideFileStream : public ::testing::Test {
protected:
  // Each test gets a fixture, and so a folder, of its own.
  folio::test::TTempDir fDir;
  std::string Native(const std::string& name) const { return (fDir / name).string(); }
  std::u16string Wide(const std::string& name) const { return NativePathToWide(Native(name)); }
};

TEST_F(WideFileStream, CreatesAndOpensUtf8Names) {
  // Wide("") supplies the folder, which has to end in a separator for the name to be appended. The
  // last character lies beyond 16 bits: a surrogate pair in UTF-16, four bytes in UTF-8.
  const std::u16string name = Wide("") + u"Bild-\u00E4\u00F6\u00FC-\u65E5\u672C-\U0001F600.bin";
  {
    TPxWideFileStream created(name, fmCreate);
    created.WriteString("pixels");
  }
  // The expected name is spelled in UTF-8 bytes, independent of the conversion under test.
  const fs::path onDisk =
      fs::path(fDir.Path()) / fs::u8path("Bild-\xC3\xA4\xC3\xB6\xC3\xBC-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.bin");
  ASSERT_TRUE(fs::exists(onDisk));
  EXPECT_EQ(folio::test::ReadFileBytes(onDisk), "pixels");
  TPxWideFileStream opened(name, fmOpenRead | fmShareDenyWrite);
  TPxBufferedReadStream buffered(opened, 8192, false);  // a file stream is a TStream like any other
  EXPECT_EQ(buffered.ReadToEnd(), "pixels");
  TPxWideFileStream both(name, fmOpenReadWrite | fmShareDenyNone);
  // Position 6 is the end of "pixels", so the mark is appended. The file is read back while the
  // stream is still open, so the write may not wait for closing.
  both.SetPosition(6);
  both.WriteString("!");
  EXPECT_EQ(folio::test::ReadFileBytes(onDisk), "pixels!");
}

struct TOpenErrorCase {
  const char* Name;
  const char* File;  // relative to the test folder
  uint16_t Mode;
  // Selects both the expected exception type and the opening words of the message.
  bool Create;
  int Errno;
};
void PrintTo(const TOpenErrorCase& c, std::ostream* os) { *os << c.Name; }

// Adds parameters to the existing fixture, which keeps the folder and the name helpers available.
class WideFileStreamError : public WideFileStream, public ::testing::WithParamInterface<TOpenErrorCase> {};

TEST_P(WideFileStreamError, CarriesTheFullNameAndTheSystemsMessage) {
  const auto& c = GetParam();
  folio::test::WriteFileBytes(fDir / "existing.bin", "keep me");
  // Taken after the file is written, so any later change comes from the failed attempt.
  const auto before = fs::last_write_time(fDir / "existing.bin");
  const std::string expected = std::string(c.Create ? "Cannot create file \"" : "Cannot open file \"") +
                               Native(c.File) + "\". " + std::strerror(c.Errno);
  try {
    TPxWideFileStream stream(Wide(c.File), c.Mode);
    FAIL() << c.Name << " opened";
  } catch (const EFCreateError& error) {
    EXPECT_TRUE(c.Create) << c.Name;
    EXPECT_EQ(error.Message(), expected);
  } catch (const EFOpenError& error) {
    EXPECT_FALSE(c.Create) << c.Name;
    EXPECT_EQ(error.Message(), expected);
  }
  // The refused modes must be noticed before the file is touched: neither its content nor its time
  // may change.
  EXPECT_EQ(folio::test::ReadFileBytes(fDir / "existing.bin"), "keep me");
  EXPECT_EQ(fs::last_write_time(fDir / "existing.bin"), before);
}

// An empty name gives the folder itself. In the last three modes the low hex digit is the access
// and the next one the sharing: 0x50 has sharing 5, and 0xF2 has sharing 15 with access 2.
INSTANTIATE_TEST_SUITE_P(Failures, WideFileStreamError,
                         ::testing::Values(TOpenErrorCase{"missing file", "missing.bin", fmOpenRead, false, ENOENT},
                                           TOpenErrorCase{"missing folder", "nowhere/new.bin", fmCreate, true, ENOENT},
                                           TOpenErrorCase{"a folder", "", fmOpenRead, false, EISDIR},
                                           TOpenErrorCase{"access 3", "existing.bin", 3, false, EINVAL},
                                           TOpenErrorCase{"sharing 5", "existing.bin", 0x50, false, EINVAL},
                                           TOpenErrorCase{"sharing 15", "existing.bin", 0xF2, false, EINVAL}),
                         [](const auto& Case) { return std::to_string(Case.index); });

TEST_F(WideFileStream, RelativeNamesAreReportedInFull) {
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it must be put back before the test ends.
  fs::current_path(fDir.Path());
  try {
    TPxWideFileStream stream(u"sub/../absent.bin", fmOpenRead);
    // Does not leave the function as FAIL would, so the folder is still restored below.
    ADD_FAILURE() << "opened";
  } catch (const EFOpenError& error) {
    // The name is made absolute and "sub/.." is folded away, although no folder sub was created.
    EXPECT_EQ(error.Message(), "Cannot open file \"" + Native("absent.bin") + "\". " + std::strerror(ENOENT));
  }
  fs::current_path(previous);
}

}  // namespace
}  // namespace folio::imaging

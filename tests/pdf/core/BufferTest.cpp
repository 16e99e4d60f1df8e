/*
 * Tests a byte buffer with exchangeable sources, a file stream for UTF-16 names, file-name
 * helpers, generators of unique names and a spool of numbered object records. The buffer tests run
 * the same checks over five kinds of source through a holder that keeps the source alive. Reads
 * past the end give zero, empty or short results, while a file stream that cannot be opened or
 * resized raises an exception. The spool tests run over a memory stream and a real file, and then
 * over hand-built records whose headers do not match their data.
 */
#include "pdf/core/Buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

namespace fs = std::filesystem;

using folio::test::Wide;

std::string StringOf(const TTWKByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }

// --- buffer over every kind of source ----------------------------------------

enum class TSourceKind { String, ByteArray, Pointer, Stream, File };

// Holds what a source needs to outlive the buffer's reads.
class TBufferOver {
public:
  // The bytes are copied into the member first and the sources are set from there, since the
  // argument may be a temporary that is gone when the constructor returns, and the pointer source
  // refers to the block directly.
  TBufferOver(TSourceKind kind, const std::string& bytes) : FBytes(bytes) {
    switch (kind) {
      case TSourceKind::String:
        FBuffer.SetAnsiStringSource(FBytes);
        break;
      case TSourceKind::ByteArray:
        FBuffer.SetByteArraySource(TTWKByteArray(FBytes.begin(), FBytes.end()));
        break;
      case TSourceKind::Pointer:
        FBuffer.SetPointerSource(FBytes.data(), static_cast<uint32_t>(FBytes.size()));
        break;
      case TSourceKind::Stream:
        FStream = std::make_unique<TMemoryStream>(FBytes);
        FBuffer.SetStreamSource(*FStream);
        break;
      case TSourceKind::File:
        FDir = std::make_unique<folio::test::TTempDir>();
        folio::test::WriteFileBytes(*FDir / "source.bin", FBytes);
        FBuffer.SetFileSource(Wide(*FDir / "source.bin"));
        break;
    }
  }
  TTWKBuffer& operator*() { return FBuffer; }
  TTWKBuffer* operator->() { return &FBuffer; }

private:
  std::string FBytes;
  std::unique_ptr<TMemoryStream> FStream;
  std::unique_ptr<folio::test::TTempDir> FDir;
  TTWKBuffer FBuffer;  // declared last: released before its sources
};

class BufferSourceTest : public testing::TestWithParam<TSourceKind> {};

// A zero read at the end looks the same as a zero byte in the data; Position, which then stays at
// the length, tells the two apart. A scan answers with an offset from the current position, or -1
// without a hit.
TEST_P(BufferSourceTest, ScanDoesNotMoveAndReadsStopAtTheEnd) {
  TBufferOver buffer(GetParam(), "\x41\x42\x0A\x43\x44\x45");
  EXPECT_EQ(buffer->BufferLength(), 6);
  EXPECT_EQ(buffer->DistanceToByte(0x0A), 2);
  EXPECT_EQ(buffer->Position(), 0);
  EXPECT_EQ(buffer->ReadAnsiString(10), "AB\nCDE");
  EXPECT_EQ(buffer->Position(), 6);
  EXPECT_EQ(buffer->ReadByte(), 0);
  EXPECT_EQ(buffer->Position(), 6);
  EXPECT_EQ(buffer->DistanceToByte(0x0A), -1);
}

TEST_P(BufferSourceTest, SetPositionAcceptsZeroToTheLength) {
  TBufferOver buffer(GetParam(), "\x41\x42\x0A\x43\x44\x45");
  // The length itself is a valid position, meaning the end. Values outside 0 to 6 are ignored and
  // leave the position where it was, instead of being moved to the nearest limit.
  buffer->SetPosition(6);
  EXPECT_EQ(buffer->Position(), 6);
  buffer->SetPosition(7);
  EXPECT_EQ(buffer->Position(), 6);
  buffer->SetPosition(-1);
  EXPECT_EQ(buffer->Position(), 6);
  buffer->SetPosition(3);
  EXPECT_EQ(buffer->ReadByte(), 0x43);
  EXPECT_EQ(StringOf(buffer->ReadByteArray(2)), "DE");
  EXPECT_TRUE(buffer->ReadByteArray(2).empty());
  buffer->SetPosition(0);
  EXPECT_TRUE(buffer->ReadByteArray(-3).empty());
  EXPECT_EQ(buffer->ReadAnsiString(-3), "");
  EXPECT_EQ(buffer->Position(), 0);
}

// The lowest byte comes first: 34 12 gives 0x1234 and FE FF FF FF gives -2. A number that lacks
// some of its bytes reads as 0 but still uses up what was left, so the position ends at 9 and not
// at 6.
TEST_P(BufferSourceTest, LittleEndianNumbersNeedAllTheirBytes) {
  TBufferOver buffer(GetParam(), std::string("\x34\x12\xFE\xFF\xFF\xFF\x01\x02\x03", 9));
  EXPECT_EQ(buffer->ReadWord(), 0x1234);
  EXPECT_EQ(buffer->ReadInteger(), -2);
  EXPECT_EQ(buffer->ReadCardinal(), 0u);  // three bytes left
  EXPECT_EQ(buffer->Position(), 9);
  buffer->SetPosition(8);
  EXPECT_EQ(buffer->ReadWord(), 0);
  // The four bytes from offset 5 are FF 01 02 03, which read lowest first make 0x030201FF.
  buffer->SetPosition(5);
  EXPECT_EQ(buffer->ReadCardinal(), 0x030201FFu);
}

// A scan covers 1024 bytes from the current position. From 0 the space at 1500 is out of reach and
// the answer is -1; from 600 it lies 900 bytes ahead and is found. So -1 does not prove that the
// byte is absent: a caller has to move on and scan again.
TEST_P(BufferSourceTest, ScansLookOnlyAt1024Bytes) {
  std::string bytes(2000, 'x');
  bytes[1500] = ' ';
  TBufferOver buffer(GetParam(), bytes);
  EXPECT_EQ(buffer->DistanceToByte(0x20), -1);
  buffer->SetPosition(600);
  EXPECT_EQ(buffer->DistanceToByte(0x20), 900);
  EXPECT_EQ(buffer->DistanceToOtherByte('x'), 900);
  EXPECT_EQ(buffer->DistanceToAnyByte({'\n', ' '}), 900);
  EXPECT_EQ(buffer->DistanceToOtherBytes({'x'}), 900);
  EXPECT_EQ(buffer->Position(), 600);
  buffer->SetPosition(1500);
  // From 1500 to the end there are just a space and x bytes, so with both in the set no other byte
  // is found.
  EXPECT_EQ(buffer->DistanceToOtherBytes({'x', ' '}), -1);
  EXPECT_EQ(buffer->DistanceToOtherBytes({'x'}), 0);
  EXPECT_EQ(buffer->DistanceToAnyByte({}), -1);
}

INSTANTIATE_TEST_SUITE_P(AllSources, BufferSourceTest,
                         testing::Values(TSourceKind::String, TSourceKind::ByteArray, TSourceKind::Pointer,
                                         TSourceKind::Stream, TSourceKind::File));

TEST(TTWKBufferTest, SourceTypesAndReset) {
  TTWKBuffer buffer;
  EXPECT_EQ(buffer.SourceType(), TTWKBufferSource::bsByteArray);
  EXPECT_EQ(buffer.BufferLength(), 0);
  EXPECT_EQ(buffer.ReadByte(), 0);
  buffer.SetAnsiStringSource("abc");
  EXPECT_EQ(buffer.SourceType(), TTWKBufferSource::bsAnsiString);
  // Moves off the start, so that the check after the next source shows the position going back to
  // 0.
  buffer.ReadByte();
  const char memory[] = "xyz";
  buffer.SetPointerSource(memory, 3);
  EXPECT_EQ(buffer.SourceType(), TTWKBufferSource::bsPointer);
  EXPECT_EQ(buffer.Position(), 0);
  TMemoryStream stream("12345");
  buffer.SetStreamSource(stream);
  EXPECT_EQ(buffer.SourceType(), TTWKBufferSource::bsStream);
  EXPECT_EQ(buffer.BufferLength(), 5);
  buffer.SetByteArraySource({1, 2});
  EXPECT_EQ(buffer.SourceType(), TTWKBufferSource::bsByteArray);
  EXPECT_EQ(buffer.ReadWord(), 0x0201);
}

TEST(TTWKBufferTest, SetBufferLengthPerSource) {
  TTWKBuffer buffer;
  buffer.SetAnsiStringSource("abcdef");
  buffer.SetPosition(4);
  buffer.SetBufferLength(2);  // position stays beyond the new end
  EXPECT_EQ(buffer.BufferLength(), 2);
  EXPECT_EQ(buffer.Position(), 4);
  EXPECT_EQ(buffer.ReadByte(), 0);
  buffer.SetBufferLength(-1);
  EXPECT_EQ(buffer.BufferLength(), 2);
  // The byte added is zero and not the old 'c': what a shrink cuts off does not come back.
  buffer.SetBufferLength(3);  // grows with a zero byte
  buffer.SetPosition(0);
  EXPECT_EQ(buffer.ReadAnsiString(5), std::string("ab\0", 3));

  const char memory[] = "0123456789";
  buffer.SetPointerSource(memory, 4);
  buffer.SetBufferLength(10);  // a caller's block cannot grow
  EXPECT_EQ(buffer.BufferLength(), 4);
  EXPECT_EQ(buffer.ReadAnsiString(10), "0123");
  buffer.SetBufferLength(2);
  buffer.SetPosition(0);
  EXPECT_EQ(buffer.ReadAnsiString(10), "01");

  TMemoryStream stream("abc");
  buffer.SetStreamSource(stream);
  // With a stream source the new length goes through to the stream itself, which grows from 3 to 5
  // bytes padded with zeros.
  buffer.SetBufferLength(5);
  EXPECT_EQ(stream.GetSize(), 5);
  EXPECT_EQ(buffer.ReadAnsiString(10), std::string("abc\0\0", 5));
}

TEST(TTWKBufferTest, StreamThatShrankDeliversWhatItHas) {
  TMemoryStream stream("abcdef");
  TTWKBuffer buffer;
  buffer.SetStreamSource(stream);
  // The stream is cut behind the buffer's back. The position must advance by the 3 bytes delivered
  // and not by the 6 asked for, or later reads would start at the wrong place.
  stream.SetSize(3);
  EXPECT_EQ(buffer.ReadAnsiString(6), "abc");
  EXPECT_EQ(buffer.Position(), 3);
  EXPECT_EQ(buffer.ReadCardinal(), 0u);
}

TEST(TTWKBufferTest, MissingFileRaisesTheCreationError) {
  folio::test::TTempDir dir;
  TTWKBuffer buffer;
  // The buffer must stay usable after the failure and simply be empty.
  EXPECT_THROW(buffer.SetFileSource(Wide(dir / "absent.bin")), EFCreateError);
  EXPECT_EQ(buffer.BufferLength(), 0);
}

// --- file stream -------------------------------------------------------------

class WideFileStreamTest : public testing::Test {
protected:
  folio::test::TTempDir FDir;
  std::u16string Name(const std::string& leaf) const { return Wide(FDir / leaf); }
};

TEST_F(WideFileStreamTest, CreateWriteSeekRead) {
  const auto name = Name("a.bin");
  {
    // The inner block closes the stream before the file is read back by other means below.
    TTarnwickWideFileStream stream(name, fmCreate);
    EXPECT_GE(stream.Handle(), 0);
    EXPECT_EQ(stream.Write("hello world", 11), 11);
    EXPECT_EQ(stream.GetSize(), 11);
    EXPECT_EQ(stream.GetPosition(), 11);
    EXPECT_EQ(stream.Seek(-5, TSeekOrigin::soEnd), 6);
    char text[16] = {};
    EXPECT_EQ(stream.Read(text, sizeof text), 5);
    EXPECT_EQ(std::string(text), "world");
    EXPECT_EQ(stream.Read(text, 4), 0);  // at the end
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soBeginning), 2);
    EXPECT_EQ(stream.Seek(1, TSeekOrigin::soCurrent), 3);
    // The target would be 3 - 20, before the start of the file, so the move is refused with -1.
    EXPECT_EQ(stream.Seek(-20, TSeekOrigin::soCurrent), -1);
  }
  EXPECT_EQ(folio::test::ReadFileBytes(FDir / "a.bin"), "hello world");

  // Create mode empties an existing file.
  { TTarnwickWideFileStream stream(name, fmCreate); }
  EXPECT_EQ(fs::file_size(FDir / "a.bin"), 0u);
}

// Any mode word FFxxh is the create mode, whatever its low byte says: the
// file is made (or emptied) for reading and writing, by the stream and by
// CanOpenWideFile alike; a mode below FF00h opens only what exists.
TEST_F(WideFileStreamTest, EveryModeWithHighByteFFCreates) {
  for (const uint16_t mode :
       {uint16_t{0xFF00}, uint16_t{0xFF01}, uint16_t{0xFF20}, uint16_t{0xFF43}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(mode);
    const fs::path made = FDir / "made.bin", checked = FDir / "checked.bin";
    {
      TTarnwickWideFileStream stream(Wide(made), mode);
      EXPECT_EQ(stream.Write("abc", 3), 3);
      stream.SetPosition(0);
      EXPECT_EQ(stream.ReadToEnd(), "abc");
    }
    { TTarnwickWideFileStream again(Wide(made), mode); }
    EXPECT_EQ(fs::file_size(made), 0u);

    EXPECT_TRUE(CanOpenWideFile(Wide(checked), mode));
    EXPECT_TRUE(fs::exists(checked));
    folio::test::WriteFileBytes(checked, "old");
    EXPECT_TRUE(CanOpenWideFile(Wide(checked), mode));
    EXPECT_EQ(fs::file_size(checked), 0u);
    // Both files are removed so that the next mode starts without them; otherwise it would be
    // shown to empty a file but not to create one.
    fs::remove(made);
    fs::remove(checked);
  }
  EXPECT_FALSE(CanOpenWideFile(Name("absent.bin"), 0xFE00));
  EXPECT_THROW(TTarnwickWideFileStream(Name("absent.bin"), 0xFE02), EFCreateError);
  EXPECT_FALSE(fs::exists(FDir / "absent.bin"));
}

TEST_F(WideFileStreamTest, OpenModesGiveTheirAccess) {
  folio::test::WriteFileBytes(FDir / "b.bin", "abcdef");
  const auto name = Name("b.bin");
  char text[8] = {};
  {
    TTarnwickWideFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(reader.Write("x", 1), 0);  // failure answers 0, no exception
    EXPECT_EQ(reader.Read(text, 3), 3);
    EXPECT_EQ(std::string(text, 3), "abc");
  }
  {
    // Opening for writing does not empty the file: XY replaces the first two bytes of abcdef and
    // cdef stays, as the last block shows.
    TTarnwickWideFileStream writer(name, fmOpenWrite | fmShareExclusive);
    EXPECT_EQ(writer.Read(text, 3), 0);
    EXPECT_EQ(writer.Write("XY", 2), 2);
  }
  {
    TTarnwickWideFileStream both(name, fmOpenReadWrite | fmShareDenyNone);
    both.Seek(0, TSeekOrigin::soEnd);
    EXPECT_EQ(both.Write("!", 1), 1);
    both.SetPosition(0);
    EXPECT_EQ(both.ReadToEnd(), "XYcdef!");
  }
}

// One way of failing to open a file. The leaf is taken relative to the test's temporary folder; an
// empty leaf stands for an empty name and not for the folder itself.
struct TFailedOpenCase {
  const char* name;
  std::string leaf;
  uint16_t mode;
};

// GoogleTest finds this overload by the type's namespace and uses it to show the case by name in
// its messages.
void PrintTo(const TFailedOpenCase& c, std::ostream* os) { *os << c.name; }

class FailedOpenTest : public testing::TestWithParam<TFailedOpenCase> {};

TEST_P(FailedOpenTest, RaisesError) {
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "exists.bin", "x");
  fs::create_directory(dir / "folder");
  const auto name = GetParam().leaf.empty() ? std::u16string() : Wide(dir / GetParam().leaf);
  // Written as try and catch rather than EXPECT_THROW because the message is checked too.
  try {
    TTarnwickWideFileStream stream(name, GetParam().mode);
    ADD_FAILURE() << "opened";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Error");
  }
  EXPECT_FALSE(CanOpenWideFile(name, GetParam().mode));
  // No failed open may have changed the existing file.
  EXPECT_EQ(folio::test::ReadFileBytes(dir / "exists.bin"), "x");
}

// AccessThree and SharingFive name a file that exists, so the mode word alone makes them fail.
// MissingFolder shows that create mode makes a file but not the folders above it, and
// CreateOverFolder that it does not replace a folder.
INSTANTIATE_TEST_SUITE_P(Table, FailedOpenTest,
                         testing::Values(TFailedOpenCase{"MissingFile", "absent.bin", fmOpenRead},
                                         TFailedOpenCase{"MissingFolder", "absent/new.bin", fmCreate},
                                         TFailedOpenCase{"Folder", "folder", fmOpenRead},
                                         TFailedOpenCase{"CreateOverFolder", "folder", fmCreate},
                                         TFailedOpenCase{"AccessThree", "exists.bin", 3},
                                         TFailedOpenCase{"SharingFive", "exists.bin", fmOpenRead | 0x50},
                                         TFailedOpenCase{"EmptyName", "", fmOpenRead}),
                         [](const testing::TestParamInfo<TFailedOpenCase>& Case) {
                           // GoogleTest accepts just letters, digits and underscores here, and the
                           // names must differ within the table.
                           return std::string(Case.param.name);
                         });

// A resize also moves the position to the new end, whether the file shrinks (10 to 4, position 4)
// or grows (4 to 6, position from 1 to 6). A caller that wants to go on where it was has to seek
// back. The bytes gained are zeros.
TEST_F(WideFileStreamTest, SetSizeTruncatesAndExtendsAtNewSize) {
  const auto name = Name("c.bin");
  TTarnwickWideFileStream stream(name, fmCreate);
  stream.WriteString("0123456789");
  stream.SetSize(4);
  EXPECT_EQ(stream.GetSize(), 4);
  EXPECT_EQ(stream.GetPosition(), 4);
  stream.SetPosition(1);
  stream.SetSize(6);
  EXPECT_EQ(stream.GetPosition(), 6);
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadToEnd(), std::string("0123\0\0", 6));
  EXPECT_THROW(stream.SetSize(-1), EOSError);
  EXPECT_EQ(stream.GetSize(), 6);

  // The file can still be opened a second time while the first stream holds it; without write
  // access the resize must raise and leave the 6 bytes alone.
  TTarnwickWideFileStream reader(name, fmOpenRead);
  EXPECT_THROW(reader.SetSize(2), EOSError);
  EXPECT_EQ(fs::file_size(FDir / "c.bin"), 6u);
}

// The name goes in as UTF-16 and the file is then looked up by its UTF-8 bytes. The last character
// is one code point, F0 9F 98 80 in UTF-8; converting the two halves of its surrogate pair one by
// one would give six wrong bytes.
TEST_F(WideFileStreamTest, NonLatinNamesReachTheDiskAsUtf8) {
  // Cyrillic, CJK and a character outside the BMP (a surrogate pair in UTF-16).
  const std::u16string leaf = u"\u041F\u0440\u0438\u0432\u0435\u0442_\u6587\u4EF6_\U0001F600.pdf";
  const std::string utf8Leaf =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xE6\x96\x87\xE4\xBB\xB6_\xF0\x9F\x98\x80.pdf";
  const std::u16string name = Wide(FDir.Path()) + u"/" + leaf;
  EXPECT_FALSE(WideFileExists(name));
  // The check in create mode makes the file, which the open in the next block relies on.
  EXPECT_TRUE(CanOpenWideFile(name, fmCreate));
  {
    auto stream = NewWideFileStream(name, fmOpenReadWrite);
    stream->WriteString("data");
  }
  EXPECT_EQ(folio::test::ReadFileBytes(FDir / utf8Leaf), "data");
  EXPECT_TRUE(WideFileExists(name));
  EXPECT_FALSE(WideDirectoryExists(name));
  EXPECT_TRUE(CanOpenWideFile(name, fmOpenRead));
  EXPECT_EQ(WideExtractFileName(name), leaf);
  EXPECT_EQ(WideExtractFileExt(name), u".pdf");
  EXPECT_TRUE(WideDeleteFile(name));
  EXPECT_FALSE(fs::exists(FDir / utf8Leaf));
  EXPECT_FALSE(WideDeleteFile(name));
  EXPECT_FALSE(WideFileExists(name));
}

TEST_F(WideFileStreamTest, FileAndFolderTests) {
  fs::create_directory(FDir / "sub");
  EXPECT_TRUE(WideDirectoryExists(Name("sub")));
  EXPECT_FALSE(WideFileExists(Name("sub")));
  EXPECT_FALSE(WideDirectoryExists(Name("none")));
  EXPECT_FALSE(WideFileExists(u""));
  // Deleting is for files; a folder is refused and stays, even when it is empty.
  EXPECT_FALSE(WideDeleteFile(Name("sub")));
  EXPECT_TRUE(fs::exists(FDir / "sub"));
}

// --- file-name helpers ------------------------------------------------------

struct TNameCase {
  std::u16string path, fileName, ext, changedToTxt;
};

// A UTF-16 string cannot be written to a char stream directly, so GoogleTest's printer turns it
// into text.
void PrintTo(const TNameCase& c, std::ostream* os) { *os << testing::PrintToString(c.path); }

class FileNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(FileNameTest, SplitsAtSlashAndBackslash) {
  const auto& c = GetParam();
  EXPECT_EQ(WideExtractFileName(c.path), c.fileName);
  EXPECT_EQ(WideExtractFileExt(c.path), c.ext);
  EXPECT_EQ(WideChangeFileExt(c.path, u".txt"), c.changedToTxt);
}

// A dot counts just in the part after the last separator, so /a.b/c has no extension and gets one
// appended. Of several extensions the last one is replaced: x.tar.gz becomes x.tar.txt. A name
// that starts with its sole dot is all extension, which is why changing .hidden leaves nothing but
// .txt. Empty names and a path ending in a slash also just get the new extension.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNameTest,
    testing::Values(TNameCase{u"C:\\a\\b.pdf", u"b.pdf", u".pdf", u"C:\\a\\b.txt"},
                    TNameCase{u"C:\\a.b\\c", u"c", u"", u"C:\\a.b\\c.txt"},
                    TNameCase{u"/home/u/b.pdf", u"b.pdf", u".pdf", u"/home/u/b.txt"},
                    TNameCase{u"/a.b/c", u"c", u"", u"/a.b/c.txt"},
                    TNameCase{u"mixed/dir\\x.tar.gz", u"x.tar.gz", u".gz", u"mixed/dir\\x.tar.txt"},
                    TNameCase{u"C:b.pdf", u"C:b.pdf", u".pdf", u"C:b.txt"},  // ":" is no separator here
                    TNameCase{u"dir/", u"", u"", u"dir/.txt"}, TNameCase{u"", u"", u"", u".txt"},
                    TNameCase{u"plain", u"plain", u"", u"plain.txt"},
                    TNameCase{u"/x/.hidden", u".hidden", u".hidden", u"/x/.txt"}));

// The part x/.. is resolved in the text and the result is joined to the current folder. The leaf
// of 300 characters is longer than common file systems allow for a name, so this works without
// such a file and shows that no fixed-size buffer cuts it.
TEST(WideExpandFileNameTest, RelativeNamesJoinTheCurrentFolderWithoutTruncation) {
  const std::string cwd = fs::current_path().string();
  const std::u16string longLeaf(300, u'n');
  EXPECT_EQ(WideExpandFileName(u"x/../" + longLeaf), folio::NativePathToWide(cwd) + u"/" + longLeaf);
  EXPECT_EQ(WideExpandFileName(u"/a/./b/../c.pdf"), u"/a/c.pdf");
}

TEST(GetWideTempPathTest, EndsWithASlash) {
  folio::test::TTempDir dir;
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may not survive the setenv that follows.
  // Whether the variable existed is kept apart, through the pointer, so that an unset one is unset
  // again and not left empty.
  const std::string savedValue = saved ? saved : "";
  ::setenv("TMPDIR", dir.Path().string().c_str(), 1);  // no slash at the end
  const std::u16string path = GetWideTempPath();
  if (saved) {
    ::setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // The environment is already restored here, so a failure cannot leak the changed folder into
  // other tests. The last two checks run with the original setting.
  EXPECT_EQ(path, Wide(dir.Path()) + u"/");
  ASSERT_FALSE(GetWideTempPath().empty());
  EXPECT_EQ(GetWideTempPath().back(), u'/');
}

// --- unique names ------------------------------------------------------------

// 10^5 draws of 32 random bits collide about 1.16 times on average (the
// birthday bound), so a few duplicates are chance; a generator seeded from the
// clock repeats itself within a millisecond and gives thousands.
TEST(GenerateUniqueIDTest, HundredThousandCallsCollideOnlyByChance) {
  std::unordered_set<std::string> seen;
  int duplicates = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string id = GenerateUniqueID();
    ASSERT_EQ(id.size(), 8u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    if (!seen.insert(id).second) ++duplicates;
  }
  EXPECT_LE(duplicates, 8);  // Poisson(1.16): more than 8 has a chance below 1e-5
}

TEST(GenerateUniqueNameTest, SkipsNamesInUse) {
  std::unordered_set<std::string> taken;
  // A null callback means that no name is checked for being in use.
  for (int i = 0; i < 5; ++i) taken.insert(GenerateUniqueName("TarnwickIm", nullptr));
  int asked = 0;
  const std::string name = GenerateUniqueName("TarnwickIm", [&](const std::string& candidate) {
    ++asked;
    // True means the name is in use and makes the generator draw again. The first two candidates
    // are refused whatever they are; the third passes unless it is one of the five taken names, a
    // chance of about 5 in 2^32.
    return asked < 3 || taken.count(candidate) > 0;  // refuse the first two outright
  });
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(name.rfind("TarnwickIm", 0), 0u);
  // Ten characters of prefix and the eight of the random part.
  EXPECT_EQ(name.size(), 18u);
  EXPECT_EQ(taken.count(name), 0u);
}

TEST(GenerateUniqueNameTest, GivesUpWhenEveryNameIsTaken) {
  // A callback that refuses every name must lead to an exception after a limited number of tries
  // and not to an endless loop.
  EXPECT_THROW(GenerateUniqueName("TarnwickF", [](const std::string&) { return true; }), folio::Exception);
}

// --- object spool -------------------------------------------------------------

std::string Record(int32_t objNum, const std::string& data) {
  // Builds a spool record as it lies in the stream: four bytes of object number, four bytes of
  // data length, both lowest byte first, then the data. Record(5, "abc") is 05 00 00 00 03 00 00
  // 00 61 62 63. The casts to unsigned keep the shifts well defined for negative numbers.
  std::string bytes(8, '\0');
  const auto n = static_cast<uint32_t>(objNum);
  const auto length = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    bytes[static_cast<size_t>(4 + i)] = static_cast<char>(length >> (8 * i));
  }
  return bytes + data;
}

TEST(TPDFObjectSpoolTest, RecordLayout) {
  TMemoryStream stream;
  TPDFObjectSpool spool;
  spool.SetStream(&stream);
  spool.StoreData(5, "abc");
  spool.StoreData(5, "");  // empty data is not stored
  spool.StoreData(-2, "z");
  // Two records appear although three were stored. The object number -2 is written as its two's
  // complement, FE FF FF FF.
  EXPECT_EQ(folio::test::HexOf(stream.DataString()),
            "0500000003000000616263"
            "feffffff010000007a");
}

TEST(TPDFObjectSpoolTest, NoStreamStoresAndFindsNothing) {
  TPDFObjectSpool spool;
  spool.StoreData(5, "abc");
  EXPECT_EQ(spool.GetData(5), "");
  TMemoryStream empty;
  spool.SetStream(&empty);
  EXPECT_EQ(spool.GetData(5), "");
}

class SpoolOverStreamTest : public testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    if (GetParam()) {
      FStream = std::make_unique<TTarnwickWideFileStream>(Wide(FDir / "spool.tmp"), fmCreate);
    } else {
      FStream = std::make_unique<TMemoryStream>();
    }
    FSpool.SetStream(FStream.get());
  }
  // Members are destroyed last to first, so the spool goes before the stream it points to, and a
  // file stream is closed before its folder goes.
  folio::test::TTempDir FDir;
  std::unique_ptr<TStream> FStream;
  TPDFObjectSpool FSpool;
};

TEST_P(SpoolOverStreamTest, ReadWrapsToTheStartOfTheFile) {
  const std::string five = "5 0 obj\n<< /Five true >>\nendobj\n";
  const std::string seven(3000, '7');
  const std::string nine = "9 0 obj\n[1 2 3]\nendobj\n";
  FSpool.StoreData(5, five);
  FSpool.StoreData(7, seven);
  FSpool.StoreData(9, nine);
  EXPECT_EQ(FSpool.GetData(9), nine);
  EXPECT_EQ(FSpool.LastDataPos(), FStream->GetSize());
  EXPECT_EQ(FSpool.GetData(5), five);  // nothing after 9: wraps
  // The position after a hit is the end of that record: 8 bytes of header plus the data. The next
  // search starts there.
  EXPECT_EQ(FSpool.LastDataPos(), static_cast<int64_t>(8 + five.size()));
  EXPECT_EQ(FSpool.GetData(7), seven);
  // A search that finds nothing leaves the position where the last hit put it, behind the record
  // of object 7; the 16 stands for two headers.
  EXPECT_EQ(FSpool.GetData(8), "");
  EXPECT_EQ(FSpool.LastDataPos(), static_cast<int64_t>(16 + five.size() + seven.size()));
}

// Storing an object again does not replace its earlier record. The search starts after the last
// hit and returns the next match, so repeated calls for object 4 go through old and new in turn. A
// caller that needs the newest record has to set the position accordingly.
TEST_P(SpoolOverStreamTest, LaterRecordOfTheSameObjectIsFoundFromTheLastPosition) {
  FSpool.StoreData(4, "old");
  FSpool.StoreData(6, "six");
  FSpool.StoreData(4, "new");
  EXPECT_EQ(FSpool.GetData(4), "old");
  EXPECT_EQ(FSpool.GetData(4), "new");
  EXPECT_EQ(FSpool.GetData(4), "old");  // wrapped again
  FSpool.SetLastDataPos(1 << 20);       // beyond the end: scan from the start
  EXPECT_EQ(FSpool.GetData(6), "six");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, SpoolOverStreamTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Case) { return Case.param ? "File" : "Memory"; });

struct THostileSpoolCase {
  const char* name;
  std::string bytes;
  // The object number to look for; the field after it is the data the search must return, empty
  // when it has to give up.
  int32_t wanted;
  std::string expected;
};

void PrintTo(const THostileSpoolCase& c, std::ostream* os) { *os << c.name; }

class HostileSpoolTest : public testing::TestWithParam<THostileSpoolCase> {};

TEST_P(HostileSpoolTest, DamagedRecordsEndTheScanWithoutHugeReads) {
  TMemoryStream stream(GetParam().bytes);
  TPDFObjectSpool spool;
  spool.SetStream(&stream);
  EXPECT_EQ(spool.GetData(GetParam().wanted), GetParam().expected);
}

// Takes a regular record and overwrites bytes 4 to 7, so that the header claims a length that need
// not match the data behind it.
std::string WithLength(int32_t objNum, uint32_t length, const std::string& data) {
  std::string record = Record(objNum, data);
  for (int i = 0; i < 4; ++i) record[static_cast<size_t>(4 + i)] = static_cast<char>(length >> (8 * i));
  return record;
}

// A length that reaches past the end stops the search with an empty result, even if a sound record
// follows, and a record one byte short is not returned in part. 0xFFFFFFF8 is -8 when read as
// signed: added to the 8 header bytes it would lead back to the same record for ever. Damage
// behind the wanted record does no harm, as the search ends before it, and a length of zero is
// valid and is stepped over.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileSpoolTest,
    testing::Values(
        THostileSpoolCase{"HugeLengthOfTheWantedObject", WithLength(5, 0x7FFFFFFF, "abc"), 5, ""},
        THostileSpoolCase{"HugeLengthBeforeTheWantedObject", WithLength(3, 0x7FFFFFF0, "abc") + Record(5, "x"), 5, ""},
        THostileSpoolCase{"NegativeLengthWouldLoopBack", WithLength(3, 0xFFFFFFF8, "") + Record(5, "x"), 5, ""},
        THostileSpoolCase{"LengthOneTooLong", WithLength(5, 4, "abc"), 5, ""},
        THostileSpoolCase{"TruncatedHeaderAfterARecord", Record(3, "abc") + std::string("\x05\x00\x00", 3), 5, ""},
        THostileSpoolCase{"GoodRecordBeforeDamage", Record(5, "fine") + WithLength(6, 0xFFFFFFFF, ""), 5, "fine"},
        THostileSpoolCase{"ZeroLengthRecordIsSkipped", Record(3, "") + Record(5, "y"), 5, "y"}),
    [](const testing::TestParamInfo<THostileSpoolCase>& Case) { return std::string(Case.param.name); });

}  // namespace
}  // namespace folio::pdf

/*
 * Exercises the file helpers against the real file system: path conversion between UTF-16 and
 * native UTF-8 bytes, descriptors, deletion, file identity, path expansion and the temporary
 * folder. Tests that create files work in a temporary folder of their own, and failure is reported
 * by a negative descriptor or by false.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TestSupport.h"

namespace folio {
namespace {

TEST(Files, PathConversionRoundTrips) {
  const std::u16string name = u"/tmp/\u00E9t\u00E9 \u4E2D\U0001F600.pdf";
  EXPECT_EQ(NativePathToWide(WidePathToNative(name)), name);
  EXPECT_EQ(WidePathToNative(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate
  // C0 AF is an overlong form that UTF-8 forbids; each of its bytes becomes a replacement
  // character of its own.
  EXPECT_EQ(NativePathToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
}

TEST(Files, CreateOpenDelete) {
  test::TTempDir dir;
  const std::string path = (dir / "\u00FCber.bin").string();
  EXPECT_FALSE(NativeFileExists(path));
  const int fd = CreateFileDescriptor(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  EXPECT_TRUE(NativeFileExists(path));
  EXPECT_FALSE(NativeFileExists(dir.Path().string()));
  EXPECT_TRUE(NativeDirectoryExists(dir.Path().string()));
  EXPECT_LT(OpenFileDescriptor(dir.Path().string(), TFileAccess::faRead), 0);  // a folder is no file
  const int rd = OpenFileDescriptor(path, TFileAccess::faRead);
  ASSERT_GE(rd, 0);
  ::close(rd);
  EXPECT_TRUE(NativeDeleteFile(path));
  // Deleting a file that is already gone reports false, so the result tells whether this call
  // removed it.
  EXPECT_FALSE(NativeDeleteFile(path));
  EXPECT_LT(OpenFileDescriptor(path, TFileAccess::faRead), 0);
}

// One file by any name that leads to it: a hard link, a symbolic link, a
// name with "." in it; a name that leads nowhere is the same only as itself.
TEST(Files, SameFile) {
  test::TTempDir dir;
  const std::string photo = (dir / "photo.jpg").string();
  test::WriteFileBytes(photo, "photo");
  test::WriteFileBytes(dir / "other.jpg", "photo");
  std::filesystem::create_hard_link(photo, dir / "hard.pdf");
  std::filesystem::create_symlink(photo, dir / "soft.pdf");
  EXPECT_TRUE(NativeSameFile(photo, (dir / "hard.pdf").string()));
  EXPECT_TRUE(NativeSameFile(photo, (dir / "soft.pdf").string()));
  EXPECT_TRUE(NativeSameFile(photo, (dir / "." / "photo.jpg").string()));
  EXPECT_FALSE(NativeSameFile(photo, (dir / "other.jpg").string()));  // the same bytes, another file
  // Neither the file nor the folder x exists, so the two names can only match by resolving the
  // dots in the text, not by asking the file system.
  EXPECT_TRUE(NativeSameFile((dir / "gone.pdf").string(), (dir / "x" / ".." / "gone.pdf").string()));
  EXPECT_FALSE(NativeSameFile((dir / "gone.pdf").string(), photo));
}

TEST(Files, ExpandFileName) {
  EXPECT_EQ(NativeExpandFileName("/a/./b/../c"), "/a/c");
  // The parent of the root is the root itself.
  EXPECT_EQ(NativeExpandFileName("/.."), "/");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // In the root folder the prefix is dropped, so that the expected name is /x.pdf and not //x.pdf.
  EXPECT_EQ(NativeExpandFileName("x.pdf"), std::string(cwd == std::string("/") ? "" : cwd) + "/x.pdf");
}

TEST(Files, TempFolderEndsWithSlash) {
  const std::string folder = NativeTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(NativeDirectoryExists(folder));
}

}  // namespace
}  // namespace folio

/*
 * Wraps the POSIX file calls and converts file names between UTF-16 and the UTF-8 they take. The
 * Wide functions for existence and deletion convert the name and hand it to their Native
 * counterparts, while the two that report times and attributes share WideStatx and turn Unix
 * seconds into date-time values. Failures come back as false, -1 or an empty optional. No state is
 * kept between calls.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace folio {

std::string WidePathToNative(const std::u16string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char32_t cp = path[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // UTF-8 cannot carry a lone surrogate, so a name holding one does not survive the round
      // trip.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string NativePathToWide(const std::string& path) {
  std::u16string out;
  out.reserve(path.size());
  const auto* s = reinterpret_cast<const unsigned char*>(path.data());
  const size_t n = path.size();
  size_t i = 0;
  // Checks the bounds as well, so a sequence cut off at the end of the path is not read past it.
  auto continuation = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char b = s[i];
    // Unless a branch below accepts the sequence, the byte becomes U+FFFD and decoding resumes at
    // the next one.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF && continuation(1)) {
      cp = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && continuation(1) && continuation(2)) {
      cp = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
      // Refuses overlong forms and encoded surrogates. len stays 3, so ED A0 80 gives a single
      // U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (b >= 0xF0 && b <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
      cp = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // The 20 bits left after the subtraction fill the two halves: 0xF600 splits into 0x3D and
      // 0x200, giving D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

int OpenFileDescriptor(const std::string& path, TFileAccess access) {
  int flags = O_RDONLY;
  if (access == TFileAccess::faWrite) flags = O_WRONLY;
  if (access == TFileAccess::faReadWrite) flags = O_RDWR;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // A folder can be opened for reading, so the type has to be checked. Asking the descriptor and
  // not the path makes sure that the opened object is the one examined.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int CreateFileDescriptor(const std::string& path) {
  // An existing file is emptied at once; a new one gets mode 0666 less the umask.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool NativeFileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing. Anything but a folder counts as a
  // file, devices and pipes included.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool NativeDirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink removes a symbolic link itself, not the file it points to.
bool NativeDeleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

std::optional<TFileStamp> NativeFileStamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The modification time is one count of nanoseconds: 1.5 seconds after 1970 is 1500000000.
  return TFileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    static_cast<int64_t>(st.st_size),
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::u16string WideSystemErrorText(int code) { return NativePathToWide(std::system_category().message(code)); }

bool NativeSameFile(const std::string& a, const std::string& b) {
  const std::optional<TFileStamp> sa = NativeFileStamp(a);
  const std::optional<TFileStamp> sb = NativeFileStamp(b);
  // Device and inode identify the file, so hard links and symbolic links to it compare equal.
  // Names are compared only when at least one of the two cannot be examined.
  if (sa && sb) return sa->Device == sb->Device && sa->Inode == sb->Inode;
  return NativeExpandFileName(a) == NativeExpandFileName(b);
}

namespace {

// statx of a file named in UTF-16, through links; nothing when it fails.
std::optional<struct statx> WideStatx(const std::u16string& FileName, unsigned Mask) {
  const std::string path = WidePathToNative(FileName);
  struct statx st {};
  if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, Mask, &st) != 0) return std::nullopt;
  return st;
}

// At present-day times a double resolves about a quarter of a microsecond, so the last digits of
// the nanoseconds are lost.
double UnixSecondsOf(const struct statx_timestamp& Time) { return Time.tv_sec + Time.tv_nsec / 1e9; }

}  // namespace

std::optional<TFileTimes> WideFileTimes(const std::u16string& FileName) {
  const auto st = WideStatx(FileName, STATX_BTIME | STATX_MTIME);
  if (!st) return std::nullopt;
  const double modified = UnixSecondsOf(st->stx_mtime);
  // Not every file system records a creation time; stx_mask tells whether it was filled in, and
  // the modification time stands in otherwise.
  const double created = (st->stx_mask & STATX_BTIME) != 0 ? UnixSecondsOf(st->stx_btime) : modified;
  return TFileTimes{FromUnixSeconds(created), FromUnixSeconds(modified)};
}

std::optional<TFileFacts> WideFileFacts(const std::u16string& FileName) {
  const auto st = WideStatx(FileName, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME);
  if (!st) return std::nullopt;
  TFileFacts facts;
  facts.Size = static_cast<int64_t>(st->stx_size);
  const TDateTime modifiedUTC = FromUnixSeconds(UnixSecondsOf(st->stx_mtime));
  // Uses the offset in force when the file was modified, not today's, so summer and winter dates
  // each get their own. 1440 minutes make a day.
  facts.ModifiedLocal = modifiedUTC + UtcOffsetMinutesAtUTC(modifiedUTC) / 1440.0;
  facts.Directory = S_ISDIR(st->stx_mode);
  // The attribute bit counts only if the file system reports that it supports it.
  const bool immutable = (st->stx_attributes_mask & st->stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  // Tells whether anyone has a write bit, not whether this process may write: 0444 is read-only,
  // 0644 is not.
  facts.ReadOnly = (st->stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || immutable;
  std::u16string name = FileName;
  while (name.size() > 1 && name.back() == u'/') name.pop_back();
  // Without a slash find_last_of answers npos, and adding 1 wraps to 0, which keeps the whole
  // name.
  name = name.substr(name.find_last_of(u'/') + 1);
  facts.Hidden = name.size() > 1 && name[0] == u'.' && name != u"..";
  return facts;
}

bool WideFileExists(const std::u16string& FileName) { return NativeFileExists(WidePathToNative(FileName)); }

bool WideDirectoryExists(const std::u16string& Path) { return NativeDirectoryExists(WidePathToNative(Path)); }

bool WideDeleteFile(const std::u16string& FileName) { return NativeDeleteFile(WidePathToNative(FileName)); }

std::string NativeExpandFileName(const std::string& path) {
  // Works on the text alone: the file need not exist and symbolic links are not resolved, so ".."
  // removes the preceding name even where that is a link.
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      // ERANGE means the buffer was too small, so it is doubled. On any other error the path goes
      // back unchanged.
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    full = cwd.data();
    full.push_back('/');
    full += path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    const std::string part = full.substr(start, slash - start);
    if (part == "..") {
      // At the root ".." has nothing to remove: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const auto& part : parts) {
    result.push_back('/');
    result += part;
  }
  // A closing slash is kept: "b/../c/" in folder /x gives "/x/c/".
  const bool folderName = path.size() > 1 && path.back() == '/';
  if (result.empty() || folderName) result.push_back('/');
  return result;
}

std::string NativeTempFolder() {
  std::string folder;
  if (const char* env = std::getenv("TMPDIR"); env && *env && NativeDirectoryExists(env)) {
    folder = env;
  } else {
    folder = "/tmp";
  }
  // The closing slash lets a file name be appended directly.
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace folio

#pragma once
// File services behind the file streams and file-name helpers: names arrive
// as UTF-16 (the interfaces' text) and reach the system as UTF-8.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/DateTime.h"

namespace folio {

// Lenient conversions for file names: unpaired surrogates and malformed
// UTF-8 become U+FFFD.
std::string WidePathToNative(const std::u16string& path);
std::u16string NativePathToWide(const std::string& path);

enum class TFileAccess { faRead = 0, faWrite = 1, faReadWrite = 2 };

// A descriptor, or -1 with errno set. Opening never follows the name into a
// directory; created files get mode 0666 less the umask.
int OpenFileDescriptor(const std::string& path, TFileAccess access);
int CreateFileDescriptor(const std::string& path);  // read and write, emptied

bool NativeFileExists(const std::string& path);  // exists and is no directory
bool NativeDirectoryExists(const std::string& path);
bool NativeDeleteFile(const std::string& path);
// What tells one state of a file from another: a file replaced or rewritten
// differs in at least one of these.
struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// Nothing when the file cannot be examined.
std::optional<TFileStamp> NativeFileStamp(const std::string& path);
// The system's words for an error number ("Permission denied", "No such file
// or directory"), as UTF-16 text for messages.
std::u16string WideSystemErrorText(int code);
// Whether two names lead to one file: the same device and inode (links
// followed), or, when either cannot be examined, the same normalised name.
bool NativeSameFile(const std::string& a, const std::string& b);
// When a file was made (its birth time where the file system records one,
// else its last write) and last written, as UTC date-time values; nothing
// when the file cannot be examined.
struct TFileTimes {
  TDateTime CreatedUTC = 0;
  TDateTime ModifiedUTC = 0;
};
std::optional<TFileTimes> WideFileTimes(const std::u16string& FileName);
// What a look at a file (through a link to where it leads) tells: its size,
// its last write as a local date-time, and the attributes Linux has: a
// folder; hidden (the name starts with "."); read-only (no write permission
// for anyone, or marked immutable). Nothing when it cannot be examined.
struct TFileFacts {
  int64_t Size = 0;
  TDateTime ModifiedLocal = 0;
  bool Directory = false;
  bool Hidden = false;
  bool ReadOnly = false;
};
std::optional<TFileFacts> WideFileFacts(const std::u16string& FileName);
// The same for names in UTF-16.
bool WideFileExists(const std::u16string& FileName);
bool WideDirectoryExists(const std::u16string& Path);
bool WideDeleteFile(const std::u16string& FileName);
// An absolute, normalised path ("." and ".." folded) of a name that need not exist.
std::string NativeExpandFileName(const std::string& path);
// $TMPDIR when it names a folder, else /tmp; always ends with "/".
std::string NativeTempFolder();

}  // namespace folio

/*
 * Lists the extensions the image layer can read and puts into words why a file was not taken. A
 * refusal is worked out in steps, each relying on the ones before: format detection, the file
 * system, the extension, the first bytes, then the content. The first step that finds a reason
 * ends the search, so the user sees the most basic cause. The functions share no state; the
 * reasons end up in one status line.
 */
#include "app/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "imaging/io/ansistrings.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/filenames.h"
#include "platform/ByteStrings.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::app {
namespace {

// A TIFF with 64-bit offsets: "II" 43 or "MM" 43.
bool IsBigTiffHeader(const unsigned char* Head) {
  // The 16-bit 43 follows the file's own byte order: low byte first after "II", high byte first
  // after "MM".
  return (Head[0] == 'I' && Head[1] == 'I' && Head[2] == 43 && Head[3] == 0) ||
         (Head[0] == 'M' && Head[1] == 'M' && Head[2] == 0 && Head[3] == 43);
}

// Why the name leads to no file to read: the system's reason when it cannot
// be examined, or a folder.
std::optional<std::u16string> WhyNoFile(const std::string& Native) {
  if (Native.empty()) return folio::WideSystemErrorText(ENOENT);
  struct stat st {};
  if (::stat(Native.c_str(), &st) != 0) return folio::WideSystemErrorText(errno);
  if (S_ISDIR(st.st_mode)) return u"it is a folder";
  return std::nullopt;
}

// The first bytes of the file, or the system's reason for not reading them.
std::optional<std::u16string> ReadHead(const std::string& Native, unsigned char (&Head)[4], ssize_t& Got) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int handle = ::open(Native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return folio::WideSystemErrorText(errno);
  Got = ::read(handle, Head, sizeof Head);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(handle);
  if (Got < 0) return folio::WideSystemErrorText(error);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> ReadableImageExtensions() {
  std::vector<std::string> extensions;
  for (const auto& row : folio::imaging::FileFormatTable()) {
    // Rows without a reader are skipped, so the list offers no format that cannot be loaded.
    if (row->ReadFunction == nullptr) continue;
    const int count = folio::imaging::GetFileFormatExtensionCount(row->FileType);
    for (int i = 0; i < count; ++i) {
      const std::string extension = folio::LowerCaseAscii(folio::imaging::GetFileFormatExtension(row->FileType, i));
      if (!extension.empty() && std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
        extensions.push_back(extension);
    }
  }
  return extensions;
}

std::optional<std::u16string> WhyImageFileIsRefused(const std::u16string& Path) {
  using namespace folio::imaging;
  if (DetectFileType(Path, true) != ioUnknown) return std::nullopt;
  const std::string native = folio::WidePathToNative(Path);
  // Comes before the extension check, so a missing file or a folder is reported as that, whatever
  // its name.
  if (std::optional<std::u16string> noFile = WhyNoFile(native)) return noFile;
  const std::u16string extension = GetFileExtLowerW(Path, false);
  const TPxFileFormatInfo* row = FormatInfoByExtension(extension);
  if (row == nullptr || row->ReadFunction == nullptr) {
    return extension.empty() ? u"its name has no extension that names an image format"
                             : u"Folioforge reads no files named ." + extension;
  }
  unsigned char head[4] = {};
  ssize_t got = 0;
  if (const std::optional<std::u16string> unreadable = ReadHead(native, head, got)) return unreadable;
  if (got == 0) return u"the file is empty";
  // With fewer than four bytes read, the rest of head is only its zero fill, so the mark is not
  // tested.
  if (got == sizeof head && IsBigTiffHeader(head)) return u"it is a BigTIFF, which Folioforge does not read";
  int content = ioUnknown;
  try {
    folio::TWideFileStream file(Path, folio::fmOpenRead | folio::fmShareDenyNone);
    // Looks at the content alone, to name the real format, such as a PNG saved under a .jpg name.
    content = DetectStreamType(file);
  } catch (const std::exception&) {
    // A file that fails to open or parse here is reported like one of unknown content.
    content = ioUnknown;
  }
  const std::string kind = content == ioUnknown ? std::string() : GetFileFormatExtension(content, 0);
  if (kind.empty()) return u"its content is not an image format Folioforge reads";
  return u"its content is " + folio::NativePathToWide(kind) + u", not " + UpperCaseWide(extension) +
         u" as its name says";
}

std::optional<std::u16string> WhyFileCannotBeRead(const std::u16string& Path) {
  const std::string native = folio::WidePathToNative(Path);
  if (std::optional<std::u16string> noFile = WhyNoFile(native)) return noFile;
  unsigned char head[4] = {};
  ssize_t got = 0;
  // A short or empty read still counts as readable; only a failed open or read gives a reason.
  return ReadHead(native, head, got);
}

std::u16string DescribeRefusedFiles(const std::vector<TRefusedFile>& Files) {
  if (Files.empty()) return {};
  // The status bar has room for a few; the rest are counted.
  constexpr size_t kNamed = 3;
  const std::string count = std::to_string(Files.size());
  std::u16string text =
      folio::NativePathToWide(count) + (Files.size() == 1 ? u" file was not added: " : u" files were not added: ");
  for (size_t i = 0; i < std::min(Files.size(), kNamed); ++i) {
    const std::u16string& path = Files[i].Path;
    // Cuts at the last separator of either kind; a path without one is shown whole.
    const size_t slash = path.find_last_of(u"/\\");
    if (i > 0) text += u"; ";
    text += u"\"" + (slash == std::u16string::npos ? path : path.substr(slash + 1)) + u"\": " + Files[i].Reason;
  }
  // With five files, three are named and the text ends in "; and 2 more.".
  if (Files.size() > kNamed)
    text += u"; and " + folio::NativePathToWide(std::to_string(Files.size() - kNamed)) + u" more";
  return text + u".";
}

}  // namespace folio::app

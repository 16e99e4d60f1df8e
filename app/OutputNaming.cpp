#include "app/OutputNaming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "imaging/io/ansistrings.h"
#include "platform/Files.h"

namespace folio::app {
namespace {

// More candidates than any folder holds; a bound, so the search ends.
constexpr int kMaxUniqueSuffix = 1000000;

std::string Native(const std::u16string& Path) { return folio::WidePathToNative(Path); }

// Anything of that name: a file, a folder, a dangling link.
bool NameTaken(const std::u16string& Path) {
  struct stat st {};
  return ::lstat(Native(Path).c_str(), &st) == 0;
}

bool IsFolder(const std::u16string& Path) { return folio::NativeDirectoryExists(Native(Path)); }
bool IsFile(const std::u16string& Path) { return folio::NativeFileExists(Native(Path)); }

// The position after the last folder separator ("/" or "\").
size_t NameStart(const std::u16string& Path) {
  const size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? 0 : slash + 1;
}

std::u16string WithDelimiter(std::u16string Folder) {
  if (Folder.empty() || (Folder.back() != u'/' && Folder.back() != u'\\')) Folder += u'/';
  return Folder;
}

std::u16string TimeStampName(const TAppServices& Services) {
  const folio::TDateTime now = Services.Clock ? Services.Clock() : folio::NowLocal();
  const std::string stamp = folio::FormatDateTime("yyyymmddhhnnss", now);
  return std::u16string(stamp.begin(), stamp.end()) + u".pdf";
}

bool EndsWithPdf(const std::u16string& Path) {
  return Path.size() >= 4 && folio::imaging::LowerCaseWide(Path.substr(Path.size() - 4)) == u".pdf";
}

// A file name chosen for one PDF of all images: it stays a file name.
bool SavePathNamesOnePdf(const ConversionSettings& Settings) {
  const std::u16string& S = Settings.SavePath;
  return Settings.OutputMode == TOutputMode::SinglePDF && EndsWithPdf(S) && NameStart(S) < S.size();
}

void CreateFolders(const std::u16string& Folder) {
  std::error_code error;
  std::filesystem::create_directories(Native(Folder), error);
}

}  // namespace

std::u16string ExpandHomeFolder(const std::u16string& Path, const std::u16string& HomeFolder) {
  if (HomeFolder.empty() || Path.empty() || Path[0] != u'~') return Path;
  if (Path.size() > 1 && Path[1] != u'/') return Path;  // "~name": not ours to read
  std::u16string home = HomeFolder;
  while (home.size() > 1 && home.back() == u'/') home.pop_back();
  if (Path.size() == 1) return home;
  return (home == u"/" ? std::u16string() : home) + Path.substr(1);
}

std::u16string ResolveUserPath(const std::u16string& Path, const std::u16string& HomeFolder) {
  if (HomeFolder.empty() || Path.empty() || Path[0] == u'/') return Path;
  if (Path[0] == u'~' && (Path.size() == 1 || Path[1] == u'/')) return ExpandHomeFolder(Path, HomeFolder);
  return WithDelimiter(HomeFolder) + Path;
}

std::u16string GetDefaultOutputFolder(const TAppServices& Services) {
  return WithDelimiter(Services.DocumentsFolder) + u"Ostrivane/";
}

std::u16string MakeUniqueFileName(const std::u16string& N) {
  if (!NameTaken(N)) return N;
  const size_t nameStart = NameStart(N);
  const std::u16string folder = N.substr(0, nameStart);
  const std::u16string name = N.substr(nameStart);
  const size_t insertAt = name.size() >= 4 ? name.size() - 4 : 0;
  for (int n = 1; n <= kMaxUniqueSuffix; ++n) {
    const std::string number = std::to_string(n);
    std::u16string candidate = folder;
    candidate.append(name, 0, insertAt).append(u"_").append(number.begin(), number.end()).append(name, insertAt);
    if (!NameTaken(candidate)) return candidate;
  }
  return {};
}

TSavePathFallback SavePathFallback(const ConversionSettings& Settings) {
  const std::u16string& S = Settings.SavePath;
  if (S.empty()) return TSavePathFallback::NoSavePath;
  if (IsFile(S)) {
    const std::string file = Native(S);
    for (const std::u16string& image : Settings.ImagePaths)
      if (folio::NativeSameFile(file, Native(image))) return TSavePathFallback::NamesAnImage;
    // A link named ".pdf" that leads to a photo would have the photo replaced.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(file, error);
    const bool pdf = EndsWithPdf(S) && (error || EndsWithPdf(folio::NativePathToWide(target.string())));
    return pdf ? TSavePathFallback::None : TSavePathFallback::NamesOtherFile;
  }
  if (IsFolder(S) || SavePathNamesOnePdf(Settings)) return TSavePathFallback::None;
  return TSavePathFallback::CannotBeFolder;
}

std::u16string ResolveOutputFileName(const ConversionSettings& Settings, const TAppServices& Services,
                                     const std::set<std::u16string>& Own) {
  const std::u16string& S = Settings.SavePath;
  if (SavePathFallback(Settings) == TSavePathFallback::None) {
    if (IsFolder(S)) return MakeUniqueFileName(WithDelimiter(S) + TimeStampName(Services));
    // A ".pdf" file for one PDF of all images, not made yet.
    if (!IsFile(S)) return S;
    if (Own.count(S) != 0) return MakeUniqueFileName(S);
    switch (Settings.FileExistMode) {
      case efmOverwrite:
        return S;
      case efmDefaultName:
        return MakeUniqueFileName(S.substr(0, NameStart(S)) + TimeStampName(Services));
      case efmConfirm: {
        const std::u16string text = u"File \"" + S + u"\" already exists. Do you want to overwrite this file?";
        const bool yes = Services.ConfirmOverwrite && Services.ConfirmOverwrite(text, u"Save file");
        return yes ? S : std::u16string();
      }
      default:
        return {};
    }
  }
  // The save path is no place for the PDF: the default folder takes it, and
  // is made first when it is missing.
  const std::u16string folder = GetDefaultOutputFolder(Services);
  if (!IsFolder(folder)) CreateFolders(folder);
  return MakeUniqueFileName(folder + TimeStampName(Services));
}

std::u16string WhyFileCannotBeWritten(const std::u16string& Name) {
  const auto reason = folio::WideSystemErrorText;
  if (IsFolder(Name)) return reason(EISDIR);
  const std::u16string prefix = Name.substr(0, NameStart(Name));
  const std::string folder = prefix.empty() ? std::string(1, '.') : Native(prefix);
  // A file made where the PDF was to go, given a mebibyte and removed: what
  // stops it (no such folder, no right to write, a read-only or full disk, a
  // file size limit) stopped the PDF.
  std::string probe = folder;
  if (probe.back() != '/') probe.push_back('/');
  probe.append(".folioforge-XXXXXX");
  const int handle = ::mkstemp(probe.data());
  if (handle < 0) return reason(errno);
  constexpr off_t kProbeBytes = 1 << 20;
  const int refused = ::posix_fallocate(handle, 0, kProbeBytes);
  ::close(handle);
  ::unlink(probe.c_str());
  if (refused == ENOSPC || refused == EDQUOT || refused == EFBIG) return reason(refused);
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return reason(ENOSPC);
  // The folder takes new files: an existing file of that name refuses to be
  // replaced (immutable, append-only, another user's in a sticky folder).
  // Opened for writing, not changed; a FIFO does not wait for a reader.
  if (IsFile(Name)) {
    const int existing = ::open(Native(Name).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing < 0) return reason(errno);
    ::close(existing);
  }
  return u"the file could not be written";
}

std::optional<std::string> PrepareOutputLocation(const ConversionSettings& Settings) {
  const std::u16string& S = Settings.SavePath;
  if (S.empty()) return std::string("Unable to create directory");
  if (IsFolder(S)) return std::nullopt;
  if (Settings.OutputMode == TOutputMode::SinglePDF && EndsWithPdf(S)) {
    if (!IsFile(S) && NameStart(S) > 0) CreateFolders(S.substr(0, NameStart(S)));
    return std::nullopt;
  }
  // A path that names a file cannot become a folder; the run goes on.
  if (!IsFile(S)) CreateFolders(S);
  return std::nullopt;
}

std::optional<std::u16string> OutputFolderToOpen(const ConversionSettings& Settings,
                                                 const std::u16string& FallbackFolder) {
  if (!Settings.OpenFolderWhenDone) return std::nullopt;
  std::u16string folder = FallbackFolder.empty() ? Settings.SavePath : FallbackFolder;
  if (!folder.empty() && IsFile(folder)) folder = folder.substr(0, NameStart(folder));
  if (folder.empty() || !IsFolder(folder)) return std::nullopt;
  return folder;
}

}  // namespace folio::app

/*
 * Sorts names by their text alone, extension or URL scheme, and asks the file system only for
 * existence; the narrow and wide forms share one implementation each.
 */
#include "imaging/io/filenames.h"

#include "imaging/io/ansistrings.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace folio::imaging {

bool WideFileExistsP(const char16_t* FileName) { return FileName && WideFileExists(std::u16string(FileName)); }

std::u16string GetFileExtLowerW(const std::u16string& FileName, bool WithDot) {
  // One search for dot and separators together: in "a.b/c" it stops at "/", so the folder's dot is
  // not taken for an extension.
  const size_t dot = FileName.find_last_of(u"./\\");
  if (dot == std::u16string::npos || FileName[dot] != u'.') return {};
  return LowerCaseWide(FileName.substr(WithDot ? dot : dot + 1));
}

std::string GetFileExtLower(const std::string& FileName, bool WithDot) {
  return WidePathToNative(GetFileExtLowerW(NativePathToWide(FileName), WithDot));
}

int GetUrlKindAnsi(const std::string& Name) {
  const std::string lower = LowerCaseAnsiString(Name.substr(0, 8));
  if (lower.rfind("http://", 0) == 0) return 1;
  if (lower.rfind("https://", 0) == 0) return 2;
  if (lower.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

int GetUrlKind(const std::u16string& Name) { return GetUrlKindAnsi(WideToAnsiLossy(Name)); }

}  // namespace folio::imaging

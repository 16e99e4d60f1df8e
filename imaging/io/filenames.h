#pragma once
// File-name helpers of the image layer: existence, the lower-case extension
// (by which formats are looked up) and the URL kind of a name. Names arrive as
// UTF-16 (or UTF-8 for the std::string forms); folders end at "/" or "\".
#include <string>

#include "platform/Files.h"

namespace folio::imaging {

// True when the name denotes something that is not a folder.
using folio::WideFileExists;
bool WideFileExistsP(const char16_t* FileName);

// The lower-cased extension: from the last "." after the last folder
// separator, with the dot when WithDot; empty when there is none.
std::u16string GetFileExtLowerW(const std::u16string& FileName, bool WithDot);
std::string GetFileExtLower(const std::string& FileName, bool WithDot);

// 1 for "http://", 2 for "https://", 3 for "ftp://" (any case), else 0.
int GetUrlKind(const std::u16string& Name);
int GetUrlKindAnsi(const std::string& Name);

}  // namespace folio::imaging

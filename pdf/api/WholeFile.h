#pragma once
// The whole of a file the facade takes in (attachments, custom data, media
// of annotations).
#include <exception>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

// The file's bytes, read with others allowed to read but not to write;
// nothing when it is missing, a folder, or cannot be read.
inline std::optional<std::string> ReadWholeFile(const std::u16string& FileName) {
  if (!folio::WideFileExists(FileName)) return std::nullopt;
  try {
    folio::TWideFileStream file(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
    return file.ReadToEnd();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace folio::pdf

#pragma once
// A file stream opened by a UTF-16 name and a mode word (fmCreate,
// fmOpenRead ... in platform/HandleStream.h): the one file stream of the
// engine and the image layer.
#include <cstdint>
#include <string>

#include "platform/HandleStream.h"

namespace folio {

class TWideFileStream : public THandleStream {
public:
  // Raises EFCreateError "Cannot create file \"<full path>\". <system message>"
  // when creating, EFOpenError "Cannot open file \"<full path>\". <system message>"
  // when opening.
  TWideFileStream(const std::u16string& FileName, uint16_t Mode);
};

}  // namespace folio

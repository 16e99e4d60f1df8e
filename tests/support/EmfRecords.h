#pragma once
// EMF records the metafile library's writer has no call for, as the
// converter's and the facade's tests write them.
#include <cstdint>
#include <string>
#include <string_view>

#include "metafile/EmfWriter.h"

namespace folio::test {

// EMR_EXTCREATEFONTINDIRECTW at Handle: Face of that height, weight 400.
inline void FontRecord(metafile::TEmfWriter& Out, uint32_t Handle, int32_t Height, std::u16string_view Face) {
  Out.Begin(metafile::EMR_EXTCREATEFONTINDIRECTW);
  Out.Put32(Handle);
  for (int32_t v : {Height, 0, 0, 0, 400}) Out.PutI32(v);
  for (int i = 0; i < 8; ++i) Out.Put8(0);
  std::u16string face(Face.substr(0, 31));
  face.resize(32, u'\0');
  Out.PutUtf16(face);
  Out.End();
}

// EMR_EXTTEXTOUTW of Text, or with Ansi EMR_EXTTEXTOUTA of its low bytes,
// at (X, Y) with those bounds and options and no advances.
inline void ExtTextOutRecord(metafile::TEmfWriter& Out, int32_t X, int32_t Y, std::u16string_view Text,
                             uint32_t Options, bool Ansi = false, const metafile::TEmfRect& Bounds = {}) {
  Out.Begin(Ansi ? metafile::EMR_EXTTEXTOUTA : metafile::EMR_EXTTEXTOUTW);
  Out.PutRect(Bounds);
  Out.Put32(1);  // GM_COMPATIBLE
  Out.PutF32(1);
  Out.PutF32(1);
  Out.PutI32(X);
  Out.PutI32(Y);
  Out.Put32(static_cast<uint32_t>(Text.size()));
  Out.Put32(76);  // the string right after the record's fixed part
  Out.Put32(Options);
  Out.PutRect({});
  Out.Put32(0);
  if (Ansi)
    for (char16_t unit : Text) Out.Put8(static_cast<uint8_t>(unit));
  else
    Out.PutUtf16(Text);
  Out.End();
}

}  // namespace folio::test

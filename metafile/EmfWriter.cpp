/*
 * Builds an enhanced metafile in memory as little-endian records laid end to end. Begin notes
 * where a record starts and leaves its size blank, the Put calls append fields to the shared body,
 * and End pads the record, fills in the size and counts it. Finish appends the closing record,
 * then uses a second writer for the header, because the header holds totals known only once the
 * body is complete.
 */
#include "metafile/EmfWriter.h"

#include <bit>
#include <limits>
#include <string>

#include "platform/ByteOrder.h"

namespace folio::metafile {

void TEmfWriter::Begin(uint32_t Type) {
  // A record left open is closed first, so its size is filled in before fRecordStart moves on.
  if (fOpen) End();
  fRecordStart = fBody.size();
  fOpen = true;
  Put32(Type);
  Put32(0);  // the size, set by End
}

void TEmfWriter::Put8(uint8_t Value) { fBody.push_back(Value); }

void TEmfWriter::Put16(uint16_t Value) {
  uint8_t bytes[2];
  StoreLE16(bytes, Value);
  fBody.insert(fBody.end(), bytes, bytes + 2);
}

void TEmfWriter::Put32(uint32_t Value) {
  uint8_t bytes[4];
  StoreLE32(bytes, Value);
  fBody.insert(fBody.end(), bytes, bytes + 4);
}

void TEmfWriter::PutF32(float Value) { Put32(std::bit_cast<uint32_t>(Value)); }

void TEmfWriter::PutRect(const TEmfRect& Rect) {
  PutI32(Rect.Left);
  PutI32(Rect.Top);
  PutI32(Rect.Right);
  PutI32(Rect.Bottom);
}

void TEmfWriter::PutBytes(std::span<const uint8_t> Bytes) { fBody.insert(fBody.end(), Bytes.begin(), Bytes.end()); }

void TEmfWriter::PutUtf16(std::u16string_view Text) {
  for (char16_t ch : Text) Put16(static_cast<uint16_t>(ch));
}

uint32_t TEmfWriter::RecordOffset() const { return static_cast<uint32_t>(fBody.size() - fRecordStart); }

void TEmfWriter::End() {
  if (!fOpen) return;
  while ((fBody.size() - fRecordStart) % 4 != 0) fBody.push_back(0);
  // The size goes in after the padding and includes it: a TextOut of 3 characters takes 76 + 6 =
  // 82 bytes, is padded to 84 and stores 84.
  StoreLE32(fBody.data() + fRecordStart + 4, static_cast<uint32_t>(fBody.size() - fRecordStart));
  fOpen = false;
  ++fRecords;
}

void TEmfWriter::Record(uint32_t Type, std::initializer_list<int32_t> Fields) {
  Begin(Type);
  for (int32_t field : Fields) PutI32(field);
  End();
}

void TEmfWriter::CreateFont(uint32_t Handle, int32_t Height, int32_t Weight, std::u16string_view Face) {
  Begin(EMR_EXTCREATEFONTINDIRECTW);
  Put32(Handle);
  for (int32_t v : {Height, 0, 0, 0, Weight}) PutI32(v);  // width, escapement, orientation 0
  for (int i = 0; i < 8; ++i) Put8(0);                    // upright, default character set and quality
  // Cut to 31 units so that the 32-unit field always ends in at least one zero.
  std::u16string face(Face.substr(0, 31));
  face.resize(32, u'\0');
  PutUtf16(face);
  End();
}

void TEmfWriter::TextOut(int32_t X, int32_t Y, std::u16string_view Text) {
  // The string's offset from the record's start, equal to the bytes put before it; adding or
  // removing a field above the text must change it.
  constexpr uint32_t kStringAt = 76;
  Begin(EMR_EXTTEXTOUTW);
  PutRect({});
  Put32(1);  // GM_COMPATIBLE
  PutF32(1);
  PutF32(1);
  PutI32(X);
  PutI32(Y);
  Put32(static_cast<uint32_t>(Text.size()));
  Put32(kStringAt);
  Put32(0);  // no options
  PutRect({});
  Put32(0);  // no advances
  PutUtf16(Text);
  End();
}

std::vector<uint8_t> TEmfWriter::Finish(const TEmfRect& Bounds, const TEmfRect& Frame, uint16_t Handles) {
  End();
  Record(EMR_EOF, {0, 16, 0});  // no palette entries
  // Summed in 64 bits, since a 32-bit sum could wrap and pass the test.
  if (uint64_t{fBody.size()} + kEmfHeaderMinSize > std::numeric_limits<uint32_t>::max()) {
    fBody.clear();
    fRecords = 0;
    return {};
  }
  TEmfWriter header;
  header.Begin(EMR_HEADER);
  header.PutRect(Bounds);
  header.PutRect(Frame);
  header.Put32(kEmfSignature);
  header.Put32(0x10000);  // version
  header.Put32(static_cast<uint32_t>(fBody.size()) + kEmfHeaderMinSize);
  // fRecords already counts EMR_EOF; the 1 is the header itself.
  header.Put32(fRecords + 1);
  header.Put16(Handles);
  header.Put16(0);
  header.Put32(0);  // no description
  header.Put32(0);
  header.Put32(0);  // no palette
  header.Put32(kReferenceDeviceCx);
  header.Put32(kReferenceDeviceCy);
  header.Put32(kReferenceMillimetersCx);
  header.Put32(kReferenceMillimetersCy);
  header.End();
  std::vector<uint8_t> result = std::move(header.fBody);
  result.insert(result.end(), fBody.begin(), fBody.end());
  fBody.clear();
  fRecords = 0;
  return result;
}

}  // namespace folio::metafile

/*
 * Builds the data of an EMF+ comment by appending little-endian fields to one buffer. Each record
 * method puts its fields between Begin, which writes the record header and fixes where the record
 * ends, and End, which fills up to that point. The first Begin also puts the identifier in front;
 * Take hands the buffer over and leaves the object ready for another comment.
 */
#include "metafile/EmfPlus.h"

#include <bit>
#include <limits>

#include "platform/ByteOrder.h"

namespace folio::metafile {

namespace {

// The fixed part of an EmfPlusImage holding an EmfPlusBitmap: version and
// image type, then width, height, stride, pixel format and bitmap type.
constexpr uint64_t kBitmapImageFixed = 28;

uint64_t Padded(uint64_t Size) { return (Size + 3) / 4 * 4; }

}  // namespace

// DataSize must be the count of data bytes put before End, since both size fields are written
// here, ahead of the data. For 33 bytes they say 48 and 36.
void TEmfPlusRecords::Begin(uint16_t Type, uint16_t Flags, uint64_t DataSize) {
  StartComment();
  const auto padded = static_cast<uint32_t>(Padded(DataSize));
  Put16(Type);
  Put16(Flags);
  Put32(kEmfPlusRecordHeaderSize + padded);
  Put32(padded);
  fRecordEnd = fData.size() + padded;
}

void TEmfPlusRecords::StartComment() {
  // An empty buffer means no comment is under way, so the identifier goes in once, however many
  // records follow.
  if (!fData.empty()) return;
  fData.resize(4);
  StoreLE32(fData.data(), kEmfPlusCommentId);
}

void TEmfPlusRecords::Put16(uint16_t Value) {
  uint8_t bytes[2];
  StoreLE16(bytes, Value);
  fData.insert(fData.end(), bytes, bytes + 2);
}

void TEmfPlusRecords::Put32(uint32_t Value) {
  uint8_t bytes[4];
  StoreLE32(bytes, Value);
  fData.insert(fData.end(), bytes, bytes + 4);
}

void TEmfPlusRecords::PutF32(float Value) { Put32(std::bit_cast<uint32_t>(Value)); }

void TEmfPlusRecords::PutRectF(const TEmfPlusRectF& Rect) {
  for (float v : {Rect.X, Rect.Y, Rect.Width, Rect.Height}) PutF32(v);
}

// Adds the zero padding, 3 bytes after 33 of data; it would also cut off bytes put beyond the size
// given to Begin.
void TEmfPlusRecords::End() { fData.resize(fRecordEnd, 0); }

void TEmfPlusRecords::Header(bool Dual, uint32_t DpiX, uint32_t DpiY) {
  Begin(EmfPlusHeader, Dual ? kEmfPlusHeaderDual : 0, 16);
  Put32(kEmfPlusGraphicsVersion);
  Put32(kEmfPlusReferenceIsDisplay);
  Put32(DpiX);
  Put32(DpiY);
  End();
}

void TEmfPlusRecords::EndOfFile() {
  Begin(EmfPlusEndOfFile, 0, 0);
  End();
}

void TEmfPlusRecords::SetPageTransform(uint8_t Unit, float Scale) {
  Begin(EmfPlusSetPageTransform, Unit, 4);
  PutF32(Scale);
  End();
}

void TEmfPlusRecords::ImageAttributesObject(uint8_t Id, uint32_t WrapMode, uint32_t ClampARGB, uint32_t ObjectClamp) {
  // Object type in the high byte, id modulo 64 in the low one: id 3 gives 0x0803.
  Begin(EmfPlusObject, static_cast<uint16_t>(EmfPlusObjectTypeImageAttributes << 8 | Id % kEmfPlusObjectIds), 24);
  Put32(kEmfPlusGraphicsVersion);
  Put32(0);  // reserved
  Put32(WrapMode);
  Put32(ClampARGB);
  Put32(ObjectClamp);
  Put32(0);  // reserved
  End();
}

bool TEmfPlusRecords::CompressedBitmapObject(uint8_t Id, int32_t Width, int32_t Height, std::span<const uint8_t> File) {
  const uint64_t dataSize = kBitmapImageFixed + File.size();
  // Tested before Begin, which narrows the sizes to 32 bits, so that a refusal leaves the buffer
  // untouched.
  if (kEmfPlusRecordHeaderSize + Padded(dataSize) > std::numeric_limits<uint32_t>::max()) return false;
  Begin(EmfPlusObject, static_cast<uint16_t>(EmfPlusObjectTypeImage << 8 | Id % kEmfPlusObjectIds), dataSize);
  Put32(kEmfPlusGraphicsVersion);
  Put32(kEmfPlusImageBitmap);
  Put32(static_cast<uint32_t>(Width));
  Put32(static_cast<uint32_t>(Height));
  // Stride and pixel format have no meaning for compressed data: the file
  // says both.
  Put32(0);
  Put32(0);
  Put32(kEmfPlusBitmapCompressed);
  fData.insert(fData.end(), File.begin(), File.end());
  End();
  return true;
}

void TEmfPlusRecords::DrawImage(uint8_t ImageId, uint32_t AttributesId, const TEmfPlusRectF& Source,
                                const TEmfPlusRectF& Destination) {
  // Flags: the image's object id; rectangles of floats (no 16-bit flag).
  Begin(EmfPlusDrawImage, ImageId % kEmfPlusObjectIds, 40);
  Put32(AttributesId);
  Put32(kEmfPlusUnitPixel);
  PutRectF(Source);
  PutRectF(Destination);
  End();
}

std::vector<uint8_t> TEmfPlusRecords::Take() {
  StartComment();
  std::vector<uint8_t> data = std::move(fData);
  // A moved-from vector has no promised content, and StartComment relies on finding it empty.
  fData.clear();
  fRecordEnd = 0;
  return data;
}

}  // namespace folio::metafile

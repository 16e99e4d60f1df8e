#pragma once
// Writes enhanced metafiles: records appended one by one, then the header
// record in front and EMR_EOF at the end. The WMF translation writes through
// it; so can a recording canvas and the tests' hand-made metafiles.
//
// The reference device is fixed: 96 pixels per inch, 1920 x 1440 pixels
// (508 x 381 mm).
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "metafile/EmfReader.h"

namespace folio::metafile {

constexpr uint32_t kReferenceDeviceCx = 1920;
constexpr uint32_t kReferenceDeviceCy = 1440;
constexpr uint32_t kReferenceMillimetersCx = 508;
constexpr uint32_t kReferenceMillimetersCy = 381;
constexpr uint32_t kReferenceDpi = 96;
static_assert(kReferenceDeviceCx * 254 == kReferenceDpi * kReferenceMillimetersCx * 10 &&
              kReferenceDeviceCy * 254 == kReferenceDpi * kReferenceMillimetersCy * 10);

class TEmfWriter {
public:
  // Opens a record of Type; the fields follow through the Put calls and
  // End closes it (padding it to a multiple of 4 bytes).
  void Begin(uint32_t Type);
  void Put8(uint8_t Value);
  void Put16(uint16_t Value);
  void Put32(uint32_t Value);
  void PutI32(int32_t Value) { Put32(static_cast<uint32_t>(Value)); }
  void PutF32(float Value);
  void PutRect(const TEmfRect& Rect);
  void PutBytes(std::span<const uint8_t> Bytes);
  void PutUtf16(std::u16string_view Text);
  // Bytes written so far into the open record (its type and size included):
  // the offset the next field will have.
  uint32_t RecordOffset() const;
  void End();

  // A whole record of 32-bit fields.
  void Record(uint32_t Type, std::initializer_list<int32_t> Fields);
  // EMR_EXTCREATEFONTINDIRECTW: a font at Handle of Height (negative: the
  // em, positive: the cell) and Weight (400 regular, 700 bold).
  void CreateFont(uint32_t Handle, int32_t Height, int32_t Weight, std::u16string_view Face);
  // EMR_EXTTEXTOUTW: Text at the reference point (X, Y), without advances
  // or a rectangle.
  void TextOut(int32_t X, int32_t Y, std::u16string_view Text);

  uint32_t RecordCount() const { return fRecords; }

  // The metafile: the header (Frame in 0.01 mm, Bounds in pixels of the
  // reference device, Handles the size of the object table, handle 0
  // included), the records, EMR_EOF. Empty when the whole would not fit
  // the header's 32-bit size field.
  std::vector<uint8_t> Finish(const TEmfRect& Bounds, const TEmfRect& Frame, uint16_t Handles);

private:
  std::vector<uint8_t> fBody;
  size_t fRecordStart = 0;
  bool fOpen = false;
  uint32_t fRecords = 0;
};

}  // namespace folio::metafile

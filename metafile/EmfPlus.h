#pragma once
// EMF+ records: GDI+ drawing carried inside an enhanced metafile, in
// EMR_GDICOMMENT records whose data starts with the identifier "EMF+". A
// reader that knows EMF+ draws these records; one that does not skips the
// comments and draws the metafile's own records. In a dual file both draw
// the same picture, so every reader shows it.
//
// TEmfPlusRecords builds the data of one such comment, record by record;
// a recording canvas writes it (TEmfCanvas::Comment). Every record starts
// with its type, flags, size and data size and is padded to a multiple of 4
// bytes; the sizes count the padding.
#include <cstdint>
#include <span>
#include <vector>

namespace folio::metafile {

// The first field of a comment that carries EMF+ records ("EMF+").
constexpr uint32_t kEmfPlusCommentId = 0x2B464D45;
// EmfPlusGraphicsVersion: the metafile signature 0xDBC01 above graphics
// version 2 (GDI+ 1.1).
constexpr uint32_t kEmfPlusGraphicsVersion = 0xDBC01002;
// Type, flags, size and data size.
constexpr uint32_t kEmfPlusRecordHeaderSize = 12;

// The record types this library writes, by their published numbers.
enum TEmfPlusRecordType : uint16_t {
  EmfPlusHeader = 0x4001,
  EmfPlusEndOfFile = 0x4002,
  EmfPlusObject = 0x4008,
  EmfPlusDrawImage = 0x401A,
  EmfPlusSetPageTransform = 0x4030,
};

// What an EmfPlusObject record defines (bits 8 to 14 of its flags).
enum TEmfPlusObjectType : uint8_t {
  EmfPlusObjectTypeImage = 5,
  EmfPlusObjectTypeImageAttributes = 8,
};

// Flag bits.
constexpr uint16_t kEmfPlusHeaderDual = 0x0001;          // EmfPlusHeader: the EMF records draw it too
constexpr uint32_t kEmfPlusReferenceIsDisplay = 0x0001;  // EmfPlusHeader's EmfPlusFlags

// UnitType values (of a page transform, of an image's source rectangle).
constexpr uint8_t kEmfPlusUnitPixel = 2;
// ImageDataType and BitmapDataType values.
constexpr uint32_t kEmfPlusImageBitmap = 1;
constexpr uint32_t kEmfPlusBitmapCompressed = 1;
// WrapMode: the picture mirrored at its edges, so that smoothing near an
// edge reads the picture's own pixels.
constexpr uint32_t kEmfPlusWrapTileFlipXY = 3;
// ObjectClamp: clamp to the drawn rectangle.
constexpr uint32_t kEmfPlusRectClamp = 0;
// Object ids run from 0 to 63.
constexpr uint8_t kEmfPlusObjectIds = 64;

struct TEmfPlusRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

class TEmfPlusRecords {
public:
  // EmfPlusHeader, the first record of a metafile's first comment: Dual
  // when the metafile's own records draw the same picture; the reference
  // device is a display of DpiX x DpiY dots per inch.
  void Header(bool Dual, uint32_t DpiX, uint32_t DpiY);
  // EmfPlusEndOfFile, the last record, in the comment just before EMR_EOF.
  void EndOfFile();
  // EmfPlusSetPageTransform: world units are Unit (UnitType) times Scale.
  void SetPageTransform(uint8_t Unit, float Scale);
  // EmfPlusObject Id holding an EmfPlusImageAttributes object.
  void ImageAttributesObject(uint8_t Id, uint32_t WrapMode, uint32_t ClampARGB, uint32_t ObjectClamp);
  // EmfPlusObject Id holding an EmfPlusImage: a bitmap of Width x Height
  // pixels given as a compressed image file (PNG, JPEG, GIF, TIFF or BMP),
  // whole in one record. False, nothing written, when the record's size
  // would not fit its 32-bit field.
  bool CompressedBitmapObject(uint8_t Id, int32_t Width, int32_t Height, std::span<const uint8_t> File);
  // EmfPlusDrawImage: the Source rectangle (in pixels) of image object
  // ImageId drawn into Destination (world units), through the image
  // attributes object AttributesId.
  void DrawImage(uint8_t ImageId, uint32_t AttributesId, const TEmfPlusRectF& Source, const TEmfPlusRectF& Destination);

  // The comment's data: the identifier, then the records so far.
  std::vector<uint8_t> Take();

private:
  // The identifier in front of the first record.
  void StartComment();
  void Begin(uint16_t Type, uint16_t Flags, uint64_t DataSize);
  void Put16(uint16_t Value);
  void Put32(uint32_t Value);
  void PutF32(float Value);
  void PutRectF(const TEmfPlusRectF& Rect);
  void End();

  std::vector<uint8_t> fData;
  size_t fRecordEnd = 0;
};

}  // namespace folio::metafile

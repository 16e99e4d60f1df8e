// The EMF reader: the header check, the walk and the record views, on
// metafiles written by the EMF writer and then damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "metafile/EmfReader.h"
#include "metafile/EmfWriter.h"
#include "platform/ByteOrder.h"

namespace folio::metafile {
namespace {

// A 1 x 0.5 inch picture with a rectangle and a 16-bit polygon.
std::vector<uint8_t> SmallEmf() {
  // The header record is 88 bytes long, so the rectangle starts at 88 and, with 8 bytes of type
  // and size and four 32-bit fields, ends at 112, where the polygon starts. The tests below damage
  // bytes by these offsets, so a change to the records here moves them.
  TEmfWriter out;
  out.Record(EMR_RECTANGLE, {1, 2, 30, 40});
  out.Begin(EMR_POLYGON16);
  out.PutRect({});
  out.Put32(2);
  for (uint16_t v : {5, 6, 0xFFFF, 8}) out.Put16(v);
  out.End();
  return out.Finish({0, 0, 95, 47}, {0, 0, 2540, 1270}, 1);
}

// Starts wherever the reader stands, so a second walk over the same reader needs Rewind() first.
// The records are views: the bytes given to the reader have to outlive them.
std::vector<TEmfRecord> Walk(TEmfReader& Reader) {
  std::vector<TEmfRecord> records;
  TEmfRecord record;
  while (Reader.Next(record)) records.push_back(record);
  return records;
}

// The frame is in hundredths of a millimetre, 2540 to the inch: 2540 x 1270 gives 96 x 48 pixels.
// The record count takes in the header and the end record.
TEST(EmfReader, ReadsTheHeaderAndThePictureSizeAt96PerInch) {
  const std::vector<uint8_t> emf = SmallEmf();
  TEmfReader reader(emf);
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.Header().WidthPixels(), 96);
  EXPECT_EQ(reader.Header().HeightPixels(), 48);
  EXPECT_EQ(reader.Header().Bytes, emf.size());
  EXPECT_EQ(reader.Header().Records, 4u);
  EXPECT_EQ(reader.Header().DeviceCx, kReferenceDeviceCx);
  EXPECT_EQ(reader.Header().MillimetersCy, kReferenceMillimetersCy);
}

TEST(EmfReader, RefusesHeadersThatAreNotOne) {
  struct TCase {
    const char* What;
    size_t At;
    uint32_t Value;
  };
  // Each size breaks a rule of its own: 84 is under the 88 bytes of a header, 4000 runs past the
  // file, and 90 fits between the two but is no multiple of 4.
  const TCase cases[] = {
      {"type 2", 0, 2},
      {"no signature", 40, 0x20464D45},
      {"size below the header", 4, 84},
      {"size past the data", 4, 4000},
      {"odd size", 4, 90},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> emf = SmallEmf();
    StoreLE32(emf.data() + c.At, c.Value);
    EXPECT_FALSE(TEmfReader(emf).IsValid()) << c.What;
    EXPECT_FALSE(ReadEmfHeader(emf).has_value()) << c.What;
  }
  const std::vector<uint8_t> emf = SmallEmf();
  EXPECT_FALSE(TEmfReader(std::span(emf).first(87)).IsValid());
  EXPECT_FALSE(TEmfReader(std::span<const uint8_t>()).IsValid());
}

// Right minus left is 2^32 - 1 here, which a 32-bit int can't hold, and the product with 96 needs
// still more bits. Adding 1270, half of 2540, rounds to the nearest pixel: 162329473.
TEST(EmfReader, AFrameOfTwoToTheThirtyOneUnitsGivesItsSizeIn64Bits) {
  std::vector<uint8_t> emf = SmallEmf();
  StoreLE32(emf.data() + 24, 0x80000000u);  // left -2^31
  StoreLE32(emf.data() + 32, 0x7FFFFFFFu);  // right 2^31 - 1
  const TEmfReader reader(emf);
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.Header().WidthPixels(), (int64_t{0xFFFFFFFF} * 96 + 1270) / 2540);
  StoreLE32(emf.data() + 32, static_cast<uint32_t>(-100000));  // an inverted frame
  StoreLE32(emf.data() + 24, 0);
  EXPECT_LT(TEmfReader(emf).Header().WidthPixels(), 0);
}

TEST(EmfReader, WalksTheRecordsInOrderUpToTheEnd) {
  const std::vector<uint8_t> emf = SmallEmf();
  TEmfReader reader(emf);
  const std::vector<TEmfRecord> records = Walk(reader);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Type(), EMR_HEADER);
  EXPECT_EQ(records[1].Type(), EMR_RECTANGLE);
  EXPECT_EQ(records[1].Offset(), kEmfHeaderMinSize);
  EXPECT_EQ(records[1].Rect(8).Right, 30);
  // The count follows 8 bytes of type and size and 16 of bounds, at 24; the points start right
  // after it, at 28.
  const std::vector<TEmfPoint> points = records[2].Points16(28, records[2].U32(24));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].X, -1);  // 16-bit coordinates are signed
  EXPECT_EQ(points[1].Y, 8);
  EXPECT_EQ(records[3].Type(), EMR_EOF);
  EXPECT_FALSE(reader.FramingError());
  // The first walk has used the reader up; rewound, it gives the header record again too.
  reader.Rewind();
  EXPECT_EQ(Walk(reader).size(), 4u);
}

TEST(EmfReader, AFramingErrorEndsTheWalkAtItsOffset) {
  const size_t rectangleAt = kEmfHeaderMinSize, polygonAt = kEmfHeaderMinSize + 24;
  // 0 and 4 are less than a record's own type and size, and 0 would never move the walk on; 26 is
  // no multiple of 4; 0x7FFFFFFC is one, but runs past the data.
  for (uint32_t size : {0u, 4u, 26u, 0x7FFFFFFCu}) {
    std::vector<uint8_t> emf = SmallEmf();
    StoreLE32(emf.data() + polygonAt + 4, size);
    TEmfReader reader(emf);
    const std::vector<TEmfRecord> records = Walk(reader);
    EXPECT_EQ(records.size(), 2u) << size;
    EXPECT_TRUE(reader.FramingError()) << size;
    EXPECT_EQ(reader.ErrorOffset(), polygonAt) << size;
    EXPECT_EQ(records.back().Offset(), rectangleAt);
  }
}

// The field at 48 is the file size the header claims. Cut to 112 it ends the walk cleanly between
// two records, with no end record needed.
TEST(EmfReader, AHeaderSizeSmallerThanTheDataEndsTheWalkThereALargerOneIsHeldToTheData) {
  std::vector<uint8_t> emf = SmallEmf();
  StoreLE32(emf.data() + 48, kEmfHeaderMinSize + 24);  // the header and the rectangle
  TEmfReader shortReader(emf);
  EXPECT_EQ(Walk(shortReader).size(), 2u);
  EXPECT_FALSE(shortReader.FramingError());
  StoreLE32(emf.data() + 48, 0xFFFFFFF0u);
  TEmfReader longReader(emf);
  EXPECT_EQ(Walk(longReader).size(), 4u);
}

// The rectangle record is 24 bytes long, so its last 32-bit field is at 20. An offset of -1
// becomes the largest size_t, where adding the field's length would wrap round to a small number.
TEST(EmfReader, AFieldPastItsRecordFailsThatRecordOnly) {
  const std::vector<uint8_t> emf = SmallEmf();
  TEmfReader reader(emf);
  const std::vector<TEmfRecord> records = Walk(reader);
  const TEmfRecord& rectangle = records[1];
  EXPECT_EQ(rectangle.I32(20), 40);
  EXPECT_THROW(rectangle.U32(24), ERecordError);
  EXPECT_THROW(rectangle.Rect(12), ERecordError);
  EXPECT_THROW(rectangle.U8(static_cast<size_t>(-1)), ERecordError);
  // Counts past the record raise before anything is allocated.
  EXPECT_THROW(rectangle.Points16(8, 0xFFFFFFFF), ERecordError);
  // At 8 bytes a point this count comes to 2^33 bytes, which is 0 in 32 bits.
  EXPECT_THROW(rectangle.Points32(8, 0x40000000), ERecordError);
  EXPECT_THROW(rectangle.Utf16(8, 0xFFFFFFFF), ERecordError);
  // Five values from 8 on would end at 28, past the record's 24 bytes; four end exactly at 24,
  // which is allowed.
  EXPECT_THROW(rectangle.Int32s(8, 5), ERecordError);
  EXPECT_EQ(rectangle.Int32s(8, 4).size(), 4u);
  EXPECT_EQ(records[2].Type(), EMR_POLYGON16);  // the next record still reads
}

TEST(EmfReader, BitmapsAndRegionsStayInsideTheirRecord) {
  TEmfWriter out;
  out.Begin(EMR_STRETCHDIBITS);
  out.PutRect({});
  for (int i = 0; i < 6; ++i) out.PutI32(0);
  out.Put32(80);  // info at 80, 40 bytes
  out.Put32(40);
  out.Put32(120);  // bits at 120, 8 bytes
  out.Put32(8);
  for (int i = 0; i < 4; ++i) out.Put32(0);
  // These bytes fill the record from 80 to 128, each holding its distance from 80, so the first
  // byte of the bits, at 120, reads 40.
  for (int i = 0; i < 48; ++i) out.Put8(static_cast<uint8_t>(i));
  out.End();
  out.Begin(EMR_EXTSELECTCLIPRGN);
  out.Put32(32 + 32);  // region data of two rectangles
  out.Put32(5);
  // The region data starts at 16 with this 32-byte header, whose third field is the count of
  // rectangles.
  for (uint32_t v : {32u, 1u, 2u, 32u, 0u, 0u, 0u, 0u}) out.Put32(v);
  out.PutRect({1, 2, 3, 4});
  out.PutRect({5, 6, 7, 8});
  out.End();
  const std::vector<uint8_t> emf = out.Finish({0, 0, 9, 9}, {0, 0, 265, 265}, 1);
  TEmfReader reader(emf);
  const std::vector<TEmfRecord> records = Walk(reader);
  ASSERT_EQ(records.size(), 4u);
  const TDibView dib = records[1].Dib(48, 52, 56, 60);
  EXPECT_EQ(dib.Info.size(), 40u);
  EXPECT_EQ(dib.Bits.size(), 8u);
  EXPECT_EQ(dib.Bits[0], 40);
  const std::vector<TEmfRect> rects = records[2].RegionRects(16, records[2].U32(8));
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[1].Bottom, 8);

  // A bitmap larger than its record, a count past the region data.
  std::vector<uint8_t> damaged = emf;
  // The field at 60 is the size of the bits: 120 + 9 is 129, one byte past the record.
  StoreLE32(damaged.data() + kEmfHeaderMinSize + 60, 9);
  // Three rectangles need 32 + 3 * 16 = 80 bytes, but the region data is given as 64. The record
  // sizes are untouched, so the walk still delivers both records and only reading their contents
  // throws.
  StoreLE32(damaged.data() + records[2].Offset() + 16 + 8, 3);
  TEmfReader again(damaged);
  const std::vector<TEmfRecord> hostile = Walk(again);
  EXPECT_THROW(hostile[1].Dib(48, 52, 56, 60), ERecordError);
  EXPECT_THROW(hostile[2].RegionRects(16, hostile[2].U32(8)), ERecordError);
}

TEST(EmfReader, ReadsUtf16TextAndFaceNames) {
  TEmfWriter out;
  out.CreateFont(1, -12, 400, u"Arial \u00c9");
  const std::vector<uint8_t> emf = out.Finish({0, 0, 9, 9}, {0, 0, 265, 265}, 2);
  TEmfReader reader(emf);
  const std::vector<TEmfRecord> records = Walk(reader);
  EXPECT_EQ(records[1].FaceName(40), u"Arial \u00c9");
  EXPECT_EQ(records[1].Utf16(40, 2), u"Ar");
  EXPECT_EQ(records[1].I32(12), -12);
  EXPECT_EQ(records[1].I32(28), 400);
}

// The top byte selects the kind: 1 is a palette index, 2 and 0 carry the colour itself in the
// lower three bytes, red lowest. Index 0x14 has no palette colour and comes back as its own
// number.
TEST(EmfReader, ResolvesColourValues) {
  EXPECT_EQ(ResolveColorRef(0x0100000F), 0x00FFFFu);
  EXPECT_EQ(ResolveColorRef(0x01000014), 0x000014u);
  EXPECT_EQ(ResolveColorRef(0x010000F6), 0xF0FBFFu);
  EXPECT_EQ(ResolveColorRef(0x010000FF), 0xFFFFFFu);
  EXPECT_EQ(ResolveColorRef(0x02123456), 0x123456u);
  EXPECT_EQ(ResolveColorRef(0x00ABCDEF), 0xABCDEFu);
}

}  // namespace
}  // namespace folio::metafile

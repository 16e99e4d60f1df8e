/*
 * Tests the two lists that carry a JPEG file's metadata: TPxMarkerList with its sort order for
 * writing, and TPxIPTCInfoList with its standard buffer form, with or without the Photoshop
 * wrapper. Both are taken through editing, copying and a private stream form, and both are fed
 * cut, oversized and contradictory data. Small helpers build payloads byte by byte and turn a list
 * into plain vectors, so that whole contents are compared at once. The table-driven cases pin
 * exact bytes. The last section checks the IPTC reader and writer against exiftool on a real JPEG
 * file, so that the two do not merely agree with each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/markers.h"
#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::BytesOfHex;
using folio::test::HexOf;

// The length is passed because the text holds zeros, at the first of which a plain conversion from
// the literal would stop.
std::string Exif(const std::string& Rest) { return std::string("Exif\0\0", 6) + Rest; }
// The count takes in the zero between the name and the packet, and the zero that closes the
// literal: 28 + 1 + 12 + 1 = 42.
std::string Xmp() { return std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42); }
// A chunk of an ICC profile split over Count APP2 markers.
std::string IccChunk(int Sequence, int Count, const std::string& Data) {
  // Eleven letters and their zero. With the sequence and count bytes the head is 14 bytes long,
  // and Data follows it.
  std::string chunk("ICC_PROFILE\0", 12);
  chunk.push_back(static_cast<char>(Sequence));
  chunk.push_back(static_cast<char>(Count));
  return chunk + Data;
}

// Takes the list's codes and payloads in their present order, so that one comparison covers count,
// order and bytes.
std::vector<std::pair<int, std::string>> Contents(const TPxMarkerList& List) {
  std::vector<std::pair<int, std::string>> contents;
  for (int i = 0; i < List.Count(); ++i) contents.emplace_back(List.MarkerType(i), List.MarkerData(i));
  return contents;
}

// ---------------------------------------------------------------------------
// Marker list

struct TSortCase {
  // Also the last part of the test's name, so it may hold letters, digits and underscores only,
  // and must differ from case to case.
  const char* Name;
  std::vector<std::pair<int, std::string>> Input;
  std::vector<std::pair<int, std::string>> Expected;
};
// GoogleTest finds this overload by the argument's type and prints the case by its name rather
// than by its contents.
void PrintTo(const TSortCase& c, std::ostream* os) { *os << c.Name; }

class MarkerSortTest : public testing::TestWithParam<TSortCase> {};

TEST_P(MarkerSortTest, OrdersMarkersForWriting) {
  TPxMarkerList list;
  // A refused marker gives -1. Stopping here keeps a wrong input from looking like a sorting
  // error.
  for (const auto& [code, data] : GetParam().Input) ASSERT_GE(list.AddMarker(static_cast<uint8_t>(code), data), 0);
  list.Sort();
  EXPECT_EQ(Contents(list), GetParam().Expected);
}

const std::string kChunkA = std::string(100, 'a');
const std::string kChunkB = std::string(100, 'b');
const std::string kChunkC = std::string(30, 'c');

// Together the cases fix the sort order. Codes rise, and markers of equal code keep the order they
// came in, with two exceptions. An EXIF block moves ahead of the other APP1 markers. ICC chunks
// are ordered by their sequence byte, but only among the places that ICC chunks already hold:
// chunk 2, another APP2 marker, chunk 1 becomes chunk 1, the other marker, chunk 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerSortTest,
    testing::Values(
        TSortCase{"IccChunksBySequence",
                  {{0xE2, IccChunk(2, 2, kChunkB)}, {0xE2, IccChunk(1, 2, kChunkA)}},
                  {{0xE2, IccChunk(1, 2, kChunkA)}, {0xE2, IccChunk(2, 2, kChunkB)}}},
        // Seven chunks among other markers, in a shuffled order.
        TSortCase{"SevenIccChunksAmongOthers",
                  {{0xFE, "note"},
                   {0xE2, IccChunk(5, 7, "5")},
                   {0xE2, IccChunk(7, 7, "7")},
                   {0xED, "photoshop"},
                   {0xE2, IccChunk(1, 7, "1")},
                   {0xE2, IccChunk(4, 7, "4")},
                   {0xE1, Exif("II")},
                   {0xE2, IccChunk(3, 7, "3")},
                   {0xE2, IccChunk(6, 7, "6")},
                   {0xE2, IccChunk(2, 7, "2")}},
                  {{0xE1, Exif("II")},
                   {0xE2, IccChunk(1, 7, "1")},
                   {0xE2, IccChunk(2, 7, "2")},
                   {0xE2, IccChunk(3, 7, "3")},
                   {0xE2, IccChunk(4, 7, "4")},
                   {0xE2, IccChunk(5, 7, "5")},
                   {0xE2, IccChunk(6, 7, "6")},
                   {0xE2, IccChunk(7, 7, "7")},
                   {0xED, "photoshop"},
                   {0xFE, "note"}}},
        // A chunk of 13 bytes carries no data: it is no ICC chunk and keeps
        // its place, as do other APP2 markers among the chunks.
        TSortCase{"ShortIccChunkKeepsItsPlace",
                  {{0xE2, std::string("ICC_PROFILE\0\2", 13)}, {0xE2, IccChunk(1, 2, "x")}},
                  {{0xE2, std::string("ICC_PROFILE\0\2", 13)}, {0xE2, IccChunk(1, 2, "x")}}},
        TSortCase{"OtherApp2AmongIccChunksKeepsItsPlace",
                  {{0xE2, IccChunk(2, 2, "2")}, {0xE2, "MPF\0data"}, {0xE2, IccChunk(1, 2, "1")}},
                  {{0xE2, IccChunk(1, 2, "1")}, {0xE2, "MPF\0data"}, {0xE2, IccChunk(2, 2, "2")}}},
        TSortCase{"NonIccApp2ByCode",
                  {{0xED, "p"}, {0xE2, "FPXR\0data"}, {0xE0, "JFIF"}},
                  {{0xE0, "JFIF"}, {0xE2, "FPXR\0data"}, {0xED, "p"}}},
        TSortCase{
            "XmpThenExifGivesExifFirst", {{0xE1, Xmp()}, {0xE1, Exif("MM")}}, {{0xE1, Exif("MM")}, {0xE1, Xmp()}}},
        TSortCase{"ExifThenXmpStays", {{0xE1, Exif("MM")}, {0xE1, Xmp()}}, {{0xE1, Exif("MM")}, {0xE1, Xmp()}}},
        TSortCase{
            "App13App14Com", {{0xFE, "c"}, {0xEE, "Adobe"}, {0xED, "p"}}, {{0xED, "p"}, {0xEE, "Adobe"}, {0xFE, "c"}}},
        // Markers of one code keep their order: Photoshop resources split over
        // two APP13 markers are only whole in it.
        TSortCase{
            "CommentsKeepTheirOrder", {{0xFE, "a"}, {0xFE, "b"}, {0xFE, "c"}}, {{0xFE, "a"}, {0xFE, "b"}, {0xFE, "c"}}},
        TSortCase{"SplitPhotoshopResourcesKeepTheirOrder",
                  {{0xED, "first part"}, {0xE1, Exif("II")}, {0xED, "second part"}},
                  {{0xE1, Exif("II")}, {0xED, "first part"}, {0xED, "second part"}}},
        TSortCase{"ExifLeadsTheOtherApp1InTheirOrder",
                  {{0xE1, Xmp()}, {0xE1, "extended xmp"}, {0xE1, Exif("MM")}},
                  {{0xE1, Exif("MM")}, {0xE1, Xmp()}, {0xE1, "extended xmp"}}},
        // "Exif" followed by another byte than zero is no EXIF block.
        TSortCase{
            "ExifWithoutTerminatorIsNotMoved", {{0xE1, Xmp()}, {0xE1, "ExifX"}}, {{0xE1, Xmp()}, {0xE1, "ExifX"}}},
        TSortCase{"Empty", {}, {}}),
    [](const testing::TestParamInfo<TSortCase>& Case) { return std::string(Case.param.Name); });

TEST(MarkerListTest, SortOfManyEqualAndMixedMarkersStaysInsideTheList) {
  // Hostile files can carry thousands of markers; the sort must neither
  // recurse deeply nor leave the list.
  TPxMarkerList list;
  for (int i = 0; i < 20000; ++i) {
    // 7919 leaves 4 when divided by 5, so the kind runs 0, 4, 3, 2, 1 and over again, and each
    // kind gets 4,000 of the markers. The largest product, 19999 * 7919, still fits an int.
    const int kind = (i * 7919) % 5;
    // The sequence byte takes only 251 values, so each one comes up about 16 times and the sort
    // meets many equal chunks.
    if (kind == 0) list.AddMarker(0xE2, IccChunk(i % 251, 0, "z"));
    if (kind == 1) list.AddMarker(0xE2, "not an icc chunk");
    if (kind == 2) list.AddMarker(0xFE, std::to_string(i));
    if (kind == 3) list.AddMarker(0xE1, Exif(std::to_string(i)));
    // Empty payloads under all sixteen codes from E0 to EF, so that some share their code with the
    // EXIF blocks and the ICC chunks.
    if (kind == 4) list.AddMarker(static_cast<uint8_t>(0xE0 + i % 16), "");
  }
  list.Sort();
  // No marker may be lost or doubled. The check is fatal because the loop below walks the list by
  // its count.
  ASSERT_EQ(list.Count(), 20000);
  // Only the codes are compared here; the order within one code is left to the cases above. ASSERT
  // ends the test at the first wrong pair instead of reporting thousands.
  for (int i = 1; i < list.Count(); ++i) ASSERT_LE(list.MarkerType(i - 1), list.MarkerType(i)) << i;
}

TEST(MarkerListTest, PayloadThatDoesNotFitASegmentIsRefusedNotTruncated) {
  TPxMarkerList list;
  // A segment's 16-bit length field counts its own two bytes, so the largest payload is 65535 - 2
  // = 65533.
  const std::string fits(65533, 'x');
  const std::string tooLong(65534, 'y');
  EXPECT_EQ(list.AddMarker(0xE1, fits), 0);
  EXPECT_EQ(list.MarkerLength(0), 65533);
  EXPECT_EQ(list.AddMarker(0xE1, tooLong), -1);
  // Cut to 16 bits, 65546 would become 10 and seem to fit.
  EXPECT_EQ(list.AddMarker(0xE1, std::string(65536 + 10, 'z')), -1) << "never taken modulo 65536";
  EXPECT_EQ(list.Count(), 1);

  // Inserting takes the payload before the code, while SetMarker takes the code first.
  EXPECT_FALSE(list.InsertMarker(0, tooLong, 0xED));
  EXPECT_EQ(list.Count(), 1);
  // The payload is judged before anything is written, so neither the code nor the old payload
  // changes.
  EXPECT_FALSE(list.SetMarker(0, 0xED, tooLong));
  EXPECT_EQ(list.MarkerType(0), 0xE1) << "the old marker stays";
  EXPECT_EQ(list.MarkerData(0), fits);
  EXPECT_TRUE(list.SetMarker(0, 0xFE, "short"));
  EXPECT_EQ(Contents(list), (std::vector<std::pair<int, std::string>>{{0xFE, "short"}}));
}

TEST(MarkerListTest, EditingOperationsKeepBothListsInStep) {
  TPxMarkerList list;
  EXPECT_EQ(list.AddMarker(0xE1, "one"), 0);
  // The zero inside the payload must not end it: its length is 3 when asked below, by then at
  // index 2.
  EXPECT_EQ(list.AddMarker(0xFE, std::string("t\0o", 3)), 1);
  EXPECT_TRUE(list.InsertMarker(1, "mid", 0xED));
  // An index equal to the count is allowed and appends.
  EXPECT_TRUE(list.InsertMarker(3, "end", 0xE2));
  EXPECT_EQ(list.IndexOf(0xED), 1);
  EXPECT_EQ(list.IndexOf(0xE0), -1);
  EXPECT_EQ(list.MarkerLength(2), 3);
  list.DeleteMarker(0);
  EXPECT_EQ(Contents(list),
            (std::vector<std::pair<int, std::string>>{{0xED, "mid"}, {0xFE, std::string("t\0o", 3)}, {0xE2, "end"}}));

  // Three markers are left, so 0 to 2 are valid and -1 and 3 are not. A bad index throws, whereas
  // a payload that is too long is answered with a return value.
  EXPECT_THROW(list.MarkerData(3), EListError);
  EXPECT_THROW(list.MarkerType(-1), EListError);
  EXPECT_THROW(list.DeleteMarker(3), EListError);
  EXPECT_THROW(list.SetMarker(5, 0xE1, "x"), EListError);
  // Inserting allows one index more than the other calls do. At a count of 3 the place 3 is valid,
  // and 4 is the first to throw.
  EXPECT_THROW(list.InsertMarker(4, "x", 0xE1), EListError);

  TPxMarkerList copy;
  copy.AddMarker(0xE0, "old");
  // Replaces what the copy held before, so the old marker does not show up in the comparison.
  copy.Assign(&list);
  EXPECT_EQ(Contents(copy), Contents(list));
  list.Clear();
  EXPECT_EQ(copy.Count(), 3) << "a deep copy";
  // Assigning null changes nothing; it does not clear the list.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 3);
}

TEST(MarkerListTest, StreamFormRoundTripsAndRefusesDamagedData) {
  TPxMarkerList list;
  list.AddMarker(0xE1, Exif("II*"));
  list.AddMarker(0xFE, "");
  TMemoryStream stream;
  list.SaveToStream(stream);
  // One zero byte, then the number of markers in four bytes with the lowest first. Each marker is
  // its code, a four-byte length and the payload: 09 is the six bytes of the EXIF head and "II*".
  // An empty payload is kept, with a length of zero.
  EXPECT_EQ(HexOf(stream.DataString()),
            "00"
            "02000000"
            "e1"
            "09000000"
            "457869660000"
            "49492a"
            "fe"
            "00000000");

  TPxMarkerList loaded;
  // Loading has to replace the contents; a marker left over would show in the comparison.
  loaded.AddMarker(0xE0, "stale");
  // Saving left the position at the end of the stream, where there is nothing to read.
  stream.SetPosition(0);
  EXPECT_TRUE(loaded.LoadFromStream(stream));
  EXPECT_EQ(Contents(loaded), Contents(list));

  struct TDamaged {
    const char* Name;
    std::string Hex;
    // Whole markers read before the damage stay in the list although the load reports failure.
    int MarkersRead;
  };
  // The lengths are chosen around the limit. FE FF 00 00 is 65534, one too many for a segment,
  // while FD FF 00 00 is 65533, which is allowed but not backed by that many bytes. In the fourth
  // case five markers are announced and one is there, so one is read. The last announces
  // 2,147,483,647 markers, and the load has to end by itself when the data do.
  const TDamaged damaged[] = {
      {"empty", "", 0},
      {"short count", "000100", 0},
      {"negative count", "00ffffffff", 0},
      {"count beyond the data",
       "00"
       "05000000"
       "fe"
       "01000000"
       "41",
       1},
      {"payload too long for a segment",
       "00"
       "01000000"
       "fe"
       "feff0000",
       0},
      {"negative payload length",
       "00"
       "01000000"
       "fe"
       "ffffffff",
       0},
      {"payload cut short",
       "00"
       "01000000"
       "fe"
       "fdff0000"
       "4142",
       0},
      {"huge count and length",
       "00"
       "ffffff7f"
       "fe"
       "fdff0000",
       0},
  };
  for (const TDamaged& d : damaged) {
    TMemoryStream in(BytesOfHex(d.Hex));
    TPxMarkerList target;
    EXPECT_FALSE(target.LoadFromStream(in)) << d.Name;
    EXPECT_EQ(target.Count(), d.MarkersRead) << d.Name;
  }
}

TEST(MarkerListTest, PayloadIdentifiers) {
  EXPECT_TRUE(IsExifBlock(std::string("Exif\0\0MM", 8)));
  // One zero after the name is enough; the second zero of the usual head is not looked at.
  EXPECT_TRUE(IsExifBlock(std::string("Exif\0", 5)));
  EXPECT_FALSE(IsExifBlock("Exif"));
  EXPECT_FALSE(IsExifBlock("ExifX"));
  // The letters must match in case.
  EXPECT_FALSE(IsExifBlock(std::string("exif\0\0", 6)));
  EXPECT_TRUE(IsICCProfileChunk(IccChunk(1, 1, "x")));
  // Fourteen bytes are the whole head, so a chunk without data still counts. The next check drops
  // the count byte, and with 13 bytes the chunk is refused.
  EXPECT_TRUE(IsICCProfileChunk(IccChunk(1, 1, "")));
  EXPECT_FALSE(IsICCProfileChunk(std::string("ICC_PROFILE\0\1", 13)));
  // The twelfth byte must be the zero that ends the name, however long the payload is.
  EXPECT_FALSE(IsICCProfileChunk(std::string("ICC_PROFILEX\1\1x", 15)));
}

// ---------------------------------------------------------------------------
// IPTC records

std::string PhotoshopHeader(uint32_t ResourceSize) {
  // Fourteen bytes of signature with its zero, four of "8BIM", two of resource number and two for
  // an empty name make 22. The four size bytes bring the header to 26, an offset that later tests
  // count from.
  std::string header(
      "Photoshop 3.0\0"
      "8BIM\x04\x04\0\0",
      22);
  // Highest byte first: 40009 is 0x9C49 and is written as 00 00 9C 49.
  header.push_back(static_cast<char>(ResourceSize >> 24));
  header.push_back(static_cast<char>(ResourceSize >> 16));
  header.push_back(static_cast<char>(ResourceSize >> 8));
  header.push_back(static_cast<char>(ResourceSize));
  return header;
}

struct TRecord {
  int RecordNumber;
  int DataSet;
  std::string Data;
  // Lets whole vectors of records be compared with EXPECT_EQ.
  friend bool operator==(const TRecord&, const TRecord&) = default;
};

// Shows the full length but at most the first 16 bytes, since some records here hold 40,000.
std::ostream& operator<<(std::ostream& out, const TRecord& r) {
  return out << r.RecordNumber << ':' << r.DataSet << " (" << r.Data.size() << " bytes) "
             << HexOf(r.Data.substr(0, 16));
}

// Copies each record's data into a string of its own, so the result stays valid when the list is
// changed, cleared or destroyed.
std::vector<TRecord> Records(const TPxIPTCInfoList& List) {
  std::vector<TRecord> records;
  for (int i = 0; i < List.Count(); ++i)
    records.push_back({List.RecordNumber(i), List.DataSet(i), std::string(List.GetItemData(i))});
  return records;
}

void Fill(TPxIPTCInfoList& List, const std::vector<TRecord>& Records) {
  // A failed ASSERT leaves only this function. The test is marked as failed, but its caller goes
  // on with a partly filled list.
  for (const TRecord& r : Records) ASSERT_GE(List.AddStringItem(r.RecordNumber, r.DataSet, r.Data), 0);
}

// Reads Buffer from a block of exactly its size, so that a read past its end
// is caught by the address sanitizer.
bool LoadExact(TPxIPTCInfoList& List, const std::string& Buffer) {
  std::vector<uint8_t> exact(Buffer.begin(), Buffer.end());
  // An empty buffer is passed as a null pointer with size 0, which the reader has to accept and
  // answer with false.
  return List.LoadFromStandardBuffer(exact.empty() ? nullptr : exact.data(), static_cast<int64_t>(exact.size()));
}

struct TWriteCase {
  const char* Name;
  std::vector<TRecord> Records;
  bool WriteHeader;
  // The whole output in hexadecimal, pad byte included, so a single byte more or less fails the
  // case.
  std::string ExpectedHex;
};
void PrintTo(const TWriteCase& c, std::ostream* os) { *os << c.Name; }

class IptcWriteTest : public testing::TestWithParam<TWriteCase> {};

TEST_P(IptcWriteTest, WritesTheStandardFormExactly) {
  const TWriteCase& c = GetParam();
  TPxIPTCInfoList list;
  Fill(list, c.Records);
  EXPECT_EQ(HexOf(list.SaveToStandardBuffer(c.WriteHeader)), c.ExpectedHex);
}

// A short dataset is 1C, record, dataset, two length bytes and the data, so "hello" takes 5 + 5 =
// 10 bytes. "four" takes 9, and a zero pads it to an even length that the size field does not
// count. Data longer than 32767 bytes use the extended form, where 80 04 announces four length
// bytes: 9 + 40000 = 40009. A record version in the list is never written; without the wrapper the
// writer puts its own, with value 2, in front. An empty list gives no bytes at all, not even the
// wrapper.
INSTANTIATE_TEST_SUITE_P(
    Cases, IptcWriteTest,
    testing::Values(
        TWriteCase{"FiveBytesWithHeader",
                   {{2, 120, "hello"}},
                   true,
                   HexOf(PhotoshopHeader(10)) + "1c02780005" + HexOf("hello")},
        TWriteCase{"FourBytesWithHeaderIsPadded",
                   {{2, 120, "four"}},
                   true,
                   HexOf(PhotoshopHeader(9)) + "1c02780004" + HexOf("four") + "00"},
        TWriteCase{"WithoutHeader",
                   {{2, 5, "abc"}},
                   false,
                   "1c020000020002"
                   "1c02050003616263"
                   "00"},
        TWriteCase{"RecordVersionAndEmptyRecordsNeverWritten",
                   {{2, 0, std::string("\0\4", 2)}, {2, 25, ""}, {2, 25, "k"}, {1, 90, "\x1b%G"}},
                   false,
                   "1c020000020002"
                   "1c021900016b"
                   "1c015a00031b2547"
                   "00"},
        TWriteCase{"OnlyTheRecordVersion", {{2, 0, std::string("\0\4", 2)}}, true, HexOf(PhotoshopHeader(0))},
        TWriteCase{"LongestShortForm",
                   {{2, 120, std::string(32767, 'q')}},
                   false,
                   std::string("1c020000020002"
                               "1c02787fff") +
                       HexOf(std::string(32767, 'q')) + "00"},
        TWriteCase{"ExtendedForm",
                   {{2, 202, std::string(40000, 'r')}},
                   true,
                   HexOf(PhotoshopHeader(40009)) + "1c02ca800400009c40" + HexOf(std::string(40000, 'r')) + "00"},
        TWriteCase{"Empty", {}, true, ""}),
    [](const testing::TestParamInfo<TWriteCase>& Case) { return std::string(Case.param.Name); });

TEST(IptcTest, ExtendedAndShortFormsReadBackWithTheirLengths) {
  TPxIPTCInfoList list;
  // A length above the short form's limit, one exactly at it and two small ones, in an order that
  // must survive the round trip. In the wrapped form the datasets add up to 72,795 bytes, an odd
  // number, so the pad byte at the end must not be read as a record.
  const std::vector<TRecord> records = {
      {2, 120, std::string(40000, 'r')}, {2, 25, std::string(32767, 's')}, {2, 25, "x"}, {1, 90, "\x1b%G"}};
  Fill(list, records);
  for (bool header : {true, false}) {
    const std::string buffer = list.SaveToStandardBuffer(header);
    TPxIPTCInfoList read;
    EXPECT_TRUE(LoadExact(read, buffer));
    std::vector<TRecord> expected = records;
    // Without the Photoshop wrapper the record version comes first.
    if (!header) expected.insert(expected.begin(), TRecord{2, 0, std::string("\0\2", 2)});
    EXPECT_EQ(Records(read), expected) << header;
    // The added record version moves the long record from index 0 to 1 in the form without the
    // wrapper.
    EXPECT_EQ(read.GetItemLength(header ? 0 : 1), 40000);
  }
}

struct TReadCase {
  const char* Name;
  std::string Buffer;
  // True when at least one record was read, even if the data after it are damaged.
  bool Result;
  std::vector<TRecord> Expected;
};
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

class IptcReadTest : public testing::TestWithParam<TReadCase> {};

TEST_P(IptcReadTest, ReadsWhatLiesInsideTheBufferAndStopsAtDamage) {
  const TReadCase& c = GetParam();
  TPxIPTCInfoList list;
  // The old record must be gone in every case, those where reading fails included.
  list.AddStringItem(2, 5, "stale");
  EXPECT_EQ(LoadExact(list, c.Buffer), c.Result);
  EXPECT_EQ(Records(list), c.Expected);
}

// Two sound datasets, 2:25 with "abc" and 2:120 with "hi". Many cases put damage behind them to
// show that both are still read.
const std::string kTwoRecords = BytesOfHex(
    "1c02190003616263"
    "1c02780002"
    "6869");

// The cases fix where reading stops. A dataset reaching past the buffer, or a foreign byte where a
// tag marker is due, ends it, and earlier records are kept. A length of zero is accepted inside
// the data, but a bare header at the very end is not read. In the extended form the low bits after
// the 80 flag give the number of length bytes: 80 02 00 03 means three bytes of data, and counts
// of 0, 5 or more than that are refused. FF FF FF FE is -2 and counts as 2, while 80 00 00 00 has
// no positive 32-bit counterpart and fails.
INSTANTIATE_TEST_SUITE_P(Cases, IptcReadTest,
                         testing::Values(TReadCase{"BareDatasetsWithRecordVersion",
                                                   BytesOfHex("1c020000020002"),
                                                   true,
                                                   {{2, 0, std::string("\0\2", 2)}}},
                                         TReadCase{"Empty", "", false, {}},
                                         TReadCase{"WrappedInPhotoshopResource",
                                                   PhotoshopHeader(13) + kTwoRecords + std::string(1, '\0'),
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}},
                                         // Bytes before the first tag marker are skipped; of a run of tag
                                         // markers the last one starts the dataset.
                                         TReadCase{"LeadingJunkAndMarkerRun",
                                                   BytesOfHex("00ff1c1c1c") + kTwoRecords.substr(1),
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}},
                                         TReadCase{"LastDatasetClaimsMoreThanRemains",
                                                   kTwoRecords + BytesOfHex("1c02780010"
                                                                            "41424344"),
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}},
                                         TReadCase{"OnlyDamagedDataset",
                                                   BytesOfHex("1c02780010"
                                                              "41424344"),
                                                   false,
                                                   {}},
                                         TReadCase{"HeaderWithoutDataByte",
                                                   kTwoRecords + BytesOfHex("1c02780000"),
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}},
                                         TReadCase{"ZeroLengthDatasetInside",
                                                   BytesOfHex("1c02190000"
                                                              "1c0219000141"),
                                                   true,
                                                   {{2, 25, ""}, {2, 25, "A"}}},
                                         TReadCase{"StopsAtForeignByte",
                                                   kTwoRecords + "8BIM" +
                                                       BytesOfHex("1c02190001"
                                                                  "41"),
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}},
                                         TReadCase{"ExtendedLengthBeyondBuffer",
                                                   BytesOfHex("1c0278800400010000"
                                                              "4142"),
                                                   false,
                                                   {}},
                                         TReadCase{"ExtendedHeaderCutShort",
                                                   kTwoRecords + BytesOfHex("1c02788004000100"),
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}},
                                         TReadCase{"ExtendedTwoLengthBytes",
                                                   BytesOfHex("1c02788002"
                                                              "0003"
                                                              "414243"),
                                                   true,
                                                   {{2, 120, "ABC"}}},
                                         TReadCase{"ExtendedLengthOfNoBytes",
                                                   BytesOfHex("1c02788000"
                                                              "414243"),
                                                   false,
                                                   {}},
                                         TReadCase{"ExtendedLengthOfFiveBytes",
                                                   BytesOfHex("1c02788005"
                                                              "0000000003"
                                                              "414243"),
                                                   false,
                                                   {}},
                                         TReadCase{"ExtendedHugeLengthOfLength",
                                                   BytesOfHex("1c0278ffff"
                                                              "0000000003"
                                                              "414243"),
                                                   false,
                                                   {}},
                                         // A four-byte length with its top bit set counts by its absolute value.
                                         TReadCase{"ExtendedNegativeLength",
                                                   BytesOfHex("1c02788004"
                                                              "fffffffe"
                                                              "4142"),
                                                   true,
                                                   {{2, 120, "AB"}}},
                                         TReadCase{"ExtendedMostNegativeLength",
                                                   BytesOfHex("1c02788004"
                                                              "80000000"
                                                              "4142"),
                                                   false,
                                                   {}},
                                         TReadCase{"PhotoshopWithoutIptcResource",
                                                   std::string("Photoshop 3.0\0"
                                                               "8BIM\x03\xed\0\0\0\0\0\x10",
                                                               26) +
                                                       std::string(16, '\0'),
                                                   false,
                                                   {}},
                                         TReadCase{"PhotoshopResourceTagAtTheEnd",
                                                   std::string("Photoshop 3.0\0"
                                                               "8BIM\x04\x04",
                                                               20),
                                                   false,
                                                   {}},
                                         TReadCase{"PhotoshopResourceSizeCutShort",
                                                   std::string("Photoshop 3.0\0"
                                                               "8BIM\x04\x04\0\0\0\0",
                                                               24),
                                                   false,
                                                   {}},
                                         // A resource name holding a tag marker is no dataset.
                                         TReadCase{"PhotoshopNamedResource",
                                                   std::string("Photoshop 3.0\0"
                                                               "8BIM\x04\x04\x03\x1c\x1c\x1c\0\0\0\x0d",
                                                               28) +
                                                       kTwoRecords,
                                                   true,
                                                   {{2, 25, "abc"}, {2, 120, "hi"}}}),
                         [](const testing::TestParamInfo<TReadCase>& Case) { return std::string(Case.param.Name); });

TEST(IptcTest, ResourceSizeWhoseBytesHoldATagMarkerIsNotTakenForData) {
  // 7,200 bytes of datasets: the size field reads 00 00 1C 20. Hunting for
  // the first 1C byte behind the resource tag would start inside the size.
  TPxIPTCInfoList list;
  // Each dataset takes 5 + 67 = 72 bytes, so a hundred of them make the 7,200. The letter changes
  // from record to record, so a shifted or repeated read shows.
  for (int i = 0; i < 100; ++i) list.AddStringItem(2, 25, std::string(67, static_cast<char>('A' + i % 26)));
  const std::string buffer = list.SaveToStandardBuffer(true);
  // The size field starts at 22, behind the fixed part of the header. Stops the test if the
  // fixture no longer puts 1C into it.
  ASSERT_EQ(HexOf(buffer.substr(22, 4)), "00001c20");
  TPxIPTCInfoList read;
  EXPECT_TRUE(LoadExact(read, buffer));
  EXPECT_EQ(Records(read), Records(list));
}

TEST(IptcTest, EveryTruncationReadsTheWholeRecordsBeforeTheCut) {
  TPxIPTCInfoList list;
  // One extended record among short ones, so that a cut can fall into either kind of header.
  Fill(list, {{2, 25, "alpha"}, {2, 120, std::string(40000, 'c')}, {2, 25, "be"}, {1, 90, "\x1b%G"}});
  const std::string buffer = list.SaveToStandardBuffer(true);
  const std::vector<TRecord> all = Records(list);
  // Where each record's data end, counted from the buffer's start.
  const std::vector<size_t> ends = {26 + 10, 26 + 10 + 40009, 26 + 10 + 40009 + 7, 26 + 10 + 40009 + 7 + 8};
  // The datasets add up to 40,034 bytes, an even number, so no pad byte follows the last record.
  // The four ends are 36, 40045, 40052 and 40060.
  ASSERT_EQ(buffer.size(), ends.back());
  std::vector<size_t> cuts;
  // Every cut near a header or a record's end is tried, and the long run inside the 40,000 equal
  // bytes only at multiples of 997. That leaves 230 cuts of the 40,061 possible ones.
  for (size_t cut = 0; cut <= buffer.size(); ++cut)
    if (cut < 120 || cut > 39990 || cut % 997 == 0) cuts.push_back(cut);
  for (size_t cut : cuts) {
    TPxIPTCInfoList read;
    const bool result = LoadExact(read, buffer.substr(0, cut));
    // A record whose header stands last, without a data byte behind it, is not read.
    const size_t whole =
        static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= cut; }));
    // The count has to match exactly. A cut at 40044 is one byte short of the caption's end and
    // gives one record; a cut at 40045 gives two.
    ASSERT_EQ(read.Count(), static_cast<int>(whole)) << "cut at " << cut;
    EXPECT_EQ(result, whole > 0) << "cut at " << cut;
    // Compares only as many records as were read, which the fatal check above has made equal to
    // the expected number.
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<long>(whole), Records(read).begin()));
  }
}

TEST(IptcTest, RandomBytesEndCleanly) {
  // Deterministic noise rich in tag markers and extended-length flags.
  uint32_t state = 12345;
  // The unsigned arithmetic wraps by definition. Bits 16 to 23 are returned because the lowest
  // bits of such a generator repeat after very few steps. With a fixed start a failing round comes
  // back on each run.
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  // Mostly bytes that steer the reader, such as the tag marker 1C, the extended flag 80 and the
  // length count 04. Evenly spread bytes would seldom form a dataset header.
  const uint8_t pick[] = {0x1c, 0x02, 0x80, 0x04, 0x00, 0xff, 0x7f, 0x41};
  for (int round = 0; round < 2000; ++round) {
    // Every third buffer starts with a resource tag, so the path that skips the resource's name
    // and size gets noise as well.
    std::string buffer = round % 3 == 0 ? std::string(
                                              "Photoshop 3.0\0"
                                              "8BIM\x04\x04",
                                              20)
                                        : std::string();
    // 0 to 63 bytes; the zero also gives wholly empty buffers in the rounds without the tag.
    const int length = next() % 64;
    for (int i = 0; i < length; ++i) buffer.push_back(static_cast<char>(pick[next() % 8]));
    TPxIPTCInfoList read;
    const bool result = LoadExact(read, buffer);
    EXPECT_EQ(result, read.Count() > 0);
    int64_t total = 0;
    // A record takes at least five header bytes besides its data. If the sum passed the buffer's
    // size, records would overlap or reach past its end.
    for (int i = 0; i < read.Count(); ++i) total += read.GetItemLength(i) + 5;
    EXPECT_LE(total, static_cast<int64_t>(buffer.size()));
  }
}

TEST(IptcTest, ListOperationsAndUserChanged) {
  TPxIPTCInfoList list;
  EXPECT_FALSE(list.UserChanged());
  EXPECT_EQ(list.AddStringItem(2, 25, "k1"), 0);
  // Adding an item marks the list as changed; the new list above was not.
  EXPECT_TRUE(list.UserChanged());
  EXPECT_EQ(list.AddBufferItem(2, 120, "cap", 3), 1);
  EXPECT_TRUE(list.InsertStringItem(0, 2, 5, "title"));
  // The caption was added at index 1, and the insertion in front moved it to 2.
  EXPECT_EQ(list.IndexOf(2, 120), 2);
  EXPECT_EQ(list.IndexOf(2, 121), -1);
  EXPECT_EQ(list.GetItemLength(0), 5);
  // Length and data answer an index outside the list with 0 and an empty value, while RecordNumber
  // and DeleteItem throw for it further down.
  EXPECT_EQ(list.GetItemLength(7), 0);
  EXPECT_TRUE(list.GetItemData(-1).empty());
  // An empty item is accepted and counted, though the standard form leaves it out when the list is
  // saved.
  EXPECT_EQ(list.AddStringItem(2, 25, ""), 3);
  EXPECT_TRUE(list.GetItemData(3).empty());

  // Numbers that no stored form can hold are refused.
  EXPECT_EQ(list.AddStringItem(256, 25, "x"), -1);
  // Record and dataset numbers take one byte each in the standard form, so only 0 to 255 are
  // possible; 256, -1 and 300 are turned down.
  EXPECT_EQ(list.AddStringItem(2, -1, "x"), -1);
  EXPECT_EQ(list.AddBufferItem(2, 25, "x", -1), -1);
  // A null pointer with a length above zero is refused rather than read.
  EXPECT_EQ(list.AddBufferItem(2, 25, nullptr, 4), -1);
  EXPECT_FALSE(list.InsertStringItem(0, 2, 300, "x"));
  // The refused calls left nothing behind: the four items are those added before them.
  EXPECT_EQ(list.Count(), 4);
  // The numbers are valid here and only the index is not, so the call throws instead of returning
  // false.
  EXPECT_THROW(list.InsertStringItem(9, 2, 5, "x"), EListError);
  EXPECT_THROW(list.DeleteItem(4), EListError);
  EXPECT_THROW(list.RecordNumber(4), EListError);

  const std::string buffer = list.SaveToStandardBuffer(true);
  TPxIPTCInfoList read;
  EXPECT_TRUE(read.LoadFromStandardBuffer(buffer.data(), static_cast<int64_t>(buffer.size())));
  // Reading a block leaves the list unmarked, although items were added to it on the way.
  EXPECT_FALSE(read.UserChanged());
  read.DeleteItem(0);
  EXPECT_TRUE(read.UserChanged());
  // Cleared so that the mark checked next can only come from the load of the empty buffer.
  read.SetUserChanged(false);
  EXPECT_FALSE(read.LoadFromStandardBuffer(buffer.data(), 0));
  EXPECT_TRUE(read.UserChanged()) << "an empty buffer leaves the list marked as changed";
  EXPECT_EQ(read.Count(), 0);

  TPxIPTCInfoList copy;
  copy.Assign(&list);
  // The empty item is copied too, unlike in a trip through the standard form.
  EXPECT_EQ(Records(copy), Records(list));
  list.Clear();
  EXPECT_EQ(copy.Count(), 4);
  // Cleared first, to show that assigning null neither sets the mark nor touches the items.
  copy.SetUserChanged(false);
  copy.Assign(nullptr);
  EXPECT_FALSE(copy.UserChanged());
  EXPECT_EQ(copy.Count(), 4);
}

TEST(IptcTest, StreamFormRoundTripsAndRefusesDamagedData) {
  TPxIPTCInfoList list;
  Fill(list, {{2, 25, "ab"}, {1, 90, ""}});
  TMemoryStream stream;
  list.SaveToStream(stream);
  // Four zero bytes, then the number of items. Each item is its record, dataset and length in four
  // bytes each, lowest first, and then the data: 19 is 25 and 5A is 90. The empty item is kept
  // here, unlike in the standard form.
  EXPECT_EQ(HexOf(stream.DataString()),
            "00000000"
            "02000000"
            "02000000"
            "19000000"
            "02000000"
            "6162"
            "01000000"
            "5a000000"
            "00000000");
  TPxIPTCInfoList read;
  stream.SetPosition(0);
  EXPECT_TRUE(read.LoadFromStream(stream));
  EXPECT_EQ(Records(read), Records(list));

  // The damage lies in the count or in the first item, so no item may be left in the list. In the
  // last case 00 01 00 00 is 256, one more than a record number may be, although the stream form
  // has room for it.
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""},
      {"negative count", "00000000ffffffff"},
      {"negative length",
       "0000000001000000"
       "02000000"
       "19000000"
       "ffffffff"},
      {"length beyond the data",
       "0000000001000000"
       "02000000"
       "19000000"
       "ffffff7f"
       "41"},
      {"record number too large",
       "0000000001000000"
       "00010000"
       "19000000"
       "00000000"},
  };
  for (const auto& [name, hex] : damaged) {
    TMemoryStream in(BytesOfHex(hex));
    TPxIPTCInfoList target;
    EXPECT_FALSE(target.LoadFromStream(in)) << name;
    EXPECT_EQ(target.Count(), 0) << name;
  }
}

// ---------------------------------------------------------------------------
// IPTC written by exiftool

// The payload of every segment from SOI to the first SOS, with its code.
std::vector<std::pair<int, std::string>> JpegSegments(const std::string& File) {
  std::vector<std::pair<int, std::string>> segments;
  if (File.size() < 2 || static_cast<uint8_t>(File[0]) != 0xFF || static_cast<uint8_t>(File[1]) != 0xD8) {
    // ADD_FAILURE is used because a fatal assertion cannot stand in a function that returns a
    // value. The caller gets the segments found so far, and the test is marked as failed.
    ADD_FAILURE() << "not a JPEG file";
    return segments;
  }
  size_t p = 2;
  // Four bytes must be left, since the marker's two bytes and its length field are read before the
  // length can be checked.
  while (p + 4 <= File.size()) {
    if (static_cast<uint8_t>(File[p]) != 0xFF) {
      ADD_FAILURE() << "no marker at " << p;
      break;
    }
    const int code = static_cast<uint8_t>(File[p + 1]);
    // More than one FF may stand before a code. Moving on by one byte makes the second FF the
    // start of the marker.
    if (code == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    // After SOS comes compressed picture data, which is not divided into segments with lengths,
    // and EOI has no length field.
    if (code == 0xDA || code == 0xD9) break;
    const size_t length =
        static_cast<size_t>(static_cast<uint8_t>(File[p + 2])) << 8 | static_cast<uint8_t>(File[p + 3]);
    // The length counts its own two bytes. A value below 2 is impossible, and the subtraction
    // below would wrap to a huge size.
    if (length < 2 || p + 2 + length > File.size()) {
      ADD_FAILURE() << "segment at " << p << " runs past the file";
      break;
    }
    // A length of 16 gives 14 bytes of payload from p + 4, and the next marker lies at p + 18: two
    // marker bytes and the 16.
    segments.emplace_back(code, File.substr(p + 4, length - 2));
    p += 2 + length;
  }
  return segments;
}

// What exiftool reports: dataset number and value as text, in a stable order.
std::vector<std::pair<int, std::string>> ExiftoolIptc(const std::filesystem::path& File) {
  // exiftool gives a repeated dataset as a list and a single one as a plain value, so both are
  // turned into lists. The values are printed in hexadecimal so that blanks and line ends inside
  // them survive the reading by words below.
  const std::string script =
      "import json,sys\n"
      "for k,v in json.load(sys.stdin)[0].items():\n"
      "  if k=='SourceFile': continue\n"
      "  vals=v['val'] if isinstance(v['val'],list) else [v['val']]\n"
      "  for x in vals: print('%d %s'%(v['id'],str(x).encode().hex()))\n";
  const folio::test::TRunResult run =
      folio::test::RunCommand(std::string("exiftool -j -D -IPTC:all ") + folio::test::ShellQuote(File.string()) +
                              " | python3 -c " + folio::test::ShellQuote(script));
  // The shell reports the exit code of the pipe's last command, the script. It fails too when
  // exiftool gives it no valid JSON.
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  std::vector<std::pair<int, std::string>> values;
  std::istringstream lines(run.Output);
  int id = 0;
  std::string hex;
  while (lines >> id >> hex) values.emplace_back(id, BytesOfHex(hex));
  // exiftool groups equal datasets under one name, so the order in the file is lost. Both sides
  // are sorted before they are compared.
  std::sort(values.begin(), values.end());
  return values;
}

// The same from our reader: the record version is a 16-bit number.
std::vector<std::pair<int, std::string>> OurIptc(const TPxIPTCInfoList& List) {
  std::vector<std::pair<int, std::string>> values;
  for (const TRecord& r : Records(List)) {
    // The values from exiftool carry the dataset number alone, so the comparison only means
    // something while all records are of number 2.
    EXPECT_EQ(r.RecordNumber, 2) << r;
    std::string value = r.Data;
    // The bytes 00 04 become "4", the way exiftool prints the number.
    if (r.DataSet == 0 && value.size() == 2)
      value = std::to_string(static_cast<uint8_t>(value[0]) << 8 | static_cast<uint8_t>(value[1]));
    values.emplace_back(r.DataSet, value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Each test gets its own directory with a small JPEG of one colour. Tag lets exiftool write the
// records, and ReadApp13 fetches them back through JpegSegments and our reader.
class IptcExiftoolTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("/usr/bin/convert");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("python3");
    const auto made = folio::test::RunCommand(
        std::string("/usr/bin/convert -size 16x8 xc:#336699 ") + folio::test::ShellQuote(Jpeg().string()), true);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  std::filesystem::path Jpeg() const { return Dir / "x.jpg"; }
  // Each argument is quoted for the shell, since the values hold blanks and commas. The file is
  // changed in place, without the backup copy exiftool would otherwise keep beside it.
  void Tag(const std::vector<std::string>& Arguments) {
    std::string command = "exiftool -q -overwrite_original";
    for (const std::string& a : Arguments) {
      command += ' ';
      command += folio::test::ShellQuote(a);
    }
    command += ' ';
    command += folio::test::ShellQuote(Jpeg().string());
    const auto run = folio::test::RunCommand(command, true);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
  }
  // Reads the IPTC records of the file's APP13 payload.
  void ReadApp13(TPxIPTCInfoList& List, std::string& Payload) {
    int found = 0;
    for (const auto& [code, payload] : JpegSegments(folio::test::ReadFileBytes(Jpeg()))) {
      // 0xED is APP13, the segment that holds the Photoshop resources.
      if (code != 0xED) continue;
      ++found;
      Payload = payload;
    }
    // Exactly one is expected. With several, Payload would hold only the last one and the records
    // might be split over them.
    ASSERT_EQ(found, 1);
    ASSERT_TRUE(LoadExact(List, Payload));
  }
  folio::test::TTempDir Dir;
};

TEST_F(IptcExiftoolTest, KeywordsAndCaptionParseToTheSameRecords) {
  Tag({"-IPTC:Keywords=alpha", "-IPTC:Keywords=beta gamma", "-IPTC:Caption-Abstract=Hello, world: cafe",
       "-IPTC:By-line=Ann Example", "-IPTC:ObjectName=Title"});
  TPxIPTCInfoList list;
  std::string payload;
  ReadApp13(list, payload);
  const auto ours = OurIptc(list);
  EXPECT_EQ(ours, ExiftoolIptc(Jpeg()));
  // Two keywords, a caption, a by-line and an object name, and the record version that exiftool
  // adds itself.
  EXPECT_EQ(ours.size(), 6u);
  EXPECT_NE(list.IndexOf(2, 25), -1);
  EXPECT_NE(list.IndexOf(2, 120), -1);

  // Our own standard form of the same records is what exiftool reads too.
  TPxIPTCInfoList write;
  // The record version is left out because the writer never writes it in the wrapped form.
  for (const TRecord& r : Records(list))
    if (r.DataSet != 0) write.AddStringItem(r.RecordNumber, r.DataSet, r.Data);
  const std::string ownPayload = write.SaveToStandardBuffer(true);
  std::string file = folio::test::ReadFileBytes(Jpeg());
  const size_t at = file.find(payload);
  // The payload is looked up as a whole, and its place in the file is needed for the replacement
  // below.
  ASSERT_NE(at, std::string::npos);
  const size_t length = ownPayload.size() + 2;
  // Starts two bytes early to replace the segment's length field along with the payload; without
  // that the next marker would be looked for in the wrong place. The field is written highest byte
  // first and counts itself, hence the 2 added above.
  file.replace(at - 2, payload.size() + 2,
               std::string{static_cast<char>(length >> 8), static_cast<char>(length)} + ownPayload);
  folio::test::WriteFileBytes(Jpeg(), file);
  auto expected = ours;
  // Our block carries no record version, so exiftool cannot report one for the rewritten file.
  expected.erase(std::remove_if(expected.begin(), expected.end(), [](const auto& v) { return v.first == 0; }),
                 expected.end());
  EXPECT_EQ(ExiftoolIptc(Jpeg()), expected);
}

TEST_F(IptcExiftoolTest, BlockWhoseSizeHoldsATagMarkerParsesWhole) {
  // 112 keywords of 59 bytes and the record version: 7,175 bytes of
  // datasets, a resource size of 00 00 1C 07.
  std::vector<std::string> arguments;
  for (int i = 0; i < 112; ++i) {
    std::string keyword = std::string("keyword-") + std::to_string(1000 + i) + "-";
    // Pads the 13 characters to 59, so each dataset takes 64 bytes. 112 * 64 = 7168, and the seven
    // bytes of the record version make 7175, or 0x1C07. The number in front keeps the keywords
    // distinct.
    keyword.resize(59, static_cast<char>('a' + i % 26));
    arguments.push_back(std::string("-IPTC:Keywords=") + keyword);
  }
  Tag(arguments);
  TPxIPTCInfoList list;
  std::string payload;
  ReadApp13(list, payload);
  const size_t tag = payload.find(std::string("8BIM\x04\x04", 6));
  ASSERT_NE(tag, std::string::npos);
  // Six bytes from behind the tag: two for the empty name and the four of the size.
  ASSERT_EQ(HexOf(payload.substr(tag + 6, 6)),
            "00000000"
            "1c07")
      << "the fixture no longer exercises the case";
  const auto ours = OurIptc(list);
  // The 112 keywords and the record version.
  EXPECT_EQ(ours.size(), 113u);
  EXPECT_EQ(ours, ExiftoolIptc(Jpeg()));
}

}  // namespace
}  // namespace folio::imaging

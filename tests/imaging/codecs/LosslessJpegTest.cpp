// The lossless JPEG decoder on streams made by dcmcjpeg and on small hand
// encoded streams for what no tool writes: restart intervals, several
// Huffman tables and their assignment, other frame kinds, damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/pxljpeg.h"
#include "platform/ByteOrder.h"
#include "platform/Stream.h"
#include "tests/imaging/codecs/CodecTestSupport.h"

namespace folio::imaging::test {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;

// A table of the 17 difference categories, all coded in five bits; listed
// forwards, category s has code s, listed backwards code 16 - s.
struct TTable {
  int Id = 0;
  bool Backwards = false;
  // Has to agree with the symbol order in Segment(): canonical Huffman codes of equal length are
  // handed out in listing order, so the i-th symbol gets code i. Backwards, category 3 is listed
  // at place 13 and has code 13.
  int CodeOf(int category) const { return Backwards ? 16 - category : category; }
  std::string Segment() const {
    std::string s;
    s.push_back(static_cast<char>(Id));
    // Sixteen counts, one per code length; just length 5 is used. Its 32 possible codes leave room
    // for 17, so the all-ones code, which the format reserves, stays free.
    for (int length = 1; length <= 16; ++length) s.push_back(length == 5 ? 17 : 0);
    for (int i = 0; i < 17; ++i) s.push_back(static_cast<char>(Backwards ? 16 - i : i));
    return s;
  }
};

// The length field counts its own two bytes but not the marker, so a payload of 6 bytes is stored
// as 8.
std::string Segment(uint8_t code, const std::string& payload) {
  std::string s = {'\xFF', static_cast<char>(code), '\0', '\0'};
  StoreBE16(s.data() + 2, static_cast<uint16_t>(payload.size() + 2));
  return s + payload;
}

struct TBits {
  std::string Bytes;
  uint32_t Acc = 0;
  int Count = 0;
  // Sends the lowest bits of the value, highest first, as JPEG scan data are packed.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      Acc = Acc << 1 | ((value >> i) & 1);
      if (++Count == 8) Flush();
    }
  }
  void Flush() {
    Bytes.push_back(static_cast<char>(Acc));
    // A zero byte after 0xFF marks it as data; without it a decoder would read the pair as a
    // marker.
    if ((Acc & 0xFF) == 0xFF) Bytes.push_back('\0');
    Acc = 0;
    Count = 0;
  }
  // Fills the last byte with one bits before a marker: pending bits 00011 become 0x1F. Does
  // nothing on a byte boundary, so no extra byte appears.
  void Align() {
    while (Count != 0) Put(1, 1);
  }
};

struct TEncoding {
  int Width = 0;
  int Height = 0;
  int Components = 1;
  int Precision = 8;
  int Predictor = 1;
  // Counted in pixels, each with all its components; 0 leaves out both the interval segment and
  // the markers.
  int Restart = 0;
  std::vector<TTable> Tables{TTable{}};
  std::vector<int> Selectors{0};  // per component: the table id its scan entry names
  bool TablesInOneSegment = true;
  // 0xC3 is the lossless Huffman frame; another value changes the frame's label but not how the
  // samples are coded.
  uint8_t FrameMarker = 0xC3;
};

// A lossless JPEG of the samples (components interleaved), coded as T.81
// predicts them: the first sample of an interval from 2^(P-1), the rest of
// that line from the left, the first of a later line from above.
std::string Encode(const std::vector<int>& samples, const TEncoding& e) {
  std::string out = "\xFF\xD8";
  std::string sof = {static_cast<char>(e.Precision), 0, 0, 0, 0, static_cast<char>(e.Components)};
  StoreBE16(sof.data() + 1, static_cast<uint16_t>(e.Height));
  StoreBE16(sof.data() + 3, static_cast<uint16_t>(e.Width));
  // Components are numbered from 1, sampled 1 x 1, and name quantisation table 0, which lossless
  // coding does not use.
  for (int c = 0; c < e.Components; ++c) sof += {static_cast<char>(c + 1), 0x11, 0};
  out += Segment(e.FrameMarker, sof);
  if (e.TablesInOneSegment) {
    std::string dht;
    for (const TTable& t : e.Tables) dht += t.Segment();
    out += Segment(0xC4, dht);
  } else {
    for (const TTable& t : e.Tables) out += Segment(0xC4, t.Segment());
  }
  if (e.Restart > 0) out += Segment(0xDD, {static_cast<char>(e.Restart >> 8), static_cast<char>(e.Restart & 0xFF)});
  std::string sos = {static_cast<char>(e.Components)};
  // The table id goes into the high four bits, the place of the DC table. Selectors needs an entry
  // for each component.
  for (int c = 0; c < e.Components; ++c) sos += {static_cast<char>(c + 1), static_cast<char>(e.Selectors[c] << 4)};
  // In a lossless scan the first of these bytes is the predictor; the zeros mean no point
  // transform.
  sos += {static_cast<char>(e.Predictor), 0, 0};
  out += Segment(0xDA, sos);

  TBits bits;
  const int nf = e.Components;
  const size_t line = static_cast<size_t>(e.Width) * nf;
  int restartX = 0;
  int restartY = 0;
  int units = 0;
  int marker = 0;
  for (int y = 0; y < e.Height; ++y) {
    for (int x = 0; x < e.Width; ++x) {
      // Checked before a pixel is coded, so no restart marker follows the last one. The marker
      // numbers run from 0xD0 to 0xD7 and start over.
      if (e.Restart > 0 && units == e.Restart) {
        bits.Align();
        bits.Bytes += {'\xFF', static_cast<char>(0xD0 + marker++ % 8)};
        units = 0;
        restartX = x;
        restartY = y;
      }
      for (int c = 0; c < nf; ++c) {
        const size_t at = static_cast<size_t>(y) * line + static_cast<size_t>(x) * nf + c;
        int prediction;
        if (y == restartY && x == restartX) {
          prediction = 1 << (e.Precision - 1);
        } else if (y == restartY) {
          prediction = samples[at - nf];
        } else if (x == 0) {
          prediction = samples[at - line];
        } else {
          const int ra = samples[at - nf], rb = samples[at - line], rc = samples[at - line - nf];
          // Indexed by the predictor number. For ra = 10, rb = 20, rc = 15, number 5 gives 10 + 2
          // = 12 and number 6 gives 20 - 3 = 17, since the shift rounds down for negative values.
          const int predictions[] = {
              0, ra, rb, rc, ra + rb - rc, ra + ((rb - rc) >> 1), rb + ((ra - rc) >> 1), (ra + rb) >> 1};
          prediction = predictions[e.Predictor];
        }
        // Differences count modulo 65536 and are brought into -32767 to 32768. Sample 0 predicted
        // as 65535 gives 1, not -65535.
        int difference = (samples[at] - prediction) & 0xFFFF;
        if (difference > 32768) difference -= 65536;
        int category = 0;
        for (int magnitude = std::abs(difference); magnitude > 0; magnitude >>= 1) ++category;
        // Looked up by id and not by place in the list, so each selector has to match the Id of
        // one of the tables.
        const TTable& table =
            *std::find_if(e.Tables.begin(), e.Tables.end(), [&](const TTable& t) { return t.Id == e.Selectors[c]; });
        bits.Put(static_cast<uint32_t>(table.CodeOf(category == 17 ? 16 : category)), 5);
        if (category > 0 && category < 16) {
          // A negative value is stored less one, in its low bits, so its first bit is 0: in
          // category 3, 5 is sent as 101 and -5 as -5 + 8 - 1 = 2, or 010.
          bits.Put(static_cast<uint32_t>(difference >= 0 ? difference : difference + (1 << category) - 1), category);
        }
      }
      ++units;
    }
  }
  bits.Align();
  return out + bits.Bytes + "\xFF\xD9";
}

// A repeatable pattern with large jumps, always below modulo, so 2 to the precision is the right
// argument. With 4096 it starts 0, 3824, 3554.
std::vector<int> Ramp(size_t count, int modulo, int step = 7919) {
  std::vector<int> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<int>((i * step + i * i) % static_cast<size_t>(modulo));
  return v;
}

struct TDecoded {
  bool Ok = false;
  std::vector<uint16_t> Words;
  std::vector<uint8_t> Bytes;
  TLosslessJpegFrame Frame;
};

// The two sizes choose the output: tests give one of them as 0. The filler values show afterwards
// whether the decoder touched a buffer.
TDecoded Decode(const std::string& stream, size_t words, size_t bytes) {
  TDecoded d;
  d.Words.assign(words, 0xABCD);
  d.Bytes.assign(bytes, 0xAB);
  TMemoryStream source(stream);
  d.Ok = DecodeLosslessJpeg(source, d.Words, d.Bytes, {}, nullptr, static_cast<int64_t>(stream.size()), &d.Frame);
  return d;
}

std::vector<int> AsInts(const std::vector<uint16_t>& v) { return {v.begin(), v.end()}; }
std::vector<int> AsInts(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(LosslessJpegTest, RestartIntervalsOnLineBoundariesAndWithinLines) {
  // 13 is exactly one line, 7 restarts within lines, and 1 restarts at each pixel, which takes the
  // marker numbers through their whole cycle many times.
  for (const int restart : {13, 7, 1}) {
    for (const int predictor : {1, 4, 7}) {
      SCOPED_TRACE("restart " + std::to_string(restart) + ", predictor " + std::to_string(predictor));
      TEncoding e;
      e.Width = 13;
      e.Height = 9;
      e.Components = 3;
      e.Precision = 12;
      e.Predictor = predictor;
      e.Restart = restart;
      e.Selectors = {0, 0, 0};
      const std::vector<int> samples = Ramp(13 * 9 * 3, 4096);
      const TDecoded d = Decode(Encode(samples, e), samples.size(), 0);
      ASSERT_TRUE(d.Ok);
      EXPECT_EQ(AsInts(d.Words), samples);
    }
  }
}

TEST(LosslessJpegTest, AMissingRestartMarkerEndsTheDecoding) {
  TEncoding e;
  e.Width = 16;
  e.Height = 6;
  e.Precision = 16;
  // One interval per line: six lines have five markers between them, 0xD0 to 0xD4, which is why
  // the last one is searched as 0xD4.
  e.Restart = 16;
  const std::vector<int> samples = Ramp(96, 65536);
  std::string stream = Encode(samples, e);
  // The last restart marker becomes two fill bytes of data.
  const size_t last = stream.rfind(std::string("\xFF\xD4", 2));
  ASSERT_NE(last, std::string::npos);
  stream.replace(last, 2, "\x12\x34");
  EXPECT_FALSE(Decode(stream, samples.size(), 0).Ok);
}

TEST(LosslessJpegTest, HuffmanTablesAreChosenByTheirIdentifiers) {
  struct TCase {
    const char* Name;
    std::vector<TTable> Tables;
    std::vector<int> Selectors;
    bool OneSegment;
  };
  // The forward and backward tables give the same code different meanings (code 3 is category 3 in
  // one and 13 in the other), so decoding with the wrong table shows up in the samples.
  const TCase cases[] = {
      // Two tables in one segment, listed in the opposite order of their use.
      {"two-in-one-reversed", {{1, true}, {0, false}}, {0, 1, 1}, true},
      // Two segments; luminance and chrominance sharing as encoders write it.
      {"shared", {{0, false}, {1, true}}, {0, 1, 1}, false},
      // One table for three components.
      {"one-for-all", {{0, true}}, {0, 0, 0}, true},
      // Three tables, one per component.
      {"three", {{0, false}, {1, true}, {2, false}}, {0, 1, 2}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEncoding e;
    e.Width = 11;
    e.Height = 5;
    e.Components = 3;
    e.Predictor = 6;
    e.Tables = c.Tables;
    e.Selectors = c.Selectors;
    e.TablesInOneSegment = c.OneSegment;
    const std::vector<int> samples = Ramp(11 * 5 * 3, 256);
    const TDecoded d = Decode(Encode(samples, e), 0, samples.size());
    ASSERT_TRUE(d.Ok);
    EXPECT_EQ(AsInts(d.Bytes), samples);
  }
}

TEST(LosslessJpegTest, OtherFramesAndDamagedStreams) {
  TEncoding e;
  e.Width = 8;
  e.Height = 4;
  e.Precision = 12;
  const std::vector<int> samples = Ramp(32, 4096);
  const std::string good = Encode(samples, e);
  // A frame of another process: nothing decoded, nothing written, no failure.
  {
    TEncoding extended = e;
    extended.FrameMarker = 0xC1;
    const TDecoded d = Decode(Encode(samples, extended), 32, 0);
    // Success with Frame.Lossless false is how a caller learns that the frame is of another kind;
    // the untouched filler proves that no sample was written.
    EXPECT_TRUE(d.Ok);
    EXPECT_FALSE(d.Frame.Lossless);
    EXPECT_EQ(d.Words, std::vector<uint16_t>(32, 0xABCD));
  }
  const size_t dht = good.find(std::string("\xFF\xC4", 2));
  struct TDamage {
    const char* Name;
    std::string Stream;
    size_t Words;
    size_t Bytes;
  };
  std::string countsPast17 = good;
  // The counts start 5 bytes in, after marker, length and table id; index 4 is the count for
  // length 5, raised from 17 to 18.
  countsPast17[dht + 5 + 4] = 18;
  std::string symbolPast16 = good;
  // The first symbol follows the 16 counts.
  symbolPast16[dht + 5 + 16] = 17;
  std::string noTable = good;
  // Removes the whole segment: 4 bytes of marker and length, 17 of id and counts, 17 symbols.
  noTable.erase(dht, 4 + 17 + 17);
  // Keeps marker, length and two payload bytes of the scan header, whose length field still
  // announces six.
  const std::string segmentPastEnd = good.substr(0, good.find(std::string("\xFF\xDA", 2)) + 6);
  std::string notAMarker = good;
  notAMarker[2] = 0x12;
  const TDamage damages[] = {
      {"too short", good.substr(0, 31), 32, 0},
      {"not a marker", notAMarker, 32, 0},
      {"segment past the end", segmentPastEnd, 32, 0},
      {"code counts above 17", countsPast17, 32, 0},
      {"symbol above 16", symbolPast16, 32, 0},
      {"no table", noTable, 32, 0},
      {"no output for words", good, 0, 32},
      {"output too small", good, 31, 0},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    EXPECT_FALSE(Decode(damage.Stream, damage.Words, damage.Bytes).Ok);
  }
  // Entropy data cut short decode as far as they go, within the output.
  const TDecoded cut = Decode(good.substr(0, good.size() - 6), 32, 0);
  // The cut takes the end marker and the last four bytes of scan data, and is still expected to
  // count as success.
  EXPECT_TRUE(cut.Ok);
}

// The largest difference, 32768, has a category of its own and no extra bits.
TEST(LosslessJpegTest, DifferenceOf32768FromDcmcjpeg) {
  REQUIRE_TOOL("dump2dcm");
  REQUIRE_TOOL("dcmcjpeg");
  TTempDir dir;
  // One row of four 16-bit samples. The first is 0 against a prediction of 32768, then come 0x8000
  // after 0 and 0 after 0x8000: each differs by 32768 modulo 65536. The last step, 0xFFFF after 0,
  // is -1.
  const std::string dump =
      "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3]\n(0028,0002) US 1\n"
      "(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 1\n(0028,0011) US 4\n(0028,0100) US 16\n(0028,0101) US 16\n"
      "(0028,0102) US 15\n(0028,0103) US 0\n(7fe0,0010) OW 0000\\8000\\0000\\ffff\n";
  folio::test::WriteFileBytes(dir / "jump.dump", dump);
  MustRun("dump2dcm -q +te " + Q(dir / "jump.dump") + " " + Q(dir / "jump.dcm"));
  MustRun("dcmcjpeg +e1 " + Q(dir / "jump.dcm") + " " + Q(dir / "jump-lossless.dcm"));
  const std::string file = ReadFileBytes(dir / "jump-lossless.dcm");
  const size_t start = file.find(std::string("\xFF\xD8\xFF", 3));
  // The first end marker after the start is the real one, because a 0xFF within the scan data is
  // followed by a zero byte.
  const size_t end = file.find(std::string("\xFF\xD9", 2), start);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const TDecoded d = Decode(file.substr(start, end + 2 - start), 4, 0);
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(d.Frame.Precision, 16);
  EXPECT_EQ(AsInts(d.Words), (std::vector<int>{0, 0x8000, 0, 0xFFFF}));
}

}  // namespace
}  // namespace folio::imaging::test

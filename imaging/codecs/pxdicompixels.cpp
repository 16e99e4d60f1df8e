// The pixel data of a DICOM file: finding the requested frame, decoding it
// by transfer syntax and sample layout, and mapping gray samples to the
// display range.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/pxdicom.h"
#include "imaging/codecs/pxj2000.h"
#include "imaging/codecs/pxljpeg.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// Decode and DicomLoadOf both switch on these families, so a new decoder needs a case in each.
// Other stands for a UID that SyntaxOf does not list; Decode reads it as raw samples unless the
// data turn out to be item-encapsulated.
enum class TSyntax { Native, Other, Baseline, Jpeg2000, Lossless, Mpeg, Rle };

// The match is exact and the text is not trimmed here. Several UIDs share a family where one
// decoder serves them.
TSyntax SyntaxOf(const std::string& Uid) {
  if (Uid == "1.2.840.10008.1.2" || Uid == "1.2.840.10008.1.2.1" || Uid == "1.2.840.10008.1.2.2")
    return TSyntax::Native;
  if (Uid == "1.2.840.10008.1.2.4.50") return TSyntax::Baseline;
  // JPEG 2000, lossless only (4.90) or not (4.91): the same code streams.
  if (Uid == "1.2.840.10008.1.2.4.90" || Uid == "1.2.840.10008.1.2.4.91") return TSyntax::Jpeg2000;
  if (Uid == "1.2.840.10008.1.2.4.70" || Uid == "1.2.840.10008.1.2.4.57") return TSyntax::Lossless;
  if (Uid == "1.2.840.10008.1.2.4.100") return TSyntax::Mpeg;
  if (Uid == "1.2.840.10008.1.2.5") return TSyntax::Rle;
  return TSyntax::Other;
}

// The tag that opens each item of encapsulated pixel data, compared as two 16-bit halves with the
// group first.
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItemElement = 0xE000;
// The header is a segment count and 15 offsets of four bytes each: 4 + 15 * 4 = 64. No segment can
// begin before byte 64 of the fragment.
constexpr int kRleHeaderSize = 64;
constexpr int kRleMaxSegments = 15;

// Strips spaces at both ends and raises ASCII letters, so " Palette Color" compares equal to
// "PALETTE COLOR". Text of blanks alone returns early, because the substr below needs a first
// character.
std::string Trimmed(std::string Text) {
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  Text = Text.substr(first, Text.find_last_not_of(' ') - first + 1);
  for (char& c : Text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return Text;
}

// PackBits into Out (its size is what is wanted): n in 0..127 copies n + 1
// bytes, -127..-1 repeats the next byte 1 - n times, -128 does nothing.
void ExpandRle(const std::vector<uint8_t>& In, std::vector<uint8_t>& Out) {
  size_t i = 0;
  size_t o = 0;
  while (i < In.size() && o < Out.size()) {
    const auto n = static_cast<int8_t>(In[i++]);
    if (n >= 0) {
      // The copy is limited both by the input left and by the room left, so a cut-off or overlong
      // run stays inside both buffers.
      const size_t count = std::min({static_cast<size_t>(n) + 1, In.size() - i, Out.size() - o});
      std::memcpy(Out.data() + o, In.data() + i, count);
      // The full run length is skipped even when the copy was shortened. That may carry i past the
      // end of In, which the loop condition then catches.
      i += static_cast<size_t>(n) + 1;
      o += count;
    } else if (n != -128) {
      // A repeat code without its byte ends the expansion, and the rest of Out keeps what the
      // caller put there.
      if (i >= In.size()) break;
      // For n = -3 this writes 1 + 3 = 4 copies of the next byte.
      const size_t count = std::min(static_cast<size_t>(1 - n), Out.size() - o);
      std::memset(Out.data() + o, In[i++], count);
      o += count;
    }
  }
}

// Decodes one frame from the context's stream into the context's bitmap. Decode positions the
// stream through LocateFrame, then hands over to one Decode method, which allocates the bitmap,
// fills it and maps gray samples. Failure is reported through the abort flag in c.Progress, not
// through a return value.
class TPixelDecoder {
public:
  // The context is held by reference and must outlive the decoder. The photometric text is
  // normalised once, so later comparisons can be plain equality.
  explicit TPixelDecoder(TDICOMContext& Context)
      : c(Context), fPhotometric(Trimmed(Context.PhotometricInterpretation)) {}
  void Decode();

private:
  // This sets the flag and nothing more; the caller must still return by itself.
  void Fail() { SetAborting(c.Progress); }
  bool Aborting() const { return IsAborting(c.Progress); }
  bool LocateFrame(TSyntax Syntax);
  // Sizes taken from the file are compared with this before buffers of that size are created.
  int64_t Remaining() { return c.StreamSize - c.Position(); }
  // At least one row is assumed, as RowDone divides by fRows. A last percentage of -1 equals no
  // real one, so the first finished row is reported even at 0 percent.
  void BeginRows(int Rows) {
    fRows = std::max(Rows, 1);
    fRowsDone = 0;
    fLastPercent = -1;
  }
  void RowDone();
  // Calls Fail itself when the bitmap cannot be made, so callers may simply return on false.
  bool Allocate(TPxPixelFormat Format);
  // A compressed frame of another size than the image's is refused.
  bool FrameFits() {
    // Map8 walks the bitmap's rows with a byte count taken from c.Width, so a bitmap of another
    // width must not get that far.
    if (c.Bitmap->GetWidth() == c.Width && c.Bitmap->GetHeight() == c.Height) return true;
    Fail();
    return false;
  }

  // Chooses by sample count and depth: gray above 8 bits as packed 12-bit pairs or 16-bit words,
  // gray or palette up to 8 bits, then three 8-bit samples, planar or interleaved. Other layouts
  // fail.
  void DecodeNative();
  // Expands one byte plane per segment and then joins the planes into pixels, so the whole frame
  // is unpacked before the bitmap is allocated.
  void DecodeRle();
  // The bitmap is sized by the JPEG or JPEG 2000 reader here, not by Allocate, which is why
  // FrameFits has to follow.
  void DecodeJpeg(TSyntax Syntax);
  // Decodes into a sample buffer first and copies it to the bitmap only once the frame header has
  // proved to agree with the file's attributes.
  void DecodeLossless();

  // The next Count bytes of 8-bit samples in their order.
  std::vector<uint8_t> ReadFrameBytes(int64_t Count);
  TRGB PaletteColour(int Index) const;
  TRGB48 PaletteColour48(int Index) const;
  // The value a stored sample stands for: rescaled, then windowed.
  double ModalityAndWindow(double Stored, double Full) const;
  void Map16();
  void Map8(int BytesPerRow);
  void InvertMonochrome1();
  // The order matters: the window applies to the stored values, and the inversion to the display
  // values that result. With three samples per pixel the bytes of the three channels share one
  // table.
  void MapGray8() {
    Map8(c.Width * c.SamplesPerPixel);
    InvertMonochrome1();
  }
  void MapGray16() {
    Map16();
    InvertMonochrome1();
  }

  TDICOMContext& c;
  std::string fPhotometric;
  // Set by Decode before any sample is read; the decoders take their pixel format from it.
  bool fPalette = false;
  // Length of the item LocateFrame stopped at, or 0 when the data are not in items. The decoders
  // use it to tell the two cases apart.
  int64_t fFragmentLength = 0;
  int fRows = 1;
  int fRowsDone = 0;
  int fLastPercent = -1;
};

// Calls back only when the whole percentage changes. With 300 rows, row 1 reports 0, row 2 is
// silent and row 3 reports 1. The product is 64-bit because a row count times 100 can pass 32
// bits.
void TPixelDecoder::RowDone() {
  ++fRowsDone;
  const int percent = static_cast<int>(int64_t{fRowsDone} * 100 / fRows);
  if (percent != fLastPercent && c.Progress.fOnProgress) c.Progress.fOnProgress(c.Progress.Sender, percent);
  fLastPercent = percent;
}

bool TPixelDecoder::Allocate(TPxPixelFormat Format) {
  if (c.Bitmap->Allocate(c.Width, c.Height, Format)) return true;
  Fail();
  return false;
}

// Leaves the stream at the first byte of the requested frame, or of its fragment, and sets
// fFragmentLength. False means that the structure or the lengths do not fit the file.
bool TPixelDecoder::LocateFrame(TSyntax Syntax) {
  TIOParamsVals& params = *c.IOParams;
  // An index outside the file is moved to the nearest frame, and the result is written back to the
  // parameters: index 9 of 5 frames becomes 4. A frame count of 0 gives index 0.
  const int index = std::clamp(params.GetImageIndex(), 0, std::max(c.FrameCount - 1, 0));
  params.SetImageIndex(index);
  // Telling items from plain data consumes four bytes, so the start is kept for plain data to be
  // read again from there.
  const int64_t valueStart = c.Position();
  const uint16_t group = c.Read16(false);
  const uint16_t element = c.Read16(false);
  if (group == kItemGroup && element == kItemElement) {
    // Encapsulated: the basic offset table, then one item per fragment.
    const uint32_t tableLength = c.Read32(false);
    // The length comes from the file and may be as large as 4 GB; it is checked before the table
    // is allocated.
    if (tableLength > Remaining()) return false;
    std::vector<uint8_t> table(tableLength);
    c.ReadBytes(table.data(), tableLength);
    const int64_t firstItem = c.Position();
    // Entries take four bytes each. A 12-byte table in a file of 5 frames gives 3 offsets, so
    // index 3 takes the walk below instead.
    const uint32_t offsets = std::min<uint32_t>(tableLength / 4, static_cast<uint32_t>(c.FrameCount));
    if (static_cast<uint32_t>(index) < offsets) {
      // Offsets count from the first item after the table.
      const uint32_t offset = LoadLE32(table.data() + 4 * static_cast<size_t>(index));
      if (offset > c.StreamSize - firstItem) return false;
      c.Seek(firstItem + offset);
    } else {
      // Without a table entry each frame is taken to be one item, so index items are skipped by
      // their lengths, each header being checked on the way.
      for (int i = 0; i < index; ++i) {
        if (c.Read16(false) != kItemGroup || c.Read16(false) != kItemElement) return false;
        const uint32_t length = c.Read32(false);
        if (length > Remaining()) return false;
        c.Seek(c.Position() + length);
      }
    }
    // By either route the stream should now be at an item header. The two reads rely on || working
    // left to right: group first, then element.
    if (c.Read16(false) != kItemGroup || c.Read16(false) != kItemElement) return false;
    fFragmentLength = c.Read32(false);
  } else {
    c.Seek(valueStart);
    if (Syntax == TSyntax::Native) {
      // The frame size is needed to step over earlier frames. A channel size of 0 or less makes it
      // 0, and reading then starts at the first frame.
      const int64_t frameSize = int64_t{c.Width} * c.Height * c.SamplesPerPixel * std::max(c.BytesPerChannel, 0);
      // The frames before the one asked for must lie in the file; a frame of
      // 16-bit counts (up to 2^61 bytes) times its index may pass 64 bits.
      if (frameSize > 0 && index > Remaining() / frameSize) return false;
      c.Seek(valueStart + frameSize * index);
    }
    fFragmentLength = 0;
  }
  // The fragment must end inside the file. For plain data the length is 0, so this only asks that
  // the start does.
  return c.StreamSize >= c.Position() + fFragmentLength;
}

// Attributes are checked first, then the frame is located, then one decoder runs. The positive
// width and height established here are what the later products and casts to size_t rest on.
void TPixelDecoder::Decode() {
  const TSyntax syntax = SyntaxOf(c.TransferSyntax);
  fPalette = fPhotometric == "PALETTE COLOR";
  if (syntax == TSyntax::Mpeg || c.Width <= 0 || c.Height <= 0 || c.SamplesPerPixel < 1) {
    Fail();
    return;
  }
  if (!LocateFrame(syntax)) {
    Fail();
    return;
  }
  switch (syntax) {
    case TSyntax::Native:
    case TSyntax::Other:
      // Item-encapsulated data of a syntax this reader has no decoder for
      // were refused above.
      if (fFragmentLength > 0) {
        Fail();
        return;
      }
      DecodeNative();
      return;
    case TSyntax::Rle:
      DecodeRle();
      return;
    case TSyntax::Baseline:
    case TSyntax::Jpeg2000:
      DecodeJpeg(syntax);
      return;
    case TSyntax::Lossless:
      DecodeLossless();
      return;
    // Refused at the top of Decode; the case keeps the switch complete.
    case TSyntax::Mpeg:
      return;
  }
}

// Callers compare Count with Remaining beforehand, since the buffer is allocated whole.
std::vector<uint8_t> TPixelDecoder::ReadFrameBytes(int64_t Count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Count));
  const int64_t start = c.Position();
  // Big-endian OW data of 8-bit samples hold two samples per word, each
  // word's bytes swapped; words are counted from the value's start.
  if (c.LittleEndian || c.PixelDataVR != "OW" || c.BitsAllocated > 8) {
    c.ReadBytes(bytes.data(), Count);
    return bytes;
  }
  // 1 when the frame starts in the middle of a word. A second frame of 3 x 3 bytes starts at
  // offset 9, so reading begins at 8, the pairs are swapped, and the nine bytes from position 1 on
  // are returned.
  const int64_t lead = (start - c.PixelDataStart) % 2;
  // The extra byte makes room for the other half of the last word, whose byte is needed when the
  // frame ends mid-word.
  std::vector<uint8_t> words(static_cast<size_t>(Count + lead + 1), 0);
  c.Seek(start - lead);
  // The widened range may pass the end of the stream; the read is cut there and the remaining
  // bytes stay zero.
  c.ReadBytes(words.data(), std::min<int64_t>(static_cast<int64_t>(words.size()), c.StreamSize - (start - lead)));
  for (size_t i = 0; i + 1 < words.size(); i += 2) std::swap(words[i], words[i + 1]);
  std::copy(words.begin() + lead, words.begin() + lead + Count, bytes.begin());
  return bytes;
}

// Dividing by 257 takes 16-bit entries to bytes exactly at both ends: 65535 gives 255 and 0 gives
// 0. An index beyond a map gives 0. The members are filled blue first, as in a 24-bit row.
TRGB TPixelDecoder::PaletteColour(int Index) const {
  auto entry = [Index](const std::vector<uint16_t>& map) -> uint8_t {
    return static_cast<size_t>(Index) < map.size() ? static_cast<uint8_t>(map[static_cast<size_t>(Index)] / 257) : 0;
  };
  return TRGB{entry(c.BMap), entry(c.GMap), entry(c.RMap)};
}

// Keeps the 16-bit entries whole. Here red comes first, unlike in PaletteColour.
TRGB48 TPixelDecoder::PaletteColour48(int Index) const {
  auto entry = [Index](const std::vector<uint16_t>& map) -> uint16_t {
    return static_cast<size_t>(Index) < map.size() ? map[static_cast<size_t>(Index)] : 0;
  };
  return TRGB48{entry(c.RMap), entry(c.GMap), entry(c.BMap)};
}

// ---------------------------------------------------------------------------
// Native samples

void TPixelDecoder::DecodeNative() {
  const int width = c.Width;
  const int height = c.Height;
  const int64_t pixels = int64_t{width} * height;
  const int bitsStored = c.BitsStored;
  const bool swap = !c.LittleEndian;
  // The shift of 8 - bitsStored further down relies on at least one stored bit.
  if (bitsStored < 1) {
    Fail();
    return;
  }
  if (c.SamplesPerPixel == 1 && bitsStored > 8) {
    if (c.BitsAllocated == 12 && bitsStored == 12 && !fPalette) {
      // Packed pairs: three bytes hold two samples, the stream running on
      // from row to row.
      const int64_t need = (pixels * 3 + 1) / 2;
      TAllowanceHold packedHold;
      // The data size is checked first, then the bitmap and the allowance are obtained, and only
      // after that is the packed buffer created. For 9 samples, need is (27 + 1) / 2 = 14 bytes.
      if (need > Remaining() || !Allocate(px16g) || !packedHold.Hold(need)) {
        Fail();
        return;
      }
      std::vector<uint8_t> packed(static_cast<size_t>(need));
      c.ReadBytes(packed.data(), need);
      BeginRows(height);
      int64_t i = 0;
      for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(c.Bitmap->GetScanline(y));
        for (int x = 0; x < width; ++x, ++i) {
          // The counter i runs across rows without a reset, so with an odd width a row can start
          // with the second sample of a pair.
          const uint8_t* p = packed.data() + (i / 2) * 3;
          // Bytes 0x34 0x12 0x56 give 0x234 for the first sample (low nibble of the middle byte on
          // top) and 0x561 for the second (high nibble at the bottom).
          row[x] = i % 2 == 0 ? static_cast<uint16_t>(p[0] | (p[1] & 0x0F) << 8)
                              : static_cast<uint16_t>(p[1] >> 4 | (i / 2 * 3 + 2 < need ? p[2] << 4 : 0));
        }
        RowDone();
      }
      MapGray16();
      return;
    }
    if (bitsStored > 16 || c.BitsAllocated > 16) {
      Fail();  // no layout holds such samples
      return;
    }
    // Palette pictures become 48-bit so that their 16-bit entries lose nothing.
    if (pixels * 2 > Remaining() || !Allocate(fPalette ? px48RGB : px16g)) {
      Fail();
      return;
    }
    std::vector<uint8_t> line(static_cast<size_t>(width) * 2);
    BeginRows(height);
    for (int y = 0; y < height; ++y) {
      c.ReadBytes(line.data(), static_cast<int64_t>(line.size()));
      uint8_t* row = c.Bitmap->GetScanline(y);
      for (int x = 0; x < width; ++x) {
        // The bytes are combined by the file's order, and the word is then stored in the machine's
        // own order, as Map16 expects.
        const uint16_t v = swap ? LoadBE16(line.data() + 2 * x) : LoadLE16(line.data() + 2 * x);
        if (fPalette) {
          const TRGB48 colour = PaletteColour48(v);
          std::memcpy(row + 6 * static_cast<size_t>(x), &colour, 6);
        } else {
          std::memcpy(row + 2 * static_cast<size_t>(x), &v, 2);
        }
      }
      RowDone();
    }
    // Palette entries are already display colours, so the gray mapping does not apply to them.
    if (!fPalette) MapGray16();
    return;
  }
  if (c.SamplesPerPixel == 1) {
    // One byte per sample; a 16-bit allocation holds it in its low byte.
    const int step = c.BitsAllocated == 16 ? 2 : 1;
    // The picture being read holds the frame's bytes beside its container.
    TAllowanceHold frameHold;
    if (pixels * step > Remaining() || !Allocate(fPalette ? px24RGB : px8g) || !frameHold.Hold(pixels * step)) {
      Fail();
      return;
    }
    // Moves short samples to the top of the byte: with 6 bits stored the shift is 2, and 63
    // becomes 252. Bits above the stored ones fall away in the cast. The depth is 1 to 8 here, so
    // the shift is 0 to 7.
    const int shift = 8 - bitsStored;
    const std::vector<uint8_t> frame = ReadFrameBytes(pixels * step);
    BeginRows(height);
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = frame.data() + static_cast<size_t>(y) * width * step;
      uint8_t* row = c.Bitmap->GetScanline(y);
      for (int x = 0; x < width; ++x) {
        // ReadFrameBytes leaves 16-bit allocations unswapped, so in big-endian data the low byte
        // is the second of the pair.
        const uint8_t stored =
            step == 2 && swap ? line[2 * static_cast<size_t>(x) + 1] : line[static_cast<size_t>(x) * step];
        const auto value = static_cast<uint8_t>(stored << shift);
        if (fPalette) {
          const TRGB colour = PaletteColour(value);
          std::memcpy(row + 3 * static_cast<size_t>(x), &colour, 3);
        } else {
          row[x] = value;
        }
      }
      RowDone();
    }
    if (!fPalette) InvertMonochrome1();
    return;
  }
  if (c.SamplesPerPixel == 3 && bitsStored <= 8 && c.BitsAllocated <= 8) {
    TAllowanceHold frameHold;
    if (pixels * 3 > Remaining() || !Allocate(px24RGB) || !frameHold.Hold(pixels * 3)) {
      Fail();
      return;
    }
    const std::vector<uint8_t> frame = ReadFrameBytes(pixels * 3);
    if (c.PlanarConfiguration == 1) {
      // Three planes: red, then green, then blue.
      BeginRows(height * 3);
      for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < height; ++y) {
          const uint8_t* line = frame.data() + static_cast<size_t>(plane) * pixels + static_cast<size_t>(y) * width;
          uint8_t* row = c.Bitmap->GetScanline(y);
          // Bitmap rows hold blue, green, red, so plane 0 (red) lands on byte 2 of each pixel and
          // plane 2 (blue) on byte 0.
          for (int x = 0; x < width; ++x) row[3 * static_cast<size_t>(x) + 2 - plane] = line[x];
          RowDone();
        }
      }
    } else {
      BeginRows(height);
      for (int y = 0; y < height; ++y) {
        // Interleaved samples arrive red first and are turned into the bitmap's blue-first order.
        CopyRowSwapRedBlue(c.Bitmap->GetScanline(y), frame.data() + static_cast<size_t>(y) * width * 3, width);
        RowDone();
      }
    }
    return;
  }
  Fail();  // a layout no decoder produces
}

// ---------------------------------------------------------------------------
// RLE

void TPixelDecoder::DecodeRle() {
  const int bitsStored = c.BitsStored;
  // One segment is needed per byte of a pixel; 0 marks a combination that is refused.
  int segments = 0;
  if (c.SamplesPerPixel == 1 && bitsStored >= 1 && bitsStored <= 8) segments = 1;
  if (c.SamplesPerPixel == 1 && bitsStored > 8 && bitsStored <= 16) segments = 2;
  if (c.SamplesPerPixel == 3 && bitsStored >= 1 && bitsStored <= 8 && !fPalette) segments = 3;
  const int64_t header = c.Position();
  if (segments == 0 || fFragmentLength < kRleHeaderSize) {
    Fail();
    return;
  }
  const uint32_t count = c.Read32(false);
  std::array<uint32_t, kRleMaxSegments> offsets{};
  // All 15 offsets are read whatever the count says, which keeps the header a fixed 64 bytes.
  for (uint32_t& offset : offsets) offset = c.Read32(false);
  // Segments beyond those needed are tolerated and ignored; too few are refused.
  if (count < static_cast<uint32_t>(segments)) {
    Fail();
    return;
  }
  const auto pixels = static_cast<size_t>(int64_t{c.Width} * c.Height);
  // The picture being read holds the planes beside its container.
  TAllowanceHold planesHold;
  if (!planesHold.Hold(static_cast<int64_t>(pixels) * segments)) {
    Fail();
    return;
  }
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(segments));
  for (int s = 0; s < segments; ++s) {
    // A segment runs to the next one, or to the end of the fragment.
    const int64_t begin = offsets[static_cast<size_t>(s)];
    // With offsets 64 and 1000 in a fragment of 1800 bytes, segment 0 takes 936 bytes and segment
    // 1 takes 800. A following offset past the fragment is cut to its end.
    const int64_t end = s + 1 < static_cast<int>(count) && s + 1 < kRleMaxSegments
                            ? std::min<int64_t>(offsets[static_cast<size_t>(s) + 1], fFragmentLength)
                            : fFragmentLength;
    // Also refuses offsets that are out of order or past the fragment, for which end - begin would
    // not be a positive size.
    if (begin < kRleHeaderSize || begin >= end) {
      Fail();
      return;
    }
    std::vector<uint8_t> packed(static_cast<size_t>(end - begin));
    // Offsets count from the start of the RLE header, not from the end of it.
    c.Seek(header + begin);
    c.ReadBytes(packed.data(), end - begin);
    // PackBits cannot expand a byte pair beyond 128 bytes: data that cannot
    // fill the plane are refused before it is allocated.
    if (static_cast<int64_t>(packed.size()) * 64 < static_cast<int64_t>(pixels)) {
      Fail();
      return;
    }
    // Zero-filled first, so a segment that expands to too few bytes leaves zeros in the rest of
    // its plane.
    planes[static_cast<size_t>(s)].assign(pixels, 0);
    ExpandRle(packed, planes[static_cast<size_t>(s)]);
  }
  const int width = c.Width;
  const int height = c.Height;
  if (segments == 2) {
    if (!Allocate(px16g)) return;
    BeginRows(height);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(c.Bitmap->GetScanline(y));
      const size_t at = static_cast<size_t>(y) * width;
      // The first segment carries the high bytes: 0x01 and 0x2C make 300.
      for (int x = 0; x < width; ++x) row[x] = static_cast<uint16_t>(planes[0][at + x] << 8 | planes[1][at + x]);
      RowDone();
    }
    MapGray16();
    return;
  }
  if (!Allocate(segments == 1 && !fPalette ? px8g : px24RGB)) return;
  BeginRows(height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = c.Bitmap->GetScanline(y);
    const size_t at = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (segments == 3) {
        // Segments come as red, green, blue and are stored in reverse for the bitmap.
        row[3 * x] = planes[2][at + x];
        row[3 * x + 1] = planes[1][at + x];
        row[3 * x + 2] = planes[0][at + x];
      } else if (fPalette) {
        const TRGB colour = PaletteColour(static_cast<uint8_t>(planes[0][at + x] << (8 - c.BitsStored)));
        std::memcpy(row + 3 * static_cast<size_t>(x), &colour, 3);
      } else {
        row[x] = planes[0][at + x];
      }
    }
    RowDone();
  }
  if (!fPalette) MapGray8();
}

// ---------------------------------------------------------------------------
// JPEG family

void TPixelDecoder::DecodeJpeg(TSyntax Syntax) {
  TPxBitmap& bitmap = *c.Bitmap;
  if (Syntax == TSyntax::Jpeg2000 && c.SamplesPerPixel == 1 && c.BitsStored > 8) {
    // Deep gray pixels keep their depth, as native ones do.
    ReadJ2kStreamGray16(*c.Stream, bitmap, c.Progress);
    if (!Aborting() && FrameFits()) MapGray16();
    return;
  }
  TIOParamsVals params(c.IOParams->ImageIO());
  if (Syntax == TSyntax::Baseline) {
    ReadJpegStream(*c.Stream, nullptr, bitmap, params, c.Progress, false, false, false, false, false, false, -1, true);
  } else {
    ReadJ2kStream(*c.Stream, bitmap, params, c.Progress, false);
  }
  // An aborted read may have left no usable picture, so nothing is touched after it. Colour frames
  // are finished as the reader delivered them.
  if (Aborting() || !FrameFits() || c.SamplesPerPixel != 1) return;
  // One gray sample per pixel: a picture the decoder gave as gray colour
  // is mapped as gray bytes.
  if (bitmap.GetPixelFormat() == px24RGB) bitmap.SetPixelFormat(px8g);
  if (bitmap.GetPixelFormat() == px8g) MapGray8();
}

void TPixelDecoder::DecodeLossless() {
  const int width = c.Width;
  const int height = c.Height;
  // pxnull stands for a combination of samples and depth that is refused below.
  TPxPixelFormat format = pxnull;
  if (c.SamplesPerPixel == 1 && c.BitsStored >= 1 && c.BitsStored <= 8) format = px8g;
  if (c.SamplesPerPixel == 1 && c.BitsStored > 8 && c.BitsStored <= 16) format = px16g;
  if (c.SamplesPerPixel == 3 && c.BitsStored >= 1 && c.BitsStored <= 8) format = px24RGB;
  // Plain data carry no length of their own, so the rest of the stream serves as the limit.
  const int64_t length = fFragmentLength > 0 ? fFragmentLength : Remaining();
  const int64_t samples = int64_t{width} * height * c.SamplesPerPixel;
  // A lossless stream cannot code a sample in less than one bit.
  TAllowanceHold samplesHold;
  // For 10000 samples at least 1250 bytes must be present, which stops a tiny file from claiming
  // huge buffers. Samples above 8 bits count two bytes each.
  if (format == pxnull || samples > length * 8 || !samplesHold.Hold(samples * (format == px16g ? 2 : 1))) {
    Fail();
    return;
  }
  // One of the two buffers is sized and the other stays empty, according to the output format.
  std::vector<uint16_t> words(format == px16g ? static_cast<size_t>(samples) : 0);
  std::vector<uint8_t> bytes(format == px16g ? 0 : static_cast<size_t>(samples));
  TLosslessJpegFrame frame;
  const bool decoded =
      DecodeLosslessJpeg(*c.Stream, words, bytes, c.Progress.fOnProgress, c.Progress.Sender, length, &frame);
  // A frame of another process, or of another size, is no picture of this file.
  if (!decoded || !frame.Lossless || frame.SamplesPerLine != width || frame.Lines != height ||
      frame.Components != c.SamplesPerPixel || !Allocate(format)) {
    Fail();
    return;
  }
  // Counted in samples, not bytes, hence the doubled length when words are copied.
  const size_t line = static_cast<size_t>(width) * c.SamplesPerPixel;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = c.Bitmap->GetScanline(y);
    if (format == px16g)
      std::memcpy(row, words.data() + line * y, line * 2);
    else
      std::memcpy(row, bytes.data() + line * y, line);
  }
  if (format == px8g) MapGray8();
  if (format == px16g) MapGray16();
  // The decoded samples are in red, green, blue order and are rearranged for the bitmap in place.
  if (format == px24RGB) ReorderRGBChannels(*c.Bitmap, "RGB", c.Progress.Sender, c.Progress.fOnProgress);
}

// ---------------------------------------------------------------------------
// Display mapping

double TPixelDecoder::ModalityAndWindow(double Stored, double Full) const {
  double v = Stored * c.RescaleSlope + c.RescaleIntercept;
  // A value of -1 in either field stands for no window, and the rescaled value is returned without
  // being limited to Full.
  if (c.WindowCenter == -1 || c.WindowWidth == -1) return v;
  const double center = c.WindowCenter - 0.5;
  if (c.WindowWidth <= 1) return v <= center ? 0 : Full;  // a threshold
  const double half = (c.WindowWidth - 1) / 2;
  // With center 40, width 400 and Full 255, center becomes 39.5 and half 199.5, so the limits are
  // -160 and 239. A value of 40 gives (0.5 / 399 + 0.5) * 255, about 127.8.
  const double lower = std::trunc(center - half);
  const double upper = std::trunc(center + half);
  if (v <= lower) return 0;
  if (v >= upper) return Full;
  return ((v - center) / (c.WindowWidth - 1) + 0.5) * Full;
}

// Every value a sample can hold is mapped once: v (rescaled and windowed),
// moved up by the smallest v of the image when that is negative, then
// stretched to the full range.
void TPixelDecoder::Map16() {
  TPxBitmap& bitmap = *c.Bitmap;
  const int width = bitmap.GetWidth();
  const bool isSigned = c.PixelRepresentation == 1;
  // Marks the values that occur, so that absent ones affect neither the lowest value nor the
  // stretch.
  std::vector<bool> present(65536, false);
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(bitmap.GetScanline(y));
    for (int x = 0; x < width; ++x) present[row[x]] = true;
  }
  std::vector<double> v(65536, 0);
  // Starting from 0 means that an image without negative values is not shifted.
  double lowest = 0;
  for (int s = 0; s < 65536; ++s) {
    if (!present[static_cast<size_t>(s)]) continue;
    // Signed data are reinterpreted bit for bit: 0xFFFF stands for -1.
    const double stored = isSigned ? static_cast<int16_t>(s) : s;
    v[static_cast<size_t>(s)] = ModalityAndWindow(stored, 65535);
    lowest = std::min(lowest, v[static_cast<size_t>(s)]);
  }
  std::vector<uint16_t> map(65536, 0);
  int smallest = 65535;
  int largest = 0;
  for (int s = 0; s < 65536; ++s) {
    if (!present[static_cast<size_t>(s)]) continue;
    // With slope 1, intercept -1024 and no window, stored 0 and 2024 become -1024 and 1000;
    // subtracting the lowest gives 0 and 2024. Unwindowed values may still exceed the range, hence
    // the clamp.
    const int t = static_cast<int>(std::clamp(std::trunc(v[static_cast<size_t>(s)] - lowest), 0.0, 65535.0));
    map[static_cast<size_t>(s)] = static_cast<uint16_t>(t);
    smallest = std::min(smallest, t);
    largest = std::max(largest, t);
  }
  // An image of a single value is left unstretched, which also avoids a division by zero.
  if (largest > smallest) {
    for (int s = 0; s < 65536; ++s) {
      uint16_t& m = map[static_cast<size_t>(s)];
      // Continuing with 0 to 2024, stored 1012 becomes 1012 * 65535 / 2024, cut to 32767.
      if (present[static_cast<size_t>(s)]) m = static_cast<uint16_t>((m - smallest) * 65535.0 / (largest - smallest));
    }
  }
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    auto* row = reinterpret_cast<uint16_t*>(bitmap.GetScanline(y));
    for (int x = 0; x < width; ++x) row[x] = map[row[x]];
  }
}

// The byte counterpart of Map16, with 255 as full range. BytesPerRow must not exceed a bitmap row,
// as it bounds both the reading and the writing.
void TPixelDecoder::Map8(int BytesPerRow) {
  TPxBitmap& bitmap = *c.Bitmap;
  const bool isSigned = c.PixelRepresentation == 1;
  std::array<bool, 256> present{};
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < BytesPerRow; ++x) present[row[x]] = true;
  }
  std::array<double, 256> v{};
  double lowest = 0;
  for (int s = 0; s < 256; ++s) {
    if (!present[static_cast<size_t>(s)]) continue;
    const double stored = isSigned ? static_cast<int8_t>(s) : s;
    v[static_cast<size_t>(s)] = ModalityAndWindow(stored, 255);
    lowest = std::min(lowest, v[static_cast<size_t>(s)]);
  }
  std::array<uint8_t, 256> map{};
  int smallest = 255;
  int largest = 0;
  for (int s = 0; s < 256; ++s) {
    if (!present[static_cast<size_t>(s)]) continue;
    const int t = static_cast<int>(std::clamp(std::trunc(v[static_cast<size_t>(s)] - lowest), 0.0, 255.0));
    map[static_cast<size_t>(s)] = static_cast<uint8_t>(t);
    smallest = std::min(smallest, t);
    largest = std::max(largest, t);
  }
  if (largest > smallest) {
    for (int s = 0; s < 256; ++s) {
      uint8_t& m = map[static_cast<size_t>(s)];
      // If the shifted values run from 10 to 60, then 35 becomes 25 * 255 / 50, cut to 127.
      if (present[static_cast<size_t>(s)]) m = static_cast<uint8_t>((m - smallest) * 255.0 / (largest - smallest));
    }
  }
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < BytesPerRow; ++x) row[x] = map[row[x]];
  }
}

// In MONOCHROME1 the lowest value is shown white, so the finished gray rows are inverted; other
// photometric types pass unchanged.
void TPixelDecoder::InvertMonochrome1() {
  if (fPhotometric != "MONOCHROME1") return;
  TPxBitmap& bitmap = *c.Bitmap;
  // The length is in bytes, so 16-bit rows count double.
  const int bytes = bitmap.GetPixelFormat() == px16g ? bitmap.GetWidth() * 2 : bitmap.GetWidth();
  for (int y = 0; y < bitmap.GetHeight(); ++y) InvertBytes(bitmap.GetScanline(y), bytes);
}

}  // namespace

// Works out the bitmap format and the memory that decoding will need from the attributes alone,
// without touching the stream. Its branches mirror those of the decoders, so a change of format or
// buffer there must be repeated here.
TDicomLoad DicomLoadOf(const TDICOMContext& c) {
  const TSyntax syntax = SyntaxOf(c.TransferSyntax);
  const bool palette = Trimmed(c.PhotometricInterpretation) == "PALETTE COLOR";
  const int64_t width = c.Width;
  const int64_t height = c.Height;
  const int64_t pixels = MultiplyBytes(width, height);
  const bool one = c.SamplesPerPixel == 1;
  const bool deep = c.BitsStored > 8;
  TDicomLoad load;
  // Adds the working memory used beside the bitmap to the bitmap's own size and returns the filled
  // result.
  const auto with = [&](TPxPixelFormat Format, int64_t Beside) {
    load.Format = Format;
    load.Bytes = AddBytes(ContainerBytes(width, height, Format), Beside);
    return load;
  };
  // Combinations that no branch covers return the load as it was default-constructed.
  if (width <= 0 || height <= 0 || c.SamplesPerPixel < 1 || c.BitsStored < 1 || c.BitsStored > 16) return load;
  switch (syntax) {
    case TSyntax::Native:
    case TSyntax::Other:
      if (one && deep && c.BitsAllocated == 12 && c.BitsStored == 12 && !palette)
        return with(px16g, (pixels * 3 + 1) / 2);                                        // the packed pairs
      if (one && deep) return with(palette ? px48RGB : px16g, MultiplyBytes(width, 2));  // a row
      // The frame's bytes.
      if (one) return with(palette ? px24RGB : px8g, MultiplyBytes(pixels, c.BitsAllocated == 16 ? 2 : 1));
      if (c.SamplesPerPixel == 3 && !deep) return with(px24RGB, MultiplyBytes(pixels, 3));
      return load;
    case TSyntax::Rle: {
      // The decompressed planes and the one being read.
      const int segments = one ? (deep ? 2 : 1) : c.SamplesPerPixel == 3 && !deep && !palette ? 3 : 0;
      if (segments == 0) return load;
      // Same choice as in DecodeRle: two segments give 16-bit gray, one gives 8-bit gray, and
      // palette or three segments give 24-bit colour.
      const TPxPixelFormat format = segments == 2 ? px16g : segments == 1 && !palette ? px8g : px24RGB;
      return with(format, MultiplyBytes(pixels, segments));
    }
    case TSyntax::Baseline:
      // The JPEG reader, in the file's layout: gray or 24-bit, and its rows.
      return with(one ? px8g : px24RGB, MultiplyBytes(width, 128));
    case TSyntax::Jpeg2000:
      // The JPEG 2000 decoder's 32-bit samples of each component.
      return with(one && deep ? px16g
                  : one       ? px8g
                              : px24RGB,
                  MultiplyBytes(MultiplyBytes(pixels, c.SamplesPerPixel), 4));
    case TSyntax::Lossless:
      // The decoded samples.
      if (c.SamplesPerPixel != 1 && c.SamplesPerPixel != 3) return load;
      return with(one ? (deep ? px16g : px8g) : px24RGB,
                  MultiplyBytes(MultiplyBytes(pixels, c.SamplesPerPixel), deep ? 2 : 1));
    case TSyntax::Mpeg:
      return load;
  }
  return load;
}

// Exceptions from reading, decoding or allocation end here and become the abort flag, so the
// caller has to test Context.Progress afterwards. The bitmap may then be partly filled.
void ReadDicomPixelData(TDICOMContext& Context) {
  try {
    TPixelDecoder(Context).Decode();
  } catch (const std::exception&) {
    SetAborting(Context.Progress);
  }
}

}  // namespace folio::imaging

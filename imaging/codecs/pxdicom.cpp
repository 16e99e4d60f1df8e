// The DICOM reader: the preamble, the element loop with its dictionary
// lookups, the tag list and the Image Pixel attributes.
#include "imaging/codecs/pxdicom.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>

#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {

// Walks a DICOM stream element by element, records each value it passes as a tag and hands the
// pixel data to the decoder. ReadDicomStream builds a TDICOMContext that the helpers share, and
// TDicomReader::Read drives the loop: tag, representation, length, value. Elements of group 0x0028
// set the context's image fields on the way, so they have to come before the pixel data that is
// decoded with them. This lookup supplies the representation, and with it the size of one value. A
// stream without a pixel data element yields only its tags and image count.
std::string_view DicomDictionaryVR(uint16_t Group, uint16_t Element) {
  const uint16_t range = Group & 0xFF00;
  // Even groups in these three ranges share the rows of the range's first group: 0x6002 is looked
  // up as 0x6000. Odd groups keep their number, so they do not borrow those rows.
  if ((range == 0x5000 || range == 0x6000 || range == 0x7F00) && Group % 2 == 0) Group = range;
  // The binary search relies on the table being sorted by group, then by element within a group; a
  // row out of order could become unfindable.
  int low = 0;
  int high = kDICOMDictionaryCount - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const TDICOMDictionaryRow& row = kDICOMDictionary[middle];
    if (row.Group == Group && row.Element == Element) return row.VR;
    if (row.Group < Group || (row.Group == Group && row.Element < Element))
      low = middle + 1;
    else
      high = middle - 1;
  }
  // For an explicit element, Read replaces this marker with the representation stored in the file.
  return "xs";
}

// ---------------------------------------------------------------------------
// Element readers

bool TDICOMContext::ReadBytes(void* Buffer, int64_t Count) {
  // A count of zero or less succeeds without touching Buffer, so an empty value needs no check by
  // the caller.
  if (Count <= 0) return true;
  const int64_t got = std::max<int64_t>(Stream->Read(Buffer, Count), 0);
  if (got == Count) return true;
  // A short read zeroes the rest of Buffer, and a negative result counts as nothing read.
  // ReadByte, Read16 and Read32 ignore the return value and depend on this: past the end they give
  // 0, not stray memory.
  std::memset(static_cast<uint8_t*>(Buffer) + got, 0, static_cast<size_t>(Count - got));
  return false;
}

uint8_t TDICOMContext::ReadByte() {
  uint8_t b = 0;
  ReadBytes(&b, 1);
  return b;
}

uint16_t TDICOMContext::Read16(bool Swap) {
  uint8_t b[2];
  ReadBytes(b, 2);
  return Swap ? LoadBE16(b) : LoadLE16(b);
}

uint32_t TDICOMContext::Read32(bool Swap) {
  uint8_t b[4];
  ReadBytes(b, 4);
  return Swap ? LoadBE32(b) : LoadLE32(b);
}

namespace {

constexpr int kPreambleSize = 128;
constexpr const char* kExplicitBigEndian = "1.2.840.10008.1.2.2";

// Representations whose explicit-VR elements carry two reserved bytes and a
// 32-bit length.
bool HasLongLength(const uint8_t* VR) {
  static constexpr const char* kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  return std::any_of(std::begin(kLong), std::end(kLong),
                     [VR](const char* vr) { return VR[0] == vr[0] && VR[1] == vr[1]; });
}

// Bytes per value, used by Read to turn a length into a count. The result is at least 1, which
// keeps that division valid; text and unlisted representations count in single bytes.
int ElementSize(std::string_view VR) {
  if (VR == "SS" || VR == "US") return 2;
  if (VR == "UL" || VR == "SL" || VR == "FL") return 4;
  if (VR == "FD") return 8;
  return 1;
}

bool IsCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }

std::string UpToZero(const std::string& Data) { return Data.substr(0, Data.find('\0')); }

// The first of the backslash-separated values as a decimal number; Default
// when there is none.
double FirstDecimal(const std::string& Data, double Default) {
  const std::string text = UpToZero(Data);
  return static_cast<double>(TextToFloatDef(text.substr(0, text.find('\\')), Default));
}

// An integer string (IS) without its padding; Default when it is none.
int IntegerText(const std::string& Data, int Default) {
  std::string text = UpToZero(Data);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return Default;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // std::from_chars accepts a minus sign but no plus, so a leading plus has to go first: " +12 "
  // becomes "12".
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12a" stops before the end and gives Default, as does a value
  // too large for int.
  return error == std::errc() && end == text.data() + text.size() ? value : Default;
}

// Reads one file into a context that it only refers to, so the context must outlive it. With
// fParamsOnly the elements are still walked and the parameters filled, but no pixels are decoded.
class TDicomReader {
public:
  TDicomReader(TDICOMContext& Context, bool ParamsOnly) : fContext(Context), fParamsOnly(ParamsOnly) {}
  void Read();

private:
  bool Aborting() const { return IsAborting(fContext.Progress); }
  void ReadPreamble();
  void WriteParameters();
  void DecodePixels(int64_t ValueStart);
  void ApplyImagePixelElement(int Element, int Number, const std::string& Data);
  std::vector<uint16_t> ReadLookupTable(const std::string& Data) const;

  TDICOMContext& fContext;
  bool fParamsOnly;
};

void TDicomReader::ReadPreamble() {
  const int64_t start = fContext.Position();
  char magic[4] = {};
  fContext.Seek(start + kPreambleSize);
  // The position is checked as well because a short stream may not reach the offset. On a match
  // the stream stands just behind the magic, 132 bytes after the start; otherwise it is rewound
  // and the elements are read from the very first byte.
  if (fContext.Position() == start + kPreambleSize && fContext.ReadBytes(magic, 4) &&
      std::memcmp(magic, "DICM", 4) == 0) {
    return;
  }
  fContext.Seek(start);
  fContext.Implicit = true;
}

void TDicomReader::WriteParameters() {
  TIOParamsVals& params = *fContext.IOParams;
  params.fBitsPerSample = fContext.BitsStored;
  params.fSamplesPerPixel = fContext.SamplesPerPixel;
  params.fWidth = params.fOriginalWidth = fContext.Width;
  params.fHeight = params.fOriginalHeight = fContext.Height;
  params.SetImageCount(fContext.FrameCount);
  const TDicomLoad load = DicomLoadOf(fContext);
  params.fLoadPixelFormat = load.Format;
  // Beside the pixels: the read's base and the elements read before them.
  params.fLoadBytes =
      load.Bytes > 0 ? AddBytes(load.Bytes, AddBytes(ReadBaseBytes(), params.fDICOM_Tags.HeldBytes())) : 0;
}

void TDicomReader::DecodePixels(int64_t ValueStart) {
  // Read may have moved on to later elements, so the stream is put back on the value first. The
  // parameters are written before decoding, from the fields collected so far, and are therefore
  // filled in both modes.
  fContext.Seek(ValueStart);
  fContext.PixelDataStart = ValueStart;
  WriteParameters();
  if (!fParamsOnly && fContext.Bitmap != nullptr) ReadDicomPixelData(fContext);
}

std::vector<uint16_t> TDicomReader::ReadLookupTable(const std::string& Data) const {
  // One entry per possible sample; the rest of a short table is 0.
  const int bits = std::clamp(fContext.BitsAllocated, 0, 16);
  std::vector<uint16_t> map(size_t{1} << bits, 0);
  // Whichever is shorter ends the copy: surplus table data is ignored, and an odd last byte is
  // dropped by the division.
  const size_t stored = std::min(map.size(), Data.size() / 2);
  for (size_t i = 0; i < stored; ++i)
    map[i] = fContext.LittleEndian ? LoadLE16(Data.data() + 2 * i) : LoadBE16(Data.data() + 2 * i);
  return map;
}

// Number holds the value only when the element has exactly one of 1, 2 or 4 bytes, otherwise 0;
// text and tables are taken from Data.
void TDicomReader::ApplyImagePixelElement(int Element, int Number, const std::string& Data) {
  switch (Element) {
    case 0x0002:
      fContext.SamplesPerPixel = Number;
      break;
    case 0x0004:
      fContext.PhotometricInterpretation = UpToZero(Data);
      break;
    case 0x0006:
      fContext.PlanarConfiguration = Number;
      break;
    case 0x0008:
      // A count below one names no frame: the file has one.
      fContext.FrameCount = std::max(IntegerText(Data, 1), 1);
      break;
    case 0x0010:
      fContext.Height = Number;
      break;
    case 0x0011:
      fContext.Width = Number;
      break;
    case 0x0100:
      fContext.BitsAllocated = Number;
      // Rounds up to whole bytes, so 12 bits need (12 + 7) / 8 = 2. The maximum keeps the larger
      // need of allocated and stored bits, whichever element comes first; each also stands in for
      // the other while that is still 0.
      fContext.BytesPerChannel = std::max(fContext.BytesPerChannel, (Number + 7) / 8);
      if (fContext.BitsStored == 0) fContext.BitsStored = Number;
      break;
    case 0x0101:
      fContext.BitsStored = Number;
      fContext.BytesPerChannel = std::max(fContext.BytesPerChannel, (Number + 7) / 8);
      if (fContext.BitsAllocated == 0) fContext.BitsAllocated = Number;
      break;
    case 0x0103:
      fContext.PixelRepresentation = Number;
      break;
    case 0x1050:
      fContext.WindowCenter = FirstDecimal(Data, -1);
      if (fContext.WindowCenter == 0) fContext.WindowCenter = -1;
      break;
    case 0x1051:
      fContext.WindowWidth = FirstDecimal(Data, -1);
      break;
    case 0x1052:
      fContext.RescaleIntercept = FirstDecimal(Data, -1);
      break;
    case 0x1053:
      fContext.RescaleSlope = FirstDecimal(Data, -1);
      break;
    case 0x1201:
      fContext.RMap = ReadLookupTable(Data);
      break;
    case 0x1202:
      fContext.GMap = ReadLookupTable(Data);
      break;
    case 0x1203:
      fContext.BMap = ReadLookupTable(Data);
      break;
    default:
      break;
  }
}

void TDicomReader::Read() {
  ReadPreamble();
  TPxDICOMTags& tags = fContext.IOParams->fDICOM_Tags;
  int64_t jfifValue = -1;
  bool pixelsRead = false;
  while (!Aborting() && fContext.Position() < fContext.StreamSize) {
    uint8_t tag[4];
    if (!fContext.ReadBytes(tag, 4)) break;
    uint16_t group = LoadLE16(tag);
    uint16_t element = LoadLE16(tag + 2);
    // Group 0x0002 stays little-endian even after its transfer syntax element has switched the
    // rest of the file to big-endian. The tag is thus read as little-endian first, to recognise
    // the group, and reread if swapping applies.
    const bool swap = group != 0x0002 && !fContext.LittleEndian;
    if (swap) {
      group = LoadBE16(tag);
      element = LoadBE16(tag + 2);
    }
    std::string vr(DicomDictionaryVR(group, element));
    uint8_t fileVR[2];
    fContext.ReadBytes(fileVR, 2);
    bool longLength = true;
    const bool explicitVR = group == 0x0002 || (IsCapital(fileVR[0]) && IsCapital(fileVR[1]));
    // The two bytes after the tag decide the layout. "US" is followed by a 16-bit length; "OW" by
    // two reserved bytes and a 32-bit length. Without a representation, or where the dictionary
    // says "!!", those two bytes already belong to a 32-bit length, hence the step back.
    if (explicitVR) {
      // Explicit VR; the dictionary's representation, where it has one, wins.
      if (vr == "xs") vr.assign(reinterpret_cast<const char*>(fileVR), 2);
      if (vr == "!!") {
        fContext.Seek(fContext.Position() - 2);
      } else if (HasLongLength(fileVR)) {
        fContext.Seek(fContext.Position() + 2);
      } else {
        longLength = false;
      }
    } else {
      fContext.Seek(fContext.Position() - 2);
    }
    // 0xFFFFFFFF (undefined length) and every other length above 2^31 - 1
    // count as negative.
    const int32_t length = longLength ? static_cast<int32_t>(fContext.Read32(swap)) : fContext.Read16(swap);
    const int size = length > 0 ? ElementSize(vr) : 0;
    const int count = length > 0 ? length / size : 0;

    if (group == 0x7FE0 && element == 0x0010) {
      const int64_t valueStart = fContext.Position();
      fContext.PixelDataStart = valueStart;
      fContext.PixelDataVR = explicitVR ? std::string(reinterpret_cast<const char*>(fileVR), 2) : std::string();
      // Looks at the first four bytes of the value and returns to its start, so that either branch
      // continues from there.
      uint8_t peek[4] = {};
      fContext.ReadBytes(peek, 4);
      fContext.Seek(valueStart);
      if (peek[0] == 0xFF && peek[1] == 0xD8 && peek[2] == 0xFF && peek[3] == 0xE0) {
        // A JPEG stream with a JFIF header stored as the value: read after
        // the elements that follow.
        jfifValue = valueStart;
      } else {
        DecodePixels(valueStart);
        pixelsRead = true;
        break;
      }
    }

    std::string data;
    int number = 0;
    // A negative length consumes nothing, so the loop goes on with the first element nested inside
    // the value.
    if (length > 0 && length < fContext.StreamSize) {
      // Peeks at a single small value as a number, then rewinds so that the same bytes also land
      // in data.
      if (count == 1 && (size == 1 || size == 2 || size == 4)) {
        const int64_t valueStart = fContext.Position();
        number = size == 1   ? fContext.ReadByte()
                 : size == 2 ? fContext.Read16(swap)
                             : static_cast<int>(fContext.Read32(swap));
        fContext.Seek(valueStart);
      }
      // The value as far as the file holds it.
      const int64_t available = std::clamp<int64_t>(fContext.StreamSize - fContext.Position(), 0, length);
      data.assign(static_cast<size_t>(available), '\0');
      fContext.ReadBytes(data.data(), available);
      if (available < length) fContext.Seek(fContext.StreamSize);
      // Ends the data after the last whole value: five bytes of "US" make two values, and the byte
      // at index 4 becomes zero.
      if (static_cast<size_t>(size) * count < data.size()) data[static_cast<size_t>(size) * count] = '\0';
    }
    if (group == 0x0002 && element == 0x0010) {
      fContext.TransferSyntax = UpToZero(data);
      if (fContext.TransferSyntax == kExplicitBigEndian) fContext.LittleEndian = false;
    }
    if (group == 0x0028) ApplyImagePixelElement(element, number, data);
    // Must come last, since data is moved away here. The tag receives the declared length, which
    // can exceed the bytes held when the file is cut short.
    tags.AddTag(group, element, vr, std::move(data), length);
  }
  // The postponed JPEG value is decoded now, with image fields that may have been set by elements
  // behind it.
  if (!pixelsRead && jfifValue >= 0 && !Aborting()) DecodePixels(jfifValue);
  fContext.IOParams->SetImageCount(fContext.FrameCount);
}

}  // namespace

// Failures do not leave this function as standard exceptions: they set the abort flag, as does a
// refused memory hold. Reading parameters alone asks for a hold of 0 bytes.
void ReadDicomStream(TStream& Stream, TIOParamsVals& Params, TPxBitmap* Bitmap, bool ParamsOnly,
                     TProgressRec& Progress) {
  try {
    // What the read holds beside the picture, held while it lasts.
    const std::optional<TAllowanceHold> base = HoldReadBase(ParamsOnly ? 0 : ReadBaseBytes());
    if (!base) return SetAborting(Progress);
    TPxBufferedReadStream buffered(Stream, 8192, DefaultUseRelativePosition);
    TDICOMContext context;
    context.IOParams = &Params;
    context.Bitmap = Bitmap;
    context.Progress = Progress;
    context.Stream = &buffered;
    // The size is taken from the buffered stream because Read compares it with positions of that
    // same stream.
    context.StreamSize = buffered.GetSize();
    TDicomReader(context, ParamsOnly).Read();
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging

/*
 * Turns a maker note into a uniform little-endian directory in memory and builds a note in the
 * remembered layout from it again. ReadFromStream keeps the raw bytes, picks the layout by
 * signature, then rebuilds the entries and out-of-line values in fData, with offsets counted from
 * the start of that buffer. Update loads the buffer into the entry table of fTIFFEnv, which the
 * tag getters use, so it has to follow a change to fData. WriteToStream works from fData and
 * fEXIFMakerInfo; the raw bytes and the entry table play no part in it.
 */
#include "imaging/io/tagshandler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// A note longer than this is not written back.
constexpr int64_t kMaxWrittenNote = 65000;
// A maker note is read up to this size (real ones hold a few kilobytes).
constexpr int64_t kMaxNoteSize = 1 << 24;
// A larger count is taken as a sign that the bytes are not a directory, and the note is rejected.
constexpr int kMaxNoteEntries = 256;

// Length is stored because signatures may contain zero bytes, at which a string length would stop.
struct TKnownLayout {
  const char* Signature;
  size_t Length;
  TPxEXIFMakerNoteBase Base;
  TPxEXIFMakerNoteHeader Header;
  TPxEXIFMakerNoteByteOrder Order;
};

// Tried in this order; the first whose signature begins the note wins.
constexpr std::array<TKnownLayout, 8> kLayouts{{
    {"SONY CAM \0\0\0", 12, pxmnAbsolute, pxmnNONE, pxboFromEXIF},
    {"SONY DSC \0\0\0", 12, pxmnAbsolute, pxmnNONE, pxboFromEXIF},
    {"Nikon\0\x02\x10\0\0", 10, pxmnTIFFHeader, pxmnTIFF, pxboFromTIFFHeader},
    {"QVC\0\0\0", 6, pxmnAbsolute, pxmnNONE, pxboBigEndian},
    {"EPSON\0\x01\0", 8, pxmnAbsolute, pxmnNONE, pxboFromEXIF},
    {"Nikon\0\x01\0", 8, pxmnAbsolute, pxmnNONE, pxboFromEXIF},
    {"Panasonic\0\0\0", 12, pxmnAbsolute, pxmnNONE, pxboFromEXIF},
    {"FUJIFILM", 8, pxmnTIFFHeader, pxmnIFDOFFSET, pxboLittleEndian},
}};

// A note shorter than a signature matches on the bytes it has, yet info gets the full signature.
// The reader then starts past the note's end, and its range checks reject it. Without a match the
// default layout stays: no signature, directory at byte 0, byte order of the EXIF block.
TPxEXIFMakerNoteDeviceInfo LayoutOf(const std::string& Note) {
  TPxEXIFMakerNoteDeviceInfo info;
  for (const TKnownLayout& layout : kLayouts) {
    const size_t compared = std::min(Note.size(), layout.Length);
    if (std::memcmp(Note.data(), layout.Signature, compared) == 0) {
      info.signature.assign(layout.Signature, layout.Length);
      info.base = layout.Base;
      info.headerType = layout.Header;
      info.byteOrder = layout.Order;
      return info;
    }
  }
  return info;
}

// Every element of Count values of Type between byte orders (rationals are
// two 32-bit elements).
void SwapValues(uint8_t* Values, int64_t Count, int Type) {
  // Two rationals are 16 bytes and so four elements of 4, each reversed on its own; reversing all
  // 8 bytes would exchange numerator and denominator. Sizes below 2 return early, which also keeps
  // a size of 0 out of the division.
  const int64_t size = TiffTypeSize(Type);
  const int element = (Type == kTiffRational || Type == kTiffSRational) ? 4 : static_cast<int>(size);
  if (element < 2) return;
  const int64_t elements = Count * size / element;
  for (int64_t i = 0; i < elements; ++i) std::reverse(Values + i * element, Values + (i + 1) * element);
}

}  // namespace

// The stream must exist before Reset, which stores its raw pointer in fTIFFEnv.
TPxTagsHandler::TPxTagsHandler() : fData(std::make_unique<folio::TMemoryStream>()) { Reset(); }

void TPxTagsHandler::Reset() {
  fTIFFEnv.Intel = true;
  fTIFFEnv.Stream = fData.get();
  fTIFFEnv.StreamBase = 0;
  fTIFFEnv.IFD.clear();
}

void TPxTagsHandler::Clear() {
  fUnparsedData.clear();
  fEXIFMakerInfo = TPxEXIFMakerNoteDeviceInfo{};
  fData->Clear();
  Reset();
}

void TPxTagsHandler::Assign(const TPxTagsHandler& Source) {
  // Clear would otherwise empty the very data about to be copied.
  if (&Source == this) return;
  Clear();
  fData->WriteString(Source.fData->DataString());
  // The entries are rebuilt rather than copied with fTIFFEnv, whose Stream pointer would then
  // refer to Source's buffer. The raw bytes and the layout come after Clear, which resets both.
  Update();
  fUnparsedData = Source.fUnparsedData;
  fEXIFMakerInfo = Source.fEXIFMakerInfo;
}

void TPxTagsHandler::Update() {
  fTIFFEnv.IFD.clear();
  const std::string& data = fData->DataString();
  if (data.size() < 2) return;
  const uint16_t count = folio::LoadLE16(data.data());
  // The stored count is limited to the entries that fit: 26 bytes hold two, even if the count says
  // 5.
  const size_t present = std::min<size_t>(count, (data.size() - 2) / 12);
  fTIFFEnv.IFD.resize(present);
  for (size_t i = 0; i < present; ++i) {
    const char* e = data.data() + 2 + 12 * i;
    fTIFFEnv.IFD[i] =
        TTIFFTAG{folio::LoadLE16(e), folio::LoadLE16(e + 2), folio::LoadLE32(e + 4), folio::LoadLE32(e + 8)};
  }
}

void TPxTagsHandler::ReadFromStream(folio::TStream& Stream, int64_t Size, bool LittleEndian, int64_t StreamBase) {
  Clear();
  int64_t start = 0;
  try {
    start = Stream.GetPosition();
    const int64_t available = std::max<int64_t>(Stream.GetSize() - start, 0);
    // A negative or oversized Size is cut to what the stream still holds and to kMaxNoteSize
    // before memory is allocated for it. The second resize below drops the tail after a short
    // read.
    Size = std::clamp<int64_t>(Size, 0, std::min(available, kMaxNoteSize));
    fUnparsedData.resize(static_cast<size_t>(Size));
    fUnparsedData.resize(static_cast<size_t>(std::max<int64_t>(Stream.Read(fUnparsedData.data(), Size), 0)));
  } catch (const std::exception&) {
    Clear();
    return;
  }
  // note and bytes look straight into fUnparsedData, so each failure path returns right after
  // Clear.
  const std::string& note = fUnparsedData;
  const int64_t size = static_cast<int64_t>(note.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(note.data());
  if (size < 2) {
    Clear();
    return;
  }
  fEXIFMakerInfo = LayoutOf(note);
  TPxEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
  int64_t p = static_cast<int64_t>(info.signature.size());
  int64_t ownBase = 0;
  if (info.headerType == pxmnTIFF) {
    if (p + 8 > size) {
      Clear();
      return;
    }
    // Value offsets in this layout count from the TIFF header, just behind the signature, not from
    // the start of the note.
    ownBase = p;
    const bool intel = bytes[p] == 'I';
    info.TIFFHeader.Id = folio::LoadLE16(bytes + p);
    info.TIFFHeader.Ver = folio::Load16(bytes + p + 2, !intel);
    info.TIFFHeader.PosIFD = folio::Load32(bytes + p + 4, !intel);
    p += 8;
  } else if (info.headerType == pxmnIFDOFFSET) {
    if (p + 4 > size) {
      Clear();
      return;
    }
    // The field counts from 8 bytes before its own position: after an 8-byte signature, a value of
    // 12 gives 8 + 12 - 8 = 12, directly behind the 4-byte field.
    p += static_cast<int64_t>(folio::LoadLE32(bytes + p)) - 8;
  }
  bool little = LittleEndian;
  switch (info.byteOrder) {
    case pxboFromTIFFHeader:
      little = info.TIFFHeader.Id == kTiffIntelId;
      break;
    case pxboLittleEndian:
      little = true;
      break;
    case pxboBigEndian:
      little = false;
      break;
    case pxboFromEXIF:
      break;
  }
  // The directory must lie inside the note, its count be plausible.
  if (p < 0 || p + 2 > size) {
    Clear();
    return;
  }
  const int n = folio::Load16(bytes + p, !little);
  p += 2;
  if (n > kMaxNoteEntries || p + 12 * int64_t{n} > size) {
    Clear();
    return;
  }
  // Where the note begins among the offsets of the enclosing structure.
  const int64_t noteOffset = start - StreamBase;
  std::string directory(2 + 12 * static_cast<size_t>(n), '\0');
  folio::StoreLE16(directory.data(), static_cast<uint16_t>(n));
  std::string values;
  const uint32_t valuesAt = static_cast<uint32_t>(directory.size());
  for (int i = 0; i < n; ++i, p += 12) {
    const uint16_t tag = folio::Load16(bytes + p, !little);
    const uint16_t type = folio::Load16(bytes + p + 2, !little);
    uint32_t count = folio::Load32(bytes + p + 4, !little);
    // The product is formed in 64 bits, since a 32-bit count times the type size could wrap and
    // pass for a short inline value.
    const int64_t length = int64_t{count} * TiffTypeSize(type);
    std::array<uint8_t, 4> field{};
    if (length <= 4) {
      // The inline value, its elements turned little-endian.
      std::memcpy(field.data(), bytes + p + 8, 4);
      if (!little) SwapValues(field.data(), count, type);
    } else {
      const uint32_t offset = folio::Load32(bytes + p + 8, !little);
      const int64_t at = info.base == pxmnAbsolute ? int64_t{offset} - noteOffset : int64_t{offset} + ownBase;
      // The start is checked first, so size - at cannot be negative when the length is compared
      // with it.
      if (at >= 0 && at <= size && length <= size - at) {
        std::string value(note.data() + at, static_cast<size_t>(length));
        if (!little) SwapValues(reinterpret_cast<uint8_t*>(value.data()), count, type);
        // Offsets are rewritten for fData, where the values follow the directory: with two entries
        // the directory takes 2 + 24 bytes, so the first value lies at 26.
        folio::StoreLE32(field.data(), valuesAt + static_cast<uint32_t>(values.size()));
        values += value;
      } else {
        count = 0;  // a value outside the note is dropped
      }
    }
    char* e = directory.data() + 2 + 12 * i;
    folio::StoreLE16(e, tag);
    folio::StoreLE16(e + 2, type);
    folio::StoreLE32(e + 4, count);
    std::memcpy(e + 8, field.data(), 4);
  }
  fData->Clear();
  fData->WriteString(directory + values);
  Update();
}

int TPxTagsHandler::WriteToStream(folio::TStream& Stream) {
  const std::string& data = fData->DataString();
  if (data.size() < 2) return 0;
  const TPxEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
  // The note's own order where its layout fixes one, else little-endian
  // like the EXIF block around it.
  bool big = info.byteOrder == pxboBigEndian;
  if (info.headerType == pxmnTIFF) big = info.TIFFHeader.Id == kTiffMotorolaId;
  const int64_t start = Stream.GetPosition();
  std::string out = info.signature;
  if (info.headerType == pxmnTIFF) {
    uint8_t header[8];
    folio::StoreLE16(header, big ? kTiffMotorolaId : kTiffIntelId);
    folio::Store16(header + 2, 42, big);
    folio::Store32(header + 4, 8, big);
    out.append(reinterpret_cast<const char*>(header), 8);
  } else if (info.headerType == pxmnIFDOFFSET) {
    // The directory follows the offset field (the field counts 8 bytes
    // fewer than the distance from the signature's end, as it is read).
    uint8_t offset[4];
    // 12 is the value that the reader's formula turns back into the position right behind this
    // field.
    folio::StoreLE32(offset, 12);
    out.append(reinterpret_cast<const char*>(offset), 4);
  }
  const int n = std::min<int>(folio::LoadLE16(data.data()), static_cast<int>((data.size() - 2) / 12));
  const int64_t entriesAt = static_cast<int64_t>(out.size());
  // The directory is reserved with zeros first, so that values can be appended behind it while its
  // entries are filled in. The last 4 bytes are the TIFF link to a next directory, where zero
  // means none.
  out.resize(out.size() + 2 + 12 * static_cast<size_t>(n) + 4, '\0');
  folio::Store16(out.data() + entriesAt, static_cast<uint16_t>(n), big);
  // Value offsets count from the enclosing structure (start of this note
  // plus the position), from the note's own TIFF header, or from the note's
  // start when it has no header of its own: as they are read.
  int64_t base = -start;
  if (info.base == pxmnTIFFHeader) base = info.headerType == pxmnTIFF ? static_cast<int64_t>(info.signature.size()) : 0;
  for (int i = 0; i < n; ++i) {
    const char* e = data.data() + 2 + 12 * i;
    const uint16_t type = folio::LoadLE16(e + 2);
    const uint32_t count = folio::LoadLE32(e + 4);
    const int64_t length = int64_t{count} * TiffTypeSize(type);
    std::array<uint8_t, 4> field{};
    std::memcpy(field.data(), e + 8, 4);
    if (length > 4) {
      const uint32_t offset = folio::LoadLE32(e + 8);
      if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) <= data.size()) {
        // TIFF wants values at even offsets, hence the padding byte.
        if (out.size() % 2 != 0) out += '\0';
        // With start 500 and 60 bytes built so far, an absolute layout stores 560; behind a
        // 10-byte signature and a TIFF header it stores 50.
        folio::Store32(field.data(), static_cast<uint32_t>(static_cast<int64_t>(out.size()) - base), big);
        std::string value = data.substr(offset, static_cast<size_t>(length));
        if (big) SwapValues(reinterpret_cast<uint8_t*>(value.data()), count, type);
        out += value;
      } else {
        field.fill(0);
      }
    } else if (big) {
      SwapValues(field.data(), count, type);
    }
    // The pointer is taken only now because appending a value may have moved the buffer of out.
    char* entry = out.data() + entriesAt + 2 + 12 * i;
    folio::Store16(entry, folio::LoadLE16(e), big);
    folio::Store16(entry + 2, type, big);
    folio::Store32(entry + 4, count, big);
    std::memcpy(entry + 8, field.data(), 4);
  }
  // The whole note is built in memory first, so a refused one leaves the stream untouched.
  if (static_cast<int64_t>(out.size()) > kMaxWrittenNote) return 0;
  Stream.WriteString(out);
  return static_cast<int>(out.size());
}

std::string TPxTagsHandler::GetString(int Tag) {
  std::string text;
  TiffGetString(fTIFFEnv, Tag, true, text);
  // TIFF text ends in a zero byte that belongs to its count; the text is cut at the first one.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::string TPxTagsHandler::GetMiniString(int Tag) {
  std::string text;
  TiffGetMiniString(fTIFFEnv, Tag, text);
  return text;
}

}  // namespace folio::imaging

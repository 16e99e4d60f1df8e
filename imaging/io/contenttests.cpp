/*
 * Recognises image and media formats from their leading bytes, and for the TIFF family from the
 * tags of the first directory. Each Is... test examines the stream from its current position,
 * which need not be 0, and a TPositionKeeper puts that position back on return, so tests can be
 * tried one after another on the same stream. Fixed headers are read through ReadExactAt, which
 * turns short reads and stream exceptions into a plain false. ReadDcxPageTable is the exception:
 * it reads on from where the stream stands and leaves it moved.
 */
#include "imaging/io/contenttests.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "imaging/codecs/tiffdir.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int kReadAheadBytes = 1024;

// Puts the stream back where a test found it, whatever happens in between.
class TPositionKeeper {
public:
  // The position is captured here, so a test must create its keeper before it first reads or
  // seeks.
  explicit TPositionKeeper(folio::TStream& Stream) : fStream(Stream), fPosition(SafePosition(Stream)) {}
  // An exception leaving a destructor during unwinding would end the program, so a failed seek is
  // swallowed.
  ~TPositionKeeper() {
    try {
      fStream.Seek(fPosition, folio::TSeekOrigin::soBeginning);
    } catch (const std::exception&) {
      // A stream that cannot seek back has failed already; nothing to restore.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
  int64_t Position() const { return fPosition; }

private:
  // A failing or negative position becomes 0, and the test then looks at the start of the stream.
  static int64_t SafePosition(folio::TStream& Stream) {
    try {
      return std::max<int64_t>(Stream.GetPosition(), 0);
    } catch (const std::exception&) {
      return 0;
    }
  }
  folio::TStream& fStream;
  int64_t fPosition;
};

// Exactly Count bytes at Position, or false.
bool ReadExactAt(folio::TStream& Stream, int64_t Position, void* Buffer, int64_t Count) {
  // A short read counts as failure, though Buffer may be partly filled by then. On success the
  // stream stands just behind the bytes read, which IsDcxStream depends on.
  if (Position < 0) return false;
  try {
    if (Stream.Seek(Position, folio::TSeekOrigin::soBeginning) != Position) return false;
    return Stream.Read(Buffer, Count) == Count;
  } catch (const std::exception&) {
    return false;
  }
}

// A size that cannot be had is reported as 0, which fails the minimum-length checks of the icon,
// HD Photo and TIFF tests.
int64_t SizeOf(folio::TStream& Stream) {
  try {
    return std::max<int64_t>(Stream.GetSize(), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

// Loads the first directory of a TIFF structure that starts at Base.
bool LoadFirstDirectory(folio::TStream& Stream, int64_t Base, bool Intel, uint32_t FirstOffset, TTIFFEnv& Env) {
  // Env keeps a bare pointer to the stream, so the stream must outlive it; callers declare their
  // reader before the TTIFFEnv. FirstOffset counts from Base, not from the start of the stream.
  Env.Intel = Intel;
  Env.Stream = &Stream;
  Env.StreamBase = Base;
  return LoadTiffDirectory(FirstOffset, Env);
}

// Icons and cursors share this layout and differ only in the type word: 1 for icons, 2 for
// cursors.
bool IsIconDirectory(folio::TStream& Stream, uint16_t WantedType) {
  TPositionKeeper keep(Stream);
  const int64_t p = keep.Position();
  // A 6-byte header, one 16-byte entry and at least one byte of image make 23.
  if (SizeOf(Stream) - p < 23) return false;
  uint8_t header[6];
  if (!ReadExactAt(Stream, p, header, 6)) return false;
  const uint16_t count = LoadLE16(header + 4);
  if (LoadLE16(header) != 0 || LoadLE16(header + 2) != WantedType || count == 0) return false;
  // The entries are read in one block; each must name a non-empty image that
  // lies after itself.
  std::string entries(16 * static_cast<size_t>(count), '\0');
  // The count is a 16-bit word, so this block stays below 1 MiB whatever the header claims.
  if (!ReadExactAt(Stream, p + 6, entries.data(), static_cast<int64_t>(entries.size()))) return false;
  for (size_t i = 0; i < count; ++i) {
    const auto* e = reinterpret_cast<const uint8_t*>(entries.data()) + 16 * i;
    // Offsets count from the start of the directory. The first entry ends at 6 + 16 = 22, so its
    // image may start at 22 or later; for the second entry the bound is 38.
    const int64_t afterEntry = 6 + 16 * static_cast<int64_t>(i + 1);
    if (e[3] != 0 || LoadLE32(e + 8) == 0 || static_cast<int64_t>(LoadLE32(e + 12)) < afterEntry) return false;
  }
  return true;
}

// Tokens of a PBM/PGM/PPM header: runs of ASCII letters and digits; a "#"
// comment to the end of its line is one token.
class TPxmTokenizer {
public:
  explicit TPxmTokenizer(folio::TStream& Stream) : fReader(Stream, kReadAheadBytes, false) {}

  // False at the end of the stream or of the scanned header.
  bool Next(std::string& Token, bool& IsComment) {
    // Skips separators up to the next token or comment. A comment yields just "#", its text being
    // read and dropped, so a long comment costs no memory.
    Token.clear();
    IsComment = false;
    int c = 0;
    do {
      c = Get();
      if (c < 0) return false;
    } while (!IsTokenChar(c) && c != '#');
    if (c == '#') {
      IsComment = true;
      Token += '#';
      while ((c = Get()) >= 0 && c != '\r' && c != '\n') {
      }
      return true;
    }
    while (c >= 0 && IsTokenChar(c)) {
      // Longer tokens can be neither the magic nor a size; their length is
      // kept without their text.
      if (Token.size() < kMaxTokenText)
        Token += static_cast<char>(c);
      else
        fLongToken = true;
      c = Get();
    }
    // The character that ends a token is consumed. Only a "#" must be put back, so that "640#note"
    // gives the token 640 and then a comment.
    if (c == '#') Unget();
    return true;
  }
  // Reading the flag clears it, so it has to be called after every Next; otherwise a long token
  // would mark a later one as truncated.
  bool LastTokenTruncated() {
    const bool truncated = fLongToken;
    fLongToken = false;
    return truncated;
  }

private:
  static constexpr size_t kMaxTokenText = 16;
  // A header is small; a scan that finds no end within this many bytes is
  // not a PBM/PGM/PPM header.
  static constexpr int64_t kMaxHeaderBytes = 1 << 20;

  static bool IsTokenChar(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  // Returns the next byte or -1 at the end, at a failed read or at the header limit. A put-back
  // character comes first and is not counted twice. Exceptions of the reader pass through to
  // IsPxmStream, which catches them.
  int Get() {
    if (fPending >= 0) {
      const int c = fPending;
      fPending = -1;
      return c;
    }
    if (fScanned >= kMaxHeaderBytes) return -1;
    uint8_t byte = 0;
    if (fReader.Read(&byte, 1) != 1 || fReader.OverPosition()) return -1;
    ++fScanned;
    return byte;
  }
  // One slot is enough: Next puts back at most one character, and the following Get takes it
  // before reading on.
  void Unget() { fPending = '#'; }

  TPxBufferedReadStream fReader;
  int fPending = -1;
  int64_t fScanned = 0;
  bool fLongToken = false;
};

// Gives -1 for anything but a plain decimal number that fits an int. Ten digits at most keep the
// sum well inside 64 bits before the range check: 2147483647 passes, 2147483648 does not.
int PxmNumber(const std::string& Token, bool Truncated) {
  if (Truncated || Token.empty() || Token.size() > 10) return -1;
  int64_t value = 0;
  for (const char c : Token) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > INT32_MAX ? -1 : static_cast<int>(value);
}

}  // namespace

// Expects little-endian "II" and a first directory, found through the offset at byte 4, that holds
// all five tags below. Only their presence counts, not their values.
bool IsHdPhotoStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t p = keep.Position();
  if (SizeOf(Stream) - p <= 8) return false;
  TPxBufferedReadStream reader(Stream, kReadAheadBytes, false);
  uint8_t header[8];
  if (!ReadExactAt(reader, p, header, 8) || header[0] != 'I' || header[1] != 'I') return false;
  TTIFFEnv env;
  if (!LoadFirstDirectory(reader, p, true, LoadLE32(header + 4), env)) return false;
  for (const int tag : {0xBC80, 0xBC81, 0xBC01, 0xBCC0, 0xBCC1}) {
    if (TiffFindTag(env, tag) < 0) return false;
  }
  return true;
}

// The decision rests on a first directory that loads and holds tags 256 and 257, the width and
// height. The byte-order mark only selects how the offset and the directory are read.
bool IsTiffStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t p = keep.Position();
  const int64_t available = SizeOf(Stream) - p;
  // Nine bytes are needed, one more than the TIFF header, because the big-endian branch also looks
  // at header[8].
  if (available <= 8) return false;
  TPxBufferedReadStream reader(Stream, kReadAheadBytes, false);
  uint8_t header[9];
  if (!ReadExactAt(reader, p, header, 9)) return false;
  bool intel = false;
  uint32_t firstOffset = 0;
  if (header[0] == 'I' && header[1] == 'I') {
    intel = true;
    firstOffset = LoadLE32(header + 4);
  } else if (header[0] == 'M' && header[1] == 'M') {
    firstOffset = LoadBE32(header + 4);
    if (header[8] == 0xBA) return false;
  } else {
    return false;
  }
  // Offset and available length both count from p: with 80 bytes available, an offset of 79 goes
  // on to the directory and 80 is refused.
  if (static_cast<int64_t>(firstOffset) >= available) return false;
  TTIFFEnv env;
  if (!LoadFirstDirectory(reader, p, intel, firstOffset, env)) return false;
  return TiffFindTag(env, 256) >= 0 && TiffFindTag(env, 257) >= 0;
}

// Any one of three signs in the first directory is enough: a DNG version tag, a raw photometric
// value, or a small preview together with tags 330 and 37398.
bool IsTiffCameraRaw(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t p = keep.Position();
  uint8_t header[8];
  if (!ReadExactAt(Stream, p, header, 8)) return false;
  bool intel = false;
  if (header[0] == 'I' && header[1] == 'I')
    intel = true;
  else if (!(header[0] == 'M' && header[1] == 'M'))
    return false;
  TTIFFEnv env;
  if (!LoadFirstDirectory(Stream, p, intel, intel ? LoadLE32(header + 4) : LoadBE32(header + 4), env)) return false;
  const int dngVersion = TiffFindTag(env, 50706);
  if (dngVersion >= 0) {
    const TTIFFTAG& tag = env.IFD[static_cast<size_t>(dngVersion)];
    // A version tag of another type or length does not reject the file; the remaining signs are
    // still tried.
    if (tag.DataType == kTiffByte && tag.DataNum == 4) return true;
  }
  const int photometric = TiffFindTag(env, 262);
  if (photometric >= 0) {
    const TTIFFTAG& tag = env.IFD[static_cast<size_t>(photometric)];
    const int64_t value = TiffGetInlineValue(env, photometric);
    if (tag.DataType == kTiffShort && tag.DataNum == 1 && (value == 32803 || value == 34892)) return true;
  }
  if (TiffFindTag(env, 330) >= 0 && TiffFindTag(env, 37398) >= 0) {
    // A small preview in front of the raw data.
    const auto width = static_cast<uint32_t>(TiffGetInteger(env, 256, 0));
    const auto height = static_cast<uint32_t>(TiffGetInteger(env, 257, 0));
    // A missing width or height reads as 0 and so counts as small. A negative value becomes a huge
    // unsigned one and does not. 160 x 120 passes, 200 x 120 fails.
    if (width < 200 && height < 200) return true;
  }
  return false;
}

bool IsPngStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t signature[8];
  if (!ReadExactAt(Stream, keep.Position(), signature, 8)) return false;
  return signature[0] == 0x89 && signature[1] == 'P' && signature[2] == 'N' && signature[3] == 'G';
}

// The "DICM" mark follows a 128-byte preamble whose content is not looked at; data without the
// preamble is not recognised.
bool IsDicomStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t magic[4];
  return ReadExactAt(Stream, keep.Position() + 128, magic, 4) && std::memcmp(magic, "DICM", 4) == 0;
}

bool IsIcoStream(folio::TStream& Stream) { return IsIconDirectory(Stream, 1); }
bool IsCurStream(folio::TStream& Stream) { return IsIconDirectory(Stream, 2); }

// TGA has no signature at its start, so the header is judged by plausible fields: a known image
// type and depth, a colour map flag of 0 or 1, and a width and height above zero.
bool IsTgaStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[18];
  if (!ReadExactAt(Stream, keep.Position(), h, 18)) return false;
  const uint8_t imageType = h[2];
  const uint8_t depth = h[16];
  const bool typeOk =
      imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && depthOk && h[1] <= 1 && LoadLE16(h + 12) > 0 && LoadLE16(h + 14) > 0;
}

bool IsPxmStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  try {
    TPxmTokenizer tokens(Stream);
    std::string token;
    bool comment = false;
    std::string magic;
    int width = -1;
    int height = -1;
    int fieldsRead = 0;  // magic, width, height, maximum value
    int wantedFields = 4;
    // The cap of 501 counts comments too, so a header made of endless comments cannot hold the
    // scan.
    for (int read = 0; read < 501 && fieldsRead < wantedFields; ++read) {
      // Running out of tokens is no failure by itself: "P5 640 480" without its maximum value
      // still passes, as only the two sizes are checked at the end.
      if (!tokens.Next(token, comment)) break;
      const bool truncated = tokens.LastTokenTruncated();
      if (comment) continue;
      switch (fieldsRead) {
        case 0:
          if (truncated || token.size() != 2 || token[0] != 'P' || token[1] < '1' || token[1] > '6') return false;
          magic = token;
          // The bitmap kinds have no maximum value, so the scan stops after the height instead of
          // reading pixel data as a fourth field.
          if (magic == "P1" || magic == "P4") wantedFields = 3;
          break;
        case 1:
          // A malformed size gives -1, which does not stop the loop but fails the final check.
          width = PxmNumber(token, truncated);
          break;
        case 2:
          height = PxmNumber(token, truncated);
          break;
        default:
          break;  // the maximum value is not examined
      }
      ++fieldsRead;
    }
    return width > 0 && height > 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsAviStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[12];
  // Bytes 4 to 7 hold the RIFF length and are not compared.
  return ReadExactAt(Stream, keep.Position(), h, 12) && std::memcmp(h, "RIFF", 4) == 0 &&
         std::memcmp(h + 8, "AVI ", 4) == 0;
}

bool IsWmfStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t p = keep.Position();
  uint8_t first[20];
  if (!ReadExactAt(Stream, p, first, 20)) return false;
  // A placeable metafile puts a 22-byte header in front of the metafile's own.
  const int64_t headerAt = LoadLE32(first) == 0x9AC6CDD7u ? p + 22 : p;
  uint8_t h[18];
  if (!ReadExactAt(Stream, headerAt, h, 18)) return false;
  // The 9 is the header's own length in 16-bit words, the 18 bytes just read.
  return LoadLE16(h) == 1 && LoadLE16(h + 2) == 9 && LoadLE16(h + 16) == 0;
}

bool IsEmfStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[100];
  // The second constant is the bytes " EMF" read as a little-endian number, at offset 40 of the
  // header record.
  return ReadExactAt(Stream, keep.Position(), h, 100) && LoadLE32(h) == 1 && LoadLE32(h + 40) == 0x464D4520u;
}

bool IsIevStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[4];
  // The fourth byte is a version character from "1" to "R".
  return ReadExactAt(Stream, keep.Position(), h, 4) && std::memcmp(h, "IEV", 3) == 0 && h[3] >= 0x31 && h[3] <= 0x52;
}

bool IsLayersStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[25];
  return ReadExactAt(Stream, keep.Position(), h, 25) && std::memcmp(h, "VODIVOROVEDAR", 13) == 0 &&
         static_cast<int32_t>(LoadLE32(h + 13)) > 0;
}

// The data starts with a 4-byte offset, followed at once by a layers stream; the offset, counted
// from p, leads to an IEV stream. Both parts must be recognised.
bool IsLayersAndObjectsStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  const int64_t p = keep.Position();
  uint8_t raw[4];
  if (!ReadExactAt(Stream, p, raw, 4)) return false;
  const auto objectsOffset = static_cast<int32_t>(LoadLE32(raw));
  // An offset right at the end of the stream gets past this check but then fails in IsIevStream,
  // which finds no bytes to read.
  if (objectsOffset < 0 || p + objectsOffset > SizeOf(Stream)) return false;
  try {
    // The two tests called below look at the current position and restore it, so the stream must
    // be moved before each of them.
    Stream.Seek(p + 4, folio::TSeekOrigin::soBeginning);
    if (!IsLayersStream(Stream)) return false;
    Stream.Seek(p + objectsOffset, folio::TSeekOrigin::soBeginning);
    return IsIevStream(Stream);
  } catch (const std::exception&) {
    return false;
  }
}

// Reads little-endian page offsets from the current position until a zero, 1024 entries, a short
// read or a failure; what was read up to then is returned. The caller must place the stream behind
// the magic number and restore it afterwards.
std::vector<uint32_t> ReadDcxPageTable(folio::TStream& Stream) {
  std::vector<uint32_t> offsets;
  uint8_t raw[4];
  try {
    while (offsets.size() < 1024 && Stream.Read(raw, 4) == 4) {
      const uint32_t offset = LoadLE32(raw);
      if (offset == 0) break;
      offsets.push_back(offset);
    }
  } catch (const std::exception&) {
    // The table ends where the stream fails.
  }
  return offsets;
}

bool IsDcxStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t magic[4];
  if (!ReadExactAt(Stream, keep.Position(), magic, 4) || LoadLE32(magic) != 987654321u) return false;
  const int64_t size = SizeOf(Stream);
  // From 4 GiB on, every 32-bit offset lies inside the stream, so the table need not be read.
  if (size >= (int64_t{1} << 32)) return true;
  const std::vector<uint32_t> offsets = ReadDcxPageTable(Stream);
  // An empty table passes, since all_of is true for no elements.
  return std::all_of(offsets.begin(), offsets.end(), [size](uint32_t o) { return o < size; });
}

bool IsJp2Stream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[12];
  // A JP2 file opens with a fixed 12-byte signature box: its length, its type and its content, all
  // big-endian.
  return ReadExactAt(Stream, keep.Position(), h, 12) && LoadBE32(h) == 12 && LoadBE32(h + 4) == 0x6A502020u &&
         LoadBE32(h + 8) == 0x0D0A870Au;
}

bool IsJ2kStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  uint8_t h[4];
  // A bare codestream starts with the SOC marker, and the SIZ marker must follow it directly.
  return ReadExactAt(Stream, keep.Position(), h, 4) && LoadBE16(h) == 0xFF4F && LoadBE16(h + 2) == 0xFF51;
}

bool IsPsdStream(folio::TStream& Stream) {
  TPositionKeeper keep(Stream);
  // Signature, version, 6 reserved bytes, channels, height, width, depth, mode.
  uint8_t h[26];
  if (!ReadExactAt(Stream, keep.Position(), h, 26) || std::memcmp(h, "8BPS", 4) != 0) return false;
  const uint16_t version = LoadBE16(h + 4);
  const uint16_t channels = LoadBE16(h + 12);
  const uint16_t depth = LoadBE16(h + 22);
  const uint16_t mode = LoadBE16(h + 24);
  // Only version 1 passes, so large-document files with version 2 are refused, as are 32-bit
  // channels. The fields are big-endian.
  return version == 1 && channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && mode < 10;
}

}  // namespace folio::imaging

#pragma once
// TIFF directory access: loads one image file directory (IFD) of a TIFF
// structure and reads its entries with typed getters. Used by the TIFF
// reader (page, EXIF and GPS directories), the TIFF-family content tests and
// the EXIF tag store.
//
// Values are never cached: every getter positions the stream and reads what
// it needs, so a context stays valid only while its stream does. Offsets in
// entries count from StreamBase. Every offset and count read from the file is
// bounded by the stream; getters never raise (a failing stream counts as a
// short read).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace folio::imaging {

// TIFF data types of an entry.
enum : uint16_t {
  kTiffByte = 1,
  kTiffAscii = 2,
  kTiffShort = 3,
  kTiffLong = 4,
  kTiffRational = 5,
  kTiffSByte = 6,
  kTiffUndefined = 7,
  kTiffSShort = 8,
  kTiffSLong = 9,
  kTiffSRational = 10,
  kTiffFloat = 11,
  kTiffDouble = 12,
  kTiffIfd = 13,
};

// The 8-byte file header, fields in host order after ReadTiffHeader.
struct TTIFFHeader {
  uint16_t Id = 0;      // 0x4949 "II" little-endian, 0x4D4D "MM" big-endian
  uint16_t Ver = 0;     // 42 (not checked by the readers)
  uint32_t PosIFD = 0;  // offset of the first directory
};
constexpr uint16_t kTiffIntelId = 0x4949;
constexpr uint16_t kTiffMotorolaId = 0x4D4D;

// One 12-byte directory entry, every field in host order once loaded. An
// inline value (at most 4 bytes) sits in DataPos as the 4 file bytes read as
// a number in the file's byte order: in a big-endian file a BYTE value is in
// the top 8 bits and a SHORT in the top 16 bits.
struct TTIFFTAG {
  uint16_t IdTag = 0;
  uint16_t DataType = 0;
  uint32_t DataNum = 0;  // count of values
  uint32_t DataPos = 0;  // the value itself when it fits in 4 bytes, else its offset
};
static_assert(sizeof(TTIFFTAG) == 12, "TTIFFTAG is the 12-byte file entry");

// The entries of one directory as loaded.
using TIFD = std::vector<TTIFFTAG>;

// One directory being read.
struct TTIFFEnv {
  bool Intel = true;                 // the file is little-endian
  folio::TStream* Stream = nullptr;  // not owned; the entries refer to it
  TIFD IFD;                          // the loaded entries; empty when none
  int64_t StreamBase = 0;            // stream position of offset 0 (normally the header's)

  int NumTags() const { return static_cast<int>(IFD.size()); }
};

// Reads the 8-byte header at the stream's position and converts its fields
// to host order. True for "II" or "MM" (the magic number is not compared);
// the position is left after the header.
bool ReadTiffHeader(folio::TStream& Stream, TTIFFHeader& Header);

// The directories of one chain, as a walk from its first offset found them.
struct TTiffChain {
  // Where the chain was walked: the first directory's offset, the byte order
  // and the stream position of offset 0.
  uint32_t FirstOffset = 0;
  bool Intel = true;
  int64_t StreamBase = 0;
  // Where each directory starts, in chain order. A last directory whose
  // entries run to the end of the stream is listed but not counted.
  std::vector<uint32_t> Offsets;
  int Count = 0;  // the directories counted
};

// Walks the directory chain that starts at FirstOffset (relative to
// Env.StreamBase), reading no more of each directory than its entry count
// and its next offset. The chain ends at a zero offset, at an empty
// directory, at the end of the stream, at an offset below 8 or beyond the
// stream, and before an offset met before (a cycle). Every directory of the
// chain is taken, however many: each starts at an offset of its own in the
// stream, and the walk reads each a few times at most and keeps 4 bytes of it.
TTiffChain WalkTiffChain(uint32_t FirstOffset, TTIFFEnv& Env);
// Loads the entries of the one directory at Offset into Env.IFD, without
// walking the chain it belongs to. Entries that would begin past the end of
// the stream are not loaded. False (and no entries) for an offset 0 and a
// directory without entries.
bool LoadTiffDirectory(uint32_t Offset, TTIFFEnv& Env);
// Walks the chain as WalkTiffChain does, counting every directory into
// Count, and loads the entries of the directory whose index is Index into
// Env.IFD (Index -1 loads none). True when the directory with that index was
// loaded.
bool ReadTiffDirectory(int Index, uint32_t FirstOffset, TTIFFEnv& Env, int& Count);
// Directories whose entry count was read, by walks and loads, since the
// process started: what reading a file's directories costs, for tests and
// benchmarks to measure.
int64_t TiffDirectoriesVisited();

// Takes the work of reading or parsing Bytes bytes of a TIFF structure
// (kWorkPerByteRead units each) from the allowance of the picture being
// read (loadallowance.h); false when it refuses. Every byte the TIFF
// reader reads from its stream or parses again goes through it, so that
// what a file makes the reader read grows with the file's own size, not
// with what its tags claim.
bool SpendTiffReadWork(int64_t Bytes);

// Index of the first entry with that tag, or -1.
int TiffFindTag(const TTIFFEnv& Env, int Tag);
// DataNum of the entry, 0 when absent.
int64_t TiffTagLength(const TTIFFEnv& Env, int Tag);
// The bytes of the entry's values as the file holds them; 0 when absent or
// when the values cannot lie in the stream (such a tag is never read).
int64_t TiffValueBytes(const TTIFFEnv& Env, int Tag);
// The inline value (TiffGetInlineValue) of the tag, or Default when absent.
// The count is not looked at: for an out-of-line value the offset comes back.
int64_t TiffGetInteger(TTIFFEnv& Env, int Tag, int64_t Default);
// BYTE and SHORT values from the correct end of DataPos; DataPos for other types.
int64_t TiffGetInlineValue(const TTIFFEnv& Env, int Entry);
// Numerator / denominator of the first RATIONAL value (signed 32-bit each, a
// denominator of 0 counts as 1), or Default when absent.
double TiffGetRational(TTIFFEnv& Env, int Tag, double Default);
// The i-th RATIONAL value, or Default when absent or i is outside the count.
double TiffGetRationalIndexed(TTIFFEnv& Env, int Tag, int Index, double Default);
// The i-th SHORT or LONG value, or Default (absent, other type, i outside the count).
int64_t TiffGetIntegerIndexed(TTIFFEnv& Env, int Tag, int Index, int64_t Default);
// The i-th SHORT or LONG value of a given entry; 0 for other types and for
// an index outside the count.
int64_t TiffGetIntegerAt(TTIFFEnv& Env, int Entry, int Index);
// Fills Array with the count values of the tag and answers the count; 0 and
// an empty array when absent or when the values do not fit in the stream.
int TiffGetIntegerArray(TTIFFEnv& Env, std::vector<int64_t>& Array, int Tag);
// The DataNum bytes of the value (BYTE and UNDEFINED values such as JPEG
// tables and ICC profiles); a value of at most 4 bytes comes from the entry
// itself. Empty optional when absent or when the value does not fit in the
// stream.
std::optional<std::string> TiffGetRawData(TTIFFEnv& Env, int Tag);
// The count x type-size bytes of any value as the file holds them (a value
// of at most 4 bytes from the entry itself). Empty optional when absent or
// when the value does not fit in the stream.
std::optional<std::string> TiffGetValueBytes(TTIFFEnv& Env, int Tag);
// Bytes of one value of a TIFF type (TIFF 6.0 sizes; unknown types count 1).
int64_t TiffTypeSize(int Type);
// The 8-bit text of an ASCII value, cut before the first NUL when CutAtNul.
// Absent gives an empty text; a count of at most 4 is read by
// TiffGetMiniString (no cutting); a count above 1048575 leaves Text unchanged.
// Texts (here and below) end where the stream ends.
void TiffGetString(TTIFFEnv& Env, int Tag, bool CutAtNul, std::string& Text);
// The UTF-16 text of a BYTE value holding UTF-16LE with a closing NUL (the
// Windows XP tags). Absent gives an empty text; a count above 1048575 leaves
// Text unchanged.
void TiffGetWideString(TTIFFEnv& Env, int Tag, std::u16string& Text);
// The inline bytes of a value of at most 4 bytes, in file order, NULs
// included; a longer value is read from its offset like TiffGetString
// without cutting. Absent gives an empty text.
void TiffGetMiniString(TTIFFEnv& Env, int Tag, std::string& Text);

// Bytes 2, 2, 0, 0 give "2.2.0.0"; no bytes give an empty text.
std::string FormatVersionBytes(const std::string& Bytes);
// "2.2.0.0" gives the bytes 2, 2, 0, 0: one byte (value modulo 256) per
// "."-separated piece; a piece that is no integer gives 0.
std::string ParseVersionBytes(const std::string& Text);

}  // namespace folio::imaging

#pragma once
// The cross-reference reader: finds and reads the cross-reference data of a
// PDF file held in a stream, classic tables with their trailers,
// cross-reference streams, hybrid files (a classic trailer with XRefStm) and
// chains of incremental updates (Prev). It keeps no table of its own: every
// entry, trailer and section position goes out through three events and the
// owner decides what to keep. Damaged data make a section fail instead of
// being guessed at, so that the owner can rebuild the table by scanning.
//
// Positions are 64-bit byte offsets from the start of the stream. Every
// count, width and offset read from the file is bounded by the stream's
// size, and a chain that comes back to a section already read fails.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/core/Object.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TPDFDictionary;
class TPDFObject;

// One entry: for T 'n' N is the byte position and G the generation; for 'c'
// N is the object stream's number and G the index in it; for 'f' (free) N
// and G are as written; for any other type T is a blank and N and G are 0.
using TPDFXRefItemEvent = std::function<void(int32_t O, int64_t N, int32_t G, char T)>;
// The text of a trailer dictionary or of a cross-reference stream's dictionary.
using TPDFXRefTrailerEvent = std::function<void(const std::string& Trailer)>;
// The start of a section about to be read; negated when that section failed.
using TPDFXRefReadEvent = std::function<void(int64_t Pos)>;

class TPDFXRefReader : public TObject {
public:
  // The stream stays the caller's and must outlive the reader.
  explicit TPDFXRefReader(folio::TStream& Stream);

  // The position given after the last "startxref" of the file, whether
  // or not "%%EOF" follows it (the digits that start the first line after
  // it that holds anything), or 0.
  int64_t FindXRefPos();
  // Reads the section at Start and, through Prev and XRefStm, every older
  // one; true when the whole chain was read. A classic table's free
  // entries are reported after the entries of its hidden stream.
  bool ReadXRef(int64_t Start);
  // Up to Count bytes at Pos into Text: a negative Pos counts as 0, Count is
  // cut at the stream's end, and a Count below 1 gives empty text.
  void ReadAt(int64_t Count, std::string& Text, int64_t Pos);

  // A trailer with XRefStm has been met.
  bool Hybrid() const { return FHybrid; }
  // The damaged number tokens of the trailers reported (TPDFStructure::DamagedNumbers).
  int64_t DamagedNumbers() const { return FDamagedNumbers; }

  TPDFXRefItemEvent OnXRefItem;
  TPDFXRefTrailerEvent OnXRefTrailer;
  TPDFXRefReadEvent OnXRefRead;

  // A chain of more sections than this is taken as damaged.
  static constexpr size_t kMaxSections = 65536;
  // Hidden streams (XRefStm) are followed this deep.
  static constexpr int kMaxHiddenDepth = 8;
  // White space and comments at a section's position are passed over
  // within this many bytes: "xref" or the stream's object header follows.
  static constexpr int64_t kSectionLead = 1024;
  // The number after "startxref" stands within this many bytes of it.
  static constexpr int64_t kStartXRefReach = 4096;

private:
  // What reading one section found out about the chain.
  struct TSectionResult {
    bool Ok = false;
    bool HasPrev = false;  // the chain goes on at Prev
    int64_t Prev = 0;
  };

  // A free entry of a classic table, reported after the table's hidden stream.
  struct TFreeEntry {
    int32_t O = 0;
    int64_t N = 0;
    int32_t G = 0;
  };

  bool ReadChain(int64_t Start, int Depth);
  TSectionResult ReadSection(int64_t Start, int Depth);
  TSectionResult ReadXRefTable(int64_t Pos, int Depth);
  // The table and its trailer, Freed taking the table's free entries.
  TSectionResult ReadTableAndTrailer(int64_t Pos, int Depth, std::vector<TFreeEntry>& Freed);
  TSectionResult ReadXRefStream(int64_t Pos);
  // Reports the entries of a classic table's subsections, the text between
  // "xref" and "trailer", but for the free ones, which go to Freed.
  void ReadEntries(std::string_view Text, std::vector<TFreeEntry>& Freed);
  void ReportTrailer(const TPDFDictionary& Trailer);

  folio::TStream& FStream;
  int64_t FSize = 0;
  bool FHybrid = false;
  int64_t FDamagedNumbers = 0;
  // Sections read in this chain, so that a cycle ends it.
  std::unordered_set<int64_t> FVisited;
};

// Searches shared by the reader and the damaged-file rebuild.

// Up to Count bytes of Stream at Pos (see TPDFXRefReader::ReadAt); Size is
// the stream's size.
void StreamReadAt(folio::TStream& Stream, int64_t Size, int64_t Count, std::string& Text, int64_t Pos);
// The first occurrence of Text at or after Pos, or -1.
int64_t StreamFindForward(folio::TStream& Stream, int64_t Size, int64_t Pos, std::string_view Text);
// The last occurrence of Text that ends at or before End, searched backwards
// in windows of 1024 bytes of which each next one ends Overlap bytes after
// the start of the one before; -1 when none.
int64_t StreamFindBackward(folio::TStream& Stream, int64_t Size, int64_t End, std::string_view Text, int64_t Overlap);

// The dictionary that starts at Pos (white space and comments before it
// passed over), read by its tokens to its end however long it is (a
// trailer's strings may run to many kilobytes): the bytes from Pos to
// where the parser ends it, and whether it parses whole: it closes with
// its own ">>", and so does every dictionary and array in it, rather than
// at the end of the file or at a token the parser cannot read (a string or
// a bracket left open). Empty text when no dictionary starts there. Reads
// grow until the dictionary ends inside them, so the cost follows its
// length.
struct TDictionaryText {
  std::string Text;
  bool Closed = false;
};
TDictionaryText DictionaryTextAt(folio::TStream& Stream, int64_t Size, int64_t Pos);

// An object header "ObjNum GenNum obj" at the start of Text, PDF white
// space allowed before it and between its parts, as an object's record reads
// it: its two numbers and the length of Text up to the end of "obj".
// Nothing when Text does not start so.
struct TObjectHeader {
  int32_t ObjNum = 0;
  int32_t GenNum = 0;
  size_t End = 0;
};
std::optional<TObjectHeader> ObjectHeaderAt(std::string_view Text);
// The length of the PDF white space and comments ("%" to the end of the
// line) at the start of Text; a comment that Text cuts off counts whole.
size_t LeadingWhiteAndComments(std::string_view Text);
// The blanks a writer may put between "stream" and its line end.
constexpr bool IsStreamKeywordBlank(char c) { return c == 0 || c == 9 || c == 12 || c == 32; }
// Where the data of a stream start in Text, its keyword "stream" ending at
// AfterKeyword: past such blanks and one line end (CR, LF or CR LF);
// nothing where no line end follows.
std::optional<size_t> StreamDataStart(std::string_view Text, size_t AfterKeyword);

// A number object's value as a 64-bit integer, rounded and saturated; 0 for
// anything that is no number (and for NaN).
int64_t PDFNumberToInt64(const TPDFObject* Value);

}  // namespace folio::pdf

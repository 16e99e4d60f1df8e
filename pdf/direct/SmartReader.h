#pragma once
// The direct-access reader: reads a PDF file that stays in a seekable
// stream object by object, without loading the document. At creation it
// reads the header and every cross-reference section once; afterwards it
// parses single objects on demand, each read by its tokens from its header
// (see HeaderScan.h), keeps a small cache of parsed objects and every
// object stream it had to decode.
//
// Ownership: objects returned without a caller's structure belong to
// ReaderStructure() and live as long as the reader; objects parsed into a
// caller's structure belong to that structure. The stream stays the
// caller's and must outlive the reader. Positions are 64-bit.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/core/Extra.h"
#include "pdf/core/Structure.h"
#include "pdf/direct/HeaderScan.h"
#include "platform/Stream.h"

namespace folio::pdf {

enum class TSmartPDFErrorCode { ecNone, ecBadHeader, ecBadTrailer };

// Deciphers an object stream in place (the security layer's hook).
using TObjStreamDecryptEvent = std::function<void(int32_t ObjNum, TPDFStream* Stream)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TSmartPDFReader : public TObject {
public:
  // This layer's cross-reference slot: for T 'n' N is the byte position and
  // G the generation, for 'f' N is the next free number, for 'c' N is the
  // object stream's number and G the index in it; T is 0 in an empty slot.
  struct TPDFXRefEntry {
    int32_t O = 0;
    int64_t N = 0;
    int32_t G = 0;
    char T = 0;
  };

  // Reads header and cross-reference data at once; check ErrorCode() before use.
  explicit TSmartPDFReader(folio::TStream& InputStream);
  ~TSmartPDFReader() override;
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  // The text of one object from just after its "obj" keyword; empty when
  // it cannot be located.
  std::string GetObjectSource(int32_t ObjectNumber);
  // The text of an object stored in an object stream.
  std::string GetObjectSourceFromStream(int32_t StreamObjectNum, int32_t ObjNum, int32_t Index);
  // With a Structure: parsed into it, never cached; without: the cached object.
  TPDFObject* GetObject(int32_t ObjectNumber, TPDFStructure* Structure);
  // Parses one object into Structure (ReaderStructure when nil); nil
  // without a source. Stream data stay as stored (encoded, enciphered).
  TPDFObject* GetRawObject(int32_t ObjectNumber, TPDFStructure* Structure);
  TPDFObject* GetCachedObject(int32_t ObjectNumber);
  // The slot's byte position; -1 for a number outside the table or an
  // object held in an object stream; 0 for a free entry.
  int64_t GetObjectPosition(int32_t ObjectNumber) const;
  // The slot's generation; 0 outside the table, for compact objects and
  // for free entries.
  int32_t GetGenNum(int32_t ObjectNumber) const;
  bool IsCompact(int32_t ObjNum) const;
  // Whether the object text is a stream (a dictionary followed by the word
  // "stream"), with the 1-based start and the length of its data, read as
  // qpdf reads them (see TStreamData in HeaderScan.h).
  bool IsStream(const std::string& Content, int64_t& SStart, int64_t& SLen);
  TPDFDictionary* FindDict(std::string_view Name);
  TPDFIndRef* FindDictRef(std::string_view Name);
  // Turns the newest trailer into a complete plain trailer for rewriting
  // the file: Size, Info and Root from older trailers, a renewed
  // identifier, and no entries of cross-reference streams or chains.
  void FixTrailer();

  const std::string& Version() const { return FVersion; }
  TPDFStructure& ReaderStructure() { return *FStructure; }
  TPDFDictionary* TrailerDict() const { return FTrailerDict; }
  TSmartPDFErrorCode ErrorCode() const { return FErrorCode; }
  int64_t LastXRefPos() const { return FLastXRefPos; }
  bool IsEncrypted() const { return FIsEncrypted; }
  bool HasXRefStream() const { return FHasXRefStream; }
  int32_t HeaderPosition() const { return FHeaderPosition; }
  // Object numbers run from 1 to ObjectCount(), the highest number a
  // section names.
  int32_t ObjectCount() const { return FObjectCount; }
  // The numbers whose entry is not free, ascending: the objects the file
  // holds, however high the numbers its sections name.
  std::vector<int32_t> ObjectNumbers() const;
  // How many numbers ObjectNumbers() gives.
  size_t HeldObjectCount() const { return XRefEntries.size(); }
  // Whether the entry of ObjNum names an object (not free, not unnamed).
  bool Holds(int32_t ObjNum) const;
  // Whether some section names ObjNum, holding an object or freeing it.
  bool Names(int32_t ObjNum) const { return ObjNum > 0 && FNamed.Contains(static_cast<uint32_t>(ObjNum)); }
  // A number and generation for an object added to a copy of the file.
  struct TNewNumber {
    int32_t ObjNum = 0;
    int32_t GenNum = 0;
  };
  // The number an object added to a copy of the file takes: ObjectCount()
  // + 1, above every number the file names, so that a reference to an
  // object the file frees never finds the new one; where that passes
  // kMaxObjectNumber, FreeNumberFrom(1), and kMaxObjectNumber + 1 (which
  // no table holds) when there is none.
  TNewNumber NumberForNewObject() const;
  // The lowest number from From on that holds no object and that Taken
  // (optional) does not hold, with the generation its free entry gives for
  // the number's next use (0 where no section names it): references to
  // the object the file freed there stay null. A number whose free entry
  // forbids reuse (65535) is passed over. Nothing up to kMaxObjectNumber.
  std::optional<TNewNumber> FreeNumberFrom(int32_t From, const std::function<bool(int32_t)>& Taken = {}) const;
  TPDFDictionary* PreviousTrailer() const { return PreviousTrailers.empty() ? nullptr : PreviousTrailers.front(); }
  // The slot of ObjNum: an empty one when no section names it, a free one
  // (position and generation 0) when the first section naming it frees it;
  // nothing outside 1 to ObjectCount().
  std::optional<TPDFXRefEntry> Entry(int32_t ObjNum) const;
  // Whether a read of ObjNum found no object: remembered at the first
  // read, so that a number whose object cannot be read costs one search,
  // however often it is asked for (readers take it as null, and a copy may
  // write it as a free entry).
  bool CannotBeRead(int32_t ObjNum) const { return FUnreadable.Contains(static_cast<uint32_t>(ObjNum)); }
  // The generation of the header the object of ObjNum is read from: its
  // entry's, but where the file holds the object under another generation
  // only (found by its number alone); 0 for an object of an object stream.
  // Found at the first ask where the object was not read yet.
  int32_t ReadGenNum(int32_t ObjNum);
  // The generation a copy of the file names the object of "ObjNum GenNum
  // R" by: the entry's, which the copy writes it under, where the object
  // was read from a header of GenNum that is not of the entry's
  // generation, so that references by its header's numbers still find
  // it; else GenNum.
  int32_t CopiedGenNum(int32_t ObjNum, int32_t GenNum);
  // Whether the object of ObjNum is lost to a read: its entry holds an
  // object, no read finds one, and yet the file holds a header of that
  // number (at the entry, or among the rows of a pass over the file; for an
  // object of an object stream, the stream's own table names it, or the
  // stream itself is lost). A copy never writes such a number as free: that
  // would hide the loss. A number no header names has no object to lose.
  bool IsLost(int32_t ObjNum);

  TNotifyEvent OnIDChange;
  TObjStreamDecryptEvent OnObjStreamDecrypt;

  // Object numbers above this are damage (the classic table's limit).
  static constexpr int32_t kMaxObjectNumber = 8388607;
  static constexpr int32_t kObjectCacheSize = 100;
  // White space and comments before an object's header are passed over
  // within this many bytes.
  static constexpr size_t kHeaderLead = 1024;
  // Reads of objects that a caller's read leads to nest at most this deep.
  static constexpr size_t kMaxNestedReads = 16;

private:
  // The entry of one number as kept: the type in the low byte of the
  // position field, so that a table of millions of entries takes 16 bytes
  // for each.
  struct TSlot {
    int64_t PositionAndType = 0;
    int32_t O = 0;
    int32_t G = 0;
    static TSlot Of(const TPDFXRefEntry& Entry);
    TPDFXRefEntry Entry() const;
  };
  struct TObjectStream {
    int32_t Number = 0;
    // Nil when the number holds no stream.
    TPDFStream* Stream = nullptr;
    // Object number and offset of every object, read once from the header;
    // empty when the stream is no usable object stream.
    std::vector<std::pair<int32_t, int64_t>> Pairs;
    // The offsets of the pairs, ascending and unique: an object's text runs
    // to the next larger one, in whatever order the pairs list them.
    std::vector<int64_t> Offsets;
    // Each number with the index of its first pair, by number; made at the
    // first lookup whose table index names another pair.
    std::vector<std::pair<int32_t, uint32_t>> PairsByNumber;
    int64_t First = 0;
    // The data decoded to their end: else an object that reaches their end
    // may be cut short, and is not read.
    bool Whole = true;
  };
  // A header "ObjNum GenNum obj" that stands at a position after white
  // space and comments: where its number and its body start.
  struct THeaderAt {
    int64_t Start = 0;
    int64_t Body = 0;
    int32_t ObjNum = 0;
    int32_t GenNum = 0;
  };

  void ReadStructure();
  bool ReadHeader();
  bool ReadCrossReference();
  void FixOffByOneTable();
  // Keeps Position among the places where an object begins; the list is
  // made unique as it grows, so that sections repeating positions cost
  // the positions they hold.
  void AddObjectPosition(int64_t Position);
  // The smallest place where an object begins above Position; the end of
  // the file when there is none.
  int64_t NextObjectPosition(int64_t Position) const;
  // A reader of the file's tokens whose stream Lengths given as references
  // this reader resolves.
  TObjectTokens Tokens();
  // The value of the Length object ObjNum (see TReferencedLength): the
  // integer after its header (at its entry, or where the rows put it), or
  // an object-stream object's. Read alike whatever was read before: an
  // object stream is read for it with its own Length only where that needs
  // no object stream, and none is read while the rows are made.
  std::optional<int64_t> ReferencedLength(int32_t ObjNum);
  // The header at Position (white space and comments before it passed
  // over, and between its parts), read through Tokens; the last few are
  // kept.
  std::optional<THeaderAt> HeaderAtPosition(TObjectTokens& Tokens, int64_t Position);
  // Where the object of Header ends when its tokens end before the next
  // place where an object begins (as in a sound file); nothing otherwise.
  // The last few are kept.
  std::optional<int64_t> ObjectEndBeforeNext(TObjectTokens& Tokens, const THeaderAt& Header);
  // The rows of one pass over the file's tokens (see HeaderScan.h): where
  // each object starts and ends; made once, where an entry's header is not
  // where it says.
  void ScanHeaders();
  // The row that starts at Start; nil when none does.
  const THeaderRow* RowAt(int64_t Start) const;
  // The row of ObjNum: of its generation GenNum, else of the number alone
  // (the last in the file of either); At, the row of the header found at
  // the entry, goes first of each. Nil when none.
  const THeaderRow* RowFor(int32_t ObjNum, int32_t GenNum, const THeaderRow* At) const;
  // Where the text of an object runs, from just after its "obj" to where
  // its tokens end, and the generation of its header.
  struct TObjectPlace {
    int64_t Body = 0;
    int64_t End = 0;
    int32_t GenNum = 0;
  };
  // The place of the object that an entry of type "n" (or any type but "c"
  // and "f") names, read through Tokens; noted for ReadGenNum.
  std::optional<TObjectPlace> PlaceOf(TObjectTokens& Tokens, int32_t ObjNum, const TPDFXRefEntry& Entry);
  // The text of that object.
  std::string ObjectTextOf(int32_t ObjNum, const TPDFXRefEntry& Entry);
  // The object stream of that number, decoded and read once; nil when the
  // number holds no stream.
  TObjectStream* ObjectStreamOf(int32_t StreamObjectNum);
  // Keeps Obj in the cache as the object of ObjNum: in the place of an
  // entry of that number that holds an object, else in a place of its own.
  void CacheObject(int32_t ObjNum, TPDFObject* Obj);
  // Whether ObjNum is being parsed.
  bool Parsing(int32_t ObjNum) const;
  // The value under Name in the newest trailer or, failing that, the older ones.
  TPDFObject* FindTrailerValue(std::string_view Name, bool Resolve);
  TPDFObject* Resolve(TPDFObject* Value);

  std::string FVersion;
  folio::TStream& FStream;
  int64_t FStreamSize = 0;
  std::unique_ptr<TPDFStructure> FStructure;
  TPDFDictionary* FTrailerDict = nullptr;
  TSmartPDFErrorCode FErrorCode = TSmartPDFErrorCode::ecNone;
  std::vector<TObjectStream> FObjectStreams;
  int64_t FLastXRefPos = 0;
  bool FIsEncrypted = false;
  // The first report of each number that does not free it, ascending by
  // number: a table that names object 8,000,000 costs its few entries, and
  // sections that free millions of numbers cost none.
  std::vector<TSlot> XRefEntries;
  // Every number some section named; the first report of a number wins.
  TPagedFlagSet FNamed;
  // The lowest numbers whose first report frees them, with the generation
  // of that free entry: what FreeNumberFrom needs, kept for a bounded few.
  std::map<int32_t, int32_t> FLowestFreed;
  static constexpr size_t kFreedNumbersKept = 4096;
  // The first report of object 1 is the head of the free list (position 0,
  // generation 65535), as in a table numbered one too high.
  bool FOneHeadsFreeList = false;
  int32_t FObjectCount = 0;
  // Where the objects of the "n" entries of every section read begin,
  // ascending and unique once the sections are read.
  std::vector<int64_t> ObjectPosList;
  size_t FPositionsUnique = 0;
  // Searches for the words that end stream data made so far.
  TDataEndSearch FDataEnds;
  // The rows of the pass over the file, in file order; the indexes of the
  // rows by number, generation and place; the last row of each number.
  std::vector<THeaderRow> FRows;
  std::vector<uint32_t> FRowsByNumber;
  std::vector<std::pair<int32_t, uint32_t>> FLastRowOfNumber;
  bool FRowsScanned = false;
  bool FScanningRows = false;
  // An object stream is being read: Lengths held in object streams are
  // not read.
  bool FReadingObjectStream = false;
  // The last headers read at a position, and the last object ends found
  // before the next place (sound files are read object after object), by
  // the header's start and whether found while an object stream was read.
  std::vector<std::pair<int64_t, std::optional<THeaderAt>>> FHeadersAt;
  struct TObjectEnd {
    int64_t Start = 0;
    bool InObjectStreamRead = false;
    int64_t End = 0;
  };
  std::vector<TObjectEnd> FObjectEnds;
  // Numbers whose object a read did not find.
  TPagedFlagSet FUnreadable;
  // Numbers whose object was placed, and those placed under a header of
  // another generation than their entry's, with that generation.
  TPagedFlagSet FPlaced;
  std::unordered_map<int32_t, int32_t> FReadGenerations;
  std::vector<TPDFDictionary*> PreviousTrailers;
  std::vector<std::pair<int32_t, TPDFObject*>> FObjectCache;
  // The place in the full cache that the next object takes: the oldest.
  size_t FOldestCached = 0;
  bool FHasXRefStream = false;
  int32_t FHeaderPosition = 0;
  // Objects being parsed, innermost last, so that a Length or an object
  // stream that leads back to itself ends instead of recursing.
  std::vector<int32_t> FParsing;
};

}  // namespace folio::pdf

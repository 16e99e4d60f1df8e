#pragma once
// The direct-access reader: reads a PDF file that stays in a seekable
// stream object by object, without loading the document. At creation it
// reads the header and every cross-reference section once; afterwards it
// parses single objects on demand from their byte ranges, keeps a small
// cache of parsed objects and every object stream it had to decode.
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
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/Extra.h"
#include "pdf/core/Structure.h"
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
  // Whether the object text is a stream, with the 1-based start and the
  // length of its data (a Length that falls short of "endstream" grows).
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

  TNotifyEvent OnIDChange;
  TObjStreamDecryptEvent OnObjStreamDecrypt;

  // Object numbers above this are damage (the classic table's limit).
  static constexpr int32_t kMaxObjectNumber = 8388607;
  static constexpr int32_t kObjectCacheSize = 100;
  // Byte ranges up to this size are read at once, longer ones in pieces.
  static constexpr int64_t kWholeRangeRead = 1 << 20;
  // White space and comments before an object's header are passed over
  // within this many bytes.
  static constexpr size_t kHeaderLead = 1024;
  // An entry that misses its object's header is taken to be off by at most
  // this many bytes: after the header's start (inside it) or before it (on
  // the end of the object before, a comment or white space).
  static constexpr int64_t kHeaderSlackBefore = 32;
  static constexpr int64_t kHeaderSlackAfter = 64;
  // An object's text that stops at the next entry unfinished is carried on
  // to the header found for that entry; at most this many following
  // entries are looked at for it. As many entries before a misplaced one
  // are looked at for an object to read the file forward from.
  static constexpr int kEndEntriesLooked = 8;

private:
  struct TObjectStream {
    int32_t Number = 0;
    TPDFStream* Stream = nullptr;
    // Object number and offset of every object, read once from the header;
    // empty when the stream is no usable object stream.
    std::vector<std::pair<int32_t, int64_t>> Pairs;
    // Each number with the index of its first pair, by number; made at the
    // first lookup whose table index names another pair.
    std::vector<std::pair<int32_t, uint32_t>> PairsByNumber;
    int64_t First = 0;
  };
  // Where the text of an entry of FEntriesByPosition starts, once found.
  struct TTextStart {
    enum TState : uint8_t {
      kUnknown,
      kAtEntry,     // the header stands at the entry's position
      kNotAtEntry,  // not there; not yet looked for near it
      kFound,       // near it, told from the objects before
      kTaken,       // near it, taken as it is
      kNone,        // nowhere near it
    };
    TState State = kUnknown;
    int64_t Start = 0;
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
  // The bytes from Start up to End, in pieces for a large range (see
  // kWholeRangeRead).
  std::string ReadObjectText(int64_t Start, int64_t End);
  // Whether the header of ObjNum follows Position after white space and
  // comments (any generation).
  bool HeaderStandsAt(int32_t ObjNum, int64_t Position);
  // The position of the header "ObjNum GenNum obj" within the slack
  // around Position that stands outside every string, stream and comment
  // of the objects before it; of two, the later (the one a scan of the
  // whole file keeps). Nothing when none is. Told says whether the objects
  // before could be read to tell it (see ScanStartBefore); when not, the
  // later header near that ends before End (the next entry) is taken as it is.
  std::optional<int64_t> HeaderNear(int32_t ObjNum, int32_t GenNum, int64_t Position, int64_t End, bool& Told);
  const TPDFXRefEntry& EntryAtPosition(size_t Index) const { return XRefEntries[FEntriesByPosition[Index]]; }
  TTextStart& TextStartSlot(size_t Index);
  // Whether the entry at Index of FEntriesByPosition names its object's
  // header at its position.
  bool HeaderAtEntry(size_t Index);
  // Where the file may be read forward from to tell the headers at and
  // after First: where the object of one of the kEndEntriesLooked entries
  // before First starts, the nearest, or the file's start when fewer
  // entries stand before; nothing when none of them is known to start.
  std::optional<int64_t> ScanStartBefore(int64_t First);
  // Where the text of the entry at Index of FEntriesByPosition starts, as
  // GetObjectSource finds it: at its position when its header follows
  // there after white space and comments, else at the header near it;
  // nothing when neither is there.
  std::optional<int64_t> TextStartOfEntry(size_t Index);
  // Finds the text start of the entry at Index of FEntriesByPosition that
  // misses its header, and first those of the entries before it that miss
  // theirs, from the earliest on: each is told from the object before it.
  void FindTextStarts(size_t Index);
  std::optional<size_t> IndexOfEntry(int32_t ObjNum, int64_t Position) const;
  // The first place after Start where the text of an entry starts (an
  // entry whose header is found nowhere near it names no object there),
  // so that an entry a few bytes off does not cut the object before it
  // short.
  int64_t TextEnd(int64_t Start);
  // Where the text of an object whose header is at TextStart ends when its
  // next entry may be off: at TextEnd, or past the data of its stream
  // where EndstreamByDirectLength finds them.
  int64_t ObjectTextEnd(int64_t TextStart);
  // Where "endstream" stands after the data of the stream whose header is
  // at Start, where its dictionary and "stream" keyword stand within Reach
  // bytes, its dictionary gives a direct Length and "endstream" follows
  // that many bytes; nothing otherwise. Such data are the stream's whatever
  // entry points inside them. AlsoIndirect: a Length in another object
  // counts too (read unless that object is being read).
  std::optional<int64_t> EndstreamByDirectLength(int64_t Start, int64_t Reach = std::numeric_limits<int64_t>::max(),
                                                 bool AlsoIndirect = false);
  // Whether the entry at Index of FEntriesByPosition points inside the data
  // of the stream whose entry comes before it (a header there is no header).
  bool InsideStreamBefore(size_t Index);
  TObjectStream* ObjectStreamOf(int32_t StreamObjectNum);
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
  std::vector<TPDFXRefEntry> XRefEntries;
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
  // The "n" entries of XRefEntries by position (indexes into it): which
  // objects a place where an object begins names.
  std::vector<uint32_t> FEntriesByPosition;
  // Where the text of each entry of FEntriesByPosition starts; made at the
  // first entry that misses its header.
  std::vector<TTextStart> FTextStarts;
  std::vector<TPDFDictionary*> PreviousTrailers;
  std::vector<std::pair<int32_t, TPDFObject*>> FObjectCache;
  bool FHasXRefStream = false;
  int32_t FHeaderPosition = 0;
  // Objects being parsed, so that a Length or an object stream that leads
  // back to itself ends instead of recursing.
  std::unordered_set<int32_t> FParsing;
};

}  // namespace folio::pdf

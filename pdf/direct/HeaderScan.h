#pragma once
// Reads a PDF file forward by the tokens of its syntax, as a parser reads
// it: strings (escapes and nesting), hex strings, names, comments, and a
// stream's data by its Length, direct or in another object, else up to the
// "endstream" that ends them. So no word inside a string, a name, a comment
// or a stream's data ends an object or starts one. It answers where an
// object that starts at a header ends, and where the headers of the whole
// file stand (the rows of one pass over it).
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace folio::pdf {

// The value of a stream's Length given as the reference "ObjNum GenNum R",
// when it can be told.
using TReferencedLength = std::function<std::optional<int64_t>(int32_t ObjNum, int32_t GenNum)>;

// An object header that a pass over the file found outside every string,
// stream's data and comment: its numbers, where its object number starts,
// where its body starts (after "obj") and where its object ends.
struct THeaderRow {
  int32_t ObjNum = 0;
  int32_t GenNum = 0;
  int64_t Start = 0;
  int64_t Body = 0;
  int64_t End = 0;
};

// Where the first "endstream" at or after a position stands. Answers are
// kept, so that searches over the same bytes (streams whose Length is
// wrong, read again and again) cost those bytes once.
class TEndstreamSearch {
public:
  // The position of the first "endstream" at or after From; Size when none.
  int64_t After(folio::TStream& Stream, int64_t Size, int64_t From);

private:
  // Search start -> answer: no "endstream" starts between the two.
  std::map<int64_t, int64_t> FAnswers;
};

class TObjectTokens {
public:
  // Stream (Size bytes) stays the caller's, as do Endstreams and LengthOf.
  TObjectTokens(folio::TStream& Stream, int64_t Size, TEndstreamSearch& Endstreams, TReferencedLength LengthOf);

  // Where the object whose body starts at BodyStart (just after its "obj")
  // ends: past its "endobj", or past its "endstream" when no "endobj"
  // follows, or where a header, "xref", "trailer" or "startxref" stands
  // after it unended, or at the end of the file. Nothing when its tokens
  // run past Bound before it ends (Bound inside it, or the object cut
  // short there). A header at Bound ends it there.
  std::optional<int64_t> ObjectEnd(int64_t BodyStart, int64_t Bound);
  // Every header of the file, in file order, with where its object ends.
  std::vector<THeaderRow> Headers();
  // The next read of the file takes Count bytes from From at once (at
  // most a window's worth) where it looks there: the walks and texts that
  // follow will. Nothing is read before.
  void ReadAhead(int64_t From, int64_t Count);
  // The bytes from From up to To, from what was read where it holds them.
  std::string Text(int64_t From, int64_t To);

private:
  struct TToken {
    enum TKind : uint8_t {
      kEnd,
      kInteger,
      kWord,
      kName,
      kString,
      kOpenDict,
      kCloseDict,
      kOpenArray,
      kCloseArray,
      kOther
    };
    TKind Kind = kEnd;
    int64_t Start = 0;
    int64_t End = 0;
    // The value of an integer of up to nine digits (-1 for longer ones),
    // and the first bytes of a word or a name (WordSize its whole size).
    int64_t Value = -1;
    char Word[10] = {};
    size_t WordSize = 0;
    bool Is(TKind Of, std::string_view Text) const;
    bool IsWord(std::string_view Text) const { return Is(kWord, Text); }
    bool IsName(std::string_view Text) const { return Is(kName, Text); }
  };
  // The Length of the dictionary being read: after its key, the number,
  // then (for a reference) the generation before "R".
  struct TLengthState {
    enum TStep : uint8_t { kNone, kKey, kNumber, kGeneration } Step = kNone;
    int64_t Number = -1;
    int64_t Generation = -1;
    // Known: the value; Reference: ObjNum and GenNum to resolve.
    std::optional<int64_t> Direct;
    std::optional<std::pair<int32_t, int32_t>> Reference;
  };

  // Moves the window to cover Pos: the read ahead where it covers Pos.
  void MoveWindow(int64_t Pos);
  // What a walk keeps of the tokens it passed: the dictionaries ('<') and
  // arrays ('[') open, the deepest last (levels past kMaxNesting only
  // counted), the Length of the outermost dictionary, and the two tokens
  // before (a header "N G obj" ends with the third).
  struct TWalk {
    std::string Open;
    size_t Beyond = 0;
    TLengthState Length;
    TToken Before;
    TToken BeforeThat;
    void Pass(const TToken& Token);
    // Inside the outermost dictionary and nothing else.
    bool InTopDictionary() const { return Beyond == 0 && Open == "<"; }
  };

  int At(int64_t Pos);
  bool TextAt(int64_t Pos, std::string_view Text);
  // The token at or after Pos, past white space and comments, looking at
  // no byte past Limit.
  TToken Next(int64_t Pos, int64_t Limit = std::numeric_limits<int64_t>::max());
  // Whether a header "N G obj" (white space between its parts) starts
  // with the token First.
  bool HeaderAt(const TToken& First);
  // Whether the tokens BeforeThat, Before and Obj are such a header.
  bool HeaderEndsWith(const TToken& Obj, const TToken& Before, const TToken& BeforeThat);
  // Follows the Length of the dictionary being read through Token, which
  // stands InTopDictionary when the object's outermost dictionary (and no
  // array or dictionary in it) holds it.
  static void TrackLength(const TToken& Token, bool InTopDictionary, TLengthState& Length);
  // Where "endstream" stands after the data of a stream whose keyword ends
  // at AfterKeyword: past the declared length where "endstream" follows
  // it, else the first after the data's start; Size when none.
  int64_t EndstreamOf(int64_t AfterKeyword, const TLengthState& Length);

  folio::TStream& FStream;
  int64_t FSize;
  TEndstreamSearch& FEndstreams;
  TReferencedLength FLengthOf;
  // A window of the file: FWindow holds the bytes from FWindowStart.
  int64_t FWindowStart = 0;
  std::string FWindow;
  // A literal string was found still open at the end of the file (later
  // ones are taken as unclosed too: their brackets stand alone); no ">"
  // closes a hex string after the one found open.
  bool FStringsUnclosed = false;
  bool FHexUnclosed = false;
  // The read ahead not yet made.
  int64_t FAheadStart = -1;
  int64_t FAheadCount = 0;
};

}  // namespace folio::pdf

#pragma once
// Reads a PDF file forward by the tokens of its syntax, as a parser reads
// it: strings (escapes and nesting), hex strings, names, comments, and a
// stream's data as qpdf reads them (see TStreamData). So no word inside a
// string, a name, a comment or a stream's data ends an object or starts
// one. It answers where an object that starts at a header ends, where a
// stream's data lie, and where the headers of the whole file stand (the
// rows of one pass over it).
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace folio::pdf {

// The value of a stream's Length given as the reference "ObjNum GenNum R":
// an integer (a negative one counts 0), or nothing where the object named
// is no integer or cannot be told.
using TReferencedLength = std::function<std::optional<int64_t>(int32_t ObjNum, int32_t GenNum)>;

// Where the data of a stream lie, read as qpdf reads them: a Length that is
// an integer (a negative one counts 0), direct or in the object it names,
// whose end lies in the file and is followed, past white space and
// comments, by the word "endstream", gives exactly Length bytes; otherwise
// the data run to the first word "endstream" or "endobj" from their start
// on (wherever it stands, in a string too), and are empty where none
// follows. A stream is never read as a plain dictionary.
struct TStreamData {
  // What ends the data.
  enum TEnding : uint8_t { kEndstream, kEndobj, kNothing };
  int64_t Start = 0;
  int64_t Size = 0;
  TEnding Ending = kNothing;
  // Where the word that ends the data stands (Start when nothing does).
  int64_t EndingAt = 0;
};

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

// Where the first word that ends the data of a stream whose Length does
// not ("endstream" or "endobj", followed by no regular character) stands
// at or after a position. Answers are kept, so that searches over the same bytes
// (streams whose Length is wrong, read again and again) cost those bytes
// once.
class TDataEndSearch {
public:
  // The position of the first such word at or after From; Size when none.
  int64_t After(folio::TStream& Stream, int64_t Size, int64_t From);

private:
  // Search start -> answer: no such word starts between the two.
  std::map<int64_t, int64_t> FAnswers;
};

// A header "ObjNum GenNum obj" read by its tokens: its numbers and where
// its body starts (just after "obj").
struct TTokenHeader {
  int32_t ObjNum = 0;
  int32_t GenNum = 0;
  int64_t Body = 0;
};

class TObjectTokens {
public:
  // Stream (Size bytes) stays the caller's, as do DataEnds and LengthOf.
  TObjectTokens(folio::TStream& Stream, int64_t Size, TDataEndSearch& DataEnds, TReferencedLength LengthOf);

  // Where the object whose body starts at BodyStart (just after its "obj")
  // ends: past its "endobj", or past the "endstream" of its data when no
  // "endobj" follows, or where a header, "xref", "trailer" or "startxref"
  // stands after it unended, or at the end of the file; a stream whose
  // data nothing ends ends at their start. Nothing when its tokens run past
  // Bound before it ends (Bound inside it, or the object cut short there).
  // A header at Bound ends it there.
  std::optional<int64_t> ObjectEnd(int64_t BodyStart, int64_t Bound);
  // The data of the stream whose body starts at BodyStart: its first token
  // opens a dictionary, and the word "stream" follows the dictionary (past
  // white space and comments) before End. Nothing for any other object.
  std::optional<TStreamData> StreamOf(int64_t BodyStart, int64_t End);
  // The header whose object number starts at Pos.
  std::optional<TTokenHeader> HeaderAt(int64_t Pos);
  // The value of the object whose body starts at Body where it is an
  // integer, signed or not; nothing for any other object (a reference
  // among them).
  std::optional<int64_t> IntegerAt(int64_t Body);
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
    // The value of an integer of up to 18 digits, signed (of kind kOther)
    // or not (kInteger), and the first bytes of a word or a name (WordSize
    // its whole size).
    std::optional<int64_t> Integer;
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
    // Known: the value (a negative one counts 0); Reference: ObjNum and
    // GenNum to resolve.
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
    // Just past an outermost dictionary: where the word "stream" starts a
    // stream's data.
    bool AfterTopDictionary() const { return Beyond == 0 && Open.empty() && Before.Kind == TToken::kCloseDict; }
  };

  int At(int64_t Pos);
  bool TextAt(int64_t Pos, std::string_view Text);
  // The token at or after Pos, past white space and comments, looking at
  // no byte past Limit.
  TToken Next(int64_t Pos, int64_t Limit = std::numeric_limits<int64_t>::max());
  // The header "N G obj" (white space and comments between its parts)
  // that starts with the token First.
  std::optional<TTokenHeader> HeaderOf(const TToken& First);
  // Whether the tokens BeforeThat, Before and Obj are such a header.
  bool HeaderEndsWith(const TToken& Obj, const TToken& Before, const TToken& BeforeThat);
  // Follows the Length of the dictionary being read through Token, which
  // stands InTopDictionary when the object's outermost dictionary (and no
  // array or dictionary in it) holds it.
  static void TrackLength(const TToken& Token, bool InTopDictionary, TLengthState& Length);
  // Whether the word Text stands at Pos, followed by no regular character.
  bool WordAt(int64_t Pos, std::string_view Text);
  // The data of a stream whose keyword "stream" ends at AfterKeyword and
  // whose dictionary gave Length.
  TStreamData DataOf(int64_t AfterKeyword, const TLengthState& Length);
  // Where the object ends whose stream keyword ends at AfterKeyword (as
  // ObjectEnd says); nothing past Bound.
  std::optional<int64_t> EndPastData(int64_t AfterKeyword, const TLengthState& Length, int64_t Bound);

  folio::TStream& FStream;
  int64_t FSize;
  TDataEndSearch& FDataEnds;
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

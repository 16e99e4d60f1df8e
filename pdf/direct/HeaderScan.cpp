#include "pdf/direct/HeaderScan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "pdf/core/Structure.h"
#include "pdf/core/XRef.h"

namespace folio::pdf {

namespace {

constexpr int64_t kWindowBytes = 64 * 1024;
constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();
constexpr std::string_view kEndstream = "endstream";
// Dictionaries and arrays nested deeper than this are counted, not told apart.
constexpr size_t kMaxNesting = 256;
// White space a writer leaves between a stream's data and "endstream".
constexpr int64_t kEndstreamLead = 16;
// The bytes a header's tokens and the white space between them take.
constexpr int64_t kHeaderTokensReach = 64;

bool IsRegularByte(int c) {
  return c >= 0 && !IsPDFWhitespace(static_cast<char>(c)) && !IsPDFDelimiter(static_cast<char>(c));
}

}  // namespace

// ------------------------------------------------------- endstream search

int64_t TEndstreamSearch::After(folio::TStream& Stream, int64_t Size, int64_t From) {
  From = std::clamp<int64_t>(From, 0, Size);
  const auto next = FAnswers.upper_bound(From);
  if (next != FAnswers.begin()) {
    // No "endstream" starts between an earlier search's start and its answer.
    if (const int64_t answer = std::prev(next)->second; From <= answer) return answer;
  }
  // Searched up to where a later search started; its answer holds beyond.
  const int64_t limit = next == FAnswers.end() ? Size : next->first;
  int64_t answer = next == FAnswers.end() ? Size : next->second;
  std::string chunk;
  for (int64_t pos = From; pos < limit;) {
    const int64_t step = std::min(kWindowBytes, limit - pos);
    // A keyword that starts before the limit is read whole.
    StreamReadAt(Stream, Size, step + static_cast<int64_t>(kEndstream.size()) - 1, chunk, pos);
    const size_t found = chunk.find(kEndstream);
    if (found != std::string::npos && pos + static_cast<int64_t>(found) < limit) {
      answer = pos + static_cast<int64_t>(found);
      break;
    }
    if (chunk.empty()) break;
    pos += step;
  }
  FAnswers[From] = answer;
  return answer;
}

// ------------------------------------------------------------------ tokens

TObjectTokens::TObjectTokens(folio::TStream& Stream, int64_t Size, TEndstreamSearch& Endstreams,
                             TReferencedLength LengthOf)
    : FStream(Stream), FSize(Size), FEndstreams(Endstreams), FLengthOf(std::move(LengthOf)) {}

bool TObjectTokens::TToken::Is(TKind Of, std::string_view Text) const {
  return Kind == Of && WordSize == Text.size() && Text.size() <= sizeof Word &&
         std::memcmp(Word, Text.data(), Text.size()) == 0;
}

void TObjectTokens::ReadAhead(int64_t From, int64_t Count) {
  FAheadStart = std::max<int64_t>(From, 0);
  FAheadCount = std::clamp<int64_t>(Count, 1, kWindowBytes);
}

void TObjectTokens::MoveWindow(int64_t Pos) {
  if (FAheadStart >= 0 && Pos >= FAheadStart && Pos < FAheadStart + FAheadCount) {
    FWindowStart = FAheadStart;
    StreamReadAt(FStream, FSize, FAheadCount, FWindow, FWindowStart);
    FAheadStart = -1;
  } else {
    FWindowStart = Pos;
    StreamReadAt(FStream, FSize, kWindowBytes, FWindow, FWindowStart);
  }
}

int TObjectTokens::At(int64_t Pos) {
  if (Pos < 0 || Pos >= FSize) return -1;
  if (Pos < FWindowStart || Pos >= FWindowStart + static_cast<int64_t>(FWindow.size())) {
    MoveWindow(Pos);
    if (Pos < FWindowStart || Pos >= FWindowStart + static_cast<int64_t>(FWindow.size())) return -1;
  }
  return static_cast<unsigned char>(FWindow[static_cast<size_t>(Pos - FWindowStart)]);
}

bool TObjectTokens::TextAt(int64_t Pos, std::string_view Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    if (At(Pos + static_cast<int64_t>(i)) != static_cast<unsigned char>(Text[i])) return false;
  }
  return true;
}

std::string TObjectTokens::Text(int64_t From, int64_t To) {
  if (To <= From) return {};
  // Bytes the read ahead holds are read with it.
  if (FAheadStart >= 0 && From >= FAheadStart && To <= FAheadStart + FAheadCount) MoveWindow(From);
  if (From >= FWindowStart && To <= FWindowStart + static_cast<int64_t>(FWindow.size())) {
    return FWindow.substr(static_cast<size_t>(From - FWindowStart), static_cast<size_t>(To - From));
  }
  std::string text;
  StreamReadAt(FStream, FSize, To - From, text, From);
  return text;
}

TObjectTokens::TToken TObjectTokens::Next(int64_t Pos, int64_t Limit) {
  TToken token;
  // Bytes past Limit are not looked at: a token that runs on past it ends
  // there (its end beyond Limit), so that text a walk does not need
  // (a string never closed, a run of white space) costs nothing.
  const auto byteAt = [&](int64_t At) { return At > Limit ? -1 : this->At(At); };
  int c = byteAt(Pos);
  // White space and comments.
  while (c >= 0 && (IsPDFWhitespace(static_cast<char>(c)) || c == '%')) {
    if (c == '%') {
      while ((c = byteAt(Pos)) >= 0 && c != '\r' && c != '\n') ++Pos;
    } else {
      c = byteAt(++Pos);
    }
  }
  token.Start = std::min(Pos, FSize);
  if (c < 0) {
    // The end of the file, or Limit passed (no token told there).
    token.Kind = Pos > Limit ? TToken::kOther : TToken::kEnd;
    token.End = token.Start;
    return token;
  }
  const auto keepWordByte = [&](int Byte) {
    if (token.WordSize < sizeof token.Word) token.Word[token.WordSize] = static_cast<char>(Byte);
    ++token.WordSize;
  };
  // A string (or hex string) ends where its scan stopped. One still open at
  // the end of the file is damage, no string: its bracket stands alone and
  // the bytes after it are read as tokens; no string of its kind closes
  // after one that did not.
  const auto endString = [&](bool& Unclosed, int64_t Open) {
    if (Unclosed || (c < 0 && Pos <= Limit)) {
      Unclosed = true;
      token.Kind = TToken::kOther;
      token.End = Open + 1;
    } else {
      token.Kind = TToken::kString;
      token.End = c < 0 ? Pos : Pos + 1;
    }
    return token;
  };
  switch (c) {
    case '(': {
      // Nested brackets count; a backslash takes the byte after it along.
      int64_t depth = 0;
      const int64_t open = Pos;
      for (; !FStringsUnclosed && (c = byteAt(Pos)) >= 0; ++Pos) {
        if (c == '\\') {
          ++Pos;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')' && --depth == 0) {
          break;
        }
      }
      return endString(FStringsUnclosed, open);
    }
    case '<': {
      if (byteAt(Pos + 1) == '<') {
        token.Kind = TToken::kOpenDict;
        token.End = Pos + 2;
        return token;
      }
      const int64_t open = Pos;
      for (++Pos; !FHexUnclosed && (c = byteAt(Pos)) >= 0 && c != '>'; ++Pos) {
      }
      return endString(FHexUnclosed, open);
    }
    case '>':
      token.Kind = byteAt(Pos + 1) == '>' ? TToken::kCloseDict : TToken::kOther;
      token.End = Pos + (token.Kind == TToken::kCloseDict ? 2 : 1);
      return token;
    case '[':
    case ']':
      token.Kind = c == '[' ? TToken::kOpenArray : TToken::kCloseArray;
      token.End = Pos + 1;
      return token;
    case '/':
      for (++Pos; IsRegularByte(c = byteAt(Pos)); ++Pos) keepWordByte(c);
      token.Kind = TToken::kName;
      token.End = Pos;
      return token;
    default:
      break;
  }
  if (!IsRegularByte(c)) {
    // ")", "{", "}" standing alone.
    token.Kind = TToken::kOther;
    token.End = Pos + 1;
    return token;
  }
  bool digits = true;
  int64_t value = 0;
  for (; IsRegularByte(c = byteAt(Pos)); ++Pos) {
    keepWordByte(c);
    digits = digits && IsDecimalDigit(static_cast<char>(c));
    if (digits && token.WordSize <= 9) value = value * 10 + (c - '0');
  }
  token.End = Pos;
  if (digits) {
    token.Kind = TToken::kInteger;
    token.Value = token.WordSize <= 9 ? value : -1;
  } else {
    // Numbers with a sign or a point, and keywords.
    const char first = token.Word[0];
    token.Kind = IsDecimalDigit(first) || first == '+' || first == '-' || first == '.' ? TToken::kOther : TToken::kWord;
  }
  return token;
}

bool TObjectTokens::HeaderAt(const TToken& First) {
  if (First.Kind != TToken::kInteger) return false;
  const std::optional<TObjectHeader> header = ObjectHeaderAt(Text(First.Start, First.Start + kHeaderTokensReach));
  // Its "obj" a word of its own.
  return header &&
         Next(First.Start + static_cast<int64_t>(header->End) - 3, First.Start + kHeaderTokensReach).IsWord("obj");
}

bool TObjectTokens::HeaderEndsWith(const TToken& Obj, const TToken& Before, const TToken& BeforeThat) {
  if (!Obj.IsWord("obj") || Before.Kind != TToken::kInteger || BeforeThat.Kind != TToken::kInteger) return false;
  // Only white space between the parts, as the engine reads a header.
  const std::optional<TObjectHeader> header = ObjectHeaderAt(Text(BeforeThat.Start, Obj.End));
  return header && BeforeThat.Start + static_cast<int64_t>(header->End) == Obj.End;
}

void TObjectTokens::TWalk::Pass(const TToken& Token) {
  if (Token.Kind == TToken::kOpenDict || Token.Kind == TToken::kOpenArray) {
    if (Open.size() < kMaxNesting) {
      Open.push_back(Token.Kind == TToken::kOpenDict ? '<' : '[');
    } else {
      ++Beyond;
    }
    // A new outermost dictionary: the Length of the one before is not its.
    if (InTopDictionary() && Token.Kind == TToken::kOpenDict) Length = TLengthState{};
  } else if (Token.Kind == TToken::kCloseDict || Token.Kind == TToken::kCloseArray) {
    if (Beyond > 0) {
      --Beyond;
    } else if (!Open.empty()) {
      Open.pop_back();
    }
  }
  TrackLength(Token, InTopDictionary(), Length);
  BeforeThat = Before;
  Before = Token;
}

void TObjectTokens::TrackLength(const TToken& Token, bool InTopDictionary, TLengthState& Length) {
  switch (Length.Step) {
    case TLengthState::kKey:
      Length.Step = Token.Kind == TToken::kInteger ? TLengthState::kNumber : TLengthState::kNone;
      Length.Number = Token.Value;
      break;
    case TLengthState::kNumber:
      if (Token.Kind == TToken::kInteger) {
        Length.Generation = Token.Value;
        Length.Step = TLengthState::kGeneration;
      } else {
        Length.Direct = Length.Number;
        Length.Step = TLengthState::kNone;
      }
      break;
    case TLengthState::kGeneration:
      if (Token.IsWord("R") && Length.Number >= 0 && Length.Generation >= 0) {
        Length.Reference = std::pair(static_cast<int32_t>(Length.Number), static_cast<int32_t>(Length.Generation));
      } else {
        Length.Direct = Length.Number;
      }
      Length.Step = TLengthState::kNone;
      break;
    case TLengthState::kNone:
      break;
  }
  if (Length.Step == TLengthState::kNone && InTopDictionary && Token.IsName("Length")) {
    Length = TLengthState{};
    Length.Step = TLengthState::kKey;
  }
}

int64_t TObjectTokens::EndstreamOf(int64_t AfterKeyword, const TLengthState& Length) {
  int64_t data = AfterKeyword;
  while (At(data) >= 0 && IsStreamKeywordBlank(static_cast<char>(At(data)))) ++data;
  if (At(data) == '\r') ++data;
  if (At(data) == '\n') ++data;
  std::optional<int64_t> declared = Length.Direct;
  if (!declared && Length.Reference && FLengthOf)
    declared = FLengthOf(Length.Reference->first, Length.Reference->second);
  if (declared && *declared >= 0 && *declared <= FSize - data) {
    int64_t end = data + *declared;
    for (int64_t blanks = 0; blanks < kEndstreamLead && At(end) >= 0 && IsPDFWhitespace(static_cast<char>(At(end)));
         ++blanks) {
      ++end;
    }
    if (TextAt(end, kEndstream)) return end;
  }
  return FEndstreams.After(FStream, FSize, data);
}

std::optional<int64_t> TObjectTokens::ObjectEnd(int64_t Pos, int64_t Bound) {
  TWalk walk;
  for (;;) {
    const TToken token = Next(Pos, Bound);
    if (token.Kind == TToken::kEnd) {
      if (FSize <= Bound) return FSize;
      return std::nullopt;
    }
    if (token.Start >= Bound) {
      // Read whole: a header there ends the object unended.
      const TToken first = Next(token.Start, token.Start + kHeaderTokensReach);
      if (HeaderAt(first)) return first.Start;
      return std::nullopt;
    }
    if (token.End > Bound) return std::nullopt;
    Pos = token.End;
    if (token.IsWord("endobj")) return token.End;
    if (token.IsWord("xref") || token.IsWord("trailer") || token.IsWord("startxref")) return token.Start;
    // A header after the body ends it.
    if (HeaderEndsWith(token, walk.Before, walk.BeforeThat)) return walk.BeforeThat.Start;
    // A stream whose data no "endstream" ends is none: its dictionary is
    // the object, and the bytes after "stream" are read as tokens.
    if (const int64_t endstream = token.IsWord("stream") ? EndstreamOf(token.End, walk.Length) : FSize;
        endstream < FSize) {
      const int64_t pastData = endstream + static_cast<int64_t>(kEndstream.size());
      if (pastData > Bound) return std::nullopt;
      const TToken after = Next(pastData, Bound);
      if (!after.IsWord("endobj")) return pastData;
      if (after.End <= Bound) return after.End;
      return std::nullopt;
    }
    // Text after a header that ends a stream it did not start: the header
    // stood inside that stream's data.
    if (token.IsWord("endstream") && Bound != kUnbounded) return std::nullopt;
    walk.Pass(token);
  }
}

std::vector<THeaderRow> TObjectTokens::Headers() {
  std::vector<THeaderRow> rows;
  TWalk walk;
  for (int64_t pos = 0;;) {
    const TToken token = Next(pos);
    if (token.Kind == TToken::kEnd) break;
    pos = token.End;
    if (HeaderEndsWith(token, walk.Before, walk.BeforeThat)) {
      const int64_t end = std::max(ObjectEnd(token.End, kUnbounded).value_or(FSize), token.End);
      rows.push_back({static_cast<int32_t>(walk.BeforeThat.Value), static_cast<int32_t>(walk.Before.Value),
                      walk.BeforeThat.Start, token.End, end});
      pos = end;
      walk = TWalk{};
      continue;
    }
    if (const int64_t endstream = token.IsWord("stream") ? EndstreamOf(token.End, walk.Length) : FSize;
        endstream < FSize) {
      // The data of a stream whose header is damaged are no objects either.
      pos = endstream + static_cast<int64_t>(kEndstream.size());
      walk = TWalk{};
      continue;
    }
    walk.Pass(token);
  }
  return rows;
}

}  // namespace folio::pdf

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
constexpr std::string_view kEndobj = "endobj";
// Dictionaries and arrays nested deeper than this are counted, not told apart.
constexpr size_t kMaxNesting = 256;
// Integers of more digits than this are told as no value.
constexpr size_t kMaxIntegerDigits = 18;

bool IsRegularByte(int c) {
  return c >= 0 && !IsPDFWhitespace(static_cast<char>(c)) && !IsPDFDelimiter(static_cast<char>(c));
}

}  // namespace

// ------------------------------------------------------- data end search

int64_t TDataEndSearch::After(folio::TStream& Stream, int64_t Size, int64_t From) {
  From = std::clamp<int64_t>(From, 0, Size);
  const auto next = FAnswers.upper_bound(From);
  if (next != FAnswers.begin()) {
    // No such word starts between an earlier search's start and its answer.
    if (const int64_t answer = std::prev(next)->second; From <= answer) return answer;
  }
  // Searched up to where a later search started; its answer holds beyond.
  const int64_t limit = next == FAnswers.end() ? Size : next->first;
  int64_t answer = next == FAnswers.end() ? Size : next->second;
  std::string chunk;
  for (int64_t pos = From; pos < limit;) {
    const int64_t step = std::min(kWindowBytes, limit - pos);
    // A word that starts before the limit is read whole, with the byte after it.
    StreamReadAt(Stream, Size, step + static_cast<int64_t>(kEndstream.size()), chunk, pos);
    bool found = false;
    for (size_t at = chunk.find("end"); at != std::string::npos && pos + static_cast<int64_t>(at) < limit;
         at = chunk.find("end", at + 1)) {
      const auto endsData = [&](std::string_view Word) {
        const size_t after = at + Word.size();
        return chunk.compare(at, Word.size(), Word) == 0 && (after >= chunk.size() || !IsRegularByte(chunk[after]));
      };
      if (endsData(kEndstream) || endsData(kEndobj)) {
        answer = pos + static_cast<int64_t>(at);
        found = true;
        break;
      }
    }
    if (found || chunk.empty()) break;
    pos += step;
  }
  FAnswers[From] = answer;
  return answer;
}

// ------------------------------------------------------------------ tokens

TObjectTokens::TObjectTokens(folio::TStream& Stream, int64_t Size, TDataEndSearch& DataEnds, TReferencedLength LengthOf)
    : FStream(Stream), FSize(Size), FDataEnds(DataEnds), FLengthOf(std::move(LengthOf)) {}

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
  // An integer: digits after an optional sign.
  const bool signedNumber = c == '+' || c == '-';
  bool digits = true;
  int64_t value = 0;
  for (; IsRegularByte(c = byteAt(Pos)); ++Pos) {
    keepWordByte(c);
    if (token.WordSize == 1 && signedNumber) continue;
    digits = digits && IsDecimalDigit(static_cast<char>(c));
    if (digits && token.WordSize <= kMaxIntegerDigits + (signedNumber ? 1 : 0)) value = value * 10 + (c - '0');
  }
  token.End = Pos;
  digits = digits && token.WordSize > (signedNumber ? 1u : 0u);
  if (digits && token.WordSize <= kMaxIntegerDigits + (signedNumber ? 1 : 0)) {
    token.Integer = token.Word[0] == '-' ? -value : value;
  }
  if (digits && !signedNumber) {
    token.Kind = TToken::kInteger;
  } else {
    // Numbers with a sign or a point, and keywords.
    const char first = token.Word[0];
    token.Kind = IsDecimalDigit(first) || first == '+' || first == '-' || first == '.' ? TToken::kOther : TToken::kWord;
  }
  return token;
}

std::optional<TTokenHeader> TObjectTokens::HeaderOf(const TToken& First) {
  if (First.Kind != TToken::kInteger) return std::nullopt;
  const TToken generation = Next(First.End);
  if (generation.Kind != TToken::kInteger) return std::nullopt;
  const TToken obj = Next(generation.End);
  if (!HeaderEndsWith(obj, generation, First)) return std::nullopt;
  return TTokenHeader{static_cast<int32_t>(*First.Integer), static_cast<int32_t>(*generation.Integer), obj.End};
}

std::optional<TTokenHeader> TObjectTokens::HeaderAt(int64_t Pos) {
  const TToken first = Next(Pos);
  if (first.Start != Pos) return std::nullopt;
  return HeaderOf(first);
}

std::optional<int64_t> TObjectTokens::IntegerAt(int64_t Body) {
  const TToken value = Next(Body);
  if (!value.Integer) return std::nullopt;
  if (value.Kind == TToken::kInteger) {
    // "N G R" is a reference.
    const TToken generation = Next(value.End);
    if (generation.Kind == TToken::kInteger && Next(generation.End).IsWord("R")) return std::nullopt;
  }
  return value.Integer;
}

bool TObjectTokens::HeaderEndsWith(const TToken& Obj, const TToken& Before, const TToken& BeforeThat) {
  if (!Obj.IsWord("obj") || Before.Kind != TToken::kInteger || BeforeThat.Kind != TToken::kInteger || !Before.Integer ||
      !BeforeThat.Integer) {
    return false;
  }
  // Numbers as the engine reads a header (white space and comments between
  // the parts are passed over alike).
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
      // A signed integer is a value of its own; an unsigned one may start a reference.
      Length.Step = Token.Kind == TToken::kInteger ? TLengthState::kNumber : TLengthState::kNone;
      if (Token.Kind != TToken::kInteger && Token.Integer) Length.Direct = std::max<int64_t>(*Token.Integer, 0);
      Length.Number = Token.Integer.value_or(-1);
      break;
    case TLengthState::kNumber:
      if (Token.Kind == TToken::kInteger) {
        Length.Generation = Token.Integer.value_or(-1);
        Length.Step = TLengthState::kGeneration;
      } else {
        if (Length.Number >= 0) Length.Direct = Length.Number;
        Length.Step = TLengthState::kNone;
      }
      break;
    case TLengthState::kGeneration:
      if (Token.IsWord("R")) {
        if (Length.Number >= 0 && Length.Number <= std::numeric_limits<int32_t>::max() && Length.Generation >= 0 &&
            Length.Generation <= std::numeric_limits<int32_t>::max()) {
          Length.Reference = std::pair(static_cast<int32_t>(Length.Number), static_cast<int32_t>(Length.Generation));
        }
      } else if (Length.Number >= 0) {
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

bool TObjectTokens::WordAt(int64_t Pos, std::string_view Word) {
  return TextAt(Pos, Word) && !IsRegularByte(At(Pos + static_cast<int64_t>(Word.size())));
}

TStreamData TObjectTokens::DataOf(int64_t AfterKeyword, const TLengthState& Length) {
  TStreamData data;
  // Blanks after the keyword, then one line end; where none follows, the
  // data start after the blanks.
  int64_t start = AfterKeyword;
  while (At(start) >= 0 && IsStreamKeywordBlank(static_cast<char>(At(start)))) ++start;
  if (At(start) == '\r') {
    if (At(++start) == '\n') ++start;
  } else if (At(start) == '\n') {
    ++start;
  }
  data.Start = start;
  std::optional<int64_t> declared = Length.Direct;
  if (!declared && Length.Reference && FLengthOf)
    declared = FLengthOf(Length.Reference->first, Length.Reference->second);
  if (declared && *declared >= 0 && *declared <= FSize - start) {
    // White space and comments, then the word (read byte by byte: no
    // token that starts there, a string say, is followed further).
    int64_t end = start + *declared;
    for (int c; (c = At(end)) >= 0 && (IsPDFWhitespace(static_cast<char>(c)) || c == '%');) {
      if (c != '%') {
        ++end;
        continue;
      }
      while ((c = At(end)) >= 0 && c != '\r' && c != '\n') ++end;
    }
    if (WordAt(end, kEndstream)) {
      data.Size = *declared;
      data.Ending = TStreamData::kEndstream;
      data.EndingAt = end;
      return data;
    }
  }
  const int64_t found = FDataEnds.After(FStream, FSize, start);
  data.EndingAt = start;
  if (found >= FSize) return data;
  data.Size = found - start;
  data.EndingAt = found;
  data.Ending = TextAt(found, kEndstream) ? TStreamData::kEndstream : TStreamData::kEndobj;
  return data;
}

std::optional<int64_t> TObjectTokens::EndPastData(int64_t AfterKeyword, const TLengthState& Length, int64_t Bound) {
  const TStreamData data = DataOf(AfterKeyword, Length);
  const auto within = [&](int64_t End) { return End <= Bound ? std::optional<int64_t>(End) : std::nullopt; };
  switch (data.Ending) {
    case TStreamData::kNothing:
      return within(data.Start);
    case TStreamData::kEndobj:
      return within(data.EndingAt + static_cast<int64_t>(kEndobj.size()));
    case TStreamData::kEndstream:
      break;
  }
  const int64_t pastData = data.EndingAt + static_cast<int64_t>(kEndstream.size());
  if (pastData > Bound) return std::nullopt;
  const TToken after = Next(pastData, Bound);
  if (!after.IsWord("endobj")) return pastData;
  return within(after.End);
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
      if (HeaderOf(Next(token.Start))) return token.Start;
      return std::nullopt;
    }
    if (token.End > Bound) return std::nullopt;
    Pos = token.End;
    if (token.IsWord("endobj")) return token.End;
    if (token.IsWord("xref") || token.IsWord("trailer") || token.IsWord("startxref")) return token.Start;
    // A header after the body ends it.
    if (HeaderEndsWith(token, walk.Before, walk.BeforeThat)) return walk.BeforeThat.Start;
    if (token.IsWord("stream") && walk.AfterTopDictionary()) return EndPastData(token.End, walk.Length, Bound);
    // Text after a header that ends a stream it did not start: the header
    // stood inside that stream's data.
    if (token.IsWord("endstream") && Bound != kUnbounded) return std::nullopt;
    walk.Pass(token);
  }
}

std::optional<TStreamData> TObjectTokens::StreamOf(int64_t BodyStart, int64_t End) {
  TToken token = Next(BodyStart, End);
  if (token.Kind != TToken::kOpenDict) return std::nullopt;
  TWalk walk;
  for (;;) {
    if (token.End > End || token.Kind == TToken::kEnd) return std::nullopt;
    walk.Pass(token);
    if (walk.AfterTopDictionary()) break;
    token = Next(token.End, End);
  }
  const TToken keyword = Next(token.End, End);
  if (keyword.End > End || !keyword.IsWord("stream")) return std::nullopt;
  return DataOf(keyword.End, walk.Length);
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
      rows.push_back({static_cast<int32_t>(*walk.BeforeThat.Integer), static_cast<int32_t>(*walk.Before.Integer),
                      walk.BeforeThat.Start, token.End, end});
      pos = end;
      walk = TWalk{};
      continue;
    }
    if (token.IsWord("stream") && walk.AfterTopDictionary()) {
      // The data of a stream whose header is damaged are no objects either.
      pos = std::max(EndPastData(token.End, walk.Length, kUnbounded).value_or(FSize), token.End);
      walk = TWalk{};
      continue;
    }
    walk.Pass(token);
  }
  return rows;
}

}  // namespace folio::pdf

// The syntax parser: PDF object text to objects of a structure. Lenient by
// design (text it cannot read yields fewer objects or a null), and safe on
// hostile text: it scans the source in place, never reads outside it, caps
// the nesting depth and keeps its work linear in the source length.
#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <limits>
#include <unordered_map>

#include "pdf/core/Structure.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Bytes that end a name: white space and delimiters.
constexpr std::array<bool, 256> kEndsName = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = IsPDFWhitespace(static_cast<char>(c)) || IsPDFDelimiter(static_cast<char>(c));
  return table;
}();

bool EndsName(char c) { return kEndsName[static_cast<unsigned char>(c)]; }

// Digits only, no sign: their value, saturated to the 32-bit range.
int32_t DigitsToInt32Saturated(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = std::min<int64_t>(value * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
  }
  return static_cast<int32_t>(value);
}

// The value DecimalStrToFloat gives for a number token (digits with at most
// one "." and an optional leading "-"), computed without copying the text
// for tokens whose whole part fits 18 digits.
double DecimalTokenValue(std::string_view token) {
  const bool negative = token[0] == '-';
  const std::string_view body = negative ? token.substr(1) : token;
  const size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  if (whole.size() > 18) return DecimalStrToFloat(token);
  uint64_t wholeValue = 0;
  for (char c : whole) wholeValue = wholeValue * 10 + static_cast<uint64_t>(c - '0');
  double value = static_cast<double>(wholeValue);
  if (point != std::string_view::npos) {
    // Fraction digits after the ninth are cut off.
    const std::string_view fraction = body.substr(point + 1, 9);
    int64_t fractionValue = 0;
    for (char c : fraction) fractionValue = fractionValue * 10 + (c - '0');
    value += static_cast<double>(fractionValue) / kPowersOfTen[fraction.size()];
  }
  return negative ? -value : value;
}

// A number token without "." and shorter than 9 bytes: its integer value,
// 0 for a lone "-".
int32_t ShortIntegerTokenValue(std::string_view token) {
  const bool negative = token[0] == '-';
  int32_t value = 0;
  for (char c : negative ? token.substr(1) : token) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// The body of a literal string (between its outer parentheses) as bytes.
// Escapes follow ISO 32000-1 7.3.4.2: a backslash before a byte that starts
// no escape is dropped, octal escapes take one to three digits 0-7, and an
// unescaped CR or CR LF reads as LF.
std::string DecodeLiteralBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    size_t plainEnd = i;
    while (plainEnd < n && body[plainEnd] != '\\' && body[plainEnd] != '\r') ++plainEnd;
    out.append(body.data() + i, plainEnd - i);
    i = plainEnd;
    if (i >= n) break;
    if (body[i] == '\r') {
      out.push_back('\n');
      ++i;
      if (i < n && body[i] == '\n') ++i;
      continue;
    }
    ++i;  // the backslash; a lone one at the end is dropped
    if (i >= n) break;
    const char c = body[i++];
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case '\n':
        break;  // a line continuation
      case '\r':
        if (i < n && body[i] == '\n') ++i;
        break;
      default:
        if (IsOctalDigit(c)) {
          int value = c - '0';
          for (int digits = 1; digits < 3 && i < n && IsOctalDigit(body[i]); ++digits)
            value = value * 8 + (body[i++] - '0');
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          out.push_back(c);  // "(", ")", "\" and any byte that starts no escape
        }
    }
  }
  return out;
}

}  // namespace

bool IsHexStringDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char HexPairToByte(char High, char Low) {
  const int high = HexNibble(High), low = HexNibble(Low);
  return high < 0 || low < 0 ? '\0' : static_cast<char>(high * 16 + low);
}

std::string HexStringToBytes(std::string_view Source, uint64_t MaxBytes) {
  if (Source.size() < 2 || Source.front() != '<' || Source.back() != '>') return {};
  std::string digits;
  digits.reserve(
      static_cast<size_t>(std::min<uint64_t>(Source.size(), MaxBytes < UINT64_MAX / 2 ? 2 * MaxBytes : MaxBytes)));
  for (char c : Source.substr(1, Source.size() - 2)) {
    if (digits.size() / 2 >= MaxBytes) break;
    if (IsHexStringDigit(c)) digits.push_back(c);
  }
  if (digits.size() % 2 != 0) digits.push_back('0');
  std::string bytes(digits.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = HexPairToByte(digits[2 * i], digits[2 * i + 1]);
  return bytes;
}

class TPDFStructure::TParser {
public:
  TParser(TPDFStructure& Owner, std::string_view Source) : FOwner(Owner), FSrc(Source), FLen(Source.size()) {}

  // 0-based position of the next byte to read.
  size_t Pos = 0;

  // Over white space and comments. White space never takes the position past
  // the last byte; a comment that runs to the end consumes it.
  void Skip() {
    while (FLen > 0) {
      while (Pos + 1 < FLen && IsPDFWhitespace(FSrc[Pos])) ++Pos;
      if (Pos >= FLen || FSrc[Pos] != '%') return;
      while (Pos < FLen && FSrc[Pos] != '\r' && FSrc[Pos] != '\n') ++Pos;
    }
  }

  // One object at the position, nil when none starts there.
  TPDFObject* ScanObject(int Depth) {
    if (Pos >= FLen) return nullptr;
    switch (FSrc[Pos]) {
      case '<':
        if (Pos + 3 < FLen && FSrc[Pos + 1] == '<') return ScanDictionary(Depth);
        return Pos + 1 < FLen ? ScanHexString() : nullptr;
      case '[':
        return Pos + 1 < FLen ? ScanArray(Depth) : nullptr;
      case 't':
        return MatchKeyword("true") ? FOwner.NewBoolean(true) : nullptr;
      case 'f':
        return MatchKeyword("false") ? FOwner.NewBoolean(false) : nullptr;
      case 'n':
        return MatchKeyword("null") ? FOwner.NewNull() : nullptr;
      case '(':
        return ScanLiteralString();
      case '/':
        return ScanName();
      case '+':
      case '-':
      case '.':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return ScanNumberOrReference();
      default:
        return nullptr;
    }
  }

private:
  // Past "true", "false" or "null" when it stands at the position as a whole word.
  bool MatchKeyword(std::string_view keyword) {
    if (FSrc.compare(Pos, keyword.size(), keyword) != 0) return false;
    const size_t after = Pos + keyword.size();
    if (after < FLen && !IsPDFWhitespace(FSrc[after]) && !IsPDFDelimiter(FSrc[after])) return false;
    Pos = after;
    return true;
  }

  // Past a bare word inside a container (a content operator a writer left
  // in a dictionary or array), so that the items after it are read; false,
  // without moving, for a word that ends an object ("endobj", "stream" ...)
  // and for anything that is no word.
  bool SkipStrayWord() {
    size_t end = Pos;
    while (end < FLen && !IsPDFWhitespace(FSrc[end]) && !IsPDFDelimiter(FSrc[end])) ++end;
    const std::string_view word = FSrc.substr(Pos, end - Pos);
    if (word.empty() || IsDecimalDigit(word[0]) || word[0] == '-' || word[0] == '+' || word[0] == '.') return false;
    for (std::string_view structural : {"obj", "endobj", "stream", "endstream", "xref", "trailer", "startxref"}) {
      if (word == structural) return false;
    }
    Pos = end;
    return true;
  }

  // Containers collect their items on the structure's scratch stacks and
  // take them in one exact allocation when they end.
  TPDFObject* ScanDictionary(int Depth) {
    if (Depth >= kMaxParseDepth) return nullptr;  // unreadable: the container around it ends
    TPDFDictionary* dict = FOwner.NewDictionary();
    Pos += 2;
    std::vector<TPDFEntry>& stack = FOwner.FParseEntries;
    const size_t base = stack.size();
    // Large dictionaries find repeated keys through an index instead of a scan.
    constexpr size_t kIndexFrom = 16;
    std::unordered_map<std::string_view, size_t> keyIndex;
    for (;;) {
      Skip();
      TPDFObject* key = ScanObject(Depth + 1);
      if (!key && SkipStrayWord()) continue;
      Skip();
      TPDFObject* value = ScanObject(Depth + 1);
      if (!key || key->SpyType != 'N' || !value) break;
      auto* name = static_cast<TPDFName*>(key);
      const std::string_view text = name->Name();
      const size_t count = stack.size() - base;
      size_t found = count;
      if (count < kIndexFrom) {
        for (size_t i = 0; i < count; ++i) {
          if (stack[base + i].Key->Name() == text) {
            found = i;
            break;
          }
        }
      } else {
        if (keyIndex.empty()) {
          for (size_t i = 0; i < count; ++i) keyIndex.emplace(stack[base + i].Key->Name(), i);
        }
        const auto [it, added] = keyIndex.try_emplace(text, count);
        if (!added) found = it->second;
      }
      // A repeated key keeps its first place and takes the last value.
      if (found < count) {
        stack[base + found] = TPDFEntry{name, value};
      } else {
        stack.push_back(TPDFEntry{name, value});
      }
    }
    dict->FillNew(stack.begin() + static_cast<ptrdiff_t>(base), stack.end());
    stack.resize(base);
    if (Pos + 1 < FLen && FSrc[Pos] == '>' && FSrc[Pos + 1] == '>') {
      Pos += 2;
    } else {
      ++FOwner.FUnclosedContainers;
    }
    return dict;
  }

  TPDFObject* ScanArray(int Depth) {
    if (Depth >= kMaxParseDepth) return nullptr;  // unreadable: the container around it ends
    TPDFArray* array = FOwner.NewArray();
    ++Pos;
    std::vector<TPDFObject*>& stack = FOwner.FParseItems;
    const size_t base = stack.size();
    for (;;) {
      Skip();
      TPDFObject* item = ScanObject(Depth + 1);
      if (!item && SkipStrayWord()) continue;
      if (!item) break;
      stack.push_back(item);
      if (stack.size() == base + 1 && item->SpyType == 'I' && Pos + 1 < FLen && FSrc[Pos] != ']') {
        ReserveForReferences(*array);
      }
    }
    array->FillNew(stack.begin() + static_cast<ptrdiff_t>(base), stack.end());
    stack.resize(base);
    if (Pos < FLen && FSrc[Pos] == ']') {
      ++Pos;
    } else {
      ++FOwner.FUnclosedContainers;
    }
    return array;
  }

  // An array that starts with a reference gets its first slot and one for
  // every further "R" up to its closing bracket (a reference takes at least
  // 5 bytes).
  void ReserveForReferences(TPDFArray& array) {
    const size_t from = Pos + 1;
    size_t to = FSrc.find(']', from);
    if (to == std::string_view::npos) to = FLen;
    const auto references = static_cast<size_t>(std::count(FSrc.begin() + from, FSrc.begin() + to, 'R'));
    const size_t bound = (to - from) / 5 + 1;
    array.ReserveItems(static_cast<int32_t>(std::min(references, bound)) + 1);
  }

  struct TNumberToken {
    std::string_view Text;
    bool Point = false;
  };

  // The number token at start: its first byte (a sign, a point or a
  // digit), then digits and at most one "." in all.
  TNumberToken NumberTokenAt(size_t start) const {
    bool point = FSrc[start] == '.';
    size_t i = start + 1;
    while (i < FLen) {
      const char c = FSrc[i];
      if (IsDecimalDigit(c)) {
        ++i;
      } else if (c == '.' && !point) {
        point = true;
        ++i;
      } else {
        break;
      }
    }
    return TNumberToken{FSrc.substr(start, i - start), point};
  }

  // A lone sign or point reads as 0, as a lone "-" always did.
  static double TokenValue(const TNumberToken& token) {
    if (token.Text.empty() || token.Text == "-") return 0;
    if (!token.Point && token.Text.size() < 9) return ShortIntegerTokenValue(token.Text);
    return DecimalTokenValue(token.Text);
  }

  TPDFObject* ScanNumberOrReference() {
    TNumberToken first = NumberTokenAt(Pos);
    size_t end = Pos + first.Text.size();
    // A sign right after the token ("+-1", "--1", "1-2") makes one damaged
    // token of everything up to the next white space or delimiter: it is no
    // number, but it is passed over as a whole and read as null, so that the
    // container around it keeps its later items.
    if (end < FLen && (FSrc[end] == '+' || FSrc[end] == '-')) {
      while (end < FLen && !IsPDFWhitespace(FSrc[end]) && !IsPDFDelimiter(FSrc[end])) ++end;
      Pos = end;
      ++FOwner.FDamagedNumbers;
      return FOwner.NewNull();
    }
    // A token without a digit (a lone sign or point) is damaged too; it reads as 0.
    if (std::none_of(first.Text.begin(), first.Text.end(), IsDecimalDigit)) ++FOwner.FDamagedNumbers;
    // A leading "+" only says the number is positive.
    if (first.Text[0] == '+') first.Text.remove_prefix(1);
    Pos = end;
    if (!first.Point) {
      // "n g R" is a reference; anything else leaves the first number alone.
      Skip();
      if (Pos < FLen && IsDecimalDigit(FSrc[Pos])) {
        const TNumberToken second = NumberTokenAt(Pos);
        Pos += second.Text.size();
        Skip();
        if (Pos < FLen && FSrc[Pos] == 'R') {
          ++Pos;
          const int32_t objNum = first.Text.size() < 9 ? static_cast<int32_t>(TokenValue(first))
                                                       : TruncToInt32Saturated(DecimalTokenValue(first.Text));
          const int32_t genNum = second.Point ? TruncToInt32Saturated(DecimalTokenValue(second.Text))
                                              : DigitsToInt32Saturated(second.Text);
          return FOwner.NewIndirectRef(objNum, genNum);
        }
      }
      Pos = end;
    }
    TPDFNumeric* number = FOwner.NewNumeric(TokenValue(first));
    // Integers of 16 digits and more may lie beyond what a double holds
    // exactly (2^53): the digits of those that fit 64 bits are kept. Longer
    // ones stay doubles, as other readers refuse them as integers.
    int64_t exact = 0;
    if (!first.Point && first.Text.size() >= 16 && first.Text.size() - (first.Text[0] == '-' ? 1 : 0) >= 16 &&
        std::from_chars(first.Text.data(), first.Text.data() + first.Text.size(), exact).ec == std::errc()) {
      number->KeepDigits(first.Text);
    }
    return number;
  }

  TPDFObject* ScanLiteralString() {
    // An unterminated string is met again by every container around it:
    // remember it so that each meeting costs nothing.
    if (Pos == FUnterminatedString) return nullptr;
    int64_t level = 1;
    size_t i = Pos + 1;
    for (; i < FLen; ++i) {
      const char c = FSrc[i];
      if (c == '\\') {
        const char next = i + 2 < FLen ? FSrc[i + 1] : 0;
        if (next == '(' || next == ')' || next == '\\') ++i;
      } else if (c == '(') {
        ++level;
      } else if (c == ')' && --level == 0) {
        break;
      }
    }
    if (i >= FLen) {
      FUnterminatedString = Pos;
      return nullptr;
    }
    const std::string_view body = FSrc.substr(Pos + 1, i - Pos - 1);
    Pos = i + 1;
    TPDFString* text = FOwner.NewString({}, TPDFStringMode::smLiteral);
    text->FValue = DecodeLiteralBody(body);
    return text;
  }

  TPDFObject* ScanHexString() {
    size_t close = FSrc.find('>', Pos);
    if (close == std::string_view::npos) close = FLen - 1;  // the last byte closes it
    const std::string_view body = FSrc.substr(Pos + 1, close - Pos - 1);
    Pos = close + 1;
    TPDFString* text = FOwner.NewString({}, TPDFStringMode::smHex);
    std::string& bytes = text->FValue;
    bytes.reserve(body.size() / 2 + 1);
    int high = -1;
    for (char c : body) {
      const int nibble = HexNibble(c);
      if (nibble < 0) continue;
      if (high < 0) {
        high = nibble;
      } else {
        bytes.push_back(static_cast<char>(high * 16 + nibble));
        high = -1;
      }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high * 16));
    return text;
  }

  TPDFObject* ScanName() {
    const size_t start = Pos + 1;
    size_t end = start;
    bool escaped = false;
    for (; end < FLen && !EndsName(FSrc[end]); ++end) escaped |= FSrc[end] == '#';
    const std::string_view raw = FSrc.substr(start, end - start);
    Pos = end;
    if (!escaped) return FOwner.NewName(raw);
    TPDFName* name = FOwner.NewName({});
    std::string& text = name->FValue;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && i + 2 < raw.size() && IsHexDigit(raw[i + 1]) && IsHexDigit(raw[i + 2])) {
        // A name holds no NUL, and the writer writes none: "/A#00" is the
        // name A, the same key as "/A".
        if (const int byte = HexNibble(raw[i + 1]) * 16 + HexNibble(raw[i + 2]); byte != 0)
          text.push_back(static_cast<char>(byte));
        i += 2;
      } else {
        text.push_back(raw[i]);
      }
    }
    return name;
  }

  TPDFStructure& FOwner;
  std::string_view FSrc;
  size_t FLen;
  size_t FUnterminatedString = std::string_view::npos;
};

TPDFObject* TPDFStructure::Decode(std::string_view Source) {
  int32_t length = 0;
  return DecodeWithLength(Source, length);
}

TPDFObject* TPDFStructure::DecodeWithLength(std::string_view Source, int32_t& ObjectLength) {
  ObjectLength = 0;
  if (Source.empty()) return NewNull();
  try {
    TParser parser(*this, Source);
    parser.Skip();
    TPDFObject* obj = parser.ScanObject(0);
    ObjectLength = static_cast<int32_t>(std::min<size_t>(parser.Pos, std::numeric_limits<int32_t>::max()));
    return obj ? obj : NewNull();
  } catch (const std::exception&) {
    // Out of memory inside a read: nothing is returned of it.
    FParseItems.clear();
    FParseEntries.clear();
    ObjectLength = 0;
    return NewNull();
  }
}

std::string TPDFStructure::DecodeString(std::string_view Source) {
  // The outer bytes are taken to be the parentheses.
  if (Source.size() < 2) return {};
  return DecodeLiteralBody(Source.substr(1, Source.size() - 2));
}

std::string TPDFStructure::KillWhitespace(std::string_view OrigS) {
  std::string d;
  d.reserve(OrigS.size() + 1);
  d.append(OrigS).push_back('\n');
  const size_t n = d.size();
  std::string out;
  out.reserve(n + n / 4);
  int depth = 0;
  bool lineBroken = false;
  const auto breakBeforeLast = [&out] { out.insert(out.size() - 1, 1, '\n'); };
  const auto lfBeforeLast = [&out] { return out.size() >= 2 && out[out.size() - 2] == '\n'; };
  const auto at = [&d, n](size_t p, std::string_view text) { return p < n && d.compare(p, text.size(), text) == 0; };
  for (size_t p = 0; p < n; ++p) {
    const char c = d[p];
    if (depth > 0 && c == '%' && !out.empty() && out.back() == '\n') {
      // A comment line: go on with the line end that closes it.
      while (p + 1 < n && d[p] != '\r' && d[p] != '\n') ++p;
      --p;
      continue;
    }
    if (IsPDFWhitespace(c)) {
      if (!lineBroken && !out.empty()) {
        out.push_back('\n');
        lineBroken = true;
      }
      continue;
    }
    out.push_back(c);
    lineBroken = false;
    if (at(p, "<<")) {
      ++depth;
      if (out.size() > 1 && !lfBeforeLast()) breakBeforeLast();
    }
    bool hexString = false;
    if (c == '<' && (p == 0 || d[p - 1] != '<') && !at(p + 1, "<")) {
      hexString = true;
      breakBeforeLast();
      size_t close = d.find('>', p + 1);
      if (close == std::string::npos) close = n - 1;
      for (size_t k = p + 1; k <= close; ++k) {
        if (d[k] != ' ' && d[k] != '\r' && d[k] != '\n') out.push_back(d[k]);
      }
      out.push_back('\n');
      p = close;
    }
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "<<") == 0) out.push_back('\n');
    if (depth == 0 && at(p, "stream")) {
      out.append(d, p + 1);
      p = n;
      break;
    }
    if (at(p, "(")) {
      breakBeforeLast();
      int64_t level = 1;
      size_t k = p + 1;
      for (; k < n; ++k) {
        const char b = d[k];
        out.push_back(b);
        if (b == '(' && d[k - 1] != '\\') {
          ++level;
        } else if (b == ')' && !(d[k - 1] == '\\' && d[k - 2] != '\\') && --level == 0) {
          break;
        }
      }
      out.push_back('\n');
      p = std::min(k, n - 1);
    }
    if (at(p, "[")) {
      if (out.size() > 1) breakBeforeLast();
      out.push_back('\n');
      lineBroken = true;
    }
    if (at(p, "]")) {
      if (!lfBeforeLast()) breakBeforeLast();
      out.push_back('\n');
    }
    if (at(p, "/")) {
      if (!lfBeforeLast()) breakBeforeLast();
      size_t k = p + 1;
      const auto endsName = [](char b) {
        return IsPDFWhitespace(b) || b == '(' || b == '<' || b == '>' || b == '[' || b == ']' || b == '{' || b == '/' ||
               b == '%';
      };
      if (k < n - 1) {
        do {
          out.push_back(d[k++]);
        } while (k < n - 1 && !endsName(d[k]));
        p = k - 1;
      }
      out.push_back('\n');
    }
    if (!hexString && depth > 0 && at(p, ">>")) {
      out.pop_back();
      out.append("\n>>\n");
      ++p;
      --depth;
    }
  }
  const size_t first = out.find_first_not_of(std::string_view("\0\t\n\f\r ", 6));
  return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace folio::pdf

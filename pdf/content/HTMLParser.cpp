// The HTML-subset parser: tags and runs of words in text order, found on
// whole UTF-16 code units (a "<" byte inside another character never counts).
#include <algorithm>

#include "pdf/content/HTMLRender.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// The header text as UTF-16 units. Parse needs its start to know that a header is there and its
// end to know where the HTML begins; the start must match what the renderer writes in StackToText,
// or a continued text would show its header as words.
constexpr std::u16string_view kHeaderStart = u"<stack><!--";
constexpr std::u16string_view kHeaderEnd = u"</stack>";

// Where Needle starts in Units at or after From, on unit boundaries.
size_t FindUnits(std::u16string_view Units, std::u16string_view Needle, size_t From = 0) {
  return Units.find(Needle, From);
}

bool IsLineSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace

std::string WideToUTF16BE(std::u16string_view Text) {
  // The high byte goes first: the bullet U+2022 becomes the bytes 20 22. Surrogates pass through
  // as two units, so every unit gives exactly two bytes.
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  for (const char16_t c : Text) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return bytes;
}

std::u16string UTF16BEToWide(std::string_view Bytes) {
  std::u16string units;
  units.reserve(Bytes.size() / 2);
  // An odd last byte has no partner and is dropped; the casts to uint8_t keep a byte of 0x80 or
  // more from being sign-extended into the other half.
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(Bytes[i]) << 8 | static_cast<uint8_t>(Bytes[i + 1])));
  return units;
}

// ------------------------------------------------------------------ tags

THTMLTag::THTMLTag(std::string_view Source, int32_t APosition) {
  Position = APosition;
  // Source runs from "<" to ">".
  std::string_view inner = Source;
  if (!inner.empty() && inner.front() == '<') inner.remove_prefix(1);
  if (!inner.empty() && inner.back() == '>') inner.remove_suffix(1);
  const size_t blank = inner.find(' ');
  if (blank == std::string_view::npos) {
    // Without a blank the whole inside is the type, so "<BR/>" gives "br"; in "<br />" the slash
    // lands in the rest and, having no "=", becomes no attribute.
    TagType = LowerCaseAnsi(inner);
    if (!TagType.empty() && TagType.back() == '/') TagType.pop_back();
    return;
  }
  TagType = LowerCaseAnsi(inner.substr(0, blank));
  // The blank put at the end closes the last unquoted attribute, so the search for a blank further
  // down finds one there too.
  std::string rest = TrimAnsi(inner.substr(blank)) + " ";
  // Every pass takes at least one character, so the loop ends.
  for (size_t equals = rest.find('='); equals != std::string::npos; equals = rest.find('=')) {
    std::string attribute;
    // A value in double quotes may hold blanks, so it ends at its closing quote; an unquoted one
    // ends at the first blank. The quotes stay in the attribute until the renderer's Unquoted
    // takes them off.
    if (equals + 1 < rest.size() && rest[equals + 1] == '"') {
      const size_t close = rest.find('"', equals + 2);
      if (close == std::string::npos) {
        // No closing quote: the rest of the tag is the attribute.
        attribute = TrimAnsi(rest);
        rest.clear();
      } else {
        attribute = rest.substr(0, close + 1);
        rest.erase(0, close + 1);
      }
    } else {
      const size_t end = rest.find(' ');
      attribute = rest.substr(0, end);
      rest.erase(0, end);
    }
    Attributes.push_back(LowerCaseAnsi(attribute));
    rest = TrimAnsi(rest) + " ";
  }
}

std::string THTMLTag::Output() const {
  // Built from the parsed parts, so the result has lower-case names and single blanks whatever the
  // source looked like.
  std::string text = "<" + TagType;
  for (const std::string& attribute : Attributes) text.append(" ").append(attribute);
  text.push_back('>');
  return text;
}

// ----------------------------------------------------------------- words

THTMLWords::THTMLWords(std::string_view Source, int32_t APosition) {
  Position = APosition;
  const std::u16string units = UTF16BEToWide(Source);
  // Line spaces become blanks, runs of blanks one blank, and the three
  // entities their characters.
  std::u16string text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if (IsLineSpace(c)) c = u' ';
    if (c == u' ') {
      // A blank is added only if the text does not already end in one, so "a", tab, line feed, "b"
      // gives "a b". Runs are joined within this one element only.
      if (text.empty() || text.back() != u' ') text.push_back(c);
      continue;
    }
    // Entities are decoded after the tags have been split off, so the "<" of "&lt;" cannot open a
    // tag. Each skip is one less than the entity's length because the loop adds the last step. A
    // lone "&" or another entity stays as written.
    if (c == u'&') {
      const std::u16string_view ahead = std::u16string_view(units).substr(i);
      if (ahead.starts_with(u"&lt;")) {
        text.push_back(u'<');
        i += 3;
        continue;
      }
      if (ahead.starts_with(u"&gt;")) {
        text.push_back(u'>');
        i += 3;
        continue;
      }
      if (ahead.starts_with(u"&nbsp;")) {
        // The no-break space is not u' ', so the words on its two sides stay one word and no line
        // breaks between them.
        text.push_back(0xA0);
        i += 5;
        continue;
      }
    }
    text.push_back(c);
  }
  // An empty word at the front or the end records a blank at that edge: " a b " gives "", "a",
  // "b", "". The renderer needs it to tell "a<b>b" from "a <b>b".
  if (!text.empty() && text.front() == u' ') Words.emplace_back();
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = text.find(u' ', start);
    const size_t end = blank == std::u16string::npos ? text.size() : blank;
    if (end > start) Words.push_back(WideToUTF16BE(std::u16string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  if (!text.empty() && text.back() == u' ') Words.emplace_back();
}

std::string THTMLWords::Output() const {
  std::string text;
  for (size_t i = 0; i < Words.size(); ++i) {
    // The length 2 is needed because the blank's UTF-16BE form starts with a zero byte, which
    // would otherwise end the literal.
    if (i > 0) text.append(std::string("\0 ", 2));
    text.append(Words[i]);
  }
  return text;
}

// ---------------------------------------------------------------- parser

void THTMLParser::Init() {
  Elements.clear();
  HTMLTextInput.clear();
}

void THTMLParser::Parse(std::string_view Input) {
  Init();
  IsWide = true;
  std::string_view text = Input;
  // A byte order mark in front would keep the header from being seen at the start of the text, so
  // it is taken off when a header follows.
  if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF &&
      text.substr(2).starts_with(WideToUTF16BE(kHeaderStart)))
    text.remove_prefix(2);
  if (text.starts_with(WideToUTF16BE(kHeaderStart))) {
    const std::u16string units = UTF16BEToWide(text);
    const size_t end = FindUnits(units, kHeaderEnd, kHeaderStart.size());
    // A header that is never closed leaves no elements and an empty HTMLTextInput.
    if (end == std::u16string::npos) return;
    // The search counts units and the view counts bytes, hence the factor 2.
    text.remove_prefix(2 * (end + kHeaderEnd.size()));
  }
  WideParse(text);
}

void THTMLParser::WideParse(std::string_view Input) {
  // Positions of the elements count from the start of this copy, which no longer holds the header;
  // the renderer cuts the unplaced rest out of it.
  HTMLTextInput.assign(Input);
  const std::u16string units = UTF16BEToWide(HTMLTextInput);
  const std::string_view bytes = HTMLTextInput;
  size_t at = 0;  // the unit where the rest begins
  while (at < units.size()) {
    const size_t open = units.find(u'<', at);
    const size_t close = units.find(u'>', at);
    // Positions are byte positions starting at 1: unit 3 has position 7.
    const auto position = static_cast<int32_t>(2 * at + 1);
    size_t next = units.size();
    // With no "<" or no ">" left there can be no further tag, so all that remains is words, an
    // unclosed "<b" included.
    if (open != std::u16string::npos && close != std::u16string::npos) {
      if (open < close && open == at) {
        NewWideTagElement(bytes.substr(2 * at, 2 * (close + 1 - at)), position);
        next = close + 1;
      } else {
        // Text before the "<" (a stray ">" included).
        NewWideWordsElement(bytes.substr(2 * at, 2 * (open - at)), position);
        next = open;
      }
    } else {
      NewWideWordsElement(bytes.substr(2 * at, 2 * (units.size() - at)), position);
    }
    at = next;
  }
}

void THTMLParser::NewWideTagElement(std::string_view Source, int32_t Position) {
  std::string narrow;
  narrow.reserve(Source.size() / 2);
  // The low byte of each big-endian unit is the tag's character, which lets THTMLTag work on plain
  // bytes.
  for (size_t i = 1; i < Source.size(); i += 2) narrow.push_back(Source[i]);
  NewTagElement(narrow, Position);
}

void THTMLParser::NewTagElement(std::string_view Source, int32_t Position) {
  Elements.push_back(std::make_unique<THTMLTag>(Source, Position));
}

void THTMLParser::NewWideWordsElement(std::string_view Source, int32_t Position) {
  Elements.push_back(std::make_unique<THTMLWords>(Source, Position));
}

}  // namespace folio::pdf

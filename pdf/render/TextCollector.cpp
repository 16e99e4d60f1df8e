// The text collector over poppler's text layout: poppler gives the page's
// text in reading order with a box per character and the font, size and
// colour of each run; words, phrases and lines are built from those, then
// the extraction options are applied.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "pdf/render/PopplerSupport.h"

namespace folio::pdf {

namespace {

struct TCharInfo {
  gunichar Code = 0;
  PopplerRectangle Box{};
  const PopplerTextAttributes* Attributes = nullptr;
};

// A word or phrase: its characters' text, box (points, y down), the advance
// of each character, the line it is on and the style of its first character.
struct TToken {
  std::u16string Text;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::vector<double> Advances;
  int32_t Line = 0;
  // The baseline (y down), taken before any cut of the box.
  double Base = 0;
  const PopplerTextAttributes* Attributes = nullptr;
};

double FontSizeOf(const TToken& Token) { return Token.Attributes ? Token.Attributes->font_size : 0; }

bool SameFont(const TToken& A, const TToken& B) {
  if (!A.Attributes || !B.Attributes) return A.Attributes == B.Attributes;
  return A.Attributes->font_size == B.Attributes->font_size &&
         g_strcmp0(A.Attributes->font_name, B.Attributes->font_name) == 0;
}

bool SameColor(const TToken& A, const TToken& B) {
  if (!A.Attributes || !B.Attributes) return A.Attributes == B.Attributes;
  const PopplerColor& a = A.Attributes->color;
  const PopplerColor& b = B.Attributes->color;
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void AppendCode(std::u16string& Text, gunichar Code) {
  if (Code >= 0x10000) {
    Code -= 0x10000;
    Text.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
    Text.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
  } else {
    Text.push_back(static_cast<char16_t>(Code));
  }
}

// The share of a box's height below the baseline: poppler's boxes run from
// the font's ascent to its descent and it does not give the baseline, so
// it is taken where common text faces have it (Helvetica 207 of 925,
// Times 217 of 900, DejaVu Sans 236 of 1164, poppler's default 35 of 130).
constexpr double kDescentShare = 0.23;

// The font size a token's gaps and baselines are measured in: its own, else
// its box's height.
double EmOf(const TToken& Token) {
  const double size = FontSizeOf(Token);
  return size > 0 ? size : std::max(Token.Y2 - Token.Y1, 1.0);
}

// The page's words in reading order, each with the line poppler puts it
// on, and their baselines.
std::vector<TToken> WordsOf(const std::vector<TCharInfo>& Chars, const TTextCollectorSetup& Setup) {
  std::vector<TToken> words;
  int32_t line = 0;
  bool inWord = false;
  for (const TCharInfo& info : Chars) {
    if (info.Code == '\n') ++line;
    if (g_unichar_isspace(info.Code)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      words.emplace_back();
      TToken& word = words.back();
      word.X1 = info.Box.x1;
      word.Y1 = info.Box.y1;
      word.X2 = info.Box.x2;
      word.Y2 = info.Box.y2;
      word.Line = line;
      word.Attributes = info.Attributes;
      inWord = true;
    }
    TToken& word = words.back();
    AppendCode(word.Text, info.Code);
    word.Advances.push_back(info.Box.x2 - info.Box.x1);
    word.X1 = std::min(word.X1, info.Box.x1);
    word.Y1 = std::min(word.Y1, info.Box.y1);
    word.X2 = std::max(word.X2, info.Box.x2);
    word.Y2 = std::max(word.Y2, info.Box.y2);
  }
  for (TToken& word : words) {
    word.Base = word.Y2 - (word.Y2 - word.Y1) * kDescentShare;
    if (Setup.Options.IgnoreDescenders) word.Y2 = word.Base;
  }
  return words;
}

// Lines across the page, blocks ignored: words whose baselines lie within
// the font size / VertScaleFactor of a line's first word join it; lines
// run top to bottom, their words left to right.
void LinesAcrossBlocks(std::vector<TToken>& Words, const TTextCollectorSetup& Setup) {
  const double vertScale = std::max(Setup.Options.VertScaleFactor, 1.0);
  std::stable_sort(Words.begin(), Words.end(), [](const TToken& a, const TToken& b) { return a.Base < b.Base; });
  int32_t line = -1;
  double lineBase = 0, lineEm = 0;
  for (TToken& word : Words) {
    if (line < 0 || word.Base - lineBase > std::max(lineEm, EmOf(word)) / vertScale) {
      ++line;
      lineBase = word.Base;
      lineEm = EmOf(word);
    }
    word.Line = line;
  }
  std::stable_sort(Words.begin(), Words.end(),
                   [](const TToken& a, const TToken& b) { return a.Line != b.Line ? a.Line < b.Line : a.X1 < b.X1; });
}

// Adjacent words of one line whose gap is below the font size /
// HorzScaleFactor made one word, with no blank: poppler breaks words at
// smaller gaps than that (letter-spaced text comes out a letter a word).
// The gap goes to the advance of the character before it.
void JoinCloseWords(std::vector<TToken>& Words, const TTextCollectorSetup& Setup) {
  const double horzScale = std::max(Setup.Options.HorzScaleFactor, 1.0);
  std::vector<TToken> joined;
  for (TToken& word : Words) {
    if (!joined.empty()) {
      TToken& last = joined.back();
      const double gap = word.X1 - last.X2;
      if (word.Line == last.Line && gap >= 0 && gap < std::max(EmOf(last), EmOf(word)) / horzScale) {
        last.Text += word.Text;
        if (!last.Advances.empty()) last.Advances.back() += gap;
        last.Advances.insert(last.Advances.end(), word.Advances.begin(), word.Advances.end());
        last.X2 = std::max(last.X2, word.X2);
        last.Y1 = std::min(last.Y1, word.Y1);
        last.Y2 = std::max(last.Y2, word.Y2);
        continue;
      }
    }
    joined.push_back(std::move(word));
  }
  Words = std::move(joined);
}

// Adjacent words of one line, closer than WordGap font sizes and (unless
// ignored) of one font and colour, joined into phrases.
std::vector<TToken> PhrasesOf(const std::vector<TToken>& Words, const TTextCollectorSetup& Setup) {
  std::vector<TToken> phrases;
  for (const TToken& word : Words) {
    if (!phrases.empty()) {
      TToken& last = phrases.back();
      const double gap = word.X1 - last.X2;
      if (word.Line == last.Line && gap >= 0 && gap <= Setup.Options.WordGap * std::max(FontSizeOf(last), 1.0) &&
          (Setup.Options.IgnoreFont || SameFont(last, word)) && (Setup.Options.IgnoreColor || SameColor(last, word))) {
        last.Text.push_back(u' ');
        last.Advances.push_back(gap);
        last.Text += word.Text;
        last.Advances.insert(last.Advances.end(), word.Advances.begin(), word.Advances.end());
        last.X2 = std::max(last.X2, word.X2);
        last.Y1 = std::min(last.Y1, word.Y1);
        last.Y2 = std::max(last.Y2, word.Y2);
        continue;
      }
    }
    phrases.push_back(word);
  }
  return phrases;
}

bool InArea(const TToken& Token, double PageHeight, const TTextCollectorSetup& Setup) {
  if (!Setup.Options.HasArea) return true;
  const double x = (Token.X1 + Token.X2) / 2;
  const double y = PageHeight - (Token.Y1 + Token.Y2) / 2;
  return x >= Setup.Options.AreaLeft && x <= Setup.Options.AreaLeft + Setup.Options.AreaWidth &&
         y >= Setup.Options.AreaTop - Setup.Options.AreaHeight && y <= Setup.Options.AreaTop;
}

// The boxes share more than half of the smaller one.
bool Overlaps(const TToken& A, const TToken& B) {
  const double width = std::min(A.X2, B.X2) - std::max(A.X1, B.X1);
  const double height = std::min(A.Y2, B.Y2) - std::max(A.Y1, B.Y1);
  if (width <= 0 || height <= 0) return false;
  const double smaller = std::min((A.X2 - A.X1) * (A.Y2 - A.Y1), (B.X2 - B.X1) * (B.Y2 - B.Y1));
  return width * height > smaller / 2;
}

bool DuplicateOf(const TToken& A, const TToken& B) {
  return A.Text == B.Text && std::fabs(A.X1 - B.X1) <= 1 && std::fabs(A.Y1 - B.Y1) <= 1 &&
         std::fabs(A.X2 - B.X2) <= 1 && std::fabs(A.Y2 - B.Y2) <= 1;
}

void AppendNumber(std::u16string& Out, double Value) {
  char buffer[48];
  if (!std::isfinite(Value)) Value = 0;
  auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, 3);
  char* end = result.ptr;
  while (end > buffer && end[-1] == '0') --end;
  if (end > buffer && end[-1] == '.') --end;
  if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
    buffer[0] = '0';
    end = buffer + 1;
  }
  Out.append(buffer, end);
}

void AppendQuoted(std::u16string& Out, const std::u16string& Text) {
  Out.push_back(u'"');
  for (char16_t c : Text) {
    if (c == u'"') Out.push_back(u'"');
    Out.push_back(c);
  }
  Out.push_back(u'"');
}

// The token's colour as four fields cyan, magenta, yellow, black: black
// takes what the three channels share.
void AppendCMYK(std::u16string& Out, const TToken& Token) {
  double rgb[3] = {0, 0, 0};
  if (Token.Attributes) {
    rgb[0] = Token.Attributes->color.red / 65535.0;
    rgb[1] = Token.Attributes->color.green / 65535.0;
    rgb[2] = Token.Attributes->color.blue / 65535.0;
  }
  const double black = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  for (double channel : rgb) {
    Out.push_back(u',');
    AppendNumber(Out, black < 1 ? (1 - channel - black) / (1 - black) : 0);
  }
  Out.push_back(u',');
  AppendNumber(Out, black);
}

}  // namespace

std::u16string ExtractPopplerText(PopplerPage* Page, int32_t Mode, const TTextCollectorSetup& Setup) {
  double pageWidth = 0, pageHeight = 0;
  poppler_page_get_size(Page, &pageWidth, &pageHeight);
  // Plain text is poppler's own; with an area it is the lines of the words
  // inside, as mode 7 gives them.
  const bool plain = Mode < 3 || Mode > 7;
  if (plain && !Setup.Options.HasArea) {
    char* text = poppler_page_get_text(Page);
    std::u16string result = UTF8ToUTF16(text);
    g_free(text);
    return result;
  }
  if (plain) Mode = 7;

  char* text = poppler_page_get_text(Page);
  PopplerRectangle* boxes = nullptr;
  guint boxCount = 0;
  poppler_page_get_text_layout(Page, &boxes, &boxCount);
  GList* attributes = poppler_page_get_text_attributes(Page);
  glong codeCount = 0;
  gunichar* codes = text ? g_utf8_to_ucs4(text, -1, nullptr, &codeCount, nullptr) : nullptr;
  std::vector<TCharInfo> chars(codes ? std::min<size_t>(static_cast<size_t>(codeCount), boxCount) : 0);
  GList* run = attributes;
  for (size_t i = 0; i < chars.size(); ++i) {
    while (run && static_cast<const PopplerTextAttributes*>(run->data)->end_index < static_cast<gint>(i))
      run = run->next;
    chars[i].Code = codes[i];
    chars[i].Box = boxes[i];
    if (run && static_cast<const PopplerTextAttributes*>(run->data)->start_index <= static_cast<gint>(i))
      chars[i].Attributes = static_cast<const PopplerTextAttributes*>(run->data);
  }

  std::vector<TToken> tokens = WordsOf(chars, Setup);
  if (Setup.Options.IgnoreBlocks) LinesAcrossBlocks(tokens, Setup);
  JoinCloseWords(tokens, Setup);
  if (Mode == 3 || Mode == 5) tokens = PhrasesOf(tokens, Setup);
  std::vector<TToken> kept;
  for (TToken& token : tokens) {
    if (!InArea(token, pageHeight, Setup)) continue;
    if (Setup.Options.IgnoreDuplicates &&
        std::any_of(kept.begin(), kept.end(), [&](const TToken& other) { return DuplicateOf(token, other); }))
      continue;
    if (Setup.Options.IgnoreOverlaps &&
        std::any_of(kept.begin(), kept.end(), [&](const TToken& other) { return Overlaps(token, other); }))
      continue;
    kept.push_back(std::move(token));
  }
  if (Setup.Options.SortBlocks) {
    std::stable_sort(kept.begin(), kept.end(), [](const TToken& a, const TToken& b) {
      if (std::fabs(a.Y1 - b.Y1) > 1) return a.Y1 < b.Y1;
      return a.X1 < b.X1;
    });
  }

  std::u16string result;
  const double scale = Setup.UnitsPerPoint > 0 ? 1 / Setup.UnitsPerPoint : 1;
  for (size_t i = 0; i < kept.size(); ++i) {
    const TToken& token = kept[i];
    if (Mode == 7) {
      if (i > 0) result.push_back(token.Line == kept[i - 1].Line ? u' ' : u'\n');
      result += token.Text;
      continue;
    }
    const bool fromRight = Setup.Origin == 2 || Setup.Origin == 3;
    const bool fromTop = Setup.Origin == 1 || Setup.Origin == 2;
    AppendNumber(result, (fromRight ? pageWidth - token.X2 : token.X1) / scale);
    result.push_back(u',');
    AppendNumber(result, (fromTop ? token.Y1 : pageHeight - token.Y2) / scale);
    result.push_back(u',');
    AppendNumber(result, (token.X2 - token.X1) / scale);
    result.push_back(u',');
    AppendNumber(result, (token.Y2 - token.Y1) / scale);
    result.push_back(u',');
    AppendNumber(result, FontSizeOf(token));
    result.push_back(u',');
    AppendQuoted(result, token.Text);
    if (Mode == 5 || Mode == 6) {
      std::u16string advances;
      for (size_t k = 0; k < token.Advances.size(); ++k) {
        if (k > 0) advances.push_back(u' ');
        AppendNumber(advances, token.Advances[k] / scale);
      }
      result.push_back(u',');
      AppendQuoted(result, advances);
    }
    if (Setup.Options.OutputCMYK) AppendCMYK(result, token);
    result.push_back(u'\n');
  }
  if (Mode == 7 && !result.empty()) result.push_back(u'\n');

  g_free(codes);
  poppler_page_free_text_attributes(attributes);
  g_free(boxes);
  g_free(text);
  return result;
}

}  // namespace folio::pdf

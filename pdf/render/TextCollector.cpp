// The text collector over poppler's text output device, the one behind
// pdftotext. Plain text (modes below 3, and above 8) is the text of the
// page's layers as pdftotext writes it: the page's content read alone, with
// the forms it draws, optional content read as absent (whatever groups are
// on or off and whatever their expressions ask), no annotation or field
// appearance, and characters off the media box as well as on it. The
// collector's modes (3 to 8) read the page as a viewer shows it: over its
// media box, as pdftotext reads it by default, with its content and the
// appearances of its annotations (form fields with their values included,
// hidden annotations and those not to be viewed left out), the groups as the
// document sets them. Words, phrases and lines are built from the words,
// lines and blocks the device finds, raw text from its words in the order
// the content draws them, then the extraction options are applied.
#include <Catalog.h>
#include <Gfx.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OptionalContent.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pdf/render/PopplerSupport.h"
#include "pdf/render/TextBoxIndex.h"

namespace folio::pdf {

namespace {

// poppler's complaints about damaged files: the renderer reports its own.
void QuietPoppler(ErrorCategory, Goffset, const char*) {}

// A word or phrase: its text, box (points, y down), the advance of each
// character, the line it is on and the style of its first word.
struct TToken {
  std::u16string Text;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::vector<double> Advances;
  int32_t Line = 0;
  // The baseline (y down), taken before any cut of the box.
  double Base = 0;
  // Where its characters lie in the page's content (poppler's character
  // positions, a blank counting as one): words drawn one right after the
  // other have no character between them.
  int32_t ContentStart = 0, ContentEnd = 0;
  double FontSize = 0;
  std::string FontName;
  double Red = 0, Green = 0, Blue = 0;

  TTextBox Box() const { return {X1, Y1, X2, Y2}; }
};

bool SameFont(const TToken& A, const TToken& B) { return A.FontSize == B.FontSize && A.FontName == B.FontName; }

bool SameColor(const TToken& A, const TToken& B) { return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue; }

void AppendCode(std::u16string& Text, Unicode Code) {
  if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = 0xFFFD;
  if (Code >= 0x10000) {
    Code -= 0x10000;
    Text.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
    Text.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
  } else {
    Text.push_back(static_cast<char16_t>(Code));
  }
}

// The share of a box's height below the baseline, for text turned by a
// quarter, whose baseline poppler gives across the line: where common text
// faces have it (Helvetica 207 of 925, Times 217 of 900).
constexpr double kDescentShare = 0.23;

// The font size a token's gaps and baselines are measured in: its own, else
// its box's height.
double EmOf(const TToken& Token) { return Token.FontSize > 0 ? Token.FontSize : std::max(Token.Y2 - Token.Y1, 1.0); }

TToken TokenOf(const TextWord& Word, int32_t Line, const TTextCollectorSetup& Setup) {
  TToken token;
  Word.getBBox(&token.X1, &token.Y1, &token.X2, &token.Y2);
  token.Line = Line;
  const int length = Word.getLength();
  const bool across = Word.getRotation() % 2 == 1;
  for (int i = 0; i < length; ++i) {
    AppendCode(token.Text, *Word.getChar(i));
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Word.getCharBBox(i, &x1, &y1, &x2, &y2);
    token.Advances.push_back(across ? y2 - y1 : x2 - x1);
  }
  token.ContentStart = Word.getCharPos();
  token.ContentEnd = token.ContentStart + Word.getCharLen();
  token.FontSize = Word.getFontSize();
  if (length > 0 && Word.getFontName(0)) token.FontName = Word.getFontName(0)->toStr();
  Word.getColor(&token.Red, &token.Green, &token.Blue);
  // Upright text has its baseline across the page; upside-down text has
  // its descenders above it.
  const int rotation = Word.getRotation();
  token.Base = across ? token.Y2 - (token.Y2 - token.Y1) * kDescentShare : Word.getBaseline();
  if (Setup.Options.IgnoreDescenders && !across) (rotation == 0 ? token.Y2 : token.Y1) = token.Base;
  return token;
}

// The page's words in reading order, each with the line poppler puts it on.
std::vector<TToken> WordsOf(const TextPage& Page, const TTextCollectorSetup& Setup) {
  std::vector<TToken> words;
  int32_t line = 0;
  for (const TextFlow* flow = Page.getFlows(); flow; flow = flow->getNext()) {
    for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
      for (const TextLine* row = block->getLines(); row; row = row->getNext(), ++line) {
        for (const TextWord* word = row->getWords(); word; word = word->nextWord()) {
          if (word->getLength() > 0) words.push_back(TokenOf(*word, line, Setup));
        }
      }
    }
  }
  return words;
}

// The page's words in the order the content draws them (the device keeps
// raw order). A word starts a new line when its baseline leaves the last
// word's by more than half a font size or it starts back left of the last
// word's end.
std::vector<TToken> RawWordsOf(TextPage& Page, const TTextCollectorSetup& Setup) {
  std::vector<TToken> words;
  const std::unique_ptr<TextWordList> list = Page.makeWordList(false);
  int32_t line = 0;
  for (int i = 0; i < list->getLength(); ++i) {
    const TextWord* word = list->get(i);
    if (word->getLength() == 0) continue;
    TToken token = TokenOf(*word, line, Setup);
    if (!words.empty()) {
      const TToken& last = words.back();
      const double em = std::max(EmOf(last), EmOf(token));
      if (std::fabs(token.Base - last.Base) > em / 2 || token.X1 < last.X2 - em / 5) token.Line = ++line;
    }
    words.push_back(std::move(token));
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

// A gap at least this share of its line's typical word gap is a word space.
constexpr double kWordSpaceShare = 0.6;

// The typical gap between the words of each line of Words (which run line
// by line): the median of the line's gaps, 0 for a line of one word.
std::vector<double> TypicalGaps(const std::vector<TToken>& Words) {
  std::vector<double> typical(Words.size(), 0);
  for (size_t first = 0; first < Words.size();) {
    size_t end = first + 1;
    std::vector<double> gaps;
    for (; end < Words.size() && Words[end].Line == Words[first].Line; ++end) {
      const double gap = Words[end].X1 - Words[end - 1].X2;
      if (gap > 0) gaps.push_back(gap);
    }
    double median = 0;
    if (!gaps.empty()) {
      std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(gaps.size() / 2), gaps.end());
      median = gaps[gaps.size() / 2];
    }
    std::fill(typical.begin() + static_cast<ptrdiff_t>(first), typical.begin() + static_cast<ptrdiff_t>(end), median);
    first = end;
  }
  return typical;
}

// Adjacent words of one line drawn one right after the other (no blank
// between them in the page's content) whose gap is below the font size /
// HorzScaleFactor and clearly narrower than the line's word spaces (below
// kWordSpaceShare of its typical gap) made one word: kerned or spaced text
// that poppler breaks apart. A gap as wide as the line's other word gaps is
// a word space whatever its size (a condensed or tightly set line), and
// words with a blank between them stay apart, however close. The gap goes
// to the advance of the character before it.
void JoinCloseWords(std::vector<TToken>& Words, const TTextCollectorSetup& Setup) {
  const double horzScale = std::max(Setup.Options.HorzScaleFactor, 1.0);
  const std::vector<double> typical = TypicalGaps(Words);
  std::vector<TToken> joined;
  for (size_t i = 0; i < Words.size(); ++i) {
    TToken& word = Words[i];
    if (!joined.empty()) {
      TToken& last = joined.back();
      const double gap = word.X1 - last.X2;
      if (word.Line == last.Line && word.ContentStart == last.ContentEnd && gap >= 0 &&
          gap < std::max(EmOf(last), EmOf(word)) / horzScale && gap < typical[i] * kWordSpaceShare) {
        last.Text += word.Text;
        if (!last.Advances.empty()) last.Advances.back() += gap;
        last.Advances.insert(last.Advances.end(), word.Advances.begin(), word.Advances.end());
        last.X2 = std::max(last.X2, word.X2);
        last.Y1 = std::min(last.Y1, word.Y1);
        last.Y2 = std::max(last.Y2, word.Y2);
        last.ContentEnd = word.ContentEnd;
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
      if (word.Line == last.Line && gap >= 0 && gap <= Setup.Options.WordGap * std::max(last.FontSize, 1.0) &&
          (Setup.Options.IgnoreFont || SameFont(last, word)) && (Setup.Options.IgnoreColor || SameColor(last, word))) {
        last.Text.push_back(u' ');
        last.Advances.push_back(gap);
        last.Text += word.Text;
        last.Advances.insert(last.Advances.end(), word.Advances.begin(), word.Advances.end());
        last.X2 = std::max(last.X2, word.X2);
        last.Y1 = std::min(last.Y1, word.Y1);
        last.Y2 = std::max(last.Y2, word.Y2);
        last.ContentEnd = word.ContentEnd;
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
  const double rgb[3] = {Token.Red, Token.Green, Token.Blue};
  const double black = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  for (double channel : rgb) {
    Out.push_back(u',');
    AppendNumber(Out, black < 1 ? (1 - channel - black) / (1 - black) : 0);
  }
  Out.push_back(u',');
  AppendNumber(Out, black);
}

// Rows of positions in reading order: tokens whose tops lie within a point
// of each other form one row, left to right.
void SortIntoRows(std::vector<TToken>& Tokens) {
  std::stable_sort(Tokens.begin(), Tokens.end(), [](const TToken& a, const TToken& b) { return a.Y1 < b.Y1; });
  for (size_t i = 0; i < Tokens.size();) {
    size_t end = i + 1;
    while (end < Tokens.size() && Tokens[end].Y1 - Tokens[i].Y1 <= 1) ++end;
    std::stable_sort(Tokens.begin() + static_cast<ptrdiff_t>(i), Tokens.begin() + static_cast<ptrdiff_t>(end),
                     [](const TToken& a, const TToken& b) { return a.X1 < b.X1; });
    i = end;
  }
}

void AppendUTF8(void* Stream, const char* Text, int Length) {
  if (Length > 0) static_cast<std::string*>(Stream)->append(Text, static_cast<size_t>(Length));
}

// The tokens' output for Mode 3 to 7.
std::u16string TokenText(const std::vector<TToken>& Kept, int32_t Mode, double PageWidth, double PageHeight,
                         const TTextCollectorSetup& Setup) {
  std::u16string result;
  const double scale = Setup.UnitsPerPoint > 0 ? 1 / Setup.UnitsPerPoint : 1;
  for (size_t i = 0; i < Kept.size(); ++i) {
    const TToken& token = Kept[i];
    if (Mode == 7) {
      if (i > 0) result.push_back(token.Line == Kept[i - 1].Line ? u' ' : u'\n');
      result += token.Text;
      continue;
    }
    const bool fromRight = Setup.Origin == 2 || Setup.Origin == 3;
    const bool fromTop = Setup.Origin == 1 || Setup.Origin == 2;
    AppendNumber(result, (fromRight ? PageWidth - token.X2 : token.X1) / scale);
    result.push_back(u',');
    AppendNumber(result, (fromTop ? token.Y1 : PageHeight - token.Y2) / scale);
    result.push_back(u',');
    AppendNumber(result, (token.X2 - token.X1) / scale);
    result.push_back(u',');
    AppendNumber(result, (token.Y2 - token.Y1) / scale);
    result.push_back(u',');
    AppendNumber(result, token.FontSize);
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
  return result;
}

}  // namespace

struct TTextSource::TImpl {
  GlobalParamsIniter Params{QuietPoppler};
  std::unique_ptr<PDFDoc> Doc;
};

TTextSource::TTextSource() : FImpl(std::make_unique<TImpl>()) {}
TTextSource::~TTextSource() = default;

namespace {

// Password as Latin-1 when every character has a code there.
std::optional<std::string> Latin1Of(const std::string& UTF8) {
  const std::u16string wide = UTF8ToUTF16(UTF8.c_str());
  if (wide.empty() && !UTF8.empty()) return std::nullopt;
  std::string latin1;
  for (char16_t c : wide) {
    if (c > 0xFF) return std::nullopt;
    latin1.push_back(static_cast<char>(c));
  }
  return latin1;
}

// --- plain text

// The catalog's optional-content configuration (Catalog::optContent).
// poppler's drawing consults it whenever a document has one and offers no
// way to read a document as if it had none; the member is private, and is
// reached through an explicit instantiation, where access is not checked.
using TOptionalContentMember = OCGs* Catalog::*;
TOptionalContentMember CatalogOptionalContent();
template <TOptionalContentMember Member>
struct TCatalogOptionalContent {
  friend TOptionalContentMember CatalogOptionalContent() { return Member; }
};
template struct TCatalogOptionalContent<&Catalog::optContent>;

// Doc read as without optional content while it lives (every group, group
// expression and visibility policy ignored), then as before.
class TWithoutOptionalContent {
public:
  explicit TWithoutOptionalContent(PDFDoc& Doc) : FCatalog(Doc.getCatalog()) {
    if (FCatalog) FSaved = std::exchange(FCatalog->*CatalogOptionalContent(), nullptr);
  }
  ~TWithoutOptionalContent() {
    if (FCatalog) FCatalog->*CatalogOptionalContent() = FSaved;
  }
  TWithoutOptionalContent(const TWithoutOptionalContent&) = delete;
  TWithoutOptionalContent& operator=(const TWithoutOptionalContent&) = delete;

private:
  Catalog* FCatalog;
  OCGs* FSaved = nullptr;
};

// Whether a reading drew characters off the box it read, and where, in the
// device's space (where the box runs from 0 to its width and height).
struct TDrawnExtent {
  bool OffBox = false;
  double X1 = HUGE_VAL, Y1 = HUGE_VAL, X2 = -HUGE_VAL, Y2 = -HUGE_VAL;
};

// pdftotext's device, without its page break, noting the characters drawn
// off the box it reads, which it leaves out: a character whose position and
// advance fall off the box (the note makes the device's own test).
class TPlainTextDevice final : public TextOutputDev {
public:
  TPlainTextDevice(std::string& Text, TDrawnExtent& Extent)
      : TextOutputDev(AppendUTF8, &Text, false, 0, false), FExtent(Extent) {
    setTextPageBreaks(false);
  }

  void drawChar(GfxState* State, double X, double Y, double DX, double DY, double OriginX, double OriginY,
                CharCode Code, int Bytes, const Unicode* Text, int Length) override {
    Note(*State, X, Y, DX, DY, Code);
    TextOutputDev::drawChar(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
  }

private:
  void Note(const GfxState& State, double X, double Y, double DX, double DY, CharCode Code) {
    // The advance without character and word spacing, as the device takes it.
    double spacing = State.getCharSpace();
    if (Code == 0x20) spacing += State.getWordSpace();
    if (spacing != 0) {
      double spaceX = 0, spaceY = 0;
      State.textTransformDelta(spacing * State.getHorizScaling(), 0, &spaceX, &spaceY);
      DX -= spaceX;
      DY -= spaceY;
    }
    double width = 0, height = 0, x = 0, y = 0;
    State.transformDelta(DX, DY, &width, &height);
    State.transform(X, Y, &x, &y);
    if (x + width >= 0 && x <= State.getPageWidth() && y + height >= 0 && y <= State.getPageHeight()) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return;
    FExtent.OffBox = true;
    FExtent.X1 = std::min({FExtent.X1, x, x + width});
    FExtent.X2 = std::max({FExtent.X2, x, x + width});
    FExtent.Y1 = std::min({FExtent.Y1, y, y + height});
    FExtent.Y2 = std::max({FExtent.Y2, y, y + height});
  }

  TDrawnExtent& FExtent;
};

using TDeviceMatrix = std::array<double, 6>;

// One reading of page Number over Box (default user space): its content
// alone, no annotation, as pdftotext reads it, written to Text. Answers the
// matrix from default user space to the device's.
TDeviceMatrix ReadContent(PDFDoc& Doc, Page& ThePage, int Number, const PDFRectangle& Box, std::string& Text,
                          TDrawnExtent& Extent) {
  TPlainTextDevice device(Text, Extent);
  // The page ends, and the device writes its text, when the reading ends.
  Gfx reading(&Doc, &device, Number, ThePage.getResourceDict(), 72, 72, &Box, nullptr, ThePage.getRotate());
  TDeviceMatrix base;
  std::copy_n(reading.getState()->getCTM(), base.size(), base.begin());
  Object contents = ThePage.getContents();
  if (!contents.isNull()) {
    reading.saveState();
    reading.display(&contents);
    reading.restoreState();
  }
  return base;
}

// How far beyond the media box text is read: as far again as the largest
// page PDF allows is wide. Text further off stays out: the device's memory
// grows with the extent of the text it reads.
constexpr double kOffPageReach = 14400;

// The media box Media grown (within reach) to hold the characters Drawn
// off it, on a device whose matrix was Base.
PDFRectangle BoxHolding(const PDFRectangle& Media, const TDrawnExtent& Drawn, const TDeviceMatrix& Base) {
  const double a = Base[0], b = Base[1], c = Base[2], d = Base[3], e = Base[4], f = Base[5];
  const double det = a * d - b * c;
  PDFRectangle box = Media;
  if (det == 0 || !std::isfinite(det)) return box;
  const auto grow = [&](double X, double Y) {
    const double x = (d * (X - e) - c * (Y - f)) / det;
    const double y = (a * (Y - f) - b * (X - e)) / det;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // A point of margin keeps a character at the edge inside after rounding.
    box.x1 = std::clamp(x - 1, Media.x1 - kOffPageReach, box.x1);
    box.x2 = std::clamp(x + 1, box.x2, Media.x2 + kOffPageReach);
    box.y1 = std::clamp(y - 1, Media.y1 - kOffPageReach, box.y1);
    box.y2 = std::clamp(y + 1, box.y2, Media.y2 + kOffPageReach);
  };
  grow(Drawn.X1, Drawn.Y1);
  grow(Drawn.X1, Drawn.Y2);
  grow(Drawn.X2, Drawn.Y1);
  grow(Drawn.X2, Drawn.Y2);
  return box;
}

// The text of the layers of page Number as pdftotext writes it: read over
// the media box, and again over a box that holds what it drew off that box.
std::u16string PlainText(PDFDoc& Doc, int Number) {
  Page* page = Doc.getPage(Number);
  if (!page) return {};
  const TWithoutOptionalContent withoutGroups(Doc);
  const PDFRectangle media = *page->getMediaBox();
  std::string text;
  TDrawnExtent drawn;
  const TDeviceMatrix base = ReadContent(Doc, *page, Number, media, text, drawn);
  if (drawn.OffBox) {
    const PDFRectangle box = BoxHolding(media, drawn, base);
    if (!(box == media)) {
      text.clear();
      TDrawnExtent again;
      ReadContent(Doc, *page, Number, box, text, again);
    }
  }
  return UTF8ToUTF16(text.c_str());
}

}  // namespace

std::unique_ptr<TTextSource> TTextSource::Open(std::string_view Bytes, const std::string& Password,
                                               std::string& Error) {
  std::unique_ptr<TTextSource> source(new TTextSource());
  std::vector<std::string> tries;
  if (const auto latin1 = Latin1Of(Password)) tries.push_back(*latin1);
  if (tries.empty() || tries.front() != Password) tries.push_back(Password);
  for (const std::string& password : tries) {
    // The document owns the stream, which reads Bytes in place.
    auto* stream = new MemStream(Bytes.data(), 0, static_cast<Goffset>(Bytes.size()), Object(objNull));
    source->FImpl->Doc = std::make_unique<PDFDoc>(stream, GooString(password), GooString(password));
    if (source->FImpl->Doc->isOk()) return source;
    if (source->FImpl->Doc->getErrorCode() != errEncrypted) break;
  }
  Error =
      source->FImpl->Doc->getErrorCode() == errEncrypted ? "The password is not accepted" : "Document cannot be read";
  return nullptr;
}

int32_t TTextSource::PageCount() const { return FImpl->Doc->getNumPages(); }

std::u16string TTextSource::PageText(int32_t PageIndex, int32_t Mode, const TTextCollectorSetup& Setup,
                                     std::string& Error) {
  PDFDoc& doc = *FImpl->Doc;
  if (PageIndex < 0 || PageIndex >= doc.getNumPages()) {
    Error = "Page not found";
    return {};
  }
  const int page = PageIndex + 1;
  // The page's media box, turned by /Rotate: text outside the crop box is
  // the page's text too.
  const bool across = doc.getPageRotate(page) % 180 != 0;
  const double pageWidth = across ? doc.getPageMediaHeight(page) : doc.getPageMediaWidth(page);
  const double pageHeight = across ? doc.getPageMediaWidth(page) : doc.getPageMediaHeight(page);
  // Plain text is the text of the page's layers, as pdftotext writes it
  // (without its page break); no option applies.
  if (Mode < 3 || Mode > 8) return PlainText(doc, page);

  // Raw text (8) keeps the order the content draws its words in: it has no
  // blocks to ignore or sort.
  const bool raw = Mode == 8;
  TextOutputDev device(nullptr, false, 0, raw, false);
  doc.displayPage(&device, page, 72, 72, 0, true, false, false);
  TextPage* text = device.takeText();
  std::vector<TToken> tokens = raw ? RawWordsOf(*text, Setup) : WordsOf(*text, Setup);
  text->decRefCnt();

  if (Setup.Options.IgnoreBlocks && !raw) LinesAcrossBlocks(tokens, Setup);
  JoinCloseWords(tokens, Setup);
  if (Mode == 3 || Mode == 5) tokens = PhrasesOf(tokens, Setup);
  std::vector<TToken> kept;
  TTextDuplicateIndex duplicates;
  TTextOverlapIndex overlaps;
  for (TToken& token : tokens) {
    if (!InArea(token, pageHeight, Setup)) continue;
    if (Setup.Options.IgnoreDuplicates && duplicates.DuplicatesKept(token.Text, token.Box())) continue;
    if (Setup.Options.IgnoreOverlaps && overlaps.OverlapsKept(token.Box())) continue;
    if (Setup.Options.IgnoreDuplicates) duplicates.Keep(token.Text, token.Box());
    if (Setup.Options.IgnoreOverlaps) overlaps.Keep(token.Box());
    kept.push_back(std::move(token));
  }
  if (Setup.Options.SortBlocks && !raw) SortIntoRows(kept);
  // Raw text runs line by line as the text lines (7) do.
  return TokenText(kept, raw ? 7 : Mode, pageWidth, pageHeight, Setup);
}

}  // namespace folio::pdf

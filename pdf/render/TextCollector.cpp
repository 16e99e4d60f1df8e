// The text collector over poppler's text output device, the one behind
// pdftotext. Plain text (modes below 3, and above 8) is the text of the
// page's layers as pdftotext writes it: the page's content read alone, with
// the forms it draws, optional content read as absent (whatever groups are
// on or off and whatever their expressions ask), no annotation or field
// appearance, characters off the media box as well as on it, and hyphens at line ends kept. The
// collector's modes (3 to 8) read the page as a viewer shows it: over its
// media box, as pdftotext reads it by default, with its content and the
// appearances of its annotations (form fields with their values included,
// hidden annotations and those not to be viewed left out), the groups as the
// document sets them. Words, phrases and lines are built from the words,
// lines and blocks the device finds, raw text from its words in the order
// the content draws them, then the extraction options are applied.
#include <Catalog.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OptionalContent.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <goo/gmem.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/render/FieldTree.h"
#include "pdf/render/LineOrder.h"
#include "pdf/render/PopplerSupport.h"
#include "pdf/render/TextBoxIndex.h"
#include "platform/SystemInfo.h"

namespace folio::pdf {

namespace {

// poppler's complaints about damaged files: the renderer reports its own.
void QuietPoppler(ErrorCategory, Goffset, const char*) {}

// poppler's private members the collector reads or sets, reached through
// explicit instantiations, where access is not checked: each Tag names
// one (TMember) and MemberOf(Tag{}) gives it.
template <typename Tag, typename Tag::TMember Member>
struct TPopplerMember {
  friend typename Tag::TMember MemberOf(Tag) { return Member; }
};
// Where each character of a word lies in the page's content (the bytes of
// the text shown before it).
struct TWordCharPositions {
  using TMember = int* TextWord::*;
  friend TMember MemberOf(TWordCharPositions);
};
template struct TPopplerMember<TWordCharPositions, &TextWord::charPos>;

// Characters First to First + Count - 1 of a token.
struct TCharacterRun {
  uint32_t First = 0, Count = 0;
};

// A part of a token: its first character, and where it lies in the page's
// content (poppler's character position).
struct TDrawnPart {
  uint32_t First = 0;
  int32_t Content = 0;
};

// A glyph of a token that a diacritic drawn beside it may belong to (see
// TWordDevice): its characters, and where it lies in the page's content.
struct TDiacriticBase {
  TCharacterRun Characters;
  int32_t Content = 0;
};

// A character of a token with a mirror image (a bracket, a guillemet), and
// the font it was drawn in (TWordDevice::FontKey).
struct TMirroredGlyph {
  uint32_t Character = 0;
  uint32_t Font = 0;
};

// How the characters of a token were drawn: the characters each glyph
// drawn as several stands for (a ligature, the text a marked span of
// content stands for, or a letter with the diacritics drawn over it),
// which come in the order the writer gave them, where each run starts and
// how long it is; where the parts it was joined from (poppler's words)
// start, among its characters and in the content (the characters of a
// part are drawn in their order, and one part drawn right after another
// continues it; none for a token of one part); its glyphs that a
// diacritic drawn beside them may belong to, until the diacritics are
// placed; and, on a page with right-to-left text, its characters with a
// mirror image and their fonts.
struct TTokenMarks {
  std::vector<TCharacterRun> Clusters;
  std::vector<TDrawnPart> Parts;
  std::vector<TDiacriticBase> Bases;
  std::vector<TMirroredGlyph> Mirrors;
};

// A word or phrase: its characters, box (points, y down), the advance of
// each character, the line it is on and the style and baseline of its main
// part (of its parts the one of the largest font size, of these the
// longest). The characters stand in the order poppler finds them along the
// line (left to right for upright text) until they are put in reading
// order, which turns right-to-left runs around.
struct TToken {
  std::u32string Text;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::vector<double> Advances;
  int32_t Line = 0;
  // poppler's direction of the text: upright (0), turned a quarter
  // clockwise (1), upside down (2), turned a quarter anticlockwise (3).
  int32_t Rotation = 0;
  // The baseline (y down), taken before any cut of the box.
  double Base = 0;
  // Where its characters lie in the page's content (poppler's character
  // positions: the bytes of the text shown before them).
  int32_t ContentStart = 0, ContentEnd = 0;
  double FontSize = 0;
  std::string FontName;
  double Red = 0, Green = 0, Blue = 0;
  // The number of characters of its main part.
  int32_t MainLength = 0;
  // Its left-to-right letters less its right-to-left ones, and whether it
  // has any of the latter.
  int32_t Balance = 0;
  bool HasRight = false;
  // How its characters were drawn, where not as one glyph each, one after
  // another (null then).
  std::unique_ptr<TTokenMarks> Marks;

  TTextBox Box() const { return {X1, Y1, X2, Y2}; }
  TTokenMarks& Marked() {
    if (!Marks) Marks = std::make_unique<TTokenMarks>();
    return *Marks;
  }
};

// Part's marks appended to Word's, its characters standing from At on.
void AppendMarks(TToken& Word, const TToken& Part, uint32_t At) {
  const bool partParts = Part.Marks && !Part.Marks->Parts.empty();
  // A part drawn right after the word continues its last part.
  if (!Part.Marks && Part.ContentStart == Word.ContentEnd) return;
  TTokenMarks& marks = Word.Marked();
  if (Part.Marks) {
    for (const TCharacterRun& run : Part.Marks->Clusters) marks.Clusters.push_back({run.First + At, run.Count});
    for (const TDiacriticBase& base : Part.Marks->Bases)
      marks.Bases.push_back({{base.Characters.First + At, base.Characters.Count}, base.Content});
    for (const TMirroredGlyph& glyph : Part.Marks->Mirrors) marks.Mirrors.push_back({glyph.Character + At, glyph.Font});
  }
  if (!partParts && Part.ContentStart == Word.ContentEnd) return;
  if (marks.Parts.empty()) marks.Parts.push_back({0, Word.ContentStart});
  if (!partParts) {
    marks.Parts.push_back({At, Part.ContentStart});
  } else {
    for (const TDrawnPart& part : Part.Marks->Parts) marks.Parts.push_back({part.First + At, part.Content});
  }
}

// The font size a token's gaps and baselines are measured in: its own, else
// its box's height.
double EmOf(const TToken& Token) { return Token.FontSize > 0 ? Token.FontSize : std::max(Token.Y2 - Token.Y1, 1.0); }

// What a mode's output reads of its tokens besides their text, boxes,
// lines, sizes and colours: the advance of each character (modes 5 and 6)
// and the font's name (phrases kept apart by font, modes 3 and 5). What no
// one reads is not gathered.
struct TTokenNeeds {
  bool Advances = true;
  bool FontName = true;
};

TTokenNeeds NeedsOf(int32_t Mode, const TTextCollectorSetup& Setup) {
  return {Mode == 5 || Mode == 6, (Mode == 3 || Mode == 5) && !Setup.Options.IgnoreFont};
}

bool SameFont(const TToken& A, const TToken& B) { return A.FontSize == B.FontSize && A.FontName == B.FontName; }

bool SameColor(const TToken& A, const TToken& B) { return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue; }

// A character poppler gives, U+FFFD for a code that is no character.
char32_t CharacterOf(Unicode Code) {
  return Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(Code);
}

std::u16string UTF16Of(const std::u32string& Text) {
  std::u16string wide;
  AppendUTF16(wide, Text);
  return wide;
}

// Whether a character has a mirror image (a bracket, a guillemet).
bool HasMirrorImage(char32_t Code) {
  if (Code < 0x80)
    return Code == U'(' || Code == U')' || Code == U'<' || Code == U'>' || Code == U'[' || Code == U']' ||
           Code == U'{' || Code == U'}';
  return u_isMirrored(static_cast<UChar32>(Code));
}

// The direction classes of characters that tell how a page reads: strong
// left-to-right, strong right-to-left (Hebrew, Arabic ...), and the rest.
enum class TDirection : uint8_t { Neutral, Left, Right };

TDirection DirectionOf(char32_t Code) {
  switch (u_charDirection(static_cast<UChar32>(Code))) {
    case U_LEFT_TO_RIGHT:
      return TDirection::Left;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return TDirection::Right;
    default:
      return TDirection::Neutral;
  }
}

// The tokens of one line in reading order. The line is read as drawn, its
// tokens in their order along it parted by blanks, and put in logical
// order (LogicalLineOrder): the paragraph direction taken from the line
// itself, right-to-left runs read from their first letter, left-to-right
// runs kept whole, with the digits, brackets and neutrals among them where
// they belong. A glyph drawn as several characters (a ligature) moves as
// one, its characters in the order given. A control character (a code of a
// font without a Unicode map) counts as a neutral glyph: it keeps its place
// beside a right-to-left letter where other neutrals do. Each token takes
// its characters in that order, and the tokens come in the order of their
// first characters, unless KeepOrder (raw text keeps the order drawn).
// Advances go with their characters. Room holds the line's glyphs and its
// reading.
struct TLineRoom {
  // For each glyph as drawn, left to right: the character it reads as, its
  // token and first character there, where it was drawn in the content,
  // and (where some glyph stands for several) its number of characters.
  std::vector<char32_t> Visual;
  std::vector<uint32_t> Owners, Characters;
  std::vector<int64_t> Drawn;
  std::vector<uint32_t> Counts;
  // The font of each glyph with a mirror image (TMirroredGlyph), kNoFont
  // for the others; empty where the line has none.
  std::vector<uint32_t> Fonts;
  TLineOrderReader Reader;
  TLineOrder Order;
  // Room for the tokens' texts and advances in reading order.
  std::vector<std::u32string> Texts;
  std::vector<std::vector<double>> Advances;
  std::vector<uint32_t> Ranks;
  // Room for the token that reads each character (ReadersOfCharacters).
  std::vector<uint32_t> Readers;
  std::vector<std::pair<size_t, size_t>> Stretches;
  std::vector<bool> TokensSeen;
};
constexpr uint32_t kLineBlank = UINT32_MAX;
constexpr uint32_t kNoFont = UINT32_MAX;

// The glyphs of Line as drawn into Room, parted by blanks; false for a line
// longer than ICU counts.
bool DrawnCharacters(std::span<const TToken> Line, TLineRoom& Room) {
  std::vector<char32_t>& visual = Room.Visual;
  visual.clear();
  Room.Owners.clear();
  Room.Characters.clear();
  Room.Drawn.clear();
  Room.Counts.clear();
  Room.Fonts.clear();
  const bool clusters = std::any_of(Line.begin(), Line.end(),
                                    [](const TToken& Token) { return Token.Marks && !Token.Marks->Clusters.empty(); });
  const bool fonts = std::any_of(Line.begin(), Line.end(),
                                 [](const TToken& Token) { return Token.Marks && !Token.Marks->Mirrors.empty(); });
  for (size_t t = 0; t < Line.size(); ++t) {
    if (t > 0) {
      visual.push_back(U' ');
      Room.Owners.push_back(kLineBlank);
      Room.Characters.push_back(0);
      Room.Drawn.push_back(kNotDrawn);
      if (clusters) Room.Counts.push_back(1);
      if (fonts) Room.Fonts.push_back(kNoFont);
    }
    const TToken& token = Line[t];
    const std::u32string& text = token.Text;
    static const TTokenMarks kNoMarks;
    const TTokenMarks& marks = token.Marks ? *token.Marks : kNoMarks;
    size_t cluster = 0, part = 0, mirror = 0;
    for (size_t k = 0; k < text.size();) {
      size_t count = 1;
      while (cluster < marks.Clusters.size() && marks.Clusters[cluster].First < k) ++cluster;
      if (cluster < marks.Clusters.size() && marks.Clusters[cluster].First == k)
        count = std::clamp<size_t>(marks.Clusters[cluster].Count, 1, text.size() - k);
      char32_t c = count > 1 ? ClusterStandIn(std::u32string_view(text).substr(k, count)) : text[k];
      // ICU would carry a control character (Cc) with the letter next to
      // it, or end the paragraph at it.
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U'\uFFFC';
      visual.push_back(c);
      Room.Owners.push_back(static_cast<uint32_t>(t));
      Room.Characters.push_back(static_cast<uint32_t>(k));
      if (clusters) Room.Counts.push_back(static_cast<uint32_t>(count));
      if (fonts) {
        while (mirror < marks.Mirrors.size() && marks.Mirrors[mirror].Character < k) ++mirror;
        const bool mirrored = mirror < marks.Mirrors.size() && marks.Mirrors[mirror].Character == k && count == 1;
        Room.Fonts.push_back(mirrored ? marks.Mirrors[mirror].Font : kNoFont);
      }
      // A part's characters are drawn in their order.
      while (part + 1 < marks.Parts.size() && marks.Parts[part + 1].First <= k) ++part;
      const TDrawnPart drawn = marks.Parts.empty() ? TDrawnPart{0, token.ContentStart} : marks.Parts[part];
      Room.Drawn.push_back(int64_t{drawn.Content} * (int64_t{1} << 32) + static_cast<int64_t>(k - drawn.First));
      // ICU counts a line's UTF-16 units in 32 bits.
      if (visual.size() >= INT32_MAX / 4) return false;
      k += count;
    }
  }
  return true;
}

// The line whose glyphs Room holds (DrawnCharacters) read, in Context.
void ReadDrawn(TLineContext Context, TLineRoom& Room) {
  Context.Drawn = Room.Drawn;
  Room.Reader.Read(Room.Visual, Context, Room.Order);
}

// Whether Line (whose glyphs Room holds) is read, in Context: false for a
// line too long to read.
bool ReadLine(std::span<const TToken> Line, TLineContext Context, TLineRoom& Room) {
  if (!DrawnCharacters(Line, Room)) return false;
  ReadDrawn(Context, Room);
  return true;
}

// Whether a character takes its direction from what stands around it.
bool IsNeutral(char32_t Code) {
  switch (u_charDirection(static_cast<UChar32>(Code))) {
    case U_LEFT_TO_RIGHT:
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
      return false;
    default:
      return true;
  }
}

// The token that reads each character of the line, by its place in the
// reading Room holds: its own, unless the reading parts it from the rest of
// its token. A neutral drawn against a word of the other direction (a full
// stop or quotation mark at the edge of a left-to-right run in a
// right-to-left line) belongs where the reading puts it: beside the
// character before it, or after it where a blank stands before. A token
// keeps its longest stretch of the reading; the characters it was drawn
// with elsewhere go to the token they stand against, where they are
// neutrals (letters and digits stay with their own). KeepOrder (raw text,
// its tokens as drawn): every character stays with its own token.
const std::vector<uint32_t>& ReadersOfCharacters(size_t Tokens, bool KeepOrder, TLineRoom& Room) {
  const std::vector<uint32_t>& order = Room.Order.Order;
  std::vector<uint32_t>& readers = Room.Readers;
  readers.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) readers[i] = Room.Owners[order[i]];
  if (KeepOrder) return readers;
  // A line read run by run: each word its blanks part goes to the token of
  // its first character.
  if (Room.Order.RunByRun) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (readers[i] != kLineBlank && i > 0 && readers[i - 1] != kLineBlank) readers[i] = readers[i - 1];
    }
    return readers;
  }
  // Each token's longest stretch: its start and length in the reading.
  std::vector<std::pair<size_t, size_t>>& home = Room.Stretches;
  home.assign(Tokens, {0, 0});
  bool parted = false;
  std::vector<bool>& seen = Room.TokensSeen;
  seen.assign(Tokens, false);
  for (size_t i = 0; i < order.size();) {
    const uint32_t t = readers[i];
    size_t end = i + 1;
    while (end < order.size() && readers[end] == t) ++end;
    if (t != kLineBlank) {
      parted = parted || seen[t];
      seen[t] = true;
      if (end - i > home[t].second) home[t] = {i, end - i};
    }
    i = end;
  }
  if (!parted) return readers;
  const auto atHome = [&](size_t I, uint32_t T) { return I >= home[T].first && I < home[T].first + home[T].second; };
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t t = Room.Owners[order[i]];
    if (t == kLineBlank || atHome(i, t) || !IsNeutral(Room.Visual[order[i]])) continue;
    if (i > 0 && readers[i - 1] != kLineBlank) {
      readers[i] = readers[i - 1];
    } else if (i + 1 < order.size() && readers[i + 1] != kLineBlank && atHome(i + 1, readers[i + 1])) {
      readers[i] = readers[i + 1];
    }
  }
  return readers;
}

// The tokens of Line put in the reading Room holds (ReadLine); a token
// left without characters (by a reading run by run) keeps no text.
void InReadingOrder(std::span<TToken> Line, bool KeepOrder, TLineRoom& Room) {
  const bool withAdvances =
      std::any_of(Line.begin(), Line.end(), [](const TToken& Token) { return !Token.Advances.empty(); });
  std::vector<std::u32string>& texts = Room.Texts;
  std::vector<std::vector<double>>& advances = Room.Advances;
  texts.resize(std::max(texts.size(), Line.size()));
  if (withAdvances) advances.resize(std::max(advances.size(), Line.size()));
  for (size_t t = 0; t < Line.size(); ++t) {
    texts[t].clear();
    if (withAdvances) advances[t].clear();
  }
  std::vector<uint32_t>& ranks = Room.Ranks;
  ranks.assign(Line.size(), kLineBlank);
  const std::vector<uint32_t>& readers = ReadersOfCharacters(Line.size(), KeepOrder, Room);
  uint32_t next = 0;
  for (size_t i = 0; i < Room.Order.Order.size(); ++i) {
    const uint32_t at = Room.Order.Order[i];
    const uint32_t t = readers[i], first = Room.Characters[at];
    if (t == kLineBlank) continue;
    const TToken& token = Line[Room.Owners[at]];
    const uint32_t count = Room.Counts.empty() ? 1 : Room.Counts[at];
    for (uint32_t k = first; k < first + count; ++k) {
      const char32_t c = token.Text[k];
      texts[t].push_back(
          count == 1 && Room.Order.Mirrored[at] ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))) : c);
      if (withAdvances) advances[t].push_back(k < token.Advances.size() ? token.Advances[k] : 0);
    }
    if (ranks[t] == kLineBlank) ranks[t] = next++;
  }
  for (size_t t = 0; t < Line.size(); ++t) {
    // The room keeps the texts as they were drawn, to be written over.
    Line[t].Text.swap(texts[t]);
    if (withAdvances) Line[t].Advances.swap(advances[t]);
    // What told where the characters were drawn tells no more.
    Line[t].Marks.reset();
    if (KeepOrder) continue;
    // A token without characters keeps its place after the others.
    if (ranks[t] == kLineBlank) ranks[t] = next++;
  }
  if (KeepOrder) return;
  // Each token moved to its rank, cycle by cycle.
  for (size_t t = 0; t < Line.size(); ++t) {
    while (ranks[t] != t) {
      const uint32_t to = ranks[t];
      std::swap(Line[t], Line[to]);
      std::swap(ranks[t], ranks[to]);
    }
  }
}

// The side a line of upright tokens stands against within the page's
// upright text, which spans Left to Right: flush with one edge (within its
// font size) and clear of the other. Where ShortLine, it must stand clear
// of the other by more than its own length (the short line of a paragraph
// set to that side, not a line set full but indented).
TLineSide SideOf(std::span<const TToken> Line, double Left, double Right, bool ShortLine = true) {
  double x1 = HUGE_VAL, x2 = -HUGE_VAL, size = 0;
  for (const TToken& token : Line) {
    if (token.Rotation != 0) return TLineSide::Unknown;
    x1 = std::min(x1, token.X1);
    x2 = std::max(x2, token.X2);
    size = std::max(size, EmOf(token));
  }
  const double length = x2 - x1, before = x1 - Left, after = Right - x2;
  if (!(length >= 0)) return TLineSide::Unknown;
  if (after <= size && before > size && (!ShortLine || before > length)) return TLineSide::Right;
  if (before <= size && after > size && (!ShortLine || after > length)) return TLineSide::Left;
  return TLineSide::Unknown;
}

// The first token of each line of Tokens (a run of one Line) after From.
size_t LineEnd(std::span<const TToken> Tokens, size_t From) {
  size_t end = From;
  while (end < Tokens.size() && Tokens[end].Line == Tokens[From].Line) ++end;
  return end;
}

bool HoldsRightToLeft(std::span<const TToken> Line) {
  return std::any_of(Line.begin(), Line.end(), [](const TToken& Token) { return Token.HasRight; });
}

// How the page names mirrored glyphs, font by font (TWordDevice::FontKey):
// as the lines that show a naming show it; a font shown both ways has none.
class TFontNamings {
public:
  // The naming Line (held in Room) shows, noted for the fonts of its
  // glyphs with a mirror image.
  void Note(TGlyphNaming Naming, const TLineRoom& Room) {
    if (Naming == TGlyphNaming::Unknown) return;
    for (const uint32_t font : Room.Fonts) {
      if (font == kNoFont) continue;
      if (font >= FNamings.size()) FNamings.resize(font + 1, {});
      TFontNaming& known = FNamings[font];
      if (!known.Mixed && known.Naming == TGlyphNaming::Unknown) {
        known.Naming = Naming;
      } else if (known.Naming != Naming) {
        known = {TGlyphNaming::Unknown, true};
      }
    }
  }
  // The naming of each glyph of the line Room holds into Namings, by its
  // font; false where the page names none of them.
  bool Of(const TLineRoom& Room, std::vector<TGlyphNaming>& Namings) const {
    Namings.assign(Room.Fonts.size(), TGlyphNaming::Unknown);
    bool any = false;
    for (size_t i = 0; i < Room.Fonts.size(); ++i) {
      const uint32_t font = Room.Fonts[i];
      if (font < FNamings.size()) Namings[i] = FNamings[font].Naming;
      any = any || Namings[i] != TGlyphNaming::Unknown;
    }
    return any;
  }

private:
  // A font's naming, and whether lines showed both.
  struct TFontNaming {
    TGlyphNaming Naming = TGlyphNaming::Unknown;
    bool Mixed = false;
  };
  std::vector<TFontNaming> FNamings;
};

// Whether the line Room holds was drawn from its left end and the first
// strong letter from that end is left to right.
bool DrawnFromItsLeftLatin(const TLineRoom& Room) {
  const auto first = std::min_element(Room.Drawn.begin(), Room.Drawn.end());
  if (first != Room.Drawn.begin()) return false;
  for (const char32_t c : Room.Visual) {
    if (const TDirection direction = DirectionOf(c); direction != TDirection::Neutral)
      return direction == TDirection::Left;
  }
  return false;
}

// The end of the line Room holds that was drawn first: its right end
// (true), its left end (false), or neither.
std::optional<bool> EndDrawnFirst(const TLineRoom& Room) {
  if (Room.Drawn.size() < 2) return std::nullopt;
  const auto first = std::min_element(Room.Drawn.begin(), Room.Drawn.end());
  if (first == Room.Drawn.begin()) return false;
  if (first == Room.Drawn.end() - 1) return true;
  return std::nullopt;
}

// Every line of Tokens (a run of one Line) that holds right-to-left text
// in reading order. A line's place (SideOf) tells its direction only on a
// page that sets lines by their direction: one whose lines read right to
// left by themselves include one set against the right, and whose lines
// read left to right one set against the left. Elsewhere every short line
// stands at one side however it reads, and that is only how the page is
// set. A line that does not tell its direction by itself waits until the
// page's other lines are read. Then a line standing against one side only
// reads in that side's direction on a page whose lines that tell their
// direction stand against one side only as they read, right-to-left ones
// against the right and left-to-right ones against the left, and no line
// otherwise (as a page set ragged on the far side is; a full line indented
// stands against one side only too, but where lines are set full some
// left-to-right line stands against the right alone). Else the order its
// runs were drawn in tells its direction, on a page that draws every line
// it tells the direction of from its first run (as programs that draw runs
// as they are read do, and unlike those that draw them from left to
// right). On a page that draws its right-to-left lines from their right
// end (in the order they are read), a line set against the left alone,
// drawn from its left end, whose first strong letter from there is left
// to right, reads left to right whatever the page's balance. A line whose
// mirrored glyphs (brackets, guillemets) do not show how they are named
// waits too, and reads them as the page's lines show their fonts name
// them, where some do.
void LinesInReadingOrder(std::vector<TToken>& Tokens, bool PrimaryLR, bool KeepOrder) {
  if (!HoldsRightToLeft(Tokens)) return;
  double left = HUGE_VAL, right = -HUGE_VAL;
  for (const TToken& token : Tokens) {
    if (token.Rotation != 0) continue;
    left = std::min(left, token.X1);
    right = std::max(right, token.X2);
  }
  TLineRoom room;
  TLineContext context;
  context.PageLeftToRight = PrimaryLR;
  // Whether some line set against Side reads in Side's direction: lines
  // without right-to-left text read left to right as they are.
  const auto setBy = [&](TLineSide Side) {
    for (size_t first = 0; first < Tokens.size();) {
      const size_t end = LineEnd(Tokens, first);
      const std::span<const TToken> line = std::span<const TToken>(Tokens).subspan(first, end - first);
      first = end;
      if (SideOf(line, left, right) != Side) continue;
      if (!HoldsRightToLeft(line)) {
        if (Side == TLineSide::Left) return true;
        continue;
      }
      if (ReadLine(line, context, room) && room.Order.RightToLeft == (Side == TLineSide::Right)) return true;
    }
    return false;
  };
  const bool bySides = setBy(TLineSide::Right) && setBy(TLineSide::Left);
  // The lines that tell their direction standing against one side only,
  // by direction and side; how their runs were drawn; and the ends the
  // right-to-left ones among them were drawn from.
  bool stand[2][2] = {{false, false}, {false, false}};
  size_t fromStart = 0, fromEnd = 0, fromRightEnd = 0, fromLeftEnd = 0;
  TFontNamings namings;
  // The lines that wait for what the page's other lines tell: the first
  // token of each, its side and its reading, whether the line told its
  // direction, and whether it is set and drawn as a left-to-right line.
  struct TWaiting {
    size_t First;
    TLineSide Side;
    TLineOrder Order;
    bool Told;
    bool LeftToRightSet;
  };
  std::vector<TWaiting> waiting;
  // Whether a line was read run by run.
  bool emptied = false;
  for (size_t first = 0; first < Tokens.size();) {
    const size_t end = LineEnd(Tokens, first);
    const std::span<TToken> line = std::span<TToken>(Tokens).subspan(first, end - first);
    bool rightToLeft = false;
    if (HoldsRightToLeft(line)) {
      context.Side = bySides ? SideOf(line, left, right) : TLineSide::Unknown;
      if (!ReadLine(line, context, room)) {
        first = end;
        continue;
      }
      const TLineOrder& order = room.Order;
      namings.Note(order.Naming, room);
      const bool namingOpen =
          order.Naming == TGlyphNaming::Unknown &&
          std::any_of(room.Fonts.begin(), room.Fonts.end(), [](uint32_t F) { return F != kNoFont; });
      const bool leftToRightSet = (!order.Told || order.RightToLeft) &&
                                  SideOf(line, left, right, false) == TLineSide::Left && DrawnFromItsLeftLatin(room);
      if (!order.Told || namingOpen || leftToRightSet)
        waiting.push_back({first, context.Side, order, order.Told, leftToRightSet});
      if (!order.Told) {
        first = end;
        continue;
      }
      rightToLeft = order.RightToLeft;
      fromStart += order.Runs == TRunsDrawn::FromStart ? 1 : 0;
      fromEnd += order.Runs == TRunsDrawn::FromEnd ? 1 : 0;
      // A line read right to left that may be one set left to right tells
      // nothing of how right-to-left lines are drawn.
      if (rightToLeft && !leftToRightSet) {
        if (const std::optional<bool> fromRight = EndDrawnFirst(room)) ++(*fromRight ? fromRightEnd : fromLeftEnd);
      }
      if (waiting.empty() || waiting.back().First != first) {
        emptied = emptied || order.RunByRun;
        InReadingOrder(line, KeepOrder, room);
      }
    }
    const TLineSide side = SideOf(line, left, right, false);
    if (side != TLineSide::Unknown) stand[rightToLeft ? 1 : 0][side == TLineSide::Right ? 1 : 0] = true;
    first = end;
  }
  const bool setByDirection = stand[1][1] && stand[0][0] && !stand[1][0] && !stand[0][1];
  const bool drawnFromTheirStart = fromRightEnd > 0 && fromLeftEnd == 0;
  context.RunsDrawnInOrder = fromStart > 0 && fromEnd == 0;
  std::vector<TGlyphNaming> lineNamings;
  for (const TWaiting& line : waiting) {
    const std::span<TToken> tokens =
        std::span<TToken>(Tokens).subspan(line.First, LineEnd(Tokens, line.First) - line.First);
    context.Side = line.Side;
    if (context.Side == TLineSide::Unknown && setByDirection && !line.Told)
      context.Side = SideOf(tokens, left, right, false);
    context.SideSetsDirection = line.LeftToRightSet && drawnFromTheirStart;
    if (context.SideSetsDirection) context.Side = TLineSide::Left;
    if (!DrawnCharacters(tokens, room)) continue;
    context.Naming = {};
    if (namings.Of(room, lineNamings)) context.Naming = lineNamings;
    // Read again where the page tells more.
    if ((!line.Told && context.RunsDrawnInOrder) || context.Side != line.Side || context.SideSetsDirection ||
        !context.Naming.empty()) {
      ReadDrawn(context, room);
    } else {
      room.Order = line.Order;
    }
    emptied = emptied || room.Order.RunByRun;
    InReadingOrder(tokens, KeepOrder, room);
  }
  // A line read run by run may leave a token without characters.
  if (emptied)
    Tokens.erase(std::remove_if(Tokens.begin(), Tokens.end(), [](const TToken& Token) { return Token.Text.empty(); }),
                 Tokens.end());
}

// poppler's whitespace (UnicodeIsWhitespace), which ends its words.
bool IsPopplerBlank(Unicode Code) {
  // Most characters drawn are visible ASCII, or spaces.
  if (Code > 0x20 && Code < 0x85) return false;
  if (Code == 0x20) return true;
  static constexpr Unicode kBlanks[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0,
                                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                        0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return std::binary_search(std::begin(kBlanks), std::end(kBlanks), Code);
}

// poppler's text device noting where the content draws blanks, in the
// character positions its words carry (TextPage's count: every character
// shown counts its bytes, an ActualText span all of its bytes at its end)
// and on the page: words with a blank drawn between them stay apart however
// close. Asked to (NotesSpaceWidths), it also notes how wide a blank of the
// font drawn would be on the page.
class TWordDevice final : public TextOutputDev {
public:
  explicit TWordDevice(bool RawOrder, bool NotesSpaceWidths = false)
      : TextOutputDev(nullptr, false, 0, RawOrder, false), FNotesSpaceWidths(NotesSpaceWidths) {}

  void startPage(int Number, GfxState* State, XRef* Xref) override {
    FPosition = 0;
    FInSpan = false;
    FSpanOfDiacritics = false;
    FSpanBytes = 0;
    FBlanks.clear();
    FSpaceWidths.clear();
    FFontSpaces.clear();
    FLastFont = nullptr;
    FClusters.clear();
    FClusterText.clear();
    FClusterPlaces.clear();
    FDiacritics.clear();
    FDiacriticText.clear();
    FDiacriticBases.clear();
    FLastLetter.Content = -1;
    FAwaiting.clear();
    FHeld.clear();
    FUnsettled = false;
    FRunMarks = 0;
    FHasRightToLeft = false;
    FFontKeys.clear();
    FFontNames.clear();
    TextOutputDev::startPage(Number, State, Xref);
  }
  void endPage() override {
    SettleDiacritics(nullptr, nullptr);
    std::sort(FClusterPlaces.begin(), FClusterPlaces.end());
    for (const TDiacritic& diacritic : FDiacritics) {
      for (const int64_t letter : {diacritic.Before.Content, diacritic.After.Content}) {
        if (letter >= 0) FDiacriticBases.push_back(letter);
      }
    }
    std::sort(FDiacriticBases.begin(), FDiacriticBases.end());
    FDiacriticBases.erase(std::unique(FDiacriticBases.begin(), FDiacriticBases.end()), FDiacriticBases.end());
    TextOutputDev::endPage();
  }
  void drawChar(GfxState* State, double X, double Y, double DX, double DY, double OriginX, double OriginY,
                CharCode Code, int Bytes, const Unicode* Text, int Length) override {
    if (FNotesSpaceWidths) NoteSpaceWidth(*State);
    if (!FInSpan) {
      // Most glyphs are one character below the marks, a letter or a blank.
      if (Length != 1 || !Text || Text[0] >= 0x300)
        return DrawGlyph(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
      if (IsPopplerBlank(Text[0])) {
        NoteOtherDrawn(*State);
        NoteBlank(*State, X, Y, DX, DY, Bytes);
      } else if (IsLetter(Text[0])) {
        NoteLetterDrawn(*State, X, Y, DX, DY);
      } else {
        NoteOtherDrawn(*State);
      }
      TextOutputDev::drawChar(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
      FPosition += Bytes;
      return;
    }
    if (FSpanOfDiacritics) {
      double x = 0, y = 0;
      State->transformDelta(DX, DY, &x, &y);
      FSpanAdvance += std::hypot(x, y);
      FSpanSize = std::max(FSpanSize, State->getTransformedFontSize());
    } else if (FSpanBytes > 0 && DrawnWithoutAdvance(*State, DX, DY)) {
      // poppler's text spans the glyphs from the first one's origin to the
      // last one's advance; a glyph drawn without an advance after others
      // (a mark set over a letter drawn before it) ends it where the one
      // before ended.
      X = FSpanEndX;
      Y = FSpanEndY;
      DX = DY = 0;
    }
    if (FSpanBytes == 0) {
      FSpanX = X;
      FSpanY = Y;
    }
    FSpanEndX = X + DX;
    FSpanEndY = Y + DY;
    FSpanBytes += Bytes;
    if (!FSpanOfDiacritics) TextOutputDev::drawChar(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
  }
  void incCharCount(int Count) override {
    SettleDiacritics(nullptr, nullptr);
    FLastLetter.Content = -1;
    FRunMarks = 0;
    FPosition += Count;
    TextOutputDev::incCharCount(Count);
  }
  // A diacritic held keeps the font it was drawn in.
  void updateFont(GfxState* State) override {
    NoteFontWhileHeld(*State);
    TextOutputDev::updateFont(State);
  }
  void restoreState(GfxState* State) override {
    NoteFontWhileHeld(*State);
    FLastLetter.Content = -1;
    TextOutputDev::restoreState(State);
  }
  void updateCTM(GfxState* State, double A, double B, double C, double D, double E, double F) override {
    FLastLetter.Content = -1;
    TextOutputDev::updateCTM(State, A, B, C, D, E, F);
  }
  void updateAll(GfxState* State) override {
    FLastLetter.Content = -1;
    TextOutputDev::updateAll(State);
  }
  // A span begun anew forgets what the one before drew, as poppler does.
  // A span whose text is diacritics only (as cairo marks a letter's points
  // drawn in another order than given) is one diacritic drawn where its
  // glyphs are, kept from poppler's spans.
  void beginActualText(GfxState* State, const GooString* Text) override {
    FSpanText = Text ? Text->toStr() : std::string();
    FSpanCharacters.clear();
    Unicode* characters = nullptr;
    const int length = TextStringToUCS4(FSpanText, &characters);
    if (characters && length > 0) FSpanCharacters.assign(characters, characters + length);
    gfree(characters);
    const bool inPopplerSpan = FInSpan && !FSpanOfDiacritics;
    FSpanOfDiacritics = !inPopplerSpan && KindOf(FSpanCharacters.data(), static_cast<int>(FSpanCharacters.size())) ==
                                              TGlyphKind::Diacritic;
    if (!FSpanOfDiacritics) {
      SettleDiacritics(State, nullptr);
      FLastLetter.Content = -1;
      FRunMarks = 0;
    }
    FInSpan = true;
    FSpanBytes = 0;
    FSpanAdvance = FSpanSize = 0;
    if (!FSpanOfDiacritics) TextOutputDev::beginActualText(State, Text);
  }
  // poppler draws the span's text as one glyph over the advances of those
  // drawn in it.
  void endActualText(GfxState* State) override {
    const bool inSpan = std::exchange(FInSpan, false);
    const int64_t bytes = std::exchange(FSpanBytes, 0);
    const auto length = static_cast<int>(FSpanCharacters.size());
    if (inSpan && FSpanOfDiacritics) {
      FSpanOfDiacritics = false;
      if (bytes == 0 || bytes > INT_MAX) return;
      const bool advances = !(FSpanAdvance <= kDiacriticAdvance * FSpanSize);
      return DrawGlyph(State, FSpanX, FSpanY, advances ? FSpanEndX - FSpanX : 0, advances ? FSpanEndY - FSpanY : 0, 0,
                       0, 0, static_cast<int>(bytes), FSpanCharacters.data(), length);
    }
    if (inSpan && bytes > 0) NoteDirection(FSpanCharacters.data(), length);
    if (inSpan && bytes > 0 && length > 1)
      NoteCluster(*State, FSpanX, FSpanY, FSpanEndX - FSpanX, FSpanEndY - FSpanY, 0, FSpanCharacters);
    if (inSpan) FPosition += bytes;
    TextOutputDev::endActualText(State);
  }

  // A diacritic (a glyph of nonspacing marks only: Hebrew points, Arabic
  // harakat, a combining accent drawn apart) drawn without an advance
  // beside a letter drawn right before or after it, as programs draw a
  // letter's marks, is kept out of poppler's words: their offsets from
  // the baseline would part them from their letter, and their lines from
  // its line. It is put after its letter once the words are made
  // (AttachDiacritics). A diacritic beside no letter is given to poppler.
  // Where a letter drawn next to a diacritic lies in the content (-1 for
  // none beside it) and from where to where along the line.
  struct TDiacriticNeighbour {
    int64_t Content = -1;
    double From = 0, To = 0;
    // Where its baseline lies across the line.
    double Baseline = 0;
  };
  struct TDiacritic {
    int64_t Content = 0, End = 0;
    // Its characters in DiacriticText.
    uint32_t Text = 0, Count = 0;
    // Where it lies along the line, its font size, and the letters drawn
    // before and after it.
    double Along = 0, Size = 0;
    TDiacriticNeighbour Before, After;
  };
  const std::vector<TDiacritic>& Diacritics() const { return FDiacritics; }
  std::span<const Unicode> DiacriticText(const TDiacritic& Diacritic) const {
    return std::span<const Unicode>(FDiacriticText).subspan(Diacritic.Text, Diacritic.Count);
  }
  bool HasDiacritics() const { return !FDiacritics.empty(); }
  // Whether what the content holds from From to To is diacritics taken out
  // of the words only (or nothing): a glyph at To was drawn right after
  // one ending at From but for them.
  bool Adjoins(int64_t From, int64_t To) const {
    if (From == To || FDiacritics.empty()) return From == To;
    auto at =
        std::lower_bound(FDiacritics.begin(), FDiacritics.end(), From,
                         [](const TDiacritic& Diacritic, int64_t Content) { return Diacritic.Content < Content; });
    for (; at != FDiacritics.end() && at->Content == From; ++at) From = at->End;
    return From == To;
  }
  // Whether the glyph at Content in the content was drawn next to a diacritic.
  bool IsDiacriticBase(int64_t Content) const {
    return std::binary_search(FDiacriticBases.begin(), FDiacriticBases.end(), Content);
  }

  // Whether the page draws right-to-left text.
  bool HasRightToLeft() const { return FHasRightToLeft; }
  // The font a glyph of a word was drawn in, as a number of the page's: one
  // for the fonts of one name, its subset tag left out (a program writes a
  // face as subsets), one for each font without a name.
  uint32_t FontKey(const TextFontInfo* Font) const {
    if (const auto known = FFontKeys.find(Font); known != FFontKeys.end()) return known->second;
    const GooString* named = Font ? Font->getFontName() : nullptr;
    std::string name = named ? named->toStr() : std::string();
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
      name.erase(0, 7);
    auto key = static_cast<uint32_t>(FFontKeys.size());
    if (!name.empty()) key = FFontNames.try_emplace(std::move(name), key).first->second;
    FFontKeys.emplace(Font, key);
    return key;
  }

  bool HasClusters() const { return !FClusterPlaces.empty(); }
  // The number of characters of Word from its I-th on that one glyph drawn
  // as several stands for (NoteCluster); 1 for those of a glyph of its own.
  uint32_t ClusterAt(const TextWord& Word, int I) const {
    if (Word.getFontInfo(I)->getWMode() != 0) return 1;
    const int rotation = Word.getRotation() & 3;
    const auto from = std::lower_bound(FClusterPlaces.begin(), FClusterPlaces.end(),
                                       TClusterPlace{rotation, Word.getEdge(I) - kSamePlace, 0});
    for (auto at = from;
         at != FClusterPlaces.end() && at->Rotation == rotation && at->Start <= Word.getEdge(I) + kSamePlace; ++at) {
      if (IsClusterAt(FClusters[at->Cluster], Word, I, rotation)) return FClusters[at->Cluster].Count;
    }
    return 1;
  }

  // A blank drawn between pieces A and B of one line, both in the content
  // and on the page: drawn right after the piece drawn first or right
  // before the other, and standing between their middles along the line,
  // across it within their boxes. A blank drawn elsewhere in the content
  // between them (after other text) does not part them: pieces of a word
  // may be drawn far apart in the content, with other words between.
  bool BlankBetween(const TToken& A, const TToken& B) const {
    const TToken &first = A.ContentEnd <= B.ContentStart ? A : B, &second = &first == &A ? B : A;
    if (first.ContentEnd > second.ContentStart) return false;
    const auto after = std::lower_bound(FBlanks.begin(), FBlanks.end(), int64_t{first.ContentEnd},
                                        [](const TBlank& Blank, int64_t Position) { return Blank.Start < Position; });
    if (after != FBlanks.end() && after->Start == first.ContentEnd && after->End <= second.ContentStart &&
        StandsBetween(*after, A, B)) {
      return true;
    }
    const auto before = std::lower_bound(after, FBlanks.end(), int64_t{second.ContentStart},
                                         [](const TBlank& Blank, int64_t Position) { return Blank.Start < Position; });
    return before != after && std::prev(before)->End == second.ContentStart && StandsBetween(*std::prev(before), A, B);
  }

  // The width on the page of a blank of the font the character at Position
  // is drawn in; 0 where the font has no blank (or widths were not noted).
  double SpaceWidthAt(int64_t Position) const {
    const auto after = std::upper_bound(FSpaceWidths.begin(), FSpaceWidths.end(), Position,
                                        [](int64_t At, const TSpaceWidth& Width) { return At < Width.Position; });
    return after == FSpaceWidths.begin() ? 0 : std::prev(after)->Width;
  }

private:
  struct TBlank {
    int64_t Start, End;
    double X, Y;
  };

  // What a glyph is to the diacritics drawn next to it: nothing (no text),
  // a blank, which parts them, a diacritic, a letter (text that holds a
  // letter, a digit or a spacing mark), or other text (a symbol or
  // punctuation, which no diacritic belongs to: a math accent set past its
  // letter's end stands over the operator drawn next).
  enum class TGlyphKind : uint8_t { None, Blank, Diacritic, Letter, Other };
  static TGlyphKind KindOf(const Unicode* Text, int Length) {
    if (!Text || Length <= 0) return TGlyphKind::None;
    if (Length == 1 && IsPopplerBlank(Text[0])) return TGlyphKind::Blank;
    bool marks = true;
    for (int i = 0; i < Length; ++i) {
      if (IsNonspacingMark(Text[i])) continue;
      if (IsLetter(Text[i])) return TGlyphKind::Letter;
      marks = false;
    }
    return marks ? TGlyphKind::Diacritic : TGlyphKind::Other;
  }
  // Whether a diacritic may be set on Code: a letter, a digit or a spacing
  // mark.
  static bool IsLetter(Unicode Code) {
    if (Code < 0x80) return ((Code | 0x20) >= 'a' && (Code | 0x20) <= 'z') || (Code >= '0' && Code <= '9');
    if (Code > 0x10FFFF) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(Code)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_MC_MASK)) != 0;
  }
  // A glyph's origin and advance on the device.
  struct TGlyphPlace {
    double X = 0, Y = 0, AdvanceX = 0, AdvanceY = 0;
  };
  // A letter drawn: where it lies in the content (-1 for none), its origin
  // and advance in user space, put on the device only when a diacritic
  // asks, as few do (with the matrix it was drawn with: a change of the
  // matrix forgets the letter).
  struct TDrawnLetter {
    int64_t Content = -1;
    double X = 0, Y = 0, DX = 0, DY = 0;
  };
  // A diacritic's origin on the device, the direction of its line there
  // (a unit vector) and its font size.
  struct TDiacriticPlace {
    double X = 0, Y = 0, AlongX = 1, AlongY = 0, Size = 0;
  };
  // A diacritic that waits for the glyph drawn after it to tell whether a
  // letter stands beside it: the call, with the state it was drawn in.
  struct THeldDiacritic {
    std::unique_ptr<GfxState> State;
    double X = 0, Y = 0, DX = 0, DY = 0, OriginX = 0, OriginY = 0;
    CharCode Code = 0;
    int Bytes = 0;
    TDiacritic Diacritic;
    TDiacriticPlace Place;
  };
  // A diacritic drawn with an advance narrower than this share of its size
  // leaves no gap poppler parts its letters at when taken out.
  static constexpr double kDiacriticAdvance = 0.1;
  // The most marks in a row stream-safe text holds (Unicode's Stream-Safe
  // Text Format, UAX #15: no more than 30 non-starters in a row).
  static constexpr size_t kStreamSafeMarks = 30;
  // How far from its letter's baseline a diacritic may be set, and how far
  // before its letter (see NeighbourOf), in its font sizes.
  static constexpr double kDiacriticOffset = 2;
  static constexpr double kDiacriticReach = 0.25;
  // A mark set at its letter's advance's end (a mark without positioning,
  // drawn where the letter ends) stands there but for rounding.
  static constexpr double kDiacriticOvershoot = 0.01;

  // Whether a glyph advances by less than kDiacriticAdvance of its size.
  static bool DrawnWithoutAdvance(const GfxState& State, double DX, double DY) {
    double x = 0, y = 0;
    State.transformDelta(DX, DY, &x, &y);
    return std::hypot(x, y) <= kDiacriticAdvance * State.getTransformedFontSize();
  }

  static bool IsNonspacingMark(Unicode Code) {
    if (Code < 0x300 || Code > 0x10FFFF) return false;
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(Code)));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
  }

  // Where a diacritic drawn at (X, Y) by (DX, DY) lies; false for one with
  // an advance (it continues its word as a letter does) or drawn where no
  // line runs (vertical writing, a degenerate matrix).
  static bool PlaceDiacritic(const GfxState& State, double X, double Y, double DX, double DY, TDiacriticPlace& Place) {
    if (State.getFont() && State.getFont()->getWMode() != 0) return false;
    double textX = 0, textY = 0, alongX = 0, alongY = 0;
    State.textTransformDelta(1, 0, &textX, &textY);
    State.transformDelta(textX, textY, &alongX, &alongY);
    const double length = std::hypot(alongX, alongY);
    Place.Size = State.getTransformedFontSize();
    if (!(length > 0) || !std::isfinite(length) || !(Place.Size > 0) || !std::isfinite(Place.Size) ||
        !DrawnWithoutAdvance(State, DX, DY))
      return false;
    State.transform(X, Y, &Place.X, &Place.Y);
    Place.AlongX = alongX / length;
    Place.AlongY = alongY / length;
    return std::isfinite(Place.X) && std::isfinite(Place.Y);
  }

  // Letter as the neighbour of a diacritic at Place, where the diacritic
  // stands over or under it: along the line from kDiacriticReach font
  // sizes before the letter's origin to its advance's end (a mark's origin
  // stands over its letter, or before it by the bearing its outline is set
  // from it by, rightwards: LibreOffice sets it up to a fifth of the size
  // before the letter; a mark set past the letter's end, or further before
  // it, stands beside the letter, as in a table of marks shown on their
  // own, or over the next one), and across it within kDiacriticOffset font
  // sizes of its baseline (marks above and below a letter are set far from
  // it in some fonts).
  TDiacriticNeighbour NeighbourOf(const TDrawnLetter& Letter, const GfxState& State,
                                  const TDiacriticPlace& Place) const {
    if (Letter.Content < 0) return {};
    TGlyphPlace at;
    State.transform(Letter.X, Letter.Y, &at.X, &at.Y);
    State.transformDelta(Letter.DX, Letter.DY, &at.AdvanceX, &at.AdvanceY);
    const double dx = Place.X - at.X, dy = Place.Y - at.Y;
    const double along = dx * Place.AlongX + dy * Place.AlongY,
                 across = std::fabs(dx * Place.AlongY - dy * Place.AlongX);
    const double extent = at.AdvanceX * Place.AlongX + at.AdvanceY * Place.AlongY;
    const double from = std::min(0.0, extent), to = std::max(0.0, extent);
    if (!(across <= kDiacriticOffset * Place.Size && along >= from - kDiacriticReach * Place.Size &&
          along <= to + kDiacriticOvershoot * Place.Size))
      return {};
    const double origin = at.X * Place.AlongX + at.Y * Place.AlongY;
    return {Letter.Content, origin + from, origin + to, at.Y * Place.AlongX - at.X * Place.AlongY};
  }

  // A diacritic taken: kept out of poppler's words at once where the
  // letter drawn right before it stands beside it (and none waits before
  // it), else held until the glyph drawn next tells. False for one drawn
  // with an advance.
  bool TakeDiacritic(GfxState& State, double X, double Y, double DX, double DY, double OriginX, double OriginY,
                     CharCode Code, int Bytes, const Unicode* Text, int Length) {
    TDiacriticPlace place;
    if (!PlaceDiacritic(State, X, Y, DX, DY, place)) return false;
    // More marks in a row than stream-safe text sets on one letter are no
    // letter's: they go to poppler as drawn, those held before them too.
    FRunMarks += static_cast<size_t>(Length);
    if (FRunMarks > kStreamSafeMarks) {
      if (FUnsettled) SettleDiacritics(&State, nullptr);
      Pass(&State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
      FPosition += Bytes;
      return true;
    }
    TDiacritic diacritic;
    diacritic.Content = FPosition;
    diacritic.End = FPosition + Bytes;
    diacritic.Text = static_cast<uint32_t>(FDiacriticText.size());
    diacritic.Count = static_cast<uint32_t>(Length);
    diacritic.Along = place.X * place.AlongX + place.Y * place.AlongY;
    diacritic.Size = place.Size;
    FDiacriticText.insert(FDiacriticText.end(), Text, Text + Length);
    diacritic.Before = NeighbourOf(FLastLetter, State, place);
    FPosition += Bytes;
    FUnsettled = true;
    if (FHeld.empty() && diacritic.Before.Content >= 0) {
      FAwaiting.push_back({FDiacritics.size(), place});
      FDiacritics.push_back(diacritic);
      TextOutputDev::incCharCount(Bytes);
      return true;
    }
    FHeld.push_back(
        {std::unique_ptr<GfxState>(State.copy(true)), X, Y, DX, DY, OriginX, OriginY, Code, Bytes, diacritic, place});
    return true;
  }

  // The diacritics waiting for the glyph drawn after them settled, Letter
  // (nil for a blank, or none) being that glyph: each held one kept out of
  // poppler's words where a letter stands beside it, else given to poppler
  // now, in the state it was drawn in. Current: the state of the call that
  // settles them, where it has one.
  void SettleDiacritics(GfxState* Current, const TDrawnLetter* Letter) {
    for (const auto& [index, place] : FAwaiting) {
      if (Letter) FDiacritics[index].After = NeighbourOf(*Letter, *Current, place);
    }
    FAwaiting.clear();
    FUnsettled = false;
    if (FHeld.empty()) return;
    for (THeldDiacritic& held : FHeld) {
      if (Letter) held.Diacritic.After = NeighbourOf(*Letter, *Current, held.Place);
      if (held.Diacritic.Before.Content >= 0 || held.Diacritic.After.Content >= 0) {
        FDiacritics.push_back(held.Diacritic);
        TextOutputDev::incCharCount(held.Bytes);
        continue;
      }
      // poppler's text takes the font of the glyph it draws from its last
      // font change.
      if (FHeldFont) TextOutputDev::updateFont(held.State.get());
      Pass(held.State.get(), held.X, held.Y, held.DX, held.DY, held.OriginX, held.OriginY, held.Code, held.Bytes,
           FDiacriticText.data() + held.Diacritic.Text, static_cast<int>(held.Diacritic.Count));
      if (FHeldFont) TextOutputDev::updateFont(Current ? Current : FHeldFont.get());
    }
    FHeld.clear();
    FHeldFont.reset();
  }

  // The font the state now draws in, noted while a diacritic is held.
  void NoteFontWhileHeld(const GfxState& State) {
    if (!FHeld.empty()) FHeldFont.reset(State.copy(true));
  }

  // A glyph drawn outside a span: a diacritic taken, or a glyph given to
  // poppler that settles the diacritics before it.
  void DrawGlyph(GfxState* State, double X, double Y, double DX, double DY, double OriginX, double OriginY,
                 CharCode Code, int Bytes, const Unicode* Text, int Length) {
    const TGlyphKind kind = KindOf(Text, Length);
    NoteDirection(Text, Length);
    if (kind == TGlyphKind::Diacritic &&
        TakeDiacritic(*State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length))
      return;
    if (kind == TGlyphKind::Blank || kind == TGlyphKind::Other) NoteOtherDrawn(*State);
    // A diacritic with an advance continues its word as a letter does.
    if (kind == TGlyphKind::Letter || kind == TGlyphKind::Diacritic) NoteLetterDrawn(*State, X, Y, DX, DY);
    Pass(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
    FPosition += Bytes;
  }

  // A blank or other text no diacritic belongs to drawn: it settles the
  // diacritics before it.
  void NoteOtherDrawn(GfxState& State) {
    if (FUnsettled) SettleDiacritics(&State, nullptr);
    FLastLetter.Content = -1;
    FRunMarks = 0;
  }
  // A letter drawn at (X, Y) by (DX, DY), at FPosition: it settles the
  // diacritics before it, and those drawn right after it may be its.
  void NoteLetterDrawn(GfxState& State, double X, double Y, double DX, double DY) {
    FLastLetter = {FPosition, X, Y, DX, DY};
    FRunMarks = 0;
    if (FUnsettled) SettleDiacritics(&State, &FLastLetter);
  }

  // A blank drawn at FPosition noted where it stands: the middle of its
  // advance, where poppler's boxes are (device space).
  void NoteBlank(const GfxState& State, double X, double Y, double DX, double DY, int Bytes) {
    double x = 0, y = 0;
    State.transform(X + DX / 2, Y + DY / 2, &x, &y);
    FBlanks.push_back({FPosition, FPosition + Bytes, x, y});
  }

  // Whether Text holds a right-to-left letter noted.
  void NoteDirection(const Unicode* Text, int Length) {
    for (int i = 0; i < Length && !FHasRightToLeft; ++i) {
      if (Text[i] >= 0x590 && Text[i] <= 0x10FFFF && DirectionOf(static_cast<char32_t>(Text[i])) == TDirection::Right)
        FHasRightToLeft = true;
    }
  }

  // A glyph given to poppler's text (outside a span), with what the device
  // notes of it.
  void Pass(GfxState* State, double X, double Y, double DX, double DY, double OriginX, double OriginY, CharCode Code,
            int Bytes, const Unicode* Text, int Length) {
    if (Length == 1 && IsPopplerBlank(Text[0])) NoteBlank(*State, X, Y, DX, DY, Bytes);
    if (Length > 1) NoteCluster(*State, X, Y, DX, DY, Code, std::span<const Unicode>(Text, Length));
    TextOutputDev::drawChar(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
  }
  struct TSpaceWidth {
    int64_t Position;
    double Width;
  };
  struct TFontSpace {
    // Kept so that no other font takes its place in memory this page.
    std::shared_ptr<GfxFont> Font;
    double Width = 0;
  };

  // The advance of a simple font's blank, in font sizes (0 for none: a
  // composite font, or no code drawing U+0020 with a width).
  static double SpaceOf(const GfxFont& Font) {
    if (Font.isCIDFont()) return 0;
    // A simple font reads one byte a code.
    const auto width = [&](unsigned Code) {
      const char byte = static_cast<char>(Code);
      CharCode code = 0;
      const Unicode* text = nullptr;
      int length = 0;
      double advance = 0, dy = 0, originX = 0, originY = 0;
      Font.getNextChar(&byte, 1, &code, &text, &length, &advance, &dy, &originX, &originY);
      return length == 1 && text && text[0] == 0x20 ? advance : 0;
    };
    if (const double space = width(0x20); space > 0) return space;
    for (unsigned code = 0; code < 256; ++code) {
      if (const double space = width(code); space > 0) return space;
    }
    return 0;
  }

  // The width of the current font's blank, as it would be drawn (with the
  // font size, the horizontal scaling and the text and page matrices),
  // noted where it changes.
  void NoteSpaceWidth(const GfxState& State) {
    const std::shared_ptr<GfxFont>& font = State.getFont();
    if (font.get() != FLastFont) {
      FLastFont = font.get();
      FLastSpace = 0;
      if (font) {
        const auto [known, fresh] = FFontSpaces.try_emplace(font.get());
        if (fresh) known->second = {font, SpaceOf(*font)};
        FLastSpace = known->second.Width;
      }
    }
    double width = 0;
    if (FLastSpace > 0) {
      double textX = 0, textY = 0, x = 0, y = 0;
      State.textTransformDelta(FLastSpace * State.getFontSize() * State.getHorizScaling(), 0, &textX, &textY);
      State.transformDelta(textX, textY, &x, &y);
      width = std::hypot(x, y);
      if (!std::isfinite(width)) width = 0;
    }
    if (FSpaceWidths.empty() ? width != 0 : FSpaceWidths.back().Width != width)
      FSpaceWidths.push_back({FPosition, width});
  }

  // Blank between the middles of A and B along their line (poppler's
  // direction of A), across it within the two boxes.
  static bool StandsBetween(const TBlank& Blank, const TToken& A, const TToken& B) {
    const bool across = A.Rotation % 2 == 1;
    const double along = across ? Blank.Y : Blank.X, side = across ? Blank.X : Blank.Y;
    const double middleA = across ? (A.Y1 + A.Y2) / 2 : (A.X1 + A.X2) / 2;
    const double middleB = across ? (B.Y1 + B.Y2) / 2 : (B.X1 + B.X2) / 2;
    const double sideFrom = across ? std::min(A.X1, B.X1) : std::min(A.Y1, B.Y1);
    const double sideTo = across ? std::max(A.X2, B.X2) : std::max(A.Y2, B.Y2);
    return along > std::min(middleA, middleB) && along < std::max(middleA, middleB) && side >= sideFrom &&
           side <= sideTo;
  }

  // A glyph drawn as several characters, as poppler places it on the page
  // (TextPage::addChar): from (X, Y) by (Width, Height), the characters
  // (FClusterText from Text on) sharing its advance evenly.
  struct TCluster {
    double X, Y, Width, Height;
    size_t Text;
    uint32_t Count;
  };
  // Where poppler's words of a direction (rotation) place a cluster's first
  // character along their line.
  struct TClusterPlace {
    int Rotation;
    double Start;
    size_t Cluster;
    bool operator<(const TClusterPlace& Other) const {
      return Rotation != Other.Rotation ? Rotation < Other.Rotation : Start < Other.Start;
    }
  };
  // poppler's arithmetic, repeated here, places characters alike to far
  // within a millionth of a point; no two glyphs stand that close.
  static constexpr double kSamePlace = 1e-6;

  // A glyph drawn as Text, several characters, noted where poppler puts
  // it: its advance without the character (and word) spacing, on the page.
  void NoteCluster(const GfxState& State, double X, double Y, double DX, double DY, CharCode Code,
                   std::span<const Unicode> Text) {
    double spacing = State.getCharSpace();
    if (Code == 0x20) spacing += State.getWordSpace();
    double spaceX = 0, spaceY = 0, width = 0, height = 0, x = 0, y = 0;
    State.textTransformDelta(spacing * State.getHorizScaling(), 0, &spaceX, &spaceY);
    State.transformDelta(DX - spaceX, DY - spaceY, &width, &height);
    State.transform(X, Y, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return;
    const size_t index = FClusters.size();
    FClusters.push_back({x, y, width, height, FClusterText.size(), static_cast<uint32_t>(Text.size())});
    FClusterText.insert(FClusterText.end(), Text.begin(), Text.end());
    // Words of each direction take its characters from the end they start
    // at (the glyph drawn backwards turned around).
    FClusterPlaces.push_back({0, std::min(x, x + width), index});
    FClusterPlaces.push_back({1, std::min(y, y + height), index});
    FClusterPlaces.push_back({2, std::max(x, x + width), index});
    FClusterPlaces.push_back({3, std::max(y, y + height), index});
  }

  // Whether Cluster's characters are Word's from the I-th on, placed where
  // poppler places them in a word of that rotation.
  bool IsClusterAt(const TCluster& Cluster, const TextWord& Word, int I, int Rotation) const {
    const auto count = static_cast<int>(Cluster.Count);
    if (Word.getLength() - I < count) return false;
    double x = Cluster.X, y = Cluster.Y, width = Cluster.Width, height = Cluster.Height;
    if ((Rotation == 0 && width < 0) || (Rotation == 1 && height < 0) || (Rotation == 2 && width > 0) ||
        (Rotation == 3 && height > 0)) {
      x += width;
      y += height;
      width = -width;
      height = -height;
    }
    width /= count;
    height /= count;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Word.getBBox(&x1, &y1, &x2, &y2);
    const double across = Rotation % 2 == 0 ? y : x;
    if (across < (Rotation % 2 == 0 ? y1 : x1) - kSamePlace || across > (Rotation % 2 == 0 ? y2 : x2) + kSamePlace)
      return false;
    for (int k = 0; k < count; ++k) {
      if (*Word.getChar(I + k) != FClusterText[Cluster.Text + static_cast<size_t>(k)]) return false;
      const double start = Rotation % 2 == 0 ? x + k * width : y + k * height;
      if (std::fabs(Word.getEdge(I + k) - start) > kSamePlace) return false;
    }
    return true;
  }

  int64_t FPosition = 0;
  bool FInSpan = false;
  int64_t FSpanBytes = 0;
  // The span drawn: its text, where its first glyph starts and its last ends.
  std::string FSpanText;
  std::vector<Unicode> FSpanCharacters;
  double FSpanX = 0, FSpanY = 0, FSpanEndX = 0, FSpanEndY = 0;
  // Whether the span is diacritics only, and the advances and the largest
  // font size of its glyphs on the device.
  bool FSpanOfDiacritics = false;
  double FSpanAdvance = 0, FSpanSize = 0;
  std::vector<TCluster> FClusters;
  std::vector<Unicode> FClusterText;
  // Sorted by rotation and start once the page is drawn.
  std::vector<TClusterPlace> FClusterPlaces;
  // Sorted by position: drawn one after the other.
  std::vector<TBlank> FBlanks;
  const bool FNotesSpaceWidths;
  // Where the width of a blank changes, by position.
  std::vector<TSpaceWidth> FSpaceWidths;
  std::unordered_map<const GfxFont*, TFontSpace> FFontSpaces;
  const GfxFont* FLastFont = nullptr;
  double FLastSpace = 0;
  // The diacritics kept out of poppler's words and their characters; where
  // the letters drawn next to them lie in the content, sorted.
  std::vector<TDiacritic> FDiacritics;
  std::vector<Unicode> FDiacriticText;
  std::vector<int64_t> FDiacriticBases;
  // The last glyph drawn, where it was a letter.
  TDrawnLetter FLastLetter;
  // Whether some diacritic awaits or is held, and the marks drawn in a row
  // since the last letter or blank.
  bool FUnsettled = false;
  size_t FRunMarks = 0;
  // Diacritics kept out that wait for the letter drawn after them, and
  // those held; the font a state drew in since one was held.
  std::vector<std::pair<size_t, TDiacriticPlace>> FAwaiting;
  std::vector<THeldDiacritic> FHeld;
  std::unique_ptr<GfxState> FHeldFont;
  bool FHasRightToLeft = false;
  // The keys of the fonts of the page's words met so far, and of their
  // names.
  mutable std::unordered_map<const TextFontInfo*, uint32_t> FFontKeys;
  mutable std::unordered_map<std::string, uint32_t> FFontNames;
};

// The share of a box's height below the baseline, for text turned by a
// quarter, whose baseline poppler gives across the line: where common text
// faces have it (Helvetica 207 of 925, Times 217 of 900).
constexpr double kDescentShare = 0.23;

// Token made what one of poppler's words gives.
void FillToken(TToken& Token, const TextWord& Word, int32_t Line, const TTextCollectorSetup& Setup,
               const TTokenNeeds& Needs, const TWordDevice& Device) {
  Word.getBBox(&Token.X1, &Token.Y1, &Token.X2, &Token.Y2);
  Token.Line = Line;
  Token.Rotation = Word.getRotation();
  const int length = Word.getLength();
  const bool across = Token.Rotation % 2 == 1;
  Token.Text.reserve(static_cast<size_t>(length));
  if (Needs.Advances) Token.Advances.reserve(static_cast<size_t>(length));
  const bool mirrors = Device.HasRightToLeft();
  for (int i = 0; i < length; ++i) {
    const char32_t c = CharacterOf(*Word.getChar(i));
    Token.Text.push_back(c);
    if (mirrors && HasMirrorImage(c))
      Token.Marked().Mirrors.push_back({static_cast<uint32_t>(i), Device.FontKey(Word.getFontInfo(i))});
    if (Needs.Advances) {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      Word.getCharBBox(i, &x1, &y1, &x2, &y2);
      Token.Advances.push_back(across ? y2 - y1 : x2 - x1);
    }
    // ASCII is never right to left; of it only letters count.
    if (c < 0x80) {
      if ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') ++Token.Balance;
      continue;
    }
    const TDirection direction = DirectionOf(c);
    if (direction == TDirection::Left) ++Token.Balance;
    if (direction == TDirection::Right) {
      --Token.Balance;
      Token.HasRight = true;
    }
  }
  for (int i = 0; i < length && Device.HasClusters();) {
    const uint32_t count = Device.ClusterAt(Word, i);
    if (count > 1) Token.Marked().Clusters.push_back({static_cast<uint32_t>(i), count});
    i += static_cast<int>(count);
  }
  if (Device.HasDiacritics()) {
    const int* positions = Word.*MemberOf(TWordCharPositions{});
    for (int i = 0; i < length;) {
      int end = i + 1;
      while (end < length && positions[end] == positions[i]) ++end;
      if (Device.IsDiacriticBase(positions[i]))
        Token.Marked().Bases.push_back({{static_cast<uint32_t>(i), static_cast<uint32_t>(end - i)}, positions[i]});
      i = end;
    }
  }
  Token.MainLength = length;
  Token.ContentStart = Word.getCharPos();
  Token.ContentEnd = Token.ContentStart + Word.getCharLen();
  Token.FontSize = Word.getFontSize();
  if (Needs.FontName && length > 0 && Word.getFontName(0)) Token.FontName = Word.getFontName(0)->toStr();
  Word.getColor(&Token.Red, &Token.Green, &Token.Blue);
  // Upright text has its baseline across the page; upside-down text has
  // its descenders above it.
  Token.Base = across ? Token.Y2 - (Token.Y2 - Token.Y1) * kDescentShare : Word.getBaseline();
  if (Setup.Options.IgnoreDescenders && !across) (Token.Rotation == 0 ? Token.Y2 : Token.Y1) = Token.Base;
}

// The gap from Before's end to After's start along the line (poppler's
// primaryDelta): negative where they overlap.
double GapAlong(const TToken& Before, const TToken& After) {
  switch (Before.Rotation) {
    case 1:
      return After.Y1 - Before.Y2;
    case 2:
      return Before.X1 - After.X2;
    case 3:
      return Before.Y1 - After.Y2;
    default:
      return After.X1 - Before.X2;
  }
}

// Part appended to Word without a blank: its characters, the gap between
// them counted in the advance of the character before it (so that the
// advances still add up to the width), the box grown; the style and
// baseline become the part's when it is the main part now.
void Absorb(TToken& Word, TToken&& Part) {
  const double gap = GapAlong(Word, Part);
  if (!Word.Advances.empty() && std::isfinite(gap)) Word.Advances.back() += gap;
  AppendMarks(Word, Part, static_cast<uint32_t>(Word.Text.size()));
  Word.Text += Part.Text;
  Word.Advances.insert(Word.Advances.end(), Part.Advances.begin(), Part.Advances.end());
  Word.X1 = std::min(Word.X1, Part.X1);
  Word.Y1 = std::min(Word.Y1, Part.Y1);
  Word.X2 = std::max(Word.X2, Part.X2);
  Word.Y2 = std::max(Word.Y2, Part.Y2);
  Word.ContentEnd = Part.ContentEnd;
  Word.Balance += Part.Balance;
  Word.HasRight = Word.HasRight || Part.HasRight;
  if (Part.FontSize > Word.FontSize || (Part.FontSize == Word.FontSize && Part.MainLength > Word.MainLength)) {
    Word.MainLength = Part.MainLength;
    Word.FontSize = Part.FontSize;
    Word.FontName = std::move(Part.FontName);
    Word.Red = Part.Red;
    Word.Green = Part.Green;
    Word.Blue = Part.Blue;
    Word.Base = Part.Base;
  }
}

// The direction of the first character of Token's Run that has one.
TDirection DirectionOfRun(const TToken& Token, TCharacterRun Run) {
  for (uint32_t k = Run.First; k < Run.First + Run.Count && k < Token.Text.size(); ++k) {
    if (const TDirection direction = DirectionOf(Token.Text[k]); direction != TDirection::Neutral) return direction;
  }
  return TDirection::Neutral;
}

// A glyph of a token a diacritic may belong to: the token and its characters.
struct TBasePlace {
  int32_t Content = 0;
  uint32_t Token = 0;
  TCharacterRun Characters;
};

// Of the letters drawn before and after a diacritic (either may be
// missing), the one it belongs to. Of two on one line, the one read first
// where they read in one direction (a program draws a letter's marks after
// it, in the order text is read, or, drawing a right-to-left run from its
// left as it is displayed, before it), else the one it lies nearer along
// the line, the one drawn before it where both are as near; of two on
// different lines (the end of one and the start of the next), the one it
// lies nearer along the line.
const TBasePlace* BaseOf(const TWordDevice::TDiacritic& Diacritic, const TBasePlace* Before, const TBasePlace* After,
                         std::span<const TToken> Tokens) {
  if (!Before || !After) return Before ? Before : After;
  const TWordDevice::TDiacriticNeighbour &b = Diacritic.Before, &a = Diacritic.After;
  const auto distance = [&](const TWordDevice::TDiacriticNeighbour& Letter) {
    return std::max({Letter.From - Diacritic.Along, Diacritic.Along - Letter.To, 0.0});
  };
  const auto nearer = [&] { return distance(b) <= distance(a) ? Before : After; };
  if (std::fabs(b.Baseline - a.Baseline) > Diacritic.Size / 2) return nearer();
  const TDirection before = DirectionOfRun(Tokens[Before->Token], Before->Characters);
  const TDirection after = DirectionOfRun(Tokens[After->Token], After->Characters);
  const bool right = before == TDirection::Right || after == TDirection::Right;
  const bool left = before == TDirection::Left || after == TDirection::Left;
  if (right == left) return nearer();
  const double beforeMiddle = (b.From + b.To) / 2, afterMiddle = (a.From + a.To) / 2;
  return (right ? beforeMiddle >= afterMiddle : beforeMiddle <= afterMiddle) ? Before : After;
}

// A diacritic to put after a letter of a token.
struct TDiacriticInsertion {
  uint32_t Token = 0;
  TCharacterRun Letter;
  int64_t Content = 0;
  uint32_t Diacritic = 0;
  auto Key() const { return std::make_tuple(Token, Letter.First, Content); }
};

// Token's characters with Insertions (all of it, sorted by letter and
// then as drawn) put after their letters, each letter and its diacritics
// one glyph that moves as one; its advances (a diacritic's is 0), runs and
// parts follow their characters.
void InsertDiacritics(TToken& Token, std::span<const TDiacriticInsertion> Insertions, const TWordDevice& Device) {
  std::u32string text;
  std::vector<double> advances;
  text.reserve(Token.Text.size() + Insertions.size());
  const bool withAdvances = !Token.Advances.empty();
  // Where each letter with diacritics now stands, and how many characters
  // its glyph now has.
  std::vector<TCharacterRun> letters;
  // The characters inserted before each old character.
  std::vector<uint32_t> shift(Token.Text.size() + 1, 0);
  uint32_t inserted = 0;
  size_t from = 0;
  for (size_t i = 0; i < Insertions.size();) {
    const TCharacterRun letter = Insertions[i].Letter;
    const size_t end = std::min<size_t>(letter.First + letter.Count, Token.Text.size());
    for (; from < end; ++from) {
      shift[from] = inserted;
      text.push_back(Token.Text[from]);
      if (withAdvances) advances.push_back(from < Token.Advances.size() ? Token.Advances[from] : 0);
    }
    const uint32_t before = inserted;
    for (; i < Insertions.size() && Insertions[i].Letter.First == letter.First; ++i) {
      for (const Unicode c : Device.DiacriticText(Device.Diacritics()[Insertions[i].Diacritic])) {
        text.push_back(CharacterOf(c));
        if (withAdvances) advances.push_back(0);
        ++inserted;
      }
    }
    letters.push_back({letter.First + before, letter.Count + inserted - before});
  }
  for (; from < Token.Text.size(); ++from) {
    shift[from] = inserted;
    text.push_back(Token.Text[from]);
    if (withAdvances) advances.push_back(from < Token.Advances.size() ? Token.Advances[from] : 0);
  }
  shift[Token.Text.size()] = inserted;
  Token.Text = std::move(text);
  if (withAdvances) Token.Advances = std::move(advances);
  TTokenMarks& marks = Token.Marked();
  const auto moved = [&](uint32_t First) { return First + shift[std::min<size_t>(First, shift.size() - 1)]; };
  for (TDrawnPart& part : marks.Parts) part.First = moved(part.First);
  for (TMirroredGlyph& glyph : marks.Mirrors) glyph.Character = moved(glyph.Character);
  // A letter drawn as several characters already is one run.
  std::vector<TCharacterRun> clusters;
  clusters.reserve(marks.Clusters.size() + letters.size());
  size_t next = 0;
  for (const TCharacterRun& run : marks.Clusters) {
    const uint32_t first = moved(run.First);
    while (next < letters.size() && letters[next].First < first) clusters.push_back(letters[next++]);
    if (next < letters.size() && letters[next].First == first) {
      clusters.push_back(letters[next++]);
    } else {
      clusters.push_back({first, run.Count});
    }
  }
  clusters.insert(clusters.end(), letters.begin() + static_cast<ptrdiff_t>(next), letters.end());
  marks.Clusters = std::move(clusters);
}

// The diacritics kept out of poppler's words (TWordDevice) put after the
// letters they belong to, in Tokens (poppler's words joined), which tell
// where those letters are; a diacritic whose letters are in no token (off
// the page) goes with them.
void AttachDiacritics(std::vector<TToken>& Tokens, const TWordDevice& Device) {
  if (!Device.HasDiacritics()) return;
  std::vector<TBasePlace> places;
  for (uint32_t t = 0; t < Tokens.size(); ++t) {
    if (!Tokens[t].Marks) continue;
    for (const TDiacriticBase& base : Tokens[t].Marks->Bases) places.push_back({base.Content, t, base.Characters});
    Tokens[t].Marks->Bases.clear();
  }
  std::sort(places.begin(), places.end(),
            [](const TBasePlace& A, const TBasePlace& B) { return A.Content < B.Content; });
  const auto find = [&](int64_t Content) -> const TBasePlace* {
    if (Content < 0) return nullptr;
    const auto at = std::lower_bound(places.begin(), places.end(), Content,
                                     [](const TBasePlace& Place, int64_t Value) { return Place.Content < Value; });
    return at != places.end() && at->Content == Content ? &*at : nullptr;
  };
  std::vector<TDiacriticInsertion> insertions;
  const std::vector<TWordDevice::TDiacritic>& diacritics = Device.Diacritics();
  for (uint32_t d = 0; d < diacritics.size(); ++d) {
    const TWordDevice::TDiacritic& diacritic = diacritics[d];
    const TBasePlace* base = BaseOf(diacritic, find(diacritic.Before.Content), find(diacritic.After.Content), Tokens);
    if (base) insertions.push_back({base->Token, base->Characters, diacritic.Content, d});
  }
  std::sort(insertions.begin(), insertions.end(),
            [](const TDiacriticInsertion& A, const TDiacriticInsertion& B) { return A.Key() < B.Key(); });
  for (size_t i = 0; i < insertions.size();) {
    size_t end = i + 1;
    while (end < insertions.size() && insertions[end].Token == insertions[i].Token) ++end;
    InsertDiacritics(Tokens[insertions[i].Token], std::span<const TDiacriticInsertion>(insertions).subspan(i, end - i),
                     Device);
    i = end;
  }
}

// pdftotext's word spaces. Within a line poppler parts two of its words by
// a blank when the gap between them reaches the line's threshold: three
// hundredths of the font size of its first word (maxCharSpacing), or, on a
// line of letters set one by one, a little over their narrowest gap, at
// most 0.4 of the font size (maxWideCharSpacing). Raw text is written with
// a blank where the gap exceeds 0.15 of the font size (minWordSpacing); a
// word on another baseline (by half its font size, maxIntraLineDelta) or
// starting back over it (by a fifth, minDupBreakOverlap) starts a new line.
constexpr double kCharSpacing = 0.03;
constexpr double kWideCharSpacing = 1.3;
constexpr double kWideCharSpacingLimit = 0.4;
constexpr double kRawWordSpacing = 0.15;
constexpr double kRawLineDelta = 0.5;
constexpr double kRawOverlap = 0.2;
// A glyph drawn right after others continues their word unless it stands
// more than a tenth of the font size past them (minWordBreakSpace), starts
// back over them by more than a fifth (minDupBreakOverlap), starts within
// a tenth of where the glyph before started, a fifth across (a glyph drawn
// again: dupMaxPriDelta, dupMaxSecDelta), lies on another baseline (by
// more than half a point) or has another font size.
constexpr double kWordBreakSpace = 0.1;
constexpr double kDrawnAgainAlong = 0.1;
constexpr double kDrawnAgainAcross = 0.2;
constexpr double kBaselineDelta = 0.5;

// Whether pdftotext's word rule, read in the order drawn the other way,
// keeps Before and After (the next part along their upright or upside-down
// line) in one word: After was drawn right before Before (but for diacritics), which stands
// before it along the line, as a right-to-left run is drawn in its order,
// glyph after glyph, each left of the one before. poppler takes such a
// glyph for one starting a word of its own (it reads words along the
// line), and parts it from the next by the narrowest gap on a line of such
// one-glyph words, so that a gap wider by a rounding reads as a blank.
bool DrawnOneWordBackwards(const TToken& Before, const TToken& After, const TWordDevice& Device) {
  if (!Device.Adjoins(After.ContentEnd, Before.ContentStart) || Before.Rotation != After.Rotation ||
      Before.Rotation % 2 != 0 || Before.FontSize != After.FontSize)
    return false;
  const double size = Before.FontSize, gap = GapAlong(Before, After), across = std::fabs(Before.Base - After.Base);
  // Where each starts, read backwards.
  const double starts = Before.Rotation == 0 ? Before.X2 - After.X2 : After.X1 - Before.X1;
  const bool drawnAgain = std::fabs(starts) < kDrawnAgainAlong * size && across < kDrawnAgainAcross * size;
  return gap <= kWordBreakSpace * size && gap >= -kRawOverlap * size && !drawnAgain && across <= kBaselineDelta;
}

// What the word-space thresholds are multiplied by: 1 with the default
// HorzScaleFactor, which gives pdftotext's words; a larger factor joins
// less and a smaller one more (5 / factor, the factor at least 1).
double WordSpaceScale(const TTextCollectorSetup& Setup) {
  constexpr double kDefault = TTWKExtractionOptions{}.HorzScaleFactor;
  const double factor = Setup.Options.HorzScaleFactor;
  return kDefault / (std::isnan(factor) ? kDefault : std::max(factor, 1.0));
}

// One of poppler's lines: its parts (poppler's words, in line order),
// whether poppler writes a blank after each, and room for the gaps and
// blanks between them, kept from line to line.
struct TLineParts {
  std::vector<TToken> Parts;
  std::vector<bool> SpaceAfter;
  std::vector<double> Gaps;
  std::vector<bool> Blank;
};

// The words of one of poppler's lines appended to Words: its parts joined
// into one word wherever pdftotext writes no blank between them. poppler
// tells where it does (SpaceAfter), but for parts drawn the other way
// along the line, read in their order (DrawnOneWordBackwards); with
// another Scale the line's threshold, placed between the widest gap
// joined and the narrowest parted, is scaled. Parts with a blank drawn
// between them stay apart, however close.
void AppendWordsOfLine(TLineParts& Line, double Scale, const TWordDevice& Device, std::vector<TToken>& Words) {
  std::vector<TToken>& Parts = Line.Parts;
  std::vector<bool>& SpaceAfter = Line.SpaceAfter;
  std::vector<double>& gaps = Line.Gaps;
  std::vector<bool>& blank = Line.Blank;
  gaps.assign(Parts.size(), 0);
  blank.assign(Parts.size(), false);
  double widestJoined = -HUGE_VAL, narrowestParted = HUGE_VAL;
  for (size_t i = 1; i < Parts.size(); ++i) {
    const TToken &before = Parts[i - 1], &part = Parts[i];
    blank[i] = Device.BlankBetween(before, part);
    gaps[i] = GapAlong(before, part);
    if (SpaceAfter[i - 1] && DrawnOneWordBackwards(before, part, Device)) SpaceAfter[i - 1] = false;
    if (SpaceAfter[i - 1]) {
      narrowestParted = std::min(narrowestParted, gaps[i]);
    } else {
      widestJoined = std::max(widestJoined, gaps[i]);
    }
  }
  double threshold = 0;
  if (Scale != 1 && !Parts.empty()) {
    threshold = kCharSpacing * Parts.front().FontSize;
    if (!(threshold > widestJoined)) threshold = widestJoined > 0 ? widestJoined * kWideCharSpacing : widestJoined;
    threshold = std::min(threshold, narrowestParted);
  }
  for (size_t i = 0; i < Parts.size(); ++i) {
    bool joined = false;
    if (i > 0 && !blank[i]) {
      const bool apart = SpaceAfter[i - 1];
      const bool within = gaps[i] < threshold * Scale;
      joined = Scale == 1 ? !apart : Scale > 1 ? !apart || within : !apart && within;
    }
    if (joined) {
      Absorb(Words.back(), std::move(Parts[i]));
    } else {
      Words.push_back(std::move(Parts[i]));
    }
  }
}

// The page's words in reading order into Words, each with the line poppler
// puts it on, and whether the page reads left to right (it has at least as
// many left-to-right letters as right-to-left ones, as pdftotext decides).
void WordsOf(const TextPage& Page, const TWordDevice& Device, const TTextCollectorSetup& Setup,
             const TTokenNeeds& Needs, bool& PrimaryLR, std::vector<TToken>& Words) {
  Words.clear();
  TLineParts parts;
  const double scale = WordSpaceScale(Setup);
  int64_t balance = 0;
  int32_t line = 0;
  for (const TextFlow* flow = Page.getFlows(); flow; flow = flow->getNext()) {
    for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
      for (const TextLine* row = block->getLines(); row; row = row->getNext(), ++line) {
        parts.Parts.clear();
        parts.SpaceAfter.clear();
        for (const TextWord* word = row->getWords(); word; word = word->nextWord()) {
          if (word->getLength() == 0) continue;
          FillToken(parts.Parts.emplace_back(), *word, line, Setup, Needs, Device);
          balance += parts.Parts.back().Balance;
          parts.SpaceAfter.push_back(word->hasSpaceAfter());
        }
        AppendWordsOfLine(parts, scale, Device, Words);
      }
    }
  }
  PrimaryLR = balance >= 0;
}

// Where pdftotext -raw starts a new line between two of poppler's words in
// the order drawn: the word after lies on another baseline or starts back
// over the word before.
bool RawLineBreak(const TextWord& Before, const TextWord& After) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, beforeX1 = 0, beforeY1 = 0, beforeX2 = 0, beforeY2 = 0;
  After.getBBox(&x1, &y1, &x2, &y2);
  Before.getBBox(&beforeX1, &beforeY1, &beforeX2, &beforeY2);
  const double size = Before.getFontSize();
  return !(std::fabs(After.getBaseline() - Before.getBaseline()) < kRawLineDelta * size &&
           x1 > beforeX2 - kRawOverlap * size);
}

// pdftotext -raw parts After from Before, drawn before it on its line, by
// a blank (the gap exceeds the raw word space).
bool RawWordSpace(double BeforeX2, double BeforeSize, double AfterX1) {
  return !(AfterX1 <= BeforeX2 + kRawWordSpacing * BeforeSize);
}

// The lower middle of Values, reordered (a few wide gaps, after a heading's
// number or along a row of leader dots, tell nothing of word spaces); 0
// for none.
double LowerMedian(std::vector<double>& Values) {
  if (Values.empty()) return 0;
  const auto middle = Values.begin() + static_cast<ptrdiff_t>((Values.size() - 1) / 2);
  std::nth_element(Values.begin(), middle, Values.end());
  return *middle;
}

// A gap narrower than this share of the typical word space may be joined
// when the horizontal scale factor joins more in raw text.
constexpr double kWordSpaceShare = 0.6;
// Between letters set one by one, a gap of this share of a word space
// (nearly all of it) already parts words.
constexpr double kLetterSpaceShare = 0.95;

// One raw line: its parts (poppler's words in the order drawn), and room for
// the gaps between them and for its word spaces, kept from line to line.
struct TRawLine {
  std::vector<TToken> Parts;
  std::vector<double> Gaps;
  std::vector<double> WordSpaces;
};

// The widest gap a smaller horizontal scale factor may join on a raw line
// besides those pdftotext -raw joins: below the typical word space
// (kWordSpaceShare of it), the line's (the lower median of the gaps
// pdftotext -raw parts on it) or the page's (PageWordSpace font sizes)
// whichever is narrower, so that words stay apart however tightly their
// line is set and whatever wide gaps it holds besides. On a line of letters
// set one by one, poppler's gap between such letters: a little over their
// narrowest gap, at most kWideCharSpacingLimit of the font size; but
// letters as far apart as a word space are one-letter words (digits of a
// list, variables): such a gap reaches kLetterSpaceShare of the blank of
// their font, or, in fonts without one, of the page's word space.
double RawJoinBound(TRawLine& Line, double PageWordSpace, const TWordDevice& Device) {
  const std::vector<TToken>& parts = Line.Parts;
  if (parts.size() < 2) return 0;
  const double size = parts.front().FontSize;
  if (std::all_of(parts.begin(), parts.end(), [](const TToken& Part) { return Part.Text.size() == 1; })) {
    const double narrowest = *std::min_element(Line.Gaps.begin() + 1, Line.Gaps.end());
    if (!(narrowest > 0)) return 0;
    double space = HUGE_VAL;
    for (const TToken& part : parts) {
      if (const double width = Device.SpaceWidthAt(part.ContentStart); width > 0) space = std::min(space, width);
    }
    if (space == HUGE_VAL) space = PageWordSpace * size;
    return std::min({narrowest * kWideCharSpacing, kWideCharSpacingLimit * size, kLetterSpaceShare * space});
  }
  Line.WordSpaces.clear();
  for (size_t i = 1; i < parts.size(); ++i) {
    if (RawWordSpace(parts[i - 1].X2, parts[i - 1].FontSize, parts[i].X1)) Line.WordSpaces.push_back(Line.Gaps[i]);
  }
  if (Line.WordSpaces.empty()) return 0;
  return kWordSpaceShare * std::min(LowerMedian(Line.WordSpaces), PageWordSpace * size);
}

// The words of one raw line appended to Words: a part is joined to the one
// before without a blank when its gap stays within the raw word space and
// no blank is drawn between them. A smaller horizontal scale factor widens
// the word space, but joins no gap as wide as the word spaces around it
// (RawJoinBound). The line is left empty.
void AppendRawLine(TRawLine& Line, double Scale, double PageWordSpace, const TWordDevice& Device,
                   std::vector<TToken>& Words) {
  std::vector<TToken>& parts = Line.Parts;
  Line.Gaps.assign(parts.size(), 0);
  for (size_t i = 1; i < parts.size(); ++i) Line.Gaps[i] = parts[i].X1 - parts[i - 1].X2;
  const double bound = Scale > 1 ? RawJoinBound(Line, PageWordSpace, Device) : 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool joined = false;
    if (i > 0) {
      const TToken& before = parts[i - 1];
      const double x1 = parts[i].X1, beforeX2 = before.X2, size = before.FontSize;
      joined = x1 <= beforeX2 + kRawWordSpacing * size * std::min(Scale, 1.0) ||
               (Scale > 1 && x1 <= beforeX2 + kRawWordSpacing * size * Scale && Line.Gaps[i] < bound);
      joined = joined && !Device.BlankBetween(before, parts[i]);
    }
    if (joined) {
      Absorb(Words.back(), std::move(parts[i]));
    } else {
      Words.push_back(std::move(parts[i]));
    }
  }
  parts.clear();
}

// Whether a word holds a letter or a digit: gaps beside others (leader
// dots, rules of dashes) tell nothing of word spaces.
bool HoldsLetterOrDigit(const TextWord& Word) {
  for (int i = 0; i < Word.getLength(); ++i) {
    if (u_isalnum(static_cast<UChar32>(CharacterOf(*Word.getChar(i))))) return true;
  }
  return false;
}

// The page's typical word space in raw text, in font sizes: the lower
// quartile of the gaps pdftotext -raw parts between words of letters or
// digits, each over the font size of the word before it (the narrower
// gaps: on a page of contents or a table, many gaps are wider than word
// spaces). Room holds them.
double RawPageWordSpace(TextWordList& List, std::vector<double>& Room) {
  Room.clear();
  const TextWord* last = nullptr;
  for (int i = 0; i < List.getLength(); ++i) {
    const TextWord* word = List.get(i);
    if (word->getLength() == 0) continue;
    const TextWord* before = std::exchange(last, word);
    if (!before || RawLineBreak(*before, *word)) continue;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, beforeX1 = 0, beforeY1 = 0, beforeX2 = 0, beforeY2 = 0;
    word->getBBox(&x1, &y1, &x2, &y2);
    before->getBBox(&beforeX1, &beforeY1, &beforeX2, &beforeY2);
    const double size = before->getFontSize();
    if (size > 0 && RawWordSpace(beforeX2, size, x1) && HoldsLetterOrDigit(*before) && HoldsLetterOrDigit(*word))
      Room.push_back((x1 - beforeX2) / size);
  }
  if (Room.empty()) return 0;
  const auto quartile = Room.begin() + static_cast<ptrdiff_t>((Room.size() - 1) / 4);
  std::nth_element(Room.begin(), quartile, Room.end());
  return *quartile;
}

// The page's words in the order the content draws them (the device keeps
// raw order), as pdftotext -raw writes them: a word leaves the last one's
// line when its baseline lies half a font size away or it starts back
// over the last word's end; the words of a line are joined as
// AppendRawLine tells. Into Words, and whether the page reads left to right
// (as WordsOf tells).
void RawWordsOf(TextPage& Page, const TWordDevice& Device, const TTextCollectorSetup& Setup, const TTokenNeeds& Needs,
                bool& PrimaryLR, std::vector<TToken>& Words) {
  Words.clear();
  int64_t balance = 0;
  const std::unique_ptr<TextWordList> list = Page.makeWordList(false);
  const double scale = WordSpaceScale(Setup);
  TRawLine rawLine;
  const double pageWordSpace = scale > 1 ? RawPageWordSpace(*list, rawLine.Gaps) : 0;
  const TextWord* last = nullptr;
  int32_t line = 0;
  for (int i = 0; i < list->getLength(); ++i) {
    const TextWord* word = list->get(i);
    if (word->getLength() == 0) continue;
    TToken token;
    FillToken(token, *word, line, Setup, Needs, Device);
    balance += token.Balance;
    const TextWord* before = std::exchange(last, word);
    if (before && RawLineBreak(*before, *word)) {
      AppendRawLine(rawLine, scale, pageWordSpace, Device, Words);
      token.Line = ++line;
    }
    rawLine.Parts.push_back(std::move(token));
  }
  AppendRawLine(rawLine, scale, pageWordSpace, Device, Words);
  PrimaryLR = balance >= 0;
}

// Lines across the page, blocks ignored: words whose baselines lie within
// the font size / VertScaleFactor of a line's first word join it; lines
// run top to bottom, their words left to right.
void LinesAcrossBlocks(std::vector<TToken>& Words, const TTextCollectorSetup& Setup, std::vector<TToken>& Spare) {
  const double vertScale = std::max(Setup.Options.VertScaleFactor, 1.0);
  // The words are sorted by their places in the page's order (moving them
  // around costs more).
  std::vector<uint32_t> order(Words.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Words mostly come in order already, which a stable sort keeps; only
  // keys that are all numbers say so for sure.
  const auto inOrder = [&](auto Before) {
    for (size_t i = 1; i < order.size(); ++i) {
      if (!Before(order[i - 1], order[i])) return false;
    }
    return true;
  };
  const auto byBase = [&](uint32_t a, uint32_t b) { return Words[a].Base < Words[b].Base; };
  if (!inOrder([&](uint32_t a, uint32_t b) { return Words[a].Base <= Words[b].Base; }))
    std::stable_sort(order.begin(), order.end(), byBase);
  int32_t line = -1;
  double lineBase = 0, lineEm = 0;
  for (uint32_t i : order) {
    TToken& word = Words[i];
    if (line < 0 || word.Base - lineBase > std::max(lineEm, EmOf(word)) / vertScale) {
      ++line;
      lineBase = word.Base;
      lineEm = EmOf(word);
    }
    word.Line = line;
  }
  const auto byLine = [&](uint32_t a, uint32_t b) {
    return Words[a].Line != Words[b].Line ? Words[a].Line < Words[b].Line : Words[a].X1 < Words[b].X1;
  };
  if (!inOrder([&](uint32_t a, uint32_t b) {
        return Words[a].Line != Words[b].Line ? Words[a].Line < Words[b].Line : Words[a].X1 <= Words[b].X1;
      })) {
    std::stable_sort(order.begin(), order.end(), byLine);
  }
  bool moved = false;
  for (uint32_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != i;
  if (!moved) return;
  Spare.clear();
  for (uint32_t i : order) Spare.push_back(std::move(Words[i]));
  Words.swap(Spare);
}

// Adjacent words of one line, closer than WordGap font sizes and (unless
// ignored) of one font and colour, joined into phrases.
void PhrasesOf(std::vector<TToken>& Words, const TTextCollectorSetup& Setup) {
  // The phrases are made in place: each one stands at or before its first word.
  size_t phrases = 0;
  for (TToken& word : Words) {
    if (phrases > 0) {
      TToken& last = Words[phrases - 1];
      const double gap = word.X1 - last.X2;
      if (word.Line == last.Line && gap >= 0 && gap <= Setup.Options.WordGap * std::max(last.FontSize, 1.0) &&
          (Setup.Options.IgnoreFont || SameFont(last, word)) && (Setup.Options.IgnoreColor || SameColor(last, word))) {
        last.Text.push_back(U' ');
        last.Advances.push_back(gap);
        AppendMarks(last, word, static_cast<uint32_t>(last.Text.size()));
        last.Text += word.Text;
        last.Advances.insert(last.Advances.end(), word.Advances.begin(), word.Advances.end());
        last.X2 = std::max(last.X2, word.X2);
        last.Y1 = std::min(last.Y1, word.Y1);
        last.Y2 = std::max(last.Y2, word.Y2);
        last.ContentEnd = word.ContentEnd;
        last.HasRight = last.HasRight || word.HasRight;
        continue;
      }
    }
    if (&word != &Words[phrases]) Words[phrases] = std::move(word);
    ++phrases;
  }
  Words.erase(Words.begin() + static_cast<ptrdiff_t>(phrases), Words.end());
}

bool InArea(const TToken& Token, double PageHeight, const TTextCollectorSetup& Setup) {
  if (!Setup.Options.HasArea) return true;
  const double x = (Token.X1 + Token.X2) / 2;
  const double y = PageHeight - (Token.Y1 + Token.Y2) / 2;
  return x >= Setup.Options.AreaLeft && x <= Setup.Options.AreaLeft + Setup.Options.AreaWidth &&
         y >= Setup.Options.AreaTop - Setup.Options.AreaHeight && y <= Setup.Options.AreaTop;
}

// Value rounded to three decimals, trailing zeros and a bare point left
// out, "-0" written "0".
void AppendNumber(std::u16string& Out, double Value) {
  char buffer[48];
  if (!std::isfinite(Value)) Value = 0;
  // Most numbers are page positions: thousandths counted in an integer,
  // whenever the product lies clearly off a rounding tie (its error is
  // below 1e-7 in this range), round as the exact value does.
  if (std::fabs(Value) < 1e6) {
    const double scaled = Value * 1000;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) > 1e-6) {
      const auto units = static_cast<int64_t>(fraction > 0.5 ? whole + 1 : whole);
      if (units == 0) {
        Out.push_back(u'0');
        return;
      }
      const uint64_t size = static_cast<uint64_t>(units < 0 ? -units : units);
      if (units < 0) Out.push_back(u'-');
      auto digits = std::to_chars(buffer, buffer + sizeof buffer, size / 1000);
      Out.append(buffer, digits.ptr);
      const uint64_t thousandths = size % 1000;
      if (thousandths != 0) {
        Out.push_back(u'.');
        char decimals[3] = {static_cast<char>('0' + thousandths / 100), static_cast<char>('0' + thousandths / 10 % 10),
                            static_cast<char>('0' + thousandths % 10)};
        int count = 3;
        while (decimals[count - 1] == '0') --count;
        Out.append(decimals, decimals + count);
      }
      return;
    }
  }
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

void AppendQuoted(std::u16string& Out, const std::u32string& Text) {
  Out.push_back(u'"');
  for (char32_t c : Text) {
    if (c == U'"') Out.push_back(u'"');
    AppendUTF16(Out, c);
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
      AppendUTF16(result, token.Text);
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
      // Numbers hold no quote to double.
      result.append(u",\"");
      for (size_t k = 0; k < token.Advances.size(); ++k) {
        if (k > 0) result.push_back(u' ');
        AppendNumber(result, token.Advances[k] / scale);
      }
      result.push_back(u'"');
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
  // A page's words, and room to sort them, kept from page to page: large
  // blocks made and dropped for every page would have the system map their
  // memory anew each time.
  std::vector<TToken> Words, Spare;
  // The document's form fields as poppler walks them: once each.
  std::unique_ptr<TFieldTree> Fields;

  // The field tree, made before poppler reads any page: it builds the form
  // when it first reads a page with annotations, or any page of a
  // linearized file.
  TFieldTree& FieldTree() {
    if (!Fields) Fields = std::make_unique<TFieldTree>(*Doc);
    return *Fields;
  }
  // The widgets of page Number (1-based) prepared, before poppler reads it.
  void PrepareFields(int Number) {
    if (Page* shown = Doc->getPage(Number)) FieldTree().PreparePage(*shown);
  }
};

TTextSource::TTextSource() : FImpl(std::make_unique<TImpl>()) {}
TTextSource::~TTextSource() = default;

namespace {

// The room for words kept from page to page: what a page of ordinary size
// needs (about 1.5 MB a list). A larger page's room is given back when the
// page is done, and so is the memory its reading freed, which the
// allocator would keep in its pools.
constexpr size_t kWordRoomKept = 8192;

// A page's words, dropped when the page is done; the room beyond
// kWordRoomKept given back, and then the memory the page freed.
class TWordRoom {
public:
  TWordRoom(std::vector<TToken>& Words, std::vector<TToken>& Spare) : FWords(Words), FSpare(Spare) {}
  ~TWordRoom() {
    const bool large = FWords.capacity() > kWordRoomKept || FSpare.capacity() > kWordRoomKept;
    Release(FWords);
    Release(FSpare);
    if (large) ReturnFreedMemory();
  }
  TWordRoom(const TWordRoom&) = delete;
  TWordRoom& operator=(const TWordRoom&) = delete;

private:
  static void Release(std::vector<TToken>& Tokens) {
    Tokens.clear();
    if (Tokens.capacity() > kWordRoomKept) std::vector<TToken>().swap(Tokens);
  }

  std::vector<TToken>& FWords;
  std::vector<TToken>& FSpare;
};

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

// How far beyond the media box text is read: as far again as the largest
// page PDF allows is wide. Text further off stays out: the device's memory
// grows with the extent of the text it reads.
constexpr double kOffPageReach = 14400;

// What poppler's text page reads of the graphics state where it takes a
// character, a font or the end of an ActualText span: the matrices, the
// font, the spacing, the scaling, the rendering mode and the colour its
// words take (the stroke's for text only stroked). Step is the step
// (TMatrixStep) by which the reading reached the matrix.
struct TTextState {
  std::shared_ptr<GfxFont> Font;
  double FontSize = 0;
  std::array<double, 6> Matrix{}, TextMatrix{};
  uint32_t Step = 0;
  double CharSpace = 0, WordSpace = 0, HorizScaling = 1;
  int Render = 0;
  GfxRGB Color{};
};

// A matrix from user space to the device's that the content set: its
// matrix (cm, a form's) put before the matrix of step From (the first step
// is the page's own). poppler computes the translation as a share that
// the frame does not change plus the translation before
// (GfxState::concatCTM), so that a reading in a frame starting elsewhere
// reaches the translation the same shares added from there, in the same
// order, give.
struct TMatrixStep {
  uint32_t From = 0;
  std::array<double, 6> Matrix{};
  double ShareX = 0, ShareY = 0;
};

enum class TTextCall : uint8_t { StartPage, Char, Font, CharCount, BeginSpan, EndSpan };

// A call of the text device: the page's start; a character (Code of Bytes
// bytes, at X, Y with advance DX, DY in user space, Length characters: Text
// itself for one, else those from Text on in the reading's characters); a
// font taken; Bytes characters not drawn; an ActualText span begun (Text
// indexing the spans' texts) or ended. State indexes the reading's
// states. NoText: given nil.
struct TTextEvent {
  double X = 0, Y = 0, DX = 0, DY = 0;
  CharCode Code = 0;
  int32_t Bytes = 0;
  uint32_t State = 0;
  Unicode Text = 0;
  int32_t Length = 0;
  TTextCall Call = TTextCall::Char;
  bool NoText = false;
};

// Calls kept in blocks, each let go once given: the page the device
// gathers from them takes their room. No block moves as more come.
class TTextEvents {
public:
  // One for each character a page draws: kept at the cost of a store.
  void push_back(const TTextEvent& Event) {
    if (FEnd == FLimit) AddBlock();
    *FEnd++ = Event;
  }
  TTextEvent* Last() { return FBlocks.empty() ? nullptr : FEnd - 1; }

  // Each call given to Take, in order; the calls are gone after.
  template <typename TTake>
  void Drain(TTake&& Take) {
    for (size_t i = 0; i < FBlocks.size(); ++i) {
      const TTextEvent* end = i + 1 < FBlocks.size() ? FBlocks[i].get() + kBlock : FEnd;
      for (const TTextEvent* event = FBlocks[i].get(); event != end; ++event) Take(*event);
      FBlocks[i].reset();
    }
    FBlocks.clear();
    FEnd = FLimit = nullptr;
  }

private:
  static constexpr size_t kBlock = 8192;

  void AddBlock() {
    FBlocks.push_back(std::make_unique_for_overwrite<TTextEvent[]>(kBlock));
    FEnd = FBlocks.back().get();
    FLimit = FEnd + kBlock;
  }

  std::vector<std::unique_ptr<TTextEvent[]>> FBlocks;
  // Where the last block ends, and where its room does.
  TTextEvent* FEnd = nullptr;
  TTextEvent* FLimit = nullptr;
};

// A reading of a page's content for its plain text: the calls poppler's
// text device takes, kept to be given to it once the reading tells the
// frame the page's text is laid out in (TTextPlayer), so that the content
// is read once whichever frame that is.
struct TTextReading {
  TTextEvents Events;
  std::vector<TTextState> States;
  std::vector<TMatrixStep> Steps;
  std::vector<Unicode> Characters;
  std::vector<std::string> SpanTexts;
  // The size of the device's page as the reading started it.
  double PageWidth = 0, PageHeight = 0;
  // Whether the calls are all kept: those of a content that draws far
  // more than its page keeps (blanks, tiny characters) go to the device as
  // they come instead, in the frame read (TTextRecorder::KeepWithinRoom).
  bool Kept = true;
  // Whether a reading in another frame gives the same calls with the
  // matrices its steps reach from there: every matrix was reached by the
  // steps. (What the box read clips, a pattern's tiles, poppler does not
  // draw for a text device, which needs no more than text.)
  bool Shiftable = true;
};

// The room a reading keeps beside the calls of characters the page keeps,
// in calls: a page draws few blanks, tiny characters, states and matrices
// beside its words.
constexpr size_t kReadingRoom = size_t{1} << 16;

// Where a character falls on the device (as poppler's text page places
// it): its position and its advance without character and word spacing.
struct TPlacedChar {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

TPlacedChar PlacedChar(const GfxState& State, double X, double Y, double DX, double DY, CharCode Code) {
  double spacing = State.getCharSpace();
  if (Code == 0x20) spacing += State.getWordSpace();
  if (spacing != 0) {
    double spaceX = 0, spaceY = 0;
    State.textTransformDelta(spacing * State.getHorizScaling(), 0, &spaceX, &spaceY);
    DX -= spaceX;
    DY -= spaceY;
  }
  TPlacedChar placed;
  State.transformDelta(DX, DY, &placed.Width, &placed.Height);
  State.transform(X, Y, &placed.X, &placed.Y);
  return placed;
}

// Whether the Count numbers from A on are those from B on, bit for bit.
bool SameNumbers(const double* A, const double* B, size_t Count = 1) {
  for (size_t i = 0; i < Count; ++i) {
    if (std::bit_cast<uint64_t>(A[i]) != std::bit_cast<uint64_t>(B[i])) return false;
  }
  return true;
}

// poppler's private members that plain text sets, reached through
// explicit instantiations, where access is not checked: TextLine's
// hyphenated, set on a line that ends in a hyphen (pdftotext writes such a
// line without it and joins the next line to it), the size of the page a
// TextPage lays out (TextBlock's default column bounds), and the
// horizontal scaling of a graphics state given again.
struct TLineHyphenated {
  using TMember = bool TextLine::*;
  friend TMember MemberOf(TLineHyphenated);
};
template struct TPopplerMember<TLineHyphenated, &TextLine::hyphenated>;
struct TTextPageWidth {
  using TMember = double TextPage::*;
  friend TMember MemberOf(TTextPageWidth);
};
template struct TPopplerMember<TTextPageWidth, &TextPage::pageWidth>;
struct TTextPageHeight {
  using TMember = double TextPage::*;
  friend TMember MemberOf(TTextPageHeight);
};
template struct TPopplerMember<TTextPageHeight, &TextPage::pageHeight>;
// GfxState's horizontal scaling, which its setter takes in percent.
struct TStateHorizScaling {
  using TMember = double GfxState::*;
  friend TMember MemberOf(TStateHorizScaling);
};
template struct TPopplerMember<TStateHorizScaling, &GfxState::horizScaling>;

// poppler's text device on a page of the size of Page, or, without it, of
// the box read; the page it gathers is laid out and written by the reader
// that keeps it (TextOf).
class TSizedTextDevice final : public TextOutputDev {
public:
  explicit TSizedTextDevice(GfxState* Page) : TextOutputDev(nullptr, false, 0, false, false), FPage(Page) {}

  void startPage(int Number, GfxState* State, XRef* Xref) override {
    TextOutputDev::startPage(Number, FPage ? FPage : State, Xref);
  }
  void endPage() override {}

private:
  GfxState* FPage;
};

struct TTextPageRelease {
  void operator()(TextPage* Page) const { Page->decRefCnt(); }
};
using TTextPageHandle = std::unique_ptr<TextPage, TTextPageRelease>;

// Gives the calls of a reading (once: they are let go as they are given)
// to poppler's text device on Page: with the matrices read, or, given Start
// (the matrix a reading over another box starts from, of the same linear
// part), with those its steps reach from Start, as a reading over that box
// has them.
class TTextPlayer {
public:
  TTextPlayer(TTextReading& Reading, int Number, GfxState& Page, const double* Start)
      : FReading(Reading),
        FNumber(Number),
        FPage(Page),
        FStart(Start),
        FDevice(&Page),
        FState(72, 72, &FUnit, 0, true) {
    if (Start) {
      FMoved.resize(Reading.Steps.size());
      for (size_t i = 0; i < Reading.Steps.size(); ++i) {
        const TMatrixStep& step = Reading.Steps[i];
        // A page's first step starts the frame anew.
        FMoved[i] = step.From == i
                        ? std::array<double, 2>{Start[4], Start[5]}
                        : std::array<double, 2>{step.ShareX + FMoved[step.From][0], step.ShareY + FMoved[step.From][1]};
      }
    }
    // Colours are given as the RGB the reading took.
    FState.setFillColorSpace(new GfxDeviceRGBColorSpace());
    FState.setStrokeColorSpace(new GfxDeviceRGBColorSpace());
  }

  void PlayAll() {
    FReading.Events.Drain([this](const TTextEvent& Event) {
      // Most calls are characters in the state of the one before.
      if (Event.Call == TTextCall::Char && Event.State == FTaken && Event.Length == 1 && !Event.NoText) {
        FDevice.TextOutputDev::drawChar(&FState, Event.X, Event.Y, Event.DX, Event.DY, 0, 0, Event.Code, Event.Bytes,
                                        &Event.Text, 1);
      } else {
        Play(Event);
      }
    });
  }

  void Play(const TTextEvent& Event) {
    switch (Event.Call) {
      case TTextCall::StartPage:
        FDevice.startPage(FNumber, &FPage, nullptr);
        break;
      case TTextCall::Char:
        Take(Event.State);
        FDevice.drawChar(&FState, Event.X, Event.Y, Event.DX, Event.DY, 0, 0, Event.Code, Event.Bytes,
                         Event.NoText ? nullptr
                         : Event.Length == 1
                             ? &Event.Text
                             : FReading.Characters.data() + std::min<size_t>(Event.Text, FReading.Characters.size()),
                         Event.Length);
        break;
      case TTextCall::Font:
        Take(Event.State);
        FDevice.updateFont(&FState);
        break;
      case TTextCall::CharCount:
        FDevice.incCharCount(Event.Bytes);
        break;
      case TTextCall::BeginSpan: {
        const GooString text(FReading.SpanTexts[Event.Text]);
        FDevice.beginActualText(&FState, Event.NoText ? nullptr : &text);
        break;
      }
      case TTextCall::EndSpan:
        Take(Event.State);
        FDevice.endActualText(&FState);
        break;
    }
  }

  // The device, to go on with calls of its own.
  TextOutputDev& Device() { return FDevice; }
  TTextPageHandle Text() { return TTextPageHandle(FDevice.takeText()); }

private:
  // The state of the reading's state Index.
  void Take(uint32_t Index) {
    if (Index == FTaken) return;
    FTaken = Index;
    const TTextState& taken = FReading.States[Index];
    const std::array<double, 6>& m = taken.Matrix;
    if (FStart) {
      FState.setCTM(m[0], m[1], m[2], m[3], FMoved[taken.Step][0], FMoved[taken.Step][1]);
    } else {
      FState.setCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    const std::array<double, 6>& t = taken.TextMatrix;
    FState.setTextMat(t[0], t[1], t[2], t[3], t[4], t[5]);
    FState.setFont(taken.Font, taken.FontSize);
    FState.setCharSpace(taken.CharSpace);
    FState.setWordSpace(taken.WordSpace);
    FState.*MemberOf(TStateHorizScaling{}) = taken.HorizScaling;
    FState.setRender(taken.Render);
    GfxColor color{};
    color.c[0] = taken.Color.r;
    color.c[1] = taken.Color.g;
    color.c[2] = taken.Color.b;
    FState.setFillColor(&color);
    FState.setStrokeColor(&color);
  }

  TTextReading& FReading;
  const int FNumber;
  GfxState& FPage;
  const double* FStart;
  // The translation each step reaches from Start.
  std::vector<std::array<double, 2>> FMoved;
  TSizedTextDevice FDevice;
  // The state given to the device, on a page of its own.
  const PDFRectangle FUnit{0, 0, 1, 1};
  GfxState FState;
  uint32_t FTaken = UINT32_MAX;
};

// A reading for pdftotext's device into Reading, noting in Extent the
// characters drawn off the box read: a character whose position and
// advance fall off the box (the device's own test). A call the device
// takes is kept with what it reads of the graphics state; the matrices'
// steps are followed (the device is told of each cm and form matrix, and
// of each save and restore) and checked against the matrices the reading
// reaches.
class TTextRecorder final : public OutputDev {
public:
  TTextRecorder(TTextReading& Reading, TDrawnExtent& Extent) : FReading(Reading), FExtent(Extent) {
    // A step to start from until the page starts (with its own).
    FReading.Steps.push_back({.Matrix = {1, 0, 0, 1, 0, 0}});
  }

  // As poppler's text device answers, so that the content is read as for it.
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }
  bool needCharCount() override { return true; }

  void startPage(int Number, GfxState* State, XRef*) override {
    FNumber = Number;
    FReading.PageWidth = State->getPageWidth();
    FReading.PageHeight = State->getPageHeight();
    TMatrixStep first;
    first.From = static_cast<uint32_t>(FReading.Steps.size());
    std::copy_n(State->getCTM(), first.Matrix.size(), first.Matrix.begin());
    FStep = static_cast<uint32_t>(FReading.Steps.size());
    FReading.Steps.push_back(first);
    FSaved.clear();
    FStateChanged = true;
    Keep({.Call = TTextCall::StartPage});
  }
  void saveState(GfxState*) override {
    FSaved.push_back(FStep);
    FStateChanged = true;
  }
  void restoreState(GfxState* State) override {
    if (!FSaved.empty()) {
      FStep = FSaved.back();
      FSaved.pop_back();
    }
    FColorChanged = FStateChanged = true;
    // poppler's text device takes the font again (TextOutputDev::restoreState).
    updateFont(State);
  }
  void updateAll(GfxState* State) override {
    FColorChanged = FStateChanged = true;
    OutputDev::updateAll(State);
  }
  void updateCTM(GfxState*, double A, double B, double C, double D, double E, double F) override {
    FStateChanged = true;
    if (FLive) return;
    // GfxState::concatCTM's arithmetic, in its order.
    const std::array<double, 6> m = FReading.Steps[FStep].Matrix;
    TMatrixStep step;
    step.From = FStep;
    step.ShareX = E * m[0] + F * m[2];
    step.ShareY = E * m[1] + F * m[3];
    step.Matrix = {A * m[0] + B * m[2], A * m[1] + B * m[3], C * m[0] + D * m[2],
                   C * m[1] + D * m[3], step.ShareX + m[4],  step.ShareY + m[5]};
    FStep = static_cast<uint32_t>(FReading.Steps.size());
    FReading.Steps.push_back(step);
    FHeld += sizeof(TMatrixStep);
    KeepWithinRoom();
  }
  void updateFillColorSpace(GfxState*) override { FColorChanged = FStateChanged = true; }
  void updateStrokeColorSpace(GfxState*) override { FColorChanged = FStateChanged = true; }
  void updateFillColor(GfxState*) override { FColorChanged = FStateChanged = true; }
  void updateStrokeColor(GfxState*) override { FColorChanged = FStateChanged = true; }
  void updateTextMat(GfxState*) override { FStateChanged = true; }
  void updateCharSpace(GfxState*) override { FStateChanged = true; }
  void updateWordSpace(GfxState*) override { FStateChanged = true; }
  void updateHorizScaling(GfxState*) override { FStateChanged = true; }
  void updateRender(GfxState*) override { FStateChanged = true; }
  void beginString(GfxState*, const GooString*) override { FStateChanged = true; }
  void updateFont(GfxState* State) override {
    FStateChanged = true;
    if (FLive) return FLive->Device().updateFont(State);
    Keep({.State = StateOf(*State), .Call = TTextCall::Font});
  }

  void drawChar(GfxState* State, double X, double Y, double DX, double DY, double OriginX, double OriginY,
                CharCode Code, int Bytes, const Unicode* Text, int Length) override {
    const TPlacedChar placed = PlacedChar(*State, X, Y, DX, DY, Code);
    const bool off = Note(*State, placed);
    if (FLive) return FLive->Device().drawChar(State, X, Y, DX, DY, OriginX, OriginY, Code, Bytes, Text, Length);
    const size_t held = FHeld;
    // Beyond reach of any box read, the device drops it and counts its
    // bytes (outside a span, which takes the characters in it whole).
    if (off && !FInSpan && Beyond(placed)) return CountBytes(Bytes);
    // poppler changes nothing the text page reads while it draws a string.
    if (FStateChanged) {
      FState = StateOf(*State);
      FStateChanged = false;
    }
    TTextEvent event{.X = X, .Y = Y, .DX = DX, .DY = DY, .Code = Code, .Bytes = Bytes, .State = FState};
    event.Length = Length;
    event.NoText = Text == nullptr;
    if (Text && Length == 1) {
      event.Text = Text[0];
    } else if (Text && Length > 1) {
      event.Text = static_cast<Unicode>(FReading.Characters.size());
      FReading.Characters.insert(FReading.Characters.end(), Text, Text + Length);
      FHeld += static_cast<size_t>(Length) * sizeof(Unicode);
    }
    // What the page will keep of it: a character of a word.
    if (!FInSpan && Text && Length > 0 && !(Length == 1 && (Text[0] == 0 || IsPopplerBlank(Text[0]))) &&
        !(std::fabs(placed.Width) < 3 && std::fabs(placed.Height) < 3)) {
      FReading.Events.push_back(event);
      ++FWords;
      // More words only give more room.
      if (FHeld != held) KeepWithinRoom();
    } else {
      Keep(event);
    }
  }
  void incCharCount(int Count) override { CountBytes(Count); }
  void beginActualText(GfxState* State, const GooString* Text) override {
    FInSpan = true;
    if (FLive) return FLive->Device().beginActualText(State, Text);
    TTextEvent event{.Text = static_cast<Unicode>(FReading.SpanTexts.size()), .Call = TTextCall::BeginSpan};
    event.NoText = Text == nullptr;
    FReading.SpanTexts.push_back(Text ? Text->toStr() : std::string());
    FHeld += FReading.SpanTexts.back().size();
    Keep(event);
  }
  void endActualText(GfxState* State) override {
    FInSpan = false;
    if (FLive) return FLive->Device().endActualText(State);
    Keep({.State = StateOf(*State), .Call = TTextCall::EndSpan});
  }

  // The page gathered as the calls came, on a page reaching past the box's
  // right and bottom edges, once the reading was given up; else nil. The
  // device, which holds the page too, is let go.
  TTextPageHandle GatheredText() {
    if (!FLive) return nullptr;
    TTextPageHandle text = FLive->Text();
    FLive.reset();
    FReachingPage.reset();
    return text;
  }

private:
  // A character off the box read (at a finite place) noted in the
  // device's space.
  bool Note(const GfxState& State, const TPlacedChar& Placed) {
    const double x = Placed.X, y = Placed.Y, width = Placed.Width, height = Placed.Height;
    if (x + width >= 0 && x <= State.getPageWidth() && y + height >= 0 && y <= State.getPageHeight()) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
    FExtent.OffBox = true;
    FExtent.X1 = std::min({FExtent.X1, x, x + width});
    FExtent.X2 = std::max({FExtent.X2, x, x + width});
    FExtent.Y1 = std::min({FExtent.Y1, y, y + height});
    FExtent.Y2 = std::max({FExtent.Y2, y, y + height});
    return true;
  }

  // A character noted off the box beyond the reach of the page read and
  // of any box grown from it (which moves the frame by the reach at most),
  // with room for rounding.
  bool Beyond(const TPlacedChar& Placed) const {
    constexpr double kFar = kOffPageReach + 16;
    return Placed.X + Placed.Width < -kFar || Placed.X > FReading.PageWidth + kFar ||
           Placed.Y + Placed.Height < -kFar || Placed.Y > FReading.PageHeight + kFar;
  }

  // Bytes the device counts without a character, with those counted just before.
  void CountBytes(int Bytes) {
    if (FLive) return FLive->Device().incCharCount(Bytes);
    TTextEvent* last = FReading.Events.Last();
    if (last && last->Call == TTextCall::CharCount && Bytes >= 0 && last->Bytes <= INT32_MAX - Bytes) {
      last->Bytes += Bytes;
      return;
    }
    Keep({.Bytes = Bytes, .Call = TTextCall::CharCount});
  }

  // The state the device reads now: the last one kept if it is unchanged.
  uint32_t StateOf(const GfxState& State) {
    const std::vector<TTextState>& states = FReading.States;
    if (FColorChanged || states.empty()) return NewState(State);
    const TTextState& last = states.back();
    const double fontSize = State.getFontSize(), charSpace = State.getCharSpace();
    const double wordSpace = State.getWordSpace(), horizScaling = State.getHorizScaling();
    if (last.Step == FStep && last.Font.get() == State.getFont().get() && last.Render == State.getRender() &&
        SameNumbers(last.Matrix.data(), State.getCTM(), last.Matrix.size()) &&
        SameNumbers(last.TextMatrix.data(), State.getTextMat(), last.TextMatrix.size()) &&
        SameNumbers(&last.FontSize, &fontSize) && SameNumbers(&last.CharSpace, &charSpace) &&
        SameNumbers(&last.WordSpace, &wordSpace) && SameNumbers(&last.HorizScaling, &horizScaling)) {
      return static_cast<uint32_t>(states.size() - 1);
    }
    return NewState(State);
  }

  // A state kept: its room is counted once the call it comes with is kept.
  uint32_t NewState(const GfxState& State) {
    std::vector<TTextState>& states = FReading.States;
    TTextState state;
    state.Font = State.getFont();
    state.FontSize = State.getFontSize();
    std::copy_n(State.getCTM(), state.Matrix.size(), state.Matrix.begin());
    std::copy_n(State.getTextMat(), state.TextMatrix.size(), state.TextMatrix.begin());
    state.Step = FStep;
    state.CharSpace = State.getCharSpace();
    state.WordSpace = State.getWordSpace();
    state.HorizScaling = State.getHorizScaling();
    state.Render = State.getRender();
    const bool stroked = (state.Render & 3) == 1;
    if (FColorChanged || states.empty() || stroked != ((states.back().Render & 3) == 1)) {
      if (stroked) {
        State.getStrokeRGB(&state.Color);
      } else {
        State.getFillRGB(&state.Color);
      }
    } else {
      state.Color = states.back().Color;
    }
    FColorChanged = false;
    // A matrix the steps do not reach came another way (one poppler sets
    // without telling): another frame may not reach it by them.
    if (!SameNumbers(FReading.Steps[FStep].Matrix.data(), state.Matrix.data(), state.Matrix.size())) {
      FReading.Shiftable = false;
    }
    states.push_back(std::move(state));
    FHeld += sizeof(TTextState);
    return static_cast<uint32_t>(states.size() - 1);
  }

  // A call kept beside the characters of words.
  void Keep(const TTextEvent& Event) {
    FReading.Events.push_back(Event);
    FHeld += sizeof(TTextEvent);
    KeepWithinRoom();
  }

  // A reading that holds far more beside the calls of its page's words
  // than those calls take (or more than its indexes count) is given up, so
  // that it never holds much more than the page it gathers: the calls kept
  // go to the text device on the page the reading's own frame lays out,
  // and the others go to it as they come.
  void KeepWithinRoom() {
    constexpr size_t kMost = UINT32_MAX / 2;
    if (FHeld <= (FWords + kReadingRoom) * sizeof(TTextEvent) && FReading.Steps.size() < kMost &&
        FReading.States.size() < kMost && FReading.Characters.size() < kMost && FReading.SpanTexts.size() < kMost) {
      return;
    }
    const PDFRectangle reach(0, 0, FReading.PageWidth + kOffPageReach, FReading.PageHeight + kOffPageReach);
    FReachingPage = std::make_unique<GfxState>(72, 72, &reach, 0, true);
    FLive = std::make_unique<TTextPlayer>(FReading, FNumber, *FReachingPage, nullptr);
    FLive->PlayAll();
    const double width = FReading.PageWidth, height = FReading.PageHeight;
    FReading = TTextReading();
    FReading.PageWidth = width;
    FReading.PageHeight = height;
    FReading.Kept = false;
    FReading.Shiftable = false;
  }

  TTextReading& FReading;
  TDrawnExtent& FExtent;
  int FNumber = 0;
  // The step of the matrix now, and those saved.
  uint32_t FStep = 0;
  std::vector<uint32_t> FSaved;
  bool FColorChanged = true;
  // The state of the characters drawn now, unless it may have changed
  // since (a string begun, or the state changed).
  uint32_t FState = 0;
  bool FStateChanged = true;
  bool FInSpan = false;
  // Calls kept for characters of words, and the bytes held beside them:
  // other calls, states, matrices, characters beyond one a call, span texts.
  size_t FWords = 0, FHeld = 0;
  // The device the calls go to once the reading is given up, and its page.
  std::unique_ptr<GfxState> FReachingPage;
  std::unique_ptr<TTextPlayer> FLive;
};

using TDeviceMatrix = std::array<double, 6>;

// One reading of page Number over Box (default user space) by Device: its
// content alone, no annotation, as pdftotext reads it. Answers the matrix
// from default user space to the device's.
TDeviceMatrix ReadContent(PDFDoc& Doc, Page& ThePage, int Number, const PDFRectangle& Box, OutputDev& Device) {
  TDeviceMatrix base;
  Gfx reading(&Doc, &Device, Number, ThePage.getResourceDict(), 72, 72, &Box, nullptr, ThePage.getRotate());
  std::copy_n(reading.getState()->getCTM(), base.size(), base.begin());
  Object contents = ThePage.getContents();
  if (!contents.isNull()) {
    reading.saveState();
    reading.display(&contents);
    reading.restoreState();
  }
  return base;
}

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

// The device's text (UTF-8) as UTF-16, up to a nul as glib reads it: plain
// ASCII, as most text is, widened at once, the rest through glib, which
// gives nothing for bad UTF-8.
std::u16string PlainTextToUTF16(const std::string& Text) {
  const size_t end = std::min(Text.find('\0'), Text.size());
  if (std::any_of(Text.begin(), Text.begin() + static_cast<ptrdiff_t>(end),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return UTF8ToUTF16(Text.c_str());
  }
  return std::u16string(Text.begin(), Text.begin() + static_cast<ptrdiff_t>(end));
}

// Page laid out, as a page of the size Size has, and written as pdftotext
// writes it, without its page break, except that a hyphen a line ends with
// is kept, with the line's end: it is in the layers' data.
std::string TextOf(TextPage& Page, const GfxState& Size) {
  Page.*MemberOf(TTextPageWidth{}) = Size.getPageWidth();
  Page.*MemberOf(TTextPageHeight{}) = Size.getPageHeight();
  Page.endPage();
  Page.coalesce(false, 0, false);
  for (const TextFlow* flow = Page.getFlows(); flow; flow = flow->getNext()) {
    for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
      // The lines are the page's own, made by its layout.
      for (const TextLine* line = block->getLines(); line; line = line->getNext())
        const_cast<TextLine*>(line)->*MemberOf(TLineHyphenated{}) = false;
    }
  }
  std::string text;
  Page.dump(&text, AppendUTF8, false, TextOutputDev::defaultEndOfLine(), false);
  return text;
}

// The text of the layers of page Number as pdftotext writes it, read over
// the media box, or, when that reading drew off the box, over a box that
// holds what it drew. The content is read once, and its text laid out in
// the frame of the box that holds it: the reading over the media box,
// whose device page reaches past the box's right and bottom edges, where a
// larger box keeps the frame; else the reading's calls with the matrices a
// reading over the larger box reaches (text off the left or top edge in
// the device's space). A reading that cannot be given in that frame (or
// was not kept) is done again over the box that holds it.
std::u16string PlainText(PDFDoc& Doc, int Number) {
  Page* page = Doc.getPage(Number);
  if (!page) return {};
  const TWithoutOptionalContent withoutGroups(Doc);
  const PDFRectangle media = *page->getMediaBox();
  TTextReading reading;
  TDrawnExtent drawn;
  TTextRecorder recorder(reading, drawn);
  const TDeviceMatrix base = ReadContent(Doc, *page, Number, media, recorder);
  const PDFRectangle box = drawn.OffBox ? BoxHolding(media, drawn, base) : media;
  // The box as a reading over it takes it (Gfx's own state).
  GfxState boxed(72, 72, &box, page->getRotate(), true);
  const bool sameFrame = std::equal(base.begin(), base.end(), boxed.getCTM());
  const PDFRectangle reach(0, 0, reading.PageWidth + kOffPageReach, reading.PageHeight + kOffPageReach);
  GfxState reaching(72, 72, &reach, 0, true);
  TTextPageHandle text;
  if (reading.Kept && sameFrame) {
    TTextPlayer player(reading, Number, reaching, nullptr);
    player.PlayAll();
    text = player.Text();
  } else if (reading.Kept && reading.Shiftable && std::equal(base.begin(), base.begin() + 4, boxed.getCTM())) {
    TTextPlayer player(reading, Number, boxed, boxed.getCTM());
    player.PlayAll();
    text = player.Text();
  } else if (!reading.Kept && sameFrame) {
    text = recorder.GatheredText();
  } else {
    // What was gathered or kept is read again.
    recorder.GatheredText();
    reading = TTextReading();
    TSizedTextDevice device(nullptr);
    ReadContent(Doc, *page, Number, box, device);
    text.reset(device.takeText());
  }
  return PlainTextToUTF16(TextOf(*text, boxed));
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

std::optional<std::string> TTextSource::FileWithFieldsMended(int32_t PageIndex) {
  TFieldTree& fields = FImpl->FieldTree();
  if (PageIndex >= 0 && PageIndex < FImpl->Doc->getNumPages()) FImpl->PrepareFields(PageIndex + 1);
  return fields.FileWithChanges();
}

std::u16string TTextSource::PageText(int32_t PageIndex, int32_t Mode, const TTextCollectorSetup& Setup,
                                     std::string& Error) {
  PDFDoc& doc = *FImpl->Doc;
  if (PageIndex < 0 || PageIndex >= doc.getNumPages()) {
    Error = "Page not found";
    return {};
  }
  FImpl->FieldTree();
  const int page = PageIndex + 1;
  // The page's media box, turned by /Rotate: text outside the crop box is
  // the page's text too.
  const bool across = doc.getPageRotate(page) % 180 != 0;
  const double pageWidth = across ? doc.getPageMediaHeight(page) : doc.getPageMediaWidth(page);
  const double pageHeight = across ? doc.getPageMediaWidth(page) : doc.getPageMediaHeight(page);
  // Plain text is the text of the page's layers, as pdftotext writes it
  // (without its page break); no option applies.
  if (Mode < 3 || Mode > 8) {
    std::u16string text = PlainText(doc, page);
    // A page far larger than an ordinary one (of some 8 characters a word)
    // leaves the memory it freed in the allocator's pools.
    if (text.size() > kWordRoomKept * 8) ReturnFreedMemory();
    return text;
  }

  // Raw text (8) keeps the order the content draws its words in: it has no
  // blocks to ignore or sort.
  const bool raw = Mode == 8;
  // Done with the page after the device.
  const TWordRoom room(FImpl->Words, FImpl->Spare);
  // Raw text joining more than pdftotext -raw keeps one-letter words apart
  // by the width of their font's blank.
  TWordDevice device(raw, raw && WordSpaceScale(Setup) > 1);
  FImpl->PrepareFields(page);
  doc.displayPage(&device, page, 72, 72, 0, true, false, false);
  TextPage* text = device.takeText();
  bool primaryLR = true;
  const TTokenNeeds needs = NeedsOf(Mode, Setup);
  std::vector<TToken>& tokens = FImpl->Words;
  if (raw) {
    RawWordsOf(*text, device, Setup, needs, primaryLR, tokens);
  } else {
    WordsOf(*text, device, Setup, needs, primaryLR, tokens);
  }
  text->decRefCnt();
  AttachDiacritics(tokens, device);

  if (Setup.Options.IgnoreBlocks && !raw) LinesAcrossBlocks(tokens, Setup, FImpl->Spare);
  if (Mode == 3 || Mode == 5) PhrasesOf(tokens, Setup);
  // The tokens kept stay in place, in order.
  std::vector<TToken>& kept = tokens;
  size_t keptCount = 0;
  TTextDuplicateIndex duplicates;
  TTextOverlapIndex overlaps;
  for (TToken& token : tokens) {
    if (!InArea(token, pageHeight, Setup)) continue;
    std::u16string wide;
    if (Setup.Options.IgnoreDuplicates) {
      wide = UTF16Of(token.Text);
      if (duplicates.DuplicatesKept(wide, token.Box())) continue;
    }
    if (Setup.Options.IgnoreOverlaps && overlaps.OverlapsKept(token.Box())) continue;
    if (Setup.Options.IgnoreDuplicates) duplicates.Keep(wide, token.Box());
    if (Setup.Options.IgnoreOverlaps) overlaps.Keep(token.Box());
    if (&token != &kept[keptCount]) kept[keptCount] = std::move(token);
    ++keptCount;
  }
  kept.erase(kept.begin() + static_cast<ptrdiff_t>(keptCount), kept.end());
  if (Setup.Options.SortBlocks && !raw) SortIntoRows(kept);
  // Raw words keep the order drawn.
  LinesInReadingOrder(kept, primaryLR, raw);
  // Raw text runs line by line as the text lines (7) do.
  return TokenText(kept, raw ? 7 : Mode, pageWidth, pageHeight, Setup);
}

}  // namespace folio::pdf

// The painter's blocks of text: wrapping text into lines no wider than a
// width, the queries over the wrapped lines, and drawing a block of lines
// (already split, or wrapped) in one text object with per-line alignment,
// justification, highlight boxes and underlines.
//
// Wrapping measures a line by adding the parts it is made of; the parts add
// up exactly, so the result is the width of the whole line. Splitting a
// word longer than the width takes the longest front part that fits, which
// is the part that removing characters from its end one by one would leave.
#include <algorithm>
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/content/PainterTextSupport.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

// One line prepared for DrawTextBlock, whichever text type it came from. WordCount and Spaces are
// separate because a no-break space can separate words without being moved by word spacing.
struct TPDFPainter::TBlockLine {
  std::string Codes;   // what the line shows
  double Width = 0;    // the full width (trailing character spacing included)
  int64_t Chars = 0;   // codes shown
  int64_t Spaces = 0;  // blanks that word spacing moves
  int32_t WordCount = 0;
  bool Forced = false;  // ended at the break string
  // An empty line takes up its height in the block but gets no highlight box and no underline.
  bool Empty = true;
};

namespace {

// What wrapping needs to know of the text it works on.
struct TWrapSource {
  // Both are views, so the strings behind them must outlive the wrapping call. Callers fill the
  // struct by position, so the order of its fields matters.
  std::u16string_view Text;   // one unit per character, or UTF-16 units
  std::u16string_view Break;  // the break string in the same units
  bool Semicolons = false;    // a ";" ends a token (wide text)
  bool Pairs = false;         // surrogate pairs are one character (wide text)
};

// Forced marks a line closed by the break string, WordBreak one that was cut inside a word too
// long for the width.
struct TWrapLine {
  std::u16string Text;
  bool Forced = false;
  bool WordBreak = false;
};

// The characters of Units from the front, each with its measure, until Stop
// says so; Visit(measure so far, units taken so far).
template <typename TCharMeasure, typename TVisit>
void WalkCharacters(std::u16string_view Units, bool Pairs, TCharMeasure&& CharMeasure, TVisit&& Visit) {
  // The measure handed to Visit already includes the character just taken, and the position is
  // just past it, so it can be used directly as a length.
  TTextMeasure measure;
  size_t at = 0;
  while (at < Units.size()) {
    size_t length = 1;
    uint32_t key = Units[at];
    if (Pairs && IsHighSurrogateUnit(Units[at]) && at + 1 < Units.size() && IsLowSurrogateUnit(Units[at + 1])) {
      // The key packs the two units instead of forming the code point: D83D DE00 gives 0xD83DDE00.
      // An unpaired surrogate is taken as a character of its own.
      key = static_cast<uint32_t>(Units[at]) << 16 | Units[at + 1];
      length = 2;
    }
    measure += CharMeasure(key);
    at += length;
    if (!Visit(measure, at)) return;
  }
}

// The wrapping routine over units. Monotone: no character narrows a text,
// so a measure may stop as soon as it passes the width.
template <typename TCharMeasure, typename TWidthOf>
std::vector<TWrapLine> WrapUnits(const TWrapSource& Source, double Width, TCharMeasure&& CharMeasure,
                                 TWidthOf&& VisibleWidthOf, bool Monotone) {
  // Takes tokens from the front and adds each to the open line, or closes the line and puts the
  // token back for the next pass. A token put back always meets an empty line, where it either
  // fits or gives up at least one character, so the loop ends.
  std::vector<TWrapLine> lines;
  const std::u16string_view text = Source.Text;
  const std::u16string_view breakString = Source.Break;
  const auto measureOf = [&](std::u16string_view Units) {
    TTextMeasure measure;
    WalkCharacters(Units, Source.Pairs, CharMeasure, [&](const TTextMeasure& SoFar, size_t) {
      measure = SoFar;
      return true;
    });
    return measure;
  };
  // Whether Base followed by Units is wider than Width (the measure is
  // complete only when it is not).
  const auto widerWith = [&](const TTextMeasure& Base, std::u16string_view Units, TTextMeasure& Total) {
    bool wider = false;
    Total = Base;
    WalkCharacters(Units, Source.Pairs, CharMeasure, [&](const TTextMeasure& SoFar, size_t) {
      TTextMeasure sum = Base;
      sum += SoFar;
      Total = sum;
      // A single character is never too wide, whatever the width, which lets a very narrow or zero
      // width still make progress. With negative spacing or scaling a later character can narrow
      // the text again, so then the whole token is measured before deciding.
      if (Monotone && sum.Chars >= 2 && VisibleWidthOf(sum) > Width) {
        wider = true;
        return false;
      }
      return true;
    });
    return wider || (Total.Chars >= 2 && VisibleWidthOf(Total) > Width);
  };

  size_t at = 0;
  std::u16string line;
  TTextMeasure lineMeasure;
  size_t pending = 0;  // blanks seen before the next word
  // Where the token put back last ends: the next token is the same one (or
  // its rest), found again without searching the rest of the text.
  size_t knownEnd = std::u16string_view::npos;
  while (at < text.size()) {
    std::u16string_view token;
    bool isBreak = false;
    // The break string is tested before blanks are skipped, so it is still recognised when it
    // begins with a blank itself.
    if (!breakString.empty() && text.substr(at).starts_with(breakString)) {
      token = breakString;
      at += breakString.size();
      isBreak = true;
    } else if (knownEnd != std::u16string_view::npos && knownEnd >= at && text[at] != u' ') {
      // A word cut into many lines would otherwise search the rest of the text for a semicolon or
      // break string once per piece. The break string test above still comes first.
      token = text.substr(at, knownEnd - at);
      at = knownEnd;
    } else {
      while (at < text.size() && text[at] == u' ') {
        ++pending;
        ++at;
      }
      const std::u16string_view rest = text.substr(at);
      // find returns npos when there is no blank, and the minimum turns that into the end of the
      // text.
      size_t end = std::min(rest.size(), rest.find(u' '));
      if (Source.Semicolons) {
        const size_t semicolon = rest.find(u';');
        // The semicolon stays with the token before it: "a;b" gives "a;" and "b", which can be
        // parted without a blank. A token that starts with a semicolon is not cut at a later one,
        // since just the first is looked for.
        if (semicolon != std::u16string_view::npos && semicolon > 0) end = std::min(end, semicolon + 1);
      }
      if (!breakString.empty()) end = std::min(end, rest.find(breakString));
      token = rest.substr(0, end);
      at += end;
      // An empty token stands for an empty break string.
      isBreak = breakString.empty() && token.empty();
    }
    knownEnd = std::u16string_view::npos;
    if (isBreak) {
      // The break string itself is not stored; the Forced mark is what remains of it. Two in a row
      // give an empty line between them.
      lines.push_back({line, true, false});
      line.clear();
      lineMeasure = {};
      continue;
    }
    TTextMeasure base = lineMeasure;
    // Blanks between words are kept in number, but those at the start of a line are dropped. A
    // word moved to the next line therefore loses the blanks before it.
    const std::u16string blanks(line.empty() ? 0 : pending, u' ');
    base += measureOf(blanks);
    TTextMeasure candidate;
    const bool tooWide = widerWith(base, token, candidate);
    if (!tooWide) {
      line.append(blanks).append(token);
      // The candidate is a complete measure only when the token fits, so it may be kept in this
      // branch alone.
      lineMeasure = candidate;
    } else if (!line.empty()) {
      lines.push_back({line, false, false});
      knownEnd = at;
      // The put-back leaves the token's end in knownEnd, so the next pass finds the same token
      // again. The blanks before it are not put back.
      at -= token.size();
      line.clear();
      lineMeasure = {};
    } else {
      // One word wider than the width: its longest front part that fits
      // (at least one character) makes a line, the rest starts the next.
      size_t keep = 0;
      size_t fitting = 0;
      WalkCharacters(token, Source.Pairs, CharMeasure, [&](const TTextMeasure& SoFar, size_t Taken) {
        // The first character is always kept, as a pair if it is one. With width 25 and characters
        // 10 wide, "abcd" reaches 10, 20, 30: the walk stops at the third, "ab" becomes the line
        // and "cd" goes back.
        if (keep == 0) keep = Taken;
        const bool fits = !(SoFar.Chars >= 2 && VisibleWidthOf(SoFar) > Width);
        if (fits) fitting = Taken;
        // When the width can shrink again, the walk goes on to the end and the last prefix that
        // fits wins.
        return fits || !Monotone;
      });
      if (fitting > 0) keep = fitting;
      // The whole token never fits here; at least one character stays.
      if (keep >= token.size() && token.size() > 1) keep = token.size() - 1;
      lines.push_back({std::u16string(token.substr(0, keep)), false, true});
      knownEnd = at;
      at -= token.size() - keep;
      line.clear();
      lineMeasure = {};
    }
    pending = 0;
  }
  // Closes the last line if it holds anything. Text that ends with the break string gets no extra
  // empty line, and empty text gives no lines.
  if (!line.empty()) lines.push_back({line, false, false});
  return lines;
}

// Words of a wide line: 0 when empty, else one more than its blanks.
int32_t WideWordCount(std::u16string_view Line) {
  if (Line.empty()) return 0;
  // Counts the no-break space too, although MeasureChar leaves it out of Spaces. A line can thus
  // have two words and no blank that word spacing moves.
  return 1 +
         static_cast<int32_t>(std::count_if(Line.begin(), Line.end(), [](char16_t c) { return c == 32 || c == 160; }));
}

// Splits Text at every Delimiter; an empty delimiter gives one line.
std::vector<std::u16string> SplitAt(std::u16string_view Text, std::u16string_view Delimiter) {
  std::vector<std::u16string> lines;
  // Searching for an empty string succeeds at once without advancing, so the loop below would
  // never end.
  if (Delimiter.empty()) {
    lines.emplace_back(Text);
    return lines;
  }
  size_t start = 0;
  for (size_t at = Text.find(Delimiter); at != std::u16string_view::npos; at = Text.find(Delimiter, start)) {
    lines.emplace_back(Text.substr(start, at - start));
    start = at + Delimiter.size();
  }
  // What follows the last delimiter is a line even when empty: "a,,b," split at "," gives "a", "",
  // "b" and "". Empty text gives one empty line, whereas wrapping gives none.
  lines.emplace_back(Text.substr(start));
  return lines;
}

}  // namespace

// --------------------------------------------------------------- wrapping

void TPDFPainter::WrapText(std::u16string_view Text, std::vector<std::u16string>& Lines, double Width,
                           std::u16string_view BreakString, TPDFTextBlockFlags& Flags) {
  // Lines and Flags are filled in step, one flag entry per line with the same index, and both stay
  // empty without a font.
  Lines.clear();
  Flags.clear();
  if (!FSelFont) return;
  // A negative spacing or scaling can make a longer text narrower, and then the early stop while
  // measuring would be wrong.
  const bool monotone = FTextCharSpacing >= 0 && FTextWordSpacing >= 0 && FTextScaling >= 0;
  const auto lines = WrapUnits(
      {Text, BreakString, true, true}, Width, [this](uint32_t Key) { return MeasureChar(Key, false); },
      [this](const TTextMeasure& M) { return VisibleWidth(MeasuredWidth(M)); }, monotone);
  for (const TWrapLine& line : lines) {
    // The entry is filled in the order word count, forced break, word break; the queries and
    // DrawTextBlock rely on the first two.
    Flags.push_back({WideWordCount(line.Text), line.Forced, line.WordBreak});
    Lines.push_back(line.Text);
  }
}

void TPDFPainter::WrapText(std::string_view Text, std::vector<std::string>& Lines, double Width,
                           std::string_view BreakString, TPDFTextBlockFlags& Flags) {
  Lines.clear();
  Flags.clear();
  if (!FSelFont) return;
  const bool monotone = FTextCharSpacing >= 0 && FTextWordSpacing >= 0 && FTextScaling >= 0;
  // Wrapping works on one unit per character, so a CJK byte pair can never be cut in half.
  const std::u16string units = ToCodeUnits(Text);
  // The break string comes as single bytes and is widened before conversion: a line feed becomes
  // 0x000A in a CJK font and stays 0x0A in a simple one.
  const std::u16string breakUnits = ToCodeUnits(CodeUnits(BreakString));
  const auto lines = WrapUnits(
      {units, breakUnits, false, false}, Width, [this](uint32_t Key) { return MeasureChar(Key, true); },
      [this](const TTextMeasure& M) { return VisibleWidth(MeasuredWidth(M)); }, monotone);
  for (const TWrapLine& line : lines) {
    // One more than the blanks: an empty line counts 1.
    const auto blanks = std::count(line.Text.begin(), line.Text.end(), u' ');
    // Unlike the wide form, this count ignores code 160.
    Flags.push_back({1 + static_cast<int32_t>(blanks), line.Forced, line.WordBreak});
    Lines.push_back(FromCodeUnits(line.Text));
  }
}

// ---------------------------------------------------------------- queries

std::string TPDFPainter::GetWrappedText(double Width, std::string_view Text, std::string_view Delimiter,
                                        std::string_view BreakString) {
  TPDFTextBlockFlags flags;
  return GetWrappedText(Width, Text, Delimiter, BreakString, flags);
}

std::string TPDFPainter::GetWrappedText(double Width, std::string_view Text, std::string_view Delimiter,
                                        std::string_view BreakString, TPDFTextBlockFlags& Flags) {
  std::vector<std::string> lines;
  WrapText(Text, lines, Width, BreakString, Flags);
  // The delimiter is widened to the font's codes so that the joined result stays readable as byte
  // pairs in a CJK font.
  const std::string delimiter = CodeUnits(Delimiter);
  std::string result;
  // The delimiter follows the last line as well, so a caller that splits the result again gets an
  // empty piece at the end.
  for (const std::string& line : lines) result.append(line).append(delimiter);
  return result;
}

std::u16string TPDFPainter::GetWrappedWideText(double Width, std::u16string_view Text, std::u16string_view Delimiter,
                                               std::u16string_view BreakString) {
  TPDFTextBlockFlags flags;
  return GetWrappedWideText(Width, Text, Delimiter, BreakString, flags);
}

std::u16string TPDFPainter::GetWrappedWideText(double Width, std::u16string_view Text, std::u16string_view Delimiter,
                                               std::u16string_view BreakString, TPDFTextBlockFlags& Flags) {
  std::vector<std::u16string> lines;
  WrapText(Text, lines, Width, BreakString, Flags);
  std::u16string result;
  // UTF-16 text needs no conversion of its delimiter. As in the byte form, it also ends the last
  // line.
  for (const std::u16string& line : lines) result.append(line).append(Delimiter);
  return result;
}

std::string TPDFPainter::GetWrappedTextBreakString(double Width, std::string_view Text, std::string_view Delimiter,
                                                   std::string_view BreakString) {
  std::vector<std::string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  std::string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    result.append(lines[i]);
    // Just the lines closed by the break string get it back; lines closed by the width get the
    // delimiter alone.
    if (flags[i].ForcedBreak) result.append(BreakString);
    result.append(Delimiter);
  }
  return result;
}

std::u16string TPDFPainter::GetWrappedWideTextBreakString(double Width, std::u16string_view Text,
                                                          std::u16string_view Delimiter,
                                                          std::u16string_view BreakString) {
  std::vector<std::u16string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  std::u16string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    result.append(lines[i]);
    // With break string "#" and delimiter "|", the text "a#bc" gives "a#|bc|" when both parts fit
    // the width. The mark lets breaks of the text be told from breaks made by wrapping.
    if (flags[i].ForcedBreak) result.append(BreakString);
    result.append(Delimiter);
  }
  return result;
}

double TPDFPainter::GetWrappedTextHeight(double Width, std::string_view Text, std::string_view BreakString) {
  TPDFTextBlockFlags flags;
  return GetWrappedTextHeight(Width, Text, BreakString, flags);
}

double TPDFPainter::GetWrappedTextHeight(double Width, std::string_view Text, std::string_view BreakString,
                                         TPDFTextBlockFlags& Flags) {
  std::vector<std::string> lines;
  WrapText(Text, lines, Width, BreakString, Flags);
  const auto n = static_cast<double>(lines.size());
  // Spacing lies between lines, not after the last: 3 lines of height 11 with spacing 2 give 33 +
  // 4 = 37. DrawTextBlock steps by the same height plus spacing, so the result matches what it
  // draws.
  return n * TextHeight() + (n - 1) * FTextSpacing;
}

double TPDFPainter::GetWrappedWideTextHeight(double Width, std::u16string_view Text, std::u16string_view BreakString) {
  TPDFTextBlockFlags flags;
  return GetWrappedWideTextHeight(Width, Text, BreakString, flags);
}

double TPDFPainter::GetWrappedWideTextHeight(double Width, std::u16string_view Text, std::u16string_view BreakString,
                                             TPDFTextBlockFlags& Flags) {
  std::vector<std::u16string> lines;
  WrapText(Text, lines, Width, BreakString, Flags);
  const auto n = static_cast<double>(lines.size());
  // The same sum as in the byte form, over lines wrapped by characters, so surrogate pairs stay
  // whole and semicolons may end a line.
  return n * TextHeight() + (n - 1) * FTextSpacing;
}

int32_t TPDFPainter::GetWrappedTextLineCount(double Width, std::string_view Text, std::string_view BreakString) {
  std::vector<std::string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  // Does the full wrapping and counts the result, so a caller that also needs the lines or the
  // height saves work by wrapping once itself.
  return static_cast<int32_t>(lines.size());
}

int32_t TPDFPainter::GetWrappedWideTextLineCount(double Width, std::u16string_view Text,
                                                 std::u16string_view BreakString) {
  std::vector<std::u16string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  return static_cast<int32_t>(lines.size());
}

// --------------------------------------------------------- block lines

std::vector<TPDFPainter::TBlockLine> TPDFPainter::WideBlockLines(const std::vector<std::u16string>& Lines,
                                                                 const TPDFTextBlockFlags& Flags, bool Wrapped) const {
  // Needs a selected font and at least as many flag entries as lines; the drawing methods check or
  // arrange both before calling.
  std::vector<TBlockLine> block;
  block.reserve(Lines.size());
  for (size_t i = 0; i < Lines.size(); ++i) {
    TBlockLine line;
    line.Codes = FSelFont->GetCharacterCodes(Lines[i]);
    const TTextMeasure measure = MeasureWide(Lines[i]);
    line.Width = MeasuredWidth(measure);
    line.Chars = measure.Chars;
    line.Spaces = measure.Spaces;
    // Unwrapped lines are counted anew, because their flags come from the caller or from padding
    // and need not hold a count. The forced mark is taken from the flags in both cases.
    line.WordCount = Wrapped ? Flags[i].WordCount : WideWordCount(Lines[i]);
    line.Forced = Flags[i].ForcedBreak;
    line.Empty = Lines[i].empty();
    block.push_back(std::move(line));
  }
  return block;
}

std::vector<TPDFPainter::TBlockLine> TPDFPainter::CodeBlockLines(const std::vector<std::string>& Lines,
                                                                 const TPDFTextBlockFlags& Flags, bool Wrapped,
                                                                 bool MultiLineSpaces) const {
  std::vector<TBlockLine> block;
  block.reserve(Lines.size());
  // In a simple font, MultiLineSpaces asks for the same replacement on pairs of bytes; unwrapped
  // blocks that are neither centred nor right-aligned set it.
  const bool nbspPairs = CJKFont() || MultiLineSpaces;
  for (size_t i = 0; i < Lines.size(); ++i) {
    TBlockLine line;
    line.Codes = Lines[i];
    // Byte pairs (counted from the line's start) 00 A0 show as 00 20.
    if (nbspPairs)
      for (size_t k = 0; k + 1 < line.Codes.size(); k += 2)
        if (line.Codes[k] == '\0' && static_cast<uint8_t>(line.Codes[k + 1]) == 0xA0) line.Codes[k + 1] = ' ';
    // Measured from the line as given, before any replacement above.
    const TTextMeasure measure = MeasureCodes(Lines[i]);
    line.Width = MeasuredWidth(measure);
    line.Chars = measure.Chars;
    line.Spaces = measure.Spaces;
    if (Wrapped) {
      line.WordCount = Flags[i].WordCount;
    } else {
      // Converted to units first, so that a 20 or A0 that is half of a CJK code is not taken for a
      // blank.
      const std::u16string units = ToCodeUnits(Lines[i]);
      line.WordCount =
          units.empty() ? 0 : 1 + static_cast<int32_t>(std::count_if(units.begin(), units.end(), [](char16_t c) {
                                return c == 32 || c == 160;
                              }));
    }
    line.Forced = Flags[i].ForcedBreak;
    line.Empty = Lines[i].empty();
    block.push_back(std::move(line));
  }
  return block;
}

// ------------------------------------------------------------- drawing

void TPDFPainter::DrawTextBlock(double XPos, double YPos, double Width, std::vector<TBlockLine>& Lines, bool Wrapped) {
  const double k = FTextScaling / 100;
  const double cs0 = FTextCharSpacing;
  const double ws0 = FTextWordSpacing;
  const double h = TextHeight();
  const double step = h + FTextSpacing;
  const size_t count = Lines.size();
  const TPDFAlignment align = FTextAlign;
  // Centred and right-aligned lines each start at their own x and get a matrix of their own. The
  // rest share a left edge and advance by the text leading.
  const bool anchored = align == TPDFAlignment::paCenter || align == TPDFAlignment::paRight;

  // Tells whether line i is meant to fill the width. Plain justification spares the last line and
  // lines ended by a break, last-line justification spares just the latter, and forced
  // justification spares none.
  const auto spread = [&](size_t i) {
    const bool last = i + 1 == count;
    const bool forced = Lines[i].Forced;
    return align == TPDFAlignment::paForceJustified || (align == TPDFAlignment::paJustified && !last && !forced) ||
           (align == TPDFAlignment::paLastJustified && !forced);
  };
  const auto justified = [&](size_t i) {
    if (!spread(i)) return false;
    // Unwrapped text has no width of its own, so a Width of 0 or less turns stretching off.
    if (!Wrapped || align != TPDFAlignment::paJustified) return Width > 0;
    return true;
  };
  const auto boxWidth = [&](size_t i) { return spread(i) ? Width : VisibleWidth(Lines[i].Width); };
  // In wrapped text XPos is the left side of a box as wide as Width; otherwise it is the centre or
  // right end itself. With XPos 100, Width 200 and B 50, centring gives 175 wrapped and 75 not,
  // right alignment 250 and 50.
  const auto leftEnd = [&](double B) {
    if (align == TPDFAlignment::paCenter) return Wrapped ? XPos + (Width - B) / 2 : XPos - B / 2;
    if (align == TPDFAlignment::paRight) return Wrapped ? XPos + Width - B : XPos - B;
    return XPos;
  };

  // All boxes are drawn before the text object opens, since paths are not allowed inside it.
  // Restoring the fill here also makes the state lines below write the font colour again.
  if (FTextHighlight != TPDFHighlightStyle::hsNone) {
    std::string kept;
    BeginHighlight(kept);
    double y = YPos;
    for (size_t i = 0; i < count; ++i, y -= step)
      if (!Lines[i].Empty) DrawHighlightBox(leftEnd(boxWidth(i)), y, boxWidth(i));
    EndHighlight(kept);
  }

  WriteTextModeLines();
  WriteTextStateLines(!Wrapped);
  OpenTextObject();
  if (!anchored) {
    // Starts one step too high on purpose: the ' operator moves down by the leading before it
    // shows a string. With YPos 700 and step 14 the matrix says 714 and the first line lands on
    // 700.
    WriteContent(MatrixOperands(1, 0, 0, 1, XPos, YPos + step) + "Tm");
    WriteContent(NumberText(step) + "TL");
  }
  // These follow the spacing in force in the content, so Tw and Tc are written when a line needs
  // another value and not before every line.
  double lastWs = ws0;
  double lastCs = cs0;
  double y = YPos;
  for (size_t i = 0; i < count; ++i) {
    const TBlockLine& line = Lines[i];
    if (anchored) {
      WriteContent(MatrixOperands(1, 0, 0, 1, leftEnd(VisibleWidth(line.Width)), y) + "Tm");
      WriteLiteralString(line.Codes, "Tj");
      y -= step;
      continue;
    }
    double ws = ws0;
    double cs = cs0;
    // Scaling 0 (or no number) stretches nothing.
    if (justified(i) && k != 0 && std::isfinite(k)) {
      // A line wider than Width gives a negative slack and is pulled together instead of spread.
      const double slack = Width - VisibleWidth(line.Width);
      // Word spacing moves only the single-byte blanks: a line without
      // them (or in a font of two-byte codes) spreads over its letters.
      if (line.WordCount >= 2 && line.Spaces > 0)
        ws = ws0 + slack / static_cast<double>(line.Spaces) / k;
      else if (line.WordCount >= 1 && line.Chars > 1)
        cs = cs0 + slack / static_cast<double>(line.Chars - 1) / k;
    }
    if (ws != lastWs) {
      WriteContent(NumberText(ws) + "Tw");
      // Matters if the block is left by an exception, when the spacing in the content no longer
      // matches the painter's. A block that finishes sets the flag itself below.
      FontSpacingChanged = true;
      lastWs = ws;
    }
    if (cs != lastCs) {
      WriteContent(NumberText(cs) + "Tc");
      FontSpacingChanged = true;
      lastCs = cs;
    }
    // Shows the string on the next line, which is why this branch does not track y.
    WriteLiteralString(line.Codes, "'");
  }
  WriteContent("ET");
  FontChanged = false;
  FontColorChanged = false;
  FontScalingChanged = false;
  FontRiseChanged = false;
  // Plain justification never stretches the last line, so the loop has already written the normal
  // spacing back before it. The other two can end on a stretched line, so the next text must write
  // its spacing again.
  FontSpacingChanged = align == TPDFAlignment::paForceJustified || align == TPDFAlignment::paLastJustified;

  // Drawn after ET with the same ends as the highlight boxes, so a stretched line is underlined
  // over the whole width.
  if (FTextUnderline != TPDFUnderlineStyle::usNone) {
    std::string keptColor, keptDash;
    double keptWidth = 0;
    BeginUnderline(FUnderlineWidth, keptColor, keptDash, keptWidth);
    double yl = YPos;
    for (size_t i = 0; i < count; ++i, yl -= step)
      if (!Lines[i].Empty) DrawUnderlineLines(leftEnd(boxWidth(i)), yl, boxWidth(i));
    EndUnderline(keptColor, keptDash, keptWidth);
  }
  Changed();
}

void TPDFPainter::DrawMultiLineText(double XPos, double YPos, std::string_view Delimiter, std::string_view Text,
                                    double Width) {
  TPDFTextBlockFlags flags;
  DrawMultiLineText(XPos, YPos, Delimiter, Text, flags, Width);
}

void TPDFPainter::DrawMultiLineText(double XPos, double YPos, std::string_view Delimiter, std::string_view Text,
                                    TPDFTextBlockFlags& Flags, double Width) {
  if (!FSelFont) return;
  std::vector<std::string> lines;
  // Splitting by units keeps a delimiter from matching across two characters: the CJK bytes 4E 00
  // 0A 30 contain 00 0A, yet neither character is a line feed.
  for (const std::u16string& units : SplitAt(ToCodeUnits(Text), ToCodeUnits(CodeUnits(Delimiter))))
    lines.push_back(FromCodeUnits(units));
  // The flags only grow, so marks set by the caller stay and missing entries take default values.
  // A forced mark exempts its line from plain and last-line justification.
  if (Flags.size() < lines.size()) Flags.resize(lines.size());
  const bool leftOrJustified = FTextAlign != TPDFAlignment::paCenter && FTextAlign != TPDFAlignment::paRight;
  std::vector<TBlockLine> block = CodeBlockLines(lines, Flags, false, leftOrJustified);
  DrawTextBlock(XPos, YPos, Width, block, false);
}

void TPDFPainter::DrawMultiLineWideText(double XPos, double YPos, std::u16string_view Delimiter,
                                        std::u16string_view Text, double Width) {
  TPDFTextBlockFlags flags;
  DrawMultiLineWideText(XPos, YPos, Delimiter, Text, flags, Width);
}

void TPDFPainter::DrawMultiLineWideText(double XPos, double YPos, std::u16string_view Delimiter,
                                        std::u16string_view Text, TPDFTextBlockFlags& Flags, double Width) {
  if (!FSelFont) return;
  const std::vector<std::u16string> lines = SplitAt(Text, Delimiter);
  // The block builder reads one entry per line without checking, so a short list has to be padded
  // first.
  if (Flags.size() < lines.size()) Flags.resize(lines.size());
  std::vector<TBlockLine> block = WideBlockLines(lines, Flags, false);
  DrawTextBlock(XPos, YPos, Width, block, false);
}

void TPDFPainter::DrawWrappedText(double XPos, double YPos, double Width, std::string_view Text,
                                  std::string_view BreakString) {
  if (!FSelFont) return;
  std::vector<std::string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  // The flags come straight from WrapText and match the lines one to one, so no padding is needed
  // and their word counts are used.
  std::vector<TBlockLine> block = CodeBlockLines(lines, flags, true, false);
  DrawTextBlock(XPos, YPos, Width, block, true);
}

void TPDFPainter::DrawWrappedWideText(double XPos, double YPos, double Width, std::u16string_view Text,
                                      std::u16string_view BreakString) {
  if (!FSelFont) return;
  std::vector<std::u16string> lines;
  TPDFTextBlockFlags flags;
  WrapText(Text, lines, Width, BreakString, flags);
  std::vector<TBlockLine> block = WideBlockLines(lines, flags, true);
  // Passing true makes XPos the left side of the box for every alignment, unlike the multi-line
  // forms.
  DrawTextBlock(XPos, YPos, Width, block, true);
}

}  // namespace folio::pdf

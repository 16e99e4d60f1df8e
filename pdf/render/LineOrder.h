#pragma once
// The logical order of a line of text drawn in visual order: the order in
// which the program that drew it was given its characters, found as the
// reading whose display by the Unicode bidirectional algorithm (with its
// bracket pairs and mirroring) is the line as drawn.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pdf {

// The edge of the page's text a line is set against, where the page tells
// it (as the short line of a paragraph set to that side is).
enum class TLineSide : uint8_t { Unknown, Left, Right };

// How a program names the glyphs it draws mirrored at right-to-left levels
// (brackets, guillemets, angle brackets): by what they mean, as the
// characters it was given, or by their look; Unknown where not known.
enum class TGlyphNaming : uint8_t { Unknown, ByMeaning, ByLook };

// How the runs of a line's reading were drawn: its first run (of one
// level) before its last, or after it; Unknown for a reading of one run,
// or where what was drawn where is not known.
enum class TRunsDrawn : uint8_t { Unknown, FromStart, FromEnd };

// A line's reading: the visual positions of its characters in logical
// order, and for each visual position whether its character is read
// mirrored (a bracket drawn by its look at a right-to-left level).
struct TLineOrder {
  std::vector<uint32_t> Order;
  std::vector<uint8_t> Mirrored;
  // The paragraph direction it was read in.
  bool RightToLeft = false;
  // Whether the line itself told that direction: no reading of the other
  // direction that gives it back fares as well before the order the line
  // was drawn in and the page's direction are asked.
  bool Told = true;
  // How its runs were drawn.
  TRunsDrawn Runs = TRunsDrawn::Unknown;
  // The naming the line itself shows: its reading displays its mirrored
  // glyphs by it, and no reading that displays them by the other fares as
  // well by what the line tells (its brackets pair only so); Unknown
  // otherwise.
  TGlyphNaming Naming = TGlyphNaming::Unknown;
  // Whether it was read as laid out run by run (see LogicalLineOrder):
  // then its words are those its blanks part, whatever words the glyphs
  // were drawn in.
  bool RunByRun = false;
};

// Where a glyph of a line was drawn in the page's content, as a key that
// orders them; kNotDrawn for one not drawn (a blank between words).
constexpr int64_t kNotDrawn = INT64_MAX;

// What the page tells of one of its lines.
struct TLineContext {
  // The edge the line is set against, where its place tells, and whether
  // that sets its direction outright (only readings in the side's
  // direction are made then).
  TLineSide Side = TLineSide::Unknown;
  bool SideSetsDirection = false;
  bool PageLeftToRight = true;
  // Where each glyph of the line was drawn (a key of the content's order,
  // or kNotDrawn); empty where not known.
  std::span<const int64_t> Drawn;
  // Whether the page draws the runs of its lines in the order they are
  // read (as the lines it tells the direction of show): then a line that
  // does not tell its direction reads from the run drawn first.
  bool RunsDrawnInOrder = false;
  // How the page names each glyph of the line as drawn, where its other
  // lines show it (the font's naming); empty where none is known.
  std::span<const TGlyphNaming> Naming;
};

// The reading of Visual, a line's characters as drawn from left to right.
// Each of the two paragraph directions is tried, with each way of naming
// mirrored glyphs (by what they mean, as the character the writer was
// given, or by their look), and a reading counts only when displaying it
// gives back the line as drawn, and, where its first strong letter has
// the other direction, only beside a reading in that letter's direction
// that gives it back too. Of those, a reading whose brackets pair goes
// first, then one of the direction Context's side tells, then one whose
// first strong letter has the paragraph's direction, then one that keeps
// runs of left-to-right text whole, then one that displays its glyphs as
// the page names them; then, where the line itself does not tell, one
// whose first run was drawn first (on a page that draws runs in order),
// then the page's direction, then that of most of its letters. A
// line no reading counts for (drawn in pieces in no one order, or as typed
// without the display algorithm) is read, in the direction of the side
// Context says it is set against, else the page's: left to right, as laid
// out run by run where that gives it back (as Inkscape lays out a line
// left to right: each run of one level in its own direction, the runs in
// the order given, a number in right-to-left text not turned around with
// it), the glyphs in the order drawn (Context.Drawn); else by the inverse
// algorithm, turned to the other direction where only that pairs its
// brackets (unless the side sets the direction).
void LogicalLineOrder(std::span<const char32_t> Visual, const TLineContext& Context, TLineOrder& Out);

// LogicalLineOrder for line after line, keeping its room (and ICU's) from
// one line to the next.
class TLineOrderReader {
public:
  TLineOrderReader();
  ~TLineOrderReader();
  TLineOrderReader(const TLineOrderReader&) = delete;
  TLineOrderReader& operator=(const TLineOrderReader&) = delete;
  void Read(std::span<const char32_t> Visual, const TLineContext& Context, TLineOrder& Out);

private:
  class TReader;
  std::unique_ptr<TReader> FReader;
};

// The character a glyph drawn as several characters (a ligature, the text
// a marked span stands for) reads as among the glyphs of a line: the first
// of them of a strong direction, else the first digit, else a neutral
// glyph (U+FFFC). Its characters come in the order given, as one.
char32_t ClusterStandIn(std::u32string_view Characters);

// Code appended to Text in UTF-16 (a valid code point).
inline void AppendUTF16(std::u16string& Text, char32_t Code) {
  if (Code >= 0x10000) {
    Code -= 0x10000;
    Text.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
    Text.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
  } else {
    Text.push_back(static_cast<char16_t>(Code));
  }
}

// Codes (valid code points) appended to Text in UTF-16.
inline void AppendUTF16(std::u16string& Text, std::u32string_view Codes) {
  size_t at = Text.size();
  Text.resize(at + 2 * Codes.size());
  for (char32_t code : Codes) {
    if (code >= 0x10000) {
      code -= 0x10000;
      Text[at++] = static_cast<char16_t>(0xD800 + (code >> 10));
      Text[at++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      Text[at++] = static_cast<char16_t>(code);
    }
  }
  Text.resize(at);
}

}  // namespace folio::pdf

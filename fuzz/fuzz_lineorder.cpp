// Lines of any characters read in logical order: letters of both
// directions, digits of both kinds, number separators and signs, brackets,
// marks, controls and characters beyond the 16-bit plane, drawn in any
// order, on pages that draw runs in order or not, name their glyphs in any
// way or set the line's direction by its side. Every reading takes each
// character once, says for each whether it is mirrored, and reads the same
// line the same way again; the order drawn tells nothing on a page that
// does not draw runs in order (but for a line read run by run, which reads
// as drawn); a side that sets the direction sets it, and a line read run
// by run reads left to right.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/render/LineOrder.h"

namespace {

// Characters of every direction class a line meets.
constexpr char32_t kAlphabet[] = {
    U'a',          U'Z',      U' ',      U'\u05D0', U'\u05D1', U'\u0627', U'\u0645', U'\uFEEB', U'0',
    U'7',          U'\u0663', U'\u06F5', U'.',      U',',      U':',      U'-',      U'+',      U'%',
    U'$',          U'#',      U'(',      U')',      U'[',      U']',      U'{',      U'}',      U'<',
    U'>',          U'\u00AB', U'\u00BB', U'\u0301', U'\u05B4', U'\u064E', U'\u200C', U'\u200D', U'\u200E',
    U'\u200F',     U'\u202B', U'\u202C', U'\u2067', U'\u2069', U'\t',     U'\u0001', U'\uFFFC', U'\U0001F600',
    U'\U00010900', U'\u2029', U'!',      U'"',      U'\u00A0',
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  folio::pdf::TLineContext context;
  context.Side = static_cast<folio::pdf::TLineSide>(data[0] % 3);
  context.PageLeftToRight = (data[0] & 4) != 0;
  context.RunsDrawnInOrder = (data[0] & 8) != 0;
  const bool drawnKnown = (data[0] & 16) != 0;
  const bool named = (data[0] & 32) != 0;
  context.SideSetsDirection = (data[0] & 64) != 0;
  std::vector<char32_t> line;
  // How the page names each glyph: by the byte that makes it.
  std::vector<folio::pdf::TGlyphNaming> namings;
  // Where each character was drawn: by the byte that makes it, then its
  // place, a blank not drawn.
  std::vector<int64_t> drawn;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    drawn.push_back(static_cast<int64_t>(b) * 65536 + static_cast<int64_t>(i));
    namings.push_back(static_cast<folio::pdf::TGlyphNaming>(b / 64 % 3));
    if (b >= 0xF0 && i + 3 < size) {
      // Any code point but a surrogate.
      char32_t c =
          (static_cast<char32_t>(data[i + 1]) << 16 | static_cast<char32_t>(data[i + 2]) << 8 | data[i + 3]) % 0x110000;
      if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
      line.push_back(c);
      i += 3;
      continue;
    }
    line.push_back(kAlphabet[b % (sizeof kAlphabet / sizeof kAlphabet[0])]);
  }
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == U' ') drawn[i] = folio::pdf::kNotDrawn;
  }
  if (drawnKnown) context.Drawn = drawn;
  if (named) context.Naming = namings;
  folio::pdf::TLineOrder order, again;
  folio::pdf::LogicalLineOrder(line, context, order);
  if (context.SideSetsDirection && context.Side != folio::pdf::TLineSide::Unknown &&
      order.RightToLeft != (context.Side == folio::pdf::TLineSide::Right))
    __builtin_trap();
  if (order.RunByRun && (order.RightToLeft || !drawnKnown)) __builtin_trap();
  if (order.Order.size() != line.size() || order.Mirrored.size() != line.size()) __builtin_trap();
  std::vector<bool> seen(line.size(), false);
  for (uint32_t at : order.Order) {
    if (at >= line.size() || seen[at]) __builtin_trap();
    seen[at] = true;
  }
  folio::pdf::LogicalLineOrder(line, context, again);
  if (again.Order != order.Order || again.Mirrored != order.Mirrored || again.Told != order.Told ||
      again.Runs != order.Runs || again.Naming != order.Naming || again.RunByRun != order.RunByRun)
    __builtin_trap();
  // Where the page does not draw runs in order, the order drawn tells nothing.
  if (!context.RunsDrawnInOrder && !order.RunByRun) {
    context.Drawn = {};
    folio::pdf::LogicalLineOrder(line, context, again);
    if (again.Order != order.Order || again.Mirrored != order.Mirrored || again.Told != order.Told) __builtin_trap();
  }
  return 0;
}

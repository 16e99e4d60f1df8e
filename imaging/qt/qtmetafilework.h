#pragma once
// What the metafile player's drawing costs, in units of work
// (loadallowance.h: one unit is what one pixel of a plain fill costs, a
// solid colour stored over one pixel of the 32-bit surface). A record
// spends the pixels it covers times the weight of its operation before it
// is drawn.
//
// The weights are callgrind's instructions a pixel of each operation beside
// a plain fill's (QPainter stores 4 pixels of a colour at once: 0.37
// instructions a pixel), each drawn over the whole of a 1000 x 1000
// picture, one record more beside one record less, so that starting the
// program and the import drop out (bench/metafile_op_costs.sh prints them,
// with what the player charges beside each); rounded up. Where the work of
// a record grows with something other than its area (a bitmap it reads,
// the rows of a line), that is weighed apart, measured on a record where it
// is the most of the work. At the surface's largest, 8000 x 8000, where
// each pixel is a trip to memory, no operation takes longer beside a fill
// than its weight says (bench/metafile_hostile.sh).
#include <cstdint>

namespace folio::imaging {

// A fill in a solid colour over the pixels it covers; a figure of curves,
// which QPainter follows in many short lines, twice that.
inline constexpr int64_t kFillWork = 1;
inline constexpr int64_t kCurveFillWork = 2;
// A fill in a colour through a binary raster operation, which reads the
// pixels it writes (R2_XORPEN, an inverted region): straight onto the
// surface's rows, or, inside a clip, through QPainter's raster operations.
inline constexpr int64_t kRop2FillWork = 6;
inline constexpr int64_t kClippedRop2FillWork = 12;
// A fill with a pattern (a hatch, a bitmap brush), through any raster
// operation; each pixel of a pattern's tile, coloured and made ready for a
// fill.
inline constexpr int64_t kPatternFillWork = 25;
inline constexpr int64_t kTileWork = 25;
// The work of starting a run of pixels: QPainter paints a run apart from
// the next (its blend, clip and bookkeeping), which costs about what
// painting 32 pixels of it does.
inline constexpr int64_t kRunWork = 32;
// A line's pixels (QPainter strokes a wide pen as an outline it fills);
// and each run of a thin line's pixels, one for each row of a steep line,
// which QPainter paints one at a time.
inline constexpr int64_t kLineWork = 2;
inline constexpr int64_t kLineRunWork = 320;
// A character's cell: its outline filled.
inline constexpr int64_t kGlyphWork = 2;
// Each pixel of a bitmap read from its record (decoded into an image,
// coloured, copied), and of a pattern coloured anew.
inline constexpr int64_t kBitmapReadWork = 92;
// A bitmap drawn as it is or stretched (a raster copy of 24 bits a pixel),
// over the pixels it covers; through a colour it leaves out
// (TransparentBlt); blended over what is there (AlphaBlend); turned or
// sheared (PlgBlt), over the box it covers.
inline constexpr int64_t kBitmapWork = 100;
inline constexpr int64_t kKeyedBitmapWork = 35;
inline constexpr int64_t kBlendWork = 112;
inline constexpr int64_t kTurnedBitmapWork = 55;
// A ternary raster operation over the pixels it covers, its source
// stretched where it reads one; a pattern it reads is painted over them
// first (kPatternFillWork more).
inline constexpr int64_t kRasterOpWork = 11;
// A rectangle of GradientFill, over its pixels; a triangle's pixels each
// weigh their three corners' colours.
inline constexpr int64_t kRectGradientWork = 4;
inline constexpr int64_t kTriangleGradientWork = 256;
// A gradient's layer inside a clip, filled clear and drawn over the
// picture through its transparency, over its pixels.
inline constexpr int64_t kGradientLayerWork = 12;
// A flood fill over the pixels it reaches (each looked at from its row and
// the rows beside it, then filled).
inline constexpr int64_t kFloodWork = 164;
// The player's surface filled with the ground and its rows handed on (the
// import copies them into its container and, over the key colour, finds
// its transparency), each time the picture is drawn.
inline constexpr int64_t kSurfaceWork = 23;

}  // namespace folio::imaging

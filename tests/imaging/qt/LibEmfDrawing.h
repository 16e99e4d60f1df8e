#pragma once
#include <string>

namespace folio::imaging::test {

// Writes a 384 x 256 pixel drawing (a stroked rectangle, an ellipse, a
// triangle, a word of text) as an EMF through libEMF; false when it fails.
bool WriteLibEmfDrawing(const std::string& Path);
// Writes a 384 x 256 pixel drawing of many record kinds (rectangle, ellipse,
// rounded rectangle, pie, 16-bit polygon, polyline, Bezier curve and
// polygons, clip with saved state, a path under a world transform, text)
// through libUEMF's record builders; false when it fails.
bool WriteLibUemfDrawing(const std::string& Path);
// Writes a 384 x 256 pixel drawing of the records less often met (gradients,
// region paints, hatched and pattern brushes, mask, parallelogram and device
// bitmaps, per-pixel alpha, poly-draw, angle arc, dashed and user-styled
// pens, a raster operation) through libUEMF's record builders.
bool WriteLibUemfRecordTable(const std::string& Path);
// Writes a 384 x 256 pixel EMF through libUEMF of bitmaps blitted by raster
// operations over a coloured ground: every common ternary operation (some
// of them pattern-only, with a green brush), the mask-then-picture pair of
// a transparent blit, a mask blit, a colour-keyed blit, a constant-alpha
// blend, and a monochrome source ANDed and XORed.
bool WriteLibUemfRasterOperations(const std::string& Path);
// Writes a 384 x 256 pixel EMF through libUEMF in hundredths of a
// millimetre of gradients (one clipped to an ellipse over a dark one, one
// down, two triangles of a mesh) and alpha blends (per pixel and constant)
// over a dark ellipse.
bool WriteLibUemfGradientsAndBlends(const std::string& Path);
// Writes a placeable 384 x 256 pixel WMF of brushes through libUEMF's WMF
// builders: a hatch, a DIB pattern, a monochrome device-bitmap pattern, and
// a solid triangle.
bool WriteLibUemfWmfBrushes(const std::string& Path);
// Writes a placeable 384 x 256 pixel WMF through libUEMF's WMF builders of
// shapes (rectangle, ellipse, rounded rectangle, pie, chord, arc), lines (a
// dashed one too), a polygon with a hole under an intersected and excluded
// clip with saved state, a moved and scaled window, pixels, and TEXTOUT and
// EXTTEXTOUT text.
bool WriteLibUemfWmfShapes(const std::string& Path);
// Writes a placeable 384 x 256 pixel WMF through libUEMF's WMF builders of
// the bitmap records (DIBBITBLT, DIBSTRETCHBLT, STRETCHDIB, PATBLT, and
// BITBLT and STRETCHBLT of device bitmaps), a
// palette with PALETTEINDEX brushes, the region records and a raster
// operation. libUEMF's palette entries and region objects are put into the
// layout GDI writes after they are made.
bool WriteLibUemfWmfRecordTable(const std::string& Path);
// Writes a placeable 384 x 256 pixel WMF through libUEMF of text under a
// window whose units are half a pixel across and three quarters down: a
// plain line, explicit advances, character extra and justification.
bool WriteLibUemfWmfSpacedText(const std::string& Path);
// Writes a placeable 384 x 256 pixel WMF through libUEMF's WMF builders of
// the viewport records (SETVIEWPORTORG and EXT, OFFSETVIEWPORTORG,
// SCALEVIEWPORTEXT), FLOODFILL and EXTFLOODFILL, EXTTEXTOUT with ETO_OPAQUE
// and ETO_CLIPPED, text under SETTEXTCHAREXTRA and SETTEXTJUSTIFICATION, a
// comment escape, and ANIMATEPALETTE and RESIZEPALETTE. libUEMF's FLOODFILL,
// EXTTEXTOUT rectangles, palette entries and the functions of two records
// are put into the layout GDI writes after they are made.
bool WriteLibUemfWmfViewportsAndText(const std::string& Path);

}  // namespace folio::imaging::test

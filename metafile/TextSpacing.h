#pragma once
// Metafile text spaced as GDI lays it out: the installed face a logical
// font finds, the em its height gives, and the extra space that the device
// context's character extra and justification add to a run's characters.
// The WMF translation writes the spacing into its text records; the player
// spaces the runs of EMR_SETTEXTJUSTIFICATION with it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FontService.h"

namespace folio::metafile {

// The face fontconfig finds for a logical font's face name (ASCII; "Arial"
// when it names none), bold from weight 600.
TFontRequest TextFaceRequest(std::u16string_view Face, int32_t Weight, bool Italic);
// The key of the face such a request finds, for caches of opened faces.
std::string TextFaceKey(const TFontRequest& Request);

// The face of stock object Stock (its index without kStockObjectFlag) when
// it is a font: OEM_FIXED_FONT (10) "MS Sans Serif", ANSI_FIXED_FONT (11)
// "Arial", ANSI_VAR_FONT, DEVICE_DEFAULT_FONT and DEFAULT_GUI_FONT (12, 14,
// 17) "Times New Roman", SYSTEM_FONT and SYSTEM_FIXED_FONT (13, 16)
// "System"; empty for the other stock objects. The page's converter and the
// player draw a stock font in this face (fontconfig's best match for one
// not installed), a cell kStockFontCell units high.
std::string_view StockFontFace(uint32_t Stock);
inline constexpr int32_t kStockFontCell = 16;
// The font a device context starts with, on the page, in the player and in
// the WMF translation alike: the face of OEM_FIXED_FONT in the stock fonts'
// cell.
inline constexpr std::string_view kDefaultFontFace = "MS Sans Serif";

// The em in logical units of a logical font's Height on a face of Metrics:
// a negative height is the em's, a positive one the cell's (ascent to
// descent), 0 the default of 12.
double EmOfHeight(int32_t Height, const TFontMetrics& Metrics);

// The advance of each character of Text in Face at an em of Em logical
// units, rounded to whole units.
std::vector<int32_t> TextAdvances(const TFontFace& Face, double Em, std::u16string_view Text);

// What GDI adds to each character of Text: CharExtra to every one, and
// BreakExtra spread over BreakCount breaks (spaces), the units it does not
// divide evenly one each to the first breaks. Nothing for BreakCount <= 0.
std::vector<int32_t> TextSpacingExtras(std::u16string_view Text, int32_t CharExtra, int32_t BreakExtra,
                                       int32_t BreakCount);

}  // namespace folio::metafile

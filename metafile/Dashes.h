#pragma once
// GDI's dash patterns of the pen styles PS_DASH (1), PS_DOT (2),
// PS_DASHDOT (3), PS_DASHDOTDOT (4) and PS_ALTERNATE (8), dash and gap
// lengths in turn: a cosmetic pen (one pixel wide) counts them in device
// pixels, a geometric pen in its own widths. PS_ALTERNATE lights every
// other pixel whatever the pen. Any other style is solid (no entries). The
// page's converter and the image layer's player both dash by this table.
#include <cstdint>
#include <vector>

namespace folio::metafile {

inline std::vector<double> GdiDashPattern(uint32_t Style, bool Geometric) {
  switch (Style) {
    case 1:
      return Geometric ? std::vector<double>{3, 1} : std::vector<double>{18, 6};
    case 2:
      return Geometric ? std::vector<double>{1, 1} : std::vector<double>{3, 3};
    case 3:
      return Geometric ? std::vector<double>{3, 1, 1, 1} : std::vector<double>{9, 6, 3, 6};
    case 4:
      return Geometric ? std::vector<double>{3, 1, 1, 1, 1, 1} : std::vector<double>{9, 3, 3, 3, 3, 3};
    case 8:
      return {1, 1};
    default:
      return {};
  }
}

}  // namespace folio::metafile

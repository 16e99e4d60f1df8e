// An EMF written through libEMF's GDI-style calls, an independent maker of
// the metafiles the import reads. Kept apart from the tests: the Windows
// headers it brings define macros (min, max) that other code must not see.
#include "tests/imaging/qt/LibEmfDrawing.h"

#include <libEMF/emf.h>

namespace folio::imaging::test {

bool WriteLibEmfDrawing(const std::string& Path) {
  // 384 x 256 pixels at 96 per inch, in 0.01 mm.
  const RECT frame = {0, 0, 10160, 6773};
  // The description is two texts, each ended by a 0, and a 0 after them.
  HDC dc = CreateEnhMetaFileA(0, Path.c_str(), &frame, "folio\0test drawing\0");
  if (dc == 0) return false;
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 384, 256, nullptr);
  SetViewportExtEx(dc, 384, 256, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(0, 0, 0));
  HBRUSH red = CreateSolidBrush(RGB(220, 20, 20));
  HBRUSH blue = CreateSolidBrush(RGB(20, 40, 210));
  HBRUSH green = CreateSolidBrush(RGB(20, 160, 20));
  SelectObject(dc, pen);
  SelectObject(dc, red);
  Rectangle(dc, 16, 16, 176, 136);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, blue);
  Ellipse(dc, 208, 88, 352, 232);
  SelectObject(dc, green);
  const POINT triangle[] = {{40, 240}, {160, 160}, {240, 248}};
  Polygon(dc, triangle, 3);
  HFONT font = CreateFontA(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  TextOutA(dc, 200, 70, "Folio", 5);
  HENHMETAFILE metafile = CloseEnhMetaFile(dc);
  DeleteEnhMetaFile(metafile);
  DeleteObject(pen);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(green);
  DeleteObject(font);
  return metafile != 0;
}

}  // namespace folio::imaging::test

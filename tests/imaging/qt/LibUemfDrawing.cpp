// An EMF built record by record with libUEMF's record builders, an
// independent maker of many of the record types the player draws.
#include <uemf.h>
#include <uemf_utf.h>

#include <cstdlib>
#include <vector>

#include "tests/imaging/qt/LibEmfDrawing.h"

namespace folio::imaging::test {
namespace {

U_RECTL Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return U_RECTL{Left, Top, Right, Bottom}; }

}  // namespace

bool WriteLibUemfDrawing(const std::string& Path) {
  EMFTRACK* et = nullptr;
  EMFHANDLES* eht = nullptr;
  if (emf_start(Path.c_str(), 1 << 16, 1 << 14, &et) != 0 || emf_htable_create(128, 128, &eht) != 0) return false;
  bool ok = true;
  const auto add = [&](char* record) {
    ok = ok && record != nullptr && emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), et, 1) == 0;
  };
  // 384 x 256 pixels at 96 per inch on a reference device of 96 per inch.
  add(U_EMRHEADER_set(Rect(0, 0, 383, 255), Rect(0, 0, 10160, 6773), nullptr, 0, nullptr, U_SIZEL{1920, 1440},
                      U_SIZEL{508, 381}, 0));
  uint32_t brush = 0, pen = 0;
  const auto solidBrush = [&](U_COLORREF Color) {
    if (brush) add(deleteobject_set(&brush, eht));
    add(createbrushindirect_set(&brush, eht, U_LOGBRUSH{U_BS_SOLID, Color, 0}));
    add(selectobject_set(brush, eht));
  };
  add(createpen_set(&pen, eht, U_LOGPEN{U_PS_SOLID, U_POINT{4, 4}, U_RGB(0, 0, 0)}));
  add(selectobject_set(pen, eht));
  solidBrush(U_RGB(220, 30, 30));
  add(U_EMRRECTANGLE_set(Rect(10, 10, 110, 80)));
  solidBrush(U_RGB(30, 60, 220));
  add(U_EMRELLIPSE_set(Rect(130, 10, 230, 80)));
  solidBrush(U_RGB(30, 160, 30));
  add(U_EMRROUNDRECT_set(Rect(250, 10, 370, 80), U_SIZEL{30, 30}));
  solidBrush(U_RGB(230, 160, 20));
  add(U_EMRPIE_set(Rect(10, 100, 110, 200), U_POINTL{110, 150}, U_POINTL{60, 100}));
  const U_POINT16 triangle[] = {{130, 200}, {180, 100}, {230, 200}};
  add(U_EMRPOLYGON16_set(Rect(0, 0, 0, 0), 3, triangle));
  const U_POINT16 zigzag[] = {{250, 200}, {280, 110}, {310, 200}, {340, 110}, {370, 200}};
  add(U_EMRPOLYLINE16_set(Rect(0, 0, 0, 0), 5, zigzag));
  const U_POINT16 curve[] = {{10, 250}, {60, 200}, {110, 300}, {160, 230}};
  add(U_EMRPOLYBEZIER16_set(Rect(0, 0, 0, 0), 4, curve));
  // A square with a square hole (alternate filling), under a clip that cuts its right half.
  solidBrush(U_RGB(120, 40, 160));
  add(U_EMRSAVEDC_set());
  add(U_EMRINTERSECTCLIPRECT_set(Rect(180, 210, 240, 256)));
  const U_POINT16 squares[] = {{180, 210}, {280, 210}, {280, 250}, {180, 250},
                               {200, 220}, {260, 220}, {260, 240}, {200, 240}};
  const uint32_t counts[] = {4, 4};
  add(U_EMRPOLYPOLYGON16_set(Rect(0, 0, 0, 0), 2, counts, 8, squares));
  add(U_EMRRESTOREDC_set(-1));
  // A path moved by the world transform.
  add(U_EMRSETWORLDTRANSFORM_set(U_XFORM{1, 0, 0, 1, 300, 210}));
  add(U_EMRBEGINPATH_set());
  add(U_EMRMOVETOEX_set(U_POINTL{0, 0}));
  add(U_EMRLINETO_set(U_POINTL{60, 0}));
  add(U_EMRLINETO_set(U_POINTL{30, 40}));
  add(U_EMRCLOSEFIGURE_set());
  add(U_EMRENDPATH_set());
  add(U_EMRFILLPATH_set(Rect(0, 0, 0, 0)));
  add(U_EMRMODIFYWORLDTRANSFORM_set(U_XFORM{1, 0, 0, 1, 0, 0}, U_MWT_IDENTITY));
  // A word of text.
  uint32_t font = 0;
  uint16_t* face = U_Utf8ToUtf16le("Arial", 0, nullptr);
  U_LOGFONT logfont = logfont_set(-28, 0, 0, 0, 400, 0, 0, 0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                                  U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH, face);
  std::free(face);
  add(extcreatefontindirectw_set(&font, eht, reinterpret_cast<const char*>(&logfont), nullptr));
  add(selectobject_set(font, eht));
  add(U_EMRSETBKMODE_set(U_TRANSPARENT));
  add(U_EMRSETTEXTALIGN_set(U_TA_BASELINE));
  add(U_EMRSETTEXTCOLOR_set(U_RGB(0, 0, 0)));
  size_t chars = 0;
  uint16_t* text = U_Utf8ToUtf16le("Folio", 0, &chars);
  uint32_t* dx = dx_set(-28, 400, static_cast<uint32_t>(chars));
  char* emrtext =
      emrtext_set(U_POINTL{130, 240}, static_cast<U_NUM_STR>(chars), 2, text, U_ETO_NONE, Rect(0, 0, 0, 0), dx);
  add(U_EMREXTTEXTOUTW_set(Rect(0, 0, 0, 0), U_GM_COMPATIBLE, 1, 1, reinterpret_cast<PU_EMRTEXT>(emrtext)));
  std::free(emrtext);
  std::free(dx);
  std::free(text);
  add(U_EMREOF_set(0, nullptr, et));
  ok = ok && emf_finish(et, eht) == 0;
  emf_free(&et);
  emf_htable_free(&eht);
  return ok;
}

}  // namespace folio::imaging::test

// An EMF built record by record with libUEMF's record builders, an
// independent maker of many of the record types the player draws.
#include <uemf.h>
#include <uemf_utf.h>
#include <uwmf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ByteOrder.h"
#include "tests/imaging/qt/LibEmfDrawing.h"

namespace folio::imaging::test {
namespace {

U_RECTL Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return U_RECTL{Left, Top, Right, Bottom}; }

// A bitmap for libUEMF's records: its BITMAPINFO (owned) and its rows.
struct TBitmap {
  std::unique_ptr<U_BITMAPINFO, decltype(&std::free)> Info{nullptr, &std::free};
  std::vector<char> Bits;
};

// Width x Height pixels of BitCount 1 (Pixel gives 0 or 1), 24 (0xRRGGBB) or
// 32 (0xAARRGGBB, premultiplied), Pixel called top row first; stored bottom-up.
TBitmap MakeBitmap(int Width, int Height, int BitCount, const std::function<uint32_t(int, int)>& Pixel) {
  TBitmap bitmap;
  U_RGBQUAD colors[2] = {rgbquad_set(0, 0, 0, 0), rgbquad_set(255, 255, 255, 0)};
  bitmap.Info.reset(bitmapinfo_set(bitmapinfoheader_set(Width, Height, 1, static_cast<uint16_t>(BitCount), U_BI_RGB, 0,
                                                        3780, 3780, BitCount == 1 ? 2 : 0, 0),
                                   BitCount == 1 ? colors : nullptr));
  const int stride = (Width * BitCount + 31) / 32 * 4;
  bitmap.Bits.assign(static_cast<size_t>(stride) * Height, 0);
  for (int y = 0; y < Height; ++y) {
    char* row = bitmap.Bits.data() + static_cast<ptrdiff_t>(Height - 1 - y) * stride;
    for (int x = 0; x < Width; ++x) {
      const uint32_t v = Pixel(x, y);
      if (BitCount == 1) {
        if (v) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      } else {
        for (int b = 0; b < BitCount / 8; ++b) row[x * (BitCount / 8) + b] = static_cast<char>(v >> (8 * b));
      }
    }
  }
  return bitmap;
}

PU_RGNDATA Region(std::vector<U_RECTL> Rects) {
  U_RECTL bounds = Rects.front();
  for (const U_RECTL& r : Rects) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  return rgndata_set(rgndataheader_set(static_cast<U_NUM_RECTL>(Rects.size()), bounds), Rects.data());
}

constexpr U_XFORM kIdentity{1, 0, 0, 1, 0, 0};

// An EMF being written by libUEMF: the header of a 384 x 256 pixel picture
// (96 per inch, on a reference device of 96 per inch) first, then records
// appended one by one; a record that fails makes Finish false.
class TUemfFile {
public:
  explicit TUemfFile(const std::string& Path) {
    fOk = emf_start(Path.c_str(), 1 << 16, 1 << 14, &fTrack) == 0 && emf_htable_create(128, 128, &fHandles) == 0;
    Add(U_EMRHEADER_set(Rect(0, 0, 383, 255), Rect(0, 0, 10160, 6773), nullptr, 0, nullptr, U_SIZEL{1920, 1440},
                        U_SIZEL{508, 381}, 0));
  }
  ~TUemfFile() {
    if (fTrack) emf_free(&fTrack);
    if (fHandles) emf_htable_free(&fHandles);
  }
  TUemfFile(const TUemfFile&) = delete;
  TUemfFile& operator=(const TUemfFile&) = delete;

  EMFHANDLES* Handles() { return fHandles; }
  // Takes the record (libUEMF frees it).
  void Add(char* Record) {
    if (!fOk || Record == nullptr) {
      std::free(Record);
      fOk = false;
      return;
    }
    fOk = emf_append(reinterpret_cast<U_ENHMETARECORD*>(Record), fTrack, 1) == 0;
  }
  // EMR_EOF, then the file written.
  bool Finish() {
    Add(fOk ? U_EMREOF_set(0, nullptr, fTrack) : nullptr);
    return fOk && emf_finish(fTrack, fHandles) == 0;
  }

private:
  EMFTRACK* fTrack = nullptr;
  EMFHANDLES* fHandles = nullptr;
  bool fOk = false;
};

// A placeable WMF being written by libUEMF: a 384 x 256 pixel picture (96
// units to the inch, the window the same), then records appended one by
// one; a record that fails makes Finish false.
class TUwmfFile {
public:
  explicit TUwmfFile(const std::string& Path) {
    fOk = wmf_start(Path.c_str(), 1 << 16, 1 << 14, &fTrack) == 0 && wmf_htable_create(128, 128, &fHandles) == 0;
    U_PAIRF* size = U_PAIRF_set(4.0f, 8.0f / 3.0f);
    fOk = fOk && wmf_header_append(reinterpret_cast<U_METARECORD*>(U_WMRHEADER_set(size, 96)), fTrack, 1) == 0;
    std::free(size);
    Add(U_WMRSETWINDOWORG_set(U_POINT16{0, 0}));
    Add(U_WMRSETWINDOWEXT_set(U_POINT16{384, 256}));
  }
  ~TUwmfFile() {
    if (fTrack) wmf_free(&fTrack);
    if (fHandles) wmf_htable_free(&fHandles);
  }
  TUwmfFile(const TUwmfFile&) = delete;
  TUwmfFile& operator=(const TUwmfFile&) = delete;

  WMFHANDLES* Handles() { return fHandles; }
  // Takes the record (libUEMF frees it).
  void Add(char* Record) {
    if (!fOk || Record == nullptr) {
      std::free(Record);
      fOk = false;
      return;
    }
    fOk = wmf_append(reinterpret_cast<U_METARECORD*>(Record), fTrack, 1) == 0;
  }
  // An Arial font of that height made and selected, its text drawn
  // transparent on the baseline in Color.
  void SelectArialText(int16_t Height, U_COLORREF Color) {
    uint32_t font = 0;
    U_FONT* logfont = U_FONT_set(Height, 0, 0, 0, 400, 0, 0, 0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                                 U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH, const_cast<char*>("Arial"));
    Add(wcreatefontindirect_set(&font, fHandles, logfont));
    std::free(logfont);
    Add(wselectobject_set(font, fHandles));
    Add(U_WMRSETBKMODE_set(U_TRANSPARENT));
    Add(U_WMRSETTEXTALIGN_set(U_TA_BASELINE));
    Add(U_WMRSETTEXTCOLOR_set(Color));
  }
  // META_EOF, then the file written.
  bool Finish() {
    Add(fOk ? U_WMREOF_set() : nullptr);
    return fOk && wmf_finish(fTrack) == 0;
  }

private:
  WMFTRACK* fTrack = nullptr;
  WMFHANDLES* fHandles = nullptr;
  bool fOk = false;
};

// EMR_MASKBLT made here: libUEMF's builder copies the mask over the start
// of the source's bits. Dest, Size: where and how large (no stretching).
char* MaskBlt(U_POINTL Dest, U_POINTL Size, uint32_t Rop, const TBitmap& Source, const TBitmap& Mask) {
  const auto infoSize = [](const TBitmap& B) {
    return static_cast<uint32_t>(sizeof(U_BITMAPINFOHEADER) + 4 * B.Info->bmiHeader.biClrUsed);
  };
  const uint32_t srcInfo = 128, srcBits = srcInfo + infoSize(Source);
  const uint32_t maskInfo = srcBits + static_cast<uint32_t>(Source.Bits.size());
  const uint32_t maskBits = maskInfo + infoSize(Mask);
  const uint32_t size = maskBits + static_cast<uint32_t>(Mask.Bits.size());
  char* record = static_cast<char*>(std::calloc(size, 1));
  if (record == nullptr) return nullptr;
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  const uint32_t head[] = {U_EMR_MASKBLT,
                           size,
                           0,
                           0,
                           0,
                           0,
                           static_cast<uint32_t>(Dest.x),
                           static_cast<uint32_t>(Dest.y),
                           static_cast<uint32_t>(Size.x),
                           static_cast<uint32_t>(Size.y),
                           Rop,
                           0,
                           0};
  std::memcpy(record, head, sizeof head);
  std::memcpy(record + 52, identity, sizeof identity);
  const uint32_t tail[] = {
      0, U_DIB_RGB_COLORS, srcInfo,  infoSize(Source), srcBits,  static_cast<uint32_t>(Source.Bits.size()), 0,
      0, U_DIB_RGB_COLORS, maskInfo, infoSize(Mask),   maskBits, static_cast<uint32_t>(Mask.Bits.size())};
  std::memcpy(record + 76, tail, sizeof tail);
  std::memcpy(record + srcInfo, Source.Info.get(), infoSize(Source));
  std::memcpy(record + srcBits, Source.Bits.data(), Source.Bits.size());
  std::memcpy(record + maskInfo, Mask.Info.get(), infoSize(Mask));
  std::memcpy(record + maskBits, Mask.Bits.data(), Mask.Bits.size());
  return record;
}

// EMR_POLYDRAW16 made here: libUEMF's builder writes past the buffer it
// allocates for it (one byte short, its last point type lost).
char* PolyDraw16(const U_POINT16* Points, const uint8_t* Types, uint32_t Count) {
  const size_t typesAt = 28 + 4 * static_cast<size_t>(Count), size = (typesAt + Count + 3) & ~size_t{3};
  char* record = static_cast<char*>(std::calloc(size, 1));
  if (record == nullptr) return nullptr;
  const uint32_t fields[] = {U_EMR_POLYDRAW16, static_cast<uint32_t>(size), 0, 0, 0, 0, Count};
  std::memcpy(record, fields, sizeof fields);
  std::memcpy(record + 28, Points, 4 * static_cast<size_t>(Count));
  std::memcpy(record + typesAt, Types, Count);
  return record;
}

// libUEMF writes a WMF palette's entries as blue, green, red after the
// flags byte, the order of the format's documents; GDI and the files it
// writes keep a LOGPALETTE's order, red, green, blue, flags. The entries of
// a META_CREATEPALETTE or META_SETPALENTRIES record (after its start and
// count) are turned round here.
char* PaletteInGdiOrder(char* Record) {
  if (Record == nullptr) return nullptr;
  const uint32_t size = U_wmr_size(reinterpret_cast<const U_METARECORD*>(Record));
  for (uint32_t at = 10; at + 4 <= size; at += 4) std::reverse(Record + at, Record + at + 4);
  return Record;
}

// libUEMF's region object lacks two bytes of the format's: its object count
// is 16 bits where the format has 32, so the scans start two bytes early.
// The count is widened here (the record and the region's size gain a word).
char* RegionInFormatLayout(char* Record) {
  if (Record == nullptr) return nullptr;
  const uint32_t size = U_wmr_size(reinterpret_cast<const U_METARECORD*>(Record));
  char* widened = static_cast<char*>(std::calloc(size + 2, 1));
  if (widened != nullptr) {
    constexpr uint32_t kCountEnd = 6 + 6;  // after the record's header, next-in-chain, type and the short count
    std::memcpy(widened, Record, kCountEnd);
    std::memcpy(widened + kCountEnd + 2, Record + kCountEnd, size - kCountEnd);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(widened);
    folio::StoreLE32(bytes, (size + 2) / 2);
    constexpr size_t kRegionSizeAt = kCountEnd + 2;  // the region's size in bytes, header included
    folio::StoreLE16(bytes + kRegionSizeAt, static_cast<uint16_t>(folio::LoadLE16(bytes + kRegionSizeAt) + 2));
  }
  std::free(Record);
  return widened;
}

// A rectangular region (one scan of one pair) made in File; its handle.
// libUEMF writes a mode word into META_FLOODFILL, which has none (its
// colour and point follow the function); the word is taken out here.
char* FloodFillInFormatLayout(char* Record) {
  if (Record == nullptr) return nullptr;
  const uint32_t size = U_wmr_size(reinterpret_cast<const U_METARECORD*>(Record));
  std::memmove(Record + 6, Record + 8, size - 8);
  StoreLE32(reinterpret_cast<uint8_t*>(Record), (size - 2) / 2);
  return Record;
}

// libUEMF writes some records under another record's function:
// SETVIEWPORTEXT as SETWINDOWEXT (0x020C) and SETTEXTJUSTIFICATION as
// SETBKMODE (0x0102). The format's function is put back here.
char* WithFunction(char* Record, uint16_t Function) {
  if (Record != nullptr) StoreLE16(reinterpret_cast<uint8_t*>(Record) + 4, Function);
  return Record;
}

// libUEMF writes META_EXTTEXTOUT's rectangle bottom, right, top, left, as
// the shape records order their words; the format's rectangle there is a
// Rect object, left, top, right, bottom, which GDI and libwmf read.
char* TextRectInFormatOrder(char* Record) {
  if (Record == nullptr) return nullptr;
  for (int i = 0; i < 2; ++i) {
    char* first = Record + 14 + 2 * i;
    char* last = Record + 20 - 2 * i;
    std::swap_ranges(first, first + 2, last);
  }
  return Record;
}

uint32_t RegionOf(TUwmfFile& File, U_RECT16 Box) {
  // One scan (count, top, bottom, left, right, count) and a spare word:
  // libUEMF reads two bytes past the scans the size gives (it copies the
  // size less 18 bytes, though its header is 20), which it then leaves out.
  const uint16_t scan[] = {2,
                           static_cast<uint16_t>(Box.top),
                           static_cast<uint16_t>(Box.bottom),
                           static_cast<uint16_t>(Box.left),
                           static_cast<uint16_t>(Box.right),
                           2,
                           0};
  constexpr int16_t kScanBytes = 12;
  // The size counts libUEMF's 20-byte header; the scans follow it.
  U_REGION* region = U_REGION_set(20 + kScanBytes, 1, 2, Box, const_cast<uint16_t*>(scan));
  uint32_t handle = 0;
  File.Add(RegionInFormatLayout(wcreateregion_set(&handle, File.Handles(), region)));
  std::free(region);
  return handle;
}

}  // namespace

bool WriteLibUemfDrawing(const std::string& Path) {
  TUemfFile file(Path);
  EMFHANDLES* eht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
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
  return file.Finish();
}

bool WriteLibUemfRecordTable(const std::string& Path) {
  TUemfFile file(Path);
  EMFHANDLES* eht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  uint32_t nullPen = 0;
  add(createpen_set(&nullPen, eht, U_LOGPEN{U_PS_NULL, U_POINT{0, 0}, U_RGB(0, 0, 0)}));
  add(selectobject_set(nullPen, eht));
  const auto brushOf = [&](U_LOGBRUSH Brush) {
    uint32_t handle = 0;
    add(createbrushindirect_set(&handle, eht, Brush));
    return handle;
  };
  const auto selectBrush = [&](uint32_t Handle) { add(selectobject_set(Handle, eht)); };

  // Gradients: a rectangle shaded left to right, a triangle between three colours.
  U_TRIVERTEX rectVertices[2] = {{8, 8, 0xFF00, 0x2000, 0x2000, 0}, {88, 78, 0x2000, 0x2000, 0xFF00, 0}};
  const uint32_t rectObject[2] = {0, 1};
  add(U_EMRGRADIENTFILL_set(Rect(8, 8, 88, 78), 2, 1, U_GRADIENT_FILL_RECT_H, rectVertices, rectObject));
  U_TRIVERTEX triangleVertices[3] = {{100, 8, 0xFF00, 0, 0, 0}, {180, 8, 0, 0xFF00, 0, 0}, {100, 78, 0, 0, 0xFF00, 0}};
  const uint32_t triangleObject[3] = {0, 1, 2};
  add(U_EMRGRADIENTFILL_set(Rect(100, 8, 180, 78), 3, 1, U_GRADIENT_FILL_TRIANGLE, triangleVertices, triangleObject));

  // Regions: an L filled green, a frame of 4 pixels, an inverted square over
  // a painted one.
  const uint32_t green = brushOf(U_LOGBRUSH{U_BS_SOLID, U_RGB(20, 160, 40), 0});
  const uint32_t black = brushOf(U_LOGBRUSH{U_BS_SOLID, U_RGB(0, 0, 0), 0});
  PU_RGNDATA region = Region({Rect(196, 8, 276, 40), Rect(196, 40, 230, 78)});
  add(U_EMRFILLRGN_set(Rect(196, 8, 276, 78), green, region));
  std::free(region);
  region = Region({Rect(290, 8, 376, 78)});
  add(U_EMRFRAMERGN_set(Rect(290, 8, 376, 78), black, U_SIZEL{4, 4}, region));
  std::free(region);
  const uint32_t orange = brushOf(U_LOGBRUSH{U_BS_SOLID, U_RGB(240, 140, 20), 0});
  selectBrush(orange);
  region = Region({Rect(306, 24, 360, 62)});
  add(U_EMRPAINTRGN_set(region));
  std::free(region);
  region = Region({Rect(320, 34, 346, 52)});
  add(U_EMRINVERTRGN_set(region));
  std::free(region);

  // Brushes: a hatch, a DIB pattern of 4-pixel squares, a monochrome pattern.
  selectBrush(brushOf(U_LOGBRUSH{U_BS_HATCHED, U_RGB(200, 0, 0), U_HS_DIAGCROSS}));
  add(U_EMRRECTANGLE_set(Rect(8, 90, 88, 130)));
  const TBitmap checker =
      MakeBitmap(8, 8, 24, [](int x, int y) { return ((x / 4 + y / 4) % 2) ? 0x2040C0u : 0xF0E060u; });
  uint32_t pattern = 0;
  add(createdibpatternbrushpt_set(&pattern, eht, U_DIB_RGB_COLORS, checker.Info.get(),
                                  static_cast<uint32_t>(checker.Bits.size()), checker.Bits.data()));
  selectBrush(pattern);
  add(U_EMRRECTANGLE_set(Rect(8, 134, 88, 172)));
  const TBitmap stripes = MakeBitmap(8, 8, 1, [](int, int y) { return (y / 2) % 2u; });
  uint32_t mono = 0;
  add(createmonobrush_set(&mono, eht, U_DIB_RGB_COLORS, stripes.Info.get(), static_cast<uint32_t>(stripes.Bits.size()),
                          stripes.Bits.data()));
  add(U_EMRSETTEXTCOLOR_set(U_RGB(0, 90, 0)));
  add(U_EMRSETBKCOLOR_set(U_RGB(200, 240, 200)));
  selectBrush(mono);
  add(U_EMRRECTANGLE_set(Rect(100, 90, 180, 130)));

  // Blits: a mask that keeps a disc of the source, a parallelogram, device bits.
  const TBitmap halves = MakeBitmap(64, 64, 24, [](int x, int) { return x < 32 ? 0xE08020u : 0x8020C0u; });
  const TBitmap disc =
      MakeBitmap(64, 64, 1, [](int x, int y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) < 30 * 30 ? 1u : 0u; });
  add(MaskBlt(U_POINTL{196, 96}, U_POINTL{64, 64}, 0xAACC0020, halves, disc));
  U_POINTL corners[3] = {{300, 110}, {360, 90}, {316, 170}};
  add(U_EMRPLGBLT_set(Rect(300, 90, 376, 170), corners, U_POINTL{0, 0}, U_POINTL{64, 64}, kIdentity, U_RGB(0, 0, 0),
                      U_DIB_RGB_COLORS, U_POINTL{0, 0}, U_DIB_RGB_COLORS, halves.Info.get(),
                      static_cast<uint32_t>(halves.Bits.size()), const_cast<char*>(halves.Bits.data()), nullptr, 0,
                      nullptr));
  const TBitmap bands = MakeBitmap(64, 40, 24, [](int, int y) { return y < 20 ? 0x3060F0u : 0xF0D020u; });
  add(U_EMRSETDIBITSTODEVICE_set(Rect(100, 140, 164, 180), U_POINTL{100, 140}, U_POINTL{0, 0}, U_POINTL{64, 40},
                                 U_DIB_RGB_COLORS, 0, 40, bands.Info.get(), static_cast<uint32_t>(bands.Bits.size()),
                                 const_cast<char*>(bands.Bits.data())));

  // Per-pixel alpha over a dark square: red fading out left to right.
  selectBrush(black);
  add(U_EMRRECTANGLE_set(Rect(8, 184, 88, 250)));
  const TBitmap fading = MakeBitmap(64, 48, 32, [](int x, int) {
    const uint32_t a = 255 - static_cast<uint32_t>(x) * 4;
    return (a << 24) | (a << 16);
  });
  add(U_EMRALPHABLEND_set(Rect(16, 192, 80, 240), U_POINTL{16, 192}, U_POINTL{64, 48}, U_POINTL{0, 0}, U_POINTL{64, 48},
                          kIdentity, U_RGB(0, 0, 0), U_DIB_RGB_COLORS, U_BLEND{0, 0, 255, 1}, fading.Info.get(),
                          static_cast<uint32_t>(fading.Bits.size()), const_cast<char*>(fading.Bits.data())));

  // Lines: a wide pen through POLYDRAW16 and ANGLEARC, dashed and user-styled pens.
  uint32_t wide = 0;
  add(createpen_set(&wide, eht, U_LOGPEN{U_PS_SOLID, U_POINT{6, 6}, U_RGB(30, 30, 120)}));
  add(selectobject_set(wide, eht));
  const U_POINT16 drawn[] = {{196, 190}, {260, 190}, {280, 220}, {230, 260},
                             {200, 230}, {196, 250}, {214, 214}, {236, 214}};
  const uint8_t types[] = {U_PT_MOVETO,   U_PT_LINETO,   U_PT_BEZIERTO,
                           U_PT_BEZIERTO, U_PT_BEZIERTO, U_PT_LINETO | U_PT_CLOSEFIGURE,
                           U_PT_MOVETO,   U_PT_LINETO};
  add(PolyDraw16(drawn, types, 8));
  add(U_EMRMOVETOEX_set(U_POINTL{100, 240}));
  add(U_EMRANGLEARC_set(U_POINTL{140, 225}, 20, 200, 220));
  U_STYLEENTRY dashes[2] = {24, 8};
  PU_EXTLOGPEN styled =
      extlogpen_set(U_PS_GEOMETRIC | U_PS_DASH | U_PS_ENDCAP_FLAT, 4, U_BS_SOLID, U_RGB(160, 0, 80), 0, 0, nullptr);
  uint32_t dashed = 0;
  add(extcreatepen_set(&dashed, eht, nullptr, 0, nullptr, styled));
  std::free(styled);
  add(selectobject_set(dashed, eht));
  add(U_EMRMOVETOEX_set(U_POINTL{296, 190}));
  add(U_EMRLINETO_set(U_POINTL{376, 190}));
  styled = extlogpen_set(U_PS_GEOMETRIC | U_PS_USERSTYLE | U_PS_ENDCAP_FLAT, 4, U_BS_SOLID, U_RGB(0, 100, 160), 0, 2,
                         dashes);
  uint32_t user = 0;
  add(extcreatepen_set(&user, eht, nullptr, 0, nullptr, styled));
  std::free(styled);
  add(selectobject_set(user, eht));
  add(U_EMRMOVETOEX_set(U_POINTL{296, 204}));
  add(U_EMRLINETO_set(U_POINTL{376, 204}));

  // A square drawn through R2_XORPEN. (EMR_SMALLTEXTOUT is left out:
  // emf2svg-conv refuses a file that holds one.)
  add(selectobject_set(nullPen, eht));
  selectBrush(orange);
  add(U_EMRSETROP2_set(U_R2_XORPEN));
  add(U_EMRRECTANGLE_set(Rect(340, 214, 376, 250)));
  add(U_EMRSETROP2_set(U_R2_COPYPEN));

  return file.Finish();
}

bool WriteLibUemfRasterOperations(const std::string& Path) {
  TUemfFile file(Path);
  EMFHANDLES* eht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  uint32_t nullPen = 0;
  add(createpen_set(&nullPen, eht, U_LOGPEN{U_PS_NULL, U_POINT{0, 0}, U_RGB(0, 0, 0)}));
  add(selectobject_set(nullPen, eht));
  const auto brushOf = [&](U_COLORREF Color) {
    uint32_t handle = 0;
    add(createbrushindirect_set(&handle, eht, U_LOGBRUSH{U_BS_SOLID, Color, 0}));
    return handle;
  };
  // The destination: a blue band over a light yellow ground.
  add(selectobject_set(brushOf(U_RGB(250, 240, 170)), eht));
  add(U_EMRRECTANGLE_set(Rect(0, 0, 384, 256)));
  add(selectobject_set(brushOf(U_RGB(40, 80, 200)), eht));
  add(U_EMRRECTANGLE_set(Rect(0, 40, 384, 72)));
  add(U_EMRRECTANGLE_set(Rect(0, 140, 384, 172)));

  // A source of a red disc on white with a black corner, blitted by each
  // raster operation; the pattern-only ones fill with a green brush.
  const TBitmap disc = MakeBitmap(48, 48, 24, [](int x, int y) {
    if (x < 12 && y < 12) return 0x000000u;
    return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 18 * 18 ? 0xD02020u : 0xFFFFFFu;
  });
  add(selectobject_set(brushOf(U_RGB(20, 160, 60)), eht));
  const uint32_t rops[] = {U_SRCCOPY,    U_SRCAND,     U_SRCPAINT,  U_SRCINVERT, U_SRCERASE,
                           U_NOTSRCCOPY, U_MERGEPAINT, U_MERGECOPY, U_DSTINVERT, 0x00AA0029,
                           U_PATCOPY,    U_PATINVERT,  U_BLACKNESS, U_WHITENESS, U_PATPAINT};
  int i = 0;
  for (const uint32_t rop : rops) {
    const int32_t x = 6 + (i % 8) * 47, y = 32 + (i / 8) * 100;
    const uint32_t index = (rop >> 16) & 0xFF;
    const bool sourced = ((index & 0xCC) >> 2) != (index & 0x33);
    if (sourced)
      add(U_EMRBITBLT_set(Rect(x, y, x + 48, y + 48), U_POINTL{x, y}, U_POINTL{48, 48}, U_POINTL{0, 0}, kIdentity,
                          U_RGB(255, 255, 255), U_DIB_RGB_COLORS, rop, disc.Info.get(),
                          static_cast<uint32_t>(disc.Bits.size()), const_cast<char*>(disc.Bits.data())));
    else
      add(U_EMRBITBLT_set(Rect(x, y, x + 48, y + 48), U_POINTL{x, y}, U_POINTL{48, 48}, U_POINTL{0, 0}, kIdentity,
                          U_RGB(255, 255, 255), U_DIB_RGB_COLORS, rop, nullptr, 0, nullptr));
    ++i;
  }

  // The classic transparent blit: a mask (black disc on white) ANDed, then
  // the picture (the disc on black) ORed; a mask blit keeping the
  // destination outside a disc; a blit that keys white out.
  const TBitmap mask = MakeBitmap(48, 48, 24, [](int x, int y) {
    return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 18 * 18 ? 0x000000u : 0xFFFFFFu;
  });
  const TBitmap picture = MakeBitmap(48, 48, 24, [](int x, int y) {
    return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 18 * 18 ? (x < 24 ? 0xE08020u : 0x8020C0u) : 0x000000u;
  });
  const auto blit = [&](int32_t X, int32_t Y, uint32_t Rop, const TBitmap& B) {
    add(U_EMRSTRETCHBLT_set(Rect(X, Y, X + 48, Y + 48), U_POINTL{X, Y}, U_POINTL{48, 48}, U_POINTL{0, 0},
                            U_POINTL{48, 48}, kIdentity, U_RGB(255, 255, 255), U_DIB_RGB_COLORS, Rop, B.Info.get(),
                            static_cast<uint32_t>(B.Bits.size()), const_cast<char*>(B.Bits.data())));
  };
  blit(8, 196, U_SRCAND, mask);
  blit(8, 196, U_SRCPAINT, picture);
  const TBitmap halves = MakeBitmap(48, 48, 24, [](int x, int) { return x < 24 ? 0xE08020u : 0x8020C0u; });
  const TBitmap ring =
      MakeBitmap(48, 48, 1, [](int x, int y) { return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 18 * 18 ? 1u : 0u; });
  add(MaskBlt(U_POINTL{62, 196}, U_POINTL{48, 48}, 0xAACC0020, halves, ring));
  const TBitmap keyed = MakeBitmap(48, 48, 24, [](int x, int y) {
    return (x - 24) * (x - 24) + (y - 24) * (y - 24) < 18 * 18 ? 0x20A0D0u : 0xFFFFFFu;
  });
  add(U_EMRTRANSPARENTBLT_set(Rect(116, 196, 164, 244), U_POINTL{116, 196}, U_POINTL{48, 48}, U_POINTL{0, 0},
                              U_POINTL{48, 48}, kIdentity, U_RGB(255, 255, 255), U_DIB_RGB_COLORS, 0xFFFFFFu,
                              keyed.Info.get(), static_cast<uint32_t>(keyed.Bits.size()),
                              const_cast<char*>(keyed.Bits.data())));
  // Half-transparent: the whole picture at constant alpha 128.
  add(U_EMRALPHABLEND_set(Rect(170, 196, 218, 244), U_POINTL{170, 196}, U_POINTL{48, 48}, U_POINTL{0, 0},
                          U_POINTL{48, 48}, kIdentity, U_RGB(0, 0, 0), U_DIB_RGB_COLORS, U_BLEND{0, 0, 128, 0},
                          halves.Info.get(), static_cast<uint32_t>(halves.Bits.size()),
                          const_cast<char*>(halves.Bits.data())));
  // A monochrome source ANDed: its black bits darken, its white ones keep.
  const TBitmap checker = MakeBitmap(48, 48, 1, [](int x, int y) { return ((x / 12 + y / 12) % 2) ? 1u : 0u; });
  blit(224, 196, U_SRCAND, checker);
  blit(278, 196, U_SRCINVERT, checker);
  return file.Finish();
}

bool WriteLibUemfGradientsAndBlends(const std::string& Path) {
  TUemfFile file(Path);
  EMFHANDLES* eht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  // Hundredths of a millimetre, as office programs write: 10160 x 6773
  // units over the 384 x 256 pixels.
  add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{10160, 6773}));
  add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{384, 256}));
  uint32_t nullPen = 0, dark = 0;
  add(createpen_set(&nullPen, eht, U_LOGPEN{U_PS_NULL, U_POINT{0, 0}, U_RGB(0, 0, 0)}));
  add(selectobject_set(nullPen, eht));
  add(createbrushindirect_set(&dark, eht, U_LOGBRUSH{U_BS_SOLID, U_RGB(30, 30, 60), 0}));
  add(selectobject_set(dark, eht));
  // A dark ellipse, then a gradient clipped to the same ellipse over it.
  add(U_EMRELLIPSE_set(Rect(300, 300, 4800, 3300)));
  add(U_EMRSAVEDC_set());
  add(U_EMRBEGINPATH_set());
  add(U_EMRELLIPSE_set(Rect(300, 300, 4800, 3300)));
  add(U_EMRENDPATH_set());
  add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
  U_TRIVERTEX across[2] = {{300, 300, 0xFF00, 0x2000, 0x2000, 0}, {4800, 3300, 0xFF00, 0xF000, 0x2000, 0}};
  const uint32_t rect[2] = {0, 1};
  add(U_EMRGRADIENTFILL_set(Rect(300, 300, 4800, 3300), 2, 1, U_GRADIENT_FILL_RECT_H, across, rect));
  add(U_EMRRESTOREDC_set(-1));
  // A vertical gradient and two triangles of a mesh.
  U_TRIVERTEX down[2] = {{5300, 300, 0x2000, 0x4000, 0xF000, 0}, {9800, 3300, 0xF000, 0xF000, 0xF000, 0}};
  add(U_EMRGRADIENTFILL_set(Rect(5300, 300, 9800, 3300), 2, 1, U_GRADIENT_FILL_RECT_V, down, rect));
  U_TRIVERTEX mesh[4] = {{300, 3700, 0xFF00, 0, 0, 0},
                         {4800, 3700, 0, 0xFF00, 0, 0},
                         {300, 6500, 0, 0, 0xFF00, 0},
                         {4800, 6500, 0xFF00, 0xFF00, 0, 0}};
  const uint32_t triangles[6] = {0, 1, 2, 1, 3, 2};
  add(U_EMRGRADIENTFILL_set(Rect(300, 3700, 4800, 6500), 4, 2, U_GRADIENT_FILL_TRIANGLE, mesh, triangles));
  // Blends over a dark ellipse: per-pixel alpha fading across, and the
  // whole picture at constant alpha.
  add(U_EMRELLIPSE_set(Rect(5300, 3700, 9800, 6500)));
  const TBitmap fading = MakeBitmap(64, 48, 32, [](int x, int) {
    const uint32_t a = static_cast<uint32_t>(x) * 4;
    return (a << 24) | (a << 8) | ((a * 200 / 255) << 16);  // premultiplied green and red
  });
  add(U_EMRALPHABLEND_set(Rect(5500, 3900, 7500, 6300), U_POINTL{5500, 3900}, U_POINTL{2000, 2400}, U_POINTL{0, 0},
                          U_POINTL{64, 48}, kIdentity, U_RGB(0, 0, 0), U_DIB_RGB_COLORS, U_BLEND{0, 0, 255, 1},
                          fading.Info.get(), static_cast<uint32_t>(fading.Bits.size()),
                          const_cast<char*>(fading.Bits.data())));
  const TBitmap halves = MakeBitmap(64, 48, 24, [](int x, int) { return x < 32 ? 0xF0F0F0u : 0xF0C020u; });
  add(U_EMRALPHABLEND_set(Rect(7600, 3900, 9600, 6300), U_POINTL{7600, 3900}, U_POINTL{2000, 2400}, U_POINTL{0, 0},
                          U_POINTL{64, 48}, kIdentity, U_RGB(0, 0, 0), U_DIB_RGB_COLORS, U_BLEND{0, 0, 128, 0},
                          halves.Info.get(), static_cast<uint32_t>(halves.Bits.size()),
                          const_cast<char*>(halves.Bits.data())));
  return file.Finish();
}

bool WriteLibUemfWmfBrushes(const std::string& Path) {
  TUwmfFile file(Path);
  WMFHANDLES* wht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  uint32_t pen = 0, brush = 0;
  add(wcreatepenindirect_set(&pen, wht, U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0))));
  add(wselectobject_set(pen, wht));
  // A hatch, a DIB pattern of 4-pixel squares, a monochrome device bitmap.
  add(wcreatebrushindirect_set(&brush, wht, U_WLOGBRUSH_set(U_BS_HATCHED, U_RGB(200, 0, 0), U_HS_DIAGCROSS)));
  add(wselectobject_set(brush, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{8, 8, 120, 120}));
  const TBitmap checker =
      MakeBitmap(8, 8, 24, [](int x, int y) { return ((x / 4 + y / 4) % 2) ? 0x2040C0u : 0xF0E060u; });
  uint32_t pattern = 0;
  add(wcreatedibpatternbrush_srcdib_set(&pattern, wht, U_DIB_RGB_COLORS, checker.Info.get(),
                                        static_cast<uint32_t>(checker.Bits.size()), checker.Bits.data()));
  add(wselectobject_set(pattern, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{136, 8, 248, 120}));
  char stripes[16];
  for (int row = 0; row < 8; ++row) {
    stripes[2 * row] = static_cast<char>((row / 2) % 2 ? 0xFF : 0x00);
    stripes[2 * row + 1] = 0;
  }
  U_BITMAP16* bitmap16 = U_BITMAP16_set(0, 8, 8, 2, 1, stripes);
  uint32_t mono = 0;
  add(wcreatepatternbrush_set(&mono, wht, bitmap16, stripes));
  std::free(bitmap16);
  add(U_WMRSETTEXTCOLOR_set(U_RGB(0, 90, 0)));
  add(U_WMRSETBKCOLOR_set(U_RGB(200, 240, 200)));
  add(wselectobject_set(mono, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{264, 8, 376, 120}));
  // A solid triangle under the three.
  uint32_t solid = 0;
  add(wcreatebrushindirect_set(&solid, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(30, 60, 220), 0)));
  add(wselectobject_set(solid, wht));
  const U_POINT16 triangle[] = {{40, 248}, {192, 140}, {344, 248}};
  add(U_WMRPOLYGON_set(3, triangle));
  return file.Finish();
}

bool WriteLibUemfWmfShapes(const std::string& Path) {
  TUwmfFile file(Path);
  WMFHANDLES* wht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  uint32_t pen = 0, brush = 0;
  const auto solidBrush = [&](U_COLORREF Color) {
    if (brush) add(wdeleteobject_set(&brush, wht));
    add(wcreatebrushindirect_set(&brush, wht, U_WLOGBRUSH_set(U_BS_SOLID, Color, 0)));
    add(wselectobject_set(brush, wht));
  };
  const auto usePen = [&](uint16_t Style, uint16_t Width, U_COLORREF Color) {
    if (pen) add(wdeleteobject_set(&pen, wht));
    add(wcreatepenindirect_set(&pen, wht, U_PEN_set(Style, Width, Color)));
    add(wselectobject_set(pen, wht));
  };
  usePen(U_PS_SOLID, 4, U_RGB(0, 0, 0));
  solidBrush(U_RGB(220, 30, 30));
  add(U_WMRRECTANGLE_set(U_RECT16{10, 10, 110, 80}));
  solidBrush(U_RGB(30, 60, 220));
  add(U_WMRELLIPSE_set(U_RECT16{130, 10, 230, 80}));
  solidBrush(U_RGB(30, 160, 30));
  add(U_WMRROUNDRECT_set(30, 30, U_RECT16{250, 10, 370, 80}));
  solidBrush(U_RGB(230, 160, 20));
  add(U_WMRPIE_set(U_POINT16{110, 140}, U_POINT16{60, 90}, U_RECT16{10, 90, 110, 190}));
  add(U_WMRCHORD_set(U_POINT16{230, 110}, U_POINT16{130, 110}, U_RECT16{130, 90, 230, 190}));
  usePen(U_PS_SOLID, 3, U_RGB(96, 32, 128));
  add(U_WMRARC_set(U_POINT16{370, 140}, U_POINT16{250, 140}, U_RECT16{250, 90, 370, 190}));
  // Lines: a polyline, a move and two lines, a polygon with a square hole
  // (alternate filling) under a clip that cuts its right part.
  const U_POINT16 zigzag[] = {{10, 250}, {40, 200}, {70, 250}, {100, 200}};
  add(U_WMRPOLYLINE_set(4, zigzag));
  add(U_WMRMOVETO_set(U_POINT16{110, 250}));
  add(U_WMRLINETO_set(U_POINT16{140, 200}));
  add(U_WMRLINETO_set(U_POINT16{170, 250}));
  // A cosmetic dashed line: 18 pixels on, 6 off.
  usePen(U_PS_DASH, 1, U_RGB(0, 0, 0));
  add(U_WMRMOVETO_set(U_POINT16{250, 190}));
  add(U_WMRLINETO_set(U_POINT16{370, 190}));
  usePen(U_PS_NULL, 0, U_RGB(0, 0, 0));
  solidBrush(U_RGB(120, 40, 160));
  add(U_WMRSAVEDC_set());
  add(U_WMRINTERSECTCLIPRECT_set(U_RECT16{180, 196, 260, 256}));
  add(U_WMREXCLUDECLIPRECT_set(U_RECT16{180, 196, 196, 212}));
  add(U_WMRSETPOLYFILLMODE_set(U_ALTERNATE));
  const U_POINT16 squares[] = {{180, 196}, {280, 196}, {280, 250}, {180, 250},
                               {200, 210}, {260, 210}, {260, 236}, {200, 236}};
  const uint16_t counts[] = {4, 4};
  add(U_WMRPOLYPOLYGON_set(2, counts, squares));
  add(U_WMRRESTOREDC_set(-1));
  // The window set anew (half size: a triangle at 290..330, 200..250),
  // then moved and scaled (a quarter: one at 340..360, 200..225).
  add(U_WMRSAVEDC_set());
  add(U_WMRSETWINDOWORG_set(U_POINT16{-580, -400}));
  add(U_WMRSETWINDOWEXT_set(U_POINT16{768, 512}));
  solidBrush(U_RGB(20, 150, 150));
  const U_POINT16 triangle[] = {{0, 100}, {40, 0}, {80, 100}};
  add(U_WMRPOLYGON_set(3, triangle));
  add(U_WMROFFSETWINDOWORG_set(U_POINT16{-780, -400}));
  add(U_WMRSCALEWINDOWEXT_set(U_POINT16{1, 1}, U_POINT16{2, 2}));
  add(U_WMRPOLYGON_set(3, triangle));
  add(U_WMRRESTOREDC_set(-1));
  for (int16_t x = 300; x < 380; x += 4) add(U_WMRSETPIXEL_set(U_RGB(200, 0, 0), U_POINT16{x, 252}));
  // Text: TEXTOUT, and EXTTEXTOUT with its own advances.
  file.SelectArialText(-28, U_RGB(0, 0, 0));
  add(U_WMRTEXTOUT_set(U_POINT16{20, 130}, const_cast<char*>("Wmf")));
  const int16_t dx[] = {18, 18, 18, 18, 18};
  add(U_WMREXTTEXTOUT_set(U_POINT16{262, 180}, 5, 0, "Folio", const_cast<int16_t*>(dx), U_RECT16{0, 0, 0, 0}));
  return file.Finish();
}

bool WriteLibUemfWmfRecordTable(const std::string& Path) {
  TUwmfFile file(Path);
  WMFHANDLES* wht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  uint32_t nullPen = 0;
  add(wcreatepenindirect_set(&nullPen, wht, U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0))));
  add(wselectobject_set(nullPen, wht));
  const auto brushOf = [&](U_COLORREF Color) {
    uint32_t handle = 0;
    add(wcreatebrushindirect_set(&handle, wht, U_WLOGBRUSH_set(U_BS_SOLID, Color, 0)));
    return handle;
  };

  // Bitmaps: a device-independent blit, a stretched one, STRETCHDIB of a
  // 4-bit bitmap, a pattern blit with the brush.
  const TBitmap halves = MakeBitmap(32, 32, 24, [](int x, int) { return x < 16 ? 0xE08020u : 0x8020C0u; });
  add(U_WMRDIBBITBLT_set(U_POINT16{8, 8}, U_POINT16{32, 32}, U_POINT16{0, 0}, U_SRCCOPY, halves.Info.get(),
                         static_cast<uint32_t>(halves.Bits.size()), halves.Bits.data()));
  add(U_WMRDIBSTRETCHBLT_set(U_POINT16{48, 8}, U_POINT16{64, 72}, U_POINT16{0, 0}, U_POINT16{32, 32}, U_SRCCOPY,
                             halves.Info.get(), static_cast<uint32_t>(halves.Bits.size()), halves.Bits.data()));
  const TBitmap bands = MakeBitmap(16, 16, 24, [](int, int y) { return y < 8 ? 0x3060F0u : 0xF0D020u; });
  add(U_WMRSTRETCHDIB_set(U_POINT16{120, 8}, U_POINT16{64, 72}, U_POINT16{0, 0}, U_POINT16{16, 16}, U_DIB_RGB_COLORS,
                          U_SRCCOPY, bands.Info.get(), static_cast<uint32_t>(bands.Bits.size()), bands.Bits.data()));
  const uint32_t teal = brushOf(U_RGB(20, 150, 150));
  add(wselectobject_set(teal, wht));
  add(U_WMRPATBLT_set(U_POINT16{192, 8}, U_POINT16{40, 72}, U_PATCOPY));

  // A palette, selected and realized; a brush of PALETTEINDEX(1), then the
  // entry set again and a second brush of it (PALETTEINDEX(1): 1 in the high byte).
  U_PLTNTRY entries[2] = {U_PLTNTRY_set(U_RGB(0, 0, 0)), U_PLTNTRY_set(U_RGB(16, 128, 240))};
  U_PALETTE* palette = U_PLTENTRY_set(0x300, 2, entries);
  uint32_t paletteHandle = 0;
  add(PaletteInGdiOrder(wcreatepalette_set(&paletteHandle, wht, palette)));
  std::free(palette);
  add(U_WMRSELECTPALETTE_set(static_cast<uint16_t>(paletteHandle)));
  add(U_WMRREALIZEPALETTE_set());
  add(wselectobject_set(brushOf(U_COLORREF{1, 0, 0, 1}), wht));
  add(U_WMRRECTANGLE_set(U_RECT16{240, 8, 300, 80}));
  entries[1] = U_PLTNTRY_set(U_RGB(0, 200, 60));
  palette = U_PLTENTRY_set(1, 1, &entries[1]);
  add(PaletteInGdiOrder(U_WMRSETPALENTRIES_set(palette)));
  std::free(palette);
  add(wselectobject_set(brushOf(U_COLORREF{1, 0, 0, 1}), wht));
  add(U_WMRRECTANGLE_set(U_RECT16{308, 8, 376, 80}));

  // Regions: filled, framed, painted with the brush, inverted over it, and
  // one selected as the clip of a rectangle larger than it.
  const uint32_t red = brushOf(U_RGB(220, 30, 30)), black = brushOf(U_RGB(0, 0, 0));
  add(wselectobject_set(red, wht));
  add(U_WMRFILLREGION_set(static_cast<uint16_t>(RegionOf(file, {10, 96, 70, 160})), static_cast<uint16_t>(red)));
  add(U_WMRFRAMEREGION_set(static_cast<uint16_t>(RegionOf(file, {84, 96, 150, 160})), static_cast<uint16_t>(black), 4,
                           4));
  const uint32_t blue = brushOf(U_RGB(30, 60, 220));
  add(wselectobject_set(blue, wht));
  add(U_WMRPAINTREGION_set(static_cast<uint16_t>(RegionOf(file, {164, 96, 230, 160}))));
  add(U_WMRINVERTREGION_set(static_cast<uint16_t>(RegionOf(file, {180, 112, 214, 144}))));
  add(U_WMRSAVEDC_set());
  add(U_WMRSELECTCLIPREGION_set(static_cast<uint16_t>(RegionOf(file, {260, 110, 340, 150}))));
  add(wselectobject_set(red, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{244, 96, 376, 170}));
  add(U_WMRRESTOREDC_set(-1));

  // R2_XORPEN: a blue square over a red one, and past it onto white.
  add(wselectobject_set(red, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{10, 180, 90, 250}));
  add(wselectobject_set(blue, wht));
  add(U_WMRSETROP2_set(U_R2_XORPEN));
  add(U_WMRRECTANGLE_set(U_RECT16{50, 200, 130, 250}));
  add(U_WMRSETROP2_set(U_R2_COPYPEN));

  // Device bitmaps: BITBLT of 16 x 16 of 4 bits (the 16 colours' red, then
  // blue), STRETCHBLT of a 2 x 2 monochrome checker, its 0 bits in the text
  // colour and its 1 bits in the background colour.
  char nibbles[16 * 8];
  for (int row = 0; row < 16; ++row)
    for (int b = 0; b < 8; ++b) nibbles[row * 8 + b] = static_cast<char>(b < 4 ? 0x99 : 0xCC);
  U_BITMAP16* colours = U_BITMAP16_set(0, 16, 16, 2, 4, nibbles);
  add(U_WMRBITBLT_set(U_POINT16{150, 180}, U_POINT16{16, 16}, U_POINT16{0, 0}, U_SRCCOPY, colours));
  std::free(colours);
  const char checker[4] = {0x40, 0, static_cast<char>(0x80), 0};
  U_BITMAP16* mono = U_BITMAP16_set(0, 2, 2, 2, 1, checker);
  add(U_WMRSETTEXTCOLOR_set(U_RGB(0, 160, 0)));
  add(U_WMRSETBKCOLOR_set(U_RGB(250, 220, 0)));
  add(U_WMRSTRETCHBLT_set(U_POINT16{200, 180}, U_POINT16{40, 40}, U_POINT16{0, 0}, U_POINT16{2, 2}, U_SRCCOPY, mono));
  std::free(mono);
  return file.Finish();
}

bool WriteLibUemfWmfSpacedText(const std::string& Path) {
  TUwmfFile file(Path);
  WMFHANDLES* wht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  // The window twice as wide as the picture and a third taller: a logical
  // unit is half a pixel across and three quarters of one down.
  add(U_WMRSETWINDOWEXT_set(U_POINT16{768, 341}));
  file.SelectArialText(-30, U_RGB(20, 20, 120));
  // Plain, with explicit advances of 26 units (no rectangle, which the
  // record then leaves out), with 8 units of character extra, and
  // justified by 120 units over its breaks.
  add(U_WMRTEXTOUT_set(U_POINT16{20, 50}, const_cast<char*>("Tiny Pictures for the Web")));
  const char spaced[] = "Tiny Pictures";
  int16_t dx[sizeof spaced - 1];
  std::fill(std::begin(dx), std::end(dx), int16_t{26});
  add((U_WMREXTTEXTOUT_set(U_POINT16{20, 120}, static_cast<int16_t>(sizeof spaced - 1), 0, spaced, dx,
                           U_RECT16{0, 0, 0, 0})));
  add(U_WMRSETTEXTCHAREXTRA_set(8));
  add(U_WMRTEXTOUT_set(U_POINT16{20, 190}, const_cast<char*>("Tiny Pictures")));
  add(U_WMRSETTEXTCHAREXTRA_set(0));
  add(WithFunction(U_WMRSETTEXTJUSTIFICATION_set(4, 120), 0x020A));
  add(U_WMRTEXTOUT_set(U_POINT16{20, 260}, const_cast<char*>("Tiny Pictures for the Web")));
  add(WithFunction(U_WMRSETTEXTJUSTIFICATION_set(0, 0), 0x020A));
  // A rectangle under the plain text's end, to see where it reaches.
  uint32_t brush = 0;
  add(wcreatebrushindirect_set(&brush, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(200, 60, 60), 0)));
  add(wselectobject_set(brush, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{20, 300, 400, 320}));
  return file.Finish();
}

bool WriteLibUemfWmfViewportsAndText(const std::string& Path) {
  TUwmfFile file(Path);
  WMFHANDLES* wht = file.Handles();
  const auto add = [&](char* Record) { file.Add(Record); };
  const auto brushOf = [&](uint16_t Style, U_COLORREF Color) {
    uint32_t handle = 0;
    add(wcreatebrushindirect_set(&handle, wht, U_WLOGBRUSH_set(Style, Color, 0)));
    return handle;
  };
  uint32_t nullPen = 0, blackPen = 0;
  add(wcreatepenindirect_set(&nullPen, wht, U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0))));
  add(wcreatepenindirect_set(&blackPen, wht, U_PEN_set(U_PS_SOLID, 1, U_RGB(0, 0, 0))));
  add(wselectobject_set(nullPen, wht));

  // The viewport moved (set, then offset: a rectangle at 24..64 x 12..42),
  // then its extent set and scaled (x three halves: 0.75 and 0.5 pixels a
  // unit, a rectangle at 150..225 x 0..50); each in a saved state, after
  // which a rectangle lies where the window alone puts it.
  const uint32_t red = brushOf(U_BS_SOLID, U_RGB(220, 30, 30)), blue = brushOf(U_BS_SOLID, U_RGB(30, 60, 220));
  add(U_WMRSAVEDC_set());
  add(U_WMRSETVIEWPORTORG_set(U_POINT16{16, 8}));
  add(U_WMROFFSETVIEWPORTORG_set(U_POINT16{8, 4}));
  add(wselectobject_set(red, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{0, 0, 40, 30}));
  add(U_WMRRESTOREDC_set(-1));
  add(U_WMRSAVEDC_set());
  add(WithFunction(U_WMRSETVIEWPORTEXT_set(U_POINT16{192, 128}), 0x020E));
  add(U_WMRSCALEVIEWPORTEXT_set(U_POINT16{2, 1}, U_POINT16{3, 1}));
  add(wselectobject_set(blue, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{200, 0, 300, 100}));
  add(U_WMRRESTOREDC_set(-1));
  add(wselectobject_set(red, wht));
  add(U_WMRRECTANGLE_set(U_RECT16{320, 10, 370, 50}));

  // Flood fills: green inside a black outline up to it, purple over a
  // yellow surface.
  add(wselectobject_set(blackPen, wht));
  add(wselectobject_set(brushOf(U_BS_NULL, U_RGB(0, 0, 0)), wht));
  add(U_WMRRECTANGLE_set(U_RECT16{10, 70, 120, 130}));
  add(wselectobject_set(brushOf(U_BS_SOLID, U_RGB(20, 160, 40)), wht));
  add(FloodFillInFormatLayout(U_WMRFLOODFILL_set(U_FLOODFILLBORDER, U_RGB(0, 0, 0), U_POINT16{60, 100})));
  add(wselectobject_set(nullPen, wht));
  add(wselectobject_set(brushOf(U_BS_SOLID, U_RGB(240, 220, 20)), wht));
  add(U_WMRRECTANGLE_set(U_RECT16{140, 70, 250, 130}));
  add(wselectobject_set(brushOf(U_BS_SOLID, U_RGB(140, 40, 160)), wht));
  add(U_WMREXTFLOODFILL_set(U_FLOODFILLSURFACE, U_RGB(240, 220, 20), U_POINT16{190, 100}));

  // Text: an opaque rectangle behind a word, a word clipped at x 200, a
  // word 6 units wider a character, and a line spread by 30 units over its
  // two breaks; a comment escape between them draws nothing.
  file.SelectArialText(-28, U_RGB(0, 0, 0));
  add(U_WMRSETBKCOLOR_set(U_RGB(180, 210, 250)));
  add(TextRectInFormatOrder(
      U_WMREXTTEXTOUT_set(U_POINT16{14, 180}, 6, U_ETO_OPAQUE, "Opaque", nullptr, U_RECT16{10, 145, 120, 195})));
  add(TextRectInFormatOrder(
      U_WMREXTTEXTOUT_set(U_POINT16{140, 185}, 7, U_ETO_CLIPPED, "Clipped", nullptr, U_RECT16{140, 150, 200, 195})));
  add(U_WMRESCAPE_set(15, 4, "note"));  // MFCOMMENT
  add(U_WMRSETTEXTCHAREXTRA_set(6));
  add(U_WMRTEXTOUT_set(U_POINT16{240, 165}, const_cast<char*>("Wide")));
  add(U_WMRSETTEXTCHAREXTRA_set(0));
  add(WithFunction(U_WMRSETTEXTJUSTIFICATION_set(2, 30), 0x020A));
  add(U_WMRTEXTOUT_set(U_POINT16{240, 195}, const_cast<char*>("a b c")));
  add(WithFunction(U_WMRSETTEXTJUSTIFICATION_set(0, 0), 0x020A));

  // Palettes: entry 1 made PC_RESERVED, entry 2 not; animating both
  // changes entry 1 only. Resized to four entries, the fourth is set.
  U_PLTNTRY entries[3] = {U_PLTNTRY_set(U_RGB(0, 0, 0)), U_PLTNTRY_set(U_RGB(30, 60, 220)),
                          U_PLTNTRY_set(U_RGB(220, 30, 30))};
  entries[1].Value = U_PC_RESERVED;
  U_PALETTE* palette = U_PLTENTRY_set(0x300, 3, entries);
  uint32_t paletteHandle = 0;
  add(PaletteInGdiOrder(wcreatepalette_set(&paletteHandle, wht, palette)));
  std::free(palette);
  add(U_WMRSELECTPALETTE_set(static_cast<uint16_t>(paletteHandle)));
  add(U_WMRREALIZEPALETTE_set());
  U_PLTNTRY animated[2] = {U_PLTNTRY_set(U_RGB(240, 140, 20)), U_PLTNTRY_set(U_RGB(20, 160, 40))};
  palette = U_PLTENTRY_set(1, 2, animated);
  add(PaletteInGdiOrder(U_WMRANIMATEPALETTE_set(palette)));
  std::free(palette);
  add(U_WMRRESIZEPALETTE_set(4));
  U_PLTNTRY teal = U_PLTNTRY_set(U_RGB(20, 150, 150));
  palette = U_PLTENTRY_set(3, 1, &teal);
  add(PaletteInGdiOrder(U_WMRSETPALENTRIES_set(palette)));
  std::free(palette);
  for (uint8_t index = 1; index <= 3; ++index) {
    add(wselectobject_set(brushOf(U_BS_SOLID, U_COLORREF{index, 0, 0, 1}), wht));
    const int16_t left = static_cast<int16_t>(10 + 60 * (index - 1));
    add(U_WMRRECTANGLE_set(U_RECT16{left, 210, static_cast<int16_t>(left + 50), 250}));
  }
  return file.Finish();
}

}  // namespace folio::imaging::test

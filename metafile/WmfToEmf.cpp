#include "metafile/WmfToEmf.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "metafile/EmfReader.h"
#include "metafile/EmfWriter.h"
#include "metafile/TextSpacing.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"

namespace folio::metafile {
namespace {

// The WMF record functions translated here (META_*).
enum : uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_REALIZEPALETTE = 0x0035,
  META_SETPALENTRIES = 0x0037,
  META_INVERTREGION = 0x012A,
  META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C,
  META_RESIZEPALETTE = 0x0139,
  META_FILLREGION = 0x0228,
  META_SELECTPALETTE = 0x0234,
  META_FRAMEREGION = 0x0429,
  META_ANIMATEPALETTE = 0x0436,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTCHAREXTRA = 0x0108,
  META_SETTEXTJUSTIFICATION = 0x020A,
  META_ESCAPE = 0x0626,
  META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_OFFSETWINDOWORG = 0x020F,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_CREATEPALETTE = 0x00F7,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SCALEWINDOWEXT = 0x0410,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_FLOODFILL = 0x0419,
  META_EXTFLOODFILL = 0x0548,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_CREATEREGION = 0x06FF,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_BITBLT = 0x0922,
  META_STRETCHBLT = 0x0B23,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43,
  META_SETDIBTODEV = 0x0D33,
};

constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kParams = 6;  // a record's parameters follow its size and function
constexpr int32_t kIsotropic = 7, kAnisotropic = 8;
// The escape that carries a comment (MFCOMMENT).
constexpr uint16_t kCommentEscape = 15;
constexpr uint32_t kDibRgbColors = 0, kDibPalColors = 1;
// ETO_OPAQUE and ETO_CLIPPED: the text record carries a rectangle.
constexpr uint16_t kTextRectOptions = 0x0002 | 0x0004;
constexpr uint32_t kRgnCopy = 5;
constexpr uint16_t kBsPattern = 3;
// A palette entry's flag that lets ANIMATEPALETTE change it.
constexpr uint32_t kPcReserved = 0x01;
// Saved states of the device context that the translation keeps.
constexpr size_t kMaxSaved = 4096;
// A region's rectangles that are followed (more are left out).
constexpr size_t kMaxRegionRects = 1u << 16;

struct TWmfLayout {
  size_t HeaderAt = 0;
  bool Placeable = false;
};

std::optional<TWmfLayout> LayoutOf(std::span<const uint8_t> Data) {
  TWmfLayout layout;
  if (Data.size() >= kPlaceableHeaderSize && LoadLE32(Data.data()) == kPlaceableKey) {
    layout.Placeable = true;
    layout.HeaderAt = kPlaceableHeaderSize;
  }
  if (Data.size() < layout.HeaderAt + kWmfHeaderSize) return std::nullopt;
  const uint8_t* header = Data.data() + layout.HeaderAt;
  const uint16_t type = LoadLE16(header);
  if ((type != 1 && type != 2) || LoadLE16(header + 2) != 9) return std::nullopt;
  return layout;
}

// A WMF record as a bounds-checked view; the 16-bit parameter N lies at
// offset 6 + 2N.
class TWmfRecord {
public:
  explicit TWmfRecord(std::span<const uint8_t> Bytes) : fView(Bytes, 0) {}
  uint16_t Function() const { return fView.U16(4); }
  int32_t W(size_t N) const { return fView.I16(kParams + 2 * N); }
  uint32_t U32At(size_t At) const { return fView.U32(At); }
  const TEmfRecord& View() const { return fView; }
  size_t Size() const { return fView.Size(); }

private:
  TEmfRecord fView;
};

// The mapping the translation starts with: the window the picture shows,
// the viewport of the picture's pixels (the EMF's device units).
struct TStartMapping {
  TEmfPoint WindowOrg, WindowExt, ViewportExt;
};

// A bitmap as EMF records carry it: its BITMAPINFO and its rows.
struct TDibParts {
  std::vector<uint8_t> Info, Bits;
};

class TTranslator {
public:
  TTranslator(std::span<const uint8_t> Records, uint16_t Slots, const TStartMapping& Mapping)
      : fRecords(Records), fSlots(Slots, false), fRegions(Slots), fFonts(Slots), fPalettes(Slots) {
    fFollowed.WindowOrg = Mapping.WindowOrg;
    fFollowed.WindowExt = Mapping.WindowExt;
    fFollowed.ViewportExt = Mapping.ViewportExt;
  }

  void Run();
  TEmfWriter& Writer() { return fOut; }

private:
  void Translate(const TWmfRecord& R);
  // The window and viewport records: an origin or extent set, moved or
  // scaled, followed and written as its EMF twin.
  void Mapping(const TWmfRecord& R);
  // RESTOREDC's Count: negative, relative to the current state; positive,
  // the saved state of that number; out of range, nothing.
  void Restore(int32_t Count);
  // SCALEWINDOWEXT's or SCALEVIEWPORTEXT's factors (y denominator, y
  // numerator, x denominator, x numerator) applied to an extent as the
  // player scales: rounded, never to 0; a zero denominator changes nothing.
  static void ScaleExtent(const TWmfRecord& R, int32_t& ExtX, int32_t& ExtY);
  // The lowest free slot, taken; nothing when every slot is in use.
  std::optional<uint32_t> TakeSlot();
  void Polygon16(uint32_t Type, const TWmfRecord& R);
  void PolyPolygon(const TWmfRecord& R);
  void Box(uint32_t Type, const TWmfRecord& R, size_t First);
  void Text(const TWmfRecord& R, int32_t X, int32_t Y, uint16_t Options, const TEmfRect& Clip, size_t StringAt,
            uint32_t Count, size_t DxAt);
  void CreateFont(const TWmfRecord& R);
  // The advances of a run without its own, spaced by the character extra
  // and justification in force (nothing when neither is).
  std::vector<int32_t> Spaced(std::u16string_view Text, std::vector<int32_t> Dx);
  void Escape(const TWmfRecord& R);
  // The packed bitmap from At to the record's end as EMR_STRETCHDIBITS.
  void StretchDib(const TWmfRecord& R, size_t DibAt, uint32_t Rop, int32_t XDest, int32_t YDest, int32_t CxDest,
                  int32_t CyDest, int32_t XSrc, int32_t YSrc, int32_t CxSrc, int32_t CySrc, uint32_t Usage);
  // META_SETDIBTODEV (a packed bitmap from parameter 9) as
  // EMR_SETDIBITSTODEVICE.
  void SetDibToDevice(const TWmfRecord& R);
  // A BITMAPINFO and bits as EMR_STRETCHDIBITS.
  void PutStretchDib(std::span<const uint8_t> Info, std::span<const uint8_t> Bits, uint32_t Rop, int32_t XDest,
                     int32_t YDest, int32_t CxDest, int32_t CyDest, int32_t XSrc, int32_t YSrc, int32_t CxSrc,
                     int32_t CySrc, uint32_t Usage);
  // The device bitmap of META_BITBLT or META_STRETCHBLT (a Bitmap16 from
  // parameter First) drawn as EMR_STRETCHDIBITS.
  void DeviceBitmapBlt(const TWmfRecord& R, size_t First, uint32_t Rop, int32_t XDest, int32_t YDest, int32_t CxDest,
                       int32_t CyDest, int32_t XSrc, int32_t YSrc, int32_t CxSrc, int32_t CySrc);
  void PatternBlt(uint32_t Rop, int32_t XDest, int32_t YDest, int32_t CxDest, int32_t CyDest);
  // A BITMAPINFO and bits as a brush record of Type (EMR_CREATEMONOBRUSH or
  // EMR_CREATEDIBPATTERNBRUSHPT) at Handle.
  void PatternBrush(uint32_t Type, uint32_t Handle, uint32_t Usage, std::span<const uint8_t> Info,
                    std::span<const uint8_t> Bits);
  void CreatePatternBrush(const TWmfRecord& R);
  void CreateRegion(const TWmfRecord& R);
  // The region at Slot in the EMF's device units; nothing when the slot
  // holds no region.
  std::optional<std::vector<TEmfRect>> DeviceRegion(uint32_t Slot) const;
  void PutRegion(const std::vector<TEmfRect>& Rects);
  // The Count entries of a palette object (start, count, entries) from
  // parameter 0.
  static std::vector<uint32_t> PaletteEntries(const TWmfRecord& R, uint32_t Count);

  std::span<const uint8_t> fRecords;
  std::vector<bool> fSlots;
  // The regions' rectangles in logical units, by slot (the EMF has no region
  // objects: each region record carries its region).
  std::vector<std::optional<std::vector<TEmfRect>>> fRegions;
  // The fonts' faces and sizes, by slot: character extra and justification
  // space text by the selected font's advances. As it stands, the font a
  // device context starts with, as the page and the player draw it.
  struct TWmfFont {
    std::u16string Face = std::u16string(kDefaultFontFace.begin(), kDefaultFontFace.end());
    int32_t Height = kStockFontCell, Weight = 400;
    bool Italic = false;
  };
  std::vector<std::optional<TWmfFont>> fFonts;
  // Installed faces by request, opened once.
  std::map<std::string, std::unique_ptr<TFontFace>> fFaces;
  // The palettes' entries, by slot, as the palette records change them.
  std::vector<std::optional<std::vector<uint32_t>>> fPalettes;
  std::optional<uint32_t> fSelectedPalette;
  // What the translation follows of the device context, saved and restored
  // with it: the mapping mode, window and viewport (which place regions),
  // the colours a monochrome device bitmap is blitted in (0x00BBGGRR), the
  // text spacing and the selected font's slot.
  struct TFollowed {
    int32_t MapMode = kAnisotropic;
    TEmfPoint WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
    uint32_t TextColor = 0x000000, BkColor = 0xFFFFFF;
    int32_t CharExtra = 0, BreakExtra = 0, BreakCount = 0;
    std::optional<uint32_t> Font;
  };
  TFollowed fFollowed;
  // Saved states beyond kMaxSaved are counted, not kept.
  std::vector<TFollowed> fSaved;
  uint64_t fUncountedSaves = 0;
  TEmfWriter fOut;
};

void TTranslator::Restore(int32_t Count) {
  const int64_t depth = static_cast<int64_t>(fSaved.size()) + static_cast<int64_t>(fUncountedSaves);
  const int64_t pops = Count < 0 ? -static_cast<int64_t>(Count) : depth - Count + 1;
  if (pops <= 0 || pops > depth) return;
  const int64_t uncounted = std::min<int64_t>(pops, static_cast<int64_t>(fUncountedSaves));
  fUncountedSaves -= static_cast<uint64_t>(uncounted);
  const size_t kept = static_cast<size_t>(pops - uncounted);
  if (kept == 0) return;
  fFollowed = fSaved[fSaved.size() - kept];
  fSaved.resize(fSaved.size() - kept);
}

void TTranslator::ScaleExtent(const TWmfRecord& R, int32_t& ExtX, int32_t& ExtY) {
  if (R.W(2) == 0 || R.W(0) == 0) return;
  const auto scaled = [](int32_t Ext, int32_t Num, int32_t Denom) {
    const int64_t v = std::llround(static_cast<double>(Ext) * Num / Denom);
    return v == 0 ? 1 : static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  ExtX = scaled(ExtX, R.W(3), R.W(2));
  ExtY = scaled(ExtY, R.W(1), R.W(0));
}

void TTranslator::Mapping(const TWmfRecord& R) {
  const uint16_t function = R.Function();
  const bool window = function == META_SETWINDOWORG || function == META_OFFSETWINDOWORG ||
                      function == META_SETWINDOWEXT || function == META_SCALEWINDOWEXT;
  const bool origin = function == META_SETWINDOWORG || function == META_OFFSETWINDOWORG ||
                      function == META_SETVIEWPORTORG || function == META_OFFSETVIEWPORTORG;
  TFollowed& f = fFollowed;
  TEmfPoint& pair = origin ? (window ? f.WindowOrg : f.ViewportOrg) : (window ? f.WindowExt : f.ViewportExt);
  if (function == META_SCALEWINDOWEXT || function == META_SCALEVIEWPORTEXT) {
    ScaleExtent(R, pair.X, pair.Y);
    fOut.Record(window ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX, {R.W(3), R.W(2), R.W(1), R.W(0)});
    return;
  }
  // Offsets move the origin (many of them stop at the 32-bit range); the rest set it.
  const bool offset = function == META_OFFSETWINDOWORG || function == META_OFFSETVIEWPORTORG;
  const auto moved = [offset](int32_t From, int32_t By) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{offset ? From : 0} + By, INT32_MIN, INT32_MAX));
  };
  pair = {moved(pair.X, R.W(1)), moved(pair.Y, R.W(0))};
  const uint32_t type = origin ? (window ? EMR_SETWINDOWORGEX : EMR_SETVIEWPORTORGEX)
                               : (window ? EMR_SETWINDOWEXTEX : EMR_SETVIEWPORTEXTEX);
  fOut.Record(type, {pair.X, pair.Y});
}

std::optional<uint32_t> TTranslator::TakeSlot() {
  const auto free = std::find(fSlots.begin(), fSlots.end(), false);
  if (free == fSlots.end()) return std::nullopt;
  *free = true;
  return static_cast<uint32_t>(free - fSlots.begin());
}

void TTranslator::Run() {
  size_t at = 0;
  while (fRecords.size() - at >= kParams) {
    const uint64_t bytes = static_cast<uint64_t>(LoadLE32(fRecords.data() + at)) * 2;
    if (bytes < kParams || bytes > fRecords.size() - at) return;  // framing error: stop here
    const TWmfRecord record(fRecords.subspan(at, bytes));
    if (record.Function() == META_EOF) return;
    try {
      Translate(record);
    } catch (const ERecordError&) {
      fOut.End();  // a record too short for its fields: the rest go on
    }
    at += bytes;
  }
}

void TTranslator::Polygon16(uint32_t Type, const TWmfRecord& R) {
  const uint32_t count = static_cast<uint16_t>(R.W(0));
  const std::vector<TEmfPoint> points = R.View().Points16(kParams + 2, count);
  fOut.Begin(Type);
  fOut.PutRect({});
  fOut.Put32(count);
  for (const TEmfPoint& p : points) {
    fOut.Put16(static_cast<uint16_t>(p.X));
    fOut.Put16(static_cast<uint16_t>(p.Y));
  }
  fOut.End();
}

void TTranslator::PolyPolygon(const TWmfRecord& R) {
  const uint32_t polygons = static_cast<uint16_t>(R.W(0));
  std::vector<uint32_t> counts(polygons);
  uint64_t total = 0;
  for (uint32_t i = 0; i < polygons; ++i) total += counts[i] = static_cast<uint16_t>(R.W(1 + i));
  const size_t pointsAt = kParams + 2 + 2 * static_cast<size_t>(polygons);
  if (!R.View().Holds(pointsAt, total * 4)) throw ERecordError("polygon points past the record");
  const std::vector<TEmfPoint> points = R.View().Points16(pointsAt, static_cast<uint32_t>(total));
  fOut.Begin(EMR_POLYPOLYGON16);
  fOut.PutRect({});
  fOut.Put32(polygons);
  fOut.Put32(static_cast<uint32_t>(total));
  for (uint32_t count : counts) fOut.Put32(count);
  for (const TEmfPoint& p : points) {
    fOut.Put16(static_cast<uint16_t>(p.X));
    fOut.Put16(static_cast<uint16_t>(p.Y));
  }
  fOut.End();
}

// Rectangle-based records give bottom, right, top, left from parameter First.
void TTranslator::Box(uint32_t Type, const TWmfRecord& R, size_t First) {
  fOut.Record(Type, {R.W(First + 3), R.W(First + 2), R.W(First + 1), R.W(First)});
}

void TTranslator::Text(const TWmfRecord& R, int32_t X, int32_t Y, uint16_t Options, const TEmfRect& Clip,
                       size_t StringAt, uint32_t Count, size_t DxAt) {
  const std::u16string text = AnsiToWide(R.View().Bytes8(StringAt, Count));
  std::vector<int32_t> given;
  if (DxAt != 0 && R.View().Holds(DxAt, static_cast<size_t>(Count) * 2))
    for (uint32_t i = 0; i < Count; ++i) given.push_back(R.View().I16(DxAt + 2 * i));
  const std::vector<int32_t> dx = Spaced(text, std::move(given));
  constexpr uint32_t kStringAt = 76;
  const uint32_t dxAt = kStringAt + ((Count * 2 + 3) & ~3u);
  fOut.Begin(EMR_EXTTEXTOUTW);
  fOut.PutRect({});
  fOut.Put32(1);  // GM_COMPATIBLE
  fOut.PutF32(1);
  fOut.PutF32(1);
  fOut.PutI32(X);
  fOut.PutI32(Y);
  fOut.Put32(Count);
  fOut.Put32(kStringAt);
  fOut.Put32(Options);
  fOut.PutRect(Clip);
  fOut.Put32(dx.empty() ? 0 : dxAt);
  fOut.PutUtf16(text);
  while (fOut.RecordOffset() < dxAt) fOut.Put8(0);
  for (int32_t d : dx) fOut.PutI32(d);
  fOut.End();
}

std::vector<int32_t> TTranslator::Spaced(std::u16string_view Text, std::vector<int32_t> Dx) {
  const TFollowed& f = fFollowed;
  if (Text.empty() || (f.CharExtra == 0 && (f.BreakExtra == 0 || f.BreakCount <= 0))) return Dx;
  if (Dx.size() != Text.size()) {
    // The run's own advances: the selected font's (the default font without one).
    const TWmfFont font = f.Font && fFonts[*f.Font] ? *fFonts[*f.Font] : TWmfFont{};
    const TFontRequest request = TextFaceRequest(font.Face, font.Weight, font.Italic);
    std::unique_ptr<TFontFace>& face = fFaces[TextFaceKey(request)];
    if (!face) face = TFontFace::OpenInstalled(request);
    if (!face) return Dx;
    // The em is a length along the window's y axis, the advances along its
    // x axis: under a window scaled unlike on the two axes they differ.
    double em = EmOfHeight(font.Height, face->Metrics());
    if (f.MapMode == kAnisotropic && f.WindowExt.X != 0 && f.WindowExt.Y != 0 && f.ViewportExt.X != 0 &&
        f.ViewportExt.Y != 0) {
      const double sx = std::abs(static_cast<double>(f.ViewportExt.X) / f.WindowExt.X);
      const double sy = std::abs(static_cast<double>(f.ViewportExt.Y) / f.WindowExt.Y);
      em *= sy / sx;
    }
    Dx = TextAdvances(*face, em, Text);
  }
  const std::vector<int32_t> extras = TextSpacingExtras(Text, f.CharExtra, f.BreakExtra, f.BreakCount);
  for (size_t i = 0; i < Dx.size(); ++i) Dx[i] += extras[i];
  return Dx;
}

// Escapes draw nothing on a display; only comments are kept, as
// EMR_GDICOMMENT records.
void TTranslator::Escape(const TWmfRecord& R) {
  const uint32_t bytes = static_cast<uint16_t>(R.W(1));
  if (static_cast<uint16_t>(R.W(0)) != kCommentEscape) return;
  if (!R.View().Holds(kParams + 4, bytes)) throw ERecordError("comment past the record");
  const std::span<const uint8_t> data = R.View().Bytes().subspan(kParams + 4, bytes);
  fOut.Begin(EMR_GDICOMMENT);
  fOut.Put32(bytes);
  fOut.PutBytes(data);
  fOut.End();
}

void TTranslator::CreateFont(const TWmfRecord& R) {
  const TEmfRecord& v = R.View();
  v.U8(kParams + 17);  // the fixed part must be there; the face name may be short
  const std::optional<uint32_t> slot = TakeSlot();
  if (!slot) return;
  std::string face;
  for (size_t at = kParams + 18; at < v.Size() && face.size() < 31 && v.U8(at) != 0; ++at)
    face.push_back(static_cast<char>(v.U8(at)));
  std::u16string wideFace = AnsiToWide(face);
  fFonts[*slot] = TWmfFont{wideFace, R.W(0), R.W(4), v.U8(kParams + 10) != 0};
  wideFace.resize(32, u'\0');
  fOut.Begin(EMR_EXTCREATEFONTINDIRECTW);
  fOut.Put32(*slot + 1);
  for (size_t i = 0; i < 5; ++i) fOut.PutI32(R.W(i));  // height, width, escapement, orientation, weight
  for (size_t i = 0; i < 8; ++i) fOut.Put8(v.U8(kParams + 10 + i));
  fOut.PutUtf16(wideFace);
  fOut.End();
}

void TTranslator::StretchDib(const TWmfRecord& R, size_t DibAt, uint32_t Rop, int32_t XDest, int32_t YDest,
                             int32_t CxDest, int32_t CyDest, int32_t XSrc, int32_t YSrc, int32_t CxSrc, int32_t CySrc,
                             uint32_t Usage) {
  if (DibAt > R.Size()) throw ERecordError("bitmap past the record");
  const std::span<const uint8_t> dib = R.View().Bytes().subspan(DibAt);
  const uint32_t infoSize = DibInfoSize(dib, Usage);
  if (infoSize == 0) return;
  PutStretchDib(dib.first(infoSize), dib.subspan(infoSize), Rop, XDest, YDest, CxDest, CyDest, XSrc, YSrc, CxSrc, CySrc,
                Usage);
}

void TTranslator::PutStretchDib(std::span<const uint8_t> Info, std::span<const uint8_t> Bits, uint32_t Rop,
                                int32_t XDest, int32_t YDest, int32_t CxDest, int32_t CyDest, int32_t XSrc,
                                int32_t YSrc, int32_t CxSrc, int32_t CySrc, uint32_t Usage) {
  const uint32_t infoSize = static_cast<uint32_t>(Info.size());
  constexpr uint32_t kInfoAt = 80;
  const uint32_t bitsAt = kInfoAt + ((infoSize + 3) & ~3u);
  const uint32_t bitsSize = static_cast<uint32_t>(Bits.size());
  fOut.Begin(EMR_STRETCHDIBITS);
  fOut.PutRect({});
  for (int32_t v : {XDest, YDest, XSrc, YSrc, CxSrc, CySrc}) fOut.PutI32(v);
  fOut.Put32(kInfoAt);
  fOut.Put32(infoSize);
  fOut.Put32(bitsAt);
  fOut.Put32(bitsSize);
  fOut.Put32(Usage);
  fOut.Put32(Rop);
  fOut.PutI32(CxDest);
  fOut.PutI32(CyDest);
  fOut.PutBytes(Info);
  while (fOut.RecordOffset() < bitsAt) fOut.Put8(0);
  fOut.PutBytes(Bits);
  fOut.End();
}

void TTranslator::SetDibToDevice(const TWmfRecord& R) {
  constexpr size_t kDibAt = kParams + 18;
  if (kDibAt > R.Size()) throw ERecordError("bitmap past the record");
  const uint32_t usage = static_cast<uint16_t>(R.W(0));
  const std::span<const uint8_t> dib = R.View().Bytes().subspan(kDibAt);
  const uint32_t infoSize = DibInfoSize(dib, usage);
  if (infoSize == 0) return;
  constexpr uint32_t kInfoAt = 76;
  const uint32_t bitsAt = kInfoAt + ((infoSize + 3) & ~3u);
  const std::span<const uint8_t> bits = dib.subspan(infoSize);
  fOut.Begin(EMR_SETDIBITSTODEVICE);
  fOut.PutRect({});
  // Destination x, y; source x, y, width, height.
  for (int32_t v : {R.W(8), R.W(7), R.W(4), R.W(3), R.W(6), R.W(5)}) fOut.PutI32(v);
  fOut.Put32(kInfoAt);
  fOut.Put32(infoSize);
  fOut.Put32(bitsAt);
  fOut.Put32(static_cast<uint32_t>(bits.size()));
  fOut.Put32(usage);
  fOut.Put32(static_cast<uint16_t>(R.W(2)));  // the first scan line, then their count
  fOut.Put32(static_cast<uint16_t>(R.W(1)));
  fOut.PutBytes(dib.first(infoSize));
  while (fOut.RecordOffset() < bitsAt) fOut.Put8(0);
  fOut.PutBytes(bits);
  fOut.End();
}

// A bitmap record without a bitmap paints with the brush (or black, white).
void TTranslator::PatternBlt(uint32_t Rop, int32_t XDest, int32_t YDest, int32_t CxDest, int32_t CyDest) {
  fOut.Begin(EMR_BITBLT);
  fOut.PutRect({});
  for (int32_t v : {XDest, YDest, CxDest, CyDest}) fOut.PutI32(v);
  fOut.Put32(Rop);
  for (int i = 0; i < 2; ++i) fOut.Put32(0);  // source origin
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) fOut.PutF32(v);
  for (int i = 0; i < 6; ++i) fOut.Put32(0);  // background colour, usage, no bitmap
  fOut.End();
}

void TTranslator::PatternBrush(uint32_t Type, uint32_t Handle, uint32_t Usage, std::span<const uint8_t> Info,
                               std::span<const uint8_t> Bits) {
  constexpr uint32_t kInfoAt = 32;
  const uint32_t bitsAt = kInfoAt + ((static_cast<uint32_t>(Info.size()) + 3) & ~3u);
  fOut.Begin(Type);
  fOut.Put32(Handle);
  fOut.Put32(Usage);
  fOut.Put32(kInfoAt);
  fOut.Put32(static_cast<uint32_t>(Info.size()));
  fOut.Put32(bitsAt);
  fOut.Put32(static_cast<uint32_t>(Bits.size()));
  fOut.PutBytes(Info);
  while (fOut.RecordOffset() < bitsAt) fOut.Put8(0);
  fOut.PutBytes(Bits);
  fOut.End();
}

// 0x00BBGGRR as an RGBQUAD's value, 0x00RRGGBB.
uint32_t QuadOf(uint32_t ColorRef) {
  const uint32_t bgr = ResolveColorRef(ColorRef);
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// The colours of a device bitmap's indexes (0xRRGGBB): 4 bits index the 16
// colours of a 16-colour device, 8 bits the system palette, whose 20 static
// colours lie at its ends (the entries between are black here).
std::vector<uint32_t> DeviceColorTable(uint8_t BitsPixel) {
  if (BitsPixel == 4)
    return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
            0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::vector<uint32_t> table(256, 0);
  for (uint32_t i = 0; i < 256; ++i)
    if (i < 10 || i >= 246) table[i] = QuadOf(0x01000000 | i);  // the default palette's order
  return table;
}

// A device bitmap (a Bitmap16 header at HeaderAt: type, width, height,
// width bytes, planes, bits a pixel; its rows of width bytes from RowsAt,
// top first) as a top-down DIB with the colour table of its depth; 1-bit
// ones in the two colours Mono gives (0x00RRGGBB). Nothing for other
// depths or rows past the record.
std::optional<TDibParts> DeviceBitmap(const TEmfRecord& V, size_t HeaderAt, size_t RowsAt,
                                      const std::vector<uint32_t>& Mono) {
  const int32_t width = V.I16(HeaderAt + 2), height = V.I16(HeaderAt + 4), widthBytes = V.I16(HeaderAt + 6);
  const uint8_t bitsPixel = V.U8(HeaderAt + 9);
  if (width <= 0 || height <= 0 ||
      (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 24 && bitsPixel != 32))
    return std::nullopt;
  const size_t rowBytes = (static_cast<size_t>(width) * bitsPixel + 7) / 8;
  if (widthBytes <= 0 || static_cast<size_t>(widthBytes) < rowBytes) return std::nullopt;
  if (!V.Holds(RowsAt, static_cast<size_t>(widthBytes) * static_cast<size_t>(height))) return std::nullopt;
  TDibParts dib;
  dib.Info.assign(40, 0);
  StoreLE32(dib.Info.data(), 40);
  StoreLE32(dib.Info.data() + 4, static_cast<uint32_t>(width));
  StoreLE32(dib.Info.data() + 8, static_cast<uint32_t>(-height));  // top-down, as the device rows are
  StoreLE16(dib.Info.data() + 12, 1);
  StoreLE16(dib.Info.data() + 14, bitsPixel);
  const std::vector<uint32_t> colors = bitsPixel == 1   ? Mono
                                       : bitsPixel <= 8 ? DeviceColorTable(bitsPixel)
                                                        : std::vector<uint32_t>{};
  for (uint32_t color : colors) {
    dib.Info.resize(dib.Info.size() + 4);
    StoreLE32(dib.Info.data() + dib.Info.size() - 4, color);
  }
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  dib.Bits.assign(stride * static_cast<size_t>(height), 0);
  const std::span<const uint8_t> rows = V.Bytes().subspan(RowsAt);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y * static_cast<size_t>(widthBytes)), rowBytes,
                dib.Bits.begin() + static_cast<std::ptrdiff_t>(y * stride));
  return dib;
}

void TTranslator::CreatePatternBrush(const TWmfRecord& R) {
  // The Bitmap16's pointer and 18 unused bytes lie before the rows.
  constexpr size_t kRowsAt = kParams + 14 + 18;
  const std::optional<uint32_t> slot = TakeSlot();
  if (!slot) return;
  // A 1-bit brush paints in the DC's colours when it is used: kept monochrome.
  const std::optional<TDibParts> dib = DeviceBitmap(R.View(), kParams, kRowsAt, {0x000000, 0xFFFFFF});
  if (!dib) return;
  const bool mono = LoadLE16(dib->Info.data() + 14) == 1;
  PatternBrush(mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, *slot + 1, kDibRgbColors, dib->Info,
               dib->Bits);
}

void TTranslator::DeviceBitmapBlt(const TWmfRecord& R, size_t First, uint32_t Rop, int32_t XDest, int32_t YDest,
                                  int32_t CxDest, int32_t CyDest, int32_t XSrc, int32_t YSrc, int32_t CxSrc,
                                  int32_t CySrc) {
  // A monochrome bitmap is blitted in the text colour (0 bits) and the
  // background colour (1 bits).
  const size_t headerAt = kParams + 2 * First;
  const std::optional<TDibParts> dib =
      DeviceBitmap(R.View(), headerAt, headerAt + 10, {QuadOf(fFollowed.TextColor), QuadOf(fFollowed.BkColor)});
  if (!dib) return;
  PutStretchDib(dib->Info, dib->Bits, Rop, XDest, YDest, CxDest, CyDest, XSrc, YSrc, CxSrc, CySrc, kDibRgbColors);
}

// META_CREATEREGION: a region object (after 10 bytes of header: its size,
// scan count, longest scan, bounding box) and its scans, each a count of x
// coordinates, top, bottom, the pairs of left and right, the count again. A
// region without scans is its bounding box.
void TTranslator::CreateRegion(const TWmfRecord& R) {
  const TEmfRecord& v = R.View();
  const uint32_t scans = static_cast<uint16_t>(R.W(5));
  const TEmfRect box{R.W(7), R.W(8), R.W(9), R.W(10)};
  std::vector<TEmfRect> rects;
  size_t at = kParams + 22;
  for (uint32_t i = 0; i < scans && rects.size() < kMaxRegionRects; ++i) {
    const uint32_t count = v.U16(at);
    const int32_t top = v.I16(at + 2), bottom = v.I16(at + 4);
    if (!v.Holds(at + 6, static_cast<size_t>(count) * 2 + 2)) throw ERecordError("region scan past the record");
    for (uint32_t k = 0; k + 1 < count && rects.size() < kMaxRegionRects; k += 2)
      rects.push_back({v.I16(at + 6 + 2 * k), top, v.I16(at + 8 + 2 * k), bottom});
    at += 6 + static_cast<size_t>(count) * 2 + 2;
  }
  if (scans == 0 && box.Right > box.Left && box.Bottom > box.Top) rects.push_back(box);
  const std::optional<uint32_t> slot = TakeSlot();
  if (slot) fRegions[*slot] = std::move(rects);
}

std::optional<std::vector<TEmfRect>> TTranslator::DeviceRegion(uint32_t Slot) const {
  const TFollowed& f = fFollowed;
  if (Slot >= fRegions.size() || !fRegions[Slot] || f.WindowExt.X == 0 || f.WindowExt.Y == 0) return std::nullopt;
  // Logical units to the viewport's, which are the EMF's device pixels; an
  // isotropic mapping takes the smaller scale on both axes, as the player does.
  double scaleX = static_cast<double>(f.ViewportExt.X) / f.WindowExt.X;
  double scaleY = static_cast<double>(f.ViewportExt.Y) / f.WindowExt.Y;
  if (f.MapMode == kIsotropic) {
    const double scale = std::min(std::abs(scaleX), std::abs(scaleY));
    scaleX = std::copysign(scale, scaleX);
    scaleY = std::copysign(scale, scaleY);
  }
  const auto device = [](int32_t V, int32_t WindowOrg, double Scale, int32_t ViewportOrg) {
    return static_cast<int32_t>(std::clamp<double>(
        std::round((static_cast<double>(V) - WindowOrg) * Scale) + ViewportOrg, INT32_MIN, INT32_MAX));
  };
  const auto x = [&](int32_t X) { return device(X, f.WindowOrg.X, scaleX, f.ViewportOrg.X); };
  const auto y = [&](int32_t Y) { return device(Y, f.WindowOrg.Y, scaleY, f.ViewportOrg.Y); };
  std::vector<TEmfRect> rects;
  for (const TEmfRect& r : *fRegions[Slot]) {
    const int32_t left = x(r.Left), right = x(r.Right), top = y(r.Top), bottom = y(r.Bottom);
    rects.push_back({std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  }
  return rects;
}

void TTranslator::PutRegion(const std::vector<TEmfRect>& Rects) {
  TEmfRect bounds = Rects.empty() ? TEmfRect{} : Rects.front();
  for (const TEmfRect& r : Rects)
    bounds = {std::min(bounds.Left, r.Left), std::min(bounds.Top, r.Top), std::max(bounds.Right, r.Right),
              std::max(bounds.Bottom, r.Bottom)};
  fOut.Put32(32);
  fOut.Put32(1);  // RDH_RECTANGLES
  fOut.Put32(static_cast<uint32_t>(Rects.size()));
  fOut.Put32(static_cast<uint32_t>(Rects.size() * 16));
  fOut.PutRect(bounds);
  for (const TEmfRect& r : Rects) fOut.PutRect(r);
}

std::vector<uint32_t> TTranslator::PaletteEntries(const TWmfRecord& R, uint32_t Count) {
  if (!R.View().Holds(kParams + 4, static_cast<size_t>(Count) * 4)) throw ERecordError("palette past the record");
  // Each entry is red, green, blue and flags, as a LOGPALETTE holds them.
  std::vector<uint32_t> entries(Count);
  for (uint32_t i = 0; i < Count; ++i) entries[i] = R.U32At(kParams + 4 + 4 * static_cast<size_t>(i));
  return entries;
}

void TTranslator::Translate(const TWmfRecord& R) {
  // A record of only its function: no parameters (a bitmap record without
  // its bitmap is told by this size, as the format says).
  const bool withoutBitmap = R.Size() / 2 == static_cast<size_t>(R.Function() >> 8) + 3;
  switch (R.Function()) {
    case META_SAVEDC:
      if (fSaved.size() < kMaxSaved)
        fSaved.push_back(fFollowed);
      else
        ++fUncountedSaves;
      fOut.Record(EMR_SAVEDC, {});
      return;
    case META_RESTOREDC:
      Restore(R.W(0));
      fOut.Record(EMR_RESTOREDC, {R.W(0)});
      return;
    case META_SETBKMODE:
      fOut.Record(EMR_SETBKMODE, {R.W(0)});
      return;
    case META_SETMAPMODE:
      // The picture's frame sets the mapping; only the modes that keep
      // window and viewport apart are followed.
      if (R.W(0) == kIsotropic || R.W(0) == kAnisotropic) {
        fFollowed.MapMode = R.W(0);
        fOut.Record(EMR_SETMAPMODE, {R.W(0)});
      }
      return;
    case META_SETTEXTCHAREXTRA:
      fFollowed.CharExtra = R.W(0);
      return;
    case META_SETTEXTJUSTIFICATION:
      // Break count, then the extra to spread over the breaks.
      fFollowed.BreakCount = R.W(0);
      fFollowed.BreakExtra = R.W(1);
      return;
    case META_ESCAPE:
      Escape(R);
      return;
    case META_SETROP2:
      fOut.Record(EMR_SETROP2, {R.W(0)});
      return;
    case META_SETPOLYFILLMODE:
      fOut.Record(EMR_SETPOLYFILLMODE, {R.W(0)});
      return;
    case META_SETSTRETCHBLTMODE:
      fOut.Record(EMR_SETSTRETCHBLTMODE, {R.W(0)});
      return;
    case META_SETTEXTALIGN:
      fOut.Record(EMR_SETTEXTALIGN, {static_cast<uint16_t>(R.W(0))});
      return;
    case META_SETBKCOLOR:
      fFollowed.BkColor = R.U32At(kParams);
      fOut.Record(EMR_SETBKCOLOR, {static_cast<int32_t>(fFollowed.BkColor)});
      return;
    case META_SETTEXTCOLOR:
      fFollowed.TextColor = R.U32At(kParams);
      fOut.Record(EMR_SETTEXTCOLOR, {static_cast<int32_t>(fFollowed.TextColor)});
      return;
    case META_SETWINDOWORG:
    case META_OFFSETWINDOWORG:
    case META_SETWINDOWEXT:
    case META_SCALEWINDOWEXT:
    case META_SETVIEWPORTORG:
    case META_OFFSETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_SCALEVIEWPORTEXT:
      // The viewport is in the EMF's device pixels, as GDI plays a WMF's
      // viewport in the device's units.
      Mapping(R);
      return;
    case META_OFFSETCLIPRGN:
      fOut.Record(EMR_OFFSETCLIPRGN, {R.W(1), R.W(0)});
      return;
    case META_MOVETO:
      fOut.Record(EMR_MOVETOEX, {R.W(1), R.W(0)});
      return;
    case META_LINETO:
      fOut.Record(EMR_LINETO, {R.W(1), R.W(0)});
      return;
    case META_POLYGON:
      Polygon16(EMR_POLYGON16, R);
      return;
    case META_POLYLINE:
      Polygon16(EMR_POLYLINE16, R);
      return;
    case META_POLYPOLYGON:
      PolyPolygon(R);
      return;
    case META_RECTANGLE:
      Box(EMR_RECTANGLE, R, 0);
      return;
    case META_ELLIPSE:
      Box(EMR_ELLIPSE, R, 0);
      return;
    case META_INTERSECTCLIPRECT:
      Box(EMR_INTERSECTCLIPRECT, R, 0);
      return;
    case META_EXCLUDECLIPRECT:
      Box(EMR_EXCLUDECLIPRECT, R, 0);
      return;
    case META_ROUNDRECT:
      fOut.Record(EMR_ROUNDRECT, {R.W(5), R.W(4), R.W(3), R.W(2), R.W(1), R.W(0)});
      return;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
      const uint32_t type = R.Function() == META_ARC ? EMR_ARC : R.Function() == META_PIE ? EMR_PIE : EMR_CHORD;
      fOut.Record(type, {R.W(7), R.W(6), R.W(5), R.W(4), R.W(3), R.W(2), R.W(1), R.W(0)});
      return;
    }
    case META_SETPIXEL:
      fOut.Record(EMR_SETPIXELV, {R.W(3), R.W(2), static_cast<int32_t>(R.U32At(kParams))});
      return;
    case META_FLOODFILL:
      fOut.Record(EMR_EXTFLOODFILL, {R.W(3), R.W(2), static_cast<int32_t>(R.U32At(kParams)), 0});  // FLOODFILLBORDER
      return;
    case META_EXTFLOODFILL:
      fOut.Record(EMR_EXTFLOODFILL,
                  {R.W(4), R.W(3), static_cast<int32_t>(R.U32At(kParams + 2)), static_cast<uint16_t>(R.W(0))});
      return;
    case META_CREATEPENINDIRECT: {
      const int32_t style = static_cast<uint16_t>(R.W(0)), width = R.W(1);
      const uint32_t color = R.U32At(kParams + 6);
      if (const std::optional<uint32_t> slot = TakeSlot())
        fOut.Record(EMR_CREATEPEN, {static_cast<int32_t>(*slot + 1), style, width, 0, static_cast<int32_t>(color)});
      return;
    }
    case META_CREATEBRUSHINDIRECT: {
      const int32_t style = static_cast<uint16_t>(R.W(0)), hatch = static_cast<uint16_t>(R.W(3));
      const uint32_t color = R.U32At(kParams + 2);
      if (const std::optional<uint32_t> slot = TakeSlot())
        fOut.Record(EMR_CREATEBRUSHINDIRECT,
                    {static_cast<int32_t>(*slot + 1), style, static_cast<int32_t>(color), hatch});
      return;
    }
    case META_CREATEFONTINDIRECT:
      CreateFont(R);
      return;
    case META_DIBCREATEPATTERNBRUSH: {
      // A BS_PATTERN bitmap's colour table holds colours, whatever the
      // colour usage says.
      const uint16_t style = static_cast<uint16_t>(R.W(0));
      const uint32_t usage = style == kBsPattern ? kDibRgbColors : static_cast<uint16_t>(R.W(1));
      const std::span<const uint8_t> dib = R.View().Bytes().subspan(std::min<size_t>(R.Size(), kParams + 4));
      const uint32_t infoSize = DibInfoSize(dib, usage);
      const std::optional<uint32_t> slot = TakeSlot();
      if (!slot || infoSize == 0) return;
      // BS_PATTERN with a 1-bit bitmap paints in the text and background
      // colours, as a monochrome brush.
      const bool mono = style == kBsPattern && infoSize >= 16 && LoadLE16(dib.data() + 14) == 1;
      PatternBrush(mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT, *slot + 1, usage, dib.first(infoSize),
                   dib.subspan(infoSize));
      return;
    }
    case META_CREATEPATTERNBRUSH:
      CreatePatternBrush(R);
      return;
    case META_CREATEREGION:
      CreateRegion(R);
      return;
    case META_CREATEPALETTE: {
      std::vector<uint32_t> entries = PaletteEntries(R, static_cast<uint16_t>(R.W(1)));
      const std::optional<uint32_t> slot = TakeSlot();
      if (!slot) return;
      fOut.Begin(EMR_CREATEPALETTE);
      fOut.Put32(*slot + 1);
      fOut.Put16(0x300);
      fOut.Put16(static_cast<uint16_t>(entries.size()));
      for (uint32_t entry : entries) fOut.Put32(entry);
      fOut.End();
      fPalettes[*slot] = std::move(entries);
      return;
    }
    case META_SELECTPALETTE: {
      const uint32_t slot = static_cast<uint16_t>(R.W(0));
      if (slot >= fSlots.size() || !fSlots[slot]) return;
      fSelectedPalette = slot;
      fOut.Record(EMR_SELECTPALETTE, {static_cast<int32_t>(slot + 1)});
      return;
    }
    case META_REALIZEPALETTE:
      fOut.Record(EMR_REALIZEPALETTE, {});
      return;
    case META_SETPALENTRIES:
    case META_ANIMATEPALETTE: {
      // Both change the entries the selected palette holds; animating
      // changes only the colours of entries made PC_RESERVED.
      if (!fSelectedPalette || !fPalettes[*fSelectedPalette]) return;
      std::vector<uint32_t>& palette = *fPalettes[*fSelectedPalette];
      const uint32_t start = static_cast<uint16_t>(R.W(0));
      const std::vector<uint32_t> given = PaletteEntries(R, static_cast<uint16_t>(R.W(1)));
      if (start >= palette.size()) return;
      const size_t changed = std::min<size_t>(given.size(), palette.size() - start);
      const bool animate = R.Function() == META_ANIMATEPALETTE;
      for (size_t i = 0; i < changed; ++i) {
        uint32_t& entry = palette[start + i];
        if (!animate)
          entry = given[i];
        else if ((entry >> 24) & kPcReserved)
          entry = (given[i] & 0xFFFFFF) | (entry & 0xFF000000);
      }
      fOut.Begin(EMR_SETPALETTEENTRIES);
      fOut.Put32(*fSelectedPalette + 1);
      fOut.Put32(start);
      fOut.Put32(static_cast<uint32_t>(changed));
      for (size_t i = 0; i < changed; ++i) fOut.Put32(palette[start + i]);
      fOut.End();
      return;
    }
    case META_RESIZEPALETTE: {
      // New entries are black.
      if (!fSelectedPalette || !fPalettes[*fSelectedPalette]) return;
      const uint16_t entries = static_cast<uint16_t>(R.W(0));
      fPalettes[*fSelectedPalette]->resize(entries, 0);
      fOut.Record(EMR_RESIZEPALETTE, {static_cast<int32_t>(*fSelectedPalette + 1), entries});
      return;
    }
    case META_FILLREGION:
    case META_FRAMEREGION:
    case META_INVERTREGION:
    case META_PAINTREGION: {
      // GDI paints these regions in logical units, as EMF region paints
      // carry them; only a clip region is in the device's.
      const uint32_t slot = static_cast<uint16_t>(R.W(0));
      if (slot >= fRegions.size() || !fRegions[slot]) return;
      const std::vector<TEmfRect>* region = &*fRegions[slot];
      const uint32_t regionBytes = 32 + static_cast<uint32_t>(region->size()) * 16;
      const uint16_t function = R.Function();
      uint32_t brush = 0;
      if (function == META_FILLREGION || function == META_FRAMEREGION) {
        brush = static_cast<uint16_t>(R.W(1));
        if (brush >= fSlots.size() || !fSlots[brush]) return;
      }
      fOut.Begin(function == META_FILLREGION     ? EMR_FILLRGN
                 : function == META_FRAMEREGION  ? EMR_FRAMERGN
                 : function == META_INVERTREGION ? EMR_INVERTRGN
                                                 : EMR_PAINTRGN);
      fOut.PutRect({});
      fOut.Put32(regionBytes);
      if (function == META_FILLREGION || function == META_FRAMEREGION) fOut.Put32(brush + 1);
      if (function == META_FRAMEREGION) {
        fOut.PutI32(R.W(3));  // the stroke's width, then its height
        fOut.PutI32(R.W(2));
      }
      PutRegion(*region);
      fOut.End();
      return;
    }
    case META_SELECTCLIPREGION: {
      // A slot without a region clears the clip.
      const std::optional<std::vector<TEmfRect>> region = DeviceRegion(static_cast<uint16_t>(R.W(0)));
      fOut.Begin(EMR_EXTSELECTCLIPRGN);
      fOut.Put32(region ? 32 + static_cast<uint32_t>(region->size()) * 16 : 0);
      fOut.Put32(kRgnCopy);
      if (region) PutRegion(*region);
      fOut.End();
      return;
    }
    case META_SELECTOBJECT:
    case META_DELETEOBJECT: {
      const uint32_t slot = static_cast<uint16_t>(R.W(0));
      if (slot >= fSlots.size() || !fSlots[slot]) return;
      const bool select = R.Function() == META_SELECTOBJECT;
      if (select && fRegions[slot]) {
        // Selecting a region selects it as the clip.
        const std::vector<TEmfRect> region = *DeviceRegion(slot);
        fOut.Begin(EMR_EXTSELECTCLIPRGN);
        fOut.Put32(32 + static_cast<uint32_t>(region.size()) * 16);
        fOut.Put32(kRgnCopy);
        PutRegion(region);
        fOut.End();
        return;
      }
      if (select && fFonts[slot]) fFollowed.Font = slot;
      if (!select && fSelectedPalette == slot) fSelectedPalette.reset();
      if (!select) {
        fRegions[slot].reset();
        fFonts[slot].reset();
        fPalettes[slot].reset();
      }
      fOut.Record(select ? EMR_SELECTOBJECT : EMR_DELETEOBJECT, {static_cast<int32_t>(slot + 1)});
      if (!select) fSlots[slot] = false;
      return;
    }
    case META_TEXTOUT: {
      const uint32_t count = static_cast<uint16_t>(R.W(0));
      const size_t after = kParams + 2 + ((count + 1) & ~1u);
      const int32_t y = R.View().I16(after), x = R.View().I16(after + 2);
      Text(R, x, y, 0, {}, kParams + 2, count, 0);
      return;
    }
    case META_EXTTEXTOUT: {
      const int32_t y = R.W(0), x = R.W(1);
      const uint32_t count = static_cast<uint16_t>(R.W(2));
      const uint16_t options = static_cast<uint16_t>(R.W(3));
      TEmfRect clip;
      size_t stringAt = kParams + 8;
      if (options & kTextRectOptions) {
        clip = {R.W(4), R.W(5), R.W(6), R.W(7)};
        stringAt += 8;
      }
      Text(R, x, y, options, clip, stringAt, count, stringAt + ((count + 1) & ~1u));
      return;
    }
    case META_PATBLT:
      PatternBlt(R.U32At(kParams), R.W(5), R.W(4), R.W(3), R.W(2));
      return;
    case META_BITBLT:
    case META_DIBBITBLT: {
      // A device bitmap (Bitmap16) or a packed DIB from parameter 8.
      const uint32_t rop = R.U32At(kParams);
      if (withoutBitmap) {
        PatternBlt(rop, R.W(8), R.W(7), R.W(6), R.W(5));
        return;
      }
      const int32_t ySrc = R.W(2), xSrc = R.W(3), height = R.W(4), width = R.W(5);
      if (R.Function() == META_BITBLT)
        DeviceBitmapBlt(R, 8, rop, R.W(7), R.W(6), width, height, xSrc, ySrc, width, height);
      else
        StretchDib(R, kParams + 16, rop, R.W(7), R.W(6), width, height, xSrc, ySrc, width, height, kDibRgbColors);
      return;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
      // A device bitmap (Bitmap16) or a packed DIB from parameter 10.
      const uint32_t rop = R.U32At(kParams);
      if (withoutBitmap) {
        PatternBlt(rop, R.W(10), R.W(9), R.W(8), R.W(7));
        return;
      }
      if (R.Function() == META_STRETCHBLT)
        DeviceBitmapBlt(R, 10, rop, R.W(9), R.W(8), R.W(7), R.W(6), R.W(5), R.W(4), R.W(3), R.W(2));
      else
        StretchDib(R, kParams + 20, rop, R.W(9), R.W(8), R.W(7), R.W(6), R.W(5), R.W(4), R.W(3), R.W(2), kDibRgbColors);
      return;
    }
    case META_SETDIBTODEV:
      SetDibToDevice(R);
      return;
    case META_STRETCHDIB:
      StretchDib(R, kParams + 22, R.U32At(kParams), R.W(10), R.W(9), R.W(8), R.W(7), R.W(6), R.W(5), R.W(4), R.W(3),
                 static_cast<uint16_t>(R.W(2)));
      return;
    default:
      return;  // the rest draw nothing here
  }
}

// GetWinMetaFileBits keeps the EMF a WMF was made from in the WMF's comment
// escapes: MFCOMMENT records headed "WMFC", each with a piece of the EMF;
// SetWinMetaFileBits, which turns a WMF into an EMF, gives that EMF back
// when the pieces are whole and the checksum holds, and the WMF's own
// records are then not looked at.
constexpr uint32_t kEmbeddedEmfKey = 0x43464D57;  // "WMFC"
constexpr uint32_t kEmbeddedEmfType = 1, kEmbeddedEmfVersion = 0x00010000;
// A piece's fields before its data: the key, type, version, checksum,
// flags, count of pieces, the piece's size, the bytes after it, the EMF's size.
constexpr size_t kEmbeddedEmfFields = 34;

// The checksum of the first piece holds by a rule that writers use: the
// 16-bit words of the whole WMF (from its header, over the size the header
// gives) add up to 0, or it is the complement, one's or two's (LibreOffice
// writes the latter), of the words of the EMF combined by exclusive or.
bool EmbeddedEmfChecksumHolds(std::span<const uint8_t> Wmf, const std::vector<uint8_t>& Emf, uint16_t Checksum) {
  const uint64_t wmfBytes = std::min<uint64_t>(uint64_t{LoadLE32(Wmf.data() + 6)} * 2, Wmf.size() & ~size_t{1});
  uint16_t sum = 0;
  for (size_t at = 0; at < wmfBytes; at += 2) sum = static_cast<uint16_t>(sum + LoadLE16(Wmf.data() + at));
  if (sum == 0) return true;
  uint16_t combined = 0;
  for (size_t at = 0; at + 1 < Emf.size(); at += 2) combined ^= LoadLE16(Emf.data() + at);
  return static_cast<uint16_t>(~combined) == Checksum || static_cast<uint16_t>(~combined + 1) == Checksum;
}

// The EMF kept in the comment escapes of Wmf (its header and records),
// when it is there whole, its checksum holds and it is a sound EMF with a size.
std::optional<std::vector<uint8_t>> EmbeddedEmf(std::span<const uint8_t> Wmf) {
  const std::span<const uint8_t> records = Wmf.subspan(kWmfHeaderSize);
  std::vector<uint8_t> emf;
  uint32_t pieces = 0, seen = 0, total = 0;
  uint16_t checksum = 0;
  size_t at = 0;
  while (records.size() - at >= kParams) {
    const uint64_t bytes = static_cast<uint64_t>(LoadLE32(records.data() + at)) * 2;
    if (bytes < kParams || bytes > records.size() - at) break;
    const uint8_t* record = records.data() + at;
    at += bytes;
    const uint16_t function = LoadLE16(record + 4);
    if (function == META_EOF) break;
    constexpr size_t kFieldsAt = kParams + 4;  // after the escape's function and byte count
    if (function != META_ESCAPE || bytes < kFieldsAt + kEmbeddedEmfFields ||
        LoadLE16(record + kParams) != kCommentEscape || LoadLE32(record + kFieldsAt) != kEmbeddedEmfKey)
      continue;
    const uint8_t* fields = record + kFieldsAt;
    const uint32_t byteCount = LoadLE16(record + kParams + 2);
    const uint32_t count = LoadLE32(fields + 18), size = LoadLE32(fields + 22), after = LoadLE32(fields + 26),
                   whole = LoadLE32(fields + 30);
    if (byteCount < kEmbeddedEmfFields || kFieldsAt + byteCount > bytes || size > byteCount - kEmbeddedEmfFields ||
        LoadLE32(fields + 4) != kEmbeddedEmfType || LoadLE32(fields + 8) != kEmbeddedEmfVersion)
      return std::nullopt;
    if (seen == 0) {
      // The EMF lies within the file, which bounds what is kept of it.
      pieces = count;
      total = whole;
      checksum = LoadLE16(fields + 12);
      if (total > Wmf.size()) return std::nullopt;
      emf.reserve(total);
    } else if (count != pieces || whole != total) {
      return std::nullopt;
    }
    if (uint64_t{emf.size()} + size + after != total) return std::nullopt;
    emf.insert(emf.end(), fields + kEmbeddedEmfFields, fields + kEmbeddedEmfFields + size);
    ++seen;
  }
  if (seen == 0 || seen != pieces || emf.size() != total || !EmbeddedEmfChecksumHolds(Wmf, emf, checksum))
    return std::nullopt;
  TEmfReader reader(emf);
  if (!reader.IsValid() || reader.Header().WidthPixels() <= 0 || reader.Header().HeightPixels() <= 0)
    return std::nullopt;
  TEmfRecord record;
  while (reader.Next(record)) {
  }
  if (reader.FramingError()) return std::nullopt;
  return emf;
}

// The first window extent of a plain WMF's records.
std::optional<TEmfPoint> FirstWindowExtent(std::span<const uint8_t> Records) {
  size_t at = 0;
  while (Records.size() - at >= kParams) {
    const uint64_t bytes = static_cast<uint64_t>(LoadLE32(Records.data() + at)) * 2;
    if (bytes < kParams || bytes > Records.size() - at) return std::nullopt;
    const uint16_t function = LoadLE16(Records.data() + at + 4);
    if (function == META_EOF) return std::nullopt;
    if (function == META_SETWINDOWEXT && bytes >= kParams + 4)
      return TEmfPoint{static_cast<int16_t>(LoadLE16(Records.data() + at + 8)),
                       static_cast<int16_t>(LoadLE16(Records.data() + at + 6))};
    at += bytes;
  }
  return std::nullopt;
}

}  // namespace

uint32_t DibInfoSize(std::span<const uint8_t> Dib) { return DibInfoSize(Dib, kDibRgbColors); }

uint32_t DibInfoSize(std::span<const uint8_t> Dib, uint32_t Usage) {
  // Colour table entries: RGBQUADs (RGBTRIPLEs after a core header), or palette indexes.
  const uint64_t entry = Usage == kDibPalColors ? 2 : 4, coreEntry = Usage == kDibPalColors ? 2 : 3;
  if (Dib.size() < 12) return 0;
  const uint32_t headerSize = LoadLE32(Dib.data());
  uint64_t size = 0;
  if (headerSize == 12) {
    const uint16_t bitCount = LoadLE16(Dib.data() + 10);
    size = 12 + (bitCount <= 8 ? coreEntry << bitCount : 0);
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    if (Dib.size() < 40) return 0;
    const uint16_t bitCount = LoadLE16(Dib.data() + 14);
    const uint32_t compression = LoadLE32(Dib.data() + 16);
    const uint32_t used = LoadLE32(Dib.data() + 32);
    const uint64_t colors = used != 0 ? used : (bitCount <= 8 ? 1ull << bitCount : 0);
    size = headerSize + entry * colors;
    if (headerSize == 40 && compression == 3) size += 12;  // BI_BITFIELDS masks
    if (headerSize == 40 && compression == 6) size += 16;  // and with alpha
  } else {
    return 0;
  }
  return size <= Dib.size() ? static_cast<uint32_t>(size) : 0;
}

bool IsWmf(std::span<const uint8_t> Data) { return LayoutOf(Data).has_value(); }

std::optional<std::vector<uint8_t>> WmfToEmf(std::span<const uint8_t> Data) {
  const std::optional<TWmfLayout> layout = LayoutOf(Data);
  if (!layout) return std::nullopt;
  if (std::optional<std::vector<uint8_t>> embedded = EmbeddedEmf(Data.subspan(layout->HeaderAt))) return embedded;
  const uint8_t* header = Data.data() + layout->HeaderAt;
  const uint16_t slots = LoadLE16(header + 10);
  const std::span<const uint8_t> records = Data.subspan(layout->HeaderAt + kWmfHeaderSize);

  // The window the picture shows and its size in 0.01 mm and in pixels.
  TEmfPoint origin, extent;
  int64_t frameWidth = 0, frameHeight = 0, pixelWidth = 0, pixelHeight = 0;
  if (layout->Placeable) {
    const int16_t left = static_cast<int16_t>(LoadLE16(Data.data() + 6));
    const int16_t top = static_cast<int16_t>(LoadLE16(Data.data() + 8));
    const int16_t right = static_cast<int16_t>(LoadLE16(Data.data() + 10));
    const int16_t bottom = static_cast<int16_t>(LoadLE16(Data.data() + 12));
    const int64_t inch = LoadLE16(Data.data() + 14);
    if (inch == 0) return std::nullopt;
    origin = {left, top};
    extent = {right - left, bottom - top};
    frameWidth = std::abs(static_cast<int64_t>(extent.X)) * 2540 / inch;
    frameHeight = std::abs(static_cast<int64_t>(extent.Y)) * 2540 / inch;
    pixelWidth = (std::abs(static_cast<int64_t>(extent.X)) * 96 + inch / 2) / inch;
    pixelHeight = (std::abs(static_cast<int64_t>(extent.Y)) * 96 + inch / 2) / inch;
  } else {
    const std::optional<TEmfPoint> first = FirstWindowExtent(records);
    if (!first) return std::nullopt;
    extent = *first;
    pixelWidth = std::abs(static_cast<int64_t>(extent.X));
    pixelHeight = std::abs(static_cast<int64_t>(extent.Y));
    frameWidth = (pixelWidth * 2540 + 48) / 96;
    frameHeight = (pixelHeight * 2540 + 48) / 96;
  }
  if (pixelWidth == 0 || pixelHeight == 0) return std::nullopt;

  TTranslator translator(records, slots,
                         {origin, extent, {static_cast<int32_t>(pixelWidth), static_cast<int32_t>(pixelHeight)}});
  TEmfWriter& out = translator.Writer();
  out.Record(EMR_SETMAPMODE, {kAnisotropic});
  out.Record(EMR_SETWINDOWORGEX, {origin.X, origin.Y});
  out.Record(EMR_SETWINDOWEXTEX, {extent.X, extent.Y});
  out.Record(EMR_SETVIEWPORTORGEX, {0, 0});
  out.Record(EMR_SETVIEWPORTEXTEX, {static_cast<int32_t>(pixelWidth), static_cast<int32_t>(pixelHeight)});
  translator.Run();
  const TEmfRect bounds{0, 0, static_cast<int32_t>(pixelWidth - 1), static_cast<int32_t>(pixelHeight - 1)};
  const TEmfRect frame{0, 0, static_cast<int32_t>(frameWidth), static_cast<int32_t>(frameHeight)};
  std::vector<uint8_t> emf = out.Finish(bounds, frame, static_cast<uint16_t>(std::min<uint32_t>(slots + 1u, 0xFFFF)));
  if (emf.empty()) return std::nullopt;
  return emf;
}

}  // namespace folio::metafile

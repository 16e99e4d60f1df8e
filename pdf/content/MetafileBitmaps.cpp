// The metafile converter's bitmaps: block transfers with raster
// operations, masks, parallelograms, colour keys and constant opacity
// become image resources drawn into the form; bitmap brushes become tiling
// patterns. A raster operation is evaluated per pixel against a white and a
// black destination: where the two agree the pixel has that colour, where
// the result is the destination itself the pixel is transparent (a soft
// mask), anything else is taken over white paper.
#include <algorithm>
#include <cmath>
#include <functional>

#include "metafile/Hatches.h"
#include "pdf/content/Bitmap.h"
#include "pdf/content/Image.h"
#include "pdf/content/JPEGWriter.h"
#include "pdf/content/Metafile.h"
#include "pdf/content/MetafileSupport.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Flate.h"
#include "pdf/core/StringUtils.h"
#include "platform/ByteOrder.h"
#include "platform/Stream.h"

namespace folio::pdf {

using namespace metafile;

namespace {

constexpr int32_t kSourceCopy = 204;
// DIB_PAL_COLORS: a colour table of 16-bit indexes into the palette selected.
constexpr uint32_t kDibPalColors = 1;
// Blits larger than this in both directions may be stored as JPEG.
constexpr int32_t kJpegMinSide = 64;
constexpr int kJpegQuality = 90;
// Raster operations whose bitmap is always stored losslessly.
bool LosslessRop(int32_t Rop) {
  static constexpr int32_t kList[] = {34,  38,  42,  46,  98,  102, 106, 110, 136, 137, 138, 139, 145, 152, 153, 154,
                                      155, 162, 166, 168, 169, 170, 171, 174, 184, 185, 186, 187, 226, 230, 234, 238};
  return std::find(std::begin(kList), std::end(kList), Rop) != std::end(kList);
}

// The ternary raster operation Rop on one 8-bit channel of pattern P,
// source S and destination D: bit P*4 + S*2 + D of Rop says the result.
uint8_t ApplyRop(int32_t Rop, uint8_t P, uint8_t S, uint8_t D) {
  uint32_t result = 0;
  for (int i = 0; i < 8; ++i) {
    if ((Rop & (1 << i)) == 0) continue;
    const uint8_t p = (i & 4) ? P : static_cast<uint8_t>(~P);
    const uint8_t s = (i & 2) ? S : static_cast<uint8_t>(~S);
    const uint8_t d = (i & 1) ? D : static_cast<uint8_t>(~D);
    result |= p & s & d;
  }
  return static_cast<uint8_t>(result);
}

// The rectangle of Source at (X, Y) of CX x CY, cut to the bitmap; false
// when nothing of it lies inside.
bool CropBitmap(const TPDFBitmap& Source, int32_t X, int32_t Y, int32_t CX, int32_t CY, TPDFBitmap& Out) {
  const int64_t x0 = std::max<int64_t>(0, std::min<int64_t>(X, int64_t{X} + CX));
  const int64_t y0 = std::max<int64_t>(0, std::min<int64_t>(Y, int64_t{Y} + CY));
  const int64_t x1 = std::min<int64_t>(Source.Width(), std::max<int64_t>(X, int64_t{X} + CX));
  const int64_t y1 = std::min<int64_t>(Source.Height(), std::max<int64_t>(Y, int64_t{Y} + CY));
  if (x1 <= x0 || y1 <= y0) return false;
  if (!Out.SetSize(static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0), 24)) return false;
  for (int64_t y = y0; y < y1; ++y)
    std::copy_n(Source.Row(static_cast<int32_t>(y)) + x0 * 3, (x1 - x0) * 3, Out.Row(static_cast<int32_t>(y - y0)));
  return true;
}

// A DIB of a record (header and colour table, then the bits) as a 24-bit
// bitmap; Alpha receives the fourth bytes of a 32-bit one. A 1-bit DIB
// reads in its colour table's colours, as GDI draws a DIB, or with Bits as
// pure black (0) and white (1) (a mask, a monochrome brush).
bool LoadDib(const TDibView& Dib, TPDFBitmap& Out, std::string* Alpha, bool Bits = false) {
  if (Dib.Info.empty() || Dib.Bits.empty()) return false;
  std::string data(reinterpret_cast<const char*>(Dib.Info.data()), Dib.Info.size());
  data.append(reinterpret_cast<const char*>(Dib.Bits.data()), Dib.Bits.size());
  if (!Out.LoadFromDIB(data, Dib.Info.size())) return false;
  if (Out.Bits() == 1 && (Bits || Out.Palette().size() < 2)) {
    static const std::vector<TPDFPaletteEntry> kBlackWhite = {{0, 0, 0}, {255, 255, 255}};
    Out.Palette() = kBlackWhite;
  }
  if (Alpha && Out.Bits() == 32) {
    Alpha->clear();
    for (int32_t y = 0; y < Out.Height(); ++y)
      for (int32_t x = 0; x < Out.Width(); ++x) Alpha->push_back(static_cast<char>(Out.Row(y)[4 * x + 3]));
  }
  if (Out.Bits() != 24) Out.ConvertTo24();
  return Out.Bits() == 24;
}

}  // namespace

// --------------------------------------------------------------- patterns

std::string TPDFPattern::GetInlineStream(const TPDFBitmap& Bitmap) {
  std::string rgb;
  rgb.reserve(static_cast<size_t>(Bitmap.Width()) * Bitmap.Height() * 3);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.Row(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x) {
      rgb.push_back(static_cast<char>(row[3 * x + 2]));
      rgb.push_back(static_cast<char>(row[3 * x + 1]));
      rgb.push_back(static_cast<char>(row[3 * x]));
    }
  }
  return FlateCompressString(rgb);
}

void TPDFPattern::Register(TPDFObject* Obj) {
  int32_t objNum = 0, genNum = 0;
  FStructure->OnNewIndObj(nullptr, objNum, genNum, Obj);
  FIndRef = FStructure->NewIndirectRef(objNum, genNum);
}

bool TPDFPattern::NewPatternBitMap(const TPDFBitmap& Bitmap, double Pixel, const std::vector<double>& Matrix) {
  const auto size = [Pixel](int32_t Pixels) {
    return Pixel == 1 ? IntToStrAnsi(Pixels) : FloatToStrPrec(Pixels * Pixel, 4);
  };
  const std::string w = size(Bitmap.Width()), h = size(Bitmap.Height());
  std::string content = "q \r\n" + w + " 0 0 " + h + " 0 0 cm\r\nBI\r\n/BPC 8\r\n/H " + IntToStrAnsi(Bitmap.Height()) +
                        "\r\n/W " + IntToStrAnsi(Bitmap.Width()) + "\r\n/CS /RGB\r\n/F /Fl\r\nID\r";
  content.append(GetInlineStream(Bitmap)).append("\r\nEI\r\nQ\r\n");
  TPDFStructure& s = *FStructure;
  const double cellW = Bitmap.Width() * Pixel, cellH = Bitmap.Height() * Pixel;
  RegisterTiling(std::move(content), s.NewDoubleArray({0, 0, cellW, cellH}), cellW, cellH, s.NewDoubleArray(Matrix),
                 "<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>");
  return true;
}

void TPDFPattern::RegisterTiling(std::string Content, TPDFObject* BBox, double XStep, double YStep, TPDFObject* Matrix,
                                 std::string_view Resources) {
  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Length", s.NewNumeric(static_cast<double>(Content.size())));
  dict->Add("Type", s.NewName("Pattern"));
  dict->Add("PatternType", s.NewNumeric(1));
  dict->Add("PaintType", s.NewNumeric(1));
  dict->Add("TilingType", s.NewNumeric(1));
  dict->Add("BBox", BBox);
  dict->Add("XStep", s.NewNumeric(XStep));
  dict->Add("YStep", s.NewNumeric(YStep));
  dict->Add("Matrix", Matrix);
  dict->Add("Resources", s.Decode(Resources));
  Register(s.NewStreamWithDict(std::move(Content), dict));
}

void TPDFPattern::NewHatchPattern(const uint8_t (&Rows)[8], uint32_t Fore, std::optional<uint32_t> Back,
                                  const TMetaXForm& Pixel) {
  const auto number = [](double Value) { return FloatToStrPrec(Value, 4); };
  const auto color = [&number](uint32_t Color) {
    std::string text;
    for (int shift = 0; shift < 24; shift += 8) text.append(number(((Color >> shift) & 0xFF) / 255.0)) += ' ';
    return text + "rg\n";
  };
  // The cell is drawn in the form's units (where the form's own content
  // draws before its scale): the pattern matrix stays a plain scale, which
  // keeps the numbers exact enough for the cells to meet.
  std::string content =
      number(Pixel.M11) + " " + number(Pixel.M12) + " " + number(Pixel.M21) + " " + number(Pixel.M22) + " 0 0 cm\n";
  if (Back) content.append(color(*Back)).append("0 0 8 8 re\nf\n");
  content.append(color(Fore));
  // Each run of set pixels of a row is one rectangle.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8;) {
      if (((Rows[y] >> (7 - x)) & 1) == 0) {
        ++x;
        continue;
      }
      int end = x;
      while (end < 8 && ((Rows[y] >> (7 - end)) & 1) != 0) ++end;
      content.append(IntToStrAnsi(x) + " " + IntToStrAnsi(y) + " " + IntToStrAnsi(end - x) + " 1 re\n");
      x = end;
    }
  content.append("f\n");
  // The cell's corners in the form's units.
  double xs[4], ys[4];
  int i = 0;
  for (double cx : {0.0, 8.0})
    for (double cy : {0.0, 8.0}) {
      xs[i] = cx * Pixel.M11 + cy * Pixel.M21;
      ys[i++] = cx * Pixel.M12 + cy * Pixel.M22;
    }
  TPDFStructure& s = *FStructure;
  RegisterTiling(std::move(content),
                 s.NewDoubleArray({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                                   *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)}),
                 std::fabs(8 * Pixel.M11), std::fabs(8 * Pixel.M22),
                 s.NewDoubleArray({0.001, 0, 0, 0.001, Pixel.Dx * 0.001, Pixel.Dy * 0.001}), "<< /ProcSet [ /PDF ] >>");
}

std::string TPDFMetafile::HatchPattern(int32_t Hatch, uint32_t Color) {
  const bool opaque = FBkMode == 2;
  const auto key = std::make_tuple(Hatch, Color, opaque ? 2 : 1, opaque ? FBkColor : 0u);
  if (const auto found = FHatchPatterns.find(key); found != FHatchPatterns.end()) return found->second;
  // The cell lies on the reference device's pixels from its origin, as
  // GDI lays hatches whatever the transforms.
  TMetaXForm pixel = Combine(FTrans.InitXform, FTrans.PdfXForm);
  const std::initializer_list<double> entries = {pixel.M11, pixel.M12, pixel.M21, pixel.M22, pixel.Dx, pixel.Dy};
  if (!std::all_of(entries.begin(), entries.end(), [](double v) { return std::isfinite(v); }) ||
      pixel.M11 * pixel.M22 - pixel.M12 * pixel.M21 == 0)
    pixel = {1, 0, 0, -1, 0, 0};
  TPDFPattern* pattern = NewPattern("TWKP");
  pattern->NewHatchPattern(kHatchRows[Hatch], Color, opaque ? std::optional<uint32_t>(FBkColor) : std::nullopt, pixel);
  FHatchPatterns.emplace(key, pattern->Name());
  return pattern->Name();
}

void TPDFPattern::NewShadingPattern(TPDFObject* Shading, const std::vector<double>& Matrix) {
  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Type", s.NewName("Pattern"));
  dict->Add("PatternType", s.NewNumeric(2));
  dict->Add("Shading", Shading);
  dict->Add("Matrix", s.NewDoubleArray(Matrix));
  Register(dict);
}

TPDFPattern* TPDFMetafile::NewPattern(std::string_view Prefix) {
  auto pattern = std::make_unique<TPDFPattern>(FStructure, std::string(Prefix) + GenerateUniqueID());
  TPDFPattern* result = pattern.get();
  FIncludedPatterns.push_back(std::move(pattern));
  return result;
}

TDibView TPDFMetafile::PatternColors(const TPatternSource& Source, std::vector<uint8_t>& Storage) const {
  const TDibView dib{Source.Info, Source.Bits};
  const uint32_t headerSize = Source.Info.size() >= 40 ? LoadLE32(Source.Info.data()) : 0;
  if (!Source.Mono || headerSize < 40 || headerSize > Source.Info.size() || LoadLE16(Source.Info.data() + 14) != 1)
    return PaletteDib(dib, Source.Usage, Storage);
  // A monochrome brush paints its 0 bits in the text colour and its 1 bits
  // in the background colour, whatever its colour table says.
  Storage.assign(Source.Info.begin(), Source.Info.begin() + headerSize);
  StoreLE32(Storage.data() + 32, 2);
  for (const uint32_t color : {FTextColor, FBkColor})
    for (const uint32_t channel : {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, 0u})
      Storage.push_back(static_cast<uint8_t>(channel));
  return TDibView{Storage, Source.Bits};
}

std::string TPDFMetafile::BitmapPattern(const TPDFBitmap& Bitmap) {
  // The cell's pixels are pixels of the reference device, drawn in the
  // converter's units under a plain scale to the form's: numbers of a
  // pixel's size in the form's units would lose too many digits.
  double pixel = std::fabs(FTrans.InitXform.M11 * FTrans.PdfXForm.M11);
  if (!(pixel > 0) || !std::isfinite(pixel)) pixel = 1;
  // GDI lays the cells from the device's origin: the cell's top left corner
  // goes to where the reference device's (0, 0) lies.
  const TMetaXForm device = Combine(FTrans.InitXform, FTrans.PdfXForm);
  double dx = device.Dx, dy = device.Dy - Bitmap.Height() * pixel;
  if (!std::isfinite(dx) || !std::isfinite(dy)) dx = dy = 0;
  TPDFPattern* pattern = NewPattern("TWKP");
  pattern->NewPatternBitMap(Bitmap, pixel, {0.001, 0, 0, 0.001, dx * 0.001, dy * 0.001});
  return pattern->Name();
}

std::string TPDFMetafile::SourcePattern(TPatternSource& Source) {
  std::vector<uint8_t> storage;
  const TDibView dib = PatternColors(Source, storage);
  std::string table(dib.Info.begin(), dib.Info.end());
  if (const auto made = Source.Made.find(table); made != Source.Made.end()) return Source.Last = made->second;
  TPDFBitmap bitmap;
  if (!LoadDib(dib, bitmap, nullptr)) return Source.Last;
  // A pattern made again for new colours is charged to the conversion's
  // share; past it the brush keeps the colours it had.
  const int64_t pixels = int64_t{bitmap.Width()} * bitmap.Height();
  if (!Source.Made.empty()) {
    if (pixels > FPatternPixelsLeft) return Source.Last;
    FPatternPixelsLeft -= pixels;
  }
  Source.Last = BitmapPattern(bitmap);
  Source.Made.emplace(std::move(table), Source.Last);
  return Source.Last;
}

void TPDFMetafile::PatternBrush(const TEmfRecord& R) {
  if (R.U32(16) == 0 || R.U32(24) == 0) return;
  const TDibView dib = R.Dib(16, 20, 24, 28);
  auto source = std::make_shared<TPatternSource>();
  source->Info.assign(dib.Info.begin(), dib.Info.end());
  source->Bits.assign(dib.Bits.begin(), dib.Bits.end());
  source->Usage = R.U32(12);
  source->Mono = R.Type() == EMR_CREATEMONOBRUSH;
  // A brush whose bitmap cannot be read is not made.
  std::vector<uint8_t> storage;
  TPDFBitmap bitmap;
  if (!LoadDib(PatternColors(*source, storage), bitmap, nullptr)) return;
  TBrush brush;
  brush.Color = 0x808080;
  // A monochrome brush and one of palette indexes take their colours when
  // they paint; any other keeps those of its bitmap.
  if (source->Mono || source->Usage == kDibPalColors)
    brush.Source = std::move(source);
  else
    brush.Pattern = BitmapPattern(bitmap);
  FBrushes[R.U32(8)] = brush;
}

// ------------------------------------------------------------------ blits

std::string TPDFMetafile::SharedGState(const std::string& Kind, double Alpha,
                                       const std::function<void(TPDFDictionary&)>& AddEntries) {
  for (const auto& item : FIncludedGS)
    if (auto* state = dynamic_cast<TEMFGraphicState*>(item.get());
        state && state->FuncName == Kind && state->Transparency == Alpha)
      return state->GSName;
  auto state = std::make_unique<TEMFGraphicState>();
  state->GSName = "TarnwickGS" + GenerateUniqueID();
  state->Transparency = Alpha;
  state->FuncName = Kind;
  TPDFDictionary* dict = FStructure->NewDictionary();
  dict->Add("Type", FStructure->NewName("ExtGState"));
  AddEntries(*dict);
  int32_t objNum = 0, genNum = 0;
  FStructure->OnNewIndObj(nullptr, objNum, genNum, dict);
  state->GS = FStructure->NewIndirectRef(objNum, genNum);
  const std::string name = state->GSName;
  FIncludedGS.push_back(std::move(state));
  return name;
}

std::string TPDFMetafile::AlphaGState(double Alpha) {
  return SharedGState("AlphaBlend", Alpha, [&](TPDFDictionary& Dict) {
    Dict.Add("SMask", FStructure->NewName("None"));
    Dict.Add("ca", FStructure->NewNumeric(Alpha));
    Dict.Add("CA", FStructure->NewNumeric(Alpha));
  });
}

std::string TPDFMetafile::BlendGState(const std::string& Mode) {
  return SharedGState("Blend" + Mode, 1, [&](TPDFDictionary& Dict) { Dict.Add("BM", FStructure->NewName(Mode)); });
}

TPDFImage* TPDFMetafile::ImageOfBitmap(TPDFBitmap& Bitmap, bool Lossless) {
  auto image = std::make_unique<TPDFImage>(FStructure, "TarnwickI" + GenerateUniqueID());
  image->SetCompress(1);
  bool built = false;
  if (!Lossless && Bitmap.Width() > kJpegMinSide && Bitmap.Height() > kJpegMinSide) {
    if (std::optional<std::string> jpeg = EncodeJPEG(Bitmap, kJpegQuality)) {
      folio::TMemoryStream stream(*jpeg);
      built = image->NewImageFromStream(stream, 0);
    }
  }
  if (!built) built = image->NewImageFromBitmap(Bitmap, nullptr, false);
  if (!built) return nullptr;
  TPDFImage* result = image.get();
  FIncludedBitmaps.push_back(std::move(image));
  return result;
}

void TPDFMetafile::DrawImageRecord(TPDFImage& Image, int32_t X, int32_t Y, int32_t CX, int32_t CY) {
  // The image's unit square onto the parallelogram of the mapped corners,
  // so world transforms turn and shear it too.
  const double x0 = MapX(X, Y), y0 = MapY(X, Y);
  const double x1 = MapX(static_cast<double>(X) + CX, Y), y1 = MapY(static_cast<double>(X) + CX, Y);
  const double x2 = MapX(X, static_cast<double>(Y) + CY), y2 = MapY(X, static_cast<double>(Y) + CY);
  FPainter->DrawImageMatrix(Image, x1 - x0, y1 - y0, x0 - x2, y0 - y2, x2, y2);
}

void TPDFMetafile::FillDestination(int32_t X, int32_t Y, int32_t CX, int32_t CY) {
  FPainter->StartPath(MapX(X, Y), MapY(X, Y));
  FPainter->AddLineToPath(MapX(static_cast<double>(X) + CX, Y), MapY(static_cast<double>(X) + CX, Y));
  FPainter->AddLineToPath(MapX(static_cast<double>(X) + CX, static_cast<double>(Y) + CY),
                          MapY(static_cast<double>(X) + CX, static_cast<double>(Y) + CY));
  FPainter->AddLineToPath(MapX(X, static_cast<double>(Y) + CY), MapY(X, static_cast<double>(Y) + CY));
  FPainter->ClosePath();
  FPainter->DrawPath(true, false);
}

TPDFImage* TPDFMetafile::MaskImage(const TEmfRecord& R, size_t InfoAt, size_t BitsAt, int32_t XSrc, int32_t YSrc,
                                   int32_t CX, int32_t CY) {
  if (R.U32(InfoAt) == 0 || R.U32(BitsAt) == 0) return nullptr;
  TPDFBitmap mask, cut;
  if (!LoadDib(R.Dib(InfoAt, InfoAt + 4, BitsAt, BitsAt + 4), mask, nullptr, true) ||
      !CropBitmap(mask, XSrc, YSrc, CX, CY, cut))
    return nullptr;
  TPDFBitmap gray;
  if (!gray.SetSize(cut.Width(), cut.Height(), 8)) return nullptr;
  for (int32_t y = 0; y < cut.Height(); ++y)
    for (int32_t x = 0; x < cut.Width(); ++x) gray.Row(y)[x] = cut.Row(y)[3 * x];
  auto image = std::make_unique<TPDFImage>(FStructure, "TarnwickI" + GenerateUniqueID());
  image->SetCompress(1);
  if (!image->NewImageFromBitmap(gray, nullptr, true)) return nullptr;
  TPDFImage* result = image.get();
  FIncludedBitmaps.push_back(std::move(image));
  return result;
}

TDibView TPDFMetafile::PaletteDib(const TDibView& Dib, uint32_t Usage, std::vector<uint8_t>& Storage) const {
  if (Usage != kDibPalColors || Dib.Info.size() < 40) return Dib;
  const uint32_t headerSize = LoadLE32(Dib.Info.data());
  const uint32_t bits = LoadLE16(Dib.Info.data() + 14);
  if (headerSize < 40 || headerSize > Dib.Info.size() || bits > 8) return Dib;
  uint32_t colours = LoadLE32(Dib.Info.data() + 32);
  if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  // The colour table holds 16-bit indexes into the palette selected: each
  // becomes the colour it names.
  Storage.assign(Dib.Info.begin(), Dib.Info.begin() + headerSize);
  StoreLE32(Storage.data() + 32, colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const size_t at = headerSize + 2 * static_cast<size_t>(i);
    const uint32_t index = at + 2 <= Dib.Info.size() ? LoadLE16(Dib.Info.data() + at) : 0;
    const uint32_t color = Color(0x01000000 | index);
    for (const uint32_t channel : {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, 0u})
      Storage.push_back(static_cast<uint8_t>(channel));
  }
  return TDibView{Storage, Dib.Bits};
}

void TPDFMetafile::SetDibitsToDevice(const TEmfRecord& R) {
  const int32_t xDest = R.I32(24), yDest = R.I32(28);
  const int32_t xSrc = R.I32(32), cx = R.I32(40), cy = R.I32(44);
  std::vector<uint8_t> colours;
  const TDibView dib = PaletteDib(R.Dib(48, 52, 56, 60), R.U32(64), colours);
  if (cx <= 0 || cy <= 0) return;
  const std::optional<TDibBand> band = SetDibitsBand(R, dib);
  TPDFBitmap whole, cut;
  if (!band || !LoadDib(TDibView{band->Info, dib.Bits}, whole, nullptr)) return;
  const int64_t top = band->Top;
  if (!CropBitmap(whole, xSrc, static_cast<int32_t>(top), cx, cy, cut)) return;
  TPDFImage* image = ImageOfBitmap(cut, false);
  if (!image) return;
  // The origin maps as logical units do; the size is the device's pixels,
  // and a part cut off the bitmap's top or left moves the rest on.
  const TMetaXForm device = Combine(FTrans.InitXform, FTrans.PdfXForm);
  const double ox = static_cast<double>(std::max<int64_t>(0, -int64_t{xSrc}));
  const double oy = static_cast<double>(std::max<int64_t>(0, -top));
  const double x0 = MapX(xDest, yDest) + ox * device.M11 + oy * device.M21;
  const double y0 = MapY(xDest, yDest) + ox * device.M12 + oy * device.M22;
  const double w = cut.Width(), h = cut.Height();
  const double x2 = x0 + h * device.M21, y2 = y0 + h * device.M22;
  FPainter->DrawImageMatrix(*image, w * device.M11, w * device.M12, x0 - x2, y0 - y2, x2, y2);
}

void TPDFMetafile::BlitRecord(const TEmfRecord& R) {
  const uint32_t type = R.Type();
  int32_t x = 0, y = 0, cx = 0, cy = 0, xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
  size_t infoAt = 84, bitsAt = 92;
  int32_t rop = kSourceCopy;
  double alpha = 1;
  bool sourceAlpha = false;
  int64_t transparent = -1;
  if (type == EMR_STRETCHDIBITS) {
    x = R.I32(24), y = R.I32(28), xSrc = R.I32(32), ySrc = R.I32(36), cxSrc = R.I32(40), cySrc = R.I32(44);
    infoAt = 48, bitsAt = 56;
    rop = static_cast<int32_t>((R.U32(68) >> 16) & 0xFF);
    cx = R.I32(72), cy = R.I32(76);
  } else if (type == EMR_PLGBLT) {
    xSrc = R.I32(48), ySrc = R.I32(52), cxSrc = R.I32(56), cySrc = R.I32(60);
    infoAt = 96, bitsAt = 104;
  } else {
    x = R.I32(24), y = R.I32(28), cx = R.I32(32), cy = R.I32(36);
    xSrc = R.I32(44), ySrc = R.I32(48);
    const bool stretched = type == EMR_STRETCHBLT || type == EMR_TRANSPARENTBLT || type == EMR_ALPHABLEND;
    cxSrc = stretched ? R.I32(100) : cx;
    cySrc = stretched ? R.I32(104) : cy;
    if (type == EMR_TRANSPARENTBLT) {
      transparent = Color(R.U32(40));
    } else if (type == EMR_ALPHABLEND) {
      const uint32_t blend = R.U32(40);
      alpha = ((blend >> 16) & 0xFF) / 255.0;
      sourceAlpha = ((blend >> 24) & 0xFF) == 1;
    } else {
      rop = static_cast<int32_t>((R.U32(40) >> 16) & 0xFF);
    }
  }

  TPDFBitmap whole, bitmap;
  std::string alphaBytes;
  std::vector<uint8_t> colours;  // a colour table of palette indexes made colours
  const size_t usageAt = type == EMR_STRETCHDIBITS ? 64 : infoAt - 4;
  const bool hasSource = R.U32(infoAt) != 0 && R.U32(bitsAt) != 0;
  bool loaded = hasSource &&
                LoadDib(PaletteDib(R.Dib(infoAt, infoAt + 4, bitsAt, bitsAt + 4), R.U32(usageAt), colours), whole,
                        sourceAlpha ? &alphaBytes : nullptr) &&
                CropBitmap(whole, xSrc, ySrc, cxSrc, cySrc, bitmap);

  // The pattern's colour: the brush's, moved off pure white and black so
  // that it never reads as a key colour.
  uint32_t pattern = FFillColor;
  if (pattern == 0xFFFFFF) pattern = 0xFFFFFE;
  if (pattern == 0) pattern = 1;

  if (!loaded) {
    if (hasSource) return;  // a bitmap that cannot be read draws nothing
    // A pattern-only operation: the destination filled with its result.
    if (type == EMR_PLGBLT) return;
    // Per channel the result is Base ^ (D & Follow), as for bitmaps below.
    uint32_t base = 0, follow = 0;
    for (int c = 0; c < 3; ++c) {
      const auto p = static_cast<uint8_t>(FFillColor >> (8 * c));
      const uint8_t onBlack = ApplyRop(rop, p, 0, 0), onWhite = ApplyRop(rop, p, 0, 0xFF);
      base |= uint32_t{onBlack} << (8 * c);
      follow |= uint32_t{static_cast<uint8_t>(onBlack ^ onWhite)} << (8 * c);
    }
    if (follow == 0xFFFFFF && base == 0) return;  // the destination unchanged
    const std::string kept = FPainter->FillColor();
    const auto fill = [&](uint32_t Color) {
      FPainter->SetFillColor((Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, ((Color >> 16) & 0xFF) / 255.0);
      FillDestination(x, y, cx, cy);
    };
    if (follow == 0) {
      if (rop == 240 && FHasFill) {
        ApplyBrush();
        FillDestination(x, y, cx, cy);
      } else {
        fill(base);
      }
    } else {
      // Multiply by the bits that stay, difference with those inverted,
      // lighten by the constant ones (see the bitmaps' steps below).
      const std::pair<const char*, uint32_t> steps[3] = {
          {"Multiply", follow}, {"Difference", base & follow}, {"Lighten", base & ~follow & 0xFFFFFF}};
      for (size_t k = 0; k < 3; ++k) {
        if (k > 0 && steps[k].second == 0) continue;
        FPainter->SaveState();
        FPainter->SetGS(BlendGState(steps[k].first));
        fill(steps[k].second);
        FPainter->LoadState();
      }
    }
    FPainter->SetFillColor(kept);
    return;
  }

  // A mask blit takes per pixel its foreground operation where the mask's
  // bit is 1 and its background one where it is 0.
  std::vector<uint8_t> foreground;
  int32_t backRop = rop;
  if (type == EMR_MASKBLT) {
    backRop = static_cast<int32_t>((R.U32(40) >> 24) & 0xFF);
    TPDFBitmap maskWhole, maskCut;
    if (R.U32(112) != 0 && R.U32(120) != 0 && LoadDib(R.Dib(112, 116, 120, 124), maskWhole, nullptr, true) &&
        CropBitmap(maskWhole, R.I32(100), R.I32(104), cxSrc, cySrc, maskCut)) {
      foreground.assign(static_cast<size_t>(bitmap.Width()) * bitmap.Height(), 1);
      for (int32_t row = 0; row < std::min(bitmap.Height(), maskCut.Height()); ++row)
        for (int32_t col = 0; col < std::min(bitmap.Width(), maskCut.Width()); ++col)
          foreground[static_cast<size_t>(row) * bitmap.Width() + col] = maskCut.Row(row)[3 * col] != 0;
    }
  }

  // The raster operation, pixel by pixel: each bit of a result is a
  // constant or the destination's bit, kept or inverted. Pixels that are
  // constants are drawn, those that keep the destination are masked out.
  std::string mask;
  bool masked = false;
  const uint8_t pc[3] = {static_cast<uint8_t>(pattern >> 16), static_cast<uint8_t>(pattern >> 8),
                         static_cast<uint8_t>(pattern)};  // in the bitmap's blue, green, red order
  if (transparent >= 0 || !alphaBytes.empty()) {
    mask.assign(static_cast<size_t>(bitmap.Width()) * bitmap.Height(), static_cast<char>(0xFF));
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
      const uint8_t* px = bitmap.Row(row);
      for (int32_t col = 0; col < bitmap.Width(); ++col, px += 3) {
        uint8_t level = 0xFF;
        if (transparent >= 0) {
          const auto key = static_cast<uint32_t>(transparent);
          if (px[2] == (key & 0xFF) && px[1] == ((key >> 8) & 0xFF) && px[0] == ((key >> 16) & 0xFF)) level = 0;
        }
        if (!alphaBytes.empty()) {
          const int64_t sx = int64_t{col} + std::max(0, xSrc), sy = int64_t{row} + std::max(0, ySrc);
          const size_t at = static_cast<size_t>(sy * whole.Width() + sx);
          if (at < alphaBytes.size()) level = std::min<uint8_t>(level, static_cast<uint8_t>(alphaBytes[at]));
        }
        if (level != 0xFF) masked = true;
        mask[static_cast<size_t>(row) * bitmap.Width() + col] = static_cast<char>(level);
      }
    }
  } else if (rop != kSourceCopy || backRop != kSourceCopy) {
    // Per channel the result is Base ^ (D & Follow): Follow holds the bits
    // that come from the destination.
    TPDFBitmap base, follow;
    if (!base.SetSize(bitmap.Width(), bitmap.Height(), 24) || !follow.SetSize(bitmap.Width(), bitmap.Height(), 24))
      return;
    bool blended = false;
    mask.assign(static_cast<size_t>(bitmap.Width()) * bitmap.Height(), static_cast<char>(0xFF));
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
      const uint8_t* px = bitmap.Row(row);
      uint8_t* b = base.Row(row);
      uint8_t* f = follow.Row(row);
      for (int32_t col = 0; col < bitmap.Width(); ++col) {
        const size_t at = static_cast<size_t>(row) * bitmap.Width() + col;
        const int32_t op = foreground.empty() || foreground[at] ? rop : backRop;
        bool constant = true, keeps = true;
        for (int c = 0; c < 3; ++c) {
          const size_t i = 3 * static_cast<size_t>(col) + c;
          const uint8_t onBlack = ApplyRop(op, pc[c], px[i], 0), onWhite = ApplyRop(op, pc[c], px[i], 0xFF);
          b[i] = onBlack;
          f[i] = onBlack ^ onWhite;
          constant = constant && f[i] == 0;
          keeps = keeps && f[i] == 0xFF && onBlack == 0;
        }
        if (keeps) {
          mask[at] = 0;
          masked = true;
        } else if (!constant) {
          blended = true;
        }
      }
    }
    if (blended) {
      // Drawn in three steps, each a blend with what lies below: multiply
      // by Follow (the destination's bits that stay), difference with the
      // bits of Base that invert them, lighten by the bits of Base that are
      // constants. Exact for channels of 0 and 255; the first step also
      // makes the paper under the blit white.
      TPDFBitmap steps[3];
      bool used[3] = {true, false, false};
      for (TPDFBitmap& step : steps)
        if (!step.SetSize(bitmap.Width(), bitmap.Height(), 24)) return;
      for (int32_t row = 0; row < bitmap.Height(); ++row)
        for (size_t i = 0; i < static_cast<size_t>(bitmap.Width()) * 3; ++i) {
          const uint8_t b = base.Row(row)[i], f = follow.Row(row)[i];
          steps[0].Row(row)[i] = f;
          steps[1].Row(row)[i] = b & f;
          steps[2].Row(row)[i] = b & static_cast<uint8_t>(~f);
          used[1] = used[1] || (b & f) != 0;
          used[2] = used[2] || (b & ~f & 0xFF) != 0;
        }
      static const char* const kModes[3] = {"Multiply", "Difference", "Lighten"};
      for (int k = 0; k < 3; ++k) {
        if (!used[k]) continue;
        TPDFImage* image = ImageOfBitmap(steps[k], true);
        if (!image) return;
        FPainter->SaveState();
        FPainter->SetGS(BlendGState(kModes[k]));
        DrawImageRecord(*image, x, y, cx, cy);
        FPainter->LoadState();
      }
      return;
    }
    bitmap = std::move(base);
  }

  TPDFImage* image = ImageOfBitmap(bitmap, masked || LosslessRop(rop));
  if (!image) return;
  TPDFImage* softMask = nullptr;
  if (masked) {
    TPDFBitmap gray;
    if (gray.SetSize(bitmap.Width(), bitmap.Height(), 8)) {
      gray.Data() = mask;
      auto maskImage = std::make_unique<TPDFImage>(FStructure, "TarnwickI" + GenerateUniqueID());
      maskImage->SetCompress(1);
      if (maskImage->NewImageFromBitmap(gray, nullptr, true)) {
        softMask = maskImage.get();
        FIncludedBitmaps.push_back(std::move(maskImage));
      }
    }
  }
  if (type == EMR_PLGBLT && R.U32(124) != 0) softMask = MaskImage(R, 124, 132, R.I32(112), R.I32(116), cxSrc, cySrc);
  if (softMask && softMask->IndRef())
    image->SetImageMaskFromImage(softMask->IndRef()->ObjNum, softMask->IndRef()->GenNum, TPDFMaskType::mtSoftMask);

  if (type == EMR_PLGBLT) {
    const TEmfPoint p0 = R.Point(24), p1 = R.Point(32), p2 = R.Point(40);
    const double x0 = MapX(p0.X, p0.Y), y0 = MapY(p0.X, p0.Y);
    const double x1 = MapX(p1.X, p1.Y), y1 = MapY(p1.X, p1.Y);
    const double x2 = MapX(p2.X, p2.Y), y2 = MapY(p2.X, p2.Y);
    FPainter->DrawImageMatrix(*image, x1 - x0, y1 - y0, x0 - x2, y0 - y2, x2, y2);
    return;
  }
  if (type == EMR_ALPHABLEND) {
    FPainter->SaveState();
    FPainter->SetGS(AlphaGState(alpha));
    DrawImageRecord(*image, x, y, cx, cy);
    FPainter->LoadState();
    return;
  }
  DrawImageRecord(*image, x, y, cx, cy);
}

}  // namespace folio::pdf

// The metafile converter's frame: the record loop, the header record, the
// mapping modes, window, viewport and world transforms, saving and
// restoring the device context and the small state records.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "pdf/content/Font.h"
#include "pdf/content/Image.h"
#include "pdf/content/Metafile.h"
#include "pdf/content/MetafileSupport.h"
#include "pdf/content/Painter.h"

namespace folio::pdf {

using namespace metafile;

TMetaXForm Combine(const TMetaXForm& A, const TMetaXForm& B) {
  return {A.M11 * B.M11 + A.M12 * B.M21, A.M11 * B.M12 + A.M12 * B.M22,      A.M21 * B.M11 + A.M22 * B.M21,
          A.M21 * B.M12 + A.M22 * B.M22, A.Dx * B.M11 + A.Dy * B.M21 + B.Dx, A.Dx * B.M12 + A.Dy * B.M22 + B.Dy};
}

namespace {

constexpr int32_t kCopyPen = 13;  // R2_COPYPEN

}  // namespace

double Divide(double Numerator, double Denominator) {
  if (Denominator == 0) throw ERecordStop("division by zero");
  const double result = Numerator / Denominator;
  if (!std::isfinite(result)) throw ERecordStop("no number");
  return result;
}

TPDFMetafile::TPDFMetafile(TPDFStructure* AStructure, std::vector<TObject*>& AFonts,
                           std::vector<std::unique_ptr<TPDFImage>>& ABitmaps,
                           std::vector<std::unique_ptr<TPDFResourceObject>>& AGSs,
                           std::vector<std::unique_ptr<TPDFResourceObject>>& APatterns, TMetafileFontMaker AFontMaker)
    : FStructure(AStructure),
      FIncludedFonts(AFonts),
      FIncludedBitmaps(ABitmaps),
      FIncludedGS(AGSs),
      FIncludedPatterns(APatterns),
      FFontMaker(std::move(AFontMaker)),
      FPainter(std::make_unique<TPDFPainter>()) {
  FPainter->PDFPrecNum = 4;
}

TPDFMetafile::~TPDFMetafile() = default;

bool TPDFMetafile::Process(std::span<const uint8_t> Emf, TPDFStream& OutStream) {
  TEmfReader reader(Emf);
  if (!reader.IsValid()) return false;
  const TEmfHeader& header = reader.Header();
  // The picture's size from its frame (0.01 mm), whatever the device.
  const double w = static_cast<double>(header.Frame.Right) - header.Frame.Left;
  const double h = static_cast<double>(header.Frame.Bottom) - header.Frame.Top;

  FPainter->Clear();
  FPens.clear();
  FBrushes.clear();
  FFonts.clear();
  FSaved.clear();
  FFillMode = 1;
  FHasFill = true;
  FHasPen = true;
  FInPath = false;
  FXPos = FYPos = 0;
  WFXPos = WFYPos = 0;
  FArcDirection = 1;
  FBkMode = 2;  // GDI starts a device context opaque
  FBkColor = 0xFFFFFF;
  FTextColor = 0;
  FTextAlign = 0;
  FStateCounter = 0;
  FClip = TClipShape{};
  FHatchPatterns.clear();
  FPalettes.clear();
  FRop2 = kCopyPen;
  FSelPalette = kStockObjectFlag | 15;  // the default palette
  FGradientMarksLeft = kGradientMarkBudget;
  FGradientShadingsLeft = kGradientShadingBudget;
  FPatternPixelsLeft = kPatternPixelBudget;
  FAdvancedText = false;
  FGapDashes.clear();
  FSelPen = kStockObjectFlag | 7;
  FSelBrush = kStockObjectFlag;
  FFntUnderLine = false;
  FFntAngle = 0;
  FFntCharSet = 1;
  FFillColor = 0xFFFFFF;
  FTextMode = 0;
  FPenColor = 0;
  FMiterLimit = 10;
  FSelFont = nullptr;
  // A device context starts with the white brush and the black pen.
  FPainter->SetFillColor(1.0, 1.0, 1.0);
  FPainter->SetLineColor(0.0, 0.0, 0.0);
  FPainter->SetLineWidth(0.001);
  FPainter->SetMiterLimit(10);
  FPainter->SetTextColor(0.0, 0.0, 0.0);

  FTrans = TEmfTransform{};
  if (w > 0 && h > 0) {
    if (h > w)
      FTrans.PdfXForm = {500, 0, 0, -500, 0, h * 1000 / w};
    else
      FTrans.PdfXForm = {w * 500 / h, 0, 0, -w * 500 / h, 0, 1000};
  }
  ApplyMapMode(1);
  try {
    UpdateTransform();
  } catch (const std::exception&) {
  }
  FPainter->Scale(0.001);

  TEmfRecord record;
  while (reader.Next(record)) {
    try {
      HandleRecord(record);
    } catch (const std::exception&) {
      // A malformed record stops where it failed; the next one is drawn.
    }
  }
  // Saves and clip levels still open are closed, innermost first, so that
  // the form's content is balanced.
  while (!FSaved.empty()) {
    for (; FStateCounter > 0; --FStateCounter) FPainter->LoadState();
    FPainter->LoadState();
    FStateCounter = FSaved.back().StateCounter;
    FSaved.pop_back();
  }
  for (; FStateCounter > 0; --FStateCounter) FPainter->LoadState();
  FContent = FPainter->TakeFinishedSource();
  OutStream.SetTo(FContent, true);
  return true;
}

namespace {

// Records that paint with the pen and brush, whose colours the binary
// raster operation (EMR_SETROP2) mixes with what lies below.
bool PaintsFigure(uint32_t Type) {
  switch (Type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
    case EMR_LINETO:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ELLIPSE:
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO:
    case EMR_ANGLEARC:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
    case EMR_FRAMERGN:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TPDFMetafile::HandleRecord(const TEmfRecord& R) {
  if (FRop2 != kCopyPen && !FInPath && PaintsFigure(R.Type())) {
    MixedFigure(R);
    return;
  }
  FigureRecord(R);
}

void TPDFMetafile::FigureRecord(const TEmfRecord& R) {
  const uint32_t type = R.Type();
  const bool strokes =
      PaintsFigure(type) && type != EMR_FILLPATH && type != EMR_FILLRGN && type != EMR_PAINTRGN && type != EMR_FRAMERGN;
  if (!strokes || FBkMode != 2 || FGapDashes.empty() || !FHasPen || FInPath) {
    HandleOwnRecord(R);
    return;
  }
  // An opaque background paints the gaps of a cosmetic pen's dashes: the
  // figure is drawn as it is, then its outline again with the gaps alone
  // in the background colour (through the binary raster operation), from
  // the same current position and path.
  const double xPos = FXPos, yPos = FYPos;
  const int32_t wxPos = WFXPos, wyPos = WFYPos;
  const bool pathStarted = FPathStarted;
  const std::vector<std::string> path = FPainter->PathItems();
  HandleOwnRecord(R);
  const double xAfter = FXPos, yAfter = FYPos;
  const int32_t wxAfter = WFXPos, wyAfter = WFYPos;
  FXPos = xPos;
  FYPos = yPos;
  WFXPos = wxPos;
  WFYPos = wyPos;
  FPathStarted = pathStarted;
  if (pathStarted) FPainter->RestorePath(path);
  const bool hasFill = FHasFill;
  FHasFill = false;
  try {
    InSavedState([&] {
      const uint32_t gap = Rop2Color(FBkColor);
      FPainter->SetLineColor(Channel(gap, 0), Channel(gap, 8), Channel(gap, 16));
      FPainter->SetCustomLineDash(FGapDashes);
      HandleOwnRecord(R);
    });
  } catch (...) {
    FHasFill = hasFill;
    throw;
  }
  FHasFill = hasFill;
  FXPos = xAfter;
  FYPos = yAfter;
  WFXPos = wxAfter;
  WFYPos = wyAfter;
}

uint32_t TPDFMetafile::Rop2Color(uint32_t Color) const {
  switch (FRop2) {
    case 1:  // R2_BLACK
    case 2:  // R2_NOTMERGEPEN over white paper
    case 5:  // R2_MASKPENNOT over white paper
      return 0;
    case 16:  // R2_WHITE
    case 6:   // R2_NOT
      return 0xFFFFFF;
    case 3:   // R2_MASKNOTPEN
    case 4:   // R2_NOTCOPYPEN
    case 8:   // R2_NOTMASKPEN over white paper
    case 10:  // R2_NOTXORPEN
    case 12:  // R2_MERGENOTPEN
      return ~Color & 0xFFFFFF;
    default:
      return Color & 0xFFFFFF;
  }
}

void TPDFMetafile::MixedFigure(const TEmfRecord& R) {
  // The pen's and brush's colours P mixed with the destination D as a
  // blend: D AND P multiplies, D OR P lightens, D XOR P differences (exact
  // where channels are 0 or 255); NOT P paints the inverse, R2_NOP
  // nothing (Rop2Color gives the colour each mix paints). The four mixes
  // that need two steps paint their result on white paper.
  const char* blend = nullptr;
  switch (FRop2) {
    case 6:   // R2_NOT
    case 7:   // R2_XORPEN
    case 10:  // R2_NOTXORPEN
      blend = "Difference";
      break;
    case 9:  // R2_MASKPEN
    case 3:  // R2_MASKNOTPEN
      blend = "Multiply";
      break;
    case 15:  // R2_MERGEPEN
    case 12:  // R2_MERGENOTPEN
      blend = "Lighten";
      break;
    default:
      break;
  }
  // Lightening and differencing take unpainted paper for white: it is
  // made white first where the figure goes (multiplying by white keeps
  // what was painted), under the gaps of its dashes too. Records that end
  // a path draw it once only.
  const uint32_t type = R.Type();
  if (blend && std::string_view(blend) != "Multiply" && type != EMR_FILLPATH && type != EMR_STROKEANDFILLPATH &&
      type != EMR_STROKEPATH) {
    const double xPos = FXPos, yPos = FYPos;
    const int32_t wxPos = WFXPos, wyPos = WFYPos;
    InSavedState([&] {
      FPainter->SetGS(BlendGState("Multiply"));
      FPainter->SetFillColor(1.0, 1.0, 1.0);
      FPainter->SetLineColor(1.0, 1.0, 1.0);
      if (FBkMode == 2 && !FGapDashes.empty()) FPainter->SetLineDashEx("");
      HandleOwnRecord(R);
    });
    if (type == EMR_FILLRGN) ApplyBrush();
    FXPos = xPos;
    FYPos = yPos;
    WFXPos = wxPos;
    WFYPos = wyPos;
  }
  InSavedState([&] {
    if (FRop2 == 11) FPainter->SetGS(AlphaGState(0));  // R2_NOP
    if (blend) FPainter->SetGS(BlendGState(blend));
    // A mix that paints a colour of its own or the inverse paints it plainly.
    if (Rop2Color(0) != 0 || Rop2Color(0xFFFFFF) != 0xFFFFFF) {
      const uint32_t fill = Rop2Color(FFillColor), line = Rop2Color(FPenColor);
      FPainter->SetFillColor(Channel(fill, 0), Channel(fill, 8), Channel(fill, 16));
      FPainter->SetLineColor(Channel(line, 0), Channel(line, 8), Channel(line, 16));
    }
    FigureRecord(R);
  });
  // A region record may have selected its brush; the painter takes it again.
  if (R.Type() == EMR_FILLRGN) ApplyBrush();
}

void TPDFMetafile::InSavedState(const std::function<void()>& Draw) {
  const std::string state = FPainter->GetState();
  FPainter->SaveState();
  try {
    Draw();
  } catch (...) {
    FPainter->LoadState();
    FPainter->SetState(state);
    throw;
  }
  FPainter->LoadState();
  FPainter->SetState(state);
}

void TPDFMetafile::HandleOwnRecord(const TEmfRecord& R) {
  switch (R.Type()) {
    case EMR_HEADER:
      Header(R);
      break;
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
      PolyRecord(R, false);
      break;
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      PolyRecord(R, true);
      break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
      PolyPolyRecord(R, false);
      break;
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
      PolyPolyRecord(R, true);
      break;
    case EMR_POLYDRAW:
      PolyDraw(R, false);
      break;
    case EMR_POLYDRAW16:
      PolyDraw(R, true);
      break;
    case EMR_SETWINDOWEXTEX:
      FTrans.WinExtX = R.I32(8);
      FTrans.WinExtY = R.I32(12);
      UpdateTransform();
      break;
    case EMR_SETWINDOWORGEX:
      FTrans.WinOrgX = R.I32(8);
      FTrans.WinOrgY = R.I32(12);
      UpdateTransform();
      break;
    case EMR_SETVIEWPORTEXTEX:
      FTrans.PortExtX = R.I32(8);
      FTrans.PortExtY = R.I32(12);
      UpdateTransform();
      break;
    case EMR_SETVIEWPORTORGEX:
      FTrans.PortOrgX = R.I32(8);
      FTrans.PortOrgY = R.I32(12);
      UpdateTransform();
      break;
    case EMR_SETMAPMODE:
      ApplyMapMode(R.I32(8));
      UpdateTransform();
      break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      const int32_t xNum = R.I32(8), xDenom = R.I32(12), yNum = R.I32(16), yDenom = R.I32(20);
      if (FTrans.Mode == 7 || FTrans.Mode == 8) {
        const bool port = R.Type() == EMR_SCALEVIEWPORTEXTEX;
        int32_t& extX = port ? FTrans.PortExtX : FTrans.WinExtX;
        int32_t& extY = port ? FTrans.PortExtY : FTrans.WinExtY;
        const double x = std::nearbyint(Divide(static_cast<double>(extX) * xNum, xDenom));
        const double y = std::nearbyint(Divide(static_cast<double>(extY) * yNum, yDenom));
        extX = ClampToInt32(x == 0 ? 1 : x);
        extY = ClampToInt32(y == 0 ? 1 : y);
      }
      UpdateTransform();
      break;
    }
    case EMR_SETWORLDTRANSFORM: {
      const TEmfXForm x = R.XForm(8);
      FTrans.TransXForm = {x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy};
      UpdateTransform();
      break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const TEmfXForm x = R.XForm(8);
      const TMetaXForm given{x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy};
      switch (R.U32(32)) {
        case 1:
          FTrans.TransXForm = TMetaXForm{};
          break;
        case 2:
          FTrans.TransXForm = Combine(given, FTrans.TransXForm);
          break;
        case 3:
          FTrans.TransXForm = Combine(FTrans.TransXForm, given);
          break;
        case 4:
          FTrans.TransXForm = given;
          break;
        default:
          return;
      }
      UpdateTransform();
      break;
    }
    case EMR_SETBKMODE: {
      const int32_t mode = R.I32(8);
      if (mode == 1 || mode == 2) FBkMode = mode;
      BrushColorsChanged();
      break;
    }
    case EMR_SETBKCOLOR:
      FBkColor = Color(R.U32(8));
      BrushColorsChanged();
      break;
    case EMR_SETPOLYFILLMODE:
      FFillMode = R.I32(8);
      break;
    case EMR_SETTEXTALIGN:
      FTextAlign = R.U32(8);
      break;
    case EMR_SETTEXTCOLOR:
      FTextColor = Color(R.U32(8));
      BrushColorsChanged();
      break;
    case EMR_SETARCDIRECTION:
      FArcDirection = R.I32(8);
      break;
    case EMR_SETMITERLIMIT: {
      const double limit = R.F32(8);
      if (std::isfinite(limit)) FMiterLimit = limit < 1.4 ? 1.4 : limit;
      break;
    }
    case EMR_SETROP2:
      FRop2 = R.I32(8);
      break;
    case EMR_SAVEDC:
      SaveDC();
      break;
    case EMR_RESTOREDC:
      RestoreDC(R.I32(8));
      break;
    case EMR_MOVETOEX:
    case EMR_LINETO:
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_ABORTPATH:
    case EMR_SELECTCLIPPATH:
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT:
    case EMR_OFFSETCLIPRGN:
    case EMR_EXTSELECTCLIPRGN:
    case EMR_SELECTOBJECT:
    case EMR_CREATEPEN:
    case EMR_EXTCREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_DELETEOBJECT:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ELLIPSE:
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO:
    case EMR_ANGLEARC:
      PathRecord(R);
      break;
    case EMR_SETPIXELV:
      SetPixel(R);
      break;
    case EMR_CREATEPALETTE: {
      const uint32_t count = R.U16(14);
      std::vector<uint32_t> entries;
      for (uint32_t i = 0; i < count; ++i) entries.push_back(R.U32(16 + 4 * static_cast<size_t>(i)) & 0xFFFFFF);
      FPalettes[R.U32(8)] = std::move(entries);
      break;
    }
    case EMR_SELECTPALETTE:
      FSelPalette = R.U32(8);
      BrushColorsChanged();
      break;
    case EMR_SETPALETTEENTRIES: {
      const auto palette = FPalettes.find(R.U32(8));
      if (palette == FPalettes.end()) break;
      const uint32_t start = R.U32(12), count = R.U32(16);
      if (!R.Holds(20, static_cast<uint64_t>(count) * 4)) throw ERecordStop("entries past the record");
      for (uint32_t i = 0; i < count && static_cast<uint64_t>(start) + i < palette->second.size(); ++i)
        palette->second[start + i] = R.U32(20 + 4 * static_cast<size_t>(i)) & 0xFFFFFF;
      BrushColorsChanged();
      break;
    }
    case EMR_RESIZEPALETTE:
      if (const auto palette = FPalettes.find(R.U32(8)); palette != FPalettes.end())
        palette->second.resize(std::min<uint32_t>(R.U32(12), 0x10000), 0);
      BrushColorsChanged();
      break;
    case EMR_FILLRGN:
      FillRegion(R);
      break;
    case EMR_PAINTRGN:
    case EMR_INVERTRGN:
    case EMR_FRAMERGN:
      PaintRegionRecord(R);
      break;
    case EMR_GRADIENTFILL:
      FPainter->ReserveSource(FPainter->Source().size() +
                              static_cast<size_t>(std::max<int64_t>(FGradientMarksLeft, 0)) * kGradientMarkRoom);
      GradientFill(R);
      break;
    case EMR_EXTCREATEFONTINDIRECTW:
      CreateFont(R);
      break;
    case EMR_EXTTEXTOUTA:
      TextOutRecord(R, false);
      break;
    case EMR_EXTTEXTOUTW:
      TextOutRecord(R, true);
      break;
    case EMR_POLYTEXTOUTA:
      PolyTextOut(R, false);
      break;
    case EMR_POLYTEXTOUTW:
      PolyTextOut(R, true);
      break;
    case EMR_SMALLTEXTOUT:
      SmallTextOut(R);
      break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS:
    case EMR_MASKBLT:
    case EMR_PLGBLT:
    case EMR_TRANSPARENTBLT:
    case EMR_ALPHABLEND:
      BlitRecord(R);
      break;
    case EMR_SETDIBITSTODEVICE:
      SetDibitsToDevice(R);
      break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      PatternBrush(R);
      break;
    default:
      break;
  }
}

// ----------------------------------------------------------------- frame

void TPDFMetafile::Header(const TEmfRecord& R) {
  const TEmfRect frame = R.Rect(24);
  const double deviceCx = R.U32(72), deviceCy = R.U32(76);
  const double mmCx = R.U32(80), mmCy = R.U32(84);
  FHorzRes = static_cast<int32_t>(R.U32(72));
  FVertRes = static_cast<int32_t>(R.U32(76));
  FHorzSize = static_cast<int32_t>(R.U32(80));
  FVertSize = static_cast<int32_t>(R.U32(84));
  const double frameWidth = static_cast<double>(frame.Right) - frame.Left;
  const double frameHeight = static_cast<double>(frame.Bottom) - frame.Top;
  // A device of no size in millimetres or pixels, or a frame of no size,
  // gives no transform: the header stops here.
  if (frameHeight == 0 || mmCx == 0 || mmCy == 0) throw ERecordStop("no size");
  // Device pixels to 0.01 mm, then to units in which the frame is 2 wide.
  const double kx = Divide(100 * mmCx, deviceCx), ky = Divide(100 * mmCy, deviceCy);
  const double scale = Divide(2, frameWidth);
  FTrans.InitXform = {
      kx * scale, 0, 0, ky * scale, -static_cast<double>(frame.Left) * scale, -static_cast<double>(frame.Top) * scale};
  ApplyMapMode(FTrans.Mode);
  UpdateTransform();
}

void TPDFMetafile::ApplyMapMode(int32_t Mode) {
  FTrans.Mode = Mode;
  const int64_t hs = FHorzSize, vs = FVertSize, hr = FHorzRes, vr = FVertRes;
  const auto set = [this](int64_t WX, int64_t WY, int64_t PX, int64_t PY) {
    FTrans.WinExtX = ClampToInt32(static_cast<double>(WX));
    FTrans.WinExtY = ClampToInt32(static_cast<double>(WY));
    FTrans.PortExtX = ClampToInt32(static_cast<double>(PX));
    FTrans.PortExtY = ClampToInt32(static_cast<double>(PY));
  };
  switch (Mode) {
    case 1:
      set(1, 1, 1, 1);
      break;
    case 2:
    case 7:
      set(hs, vs, hr / 10, vr / -10);
      break;
    case 3:
      set(hs * 10, vs * 10, hr / 10, vr / -10);
      break;
    case 4:
      set(hs, vs, hr * 254 / 1000, vr * -254 / 1000);
      break;
    case 5:
      set(hs * 10, vs * 10, hr * 254 / 1000, vr * -254 / 1000);
      break;
    case 6:
      set(hs * 1440 / 100, vs * 1440 / 100, hr * 254 / 1000, vr * -254 / 1000);
      break;
    default:
      break;
  }
}

void TPDFMetafile::UpdateTransform() {
  const double sx = Divide(FTrans.PortExtX, FTrans.WinExtX);
  const double sy = Divide(FTrans.PortExtY, FTrans.WinExtY);
  const TMetaXForm viewport{sx, 0, 0, sy, FTrans.PortOrgX - FTrans.WinOrgX * sx, FTrans.PortOrgY - FTrans.WinOrgY * sy};
  const TMetaXForm device = Combine(Combine(viewport, FTrans.InitXform), FTrans.PdfXForm);
  FComposed = Combine(FTrans.TransXForm, device);
  // A clip region is in the reference device's pixels: neither the window
  // and viewport nor the world transform place it.
  FRegion = Combine(FTrans.InitXform, FTrans.PdfXForm);
}

double TPDFMetafile::MapLength(double L) const {
  return L * std::sqrt(std::fabs(FComposed.M11 * FComposed.M22 - FComposed.M12 * FComposed.M21));
}

// ---------------------------------------------------------- save, restore

void TPDFMetafile::SaveDC() {
  FPainter->SaveState();
  TSavedState saved;
  saved.Trans = FTrans;
  saved.XPos = FXPos;
  saved.YPos = FYPos;
  saved.WXPos = WFXPos;
  saved.WYPos = WFYPos;
  saved.StateCounter = FStateCounter;
  saved.PainterState = FPainter->GetState();
  saved.TextAlign = FTextAlign;
  saved.TextColor = FTextColor;
  saved.BkColor = FBkColor;
  saved.BkMode = FBkMode;
  saved.FillMode = FFillMode;
  saved.ArcDirection = FArcDirection;
  saved.SelPen = FSelPen;
  saved.SelBrush = FSelBrush;
  saved.SelPalette = FSelPalette;
  saved.Rop2 = FRop2;
  saved.Clip = FClip;
  FSaved.push_back(std::move(saved));
  // Clip levels opened after the save are counted from 0 again.
  FStateCounter = 0;
}

void TPDFMetafile::RestoreDC(int32_t Count) {
  // A negative count goes back that many saves; a positive one restores
  // the state of that save (1 the first), as the format has it.
  const int64_t depth = static_cast<int64_t>(FSaved.size());
  int64_t pops = 0;
  if (Count < 0)
    pops = -static_cast<int64_t>(Count);
  else if (Count > 0)
    pops = depth - Count + 1;
  if (pops <= 0 || pops > depth) return;
  for (int64_t i = 0; i < pops; ++i) {
    while (FStateCounter > 0) {
      --FStateCounter;
      FPainter->LoadState();
    }
    FPainter->LoadState();
    TSavedState saved = std::move(FSaved.back());
    FSaved.pop_back();
    FStateCounter = saved.StateCounter;
    FTrans = saved.Trans;
    FXPos = saved.XPos;
    FYPos = saved.YPos;
    WFXPos = saved.WXPos;
    WFYPos = saved.WYPos;
    FPainter->SetState(saved.PainterState);
    FTextAlign = saved.TextAlign;
    FTextColor = saved.TextColor;
    FBkColor = saved.BkColor;
    FBkMode = saved.BkMode;
    FFillMode = saved.FillMode;
    FArcDirection = saved.ArcDirection;
    FClip = std::move(saved.Clip);
    FSelPalette = saved.SelPalette;
    FRop2 = saved.Rop2;
    if (i + 1 == pops) {
      try {
        UpdateTransform();
      } catch (const std::exception&) {
      }
      // The pen and brush of the save are selected again where they still exist.
      if (saved.SelPen != FSelPen) SelectObject(saved.SelPen);
      if (saved.SelBrush != FSelBrush) SelectObject(saved.SelBrush);
      BrushColorsChanged();
    }
  }
}

void TPDFMetafile::ResetClip() {
  const std::string state = FPainter->GetState();
  bool restored = false;
  while (FStateCounter > 0) {
    --FStateCounter;
    FPainter->LoadState();
    restored = true;
  }
  if (restored) FPainter->SetState(state);
  FClip = BaseClip();
}

}  // namespace folio::pdf

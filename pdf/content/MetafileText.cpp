// The metafile converter's fonts and text: logical fonts become TrueType
// font resources of installed faces (embedded or not); text whose
// characters all have a WinAnsi code is drawn with them, other text with a
// Type 3 subset of the same face. Glyph-index text is read back into
// characters through the face's own character map.
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "metafile/TextSpacing.h"
#include "pdf/content/Font.h"
#include "pdf/content/Metafile.h"
#include "pdf/content/MetafileSupport.h"
#include "pdf/content/Painter.h"
#include "pdf/content/TTFVector.h"
#include "pdf/core/StringUtils.h"
#include "platform/ByteStrings.h"
#include "platform/Codepage.h"
#include "platform/FontService.h"

namespace folio::pdf {

using namespace metafile;

namespace {

constexpr uint32_t kOpaqueOption = 0x02;
constexpr uint32_t kClippedOption = 0x04;
constexpr uint32_t kGlyphIndexOption = 0x10;
constexpr uint32_t kVerticalAdvancesOption = 0x2000;
constexpr uint32_t kUpdateCurrentPosition = 1;
constexpr uint32_t kAdvancedGraphicsMode = 2;  // GM_ADVANCED

// Faces fontconfig's metric aliases stand in for: a document naming one is
// drawn with the same advances by any face of its group.
const std::vector<std::vector<std::string>>& MetricAliasGroups() {
  static const std::vector<std::vector<std::string>> groups = {
      {"Arial", "Helvetica", "Liberation Sans", "Arimo", "Albany", "Albany AMT", "Nimbus Sans", "Nimbus Sans L",
       "TeX Gyre Heros"},
      {"Times New Roman", "Times", "Liberation Serif", "Tinos", "Thorndale", "Thorndale AMT", "Nimbus Roman",
       "Nimbus Roman No9 L", "TeX Gyre Termes"},
      {"Courier New", "Courier", "Liberation Mono", "Cousine", "Cumberland", "Cumberland AMT", "Nimbus Mono PS",
       "Nimbus Mono L", "TeX Gyre Cursor"},
      {"Arial Narrow", "Liberation Sans Narrow", "Nimbus Sans Narrow", "TeX Gyre Heros Cn"},
      {"Calibri", "Carlito"},
      {"Cambria", "Caladea"},
      {"Georgia", "Gelasio"},
  };
  return groups;
}

// The sign of a viewport extent over a window extent: -1 where the
// mapping turns that axis over.
double PageSign(int32_t Viewport, int32_t Window) { return static_cast<double>(Viewport) * Window < 0 ? -1 : 1; }

bool SameFace(std::string_view A, std::string_view B) { return LowerCaseAnsi(A) == LowerCaseAnsi(B); }

std::string StyleSuffix(bool Bold, bool Italic) {
  if (Bold && Italic) return " [BoldItalic]";
  if (Bold) return " [Bold]";
  if (Italic) return " [Italic]";
  return {};
}

// The WinAnsi code of a character (a no-break space counts as a space);
// nothing for the characters WinAnsiEncoding lacks.
std::optional<uint8_t> WinAnsiCode(char16_t Ch) {
  if (Ch == 0xA0) return 0x20;
  if (Ch < 0x20) return std::nullopt;
  const std::optional<unsigned char> code = folio::WideToAnsiByte(Ch);
  if (!code) return std::nullopt;
  switch (*code) {
    case 127:
    case 129:
    case 141:
    case 143:
    case 144:
    case 157:
    case 173:
      return std::nullopt;
    default:
      return *code;
  }
}

}  // namespace

const std::vector<std::string>& TPDFMetafile::WinFonts() {
  if (!FWinFontsRead) {
    FWinFontsRead = true;
    FWinFonts = InstalledFontFamilies(charset::kDefault);
    // A face whose metric alias is installed counts as installed too.
    for (const auto& group : MetricAliasGroups()) {
      const bool present = std::any_of(group.begin(), group.end(), [this](const std::string& face) {
        return std::any_of(FWinFonts.begin(), FWinFonts.end(),
                           [&face](const std::string& f) { return SameFace(f, face); });
      });
      if (present) FWinFonts.insert(FWinFonts.end(), group.begin(), group.end());
    }
  }
  return FWinFonts;
}

TPDFFont* TPDFMetafile::FontNamed(const std::string& Name) {
  TPDFFont* found = nullptr;
  for (TObject* object : FIncludedFonts)
    if (auto* font = dynamic_cast<TPDFFont*>(object); font && font->FontName() == Name) found = font;
  if (found || !FFontMaker) return found;
  const bool embed =
      EmbedFonts && NoEmbedFontList.find("<TWKNoEmbedFont>" + Name + "</TWKNoEmbedFont>") == std::string::npos;
  TPDFFont* font = FFontMaker([&](TPDFFont& Font) {
    Font.SetCompress(CompressFonts);
    return Font.NewTrueTypeFont(Name, embed, false, true);
  });
  if (font) FIncludedFonts.push_back(font);
  return font;
}

void TPDFMetafile::CreateFont(const TEmfRecord& R) {
  const uint32_t handle = R.U32(8);
  std::string face;
  for (char16_t unit : R.FaceName(40)) face.push_back(static_cast<char>(unit & 0xFF));
  const bool bold = R.I32(28) >= 600;
  const bool italic = R.U8(32) != 0;
  const auto& installed = WinFonts();
  const auto isInstalled = [&installed](const std::string& Face) {
    return std::any_of(installed.begin(), installed.end(), [&Face](const std::string& f) { return SameFace(f, Face); });
  };
  // A face of the style installed as a family of its own (as some font
  // families install their styles) is taken first.
  std::string name = face;
  if (bold && italic && isInstalled(face + " BoldItalic"))
    name = face + " BoldItalic";
  else if (bold && isInstalled(face + " Bold"))
    name = face + " Bold";
  else if (italic && isInstalled(face + " Italic"))
    name = face + " Italic";
  else if (italic && isInstalled(face + " Oblique"))
    name = face + " Oblique";
  if (!isInstalled(name)) name = "Arial";
  name += StyleSuffix(bold, italic);
  FontNamed(name);
  TFontEntry entry;
  entry.Name = name;
  entry.Underline = R.U8(33) != 0;
  entry.Height = R.I32(12);
  entry.CharSet = R.U8(35);
  entry.Escapement = R.I32(20);
  FFonts[handle] = entry;
}

void TPDFMetafile::SelectFontEntry(const TFontEntry& Entry) {
  TPDFFont* font = FontNamed(Entry.Name);
  if (!font) {
    for (TObject* object : FIncludedFonts)
      if ((font = dynamic_cast<TPDFFont*>(object))) break;
  }
  if (!font) return;
  FFntUnderLine = Entry.Underline;
  FFntCharSet = Entry.CharSet;
  FFntAngle = Entry.Escapement;
  // A negative height is the em; a positive one the cell (ascent and
  // descent of the installed face, as GDI and the image layer's player
  // measure it); 0 the default.
  auto metrics = FFaceMetrics.find(font->FontName());
  if (metrics == FFaceMetrics.end()) {
    const TFontNameParts parts = ParseFontName(font->FontName(), false);
    const std::unique_ptr<TFontFace> face =
        TFontFace::OpenInstalled(TFontRequest(parts.Family, parts.Bold, parts.Italic));
    TFontMetrics found;
    if (face) {
      found = face->Metrics();
    } else {
      found.Ascent = static_cast<int32_t>(font->Ascent());
      found.Descent = static_cast<int32_t>(font->Descent());
    }
    metrics = FFaceMetrics.emplace(font->FontName(), found).first;
  }
  const double em = EmOfHeight(Entry.Height, metrics->second);
  // A logical font's height is a length along the logical y axis.
  FFntEm = em;
  FFntSize = em * std::hypot(FComposed.M21, FComposed.M22);
  FSelFont = font;
  FPainter->SelectFont(font, FFntSize);
}

void TPDFMetafile::SelectDefaultFont() { SelectNamedFont(std::string(kDefaultFontFace)); }

void TPDFMetafile::SelectNamedFont(const std::string& Face) {
  TFontEntry entry;
  entry.Name = Face;
  entry.Height = kStockFontCell;
  SelectFontEntry(entry);
}

std::vector<double> TPDFMetafile::Spacing(const TEmfRecord& R, size_t OffsetAt, uint32_t Count, uint32_t Options,
                                          size_t Base) {
  std::vector<double> spacing;
  // The advances of a WMF's text are in its logical units too, as the
  // translation writes them (its character extra and justification among
  // them): they place its characters as GDI does.
  const uint32_t offset = R.U32(OffsetAt);
  if (offset == 0) return spacing;
  const size_t step = (Options & kVerticalAdvancesOption) != 0 ? 8 : 4;
  const size_t at = Base + offset;
  if (!R.Holds(at, static_cast<uint64_t>(Count) * step)) return spacing;
  spacing.reserve(Count);
  // Advances are lengths along the logical x axis, which GM_ADVANCED text
  // is laid out in.
  const double scale = FAdvancedText ? 1 : std::hypot(FComposed.M11, FComposed.M12);
  for (uint32_t i = 0; i < Count; ++i) spacing.push_back(std::fabs(R.I32(at + i * step) * scale));
  return spacing;
}

void TPDFMetafile::TextRectangle(const TEmfRect& Box) {
  const double l = Box.Left, t = Box.Top, r = Box.Right, b = Box.Bottom;
  FPainter->StartPath(MapX(l, t), MapY(l, t));
  FPainter->AddLineToPath(MapX(r, t), MapY(r, t));
  FPainter->AddLineToPath(MapX(r, b), MapY(r, b));
  FPainter->AddLineToPath(MapX(l, b), MapY(l, b));
  FPainter->ClosePath();
}

void TPDFMetafile::TextInBox(uint32_t Options, const TEmfRect& Box, const std::function<void()>& Draw) {
  const bool box = Box.Right != Box.Left && Box.Bottom != Box.Top;
  // An opaque text fills its box with the background colour first, even
  // with no characters.
  if ((Options & kOpaqueOption) != 0 && box && !FInPath) {
    const std::string kept = FPainter->FillColor();
    FPainter->SetFillColor((FBkColor & 0xFF) / 255.0, ((FBkColor >> 8) & 0xFF) / 255.0,
                           ((FBkColor >> 16) & 0xFF) / 255.0);
    TextRectangle(Box);
    FPainter->DrawPath(true, false);
    FPainter->SetFillColor(kept);
  }
  const bool clipped = (Options & kClippedOption) != 0 && box && !FInPath;
  const int32_t bkMode = FBkMode, textMode = FTextMode;
  // The box stands for the background of the characters.
  if ((Options & kOpaqueOption) != 0 && box) FBkMode = 1;
  // The clip's saved state brings the painter's text mode back too.
  const auto restore = [&] {
    FBkMode = bkMode;
    if (clipped) FTextMode = textMode;
  };
  try {
    if (clipped)
      InSavedState([&] {
        TextRectangle(Box);
        FPainter->SetClippingPath();
        Draw();
      });
    else
      Draw();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TPDFMetafile::TextOutRecord(const TEmfRecord& R, bool Wide) {
  FAdvancedText = R.U32(24) == kAdvancedGraphicsMode;
  const int32_t x = R.I32(36), y = R.I32(40);
  const uint32_t count = R.U32(44), offset = R.U32(48), options = R.U32(52);
  if (count > 0x7FFFFFFF) return;
  TextInBox(options, R.Rect(56), [&] {
    if (count == 0) return;
    const std::vector<double> spacing = Spacing(R, 72, count, options, 0);
    if (Wide) {
      DrawWide(x, y, R.Utf16(offset, count), spacing, (options & kGlyphIndexOption) != 0);
    } else {
      const std::string bytes = R.Bytes8(offset, count);
      const TEmfRect bounds = R.Rect(8);
      DrawWide(x, y, folio::AnsiToWide(bytes), spacing, (options & kGlyphIndexOption) != 0,
               x == bounds.Left && y == bounds.Top);
    }
  });
}

void TPDFMetafile::PolyTextOut(const TEmfRecord& R, bool Wide) {
  FAdvancedText = R.U32(24) == kAdvancedGraphicsMode;
  const uint32_t strings = R.U32(36);
  for (uint32_t i = 0; i < strings; ++i) {
    const size_t at = 40 + static_cast<size_t>(i) * 40;
    const int32_t x = R.I32(at), y = R.I32(at + 4);
    const uint32_t count = R.U32(at + 8), offset = R.U32(at + 12), options = R.U32(at + 16);
    if (count > 0x7FFFFFFF) continue;
    TextInBox(options, R.Rect(at + 20), [&] {
      if (count == 0) return;
      const std::vector<double> spacing = Spacing(R, at + 36, count, options, 0);
      const std::u16string text = Wide ? R.Utf16(offset, count) : folio::AnsiToWide(R.Bytes8(offset, count));
      DrawWide(x, y, text, spacing, (options & kGlyphIndexOption) != 0);
    });
  }
}

void TPDFMetafile::SmallTextOut(const TEmfRecord& R) {
  FAdvancedText = R.U32(24) == kAdvancedGraphicsMode;
  const int32_t x = R.I32(8), y = R.I32(12);
  const uint32_t count = R.U32(16), options = R.U32(20);
  if (count == 0 || count > 0x7FFFFFFF) return;
  const size_t at = (options & 0x100) != 0 ? 36 : 52;
  const std::u16string text = (options & 0x200) != 0 ? folio::AnsiToWide(R.Bytes8(at, count)) : R.Utf16(at, count);
  DrawWide(x, y, text, {}, false);
}

void TPDFMetafile::DrawWide(int32_t X, int32_t Y, std::u16string Text, const std::vector<double>& Spacing,
                            bool GlyphIndexes, bool TopRef) {
  if (!FSelFont) SelectDefaultFont();
  if (!FSelFont) return;
  if (GlyphIndexes) {
    // Glyph indexes of the selected face, read back into its characters.
    const TFontNameParts parts = ParseFontName(FSelFont->FontName(), false);
    std::unique_ptr<TFontFace> face = TFontFace::OpenInstalled(TFontRequest(parts.Family, parts.Bold, parts.Italic));
    std::unordered_map<uint32_t, char16_t> characters;
    if (face)
      for (char32_t ch : face->Characters())
        if (ch <= 0xFFFF) characters.emplace(face->GlyphIndex(ch), static_cast<char16_t>(ch));
    for (char16_t& unit : Text) {
      const auto found = characters.find(unit);
      unit = found == characters.end() ? u' ' : found->second;
    }
  }
  if (FInPath) {
    TextToPath(X, Y, Text, Spacing);
    return;
  }
  std::string codes;
  bool winAnsi = true;
  for (char16_t unit : Text) {
    const std::optional<uint8_t> code = WinAnsiCode(unit);
    if (!code) {
      winAnsi = false;
      break;
    }
    codes.push_back(static_cast<char>(*code));
  }
  if (winAnsi) {
    DrawMetaText(X, Y, codes, Spacing, 1, TopRef);
    return;
  }
  if (!FFontMaker) return;
  // A Type 3 font of this text's outlines in the selected face.
  TPDFFont* selected = FSelFont;
  const double size = FFntSize;
  TPDFFont* subset = FFontMaker([&](TPDFFont& Font) {
    Font.SetCompress(CompressFonts);
    return Font.NewSubsettedFont(selected->FontName(), FFntCharSet, Text, false);
  });
  if (!subset) return;
  FIncludedFonts.push_back(subset);
  FPainter->SelectFont(subset, size / 1000);
  DrawMetaText(X, Y, subset->GetSubsetString(Text), Spacing, 1000, TopRef);
  FPainter->SelectFont(selected, size);
}

void TPDFMetafile::TextOrigin(int32_t X, int32_t Y, int32_t& X0, int32_t& Y0) const {
  const bool update = (FTextAlign & kUpdateCurrentPosition) != 0;
  X0 = update ? WFXPos : X;
  Y0 = update ? WFYPos : Y;
}

TMetaXForm TPDFMetafile::TextFrame(int32_t X0, int32_t Y0) const {
  const double x = MapX(X0, Y0), y = MapY(X0, Y0);
  if (!FAdvancedText) return {1, 0, 0, 1, x, y};
  // GM_ADVANCED text is laid out in logical units (y upwards in the
  // frame, as the painter draws) and goes through the world transform
  // wherever it turns, shears or mirrors it; the window and viewport never
  // turn it upside down.
  const double sx = PageSign(FTrans.PortExtX, FTrans.WinExtX), sy = PageSign(FTrans.PortExtY, FTrans.WinExtY);
  return {sx * FComposed.M11, sx * FComposed.M12, -sy * FComposed.M21, -sy * FComposed.M22, x, y};
}

double TPDFMetafile::TextSizeInFrame(double Size) const {
  if (!FAdvancedText) return Size;
  return FFntSize > 0 ? Size * FFntEm / FFntSize : Size;
}

void TPDFMetafile::TextBaseline(int32_t X0, int32_t Y0, int32_t Scale, bool TopRef, double& X, double& Y) const {
  // The reference point: mapped for upright text, the frame's origin for
  // text of GM_ADVANCED.
  X = FAdvancedText ? 0 : MapX(X0, Y0);
  Y = FAdvancedText ? 0 : MapY(X0, Y0);
  const uint32_t f = FTextAlign;
  // Baseline alignment keeps the point, unless it is the cell's top, where
  // top alignment puts the font box's top edge; bottom alignment puts its
  // bottom edge there.
  double shift = 0;
  if ((f & 24) != 24 || TopRef) shift = Scale * FPainter->TextBound((f & 24) == 8 ? 4 : 2);
  const double theta = FFntAngle / 10.0 * kDegreesToRadians;
  X += shift * std::sin(theta);
  Y -= shift * std::cos(theta);
}

void TPDFMetafile::AdvanceCurrentPosition(int32_t X0, int32_t Y0, double Width) {
  if ((FTextAlign & kUpdateCurrentPosition) == 0) return;
  if (FAdvancedText) {
    // Logical units along the escapement, as the frame turns them.
    const double sx = PageSign(FTrans.PortExtX, FTrans.WinExtX), sy = PageSign(FTrans.PortExtY, FTrans.WinExtY);
    const double theta = FFntAngle / 10.0 * kDegreesToRadians;
    WFXPos = ClampToInt32(X0 + std::nearbyint(sx * Width * std::cos(theta)));
    WFYPos = ClampToInt32(Y0 - std::nearbyint(sy * Width * std::sin(theta)));
  } else {
    const double unit = std::hypot(FComposed.M11, FComposed.M12);
    WFXPos = ClampToInt32(X0 + std::nearbyint(Divide(Width, unit)));
    WFYPos = Y0;
  }
  FXPos = MapX(WFXPos, WFYPos);
  FYPos = MapY(WFXPos, WFYPos);
}

void TPDFMetafile::TextToPath(int32_t X, int32_t Y, std::u16string_view Text, const std::vector<double>& Spacing) {
  const TFontNameParts parts = ParseFontName(FSelFont->FontName(), false);
  const std::unique_ptr<TFontFace> face =
      TFontFace::OpenInstalled(TFontRequest(parts.Family, parts.Bold, parts.Italic));
  if (!face || Text.empty()) return;
  const double scale = TextSizeInFrame(FFntSize) / 1000;  // outlines come in 1/1000 em
  std::vector<double> advances;
  double width = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    advances.push_back(i < Spacing.size() ? Spacing[i] : face->AdvanceWidth(Text[i]) * scale);
    width += advances.back();
  }
  int32_t x0 = 0, y0 = 0;
  TextOrigin(X, Y, x0, y0);
  const TMetaXForm frame = TextFrame(x0, y0);
  double x = 0, y = 0;
  {
    // The baseline as the font at its size in the frame puts it.
    const double kept = FPainter->TextSize();
    FPainter->SelectFont(FPainter->SelFont(), TextSizeInFrame(kept));
    TextBaseline(x0, y0, 1, false, x, y);
    FPainter->SelectFont(FPainter->SelFont(), kept);
  }
  if (!FAdvancedText) x -= frame.Dx, y -= frame.Dy;
  const double theta = FFntAngle / 10.0 * kDegreesToRadians;
  const double ux = std::cos(theta), uy = std::sin(theta);
  // Centred and right-aligned runs start half or all their width earlier.
  const double lead = (FTextAlign & 6) == 6 ? width / 2 : (FTextAlign & 2) != 0 ? width : 0;
  double pen = -lead;
  TGlyphOutline outline;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (face->GlyphOutline(Text[i], outline)) {
      TFontCurveCollection curves;
      AppendOutlineParts(outline, scale, curves);
      const auto put = [&](const TDPoint& P, double& PX, double& PY) {
        const double gx = pen + P.X;
        const double fx = x + gx * ux - P.Y * uy, fy = y + gx * uy + P.Y * ux;
        PX = fx * frame.M11 + fy * frame.M21 + frame.Dx;
        PY = fx * frame.M12 + fy * frame.M22 + frame.Dy;
      };
      for (size_t part = 0; part < curves.Parts.size(); ++part) {
        double px = 0, py = 0;
        put(curves.StartPoints[part], px, py);
        PathOrigin(px, py);
        for (const auto& item : curves.Parts[part]) {
          if (const auto* line = dynamic_cast<const TFontLine*>(item.get())) {
            put(line->EndPoint, px, py);
            FPainter->AddLineToPath(px, py);
          } else if (const auto* spline = dynamic_cast<const TFontSpline*>(item.get())) {
            double ax = 0, ay = 0, bx = 0, by = 0;
            put(spline->ControlA, ax, ay);
            put(spline->ControlB, bx, by);
            put(spline->EndPoint, px, py);
            FPainter->AddCurveToPath(ax, ay, bx, by, px, py);
          }
        }
        FPainter->ClosePath();
      }
    }
    pen += advances[i];
  }
  AdvanceCurrentPosition(x0, y0, width);
}

void TPDFMetafile::DrawMetaText(int32_t X, int32_t Y, std::string_view Text, const std::vector<double>& Spacing,
                                int32_t Scale, bool TopRef) {
  if (Text.empty()) return;
  FPainter->SetTextMode(0);
  FPainter->SetTextColor(((FTextColor)&0xFF) / 255.0, ((FTextColor >> 8) & 0xFF) / 255.0,
                         ((FTextColor >> 16) & 0xFF) / 255.0);
  if (FBkMode == 2) {
    FPainter->SetTextHighlight(TPDFHighlightStyle::hsSquare);
    FPainter->SetHighlightColor((FBkColor & 0xFF) / 255.0, ((FBkColor >> 8) & 0xFF) / 255.0,
                                ((FBkColor >> 16) & 0xFF) / 255.0);
  } else {
    FPainter->SetTextHighlight(TPDFHighlightStyle::hsNone);
  }
  FPainter->SetTextUnderline(FFntUnderLine ? TPDFUnderlineStyle::usSingle : TPDFUnderlineStyle::usNone);
  const uint32_t f = FTextAlign;
  int32_t x0 = 0, y0 = 0;
  TextOrigin(X, Y, x0, y0);
  if ((f & 6) == 6)
    FPainter->SetTextAlign(TPDFAlignment::paCenter);
  else if ((f & 2) != 0)
    FPainter->SetTextAlign(TPDFAlignment::paRight);
  else
    FPainter->SetTextAlign(TPDFAlignment::paLeft);
  // Text of GM_ADVANCED is drawn in its frame (logical units through the
  // world transform) at its logical size.
  TPDFFont* font = FPainter->SelFont();
  const double size = FPainter->TextSize();
  if (FAdvancedText) {
    const TMetaXForm frame = TextFrame(x0, y0);
    FPainter->SaveState();
    FPainter->ConcatMatrix(frame.M11, frame.M12, frame.M21, frame.M22, frame.Dx, frame.Dy);
    FPainter->SelectFont(font, TextSizeInFrame(size));
  }
  try {
    double x = 0, y = 0;
    TextBaseline(x0, y0, Scale, TopRef, x, y);
    FPainter->SetTextScaling(100);
    FPainter->DrawSpacedText(x, y, FFntAngle, Text, Spacing);
  } catch (...) {
    if (FAdvancedText) {
      FPainter->LoadState();
      FPainter->SelectFont(font, size);
    }
    throw;
  }
  FPainter->SetTextAlign(TPDFAlignment::paLeft);
  if ((f & kUpdateCurrentPosition) != 0) {
    double width = 0;
    if (Spacing.empty())
      width = FPainter->TextWidth(Text);
    else
      for (size_t i = 0; i < Text.size() && i < Spacing.size(); ++i) width += Spacing[i];
    AdvanceCurrentPosition(x0, y0, width);
  }
  if (FAdvancedText) {
    FPainter->LoadState();
    FPainter->SelectFont(font, size);
  }
}

}  // namespace folio::pdf

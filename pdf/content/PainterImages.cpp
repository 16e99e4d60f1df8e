// Placing images, captured pages and PostScript XObjects, shading and tiling
// patterns as colours, and the transparency group of a captured page.
#include <algorithm>
#include <cmath>

#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

namespace {

// Captured pages are scaled ten times too large in one "cm" and reduced by
// this one, which keeps one more significant decimal of the scale.
constexpr std::string_view kTenthMatrix = "0.1 0 0 0.1 0 0 cm";

std::string DoLine(std::string_view Name) {
  std::string line("/");
  line.append(Name).append(" Do");
  return line;
}

std::string PatternColor(std::string_view Space, std::string_view CS, std::string_view Operator) {
  std::string line("/Pattern ");
  line.append(Space).append(" /").append(CS).append(" ").append(Operator);
  return line;
}

// A scale from a captured size; false for a size that maps nothing.
bool ScaleOf(double Size, double OriginalSize, double& Scale) {
  Scale = Size / OriginalSize;
  return OriginalSize != 0 && std::isfinite(Scale);
}

}  // namespace

// ------------------------------------------------------------------ images

std::string TPDFPainter::MatrixText(double A, double B, double C, double D, double E, double F) const {
  return MatrixOperands(A, B, C, D, E, F) + "cm";
}

std::string TPDFPainter::RotationMatrixText(double Angle, double Left, double Bottom) const {
  return RotationOperands(Angle, Left, Bottom) + "cm";
}

void TPDFPainter::PlaceImage(const TPDFImage& Image, std::initializer_list<std::string> MatrixLines,
                             bool StencilColor) {
  WriteContent("q");
  // A stencil mask paints in the fill colour; set inside "q" and "Q" it does
  // not outlive them, so its flag stays raised.
  if (StencilColor && FillColorChanged && Image.GetMaskType() == TPDFMaskType::mtStencilMask) {
    WriteContent(FillColorLine);
  }
  for (const std::string& line : MatrixLines) WriteContent(line);
  WriteContent(DoLine(Image.Name()));
  WriteContent("Q");
  Changed();
}

void TPDFPainter::DrawImage(const TPDFImage& Image, double Left, double Top, double Width, double Height) {
  double width = Width;
  double height = Height;
  // A metafile form is a square of the smaller side.
  if (Image.ImageType() == TPDFImageType::itEMF) width = height = std::min(Width, Height);
  PlaceImage(Image, {MatrixText(width, 0, 0, height, Left, Top - Height)}, true);
}

void TPDFPainter::DrawImageMatrix(const TPDFImage& Image, double eM11, double eM12, double eM21, double eM22,
                                  double eDx, double eDy) {
  PlaceImage(Image, {MatrixText(eM11, eM12, eM21, eM22, eDx, eDy)}, true);
}

void TPDFPainter::DrawRotatedImage(const TPDFImage& Image, double Left, double Bottom, double Width, double Height,
                                   double Angle) {
  PlaceImage(Image, {RotationMatrixText(Angle, Left, Bottom), MatrixText(Width, 0, 0, Height, 0, 0)}, true);
}

void TPDFPainter::DrawShearedImage(const TPDFImage& Image, double Left, double Top, double Width, double Height,
                                   double ShearX, double ShearY) {
  PlaceImage(Image, {MatrixText(1, -ShearX, -ShearY, 1, Left, Top - Height), MatrixText(Width, 0, 0, Height, 0, 0)},
             false);
}

// ------------------------------------------------------- forms and PostScript

void TPDFPainter::PlaceForm(std::string_view Name, std::initializer_list<std::string> MatrixLines) {
  WriteContent("q");
  for (const std::string& line : MatrixLines) WriteContent(line);
  WriteContent(kTenthMatrix);
  WriteContent(DoLine(Name));
  WriteContent("Q");
  Changed();
}

void TPDFPainter::DrawXObject(const TPDFCapturedPage& CP, double Left, double Top, double Width, double Height) {
  double sx = 0;
  double sy = 0;
  if (!ScaleOf(Width, CP.OriginalWidth, sx) || !ScaleOf(Height, CP.OriginalHeight, sy)) return;
  PlaceForm(CP.XObjectName,
            {MatrixText(10 * sx, 0, 0, 10 * sy, Left - sx * CP.XOffset, Top - Height - sy * CP.YOffset)});
}

void TPDFPainter::DrawXObjectAngle(std::string_view XObjectRef, double Left, double Bottom, double Width, double Height,
                                   double OriginalWidth, double OriginalHeight, double Angle) {
  double sx = 0;
  double sy = 0;
  if (!ScaleOf(Width, OriginalWidth, sx) || !ScaleOf(Height, OriginalHeight, sy)) return;
  PlaceForm(XObjectRef, {RotationMatrixText(Angle, Left, Bottom), MatrixText(10 * sx, 0, 0, 10 * sy, 0, 0)});
}

void TPDFPainter::DrawPSXObject(std::string_view PSName) {
  WriteContent(DoLine(PSName));
  Changed();
}

// --------------------------------------------------------------- patterns

void TPDFPainter::SetFillShader(std::string_view CS) {
  FillColorLine = PatternColor("cs", CS, "scn");
  FillColorChanged = true;
  FontColorChanged = true;
}

void TPDFPainter::SetLineShader(std::string_view CS) {
  LineColorLine = PatternColor("CS", CS, "SCN");
  LineColorChanged = true;
}

void TPDFPainter::SetTextShader(std::string_view CS) {
  FontColorLine = PatternColor("cs", CS, "scn");
  UnderlineColorLine = PatternColor("CS", CS, "SCN");
  FontColorChanged = true;
  FillColorChanged = true;
}

void TPDFPainter::SetFillPattern(std::string_view CS) {
  // Unlike a shader, a tiling pattern leaves the text colour's flag alone.
  FillColorLine = PatternColor("cs", CS, "scn");
  FillColorChanged = true;
}

// ------------------------------------------------------- captured pages

void TPDFCapturedPage::SetTransparencyGroup(std::string_view CS, bool IsolateFlag, bool KnockoutFlag) {
  auto* form = dynamic_cast<TPDFStream*>(XObject ? XObject->Obj() : nullptr);
  if (!form) return;
  TPDFStructure& s = *form->Owner();
  TPDFDictionary* dict = form->Dictionary();
  auto* group = dynamic_cast<TPDFDictionary*>(dict->FindValueByKeyName("Group", true));
  if (!group) {
    group = s.NewDictionary();
    dict->SetEntry(s.NewName("Group"), group);
  }
  group->SetEntry(s.NewName("Type"), s.NewName("Group"));
  group->SetEntry(s.NewName("S"), s.NewName("Transparency"));
  group->SetEntry(s.NewName("CS"), s.NewName(CS));
  group->SetEntry(s.NewName("I"), s.NewBoolean(IsolateFlag));
  group->SetEntry(s.NewName("K"), s.NewBoolean(KnockoutFlag));
}

}  // namespace folio::pdf

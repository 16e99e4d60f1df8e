#pragma once
// A named text style of a document: the painter's text settings captured
// by SaveStyle and put back by ApplyStyle. Colours and dashes are kept as
// the painter's ready-made operator texts.
#include <cstdint>
#include <string>

#include "pdf/content/Painter.h"
#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFFont;

class TPDFStyle : public TObject {
public:
  std::string StyleName;
  TPDFFont* Font = nullptr;  // not owned: a font of the document
  double FontSize = 0;
  std::string FontColor;
  TPDFAlignment TextAlign = TPDFAlignment::paLeft;
  double TextScaling = 100;
  double TextCharSpacing = 0;
  double TextWordSpacing = 0;
  double TextSpacing = 0;
  TPDFHighlightStyle TextHighlight = TPDFHighlightStyle::hsNone;
  TPDFUnderlineStyle TextUnderline = TPDFUnderlineStyle::usNone;
  std::string TextHighlightColor;
  std::string TextUnderlineColor;
  double TextUnderlineDashOn = 0;
  double TextUnderlineDashOff = 0;
  int32_t TextMode = 0;
  std::string LineColor;
  double LineWidth = 1;
  std::string LineDash;
  double TextRise = 0;
  double UnderlineWidth = 0;
  double UnderlineDistance = 0;
  bool UseKerning = false;
  std::string UnderlineCustomDash;
};

}  // namespace folio::pdf

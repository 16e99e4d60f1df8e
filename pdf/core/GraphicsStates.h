#pragma once
// The records of the document's graphics-state, spot-colour, shading and
// tiling-pattern lists (made in GraphicsStates.cpp). Each names its
// resource and refers to its object; the objects belong to the document's
// structure.
#include <cstdint>
#include <string>

#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFIndRef;

enum class TPDFBlendMode {
  bmNormal,
  bmMultiply,
  bmScreen,
  bmOverlay,
  bmDarken,
  bmLighten,
  bmColorDodge,
  bmColorBurn,
  bmHardLight,
  bmSoftLight,
  bmDifference,
  bmExclusion,
  bmHue,
  bmSaturation,
  bmColor,
  bmLuminosity,
};

// Constant opacity for fill and stroke, in per cent.
struct TPDFTransparencyGS : TObject {
  int32_t Transparency = 0;
  std::string GSName;
  TPDFIndRef* GS = nullptr;
};

struct TPDFBlendModeGS : TObject {
  TPDFBlendMode BlendMode = TPDFBlendMode::bmNormal;
  std::string GSName;
  TPDFIndRef* GS = nullptr;
};

struct TPDFOverprintGS : TObject {
  bool StrokingOverprint = false;
  bool OtherOverprint = false;
  int32_t OverprintMode = 0;
  // "T" or "F" for each flag, then the mode: "TF1".
  std::string OverprintKey;
  std::string GSName;
  TPDFIndRef* GS = nullptr;
};

// A separation colour space; its CMYK values live in its tint function, so
// C, M, Y and K stay 0 here.
struct TPDFSeparationColor : TObject {
  std::string ColorName;
  double C = 0;
  double M = 0;
  double Y = 0;
  double K = 0;
  std::string CSName;
  TPDFIndRef* CS = nullptr;  // the colour-space array
};

// A shading pattern under the caller's name.
class TPDFShader : public TObject {
public:
  std::string ShaderName;
  std::string CSName;
  TPDFIndRef* CS = nullptr;  // the pattern object
};

class TPDFRGBAxialShader : public TPDFShader {
public:
  double StartX = 0;
  double StartY = 0;
  double StartRed = 0;
  double StartGreen = 0;
  double StartBlue = 0;
  double EndX = 0;
  double EndY = 0;
  double EndRed = 0;
  double EndGreen = 0;
  double EndBlue = 0;
};

class TPDFTilingPattern : public TObject {
public:
  std::string TilingPatternName;
  std::string CSName;
  TPDFIndRef* CS = nullptr;  // the pattern object; nil when none was made
};

}  // namespace folio::pdf

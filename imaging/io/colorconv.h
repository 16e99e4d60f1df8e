#pragma once
// Colour conversion of the image layer: the container's pxCMYK and pxCIELab
// encodings, one-colour conversions, the gray weights and the row converter
// that readers and writers call between a file's colour model and the
// container's.
//
// CMYK colours convert through the system CMYK profile (lcms2, sRGB on the
// other side) when it can be opened; otherwise, or with UseCmykProfile off,
// by arithmetic.
#include <cstdint>
#include <string>

#include "imaging/io/icc.h"
#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

class TIOParamsVals;

// A pxCMYK pixel: four bytes C, M, Y, K, each 255 minus the ink amount.
struct TCMYK {
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4, "TCMYK is four packed bytes");

// A pxCIELab pixel: L (a byte v stands for L* = v*100/255), a and b signed.
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0;
  int8_t b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
static_assert(sizeof(TCIELab) == 3, "TCIELab is three packed bytes");

// ---------------------------------------------------------------------------
// Process-wide state, set at the image layer's start-up.

// Gray weights in hundredths (red, green, blue; the fourth is carried along).
struct TGrayWeights {
  int R = 21;
  int G = 71;
  int B = 8;
  int Fourth = 0;
};
inline TGrayWeights GrayWeights;
void SetGrayWeights(int R, int G, int B, int Fourth);
// (R*wR + G*wG + B*wB) div 100 with the process-wide weights, at most 255.
uint8_t GrayLevel(uint8_t R, uint8_t G, uint8_t B);

// CMYK colours go through the system CMYK profile when it can be opened.
inline bool UseCmykProfile = true;
// The row converter applies the file's embedded ICC profile.
inline bool ApplyInputProfiles = false;

// Where the system CMYK profile is looked for.
inline constexpr const char* kSystemCmykProfilePath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// The CMYK profile file in use (kSystemCmykProfilePath unless set).
std::string CmykProfilePath();
// Sets the CMYK profile file and frees the shared profiles, so that the next
// CMYK conversion opens the new one; an empty or missing file leaves the
// arithmetic conversions in force. Not to be called while other threads convert.
void SetCmykProfilePath(const std::string& Path);

// Opens the shared CMYK profile and the shared sRGB profile and prepares
// their transforms (first call only; later calls report the first result).
// False when the CMYK profile cannot be opened or does not convert.
bool LoadBuiltInCmykProfile();
// Frees the shared profiles (at the image layer's shut-down).
void FreeBuiltInCmykProfile();
// The engine's handle of the shared CMYK-to-RGB transform, made once per
// process by the first CMYK conversion; nullptr before it.
const void* SharedCmykTransform();

// ---------------------------------------------------------------------------
// One colour

TRGB CmykToRgbColor(const uint8_t* Cmyk);
TRGB CmykToRgbColor(TCMYK Cmyk);
TCMYK RgbToCmykColor(TRGB Rgb);
TCIELab RgbToLabColor(TRGB Rgb);
TRGB LabToRgbColor(const uint8_t* Lab);
TRGB LabToRgbColor(TCIELab Lab);
// A pxCIELab pixel taken under the D50 white of ICC colour management (the
// white of TIFF's CIELab pages), to sRGB.
TRGB LabD50ToRgbColor(const uint8_t* Lab);

// The arithmetic CMYK conversions, whatever the profile switches say.
TRGB CmykToRgbArithmetic(TCMYK Cmyk);
TCMYK RgbToCmykArithmetic(TRGB Rgb);

// ---------------------------------------------------------------------------
// Rows

// Converts Width pixels of Input (layout InputFormat, TPxRowLayout) into
// Output (layout OutputFormat). With ApplyInputProfiles and Params it goes
// through the file's ICC profile to Params' output profile; otherwise by
// the arithmetic table: 0->1, 1->1, 1->2, 1->4, 1->5, 2->1, 3->1, 4->1,
// 6->1, 7->1, 8->1. Other pairs leave Output untouched.
void ConvertPixelRow(const void* Input, int InputFormat, void* Output, TIOParamsVals* Params, int Width,
                     int OutputFormat);

using TConvertPixelRowProc = void (*)(const void* Input, int InputFormat, void* Output, TIOParamsVals* Params,
                                      int Width, int OutputFormat);
// The row converter that readers and writers call.
inline TConvertPixelRowProc ConvertPixelRowHook = ConvertPixelRow;

}  // namespace folio::imaging

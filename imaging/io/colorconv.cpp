#include "imaging/io/colorconv.h"

#include <cmath>

#include "imaging/io/bitops.h"
#include "imaging/io/numutils.h"

namespace folio::imaging {
namespace {

// Linear light to an sRGB byte, rounded half to even.
uint8_t SrgbByte(double c) {
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * static_cast<double>(RaisePowerDouble(c, 1.0 / 2.4)) - 0.055;
  return static_cast<uint8_t>(ClampToByte(TruncToInt(std::nearbyint(c * 255))));
}

double LabToXyz(double f) {
  const double cube = f * f * f;
  return cube > 0.008856 ? cube : (f - 0.13793103448) / 7.787;
}

}  // namespace

TRGB CmykToRgbColor(const uint8_t* Cmyk) {
  const unsigned k = Cmyk[3];
  return CreateRGB(static_cast<uint8_t>(Cmyk[0] * k / 255), static_cast<uint8_t>(Cmyk[1] * k / 255),
                   static_cast<uint8_t>(Cmyk[2] * k / 255));
}

TRGB LabToRgbColor(const uint8_t* Lab) {
  const double a = static_cast<int8_t>(Lab[1]);
  const double b = static_cast<int8_t>(Lab[2]);
  const double fy = (Lab[0] * 0.39215686275 + 16) / 116;
  const double fx = fy + a / 500;
  const double fz = fy - b / 200;
  const double x = LabToXyz(fx) * 0.95047;
  const double y = LabToXyz(fy);
  const double z = LabToXyz(fz) * 1.08883;
  return CreateRGB(SrgbByte(3.2406 * x - 1.5372 * y - 0.4986 * z), SrgbByte(-0.9689 * x + 1.8758 * y + 0.0415 * z),
                   SrgbByte(0.0557 * x - 0.204 * y + 1.057 * z));
}

}  // namespace folio::imaging

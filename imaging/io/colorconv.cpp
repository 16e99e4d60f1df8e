// Colour conversion: the shared CMYK and sRGB profiles, the one-colour
// conversions and the row converter.
#include "imaging/io/colorconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/imagingstate.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/numutils.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace folio::imaging {
namespace {

// The shared profiles when they convert, else nullptr (arithmetic then).
TSharedCmykProfiles* CmykProfiles() {
  if (!UseCmykProfile) return nullptr;
  if (TSharedCmykProfiles* ready = ImagingState().CmykReady.load(std::memory_order_acquire)) return ready;
  return LoadBuiltInCmykProfile() ? ImagingState().CmykReady.load(std::memory_order_acquire) : nullptr;
}

// Width pixels of pxCMYK at In as B, G, R at Out, by arithmetic: each colour
// byte times K div 255.
void CmykRowArithmetic(const uint8_t* In, uint8_t* Out, int Width) {
  for (int x = 0; x < Width; ++x, In += 4, Out += 3) {
    // Read before writing: the row may be converted within its own buffer.
    const unsigned c = In[0];
    const unsigned m = In[1];
    const unsigned y = In[2];
    const unsigned k = In[3];
    Out[0] = static_cast<uint8_t>(y * k / 255);
    Out[1] = static_cast<uint8_t>(m * k / 255);
    Out[2] = static_cast<uint8_t>(c * k / 255);
  }
}

// Width pixels of pxCMYK at In as B, G, R at Out.
void CmykRowToBgr(const uint8_t* In, uint8_t* Out, int Width) {
  if (TSharedCmykProfiles* profiles = CmykProfiles();
      profiles && profiles->Cmyk.Transform(profiles->Srgb, rlCMYK, rlBGR, 0, 0, In, Out, Width)) {
    return;
  }
  CmykRowArithmetic(In, Out, Width);
}

// Width pixels of B, G, R at In as pxCMYK at Out.
void BgrRowToCmyk(const uint8_t* In, uint8_t* Out, int Width) {
  if (TSharedCmykProfiles* profiles = CmykProfiles();
      profiles && profiles->Srgb.Transform(profiles->Cmyk, rlBGR, rlCMYK, 0, 0, In, Out, Width)) {
    return;
  }
  for (int x = 0; x < Width; ++x, In += 3, Out += 4) {
    const TCMYK cmyk = RgbToCmykArithmetic(TRGB{In[0], In[1], In[2]});
    std::memcpy(Out, &cmyk, 4);
  }
}

// ---------------------------------------------------------------------------
// Lab

// Linear light to an sRGB byte, rounded half to even.
uint8_t SrgbByte(double c) {
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * static_cast<double>(RaisePowerDouble(c, 1.0 / 2.4)) - 0.055;
  return static_cast<uint8_t>(ClampToByte(TruncToInt(std::nearbyint(c * 255))));
}

// An sRGB byte to linear light.
double LinearLight(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : static_cast<double>(RaisePowerDouble((c + 0.055) / 1.055, 2.4));
}

double LabF(double t) { return t <= 0.008856 ? 7.787 * t + 16.0 / 116.0 : std::cbrt(t); }

double LabToXyz(double f) {
  const double cube = f * f * f;
  return cube > 0.008856 ? cube : (f - 0.13793103448) / 7.787;
}

int8_t SignedByte(double v) { return static_cast<int8_t>(ClampInt(TruncToInt(v), -128, 127)); }

// ---------------------------------------------------------------------------
// Rows

uint8_t YCbCrByte(double v) { return static_cast<uint8_t>(ClampToByte(TruncToInt(v))); }

// The arithmetic row conversions; false for a pair without one.
bool ConvertRowArithmetic(const uint8_t* In, int InputFormat, uint8_t* Out, int Width, int OutputFormat) {
  if (OutputFormat == rlBGR) {
    switch (InputFormat) {
      case rlRGB:
        CopyRowSwapRedBlue(Out, In, Width);
        return true;
      case rlBGR:
        std::memmove(Out, In, static_cast<size_t>(Width) * 3);
        return true;
      case rlCMYK:
        CmykRowToBgr(In, Out, Width);
        return true;
      case rlCMYKInk6: {
        // Ink amounts become the pxCMYK encoding, a bounded piece at a time.
        constexpr int kChunk = 256;
        uint8_t cmyk[kChunk * 4];
        for (int done = 0; done < Width;) {
          const int count = std::min(kChunk, Width - done);
          for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 4; ++c) cmyk[i * 4 + c] = static_cast<uint8_t>(255 - In[(done + i) * 6 + c]);
          }
          CmykRowToBgr(cmyk, Out + static_cast<size_t>(done) * 3, count);
          done += count;
        }
        return true;
      }
      case rlLab:
        for (int x = 0; x < Width; ++x, In += 3, Out += 3) {
          const TRGB rgb = LabToRgbColor(In);
          std::memcpy(Out, &rgb, 3);
        }
        return true;
      case rlRGB16:
        for (int x = 0; x < Width; ++x, In += 6, Out += 3) {
          uint16_t words[3];
          std::memcpy(words, In, 6);
          Out[0] = static_cast<uint8_t>(words[2] >> 8);
          Out[1] = static_cast<uint8_t>(words[1] >> 8);
          Out[2] = static_cast<uint8_t>(words[0] >> 8);
        }
        return true;
      case rlRGB16BE:
        for (int x = 0; x < Width; ++x, In += 6, Out += 3) {
          const uint8_t r = In[0];
          const uint8_t g = In[2];
          const uint8_t b = In[4];
          Out[0] = b;
          Out[1] = g;
          Out[2] = r;
        }
        return true;
      case rlYCbCr:
        for (int x = 0; x < Width; ++x, In += 3, Out += 3) {
          const double y = In[0];
          const double cb = In[1] - 128.0;
          const double cr = In[2] - 128.0;
          Out[2] = YCbCrByte(y + 1.402 * cr);
          Out[1] = YCbCrByte(y - 0.34414 * cb - 0.71414 * cr);
          Out[0] = YCbCrByte(y + 1.772 * cb);
        }
        return true;
      default:
        return false;
    }
  }
  if (InputFormat != rlBGR) return false;
  switch (OutputFormat) {
    case rlCMYK:
      BgrRowToCmyk(In, Out, Width);
      return true;
    case rlLab:
      for (int x = 0; x < Width; ++x, In += 3, Out += 3) {
        const TCIELab lab = RgbToLabColor(TRGB{In[0], In[1], In[2]});
        std::memcpy(Out, &lab, 3);
      }
      return true;
    case rlGray:
      for (int x = 0; x < Width; ++x, In += 3) Out[x] = GrayLevel(In[2], In[1], In[0]);
      return true;
    default:
      return false;
  }
}

// The profile a row of a load converts through: the input profile, or the
// default profile when the input one is missing or cannot be opened.
TPxICC* ChosenInputProfile(TIOParamsVals& Params) {
  TPxICC* input = Params.HasInputICCProfile() ? &Params.InputICCProfile() : nullptr;
  if (Params.HasDefaultICCProfile() && (!input || !input->IsValid())) return &Params.DefaultICCProfile();
  return input;
}

}  // namespace

// ---------------------------------------------------------------------------
// Gray weights

void SetGrayWeights(int R, int G, int B, int Fourth) { GrayWeights = TGrayWeights{R, G, B, Fourth}; }

uint8_t GrayLevel(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<uint8_t>(ClampToByte((R * GrayWeights.R + G * GrayWeights.G + B * GrayWeights.B) / 100));
}

// ---------------------------------------------------------------------------
// Shared profiles

std::string CmykProfilePath() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.CmykLock);
  return state.CmykProfilePath;
}

void SetCmykProfilePath(const std::string& Path) {
  FreeBuiltInCmykProfile();
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.CmykLock);
  state.CmykProfilePath = Path;
}

bool LoadBuiltInCmykProfile() {
  TImagingState& state = ImagingState();
  if (state.CmykReady.load(std::memory_order_acquire)) return true;
  const std::lock_guard lock(state.CmykLock);
  if (state.CmykTried) return state.CmykReady.load(std::memory_order_relaxed) != nullptr;
  state.CmykTried = true;
  auto profiles = std::make_unique<TSharedCmykProfiles>();
  if (!state.CmykProfilePath.empty()) {
    try {
      profiles->Cmyk.LoadFromFile(NativePathToWide(state.CmykProfilePath));
    } catch (const Exception&) {
      // No profile file: the arithmetic conversions serve.
    }
  }
  if (!profiles->Cmyk.IsValid()) return false;
  profiles->Srgb.Assign_sRGBProfile();
  // One black pixel each way makes and caches both transforms; a profile that
  // is no CMYK printer profile fails here and leaves the arithmetic in force.
  const uint8_t cmykBlack[4] = {0, 0, 0, 0};
  const uint8_t bgrBlack[3] = {0, 0, 0};
  uint8_t bgr[3];
  uint8_t cmyk[4];
  if (!profiles->Cmyk.Transform(profiles->Srgb, rlCMYK, rlBGR, 0, 0, cmykBlack, bgr, 1) ||
      !profiles->Srgb.Transform(profiles->Cmyk, rlBGR, rlCMYK, 0, 0, bgrBlack, cmyk, 1)) {
    return false;
  }
  state.Cmyk = std::move(profiles);
  state.CmykReady.store(state.Cmyk.get(), std::memory_order_release);
  return true;
}

void FreeBuiltInCmykProfile() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.CmykLock);
  state.CmykReady.store(nullptr, std::memory_order_release);
  state.Cmyk.reset();
  state.CmykTried = false;
}

const void* SharedCmykTransform() {
  const TSharedCmykProfiles* profiles = ImagingState().CmykReady.load(std::memory_order_acquire);
  return profiles ? profiles->Cmyk.MSTransform() : nullptr;
}

// ---------------------------------------------------------------------------
// One colour

TRGB CmykToRgbArithmetic(TCMYK Cmyk) {
  TRGB rgb;
  CmykRowArithmetic(reinterpret_cast<const uint8_t*>(&Cmyk), reinterpret_cast<uint8_t*>(&rgb), 1);
  return rgb;
}

TCMYK RgbToCmykArithmetic(TRGB Rgb) {
  unsigned k = std::max({Rgb.r, Rgb.g, Rgb.b});
  if (k == 0) k = 1;
  return TCMYK{static_cast<uint8_t>(Rgb.r * 255u / k), static_cast<uint8_t>(Rgb.g * 255u / k),
               static_cast<uint8_t>(Rgb.b * 255u / k), static_cast<uint8_t>(k)};
}

TRGB CmykToRgbColor(TCMYK Cmyk) {
  TRGB rgb;
  CmykRowToBgr(reinterpret_cast<const uint8_t*>(&Cmyk), reinterpret_cast<uint8_t*>(&rgb), 1);
  return rgb;
}

TRGB CmykToRgbColor(const uint8_t* Cmyk) { return CmykToRgbColor(TCMYK{Cmyk[0], Cmyk[1], Cmyk[2], Cmyk[3]}); }

TCMYK RgbToCmykColor(TRGB Rgb) {
  TCMYK cmyk;
  BgrRowToCmyk(reinterpret_cast<const uint8_t*>(&Rgb), reinterpret_cast<uint8_t*>(&cmyk), 1);
  return cmyk;
}

TCIELab RgbToLabColor(TRGB Rgb) {
  const double r = LinearLight(Rgb.r);
  const double g = LinearLight(Rgb.g);
  const double b = LinearLight(Rgb.b);
  const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  const double fx = LabF(x);
  const double fy = LabF(y);
  const double fz = LabF(z);
  const double l = y <= 0.008856 ? 903.3 * y : 116 * fy - 16;
  // The L byte is L*·255/100, the inverse of how a pxCIELab L byte is read.
  const auto lByte = static_cast<uint8_t>(ClampToByte(TruncToInt(std::nearbyint(l * 255 / 100))));
  return TCIELab{lByte, SignedByte(500 * (fx - fy)), SignedByte(200 * (fy - fz))};
}

namespace {

struct TXyz {
  double X, Y, Z;
};

// The XYZ colour of a pxCIELab pixel under the white WhiteX, 1, WhiteZ.
TXyz LabToXyzColor(TCIELab Lab, double WhiteX, double WhiteZ) {
  const double fy = (Lab.l * 0.39215686275 + 16) / 116;
  const double fx = fy + Lab.a / 500.0;
  const double fz = fy - Lab.b / 200.0;
  return TXyz{LabToXyz(fx) * WhiteX, LabToXyz(fy), LabToXyz(fz) * WhiteZ};
}

}  // namespace

TRGB LabToRgbColor(TCIELab Lab) {
  const auto [x, y, z] = LabToXyzColor(Lab, 0.95047, 1.08883);
  return CreateRGB(SrgbByte(3.2406 * x - 1.5372 * y - 0.4986 * z), SrgbByte(-0.9689 * x + 1.8758 * y + 0.0415 * z),
                   SrgbByte(0.0557 * x - 0.204 * y + 1.057 * z));
}

TRGB LabD50ToRgbColor(const uint8_t* Lab) {
  const auto [x, y, z] =
      LabToXyzColor(TCIELab{Lab[0], static_cast<int8_t>(Lab[1]), static_cast<int8_t>(Lab[2])}, 0.96422, 0.82521);
  // sRGB's matrix adapted to the D50 white by the Bradford transform, as ICC
  // colour management converts from the profile connection space.
  return CreateRGB(SrgbByte(3.1338561 * x - 1.6168667 * y - 0.4906146 * z),
                   SrgbByte(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z),
                   SrgbByte(0.0719453 * x - 0.2289914 * y + 1.4052427 * z));
}

TRGB LabToRgbColor(const uint8_t* Lab) {
  return LabToRgbColor(TCIELab{Lab[0], static_cast<int8_t>(Lab[1]), static_cast<int8_t>(Lab[2])});
}

// ---------------------------------------------------------------------------
// Rows

void ConvertPixelRow(const void* Input, int InputFormat, void* Output, TIOParamsVals* Params, int Width,
                     int OutputFormat) {
  const int inBytes = RowLayoutBytesPerPixel(InputFormat);
  const int outBytes = RowLayoutBytesPerPixel(OutputFormat);
  if (!Input || !Output || Width <= 0 || inBytes == 0 || outBytes == 0) return;
  const auto* in = static_cast<const uint8_t*>(Input);
  auto* out = static_cast<uint8_t*>(Output);
  // A row converted within its own buffer into wider pixels would overwrite
  // pixels not yet read: such an input is read from a copy.
  std::vector<uint8_t> copy;
  const size_t inSize = static_cast<size_t>(Width) * static_cast<size_t>(inBytes);
  const size_t outSize = static_cast<size_t>(Width) * static_cast<size_t>(outBytes);
  if (out < in + inSize && in < out + outSize && (outBytes > inBytes || out > in)) {
    copy.assign(in, in + inSize);
    in = copy.data();
  }
  if (ApplyInputProfiles && Params) {
    TPxICC* profile = ChosenInputProfile(*Params);
    if (profile && profile->IsValid() && !profile->IsApplied()) {
      TPxICC& target = Params->OutputICCProfile();
      if (target.IsValid() && profile->Transform(target, InputFormat, OutputFormat, 0, 0, in, out, Width)) return;
    }
  }
  ConvertRowArithmetic(in, InputFormat, out, Width, OutputFormat);
}

}  // namespace folio::imaging

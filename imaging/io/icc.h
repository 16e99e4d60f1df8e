#pragma once
// An ICC colour profile held as its raw bytes, opened with the colour
// management engine (lcms2), with one cached colour transform towards
// another profile.
//
// Transforms take rows in the layouts below (TPxRowLayout) and work with
// 16-bit values internally; results are the high bytes of the 16-bit values.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/pixeltypes.h"
#include "platform/Stream.h"

namespace folio::imaging {

class TPxBitmap;

// Pixel layouts of a row, as the row converter and TPxICC::Transform name them.
enum TPxRowLayout : int {
  rlRGB = 0,       // R, G, B
  rlBGR = 1,       // B, G, R (the px24RGB layout)
  rlCMYK = 2,      // C, M, Y, K, each 255 minus the ink (the pxCMYK layout)
  rlCMYKInk6 = 3,  // C, M, Y, K as ink amounts, then two further bytes
  rlLab = 4,       // L, a, b (the pxCIELab layout)
  rlGray = 5,      // one gray byte
  rlRGB16 = 6,     // R, G, B words in host order (the px48RGB layout)
  rlRGB16BE = 7,   // R, G, B words, big-endian
  rlYCbCr = 8,     // Y, Cb, Cr
};
constexpr int kPxRowLayoutCount = 9;
// Bytes per pixel of each layout; 0 for a code outside the table.
int RowLayoutBytesPerPixel(int Layout);

class TPxICC {
public:
  // The argument is accepted for compatibility and has no effect.
  explicit TPxICC(bool Unused = false);
  ~TPxICC();
  TPxICC(const TPxICC&) = delete;
  TPxICC& operator=(const TPxICC&) = delete;

  // Clear, then keep a copy of the bytes, open the profile and read its
  // copyright and description texts. Bytes the engine cannot open leave a
  // profile that holds them but is not valid.
  void LoadFromBuffer(const void* Buffer, int64_t BufferLen);
  // StandardICC: the rest of the stream (from its position to its end) is
  // the profile; otherwise a 32-bit little-endian length comes first, then
  // that many bytes. A stream shorter than it claims raises EReadError.
  void LoadFromStream(TStream& Stream, bool StandardICC);
  // Without StandardICC the 32-bit little-endian length first; then the bytes.
  void SaveToStream(TStream& Stream, bool StandardICC) const;
  // Loads a profile file (the whole file). Raises EFOpenError when it cannot be opened.
  void LoadFromFile(const std::u16string& FileName);
  // Clear, then a copy of Source's bytes, opened and read as LoadFromBuffer.
  // Source's open sRGB profile (which has no bytes) is copied as such.
  void Assign(const TPxICC& Source);
  // Frees the transform, closes the profile, forgets the transform's
  // formats, intent and flags and the bytes; IsApplied becomes false.
  void Clear();

  // A profile is open.
  bool IsValid() const { return fProfile != nullptr; }
  // A transform is cached.
  bool IsTransforming() const { return fTransform != nullptr; }
  // Deletes the cached transform, if any, and marks the profile applied.
  void FreeTransform();

  // Converts ImageWidth pixels of InputBuffer (layout InputFormat) into
  // OutputBuffer (layout OutputFormat) from this profile to Destination's.
  // The transform is cached and reused while the formats, intent and flags
  // stay the same. False when no transform can be made (a profile is not
  // valid, a layout does not match a profile's colour space or a code is
  // unknown). Output layouts other than rlBGR and rlCMYK are not written.
  bool Transform(TPxICC& Destination, int InputFormat, int OutputFormat, int Intent, int Flags, const void* InputBuffer,
                 void* OutputBuffer, int ImageWidth);
  // Sizes DestinationBitmap like SourceBitmap (in the format that matches
  // DestinationFormat) and transforms row by row, stopping at the first row
  // that fails; returns the last result.
  bool Apply(TPxBitmap& SourceBitmap, int SourceFormat, TPxBitmap& DestinationBitmap, int DestinationFormat,
             TPxICC& DestinationProfile, int Intent, int Flags);
  // The same in place: every row is transformed within Bitmap.
  bool Apply2(TPxBitmap& Bitmap, int SourceFormat, int DestinationFormat, TPxICC& DestinationProfile, int Intent,
              int Flags);
  // Converts Bitmap to DestPixelFormat through this profile and DestProfile.
  // Formats px8g, px24RGB, pxCMYK, px48RGB and pxCIELab on both sides;
  // others give false and change nothing.
  bool ConvertBitmap(TPxBitmap& Bitmap, TPxPixelFormat DestPixelFormat, TPxICC& DestProfile);

  // Clear, then the engine's built-in sRGB profile (the bytes stay empty).
  void Assign_sRGBProfile();
  // No built-in Lab or XYZ profiles: each only clears the profile.
  void Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_);
  void Assign_LabProfileFromTemp(int TempK);
  void Assign_LabProfileD50();
  void Assign_XYZProfile();

  // The engine's handle of the cached transform; nullptr when none.
  void* MSTransform() const { return fTransform.get(); }
  bool IsApplied() const { return fApplied; }
  const uint8_t* Raw() const { return fRaw.data(); }
  int RawLength() const { return static_cast<int>(fRaw.size()); }
  const std::string& Copyright() const { return fCopyright; }
  const std::string& Description() const { return fDescription; }

private:
  struct TProfileClose {
    void operator()(void* Profile) const;
  };
  struct TTransformDelete {
    void operator()(void* Transform) const;
  };

  // Opens the engine's profile over fRaw and reads the texts.
  void OpenFromRaw();
  void ReadTexts();

  std::vector<uint8_t> fRaw;
  std::unique_ptr<void, TProfileClose> fProfile;  // the engine's profile
  // Names the open profile: a transform cached towards a destination is
  // reused only while that destination still holds the same profile.
  uint64_t fSerial = 0;
  bool fIsSRGB = false;  // fProfile is the built-in sRGB profile
  bool fApplied = false;
  int fInputFormat = -1;
  int fOutputFormat = -1;
  int fIntent = -1;
  int fFlags = -1;
  uint64_t fDestinationSerial = 0;
  std::unique_ptr<void, TTransformDelete> fTransform;  // the engine's cached transform
  std::string fCopyright;
  std::string fDescription;
};

}  // namespace folio::imaging

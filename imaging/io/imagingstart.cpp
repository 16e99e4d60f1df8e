#include "imaging/io/imagingstart.h"

#include <cmath>
#include <mutex>

#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imagingstate.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/tempfile.h"

namespace folio::imaging {
namespace {

// Holds an object whose destructor never runs.
template <typename T>
union TNeverDestroyed {
  T Value;
  TNeverDestroyed() : Value() {}
  ~TNeverDestroyed() {}
  TNeverDestroyed(const TNeverDestroyed&) = delete;
  TNeverDestroyed& operator=(const TNeverDestroyed&) = delete;
};

void BuildCosineRamp() {
  for (int i = 0; i < 256; ++i) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double value = 64.0 - 64.0 * std::cos(M_PI * i / 255.0);
    CosineRamp[static_cast<size_t>(i)] = static_cast<uint8_t>(std::nearbyint(value));
  }
}

// Steps of other units (JPEG 2000 tables, the image-processing unit's lookup
// tables) join here as those units arrive; the view pack's steps have no
// counterpart on this platform.
void RunStartUpSteps() {
  SetGrayWeights(21, 71, 8, 0);
  InitContainerUnit();
  InitImageIOUnit();
  // The view unit's part: the default resolution.
  DefaultDpiX = 300;
  DefaultDpiY = 300;
  BuildCcittTrees();
}

void RunShutDownSteps() {
  FreeCcittTrees();
  FinalizeImageIOUnit();
  FinalizeContainerUnit();
}

}  // namespace

TImagingState& ImagingState() {
  static TNeverDestroyed<TImagingState> state;
  return state.Value;
}

void InitContainerUnit() {
  MinFileSizeOverride = -1;
  AllowFragments = true;
  AllowFileFallback = true;
  BuildCosineRamp();
}

void FinalizeContainerUnit() {
  // The colour library is linked, not loaded: nothing to unload.
}

void InitImageIOUnit() {
  // The default LZW decoders. No encoder is installed: nothing writes GIF or
  // LZW-compressed TIFF, so the GIF row reads only (UpdateGifFormatInfo).
  DefaultTIFFLZWDecompFunc = DecodeTiffLzw;
  DefaultGIFLZWDecompFunc = DecodeGifLzw;
  TemporaryFolder.clear();
  BuildFileFormatTable();
  UpdateGifFormatInfo();
  ConvertPixelRowHook = ConvertPixelRow;
  ApplyInputProfiles = false;
  VectorObjectsTiffTag = 40101;
  CreateIOPlugins();
  DefaultUseRelativePosition = false;
  UseCmykProfile = true;
  FreeBuiltInCmykProfile();  // the shared profile is made on first use
  MetafileSizeCap = 8000;
}

void FinalizeImageIOUnit() {
  FreeBuiltInCmykProfile();
  FreeIOPlugins();
  FreeFileFormatTable();
  DestroyIOPlugins();
}

void StaticInitialize() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.GuardLock);
  state.Started = true;
  // A failing step leaves the count where it was, so a later call retries.
  if (state.Users == 0) RunStartUpSteps();
  ++state.Users;
}

void StaticFinalize() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.GuardLock);
  if (!state.Started) return;
  const int users = state.Users;
  state.Users = users > 0 ? users - 1 : 0;
  if (users == 1) {
    RunShutDownSteps();
    state.Started = false;
  }
}

int StaticInitializeCount() {
  TImagingState& state = ImagingState();
  const std::lock_guard lock(state.GuardLock);
  return state.Users;
}

}  // namespace folio::imaging

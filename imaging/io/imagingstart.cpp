#include "imaging/io/imagingstart.h"

#include <cmath>
#include <mutex>

#include "imaging/io/colorconv.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/tempfile.h"

namespace folio::imaging {
namespace {

// The guard: set once the start-up has begun, cleared after the shut-down.
constinit bool gStarted = false;
constinit int gUsers = 0;
constinit std::mutex gLock;

void BuildCosineRamp() {
  for (int i = 0; i < 256; ++i) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double value = 64.0 - 64.0 * std::cos(M_PI * i / 255.0);
    CosineRamp[static_cast<size_t>(i)] = static_cast<uint8_t>(std::nearbyint(value));
  }
}

// Steps of other units (JPEG 2000 tables, the image-processing unit's lookup
// tables, the CCITT code trees) join here as those units arrive; the view
// pack's steps have no counterpart on this platform.
void RunStartUpSteps() {
  SetGrayWeights(21, 71, 8, 0);
  InitContainerUnit();
  InitImageIOUnit();
  // The view unit's part: the default resolution.
  DefaultDpiX = 300;
  DefaultDpiY = 300;
}

void RunShutDownSteps() {
  FinalizeImageIOUnit();
  FinalizeContainerUnit();
}

}  // namespace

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
  TemporaryFolder.clear();
  BuildFileFormatTable();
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
  const std::lock_guard lock(gLock);
  gStarted = true;
  // A failing step leaves the count where it was, so a later call retries.
  if (gUsers == 0) RunStartUpSteps();
  ++gUsers;
}

void StaticFinalize() {
  const std::lock_guard lock(gLock);
  if (!gStarted) return;
  const int users = gUsers;
  gUsers = users > 0 ? users - 1 : 0;
  if (users == 1) {
    RunShutDownSteps();
    gStarted = false;
  }
}

int StaticInitializeCount() {
  const std::lock_guard lock(gLock);
  return gUsers;
}

}  // namespace folio::imaging

// The HD Photo availability probe, kept apart because the codec's headers
// bring many macros of their own.
#include <atomic>
#include <mutex>
#include <optional>

#include "imaging/io/fileformats.h"

// Last: it defines macros (min, max, ...) that other headers do not expect.
#include <JXRGlue.h>

namespace folio::imaging {
namespace {

std::once_flag gProbeOnce;
bool gProbeResult = false;
std::atomic<int> gOverride{-1};  // -1: no override, 0: unavailable, 1: available

bool CreateCodecFactory() {
  PKCodecFactory* factory = nullptr;
  if (PKCreateCodecFactory(&factory, WMP_SDK_VERSION) < 0 || factory == nullptr) return false;
  factory->Release(&factory);
  return true;
}

}  // namespace

bool IsWicAvailable() {
  const int forced = gOverride.load();
  if (forced >= 0) return forced == 1;
  std::call_once(gProbeOnce, [] { gProbeResult = CreateCodecFactory(); });
  return gProbeResult;
}

void SetWicAvailableOverride(std::optional<bool> Value) { gOverride.store(Value ? (*Value ? 1 : 0) : -1); }

}  // namespace folio::imaging

// The profile reader must turn any text into settings or EProfileError,
// never crash, hang or change settings when it refuses; what it accepts
// must be written back (an update in place) into a profile it accepts again.
#include <cstdint>
#include <string>

#include "app/Profile.h"

using namespace folio::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ConversionSettings settings;
  const ConversionSettings before = settings;
  bool accepted = false;
  try {
    accepted = LoadProfileText(text, settings, {});
  } catch (const EProfileError&) {
    if (!(settings == before)) __builtin_trap();
    return 0;
  }
  if (!accepted && !(settings == before)) __builtin_trap();
  // The update of that text reads back as the settings it was given.
  const std::string updated = ProfileText(settings, &text);
  ConversionSettings reread;
  if (!LoadProfileText(updated, reread, {})) __builtin_trap();
  if (reread.Rows != settings.Rows || reread.OutputMode != settings.OutputMode ||
      reread.WatermarkText != settings.WatermarkText || reread.OpenPassword != settings.OpenPassword)
    __builtin_trap();
  return 0;
}

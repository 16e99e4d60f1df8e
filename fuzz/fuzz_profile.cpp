// The profile reader must turn any text into settings or EProfileError,
// never crash, hang or change settings when it refuses; a refusal that says
// where names a line of the text; what it accepts must be written back (an
// update in place) into a profile it accepts again, with a page size where
// it had one and none where it had none; the gaps it reports are exactly the
// settings Create PDF needs that are left unset.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Profile.h"

using namespace folio::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ConversionSettings settings;
  const ConversionSettings before = settings;
  bool accepted = false;
  std::vector<TProfileGap> gaps;
  try {
    accepted = LoadProfileText(text, settings, {}, &gaps);
  } catch (const EProfileError& e) {
    if (!(settings == before)) __builtin_trap();
    const std::string message = e.what();
    // The place ends the message; a value the message quotes may hold
    // "(line " too.
    const size_t at = message.rfind(" (line ");
    if (at != std::string::npos && message.back() == ')') {
      // Lines end at LF, CR LF or a lone CR: at most one more line than ends.
      const long line = std::strtol(message.c_str() + at + 7, nullptr, 10);
      const long ends =
          static_cast<long>(std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r'));
      if (line < 1 || line > ends + 1) __builtin_trap();
    }
    return 0;
  }
  if (!accepted && !(settings == before)) __builtin_trap();
  std::vector<TRunNeed> needs;
  for (const TProfileGap& gap : gaps) {
    if (gap.Lack.empty()) __builtin_trap();
    needs.push_back(gap.Need);
  }
  if (accepted && needs != UnsetRunNeeds(settings)) __builtin_trap();
  // The update of that text reads back as the settings it was given.
  const std::string updated = ProfileText(settings, &text);
  ConversionSettings reread;
  if (!LoadProfileText(updated, reread, {})) __builtin_trap();
  if (reread.Rows != settings.Rows || reread.OutputMode != settings.OutputMode ||
      reread.WatermarkText != settings.WatermarkText || reread.OpenPassword != settings.OpenPassword)
    __builtin_trap();
  // A page without a size stays without one (its 0 is no size), and one with
  // a size keeps one.
  if (HasPageSize(reread) != HasPageSize(settings)) __builtin_trap();
  return 0;
}

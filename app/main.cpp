// The program body. The window is not built yet: this binary proves that the
// engine, the image layer and the conversion core link and start, and that
// the start profile beside it reads.
#include <cstdio>
#include <exception>

#include "app/AppServices.h"
#include "app/ConversionSettings.h"
#include "app/Profile.h"
#include "pdf/content/GlyphList.h"

int main() {
  folio::pdf::EncodingUnitInitialization();
  const folio::app::TAppServices services = folio::app::DefaultAppServices();
  folio::app::ConversionSettings settings;
  try {
    if (!folio::app::LoadProfile(folio::app::StartProfileName(services), settings, services))
      std::puts("Folioforge: no start profile beside the program.");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Folioforge: %s.\n", e.what());
    return 1;
  }
  std::puts(
      "Folioforge: the engine, the image layer and the conversion core are built; the window comes in a "
      "later release.");
  return 0;
}

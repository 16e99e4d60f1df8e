// The program body. The window is not built yet: this binary proves that the
// engine and its libraries link and start.
#include <cstdio>

#include "pdf/content/GlyphList.h"

int main() {
  folio::pdf::EncodingUnitInitialization();
  std::puts("Folioforge: the PDF engine and the image layer are built; the window comes in a later release.");
  return 0;
}

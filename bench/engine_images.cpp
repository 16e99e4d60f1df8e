// Each image file (every page of a TIFF) on its own page at its size, one
// point per pixel, read by the PDF engine's own import, then saved:
//
//   engine_images OUT.pdf IMG...
//
// BMP, PNG, GIF, TIFF and JPEG files go through AddImageFromFile, never
// the image layer. A file the engine refuses ends the run with a non-zero
// exit code and its name. Measured beside img2pdf on the same files:
//   time engine_images out.pdf big.png; time img2pdf -o ref.pdf big.png
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

using namespace folio::pdf;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_images OUT.pdf IMG...\n");
    return 2;
  }
  try {
    TVeltranePDFLibrary0912 pdf;
    const TTarnwickID doc = pdf.NewDocument();
    pdf.SelectDocument(doc);
    pdf.SetMeasurementUnits(0);
    pdf.SetOrigin(1);
    bool first = true;
    for (int i = 2; i < argc; ++i) {
      const std::u16string name = folio::NativePathToWide(argv[i]);
      const int32_t pages = std::max(pdf.GetImagePageCount(name), 1);
      for (int32_t page = 1; page <= pages; ++page) {
        // The option picks the page of a file of several; 0 for a single image.
        const TTarnwickID image = pdf.AddImageFromFile(name, pages > 1 ? page : 0);
        if (image == 0 || pdf.SelectImage(image) == 0) {
          std::fprintf(stderr, "engine_images: the engine refuses %s\n", argv[i]);
          return 1;
        }
        // The blank document's page takes the first image.
        if (!first) pdf.NewPage();
        first = false;
        pdf.SelectPage(pdf.PageCount());
        const double width = pdf.ImageWidth(), height = pdf.ImageHeight();
        pdf.SetPageDimensions(width, height);
        pdf.DrawImage(0, 0, width, height);
      }
    }
    if (pdf.SaveToFile(folio::NativePathToWide(argv[1])) == 0) {
      std::fprintf(stderr, "engine_images: cannot write %s\n", argv[1]);
      return 1;
    }
    pdf.RemoveDocument(doc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_images: %s\n", e.what());
    return 1;
  }
  return 0;
}

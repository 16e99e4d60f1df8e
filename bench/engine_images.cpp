// Each image file (every page of a TIFF) on its own page at its size, one
// point per pixel, read by the PDF engine's own import, then saved:
//
//   engine_images [--raster] OUT.pdf IMG...
//
// BMP, PNG, GIF, TIFF, JPEG, EMF and WMF files go through AddImageFromFile,
// never the image layer. A metafile becomes a vector form at its size in
// points. With --raster the negative options ask the page renderer for
// pixels: -p for page p of a TIFF, -1 for a metafile (drawn at its pixel
// size), so that each page holds one bitmap. A file the engine refuses ends
// the run with exit code 1 and its name; wrong arguments give 2. Measured
// beside img2pdf on the same files:
//   time engine_images out.pdf big.png; time img2pdf -o ref.pdf big.png
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

using namespace folio::pdf;

int main(int argc, char** argv) {
  const bool raster = argc > 1 && std::string(argv[1]) == "--raster";
  const int first = raster ? 2 : 1;
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: engine_images [--raster] OUT.pdf IMG...\n");
    return 2;
  }
  try {
    TVeltranePDFLibrary0912 pdf;
    const TTarnwickID doc = pdf.NewDocument();
    pdf.SelectDocument(doc);
    pdf.SetMeasurementUnits(0);
    pdf.SetOrigin(1);
    bool firstPage = true;
    for (int i = first + 1; i < argc; ++i) {
      const std::u16string name = folio::NativePathToWide(argv[i]);
      const int32_t pages = std::max(pdf.GetImagePageCount(name), 1);
      for (int32_t page = 1; page <= pages; ++page) {
        // The option picks the page of a file of several; 0 for a single
        // image; negative, the page rasterised.
        const int32_t option = raster ? -page : pages > 1 ? page : 0;
        const TTarnwickID image = pdf.AddImageFromFile(name, option);
        if (image == 0 || pdf.SelectImage(image) == 0) {
          std::fprintf(stderr, "engine_images: the engine refuses %s\n", argv[i]);
          return 1;
        }
        // The blank document's page takes the first image.
        if (!firstPage) pdf.NewPage();
        firstPage = false;
        pdf.SelectPage(pdf.PageCount());
        const double width = pdf.ImageWidth(), height = pdf.ImageHeight();
        pdf.SetPageDimensions(width, height);
        pdf.DrawImage(0, 0, width, height);
      }
    }
    if (pdf.SaveToFile(folio::NativePathToWide(argv[first])) == 0) {
      std::fprintf(stderr, "engine_images: cannot write %s\n", argv[first]);
      return 1;
    }
    pdf.RemoveDocument(doc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_images: %s\n", e.what());
    return 1;
  }
  return 0;
}

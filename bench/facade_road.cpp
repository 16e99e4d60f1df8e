// The road of one converted PDF through the facade, as the program drives
// it: each JPEG on its own A4 page, drawn over the whole page.
//
//   facade_road OUT.pdf IMG...
//
// Measured beside img2pdf on the same files, in one run:
//   time facade_road out.pdf *.jpg; time img2pdf --pagesize A4 -o ref.pdf *.jpg
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Buffer.h"
#include "platform/Files.h"

using namespace folio::pdf;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: facade_road OUT.pdf IMG...\n");
    return 2;
  }
  try {
    TVeltranePDFLibrary0912 pdf;
    const TTarnwickID doc = pdf.NewDocument();
    pdf.SelectDocument(doc);
    for (int i = 2; i < argc; ++i) {
      // The blank document's page takes the first image.
      if (i > 2) pdf.NewPage();
      pdf.SelectPage(pdf.PageCount());
      pdf.SetOrigin(1);
      pdf.SetMeasurementUnits(1);
      pdf.SetPageDimensions(210, 297);
      TTarnwickWideFileStream in(folio::NativePathToWide(argv[i]), folio::fmOpenRead | folio::fmShareDenyWrite);
      const TTarnwickID image = pdf.AddImageFromStream(in, 0);
      if (image == 0 || pdf.SelectImage(image) == 0) {
        std::fprintf(stderr, "facade_road: %s is no image the engine reads\n", argv[i]);
        return 1;
      }
      pdf.DrawImage(0, 0, 210, 297);
    }
    if (pdf.SaveToFile(folio::NativePathToWide(argv[1])) == 0) {
      std::fprintf(stderr, "facade_road: cannot write %s\n", argv[1]);
      return 1;
    }
    pdf.RemoveDocument(doc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "facade_road: %s\n", e.what());
    return 1;
  }
  return 0;
}

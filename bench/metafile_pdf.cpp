// The engine's metafile conversion, measured: one WMF or EMF placed as a
// vector form on a one-page PDF of its size through the facade (fonts
// referenced), as inkscape --export-type=pdf makes one of the same file.
//
//   metafile_pdf FILE OUT.pdf
#include <cstdio>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: metafile_pdf FILE OUT.pdf\n");
    return 2;
  }
  folio::pdf::TVeltranePDFLibrary0912 pdf;
  pdf.SetOrigin(1);
  if (pdf.ImportEMFFromFile(folio::NativePathToWide(argv[1]), 0, 0) == 0) {
    std::fprintf(stderr, "metafile_pdf: %s is no metafile the engine converts\n", argv[1]);
    return 1;
  }
  const int width = pdf.ImageWidth(), height = pdf.ImageHeight();
  pdf.SetPageDimensions(width, height);
  pdf.DrawImage(0, 0, width, height);
  return pdf.SaveToFile(folio::NativePathToWide(argv[2])) == 1 ? 0 : 1;
}

// Draws barcodes through the facade and saves.
//
//   pdf_barcode OUT.pdf TYPE TEXT [COUNT PAGES]
//
// TYPE is the facade's barcode type (1 Code 39, 2 EAN-13, 3 Code 128, 4
// POSTNET, 5 Interleaved 2 of 5), or dm (Data Matrix), pdf417 or imb
// (Intelligent Mail). One barcode on one page; with COUNT and PAGES, COUNT
// barcodes spread over PAGES pages, each text followed by its number.
// Exit status 0 on success, 1 with the reason.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace {

int Draw(folio::pdf::TTarnwick& Pdf, const std::string& Type, const std::u16string& Text, double Left, double Top) {
  if (Type == "dm") return Pdf.DrawDataMatrixSymbol(Left, Top, 2, Text, 1, 0, 0);
  if (Type == "pdf417") return Pdf.DrawPDF417Symbol(Left, Top, Text, 0);
  if (Type == "imb") return Pdf.DrawIntelligentMailBarcode(Left, Top, 1.44, 10.4, 3.6, 1.65, Text, 0);
  const int type = std::atoi(Type.c_str());
  return Pdf.DrawBarcode(Left, Top, type == 4 ? 220 : 180, type == 4 ? 9 : 60, Text, type, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: pdf_barcode OUT.pdf TYPE TEXT [COUNT PAGES]\n");
    return 1;
  }
  folio::pdf::TVeltranePDFLibrary0912 pdf;
  const std::string type = argv[2];
  const std::u16string text = folio::AnsiToWide(argv[3]);
  if (argc == 4) {
    if (Draw(pdf, type, text, 72, 720) != 1) {
      std::fprintf(stderr, "pdf_barcode: not drawn (error %d)\n", pdf.LastErrorCode());
      return 1;
    }
  } else {
    const int count = std::atoi(argv[4]);
    const int pages = std::atoi(argv[5]);
    if (count < 1 || pages < 1 || pages > count) {
      std::fprintf(stderr, "pdf_barcode: COUNT and PAGES must be positive, PAGES at most COUNT\n");
      return 1;
    }
    const int perPage = (count + pages - 1) / pages;
    pdf.NewPages(pages - 1);
    for (int i = 0; i < count; ++i) {
      const int slot = i % perPage;
      if (slot == 0) pdf.SelectPage(i / perPage + 1);
      // Five columns of rows 36 points apart, wrapping down the page.
      const double left = 20 + (slot % 5) * 115;
      const double top = 780 - (slot / 5 % 21) * 36;
      const std::u16string item = text + folio::AnsiToWide(std::to_string(i));
      const int drawn = type == "dm" || type == "pdf417" || type == "imb"
                            ? Draw(pdf, type, item, left, top)
                            : pdf.DrawBarcode(left, top, 110, 30, item, std::atoi(type.c_str()), 0);
      if (drawn != 1) {
        std::fprintf(stderr, "pdf_barcode: barcode %d not drawn (error %d)\n", i, pdf.LastErrorCode());
        return 1;
      }
    }
  }
  if (pdf.SaveToFile(folio::NativePathToWide(argv[1])) != 1) {
    std::fprintf(stderr, "pdf_barcode: %s not saved\n", argv[1]);
    return 1;
  }
  return 0;
}

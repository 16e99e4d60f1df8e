// Renders one page of a PDF file, or extracts its text, through the facade.
//
//   pdf_render IN PAGE DPI OUT.png|OUT.jpg|OUT.tif|OUT.bmp|OUT.txt|OUT.emf|OUT.emfplus
//   pdf_render IN all DPI OUT%p.png     every page, one file each
//   pdf_render --make OUT.pdf PAGES      an engine-made document to render
//
// The output's extension chooses the format; ".txt" takes the page's plain
// text (DPI unused); ".emf" draws the page on a recording canvas as a
// device context (RenderPageToDC) and writes the canvas's metafile;
// ".emfplus" writes the dual EMF+ file of the page (Options 8). Exit status
// 0 on success, 1 with the reason, 2 for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "metafile/EmfCanvas.h"
#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

namespace {

// PAGES pages of text in two fonts, boxes and circles.
int MakeDocument(const char* Out, int Pages) {
  using namespace folio::pdf;
  TVeltranePDFLibrary0912 pdf;
  const auto serif = pdf.AddStandardFont(8);
  const auto sans = pdf.AddStandardFont(4);
  for (int page = 1; page <= Pages; ++page) {
    if (page > 1) pdf.NewPage();
    pdf.SelectFont(serif);
    pdf.SetTextSize(11);
    for (int line = 0; line < 40; ++line) {
      pdf.DrawText(60, 740 - line * 16,
                   u"Line " + folio::NativePathToWide(std::to_string(line + 1)) +
                       u" of a page set to be rendered, with words enough to fill the measure.");
    }
    pdf.SelectFont(sans);
    pdf.SetFillColor(0.2, 0.4, 0.8);
    pdf.DrawBox(400, 120, 150, 80, 1);
    pdf.DrawCircle(150, 80, 40, 2);
  }
  return pdf.SaveToFile(folio::NativePathToWide(Out)) == 1 ? 0 : 1;
}

// Page Page drawn on a canvas of its size at DPI, the canvas's metafile
// written to Out with every "%p" replaced by the page number; the reason
// of a failure, or nothing.
std::string DrawOnCanvas(folio::pdf::TVeltranePDFLibrary0912& Pdf, int Page, double DPI, std::string Out) {
  Pdf.SelectPage(Page);
  const auto pixels = [DPI](double Points) { return static_cast<int32_t>(Points * DPI / 72) + 1; };
  const folio::metafile::TCanvasDC dc = folio::metafile::OpenCanvas(pixels(Pdf.PageWidth()), pixels(Pdf.PageHeight()));
  const bool drawn = Pdf.RenderPageToDC(DPI, Page, dc) == 1;
  const auto emf = folio::metafile::CloseCanvas(dc);
  if (!drawn || !emf) {
    const std::string reason = folio::pdf::WideToUTF8(Pdf.LastRenderError());
    return reason.empty() ? "page " + std::to_string(Page) + " could not be drawn" : reason;
  }
  for (size_t at = Out.find("%p"); at != std::string::npos; at = Out.find("%p", at))
    Out.replace(at, 2, std::to_string(Page));
  std::ofstream file(Out, std::ios::binary);
  if (!file.write(reinterpret_cast<const char*>(emf->data()), static_cast<std::streamsize>(emf->size())).flush())
    return "cannot write " + Out;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace folio::pdf;
  if (argc == 4 && std::string(argv[1]) == "--make") return MakeDocument(argv[2], std::atoi(argv[3]));
  if (argc != 5) {
    std::fprintf(stderr, "usage: pdf_render IN PAGE|all DPI OUT.png|.jpg|.tif|.bmp|.txt|.emf|.emfplus\n");
    return 2;
  }
  TVeltranePDFLibrary0912 pdf;
  if (pdf.LoadFromFile(folio::NativePathToWide(argv[1]), u"") <= 0) {
    std::fprintf(stderr, "pdf_render: cannot load %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[4];
  const std::string extension = out.substr(out.find_last_of('.') + 1);
  const double dpi = std::atof(argv[3]);
  const bool all = std::string(argv[2]) == "all";
  const int page = all ? 1 : std::atoi(argv[2]);
  if (extension == "txt") {
    std::string text;
    const int last = all ? pdf.PageCount() : page;
    for (int p = page; p <= last; ++p) {
      if (pdf.SelectPage(p) != 1) {
        std::fprintf(stderr, "pdf_render: no page %d\n", p);
        return 1;
      }
      text += WideToUTF8(pdf.GetPageText(0));
    }
    if (!(std::ofstream(out, std::ios::binary) << text).flush()) {
      std::fprintf(stderr, "pdf_render: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  if (extension == "emf") {
    const int last = all ? pdf.PageCount() : page;
    for (int p = page; p <= last; ++p) {
      if (const std::string failure = DrawOnCanvas(pdf, p, dpi, out); !failure.empty()) {
        std::fprintf(stderr, "pdf_render: %s\n", failure.c_str());
        return 1;
      }
    }
    return 0;
  }
  const int options = extension == "bmp"       ? 0
                      : extension == "jpg"     ? 1
                      : extension == "tif"     ? 7
                      : extension == "emfplus" ? 8
                                               : 5;
  const int result = all ? pdf.RenderDocumentToFile(dpi, 1, pdf.PageCount(), options, folio::NativePathToWide(out))
                         : pdf.RenderPageToFile(dpi, page, options, folio::NativePathToWide(out));
  if (result != 1) {
    std::fprintf(stderr, "pdf_render: %s\n", WideToUTF8(pdf.LastRenderError()).c_str());
    return 1;
  }
  return 0;
}

// Drawing wrapped text through the facade: 10,000 lines of Latin text in
// Helvetica and 10,000 lines of Chinese text in an embedded subset font,
// wrapped to a 450-point column over as many pages as they take, then
// saved. Prints lines per second for each (drawing and saving), by the
// wall clock and by processor time.
//
//   text_bench [OUT-FOLDER]
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

using namespace folio::pdf;

namespace {

constexpr int kLines = 10000;

// Draws paragraphs of Text until kLines lines stand on pages; answers the
// lines per second by the wall clock.
double DrawLines(const std::u16string& FontName, const std::u16string& Paragraph, const std::string& Out) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  TVeltranePDFLibrary0912 pdf;
  const TTarnwickID font =
      FontName.empty() ? pdf.AddStandardFont(4) : pdf.AddTrueTypeSubsettedFont(FontName, Paragraph, 0);
  if (font == 0) {
    std::fprintf(stderr, "text_bench: no font\n");
    return 0;
  }
  pdf.SelectFont(font);
  pdf.SetTextSize(10);
  pdf.SetTextAlign(3);
  const double width = 450;
  const int32_t perParagraph = pdf.GetWrappedTextLineCount(width, Paragraph);
  const double height = pdf.GetWrappedTextHeight(width, Paragraph);
  if (perParagraph <= 0) return 0;
  int lines = 0;
  double top = 760;
  while (lines < kLines) {
    if (top - height < 40) {
      pdf.NewPage();
      pdf.SelectPage(pdf.PageCount());
      pdf.SelectFont(font);
      pdf.SetTextSize(10);
      top = 760;
    }
    pdf.DrawWrappedText(72, top, width, Paragraph);
    top -= height + 6;
    lines += perParagraph;
  }
  pdf.SaveToFile(folio::NativePathToWide(Out));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Processor time as well: on a busy machine the wall clock says little.
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("  %d lines on %d pages in %.3f s (%.3f s of processor time, %.0f lines/s)\n", lines, pdf.PageCount(),
              seconds, cpu, cpu > 0 ? lines / cpu : 0.0);
  return lines / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  const std::u16string latin =
      u"The converter places every picture in its cell, scales it to fit and writes one page after the other; "
      u"a watermark may cross each page at any angle, and the document may be sealed with two passwords before "
      u"it is saved to the folder that was chosen for it.";
  std::u16string chinese;
  const std::u16string phrase =
      u"\u8F6C\u6362\u5668\u628A\u6BCF\u5F20\u56FE\u7247\u653E\u5728\u5B83\u7684"
      u"\u683C\u5B50\u91CC\uFF0C\u7F29\u653E\u5230\u5408\u9002\u7684\u5927\u5C0F\u3002";
  for (int i = 0; i < 8; ++i) chinese += phrase;
  std::printf("wrapped Latin text (Helvetica):\n");
  const double latinRate = DrawLines(u"", latin, (folder / "text_bench_latin.pdf").string());
  std::printf("  %.0f lines/s\n", latinRate);
  std::printf("wrapped Chinese text (subset of Droid Sans Fallback):\n");
  const double cjkRate = DrawLines(u"Droid Sans Fallback", chinese, (folder / "text_bench_cjk.pdf").string());
  std::printf("  %.0f lines/s\n", cjkRate);
  return latinRate > 0 && cjkRate > 0 ? 0 : 1;
}

// Extracts page text through the facade in any mode, with extraction
// options switched on, for the text bench scripts.
//
//   pdf_text IN PAGE|all MODE OUT.txt [OPTION...]   OPTION: an option id (1 to 8) switched on,
//                                                    hscale=F, the horizontal scale factor F (at
//                                                    least 1; the vertical one stays 8), or ff, a
//                                                    form feed after each page (as pdftotext ends
//                                                    its pages)
//   pdf_text --make-words OUT.pdf COUNT SEED         one page of COUNT words, a tenth of them
//                                                    over the others
//
// Exit status 0 on success, 1 with the reason, 2 for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

namespace {

// A page of Count words of Helvetica at 14 points: nine in ten set in rows
// of a hundred, the others each at a random place, over the rows: a
// crowded page, as a hostile file may have it.
int MakeWords(const char* Out, int Count, unsigned Seed) {
  std::mt19937 random(Seed);
  std::uniform_real_distribution<double> across(10, 4000), down(10, 14100);
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  const int scattered = Count / 10;
  std::string content = "BT /F1 14 Tf 14 TL 1 0 0 1 10 14150 Tm\n";
  content.reserve(static_cast<size_t>(Count) * 16);
  for (int i = 0; i < Count - scattered; ++i) {
    if (i % 100 == 0) content += i == 0 ? "(" : ") '\n(";
    content += kWords[random() % 8];
    content += ' ';
  }
  content += ") '\nET\n";
  for (int i = 0; i < scattered; ++i) {
    char word[96];
    std::snprintf(word, sizeof word, "BT /F1 14 Tf %.2f %.2f Td (%s) Tj ET\n", across(random), down(random),
                  kWords[random() % 8]);
    content += word;
  }
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 5000 14400 ] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    file += entry;
  }
  file += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  std::ofstream out(Out, std::ios::binary);
  if (!(out << file).flush()) {
    std::fprintf(stderr, "pdf_text: cannot write %s\n", Out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace folio::pdf;
  if (argc == 5 && std::string(argv[1]) == "--make-words")
    return MakeWords(argv[2], std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])));
  if (argc < 5) {
    std::fprintf(stderr, "usage: pdf_text IN PAGE|all MODE OUT.txt [OPTION...]\n");
    return 2;
  }
  TVeltranePDFLibrary0912 pdf;
  if (pdf.LoadFromFile(folio::NativePathToWide(argv[1]), u"") <= 0) {
    std::fprintf(stderr, "pdf_text: cannot load %s\n", argv[1]);
    return 1;
  }
  const bool all = std::string(argv[2]) == "all";
  const int first = all ? 1 : std::atoi(argv[2]);
  const int last = all ? pdf.PageCount() : first;
  const int mode = std::atoi(argv[3]);
  bool pageEnds = false;
  for (int i = 5; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "ff") {
      pageEnds = true;
      continue;
    }
    if (option.starts_with("hscale=")) {
      char* end = nullptr;
      const double factor = std::strtod(option.c_str() + 7, &end);
      if (end == option.c_str() + 7 || *end != '\0' || pdf.SetTextExtractionScaling(0, factor, 8) != 1) {
        std::fprintf(stderr, "pdf_text: no horizontal scale factor %s\n", option.c_str() + 7);
        return 2;
      }
      continue;
    }
    if (pdf.SetTextExtractionOptions(std::atoi(argv[i]), 1) != 1) {
      std::fprintf(stderr, "pdf_text: no option %s\n", argv[i]);
      return 2;
    }
  }
  if (first < 1 || last > pdf.PageCount()) {
    std::fprintf(stderr, "pdf_text: no page %d\n", first < 1 ? first : last);
    return 1;
  }
  // Each page's text is written as it comes, as pdftotext writes it.
  std::ofstream out(argv[4], std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "pdf_text: cannot write %s\n", argv[4]);
    return 1;
  }
  for (int page = first; page <= last; ++page) {
    if (pdf.SelectPage(page) != 1) {
      std::fprintf(stderr, "pdf_text: no page %d\n", page);
      return 1;
    }
    out << WideToUTF8(pdf.GetPageText(mode));
    if (pageEnds) out << '\f';
  }
  if (!out.flush()) {
    std::fprintf(stderr, "pdf_text: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}

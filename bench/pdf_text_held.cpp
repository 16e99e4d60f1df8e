// The memory a process holds while the facade extracts the text of every
// page of a file in one mode: what stays resident after each page (the
// text collector keeps room from page to page), for the text memory bench
// script.
//
//   pdf_text_held IN MODE
//
// Prints "page N: C characters, K kB resident" after each page, then
// "K kB peak". Exit status 0 on success, 1 with the reason, 2 for wrong
// arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in kilobytes; -1 when
// the system does not tell.
long StatusKilobytes(const std::string& Key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, Key.size() + 1, Key + ":") == 0) return std::atol(line.c_str() + Key.size() + 1);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace folio::pdf;
  if (argc != 3) {
    std::fprintf(stderr, "usage: pdf_text_held IN MODE\n");
    return 2;
  }
  TVeltranePDFLibrary0912 pdf;
  if (pdf.LoadFromFile(folio::NativePathToWide(argv[1]), u"") <= 0) {
    std::fprintf(stderr, "pdf_text_held: cannot load %s\n", argv[1]);
    return 1;
  }
  const int mode = std::atoi(argv[2]);
  for (int page = 1; page <= pdf.PageCount(); ++page) {
    if (pdf.SelectPage(page) != 1) {
      std::fprintf(stderr, "pdf_text_held: no page %d\n", page);
      return 1;
    }
    const size_t characters = pdf.GetPageText(mode).size();
    std::printf("page %d: %zu characters, %ld kB resident\n", page, characters, StatusKilobytes("VmRSS"));
  }
  std::printf("%ld kB peak\n", StatusKilobytes("VmHWM"));
  return 0;
}

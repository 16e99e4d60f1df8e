// Saving a large document: builds a 10,000-page document whose pages each
// carry a small content stream, saves it to a file and prints the time.
// With --qpdf it also times `qpdf in.pdf out.pdf` on the saved file in the
// same run and prints our time as a share of qpdf's.
//
// Usage: doc_save [--qpdf] [--pages N] [--runs N]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"

namespace {

using folio::bench::Clock;
using folio::bench::Median;
using folio::bench::SecondsSince;

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
  bool withQpdf = false;
  int pages = 10000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--qpdf") == 0) {
      withQpdf = true;
    } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is no number, and max lifts that to 1. For --runs the same
      // floor matters more, as Median needs at least one value.
      pages = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--qpdf] [--pages N] [--runs N]\n", argv[0]);
      return 2;
    }
  }

  std::string folderTemplate = folio::NativeTempFolder() + "doc_save.XXXXXX";
  // mkdtemp overwrites the six X characters in place with a unique suffix, so the path may be read
  // from the string only after this call.
  if (!::mkdtemp(folderTemplate.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = folderTemplate;
  const std::filesystem::path saved = folder / "in.pdf";
  const std::filesystem::path rewritten = folder / "out.pdf";

  const auto buildStart = Clock::now();
  folio::pdf::TPDFDocument doc;
  doc.CreateBlank();
  folio::pdf::TPDFPageTree& tree = *doc.PageTree();
  // CreateBlank already supplies page 1, so the rest are inserted from position 2: 9999 for the
  // default of 10,000. The size is US Letter in points.
  if (pages > 1) tree.NewPages(2, pages - 1, 612, 792);
  for (int page = 1; page <= pages; ++page) {
    // SetContent takes no page number and works on the selected page, so SetPage has to come
    // first.
    tree.SetPage(page);
    tree.SetContent(std::string("BT /F1 12 Tf 72 720 Td (Page ") + std::to_string(page) + ") Tj ET 0 0 m 612 792 l S");
  }
  const double buildSeconds = SecondsSince(buildStart);
  std::printf("built %d pages, %d objects in %.3f s\n", doc.PageCount(), doc.ObjCount(), buildSeconds);

  std::vector<double> saveTimes;
  // Each run saves the same document over the same file, so building it is not part of the figure
  // and the last file written is the input for qpdf.
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    if (!doc.SaveToFile(folio::NativePathToWide(saved.string()))) {
      std::fprintf(stderr, "save failed\n");
      return 1;
    }
    saveTimes.push_back(SecondsSince(start));
  }
  // The median keeps one slow run from shifting the result; of five runs it is the third fastest.
  const double save = Median(saveTimes);
  std::printf("save: %.4f s (median of %d), %lld bytes\n", save, runs,
              static_cast<long long>(std::filesystem::file_size(saved)));

  // A failure of qpdf is kept here instead of returned at once, so that the temporary folder is
  // still removed below.
  int status = 0;
  if (withQpdf) {
    std::vector<double> qpdfTimes;
    const std::string command = std::string("qpdf ") + Quote(saved.string()) + " " + Quote(rewritten.string());
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      // The time includes starting the shell and the qpdf process, while the save above is timed
      // as a call within this process.
      const int result = std::system(command.c_str());
      qpdfTimes.push_back(SecondsSince(start));
      if (result != 0) {
        std::fprintf(stderr, "qpdf failed (%d)\n", result);
        status = 1;
        break;
      }
    }
    // The ratio is printed only when each qpdf run succeeded. A save of 0.2 s against 0.5 s for
    // qpdf gives 0.400, which meets the aim.
    if (status == 0) {
      const double qpdf = Median(qpdfTimes);
      std::printf("qpdf rewrite: %.4f s (median of %d)\n", qpdf, runs);
      std::printf("ratio save / qpdf: %.3f (aim: at most 0.5)\n", save / qpdf);
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}

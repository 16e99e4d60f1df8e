// Selecting pages: builds a document of N pages (3000 by default) whose
// pages each carry an engine layer with a little content, and times
//  - built:  selecting every page of the built document twice, setting the
//            content of each page on the first pass (the converter's road);
//  - loaded: selecting every page twice in the document loaded from the
//            saved file, whose objects are parsed on first use.
// Each figure is the median of the runs, in seconds. A selection asks
// whether other pages show the page's last layer, which must not cost a
// walk over every page each time.
//
// Usage: page_select [--pages N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"

namespace {

using folio::bench::Clock;
using folio::bench::Median;
using folio::bench::SecondsSince;

std::string PageContent(int page) {
  return "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(page) + ") Tj ET 0 0 m 612 792 l S";
}

// Selects every page twice; with Content, sets each page's content on the
// first pass.
void SelectEveryPageTwice(folio::pdf::TPDFPageTree& tree, int pages, bool content) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int page = 1; page <= pages; ++page) {
      tree.SetPage(page);
      if (content && pass == 0) tree.SetContent(PageContent(page));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 3000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      pages = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--pages N] [--runs N]\n", argv[0]);
      return 2;
    }
  }

  std::vector<double> built, loaded;
  std::string saved;
  for (int run = 0; run < runs; ++run) {
    folio::pdf::TPDFDocument doc;
    doc.CreateBlank();
    folio::pdf::TPDFPageTree& tree = *doc.PageTree();
    if (pages > 1) tree.NewPages(2, pages - 1, 612, 792);
    const auto start = Clock::now();
    SelectEveryPageTwice(tree, pages, true);
    built.push_back(SecondsSince(start));
    if (saved.empty()) saved = doc.SaveToString();
  }
  if (saved.empty()) {
    std::fprintf(stderr, "saving the built document failed\n");
    return 1;
  }
  for (int run = 0; run < runs; ++run) {
    folio::pdf::TPDFDocument doc;
    if (doc.LoadFromString(saved, u"") != folio::pdf::TTWKLoadResult::lrOkay || doc.PageCount() != pages) {
      std::fprintf(stderr, "loading the saved document failed\n");
      return 1;
    }
    const auto start = Clock::now();
    SelectEveryPageTwice(*doc.PageTree(), pages, false);
    loaded.push_back(SecondsSince(start));
  }
  std::printf("pages %d, runs %d: built %.3f s, loaded %.3f s (every page selected twice, median)\n", pages, runs,
              Median(built), Median(loaded));
  return 0;
}

// Loads TIFF files page by page through the image I/O component and times
// it beside libtiff's tiff2rgba on the same files, in one run. Both decode
// every page; tiff2rgba also writes its RGBA output to a temporary file.
//
//   tiff_bench [--runs N] FILE...
//   tiff_bench --ours FILE...
//
// Prints one line per file: pages, the best time of N runs of each, the
// ratio ours / tiff2rgba, and for reference libtiff's decode alone
// (tiffinfo -D: strips decoded, no colour conversion, nothing written). tiff_bench.sh makes the usual files (a
// 6000 x 4000 RGB page uncompressed, LZW and Deflate; a 50-page G4 fax).
// With --ours it only loads every page of each file, once, and prints the
// page count: a process for a whole-process timer to run beside a peer tool.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/io/imageio.h"
#include "platform/Files.h"

using namespace folio::imaging;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

// Every page through the component; -1 when a load fails.
double LoadAllPages(const std::u16string& Path, int& Pages) {
  const auto start = TClock::now();
  Pages = CountTiffFilePages(Path);
  TImageIO io;
  for (int page = 0; page < Pages; ++page) {
    io.Params().SetImageIndex(page);
    io.LoadFromFileTIFF(Path);
    if (io.GetAborting()) return -1;
  }
  return Seconds(start);
}

std::string Quote(const std::string& Text) {
  std::string quoted = "'";
  for (const char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

double Timed(const std::string& Command) {
  const auto start = TClock::now();
  const int status = std::system(Command.c_str());
  return status == 0 ? Seconds(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int runs = 3;
  if (args.size() >= 2 && args[0] == "--runs") {
    std::from_chars(args[1].data(), args[1].data() + args[1].size(), runs);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!args.empty() && args[0] == "--ours") {
    for (size_t i = 1; i < args.size(); ++i) {
      int pages = 0;
      if (LoadAllPages(folio::NativePathToWide(std::string(args[i])), pages) < 0) return 1;
      std::printf("%d\n", pages);
    }
    return args.size() > 1 ? 0 : 2;
  }
  if (args.empty() || runs < 1) {
    std::fprintf(stderr, "usage: tiff_bench [--runs N] FILE... | --ours FILE...\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string out = std::string(tmp != nullptr ? tmp : "/tmp") + "/tiff_bench_rgba.tif";
  std::printf("%-20s %5s %9s %14s %8s %16s\n", "file", "pages", "ours (s)", "tiff2rgba (s)", "ratio",
              "tiffinfo -D (s)");
  for (const std::string_view arg : args) {
    const std::string path(arg);
    double ours = 1e30;
    double theirs = 1e30;
    double decodeOnly = 1e30;
    int pages = 0;
    for (int run = 0; run < runs; ++run) {
      // Alternated, so that both see the same state of the machine.
      const double a = LoadAllPages(folio::NativePathToWide(path), pages);
      const double b = Timed("tiff2rgba -c none " + Quote(path) + " " + Quote(out));
      const double c = Timed("tiffinfo -D " + Quote(path) + " > /dev/null");
      if (a < 0 || b < 0 || c < 0) {
        std::fprintf(stderr, "%s: a load failed\n", path.c_str());
        return 1;
      }
      ours = std::min(ours, a);
      theirs = std::min(theirs, b);
      decodeOnly = std::min(decodeOnly, c);
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%-20s %5d %9.3f %14.3f %8.2f %16.3f\n", name.c_str(), pages, ours, theirs, ours / theirs, decodeOnly);
  }
  std::remove(out.c_str());
  return 0;
}

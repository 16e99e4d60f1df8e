// A conversion run as the program makes it, without the window: the
// settings of a profile, the images of the command line.
//
//   convert_run [--threads N] [--memory-budget MIB|none] [--yes] PROFILE.xml OUT IMG...
//
// OUT takes the place of the profile's save path: a PDF file for one PDF
// of all images, a folder for one PDF per page-full. A leading "~" of a
// path is the home folder; a relative path is read from the working folder. --threads sets the
// threads that load, fit and encode images (default: one per core);
// --memory-budget the mebibytes their pictures may hold at once (default:
// the program's budget; none: no limit); --yes answers the overwrite
// question of the "Confirmation" mode with Yes.
//
// Measured beside the same job done with other tools, in one run:
//   /usr/bin/time -v convert_run default.xml out.pdf *.jpg
//   /usr/bin/time -v sh -c "vipsthumbnail --size 794x1123 -o 'r/%s.jpg[Q=100]' *.jpg && img2pdf --pagesize A4 r/*.jpg
//   -o ref.pdf"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/ConversionRun.h"
#include "app/OutputNaming.h"
#include "app/PageComposition.h"
#include "app/Profile.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

using namespace folio::app;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: convert_run [--threads N] [--memory-budget MIB|none] [--yes] PROFILE.xml OUT IMG...\n");
  return 2;
}

std::string Narrow(const std::u16string& Text) { return folio::pdf::WideToUTF8(Text); }

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  int64_t budget = 0;
  bool yes = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--yes") == 0) {
      yes = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      if (threads < 1) return Usage();
    } else if (std::strcmp(argv[i], "--memory-budget") == 0 && i + 1 < argc) {
      const std::string value = argv[++i];
      const long long mib = std::atoll(value.c_str());
      if (value == "none") {
        budget = kNoMemoryBudget;
      } else if (mib >= 1 && mib <= (1LL << 30)) {
        budget = static_cast<int64_t>(mib) << 20;
      } else {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  if (argc - i < 3) return Usage();
  TAppServices services = DefaultAppServices();
  services.ConfirmOverwrite = [yes](const std::u16string& Text, const std::u16string&) {
    std::fprintf(stderr, "convert_run: %s %s\n", Narrow(Text).c_str(), yes ? "Yes" : "No");
    return yes;
  };
  const auto argument = [&services](const char* Path) {
    return ExpandHomeFolder(folio::NativePathToWide(Path), services.HomeFolder);
  };
  ConversionSettings settings;
  const std::u16string profile = argument(argv[i]);
  std::vector<TProfileGap> gaps;
  try {
    if (!LoadProfile(profile, settings, services, &gaps)) {
      std::fprintf(stderr, "convert_run: there is no profile %s\n", argv[i]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "convert_run: %s.\n", e.what());
    return 1;
  }
  settings.SavePath = argument(argv[i + 1]);
  for (int k = i + 2; k < argc; ++k) settings.ImagePaths.push_back(argument(argv[k]));
  // What the profile leaves unset that the run needs (OUT stands in for its
  // save path), as the window says it; the run then refuses to start.
  const std::vector<TRunNeed> unset = UnsetRunNeeds(settings);
  std::erase_if(gaps,
                [&](const TProfileGap& Gap) { return std::find(unset.begin(), unset.end(), Gap.Need) == unset.end(); });
  if (!gaps.empty()) std::fprintf(stderr, "convert_run: %s\n", Narrow(DescribeProfileGaps(profile, gaps)).c_str());
  if (const auto refusal = CheckPasswords(settings)) {
    std::fprintf(stderr, "convert_run: %s\n", Narrow(*refusal).c_str());
    return 1;
  }
  if (const auto error = PrepareOutputLocation(settings)) {
    std::fprintf(stderr, "convert_run: %s.\n", error->c_str());
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  TPDFLibrary lib;
  TRunOptions options;
  options.Threads = threads;
  options.MemoryBudget = budget;
  const TConversionReport report = CreatePDFDocument(settings, lib, services, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (const std::u16string& file : report.WrittenFiles) std::printf("written: %s\n", Narrow(file).c_str());
  for (const std::u16string& file : report.UnwrittenFiles)
    std::fprintf(stderr, "not written: %s\n", Narrow(file).c_str());
  for (const std::u16string& problem : report.Problems) std::fprintf(stderr, "%s\n", Narrow(problem).c_str());
  // What the window's box at the end of the run would say.
  if (const std::optional<TRunSummary> summary = SummarizeRun(report, settings))
    std::fprintf(stderr, "convert_run: %s\n", Narrow(summary->Text).c_str());
  std::fprintf(stderr, "convert_run: %zu images, %zu files in %.3f s\n", settings.ImagePaths.size(),
               report.WrittenFiles.size(), seconds);
  return report.WrittenFiles.empty() ? 1 : 0;
}

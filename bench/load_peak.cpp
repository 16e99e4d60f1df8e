// What loading one picture holds, beside what its reader said it would
// before decoding it: the run lets a picture in by that estimate and then
// holds its reading to the budget, so the two must agree.
//
//   load_peak [--frame N] PROFILE.xml IMG
//
// Prints one line: the picture's size and type, the bytes its header read
// says loading it holds (the estimate), the most the picture's allowance
// held while its reader ran, and the same two figures with the picture also
// fitted to the profile's cell and encoded; then the work its reading did
// (pixels, loadallowance.h) per pixel of the picture, beside the work its
// allowance would give it. Frames before N are loaded first, as a run loads
// a file's frames in order. Without a limit: the figures are what the paths
// hold. The process's own peak (/usr/bin/time) adds the program and the
// libraries.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImagePipeline.h"
#include "app/PageComposition.h"
#include "app/Profile.h"
#include "bench/FrameOption.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"
#include "platform/Files.h"

using namespace folio::app;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: load_peak [--frame N] PROFILE.xml IMG\n");
  return 2;
}

double MiB(int64_t Bytes) { return static_cast<double>(Bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const int frame = folio::bench::TakeFrameOption(argc, argv, i);
  if (argc - i != 2) return Usage();
  TAppServices services = DefaultAppServices();
  ConversionSettings settings;
  try {
    if (!LoadProfile(folio::NativePathToWide(argv[i]), settings, services, nullptr)) return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "load_peak: %s\n", e.what());
    return 1;
  }
  const std::u16string path = folio::NativePathToWide(argv[i + 1]);
  const TCell cell = LayoutCells(settings).front();

  TImageLayerSource source;
  const TFilePlan plan = source.Plan(path, frame > 0);
  const auto unbounded = [] { return std::make_shared<folio::imaging::TLoadAllowance>(-1, -1); };
  std::optional<TFrameCost> cost;
  {
    const folio::imaging::TLoadAllowanceScope scope(unbounded());
    cost = source.FrameCost(path, plan, frame);
  }
  const auto allowance = unbounded();
  folio::imaging::TPxBitmap loaded;
  folio::imaging::TPxBitmap fitted;
  std::string error;
  std::string jpeg;
  int64_t loadPeak = 0;
  bool done = false;
  for (int before = 0; before < frame; ++before) {
    folio::imaging::TPxBitmap earlier;
    const folio::imaging::TLoadAllowanceScope scope(unbounded());
    source.LoadFrame(path, plan, before, earlier, error);
  }
  {
    const folio::imaging::TLoadAllowanceScope scope(allowance);
    done = source.LoadFrame(path, plan, frame, loaded, error);
    loadPeak = allowance->Peak();
    done = done && EncodeCellImage(loaded, fitted, cell.MaxWidth, cell.MaxHeight, settings, jpeg, error);
  }
  const int64_t estimate = cost ? cost->LoadBytes : -1;
  const int64_t encode = cost ? EncodeBytes(*cost, cell.MaxWidth, cell.MaxHeight, settings) : -1;
  const int64_t pixels = cost ? cost->Width * cost->Height : 0;
  const int64_t workLimit =
      folio::imaging::PictureWorkLimit(pixels, static_cast<int64_t>(std::filesystem::file_size(argv[i + 1])));
  const auto perPixel = [&](int64_t Work) {
    return pixels > 0 ? static_cast<double>(Work) / static_cast<double>(pixels) : 0.0;
  };
  std::printf(
      "%s %lldx%lld type %d: load estimate %.1f MiB, peak %.1f MiB (%.3f); with the fit estimate %.1f MiB, "
      "peak %.1f MiB; work %.1f a pixel of %.1f%s%s\n",
      argv[i + 1], cost ? static_cast<long long>(cost->Width) : -1LL,
      cost ? static_cast<long long>(cost->Height) : -1LL, plan.FileType, MiB(estimate), MiB(loadPeak),
      estimate > 0 ? static_cast<double>(loadPeak) / static_cast<double>(estimate) : 0.0, MiB(estimate + encode),
      MiB(allowance->Peak()), perPixel(allowance->Spent()), perPixel(workLimit),
      done ? "" : ", failed: ", done ? "" : error.c_str());
  return done ? 0 : 1;
}

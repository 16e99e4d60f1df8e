// Resizes a binary PPM (P6) the way a conversion does (TImageProc::Resample)
// and prints how long the resize took.
// Usage: resample IN.ppm WIDTH HEIGHT OUT.ppm [FILTER]
// FILTER is a TResampleFilter name without its prefix (fastlinear, the
// default; lanczos3, triangle, bicubic, none, ...).
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "imaging/io/imageproc.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/resample.h"

namespace {

using namespace folio::imaging;

// Closes the handle on every return path. A null handle is accepted, so callers test Handle after
// construction; copying is deleted because two owners would close the same file twice.
struct TFile {
  explicit TFile(std::FILE* File) : Handle(File) {}
  ~TFile() {
    if (Handle) std::fclose(Handle);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  std::FILE* Handle;
};

// The next header number, past white space and comments.
std::optional<long> HeaderNumber(std::FILE* File) {
  int c = std::fgetc(File);
  // Loops because white space and comment lines may alternate any number of times before the
  // digits.
  for (;;) {
    while (c != EOF && std::isspace(c)) c = std::fgetc(File);
    if (c != '#') break;
    while (c != EOF && c != '\n') c = std::fgetc(File);
  }
  // A sign, a letter or the end of the file here means there is no number.
  if (c == EOF || !std::isdigit(c)) return std::nullopt;
  long value = 0;
  while (c != EOF && std::isdigit(c)) {
    value = value * 10 + (c - '0');
    if (value > 1000000000) return std::nullopt;
    c = std::fgetc(File);
  }
  // One white-space character ends the number; after the maximum value the pixels follow.
  return c != EOF && std::isspace(c) ? std::optional<long>(value) : std::nullopt;
}

// Gives false for a wrong signature, header or size, a failed allocation and a short file. In the
// last case Image is already allocated and partly filled, so its content must not be used after
// false.
bool ReadPpm(const char* Path, TPxBitmap& Image) {
  const TFile file(std::fopen(Path, "rb"));
  if (!file.Handle || std::fgetc(file.Handle) != 'P' || std::fgetc(file.Handle) != '6') return false;
  const auto width = HeaderNumber(file.Handle);
  // Each number is read only if the one before it was found. A maximum that is present therefore
  // proves that width and height are too, and the next test may dereference all three.
  const auto height = width ? HeaderNumber(file.Handle) : std::nullopt;
  const auto maximum = height ? HeaderNumber(file.Handle) : std::nullopt;
  // A maximum of 255 means one byte per sample. The width limit, 715,827,882, keeps three bytes
  // per pixel within a 32-bit int.
  if (!maximum || *maximum != 255 || *width <= 0 || *height <= 0 || *width > INT32_MAX / 3 || *height > INT32_MAX) {
    return false;
  }
  if (!Image.Allocate(static_cast<int>(*width), static_cast<int>(*height), px24RGB)) return false;
  const auto rowBytes = static_cast<size_t>(*width) * 3;
  for (int y = 0; y < Image.GetHeight(); ++y) {
    uint8_t* row = Image.GetScanline(y);
    if (std::fread(row, 1, rowBytes, file.Handle) != rowBytes) return false;
    // The file holds red, green, blue; the container blue, green, red.
    SwapRedBlueRow(row, Image.GetWidth());
  }
  return true;
}

// Takes 24-bit images only, because each row is handled as three bytes per pixel.
bool WritePpm(const char* Path, TPxBitmap& Image) {
  if (Image.GetPixelFormat() != px24RGB) return false;
  const TFile file(std::fopen(Path, "wb"));
  if (!file.Handle) return false;
  std::fprintf(file.Handle, "P6\n%d %d\n255\n", Image.GetWidth(), Image.GetHeight());
  const auto rowBytes = static_cast<size_t>(Image.GetWidth()) * 3;
  std::string row(rowBytes, '\0');
  for (int y = 0; y < Image.GetHeight(); ++y) {
    // The swap goes into a separate buffer, so the image itself keeps its blue, green, red order.
    CopyRowSwapRedBlue(reinterpret_cast<uint8_t*>(row.data()), Image.GetScanline(y), Image.GetWidth());
    if (std::fwrite(row.data(), 1, rowBytes, file.Handle) != rowBytes) return false;
  }
  // Flushing here brings out errors of writes still buffered; the destructor ignores what fclose
  // returns.
  return std::fflush(file.Handle) == 0;
}

// Turns a name into the enum value with the same index, so kNames must stay in the order of
// TResampleFilter. For example "rfLanczos3" becomes "rflanczos3", then "lanczos3", found at index
// 5. An unknown name gives nullopt.
std::optional<TResampleFilter> FilterNamed(std::string Name) {
  // Too few names would leave null pointers at the end, which the comparison below must not meet.
  static const char* const kNames[kResampleFilterCount] = {
      "none",    "triangle", "hermite",    "bell",     "bspline", "lanczos3",  "mitchell",
      "nearest", "linear",   "fastlinear", "bilinear", "bicubic", "projectbw", "projectwb"};
  // Lower case comes first, so that a prefix written "RF" is recognised as well.
  for (char& c : Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (Name.rfind("rf", 0) == 0) Name.erase(0, 2);
  for (int i = 0; i < kResampleFilterCount; ++i) {
    if (Name == kNames[i]) return static_cast<TResampleFilter>(i);
  }
  return std::nullopt;
}

}  // namespace

// Exits with 2 for bad arguments and with 1 when reading, resampling or writing fails.
int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s IN.ppm WIDTH HEIGHT OUT.ppm [FILTER]\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is no number, and the size test below then refuses it.
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const auto filter = FilterNamed(argc == 6 ? argv[5] : "fastlinear");
  if (width <= 0 || height <= 0 || !filter) {
    std::fprintf(stderr, "bad size or filter\n");
    return 2;
  }
  TPxBitmap image;
  if (!ReadPpm(argv[1], image)) {
    std::fprintf(stderr, "cannot read %s as a binary 8-bit PPM\n", argv[1]);
    return 1;
  }
  // The processor works on image itself, so the source size has to be kept before Resample changes
  // it.
  const int sourceWidth = image.GetWidth();
  const int sourceHeight = image.GetHeight();
  const auto processor = TImageProc::CreateFromBitmap(&image);
  // Only the resampling lies between the two clock readings; file reading and writing stay
  // outside.
  const auto start = std::chrono::steady_clock::now();
  const bool resampled = processor->Resample(width, height, *filter);
  const auto stop = std::chrono::steady_clock::now();
  if (!resampled) {
    std::fprintf(stderr, "not enough memory to resample\n");
    return 1;
  }
  std::printf("resample %dx%d -> %dx%d: %.2f ms\n", sourceWidth, sourceHeight, image.GetWidth(), image.GetHeight(),
              std::chrono::duration<double, std::milli>(stop - start).count());
  if (!WritePpm(argv[4], image)) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}

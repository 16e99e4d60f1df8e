#include "pdf/render/TIFFPageDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "pdf/render/TIFFMemory.h"

namespace folio::pdf {

namespace {

// A damaged file may complain once per strip or tag; the reason in a few.
constexpr size_t kMaxMessageBytes = 2048;

int CollectTIFFMessage(TIFF*, void* UserData, const char* Module, const char* Format, va_list Arguments) {
  auto* text = static_cast<std::string*>(UserData);
  if (text->size() >= kMaxMessageBytes) return 1;
  char line[512];
  std::vsnprintf(line, sizeof line, Format, Arguments);
  if (!text->empty()) text->push_back('\n');
  if (Module && *Module) *text += std::string(Module) + ": ";
  *text += line;
  text->resize(std::min(text->size(), kMaxMessageBytes));
  // Handled: libtiff's process-wide handlers (stderr) are not called.
  return 1;
}

struct TTIFFCloser {
  void operator()(TIFF* Tiff) const { TIFFClose(Tiff); }
};
struct TTIFFOptionsFreer {
  void operator()(TIFFOpenOptions* Options) const { TIFFOpenOptionsFree(Options); }
};

TTIFFPageDecode DecodeRefused(TTIFFPageDecode Result, TRGBImage& Image, std::string& Error, const char* Reason) {
  Image = TRGBImage{};
  if (Error.empty()) Error = Reason;
  return Result;
}

}  // namespace

TTIFFPageDecode DecodeTIFFPage(std::string Data, int32_t PageIndex, uint64_t MaxBytes, TRGBImage& Image,
                               std::string& Error) {
  constexpr TTIFFPageDecode kFailed = TTIFFPageDecode::Failed;
  Image = TRGBImage{};
  Error.clear();
  if (PageIndex < 0) return DecodeRefused(kFailed, Image, Error, "no such page");
  const std::unique_ptr<TIFFOpenOptions, TTIFFOptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return DecodeRefused(kFailed, Image, Error, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CollectTIFFMessage, &Error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), CollectTIFFMessage, &Error);
  const auto singleAlloc = static_cast<tmsize_t>(
      std::clamp<uint64_t>(MaxBytes, 1, static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max())));
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), singleAlloc);

  TTIFFMemory memory{std::move(Data)};
  const std::unique_ptr<TIFF, TTIFFCloser> tiff(OpenTIFFMemory(memory, "r", options.get()));
  if (!tiff) return DecodeRefused(kFailed, Image, Error, "not a TIFF file");
  if (!TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(PageIndex)))
    return DecodeRefused(kFailed, Image, Error, "no such page");
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
    return DecodeRefused(kFailed, Image, Error, "the page has no size");
  // The raster libtiff fills: four bytes a pixel, bounded before it exists.
  constexpr uint64_t kMaxSide = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (width > kMaxSide || height > kMaxSide || uint64_t{height} > MaxBytes / 4 / uint64_t{width})
    return DecodeRefused(kFailed, Image, Error, "the page is too large");

  // libtiff's own test of the layout, then its reading, whose set-up
  // refuses the sample layouts it has no routine for ("Sorry, can not
  // handle ..."): either refusal means the interface cannot show the page.
  char refusal[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), refusal)) {
    Error = refusal;
    return DecodeRefused(TTIFFPageDecode::Unsupported, Image, Error, "unsupported layout");
  }
  // Asked for the page's own orientation, libtiff flips nothing: the rows
  // and columns come in the order the file stores them, as the engine's own
  // image object of the page keeps them.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  const size_t before = Error.size();
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), orientation, 1)) {
    const bool unsupported = Error.find("can not handle", before) != std::string::npos;
    return DecodeRefused(unsupported ? TTIFFPageDecode::Unsupported : kFailed, Image, Error,
                         "the page cannot be decoded");
  }

  // libtiff gives colour premultiplied by alpha: over white each channel
  // gains what the alpha leaves uncovered.
  Image.Width = static_cast<int32_t>(width);
  Image.Height = static_cast<int32_t>(height);
  Image.Pixels.resize(raster.size() * 3);
  uint8_t* out = Image.Pixels.data();
  for (const uint32_t pixel : raster) {
    const uint32_t uncovered = 255 - TIFFGetA(pixel);
    *out++ = static_cast<uint8_t>(std::min<uint32_t>(TIFFGetR(pixel) + uncovered, 255));
    *out++ = static_cast<uint8_t>(std::min<uint32_t>(TIFFGetG(pixel) + uncovered, 255));
    *out++ = static_cast<uint8_t>(std::min<uint32_t>(TIFFGetB(pixel) + uncovered, 255));
  }
  return TTIFFPageDecode::Decoded;
}

}  // namespace folio::pdf

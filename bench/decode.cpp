// Loads any image file through the image I/O component and writes its
// pixels as a PAM file, with the alpha channel when the container has one.
// The reader is the one of the file's content, as the program's conversion
// picks it (so a PNG named .pbm decodes as PNG); only content that no test
// recognises goes by the row of its extension. The readers' end-to-end checks
// compare that file with the decode of an independent tool.
//
//   decode [--frame N] IN OUT.pam
//
// Exit code 0 when the load succeeded, 1 when it set the abort flag (or the
// PAM file could not be written), 2 for a wrong command line.
//
// Pixel layouts written: px1g as BLACKANDWHITE (maxval 1); px8g as
// GRAYSCALE; px16g as GRAYSCALE with maxval 65535; px48RGB as RGB with
// maxval 65535; every other format as RGB with maxval 255 (palette, CMYK,
// Lab and float pixels through their RGB colour). With an alpha channel the
// tuple type gains "_ALPHA" (a 1-bit image becomes GRAYSCALE_ALPHA, 0/255).
//
// Timed beside the Netpbm decoders on the same files by decode_vs_netpbm.sh.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "platform/Files.h"

using namespace folio::imaging;

namespace {

struct TPamLayout {
  int Depth = 3;  // colour samples, without alpha
  int MaxVal = 255;
  std::string TupleType;
};

TPamLayout LayoutOf(TPxBitmap& bitmap, bool alpha) {
  switch (bitmap.GetPixelFormat()) {
    case px1g:
      return alpha ? TPamLayout{1, 255, "GRAYSCALE"} : TPamLayout{1, 1, "BLACKANDWHITE"};
    case px8g:
      return {1, 255, "GRAYSCALE"};
    case px16g:
      return {1, 65535, "GRAYSCALE"};
    case px48RGB:
      return {3, 65535, "RGB"};
    default:
      return {3, 255, "RGB"};
  }
}

void PutSample(std::vector<uint8_t>& out, int maxVal, unsigned value) {
  if (maxVal > 255) out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// One row of PAM samples.
void EncodeRow(TPxBitmap& bitmap, int y, const TPamLayout& layout, TPxBitmap* alpha, std::vector<uint8_t>& out) {
  out.clear();
  const int width = bitmap.GetWidth();
  const uint8_t* alphaRow = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
  const TPxPixelFormat format = bitmap.GetPixelFormat();
  const uint8_t* row = bitmap.GetScanline(y);
  for (int x = 0; x < width; ++x) {
    switch (format) {
      case px1g: {
        const bool white = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
        PutSample(out, layout.MaxVal, white ? static_cast<unsigned>(layout.MaxVal) : 0);
        break;
      }
      case px8g:
        out.push_back(row[x]);
        break;
      case px16g: {
        uint16_t word = 0;
        std::memcpy(&word, row + 2 * x, 2);
        PutSample(out, layout.MaxVal, word);
        break;
      }
      case px48RGB: {
        uint16_t words[3];
        std::memcpy(words, row + 6 * x, 6);
        for (const uint16_t word : words) PutSample(out, layout.MaxVal, word);
        break;
      }
      case px24RGB:
        out.push_back(row[3 * x + 2]);
        out.push_back(row[3 * x + 1]);
        out.push_back(row[3 * x]);
        break;
      default: {
        const TRGB c = bitmap.PixelAsRGB(x, y);
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
        break;
      }
    }
    if (alphaRow != nullptr) PutSample(out, layout.MaxVal, alphaRow[x] * (layout.MaxVal > 255 ? 257u : 1u));
  }
}

bool WritePam(TPxBitmap& bitmap, const char* path) {
  const bool hasAlpha = bitmap.HasAlphaChannel();
  TPxBitmap* alpha = hasAlpha ? bitmap.GetAlphaChannel() : nullptr;
  const TPamLayout layout = LayoutOf(bitmap, hasAlpha);
  const TPxAccessScope readOnly(bitmap, pxdRead);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "wb"), std::fclose);
  if (!file) return false;
  std::string header = "P7\nWIDTH " + std::to_string(bitmap.GetWidth()) + "\nHEIGHT " +
                       std::to_string(bitmap.GetHeight()) + "\nDEPTH " + std::to_string(layout.Depth + hasAlpha) +
                       "\nMAXVAL " + std::to_string(layout.MaxVal) + "\nTUPLTYPE " + layout.TupleType +
                       (hasAlpha ? "_ALPHA" : "") + "\nENDHDR\n";
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return false;
  std::vector<uint8_t> row;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    EncodeRow(bitmap, y, layout, alpha, row);
    if (std::fwrite(row.data(), 1, row.size(), file.get()) != row.size()) return false;
  }
  return std::fflush(file.get()) == 0;
}

int Usage() {
  std::fprintf(stderr, "usage: decode [--frame N] IN OUT.pam\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int frame = 0;
  if (args.size() == 4 && args[0] == "--frame") {
    const std::string_view text = args[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
    if (error != std::errc() || end != text.data() + text.size()) return Usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) return Usage();
  try {
    TImageIO io;
    io.Params().SetImageIndex(frame);
    const std::u16string name = folio::NativePathToWide(std::string(args[0]));
    const int type = DetectFileType(name, false);
    if (type != ioUnknown) {
      io.LoadFromFileFormat(name, type);
    } else {
      io.LoadFromFile(name);
    }
    if (io.GetAborting()) {
      std::fprintf(stderr, "decode: cannot load %s\n", argv[argc - 2]);
      return 1;
    }
    TPxBitmap* bitmap = io.GetPxBitmap();
    if (bitmap == nullptr || bitmap->IsEmpty()) {
      std::fprintf(stderr, "decode: %s gave no image\n", argv[argc - 2]);
      return 1;
    }
    if (!WritePam(*bitmap, argv[argc - 1])) {
      std::fprintf(stderr, "decode: cannot write %s\n", argv[argc - 1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decode: %s\n", e.what());
    return 1;
  }
  return 0;
}

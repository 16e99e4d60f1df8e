// libjpeg reports errors through a jump back into the encoder, so that a
// failure never ends the process; the jump crosses only C objects.
#include "pdf/content/JPEGWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "pdf/content/Bitmap.h"

namespace folio::pdf {

namespace {

struct TJumpError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void JumpOnError(j_common_ptr Info) {
  auto* error = reinterpret_cast<TJumpError*>(Info->err);
  std::longjmp(error->Jump, 1);
}

void NoMessage(j_common_ptr) {}

// The encoding proper; RGB holds the rows as red, green, blue. False on any
// libjpeg error. Out receives the bytes (malloc'ed by libjpeg).
bool Encode(const uint8_t* RGB, int Width, int Height, int Quality, unsigned char** Out, unsigned long* OutSize) {
  jpeg_compress_struct info;
  TJumpError error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JumpOnError;
  error.Manager.output_message = NoMessage;
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, Out, OutSize);
  info.image_width = static_cast<JDIMENSION>(Width);
  info.image_height = static_cast<JDIMENSION>(Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, Quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(RGB + static_cast<size_t>(info.next_scanline) * 3 * Width);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::optional<std::string> EncodeJPEG(const TPDFBitmap& Bitmap, int Quality) {
  if (Bitmap.Bits() != 24 || Bitmap.Empty()) return std::nullopt;
  const int width = Bitmap.Width(), height = Bitmap.Height();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = Bitmap.Row(y);
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  }
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  const bool encoded = Encode(rgb.data(), width, height, Quality, &bytes, &size);
  std::optional<std::string> result;
  if (encoded && bytes) result = std::string(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return result;
}

}  // namespace folio::pdf

// Encoders of rendered pages over libjpeg, libpng and libtiff; BMP is
// simple enough to write here.
#include "pdf/render/RasterFileWriters.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

bool WriteAll(folio::TStream& Target, const void* Data, size_t Size) {
  return Target.Write(Data, static_cast<int64_t>(Size)) == static_cast<int64_t>(Size);
}

const uint8_t* RowOf(const TRGBImage& Image, int32_t Y) {
  return Image.Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(Image.Width) * 3;
}

// ------------------------------------------------------------------ JPEG

struct TJPEGError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void JPEGFailed(j_common_ptr Info) { std::longjmp(reinterpret_cast<TJPEGError*>(Info->err)->Jump, 1); }
void JPEGQuiet(j_common_ptr, int) {}

// ------------------------------------------------------------------- PNG

struct TPNGSink {
  folio::TStream* Target;
  bool Failed = false;
};

void PNGWrite(png_structp Png, png_bytep Data, png_size_t Size) {
  auto* sink = static_cast<TPNGSink*>(png_get_io_ptr(Png));
  if (!WriteAll(*sink->Target, Data, Size)) sink->Failed = true;
}
void PNGFlush(png_structp) {}
void PNGFailed(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void PNGWarned(png_structp, png_const_charp) {}

// ------------------------------------------------------------------ TIFF

// libtiff reads back what it wrote (directories are linked), so it writes
// into memory that is handed to the target at the end.
struct TTIFFMemory {
  std::string Bytes;
  toff_t Position = 0;
};

tmsize_t TIFFMemRead(thandle_t Handle, void* Buffer, tmsize_t Size) {
  auto* memory = static_cast<TTIFFMemory*>(Handle);
  if (memory->Position >= memory->Bytes.size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(Size), memory->Bytes.size() - memory->Position);
  std::memcpy(Buffer, memory->Bytes.data() + memory->Position, count);
  memory->Position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t TIFFMemWrite(thandle_t Handle, void* Buffer, tmsize_t Size) {
  auto* memory = static_cast<TTIFFMemory*>(Handle);
  const size_t end = static_cast<size_t>(memory->Position) + static_cast<size_t>(Size);
  if (end > memory->Bytes.size()) memory->Bytes.resize(end);
  std::memcpy(memory->Bytes.data() + memory->Position, Buffer, static_cast<size_t>(Size));
  memory->Position = end;
  return Size;
}

toff_t TIFFMemSeek(thandle_t Handle, toff_t Offset, int Whence) {
  auto* memory = static_cast<TTIFFMemory*>(Handle);
  int64_t base = 0;
  if (Whence == SEEK_CUR) base = static_cast<int64_t>(memory->Position);
  if (Whence == SEEK_END) base = static_cast<int64_t>(memory->Bytes.size());
  const int64_t position = base + static_cast<int64_t>(Offset);
  if (position < 0) return static_cast<toff_t>(-1);
  memory->Position = static_cast<toff_t>(position);
  return memory->Position;
}

int TIFFMemClose(thandle_t) { return 0; }
toff_t TIFFMemSize(thandle_t Handle) { return static_cast<TTIFFMemory*>(Handle)->Bytes.size(); }
int TIFFNoMap(thandle_t, void**, toff_t*) { return 0; }
void TIFFNoUnmap(thandle_t, void*, toff_t) {}

bool WriteTIFFPage(TIFF* Tiff, const TRGBImage& Image, double DPI, bool Group4, int32_t Threshold) {
  const auto width = static_cast<uint32_t>(Image.Width);
  const auto height = static_cast<uint32_t>(Image.Height);
  TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(Tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(Tiff, TIFFTAG_XRESOLUTION, static_cast<float>(DPI));
  TIFFSetField(Tiff, TIFFTAG_YRESOLUTION, static_cast<float>(DPI));
  TIFFSetField(Tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  if (Group4) {
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, height);
    const int32_t cut = 3 * (Threshold > 0 ? Threshold : 128);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* source = RowOf(Image, static_cast<int32_t>(y));
      for (uint32_t x = 0; x < width; ++x) {
        const int32_t sum = source[3 * x] + source[3 * x + 1] + source[3 * x + 2];
        if (sum < cut) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      if (TIFFWriteScanline(Tiff, row.data(), y, 0) < 0) return false;
    }
  } else {
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(Tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(Tiff, 0));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
      // libtiff may change the row it is given (the predictor works in place).
      std::memcpy(row.data(), RowOf(Image, static_cast<int32_t>(y)), row.size());
      if (TIFFWriteScanline(Tiff, row.data(), y, 0) < 0) return false;
    }
  }
  return TIFFWriteDirectory(Tiff) == 1;
}

}  // namespace

bool WriteBMP(const TRGBImage& Image, int32_t PixelsPerMetre, folio::TStream& Target) {
  const uint32_t rowBytes = (static_cast<uint32_t>(Image.Width) * 3 + 3) & ~3u;
  const uint64_t dataBytes = uint64_t{rowBytes} * static_cast<uint64_t>(Image.Height);
  if (dataBytes + 54 > 0xFFFFFFFFu) return false;
  uint8_t header[54] = {'B', 'M'};
  StoreLE32(header + 2, static_cast<uint32_t>(dataBytes + 54));
  StoreLE32(header + 10, 54);
  StoreLE32(header + 14, 40);
  StoreLE32(header + 18, static_cast<uint32_t>(Image.Width));
  StoreLE32(header + 22, static_cast<uint32_t>(Image.Height));
  StoreLE16(header + 26, 1);
  StoreLE16(header + 28, 24);
  StoreLE32(header + 34, static_cast<uint32_t>(dataBytes));
  StoreLE32(header + 38, static_cast<uint32_t>(PixelsPerMetre));
  StoreLE32(header + 42, static_cast<uint32_t>(PixelsPerMetre));
  if (!WriteAll(Target, header, sizeof header)) return false;
  std::vector<uint8_t> row(rowBytes, 0);
  for (int32_t y = Image.Height - 1; y >= 0; --y) {
    const uint8_t* source = RowOf(Image, y);
    for (int32_t x = 0; x < Image.Width; ++x) {
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
    if (!WriteAll(Target, row.data(), row.size())) return false;
  }
  return true;
}

bool WriteJPEG(const TRGBImage& Image, int32_t Quality, int32_t DPI, folio::TStream& Target) {
  jpeg_compress_struct info{};
  TJPEGError error{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JPEGFailed;
  error.Manager.emit_message = JPEGQuiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(Image.Width);
  info.image_height = static_cast<JDIMENSION>(Image.Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(Quality, 1, 100), TRUE);
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(std::clamp(DPI, 1, 65535));
  info.Y_density = info.X_density;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(RowOf(Image, static_cast<int32_t>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const bool ok = WriteAll(Target, buffer, size);
  std::free(buffer);
  return ok;
}

bool WritePNG(const TRGBImage& Image, int32_t DPI, bool Transparent, uint32_t TransparentColor,
              folio::TStream& Target) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGFailed, PNGWarned);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  TPNGSink sink{&Target};
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, PNGWrite, PNGFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(Image.Width), static_cast<png_uint_32>(Image.Height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const auto perMetre = static_cast<png_uint_32>(std::lround(std::max(DPI, 0) / 0.0254));
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_color_16 key{};
  if (Transparent) {
    key.red = static_cast<png_uint_16>((TransparentColor >> 16) & 0xFF);
    key.green = static_cast<png_uint_16>((TransparentColor >> 8) & 0xFF);
    key.blue = static_cast<png_uint_16>(TransparentColor & 0xFF);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  for (int32_t y = 0; y < Image.Height; ++y) png_write_row(png, RowOf(Image, y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !sink.Failed;
}

bool WriteTIFF(const std::vector<TRGBImage>& Pages, double DPI, bool Group4, int32_t Threshold,
               folio::TStream& Target) {
  TTIFFMemory memory;
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFClientOpen("page.tif", "w", &memory, TIFFMemRead, TIFFMemWrite, TIFFMemSeek, TIFFMemClose,
                              TIFFMemSize, TIFFNoMap, TIFFNoUnmap);
  if (!tiff) return false;
  bool ok = true;
  for (const TRGBImage& page : Pages) {
    if (!WriteTIFFPage(tiff, page, DPI, Group4, Threshold)) {
      ok = false;
      break;
    }
  }
  TIFFClose(tiff);
  return ok && WriteAll(Target, memory.Bytes.data(), memory.Bytes.size());
}

}  // namespace folio::pdf

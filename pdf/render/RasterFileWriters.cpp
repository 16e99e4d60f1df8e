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

#include "metafile/EmfCanvas.h"
#include "metafile/EmfPlus.h"
#include "pdf/render/TIFFMemory.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

constexpr uint32_t kDIBHeaderSize = 40;
// The raster operation that copies the source.
constexpr uint32_t kSourceCopy = 0x00CC0020;

// A short write counts as failure: the target must report exactly Size bytes taken, and the rest
// is not retried.
bool WriteAll(folio::TStream& Target, const void* Data, size_t Size) {
  return Target.Write(Data, static_cast<int64_t>(Size)) == static_cast<int64_t>(Size);
}

// Y counts from the top and is not checked. The product is taken in size_t because it can pass the
// int32_t range: row 30000 of an image 30000 pixels wide starts at byte 2,700,000,000.
const uint8_t* RowOf(const TRGBImage& Image, int32_t Y) {
  return Image.Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(Image.Width) * 3;
}

// ------------------------------------------------------------------ JPEG

struct TJPEGError {
  // Must stay the first member: libjpeg hands back only a pointer to the manager, and JPEGFailed
  // casts it to the whole TJPEGError to reach Jump.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library. The
// jump lands at the setjmp in WriteJPEG, which answers false.
void JPEGFailed(j_common_ptr Info) { std::longjmp(reinterpret_cast<TJPEGError*>(Info->err)->Jump, 1); }
void JPEGQuiet(j_common_ptr, int) {}

// ------------------------------------------------------------------- PNG

struct TPNGSink {
  folio::TStream* Target;
  // Once set it is never cleared, so a later write that succeeds cannot hide a gap in the file.
  bool Failed = false;
};

// A refused write is only noted: libpng goes on encoding, and WritePNG looks at the flag when the
// image is done.
void PNGWrite(png_structp Png, png_bytep Data, png_size_t Size) {
  auto* sink = static_cast<TPNGSink*>(png_get_io_ptr(Png));
  if (!WriteAll(*sink->Target, Data, Size)) sink->Failed = true;
}
// Handed to libpng although it does nothing, because libpng's default flush would treat the io
// pointer as a FILE.
void PNGFlush(png_structp) {}
void PNGFailed(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void PNGWarned(png_structp, png_const_charp) {}

// ------------------------------------------------------------------ TIFF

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
    // Zero is white here, so a set bit is a black pixel and a cleared row is blank.
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // One strip holds the whole page. Group 4 codes each row against the one above, and a new
    // strip would start again from an imaginary white row.
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, height);
    // Comparing sums avoids a division. A threshold of 128 gives a cut of 384: grey 127 sums to
    // 381 and turns black, grey 128 sums to 384 and stays white.
    const int32_t cut = 3 * (Threshold > 0 ? Threshold : 128);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
      // The loop below only sets bits, so without this the black pixels of the previous row would
      // remain.
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* source = RowOf(Image, static_cast<int32_t>(y));
      for (uint32_t x = 0; x < width; ++x) {
        const int32_t sum = source[3 * x] + source[3 * x + 1] + source[3 * x + 2];
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        if (sum < cut) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      if (TIFFWriteScanline(Tiff, row.data(), y, 0) < 0) return false;
    }
  } else {
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // This tag belongs to the codec, so libtiff accepts it only after COMPRESSION is set.
    TIFFSetField(Tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default is worked out from the length of a scanline, so width, bits and samples must be
    // set before.
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(Tiff, 0));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
      // libtiff may change the row it is given (the predictor works in place).
      std::memcpy(row.data(), RowOf(Image, static_cast<int32_t>(y)), row.size());
      if (TIFFWriteScanline(Tiff, row.data(), y, 0) < 0) return false;
    }
  }
  // Completes this page's directory and leaves the handle ready for the tags of the next page.
  return TIFFWriteDirectory(Tiff) == 1;
}

// The image's packed DIB as one blit over the whole canvas.
void BlitWholeImage(metafile::TEmfCanvas& Canvas, const TRGBImage& Image, const std::string& DIB) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(DIB.data());
  // Source and destination have the same size, so pixels map one to one. DIB must not be empty, or
  // the subtraction would wrap; the callers test PackedDIB's result first.
  Canvas.StretchDIBits(0, 0, Image.Width, Image.Height, 0, 0, Image.Width, Image.Height, {bytes, kDIBHeaderSize},
                       {bytes + kDIBHeaderSize, DIB.size() - kDIBHeaderSize}, kSourceCopy);
}

}  // namespace

std::string PackedDIB(const TRGBImage& Image, int32_t PixelsPerMetre) {
  // DIB rows are padded to a multiple of four bytes: width 5 needs 15 bytes, and (15 + 3) & ~3 =
  // 16. The padding keeps the zeros the string is filled with.
  const uint32_t rowBytes = (static_cast<uint32_t>(Image.Width) * 3 + 3) & ~3u;
  const uint64_t dataBytes = uint64_t{rowBytes} * static_cast<uint64_t>(Image.Height);
  // 54 is the 14-byte BMP file header plus the 40-byte DIB header, so that WriteBMP's total also
  // fits its 32-bit field.
  if (Image.Width < 1 || Image.Height < 1 || dataBytes + 54 > 0xFFFFFFFFu) return {};
  std::string dib(kDIBHeaderSize + dataBytes, '\0');
  auto* header = reinterpret_cast<uint8_t*>(dib.data());
  StoreLE32(header, kDIBHeaderSize);
  StoreLE32(header + 4, static_cast<uint32_t>(Image.Width));
  // A positive height declares the rows bottom-up, which the copy loop has to match.
  StoreLE32(header + 8, static_cast<uint32_t>(Image.Height));
  // One plane of 24 bits a pixel. The compression and palette fields stay zero: uncompressed, no
  // palette.
  StoreLE16(header + 12, 1);
  StoreLE16(header + 14, 24);
  StoreLE32(header + 20, static_cast<uint32_t>(dataBytes));
  StoreLE32(header + 24, static_cast<uint32_t>(PixelsPerMetre));
  StoreLE32(header + 28, static_cast<uint32_t>(PixelsPerMetre));
  // Rows bottom to top, blue, green, red.
  uint8_t* row = header + kDIBHeaderSize;
  for (int32_t y = Image.Height - 1; y >= 0; --y, row += rowBytes) {
    const uint8_t* source = RowOf(Image, y);
    for (int32_t x = 0; x < Image.Width; ++x) {
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
  }
  return dib;
}

bool WriteBMP(const TRGBImage& Image, int32_t PixelsPerMetre, folio::TStream& Target) {
  const std::string dib = PackedDIB(Image, PixelsPerMetre);
  if (dib.empty()) return false;
  uint8_t header[14] = {'B', 'M'};
  StoreLE32(header + 2, static_cast<uint32_t>(dib.size() + sizeof header));
  // Where the pixels start in the file: 14 + 40 = 54, as no palette comes between.
  StoreLE32(header + 10, sizeof header + kDIBHeaderSize);
  return WriteAll(Target, header, sizeof header) && WriteAll(Target, dib.data(), dib.size());
}

bool WriteEMF(const TRGBImage& Image, folio::TStream& Target) {
  const std::string dib = PackedDIB(Image, 0);
  if (dib.empty()) return false;
  metafile::TEmfCanvas canvas(Image.Width, Image.Height);
  BlitWholeImage(canvas, Image, dib);
  const std::vector<uint8_t> emf = canvas.Finish();
  return !emf.empty() && WriteAll(Target, emf.data(), emf.size());
}

bool WriteEMFPlus(const TRGBImage& Image, int32_t DPI, folio::TStream& Target) {
  // EMF+ object ids of the picture and of how it is drawn.
  constexpr uint8_t kImageId = 0;
  constexpr uint8_t kAttributesId = 1;
  const std::string dib = PackedDIB(Image, 0);
  folio::TMemoryStream png;
  if (dib.empty() || !WritePNG(Image, DPI, false, 0, png)) return false;
  // Every size of the metafile, its header's total included, is a 32-bit
  // field: the blit, the PNG and the few small records must fit in one.
  constexpr uint64_t kSmallRecords = 4096;
  // PackedDIB has bounded the DIB alone. The sum is taken in 64 bits so that it cannot wrap before
  // the comparison.
  if (uint64_t{dib.size()} + png.DataString().size() + kSmallRecords > 0xFFFFFFFFu) return false;
  const auto* pngBytes = reinterpret_cast<const uint8_t*>(png.DataString().data());

  metafile::TEmfCanvas canvas(Image.Width, Image.Height);
  metafile::TEmfPlusRecords plus;
  plus.Header(true, metafile::kReferenceDpi, metafile::kReferenceDpi);
  canvas.Comment(plus.Take());

  // World units are pixels of the reference device, the units of the blit.
  const auto width = static_cast<float>(Image.Width), height = static_cast<float>(Image.Height);
  plus.SetPageTransform(metafile::kEmfPlusUnitPixel, 1);
  plus.ImageAttributesObject(kAttributesId, metafile::kEmfPlusWrapTileFlipXY, 0, metafile::kEmfPlusRectClamp);
  if (!plus.CompressedBitmapObject(kImageId, Image.Width, Image.Height, {pngBytes, png.DataString().size()}))
    return false;
  plus.DrawImage(kImageId, kAttributesId, {0, 0, width, height}, {0, 0, width, height});
  canvas.Comment(plus.Take());

  // The blit goes between the EMF+ drawing and the EMF+ end-of-file record, so the order of these
  // calls is part of the format.
  BlitWholeImage(canvas, Image, dib);
  plus.EndOfFile();
  canvas.Comment(plus.Take());
  const std::vector<uint8_t> emf = canvas.Finish();
  return !emf.empty() && WriteAll(Target, emf.data(), emf.size());
}

bool WriteWMF(const TRGBImage& Image, int32_t DPI, folio::TStream& Target) {
  // Sizes are 16-bit fields; the record's size, in words, a 32-bit one.
  const std::string dib = PackedDIB(Image, 0);
  // The limit is that of a signed 16-bit field, hence 32767 and not 65535.
  if (dib.empty() || Image.Width > 32767 || Image.Height > 32767 || DPI < 1 || DPI > 32767) return false;
  std::string out;
  auto put16 = [&](uint32_t Value) {
    out.push_back(static_cast<char>(Value & 0xFF));
    out.push_back(static_cast<char>((Value >> 8) & 0xFF));
  };
  auto put32 = [&](uint32_t Value) {
    put16(Value & 0xFFFF);
    put16(Value >> 16);
  };
  // The placeable header: the picture's box in units of 1/DPI inch.
  const uint16_t placeable[10] = {0xCDD7,
                                  0x9AC6,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint16_t>(Image.Width),
                                  static_cast<uint16_t>(Image.Height),
                                  static_cast<uint16_t>(DPI),
                                  0,
                                  0};
  // The XOR of the ten words before it, gathered while they are written.
  uint16_t checksum = 0;
  for (uint16_t word : placeable) {
    put16(word);
    checksum ^= word;
  }
  put16(checksum);
  // Counted in 16-bit words: 3 for size and function, 2 for the raster operation, 9 for colour
  // usage and eight coordinates, then the DIB. A 1 x 1 image has a DIB of 44 bytes, so 14 + 22 =
  // 36.
  const uint32_t blitWords = 3 + 2 + 9 + static_cast<uint32_t>((dib.size() + 1) / 2);
  const uint32_t records[3] = {5, 5, blitWords};
  // The standard header, the three records and the 3-word end record; the placeable header is not
  // counted. For the 1 x 1 image this is 9 + 5 + 5 + 36 + 3 = 58.
  const uint32_t fileWords = 9 + records[0] + records[1] + records[2] + 3;
  put16(1);      // memory metafile
  put16(9);      // header words
  put16(0x300);  // version
  put32(fileWords);
  put16(0);  // objects
  // The header wants the largest record, which is the blit even for one pixel: 36 words against 5.
  put32(blitWords);
  put16(0);
  put32(5);  // META_SETWINDOWORG 0, 0
  put16(0x020B);
  put16(0);
  put16(0);
  put32(5);  // META_SETWINDOWEXT height, width
  put16(0x020C);
  put16(static_cast<uint32_t>(Image.Height));
  put16(static_cast<uint32_t>(Image.Width));
  put32(blitWords);  // META_STRETCHDIB, parameters in reverse order
  put16(0x0F43);
  put32(kSourceCopy);
  put16(0);  // DIB_RGB_COLORS
  // Source height, width, y and x, then the same four for the destination.
  for (int32_t value : {Image.Height, Image.Width, 0, 0, Image.Height, Image.Width, 0, 0})
    put16(static_cast<uint32_t>(value));
  out += dib;
  if (dib.size() % 2 != 0) out.push_back('\0');
  put32(3);  // META_EOF
  put16(0);
  return WriteAll(Target, out.data(), out.size());
}

bool WriteHTML5(const TRGBImage& Image, int32_t DPI, folio::TStream& Target) {
  folio::TMemoryStream png;
  if (!WritePNG(Image, DPI, false, 0, png)) return false;
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string& bytes = png.DataString();
  std::string base64;
  // Four characters for each group of three bytes, a partial one included: 4 bytes give (4 + 2) /
  // 3 * 4 = 8.
  base64.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t count = std::min<size_t>(3, bytes.size() - at);
    uint32_t group = 0;
    // Bytes missing from the last group count as zero. Where char is signed, a byte such as 0x89
    // would without the cast spread its sign over the bytes already in the group.
    for (size_t i = 0; i < 3; ++i) group = (group << 8) | (i < count ? static_cast<uint8_t>(bytes[at + i]) : 0u);
    // A group of count bytes yields count + 1 digits, then padding. The single byte 0x4D makes
    // 0x4D0000, whose digits 19 and 16 give "TQ==".
    for (size_t i = 0; i < 4; ++i) base64.push_back(i <= count ? kDigits[(group >> (18 - 6 * i)) & 63] : '=');
  }
  const std::string width = std::to_string(Image.Width), height = std::to_string(Image.Height);
  // The script sets onload before src, so the picture cannot finish loading without a handler to
  // draw it.
  const std::string page =
      "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>Page</title></head>\n<body>\n"
      "<canvas id=\"page\" width=\"" +
      width + "\" height=\"" + height +
      "\"></canvas>\n<script>\nvar picture = new Image();\npicture.onload = function() {\n"
      "  document.getElementById(\"page\").getContext(\"2d\").drawImage(picture, 0, 0);\n};\n"
      "picture.src = \"data:image/png;base64," +
      base64 + "\";\n</script>\n</body>\n</html>\n";
  return WriteAll(Target, page.data(), page.size());
}

bool WriteJPEG(const TRGBImage& Image, int32_t Quality, int32_t DPI, folio::TStream& Target) {
  jpeg_compress_struct info{};
  TJPEGError error{};
  // Fills in all the handlers, so the two replacements have to come after it.
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JPEGFailed;
  error.Manager.emit_message = JPEGQuiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Errors in the libjpeg calls below come back here. Keep objects with destructors out of that
  // stretch, since longjmp would skip them.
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
  // Depends on in_color_space, so it follows that, and resets the density fields, so it precedes
  // them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(Quality, 1, 100), TRUE);
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(std::clamp(DPI, 1, 65535));
  info.Y_density = info.X_density;
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline itself.
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(RowOf(Image, static_cast<int32_t>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer and its size are final only after jpeg_finish_compress. Destroying the compressor
  // does not free the buffer, which libjpeg took from malloc.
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
  // PNG stores pixels per metre: 96 dpi is 3779.5, rounded to 3780. A negative DPI becomes 0.
  const auto perMetre = static_cast<png_uint_32>(std::lround(std::max(DPI, 0) / 0.0254));
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_color_16 key{};
  if (Transparent) {
    // The fields are 16 bits wide but hold 8-bit samples here: 0x00FF80 gives 0, 255 and 128. The
    // chunk must be set before png_write_info.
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
  // This setting holds for the whole process, not just for this file.
  TIFFSetWarningHandler(nullptr);
  // libtiff reads back what it wrote (directories are linked), so it writes
  // into memory that is handed to the target at the end.
  TIFF* tiff = OpenTIFFMemory(memory, "w", nullptr);
  if (!tiff) return false;
  bool ok = true;
  for (const TRGBImage& page : Pages) {
    if (!WriteTIFFPage(tiff, page, DPI, Group4, Threshold)) {
      ok = false;
      break;
    }
  }
  // Runs after a failed page too, and before Bytes is read, because closing can still write.
  TIFFClose(tiff);
  // If a page failed, the target receives nothing, not even the pages before it.
  return ok && WriteAll(Target, memory.Bytes.data(), memory.Bytes.size());
}

}  // namespace folio::pdf

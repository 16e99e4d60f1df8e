// Rasterised image objects: a TIFF page or a metafile drawn by the page
// renderer into a 24-bit bitmap of its pixel size, which then becomes
// Flate-compressed samples. A TIFF page is decoded by libtiff where its
// layout allows. Otherwise the picture goes onto a scratch one-page document
// as the engine's own image object or metafile form, covering a page of one
// point per pixel, and the renderer draws that page at 72 dpi.
#include <algorithm>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"
#include "pdf/content/Bitmap.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/content/TIFF.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/Predictors.h"
#include "pdf/render/PageRenderer.h"
#include "pdf/render/TIFFPageDecoder.h"

namespace folio::pdf {

namespace {

// One pixel a point.
constexpr double kRasterDPI = 72;

}  // namespace

bool TPDFImage::NewImageFromRaster(int64_t AWidth, int64_t AHeight,
                                   const std::function<TPDFImage*(TPDFDocument&)>& Place) {
  // The bitmap must fit the cap on decoded data before anything is drawn.
  if (AWidth <= 0 || AHeight <= 0 || !ImageSizeFits(static_cast<uint64_t>(AWidth), static_cast<uint64_t>(AHeight), 24))
    return false;
  SetRasterisingSettings();

  std::string file;
  {
    TPDFDocument scratch;
    InstallPainterFactory(scratch);
    if (!scratch.CreateBlank()) return false;
    TPDFImage* picture = Place(scratch);
    TPDFPainter* painter = PagePainter(scratch);
    if (!picture || !painter) return false;
    TPDFPageTree& tree = *scratch.PageTree();
    tree.SetPage(1);
    const auto width = static_cast<double>(AWidth), height = static_cast<double>(AHeight);
    tree.SetPageWidth(width);
    tree.SetPageHeight(height);
    tree.UseImage(*picture);
    painter->DrawImage(*picture, 0, height, width, height);
    file = scratch.SaveToString();
  }
  if (file.empty()) return false;

  TPDFRenderer renderer;
  std::string error;
  if (!renderer.Open(std::move(file), "", error)) return false;
  TRenderSettings settings;
  settings.DPI = kRasterDPI;
  settings.Smoothing = GDIPlusSettings.Smoothing;
  TRGBImage pixels;
  if (!renderer.RenderPageImage(0, settings, pixels, error)) return false;
  if (pixels.Width != AWidth || pixels.Height != AHeight) return false;
  return NewImageFromRGB(pixels);
}

void TPDFImage::SetRasterisingSettings() {
  GDIPlusSettings.UseGDIPlus = true;
  GDIPlusSettings.Smoothing = true;
  GDIPlusSettings.AccurateInterpolation = true;
  GDIPlusSettings.SmoothImages = true;
  GDIPlusSettings.ProcessNullPath = true;
  GDIPlusSettings.MonoThreshold = 0;
}

bool TPDFImage::NewImageFromRGB(TRGBImage& Pixels) {
  TPDFBitmap bitmap;
  if (!bitmap.LoadFromRGB(Pixels.Width, Pixels.Height, Pixels.Pixels)) return false;
  Pixels = TRGBImage{};
  return NewImageFromBitmapCompressed(bitmap, nullptr, false);
}

bool TPDFImage::NewImageFromTIFFRaster(folio::TStream& Stream, int32_t PageNo) {
  int32_t page = std::max(PageNo, 1);
  TPDFTIFF tiff;
  tiff.LoadFromStream(Stream, page - 1);
  const TTIFFPage* record = tiff.Page(1);
  if (!tiff.ValidTIFF() || !record) return false;
  // The reader gives the last page for a number past it.
  page = std::min<int32_t>(page, tiff.PageCount());
  const int32_t width = record->Width, height = record->Height;
  if (width <= 0 || height <= 0 || !ImageSizeFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 24))
    return false;
  Stream.SetPosition(0);
  std::string data = Stream.ReadToEnd();

  // libtiff draws every layout it knows as a TIFF viewer shows it (alpha
  // over the white page, CMYK and Lab turned into RGB) ...
  TRGBImage pixels;
  std::string error;
  switch (DecodeTIFFPage(data, page - 1, DecodedSizeLimit(), pixels, error)) {
    case TTIFFPageDecode::Decoded:
      SetRasterisingSettings();
      return pixels.Width == width && pixels.Height == height && NewImageFromRGB(pixels);
    case TTIFFPageDecode::Failed:
      return false;
    case TTIFFPageDecode::Unsupported:
      break;
  }
  // ... and the few it does not (RGB samples of 2 or 4 bits, 16-bit CMYK)
  // are drawn as the engine's own image object of the page.
  return NewImageFromRaster(width, height, [&data, page](TPDFDocument& Scratch) {
    folio::TMemoryStream source(data);
    return Scratch.NewImageFromStream(source, page, 0);
  });
}

bool TPDFImage::NewImageFromMetafileRaster(const std::string& Data) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
  // The pixel size: the frame at 96 pixels an inch, as the metafile's own
  // reference device shows it (a Windows metafile through its translation).
  std::optional<metafile::TEmfHeader> header;
  if (metafile::IsWmf(bytes)) {
    const std::optional<std::vector<uint8_t>> emf = metafile::WmfToEmf(bytes);
    if (emf) header = metafile::ReadEmfHeader(*emf);
  } else {
    header = metafile::ReadEmfHeader(bytes);
  }
  if (!header) return false;
  // The form embeds its fonts, so that the renderer draws the faces the
  // converter measured.
  return NewImageFromRaster(header->WidthPixels(), header->HeightPixels(), [&Data](TPDFDocument& Scratch) {
    folio::TMemoryStream source(Data);
    return Scratch.NewEMFFromStream(source, 1, 0);
  });
}

}  // namespace folio::pdf

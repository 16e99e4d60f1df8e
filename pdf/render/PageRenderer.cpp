// The page renderer over poppler's glib interface and cairo: the file is
// read from memory, each page drawn onto a white cairo image at the asked
// resolution and handed to the encoders.
#include "pdf/render/PageRenderer.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "metafile/EmfCanvas.h"
#include "pdf/render/GIFWriter.h"
#include "pdf/render/PopplerSupport.h"
#include "pdf/render/RasterFileWriters.h"

namespace folio::pdf {

namespace {

// The largest page side, in points, that is drawn (PDF's own limit is 14400).
constexpr double kMaxPagePoints = 1e6;

// Owner of one GObject reference: it takes over the reference it is given without adding one, and
// drops it at the end of the scope, so that each early return below releases its page. A null
// Object is allowed and is what a failed Page() leaves here.
template <typename T>
struct TGObject {
  T* Object = nullptr;
  explicit TGObject(T* AObject) : Object(AObject) {}
  ~TGObject() {
    if (Object) g_object_unref(Object);
  }
  TGObject(const TGObject&) = delete;
  TGObject& operator=(const TGObject&) = delete;
};

// A surface and the context drawing on it, released together on every way out. cairo_create takes
// a reference of its own on the surface, so the context goes first and the last unref then frees
// the surface.
struct TCairo {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Context = nullptr;
  ~TCairo() {
    if (Context) cairo_destroy(Context);
    if (Surface) cairo_surface_destroy(Surface);
  }
};

// cairo's write callback; Closure is the target stream. A short write becomes an error status,
// which cairo keeps on the surface, so the callers need to ask for it only once, after the last
// byte is out.
cairo_status_t WriteToStream(void* Closure, const unsigned char* Data, unsigned int Length) {
  auto* target = static_cast<folio::TStream*>(Closure);
  return target->Write(Data, Length) == static_cast<int64_t>(Length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A page size poppler gives is one a surface can take.
bool PageSizeUsable(double Width, double Height) {
  return std::isfinite(Width) && std::isfinite(Height) && Width > 0 && Height > 0 && Width <= kMaxPagePoints &&
         Height <= kMaxPagePoints;
}

// Pixels along a side of Points at DPI, as poppler's own tools count them.
int64_t PixelsOf(double Points, double DPI) { return static_cast<int64_t>(std::ceil(Points * DPI / 72.0 - 1e-6)); }

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Set where __has_feature exists and reports the sanitizer; the nested test keeps preprocessors
// without __has_feature from having to parse its call. The other macro tested below covers
// compilers that define __SANITIZE_ADDRESS__ themselves.
#define FOLIO_RENDER_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(FOLIO_RENDER_UNDER_ASAN)
// poppler and cairo keep fonts found through fontconfig in caches that live
// as long as the process and are never freed: not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  // Each entry is matched against the modules in a leak's call stack, so an allocation made inside
  // one of these libraries goes unreported whoever asked for it.
  return "leak:libfontconfig.so\nleak:libcairo.so\nleak:libpoppler.so\nleak:libpoppler-glib.so\n";
}
#endif

// The comparisons are false for NaN as well; the upper limit itself is allowed.
bool RenderDPIAllowed(double DPI) { return std::isfinite(DPI) && DPI > 0 && DPI <= kMaxRenderDPI; }

// One opened file. Bytes stays as given, Text reads it from Open on, and Document is built only
// when a page is drawn, from MendedBytes if there are any and otherwise from Bytes. Text being
// null means that no file is open.
struct TPDFRenderer::TImpl {
  std::string Bytes;
  std::string Password;
  // The text reader over Bytes. It reads the file when the renderer opens,
  // and so tells whether poppler can read it at all.
  std::unique_ptr<TTextSource> Text;
  // poppler's glib document, which draws the pages: made on the first page
  // drawn, as text extraction does without it.
  GBytes* Data = nullptr;
  // Bytes with an update that lists each form field and widget once,
  // where they need it (see Page): poppler builds a field as often as the
  // tree lists it, and a tree listing its kid twice at each level costs
  // 2^depth.
  std::string MendedBytes;
  PopplerDocument* Document = nullptr;
  // The message of a failed opening, kept so that later pages get the same answer without the file
  // being parsed again; empty as long as none has failed.
  std::string DocumentError;

  // The body runs before the members are destroyed, so Data, which points into one of the strings,
  // is released while they still exist.
  ~TImpl() { CloseDocument(); }

  // Sets both pointers back to null, so that it can be called again and OpenForDrawing builds a
  // new document instead of returning the old one.
  void CloseDocument() {
    if (Document) g_object_unref(Document);
    if (Data) g_bytes_unref(Data);
    Document = nullptr;
    Data = nullptr;
  }

  // Makes Document on the first call and returns at once on later ones. It is called for each
  // page, so it has to stay cheap once the document is there.
  bool OpenForDrawing(std::string& Error) {
    if (Document) return true;
    if (!Text) {
      Error = "No document to render";
      return false;
    }
    if (!DocumentError.empty()) {
      Error = DocumentError;
      return false;
    }
    // No result leaves MendedBytes as it was, so bytes that Page has mended stay in use when it
    // opens the document again.
    if (std::optional<std::string> mended = Text->FileWithFieldsMended(-1)) MendedBytes = std::move(*mended);
    const std::string& drawn = MendedBytes.empty() ? Bytes : MendedBytes;
    // g_bytes_new_static copies nothing: poppler reads straight from the string, which spares a
    // second copy of the file.
    Data = g_bytes_new_static(drawn.data(), drawn.size());
    // Through a memory stream: poppler 22.12's reading from bytes crashes on
    // some damaged encrypted files whenever a password is given.
    GInputStream* input = g_memory_input_stream_new_from_bytes(Data);
    GError* failure = nullptr;
    Document = poppler_document_new_from_stream(input, static_cast<goffset>(drawn.size()), Password.c_str(), nullptr,
                                                &failure);
    // The document holds its own reference to the stream, so ours is dropped whether or not the
    // opening worked.
    g_object_unref(input);
    if (!Document) {
      // Data stays set after a failure and is released by the destructor; the message kept here is
      // what stops the next call from building another.
      DocumentError = failure && failure->message ? failure->message : "Document cannot be read";
      if (failure) g_error_free(failure);
      Error = DocumentError;
      return false;
    }
    return true;
  }

  // The page at a zero-based index as a new reference that the caller must release, or null with
  // Error set. It may replace Document, so the callers that go through several pages release each
  // one before asking for the next.
  PopplerPage* Page(int32_t Index, std::string& Error) {
    if (!OpenForDrawing(Error)) return nullptr;
    // Checked before the index goes to FileWithFieldsMended, where a negative one could be
    // mistaken for the -1 that OpenForDrawing passes. With 3 pages, 0 to 2 are accepted.
    if (Index < 0 || Index >= poppler_document_get_n_pages(Document)) {
      Error = "Page not found";
      return nullptr;
    }
    // The page's widgets that poppler would build as fields of their own,
    // mended before it reads them; the document read again where they
    // needed it.
    if (std::optional<std::string> mended = Text->FileWithFieldsMended(Index)) {
      MendedBytes = std::move(*mended);
      // OpenForDrawing returns a document that is already open as it stands, so without closing it
      // the mended bytes would go unread.
      CloseDocument();
      if (!OpenForDrawing(Error)) return nullptr;
    }
    PopplerPage* page = poppler_document_get_page(Document, Index);
    if (!page) Error = "Page cannot be read";
    return page;
  }

  // The page drawn on white at DPI into RGB rows.
  bool Rasterise(PopplerPage* Page, const TRenderSettings& Settings, TRGBImage& Image, std::string& Error) const {
    double width = 0, height = 0;
    poppler_page_get_size(Page, &width, &height);
    // Asked here too because RenderPageImage comes here without a check of its own.
    if (!RenderDPIAllowed(Settings.DPI)) {
      Error = "Resolution out of range";
      return false;
    }
    if (!PageSizeUsable(width, height)) {
      Error = "Page size out of range";
      return false;
    }
    // Part pixels round up: 595.28 points at 96 DPI are 793.71, so 794 pixels. The small amount
    // taken off in PixelsOf keeps 612 points at 96 DPI at 816 should the product come out a hair
    // above it.
    const int64_t pixelsX = PixelsOf(width, Settings.DPI);
    const int64_t pixelsY = PixelsOf(height, Settings.DPI);
    // The sides are tested before their product, which is then at most 32767 * 32767 and fits
    // easily, as do the casts to int below. A side under 1 comes from a tiny page: 0.0000001 point
    // at 72 DPI counts as 0 pixels.
    if (pixelsX < 1 || pixelsY < 1 || pixelsX > 32767 || pixelsY > 32767 || pixelsX * pixelsY > kMaxRenderPixels) {
      Error = "Page image too large or empty";
      return false;
    }
    TCairo cairo;
    cairo.Surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(pixelsX), static_cast<int>(pixelsY));
    // cairo reports failure through the status of the surface it returns, not by a null pointer.
    if (cairo_surface_status(cairo.Surface) != CAIRO_STATUS_SUCCESS) {
      Error = "Out of memory for the page image";
      return false;
    }
    cairo.Context = cairo_create(cairo.Surface);
    // A new image surface is all zero, which is black in this format, and a page does not paint
    // its own paper. Painted before the scale is set, so it covers the whole surface.
    cairo_set_source_rgb(cairo.Context, 1, 1, 1);
    cairo_paint(cairo.Context);
    // This setting governs shapes only; cairo takes the smoothing of text from the font options.
    if (!Settings.Smoothing) cairo_set_antialias(cairo.Context, CAIRO_ANTIALIAS_NONE);
    // poppler draws in points, 72 to the inch: at 144 DPI the factor is 2, and a 612 point page
    // fills 1224 pixels.
    cairo_scale(cairo.Context, Settings.DPI / 72.0, Settings.DPI / 72.0);
    if (Settings.Printing)
      poppler_page_render_for_printing(Page, cairo.Context);
    else
      poppler_page_render(Page, cairo.Context);
    // Drawing may still be pending until the flush, which must come before the pixels are read
    // directly.
    cairo_surface_flush(cairo.Surface);
    // An error stays on the context once it has happened, so this one test covers all the drawing
    // above.
    if (cairo_status(cairo.Context) != CAIRO_STATUS_SUCCESS) {
      Error = cairo_status_to_string(cairo_status(cairo.Context));
      return false;
    }
    Image.Width = static_cast<int32_t>(pixelsX);
    Image.Height = static_cast<int32_t>(pixelsY);
    Image.Pixels.resize(static_cast<size_t>(pixelsX * pixelsY * 3));
    const unsigned char* data = cairo_image_surface_get_data(cairo.Surface);
    // Rows in cairo's image may be padded, so each is found by the stride, while the output rows
    // follow one another with no gap.
    const int stride = cairo_image_surface_get_stride(cairo.Surface);
    uint8_t* out = Image.Pixels.data();
    for (int64_t y = 0; y < pixelsY; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int64_t x = 0; x < pixelsX; ++x) {
        // RGB24 is a 32-bit number in the machine's byte order with the top byte unused, so shifts
        // give the colours on any machine: 0x00336699 is written as 33, 66, 99.
        const uint32_t pixel = row[x];
        *out++ = static_cast<uint8_t>(pixel >> 16);
        *out++ = static_cast<uint8_t>(pixel >> 8);
        *out++ = static_cast<uint8_t>(pixel);
      }
    }
    return true;
  }
};

// FImpl is filled from the start, so the methods can look at Text before any Open and find it
// null.
TPDFRenderer::TPDFRenderer() : FImpl(std::make_unique<TImpl>()) {}
TPDFRenderer::~TPDFRenderer() = default;

// Starts from a new TImpl, so nothing of an earlier file survives, even when this one cannot be
// opened; Bytes() and PageCount() then report an empty document.
bool TPDFRenderer::Open(std::string FileBytes, const std::string& Password, std::string& Error) {
  FImpl = std::make_unique<TImpl>();
  FImpl->Bytes = std::move(FileBytes);
  FImpl->Password = Password;
  if (FImpl->Bytes.empty()) {
    Error = "No document data";
    return false;
  }
  // Given the stored Bytes, not FileBytes, which has been moved from: the reader works over them
  // for as long as the document is open.
  FImpl->Text = TTextSource::Open(FImpl->Bytes, Password, Error);
  return FImpl->Text != nullptr;
}

// The file as it was opened, without the mending done for drawing. The reference holds until the
// next Open; the static string gives it something to refer to when no file is open.
const std::string& TPDFRenderer::Bytes() const {
  static const std::string none;
  return FImpl->Text ? FImpl->Bytes : none;
}

// Asked of the text reader, so counting pages does not build the drawing document.
int32_t TPDFRenderer::PageCount() const { return FImpl->Text ? FImpl->Text->PageCount() : 0; }

// Draws one page in the asked format. Format and resolution are checked first, before the cost of
// opening the document; EPS is then written as vector drawing, and every other format from the
// image Rasterise makes.
bool TPDFRenderer::RenderPage(int32_t PageIndex, const TRenderSettings& Settings, folio::TStream& Target,
                              std::string& Error) {
  switch (Settings.Options) {
    case roBMP:
    case roJPEG:
    case roWMF:
    case roEMF:
    case roEPS:
    case roPNG:
    case roGIF:
    case roTIFF:
    case roEMFPlus:
    case roHTML5:
    case roTIFFG4:
      break;
    default:
      Error = "Output format not supported";
      return false;
  }
  // This holds for EPS as well, although its branch does not use the resolution.
  if (!RenderDPIAllowed(Settings.DPI)) {
    Error = "Resolution out of range";
    return false;
  }
  TGObject<PopplerPage> page(FImpl->Page(PageIndex, Error));
  if (!page.Object) return false;
  if (Settings.Options == roEPS) {
    double width = 0, height = 0;
    poppler_page_get_size(page.Object, &width, &height);
    if (!PageSizeUsable(width, height)) {
      Error = "Page size out of range";
      return false;
    }
    TCairo cairo;
    cairo.Surface = cairo_ps_surface_create_for_stream(WriteToStream, &Target, width, height);
    // Must be set before anything is drawn on the page. No scale is needed after it, since a
    // PostScript surface is measured in points.
    cairo_ps_surface_set_eps(cairo.Surface, 1);
    cairo.Context = cairo_create(cairo.Surface);
    poppler_page_render_for_printing(page.Object, cairo.Context);
    cairo_show_page(cairo.Context);
    // Finishing writes what cairo still holds back, so a failed write may show only in the status
    // asked after it.
    cairo_surface_finish(cairo.Surface);
    if (cairo_surface_status(cairo.Surface) != CAIRO_STATUS_SUCCESS) {
      Error = "EPS could not be written";
      return false;
    }
    return true;
  }
  TRGBImage image;
  if (!FImpl->Rasterise(page.Object, Settings, image, Error)) return false;
  bool written = false;
  const int32_t dpi = static_cast<int32_t>(std::nearbyint(Settings.DPI));
  switch (Settings.Options) {
    case roBMP: {
      // BMP gives its resolution in pixels per metre: 96 DPI is 3779.53, stored as 3779 when
      // truncated and 3780 when rounded.
      const double perMetre = Settings.DPI * 1000 / 25.4;
      written = WriteBMP(
          image, static_cast<int32_t>(Settings.TruncateBMPResolution ? std::trunc(perMetre) : std::nearbyint(perMetre)),
          Target);
      break;
    }
    case roJPEG:
      written = WriteJPEG(image, Settings.JPEGQuality, dpi, Target);
      break;
    case roPNG:
      written = WritePNG(image, dpi, Settings.HasTransparentColor, Settings.TransparentColor, Target);
      break;
    case roWMF:
      written = WriteWMF(image, dpi, Target);
      break;
    case roEMF:
      written = WriteEMF(image, Target);
      break;
    case roEMFPlus:
      written = WriteEMFPlus(image, dpi, Target);
      break;
    case roHTML5:
      written = WriteHTML5(image, dpi, Target);
      break;
    case roGIF:
      written = WriteGIF(image, Target);
      break;
    // Only roTIFF and roTIFFG4 arrive here, since the first switch refuses unknown formats and EPS
    // has returned. A format added to that switch alone would be written as TIFF.
    default:
      written = WriteTIFF({image}, Settings.DPI, Settings.Options == roTIFFG4, Settings.MonoThreshold, Target);
      break;
  }
  if (!written) Error = "Image could not be written";
  return written;
}

bool TPDFRenderer::RenderPageImage(int32_t PageIndex, const TRenderSettings& Settings, TRGBImage& Image,
                                   std::string& Error) {
  TGObject<PopplerPage> page(FImpl->Page(PageIndex, Error));
  return page.Object && FImpl->Rasterise(page.Object, Settings, Image, Error);
}

// Draws the page as an image at its own pixel size and puts it on the canvas behind TargetDC with
// its top left corner at the offset. The canvas and offset are checked before the page is drawn,
// and nothing reaches the canvas on failure.
bool TPDFRenderer::RenderPageToCanvas(int32_t PageIndex, const TRenderSettings& Settings, uint32_t TargetDC,
                                      int32_t OffsetX, int32_t OffsetY, bool ErasePage, std::string& Error) {
  // Raster operations of the blit: copy the page, or keep the darker of page
  // and canvas so that the page's white leaves the canvas.
  constexpr uint32_t kSourceCopy = 0x00CC0020;
  constexpr uint32_t kSourceAnd = 0x008800C6;
  // The blit's rectangle must stay within 32-bit coordinates.
  constexpr int64_t kOffsetLimit = int64_t{1} << 30;
  metafile::TEmfCanvas* canvas = metafile::CanvasOf(TargetDC);
  if (!canvas) {
    Error = "No device context to draw on";
    return false;
  }
  // Widened before std::abs, as the lowest 32-bit value has no positive counterpart. With sides of
  // at most 32767, the far edge is at most 1073774591, well below the 32-bit limit.
  if (std::abs(int64_t{OffsetX}) > kOffsetLimit || std::abs(int64_t{OffsetY}) > kOffsetLimit) {
    Error = "Offset out of range";
    return false;
  }
  TRGBImage image;
  if (!RenderPageImage(PageIndex, Settings, image, Error)) return false;
  const std::string dib = PackedDIB(image, 0);
  if (dib.empty()) {
    Error = "Page image too large";
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(dib.data());
  constexpr size_t kHeader = 40;
  // Source and destination have the same size, so no pixel is scaled. The packed DIB is passed in
  // two parts, its header and the bits after it.
  canvas->StretchDIBits(OffsetX, OffsetY, image.Width, image.Height, 0, 0, image.Width, image.Height, {bytes, kHeader},
                        {bytes + kHeader, dib.size() - kHeader}, ErasePage ? kSourceCopy : kSourceAnd);
  return true;
}

// Lists the page's images in drawing order, each with its pixel size, its PNG data and its corners
// on the page. Images is cleared first, so a page that cannot be had leaves it empty.
bool TPDFRenderer::CollectImages(int32_t PageIndex, std::vector<TCollectedImage>& Images, std::string& Error) {
  Images.clear();
  TGObject<PopplerPage> page(FImpl->Page(PageIndex, Error));
  if (!page.Object) return false;
  double width = 0, height = 0;
  poppler_page_get_size(page.Object, &width, &height);
  GList* mapping = poppler_page_get_image_mapping(page.Object);
  for (GList* item = mapping; item; item = item->next) {
    const auto* image = static_cast<const PopplerImageMapping*>(item->data);
    cairo_surface_t* surface = poppler_page_get_image(page.Object, image->image_id);
    // An image poppler cannot give is left out of the list.
    if (!surface) continue;
    TCollectedImage collected;
    collected.Width = cairo_image_surface_get_width(surface);
    collected.Height = cairo_image_surface_get_height(surface);
    collected.BitsPerPixel = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ? 32 : 24;
    folio::TMemoryStream png;
    // A failed encoding leaves PNGData empty but keeps the entry, with its size and place.
    if (cairo_surface_write_to_png_stream(surface, WriteToStream, &png) == CAIRO_STATUS_SUCCESS)
      collected.PNGData = png.TakeDataString();
    cairo_surface_destroy(surface);
    // poppler's areas run downwards from the page's top edge.
    const PopplerRectangle& area = image->area;
    const double left = std::min(area.x1, area.x2), right = std::max(area.x1, area.x2);
    // Turned to heights above the bottom edge: on a page 792 high, an area from 100 to 300 has its
    // top at 692 and its bottom at 492.
    const double top = height - std::min(area.y1, area.y2), bottom = height - std::max(area.y1, area.y2);
    // Clockwise from the top left corner, as x and y pairs.
    const double corners[8] = {left, top, right, top, right, bottom, left, bottom};
    std::copy(std::begin(corners), std::end(corners), collected.Corners);
    Images.push_back(std::move(collected));
  }
  // Only after the loop, since item, image and area all point into this list.
  poppler_page_free_image_mapping(mapping);
  // poppler lists the images last drawn first.
  std::reverse(Images.begin(), Images.end());
  return true;
}

// Draws every page before writing any, so Target is untouched when a page fails, at the price of
// holding all images at once: a 612 by 792 point page at 300 DPI takes 2550 * 3300 * 3 bytes,
// about 25 MB.
bool TPDFRenderer::RenderPagesToTIFF(int32_t First, int32_t Last, const TRenderSettings& Settings,
                                     folio::TStream& Target, std::string& Error) {
  if (!RenderDPIAllowed(Settings.DPI)) {
    Error = "Resolution out of range";
    return false;
  }
  std::vector<TRGBImage> pages;
  for (int32_t index = First; index <= Last; ++index) {
    TGObject<PopplerPage> page(FImpl->Page(index, Error));
    if (!page.Object) return false;
    pages.emplace_back();
    if (!FImpl->Rasterise(page.Object, Settings, pages.back(), Error)) return false;
  }
  if (!WriteTIFF(pages, Settings.DPI, Settings.Options == roTIFFG4, Settings.MonoThreshold, Target)) {
    Error = "Image could not be written";
    return false;
  }
  return true;
}

// Writes the pages as one PDF of vector drawing, each at its own size. Output goes to Target as
// cairo makes it, so after a failure on a later page Target may already hold data.
bool TPDFRenderer::RenderPagesForPrinting(int32_t First, int32_t Last, folio::TStream& Target, std::string& Error) {
  if (First > Last) {
    Error = "No pages to print";
    return false;
  }
  TCairo cairo;
  // The size given here is only a start; each page sets its own before it is drawn.
  cairo.Surface = cairo_pdf_surface_create_for_stream(WriteToStream, &Target, 612, 792);
  cairo.Context = cairo_create(cairo.Surface);
  for (int32_t index = First; index <= Last; ++index) {
    TGObject<PopplerPage> page(FImpl->Page(index, Error));
    if (!page.Object) return false;
    double width = 0, height = 0;
    poppler_page_get_size(page.Object, &width, &height);
    if (!PageSizeUsable(width, height)) {
      Error = "Page size out of range";
      return false;
    }
    // cairo takes a new size only before anything is drawn on the current page, so this comes
    // right after the last cairo_show_page.
    cairo_pdf_surface_set_size(cairo.Surface, width, height);
    poppler_page_render_for_printing(page.Object, cairo.Context);
    cairo_show_page(cairo.Context);
  }
  cairo_surface_finish(cairo.Surface);
  if (cairo_surface_status(cairo.Surface) != CAIRO_STATUS_SUCCESS) {
    Error = "Print data could not be written";
    return false;
  }
  return true;
}

// Needs only the text reader, so it works without the drawing document, even where that could not
// be made.
std::u16string TPDFRenderer::ExtractText(int32_t PageIndex, int32_t Mode, const TTextCollectorSetup& Setup,
                                         std::string& Error) {
  if (!FImpl->Text) {
    Error = "No document to render";
    return {};
  }
  return FImpl->Text->PageText(PageIndex, Mode, Setup, Error);
}

// Null gives an empty string, and so does text that is not valid UTF-8, for which glib returns
// null. The length counts 16-bit units, so a character above U+FFFF adds 2.
std::u16string UTF8ToUTF16(const char* UTF8) {
  std::u16string out;
  if (!UTF8) return out;
  glong length = 0;
  gunichar2* wide = g_utf8_to_utf16(UTF8, -1, nullptr, &length, nullptr);
  if (wide) out.assign(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(length));
  g_free(wide);
  return out;
}

}  // namespace folio::pdf

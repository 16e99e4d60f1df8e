#pragma once
// The page renderer and text collector: one PDF file, handed over as its
// bytes, drawn by poppler through cairo into an image file (BMP, GIF, JPEG,
// PNG, TIFF, Group 4 TIFF, EPS, WMF, EMF, EMF+, HTML5) or read for its text.
// The engine's documents hand it the bytes they save; direct-access files
// hand it the file's bytes. No file is written on the way. Errors are never raised: every operation
// answers false (or empty text) and leaves its reason in Error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/render/RasterFileWriters.h"
#include "platform/Stream.h"
#include "platform/TextExtractionOptions.h"

namespace folio::pdf {

// What the Options argument of a rendering asks for.
enum TRenderOutput : int32_t {
  roBMP = 0,
  roJPEG = 1,
  roWMF = 2,
  roEMF = 3,
  roEPS = 4,
  roPNG = 5,
  roGIF = 6,
  roTIFF = 7,
  roEMFPlus = 8,
  roHTML5 = 9,
  roTIFFG4 = 10,
};

// The largest resolution and image the renderer accepts; larger requests are
// refused before anything is allocated.
inline constexpr double kMaxRenderDPI = 4800;
inline constexpr int64_t kMaxRenderPixels = int64_t{1} << 28;

struct TRenderSettings {
  int32_t Options = roPNG;
  double DPI = 72;
  int32_t JPEGQuality = 75;
  // Anti-aliasing of shapes and text.
  bool Smoothing = true;
  // Group 4 TIFF: with a threshold above 0, pixels whose channels sum below
  // 3 x threshold become black, else the usual mid-grey cut.
  int32_t MonoThreshold = 0;
  // The BMP resolution fields: DPI x 1000 / 25.4 rounded half to even, or
  // with the fraction dropped.
  bool TruncateBMPResolution = false;
  // PNG output: this colour (0xRRGGBB) becomes transparent.
  bool HasTransparentColor = false;
  uint32_t TransparentColor = 0xFFFFFF;
  // Draw the page as for printing (optional content by its print state).
  bool Printing = false;
};

// Where the text collector puts its positions: the caller's units and
// origin (0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right); x and
// y of a box are its corner nearest the origin's sides.
struct TTextCollectorSetup {
  int32_t Origin = 0;
  double UnitsPerPoint = 1;
  TTWKExtractionOptions Options;
};

// One image a page draws, as the image collector sees it: its pixels as
// drawn (a PNG file) and where its corners lie on the page as shown, in
// points from the bottom-left corner of its crop box turned by /Rotate.
// Rotated or sheared placements report the corners of the box around them.
struct TCollectedImage {
  int32_t Width = 0;
  int32_t Height = 0;
  // 24 (opaque) or 32 (with alpha).
  int32_t BitsPerPixel = 24;
  std::string PNGData;
  // x, y of the top-left, top-right, bottom-right and bottom-left corner.
  double Corners[8] = {};
};

class TPDFRenderer {
public:
  TPDFRenderer();
  ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  // Takes the file's bytes; false (Error set) when poppler cannot read them
  // or the password is not accepted.
  bool Open(std::string FileBytes, const std::string& Password, std::string& Error);
  int32_t PageCount() const;
  // The file it is open on; empty when it is not.
  const std::string& Bytes() const;

  // Page PageIndex (0-based) as a file of Settings.Options into Target.
  // The metafiles (WMF, EMF, dual EMF+) and the HTML5 page hold the page's
  // bitmap.
  bool RenderPage(int32_t PageIndex, const TRenderSettings& Settings, folio::TStream& Target, std::string& Error);
  // The page drawn on white at Settings.DPI (the Options are not used).
  bool RenderPageImage(int32_t PageIndex, const TRenderSettings& Settings, TRGBImage& Image, std::string& Error);
  // Page PageIndex as RenderPageImage draws it, blitted on the recording
  // canvas TargetDC (metafile/EmfCanvas.h) with its top-left corner at
  // OffsetX, OffsetY pixels. With ErasePage the page's white covers what
  // lies below; without it the page is laid over it (white leaves it as it
  // was). False (Error set) for a closed canvas, nothing drawn.
  bool RenderPageToCanvas(int32_t PageIndex, const TRenderSettings& Settings, uint32_t TargetDC, int32_t OffsetX,
                          int32_t OffsetY, bool ErasePage, std::string& Error);
  // The images page PageIndex draws, in drawing order.
  bool CollectImages(int32_t PageIndex, std::vector<TCollectedImage>& Images, std::string& Error);
  // Pages First .. Last (0-based) as one multi-page TIFF (Options 7 or 10).
  bool RenderPagesToTIFF(int32_t First, int32_t Last, const TRenderSettings& Settings, folio::TStream& Target,
                         std::string& Error);
  // Pages First .. Last as a PDF drawn for printing, for the print service.
  bool RenderPagesForPrinting(int32_t First, int32_t Last, folio::TStream& Target, std::string& Error);

  // The text of page PageIndex. Mode 0 to 2 (and any mode outside 0 to 8):
  // the text of the page's layers and the forms they draw, optional content
  // read as absent, text off the media box included, no annotation or field
  // appearance, in reading order as pdftotext gives it, lines ended by line
  // feeds and blocks by an empty line; Setup is not used. Modes 3 to 8: the
  // page over its media box as pdftotext reads it by default (text outside
  // the crop box included), its content with the appearances of its
  // annotations (form fields with their values; hidden annotations and
  // those not to be viewed left out), the optional content that the
  // document's default configuration shows, Setup applied (the area
  // included). 3 to 6: one
  // line per phrase (3, 5) or word (4, 6): x, y, width, height, font size,
  // then the text in double quotes; 5 and 6 add the advance of each
  // character, blank separated, in double quotes. 7: the page's text lines,
  // words joined by single blanks. 8: the raw text, the words in the order
  // the content draws them, a line feed where they leave the line. Words
  // are pdftotext's (see HorzScaleFactor).
  std::u16string ExtractText(int32_t PageIndex, int32_t Mode, const TTextCollectorSetup& Setup, std::string& Error);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The DPI argument is a resolution the renderer may allocate for.
bool RenderDPIAllowed(double DPI);

}  // namespace folio::pdf

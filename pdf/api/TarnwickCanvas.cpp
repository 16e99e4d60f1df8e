// The facade's canvas and metafile import: a recording canvas placed as a
// vector form on a new page, metafile files and streams imported as form
// images, and PostScript XObjects.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "metafile/EmfCanvas.h"
#include "pdf/api/Tarnwick.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Digest.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "platform/Codepage.h"
#include "platform/Stream.h"

namespace folio::pdf {

namespace {

constexpr int32_t kHelvetica = 4;

}  // namespace

uint32_t TTarnwick::GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight) {
  return Trap(
      [&]() -> uint32_t {
        FLastErrorCode = teNone;
        // An open recording is discarded, whatever comes next.
        if (FMetafileCanvas != 0) metafile::CloseCanvas(FMetafileCanvas);
        FMetafileCanvas = 0;
        FMetafileWidth = FMetafileHeight = 0;
        if (CanvasWidth <= 0 || CanvasHeight <= 0) return 0;
        const int32_t side = std::max(CanvasWidth, CanvasHeight);
        FMetafileCanvas = metafile::OpenCanvas(side, side);
        if (FMetafileCanvas == 0) return 0;
        FMetafileWidth = CanvasWidth;
        FMetafileHeight = CanvasHeight;
        return FMetafileCanvas;
      },
      0);
}

int32_t TTarnwick::PlaceCanvas(double DPI, int32_t Options, bool NewDocument) {
  FLastErrorCode = teNone;
  // A DPI that gives no page size changes nothing; the recording stays.
  if (FMetafileCanvas == 0 || !std::isfinite(DPI) || DPI <= 0) return 0;
  // The recording ends with this call, whatever follows.
  const metafile::TCanvasDC canvas = std::exchange(FMetafileCanvas, 0);
  const double width = FMetafileWidth / DPI * 72;
  const double height = FMetafileHeight / DPI * 72;

  // A new document joins the facade only once the drawing is converted, so
  // that a failure makes and selects none. Helvetica comes first, as it
  // would by AddStandardFont before the conversion.
  std::unique_ptr<TPDFDocument> fresh;
  TPDFFont* helvetica = nullptr;
  if (NewDocument) {
    fresh = Trap([this] { return MakeBlankDocument(); }, nullptr);
    if (fresh) helvetica = Trap([&] { return fresh->NewStdFont(static_cast<TPDFStdFont>(kHelvetica)); }, nullptr);
  }
  // The conversion starts by completing the metafile, which fails for a
  // drawing too large for a metafile's 32-bit fields (a frame in 0.01 mm
  // holds at most about 81 million pixels): the new document goes with it.
  const std::optional<std::vector<uint8_t>> emf = metafile::CloseCanvas(canvas);
  if (!emf || (NewDocument && !helvetica)) return 0;
  TPDFDocument& doc = fresh ? *fresh : *FSelDoc;
  int32_t option = Options;
  if (Options >= 2 && Options <= (NewDocument ? 3 : 4)) {
    doc.FCompressFonts = 1;
    if (Options >= 3) doc.FNoEmbedFontList = FNoEmbedFontList;
    if (Options == 4) doc.FUseExistingFonts = 1;
    option = 1;
  }
  // LoadFromCanvasDC with -1 rasterises through the general image import;
  // any other option, and every option of NewPageFromCanvasDC, goes to the
  // metafile converter.
  const bool rasterise = NewDocument && Options == -1;
  TPDFImage* image = Trap(
      [&] {
        if (rasterise) {
          folio::TMemoryStream stream(std::string(emf->begin(), emf->end()));
          return doc.NewImageFromStream(stream, -1, doc.FCompressImages);
        }
        return doc.NewImageFromMetafile(std::span<const uint8_t>(emf->data(), emf->size()), option,
                                        doc.FCompressImages);
      },
      nullptr);
  doc.ClearNoEmbedFontList();
  if (!image) return 0;
  if (fresh) {
    AdoptDocument(std::move(fresh), true);
    AdoptFont(helvetica);
  } else if (NewPage() == 0) {
    return 0;
  }
  SetPageSizeInPoints(width, height);
  // The square drawing from the page's top-left corner; what lies beyond
  // the canvas size falls outside the page.
  Tree().UseImage(*image);
  const double side = std::max(width, height);
  Painter().DrawImage(*image, 0, height, side, side);
  return 1;
}

int32_t TTarnwick::NewPageFromCanvasDC(double DPI, int32_t Options) {
  return Trap([&]() -> int32_t { return PlaceCanvas(DPI, Options, false); }, 0);
}

int32_t TTarnwick::LoadFromCanvasDC(double DPI, int32_t Options) {
  return Trap([&]() -> int32_t { return PlaceCanvas(DPI, Options, true); }, 0);
}

TTarnwickID TTarnwick::ImportEMFFromStream(folio::TStream& InStream, int32_t FontOptions, int32_t GeneralOptions) {
  return Trap(
      [&]() -> TTarnwickID {
        FLastErrorCode = teNone;
        if (GeneralOptions == 1) FSelDoc->ImageGDIPlusSettings = FGDIPlusSettings;
        TPDFImage* image =
            Trap([&] { return FSelDoc->NewEMFFromStream(InStream, FontOptions, GeneralOptions); }, nullptr);
        if (!image) return 0;
        FSelImage = image;
        return IDForObject(image, FSelDoc);
      },
      0);
}

TTarnwickID TTarnwick::ImportEMFFromFile(const std::u16string& FileName, int32_t FontOptions, int32_t GeneralOptions) {
  return Trap(
      [&]() -> TTarnwickID {
        std::unique_ptr<TTarnwickWideFileStream> file = OpenWideFileForReading(FileName);
        if (!file) return 0;
        return ImportEMFFromStream(*file, FontOptions, GeneralOptions);
      },
      0);
}

TTarnwickID TTarnwick::NewPostScriptXObject(const std::u16string& PS) {
  return Trap(
      [&]() -> TTarnwickID {
        FLastErrorCode = teNone;
        const std::string text = TrimAnsi(folio::WideToAnsiLossy(PS)) + "\n";
        TPDFIndRef* ref = Trap([&] { return FSelDoc->NewPostScriptXObject(text); }, nullptr);
        return ref ? IDForObject(ref, FSelDoc) : 0;
      },
      0);
}

int32_t TTarnwick::DrawPostScriptXObject(TTarnwickID PSRef) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        auto* ref = dynamic_cast<TPDFIndRef*>(ObjectForID(PSRef));
        if (!ref) return 0;
        const std::string name = MD5DigestToHex(MD5OfString(IntToStrAnsi(PSRef)));
        Tree().UseXObject(name, ref);
        Painter().DrawPSXObject(name);
        return 1;
      },
      0);
}

}  // namespace folio::pdf

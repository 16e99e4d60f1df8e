#pragma once
// Pages of a file opened for direct access handed to the page renderer and
// the text collector (pdf/render/): the renderer reads the file's bytes, by
// default the file as the document holds it now, its changes written in,
// and the password the file was opened with. Nothing here raises; failures
// answer false (or empty text) with the renderer's reason in RenderError.
#include <cstdint>
#include <memory>
#include <string>

#include "pdf/content/Bitmap.h"
#include "pdf/core/ExtractionOptions.h"
#include "pdf/core/GDIPlusSettings.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/render/PageRenderer.h"
#include "pdf/render/PrintService.h"
#include "platform/Stream.h"

namespace folio::pdf {

// What a direct-access document keeps for its hand-offs: the renderer
// opened on the bytes last handed over, with the fonts and pages it has
// read, reused while the bytes and the password stay the same.
class TPDFFontCollection {
public:
  // The renderer over FileBytes; nil with Error when they cannot be read.
  TPDFRenderer* Renderer(std::string FileBytes, const std::string& Password, std::string& Error);

private:
  std::unique_ptr<TPDFRenderer> FRenderer;
  std::string FPassword;
};

// A caller's text funnel: the mode and collector set-up it asks for, and
// the text a hand-off leaves in it.
struct TPDFTextFunnel {
  // As TPDFRenderer::ExtractText: 3 to 6 positioned text, 7 lines, 8 raw.
  int32_t Mode = 3;
  TTextCollectorSetup Setup;
  std::u16string Text;
};

// The file with the document's change list written in, each node of the
// page tree counting the pages it holds.
std::string SmartDocumentBytes(TSmartPDFDocument& Doc);

// Page PageRef as a file of Options (see TRenderOutput) at DPI; the BMP
// resolution fields are rounded half to even. Password unlocks an
// encrypted file (by default the one it was opened with); FileBytes, when
// not empty, are the file to read.
bool RenderSmartPageToStream(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options, double DPI,
                             int32_t JPEGQuality, const TGDIPlusSettings& Settings, folio::TStream& Target,
                             std::string& RenderError, const std::string& Password = {}, std::string FileBytes = {});
// The same with the renderer's settings as the caller made them.
bool RenderSmartPageToStream(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, const TRenderSettings& Settings,
                             folio::TStream& Target, std::string& RenderError, const std::string& Password = {},
                             std::string FileBytes = {});
// The file as SmartDocumentBytes makes it, with page PageRef's CropBox
// replaced by its box BoxIndex (1 MediaBox, 3 BleedBox, 4 TrimBox, 5
// ArtBox, a missing one falling back as GetPageBox does); empty for the
// crop box itself (2), another index or an unknown page, meaning the file
// as it is.
std::string SmartDocumentBytesWithBox(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t BoxIndex);
// The page's bitmap at DPI drawn on the recording canvas TargetDC
// (metafile/EmfCanvas.h) with its top-left corner at OffsetX, OffsetY
// pixels. With ErasePage the page's white covers what lies below; without
// it the page is laid over it (white leaves it as it was).
bool RenderSmartPageToDC(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double DPI,
                         const TGDIPlusSettings& Settings, uint32_t TargetDC, std::string& RenderError, int32_t OffsetX,
                         int32_t OffsetY, bool ErasePage);
// The same through the Cairo renderer, with its default settings. The
// renderer links its own cairo, so CairoFileName chooses nothing.
bool RenderSmartPageToCairoDC(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double DPI,
                              const std::u16string& CairoFileName, uint32_t TargetDC, std::string& RenderError,
                              int32_t OffsetX, int32_t OffsetY, bool ErasePage);
// Pages StartPage .. EndPage (1-based) drawn for printing and sent as one
// job; Options' page scaling is added to the job's options. The job's id,
// 0 with RenderError when nothing was printed (EndPage below StartPage
// included).
int32_t RenderSmartPagesToPrinter(TSmartPDFDocument& Doc, const TPrintJob& Job, int32_t StartPage, int32_t EndPage,
                                  int32_t Options, std::string& RenderError);
// The part of the page from Left to Left + Width and from Top - Height to
// Top (points, y upwards) at DPI into BM (24 bits): the page's own CropBox
// is that area while the page is rendered and is left as it was.
bool RenderSmartPageAreaToBitmap(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double Left, double Top,
                                 double Width, double Height, double DPI, TPDFBitmap& BM,
                                 const TGDIPlusSettings& Settings, std::string& RenderError);
// The text of page PageRef (modes as TPDFRenderer::ExtractText; 1 counts as
// 2, 7 ignores font, colour and blocks), positions in points from the
// bottom-left corner.
std::u16string ExtractSmartPageText(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options,
                                    const TTWKExtractionOptions& ExtractOptions, const std::string& Password,
                                    std::string FileBytes, std::string& RenderError);
// The page's text as Funnel asks for it, into Funnel.Text.
bool ExtractSmartPageTextToFunnel(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, TPDFTextFunnel& Funnel,
                                  std::string& RenderError);

}  // namespace folio::pdf

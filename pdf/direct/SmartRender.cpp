// Direct-access pages through the page renderer and the text collector.
#include "pdf/direct/SmartRender.h"

#include "pdf/render/PageRenderer.h"

namespace folio::pdf {

namespace {

// The renderer over the file's bytes; false with RenderError.
bool OpenSmartRenderer(TSmartPDFDocument& Doc, const std::string& Password, std::string FileBytes,
                       TPDFRenderer& Renderer, std::string& RenderError) {
  if (FileBytes.empty()) FileBytes = SmartDocumentBytes(Doc);
  if (FileBytes.empty()) {
    RenderError = "The file could not be read for rendering";
    return false;
  }
  return Renderer.Open(std::move(FileBytes), Password, RenderError);
}

}  // namespace

int32_t SmartPageNumber(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef) {
  if (!PageRef) return 0;
  const int32_t count = Doc.PageCount();
  for (int32_t page = 1; page <= count; ++page) {
    const TPDFIndRef* ref = Doc.FindPage(page);
    if (ref && ref->ObjNum == PageRef->ObjNum && ref->GenNum == PageRef->GenNum) return page;
  }
  return 0;
}

std::string SmartDocumentBytes(TSmartPDFDocument& Doc) {
  folio::TMemoryStream stream;
  try {
    TSmartPDFWriter writer(stream);
    RewriteSmartDocument(Doc, writer);
  } catch (const std::exception&) {
    return {};
  }
  return stream.TakeDataString();
}

bool RenderSmartPageToStream(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options, double DPI,
                             int32_t JPEGQuality, const TGDIPlusSettings& Settings, folio::TStream& Target,
                             std::string& RenderError, const std::string& Password, std::string FileBytes) {
  RenderError.clear();
  if (!RenderDPIAllowed(DPI)) {
    RenderError = "Resolution out of range";
    return false;
  }
  const int32_t page = SmartPageNumber(Doc, PageRef);
  if (page == 0) {
    RenderError = "Page not found";
    return false;
  }
  TPDFRenderer renderer;
  if (!OpenSmartRenderer(Doc, Password, std::move(FileBytes), renderer, RenderError)) return false;
  TRenderSettings settings;
  settings.Options = Options;
  settings.DPI = DPI;
  settings.JPEGQuality = JPEGQuality;
  settings.Smoothing = Settings.Smoothing;
  settings.MonoThreshold = Settings.MonoThreshold;
  return renderer.RenderPage(page - 1, settings, Target, RenderError);
}

std::u16string ExtractSmartPageText(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options,
                                    const TTWKExtractionOptions& ExtractOptions, const std::string& Password,
                                    std::string FileBytes, std::string& RenderError) {
  const int32_t page = SmartPageNumber(Doc, PageRef);
  if (page == 0) {
    RenderError = "Page not found";
    return {};
  }
  TPDFRenderer renderer;
  if (!OpenSmartRenderer(Doc, Password, std::move(FileBytes), renderer, RenderError)) return {};
  const int32_t mode = Options == 1 ? 2 : Options;
  return renderer.ExtractText(page - 1, mode, CollectorSetupOf(ExtractOptions, mode), RenderError);
}

}  // namespace folio::pdf

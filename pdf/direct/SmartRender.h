#pragma once
// Pages of a file opened for direct access handed to the page renderer and
// the text collector (pdf/render/): the renderer reads the file's bytes, by
// default the file as the document holds it now, its changes written in.
// Nothing here raises; failures answer false (or empty text) with the
// renderer's reason in RenderError.
#include <cstdint>
#include <string>

#include "pdf/core/ExtractionOptions.h"
#include "pdf/core/GDIPlusSettings.h"
#include "pdf/direct/SmartDocument.h"
#include "platform/Stream.h"

namespace folio::pdf {

// The 1-based number of the page PageRef names; 0 when it names none.
int32_t SmartPageNumber(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef);
// The file with the document's change list written in.
std::string SmartDocumentBytes(TSmartPDFDocument& Doc);

// Page PageRef as an image file of Options (see TRenderOutput) at DPI; the
// BMP resolution fields are rounded half to even. Password unlocks an
// encrypted file; FileBytes, when not empty, are the file to read.
bool RenderSmartPageToStream(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options, double DPI,
                             int32_t JPEGQuality, const TGDIPlusSettings& Settings, folio::TStream& Target,
                             std::string& RenderError, const std::string& Password = {}, std::string FileBytes = {});
// The text of page PageRef (modes as TPDFRenderer::ExtractText; 1 counts as
// 2, 7 ignores font, colour and blocks), positions in points from the
// bottom-left corner.
std::u16string ExtractSmartPageText(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options,
                                    const TTWKExtractionOptions& ExtractOptions, const std::string& Password,
                                    std::string FileBytes, std::string& RenderError);

}  // namespace folio::pdf

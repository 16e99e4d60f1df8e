#pragma once
// What the renderer's files share over poppler; only pdf/render includes it.
#include <poppler.h>

#include <string>

#include "pdf/render/PageRenderer.h"

namespace folio::pdf {

// UTF-8 from glib to UTF-16; empty for nil or bad UTF-8.
std::u16string UTF8ToUTF16(const char* UTF8);
// The text of a page as TPDFRenderer::ExtractText gives it.
std::u16string ExtractPopplerText(PopplerPage* Page, int32_t Mode, const TTextCollectorSetup& Setup);

}  // namespace folio::pdf

#pragma once
#include <cstdint>

#include "platform/TextExtractionOptions.h"

namespace folio::pdf {

struct TTextCollectorSetup;

using folio::TTWKExtractionOptions;

// The text collector's set-up for extraction mode Mode (7, the text lines,
// also ignores font, colour, blocks and descenders); positions in points
// from the bottom-left corner. Defined in DocumentRender.cpp.
TTextCollectorSetup CollectorSetupOf(const TTWKExtractionOptions& Options, int32_t Mode);

}  // namespace folio::pdf

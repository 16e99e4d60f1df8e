#pragma once
#include <string>

namespace folio::imaging::test {

// Writes a 384 x 256 pixel drawing (a stroked rectangle, an ellipse, a
// triangle, a word of text) as an EMF through libEMF; false when it fails.
bool WriteLibEmfDrawing(const std::string& Path);

}  // namespace folio::imaging::test

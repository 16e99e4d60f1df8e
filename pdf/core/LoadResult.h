#pragma once
namespace folio::pdf {

// The result of loading a document.
enum class TTWKLoadResult { lrOkay = 0, lrWrongPassword = 1, lrError = 2 };

}  // namespace folio::pdf

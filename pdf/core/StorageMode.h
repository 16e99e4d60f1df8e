#pragma once
namespace folio::pdf {

// How a catalog or information value is stored: a literal string, a stream
// object, or a Flate-compressed stream object.
enum class TPDFStorageMode { smString = 0, smStream = 1, smCompressedStream = 2 };

}  // namespace folio::pdf

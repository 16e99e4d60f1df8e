#pragma once
// The GIF LZW decoder, and a byte buffer that grows in steps.
#include <cstdint>
#include <memory>

#include "platform/Stream.h"

namespace folio::imaging {

// A byte buffer that grows in steps of BlockSize bytes.
class TPxByteArray {
public:
  explicit TPxByteArray(int64_t InitBlockSize);

  int64_t Size() const { return fSize; }
  // Growing within the allocation only moves the size; growing beyond it
  // reallocates Value + BlockSize bytes, as does shrinking by more than
  // BlockSize below the allocation. The content up to the smaller size stays.
  void SetSize(int64_t Value);
  int64_t BlockSize() const { return fBlockSize; }
  uint8_t* Data() { return fData.get(); }
  const uint8_t* Data() const { return fData.get(); }

  void AddByte(uint8_t Value);
  // Back to an empty buffer of BlockSize bytes.
  void Clear();
  // Appends up to Count bytes read from Stream; the bytes read.
  int64_t AppendFromStream(folio::TStream& Stream, int64_t Count);

private:
  void Reallocate(int64_t Bytes);

  int64_t fSize = 0;
  int64_t fRSize = 0;
  int64_t fBlockSize = 0;
  std::unique_ptr<uint8_t[]> fData;
};

// Decodes the frame whose minimum-code-size byte is at Stream's position
// into Buffer (Width x Height palette indices, one byte each; interlaced
// frames are put in their row order), reading its data sub-blocks as the
// codes need them. Afterwards the stream is past the frame's data
// sub-blocks, or back at the code-size byte when the code size or the codes
// are invalid. Pixels the data do not reach keep their values.
void DecodeGifLzw(folio::TStream& Stream, int Height, int Width, bool Interlaced, uint8_t* Buffer);

}  // namespace folio::imaging

#pragma once
// The GIF reader (GIF87a and GIF89a): one frame at its own size, the frame
// count, and the file-level frame operations.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Decodes frame fGIF_ImageIndex of the GIF at Stream's position into Bitmap
// at the frame's own size (px1g for a black and white frame, px8p with
// IsNativePixelFormat, px24RGB otherwise) and counts the file's frames into
// FrameCount and the image count of Params. The frame's place on the
// logical screen, the screen, its delay and disposal method go to the GIF
// fields of Params; comments of the whole file to fGIF_Comments, as the
// code page spells them. A frame of no width or height leaves Bitmap
// empty. With the frame's transparent colour in use (and
// IgnoreTransparency false) Mask receives an 8-bit mask, 0 at the
// transparent pixels, unless no pixel is transparent. Colours a frame has
// no table entry for are black.
// Not a GIF, no block after the header, invalid LZW data, a frame larger
// than its data can fill or one that cannot be held set the abort flag;
// nothing is raised. HeaderOnly fills Params without decoding pixels.
//
// Index (optional) speeds up reading one stream frame after frame: a read
// that goes through the whole file, where *Index holds no complete index,
// leaves in it where each frame's blocks start; later reads of the same file
// (from the same position) with that index go straight to the frame asked
// for, its header alone too, with the same result.
struct TGifFrameIndex {
  bool Complete = false;
  std::vector<int64_t> Starts;  // of each frame's blocks, from the file's first byte
  std::vector<std::u16string> Comments;
};
void ReadGifStream(folio::TStream& Stream, TPxBitmap& Bitmap, int& FrameCount, TIOParamsVals& Params,
                   TProgressRec& Progress, bool HeaderOnly, std::unique_ptr<TPxMask>& Mask, bool IgnoreTransparency,
                   std::shared_ptr<const TGifFrameIndex>* Index = nullptr);

// The container format of the frame whose header Params holds: px1g for a
// black and white frame, px8p with IsNativePixelFormat, px24RGB otherwise.
TPxPixelFormat GifFrameFormat(const TIOParamsVals& Params);

// Copies the GIF file without frame DropIndex (-1: none) into memory and,
// with Save, replaces the file with the copy (version "89a"). The number of
// frames copied; 0 when the file is no GIF. File errors raise.
int CountGifFrames(const std::u16string& FileName, int DropIndex, bool Save);

// Whether the first block after the global colour table is the Netscape
// looping extension. File errors raise.
bool IsAnimatedGif(const std::u16string& FileName);

// Copies min(Count, bytes left in Source) bytes from Source to Dest.
void CopyGifBytes(folio::TStream& Dest, folio::TStream& Source, int64_t Count);

}  // namespace folio::imaging

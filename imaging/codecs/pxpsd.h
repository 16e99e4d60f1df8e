#pragma once
// The Photoshop document reader (PSD, format version 1): the header, the
// colour table of indexed images, the image resources the image layer uses
// (resolution, IPTC, thumbnail, ICC profile, transparent index, XMP), the
// layers with their channels, and the merged image. Pixels come raw or
// PackBits-compressed; layer channels may also be zip-compressed, with or
// without prediction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::imaging {

// One layer of a document, or the user mask that follows its layer in a
// layer list.
struct TPxLayer {
  int PosX = 0;            // the layer's left edge in the document
  int PosY = 0;            // its top edge
  int Transparency = 255;  // its opacity byte
  std::string Name;
  bool Visible = true;
  bool Cropped = false;  // the clipping byte is 0
  bool IsMask = false;
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
};
using TPxLayerList = std::vector<std::unique_ptr<TPxLayer>>;

// What a PSD read holds beside its pictures: the buffer it reads the file
// through and the read's base (ReadBaseBytes); its weight counts them.
int64_t PsdReadBaseBytes();

// Reads the document at the stream's position into Bitmap (nullptr: the
// parameters only) and Params. Layers (nullptr: none wanted) receives the
// layers when the document has fewer than two or LoadLayers is set; the
// merged image is read unless LoadLayers is set and layers were delivered,
// or Params ask for the thumbnail (then the document's thumbnail resource,
// which is read only then, takes its place, kept in Params' EXIF bitmap).
// Unless Params ask for the native pixel format, every picture but 1-bit
// ones ends as px24RGB. Failure sets Progress' abort flag; nothing raises.
void ReadPsdStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TPxLayerList* Layers, bool LoadLayers,
                   TProgressRec& Progress);

}  // namespace folio::imaging

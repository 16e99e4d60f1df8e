#pragma once
// The images a page draws, as the image collector of the page renderer
// (pdf/render/) reports them: each one's pixels as drawn, a PNG file, and
// the four corners of its placement. Documents and direct-access files own
// the lists they hand out until they are released.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFRenderer;

// The kinds of image data an item can hold (property 400).
enum TPDFImageListItemType : int32_t { itUnknown = 0, itJPEG = 1, itBMP = 2, itTIFF = 3, itPNG = 4 };

struct TPDFImageListItem {
  int32_t ImageType = itUnknown;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  std::string Data;
  // Points from the page's bottom-left corner: x, y of the top-left,
  // top-right, bottom-right and bottom-left corner.
  double Corners[8] = {};
};

class TPDFImageList : public TObject {
public:
  std::vector<TPDFImageListItem> Items;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // 400 the image type, 401 pixel width, 402 pixel height, 403 bits per
  // pixel, 404 the colour space (1: RGB, the only one the data hold); 0 for
  // other ids or an index (from 1) outside the list.
  int32_t IntProperty(int32_t Index, int32_t PropertyID) const;
  // 501 .. 508: x and y of the top-left, top-right, bottom-right and
  // bottom-left corner in points; 0 otherwise.
  double DblProperty(int32_t Index, int32_t PropertyID) const;
  // The image's bytes; empty outside the list.
  std::string Data(int32_t Index) const;

  // Fills the list with the images page PageIndex (0-based) of the file
  // Renderer holds draws; false with Error when the page cannot be read.
  bool Collect(TPDFRenderer& Renderer, int32_t PageIndex, std::string& Error);

private:
  const TPDFImageListItem* Item(int32_t Index) const;
};

}  // namespace folio::pdf

#pragma once
// The images a page draws, as the image collector of the page renderer
// (pdf/render/) reports them: each one's pixels as drawn, a PNG file, and
// the four corners of its placement. Documents and direct-access files own
// the lists they hand out until they are released.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/ContentSplitter.h"
#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFRenderer;
class TPDFDictionary;
class TPDFObject;
class TPDFIndRef;

// x, y of an image's top-left, top-right, bottom-right and bottom-left
// corner, as the items below hold them.
using TImageCorners = std::array<double, 8>;

// Where content draws an image of Width by Height pixels.
struct TImagePlacement {
  TImageCorners Corners{};
  int32_t Width = 0;
  int32_t Height = 0;
};

// The placement of each image Content draws, in drawing order, the images of
// the form XObjects it draws included, in the page's own space: the user
// space its content starts in, before /Rotate turns the page and whatever
// its boxes are, where the caller's positions are taken too. Resources are
// the content's and Find gives a reference's object. Forms nested too deep
// or drawing themselves are left out, and the walk ends after 100,000 draws.
std::vector<TImagePlacement> ImagePlacementsOfContent(std::string_view Content, TPDFDictionary* Resources,
                                                      const std::function<TPDFObject*(const TPDFIndRef*)>& Find);

// The matrix that takes points of a page as shown, from the bottom-left
// corner of its crop box (Left, Bottom, Width, Height in the page's space)
// turned by Rotate degrees clockwise, back to the page's own space. Rotate
// counts as its remainder of 360 and as 0 when that is no quarter turn.
TContentMatrix ShownPageToPageSpace(double Left, double Bottom, double Width, double Height, int32_t Rotate);

// The kinds of image data an item can hold (property 400).
enum TPDFImageListItemType : int32_t { itUnknown = 0, itJPEG = 1, itBMP = 2, itTIFF = 3, itPNG = 4 };

struct TPDFImageListItem {
  int32_t ImageType = itUnknown;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  std::string Data;
  // Points in the page's own space (see ImagePlacementsOfContent): x, y of
  // the image's top-left, top-right, bottom-right and bottom-left corner.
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
  // The renderer knows only an upright box for an image: each image takes
  // the corners of the next of Placed (ImagePlacementsOfContent, in the
  // same drawing order) of its pixel size, so turned and sheared images get
  // their own; an image none is left for keeps the box, taken to the page's
  // own space by ShownToPage (ShownPageToPageSpace of the page).
  bool Collect(TPDFRenderer& Renderer, int32_t PageIndex, std::string& Error,
               const std::vector<TImagePlacement>& Placed, const TContentMatrix& ShownToPage);

private:
  const TPDFImageListItem* Item(int32_t Index) const;
};

}  // namespace folio::pdf

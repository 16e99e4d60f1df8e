// Image lists filled by the page renderer's image collector.
#include "pdf/core/ImageList.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "pdf/core/ContentSplitter.h"
#include "pdf/core/Structure.h"
#include "pdf/render/PageRenderer.h"

namespace folio::pdf {

namespace {

constexpr TContentMatrix kIdentity = {1, 0, 0, 1, 0, 0};

// The point (X, Y) under the matrix M.
std::pair<double, double> PointUnder(const TContentMatrix& M, double X, double Y) {
  return {M[0] * X + M[2] * Y + M[4], M[1] * X + M[3] * Y + M[5]};
}

// Forms inside forms deeper than this are not walked.
constexpr int kMaxFormNesting = 32;
// The walk ends after this many draws: forms that draw forms several times
// over multiply their draws with every level.
constexpr size_t kMaxWalkedDraws = 100000;
// The image placements of a content stream and the forms it draws.
class TImagePlacementWalk {
public:
  explicit TImagePlacementWalk(const std::function<TPDFObject*(const TPDFIndRef*)>& Find) : FFind(Find) {}

  // Draws are those of a content under the identity matrix; Start is the
  // matrix the content is drawn with.
  void Walk(const std::vector<TContentDraw>& Draws, TPDFDictionary* Resources, const TContentMatrix& Start, int Depth) {
    for (const TContentDraw& draw : Draws) {
      if (++FWalked > kMaxWalkedDraws) return;
      const TContentMatrix matrix = ConcatMatrix(draw.Matrix, Start);
      if (draw.XObjectName.empty()) {
        Placements.push_back({UnitSquareUnder(matrix), draw.InlineWidth, draw.InlineHeight});
        continue;
      }
      auto* objects =
          Resources ? dynamic_cast<TPDFDictionary*>(Followed(Resources->FindValueByKeyName("XObject"))) : nullptr;
      auto* stream =
          objects ? dynamic_cast<TPDFStream*>(Followed(objects->FindValueByKeyName(draw.XObjectName))) : nullptr;
      if (!stream) continue;
      TPDFDictionary* dict = stream->Dictionary();
      const std::string subtype = dict->StringValue("Subtype");
      if (subtype == "Image") {
        Placements.push_back({UnitSquareUnder(matrix), dict->IntValue("Width"), dict->IntValue("Height")});
      } else if (subtype == "Form" && Depth < kMaxFormNesting &&
                 std::find(FOpen.begin(), FOpen.end(), stream) == FOpen.end()) {
        // A form without resources takes those of the content drawing it.
        auto* own = dynamic_cast<TPDFDictionary*>(Followed(dict->FindValueByKeyName("Resources")));
        FOpen.push_back(stream);
        Walk(DrawsOfForm(*stream), own ? own : Resources, ConcatMatrix(FormMatrix(*dict), matrix), Depth + 1);
        FOpen.pop_back();
      }
    }
  }

  std::vector<TImagePlacement> Placements;

private:
  TPDFObject* Followed(TPDFObject* Value) const {
    const auto* ref = dynamic_cast<const TPDFIndRef*>(Value);
    return ref ? FFind(ref) : Value;
  }

  // A form drawn again is read once; damaged data draw what was decoded of
  // them, as the renderer draws it.
  const std::vector<TContentDraw>& DrawsOfForm(TPDFStream& Form) {
    const auto known = FFormDraws.find(&Form);
    if (known != FFormDraws.end()) return known->second;
    return FFormDraws.emplace(&Form, ContentDraws(Form.GetDecodedStream(), kIdentity)).first->second;
  }

  TContentMatrix FormMatrix(const TPDFDictionary& Dict) const {
    TContentMatrix matrix = kIdentity;
    const auto* array = dynamic_cast<const TPDFArray*>(Followed(Dict.FindValueByKeyName("Matrix")));
    if (!array || array->Count() != 6) return matrix;
    for (int32_t i = 0; i < 6; ++i) {
      const auto* number = dynamic_cast<const TPDFNumeric*>(Followed(array->GetItem(i)));
      if (!number || !std::isfinite(number->AsDouble())) return kIdentity;
      matrix[static_cast<size_t>(i)] = number->AsDouble();
    }
    return matrix;
  }

  // An image fills the unit square of its matrix, its first row at the top.
  static TImageCorners UnitSquareUnder(const TContentMatrix& M) {
    const auto [x1, y1] = PointUnder(M, 0, 1);
    const auto [x2, y2] = PointUnder(M, 1, 1);
    const auto [x3, y3] = PointUnder(M, 1, 0);
    const auto [x4, y4] = PointUnder(M, 0, 0);
    return {x1, y1, x2, y2, x3, y3, x4, y4};
  }

  const std::function<TPDFObject*(const TPDFIndRef*)>& FFind;
  std::vector<const TPDFStream*> FOpen;
  std::unordered_map<const TPDFStream*, std::vector<TContentDraw>> FFormDraws;
  size_t FWalked = 0;
};

}  // namespace

std::vector<TImagePlacement> ImagePlacementsOfContent(std::string_view Content, TPDFDictionary* Resources,
                                                      const std::function<TPDFObject*(const TPDFIndRef*)>& Find) {
  TImagePlacementWalk walk(Find);
  walk.Walk(ContentDraws(Content, kIdentity), Resources, kIdentity, 0);
  return std::move(walk.Placements);
}

TContentMatrix ShownPageToPageSpace(double Left, double Bottom, double Width, double Height, int32_t Rotate) {
  switch ((Rotate % 360 + 360) % 360) {
    case 90:  // shown x runs up the page, shown y leftwards from its right edge
      return {0, 1, -1, 0, Left + Width, Bottom};
    case 180:
      return {-1, 0, 0, -1, Left + Width, Bottom + Height};
    case 270:  // shown x runs down the page from its top, shown y rightwards
      return {0, -1, 1, 0, Left, Bottom + Height};
    default:
      return {1, 0, 0, 1, Left, Bottom};
  }
}

const TPDFImageListItem* TPDFImageList::Item(int32_t Index) const {
  if (Index < 1 || Index > Count()) return nullptr;
  return &Items[static_cast<size_t>(Index - 1)];
}

int32_t TPDFImageList::IntProperty(int32_t Index, int32_t PropertyID) const {
  const TPDFImageListItem* item = Item(Index);
  if (!item) return 0;
  switch (PropertyID) {
    case 400:
      return item->ImageType & 0x7F;
    case 401:
      return item->Width;
    case 402:
      return item->Height;
    case 403:
      return item->BitsPerPixel;
    case 404:
      return 1;
    default:
      return 0;
  }
}

double TPDFImageList::DblProperty(int32_t Index, int32_t PropertyID) const {
  const TPDFImageListItem* item = Item(Index);
  if (!item || PropertyID < 501 || PropertyID > 508) return 0;
  return item->Corners[PropertyID - 501];
}

std::string TPDFImageList::Data(int32_t Index) const {
  const TPDFImageListItem* item = Item(Index);
  return item ? item->Data : std::string();
}

bool TPDFImageList::Collect(TPDFRenderer& Renderer, int32_t PageIndex, std::string& Error,
                            const std::vector<TImagePlacement>& Placed, const TContentMatrix& ShownToPage) {
  std::vector<TCollectedImage> images;
  if (!Renderer.CollectImages(PageIndex, images, Error)) return false;
  auto next = Placed.begin();
  for (TCollectedImage& image : images) {
    TPDFImageListItem item;
    item.ImageType = image.PNGData.empty() ? itUnknown : itPNG;
    item.Width = image.Width;
    item.Height = image.Height;
    item.BitsPerPixel = image.BitsPerPixel;
    item.Data = std::move(image.PNGData);
    const auto placed = std::find_if(next, Placed.end(), [&item](const TImagePlacement& placement) {
      return placement.Width == item.Width && placement.Height == item.Height;
    });
    if (placed != Placed.end()) {
      std::copy(placed->Corners.begin(), placed->Corners.end(), item.Corners);
      next = placed + 1;
    } else {
      // A quarter turn keeps the shown box upright in the page's space, with
      // other corners on top.
      const auto [x1, y1] = PointUnder(ShownToPage, image.Corners[0], image.Corners[1]);
      const auto [x2, y2] = PointUnder(ShownToPage, image.Corners[4], image.Corners[5]);
      const double left = std::min(x1, x2), right = std::max(x1, x2);
      const double bottom = std::min(y1, y2), top = std::max(y1, y2);
      const double corners[8] = {left, top, right, top, right, bottom, left, bottom};
      std::copy(std::begin(corners), std::end(corners), item.Corners);
    }
    Items.push_back(std::move(item));
  }
  return true;
}

}  // namespace folio::pdf

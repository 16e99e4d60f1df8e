// Image lists filled by the page renderer's image collector.
#include "pdf/core/ImageList.h"

#include "pdf/render/PageRenderer.h"

namespace folio::pdf {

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

bool TPDFImageList::Collect(TPDFRenderer& Renderer, int32_t PageIndex, std::string& Error) {
  std::vector<TCollectedImage> images;
  if (!Renderer.CollectImages(PageIndex, images, Error)) return false;
  for (TCollectedImage& image : images) {
    TPDFImageListItem item;
    item.ImageType = image.PNGData.empty() ? itUnknown : itPNG;
    item.Width = image.Width;
    item.Height = image.Height;
    item.BitsPerPixel = image.BitsPerPixel;
    item.Data = std::move(image.PNGData);
    std::copy(std::begin(image.Corners), std::end(image.Corners), item.Corners);
    Items.push_back(std::move(item));
  }
  return true;
}

}  // namespace folio::pdf

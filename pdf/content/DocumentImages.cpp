// The document's images: creation from image file data under unique
// resource names, and the queries over the image list. Members of the
// core's document class, defined here because the image class belongs to
// the content layer.
#include <algorithm>

#include "pdf/content/Image.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Document.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kImageNamePrefix = "TarnwickIm";

// The no-embed list as converted images take it: every name wrapped in the
// tags, one after the other.
std::string NoEmbedMarkup(const std::vector<std::string>& FontNames) {
  std::string markup;
  for (const std::string& name : FontNames) markup.append("<TWKNoEmbedFont>").append(name).append("</TWKNoEmbedFont>");
  return markup;
}

template <typename TList>
auto FindItem(TList& List, const TObject* Item) {
  return std::find_if(List.begin(), List.end(), [Item](const auto& entry) { return Item && entry.get() == Item; });
}

}  // namespace

TPDFImage* TPDFDocument::NewImageFromStream(folio::TStream& InStream, int32_t Options, int32_t Compress) {
  // A second image under a name already in use would replace the first on
  // a page that shows both.
  const std::string name = GenerateUniqueName(kImageNamePrefix, [this](const std::string& candidate) {
    return std::any_of(FImages.begin(), FImages.end(), [&candidate](const auto& item) {
      const auto* image = dynamic_cast<const TPDFImage*>(item.get());
      return image && image->Name() == candidate;
    });
  });
  auto image = std::make_unique<TPDFImage>(FStructure.get(), name);
  image->SetCompress(Compress);
  image->SetCompressFonts(FCompressFonts == 1);
  if (FUseExistingFonts == 1) {
    image->IncludedFonts().insert(image->IncludedFonts().end(), FLastImageFontList.begin(), FLastImageFontList.end());
  }
  image->SetNoEmbedFontList(NoEmbedMarkup(FNoEmbedFontList));
  if (Options == -1) image->GDIPlusSettings = ImageGDIPlusSettings;
  if (!image->NewImageFromStream(InStream, Options)) return nullptr;

  TPDFImage* result = image.get();
  FImages.push_back(std::move(image));
  // The fonts the image brought describe the last conversion. So far they
  // all come from the previous conversion and are in FFonts already; fonts a
  // metafile conversion makes reach FFonts with that converter.
  FLastImageFontList = result->IncludedFonts();
  return result;
}

TPDFImage* TPDFDocument::Image(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FImages.size()) return nullptr;
  return dynamic_cast<TPDFImage*>(FImages[static_cast<size_t>(Index)].get());
}

bool TPDFDocument::IsImage(const TPDFImage* AImage) const { return FindItem(FImages, AImage) != FImages.end(); }

bool TPDFDocument::IsImageList(const TObject* ImageList) const {
  return FindItem(FImageLists, ImageList) != FImageLists.end();
}

bool TPDFDocument::ReleaseImage(const TPDFImage* AImage) {
  const auto found = FindItem(FImages, AImage);
  if (found == FImages.end()) return false;
  FImages.erase(found);
  return true;
}

bool TPDFDocument::ReleaseImageList(const TObject* ImageList) {
  const auto found = FindItem(FImageLists, ImageList);
  if (found == FImageLists.end()) return false;
  FImageLists.erase(found);
  return true;
}

}  // namespace folio::pdf

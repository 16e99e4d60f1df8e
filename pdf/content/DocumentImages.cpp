// The document's images: creation from image file data under unique
// resource names, and the queries over the image list. Members of the
// document class, kept beside the image class.
#include <algorithm>
#include <unordered_set>

#include "pdf/content/Image.h"
#include "pdf/content/ImageDecoder.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Document.h"
#include "pdf/core/IndObj.h"
#include "pdf/core/PageTree.h"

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

template <typename TList, typename TItem>
auto FindItem(TList& List, const TItem* Item) {
  return std::find_if(List.begin(), List.end(), [Item](const auto& entry) { return Item && entry.get() == Item; });
}

// Forms and patterns nested deeper than this are not searched (cycles end
// here as well as through the visited set).
constexpr int kMaxImageSearchDepth = 64;

// The image references reached from Dict's resources, through forms and
// patterns, in the order met, each object number once.
class TImageRefCollector {
public:
  void Collect(const TPDFDictionary* Dict, int Depth = 0) {
    if (!Dict || Depth > kMaxImageSearchDepth || !FVisited.insert(Dict).second) return;
    const auto* resources = FollowedValue<TPDFDictionary>(Dict, "Resources");
    if (!resources) return;
    if (const auto* objects = FollowedValue<TPDFDictionary>(resources, "XObject")) {
      for (const TPDFEntry& entry : objects->Entries) {
        const auto* ref = dynamic_cast<const TPDFIndRef*>(entry.Value);
        const auto* stream = ref ? dynamic_cast<const TPDFStream*>(ref->Obj()) : nullptr;
        if (!stream) continue;
        const std::string subtype = stream->Dictionary()->StringValue("Subtype");
        if (subtype == "Image") {
          if (FNumbers.insert(ref->ObjNum).second) Refs.push_back(ref);
        } else if (subtype == "Form") {
          Collect(stream->Dictionary(), Depth + 1);
        }
      }
    }
    if (const auto* patterns = FollowedValue<TPDFDictionary>(resources, "Pattern")) {
      for (const TPDFEntry& entry : patterns->Entries) {
        const auto* ref = dynamic_cast<const TPDFIndRef*>(entry.Value);
        const auto* stream = ref ? dynamic_cast<const TPDFStream*>(ref->Obj()) : nullptr;
        if (stream && stream->Dictionary()->DictType() == "Pattern") Collect(stream->Dictionary(), Depth + 1);
      }
    }
  }

  std::vector<const TPDFIndRef*> Refs;

private:
  std::unordered_set<const TPDFDictionary*> FVisited;
  std::unordered_set<int32_t> FNumbers;
};

}  // namespace

// The decoder's mode keeps native data unless FullConvert asks for every
// image decoded. JPEG data become an itJPEG image, fax data an itTIFF one
// (a TIFF file around them), everything else an itBMP image holding the
// decoded bitmap as a BMP file, decoded by the engine or drawn by the page
// renderer; an image neither can give (unknown filters or colour spaces,
// sizes or data past the cap on decoded data) is registered by its size
// with no data, so that it can still be listed and replaced.
TPDFImage* TPDFDocument::AddImageFromStream(const TPDFStream& ImageStream, int32_t ObjNum, int32_t GenNum,
                                            bool FullConvert) {
  for (const auto& known : FImages)
    if (known->ResourceRef() && known->ResourceRef()->ObjNum == ObjNum) return nullptr;
  TPDFImageDecoder decoder;
  decoder.KeepNative = !FullConvert;
  if (!decoder.LoadFromStream(ImageStream, *this)) return nullptr;
  const std::string name = GenerateUniqueName(kImageNamePrefix, [this](const std::string& candidate) {
    return std::any_of(FImages.begin(), FImages.end(),
                       [&candidate](const auto& image) { return image->ResourceName() == candidate; });
  });
  auto image = std::make_unique<TPDFImage>(FStructure.get(), name);
  switch (decoder.NativeKind()) {
    case nkJPEG:
      image->SetImageType(TPDFImageType::itJPEG);
      break;
    case nkTIFF:
      image->SetImageType(TPDFImageType::itTIFF);
      break;
    case nkPNG:
      image->SetImageType(TPDFImageType::itPNG);
      break;
    default:
      image->SetImageType(TPDFImageType::itBMP);
      break;
  }
  image->SetFillColor(decoder.CentreColour());
  image->Populate(ObjNum, GenNum, decoder.Width(), decoder.Height());
  // JPEG data that the object holds as they are need no copy of their own.
  if (image->StoredData().empty()) image->SetImageData(decoder.Data());
  TPDFImage* result = image.get();
  FImages.push_back(std::move(image));
  return result;
}

int32_t TPDFDocument::FindImagesMode1(bool FullConvert) {
  if (!FPageTree) return 0;
  TImageRefCollector collector;
  const int32_t count = FPageTree->PageCount();
  for (int32_t page = 1; page <= count; ++page) {
    const TPDFDictionary* dict = FPageTree->GetPage(page);
    if (!dict) continue;
    collector.Collect(dict);
    const auto* annots = FollowedValue<TPDFArray>(dict, "Annots");
    for (int32_t k = 0; annots && k < annots->Count(); ++k) {
      const auto* annot = dynamic_cast<const TPDFDictionary*>(FollowRef(annots->GetItem(k)));
      const auto* appearance = FollowedValue<TPDFDictionary>(annot, "AP");
      const auto* normal =
          appearance ? dynamic_cast<const TPDFStream*>(appearance->FindValueByKeyName("N", true)) : nullptr;
      if (normal) collector.Collect(normal->Dictionary());
    }
  }
  int32_t added = 0;
  for (const TPDFIndRef* ref : collector.Refs) {
    const auto* stream = dynamic_cast<const TPDFStream*>(ref->Obj());
    if (stream && AddImageFromStream(*stream, ref->ObjNum, ref->GenNum, FullConvert)) ++added;
  }
  return added;
}

int32_t TPDFDocument::FindImagesMode2(bool FullConvert) {
  int32_t added = 0;
  const int32_t count = GetObjCount();
  for (int32_t i = 0; i < count; ++i) {
    TPDFIndObj* record = IndObj(i);
    const auto* stream = record ? dynamic_cast<const TPDFStream*>(record->GetObj()) : nullptr;
    if (!stream) continue;
    const TPDFDictionary* dict = stream->Dictionary();
    const std::string type = dict->DictType();
    const auto* subtype = dynamic_cast<const TPDFName*>(dict->FindValueByKeyName("Subtype"));
    if ((!type.empty() && type != "XObject") || !subtype || subtype->Name() != "Image") continue;
    if (AddImageFromStream(*stream, record->ObjNum(), record->GenNum(), FullConvert)) ++added;
  }
  return added;
}

// A new image under a name no other image of the document has. The fonts
// its metafile conversion makes are named apart from every font of the
// document and stay the image's (MadeFonts) until KeepImage takes them.
std::unique_ptr<TPDFImage> TPDFDocument::NewNamedImage() {
  // A second image under a name already in use would replace the first on
  // a page that shows both.
  const std::string name = GenerateUniqueName(kImageNamePrefix, [this](const std::string& candidate) {
    return std::any_of(FImages.begin(), FImages.end(),
                       [&candidate](const auto& image) { return image->ResourceName() == candidate; });
  });
  auto image = std::make_unique<TPDFImage>(FStructure.get(), name);
  image->FontMaker = [this, &made = image->MadeFonts](const std::function<bool(TPDFFont&)>& Build) {
    return NewFontBuiltBy(Build, made);
  };
  return image;
}

// A new named image set up with the document's font settings for a
// metafile conversion; the caller builds it and hands it to KeepImage.
std::unique_ptr<TPDFImage> TPDFDocument::PrepareImage(int32_t Compress) {
  std::unique_ptr<TPDFImage> image = NewNamedImage();
  image->SetCompress(Compress);
  image->SetCompressFonts(FCompressFonts == 1);
  if (FUseExistingFonts == 1) {
    image->IncludedFonts().insert(image->IncludedFonts().end(), FLastImageFontList.begin(), FLastImageFontList.end());
  }
  image->SetNoEmbedFontList(NoEmbedMarkup(FNoEmbedFontList));
  return image;
}

TPDFImage* TPDFDocument::KeepImage(std::unique_ptr<TPDFImage> Image) {
  TPDFImage* result = Image.get();
  result->FontMaker = nullptr;
  // The fonts its conversion made join the document's, in the order made.
  for (auto& font : result->MadeFonts) FFonts.push_back(std::move(font));
  result->MadeFonts.clear();
  FImages.push_back(std::move(Image));
  // The fonts the image brought describe the last conversion.
  FLastImageFontList = result->IncludedFonts();
  return result;
}

TPDFImage* TPDFDocument::NewImageFromStream(folio::TStream& InStream, int32_t Options, int32_t Compress) {
  std::unique_ptr<TPDFImage> image = PrepareImage(Compress);
  if (Options == -1) image->GDIPlusSettings = ImageGDIPlusSettings;
  if (!image->NewImageFromStream(InStream, Options)) return nullptr;
  return KeepImage(std::move(image));
}

TPDFImage* TPDFDocument::NewImageFromMetafile(std::span<const uint8_t> Emf, int32_t Options, int32_t Compress) {
  std::unique_ptr<TPDFImage> image = PrepareImage(Compress);
  if (!image->NewImageFromMetafile(Emf, Options)) return nullptr;
  return KeepImage(std::move(image));
}

TPDFImage* TPDFDocument::NewEMFFromStream(folio::TStream& InStream, int32_t FontOptions, int32_t GeneralOptions) {
  // None of the document's font settings: the image starts without fonts,
  // embeds every font FontOptions 1 asks for, uncompressed.
  std::unique_ptr<TPDFImage> image = NewNamedImage();
  image->SetCompress(1);
  if (GeneralOptions == 1) image->GDIPlusSettings = ImageGDIPlusSettings;
  if (!image->NewEMFFromStream(InStream, FontOptions, GeneralOptions)) return nullptr;
  image->SetImageType(GeneralOptions == 1 ? TPDFImageType::itBMP : TPDFImageType::itEMF);
  // Its fonts stay its own, for as long as it lives: they join neither the
  // document's fonts nor the last conversion's. Their objects are the
  // document's, so the page that draws the image names them and the file
  // holds them all the same.
  image->FontMaker = nullptr;
  TPDFImage* result = image.get();
  FImages.push_back(std::move(image));
  return result;
}

TPDFImage* TPDFDocument::Image(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FImages.size()) return nullptr;
  return static_cast<TPDFImage*>(FImages[static_cast<size_t>(Index)].get());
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

// Metafile image objects: an EMF or WMF becomes a form XObject whose
// content the metafile converter writes, sized in points from the
// metafile's frame, the shorter side of its box 1.
#include <cmath>
#include <exception>

#include "metafile/WmfToEmf.h"
#include "pdf/content/Image.h"
#include "pdf/content/Metafile.h"

namespace folio::pdf {

// Takes enhanced metafiles only; a Windows metafile has to come through NewEMFFromStream, which
// translates it. An Options value of 1 embeds the fonts.
bool TPDFImage::NewImageFromMetafile(std::span<const uint8_t> Emf, int32_t Options) {
  if (!FStructure || !FStructure->OnNewIndObj) return false;
  try {
    if (!NewFormFromMetafile(Emf, Options, true)) return false;
    FImageType = TPDFImageType::itEMF;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Returns null when the header cannot be read, the size is unusable or the conversion fails.
TPDFIndRef* TPDFImage::NewFormFromMetafile(std::span<const uint8_t> Emf, int32_t FontOption, bool Enhanced) {
  const std::optional<metafile::TEmfHeader> header = metafile::ReadEmfHeader(Emf);
  if (!header) return nullptr;
  // Widened before subtracting, so that extreme 32-bit bounds cannot overflow. The frame is in
  // hundredths of a millimetre, 2540 to the inch: a width of 21000 gives 595 points.
  const double frameWidth = static_cast<double>(header->Frame.Right) - header->Frame.Left;
  const double frameHeight = static_cast<double>(header->Frame.Bottom) - header->Frame.Top;
  // Points, halves to even.
  const double width = std::nearbyint(frameWidth * 72 / 2540);
  const double height = std::nearbyint(frameHeight * 72 / 2540);
  // A drawing of no size (or one too large to number) has no box.
  if (!(width >= 1 && height >= 1 && width <= 2147483647.0 && height <= 2147483647.0)) return nullptr;

  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Type", s.NewName("XObject"));
  dict->Add("Subtype", s.NewName("Form"));
  dict->Add("FormType", s.NewNumeric(1));
  // 100 x 200 points give the box 0 0 1 2, and 200 x 100 give 0 0 2 1; a square takes the second
  // branch.
  if (width < height)
    dict->Add("BBox", s.NewDoubleArray({0, 0, 1, height / width}));
  else
    dict->Add("BBox", s.NewDoubleArray({0, 0, width / height, 1}));
  dict->Add("Matrix", s.NewIntArray({1, 0, 0, 1, 0, 0}));
  TPDFStream* stream = s.NewStreamWithDict(std::string(), dict);

  TPDFMetafile converter(FStructure, FIncludedFonts, FIncludedBitmaps, FIncludedGS, FIncludedPatterns, FontMaker);
  converter.Enhanced = Enhanced;
  converter.EmbedFonts = FontOption == 1;
  converter.CompressFonts = FCompressFonts;
  converter.NoEmbedFontList = FNoEmbedFontList;
  // Size and registration wait for this, so a failed conversion leaves the image's fields for them
  // as they were.
  if (!converter.Process(Emf, *stream)) return nullptr;

  FWidth = static_cast<int32_t>(width);
  FHeight = static_cast<int32_t>(height);
  RegisterImageObject(stream);
  return FIndRef;
}

bool TPDFImage::NewEMFFromStream(folio::TStream& InStream, int32_t FontOptions, int32_t GeneralOptions) {
  if (!FStructure || !FStructure->OnNewIndObj) return false;
  try {
    InStream.SetPosition(0);
    const std::string data = InStream.ReadToEnd();
    // The raster path draws the same data as a form on a scratch document, passing 0 here, so it
    // does not come back to this branch.
    if (GeneralOptions == 1) return NewImageFromMetafileRaster(data);
    // A view into data, which has to live until the conversion is done.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // A Windows metafile is converted from its translation, and the converter is told so by the
    // false for Enhanced.
    if (metafile::IsWmf(bytes)) {
      const std::optional<std::vector<uint8_t>> emf = metafile::WmfToEmf(bytes);
      return emf && NewFormFromMetafile(*emf, FontOptions, false) != nullptr;
    }
    return NewFormFromMetafile(bytes, FontOptions, true) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace folio::pdf

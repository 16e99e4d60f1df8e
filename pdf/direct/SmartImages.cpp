// Direct-access image lists, the page's first image as a fax TIFF, and the
// deciphering of streams for the renderer.
#include <algorithm>
#include <cmath>

#include "pdf/direct/SmartRender.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

// The fax parameters of a CCITTFaxDecode image that a TIFF file states.
struct TFaxImage {
  // Both sizes reach FaxTIFF already clamped to 0 up to INT32_MAX. They go into the directory as
  // they are, so a missing size is written as 0.
  uint32_t Width = 0;
  uint32_t Height = 0;
  // TIFF compression 4 (Group 4) for K < 0, else 3 (Group 3), 2-D when K > 0.
  int32_t K = -1;
  // A Decode array [1 0] turns the picture over: black is then 0.
  bool Inverted = false;
};

// A one-strip bilevel TIFF file around the coded fax data, resolution
// width / 8.5 by height / 11 dots an inch (the page of a US letter sheet).
std::string FaxTIFF(const TFaxImage& Image, std::string_view Data) {
  // One directory entry, written out below as 12 bytes. The entries are kept in a list first
  // because three of their values are offsets that depend on how many entries there are.
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
  const bool group4 = Image.K < 0;
  // TIFF wants the tags in ascending order, and the lines below reach entries 5, 9 and 10 by
  // position, so a new row must keep the order and move those indices. Tag 292 or 293 fits the
  // same place, between 283 and 296.
  std::vector<TEntry> entries = {
      {256, kLong, 1, Image.Width},
      {257, kLong, 1, Image.Height},
      {258, kShort, 1, 1},
      {259, kShort, 1, group4 ? 4u : 3u},
      {262, kShort, 1, Image.Inverted ? 1u : 0u},
      {273, kLong, 1, 0},  // the strip's offset, set below
      {277, kShort, 1, 1},
      {278, kLong, 1, Image.Height},
      {279, kLong, 1, static_cast<uint32_t>(Data.size())},
      {282, kRational, 1, 0},  // offsets of the two resolutions, set below
      {283, kRational, 1, 0},
      {group4 ? uint16_t{293} : uint16_t{292}, kLong, 1, !group4 && Image.K > 0 ? 1u : 0u},
      {296, kShort, 1, 2},
  };
  // An entry count of 2 bytes, 12 bytes an entry and a 4-byte link to the next directory: 13
  // entries give 162. The resolutions then stand at 8 + 162 = 170 and the strip at 170 + 16 = 186.
  const uint32_t directorySize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  const uint32_t resolutions = 8 + directorySize;
  const uint32_t strip = resolutions + 16;
  entries[5].Value = strip;
  entries[9].Value = resolutions;
  entries[10].Value = resolutions + 8;
  std::string file(strip, '\0');
  auto* out = reinterpret_cast<uint8_t*>(file.data());
  out[0] = 'I';
  out[1] = 'I';
  // The two letters "I" announce little-endian numbers, 42 marks a TIFF file, and 8 is the
  // directory's offset, right behind this header.
  StoreLE16(out + 2, 42);
  StoreLE32(out + 4, 8);
  uint8_t* at = out + 8;
  StoreLE16(at, static_cast<uint16_t>(entries.size()));
  at += 2;
  for (const TEntry& entry : entries) {
    StoreLE16(at, entry.Tag);
    StoreLE16(at + 2, entry.Type);
    StoreLE32(at + 4, entry.Count);
    // A short value fills the first two bytes of the four-byte field; the other two keep the zeros
    // the string was made with.
    if (entry.Type == kShort)
      StoreLE16(at + 8, static_cast<uint16_t>(entry.Value));
    else
      StoreLE32(at + 8, entry.Value);
    at += 12;
  }
  StoreLE32(at, 0);  // no further directory
  // A width of 1700 pixels gives 1700 / 8.5 = 200 dots an inch. The lower bound of 1 keeps a size
  // of 0 from giving a resolution of 0.
  const auto dots = [](uint32_t Pixels, double Inches) {
    return static_cast<uint32_t>(std::max(1.0, std::nearbyint(Pixels / Inches)));
  };
  // Each resolution is a fraction of two 32-bit numbers with 1 below the line, hence 16 bytes for
  // the pair.
  StoreLE32(out + resolutions, dots(Image.Width, 8.5));
  StoreLE32(out + resolutions + 4, 1);
  StoreLE32(out + resolutions + 8, dots(Image.Height, 11));
  StoreLE32(out + resolutions + 12, 1);
  // The file is exactly as long as the strip's offset here, so the fax data land where entry 273
  // points.
  file.append(Data);
  return file;
}

// A number of Dict (a reference followed in the file), else Default.
int64_t NumberOf(TSmartPDFDocument& Doc, const TPDFDictionary* Dict, std::string_view Key, int64_t Default) {
  TPDFObject* value = Dict ? Dict->FindValueByKeyName(Key) : nullptr;
  if (const auto* ref = dynamic_cast<const TPDFIndRef*>(value)) value = Doc.FindObject(ref);
  const auto* number = dynamic_cast<const TPDFNumeric*>(value);
  // NaN would pass through the clamp, and turning it into an integer is undefined, so it has to be
  // caught first. The clamped range also fits an int32_t, which the cast of K relies on.
  if (!number || !std::isfinite(number->AsDouble())) return Default;
  return static_cast<int64_t>(std::clamp(number->AsDouble(), -1e9, 1e9));
}

}  // namespace

int32_t TSmartPDFDocument::GetImageListCount(const TPDFImageList* ImageList) const {
  return HasImageList(ImageList) ? ImageList->Count() : 0;
}

int32_t TSmartPDFDocument::GetImageIntProperty(const TPDFImageList* ImageList, int32_t ImageIndex,
                                               int32_t PropertyID) const {
  if (!HasImageList(ImageList) || PropertyID < 400 || PropertyID > 402) return 0;
  return ImageList->IntProperty(ImageIndex, PropertyID);
}

double TSmartPDFDocument::GetImageDblProperty(const TPDFImageList* ImageList, int32_t ImageIndex,
                                              int32_t PropertyID) const {
  return HasImageList(ImageList) ? ImageList->DblProperty(ImageIndex, PropertyID) : 0;
}

std::string TSmartPDFDocument::GetImageData(const TPDFImageList* ImageList, int32_t ImageIndex) const {
  return HasImageList(ImageList) ? ImageList->Data(ImageIndex) : std::string();
}

// Compares addresses without reading through ImageList, so a pointer that is not in the array
// makes the getters above answer 0 or an empty string.
bool TSmartPDFDocument::HasImageList(const TPDFImageList* ImageList) const {
  return ImageList && std::any_of(FImageListArray.begin(), FImageListArray.end(),
                                  [&](const auto& Held) { return Held.get() == ImageList; });
}

bool TSmartPDFDocument::ReleaseImageList(const TPDFImageList* ImageList) {
  const auto found = std::find_if(FImageListArray.begin(), FImageListArray.end(),
                                  [&](const auto& Held) { return Held.get() == ImageList; });
  if (!ImageList || found == FImageListArray.end()) return false;
  FImageListArray.erase(found);
  return true;
}

// In an encrypted PDF the objects inside an object stream are not enciphered one by one, as their
// container is enciphered whole; hence the test for compact objects. RendererEncrypt has the same
// conditions, so both pass over the same objects.
void TSmartPDFDocument::RendererDecrypt(TPDFStream* Source, const TPDFIndRef* Ref) {
  if (Source && Ref && Encrypted() && !FReader.IsCompact(Ref->ObjNum))
    FSmartInfo->DecryptObject(Source, Ref->ObjNum, Ref->GenNum);
}

void TSmartPDFDocument::RendererEncrypt(TPDFStream* Source, const TPDFIndRef* Ref) {
  if (Source && Ref && Encrypted() && !FReader.IsCompact(Ref->ObjNum))
    FSmartInfo->CryptObject(Source, Ref->ObjNum, Ref->GenNum);
}

std::string TSmartPDFDocument::FastGetPageImageData(const TPDFIndRef* PageRef, int32_t& ImageWidth,
                                                    int32_t& ImageHeight) {
  // Set first, so that each early return, and each filter but the fax one, leaves both sizes 0.
  ImageWidth = 0;
  ImageHeight = 0;
  const TPDFDictionary* resources = PageRef ? GetPageResources(PageRef) : nullptr;
  TPDFObject* xobjects = resources ? resources->FindValueByKeyName("XObject") : nullptr;
  if (const auto* ref = dynamic_cast<const TPDFIndRef*>(xobjects)) xobjects = FindObject(ref);
  const auto* dict = dynamic_cast<const TPDFDictionary*>(xobjects);
  if (!dict || dict->Entries.empty()) return {};
  // The value has to be a reference, as a PDF stream is an indirect object; with anything else the
  // result stays empty.
  const auto* imageRef = dynamic_cast<const TPDFIndRef*>(dict->Entries.front().Value);
  // Read afresh, so that deciphering leaves the reader's copy alone.
  TPDFStructure temporary;
  // The document holds the address of a local from here to the second SetTempStruct call, so a
  // return added in between would leave it pointing at a dead structure.
  SetTempStruct(&temporary);
  auto* image = dynamic_cast<TPDFStream*>(imageRef ? FindTempObject(imageRef) : nullptr);
  std::string result;
  if (image) {
    TPDFDictionary* streamDict = image->Dictionary();
    TPDFObject* filter = streamDict->FindValueByKeyName("Filter");
    if (const auto* ref = dynamic_cast<const TPDFIndRef*>(filter)) filter = FindObject(ref);
    const auto* name = dynamic_cast<const TPDFName*>(filter);
    // A filter given as a name is compared by its bare text, any other by its written form, which
    // is why the first comparison has brackets and a slash.
    const std::string filterText = name ? name->Name() : filter ? filter->Output() : std::string();
    if (filterText == "[ /FlateDecode ]") {
      result = "Flate";
    } else if (filterText == "CCITTFaxDecode") {
      TFaxImage fax;
      fax.Width = static_cast<uint32_t>(std::clamp<int64_t>(NumberOf(*this, streamDict, "Width", 0), 0, INT32_MAX));
      fax.Height = static_cast<uint32_t>(std::clamp<int64_t>(NumberOf(*this, streamDict, "Height", 0), 0, INT32_MAX));
      TPDFObject* parms = streamDict->FindValueByKeyName("DecodeParms");
      if (const auto* ref = dynamic_cast<const TPDFIndRef*>(parms)) parms = FindObject(ref);
      // Without DecodeParms the dictionary is null and K becomes 0, PDF's default, which FaxTIFF
      // writes as one-dimensional Group 3; the -1 of TFaxImage does not survive.
      fax.K = static_cast<int32_t>(NumberOf(*this, dynamic_cast<const TPDFDictionary*>(parms), "K", 0));
      const auto* decode = dynamic_cast<const TPDFArray*>(streamDict->FindValueByKeyName("Decode"));
      const auto* first = decode ? dynamic_cast<const TPDFNumeric*>(decode->GetItem(0)) : nullptr;
      fax.Inverted = first && first->AsDouble() == 1;
      // Has to come before Data() is read: FaxTIFF copies the coded bytes unchanged into the
      // strip.
      RendererDecrypt(image, imageRef);
      result = FaxTIFF(fax, image->Data());
      ImageWidth = static_cast<int32_t>(fax.Width);
      ImageHeight = static_cast<int32_t>(fax.Height);
    }
  }
  SetTempStruct(nullptr);
  return result;
}

}  // namespace folio::pdf

// Image masks, inversion and clearing: operations on an image's dictionary
// (Mask, SMask, ImageMask, Decode) and, for gray conversion and clearing,
// on its data. Also the page count of image file data.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "pdf/content/Bitmap.h"
#include "pdf/content/Image.h"
#include "pdf/content/PNGReader.h"
#include "pdf/content/TIFF.h"
#include "pdf/core/PageTree.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

// A component clamped to 0..1.
double Clamped(double Value) { return Value > 1 ? 1 : (Value > 0 ? Value : 0); }

// A clamped component as a byte, halves to even.
int32_t ComponentByte(double Value) { return static_cast<int32_t>(std::nearbyint(Clamped(Value) * 255)); }

// Gives 0 when the entry is absent or not a number, so that the callers' tests for 1 or 8 bits
// simply fail.
int32_t BitsOf(const TPDFDictionary& Dict) {
  const auto* bits = dynamic_cast<const TPDFNumeric*>(Dict.FindValueByKeyName("BitsPerComponent", true));
  return bits ? bits->AsInteger() : 0;
}

// The colour space when it is a name, else empty.
std::string SpaceOf(const TPDFDictionary& Dict) {
  const auto* space = dynamic_cast<const TPDFName*>(Dict.FindValueByKeyName("ColorSpace", true));
  return space ? space->Name() : std::string();
}

bool IsImageMask(const TPDFDictionary& Dict) {
  const auto* mask = dynamic_cast<const TPDFBoolean*>(Dict.FindValueByKeyName("ImageMask", true));
  return mask && mask->AsBoolean();
}

// Looks at the presence of the keys alone: a colour range and a reference to another image count
// alike.
bool HasMasks(const TPDFDictionary& Dict) {
  return Dict.FindIndexByKeyName("Mask") >= 0 || Dict.FindIndexByKeyName("SMask") >= 0;
}

// Purges first, so that the key cannot end up in the dictionary twice, whatever kind of value it
// held.
void Replace(TPDFDictionary& Dict, std::string_view Key, TPDFObject* Value) {
  Dict.PurgeKey(Key);
  Dict.Add(Key, Value);
}

}  // namespace

// Tells how many pages the data offer for import. A TIFF gives its own count, the other known
// kinds at most 1, and data of an unknown kind or without a usable size give 0.
int32_t GetImageStreamPageCount(folio::TStream& Stream) {
  switch (DetectImageStreamType(Stream)) {
    case TPDFImageType::itJPEG: {
      JPEGHeaderInfo info;
      ReadJPEGHeader(Stream, info);
      return info.Width > 0 && info.Height > 0 ? 1 : 0;
    }
    case TPDFImageType::itTIFF: {
      TPDFTIFF tiff;
      tiff.LoadFromStream(Stream, -1);
      return tiff.ValidTIFF() ? tiff.PageCount() : 0;
    }
    case TPDFImageType::itPNG: {
      Stream.SetPosition(0);
      TPNGReader reader;
      // The size is all that is asked for, so the pixel data need not be unpacked.
      reader.SetSkipImageData(true);
      reader.LoadFromStream(Stream);
      return reader.Width() > 0 && reader.Height() > 0 ? 1 : 0;
    }
    case TPDFImageType::itGIF:
      // Counted by its signature alone, without a look at its frames.
      return 1;
    case TPDFImageType::itBMP: {
      Stream.SetPosition(0);
      TPDFBitmap bitmap;
      return bitmap.LoadFromBMP(Stream.ReadToEnd()) ? 1 : 0;
    }
    default:
      return 0;
  }
}

// ------------------------------------------------------------------ masks

void TPDFImage::SetImageMask(double FromRed, double FromGreen, double FromBlue, double ToRed, double ToGreen,
                             double ToBlue) {
  if (!FImageDictionary) return;
  TPDFDictionary& dict = *FImageDictionary;
  // The mask is a colour range: a pixel whose components all lie within it is not painted. The
  // scale of the numbers follows the sample depth, so depth and colour space choose the form of
  // the array.
  const int32_t bits = BitsOf(dict);
  const std::string space = SpaceOf(dict);
  TPDFArray* mask = nullptr;
  // One-bit samples have just the values 0 and 1, so red alone decides, rounded to one of them:
  // 0.6 becomes 1, while 0.5 goes to the even 0.
  if (bits == 1) {
    mask = FStructure->NewIntArray(
        {static_cast<int32_t>(std::nearbyint(Clamped(FromRed))), static_cast<int32_t>(std::nearbyint(Clamped(ToRed)))});
  } else if (bits == 8 && space == "DeviceGray") {
    mask = FStructure->NewIntArray({ComponentByte(FromRed), ComponentByte(ToRed)});
  } else if (bits == 8 && space == "DeviceRGB") {
    // The array wants a low and high pair for each component, though the parameters come as two
    // whole colours. From (0.5, 0, 0) to (1, 0.2, 0.2) gives 128 255 0 51 0 51.
    mask = FStructure->NewIntArray({ComponentByte(FromRed), ComponentByte(ToRed), ComponentByte(FromGreen),
                                    ComponentByte(ToGreen), ComponentByte(FromBlue), ComponentByte(ToBlue)});
  }
  // With any other depth or colour space no array was made, and a Mask already there stays.
  if (mask) Replace(dict, "Mask", mask);
}

// Writes four pairs on the scale 0..255, which fit samples of four 8-bit components. The caller
// has to hold to that, as depth and space are not looked at here.
void TPDFImage::SetImageMaskCMYK(double FromC, double FromM, double FromY, double FromK, double ToC, double ToM,
                                 double ToY, double ToK) {
  if (!FImageDictionary) return;
  Replace(
      *FImageDictionary, "Mask",
      FStructure->NewIntArray({ComponentByte(FromC), ComponentByte(ToC), ComponentByte(FromM), ComponentByte(ToM),
                               ComponentByte(FromY), ComponentByte(ToY), ComponentByte(FromK), ComponentByte(ToK)}));
}

bool TPDFImage::SetImageMaskFromImage(int32_t ObjNum, int32_t GenNum, TPDFMaskType MaskType) {
  if (!FImageDictionary) return false;
  if (MaskType == TPDFMaskType::mtStencilMask) {
    // Mask holds either a colour range or a reference, so this also ends a range set by
    // SetImageMask. An SMask entry is left alone.
    Replace(*FImageDictionary, "Mask", FStructure->NewIndirectRef(ObjNum, GenNum));
  } else if (MaskType == TPDFMaskType::mtSoftMask) {
    Replace(*FImageDictionary, "SMask", FStructure->NewIndirectRef(ObjNum, GenNum));
  } else {
    return false;
  }
  return true;
}

// Tells which kind of mask this image could serve as for another one, judged by its dictionary
// alone; mtUnknown means neither.
TPDFMaskType TPDFImage::GetMaskType() const {
  if (!FImageDictionary) return TPDFMaskType::mtUnknown;
  const TPDFDictionary& dict = *FImageDictionary;
  // An image that is itself masked cannot serve as a mask.
  if (HasMasks(dict)) return TPDFMaskType::mtUnknown;
  if (IsImageMask(dict)) {
    // The entry is fetched by itself because BitsOf gives 0 for a missing one too. An image mask
    // may leave it out, as 1 bit is implied, but any other depth rules it out.
    const TPDFObject* bits = dict.FindValueByKeyName("BitsPerComponent", true);
    if (bits && BitsOf(dict) != 1) return TPDFMaskType::mtUnknown;
    if (const TPDFObject* decode = dict.FindValueByKeyName("Decode", true)) {
      const auto* array = dynamic_cast<const TPDFArray*>(decode);
      // The -1 stands for an array of the wrong shape and fails the test below, which passes only
      // 0 1 and 1 0.
      const double a = array && array->Count() == 2 ? NumberValue(array->GetItem(0)) : -1;
      const double b = array && array->Count() == 2 ? NumberValue(array->GetItem(1)) : -1;
      if (!((a == 0 && b == 1) || (a == 1 && b == 0))) return TPDFMaskType::mtUnknown;
    }
    return dynamic_cast<const TPDFName*>(dict.FindValueByKeyName("ColorSpace", true)) ? TPDFMaskType::mtUnknown
                                                                                      : TPDFMaskType::mtStencilMask;
  }
  return SpaceOf(dict) == "DeviceGray" ? TPDFMaskType::mtSoftMask : TPDFMaskType::mtUnknown;
}

void TPDFImage::ClearImageMask() {
  if (!FImageDictionary) return;
  FImageDictionary->PurgeKey("Mask");
  FImageDictionary->PurgeKey("SMask");
}

// Rewrites the image's own stream as 8-bit gray. It reports nothing when it declines, so a caller
// has to read ColorSpace again to learn the outcome.
void TPDFImage::ConvertToGray() {
  auto* stream = FIndRef ? dynamic_cast<TPDFStream*>(FIndRef->Obj()) : nullptr;
  if (!stream || SpaceOf(*stream->Dictionary()) != "DeviceRGB" || BitsOf(*stream->Dictionary()) != 8) return;
  const TPDFDictionary& entries = *stream->Dictionary();
  const int64_t width = entries.IntValue("Width", FWidth), height = entries.IntValue("Height", FHeight);
  if (width <= 0 || height <= 0 || !ImageSizeFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 24))
    return;
  // Data the engine cannot decode (DCT among them) stay as they are; only
  // data that hold every pixel's three samples are taken as RGB, and no
  // more of them is decoded.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  std::string samples;
  // Short data are refused before anything changes: a 2 x 2 image needs 12 bytes, and 11 make only
  // 3 whole pixels.
  if (!stream->TryGetDecodedPrefix(3 * pixels, samples) || samples.size() / 3 < pixels) return;
  const size_t n = samples.size() / 3;
  std::string gray(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const auto r = static_cast<uint8_t>(samples[3 * i]);
    const auto g = static_cast<uint8_t>(samples[3 * i + 1]);
    const auto b = static_cast<uint8_t>(samples[3 * i + 2]);
    // The weights add up to 0.9999, so white comes to 254.97 and needs the rounding to stay 255.
    // Pure red gives 76.
    gray[i] = static_cast<char>(
        static_cast<uint8_t>(std::clamp(std::nearbyint(0.2989 * r + 0.587 * g + 0.114 * b), 0.0, 255.0)));
  }
  TPDFDictionary& dict = *stream->Dictionary();
  // The dictionary changes only now that the samples are ready. BitsPerComponent can stay, since
  // gray also has 8 bits.
  Replace(dict, "ColorSpace", FStructure->NewName("DeviceGray"));
  // The predictor of the old data does not describe the new ones.
  dict.PurgeKey("DecodeParms");
  stream->SetTo(gray, true);
}

bool TPDFImage::SetImageAsMask(TPDFMaskType MaskType) {
  if (!FImageDictionary) return false;
  TPDFDictionary& dict = *FImageDictionary;
  const int32_t bits = BitsOf(dict);
  std::string space = SpaceOf(dict);
  // An image mask carries no colour space. Naming it gray lets the tests below treat it like any
  // 1-bit gray image.
  if (IsImageMask(dict) && space.empty() && bits == 1) {
    dict.Add("ColorSpace", FStructure->NewName("DeviceGray"));
    space = "DeviceGray";
  }
  if (MaskType == TPDFMaskType::mtStencilMask && space == "DeviceGray" && bits == 1) {
    Replace(dict, "ImageMask", FStructure->NewBoolean(true));
    // An image mask must not have a colour space, nor may it have masks of its own.
    dict.PurgeKey("ColorSpace");
    ClearImageMask();
    return true;
  }
  if (MaskType == TPDFMaskType::mtSoftMask) {
    if (space == "DeviceRGB") {
      ConvertToGray();
      // The conversion may have declined, for instance on data it cannot decode. The space then
      // still reads DeviceRGB and the result is false.
      space = SpaceOf(dict);
    }
    if (space == "DeviceGray") {
      Replace(dict, "ImageMask", FStructure->NewBoolean(false));
      ClearImageMask();
      return true;
    }
  }
  return false;
}

// Swaps light and dark through the Decode array without touching the samples; a second call swaps
// them back. Reset drops the array, which restores the default mapping.
bool TPDFImage::Reverse(bool Reset) {
  if (!FImageDictionary) return false;
  TPDFDictionary& dict = *FImageDictionary;
  if (Reset) {
    dict.PurgeKey("Decode");
    return true;
  }
  std::string space = SpaceOf(dict);
  const int32_t components = space == "DeviceGray" ? 1 : space == "DeviceRGB" ? 3 : space == "DeviceCMYK" ? 4 : 0;
  auto* decode = dynamic_cast<TPDFArray*>(dict.FindValueByKeyName("Decode", true));
  if (!decode) {
    if (components == 0) return false;
    std::vector<int32_t> values;
    // Without the entry each component maps as 0 1, so the inverse is 1 0 for each: an RGB image
    // gets 1 0 1 0 1 0.
    for (int32_t k = 0; k < components; ++k) values.insert(values.end(), {1, 0});
    dict.Add("Decode", FStructure->NewIntArray(values));
    return true;
  }
  // An image mask has no colour space to count by, but its Decode has two numbers, as for gray.
  if (IsImageMask(dict)) space = "DeviceGray";
  const int32_t c = space == "DeviceGray" ? 1 : space == "DeviceRGB" ? 3 : space == "DeviceCMYK" ? 4 : 0;
  if (c == 0 || decode->Count() != 2 * c) return false;
  int32_t evenSum = 0, oddSum = 0;
  for (int32_t i = 0; i < decode->Count(); ++i) {
    const double value = NumberValue(decode->GetItem(i));
    if (value != 0 && value != 1) return false;
    (i % 2 == 0 ? evenSum : oddSum) += static_cast<int32_t>(value);
  }
  // All pairs must run the same way. An RGB array of 1 0 0 1 0 1 has an even sum of 1, not 3 or 0,
  // and is refused unchanged.
  if (!((evenSum == c && oddSum == 0) || (evenSum == 0 && oddSum == c))) return false;
  // Read before the loop, which overwrites item 0. For 0 1 it is 0 and the loop writes 1 0; for 1
  // 0 it is 1 and the loop writes 0 1.
  const int32_t first = static_cast<int32_t>(NumberValue(decode->GetItem(0)));
  for (int32_t i = 0; i < decode->Count(); ++i)
    decode->Replace(i, FStructure->NewNumeric(std::abs((i + 1) % 2 - first)));
  return true;
}

// Makes the image a single pixel that is not painted. The object itself stays, so references to it
// remain valid.
void TPDFImage::ClearImage() {
  auto* stream = FIndRef ? dynamic_cast<TPDFStream*>(FIndRef->Obj()) : nullptr;
  if (!stream) return;
  TPDFDictionary& dict = *stream->Dictionary();
  // The new bytes are plain samples, so no filter may be left to decode them.
  dict.PurgeKey("Filter");
  dict.PurgeKey("DecodeParms");
  stream->SetStream(std::string(3, '\0'));
  Replace(dict, "Width", FStructure->NewNumeric(1));
  Replace(dict, "Height", FStructure->NewNumeric(1));
  Replace(dict, "ColorSpace", FStructure->NewName("DeviceRGB"));
  Replace(dict, "BitsPerComponent", FStructure->NewNumeric(8));
  Replace(dict, "ImageMask", FStructure->NewBoolean(false));
  // The range covers exactly black, the colour of the one pixel, so nothing shows.
  Replace(dict, "Mask", FStructure->NewIntArray({0, 0, 0, 0, 0, 0}));
  dict.PurgeKey("Decode");
  // A soft mask would take precedence over the Mask entry just set.
  dict.PurgeKey("SMask");
  FWidth = 1;
  FHeight = 1;
  FImageData.clear();
}

}  // namespace folio::pdf

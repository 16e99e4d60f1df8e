// The decoder of the images found in a loaded document, its own part: the
// image XObject's filters undone by the engine's decode chain, its samples
// read through its colour space and Decode array into the engine's bitmap.
#include "pdf/content/ImageDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include <jpeglib.h>

#include "pdf/content/Bitmap.h"
#include "pdf/core/DecodeChain.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/RunLength.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

// Colour spaces nested deeper than this (an Indexed base that refers on
// and on) are not read.
constexpr int kMaxSpaceDepth = 8;

// --------------------------------------------------------------- filters

// The filters the engine's decode chain undoes.
bool UndoneByChain(const std::string& Name) {
  return Name == "FlateDecode" || Name == "Fl" || Name == "LZWDecode" || Name == "ASCII85Decode" || Name == "A85" ||
         Name == "ASCIIHexDecode" || Name == "Crypt";
}

// ---------------------------------------------------------- colour spaces

struct TColourSpace {
  int Components = 0;  // 1 gray, 3 RGB, 4 CMYK; 0 unknown
  bool Indexed = false;
  std::vector<TPDFPaletteEntry> Palette;  // Indexed: hival + 1 colours
};

TPDFPaletteEntry ColourOf(const uint8_t* Samples, int Components) {
  if (Components == 1) return {Samples[0], Samples[0], Samples[0]};
  if (Components == 3) return {Samples[0], Samples[1], Samples[2]};
  // CMYK without a profile: each channel is the product of its ink and black.
  const auto channel = [&](int Ink) { return static_cast<uint8_t>((255 - Samples[Ink]) * (255 - Samples[3]) / 255); };
  return {channel(0), channel(1), channel(2)};
}

TColourSpace DecodedSpaceOf(TPDFObject* Value, int Depth) {
  TColourSpace space;
  Value = FollowRef(Value);
  if (const auto* name = dynamic_cast<const TPDFName*>(Value)) {
    const std::string& n = name->Name();
    if (n == "DeviceGray" || n == "G" || n == "CalGray") space.Components = 1;
    if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB") space.Components = 3;
    if (n == "DeviceCMYK" || n == "CMYK") space.Components = 4;
    return space;
  }
  const auto* array = dynamic_cast<const TPDFArray*>(Value);
  if (!array || array->Count() < 1 || Depth > kMaxSpaceDepth) return space;
  const auto* family = dynamic_cast<const TPDFName*>(FollowRef(array->GetItem(0)));
  if (!family) return space;
  const std::string& n = family->Name();
  if (array->Count() == 1) return DecodedSpaceOf(array->GetItem(0), Depth + 1);
  if (n == "CalGray") space.Components = 1;
  if (n == "CalRGB") space.Components = 3;
  if (n == "ICCBased") {
    const auto* profile = dynamic_cast<const TPDFStream*>(FollowRef(array->GetItem(1)));
    const int32_t count = profile ? profile->Dictionary()->IntValue("N") : 0;
    if (count == 1 || count == 3 || count == 4) space.Components = count;
  }
  if ((n == "Indexed" || n == "I") && array->Count() >= 4) {
    const TColourSpace base = DecodedSpaceOf(array->GetItem(1), Depth + 1);
    const auto* hival = dynamic_cast<const TPDFNumeric*>(FollowRef(array->GetItem(2)));
    if (base.Components == 0 || base.Indexed || !hival) return space;
    const int32_t highest = std::clamp(hival->AsInteger(), 0, 255);
    std::string lookup;
    TPDFObject* table = FollowRef(array->GetItem(3));
    if (const auto* text = dynamic_cast<const TPDFString*>(table)) lookup = text->AsString();
    const auto entry = static_cast<size_t>(base.Components);
    // A table its filters cannot give leaves the space to the renderer.
    auto* stream = dynamic_cast<TPDFStream*>(table);
    if (stream && !stream->GetDecodedPrefix((static_cast<uint64_t>(highest) + 1) * entry, lookup)) return space;
    lookup.resize((static_cast<size_t>(highest) + 1) * entry, '\0');
    for (int32_t i = 0; i <= highest; ++i)
      space.Palette.push_back(ColourOf(reinterpret_cast<const uint8_t*>(lookup.data()) + i * entry, base.Components));
    space.Components = 1;
    space.Indexed = true;
  }
  return space;
}

// ----------------------------------------------------------------- samples

// Sample Index of a row of Bits-bit samples (16-bit samples big-endian).
uint32_t SampleAt(const uint8_t* Row, size_t Index, int Bits) {
  if (Bits == 8) return Row[Index];
  if (Bits == 16) return folio::LoadBE16(Row + 2 * Index);
  const size_t bit = Index * static_cast<size_t>(Bits);
  return (Row[bit / 8] >> (8 - Bits - bit % 8)) & ((1u << Bits) - 1);
}

// The Decode ranges of each component (the default 0 to 1, or 0 to the
// largest index of an Indexed space).
std::vector<std::array<double, 2>> DecodeRanges(const TPDFDictionary& Dict, int Components, double Default) {
  std::vector<std::array<double, 2>> ranges(static_cast<size_t>(Components), {0.0, Default});
  const auto* decode = FollowedValue<TPDFArray>(&Dict, "Decode");
  if (!decode || decode->Count() < 2 * Components) return ranges;
  for (int i = 0; i < Components; ++i) {
    const auto* low = dynamic_cast<const TPDFNumeric*>(FollowRef(decode->GetItem(2 * i)));
    const auto* high = dynamic_cast<const TPDFNumeric*>(FollowRef(decode->GetItem(2 * i + 1)));
    if (low && high && std::isfinite(low->AsDouble()) && std::isfinite(high->AsDouble()))
      ranges[static_cast<size_t>(i)] = {low->AsDouble(), high->AsDouble()};
  }
  return ranges;
}

uint8_t SampleLevel(uint32_t Sample, uint32_t Largest, const std::array<double, 2>& Range) {
  const double value = Range[0] + Sample * (Range[1] - Range[0]) / Largest;
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// ------------------------------------------------------------------- JPEG

struct TJpegJump {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void JpegJumpOnError(j_common_ptr Info) { std::longjmp(reinterpret_cast<TJpegJump*>(Info->err)->Jump, 1); }

void JpegNoMessage(j_common_ptr) {}

// The 8-bit samples of JPEG data (gray, RGB, or CMYK as stored) in
// Samples; false on any libjpeg error or a size past the cap. Only C
// objects live in this frame while libjpeg may jump back into it.
bool DecodeJpegSamples(const std::string& Jpeg, std::string& Samples, int& Width, int& Height, int& Components) {
  jpeg_decompress_struct info;
  TJpegJump error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegJumpOnError;
  error.Manager.output_message = JpegNoMessage;
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Jpeg.data()), static_cast<unsigned long>(Jpeg.size()));
  jpeg_read_header(&info, TRUE);
  if (!ImageSizeFits(info.image_width, info.image_height, 8u * static_cast<unsigned>(info.num_components))) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  Width = static_cast<int>(info.output_width);
  Height = static_cast<int>(info.output_height);
  Components = info.output_components;
  const size_t row = static_cast<size_t>(Width) * static_cast<size_t>(Components);
  Samples.assign(row * static_cast<size_t>(Height), '\0');
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = reinterpret_cast<JSAMPROW>(Samples.data()) + static_cast<size_t>(info.output_scanline) * row;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// ------------------------------------------------------------------- fax

// The fax data as the one strip of a little-endian TIFF file, its
// photometric value chosen so that it shows as the PDF does.
std::string FaxAsTIFF(const std::string& Fax, const TPDFDictionary* Parms, const TPDFDictionary& Dict, int32_t Width,
                      int32_t Height) {
  const int32_t k = Parms ? Parms->IntValue("K", 0) : 0;
  const int32_t columns = Parms ? Parms->IntValue("Columns", 1728) : 1728;
  const int32_t rows = Parms ? Parms->IntValue("Rows", 0) : 0;
  const auto* blackIs1 =
      Parms ? dynamic_cast<const TPDFBoolean*>(Parms->FindValueByKeyName("BlackIs1", true)) : nullptr;
  const auto* aligned =
      Parms ? dynamic_cast<const TPDFBoolean*>(Parms->FindValueByKeyName("EncodedByteAlign", true)) : nullptr;
  const auto ranges = DecodeRanges(Dict, 1, 1);
  const bool inverted = (blackIs1 && blackIs1->AsBoolean()) != (ranges[0][0] > ranges[0][1]);
  const uint32_t width = static_cast<uint32_t>(columns > 0 ? columns : Width);
  const uint32_t height = static_cast<uint32_t>(rows > 0 ? rows : Height);

  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Value;
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  std::vector<TEntry> entries = {
      {256, kLong, width},
      {257, kLong, height},
      {258, kShort, 1},
      {259, kShort, k < 0 ? 4u : 3u},
      {262, kShort, inverted ? 1u : 0u},
      {273, kLong, 0},  // the strip's offset, set below
      {277, kShort, 1},
      {278, kLong, height},
      {279, kLong, static_cast<uint32_t>(Fax.size())},
  };
  if (k >= 0) entries.push_back({292, kLong, (k > 0 ? 1u : 0u) | (aligned && aligned->AsBoolean() ? 4u : 0u)});
  const uint32_t directory = 8;
  const auto stripAt = static_cast<uint32_t>(directory + 2 + 12 * entries.size() + 4);
  entries[5].Value = stripAt;
  std::string file(stripAt, '\0');
  auto* out = reinterpret_cast<uint8_t*>(file.data());
  out[0] = out[1] = 'I';
  folio::StoreLE16(out + 2, 42);
  folio::StoreLE32(out + 4, directory);
  folio::StoreLE16(out + directory, static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* entry = out + directory + 2 + 12 * i;
    folio::StoreLE16(entry, entries[i].Tag);
    folio::StoreLE16(entry + 2, entries[i].Type);
    folio::StoreLE32(entry + 4, 1);
    if (entries[i].Type == kShort)
      folio::StoreLE16(entry + 8, static_cast<uint16_t>(entries[i].Value));
    else
      folio::StoreLE32(entry + 8, entries[i].Value);
  }
  return file + Fax;
}

}  // namespace

// ----------------------------------------------------------------- decoder

std::vector<TPDFImageDecoder::TFilter> TPDFImageDecoder::FiltersOf(const TPDFDictionary& Dict) {
  std::vector<TFilter> chain;
  TPDFObject* filter = Dict.FindValueByKeyName("Filter", true);
  TPDFObject* parms = Dict.FindValueByKeyName(Dict.FindIndexByKeyName("DecodeParms") >= 0 ? "DecodeParms" : "DP", true);
  if (const auto* name = dynamic_cast<const TPDFName*>(filter)) {
    chain.push_back({name->Name(), dynamic_cast<const TPDFDictionary*>(parms)});
  } else if (const auto* list = dynamic_cast<const TPDFArray*>(filter)) {
    const auto* parmList = dynamic_cast<const TPDFArray*>(parms);
    for (int32_t i = 0; i < list->Count(); ++i) {
      const auto* itemName = dynamic_cast<const TPDFName*>(FollowRef(list->GetItem(i)));
      chain.push_back({itemName ? itemName->Name() : std::string(),
                       parmList && i < parmList->Count()
                           ? dynamic_cast<const TPDFDictionary*>(FollowRef(parmList->GetItem(i)))
                           : nullptr});
    }
  }
  return chain;
}

bool TPDFImageDecoder::LoadFromStream(const TPDFStream& ImageStream, TPDFDocument& Source) {
  FData.clear();
  FNativeKind = nkDecoded;
  FCentreColour = kWhiteColor;
  const TPDFDictionary& dict = *ImageStream.Dictionary();
  FWidth = dict.IntValue("Width", dict.IntValue("W"));
  FHeight = dict.IntValue("Height", dict.IntValue("H"));
  if (FWidth <= 0 || FHeight <= 0) return false;
  if (DecodeNatively(ImageStream) == TNativeResult::nrForRenderer) DrawWithRenderer(ImageStream, Source);
  return true;
}

TPDFImageDecoder::TNativeResult TPDFImageDecoder::DecodeNatively(const TPDFStream& ImageStream) {
  constexpr TNativeResult kForRenderer = TNativeResult::nrForRenderer;
  const TPDFDictionary& dict = *ImageStream.Dictionary();
  // The engine's decode chain undoes every filter but the last, which may
  // also be one the decoder reads itself; abbreviations the chain leaves
  // alone ("AHx", "LZW") and other filters are the renderer's.
  const std::vector<TFilter> chain = FiltersOf(dict);
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    if (!UndoneByChain(chain[i].Name)) return kForRenderer;
  const TFilter last = chain.empty() ? TFilter{} : chain.back();
  const bool jpeg = last.Name == "DCTDecode" || last.Name == "DCT";
  const bool fax = last.Name == "CCITTFaxDecode" || last.Name == "CCF";
  const bool runLength = last.Name == "RunLengthDecode" || last.Name == "RL";
  if (!chain.empty() && !jpeg && !fax && !runLength && !UndoneByChain(last.Name)) return kForRenderer;
  if (fax && !KeepNative) return kForRenderer;  // the renderer decodes fax data
  // The chain's filters undone; the decoder's own last one leaves its data
  // as they are. (Decoding reads the stream and changes nothing in it.)
  // Coded pictures are read whole; samples only as far as the image needs
  // them, below.
  std::string data;
  if (jpeg || fax) data = const_cast<TPDFStream&>(ImageStream).GetDecodedStream();
  if (fax) {
    FNativeKind = nkTIFF;
    FData = FaxAsTIFF(data, last.Parms, dict, FWidth, FHeight);
    return TNativeResult::nrDecoded;
  }
  if (jpeg && KeepNative) {
    FNativeKind = nkJPEG;
    FData = std::move(data);
    return TNativeResult::nrDecoded;
  }

  const auto* maskFlag = dynamic_cast<const TPDFBoolean*>(dict.FindValueByKeyName("ImageMask", true));
  const bool mask = maskFlag && maskFlag->AsBoolean();
  TColourSpace space;
  int bits = mask ? 1 : dict.IntValue("BitsPerComponent", dict.IntValue("BPC", 8));
  if (!mask) {
    space = DecodedSpaceOf(
        dict.FindValueByKeyName(dict.FindIndexByKeyName("ColorSpace") >= 0 ? "ColorSpace" : "CS", true), 0);
  } else {
    space.Components = 1;
  }
  if (jpeg) {
    int width = 0, height = 0, components = 0;
    std::string samples;
    if (!DecodeJpegSamples(data, samples, width, height, components) || width != FWidth || height != FHeight)
      return kForRenderer;
    data = std::move(samples);
    bits = 8;
    if (space.Indexed || space.Components != components) space = TColourSpace{components, false, {}};
  }
  if (space.Components == 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
      (space.Indexed && bits == 16))
    return kForRenderer;
  const auto width = static_cast<uint64_t>(FWidth), height = static_cast<uint64_t>(FHeight);
  const auto components = static_cast<uint64_t>(space.Components);
  if (!ImageSizeFits(width, height, components * static_cast<uint64_t>(bits)) || !ImageSizeFits(width, height, 24))
    return kForRenderer;
  const uint64_t rowBytes = (width * components * static_cast<uint64_t>(bits) + 7) / 8;
  const auto needed = static_cast<size_t>(rowBytes * height);
  if (!jpeg && !ReadSamples(ImageStream, runLength, needed, data)) return TNativeResult::nrNoData;
  data.resize(needed, '\0');
  const auto* samples = reinterpret_cast<const uint8_t*>(data.data());

  TPDFBitmap bitmap;
  const uint32_t largest = (1u << bits) - 1;
  const auto ranges = DecodeRanges(dict, space.Components, space.Indexed ? largest : 1.0);
  if (bits == 1 && space.Components == 1 && !space.Indexed) {
    // One bit a pixel: the rows as they are, with the two colours as palette.
    if (!bitmap.SetSize(FWidth, FHeight, 1)) return kForRenderer;
    for (uint32_t sample = 0; sample <= 1; ++sample) {
      uint8_t level = SampleLevel(sample, 1, ranges[0]);
      // A stencil paints (black) where the decoded value is 0.
      if (mask) level = level == 0 ? 0 : 255;
      bitmap.Palette().push_back({level, level, level});
    }
    for (int32_t y = 0; y < FHeight; ++y) std::copy_n(samples + y * rowBytes, bitmap.RowBytes(), bitmap.Row(y));
  } else if (space.Components == 1) {
    // Gray levels or palette indexes, a byte each.
    if (!bitmap.SetSize(FWidth, FHeight, 8)) return kForRenderer;
    if (space.Indexed) {
      bitmap.Palette() = space.Palette;
    } else {
      for (int level = 0; level < 256; ++level)
        bitmap.Palette().push_back(
            {static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level)});
    }
    const auto highest = static_cast<double>(space.Palette.size()) - 1;
    for (int32_t y = 0; y < FHeight; ++y) {
      uint8_t* out = bitmap.Row(y);
      for (int32_t x = 0; x < FWidth; ++x) {
        const uint32_t sample = SampleAt(samples + y * rowBytes, static_cast<size_t>(x), bits);
        if (space.Indexed) {
          const double index = ranges[0][0] + sample * (ranges[0][1] - ranges[0][0]) / largest;
          out[x] = static_cast<uint8_t>(std::lround(std::clamp(index, 0.0, highest)));
        } else {
          out[x] = SampleLevel(sample, largest, ranges[0]);
        }
      }
    }
  } else {
    // Colour: 24-bit, blue, green, red.
    if (!bitmap.SetSize(FWidth, FHeight, 24)) return kForRenderer;
    std::array<uint8_t, 4> levels{};
    for (int32_t y = 0; y < FHeight; ++y) {
      uint8_t* out = bitmap.Row(y);
      for (int32_t x = 0; x < FWidth; ++x, out += 3) {
        for (int c = 0; c < space.Components; ++c) {
          const uint32_t sample =
              SampleAt(samples + y * rowBytes, static_cast<size_t>(x) * components + static_cast<size_t>(c), bits);
          levels[static_cast<size_t>(c)] = SampleLevel(sample, largest, ranges[static_cast<size_t>(c)]);
        }
        const TPDFPaletteEntry colour = ColourOf(levels.data(), space.Components);
        out[0] = colour.Blue;
        out[1] = colour.Green;
        out[2] = colour.Red;
      }
    }
  }
  data = std::string();
  KeepBitmap(bitmap);
  return FData.empty() ? kForRenderer : TNativeResult::nrDecoded;
}

bool TPDFImageDecoder::ReadSamples(const TPDFStream& ImageStream, bool RunLength, size_t Needed, std::string& Samples) {
  Samples.clear();
  try {
    // The filters decode no further than the samples reach, each giving
    // only what the next one takes, however long the data run on after them.
    TDecodeChain chain(ImageStream.Data(), ImageStream.Dictionary(), TDecodeMode::dmLenient);
    std::optional<TRunLengthSource> runs;
    if (RunLength) {
      runs.emplace(chain.Output());
      runs->SetLimit(DecodedSizeLimit());
    }
    TByteSource& source = runs ? static_cast<TByteSource&>(*runs) : chain.Output();
    // Data that end early or break off give the rows they hold, as viewers
    // show them; only data the cap refuses give no picture.
    const TDecodeEnd end = ReadPrefix(source, Needed, Samples);
    return chain.Status() != TChainEnd::ceRefused && end != TDecodeEnd::deLimit;
  } catch (const std::bad_alloc&) {
    Samples = std::string();
    return false;
  }
}

void TPDFImageDecoder::KeepBitmap(const TPDFBitmap& Bitmap) {
  // The centre pixel's colour.
  const int32_t cx = Bitmap.Width() / 2, cy = Bitmap.Height() / 2;
  TPDFPaletteEntry centre;
  const uint8_t* row = Bitmap.Row(cy);
  if (Bitmap.Bits() == 24) {
    centre = {row[3 * cx + 2], row[3 * cx + 1], row[3 * cx]};
  } else {
    const uint32_t index = Bitmap.Bits() == 8 ? row[cx] : SampleAt(row, static_cast<size_t>(cx), 1);
    if (index < Bitmap.Palette().size()) centre = Bitmap.Palette()[index];
  }
  FCentreColour = static_cast<uint32_t>(centre.Blue) << 16 | static_cast<uint32_t>(centre.Green) << 8 | centre.Red;
  FData = Bitmap.SaveToBMP();
}

}  // namespace folio::pdf

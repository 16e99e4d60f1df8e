// Image import: detection of image data, the JPEG header scan and the JPEG
// pass-through, and the image resource's own small operations.
#include "pdf/content/Image.h"

#include <array>
#include <climits>
#include <exception>

#include "pdf/content/TIFF.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

// ----------------------------------------------------------------- detection

constexpr size_t kDetectionBytes = 100;

// ------------------------------------------------------------ JPEG markers

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP1 = 0xE1;

bool IsSizedFrame(uint8_t Marker) { return Marker >= 0xC0 && Marker <= 0xC3; }
bool HasNoLength(uint8_t Marker) { return Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7); }

// Bytes of a stream read through a small buffer: the scan reads one byte at
// a time, which on a file stream would cost a system call each.
class TStreamBytes {
public:
  explicit TStreamBytes(folio::TStream& Stream) : FStream(Stream) {}

  bool Byte(uint8_t& Value) {
    if (FNext == FEnd && !Refill()) return false;
    Value = FBuffer[FNext++];
    return true;
  }
  // A big-endian 16-bit number.
  bool Word(int32_t& Value) {
    uint8_t bytes[2] = {};
    if (!Byte(bytes[0]) || !Byte(bytes[1])) return false;
    Value = folio::LoadBE16(bytes);
    return true;
  }
  // Moves Count (>= 0) bytes on; beyond the end the next read finds nothing.
  void Skip(int64_t Count) {
    const auto buffered = static_cast<int64_t>(FEnd - FNext);
    if (Count <= buffered) {
      FNext += static_cast<size_t>(Count);
      return;
    }
    FStream.Seek(Count - buffered, folio::TSeekOrigin::soCurrent);
    FNext = FEnd = 0;
  }
  // Up to Count bytes (fewer at the end of the stream).
  std::string Bytes(int64_t Count) {
    std::string result;
    uint8_t value = 0;
    while (static_cast<int64_t>(result.size()) < Count && Byte(value)) result.push_back(static_cast<char>(value));
    return result;
  }

private:
  bool Refill() {
    const int64_t got = FStream.Read(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FNext = 0;
    FEnd = got > 0 ? static_cast<size_t>(got) : 0;
    return FEnd > 0;
  }

  folio::TStream& FStream;
  std::array<uint8_t, 4096> FBuffer{};
  size_t FNext = 0;
  size_t FEnd = 0;
};

// An APP0 or APP1 segment of Length bytes after its length field: the JFIF
// density, and the Exif resolution when JFIF gave an aspect ratio only.
// Only bytes of the segment itself are read; the rest is skipped.
void ReadApplicationSegment(TStreamBytes& In, uint8_t Marker, int64_t Length, JPEGHeaderInfo& Info) {
  constexpr int64_t kIdentifierSize = 5;
  constexpr int64_t kJFIFFieldsSize = kIdentifierSize + 7;  // version, unit, two densities
  constexpr int64_t kExifHeaderSize = kIdentifierSize + 1;  // and a pad byte
  int64_t consumed = 0;
  if (Length >= kIdentifierSize) {
    const std::string identifier = In.Bytes(kIdentifierSize);
    consumed = kIdentifierSize;
    if (Marker == kAPP0 && identifier == std::string_view("JFIF\0", 5) && Length >= kJFIFFieldsSize) {
      In.Skip(2);
      uint8_t unit = 0;
      int32_t density = 0;
      if (In.Byte(unit)) Info.DensityUnit = unit;
      if (In.Word(density)) Info.XDensity = density;
      if (In.Word(density)) Info.YDensity = density;
      consumed = kJFIFFieldsSize;
    } else if (Marker == kAPP1 && identifier == std::string_view("Exif\0", 5) && Length >= kExifHeaderSize &&
               Info.DensityUnit == 0) {
      In.Skip(1);
      TPDFTIFF tiff;
      tiff.LoadFromString(In.Bytes(Length - kExifHeaderSize), -1);
      consumed = Length;
      TTIFFPage first;
      tiff.GetPage(1, first);
      // A block without a resolution keeps the JFIF aspect ratio.
      if (first.XRes > 0 && first.YRes > 0) {
        Info.DensityUnit = 1;
        Info.XDensity = first.XRes;
        Info.YDensity = first.YRes;
      }
    }
  }
  In.Skip(Length - consumed);
}

}  // namespace

TPDFImageType DetectImageStreamType(folio::TStream& Stream) {
  std::array<uint8_t, kDetectionBytes> head{};
  size_t got = 0;
  Stream.SetPosition(0);
  while (got < head.size()) {
    const int64_t n = Stream.Read(head.data() + got, static_cast<int64_t>(head.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  Stream.SetPosition(0);
  const auto starts = [&](std::string_view Magic) {
    if (got < Magic.size()) return false;
    for (size_t i = 0; i < Magic.size(); ++i)
      if (head[i] != static_cast<uint8_t>(Magic[i])) return false;
    return true;
  };

  if (got >= 22 && folio::LoadLE32(head.data()) == 0x9AC6CDD7) {
    // The placeable header's checksum: the XOR of its first ten words.
    uint32_t checksum = 0;
    for (size_t offset = 0; offset < 20; offset += 2) checksum ^= folio::LoadLE16(head.data() + offset);
    if (checksum == folio::LoadLE16(head.data() + 20)) return TPDFImageType::itWMF;
  }
  if (got >= 100 && folio::LoadLE32(head.data()) == 1 && folio::LoadLE32(head.data() + 40) == 0x464D4520)
    return TPDFImageType::itEMF;
  if (got >= 14 && folio::LoadLE16(head.data()) == 0x4D42 && folio::LoadLE16(head.data() + 6) == 0 &&
      folio::LoadLE16(head.data() + 8) == 0)
    return TPDFImageType::itBMP;
  if (starts("\xFF\xD8")) return TPDFImageType::itJPEG;
  if (starts("II") || starts("MM")) return TPDFImageType::itTIFF;
  if (starts("\x89PNG\r\n\x1A\n")) return TPDFImageType::itPNG;
  if (starts("GIF87a") || starts("GIF89a")) return TPDFImageType::itGIF;
  return TPDFImageType::itUnknown;
}

void ReadJPEGHeader(folio::TStream& Stream, JPEGHeaderInfo& Info) {
  Info = JPEGHeaderInfo{};
  Stream.SetPosition(0);
  TStreamBytes in(Stream);
  uint8_t first = 0, second = 0, next = 0;
  if (!in.Byte(first) || !in.Byte(second) || first != kMarkerPrefix || second != kStartOfImage) return;
  if (!in.Byte(next) || next != kMarkerPrefix) return;
  uint8_t marker = 0;
  // Every step reads at least one byte, so the scan ends with the data.
  while (in.Byte(marker)) {
    if (marker == kMarkerPrefix || HasNoLength(marker)) continue;  // fill bytes, markers without length
    if (IsSizedFrame(marker)) {
      int32_t value = 0;
      uint8_t components = 0;
      in.Skip(3);  // length and precision
      if (in.Word(value)) Info.Height = value;
      if (in.Word(value)) Info.Width = value;
      if (in.Byte(components)) Info.Components = components;
      return;
    }
    int32_t length = 0;
    // A length below 2 would lead back into the segment's own header.
    if (!in.Word(length) || length < 2) return;
    if (marker == kAPP0 || marker == kAPP1) {
      ReadApplicationSegment(in, marker, length - 2, Info);
    } else {
      in.Skip(length - 2);
    }
    if (!in.Byte(next) || next != kMarkerPrefix) return;
  }
}

// --------------------------------------------------------------- the image

TPDFImage::TPDFImage(TPDFStructure* AStructure, std::string_view AName) : FStructure(AStructure), FName(AName) {}

TPDFImage::~TPDFImage() = default;

bool TPDFImage::NewImageFromStream(folio::TStream& InStream, int32_t Options) {
  if (!FStructure || !FStructure->OnNewIndObj) return false;
  switch (DetectImageStreamType(InStream)) {
    case TPDFImageType::itJPEG: {
      JPEGHeaderInfo info;
      ReadJPEGHeader(InStream, info);
      if (info.Width == 0 || info.Height == 0) return false;
      return NewImageFromJPEG(InStream, info);
    }
    case TPDFImageType::itBMP:
      return NewImageFromBMP(InStream);
    case TPDFImageType::itTIFF:
      // A negative option asks for page -Options rasterised.
      if (Options <= -1) return NewImageFromTIFFRaster(InStream, Options == INT32_MIN ? INT32_MAX : -Options);
      return NewImageFromTIFFStream(InStream, Options);
    case TPDFImageType::itPNG:
      return NewImageFromPNGStream(InStream, Options);
    case TPDFImageType::itGIF:
      return NewImageFromGIF(InStream);
    case TPDFImageType::itWMF:
    case TPDFImageType::itEMF:
      // Rasterised, the bitmap conversion gives the kind; a form is itEMF.
      if (Options == -1) return NewEMFFromStream(InStream, Options, 1);
      if (!NewEMFFromStream(InStream, Options, 0)) return false;
      FImageType = TPDFImageType::itEMF;
      return true;
    default:
      return false;
  }
}

bool TPDFImage::NewImageFromJPEG(folio::TStream& Stream, const JPEGHeaderInfo& Info) {
  Stream.SetPosition(0);
  std::string data = Stream.ReadToEnd();
  if (FNeedData) FImageData = data;
  RegisterImageObject(NewJPEGStream(std::move(data), Info));
  return true;
}

TPDFStream* TPDFImage::NewJPEGStream(std::string Data, const JPEGHeaderInfo& Info) {
  FImageType = TPDFImageType::itJPEG;
  FDPIUnits = Info.DensityUnit + 1;
  FHDPI = Info.XDensity;
  FVDPI = Info.YDensity;
  const bool cmyk = Info.Components == 4;
  FColorSpace = Info.Components == 1 ? "DeviceGray" : cmyk ? "DeviceCMYK" : "DeviceRGB";
  FWidth = Info.Width;
  FHeight = Info.Height;

  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Length", s.NewNumeric(static_cast<double>(Data.size())));
  dict->Add("Type", s.NewName("XObject"));
  dict->Add("Subtype", s.NewName("Image"));
  dict->Add("Width", s.NewNumeric(FWidth));
  dict->Add("Height", s.NewNumeric(FHeight));
  dict->Add("ColorSpace", s.NewName(FColorSpace));
  // Four-component JPEG data are stored inverted (Adobe's convention).
  if (cmyk) dict->Add("Decode", s.NewIntArray({1, 0, 1, 0, 1, 0, 1, 0}));
  dict->Add("BitsPerComponent", s.NewNumeric(8));
  dict->Add("Filter", s.NewName("DCTDecode"));
  TPDFStream* stream = s.NewStreamWithDict(std::move(Data), dict);
  // A long list of photos would otherwise hold every one until the save.
  stream->SpoolData();
  return stream;
}

void TPDFImage::RegisterImageObject(TPDFStream* Stream) {
  int32_t objNum = 0, genNum = 0;
  FStructure->OnNewIndObj(this, objNum, genNum, Stream);
  FIndRef = FStructure->NewIndirectRef(objNum, genNum);
  FImageDictionary = Stream->Dictionary();
}

void TPDFImage::Populate(int32_t ObjNum, int32_t GenNum, int32_t ImWidth, int32_t ImHeight) {
  FIndRef = FStructure->NewIndirectRef(ObjNum, GenNum);
  FWidth = ImWidth;
  FHeight = ImHeight;
  auto* stream = dynamic_cast<TPDFStream*>(FIndRef->Obj());
  FImageDictionary = stream ? stream->Dictionary() : FStructure->NewStream("", false)->Dictionary();
}

void TPDFImage::SetOCG(TPDFIndRef* IndRef) {
  if (FImageDictionary && IndRef) FImageDictionary->Add("OC", IndRef);
}

std::string_view TPDFImage::StoredData() const {
  if (!FImageData.empty() || FImageType != TPDFImageType::itJPEG || !FIndRef) return FImageData;
  // A JPEG's file is the object's data as long as nothing else filters it.
  const auto* stream = dynamic_cast<const TPDFStream*>(FIndRef->Obj());
  if (!stream) return {};
  const TPDFObject* filter = stream->Dictionary()->FindValueByKeyName("Filter", true);
  const auto* name = dynamic_cast<const TPDFName*>(filter);
  return name && name->Name() == "DCTDecode" ? std::string_view(stream->Stream()) : std::string_view();
}

bool TPDFImage::SaveToStream(folio::TStream& OutStream) const {
  if (FImageData.empty()) return false;
  const auto size = static_cast<int64_t>(FImageData.size());
  return OutStream.Write(FImageData.data(), size) == size;
}

bool TPDFImage::SaveToFile(const std::u16string& FileName) const {
  try {
    return folio::WriteFileAtomically(folio::WidePathToNative(FileName), [this](folio::TStream& Out) {
      const auto size = static_cast<int64_t>(FImageData.size());
      return size == 0 || Out.Write(FImageData.data(), size) == size;
    });
  } catch (const std::exception&) {
    return false;
  }
}

TPDFDictionary* TPDFImage::GetMeasureDict() {
  if (!FImageDictionary) return nullptr;
  if (auto* measure = dynamic_cast<TPDFDictionary*>(FImageDictionary->FindValueByKeyName("Measure", true)))
    return measure;
  TPDFDictionary* measure = FStructure->NewDictionary();
  FImageDictionary->Add("Measure", measure);
  return measure;
}

TPDFDictionary* TPDFImage::GetPtDataDict() {
  if (!FImageDictionary) return nullptr;
  if (auto* data = dynamic_cast<TPDFDictionary*>(FImageDictionary->FindValueByKeyName("PtData", true))) return data;
  TPDFDictionary* data = FStructure->NewDictionary();
  data->Add("Type", FStructure->NewName("PtData"));
  data->Add("Subtype", FStructure->NewName("Cloud"));
  FImageDictionary->Add("PtData", data);
  return data;
}

TPDFIncludedResources TPDFImage::IncludedResources() const {
  TPDFIncludedResources included;
  for (TObject* font : FIncludedFonts)
    if (const auto* resource = dynamic_cast<const TPDFResourceObject*>(font)) included.Fonts.push_back(resource);
  for (const auto& image : FIncludedBitmaps) included.Images.push_back(image.get());
  for (const auto& state : FIncludedGS)
    included.GraphicsStates.push_back({state->ResourceName(), state->ResourceRef()});
  for (const auto& pattern : FIncludedPatterns)
    included.Patterns.push_back({pattern->ResourceName(), pattern->ResourceRef()});
  return included;
}

}  // namespace folio::pdf

// The JPEG load and save steps around the reader and the writer: the JPEG
// stream header, the metadata markers a save rebuilds (Photoshop resolution,
// IPTC, EXIF, XMP) and the XMP packet of an APP1 marker.
#include "imaging/codecs/jpegfilt.h"

#include <array>
#include <cstring>
#include <memory>

#include "imaging/io/exif.h"
#include "imaging/io/markers.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// The namespace identifier that opens an XMP APP1 payload, with its NUL.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kXmpSignatureLength = sizeof kXmpSignature;  // 29, the NUL included
// A payload is taken for XMP by the first 24 bytes of the signature.
constexpr size_t kXmpSignatureCompared = 24;

// The 12-byte header in front of JPEG data in a stream: "JFIF", a 0 byte,
// three reserved 0 bytes, the 32-bit little-endian length of the data.
constexpr int kStreamHeaderSize = 12;

// The text before the first 0 byte among the header's first five bytes is "JFIF".
bool IsJpegStreamHeader(const uint8_t* Header) { return std::memcmp(Header, "JFIF", 5) == 0; }

// The APP13 payload built from the IPTC records, when the save is to write
// them: the user changed them, or a list of records comes without markers.
void RefreshIptcMarker(TIOParamsVals& Params) {
  TPxMarkerList& markers = Params.fJPEG_MarkerList;
  TPxIPTCInfoList& iptc = Params.fIPTC_Info;
  if (!iptc.UserChanged() && (iptc.Count() == 0 || markers.Count() != 0)) return;
  const std::string payload = iptc.SaveToStandardBuffer(true);
  const int index = markers.IndexOf(kMarkerAPP13);
  if (payload.empty()) {
    if (index >= 0) markers.DeleteMarker(index);
    return;
  }
  if (index < 0) {
    markers.AddMarker(kMarkerAPP13, payload);
  } else if (!markers.SetMarker(index, kMarkerAPP13, payload)) {
    // Records too long for one segment: no stale copy stays behind.
    markers.DeleteMarker(index);
  }
}

// The EXIF APP1 marker rebuilt from the record's EXIF fields, in place of
// the one the load kept. A block too long for one segment goes without its
// thumbnail, and is left out when even that is too long.
void RefreshExifMarker(TIOParamsVals& Params) {
  if (!Params.fEXIF_HasEXIFData) return;
  // The thumbnail the block came with, read now (a load leaves it unread).
  if (Params.EXIF_Bitmap() == nullptr || Params.EXIF_Bitmap()->IsEmpty()) ReadExifThumbnail(Params);
  std::string body = ExifToBuffer(Params, true);
  TPxBitmap* thumbnail = Params.EXIF_Bitmap();
  if (static_cast<int64_t>(body.size()) > kMaxMarkerPayload && thumbnail != nullptr && !thumbnail->IsEmpty()) {
    std::unique_ptr<TPxBitmap> kept = TPxBitmap::CreateCopyOf(*thumbnail);
    Params.SetEXIF_Bitmap(nullptr);
    body = ExifToBuffer(Params, true);
    Params.SetEXIF_Bitmap(std::move(kept));
  }
  TPxMarkerList& markers = Params.fJPEG_MarkerList;
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) == kMarkerAPP1 && IsExifBlock(markers.MarkerData(i))) {
      markers.DeleteMarker(i);
      break;
    }
  }
  if (static_cast<int64_t>(body.size()) <= kMaxMarkerPayload) markers.AddMarker(kMarkerAPP1, body);
}

// The XMP APP1 marker replaced by one that carries fXMP_Info; a packet too
// long for one segment is left out.
void RefreshXmpMarker(TIOParamsVals& Params) {
  TPxMarkerList& markers = Params.fJPEG_MarkerList;
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) == kMarkerAPP1 && FindXmpPacket(markers.MarkerData(i))) {
      markers.DeleteMarker(i);
      break;
    }
  }
  if (!Params.fXMP_Info.empty()) markers.AddMarker(kMarkerAPP1, BuildXmpMarker(Params));
}

}  // namespace

void PatchJpegResolution(TIOParamsVals& Params) {
  TPxMarkerList& markers = Params.fJPEG_MarkerList;
  const int index = markers.IndexOf(kMarkerAPP13);
  if (index < 0) return;
  std::string body = markers.MarkerData(index);
  static constexpr char kResolutionTag[] = {'8', 'B', 'I', 'M', '\x03', '\xED'};
  const size_t tag = body.find(std::string_view(kResolutionTag, sizeof kResolutionTag));
  if (tag == std::string::npos) return;
  // The resource name: a length byte and the text, padded to an even size.
  size_t at = tag + sizeof kResolutionTag;
  if (at >= body.size()) return;
  const size_t nameLength = static_cast<uint8_t>(body[at]);
  at += (nameLength + 2) & ~size_t{1};
  constexpr size_t kResolutionData = 16;
  if (at + 4 + kResolutionData > body.size()) return;
  if (static_cast<int32_t>(LoadBE32(body.data() + at)) < static_cast<int32_t>(kResolutionData)) return;
  at += 4;
  // 16.16 fixed point per inch; units 1: pixels per inch, sizes in inches.
  StoreBE32(body.data() + at, static_cast<uint32_t>(Params.GetDpiX()) << 16);
  StoreBE16(body.data() + at + 4, 1);
  StoreBE16(body.data() + at + 6, 1);
  StoreBE32(body.data() + at + 8, static_cast<uint32_t>(Params.GetDpiY()) << 16);
  StoreBE16(body.data() + at + 12, 1);
  StoreBE16(body.data() + at + 14, 1);
  markers.SetMarker(index, kMarkerAPP13, body);
}

std::optional<size_t> FindXmpPacket(std::string_view Body) {
  if (Body.size() < kXmpSignatureLength + 1 ||
      Body.substr(0, kXmpSignatureCompared) != std::string_view(kXmpSignature, kXmpSignatureCompared))
    return std::nullopt;
  const size_t end = Body.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return end + 1;
}

bool LoadXmpFromMarker(std::string_view Body, TIOParamsVals& Params) {
  const std::optional<size_t> packet = FindXmpPacket(Body);
  if (!packet) return false;
  Params.fXMP_Info = std::string(Body.substr(*packet));
  return true;
}

std::string BuildXmpMarker(const TIOParamsVals& Params) {
  std::string body(kXmpSignature, kXmpSignatureLength);
  body += Params.fXMP_Info;
  return body;
}

void SaveJpegToStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                      bool StreamHeaders) {
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if (format != px24RGB && format != px1g) Bitmap.SetPixelFormat(px24RGB);
  int64_t headerAt = 0;
  if (StreamHeaders) {
    headerAt = Stream.GetPosition();
    const std::array<uint8_t, kStreamHeaderSize> placeholder{};
    Stream.WriteBuffer(placeholder.data(), kStreamHeaderSize);
  }
  PatchJpegResolution(Params);
  RefreshIptcMarker(Params);
  RefreshExifMarker(Params);
  RefreshXmpMarker(Params);
  WriteJpegStream(Stream, Bitmap, Params, Progress);
  if (StreamHeaders) {
    const int64_t end = Stream.GetPosition();
    const auto length = static_cast<uint32_t>(end - headerAt - kStreamHeaderSize);
    std::array<uint8_t, kStreamHeaderSize> header{'J', 'F', 'I', 'F'};
    StoreLE32(header.data() + 8, length);
    Stream.Seek(headerAt, TSeekOrigin::soBeginning);
    Stream.WriteBuffer(header.data(), kStreamHeaderSize);
    Stream.Seek(end, TSeekOrigin::soBeginning);
  }
}

void LoadJpegFromStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                        bool ParamsOnly) {
  const int64_t start = Stream.GetPosition();
  std::array<uint8_t, kStreamHeaderSize> header{};
  const bool hasHeader =
      Stream.Read(header.data(), kStreamHeaderSize) == kStreamHeaderSize && IsJpegStreamHeader(header.data());
  if (!hasHeader) Stream.Seek(start, TSeekOrigin::soBeginning);
  ReadJpegForLoad(Stream, Bitmap, Params, Progress, ParamsOnly);
  if (hasHeader) {
    const uint32_t length = LoadLE32(header.data() + 8);
    Stream.Seek(start + kStreamHeaderSize + length, TSeekOrigin::soBeginning);
  }
}

}  // namespace folio::imaging

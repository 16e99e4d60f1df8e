// ICC profiles through lcms2: opening, the copyright and description texts,
// the cached two-profile transform and the bitmap-wide transforms.
#include "imaging/io/icc.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "imaging/io/pixelutils.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

constexpr int kLayoutBytes[kPxRowLayoutCount] = {3, 3, 4, 6, 3, 1, 6, 6, 3};

// Pixels staged at a time: bounded stack buffers, however long the row.
constexpr int kStageChunk = 256;

std::atomic<uint64_t> NextProfileSerial{1};

bool KnownLayout(int Layout) { return Layout >= 0 && Layout < kPxRowLayoutCount; }

// Every row reaches the engine as 16-bit values (bytes as byte x 257, pxCMYK
// bytes complemented first): the engine's 8-bit input path interpolates its
// tables coarser and strays several levels from a 16-bit conversion of the
// same colours. How the engine reads a layout's staged values:
cmsUInt32Number InputEngineFormat(int Layout) {
  switch (Layout) {
    case rlRGB:
    case rlBGR:
    case rlRGB16:
    case rlRGB16BE:
      return TYPE_RGB_16;
    case rlCMYK:
    case rlCMYKInk6:
      return TYPE_CMYK_16;
    case rlLab:
      return TYPE_Lab_16;
    case rlGray:
      return TYPE_GRAY_16;
    case rlYCbCr:
      return TYPE_YCbCr_16;
    default:
      return 0;
  }
}

// The engine's results: 16-bit values, written back by WriteResults.
cmsUInt32Number OutputEngineFormat(int Layout) { return Layout == rlBGR ? TYPE_RGB_16 : TYPE_CMYK_16; }

uint16_t Word(uint8_t Byte) { return static_cast<uint16_t>(Byte * 257); }

// Count pixels of Layout at In as the engine's 16-bit values at Out. A
// pxCIELab L byte v stands for v*100/255, which is the engine's word v*257;
// a and b are signed bytes, which the engine's words carry offset by 128.
void StageRow(int Layout, const uint8_t* In, uint16_t* Out, int Count) {
  for (int i = 0; i < Count; ++i) {
    switch (Layout) {
      case rlRGB:
      case rlYCbCr:
        for (int c = 0; c < 3; ++c) *Out++ = Word(In[c]);
        In += 3;
        break;
      case rlBGR:
        for (int c = 2; c >= 0; --c) *Out++ = Word(In[c]);
        In += 3;
        break;
      case rlCMYK:
        for (int c = 0; c < 4; ++c) *Out++ = Word(static_cast<uint8_t>(255 - In[c]));
        In += 4;
        break;
      case rlCMYKInk6:
        for (int c = 0; c < 4; ++c) *Out++ = Word(In[c]);
        In += 6;
        break;
      case rlLab:
        *Out++ = Word(In[0]);
        *Out++ = Word(static_cast<uint8_t>(In[1] ^ 0x80));
        *Out++ = Word(static_cast<uint8_t>(In[2] ^ 0x80));
        In += 3;
        break;
      case rlGray:
        *Out++ = Word(*In++);
        break;
      case rlRGB16:
        for (int c = 0; c < 3; ++c, In += 2) std::memcpy(Out++, In, 2);
        break;
      case rlRGB16BE:
        for (int c = 0; c < 3; ++c, In += 2) *Out++ = static_cast<uint16_t>(In[0] << 8 | In[1]);
        break;
      default:
        return;
    }
  }
}

// Count engine results at In written as layout Layout (rlBGR or rlCMYK) at Out.
void WriteResults(int Layout, const uint16_t* In, uint8_t* Out, int Count) {
  for (int i = 0; i < Count; ++i) {
    if (Layout == rlBGR) {
      Out[0] = static_cast<uint8_t>(In[2] >> 8);
      Out[1] = static_cast<uint8_t>(In[1] >> 8);
      Out[2] = static_cast<uint8_t>(In[0] >> 8);
      In += 3;
      Out += 3;
    } else {
      for (int c = 0; c < 4; ++c) Out[c] = static_cast<uint8_t>(255 - (In[c] >> 8));
      In += 4;
      Out += 4;
    }
  }
}

// The container format that holds a layout's pixels; pxnull when none does.
TPxPixelFormat FormatOfLayout(int Layout) {
  switch (Layout) {
    case rlRGB:
    case rlBGR:
    case rlYCbCr:
      return px24RGB;
    case rlCMYK:
      return pxCMYK;
    case rlLab:
      return pxCIELab;
    case rlGray:
      return px8g;
    case rlRGB16:
    case rlRGB16BE:
      return px48RGB;
    default:
      return pxnull;
  }
}

int LayoutOfFormat(TPxPixelFormat Format) {
  switch (Format) {
    case px8g:
      return rlGray;
    case px24RGB:
      return rlBGR;
    case pxCMYK:
      return rlCMYK;
    case px48RGB:
      return rlRGB16;
    case pxCIELab:
      return rlLab;
    default:
      return -1;
  }
}

// Width pixels of Layout fit in a row of Bitmap.
bool RowHolds(TPxBitmap& Bitmap, int Layout, int Width) {
  return KnownLayout(Layout) &&
         static_cast<int64_t>(Width) * kLayoutBytes[Layout] <= static_cast<int64_t>(Bitmap.GetRowLen());
}

// The zero-terminated text at Offset, read no further than End; empty when
// it would be 1,000 characters or longer.
std::string ProfileText(const std::vector<uint8_t>& Raw, uint64_t Offset, uint64_t End) {
  if (Offset >= End) return {};
  const auto* begin = Raw.data() + Offset;
  const auto* stop = Raw.data() + End;
  const auto* nul = std::find(begin, stop, uint8_t{0});
  if (nul - begin >= 1000) return {};
  return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(nul - begin));
}

}  // namespace

int RowLayoutBytesPerPixel(int Layout) { return KnownLayout(Layout) ? kLayoutBytes[Layout] : 0; }

void TPxICC::TProfileClose::operator()(void* Profile) const { cmsCloseProfile(Profile); }
void TPxICC::TTransformDelete::operator()(void* Transform) const { cmsDeleteTransform(Transform); }

TPxICC::TPxICC(bool) {}

TPxICC::~TPxICC() { Clear(); }

void TPxICC::Clear() {
  fTransform.reset();
  fProfile.reset();
  fSerial = 0;
  fIsSRGB = false;
  fInputFormat = fOutputFormat = fIntent = fFlags = -1;
  fDestinationSerial = 0;
  fRaw.clear();
  fRaw.shrink_to_fit();
  fCopyright.clear();
  fDescription.clear();
  fApplied = false;
}

void TPxICC::LoadFromBuffer(const void* Buffer, int64_t BufferLen) {
  Clear();
  if (!Buffer || BufferLen <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  fRaw.assign(bytes, bytes + BufferLen);
  OpenFromRaw();
}

void TPxICC::OpenFromRaw() {
  // The engine takes 32-bit sizes; a larger block is no profile.
  if (!fRaw.empty() && fRaw.size() <= UINT32_MAX) {
    fProfile.reset(cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size())));
    if (fProfile) fSerial = NextProfileSerial++;
  }
  ReadTexts();
}

void TPxICC::ReadTexts() {
  const uint64_t size = fRaw.size();
  if (size < 132) return;
  const uint32_t count = LoadBE32(fRaw.data() + 128);
  if (count > 1000) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = 132 + static_cast<uint64_t>(i) * 12;
    if (entry + 12 > size) return;
    const uint8_t* p = fRaw.data() + entry;
    const uint64_t offset = LoadBE32(p + 4);
    const uint64_t length = LoadBE32(p + 8);
    if (offset + length > size) return;
    if (std::memcmp(p, "cprt", 4) == 0) {
      if (length < 1000) fCopyright = ProfileText(fRaw, offset + 8, offset + length);
    } else if (std::memcmp(p, "desc", 4) == 0) {
      if (length < 1000) fDescription = ProfileText(fRaw, offset + 12, offset + length);
    }
  }
}

void TPxICC::LoadFromStream(TStream& Stream, bool StandardICC) {
  Clear();
  int64_t length = 0;
  const int64_t remaining = Stream.GetSize() - Stream.GetPosition();
  if (StandardICC) {
    length = remaining;
  } else {
    uint8_t prefix[4];
    Stream.ReadBuffer(prefix, 4);
    length = LoadLE32(prefix);
    // A length read from the data is bounded by what the stream holds.
    if (length > remaining - 4) throw EReadError("Stream read error");
  }
  if (length <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  Stream.ReadBuffer(bytes.data(), length);
  fRaw = std::move(bytes);
  OpenFromRaw();
}

void TPxICC::SaveToStream(TStream& Stream, bool StandardICC) const {
  if (!StandardICC) {
    const auto length = static_cast<uint32_t>(fRaw.size());
    uint8_t prefix[4];
    StoreLE32(prefix, length);
    Stream.WriteBuffer(prefix, 4);
  }
  if (!fRaw.empty()) Stream.WriteBuffer(fRaw.data(), static_cast<int64_t>(fRaw.size()));
}

void TPxICC::LoadFromFile(const std::u16string& FileName) {
  TPxWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file, true);
}

void TPxICC::Assign(const TPxICC& Source) {
  if (&Source == this) return;
  if (Source.fIsSRGB) {
    Assign_sRGBProfile();
    return;
  }
  LoadFromBuffer(Source.fRaw.data(), static_cast<int64_t>(Source.fRaw.size()));
}

void TPxICC::FreeTransform() {
  if (!fTransform) return;
  fTransform.reset();
  fApplied = true;
}

bool TPxICC::Transform(TPxICC& Destination, int InputFormat, int OutputFormat, int Intent, int Flags,
                       const void* InputBuffer, void* OutputBuffer, int ImageWidth) {
  // Only these results can be written back; any other would leave the output
  // row as it was while reporting success.
  if (!KnownLayout(InputFormat) || (OutputFormat != rlBGR && OutputFormat != rlCMYK)) return false;
  if (!fTransform || fInputFormat != InputFormat || fOutputFormat != OutputFormat || fIntent != Intent ||
      fFlags != Flags || fDestinationSerial != Destination.fSerial) {
    FreeTransform();
    if (IsValid() && Destination.IsValid()) {
      // Perceptual intent; high-resolution precalculation; no one-pixel
      // cache, so that a shared transform can serve several threads.
      fTransform.reset(cmsCreateTransform(fProfile.get(), InputEngineFormat(InputFormat), Destination.fProfile.get(),
                                          OutputEngineFormat(OutputFormat), INTENT_PERCEPTUAL,
                                          cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE));
    }
    fInputFormat = InputFormat;
    fOutputFormat = OutputFormat;
    fIntent = Intent;
    fFlags = Flags;
    fDestinationSerial = Destination.fSerial;
  }
  if (!fTransform) return false;
  if (ImageWidth <= 0 || !InputBuffer || !OutputBuffer) return true;

  uint16_t staged[kStageChunk * 4];
  uint16_t results[kStageChunk * 4];
  const auto* in = static_cast<const uint8_t*>(InputBuffer);
  auto* out = static_cast<uint8_t*>(OutputBuffer);
  const size_t inStep = static_cast<size_t>(kLayoutBytes[InputFormat]);
  const size_t outStep = static_cast<size_t>(kLayoutBytes[OutputFormat]);
  for (int done = 0; done < ImageWidth;) {
    const int count = std::min(kStageChunk, ImageWidth - done);
    StageRow(InputFormat, in + static_cast<size_t>(done) * inStep, staged, count);
    cmsDoTransform(fTransform.get(), staged, results, static_cast<cmsUInt32Number>(count));
    WriteResults(OutputFormat, results, out + static_cast<size_t>(done) * outStep, count);
    done += count;
  }
  return true;
}

bool TPxICC::Apply(TPxBitmap& SourceBitmap, int SourceFormat, TPxBitmap& DestinationBitmap, int DestinationFormat,
                   TPxICC& DestinationProfile, int Intent, int Flags) {
  if (&SourceBitmap == &DestinationBitmap) {
    return Apply2(SourceBitmap, SourceFormat, DestinationFormat, DestinationProfile, Intent, Flags);
  }
  const TPxPixelFormat destinationPixels = FormatOfLayout(DestinationFormat);
  const int width = SourceBitmap.GetWidth();
  const int height = SourceBitmap.GetHeight();
  if (destinationPixels == pxnull || SourceBitmap.IsEmpty() || !RowHolds(SourceBitmap, SourceFormat, width)) {
    return false;
  }
  if (!DestinationBitmap.Allocate(width, height, destinationPixels)) return false;
  if (!RowHolds(DestinationBitmap, DestinationFormat, width)) return false;
  const TPxAccessScope readSource(SourceBitmap, pxdRead);
  const TPxAccessScope writeDestination(DestinationBitmap, pxdWrite);
  bool result = true;
  for (int y = 0; y < height && result; ++y) {
    const uint8_t* in = SourceBitmap.GetScanline(y);
    result = Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, in,
                       DestinationBitmap.GetScanline(y), width);
  }
  return result;
}

bool TPxICC::Apply2(TPxBitmap& Bitmap, int SourceFormat, int DestinationFormat, TPxICC& DestinationProfile, int Intent,
                    int Flags) {
  const int width = Bitmap.GetWidth();
  if (Bitmap.IsEmpty() || !RowHolds(Bitmap, SourceFormat, width) || !RowHolds(Bitmap, DestinationFormat, width)) {
    return false;
  }
  const TPxAccessScope readWrite(Bitmap, pxdReadWrite);
  // The output may be wider per pixel than the input: each row is read whole first.
  std::vector<uint8_t> input(static_cast<size_t>(Bitmap.GetRowLen()));
  bool result = true;
  for (int y = 0; y < Bitmap.GetHeight() && result; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    std::memcpy(input.data(), row, input.size());
    result = Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, input.data(), row, width);
  }
  return result;
}

bool TPxICC::ConvertBitmap(TPxBitmap& Bitmap, TPxPixelFormat DestPixelFormat, TPxICC& DestProfile) {
  const int sourceLayout = LayoutOfFormat(Bitmap.GetPixelFormat());
  const int destinationLayout = LayoutOfFormat(DestPixelFormat);
  if (sourceLayout < 0 || destinationLayout < 0 || Bitmap.IsEmpty()) return false;
  TPxBitmap converted;
  const bool done = Apply(Bitmap, sourceLayout, converted, destinationLayout, DestProfile, 0, 0);
  FreeTransform();
  // A failed row leaves the bitmap as it was rather than half converted.
  if (!done || converted.GetPixelFormat() != DestPixelFormat) return false;
  Bitmap.AssignImage(converted);
  return true;
}

void TPxICC::Assign_sRGBProfile() {
  Clear();
  fProfile.reset(cmsCreate_sRGBProfile());
  if (!fProfile) return;
  // The engine's sRGB profile is a version 4 profile, and with one of those
  // in a perceptual transform the engine compensates the black point: CMYK
  // colours came out darker (by some 6 levels, 28 dB) than every other
  // conversion through the same CMYK profile to a version 2 sRGB profile.
  cmsSetProfileVersion(fProfile.get(), 2.1);
  fSerial = NextProfileSerial++;
  fIsSRGB = true;
}

void TPxICC::Assign_LabProfile(double, double, double) { Clear(); }
void TPxICC::Assign_LabProfileFromTemp(int) { Clear(); }
void TPxICC::Assign_LabProfileD50() { Clear(); }
void TPxICC::Assign_XYZProfile() { Clear(); }

}  // namespace folio::imaging

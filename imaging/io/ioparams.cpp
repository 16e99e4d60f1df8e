/*
 * Fills, resets and copies the parameter record that image readers and writers share. Plain fields
 * sit in two base structs that are reset or copied by one slice assignment each, while fields that
 * others follow go through setters, which write the whole linked group. The order of steps
 * matters: a slice assignment overwrites what was set before it, and a setter may overwrite a
 * linked value, so exact values are stored last. SetDefaultParams and ResetInfo both end their
 * metadata clearing through ResetEXIF. Palette, annotations, profiles and thumbnail are owned by
 * the record and may be absent; the owner component is only pointed to and is told of resolution
 * changes.
 */
#include "imaging/io/ioparams.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "imaging/io/icc.h"
#include "imaging/io/imageproc.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"

namespace folio::imaging {

namespace {
// One default-made copy serves both as the state ResetEXIF restores and as the value the tag
// setters compare with, so changing an initialiser in the struct changes both together.
constexpr TIOParamsLinkedExifFields kAbsentExif{};
}  // namespace

// SetDefaultParams calls CurrentBitmap and the two view notifications on a non-null IOComp, so the
// owner must be able to answer them while the record is still being made.
TIOParamsVals::TIOParamsVals(TIOParamsOwner* IOComp) : fImageIO(IOComp) { SetDefaultParams(); }

// Defined here because the header only forward-declares TPxBitmap and TPxICC, and the unique_ptr
// members need the complete types to delete them.
TIOParamsVals::~TIOParamsVals() = default;

// ---------------------------------------------------------------- operations

void TIOParamsVals::SetDefaultParams() {
  // Values that the defaults leave alone.
  const int width = fWidth;
  const int height = fHeight;
  const int warningTot = fJPEG_WarningTot;
  const int warningCode = fJPEG_WarningCode;
  std::string warningText = std::move(fJPEG_WarningText);
  std::string damageText = std::move(fJPEG_DamageText);
  const int mediaFrameCount = fMEDIAFILE_FrameCount;
  const int mediaFrameDelayTime = fMEDIAFILE_FrameDelayTime;
  // Resets only the plain-field base. The linked private fields and the EXIF base are untouched by
  // it and are handled one by one below.
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  fWidth = width;
  fHeight = height;
  fJPEG_WarningTot = warningTot;
  fJPEG_WarningCode = warningCode;
  fJPEG_WarningText = std::move(warningText);
  fJPEG_DamageText = std::move(damageText);
  fMEDIAFILE_FrameCount = mediaFrameCount;
  fMEDIAFILE_FrameDelayTime = mediaFrameDelayTime;
  FreeColorMap();

  // With an owner, the size kept above gives way to that of its current bitmap; if it has none,
  // the old size stays.
  if (fImageIO != nullptr) {
    if (TPxBitmap* bitmap = fImageIO->CurrentBitmap()) {
      fWidth = bitmap->GetWidth();
      fHeight = bitmap->GetHeight();
    }
    SetDpiX(DefaultDpiX);
    SetDpiY(DefaultDpiY);
  }
  fImageIndex = 0;
  // The counts are stored directly: SetImageCount would also zero fMEDIAFILE_FrameCount, which was
  // just restored.
  fImageCount = 0;
  fGetThumbnail = false;
  fEnableAdjustOrientation = false;

  SetImageIndex(0);
  fTIFF_ImageCount = 0;
  fGIF_ImageCount = 0;
  // The slice assignment left the codec pointers null, so the process-wide ones are put in after
  // it. They are read at this moment: a record made before the start-up installs the decoders does
  // not pick them up later by itself.
  fGIF_LZWDecompFunc = DefaultGIFLZWDecompFunc;
  fGIF_LZWCompFunc = DefaultGIFLZWCompFunc;
  SetTIFF_Orientation(1);
  fTIFF_LZWDecompFunc = DefaultTIFFLZWDecompFunc;
  fTIFF_LZWCompFunc = DefaultTIFFLZWCompFunc;
  SetJPEG_GetExifThumbnail(false);
  fJPEG_MarkerList.Clear();
  fDICOM_Tags.Clear();
  // floor drops the fraction, so only the date part is kept.
  fTGA_Date = std::floor(NowLocal());
  fIPTC_Info.Clear();

  // Clears the EXIF orientation and resolutions the steps above had set.
  ResetEXIF();

  fImagingAnnot.reset();
  fInputICC.reset();
  fOutputICC.reset();
  fDefaultICC.reset();
}

// Size, DpiX, DpiY, the TIFF orientation and the output and default profiles survive, but
// ResetEXIF still puts the EXIF resolutions and orientation to 0, so those pairs differ until a
// setter runs again.
void TIOParamsVals::ResetInfo() {
  fLoadBytes = 0;
  fLoadPixelFormat = pxnull;
  fIPTC_Info.Clear();
  fImagingAnnot.reset();
  fJPEG_MarkerList.Clear();
  ResetEXIF();
  fGIF_Comments.clear();
  fDICOM_Tags.Clear();
  fPNG_TextKeys.clear();
  fPNG_TextValues.clear();
  fPXM_Comments.clear();
  fTIFF_DocumentName.clear();
  fTIFF_ImageDescription.clear();
  fTIFF_PageName.clear();
  fTGA_Descriptor.clear();
  fTGA_Author.clear();
  fTGA_ImageName.clear();
  fXMP_Info.clear();
  fInputICC.reset();
}

void TIOParamsVals::ResetEXIF() {
  fEXIF_Tags.clear();
  static_cast<TIOParamsExifFields&>(*this) = TIOParamsExifFields{};
  fEXIF_Bitmap.reset();
  // Assigned directly, not through the setters, so DpiX, DpiY, the TIFF orientation and an
  // attached view keep their values. After SetDefaultParams with an owner, for instance, DpiX is
  // 300 while the EXIF resolution is 0.
  fLinkedExif = kAbsentExif;
  fEXIF_MakerNote.Clear();
  // Only the first EXIF block goes: the save path puts a fresh one in its place.
  for (int i = 0; i < fJPEG_MarkerList.Count(); ++i) {
    // The marker type alone is not enough, since APP1 segments also carry XMP; the content test
    // spares those.
    if (fJPEG_MarkerList.MarkerType(i) == kMarkerAPP1 && IsExifBlock(fJPEG_MarkerList.MarkerData(i))) {
      fJPEG_MarkerList.DeleteMarker(i);
      break;
    }
  }
}

// Pointer and count change together, so a count above 0 implies a palette. Pointers obtained
// earlier from ColorMap or AllocateColorMap dangle after this.
void TIOParamsVals::FreeColorMap() {
  fColorMap.reset();
  fColorMapCount = 0;
}

TRGB* TIOParamsVals::AllocateColorMap(int Count) {
  FreeColorMap();
  // The old palette is already gone when a count is refused: 0 and 65537 give nullptr and leave
  // none, 65536 is accepted.
  if (Count < 1 || Count > kMaxColorMapCount) return nullptr;
  fColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(Count));
  fColorMapCount = Count;
  return fColorMap.get();
}

void TIOParamsVals::Assign(const TIOParamsVals& Source) {
  // Without this test a self-assignment would free the palette below before copying it.
  if (&Source == this) return;
  static_cast<TIOParamsFields&>(*this) = Source;
  static_cast<TIOParamsExifFields&>(*this) = Source;

  // The setters notify this record's own owner; the EXIF resolutions they round to whole numbers
  // are replaced further down.
  SetDpiX(Source.fDpiX);
  SetDpiY(Source.fDpiY);
  // The indices always agree; the last one the setter stores is the cursor's.
  SetImageIndex(Source.fCUR_ImageIndex);
  // Stored one by one, because SetImageCount would force the AVI and media frame counts, already
  // copied above, to the same number. The orientation flag below is stored directly for the same
  // reason.
  fImageCount = Source.fImageCount;
  fTIFF_ImageCount = Source.fTIFF_ImageCount;
  fGIF_ImageCount = Source.fGIF_ImageCount;
  fGetThumbnail = Source.fGetThumbnail;
  fEnableAdjustOrientation = Source.fEnableAdjustOrientation;
  SetJPEG_GetExifThumbnail(Source.fJPEG_GetExifThumbnail);

  FreeColorMap();
  if (Source.fColorMap != nullptr && Source.fColorMapCount > 0) {
    fColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(Source.fColorMapCount));
    std::copy_n(Source.fColorMap.get(), Source.fColorMapCount, fColorMap.get());
    fColorMapCount = Source.fColorMapCount;
  }

  fJPEG_MarkerList.Assign(&Source.fJPEG_MarkerList);
  fIPTC_Info.Assign(&Source.fIPTC_Info);
  fDICOM_Tags.Assign(Source.fDICOM_Tags);
  fEXIF_MakerNote.Assign(Source.fEXIF_MakerNote);
  // The list is copied whole because the linked EXIF values are copied without their setters,
  // which would otherwise have listed the tags.
  fEXIF_Tags = Source.fEXIF_Tags;

  // The EXIF resolutions exactly, after the DPI setters above.
  fLinkedExif = Source.fLinkedExif;
  // The EXIF orientation is not copied on its own: it follows the TIFF one.
  SetTIFF_Orientation(Source.fTIFF_Orientation);

  if (Source.fImagingAnnot != nullptr) {
    ImagingAnnot().Assign(*Source.fImagingAnnot);
  } else {
    fImagingAnnot.reset();
  }
  // Works on the pointers rather than the accessors, which would create a missing profile; an
  // absent profile thus stays absent. An existing target object is reused, so references to it
  // remain valid.
  const auto copyProfile = [](std::unique_ptr<TPxICC>& Target, const std::unique_ptr<TPxICC>& From) {
    if (From == nullptr) {
      Target.reset();
      return;
    }
    if (Target == nullptr) Target = std::make_unique<TPxICC>();
    Target->Assign(*From);
  };
  copyProfile(fInputICC, Source.fInputICC);
  copyProfile(fOutputICC, Source.fOutputICC);
  copyProfile(fDefaultICC, Source.fDefaultICC);

  // A source without a thumbnail leaves this record's own.
  if (Source.fEXIF_Bitmap != nullptr) {
    if (fEXIF_Bitmap == nullptr) fEXIF_Bitmap = std::make_unique<TPxBitmap>();
    fEXIF_Bitmap->Assign(*Source.fEXIF_Bitmap);
  }
}

// Fields are named one by one, so a new compression setting must be added here by hand, whereas
// Assign picks up new plain fields through its slice assignment.
void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& Source) {
  if (&Source == this) return;
  fBitsPerSample = Source.fBitsPerSample;
  fSamplesPerPixel = Source.fSamplesPerPixel;
  fTIFF_Compression = Source.fTIFF_Compression;
  fTIFF_PhotometInterpret = Source.fTIFF_PhotometInterpret;
  fTIFF_PlanarConf = Source.fTIFF_PlanarConf;
  // The setter also moves the EXIF orientation.
  SetTIFF_Orientation(Source.fTIFF_Orientation);
  fTIFF_LZWDecompFunc = Source.fTIFF_LZWDecompFunc;
  fTIFF_LZWCompFunc = Source.fTIFF_LZWCompFunc;
  fTIFF_EnableAdjustOrientation = Source.fTIFF_EnableAdjustOrientation;
  fTIFF_JPEGQuality = Source.fTIFF_JPEGQuality;
  fTIFF_JPEGColorSpace = Source.fTIFF_JPEGColorSpace;
  fTIFF_FillOrder = Source.fTIFF_FillOrder;
  fTIFF_ZIPCompression = Source.fTIFF_ZIPCompression;
  fGIF_Interlaced = Source.fGIF_Interlaced;
  fGIF_LZWDecompFunc = Source.fGIF_LZWDecompFunc;
  fGIF_LZWCompFunc = Source.fGIF_LZWCompFunc;
  fJPEG_ColorSpace = Source.fJPEG_ColorSpace;
  fJPEG_Quality = Source.fJPEG_Quality;
  fJPEG_DCTMethod = Source.fJPEG_DCTMethod;
  fJPEG_CromaSubsampling = Source.fJPEG_CromaSubsampling;
  fJPEG_OptimalHuffman = Source.fJPEG_OptimalHuffman;
  fJPEG_Smooth = Source.fJPEG_Smooth;
  fJPEG_Progressive = Source.fJPEG_Progressive;
  fJ2000_ColorSpace = Source.fJ2000_ColorSpace;
  fJ2000_Rate = Source.fJ2000_Rate;
  fJ2000_ScalableBy = Source.fJ2000_ScalableBy;
  fPCX_Version = Source.fPCX_Version;
  fPCX_Compression = Source.fPCX_Compression;
  fBMP_Version = Source.fBMP_Version;
  fBMP_Compression = Source.fBMP_Compression;
  fBMP_HandleTransparency = Source.fBMP_HandleTransparency;
  fPNG_Interlaced = Source.fPNG_Interlaced;
  fPNG_Filter = Source.fPNG_Filter;
  fPNG_Compression = Source.fPNG_Compression;
  fTGA_Compressed = Source.fTGA_Compressed;
  fTGA_GrayLevel = Source.fTGA_GrayLevel;
  fPS_Compression = Source.fPS_Compression;
  fPDF_Compression = Source.fPDF_Compression;
}

void TIOParamsVals::UpdateEXIFThumbnail() {
  TPxBitmap* bitmap = fImageIO != nullptr ? fImageIO->CurrentBitmap() : nullptr;
  // An existing thumbnail is kept when there is no picture to make one from.
  if (bitmap == nullptr || bitmap->IsEmpty()) return;
  if (fEXIF_Bitmap == nullptr) fEXIF_Bitmap = std::make_unique<TPxBitmap>();
  auto resampler = TImageProc::CreateFromBitmap(bitmap);
  resampler->SetAutoUndo(false);
  // A 1600 x 1200 picture gives a 160 x 120 thumbnail.
  resampler->ResampleTo(*fEXIF_Bitmap, 160, -1, rfTriangle);
}

void TIOParamsVals::AddEXIFTag(int Tag) {
  if (std::find(fEXIF_Tags.begin(), fEXIF_Tags.end(), Tag) == fEXIF_Tags.end()) fEXIF_Tags.push_back(Tag);
}

// Erasing one entry is enough, since AddEXIFTag never lists a number twice.
void TIOParamsVals::RemoveEXIFTag(int Tag) {
  const auto found = std::find(fEXIF_Tags.begin(), fEXIF_Tags.end(), Tag);
  if (found != fEXIF_Tags.end()) fEXIF_Tags.erase(found);
}

// Integer values pass through double exactly, so the equality test holds for both kinds of setter.
// Absent differs by field: -1 unlists FNumber, but is a real BrightnessValue, whose absent value
// is -1000.
void TIOParamsVals::ListTagUnlessAbsent(int Tag, double Value, double Absent) {
  // A NaN is no value either.
  if (std::isnan(Value) || Value == Absent) {
    RemoveEXIFTag(Tag);
  } else {
    AddEXIFTag(Tag);
  }
}

// ---------------------------------------------------------------- owned objects

void TIOParamsVals::SetEXIF_Bitmap(std::unique_ptr<TPxBitmap> Value) { fEXIF_Bitmap = std::move(Value); }

// Calling this creates the object and makes HasImagingAnnot true; ask that first when a mere look
// must not add annotations. The profile accessors below behave alike.
TPxImagingAnnot& TIOParamsVals::ImagingAnnot() {
  if (fImagingAnnot == nullptr) fImagingAnnot = std::make_unique<TPxImagingAnnot>(this);
  return *fImagingAnnot;
}

TPxICC& TIOParamsVals::InputICCProfile() {
  if (fInputICC == nullptr) fInputICC = std::make_unique<TPxICC>();
  return *fInputICC;
}

TPxICC& TIOParamsVals::OutputICCProfile() {
  if (fOutputICC == nullptr) {
    fOutputICC = std::make_unique<TPxICC>();
    // Only a newly made profile gets sRGB; one already present is returned as it is.
    fOutputICC->Assign_sRGBProfile();
  }
  return *fOutputICC;
}

TPxICC& TIOParamsVals::DefaultICCProfile() {
  if (fDefaultICC == nullptr) fDefaultICC = std::make_unique<TPxICC>();
  return *fDefaultICC;
}

// ---------------------------------------------------------------- linked properties

void TIOParamsVals::SetDpi(int Value) {
  // The owner is notified once per axis, and during the first call DpiY still holds its old value.
  SetDpiX(Value);
  SetDpiY(Value);
}

void TIOParamsVals::SetDpiX(int Value) {
  fDpiX = Value;
  fLinkedExif.fEXIF_XResolution = Value;
  if (fImageIO != nullptr) fImageIO->ViewDpiXChanged(Value);
}

void TIOParamsVals::SetDpiY(int Value) {
  fDpiY = Value;
  fLinkedExif.fEXIF_YResolution = Value;
  if (fImageIO != nullptr) fImageIO->ViewDpiYChanged(Value);
}

void TIOParamsVals::SetEXIF_XResolution(double Value) {
  // Must come first: SetDpiX writes the truncated number into the EXIF field too. For 72.5, DpiX
  // becomes 72 and the next line puts 72.5 back.
  SetDpiX(TruncToInt(Value));
  fLinkedExif.fEXIF_XResolution = Value;
}

void TIOParamsVals::SetEXIF_YResolution(double Value) {
  SetDpiY(TruncToInt(Value));
  fLinkedExif.fEXIF_YResolution = Value;
}

void TIOParamsVals::SetImageIndex(int Value) {
  fImageIndex = Value;
  fTIFF_ImageIndex = Value;
  fDCX_ImageIndex = Value;
  fGIF_ImageIndex = Value;
  fICO_ImageIndex = Value;
  fCUR_ImageIndex = Value;
}

void TIOParamsVals::SetImageCount(int Value) {
  fImageCount = Value;
  fTIFF_ImageCount = Value;
  fAVI_FrameCount = Value;
  fGIF_ImageCount = Value;
  fMEDIAFILE_FrameCount = Value;
}

void TIOParamsVals::SetEnableAdjustOrientation(bool Value) {
  fEnableAdjustOrientation = Value;
  fTIFF_EnableAdjustOrientation = Value;
  fJPEG_EnableAdjustOrientation = Value;
}

void TIOParamsVals::SetGetThumbnail(bool Value) {
  fGetThumbnail = Value;
  fJPEG_GetExifThumbnail = Value;
  fRAW_GetExifThumbnail = Value;
}

// Leaves fRAW_GetExifThumbnail alone: after SetGetThumbnail(true), passing false here clears the
// general and JPEG flags while the RAW one stays true.
void TIOParamsVals::SetJPEG_GetExifThumbnail(bool Value) {
  fGetThumbnail = Value;
  fJPEG_GetExifThumbnail = Value;
}

void TIOParamsVals::SetTIFF_Orientation(int Value) {
  fTIFF_Orientation = Value;
  fLinkedExif.fEXIF_Orientation = Value;
}

void TIOParamsVals::SetEXIF_Orientation(int Value) { SetTIFF_Orientation(Value); }

// Each stores its value and lists its tag unless the value is the absent one.
#define FOLIO_EXIF_TAG_SETTER(Name, Type)                                 \
  void TIOParamsVals::SetEXIF_##Name(Type Value) {                        \
    fLinkedExif.fEXIF_##Name = Value;                                     \
    ListTagUnlessAbsent(kExifTag##Name, Value, kAbsentExif.fEXIF_##Name); \
  }
// Name is pasted into the setter, the field and the kExifTag constant, so all three must be
// spelled alike. SetEXIF_ExposureTime(0.01) stores the value and lists 33434; passing -1 stores it
// and unlists the tag.
FOLIO_EXIF_TAG_SETTER(ExposureTime, double)
FOLIO_EXIF_TAG_SETTER(FNumber, double)
FOLIO_EXIF_TAG_SETTER(ExposureProgram, int)
FOLIO_EXIF_TAG_SETTER(CompressedBitsPerPixel, double)
FOLIO_EXIF_TAG_SETTER(ShutterSpeedValue, double)
FOLIO_EXIF_TAG_SETTER(ApertureValue, double)
FOLIO_EXIF_TAG_SETTER(BrightnessValue, double)
FOLIO_EXIF_TAG_SETTER(ExposureBiasValue, double)
FOLIO_EXIF_TAG_SETTER(MaxApertureValue, double)
FOLIO_EXIF_TAG_SETTER(SubjectDistance, double)
FOLIO_EXIF_TAG_SETTER(MeteringMode, int)
FOLIO_EXIF_TAG_SETTER(LightSource, int)
FOLIO_EXIF_TAG_SETTER(Flash, int)
FOLIO_EXIF_TAG_SETTER(FocalLength, double)
FOLIO_EXIF_TAG_SETTER(ColorSpace, int)
FOLIO_EXIF_TAG_SETTER(ExifImageWidth, int)
FOLIO_EXIF_TAG_SETTER(ExifImageHeight, int)
FOLIO_EXIF_TAG_SETTER(FocalPlaneXResolution, double)
FOLIO_EXIF_TAG_SETTER(FocalPlaneYResolution, double)
FOLIO_EXIF_TAG_SETTER(FocalPlaneResolutionUnit, int)
FOLIO_EXIF_TAG_SETTER(ExposureIndex, double)
FOLIO_EXIF_TAG_SETTER(SensingMethod, int)
FOLIO_EXIF_TAG_SETTER(FileSource, int)
FOLIO_EXIF_TAG_SETTER(SceneType, int)
#undef FOLIO_EXIF_TAG_SETTER

}  // namespace folio::imaging

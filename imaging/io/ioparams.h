#pragma once
// The parameter record of image input and output. Every image I/O component
// owns one: readers fill it while they decode (size, bits, resolution, page
// and frame counts, their format's own fields and all metadata), the JPEG
// writer and the save path read their settings and the metadata to write
// back from it, and it carries the settings that steer a read.
//
// Plain fields are public and keep their stored names. Fields that another
// field follows (resolution and EXIF resolution, the six page/frame indices,
// the image counts, orientation, the thumbnail flags, the EXIF values whose
// tag is listed for writing) are private: their setters keep the links.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/dicomtags.h"
#include "imaging/io/imagingannot.h"
#include "imaging/io/markers.h"
#include "imaging/io/pixeltypes.h"
#include "imaging/io/tagshandler.h"
#include "platform/DateTime.h"
#include "platform/Stream.h"

namespace folio::imaging {

class TPxBitmap;
class TPxICC;
class TIOParamsVals;

// What the record asks of the component that owns it (the image I/O
// component implements it; tests use their own).
class TIOParamsOwner {
public:
  virtual ~TIOParamsOwner() = default;
  // The owner's current bitmap; nullptr when it has none.
  virtual TPxBitmap* CurrentBitmap() = 0;
  // The record's horizontal (vertical) resolution was written: an owner
  // attached to an image view sets the view's, with its updates locked.
  virtual void ViewDpiXChanged(int /*Value*/) {}
  virtual void ViewDpiYChanged(int /*Value*/) {}
};

enum TIOTIFFCompression : uint8_t {
  ioTIFF_UNCOMPRESSED,
  ioTIFF_CCITT1D,
  ioTIFF_G3FAX1D,
  ioTIFF_G3FAX2D,
  ioTIFF_G4FAX,
  ioTIFF_LZW,
  ioTIFF_OLDJPEG,
  ioTIFF_JPEG,
  ioTIFF_PACKBITS,
  ioTIFF_ZIP,
  ioTIFF_DEFLATE,
  ioTIFF_UNKNOWN,
};
enum TIOTIFFPhotometInterpret : uint8_t {
  ioTIFF_WHITEISZERO,
  ioTIFF_BLACKISZERO,
  ioTIFF_RGB,
  ioTIFF_RGBPALETTE,
  ioTIFF_TRANSPMASK,
  ioTIFF_CMYK,
  ioTIFF_YCBCR,
  ioTIFF_CIELAB,
};
enum TIOByteOrder : uint8_t { ioBigEndian, ioLittleEndian };
enum TPxGIFAction : uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
enum TIOJPEGColorspace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
// The writer maps them to 2x1, 2x2 and 1x1 chroma sampling.
enum TIOJPEGCromaSubsampling : uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TIOJ2000ScalableBy : uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
enum TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TIOPNGFilter : uint8_t { ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH };
enum TIOPSCompression : uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
enum TIOPDFCompression : uint8_t { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
enum TIOBMPRAWChannelOrder : uint8_t { coRGB, coBGR };
enum TIOBMPRAWPlanes : uint8_t { plInterleaved, plPlanar };
enum TIOBMPRAWDataFormat : uint8_t { dfBinary, dfTextDecimal, dfTextHex };

// The LZW codecs, reached through the record so that a caller can replace
// them.
//
// GIF: decodes the frame at the stream's position (its minimum-code-size
// byte) into Buffer, Width x Height palette indices; leaves the stream where
// the frame's data end, or unmoved for invalid data.
using TGIFLZWDecompFunc = void (*)(TStream& Stream, int Height, int Width, bool Interlaced, uint8_t* Buffer);
// GIF: encodes Width x Height indices of BitsPerPixel bits into Stream.
using TGIFLZWCompFunc = void (*)(TStream& Stream, int Height, int Width, bool Interlaced, const uint8_t* Buffer,
                                 int BitsPerPixel);
// TIFF: one row of RowBytes bytes per call from a strip of DataLength bytes;
// State is made by the first call (State nullptr) and freed by a call with
// Data nullptr. The row, or nullptr for a corrupt code stream.
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* Data, int64_t DataLength, int RowBytes, void*& State,
                                        int FillOrder);
// TIFF: compresses Size bytes of Data into Stream.
using TTIFFLZWCompFunc = void (*)(const uint8_t* Data, int64_t Size, TStream& Stream);

// Process-wide values the record's defaults use; the image layer's start-up
// sets them, the LZW codecs install themselves there.
inline int DefaultDpiX = 300;
inline int DefaultDpiY = 300;
inline TGIFLZWDecompFunc DefaultGIFLZWDecompFunc = nullptr;
inline TGIFLZWCompFunc DefaultGIFLZWCompFunc = nullptr;
inline TTIFFLZWDecompFunc DefaultTIFFLZWDecompFunc = nullptr;
inline TTIFFLZWCompFunc DefaultTIFFLZWCompFunc = nullptr;

// EXIF tag numbers that the tag-listing setters keep in fEXIF_Tags.
constexpr int kExifTagExposureTime = 33434;
constexpr int kExifTagFNumber = 33437;
constexpr int kExifTagExposureProgram = 34850;
constexpr int kExifTagCompressedBitsPerPixel = 37122;
constexpr int kExifTagShutterSpeedValue = 37377;
constexpr int kExifTagApertureValue = 37378;
constexpr int kExifTagBrightnessValue = 37379;
constexpr int kExifTagExposureBiasValue = 37380;
constexpr int kExifTagMaxApertureValue = 37381;
constexpr int kExifTagSubjectDistance = 37382;
constexpr int kExifTagMeteringMode = 37383;
constexpr int kExifTagLightSource = 37384;
constexpr int kExifTagFlash = 37385;
constexpr int kExifTagFocalLength = 37386;
constexpr int kExifTagColorSpace = 40961;
constexpr int kExifTagExifImageWidth = 40962;
constexpr int kExifTagExifImageHeight = 40963;
constexpr int kExifTagFocalPlaneXResolution = 41486;
constexpr int kExifTagFocalPlaneYResolution = 41487;
constexpr int kExifTagFocalPlaneResolutionUnit = 41488;
constexpr int kExifTagExposureIndex = 41493;
constexpr int kExifTagSensingMethod = 41495;
constexpr int kExifTagFileSource = 41728;
constexpr int kExifTagSceneType = 41729;

// One icon size to write.
struct TIOICOSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TIOICOSize&, const TIOICOSize&) = default;
};

// The largest palette any format stores (a 16-bit TIFF or DICOM palette).
constexpr int kMaxColorMapCount = 65536;

// The plain fields of the parameter record, each at its default: Assign
// copies them as they are, SetDefaultParams puts them back (except the
// few it leaves alone).
struct TIOParamsFields {
  // General
  int fBitsPerSample = 8;
  std::u16string fFileName;
  int fSamplesPerPixel = 3;
  // Size of the image; before a JPEG read also the size asked for when
  // the reader scales automatically.
  int fWidth = 0;
  int fHeight = 0;
  int fFileType = 0;
  bool fIsResource = false;
  // Size in the file before any scaling while decoding.
  int fOriginalWidth = 0;
  int fOriginalHeight = 0;
  // Readers keep the file's own pixel layout instead of converting to px24RGB.
  bool IsNativePixelFormat = false;
  // What reading the picture as this record asks holds at its peak (the
  // container with its alpha channel, the reader's own buffers and what its
  // format library keeps), and the container's pixel format: set by the
  // header read of every reader, so that a caller can weigh a read before
  // it is done; 0 and pxnull where the header does not tell.
  int64_t fLoadBytes = 0;
  TPxPixelFormat fLoadPixelFormat = pxnull;

  // Per-format
  TIOTIFFCompression fTIFF_Compression = ioTIFF_UNCOMPRESSED;
  int fTIFF_SubIndex = -1;
  TIOTIFFPhotometInterpret fTIFF_PhotometInterpret = ioTIFF_RGB;
  int fTIFF_PlanarConf = 1;
  int fTIFF_XPos = 0;
  int fTIFF_YPos = 0;
  int fTIFF_GetTile = -1;
  std::string fTIFF_DocumentName;
  std::string fTIFF_ImageDescription;
  std::string fTIFF_PageName;
  int fTIFF_PageNumber = -1;
  int fTIFF_PageCount = -1;
  TTIFFLZWDecompFunc fTIFF_LZWDecompFunc = nullptr;
  TTIFFLZWCompFunc fTIFF_LZWCompFunc = nullptr;
  bool fTIFF_EnableAdjustOrientation = false;
  int fTIFF_JPEGQuality = 80;
  TIOJPEGColorspace fTIFF_JPEGColorSpace = ioJPEG_YCbCr;
  int fTIFF_ZIPCompression = 1;
  int fTIFF_FillOrder = 1;
  TIOByteOrder fTIFF_ByteOrder = ioLittleEndian;
  std::string fGIF_Version = "GIF89a";
  int fGIF_XPos = 0;
  int fGIF_YPos = 0;
  int fGIF_DelayTime = 0;
  bool fGIF_FlagTranspColor = false;
  TRGB fGIF_TranspColor{};
  bool fGIF_Interlaced = false;
  int fGIF_WinWidth = 0;
  int fGIF_WinHeight = 0;
  TRGB fGIF_Background{};
  int fGIF_Ratio = 0;
  // The file's comments, as the code page spells their bytes.
  std::vector<std::u16string> fGIF_Comments;
  TPxGIFAction fGIF_Action = ioGIF_DrawBackground;
  TGIFLZWDecompFunc fGIF_LZWDecompFunc = nullptr;
  TGIFLZWCompFunc fGIF_LZWCompFunc = nullptr;
  TIOJPEGColorspace fJPEG_ColorSpace = ioJPEG_YCbCr;
  int fJPEG_Quality = 80;
  TIOJPEGDctMethod fJPEG_DCTMethod = ioJPEG_ISLOW;
  TIOJPEGCromaSubsampling fJPEG_CromaSubsampling = ioJPEG_HIGH;
  bool fJPEG_OptimalHuffman = false;
  int fJPEG_Smooth = 0;
  bool fJPEG_Progressive = false;
  TIOJPEGScale fJPEG_Scale = ioJPEG_FULLSIZE;
  int fJPEG_Scale_Used = 1;
  // fLoadBytes of the reads at 1/2, 1/4 and 1/8 of the size, which the
  // decoder makes while it decodes. Set by every read of the header.
  std::array<int64_t, 3> fJPEG_ReducedLoadBytes{};
  // Not reset by SetDefaultParams. The count of the library's warnings, the
  // code of its last message (a trace message may follow the warnings), the
  // text of the first warning with its numbers ("Corrupt JPEG data: 3
  // extraneous bytes before marker 0xda"), and the text of the first warning
  // of picture data lost ("Corrupt JPEG data: premature end of data
  // segment"), which tells what is wrong with a picture read in part and is
  // empty for one decoded from its data whole, whatever else was warned.
  int fJPEG_WarningTot = 0;
  int fJPEG_WarningCode = 0;
  std::string fJPEG_WarningText;
  std::string fJPEG_DamageText;
  bool fJPEG_EnableAdjustOrientation = false;
  TIOJ2000ColorSpace fJ2000_ColorSpace = ioJ2000_RGB;
  double fJ2000_Rate = 1.0;
  TIOJ2000ScalableBy fJ2000_ScalableBy = ioJ2000_Rate;
  int fPCX_Version = 5;
  TIOPCXCompression fPCX_Compression = ioPCX_RLE;
  TIOBMPVersion fBMP_Version = ioBMP_BM3;
  TIOBMPCompression fBMP_Compression = ioBMP_UNCOMPRESSED;
  bool fBMP_HandleTransparency = false;
  TRGB fICO_Background{255, 255, 255};
  int fCUR_XHotSpot = 0;
  int fCUR_YHotSpot = 0;
  TRGB fCUR_Background{255, 255, 255};
  bool fPNG_Interlaced = false;
  TRGB fPNG_Background{};
  TIOPNGFilter fPNG_Filter = ioPNG_FILTER_NONE;
  int fPNG_Compression = 5;
  // The tEXt and zTXt keys and texts, as the code page spells them.
  std::vector<std::u16string> fPNG_TextKeys;
  std::vector<std::u16string> fPNG_TextValues;
  int fTGA_XPos = 0;
  int fTGA_YPos = 0;
  bool fTGA_Compressed = true;
  std::string fTGA_Descriptor;
  std::string fTGA_Author;
  TDateTime fTGA_Date = 0;
  std::string fTGA_ImageName;
  TRGB fTGA_Background{};
  double fTGA_AspectRatio = 1.0;
  double fTGA_Gamma = 2.2;
  bool fTGA_GrayLevel = false;
  std::vector<std::string> fPXM_Comments;
  int fAVI_FrameCount = 0;
  int fAVI_FrameDelayTime = 0;
  // Not reset by SetDefaultParams.
  int fMEDIAFILE_FrameCount = 0;
  int fMEDIAFILE_FrameDelayTime = 0;
  int fPS_PaperWidth = 595;
  int fPS_PaperHeight = 842;
  TIOPSCompression fPS_Compression = ioPS_G4FAX;
  std::string fPS_Title = "No Title";
  int fPDF_PaperWidth = 595;
  int fPDF_PaperHeight = 842;
  TIOPDFCompression fPDF_Compression = ioPDF_G4FAX;
  std::string fPDF_Title;
  std::string fPDF_Author;
  std::string fPDF_Subject;
  std::string fPDF_Keywords;
  std::string fPDF_Creator;
  std::string fPDF_Producer;
  bool fRAW_HalfSize = false;
  double fRAW_Gamma = 0.6;
  double fRAW_Bright = 1.0;
  double fRAW_RedScale = 1.0;
  double fRAW_BlueScale = 1.0;
  bool fRAW_QuickInterpolate = true;
  bool fRAW_UseAutoWB = false;
  bool fRAW_UseCameraWB = false;
  bool fRAW_FourColorRGB = false;
  std::string fRAW_Camera;
  // Its setter stores it alone.
  bool fRAW_GetExifThumbnail = false;
  bool fRAW_AutoAdjustColors = false;
  std::string fRAW_ExtraParams;
  TIOBMPRAWChannelOrder fBMPRAW_ChannelOrder = coRGB;
  TIOBMPRAWPlanes fBMPRAW_Planes = plInterleaved;
  int fBMPRAW_RowAlign = 8;
  int fBMPRAW_HeaderSize = 0;
  TIOBMPRAWDataFormat fBMPRAW_DataFormat = dfBinary;
  bool fPSD_LoadLayers = false;
  bool fPSD_ReplaceLayers = true;
  bool fPSD_HasPremultipliedAlpha = false;
  double fHDP_ImageQuality = 0.9;
  bool fHDP_Lossless = false;
  std::string fXMP_Info;
  std::array<TIOICOSize, 16> ICO_Sizes{{{64, 64}}};
  std::array<int, 16> ICO_BitCount{8};
};

// The EXIF fields that no other field follows, each at its absent value
// (the value meaning that the file does not hold it; the EXIF writer leaves
// such fields out).
struct TIOParamsExifFields {
  bool fEXIF_HasEXIFData = false;
  std::string fEXIF_ImageDescription;
  std::string fEXIF_Make;
  std::string fEXIF_Model;
  int fEXIF_ResolutionUnit = 0;
  std::string fEXIF_Software;
  std::string fEXIF_Artist;
  std::string fEXIF_DateTime;
  std::array<double, 2> fEXIF_WhitePoint{-1, -1};
  std::array<double, 6> fEXIF_PrimaryChromaticities{-1, -1, -1, -1, -1, -1};
  std::array<double, 3> fEXIF_YCbCrCoefficients{-1, -1, -1};
  int fEXIF_YCbCrPositioning = -1;
  std::array<double, 6> fEXIF_ReferenceBlackWhite{-1, -1, -1, -1, -1, -1};
  std::string fEXIF_Copyright;
  std::array<int, 2> fEXIF_ISOSpeedRatings{0, 0};
  std::string fEXIF_ExifVersion;
  std::string fEXIF_DateTimeOriginal;
  std::string fEXIF_DateTimeDigitized;
  std::string fEXIF_SubsecTime;
  std::string fEXIF_SubsecTimeOriginal;
  std::string fEXIF_SubsecTimeDigitized;
  std::string fEXIF_FlashPixVersion;
  std::string fEXIF_RelatedSoundFile;
  std::u16string fEXIF_UserComment;
  std::string fEXIF_UserCommentCode;
  int fEXIF_XPRating = -1;
  std::u16string fEXIF_XPTitle;
  std::u16string fEXIF_XPComment;
  std::u16string fEXIF_XPAuthor;
  std::u16string fEXIF_XPKeywords;
  std::u16string fEXIF_XPSubject;
  int fEXIF_ExposureMode = -1;
  int fEXIF_WhiteBalance = -1;
  double fEXIF_DigitalZoomRatio = -1;
  int fEXIF_FocalLengthIn35mmFilm = -1;
  int fEXIF_SceneCaptureType = -1;
  int fEXIF_GainControl = -1;
  int fEXIF_Contrast = -1;
  int fEXIF_Saturation = -1;
  int fEXIF_Sharpness = -1;
  int fEXIF_SubjectDistanceRange = -1;
  std::string fEXIF_ImageUniqueID;
  std::string fEXIF_GPSVersionID;
  std::string fEXIF_GPSLatitudeRef;
  double fEXIF_GPSLatitudeDegrees = 0;
  double fEXIF_GPSLatitudeMinutes = 0;
  double fEXIF_GPSLatitudeSeconds = 0;
  std::string fEXIF_GPSLongitudeRef;
  double fEXIF_GPSLongitudeDegrees = 0;
  double fEXIF_GPSLongitudeMinutes = 0;
  double fEXIF_GPSLongitudeSeconds = 0;
  std::string fEXIF_GPSAltitudeRef;
  double fEXIF_GPSAltitude = 0;
  double fEXIF_GPSTimeStampHour = 0;
  double fEXIF_GPSTimeStampMinute = 0;
  double fEXIF_GPSTimeStampSecond = 0;
  std::string fEXIF_GPSSatellites;
  std::string fEXIF_GPSStatus;
  std::string fEXIF_GPSMeasureMode;
  double fEXIF_GPSDOP = 0;
  std::string fEXIF_GPSSpeedRef;
  double fEXIF_GPSSpeed = 0;
  std::string fEXIF_GPSTrackRef;
  double fEXIF_GPSTrack = 0;
  std::string fEXIF_GPSImgDirectionRef;
  double fEXIF_GPSImgDirection = 0;
  std::string fEXIF_GPSMapDatum;
  std::string fEXIF_GPSDestLatitudeRef;
  double fEXIF_GPSDestLatitudeDegrees = 0;
  double fEXIF_GPSDestLatitudeMinutes = 0;
  double fEXIF_GPSDestLatitudeSeconds = 0;
  std::string fEXIF_GPSDestLongitudeRef;
  double fEXIF_GPSDestLongitudeDegrees = 0;
  double fEXIF_GPSDestLongitudeMinutes = 0;
  double fEXIF_GPSDestLongitudeSeconds = 0;
  std::string fEXIF_GPSDestBearingRef;
  double fEXIF_GPSDestBearing = 0;
  std::string fEXIF_GPSDestDistanceRef;
  double fEXIF_GPSDestDistance = 0;
  std::string fEXIF_GPSDateStamp;
};

// The EXIF values that other fields or the tag list follow, each at its
// absent value; the record keeps them private behind their setters.
struct TIOParamsLinkedExifFields {
  int fEXIF_Orientation = 0;
  double fEXIF_XResolution = 0;
  double fEXIF_YResolution = 0;
  double fEXIF_ExposureTime = -1;
  double fEXIF_FNumber = -1;
  int fEXIF_ExposureProgram = -1;
  double fEXIF_CompressedBitsPerPixel = 0;
  double fEXIF_ShutterSpeedValue = -1;
  double fEXIF_ApertureValue = -1;
  double fEXIF_BrightnessValue = -1000;
  double fEXIF_ExposureBiasValue = -1000;
  double fEXIF_MaxApertureValue = -1000;
  double fEXIF_SubjectDistance = -1;
  int fEXIF_MeteringMode = -1;
  int fEXIF_LightSource = -1;
  int fEXIF_Flash = -1;
  double fEXIF_FocalLength = -1;
  int fEXIF_ColorSpace = -1;
  int fEXIF_ExifImageWidth = 0;
  int fEXIF_ExifImageHeight = 0;
  double fEXIF_FocalPlaneXResolution = -1;
  double fEXIF_FocalPlaneYResolution = -1;
  int fEXIF_FocalPlaneResolutionUnit = -1;
  double fEXIF_ExposureIndex = -1;
  int fEXIF_SensingMethod = -1;
  int fEXIF_FileSource = -1;
  int fEXIF_SceneType = -1;
};

class TIOParamsVals : public TIOParamsFields, public TIOParamsExifFields {
public:
  // IOComp owns the record and is not owned by it; nullptr for a temporary
  // record. Runs SetDefaultParams.
  explicit TIOParamsVals(TIOParamsOwner* IOComp);
  ~TIOParamsVals();
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  // ---- Operations

  // Every field to its default; palette, annotations and ICC profiles freed,
  // owned lists emptied, then ResetEXIF. On a record without an owner the
  // size and the resolution stay as they were.
  void SetDefaultParams();
  // Clears what a read leaves behind (metadata, comments, texts, the input
  // ICC profile); every other field keeps its value.
  void ResetInfo();
  // Every EXIF field to its absent value, the tag list emptied, the
  // thumbnail freed, and the first EXIF APP1 marker removed from the marker
  // list (no other marker).
  void ResetEXIF();
  void FreeColorMap();
  // Frees the palette and makes one of Count black entries; nullptr (and no
  // palette) for a count outside 1..kMaxColorMapCount.
  TRGB* AllocateColorMap(int Count);
  // Copies every field of Source (owned objects deeply); the owner is not copied.
  void Assign(const TIOParamsVals& Source);
  // Copies only the fields that steer compression.
  void AssignCompressionInfo(const TIOParamsVals& Source);
  // fEXIF_Bitmap (made when absent) := a 160-pixel-wide copy of the owner's
  // current bitmap, resampled with rfTriangle, the height in proportion.
  // Nothing without an owner holding a bitmap.
  void UpdateEXIFThumbnail();
  // Lists (once) or unlists an EXIF tag number.
  void AddEXIFTag(int Tag);
  void RemoveEXIFTag(int Tag);

  // ---- Owner, palette and owned objects

  TIOParamsOwner* ImageIO() const { return fImageIO; }
  const TRGB* ColorMap() const { return fColorMap.get(); }
  int ColorMapCount() const { return fColorMapCount; }
  const std::vector<int>& EXIF_Tags() const { return fEXIF_Tags; }
  // The EXIF thumbnail; nullptr when there is none. A JPEG's is decoded only
  // when the thumbnail is read in place of the picture, or when the record
  // is saved with its EXIF block (ReadExifThumbnail, exif.h): empty until then.
  TPxBitmap* EXIF_Bitmap() const { return fEXIF_Bitmap.get(); }
  // The record owns the given bitmap (nullptr frees the thumbnail).
  void SetEXIF_Bitmap(std::unique_ptr<TPxBitmap> Value);
  // Created on first use: the annotations with this record as parent, an
  // empty input profile, the sRGB output profile, an empty default profile.
  TPxImagingAnnot& ImagingAnnot();
  TPxICC& InputICCProfile();
  TPxICC& OutputICCProfile();
  TPxICC& DefaultICCProfile();
  bool HasImagingAnnot() const { return fImagingAnnot != nullptr; }
  bool HasInputICCProfile() const { return fInputICC != nullptr; }
  bool HasOutputICCProfile() const { return fOutputICC != nullptr; }
  bool HasDefaultICCProfile() const { return fDefaultICC != nullptr; }

  // ---- Linked properties

  int GetDpi() const { return fDpiX; }
  void SetDpi(int Value);
  int GetDpiX() const { return fDpiX; }
  int GetDpiY() const { return fDpiY; }
  // Also the EXIF resolution (as a Double) and an attached view's resolution.
  void SetDpiX(int Value);
  void SetDpiY(int Value);
  double GetEXIF_XResolution() const { return fLinkedExif.fEXIF_XResolution; }
  double GetEXIF_YResolution() const { return fLinkedExif.fEXIF_YResolution; }
  // DpiX (DpiY) := the value truncated toward zero, then the exact value.
  void SetEXIF_XResolution(double Value);
  void SetEXIF_YResolution(double Value);

  // All six page/frame indices always hold the same value.
  int GetImageIndex() const { return fImageIndex; }
  int GetTIFF_ImageIndex() const { return fTIFF_ImageIndex; }
  int GetGIF_ImageIndex() const { return fGIF_ImageIndex; }
  int GetDCX_ImageIndex() const { return fDCX_ImageIndex; }
  int GetICO_ImageIndex() const { return fICO_ImageIndex; }
  int GetCUR_ImageIndex() const { return fCUR_ImageIndex; }
  void SetImageIndex(int Value);
  void SetTIFF_ImageIndex(int Value) { SetImageIndex(Value); }
  void SetGIF_ImageIndex(int Value) { SetImageIndex(Value); }
  void SetDCX_ImageIndex(int Value) { SetImageIndex(Value); }
  void SetICO_ImageIndex(int Value) { SetImageIndex(Value); }
  void SetCUR_ImageIndex(int Value) { SetImageIndex(Value); }

  // Each sets fImageCount, fTIFF_ImageCount, fAVI_FrameCount,
  // fGIF_ImageCount and fMEDIAFILE_FrameCount.
  int GetImageCount() const { return fImageCount; }
  int GetTIFF_ImageCount() const { return fTIFF_ImageCount; }
  int GetGIF_ImageCount() const { return fGIF_ImageCount; }
  void SetImageCount(int Value);
  void SetTIFF_ImageCount(int Value) { SetImageCount(Value); }
  void SetGIF_ImageCount(int Value) { SetImageCount(Value); }

  // Also fTIFF_EnableAdjustOrientation and fJPEG_EnableAdjustOrientation.
  bool GetEnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool Value);

  // GetThumbnail sets fGetThumbnail, fJPEG_GetExifThumbnail and
  // fRAW_GetExifThumbnail; JPEG_GetExifThumbnail the first two.
  bool GetGetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool Value);
  bool GetJPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool Value);

  // Both set fTIFF_Orientation and fEXIF_Orientation.
  int GetTIFF_Orientation() const { return fTIFF_Orientation; }
  int GetEXIF_Orientation() const { return fLinkedExif.fEXIF_Orientation; }
  void SetTIFF_Orientation(int Value);
  void SetEXIF_Orientation(int Value);

  // EXIF values that list their tag in fEXIF_Tags when they differ from the
  // value meaning "absent" and unlist it otherwise (a NaN counts as absent).
  double GetEXIF_ExposureTime() const { return fLinkedExif.fEXIF_ExposureTime; }
  double GetEXIF_FNumber() const { return fLinkedExif.fEXIF_FNumber; }
  int GetEXIF_ExposureProgram() const { return fLinkedExif.fEXIF_ExposureProgram; }
  double GetEXIF_CompressedBitsPerPixel() const { return fLinkedExif.fEXIF_CompressedBitsPerPixel; }
  double GetEXIF_ShutterSpeedValue() const { return fLinkedExif.fEXIF_ShutterSpeedValue; }
  double GetEXIF_ApertureValue() const { return fLinkedExif.fEXIF_ApertureValue; }
  double GetEXIF_BrightnessValue() const { return fLinkedExif.fEXIF_BrightnessValue; }
  double GetEXIF_ExposureBiasValue() const { return fLinkedExif.fEXIF_ExposureBiasValue; }
  double GetEXIF_MaxApertureValue() const { return fLinkedExif.fEXIF_MaxApertureValue; }
  double GetEXIF_SubjectDistance() const { return fLinkedExif.fEXIF_SubjectDistance; }
  int GetEXIF_MeteringMode() const { return fLinkedExif.fEXIF_MeteringMode; }
  int GetEXIF_LightSource() const { return fLinkedExif.fEXIF_LightSource; }
  int GetEXIF_Flash() const { return fLinkedExif.fEXIF_Flash; }
  double GetEXIF_FocalLength() const { return fLinkedExif.fEXIF_FocalLength; }
  int GetEXIF_ColorSpace() const { return fLinkedExif.fEXIF_ColorSpace; }
  int GetEXIF_ExifImageWidth() const { return fLinkedExif.fEXIF_ExifImageWidth; }
  int GetEXIF_ExifImageHeight() const { return fLinkedExif.fEXIF_ExifImageHeight; }
  double GetEXIF_FocalPlaneXResolution() const { return fLinkedExif.fEXIF_FocalPlaneXResolution; }
  double GetEXIF_FocalPlaneYResolution() const { return fLinkedExif.fEXIF_FocalPlaneYResolution; }
  int GetEXIF_FocalPlaneResolutionUnit() const { return fLinkedExif.fEXIF_FocalPlaneResolutionUnit; }
  double GetEXIF_ExposureIndex() const { return fLinkedExif.fEXIF_ExposureIndex; }
  int GetEXIF_SensingMethod() const { return fLinkedExif.fEXIF_SensingMethod; }
  int GetEXIF_FileSource() const { return fLinkedExif.fEXIF_FileSource; }
  int GetEXIF_SceneType() const { return fLinkedExif.fEXIF_SceneType; }
  void SetEXIF_ExposureTime(double Value);
  void SetEXIF_FNumber(double Value);
  void SetEXIF_ExposureProgram(int Value);
  void SetEXIF_CompressedBitsPerPixel(double Value);
  void SetEXIF_ShutterSpeedValue(double Value);
  void SetEXIF_ApertureValue(double Value);
  void SetEXIF_BrightnessValue(double Value);
  void SetEXIF_ExposureBiasValue(double Value);
  void SetEXIF_MaxApertureValue(double Value);
  void SetEXIF_SubjectDistance(double Value);
  void SetEXIF_MeteringMode(int Value);
  void SetEXIF_LightSource(int Value);
  void SetEXIF_Flash(int Value);
  void SetEXIF_FocalLength(double Value);
  void SetEXIF_ColorSpace(int Value);
  void SetEXIF_ExifImageWidth(int Value);
  void SetEXIF_ExifImageHeight(int Value);
  void SetEXIF_FocalPlaneXResolution(double Value);
  void SetEXIF_FocalPlaneYResolution(double Value);
  void SetEXIF_FocalPlaneResolutionUnit(int Value);
  void SetEXIF_ExposureIndex(double Value);
  void SetEXIF_SensingMethod(int Value);
  void SetEXIF_FileSource(int Value);
  void SetEXIF_SceneType(int Value);

  // ---- Owned metadata objects

  // The application and comment markers of a JPEG file.
  TPxMarkerList fJPEG_MarkerList;
  TPxDICOMTags fDICOM_Tags;
  TPxIPTCInfoList fIPTC_Info;
  TPxTagsHandler fEXIF_MakerNote;

private:
  // The link of an EXIF value to its tag: listed unless Value is Absent.
  void ListTagUnlessAbsent(int Tag, double Value, double Absent);

  TIOParamsOwner* fImageIO;
  std::unique_ptr<TRGB[]> fColorMap;
  int fColorMapCount = 0;

  int fDpiX = 0;
  int fDpiY = 0;
  int fImageIndex = 0;
  int fImageCount = 0;
  bool fGetThumbnail = false;
  bool fEnableAdjustOrientation = false;
  int fTIFF_ImageIndex = 0;
  int fTIFF_Orientation = 1;
  int fTIFF_ImageCount = 0;
  int fDCX_ImageIndex = 0;
  int fGIF_ImageIndex = 0;
  int fGIF_ImageCount = 0;
  bool fJPEG_GetExifThumbnail = false;
  int fICO_ImageIndex = 0;
  int fCUR_ImageIndex = 0;
  std::unique_ptr<TPxImagingAnnot> fImagingAnnot;
  std::unique_ptr<TPxICC> fInputICC;
  std::unique_ptr<TPxICC> fOutputICC;
  std::unique_ptr<TPxICC> fDefaultICC;

  std::vector<int> fEXIF_Tags;
  std::unique_ptr<TPxBitmap> fEXIF_Bitmap;
  TIOParamsLinkedExifFields fLinkedExif;
};

}  // namespace folio::imaging

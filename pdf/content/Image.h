#pragma once
// One image resource of a document: an image XObject (or, for a vector
// metafile, a form XObject) and what the engine remembers about it: its
// resource name, its reference, its pixel size, its kind and resolution.
//
// The image's PDF objects belong to the document's structure; the image
// holds plain pointers to them and reaches the object table only through
// the structure's OnNewIndObj and OnIndObjLookup events. The page tree
// registers it through the TPDFImageResource interface.
//
// JPEG data are passed through unchanged as DCTDecode data; PNG, TIFF fax,
// LZW, Deflate and PackBits data keep their compression wherever a PDF
// filter can carry them. What no filter carries is decoded into the
// engine's bitmap (BMP, GIF, some TIFF pages) and written as samples.
// Metafiles become form XObjects of vector content (Metafile.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/ContentWriter.h"
#include "pdf/core/Document.h"
#include "pdf/core/Structure.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TPDFBitmap;
class TPDFFont;
class TPDFTIFF;
class TPNGReader;
struct TRGBImage;
struct TTIFFPage;

// The kind of an image, and the result of detecting image data.
enum class TPDFImageType : int32_t {
  itUnknown = 0,
  itJPEG = 1,
  itBMP = 2,
  itTIFF = 3,
  itPNG = 4,
  itWMF = 5,
  itEMF = 6,
  itGIF = 7,
};

// What the JPEG header scan finds. DensityUnit -1: no JFIF segment was read;
// otherwise the JFIF unit (0 aspect ratio only, 1 dots per inch, 2 dots per
// centimetre).
struct JPEGHeaderInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 3;
  int32_t XDensity = 0;
  int32_t YDensity = 0;
  int32_t DensityUnit = -1;
};

// The kind of the data at the start of Stream (itUnknown when nothing
// matches); the stream is left at position 0.
TPDFImageType DetectImageStreamType(folio::TStream& Stream);

// Fills Info from the markers before the first start-of-frame segment.
// Only baseline, extended, progressive and lossless frames (C0 to C3) give
// a size. Truncated data end the scan where they end; a segment length
// below 2 ends it too, so the size stays 0.
void ReadJPEGHeader(folio::TStream& Stream, JPEGHeaderInfo& Info);

// Colours are 0x00BBGGRR.
constexpr uint32_t kWhiteColor = 0xFFFFFF;

// What an image can serve as for another image.
enum class TPDFMaskType : int32_t { mtUnknown = 0, mtStencilMask = 1, mtSoftMask = 2 };

// The pages or frames of image data: a TIFF's page count; 1 for a JPEG or
// PNG with a size, a BMP with a usable header or a GIF; else 0. The stream
// is read from its start.
int32_t GetImageStreamPageCount(folio::TStream& Stream);

class TPDFImage : public TObject, public TPDFImageResource {
public:
  // AStructure is the document's structure (not owned); AName the resource
  // name under which pages refer to the image.
  TPDFImage(TPDFStructure* AStructure, std::string_view AName);
  ~TPDFImage() override;
  TPDFImage(const TPDFImage&) = delete;
  TPDFImage& operator=(const TPDFImage&) = delete;

  // Builds the image object from image file data; the stream may be at any
  // position. False when the structure cannot number new objects (nothing
  // is read then), when the data are of no supported kind, or when the
  // converter fails; the caller then frees the image. Options select the
  // TIFF page and the PNG and metafile treatments of the other converters.
  bool NewImageFromStream(folio::TStream& InStream, int32_t Options);

  // Bitmap conversion: Bitmap's pixels become the samples of an image
  // object (DeviceGray 1 or 8 bits, DeviceRGB or DeviceCMYK 8 bits),
  // Flate-compressed when Compress is 1. Page is the TIFF page the bitmap
  // came from, or nil; IsGray8 says that an 8-bit bitmap holds gray levels.
  // The bitmap may be changed in place; with NeedData set, ImageData first
  // takes it as a BMP file. False when it is empty or the compression fails.
  bool NewImageFromBitmap(TPDFBitmap& Bitmap, const TTIFFPage* Page, bool IsGray8);
  // The image object of a loaded PNG for Option 0 to 6 (colour, alpha or
  // both, 16-bit samples kept or reduced); the alpha channel becomes the
  // image itself (1, 4) or its SMask (2, 5, 6).
  void NewImageFromPNG(const TPNGReader& Reader, int32_t Option);

  // Metafiles. Emf is an enhanced metafile (a Windows metafile comes
  // translated). NewImageFromMetafile converts it into a form XObject of
  // kind itEMF with Options as the font option (1 embeds fonts); false when
  // the structure numbers no objects or the conversion fails.
  bool NewImageFromMetafile(std::span<const uint8_t> Emf, int32_t Options);
  // The form XObject of the drawing (also IndRef); nil when the metafile has
  // no frame to size it by. Enhanced says the source was an EMF. The kind
  // stays as it was.
  TPDFIndRef* NewFormFromMetafile(std::span<const uint8_t> Emf, int32_t FontOption, bool Enhanced);
  // A WMF or EMF from the stream's start: GeneralOptions 1 rasterises it
  // (as NewImageFromStream does for Options -1; kind itBMP), any other value
  // converts it into a form (FontOptions 1 embeds fonts) and keeps the kind
  // the image had. False on any error.
  bool NewEMFFromStream(folio::TStream& InStream, int32_t FontOptions, int32_t GeneralOptions);
  // Makes the fonts a metafile form uses (the document sets it); without
  // one a form's text is not drawn.
  std::function<TPDFFont*(const std::function<bool(TPDFFont&)>&)> FontMaker;
  // The fonts FontMaker made: the image's until the document keeps the image
  // and takes them into its font list, so that a failed conversion adds none;
  // an image of TPDFDocument::NewEMFFromStream keeps them for its life.
  TPDFOwnedObjectList MadeFonts;

  // Binds the image to an image object of a loaded document. When the
  // reference leads to no stream, the dictionary is a new one that belongs
  // to nothing else.
  void Populate(int32_t ObjNum, int32_t GenNum, int32_t ImWidth, int32_t ImHeight);
  void SetName(std::string_view NewName) { FName.assign(NewName); }
  // Puts the image under an optional-content group.
  void SetOCG(TPDFIndRef* IndRef);
  // The image file's bytes as stored: the kept source data, or for JPEG
  // data passed through the image object's own data (which the kept copy
  // would only duplicate); empty when neither.
  std::string_view StoredData() const;
  // False when no source bytes are kept (ImageData); else whether OutStream
  // took all of them.
  bool SaveToStream(folio::TStream& OutStream) const;
  // Replaces the file with the kept bytes (possibly none); false on any error.
  bool SaveToFile(const std::u16string& FileName) const;

  // Masks, inversion and clearing (ImageMasks.cpp). Components are 0 to 1,
  // clamped, and written as bytes.
  // A colour-key Mask for an 8-bit DeviceGray or DeviceRGB image, or a
  // 1-bit image; nothing for other images.
  void SetImageMask(double FromRed, double FromGreen, double FromBlue, double ToRed, double ToGreen, double ToBlue);
  void SetImageMaskCMYK(double FromC, double FromM, double FromY, double FromK, double ToC, double ToM, double ToY,
                        double ToK);
  // Mask (stencil) or SMask (soft mask) := a reference to that object;
  // false for another mask type.
  bool SetImageMaskFromImage(int32_t ObjNum, int32_t GenNum, TPDFMaskType MaskType);
  // Makes the image a stencil mask (1-bit gray) or a soft mask (gray; RGB
  // samples that can be decoded are turned gray first).
  bool SetImageAsMask(TPDFMaskType MaskType);
  TPDFMaskType GetMaskType() const;
  void ClearImageMask();
  // 8-bit RGB samples that the engine can decode become gray, Flate-compressed.
  void ConvertToGray();
  // Inverts the image through its Decode array; Reset removes the array.
  bool Reverse(bool Reset);
  // Blanks the image in place: one masked black pixel.
  void ClearImage();
  // The image dictionary's Measure dictionary, made empty when missing.
  TPDFDictionary* GetMeasureDict();
  // The image dictionary's PtData dictionary, made (Type /PtData, Subtype
  // /Cloud) when missing.
  TPDFDictionary* GetPtDataDict();

  // As a page's resource.
  std::string ResourceName() const override { return FName; }
  TPDFIndRef* ResourceRef() const override { return FIndRef; }
  void SetResourceName(std::string_view Name) override { SetName(Name); }
  TPDFIncludedResources IncludedResources() const override;

  const std::string& Name() const { return FName; }
  TPDFIndRef* IndRef() const { return FIndRef; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TPDFDictionary* ImageDictionary() const { return FImageDictionary; }
  bool Contains16Bit() const { return FContains16Bit; }
  // The colour-space name the JPEG path chose.
  const std::string& ColorSpace() const { return FColorSpace; }

  TPDFImageType ImageType() const { return FImageType; }
  void SetImageType(TPDFImageType Value) { FImageType = Value; }
  const std::string& ImageData() const { return FImageData; }
  void SetImageData(std::string Value) { FImageData = std::move(Value); }
  // 1: converted bitmap data are Flate-compressed.
  int32_t Compress() const { return FCompress; }
  void SetCompress(int32_t Value) { FCompress = Value; }
  bool CompressFonts() const { return FCompressFonts; }
  void SetCompressFonts(bool Value) { FCompressFonts = Value; }
  // When set, the converters keep their source in ImageData: the JPEG
  // file, the PNG's image data, or the bitmap of a bitmap conversion as a
  // BMP file.
  bool NeedData() const { return FNeedData; }
  void SetNeedData(bool Value) { FNeedData = Value; }
  int32_t HorizontalDPI() const { return FHDPI; }
  void SetHorizontalDPI(int32_t Value) { FHDPI = Value; }
  int32_t VerticalDPI() const { return FVDPI; }
  void SetVerticalDPI(int32_t Value) { FVDPI = Value; }
  // 0 none given, 1 aspect ratio only, 2 dots per inch, 3 dots per centimetre.
  int32_t DPIUnits() const { return FDPIUnits; }
  void SetDPIUnits(int32_t Value) { FDPIUnits = Value; }
  // Used when the image is drawn as a stencil mask.
  uint32_t FillColor() const { return FFillColor; }
  void SetFillColor(uint32_t Value) { FFillColor = Value; }
  const std::string& NoEmbedFontList() const { return FNoEmbedFontList; }
  void SetNoEmbedFontList(std::string_view Value) { FNoEmbedFontList.assign(Value); }
  bool ForceInline() const { return FForceInline; }
  void SetForceInline(bool Value) { FForceInline = Value; }

  // What a form made from a metafile uses: fonts (not owned), images,
  // graphics states and patterns (owned).
  std::vector<TObject*>& IncludedFonts() { return FIncludedFonts; }
  std::vector<std::unique_ptr<TPDFImage>>& IncludedBitmaps() { return FIncludedBitmaps; }
  std::vector<std::unique_ptr<TPDFResourceObject>>& IncludedGS() { return FIncludedGS; }
  std::vector<std::unique_ptr<TPDFResourceObject>>& IncludedPatterns() { return FIncludedPatterns; }

  // Settings for rasterising; the document copies its own in for Options -1.
  TGDIPlusSettings GDIPlusSettings;

private:
  // The JPEG path: the stream's bytes become the data of a DCTDecode image
  // object described by Info.
  bool NewImageFromJPEG(folio::TStream& Stream, const JPEGHeaderInfo& Info);
  // The DCTDecode image stream of JPEG Data described by Info, not yet
  // numbered; the image takes its kind, colour space, size and resolution
  // from Info.
  TPDFStream* NewJPEGStream(std::string Data, const JPEGHeaderInfo& Info);
  // The converters of the other formats.
  bool NewImageFromBMP(folio::TStream& Stream);
  bool NewImageFromPNGStream(folio::TStream& Stream, int32_t Options);
  bool NewImageFromGIF(folio::TStream& Stream);
  bool NewImageFromTIFFStream(folio::TStream& Stream, int32_t Options);
  // Bitmap conversion with Compress 1 whatever the document's setting.
  bool NewImageFromBitmapCompressed(TPDFBitmap& Bitmap, const TTIFFPage* Page, bool IsGray8);
  // The dictionary of a new image stream: Length (filled in with Data's),
  // Type, Subtype, Width, Height.
  TPDFDictionary* NewImageDictionary(const std::string& Data, int32_t AWidth, int32_t AHeight);
  // TIFF pages (ImageTIFF.cpp).
  bool NewImageFromTIFFPage(TPDFTIFF& TIFF, int32_t Page);
  bool NewImageFromTIFFStrips(const TTIFFPage& Page);
  bool NewImageFromPackBitsTIFF(const TTIFFPage& Page);
  bool NewImageFromJPEGTIFF(const TTIFFPage& Page);
  bool NewImageFromTIFFSamples16(const TPDFTIFF& TIFF, int32_t Page);
  // Rasterising (ImageRaster.cpp): Place puts the picture on a scratch
  // document as an image of its own; the page renderer draws it over a page
  // of AWidth x AHeight points at one pixel a point, and the 24-bit bitmap
  // goes through bitmap conversion with Flate forced. GDIPlusSettings take
  // the rasterising values. False when the size does not fit the cap on
  // decoded data or a step fails.
  bool NewImageFromRaster(int64_t AWidth, int64_t AHeight, const std::function<TPDFImage*(TPDFDocument&)>& Place);
  // GDIPlusSettings := the rasterising values.
  void SetRasterisingSettings();
  // The renderer's RGB rows through bitmap conversion with Flate forced;
  // Pixels are released on the way.
  bool NewImageFromRGB(TRGBImage& Pixels);
  // Page PageNo (1-based; past the last page the last) of the TIFF data, at
  // the page's pixel size as the engine's TIFF reader reports it: decoded by
  // libtiff, or, for sample layouts libtiff does not draw, the engine's own
  // image of the page drawn by the page renderer. False when the data do not
  // decode whole or libtiff's size of the page is another.
  bool NewImageFromTIFFRaster(folio::TStream& Stream, int32_t PageNo);
  // A WMF or EMF at its frame's size in pixels of 96 an inch.
  bool NewImageFromMetafileRaster(const std::string& Data);
  // Makes Stream a new indirect object through the structure's event and
  // binds the image to it.
  void RegisterImageObject(TPDFStream* Stream);

  std::string FImageData;
  TPDFStructure* FStructure;
  std::string FName;
  TPDFIndRef* FIndRef = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPDFDictionary* FImageDictionary = nullptr;
  TPDFImageType FImageType = TPDFImageType::itUnknown;
  int32_t FCompress = 0;
  bool FCompressFonts = false;
  bool FNeedData = false;
  int32_t FHDPI = 0;
  int32_t FVDPI = 0;
  int32_t FDPIUnits = 0;
  uint32_t FFillColor = kWhiteColor;
  std::vector<TObject*> FIncludedFonts;
  std::vector<std::unique_ptr<TPDFImage>> FIncludedBitmaps;
  std::vector<std::unique_ptr<TPDFResourceObject>> FIncludedGS;
  std::vector<std::unique_ptr<TPDFResourceObject>> FIncludedPatterns;
  bool FContains16Bit = false;
  std::string FColorSpace;
  std::string FNoEmbedFontList;
  bool FForceInline = false;
};

}  // namespace folio::pdf

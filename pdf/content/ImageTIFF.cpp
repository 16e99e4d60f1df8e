// TIFF pages as image objects: fax, LZW, Deflate, PackBits, JPEG and raw
// data keep their bytes under the matching PDF filter; a page of several
// strips or tiles becomes a form that places one image per piece. What no
// filter carries is decoded into the bitmap and converted.
#include <algorithm>

#include "pdf/content/Bitmap.h"
#include "pdf/content/Image.h"
#include "pdf/content/TIFF.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Flate.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

constexpr size_t kMaxSeparatePieces = 4;
constexpr std::string_view kPieceNamePrefix = "TarnwickIm";

bool IsFax(TTIFFCompression Compression) {
  return Compression == TTIFFCompression::ttCCITT4 || Compression == TTIFFCompression::ttCCITT31d ||
         Compression == TTIFFCompression::ttCCITT32d;
}

// Colour components of the page's colour space; 0 when it has none.
int32_t ComponentsOf(int32_t Photometric) {
  switch (Photometric) {
    case piWhiteIsZero:
    case piBlackIsZero:
    case piRGBPalette:
      return 1;
    case piRGB:
      return 3;
    case piCMYK:
      return 4;
    default:
      return 0;
  }
}

// The piece's bytes, every byte's bits reversed for fill order 2.
std::string PieceData(const TTIFFPage& Page, const std::string& Strip) {
  std::string data = Strip;
  if (Page.FillOrder == 2) ReverseBitOrder(data);
  return data;
}

std::string Number(double Value) { return FloatToStrPrec(Value, 10); }

// "q a 0 0 d e f" placing a piece of Width x Height pixels whose bottom left
// corner is at (X, Y) in the unit square of a page of PageWidth x
// PageHeight pixels. Renderers snap image edges outwards to whole device
// pixels, and a piece edge that their single-precision arithmetic puts a
// hair before its row or column boundary stretches the piece over one row
// more: a seam. So the corner is moved 1/8192 pixel right and down, which
// rounding error never exceeds and which stays under the snapping tolerance
// at the common resolutions; ten decimals carry the fractions.
std::string PiecePlacement(int64_t Width, int64_t Height, double X, double Y, int32_t PageWidth, int32_t PageHeight) {
  constexpr double kNudge = 1.0 / 8192;
  const double w = PageWidth, h = PageHeight;
  return "q " + Number(static_cast<double>(Width) / w) + " 0 0 " + Number(static_cast<double>(Height) / h) + " " +
         Number(X != 0 ? X + kNudge / w : X) + " " + Number(Y != 0 ? Y - kNudge / h : Y);
}

// PackBits data a PDF RunLengthDecode filter reads alike: no -128 header,
// which it would take for the end of the data.
bool RunLengthReadable(std::string_view Data) {
  size_t pos = 0;
  while (pos < Data.size()) {
    const auto header = static_cast<int8_t>(Data[pos++]);
    if (header == -128) return false;
    pos += header >= 0 ? static_cast<size_t>(header) + 1 : 1;
  }
  return true;
}

// Where one piece goes in the unit square of the form (y from the bottom).
struct TPiece {
  int32_t Width = 0;
  int32_t Height = 0;
  double X = 0;
  double Y = 0;
};

std::vector<TPiece> PiecesOf(const TTIFFPage& Page) {
  std::vector<TPiece> pieces;
  const double w = Page.Width, h = Page.Height;
  if (Page.StripsAreTiles) {
    const int64_t across = (static_cast<int64_t>(Page.Width) + Page.ColumnsPerTile - 1) / Page.ColumnsPerTile;
    for (size_t n = 0; n < Page.Strips.size(); ++n) {
      const auto column = static_cast<int64_t>(n % static_cast<size_t>(across));
      const auto row = static_cast<int64_t>(n / static_cast<size_t>(across));
      pieces.push_back({Page.ColumnsPerTile, Page.RowsPerTile, static_cast<double>(column) * Page.ColumnsPerTile / w,
                        1 - static_cast<double>(row + 1) * Page.RowsPerTile / h});
    }
    return pieces;
  }
  int64_t rowsPer = Page.RowsPerStrip;
  if (rowsPer <= 0) rowsPer = Page.Height / static_cast<int64_t>(std::max<size_t>(Page.Strips.size(), 1));
  if (rowsPer <= 0 || rowsPer > Page.Height) rowsPer = Page.Height;
  int64_t placed = 0;
  for (size_t n = 0; n < Page.Strips.size() && placed < Page.Height; ++n) {
    const int64_t rows = std::min<int64_t>(rowsPer, Page.Height - placed);
    placed += rows;
    pieces.push_back({Page.Width, static_cast<int32_t>(rows), 0, 1 - static_cast<double>(placed) / h});
  }
  return pieces;
}

// The dictionary of a form that places the pieces of a page in its unit
// square; XObjects receives the dictionary of its image resources, or nil
// for inline images. Length comes first and is set with the data.
TPDFDictionary* NewPiecesForm(TPDFStructure& S, bool InlineImages, TPDFDictionary*& XObjects) {
  TPDFDictionary* form = S.NewDictionary();
  form->Add("Length", S.NewNumeric(0));
  form->Add("Subtype", S.NewName("Form"));
  form->Add("BBox", S.NewIntArray({0, 0, 1, 1}));
  XObjects = nullptr;
  if (!InlineImages) {
    TPDFDictionary* resources = S.NewDictionary();
    XObjects = S.NewDictionary();
    resources->Add("XObject", XObjects);
    form->Add("Resources", resources);
  }
  return form;
}

// The colour space of a piece: the full form for image objects, the
// abbreviated one for inline images.
TPDFObject* ColorSpaceObject(TPDFStructure& S, const TTIFFPage& Page) {
  switch (Page.PhotometricInterpretation) {
    case piRGB:
      return S.NewName("DeviceRGB");
    case piCMYK:
      return S.NewName("DeviceCMYK");
    case piRGBPalette:
      return S.NewArray({S.NewName("Indexed"), S.NewName("DeviceRGB"),
                         S.NewNumeric((1 << std::clamp(Page.BitsPerSample, 1, 8)) - 1),
                         S.NewString(TIFFPaletteBytes(Page.PaletteValues, Page.BitsPerSample), TPDFStringMode::smHex)});
    default:
      return S.NewName("DeviceGray");
  }
}

std::string InlineColorSpace(const TTIFFPage& Page) {
  switch (Page.PhotometricInterpretation) {
    case piRGB:
      return "/RGB";
    case piCMYK:
      return "/CMYK";
    case piRGBPalette:
      return "[ /Indexed /RGB " + IntToStrAnsi((1 << std::clamp(Page.BitsPerSample, 1, 8)) - 1) + " " +
             TIFFPaletteToHex(Page.PaletteValues, Page.BitsPerSample) + " ]";
    default:
      return "/G";
  }
}

}  // namespace

std::string TIFFPaletteBytes(const std::vector<int32_t>& PaletteValues, int32_t BitsPerSample) {
  const size_t count = PaletteValues.size() / 3;
  const size_t size = 3 * (size_t{1} << std::clamp(BitsPerSample, 1, 8));
  std::string bytes;
  for (size_t i = 0; i < count && bytes.size() < size; ++i)
    for (size_t channel = 0; channel < 3; ++channel)
      bytes.push_back(static_cast<char>(PaletteValues[channel * count + i] >> 8 & 0xFF));
  bytes.resize(size, '\0');
  return bytes;
}

std::string TIFFPaletteToHex(const std::vector<int32_t>& PaletteValues, int32_t BitsPerSample) {
  std::string hex = "<";
  for (char byte : TIFFPaletteBytes(PaletteValues, BitsPerSample)) hex += IntToHexAnsi(static_cast<uint8_t>(byte), 2);
  return hex + ">";
}

bool TPDFImage::NewImageFromTIFFStream(folio::TStream& Stream, int32_t Options) {
  int32_t page = std::max(Options, 1);
  TPDFTIFF tiff;
  tiff.LoadFromStream(Stream, page - 1);
  // The reader gives the last page for a number past it.
  if (tiff.PageCount() < page) page = tiff.PageCount();
  const TTIFFPage* record = tiff.Page(1);
  if (!tiff.ValidTIFF() || tiff.PageCount() == 0 || tiff.HasJPEGTags() || !record) return false;
  if (record->PlanarConfiguration != TTIFFPlanarConfiguration::pcChunky && record->SamplesPerPixel != 1) return false;
  FHDPI = record->XRes;
  FVDPI = record->YRes;
  FDPIUnits = 2;
  return NewImageFromTIFFPage(tiff, 1);
}

bool TPDFImage::NewImageFromTIFFPage(TPDFTIFF& TIFF, int32_t PageNo) {
  const TTIFFPage& page = *TIFF.Page(PageNo);
  // A size past the cap on decoded data would make an image no reader can draw.
  if (page.Width <= 0 || page.Height <= 0 || page.Strips.empty() ||
      !ImageSizeFits(static_cast<uint64_t>(page.Width), static_cast<uint64_t>(page.Height),
                     static_cast<uint64_t>(std::clamp(page.SamplesPerPixel, 1, 64)) *
                         static_cast<uint64_t>(std::clamp(page.BitsPerSample, 1, 64))))
    return false;
  if (page.StripsAreTiles && (page.ColumnsPerTile <= 0 || page.RowsPerTile <= 0)) return false;
  const int32_t components = ComponentsOf(page.PhotometricInterpretation);
  const TTIFFCompression compression = page.Compression;
  if (compression == TTIFFCompression::ttJPEG) return NewImageFromJPEGTIFF(page);
  // A transparency mask has no colour space here, and unknown compressions
  // no decoder; YCbCr and CIE Lab samples are turned into RGB.
  if (compression == TTIFFCompression::ttUnknown) return false;
  if (page.PhotometricInterpretation == piYCbCr || page.PhotometricInterpretation == piCIELab) {
    TIFF.CompDecode(PageNo);
    return !TIFF.Bitmap().Empty() && NewImageFromBitmap(TIFF.Bitmap(), &page, false);
  }
  if (components == 0) return false;
  const int32_t bits = page.BitsPerSample;
  // An Indexed colour space takes indexes of at most 8 bits.
  const bool sampleSize = bits == 1 || bits == 2 || bits == 4 || bits == 8 ||
                          (bits == 16 && page.BigEndian && page.PhotometricInterpretation != piRGBPalette);
  // Samples pass through only when they are exactly the colour space's.
  const bool matching = page.SamplesPerPixel == components && sampleSize && page.Predictor <= 2;
  if (IsFax(compression)) return bits == 1 && NewImageFromTIFFStrips(page);
  if (matching && (compression == TTIFFCompression::ttNone || compression == TTIFFCompression::ttComp ||
                   compression == TTIFFCompression::ttDeflate))
    return NewImageFromTIFFStrips(page);
  if (matching && compression == TTIFFCompression::ttPackbits && bits <= 8 && !page.StripsAreTiles &&
      std::all_of(page.Strips.begin(), page.Strips.end(), [](const std::string& s) { return RunLengthReadable(s); }))
    return NewImageFromPackBitsTIFF(page);
  if (matching && compression == TTIFFCompression::ttPackbits && bits <= 8 && page.StripsAreTiles &&
      std::all_of(page.Strips.begin(), page.Strips.end(), [](const std::string& s) { return RunLengthReadable(s); }))
    return NewImageFromPackBitsTIFF(page);
  // 16-bit samples of little-endian files, with extra samples or in
  // PackBits data stay 16-bit: swapped to big-endian, extras dropped.
  if (bits == 16 && page.PhotometricInterpretation != piRGBPalette) return NewImageFromTIFFSamples16(TIFF, PageNo);
  // Extra samples dropped.
  TIFF.CompDecode(PageNo);
  if (TIFF.Bitmap().Empty()) return false;
  const bool gray8 = TIFF.Bitmap().Bits() == 8 && page.PhotometricInterpretation != piRGBPalette;
  return NewImageFromBitmap(TIFF.Bitmap(), &page, gray8);
}

bool TPDFImage::NewImageFromTIFFSamples16(const TPDFTIFF& TIFF, int32_t PageNo) {
  const TTIFFPage& page = *TIFF.Page(PageNo);
  std::string samples = TIFF.Samples16(PageNo);
  if (samples.empty()) return false;
  if (FCompress == 1) {
    samples = FlateCompressString(samples);
    if (samples.empty()) return false;
  }
  FImageType = TPDFImageType::itTIFF;
  FWidth = page.Width;
  FHeight = page.Height;
  FContains16Bit = true;
  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = NewImageDictionary(samples, FWidth, FHeight);
  dict->Add("ColorSpace", ColorSpaceObject(s, page));
  dict->Add("BitsPerComponent", s.NewNumeric(16));
  if (page.PhotometricInterpretation == piWhiteIsZero) dict->Add("Decode", s.NewIntArray({1, 0}));
  if (FCompress == 1) dict->Add("Filter", s.NewName("FlateDecode"));
  RegisterImageObject(s.NewStreamWithDict(std::move(samples), dict));
  return true;
}

bool TPDFImage::NewImageFromTIFFStrips(const TTIFFPage& Page) {
  TPDFStructure& s = *FStructure;
  FImageType = TPDFImageType::itTIFF;
  // 16-bit samples need a reader of PDF 1.5.
  FContains16Bit = Page.BitsPerSample == 16;
  FWidth = Page.Width;
  FHeight = Page.Height;
  const std::vector<TPiece> pieces = PiecesOf(Page);
  const TTIFFCompression compression = Page.Compression;
  const bool inlineImages = pieces.size() > kMaxSeparatePieces && compression != TTIFFCompression::ttNone;
  const bool form = pieces.size() > 1 || inlineImages;
  const bool predictor =
      Page.Predictor >= 2 && (compression == TTIFFCompression::ttComp || compression == TTIFFCompression::ttDeflate);
  const int32_t k = compression == TTIFFCompression::ttCCITT4     ? -1
                    : compression == TTIFFCompression::ttCCITT32d ? 1
                                                                  : 0;
  const char* filter = compression == TTIFFCompression::ttComp      ? "LZWDecode"
                       : compression == TTIFFCompression::ttDeflate ? "FlateDecode"
                       : IsFax(compression)                         ? "CCITTFaxDecode"
                                                                    : nullptr;

  // An image object's entries after Width and Height.
  const auto describe = [&](TPDFDictionary& Dict, const TPiece& Piece, bool FilterNow) {
    Dict.Add("ColorSpace", ColorSpaceObject(s, Page));
    Dict.Add("BitsPerComponent", s.NewNumeric(Page.BitsPerSample));
    if (Page.PhotometricInterpretation == piWhiteIsZero) Dict.Add("Decode", s.NewIntArray({1, 0}));
    if (FilterNow && filter) Dict.Add("Filter", s.NewName(filter));
    if (predictor) {
      TPDFDictionary* parms = s.NewDictionary();
      parms->Add("Predictor", s.NewNumeric(Page.Predictor));
      parms->Add("Colors", s.NewNumeric(Page.SamplesPerPixel));
      parms->Add("BitsPerComponent", s.NewNumeric(Page.BitsPerSample));
      parms->Add("Columns", s.NewNumeric(Piece.Width));
      Dict.Add("DecodeParms", parms);
    } else if (IsFax(compression)) {
      TPDFDictionary* parms = s.NewDictionary();
      parms->Add("K", s.NewNumeric(k));
      parms->Add("Columns", s.NewNumeric(Piece.Width));
      parms->Add("Rows", s.NewNumeric(Piece.Height));
      parms->Add("BlackIs1", s.NewBoolean(true));
      if (Page.EncodedByteAlign) {
        parms->Add("EncodedByteAlign", s.NewBoolean(true));
        parms->Add("EndOfLine", s.NewBoolean(true));
      }
      Dict.Add("DecodeParms", parms);
    }
  };

  if (!form) {
    std::string data = PieceData(Page, Page.Strips.front());
    TPDFDictionary* dict = s.NewDictionary();
    dict->Add("Length", s.NewNumeric(static_cast<double>(data.size())));
    dict->Add("Subtype", s.NewName("Image"));
    dict->Add("Width", s.NewNumeric(pieces.front().Width));
    dict->Add("Height", s.NewNumeric(pieces.front().Height));
    describe(*dict, pieces.front(), false);
    if (filter) dict->Add("Filter", s.NewName(filter));
    RegisterImageObject(s.NewStreamWithDict(std::move(data), dict));
    return true;
  }

  TPDFDictionary* xobjects = nullptr;
  TPDFDictionary* formDict = NewPiecesForm(s, inlineImages, xobjects);
  std::string content;
  for (size_t n = 0; n < pieces.size(); ++n) {
    const TPiece& piece = pieces[n];
    std::string data = PieceData(Page, Page.Strips[n]);
    content += PiecePlacement(piece.Width, piece.Height, piece.X, piece.Y, FWidth, FHeight);
    if (!inlineImages) {
      TPDFDictionary* dict = s.NewDictionary();
      dict->Add("Length", s.NewNumeric(static_cast<double>(data.size())));
      dict->Add("Type", s.NewName("XObject"));
      dict->Add("Subtype", s.NewName("Image"));
      dict->Add("Width", s.NewNumeric(piece.Width));
      dict->Add("Height", s.NewNumeric(piece.Height));
      describe(*dict, piece, true);
      TPDFStream* stream = s.NewStreamWithDict(std::move(data), dict);
      int32_t objNum = 0, genNum = 0;
      s.OnNewIndObj(this, objNum, genNum, stream);
      const std::string name = std::string(kPieceNamePrefix) + GenerateUniqueID();
      xobjects->Add(name, s.NewIndirectRef(objNum, genNum));
      content += " cm /" + name + " Do Q\n";
      continue;
    }
    std::string parameters = "/W " + IntToStrAnsi(piece.Width) + " /H " + IntToStrAnsi(piece.Height) + " /CS " +
                             InlineColorSpace(Page) + " /BPC " + IntToStrAnsi(Page.BitsPerSample);
    if (Page.PhotometricInterpretation == piWhiteIsZero) parameters += " /D [ 1 0 ]";
    if (compression == TTIFFCompression::ttComp || compression == TTIFFCompression::ttDeflate) {
      parameters += compression == TTIFFCompression::ttComp ? " /F /LZW" : " /F /Fl";
      if (predictor)
        parameters += " /DP << /Predictor " + IntToStrAnsi(Page.Predictor) + " /Colors " +
                      IntToStrAnsi(Page.SamplesPerPixel) + " /BitsPerComponent " + IntToStrAnsi(Page.BitsPerSample) +
                      " /Columns " + IntToStrAnsi(piece.Width) + " >>";
    } else if (IsFax(compression)) {
      parameters += " /F /CCF /DP << /K " + IntToStrAnsi(k) + " /Columns " + IntToStrAnsi(piece.Width) + " /Rows " +
                    IntToStrAnsi(piece.Height) + " /BlackIs1 true";
      if (Page.EncodedByteAlign) parameters += " /EncodedByteAlign true /EndOfLine true";
      parameters += " >>";
    }
    content += " cm\nBI\n" + parameters + "\nID\n" + data + "\nEI\nQ\n";
  }
  TPDFStream* stream = s.NewStreamWithDict("", formDict);
  stream->SetTo(content, true);
  RegisterImageObject(stream);
  return true;
}

bool TPDFImage::NewImageFromPackBitsTIFF(const TTIFFPage& Page) {
  TPDFStructure& s = *FStructure;
  FImageType = TPDFImageType::itTIFF;
  FWidth = Page.Width;
  FHeight = Page.Height;
  FHDPI = Page.XRes;
  FVDPI = Page.YRes;
  FDPIUnits = 2;
  // Strip pages: one image of all strips; tiled pages: one per tile column.
  struct TColumn {
    std::string Data;
    int32_t Width = 0;
    int32_t Height = 0;
  };
  std::vector<TColumn> columns;
  int64_t columnHeight = Page.Height;
  if (Page.StripsAreTiles) {
    const int64_t across = (static_cast<int64_t>(Page.Width) + Page.ColumnsPerTile - 1) / Page.ColumnsPerTile;
    const int64_t down = (static_cast<int64_t>(Page.Height) + Page.RowsPerTile - 1) / Page.RowsPerTile;
    columnHeight = down * Page.RowsPerTile;
    // Every column holds at least one tile of the file.
    if (columnHeight > INT32_MAX || across > static_cast<int64_t>(Page.Strips.size())) return false;
    columns.resize(static_cast<size_t>(across));
    for (size_t n = 0; n < Page.Strips.size(); ++n) {
      TColumn& column = columns[n % static_cast<size_t>(across)];
      column.Data += PieceData(Page, Page.Strips[n]);
    }
    for (TColumn& column : columns) {
      column.Width = Page.ColumnsPerTile;
      column.Height = static_cast<int32_t>(columnHeight);
    }
  } else {
    TColumn all{"", Page.Width, Page.Height};
    for (const std::string& strip : Page.Strips) all.Data += PieceData(Page, strip);
    columns.push_back(std::move(all));
  }
  const bool inlineImages = columns.size() > kMaxSeparatePieces;
  const bool form = columns.size() > 1;

  const auto imageOf = [&](TColumn& Column) {
    std::string data = FlateCompressString(Column.Data);
    TPDFDictionary* dict = s.NewDictionary();
    dict->Add("Length", s.NewNumeric(static_cast<double>(data.size())));
    dict->Add("Filter", s.NewArray({s.NewName("FlateDecode"), s.NewName("RunLengthDecode")}));
    dict->Add("Type", s.NewName("XObject"));
    dict->Add("Subtype", s.NewName("Image"));
    dict->Add("Width", s.NewNumeric(Column.Width));
    dict->Add("Height", s.NewNumeric(Column.Height));
    dict->Add("ColorSpace", ColorSpaceObject(s, Page));
    if (Page.PhotometricInterpretation == piWhiteIsZero) dict->Add("Decode", s.NewIntArray({1, 0}));
    dict->Add("BitsPerComponent", s.NewNumeric(Page.BitsPerSample));
    return s.NewStreamWithDict(std::move(data), dict);
  };
  if (!form) {
    RegisterImageObject(imageOf(columns.front()));
    return true;
  }
  TPDFDictionary* xobjects = nullptr;
  TPDFDictionary* formDict = NewPiecesForm(s, inlineImages, xobjects);
  std::string content;
  for (size_t c = 0; c < columns.size(); ++c) {
    TColumn& column = columns[c];
    content += PiecePlacement(Page.ColumnsPerTile, columnHeight,
                              static_cast<double>(Page.ColumnsPerTile) * static_cast<double>(c) / FWidth,
                              1 - static_cast<double>(columnHeight) / FHeight, FWidth, FHeight);
    if (!inlineImages) {
      int32_t objNum = 0, genNum = 0;
      s.OnNewIndObj(this, objNum, genNum, imageOf(column));
      const std::string name = std::string(kPieceNamePrefix) + GenerateUniqueID();
      xobjects->Add(name, s.NewIndirectRef(objNum, genNum));
      content += " cm /" + name + " Do Q\n";
      continue;
    }
    std::string parameters = "/W " + IntToStrAnsi(column.Width) + " /H " + IntToStrAnsi(column.Height) + " /CS " +
                             InlineColorSpace(Page) + " /BPC " + IntToStrAnsi(Page.BitsPerSample);
    if (Page.PhotometricInterpretation == piWhiteIsZero) parameters += " /D [ 1 0 ]";
    parameters += " /F [ /Fl /RL ]";
    content += " cm\nBI\n" + parameters + "\nID\n" + FlateCompressString(column.Data) + "\nEI\nQ\n";
  }
  TPDFStream* stream = s.NewStreamWithDict("", formDict);
  stream->SetStream(std::move(content));
  RegisterImageObject(stream);
  return true;
}

bool TPDFImage::NewImageFromJPEGTIFF(const TTIFFPage& Page) {
  TPDFStructure& s = *FStructure;
  const std::vector<TPiece> pieces = PiecesOf(Page);
  const bool inlineImages = pieces.size() > kMaxSeparatePieces;
  if (pieces.size() == 1 && !inlineImages) {
    folio::TMemoryStream strip(Page.Strips.front());
    JPEGHeaderInfo info;
    ReadJPEGHeader(strip, info);
    if (info.Width == 0 || info.Height == 0) return false;
    return NewImageFromJPEG(strip, info);
  }
  TPDFDictionary* xobjects = nullptr;
  TPDFDictionary* formDict = NewPiecesForm(s, inlineImages, xobjects);
  std::string content;
  for (size_t n = 0; n < pieces.size(); ++n) {
    const TPiece& piece = pieces[n];
    folio::TMemoryStream strip(Page.Strips[n]);
    JPEGHeaderInfo info;
    ReadJPEGHeader(strip, info);
    if (info.Width == 0 || info.Height == 0) return false;
    content += PiecePlacement(piece.Width, piece.Height, piece.X, piece.Y, Page.Width, Page.Height) + " cm";
    if (inlineImages) {
      const std::string space = info.Components == 1   ? " /CS /G"
                                : info.Components == 4 ? " /CS /CMYK /D [ 1 0 1 0 1 0 1 0 ]"
                                                       : " /CS /RGB";
      content += "\nBI\n/W " + IntToStrAnsi(info.Width) + " /H " + IntToStrAnsi(info.Height) + space +
                 " /BPC 8 /F /DCT\nID\n" + Page.Strips[n] + "\nEI\nQ\n";
      continue;
    }
    // Each strip is placed as a JPEG file would be: the image takes the
    // kind and the resolution of its markers, so the last strip's stay.
    int32_t objNum = 0, genNum = 0;
    s.OnNewIndObj(this, objNum, genNum, NewJPEGStream(Page.Strips[n], info));
    const std::string name = std::string(kPieceNamePrefix) + GenerateUniqueID();
    xobjects->Add(name, s.NewIndirectRef(objNum, genNum));
    content += " /" + name + " Do Q\n";
  }
  FWidth = Page.Width;
  FHeight = Page.Height;
  TPDFStream* stream = s.NewStreamWithDict("", formDict);
  stream->SetStream(std::move(content));
  RegisterImageObject(stream);
  return true;
}

}  // namespace folio::pdf

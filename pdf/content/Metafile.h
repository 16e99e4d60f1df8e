#pragma once
// The metafile converter: one enhanced metafile (a Windows metafile comes
// translated to EMF by metafile/WmfToEmf.h) becomes the content of a PDF
// form XObject: vector paths, text in real fonts, embedded bitmaps. The
// fonts, images, graphics states and patterns the drawing needs are made as
// PDF objects and appended to four lists the caller owns (those of the
// image that holds the form).
//
// Records follow the published EMF semantics. Hostile input: every field is
// read through the bounds-checked record reader; a record that fails (a
// field past its end, a division by zero, a count beyond what the record
// holds) stops there, what it drew stays, and the next record is drawn.
// Gradients too large to paint as lines or squares become PDF shadings of
// the same colours, and past the conversion's share of those, fills of
// their mean colours.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "metafile/EmfReader.h"
#include "pdf/core/ContentWriter.h"
#include "pdf/core/Structure.h"
#include "platform/FontService.h"

namespace folio::pdf {

class TPDFFont;
class TPDFImage;
class TPDFPainter;
class TPDFBitmap;

// A 2-D affine transform: (x, y) -> (x M11 + y M21 + Dx, x M12 + y M22 + Dy).
struct TMetaXForm {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  bool operator==(const TMetaXForm&) const = default;
};
// A applied first, then B.
TMetaXForm Combine(const TMetaXForm& A, const TMetaXForm& B);

// An ExtGState of constant opacity made for alpha blends; one per opacity,
// shared by later blends of the same list.
class TEMFGraphicState : public TPDFResourceObject {
public:
  double Transparency = 1;
  std::string GSName;
  TPDFIndRef* GS = nullptr;
  std::string FuncName;

  std::string ResourceName() const override { return GSName; }
  TPDFIndRef* ResourceRef() const override { return GS; }
};

// A pattern resource of a metafile form: the tiling pattern of a bitmap
// brush, or a shading pattern of a large gradient.
class TPDFPattern : public TPDFResourceObject {
public:
  TPDFPattern(TPDFStructure* AStructure, std::string_view AName) : FStructure(AStructure), FName(AName) {}

  // A tiling pattern of one cell of W x H pixels of Pixel units each that
  // paints the bitmap (24-bit RGB, stretched over the cell) as a
  // Flate-compressed inline image, Matrix mapping the cell to the form; true.
  bool NewPatternBitMap(const TPDFBitmap& Bitmap, double Pixel = 1,
                        const std::vector<double>& Matrix = {0.00072, 0, 0, 0.00072, 0, 0});
  // The bitmap's pixels as zlib-compressed R, G, B bytes, top row first.
  static std::string GetInlineStream(const TPDFBitmap& Bitmap);
  // A tiling pattern of GDI's 8 x 8 hatch cell Rows (one byte per row from
  // the top, the leftmost pixel in the high bit): set pixels in Fore, the
  // others in Back or left clear without one. Pixel maps the cell's pixels
  // (y downwards) to the converter's units (a thousand to the form's unit).
  // Colours are 0x00BBGGRR.
  void NewHatchPattern(const uint8_t (&Rows)[8], uint32_t Fore, std::optional<uint32_t> Back, const TMetaXForm& Pixel);
  // A shading pattern whose Shading dictionary is Shading (Matrix maps the
  // shading's space to the form's).
  void NewShadingPattern(TPDFObject* Shading, const std::vector<double>& Matrix);

  const std::string& Name() const { return FName; }
  TPDFIndRef* IndRef() const { return FIndRef; }
  std::string ResourceName() const override { return FName; }
  TPDFIndRef* ResourceRef() const override { return FIndRef; }

private:
  void Register(TPDFObject* Obj);
  // A coloured tiling pattern of that content and those entries.
  void RegisterTiling(std::string Content, TPDFObject* BBox, double XStep, double YStep, TPDFObject* Matrix,
                      std::string_view Resources);

  TPDFStructure* FStructure;  // not owned
  std::string FName;
  TPDFIndRef* FIndRef = nullptr;
};

// Makes a font of the document: Build fills a new font named "TarnwickF"
// and a suffix of the document's; the font is kept by the document when
// Build answers true (the result), freed otherwise (nil).
using TMetafileFontMaker = std::function<TPDFFont*(const std::function<bool(TPDFFont&)>& Build)>;

// The coordinate state of the converter.
struct TEmfTransform {
  int32_t Mode = 1;
  TMetaXForm InitXform;  // reference-device pixels to frame units (the frame is 2 wide)
  TMetaXForm TransXForm;
  TMetaXForm PdfXForm;  // frame units to PDF units (the shorter side is 1000)
  int32_t WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
  int32_t PortOrgX = 0, PortOrgY = 0, PortExtX = 1, PortExtY = 1;
};

class TPDFMetafile {
public:
  // Lists are the caller's; FontMaker makes the fonts (no text without one).
  TPDFMetafile(TPDFStructure* AStructure, std::vector<TObject*>& AFonts,
               std::vector<std::unique_ptr<TPDFImage>>& ABitmaps,
               std::vector<std::unique_ptr<TPDFResourceObject>>& AGSs,
               std::vector<std::unique_ptr<TPDFResourceObject>>& APatterns, TMetafileFontMaker AFontMaker);
  ~TPDFMetafile();
  TPDFMetafile(const TPDFMetafile&) = delete;
  TPDFMetafile& operator=(const TPDFMetafile&) = delete;

  // Converts the EMF in Emf; the content text goes into OutStream,
  // compressed. False, nothing written, when Emf is no EMF.
  bool Process(std::span<const uint8_t> Emf, TPDFStream& OutStream);
  // The content text of the last Process (uncompressed).
  const std::string& Content() const { return FContent; }

  bool Enhanced = true;
  bool EmbedFonts = false;
  bool CompressFonts = false;
  // "<TWKNoEmbedFont>" + font name + "</TWKNoEmbedFont>" per font.
  std::string NoEmbedFontList;

  // The converter's state, for tests.
  const TEmfTransform& Transform() const { return FTrans; }
  const TMetaXForm& Composed() const { return FComposed; }
  int32_t StateCounter() const { return FStateCounter; }

  // The static system colours and direct colours of a record's colour value.
  static uint32_t ResolveColorRef(uint32_t Value) { return metafile::ResolveColorRef(Value); }

  // A vertex of a gradient as the triangle scan moves it: place and colour
  // channels (0..255).
  struct TGradientVertex {
    double X = 0, Y = 0;
    double Color[3] = {0, 0, 0};
  };

private:
  struct TPen {
    bool Null = false;
    uint32_t Color = 0;
    double Width = 0;                  // logical units
    uint32_t Style = 0;                // PS_SOLID .. PS_ALTERNATE
    uint32_t Ends = 0;                 // the end cap and join bits of the style
    std::vector<uint32_t> UserDashes;  // PS_USERSTYLE's entries
    int32_t Hatch = -1;                // a hatched pen's style, as a brush's
    bool Extended = false;             // made by EMR_EXTCREATEPEN
    bool Geometric = false;            // PS_GEOMETRIC (extended pens only)
  };
  // The bitmap of a pattern brush whose colours the device context gives
  // when it paints: a monochrome brush's text and background colours, or
  // the palette selected for a colour table of palette indexes.
  struct TPatternSource {
    std::vector<uint8_t> Info, Bits;
    uint32_t Usage = 0;
    bool Mono = false;
    // The tiling patterns made of it, by the colour table they paint in.
    std::map<std::string, std::string> Made;
    std::string Last;
  };
  struct TBrush {
    bool Null = false;
    uint32_t Color = 0xFFFFFF;
    std::string Pattern;  // the tiling pattern's resource name, or empty
    int32_t Hatch = -1;   // HS_HORIZONTAL (0) .. HS_DIAGCROSS (5), or -1
    std::shared_ptr<TPatternSource> Source;
  };
  using TPolygon = std::vector<std::pair<double, double>>;
  // What the converter knows of the clip as GDI has it: the whole picture,
  // the even-odd fill of polygons (PDF units), or a shape it keeps no
  // account of. What the form clips to is this within the clip in force
  // at the last save, whose PDF clip level cannot be left before the
  // restore.
  struct TClipShape {
    enum TKind : uint8_t { ckWhole, ckPolygons, ckUnknown } Kind = ckWhole;
    std::vector<TPolygon> Polygons;
  };
  struct TFontEntry {
    std::string Name;  // the PDF font name: face and style suffix
    bool Underline = false;
    double Height = 0;
    int32_t CharSet = 1;
    int32_t Escapement = 0;
  };
  struct TSavedState {
    TEmfTransform Trans;
    double XPos = 0, YPos = 0;
    int32_t WXPos = 0, WYPos = 0;
    int32_t StateCounter = 0;
    std::string PainterState;
    uint32_t TextAlign = 0;
    uint32_t TextColor = 0;
    uint32_t BkColor = 0;
    int32_t BkMode = 0;
    int32_t FillMode = 0;
    int32_t ArcDirection = 1;
    uint32_t SelPen = 0, SelBrush = 0, SelPalette = 0;
    int32_t Rop2 = 13;
    TClipShape Clip;
  };

  void HandleRecord(const metafile::TEmfRecord& R);
  void HandleOwnRecord(const metafile::TEmfRecord& R);
  // A figure drawn under a binary raster operation other than R2_COPYPEN.
  void MixedFigure(const metafile::TEmfRecord& R);
  // A record drawn with the gaps of a cosmetic pen's dashes painted where
  // the background is opaque.
  void FigureRecord(const metafile::TEmfRecord& R);
  // The colour the binary raster operation paints for a pen or brush of
  // Color over white paper, where it paints a colour of its own; Color for
  // the mixes that blend it with what lies below.
  uint32_t Rop2Color(uint32_t Color) const;
  // Draw inside a saved graphics state; the painter's own state (colours,
  // line, text) is as it was afterwards.
  void InSavedState(const std::function<void()>& Draw);
  // A record's colour value: ResolveColorRef's, a palette index through the
  // palette selected.
  uint32_t Color(uint32_t Value) const;
  // Frame, state and transforms.
  void Header(const metafile::TEmfRecord& R);
  void ApplyMapMode(int32_t Mode);
  void UpdateTransform();
  void SaveDC();
  void RestoreDC(int32_t Count);
  void ResetClip();
  double MapX(double X, double Y) const { return X * FComposed.M11 + Y * FComposed.M21 + FComposed.Dx; }
  double MapY(double X, double Y) const { return X * FComposed.M12 + Y * FComposed.M22 + FComposed.Dy; }
  double MapWidth(double W) const { return W * FComposed.M11; }
  double MapHeight(double H) const { return -H * FComposed.M22; }
  // A length along the logical x axis as the transform stretches it.
  double MapLength(double L) const;
  double MapRegionX(double X, double Y) const { return X * FRegion.M11 + Y * FRegion.M21 + FRegion.Dx; }
  double MapRegionY(double X, double Y) const { return X * FRegion.M12 + Y * FRegion.M22 + FRegion.Dy; }
  // Pens, brushes, paths, clipping.
  void PathRecord(const metafile::TEmfRecord& R);
  void CreatePen(uint32_t Handle, uint32_t Style, double Width, uint32_t Color, std::vector<uint32_t> Dashes,
                 int32_t Hatch = -1, bool Extended = false);
  void SelectObject(uint32_t Handle);
  void SelectStockObject(uint32_t Index);
  void ApplyPen();
  void ApplyBrush();
  void DeleteObject(uint32_t Handle);
  void PolyRecord(const metafile::TEmfRecord& R, bool Small);
  void PolyPolyRecord(const metafile::TEmfRecord& R, bool Small);
  void PolyDraw(const metafile::TEmfRecord& R, bool Small);
  void Shape(const metafile::TEmfRecord& R);
  void ArcRecord(const metafile::TEmfRecord& R);
  // Adds to the path the arc of the ellipse about (CX, CY) of radii RX and
  // RY (logical units) from angle From through Sweep degrees,
  // counter-clockwise as the device shows it (y downwards).
  void AddLogicalArc(double CX, double CY, double RX, double RY, double From, double Sweep);
  void AngleArc(const metafile::TEmfRecord& R);
  void PathOrigin(double X, double Y);
  // Paints the collected path with the selected pen and brush.
  void DrawCurrentPath(bool Fill, bool Stroke, bool EvenOdd);
  void ClipRect(const metafile::TEmfRecord& R);
  void ExcludeClipRect(const metafile::TEmfRecord& R);
  void ClipRegion(const metafile::TEmfRecord& R);
  // EMR_OFFSETCLIPRGN.
  void OffsetClip(const metafile::TEmfRecord& R);
  void ClipPath(int32_t Mode);
  // Opens a clip level that narrows the clip to the fill of the polygons.
  void ClipToPolygons(const std::vector<TPolygon>& Polygons, bool EvenOdd);
  // The clip without the polygons' (even-odd) area.
  void ExcludeFromClip(const std::vector<TPolygon>& Cut);
  // FClip after the clip was narrowed to the (even-odd) fill of Polygons.
  void NarrowedClip(std::vector<TPolygon> Polygons);
  // The painter's collected path as polygons whose even-odd fill is the
  // path's fill by the current fill mode, curves flattened; nullopt when
  // no such polygons are known.
  std::optional<std::vector<TPolygon>> PathPolygons() const;
  // The clip in force where no clip level of this save is open.
  const TClipShape& BaseClip() const;
  // A rectangle well around the whole picture.
  TPolygon OuterPolygon() const;
  // The pattern of the hatch style in that colour in the current background
  // mode and colour.
  std::string HatchPattern(int32_t Hatch, uint32_t Color);
  // A hatched brush or pen in use takes the new background mode and colour,
  // a monochrome brush the new text and background colours, a brush of
  // palette indexes the palette as it is now.
  void BrushColorsChanged();
  // Regions, pixels, gradients.
  void SetPixel(const metafile::TEmfRecord& R);
  void FillRegion(const metafile::TEmfRecord& R);
  // EMR_PAINTRGN, EMR_INVERTRGN and EMR_FRAMERGN.
  void PaintRegionRecord(const metafile::TEmfRecord& R);
  // The region's rectangles (logical units) as the subpaths of a new path;
  // false when there are none.
  bool RegionToPath(const std::vector<metafile::TEmfRect>& Rects);
  void GradientFill(const metafile::TEmfRecord& R);
  // Paints the triangle as rows of squares, one per logical unit, each three
  // units wide about its place in the colour there; stops past Limit squares.
  void FillGradientTriangle(TGradientVertex V0, TGradientVertex V1, TGradientVertex V2, int64_t Limit);
  void PlotGradientPixel(const TGradientVertex& P);
  // Text.
  void CreateFont(const metafile::TEmfRecord& R);
  TPDFFont* FontNamed(const std::string& Name);
  void SelectFontEntry(const TFontEntry& Entry);
  // The font a device context starts with (metafile::kDefaultFontFace), as
  // the image layer's player and the WMF translation start with it.
  void SelectDefaultFont();
  // The face (fontconfig's best match for one not installed) in a cell 16
  // units high: the stock fonts and the default font.
  void SelectNamedFont(const std::string& Face);
  void TextOutRecord(const metafile::TEmfRecord& R, bool Wide);
  // Draw between the steps of a text's box (logical units): filled with the
  // background colour first with ETO_OPAQUE, the clip for Draw with
  // ETO_CLIPPED.
  void TextInBox(uint32_t Options, const metafile::TEmfRect& Box, const std::function<void()>& Draw);
  void TextRectangle(const metafile::TEmfRect& Box);
  void PolyTextOut(const metafile::TEmfRecord& R, bool Wide);
  void SmallTextOut(const metafile::TEmfRecord& R);
  std::vector<double> Spacing(const metafile::TEmfRecord& R, size_t OffsetAt, uint32_t Count, uint32_t Options,
                              size_t Base);
  // TopRef: the reference point is the top of the character cell although
  // the alignment says baseline (EMR_EXTTEXTOUTA whose point is its
  // bounds' corner).
  void DrawWide(int32_t X, int32_t Y, std::u16string Text, const std::vector<double>& Spacing, bool GlyphIndexes,
                bool TopRef = false);
  void DrawMetaText(int32_t X, int32_t Y, std::string_view Text, const std::vector<double>& Spacing, int32_t Scale,
                    bool TopRef);
  // Inside a path bracket text adds its glyphs' outlines to the path.
  void TextToPath(int32_t X, int32_t Y, std::u16string_view Text, const std::vector<double>& Spacing);
  // The reference point, current position applied, and its mapping.
  void TextOrigin(int32_t X, int32_t Y, int32_t& X0, int32_t& Y0) const;
  // The frame a text run is laid out in, from its units to the
  // converter's: a move to the mapped reference point for upright text
  // (GM_COMPATIBLE), the world and page transform from it for text of
  // GM_ADVANCED.
  TMetaXForm TextFrame(int32_t X0, int32_t Y0) const;
  // A font size in the converter's units as the text's frame counts it.
  double TextSizeInFrame(double Size) const;
  // The run's baseline start in its frame: (X, Y) mapped (the frame's
  // origin for GM_ADVANCED text), moved by the vertical alignment (the
  // painter's selected font at its size times Scale).
  void TextBaseline(int32_t X0, int32_t Y0, int32_t Scale, bool TopRef, double& X, double& Y) const;
  // After a run of Width (PDF units) the current position follows it when
  // the alignment asks for that.
  void AdvanceCurrentPosition(int32_t X0, int32_t Y0, double Width);
  const std::vector<std::string>& WinFonts();
  // Bitmaps and patterns.
  void BlitRecord(const metafile::TEmfRecord& R);
  // EMR_SETDIBITSTODEVICE: the bitmap's pixels one to a device pixel from
  // the logical destination point.
  void SetDibitsToDevice(const metafile::TEmfRecord& R);
  // The DIB with a colour table of palette indexes (Usage DIB_PAL_COLORS)
  // made a table of their colours in Storage; any other DIB as it is.
  metafile::TDibView PaletteDib(const metafile::TDibView& Dib, uint32_t Usage, std::vector<uint8_t>& Storage) const;
  // An image resource of the bitmap: JPEG when large and not Lossless, else Flate.
  TPDFImage* ImageOfBitmap(TPDFBitmap& Bitmap, bool Lossless);
  TPDFImage* MaskImage(const metafile::TEmfRecord& R, size_t InfoAt, size_t BitsAt, int32_t XSrc, int32_t YSrc,
                       int32_t CX, int32_t CY);
  void DrawImageRecord(TPDFImage& Image, int32_t X, int32_t Y, int32_t CX, int32_t CY);
  void FillDestination(int32_t X, int32_t Y, int32_t CX, int32_t CY);
  void PatternBrush(const metafile::TEmfRecord& R);
  // The bitmap of the source in the colours it paints in now.
  metafile::TDibView PatternColors(const TPatternSource& Source, std::vector<uint8_t>& Storage) const;
  // The tiling pattern of the bitmap laid on the reference device's pixels.
  std::string BitmapPattern(const TPDFBitmap& Bitmap);
  // The tiling pattern of the source in its colours now; empty when its
  // bitmap cannot be read.
  std::string SourcePattern(TPatternSource& Source);
  // The graphics state of that kind and alpha, made once a conversion: an
  // ExtGState with the entries AddEntries gives it.
  std::string SharedGState(const std::string& Kind, double Alpha,
                           const std::function<void(TPDFDictionary&)>& AddEntries);
  std::string AlphaGState(double Alpha);
  // An ExtGState of that blend mode, made once per list.
  std::string BlendGState(const std::string& Mode);
  TPDFPattern* NewPattern(std::string_view Prefix);

  TPDFStructure* FStructure;
  std::vector<TObject*>& FIncludedFonts;
  std::vector<std::unique_ptr<TPDFImage>>& FIncludedBitmaps;
  std::vector<std::unique_ptr<TPDFResourceObject>>& FIncludedGS;
  std::vector<std::unique_ptr<TPDFResourceObject>>& FIncludedPatterns;
  TMetafileFontMaker FFontMaker;
  std::unique_ptr<TPDFPainter> FPainter;
  std::string FContent;

  std::map<uint32_t, TPen> FPens;
  std::map<uint32_t, TBrush> FBrushes;
  std::map<uint32_t, TFontEntry> FFonts;
  std::vector<TSavedState> FSaved;
  std::vector<std::string> FWinFonts;
  bool FWinFontsRead = false;
  // The metrics of the installed face of each font selected, by its name.
  std::map<std::string, TFontMetrics> FFaceMetrics;

  // Drawing state.
  int32_t FFillMode = 1;
  uint32_t FFillColor = 0xFFFFFF;
  bool FHasFill = true;
  bool FHasPen = true;
  uint32_t FPenColor = 0;
  int32_t FTextMode = 0;
  bool FInPath = false;
  bool FPathStarted = false;
  double FXPos = 0, FYPos = 0;
  int32_t WFXPos = 0, WFYPos = 0;
  int32_t FArcDirection = 1;
  int32_t FBkMode = 2;
  uint32_t FBkColor = 0xFFFFFF;
  uint32_t FTextColor = 0;
  uint32_t FTextAlign = 0;
  int32_t FStateCounter = 0;
  double FMiterLimit = 10;
  TPDFFont* FSelFont = nullptr;
  bool FFntUnderLine = false;
  int32_t FFntCharSet = 1;
  double FFntSize = 0;
  double FFntEm = 0;  // the selected font's em in logical units
  // The text record being drawn is of GM_ADVANCED.
  bool FAdvancedText = false;
  int32_t FFntAngle = 0;
  std::string FFntFace;
  int32_t FHorzRes = 0, FVertRes = 0, FHorzSize = 0, FVertSize = 0;
  TEmfTransform FTrans;
  TMetaXForm FComposed;
  TMetaXForm FRegion;
  TClipShape FClip;
  // What gradients may still paint in this conversion: lines and squares,
  // and shadings (past both, gradient elements paint nothing), so that no
  // metafile makes content without bound from a few vertices.
  int64_t FGradientMarksLeft = 0;
  int64_t FGradientShadingsLeft = 0;
  // Pixels that patterns of brushes painting in the device context's
  // colours may still take when those colours change (past it a brush
  // keeps its last pattern), so that no metafile makes patterns without
  // bound from one bitmap.
  int64_t FPatternPixelsLeft = 0;
  // Hatch patterns made, by style, colour, background mode and colour.
  std::map<std::tuple<int32_t, uint32_t, int32_t, uint32_t>, std::string> FHatchPatterns;
  // The selected pen and brush, as last given to the painter.
  uint32_t FSelPen = 0x80000007;
  uint32_t FSelBrush = 0x80000000;
  // The metafile's palettes (entries 0x00BBGGRR) by handle, and the one selected.
  std::map<uint32_t, std::vector<uint32_t>> FPalettes;
  uint32_t FSelPalette = 0x8000000F;
  // The binary raster operation (EMR_SETROP2), R2_COPYPEN at the start.
  int32_t FRop2 = 13;
  // The dash array and phase (a painter's dash text without its operator)
  // that strokes the gaps of the selected cosmetic pen's dashes; empty for
  // a pen without gaps to paint.
  std::string FGapDashes;
};

}  // namespace folio::pdf

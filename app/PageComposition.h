#pragma once
// What goes onto a page: the grid of cells, each image fitted or scaled,
// re-encoded as JPEG and placed at its cell's top-left corner; the text or
// image watermark; and, per document, the information and the security.
//
// Layout works in pixels at 96 per inch; the engine page is in inches for
// the inch setting and in millimetres for centimetres and millimetres.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/ConversionSettings.h"
#include "app/pdflib/PDFLib.h"
#include "imaging/io/pixelutils.h"

namespace folio::app {

struct TPixelSize {
  double Width = 0;
  double Height = 0;
};

// The page in pixels.
TPixelSize GetPageSizePixels(const ConversionSettings& Settings);
// Pixels in the engine page's unit.
double PixelsToUnits(double Pixels, int PageUnit);

// One cell of the page grid, in pixels: where its image goes and the room
// inside the around space.
struct TCell {
  double Left = 0;
  double Top = 0;
  double MaxWidth = 0;
  double MaxHeight = 0;
};
// The cells, row by row, each row from left to right.
std::vector<TCell> LayoutCells(const ConversionSettings& Settings);

// How an image of Width x Height pixels goes into a cell.
struct TFit {
  int Width = 0;
  int Height = 0;
  bool Resample = false;
  int Quality = 100;  // JPEG quality
};
// With "Auto Fit" on, an image larger than the cell is reduced by one factor
// so that it lies inside the cell (the limiting side takes the cell's size,
// truncated; the other follows in proportion, truncated), quality 100; with
// it off every image is scaled by the percentage, quality 90. Sides are at
// least one pixel.
TFit FitImage(int Width, int Height, double MaxWidth, double MaxHeight, const ConversionSettings& Settings);

// Composites a bitmap that has an alpha channel onto white and drops the
// channel: what a viewer shows as background stays background on the page.
void FlattenOntoWhite(folio::imaging::TPxBitmap& Bitmap);
// The bitmap's alpha channel as a gray JPEG of its size (quality 100, 255
// opaque); nothing when it has none, when the channel is opaque everywhere
// or when it cannot be encoded.
std::optional<std::string> EncodeAlphaAsGrayJpeg(folio::imaging::TPxBitmap& Bitmap);

// Fits Bitmap (into Fitted, with the fast linear filter) and encodes it as
// the JPEG the page takes. False, with a reason, when it could not be done.
// Bitmap is flattened onto white; Fitted is work space, reused when its
// size allows. FitWidth x FitHeight, when not 0, is the size the picture is
// fitted as: that of the whole picture, for a bitmap its reader decoded at
// a fraction of it.
bool EncodeCellImage(folio::imaging::TPxBitmap& Bitmap, folio::imaging::TPxBitmap& Fitted, double MaxWidth,
                     double MaxHeight, const ConversionSettings& Settings, std::string& Jpeg, std::string& Error,
                     int FitWidth = 0, int FitHeight = 0);

// Adds the JPEG to the document and draws it at its pixel size with its
// top-left corner at (Left, Top) pixels; false when the engine refused it.
bool PlaceJpegImage(TPDFLibrary& Lib, const std::string& Jpeg, double Left, double Top, int PageUnit);

// Places the images waiting in List, from the front, into the cells of the
// selected page and removes the ones placed; the others wait for the next
// page. Answers the number drawn (an image the engine refuses leaves its
// cell empty).
int LayoutPageImages(TPDFLibrary& Lib, const ConversionSettings& Settings, std::deque<std::string>& List);

// Draws the page's watermark; true when something was drawn. An image
// watermark with a mask shows through where its picture is transparent.
bool DrawWatermark(TPDFLibrary& Lib, const ConversionSettings& Settings);
// The watermark offsets in the engine page's unit.
void GetWatermarkOffsets(const ConversionSettings& Settings, double& Left, double& Top);
// a when it is at least 0, else a + 360.
double NormalizeAngle(double a);
// True when a character of Text has no byte in the program's code page
// (Windows-1252): such text takes the embedded subset font.
bool IsDBCSText(const std::u16string& Text);

// Title, subject, author and keywords, when asked for.
void ApplyDocumentInfo(TPDFLibrary& Lib, const ConversionSettings& Settings);

// The passwords of a run: a pair counts when its box is checked, both texts
// are filled in and they are equal.
struct TRunPasswords {
  std::u16string User;
  std::u16string Owner;
};
TRunPasswords ResolvePasswords(const ConversionSettings& Settings);
// The message for a password asked for that is empty or whose repeat differs
// (compared exactly); nothing when the passwords are fine or security is off.
std::optional<std::u16string> CheckPasswords(const ConversionSettings& Settings);
TPDFEncryptStrength EncryptStrengthOf(const ConversionSettings& Settings);
// Marks the selected document for encryption when security is on.
void ApplySecurity(TPDFLibrary& Lib, const ConversionSettings& Settings);

}  // namespace folio::app

/*
 * Turns pictures and conversion settings into drawn PDF pages. LayoutCells divides the page into
 * cells, EncodeCellImage flattens, fits and encodes a bitmap for one of them, and LayoutPageImages
 * draws a queue of such JPEG strings into the cells. Lengths stay in pixels until PixelsToUnits
 * converts them for the library. The code keeps no state of its own: the selected image, font and
 * transparency live in the TPDFLibrary object, so selections and settings must come before the
 * draw that relies on them. Information and passwords apply to a document rather than to a page.
 */
#include "app/PageComposition.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "imaging/io/imageio.h"
#include "imaging/io/imageproc.h"
#include "platform/Codepage.h"

namespace folio::app {
namespace {

constexpr folio::imaging::TColor kWhite = 0xFFFFFF;

// Centimetres count as millimetres because the page itself is in millimetres for both units; only
// GetPageSizePixels tells the two apart.
bool InMillimetres(int PageUnit) { return PageUnit == uiCentimeter || PageUnit == uiMillimeter; }

// Truncation toward zero, kept inside the int range (NaN gives 0).
int Trunc(long double Value) {
  // NaN is the one value that differs from itself. It has to go first, since it fails both range
  // tests below and converting it to int is undefined.
  if (!(Value == Value)) return 0;
  // Converting a number outside the int range is undefined too, so both ends are settled before
  // the cast.
  if (Value >= static_cast<long double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (Value <= static_cast<long double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(std::trunc(Value));
}

}  // namespace

TPixelSize GetPageSizePixels(const ConversionSettings& Settings) {
  const long double w = Settings.PageWidth;
  const long double h = Settings.PageHeight;
  switch (Settings.PageUnit) {
    case uiCentimeter:
      // A width of 21 cm gives 21 / 25.39 * 10 * 96, about 794 pixels. PixelsToUnits and
      // GetWatermarkOffsets use the same 25.39, so lengths agree when they return to millimetres;
      // change it in all of them or in none.
      return {static_cast<double>((w / 25.39L * 10) * 96), static_cast<double>((h / 25.39L * 10) * 96)};
    case uiMillimeter:
      return {static_cast<double>((w / 25.39L) * 96), static_cast<double>((h / 25.39L) * 96)};
    // Any other unit value is read as inches, just as InMillimetres treats it.
    default:
      return {static_cast<double>(w * 96), static_cast<double>(h * 96)};
  }
}

double PixelsToUnits(double Pixels, int PageUnit) {
  // 96 pixels are one inch: the result is 1 for an inch page and 25.39 for a millimetre one.
  const long double inches = static_cast<long double>(Pixels) / 96;
  return static_cast<double>(InMillimetres(PageUnit) ? inches * 25.39L : inches);
}

std::vector<TCell> LayoutCells(const ConversionSettings& Settings) {
  const TPixelSize page = GetPageSizePixels(Settings);
  // The lower bound keeps the grid from being empty, the upper one holds it to 100 cells whatever
  // a profile contains.
  const int rows = std::clamp(Settings.Rows, 1, 10);
  const int columns = std::clamp(Settings.Columns, 1, 10);
  const double cellHeight = rows > 1 ? page.Height / rows : page.Height;
  const double cellWidth = columns > 1 ? page.Width / columns : page.Width;
  const int around = Settings.AroundSpace;
  std::vector<TCell> cells;
  cells.reserve(static_cast<size_t>(rows) * columns);
  // The space is taken off on both sides of a cell. On a page 800 pixels wide with 2 columns and a
  // space of 10, the second cell starts at 410 and has 380 of room. A space above half the cell
  // makes the room negative; with Auto Fit, FitImage then ends at one pixel.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      cells.push_back(
          {c * cellWidth + around, r * cellHeight + around, cellWidth - 2 * around, cellHeight - 2 * around});
  return cells;
}

TFit FitImage(int Width, int Height, double MaxWidth, double MaxHeight, const ConversionSettings& Settings) {
  // This start value is the answer for an Auto Fit image that already lies inside the cell: it
  // keeps its size and is never enlarged.
  TFit fit{Width, Height, false, Settings.AutoFit ? 100 : 90};
  const long double w = Width;
  const long double h = Height;
  if (Settings.AutoFit) {
    if (Width > MaxWidth || Height > MaxHeight) {
      // One factor for both sides: the side with the smaller ratio limits.
      if (MaxWidth / w <= MaxHeight / h) {
        // A 4000 x 3000 image in a 794 x 1123 cell is limited by its width: 794 / 4000 is less
        // than 1123 / 3000. The width becomes 794 and the height 0.75 * 794 = 595.5, cut to 595.
        // The second side is worked out from the truncated first one, so the proportion follows
        // the size really used.
        fit.Width = Trunc(MaxWidth);
        fit.Height = Trunc(h / w * fit.Width);
      } else {
        fit.Height = Trunc(MaxHeight);
        fit.Width = Trunc(w / h * fit.Height);
      }
      fit.Resample = true;
    }
  } else {
    const long double s = static_cast<long double>(Settings.Scale) / 100;
    fit.Width = Trunc(w * s);
    fit.Height = Trunc(h * s);
    // Set even at 100 percent; EncodeCellImage still skips the resampling when the size comes out
    // unchanged.
    fit.Resample = true;
  }
  // A very long, thin image can truncate to nothing: 5000 x 2 fitted to a width of 500 gives a
  // height of 0.2, which becomes 0 and is raised to 1 here.
  fit.Width = std::max(fit.Width, 1);
  fit.Height = std::max(fit.Height, 1);
  return fit;
}

void FlattenOntoWhite(folio::imaging::TPxBitmap& Bitmap) {
  using namespace folio::imaging;
  // A bitmap without alpha leaves here untouched, in whatever pixel format it has.
  if (!Bitmap.HasAlphaChannel()) return;
  // The blend works on 24-bit colour; palettes and other depths go there first.
  if (Bitmap.GetPixelFormat() != px24RGB) Bitmap.SetPixelFormat(px24RGB);
  Bitmap.RemoveAlphaChannel(true, kWhite);
}

// Call this before FlattenOntoWhite or EncodeCellImage touches the same bitmap, because both drop
// the channel it reads. The bitmap itself is not changed.
std::optional<std::string> EncodeAlphaAsGrayJpeg(folio::imaging::TPxBitmap& Bitmap) {
  using namespace folio::imaging;
  if (!Bitmap.HasAlphaChannel() || Bitmap.IsEmpty()) return std::nullopt;
  TPxBitmap& alpha = *Bitmap.GetAlphaChannel();
  const int width = alpha.GetWidth(), height = alpha.GetHeight();
  if (width <= 0 || height <= 0) return std::nullopt;
  TPxBitmap gray(width, height, px8g);
  if (gray.IsEmpty()) return std::nullopt;
  bool opaque = true;
  {
    // Both scopes close with this block, so the write access to the gray bitmap has ended before
    // the encoder reads it.
    const TPxAccessScope readAlpha(alpha, pxdRead);
    const TPxAccessScope writeGray(gray, pxdWrite);
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = alpha.GetScanline(y);
      uint8_t* to = gray.GetScanline(y);
      std::copy(from, from + width, to);
      // Once a transparent pixel is found the test is skipped for the remaining rows, but the
      // copying goes on.
      opaque = opaque && std::all_of(from, from + width, [](uint8_t a) { return a == 255; });
    }
  }
  // A mask of 255 everywhere would hide nothing, so the caller is spared one.
  if (opaque) return std::nullopt;
  try {
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(gray);
    io->Params().fJPEG_Quality = 100;
    io->Params().fJPEG_ColorSpace = ioJPEG_GRAYLEV;
    folio::TMemoryStream stream;
    io->SaveToStreamJpeg(stream);
    // Failure can show as this flag or as an exception; both end as no mask.
    if (io->GetAborting()) return std::nullopt;
    return stream.TakeDataString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool EncodeCellImage(folio::imaging::TPxBitmap& Bitmap, folio::imaging::TPxBitmap& Fitted, double MaxWidth,
                     double MaxHeight, const ConversionSettings& Settings, std::string& Jpeg, std::string& Error,
                     int FitWidth, int FitHeight) {
  using namespace folio::imaging;
  // This also protects FitImage, which divides by the width and the height.
  if (Bitmap.IsEmpty() || Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0) {
    Error = "the image is empty";
    return false;
  }
  FlattenOntoWhite(Bitmap);
  try {
    // Take a 4000 x 3000 picture decoded at 1000 x 750 and a scale of 50 percent: the fit starts
    // from the whole size and gives 2000 x 1500, not 500 x 375. Unless both sides are given, the
    // bitmap's own size counts.
    const bool reduced = FitWidth > 0 && FitHeight > 0;
    const TFit fit = FitImage(reduced ? FitWidth : Bitmap.GetWidth(), reduced ? FitHeight : Bitmap.GetHeight(),
                              MaxWidth, MaxHeight, Settings);
    TPxBitmap* page = &Bitmap;
    // A reduced bitmap may need resizing even when the fit asks for none: a 600 x 400 picture that
    // fits its cell but was decoded at 300 x 200 must grow back to 600 x 400, or it would be drawn
    // at half size.
    if ((fit.Resample || reduced) && (fit.Width != Bitmap.GetWidth() || fit.Height != Bitmap.GetHeight())) {
      const std::unique_ptr<TImageProc> proc = TImageProc::CreateFromBitmap(&Bitmap);
      if (!proc->ResampleTo(Fitted, fit.Width, fit.Height, rfFastLinear)) {
        Error = "there is not enough memory to fit the image";
        return false;
      }
      // Otherwise page still points to Bitmap, which is then encoded without being resampled.
      page = &Fitted;
    }
    const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(*page);
    io->Params().fJPEG_Quality = fit.Quality;
    folio::TMemoryStream stream;
    io->SaveToStreamJpeg(stream);
    if (io->GetAborting()) {
      Error = "the image cannot be encoded as JPEG";
      return false;
    }
    Jpeg = stream.TakeDataString();
    return true;
  } catch (const std::exception& e) {
    Error = std::string("the image cannot be encoded as JPEG: ") + e.what();
    return false;
  }
}

bool PlaceJpegImage(TPDFLibrary& Lib, const std::string& Jpeg, double Left, double Top, int PageUnit) {
  folio::TMemoryStream stream(Jpeg);
  const int32_t image = Lib.AddImageFromStream(stream);
  if (image == 0) return false;
  // The width and height read next are those of the selected image, so the selection comes first.
  Lib.SelectImage(image);
  const int32_t width = Lib.ImageWidth();
  const int32_t height = Lib.ImageHeight();
  Lib.DrawImage(PixelsToUnits(Left, PageUnit), PixelsToUnits(Top, PageUnit), PixelsToUnits(width, PageUnit),
                PixelsToUnits(height, PageUnit));
  // The page keeps the image; without a handle it can leave memory with
  // its page (SpoolPage).
  Lib.ReleaseImage(image);
  return true;
}

int LayoutPageImages(TPDFLibrary& Lib, const ConversionSettings& Settings, std::deque<std::string>& List) {
  const std::vector<TCell> cells = LayoutCells(Settings);
  // With 4 cells and 5 waiting images, 4 are placed and the last stays in List; with fewer images
  // than cells the remaining cells stay empty.
  const size_t placed = std::min(cells.size(), List.size());
  int drawn = 0;
  for (size_t i = 0; i < placed; ++i)
    if (PlaceJpegImage(Lib, List[i], cells[i].Left, cells[i].Top, Settings.PageUnit)) ++drawn;
  // Counted by cells used, not by images drawn: a refused image is removed as well, so it is not
  // tried again on the next page.
  List.erase(List.begin(), List.begin() + static_cast<std::ptrdiff_t>(placed));
  return drawn;
}

// ------------------------------------------------------------ watermark

void GetWatermarkOffsets(const ConversionSettings& Settings, double& Left, double& Top) {
  // The offsets are held in inches whatever the page unit is, so only a millimetre page needs the
  // conversion.
  if (InMillimetres(Settings.PageUnit)) {
    Left = static_cast<double>(static_cast<long double>(Settings.OffsetLeftInch) * 25.39L);
    Top = static_cast<double>(static_cast<long double>(Settings.OffsetTopInch) * 25.39L);
  } else {
    Left = Settings.OffsetLeftInch;
    Top = Settings.OffsetTopInch;
  }
}

// Adds a single turn: -45 becomes 315, while anything below -360 stays negative.
double NormalizeAngle(double a) { return a >= 0 ? a : a + 360; }

bool IsDBCSText(const std::u16string& Text) {
  // One character without a byte is enough to send the whole text to the subset font; an empty
  // text gives false.
  return std::any_of(Text.begin(), Text.end(), [](char16_t ch) { return !folio::WideToAnsiByte(ch).has_value(); });
}

bool DrawWatermark(TPDFLibrary& Lib, const ConversionSettings& Settings) {
  if (!Settings.AddWatermark) return false;
  // The library wants the opposite of opacity: 30 becomes a transparency of 70.
  const int transparency = Trunc(100 - static_cast<long double>(Settings.Opacity));
  if (Settings.WatermarkMode == TWatermarkMode::Text && !Settings.WatermarkText.empty()) {
    const TFont& font = Settings.WatermarkFont;
    const int32_t fontID = IsDBCSText(Settings.WatermarkText)
                               ? Lib.AddTrueTypeSubsettedFont(font, Settings.WatermarkText)
                               : Lib.AddTrueTypeFont(font, 0);
    // Zero from either call means the font cannot be used; leaving here keeps the text settings
    // below unchanged.
    if (fontID == 0 || Lib.SelectFont(fontID) == 0) return false;
    const bool underline = (font.Style & fsUnderline) != 0;
    const bool strikeOut = (font.Style & fsStrikeOut) != 0;
    // Only one line mode is set, so a font with both styles gets the double line as their common
    // form. A font with neither leaves the mode as it was.
    if (underline && strikeOut) {
      Lib.SetTextUnderline(ptuDouble);
    } else if (underline) {
      Lib.SetTextUnderline(ptuSingle);
    } else if (strikeOut) {
      Lib.SetTextUnderline(ptuStrikeout);
    }
    Lib.SetTextSize(font.Size);
    Lib.SetTextColor(font.Color);
    Lib.SetTransparency(transparency);
    double left = 0, top = 0;
    GetWatermarkOffsets(Settings, left, top);
    return Lib.DrawRotatedText(left, top, NormalizeAngle(Settings.Rotation), Settings.WatermarkText) != 0;
  }
  if (Settings.WatermarkMode == TWatermarkMode::Image && !Settings.WatermarkImageJpeg.empty()) {
    // The mask first: the picture is the image selected for drawing.
    int32_t mask = 0;
    if (!Settings.WatermarkImageMask.empty()) {
      folio::TMemoryStream maskStream(Settings.WatermarkImageMask);
      mask = Lib.AddImageFromStream(maskStream);
      // A failure is only noted as 0 here; the test after the picture is loaded turns it into a
      // refusal.
      if (mask != 0 && Lib.SetImageAsMask(kSoftMask) == 0) mask = 0;
    }
    folio::TMemoryStream stream(Settings.WatermarkImageJpeg);
    const int32_t image = Lib.AddImageFromStream(stream);
    if (image == 0) return false;
    Lib.SelectImage(image);
    // Without its mask the picture would stamp its transparent areas.
    if (!Settings.WatermarkImageMask.empty() && (mask == 0 || Lib.SetImageMaskFromImage(mask) == 0)) return false;
    // Drawn at 96 pixels per inch without scaling: a picture 192 pixels wide takes 2 inches, or
    // 50.78 mm.
    const double width = PixelsToUnits(Lib.ImageWidth(), Settings.PageUnit);
    const double height = PixelsToUnits(Lib.ImageHeight(), Settings.PageUnit);
    Lib.SetTransparency(transparency);
    double left = 0, top = 0;
    GetWatermarkOffsets(Settings, left, top);
    const bool drawn = Lib.DrawImage(left, top, width, height) != 0;
    // Each page adds its own copy: the handles are not needed again.
    Lib.ReleaseImage(image);
    if (mask != 0) Lib.ReleaseImage(mask);
    return drawn;
  }
  return false;
}

// ------------------------------------------------ information and security

void ApplyDocumentInfo(TPDFLibrary& Lib, const ConversionSettings& Settings) {
  if (!Settings.AddInformation) return;
  Lib.SetTitle(Settings.Title);
  Lib.SetSubject(Settings.Subject);
  Lib.SetAuthor(Settings.Author);
  Lib.SetKeywords(Settings.Keywords);
}

TRunPasswords ResolvePasswords(const ConversionSettings& Settings) {
  // A pair that does not count becomes an empty string without any message; CheckPasswords is what
  // words the problem for the user.
  const auto pair = [](bool Checked, const std::u16string& Text, const std::u16string& Repeat) {
    return Checked && !Text.empty() && !Repeat.empty() && Text == Repeat ? Text : std::u16string();
  };
  return {pair(Settings.RequireOpenPassword, Settings.OpenPassword, Settings.RepeatOpenPassword),
          pair(Settings.RequirePermissionPassword, Settings.PermissionPassword, Settings.RepeatPermissionPassword)};
}

// Answers with the first problem found, the open password before the permission one. A password
// whose box is not checked is not looked at.
std::optional<std::u16string> CheckPasswords(const ConversionSettings& Settings) {
  if (!Settings.EnablePassword) return std::nullopt;
  // An empty password asked for would protect nothing: the document would
  // open (or give every right) without one.
  if (Settings.RequireOpenPassword) {
    if (Settings.OpenPassword.empty()) return u"The password to open the document is empty.";
    if (Settings.OpenPassword != Settings.RepeatOpenPassword)
      return u"The two passwords to open the document are not the same.";
  }
  if (Settings.RequirePermissionPassword) {
    if (Settings.PermissionPassword.empty()) return u"The password to edit the document is empty.";
    if (Settings.PermissionPassword != Settings.RepeatPermissionPassword)
      return u"The two passwords to edit the document are not the same.";
  }
  return std::nullopt;
}

TPDFEncryptStrength EncryptStrengthOf(const ConversionSettings& Settings) {
  switch (Settings.Algorithm) {
    case TEncryptAlgorithm::AES_128:
      return pes128AES;
    case TEncryptAlgorithm::RC4_128:
      return pes128RC4;
    // Any value without its own case ends up at 40 bits, so a new algorithm must be added above.
    default:
      return pes40bit;
  }
}

void ApplySecurity(TPDFLibrary& Lib, const ConversionSettings& Settings) {
  if (!Settings.EnablePassword) return;
  const TRunPasswords passwords = ResolvePasswords(Settings);
  // Only printing and copying follow the settings; the other six permissions are passed as
  // granted.
  const int32_t permissions =
      Lib.EncodePermissions(Settings.EnablePrint, Settings.EnableCopy, true, true, true, true, true, true);
  // The owner password goes first here, the reverse of the order in TRunPasswords. Both are plain
  // strings, so the compiler would not notice a swap.
  Lib.Encrypt(passwords.Owner, passwords.User, EncryptStrengthOf(Settings), permissions);
}

}  // namespace folio::app

/*
 * Every stored pixel is sent to its upright place by one shared coordinate mapping, written into a
 * second picture whose sides are exchanged for orientations 5 to 8. For a bitmap, the turned
 * pixels and the turned alpha channel are both complete before the caller's picture is replaced,
 * so a failed allocation leaves it as it was. The entry point for readers turns bitmap and mask
 * first and corrects the record last, so the record changes only after the bitmap has been turned.
 */
#include "imaging/io/orientation.h"

#include <cstring>
#include <utility>

namespace folio::imaging {
namespace {

bool SwapsSides(int Orientation) { return Orientation >= 5 && Orientation <= 8; }

// Where the stored pixel (X, Y) of a Width x Height picture stands upright.
std::pair<int, int> UprightPosition(int Orientation, int X, int Y, int Width, int Height) {
  // The results are zero-based positions in the upright picture. With orientation 6 a 4 x 3
  // picture becomes 3 x 4: stored (0, 0) goes to (2, 0) and stored (3, 2) to (0, 3).
  switch (Orientation) {
    case 2:
      return {Width - 1 - X, Y};
    case 3:
      return {Width - 1 - X, Height - 1 - Y};
    case 4:
      return {X, Height - 1 - Y};
    case 5:
      return {Y, X};
    case 6:
      return {Height - 1 - Y, X};
    case 7:
      return {Height - 1 - Y, Width - 1 - X};
    case 8:
      return {Y, Width - 1 - X};
    default:
      return {X, Y};
  }
}

}  // namespace

bool AdjustOrientation(TPxBitmap& Bitmap, int Orientation) {
  if (Orientation < 2 || Orientation > 8 || Bitmap.IsEmpty()) return true;
  const int width = Bitmap.GetWidth();
  const int height = Bitmap.GetHeight();
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  TPxBitmap upright;
  upright.SetLocation(Bitmap.GetLocation());
  if (!upright.Allocate(SwapsSides(Orientation) ? height : width, SwapsSides(Orientation) ? width : height, format))
    return false;
  Bitmap.CopyPaletteTo(upright);
  // This is 0 for px1g, whose pixels are moved as single bits below.
  const int bytes = Bitmap.GetBitCount() / 8;
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = Bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      const auto [ux, uy] = UprightPosition(Orientation, x, y, width, height);
      if (format == px1g) {
        upright.SetPixelBit(ux, uy, (source[x >> 3] & (0x80 >> (x & 7))) != 0);
      } else {
        std::memcpy(upright.GetScanline(uy) + static_cast<size_t>(ux) * bytes, source + static_cast<size_t>(x) * bytes,
                    static_cast<size_t>(bytes));
      }
    }
  }
  std::unique_ptr<TPxBitmap> alpha;
  if (Bitmap.HasAlphaChannel()) {
    alpha = TPxBitmap::CreateCopyOf(*Bitmap.GetAlphaChannel());
    if (!AdjustOrientation(*alpha, Orientation)) return false;
  }
  upright.SwitchTo(Bitmap);
  // Attached after the exchange, because upright was built without an alpha channel.
  if (alpha != nullptr) Bitmap.SetAlphaChannel(std::move(alpha));
  return true;
}

void AdjustMaskOrientation(TPxMask& Mask, int Orientation) {
  if (Orientation < 2 || Orientation > 8 || Mask.Width() <= 0 || Mask.Height() <= 0) return;
  const int width = Mask.Width();
  const int height = Mask.Height();
  TPxMask upright;
  upright.AllocateBits(SwapsSides(Orientation) ? height : width, SwapsSides(Orientation) ? width : height,
                       Mask.BitsPerPixel());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [ux, uy] = UprightPosition(Orientation, x, y, width, height);
      // A 1-bit sample is reduced to 0 or 1; deeper samples move unchanged.
      upright.SetPixel(ux, uy, Mask.BitsPerPixel() == 1 ? (Mask.GetPixel(x, y) != 0 ? 1 : 0) : Mask.GetPixel(x, y));
    }
  }
  // Turning only moves samples, so the source's flag still holds.
  upright.SetFull(Mask.Full());
  Mask.Assign(&upright);
}

bool AdjustDecodedOrientation(TPxBitmap& Bitmap, TPxMask* Mask, int Orientation, TIOParamsVals& Params) {
  // Orientation 1 also returns false: the result means "turned", not "no error".
  if (Orientation < 2 || Orientation > 8 || Bitmap.IsEmpty() || !AdjustOrientation(Bitmap, Orientation)) return false;
  if (Mask != nullptr) AdjustMaskOrientation(*Mask, Orientation);
  if (SwapsSides(Orientation)) std::swap(Params.fWidth, Params.fHeight);
  Params.SetTIFF_Orientation(1);
  return true;
}

}  // namespace folio::imaging

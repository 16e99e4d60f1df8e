// The facade's images: adding them, their queries and settings, drawing the
// selected image on the selected page, masks, replacement and release.
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/ImageList.h"
#include "pdf/core/PageTree.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace folio::pdf {

// ----------------------------------------------------------------- adding

TTarnwickID TTarnwick::AddImageFromData(folio::TStream& InStream, int32_t Options) {
  // The common end of the ways to add an image. If loading fails, the method returns 0 before
  // touching the selection, so the image selected earlier stays selected.
  TPDFImage* image =
      Trap([&] { return FSelDoc->NewImageFromStream(InStream, Options, FSelDoc->FCompressImages); }, nullptr);
  if (!image) return 0;
  // Sixteen-bit colour components came with PDF 1.5. The version is only ever raised here: "1.4"
  // becomes "1.5", while "1.7" compares greater and stays.
  if (image->Contains16Bit() && FSelDoc->Version() < "1.5") FSelDoc->SetVersion("1.5");
  // The new image becomes the selected one, so the queries, settings and drawing calls that follow
  // act on it. Adding a second image moves the selection away from the first.
  FSelImage = image;
  return IDForObject(image, FSelDoc);
}

// AddImageFromData guards only the loading step itself, so its callers wrap the whole call in
// Trap.
TTarnwickID TTarnwick::AddImageFromStream(folio::TStream& InStream, int32_t Options) {
  return Trap([&]() -> TTarnwickID { return AddImageFromData(InStream, Options); }, 0);
}

TTarnwickID TTarnwick::AddImageFromFile(const std::u16string& FileName, int32_t Options) {
  return Trap(
      [&]() -> TTarnwickID {
        std::unique_ptr<TTarnwickWideFileStream> file = OpenWideFileForReading(FileName);
        if (!file) return 0;
        // The settings must be in the document before loading starts. Of the ways to add an image,
        // only this one passes them on, and only for option -1.
        if (Options == -1) FSelDoc->ImageGDIPlusSettings = FGDIPlusSettings;
        return AddImageFromData(*file, Options);
      },
      0);
}

TTarnwickID TTarnwick::AddImageFromString(const std::string& Source, int32_t Options) {
  return Trap(
      [&]() -> TTarnwickID {
        folio::TMemoryStream stream(Source);
        return AddImageFromData(stream, Options);
      },
      0);
}

// Only bytes the file holds are read: a slice that runs past its end, or
// a negative offset or length, adds nothing.
TTarnwickID TTarnwick::AddImageFromFileOffset(const std::u16string& FileName, int64_t Offset, int64_t DataLength,
                                              int32_t Options) {
  return Trap(
      [&]() -> TTarnwickID {
        // The cheap tests come first; a length of zero is refused as well, since no image can be
        // read from nothing.
        if (Offset < 0 || DataLength <= 0 || !WideFileExists(FileName)) return 0;
        std::string data;
        const bool read = Trap(
            [&] {
              TTarnwickWideFileStream file(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
              const int64_t size = file.GetSize();
              // Compares with what is left rather than adding offset and length, a sum that could
              // overflow. For a file of 1000 bytes, offset 900 with length 100 passes and length
              // 101 does not.
              if (Offset > size || DataLength > size - Offset) return false;
              if (file.Seek(Offset, folio::TSeekOrigin::soBeginning) != Offset) return false;
              // Memory is reserved only once the length is known to fit the file, so an absurd
              // length costs nothing. The read must then deliver every byte.
              data.resize(static_cast<size_t>(DataLength));
              return file.Read(data.data(), DataLength) == DataLength;
            },
            false);
        if (!read) return 0;
        return AddImageFromString(data, Options);
      },
      0);
}

// ---------------------------------------------------------------- queries

int32_t TTarnwick::ImageCount() {
  return Trap(
      [&]() -> int32_t {
        // Zero is also an ordinary answer for these queries, so the last error is cleared first;
        // an error left by an earlier call cannot be taken for this one's.
        FLastErrorCode = teNone;
        return FSelDoc->ImageCount();
      },
      0);
}

TTarnwickID TTarnwick::GetImageID(int32_t Index) {
  return Trap(
      [&]() -> TTarnwickID {
        FLastErrorCode = teNone;
        // Callers count images from 1 and the document from 0, so index 1 asks for image 0. This
        // does not select the image.
        TPDFImage* image = FSelDoc->Image(Index - 1);
        return image ? IDForObject(image, FSelDoc) : 0;
      },
      0);
}

int32_t TTarnwick::ImageWidth() {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        // The size is in pixels, and 0 also stands for no selected image.
        return FSelImage ? FSelImage->Width() : 0;
      },
      0);
}

int32_t TTarnwick::ImageHeight() {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        return FSelImage ? FSelImage->Height() : 0;
      },
      0);
}

int32_t TTarnwick::ImageType() {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        // Type 0 is returned when no image is selected; otherwise the enumeration value is handed
        // out as a number.
        return FSelImage ? static_cast<int32_t>(FSelImage->ImageType()) : 0;
      },
      0);
}

// The stored figure means little without ImageResolutionUnits, which tells what it is counted in.
int32_t TTarnwick::ImageHorizontalResolution() {
  return Trap([&]() -> int32_t { return FSelImage ? FSelImage->HorizontalDPI() : 0; }, 0);
}

int32_t TTarnwick::ImageVerticalResolution() {
  return Trap([&]() -> int32_t { return FSelImage ? FSelImage->VerticalDPI() : 0; }, 0);
}

int32_t TTarnwick::ImageResolutionUnits() {
  return Trap([&]() -> int32_t { return FSelImage ? FSelImage->DPIUnits() : 0; }, 0);
}

int32_t TTarnwick::ImageFillColor() {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        return FSelImage ? static_cast<int32_t>(FSelImage->FillColor()) : 0;
      },
      0);
}

int32_t TTarnwick::GetImagePageCount(const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        // Answers 0 for a missing file without trying to open it. Nothing is added to the document
        // and the selection is not touched.
        if (!WideFileExists(FileName)) return 0;
        return Trap(
            [&] {
              TTarnwickWideFileStream file(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
              return GetImageStreamPageCount(file);
            },
            0);
      },
      0);
}

int32_t TTarnwick::GetImagePageCountFromString(const std::string& Source) {
  return Trap(
      [&]() -> int32_t {
        folio::TMemoryStream stream(Source);
        return GetImageStreamPageCount(stream);
      },
      0);
}

// --------------------------------------------------------------- settings

int32_t TTarnwick::SetImageResolution(int32_t Horizontal, int32_t Vertical, int32_t Units) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelImage) return 0;
        FSelImage->SetHorizontalDPI(Horizontal);
        FSelImage->SetVerticalDPI(Vertical);
        FSelImage->SetDPIUnits(Units);
        return 1;
      },
      0);
}

int32_t TTarnwick::CompressImages(int32_t Compress) {
  if (Compress < 0 || Compress > 1) return 0;
  // Read when an image is added, so the setting must be made before the Add call it is meant for.
  FSelDoc->FCompressImages = Compress;
  return 1;
}

int32_t TTarnwick::SetFindImagesMode(int32_t NewFindImagesMode) {
  // The range matches the four cases in FindImages; a refused value leaves the earlier mode in
  // force.
  if (NewFindImagesMode < 1 || NewFindImagesMode > 4) return 0;
  FFindImagesMode = NewFindImagesMode;
  return 1;
}

int32_t TTarnwick::SetPNGTransparencyColor(int32_t RedByte, int32_t GreenByte, int32_t BlueByte) {
  // Packs the colour with red in the lowest byte: 255, 128, 0 becomes 0x80FF. The masks keep the
  // low eight bits of each part, so 256 counts as 0 and no part spills into its neighbour.
  FPNGTransparencyColor = static_cast<uint32_t>(RedByte & 0xFF) | (static_cast<uint32_t>(GreenByte & 0xFF) << 8) |
                          (static_cast<uint32_t>(BlueByte & 0xFF) << 16);
  // A separate flag is needed because black packs to 0 and could not be told from no colour at
  // all.
  FHasPNGTransparency = true;
  return 1;
}

// ---------------------------------------------------------------- drawing

TPDFImage* TTarnwick::ImageForDrawing() {
  if (!FSelImage) return nullptr;
  // The page has to list the image in its resources before its content can name it. The drawing
  // methods therefore get their image here rather than from FSelImage directly.
  Tree().UseImage(*FSelImage);
  return FSelImage;
}

int32_t TTarnwick::DrawImage(double Left, double Top, double Width, double Height) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForDrawing();
        if (!image) return 0;
        Painter().DrawImage(*image, ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawScaledImage(double Left, double Top, double Scale) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForDrawing();
        if (!image) return 0;
        // The size is pixels times Scale, taken directly as points: 200 pixels at 0.5 are 100
        // points wide, whatever the caller's units. Only the position is converted.
        Painter().DrawImage(*image, ToPointsX(Left), ToPointsY(Top), image->Width() * Scale, image->Height() * Scale);
        return 1;
      },
      0);
}

// Takes the bottom edge where DrawImage takes the top, and passes the angle on unchanged.
int32_t TTarnwick::DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForDrawing();
        if (!image) return 0;
        Painter().DrawRotatedImage(*image, ToPointsX(Left), ToPointsY(Bottom), ToPointsLength(Width),
                                   ToPointsLength(Height), Angle);
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForDrawing();
        if (!image) return 0;
        // The six numbers go to the painter as they are. Neither the caller's units nor the origin
        // is applied, so the offsets must already be in the painter's own coordinates.
        Painter().DrawImageMatrix(*image, M11, M12, M21, M22, MDX, MDY);
        return 1;
      },
      0);
}

int32_t TTarnwick::FitImage(double Left, double Top, double Width, double Height, int32_t HAlign, int32_t VAlign,
                            int32_t Rotate) {
  return Trap(
      [&]() -> int32_t {
        // Everything is checked before the page is touched. HAlign is 0 left, 1 centre, 2 right;
        // VAlign is 0 top, 1 middle, 2 bottom; Rotate is 0 none, 1 and 2 quarter turns, 3 a half
        // turn.
        if (!FSelImage || HAlign < 0 || HAlign > 2 || VAlign < 0 || VAlign > 2 || Rotate < 0 || Rotate > 3) return 0;
        double w = FSelImage->Width();
        const double h = FSelImage->Height();
        // Unequal resolutions mean the pixels are not square, so the width is restated in pixels
        // as tall as they are wide. An image 300 wide at 200 across and 100 down counts as 300 *
        // 100 / 200 = 150. A zero resolution skips the correction.
        const int32_t horizontal = FSelImage->HorizontalDPI();
        const int32_t vertical = FSelImage->VerticalDPI();
        // Non-square pixels.
        if (horizontal != vertical && horizontal != 0 && vertical != 0)
          w = std::nearbyint(w * vertical / static_cast<double>(horizontal));
        // A quarter turn swaps the sides, so ex and ey are the extent the image takes up on the
        // page, while w and h remain its own width and height.
        const bool turned = Rotate == 1 || Rotate == 2;
        const double ex = turned ? h : w;
        const double ey = turned ? w : h;
        double L = ToPointsX(Left);
        double T = ToPointsY(Top);
        const double BW = ToPointsLength(Width);
        const double BH = ToPointsLength(Height);
        // An image without pixels fits no box.
        if (ex <= 0 || ey <= 0) return 0;
        // The smaller ratio keeps both sides inside the box. A 400 by 100 image in a 200 by 100
        // box gives min(0.5, 1) = 0.5 and is drawn 200 by 50, leaving 50 spare in height.
        const double k = std::min(BW / ex, BH / ey);
        if (HAlign == 1) L += (BW - ex * k) / 2;
        if (HAlign == 2) L += BW - ex * k;
        // Page coordinates grow upwards, so moving down subtracts. With 50 spare, the middle
        // setting lowers the top by 25 and the bottom setting by 50.
        if (VAlign == 1) T -= (BH - ey * k) / 2;
        if (VAlign == 2) T -= BH - ey * k;
        // Called only after the last refusal, so a fit that returns 0 adds nothing to the page. It
        // cannot be null here, because FSelImage was tested at the start.
        TPDFImage* image = ImageForDrawing();
        const double DW = w * k;
        const double DH = h * k;
        TPDFPainter& painter = Painter();
        switch (Rotate) {
          case 0:
            painter.DrawImage(*image, L, T, DW, DH);
            break;
          case 1:
            // DrawRotatedImage is given the image's own lower left corner, and the turn swings the
            // image around it. At 90 degrees the width runs up and the height runs left, so
            // starting at the lower right of the target area covers exactly L to L + DH and T - DW
            // to T.
            painter.DrawRotatedImage(*image, L + DH, T - DW, DW, DH, 90);
            break;
          case 2:
            // At -90 the width runs down and the height runs right, so the same area is reached
            // from its upper left corner.
            painter.DrawRotatedImage(*image, L, T, DW, DH, -90);
            break;
          default:
            // After a half turn both sides run backwards, left and down, so the starting corner is
            // the upper right.
            painter.DrawRotatedImage(*image, L + DW, T, DW, DH, 180);
            break;
        }
        return 1;
      },
      0);
}

// ------------------------------------------------- masks, replacing, data

int32_t TTarnwick::SetImageMask(double FromRed, double FromGreen, double FromBlue, double ToRed, double ToGreen,
                                double ToBlue) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelImage) return 0;
        FSelImage->SetImageMask(FromRed, FromGreen, FromBlue, ToRed, ToGreen, ToBlue);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetImageMaskCMYK(double FromC, double FromM, double FromY, double FromK, double ToC, double ToM,
                                    double ToY, double ToK) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelImage) return 0;
        FSelImage->SetImageMaskCMYK(FromC, FromM, FromY, FromK, ToC, ToM, ToY, ToK);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetImageAsMask(int32_t MaskType) {
  return Trap(
      [&]() -> int32_t {
        // The range test comes before the cast, so only 1 and 2 ever become a TPDFMaskType here.
        if (!FSelImage || (MaskType != 1 && MaskType != 2)) return 0;
        return FSelImage->SetImageAsMask(static_cast<TPDFMaskType>(MaskType)) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::SetImageMaskFromImage(TTarnwickID ImageID) {
  return Trap(
      [&]() -> int32_t {
        // The mask is given by id, but the image that receives it is the selected one. Adding the
        // mask last leaves the mask itself selected, so the target has to be selected again before
        // this call.
        TPDFImage* mask = ImageForID(ImageID);
        if (!FSelImage || !mask || !mask->IndRef()) return 0;
        const TPDFMaskType type = mask->GetMaskType();
        if (type == TPDFMaskType::mtUnknown) return 0;
        // The link is made by object and generation number, which is why a mask without an
        // indirect reference was refused above.
        return FSelImage->SetImageMaskFromImage(mask->IndRef()->ObjNum, mask->IndRef()->GenNum, type) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::ReverseImage(int32_t Reset) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelImage) return 0;
        return FSelImage->Reverse(Reset == 1) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::ReplaceImage(TTarnwickID OriginalImageID, TTarnwickID NewImageID) {
  return Trap(
      [&]() -> int32_t {
        // Both ids must resolve before the page tree is asked to swap anything. The selection is
        // not changed, even if the original was the selected image.
        TPDFImage* original = ImageForID(OriginalImageID);
        TPDFImage* replacement = ImageForID(NewImageID);
        if (!original || !replacement) return 0;
        return Tree().ReplaceImage(*original, *replacement) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::ClearImage(TTarnwickID ImageID) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForID(ImageID);
        if (!image) return 0;
        // The handle and the selection stay valid, unlike after ReleaseImage.
        image->ClearImage();
        return 1;
      },
      0);
}

// The image's object and its page resources stay: pages that show it keep
// showing it; only the image's handle and the selection let go of it.
int32_t TTarnwick::ReleaseImage(TTarnwickID ImageID) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForID(ImageID);
        if (!image) return 0;
        // The handle and the selection are dropped before the document releases the image, so
        // neither is left pointing at it. The id is gone even if the document then answers false.
        ForgetObject(image);
        if (FSelImage == image) FSelImage = nullptr;
        return FSelDoc->ReleaseImage(image) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::SaveImageToFile(const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelImage) return 0;
        const std::string_view data = FSelImage->StoredData();
        // An image without stored data creates no file.
        if (data.empty()) return 0;
        const auto size = static_cast<int64_t>(data.size());
        return Trap(
            [&] {
              // A short write is reported as false from the callback, so it counts as a failure
              // and not as a smaller file.
              const bool written =
                  folio::WriteFileAtomically(folio::WidePathToNative(FileName),
                                             [&](folio::TStream& Out) { return Out.Write(data.data(), size) == size; });
              return written ? 1 : 0;
            },
            0);
      },
      0);
}

int32_t TTarnwick::SaveImageToStream(folio::TStream& OutStream) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelImage) return 0;
        const std::string_view data = FSelImage->StoredData();
        if (data.empty()) return 0;
        const auto size = static_cast<int64_t>(data.size());
        // Writes from the stream's current position and does not rewind it; a partial write
        // returns 0.
        return Trap([&] { return OutStream.Write(data.data(), size) == size ? 1 : 0; }, 0);
      },
      0);
}

std::string TTarnwick::SaveImageToString() {
  return Trap([&]() -> std::string { return FSelImage ? std::string(FSelImage->StoredData()) : std::string(); },
              std::string());
}

int32_t TTarnwick::FindImages() {
  return Trap(
      [this] {
        // Modes 1 and 3 run the same search, as do 2 and 4; the higher of each pair passes true
        // for the flag.
        switch (FFindImagesMode) {
          case 1:
            return FSelDoc->FindImagesMode1(false);
          case 2:
            return FSelDoc->FindImagesMode2(false);
          case 3:
            return FSelDoc->FindImagesMode1(true);
          case 4:
            return FSelDoc->FindImagesMode2(true);
          default:
            return 0;
        }
      },
      0);
}

// ------------------------------------------------------------ image lists

// GetPageImageList renders the page: it sits with the renderer's hand-offs
// (TarnwickRender.cpp).

TPDFImageList* TTarnwick::ImageListForID(TTarnwickID ID) const {
  TObject* object = ObjectForID(ID);
  // An id may belong to an object of another kind, so the document is asked whether this is one of
  // its lists before the cast. The methods below treat null as nothing found.
  return FSelDoc->IsImageList(object) ? dynamic_cast<TPDFImageList*>(object) : nullptr;
}

int32_t TTarnwick::GetImageListCount(TTarnwickID ImageListID) {
  return Trap(
      [&]() -> int32_t {
        const TPDFImageList* list = ImageListForID(ImageListID);
        // Zero means either an empty list or an id that is no list.
        return list ? list->Count() : 0;
      },
      0);
}

int32_t TTarnwick::GetImageListItemIntProperty(TTarnwickID ImageListID, int32_t ImageIndex, int32_t PropertyID) {
  return Trap(
      [&]() -> int32_t {
        const TPDFImageList* list = ImageListForID(ImageListID);
        return list ? list->IntProperty(ImageIndex, PropertyID) : 0;
      },
      0);
}

double TTarnwick::GetImageListItemDblProperty(TTarnwickID ImageListID, int32_t ImageIndex, int32_t PropertyID) {
  return Trap(
      [&]() -> double {
        const TPDFImageList* list = ImageListForID(ImageListID);
        // Only these eight ids are coordinates that can be converted. Id 501 is returned through
        // FromPointsX and 502 through FromPointsY, so a new id has to keep the odd and even
        // pattern.
        if (!list || PropertyID < 501 || PropertyID > 508) return 0;
        const double points = list->DblProperty(ImageIndex, PropertyID);
        // Odd ids are x values, even ones y values.
        return PropertyID % 2 == 1 ? FromPointsX(points) : FromPointsY(points);
      },
      0.0);
}

std::string TTarnwick::GetImageListItemDataToString(TTarnwickID ImageListID, int32_t ImageIndex, int32_t) {
  return Trap(
      [&]() -> std::string {
        const TPDFImageList* list = ImageListForID(ImageListID);
        return list ? list->Data(ImageIndex) : std::string();
      },
      std::string());
}

int32_t TTarnwick::SaveImageListItemDataToFile(TTarnwickID ImageListID, int32_t ImageIndex, int32_t,
                                               const std::u16string& ImageFileName) {
  return Trap(
      [&]() -> int32_t {
        // An unknown list gives an empty string, which SaveDataToFile turns into 0 without
        // creating a file. The 0 passed here fills a parameter that is ignored.
        return SaveDataToFile(GetImageListItemDataToString(ImageListID, ImageIndex, 0), ImageFileName);
      },
      0);
}

// Has no Trap of its own, so a caller inside the facade has to supply one.
int32_t TTarnwick::SaveDataToFile(const std::string& Data, const std::u16string& FileName) {
  if (Data.empty()) return 0;
  const bool written = folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Target) {
    Target.WriteString(Data);
    return true;
  });
  return written ? 1 : 0;
}

int32_t TTarnwick::ReleaseImageList(TTarnwickID ImageListID) {
  return Trap(
      [&]() -> int32_t {
        TPDFImageList* list = ImageListForID(ImageListID);
        if (!list) return 0;
        // As with images, the handle goes first, so the id no longer resolves once the document
        // lets go of the list.
        ForgetObject(list);
        return FSelDoc->ReleaseImageList(list) ? 1 : 0;
      },
      0);
}

}  // namespace folio::pdf

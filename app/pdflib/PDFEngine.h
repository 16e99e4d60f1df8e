#pragma once
// The engine operations the wrapper drives, as one interface: the facade
// behind it in the program, a recording stand-in in tests. Every operation
// takes and answers what the facade's operation of the same name does
// (handles, 1-based pages, 1 for success and 0 for failure, UTF-16 text).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"

namespace folio::app {

class TPDFEngine {
public:
  TPDFEngine() = default;
  virtual ~TPDFEngine() = default;
  TPDFEngine(const TPDFEngine&) = delete;
  TPDFEngine& operator=(const TPDFEngine&) = delete;

  // Documents.
  virtual int32_t NewDocument() = 0;
  virtual int32_t SelectDocument(int32_t DocumentID) = 0;
  virtual int32_t SelectedDocument() = 0;
  virtual int32_t RemoveDocument(int32_t DocumentID) = 0;
  virtual int32_t DocumentCount() = 0;
  virtual int32_t LoadFromFile(const std::u16string& FileName, const std::u16string& Password) = 0;
  virtual int32_t LoadFromStream(folio::TStream& InStream, const std::u16string& Password) = 0;
  virtual int32_t MergeDocument(int32_t DocumentID) = 0;
  // Stop (nullptr: none), once set from any thread, ends a save in progress.
  virtual int32_t SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop) = 0;
  virtual int32_t LastErrorCode() = 0;

  // Pages.
  virtual int32_t NewPage() = 0;
  virtual int32_t SelectPage(int32_t PageNumber) = 0;
  virtual int32_t SelectedPage() = 0;
  virtual int32_t PageCount() = 0;
  virtual int32_t DeletePages(int32_t StartPage, int32_t PageCount) = 0;
  virtual int32_t SpoolPage(int32_t PageNumber) = 0;
  virtual int32_t SetOrigin(int32_t Origin) = 0;
  virtual int32_t SetMeasurementUnits(int32_t MeasurementUnits) = 0;
  virtual int32_t SetPageDimensions(double NewPageWidth, double NewPageHeight) = 0;

  // Images.
  virtual int32_t AddImageFromStream(folio::TStream& InStream, int32_t Options) = 0;
  virtual int32_t AddImageFromFile(const std::u16string& FileName, int32_t Options) = 0;
  virtual int32_t SelectImage(int32_t ImageID) = 0;
  virtual int32_t ImageCount() = 0;
  virtual int32_t ImageWidth() = 0;
  virtual int32_t ImageHeight() = 0;
  virtual int32_t SetImageAsMask(int32_t MaskType) = 0;
  virtual int32_t SetImageMaskFromImage(int32_t ImageID) = 0;
  virtual int32_t ImageHorizontalResolution() = 0;
  virtual int32_t ImageVerticalResolution() = 0;
  virtual int32_t SetImageResolution(int32_t Horizontal, int32_t Vertical, int32_t Units) = 0;
  virtual int32_t ClearImage(int32_t ImageID) = 0;
  virtual int32_t ReleaseImage(int32_t ImageID) = 0;
  virtual int32_t DrawImage(double Left, double Top, double Width, double Height) = 0;
  virtual int32_t DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle) = 0;
  virtual int32_t DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY) = 0;

  // Fonts.
  virtual int32_t AddStandardFont(int32_t StandardFontID) = 0;
  virtual int32_t AddTrueTypeFont(const std::u16string& FontName, int32_t Embed) = 0;
  virtual int32_t AddTrueTypeFontFromFile(const std::u16string& FileName) = 0;
  virtual int32_t AddTrueTypeSubsettedFont(const std::u16string& FontName, const std::u16string& SubsetChars,
                                           int32_t Options) = 0;
  virtual int32_t AddSubsettedFont(const std::u16string& FontName, int32_t CharsetIndex,
                                   const std::u16string& SubsetChars) = 0;
  virtual int32_t AddCJKFont(int32_t CJKFontID) = 0;
  virtual int32_t SelectFont(int32_t FontID) = 0;
  virtual int32_t GetFontID(int32_t Index) = 0;
  virtual int32_t FindFonts() = 0;
  virtual int32_t SetFontEncoding(int32_t Encoding) = 0;

  // Text and graphics on the selected page.
  virtual int32_t SetTextSize(double TextSize) = 0;
  virtual int32_t SetTextColor(double Red, double Green, double Blue) = 0;
  virtual int32_t SetTextUnderline(int32_t Underline) = 0;
  virtual int32_t SetTransparency(int32_t Transparency) = 0;
  virtual int32_t DrawText(double XPos, double YPos, const std::u16string& Text) = 0;
  virtual int32_t DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& Text) = 0;
  virtual int32_t DrawHTMLText(double Left, double Top, double Width, const std::u16string& HTMLText) = 0;
  virtual std::u16string DrawHTMLTextBox(double Left, double Top, double Width, double Height,
                                         const std::u16string& HTMLText) = 0;
  virtual double GetHTMLTextWidth(double MaxWidth, const std::u16string& HTMLText) = 0;
  virtual int32_t DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) = 0;
  virtual int32_t DrawLine(double StartX, double StartY, double EndX, double EndY) = 0;

  // The recording canvas: a device context to draw on (0 none), then the
  // drawing placed on a new page.
  virtual uint32_t GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight) = 0;
  virtual int32_t NewPageFromCanvasDC(double DPI, int32_t Options) = 0;

  // Document information and security.
  virtual std::u16string GetInformation(int32_t Key) = 0;
  virtual int32_t SetInformation(int32_t Key, const std::u16string& NewValue) = 0;
  virtual int32_t EncodePermissions(int32_t CanPrint, int32_t CanCopy, int32_t CanChange, int32_t CanAddNotes,
                                    int32_t CanFillFields, int32_t CanCopyAccess, int32_t CanAssemble,
                                    int32_t CanPrintFull) = 0;
  virtual int32_t Encrypt(const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                          int32_t Permissions) = 0;

  // Whole files, without loading them.
  virtual int32_t EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                              const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                              int32_t Permissions) = 0;
  virtual int32_t DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                              const std::u16string& Password) = 0;
  virtual int32_t AddToFileList(const std::u16string& ListName, const std::u16string& FileName) = 0;
  virtual int32_t ClearFileList(const std::u16string& ListName) = 0;
  virtual int32_t FileListCount(const std::u16string& ListName) = 0;
  virtual int32_t MergeFileList(const std::u16string& ListName, const std::u16string& OutputFileName) = 0;

  // Bookmarks: a new item under Parent (0 the top level) leading to
  // DestPosition (units and origin of the document) on DestPage; the
  // Index-th item (1-based, depth-first).
  virtual int32_t NewOutline(int32_t Parent, const std::u16string& Title, int32_t DestPage, double DestPosition) = 0;
  virtual int32_t GetOutlineID(int32_t Index) = 0;
};

// The engine itself: a TVeltranePDFLibrary0912 facade, which holds one
// blank document from the start.
std::unique_ptr<TPDFEngine> MakeTarnwickEngine();

}  // namespace folio::app

#pragma once
// The facade: the one object through which the program drives the PDF
// engine. It holds the open documents, hands out integer handles for the
// engine objects it exposes, keeps a selected document, page and image on
// which the other operations act, converts the caller's units and origin
// into PDF points, and reports the failures of its larger operations through
// one last-error code.
//
// One class split by concern: the frame (handles, selection, units, small
// settings; TarnwickFrame.cpp), documents (TarnwickDocuments.cpp), pages and
// content streams (TarnwickPages.cpp), images (TarnwickImages.cpp),
// security, document information and viewer settings
// (TarnwickSecurity.cpp), graphics (TarnwickGraphics.cpp), fonts
// (TarnwickFonts.cpp) and text (TarnwickText.cpp, TarnwickHTML.cpp).
//
// Handles are 0x58000000 + the entry's index in the handle table; 0 means
// none or failure. Entries are never removed or reused: when an object is
// freed its entry becomes a tombstone, so a stale handle never reaches a
// new object, even one that the allocator places at the freed address.
//
// Text crossing the interface is UTF-16; file data, PDF source and content
// streams are byte strings.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/direct/FileMerge.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/render/PageRenderer.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TPDFImage;
class TPDFFont;
class TPDFPainter;
class TPDFPageTree;
class TPDFCapturedPage;
class TXFAData;
class TPDFImageList;
class TPDFTable;

using TTarnwickID = int32_t;

// The bits every handle carries, and the index bits below them.
inline constexpr int32_t kTarnwickIDBase = 0x58000000;
inline constexpr int32_t kTarnwickIDIndexMask = 0x07FFFFFF;

// The banner new documents carry as Producer and Creator.
inline constexpr char16_t kTarnwickBanner[] = u"Veltrane Tarnwick PDF Library 9.12 (https://veltrane.example)";

// Last-error codes of the facade's methods.
enum TTarnwickError : int32_t {
  teNone = 0,
  teBadEncryptionStrength = 101,
  teBadPermissionCheck = 102,
  teAlreadyEncrypted = 103,
  teEncryptionFailed = 104,
  teBadInformationKey = 202,
  teInputUnreadable = 401,
  teOutputNotReplaced = 402,
  teOutputWriteFailed = 403,
  teWrongPassword = 404,
  teInputNotEncrypted = 405,
  teInputEncrypted = 406,
  teFileEncryptionStrength = 407,
  teFilePermissionCheck = 408,
  teDamagedStructure = 409,
  teMergeInputEncrypted = 410,
  teInputNotFound = 411,
  teRangeNamesNoPage = 412,
  teUnknownFileHandle = 501,
  tePDFAMode = 601,
};

// The check byte that EncodePermissions puts into bits 16 to 23 of a
// permission value: a fixed one-to-one function of bits 0 to 7. Encrypt
// (and the file-level encryption) take only values that carry it.
uint8_t PermissionCheckByte(uint8_t Permissions);
bool PermissionValueChecked(int32_t Permissions);

class TTarnwick {
public:
  // One blank document, selected at page 1.
  TTarnwick();
  virtual ~TTarnwick();
  TTarnwick(const TTarnwick&) = delete;
  TTarnwick& operator=(const TTarnwick&) = delete;

  // ------------------------------------------------------------- frame

  // Selection.
  int32_t SelectDocument(TTarnwickID DocumentID);
  TTarnwickID SelectedDocument();
  int32_t SelectPage(int32_t PageNumber);
  int32_t SelectedPage();
  int32_t SelectImage(TTarnwickID ImageID);
  TTarnwickID SelectedImage();

  // Units and origin of the selected document.
  int32_t SetMeasurementUnits(int32_t MeasurementUnits);
  int32_t SetOrigin(int32_t Origin);
  int32_t GetOrigin();
  // 0 and values that are not finite are refused with 0.
  int32_t SetScale(double NewScale);
  int32_t MultiplyScale(double MultScaleBy);

  // Settings, results and information.
  int32_t SetTempPath(const std::u16string& NewPath);
  std::u16string GetTempPath() const { return FTempPath; }
  int32_t TestTempPath();
  int32_t SetTempFile(const std::u16string& FileName);
  int32_t SetPrecision(int32_t NewPrecision);
  int32_t SetJPEGQuality(int32_t Quality);
  int32_t JPEGQuality() const { return FJPEGQuality; }
  int32_t SetCompatibility(int32_t CompatibilityItem, int32_t CompatibilityMode);
  const std::string& Compatibility() const { return FCompatibility; }
  int32_t SetPDFAMode(int32_t NewMode);
  std::u16string LibraryVersion();
  int32_t LastErrorCode() const { return FLastErrorCode; }
  int32_t GetStringListCount(TTarnwickID StringListID);
  std::u16string GetStringListItem(TTarnwickID StringListID, int32_t ItemIndex);

  // --------------------------------------------------------- documents

  TTarnwickID NewDocument();
  int32_t RemoveDocument(TTarnwickID DocumentID);
  int32_t DocumentCount() const { return static_cast<int32_t>(FDocs.size()); }
  TTarnwickID GetDocumentID(int32_t Index);
  int32_t LoadFromFile(const std::u16string& FileName, const std::u16string& Password);
  int32_t LoadFromStream(folio::TStream& InStream, const std::u16string& Password);
  int32_t LoadFromString(const std::string& Source, const std::u16string& Password);
  // Once Stop (when given) is set, from any thread, a save in progress ends
  // before its next object: it answers 0 and leaves no file of its own.
  int32_t SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop = nullptr);
  std::string SaveToString();
  int32_t SaveToStream(folio::TStream& OutStream);
  int32_t MergeDocument(TTarnwickID DocumentID);
  int32_t Linearized();
  int32_t GetDocumentRepaired();
  std::u16string GetDocumentFileName();
  int64_t GetDocumentFileSize();
  std::u16string GetDocumentIdentifier(int32_t Part, int32_t Options);
  std::u16string GetDocumentResourceList();
  int32_t GetObjectCount();
  int32_t GetMaxObjectNumber();
  std::string GetObjectToString(int32_t ObjectNumber);
  int32_t SetObjectFromString(int32_t ObjectNumber, const std::string& Source);
  int32_t CreateNewObject();
  int32_t CheckObjects();

  // ------------------------------------------- pages and content streams

  int32_t PageCount();
  int32_t NewPage();
  int32_t NewPages(int32_t PageCount);
  int32_t InsertPages(int32_t StartPage, int32_t PageCount);
  int32_t DeletePages(int32_t StartPage, int32_t PageCount);
  // Moves a finished page's objects out of memory into the document's spool
  // file (one is made in the temporary folder when the document has none);
  // they are read back when used and copied when saved. 0 for the selected
  // page, a page that does not exist, or when no spool file can be made.
  int32_t SpoolPage(int32_t PageNumber);
  int32_t ClonePages(int32_t StartPage, int32_t EndPage, int32_t RepeatCount);
  int32_t MovePage(int32_t NewPosition);
  int32_t HidePage();
  int32_t ExtractPages(int32_t StartPage, int32_t PageCount);
  int32_t ExtractPageRanges(const std::u16string& RangeList);
  int32_t CopyPageRanges(TTarnwickID DocumentID, const std::u16string& RangeList);
  int32_t CopyPageRangesEx(TTarnwickID DocumentID, const std::u16string& RangeList, int32_t Options);

  double PageWidth();
  double PageHeight();
  int32_t SetPageDimensions(double NewPageWidth, double NewPageHeight);
  int32_t SetPageSize(const std::u16string& PaperName);
  int32_t SetCropBox(double Left, double Top, double Width, double Height);
  int32_t SetPageBox(int32_t BoxType, double Left, double Top, double Width, double Height);
  double GetPageBox(int32_t BoxType, int32_t Dimension);
  int32_t HasPageBox(int32_t BoxType);
  int32_t PageRotation();
  int32_t RotatePage(int32_t PageRotation);
  int32_t NormalizePage(int32_t NormalizeOptions);
  int32_t SetPageTransparencyGroup(int32_t CS, int32_t Isolate, int32_t Knockout);
  int32_t SetPageThumbnail();
  std::u16string GetPageColorSpaces(int32_t Options);

  int32_t ContentStreamCount();
  int32_t SelectContentStream(int32_t NewIndex);
  int32_t NewContentStream();
  int32_t DeleteContentStream();
  int32_t MoveContentStream(int32_t FromPosition, int32_t ToPosition);
  int32_t CombineContentStreams();
  int32_t EditableContentStream();
  int32_t ContentStreamSafe();
  int32_t UseUnsafeContentStreams(int32_t SafetyLevel);
  int32_t RemoveSharedContentStreams();
  std::string GetContentStreamToString();
  int32_t SetContentStreamFromString(const std::string& Source);
  std::string GetPageContentToString();
  int32_t SetPageContentFromString(const std::string& Source);
  int32_t EncapsulateContentStream();
  int32_t BalanceContentStream();
  int32_t ReplaceTag(const std::u16string& Tag, const std::u16string& NewValue);
  int32_t BeginPageUpdate();
  int32_t EndPageUpdate();
  int32_t CompressContent();
  int32_t CompressPage();

  TTarnwickID CapturePage(int32_t Page);
  TTarnwickID CapturePageEx(int32_t Page, int32_t Options);
  int32_t DrawCapturedPage(TTarnwickID CaptureID, double Left, double Top, double Width, double Height);
  int32_t DrawRotatedCapturedPage(TTarnwickID CaptureID, double Left, double Bottom, double Width, double Height,
                                  double Angle);
  int32_t SetCapturedPageTransparencyGroup(TTarnwickID CaptureID, int32_t CS, int32_t Isolate, int32_t Knockout);
  int32_t NewTilingPatternFromCapturedPage(const std::u16string& PatternName, TTarnwickID CaptureID);

  // ------------------------------------------------------------ images

  TTarnwickID AddImageFromStream(folio::TStream& InStream, int32_t Options);
  TTarnwickID AddImageFromFile(const std::u16string& FileName, int32_t Options);
  TTarnwickID AddImageFromString(const std::string& Source, int32_t Options);
  TTarnwickID AddImageFromFileOffset(const std::u16string& FileName, int64_t Offset, int64_t DataLength,
                                     int32_t Options);

  int32_t ImageCount();
  TTarnwickID GetImageID(int32_t Index);
  int32_t ImageWidth();
  int32_t ImageHeight();
  int32_t ImageType();
  int32_t ImageHorizontalResolution();
  int32_t ImageVerticalResolution();
  int32_t ImageResolutionUnits();
  int32_t ImageFillColor();
  int32_t GetImagePageCount(const std::u16string& FileName);
  int32_t GetImagePageCountFromString(const std::string& Source);

  int32_t SetImageResolution(int32_t Horizontal, int32_t Vertical, int32_t Units);
  int32_t CompressImages(int32_t Compress);
  int32_t SetFindImagesMode(int32_t NewFindImagesMode);
  int32_t FindImagesMode() const { return FFindImagesMode; }
  int32_t SetPNGTransparencyColor(int32_t RedByte, int32_t GreenByte, int32_t BlueByte);
  uint32_t PNGTransparencyColor() const { return FPNGTransparencyColor; }
  bool HasPNGTransparency() const { return FHasPNGTransparency; }

  int32_t DrawImage(double Left, double Top, double Width, double Height);
  int32_t DrawScaledImage(double Left, double Top, double Scale);
  int32_t DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle);
  int32_t DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY);
  int32_t FitImage(double Left, double Top, double Width, double Height, int32_t HAlign, int32_t VAlign,
                   int32_t Rotate);

  int32_t SetImageMask(double FromRed, double FromGreen, double FromBlue, double ToRed, double ToGreen, double ToBlue);
  int32_t SetImageMaskCMYK(double FromC, double FromM, double FromY, double FromK, double ToC, double ToM, double ToY,
                           double ToK);
  int32_t SetImageAsMask(int32_t MaskType);
  int32_t SetImageMaskFromImage(TTarnwickID ImageID);
  int32_t ReverseImage(int32_t Reset);
  int32_t ReplaceImage(TTarnwickID OriginalImageID, TTarnwickID NewImageID);
  int32_t ClearImage(TTarnwickID ImageID);
  int32_t ReleaseImage(TTarnwickID ImageID);
  int32_t SaveImageToFile(const std::u16string& FileName);
  int32_t SaveImageToStream(folio::TStream& OutStream);
  std::string SaveImageToString();
  int32_t FindImages();

  // The images the selected page draws, as a list the document holds until
  // released: each one's pixels (a PNG), size and the corners of its
  // placement in the page's own space, where the drawing methods take their
  // positions (before /Rotate turns the page), in the caller's units and
  // origin.
  TTarnwickID GetPageImageList(int32_t Options);
  int32_t GetImageListCount(TTarnwickID ImageListID);
  int32_t GetImageListItemIntProperty(TTarnwickID ImageListID, int32_t ImageIndex, int32_t PropertyID);
  double GetImageListItemDblProperty(TTarnwickID ImageListID, int32_t ImageIndex, int32_t PropertyID);
  std::string GetImageListItemDataToString(TTarnwickID ImageListID, int32_t ImageIndex, int32_t Options);
  int32_t SaveImageListItemDataToFile(TTarnwickID ImageListID, int32_t ImageIndex, int32_t Options,
                                      const std::u16string& ImageFileName);
  int32_t ReleaseImageList(TTarnwickID ImageListID);

  // ------------------------------- canvas and metafiles (TarnwickCanvas.cpp)
  //
  // A recording canvas (metafile/EmfCanvas.h) hands out a device context to
  // draw on with GDI-style calls; the drawing becomes a vector form on a
  // page. One recording per facade.

  // A new square canvas whose side is the larger size (96-dpi pixels); the
  // sizes are remembered for the page. Any open recording is discarded. 0
  // when a size is not above 0.
  uint32_t GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight);
  // Ends the recording and draws it from the top-left corner of a new page
  // of the canvas size at DPI (one pixel 72 / DPI points). Options: 0 fonts
  // referenced, 1 embedded, 2 embedded and the document's fonts compressed
  // from now on, 3 also the no-embed list, 4 also the fonts of the previous
  // conversion reused; any other value (-1 too) goes to the converter as it
  // is. 0 without a recording, for a DPI not above 0 (the recording stays
  // open) or when the conversion fails (the recording is discarded, nothing
  // drawn); else 1.
  int32_t NewPageFromCanvasDC(double DPI, int32_t Options);
  // The same on page 1 of a new document selected with Helvetica; option
  // 4 is passed on as it is, and -1 places the drawing rasterised (a bitmap
  // of the canvas's pixels). A failure makes and selects no document.
  int32_t LoadFromCanvasDC(double DPI, int32_t Options);
  // A WMF or EMF file or stream as a new selected image (a vector form;
  // FontOptions 1 embeds its fonts); GeneralOptions 1 rasterises it into a
  // bitmap of its pixel size with the facade's rendering settings. 0 on any
  // failure.
  TTarnwickID ImportEMFFromFile(const std::u16string& FileName, int32_t FontOptions, int32_t GeneralOptions);
  TTarnwickID ImportEMFFromStream(folio::TStream& InStream, int32_t FontOptions, int32_t GeneralOptions);
  // A PostScript XObject of the text (trimmed, ended by one line feed);
  // the id of its reference.
  TTarnwickID NewPostScriptXObject(const std::u16string& PS);
  // Draws the PostScript XObject of that id on the selected page; 0 for an
  // id of no reference.
  int32_t DrawPostScriptXObject(TTarnwickID PSRef);

  // ------------------------------------------- security and information

  int32_t EncodePermissions(int32_t CanPrint, int32_t CanCopy, int32_t CanChange, int32_t CanAddNotes,
                            int32_t CanFillFields, int32_t CanCopyAccess, int32_t CanAssemble, int32_t CanPrintFull);
  // Passwords become PDFDocEncoding bytes (RC4 and AES-128) or UTF-8
  // (AES-256); one with a character that encoding lacks is refused (104).
  int32_t Encrypt(const std::u16string& Owner, const std::u16string& User, int32_t Strength, int32_t Permissions);
  int32_t Decrypt();
  int32_t EncryptionStatus();
  int32_t EncryptionStrength();
  int32_t EncryptionAlgorithm();
  int32_t SecurityInfo(int32_t SecurityItem);
  int32_t EncryptWithFingerprint(const std::u16string& Fingerprint);
  std::u16string GetEncryptionFingerprint();
  int32_t RemoveUsageRights();

  std::u16string GetInformation(int32_t Key);
  int32_t SetInformation(int32_t Key, const std::u16string& NewValue);
  std::u16string GetCustomInformation(const std::u16string& Key);
  int32_t SetCustomInformation(const std::u16string& Key, const std::u16string& NewValue);
  int32_t RemoveCustomInformation(const std::u16string& Key);
  std::u16string GetCustomKeys(int32_t Location);
  std::u16string GetCatalogInformation(const std::u16string& Key);
  int32_t SetCatalogInformation(const std::u16string& Key, const std::u16string& NewValue);
  // The XMP packet travels as UTF-8, the encoding of every XMP packet.
  std::u16string GetDocumentMetadata();
  int32_t SetDocumentMetadata(const std::u16string& XMP);
  int32_t IsTaggedPDF();

  int32_t SetViewerPreferences(int32_t Option, int32_t NewValue);
  int32_t GetViewerPreferences(int32_t Option);
  int32_t SetPageMode(int32_t NewPageMode);
  int32_t GetPageMode();
  int32_t SetPageLayout(int32_t NewPageLayout);
  int32_t GetPageLayout();
  int32_t AddPageLabels(int32_t Start, int32_t Style, int32_t Offset, const std::u16string& Prefix);
  std::u16string GetPageLabel(int32_t Page);
  int32_t ClearPageLabels();

  // ------------------------------------------ outlines (TarnwickOutlines.cpp)
  //
  // Items are ids of the references through which their dictionaries are
  // reached: one item reached along two roads may carry two ids, which
  // CompareOutlines tells apart. Parent 0 is the root, made on first use.
  // Positions are in user units against the selected page.

  TTarnwickID NewOutline(TTarnwickID Parent, const std::u16string& Title, int32_t DestPage, double DestPosition);
  TTarnwickID NewStaticOutline(TTarnwickID Parent, const std::u16string& Title);
  int32_t OutlineCount();
  // 1-based, depth-first pre-order.
  TTarnwickID GetOutlineID(int32_t Index);
  TTarnwickID GetFirstOutline();
  TTarnwickID GetFirstChildOutline(TTarnwickID OutlineID);
  TTarnwickID GetNextOutline(TTarnwickID OutlineID);
  TTarnwickID GetPrevOutline(TTarnwickID OutlineID);
  TTarnwickID GetParentOutline(TTarnwickID OutlineID);
  std::u16string OutlineTitle(TTarnwickID OutlineID);
  int32_t SetOutlineTitle(TTarnwickID OutlineID, const std::u16string& NewTitle);
  int32_t SetOutlineColor(TTarnwickID OutlineID, double Red, double Green, double Blue);
  double GetOutlineColor(TTarnwickID OutlineID, int32_t ColorComponent);
  int32_t SetOutlineStyle(TTarnwickID OutlineID, int32_t SetItalic, int32_t SetBold);
  int32_t GetOutlineStyle(TTarnwickID OutlineID);
  int32_t OpenOutline(TTarnwickID OutlineID);
  int32_t CloseOutline(TTarnwickID OutlineID);
  // DestPage must name a page of the document; Zoom -1 Fit, -2 FitH, 0 to
  // 6400 XYZ at Zoom percent.
  int32_t SetOutlineDestination(TTarnwickID OutlineID, int32_t DestPage, double DestPosition);
  int32_t SetOutlineDestinationZoom(TTarnwickID OutlineID, int32_t DestPage, double DestPosition, int32_t Zoom);
  int32_t SetOutlineDestinationFull(TTarnwickID OutlineID, int32_t DestPage, int32_t Zoom, int32_t DestType,
                                    double Left, double Top, double Right, double Bottom);
  int32_t SetOutlineNamedDestination(TTarnwickID OutlineID, const std::u16string& DestName);
  // OpenPage and the coordinates belong to the other file and are stored as given.
  int32_t SetOutlineRemoteDestination(TTarnwickID OutlineID, const std::u16string& FileName, int32_t OpenPage,
                                      int32_t Zoom, int32_t DestType, double PntLeft, double PntTop, double PntRight,
                                      double PntBottom, int32_t NewWindow);
  int32_t SetOutlineOpenFile(TTarnwickID OutlineID, const std::u16string& FileName);
  int32_t SetOutlineWebLink(TTarnwickID OutlineID, const std::u16string& Link);
  int32_t SetOutlineJavaScript(TTarnwickID OutlineID, const std::u16string& JavaScript);
  std::u16string GetOutlineJavaScript(TTarnwickID OutlineID);
  std::u16string GetOutlineWebLink(TTarnwickID OutlineID);
  std::u16string GetOutlineOpenFile(TTarnwickID OutlineID);
  TTarnwickID GetOutlineDest(TTarnwickID OutlineID);
  TTarnwickID GetOutlineActionID(TTarnwickID OutlineID);
  int32_t GetOutlinePage(TTarnwickID OutlineID);
  int32_t CloneOutlineAction(TTarnwickID OutlineID);
  // 0 when the ids name the same item or the sibling lies below the item.
  int32_t MoveOutlineBefore(TTarnwickID OutlineID, TTarnwickID SiblingID);
  int32_t MoveOutlineAfter(TTarnwickID OutlineID, TTarnwickID SiblingID);
  int32_t RemoveOutline(TTarnwickID OutlineID);
  int32_t CompareOutlines(TTarnwickID FirstOutlineID, TTarnwickID SecondOutlineID);
  int32_t GetOutlineObjectNumber(TTarnwickID OutlineID);

  // ------------------------------ annotations and links (TarnwickAnnotations.cpp)
  //
  // On the selected page; indexes are 1-based positions in its Annots.
  // Property tags 101 to 134 name what an annotation holds (subtype,
  // contents, rectangle, flags, action entries, colour ...).

  int32_t AddLinkToPage(double Left, double Top, double Width, double Height, int32_t Page, double Position,
                        int32_t Options);
  int32_t AddLinkToWeb(double Left, double Top, double Width, double Height, const std::u16string& Link,
                       int32_t Options);
  int32_t AddLinkToFile(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                        int32_t Page, double Position, int32_t NewWindow, int32_t Options);
  int32_t AddLinkToLocalFile(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                             int32_t Options);
  int32_t AddLinkToJavaScript(double Left, double Top, double Width, double Height, const std::u16string& JavaScript,
                              int32_t Options);
  int32_t AddLinkToDestination(double Left, double Top, double Width, double Height, TTarnwickID DestID,
                               int32_t Options);
  int32_t AddLinkToEmbeddedFile(double Left, double Top, double Width, double Height, TTarnwickID EmbeddedFileID,
                                const std::u16string& Title, const std::u16string& Contents, int32_t IconType,
                                int32_t Transparency);
  int32_t AddNoteAnnotation(double Left, double Top, int32_t AnnotType, double PopupLeft, double PopupTop,
                            double PopupWidth, double PopupHeight, const std::u16string& Title,
                            const std::u16string& Contents, double Red, double Green, double Blue, int32_t Open);
  int32_t AddStampAnnotation(double Left, double Top, double Width, double Height, int32_t StampType,
                             const std::u16string& Title, const std::u16string& Contents, double Red, double Green,
                             double Blue, int32_t Options);
  int32_t AddTextMarkupAnnotation(int32_t MarkupType, double Left, double Top, double Width, double Height);
  int32_t AddSVGAnnotationFromFile(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                                   int32_t Options);
  int32_t AddU3DAnnotationFromFile(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                                   int32_t Options);
  int32_t AddSWFAnnotationFromFile(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                                   const std::u16string& Title, int32_t Options);
  int32_t AnnotationCount();
  int32_t GetAnnotIntProperty(int32_t Index, int32_t Tag);
  double GetAnnotDblProperty(int32_t Index, int32_t Tag);
  std::u16string GetAnnotStrProperty(int32_t Index, int32_t Tag);
  int32_t SetAnnotIntProperty(int32_t Index, int32_t Tag, int32_t NewValue);
  int32_t SetAnnotDblProperty(int32_t Index, int32_t Tag, double NewValue);
  int32_t SetAnnotStrProperty(int32_t Index, int32_t Tag, const std::u16string& NewValue);
  int32_t SetAnnotContents(int32_t Index, const std::u16string& NewContents);
  int32_t SetAnnotRect(int32_t Index, double Left, double Top, double Width, double Height);
  int32_t SetAnnotBorderColor(int32_t Index, double Red, double Green, double Blue);
  int32_t SetAnnotBorderStyle(int32_t Index, double Width, int32_t Style, double DashOn, double DashOff);
  int32_t SetMarkupAnnotStyle(int32_t Index, double Red, double Green, double Blue, double Transparency);
  int32_t GetAnnotQuadCount(int32_t Index);
  // Points 1 to 8 of quad QuadNumber: X1 Y1 .. X4 Y4, stored X4 Y4 X3 Y3 X1 Y1 X2 Y2.
  double GetAnnotQuadPoints(int32_t Index, int32_t QuadNumber, int32_t PointNumber);
  int32_t SetAnnotQuadPoints(int32_t Index, int32_t QuadNumber, double X1, double Y1, double X2, double Y2, double X3,
                             double Y3, double X4, double Y4);
  TTarnwickID GetAnnotDest(int32_t Index);
  TTarnwickID GetAnnotActionID(int32_t Index);
  int32_t DeleteAnnotation(int32_t Index);
  // 1 when entries that are no annotations were removed.
  int32_t CheckPageAnnots();
  std::u16string GetBaseURL();
  int32_t SetBaseURL(const std::u16string& NewBaseURL);

  // ------------------------ actions, destinations, scripts (TarnwickActions.cpp)

  // 0 string, 1 stream, 2 compressed stream; other values give mode 0.
  int32_t SetJavaScriptMode(int32_t JSMode);
  int32_t SetOpenActionJavaScript(const std::u16string& JavaScript);
  std::u16string GetOpenActionJavaScript();
  int32_t SetOpenActionMenu(const std::u16string& MenuItem);
  int32_t SetOpenActionDestination(int32_t OpenPage, int32_t Zoom);
  int32_t SetOpenActionDestinationFull(int32_t OpenPage, int32_t Zoom, int32_t DestType, double Left, double Top,
                                       double Right, double Bottom);
  TTarnwickID GetOpenActionDestination();
  int32_t RemoveOpenAction();
  int32_t SetPageActionMenu(const std::u16string& MenuItem);
  int32_t PageJavaScriptAction(const std::u16string& ActionType, const std::u16string& JavaScript);
  std::u16string GetPageJavaScript(const std::u16string& ActionType);
  int32_t DocJavaScriptAction(const std::u16string& ActionType, const std::u16string& JavaScript);
  std::u16string GetDocJavaScript(const std::u16string& ActionType);
  int32_t AddGlobalJavaScript(const std::u16string& PackageName, const std::u16string& JavaScript);
  std::u16string GetGlobalJavaScript(const std::u16string& PackageName);
  int32_t RemoveGlobalJavaScript(const std::u16string& PackageName);
  int32_t GlobalJavaScriptCount();
  std::u16string GlobalJavaScriptPackageName(int32_t Index);
  // Destination types 1 XYZ, 2 Fit, 3 FitH, 4 FitV, 5 FitR, 6 FitB, 7 FitBH, 8 FitBV.
  TTarnwickID NewDestination(int32_t DestPage, int32_t Zoom, int32_t DestType, double Left, double Top, double Right,
                             double Bottom);
  int32_t NewNamedDestination(const std::u16string& DestName, TTarnwickID DestID);
  TTarnwickID GetNamedDestination(const std::u16string& DestName);
  std::u16string GetDestName(TTarnwickID DestID);
  int32_t GetDestPage(TTarnwickID DestID);
  int32_t GetDestType(TTarnwickID DestID);
  // Value keys 1 left, 2 top, 3 bottom, 4 right, 5 zoom.
  double GetDestValue(TTarnwickID DestID, int32_t ValueKey);
  int32_t SetDestValue(TTarnwickID DestID, int32_t ValueKey, double NewValue);
  int32_t SetDestProperties(TTarnwickID DestID, int32_t Zoom, int32_t DestType, double Left, double Top, double Right,
                            double Bottom);
  std::u16string GetActionType(TTarnwickID ActionID);
  TTarnwickID GetActionDest(TTarnwickID ActionID);
  std::u16string GetActionURL(TTarnwickID ActionID);
  int32_t SetActionURL(TTarnwickID ActionID, const std::u16string& NewURL);

  // ------------------- attached files and custom data (TarnwickEmbeddedFiles.cpp)
  //
  // Files listed in the catalog's EmbeddedFiles name tree, 1-based by key.
  // Custom data: Location 1 the information dictionary, 2 the catalog.

  int32_t EmbedFile(const std::u16string& Title, const std::u16string& FileName, const std::u16string& MIMEType);
  TTarnwickID AddEmbeddedFile(const std::u16string& FileName, const std::u16string& MIMEType);
  int32_t AddFileAttachment(const std::u16string& Title, TTarnwickID EmbeddedFileID);
  int32_t EmbeddedFileCount();
  TTarnwickID GetEmbeddedFileID(int32_t Index);
  std::u16string GetEmbeddedFileStrProperty(int32_t Index, int32_t Tag);
  int32_t SetEmbeddedFileStrProperty(int32_t Index, int32_t Tag, const std::u16string& NewValue);
  int32_t GetEmbeddedFileIntProperty(int32_t Index, int32_t Tag);
  std::string GetEmbeddedFileContentToString(int32_t Index);
  int32_t GetEmbeddedFileContentToStream(int32_t Index, folio::TStream& OutStream);
  int32_t GetEmbeddedFileContentToFile(int32_t Index, const std::u16string& FileName);
  int32_t RemoveEmbeddedFile(int32_t Index);
  int32_t StoreCustomDataFromString(const std::u16string& Key, const std::string& NewValue, int32_t Location,
                                    int32_t Options);
  std::string RetrieveCustomDataToString(const std::u16string& Key, int32_t Location);
  int32_t StoreCustomDataFromFile(const std::u16string& Key, const std::u16string& FileName, int32_t Location,
                                  int32_t Options);
  int32_t RetrieveCustomDataToFile(const std::u16string& Key, const std::u16string& FileName, int32_t Location);

  // PDF objects of the selected document by id (TarnwickFrame.cpp): an id
  // is registered with the document as owner, so it dies with it. Nil for
  // an id of another kind or of another document.
  TTarnwickID IDForPDFObject(TPDFObject* Object);
  TPDFObject* PDFObjectForID(TTarnwickID ID) const;
  TPDFIndRef* IndRefForID(TTarnwickID ID) const;
  TPDFDictionary* DictionaryForID(TTarnwickID ID) const;

  // ---------------------------------------------------------- graphics

  // Paths; PathOptions 0 outline, 1 fill, 2 both, anything else neither.
  int32_t StartPath(double StartX, double StartY);
  int32_t MovePath(double NewX, double NewY);
  int32_t AddLineToPath(double EndX, double EndY);
  int32_t AddCurveToPath(double CtAX, double CtAY, double CtBX, double CtBY, double EndX, double EndY);
  int32_t AddArcToPath(double CenterX, double CenterY, double TotalAngle);
  int32_t ClosePath();
  int32_t DrawPath(int32_t PathOptions);
  int32_t DrawPathEvenOdd(int32_t PathOptions);
  int32_t SetClippingPath();
  int32_t SetClippingPathEvenOdd();

  // Shapes; DrawOptions as PathOptions. Arcs fill for 1, 2 and 3, outline
  // for 0, 2 and 3, and close their outline for 3.
  int32_t DrawLine(double StartX, double StartY, double EndX, double EndY);
  int32_t DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions);
  int32_t DrawRotatedBox(double Left, double Bottom, double Width, double Height, double Angle, int32_t DrawOptions);
  int32_t DrawRoundedBox(double Left, double Top, double Width, double Height, double Radius, int32_t DrawOptions);
  int32_t DrawCircle(double XPos, double YPos, double Radius, int32_t DrawOptions);
  int32_t DrawEllipse(double XPos, double YPos, double Width, double Height, int32_t DrawOptions);
  int32_t DrawArc(double XPos, double YPos, double Radius, double StartAngle, double EndAngle, int32_t Pie,
                  int32_t DrawOptions);
  int32_t DrawEllipticArc(double XPos, double YPos, double Width, double Height, double StartAngle, double EndAngle,
                          int32_t Pie, int32_t DrawOptions);

  // Line settings.
  int32_t SetLineWidth(double LineWidth);
  int32_t SetLineCap(int32_t LineCap);
  int32_t SetLineJoin(int32_t LineJoin);
  int32_t SetLineDash(double DashOn, double DashOff);
  int32_t SetLineDashEx(const std::u16string& DashValues);
  int32_t SetCustomLineDash(const std::u16string& DashPattern, double DashPhase);

  // Colours and paint. In PDF/A mode CMYK fills, separations and text
  // shaders are refused with 601 (the code is set, never cleared).
  int32_t SetFillColor(double Red, double Green, double Blue);
  int32_t SetFillColorCMYK(double C, double M, double Y, double K);
  int32_t SetLineColor(double Red, double Green, double Blue);
  int32_t SetLineColorCMYK(double C, double M, double Y, double K);
  int32_t AddSeparationColor(const std::u16string& ColorName, double C, double M, double Y, double K, int32_t Options);
  int32_t SetFillColorSep(const std::u16string& ColorName, double Tint);
  int32_t SetLineColorSep(const std::u16string& ColorName, double Tint);
  int32_t SetTextColorSep(const std::u16string& ColorName, double Tint);
  int32_t SetTextHighlightColorSep(const std::u16string& ColorName, double Tint);
  int32_t SetTextUnderlineColorSep(const std::u16string& ColorName, double Tint);
  int32_t NewRGBAxialShader(const std::u16string& ShaderName, double StartX, double StartY, double StartRed,
                            double StartGreen, double StartBlue, double EndX, double EndY, double EndRed,
                            double EndGreen, double EndBlue, int32_t Extend);
  int32_t SetFillShader(const std::u16string& ShaderName);
  int32_t SetLineShader(const std::u16string& ShaderName);
  int32_t SetTextShader(const std::u16string& ShaderName);
  int32_t SetFillTilingPattern(const std::u16string& PatternName);

  // Graphics states: Transparency 0 opaque to 100 invisible, BlendMode 0
  // to 15, the overprint flags and mode 0 or 1 each.
  int32_t SetTransparency(int32_t Transparency);
  int32_t SetBlendMode(int32_t BlendMode);
  int32_t SetOverprint(int32_t StrokingOverprint, int32_t OtherOverprint, int32_t OverprintMode);
  int32_t SaveState();
  int32_t LoadState();

  // ------------------------------------------------- file-level operations

  // Protect or unprotect a whole file without loading it; 1 when the new
  // file was written, else 0 with the error code, and no file left at the
  // output path (an existing one stays as it was).
  int32_t EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                      const std::u16string& Owner, const std::u16string& User, int32_t Strength, int32_t Permissions);
  int32_t DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                      const std::u16string& Password);
  // Named lists of file names (names compared without regard to case).
  int32_t AddToFileList(const std::u16string& ListName, const std::u16string& FileName);
  int32_t ClearFileList(const std::u16string& ListName);
  int32_t FileListCount(const std::u16string& ListName);
  // 1-based; empty out of range.
  std::u16string FileListItem(const std::u16string& ListName, int32_t Index);
  // Whole files merged without loading them: the second's pages after the
  // first's, with its fields and outline. 1 when merged, else 0; no output
  // is left behind on failure.
  int32_t MergeStreams(folio::TStream& FirstStream, folio::TStream& SecondStream, folio::TStream& OutputStream);
  int32_t MergeFiles(const std::u16string& FirstFileName, const std::u16string& SecondFileName,
                     const std::u16string& OutputFileName);
  // The number of files merged into the output, 0 when none was written.
  int32_t MergeFileList(const std::u16string& ListName, const std::u16string& OutputFileName);
  // Merges the usable files in one pass; the list ListName + "Result"
  // receives a status line per file.
  int32_t MergeFileListFast(const std::u16string& ListName, const std::u16string& OutputFileName);
  // A handle to 44 facts of the file (read with GetAnalysisInfo), 0 on failure.
  TTarnwickID AnalyseFile(const std::u16string& InputFileName, const std::u16string& Password);
  // 0-based item; empty for another handle or out of range.
  std::u16string GetAnalysisInfo(TTarnwickID AnalysisID, int32_t AnalysisItem);
  int32_t DeleteAnalysis(TTarnwickID AnalysisID);
  // The pages RangeList names into a new file; 1 when written, else 0.
  int32_t ExtractFilePages(const std::u16string& InputFileName, const std::u16string& Password,
                           const std::u16string& OutputFileName, const std::u16string& RangeList);
  std::u16string GetFileMetadata(const std::u16string& InputFileName, const std::u16string& Password);
  // Position 0 to 100 of the current sub-step, mapped onto the whole
  // operation; OnProgress hears a value only when it changed.
  void ReportProgress(int32_t Position);
  void ReportProgressDone();

  // ---------------------------------------------------- direct access
  //
  // Files opened for direct access (TarnwickDirectAccess.cpp): read and
  // changed object by object without loading them, then written whole or
  // as an update appended to the file. Handles name open files; page and
  // captured-page ids resolve only together with the handle of their file.
  // No unit or origin conversion: positions and sizes are PDF points.
  // Opening sets 401, 404, 409 or 411 on failure and never clears the code.

  TTarnwickID DAOpenFile(const std::u16string& InputFileName, const std::u16string& Password);
  TTarnwickID DAOpenFileReadOnly(const std::u16string& InputFileName, const std::u16string& Password);
  // The stream stays the caller's and must outlive the handle.
  TTarnwickID DAOpenFromStream(folio::TStream& InStream, const std::u16string& Password);
  int32_t DACloseFile(TTarnwickID FileHandle);
  // Whole files, all or nothing: 1 when written (the handle is then
  // closed); else 0 with 501 (unknown handle), 402 (the output cannot be
  // replaced, or is the input itself) or 403, and no output left behind.
  int32_t DASaveAsFile(TTarnwickID FileHandle, const std::u16string& OutputFileName);
  int32_t DASaveToStream(TTarnwickID FileHandle, folio::TStream& OutStream);
  // The changes appended as an update: 1 when appended (the handle is then
  // closed); 2 for a file open only for reading (nothing written, the
  // handle kept); 0 for an unknown handle or a failed write, which leaves
  // the file at its old length and the handle open.
  int32_t DAAppendFile(TTarnwickID FileHandle);

  int32_t DAGetObjectCount(TTarnwickID FileHandle);
  std::string DAGetObjectToString(TTarnwickID FileHandle, int32_t ObjectNumber);
  std::u16string DAGetInformation(TTarnwickID FileHandle, const std::u16string& Key);
  int32_t DASetInformation(TTarnwickID FileHandle, const std::u16string& Key, const std::u16string& NewValue);
  int32_t DARemoveUsageRights(TTarnwickID FileHandle);
  // 1 when some stream took its data from a file below RootPath.
  int32_t DAEmbedFileStreams(TTarnwickID FileHandle, const std::u16string& RootPath);
  int32_t DAGetFormFieldCount(TTarnwickID FileHandle);
  std::u16string DAGetFormFieldTitle(TTarnwickID FileHandle, int32_t FieldIndex);
  std::u16string DAGetFormFieldValue(TTarnwickID FileHandle, int32_t FieldIndex);

  int32_t DAGetPageCount(TTarnwickID FileHandle);
  TTarnwickID DAFindPage(TTarnwickID FileHandle, int32_t Page);
  TTarnwickID DANewPage(TTarnwickID FileHandle);
  int32_t DANewPages(TTarnwickID FileHandle, int32_t PageCount);
  int32_t DAHidePage(TTarnwickID FileHandle, TTarnwickID PageRef);
  // Options 0 before the target, anything else after it.
  int32_t DAMovePage(TTarnwickID FileHandle, TTarnwickID PageRef, TTarnwickID TargetPageRef, int32_t Options);
  double DAGetPageWidth(TTarnwickID FileHandle, TTarnwickID PageRef);
  double DAGetPageHeight(TTarnwickID FileHandle, TTarnwickID PageRef);
  int32_t DASetPageSize(TTarnwickID FileHandle, TTarnwickID PageRef, double PntWidth, double PntHeight);
  int32_t DAPageRotation(TTarnwickID FileHandle, TTarnwickID PageRef);
  int32_t DARotatePage(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Angle, int32_t Options);
  // BoxIndex 1 MediaBox to 5 ArtBox; Dimension 0 left to 5 bottom.
  double DAGetPageBox(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t BoxIndex, int32_t Dimension);
  int32_t DAHasPageBox(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t BoxIndex);
  int32_t DASetPageBox(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t BoxIndex, double X1, double Y1, double X2,
                       double Y2);
  std::string DAGetPageContentToString(TTarnwickID FileHandle, TTarnwickID PageRef);
  int32_t DAGetAnnotationCount(TTarnwickID FileHandle, TTarnwickID PageRef);

  TTarnwickID DACapturePage(TTarnwickID FileHandle, TTarnwickID PageRef);
  TTarnwickID DACapturePageEx(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options);
  int32_t DADrawCapturedPage(TTarnwickID FileHandle, TTarnwickID DACaptureID, TTarnwickID DestPageRef, double PntLeft,
                             double PntBottom, double PntWidth, double PntHeight);
  int32_t DADrawRotatedCapturedPage(TTarnwickID FileHandle, TTarnwickID DACaptureID, TTarnwickID DestPageRef,
                                    double PntLeft, double PntBottom, double PntWidth, double PntHeight, double Angle);

  // Pages of an open file through the page renderer and text collector, as
  // the file stands with its changes; the reason of a failure is kept in
  // LastRenderError. Options as RenderPageToStream.
  int32_t DARenderPageToStream(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options, double DPI,
                               folio::TStream& Target);
  std::string DARenderPageToString(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options, double DPI);
  // 1 when rendered, 0 when rendering fails; 2 when the file cannot be made.
  int32_t DARenderPageToFile(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options, double DPI,
                             const std::u16string& FileName);
  // The page's bitmap drawn on the recording canvas DC (metafile/EmfCanvas.h)
  // with the DC offsets and erase setting; 1 when drawn.
  int32_t DARenderPageToDC(TTarnwickID FileHandle, TTarnwickID PageRef, double DPI, intptr_t DC);
  // Options as GetPageText, positions in points from the bottom-left corner.
  std::u16string DAExtractPageText(TTarnwickID FileHandle, TTarnwickID PageRef, int32_t Options);
  // The images a page draws, as a list the file holds until released;
  // ImageIndex counts from 1, properties as GetImageIntProperty and
  // GetImageDblProperty, the corners in points in the page's own space.
  TTarnwickID DAGetPageImageList(TTarnwickID FileHandle, TTarnwickID PageRef);
  int32_t DAGetImageListCount(TTarnwickID FileHandle, TTarnwickID ImageListID);
  int32_t DAGetImageIntProperty(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex,
                                int32_t PropertyID);
  double DAGetImageDblProperty(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex, int32_t PropertyID);
  std::string DAGetImageDataToString(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex);
  int32_t DASaveImageDataToFile(TTarnwickID FileHandle, TTarnwickID ImageListID, int32_t ImageIndex,
                                const std::u16string& ImageFileName);
  int32_t DAReleaseImageList(TTarnwickID FileHandle, TTarnwickID ImageListID);

  // ------------------------------------------------- optional content
  //
  // Layers of the selected document (TarnwickOptionalContent.cpp): groups
  // are ids of the references that lead to them; configuration 1 is the
  // default, 2 and on the alternates. States: 1 on, 2 off, 3 unchanged.
  // Flags count as set only when exactly 1.

  // Raises the version to 1.5 when below; 0 without a catalog.
  TTarnwickID NewOptionalContentGroup(const std::u16string& GroupName);
  int32_t OptionalContentGroupCount();
  TTarnwickID GetOptionalContentGroupID(int32_t Index);
  std::u16string GetOptionalContentGroupName(TTarnwickID OptionalContentGroupID);
  int32_t SetOptionalContentGroupName(TTarnwickID OptionalContentGroupID, const std::u16string& NewGroupName);
  int32_t SetOptionalContentGroupVisible(TTarnwickID OptionalContentGroupID, int32_t Visible);
  int32_t GetOptionalContentGroupVisible(TTarnwickID OptionalContentGroupID);
  int32_t SetOptionalContentGroupPrintable(TTarnwickID OptionalContentGroupID, int32_t Printable);
  // Reads back what SetOptionalContentGroupPrintable wrote.
  int32_t GetOptionalContentGroupPrintable(TTarnwickID OptionalContentGroupID);
  int32_t DeleteOptionalContentGroup(TTarnwickID OptionalContentGroupID);
  int32_t SetImageOptional(TTarnwickID OptionalContentGroupID);
  int32_t SetCapturedPageOptional(TTarnwickID CaptureID, TTarnwickID OptionalContentGroupID);
  // Wraps the selected content stream in a marked-content sequence of the group.
  int32_t SetContentStreamOptional(TTarnwickID OptionalContentGroupID);

  int32_t GetOptionalContentConfigCount();
  int32_t GetOptionalContentConfigState(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID);
  int32_t SetOptionalContentConfigState(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID,
                                        int32_t NewState);
  int32_t GetOptionalContentConfigLocked(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID);
  int32_t SetOptionalContentConfigLocked(int32_t OptionalContentConfigID, TTarnwickID OptionalContentGroupID,
                                         int32_t NewLocked);
  // The configuration's Order flattened: items 1-based; type 0 other, 1
  // group, 2 label; level 1 at the top.
  int32_t GetOptionalContentConfigOrderCount(int32_t OptionalContentConfigID);
  int32_t GetOptionalContentConfigOrderItemType(int32_t OptionalContentConfigID, int32_t ItemIndex);
  TTarnwickID GetOptionalContentConfigOrderItemID(int32_t OptionalContentConfigID, int32_t ItemIndex);
  std::u16string GetOptionalContentConfigOrderItemLabel(int32_t OptionalContentConfigID, int32_t ItemIndex);
  int32_t GetOptionalContentConfigOrderItemLevel(int32_t OptionalContentConfigID, int32_t ItemIndex);

  // --------------------------------------------------------------- XFA
  //
  // The XML Forms Architecture data of the selected document's form
  // (TarnwickXFA.cpp); every method needs a form. A name beginning
  // "getxfa:" or "setxfa:" names a packet by the key that follows.

  std::u16string GetXFAFormFieldValue(const std::u16string& XFAFieldName);
  int32_t SetXFAFormFieldValue(const std::u16string& XFAFieldName, const std::u16string& NewValue);
  int32_t SetXFAFormFieldBorderWidth(const std::u16string& XFAFieldName, double BorderWidth);
  int32_t SetXFAFormFieldBorderColor(const std::u16string& XFAFieldName, double Red, double Green, double Blue);
  // 1 nonInteractive, 2 open, 3 protected, 4 readOnly.
  int32_t SetXFAFormFieldAccess(const std::u16string& XFAFieldName, int32_t NewAccess);
  // 1 visible, 2 invisible, 3 hidden.
  int32_t SetXFAFormFieldBorderPresence(const std::u16string& XFAFieldName, int32_t NewPresence);
  std::u16string GetXFAFormFieldNames(const std::u16string& Delimiter);
  // Names are read once per document and kept, also after the data change.
  int32_t GetXFAFormFieldCount();
  std::u16string GetXFAFormFieldName(int32_t Index);
  int32_t RemoveXFAEntries(int32_t Options);
  std::string GetXFAToString(int32_t Options);
  int32_t SetXFAFromString(const std::string& Source, int32_t Options);

  // -------------------------------------------------------- geospatial
  //
  // Viewports and LGI dictionaries of the selected page, measure and point
  // data dictionaries of the selected image (TarnwickGeospatial.cpp);
  // dictionaries are handed out by id. Positions are PDF points.

  int32_t GetPageViewPortCount();
  TTarnwickID GetPageViewPortID(int32_t Index);
  std::u16string GetViewPortName(TTarnwickID ViewPortID);
  TTarnwickID GetViewPortMeasureDict(TTarnwickID ViewPortID);
  TTarnwickID GetViewPortPtDataDict(TTarnwickID ViewPortID);
  double GetViewPortBBox(TTarnwickID ViewPortID, int32_t Dimension);
  int32_t AddLGIDictToPage(const std::u16string& DictContent);
  int32_t GetPageLGIDictCount();
  std::u16string GetPageLGIDictContent(int32_t DictIndex);
  int32_t DeletePageLGIDict(int32_t DictIndex);
  TTarnwickID GetImageMeasureDict();
  TTarnwickID GetImagePtDataDict();
  // Measure dictionaries: the Bounds, GPTS and LPTS number arrays, 1-based
  // items; the coordinate-system dictionaries GCS and DCS with their EPSG
  // and WKT. Coordinate-system, unit and dictionary-type codes have no
  // defined meaning: their getters answer 0 and their setters refuse.
  int32_t SetMeasureDictCoordinateSystem(TTarnwickID MeasureDictID, int32_t CoordinateSystemID);
  int32_t GetMeasureDictCoordinateSystem(TTarnwickID MeasureDictID);
  int32_t SetMeasureDictBoundsCount(TTarnwickID MeasureDictID, int32_t NewCount);
  int32_t SetMeasureDictGPTSCount(TTarnwickID MeasureDictID, int32_t NewCount);
  int32_t SetMeasureDictLPTSCount(TTarnwickID MeasureDictID, int32_t NewCount);
  int32_t GetMeasureDictBoundsCount(TTarnwickID MeasureDictID);
  int32_t GetMeasureDictGPTSCount(TTarnwickID MeasureDictID);
  int32_t GetMeasureDictLPTSCount(TTarnwickID MeasureDictID);
  int32_t SetMeasureDictBoundsItem(TTarnwickID MeasureDictID, int32_t ItemIndex, double NewValue);
  int32_t SetMeasureDictGPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex, double NewValue);
  int32_t SetMeasureDictLPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex, double NewValue);
  double GetMeasureDictBoundsItem(TTarnwickID MeasureDictID, int32_t ItemIndex);
  double GetMeasureDictGPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex);
  double GetMeasureDictLPTSItem(TTarnwickID MeasureDictID, int32_t ItemIndex);
  int32_t SetMeasureDictPDU(TTarnwickID MeasureDictID, int32_t LinearUnit, int32_t AreaUnit, int32_t AngularUnit);
  int32_t GetMeasureDictPDU(TTarnwickID MeasureDictID, int32_t UnitIndex);
  TTarnwickID GetMeasureDictGCSDict(TTarnwickID MeasureDictID);
  TTarnwickID GetMeasureDictDCSDict(TTarnwickID MeasureDictID);
  int32_t GetCSDictEPSG(TTarnwickID CSDictID);
  int32_t SetCSDictEPSG(TTarnwickID CSDictID, int32_t NewEPSG);
  std::u16string GetCSDictWKT(TTarnwickID CSDictID);
  int32_t SetCSDictWKT(TTarnwickID CSDictID, const std::u16string& NewWKT);
  int32_t GetCSDictType(TTarnwickID CSDictID);
  int32_t SetCSDictType(TTarnwickID CSDictID, int32_t NewDictType);

  // The file a direct-access handle names, and a page id of that file; nil
  // for anything else.
  TSmartPDFLink* OpenFileForID(TTarnwickID FileHandle) const;
  TPDFIndRef* DAPageForID(TSmartPDFLink& File, TTarnwickID PageRef) const;

  // ------------------------------------------------------------- fonts
  //
  // Adding a font selects it (at 12 points) and answers its handle; 0 when
  // no font results, the selection then unchanged. No font method sets the
  // last-error code.

  // StandardFontID 0 to 13: Courier ... ZapfDingbats.
  TTarnwickID AddStandardFont(int32_t StandardFontID);
  // An installed font by family name, optionally followed by " [Bold]",
  // " [Italic]" or " [BoldItalic]" and a code page in braces ("{1251}").
  // Embed 1 embeds it (refused when its licence forbids), 2 embeds it
  // anyway, anything else references it.
  TTarnwickID AddTrueTypeFont(const std::u16string& FontName, int32_t Embed);
  // An embedded subset (CID TrueType, Identity-H) of the distinct
  // characters of SubsetChars.
  TTarnwickID AddTrueTypeSubsettedFont(const std::u16string& FontName, const std::u16string& SubsetChars,
                                       int32_t Options);
  // A Type 3 font of the glyph outlines of at most 255 distinct characters;
  // CharsetIndex 1 to 19.
  TTarnwickID AddSubsettedFont(const std::u16string& FontName, int32_t CharsetIndex, const std::u16string& SubsetChars);
  // An embedded font from a TrueType or OpenType (CFF) font file.
  TTarnwickID AddTrueTypeFontFromFile(const std::u16string& FileName);
  TTarnwickID AddOpenTypeFontFromFile(const std::u16string& FileName, int32_t Options);
  TTarnwickID AddType1Font(const std::u16string& FileName);
  // CJKFontID 1 to 4 Japanese, 5 to 8 Korean (regular, bold, bold italic,
  // italic by the id's remainder of 4).
  TTarnwickID AddCJKFont(int32_t CJKFontID);

  // Selecting a font resets the text size to 12 points.
  int32_t SelectFont(TTarnwickID FontID);
  TTarnwickID SelectedFont();
  int32_t FontCount();
  TTarnwickID GetFontID(int32_t Index);  // 1-based
  std::u16string FontName();
  std::u16string FontReference();
  std::u16string FontFamily();
  // The font's kind plus 1; 0 without a selected font.
  int32_t FontType();
  int32_t FontSize();
  int32_t GetFontObjectNumber();
  int32_t HasFontResources();
  int32_t FindFonts();

  // Encodings: 1 MacRoman, 2 WinAnsi, 4 MacExpert, 0 and 5 none.
  int32_t SetFontEncoding(int32_t Encoding);
  int32_t GetFontEncoding();
  int32_t SetFontFlags(int32_t Fixed, int32_t Serif, int32_t Symbolic, int32_t Script, int32_t Italic, int32_t AllCap,
                       int32_t SmallCap, int32_t ForceBold);
  int32_t CharWidth(int32_t CharCode);
  int32_t SetCharWidth(int32_t CharCode, int32_t NewWidth);
  int32_t GetKerning(const std::u16string& CharPair);
  int32_t SetKerning(const std::u16string& CharPair, int32_t Adjustment);
  int32_t FontHasKerning();
  int32_t SaveFontToFile(const std::u16string& FileName);

  // 0 load kerning pairs, 1 load and kern text, 2 load none.
  int32_t UseKerning(int32_t Kern);
  int32_t CompressFonts(int32_t Compress);
  int32_t ReplaceFonts();

  // Font names a converted drawing never embeds (letter case ignored here).
  int32_t NoEmbedFontListAdd(const std::u16string& FontName);
  int32_t NoEmbedFontListCount();
  std::u16string NoEmbedFontListGet(int32_t Index);
  int32_t NoEmbedFontListRemoveIndex(int32_t Index);
  int32_t NoEmbedFontListRemoveName(const std::u16string& FontName);
  int32_t NoEmbedFontListRemoveAll();

  // Family names of the installed fonts of a character set: Options 0
  // quoted and joined by commas, 1 each followed by CR LF.
  std::u16string GetInstalledFontsByCharset(int32_t CharsetIndex, int32_t Options);
  std::u16string GetInstalledFontsByCodePage(int32_t CodePage, int32_t Options);
  std::u16string GetUnicodeCharactersFromEncoding(int32_t Encoding);

  // -------------------------------------------------------------- text
  //
  // Positions and lengths are in the document's units and origin; text
  // sizes are always points. Text is cleaned of the characters the selected
  // font cannot show. Drawing with no font selected first adds Helvetica.

  int32_t DrawText(double XPos, double YPos, const std::u16string& Text);
  // Angle 0 to 360 degrees, anticlockwise.
  int32_t DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& Text);
  int32_t DrawMultiLineText(double XPos, double YPos, const std::u16string& Delimiter, const std::u16string& Text);
  int32_t DrawRotatedMultiLineText(double XPos, double YPos, double Angle, const std::u16string& Delimiter,
                                   const std::u16string& Text);
  int32_t DrawWrappedText(double XPos, double YPos, double Width, const std::u16string& Text);
  // The number of lines kept; Options 0 to 5 (placement, first line only).
  int32_t DrawTextBox(double Left, double Top, double Width, double Height, const std::u16string& Text,
                      int32_t Options);
  int32_t DrawRotatedTextBox(double Left, double Top, double Width, double Height, double Angle,
                             const std::u16string& Text, int32_t Options);
  // Options 0, 1, 2, 100, 101, 102, 1000, 1001 or 1002.
  int32_t FitTextBox(double Left, double Top, double Width, double Height, const std::u16string& Text, int32_t Options);
  int32_t FitRotatedTextBox(double Left, double Top, double Width, double Height, double Angle,
                            const std::u16string& Text, int32_t Options);
  int32_t DrawSpacedText(double XPos, double YPos, double Spacing, const std::u16string& Text);
  // DrawOptions 0 clockwise, 1 counter-clockwise.
  int32_t DrawTextArc(double XPos, double YPos, double Radius, double Angle, const std::u16string& Text,
                      int32_t DrawOptions);
  int32_t AppendText(const std::u16string& Text);
  int32_t AppendSpace(double RelativeSpace);

  double GetTextWidth(const std::u16string& Text);
  double GetTextHeight();
  double GetTextAscent();
  double GetTextDescent();
  double GetTextBound(int32_t Edge);
  double GetTextSize();
  std::u16string GetWrappedText(double Width, const std::u16string& Delimiter, const std::u16string& Text);
  std::u16string GetWrappedTextBreakString(double Width, const std::u16string& Delimiter, const std::u16string& Text);
  double GetWrappedTextHeight(double Width, const std::u16string& Text);
  int32_t GetWrappedTextLineCount(double Width, const std::u16string& Text);

  int32_t SetTextSize(double TextSize);
  // 1 centre, 2 right, 3 justified, 4 force justified, 5 last justified,
  // anything else left.
  int32_t SetTextAlign(int32_t TextAlign);
  // 1 single, 2 double, 3 strikeout, 4 over, anything else none.
  int32_t SetTextUnderline(int32_t Underline);
  // 1 square, 2 rounded, anything else none.
  int32_t SetTextHighlight(int32_t Highlight);
  int32_t SetTextMode(int32_t TextMode);
  int32_t SetTextColor(double Red, double Green, double Blue);
  int32_t SetTextColorCMYK(double C, double M, double Y, double K);
  int32_t SetTextHighlightColor(double Red, double Green, double Blue);
  int32_t SetTextHighlightColorCMYK(double C, double M, double Y, double K);
  int32_t SetTextUnderlineColor(double Red, double Green, double Blue);
  int32_t SetTextUnderlineColorCMYK(double C, double M, double Y, double K);
  int32_t SetTextUnderlineDash(double DashOn, double DashOff);
  // DashPattern: numbers separated by blanks; anything else is refused.
  int32_t SetTextUnderlineCustomDash(const std::u16string& DashPattern, double DashPhase);
  int32_t SetTextUnderlineWidth(double UnderlineWidth);
  int32_t SetTextUnderlineDistance(double UnderlineDistance);
  int32_t SetTextSpacing(double Spacing);
  int32_t SetTextWordSpacing(double WordSpacing);
  int32_t SetTextCharSpacing(double CharSpacing);
  int32_t SetTextScaling(double ScalePercentage);
  int32_t SetTextRise(double Rise);
  int32_t ClearTextFormatting();
  int32_t SetBreakString(const std::u16string& NewBreakString);

  int32_t SaveStyle(const std::u16string& StyleName);
  int32_t ApplyStyle(const std::u16string& StyleName);
  int32_t RemoveStyle(const std::u16string& StyleName);

  // HTML-subset text in the document's four HTML fonts (Helvetica unless
  // set); the painter's text and graphics state is kept.
  int32_t DrawHTMLText(double Left, double Top, double Width, const std::u16string& HTMLText);
  std::u16string DrawHTMLTextBox(double Left, double Top, double Width, double Height, const std::u16string& HTMLText);
  double GetHTMLTextHeight(double Width, const std::u16string& HTMLText);
  double GetHTMLTextWidth(double MaxWidth, const std::u16string& HTMLText);
  int32_t GetHTMLTextLineCount(double Width, const std::u16string& HTMLText);
  int32_t SetHTMLNormalFont(const std::u16string& FontSet, TTarnwickID FontID);
  int32_t SetHTMLBoldFont(const std::u16string& FontSet, TTarnwickID FontID);
  int32_t SetHTMLItalicFont(const std::u16string& FontSet, TTarnwickID FontID);
  int32_t SetHTMLBoldItalicFont(const std::u16string& FontSet, TTarnwickID FontID);

  // ------------------------------------------- rendering, text, printing
  //
  // Pages are drawn by the page renderer (poppler through cairo) from the
  // bytes the selected document saves; both renderer ids use it. Options:
  // 0 BMP, 1 JPEG (JPEGQuality), 4 EPS, 5 PNG, 7 TIFF, 10 Group 4 TIFF;
  // the metafile, GIF and HTML5 outputs fail with a reason. Failures leave
  // their reason in LastRenderError. A DPI (times the render scale) that is
  // not above 0 or is above 4800 is refused before anything is drawn. The
  // page number is brought into range; the selected page stays selected.
  int32_t RenderPageToStream(double DPI, int32_t Page, int32_t Options, folio::TStream& Target);
  std::string RenderPageToString(double DPI, int32_t Page, int32_t Options);
  // 1 rendered, 2 the file cannot be created (nothing is left), 0 failed.
  int32_t RenderPageToFile(double DPI, int32_t Page, int32_t Options, const std::u16string& FileName);
  // Device contexts are the recording canvas, which cannot take a bitmap
  // yet: always 0 with the reason.
  int32_t RenderPageToDC(double DPI, int32_t Page, intptr_t DC);
  // TIFF outputs write one multi-page file; others one file per page, the
  // page number replacing "%p" or put before the extension.
  int32_t RenderDocumentToFile(double DPI, int32_t StartPage, int32_t EndPage, int32_t Options,
                               const std::u16string& FileName);
  int32_t SetRenderScale(double NewScale);
  double GetRenderScale() const { return FRenderScale; }
  // 1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox.
  int32_t SetRenderCropType(int32_t NewCropType);
  int32_t SetRenderDCOffset(int32_t NewOffsetX, int32_t NewOffsetY);
  int32_t SetRenderDCErasePage(int32_t NewErasePage);
  int32_t SelectRenderer(int32_t RendererID);
  int32_t SetCairoFileName(const std::u16string& FileName);
  int32_t SetGDIPlusFileName(const std::u16string& DLLFileName);
  int32_t SetGDIPlusOptions(int32_t OptionID, int32_t NewValue);
  std::u16string LastRenderError() const;

  // Text of the selected page: 0 to 2 the text of its layers and the forms
  // they draw (optional content read as absent, text off the page included,
  // no annotation or field appearance), plain, in reading order (no
  // extraction option applies); 3 to 8 over its media box as a viewer shows
  // it: 3 to 6 one line per phrase (3, 5) or word (4, 6): x, y, width, height
  // in the document's units and origin, font size, "text", and for 5 and 6
  // "the advance of each character"; 7 text lines; 8 raw text, in the order
  // the content draws it. Empty outside 0..8.
  std::u16string GetPageText(int32_t ExtractOptions);
  // Page Page of a file that is not loaded; 409 damaged, 404 password not
  // accepted, 401 any other failure.
  std::u16string ExtractFilePageText(const std::u16string& InputFileName, const std::u16string& Password, int32_t Page,
                                     int32_t Options);
  // The decoded content streams of page Page of a file, joined by line feeds.
  std::string ExtractFilePageContentToString(const std::u16string& InputFileName, const std::u16string& Password,
                                             int32_t Page);
  int32_t SetTextExtractionWordGap(double NewWordGap);
  int32_t SetTextExtractionOptions(int32_t OptionID, int32_t NewValue);
  int32_t SetTextExtractionArea(double Left, double Top, double Width, double Height);
  int32_t SetTextExtractionScaling(int32_t Options, double Horizontal, double Vertical);
  int32_t DASetTextExtractionWordGap(double NewWordGap);
  int32_t DASetTextExtractionOptions(int32_t OptionID, int32_t NewValue);
  int32_t DASetTextExtractionArea(double Left, double Top, double Width, double Height);
  int32_t DASetTextExtractionScaling(int32_t Options, double Horizontal, double Vertical);

  // Printing through the system's print service (CUPS). A printer is a
  // name the service lists or a custom printer made here.
  struct TTWKPrinter {
    std::string Name;                                           // the service's name, UTF-8
    std::vector<std::pair<std::string, std::string>> Settings;  // job options
  };
  int32_t PrintDocument(const std::u16string& PrinterName, int32_t StartPage, int32_t EndPage, int32_t Options);
  int32_t PrintDocumentToFile(const std::u16string& PrinterName, int32_t StartPage, int32_t EndPage, int32_t Options,
                              const std::u16string& FileName);
  int32_t PrintDocumentToPrinterObject(const TTWKPrinter& APrinter, int32_t StartPage, int32_t EndPage,
                                       int32_t Options);
  int32_t PrintOptions(int32_t PageScaling, int32_t AutoRotateCenter, const std::u16string& Title);
  std::u16string GetPrinterNames();
  std::u16string GetLatestPrinterNames();
  std::u16string GetDefaultPrinterName();
  std::u16string GetPrinterBins(const std::u16string& PrinterName);
  std::u16string GetPrinterMediaTypes(const std::u16string& PrinterName);
  // The printer's default job options as "name=value" words.
  std::string GetPrinterDevModeToString(const std::u16string& PrinterName);
  int32_t SetPrinterDevModeFromString(const std::string& Source);
  std::u16string NewCustomPrinter(const std::u16string& OriginalPrinterName);
  // Setting 1 copies (1 to 999), 2 orientation (1 portrait, 2 landscape),
  // 3 sides (0 one, 1 long edge, 2 short edge), 4 collate (0 or 1), 5
  // colour (0 monochrome, 1 colour); 0 for anything else.
  int32_t SetupCustomPrinter(const std::u16string& CustomPrinterName, int32_t Setting, int32_t NewValue);
  int32_t RequestPrinterStatus(int32_t StatusCommand);

  // ------------------------------------------------------------ barcodes
  //
  // Barcode 1 Code 39 (full ASCII), 2 EAN-13 (13 digits, the last the check
  // digit), 3 Code 128 (characters 32 to 126), 4 POSTNET (5, 9 or 11
  // digits), 5 Interleaved 2 of 5 (Options 1 and 3 append the check digit to
  // an odd count of digits); Options above 9 narrow the bars. The bars fill
  // the box's width, the text written under them; a text ending in "/RC",
  // "/RA" or "/RU" turns the code clockwise, anticlockwise or upside down.
  // 0 with 301 for a type and Options that do not go together, 302 for an
  // EAN-13 text that is not digits, 303 for a wrong check digit.
  int32_t DrawBarcode(double Left, double Top, double Width, double Height, const std::u16string& Text, int32_t Barcode,
                      int32_t Options);
  // The width at which each module is NominalWidth wide (for type 1 four
  // modules, for type 5 two); 0 for a text the type cannot take.
  double GetBarcodeWidth(double NominalWidth, const std::u16string& Text, int32_t Barcode);
  // Encoding 1 only; SymbolSize 0 (smallest) to 29.
  int32_t DrawDataMatrixSymbol(double Left, double Top, double ModuleSize, const std::u16string& Text, int32_t Encoding,
                               int32_t SymbolSize, int32_t Options);
  // Modules of 1 x 3 points.
  int32_t DrawPDF417Symbol(double Left, double Top, const std::u16string& Text, int32_t Options);
  // 20 tracking digits and 0, 5, 9 or 11 routing digits.
  int32_t DrawIntelligentMailBarcode(double Left, double Top, double BarWidth, double FullBarHeight,
                                     double TrackerHeight, double SpaceWidth, const std::u16string& BarcodeData,
                                     int32_t Options);

  // Moves every text object of the selected page into a new content stream
  // after one with the rest (TarnwickSplitText.cpp); the page is
  // compressed. 0 when its streams cannot be combined.
  int32_t SplitPageText(int32_t Options);

  // ------------------------------------------------------------- tables
  //
  // Tables of the selected document (TarnwickTables.cpp; layout in
  // pdf/content/Table.h): an id of another document's table, or of none,
  // answers 0. Rows and columns count from 1; sides (BorderIndex) are 0
  // all, 1 left, 2 top, 3 right, 4 bottom. Setters answer 1, or 0 for cells
  // outside the table.
  TTarnwickID CreateTable(int32_t RowCount, int32_t ColumnCount);
  // Draws whole rows from Top down within Height; the height used.
  double DrawTableRows(TTarnwickID TableID, double Left, double Top, double Height, int32_t FirstRow, int32_t LastRow);
  int32_t GetTableLastDrawnRow(TTarnwickID TableID);
  int32_t GetTableColumnCount(TTarnwickID TableID);
  int32_t GetTableRowCount(TTarnwickID TableID);
  int32_t InsertTableColumns(TTarnwickID TableID, int32_t Position, int32_t NewColumnCount);
  int32_t InsertTableRows(TTarnwickID TableID, int32_t Position, int32_t NewRowCount);
  int32_t AppendTableColumns(TTarnwickID TableID, int32_t NewColumnCount);
  int32_t AppendTableRows(TTarnwickID TableID, int32_t NewRowCount);
  int32_t MergeTableCells(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                          int32_t LastColumn);
  int32_t SetTableCellContent(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber,
                              const std::u16string& HTMLText);
  // Horizontal 0 left, 1 centre, 2 right, 3 justified, plus 10 x vertical
  // (0 top, 1 middle, 2 bottom).
  int32_t SetTableCellAlignment(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                int32_t LastColumn, int32_t NewCellAlignment);
  int32_t SetTableCellBackgroundColor(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                      int32_t LastColumn, double Red, double Green, double Blue);
  int32_t SetTableCellBackgroundColorCMYK(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                          int32_t LastColumn, double C, double M, double Y, double K);
  int32_t SetTableCellBorderColor(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                  int32_t LastColumn, int32_t BorderIndex, double Red, double Green, double Blue);
  int32_t SetTableCellBorderColorCMYK(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                      int32_t LastColumn, int32_t BorderIndex, double C, double M, double Y, double K);
  int32_t SetTableCellBorderWidth(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                  int32_t LastColumn, int32_t BorderIndex, double NewWidth);
  int32_t SetTableCellPadding(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                              int32_t LastColumn, int32_t BorderIndex, double NewPadding);
  int32_t SetTableCellTextColor(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                int32_t LastColumn, double Red, double Green, double Blue);
  int32_t SetTableCellTextColorCMYK(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                    int32_t LastColumn, double C, double M, double Y, double K);
  int32_t SetTableCellTextSize(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                               int32_t LastColumn, double NewTextSize);
  int32_t SetTableColumnWidth(TTarnwickID TableID, int32_t FirstColumn, int32_t LastColumn, double NewWidth);
  int32_t SetTableRowHeight(TTarnwickID TableID, int32_t FirstRow, int32_t LastRow, double NewHeight);
  int32_t SetTableBorderColor(TTarnwickID TableID, int32_t BorderIndex, double Red, double Green, double Blue);
  int32_t SetTableBorderColorCMYK(TTarnwickID TableID, int32_t BorderIndex, double C, double M, double Y, double K);
  int32_t SetTableBorderWidth(TTarnwickID TableID, int32_t BorderIndex, double NewWidth);
  int32_t SetTableThinBorders(TTarnwickID TableID, int32_t ThinBorders, double Red, double Green, double Blue);
  int32_t SetTableThinBordersCMYK(TTarnwickID TableID, int32_t ThinBorders, double C, double M, double Y, double K);
  // Tags: 1 content (text); 2 alignment, 3 rows and 4 columns a merged cell
  // covers (integers); 5 text size, and where the cell was last drawn: 101
  // left, 102 top, 103 width, 104 height; 130 to 133 border widths, 134 to
  // 137 paddings (numbers, in the caller's units).
  double GetTableCellDblProperty(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber, int32_t Tag);
  int32_t GetTableCellIntProperty(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber, int32_t Tag);
  std::u16string GetTableCellStrProperty(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber, int32_t Tag);

  // ------------------------------------------------------- file signing
  //
  // Signs InputFileName into OutputFileName (the same name signs in place)
  // with the certificate and key of a PKCS #12 or PEM file: an invisible
  // signature field of that name on page 1 (or the unsigned field of that
  // name, which shows the signer, date, reason and location when its
  // rectangle has an area; the form then asks viewers to keep appearances
  // as they are) and a detached CMS signature, SHA-256, appended as an
  // update, so that earlier signatures stay valid. 1 signed; 2 the input cannot be
  // read, 3 it is damaged, 4 its password is refused; 5 the key file cannot
  // be read, 6 it is neither PKCS #12 nor PEM, 7 its password is refused, 8
  // it holds no private key, 9 no certificate of that key; 10 the output
  // cannot be written; 11 signing failed; 12 no field name; 0 otherwise
  // (an encryption of unknown kind, a field of that name that is signed
  // already or holds no signature). An encrypted input stays encrypted with
  // its own keys. The output is written whole or not at all.
  int32_t SignFile(const std::u16string& InputFileName, const std::u16string& OpenPassword,
                   const std::u16string& SignatureFieldName, const std::u16string& OutputFileName,
                   const std::u16string& PFXFileName, const std::u16string& PFXPassword, const std::u16string& Reason,
                   const std::u16string& Location, const std::u16string& ContactInfo);
  int32_t TransformFile(const std::u16string& InputFileName, const std::u16string& Password,
                        const std::u16string& OutputFileName, int32_t TransformType, int32_t Options);
  TTarnwickID CheckFileCompliance(const std::u16string& InputFileName, const std::u16string& Password,
                                  int32_t ComplianceTest, int32_t Options);
  // ---------------------------------------- form fields (TarnwickFormFields*.cpp)
  //
  // A field is named by its 1-based number in the form's field list or, for
  // the methods that take one, by a sub-field id 0x55000000 + number x 256 +
  // sub index, which addresses the kid widget carrying that sub-name through
  // a temporary child freed before the call returns. An unresolved field
  // gives 0, 0.0 or empty; no method here sets the last-error code.

  int32_t FormFieldCount();
  int32_t FindFormFieldByTitle(const std::u16string& Title);
  int32_t NewFormField(const std::u16string& Title, int32_t FieldType);
  int32_t NewChildFormField(int32_t Index, const std::u16string& Title, int32_t FieldType);
  int32_t AddFormFieldSub(int32_t Index, const std::u16string& SubName);
  int32_t AddFormFieldChoiceSub(int32_t Index, const std::u16string& SubName, const std::u16string& DisplayName);
  int32_t GetFormFieldSubCount(int32_t Index);
  std::u16string GetFormFieldSubName(int32_t Index, int32_t SubIndex);
  std::u16string GetFormFieldSubDisplayName(int32_t Index, int32_t SubIndex);
  int32_t GetFormFieldSubTempIndex(int32_t Index, int32_t SubIndex);
  int32_t GetFormFieldKidCount(int32_t Index);
  int32_t FormFieldHasParent(int32_t Index);
  int32_t GetFormFieldObjectNumber(int32_t Index);
  int32_t GetFormFieldType(int32_t Index);
  std::u16string GetFormFieldTitle(int32_t Index);
  std::u16string GetFormFieldChildTitle(int32_t Index);
  int32_t SetFormFieldChildTitle(int32_t Index, const std::u16string& NewTitle);
  std::u16string GetFormFieldDescription(int32_t Index);
  int32_t SetFormFieldDescription(int32_t Index, const std::u16string& NewDescription);
  std::u16string GetFormFieldValue(int32_t Index);
  int32_t SetFormFieldValue(int32_t Index, const std::u16string& NewValue);
  std::u16string GetFormFieldValueByTitle(const std::u16string& Title);
  int32_t SetFormFieldValueByTitle(const std::u16string& Title, const std::u16string& NewValue);
  std::u16string GetFormFieldDefaultValue(int32_t Index);
  int32_t SetFormFieldDefaultValue(int32_t Index, const std::u16string& NewDefaultValue);
  int32_t GetFormFieldFlags(int32_t Index);
  int32_t SetFormFieldFlags(int32_t Index, int32_t NewFlags);
  int32_t GetFormFieldReadOnly(int32_t Index);
  int32_t GetFormFieldRequired(int32_t Index);
  int32_t GetFormFieldNoExport(int32_t Index);
  int32_t SetFormFieldReadOnly(int32_t Index, int32_t ReadOnly);
  int32_t SetFormFieldRequired(int32_t Index, int32_t Required);
  int32_t SetFormFieldNoExport(int32_t Index, int32_t NoExport);
  int32_t GetFormFieldTextFlags(int32_t Index, int32_t ValueKey);
  int32_t SetFormFieldTextFlags(int32_t Index, int32_t Multiline, int32_t Password, int32_t FileSelect,
                                int32_t DoNotSpellCheck, int32_t DoNotScroll);
  int32_t GetFormFieldComb(int32_t Index);
  int32_t SetFormFieldComb(int32_t Index, int32_t Comb);
  int32_t GetFormFieldChoiceType(int32_t Index);
  int32_t SetFormFieldChoiceType(int32_t Index, int32_t ChoiceType);
  int32_t GetFormFieldAnnotFlags(int32_t Index);
  int32_t SetFormFieldAnnotFlags(int32_t Index, int32_t NewFlags);
  int32_t GetFormFieldVisible(int32_t Index);
  int32_t GetFormFieldPrintable(int32_t Index);
  int32_t SetFormFieldVisible(int32_t Index, int32_t Visible);
  int32_t SetFormFieldPrintable(int32_t Index, int32_t Printable);
  double GetFormFieldBound(int32_t Index, int32_t Edge);
  int32_t SetFormFieldBounds(int32_t Index, double Left, double Top, double Width, double Height);
  int32_t GetFormFieldPage(int32_t Index);
  int32_t SetFormFieldPage(int32_t Index, int32_t NewPage);
  int32_t GetFormFieldTabOrder(int32_t Index);
  int32_t SetFormFieldTabOrder(int32_t Index, int32_t Order);
  int32_t SetFormFieldCalcOrder(int32_t Index, int32_t Order);
  int32_t GetFormFieldAlignment(int32_t Index);
  int32_t SetFormFieldAlignment(int32_t Index, int32_t Alignment);
  int32_t GetFormFieldMaxLen(int32_t Index);
  int32_t SetFormFieldMaxLen(int32_t Index, int32_t NewMaxLen);
  int32_t GetFormFieldRotation(int32_t Index);
  int32_t SetFormFieldRotation(int32_t Index, int32_t Angle);
  std::u16string GetFormFieldCaption(int32_t Index);
  int32_t SetFormFieldCaption(int32_t Index, const std::u16string& NewCaption);
  int32_t SetFormFieldIcon(int32_t Index, int32_t IconType, TTarnwickID CaptureID);
  int32_t SetFormFieldIconStyle(int32_t Index, int32_t Placement, int32_t Scale, int32_t ScaleType,
                                int32_t HorizontalShift, int32_t VerticalShift);
  int32_t SetFormFieldHighlightMode(int32_t Index, int32_t NewMode);
  int32_t SetFormFieldCheckStyle(int32_t Index, int32_t CheckStyle, int32_t Position);
  int32_t GetFormFieldBorderStyle(int32_t Index);
  int32_t SetFormFieldBorderStyle(int32_t Index, double Width, int32_t Style, double DashOn, double DashOff);
  double GetFormFieldBorderProperty(int32_t Index, int32_t PropKey);
  double GetFormFieldBorderColor(int32_t Index, int32_t ColorComponent);
  double GetFormFieldBackgroundColor(int32_t Index, int32_t ColorComponent);
  int32_t GetFormFieldBorderColorType(int32_t Index);
  int32_t GetFormFieldBackgroundColorType(int32_t Index);
  int32_t SetFormFieldBorderColor(int32_t Index, double Red, double Green, double Blue);
  int32_t SetFormFieldBackgroundColor(int32_t Index, double Red, double Green, double Blue);
  int32_t SetFormFieldBorderColorCMYK(int32_t Index, double C, double M, double Y, double K);
  int32_t SetFormFieldBackgroundColorCMYK(int32_t Index, double C, double M, double Y, double K);
  int32_t SetFormFieldBorderColorGray(int32_t Index, double Gray);
  int32_t SetFormFieldBackgroundColorGray(int32_t Index, double Gray);
  int32_t SetFormFieldBorderColorSep(int32_t Index, const std::u16string& ColorName, double Tint);
  int32_t SetFormFieldBackgroundColorSep(int32_t Index, const std::u16string& ColorName, double Tint);
  int32_t RemoveFormFieldBorderColor(int32_t Index);
  int32_t RemoveFormFieldBackgroundColor(int32_t Index);
  double GetFormFieldColor(int32_t Index, int32_t ColorComponent);
  int32_t SetFormFieldColor(int32_t Index, double Red, double Green, double Blue);
  int32_t SetFormFieldColorCMYK(int32_t Index, double C, double M, double Y, double K);
  int32_t SetFormFieldColorSep(int32_t Index, const std::u16string& ColorName, double Tint);
  double GetFormFieldTextSize(int32_t Index);
  int32_t SetFormFieldTextSize(int32_t Index, double NewTextSize);
  std::u16string GetFormFieldFontName(int32_t Index);
  int32_t SetFormFieldFont(int32_t Index, int32_t FontIndex);
  int32_t SetFormFieldStandardFont(int32_t Index, int32_t StandardFontID);
  int32_t GetFormFontCount();
  std::u16string GetFormFontName(int32_t FontIndex);
  int32_t AddFormFont(TTarnwickID FontID);
  int32_t SetNeedAppearances(int32_t NewValue);
  int32_t UpdateAppearanceStream(int32_t Index);
  int32_t RemoveAppearanceStream(int32_t Index);
  // A field without a usable appearance gets one drawn first; one that
  // still has none stays in the form and answers 0.
  int32_t FlattenFormField(int32_t Index);
  int32_t UpdateAndFlattenFormField(int32_t Index);
  int32_t DeleteFormField(int32_t Index);
  int32_t FormFieldJavaScriptAction(int32_t Index, const std::u16string& ActionType, const std::u16string& JavaScript);
  std::u16string GetFormFieldJavaScript(int32_t Index, const std::u16string& ActionType);
  int32_t FormFieldWebLinkAction(int32_t Index, const std::u16string& ActionType, const std::u16string& Link);
  std::u16string GetFormFieldWebLink(int32_t Index, const std::u16string& ActionType);
  int32_t SetFormFieldSubmitAction(int32_t Index, const std::u16string& ActionType, const std::u16string& Link);
  TTarnwickID GetFormFieldActionID(int32_t Index, const std::u16string& TriggerEvent);
  int32_t SetFormFieldOptional(int32_t Index, TTarnwickID OptionalContentGroupID);
  int32_t IsAnnotFormField(int32_t Index);
  int32_t AttachAnnotToForm(int32_t Index);

  // ------------------------------------------------ handles (internal)

  // The object's handle, registering it (as an object of Owner, nil for
  // one the facade owns) when it has no live entry; 0 for nil or when the
  // table is full.
  TTarnwickID IDForObject(TObject* Object, TPDFDocument* Owner = nullptr);
  // The live object a handle names, else nil.
  TObject* ObjectForID(TTarnwickID ID) const;
  // Typed lookups; each answers nil for a handle of another kind.
  TPDFDocument* DocumentForID(TTarnwickID ID) const;
  TPDFImage* ImageForID(TTarnwickID ID) const;
  TPDFCapturedPage* CapturedPageForID(TTarnwickID ID) const;
  // An image list of the selected document.
  TPDFImageList* ImageListForID(TTarnwickID ID) const;
  // Opens InputFileName for a file-page call and runs Use on its document
  // and page: 409 for a damaged file, 404 for a refused password, 401 when
  // it cannot be read or has no such page (then Use is not run).
  template <typename TResult, typename TUse>
  TResult WithFilePage(const std::u16string& InputFileName, const std::u16string& Password, int32_t Page, TUse&& Use);
  // A font of the selected document.
  TPDFFont* FontForID(TTarnwickID ID) const;
  // The number of handle-table entries, live or not.
  int32_t HandleCount() const { return static_cast<int32_t>(FIntCasts.size()); }

  // Coordinates: user units and origin of the selected document to PDF
  // points of its selected page, and back.
  double ToPointsX(double X);
  double ToPointsY(double Y);
  double ToPointsLength(double Value) const;
  double FromPointsX(double X);
  double FromPointsY(double Y);
  double FromPointsLength(double Value) const;

  // The selected document, its page tree and painter.
  TPDFDocument& SelectedDoc() const { return *FSelDoc; }
  TPDFPageTree& Tree() const;
  TPDFPainter& Painter() const;

  TTarnwickProgressEvent OnProgress;

private:
  // The facade's one exception trap: runs Operation and answers its result.
  // An exception raised inside makes the operation fail: it answers Failure
  // and, unless Code is teNone, sets the last-error code to Code. No
  // exception leaves the facade.
  template <typename TOperation, typename TResult = std::invoke_result_t<TOperation>>
  TResult Trap(TOperation&& Operation, std::type_identity_t<TResult> Failure, TTarnwickError Code = teNone) {
    try {
      return std::forward<TOperation>(Operation)();
    } catch (const std::exception&) {
      if (Code != teNone) FLastErrorCode = Code;
      return Failure;
    }
  }

  // Use(item) for the outline item OutlineID designates, run in the trap;
  // Missing when there is no such item or Use raises.
  template <typename TUse, typename TResult = std::invoke_result_t<TUse, TPDFIndRef*>>
  TResult ForOutline(TTarnwickID OutlineID, std::type_identity_t<TResult> Missing, TUse&& Use);
  // Links the item before (or after) its new sibling.
  int32_t MoveOutlineBeside(TTarnwickID OutlineID, TTarnwickID SiblingID, bool Before);
  // An adder's rectangle in points: X and Y its top left corner.
  struct TPointsBox {
    double X, Y, Width, Height;
  };
  TPointsBox ToPointsBox(double Left, double Top, double Width, double Height);
  // Runs Add(Tree(), Box) in the trap, the rectangle given in user units:
  // Add's answer (1 when it answers nothing), 0 when it raises.
  template <typename TAdd>
  int32_t AddInBox(double Left, double Top, double Width, double Height, TAdd&& Add);
  // AddInBox for an annotation whose content is FileName's bytes: Add also
  // gets them as a stream and the file's name without its folder; 0 when
  // the file cannot be read.
  template <typename TAdd>
  int32_t AddFileInBox(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                       TAdd&& Add);

  struct THandleEntry {
    TObject* Object = nullptr;
    TPDFDocument* Owner = nullptr;  // the document that frees the object; nil for the facade's own
    bool Live = true;
    bool RemoteDest = false;  // a GoToR action's destination: its page numbers name another file's pages
  };

  // Handles: entries never move; freed objects leave tombstones.
  void ForgetObject(const TObject* Object);
  void ForgetDocumentObjects(const TPDFDocument* Doc);
  bool HoldsDocument(const TPDFDocument* Doc) const;
  int32_t DocumentPosition(const TPDFDocument* Doc) const;

  // A blank document with the banner and dates, drawing through the painter.
  std::unique_ptr<TPDFDocument> MakeBlankDocument() const;
  // Appends Doc, selects it (and, for a new one, its page 1); its handle.
  TTarnwickID AdoptDocument(std::unique_ptr<TPDFDocument> Doc, bool SelectFirstPage);
  // The selected image and font after selecting Doc.
  void SelectDocumentResources();
  // Re-selects the selected font on the selected page (nothing without
  // one) at 12 points, then at KeptSize when that is above 0 (the size read
  // before the page or stream was selected, whose loading resets the
  // painter).
  void ReapplySelectedFont(double KeptSize);
  // Stamps ModDate unless the caller set it.
  void StampModDate();
  int32_t LoadDocument(const std::function<TTWKLoadResult(TPDFDocument&)>& Load);

  // Pages.
  int32_t AddPagesAt(int32_t StartPage, int32_t Count);
  int32_t CopyPagesFrom(TTarnwickID DocumentID, const std::u16string& RangeList, bool SortList, bool AllowDuplicates);
  int32_t ExtractRange(const std::string& RangeText, bool RemoveSource);
  bool SetPageSizeInPoints(double Width, double Height);

  // Security.
  // The selected document is in PDF/A mode.
  bool InPDFAMode() const;
  // What PDF/A forbids (device CMYK, separations, shaders) is refused in that
  // mode: true, with the last error tePDFAMode.
  bool RefusedInPDFAMode();

  // Graphics.
  // Registers the separation colour of that name on the selected page and
  // gives its resource name; false (with 601 in PDF/A mode) when there is
  // none to use.
  bool SeparationForDrawing(const std::u16string& ColorName, std::string& CSName);
  // The same for a shader's pattern.
  bool ShaderForDrawing(const std::u16string& ShaderName, std::string& CSName);

  // Fonts and text.
  // Registers a font the document just made, selects it and answers its
  // handle; 0 for nil.
  TTarnwickID AdoptFont(TPDFFont* Font);
  // With no font selected, or a document without fonts, Helvetica is added
  // and selected; false when that fails.
  bool EnsureSelectedFont();
  // The width of "W" in user units (0 without a selected font).
  double MinimumTextWidth();
  // Text without the characters the selected font cannot show; with a
  // delimiter, each piece between two is cleaned and the delimiters kept.
  std::u16string CleanText(const std::u16string& Text) const;
  std::u16string CleanTextAround(const std::u16string& Text, const std::u16string& Delimiter) const;
  // Runs an HTML render on the painter between saving and restoring its
  // whole state; Width in user units must be above 0.
  template <typename TRender>
  bool WithHTMLState(double Width, const std::u16string& HTMLText, bool Drawing, TRender&& Render);
  int32_t SetHTMLFontSlot(int32_t Slot, TTarnwickID FontID);

  // The canvas: the recording's device context (0 none) and the size asked for.
  uint32_t FMetafileCanvas = 0;
  int32_t FMetafileWidth = 0;
  int32_t FMetafileHeight = 0;
  // Ends the recording and places it, sized by DPI, on a new page of the
  // selected document or on page 1 of a new one.
  int32_t PlaceCanvas(double DPI, int32_t Options, bool NewDocument);
  // Rendering and printing.
  // The common set-up of a page rendering: the page brought into range, the
  // settings for DPI and Options; false (the reason kept) for a bad DPI.
  bool RenderSetup(double DPI, int32_t& Page, int32_t Options, TRenderSettings& Settings);
  // The settings every page rendering shares: DPI times the render scale,
  // the JPEG quality and the GDI+ options; false with the reason when the
  // scaled resolution is out of range.
  bool ScaledRenderSettings(double DPI, int32_t Options, TRenderSettings& Settings);
  // The recording canvas a caller's device context names; false (the reason
  // kept) for a value beyond the canvas handles' range.
  bool CanvasHandle(intptr_t DC, uint32_t& Canvas);
  // Renders through Render and writes what it gave to FileName all or
  // nothing, made before the render: the answers of RenderPageToFile.
  int32_t RenderToFile(const std::u16string& FileName, const std::function<bool(folio::TStream&)>& Render);
  // Writes Data to FileName all or nothing: 1 written; 0 when Data is empty
  // or the file cannot be written (an existing one is left as it was).
  int32_t SaveDataToFile(const std::string& Data, const std::u16string& FileName);
  // Runs Render with the selected page selected again afterwards.
  template <typename TRender>
  auto KeepingSelectedPage(TRender&& Render);
  // The printer a name stands for; false when the name is unknown.
  bool FindPrinter(const std::u16string& PrinterName, TTWKPrinter& Printer);
  int32_t SetExtractionOption(TTWKExtractionOptions& Target, int32_t OptionID, int32_t NewValue);
  int32_t SetExtractionScaling(TTWKExtractionOptions& Target, int32_t Options, double Horizontal, double Vertical);

  // Barcodes: Draw runs between saving and restoring the painter's state,
  // in black unless a fill colour was set; AddFont adds Helvetica first
  // when no font is selected.
  template <typename TDraw>
  int32_t DrawingBarcode(bool AddFont, TDraw&& Draw);

  // Tables: one of the selected document, else nil; Use runs on it
  // through the trap, Failure without one.
  TPDFTable* TableForID(TTarnwickID TableID) const;
  template <typename TResult, typename TUse>
  TResult WithTable(TTarnwickID TableID, TResult Failure, TUse&& Use);

  // Form fields.
  // A resolved field: the list's field object, or a temporary child that
  // the resolution owns and frees when it goes out of scope.
  struct TFieldRef {
    TPDFField* Field = nullptr;
    std::unique_ptr<TPDFField> Temp;
    explicit operator bool() const { return Field != nullptr; }
    TPDFField* operator->() const { return Field; }
    TPDFField& operator*() const { return *Field; }
  };
  // Field number Index, or with AllowSub also a sub-field id.
  TFieldRef ResolveField(int32_t Index, bool AllowSub);
  // Makes the form with its first font when the document has none; false
  // when there is still no form.
  bool EnsureForm();
  // A form without fonts gets one: the document's first font, or Helvetica
  // when the document has none.
  void AddFirstFormFont();
  // The form's first font key, adding Helvetica when the form has none.
  std::string FormFontKey();
  int32_t FlattenField(int32_t Index, bool Update);
  // The widgets on the selected page (fields and kids) turn back by
  // Rotation degrees: their MK rotation drops by it.
  void TurnPageFields(int32_t Rotation);
  int32_t SetFieldSeparation(int32_t Index, const std::u16string& ColorName, double Tint, int32_t Target);

  // Images.
  TTarnwickID AddImageFromData(folio::TStream& InStream, int32_t Options);
  // The selected image registered on the selected page; nil without one.
  TPDFImage* ImageForDrawing();

  // Documents and selection. FSelDoc always points into FDocs.
  std::vector<std::unique_ptr<TPDFDocument>> FDocs;
  TPDFDocument* FSelDoc = nullptr;
  TPDFImage* FSelImage = nullptr;
  TPDFFont* FSelFont = nullptr;
  int32_t FLastErrorCode = 0;

  // Progress of file-level operations: the current sub-step's share and
  // start, its piece of how many, and the last value reported.
  double FSubProgressScale = 1.0;
  int32_t FSubProgressOffset = 0;
  int32_t FSubProgressPiece = 1;
  int32_t FSubProgressCount = 1;
  int32_t FLastProgress = -1;

  // The handle table and, for live entries, the index of each object.
  std::vector<THandleEntry> FIntCasts;
  std::unordered_map<const TObject*, int32_t> FLiveHandles;

  // Documents whose selected content stream was chosen by
  // SelectContentStream or NewContentStream rather than by page selection.
  std::unordered_set<const TPDFDocument*> FChosenStreams;

  // List-valued results handed out by handle.
  std::vector<std::unique_ptr<TTarnwickStringList>> FStringLists;
  // Analyses handed out by handle, each of UTF-8 items.
  std::vector<std::unique_ptr<TTarnwickStringList>> FAnalysisInfo;
  // File lists by folded name: UTF-8 file names in the order added.
  struct TFileList {
    std::string Key;
    std::vector<std::string> Names;
  };
  std::vector<TFileList> FFileLists;
  TFileList* FindFileList(const std::u16string& ListName);
  // Progress of the merges through ReportProgress.
  TFileMergeProgress MergeProgress();
  void SetFileMergeError(TFileMergeResult Result);

  // Kerning: 0 load pairs and do not kern, 1 load and kern, 2 load none.
  int32_t FKernSupport = 0;
  std::vector<std::string> FNoEmbedFontList;

  std::u16string FTempPath;
  TGDIPlusSettings FGDIPlusSettings;
  int32_t FJPEGQuality = 75;
  std::string FCompatibility;
  int32_t FFindImagesMode = 1;
  uint32_t FPNGTransparencyColor = 0xFFFFFF;
  bool FHasPNGTransparency = false;

  // Rendering and printing settings and results.
  std::string FLastRenderError;
  double FRenderScale = 1.0;
  int32_t FRenderCropType = 2;
  int32_t FRenderDCOffsetX = 0;
  int32_t FRenderDCOffsetY = 0;
  bool FRenderDCErasePage = true;
  bool FUseCairo = false;
  std::u16string FCairoFileName;
  std::vector<std::string> FPrintTitles;
  struct TCustomPrinter {
    std::string Name;  // "TWKPrinter" and eight hexadecimal digits
    TTWKPrinter Printer;
  };
  std::vector<TCustomPrinter> FCustomPrinters;
  std::u16string FPrintToFile;
  std::string FPrinterDevMode;
  bool FPrinterStatusNeeded = false;
  bool FPrinterStartPaused = false;
  int32_t FPrinterJobID = 0;
  std::string FPrinterJobPrinterName;
  TTWKExtractionOptions FDATextExtractOptions;

  // Files open for direct access, in the order opened. A file over a
  // caller's stream keeps that stream; ReadOnly marks a file that cannot
  // take an appended update.
  struct TDAOpenFile {
    std::unique_ptr<TSmartPDFLink> Link;
    folio::TStream* Input = nullptr;
    std::string InputName;  // native name of an opened file, empty for a stream
    std::string Password;   // UTF-8, for the renderer
    bool ReadOnly = false;
    // The objects of the file handed out by id.
    std::unordered_set<const TObject*> Handed;
    // Those of them that are captured pages.
    std::unordered_set<const TObject*> Captures;
  };
  std::vector<std::unique_ptr<TDAOpenFile>> FOpenFiles;
  TDAOpenFile* OpenFileEntry(TTarnwickID FileHandle) const;
  TTarnwickID OpenLink(std::unique_ptr<TSmartPDFLink> Link, TDAOpenFile Entry);
  // The id of an object of the file, remembered as the file's.
  TTarnwickID DAObjectID(TDAOpenFile& File, TObject* Object);
  // Takes the file out of the list; its handle and every id of its objects
  // stop resolving.
  void CloseOpenFile(TSmartPDFLink* Link);
  // The captured-page reference of an id handed out for that file.
  TPDFIndRef* DACaptureForID(const TDAOpenFile& File, TTarnwickID CaptureID) const;
  // Runs Draw on the file's link with the destination page and captured
  // page the ids name; 0 when one does not resolve or Draw raises, else 1.
  int32_t DADrawCapture(TTarnwickID FileHandle, TTarnwickID DACaptureID, TTarnwickID DestPageRef,
                        const std::function<void(TSmartPDFLink&, TPDFIndRef* Dest, TPDFIndRef* Capture)>& Draw);
  TPDFImageList* DAImageListForID(TSmartPDFLink& File, TTarnwickID ImageListID) const;
  // Writes the whole file into Output with the header version given; false,
  // with nothing written, when the file's catalog cannot be read.
  bool WriteWholeFile(TSmartPDFLink& Link, folio::TStream& Output, const std::string& Version);
  // Runs Action on the XFA data of the selected document's form; Failure
  // without a form or when Action raises.
  template <typename TResult, typename TAction>
  TResult WithXFA(TResult Failure, TAction&& Action);
  // A measure or coordinate-system dictionary's number array.
  TPDFArray* MeasureArray(TTarnwickID DictID, std::string_view Key, bool Make);
};

// The class the program instantiates.
class TVeltranePDFLibrary0912 : public TTarnwick {
public:
  ~TVeltranePDFLibrary0912() override;
};

}  // namespace folio::pdf

#pragma once
// A stand-in for the PDF engine behind TPDFLibrary that writes every call
// it receives, with its arguments and result, into a log, and keeps just
// enough state to answer as the engine does: documents with pages, images
// with the pixel size of their JPEG data, fonts. Handles count from
// 0x58000000 as the engine's do. Saving writes a small marker file, so that
// output naming sees the files a run wrote.
//
// Log lines: "Name(arg, arg) = result"; numbers in their shortest exact
// form, texts in double quotes (UTF-8), streams as "jpeg WxH".
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/ImagePipeline.h"
#include "app/pdflib/PDFEngine.h"

namespace folio::test {

// What the log records; shared so that it outlives the engine.
struct TCallLog {
  std::mutex Lock;
  std::vector<std::string> Lines;
  // Replaced by "$DIR" in logged paths.
  std::string Folder;

  void Add(std::string Line);
  // The lines from First on, one per line.
  std::string Text(size_t First = 0);
  void Clear();
  size_t Size();
};

struct TEngineBehaviour {
  // NewDocument answers 0 from this call on (1-based; 0: never).
  int FailNewDocumentFrom = 0;
  // NewPage answers 0 from this call on (1-based; 0: never).
  int FailNewPageFrom = 0;
  // Fonts whose names AddTrueTypeFont and the subset operations refuse.
  std::set<std::u16string> MissingFonts;
  // AddTrueTypeSubsettedFont waits until Release() (registration tests).
  bool HoldSubsetFont = false;
  // Images of these pixel sizes ("WxH") are refused.
  std::set<std::string> RefusedImages;
  // LoadFromFile and LoadFromStream fail with this code.
  int LoadError = 401;
  // Called as each page is added (a Cancel clicked while the run makes
  // pages) and as each save begins (one clicked while the engine writes),
  // on the run's thread. A save whose stop is set then writes nothing and
  // answers 0, as the engine's does.
  std::function<void()> OnNewPage;
  std::function<void()> OnSave;
};

class TRecordingEngine : public folio::app::TPDFEngine {
public:
  TRecordingEngine(std::shared_ptr<TCallLog> Log, TEngineBehaviour Behaviour = {});
  ~TRecordingEngine() override;

  // With HoldSubsetFont: returns once the subset font call waits; Release
  // lets it go.
  void WaitUntilHeld();
  void Release();

  int32_t NewDocument() override;
  int32_t SelectDocument(int32_t DocumentID) override;
  int32_t SelectedDocument() override;
  int32_t RemoveDocument(int32_t DocumentID) override;
  int32_t DocumentCount() override;
  int32_t LoadFromFile(const std::u16string& FileName, const std::u16string& Password) override;
  int32_t LoadFromStream(folio::TStream& InStream, const std::u16string& Password) override;
  int32_t MergeDocument(int32_t DocumentID) override;
  uint32_t GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight) override;
  int32_t NewPageFromCanvasDC(double DPI, int32_t Options) override;
  int32_t SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop) override;
  int32_t LastErrorCode() override;
  int32_t NewPage() override;
  int32_t SelectPage(int32_t PageNumber) override;
  int32_t SelectedPage() override;
  int32_t PageCount() override;
  int32_t DeletePages(int32_t StartPage, int32_t PageCount) override;
  int32_t SpoolPage(int32_t PageNumber) override;
  int32_t SetOrigin(int32_t Origin) override;
  int32_t SetMeasurementUnits(int32_t MeasurementUnits) override;
  int32_t SetPageDimensions(double NewPageWidth, double NewPageHeight) override;
  int32_t AddImageFromStream(folio::TStream& InStream, int32_t Options) override;
  int32_t AddImageFromFile(const std::u16string& FileName, int32_t Options) override;
  int32_t SelectImage(int32_t ImageID) override;
  int32_t ImageCount() override;
  int32_t ImageWidth() override;
  int32_t ImageHeight() override;
  int32_t SetImageAsMask(int32_t MaskType) override;
  int32_t SetImageMaskFromImage(int32_t ImageID) override;
  int32_t ImageHorizontalResolution() override;
  int32_t ImageVerticalResolution() override;
  int32_t SetImageResolution(int32_t Horizontal, int32_t Vertical, int32_t Units) override;
  int32_t ClearImage(int32_t ImageID) override;
  int32_t ReleaseImage(int32_t ImageID) override;
  int32_t DrawImage(double Left, double Top, double Width, double Height) override;
  int32_t DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle) override;
  int32_t DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY) override;
  int32_t AddStandardFont(int32_t StandardFontID) override;
  int32_t AddTrueTypeFont(const std::u16string& FontName, int32_t Embed) override;
  int32_t AddTrueTypeFontFromFile(const std::u16string& FileName) override;
  int32_t AddTrueTypeSubsettedFont(const std::u16string& FontName, const std::u16string& SubsetChars,
                                   int32_t Options) override;
  int32_t AddSubsettedFont(const std::u16string& FontName, int32_t CharsetIndex,
                           const std::u16string& SubsetChars) override;
  int32_t AddCJKFont(int32_t CJKFontID) override;
  int32_t SelectFont(int32_t FontID) override;
  int32_t GetFontID(int32_t Index) override;
  int32_t FindFonts() override;
  int32_t SetFontEncoding(int32_t Encoding) override;
  int32_t SetTextSize(double TextSize) override;
  int32_t SetTextColor(double Red, double Green, double Blue) override;
  int32_t SetTextUnderline(int32_t Underline) override;
  int32_t SetTransparency(int32_t Transparency) override;
  int32_t DrawText(double XPos, double YPos, const std::u16string& Text) override;
  int32_t DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& Text) override;
  int32_t DrawHTMLText(double Left, double Top, double Width, const std::u16string& HTMLText) override;
  std::u16string DrawHTMLTextBox(double Left, double Top, double Width, double Height,
                                 const std::u16string& HTMLText) override;
  double GetHTMLTextWidth(double MaxWidth, const std::u16string& HTMLText) override;
  int32_t DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) override;
  int32_t DrawLine(double StartX, double StartY, double EndX, double EndY) override;
  std::u16string GetInformation(int32_t Key) override;
  int32_t SetInformation(int32_t Key, const std::u16string& NewValue) override;
  int32_t EncodePermissions(int32_t CanPrint, int32_t CanCopy, int32_t CanChange, int32_t CanAddNotes,
                            int32_t CanFillFields, int32_t CanCopyAccess, int32_t CanAssemble,
                            int32_t CanPrintFull) override;
  int32_t Encrypt(const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                  int32_t Permissions) override;
  int32_t EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                      const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                      int32_t Permissions) override;
  int32_t DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                      const std::u16string& Password) override;
  int32_t AddToFileList(const std::u16string& ListName, const std::u16string& FileName) override;
  int32_t ClearFileList(const std::u16string& ListName) override;
  int32_t FileListCount(const std::u16string& ListName) override;
  int32_t MergeFileList(const std::u16string& ListName, const std::u16string& OutputFileName) override;
  int32_t NewOutline(int32_t Parent, const std::u16string& Title, int32_t DestPage, double DestPosition) override;
  int32_t GetOutlineID(int32_t Index) override;

private:
  struct TImage {
    int32_t Handle;
    int Width;
    int Height;
  };
  struct TDocument {
    int32_t Handle = 0;
    int Pages = 1;
    int SelectedPage = 1;
    std::vector<TImage> Images;
    std::vector<int32_t> Fonts;
    std::u16string Information[7];
    std::vector<int32_t> Outlines;  // in the order made
  };

  int32_t Log(const std::string& Call, int32_t Result);
  std::string Path(const std::u16string& Name) const;
  TDocument* Selected();
  int32_t NewHandle() { return 0x58000000 + FNextIndex++; }
  TDocument MakeDocument() {
    TDocument doc;
    doc.Handle = NewHandle();
    return doc;
  }
  int32_t AddFont(const std::string& Call, const std::u16string& Name);

  std::shared_ptr<TCallLog> FLog;
  TEngineBehaviour FBehaviour;
  std::vector<TDocument> FDocuments;
  int32_t FSelected = 0;
  int32_t FSelectedImage = 0;
  int32_t FNextIndex = 0;
  int FNewDocumentCalls = 0;
  int FNewPageCalls = 0;
  int32_t FLastError = 0;
  std::mutex FHoldLock;
  std::condition_variable FHoldChanged;
  bool FHeld = false;
  bool FReleased = false;
};

// Text of a double in its shortest exact form.
std::string Num(double Value);
std::string Quoted(const std::u16string& Text);
// The pixel size of JPEG data; false when it is no JPEG.
bool JpegSize(const std::string& Data, int& Width, int& Height);
// JPEG data whose frame header claims Width x Height, its scans unchanged
// (a picture claiming more than it holds); Data as it is when it has none.
std::string WithJpegFrameSize(std::string Data, int Width, int Height);

// Pictures made up in memory: each path names a picture of a given size
// (and frame count for split files), or one that fails to load.
class TFakeImageSource : public folio::app::TImageSource {
public:
  struct TPicture {
    int Width = 100;
    int Height = 100;
    folio::app::TFrameEntry Entry = folio::app::TFrameEntry::Whole;
    int Frames = 1;          // for GifFrames and TiffPages
    int FrameWidthStep = 0;  // frame k is Width + k x step wide, to tell frames apart
    bool Fails = false;
    bool SizeUnknown = false;  // its header tells nothing before the load
    std::string Warning{};     // the reader's, for a picture read only in part
    bool Reducible = false;    // its reader decodes at 1/2, 1/4 and 1/8 (as JPEG's)
    int HeldScale = 1;         // its load holds, with its buffers, what a picture this many times its sides would
    int HoldMilliseconds = 0;  // how long its load holds its picture (for loads to overlap)
  };
  void Add(const std::u16string& Path, TPicture Picture) { FPictures.emplace_back(Path, Picture); }

  folio::app::TFilePlan Plan(const std::u16string& Path, bool SplitFrames) override;
  bool LoadFrame(const std::u16string& Path, const folio::app::TFilePlan& Plan, int Index,
                 folio::imaging::TPxBitmap& Bitmap, std::string& Error) override;
  // A Reducible picture at 1/Reduction of its size (sides rounded up).
  bool LoadFrameReduced(const std::u16string& Path, const folio::app::TFilePlan& Plan, int Index, int Reduction,
                        folio::imaging::TPxBitmap& Bitmap, std::string& Error) override;
  // The frame's size; its picture's 3 bytes a pixel (at each reduction too,
  // for a Reducible one).
  std::optional<folio::app::TFrameCost> FrameCost(const std::u16string& Path, const folio::app::TFilePlan& Plan,
                                                  int Index) override;
  // Frames loaded so far, whole or reduced.
  int Loads() const { return FLoads; }
  // How the last frame of Path was loaded: 1 whole, else the reduction; 0
  // when none was.
  int LoadedAt(const std::u16string& Path) const;
  // The most loads that held their pictures at once (HoldMilliseconds
  // lets them overlap).
  int MostHolding() const { return FMostHolding; }

private:
  const TPicture* Find(const std::u16string& Path) const;
  bool Fill(const std::u16string& Path, int Index, int Reduction, folio::imaging::TPxBitmap& Bitmap,
            std::string& Error);
  std::vector<std::pair<std::u16string, TPicture>> FPictures;
  std::atomic<int> FLoads = 0;
  std::atomic<int> FHolding = 0;
  std::atomic<int> FMostHolding = 0;
  mutable std::mutex FLoadedLock;
  std::vector<std::pair<std::u16string, int>> FLoaded;
};

}  // namespace folio::test

#pragma once
// TPDFLibrary: the program's only access to the PDF engine. It owns the
// engine, turns the program's strings, colours and enumerations into the
// engine's wide strings and integer codes, keeps the page settings and a
// default font, and publishes the paper, font and character-set tables.
//
// Apart from the conversions stated with each member, a method passes its
// arguments to the engine operation of the same meaning and answers the
// engine's result unchanged: no checks, no locks, no exceptions of its own.
// The wrapper and its engine are used by one thread at a time; only the
// CJK font registration thread may touch the engine beside its owner.
//
// One class over two files: PDFLib.cpp (documents, pages, images, text,
// information, security) and PDFLibFonts.cpp (fonts, character sets and the
// CJK font registration).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/pdflib/PDFEngine.h"
#include "imaging/io/pixeltypes.h"
#include "platform/Stream.h"

namespace folio::app {

using folio::imaging::TColor;

enum TPDFMeasurementUnits : uint8_t { pmuInchs, pmuCentimeters, pmuMillimeters };
enum TPDFPageOrientation : uint8_t { ppoPortrait, ppoLandscape };
enum TPDFOriginCoord : uint8_t { pocBottomLeft, pocTopLeft, pocTopRight, pocBottomRight };
enum TPDFTextUnderline : uint8_t { ptuNone, ptuSingle, ptuDouble, ptuStrikeout, ptuOver };
enum TPDFTextEncoding : uint8_t { pteStandard, pteMacRoman, pteWinAnsi, pteDeprecated, pteMacExpert, pteDoNotSpecify };
enum TPDFEncryptStrength : uint8_t { pes40bit, pes128RC4, pes128AES, pes256AES };
enum TExecuteStatus : uint8_t { esNone, esFailed, esSuccess, esWorking, esBusy };

// Width and height in the unit of PageMeasurementUnits.
struct TPageSize {
  double width = 0;
  double height = 0;
};

// A Windows character-set constant's name and value.
struct TCharSetRec {
  std::string_view Name;
  int ID = 0;
};

// The toolkit's font styles, as bits of TFont::Style (and of the style
// byte that profiles store).
// Mask types of SetImageAsMask.
constexpr int32_t kStencilMask = 1;
constexpr int32_t kSoftMask = 2;
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A toolkit font: what the watermark font dialog edits and the wrapper's
// font operations read.
// The toolkit's colour of window text, a system colour.
constexpr TColor clWindowText = 0xFF000008u;

struct TFont {
  std::u16string Name = u"Tahoma";
  int Size = 8;  // points
  TColor Color = clWindowText;
  uint8_t Style = 0;    // TFontStyle bits
  uint8_t Charset = 1;  // DEFAULT_CHARSET
  bool operator==(const TFont&) const = default;
};

// ---- The unit's tables

// Tried in this order when "Arial Unicode MS" is not installed.
extern const std::array<std::u16string_view, 9> FallbackFontNames;
// The paper sizes the page settings offer: names, and width "x" height in
// inches with two decimals. Row 9, "A4", is the default.
extern const std::array<std::u16string_view, 37> PaperNames;
extern const std::array<std::string_view, 37> PaperSizes;
// The engine's character-set indexes 1 to 19, in order.
extern const std::array<std::string_view, 19> CharsetShortNames;
// Character-set constant names and their code pages, searched in order.
extern const std::array<std::string_view, 18> CharsetConstNames;
extern const std::array<std::string_view, 18> CharsetCodePages;
// The Windows language identifiers of Chinese, Japanese, Korean and Vietnamese.
extern const std::array<int, 8> CJKLanguageIDs;
extern const std::array<TCharSetRec, 19> CharSetTable;
// The code-point ranges of the CJK subset font, in order.
struct TCharRange {
  int32_t First;
  int32_t Last;
};
extern const std::array<TCharRange, 19> CJKSubsetRanges;

// The family names of the installed fonts (the font service).
std::vector<std::u16string> SystemInstalledFontNames();

// The system's default language: its Windows language identifier (0 when
// the locale has none known here) and display name. The locale is the
// first of LC_ALL, LC_MESSAGES and LANG that is set.
int GetSystemLanguageName(std::u16string& Name);
// The same for a given locale name such as "zh_CN.UTF-8".
int LanguageOfLocale(std::string_view Locale, std::u16string& Name);
bool IsCJKSystemLanguage();
// Appends the code points First to Last to Text as UTF-16; nothing unless
// 0 <= First <= Last.
void AppendCharRange(int32_t First, int32_t Last, std::u16string& Text);

class TPDFLibrary;
// The registration thread's body; its exit code is the font handle.
int RegisterCJKFontThreadProc(TPDFLibrary* Wrapper);
// Whether the process-wide registration slot is taken (CJKThreadHandle).
bool CJKRegistrationPending();
// Whether the registration in the slot was asked to end (its wrapper is
// going, or CancelRegisterCJKFont).
bool CJKRegistrationCancelled();
// Waits for a registration thread and empties the slot, also after a run
// that ended without reporting (which otherwise keeps it for good).
void ResetCJKRegistration();

class TPDFLibrary {
public:
  using TInstalledFonts = std::function<std::vector<std::u16string>()>;

  // The engine (which holds one blank document) plus one more document, the
  // default document, which stays selected; then the default font.
  explicit TPDFLibrary(std::unique_ptr<TPDFEngine> Engine = MakeTarnwickEngine(),
                       const TInstalledFonts& InstalledFonts = SystemInstalledFontNames);
  // Cancels and waits for a registration thread this wrapper started, then
  // frees the engine with every open document.
  virtual ~TPDFLibrary();
  TPDFLibrary(const TPDFLibrary&) = delete;
  TPDFLibrary& operator=(const TPDFLibrary&) = delete;

  // ---- Documents
  int32_t NewDocument();
  int32_t SelectDocument(int32_t DocId);
  int32_t SelectedDocument();
  int32_t RemoveDocument(int32_t DocId);
  int32_t DocumentCount();
  // Once Stop (when given) is set, a save in progress ends before its next
  // object, answering 0 and leaving no file.
  int32_t SaveToFile(const std::u16string& filename, const std::atomic<bool>* Stop = nullptr);
  int32_t MergeDocument(int32_t docId);
  // 1 when the document was loaded (and selected); otherwise the engine's
  // error code (0 when it set none), after removing the selected document.
  int32_t LoadDocumentFile(const std::u16string& path, const std::u16string& pass);
  int32_t LoadDocumentStream(folio::TStream& Instream, const std::u16string& pass);

  // ---- The recording canvas: a device context of a square canvas (0 for a
  // size not above 0), then the drawing on a new page of the canvas size at
  // DPI pixels per inch.
  uint32_t GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight);
  int32_t NewPageFromCanvasDC(int32_t DPI, int32_t Options);

  // ---- Pages
  int32_t NewPage();
  int32_t SelectPage(int32_t PageId);
  int32_t SelectedPage();
  int32_t PageCount();
  int32_t DeletePages(int32_t StartPage, int32_t PageCount);
  // A finished page leaves memory for the engine's spool file.
  int32_t SpoolPage(int32_t PageNumber);
  int32_t SetOrigin(TPDFOriginCoord coord);

  // Inches send the engine's inch unit; centimetres and millimetres both
  // send millimetres (callers in centimetres pass millimetre values).
  TPDFMeasurementUnits GetPageMeasurementUnits() const { return FPageMeasurementUnits; }
  void SetPageMeasurementUnits(TPDFMeasurementUnits Value);
  // Stored, then sent to the selected page in the unit last set.
  TPageSize GetPageDimensions() const { return FPageSize; }
  void SetPageDimensions(const TPageSize& Value);
  // Kept for the caller; the wrapper never reads it.
  TPDFPageOrientation GetPageOrientation() const { return FPageOrientation; }
  void SetPageOrientation(TPDFPageOrientation Value) { FPageOrientation = Value; }

  // ---- Images
  int32_t AddImageFromFile(const std::u16string& filename);
  int32_t AddImageFromStream(folio::TStream& stream);
  int32_t GetImageCount();
  int32_t ReleaseImage(int32_t imageId);
  int32_t ClearImage(int32_t imageId);
  int32_t SelectImage(int32_t ImageId);
  int32_t ImageHorizontalResolution();
  int32_t ImageVerticalResolution();
  int32_t ImageWidth();
  int32_t ImageHeight();
  // Makes the selected image a mask of MaskType (kStencilMask, kSoftMask);
  // 0 when it cannot be one.
  int32_t SetImageAsMask(int32_t MaskType);
  // Gives the selected image the mask image MaskImageId; 0 when that is no mask.
  int32_t SetImageMaskFromImage(int32_t MaskImageId);
  // 72 to 300 is stored and applied to the selected image; other values
  // are ignored.
  int GetImageResolutionOfDPI() const { return FImageResolutionOfDPI; }
  void SetImageResolutionOfDPI(int Value);
  int32_t DrawImage(double left, double top, double width, double height);
  int32_t DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle);
  int32_t DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY);
  // Draws through the matrix of Angle degrees (with pi as 3.1415926) and no
  // translation; Left and Bottom are not used.
  int32_t DrawRotatedImage2(double left, double bottom, double angle);

  // ---- Fonts (PDFLibFonts.cpp)
  int32_t AddStandardFont(int32_t StandardFontId);
  int32_t AddCJKFont(int32_t CJKFontID);
  int32_t AddTruetypeFontFromFile(const std::u16string& filename);
  // The name as it stands.
  int32_t AddTrueTypeSubsettedFont(const std::u16string& fontName, const std::u16string& SubsetChars);
  // The name composed from the font, default code page "{1250}".
  int32_t AddTrueTypeSubsettedFont(const TFont& ft, const std::u16string& SubsetChars);
  // The name composed from the font, default code page "{1252}".
  int32_t AddTrueTypeFont(const TFont& ft, int32_t Embed);
  int32_t AddSubsettedFont(const TFont& ft, const std::u16string& SubsetChars);
  int32_t SelectFont(int32_t FontId);
  int32_t GetFontId(int32_t Index);
  int32_t GetFontCount();
  int32_t SetFontEncoding(TPDFTextEncoding Encoding);
  void RegisterDefaultFont();
  bool ThreadRegisterCJKFont();
  void CancelRegisterCJKFont();
  void NotifyRegisterThread(TExecuteStatus ExecuteStatus, int32_t fontID);
  void WaitThreadRegisterCJKFont();

  // "Name [Style] {CodePage}" as the engine's TrueType operations take it.
  static std::u16string ComposeFontName(const TFont& ft, std::u16string_view DefaultCodePage);
  // The name and engine character-set index of AddSubsettedFont.
  static std::u16string SubsettedFontName(const TFont& ft, int32_t& CharsetIndex);
  // The character set's constant name, empty for values without one.
  static std::string_view GetCharsetName(uint8_t charset);

  // ---- Text and graphics
  int32_t SetTextSize(double TextSize);
  // System colours are resolved to their RGB first.
  int32_t SetTextColor(TColor TextColor);
  int32_t SetTextUnderline(TPDFTextUnderline Underline);
  int32_t SetTransparency(int32_t trans);
  int32_t DrawText(double xPos, double yPos, const std::u16string& text);
  int32_t DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& text);
  int32_t DrawHtmlText(double xleft, double xtop, double xwidth, const std::u16string& htmlText);
  std::u16string DrawHtmlTextBox(double xleft, double xtop, double xwidth, double xheight,
                                 const std::u16string& htmltext);
  double GetHtmlTextWidth(double MaxWidth, const std::u16string& htmlText);
  int32_t DrawBox(double left, double top, double width, double height, int32_t drawOptions);
  int32_t DrawLine(double startX, double startY, double endX, double endY);

  // ---- Information and security
  std::u16string GetAuthor() { return GetInformationText(1); }
  void SetAuthor(const std::u16string& Value) { SetInformationText(1, Value); }
  std::u16string GetTitle() { return GetInformationText(2); }
  void SetTitle(const std::u16string& Value) { SetInformationText(2, Value); }
  std::u16string GetSubject() { return GetInformationText(3); }
  void SetSubject(const std::u16string& Value) { SetInformationText(3, Value); }
  std::u16string GetKeywords() { return GetInformationText(4); }
  void SetKeywords(const std::u16string& Value) { SetInformationText(4, Value); }
  std::u16string GetCreator() { return GetInformationText(5); }
  void SetCreator(const std::u16string& Value) { SetInformationText(5, Value); }
  std::u16string GetProducer() { return GetInformationText(6); }
  void SetProducer(const std::u16string& Value) { SetInformationText(6, Value); }
  int32_t EncodePermissions(bool CanPrint, bool CanCopy, bool CanChange, bool CanAddNotes, bool CanFillFields,
                            bool CanCopyAccess, bool CanAssemble, bool CanPrintFull);
  int32_t Encrypt(const std::u16string& Owner, const std::u16string& User, TPDFEncryptStrength strength,
                  int32_t permissions);
  int32_t EncryptFile(const std::u16string& sourcefile, const std::u16string& destfile, const std::u16string& Owner,
                      const std::u16string& User, TPDFEncryptStrength strength, int32_t permissions);
  int32_t DecryptFile(const std::u16string& sourcefile, const std::u16string& destfile, const std::u16string& password);
  // Named lists of PDF files merged in their order into one file.
  int32_t AddToFilelist(const std::u16string& listname, const std::u16string& filepath);
  int32_t ClearFilelist(const std::u16string& listname);
  int32_t GetFileListCount(const std::u16string& listname);
  int32_t MergeFileList(const std::u16string& listname, const std::u16string& outfilename);
  // Bookmarks: an item under Parent (0 the top level) leading to DestPage at
  // DestPosition in the page units and origin; the Index-th item (1-based).
  int32_t NewOutLine(int32_t Parent, const std::u16string& Title, int32_t DestPage, double DestPosition);
  int32_t GetOutLineID(int32_t Index);

  // ---- Default font and registration state
  const TFont& GetDefaultFont() const { return FDefaultFont; }
  void SetDefaultFont(const TFont& Value) { FDefaultFont = Value; }
  bool DefaultFontIsValid() const { return FDefaultFontValid; }
  int32_t DefaultFontID() const { return FDefaultFontID; }
  bool GetCJKFontEnabled() const { return FCJKFontEnabled; }
  void SetCJKFontEnabled(bool Value) { FCJKFontEnabled = Value; }
  const std::u16string& DefaultFontName() const { return FDefaultFontName; }
  int32_t DefaultDocumentID() const { return FDefaultDocumentID; }

private:
  friend int RegisterCJKFontThreadProc(TPDFLibrary* Wrapper);

  std::u16string GetInformationText(int32_t Key);
  void SetInformationText(int32_t Key, const std::u16string& Value);
  void ApplyMeasurementUnits(TPDFMeasurementUnits Value);
  void ApplyPageDimensions(const TPageSize& Value);
  int32_t AfterFailedLoad();
  void ChooseDefaultFont(const std::vector<std::u16string>& Installed);
  void JoinOwnRegistrationThread();

  std::unique_ptr<TPDFEngine> FPDFLib;
  TPDFMeasurementUnits FPageMeasurementUnits = pmuInchs;
  TPDFPageOrientation FPageOrientation = ppoPortrait;
  int FImageResolutionOfDPI = 0;
  TPageSize FPageSize;
  std::u16string FDefaultFontName;
  TFont FDefaultFont;
  // Written by the registration thread, read by the owner.
  std::atomic<bool> FDefaultFontValid = false;
  std::atomic<bool> FCJKFontEnabled = false;
  std::atomic<int32_t> FDefaultFontID = 0;
  int32_t FDefaultDocumentID = 0;
};

}  // namespace folio::app

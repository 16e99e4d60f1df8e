// The wrapper's engine in the program: every operation goes to the facade.
#include "app/pdflib/PDFEngine.h"
#include "pdf/api/Tarnwick.h"

namespace folio::app {
namespace {

// Implements TPDFEngine by handing each call to one FPDF object held by value, with the arguments
// in the same order and the result returned unchanged. Nothing is checked, cached or translated on
// the way, so an ID, a unit or a return code means whatever FPDF makes of it. Callers see the
// class only as a TPDFEngine, got from MakeTarnwickEngine, since its own name stays inside this
// unnamed namespace.
class TTarnwickEngine final : public TPDFEngine {
public:
  int32_t NewDocument() override { return FPDF.NewDocument(); }
  // The adapter remembers no selection. Calls such as NewPage and SaveToFile carry no document ID,
  // so the document they work on follows from state inside FPDF, and code that handles two
  // documents on one engine must mind the order of its calls.
  int32_t SelectDocument(int32_t DocumentID) override { return FPDF.SelectDocument(DocumentID); }
  int32_t SelectedDocument() override { return FPDF.SelectedDocument(); }
  int32_t RemoveDocument(int32_t DocumentID) override { return FPDF.RemoveDocument(DocumentID); }
  int32_t DocumentCount() override { return FPDF.DocumentCount(); }
  int32_t LoadFromFile(const std::u16string& FileName, const std::u16string& Password) override {
    return FPDF.LoadFromFile(FileName, Password);
  }
  // The stream stays the caller's: it comes by reference and the adapter neither stores nor closes
  // it.
  int32_t LoadFromStream(folio::TStream& InStream, const std::u16string& Password) override {
    return FPDF.LoadFromStream(InStream, Password);
  }
  int32_t MergeDocument(int32_t DocumentID) override { return FPDF.MergeDocument(DocumentID); }
  // Stop is passed on as it is, null included. It points to a const atomic, so this side can read
  // the flag but not set it, while another thread may change it during the save. The caller owns
  // the flag and must keep it alive at least until the call returns.
  int32_t SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop) override {
    return FPDF.SaveToFile(FileName, Stop);
  }
  // The code is read from FPDF at the moment of the call, so it has to be asked of the same engine
  // object whose operation failed.
  int32_t LastErrorCode() override { return FPDF.LastErrorCode(); }

  // The result is unsigned, unlike the int32_t of the neighbouring calls; kept in an int32_t, a
  // value above 2147483647 would turn negative.
  uint32_t GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight) override {
    return FPDF.GetCanvasDC(CanvasWidth, CanvasHeight);
  }
  // No canvas handle is passed in, so the canvas has to come from FPDF's own state. GetCanvasDC
  // and this call must therefore go to the same engine.
  int32_t NewPageFromCanvasDC(double DPI, int32_t Options) override { return FPDF.NewPageFromCanvasDC(DPI, Options); }

  int32_t NewPage() override { return FPDF.NewPage(); }
  int32_t SelectPage(int32_t PageNumber) override { return FPDF.SelectPage(PageNumber); }
  int32_t SelectedPage() override { return FPDF.SelectedPage(); }
  int32_t PageCount() override { return FPDF.PageCount(); }
  int32_t DeletePages(int32_t StartPage, int32_t Count) override { return FPDF.DeletePages(StartPage, Count); }
  int32_t SpoolPage(int32_t PageNumber) override { return FPDF.SpoolPage(PageNumber); }
  // Origin and units are forwarded as settings and the adapter converts no coordinates itself. The
  // drawing calls further down pass their numbers on raw.
  int32_t SetOrigin(int32_t Origin) override { return FPDF.SetOrigin(Origin); }
  int32_t SetMeasurementUnits(int32_t MeasurementUnits) override { return FPDF.SetMeasurementUnits(MeasurementUnits); }
  int32_t SetPageDimensions(double NewPageWidth, double NewPageHeight) override {
    return FPDF.SetPageDimensions(NewPageWidth, NewPageHeight);
  }

  int32_t AddImageFromStream(folio::TStream& InStream, int32_t Options) override {
    return FPDF.AddImageFromStream(InStream, Options);
  }
  int32_t AddImageFromFile(const std::u16string& FileName, int32_t Options) override {
    return FPDF.AddImageFromFile(FileName, Options);
  }
  int32_t SelectImage(int32_t ImageID) override { return FPDF.SelectImage(ImageID); }
  int32_t ImageCount() override { return FPDF.ImageCount(); }
  // The size and resolution queries take no image ID and so depend on state in FPDF, as the page
  // calls do.
  int32_t ImageWidth() override { return FPDF.ImageWidth(); }
  int32_t ImageHeight() override { return FPDF.ImageHeight(); }
  int32_t SetImageAsMask(int32_t MaskType) override { return FPDF.SetImageAsMask(MaskType); }
  int32_t SetImageMaskFromImage(int32_t ImageID) override { return FPDF.SetImageMaskFromImage(ImageID); }
  int32_t ImageHorizontalResolution() override { return FPDF.ImageHorizontalResolution(); }
  int32_t ImageVerticalResolution() override { return FPDF.ImageVerticalResolution(); }
  int32_t SetImageResolution(int32_t Horizontal, int32_t Vertical, int32_t Units) override {
    return FPDF.SetImageResolution(Horizontal, Vertical, Units);
  }
  int32_t ClearImage(int32_t ImageID) override { return FPDF.ClearImage(ImageID); }
  int32_t ReleaseImage(int32_t ImageID) override { return FPDF.ReleaseImage(ImageID); }
  int32_t DrawImage(double Left, double Top, double Width, double Height) override {
    return FPDF.DrawImage(Left, Top, Width, Height);
  }
  // The second argument is Bottom here but Top in DrawImage. Both are doubles, so the compiler
  // does not notice when one convention is used for the other call.
  int32_t DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle) override {
    return FPDF.DrawRotatedImage(Left, Bottom, Width, Height, Angle);
  }
  int32_t DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY) override {
    return FPDF.DrawImageMatrix(M11, M12, M21, M22, MDX, MDY);
  }

  int32_t AddStandardFont(int32_t StandardFontID) override { return FPDF.AddStandardFont(StandardFontID); }
  int32_t AddTrueTypeFont(const std::u16string& FontName, int32_t Embed) override {
    return FPDF.AddTrueTypeFont(FontName, Embed);
  }
  int32_t AddTrueTypeFontFromFile(const std::u16string& FileName) override {
    return FPDF.AddTrueTypeFontFromFile(FileName);
  }
  int32_t AddTrueTypeSubsettedFont(const std::u16string& FontName, const std::u16string& SubsetChars,
                                   int32_t Options) override {
    return FPDF.AddTrueTypeSubsettedFont(FontName, SubsetChars, Options);
  }
  // SubsetChars comes third here, after the charset index, but second in AddTrueTypeSubsettedFont.
  int32_t AddSubsettedFont(const std::u16string& FontName, int32_t CharsetIndex,
                           const std::u16string& SubsetChars) override {
    return FPDF.AddSubsettedFont(FontName, CharsetIndex, SubsetChars);
  }
  int32_t AddCJKFont(int32_t CJKFontID) override { return FPDF.AddCJKFont(CJKFontID); }
  int32_t SelectFont(int32_t FontID) override { return FPDF.SelectFont(FontID); }
  int32_t GetFontID(int32_t Index) override { return FPDF.GetFontID(Index); }
  int32_t FindFonts() override { return FPDF.FindFonts(); }
  int32_t SetFontEncoding(int32_t Encoding) override { return FPDF.SetFontEncoding(Encoding); }

  int32_t SetTextSize(double TextSize) override { return FPDF.SetTextSize(TextSize); }
  int32_t SetTextColor(double Red, double Green, double Blue) override { return FPDF.SetTextColor(Red, Green, Blue); }
  int32_t SetTextUnderline(int32_t Underline) override { return FPDF.SetTextUnderline(Underline); }
  int32_t DrawText(double XPos, double YPos, const std::u16string& Text) override {
    return FPDF.DrawText(XPos, YPos, Text);
  }
  int32_t DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& Text) override {
    return FPDF.DrawRotatedText(XPos, YPos, Angle, Text);
  }
  int32_t DrawHTMLText(double Left, double Top, double Width, const std::u16string& HTMLText) override {
    return FPDF.DrawHTMLText(Left, Top, Width, HTMLText);
  }
  // Returns a string, where DrawHTMLText returns an int32_t, so the result cannot be tested like a
  // numeric return code.
  std::u16string DrawHTMLTextBox(double Left, double Top, double Width, double Height,
                                 const std::u16string& HTMLText) override {
    return FPDF.DrawHTMLTextBox(Left, Top, Width, Height, HTMLText);
  }
  double GetHTMLTextWidth(double MaxWidth, const std::u16string& HTMLText) override {
    return FPDF.GetHTMLTextWidth(MaxWidth, HTMLText);
  }

  int32_t SetTransparency(int32_t Transparency) override { return FPDF.SetTransparency(Transparency); }
  int32_t DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) override {
    return FPDF.DrawBox(Left, Top, Width, Height, DrawOptions);
  }
  int32_t DrawLine(double StartX, double StartY, double EndX, double EndY) override {
    return FPDF.DrawLine(StartX, StartY, EndX, EndY);
  }

  std::u16string GetInformation(int32_t Key) override { return FPDF.GetInformation(Key); }
  int32_t SetInformation(int32_t Key, const std::u16string& NewValue) override {
    return FPDF.SetInformation(Key, NewValue);
  }
  // Eight flags of one type stand in a row, so two swapped arguments still compile. The order must
  // stay the same in TPDFEngine, here and in the forwarded call. The result has the type that
  // Encrypt and EncryptFile take as Permissions.
  int32_t EncodePermissions(int32_t CanPrint, int32_t CanCopy, int32_t CanChange, int32_t CanAddNotes,
                            int32_t CanFillFields, int32_t CanCopyAccess, int32_t CanAssemble,
                            int32_t CanPrintFull) override {
    return FPDF.EncodePermissions(CanPrint, CanCopy, CanChange, CanAddNotes, CanFillFields, CanCopyAccess, CanAssemble,
                                  CanPrintFull);
  }
  int32_t Encrypt(const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                  int32_t Permissions) override {
    return FPDF.Encrypt(Owner, User, Strength, Permissions);
  }
  // Four strings in a row again: input before output, then owner before user.
  int32_t EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                      const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                      int32_t Permissions) override {
    return FPDF.EncryptFile(InputFileName, OutputFileName, Owner, User, Strength, Permissions);
  }
  int32_t DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                      const std::u16string& Password) override {
    return FPDF.DecryptFile(InputFileName, OutputFileName, Password);
  }
  // The adapter keeps no lists. A list is known by its name inside FPDF, so filling, counting and
  // merging it must go through one engine.
  int32_t AddToFileList(const std::u16string& ListName, const std::u16string& FileName) override {
    return FPDF.AddToFileList(ListName, FileName);
  }
  int32_t ClearFileList(const std::u16string& ListName) override { return FPDF.ClearFileList(ListName); }
  int32_t FileListCount(const std::u16string& ListName) override { return FPDF.FileListCount(ListName); }
  int32_t MergeFileList(const std::u16string& ListName, const std::u16string& OutputFileName) override {
    return FPDF.MergeFileList(ListName, OutputFileName);
  }
  int32_t NewOutline(int32_t Parent, const std::u16string& Title, int32_t DestPage, double DestPosition) override {
    return FPDF.NewOutline(Parent, Title, DestPage, DestPosition);
  }
  int32_t GetOutlineID(int32_t Index) override { return FPDF.GetOutlineID(Index); }

private:
  // Created and destroyed with the engine, and its only data member. The adapter adds no lock, so
  // calls from several threads on one engine would reach this object unsynchronised.
  folio::pdf::TVeltranePDFLibrary0912 FPDF;
};

}  // namespace

// Each call builds a new engine with its own FPDF, and the caller owns it. The adapter shares
// nothing between two engines, so an ID should be used only with the engine that returned it.
std::unique_ptr<TPDFEngine> MakeTarnwickEngine() { return std::make_unique<TTarnwickEngine>(); }

}  // namespace folio::app

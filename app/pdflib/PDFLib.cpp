// TPDFLibrary: documents, pages, images, text, information and security,
// and the paper table.
#include "app/pdflib/PDFLib.h"

#include <cmath>

#include "imaging/io/numutils.h"

namespace folio::app {

// Hands documents, pages, images, text and security work on to the TPDFEngine held in FPDFLib,
// most methods being one call whose answer goes back unchanged. What is selected (document, page,
// image) lives in the engine, so the result of a call depends on the selecting calls made before
// it. The class itself records the default document, page unit, page size and image resolution.
// The other methods convert arguments to the engine's form, such as flags to 1 or 0 and colour
// bytes to fractions, or tidy up after a failed load. The two tables at the top describe paper
// formats.
const std::array<std::u16string_view, 37> PaperNames = {
    u"10x11",        u"10x14",        u"11x17",        u"12x11",        u"15x11",        u"6 3/4 Letter",
    u"9x11",         u"A2",           u"A3",           u"A4",           u"A5",           u"A6",
    u"B4(ISO)",      u"B5(ISO)",      u"B6(JIS)",      u"C size sheet", u"D size sheet", u"E size sheet",
    u"Executive",    u"Folio",        u"Ledger",       u"PRC 16K",      u"PRC 32K",      u"Quarto",
    u"Statement",    u"Super A",      u"Super B",      u"Tabloid",      u"Notepaper",    u"Envelope",
    u"Envelope #10", u"Envelope #11", u"Envelope #12", u"Envelope #14", u"Envelope #9",  u"Letter paper",
    u"Legal paper"};

// Width x height in inches, paired with PaperNames by index: entry 9 is "A4" there and
// "8.27x11.69" here. An entry added, removed or moved in one table needs the same change in the
// other, or later names get the wrong size.
const std::array<std::string_view, 37> PaperSizes = {
    "10.00x11.00", "10.00x14.00", "11.00x17.00", "12.00x11.00", "15.00x11.00", "3.62x6.50",   "9.00x11.00",
    "16.54x23.39", "11.69x16.54", "8.27x11.69",  "5.83x8.27",   "4.13x5.83",   "9.84x13.90",  "7.91x10.87",
    "5.04x7.17",   "17.00x22.00", "22.00x34.00", "34.00x44.00", "7.25x10.50",  "8.50x13.00",  "17.00x11.00",
    "7.40x10.24",  "5.12x7.24",   "8.46x10.83",  "5.50x8.50",   "8.94x14.02",  "12.01x19.17", "11.00x17.00",
    "8.50x11.00",  "4.33x9.06",   "4.12x9.50",   "4.50x10.37",  "4.75x11.00",  "5.00x11.50",  "3.87x8.87",
    "8.50x11.00",  "8.50x14.00"};

// Engine must not be null, since the body calls it at once.
TPDFLibrary::TPDFLibrary(std::unique_ptr<TPDFEngine> Engine, const TInstalledFonts& InstalledFonts)
    : FPDFLib(std::move(Engine)) {
  // The library opens a document of its own and keeps its handle, even when the engine already
  // starts with a blank one, as the program's engine does.
  FDefaultDocumentID = FPDFLib->NewDocument();
  // An empty InstalledFonts function cannot be called, so an empty list stands in for it and the
  // font choice still runs.
  ChooseDefaultFont(InstalledFonts ? InstalledFonts() : std::vector<std::u16string>{});
}

// The destructor body runs before the members are destroyed, so FPDFLib still exists during this
// call.
TPDFLibrary::~TPDFLibrary() { JoinOwnRegistrationThread(); }

// ------------------------------------------------------------- documents

int32_t TPDFLibrary::NewDocument() { return FPDFLib->NewDocument(); }
int32_t TPDFLibrary::SelectDocument(int32_t DocId) { return FPDFLib->SelectDocument(DocId); }
int32_t TPDFLibrary::SelectedDocument() { return FPDFLib->SelectedDocument(); }
int32_t TPDFLibrary::RemoveDocument(int32_t DocId) { return FPDFLib->RemoveDocument(DocId); }
int32_t TPDFLibrary::DocumentCount() { return FPDFLib->DocumentCount(); }
// Stop goes on as a pointer that the engine watches during the save, so the flag must outlive the
// call.
int32_t TPDFLibrary::SaveToFile(const std::u16string& filename, const std::atomic<bool>* Stop) {
  return FPDFLib->SaveToFile(filename, Stop);
}
int32_t TPDFLibrary::MergeDocument(int32_t docId) { return FPDFLib->MergeDocument(docId); }

uint32_t TPDFLibrary::GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight) {
  return FPDFLib->GetCanvasDC(CanvasWidth, CanvasHeight);
}

// Turns what was drawn on the context from GetCanvasDC into a page, so that call comes first. DPI
// is a whole number here and widened for the engine.
int32_t TPDFLibrary::NewPageFromCanvasDC(int32_t DPI, int32_t Options) {
  return FPDFLib->NewPageFromCanvasDC(static_cast<double>(DPI), Options);
}

// Answers the engine's nonzero result when the load succeeds and its last error code when it
// fails.
int32_t TPDFLibrary::LoadDocumentFile(const std::u16string& path, const std::u16string& pass) {
  // Noted before the load, because afterwards nothing would tell the caller's document from one
  // the load brought in.
  const int32_t before = FPDFLib->SelectedDocument();
  const int32_t result = FPDFLib->LoadFromFile(path, pass);
  if (result != 0) return result;
  // Read before RemoveDocument, so that the code reported is the one the load left.
  const int32_t error = FPDFLib->LastErrorCode();
  // Only a document the failed load left selected is removed: the one that
  // was selected before belongs to the caller.
  const int32_t selected = FPDFLib->SelectedDocument();
  // With document 1 selected before, a failed load that leaves 2 selected removes 2, and one that
  // leaves 1 selected removes nothing. Zero or less is not taken as a handle.
  if (selected > 0 && selected != before) FPDFLib->RemoveDocument(selected);
  return error;
}

// Follows the same steps and answers as LoadDocumentFile, with the selection noted first and the
// error code read before any removal.
int32_t TPDFLibrary::LoadDocumentStream(folio::TStream& Instream, const std::u16string& pass) {
  const int32_t before = FPDFLib->SelectedDocument();
  const int32_t result = FPDFLib->LoadFromStream(Instream, pass);
  if (result != 0) return result;
  const int32_t error = FPDFLib->LastErrorCode();
  const int32_t selected = FPDFLib->SelectedDocument();
  if (selected > 0 && selected != before) FPDFLib->RemoveDocument(selected);
  return error;
}

// ----------------------------------------------------------------- pages

int32_t TPDFLibrary::NewPage() { return FPDFLib->NewPage(); }
int32_t TPDFLibrary::SelectPage(int32_t PageId) { return FPDFLib->SelectPage(PageId); }
int32_t TPDFLibrary::SelectedPage() { return FPDFLib->SelectedPage(); }
int32_t TPDFLibrary::PageCount() { return FPDFLib->PageCount(); }
int32_t TPDFLibrary::SpoolPage(int32_t PageNumber) { return FPDFLib->SpoolPage(PageNumber); }
// Count is a number of pages, not the last page: StartPage 3 with Count 2 covers pages 3 and 4.
int32_t TPDFLibrary::DeletePages(int32_t StartPage, int32_t Count) { return FPDFLib->DeletePages(StartPage, Count); }
// The enum's own number reaches the engine, so its values must stay equal to the engine's origin
// codes.
int32_t TPDFLibrary::SetOrigin(TPDFOriginCoord coord) { return FPDFLib->SetOrigin(coord); }

void TPDFLibrary::SetPageMeasurementUnits(TPDFMeasurementUnits Value) {
  ApplyMeasurementUnits(Value);
  FPageMeasurementUnits = Value;
}

// Tells only the engine and leaves FPageMeasurementUnits alone; SetPageMeasurementUnits records
// the value itself. Every value but pmuInchs is sent as millimetres.
void TPDFLibrary::ApplyMeasurementUnits(TPDFMeasurementUnits Value) {
  // The engine's codes: 1 millimetres, 2 inches. It has no centimetres.
  FPDFLib->SetMeasurementUnits(Value == pmuInchs ? 2 : 1);
}

void TPDFLibrary::SetPageDimensions(const TPageSize& Value) { ApplyPageDimensions(Value); }

// Width and height go on unconverted, so they must be in the unit the engine was last given.
// FPageSize holds the last size asked for, whatever the engine answers.
void TPDFLibrary::ApplyPageDimensions(const TPageSize& Value) {
  FPageSize = Value;
  FPDFLib->SetPageDimensions(Value.width, Value.height);
}

// ---------------------------------------------------------------- images

int32_t TPDFLibrary::AddImageFromFile(const std::u16string& filename) { return FPDFLib->AddImageFromFile(filename, 0); }
int32_t TPDFLibrary::AddImageFromStream(folio::TStream& stream) { return FPDFLib->AddImageFromStream(stream, 0); }
int32_t TPDFLibrary::GetImageCount() { return FPDFLib->ImageCount(); }
int32_t TPDFLibrary::ReleaseImage(int32_t imageId) { return FPDFLib->ReleaseImage(imageId); }
int32_t TPDFLibrary::ClearImage(int32_t imageId) { return FPDFLib->ClearImage(imageId); }
// The size and resolution queries, the mask calls and the drawing calls below take no ID of the
// image they act on, so select it here first.
int32_t TPDFLibrary::SelectImage(int32_t ImageId) { return FPDFLib->SelectImage(ImageId); }
int32_t TPDFLibrary::ImageHorizontalResolution() { return FPDFLib->ImageHorizontalResolution(); }
int32_t TPDFLibrary::ImageVerticalResolution() { return FPDFLib->ImageVerticalResolution(); }
int32_t TPDFLibrary::ImageWidth() { return FPDFLib->ImageWidth(); }
int32_t TPDFLibrary::ImageHeight() { return FPDFLib->ImageHeight(); }
int32_t TPDFLibrary::SetImageAsMask(int32_t MaskType) { return FPDFLib->SetImageAsMask(MaskType); }
int32_t TPDFLibrary::SetImageMaskFromImage(int32_t MaskImageId) { return FPDFLib->SetImageMaskFromImage(MaskImageId); }

// Accepts 72 to 300, both included. For 301 it returns silently, leaving the recorded value and
// the engine as they were.
void TPDFLibrary::SetImageResolutionOfDPI(int Value) {
  if (Value < 72 || Value > 300) return;
  FImageResolutionOfDPI = Value;
  // Unit code 2: dots per inch.
  FPDFLib->SetImageResolution(Value, Value, 2);
}

int32_t TPDFLibrary::DrawImage(double left, double top, double width, double height) {
  return FPDFLib->DrawImage(left, top, width, height);
}

int32_t TPDFLibrary::DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle) {
  return FPDFLib->DrawRotatedImage(Left, Bottom, Width, Height, Angle);
}

int32_t TPDFLibrary::DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY) {
  return FPDFLib->DrawImageMatrix(M11, M12, M21, M22, MDX, MDY);
}

// Draws through a pure rotation matrix with scale 1 and offset 0, so neither position argument
// takes part.
int32_t TPDFLibrary::DrawRotatedImage2(double /*left*/, double /*bottom*/, double angle) {
  // Degrees to radians with pi taken as 3.1415926, the product a double.
  const double radians = angle * 0.017453292222222222;
  // An angle of 90 gives 1.5707963 radians and a matrix of about 0, -1, 1, 0.
  return FPDFLib->DrawImageMatrix(std::cos(radians), -std::sin(radians), std::sin(radians), std::cos(radians), 0, 0);
}

// ------------------------------------------------------ text and graphics

int32_t TPDFLibrary::SetTextSize(double TextSize) { return FPDFLib->SetTextSize(TextSize); }

int32_t TPDFLibrary::SetTextColor(TColor TextColor) {
  const folio::imaging::TRGB rgb = folio::imaging::ColorToTRGB(TextColor);
  // The engine takes fractions from 0 to 1: a component of 51 becomes 0.2. Dividing by 255.0 keeps
  // the division out of integers, which would cut everything below 255 to 0.
  return FPDFLib->SetTextColor(rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
}

int32_t TPDFLibrary::SetTextUnderline(TPDFTextUnderline Underline) { return FPDFLib->SetTextUnderline(Underline); }
int32_t TPDFLibrary::SetTransparency(int32_t trans) { return FPDFLib->SetTransparency(trans); }

int32_t TPDFLibrary::DrawText(double xPos, double yPos, const std::u16string& text) {
  return FPDFLib->DrawText(xPos, yPos, text);
}

int32_t TPDFLibrary::DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& text) {
  return FPDFLib->DrawRotatedText(XPos, YPos, Angle, text);
}

int32_t TPDFLibrary::DrawHtmlText(double xleft, double xtop, double xwidth, const std::u16string& htmlText) {
  return FPDFLib->DrawHTMLText(xleft, xtop, xwidth, htmlText);
}

std::u16string TPDFLibrary::DrawHtmlTextBox(double xleft, double xtop, double xwidth, double xheight,
                                            const std::u16string& htmltext) {
  return FPDFLib->DrawHTMLTextBox(xleft, xtop, xwidth, xheight, htmltext);
}

double TPDFLibrary::GetHtmlTextWidth(double MaxWidth, const std::u16string& htmlText) {
  return FPDFLib->GetHTMLTextWidth(MaxWidth, htmlText);
}

int32_t TPDFLibrary::DrawBox(double left, double top, double width, double height, int32_t drawOptions) {
  return FPDFLib->DrawBox(left, top, width, height, drawOptions);
}

int32_t TPDFLibrary::DrawLine(double startX, double startY, double endX, double endY) {
  return FPDFLib->DrawLine(startX, startY, endX, endY);
}

// ------------------------------------------------ information and security

std::u16string TPDFLibrary::GetInformationText(int32_t Key) { return FPDFLib->GetInformation(Key); }

// The engine's answer is dropped; GetInformationText can read the value back.
void TPDFLibrary::SetInformationText(int32_t Key, const std::u16string& Value) { FPDFLib->SetInformation(Key, Value); }

// The flags are matched by position alone. The engine takes eight plain integers, so two swapped
// ones would still compile and grant the wrong rights.
int32_t TPDFLibrary::EncodePermissions(bool CanPrint, bool CanCopy, bool CanChange, bool CanAddNotes,
                                       bool CanFillFields, bool CanCopyAccess, bool CanAssemble, bool CanPrintFull) {
  return FPDFLib->EncodePermissions(CanPrint ? 1 : 0, CanCopy ? 1 : 0, CanChange ? 1 : 0, CanAddNotes ? 1 : 0,
                                    CanFillFields ? 1 : 0, CanCopyAccess ? 1 : 0, CanAssemble ? 1 : 0,
                                    CanPrintFull ? 1 : 0);
}

// Owner comes before User, and both have the same type, so a mix-up compiles. The strength is
// passed as its number, which must remain the engine's code.
int32_t TPDFLibrary::Encrypt(const std::u16string& Owner, const std::u16string& User, TPDFEncryptStrength strength,
                             int32_t permissions) {
  return FPDFLib->Encrypt(Owner, User, strength, permissions);
}

int32_t TPDFLibrary::EncryptFile(const std::u16string& sourcefile, const std::u16string& destfile,
                                 const std::u16string& Owner, const std::u16string& User, TPDFEncryptStrength strength,
                                 int32_t permissions) {
  return FPDFLib->EncryptFile(sourcefile, destfile, Owner, User, strength, permissions);
}

int32_t TPDFLibrary::DecryptFile(const std::u16string& sourcefile, const std::u16string& destfile,
                                 const std::u16string& password) {
  return FPDFLib->DecryptFile(sourcefile, destfile, password);
}

// The engine keeps the lists, each under its name. To merge files, add each under one name, then
// give that name to MergeFileList; ClearFilelist first keeps earlier entries out.
int32_t TPDFLibrary::AddToFilelist(const std::u16string& listname, const std::u16string& filepath) {
  return FPDFLib->AddToFileList(listname, filepath);
}

int32_t TPDFLibrary::ClearFilelist(const std::u16string& listname) { return FPDFLib->ClearFileList(listname); }

int32_t TPDFLibrary::GetFileListCount(const std::u16string& listname) { return FPDFLib->FileListCount(listname); }

int32_t TPDFLibrary::MergeFileList(const std::u16string& listname, const std::u16string& outfilename) {
  return FPDFLib->MergeFileList(listname, outfilename);
}

// DestPosition is passed unconverted and read in the document's units and origin, so
// SetPageMeasurementUnits and SetOrigin affect where the bookmark leads.
int32_t TPDFLibrary::NewOutLine(int32_t Parent, const std::u16string& Title, int32_t DestPage, double DestPosition) {
  return FPDFLib->NewOutline(Parent, Title, DestPage, DestPosition);
}

int32_t TPDFLibrary::GetOutLineID(int32_t Index) { return FPDFLib->GetOutlineID(Index); }

}  // namespace folio::app

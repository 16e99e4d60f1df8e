/*
 * Plays a PDF engine and an image reader for tests, without building real PDFs or decoding real
 * pictures. An engine call is written to a shared log as one line of arguments and result, and the
 * caller gets that same result. Documents, pages, images, fonts and outlines are kept only as far
 * as later results depend on them, and page, image and font calls act on the document selected
 * last. Behaviour settings make chosen calls fail, run a hook or block until the test releases
 * them. The image source fills bitmaps with flat grey and keeps count of its loads, which may run
 * on several threads.
 */
#include "tests/app/support/RecordingEngine.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "imaging/io/loadallowance.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

namespace folio::test {

// ----------------------------------------------------------------- the log

void TCallLog::Add(std::string Line) {
  // The lock lets engines and tests on different threads share one log; a line goes in whole or
  // not at all.
  std::lock_guard lock(Lock);
  Lines.push_back(std::move(Line));
}

// Taking Size() before a step and passing it as First gives only the lines that step added. A
// First at or past the end gives an empty string, and a Clear() in between makes an earlier Size()
// meaningless.
std::string TCallLog::Text(size_t First) {
  std::lock_guard lock(Lock);
  std::string text;
  for (size_t i = First; i < Lines.size(); ++i) text.append(Lines[i]).append("\n");
  return text;
}

void TCallLog::Clear() {
  std::lock_guard lock(Lock);
  Lines.clear();
}

size_t TCallLog::Size() {
  std::lock_guard lock(Lock);
  return Lines.size();
}

std::string Num(double Value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
  return std::string(buffer, result.ptr);
}

// Quotes and line breaks inside the text are not escaped, so expected log lines must hold them as
// they are.
std::string Quoted(const std::u16string& Text) {
  std::string text = "\"";
  text += folio::pdf::WideToUTF8(Text);
  return text + "\"";
}

namespace {

std::string Hex(int32_t Value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(Value));
  return buffer;
}

// Handles print in hex, other results in decimal.
std::string Result(int32_t Value) { return (Value & 0x58000000) == 0x58000000 ? Hex(Value) : std::to_string(Value); }

// The separator depends on the text gathered so far, so an empty first part would leave no comma
// behind. Quoted() of an empty string is still two quote marks and keeps its place.
std::string Args(std::initializer_list<std::string> Parts) {
  std::string text;
  for (const std::string& part : Parts) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

}  // namespace

namespace {

// Where the frame header's height stands in JPEG data; 0 when it has none.
size_t JpegFrameSizeOffset(const std::string& Data) {
  // Plain char may be signed, and 0xFF would then compare as -1; the cast keeps byte values in
  // 0..255.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(Data[i]); };
  // JPEG data begins with the start-of-image marker FF D8. Returning 0 for "none" is unambiguous,
  // since a found offset is at least 7.
  if (Data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return 0;
  size_t i = 2;
  // At the top of each round i stands where a marker's FF should be, and four bytes must be left
  // for the marker and its length.
  while (i + 4 <= Data.size()) {
    if (byte(i) != 0xFF) return 0;
    const unsigned marker = byte(i + 1);
    // A marker may be preceded by extra FF fill bytes; moving on by one byte keeps the last FF as
    // the start of the marker.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const size_t length = byte(i + 2) << 8 | byte(i + 3);
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning), which carry no picture size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // The height follows the marker (2 bytes), the length (2) and the sample precision (1), hence
    // i + 5. The bound of i + 9 takes in the two bytes each of height and width that callers read
    // or write without a check of their own.
    if (frame && i + 9 <= Data.size()) return i + 5;
    // The length counts its own two bytes but not the marker. A segment at 2 with length 16 is
    // followed by the next marker at 20. Even a length of 0 moves i forward, so the loop ends.
    i += 2 + length;
  }
  return 0;
}

}  // namespace

// Width and Height are left untouched when there is no frame header. The height comes first in the
// data, high byte first: 00 60 00 C0 reads as height 96 and width 192.
bool JpegSize(const std::string& Data, int& Width, int& Height) {
  const size_t at = JpegFrameSizeOffset(Data);
  if (at == 0) return false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(Data[i]); };
  Height = byte(at) << 8 | byte(at + 1);
  Width = byte(at + 2) << 8 | byte(at + 3);
  return true;
}

// Only the four size bytes change, so the result claims a size that its coded picture data does
// not have. A width of 300 is stored as 01 2C; of larger values only the low 16 bits are kept.
// Data without a frame header comes back as it was.
std::string WithJpegFrameSize(std::string Data, int Width, int Height) {
  const size_t at = JpegFrameSizeOffset(Data);
  if (at == 0) return Data;
  Data[at] = static_cast<char>(Height >> 8);
  Data[at + 1] = static_cast<char>(Height);
  Data[at + 2] = static_cast<char>(Width >> 8);
  Data[at + 3] = static_cast<char>(Width);
  return Data;
}

// --------------------------------------------------------------- the engine

TRecordingEngine::TRecordingEngine(std::shared_ptr<TCallLog> Log, TEngineBehaviour Behaviour)
    : FLog(std::move(Log)), FBehaviour(std::move(Behaviour)) {
  // The engine starts with one blank document, selected.
  FDocuments.push_back(MakeDocument());
  FSelected = FDocuments.back().Handle;
}

// The line shows where in the order of calls the engine was destroyed. The log is held by shared
// pointer, so the test can still read it afterwards.
TRecordingEngine::~TRecordingEngine() { FLog->Add("~engine"); }

// Blocks until AddTrueTypeSubsettedFont has stopped on another thread, and returns at once if that
// has already happened. It needs HoldSubsetFont to be on, because nothing else here sets FHeld.
void TRecordingEngine::WaitUntilHeld() {
  std::unique_lock lock(FHoldLock);
  FHoldChanged.wait(lock, [&] { return FHeld; });
}

// FReleased changes under the lock so that the held thread cannot miss it between its check and
// its sleep. It stays set, so later subset fonts pass without stopping. Both kinds of waiter share
// one condition variable, hence notify_all.
void TRecordingEngine::Release() {
  std::lock_guard lock(FHoldLock);
  FReleased = true;
  FHoldChanged.notify_all();
}

// The one way out for calls with an integer result: it logs and returns the same value, so it can
// end a method. A result with all the bits of 0x58000000 set is printed in hex, and this takes in
// negative values such as -1, shown as 0xFFFFFFFF.
int32_t TRecordingEngine::Log(const std::string& Call, int32_t Result_) {
  FLog->Add(Call + " = " + Result(Result_));
  return Result_;
}

std::string TRecordingEngine::Path(const std::u16string& Name) const {
  std::string path = folio::WidePathToNative(Name);
  // With the folder set to /tmp/t1, the file /tmp/t1/out.pdf is logged as "$DIR/out.pdf", so
  // expected logs do not depend on the folder. Without the check for an empty folder, every path
  // would match and get the prefix.
  if (!FLog->Folder.empty() && path.compare(0, FLog->Folder.size(), FLog->Folder) == 0)
    path = "$DIR" + path.substr(FLog->Folder.size());
  return "\"" + path + "\"";
}

// Looked up by handle on each call, because adding or removing documents may move them; the
// pointer should not be kept across such a call. Callers must allow for null.
TRecordingEngine::TDocument* TRecordingEngine::Selected() {
  for (TDocument& doc : FDocuments)
    if (doc.Handle == FSelected) return &doc;
  return nullptr;
}

int32_t TRecordingEngine::NewDocument() {
  ++FNewDocumentCalls;
  // Calls are counted from 1, refused ones too: a setting of 2 lets the first through and refuses
  // the second and all later ones, and 0 refuses none. The blank document from the constructor
  // does not count. A refusal leaves the selection as it was.
  if (FBehaviour.FailNewDocumentFrom > 0 && FNewDocumentCalls >= FBehaviour.FailNewDocumentFrom)
    return Log("NewDocument()", 0);
  FDocuments.push_back(MakeDocument());
  FSelected = FDocuments.back().Handle;
  return Log("NewDocument()", FSelected);
}

int32_t TRecordingEngine::SelectDocument(int32_t DocumentID) {
  for (const TDocument& doc : FDocuments)
    if (doc.Handle == DocumentID) {
      FSelected = DocumentID;
      // Images belong to a document, so the drawing calls return 0 after this until an image is
      // added or selected again, even if the same document was selected.
      FSelectedImage = 0;
      return Log("SelectDocument(" + Hex(DocumentID) + ")", 1);
    }
  return Log("SelectDocument(" + Hex(DocumentID) + ")", 0);
}

int32_t TRecordingEngine::SelectedDocument() { return Log("SelectedDocument()", FSelected); }

int32_t TRecordingEngine::RemoveDocument(int32_t DocumentID) {
  for (size_t i = 0; i < FDocuments.size(); ++i) {
    if (FDocuments[i].Handle != DocumentID) continue;
    // The list never becomes empty: a blank document takes the place of the last one. It must be
    // added before the next line, which may need index 1.
    if (FDocuments.size() == 1) FDocuments.push_back(MakeDocument());
    // The selection moves to the document before the removed one, or to the one after it when the
    // first is removed. The handle is read before the erase, while the indices still fit.
    if (FSelected == DocumentID) FSelected = FDocuments[i == 0 ? 1 : i - 1].Handle;
    FDocuments.erase(FDocuments.begin() + static_cast<std::ptrdiff_t>(i));
    return Log("RemoveDocument(" + Hex(DocumentID) + ")", 1);
  }
  return Log("RemoveDocument(" + Hex(DocumentID) + ")", 0);
}

int32_t TRecordingEngine::DocumentCount() { return Log("DocumentCount()", static_cast<int32_t>(FDocuments.size())); }

// Loading always fails here; what a test can choose is the code that LastErrorCode() gives
// afterwards.
int32_t TRecordingEngine::LoadFromFile(const std::u16string& FileName, const std::u16string& Password) {
  FLastError = FBehaviour.LoadError;
  return Log("LoadFromFile(" + Args({Path(FileName), Quoted(Password)}) + ")", 0);
}

int32_t TRecordingEngine::LoadFromStream(folio::TStream&, const std::u16string& Password) {
  FLastError = FBehaviour.LoadError;
  return Log("LoadFromStream(stream, " + Quoted(Password) + ")", 0);
}

int32_t TRecordingEngine::MergeDocument(int32_t DocumentID) { return Log("MergeDocument(" + Hex(DocumentID) + ")", 0); }

// There is no canvas behind this engine, so callers always meet the result 0, here and in
// NewPageFromCanvasDC.
uint32_t TRecordingEngine::GetCanvasDC(int32_t CanvasWidth, int32_t CanvasHeight) {
  return static_cast<uint32_t>(
      Log("GetCanvasDC(" + std::to_string(CanvasWidth) + ", " + std::to_string(CanvasHeight) + ")", 0));
}

int32_t TRecordingEngine::NewPageFromCanvasDC(double DPI, int32_t Options) {
  return Log("NewPageFromCanvasDC(" + Num(DPI) + ", " + std::to_string(Options) + ")", 0);
}

int32_t TRecordingEngine::SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop) {
  // The hook runs before Stop is read, so a test can raise the flag inside it and see this very
  // call stop.
  if (FBehaviour.OnSave) FBehaviour.OnSave();
  // A stopped save returns before the file is opened, so an existing file is neither created anew
  // nor truncated.
  if (Stop && Stop->load()) return Log("SaveToFile(" + Path(FileName) + ") stopped", 0);
  std::ofstream out(folio::WidePathToNative(FileName), std::ios::binary | std::ios::trunc);
  out << "%PDF-1.4 recorded\n";
  // A stream that could not be opened, for instance in a missing folder, is in a failed state here
  // and gives the result 0.
  const bool written = static_cast<bool>(out);
  return Log("SaveToFile(" + Path(FileName) + ")", written ? 1 : 0);
}

int32_t TRecordingEngine::LastErrorCode() { return Log("LastErrorCode()", FLastError); }

int32_t TRecordingEngine::NewPage() {
  if (FBehaviour.OnNewPage) FBehaviour.OnNewPage();
  // The count runs over all documents and includes failed calls, so FailNewPageFrom is not a page
  // number: with 3, the third call fails even if it is the first for its document.
  ++FNewPageCalls;
  TDocument* doc = Selected();
  if (!doc || (FBehaviour.FailNewPageFrom > 0 && FNewPageCalls >= FBehaviour.FailNewPageFrom))
    return Log("NewPage()", 0);
  // The page goes to the end and becomes the selected one; its number, counted from 1, is the
  // result.
  doc->SelectedPage = ++doc->Pages;
  return Log("NewPage()", doc->Pages);
}

int32_t TRecordingEngine::SelectPage(int32_t PageNumber) {
  TDocument* doc = Selected();
  const bool ok = doc && PageNumber >= 1 && PageNumber <= doc->Pages;
  if (ok) doc->SelectedPage = PageNumber;
  return Log("SelectPage(" + std::to_string(PageNumber) + ")", ok ? 1 : 0);
}

int32_t TRecordingEngine::SelectedPage() {
  TDocument* doc = Selected();
  return Log("SelectedPage()", doc ? doc->SelectedPage : 0);
}

int32_t TRecordingEngine::PageCount() {
  TDocument* doc = Selected();
  return Log("PageCount()", doc ? doc->Pages : 0);
}

int32_t TRecordingEngine::DeletePages(int32_t StartPage, int32_t Count) {
  return Log("DeletePages(" + Args({std::to_string(StartPage), std::to_string(Count)}) + ")", 0);
}

int32_t TRecordingEngine::SpoolPage(int32_t PageNumber) {
  TDocument* doc = Selected();
  // The selected page is refused: with three pages and page 3 selected, SpoolPage(2) gives 1 and
  // SpoolPage(3) gives 0. Nothing is marked on the document, so the same page can be spooled
  // again.
  const bool ok = doc && PageNumber >= 1 && PageNumber <= doc->Pages && PageNumber != doc->SelectedPage;
  return Log("SpoolPage(" + std::to_string(PageNumber) + ")", ok ? 1 : 0);
}

int32_t TRecordingEngine::SetOrigin(int32_t Origin) { return Log("SetOrigin(" + std::to_string(Origin) + ")", 1); }

int32_t TRecordingEngine::SetMeasurementUnits(int32_t MeasurementUnits) {
  return Log("SetMeasurementUnits(" + std::to_string(MeasurementUnits) + ")", 1);
}

int32_t TRecordingEngine::SetPageDimensions(double NewPageWidth, double NewPageHeight) {
  return Log("SetPageDimensions(" + Args({Num(NewPageWidth), Num(NewPageHeight)}) + ")", 1);
}

int32_t TRecordingEngine::AddImageFromStream(folio::TStream& InStream, int32_t Options) {
  // The data is read from the start, wherever the caller left the position.
  InStream.SetPosition(0);
  const std::string data = InStream.ReadToEnd();
  int width = 0, height = 0;
  TDocument* doc = Selected();
  if (!doc || !JpegSize(data, width, height))
    return Log("AddImageFromStream(" + Args({"data", std::to_string(Options)}) + ")", 0);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string call = "AddImageFromStream(" + Args({"jpeg " + size, std::to_string(Options)}) + ")";
  // RefusedImages holds sizes written as in the log, such as "192x96". The check comes before
  // anything is stored, so a refusal leaves the earlier selected image in place.
  if (FBehaviour.RefusedImages.count(size)) return Log(call, 0);
  doc->Images.push_back({NewHandle(), width, height});
  // A new image is selected at once, without a call to SelectImage. Adding the same data twice
  // gives two images.
  FSelectedImage = doc->Images.back().Handle;
  return Log(call, FSelectedImage);
}

int32_t TRecordingEngine::AddImageFromFile(const std::u16string& FileName, int32_t Options) {
  return Log("AddImageFromFile(" + Args({Path(FileName), std::to_string(Options)}) + ")", 0);
}

// Only images of the selected document are found; an unknown handle leaves the selection
// unchanged.
int32_t TRecordingEngine::SelectImage(int32_t ImageID) {
  TDocument* doc = Selected();
  if (doc)
    for (const TImage& image : doc->Images)
      if (image.Handle == ImageID) {
        FSelectedImage = ImageID;
        return Log("SelectImage(" + Hex(ImageID) + ")", 1);
      }
  return Log("SelectImage(" + Hex(ImageID) + ")", 0);
}

int32_t TRecordingEngine::ImageCount() {
  TDocument* doc = Selected();
  return Log("ImageCount()", doc ? static_cast<int32_t>(doc->Images.size()) : 0);
}

int32_t TRecordingEngine::ImageWidth() {
  TDocument* doc = Selected();
  if (doc)
    for (const TImage& image : doc->Images)
      if (image.Handle == FSelectedImage) return Log("ImageWidth()", image.Width);
  return Log("ImageWidth()", 0);
}

int32_t TRecordingEngine::ImageHeight() {
  TDocument* doc = Selected();
  if (doc)
    for (const TImage& image : doc->Images)
      if (image.Handle == FSelectedImage) return Log("ImageHeight()", image.Height);
  return Log("ImageHeight()", 0);
}

int32_t TRecordingEngine::SetImageAsMask(int32_t MaskType) {
  return Log("SetImageAsMask(" + std::to_string(MaskType) + ")", FSelectedImage != 0 ? 1 : 0);
}

// ImageID is only compared with 0, not looked up among the document's images.
int32_t TRecordingEngine::SetImageMaskFromImage(int32_t ImageID) {
  return Log("SetImageMaskFromImage(" + Hex(ImageID) + ")", FSelectedImage != 0 && ImageID != 0 ? 1 : 0);
}

int32_t TRecordingEngine::ImageHorizontalResolution() { return Log("ImageHorizontalResolution()", 0); }
int32_t TRecordingEngine::ImageVerticalResolution() { return Log("ImageVerticalResolution()", 0); }

int32_t TRecordingEngine::SetImageResolution(int32_t Horizontal, int32_t Vertical, int32_t Units) {
  return Log(
      "SetImageResolution(" + Args({std::to_string(Horizontal), std::to_string(Vertical), std::to_string(Units)}) + ")",
      FSelectedImage != 0 ? 1 : 0);
}

int32_t TRecordingEngine::ClearImage(int32_t ImageID) { return Log("ClearImage(" + Hex(ImageID) + ")", 0); }
int32_t TRecordingEngine::ReleaseImage(int32_t ImageID) { return Log("ReleaseImage(" + Hex(ImageID) + ")", 0); }

// Success depends only on an image being selected; position and size are logged but not checked.
int32_t TRecordingEngine::DrawImage(double Left, double Top, double Width, double Height) {
  return Log("DrawImage(" + Args({Num(Left), Num(Top), Num(Width), Num(Height)}) + ")", FSelectedImage ? 1 : 0);
}

int32_t TRecordingEngine::DrawRotatedImage(double Left, double Bottom, double Width, double Height, double Angle) {
  return Log("DrawRotatedImage(" + Args({Num(Left), Num(Bottom), Num(Width), Num(Height), Num(Angle)}) + ")",
             FSelectedImage ? 1 : 0);
}

int32_t TRecordingEngine::DrawImageMatrix(double M11, double M12, double M21, double M22, double MDX, double MDY) {
  return Log("DrawImageMatrix(" + Args({Num(M11), Num(M12), Num(M21), Num(M22), Num(MDX), Num(MDY)}) + ")",
             FSelectedImage ? 1 : 0);
}

// Shared by the font calls that can succeed; Call is the finished text for the log. For "Arial
// [Bold]" the bracket stands at 6, and taking one off drops the space too, which leaves the family
// "Arial". One entry in MissingFonts therefore refuses every style of that family.
int32_t TRecordingEngine::AddFont(const std::string& Call, const std::u16string& Name) {
  TDocument* doc = Selected();
  // The family is the name up to its style or code-page part.
  const std::u16string family =
      Name.substr(0, Name.find_first_of(u"[{") == std::u16string::npos ? Name.size() : Name.find_first_of(u"[{") - 1);
  if (!doc || FBehaviour.MissingFonts.count(family)) return Log(Call, 0);
  doc->Fonts.push_back(NewHandle());
  return Log(Call, doc->Fonts.back());
}

// The made-up family "standard" lets a test refuse the standard fonts through MissingFonts as
// well.
int32_t TRecordingEngine::AddStandardFont(int32_t StandardFontID) {
  return AddFont("AddStandardFont(" + std::to_string(StandardFontID) + ")", u"standard");
}

int32_t TRecordingEngine::AddTrueTypeFont(const std::u16string& FontName, int32_t Embed) {
  return AddFont("AddTrueTypeFont(" + Args({Quoted(FontName), std::to_string(Embed)}) + ")", FontName);
}

int32_t TRecordingEngine::AddTrueTypeFontFromFile(const std::u16string& FileName) {
  return Log("AddTrueTypeFontFromFile(" + Path(FileName) + ")", 0);
}

int32_t TRecordingEngine::AddTrueTypeSubsettedFont(const std::u16string& FontName, const std::u16string& SubsetChars,
                                                   int32_t Options) {
  // The thread reports that it is held and then sleeps; the wait gives up the lock, so
  // WaitUntilHeld() and Release() can take it. The call reaches the log only after the release.
  if (FBehaviour.HoldSubsetFont) {
    std::unique_lock lock(FHoldLock);
    FHeld = true;
    FHoldChanged.notify_all();
    FHoldChanged.wait(lock, [&] { return FReleased; });
  }
  // Long subsets are logged by their length.
  const std::string chars =
      SubsetChars.size() > 40 ? std::to_string(SubsetChars.size()) + " units" : Quoted(SubsetChars);
  return AddFont("AddTrueTypeSubsettedFont(" + Args({Quoted(FontName), chars, std::to_string(Options)}) + ")",
                 FontName);
}

int32_t TRecordingEngine::AddSubsettedFont(const std::u16string& FontName, int32_t CharsetIndex,
                                           const std::u16string& SubsetChars) {
  return AddFont(
      "AddSubsettedFont(" + Args({Quoted(FontName), std::to_string(CharsetIndex), Quoted(SubsetChars)}) + ")",
      FontName);
}

int32_t TRecordingEngine::AddCJKFont(int32_t CJKFontID) {
  return Log("AddCJKFont(" + std::to_string(CJKFontID) + ")", 0);
}

// Reports whether the document has this font but stores no selection, so the text calls succeed
// without it.
int32_t TRecordingEngine::SelectFont(int32_t FontID) {
  TDocument* doc = Selected();
  bool known = false;
  if (doc)
    for (const int32_t font : doc->Fonts) known = known || font == FontID;
  return Log("SelectFont(" + Hex(FontID) + ")", known ? 1 : 0);
}

// Index counts from 1 in the order the fonts were added; anything outside gives 0.
int32_t TRecordingEngine::GetFontID(int32_t Index) {
  TDocument* doc = Selected();
  const bool inside = doc && Index >= 1 && Index <= static_cast<int32_t>(doc->Fonts.size());
  return Log("GetFontID(" + std::to_string(Index) + ")", inside ? doc->Fonts[static_cast<size_t>(Index - 1)] : 0);
}

int32_t TRecordingEngine::FindFonts() { return Log("FindFonts()", 0); }

int32_t TRecordingEngine::SetFontEncoding(int32_t Encoding) {
  // The engine refuses code 3 and any code outside 0..5.
  const bool ok = Encoding >= 0 && Encoding <= 5 && Encoding != 3;
  return Log("SetFontEncoding(" + std::to_string(Encoding) + ")", ok ? 1 : 0);
}

int32_t TRecordingEngine::SetTextSize(double TextSize) { return Log("SetTextSize(" + Num(TextSize) + ")", 1); }

int32_t TRecordingEngine::SetTextColor(double Red, double Green, double Blue) {
  return Log("SetTextColor(" + Args({Num(Red), Num(Green), Num(Blue)}) + ")", 1);
}

int32_t TRecordingEngine::SetTextUnderline(int32_t Underline) {
  return Log("SetTextUnderline(" + std::to_string(Underline) + ")", 1);
}

int32_t TRecordingEngine::SetTransparency(int32_t Transparency) {
  return Log("SetTransparency(" + std::to_string(Transparency) + ")", Transparency >= 0 && Transparency <= 100 ? 1 : 0);
}

int32_t TRecordingEngine::DrawText(double XPos, double YPos, const std::u16string& Text) {
  return Log("DrawText(" + Args({Num(XPos), Num(YPos), Quoted(Text)}) + ")", 1);
}

int32_t TRecordingEngine::DrawRotatedText(double XPos, double YPos, double Angle, const std::u16string& Text) {
  // Both 0 and 360 are accepted, but a negative angle is refused, so -45 has to be passed as 315.
  // Empty text is refused here, though not by DrawText.
  const bool ok = !Text.empty() && Angle >= 0 && Angle <= 360;
  return Log("DrawRotatedText(" + Args({Num(XPos), Num(YPos), Num(Angle), Quoted(Text)}) + ")", ok ? 1 : 0);
}

int32_t TRecordingEngine::DrawHTMLText(double Left, double Top, double Width, const std::u16string& HTMLText) {
  return Log("DrawHTMLText(" + Args({Num(Left), Num(Top), Num(Width), Quoted(HTMLText)}) + ")", Width > 0 ? 1 : 0);
}

std::u16string TRecordingEngine::DrawHTMLTextBox(double Left, double Top, double Width, double Height,
                                                 const std::u16string& HTMLText) {
  // Log() handles integers only, so calls that return text or a double write their line
  // themselves; the result in the line must be kept in step with the return value.
  FLog->Add("DrawHTMLTextBox(" + Args({Num(Left), Num(Top), Num(Width), Num(Height), Quoted(HTMLText)}) + ") = \"\"");
  return {};
}

double TRecordingEngine::GetHTMLTextWidth(double MaxWidth, const std::u16string& HTMLText) {
  FLog->Add("GetHTMLTextWidth(" + Args({Num(MaxWidth), Quoted(HTMLText)}) + ") = 0");
  return 0;
}

int32_t TRecordingEngine::DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions) {
  return Log("DrawBox(" + Args({Num(Left), Num(Top), Num(Width), Num(Height), std::to_string(DrawOptions)}) + ")", 1);
}

int32_t TRecordingEngine::DrawLine(double StartX, double StartY, double EndX, double EndY) {
  return Log("DrawLine(" + Args({Num(StartX), Num(StartY), Num(EndX), Num(EndY)}) + ")", 1);
}

std::u16string TRecordingEngine::GetInformation(int32_t Key) {
  TDocument* doc = Selected();
  const std::u16string value = doc && Key >= 1 && Key <= 6 ? doc->Information[Key] : std::u16string();
  FLog->Add("GetInformation(" + std::to_string(Key) + ") = " + Quoted(value));
  return value;
}

int32_t TRecordingEngine::SetInformation(int32_t Key, const std::u16string& NewValue) {
  TDocument* doc = Selected();
  const bool ok = doc && Key >= 1 && Key <= 6;
  if (ok) doc->Information[Key] = NewValue;
  return Log("SetInformation(" + Args({std::to_string(Key), Quoted(NewValue)}) + ")", ok ? 1 : 0);
}

int32_t TRecordingEngine::EncodePermissions(int32_t CanPrint, int32_t CanCopy, int32_t CanChange, int32_t CanAddNotes,
                                            int32_t CanFillFields, int32_t CanCopyAccess, int32_t CanAssemble,
                                            int32_t CanPrintFull) {
  const int32_t flags[] = {CanPrint,      CanCopy,       CanChange,   CanAddNotes,
                           CanFillFields, CanCopyAccess, CanAssemble, CanPrintFull};
  int32_t bits = 0;
  std::string args;
  for (int i = 0; i < 8; ++i) {
    // Bit numbers follow the order of the parameters, and only the exact value 1 sets a bit. With
    // copying off and the other seven on, the result is 255 - 2 = 253.
    if (flags[i] == 1) bits |= 1 << i;
    args += (i ? ", " : "") + std::to_string(flags[i]);
  }
  return Log("EncodePermissions(" + args + ")", bits);
}

int32_t TRecordingEngine::Encrypt(const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                                  int32_t Permissions) {
  return Log(
      "Encrypt(" + Args({Quoted(Owner), Quoted(User), std::to_string(Strength), std::to_string(Permissions)}) + ")",
      Strength >= 0 && Strength <= 3 ? 1 : 0);
}

// Neither file is opened, and the result depends on Strength alone. File names go through Quoted()
// and not Path(), so the test's folder is logged in full, as in the file calls below.
int32_t TRecordingEngine::EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                                      const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                                      int32_t Permissions) {
  return Log("EncryptFile(" +
                 Args({Quoted(InputFileName), Quoted(OutputFileName), Quoted(Owner), Quoted(User),
                       std::to_string(Strength), std::to_string(Permissions)}) +
                 ")",
             Strength >= 0 && Strength <= 3 ? 1 : 0);
}

int32_t TRecordingEngine::DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                                      const std::u16string& Password) {
  return Log("DecryptFile(" + Args({Quoted(InputFileName), Quoted(OutputFileName), Quoted(Password)}) + ")", 1);
}

int32_t TRecordingEngine::AddToFileList(const std::u16string& ListName, const std::u16string& FileName) {
  return Log("AddToFileList(" + Args({Quoted(ListName), Quoted(FileName)}) + ")", 1);
}

int32_t TRecordingEngine::ClearFileList(const std::u16string& ListName) {
  return Log("ClearFileList(" + Args({Quoted(ListName)}) + ")", 1);
}

// Lists are not kept, so the count is 0 even after AddToFileList.
int32_t TRecordingEngine::FileListCount(const std::u16string& ListName) {
  return Log("FileListCount(" + Args({Quoted(ListName)}) + ")", 0);
}

int32_t TRecordingEngine::MergeFileList(const std::u16string& ListName, const std::u16string& OutputFileName) {
  return Log("MergeFileList(" + Args({Quoted(ListName), Quoted(OutputFileName)}) + ")", 1);
}

int32_t TRecordingEngine::NewOutline(int32_t Parent, const std::u16string& Title, int32_t DestPage,
                                     double DestPosition) {
  TDocument* doc = Selected();
  const int32_t id = doc ? NewHandle() : 0;
  if (doc) doc->Outlines.push_back(id);
  // Result() prints a parent handle in hex and a parent of 0 as plain 0. Neither the parent nor
  // the page is checked.
  return Log("NewOutline(" + Args({Result(Parent), Quoted(Title), std::to_string(DestPage), Num(DestPosition)}) + ")",
             id);
}

int32_t TRecordingEngine::GetOutlineID(int32_t Index) {
  const TDocument* doc = Selected();
  const bool known = doc && Index >= 1 && static_cast<size_t>(Index) <= doc->Outlines.size();
  return Log("GetOutlineID(" + std::to_string(Index) + ")", known ? doc->Outlines[static_cast<size_t>(Index) - 1] : 0);
}

// ------------------------------------------------------- made-up pictures

const TFakeImageSource::TPicture* TFakeImageSource::Find(const std::u16string& Path) const {
  for (const auto& [path, picture] : FPictures)
    if (path == Path) return &picture;
  return nullptr;
}

folio::app::TFilePlan TFakeImageSource::Plan(const std::u16string& Path, bool SplitFrames) {
  folio::app::TFilePlan plan;
  const TPicture* picture = Find(Path);
  if (!picture) return plan;
  plan.FileType = picture->Entry == folio::app::TFrameEntry::TiffPages   ? 1
                  : picture->Entry == folio::app::TFrameEntry::GifFrames ? 2
                                                                         : 3;
  // FileType is set in any case, but frames are planned only if asked for and if there are at
  // least two. A TIFF picture of one page has FileType 1 and otherwise the default plan.
  if (SplitFrames && picture->Entry != folio::app::TFrameEntry::Whole && picture->Frames >= 2) {
    plan.Entry = picture->Entry;
    plan.Frames = picture->Frames;
  }
  return plan;
}

bool TFakeImageSource::LoadFrame(const std::u16string& Path, const folio::app::TFilePlan&, int Index,
                                 folio::imaging::TPxBitmap& Bitmap, std::string& Error) {
  return Fill(Path, Index, 1, Bitmap, Error);
}

bool TFakeImageSource::LoadFrameReduced(const std::u16string& Path, const folio::app::TFilePlan& Plan, int Index,
                                        int Reduction, folio::imaging::TPxBitmap& Bitmap, std::string& Error) {
  const TPicture* picture = Find(Path);
  if (!picture || !picture->Reducible)
    return TImageSource::LoadFrameReduced(Path, Plan, Index, Reduction, Bitmap, Error);
  return Fill(Path, Index, Reduction, Bitmap, Error);
}

bool TFakeImageSource::Fill(const std::u16string& Path, int Index, int Reduction, folio::imaging::TPxBitmap& Bitmap,
                            std::string& Error) {
  // Counted and noted before anything can fail, so refused loads show up in FLoads and LoadedAt()
  // too.
  ++FLoads;
  {
    // The lock covers only the note; held any longer, it would keep loads from overlapping.
    std::lock_guard lock(FLoadedLock);
    FLoaded.emplace_back(Path, Reduction);
  }
  const TPicture* picture = Find(Path);
  if (!picture || picture->Fails) {
    Error = "the file cannot be read as an image";
    return false;
  }
  const int width =
      static_cast<int>(folio::app::ReducedSide(picture->Width + Index * picture->FrameWidthStep, Reduction));
  const int height = static_cast<int>(folio::app::ReducedSide(picture->Height, Reduction));
  // A failure here or at the buffers below returns false without setting Error, unlike an
  // unreadable picture.
  if (!Bitmap.Allocate(width, height, folio::imaging::px24RGB)) return false;
  // The reader's own buffers beside the picture.
  folio::imaging::TAllowanceHold buffers;
  const int64_t scale = picture->HeldScale;
  // The hold brings the total to scale squared times the picture. At 100 x 50 and scale 2 the
  // picture takes 15000 bytes and the hold 45000; at scale 1 it is 0. The 64-bit scale keeps the
  // product from overflowing int.
  if (!buffers.Hold((scale * scale - 1) * width * height * 3)) return false;
  const int holding = ++FHolding;
  // Raises the maximum without a lock. A failed exchange reloads most with the current value, and
  // the loop ends once that is no lower than this thread's count.
  for (int most = FMostHolding; holding > most && !FMostHolding.compare_exchange_weak(most, holding);) {
  }
  struct TRelease {
    std::atomic<int>& Holding;
    ~TRelease() { --Holding; }
  } release{FHolding};
  // The pause makes loads on several threads overlap, so that FMostHolding shows how many ran at
  // once; the release object above lowers the count on return.
  std::this_thread::sleep_for(std::chrono::milliseconds(picture->HoldMilliseconds));
  folio::imaging::TPxBitmap* bitmap = &Bitmap;
  // A picture of its own per frame: a grey level from the frame index.
  const uint8_t level = static_cast<uint8_t>(40 + 20 * (Index % 10));
  // Frame 3 gets level 100; the levels run from 40 to 220 and repeat every ten frames.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < width * 3; ++x) row[x] = level;
  }
  // A warning travels in Error beside a true result, so success must be judged by the return value
  // and not by an empty Error.
  Error = picture->Warning;
  return true;
}

// Searches from the back for the latest load of this path, failed ones included; 0 means it was
// never loaded.
int TFakeImageSource::LoadedAt(const std::u16string& Path) const {
  std::lock_guard lock(FLoadedLock);
  for (auto it = FLoaded.rbegin(); it != FLoaded.rend(); ++it)
    if (it->first == Path) return it->second;
  return 0;
}

std::optional<folio::app::TFrameCost> TFakeImageSource::FrameCost(const std::u16string& Path,
                                                                  const folio::app::TFilePlan&, int Index) {
  const TPicture* picture = Find(Path);
  if (!picture || picture->SizeUnknown) return std::nullopt;
  // This must follow the same width rule as Fill(), or the cost would not match the bitmap. Width
  // 100 with a step of 10 gives 120 for frame 2, and at height 50 that is 18000 bytes.
  const int64_t width = picture->Width + Index * picture->FrameWidthStep;
  folio::app::TFrameCost cost{width, picture->Height, width * picture->Height * 3, {}};
  if (picture->Reducible)
    for (size_t i = 0; i < folio::app::kLoadReductions.size(); ++i) {
      // Entry i belongs to the reduction at the same index of kLoadReductions. For a picture that
      // is not reducible the entries stay as initialised.
      const int reduction = folio::app::kLoadReductions[i];
      cost.ReducedLoadBytes[i] =
          folio::app::ReducedSide(width, reduction) * folio::app::ReducedSide(picture->Height, reduction) * 3;
    }
  return cost;
}

}  // namespace folio::test

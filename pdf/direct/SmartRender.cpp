// Direct-access pages through the page renderer, the text collector and the
// print service.
#include "pdf/direct/SmartRender.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "pdf/core/EntrySwap.h"

namespace folio::pdf {

namespace {

// The bytes before and after the second file identifier of the last "/ID
// [ <...> <...> ]" (the whole bytes and nothing when there is none).
std::pair<std::string_view, std::string_view> AroundSecondID(std::string_view Bytes) {
  // Each search passes npos on to the next, so the one test of close below catches a miss at any
  // step. rfind takes the last "/ID" of the bytes, in case the same text occurs earlier.
  const size_t key = Bytes.rfind("/ID [ <");
  const size_t firstEnd = key == std::string_view::npos ? key : Bytes.find('>', key);
  const size_t open = firstEnd == std::string_view::npos ? firstEnd : Bytes.find('<', firstEnd);
  const size_t close = open == std::string_view::npos ? open : Bytes.find('>', open);
  // The second "<" has to come two places after the first ">". In "/ID [ <AA> <BB> ]" firstEnd is
  // 9, open 11 and close 14, so the answer is the bytes up to offset 11 and those from offset 14
  // on. A "<" found farther away belongs to something else, and the whole bytes are compared
  // instead.
  if (close == std::string_view::npos || open != firstEnd + 2) return {Bytes, {}};
  return {Bytes.substr(0, open), Bytes.substr(close)};
}

// Every rewrite gives the file a new second identifier, which nothing drawn
// depends on (keys come from the first): files that differ only there are
// one file to the renderer.
bool SameButSecondID(std::string_view A, std::string_view B) { return AroundSecondID(A) == AroundSecondID(B); }

// The renderer of the document's font collection over the file's bytes;
// nil with RenderError.
TPDFRenderer* OpenSmartRenderer(TSmartPDFDocument& Doc, std::string Password, std::string FileBytes,
                                std::string& RenderError) {
  // Without FileBytes the document is written out on every call, even when the open renderer is
  // then reused: the bytes are what the collection compares to decide that.
  if (FileBytes.empty()) FileBytes = SmartDocumentBytes(Doc);
  if (FileBytes.empty()) {
    RenderError = "The file could not be read for rendering";
    return nullptr;
  }
  // An encrypted file opens with the password it was opened with.
  if (Password.empty() && Doc.SmartInfo()) Password = Doc.SmartInfo()->Password();
  // The font collection owns the renderer, and the pointer is good until a call with other bytes
  // or another password replaces it.
  return Doc.FontCollection().Renderer(std::move(FileBytes), Password, RenderError);
}

TRenderSettings SettingsOf(int32_t Options, double DPI, int32_t JPEGQuality, const TGDIPlusSettings& Settings) {
  TRenderSettings settings;
  settings.Options = Options;
  settings.DPI = DPI;
  settings.JPEGQuality = JPEGQuality;
  settings.Smoothing = Settings.Smoothing;
  settings.MonoThreshold = Settings.MonoThreshold;
  return settings;
}

// The file's bytes made while page PageRef's CropBox is Box (x1 y1 x2 y2);
// the page is listed for as long, so that the bytes carry it.
std::string BytesWithCropBox(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, TPDFDictionary& Page,
                             const double (&Box)[4]) {
  std::string bytes;
  // Makes the box array and its numbers. It is declared before the swap so that it outlives it,
  // and the page is not left pointing at a box that is gone.
  TPDFStructure temporary;
  Doc.SetTempStruct(&temporary);
  TPDFArray* box = temporary.NewArray();
  for (double value : Box) box->Add(temporary.NewNumeric(value));
  // Asked before anything changes: a page that was already in the change list has to stay there,
  // and only one listed here is taken out again.
  const bool listed = Doc.IsListed(PageRef->ObjNum);
  {
    TEntrySwap swap(Page, "CropBox", box);
    if (!listed) Doc.UpdateObject(PageRef->ObjNum, &Page);
    // A std::exception during the rewrite comes back as an empty string, so the unlisting and the
    // reset of the temporary structure still take place after a failure.
    bytes = SmartDocumentBytes(Doc);
    if (!listed) Doc.Unlist(PageRef->ObjNum);
  }
  // The document must let go of temporary before the return destroys it.
  Doc.SetTempStruct(nullptr);
  return bytes;
}

// The page's 0-based index with its renderer, after the checks every
// rendering makes; -1 with RenderError.
int32_t PrepareRender(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double DPI, TPDFRenderer*& Renderer,
                      std::string& RenderError, const std::string& Password = {}, std::string FileBytes = {}) {
  RenderError.clear();
  // The two checks stand before the renderer is opened because opening may write out the whole
  // document.
  if (!RenderDPIAllowed(DPI)) {
    RenderError = "Resolution out of range";
    return -1;
  }
  const int32_t page = Doc.PageNumberOf(PageRef);
  if (page == 0) {
    RenderError = "Page not found";
    return -1;
  }
  Renderer = OpenSmartRenderer(Doc, Password, std::move(FileBytes), RenderError);
  // PageNumberOf counts from 1 with 0 for an unknown page, the renderer from 0: page 1 gives index
  // 0. A negative index therefore means failure, and then Renderer must not be used.
  return Renderer ? page - 1 : -1;
}

}  // namespace

// Keeps a single renderer. A call that does not match it destroys it before the new one opens, so
// pointers from earlier calls are dead from then on.
TPDFRenderer* TPDFFontCollection::Renderer(std::string FileBytes, const std::string& Password, std::string& Error) {
  // A match leaves Error untouched; callers that judge by it have to clear it first.
  if (FRenderer && FPassword == Password && SameButSecondID(FRenderer->Bytes(), FileBytes)) return FRenderer.get();
  FRenderer = std::make_unique<TPDFRenderer>();
  FPassword = Password;
  if (FRenderer->Open(std::move(FileBytes), Password, Error)) return FRenderer.get();
  // A renderer that failed to open is dropped, so the next call tries afresh. FPassword may keep
  // the failed password, as it is not looked at while FRenderer is null.
  FRenderer.reset();
  return nullptr;
}

// Empty bytes stand for both a refused rewrite and an exception; OpenSmartRenderer turns them into
// its own message.
std::string SmartDocumentBytes(TSmartPDFDocument& Doc) {
  folio::TMemoryStream stream;
  try {
    TSmartPDFWriter writer(stream);
    // Renderers trust the counts of the tree, which the file may get wrong.
    if (!RewriteSmartDocument(Doc, writer, {}, {}, true)) return {};
  } catch (const std::exception&) {
    return {};
  }
  return stream.TakeDataString();
}

bool RenderSmartPageToStream(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options, double DPI,
                             int32_t JPEGQuality, const TGDIPlusSettings& Settings, folio::TStream& Target,
                             std::string& RenderError, const std::string& Password, std::string FileBytes) {
  return RenderSmartPageToStream(Doc, PageRef, SettingsOf(Options, DPI, JPEGQuality, Settings), Target, RenderError,
                                 Password, std::move(FileBytes));
}

bool RenderSmartPageToStream(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, const TRenderSettings& Settings,
                             folio::TStream& Target, std::string& RenderError, const std::string& Password,
                             std::string FileBytes) {
  TPDFRenderer* renderer = nullptr;
  const int32_t index =
      PrepareRender(Doc, PageRef, Settings.DPI, renderer, RenderError, Password, std::move(FileBytes));
  // Has to come before renderer is touched, which is still null when the checks fail.
  if (index < 0) return false;
  return renderer->RenderPage(index, Settings, Target, RenderError);
}

std::string SmartDocumentBytesWithBox(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t BoxIndex) {
  TPDFDictionary* page = Doc.GetPageDict(PageRef);
  // The empty answer can be handed on as FileBytes, where it makes the renderer take the
  // document's own bytes.
  if (BoxIndex == 2 || BoxIndex < 1 || BoxIndex > 5 || !page) return {};
  // In the order x1 y1 x2 y2 that BytesWithCropBox expects, and read before the swap, while the
  // page still has its own CropBox.
  const double box[] = {Doc.GetPageBox(PageRef, BoxIndex, TPDFDimension::pdLeft),
                        Doc.GetPageBox(PageRef, BoxIndex, TPDFDimension::pdBottom),
                        Doc.GetPageBox(PageRef, BoxIndex, TPDFDimension::pdRight),
                        Doc.GetPageBox(PageRef, BoxIndex, TPDFDimension::pdTop)};
  return BytesWithCropBox(Doc, PageRef, *page, box);
}

bool RenderSmartPageToDC(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double DPI,
                         const TGDIPlusSettings& Settings, uint32_t TargetDC, std::string& RenderError, int32_t OffsetX,
                         int32_t OffsetY, bool ErasePage) {
  TPDFRenderer* renderer = nullptr;
  const int32_t index = PrepareRender(Doc, PageRef, DPI, renderer, RenderError);
  // The && keeps the null renderer of a failed preparation from being called.
  return index >= 0 && renderer->RenderPageToCanvas(index, SettingsOf(roBMP, DPI, 75, Settings), TargetDC, OffsetX,
                                                    OffsetY, ErasePage, RenderError);
}

bool RenderSmartPageToCairoDC(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double DPI, const std::u16string&,
                              uint32_t TargetDC, std::string& RenderError, int32_t OffsetX, int32_t OffsetY,
                              bool ErasePage) {
  return RenderSmartPageToDC(Doc, PageRef, DPI, TGDIPlusSettings{}, TargetDC, RenderError, OffsetX, OffsetY, ErasePage);
}

int32_t RenderSmartPagesToPrinter(TSmartPDFDocument& Doc, const TPrintJob& Job, int32_t StartPage, int32_t EndPage,
                                  int32_t Options, std::string& RenderError) {
  RenderError.clear();
  // Pages outside the document are cut off rather than refused: 8 to 99 of a 10-page file prints 8
  // to 10, which are indices 7 to 9. An empty document ends with EndPage 0 below StartPage 1.
  StartPage = std::max(StartPage, 1);
  EndPage = std::min(EndPage, Doc.PageCount());
  if (EndPage < StartPage) {
    RenderError = "No pages to print";
    return 0;
  }
  TPDFRenderer* renderer = OpenSmartRenderer(Doc, {}, {}, RenderError);
  if (!renderer) return 0;
  return PrintRenderedPages(*renderer, StartPage - 1, EndPage - 1, Job, Options, RenderError);
}

bool RenderSmartPageAreaToBitmap(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, double Left, double Top,
                                 double Width, double Height, double DPI, TPDFBitmap& BM,
                                 const TGDIPlusSettings& Settings, std::string& RenderError) {
  RenderError.clear();
  TPDFDictionary* page = Doc.GetPageDict(PageRef);
  // Checked here although PrepareRender checks again, since the bytes with the swapped box are
  // made before it runs and need the dictionary.
  if (!page || Doc.PageNumberOf(PageRef) == 0) {
    RenderError = "Page not found";
    return false;
  }
  if (!RenderDPIAllowed(DPI)) {
    RenderError = "Resolution out of range";
    return false;
  }
  // Lower left and upper right corner: Left 100, Top 700, Width 200 and Height 50 give 100 650 300
  // 700.
  const double area[] = {Left, Top - Height, Left + Width, Top};
  // A changed box makes different bytes, so the collection opens a new renderer for this area, and
  // another for the next ordinary rendering.
  std::string bytes = BytesWithCropBox(Doc, PageRef, *page, area);
  TPDFRenderer* renderer = nullptr;
  const int32_t index = PrepareRender(Doc, PageRef, DPI, renderer, RenderError, {}, std::move(bytes));
  if (index < 0) return false;
  TRGBImage image;
  if (!renderer->RenderPageImage(index, SettingsOf(roBMP, DPI, 75, Settings), image, RenderError)) return false;
  if (!BM.SetSize(image.Width, image.Height, 24)) {
    RenderError = "Page image too large";
    return false;
  }
  for (int32_t y = 0; y < image.Height; ++y) {
    // Source rows follow each other without padding. The factors are widened first because an
    // image of 30000 by 30000 pixels has 2.7 billion bytes, more than an int32_t holds.
    const uint8_t* source = image.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.Width) * 3;
    uint8_t* row = BM.Row(y);
    for (int32_t x = 0; x < image.Width; ++x) {
      // Red and blue change places: the source bytes 10 20 30 are stored as 30 20 10.
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
  }
  return true;
}

TPDFImageList* TSmartPDFDocument::GetPageImages(const TPDFIndRef* PageRef, std::string& RenderError) {
  TPDFRenderer* renderer = nullptr;
  // The 72 merely satisfies the resolution check; it is used no further here.
  const int32_t index = PrepareRender(*this, PageRef, 72, renderer, RenderError);
  if (index < 0) return nullptr;
  const std::vector<TImagePlacement> placed =
      ImagePlacementsOfContent(GetPageContents(PageRef), GetPageResources(PageRef),
                               [this](const TPDFIndRef* Ref) { return GetObject(Ref->ObjNum); });
  // Box 2 is the crop box.
  const auto crop = [&](TPDFDimension Dimension) { return GetPageBox(PageRef, 2, Dimension); };
  const TContentMatrix shown =
      ShownPageToPageSpace(crop(TPDFDimension::pdLeft), crop(TPDFDimension::pdBottom), crop(TPDFDimension::pdWidth),
                           crop(TPDFDimension::pdHeight), GetPageRotation(PageRef));
  auto list = std::make_unique<TPDFImageList>();
  if (!list->Collect(*renderer, index, RenderError, placed, shown)) return nullptr;
  // The document keeps the list and the caller borrows it. Lists added later do not move it, as
  // the array holds pointers.
  FImageListArray.push_back(std::move(list));
  return FImageListArray.back().get();
}

std::u16string ExtractSmartPageText(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, int32_t Options,
                                    const TTWKExtractionOptions& ExtractOptions, const std::string& Password,
                                    std::string FileBytes, std::string& RenderError) {
  const int32_t page = Doc.PageNumberOf(PageRef);
  if (page == 0) {
    RenderError = "Page not found";
    return {};
  }
  TPDFRenderer* renderer = OpenSmartRenderer(Doc, Password, std::move(FileBytes), RenderError);
  if (!renderer) return {};
  // The collector set-up and the extraction must get the same mode, so 1 is turned into 2 before
  // either sees it.
  const int32_t mode = Options == 1 ? 2 : Options;
  return renderer->ExtractText(page - 1, mode, CollectorSetupOf(ExtractOptions, mode), RenderError);
}

bool ExtractSmartPageTextToFunnel(TSmartPDFDocument& Doc, const TPDFIndRef* PageRef, TPDFTextFunnel& Funnel,
                                  std::string& RenderError) {
  RenderError.clear();
  const int32_t page = Doc.PageNumberOf(PageRef);
  if (page == 0) {
    RenderError = "Page not found";
    return false;
  }
  TPDFRenderer* renderer = OpenSmartRenderer(Doc, {}, {}, RenderError);
  if (!renderer) return false;
  Funnel.Text = renderer->ExtractText(page - 1, Funnel.Mode, Funnel.Setup, RenderError);
  // A page without text is a success too, so the empty error decides and not the text; that is why
  // RenderError is cleared at the start.
  return RenderError.empty();
}

}  // namespace folio::pdf

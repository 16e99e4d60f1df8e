// The document's pages handed to the page renderer, the text collector and
// the print data maker. They read the file this document saves, so what
// they show is what a saved copy shows. A page box other than the crop box
// is chosen by making it the page's CropBox for the length of the save.
// The renderer for the page's own boxes is kept while the document does not
// change, so that handing off every page of a document costs one save.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/EntrySwap.h"
#include "pdf/core/ImageList.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XMP.h"
#include "pdf/render/PageRenderer.h"
#include "pdf/render/PrintService.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

constexpr std::array<std::string_view, 5> kBoxNames = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// Page Page's own CropBox entry replaced by the box CropType names while it
// lives; a missing bleed, trim or art box is the crop box.
class TCropBoxSwap {
public:
  TCropBoxSwap(TPDFPageTree& Tree, int32_t Page, int32_t CropType) {
    if (CropType == 2 || CropType < 1 || CropType > 5) return;
    TPDFDictionary* page = Tree.GetPage(Page);
    if (!page) return;
    TPDFObject* box = TPDFPageTree::FindInheritedValue(page, kBoxNames[static_cast<size_t>(CropType - 1)]);
    if (box) FSwap.emplace(*page, "CropBox", box);
  }

private:
  std::optional<TEntrySwap> FSwap;
};

// The default configuration's states set to how the groups print while it
// lives: the renderer shows groups by that configuration alone, so a group
// hidden on screen but printable is drawn and one kept from print is not.
class TPrintStateSwap {
public:
  explicit TPrintStateSwap(TPDFDocument& Doc) {
    const TTWKOCGStateList states = Doc.GetPrintOCGList();
    auto* properties = FollowedValue<TPDFDictionary>(Doc.GetRootDict(), "OCProperties");
    auto* config = FollowedValue<TPDFDictionary>(properties, "D");
    if (states.empty() || !config) return;
    TPDFStructure* s = Doc.Structure();
    TPDFArray* on = s->NewArray();
    TPDFArray* off = s->NewArray();
    for (const TTWKOCGState& state : states) {
      if (state.OCGIndRef)
        (state.Show ? on : off)->Add(s->NewIndirectRef(state.OCGIndRef->ObjNum, state.OCGIndRef->GenNum));
    }
    FBase.emplace(*config, "BaseState", s->NewName("ON"));
    FOn.emplace(*config, "ON", on);
    FOff.emplace(*config, "OFF", off);
  }

private:
  std::optional<TEntrySwap> FBase, FOn, FOff;
};

bool IsTIFF(int32_t Options) { return Options == roTIFF || Options == roTIFFG4; }

// FileName for page Page of a run of several files.
std::u16string PageFileName(const std::u16string& FileName, int32_t Page) {
  const std::u16string number = folio::NativePathToWide(std::to_string(Page));
  std::u16string name = FileName;
  bool replaced = false;
  for (size_t at = name.find(u"%p"); at != std::u16string::npos; at = name.find(u"%p", at + number.size())) {
    name.replace(at, 2, number);
    replaced = true;
  }
  if (replaced) return name;
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

bool WriteFileAtomically(const std::u16string& FileName, const std::string& Bytes) {
  folio::TAtomicFileWriter writer;
  if (!writer.Open(folio::WidePathToNative(FileName))) return false;
  writer.Stream().WriteString(Bytes);
  return writer.Commit();
}

// The text of Page's content streams in order, each ended by a line break;
// damaged data give what was decoded of them, as the renderer draws it.
std::string PageContentText(TPDFDictionary& Page) {
  std::string text;
  const auto add = [&text](TPDFObject* Item) {
    auto* stream = dynamic_cast<TPDFStream*>(FollowRef(Item));
    if (!stream) return;
    text += stream->GetDecodedStream();
    text.push_back('\n');
  };
  TPDFObject* contents = Page.FindValueByKeyName("Contents");
  if (auto* list = dynamic_cast<TPDFArray*>(FollowRef(contents))) {
    for (TPDFObject* item : list->Items) add(item);
  } else {
    add(contents);
  }
  return text;
}

// ShownPageToPageSpace of Page: its crop box (the media box when it has
// none) and its /Rotate, inherited or its own.
TContentMatrix ShownPageOf(TPDFDictionary& Page) {
  const auto box = [&Page](std::string_view Name) {
    return dynamic_cast<TPDFArray*>(FollowRef(TPDFPageTree::FindInheritedValue(&Page, Name)));
  };
  TPDFArray* crop = box("CropBox");
  const TPDFRectangle rect(crop ? crop : box("MediaBox"));
  const auto* rotate = dynamic_cast<const TPDFNumeric*>(FollowRef(TPDFPageTree::FindInheritedValue(&Page, "Rotate")));
  if (!rect.IsRectangle()) return {1, 0, 0, 1, 0, 0};
  return ShownPageToPageSpace(rect.Left(), rect.Bottom(), rect.Width(), rect.Height(),
                              rotate ? rotate->AsInteger() : 0);
}

}  // namespace

// What the kept renderer was made from: the document as its structure's
// stamp tells, and what opens and enciphers the saved bytes.
struct TPDFDocument::THandOffRenderer {
  std::unique_ptr<TPDFRenderer> Renderer;
  uint64_t Stamp = 0;
  std::u16string Password;
  bool CanDecrypt = false;
  std::string Key;
};

void TPDFDocument::THandOffRendererDeleter::operator()(THandOffRenderer* Renderer) const {
  std::default_delete<THandOffRenderer>()(Renderer);
}

TPDFRenderer* TPDFDocument::HandOffRenderer(int32_t First, int32_t Last, int32_t CropType, bool Printing,
                                            std::unique_ptr<TPDFRenderer>& OneOff, std::string& RenderError) {
  // What the writer holds and the metadata packet reach the objects first,
  // as a save would take them, so that the stamp tells of them too.
  if (FPageTree) FPageTree->FlushLayer();
  if (XMP) SetMetadata(XMP->SaveToString());
  // A swap outside 1 .. 5 changes nothing (TCropBoxSwap).
  const bool ownBoxes = !Printing && (CropType == 2 || CropType < 1 || CropType > 5);
  const uint64_t stamp = FStructure->ChangeStamp();
  const bool canDecrypt = CanDecrypt();
  if (ownBoxes && FHandOffRenderer && FHandOffRenderer->Stamp == stamp && FHandOffRenderer->Password == FPassword &&
      FHandOffRenderer->CanDecrypt == canDecrypt && FHandOffRenderer->Key == EncryptionKey) {
    return FHandOffRenderer->Renderer.get();
  }
  if (ownBoxes) FHandOffRenderer.reset();
  std::string bytes;
  {
    std::optional<TPrintStateSwap> printStates;
    if (Printing) printStates.emplace(*this);
    std::vector<std::unique_ptr<TCropBoxSwap>> swaps;
    if (!ownBoxes) {
      for (int32_t page = First; page <= Last; ++page)
        swaps.push_back(std::make_unique<TCropBoxSwap>(*PageTree(), page, CropType));
    }
    bytes = HandOffBytes();
  }
  if (bytes.empty()) {
    RenderError = "The document could not be saved for rendering";
    return nullptr;
  }
  // An encrypted document saves enciphered: the renderer opens the bytes
  // with the password the document was opened with.
  auto renderer = std::make_unique<TPDFRenderer>();
  if (!renderer->Open(std::move(bytes), WideToUTF8(FPassword), RenderError)) return nullptr;
  if (!ownBoxes) {
    OneOff = std::move(renderer);
    return OneOff.get();
  }
  // The stamp from before the save: should the save itself change anything
  // (a repair, objects read and deciphered), the next hand-off saves again.
  auto kept = std::make_unique<THandOffRenderer>();
  kept->Renderer = std::move(renderer);
  kept->Stamp = stamp;
  kept->Password = FPassword;
  kept->CanDecrypt = canDecrypt;
  kept->Key = EncryptionKey;
  FHandOffRenderer.reset(kept.release());
  return FHandOffRenderer->Renderer.get();
}

TTextCollectorSetup CollectorSetupOf(const TTWKExtractionOptions& Options, int32_t Mode) {
  TTextCollectorSetup setup;
  setup.Options = Options;
  if (Mode == 7) {
    setup.Options.IgnoreFont = true;
    setup.Options.IgnoreColor = true;
    setup.Options.IgnoreBlocks = true;
    setup.Options.IgnoreDescenders = true;
  }
  return setup;
}

bool TPDFDocument::RenderPageToStream(int32_t Page, int32_t CropType, const TRenderSettings& Settings,
                                      folio::TStream& Target, std::string& RenderError) {
  if (!RenderDPIAllowed(Settings.DPI)) {
    RenderError = "Resolution out of range";
    return false;
  }
  std::unique_ptr<TPDFRenderer> oneOff;
  TPDFRenderer* renderer = HandOffRenderer(Page, Page, CropType, false, oneOff, RenderError);
  return renderer && renderer->RenderPage(Page - 1, Settings, Target, RenderError);
}

bool TPDFDocument::RenderPageToCairoStream(int32_t Page, int32_t CropType, const TRenderSettings& Settings,
                                           folio::TStream& Target, std::string& RenderError) {
  if (Settings.Options < roBMP || Settings.Options > roGIF) {
    RenderError = "Output format not supported";
    return false;
  }
  return RenderPageToStream(Page, CropType, Settings, Target, RenderError);
}

bool TPDFDocument::RenderPageToDC(int32_t Page, const TRenderSettings& Settings, uint32_t TargetDC, int32_t OffsetX,
                                  int32_t OffsetY, bool ErasePage, std::string& RenderError) {
  if (!RenderDPIAllowed(Settings.DPI)) {
    RenderError = "Resolution out of range";
    return false;
  }
  std::unique_ptr<TPDFRenderer> oneOff;
  TPDFRenderer* renderer = HandOffRenderer(Page, Page, 2, false, oneOff, RenderError);
  return renderer &&
         renderer->RenderPageToCanvas(Page - 1, Settings, TargetDC, OffsetX, OffsetY, ErasePage, RenderError);
}

bool TPDFDocument::RenderPagesToFile(int32_t StartPage, int32_t EndPage, int32_t CropType,
                                     const TRenderSettings& Settings, const std::u16string& FileName,
                                     std::string& RenderError) {
  if (!RenderDPIAllowed(Settings.DPI)) {
    RenderError = "Resolution out of range";
    return false;
  }
  std::unique_ptr<TPDFRenderer> oneOff;
  TPDFRenderer* renderer = HandOffRenderer(StartPage, EndPage, CropType, false, oneOff, RenderError);
  if (!renderer) return false;
  if (IsTIFF(Settings.Options)) {
    folio::TMemoryStream data;
    if (!renderer->RenderPagesToTIFF(StartPage - 1, EndPage - 1, Settings, data, RenderError)) return false;
    if (!WriteFileAtomically(FileName, data.DataString())) {
      RenderError = "The file could not be written";
      return false;
    }
    return true;
  }
  for (int32_t page = StartPage; page <= EndPage; ++page) {
    folio::TMemoryStream data;
    if (!renderer->RenderPage(page - 1, Settings, data, RenderError)) return false;
    if (!WriteFileAtomically(PageFileName(FileName, page), data.DataString())) {
      RenderError = "The file could not be written";
      return false;
    }
  }
  return true;
}

std::u16string TPDFDocument::ExtractText(int32_t Page, int32_t ExtractOptions, const TTextCollectorSetup& Setup,
                                         std::string& RenderError) {
  // Modes above 8 hand the plain-text reading no content, which holds no
  // text; the page is still looked for.
  if (ExtractOptions > 8) {
    if (Page < 1 || !FPageTree || Page > FPageTree->PageCount()) RenderError = "Page not found";
    return {};
  }
  std::unique_ptr<TPDFRenderer> oneOff;
  TPDFRenderer* renderer = HandOffRenderer(Page, Page, 2, false, oneOff, RenderError);
  return renderer ? renderer->ExtractText(Page - 1, ExtractOptions, Setup, RenderError) : std::u16string();
}

int32_t TPDFDocument::RenderPagesToPrinter(int32_t StartPage, int32_t EndPage, int32_t Options, const TPrintJob& Job,
                                           std::string& RenderError) {
  std::unique_ptr<TPDFRenderer> oneOff;
  TPDFRenderer* renderer = HandOffRenderer(StartPage, EndPage, 2, true, oneOff, RenderError);
  return renderer ? PrintRenderedPages(*renderer, StartPage - 1, EndPage - 1, Job, Options, RenderError) : 0;
}

TPDFImageList* TPDFDocument::GetImageList(int32_t Page, std::string& RenderError) {
  std::unique_ptr<TPDFRenderer> oneOff;
  TPDFRenderer* renderer = HandOffRenderer(Page, Page, 2, false, oneOff, RenderError);
  if (!renderer) return nullptr;
  // The renderer has only an upright box for each image: the page's content
  // gives each one's own corners (HandOffRenderer has flushed the writer).
  TPDFDictionary* page = PageTree()->GetPage(Page);
  if (!page) {
    RenderError = "The page does not exist";
    return nullptr;
  }
  const std::vector<TImagePlacement> placed = ImagePlacementsOfContent(
      PageContentText(*page),
      dynamic_cast<TPDFDictionary*>(FollowRef(TPDFPageTree::FindInheritedValue(page, "Resources"))),
      [](const TPDFIndRef* Ref) { return Ref->Obj(); });
  auto list = std::make_unique<TPDFImageList>();
  if (!list->Collect(*renderer, Page - 1, RenderError, placed, ShownPageOf(*page))) return nullptr;
  FImageLists.push_back(std::move(list));
  return static_cast<TPDFImageList*>(FImageLists.back().get());
}

}  // namespace folio::pdf

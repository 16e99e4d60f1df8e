// The facade's page rendering and text extraction: settings checked here,
// the work done by the document's hand-off to the page renderer and text
// collector (pdf/core/DocumentRender.cpp, pdf/render/).
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "metafile/EmfCanvas.h"
#include "pdf/api/Tarnwick.h"
#include "pdf/core/ImageList.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "pdf/direct/SmartRender.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

// ------------------------------------------------------------ rendering

template <typename TRender>
auto TTarnwick::KeepingSelectedPage(TRender&& Render) {
  // The page number is noted before Render runs, and the page is selected again only if the work
  // moved the tree to another one. An exception leaving Render would skip that step, so the
  // callers here wrap their work in a Trap of its own, whose fallback arrives as an ordinary
  // result.
  const int32_t kept = Tree().Page();
  auto result = Render();
  if (Tree().Page() != kept) SelectPage(kept);
  return result;
}

// The range check is made on the scaled resolution, not on the caller's: 150 DPI at a render scale
// of 2 is tested, and later rendered, as 300. On refusal the reason is left in FLastRenderError,
// which RenderSetup has emptied beforehand.
bool TTarnwick::ScaledRenderSettings(double DPI, int32_t Options, TRenderSettings& Settings) {
  Settings.Options = Options;
  Settings.DPI = DPI * FRenderScale;
  Settings.JPEGQuality = FJPEGQuality;
  Settings.Smoothing = FGDIPlusSettings.Smoothing;
  Settings.MonoThreshold = FGDIPlusSettings.MonoThreshold;
  if (!RenderDPIAllowed(Settings.DPI)) {
    FLastRenderError = "Resolution out of range";
    return false;
  }
  return true;
}

// Page is read and written: in a document of 10 pages, 0 becomes 1 and 99 becomes 10. The inner
// max keeps the upper bound at 1 for a page count of 0, because std::clamp is undefined when its
// upper bound lies below its lower one.
bool TTarnwick::RenderSetup(double DPI, int32_t& Page, int32_t Options, TRenderSettings& Settings) {
  FLastRenderError.clear();
  Page = std::clamp(Page, 1, std::max(1, FSelDoc->PageCount()));
  // The page tree stores the resolution with its fraction dropped.
  Settings.TruncateBMPResolution = true;
  return ScaledRenderSettings(DPI, Options, Settings);
}

// The string and file variants come through here, so they share its page clamp, crop type and
// choice of renderer. The outer Trap also covers the setup; the inner one lets KeepingSelectedPage
// finish its work after a failure.
int32_t TTarnwick::RenderPageToStream(double DPI, int32_t Page, int32_t Options, folio::TStream& Target) {
  return Trap(
      [&]() -> int32_t {
        TRenderSettings settings;
        if (!RenderSetup(DPI, Page, Options, settings)) return 0;
        return KeepingSelectedPage([&] {
          return Trap(
              [&] {
                // The Cairo-based renderer, when chosen, writes fewer outputs.
                const bool rendered =
                    FUseCairo
                        ? FSelDoc->RenderPageToCairoStream(Page, FRenderCropType, settings, Target, FLastRenderError)
                        : FSelDoc->RenderPageToStream(Page, FRenderCropType, settings, Target, FLastRenderError);
                return rendered ? 1 : 0;
              },
              0);
        });
      },
      0);
}

// The bytes are collected in memory and handed over whatever code the render returned. A refused
// resolution writes nothing, so the string is empty and the reason is found through
// LastRenderError.
std::string TTarnwick::RenderPageToString(double DPI, int32_t Page, int32_t Options) {
  return Trap(
      [&]() -> std::string {
        folio::TMemoryStream stream;
        RenderPageToStream(DPI, Page, Options, stream);
        return stream.TakeDataString();
      },
      std::string());
}

// RenderToFile opens its target before it calls the lambda, so a path that cannot be created gives
// 2 without the page being rendered.
int32_t TTarnwick::RenderPageToFile(double DPI, int32_t Page, int32_t Options, const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        return RenderToFile(
            FileName, [&](folio::TStream& Target) { return RenderPageToStream(DPI, Page, Options, Target) != 0; });
      },
      0);
}

// Returns 1 when the file is in place, 0 when Render reported failure and 2 when the file could
// not be created or committed. For 2 the text is set here; for 0 it is whatever Render left in
// FLastRenderError.
int32_t TTarnwick::RenderToFile(const std::u16string& FileName, const std::function<bool(folio::TStream&)>& Render) {
  // The file is made first, as a temporary beside it that replaces it only
  // once the page is rendered and written: a failed render leaves an old file
  // as it was.
  folio::TAtomicFileWriter writer;
  if (!writer.Open(folio::WidePathToNative(FileName))) {
    FLastRenderError = "The file cannot be created";
    return 2;
  }
  // The output is gathered in memory and passed to the writer in one piece, so a failed render
  // returns before the temporary has received a byte.
  folio::TMemoryStream stream;
  if (!Render(stream)) return 0;
  writer.Stream().WriteString(stream.DataString());
  if (!writer.Commit()) {
    FLastRenderError = "The file cannot be written";
    return 2;
  }
  return 1;
}

// Canvas is written only on success. Without the range check, 0x100000001 cut to 32 bits would
// arrive as handle 1. The sign is tested before the cast to an unsigned type, which would
// otherwise turn a negative value into a large positive one.
bool TTarnwick::CanvasHandle(intptr_t DC, uint32_t& Canvas) {
  // A value beyond the canvas handles' range names no canvas; cutting it
  // down could name another one.
  if (DC < 0 || static_cast<uintmax_t>(DC) > std::numeric_limits<metafile::TCanvasDC>::max()) {
    FLastRenderError = "No device context to draw on";
    return false;
  }
  Canvas = static_cast<metafile::TCanvasDC>(DC);
  return true;
}

// The output kind is fixed to roBMP, and the offsets and erase flag come from SetRenderDCOffset
// and SetRenderDCErasePage. The crop type is not passed on this path.
int32_t TTarnwick::RenderPageToDC(double DPI, int32_t Page, intptr_t DC) {
  return Trap(
      [&]() -> int32_t {
        TRenderSettings settings;
        metafile::TCanvasDC canvas = 0;
        // The setup must come first: it empties FLastRenderError, and would wipe out the message
        // CanvasHandle leaves for a bad handle.
        if (!RenderSetup(DPI, Page, roBMP, settings) || !CanvasHandle(DC, canvas)) return 0;
        return KeepingSelectedPage([&] {
          return Trap(
              [&] {
                const bool drawn =
                    FUseCairo ? FSelDoc->RenderPageToCairoDC(Page, settings, canvas, FRenderDCOffsetX, FRenderDCOffsetY,
                                                             FRenderDCErasePage, FLastRenderError)
                              : FSelDoc->RenderPageToDC(Page, settings, canvas, FRenderDCOffsetX, FRenderDCOffsetY,
                                                        FRenderDCErasePage, FLastRenderError);
                return drawn ? 1 : 0;
              },
              0);
        });
      },
      0);
}

// The range is put in order and then cut to the document. With 10 pages, 8 to 3 becomes 3 to 8, 0
// to 99 becomes 1 to 10, and 12 to 15 becomes 12 to 10, which is refused as empty.
int32_t TTarnwick::RenderDocumentToFile(double DPI, int32_t StartPage, int32_t EndPage, int32_t Options,
                                        const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        if (EndPage < StartPage) std::swap(StartPage, EndPage);
        StartPage = std::max(StartPage, 1);
        EndPage = std::min(EndPage, FSelDoc->PageCount());
        TRenderSettings settings;
        // For the range 12 to 15 of a 10-page document the setup turns this copy into 10. Had
        // StartPage itself been passed, the empty range would have become page 10 and passed the
        // test below.
        int32_t first = StartPage;  // the setup's clamp is that of one page; the range keeps its own
        if (!RenderSetup(DPI, first, Options, settings)) return 0;
        // A range that starts past the last page names no page: nothing is
        // rendered, and that is no success.
        if (StartPage > EndPage) {
          FLastRenderError = "The page range names no page of the document";
          return 0;
        }
        // RenderSetup does not fill these two fields; of the render methods here, only this one
        // hands the PNG transparency on.
        settings.HasTransparentColor = FHasPNGTransparency;
        settings.TransparentColor = FPNGTransparencyColor;
        return KeepingSelectedPage([&] {
          return Trap(
              [&] {
                return FSelDoc->RenderPagesToFile(StartPage, EndPage, FRenderCropType, settings, FileName,
                                                  FLastRenderError)
                           ? 1
                           : 0;
              },
              0);
        });
      },
      0);
}

// The argument is ignored: the list is that of the page the tree has selected at the time of the
// call. That number is read before the work starts, since the work may move the selection. A null
// list gives the ID 0.
TTarnwickID TTarnwick::GetPageImageList(int32_t) {
  return Trap(
      [&]() -> TTarnwickID {
        FLastRenderError.clear();
        const int32_t page = Tree().Page();
        TPDFImageList* list = KeepingSelectedPage(
            [&] { return Trap([&] { return FSelDoc->GetImageList(page, FLastRenderError); }, nullptr); });
        return list ? IDForObject(list, FSelDoc) : 0;
      },
      0);
}

// The scale is stored without a check. It takes effect at the next render, where its product with
// the requested DPI has to pass the range test in ScaledRenderSettings.
int32_t TTarnwick::SetRenderScale(double NewScale) {
  FRenderScale = NewScale;
  return 1;
}

// A value outside 1 to 5 returns 0 and leaves the earlier crop type in force.
int32_t TTarnwick::SetRenderCropType(int32_t NewCropType) {
  if (NewCropType < 1 || NewCropType > 5) return 0;
  FRenderCropType = NewCropType;
  return 1;
}

int32_t TTarnwick::SetRenderDCOffset(int32_t NewOffsetX, int32_t NewOffsetY) {
  FRenderDCOffsetX = NewOffsetX;
  FRenderDCOffsetY = NewOffsetY;
  return 1;
}

int32_t TTarnwick::SetRenderDCErasePage(int32_t NewErasePage) {
  FRenderDCErasePage = NewErasePage != 0;
  return 1;
}

// Returns the chosen ID rather than a plain 1, and 0 for an unknown one, which keeps the present
// renderer. The choice is read when a single page goes to a stream, string, file or canvas;
// RenderDocumentToFile does not consult it.
int32_t TTarnwick::SelectRenderer(int32_t RendererID) {
  if (RendererID < 1 || RendererID > 2) return 0;
  FUseCairo = RendererID == 2;
  return RendererID;
}

// With RTLD_LAZY a success shows that the library and its dependencies load, not that each
// function it refers to can be resolved. RTLD_LOCAL keeps its symbols from serving libraries
// loaded later, and the handle is closed before the name is stored.
int32_t TTarnwick::SetCairoFileName(const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        // Loaded only to prove it loads; the renderer links its own cairo.
        void* library = dlopen(folio::WidePathToNative(FileName).c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library) return 0;
        dlclose(library);
        FCairoFileName = FileName;
        return 1;
      },
      0);
}

// The file has only to exist; it is not opened here. A missing one leaves the stored name
// unchanged.
int32_t TTarnwick::SetGDIPlusFileName(const std::u16string& DLLFileName) {
  return Trap(
      [&]() -> int32_t {
        if (!folio::WideFileExists(DLLFileName)) return 0;
        FGDIPlusSettings.FileName = DLLFileName;
        return 1;
      },
      0);
}

// Option 5 is handled first because it takes a level from 0 to 255, while the others are switches
// that accept just 0 and 1. ScaledRenderSettings copies two of these settings, Smoothing and
// MonoThreshold, into each render.
int32_t TTarnwick::SetGDIPlusOptions(int32_t OptionID, int32_t NewValue) {
  if (OptionID == 5) {
    if (NewValue < 0 || NewValue > 255) return 0;
    FGDIPlusSettings.MonoThreshold = NewValue;
    return 1;
  }
  if (NewValue != 0 && NewValue != 1) return 0;
  const bool on = NewValue == 1;
  switch (OptionID) {
    case 0:
      FGDIPlusSettings.UseGDIPlus = on;
      return 1;
    case 1:
      FGDIPlusSettings.Smoothing = on;
      return 1;
    case 2:
      FGDIPlusSettings.AccurateInterpolation = on;
      return 1;
    case 3:
      FGDIPlusSettings.SmoothImages = on;
      return 1;
    case 4:
      FGDIPlusSettings.ProcessNullPath = on;
      return 1;
    default:
      return 0;
  }
}

std::u16string TTarnwick::LastRenderError() const { return UTF8ToWide(FLastRenderError); }

// ------------------------------------------------------- text extraction

std::u16string TTarnwick::GetPageText(int32_t ExtractOptions) {
  return Trap(
      [&]() -> std::u16string {
        // The code is reset before the options are checked, so a value outside 0 to 8 gives an
        // empty text with code 0 and leaves the earlier render error text in place.
        FLastErrorCode = 0;
        if (ExtractOptions < 0 || ExtractOptions > 8) return {};
        FLastRenderError.clear();
        // The setup is built afresh from the document's options, origin and scale, so a change to
        // one of these shows in the next extraction.
        TTextCollectorSetup setup = CollectorSetupOf(FSelDoc->TextExtractOptions, ExtractOptions);
        setup.Origin = FSelDoc->FOrigin;
        setup.UnitsPerPoint = FSelDoc->FScale;
        const int32_t page = Tree().Page();
        return KeepingSelectedPage([&] {
          return Trap([&] { return FSelDoc->ExtractText(page, ExtractOptions, setup, FLastRenderError); },
                      std::u16string());
        });
      },
      std::u16string());
}

template <typename TResult, typename TUse>
TResult TTarnwick::WithFilePage(const std::u16string& InputFileName, const std::u16string& Password, int32_t Page,
                                TUse&& Use) {
  // The linked file is open only while Use runs. Whatever Use returns must therefore own its data:
  // neither the page reference nor a pointer into the document may outlive the call. Each failure
  // yields a default-made TResult, with the reason in FLastErrorCode.
  FLastErrorCode = 0;
  return Trap(
      [&]() -> TResult {
        TSmartPDFLink link(InputFileName, Password, true);
        if (!link.Okay()) {
          // The two named problems get codes of their own; any other text counts as unreadable
          // input. A page that is not found below is reported with that same code.
          const std::string& problem = link.OpenProblem();
          FLastErrorCode = problem == "BadPassword"    ? teWrongPassword
                           : problem == "BadStructure" ? teDamagedStructure
                                                       : teInputUnreadable;
          return {};
        }
        TPDFIndRef* pageRef = link.Doc()->FindPage(Page);
        if (!pageRef) {
          FLastErrorCode = teInputUnreadable;
          return {};
        }
        return Use(link, pageRef);
      },
      TResult(), teInputUnreadable);
}

std::u16string TTarnwick::ExtractFilePageText(const std::u16string& InputFileName, const std::u16string& Password,
                                              int32_t Page, int32_t Options) {
  return Trap(
      [&]() -> std::u16string {
        return WithFilePage<std::u16string>(
            InputFileName, Password, Page, [&](TSmartPDFLink& Link, TPDFIndRef* PageRef) {
              // The text collector reads the file as the direct-access reader does
              // (its rewrite, as for an open file's page), so the page found is the
              // one read, also where the file's own bytes are beyond the collector.
              std::string error;
              std::u16string text = ExtractSmartPageText(*Link.Doc(), PageRef, Options, FDATextExtractOptions,
                                                         WideToUTF8(Password), {}, error);
              // The collector reports this failure through the string, not by an exception, so it
              // is turned into an error code here and any text already collected is dropped.
              if (!error.empty()) {
                FLastErrorCode = teInputUnreadable;
                return std::u16string();
              }
              return text;
            });
      },
      std::u16string());
}

std::string TTarnwick::ExtractFilePageContentToString(const std::u16string& InputFileName,
                                                      const std::u16string& Password, int32_t Page) {
  return Trap(
      [&]() -> std::string {
        return WithFilePage<std::string>(InputFileName, Password, Page, [&](TSmartPDFLink& Link, TPDFIndRef* PageRef) {
          return Link.Doc()->GetPageContents(PageRef);
        });
      },
      std::string());
}

// Serves both the selected document's options and the direct-access ones; the caller picks the
// Target. Value and ID are both checked before anything is written, and since an unknown ID
// returns from the switch, the pointer is set when it is used.
int32_t TTarnwick::SetExtractionOption(TTWKExtractionOptions& Target, int32_t OptionID, int32_t NewValue) {
  if (NewValue != 0 && NewValue != 1) return 0;
  bool* option = nullptr;
  switch (OptionID) {
    case 1:
      option = &Target.IgnoreFont;
      break;
    case 2:
      option = &Target.IgnoreColor;
      break;
    case 3:
      option = &Target.IgnoreBlocks;
      break;
    case 4:
      option = &Target.OutputCMYK;
      break;
    case 5:
      option = &Target.SortBlocks;
      break;
    case 6:
      option = &Target.IgnoreDescenders;
      break;
    case 7:
      option = &Target.IgnoreOverlaps;
      break;
    case 8:
      option = &Target.IgnoreDuplicates;
      break;
    default:
      return 0;
  }
  *option = NewValue == 1;
  return 1;
}

// The tests are written as !(x >= 1) so that NaN is refused along with factors below 1; x < 1
// would let NaN through. Both factors are checked before either is stored, so a refused call
// changes nothing.
int32_t TTarnwick::SetExtractionScaling(TTWKExtractionOptions& Target, int32_t Options, double Horizontal,
                                        double Vertical) {
  if (Options != 0 || !(Horizontal >= 1) || !(Vertical >= 1)) return 0;
  Target.HorzScaleFactor = Horizontal;
  Target.VertScaleFactor = Vertical;
  return 1;
}

int32_t TTarnwick::SetTextExtractionWordGap(double NewWordGap) {
  FSelDoc->TextExtractOptions.WordGap = NewWordGap;
  return 1;
}

int32_t TTarnwick::SetTextExtractionOptions(int32_t OptionID, int32_t NewValue) {
  return Trap([&]() -> int32_t { return SetExtractionOption(FSelDoc->TextExtractOptions, OptionID, NewValue); }, 0);
}

int32_t TTarnwick::SetTextExtractionArea(double Left, double Top, double Width, double Height) {
  return Trap(
      [&]() -> int32_t {
        // The rectangle is converted to points now, with the units and origin in force at this
        // call, and is not converted again if they change later. A width or height of 0 switches
        // the area off and returns 2.
        TTWKExtractionOptions& options = FSelDoc->TextExtractOptions;
        options.HasArea = Width != 0 && Height != 0;
        if (!options.HasArea) return 2;
        options.AreaLeft = ToPointsX(Left);
        options.AreaTop = ToPointsY(Top);
        options.AreaWidth = ToPointsLength(Width);
        options.AreaHeight = ToPointsLength(Height);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetTextExtractionScaling(int32_t Options, double Horizontal, double Vertical) {
  return Trap(
      [&]() -> int32_t { return SetExtractionScaling(FSelDoc->TextExtractOptions, Options, Horizontal, Vertical); }, 0);
}

// The direct-access options belong to the facade, not to a document, so they stay the same
// whichever document is selected. ExtractFilePageText is their reader here.
int32_t TTarnwick::DASetTextExtractionWordGap(double NewWordGap) {
  FDATextExtractOptions.WordGap = NewWordGap;
  return 1;
}

int32_t TTarnwick::DASetTextExtractionOptions(int32_t OptionID, int32_t NewValue) {
  return Trap([&]() -> int32_t { return SetExtractionOption(FDATextExtractOptions, OptionID, NewValue); }, 0);
}

// The numbers are stored as given, without the conversion to points that SetTextExtractionArea
// makes, because no selected document is involved whose units could apply.
int32_t TTarnwick::DASetTextExtractionArea(double Left, double Top, double Width, double Height) {
  FDATextExtractOptions.HasArea = Width != 0 && Height != 0;
  if (!FDATextExtractOptions.HasArea) return 2;
  FDATextExtractOptions.AreaLeft = Left;
  FDATextExtractOptions.AreaTop = Top;
  FDATextExtractOptions.AreaWidth = Width;
  FDATextExtractOptions.AreaHeight = Height;
  return 1;
}

int32_t TTarnwick::DASetTextExtractionScaling(int32_t Options, double Horizontal, double Vertical) {
  return Trap([&]() -> int32_t { return SetExtractionScaling(FDATextExtractOptions, Options, Horizontal, Vertical); },
              0);
}

}  // namespace folio::pdf

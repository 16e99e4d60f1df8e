#include "app/ConversionRun.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "app/OutputNaming.h"
#include "app/PageComposition.h"
#include "app/Profile.h"
#include "pdf/core/TextStrings.h"

namespace folio::app {

int SetupPage(TPDFLibrary& Lib, const ConversionSettings& Settings, int Page) {
  if (Page == 0) {
    Page = Lib.NewPage();
    if (Page == 0) return 0;
  }
  Lib.SelectPage(Page);
  Lib.SetOrigin(pocTopLeft);
  switch (Settings.PageUnit) {
    case uiCentimeter:
      // The engine has no centimetres: millimetre values.
      Lib.SetPageMeasurementUnits(pmuMillimeters);
      Lib.SetPageDimensions({Settings.PageWidth * 10, Settings.PageHeight * 10});
      break;
    case uiMillimeter:
      Lib.SetPageMeasurementUnits(pmuMillimeters);
      Lib.SetPageDimensions({Settings.PageWidth, Settings.PageHeight});
      break;
    default:
      Lib.SetPageMeasurementUnits(pmuInchs);
      Lib.SetPageDimensions({Settings.PageWidth, Settings.PageHeight});
      break;
  }
  if (Settings.Orientation == TOrientation::Portrait) Lib.SetPageOrientation(ppoPortrait);
  if (Settings.Orientation == TOrientation::Landscape) Lib.SetPageOrientation(ppoLandscape);
  return Page;
}

namespace {

class TRun {
public:
  TRun(const ConversionSettings& Settings, TPDFLibrary& Lib, const TAppServices& Services, TImageSource& Images,
       const TRunOptions& Options, TConversionReport& Report)
      : FSettings(Settings),
        FLib(Lib),
        FServices(Services),
        FImages(Images),
        FThreads(Options.Threads),
        FMemoryBudget(Options.MemoryBudget),
        FStop(Options.Stop),
        FOnProgress(Options.OnProgress),
        FReport(Report),
        FCellCount(static_cast<size_t>(std::clamp(Settings.Rows, 1, 10) * std::clamp(Settings.Columns, 1, 10))) {}

  void SinglePDF();
  void PerImage();
  // Removes the document in hand (after a failure).
  void Abandon() {
    if (FDocument != 0) FLib.RemoveDocument(FDocument);
    FDocument = 0;
  }

private:
  int32_t NewPdfDocument() {
    FDocument = FLib.NewDocument();
    if (FDocument != 0) FLib.SelectDocument(FDocument);
    return FDocument;
  }
  // Takes the images of one page from FRow on: rows x columns of them, or
  // what is left. Advances FRow past the files taken to their last frame.
  // True when the page has an image: files that give nothing (at the end
  // of the list too) make no page and no document.
  bool LoadImagesForPage();
  // Lays out the loaded images on the selected page and watermarks it; the
  // number of images drawn. Tells how far the run has come.
  int ComposePage() {
    const int drawn = LayoutPageImages(FLib, FSettings, FList);
    DrawWatermark(FLib, FSettings);
    ++FProgress.Pages;
    if (FOnProgress) FOnProgress(FProgress);
    return drawn;
  }
  bool StopAsked() const { return FStop != nullptr && FStop->load(); }
  // Ends the run as asked: the document in hand is not written.
  void EndAsAsked() {
    Abandon();
    FReport.Stopped = true;
    FReport.Message = u"The conversion was cancelled before its end.";
  }
  // False, with the reason in the report, when no name came for a save path
  // naming an existing file because no existing-file mode is chosen. "No" to
  // the overwrite question is the user's own answer: nothing to tell.
  bool ModeForExistingFile(const std::u16string& Name) {
    if (!Name.empty() || FSettings.FileExistMode == efmConfirm) return true;
    FReport.Message =
        u"The save path \"" + FSettings.SavePath + u"\" names an existing file and no existing-file mode is chosen.";
    return false;
  }
  // Secures, saves and removes the document; a document without images is
  // not written.
  void Finish(const std::u16string& Name, int Drawn);

  const ConversionSettings& FSettings;
  TPDFLibrary& FLib;
  const TAppServices& FServices;
  TImageSource& FImages;
  const int FThreads;
  const int64_t FMemoryBudget;
  const std::atomic<bool>* FStop;
  const std::function<void(const TRunProgress&)> FOnProgress;
  TRunProgress FProgress;
  // Made when the first page wants its images: a run that ends before
  // (no output name, no document) loads none.
  std::unique_ptr<TImagePreparer> FPreparer;
  TConversionReport& FReport;
  const size_t FCellCount;
  std::deque<std::string> FList;  // JPEGs waiting for a cell, in order
  size_t FRow = 0;                // the next listed file to load
  int32_t FDocument = 0;
  std::set<std::u16string> FOwnOutputs;
  // Why the save path gives way to the default folder, if it does.
  TSavePathFallback FFallback = TSavePathFallback::None;
};

bool TRun::LoadImagesForPage() {
  const std::vector<std::u16string>& paths = FSettings.ImagePaths;
  // The images waiting from the page before come first; files are read,
  // those split into frames a page-full at a time, only until the page is
  // full. A file that gives nothing takes no cell.
  while (FList.size() < FCellCount && FRow < paths.size()) {
    if (StopAsked()) return false;
    if (!FPreparer) FPreparer = std::make_unique<TImagePreparer>(FImages, FSettings, FThreads, FMemoryBudget, FStop);
    TPreparedFile part = FPreparer->Take(FRow, FCellCount - FList.size());
    // Frames ended by the stop are no failures of their files.
    if (StopAsked()) return false;
    FProgress.File = FRow;
    FProgress.Files = paths.size();
    FProgress.FileImagesTaken = part.Taken;
    FProgress.FileImages = part.Plan.Frames;
    for (const std::string& problem : part.Problems)
      FReport.Problems.push_back(paths[FRow] + u": " + folio::pdf::UTF8ToWide(problem));
    FReport.FailedImages += static_cast<int>(part.Problems.size());
    // A file taken a page-full at a time is named once.
    const auto named = [&](const std::u16string& Last) { return Last == paths[FRow]; };
    if (!part.Problems.empty() && (FReport.LeftOutFiles.empty() || !named(FReport.LeftOutFiles.back())))
      FReport.LeftOutFiles.push_back(paths[FRow]);
    if (!part.Warnings.empty()) {
      if (FReport.DamagedImages.empty() || !named(FReport.DamagedImages.back().Path))
        FReport.DamagedImages.push_back({paths[FRow], folio::pdf::UTF8ToWide(part.Warnings.front()), 0});
      FReport.DamagedImages.back().Images += static_cast<int>(part.Warnings.size());
    }
    if (!part.Oversized.empty()) {
      if (FReport.OversizedImages.empty() || !named(FReport.OversizedImages.back().Path)) {
        const TFrameCost& first = part.Oversized.front();
        FReport.OversizedImages.push_back({paths[FRow], first.Width, first.Height, first.LoadBytes, 0, first.Work});
      }
      FReport.OversizedImages.back().Images += static_cast<int>(part.Oversized.size());
      FReport.MemoryBudget = FPreparer->Budget();
    }
    for (std::string& jpeg : part.Jpegs) FList.push_back(std::move(jpeg));
    if (part.Done) ++FRow;
  }
  return !FList.empty();
}

void TRun::Finish(const std::u16string& Name, int Drawn) {
  if (Drawn == 0) {
    FReport.Problems.push_back(u"No image could be placed" + (Name.empty() ? u"" : u" in " + Name) +
                               u": nothing was written.");
    Abandon();
    return;
  }
  ApplySecurity(FLib, FSettings);
  if (!Name.empty()) {
    // A stop asked while the engine writes ends the save too: it leaves
    // no file, and nothing of it is a failure to write.
    const bool saved = FLib.SaveToFile(Name, FStop) != 0;
    if (!saved && StopAsked()) {
      EndAsAsked();
      return;
    }
    if (saved) {
      FReport.WrittenFiles.push_back(Name);
      FOwnOutputs.insert(Name);
      if (FFallback != TSavePathFallback::None) {
        FReport.FallbackFolder = GetDefaultOutputFolder(FServices);
        FReport.Fallback = FFallback;
      }
    } else {
      FReport.UnwrittenFiles.push_back(Name);
      FReport.UnwrittenReasons.push_back(WhyFileCannotBeWritten(Name));
    }
  }
  Abandon();
}

void TRun::SinglePDF() {
  FFallback = SavePathFallback(FSettings);
  const std::u16string name = ResolveOutputFileName(FSettings, FServices);
  if (!ModeForExistingFile(name) || name.empty()) return;
  if (NewPdfDocument() == 0) {
    FReport.Message = u"The engine could not make a document.";
    return;
  }
  ApplyDocumentInfo(FLib, FSettings);
  int drawn = 0;
  for (bool first = true; LoadImagesForPage(); first = false) {
    const int page = SetupPage(FLib, FSettings, first && FLib.PageCount() == 1 ? 1 : 0);
    if (page == 0) {
      FReport.Message = u"The engine could not add a page; the pages made so far are written.";
      break;
    }
    // The page before is finished: its objects wait in the engine's spool
    // file for the save, so that memory does not grow with the list.
    if (page > 1) FLib.SpoolPage(page - 1);
    drawn += ComposePage();
  }
  if (StopAsked()) {
    EndAsAsked();
    return;
  }
  Finish(name, drawn);
}

void TRun::PerImage() {
  FFallback = SavePathFallback(FSettings);
  while (LoadImagesForPage()) {
    const std::u16string name = ResolveOutputFileName(FSettings, FServices, FOwnOutputs);
    if (!ModeForExistingFile(name)) return;
    if (NewPdfDocument() == 0) {
      FReport.Message = u"The engine could not make a document.";
      return;
    }
    ApplyDocumentInfo(FLib, FSettings);
    const int page = SetupPage(FLib, FSettings, FLib.PageCount() == 1 ? 1 : 0);
    if (page == 0) {
      FReport.Message = u"The engine could not add a page.";
      Abandon();
      return;
    }
    Finish(name, ComposePage());
    if (FReport.Stopped) return;
  }
  if (StopAsked()) EndAsAsked();
}

}  // namespace

namespace {

std::u16string Number(size_t N) {
  const std::string digits = std::to_string(N);
  return std::u16string(digits.begin(), digits.end());
}

// Text with its first letter in upper case.
std::u16string Capitalized(std::u16string Text) {
  if (!Text.empty() && Text[0] >= u'a' && Text[0] <= u'z') Text[0] = static_cast<char16_t>(Text[0] - u'a' + u'A');
  return Text;
}

// The file's name, without its folder.
std::u16string FileNameOf(const std::u16string& Path) {
  const size_t slash = Path.find_last_of(u'/');
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

// How many files a sentence names before "and N more".
constexpr size_t kNamedFiles = 3;

// "640 KB", "8.3 MB", "72 MB", "1.5 GB" (binary units, as the list shows
// sizes): one decimal below 10, none above; rounded Up for what a picture
// needs, down for what the run may hold, so that the one never looks as
// if it fitted the other.
std::u16string BytesText(int64_t Bytes, bool Up) {
  const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(std::max<int64_t>(Bytes, 1)) / 1024;
  size_t unit = 0;
  for (; value >= 1024 && unit + 1 < std::size(units); ++unit) value /= 1024;
  const auto rounded = [Up](double Value) { return static_cast<long long>(Up ? std::ceil(Value) : std::floor(Value)); };
  std::string text;
  if (value < 10) {
    const long long tenths = rounded(value * 10);
    text = std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
  } else {
    text = std::to_string(rounded(value));
  }
  text += std::string(" ") + units[unit];
  return std::u16string(text.begin(), text.end());
}

// "850 thousand", "2.1 million", "39 billion": one decimal below 10.
std::u16string CountText(int64_t Count) {
  const char* const units[] = {"thousand", "million", "billion"};
  double value = static_cast<double>(std::max<int64_t>(Count, 0));
  if (value < 1000) return Number(static_cast<size_t>(Count));
  size_t unit = 0;
  for (value /= 1000; value >= 1000 && unit + 1 < std::size(units); ++unit) value /= 1000;
  const long long tenths = static_cast<long long>(std::ceil(value * 10));
  std::string text = value < 10 && tenths % 10 != 0 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                                                    : std::to_string(static_cast<long long>(std::ceil(value)));
  text += std::string(" ") + units[unit];
  return std::u16string(text.begin(), text.end());
}

// "60000 x 40000 pixels, 27 GB" of a picture left out for its size; "14000
// x 14000 pixels, 39 billion pixels of work" of one left out for its work.
// A picture whose header told nothing is said with what it asked for alone.
std::u16string OversizeText(const TConversionReport::TOversizedImage& Image) {
  const std::u16string size =
      Image.Width > 0 && Image.Height > 0
          ? Number(static_cast<size_t>(Image.Width)) + u" x " + Number(static_cast<size_t>(Image.Height)) + u" pixels, "
          : u"";
  return size + (Image.Work > 0 ? CountText(Image.Work) + u" pixels of work" : BytesText(Image.Bytes, true));
}

// "A", "A and B", "A, B and C", "A, B, C and 2 more", of Count files; with
// CountFiles, "and 1 more file", "and 2 more files".
std::u16string NamedList(size_t Count, const std::function<std::u16string(size_t)>& Item, bool CountFiles) {
  const size_t shown = std::min(Count, kNamedFiles);
  std::u16string list;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) list += i + 1 == shown && Count == shown ? u" and " : u", ";
    list += Item(i);
  }
  if (Count > shown) {
    list += u" and " + Number(Count - shown) + u" more";
    if (CountFiles) list += Count - shown == 1 ? u" file" : u" files";
  }
  return list;
}

// The subject of a sentence about Images images of Files files, named after
// it: "1 image", "3 images", or, where files hold several of them, "6 images
// from 4 files"; CountFiles tells the list that follows to count files.
std::u16string ImagesOfFiles(size_t Images, size_t Files, bool& CountFiles) {
  CountFiles = Files > 0 && Images != Files;
  const std::u16string images = Number(Images) + (Images == 1 ? u" image" : u" images");
  if (!CountFiles) return images;
  return images + u" from " + Number(Files) + (Files == 1 ? u" file" : u" files");
}

}  // namespace

std::u16string DescribeRunProgress(const TRunProgress& Progress) {
  std::u16string text = u"Page " + Number(static_cast<size_t>(std::max(Progress.Pages, 0))) + u" made: file " +
                        Number(Progress.File + 1) + u" of " + Number(Progress.Files);
  if (Progress.FileImages > 1)
    text += u", image " + Number(static_cast<size_t>(std::max(Progress.FileImagesTaken, 0))) + u" of " +
            Number(static_cast<size_t>(Progress.FileImages));
  return text + u".";
}

std::u16string DescribeWrittenFiles(const TConversionReport& Report) {
  if (Report.WrittenFiles.empty()) return {};
  const std::u16string& first = Report.WrittenFiles.front();
  if (Report.WrittenFiles.size() == 1) return u"the PDF was written to \"" + first + u"\".";
  return u"the " + Number(Report.WrittenFiles.size()) + u" PDFs were written to the folder \"" +
         first.substr(0, first.find_last_of(u'/') + 1) + u"\".";
}

std::optional<TRunSummary> SummarizeRun(const TConversionReport& Report, const ConversionSettings& Settings,
                                        const std::u16string& SavePathAsWritten) {
  std::u16string text;
  const auto sentence = [&](const std::u16string& Sentence) {
    if (!text.empty()) text += u' ';
    text += Sentence;
  };
  const auto number = Number;
  for (size_t i = 0; i < Report.UnwrittenFiles.size(); ++i) {
    const std::u16string why = i < Report.UnwrittenReasons.size() ? Report.UnwrittenReasons[i] : u"";
    sentence(u"The PDF \"" + Report.UnwrittenFiles[i] + u"\" could not be written" + (why.empty() ? u"" : u": " + why) +
             u".");
  }
  if (!Report.FallbackFolder.empty()) {
    const size_t written = Report.WrittenFiles.size();
    const std::u16string where =
        (written == 1 ? u"the PDF was written" : u"the " + number(written) + u" PDFs were written") +
        u" to the default folder \"" + Report.FallbackFolder + u"\".";
    const std::u16string path = u"The save path \"" + Settings.SavePath + u"\" ";
    switch (Report.Fallback) {
      case TSavePathFallback::NoSavePath:
        sentence(u"No save path is set: " + where);
        break;
      case TSavePathFallback::NamesAnImage:
        sentence(path + u"names one of the images being converted, which is never written over: " + where);
        break;
      case TSavePathFallback::NamesOtherFile:
        sentence(path + u"names a file that is not a PDF, which is never written over: " + where);
        break;
      default:
        sentence(path + u"could not be made as a folder: " + where);
        break;
    }
  }
  if (!Report.Message.empty()) sentence(Report.Message);
  // A run cancelled says what it left: the PDFs written before it stay.
  if (Report.Stopped && !Report.WrittenFiles.empty()) sentence(Capitalized(DescribeWrittenFiles(Report)));
  const auto quotedName = [](const std::u16string& Path) { return u"\"" + FileNameOf(Path) + u"\""; };
  // The count is of images, the names of the files they come from: where
  // a file gives several images, the sentence counts both.
  if (Report.FailedImages > 0) {
    const auto images = static_cast<size_t>(Report.FailedImages);
    const size_t files = Report.LeftOutFiles.size();
    bool countFiles = false;
    const std::u16string subject = ImagesOfFiles(images, files, countFiles);
    const std::u16string names = NamedList(
        files, [&](size_t I) { return quotedName(Report.LeftOutFiles[I]); }, countFiles);
    sentence(subject +
             (images == 1 ? u" could not be read and was left out" : u" could not be read and were left out") +
             (names.empty() ? u"" : u": " + names) + u".");
  }
  if (!Report.DamagedImages.empty()) {
    size_t images = 0;
    for (const TConversionReport::TDamagedImage& image : Report.DamagedImages)
      images += static_cast<size_t>(std::max(image.Images, 1));
    bool countFiles = false;
    const std::u16string subject = ImagesOfFiles(images, Report.DamagedImages.size(), countFiles);
    sentence(subject +
             (images == 1 ? u" is damaged and was placed as far as it could be read: "
                          : u" are damaged and were placed as far as they could be read: ") +
             NamedList(
                 Report.DamagedImages.size(),
                 [&](size_t I) {
                   return quotedName(Report.DamagedImages[I].Path) + u" (" + Report.DamagedImages[I].Warning + u")";
                 },
                 countFiles) +
             u".");
  }
  // Pictures too large for the run's memory, then those that would take
  // more work than their size and data call for.
  for (const bool forWork : {false, true}) {
    std::vector<const TConversionReport::TOversizedImage*> named;
    size_t images = 0;
    for (const TConversionReport::TOversizedImage& image : Report.OversizedImages) {
      if ((image.Work > 0) != forWork) continue;
      named.push_back(&image);
      images += static_cast<size_t>(std::max(image.Images, 1));
    }
    if (named.empty()) continue;
    bool countFiles = false;
    const std::u16string subject = ImagesOfFiles(images, named.size(), countFiles);
    const std::u16string why =
        forWork ? (images == 1 ? u" asks" : u" ask") + std::u16string(u" more work than its size and data call for")
                : (images == 1 ? u" is" : u" are") + (u" too large to decode within the " +
                                                      BytesText(Report.MemoryBudget, false) + u" this run may hold");
    sentence(subject + why + u" and " + (images == 1 ? u"was" : u"were") + u" left out: " +
             NamedList(
                 named.size(),
                 [&](size_t I) { return quotedName(named[I]->Path) + u" (" + OversizeText(*named[I]) + u")"; },
                 countFiles) +
             u".");
  }
  // All that comes after only informs.
  const bool warning = !text.empty();
  // Cancelled once it had done all it had to: its PDFs stand.
  if (Report.StopAsked && !Report.Stopped && Report.Message.empty())
    sentence(u"The conversion had ended when it was cancelled" +
             (Report.WrittenFiles.empty() ? u"." : u": " + DescribeWrittenFiles(Report)));
  // A save path read from "~" or relative: where it led.
  if (!SavePathAsWritten.empty() && SavePathAsWritten != Settings.SavePath && Report.FallbackFolder.empty() &&
      !Report.WrittenFiles.empty()) {
    sentence(u"The save path \"" + SavePathAsWritten + u"\" is read as \"" + Settings.SavePath + u"\": " +
             DescribeWrittenFiles(Report));
  }
  if (text.empty()) return std::nullopt;
  if (Report.WrittenFiles.empty()) sentence(u"No PDF was written.");
  TRunSummary summary{text, {}, warning};
  for (const std::u16string& line : Report.Problems) summary.Details += line + u"\n";
  for (const TConversionReport::TDamagedImage& image : Report.DamagedImages)
    summary.Details += image.Path + u": " + image.Warning +
                       (image.Images > 1 ? u" (" + Number(static_cast<size_t>(image.Images)) +
                                               u" images, placed as far as they could be read)\n"
                                         : u" (placed as far as it could be read)\n");
  for (const TConversionReport::TOversizedImage& image : Report.OversizedImages)
    summary.Details += image.Path + u": " + OversizeText(image) + u" to decode, more than " +
                       (image.Work > 0 ? u"its size and data call for"
                                       : u"the " + BytesText(Report.MemoryBudget, false) + u" this run may hold") +
                       (image.Images > 1 ? u" (" + Number(static_cast<size_t>(image.Images)) + u" images left out)\n"
                                         : u" (left out)\n");
  return summary;
}

TConversionReport CreatePDFDocument(const ConversionSettings& Settings, TPDFLibrary& Lib, const TAppServices& Services,
                                    const TRunOptions& Options) {
  TConversionReport report;
  if (const std::optional<std::u16string> refusal = CheckPasswords(Settings)) {
    report.Message = *refusal;
    return report;
  }
  if (Settings.OutputMode == TOutputMode::None) {
    report.Message = u"No output mode is chosen.";
    return report;
  }
  // Every image would shrink to a dot on a page of no size.
  if (!HasPageSize(Settings)) {
    report.Message = u"No page size is set.";
    return report;
  }
  if (Settings.ImagePaths.empty()) {
    report.Message = u"There are no images to convert.";
    return report;
  }
  if (const std::optional<std::u16string> problem = WatermarkImageProblem(Settings, Services.HomeFolder)) {
    report.Message = *problem;
    return report;
  }
  report.Started = true;
  TImageLayerSource imageLayer(Options.Stop);
  TImageSource& images = Options.Images ? *Options.Images : imageLayer;
  try {
    TRun run(Settings, Lib, Services, images, Options, report);
    try {
      if (Settings.OutputMode == TOutputMode::SinglePDF) {
        run.SinglePDF();
      } else {
        run.PerImage();
      }
    } catch (...) {
      run.Abandon();
      throw;
    }
  } catch (const std::exception& e) {
    report.Message = u"The conversion stopped: " + folio::pdf::UTF8ToWide(e.what());
  } catch (...) {
    report.Message = u"The conversion stopped.";
  }
  report.StopAsked = Options.Stop != nullptr && Options.Stop->load();
  return report;
}

}  // namespace folio::app

#pragma once
// The conversion run: the listed images become one PDF of all images, or
// one PDF per page-full, with the page setup, output naming and frame
// splitting of the settings. It runs on the thread that calls it (the
// window's worker) and drives the engine through the wrapper alone.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "app/ConversionSettings.h"
#include "app/ImagePipeline.h"
#include "app/OutputNaming.h"
#include "app/pdflib/PDFLib.h"

namespace folio::app {

struct TConversionReport {
  // False when the run refused to start; Message says why.
  bool Started = false;
  // The run was asked to stop before its end (TRunOptions::Stop) and ended
  // there: the document in hand was not written.
  bool Stopped = false;
  // It was asked to stop, before its end or once it had done all it had to
  // (its last PDF written): set by the run as it ends, and by a caller that
  // asked after the run last looked.
  bool StopAsked = false;
  // Why the run did not start, or why it ended before the last image.
  std::u16string Message;
  std::vector<std::u16string> WrittenFiles;
  // Output files that could not be written (nothing is left of them), and
  // why, in the same order.
  std::vector<std::u16string> UnwrittenFiles;
  std::vector<std::u16string> UnwrittenReasons;
  // The default output folder, when the PDFs went there instead of the
  // save path, and why.
  std::u16string FallbackFolder;
  TSavePathFallback Fallback = TSavePathFallback::None;
  // Images that contributed nothing, each "path: reason".
  std::vector<std::u16string> Problems;
  // How many images (files, or frames of split files) could not be read or
  // encoded, and the listed files they belong to, each once, in list order.
  int FailedImages = 0;
  std::vector<std::u16string> LeftOutFiles;
  // Files with pictures the reader could read only in part (a JPEG cut
  // short): they are placed as drawn, the rest filled in by the reader; each
  // file once, in list order, with the reader's first warning and how many
  // of its images (frames of a split file) are damaged.
  struct TDamagedImage {
    std::u16string Path;
    std::u16string Warning;
    int Images = 1;
  };
  std::vector<TDamagedImage> DamagedImages;
  // Files with pictures left out because loading them does not fit the
  // run's memory budget at any size their reader offers, or their reading
  // asked for more memory than the budget or more work than a picture of
  // its size and file may take; each file once, in list order, with the
  // first such picture's size in pixels and the bytes its load would hold,
  // or the pixels of work its reading asked for (Work, 0 for a picture left
  // out for its memory), and how many of its images.
  struct TOversizedImage {
    std::u16string Path;
    int64_t Width = 0;
    int64_t Height = 0;
    int64_t Bytes = 0;
    int Images = 1;
    int64_t Work = 0;
  };
  std::vector<TOversizedImage> OversizedImages;
  // The budget those did not fit.
  int64_t MemoryBudget = 0;
};

// How far a run has come, told after each page it makes: the pages made,
// the listed file being read (from 0) of all the files, and of that file
// the images taken for pages so far of all it holds (its frames, where it
// is split into them).
struct TRunProgress {
  int Pages = 0;
  size_t File = 0;
  size_t Files = 0;
  int FileImagesTaken = 0;
  int FileImages = 1;
};

struct TRunOptions {
  // Threads that load, fit and encode images: 0 one per core.
  int Threads = 0;
  // Where images come from; nullptr: the image layer.
  TImageSource* Images = nullptr;
  // Bytes the pictures in work and the JPEGs waiting for their pages may
  // hold at once: 0 the default budget, kNoMemoryBudget none.
  int64_t MemoryBudget = 0;
  // Once set (from any thread), the run ends: between frames, and inside a
  // frame's reading at its reader's next progress report. The document in
  // hand is not written; PDFs written before stay. nullptr: never.
  const std::atomic<bool>* Stop = nullptr;
  // Told on the run's thread after each page it makes.
  std::function<void(const TRunProgress&)> OnProgress;
};

// Runs a conversion of Settings.ImagePaths. A run without an output mode or
// a page size, with a password asked for that is empty or differs from its
// repeat, or with an image watermark whose picture cannot be read, does not
// start: the PDFs would lack what was asked of them. An image that cannot be loaded or encoded
// contributes nothing and the run goes on, without a page or a document of
// its own; a document that received no image is not written.
TConversionReport CreatePDFDocument(const ConversionSettings& Settings, TPDFLibrary& Lib, const TAppServices& Services,
                                    const TRunOptions& Options = {});

// What the end of a run tells the user, when it has something to tell: the
// PDFs that could not be written and why, the default folder that took them
// in place of the save path and why, a run that stopped, the images left
// out and the damaged ones placed in part (counted, with the files they
// come from where a file gives several, and the first few files named),
// the pictures too large for the run's memory (named with their sizes),
// and where the PDFs went when the save path was read from what was written
// (SavePathAsWritten: "~/PDFs", or a relative path, that Settings.SavePath
// holds resolved); Details lists each image left out or damaged with the
// reason.
struct TRunSummary {
  std::u16string Text;
  std::u16string Details;
  // False when the text only says where a save path read from what was
  // written led, the PDFs having gone there: news, not a warning.
  bool Warning = true;
};
std::optional<TRunSummary> SummarizeRun(const TConversionReport& Report, const ConversionSettings& Settings,
                                        const std::u16string& SavePathAsWritten = {});

// Where the run's PDFs went: "the PDF was written to "FILE".", or "the 3
// PDFs were written to the folder "FOLDER/"."; empty when none was written.
std::u16string DescribeWrittenFiles(const TConversionReport& Report);

// How far a run has come, as the wait window says it: "Page 35 made: file 1
// of 3, image 35 of 2000." ("Page 12 made: file 12 of 40." where the file
// is one image).
std::u16string DescribeRunProgress(const TRunProgress& Progress);

// The page to draw on: Page 0 adds one. Selects it and sets the origin, the
// unit and the size; 0 when no page could be added.
int SetupPage(TPDFLibrary& Lib, const ConversionSettings& Settings, int Page);

}  // namespace folio::app

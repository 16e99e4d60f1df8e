// The facade's printing through the system's print service (CUPS,
// pdf/render/PrintService.h). A job's data are the pages of the range drawn
// for printing into a PDF (so a queue without filters prints just those
// pages); copies and the other settings travel as job options.
#include <algorithm>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "pdf/render/PrintService.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

// Title numbers start here, so an Options value whose low 24 bits are below 450 * 256 = 115200
// carries no title. PrintOptions adds this base and PrintDocumentToPrinterObject takes it off
// again, so both must use the same constant.
constexpr int32_t kFirstTitleNumber = 450;
constexpr char kDefaultJobTitle[] = "Tarnwick PDF Library Document";

// Joins names as a comma-separated list in double quotes: Lab and Front Desk give "Lab","Front
// Desk". No names give an empty string.
std::u16string QuotedList(const std::vector<std::string>& Names) {
  std::u16string list;
  for (const std::string& name : Names) {
    if (!list.empty()) list.push_back(u',');
    list.push_back(u'"');
    list += UTF8ToWide(name);
    list.push_back(u'"');
  }
  return list;
}

}  // namespace

// Custom printers are searched first, so a custom name wins over a service printer of the same
// name. The match ignores case by comparing upper-cased ANSI forms. A custom match returns its
// stored settings without asking the service whether the printer exists.
bool TTarnwick::FindPrinter(const std::u16string& PrinterName, TTWKPrinter& Printer) {
  const std::string upper = UpperCaseAnsi(folio::WideToAnsiLossy(PrinterName));
  for (const TCustomPrinter& custom : FCustomPrinters) {
    if (UpperCaseAnsi(custom.Name) == upper) {
      Printer = custom.Printer;
      return true;
    }
  }
  // Printer is filled even when the result is false, so callers must test the result before using
  // it.
  Printer = TTWKPrinter{WideToUTF8(PrinterName), {}};
  return PrinterExists(Printer.Name);
}

int32_t TTarnwick::PrintDocument(const std::u16string& PrinterName, int32_t StartPage, int32_t EndPage,
                                 int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        FLastRenderError.clear();
        TTWKPrinter printer;
        if (!FindPrinter(PrinterName, printer)) {
          FLastRenderError = "Printer not found";
          return 0;
        }
        return PrintDocumentToPrinterObject(printer, StartPage, EndPage, Options);
      },
      0);
}

// The file name travels in FPrintToFile, which PrintDocumentToPrinterObject reads on the way down.
// The printer name must still resolve, or nothing is written and the result is 0.
int32_t TTarnwick::PrintDocumentToFile(const std::u16string& PrinterName, int32_t StartPage, int32_t EndPage,
                                       int32_t Options, const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        FPrintToFile = FileName;
        const int32_t result = PrintDocument(PrinterName, StartPage, EndPage, Options);
        // Must be emptied after the call, otherwise later jobs would also go to this file.
        FPrintToFile.clear();
        return result;
      },
      0);
}

int32_t TTarnwick::PrintDocumentToPrinterObject(const TTWKPrinter& APrinter, int32_t StartPage, int32_t EndPage,
                                                int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        FLastRenderError.clear();
        // Forgets the previous job first, so that after a failed or untracked print the status
        // queries don't report an older one.
        FPrinterJobID = 0;
        // Clamps the range to the document. With 5 pages, 0 to 0 becomes 1 to 1, 3 to 99 becomes 3
        // to 5, and 7 to 9 becomes 7 to 5, which the check below refuses. A document without pages
        // is refused the same way.
        StartPage = std::max(StartPage, 1);
        EndPage = std::min(std::max(EndPage, StartPage), FSelDoc->PageCount());
        // A range that starts past the last page names no page: nothing is
        // printed, and that is no success.
        if (StartPage > EndPage) {
          FLastRenderError = "The page range names no page of the document";
          return 0;
        }

        TPrintJob job;
        job.Printer = APrinter.Name;
        job.Title = kDefaultJobTitle;
        // Reverses the packing done by PrintOptions: Options 115217 shifted right by 8 is 450,
        // which is title 0. A number beyond the stored titles keeps the default title.
        if ((Options & 0xFFFFFF) >= kFirstTitleNumber * 256) {
          const int32_t title = ((Options >> 8) & 0xFFFF) - kFirstTitleNumber;
          if (title >= 0 && static_cast<size_t>(title) < FPrintTitles.size()) {
            // The title's bytes widened one by one.
            std::u16string wide;
            // The loop variable is unsigned so that a byte such as 0xE9 becomes U+00E9; a signed
            // char would widen to 0xFFE9.
            for (unsigned char byte : FPrintTitles[static_cast<size_t>(title)]) wide.push_back(byte);
            job.Title = WideToUTF8(wide);
          }
        }
        // The device mode first, so that the printer's own settings win.
        job.Options = ParsePrintOptions(FPrinterDevMode);
        for (const auto& [name, value] : APrinter.Settings) SetPrintOption(job.Options, name, value);
        job.StartHeld = FPrinterStartPaused;
        job.OutputFile = folio::WidePathToNative(FPrintToFile);
        // A held job is tracked even if command 100 has switched status off since, so its id is
        // there once command 101 switches it on again.
        const bool tracking = FPrinterStatusNeeded || !FPrintToFile.empty() || FPrinterStartPaused;

        // Rendering may change the selected page. It runs in its own Trap with 0 as the fallback,
        // so the caller's page is selected again before a failure is returned.
        const int32_t kept = Tree().Page();
        const int32_t jobID =
            Trap([&] { return FSelDoc->RenderPagesToPrinter(StartPage, EndPage, Options, job, FLastRenderError); }, 0);
        if (Tree().Page() != kept) SelectPage(kept);
        if (jobID == 0) return 0;
        // A job written to a file has no id in the service to track.
        if (tracking && FPrintToFile.empty()) {
          FPrinterJobID = jobID;
          FPrinterJobPrinterName = job.Printer;
        }
        // Success is 1, not the job id; the id of a tracked job comes from status command 402.
        return 1;
      },
      0);
}

// Packs the settings into one number: scaling in bits 0 to 3, rotate and center in bit 4, the
// title number from bit 8 up. Scaling 1 with rotation and the first title gives 1 + 16 + 450 * 256
// = 115217. The title itself stays in this object, so the number names it only here.
int32_t TTarnwick::PrintOptions(int32_t PageScaling, int32_t AutoRotateCenter, const std::u16string& Title) {
  return Trap(
      [&]() -> int32_t {
        // Each call appends, even for a repeated title, so positions in numbers handed out earlier
        // stay valid.
        FPrintTitles.push_back(folio::WideToAnsiLossy(Title));
        const auto position = static_cast<int32_t>(FPrintTitles.size()) - 1;
        return (PageScaling & 15) + (AutoRotateCenter == 1 ? 16 : 0) + (kFirstTitleNumber + position) * 256;
      },
      0);
}

std::u16string TTarnwick::GetPrinterNames() {
  return Trap([&]() -> std::u16string { return QuotedList(PrinterNames()); }, std::u16string());
}

std::u16string TTarnwick::GetLatestPrinterNames() {
  return Trap([&]() -> std::u16string { return QuotedList(PrinterNames()); }, std::u16string());
}

std::u16string TTarnwick::GetDefaultPrinterName() {
  return Trap([&]() -> std::u16string { return UTF8ToWide(DefaultPrinterName()); }, std::u16string());
}

std::u16string TTarnwick::GetPrinterBins(const std::u16string& PrinterName) {
  return Trap(
      [&]() -> std::u16string {
        TTWKPrinter printer;
        if (!FindPrinter(PrinterName, printer)) return {};
        // For a custom printer, printer.Name is the service printer beneath it, which is the name
        // the service knows.
        return UTF8ToWide(PrinterSupportedValues(printer.Name, "media-source"));
      },
      std::u16string());
}

std::u16string TTarnwick::GetPrinterMediaTypes(const std::u16string& PrinterName) {
  return Trap(
      [&]() -> std::u16string {
        TTWKPrinter printer;
        if (!FindPrinter(PrinterName, printer)) return {};
        return UTF8ToWide(PrinterSupportedValues(printer.Name, "media-type"));
      },
      std::u16string());
}

std::string TTarnwick::GetPrinterDevModeToString(const std::u16string& PrinterName) {
  return Trap(
      [&]() -> std::string {
        FLastRenderError.clear();
        TTWKPrinter printer;
        if (!FindPrinter(PrinterName, printer)) {
          FLastRenderError = "Printer not found";
          return {};
        }
        // The text describes the service printer; settings made on a custom printer are not part
        // of it.
        return PrinterOptionsText(printer.Name);
      },
      std::string());
}

int32_t TTarnwick::SetPrinterDevModeFromString(const std::string& Source) {
  // Kept as text and parsed at each print, so it applies to every later job and the result 1 says
  // nothing about its content.
  FPrinterDevMode = Source;
  return 1;
}

std::u16string TTarnwick::NewCustomPrinter(const std::u16string& OriginalPrinterName) {
  return Trap(
      [&]() -> std::u16string {
        TTWKPrinter printer;
        if (!FindPrinter(OriginalPrinterName, printer)) return {};
        // Copies the printer found, settings included, so a custom printer made from another
        // custom one starts with that one's settings and can then be changed on its own.
        TCustomPrinter custom{"TWKPrinter" + GenerateUniqueID(), printer};
        FCustomPrinters.push_back(custom);
        return folio::AnsiToWide(custom.Name);
      },
      std::u16string());
}

// Only names from NewCustomPrinter are accepted; a plain service printer gives 0. A value out of
// range also gives 0 and leaves the settings as they were. Changes take effect when a job is
// printed with that printer.
int32_t TTarnwick::SetupCustomPrinter(const std::u16string& CustomPrinterName, int32_t Setting, int32_t NewValue) {
  return Trap(
      [&]() -> int32_t {
        const std::string upper = UpperCaseAnsi(folio::WideToAnsiLossy(CustomPrinterName));
        for (TCustomPrinter& custom : FCustomPrinters) {
          if (UpperCaseAnsi(custom.Name) != upper) continue;
          auto& settings = custom.Printer.Settings;
          switch (Setting) {
            case 1:
              if (NewValue < 1 || NewValue > 999) return 0;
              SetPrintOption(settings, "copies", std::to_string(NewValue));
              return 1;
            case 2:
              if (NewValue != 1 && NewValue != 2) return 0;
              // In IPP, orientation 3 is portrait and 4 is landscape.
              SetPrintOption(settings, "orientation-requested", NewValue == 1 ? "3" : "4");
              return 1;
            case 3:
              if (NewValue < 0 || NewValue > 2) return 0;
              SetPrintOption(settings, "sides",
                             NewValue == 0   ? "one-sided"
                             : NewValue == 1 ? "two-sided-long-edge"
                                             : "two-sided-short-edge");
              return 1;
            case 4:
              if (NewValue != 0 && NewValue != 1) return 0;
              SetPrintOption(
                  settings, "multiple-document-handling",
                  NewValue == 1 ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
              return 1;
            case 5:
              if (NewValue != 0 && NewValue != 1) return 0;
              SetPrintOption(settings, "print-color-mode", NewValue == 1 ? "color" : "monochrome");
              return 1;
            default:
              return 0;
          }
        }
        return 0;
      },
      0);
}

// Commands 100 to 105 set or read the two flags and always work. The queries from 200 up give 0
// until status is switched on, and they concern the last tracked job and its printer.
int32_t TTarnwick::RequestPrinterStatus(int32_t StatusCommand) {
  return Trap(
      [&]() -> int32_t {
        switch (StatusCommand) {
          case 100:
            FPrinterStatusNeeded = false;
            return 1;
          case 101:
            FPrinterStatusNeeded = true;
            return 1;
          case 102:
            return FPrinterStatusNeeded ? 1 : 0;
          case 103:
            FPrinterStartPaused = true;
            // Starting paused also switches status on, but command 104 leaves it on.
            FPrinterStatusNeeded = true;
            return 1;
          case 104:
            FPrinterStartPaused = false;
            return 1;
          case 105:
            return FPrinterStartPaused ? 1 : 0;
          default:
            break;
        }
        const bool query = (StatusCommand >= 200 && StatusCommand <= 207) ||
                           (StatusCommand >= 300 && StatusCommand <= 314) ||
                           (StatusCommand >= 401 && StatusCommand <= 403);
        if (!query || !FPrinterStatusNeeded) return 0;
        // 200 the job's state (IPP: 3 pending ... 9 completed); 201 to 207 whether
        // it is in state 3 to 9. 300 the printer's state (3 idle, 4 processing,
        // 5 stopped); 301 whether it accepts jobs; 302 its unfinished jobs.
        // 401 whether the job is known; 402 the job id; 403 whether it finished.
        // The other queries have no answer from the service: 0.
        const int32_t jobState =
            StatusCommand < 300 || StatusCommand > 400 ? PrintJobState(FPrinterJobPrinterName, FPrinterJobID) : 0;
        switch (StatusCommand) {
          case 200:
            return jobState;
          case 300:
            return PrinterState(FPrinterJobPrinterName);
          case 301:
            return PrinterAcceptingJobs(FPrinterJobPrinterName) ? 1 : 0;
          case 302:
            // A negative count is reported as 0.
            return std::max(0, PrinterActiveJobCount(FPrinterJobPrinterName));
          case 401:
            return jobState != 0 ? 1 : 0;
          case 402:
            return jobState != 0 ? FPrinterJobID : 0;
          case 403:
            // States 7, 8 and 9 are canceled, aborted and completed, so finished does not mean
            // printed.
            return jobState >= 7 ? 1 : 0;
          default:
            // Maps the command to its state: 201 - 198 = 3 for pending, up to 207 - 198 = 9 for
            // completed.
            if (StatusCommand >= 201 && StatusCommand <= 207) return jobState == StatusCommand - 198 ? 1 : 0;
            return 0;
        }
      },
      0);
}

}  // namespace folio::pdf

#pragma once
// The print service: the system's printers and print jobs through CUPS.
// Printer names are UTF-8. Without a reachable print service the lists are
// empty and every job fails at once. Nothing here raises.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PrintJobs.h"

namespace folio::pdf {

class TPDFRenderer;

using folio::TPrintOptions;
using folio::UsePrintServer;

// Sets option Name (replacing its value when present).
void SetPrintOption(TPrintOptions& Options, const std::string& Name, const std::string& Value);
// The page scaling of print Options' low four bits as job options: 1 fit to
// the paper, 2 shrink large pages only, else none. Auto-rotation and
// centring (bit 4) is what the service does anyway.
void AddPageScaling(TPrintOptions& Options, int32_t PrintOptions);

// The print service's destinations (printers and classes), in its order.
std::vector<std::string> PrinterNames();
// The default destination; empty without one.
std::string DefaultPrinterName();
bool PrinterExists(const std::string& Name);
// The printer's default job options as "name=value" words (values with
// blanks quoted), the form ParsePrintOptions reads.
std::string PrinterOptionsText(const std::string& Name);
TPrintOptions ParsePrintOptions(const std::string& Text);
// The values the printer supports for an IPP attribute ("media-source",
// "media-type"), one a line; empty when it does not say.
std::string PrinterSupportedValues(const std::string& Name, const char* Attribute);

struct TPrintJob : folio::TPrintRequest {
  // A native path: the job's data are written to this file (replacing it
  // only once complete) instead of being sent.
  std::string OutputFile;
};

// Submits PDF data as one job; its id, 0 (with Error) when the service
// refuses it.
int32_t SubmitPrintJob(const TPrintJob& Job, std::string_view PDFData, std::string& Error);
// Pages First .. Last (0-based) of Renderer drawn for printing and printed
// as one Job, the page scaling of PrintOptions' low four bits added to its
// options (AddPageScaling). The job's id, 1 for a job written to its file;
// 0 with Error when nothing was printed (Last below First included).
int32_t PrintRenderedPages(TPDFRenderer& Renderer, int32_t First, int32_t Last, const TPrintJob& Job,
                           int32_t PrintOptions, std::string& Error);
// The IPP state of a job (3 pending, 4 held, 5 processing, 6 stopped,
// 7 cancelled, 8 aborted, 9 completed); 0 when the service does not know it.
int32_t PrintJobState(const std::string& Printer, int32_t JobID);
// The IPP state of a printer (3 idle, 4 processing, 5 stopped); 0 unknown.
int32_t PrinterState(const std::string& Printer);
// Jobs of the printer not yet completed; -1 when it cannot be asked.
int32_t PrinterActiveJobCount(const std::string& Printer);
bool PrinterAcceptingJobs(const std::string& Printer);

}  // namespace folio::pdf

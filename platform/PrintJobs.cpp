// Print jobs over libcups: create the job, stream the one document, close it.
#include "platform/PrintJobs.h"

#include <cups/cups.h>

namespace folio {

void UsePrintServer(const std::string& Address) { cupsSetServer(Address.empty() ? nullptr : Address.c_str()); }

int32_t SubmitPrintJob(const TPrintRequest& Request, std::string_view Data, const char* Format, std::string& Error) {
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : Request.Options) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  // Added last, since cupsAddOption replaces an option of the same name: StartHeld wins over a
  // job-hold-until in Options.
  if (Request.StartHeld) count = cupsAddOption("job-hold-until", "indefinite", count, &options);
  const char* printer = Request.Printer.c_str();
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer, Request.Title.c_str(), count, options);
  bool ok = job > 0;
  if (ok) {
    ok = cupsStartDocument(CUPS_HTTP_DEFAULT, printer, job, Request.Title.c_str(), Format, 1) == HTTP_STATUS_CONTINUE;
    if (ok) {
      ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, Data.data(), Data.size()) == HTTP_STATUS_CONTINUE;
      // The document is finished even after a failed write, to close the request begun by
      // cupsStartDocument; the call stands left of && so that it runs whatever ok holds.
      ok = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer) == IPP_STATUS_OK && ok;
    }
    // The job already exists at the service by now, so a failed transfer cancels it rather than
    // leaving it without its document.
    if (!ok) cupsCancelJob2(CUPS_HTTP_DEFAULT, printer, job, 0);
  }
  cupsFreeOptions(count, options);
  if (!ok) {
    const char* reason = cupsLastErrorString();
    Error = reason && *reason ? reason : "The print service refused the job";
    return 0;
  }
  return job;
}

}  // namespace folio

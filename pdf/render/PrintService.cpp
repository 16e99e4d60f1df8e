// The print service over libcups: destinations for the printer lists, one
// IPP job per printed document, job and printer states by query.
#include "pdf/render/PrintService.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>

#include "pdf/render/PageRenderer.h"
#include "platform/AtomicFile.h"

namespace folio::pdf {

namespace {

// The destinations of the service, freed on scope exit.
struct TDests {
  cups_dest_t* List = nullptr;
  int Count = 0;
  // Every TDests asks the service anew, so the functions here keep no state between calls. When
  // the query fails the count is 0, and loops and lookups simply find nothing.
  TDests() { Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &List); }
  ~TDests() { cupsFreeDests(Count, List); }
  TDests(const TDests&) = delete;
  TDests& operator=(const TDests&) = delete;
  // The result points into List and dies with this object, so callers keep their TDests alive
  // while they use it. The null instance matches the printer's plain entry, not one of its saved
  // instances.
  cups_dest_t* Find(const std::string& Name) const {
    return Name.empty() ? nullptr : cupsGetDest(Name.c_str(), nullptr, Count, List);
  }
};

// A missing option and an empty one both give empty text, so callers can't tell them apart.
std::string Attribute(const cups_dest_t* Dest, const char* Name) {
  const char* value = cupsGetOption(Name, Dest->num_options, Dest->options);
  return value ? value : "";
}

}  // namespace

std::vector<std::string> PrinterNames() {
  TDests dests;
  std::vector<std::string> names;
  for (int i = 0; i < dests.Count; ++i) {
    // CUPS lists a printer's saved instances as further entries under the same name; taking only
    // entries without an instance keeps such a name from repeating.
    if (!dests.List[i].instance) names.emplace_back(dests.List[i].name);
  }
  return names;
}

std::string DefaultPrinterName() {
  TDests dests;
  for (int i = 0; i < dests.Count; ++i) {
    if (dests.List[i].is_default) return dests.List[i].name;
  }
  return {};
}

bool PrinterExists(const std::string& Name) {
  TDests dests;
  return dests.Find(Name) != nullptr;
}

std::string PrinterOptionsText(const std::string& Name) {
  TDests dests;
  const cups_dest_t* dest = dests.Find(Name);
  if (!dest) return {};
  std::string text;
  for (int i = 0; i < dest->num_options; ++i) {
    const cups_option_t& option = dest->options[i];
    // Only the job options the printer defaults to; the rest are states.
    if (std::strchr(option.name, '-') && std::strncmp(option.name, "printer-", 8) == 0) continue;
    if (!text.empty()) text.push_back(' ');
    text.append(option.name).push_back('=');
    // Quotes are added only where a blank or quote mark would break the word on parsing: the value
    // Tray 2 of media-source becomes media-source="Tray 2", while A4 stays bare.
    const bool quote = std::strpbrk(option.value, " \t'\"") != nullptr;
    if (quote) text.push_back('"');
    for (const char* c = option.value; *c; ++c) {
      if (quote && (*c == '"' || *c == '\\')) text.push_back('\\');
      text.push_back(*c);
    }
    if (quote) text.push_back('"');
  }
  return text;
}

TPrintOptions ParsePrintOptions(const std::string& Text) {
  cups_option_t* options = nullptr;
  const int count = cupsParseOptions(Text.c_str(), 0, &options);
  TPrintOptions parsed;
  // The names and values belong to the CUPS array, so they are taken over before cupsFreeOptions
  // releases it.
  for (int i = 0; i < count; ++i) parsed.emplace_back(options[i].name, options[i].value);
  cupsFreeOptions(count, options);
  return parsed;
}

std::string PrinterSupportedValues(const std::string& Name, const char* AttributeName) {
  TDests dests;
  cups_dest_t* dest = dests.Find(Name);
  if (!dest) return {};
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) return {};
  std::string values;
  if (ipp_attribute_t* attribute = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, AttributeName)) {
    for (int i = 0; i < ippGetCount(attribute); ++i) {
      // ippGetString gives null for values that are not strings, so an attribute of numbers yields
      // empty text.
      if (const char* value = ippGetString(attribute, i, nullptr)) values.append(value).push_back('\n');
    }
  }
  // The attribute lies within info, which may be freed only after its values have been read.
  cupsFreeDestInfo(info);
  return values;
}

void SetPrintOption(TPrintOptions& Options, const std::string& Name, const std::string& Value) {
  for (auto& option : Options) {
    if (option.first == Name) {
      option.second = Value;
      return;
    }
  }
  Options.emplace_back(Name, Value);
}

void AddPageScaling(TPrintOptions& Options, int32_t PrintOptions) {
  // Higher bits are masked off: 18 & 15 is 2, which sets auto-fit. For values other than 1 and 2 a
  // print-scaling already in Options stays; for those two it is replaced.
  const int32_t scaling = PrintOptions & 15;
  if (scaling == 1) SetPrintOption(Options, "print-scaling", "fit");
  if (scaling == 2) SetPrintOption(Options, "print-scaling", "auto-fit");
}

int32_t SubmitPrintJob(const TPrintJob& Job, std::string_view PDFData, std::string& Error) {
  if (!PrinterExists(Job.Printer)) {
    Error = "Printer not found";
    return 0;
  }
  // The qualified name selects the platform function, which also takes the document format.
  return folio::SubmitPrintJob(Job, PDFData, CUPS_FORMAT_PDF, Error);
}

int32_t PrintRenderedPages(TPDFRenderer& Renderer, int32_t First, int32_t Last, const TPrintJob& Job,
                           int32_t PrintOptions, std::string& Error) {
  // A file is made before anything is drawn, so that a path that cannot be
  // written fails at once and an old file stays as it was.
  folio::TAtomicFileWriter file;
  if (!Job.OutputFile.empty() && !file.Open(Job.OutputFile)) {
    Error = "The print file cannot be created";
    return 0;
  }
  folio::TMemoryStream data;
  // Returning here leaves the file uncommitted; Error comes from the renderer.
  if (!Renderer.RenderPagesForPrinting(First, Last, data, Error)) return 0;
  if (!Job.OutputFile.empty()) {
    file.Stream().WriteString(data.DataString());
    if (!file.Commit()) {
      Error = "The print file cannot be written";
      return 0;
    }
    // This 1 only signals success and is no job id to pass to PrintJobState. Job's options and the
    // page scaling play no part in file output.
    return 1;
  }
  // Job is const, so the scaling goes into a copy and the caller's options stay unchanged.
  TPrintJob job = Job;
  AddPageScaling(job.Options, PrintOptions);
  return SubmitPrintJob(job, data.DataString(), Error);
}

int32_t PrintJobState(const std::string& Printer, int32_t JobID) {
  if (JobID <= 0) return 0;
  cups_job_t* jobs = nullptr;
  // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones, so a
  // completed job can still report 9. A failed query gives a negative count, which skips the loop
  // and leaves state 0.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, Printer.c_str(), 0, CUPS_WHICHJOBS_ALL);
  int32_t state = 0;
  for (int i = 0; i < count; ++i) {
    if (jobs[i].id == JobID) state = static_cast<int32_t>(jobs[i].state);
  }
  cupsFreeJobs(count, jobs);
  return state;
}

int32_t PrinterState(const std::string& Printer) {
  TDests dests;
  const cups_dest_t* dest = dests.Find(Printer);
  if (!dest) return 0;
  const std::string state = Attribute(dest, "printer-state");
  // CUPS keeps the state as decimal text, so "3" becomes 3; text that is no number gives 0.
  return state.empty() ? 0 : std::atoi(state.c_str());
}

int32_t PrinterActiveJobCount(const std::string& Printer) {
  // Checked first so that an unknown printer gives -1, while a known one with no active jobs gives
  // 0.
  if (!PrinterExists(Printer)) return -1;
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, Printer.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  cupsFreeJobs(count, jobs);
  return count < 0 ? -1 : count;
}

bool PrinterAcceptingJobs(const std::string& Printer) {
  TDests dests;
  const cups_dest_t* dest = dests.Find(Printer);
  return dest && Attribute(dest, "printer-is-accepting-jobs") == "true";
}

}  // namespace folio::pdf

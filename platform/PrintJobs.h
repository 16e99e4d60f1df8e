#pragma once
// Print jobs through the system's print service (CUPS): the data of one
// document of a given format sent to a printer as one job. The PDF engine's
// print service and the image layer's printing both submit through here.
// Nothing here raises.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio {

using TPrintOptions = std::vector<std::pair<std::string, std::string>>;

// What a job is sent as: printer (UTF-8 name), title and job options.
struct TPrintRequest {
  std::string Printer;
  std::string Title;
  TPrintOptions Options;  // job options, e.g. copies
  bool StartHeld = false;
};

// From now on the service at Address (a socket path or host:port);
// empty for the system's own (CUPS_SERVER, the client configuration).
void UsePrintServer(const std::string& Address);

// Sends Data, a document of MIME type Format ("application/pdf" and the
// like), as one job; its id, 0 (with Error) when the service refuses it.
int32_t SubmitPrintJob(const TPrintRequest& Request, std::string_view Data, const char* Format, std::string& Error);

}  // namespace folio

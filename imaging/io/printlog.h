#pragma once
// The image layer's print log: while a log file is named, each step of
// printing a picture appends one line to it, so that a printout that goes
// wrong can be followed. Without a file nothing is written.
#include <string>
#include <string_view>

namespace folio::imaging {

// Names the log file (a native path); empty stops the log.
void SetPrintLogFile(const std::string& FileName);
std::string PrintLogFile();
// Appends Line and a line end to the log file, when one is named; a file
// that cannot be written loses the line.
void WritePrintLog(std::string_view Line);

}  // namespace folio::imaging

// The print log: one line appended per call, under one lock so that lines
// of printing threads do not mix.
#include "imaging/io/printlog.h"

#include <cstdio>
#include <mutex>

namespace folio::imaging {
namespace {

std::mutex& PrintLogLock() {
  static std::mutex lock;
  return lock;
}

std::string& PrintLogName() {
  static std::string name;
  return name;
}

}  // namespace

void SetPrintLogFile(const std::string& FileName) {
  const std::lock_guard guard(PrintLogLock());
  PrintLogName() = FileName;
}

std::string PrintLogFile() {
  const std::lock_guard guard(PrintLogLock());
  return PrintLogName();
}

void WritePrintLog(std::string_view Line) {
  const std::lock_guard guard(PrintLogLock());
  if (PrintLogName().empty()) return;
  if (std::FILE* file = std::fopen(PrintLogName().c_str(), "ab")) {
    std::fwrite(Line.data(), 1, Line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

}  // namespace folio::imaging

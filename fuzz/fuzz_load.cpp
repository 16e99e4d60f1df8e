// Loading a PDF file from memory: every input ends with a result, never a
// crash, a hang or an unbounded allocation. A loaded document parses all its
// objects and saves, says in its repair log what was repaired, and what it
// saves is loaded too. (A hostile file may save into one that no longer
// loads: its catalog may name a container of compressed objects, which a
// save leaves out.)
#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf/core/Document.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument doc;
  const std::string source(reinterpret_cast<const char*>(data), size);
  if (doc.LoadFromString(source, u"") != TTWKLoadResult::lrOkay) {
    // A failed load leaves an empty document.
    if (doc.ObjCount() != 0) __builtin_trap();
    return 0;
  }
  (void)doc.PageCount();
  doc.CheckObjects();
  const std::string saved = doc.SaveToString();
  // Whatever was repaired, by the load or by reading an object, is logged;
  // the log also holds the damaged numbers, which were only read leniently
  // and leave the document unrepaired.
  const bool repairs = std::any_of(doc.RepairLog().begin(), doc.RepairLog().end(), [](const std::string& line) {
    return line.find(" damaged number token") == std::string::npos;
  });
  if (doc.Repaired() != repairs) __builtin_trap();
  if (saved.empty()) return 0;
  TPDFDocument again;
  if (again.LoadFromString(saved, u"") == TTWKLoadResult::lrOkay) again.CheckObjects();
  return 0;
}

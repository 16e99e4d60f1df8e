// Moving a loaded PDF's pages and form into other documents: the file is
// loaded, its form read, all its pages copied into a new document, that
// document merged into another, its fonts replaced and its images found,
// and the result saved. Every input ends without a crash, a hang or an
// unbounded allocation, and a saved result loads again with the page count
// of both documents summed.
#include <cstdint>
#include <string>

#include "pdf/core/Document.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument source;
  if (source.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != TTWKLoadResult::lrOkay)
    return 0;
  if (source.HasFormData() && !source.AcroForm()) __builtin_trap();
  const int32_t pages = source.PageCount();

  TPDFDocument copy;
  copy.CreateBlank();
  const bool copied = copy.CopyPagesFromDoc(source, "1-" + std::to_string(pages), false, true);
  if (copied != (pages > 0) || (copied && copy.PageCount() != pages)) __builtin_trap();

  TPDFDocument target;
  target.CreateBlank();
  const int32_t expected = target.PageCount() + copy.PageCount();
  if (!target.Merge(copy)) __builtin_trap();
  target.ResetForm();
  if (target.PageCount() != expected) __builtin_trap();
  target.ReplaceFonts();
  target.FindImagesMode1(false);
  target.FindImagesMode2(false);

  const std::string saved = target.SaveToString();
  if (saved.empty()) return 0;
  TPDFDocument again;
  if (again.LoadFromString(saved, u"") != TTWKLoadResult::lrOkay || again.PageCount() != expected) __builtin_trap();
  return 0;
}

// Files changed through the facade's direct access, for timing beside qpdf
// (facade_da_versus.sh):
//   facade_da make OUT PAGES   a file of PAGES text pages made by the facade
//   facade_da save IN OUT      DAOpenFile and DASaveAsFile, nothing changed
//   facade_da append IN        DAOpenFile, a new Title, DAAppendFile
//   facade_da text IN PAGE     ExtractFilePageText of page PAGE (lines, mode 7)
//   facade_da read IN          DAOpenFileReadOnly and DAGetObjectToString of
//                              every number; prints the objects read
// Exits 0 on success, 1 on failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  using folio::NativePathToWide;
  const std::string mode = argc > 1 ? argv[1] : "";
  folio::pdf::TTarnwick pdf;
  if (mode == "make" && argc == 4) {
    const int pages = std::atoi(argv[3]);
    if (pages < 1) return 1;
    pdf.NewPages(pages - 1);
    for (int page = 1; page <= pages; ++page) {
      pdf.SelectPage(page);
      pdf.DrawText(72, 720, u"A page of a long file, drawn once per page.");
    }
    return pdf.SaveToFile(NativePathToWide(argv[2])) == 1 ? 0 : 1;
  }
  if (mode == "save" && argc == 4) {
    const auto file = pdf.DAOpenFileReadOnly(NativePathToWide(argv[2]), u"");
    return file != 0 && pdf.DASaveAsFile(file, NativePathToWide(argv[3])) == 1 ? 0 : 1;
  }
  if (mode == "append" && argc == 3) {
    const auto file = pdf.DAOpenFile(NativePathToWide(argv[2]), u"");
    if (file == 0 || pdf.DASetInformation(file, u"Title", u"Appended") != 1) return 1;
    return pdf.DAAppendFile(file) == 1 ? 0 : 1;
  }
  if (mode == "text" && argc == 4) {
    const std::u16string text = pdf.ExtractFilePageText(NativePathToWide(argv[2]), u"", std::atoi(argv[3]), 7);
    return pdf.LastErrorCode() == 0 && !text.empty() ? 0 : 1;
  }
  if (mode == "read" && argc == 3) {
    const auto file = pdf.DAOpenFileReadOnly(NativePathToWide(argv[2]), u"");
    if (file == 0) return 1;
    const int32_t count = pdf.DAGetObjectCount(file);
    int64_t read = 0;
    for (int32_t number = 1; number <= count; ++number) read += pdf.DAGetObjectToString(file, number).empty() ? 0 : 1;
    std::printf("%lld of %d objects read\n", static_cast<long long>(read), count);
    return pdf.DACloseFile(file) == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: facade_da make OUT PAGES | save IN OUT | append IN | text IN PAGE | read IN\n");
  return 1;
}

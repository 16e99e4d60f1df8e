// Merges, splits and analyses whole PDF files through the facade, for
// timing beside qpdf and mutool (pdf_files_versus.sh):
//   pdf_files merge OUT IN...       MergeFileList
//   pdf_files merge-fast OUT IN...  MergeFileListFast
//   pdf_files extract IN RANGE OUT  ExtractFilePages
//   pdf_files analyse IN            AnalyseFile; prints the 44 items
// Exits 0 on success, else with the facade's error code less 400 (exit
// codes hold 8 bits), 1 when no code was set.
#include <cstdio>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

namespace {

int Failed(const char* What, folio::pdf::TTarnwick& Pdf) {
  const int32_t code = Pdf.LastErrorCode();
  std::fprintf(stderr, "%s failed: error %d\n", What, code);
  return code > 400 && code < 500 ? code - 400 : (code != 0 ? code % 256 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  using folio::NativePathToWide;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool merging = mode == "merge" || mode == "merge-fast";
  if ((merging && argc < 4) || (mode == "extract" && argc != 5) || (mode == "analyse" && argc != 3) ||
      (!merging && mode != "extract" && mode != "analyse")) {
    std::fprintf(stderr, "usage: %s merge|merge-fast OUT IN... | extract IN RANGE OUT | analyse IN\n", argv[0]);
    return 2;
  }
  folio::pdf::TTarnwick pdf;
  pdf.SetTempPath(NativePathToWide(folio::NativeTempFolder()));
  if (merging) {
    for (int i = 3; i < argc; ++i) pdf.AddToFileList(u"files", NativePathToWide(argv[i]));
    const std::u16string output = NativePathToWide(argv[2]);
    const int32_t merged =
        mode == "merge" ? pdf.MergeFileList(u"files", output) : pdf.MergeFileListFast(u"files", output);
    for (int32_t i = 1; i <= pdf.FileListCount(u"filesResult"); ++i) {
      std::printf("%s\n", folio::pdf::WideToUTF8(pdf.FileListItem(u"filesResult", i)).c_str());
    }
    const bool mergedWell = mode == "merge" ? merged == argc - 3 : merged > 0;
    return mergedWell ? 0 : Failed(mode.c_str(), pdf);
  }
  if (mode == "extract") {
    const int32_t done =
        pdf.ExtractFilePages(NativePathToWide(argv[2]), u"", NativePathToWide(argv[4]), NativePathToWide(argv[3]));
    return done == 1 ? 0 : Failed("extract", pdf);
  }
  const int32_t analysis = pdf.AnalyseFile(NativePathToWide(argv[2]), u"");
  if (analysis == 0) return Failed("analyse", pdf);
  for (int32_t item = 0; item < folio::pdf::kAnalysisItemCount; ++item) {
    std::printf("%d: %s\n", item, folio::pdf::WideToUTF8(pdf.GetAnalysisInfo(analysis, item)).c_str());
  }
  return 0;
}

// Whole-file merging, page extraction and analysis on arbitrary files, in
// memory: the input merged with itself and after a small sound file,
// pages extracted by a range taken from the input's last bytes, and the
// file analysed. Each must end with a result, never a crash or a hang, and
// a merge or extraction that reports success has written a complete file
// that the direct-access reader opens again, its catalog included.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/direct/FileMerge.h"
#include "pdf/direct/SmartReader.h"
#include "platform/Exceptions.h"

using namespace folio::pdf;

namespace {

const std::string& SoundFile() {
  static const std::string file = [] {
    std::string text = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}) {
      offsets.push_back(text.size());
      text += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    const size_t xref = text.size();
    text += "xref\n0 4\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
      const std::string digits = std::to_string(offset);
      text += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    return text + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }();
  return file;
}

// A written file must read back as a PDF file whose catalog reads.
void CheckWritten(const folio::TMemoryStream& Output) {
  folio::TMemoryStream again(Output.DataString());
  TSmartPDFReader reader(again);
  if (reader.ErrorCode() != TSmartPDFErrorCode::ecNone || !reader.FindDict("Root")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const TFileMergeProgress progress;
  for (const bool first : {true, false}) {
    folio::TMemoryStream a(first ? bytes : SoundFile());
    folio::TMemoryStream b(bytes);
    folio::TMemoryStream output;
    try {
      if (MergePDFStreams(a, b, output, progress) == TFileMergeResult::fmDone) CheckWritten(output);
    } catch (const folio::Exception&) {
      // Reading or writing raised: the callers report 403.
    }
  }
  {
    // The range: the input's last few bytes as text.
    const std::string tail = bytes.substr(bytes.size() > 6 ? bytes.size() - 6 : 0);
    std::u16string range(tail.begin(), tail.end());
    folio::TMemoryStream input(bytes);
    folio::TMemoryStream output;
    const TFileMergeResult result = ExtractPDFPagesFromStream(input, u"user", output, range, progress);
    if (result == TFileMergeResult::fmDone) CheckWritten(output);
  }
  {
    folio::TMemoryStream input(bytes);
    std::vector<std::string> items;
    try {
      if (AnalysePDFStream(input, u"fuzz.pdf", u"", items) == TFileMergeResult::fmDone &&
          items.size() != static_cast<size_t>(kAnalysisItemCount)) {
        __builtin_trap();
      }
    } catch (const folio::Exception&) {
    }
  }
  return 0;
}

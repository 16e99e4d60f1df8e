// Whole-file merging, page extraction and analysis on arbitrary files, in
// memory: the input merged with itself and after a small sound file,
// pages extracted by a range taken from the input's last bytes, the file
// analysed, and the one-pass merge of a list that holds it between two
// sound files. Each must end with a result, never a crash or a hang, a
// merge or extraction that reports success has written a complete file
// that the direct-access reader opens again, its catalog included, and
// the list's status lines say "merged" of exactly the files in a written
// output.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/direct/FileMerge.h"
#include "pdf/direct/SmartReader.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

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

// A folder of this process for the list merge's files.
const std::string& ListFolder() {
  static const std::string folder = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_filemerge.XXXXXX";
    return std::string(mkdtemp(pattern.data()) ? pattern : ".");
  }();
  return folder;
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// The one-pass merge of the sound file, the input and the sound file again.
void MergeList(const std::string& Bytes) {
  const std::string sound = ListFolder() + "/sound.pdf";
  const std::string input = ListFolder() + "/input.pdf";
  const std::string output = ListFolder() + "/output.pdf";
  WriteBytes(sound, SoundFile());
  WriteBytes(input, Bytes);
  folio::NativeDeleteFile(output);
  const std::u16string soundName = folio::NativePathToWide(sound);
  std::vector<std::string> status;
  int32_t merged = 0;
  const TFileMergeResult result =
      MergePDFFileListFast({soundName, folio::NativePathToWide(input), soundName}, folio::NativePathToWide(output),
                           TFileMergeProgress{}, status, merged);
  const auto mergedLines = std::count_if(status.begin(), status.end(), [](const std::string& Line) {
    return Line.starts_with("File merged successfully");
  });
  if (status.size() != 3 || mergedLines != (result == TFileMergeResult::fmDone ? merged : 0)) __builtin_trap();
  if (result != TFileMergeResult::fmDone) return;
  std::ifstream written(output, std::ios::binary);
  CheckWritten(folio::TMemoryStream(std::string(std::istreambuf_iterator<char>(written), {})));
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
  MergeList(bytes);
  return 0;
}

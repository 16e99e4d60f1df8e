#pragma once
// The whole copies the facade makes of a file (saved, saved to a stream,
// encrypted, merged either way, a page extracted), for the tests that read
// each copy back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "platform/Stream.h"
#include "tests/pdf/direct/DirectFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::test {

// One whole copy made by the facade: its result, its error and the output.
struct TCopyOperation {
  const char* Name;
  // Copies Input to Output; answers the facade's result.
  std::function<int32_t(folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input,
                        const std::filesystem::path& Output)>
      Run;
  // The password of the output ("" for a plain one).
  const char* Password = "";
  // The error a refused copy gives.
  int32_t Refused = 0;
};

// Every copy of a plain input; the partner to merge with lies beside it.
inline std::vector<TCopyOperation> PlainCopies() {
  const auto partner = [](const std::filesystem::path& Input) { return Input.parent_path() / "partner.pdf"; };
  return {
      {"DASaveAsFile",
       [](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         const auto file = Pdf.DAOpenFileReadOnly(Wide(Input), u"");
         return file == 0 ? -1 : Pdf.DASaveAsFile(file, Wide(Output));
       },
       "", 403},
      {"DASaveToStream",
       [](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         const auto file = Pdf.DAOpenFileReadOnly(Wide(Input), u"");
         if (file == 0) return -1;
         folio::TMemoryStream stream;
         const int32_t result = Pdf.DASaveToStream(file, stream);
         if (!stream.DataString().empty()) WriteFileBytes(Output, stream.DataString());
         return result;
       },
       "", 403},
      {"EncryptFile",
       [](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         return Pdf.EncryptFile(Wide(Input), Wide(Output), u"owner", u"user", 2,
                                Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1));
       },
       "user", 409},
      {"MergeFiles, first",
       [partner](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         return Pdf.MergeFiles(Wide(Input), Wide(partner(Input)), Wide(Output));
       },
       "", 409},
      {"MergeFiles, second",
       [partner](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         return Pdf.MergeFiles(Wide(partner(Input)), Wide(Input), Wide(Output));
       },
       "", 409},
      {"ExtractFilePages",
       [](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         return Pdf.ExtractFilePages(Wide(Input), u"", Wide(Output), u"1");
       },
       "", 409},
  };
}

// Operation's copy of Input into Output (an older Output removed), which
// must be written, as qpdf reads it without a warning (with the copy's
// password).
inline TQpdfObjects QpdfReadingOfCopy(const TCopyOperation& Operation, const std::filesystem::path& Input,
                                      const std::filesystem::path& Output) {
  std::filesystem::remove(Output);
  folio::pdf::TTarnwick copying;
  EXPECT_EQ(Operation.Run(copying, Input, Output), 1) << copying.LastErrorCode();
  TQpdfObjects copied = QpdfObjects(Output, Operation.Password);
  EXPECT_TRUE(copied.Clean);
  return copied;
}

}  // namespace folio::test

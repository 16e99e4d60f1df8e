#pragma once
// The whole copies the facade makes of a file (saved, saved to a stream,
// encrypted, merged either way, a page extracted), for the tests that read
// each copy back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "platform/Stream.h"
#include "tests/pdf/core/FilterFixtures.h"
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

// Writes the plain file of one page, 300 by 200 points, that PlainCopies
// merges with into Folder, as "partner.pdf".
inline void WriteCopyPartner(const std::filesystem::path& Folder) {
  WriteFileBytes(Folder / "partner.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"}));
}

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

// A file listed by a cross-reference stream of widths 1 4 2 (deflated when
// Deflate): Rows hold the rows before the stream's own (row 0 included);
// an object added with AddObject gets a row of its own.
struct TStreamListedFile {
  std::string Bytes = "%PDF-1.5\n";
  std::vector<std::array<int64_t, 3>> Rows{{0, 0, 65535}};

  void AddObject(std::string_view Body) {
    Rows.push_back({1, static_cast<int64_t>(Bytes.size()), 0});
    Bytes += Cat(std::to_string(Rows.size() - 1), " 0 obj\n", Body, "\nendobj\n");
  }
  std::string Ended(bool Deflate) {
    const auto xref = static_cast<int64_t>(Bytes.size());
    Rows.push_back({1, xref, 0});
    const std::string rows = XRefStreamRowBytes(Rows);
    const std::string entries = Cat("/Type /XRef /Size ", std::to_string(Rows.size()), " /W [1 4 2] /Root 1 0 R",
                                    Deflate ? " /Filter /FlateDecode" : "");
    return Cat(Bytes, std::to_string(Rows.size() - 1), " 0 obj\n",
               HandMadeStream(entries, Deflate ? ZlibCompress(rows, 9) : rows), "\nendobj\nstartxref\n",
               std::to_string(xref), "\n%%EOF\n");
  }
};

// A page whose font (object 4) is kept in an object stream (object 5)
// whose data do not inflate: the file holds the font, which no reader can
// read.
inline std::string FontInADamagedObjectStream() {
  TStreamListedFile file;
  file.AddObject("<< /Type /Catalog /Pages 2 0 R >>");
  file.AddObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.AddObject(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 6 0 R >>");
  file.Rows.push_back({2, 5, 0});
  file.AddObject(HandMadeStream("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", "not deflated data"));
  file.AddObject(HandMadeStream("", "BT /F1 12 Tf 20 100 Td (Some words) Tj ET"));
  return file.Ended(false);
}

// Every copy of PlainCopies, and DecryptFile of the input encrypted.
inline std::vector<TCopyOperation> EveryCopy() {
  std::vector<TCopyOperation> copies = PlainCopies();
  copies.push_back(
      {"DecryptFile",
       [](folio::pdf::TTarnwick& Pdf, const std::filesystem::path& Input, const std::filesystem::path& Output) {
         const std::filesystem::path encrypted = Output.parent_path() / "to-decrypt.pdf";
         if (Pdf.EncryptFile(Wide(Input), Wide(encrypted), u"owner", u"user", 3,
                             Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)) != 1) {
           return -1;
         }
         return Pdf.DecryptFile(Wide(encrypted), Wide(Output), u"owner");
       },
       "", 0});
  return copies;
}

// Runs Operation on Input into "output.pdf" beside it, which must be
// written and read by qpdf without a warning; its path.
inline std::filesystem::path ExpectCopyWritten(const TCopyOperation& Operation, const std::filesystem::path& Input) {
  const std::filesystem::path output = Input.parent_path() / "output.pdf";
  std::filesystem::remove(output);
  folio::pdf::TTarnwick pdf;
  EXPECT_EQ(Operation.Run(pdf, Input, output), 1) << pdf.LastErrorCode();
  if (std::filesystem::exists(output)) ExpectQpdfAccepts(output, Operation.Password);
  return output;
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

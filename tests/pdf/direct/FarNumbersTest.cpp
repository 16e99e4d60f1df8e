// Files whose tables name numbers far above the objects they hold: the
// reader keeps a slot for each number listed only, and every operation
// that writes a file from them writes the objects they hold, with table
// subsections for those alone. Written number by number, such copies would
// hold millions of objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/direct/SmartReader.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TSmartPDFErrorCode;
using folio::pdf::TTarnwick;

// One page, its content stream, the information dictionary as object
// 8,000,000, and free entries at Free.
std::string FarInfoFile(const std::vector<int>& Free = {}) {
  return NumberedPDF({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
                      {4, HandMadeStream("", "0 0 1 rg 10 10 50 50 re f")},
                      {8000000, "<< /Title (far) >>"}},
                     Free, "/Info 8000000 0 R");
}

TEST(FarNumbers, TheReaderHoldsTheEntriesListed) {
  // A free entry at the highest number a table can hold.
  TReaderOver over(FarInfoFile({8388607}));
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  EXPECT_EQ(over.Reader.ObjectCount(), 8388607);
  EXPECT_EQ(over.Reader.ObjectNumbers(), (std::vector<int32_t>{1, 2, 3, 4, 8000000}));
  // A number no section lists has position 0 and no object.
  EXPECT_EQ(over.Reader.GetObjectPosition(5000000), 0);
  EXPECT_EQ(over.Reader.GetCachedObject(5000000), nullptr);
  EXPECT_EQ(over.Reader.GetCachedObject(8388607), nullptr);
  EXPECT_EQ(KeyOrdered(over.Reader.GetCachedObject(8000000)), "<</Title (far) >>");
}

TEST(FarNumbers, FileOperationsWriteTheObjectsHeld) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto far = dir / "far.pdf";
  WriteFileBytes(far, FarInfoFile());
  WriteFileBytes(dir / "near.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}));
  struct TOperation {
    const char* Name;
    std::function<int32_t(TTarnwick&)> Run;
    const char* Output;
    const char* Password;
    const char* Pages;
  };
  const auto wide = [&](const char* Name) { return Wide(dir / Name); };
  const TOperation operations[] = {
      {"encrypt",
       [&](TTarnwick& Pdf) {
         return Pdf.EncryptFile(wide("far.pdf"), wide("encrypted.pdf"), u"owner", u"user", 3,
                                Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1));
       },
       "encrypted.pdf", "user", "1\n"},
      {"decrypt",
       [&](TTarnwick& Pdf) { return Pdf.DecryptFile(wide("encrypted.pdf"), wide("decrypted.pdf"), u"owner"); },
       "decrypted.pdf", "", "1\n"},
      {"merge after a file",
       [&](TTarnwick& Pdf) { return Pdf.MergeFiles(wide("near.pdf"), wide("far.pdf"), wide("merged.pdf")); },
       "merged.pdf", "", "2\n"},
      {"extract", [&](TTarnwick& Pdf) { return Pdf.ExtractFilePages(wide("far.pdf"), u"", wide("page.pdf"), u"1"); },
       "page.pdf", "", "1\n"},
  };
  for (const TOperation& operation : operations) {
    SCOPED_TRACE(operation.Name);
    TTarnwick pdf;
    ASSERT_EQ(operation.Run(pdf), 1) << pdf.LastErrorCode();
    const auto output = dir / operation.Output;
    EXPECT_LT(std::filesystem::file_size(output), 8192u);
    ExpectQpdfAccepts(output, operation.Password);
    EXPECT_EQ(RunCommand(Cat("qpdf --show-npages --password=", operation.Password, " ", Quoted(output))).Output,
              operation.Pages);
  }
  // The information dictionary keeps its number through encryption and back.
  EXPECT_NE(RunCommand(Cat("qpdf --show-object=8000000 ", Quoted(dir / "decrypted.pdf"))).Output.find("(far)"),
            std::string::npos);
}

}  // namespace
}  // namespace folio::test

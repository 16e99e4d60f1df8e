// Files whose tables name numbers far above the objects they hold: the
// reader keeps a slot for each object held only, and every operation
// that writes a file from them writes the objects they hold, with a table
// subsection of its own for a far number. Written number by number, such
// copies would hold millions of objects.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/direct/SmartReader.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/pdf/direct/DirectFixtures.h"
#include "tests/support/HeapInUse.h"

namespace folio::test {
namespace {

using folio::pdf::TSmartPDFErrorCode;
using folio::pdf::TTarnwick;

// A catalog, a page tree and its page (objects 1 to 3) listed by a
// cross-reference stream (object 4) whose Prev leads to a chain of Sections
// cross-reference streams (objects 10 on) that each free the numbers 20 to
// 8,388,599 in rows of one zero byte (W [1 0 0]), deflated to a few bytes.
std::string FreeingChainFile(int Sections) {
  constexpr int kNumbers = 8388600;
  std::string file = "%PDF-1.5\n";
  std::vector<std::array<int64_t, 3>> rows{{0, 0, 65535}};
  for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}) {
    rows.push_back({1, static_cast<int64_t>(file.size()), 0});
    file += Cat(std::to_string(rows.size() - 1), " 0 obj\n", body, "\nendobj\n");
  }
  const std::string freed = ZlibCompress(std::string(kNumbers - 20, '\0'), 9);
  std::string prev;
  for (int section = 0; section < Sections; ++section) {
    const std::string at = std::to_string(file.size());
    file += Cat(std::to_string(10 + section), " 0 obj\n<< /Type /XRef /Size ", std::to_string(kNumbers), " /Index [20 ",
                std::to_string(kNumbers - 20), "] /W [1 0 0] /Filter /FlateDecode /Length ",
                std::to_string(freed.size()), prev, " >>\nstream\n", freed, "\nendstream\nendobj\n");
    prev = Cat(" /Prev ", at);
  }
  const auto last = static_cast<int64_t>(file.size());
  rows.push_back({1, last, 0});
  const std::string data = XRefStreamRowBytes(rows);
  return Cat(file, "4 0 obj\n<< /Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R", prev, " /Length ",
             std::to_string(data.size()), " >>\nstream\n", data, "\nendstream\nendobj\nstartxref\n",
             std::to_string(last), "\n%%EOF\n");
}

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

// Sections that free millions of numbers each cost the reader a flag per
// number, not an entry: what it keeps open is a few megabytes where an
// entry per number freed would be hundreds. It reads the objects as qpdf
// does (which rebuilds its table from a scan).
TEST(FarNumbers, SectionsThatFreeMillionsOfNumbersCostWhatTheyHold) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto path = dir / "freeing.pdf";
  WriteFileBytes(path, FreeingChainFile(3));
  const size_t before = HeapInUse();
  TReaderOver over(ReadFileBytes(path));
  const size_t held = HeapInUse() - before;
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  EXPECT_LT(held, size_t{32} << 20);
  EXPECT_EQ(over.Reader.ObjectNumbers(), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(over.Reader.GetCachedObject(5000000), nullptr);
  for (const int number : {1, 2, 3}) {
    SCOPED_TRACE(number);
    folio::pdf::TPDFStructure scratch;
    const std::string shown =
        RunCommand(Cat("qpdf --show-object=", std::to_string(number), " ", Quoted(path), " 2>/dev/null")).Output;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(KeyOrdered(over.Reader.GetCachedObject(number)), KeyOrdered(scratch.Decode(shown)));
  }
}

// A new object (here the information dictionary a save adds) takes the
// number after every number the table names, freed ones included, or,
// where that passes the highest number a table holds, the lowest number
// that holds no object; the saved copy stays within the table's numbers,
// keeps its size, and qpdf reads it without a warning.
TEST(FarNumbers, NewObjectsTakeNumbersOfTheObjectsHeld) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::vector<std::pair<int, std::string>> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
      {4, HandMadeStream("", "0 0 1 rg 10 10 50 50 re f")}};
  auto highestHeld = objects;
  highestHeld.emplace_back(8388607, "<< /Note (the highest number) >>");
  struct TCase {
    const char* Name;
    std::string File;
    const char* Info;
  };
  const TCase cases[] = {
      {"a free entry at the highest number", NumberedPDF(objects, {8388607}), "5 0 R"},
      {"a free entry just below the highest number", NumberedPDF(objects, {8388606}), "8388607 0 R"},
      {"free entries past the highest number", NumberedPDF(objects, {8388608, 9000000}), "5 0 R"},
      {"an object at the highest number", NumberedPDF(highestHeld), "5 0 R"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto input = dir / "in.pdf";
    const auto output = dir / "out.pdf";
    WriteFileBytes(input, c.File);
    TTarnwick pdf;
    const auto file = pdf.DAOpenFileReadOnly(Wide(input), u"");
    ASSERT_NE(file, 0);
    ASSERT_EQ(pdf.DASaveAsFile(file, Wide(output)), 1) << pdf.LastErrorCode();
    ExpectQpdfAccepts(output);
    const std::string trailer = RunCommand(Cat("qpdf --show-object=trailer ", Quoted(output))).Output;
    EXPECT_NE(trailer.find(Cat("/Info ", c.Info)), std::string::npos) << trailer;
    EXPECT_LT(std::filesystem::file_size(output), 8192u);
    const std::string info = std::string(c.Info).substr(0, std::string_view(c.Info).find(' '));
    EXPECT_NE(RunCommand(Cat("qpdf --show-object=", info, " ", Quoted(output))).Output.find("/ModDate"),
              std::string::npos);
  }
}

TEST(FarNumbers, FileOperationsWriteTheObjectsHeld) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const auto far = dir / "far.pdf";
  WriteFileBytes(far, FarInfoFile());
  // A free entry at the highest number a table holds: the objects of a file
  // merged after it cannot simply follow its count.
  WriteFileBytes(dir / "highest.pdf", FarInfoFile({8388607}));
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
      {"encrypt after a free entry at the highest number",
       [&](TTarnwick& Pdf) {
         return Pdf.EncryptFile(wide("highest.pdf"), wide("encrypted-highest.pdf"), u"owner", u"user", 3,
                                Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1));
       },
       "encrypted-highest.pdf", "user", "1\n"},
      {"decrypt",
       [&](TTarnwick& Pdf) { return Pdf.DecryptFile(wide("encrypted.pdf"), wide("decrypted.pdf"), u"owner"); },
       "decrypted.pdf", "", "1\n"},
      {"merge after a file",
       [&](TTarnwick& Pdf) { return Pdf.MergeFiles(wide("near.pdf"), wide("far.pdf"), wide("merged.pdf")); },
       "merged.pdf", "", "2\n"},
      {"merge before a file, after a free entry at the highest number",
       [&](TTarnwick& Pdf) { return Pdf.MergeFiles(wide("highest.pdf"), wide("near.pdf"), wide("merged-after.pdf")); },
       "merged-after.pdf", "", "2\n"},
      {"merge a list in one pass, the first with a free entry at the highest number",
       [&](TTarnwick& Pdf) {
         Pdf.AddToFileList(u"files", wide("highest.pdf"));
         Pdf.AddToFileList(u"files", wide("near.pdf"));
         // The number of files merged.
         return Pdf.MergeFileListFast(u"files", wide("merged-list.pdf")) == 2 ? 1 : 0;
       },
       "merged-list.pdf", "", "2\n"},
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

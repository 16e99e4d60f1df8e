// Whole copies of files whose chain of cross-reference sections is damaged
// or unusual: a trailer (or a cross-reference stream's dictionary) that
// does not parse whole breaks the chain, and every copy is refused as of a
// damaged file instead of being written from the sections before the
// break; a file whose last "startxref" has no "%%EOF" after it is read from
// that "startxref", as qpdf reads it. Each made file is read by qpdf too.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "tests/pdf/direct/CopyFixtures.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TTarnwick;
namespace fs = std::filesystem;

constexpr const char* kChainWords = "Every revision keeps these words";

std::string TenDigits(size_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "%010zu", Value);
  return text;
}

// The five objects of one page of words: catalog, page tree, page, content
// and font.
std::vector<std::pair<int, std::string>> ChainPageObjects() {
  return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents 4 0 R >>"},
          {4, HandMadeStream("", Cat("BT /F1 14 Tf 20 100 Td (", kChainWords, ") Tj ET"))},
          {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
}

// The catalog an update writes anew.
std::string UpdatedCatalog(int Update) {
  return Cat("<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /P (update ", std::to_string(Update),
             ") >>] >> >>");
}

// The page's objects, then Updates sections that each write the catalog
// anew, each section a classic table, or for the newest a cross-reference
// stream where StreamNewest. Damage stands before Prev in the trailer (or
// the stream's dictionary) of section Damaged, 0 the oldest; -1 damages
// none. The sections before Marked end with "%%EOF", the others without.
std::string ChainFile(int Updates, int Damaged, std::string_view Damage, bool StreamNewest = false, int Marked = 99) {
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  size_t previous = 0;
  for (int section = 0; section <= Updates; ++section) {
    const std::vector<std::pair<int, std::string>> objects =
        section == 0 ? ChainPageObjects() : std::vector<std::pair<int, std::string>>{{1, UpdatedCatalog(section)}};
    std::vector<std::pair<int, size_t>> places;
    for (const auto& [number, body] : objects) {
      places.emplace_back(number, file.size());
      file += Cat(std::to_string(number), " 0 obj\n", body, "\nendobj\n");
    }
    const size_t xref = file.size();
    const std::string keys = Cat("/Size ", StreamNewest ? "7" : "6", " /Root 1 0 R ", section == Damaged ? Damage : "",
                                 section > 0 ? Cat("/Prev ", std::to_string(previous)) : "");
    if (StreamNewest && section == Updates) {
      // Rows for the catalog and the stream itself (object 6).
      std::vector<std::array<int64_t, 3>> rows = {{1, static_cast<int64_t>(places[0].second), 0},
                                                  {1, static_cast<int64_t>(xref), 0}};
      const std::string data = XRefStreamRowBytes(rows);
      file +=
          Cat("6 0 obj\n", HandMadeStream(Cat("/Type /XRef /W [1 4 2] /Index [1 1 6 1] ", keys), data), "\nendobj\n");
    } else {
      file += "xref\n0 1\n0000000000 65535 f \n";
      for (const auto& [number, place] : places) {
        file += Cat(std::to_string(number), " 1\n", TenDigits(place), " 00000 n \n");
      }
      file += Cat("trailer\n<< ", keys, " >>\n");
    }
    file += Cat("startxref\n", std::to_string(xref), section < Marked ? "\n%%EOF\n" : "\n");
    previous = xref;
  }
  return file;
}

// A hybrid update of the page's file: it writes the catalog anew with its
// page labels (object 8) in the object stream 6, which its table leaves
// out and its hidden cross-reference stream (object 7, named by XRefStm)
// finds; Damage stands first in its trailer.
std::string HybridChainFile(std::string_view Damage) {
  std::string file = ChainFile(0, -1, "");
  const size_t previous = file.rfind("\nxref\n") + 1;
  const size_t catalog = file.size();
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /PageLabels 8 0 R >>\nendobj\n";
  const size_t objects = file.size();
  file += Cat("6 0 obj\n", HandMadeStream("/Type /ObjStm /N 1 /First 4", "8 0 << /Nums [0 << /P (update 1) >>] >>"),
              "\nendobj\n");
  const size_t hidden = file.size();
  const std::vector<std::array<int64_t, 3>> rows = {{2, 6, 0}};
  file += Cat("7 0 obj\n", HandMadeStream("/Type /XRef /Size 9 /W [1 4 2] /Index [8 1]", XRefStreamRowBytes(rows)),
              "\nendobj\n");
  const size_t xref = file.size();
  return Cat(file, "xref\n0 2\n0000000000 65535 f \n", TenDigits(catalog), " 00000 n \n6 2\n", TenDigits(objects),
             " 00000 n \n", TenDigits(hidden), " 00000 n \ntrailer\n<< ", Damage, "/Size 9 /Root 1 0 R /XRefStm ",
             std::to_string(hidden), " /Prev ", std::to_string(previous), " >>\nstartxref\n", std::to_string(xref),
             "\n%%EOF\n");
}

// The words pdftotext reads of a file, blanks folded.
std::string ChainWords(const fs::path& Pdf, const std::string& Password = "") {
  const std::string text =
      RunCommand(Cat("pdftotext -upw ", ShellQuote(Password), " ", Quoted(Pdf), " - 2>/dev/null")).Output;
  return std::regex_replace(std::regex_replace(text, std::regex("[\\s\\f]+"), " "), std::regex("^ | $"), "");
}

// A trailer that does not parse whole (a string, an array or a dictionary
// left open before its Prev or XRefStm) breaks the chain wherever it
// stands: qpdf rebuilds such a file's table and reads its page, and every
// copy refuses it as a damaged file (409), leaving no file, instead of
// writing what the sections before the break list (the catalog alone).
// The same of a cross-reference stream's dictionary and of a hybrid file's
// trailer, without which its hidden stream is not found.
TEST(CopyChains, NoCopyIsWrittenFromAChainCutByADamagedTrailer) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  const std::pair<const char*, std::string> damages[] = {
      {"a string left open", "/Title (left open "},
      {"an array left open", "/Kids [1 2 "},
      {"a dictionary left open", "/Info << /Title (open) "},
  };
  struct TCase {
    std::string Name;
    std::string File;
  };
  std::vector<TCase> cases;
  for (const auto& [name, damage] : damages) {
    cases.push_back({Cat(name, ", the newest of two sections"), ChainFile(1, 1, damage)});
    cases.push_back({Cat(name, ", the middle of three"), ChainFile(2, 1, damage)});
    cases.push_back({Cat(name, ", the oldest of three"), ChainFile(2, 0, damage)});
    cases.push_back({Cat(name, ", a cross-reference stream's dictionary"), ChainFile(1, 1, damage, true)});
    cases.push_back({Cat(name, ", a hybrid file's trailer"), HybridChainFile(damage)});
  }
  // The sound files copy whole.
  cases.push_back({"sound, three sections", ChainFile(2, -1, "")});
  cases.push_back({"sound, a cross-reference stream", ChainFile(1, -1, "", true)});
  cases.push_back({"sound, hybrid", HybridChainFile("")});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool damaged = !c.Name.starts_with("sound");
    const fs::path input = dir / "input.pdf";
    WriteFileBytes(input, c.File);
    // qpdf reads the page, its words and its font, rebuilding the table of
    // a damaged file.
    const TRunResult check = RunCommand(Cat("qpdf --check ", Quoted(input), " 2>&1"));
    EXPECT_EQ(check.ExitCode, damaged ? 3 : 0) << check.Output;
    EXPECT_EQ(RunCommand(Cat("qpdf --show-npages ", Quoted(input), " 2>/dev/null")).Output, "1\n");
    EXPECT_EQ(RunCommand(Cat("qpdf --show-object=5 ", Quoted(input), " 2>/dev/null")).Output,
              "<< /BaseFont /Helvetica /Subtype /Type1 /Type /Font >>\n");
    for (const TCopyOperation& operation : PlainCopies()) {
      SCOPED_TRACE(operation.Name);
      const fs::path output = dir / "output.pdf";
      fs::remove(output);
      TTarnwick pdf;
      const int32_t result = operation.Run(pdf, input, output);
      if (!damaged) {
        EXPECT_EQ(result, 1) << pdf.LastErrorCode();
        EXPECT_NE(ChainWords(output, operation.Password).find(kChainWords), std::string::npos);
        continue;
      }
      EXPECT_NE(result, 1);
      EXPECT_EQ(pdf.LastErrorCode(), 409);
      EXPECT_FALSE(fs::exists(output));
    }
  }
}

// A file whose last "startxref" has no "%%EOF" after it (none at all, one
// cut short, damage after the number, or an update appended without one
// after an older section's marker) is read from that "startxref", as qpdf
// reads it without a warning: every copy is written with the newest
// catalog and the page's words.
TEST(CopyChains, AFileWithoutItsEndMarkerIsReadFromItsLastStartxref) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  const std::string marked = ChainFile(1, -1, "");
  ASSERT_TRUE(marked.ends_with("%%EOF\n"));
  const std::string cut = marked.substr(0, marked.size() - 6);
  const std::pair<const char*, std::string> cases[] = {
      {"no marker", cut},
      {"no marker nor line end", cut.substr(0, cut.size() - 1)},
      {"the marker cut short", Cat(cut, "%%EO")},
      {"damage after the number", Cat(cut, "\x01\x02 not a marker 123\n")},
      {"an update without a marker after a marked section", ChainFile(1, -1, "", false, 1)},
      {"no section marked", ChainFile(1, -1, "", false, 0)},
      {"a cross-reference stream without a marker", ChainFile(1, -1, "", true, 1)},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const fs::path input = dir / "input.pdf";
    WriteFileBytes(input, file);
    ExpectQpdfAccepts(input);
    const std::string catalog = RunCommand(Cat("qpdf --show-object=1 ", Quoted(input))).Output;
    ASSERT_NE(catalog.find("(update 1)"), std::string::npos) << catalog;
    for (const TCopyOperation& operation : EveryCopy()) {
      SCOPED_TRACE(operation.Name);
      const fs::path output = ExpectCopyWritten(operation, input);
      EXPECT_NE(ChainWords(output, operation.Password).find(kChainWords), std::string::npos);
      // The catalog is the newest one, where the copy keeps the input's.
      if (std::string_view(operation.Name) != "MergeFiles, second") {
        EXPECT_NE(RunCommand(Cat("qpdf --password=", operation.Password, " --show-object=1 ", Quoted(output)))
                      .Output.find("(update 1)"),
                  std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace folio::test

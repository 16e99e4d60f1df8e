// Whole copies of a file (saved, saved to a stream, encrypted, decrypted,
// merged, extracted): none is reported as written without a catalog; an
// entry that leads to no object becomes a free entry, however many there
// are; an object the copy adds never takes a number the file frees, so a
// reference to the freed object stays null; and the table keeps one
// subsection from 0 with the unused numbers chained as free entries,
// starting another only after a long run of unused numbers. Each copy is
// read back through qpdf.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Stream.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/pdf/direct/CopyFixtures.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TTarnwick;
namespace fs = std::filesystem;

constexpr const char* kCopyCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr const char* kCopyPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

// A page of Width points.
std::string CopyPage(int Width, std::string_view Extra = {}) {
  return Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ", std::to_string(Width), " 200] ", Extra, " >>");
}

// The file with an update appended: Objects (numbered, written at the end
// of the file), then a table of Table's subsections (the entry lines
// included; "@N" stands for the position of object N) and a trailer of
// /Size Size, /Root 1 0 R and /Prev (the position given, else that of the
// table before).
std::string WithUpdate(const std::string& File, const std::vector<std::pair<int, std::string>>& Objects,
                       std::string Table, int Size, std::string_view Prev = {}) {
  const size_t at = File.rfind("startxref\n");
  const std::string previous = File.substr(at + 10, File.find('\n', at + 10) - at - 10);
  std::string update = File;
  for (const auto& [number, body] : Objects) {
    char position[16];
    std::snprintf(position, sizeof position, "%010zu", update.size());
    const std::string mark = Cat("@", std::to_string(number));
    Table.replace(Table.find(mark), mark.size(), position);
    update += Cat(std::to_string(number), " 0 obj\n", body, "\nendobj\n");
  }
  const std::string xref = std::to_string(update.size());
  return Cat(update, "xref\n", Table, "trailer\n<< /Size ", std::to_string(Size), " /Root 1 0 R /Prev ",
             Prev.empty() ? std::string_view(previous) : Prev, " >>\nstartxref\n", xref, "\n%%EOF\n");
}

// One page whose /Annots names object 4, a note that an update frees: its
// free entry gives generation 1 for the number's next use. With
// AlsoHighest the update frees 8,388,607 too, the highest number a table
// holds, so that a new object cannot be numbered above the file.
std::string FreedAnnotationFile(bool AlsoHighest) {
  const std::string file =
      NumberedPDF({{1, kCopyCatalog},
                   {2, kCopyPages},
                   {3, CopyPage(200, "/Annots [4 0 R]")},
                   {4, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (freed) >>"}});
  std::string table = "0 1\n0000000004 65535 f \n4 1\n0000000000 00001 f \n";
  if (AlsoHighest) table += "8388607 1\n0000000000 00001 f \n";
  return WithUpdate(file, {}, table, AlsoHighest ? 8388608 : 5);
}

// The subsections of the last table of a file: first number and count.
std::vector<std::pair<int64_t, int64_t>> LastTableSubsections(const std::string& File) {
  std::vector<std::pair<int64_t, int64_t>> subsections;
  const size_t xref = File.rfind("\nxref\n");
  const size_t trailer = File.find("trailer", xref);
  if (xref == std::string::npos || trailer == std::string::npos) return subsections;
  const std::string table = File.substr(xref + 6, trailer - xref - 6);
  static const std::regex kHead(R"((\d+) (\d+)\r?\n)");
  for (size_t at = 0; at < table.size();) {
    std::smatch head;
    const std::string rest = table.substr(at);
    if (!std::regex_search(rest, head, kHead, std::regex_constants::match_continuous)) break;
    subsections.emplace_back(std::stoll(head[1].str()), std::stoll(head[2].str()));
    at += static_cast<size_t>(head.length(0)) + static_cast<size_t>(subsections.back().second) * 20;
  }
  return subsections;
}

// The free entries of the last table chain from object 0 through every
// free entry listed, in ascending order, and end at 0.
void ExpectFreeEntriesChained(const std::string& File) {
  const size_t xref = File.rfind("\nxref\n");
  ASSERT_NE(xref, std::string::npos);
  std::vector<int64_t> free;
  std::vector<int64_t> links;
  size_t at = xref + 6;
  for (const auto& [first, count] : LastTableSubsections(File)) {
    at = File.find('\n', at) + 1;
    for (int64_t number = first; number < first + count; ++number, at += 20) {
      if (File.compare(at + 17, 1, "f") != 0) continue;
      free.push_back(number);
      links.push_back(std::stoll(File.substr(at, 10)));
    }
  }
  ASSERT_FALSE(free.empty());
  ASSERT_EQ(free.front(), 0);
  for (size_t i = 0; i < free.size(); ++i) {
    EXPECT_EQ(links[i], i + 1 < free.size() ? free[i + 1] : 0) << "free entry " << free[i];
  }
}

// What qpdf shows of one object of a file ("null" for a number without one).
std::string QpdfObject(const fs::path& Pdf, const std::string& Object, const std::string& Password = "") {
  return RunCommand(Cat("qpdf --password=", Password, " --show-object=", Object, " ", Quoted(Pdf), " 2>/dev/null"))
      .Output;
}

// The catalog stored in an object stream (object 5) whose data do not
// inflate.
std::string CatalogInADamagedObjectStream() {
  TStreamListedFile file;
  file.Rows.push_back({2, 5, 0});
  file.AddObject(kCopyPages);
  file.AddObject(CopyPage(200));
  file.Rows.push_back({0, 0, 1});
  file.AddObject(HandMadeStream("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", "not deflated data"));
  return file.Ended(false);
}

// A copy of a file whose catalog cannot be read would be a file no reader
// opens: every copy answers its failure and writes nothing. Where the
// reader finds the catalog after all (an update whose Prev is given as a
// reference), the copy qpdf reads with its page.
TEST(WholeCopies, NoCopyIsMadeWithoutACatalog) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  const std::string plain = NumberedPDF({{1, kCopyCatalog}, {2, kCopyPages}, {3, CopyPage(200)}});
  struct TCase {
    const char* Name;
    std::string File;
    // False where a reader may find the catalog in other ways.
    bool Unreadable;
  };
  const TCase cases[] = {
      {"a Root naming no object", NumberedPDF({{2, kCopyPages}, {3, CopyPage(200)}, {4, kCopyCatalog}}), true},
      {"a Root naming a free entry", NumberedPDF({{2, kCopyPages}, {3, CopyPage(200)}}, {1}), true},
      {"a catalog in an object stream that does not inflate", CatalogInADamagedObjectStream(), true},
      // The update lists the page again and the object holding the
      // position of the table before; the catalog is in that table alone.
      {"an update whose Prev is a reference",
       WithUpdate(plain, {{3, CopyPage(250)}, {4, std::to_string(plain.rfind("\nxref\n") + 1)}},
                  "0 1\n0000000000 65535 f \n3 2\n@3 00000 n \n@4 00000 n \n", 5, "4 0 R"),
       false},
  };
  for (const TCase& c : cases) {
    for (const TCopyOperation& operation : PlainCopies()) {
      SCOPED_TRACE(Cat(c.Name, ", ", operation.Name));
      const fs::path input = dir / "input.pdf";
      const fs::path output = dir / "output.pdf";
      fs::remove(output);
      WriteFileBytes(input, c.File);
      TTarnwick pdf;
      const int32_t result = operation.Run(pdf, input, output);
      if (c.Unreadable) {
        EXPECT_EQ(result, 0);
      }
      if (result == 1) {
        EXPECT_FALSE(c.Unreadable);
        ExpectQpdfAccepts(output, operation.Password);
        continue;
      }
      EXPECT_FALSE(fs::exists(output));
      // A file that did not open gives no handle to save.
      if (result == 0) {
        EXPECT_EQ(pdf.LastErrorCode(), operation.Refused);
      }
    }
  }
  // The same of an encrypted file decrypted.
  WriteFileBytes(dir / "plain.pdf", plain);
  ASSERT_EQ(RunCommand(Cat("qpdf --encrypt user owner 128 --use-aes=y -- ", Quoted(dir / "plain.pdf"), " ",
                           Quoted(dir / "encrypted.pdf")))
                .ExitCode,
            0);
  std::string encrypted = ReadFileBytes(dir / "encrypted.pdf");
  const size_t root = encrypted.rfind("/Root 1 0 R");
  ASSERT_NE(root, std::string::npos);
  encrypted.replace(root, 11, "/Root 9 0 R");
  WriteFileBytes(dir / "encrypted.pdf", encrypted);
  TTarnwick pdf;
  EXPECT_EQ(pdf.DecryptFile(Wide(dir / "encrypted.pdf"), Wide(dir / "decrypted.pdf"), u"owner"), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 409);
  EXPECT_FALSE(fs::exists(dir / "decrypted.pdf"));
}

// The words pdftotext reads of a file, blanks and page breaks folded.
std::string CopyWords(const fs::path& Pdf, const std::string& Password = "") {
  const std::string text =
      RunCommand(Cat("pdftotext -upw ", ShellQuote(Password), " ", Quoted(Pdf), " - 2>/dev/null")).Output;
  return std::regex_replace(std::regex_replace(text, std::regex("[\\s\\f]+"), " "), std::regex("^ | $"), "");
}

// What pdfinfo prints after "Title:" of a file.
std::string PdfinfoTitle(const fs::path& Pdf, const std::string& Password = "") {
  return PdfinfoField(RunCommand(Cat("pdfinfo -upw ", ShellQuote(Password), " ", Quoted(Pdf), " 2>/dev/null")).Output,
                      "Title");
}

// A trailer holding the information dictionary itself, its title thousands
// of bytes long (or one whose bytes the writer escapes, so that a copy's
// trailer grows past two kilobytes), is read to its end: the file is
// analysed, and every copy is written, read again by the reader (an
// encrypted copy decrypted) and by qpdf and poppler, with the title whole
// where the copy takes the file's trailer.
TEST(WholeCopies, LongTrailersAreReadAndCopiedWhole) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  // Tabs and brackets, which the writer escapes: the trailer of a copy
  // grows from some 1,900 bytes to some 3,000.
  std::string escaped;
  while (escaped.size() < 1800) escaped += "x\t(y)";
  const std::pair<const char*, std::string> titles[] = {
      {"a title of 3,000 bytes", std::string(3000, 'T')},
      {"a title of 1,800 bytes the writer escapes", escaped},
  };
  for (const auto& [name, title] : titles) {
    const fs::path input = dir / "long.pdf";
    WriteFileBytes(input, HandMadePDF({kCopyCatalog, kCopyPages, CopyPage(200)},
                                      Cat("/Info << /Title (", title, ") /Producer (direct) >>")));
    ExpectQpdfAccepts(input);
    const std::string inputTitle = PdfinfoTitle(input);
    ASSERT_FALSE(inputTitle.empty());
    TTarnwick analysing;
    const auto analysis = analysing.AnalyseFile(Wide(input), u"");
    ASSERT_NE(analysis, 0) << name << ": " << analysing.LastErrorCode();
    EXPECT_EQ(folio::pdf::WideToUTF8(analysing.GetAnalysisInfo(analysis, 3)), inputTitle) << name;
    for (const TCopyOperation& operation : EveryCopy()) {
      SCOPED_TRACE(Cat(name, ", ", operation.Name));
      const fs::path output = ExpectCopyWritten(operation, input);
      TTarnwick pdf;
      // The reader reads its own copy.
      const auto reopened = pdf.DAOpenFileReadOnly(Wide(output), folio::pdf::UTF8ToWide(operation.Password));
      EXPECT_NE(reopened, 0) << pdf.LastErrorCode();
      if (std::string_view(operation.Name) != "MergeFiles, second") {
        EXPECT_EQ(PdfinfoTitle(output, operation.Password), inputTitle);
      }
    }
  }
}

// A page whose content streams are read by qpdf and poppler, the first
// without "endstream" so that its tokens run on to the second's end, over
// the page tree, the page and the font written between them.
std::string ContentWithoutEndstreamFile() {
  const std::string first = "BT /F1 12 Tf 20 100 Td (First words) Tj ET";
  return HandMadePDF({"<< /Type /Catalog /Pages 3 0 R >>",
                      Cat("<< /Length ", std::to_string(first.size()), " >>\nstream\n", first),
                      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                      "/Contents [2 0 R 6 0 R] >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      HandMadeStream("", "BT /F1 12 Tf 20 60 Td (Second words) Tj ET")});
}

// No copy hides a loss: where the file holds an object (its header stands
// at its entry, or a pass over the file finds it) that the reader cannot
// read, the copy is refused with the operation's code and nothing is
// written, never made with the object left out. A copy that is made keeps
// the words the input shows in poppler.
TEST(WholeCopies, NoCopyHidesALoss) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  struct TCase {
    const char* Name;
    std::string File;
    // True where no reader reads the object, so that every copy is refused;
    // false where the object is read and every copy keeps it.
    bool Refused;
  };
  const TCase cases[] = {
      {"a content stream without endstream before the page tree", ContentWithoutEndstreamFile(), false},
      {"a font in an object stream that does not inflate", FontInADamagedObjectStream(), true},
  };
  for (const TCase& c : cases) {
    const fs::path input = dir / "input.pdf";
    WriteFileBytes(input, c.File);
    const std::string words = CopyWords(input);
    for (const TCopyOperation& operation : PlainCopies()) {
      SCOPED_TRACE(Cat(c.Name, ", ", operation.Name));
      const fs::path output = dir / "output.pdf";
      fs::remove(output);
      TTarnwick pdf;
      const int32_t result = operation.Run(pdf, input, output);
      EXPECT_EQ(result, c.Refused ? 0 : 1) << pdf.LastErrorCode();
      if (result == 1) {
        EXPECT_EQ(CopyWords(output, operation.Password), words);
        continue;
      }
      EXPECT_EQ(result, 0);
      EXPECT_EQ(pdf.LastErrorCode(), operation.Refused);
      EXPECT_FALSE(fs::exists(output));
    }
  }
}

// A page of words over its font, beside object 7, an object stream of
// Stream (its entries and data) that holds the objects of Held, which
// nothing the trailer reaches refers to; Extra is one more object (8).
std::string UnreachedObjectsFile(std::string_view Stream, std::string_view Data, const std::vector<int>& Held,
                                 std::string_view Extra = "<< /Unused true >>") {
  TStreamListedFile file;
  file.AddObject(kCopyCatalog);
  file.AddObject(kCopyPages);
  file.AddObject(CopyPage(200, "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R"));
  file.AddObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  file.AddObject(HandMadeStream("", "BT /F1 12 Tf 20 100 Td (Words of the page) Tj ET"));
  // Object 6 is the first held; the stream is object 7.
  for (size_t i = 0; i < Held.size(); ++i) {
    if (Held[i] == 6) file.Rows.push_back({2, 7, static_cast<int64_t>(i)});
  }
  file.AddObject(HandMadeStream(Stream, Data));
  file.AddObject(Extra);
  for (size_t i = 0; i < Held.size(); ++i) {
    if (Held[i] != 6) file.Rows.push_back({2, 7, static_cast<int64_t>(i)});
  }
  return file.Ended(false);
}

// An object the file holds but no reader reads (its object stream does
// not inflate, holds a table no reader reads, or names a filter none
// knows), to which nothing the trailer reaches refers, costs no copy: as
// qpdf copies such a file (with a warning), every copy is written without
// it, its number free, and keeps the words of the page. An object that
// nothing reaches may refer to it.
TEST(WholeCopies, AnUnreadableObjectNothingReachesIsLeftOut) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  constexpr const char* kStream = "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode";
  const std::pair<const char*, std::string> cases[] = {
      {"one object in a stream that does not inflate", UnreachedObjectsFile(kStream, "not deflated data", {6})},
      {"two objects in it",
       UnreachedObjectsFile("/Type /ObjStm /N 2 /First 8 /Filter /FlateDecode", "not deflated data", {6, 9})},
      {"a stream whose table runs past its data",
       UnreachedObjectsFile("/Type /ObjStm /N 1 /First 400", "6 0 << /Unused true >>", {6})},
      {"a stream of a filter no reader knows",
       UnreachedObjectsFile("/Type /ObjStm /N 1 /First 4 /Filter /NoSuchDecode", "6 0 << /Unused true >>", {6})},
      {"an object nothing reaches naming it",
       UnreachedObjectsFile(kStream, "not deflated data", {6}, "<< /Names 6 0 R >>")},
  };
  for (const auto& [name, file] : cases) {
    const fs::path input = dir / "input.pdf";
    WriteFileBytes(input, file);
    const std::string words = CopyWords(input);
    ASSERT_EQ(words, "Words of the page") << name;
    // qpdf copies it, warning of the object it cannot read.
    const TRunResult copied = RunCommand(Cat("qpdf ", Quoted(input), " ", Quoted(dir / "qpdf.pdf"), " 2>&1"));
    EXPECT_EQ(copied.ExitCode, 3) << name << copied.Output;
    EXPECT_EQ(CopyWords(dir / "qpdf.pdf"), words) << name;
    for (const TCopyOperation& operation : EveryCopy()) {
      SCOPED_TRACE(Cat(name, ", ", operation.Name));
      const fs::path output = ExpectCopyWritten(operation, input);
      EXPECT_EQ(CopyWords(output, operation.Password), words);
      if (std::string_view(operation.Name) != "MergeFiles, second") {
        EXPECT_EQ(QpdfObject(output, "6", operation.Password), "null\n");
      }
    }
  }
}

// Runs Operation on Input: a copy of a few kilobytes (its path answered)
// that qpdf reads without a warning and in which object NullObject is null.
fs::path ExpectSmallCopyHoldingNull(const TCopyOperation& Operation, const fs::path& Input,
                                    const std::string& NullObject) {
  const fs::path output = ExpectCopyWritten(Operation, Input);
  if (!fs::exists(output)) return output;
  EXPECT_LT(fs::file_size(output), 16384u);
  EXPECT_EQ(QpdfObject(output, NullObject, Operation.Password), "null\n");
  return output;
}

// Entries that lead to no object (here 20,000 in-use rows of a
// cross-reference stream that all point at the catalog's header) are
// free entries in a copy, not objects of their own: each copy holds what
// the file holds, a few kilobytes, and qpdf reads the rows as null.
TEST(WholeCopies, EntriesThatLeadNowhereAreFreeEntries) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  TStreamListedFile file;
  for (const std::string& body : {std::string(kCopyCatalog), std::string(kCopyPages), CopyPage(200)}) {
    file.AddObject(body);
  }
  for (int row = 0; row < 20000; ++row) file.Rows.push_back({1, file.Rows[1][1], 0});
  WriteFileBytes(dir / "nowhere.pdf", file.Ended(true));
  for (const TCopyOperation& operation : EveryCopy()) {
    SCOPED_TRACE(operation.Name);
    ExpectSmallCopyHoldingNull(operation, dir / "nowhere.pdf", "2000");
  }
}

// An object a copy adds (the Encrypt dictionary, a merge's form, a new
// page and information dictionary, a page extracted twice) never takes a
// number the file frees: the page's annotation list still names the freed
// note, which must stay null. Where the file also frees the highest number
// a table holds, the new object takes the freed number under the
// generation its free entry gives, which the old references do not name.
TEST(WholeCopies, NewObjectsNeverTakeAFreedNumberThatIsReferenced) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  const auto copy = [](std::string_view Name) {
    for (TCopyOperation& operation : PlainCopies()) {
      if (operation.Name == Name) return operation;
    }
    return TCopyOperation{};
  };
  // Each with the pages of its output.
  const std::pair<TCopyOperation, int> addings[] = {
      {copy("EncryptFile"), 1},
      {copy("MergeFiles, first"), 2},
      {{"DANewPage and DASaveAsFile",
        [](TTarnwick& Pdf, const fs::path& Input, const fs::path& Output) {
          const auto file = Pdf.DAOpenFileReadOnly(Wide(Input), u"");
          return file != 0 && Pdf.DANewPage(file) != 0 ? Pdf.DASaveAsFile(file, Wide(Output)) : -1;
        }},
       2},
      {{"ExtractFilePages of a page twice",
        [](TTarnwick& Pdf, const fs::path& Input, const fs::path& Output) {
          return Pdf.ExtractFilePages(Wide(Input), u"", Wide(Output), u"1,1");
        }},
       2},
  };
  for (const bool alsoHighest : {false, true}) {
    WriteFileBytes(dir / "freed.pdf", FreedAnnotationFile(alsoHighest));
    for (const auto& [adding, pages] : addings) {
      SCOPED_TRACE(Cat(adding.Name, alsoHighest ? ", the highest number freed too" : ""));
      const fs::path output = ExpectSmallCopyHoldingNull(adding, dir / "freed.pdf", "4");
      EXPECT_EQ(RunCommand(Cat("qpdf --show-npages --password=", adding.Password, " ", Quoted(output))).Output,
                Cat(std::to_string(pages), "\n"));
    }
  }
}

// Copies of files with unused numbers keep the table a whole file gets:
// one subsection from 0, the numbers not written chained as free entries
// from object 0 on; only a run of more than 1,024 unused numbers (a far
// number) starts another subsection.
TEST(WholeCopies, EveryCopyKeepsOneTableFromZero) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  const auto gapped = [](int InfoNumber) {
    return NumberedPDF({{1, kCopyCatalog},
                        {2, kCopyPages},
                        {3, CopyPage(200, "/Contents 6 0 R")},
                        {6, HandMadeStream("", "0 0 1 rg 10 10 50 50 re f")},
                        {InfoNumber, "<< /Title (gaps) >>"}},
                       {}, Cat("/Info ", std::to_string(InfoNumber), " 0 R"));
  };
  for (const int infoNumber : {9, 3000}) {
    WriteFileBytes(dir / "gapped.pdf", gapped(infoNumber));
    for (const TCopyOperation& operation : EveryCopy()) {
      SCOPED_TRACE(Cat(operation.Name, ", information dictionary ", std::to_string(infoNumber)));
      const fs::path output = dir / "output.pdf";
      TTarnwick pdf;
      ASSERT_EQ(operation.Run(pdf, dir / "gapped.pdf", output), 1) << pdf.LastErrorCode();
      ExpectQpdfAccepts(output, operation.Password);
      const std::string bytes = ReadFileBytes(output);
      const auto subsections = LastTableSubsections(bytes);
      ASSERT_FALSE(subsections.empty());
      EXPECT_EQ(subsections.front().first, 0);
      for (size_t i = 1; i < subsections.size(); ++i) {
        const int64_t end = subsections[i - 1].first + subsections[i - 1].second;
        EXPECT_GT(subsections[i].first - end, 1024) << subsections[i].first;
      }
      // Near numbers leave no room for a second subsection.
      if (infoNumber == 9) {
        EXPECT_EQ(subsections.size(), 1u);
      }
      ExpectFreeEntriesChained(bytes);
    }
  }
}

// The widths of the pages qpdf lists in a file, 0 for a page it reads as
// no dictionary.
std::vector<int> QpdfPageWidths(const fs::path& Pdf, const std::string& Password = "") {
  std::vector<int> widths;
  const std::string shown =
      RunCommand(Cat("qpdf --password=", Password, " --show-pages ", Quoted(Pdf), " 2>/dev/null")).Output;
  static const std::regex kPage(R"(page \d+: (\d+) (\d+) R)");
  static const std::regex kWidth(R"(/MediaBox \[ 0 0 (\d+) )");
  for (std::sregex_iterator it(shown.begin(), shown.end(), kPage), end; it != end; ++it) {
    const std::string object = QpdfObject(Pdf, Cat((*it)[1].str(), ",", (*it)[2].str()), Password);
    std::smatch width;
    widths.push_back(std::regex_search(object, width, kWidth) ? std::stoi(width[1].str()) : 0);
  }
  return widths;
}

// File, one subsection from 0, with object 3's entry of generation Entry,
// its header ("3 g obj") of Header and the references to it ("3 g R",
// once) of Reference.
std::string WithGenerations(std::string File, int Entry, int Header, int Reference) {
  std::smatch header, reference;
  const bool found = std::regex_search(File, header, std::regex("\n3 \\d obj")) &&
                     std::regex_search(File, reference, std::regex("3 \\d R"));
  const size_t table = File.rfind("\nxref\n");
  EXPECT_TRUE(found && table != std::string::npos);
  if (!found || table == std::string::npos) return File;
  const size_t entry = File.find('\n', table + 6) + 1 + 3 * 20;
  File[static_cast<size_t>(header.position()) + 3] = static_cast<char>('0' + Header);
  File[static_cast<size_t>(reference.position()) + 2] = static_cast<char>('0' + Reference);
  File[entry + 15] = static_cast<char>('0' + Entry);
  return File;
}

// An object the reader finds under another generation than its entry's
// (by its number alone) keeps what the file's references find: every copy
// writes it under its entry's generation and names it so, where the
// references name its header's generation; and a decrypted copy deciphers
// it under its header's. qpdf lists every page of each copy.
TEST(WholeCopies, AnObjectFoundUnderAnotherGenerationKeepsItsPage) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteCopyPartner(dir.Path());
  const std::string sound = HandMadePDF(
      {kCopyCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", CopyPage(111, "/Note (kept)"), CopyPage(222)});
  struct TCase {
    const char* Name;
    int Entry, Header, Reference;
  };
  const TCase cases[] = {
      {"the entry of generation 1, the header and the reference of 0", 1, 0, 0},
      {"the entry of generation 0, the header and the reference of 1", 0, 1, 1},
      {"the entry and the reference of generation 1, the header of 0", 1, 0, 1},
      {"the entry, the header and the reference of generation 1", 1, 1, 1},
  };
  std::vector<std::pair<TCopyOperation, std::vector<int>>> copies;
  for (const TCopyOperation& operation : PlainCopies()) {
    const std::string name = operation.Name;
    const std::vector<int> pages = name == "MergeFiles, first"    ? std::vector<int>{111, 222, 300}
                                   : name == "MergeFiles, second" ? std::vector<int>{300, 111, 222}
                                   : name == "ExtractFilePages"   ? std::vector<int>{111}
                                                                  : std::vector<int>{111, 222};
    copies.emplace_back(operation, pages);
  }
  copies.push_back({{"DecryptFile",
                     [](TTarnwick& Pdf, const fs::path& Input, const fs::path& Output) {
                       return Pdf.DecryptFile(Wide(Input.parent_path() / "damaged-encrypted.pdf"), Wide(Output),
                                              u"owner");
                     }},
                    {111, 222}});
  for (const TCase& c : cases) {
    WriteFileBytes(dir / "damaged.pdf", WithGenerations(sound, c.Entry, c.Header, c.Reference));
    // The encrypted file is enciphered as its headers say, then damaged.
    WriteFileBytes(dir / "sound.pdf", WithGenerations(sound, c.Header, c.Header, c.Header));
    TTarnwick encrypting;
    ASSERT_EQ(encrypting.EncryptFile(Wide(dir / "sound.pdf"), Wide(dir / "encrypted.pdf"), u"owner", u"user", 1,
                                     encrypting.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)),
              1);
    WriteFileBytes(dir / "damaged-encrypted.pdf",
                   WithGenerations(ReadFileBytes(dir / "encrypted.pdf"), c.Entry, c.Header, c.Reference));
    for (const auto& [operation, pages] : copies) {
      SCOPED_TRACE(Cat(c.Name, ", ", operation.Name));
      const fs::path output = dir / "output.pdf";
      fs::remove(output);
      TTarnwick pdf;
      ASSERT_EQ(operation.Run(pdf, dir / "damaged.pdf", output), 1) << pdf.LastErrorCode();
      ExpectQpdfAccepts(output, operation.Password);
      EXPECT_EQ(QpdfPageWidths(output, operation.Password), pages);
      // The page's string reads as it was written.
      if (std::string(operation.Name) == "DecryptFile") {
        EXPECT_NE(QpdfObject(output, Cat("3,", std::to_string(c.Entry))).find("/Note (kept)"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace folio::test

// Loading PDF files: the header, the object table from the file's tables
// and streams, the repair of damaged files, passwords, the page tree and
// linearization; a corpus of files made by other programs and by hand, each
// loaded and saved again and compared with what qpdf, pdfinfo and pdftotext
// say of the original; damaged files that load through the rebuild or fail
// cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/Flate.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

namespace fs = std::filesystem;
using folio::test::Cat;
using folio::test::ExpectQpdfAccepts;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TRunResult;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

std::string Num(int64_t Value) { return std::to_string(Value); }

using folio::test::Wide;

// ------------------------------------------------------------ file making

// One line of a classic table.
struct TLine {
  int32_t Num;
  int64_t Pos;
  int32_t Gen;
  char Type;
};

// A PDF file put together object by object, with the tables, trailers and
// end markers written where the test says.
class TFileBuilder {
public:
  explicit TFileBuilder(std::string_view Version = "1.4") : TFileBuilder(Cat("%PDF-", Version), 0) {}
  // A file that starts with this header line.
  TFileBuilder(std::string_view HeaderLine, int) { FText = Cat(HeaderLine, "\n%\xE2\xE3\xCF\xD3\n"); }

  void Add(int32_t Number, std::string_view Body) {
    FOffsets[Number] = Size();
    FText += Cat(Num(Number), " 0 obj\n", Body, "\nendobj\n");
  }
  void AddStream(int32_t Number, std::string_view Keys, std::string_view Data) {
    Add(Number,
        Cat("<< ", Keys, " /Length ", Num(static_cast<int64_t>(Data.size())), " >>\nstream\n", Data, "\nendstream"));
  }
  // A table of these lines, one subsection per run of numbers, and the
  // trailer; answers where "xref" starts.
  int64_t Table(const std::vector<TLine>& Lines, std::string_view TrailerKeys) {
    const int64_t xref = Size();
    FText += "xref\n";
    for (size_t i = 0; i < Lines.size();) {
      size_t end = i + 1;
      while (end < Lines.size() && Lines[end].Num == Lines[end - 1].Num + 1) ++end;
      FText += Cat(Num(Lines[i].Num), " ", Num(static_cast<int64_t>(end - i)), "\n");
      for (; i < end; ++i) {
        char line[21];
        std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(Lines[i].Pos), Lines[i].Gen,
                      Lines[i].Type);
        FText.append(line, 20);
      }
    }
    FText += Cat("trailer\n<< ", TrailerKeys, " >>\n");
    return xref;
  }
  // A full table from 0 to the largest number added: free lines for the rest.
  int64_t FullTable(std::string_view TrailerKeys) {
    std::vector<TLine> lines = {{0, 0, 65535, 'f'}};
    const int32_t largest = FOffsets.empty() ? 0 : FOffsets.rbegin()->first;
    for (int32_t n = 1; n <= largest; ++n) {
      const auto found = FOffsets.find(n);
      lines.push_back(found == FOffsets.end() ? TLine{n, 0, 0, 'f'} : TLine{n, found->second, 0, 'n'});
    }
    return Table(lines, TrailerKeys);
  }
  void End(int64_t StartXRef) { FText += Cat("startxref\n", Num(StartXRef), "\n%%EOF\n"); }
  void Append(std::string_view Bytes) { FText += Bytes; }

  int64_t Size() const { return static_cast<int64_t>(FText.size()); }
  int64_t Offset(int32_t Number) const { return FOffsets.at(Number); }
  const std::string& Text() const { return FText; }

private:
  std::string FText;
  std::map<int32_t, int64_t> FOffsets;
};

const char* const kPageTextA = "BT /F1 12 Tf 20 100 Td (Page one) Tj ET";
const char* const kPageTextB = "BT /F1 12 Tf 20 100 Td (Page two) Tj ET";

// The objects of a two-page document: catalog 1, pages 2, pages 3 and 4,
// their contents 5 and 6, the font 7. With Compressed, 2 to 4 are left out
// (they go into an object stream).
void AddTwoPages(TFileBuilder& File, bool Compressed = false) {
  File.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  if (!Compressed) {
    File.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    File.Add(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
             "/Resources << /Font << /F1 7 0 R >> >> >>");
    File.Add(4,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
             "/Resources << /Font << /F1 7 0 R >> >> >>");
  }
  File.AddStream(5, "", kPageTextA);
  File.AddStream(6, "", kPageTextB);
  File.Add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
}

// The two-page document with one classic table.
TFileBuilder TwoPageFile() {
  TFileBuilder file;
  AddTwoPages(file);
  file.End(file.FullTable("/Size 8 /Root 1 0 R"));
  return file;
}

// A hybrid file: objects 2 to 4 live in object stream 8, which a hidden
// cross-reference stream (9) lists; the classic table lists them as free
// (FreeInTable) or not at all.
std::string HybridFile(bool FreeInTable) {
  TFileBuilder file("1.5");
  AddTwoPages(file, true);
  const std::vector<std::string> objects = {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
                                            "/Resources << /Font << /F1 7 0 R >> >> >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R "
                                            "/Resources << /Font << /F1 7 0 R >> >> >>"};
  std::string index, body;
  for (size_t i = 0; i < objects.size(); ++i) {
    index += Cat(Num(static_cast<int64_t>(i + 2)), " ", Num(static_cast<int64_t>(body.size())), " ");
    body += objects[i];
    body += '\n';
  }
  file.AddStream(8, Cat("/Type /ObjStm /N 3 /First ", Num(static_cast<int64_t>(index.size())), " /Filter /FlateDecode"),
                 FlateCompressString(index + body));
  const int64_t hidden = file.Size();
  std::string rows;
  const auto row = [&rows](int type, int64_t field2, int field3) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<char>((field2 >> shift) & 0xFF));
    rows.push_back(static_cast<char>(field3));
  };
  for (int i = 0; i < 3; ++i) row(2, 8, i);
  row(1, file.Offset(8), 0);
  row(1, hidden, 0);
  file.AddStream(9, "/Type /XRef /Size 10 /Index [2 3 8 2] /W [1 4 1]", rows);
  std::vector<TLine> lines = {{0, 0, 65535, 'f'}, {1, file.Offset(1), 0, 'n'}};
  if (FreeInTable) {
    for (int32_t n = 2; n <= 4; ++n) lines.push_back({n, 0, 0, 'f'});
  }
  for (int32_t n = 5; n <= 7; ++n) lines.push_back({n, file.Offset(n), 0, 'n'});
  file.End(file.Table(lines, Cat("/Size 10 /Root 1 0 R /XRefStm ", Num(hidden))));
  return file.Text();
}

// ------------------------------------------------------------------ oracles

// qpdf's verdict on a file: exit 0 and no warning.
// The two-page file, written as plain.pdf and rewritten by qpdf with
// Options into Name.
void TwoPageFileThroughQpdf(const TTempDir& Dir, std::string_view Options, std::string_view Name) {
  WriteFileBytes(Dir / "plain.pdf", TwoPageFile().Text());
  const TRunResult run = RunCommand(Cat("qpdf ", Options, " ", ShellQuote((Dir / "plain.pdf").string()), " ",
                                        ShellQuote((Dir / std::string(Name)).string())),
                                    true);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
}

// The page count pdfinfo gives; -1 when it says none.
int PdfinfoPages(const fs::path& Path) {
  const auto info = RunCommand(Cat("pdfinfo ", ShellQuote(Path.string()), " 2>/dev/null"));
  static const std::regex pages("Pages:\\s+(\\d+)");
  std::smatch match;
  return std::regex_search(info.Output, match, pages) ? std::stoi(match[1].str()) : -1;
}

std::string PdfText(const fs::path& Path) {
  return RunCommand(Cat("pdftotext -q ", ShellQuote(Path.string()), " -")).Output;
}

// Every object reachable from the trailer, written by qpdf in its QDF form
// with fixed IDs, numbered in walking order and annotated with the original
// numbers; the cross-reference table and the end are cut off. Selecting a
// page makes its single content stream a one-item array, which is the same
// content.
std::string QdfObjects(const fs::path& Path, const fs::path& Scratch) {
  const auto run = RunCommand(Cat("qpdf --qdf --static-id --object-streams=disable ", ShellQuote(Path.string()), " ",
                                  ShellQuote(Scratch.string())),
                              true);
  EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 3) << run.Output;
  std::string text = ReadFileBytes(Scratch);
  text = text.substr(0, text.rfind("\nxref\n"));
  static const std::regex oneItem("/Contents \\[\\s*(\\d+ \\d+ R)\\s*\\]");
  return std::regex_replace(text, oneItem, "/Contents $1");
}

// Loads Source and saves it as Saved; the document stays for more checks.
void LoadAndSave(TPDFDocument& Doc, const fs::path& Source, const fs::path& Saved,
                 TTWKLoadResult Expected = TTWKLoadResult::lrOkay) {
  ASSERT_EQ(Doc.LoadFromFile(Wide(Source), u""), Expected);
  if (Expected == TTWKLoadResult::lrOkay) {
    ASSERT_TRUE(Doc.SaveToFile(Wide(Saved)));
  }
}

// qpdf's page count.
int QpdfPages(const fs::path& Path) {
  const auto run = RunCommand(Cat("qpdf --show-npages ", ShellQuote(Path.string()), " 2>/dev/null"));
  return run.ExitCode == 0 ? std::stoi(run.Output) : -1;
}

// Which readers the original is checked with.
enum class TOracle { PopplerAndQpdf, QpdfOnly };

// The oracles on a file loaded and saved again: qpdf accepts the copy, the
// page count is pdfinfo's (qpdf's for files poppler cannot read), and the
// objects and text are the original's.
void ExpectFaithfulCopy(const fs::path& Source, const TTempDir& Dir, TOracle Oracle = TOracle::PopplerAndQpdf) {
  const fs::path saved = Dir / "saved.pdf";
  TPDFDocument doc;
  LoadAndSave(doc, Source, saved);
  EXPECT_FALSE(doc.Repaired()) << (doc.RepairLog().empty() ? std::string() : doc.RepairLog().front());
  ExpectQpdfAccepts(saved);
  EXPECT_EQ(QdfObjects(saved, Dir / "b.qdf"), QdfObjects(Source, Dir / "a.qdf"));
  if (Oracle == TOracle::QpdfOnly) {
    EXPECT_EQ(doc.PageCount(), QpdfPages(Source));
    EXPECT_EQ(PdfinfoPages(saved), QpdfPages(Source));
    return;
  }
  EXPECT_EQ(doc.PageCount(), PdfinfoPages(Source));
  EXPECT_EQ(PdfinfoPages(saved), PdfinfoPages(Source));
  EXPECT_EQ(PdfText(saved), PdfText(Source));
}

void RequireOracles() {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftotext");
}

// The object's written value, or "(none)".
std::string ObjectText(TPDFDocument& Doc, int32_t Number) {
  return Doc.FindObj(Number) ? Doc.GetObjectSource(Number) : std::string("(none)");
}

// -------------------------------------------------------------- loading

TEST(Load, ATwoPageFileLoadsLazily) {
  const TFileBuilder file = TwoPageFile();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file.Text(), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_EQ(doc.Version(), "1.4");
  EXPECT_EQ(doc.ObjCount(), 7);
  EXPECT_EQ(doc.MaxObjNum(), 7);
  EXPECT_FALSE(doc.Repaired());
  EXPECT_FALSE(doc.Linearized());
  EXPECT_FALSE(doc.FPDFAModePossible);
  EXPECT_EQ(doc.SourceFileSize, file.Size());
  // Each record's text reaches to the next object or to the table.
  TPDFIndObj* font = doc.FindObj(7);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->Decoded());
  EXPECT_EQ(font->FPosition, file.Offset(7));
  EXPECT_EQ(font->Source(), "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");
  EXPECT_EQ(doc.FindObj(5)->FLength, file.Offset(6) - file.Offset(5));
  EXPECT_EQ(ObjectText(doc, 6).find(kPageTextB) != std::string::npos, true);
  // The trailer keeps what the document needs, not the table's bookkeeping.
  EXPECT_EQ(doc.Trailer()->Output(), "<<\n/Size 8\n/Root 1 0 R\n>>\n");
}

TEST(Load, StreamDataStayInTheFilesBytesUntilChanged) {
  // Loading and saving copy no stream's data: the stream reads them where
  // the file's bytes hold them, and the writer passes them on from there.
  const TFileBuilder file = TwoPageFile();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file.Text(), u""), TTWKLoadResult::lrOkay);
  auto* content = dynamic_cast<TPDFStream*>(doc.FindObj(6)->GetObj());
  ASSERT_NE(content, nullptr);
  const auto inSource = [&] {
    const std::string_view data = content->Data();
    return data.data() >= doc.FSource.data() && data.data() + data.size() <= doc.FSource.data() + doc.FSource.size();
  };
  EXPECT_TRUE(inSource());
  EXPECT_EQ(content->Data(), kPageTextB);
  const std::string saved = doc.SaveToString();
  EXPECT_TRUE(inSource());
  EXPECT_NE(saved.find(Cat("stream\n", kPageTextB, "\nendstream")), std::string::npos);
  // Changed data are the stream's own; the file's bytes stay as they were.
  content->SetTo("0 0 m 1 1 l S", false);
  EXPECT_FALSE(inSource());
  EXPECT_NE(doc.FSource.find(kPageTextB), std::string::npos);
  EXPECT_NE(doc.SaveToString().find("stream\n0 0 m 1 1 l S\nendstream"), std::string::npos);
}

TEST(Load, VersionsFromEitherHeader) {
  struct TCase {
    std::string Header;
    TTWKLoadResult Result;
    std::string Version;
  };
  for (const TCase& c : std::vector<TCase>{{"%PDF-1.7", TTWKLoadResult::lrOkay, "1.7"},
                                           {"%PDF-2.0 ", TTWKLoadResult::lrOkay, "2.0"},
                                           {"%!PS-Adobe-3.0 PDF-1.3", TTWKLoadResult::lrOkay, "1.3"},
                                           {"%PDF-1.5%!PS-Adobe-3.0 PDF-1.2", TTWKLoadResult::lrOkay, "1.2"},
                                           // Without a header the objects a scan finds still load,
                                           // as version 1.4.
                                           {"%PDF-x.y", TTWKLoadResult::lrOkay, "1.4"},
                                           {"%PDF-", TTWKLoadResult::lrOkay, "1.4"},
                                           {"%PSF-1.4", TTWKLoadResult::lrOkay, "1.4"}}) {
    SCOPED_TRACE(c.Header);
    TFileBuilder file(c.Header, 0);
    AddTwoPages(file);
    file.End(file.FullTable("/Size 8 /Root 1 0 R"));
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(file.Text(), u""), c.Result);
    if (c.Result == TTWKLoadResult::lrOkay) {
      EXPECT_EQ(doc.Version(), c.Version);
      EXPECT_EQ(doc.PageCount(), 2);
      EXPECT_EQ(doc.Repaired(), c.Version == "1.4");
    } else {
      EXPECT_EQ(doc.ObjCount(), 0);
    }
  }
}

TEST(Load, JunkBeforeTheHeader) {
  const std::string intact = TwoPageFile().Text();
  for (const auto& [junk, repaired] : std::vector<std::pair<size_t, bool>>{{500, true}, {2000, false}}) {
    SCOPED_TRACE(junk);
    TPDFDocument doc;
    // Within the first 1024 bytes the header is found and the offsets are
    // wrong; beyond, the second pass drops the junk.
    ASSERT_EQ(doc.LoadFromString(std::string(junk, '#') + intact, u""), TTWKLoadResult::lrOkay);
    EXPECT_EQ(doc.Repaired(), repaired);
    EXPECT_EQ(doc.PageCount(), 2);
    EXPECT_NE(ObjectText(doc, 5).find(kPageTextA), std::string::npos);
    EXPECT_EQ(doc.SourceFileSize, static_cast<int64_t>(junk + intact.size()));
  }
}

TEST(Load, ATableNumberedOneTooHighIsRenumbered) {
  TFileBuilder file;
  AddTwoPages(file);
  // The subsection claims object 1 but starts with the line of object 0.
  std::vector<TLine> lines = {{1, 0, 65535, 'f'}};
  for (int32_t n = 1; n <= 7; ++n) lines.push_back({n + 1, file.Offset(n), 0, 'n'});
  file.End(file.Table(lines, "/Size 8 /Root 1 0 R"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file.Text(), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_EQ(doc.FindObj(8), nullptr);
  EXPECT_NE(ObjectText(doc, 7).find("/Helvetica"), std::string::npos);
}

// The two-page file with an update after it.
TFileBuilder UpdatedTwoPageFile(const std::function<std::vector<TLine>(TFileBuilder&)>& Update) {
  TFileBuilder file;
  AddTwoPages(file);
  const int64_t first = file.FullTable("/Size 8 /Root 1 0 R");
  file.End(first);
  file.End(file.Table(Update(file), Cat("/Size 8 /Root 1 0 R /Prev ", Num(first))));
  return file;
}

TEST(Load, AnUpdateThatRedefinesAnObjectWins) {
  const TFileBuilder file = UpdatedTwoPageFile([](TFileBuilder& File) {
    File.Add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    return std::vector<TLine>{{0, 0, 65535, 'f'}, {7, File.Offset(7), 0, 'n'}};
  });
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file.Text(), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.ObjCount(), 7);
  EXPECT_NE(ObjectText(doc, 7).find("/Courier"), std::string::npos);
  EXPECT_EQ(doc.Trailer()->FindIndexByKeyName("Prev"), -1);
}

TEST(Load, AnObjectAnUpdateFreesStaysDeleted) {
  RequireOracles();
  const TFileBuilder file = UpdatedTwoPageFile([](TFileBuilder& File) {
    // The second page is dropped and its content freed.
    File.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    return std::vector<TLine>{{0, 0, 65535, 'f'}, {2, File.Offset(2), 0, 'n'}, {6, 0, 1, 'f'}};
  });
  TTempDir dir;
  WriteFileBytes(dir / "in.pdf", file.Text());
  TPDFDocument doc;
  LoadAndSave(doc, dir / "in.pdf", dir / "saved.pdf");
  EXPECT_EQ(doc.FindObj(6), nullptr);
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(doc.MaxObjNum(), 7);
  ExpectQpdfAccepts(dir / "saved.pdf");
  EXPECT_EQ(ReadFileBytes(dir / "saved.pdf").find("Page two"), std::string::npos);
}

TEST(Load, HybridFilesTakeTheirCompressedObjectsFromTheHiddenStream) {
  RequireOracles();
  for (bool freeInTable : {true, false}) {
    SCOPED_TRACE(freeInTable);
    TTempDir dir;
    WriteFileBytes(dir / "hybrid.pdf", HybridFile(freeInTable));
    ExpectQpdfAccepts(dir / "hybrid.pdf");
    // poppler takes a free entry of the table over the hidden stream's.
    ExpectFaithfulCopy(dir / "hybrid.pdf", dir, freeInTable ? TOracle::QpdfOnly : TOracle::PopplerAndQpdf);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromFile(Wide(dir / "hybrid.pdf"), u""), TTWKLoadResult::lrOkay);
    ASSERT_NE(doc.FindObj(4), nullptr);
    EXPECT_TRUE(doc.FindObj(4)->Compact());
    EXPECT_NE(ObjectText(doc, 4).find("/MediaBox [ 0 0 300 300 ]"), std::string::npos);
    EXPECT_EQ(doc.Trailer()->FindIndexByKeyName("XRefStm") >= 0, true);
    ASSERT_TRUE(doc.SaveToFile(Wide(dir / "again.pdf")));
    EXPECT_EQ(PdfText(dir / "again.pdf"), "Page one\n\n\fPage two\n\n\f");
  }
}

TEST(Load, AnUpdateOfAHybridFileReadsAllThreeParts) {
  RequireOracles();
  const std::string text = HybridFile(false);
  const int64_t hybridTable = std::stoll(text.substr(text.rfind("startxref\n") + 10));
  // The same header, then the rest of the hybrid file.
  TFileBuilder update("1.5");
  update.Append(text.substr(static_cast<size_t>(update.Size())));
  update.AddStream(5, "", "BT /F1 12 Tf 20 100 Td (Page new) Tj ET");
  update.End(update.Table({{0, 0, 65535, 'f'}, {5, update.Offset(5), 0, 'n'}},
                          Cat("/Size 10 /Root 1 0 R /Prev ", Num(hybridTable))));
  TTempDir dir;
  WriteFileBytes(dir / "updated.pdf", update.Text());
  ExpectQpdfAccepts(dir / "updated.pdf");
  ExpectFaithfulCopy(dir / "updated.pdf", dir);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(Wide(dir / "updated.pdf"), u""), TTWKLoadResult::lrOkay);
  EXPECT_NE(ObjectText(doc, 5).find("Page new"), std::string::npos);
  EXPECT_TRUE(doc.FindObj(3)->Compact());
}

TEST(Load, AnyPasswordOpensAFileWithoutEncryption) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(TwoPageFile().Text(), u"whatever"), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.PageCount(), 2);
}

TEST(Load, AWrongPasswordIsRefusedAndLeavesNothing) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  ASSERT_NO_FATAL_FAILURE(TwoPageFileThroughQpdf(dir, "--encrypt secret owner 256 --", "locked.pdf"));
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromFile(Wide(dir / "locked.pdf"), u"wrong"), TTWKLoadResult::lrWrongPassword);
  EXPECT_EQ(doc.ObjCount(), 0);
  EXPECT_EQ(doc.PageCount(), 0);
  EXPECT_TRUE(doc.NoPagesDict());
  EXPECT_TRUE(doc.FPDFAModePossible);
}

TEST(Load, ACatalogWithoutPagesIsAnError) {
  TFileBuilder file;
  file.Add(1, "<< /Type /Catalog >>");
  file.End(file.FullTable("/Size 2 /Root 1 0 R"));
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(file.Text(), u""), TTWKLoadResult::lrError);
  EXPECT_TRUE(doc.NoPagesDict());
  EXPECT_EQ(doc.ObjCount(), 0);
  EXPECT_TRUE(doc.FPDFAModePossible);
}

TEST(Load, LinearizedFilesAreNotedAndTheirDictionaryEmptied) {
  RequireOracles();
  TTempDir dir;
  ASSERT_NO_FATAL_FAILURE(TwoPageFileThroughQpdf(dir, "--linearize", "linear.pdf"));
  const std::string text = ReadFileBytes(dir / "linear.pdf");
  const int32_t number = std::stoi(text.substr(text.find("\n", 10) + 1));
  TPDFDocument doc;
  LoadAndSave(doc, dir / "linear.pdf", dir / "saved.pdf");
  EXPECT_TRUE(doc.Linearized());
  EXPECT_EQ(ObjectText(doc, number), "<<\n>>\n");
  ExpectQpdfAccepts(dir / "saved.pdf");
  EXPECT_EQ(ReadFileBytes(dir / "saved.pdf").find("/Linearized"), std::string::npos);

  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromFile(Wide(dir / "plain.pdf"), u""), TTWKLoadResult::lrOkay);
  EXPECT_FALSE(plain.Linearized());
}

TEST(Load, ALinearizationMarkNamingAMissingObjectIsIgnored) {
  TFileBuilder file;
  file.Append("99 0 obj << /Linearized 1 >> endobj\n");
  AddTwoPages(file);
  file.End(file.FullTable("/Size 8 /Root 1 0 R"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file.Text(), u""), TTWKLoadResult::lrOkay);
  EXPECT_FALSE(doc.Linearized());
  EXPECT_EQ(doc.FindObj(99), nullptr);
}

TEST(Load, FilesAndStreams) {
  TTempDir dir;
  const TFileBuilder file = TwoPageFile();
  WriteFileBytes(dir / "in.pdf", file.Text());
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromFile(Wide(dir / "missing.pdf"), u""), TTWKLoadResult::lrError);
  EXPECT_EQ(doc.ObjCount(), 0);
  ASSERT_EQ(doc.LoadFromFile(Wide(dir / "in.pdf"), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.SourceFileName, Wide(dir / "in.pdf"));
  EXPECT_EQ(doc.SourceFileSize, file.Size());
  // A stream is read from its start whatever its position.
  folio::TMemoryStream stream(file.Text());
  stream.Seek(0, folio::TSeekOrigin::soEnd);
  ASSERT_EQ(doc.LoadFromStream(stream, u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.PageCount(), 2);
}

TEST(Load, ASecondLoadKeepsNothingOfTheFirst) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(UpdatedTwoPageFile([](TFileBuilder& File) {
                                 File.Add(9, "(extra)");
                                 return std::vector<TLine>{{9, File.Offset(9), 0, 'n'}};
                               }).Text(),
                               u""),
            TTWKLoadResult::lrOkay);
  ASSERT_NE(doc.FindObj(9), nullptr);
  ASSERT_EQ(doc.LoadFromString(TwoPageFile().Text(), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.FindObj(9), nullptr);
  EXPECT_EQ(doc.ObjCount(), 7);
  EXPECT_EQ(doc.MaxObjNum(), 7);
  EXPECT_EQ(doc.PageCount(), 2);
}

TEST(Load, ReloadParsesTheDocumentsOwnSerialisation) {
  TTempDir dir;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(TwoPageFile().Text(), u""), TTWKLoadResult::lrOkay);
  doc.SetObjectSource(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
  // Without a spool file there is nothing to reload.
  EXPECT_EQ(doc.Reload(), TTWKLoadResult::lrOkay);
  EXPECT_TRUE(doc.FindObj(7)->Decoded());
  ASSERT_TRUE(doc.SetTempFileName(Wide(dir / "spool.tmp")));
  ASSERT_EQ(doc.Reload(), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.FSource.substr(0, 18), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0");
  EXPECT_FALSE(doc.FindObj(7)->Decoded());
  EXPECT_NE(ObjectText(doc, 7).find("/Symbol"), std::string::npos);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_FALSE(fs::exists(dir / "spool.tmp"));
  EXPECT_TRUE(doc.TempFileName().empty());
}

TEST(Load, CrossReferenceStreamKeysStayOutOfTheTrailer) {
  RequireOracles();
  TTempDir dir;
  ASSERT_NO_FATAL_FAILURE(TwoPageFileThroughQpdf(dir, "--object-streams=generate", "streams.pdf"));
  TPDFDocument doc;
  LoadAndSave(doc, dir / "streams.pdf", dir / "saved.pdf");
  for (const char* key : {"Type", "W", "Index", "Length", "Filter", "Prev"}) {
    EXPECT_EQ(doc.Trailer()->FindIndexByKeyName(key), -1) << key;
  }
  EXPECT_GE(doc.Trailer()->FindIndexByKeyName("Root"), 0);
  EXPECT_TRUE(doc.FindObj(2)->Compact());
  ExpectQpdfAccepts(dir / "saved.pdf");
}

// A one-page file updated with a second page; the update's table is a
// cross-reference stream (object 5) with Filters, whose data Encode makes of
// its rows.
TFileBuilder UpdatedThroughAStream(std::string_view Filters,
                                   const std::function<std::string(const std::string&)>& Encode) {
  TFileBuilder file("1.5");
  file.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const int64_t table = file.FullTable("/Size 4 /Root 1 0 R");
  file.End(table);
  file.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  file.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  const int64_t section = file.Size();
  // Rows of a type byte, a 4-byte position and a generation byte.
  std::string rows = std::string("\0\0\0\0\0\xFF", 6);
  for (int32_t n = 1; n <= 5; ++n) {
    const int64_t position = n == 5 ? section : file.Offset(n);
    rows += '\x01';
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((position >> shift) & 0xFF);
    rows += '\0';
  }
  file.AddStream(5, Cat("/Type /XRef /Size 6 /W [1 4 1] /Root 1 0 R /Prev ", Num(table), " /Filter [ ", Filters, " ]"),
                 Encode(rows));
  file.End(section);
  return file;
}

// A trailer holding the information dictionary itself, its title
// thousands of bytes long, is read to its end as qpdf reads it: the file
// loads without a rebuild, and with its table damaged the rebuild takes the
// whole trailer; each way the pages are those qpdf counts and the title
// is whole.
TEST(Load, ALongTrailerIsReadWholeAsQpdfReadsIt) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::string title(3000, 'T');
  TFileBuilder file;
  AddTwoPages(file);
  file.End(file.FullTable(Cat("/Size 8 /Root 1 0 R /Info << /Title (", title, ") /Producer (direct) >>")));
  std::string damaged = file.Text();
  const size_t start = damaged.rfind("startxref\n") + 10;
  damaged.replace(start, damaged.find('\n', start) - start, "7");
  for (const auto& [name, bytes, repaired] :
       {std::tuple("intact", file.Text(), false), std::tuple("with a damaged start position", damaged, true)}) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir / "long.pdf", bytes);
    const TRunResult pages =
        RunCommand(Cat("qpdf --show-npages ", ShellQuote((dir / "long.pdf").string()), " 2>/dev/null"));
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(bytes, u""), TTWKLoadResult::lrOkay);
    EXPECT_EQ(doc.Repaired(), repaired);
    EXPECT_EQ(Cat(Num(doc.PageCount()), "\n"), pages.Output);
    EXPECT_EQ(doc.GetRawInfo("Title"), title);
    EXPECT_EQ(doc.GetRawInfo("Producer"), "direct");
  }
}

TEST(Load, AnUpdateWhoseStreamFiltersOutgrowItsRowsLoadsAsQpdfReadsIt) {
  REQUIRE_TOOL("qpdf");
  struct TCase {
    const char* Filters;
    std::function<std::string(const std::string&)> Encode;
    bool Rebuilt;  // as qpdf rebuilds it
  };
  const TCase cases[] = {
      // Kilobytes from the first step, gigabytes from the second.
      {"/LZWDecode /LZWDecode /LZWDecode",
       [](const std::string&) {
         return folio::test::LZWRunawayCodes({0x00, 0x7F, 0xFF}, 200);
       },
       true},
      // The rows, and then more zeros than the cap lets a step give.
      {"/FlateDecode /FlateDecode",
       [](const std::string& Rows) { return folio::test::ZlibCompress(folio::test::FlateWithZeroTail(Rows, 16)); },
       false},
  };
  const folio::test::TLimitGuard limit(8 << 20);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filters);
    TTempDir dir;
    const std::string file = UpdatedThroughAStream(c.Filters, c.Encode).Text();
    WriteFileBytes(dir / "in.pdf", file);
    const TRunResult qpdf = RunCommand("qpdf --show-npages " + ShellQuote((dir / "in.pdf").string()) + " 2>/dev/null");
    EXPECT_EQ(qpdf.Output, "2\n");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(file, u""), TTWKLoadResult::lrOkay);
    EXPECT_EQ(doc.PageCount(), 2);
    EXPECT_EQ(doc.Repaired(), c.Rebuilt);
  }
}

// ---------------------------------------------------------------- corpus

struct TProducer {
  const char* Name;
  std::vector<const char*> Tools;
  // Makes the file: in the folder, from "base.pdf" and "a.png", "b.png".
  std::function<std::string(const TTempDir&)> Make;
};

std::string Q(const TTempDir& Dir, const char* Name) { return ShellQuote((Dir / Name).string()); }

// Runs a command that makes "out.pdf"; its name.
std::string Produce(const std::string& Command) {
  const auto run = RunCommand(Command, true);
  EXPECT_EQ(run.ExitCode, 0) << Command << "\n" << run.Output;
  return "out.pdf";
}

void PrintTo(const TProducer& Producer, std::ostream* Out) { *Out << Producer.Name; }

class LoadCorpus : public testing::TestWithParam<TProducer> {};

TEST_P(LoadCorpus, LoadsWithPdfinfosPageCountAndSavesAFaithfulCopy) {
  RequireOracles();
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("/usr/bin/convert");
  for (const char* tool : GetParam().Tools) REQUIRE_TOOL(tool);
  TTempDir dir;
  WriteFileBytes(dir / "p1.txt",
                 "%%MediaBox 0 0 300 400\n%%Font F1 Helvetica\n"
                 "BT /F1 18 Tf 20 350 Td (First page of the corpus) Tj ET\n0 0 1 rg 20 20 100 50 re f\n");
  WriteFileBytes(dir / "p2.txt",
                 "%%MediaBox 0 0 400 300\n%%Rotate 90\n%%Font F1 Times-Roman\n"
                 "BT /F1 14 Tf 20 250 Td (Second page) Tj ET\n");
  WriteFileBytes(dir / "p3.txt", "%%Font F2 Courier\nBT /F2 10 Tf 50 700 Td (Third page, letter size) Tj ET\n");
  ASSERT_EQ(RunCommand(Cat("mutool create -o ", Q(dir, "base.pdf"), " ", Q(dir, "p1.txt"), " ", Q(dir, "p2.txt"), " ",
                           Q(dir, "p3.txt")))
                .ExitCode,
            0);
  ASSERT_EQ(RunCommand(Cat("/usr/bin/convert -size 40x30 gradient:red-blue ", Q(dir, "a.png"))).ExitCode, 0);
  ASSERT_EQ(RunCommand(Cat("/usr/bin/convert -size 30x20 xc:green ", Q(dir, "b.png"))).ExitCode, 0);
  const fs::path source = dir / GetParam().Make(dir);
  ASSERT_GT(PdfinfoPages(source), 0);
  ExpectFaithfulCopy(source, dir);
}

// The system's ImageMagick policy refuses the coder named PDF; EPDF and
// PDFA reach the same PDF writer.
const TProducer kProducers[] = {
    {"MutoolCreate", {}, [](const TTempDir&) { return std::string("base.pdf"); }},
    {"MutoolClean",
     {},
     [](const TTempDir& D) { return Produce(Cat("mutool clean ", Q(D, "base.pdf"), " ", Q(D, "out.pdf"))); }},
    {"MutoolCleanGarbageCompressed",
     {},
     [](const TTempDir& D) { return Produce(Cat("mutool clean -gggg -z ", Q(D, "base.pdf"), " ", Q(D, "out.pdf"))); }},
    {"MutoolCleanHexDecompressed",
     {},
     [](const TTempDir& D) { return Produce(Cat("mutool clean -d -a ", Q(D, "base.pdf"), " ", Q(D, "out.pdf"))); }},
    {"QpdfObjectStreams",
     {},
     [](const TTempDir& D) {
       return Produce(Cat("qpdf --object-streams=generate ", Q(D, "base.pdf"), " ", Q(D, "out.pdf")));
     }},
    {"QpdfLinearized",
     {},
     [](const TTempDir& D) { return Produce(Cat("qpdf --linearize ", Q(D, "base.pdf"), " ", Q(D, "out.pdf"))); }},
    {"QpdfLinearizedObjectStreams",
     {},
     [](const TTempDir& D) {
       return Produce(Cat("qpdf --linearize --object-streams=generate ", Q(D, "base.pdf"), " ", Q(D, "out.pdf")));
     }},
    {"QpdfQdf",
     {},
     [](const TTempDir& D) { return Produce(Cat("qpdf --qdf ", Q(D, "base.pdf"), " ", Q(D, "out.pdf"))); }},
    {"Ghostscript",
     {"gs"},
     [](const TTempDir& D) {
       return Produce(Cat("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=", Q(D, "out.pdf"), " ",
                          Q(D, "base.pdf")));
     }},
    {"ImageMagickOnePage",
     {},
     [](const TTempDir& D) { return Produce(Cat("/usr/bin/convert ", Q(D, "a.png"), " epdf:", Q(D, "out.pdf"))); }},
    {"ImageMagickTwoPages",
     {},
     [](const TTempDir& D) {
       return Produce(Cat("/usr/bin/convert ", Q(D, "a.png"), " ", Q(D, "b.png"), " pdfa:", Q(D, "out.pdf")));
     }},
    {"Img2pdf",
     {"img2pdf"},
     [](const TTempDir& D) {
       return Produce(Cat("img2pdf ", Q(D, "a.png"), " ", Q(D, "b.png"), " -o ", Q(D, "out.pdf")));
     }},
    {"Hybrid",
     {},
     [](const TTempDir& D) {
       WriteFileBytes(D / "out.pdf", HybridFile(false));
       return std::string("out.pdf");
     }},
};

INSTANTIATE_TEST_SUITE_P(Producers, LoadCorpus, testing::ValuesIn(kProducers),
                         [](const testing::TestParamInfo<TProducer>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- damage

// Partial: the file loads rebuilt, but with less than the intact one.
enum class TOutcome { Intact, Repaired, Partial, Error };

struct TDamage {
  const char* Name;
  // Damages the bytes of the two-page file (or of its update).
  std::function<std::string(const std::string&)> Apply;
  TOutcome Outcome;
  // With Updated the file has an update that makes object 7 Courier;
  // Font is the one a load must give.
  bool Updated = false;
  const char* Font = "/Helvetica";
};

std::string Cut(const std::string& Text, std::string_view Marker, int64_t Shift = 0) {
  return Text.substr(0, static_cast<size_t>(static_cast<int64_t>(Text.rfind(Marker)) + Shift));
}

// Replaces the number after the last "startxref".
std::string WithStartXRef(const std::string& Text, std::string_view Value) {
  const size_t number = Text.rfind("startxref\n") + 10;
  return Cat(Text.substr(0, number), Value, Text.substr(Text.find('\n', number)));
}

// Every table line's offset moved by Shift.
std::string ShiftedOffsets(const std::string& Text, int Shift) {
  static const std::regex line("(\\d{10}) 00000 n");
  std::smatch m;
  std::string result;
  std::string::const_iterator from = Text.cbegin();
  while (std::regex_search(from, Text.cend(), m, line)) {
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010lld", std::stoll(m[1].str()) + Shift);
    result.append(from, m[0].first);
    result += Cat(digits, " 00000 n");
    from = m[0].second;
  }
  result.append(from, Text.cend());
  return result;
}

void PrintTo(const TDamage& Damage, std::ostream* Out) { *Out << Damage.Name; }

class LoadDamaged : public testing::TestWithParam<TDamage> {};

TEST_P(LoadDamaged, RebuildsWhereItMustAndFailsCleanlyElsewhere) {
  RequireOracles();
  const TDamage& damage = GetParam();
  const std::string intact = damage.Updated
                                 ? UpdatedTwoPageFile([](TFileBuilder& File) {
                                     File.Add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
                                     return std::vector<TLine>{{0, 0, 65535, 'f'}, {7, File.Offset(7), 0, 'n'}};
                                   }).Text()
                                 : TwoPageFile().Text();
  TTempDir dir;
  WriteFileBytes(dir / "intact.pdf", intact);
  WriteFileBytes(dir / "damaged.pdf", damage.Apply(intact));
  TPDFDocument doc;
  const TTWKLoadResult expected = damage.Outcome == TOutcome::Error ? TTWKLoadResult::lrError : TTWKLoadResult::lrOkay;
  LoadAndSave(doc, dir / "damaged.pdf", dir / "saved.pdf", expected);
  if (damage.Outcome == TOutcome::Error) {
    EXPECT_EQ(doc.ObjCount(), 0);
    EXPECT_EQ(doc.PageCount(), 0);
    return;
  }
  EXPECT_EQ(doc.Repaired(), damage.Outcome != TOutcome::Intact);
  ExpectQpdfAccepts(dir / "saved.pdf");
  if (damage.Outcome == TOutcome::Partial) {
    EXPECT_EQ(doc.PageCount(), QpdfPages(dir / "saved.pdf"));
    EXPECT_GT(doc.PageCount(), 0);
    return;
  }
  EXPECT_EQ(doc.PageCount(), PdfinfoPages(dir / "intact.pdf"));
  EXPECT_EQ(PdfText(dir / "saved.pdf"), PdfText(dir / "intact.pdf"));
  EXPECT_NE(ObjectText(doc, 7).find(damage.Font), std::string::npos);
}

const TDamage kDamages[] = {
    {"CutInsideTheEndMarker", [](const std::string& T) { return Cut(T, "%%EOF", 4); }, TOutcome::Intact},
    // The table is found without its marker, as qpdf finds it.
    {"CutBeforeTheEndMarker", [](const std::string& T) { return Cut(T, "%%EOF"); }, TOutcome::Intact},
    // The scan finds the catalog where no trailer names it.
    {"CutInsideTheTrailer", [](const std::string& T) { return Cut(T, "/Root"); }, TOutcome::Repaired},
    {"CutInsideTheTable", [](const std::string& T) { return Cut(T, " 00000 n"); }, TOutcome::Repaired},
    {"CutInsideTheObjects", [](const std::string& T) { return T.substr(0, T.size() / 2); }, TOutcome::Partial},
    {"CutBeforeThePages", [](const std::string& T) { return T.substr(0, T.find("2 0 obj")); }, TOutcome::Error},
    {"StartXRefIntoAnObject", [](const std::string& T) { return WithStartXRef(T, "120"); }, TOutcome::Repaired},
    {"StartXRefZero", [](const std::string& T) { return WithStartXRef(T, "0"); }, TOutcome::Repaired},
    {"StartXRefBeyondTheEnd", [](const std::string& T) { return WithStartXRef(T, "99999999"); }, TOutcome::Repaired},
    {"StartXRefMissing", [](const std::string& T) { return Cat(T.substr(0, T.rfind("startxref")), "%%EOF\n"); },
     TOutcome::Repaired},
    // An offset must point at its header (white space at most before it):
    // one into the object before would cut that object short. Every record
    // then misses its header: the scan tells where they are.
    {"OffsetsAFewBytesEarly", [](const std::string& T) { return ShiftedOffsets(T, -2); }, TOutcome::Repaired},
    {"OffsetsAFewBytesLate", [](const std::string& T) { return ShiftedOffsets(T, 3); }, TOutcome::Repaired},
    {"MissingTable",
     [](const std::string& T) {
       const size_t xref = T.rfind("xref\n0 ");
       return Cat(T.substr(0, xref), std::string(T.find("trailer", xref) - xref, ' '),
                  T.substr(T.find("trailer", xref)));
     },
     TOutcome::Repaired},
    {"GarbageBeforeTheHeader", [](const std::string& T) { return Cat(std::string(300, '\x01'), T); },
     TOutcome::Repaired},
    {"BlankLineBeforeTheEndMarker",
     [](const std::string& T) { return Cat(T.substr(0, T.rfind("%%EOF")), "\n\r\n", T.substr(T.rfind("%%EOF"))); },
     TOutcome::Intact},
    {"PrevCycle",
     [](const std::string& T) {
       const std::string newer = T.substr(T.rfind("startxref\n") + 10,
                                          T.find('\n', T.rfind("startxref\n") + 10) - T.rfind("startxref\n") - 10);
       std::string out = T;
       const size_t prev = out.rfind("/Prev ") + 6;
       out.replace(prev, out.find(' ', prev) - prev, newer);
       return out;
     },
     TOutcome::Repaired, true, "/Courier"},
    {"HiddenStreamNamingItsOwnTable",
     [](const std::string& T) {
       const std::string newer = T.substr(T.rfind("startxref\n") + 10,
                                          T.find('\n', T.rfind("startxref\n") + 10) - T.rfind("startxref\n") - 10);
       std::string out = T;
       out.insert(out.rfind("/Prev "), Cat("/XRefStm ", newer, " "));
       return out;
     },
     TOutcome::Intact, true, "/Courier"},
    // The scan keeps the last header of each number: the update's.
    {"UpdateWithBrokenStartXRef", [](const std::string& T) { return WithStartXRef(T, "7"); }, TOutcome::Repaired, true,
     "/Courier"},
    // The last end marker left is the older section's: its revision loads.
    {"UpdateCutBeforeItsTrailer", [](const std::string& T) { return Cut(T, "trailer"); }, TOutcome::Intact, true,
     "/Helvetica"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadDamaged, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<TDamage>& Info) { return std::string(Info.param.Name); });

TEST(LoadDamage, FilesWithOnlyStreamsLoadThroughTheirObjectStreamsWhenDamaged) {
  RequireOracles();
  TTempDir dir;
  ASSERT_NO_FATAL_FAILURE(TwoPageFileThroughQpdf(dir, "--object-streams=generate", "streams.pdf"));
  const std::string text = ReadFileBytes(dir / "streams.pdf");
  // The scan finds no "trailer": the cross-reference stream's dictionary
  // serves, and the objects of the object streams come from their streams.
  for (const std::string& damaged : {Cut(text, "startxref"), WithStartXRef(text, "3")}) {
    WriteFileBytes(dir / "damaged.pdf", damaged);
    TPDFDocument doc;
    LoadAndSave(doc, dir / "damaged.pdf", dir / "saved.pdf");
    EXPECT_TRUE(doc.Repaired());
    EXPECT_EQ(doc.PageCount(), 2);
    ASSERT_NE(doc.FindObj(2), nullptr);
    EXPECT_TRUE(doc.FindObj(2)->Compact());
    ExpectQpdfAccepts(dir / "saved.pdf");
    EXPECT_EQ(PdfText(dir / "saved.pdf"), PdfText(dir / "streams.pdf"));
  }
}

TEST(LoadDamage, EveryTruncationAndByteFlipEndsWithAResult) {
  // Not what each one gives, but that each one gives something: no crash,
  // no hang, under the sanitizers too.
  const std::string updated = UpdatedTwoPageFile([](TFileBuilder& File) {
                                File.Add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
                                return std::vector<TLine>{{0, 0, 65535, 'f'}, {7, File.Offset(7), 0, 'n'}};
                              }).Text();
  const std::string hybrid = HybridFile(true);
  std::mt19937 random(1234);
  int loaded = 0;
  for (const std::string& source : {updated, hybrid}) {
    for (size_t length = 0; length <= source.size(); length += 5) {
      TPDFDocument doc;
      if (doc.LoadFromString(source.substr(0, length), u"") == TTWKLoadResult::lrOkay) {
        ++loaded;
        doc.CheckObjects();
        EXPECT_FALSE(doc.SaveToString().empty());
      }
    }
    for (int round = 0; round < 300; ++round) {
      std::string damaged = source;
      for (int flips = 0; flips < 3; ++flips) {
        damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
      }
      TPDFDocument doc;
      if (doc.LoadFromString(damaged, u"") == TTWKLoadResult::lrOkay) {
        ++loaded;
        doc.CheckObjects();
        EXPECT_FALSE(doc.SaveToString().empty());
      }
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace folio::pdf

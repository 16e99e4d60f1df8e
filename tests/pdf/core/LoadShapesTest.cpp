// Files in the shapes real-world writers produce, made at test time by
// tests/fixtures/load_shapes.py: updates on top of classic, hybrid and
// linearized files, odd encryption dictionaries, page trees whose counts lie,
// damaged trailers and tables. Each loads with the pages its tree holds (as
// qpdf walks them, or poppler or MuPDF where qpdf gives up) and saves again
// as a file qpdf accepts without a warning, with the same pages and text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

#include "pdf/core/Document.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

namespace fs = std::filesystem;
using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

using folio::test::Wide;

// Which reader counts the pages of the original: qpdf walking the tree,
// or, for files qpdf cannot open, poppler or MuPDF.
enum class TPageOracle { Qpdf, Pdfinfo, Mutool };

struct TShape {
  const char* Name;
  TPageOracle Oracle;
  // A valid file reads from its own tables; a damaged one is rebuilt.
  bool Repaired;
};

void PrintTo(const TShape& Shape, std::ostream* Out) { *Out << Shape.Name; }

int QpdfWalkedPages(const fs::path& Path) {
  const auto run = RunCommand(Cat("qpdf --show-pages ", ShellQuote(Path.string())), true);
  if (run.ExitCode != 0 && run.ExitCode != 3) return -1;
  static const std::regex page("(^|\n)page \\d+:");
  return static_cast<int>(
      std::distance(std::sregex_iterator(run.Output.begin(), run.Output.end(), page), std::sregex_iterator()));
}

int PagesLine(const std::string& Command, const fs::path& Path) {
  const auto run = RunCommand(Cat(Command, " ", ShellQuote(Path.string()), " 2>/dev/null"));
  static const std::regex pages("Pages:\\s+(\\d+)");
  std::smatch match;
  return std::regex_search(run.Output, match, pages) ? std::stoi(match[1].str()) : -1;
}

int OraclePages(TPageOracle Oracle, const fs::path& Path) {
  switch (Oracle) {
    case TPageOracle::Qpdf:
      return QpdfWalkedPages(Path);
    case TPageOracle::Pdfinfo:
      return PagesLine("pdfinfo", Path);
    case TPageOracle::Mutool:
      return PagesLine("mutool info", Path);
  }
  return -1;
}

// The text of the pages that hold any, one line per page: qpdf leaves out
// a page made for a Kids entry that names nothing, which holds no text.
std::string PdfTextByPage(const fs::path& Path) {
  const std::string text = RunCommand(Cat("pdftotext -q ", ShellQuote(Path.string()), " -")).Output;
  std::string pages;
  size_t start = 0;
  for (size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
    std::string page = text.substr(start, end - start);
    std::replace(page.begin(), page.end(), '\n', ' ');
    if (page.find_first_not_of(' ') != std::string::npos) pages += page + "\n";
  }
  return pages;
}

// The text of the original as the oracle reads it: poppler reads it itself;
// qpdf (copying the pages it walks into a new file) and MuPDF rewrite it
// first, since poppler trusts a Count that lies.
std::string OracleText(TPageOracle Oracle, const fs::path& Path, const fs::path& Scratch) {
  std::string command;
  switch (Oracle) {
    case TPageOracle::Qpdf:
      command = Cat("qpdf --empty --pages ", ShellQuote(Path.string()), " -- ", ShellQuote(Scratch.string()));
      break;
    case TPageOracle::Pdfinfo:
      return PdfTextByPage(Path);
    case TPageOracle::Mutool:
      command = Cat("mutool clean ", ShellQuote(Path.string()), " ", ShellQuote(Scratch.string()));
      break;
  }
  const auto run = RunCommand(command, true);
  EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 3) << run.Output;
  return PdfTextByPage(Scratch);
}

// ctest runs every case in a process of its own, and making the files is
// the slow part: they are made once, for all cases, into a folder beside the
// test program named after the script's contents, under a lock that
// processes running at once share.
class LoadShapes : public testing::TestWithParam<TShape> {
protected:
  static void SetUpTestSuite() {
    const fs::path script = folio::test::SourceDir() / "tests/fixtures/load_shapes.py";
    uint64_t hash = 14695981039346656037u;  // FNV-1a of the script
    for (const char c : ReadFileBytes(script)) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    const fs::path parent = fs::read_symlink("/proc/self/exe").parent_path() / "load_shapes";
    std::error_code error;
    fs::create_directories(parent, error);
    Folder = parent / name;

    const int lock = ::open((parent / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
      Failure = Cat("cannot lock ", (parent / "lock").string());
      if (lock >= 0) ::close(lock);
      return;
    }
    if (!fs::is_directory(Folder)) {
      // Files of an earlier script go; the new ones appear whole or not at all.
      for (const auto& entry : fs::directory_iterator(parent, error)) {
        if (entry.is_directory()) fs::remove_all(entry.path(), error);
      }
      const fs::path part = parent / Cat(name, ".part");
      const auto made = RunCommand(Cat("python3 ", ShellQuote(script.string()), " ", ShellQuote(part.string())), true);
      if (made.ExitCode != 0) {
        Failure = made.Output.empty() ? std::string("load_shapes.py failed") : made.Output;
        fs::remove_all(part, error);
      } else {
        fs::rename(part, Folder, error);
        if (error) Failure = Cat("cannot name ", Folder.string(), ": ", error.message());
      }
    }
    ::close(lock);
  }

  static fs::path Folder;
  static std::string Failure;
};

fs::path LoadShapes::Folder;
std::string LoadShapes::Failure;

TEST_P(LoadShapes, LoadWithTheirTreesPagesAndSaveClean) {
  REQUIRE_TOOL("python3");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("mutool");
  ASSERT_EQ(Failure, "");
  const TShape& shape = GetParam();
  TTempDir dir;
  const fs::path source = Folder / Cat(shape.Name, ".pdf");
  ASSERT_TRUE(fs::is_regular_file(source)) << source;
  const fs::path saved = dir / "saved.pdf";
  const int expected = OraclePages(shape.Oracle, source);
  ASSERT_GT(expected, 0) << "the oracle cannot read " << shape.Name;

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(Wide(source), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.Repaired(), shape.Repaired);
  EXPECT_EQ(doc.PageCount(), expected);
  ASSERT_TRUE(doc.SaveToFile(Wide(saved)));

  const auto check = RunCommand(Cat("qpdf --check ", ShellQuote(saved.string())), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
  EXPECT_EQ(QpdfWalkedPages(saved), expected);
  // The root's Count is written as the tree holds it.
  const auto npages = RunCommand(Cat("qpdf --show-npages ", ShellQuote(saved.string())));
  EXPECT_EQ(npages.Output, Cat(std::to_string(expected), "\n"));
  EXPECT_EQ(PdfTextByPage(saved), OracleText(shape.Oracle, source, dir / "rewritten.pdf"));
}

const TShape kShapes[] = {
    // Incremental updates.
    {"hybrid-update", TPageOracle::Qpdf, false},
    {"hybrid-update-free-in-table", TPageOracle::Qpdf, false},
    {"hybrid-update-hidden-prev", TPageOracle::Qpdf, false},
    {"linearized-2-updates", TPageOracle::Qpdf, false},
    {"linearized-3-updates", TPageOracle::Qpdf, false},
    {"linearized-4-updates", TPageOracle::Qpdf, false},
    {"linearized-objstm-3-updates", TPageOracle::Qpdf, false},
    // Tables and object streams.
    {"junk-after-entries", TPageOracle::Qpdf, false},
    {"junk-with-numbers-after-entries", TPageOracle::Qpdf, false},
    {"junk-on-an-entry-line", TPageOracle::Qpdf, false},
    {"junk-between-subsections", TPageOracle::Qpdf, false},
    {"objstm-extends-itself", TPageOracle::Qpdf, false},
    {"objstm-holds-itself", TPageOracle::Qpdf, false},
    {"objstm-refers-to-itself", TPageOracle::Qpdf, false},
    // Encryption that opens with the empty user password.
    {"rc4-junk-before-header", TPageOracle::Qpdf, true},
    {"rc4-much-junk-before-header", TPageOracle::Qpdf, false},
    {"aes128-cleartext-metadata", TPageOracle::Qpdf, false},
    {"aes128-named-crypt-filter", TPageOracle::Qpdf, false},
    {"aes128-metadata-crypt-filter", TPageOracle::Qpdf, false},
    {"rc4-length-in-bytes", TPageOracle::Qpdf, false},
    {"rc4-length-beyond-128", TPageOracle::Qpdf, false},
    {"rc4-length-absent", TPageOracle::Qpdf, false},
    {"rc4-version1-length-128", TPageOracle::Qpdf, false},
    {"aes256-empty-user-password", TPageOracle::Qpdf, false},
    // Page trees.
    {"count-zero", TPageOracle::Qpdf, false},
    {"count-too-small", TPageOracle::Qpdf, false},
    {"count-too-large", TPageOracle::Qpdf, false},
    {"count-missing", TPageOracle::Qpdf, false},
    {"count-negative", TPageOracle::Qpdf, false},
    {"nested-counts-wrong", TPageOracle::Qpdf, false},
    {"nested-counts-missing", TPageOracle::Qpdf, false},
    {"kids-loop", TPageOracle::Pdfinfo, false},
    {"kids-duplicate-page", TPageOracle::Qpdf, false},
    {"kids-dangling", TPageOracle::Qpdf, false},
    {"kids-direct-page", TPageOracle::Qpdf, false},
    {"kids-untyped-page", TPageOracle::Qpdf, false},
    // Damage that other readers recover from.
    {"direct-root", TPageOracle::Qpdf, false},
    {"table-numbered-from-the-wrong-line", TPageOracle::Qpdf, true},
    {"object-zero-in-use", TPageOracle::Qpdf, false},
    {"hex-string-trailer", TPageOracle::Mutool, true},
    {"unterminated-trailer", TPageOracle::Pdfinfo, true},
    {"entry-errors", TPageOracle::Qpdf, true},
    {"odd-operators", TPageOracle::Qpdf, false},
    {"linearized-update-skipping-first-page-section", TPageOracle::Pdfinfo, true},
    {"writer-hostile-values", TPageOracle::Pdfinfo, false},
};

INSTANTIATE_TEST_SUITE_P(Files, LoadShapes, testing::ValuesIn(kShapes), [](const testing::TestParamInfo<TShape>& Info) {
  std::string name = Info.param.Name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
}  // namespace folio::pdf

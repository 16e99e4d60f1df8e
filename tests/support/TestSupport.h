#pragma once
// Shared helpers of the test binaries: temporary folders, files, and running
// the independent tools the tests compare with.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio::test {

struct TRunResult {
  int ExitCode = -1;
  std::string Output;  // standard output (standard error when asked for)
};

// Runs a shell command; with mergeStderr the error stream is captured too.
TRunResult RunCommand(const std::string& command, bool mergeStderr = false);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);
bool HaveTool(const std::string& name);
// Runs a command whose result depends only on its text and on the bytes of
// Inputs, and which writes Outputs: a slow oracle that makes a fixture.
// Where FOLIO_TOOL_CACHE names a folder (the test script sets one for a
// whole run, shared by its build trees), the same command on the same bytes
// copies the outputs and the result kept there by an earlier run instead.
// Paths inside test folders count as the same in any folder.
TRunResult RunCachedCommand(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                            const std::vector<std::filesystem::path>& outputs);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
std::string HexOf(const std::string& bytes);

// Bytes as a zlib stream, made by zlib itself (compress2) at Level (-1:
// zlib's default).
std::string ZlibDeflated(std::string_view Bytes, int Level = 9);
// qpdf --check passes without a warning (Password opens an encrypted file).
void ExpectQpdfAccepts(const std::filesystem::path& path, const std::string& password = "");
// The page tree of a file holds Pages pages as every reader finds them:
// poppler's count (the root's Count), the pages qpdf finds walking the
// Kids, and mutool drawing each page, which it finds by the Counts of the
// nodes on the way (password "" for a plain file).
void ExpectPageTreeHolds(const std::filesystem::path& path, int Pages, const std::string& password = "");
// The names in a folder (not below it).
std::set<std::string> FolderNames(const std::filesystem::path& folder);
// A path as the engine's and image layer's UTF-16 file names.
std::u16string Wide(const std::filesystem::path& path);
// Joins texts (GCC 12 warns falsely on `"literal" + std::string`).
template <typename... TParts>
std::string Cat(const TParts&... Parts) {
  std::string text;
  (text.append(std::string_view(Parts)), ...);
  return text;
}
std::string BytesOfHex(const std::string& hex);

// A small PDF file made by hand: the object bodies numbered from 1 (object
// RootNumber is the catalog), a classic cross-reference table computed from
// their offsets, and a trailer of /Size, /Root RootNumber 0 R and
// TrailerEntries.
std::string HandMadePDF(const std::vector<std::string>& Bodies, std::string_view TrailerEntries = {},
                        std::string_view Version = "1.4", int RootNumber = 1);
// Such a file of the objects numbered as given (ascending; object 1 the
// catalog) and of free entries at FreeNumbers: its table has a subsection
// for each run of consecutive numbers listed, its trailer /Size (the
// highest number + 1), /Root 1 0 R and TrailerEntries.
std::string NumberedPDF(const std::vector<std::pair<int, std::string>>& Objects,
                        const std::vector<int>& FreeNumbers = {}, std::string_view TrailerEntries = {});
// The data of a cross-reference stream of /W [1 4 2]: for each row its
// type, its second field in four bytes and its third in two, big-endian.
std::string XRefStreamRows(const std::vector<std::array<int64_t, 3>>& Rows);
// Such a file of two pages, 111 and 222 points wide, that sit in a Pages
// node (object 5) under a page-tree root (object 2) without a Count.
std::string RootWithoutCountPDF();
// The body of a stream object of such a file: its dictionary Entries, the
// Length, then Data.
inline std::string HandMadeStream(std::string_view Entries, std::string_view Data) {
  std::string body = "<< ";
  body += Entries;
  body += " /Length " + std::to_string(Data.size()) + " >>\nstream\n";
  body += Data;
  body += "\nendstream";
  return body;
}
// The bytes of a little-endian 16- or 32-bit field, for files built field
// by field.
inline std::string LE16(uint32_t Value) {
  return {static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF)};
}
inline std::string LE32(uint32_t Value) { return LE16(Value & 0xFFFF) + LE16(Value >> 16); }
std::filesystem::path SourceDir();
// The value pdfinfo prints after "Key:" in Info, without the padding.
std::string PdfinfoField(const std::string& Info, const std::string& Key);
// ImageMagick's normalised root-mean-square error of two pictures (compare
// -metric RMSE), 0 to 1; 1 and a failure when compare gives no figure.
double PictureRMSE(const std::filesystem::path& A, const std::filesystem::path& B);

// Pins TZ for one test and restores the process's zone afterwards.
class TZoneGuard {
public:
  explicit TZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old, FHad = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TZoneGuard() {
    if (FHad)
      setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TZoneGuard(const TZoneGuard&) = delete;
  TZoneGuard& operator=(const TZoneGuard&) = delete;

private:
  std::string FOld;
  bool FHad = false;
};

// Sets an environment variable (Value nullptr: removes it) for one test and
// restores what the process had afterwards.
class TEnvironmentGuard {
public:
  TEnvironmentGuard(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old, FHad = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TEnvironmentGuard() {
    if (FHad)
      setenv(FName.c_str(), FOld.c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  TEnvironmentGuard(const TEnvironmentGuard&) = delete;
  TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

private:
  std::string FName;
  std::string FOld;
  bool FHad = false;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
  std::filesystem::path FPath;
};

}  // namespace folio::test

// An oracle tool that is missing fails the test: a skipped check proves nothing.
#define REQUIRE_TOOL(name) \
  ASSERT_TRUE(::folio::test::HaveTool(name)) << "the tool " << (name) << " is not installed; run scripts/setup.sh"

/*
 * Runs external tools through the shell and turns what they print and write into test
 * expectations, and builds small PDF files byte by byte for tests to read. The qpdf, poppler,
 * mutool and ImageMagick checks all go through RunCommand, with each path and password passed
 * through ShellQuote first. RunCachedCommand puts a folder of kept results in front of RunCommand,
 * keyed by the command text and the input bytes. The PDF builders append objects to one string and
 * take its size before each one as the offset for the cross-reference table, so the order of
 * appending matters.
 */
#include "tests/support/TestSupport.h"

#include <sys/wait.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/Files.h"

namespace folio::test {

std::u16string Wide(const std::filesystem::path& path) { return NativePathToWide(path.string()); }

// The set sorts the names, so a comparison doesn't depend on the order in which the system lists
// the folder.
std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void ExpectQpdfAccepts(const std::filesystem::path& path, const std::string& password) {
  // The error stream is merged in because qpdf writes its warnings there, and the search for
  // WARNING below needs them.
  const TRunResult check =
      RunCommand("qpdf --password=" + ShellQuote(password) + " --check " + ShellQuote(path.string()), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
}

// The three checks are EXPECTs, so one that fails doesn't hide what the other two readers found.
void ExpectPageTreeHolds(const std::filesystem::path& path, int Pages, const std::string& password) {
  const std::string file = ShellQuote(path.string());
  const std::string info = RunCommand("pdfinfo -upw " + ShellQuote(password) + " " + file + " 2>&1").Output;
  EXPECT_EQ(PdfinfoField(info, "Pages"), std::to_string(Pages)) << info;
  const std::string json =
      RunCommand("qpdf --password=" + ShellQuote(password) + " --json=2 --json-key=pages " + file).Output;
  int walked = 0;
  // qpdf's JSON gives this key once for each page, so counting its occurrences counts the pages
  // reached.
  for (size_t at = json.find("\"pageposfrom1\""); at != std::string::npos; at = json.find("\"pageposfrom1\"", at + 1))
    ++walked;
  EXPECT_EQ(walked, Pages) << json;
  const TRunResult drawn = RunCommand("mutool draw -p " + ShellQuote(password) + " -F txt -o /dev/null " + file, true);
  EXPECT_EQ(drawn.ExitCode, 0) << drawn.Output;
  // Searched for apart from the exit code, so that the message fails the test even if mutool ends
  // with 0.
  EXPECT_EQ(drawn.Output.find("cannot find page"), std::string::npos) << drawn.Output;
}

// ExitCode stays -1 when no pipe could be opened and becomes -1 when a signal ended the shell, so
// a test for 0 covers both.
TRunResult RunCommand(const std::string& command, bool mergeStderr) {
  TRunResult result;
  // The parentheses make the redirection cover the whole command: in "a; b" a bare 2>&1 would
  // apply to b alone.
  const std::string full = mergeStderr ? "(" + command + ") 2>&1" : command;
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return result;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.Output.append(chunk, got);
  // Closed only after reading to the end: a command still writing would otherwise meet a closed
  // pipe.
  const int status = ::pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Nothing is special to the shell inside single quotes except the quote itself, which closes the
// text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

namespace {

// The cache's name for a command on its inputs: two independent 64-bit
// hashes of the command, with the random part of test folders left out,
// and of every input's bytes.
std::string ToolCacheKey(const std::string& command, const std::vector<std::filesystem::path>& inputs) {
  static const std::regex kTestFolder("folio-test-[A-Za-z0-9]{6}");
  std::string blob = std::regex_replace(command, kTestFolder, "folio-test-*");
  for (const auto& input : inputs) {
    const std::string bytes = ReadFileBytes(input);
    // The length before each input marks where it starts, so bytes moved from the end of one input
    // to the start of the next give another key.
    blob += '\0' + std::to_string(bytes.size()) + '\0' + bytes;
  }
  uint64_t fnv = 14695981039346656037ull;
  for (const unsigned char c : blob) fnv = (fnv ^ c) * 1099511628211ull;
  char key[40];
  // Both halves are padded to 16 digits, so a key is 32 characters and fits the buffer with its
  // end mark.
  std::snprintf(key, sizeof key, "%016llx%016zx", static_cast<unsigned long long>(fnv), std::hash<std::string>{}(blob));
  return key;
}

}  // namespace

// The position of a path in outputs is its file name in the entry, so a hit copies file "0" to
// outputs[0] wherever that now lies. Only runs that ended with 0 and made every output are kept;
// others run again each time.
TRunResult RunCachedCommand(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                            const std::vector<std::filesystem::path>& outputs) {
  namespace fs = std::filesystem;
  const char* folder = std::getenv("FOLIO_TOOL_CACHE");
  if (!folder || !*folder) return RunCommand(command);
  const fs::path entry = fs::path(folder) / ToolCacheKey(command, inputs);
  std::error_code error;
  if (fs::is_regular_file(entry / "exit", error)) {
    TRunResult kept;
    kept.ExitCode = std::stoi(ReadFileBytes(entry / "exit"));
    kept.Output = ReadFileBytes(entry / "stdout");
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].has_parent_path()) fs::create_directories(outputs[i].parent_path());
      fs::copy_file(entry / std::to_string(i), outputs[i], fs::copy_options::overwrite_existing);
    }
    return kept;
  }
  // The error stream isn't captured, so a kept result holds standard output alone, as a fresh one
  // does.
  const TRunResult result = RunCommand(command);
  if (result.ExitCode != 0) return result;
  for (const auto& output : outputs)
    if (!fs::is_regular_file(output, error)) return result;
  // Made apart and renamed into place: tests of other shards may keep the
  // same entry at the same time, and a reader sees a whole entry or none.
  std::ostringstream unique;
  unique << entry.string() << ".part-" << ::getpid() << '-' << std::this_thread::get_id();
  const fs::path part = unique.str();
  fs::create_directories(part);
  for (size_t i = 0; i < outputs.size(); ++i)
    fs::copy_file(outputs[i], part / std::to_string(i), fs::copy_options::overwrite_existing);
  WriteFileBytes(part / "stdout", result.Output);
  WriteFileBytes(part / "exit", std::to_string(result.ExitCode));
  // Renaming onto an entry that already has files fails; the one that came first stays and this
  // copy is removed.
  fs::rename(part, entry, error);
  if (error) fs::remove_all(part, error);
  return result;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").ExitCode == 0;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string HexOf(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that a byte such as 0xE2 shifts to 14 and not to a negative index.
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// Characters that aren't hex digits are skipped, even between the two digits of a byte: "4 1"
// gives the one byte 0x41. A last digit without a partner adds nothing.
std::string BytesOfHex(const std::string& hex) {
  std::string bytes;
  // The first digit of a byte while it waits for the second; -1 when none waits.
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

double PictureRMSE(const std::filesystem::path& A, const std::filesystem::path& B) {
  const std::string out =
      RunCommand(Cat("compare -metric RMSE ", ShellQuote(A.string()), " ", ShellQuote(B.string()), " null:"), true)
          .Output;
  std::smatch normalised;
  if (!std::regex_search(out, normalised, std::regex(R"(\(([0-9.e+-]+)\))"))) {
    ADD_FAILURE() << "compare printed " << out;
    return 1;
  }
  return std::stod(normalised[1]);
}

std::string PdfinfoField(const std::string& Info, const std::string& Key) {
  // The added line break lets the first line match like the others, and keeps Key from matching in
  // the middle of a line.
  const std::string text = Cat("\n", Info);
  const size_t at = text.find(Cat("\n", Key, ":"));
  if (at == std::string::npos) return {};
  // The 2 steps over the line break and the colon. With an empty value the search stops at the
  // line's end, and the result is empty.
  const size_t start = text.find_first_not_of(' ', at + Key.size() + 2);
  return start == std::string::npos ? std::string() : text.substr(start, text.find('\n', start) - start);
}

std::string HandMadePDF(const std::vector<std::string>& Bodies, std::string_view TrailerEntries,
                        std::string_view Version, int RootNumber) {
  std::string file = Cat("%PDF-", Version, "\n%\xE2\xE3\xCF\xD3\n");
  std::string table = Cat("xref\n0 ", std::to_string(Bodies.size() + 1), "\n0000000000 65535 f \n");
  for (size_t i = 0; i < Bodies.size(); ++i) {
    char entry[24];
    // The offset is taken before the object is appended. With version 1.4 the header is 15 bytes,
    // so the first entry reads 0000000015. Each entry must be exactly 20 bytes, because readers
    // find entries by multiplying.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
    table += entry;
    file += Cat(std::to_string(i + 1), " 0 obj\n", Bodies[i], "\nendobj\n");
  }
  const size_t xref = file.size();
  file += table;
  file += Cat("trailer\n<< /Size ", std::to_string(Bodies.size() + 1), " /Root ", std::to_string(RootNumber), " 0 R ",
              TrailerEntries, " >>\nstartxref\n", std::to_string(xref), "\n%%EOF\n");
  return file;
}

// The row {1, 258, 3} becomes the seven bytes 01 00 00 01 02 00 03; higher bits that don't fit a
// field are dropped.
std::string XRefStreamRows(const std::vector<std::array<int64_t, 3>>& Rows) {
  std::string data;
  for (const auto& [type, field, index] : Rows) {
    data.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<char>(field >> shift));
    data.push_back(static_cast<char>(index >> 8));
    data.push_back(static_cast<char>(index));
  }
  return data;
}

std::string NumberedPDF(const std::vector<std::pair<int, std::string>>& Objects, const std::vector<int>& FreeNumbers,
                        std::string_view TrailerEntries) {
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Entry lines by number; object 0 heads the free list.
  std::map<int, std::string> entries{{0, "0000000000 65535 f \n"}};
  // Entered before the objects, so a number given in both lists ends up as the object in use.
  for (const int number : FreeNumbers) entries[number] = "0000000000 00001 f \n";
  for (const auto& [number, body] : Objects) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
    entries[number] = entry;
    file += Cat(std::to_string(number), " 0 obj\n", body, "\nendobj\n");
  }
  const size_t xref = file.size();
  file += "xref\n";
  for (auto run = entries.begin(); run != entries.end();) {
    // Finds the end of a run of consecutive numbers: entries 0, 1, 2 and 5 give the subsections "0
    // 3" and "5 1", and /Size 6.
    auto end = std::next(run);
    while (end != entries.end() && end->first == std::prev(end)->first + 1) ++end;
    file += Cat(std::to_string(run->first), " ", std::to_string(std::distance(run, end)), "\n");
    for (; run != end; ++run) file += run->second;
  }
  return Cat(file, "trailer\n<< /Size ", std::to_string(entries.rbegin()->first + 1), " /Root 1 0 R ", TrailerEntries,
             " >>\nstartxref\n", std::to_string(xref), "\n%%EOF\n");
}

// A body's place in the list is its object number: the root's one kid is the fifth body, which
// holds the tree's only Count.
std::string RootWithoutCountPDF() {
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] >>",
                      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 111 300] >>",
                      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 222 300] >>",
                      "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>"});
}

std::filesystem::path SourceDir() { return FOLIO_SOURCE_DIR; }

TTempDir::TTempDir() {
  // mkdtemp replaces the six X's in place, hence the writable string. ToolCacheKey matches this
  // prefix and length; if they differed, commands naming a test folder would get a new key in each
  // run.
  std::string pattern = (std::filesystem::temp_directory_path() / "folio-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::string ZlibDeflated(std::string_view Bytes, int Level) {
  // The largest size the packed data can need; compress2 then sets it to the bytes written, and
  // the string is cut to that.
  uLongf size = compressBound(static_cast<uLong>(Bytes.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(Bytes.data()),
                      static_cast<uLong>(Bytes.size()), Level),
            Z_OK);
  packed.resize(size);
  return packed;
}

}  // namespace folio::test

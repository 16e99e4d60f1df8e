// Damaged files repaired without losing data. Each fixture is a file qpdf
// writes, damaged the way real files are; the copy the engine saves must
// pass `qpdf --check`, have the source's pages, and hold every stream of the
// source with the same decoded bytes (qpdf decodes both sides). A load that
// had to repair something says so in its repair log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Document.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

namespace fs = std::filesystem;
using folio::test::Cat;
using folio::test::ExpectQpdfAccepts;
using folio::test::HandMadePDF;
using folio::test::HandMadeStream;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

std::string Q(const fs::path& Path) { return ShellQuote(Path.string()); }

// Page one's content: long enough that its Length has five digits.
std::string LongContent() {
  std::string text;
  for (int i = 0; text.size() < 12000; ++i) {
    text += Cat("BT /F1 9 Tf 10 ", std::to_string(i % 190), " Td (Line ", std::to_string(i), " of page one) Tj ET\n");
  }
  return text;
}

constexpr std::string_view kEmbedded = "EMBEDDED FILE: the bytes a viewer never shows\n";
constexpr std::string_view kScript = "app.alert('a document script');";

// Two pages, a font, a form XObject, an embedded file and a document script:
// the streams a damaged file loses first are those no page draws.
std::string HandMadeSource(std::string_view CatalogExtra = {}, std::string_view TrailerEntries = {}) {
  return HandMadePDF(
      {
          Cat("<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(data.txt) 9 0 R] >> "
              "/JavaScript << /Names [(hello) 11 0 R] >> >> ",
              CatalogExtra, " >>"),
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 6 0 R >> "
          "/XObject << /X1 7 0 R >> >> /Contents 5 0 R >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X1 7 0 R >> >> "
          "/Contents 8 0 R >>",
          HandMadeStream("", LongContent()),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          HandMadeStream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "0 0 m 50 50 l S\n"),
          HandMadeStream("", "q /X1 Do Q BT /F1 12 Tf 20 100 Td (Page two) Tj ET\n"),
          "<< /Type /Filespec /F (data.txt) /EF << /F 10 0 R >> >>",
          HandMadeStream("/Type /EmbeddedFile", kEmbedded),
          "<< /S /JavaScript /JS 12 0 R >>",
          HandMadeStream("", kScript),
      },
      TrailerEntries);
}

// Runs a command that must succeed.
void Run(const std::string& Command) {
  const auto run = RunCommand(Command, true);
  ASSERT_EQ(run.ExitCode, 0) << Command << "\n" << run.Output;
}

// qpdf's own writing of the hand-made source, uncompressed so that a
// stream's dictionary can be damaged in place; Options add to it.
std::string QpdfWritten(const TTempDir& Dir, std::string_view Options, std::string_view TrailerEntries = {}) {
  WriteFileBytes(Dir / "hand.pdf", HandMadeSource({}, TrailerEntries));
  Run(Cat("qpdf --compress-streams=n --object-streams=disable ", Options, " ", Q(Dir / "hand.pdf"), " ",
          Q(Dir / "written.pdf")));
  return ReadFileBytes(Dir / "written.pdf");
}

// Replaces the first Old at or after From by New, which has Old's size, so
// that no offset moves.
std::string Overwrite(std::string Bytes, std::string_view Old, std::string_view New, size_t From = 0) {
  EXPECT_EQ(Old.size(), New.size());
  const size_t at = Bytes.find(Old, From);
  EXPECT_NE(at, std::string::npos) << Old;
  if (at != std::string::npos) Bytes.replace(at, Old.size(), New);
  return Bytes;
}

// Where the dictionary of the stream whose data hold Marker has its
// "/Length n" entry, and that entry's text.
std::pair<size_t, std::string> LengthEntryOf(const std::string& Bytes, std::string_view Marker) {
  const size_t data = Bytes.find(Marker);
  const size_t keyword = Bytes.rfind("stream", data);
  const size_t entry = Bytes.rfind("/Length ", keyword);
  size_t end = entry + 8;
  while (end < Bytes.size() && std::isdigit(static_cast<unsigned char>(Bytes[end]))) ++end;
  return {entry, Bytes.substr(entry, end - entry)};
}

// Replaces the Length entry of page one's content by New, padded with
// blanks to the entry's size.
std::string WithContentLength(const std::string& Bytes, std::string_view New) {
  const auto [at, entry] = LengthEntryOf(Bytes, "Line 0 of page one");
  std::string padded(New);
  padded.resize(entry.size(), ' ');
  return Overwrite(Bytes, entry, padded, at);
}

// The trailer's text of the last section.
std::string LastTrailer(const std::string& Bytes) {
  const size_t at = Bytes.rfind("trailer");
  return Bytes.substr(at + 7, Bytes.find("startxref", at) - at - 7);
}

int32_t TrailerNumber(const std::string& Trailer, std::string_view Key) {
  std::smatch match;
  const std::regex pattern(Cat("/", Key, " (\\d+)"));
  return std::regex_search(Trailer, match, pattern) ? std::stoi(match[1].str()) : -1;
}

// An incremental update: Objects (number, body) appended with their own
// section, whose trailer is the last one with Size and Prev set.
std::string Updated(const std::string& Bytes, const std::vector<std::pair<int32_t, std::string>>& Objects,
                    int32_t Size) {
  std::string file = Bytes;
  const size_t oldXRef = static_cast<size_t>(std::stoll(Bytes.substr(Bytes.rfind("startxref") + 10)));
  std::string table = "xref\n0 1\n0000000000 65535 f \n";
  for (const auto& [number, body] : Objects) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
    table += Cat(std::to_string(number), " 1\n", entry);
    file += Cat(std::to_string(number), " 0 obj\n", body, "\nendobj\n");
  }
  std::string trailer = LastTrailer(Bytes);
  trailer = std::regex_replace(trailer, std::regex("/Size \\d+"), Cat("/Size ", std::to_string(Size)));
  trailer = std::regex_replace(trailer, std::regex("/Prev \\d+"), "");
  trailer.insert(trailer.rfind(">>"), Cat(" /Prev ", std::to_string(oldXRef), " "));
  const size_t xref = file.size();
  return Cat(file, table, "trailer", trailer, "startxref\n", std::to_string(xref), "\n%%EOF\n");
}

// The last trailer's ID entry blanked out, or, with New, replaced by New.
std::string WithTrailerID(const std::string& Bytes, std::string_view New) {
  const size_t trailer = Bytes.rfind("trailer");
  const size_t start = Bytes.find("/ID [", trailer);
  const std::string entry = Bytes.substr(start, Bytes.find(']', start) + 1 - start);
  std::string padded(New);
  padded.resize(entry.size(), ' ');
  return Overwrite(Bytes, entry, padded, trailer);
}

// The text of object Number ("n 0 obj" to "endobj", both excluded).
std::string ObjectBody(const std::string& Bytes, int32_t Number) {
  const std::string header = Cat("\n", std::to_string(Number), " 0 obj\n");
  const size_t at = Bytes.find(header);
  EXPECT_NE(at, std::string::npos) << header;
  const size_t start = at + header.size();
  return Bytes.substr(start, Bytes.find("endobj", start) - start);
}

// The balanced "<< ... >>" that starts at or after From in Text.
std::string DictionaryAt(const std::string& Text, size_t From) {
  const size_t start = Text.find("<<", From);
  int depth = 0;
  for (size_t i = start; i + 1 < Text.size(); ++i) {
    if (Text.compare(i, 2, "<<") == 0) {
      ++depth;
      ++i;
    } else if (Text.compare(i, 2, ">>") == 0) {
      --depth;
      ++i;
      if (depth == 0) return Text.substr(start, i + 1 - start);
    }
  }
  return {};
}

// An encrypted file whose Encrypt dictionary gets, in an update, the value
// of Key (inside the dictionary at Path, a chain of keys) as an object of
// its own.
std::string WithEncryptValueIndirect(const std::string& Bytes, const std::vector<std::string>& Path) {
  const std::string trailer = LastTrailer(Bytes);
  const int32_t encrypt = TrailerNumber(trailer, "Encrypt");
  const int32_t size = TrailerNumber(trailer, "Size");
  std::string dict = ObjectBody(Bytes, encrypt);
  size_t from = 0;
  for (const std::string& key : Path) from = dict.find(Cat("/", key, " "), from) + key.size() + 1;
  const std::string value = DictionaryAt(dict, from);
  dict.replace(dict.find(value, from), value.size(), Cat(std::to_string(size), " 0 R"));
  return Updated(Bytes, {{size, value}, {encrypt, dict}}, size + 1);
}

// qpdf's reading of a file: its page count and every stream's decoded
// bytes, sorted. The file is first rewritten without object and
// cross-reference streams, which hold the file's structure, not its data.
struct TQpdfReading {
  int Pages = -1;
  std::vector<std::string> Streams;
};

TQpdfReading ReadWithQpdf(const fs::path& Path, const fs::path& Scratch) {
  TQpdfReading reading;
  const auto pages = RunCommand(Cat("qpdf --show-npages ", Q(Path), " 2>/dev/null"));
  if (pages.ExitCode == 0) reading.Pages = std::stoi(pages.Output);
  fs::remove_all(Scratch);
  fs::create_directories(Scratch);
  const fs::path plain = Scratch.string() + ".pdf";
  const auto rewrite = RunCommand(Cat("qpdf --object-streams=disable ", Q(Path), " ", Q(plain)), true);
  EXPECT_TRUE(rewrite.ExitCode == 0 || rewrite.ExitCode == 3) << rewrite.Output;
  const auto json = RunCommand(Cat("qpdf --json=2 --json-stream-data=file --json-stream-prefix=", Q(Scratch / "s"), " ",
                                   Q(plain), " ", Q(Scratch / "out.json")),
                               true);
  EXPECT_TRUE(json.ExitCode == 0 || json.ExitCode == 3) << json.Output;
  for (const auto& file : fs::directory_iterator(Scratch)) {
    if (file.path().filename() != "out.json") reading.Streams.push_back(ReadFileBytes(file.path()));
  }
  std::sort(reading.Streams.begin(), reading.Streams.end());
  return reading;
}

// The copy keeps the source's pages and every stream of it (a copy may add
// its own, such as metadata).
void ExpectEverythingKept(const fs::path& Source, const fs::path& Copy, const TTempDir& Dir) {
  ExpectQpdfAccepts(Copy);
  const TQpdfReading source = ReadWithQpdf(Source, Dir / "source-streams");
  const TQpdfReading copy = ReadWithQpdf(Copy, Dir / "copy-streams");
  ASSERT_GT(source.Pages, 0);
  EXPECT_EQ(copy.Pages, source.Pages);
  for (const std::string& stream : source.Streams) {
    EXPECT_TRUE(std::binary_search(copy.Streams.begin(), copy.Streams.end(), stream))
        << "lost a stream of " << stream.size() << " bytes: " << stream.substr(0, 60);
  }
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  return text;
}

// ------------------------------------------------------------ the table

struct TDamage {
  const char* Name;
  // qpdf options for the undamaged source.
  const char* Options;
  std::function<std::string(const std::string&)> Damage;
  // A valid file that needs nothing repaired.
  bool Valid = false;
  // Trailer entries of the hand-made file qpdf rewrites.
  const char* TrailerEntries = "";
};

std::ostream& operator<<(std::ostream& Out, const TDamage& Damage) { return Out << Damage.Name; }

class RepairKinds : public testing::TestWithParam<TDamage> {};

// Nothing is reported as a plain success when something had to be repaired,
// and what is repaired keeps every page and stream.
TEST_P(RepairKinds, KeepsEveryPageAndStreamAndSaysWhatWasRepaired) {
  REQUIRE_TOOL("qpdf");
  const TDamage& damage = GetParam();
  TTempDir dir;
  const std::string source = QpdfWritten(dir, damage.Options, damage.TrailerEntries);
  WriteFileBytes(dir / "source.pdf", source);
  WriteFileBytes(dir / "damaged.pdf", damage.Damage(source));

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide((dir / "damaged.pdf").string()), u""), TTWKLoadResult::lrOkay);
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide((dir / "copy.pdf").string())));
  // Repairs of stream data are noted when the object is first read: the
  // save has read them all.
  if (damage.Valid) {
    EXPECT_FALSE(doc.Repaired()) << Joined(doc.RepairLog());
  } else {
    EXPECT_TRUE(doc.Repaired());
    EXPECT_FALSE(doc.RepairLog().empty());
  }
  ExpectEverythingKept(dir / "source.pdf", dir / "copy.pdf", dir);
}

std::string Pass(const std::string& Bytes) { return Bytes; }

INSTANTIATE_TEST_SUITE_P(
    Damages, RepairKinds,
    testing::Values(
        TDamage{"Intact", "", Pass, true},
        TDamage{"CryptFiltersAsAnObjectAES256", "--encrypt '' owner 256 --",
                [](const std::string& b) { return WithEncryptValueIndirect(b, {"CF"}); }, true},
        TDamage{"StandardCryptFilterAsAnObjectAES128", "--encrypt '' owner 128 --use-aes=y --",
                [](const std::string& b) {
                  return WithEncryptValueIndirect(b, {"CF", "StdCF"});
                },
                true},
        TDamage{"JunkBeforeTheHeader", "", [](const std::string& b) { return Cat("leading junk\n\n", b); }},
        TDamage{"LengthMissing", "", [](const std::string& b) { return WithContentLength(b, ""); }},
        TDamage{"LengthNamesAMissingObject", "",
                [](const std::string& b) { return WithContentLength(b, "/Length 0 9 R"); }},
        TDamage{"LengthNoNumber", "", [](const std::string& b) { return WithContentLength(b, "/Length /Abcd"); }},
        TDamage{"LengthTooShort", "", [](const std::string& b) { return WithContentLength(b, "/Length 10000"); }},
        TDamage{"LengthTooLong", "", [](const std::string& b) { return WithContentLength(b, "/Length 12900"); }},
        TDamage{
            "EndstreamMissing", "",
            [](const std::string& b) { return Overwrite(b, "endstream", "         ", b.find("Line 0 of page one")); }},
        TDamage{"LengthAndEndstreamMissing", "",
                [](const std::string& b) {
                  const std::string d = WithContentLength(b, "");
                  return Overwrite(d, "endstream", "         ", d.find("Line 0 of page one"));
                }},
        TDamage{"NoHeader", "", [](const std::string& b) { return b.substr(9); }},
        TDamage{"ObjectStreamWithAWrongType", "--object-streams=generate",
                [](const std::string& b) { return Overwrite(b, "/Type /ObjStm", "/Type /Potato"); }},
        TDamage{"ObjectStreamWithoutType", "--object-streams=generate",
                [](const std::string& b) { return Overwrite(b, "/Type /ObjStm", "             "); }},
        TDamage{"IDAnInteger", "", [](const std::string& b) { return WithTrailerID(b, "/ID 12345"); }}),
    [](const testing::TestParamInfo<TDamage>& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------- single kinds

// The catalog's Pages names a font: the font stays a font, and the pages
// the scan finds make the tree.
TEST(Repair, PagesNamingAFontLeaveTheFontAloneAndFindThePages) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::string source = QpdfWritten(dir, "");
  WriteFileBytes(dir / "source.pdf", source);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(source, match, std::regex("\n(\\d+) 0 obj\n<< /BaseFont /Helvetica")));
  const std::string font = match[1].str();
  // The catalog keeps its size: one blank goes for each digit added.
  const std::string catalog = ObjectBody(source, 1);
  std::string damaged = catalog;
  damaged = std::regex_replace(damaged, std::regex("/Pages \\d+ 0 R"), Cat("/Pages ", font, " 0 R"));
  damaged = std::regex_replace(damaged, std::regex("/Type /Catalog >>"), "/Type /Catalog>>");
  damaged.resize(catalog.size(), ' ');
  WriteFileBytes(dir / "damaged.pdf", Overwrite(source, catalog, damaged));

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide((dir / "damaged.pdf").string()), u""), TTWKLoadResult::lrOkay);
  EXPECT_TRUE(doc.Repaired());
  EXPECT_EQ(doc.PageCount(), 2);
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide((dir / "copy.pdf").string())));
  ExpectEverythingKept(dir / "source.pdf", dir / "copy.pdf", dir);
  const auto shown = RunCommand(Cat("qpdf --show-object=", font, " ", Q(dir / "copy.pdf")), true);
  EXPECT_NE(shown.Output.find("/Type /Font"), std::string::npos) << shown.Output;
  EXPECT_EQ(shown.Output.find("/Kids"), std::string::npos) << shown.Output;
  EXPECT_EQ(shown.Output.find("/Count"), std::string::npos) << shown.Output;
}

// An update adds an object numbered above what a saved table may hold; the
// save gives it a free number and the catalog's reference follows.
TEST(Repair, ObjectsNumberedAboveTheTablesLimitAreRenumbered) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::string source = QpdfWritten(dir, "");
  WriteFileBytes(dir / "source.pdf", source);
  const std::string catalog = ObjectBody(source, 1);
  std::string updatedCatalog = catalog;
  updatedCatalog.insert(updatedCatalog.rfind(">>"), " /Extra 9000000 0 R ");
  const std::string high = HandMadeStream("", "data of a high-numbered object\n");
  const std::string unreferenced = HandMadeStream("", "an object nothing refers to\n");
  WriteFileBytes(dir / "damaged.pdf",
                 Updated(source, {{9000000, high}, {8999999, unreferenced}, {1, updatedCatalog}}, 9000001));

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide((dir / "damaged.pdf").string()), u""), TTWKLoadResult::lrOkay);
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide((dir / "copy.pdf").string())));
  EXPECT_TRUE(doc.Repaired());
  ExpectEverythingKept(dir / "source.pdf", dir / "copy.pdf", dir);
  const auto shown = RunCommand(Cat("qpdf --show-object=1 ", Q(dir / "copy.pdf")), true);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(shown.Output, match, std::regex("/Extra (\\d+) 0 R"))) << shown.Output;
  EXPECT_LT(std::stoi(match[1].str()), 8388608);
  const auto data =
      RunCommand(Cat("qpdf --show-object=", match[1].str(), " --filtered-stream-data ", Q(dir / "copy.pdf")), true);
  EXPECT_EQ(data.Output, "data of a high-numbered object\n");
}

// A cross-reference stream whose compressed entries name the page tree
// and the page as their "object streams": those objects are no containers
// and the copy must keep them, so that it loads again with its page.
TEST(Repair, ObjectsNamedAsContainersOfCompressedEntriesAreSaved) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  std::string file = "%PDF-1.5\n";
  // Rows of the table: type, 2-byte field, 1-byte field.
  std::string rows("\x00\x00\x00\xff", 4);
  const auto row = [&](int Type, size_t Field, int Last) {
    rows += static_cast<char>(Type);
    rows += static_cast<char>((Field >> 8) & 0xFF);
    rows += static_cast<char>(Field & 0xFF);
    rows += static_cast<char>(Last);
  };
  for (size_t i = 0; i < objects.size(); ++i) {
    row(1, file.size(), 0);
    file += Cat(std::to_string(i + 1), " 0 obj\n", objects[i], "\nendobj\n");
  }
  const size_t table = file.size();
  row(1, table, 0);
  row(2, 2, 0);  // object 5 "in" the page tree
  row(2, 3, 0);  // object 6 "in" the page
  file += Cat("4 0 obj\n<< /Type /XRef /Size 7 /W [1 2 1] /Root 1 0 R /Length ", std::to_string(rows.size()),
              " >>\nstream\n", rows, "\nendstream\nendobj\nstartxref\n", std::to_string(table), "\n%%EOF\n");
  ASSERT_LT(file.size(), 0x10000u);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file, u""), TTWKLoadResult::lrOkay);
  const std::string saved = doc.SaveToString();
  ASSERT_FALSE(saved.empty());
  TPDFDocument again;
  ASSERT_EQ(again.LoadFromString(saved, u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(again.PageCount(), 1);
  WriteFileBytes(dir / "copy.pdf", saved);
  ExpectQpdfAccepts(dir / "copy.pdf");
  const auto pages = RunCommand(Cat("qpdf --show-npages ", Q(dir / "copy.pdf")), true);
  EXPECT_EQ(pages.Output, "1\n");
}

// An encrypted file without its ID, keyed with an empty first string (as
// the engine keys a document whose ID starts with one): the copy gets an
// ID whose first string is still empty, so the key still works.
TEST(Repair, AnEncryptedFileWithoutIDGetsOneThatKeepsItsKey) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument writer;
  ASSERT_EQ(writer.LoadFromString(HandMadeSource({}, "/ID [<> <00>]"), u""), TTWKLoadResult::lrOkay);
  ASSERT_TRUE(writer.Encrypt("owner", "", TPDFEncryptionStrength::es128Bit, {}, {}));
  const std::string source = writer.SaveToString();
  ASSERT_FALSE(source.empty());
  WriteFileBytes(dir / "source.pdf", source);
  WriteFileBytes(dir / "damaged.pdf", WithTrailerID(source, ""));

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(NativePathToWide((dir / "damaged.pdf").string()), u""), TTWKLoadResult::lrOkay);
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide((dir / "copy.pdf").string())));
  EXPECT_TRUE(doc.Repaired());
  ExpectEverythingKept(dir / "source.pdf", dir / "copy.pdf", dir);
  const auto trailer = RunCommand(Cat("qpdf --show-object=trailer ", Q(dir / "copy.pdf")), true);
  // qpdf shows the empty string as ().
  EXPECT_NE(trailer.Output.find("/ID [ () <"), std::string::npos) << trailer.Output;
}

// Integers beyond what a double holds exactly (2^53) keep their digits up
// to 64 bits; qpdf, which reads them as 64-bit integers, is the oracle.
TEST(Repair, LongIntegersKeepTheirDigits) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  ASSERT_EQ(
      doc.LoadFromString(
          HandMadeSource("/Big 9007199254740993 /Largest 9223372036854775807 /Negative -9223372036854775807"), u""),
      TTWKLoadResult::lrOkay);
  WriteFileBytes(dir / "copy.pdf", doc.SaveToString());
  ExpectQpdfAccepts(dir / "copy.pdf");
  const auto shown = RunCommand(Cat("qpdf --show-object=1 ", Q(dir / "copy.pdf")), true);
  for (const char* entry :
       {"/Big 9007199254740993", "/Largest 9223372036854775807", "/Negative -9223372036854775807"}) {
    EXPECT_NE(shown.Output.find(entry), std::string::npos) << entry << "\n" << shown.Output;
  }
}

// Number 0 heads the free list, so no saved copy can hold an object of it:
// a header or an in-use table entry that names one gives no object, and the
// page tree that stood in it is rebuilt from the page that names it. (Read
// as an object, it was saved as a reference to nothing, and the copy did
// not load.)
TEST(Repair, AnObjectNumberedZeroIsNoObject) {
  REQUIRE_TOOL("qpdf");
  const std::string objects[] = {
      "0 0 obj\n<< /Type /Pages /Count 1 /Kids [2 0 R] >>\nendobj\n",
      "2 0 obj\n<< /Type /Page /Parent 0 0 R /MediaBox [0 0 200 200] >>\nendobj\n",
      "3 0 obj\n<< /Type /Catalog /Pages 0 0 R >>\nendobj\n",
  };
  std::string body = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(body.size());
    body += object;
  }
  const auto entry = [](size_t Offset, const char* Kind) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 %s \n", Offset, Kind);
    return std::string(line);
  };
  const std::string scanned = body + "trailer\n<< /Root 3 0 R /Size 4 >>\n%%EOF\n";
  const std::string listed = body + "xref\n0 4\n" + entry(offsets[0], "n") + entry(0, "f") + entry(offsets[1], "n") +
                             entry(offsets[2], "n") + "trailer\n<< /Root 3 0 R /Size 4 >>\nstartxref\n" +
                             std::to_string(body.size()) + "\n%%EOF\n";
  for (const std::string& file : {scanned, listed}) {
    TTempDir dir;
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(file, u""), TTWKLoadResult::lrOkay) << file;
    EXPECT_EQ(doc.PageCount(), 1) << file;
    const std::string saved = doc.SaveToString();
    WriteFileBytes(dir / "copy.pdf", saved);
    ExpectQpdfAccepts(dir / "copy.pdf");
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromString(saved, u""), TTWKLoadResult::lrOkay) << saved;
    EXPECT_EQ(again.PageCount(), 1) << saved;
  }
}

}  // namespace
}  // namespace folio::pdf

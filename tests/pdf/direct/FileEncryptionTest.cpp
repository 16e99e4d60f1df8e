/*
 * Encrypts and decrypts PDF files on disk through TTarnwick and has outside tools judge the
 * results: qpdf for structure, passwords and encryption entries, and the pdftotext family for
 * text, renderings and images. The small helpers run one kind of command each and return what it
 * printed or whether it succeeded, so that a test can compare a tool's view of the plain file with
 * its view of the processed one. Hand-made files with known object numbers serve where exact bytes
 * of the output matter. The failure tests look at the error code and at what is left under the
 * output name. Each test that writes files keeps them in its own TTempDir, and no test relies on
 * another having run.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "pdf/api/Tarnwick.h"
#include "pdf/direct/FileEncryption.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TTarnwick;

using folio::test::Wide;

// The text of every page, and a small rendering of page 1 as PPM bytes.
std::string TextOf(const std::filesystem::path& File, const std::string& Password = {}) {
  // The final "-" sends the text to standard output, where RunCommand collects it. pdftotext ends
  // each page with a form feed, so even a page without text leaves a trace.
  return RunCommand(Cat("pdftotext -upw ", ShellQuote(Password), " ", Quoted(File), " -")).Output;
}
// With no output name given, pdftoppm writes the picture to standard output. At 20 dots per inch a
// page of 612 by 792 points comes to 170 by 220 pixels, small enough to compare as a string.
std::string RenderOf(const std::filesystem::path& File, const std::string& Password = {}) {
  return RunCommand(Cat("pdftoppm -r 20 -f 1 -l 1 -upw ", ShellQuote(Password), " ", Quoted(File))).Output;
}
// The bytes of every image pdfimages -j extracts, one after the other.
std::string ImagesOf(const std::filesystem::path& File, const std::filesystem::path& Folder) {
  // The folder is emptied first, or images left by an earlier call with the same folder would be
  // joined to these.
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  RunCommand(Cat("pdfimages -j ", Quoted(File), " ", Quoted(Folder / "image")));
  std::string all;
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path());
  // A directory iterator gives names in no fixed order. pdfimages numbers its files (image-000,
  // image-001), so sorting by name restores the order of extraction and makes two results
  // comparable.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) all += ReadFileBytes(name);
  return all;
}
// qpdf prints the revision (R), the permissions (P) and whether the password given was the user's
// or the owner's; the tests search this text for those lines.
std::string ShowEncryption(const std::filesystem::path& File, const std::string& Password) {
  return RunCommand(Cat("qpdf --show-encryption --password=", ShellQuote(Password), " ", Quoted(File))).Output;
}
// Only exit code 0 counts. qpdf ends with 3 when it had warnings and 2 on errors, so a file it
// could read only after a repair is not taken as opened.
bool QpdfOpens(const std::filesystem::path& File, const std::string& Password) {
  return RunCommand(Cat("qpdf --check --password=", ShellQuote(Password), " ", Quoted(File))).ExitCode == 0;
}

// Grants all eight permissions, which qpdf shows as P = -4: every bit set but the lowest two. The
// value also carries a check that EncryptFile verifies, so it must come from EncodePermissions and
// not be put together by hand.
int32_t Everything(TTarnwick& Pdf) { return Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1); }

// Runs every plain fixture through strengths 0 to 3. The result is decrypted by qpdf, not by
// DecryptFile, so a mistake made alike in both directions of the library cannot cancel itself out.
TEST(FileEncryptionTest, EncryptFileAtEveryStrengthOpensWithItsPasswordsOnly) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdfimages");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TTempDir dir;
  // Both tables are indexed by strength: strength 2 must give revision 4 and a version of at least
  // 1.6. A 1.5 file then becomes 1.6, while a 1.7 file stays 1.7.
  static constexpr const char* kRevisions[] = {"R = 2", "R = 3", "R = 4", "R = 6"};
  static constexpr const char* kMinimum[] = {"1.4", "1.4", "1.6", "1.7"};
  int round = 0;
  for (const TDirectFixture& fixture : fixtures.Plain) {
    // Text and version of the untouched fixture are read once, as the reference for its four
    // strengths.
    const std::string text = TextOf(fixture.Path);
    const std::string version = PdfinfoField(RunCommand(Cat("pdfinfo ", Quoted(fixture.Path))).Output, "PDF version");
    // The round runs on across fixtures, and each fixture takes four, so round % 4 equals the
    // strength: the slower comparisons below run at strength 0 for each fixture, and at every
    // strength for "img".
    for (int strength = 0; strength < 4; ++strength, ++round) {
      const std::string where = Cat(fixture.Name, " strength ", std::to_string(strength));
      const auto out = dir / Cat(fixture.Name, std::to_string(strength), ".pdf");
      TTarnwick pdf;
      ASSERT_EQ(pdf.EncryptFile(Wide(fixture.Path), Wide(out), u"owner", u"user", strength, Everything(pdf)), 1)
          << where << " error " << pdf.LastErrorCode();
      EXPECT_EQ(pdf.LastErrorCode(), 0);
      // Asking with the owner password makes qpdf name the kind of password it matched, which
      // shows that owner and user were not swapped.
      const std::string shown = ShowEncryption(out, "owner");
      EXPECT_NE(shown.find(kRevisions[strength]), std::string::npos) << where << shown;
      EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << where << shown;
      EXPECT_NE(shown.find("P = -4"), std::string::npos) << where << shown;
      // The owner password opened it above; the wrong ones on one fixture.
      EXPECT_TRUE(QpdfOpens(out, "user")) << where;
      if (fixture.Name == "gs") {
        EXPECT_FALSE(QpdfOpens(out, "")) << where;
        EXPECT_FALSE(QpdfOpens(out, "wrong")) << where;
      }
      const std::string info = RunCommand(Cat("pdfinfo -upw user ", Quoted(out))).Output;
      // pdfinfo lists the permissions after the word "yes", so only the start of the field is
      // compared.
      EXPECT_EQ(PdfinfoField(info, "Encrypted").rfind("yes", 0), 0u) << where;
      EXPECT_EQ(PdfinfoField(info, "PDF version"), folio::pdf::RaisedVersion(version, kMinimum[strength])) << where;
      const auto plain = dir / "plain.pdf";
      ASSERT_EQ(RunCommand(Cat("qpdf --password=user --decrypt ", Quoted(out), " ", Quoted(plain))).ExitCode, 0);
      EXPECT_EQ(TextOf(plain), text) << where;
      // Renders and images on every fourth round, to keep the run short.
      if (round % 4 == 0 || fixture.Name == "img") {
        EXPECT_EQ(RenderOf(plain), RenderOf(fixture.Path)) << where;
        EXPECT_EQ(ImagesOf(plain, dir / "ours"), ImagesOf(fixture.Path, dir / "theirs")) << where;
      }
    }
  }
}

// The opposite direction: qpdf made the encrypted files and DecryptFile must open each with its
// user and with its owner password.
TEST(FileEncryptionTest, DecryptFileOfEveryQpdfFixtureIsPlainAndEqual) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Encrypted.empty());
  TTempDir dir;
  // Every encrypted fixture is compared with the plain "gs" file, so a fixture added to that list
  // must be made from the same document.
  const std::string text = TextOf(fixtures.PlainPath("gs"));
  const std::string render = RenderOf(fixtures.PlainPath("gs"));
  for (const TDirectFixture& fixture : fixtures.Encrypted) {
    for (const std::string& password : {fixture.User, fixture.Owner}) {
      const std::string where = Cat(fixture.Name, " with ", password);
      const auto out = dir / Cat(fixture.Name, password, ".pdf");
      TTarnwick pdf;
      ASSERT_EQ(pdf.DecryptFile(Wide(fixture.Path), Wide(out), folio::NativePathToWide(password)), 1)
          << where << " error " << pdf.LastErrorCode();
      const TRunResult check = RunCommand("qpdf --check " + Quoted(out), true);
      EXPECT_EQ(check.ExitCode, 0) << where << check.Output;
      EXPECT_NE(check.Output.find("File is not encrypted"), std::string::npos) << where;
      EXPECT_EQ(PdfinfoField(RunCommand("pdfinfo " + Quoted(out)).Output, "Encrypted"), "no") << where;
      EXPECT_EQ(TextOf(out), text) << where;
      EXPECT_EQ(RenderOf(out), render) << where;
    }
  }
}

// Files qpdf encrypts with an empty user password, their Encrypt
// dictionaries then edited so that the key length they say is missing,
// misspelt, no valid length, or not the key's: qpdf opens each with the
// empty password and with the owner's, and so do DecryptFile and the
// direct-access reader, whose copies read as the plain file.
TEST(FileEncryptionTest, KeysAreTakenAtTheLengthQpdfTakes) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  WriteFileBytes(dir / "plain.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R "
                              ">> >> /Contents 5 0 R >>",
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              HandMadeStream("", "BT /F1 12 Tf 20 100 Td (Opened at its length) Tj ET")}));
  const std::string text = TextOf(dir / "plain.pdf");
  // Guards the comparisons below: were this text empty, a copy that yields no text at all would
  // match it.
  ASSERT_NE(text.find("Opened at its length"), std::string::npos);
  // Encrypts plain.pdf with an empty user password, the owner password "owner" and a 128-bit key.
  // Newer qpdf releases refuse RC4 without --allow-weak-crypto, and with object streams disabled
  // the objects stay directly in the file.
  const auto encrypted = [&](const std::string& Name, const std::string& Options) {
    const auto path = dir / Cat(Name, ".pdf");
    EXPECT_EQ(RunCommand(Cat("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' owner 128 ", Options,
                             " -- ", Quoted(dir / "plain.pdf"), " ", Quoted(path)))
                  .ExitCode,
              0);
    return ReadFileBytes(path);
  };
  // Three starting points: RC4 with the key length in the Encrypt dictionary alone, RC4 through a
  // crypt filter (version 4), and AES through a crypt filter.
  const std::string rc4 = encrypted("rc4", "--use-aes=n");
  const std::string v4 = encrypted("v4", "--use-aes=n --force-V4");
  const std::string aes = encrypted("aes", "--use-aes=y");
  // Text of the same length in place of Old (which must stand in File).
  const auto edited = [](std::string File, const std::string& Old, const std::string& New) {
    // Replaces only the first occurrence. The lengths must match because the cross-reference table
    // holds byte positions: one byte more or less would shift each object behind the edit, and the
    // test would then be about a damaged table.
    const size_t at = File.find(Old);
    EXPECT_NE(at, std::string::npos) << Old;
    EXPECT_EQ(Old.size(), New.size());
    // A missing Old has already failed the test above; the check keeps replace from throwing on
    // npos, so the remaining cases still run.
    if (at != std::string::npos) File.replace(at, Old.size(), New);
    return File;
  };
  // The dictionary's Length counts bits and the crypt filter's, as qpdf writes it, counts bytes:
  // 128 and 16 are the same key. That is why 100 below is no whole number of bytes and 12
  // disagrees with the key.
  const std::string standard = "/Filter /Standard /Length 128";
  const std::string filterV2 = "/CFM /V2 /Length 16";
  const std::string filterAES = "/CFM /AESV2 /Length 16";
  const std::pair<const char*, std::string> cases[] = {
      {"version 2, Length misspelt", edited(rc4, standard, "/Filter /Standard /Lenght 128")},
      {"version 2 without Length", edited(rc4, standard, "/Filter /Standard            ")},
      {"version 2, a Length of no whole bytes", edited(rc4, standard, "/Filter /Standard /Length 100")},
      {"version 4 RC4, the crypt filter without Length", edited(v4, filterV2, "/CFM /V2           ")},
      {"version 4 RC4 without any Length",
       edited(edited(v4, filterV2, "/CFM /V2           "), standard, "/Filter /Standard            ")},
      {"version 4 RC4, the crypt filter's Length not the key's", edited(v4, filterV2, "/CFM /V2 /Length 12")},
      {"version 4 AES without any Length",
       edited(edited(aes, filterAES, "/CFM /AESV2           "), standard, "/Filter /Standard            ")},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const auto input = dir / "edited.pdf";
    WriteFileBytes(input, file);
    for (const std::string password : {"", "owner"}) {
      SCOPED_TRACE(Cat("password '", password, "'"));
      EXPECT_TRUE(QpdfOpens(input, password));
      const auto output = dir / "decrypted.pdf";
      // Removes the copy of the previous round, so that its text cannot pass for this round's.
      std::filesystem::remove(output);
      TTarnwick pdf;
      ASSERT_EQ(pdf.DecryptFile(Wide(input), Wide(output), folio::NativePathToWide(password)), 1)
          << pdf.LastErrorCode();
      EXPECT_EQ(TextOf(output), text);
      const auto handle = pdf.DAOpenFileReadOnly(Wide(input), folio::NativePathToWide(password));
      EXPECT_NE(handle, 0) << pdf.LastErrorCode();
      // The copy keeps the file's encryption, which qpdf opens.
      EXPECT_EQ(pdf.DASaveAsFile(handle, Wide(dir / "saved.pdf")), 1);
      EXPECT_EQ(RunCommand(Cat("qpdf --decrypt --password=", ShellQuote(password), " ", Quoted(dir / "saved.pdf"), " ",
                               Quoted(dir / "opened.pdf")))
                    .ExitCode,
                0);
      EXPECT_EQ(TextOf(dir / "opened.pdf"), text);
    }
  }
}

// A file of ten objects: a catalog, a page tree of one page and strings.
std::string TenObjects(std::string_view Trailer = {}) {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                  "<< /Length 0 >>\nstream\n\nendstream"};
  // Each string names its own object number. Nothing reachable from the catalog refers to objects
  // 5 to 10, so they survive only if the writer copies what the file holds rather than what its
  // pages use.
  for (int i = 5; i <= 10; ++i) bodies.push_back(Cat("(string ", std::to_string(i), ")"));
  return HandMadePDF(bodies, Trailer);
}

TEST(FileEncryptionTest, TenObjectsBecomeElevenAndSizeTwelve) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  WriteFileBytes(dir / "ten.pdf", TenObjects());
  TTarnwick pdf;
  ASSERT_EQ(pdf.EncryptFile(Wide(dir / "ten.pdf"), Wide(dir / "out.pdf"), u"o", u"u", 1, Everything(pdf)), 1);
  const std::string out = ReadFileBytes(dir / "out.pdf");
  EXPECT_EQ(out.rfind("%PDF-1.4\n", 0), 0u);
  // The Encrypt dictionary takes the number after the last object, 11. With entry 0 the table has
  // 12 entries, and Size is one above the highest number.
  EXPECT_NE(out.find("xref\n0 12\n"), std::string::npos);
  EXPECT_NE(out.find("/Size 12"), std::string::npos);
  EXPECT_NE(out.find("/Encrypt 11 0 R"), std::string::npos);
  // The Encrypt dictionary has to stay readable itself, since a reader needs it before it has a
  // key.
  EXPECT_NE(RunCommand(Cat("qpdf --password=u --show-object=11 ", Quoted(dir / "out.pdf"))).Output.find("/Standard"),
            std::string::npos);
  // Without an ID the trailer gets two equal 16-byte strings.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(out, id, std::regex(R"(/ID *\[ *<([0-9A-Fa-f]{32})> *<([0-9A-Fa-f]{32})> *\])")));
  EXPECT_EQ(id[1].str(), id[2].str());
  EXPECT_TRUE(QpdfOpens(dir / "out.pdf", "u"));
  // The page's content stream is empty, so the form feed that ends the page is all pdftotext can
  // print; finding it shows the page was reached.
  EXPECT_NE(TextOf(dir / "out.pdf", "u").find("\f"), std::string::npos);
}

// Readers take a free entry as null, as they would the object "null".
TEST(FileEncryptionTest, ADamagedObjectIsWrittenAsAFreeEntry) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  std::string file = TenObjects();
  // Object 7's entry points past the end of the file, and its header is
  // damaged, so that no header of it stands anywhere.
  const size_t table = file.find("xref\n");
  const size_t entry = table + 9 + 7 * 20;
  char text[16];
  std::snprintf(text, sizeof text, "%010zu", file.size() + 100);
  file.replace(entry, 10, text);
  // Skips the line break and "7 0 " to reach "obj". The replacement has the same length, so the
  // positions of the later objects still hold.
  file.replace(file.find("\n7 0 obj") + 5, 3, "job");
  WriteFileBytes(dir / "damaged.pdf", file);
  TTarnwick pdf;
  ASSERT_EQ(pdf.EncryptFile(Wide(dir / "damaged.pdf"), Wide(dir / "out.pdf"), u"o", u"", 3, Everything(pdf)), 1);
  const std::string out = ReadFileBytes(dir / "out.pdf");
  EXPECT_EQ(out.find("\n7 0 obj"), std::string::npos);
  // The table's one subsection lists object 7 as free, first in the free list.
  const size_t written = out.rfind("xref\n0 12\n");
  ASSERT_NE(written, std::string::npos);
  // The table's heading takes 10 bytes and each entry 20, so entry 7 starts 150 bytes in. Entry 0
  // names 7 as the next free number, and entry 7 names 0, which closes the list.
  EXPECT_EQ(out.substr(written + 10, 20), "0000000007 65535 f \n");
  EXPECT_EQ(out.substr(written + 10 + 7 * 20, 20), "0000000000 00001 f \n");
  EXPECT_TRUE(QpdfOpens(dir / "out.pdf", ""));
  EXPECT_EQ(RunCommand(Cat("qpdf --show-object=7 ", Quoted(dir / "out.pdf"))).Output, "null\n");
}

TEST(FileEncryptionTest, FailuresLeaveNoFileAndTheOldOneAsItWas) {
  TTempDir dir;
  WriteFileBytes(dir / "ten.pdf", TenObjects());
  WriteFileBytes(dir / "notpdf.pdf", "no header here");
  // Blanks out the trailer's reference to the catalog, leaving a file that has a valid header and
  // an object but nothing to start from.
  std::string noRoot = HandMadePDF({"(one)"});
  noRoot.replace(noRoot.find("/Root 1 0 R"), 11, "           ");
  WriteFileBytes(dir / "noroot.pdf", noRoot);
  std::filesystem::create_directory(dir / "folder");
  TTarnwick maker;
  ASSERT_EQ(maker.EncryptFile(Wide(dir / "ten.pdf"), Wide(dir / "enc.pdf"), u"o", u"u", 2, Everything(maker)), 1);
  const int32_t all = Everything(maker);
  // Call gets the output name from the loop below, so that the same failure can be run with and
  // without a file already there. It must return 0 and leave Code as the last error.
  struct TCase {
    const char* What;
    std::function<int32_t(TTarnwick&, const std::u16string&)> Call;
    int32_t Code;
  };
  const std::u16string ten = Wide(dir / "ten.pdf");
  const std::u16string enc = Wide(dir / "enc.pdf");
  // Strengths 4 and -1 are the nearest values outside the range 0 to 3. Flipping one bit of the
  // permissions breaks their check. Decrypting a file that is not encrypted is a failure (405),
  // not a plain copy.
  const TCase cases[] = {
      {"strength 4", [&](TTarnwick& p, const std::u16string& o) { return p.EncryptFile(ten, o, u"o", u"u", 4, all); },
       407},
      {"strength -1", [&](TTarnwick& p, const std::u16string& o) { return p.EncryptFile(ten, o, u"o", u"u", -1, all); },
       407},
      {"check byte",
       [&](TTarnwick& p, const std::u16string& o) { return p.EncryptFile(ten, o, u"o", u"u", 1, all ^ 0x10000); }, 408},
      {"missing input",
       [&](TTarnwick& p, const std::u16string& o) {
         return p.EncryptFile(Wide(dir / "none.pdf"), o, u"o", u"u", 1, all);
       },
       401},
      {"not a PDF",
       [&](TTarnwick& p, const std::u16string& o) {
         return p.EncryptFile(Wide(dir / "notpdf.pdf"), o, u"o", u"u", 1, all);
       },
       409},
      {"no catalog",
       [&](TTarnwick& p, const std::u16string& o) {
         return p.EncryptFile(Wide(dir / "noroot.pdf"), o, u"o", u"u", 1, all);
       },
       409},
      {"encrypted input",
       [&](TTarnwick& p, const std::u16string& o) { return p.EncryptFile(enc, o, u"o", u"u", 1, all); }, 406},
      {"password without PDFDocEncoding",
       [&](TTarnwick& p, const std::u16string& o) { return p.EncryptFile(ten, o, u"o", u"пароль", 1, all); }, 104},
      {"plain input", [&](TTarnwick& p, const std::u16string& o) { return p.DecryptFile(ten, o, u""); }, 405},
      {"wrong password", [&](TTarnwick& p, const std::u16string& o) { return p.DecryptFile(enc, o, u"x"); }, 404},
      {"damaged input",
       [&](TTarnwick& p, const std::u16string& o) { return p.DecryptFile(Wide(dir / "notpdf.pdf"), o, u""); }, 409},
  };
  for (const TCase& c : cases) {
    for (const bool existing : {false, true}) {
      // In the first run no output exists and none may appear; in the second the old file must
      // keep its content. The flag is therefore both the setup and the expected answer of exists.
      const auto out = dir / "out.pdf";
      std::filesystem::remove(out);
      if (existing) WriteFileBytes(out, "keep");
      // A new object for each run, so that the code read afterwards cannot be left from the case
      // before.
      TTarnwick pdf;
      EXPECT_EQ(c.Call(pdf, Wide(out)), 0) << c.What;
      EXPECT_EQ(pdf.LastErrorCode(), c.Code) << c.What;
      EXPECT_EQ(std::filesystem::exists(out), existing) << c.What;
      if (existing) {
        EXPECT_EQ(ReadFileBytes(out), "keep") << c.What;
      }
    }
  }
  // The input as output, or a folder: 402, and the input stays whole. A
  // name that cannot be examined but reads as the input's once "." and ".."
  // are resolved is the input too, as the file writer takes it.
  TTarnwick pdf;
  const std::string before = ReadFileBytes(dir / "ten.pdf");
  EXPECT_EQ(pdf.EncryptFile(ten, ten, u"o", u"u", 1, all), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 402);
  EXPECT_EQ(pdf.EncryptFile(ten, ten + u"/.", u"o", u"u", 1, all), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 402);
  EXPECT_EQ(pdf.DecryptFile(enc, enc, u"u"), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 402);
  EXPECT_EQ(pdf.DecryptFile(enc, enc + u"/.", u"u"), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 402);
  EXPECT_EQ(pdf.EncryptFile(ten, Wide(dir / "folder"), u"o", u"u", 1, all), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 402);
  EXPECT_EQ(ReadFileBytes(dir / "ten.pdf"), before);
  // Success clears the code.
  EXPECT_EQ(pdf.DecryptFile(enc, Wide(dir / "plain.pdf"), u"o"), 1);
  EXPECT_EQ(pdf.LastErrorCode(), 0);
}

TEST(FileEncryptionTest, AFileSizeLimitGives403AndNoFile) {
  TTempDir dir;
  std::vector<std::string> bodies{"<< /Type /Catalog >>"};
  // 200 strings of 100 characters make over 20,000 bytes, well past the limit of 8,192 set below,
  // so writing must fail partway.
  for (int i = 0; i < 200; ++i) bodies.push_back(Cat("(", std::string(100, 'x'), ")"));
  WriteFileBytes(dir / "big.pdf", HandMadePDF(bodies));
  const auto out = dir / "out.pdf";
  WriteFileBytes(out, "keep");
  // The limit holds for a whole process, and a lowered hard limit cannot in general be raised
  // again, so a child takes it and the test process keeps writing freely.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process. Ignored, it lets the write fail with an error
    // instead, which the library can turn into a code.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    TTarnwick pdf;
    pdf.EncryptFile(Wide(dir / "big.pdf"), Wide(out), u"o", u"u", 1, Everything(pdf));
    // An exit status keeps only 8 bits, so 403 is sent as 3; success would arrive as 112. _exit
    // also skips destructors, so the child does not remove the temporary folder that the parent
    // still examines.
    _exit(pdf.LastErrorCode() - 400);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFileBytes(out), "keep");
  // Nothing else is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  // The two are big.pdf and out.pdf; a partly written temporary file would be a third.
  EXPECT_EQ(files, 2);
}

TEST(FileEncryptionTest, ProgressRisesToOneHundredWithoutRepeats) {
  TTempDir dir;
  std::vector<std::string> bodies{"<< /Type /Catalog >>"};
  // With the catalog this makes 251 objects, more than there are percentages, so several objects
  // fall on the same one and a report for each object would repeat values.
  for (int i = 0; i < 250; ++i) bodies.push_back(Cat("(", std::to_string(i), ")"));
  WriteFileBytes(dir / "many.pdf", HandMadePDF(bodies));
  for (const bool decrypt : {false, true}) {
    TTarnwick pdf;
    std::vector<int32_t> seen;
    pdf.OnProgress = [&](int32_t Percent) { seen.push_back(Percent); };
    if (decrypt) {
      ASSERT_EQ(pdf.EncryptFile(Wide(dir / "many.pdf"), Wide(dir / "enc.pdf"), u"", u"", 3, Everything(pdf)), 1);
      // Drops what encrypting reported, since that call only prepares the input; otherwise the
      // values would fall back where decrypting begins.
      seen.clear();
      ASSERT_EQ(pdf.DecryptFile(Wide(dir / "enc.pdf"), Wide(dir / "dec.pdf"), u""), 1);
    } else {
      ASSERT_EQ(pdf.EncryptFile(Wide(dir / "many.pdf"), Wide(dir / "enc.pdf"), u"", u"", 1, Everything(pdf)), 1);
    }
    // Asks for steady reports, not just a start and an end. Strictly rising values from 0 to 100
    // allow at most 101.
    ASSERT_GE(seen.size(), 50u);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  }
}

TEST(FileEncryptionTest, RaisedVersionKeepsTheHigherOne) {
  struct TCase {
    const char* Input;
    const char* Minimum;
    const char* Result;
  };
  // The higher version wins on either side. An empty input gives the minimum, and so does "9.9",
  // although it is the larger number: the result is not a plain comparison of the two.
  const TCase cases[] = {{"1.3", "1.4", "1.4"}, {"1.7", "1.4", "1.7"}, {"1.5", "1.6", "1.6"},
                         {"2.0", "1.7", "2.0"}, {"", "1.4", "1.4"},    {"9.9", "1.4", "1.4"}};
  for (const TCase& c : cases) EXPECT_EQ(folio::pdf::RaisedVersion(c.Input, c.Minimum), c.Result) << c.Input;
}

}  // namespace
}  // namespace folio::test

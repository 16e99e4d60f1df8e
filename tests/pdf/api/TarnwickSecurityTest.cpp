// The facade's security and document information: permission values and
// their check byte, encryption at every strength judged by qpdf and poppler
// against the unencrypted save, the error order of Encrypt, the security
// report, information and XMP as pdfinfo reads them, custom and catalog
// entries, viewer settings and page labels, and the road driver's security
// options seen from outside.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/Document.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;
using folio::test::HandMadePDF;
using folio::test::TRunResult;
using folio::test::WriteFileBytes;

using FacadeSecurity = FacadeTest;

// The same date goes into both sides of a comparison, because a modification date taken from the
// clock would make two saves of the same drawing differ in text.
constexpr char16_t kFixedDate[] = u"D:20240102030405Z";

// ---------------------------------------------------------------- helpers

// The value after "Key:" (pdfinfo) or "Key =" (qpdf) at the start of a
// line; "<none>" without such a line.
std::string ListedValue(const std::string& Listing, const std::string& Key, const std::string& Separator) {
  // Key and Separator go into the pattern unescaped, so they must be free of regex metacharacters;
  // " =" and ":" are. Group 1 is the start of the line, which is why the value is read from group
  // 2.
  const std::regex line(Cat("(^|\n)", Key, Separator, R"(\s*([^\n]*))"));
  std::smatch match;
  return std::regex_search(Listing, match, line) ? match[2].str() : std::string("<none>");
}

// The password is quoted for the shell so that "0wner pass" stays one argument and the trailing
// space of "us3r " reaches qpdf.
std::string PasswordOption(const std::string& Password) { return Cat("--password=", ShellQuote(Password)); }

// Callers judge the exit code themselves, since several tests expect qpdf to fail.
TRunResult Qpdf(const std::string& Arguments) { return RunCommand(Cat("qpdf ", Arguments), true); }

// The file's objects as qpdf writes them deciphered in QDF form, with a
// fixed ID and its own numbering, without the header line (the version
// differs where a strength raises it): the same objects give the same text.
std::string DecipheredObjects(const std::filesystem::path& Path, const std::string& Password) {
  // The output lies beside the input, as in "0plain.pdf.qdf". A second call for the same file
  // overwrites it, which does no harm because the text is read before the function returns.
  const std::filesystem::path out = Path.string() + ".qdf";
  // --no-original-object-ids keeps qpdf from noting each object's number in the input file; those
  // notes could differ between two files with the same content.
  const TRunResult run = Qpdf(Cat("--qdf --object-streams=disable --static-id --no-original-object-ids --decrypt ",
                                  PasswordOption(Password), " ", Quoted(Path), " ", Quoted(out)));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  // A failed run yields an empty text. Two failures would then compare equal, so a caller should
  // check that its expected text is not empty, as the strength test does.
  const std::string text = run.ExitCode == 0 ? ReadFileBytes(out) : std::string();
  // Cuts off the first line, such as "%PDF-1.4", so that a plain file at 1.4 and its AES-256 twin
  // at 1.7 can still match.
  const size_t firstLineEnd = text.find('\n');
  return firstLineEnd == std::string::npos ? std::string() : text.substr(firstLineEnd + 1);
}

// A number from qpdf's encryption report in JSON ("V", "bits", ...).
std::string EncryptParameter(const std::filesystem::path& Path, const std::string& Password, const std::string& Key) {
  const TRunResult run = Qpdf(Cat("--json=2 --json-key=encrypt ", PasswordOption(Password), " ", Quoted(Path)));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  // The quotes around Key make the whole name match, so that "V" is not found inside a longer
  // name. The group accepts integers, with a minus sign if there is one.
  const std::regex entry(Cat("\"", Key, R"(": (-?[0-9]+))"));
  std::smatch match;
  return std::regex_search(run.Output, match, entry) ? match[1].str() : std::string("<none>");
}

// One page of 100 x 100 points; Catalog holds further catalog entries.
std::string OnePagePDF(const std::string& Catalog, const std::vector<std::string>& More = {},
                       const std::string& TrailerExtra = {}) {
  // Objects are numbered by their position: catalog 1, page tree 2, page 3. The first element of
  // More is therefore object 4, and callers write "4 0 R" and "5 0 R" in Catalog on that basis.
  std::vector<std::string> objects = {
      Cat("<< /Type /Catalog /Pages 2 0 R ", Catalog, " >>"),
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>",
  };
  objects.insert(objects.end(), More.begin(), More.end());
  return HandMadePDF(objects, TrailerExtra);
}

// Gives the selected document an Encrypt dictionary of a handler nobody
// knows (V 0); loading refuses such files, so it is put in place.
void GiveUnknownEncryption(TTarnwick& Pdf) {
  // Works on the engine's own objects beneath the facade, because the facade has no call that
  // produces such a state.
  TPDFDocument& doc = Pdf.SelectedDoc();
  TPDFDictionary* dict = doc.Structure()->NewDictionary();
  dict->Add("Filter", doc.Structure()->NewName("Unknown"));
  dict->Add("V", doc.Structure()->NewNumeric(0));
  doc.Trailer()->Add("Encrypt", dict);
  // The mark is cleared after the trailer has changed; the tests then expect status 2, which must
  // come from the new entry and not from the state of the blank document.
  doc.FEncryption.Extracted = false;
}

// The permission value of the eight flags, each 1 or 0.
int32_t Permissions(TTarnwick& Pdf, const std::array<int, 8>& Flags) {
  // The order of the flags is print, copy, change, notes, fill, accessibility, assemble, full
  // print. Copy comes before change here, while their bits in P stand the other way round.
  return Pdf.EncodePermissions(Flags[0], Flags[1], Flags[2], Flags[3], Flags[4], Flags[5], Flags[6], Flags[7]);
}

// The P of ISO 32000 for the facade's permission bits: print 3, change 4,
// copy 5, notes 6, fill 9, accessibility 10, assemble 11, full print 12
// (1-based), the reserved bits set; revision 2 keeps bits 9 to 12 set.
int32_t StandardP(const std::array<int, 8>& Flags, int Revision) {
  // Indexed by flag, not by rising bit: flag 1 (copy) maps to bit 5 and flag 2 (change) to bit 4.
  // Sorting the table would swap these two permissions.
  constexpr uint32_t kIsoBit[8] = {3, 5, 4, 6, 9, 10, 11, 12};
  // Bits 7, 8 and 13 to 32 are set, bits 1 and 2 are clear, and the permission bits start clear.
  // With print alone, revision 3 gives 0xFFFFF0C4, which is -3900.
  uint32_t p = 0xFFFFF0C0u;
  for (size_t i = 0; i < 8; ++i)
    if (Flags[i] == 1) p |= 1u << (kIsoBit[i] - 1);
  // Revision 2 has no meaning for bits 9 to 12, so they are set whatever the flags say: print
  // alone gives 0xFFFFFFC4, which is -60, instead of -3900.
  if (Revision == 2) p |= 0xF00u;
  // qpdf prints P as a signed number, so the comparison needs the signed form; all eight flags
  // give -4.
  return static_cast<int32_t>(p);
}

const char* YesNo(bool Value) { return Value ? "yes" : "no"; }

// The two texts one after the other.
std::u16string Joined(std::u16string First, const std::u16string& Second) { return First.append(Second); }

// Something on the page, so that the compared objects hold a content
// stream; a fixed ModDate keeps two saves alike.
void DrawSample(TTarnwick& Pdf) {
  // Key 8 is the modification date. A failing ASSERT leaves this helper but not the calling test,
  // which goes on with a document that may be half prepared.
  ASSERT_EQ(Pdf.SetInformation(8, kFixedDate), 1);
  // Key 2 is the title. Parentheses and the backslash have a special meaning in PDF literal
  // strings, so this text also exercises escaping together with encryption.
  ASSERT_EQ(Pdf.SetInformation(2, u"Sample (title) \\ of a test"), 1);
  Pdf.SetFillColor(0.2, 0.4, 0.8);
  Pdf.DrawBox(50, 700, 300, 200, 1);
}

// ------------------------------------------------------------ permissions

TEST_F(FacadeSecurity, EncodePermissionsSetsOneBitPerFlagAndAFittingCheckByte) {
  struct TCase {
    std::array<int, 8> Flags;
    // Flag i stands at bit i, so this is the flags read as a binary number with the first flag
    // lowest.
    uint32_t LowByte;
  };
  // Only the exact value 1 sets a bit. In the last row, -1 and 5 count as unset, which leaves
  // flags 1, 3 and 7: 0x02 + 0x08 + 0x80 = 0x8A. The row starting with 2 gives 0x00 for the same
  // reason.
  const TCase cases[] = {
      {{1, 1, 1, 1, 1, 1, 1, 1}, 0xFF}, {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00}, {{1, 0, 0, 0, 0, 0, 0, 0}, 0x01},
      {{0, 1, 0, 0, 0, 0, 0, 0}, 0x02}, {{0, 0, 1, 0, 0, 0, 0, 0}, 0x04}, {{0, 0, 0, 1, 0, 0, 0, 0}, 0x08},
      {{0, 0, 0, 0, 1, 0, 0, 0}, 0x10}, {{0, 0, 0, 0, 0, 1, 0, 0}, 0x20}, {{0, 0, 0, 0, 0, 0, 1, 0}, 0x40},
      {{0, 0, 0, 0, 0, 0, 0, 1}, 0x80}, {{2, 0, 0, 0, 0, 0, 0, 0}, 0x00}, {{-1, 1, 5, 1, 0, 0, 0, 1}, 0x8A},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.LowByte);
    // Unsigned, so that the shifts and masks below do not depend on how a negative value is
    // treated.
    const auto value = static_cast<uint32_t>(Permissions(Pdf, c.Flags));
    EXPECT_EQ(value & 0xFF, c.LowByte);
    // The value has two used bytes: the flags in bits 0 to 7 and their check byte in bits 16 to
    // 23. The other two bytes must be zero.
    EXPECT_EQ(value & 0xFF00FF00u, 0u) << std::hex << value;
    EXPECT_EQ((value >> 16) & 0xFF, PermissionCheckByte(static_cast<uint8_t>(c.LowByte)));
    // Each attempt gets a fresh document, because one that is already encrypted is refused with
    // 103 before the permission value is looked at.
    Pdf.NewDocument();
    EXPECT_EQ(Pdf.Encrypt(u"owner", u"user", 1, static_cast<int32_t>(value)), 1);
    EXPECT_EQ(Pdf.LastErrorCode(), 0);
    // The same value with any of bits 0 to 7 changed afterwards is refused.
    for (int bit = 0; bit < 8; ++bit) {
      Pdf.NewDocument();
      // Only the low byte changes while the check byte still belongs to the old one. For value
      // 0x01, flipping bit 0 leaves low byte 0x00 with the check byte of 0x01.
      EXPECT_EQ(Pdf.Encrypt(u"owner", u"user", 1, static_cast<int32_t>(value ^ (1u << bit))), 0) << bit;
      EXPECT_EQ(Pdf.LastErrorCode(), 102) << bit;
      EXPECT_EQ(Pdf.EncryptionStatus(), 0);
    }
  }
  // Every low byte has its own check byte.
  std::vector<bool> seen(256);
  // With 256 inputs and 256 possible results, no repeats means a one-to-one mapping. That is why a
  // changed low byte cannot pass with its old check byte; a new formula has to keep this property.
  for (int low = 0; low < 256; ++low) {
    const uint8_t check = PermissionCheckByte(static_cast<uint8_t>(low));
    EXPECT_FALSE(seen[check]) << low;
    seen[check] = true;
  }
}

// ------------------------------------------------------------- encryption

struct TStrengthCase {
  // The number passed to Encrypt, 0 to 3; the other fields are what the tools should report for
  // it.
  int32_t Strength;
  int Revision;
  // The V entry of the encryption dictionary, read from qpdf's JSON report. It is not the
  // revision: strength 1 has V 2 with revision 3, and strength 3 has V 5 with revision 6.
  int V;
  int Bits;
  // The version of the saved file when the document started at 1.4, as a new document does.
  const char* Version;
  const char* Algorithm;  // pdfinfo's name
};

// The two RC4 strengths leave the version at 1.4, while the AES strengths raise it to 1.6 and 1.7,
// so a changed default version would break these rows.
const TStrengthCase kStrengths[] = {
    {0, 2, 1, 40, "1.4", "RC4"},
    {1, 3, 2, 128, "1.4", "RC4"},
    {2, 4, 4, 128, "1.6", "AES"},
    {3, 6, 5, 256, "1.7", "AES-256"},
};

// Sixteen rounds, four permission sets for each of four strengths. Each round saves one drawing
// before and after Encrypt, then checks the parameters with both tools and the content by
// comparing the deciphered objects of the two files.
TEST_F(FacadeSecurity, EveryStrengthAndPermissionSetReadsBackThroughQpdfAndPoppler) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  // Everything, nothing, and two sets that are each other's complement, so that every flag is seen
  // as 0 and as 1 in a mixed set and a swapped pair of bits has a chance to show.
  const std::array<int, 8> permissionSets[] = {
      {1, 1, 1, 1, 1, 1, 1, 1},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0, 1, 0, 1},
      {0, 1, 1, 1, 1, 0, 1, 0},
  };
  int run = 0;
  for (const TStrengthCase& strength : kStrengths) {
    for (const auto& flags : permissionSets) {
      // run has not been incremented yet, and there are four sets per strength, so run % 4 is the
      // index of the set.
      SCOPED_TRACE(Cat("strength ", std::to_string(strength.Strength), " set ", std::to_string(run % 4)));
      const std::string name = std::to_string(run++);
      Pdf.NewDocument();
      DrawSample(Pdf);
      // The plain file has to be saved before Encrypt, since the document stays protected from
      // then on.
      const auto plain = SaveChecked(name + "plain.pdf");
      ASSERT_EQ(Pdf.Encrypt(u"0wner pass", u"us3r", strength.Strength, Permissions(Pdf, flags)), 1);
      EXPECT_EQ(Pdf.LastErrorCode(), 0);
      const auto locked = Dir / (name + "locked.pdf");
      ASSERT_EQ(Pdf.SaveToFile(Wide(locked)), 1);

      // Opened with the owner password because qpdf needs it to work the user password out of O,
      // which is checked below for the revisions that allow it.
      const std::string report =
          Qpdf(Cat("--show-encryption ", PasswordOption("0wner pass"), " ", Quoted(locked))).Output;
      EXPECT_EQ(ListedValue(report, "R", " ="), std::to_string(strength.Revision)) << report;
      EXPECT_EQ(ListedValue(report, "P", " ="), std::to_string(StandardP(flags, strength.Revision))) << report;
      // qpdf recovers the user password from O only before revision 5.
      if (strength.Revision < 5) {
        EXPECT_EQ(ListedValue(report, "User password", " ="), "us3r");
      }
      EXPECT_EQ(EncryptParameter(locked, "0wner pass", "V"), std::to_string(strength.V));
      EXPECT_EQ(EncryptParameter(locked, "0wner pass", "bits"), std::to_string(strength.Bits));

      // Opened with the user password this time, so that both passwords are tried across the two
      // tools.
      const std::string info = RunOk(Shell({"pdfinfo -upw us3r", Quoted(locked)}));
      EXPECT_EQ(ListedValue(info, "PDF version", ":"), strength.Version);
      // pdfinfo names only the first four flags here. The other four are covered by the comparison
      // of P above.
      EXPECT_EQ(ListedValue(info, "Encrypted", ":"),
                Cat("yes (print:", YesNo(flags[0] == 1), " copy:", YesNo(flags[1] == 1), " change:",
                    YesNo(flags[2] == 1), " addNotes:", YesNo(flags[3] == 1), " algorithm:", strength.Algorithm, ")"));

      const std::string expected = DecipheredObjects(plain, "");
      // Stops the round if the plain file could not be read; otherwise two failed conversions
      // would give two equal empty texts.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(DecipheredObjects(locked, "us3r"), expected);
      EXPECT_EQ(DecipheredObjects(locked, "0wner pass"), expected);
      // The right password with one extra space must fail, which shows that the password is used
      // in full and not trimmed. Exit code 2 is qpdf's code for errors.
      const TRunResult wrong = Qpdf(Cat("--check ", PasswordOption("us3r "), " ", Quoted(locked)));
      EXPECT_EQ(wrong.ExitCode, 2) << wrong.Output;
      EXPECT_NE(wrong.Output.find("invalid password"), std::string::npos) << wrong.Output;
    }
  }
}

TEST_F(FacadeSecurity, EmptyPasswordsEncryptAndOpenWithoutAPassword) {
  REQUIRE_TOOL("qpdf");
  DrawSample(Pdf);
  // Print and copy alone, which in revision 4 gives P = 0xFFFFF0D4, or -3884.
  ASSERT_EQ(Pdf.Encrypt(u"", u"", 2, Pdf.EncodePermissions(1, 1, 0, 0, 0, 0, 0, 0)), 1);
  const auto path = SaveChecked();
  // No password option is given on purpose: an empty user password lets a reader open the file
  // without asking.
  const std::string report = Qpdf(Cat("--show-encryption ", Quoted(path))).Output;
  EXPECT_EQ(ListedValue(report, "R", " ="), "4") << report;
  EXPECT_EQ(ListedValue(report, "P", " ="), std::to_string(StandardP({1, 1, 0, 0, 0, 0, 0, 0}, 4)));
}

// Revisions 2 to 4 read PDFDocEncoding, 5 and 6 UTF-8; qpdf transcodes its
// UTF-8 arguments for each.
TEST_F(FacadeSecurity, NonLatinPasswordsWorkWhereTheirEncodingHoldsThem) {
  REQUIRE_TOOL("qpdf");
  struct TCase {
    int32_t Strength;
    std::u16string Owner, User;
    std::string OwnerUTF8, UserUTF8;
  };
  // The rows for strengths 1 and 2 use the euro sign, curly quotes and "Œ", which PDFDocEncoding
  // holds although Latin-1 does not. The rows for strength 3 go beyond it with Cyrillic, Chinese
  // and an emoji that takes a surrogate pair in UTF-16.
  const TCase cases[] = {
      {0, u"Größe", u"naïve", "Größe", "naïve"},   {1, u"Grüße€", u"“quoted”", "Grüße€", "“quoted”"},
      {2, u"Œuvre", u"façade", "Œuvre", "façade"}, {3, u"секрет", u"пароль", "секрет", "пароль"},
      {3, u"秘密", u"😀 emoji", "秘密", "😀 emoji"},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.OwnerUTF8);
    Pdf.NewDocument();
    ASSERT_EQ(Pdf.Encrypt(c.Owner, c.User, c.Strength, Pdf.EncodePermissions(1, 0, 0, 0, 0, 0, 0, 0)), 1);
    const auto path = Dir / (std::to_string(index++) + ".pdf");
    ASSERT_EQ(Pdf.SaveToFile(Wide(path)), 1);
    // Both passwords must open the file, as each is encoded and stored on its own.
    for (const std::string& password : {c.OwnerUTF8, c.UserUTF8}) {
      const TRunResult check = Qpdf(Cat("--check ", PasswordOption(password), " ", Quoted(path)));
      EXPECT_EQ(check.ExitCode, 0) << password << ": " << check.Output;
    }
    // The characters are not replaced by "?".
    const TRunResult replaced = Qpdf(Cat("--check --password=????? ", Quoted(path)));
    EXPECT_EQ(replaced.ExitCode, 2) << replaced.Output;
  }
}

TEST_F(FacadeSecurity, EncryptErrorsComeInTheirOrder) {
  const int32_t all = Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
  // Flips a flag and leaves the check byte as it was, which makes the value invalid in the way
  // that Encrypt reports with 102.
  const int32_t badCheck = all ^ 0x01;
  // An ASSERT inside these setup lambdas ends the lambda, not the test; the expected codes below
  // would then show that the setup did not take hold.
  const auto encrypted = [&] { ASSERT_EQ(Pdf.Encrypt(u"o", u"u", 1, all), 1); };
  const auto pdfA = [&] { ASSERT_EQ(Pdf.SetPDFAMode(2), 1); };
  const auto unknownHandler = [&] { GiveUnknownEncryption(Pdf); };
  const auto nothing = [] {};
  struct TCase {
    const char* Name;
    std::function<void()> Setup;
    std::u16string Owner;
    int32_t Strength;
    int32_t Permissions;
    int32_t Result;
    int32_t Code;
  };
  // Many rows hold several errors at once, and the code tells which check came first. The order is
  // PDF/A (601), already encrypted (103), strength (101), check byte (102), password (104). The
  // first row breaks strength, check byte and password together and still gives 601. The value 0
  // gives 102 because the check byte for no flags is not 0. A lone surrogate has no UTF-8 form,
  // hence 104 even for AES-256.
  const TCase cases[] = {
      {"PDF/A before everything", [&] { pdfA(); }, u"пароль", 9, badCheck, 0, 601},
      {"encrypted before the strength", encrypted, u"o", 4, badCheck, 0, 103},
      {"encrypting twice", encrypted, u"o", 1, all, 0, 103},
      {"unknown handler", unknownHandler, u"o", 1, all, 0, 103},
      {"strength above the range", nothing, u"пароль", 4, badCheck, 0, 101},
      {"strength below the range", nothing, u"o", -1, all, 0, 101},
      {"check byte before the password", nothing, u"пароль", 1, badCheck, 0, 102},
      {"zero permission value", nothing, u"o", 1, 0, 0, 102},
      {"unencodable password", nothing, u"пароль", 1, all, 0, 104},
      {"lone surrogate for AES-256", nothing, std::u16string(1, u'\xD800'), 3, all, 0, 104},
      {"empty passwords on a blank document", nothing, u"", 0, all, 1, 0},
      {"a document without pages",
       [&] {
         // Replaces the blank document by one with an empty page tree, since encryption must not
         // depend on a selected page.
         ASSERT_EQ(
             Pdf.LoadFromString(
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>"}), u""),
             1);
       },
       u"o", 3, all, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Pdf.NewDocument();
    c.Setup();
    // Read after Setup, because the starting status differs by row: 0 for an open document, 1
    // after encrypting, 2 for the unknown handler.
    const int32_t status = Pdf.EncryptionStatus();
    // An empty owner password goes with an empty user password, so that the row for empty
    // passwords really has both empty.
    EXPECT_EQ(Pdf.Encrypt(c.Owner, c.Owner.empty() ? u"" : u"user", c.Strength, c.Permissions), c.Result);
    EXPECT_EQ(Pdf.LastErrorCode(), c.Code);
    // A refusal changes nothing; a success protects the document.
    EXPECT_EQ(Pdf.EncryptionStatus(), c.Result == 1 ? 1 : status);
  }
}

TEST_F(FacadeSecurity, AESRaisesTheVersionAndTheRaiseOutlivesAFailure) {
  struct TCase {
    const char* Start;
    int32_t Strength;
    std::u16string Password;
    int32_t Result;
    const char16_t* Version;
  };
  // A version is raised to what the strength needs and not lowered: 1.7 with strength 2 stays 1.7.
  // The Cyrillic password fails for strength 2 only after the raise, so 1.6 remains. Strength 4 is
  // refused earlier and leaves 1.3 alone.
  const TCase cases[] = {
      {"1.4", 3, u"p", 1, u"1.7"}, {"1.4", 0, u"p", 1, u"1.4"}, {"1.4", 1, u"p", 1, u"1.4"},
      {"1.4", 2, u"p", 1, u"1.6"}, {"1.7", 2, u"p", 1, u"1.7"}, {"1.4", 2, u"пароль", 0, u"1.6"},
      {"1.3", 4, u"p", 0, u"1.3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Start);
    Pdf.NewDocument();
    // Widens the ASCII text to UTF-16 by copying exactly three characters, so each Start must have
    // the form "1.4".
    ASSERT_EQ(Pdf.SetInformation(0, std::u16string(c.Start, c.Start + 3)), 1);
    EXPECT_EQ(Pdf.Encrypt(c.Password, c.Password, c.Strength, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), c.Result);
    EXPECT_EQ(Pdf.GetInformation(0), c.Version);
  }
}

// ---------------------------------------------------------- the security report

TEST_F(FacadeSecurity, SecurityInfoOfADocumentWithoutEncryption) {
  // Items 0 to 13 are real ones. The answer 11 has two uses: it is the reply to an item outside
  // that range, and also the value of item 10, the encryption method, when there is none. A caller
  // cannot tell these apart by the number alone.
  const int32_t expected[] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 2, 2, 0, 11, 11};
  for (int32_t item = 0; item < 16; ++item) EXPECT_EQ(Pdf.SecurityInfo(item), expected[item]) << item;
  EXPECT_EQ(Pdf.SecurityInfo(-1), 11);
  EXPECT_EQ(Pdf.EncryptionStatus(), 0);
  EXPECT_EQ(Pdf.EncryptionStrength(), 0);
  EXPECT_EQ(Pdf.EncryptionAlgorithm(), 0);
  EXPECT_EQ(Pdf.GetEncryptionFingerprint(), u"");
}

TEST_F(FacadeSecurity, SecurityInfoOfEncryptedDocuments) {
  struct TCase {
    int32_t Strength;
    std::array<int, 8> Flags;
    std::u16string User;
    // Item 0 is the encrypted state, 1 and 2 tell whether a user and an owner password are set (3)
    // or not (2), 3 is printing, 4 to 9 are the other permissions with 6 for allowed and 5 for
    // refused, and 10 is the method.
    int32_t Items[14];
    int32_t StrengthBits;
    // 1 is RC4, 2 is AES with 128 bits and 3 is AES with 256 bits; an open document answers 0.
    int32_t Algorithm;
  };
  // Printing answers 4 for full quality, 10 for print without the full print flag, and 5 for none.
  // The second row sets all flags, yet items 7 to 9 answer 5, as revision 2 cannot express those
  // permissions. Items 11 and 12 are 2 and 3 in every row: whoever has just encrypted the document
  // counts as its owner.
  const TCase cases[] = {
      // Printing at full quality comes with every 40-bit permission to print.
      {0, {1, 0, 0, 0, 0, 0, 0, 0}, u"u", {1, 3, 3, 4, 5, 5, 5, 5, 5, 5, 7, 2, 3, 0}, 40, 1},
      {0, {1, 1, 1, 1, 1, 1, 1, 1}, u"", {1, 2, 3, 4, 6, 6, 6, 5, 5, 5, 7, 2, 3, 0}, 40, 1},
      {1, {1, 0, 0, 0, 0, 0, 0, 0}, u"u", {1, 3, 3, 10, 5, 5, 5, 5, 5, 5, 8, 2, 3, 0}, 128, 1},
      {1, {1, 1, 1, 1, 1, 1, 1, 1}, u"u", {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 8, 2, 3, 0}, 128, 1},
      {2, {0, 1, 0, 1, 1, 0, 1, 0}, u"u", {1, 3, 3, 5, 5, 6, 6, 6, 5, 6, 12, 2, 3, 0}, 128, 2},
      // AES-256 keeps the form, accessibility and assembly bits as well.
      {3, {1, 0, 1, 0, 1, 1, 1, 1}, u"u", {1, 3, 3, 4, 6, 5, 5, 6, 6, 6, 13, 2, 3, 0}, 256, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Strength);
    Pdf.NewDocument();
    ASSERT_EQ(Pdf.Encrypt(u"owner", c.User, c.Strength, Permissions(Pdf, c.Flags)), 1);
    for (int32_t item = 0; item < 14; ++item) EXPECT_EQ(Pdf.SecurityInfo(item), c.Items[item]) << "item " << item;
    // The first number past the last item gets the reply for unknown items, also when the document
    // is encrypted.
    EXPECT_EQ(Pdf.SecurityInfo(14), 11);
    EXPECT_EQ(Pdf.EncryptionStatus(), 1);
    EXPECT_EQ(Pdf.EncryptionStrength(), c.StrengthBits);
    EXPECT_EQ(Pdf.EncryptionAlgorithm(), c.Algorithm);
  }
}

TEST_F(FacadeSecurity, SecurityInfoTellsWhichPasswordOpenedTheFile) {
  ASSERT_EQ(Pdf.Encrypt(u"owner", u"user", 1, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  // The same bytes are loaded twice with different passwords, so any difference in the report
  // comes from the password.
  const std::string file = Pdf.SaveToString();
  ASSERT_EQ(Pdf.LoadFromString(file, u"user"), 1);
  // Item 11 stands for the user password and item 12 for the owner password; 3 marks the one that
  // opened the file and 2 the other.
  EXPECT_EQ(Pdf.SecurityInfo(11), 3);
  EXPECT_EQ(Pdf.SecurityInfo(12), 2);
  ASSERT_EQ(Pdf.LoadFromString(file, u"owner"), 1);
  EXPECT_EQ(Pdf.SecurityInfo(11), 2);
  EXPECT_EQ(Pdf.SecurityInfo(12), 3);
  EXPECT_EQ(Pdf.SecurityInfo(2), 3);
  // The report clears an earlier code.
  Pdf.Encrypt(u"o", u"u", 9, 0);
  // Strength 9 and permission value 0 are wrong as well, but the loaded document is already
  // encrypted, and that check comes first.
  ASSERT_EQ(Pdf.LastErrorCode(), 103);
  Pdf.SecurityInfo(0);
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
}

TEST_F(FacadeSecurity, AnUnknownSecurityHandlerAnswersNineForEveryItem) {
  GiveUnknownEncryption(Pdf);
  EXPECT_EQ(Pdf.EncryptionStatus(), 2);
  // Starts at -1 and runs past item 13 to show that the handler is checked before the item's
  // range: numbers that would otherwise give 11 give 9 here.
  for (int32_t item = -1; item < 16; ++item) EXPECT_EQ(Pdf.SecurityInfo(item), 9) << item;
  EXPECT_EQ(Pdf.Decrypt(), 0);
}

TEST_F(FacadeSecurity, DecryptRemovesTheProtectionOfALoadedDocument) {
  REQUIRE_TOOL("qpdf");
  DrawSample(Pdf);
  const auto plain = SaveChecked("plain.pdf");
  // Without protection there is nothing to remove, and the result is 0, not success.
  EXPECT_EQ(Pdf.Decrypt(), 0);
  ASSERT_EQ(Pdf.Encrypt(u"owner", u"user", 2, Pdf.EncodePermissions(0, 0, 0, 0, 0, 0, 0, 0)), 1);
  const std::string file = Pdf.SaveToString();
  // All permissions were refused at encryption, and still either password is enough to decrypt:
  // the user password works here just as the owner password does.
  for (const char16_t* password : {u"user", u"owner"}) {
    ASSERT_EQ(Pdf.LoadFromString(file, password), 1);
    EXPECT_EQ(Pdf.EncryptionStrength(), 128);
    EXPECT_EQ(Pdf.EncryptionAlgorithm(), 2);
    EXPECT_EQ(Pdf.Decrypt(), 1);
    EXPECT_EQ(Pdf.EncryptionStatus(), 0);
    // The date is set again after loading, so that this save can be compared with the plain file
    // without depending on when the test runs.
    ASSERT_EQ(Pdf.SetInformation(8, kFixedDate), 1);
    EXPECT_EQ(Pdf.SecurityInfo(0), 0);
    // The selected page was read again: drawing goes on where it was.
    EXPECT_EQ(Pdf.SelectedPage(), 1);
    const auto path = SaveChecked("decrypted.pdf");
    EXPECT_NE(Qpdf(Cat("--show-encryption ", Quoted(path))).Output.find("File is not encrypted"), std::string::npos);
    // The protection must go without a trace in the objects: drawing, title and dates have to
    // match the file that was saved before Encrypt.
    EXPECT_EQ(DecipheredObjects(path, ""), DecipheredObjects(plain, ""));
    EXPECT_EQ(Pdf.Decrypt(), 0);
  }
}

TEST_F(FacadeSecurity, AFingerprintCarriesTheEncryptionToAnotherDocument) {
  REQUIRE_TOOL("qpdf");
  ASSERT_EQ(Pdf.Encrypt(u"owner", u"user", 3, Pdf.EncodePermissions(1, 0, 0, 0, 0, 0, 0, 0)), 1);
  // Taken from the protected document; NewDocument below drops that document, so the text alone
  // has to carry what the second one needs.
  const std::u16string fingerprint = Pdf.GetEncryptionFingerprint();
  ASSERT_FALSE(fingerprint.empty());
  // An encrypted document refuses a fingerprint with the same code as a second Encrypt, even when
  // the fingerprint is its own.
  EXPECT_EQ(Pdf.EncryptWithFingerprint(fingerprint), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 103);
  Pdf.NewDocument();
  // A text that is no fingerprint is refused with result 0 but without an error code, so callers
  // must look at the result. The success that follows shows that the document was left
  // unprotected.
  EXPECT_EQ(Pdf.EncryptWithFingerprint(u"0123"), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  ASSERT_EQ(Pdf.EncryptWithFingerprint(fingerprint), 1);
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  const auto path = Dir / "out.pdf";
  ASSERT_EQ(Pdf.SaveToFile(Wide(path)), 1);
  // Neither password was given to the second document. That both of them open the file shows that
  // the fingerprint carries them along with strength and permissions.
  const std::string report = Qpdf(Cat("--show-encryption --password=owner ", Quoted(path))).Output;
  EXPECT_EQ(ListedValue(report, "R", " ="), "6") << report;
  EXPECT_EQ(ListedValue(report, "P", " ="), std::to_string(StandardP({1, 0, 0, 0, 0, 0, 0, 0}, 6)));
  EXPECT_EQ(Qpdf(Cat("--check --password=user ", Quoted(path))).ExitCode, 0);
}

// ------------------------------------------------------- document information

// The packet's values as ElementTree reads them, one "name=value" per line.
constexpr std::string_view kPacketReader = R"py(
import sys
import xml.etree.ElementTree as ET
ns = {"rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "dc": "http://purl.org/dc/elements/1.1/",
      "pdf": "http://ns.adobe.com/pdf/1.3/", "xmp": "http://ns.adobe.com/xap/1.0/"}
root = ET.fromstring(open(sys.argv[1], "rb").read())
def first(path):
    found = root.find(".//" + path, ns)
    return "" if found is None or found.text is None else found.text
values = {
    "Title": first("dc:title/rdf:Alt/rdf:li"),
    "Subject": first("dc:description/rdf:Alt/rdf:li"),
    "Author": first("dc:creator/*/rdf:li"),
    "Keywords": first("pdf:Keywords"),
    "Creator": first("xmp:CreatorTool"),
    "Producer": first("pdf:Producer"),
}
for key, value in values.items():
    sys.stdout.buffer.write((key + "=" + value + "\n").encode("utf-8"))
)py";

TEST_F(FacadeSecurity, InformationReachesPdfinfoAndTheXMPPacketAlike) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("/usr/bin/python3");
  struct TEntry {
    int32_t Key;
    const char* Name;
    std::u16string Value;
    std::string UTF8;
  };
  // The values mix scripts with parentheses, a backslash and commas, so that wrong encoding or
  // escaping in either the information dictionary or the XML shows up. Name is both the label
  // printed by pdfinfo and the one written by the Python reader.
  const TEntry entries[] = {
      {1, "Author", u"Zoë Ångström", "Zoë Ångström"},
      {2, "Title", u"Привет, мир (1)", "Привет, мир (1)"},
      {3, "Subject", u"日本語の件名 \\ back", "日本語の件名 \\ back"},
      {4, "Keywords", u"alpha, β, γ", "alpha, β, γ"},
      {5, "Creator", u"Folioforge", "Folioforge"},
      {6, "Producer", u"Ελληνικά producer", "Ελληνικά producer"},
  };
  for (const TEntry& entry : entries) EXPECT_EQ(Pdf.SetInformation(entry.Key, entry.Value), 1) << entry.Name;
  // All values are set before the first is read back, so an entry that overwrote another would be
  // noticed.
  for (const TEntry& entry : entries) EXPECT_EQ(Pdf.GetInformation(entry.Key), entry.Value) << entry.Name;
  const auto path = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo -enc UTF-8", Quoted(path)}));
  const std::string packet = RunOk(Shell({"pdfinfo -meta", Quoted(path)}));
  WriteFileBytes(Dir / "reader.py", std::string(kPacketReader));
  WriteFileBytes(Dir / "packet.xmp", packet);
  // The packet is parsed by Python's ElementTree, which rejects XML that is not well formed; a
  // plain text search would let that pass.
  const std::string xmp = RunOk(Shell({"/usr/bin/python3", Quoted(Dir / "reader.py"), Quoted(Dir / "packet.xmp")}));
  for (const TEntry& entry : entries) {
    // Both listings have one value per line and differ only in the separator, so the same lookup
    // serves them.
    EXPECT_EQ(ListedValue(info, entry.Name, ":"), entry.UTF8) << info;
    EXPECT_EQ(ListedValue(xmp, entry.Name, "="), entry.UTF8) << xmp;
  }
}

TEST_F(FacadeSecurity, SetInformationChecksItsKeyAndReportsTheRoundTrip) {
  struct TCase {
    int32_t Key;
    std::u16string Value;
    int32_t Result;
    int32_t Code;
    std::u16string ReadBack;
  };
  // The rows share one document and depend on their order. After the refusal of "1.8" the version
  // still reads 1.4, and after "1.5 " with its trailing space it is still the 1.3 of the row
  // before. Keys outside 0 to 8 give 202, while a refused value gives result 0 without a code.
  const TCase cases[] = {
      {0, u"1.8", 0, 0, u"1.4"},
      {0, u"1.3", 1, 0, u"1.3"},
      {0, u"1.5 ", 0, 0, u"1.3"},
      {0, u"1.7", 1, 0, u"1.7"},
      {9, u"x", 0, 202, u""},
      {-1, u"x", 0, 202, u""},
      {2, u"Title", 1, 0, u"Title"},
      {7, u"D:19991231235959Z", 1, 0, u"D:19991231235959Z"},
      // A lone surrogate does not survive the text-string round trip.
      {3, std::u16string(1, u'\xDC00'), 0, 0, std::u16string()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(Pdf.SetInformation(c.Key, c.Value), c.Result);
    EXPECT_EQ(Pdf.LastErrorCode(), c.Code);
    // An empty ReadBack means that there is nothing to compare, which keeps out the unknown keys
    // and the lone surrogate.
    if (c.Key >= 0 && c.Key <= 8 && !c.ReadBack.empty()) {
      EXPECT_EQ(Pdf.GetInformation(c.Key), c.ReadBack);
    }
  }
  EXPECT_EQ(Pdf.GetInformation(9), u"");
  // Title and dates have been set by now, but they are standard keys and do not count as custom
  // ones.
  EXPECT_EQ(Pdf.GetCustomKeys(1), u"");
  EXPECT_EQ(Pdf.GetInformation(0), u"1.7");
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
}

TEST_F(FacadeSecurity, AModDateSetByTheCallerSurvivesLaterSaves) {
  REQUIRE_TOOL("pdfinfo");
  ASSERT_EQ(Pdf.SetInformation(8, u"D:20200102030405Z"), 1);
  // The first save is there only to give the engine a chance to replace the date; the second file
  // is the one examined.
  SaveChecked();
  const auto path = SaveChecked();
  EXPECT_EQ(ListedValue(RunOk(Shell({"pdfinfo -isodates", Quoted(path)})), "ModDate", ":"), "2020-01-02T03:04:05Z");
}

TEST_F(FacadeSecurity, CustomInformationRefusesTheStandardKeysByTheirText) {
  REQUIRE_TOOL("pdfinfo");
  struct TCase {
    std::u16string Key;
    int32_t Result;
  };
  // "Auth" is not a standard key but a piece of "Author", and it is refused too, as are the empty
  // text and a Cyrillic key. "CreationDate" is accepted here although the key listing below leaves
  // it out.
  const TCase cases[] = {
      {u"Auth", 0},   {u"Title", 0},        {u"Producer", 0}, {u"", 0},       {u"Ключ", 0},
      {u"Client", 1}, {u"CreationDate", 1}, {u"Trapped", 1},  {u"Straße", 1},
  };
  for (const TCase& c : cases) {
    // The value contains its own key, so reading back the wrong entry would be noticed.
    EXPECT_EQ(Pdf.SetCustomInformation(c.Key, Joined(u"Ωmega ", c.Key)), c.Result) << c.Key.size();
    EXPECT_EQ(Pdf.GetCustomInformation(c.Key), c.Result == 1 ? Joined(u"Ωmega ", c.Key) : u"");
  }
  // The refused attempt to set "Title" must not have reached the real title.
  EXPECT_EQ(Pdf.GetInformation(2), u"");
  // The keys are quoted and separated by commas, with no comma at the end. The listing of catalog
  // keys differs in this and does end in one.
  EXPECT_EQ(Pdf.GetCustomKeys(1), u"\"Client\",\"Trapped\",\"Stra\u00DFe\"");
  // An unknown selector gives an empty text.
  EXPECT_EQ(Pdf.GetCustomKeys(3), u"");
  const auto path = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo -enc UTF-8 -custom", Quoted(path)}));
  EXPECT_EQ(ListedValue(info, "Client", ":"), "Ωmega Client") << info;
  // Any key may be removed, standard ones included.
  ASSERT_EQ(Pdf.SetInformation(2, u"T"), 1);
  EXPECT_EQ(Pdf.RemoveCustomInformation(u"Client"), 1);
  EXPECT_EQ(Pdf.RemoveCustomInformation(u"Title"), 1);
  // Removing a key that does not exist counts as success: the result tells that the entry is gone,
  // not that it was there.
  EXPECT_EQ(Pdf.RemoveCustomInformation(u"Missing"), 1);
  EXPECT_EQ(Pdf.GetCustomInformation(u"Client"), u"");
  EXPECT_EQ(Pdf.GetInformation(2), u"");
  EXPECT_EQ(Pdf.GetCustomKeys(1), u"\"Trapped\",\"Stra\u00DFe\"");
  // The engine keeps an encrypted document's entries: no success is claimed.
  ASSERT_EQ(Pdf.Encrypt(u"o", u"u", 1, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  EXPECT_EQ(Pdf.RemoveCustomInformation(u"Trapped"), 0);
  EXPECT_EQ(Pdf.GetCustomInformation(u"Trapped"), u"Ωmega Trapped");
}

TEST_F(FacadeSecurity, CatalogInformationRefusesTheStandardCatalogKeys) {
  REQUIRE_TOOL("qpdf");
  struct TCase {
    std::u16string Key;
    int32_t Result;
  };
  // As with the information keys, pieces of standard names are refused: "Need" is part of
  // "NeedsRendering", and "Page" is part of "Pages".
  const TCase cases[] = {
      {u"Page", 0}, {u"Pages", 0}, {u"Extensions", 0}, {u"NeedsRendering", 0}, {u"Need", 0},
      {u"", 0},     {u"Ключ", 0},  {u"MyKey", 1},      {u"Origin", 1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Pdf.SetCatalogInformation(c.Key, u"value €"), c.Result) << c.Key.size();
    EXPECT_EQ(Pdf.GetCatalogInformation(c.Key), c.Result == 1 ? u"value €" : u"");
  }
  // Every key is followed by a comma, the last one included. Code that splits this text has to
  // expect an empty piece at the end.
  EXPECT_EQ(Pdf.GetCustomKeys(2), u"\"MyKey\",\"Origin\",");
  const auto path = SaveChecked();
  const std::string json = Qpdf(Cat("--json=2 --json-key=qpdf ", Quoted(path))).Output;
  // In its JSON, qpdf puts "u:" before a text string it could decode, so this also proves the
  // encoding of the euro sign.
  EXPECT_NE(json.find("\"/MyKey\": \"u:value €\""), std::string::npos) << json;
  // An empty value removes the entry; an encrypted document is left alone.
  EXPECT_EQ(Pdf.SetCatalogInformation(u"Origin", u""), 1);
  EXPECT_EQ(Pdf.GetCustomKeys(2), u"\"MyKey\",");
  ASSERT_EQ(Pdf.Encrypt(u"o", u"u", 1, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  EXPECT_EQ(Pdf.SetCatalogInformation(u"MyKey", u"other"), 0);
  EXPECT_EQ(Pdf.GetCatalogInformation(u"MyKey"), u"value €");
}

TEST_F(FacadeSecurity, ACallersXMPPacketIsSavedAsGiven) {
  REQUIRE_TOOL("pdfinfo");
  // The packet uses dc:source, which none of the information keys tested here writes. If it
  // appears in the saved file, it came from the caller's packet and not from a newly built one.
  const std::u16string packet =
      u"<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      u"<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:source>Ключ é</dc:source>"
      u"</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  ASSERT_EQ(Pdf.SetInformation(2, u"Before"), 1);
  EXPECT_EQ(Pdf.SetDocumentMetadata(packet), 1);
  EXPECT_EQ(Pdf.GetDocumentMetadata(), packet);
  const auto path = SaveChecked();
  const std::string saved = RunOk(Shell({"pdfinfo -meta", Quoted(path)}));
  EXPECT_NE(saved.find("<dc:source>Ключ é</dc:source>"), std::string::npos) << saved;
  // Information set afterwards goes into the caller's packet.
  ASSERT_EQ(Pdf.SetInformation(2, u"After"), 1);
  const auto again = SaveChecked("again.pdf");
  const std::string updated = RunOk(Shell({"pdfinfo -meta", Quoted(again)}));
  // Both texts have to be there: the title must have been merged into the packet without losing
  // the caller's own element.
  EXPECT_NE(updated.find("Ключ é"), std::string::npos) << updated;
  EXPECT_NE(updated.find("After"), std::string::npos) << updated;
  // Nothing is stored in an encrypted document, and that is no success.
  ASSERT_EQ(Pdf.Encrypt(u"o", u"u", 0, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  EXPECT_EQ(Pdf.SetDocumentMetadata(u"<x/>"), 0);
}

TEST_F(FacadeSecurity, TaggedFlagAndUsageRightsOfALoadedDocument) {
  REQUIRE_TOOL("qpdf");
  EXPECT_EQ(Pdf.IsTaggedPDF(), 0);
  EXPECT_EQ(Pdf.RemoveUsageRights(), 0);
  // In this file object 4 is the MarkInfo dictionary and object 5 the signature that UR3 points
  // to. UR3 is the only entry of Perms.
  ASSERT_EQ(Pdf.LoadFromString(
                OnePagePDF("/MarkInfo 4 0 R /Perms << /UR3 5 0 R >>", {"<< /Marked true >>", "<< /Type /Sig >>"}), u""),
            1);
  EXPECT_EQ(Pdf.IsTaggedPDF(), 1);
  EXPECT_EQ(Pdf.RemoveUsageRights(), 1);
  const auto path = SaveChecked();
  const TRunResult json = Qpdf(Cat("--json=2 --json-key=qpdf ", Quoted(path)));
  // Once its last entry is gone, Perms itself is removed from the catalog, and that is why the
  // next call answers 0.
  EXPECT_EQ(json.Output.find("/Perms"), std::string::npos) << json.Output;
  EXPECT_NE(json.Output.find("\"/Marked\": true"), std::string::npos) << json.Output;
  EXPECT_EQ(Pdf.RemoveUsageRights(), 0);
  // Other entries of Perms stay.
  ASSERT_EQ(Pdf.LoadFromString(OnePagePDF("/Perms << /UR << >> /DocMDP 4 0 R >>", {"<< /Type /Sig >>"}), u""), 1);
  EXPECT_EQ(Pdf.RemoveUsageRights(), 1);
  // The usage rights are already gone, yet the answer is still 1, because DocMDP keeps Perms in
  // place. The result does not tell whether this call removed anything.
  EXPECT_EQ(Pdf.RemoveUsageRights(), 1);
}

// ------------------------------------------------------ viewer and page settings

TEST_F(FacadeSecurity, ViewerPreferencesByTheirOptionTable) {
  REQUIRE_TOOL("qpdf");
  struct TCase {
    int32_t Option;
    int32_t Value;
    const char* Written;  // as qpdf's JSON shows the entry
  };
  // Options 1 to 6 and 15 are switches, 7 to 14 choose a name by an index from 0, and 16 is a
  // number of copies. Reading an option that is not set also gives 0, so for options 2 and 13, set
  // to 0 here, only the saved file shows that the entry was written.
  const TCase cases[] = {
      {1, 1, "\"/HideToolbar\": true"},
      {2, 0, "\"/HideMenubar\": false"},
      {3, 1, "\"/HideWindowUI\": true"},
      {4, 1, "\"/FitWindow\": true"},
      {5, 1, "\"/CenterWindow\": true"},
      {6, 1, "\"/DisplayDocTitle\": true"},
      {7, 3, "\"/NonFullScreenPageMode\": \"/UseOC\""},
      {8, 1, "\"/Direction\": \"/R2L\""},
      {9, 4, "\"/ViewArea\": \"/ArtBox\""},
      {10, 1, "\"/ViewClip\": \"/CropBox\""},
      {11, 2, "\"/PrintArea\": \"/BleedBox\""},
      {12, 3, "\"/PrintClip\": \"/TrimBox\""},
      {13, 0, "\"/PrintScaling\": \"/None\""},
      {14, 2, "\"/Duplex\": \"/DuplexFlipLongEdge\""},
      {15, 1, "\"/PickTrayByPDFSize\": true"},
      {16, 3, "\"/NumCopies\": 3"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Pdf.GetViewerPreferences(c.Option), 0) << c.Option;
    EXPECT_EQ(Pdf.SetViewerPreferences(c.Option, c.Value), 1) << c.Option;
    EXPECT_EQ(Pdf.GetViewerPreferences(c.Option), c.Value) << c.Option;
  }
  // Most of these values lie just past the end of their option's range, such as 4 for option 7 and
  // 5 for option 9. The rest are a negative value, copy counts below 1, and option numbers outside
  // 1 to 16.
  const std::pair<int32_t, int32_t> refused[] = {{16, 0}, {16, -2}, {1, 2},  {15, -1}, {7, 4},  {8, 2},
                                                 {9, 5},  {13, 2},  {14, 3}, {0, 0},   {17, 1}, {-1, 0}};
  for (const auto& [option, value] : refused) EXPECT_EQ(Pdf.SetViewerPreferences(option, value), 0) << option;
  // The refused 0 and -2 must not have disturbed the 3 copies set before.
  EXPECT_EQ(Pdf.GetViewerPreferences(16), 3);
  EXPECT_EQ(Pdf.GetViewerPreferences(17), 0);
  const auto path = SaveChecked();
  const std::string json = Qpdf(Cat("--json=2 --json-key=qpdf ", Quoted(path))).Output;
  for (const TCase& c : cases) EXPECT_NE(json.find(c.Written), std::string::npos) << c.Written;
}

TEST_F(FacadeSecurity, PageModeAndLayoutWithTheirDefaults) {
  EXPECT_EQ(Pdf.GetPageMode(), 0);
  // 6 stands for no layout in the catalog, so a blank document answers 6 and not 0.
  EXPECT_EQ(Pdf.GetPageLayout(), 6);
  for (int32_t mode = 0; mode < 6; ++mode) {
    EXPECT_EQ(Pdf.SetPageMode(mode), 1);
    EXPECT_EQ(Pdf.GetPageMode(), mode);
  }
  // An unknown number is not refused: the call succeeds and the setting becomes 0. For the layout
  // this differs from the 6 of a document without one.
  EXPECT_EQ(Pdf.SetPageMode(9), 1);
  EXPECT_EQ(Pdf.GetPageMode(), 0);
  EXPECT_EQ(Pdf.SetPageLayout(9), 1);
  EXPECT_EQ(Pdf.GetPageLayout(), 0);
  EXPECT_EQ(Pdf.SetPageLayout(3), 1);
  EXPECT_EQ(Pdf.GetPageLayout(), 3);
  EXPECT_EQ(Pdf.GetInformation(0), u"1.4");
  // Two-page layouts need PDF 1.5.
  EXPECT_EQ(Pdf.SetPageLayout(4), 1);
  EXPECT_EQ(Pdf.GetInformation(0), u"1.5");
  ASSERT_EQ(Pdf.SetInformation(0, u"1.7"), 1);
  EXPECT_EQ(Pdf.SetPageLayout(5), 1);
  // The layout raises an older version but leaves a newer one as it is.
  EXPECT_EQ(Pdf.GetInformation(0), u"1.7");
  EXPECT_EQ(Pdf.SetPageLayout(6), 1);
  EXPECT_EQ(Pdf.GetPageLayout(), 6);
  EXPECT_EQ(Pdf.GetCustomKeys(2), u"");
  // A page mode given through a reference is not read as a mode.
  ASSERT_EQ(Pdf.LoadFromString(OnePagePDF("/PageMode 4 0 R /PageLayout /Unknown", {"/FullScreen"}), u""), 1);
  EXPECT_EQ(Pdf.GetPageMode(), 0);
  // A layout name that is not known reads like a missing layout.
  EXPECT_EQ(Pdf.GetPageLayout(), 6);
}

TEST_F(FacadeSecurity, PageLabelsOfRangesAndTheirStyles) {
  REQUIRE_TOOL("qpdf");
  // A new document already has one page, which makes twelve.
  Pdf.NewPages(11);
  ASSERT_EQ(Pdf.PageCount(), 12);
  EXPECT_EQ(Pdf.GetPageLabel(7), u"7");
  // Style 6 is one past the last, -1 is below the first, and page numbers start at 1. None of the
  // three calls may leave a range behind, as the next label shows.
  EXPECT_EQ(Pdf.AddPageLabels(1, 6, 0, u"x"), 0);
  EXPECT_EQ(Pdf.AddPageLabels(1, -1, 0, u"x"), 0);
  EXPECT_EQ(Pdf.AddPageLabels(0, 1, 0, u"x"), 0);
  EXPECT_EQ(Pdf.GetPageLabel(7), u"7");
  // The arguments are first page, style, first number and prefix. The ranges are added in the
  // order 10, 1, 5 to show that the tree is kept sorted, and a first number of 0 starts counting
  // at 1, hence "App-A".
  EXPECT_EQ(Pdf.AddPageLabels(10, 4, 0, u"App-"), 1);
  EXPECT_EQ(Pdf.AddPageLabels(1, 3, 0, u""), 1);
  EXPECT_EQ(Pdf.AddPageLabels(5, 1, 0, u""), 1);
  const std::u16string labels[] = {u"i", u"ii", u"iii", u"iv",    u"1",     u"2",
                                   u"3", u"4",  u"5",   u"App-A", u"App-B", u"App-C"};
  for (int32_t page = 1; page <= 12; ++page) EXPECT_EQ(Pdf.GetPageLabel(page), labels[page - 1]) << page;
  // A range starting at the same page replaces the earlier one.
  EXPECT_EQ(Pdf.AddPageLabels(5, 2, 4, u"Ч-"), 1);
  // The new range counts from 4, so page 5 is IV and page 9 is 4 + 4 = 8, or VIII. It ends where
  // the range of page 10 begins.
  EXPECT_EQ(Pdf.GetPageLabel(5), u"Ч-IV");
  EXPECT_EQ(Pdf.GetPageLabel(9), u"Ч-VIII");
  EXPECT_EQ(Pdf.AddPageLabels(5, 0, 0, u"Cover"), 1);
  // Style 0 writes no number, so every page of the range has the bare prefix as its label.
  EXPECT_EQ(Pdf.GetPageLabel(6), u"Cover");
  EXPECT_EQ(Pdf.AddPageLabels(5, 5, 27, u""), 1);
  // After z the letter is repeated instead of counted on: 27 is "aa" and 28 is "bb", not "ab".
  EXPECT_EQ(Pdf.GetPageLabel(5), u"aa");
  EXPECT_EQ(Pdf.GetPageLabel(6), u"bb");
  const auto path = SaveChecked();
  // qpdf reads the number tree: keys in order, each with its dictionary.
  const std::string json = Qpdf(Cat("--json=2 --json-key=pagelabels ", Quoted(path))).Output;
  const std::regex index(R"("index": ([0-9]+))");
  std::vector<std::string> starts;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), index); it != std::sregex_iterator(); ++it)
    starts.push_back((*it)[1].str());
  // The tree counts pages from 0, so pages 1, 5 and 10 become 0, 4 and 9. Page 5 was labelled four
  // times and still has a single entry.
  EXPECT_EQ(starts, (std::vector<std::string>{"0", "4", "9"})) << json;
  EXPECT_NE(json.find("\"/St\": 27"), std::string::npos) << json;
  EXPECT_EQ(Pdf.ClearPageLabels(), 1);
  EXPECT_EQ(Pdf.GetPageLabel(12), u"12");
}

TEST_F(FacadeSecurity, PageLabelsOfLoadedTreesAndExtremeNumbers) {
  struct TCase {
    const char* Name;
    // Becomes object 4, so the strings in More follow as object 5 and up, which is what the Kids
    // entries refer to.
    std::string Labels;  // object 4, the PageLabels tree
    std::vector<std::string> More;
    int32_t Page;
    std::u16string Label;
  };
  // Letters repeat in blocks of 26: 53 is 2 * 26 + 1, which gives "a" three times. In the "kids"
  // row the root's own Nums is passed over in favour of its child. A tree whose kids lead back to
  // itself must end with an empty label and not loop. When the first range starts at the third
  // page, page 1 has an empty label, not its number.
  const TCase cases[] = {
      {"before the first range", "<< /Nums [ 2 << /S /D >> ] >>", {}, 1, u""},
      {"roman thousands", "<< /Nums [ 0 << /S /R /St 3999 >> ] >>", {}, 1, u"MMMCMXCIX"},
      {"twelve thousand", "<< /Nums [ 0 << /S /R /St 12000 >> ] >>", {}, 1, u"MMMMMMMMMMMM"},
      {"letters past Z", "<< /Nums [ 0 << /S /a /St 53 >> ] >>", {}, 1, u"aaa"},
      // Numbers no style can write in reasonable room are written in digits.
      {"huge letters", "<< /Nums [ 0 << /S /A /St 2000000000 >> ] >>", {}, 1, u"2000000000"},
      {"huge roman", "<< /Nums [ 0 << /S /r /St 100000 >> ] >>", {}, 1, u"100000"},
      {"zero roman", "<< /Nums [ 0 << /S /R /St 0 >> ] >>", {}, 1, u"0"},
      {"unknown style keeps the earlier label", "<< /Nums [ 0 << /S /D >> 0 << /S /Q >> ] >>", {}, 1, u"1"},
      {"kids",
       "<< /Kids [ 5 0 R ] /Nums [ 0 << /S /R >> ] >>",
       {"<< /Nums [ 0 << /P (k) /S /D /St 7 >> ] >>"},
       1,
       u"k7"},
      {"a cycle of kids", "<< /Kids [ 5 0 R ] >>", {"<< /Kids [ 4 0 R 5 0 R ] >>"}, 1, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> objects = {c.Labels};
    objects.insert(objects.end(), c.More.begin(), c.More.end());
    ASSERT_EQ(Pdf.LoadFromString(OnePagePDF("/PageLabels 4 0 R", objects), u""), 1);
    EXPECT_EQ(Pdf.GetPageLabel(c.Page), c.Label);
  }
  // Entries added to a tree with Kids go to its root, which labels ignore.
  ASSERT_EQ(Pdf.LoadFromString(
                OnePagePDF("/PageLabels 4 0 R", {"<< /Kids [ 5 0 R ] >>", "<< /Nums [ 0 << /S /D >> ] >>"}), u""),
            1);
  EXPECT_EQ(Pdf.AddPageLabels(1, 4, 0, u""), 1);
  // Style 4 would have given "A"; the "1" still comes from the child node.
  EXPECT_EQ(Pdf.GetPageLabel(1), u"1");
}

// ----------------------------------------------------------- the road driver

// The road driver beside this test binary (bench/ next to tests/ in the
// build folder); empty when this build has no benchmarks at all.
std::filesystem::path RoadDriver() {
  // /proc/self/exe is a Linux feature; it gives the real path of this test program whatever the
  // working directory is.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path bench = self.parent_path().parent_path() / "bench";
  // Only the folder is checked here. The caller can thus tell a build without benchmarks, which
  // skips the test, from one where the driver itself is missing, which fails it.
  return std::filesystem::is_directory(bench) ? bench / "facade_road" : std::filesystem::path();
}

TEST(FacadeRoadDriver, EncryptsAndTitlesTheWholeRoad) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL(kConvert);
  REQUIRE_TOOL("cjpeg");
  const std::filesystem::path driver = RoadDriver();
  if (driver.empty()) GTEST_SKIP() << "this build was configured without the benchmarks (FOLIO_BENCH=OFF)";
  ASSERT_TRUE(std::filesystem::exists(driver)) << driver;
  TTempDir dir;
  // Two images make two pages, which is the page count expected from pdfinfo below.
  const std::string first = MakeJPEG(dir, "first", 60, 40, 3);
  const std::string second = MakeJPEG(dir, "second", 40, 60, 4);
  struct TCase {
    const char* Strength;
    const char* Revision;
    const char* Version;
  };
  const TCase cases[] = {
      {"pes40bit", "2", "1.4"}, {"pes128RC4", "3", "1.4"}, {"pes128AES", "4", "1.6"}, {"pes256AES", "6", "1.7"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Strength);
    const std::filesystem::path out = dir / Cat(c.Strength, ".pdf");
    // Title and owner password contain spaces, parentheses and letters outside ASCII, so they also
    // test how the driver reads its UTF-8 arguments.
    RunOk(Shell({Quoted(driver), "--title", ShellQuote("Дорога (road) é"), "--encrypt", c.Strength, "--user U1",
                 "--owner", ShellQuote("Ö 2"), Quoted(out), ShellQuote(first), ShellQuote(second)}));
    const std::string report = Qpdf(Cat("--show-encryption ", PasswordOption("Ö 2"), " ", Quoted(out))).Output;
    EXPECT_EQ(ListedValue(report, "R", " ="), c.Revision) << report;
    // The driver grants all permissions: 0xFFFFF0C0 with the eight permission bits added is
    // 0xFFFFFFFC, or -4, for each of these revisions.
    EXPECT_EQ(ListedValue(report, "P", " ="), "-4") << report;
    // Revision is a plain char pointer, so comparing it directly would compare addresses; the
    // string_view compares the text.
    if (std::string_view(c.Revision) != "6") {
      EXPECT_EQ(ListedValue(report, "User password", " ="), "U1") << report;
    }
    EXPECT_EQ(Qpdf(Cat("--check --password=U1 ", Quoted(out))).ExitCode, 0);
    EXPECT_EQ(Qpdf(Cat("--check --password=U2 ", Quoted(out))).ExitCode, 2);
    const std::string info = RunOk(Shell({"pdfinfo -enc UTF-8 -upw U1", Quoted(out)}));
    EXPECT_EQ(ListedValue(info, "Title", ":"), "Дорога (road) é");
    EXPECT_EQ(ListedValue(info, "Pages", ":"), "2");
    EXPECT_EQ(ListedValue(info, "PDF version", ":"), c.Version);
    EXPECT_EQ(ListedValue(info, "Encrypted", ":").substr(0, 3), "yes");
  }
  // Without --encrypt the road stays open.
  const std::filesystem::path open = dir / "open.pdf";
  RunOk(Shell({Quoted(driver), "--title T", Quoted(open), ShellQuote(first)}));
  EXPECT_NE(Qpdf(Cat("--show-encryption ", Quoted(open))).Output.find("File is not encrypted"), std::string::npos);
  // A strength name the driver does not know must end in a failure code, so that a typing error
  // cannot quietly produce an open file.
  EXPECT_NE(RunCommand(Shell({Quoted(driver), "--encrypt pes512 --user a --owner b", Quoted(open), ShellQuote(first)}))
                .ExitCode,
            0);
}

}  // namespace
}  // namespace folio::pdf::test

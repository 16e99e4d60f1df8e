/*
 * Checks how TSmartPDFInfo opens encrypted PDF files and what it reports about them: accepted
 * passwords, security codes, document information and the names of blank signature fields. A test
 * makes or borrows a file, opens it through a reader, and builds the info object over that reader,
 * with the password given at creation or set afterwards. Many expected answers come from running
 * qpdf or pdfinfo on the same file; the others are literal codes and names. Files made in the
 * fixtures' folder share it, so each needs a name of its own there, while the signature test
 * writes to a temporary directory.
 */
#include <cstring>
#include <map>

#include "pdf/direct/SmartSecurity.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TSmartPDFEncrypted;
using folio::pdf::TSmartPDFErrorCode;
using folio::pdf::TSmartPDFInfo;

// Whether qpdf opens the file with that password.
bool QpdfTakesPassword(const std::filesystem::path& File, const std::string& Password) {
  // qpdf exits with 2 on errors, a refused password among them, and with 3 when it only has
  // warnings, so a file that opens with warnings still counts as opened.
  return RunCommand(Cat("qpdf --password=", ShellQuote(Password), " --check ", ShellQuote(File.string()))).ExitCode !=
         2;
}

// Our answer for a password given as characters.
bool WeOpen(TSmartPDFInfo& Info, const std::u16string& Password) {
  // A password that yields no encoded bytes counts as refused, and CheckPassword is then not
  // called.
  const std::optional<std::string> bytes = Info.EncodedPassword(Password);
  return bytes && Info.CheckPassword(*bytes);
}

// Tries four passwords on each file along two routes, CheckPassword on an existing info object and
// bytes handed over at creation, and expects both to match qpdf's verdict.
TEST(SmartSecurityTest, CheckPasswordAgreesWithQpdf) {
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Encrypted.empty());
  // Non-ASCII passwords: PDFDocEncoding for revisions 2 to 4, UTF-8 after.
  struct TExtra {
    const char* Name;
    const char* Arguments;
    // User and Owner repeat the passwords written inside Arguments. The two must change together,
    // since the loop below tries these fields and not what qpdf was told.
    const char* User;
    const char* Owner;
  };
  static constexpr TExtra kExtras[] = {
      {"latin3", "--allow-weak-crypto --encrypt héllo ÖWNER 128 --use-aes=n --", "héllo", "ÖWNER"},
      {"latin4", "--encrypt héllo ÖWNER 128 --use-aes=y --", "héllo", "ÖWNER"},
      {"cyrillic6", "--encrypt пароль владелец 256 --", "пароль", "владелец"},
      {"emptyuser6", "--encrypt '' owner 256 --", "", "owner"},
      {"emptyuser2", "--allow-weak-crypto --encrypt '' owner 40 --", "", "owner"},
  };
  // A copy, because the made files are appended to it and the fixtures are a shared constant
  // object.
  std::vector<TDirectFixture> files = fixtures.Encrypted;
  for (const TExtra& extra : kExtras) {
    const auto path = fixtures.Folder() / Cat(extra.Name, ".pdf");
    ASSERT_EQ(RunCommand(Cat("qpdf ", extra.Arguments, " ", ShellQuote(fixtures.PlainPath("gs").string()), " ",
                             ShellQuote(path.string())))
                  .ExitCode,
              0)
        << extra.Name;
    files.push_back({extra.Name, path, extra.User, extra.Owner, 0});
  }
  for (const TDirectFixture& fixture : files) {
    auto over = ReaderOfFile(fixture.Path);
    ASSERT_EQ(over->Reader.ErrorCode(), TSmartPDFErrorCode::ecNone) << fixture.Name;
    // Created without a password, yet the state expected next is spEncrypted for every file,
    // including those whose empty user password would open them.
    TSmartPDFInfo info(over->Reader, {}, false);
    EXPECT_EQ(info.Encrypted(), TSmartPDFEncrypted::spEncrypted) << fixture.Name;
    // One info object takes all four in turn, so a refused password must not spoil the next check.
    // For the files with an empty user password, the first and last entries are the same.
    for (const std::string& password : {fixture.User, fixture.Owner, std::string("wrong"), std::string()}) {
      const bool qpdf = QpdfTakesPassword(fixture.Path, password);
      EXPECT_EQ(WeOpen(info, folio::NativePathToWide(password)), qpdf)
          << fixture.Name << " with \"" << password << "\"";
      // Given at creation, the password is accepted exactly as qpdf takes
      // it, the empty user password included.
      const std::optional<std::string> bytes = info.EncodedPassword(folio::NativePathToWide(password));
      // Fatal rather than an expectation, because the next line dereferences the bytes.
      ASSERT_TRUE(bytes) << fixture.Name;
      TSmartPDFInfo given(over->Reader, *bytes, false);
      EXPECT_EQ(given.GetCrypt().PasswordAccepted(), qpdf) << fixture.Name << " with \"" << password << "\"";
    }
    // Holds without asking qpdf, so the test can't pass merely by both sides refusing everything.
    // It also comes after a wrong and an empty password were tried on the same object.
    EXPECT_TRUE(WeOpen(info, folio::NativePathToWide(fixture.Owner))) << fixture.Name;
  }
}

TEST(SmartSecurityTest, SecurityInfoAgreesWithQpdfShowEncryption) {
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  // The "gs" plain fixture is the input of every qpdf run below.
  ASSERT_FALSE(fixtures.Plain.empty());
  struct TCase {
    const char* Name;
    const char* Arguments;
    int Method;  // item 10
  };
  // The cases vary the key length, the cipher and the permissions. Item 10 is expected to be 8 for
  // 128 bits without AES, 12 for 128 bits with AES and 13 for 256 bits.
  static constexpr TCase kCases[] = {
      {"p3", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --print=low --modify=annotate --extract=n --",
       8},
      {"p3full", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", 8},
      {"p4", "--encrypt user owner 128 --use-aes=y --print=none --modify=form --accessibility=n --", 12},
      {"p4asm", "--encrypt user owner 128 --use-aes=y --modify=assembly --", 12},
      {"p6", "--encrypt user owner 256 --print=full --modify=none --extract=y --assemble=n --", 13},
      {"p6low", "--encrypt user owner 256 --print=low --annotate=n --form=y --", 13},
  };
  for (const TCase& c : kCases) {
    const auto path = fixtures.Folder() / Cat(c.Name, ".pdf");
    ASSERT_EQ(RunCommand(Cat("qpdf ", c.Arguments, " ", ShellQuote(fixtures.PlainPath("gs").string()), " ",
                             ShellQuote(path.string())))
                  .ExitCode,
              0)
        << c.Name;
    std::map<std::string, bool> qpdf = QpdfPermissions(path);
    // The checks below read exactly eight names with operator[], which would insert false for a
    // missing one and make it look like a refused permission. The size is therefore checked before
    // the first lookup.
    ASSERT_EQ(qpdf.size(), 8u) << c.Name;
    auto over = ReaderOfFile(path);
    TSmartPDFInfo info(over->Reader, "user", false);
    // std::stoi throws when the item's text doesn't begin with a number, which fails the test too.
    const auto item = [&](int Item) { return std::stoi(info.SecurityInfo(Item)); };
    const auto code = [](bool Allowed) { return Allowed ? 6 : 5; };
    EXPECT_EQ(item(0), 1) << c.Name;
    EXPECT_EQ(item(1), 3) << c.Name;  // the empty password opens nothing
    EXPECT_EQ(item(2), 3) << c.Name;
    // Printing has three outcomes: 5 when refused, 4 when full, 10 when only low resolution is
    // allowed. So "p4" with --print=none gives 5, "p3full" gives 4, and "p6low" with --print=low
    // gives 10.
    EXPECT_EQ(item(3), !qpdf["print low resolution"] ? 5 : (qpdf["print high resolution"] ? 4 : 10)) << c.Name;
    EXPECT_EQ(item(4), code(qpdf["modify other"])) << c.Name;
    EXPECT_EQ(item(5), code(qpdf["extract for any purpose"])) << c.Name;
    EXPECT_EQ(item(6), code(qpdf["modify annotations"])) << c.Name;
    EXPECT_EQ(item(7), code(qpdf["modify forms"])) << c.Name;
    EXPECT_EQ(item(8), code(qpdf["extract for accessibility"])) << c.Name;
    EXPECT_EQ(item(9), code(qpdf["modify document assembly"])) << c.Name;
    // Taken from the case table, since qpdf's map is used here only for permissions.
    EXPECT_EQ(item(10), c.Method) << c.Name;
    EXPECT_EQ(item(11), 3) << c.Name;  // "user" is the user password
    EXPECT_EQ(item(12), 2) << c.Name;
    EXPECT_EQ(item(13), 0) << c.Name;
  }
}

// Pins the whole row of codes, items 0 to 14, so a change to any single item shows up.
TEST(SmartSecurityTest, SecurityInfoCodesOfPlainUnknownAndFortyBitFiles) {
  const auto items = [](TSmartPDFInfo& Info) {
    std::vector<int> codes;
    for (int i = 0; i <= 14; ++i) codes.push_back(std::stoi(Info.SecurityInfo(i)));
    return codes;
  };
  {
    TReaderOver over(HandMadePDF({"<< /Type /Catalog >>"}));
    TSmartPDFInfo info(over.Reader, {}, false);
    EXPECT_EQ(info.Encrypted(), TSmartPDFEncrypted::spDecrypted);
    // A file without encryption accepts the empty password and refuses "x".
    EXPECT_TRUE(info.CheckPassword(""));
    EXPECT_FALSE(info.CheckPassword("x"));
    EXPECT_EQ(items(info), (std::vector<int>{0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 11, 11, 11, 11}));
  }
  {
    // The encryption dictionary names the Standard filter and revision 2 but has no O, U or P
    // entry, and the file is expected to count as unknown encryption.
    TReaderOver over(HandMadePDF({"<< /Type /Catalog >>", "<< /Filter /Standard /R 2 >>"}, "/Encrypt 2 0 R"));
    TSmartPDFInfo info(over.Reader, {}, false);
    EXPECT_EQ(info.Encrypted(), TSmartPDFEncrypted::spUnknownEncryption);
    // Parentheses matter here: this is fifteen nines, one for each item, while braces would make a
    // vector of the two numbers 15 and 9.
    EXPECT_EQ(items(info), std::vector<int>(15, 9));
  }
  // Placed after the two handmade files, so their checks run before qpdf is required.
  REQUIRE_TOOL("qpdf");
  // Printing only, 40 bits: item 3 is 4 and the extra permissions are refused.
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  const auto path = fixtures.Folder() / "print40.pdf";
  ASSERT_EQ(RunCommand(Cat("qpdf --allow-weak-crypto --encrypt user owner 40 --modify=n --extract=n --annotate=n -- ",
                           ShellQuote(fixtures.PlainPath("gs").string()), " ", ShellQuote(path.string())))
                .ExitCode,
            0);
  auto over = ReaderOfFile(path);
  // Opened with the owner password: item 2 says so, as item 12 does.
  TSmartPDFInfo info(over->Reader, "owner", false);
  // The permissions in items 4 to 9 stay 5 although the owner password opened the file: the codes
  // tell what the file grants, not what this opener may do.
  EXPECT_EQ(items(info), (std::vector<int>{1, 3, 2, 4, 5, 5, 5, 5, 5, 5, 7, 2, 3, 0, 11}));
  TSmartPDFInfo byUser(over->Reader, "user", false);
  // Differs from the owner's row in three places: item 2 turns from 2 to 3, and items 11 and 12
  // swap their 2 and 3.
  EXPECT_EQ(items(byUser), (std::vector<int>{1, 3, 3, 4, 5, 5, 5, 5, 5, 5, 7, 3, 2, 0, 11}));
}

TEST(SmartSecurityTest, InformationAndMetadataReadAsPopplerShowsThem) {
  REQUIRE_TOOL("pdfinfo");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  // Without this, an empty fixture list would let the loop pass with nothing checked.
  ASSERT_FALSE(fixtures.Encrypted.empty());
  for (const TDirectFixture& fixture : fixtures.Encrypted) {
    const std::string shown = RunCommand(Cat("pdfinfo -upw user ", ShellQuote(fixture.Path.string()))).Output;
    const size_t at = shown.find("Producer:");
    ASSERT_NE(at, std::string::npos) << fixture.Name;
    // Skips the nine characters of "Producer:" and the padding after them; the value then runs to
    // the end of its line. An empty value stops at the newline and gives an empty string.
    const size_t start = shown.find_first_not_of(' ', at + 9);
    const std::string producer = shown.substr(start, shown.find('\n', start) - start);
    auto over = ReaderOfFile(fixture.Path);
    TSmartPDFInfo info(over->Reader, {}, false);
    // Here the password is set after creation, unlike in the tests above that hand it to the
    // constructor.
    info.SetPassword("user");
    // Twice: reading leaves the cached value as it was.
    EXPECT_EQ(folio::WidePathToNative(info.GetInfoValue("Producer")), producer) << fixture.Name;
    EXPECT_EQ(folio::WidePathToNative(info.GetInfoValue("Producer")), producer) << fixture.Name;
    // Ghostscript writes an XMP packet, enciphered or (cleartext-metadata) not.
    EXPECT_EQ(info.GetMetadata().rfind("<?xpacket", 0), 0u) << fixture.Name;
    EXPECT_EQ(info.PageCount(), 2) << fixture.Name;
  }
}

}  // namespace
}  // namespace folio::test

namespace folio::test {
namespace {

// A form of signature fields: blank (4, 8 with a UTF-16 name, 10 under
// parent 9), signed by reference (5) and directly (6), a text field (7), a
// link annotation (11) and a direct dictionary in Fields.
std::vector<std::string> SignatureForm() {
  // A body's place in this list is its object number, counted from 1, so inserting one shifts
  // every reference to those after it. Object 10 stands in Fields itself, while its parent 9 is
  // reached only through /Parent.
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 10 0 R 11 0 R "
      "<< /FT /Sig /T (Direct) >>] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 10 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [0 0 50 20] /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signed) /V 12 0 R /Rect [0 30 50 50] /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Inline) /V << /Type /Sig >> /Rect [0 60 50 80] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (x) /Rect [0 90 50 110] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T <FEFF00C4007000660065006C> /Rect [60 0 110 20] /P 3 0 R >>",
      "<< /T (Group) /Kids [10 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /Parent 9 0 R /T (Witness) /Rect [60 30 110 50] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Link /FT /Sig /T (Link) /Rect [60 60 110 80] >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> /ByteRange [0 0 0 0] >>",
  };
}

// What GetBlankSignatureNames appends to a list of one item.
std::vector<std::string> BlankSignatureNames(folio::pdf::TSmartPDFReader& Reader, const std::string& Password) {
  TSmartPDFInfo info(Reader, {}, false);
  info.SetPassword(Password);
  info.GetBasic();
  folio::pdf::TTarnwickStringList names;
  // An entry already in the list shows that the names are appended and nothing before them is
  // replaced or cleared.
  names.Add("kept");
  info.GetBlankSignatureNames(names);
  EXPECT_EQ(names.GetString(0), "kept");
  std::vector<std::string> appended;
  // Starts at 1 to leave out "kept", so the first string returned is the count that precedes the
  // names.
  for (int32_t i = 1; i < names.Count(); ++i) appended.push_back(names.GetString(i));
  return appended;
}

TEST(SmartSecurityTest, BlankSignatureNamesPlainAndEncrypted) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::filesystem::path plain = dir / "form.pdf";
  WriteFileBytes(plain, HandMadePDF(SignatureForm()));
  // qpdf sees the same unsigned signature fields.
  const std::string json = RunCommand("qpdf --json --json-key=acroform " + ShellQuote(plain.string())).Output;
  for (const char* name : {"\"fullname\": \"Approval\"", "\"fullname\": \"Group.Witness\""})
    EXPECT_NE(json.find(name), std::string::npos) << json;
  // The leading "3" is the number of names. The UTF-16 name comes back as UTF-8, 00C4 becoming C3
  // 84, and "Group.Witness" joins the parent's name and the field's with a dot. Signed, Inline,
  // Name, Link and Direct are left out.
  const std::vector<std::string> expected = {"3", "Approval", "\xC3\x84pfel", "Group.Witness"};

  struct TCase {
    const char* Name;
    const char* Encryption;  // qpdf's arguments, empty for the plain file
  };
  // All four files must give the same list. Encryption enciphers the field names as strings,
  // except where object streams hold the fields, as there the stream is enciphered as a whole.
  for (const TCase& c :
       {TCase{"plain", ""},
        TCase{"AES-128 in object streams", "--encrypt user owner 128 --use-aes=y -- --object-streams=generate"},
        TCase{"RC4-128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --"},
        TCase{"AES-256", "--encrypt user owner 256 --"}}) {
    std::filesystem::path file = plain;
    if (*c.Encryption) {
      // Each encrypted case overwrites the same file; the reader of the previous pass is destroyed
      // by then.
      file = dir / "encrypted.pdf";
      ASSERT_EQ(RunCommand(Cat("qpdf ", c.Encryption, " ", ShellQuote(plain.string()), " ", ShellQuote(file.string())))
                    .ExitCode,
                0)
          << c.Name;
    }
    auto over = ReaderOfFile(file);
    EXPECT_EQ(BlankSignatureNames(over->Reader, *c.Encryption ? "user" : ""), expected) << c.Name;
  }

  // No form, a cycle of parents, a Fields array that is no array.
  for (const std::string& catalog : {std::string("<< /Type /Catalog /Pages 2 0 R >>"),
                                     std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 4 0 R >> >>")}) {
    // Object 4 is a dictionary, so the second catalog's Fields leads to no array. Both catalogs
    // still append the count, "0", and nothing after it.
    TReaderOver over(HandMadePDF({catalog, "<< /Type /Pages /Kids [] /Count 0 >>", "null", "<< /FT /Sig >>"}));
    EXPECT_EQ(BlankSignatureNames(over.Reader, ""), std::vector<std::string>{"0"}) << catalog;
  }
  TReaderOver cyclic(HandMadePDF({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>",
                                  "<< /Type /Pages /Kids [] /Count 0 >>", "<< /FT /Sig /T (a) /Parent 4 0 R >>",
                                  "<< /T (b) /Parent 3 0 R >>"}));
  // Objects 3 and 4 name each other as parent. The climb from 3 takes "a", then "b", and must stop
  // on coming back to 3, which gives "b.a" once.
  EXPECT_EQ(BlankSignatureNames(cyclic.Reader, ""), (std::vector<std::string>{"1", "b.a"}));
}

}  // namespace
}  // namespace folio::test

// Opening encrypted files: qpdf-made files of revisions 2 to 6 open with the
// user, the owner and (where set) the empty password, with qpdf's file key
// and permissions, and decipher to the objects qpdf deciphers; metadata left
// plain stays plain; keys of unusual lengths, long AES-256 passwords, Perms,
// the page tree's eager deciphering; hostile Encrypt dictionaries end with a
// clear result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/AES.h"
#include "pdf/core/Digest.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "tests/pdf/core/EncryptFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::HexOf;
using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using test::BuildSampleDocument;
using test::ExpectQpdfOpens;
using test::FileWithEncryptDictionary;
using test::kSampleXMP;
using test::ListedValue;
using test::MakeQpdfFixture;
using test::QdfDump;
using test::Qpdf;
using test::Quoted;
using test::SaveTo;
using test::ShowEncryption;
using test::WidePath;

// A row pairs qpdf's options with the values a loaded document must report. R is also checked
// against qpdf's own listing before the document is judged, so a row whose options give another
// revision fails early.
struct TFixtureKind {
  const char* Name;
  const char* Options;  // qpdf's --encrypt options after the two passwords
  const char* Restrictions;
  int32_t R;
  int32_t V;
  // Compared with EncryptionAlgorithm(). V does not settle it: R4AES and R4RC4 both have V 4, yet
  // expect 2 and 1, because the crypt filter chooses the cipher there.
  int32_t Algorithm;  // EncryptionAlgorithm
};

const TFixtureKind kKinds[] = {
    {"R2", "40", "--print=n --modify=n", 2, 1, 1},
    {"R3", "128 --use-aes=n", "--print=low --modify=annotate --extract=n", 3, 2, 1},
    {"R4AES", "128 --use-aes=y", "--print=low --modify=annotate --extract=n", 4, 4, 2},
    {"R4RC4", "128 --use-aes=n --force-V4", "--print=none --modify=form", 4, 4, 1},
    {"R5", "256 --force-R5", "--print=low --modify=annotate --extract=n", 5, 5, 3},
    {"R6", "256", "--print=none --modify=none --extract=n", 6, 5, 3},
};

// User and Owner must differ within a row, since the test expects the document to report exactly
// one of the two roles. Owner followed by "x" serves as the wrong password, so it must not equal
// User either.
struct TPasswords {
  const char* Name;
  std::u16string User;
  std::u16string Owner;
  // When false, the kind's Restrictions are replaced by an empty string. With one true row out of
  // three, 6 of the 18 cases are made with restrictions.
  bool Restricted;
};

// The euro sign and the en dash lie outside Latin-1 but have codes in PDFDocEncoding. A conversion
// that merely cut each UTF-16 unit to its low byte would therefore fail in the NonASCII cases of
// revisions 2 to 4.
const TPasswords kPasswords[] = {
    {"Both", u"u-secret", u"o-secret", true},
    {"EmptyUser", u"", u"o-secret", false},
    // qpdf takes UTF-8 and writes PDFDocEncoding before revision 5.
    {"NonASCII", u"p\u00E4ssw\u00F6rd\u20AC", u"\u00F6wner\u2013", false},
};

// Holds pointers into kKinds and kPasswords, which have static storage, so a case may be copied
// freely and stays valid for the whole run.
struct TFixtureCase {
  const TFixtureKind* Kind;
  const TPasswords* Passwords;
};

// GoogleTest finds this by argument-dependent lookup and prints a case as, say, "R6/Both"; without
// it a failure would show the raw bytes of two pointers.
void PrintTo(const TFixtureCase& Case, std::ostream* Out) { *Out << Case.Kind->Name << "/" << Case.Passwords->Name; }

// Crosses 6 kinds with 3 password rows into 18 cases. The loops must bind by reference: the
// address of a by-value loop variable would dangle as soon as its iteration ended.
std::vector<TFixtureCase> FixtureCases() {
  std::vector<TFixtureCase> cases;
  for (const TFixtureKind& kind : kKinds) {
    for (const TPasswords& passwords : kPasswords) cases.push_back({&kind, &passwords});
  }
  return cases;
}

class QpdfFixtures : public ::testing::TestWithParam<TFixtureCase> {};

// qpdf is the reference throughout: its listing supplies the file key, P and the permissions, and
// its QDF dump supplies the deciphered objects. Each password gets a fresh document that is
// loaded, saved still encrypted, then decrypted and saved plain. That order matters, because after
// Decrypt() the encrypted save could no longer be tested.
TEST_P(QpdfFixtures, OpenWithEachPasswordAndDecipherAsQpdfDoes) {
  REQUIRE_TOOL("qpdf");
  const TFixtureKind& kind = *GetParam().Kind;
  const TPasswords& passwords = *GetParam().Passwords;
  // qpdf receives its passwords as UTF-8, while LoadFromFile below takes the UTF-16 originals, so
  // both sides do their own conversion to the bytes the revision needs.
  const std::string user = WideToUTF8(passwords.User);
  const std::string owner = WideToUTF8(passwords.Owner);
  TTempDir dir;
  const std::filesystem::path fixture =
      MakeQpdfFixture(dir, user, owner, kind.Options, passwords.Restricted ? kind.Restrictions : "");
  const std::string listing = ShowEncryption(fixture, owner);
  const std::string fileKey = ListedValue(listing, "Encryption key");
  // Without a key from qpdf the comparisons below would have nothing to compare with, so the case
  // stops here and prints the listing.
  ASSERT_NE(fileKey, "<none>") << listing;
  ASSERT_EQ(ListedValue(listing, "R"), std::to_string(kind.R)) << listing;
  const auto allowed = [&](const char* Line) { return ListedValue(listing, Line, ": ") == "allowed"; };

  for (const std::u16string* password : {&passwords.User, &passwords.Owner}) {
    // The role is told by address, not by text, so it also holds for the EmptyUser row, where the
    // user password is an empty string.
    const bool asUser = password == &passwords.User;
    SCOPED_TRACE(asUser ? "user password" : "owner password");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromFile(WidePath(fixture), *password), TTWKLoadResult::lrOkay);
    EXPECT_EQ(doc.IsUserPassword(), asUser);
    EXPECT_EQ(doc.IsOwnerPassword(), !asUser);
    EXPECT_EQ(HexOf(doc.EncryptionKey), fileKey);
    EXPECT_EQ(doc.FEncryption.R, kind.R);
    EXPECT_EQ(doc.FEncryption.V, kind.V);
    EXPECT_EQ(doc.EncryptionAlgorithm(), kind.Algorithm);
    EXPECT_EQ(doc.HasUserPassword(), !passwords.User.empty());
    // qpdf lists P as a signed decimal, so the unsigned key is cast before comparing: 0xFFFFFFFC
    // becomes -4.
    EXPECT_EQ(static_cast<int32_t>(doc.PermissionsKey()), std::stoi(ListedValue(listing, "P")));
    EXPECT_EQ(doc.FPermissions[size_t(TPDFPermission::ppCanPrint)], allowed("print low resolution"));
    EXPECT_EQ(doc.FPermissions[size_t(TPDFPermission::ppCanCopy)], allowed("extract for any purpose"));
    EXPECT_EQ(doc.FPermissions[size_t(TPDFPermission::ppCanAddNotes)], allowed("modify annotations"));
    EXPECT_EQ(doc.GetRawInfo("Title"), "Plain (title) \\ with\r\nbreaks");

    // Saved again, still encrypted with the same dictionary.
    ASSERT_TRUE(SaveTo(doc, dir / "resaved.pdf"));
    ExpectQpdfOpens(dir / "resaved.pdf", user);
    ExpectQpdfOpens(dir / "resaved.pdf", owner);
    // Comparing file bytes would not do, as the two writers lay out files differently. The dumps
    // compare what qpdf deciphers from each file, so a wrongly enciphered string or stream shows
    // up here.
    EXPECT_EQ(QdfDump(dir / "resaved.pdf", owner), QdfDump(fixture, owner));

    // Without the protection, the objects are those qpdf deciphers.
    ASSERT_TRUE(doc.Decrypt());
    EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peDecrypted);
    ASSERT_TRUE(SaveTo(doc, dir / "decrypted.pdf"));
    EXPECT_EQ(ReadFileBytes(dir / "decrypted.pdf").find("/Encrypt"), std::string::npos);
    // The decrypted file is dumped without a password, the fixture with the owner's; equal dumps
    // mean that removing the protection changed no content.
    EXPECT_EQ(QdfDump(dir / "decrypted.pdf"), QdfDump(fixture, owner));
  }

  // One document serves both loads below. In the EmptyUser cases it already holds the fixture's
  // objects when the wrong password is tried, so the final count of 0 also shows that a refused
  // load drops the earlier content.
  TPDFDocument doc;
  if (passwords.User.empty()) {
    ASSERT_EQ(doc.LoadFromFile(WidePath(fixture), u""), TTWKLoadResult::lrOkay);
    EXPECT_TRUE(doc.IsUserPassword());
    EXPECT_TRUE(doc.FUserPasswordBlank);
  } else {
    EXPECT_EQ(doc.LoadFromFile(WidePath(fixture), u""), TTWKLoadResult::lrWrongPassword);
  }
  EXPECT_EQ(doc.LoadFromFile(WidePath(fixture), passwords.Owner + u"x"), TTWKLoadResult::lrWrongPassword);
  EXPECT_EQ(doc.ObjCount(), 0);
}

// GoogleTest accepts letters, digits and underscores in these names and needs them unique, hence
// "_" here where PrintTo uses "/". A new row's Name must keep to this; the result is, for example,
// "R4AES_EmptyUser".
INSTANTIATE_TEST_SUITE_P(Revisions, QpdfFixtures, ::testing::ValuesIn(FixtureCases()),
                         [](const ::testing::TestParamInfo<TFixtureCase>& Case) {
                           return Cat(Case.param.Kind->Name, "_", Case.param.Passwords->Name);
                         });

TEST(Password, ClearTextMetadataStaysPlainBothWays) {
  REQUIRE_TOOL("qpdf");
  // The two options reach the key differently. In revision 4 the metadata flag enters the hash
  // that yields the file key, so a misread flag gives a wrong key; with AES-256 the key is
  // unwrapped from the dictionary and the flag matters for the stream alone.
  for (const char* options : {"128 --use-aes=y --cleartext-metadata", "256 --cleartext-metadata"}) {
    SCOPED_TRACE(options);
    TTempDir dir;
    const std::filesystem::path fixture = MakeQpdfFixture(dir, "user", "owner", options);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromFile(WidePath(fixture), u"user"), TTWKLoadResult::lrOkay);
    EXPECT_FALSE(doc.FEncryption.EncryptMetadata);
    EXPECT_EQ(HexOf(doc.EncryptionKey), ListedValue(ShowEncryption(fixture, "user"), "Encryption key"));
    EXPECT_EQ(doc.GetMetadata(), kSampleXMP);
    EXPECT_EQ(doc.GetRawInfo("Title"), "Plain (title) \\ with\r\nbreaks");
    ASSERT_TRUE(SaveTo(doc, dir / "resaved.pdf"));
    // Searches the raw bytes, so the saved XMP must be neither enciphered nor compressed. The
    // title above is still deciphered, which shows that the exemption covers the metadata and not
    // the strings.
    EXPECT_NE(ReadFileBytes(dir / "resaved.pdf").find(kSampleXMP), std::string::npos);
    ExpectQpdfOpens(dir / "resaved.pdf", "user");
    EXPECT_EQ(QdfDump(dir / "resaved.pdf", "user"), QdfDump(fixture, "user"));
  }
}

// RC4 keys of 56 bits, and 40 bits under the revision-3 rules: the file is
// built from the derivations, and qpdf, which reads the key length from the
// dictionary, must open it and find the plain objects.
TEST(Password, RC4KeysOfEveryLengthAgreeWithQpdf) {
  REQUIRE_TOOL("qpdf");
  for (const int32_t bits : {40, 56, 96}) {
    SCOPED_TRACE(bits);
    TTempDir dir;
    TPDFDocument doc;
    BuildSampleDocument(doc);
    ASSERT_TRUE(SaveTo(doc, dir / "plain.pdf"));
    // The first ID string is hashed into both the file key and U, so it must be the one locked.pdf
    // will carry. Another ID would make each password fail.
    const std::string id0 = doc.GetDocID(0, 0);
    // The derivations count in bytes, the dictionary's Length in bits: 40, 56 and 96 bits give 5,
    // 7 and 12 bytes.
    const size_t length = static_cast<size_t>(bits / 8);
    TPDFEncryption e;
    e.V = 2;
    e.R = 3;
    e.Length = bits;
    // As a signed number this is -4: the two lowest bits are clear and the rest set, which denies
    // nothing.
    e.P = 0xFFFFFFFC;
    // The order is fixed by the derivation. O comes from the two passwords alone, the file key
    // hashes O and P, and U is made with the file key. Changing P or O after the next step would
    // leave a key that no password leads to.
    e.O = RC4OwnerValue(RC4OwnerPasswordKey("owner", length, true), "user", true);
    doc.EncryptionKey = RC4FileKey("user", e.O, e.P, id0, true, length, true);
    e.U = RC4UserValue(doc.EncryptionKey, id0, true);
    doc.ApplyEncryption(e);
    ASSERT_TRUE(SaveTo(doc, dir / "locked.pdf"));
    ExpectQpdfOpens(dir / "locked.pdf", "user");
    ExpectQpdfOpens(dir / "locked.pdf", "owner");
    const std::string key = ListedValue(ShowEncryption(dir / "locked.pdf", "user"), "Encryption key");
    // The key is listed in hex, two digits a byte, so 56 bits must show as 14 digits. A reader
    // that fell back to 40 or 128 bits would show 10 or 32.
    EXPECT_EQ(key.size(), length * 2);
    EXPECT_EQ(QdfDump(dir / "locked.pdf", "user"), QdfDump(dir / "plain.pdf"));

    for (const std::u16string password : {u"user", u"owner"}) {
      TPDFDocument loaded;
      ASSERT_EQ(loaded.LoadFromFile(WidePath(dir / "locked.pdf"), password), TTWKLoadResult::lrOkay);
      EXPECT_EQ(HexOf(loaded.EncryptionKey), key);
      EXPECT_EQ(loaded.EncryptionStrength(), bits);
      EXPECT_EQ(loaded.GetRawInfo("Title"), "Plain (title) \\ with\r\nbreaks");
    }
  }
}

TEST(Password, AES256PasswordsCountByTheirFirst127Bytes) {
  REQUIRE_TOOL("qpdf");
  // Both strings are ASCII, so a character is one UTF-8 byte and the cut falls exactly at the end
  // of prefix: longer has 127 + 73 = 200 bytes, of which the last 73 must not count.
  const std::string prefix(127, 'k');
  const std::string longer = prefix + std::string(73, 'z');
  TTempDir dir;
  // qpdf's file, opened with a longer password.
  const std::filesystem::path fixture = MakeQpdfFixture(dir, prefix, "owner", "256");
  TPDFDocument doc;
  // Building the UTF-16 string from char iterators widens byte by byte, which is right for ASCII
  // text such as this but not for UTF-8 in general.
  EXPECT_EQ(doc.LoadFromFile(WidePath(fixture), std::u16string(longer.begin(), longer.end())), TTWKLoadResult::lrOkay);
  EXPECT_TRUE(doc.IsUserPassword());
  // Ours with the longer password, opened by qpdf with the prefix.
  TPDFDocument ours;
  BuildSampleDocument(ours);
  ours.SetMinimumVersion("1.7");
  // Encrypt takes the owner password first and the user password second, the reverse of
  // MakeQpdfFixture.
  ASSERT_TRUE(ours.Encrypt("owner", longer, TPDFEncryptionStrength::esAES256Bit, {}, {}));
  ASSERT_TRUE(SaveTo(ours, dir / "ours.pdf"));
  ExpectQpdfOpens(dir / "ours.pdf", prefix);
  TPDFDocument again;
  EXPECT_EQ(again.LoadFromFile(WidePath(dir / "ours.pdf"), std::u16string(prefix.begin(), prefix.end())),
            TTWKLoadResult::lrOkay);
}

TEST(Password, PermsOverridesTheDictionarysPButNotThePermissions) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::filesystem::path fixture = MakeQpdfFixture(dir, "user", "owner", "256");
  std::string bytes = ReadFileBytes(fixture);
  const size_t at = bytes.find("/P -4 ");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same 6 characters as the original, so the file's cross-reference
  // offsets still hold. The enciphered copy of P in Perms keeps the old value -4.
  bytes.replace(at, 6, "/P -8 ");
  WriteFileBytes(dir / "edited.pdf", bytes);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(WidePath(dir / "edited.pdf"), u"user"), TTWKLoadResult::lrOkay);
  // The two values now part: FEncryption.P holds the -4 from Perms, PermissionsKey() the -8 from
  // the dictionary. -8 clears the bit of value 4, which grants printing, and the last check shows
  // that the permissions follow the dictionary.
  EXPECT_EQ(doc.FEncryption.P, 0xFFFFFFFCu);
  EXPECT_EQ(static_cast<int32_t>(doc.PermissionsKey()), -8);
  EXPECT_FALSE(doc.FPermissions[size_t(TPDFPermission::ppCanPrint)]);
}

TEST(Password, AnUnencodableCharacterMatchesNothing) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  // The Cyrillic password of an AES-256 file is UTF-8; before revision 5
  // it has no bytes at all and is refused.
  const std::u16string cyrillic = u"\u043F\u0430\u0440\u043E\u043B\u044C";
  const std::filesystem::path r6 = MakeQpdfFixture(dir, WideToUTF8(cyrillic), "owner", "256");
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromFile(WidePath(r6), cyrillic), TTWKLoadResult::lrOkay);
  TTempDir other;
  // The user password is empty on purpose. Had the Cyrillic text been encoded by dropping what
  // does not fit, it would become the empty password and open this file.
  const std::filesystem::path r4 = MakeQpdfFixture(other, "", "owner", "128 --use-aes=y");
  EXPECT_EQ(doc.LoadFromFile(WidePath(r4), cyrillic), TTWKLoadResult::lrWrongPassword);
  EXPECT_FALSE(doc.CheckUserPassword(cyrillic));
}

TEST(Password, ThePageTreeDeciphersWhatAPageRefersTo) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::filesystem::path fixture = MakeQpdfFixture(dir, "user", "owner", "128 --use-aes=y");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(WidePath(fixture), u"user"), TTWKLoadResult::lrOkay);
  // The page's extra objects are read only through the page, the metadata
  // not at all; the walk starts at an object not deciphered yet.
  const auto* extraRef = dynamic_cast<TPDFIndRef*>(doc.FirstPage()->FindValueByKeyName("Extra"));
  // The dictionary lookup hands back the reference itself, not its target, so the object number
  // can be read without deciphering anything.
  const auto* metadataRef = dynamic_cast<TPDFIndRef*>(doc.GetRootDict()->FindValueByKeyName("Metadata"));
  ASSERT_TRUE(extraRef && metadataRef);
  TPDFIndObj* extra = doc.FindObj(extraRef->ObjNum);
  TPDFIndObj* metadata = doc.FindObj(metadataRef->ObjNum);
  ASSERT_TRUE(extra && metadata);
  // These two checks are the test's precondition: had loading or FindObj already decoded the
  // objects, the walk below would prove nothing.
  ASSERT_FALSE(extra->Decoded());
  ASSERT_FALSE(metadata->Decoded());
  ASSERT_TRUE(doc.PageTree()->OnDecrypt);
  // Calls the page tree's hook by hand with an object and generation number. It must decipher that
  // object and follow the references inside it, here from Extra to the stream under Data.
  doc.PageTree()->OnDecrypt(extra->ObjNum(), extra->GenNum());
  ASSERT_TRUE(extra->Decoded());
  EXPECT_TRUE(extra->Decrypted());
  const auto* dataRef =
      dynamic_cast<TPDFIndRef*>(static_cast<TPDFDictionary*>(extra->FObj)->FindValueByKeyName("Data"));
  ASSERT_NE(dataRef, nullptr);
  TPDFIndObj* data = doc.FindObj(dataRef->ObjNum);
  // The test has done no more than look this object up, so its being decoded is the work of the
  // walk from Extra.
  ASSERT_TRUE(data && data->Decoded());
  EXPECT_TRUE(data->Decrypted());
  ASSERT_NE(dynamic_cast<TPDFStream*>(data->FObj), nullptr);
  EXPECT_EQ(static_cast<TPDFStream*>(data->FObj)->GetDecodedStream(), "extra data");
  // The page does not lead to the metadata, so it must remain untouched; a hook that deciphered
  // the whole document would fail here.
  EXPECT_FALSE(metadata->Decoded());
}

TEST(Password, ProtectingALoadedEncryptedDocumentAgainStartsFromPlainObjects) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::filesystem::path fixture = MakeQpdfFixture(dir, "user", "owner", "256");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(WidePath(fixture), u"owner"), TTWKLoadResult::lrOkay);
  // Goes from AES-256 to 128 bits, so key, cipher and revision all change. Objects still
  // enciphered under the old key would be enciphered a second time and come out as garbage in the
  // final dump.
  ASSERT_TRUE(doc.Encrypt("new-owner", "new-user", TPDFEncryptionStrength::es128Bit, {}, {}));
  ASSERT_TRUE(SaveTo(doc, dir / "again.pdf"));
  ExpectQpdfOpens(dir / "again.pdf", "new-user");
  EXPECT_EQ(ListedValue(ShowEncryption(dir / "again.pdf", "new-owner"), "R"), "3");
  EXPECT_EQ(QdfDump(dir / "again.pdf", "new-user"), QdfDump(fixture, "user"));
}

// ------------------------------------------------------ hostile dictionaries

// An AES-256 dictionary of revision 6 whose U the empty password passes,
// with UE as given.
std::string EmptyPasswordR6Dictionary(const std::string& UE) {
  const std::string salts(16, 'S');
  // U is 48 bytes: a 32-byte hash, 8 bytes of validation salt and 8 of key salt. The hash is taken
  // over the empty password and the first salt, so the password check passes and the outcome rests
  // on UE.
  const std::string u = AES256PasswordHash(6, "", salts.substr(0, 8), "") + salts;
  return Cat(
      "<< /Filter /Standard /V 5 /R 6 /Length 256 /StrF /StdCF /StmF /StdCF "
      "/CF << /StdCF << /CFM /AESV3 /Length 32 >> >> /O <",
      HexOf(std::string(48, 'o')), "> /U <", HexOf(u), "> /OE <", HexOf(std::string(32, 'e')), "> /UE <", HexOf(UE),
      "> /P -4 >>");
}

// Dictionary is the text put in place of the Encrypt object and need not be a dictionary: some
// cases pass an array, a reference or a stream.
struct THostileCase {
  const char* Name;
  std::string Dictionary;
};

std::vector<THostileCase> HostileCases() {
  // Two hex digits make a byte, so 64 digits give the 32 bytes that O and U have before revision
  // 5, and 96 digits give the 48 bytes of revisions 5 and 6. Cases with the right sizes get past a
  // length check and exercise the field they spoil.
  const std::string o32 = Cat("<", std::string(64, 'A'), ">");
  const std::string o48 = Cat("<", std::string(96, 'B'), ">");
  const std::string ou32 = Cat(" /O ", o32, " /U ", o32, " ");
  const std::string aesv3 = "/StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> ";
  const std::string aesv2 = "/StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> ";
  // Length is taken as text so that spellings which are not PDF numbers, such as 1e9, reach the
  // parser unchanged.
  const auto v2Filter = [&](const char* Length) {
    return Cat("<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length ", Length,
               " >> >>", ou32, ">>");
  };
  return {
      {"ShortOU", "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"},
      {"NoOU", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>"},
      {"HugeLength", Cat("<< /Filter /Standard /V 2 /R 3 /Length 1e12", ou32, "/P -4 >>")},
      {"NegativeLength", Cat("<< /Filter /Standard /V 2 /R 3 /Length -64", ou32, ">>")},
      {"ZeroLength", Cat("<< /Filter /Standard /V 2 /R 3 /Length 0", ou32, ">>")},
      {"OddLength", Cat("<< /Filter /Standard /V 2 /R 3 /Length 41", ou32, ">>")},
      {"HugeFilterLength", v2Filter("1e9")},
      {"NegativeFilterLength", v2Filter("-3")},
      {"AESV2LongValues", Cat("<< /Filter /Standard /V 4 /R 4 ", aesv2, "/O ", o48, " /U ", o48, " /P 7 >>")},
      {"R5Missing", Cat("<< /Filter /Standard /V 5 /R 5 ", aesv3, ">>")},
      {"R6ShortValues",
       Cat("<< /Filter /Standard /V 5 /R 6 ", aesv3, "/O <01> /U <02> /OE <03> /UE <04> /Perms <05> >>")},
      {"R6LongValues", Cat("<< /Filter /Standard /V 5 /R 6 ", aesv3, "/O ", o48, o48, " /U ", o48, o48, " /OE ", o48,
                           " /UE ", o48, " /Perms ", o32, o32, " >>")},
      {"R6UEWrongLength", EmptyPasswordR6Dictionary(std::string(48, 'k'))},
      {"R6UENotBlocks", EmptyPasswordR6Dictionary(std::string(20, 'k'))},
      {"R6UEGarbage", EmptyPasswordR6Dictionary(std::string(32, 'k'))},
      {"V1R4", Cat("<< /Filter /Standard /V 1 /R 4", ou32, ">>")},
      {"V4R5", Cat("<< /Filter /Standard /V 4 /R 5 ", aesv2, ou32, ">>")},
      {"V0", "<< /Filter /Standard /V 0 /R 0 >>"},
      {"VNegative", "<< /Filter /Standard /V -1 /R -1 >>"},
      {"VAsString", "<< /Filter /Standard /V (2) /R [3] /O 5 /U /Name /P (x) >>"},
      {"CFAsArray", Cat("<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF [ /AESV2 ]", ou32, ">>")},
      {"StdCFAsString", "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF (x) >> >>"},
      {"CFMAsString",
       "<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM (AESV2) >> >> >>"},
      {"LengthByReference", Cat("<< /Filter /Standard /V 2 /R 3 /Length 4 0 R", ou32, ">>")},
      {"MetadataFlagAsNumber", Cat("<< /Filter /Standard /V 4 /R 4 /EncryptMetadata 0 ", aesv2, ">>")},
      {"NoFilter", "<< /V 2 /R 3 >>"},
      {"NotADictionary", "[ /Standard 2 3 ]"},
      {"ReferenceToItself", "6 0 R"},
      {"AStream", "<< /Filter /Standard /V 2 /R 3 /Length 4 0 R >>\nstream\nabc\nendstream"},
  };
}

// Two outcomes are accepted: a refusal as a wrong password that leaves no objects behind, or an
// opened document that can be checked, saved and loaded again with the same password. The test
// does not say which case takes which way.
TEST(Password, HostileEncryptDictionariesGiveAClearResult) {
  for (const THostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.Name);
    const std::string file = FileWithEncryptDictionary(c.Dictionary);
    for (const std::u16string password : {u"", u"secret"}) {
      TPDFDocument doc;
      const TTWKLoadResult result = doc.LoadFromString(file, password);
      if (result != TTWKLoadResult::lrOkay) {
        EXPECT_EQ(result, TTWKLoadResult::lrWrongPassword);
        EXPECT_EQ(doc.ObjCount(), 0);
        continue;
      }
      // Only a password that passes U opens; what it deciphers is its business.
      EXPECT_TRUE(doc.CanDecrypt());
      doc.CheckObjects();
      const std::string saved = doc.SaveToString();
      ASSERT_FALSE(saved.empty());
      TPDFDocument again;
      // Reloading with the same password shows that saving kept the odd dictionary in a form this
      // reader still accepts.
      EXPECT_EQ(again.LoadFromString(saved, password), TTWKLoadResult::lrOkay);
    }
  }
}

TEST(Password, AKeyThatIsNoAES256KeyOpensNothing) {
  // The empty password passes U in these files, so the refusal must come from UE. 20 bytes are not
  // a whole number of 16-byte AES blocks; 48 bytes are three blocks, but would yield a key of 48
  // bytes where AES-256 needs 32.
  for (const size_t length : {size_t{48}, size_t{20}}) {
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(FileWithEncryptDictionary(EmptyPasswordR6Dictionary(std::string(length, 'k'))), u""),
              TTWKLoadResult::lrWrongPassword)
        << length;
  }
  // The counterpart: 32 bytes of UE unwrap to some 32-byte key, and the dictionary has no Perms to
  // check it against, so the file opens even though the key is arbitrary.
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(FileWithEncryptDictionary(EmptyPasswordR6Dictionary(std::string(32, 'k'))), u""),
            TTWKLoadResult::lrOkay);
  EXPECT_EQ(doc.EncryptionKey.size(), 32u);
}

TEST(Password, UnknownKindsAndUnreadableDictionariesRefuseEveryPassword) {
  // Covers an unassigned V, a foreign security handler, an array and a reference. The load must
  // report a wrong password rather than treat the file as unencrypted, even with the empty
  // password, which many readers try first.
  for (const char* dictionary : {"<< /Filter /Standard /V 3 /R 3 >>", "<< /Filter /Other >>", "[ ]", "6 0 R"}) {
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(FileWithEncryptDictionary(dictionary), u""), TTWKLoadResult::lrWrongPassword)
        << dictionary;
  }
}

}  // namespace
}  // namespace folio::pdf

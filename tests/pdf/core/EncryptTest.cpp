// Protecting a document with the standard security handler and saving it:
// every strength with empty, plain and non-ASCII passwords and several
// permission sets, judged by qpdf and poppler against the unencrypted save;
// the permission value; the Encrypt dictionary as read back; and the
// objects in memory, which a save never changes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "pdf/core/Encrypt.h"
#include "pdf/core/TextStrings.h"
#include "platform/Random.h"
#include "tests/pdf/core/EncryptFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::HexOf;
using folio::test::TTempDir;
using test::BuildSampleDocument;
using test::ExpectQpdfOpens;
using test::ExpectQpdfRefuses;
using test::ListedValue;
using test::PasswordBytes;
using test::QdfDump;
using test::RenderPage;
using test::SaveTo;
using test::ShowEncryption;
using test::WidePath;

using TPerm = TPDFPermission;
using TExtra = TPDFExtraPermission;
using TStrength = TPDFEncryptionStrength;

// The numeric value of each permission is its bit position in the set, so a repeated value changes
// nothing and an empty list gives a set that grants nothing.
TPDFPermissions Perms(std::initializer_list<TPerm> Granted) {
  TPDFPermissions set;
  for (TPerm p : Granted) set.set(static_cast<size_t>(p));
  return set;
}

// Same mapping for the extra permissions. They stay in a set of their own because the P value of
// revision 2 does not depend on them.
TPDFExtraPermissions Extras(std::initializer_list<TExtra> Granted) {
  TPDFExtraPermissions set;
  for (TExtra p : Granted) set.set(static_cast<size_t>(p));
  return set;
}

// A permission set and the P values ISO 32000 gives it: revision 2 keeps
// bits 9 to 12 set whatever the extra permissions say.
struct TPermissionCase {
  const char* Name;
  TPDFPermissions Perm;
  TPDFExtraPermissions Extra;
  // Expected for esStd only. With bits 9 to 12 fixed, a row differs from "none" by its basic
  // permissions alone: "print" is -64 + 4 = -60.
  int32_t PRevision2;
  // Expected for the three other strengths, where the extra permissions count too. "print" is
  // -3904 + 4 for printing + 512 for ppCanCopyAccess + 2048 for ppCanPrintFull = -1340.
  int32_t POthers;
};

// Everything, nothing and two partial sets that share no permission, so a bit put in the wrong
// place shows in at least one row. "edit" works out as -64 + 8 + 32 = -24 for revision 2 and -3904
// + 8 + 32 + 256 + 1024 = -2584 otherwise. MatrixCases picks rows by index, so reordering them
// changes which strength meets which set.
const TPermissionCase kPermissionCases[] = {
    {"all", Perms({TPerm::ppCanPrint, TPerm::ppCanCopy, TPerm::ppCanChange, TPerm::ppCanAddNotes}),
     Extras({TExtra::ppCanFillFields, TExtra::ppCanCopyAccess, TExtra::ppCanAssemble, TExtra::ppCanPrintFull}), -4, -4},
    {"none", Perms({}), Extras({}), -64, -3904},
    {"print", Perms({TPerm::ppCanPrint}), Extras({TExtra::ppCanCopyAccess, TExtra::ppCanPrintFull}), -60, -1340},
    {"edit", Perms({TPerm::ppCanChange, TPerm::ppCanAddNotes}),
     Extras({TExtra::ppCanFillFields, TExtra::ppCanAssemble}), -24, -2584},
};

struct TStrengthCase {
  const char* Name;
  TStrength Strength;
  // Kept as text because it is compared with the revision as qpdf prints it.
  const char* R;
  const char* Method;  // qpdf's stream and string method; empty before version 4
  // Given to SetMinimumVersion before saving; the two AES rows ask for a later version than the
  // RC4 rows.
  const char* MinimumVersion;
};

const TStrengthCase kStrengthCases[] = {
    {"RC4_40", TStrength::esStd, "2", "", "1.4"},
    {"RC4_128", TStrength::es128Bit, "3", "", "1.4"},
    {"AES_128", TStrength::esAES128Bit, "4", "AESv2", "1.6"},
    {"AES_256", TStrength::esAES256Bit, "6", "AESv3", "1.7"},
};

struct TPasswordCase {
  const char* Name;
  // User and Owner serve the strengths below AES-256, so they may hold only characters that
  // PDFDocEncoding has.
  std::u16string User;
  std::u16string Owner;
  // Passwords for AES-256, where PDFDocEncoding does not limit them.
  std::u16string UserAES256;
  std::u16string OwnerAES256;
};

// In the last row the euro sign and the en dash lie outside Latin-1 but have codes in
// PDFDocEncoding, so a plain cut to the low byte would give wrong bytes. Its AES-256 passwords are
// Cyrillic and Japanese, which only UTF-8 can carry.
const TPasswordCase kPasswordCases[] = {
    {"EmptyUser", u"", u"owner-secret", u"", u"owner-secret"},
    {"Both", u"user-secret", u"owner-secret", u"user-secret", u"owner-secret"},
    {"NonASCII", u"b\u00E9n\u00E9dicte\u20AC", u"\u00D6wner\u2013\u00DF", u"\u043F\u0430\u0440\u043E\u043B\u044C",
     u"\u6240\u6709\u8005\u30D1\u30B9"},
};

// Holds pointers into the constant tables above, which live as long as the program, so a case can
// be copied freely and stays valid.
struct TMatrixCase {
  const TStrengthCase* Strength;
  const TPasswordCase* Passwords;
  const TPermissionCase* Permissions;
};

// Crosses the four strengths with the three password rows, twelve cases in all, and shifts the
// permission row by one with each step. RC4_40 meets rows 0, 1 and 2; AES_256 starts at row 3 and
// wraps round to 0 and 1.
std::vector<TMatrixCase> MatrixCases() {
  std::vector<TMatrixCase> cases;
  for (size_t s = 0; s < std::size(kStrengthCases); ++s) {
    for (size_t p = 0; p < std::size(kPasswordCases); ++p) {
      // Each strength meets three of the four permission sets.
      cases.push_back(
          {&kStrengthCases[s], &kPasswordCases[p], &kPermissionCases[(s + p) % std::size(kPermissionCases)]});
    }
  }
  return cases;
}

std::string Utf8(const std::u16string& Text) { return WideToUTF8(Text); }

// The written text of every object, in table order.
std::vector<std::string> ObjectTexts(TPDFDocument& Doc) {
  // IndObj counts from 0 here while the failure messages print i + 1. Output gives the object as
  // it stands in memory, which is why comparing two such lists shows whether a save left cipher
  // text behind.
  std::vector<std::string> texts;
  for (int32_t i = 0; i < Doc.ObjCount(); ++i) texts.push_back(Doc.IndObj(i)->Output());
  return texts;
}

// GoogleTest finds this by argument lookup and prints the names; otherwise a failing case would
// show up as the raw bytes of three pointers.
void PrintTo(const TMatrixCase& Case, std::ostream* Out) {
  *Out << Case.Strength->Name << "/" << Case.Passwords->Name << "/" << Case.Permissions->Name;
}

class EncryptOracles : public ::testing::TestWithParam<TMatrixCase> {};

// Saves the same document twice, first plain and then protected, and holds the second file against
// the first through two independent readers. qpdf judges the passwords, the listed values and the
// deciphered objects; poppler judges the rendered page.
TEST_P(EncryptOracles, QpdfAndPopplerReadWhatWasWritten) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  const TMatrixCase& c = GetParam();
  const TStrength strength = c.Strength->Strength;
  const bool aes256 = strength == TStrength::esAES256Bit;
  const std::u16string& user = aes256 ? c.Passwords->UserAES256 : c.Passwords->User;
  const std::u16string& owner = aes256 ? c.Passwords->OwnerAES256 : c.Passwords->Owner;
  // qpdf reads UTF-8 and turns it into PDFDocEncoding where the revision
  // asks; poppler takes the bytes as given.
  const std::string userBytes = PasswordBytes(user, strength);
  const std::string ownerBytes = PasswordBytes(owner, strength);
  // An empty password must stay empty and a non-empty one must not turn into empty bytes.
  // Otherwise the checks below that branch on user would test another password than the one the
  // file was given.
  ASSERT_EQ(userBytes.empty(), user.empty());
  ASSERT_FALSE(ownerBytes.empty());

  TTempDir dir;
  TPDFDocument doc;
  BuildSampleDocument(doc);
  // Set ahead of both saves, so that the plain and the protected file are written under the same
  // minimum version and can be compared.
  doc.SetMinimumVersion(c.Strength->MinimumVersion);
  ASSERT_TRUE(SaveTo(doc, dir / "plain.pdf"));
  // Taken after the plain save rather than before it, because a first save may still settle
  // entries of the page tree. A difference found later then comes from Encrypt or the second save.
  const std::vector<std::string> before = ObjectTexts(doc);

  ASSERT_TRUE(doc.Encrypt(ownerBytes, userBytes, strength, c.Permissions->Perm, c.Permissions->Extra));
  ASSERT_TRUE(SaveTo(doc, dir / "locked.pdf"));
  // The save wrote cipher text but changed no object in memory.
  const std::vector<std::string> after = ObjectTexts(doc);
  // The one additional object is the Encrypt dictionary. It has to come last in the table, since
  // the loop below expects the earlier objects at their old indexes.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "object " << i + 1;
  const std::string file = folio::test::ReadFileBytes(dir / "locked.pdf");
  EXPECT_NE(file.find("/Filter /Standard"), std::string::npos);
  // Finding one of these texts in the file would mean that a string or stream was written without
  // being enciphered.
  for (const char* plain : {"shared text", "Plain (title)", "W5M0MpCehiHzreSzNTczkc9d", "binary"}) {
    EXPECT_EQ(file.find(plain), std::string::npos) << plain;
  }

  const std::filesystem::path locked = dir / "locked.pdf";
  ExpectQpdfOpens(locked, Utf8(user));
  ExpectQpdfOpens(locked, Utf8(owner));
  // The older revisions use only the first 32 bytes of a password. The owner passwords in the
  // table are shorter, so the added letter really makes a different password.
  ExpectQpdfRefuses(locked, Utf8(owner) + "x");
  // With an empty user password anyone may open the file, so a refusal can be expected only where
  // one was set.
  if (!user.empty()) ExpectQpdfRefuses(locked, "");

  const std::string listing = ShowEncryption(locked, Utf8(owner));
  EXPECT_EQ(ListedValue(listing, "R"), c.Strength->R) << listing;
  // The revision alone selects the expected column: esStd is revision 2, the other strengths are
  // 3, 4 and 6.
  const int32_t p = strength == TStrength::esStd ? c.Permissions->PRevision2 : c.Permissions->POthers;
  EXPECT_EQ(ListedValue(listing, "P"), std::to_string(p)) << listing;
  EXPECT_NE(listing.find("Supplied password is owner password"), std::string::npos) << listing;
  // Method is an empty string for the two RC4 rows, never null, so looking at its first character
  // is enough to leave them out.
  if (*c.Strength->Method) {
    EXPECT_EQ(ListedValue(listing, "stream encryption method", ": "), c.Strength->Method) << listing;
    EXPECT_EQ(ListedValue(listing, "string encryption method", ": "), c.Strength->Method) << listing;
  }
  // Turns a permission into the words of qpdf's listing. The three lines compared below hang on
  // the basic permissions; the extra ones are covered by the P value above.
  const auto allowed = [](bool Granted) { return Granted ? "allowed" : "not allowed"; };
  const TPDFPermissions& perm = c.Permissions->Perm;
  EXPECT_EQ(ListedValue(listing, "print low resolution", ": "), allowed(perm[size_t(TPerm::ppCanPrint)]));
  EXPECT_EQ(ListedValue(listing, "extract for any purpose", ": "), allowed(perm[size_t(TPerm::ppCanCopy)]));
  EXPECT_EQ(ListedValue(listing, "modify annotations", ": "), allowed(perm[size_t(TPerm::ppCanAddNotes)]));

  // Deciphered, the objects are those of the unencrypted save.
  const std::string plainObjects = QdfDump(dir / "plain.pdf");
  // Without this, two failed dumps would both be empty and would count as equal.
  ASSERT_FALSE(plainObjects.empty());
  EXPECT_EQ(QdfDump(locked, Utf8(user)), plainObjects);
  EXPECT_EQ(QdfDump(locked, Utf8(owner)), plainObjects);

  const std::string plainPage = RenderPage(dir / "plain.pdf");
  ASSERT_FALSE(plainPage.empty());
  // The password goes in as encoded bytes, not as UTF-8. For the NonASCII row below AES-256 the
  // two differ, and poppler would not convert them.
  EXPECT_EQ(RenderPage(locked, "-upw", userBytes), plainPage);
  EXPECT_EQ(RenderPage(locked, "-opw", ownerBytes), plainPage);
}

INSTANTIATE_TEST_SUITE_P(StrengthsPasswordsPermissions, EncryptOracles, ::testing::ValuesIn(MatrixCases()),
                         [](const ::testing::TestParamInfo<TMatrixCase>& Case) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and requires them to be unique. The table names keep to that,
                           // and no pair of strength and password occurs twice.
                           return test::Cat(Case.param.Strength->Name, "_", Case.param.Passwords->Name, "_",
                                            Case.param.Permissions->Name);
                         });

// Runs each strength against each permission row without saving, so it shows that the document
// answers correctly as soon as Encrypt returns. The matrix above covers only three rows for each
// strength; this covers all four.
TEST(Encrypt, PermissionValueAndQueriesFollowTheStrength) {
  struct TExpected {
    TStrength Strength;
    int32_t Bits;
    int32_t Algorithm;
  };
  const TExpected expected[] = {{TStrength::esStd, 40, 1},
                                {TStrength::es128Bit, 128, 1},
                                {TStrength::esAES128Bit, 128, 2},
                                {TStrength::esAES256Bit, 256, 3}};
  for (const TExpected& e : expected) {
    for (const TPermissionCase& permissions : kPermissionCases) {
      SCOPED_TRACE(permissions.Name);
      TPDFDocument doc;
      // A new document for each combination, so that no value from an earlier Encrypt can satisfy
      // the checks. The three queries that follow fix the starting state.
      doc.CreateBlank();
      EXPECT_EQ(doc.EncryptionStrength(), 0);
      EXPECT_EQ(doc.EncryptionAlgorithm(), 0);
      EXPECT_FALSE(doc.HasOwnerPassword());
      // The user password is left empty on purpose: HasUserPassword must then answer false
      // although the document is encrypted and has an owner password.
      ASSERT_TRUE(doc.Encrypt("owner", "", e.Strength, permissions.Perm, permissions.Extra));
      const int32_t p = e.Strength == TStrength::esStd ? permissions.PRevision2 : permissions.POthers;
      // PermissionsKey is compared as a signed number, because the table writes P as the
      // dictionary does: the bits 0xFFFFFFFC are -4.
      EXPECT_EQ(static_cast<int32_t>(doc.PermissionsKey()), p);
      EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peEncrypted);
      EXPECT_EQ(doc.EncryptionStrength(), e.Bits);
      EXPECT_EQ(doc.EncryptionAlgorithm(), e.Algorithm);
      EXPECT_TRUE(doc.HasOwnerPassword());
      EXPECT_FALSE(doc.HasUserPassword());
      EXPECT_TRUE(doc.CanDecrypt());
      EXPECT_EQ(doc.FPermissions, permissions.Perm);
    }
  }
}

TEST(Encrypt, AnUnencryptedDocumentAnswersNoEncryption) {
  TPDFDocument doc;
  doc.CreateBlank();
  EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peDecrypted);
  EXPECT_EQ(doc.EncryptionStrength(), 0);
  EXPECT_EQ(doc.EncryptionAlgorithm(), 0);
  EXPECT_FALSE(doc.CanDecrypt());
  EXPECT_FALSE(doc.HasUserPassword());
  EXPECT_FALSE(doc.HasOwnerPassword());
  // Removing protection that is not there reports failure instead of counting as done.
  EXPECT_FALSE(doc.Decrypt());
  EXPECT_EQ(doc.EncryptionFingerprint(), "");
}

// A strength that cannot be written is refused before anything changes: the document still answers
// as decrypted, and its saved text contains no Encrypt entry.
TEST(Encrypt, OnlyTheFourWrittenStrengthsAreTaken) {
  for (TStrength strength : {TStrength::es48Bit, TStrength::esVariable}) {
    TPDFDocument doc;
    doc.CreateBlank();
    EXPECT_FALSE(doc.Encrypt("o", "u", strength, {}, {}));
    EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peDecrypted);
    EXPECT_EQ(doc.SaveToString().find("/Encrypt"), std::string::npos);
  }
}

// The values of a fresh Encrypt, as written into its dictionary.
struct TWrittenValues {
  // Key is the document's file key and not an entry of the dictionary; it is kept here so that one
  // comparison covers it as well.
  std::string O, U, OE, UE, Perms, Key;
  bool operator==(const TWrittenValues&) const = default;
};

// Uses EXPECT because GoogleTest's ASSERT macros work only in functions that return nothing. After
// a failed Encrypt the values are still read, and the test goes on with whatever they hold.
TWrittenValues EncryptAndRead(TPDFDocument& Doc, TStrength Strength) {
  EXPECT_TRUE(Doc.Encrypt("owner", "user", Strength, {}, {}));
  const TPDFEncryption& e = Doc.FEncryption;
  return {e.O, e.U, e.OE, e.UE, e.Perms, Doc.EncryptionKey};
}

// Up to AES-128 the values are computed from the passwords, P and the document ID, so protecting
// the same document again the same way must repeat them. For AES-256 the file key and the salts
// are random, and the values built from them must change with them.
TEST(Encrypt, AES256DrawsFreshValuesWhileRC4AndAES128DependOnPasswordsPAndID) {
  for (TStrength strength : {TStrength::esStd, TStrength::es128Bit, TStrength::esAES128Bit, TStrength::esAES256Bit}) {
    TPDFDocument doc;
    doc.CreateBlank();
    const TWrittenValues first = EncryptAndRead(doc, strength);
    // Takes the protection off in between, so that the second Encrypt starts from an unencrypted
    // document like the first.
    ASSERT_TRUE(doc.Decrypt());
    EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peDecrypted);
    const TWrittenValues second = EncryptAndRead(doc, strength);
    if (strength == TStrength::esAES256Bit) {
      // In O and U of AES-256 a 32-byte hash is followed by two salts of 8 bytes each: 32 + 8 + 8
      // = 48.
      EXPECT_EQ(first.O.size(), 48u);
      EXPECT_EQ(first.U.size(), 48u);
      EXPECT_NE(first.O, second.O);
      EXPECT_NE(first.U, second.U);
      EXPECT_NE(first.OE, second.OE);
      EXPECT_NE(first.UE, second.UE);
      EXPECT_NE(first.Perms, second.Perms);
      EXPECT_NE(first.Key, second.Key);
    } else {
      EXPECT_EQ(first, second);
    }
  }
}

// Restores the kernel's random bytes when the test ends.
struct TCountingRandom {
  uint8_t Next = 0;
  TCountingRandom() {
    folio::SetRandomSourceForTesting([this](void* Buffer, size_t Count) {
      auto* bytes = static_cast<uint8_t*>(Buffer);
      for (size_t i = 0; i < Count; ++i) bytes[i] = Next++;
    });
  }
  ~TCountingRandom() { folio::SetRandomSourceForTesting({}); }
};

TEST(Encrypt, AES256KeysAndSaltsComeFromTheRandomSource) {
  TPDFDocument doc;
  doc.CreateBlank();
  // Installed only after CreateBlank, so nothing drawn for the new document can shift the count:
  // the first byte Encrypt draws is 0.
  TCountingRandom random;
  const TWrittenValues first = EncryptAndRead(doc, TStrength::esAES256Bit);
  ASSERT_TRUE(doc.Decrypt());
  // Rewinds the counter. With the same bytes drawn in the same order the two results can differ
  // only if something random comes from another source.
  random.Next = 0;
  const TWrittenValues second = EncryptAndRead(doc, TStrength::esAES256Bit);
  EXPECT_EQ(first, second);
  // The file key is the first 32 bytes drawn, full bytes.
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += static_cast<char>(i);
  EXPECT_EQ(HexOf(first.Key), HexOf(expected));
}

// Uses RC4 because nothing in it is random, which lets whole files be compared byte for byte. If a
// save enciphered the objects in memory, the next one would encipher them again and the files
// would differ.
TEST(Encrypt, SavingTwiceWritesTheSameRC4FileAndKeepsObjectsPlain) {
  TPDFDocument doc;
  BuildSampleDocument(doc);
  ASSERT_TRUE(doc.Encrypt("owner", "user", TStrength::es128Bit, {}, {}));
  // The first save lets the page tree settle the page's content entry.
  ASSERT_FALSE(doc.SaveToString().empty());
  const std::string first = doc.SaveToString();
  EXPECT_EQ(doc.SaveToString(), first);
  EXPECT_EQ(doc.GetRawInfo("Title"), "Plain (title) \\ with\r\nbreaks");
  // The Encrypt dictionary's own object is written plain.
  const int32_t number = doc.FEncryption.DictionaryObjNum;
  ASSERT_GT(number, 0);
  // A reader needs the values of this dictionary to compute the key, so they cannot be enciphered
  // themselves. The expected text is built from the object in memory and must appear unchanged in
  // the file.
  const std::string header = test::Cat(std::to_string(number), " 0 obj\n", doc.GetObjectSource(number));
  EXPECT_NE(first.find(header), std::string::npos);
}

TEST(Encrypt, ADocumentProtectedHereReloadsWithItsPassword) {
  for (const TStrengthCase& s : kStrengthCases) {
    SCOPED_TRACE(s.Name);
    TTempDir dir;
    TPDFDocument doc;
    BuildSampleDocument(doc);
    ASSERT_TRUE(doc.SetTempFileName(WidePath(dir / "spool")));
    // The first letter is the single byte D6 in PDFDocEncoding but C3 96 in UTF-8, so the reload
    // succeeds only if the password bytes match the strength.
    const std::u16string owner = u"\u00D6wner";
    ASSERT_TRUE(doc.Encrypt(PasswordBytes(owner, s.Strength), "user", s.Strength, {}, {}));
    EXPECT_EQ(doc.Reload(), TTWKLoadResult::lrOkay);
    // The user password differs from the owner password, so this shows that the reload was
    // authorised by the owner password.
    EXPECT_TRUE(doc.IsOwnerPassword());
    EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peEncrypted);
    EXPECT_EQ(doc.GetRawInfo("Title"), "Plain (title) \\ with\r\nbreaks");
  }
}

// Compares two ways to cipher text: saving, which leaves the objects plain, and enciphering each
// record in memory before writing it out.
TEST(Encrypt, EncipheringWhileWritingGivesTheBytesOfEncipheringInPlace) {
  for (TStrength strength : {TStrength::esStd, TStrength::es128Bit}) {
    TPDFDocument doc;
    doc.CreateBlank();
    TPDFStructure& s = *doc.Structure();
    // The parentheses and the line break need care in a literal string, and the hexadecimal string
    // below takes the other notation, so both forms of writing cipher bytes are met.
    doc.SetRawInfo("Title", "a (title)\r\n");
    TPDFStream* content = s.NewStream("0 0 m 9 9 l S", true);
    doc.FirstPage()->Add("Contents", s.NewArray({doc.NewObjRef(content)}));
    doc.FirstPage()->Add("Names", s.NewArray({s.NewString("one"), s.NewString("two", TPDFStringMode::smHex)}));
    // Saved once before Encrypt, so that the page's entries are settled and the saved file and the
    // records agree.
    ASSERT_FALSE(doc.SaveToString().empty());
    ASSERT_TRUE(doc.Encrypt("owner", "user", strength, {}, {}));
    // RC4 draws nothing at random, so the two ways must agree byte for byte.
    const std::string saved = doc.SaveToString();
    for (int32_t i = 0; i < doc.ObjCount(); ++i) {
      TPDFIndObj& record = *doc.IndObj(i);
      const std::string plain = record.Output();
      // Enciphers only this record and undoes it at the end of the step, so each record starts
      // plain and the last check shows that nothing was lost on the way.
      record.Encrypt();
      EXPECT_FALSE(record.Decrypted());
      const std::string cipher = record.Output();
      EXPECT_NE(saved.find(cipher), std::string::npos) << cipher;
      record.Decrypt();
      EXPECT_EQ(record.Output(), plain);
    }
  }
}

// If an empty owner password were taken literally, anybody could open the file as owner with no
// password at all. The user password stands in for it, and so qpdf calls "secret" the owner
// password.
TEST(Encrypt, AnEmptyOwnerPasswordTakesTheUserPassword) {
  REQUIRE_TOOL("qpdf");
  for (const TStrengthCase& s : kStrengthCases) {
    SCOPED_TRACE(s.Name);
    TTempDir dir;
    TPDFDocument doc;
    BuildSampleDocument(doc);
    doc.SetMinimumVersion(s.MinimumVersion);
    ASSERT_TRUE(doc.Encrypt("", "secret", s.Strength, {}, {}));
    ASSERT_TRUE(SaveTo(doc, dir / "locked.pdf"));
    // Nobody opens it without the user password, as owner or otherwise.
    ExpectQpdfRefuses(dir / "locked.pdf", "");
    ExpectQpdfOpens(dir / "locked.pdf", "secret");
    EXPECT_NE(ShowEncryption(dir / "locked.pdf", "secret").find("Supplied password is owner password"),
              std::string::npos);
  }
}

// Moves from the strongest setting to the weakest, so anything left over from AES-256 would show:
// the first user password must no longer open the file, and R and P must be those of the second
// Encrypt.
TEST(Encrypt, RemovingAndProtectingAgainWithAnotherStrengthIsConsistent) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  TPDFDocument doc;
  BuildSampleDocument(doc);
  doc.SetMinimumVersion("1.7");
  ASSERT_TRUE(SaveTo(doc, dir / "plain.pdf"));
  ASSERT_TRUE(doc.Encrypt("first-owner", "first-user", TStrength::esAES256Bit, {}, {}));
  ASSERT_TRUE(doc.Decrypt());
  ASSERT_TRUE(doc.Encrypt("second-owner", "second-user", TStrength::esStd, Perms({TPerm::ppCanPrint}), {}));
  ASSERT_TRUE(SaveTo(doc, dir / "locked.pdf"));
  ExpectQpdfOpens(dir / "locked.pdf", "second-user");
  ExpectQpdfRefuses(dir / "locked.pdf", "first-user");
  const std::string listing = ShowEncryption(dir / "locked.pdf", "second-owner");
  EXPECT_EQ(ListedValue(listing, "R"), "2");
  EXPECT_EQ(ListedValue(listing, "P"), "-60");
  EXPECT_EQ(QdfDump(dir / "locked.pdf", "second-user"), QdfDump(dir / "plain.pdf"));
}

// Revisions 2 to 4 take PDFDocEncoding and later ones UTF-8. A character that cannot be encoded
// makes the whole password fail, since replacing or dropping it would let a different password
// open the file.
TEST(Encrypt, PasswordsAreEncodedByRevisionAndNeverLoseACharacter) {
  struct TCase {
    std::u16string Password;
    int32_t Revision;
    std::optional<std::string> Bytes;
  };
  // At revision 4 the four characters become E9, A0, 85 and 95, one byte each. The same Cyrillic
  // word fails at 4 and gives two bytes per letter at 5. A surrogate pair becomes four UTF-8
  // bytes, a lone surrogate fails, and an empty password is a valid result, not a failure.
  const TCase cases[] = {
      {u"plain", 2, "plain"},
      {u"\u00E9\u20AC\u2013\u0141", 4, std::string("\xE9\xA0\x85\x95")},
      {u"\u00E9\u20AC", 6, std::string("\xC3\xA9\xE2\x82\xAC")},
      {u"\u043F\u0430", 4, std::nullopt},
      {u"\u043F\u0430", 5, std::string("\xD0\xBF\xD0\xB0")},
      {u"\U0001F511", 6, std::string("\xF0\x9F\x94\x91")},
      {u"\U0001F511", 3, std::nullopt},
      {std::u16string(1, char16_t(0xD800)) + u"x", 6, std::nullopt},
      {u"\uFFFD", 2, std::nullopt},
      {u"", 2, std::string()},
  };
  for (const TCase& c : cases) {
    const std::optional<std::string> bytes = EncodePassword(c.Password, c.Revision);
    // Stops on a mismatch, because the comparison below reads both values and an empty optional
    // has none.
    ASSERT_EQ(bytes.has_value(), c.Bytes.has_value()) << c.Revision;
    if (bytes) {
      EXPECT_EQ(HexOf(*bytes), HexOf(*c.Bytes));
    }
  }
  // The overload that takes a strength must pick the same encoding as the revision behind it:
  // AES-128 still gives one byte, AES-256 gives two.
  EXPECT_EQ(EncodePassword(u"\u00E9", TStrength::esAES128Bit), std::string("\xE9"));
  EXPECT_EQ(EncodePassword(u"\u00E9", TStrength::esAES256Bit), std::string("\xC3\xA9"));
}

// ---------------------------------------------- reading the Encrypt dictionary

struct TDictionaryCase {
  const char* Name;
  const char* Dictionary;
  TPDFEncrypted State;
  // Length is in bits. V 1 means 40 whatever the dictionary claims, V 2 without a Length also
  // gives 40, and the 16 or 32 inside a crypt filter counts bytes, hence 128 and 256.
  int32_t V, R, Length;
  TPDFEncryptionAlgorithm Algorithm;
  bool EncryptMetadata;
};

// One method must serve the whole document, so strings under RC4 with streams under AES are
// unknown, while Identity for the strings is accepted. A named filter that CF does not hold, an
// unfamiliar method and a pair of V and R that do not belong together are unknown as well.
const TDictionaryCase kDictionaryCases[] = {
    {"V1R2", "/Filter /Standard /V 1 /R 2 /Length 128 /P -4", TPDFEncrypted::peEncrypted, 1, 2, 40,
     TPDFEncryptionAlgorithm::eaRC4, true},
    {"V2R3WithoutLength", "/Filter /Standard /V 2 /R 3 /P -4", TPDFEncrypted::peEncrypted, 2, 3, 40,
     TPDFEncryptionAlgorithm::eaRC4, true},
    {"V2R3Length56", "/Filter /Standard /V 2 /R 3 /Length 56 /P -4", TPDFEncrypted::peEncrypted, 2, 3, 56,
     TPDFEncryptionAlgorithm::eaRC4, true},
    {"V4AESV2", "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>",
     TPDFEncrypted::peEncrypted, 4, 4, 128, TPDFEncryptionAlgorithm::eaAES128, true},
    {"V4RC4", "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 >> >>",
     TPDFEncrypted::peEncrypted, 4, 4, 128, TPDFEncryptionAlgorithm::eaRC4, true},
    // Strings left plain by the filter Identity; streams under a filter of
    // any name.
    {"V4IdentityStrings", "/Filter /Standard /V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>",
     TPDFEncrypted::peEncrypted, 4, 4, 128, TPDFEncryptionAlgorithm::eaAES128, true},
    {"V4NamedFilter",
     "/Filter /Standard /V 4 /R 4 /StrF /DefaultCryptFilter /StmF /DefaultCryptFilter "
     "/CF << /DefaultCryptFilter << /CFM /AESV2 /Length 16 >> >>",
     TPDFEncrypted::peEncrypted, 4, 4, 128, TPDFEncryptionAlgorithm::eaAES128, true},
    {"V4MixedMethods", "/Filter /Standard /V 4 /R 4 /StrF /A /StmF /B /CF << /A << /CFM /V2 >> /B << /CFM /AESV2 >> >>",
     TPDFEncrypted::peUnknownEncryption, 0, 0, 0, TPDFEncryptionAlgorithm::eaRC4, true},
    {"V4MissingFilter", "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /Other << /CFM /AESV2 >> >>",
     TPDFEncrypted::peUnknownEncryption, 0, 0, 0, TPDFEncryptionAlgorithm::eaRC4, true},
    {"V4UnknownMethod", "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /None >> >>",
     TPDFEncrypted::peUnknownEncryption, 0, 0, 0, TPDFEncryptionAlgorithm::eaRC4, true},
    {"V5R6ClearMetadata",
     "/Filter /Standard /V 5 /R 6 /EncryptMetadata false /StrF /StdCF /StmF /StdCF "
     "/CF << /StdCF << /CFM /AESV3 /Length 32 >> >>",
     TPDFEncrypted::peEncrypted, 5, 6, 256, TPDFEncryptionAlgorithm::eaAES256, false},
    {"V5R4", "/Filter /Standard /V 5 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >>",
     TPDFEncrypted::peUnknownEncryption, 0, 0, 0, TPDFEncryptionAlgorithm::eaRC4, true},
    {"V3", "/Filter /Standard /V 3 /R 3", TPDFEncrypted::peUnknownEncryption, 0, 0, 0, TPDFEncryptionAlgorithm::eaRC4,
     true},
    {"OtherFilter", "/Filter /Other /V 1 /R 2", TPDFEncrypted::peUnknownEncryption, 0, 0, 0,
     TPDFEncryptionAlgorithm::eaRC4, true},
    {"FilterAsString", "/Filter (Standard) /V 1 /R 2", TPDFEncrypted::peUnknownEncryption, 0, 0, 0,
     TPDFEncryptionAlgorithm::eaRC4, true},
    {"FiltersByReference", "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF 9 0 R",
     TPDFEncrypted::peUnknownEncryption, 0, 0, 0, TPDFEncryptionAlgorithm::eaRC4, true},
};

TEST(EncryptDictionary, IsReadAsTheHandlerKnowsIt) {
  for (const TDictionaryCase& c : kDictionaryCases) {
    SCOPED_TRACE(c.Name);
    TPDFDocument doc;
    doc.CreateBlank();
    doc.Trailer()->Add("Encrypt", doc.Structure()->Decode(test::Cat("<<", c.Dictionary, ">>")));
    // Asked before ExtractEncryption, so the state has to come from the trailer's dictionary and
    // not from fields filled in earlier.
    EXPECT_EQ(doc.Encrypted(), c.State);
    doc.ExtractEncryption();
    EXPECT_EQ(doc.FEncryption.V, c.V);
    EXPECT_EQ(doc.FEncryption.R, c.R);
    EXPECT_EQ(doc.FEncryption.Length, c.Length);
    EXPECT_EQ(doc.FEncryption.Algorithm, c.Algorithm);
    EXPECT_EQ(doc.FEncryption.EncryptMetadata, c.EncryptMetadata);
    // Holds for the unknown kinds too: the dictionary is there even if it cannot be used. No
    // password has been given, so CanDecrypt stays false for the readable kinds as well.
    EXPECT_TRUE(doc.FEncryption.DictionaryPresent);
    EXPECT_FALSE(doc.CanDecrypt());
  }
}

// O is a number and U a name where strings are required, so both read as empty, while OE and UE
// are proper strings in the two notations. None of this makes the dictionary itself unreadable.
TEST(EncryptDictionary, ValuesOfTheWrongKindReadAsAbsent) {
  TPDFDocument doc;
  doc.CreateBlank();
  const std::string dict =
      "<< /Filter /Standard /V 5 /R 5 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> "
      "/O 12 /U /Name /OE (oe) /UE <0102> /P 4294967292 >>";
  // Added by reference this time, which gives the dictionary an object number; the checks on
  // DictionaryObjNum and on its empty object key need one.
  doc.Trailer()->Add("Encrypt", doc.NewObjRef(doc.Structure()->Decode(dict)));
  doc.ExtractEncryption();
  EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peEncrypted);
  EXPECT_EQ(doc.FEncryption.O, "");
  EXPECT_EQ(doc.FEncryption.U, "");
  EXPECT_EQ(doc.FEncryption.OE, "oe");
  // Without Perms the UE value is still read.
  EXPECT_EQ(doc.FEncryption.UE, std::string("\x01\x02"));
  EXPECT_EQ(doc.FEncryption.Perms, "");
  // P is taken as 32 bits, whether written signed or not.
  EXPECT_EQ(doc.FEncryption.P, 0xFFFFFFFCu);
  EXPECT_GT(doc.FEncryption.DictionaryObjNum, 0);
  EXPECT_FALSE(doc.MalformedPermKey);
  EXPECT_EQ(doc.GetObjectKey(doc.FEncryption.DictionaryObjNum, 0), "");
}

TEST(EncryptDictionary, AnUnreadableKindStillGivesThePermissions) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.Trailer()->Add("Encrypt", doc.Structure()->Decode("<< /Filter /Other /P 65532 >>"));
  doc.ExtractEncryption();
  EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peUnknownEncryption);
  EXPECT_EQ(doc.EncryptionStrength(), 0);
  // 65532 is 0xFFFC, the low half of -4 with the upper 16 bits clear. It is kept as read and
  // flagged through MalformedPermKey, and since the bit of value 4 is set, printing still counts
  // as granted.
  EXPECT_EQ(doc.PermissionsKey(), 65532u);
  EXPECT_TRUE(doc.MalformedPermKey);
  EXPECT_TRUE(doc.FPermissions[size_t(TPerm::ppCanPrint)]);
  // Its objects cannot be written without the key, nor protected again.
  EXPECT_FALSE(doc.Encrypt("o", "u", TStrength::esStd, {}, {}));
}

}  // namespace
}  // namespace folio::pdf

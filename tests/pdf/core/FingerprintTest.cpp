// Encryption fingerprints: a token taken from an encrypted document (ours or
// qpdf's) and applied to a new one gives a file qpdf opens with the source's
// passwords, with the source's first ID string and a new second one; tokens
// that are damaged, or whose key does not open their own values, are
// refused and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "pdf/core/Encrypt.h"
#include "pdf/core/TextStrings.h"
#include "tests/pdf/core/EncryptFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::TTempDir;
using test::BuildSampleDocument;
using test::ExpectQpdfOpens;
using test::ExpectQpdfRefuses;
using test::ListedValue;
using test::MakeQpdfFixture;
using test::QdfDump;
using test::Qpdf;
using test::Quoted;
using test::SaveTo;
using test::ShowEncryption;
using test::WidePath;
using TStrength = TPDFEncryptionStrength;

// A string as qpdf shows it, in lower-case hex. qpdf shows a string in hex,
// or as a literal where its bytes read as text (which random ID bytes now and
// then do): its escapes are \n \r \t \b \f, \( \) \\ and octal.
std::string HexOfShownString(const std::string& Shown) {
  if (Shown.front() == '<') return Shown.substr(1, Shown.size() - 2);
  std::string bytes;
  for (size_t i = 1; i + 1 < Shown.size(); ++i) {
    if (Shown[i] != '\\') {
      bytes += Shown[i];
      continue;
    }
    ++i;
    if (Shown[i] >= '0' && Shown[i] <= '7') {
      unsigned value = 0;
      for (int digits = 0; digits < 3 && Shown[i] >= '0' && Shown[i] <= '7'; ++digits)
        value = value * 8 + (Shown[i++] - '0');
      bytes += static_cast<char>(value);
      --i;
      continue;
    }
    static const std::string kNamed = "nrtbf", kMeant = "\n\r\t\b\f";
    const size_t named = kNamed.find(Shown[i]);
    bytes += named == std::string::npos ? Shown[i] : kMeant[named];
  }
  return folio::test::HexOf(bytes);
}

// The two ID strings of a file as qpdf reads its trailer (lower-case hex).
std::vector<std::string> IDOf(const std::filesystem::path& Path, const std::string& Password) {
  const std::string trailer =
      Qpdf(Cat("--show-object=trailer ", test::PasswordOption(Password), " ", Quoted(Path))).Output;
  const std::string shownString = R"((<[0-9a-f]*>|\((?:[^()\\]|\\.)*\)))";
  std::smatch match;
  if (!std::regex_search(trailer, match, std::regex(Cat("/ID \\[ ", shownString, " ", shownString, " \\]")))) return {};
  return {HexOfShownString(match[1]), HexOfShownString(match[2])};
}

// IDs whose bytes qpdf shows as text read as the bytes the file holds.
TEST(Fingerprint, IDsShownAsTextReadAsTheirBytes) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::string first = std::string("a()\\\n\r\t\b\f\x1b", 10) +
                            "bcdefg\x80"
                            "1\x1f";
  folio::test::WriteFileBytes(
      dir / "id.pdf",
      folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                               Cat("/ID [<", folio::test::HexOf(first), "> (plain text id)]")));
  EXPECT_EQ(IDOf(dir / "id.pdf", ""),
            (std::vector<std::string>{folio::test::HexOf(first), folio::test::HexOf("plain text id")}));
}

// A QDF dump with the first ID string (which qpdf keeps) blanked.
std::string WithoutFirstID(const std::string& Dump) {
  return std::regex_replace(Dump, std::regex("/ID \\[<[0-9a-f]*>"), "/ID [<>");
}

// A target document that differs from the sample: it has its own page.
void BuildTarget(TPDFDocument& Doc) {
  Doc.CreateBlank();
  TPDFStream* content = Doc.Structure()->NewStream("0 1 0 rg 50 50 100 100 re f\n", false);
  Doc.FirstPage()->Add("Contents", Doc.Structure()->NewArray({Doc.NewObjRef(content)}));
  Doc.SetRawInfo("Title", "target (title)");
}

// The parts of qpdf's listing that a fingerprint carries over.
std::string EncryptionSummary(const std::string& Listing) {
  std::string summary;
  for (const char* key : {"R", "P"}) summary += Cat(key, "=", ListedValue(Listing, key), ";");
  for (const char* key : {"stream encryption method", "string encryption method", "print low resolution",
                          "modify annotations", "extract for any purpose"}) {
    summary += Cat(key, "=", ListedValue(Listing, key, ": "), ";");
  }
  return summary;
}

struct TSource {
  const char* Name;
  // Ours: the strength Encrypt takes; qpdf's: its --encrypt options.
  TStrength Strength;
  const char* QpdfOptions;
};

void PrintTo(const TSource& Source, std::ostream* Out) { *Out << Source.Name; }

const TSource kSources[] = {
    {"OursRC4_40", TStrength::esStd, nullptr},
    {"OursRC4_128", TStrength::es128Bit, nullptr},
    {"OursAES_128", TStrength::esAES128Bit, nullptr},
    {"OursAES_256", TStrength::esAES256Bit, nullptr},
    {"QpdfR2", TStrength::esStd, "40 --print=n"},
    {"QpdfR3", TStrength::es128Bit, "128 --use-aes=n --extract=n"},
    {"QpdfR4AES", TStrength::esAES128Bit, "128 --use-aes=y --modify=none"},
    {"QpdfR4RC4", TStrength::es128Bit, "128 --use-aes=n --force-V4 --print=low"},
    {"QpdfR5", TStrength::esAES256Bit, "256 --force-R5 --annotate=n"},
    {"QpdfR6", TStrength::esAES256Bit, "256 --print=none"},
};

class FingerprintSources : public ::testing::TestWithParam<TSource> {};

TEST_P(FingerprintSources, ATokenAppliedToANewDocumentOpensWithTheSourcePasswords) {
  REQUIRE_TOOL("qpdf");
  const TSource& source = GetParam();
  TTempDir dir;
  // The source, opened with its owner password (or encrypted here).
  TPDFDocument sourceDoc;
  std::filesystem::path sourceFile;
  if (source.QpdfOptions) {
    sourceFile = MakeQpdfFixture(dir, "user", "owner", source.QpdfOptions);
    ASSERT_EQ(sourceDoc.LoadFromFile(WidePath(sourceFile), u"owner"), TTWKLoadResult::lrOkay);
  } else {
    BuildSampleDocument(sourceDoc);
    sourceDoc.SetMinimumVersion("1.7");
    ASSERT_TRUE(sourceDoc.Encrypt("owner", "user", source.Strength, {}, {}));
    sourceFile = dir / "source.pdf";
    ASSERT_TRUE(SaveTo(sourceDoc, sourceFile));
  }
  const std::string token = sourceDoc.EncryptionFingerprint();
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c));
  }));

  TPDFDocument target;
  BuildTarget(target);
  target.SetMinimumVersion("1.7");
  ASSERT_TRUE(SaveTo(target, dir / "target-plain.pdf"));
  ASSERT_TRUE(target.EncryptWithFingerprint(token));
  EXPECT_EQ(target.Encrypted(), TPDFEncrypted::peEncrypted);
  ASSERT_TRUE(SaveTo(target, dir / "target.pdf"));
  // The objects in memory stay plain.
  EXPECT_EQ(target.GetRawInfo("Title"), "target (title)");

  const std::filesystem::path targetFile = dir / "target.pdf";
  ExpectQpdfOpens(targetFile, "user");
  ExpectQpdfOpens(targetFile, "owner");
  ExpectQpdfRefuses(targetFile, "other");
  EXPECT_EQ(EncryptionSummary(ShowEncryption(targetFile, "owner")),
            EncryptionSummary(ShowEncryption(sourceFile, "owner")));
  EXPECT_EQ(ListedValue(ShowEncryption(targetFile, "owner"), "Encryption key"),
            ListedValue(ShowEncryption(sourceFile, "owner"), "Encryption key"));
  // The same objects; only the first ID string is the source's.
  EXPECT_EQ(WithoutFirstID(QdfDump(targetFile, "user")), WithoutFirstID(QdfDump(dir / "target-plain.pdf")));

  const std::vector<std::string> sourceID = IDOf(sourceFile, "owner");
  const std::vector<std::string> targetID = IDOf(targetFile, "owner");
  ASSERT_EQ(sourceID.size(), 2u);
  ASSERT_EQ(targetID.size(), 2u);
  EXPECT_EQ(targetID[0], sourceID[0]);
  EXPECT_NE(targetID[1], sourceID[1]);

  // The engine opens it too, and makes the same token from it again.
  TPDFDocument reopened;
  ASSERT_EQ(reopened.LoadFromFile(WidePath(targetFile), u"user"), TTWKLoadResult::lrOkay);
  EXPECT_EQ(reopened.GetRawInfo("Title"), "target (title)");
  EXPECT_EQ(reopened.EncryptionKey, sourceDoc.EncryptionKey);
  EXPECT_FALSE(reopened.EncryptionFingerprint().empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, FingerprintSources, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<TSource>& Case) { return std::string(Case.param.Name); });

// A document encrypted here, and its token.
struct TTokenSource {
  TPDFDocument Doc;
  std::string Token;
  explicit TTokenSource(TStrength Strength) {
    BuildSampleDocument(Doc);
    EXPECT_TRUE(Doc.Encrypt("owner", "user", Strength, {}, {}));
    Token = Doc.EncryptionFingerprint();
    EXPECT_FALSE(Token.empty());
  }
};

TEST(Fingerprint, LowerCaseSpacesAndLineBreaksAreAccepted) {
  REQUIRE_TOOL("qpdf");
  TTokenSource source(TStrength::esAES128Bit);
  std::string relaxed;
  for (size_t i = 0; i < source.Token.size(); ++i) {
    relaxed += static_cast<char>(std::tolower(static_cast<unsigned char>(source.Token[i])));
    if (i % 7 == 6) relaxed += ' ';
    if (i % 40 == 39) relaxed += "\r\n";
  }
  TTempDir dir;
  TPDFDocument target;
  BuildTarget(target);
  target.SetMinimumVersion("1.6");
  ASSERT_TRUE(target.EncryptWithFingerprint(relaxed));
  ASSERT_TRUE(SaveTo(target, dir / "target.pdf"));
  ExpectQpdfOpens(dir / "target.pdf", "user");
}

TEST(Fingerprint, EachValueGoesToItsOwnEntry) {
  for (TStrength strength : {TStrength::es128Bit, TStrength::esAES256Bit}) {
    TTokenSource source(strength);
    TPDFDocument target;
    BuildTarget(target);
    ASSERT_TRUE(target.EncryptWithFingerprint(source.Token));
    const TPDFEncryption& from = source.Doc.FEncryption;
    const TPDFEncryption& to = target.FEncryption;
    EXPECT_EQ(to.O, from.O);
    EXPECT_EQ(to.U, from.U);
    EXPECT_EQ(to.OE, from.OE);
    EXPECT_EQ(to.UE, from.UE);
    EXPECT_EQ(to.Perms, from.Perms);
    EXPECT_EQ(to.P, from.P);
    EXPECT_EQ(to.V, from.V);
    EXPECT_EQ(to.R, from.R);
    EXPECT_EQ(to.Length, from.Length);
    EXPECT_EQ(target.EncryptionKey, source.Doc.EncryptionKey);
    const std::string dictionary = target.GetObjectSource(to.DictionaryObjNum);
    if (strength == TStrength::es128Bit) {
      // An RC4 token names its filter too.
      EXPECT_NE(dictionary.find("/V 2\n/R 3\n/Length 128\n"), std::string::npos) << dictionary;
      EXPECT_NE(dictionary.find("/CFM /V2"), std::string::npos) << dictionary;
      EXPECT_NE(dictionary.find("/StrF /StdCF"), std::string::npos) << dictionary;
    }
  }
}

// The token with the cipher byte at Offset (of the deciphered text) changed
// by Mask: RC4 carries the change to exactly that byte.
std::string Damaged(const std::string& Token, size_t Offset, uint8_t Mask) {
  std::string damaged = Token;
  const size_t at = Offset * 2;
  EXPECT_LT(at + 1, damaged.size());
  const int byte = std::stoi(damaged.substr(at, 2), nullptr, 16) ^ Mask;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  damaged[at] = kDigits[byte >> 4];
  damaged[at + 1] = kDigits[byte & 15];
  return damaged;
}

TEST(Fingerprint, DamagedTokensAreRefusedAndChangeNothing) {
  for (TStrength strength : {TStrength::esStd, TStrength::esAES128Bit, TStrength::esAES256Bit}) {
    TTokenSource source(strength);
    const std::string& token = source.Token;
    ASSERT_FALSE(token.empty());
    // Where the fields start in the deciphered text: the tag, O and U with
    // their lengths, four numbers, the ID text and the key's length.
    const size_t o = 19 + 8;
    const size_t afterU = o + source.Doc.FEncryption.O.size() + 8 + source.Doc.FEncryption.U.size();
    const size_t v = afterU + 16;
    const std::string idText = source.Doc.GetID()->Output();
    const size_t key = afterU + 32 + 8 + idText.size() + 8;
    const std::vector<std::pair<const char*, std::string>> tokens = {
        {"empty", ""},
        {"not hexadecimal", "hello world"},
        {"other tag", Damaged(token, 0, 0x01)},
        {"cut short", token.substr(0, token.size() - 10)},
        // The key is checked against U, or for AES-256 against Perms.
        {"damaged U or Perms", strength == TStrength::esAES256Bit
                                   ? Damaged(token, token.size() / 2 - 5, 0x10)
                                   : Damaged(token, o + source.Doc.FEncryption.O.size() + 8 + 3, 0x10)},
        {"V not a number", Damaged(token, v + 7, 0x40)},
        {"damaged key", Damaged(token, key, 0x01)},
        {"ID not an array", Damaged(token, afterU + 32 + 8, 0x01)},
    };
    for (const auto& [name, text] : tokens) {
      SCOPED_TRACE(name);
      TPDFDocument target;
      BuildTarget(target);
      EXPECT_FALSE(target.EncryptWithFingerprint(text));
      EXPECT_EQ(target.Encrypted(), TPDFEncrypted::peDecrypted);
      const std::string saved = target.SaveToString();
      EXPECT_EQ(saved.find("/Encrypt"), std::string::npos);
      EXPECT_NE(saved.find(R"((target \(title\)))"), std::string::npos);
    }
  }
}

TEST(Fingerprint, OnlyADocumentWhoseKeyIsKnownMakesOne) {
  TTokenSource source(TStrength::esAES256Bit);
  // Without the key, a token would make files nobody can open.
  source.Doc.FIsOwnerPassword = false;
  EXPECT_FALSE(source.Doc.CanDecrypt());
  EXPECT_EQ(source.Doc.EncryptionFingerprint(), "");

  TPDFDocument plain;
  plain.CreateBlank();
  EXPECT_EQ(plain.EncryptionFingerprint(), "");

  TPDFDocument unknown;
  unknown.CreateBlank();
  unknown.Trailer()->Add("Encrypt", unknown.Structure()->Decode("<< /Filter /Other >>"));
  EXPECT_EQ(unknown.EncryptionFingerprint(), "");
}

TEST(Fingerprint, ADocumentWithClearTextMetadataMakesNone) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::filesystem::path fixture = MakeQpdfFixture(dir, "user", "owner", "128 --use-aes=y --cleartext-metadata");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(WidePath(fixture), u"user"), TTWKLoadResult::lrOkay);
  // The token has no field for it, and the key depends on it.
  EXPECT_EQ(doc.EncryptionFingerprint(), "");
}

TEST(Fingerprint, AnEncryptedDocumentTakesNoToken) {
  TTokenSource source(TStrength::es128Bit);
  TTokenSource other(TStrength::esAES128Bit);
  const std::string before = other.Doc.FEncryption.O;
  EXPECT_FALSE(other.Doc.EncryptWithFingerprint(source.Token));
  EXPECT_EQ(other.Doc.FEncryption.O, before);
}

}  // namespace
}  // namespace folio::pdf

// Signing files through the facade, checked by pdfsig with a certificate
// openssl makes at test time; the file transformer's and compliance
// checker's failure values.
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// Signs PDF files with a throwaway self-signed identity and lets outside tools judge the result.
// Before each test the fixture writes a key, a certificate, a PKCS#12 bundle of the two and a
// one-page input into Dir; the tests then sign that input, or a file made for the case, into a new
// output. pdfsig reports on the signatures, qpdf checks structure and encryption, and byte
// comparisons show that the input was kept. Pdf stays open after the input is saved, so a test can
// add to the document and save it again.
class SigningTest : public FacadeTest {
protected:
  void SetUp() override {
    REQUIRE_TOOL("openssl");
    REQUIRE_TOOL("pdfsig");
    Key = (Dir / "key.pem").string();
    Cert = (Dir / "cert.pem").string();
    P12 = (Dir / "id.p12").string();
    // -nodes leaves the key without a passphrase, so the export below can read it and PEM signing
    // works with an empty password. The CN is the signer name looked for in pdfsig's report.
    RunOk(Shell({"openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Folio Test Signer' -keyout",
                 ShellQuote(Key), "-out", ShellQuote(Cert), "2>&1"}));
    RunOk(Shell({"openssl pkcs12 -export -passout pass:secret -inkey", ShellQuote(Key), "-in", ShellQuote(Cert), "-out",
                 ShellQuote(P12)}));
    // The changed-byte test searches the signed file's raw bytes for this exact text.
    Pdf.DrawText(72, 700, u"A page to be signed.");
    Input = SaveChecked("in.pdf");
  }

  // Signs an input that needs no password to open, the empty second argument, and returns the
  // facade's code, 1 on success. Encrypted inputs call SignFile directly with their password.
  int32_t Sign(const std::filesystem::path& In, const std::u16string& Field, const std::filesystem::path& Out,
               const std::string& KeyFile, const std::u16string& Password) {
    return Pdf.SignFile(Wide(In), u"", Field, Wide(Out), Wide(KeyFile), Password, u"Approved", u"Office",
                        u"signer@example.org");
  }

  // Returns the report text and leaves the exit status unchecked here, so that a report on a
  // broken signature can be read as well.
  static std::string PdfSig(const std::filesystem::path& File, const std::string& UserPassword = "") {
    const std::string password = UserPassword.empty() ? "" : "-upw " + ShellQuote(UserPassword);
    return RunCommand(Shell({"pdfsig", password, Quoted(File)}), true).Output;
  }

  // Counts case-sensitively and moves on one character after a match, so overlapping matches count
  // too: "aa" occurs twice in "aaa".
  static size_t Count(const std::string& Text, const std::string& Word) {
    size_t count = 0;
    for (size_t at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1)) ++count;
    return count;
  }

  std::string Key, Cert, P12;
  std::filesystem::path Input;
};

TEST_F(SigningTest, PdfsigAcceptsTheSignatureAndASecondKeepsTheFirst) {
  const auto once = Dir / "once.pdf";
  ASSERT_EQ(Sign(Input, u"Approval", once, P12, u"secret"), 1);
  std::string report = PdfSig(once);
  EXPECT_NE(report.find("Signature Field Name: Approval"), std::string::npos) << report;
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  EXPECT_NE(report.find("Folio Test Signer"), std::string::npos) << report;
  EXPECT_NE(report.find("adbe.pkcs7.detached"), std::string::npos) << report;
  EXPECT_NE(report.find("SHA-256"), std::string::npos) << report;
  // The signed file is the input followed by an update.
  const std::string in = ReadFileBytes(Input);
  // The comparison stops at the input's length, so it passes only if every original byte is still
  // in place before the update.
  EXPECT_EQ(ReadFileBytes(once).compare(0, in.size(), in), 0);
  RunOk(Shell({"qpdf --check", Quoted(once)}));

  const auto twice = Dir / "twice.pdf";
  ASSERT_EQ(Sign(once, u"Review", twice, P12, u"secret"), 1);
  report = PdfSig(twice);
  EXPECT_EQ(Count(report, "Signature is Valid"), 2u) << report;
  // The first signature covers just the bytes of once.pdf, so after the second update pdfsig no
  // longer reports it as covering the whole file.
  EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;
  // The capital T matters: "Not total document signed" has a small one and is not counted, which
  // leaves the second signature's line alone.
  EXPECT_EQ(Count(report, "Total document signed"), 1u) << report;
  RunOk(Shell({"qpdf --check", Quoted(twice)}));
  // A field of that name is signed already.
  EXPECT_EQ(Sign(twice, u"Review", Dir / "thrice.pdf", P12, u"secret"), 0);
  // A refused signing must not leave an empty or partial output behind.
  EXPECT_FALSE(std::filesystem::exists(Dir / "thrice.pdf"));
}

TEST_F(SigningTest, EncryptedFilesAreSignedWithTheirOwnKeys) {
  REQUIRE_TOOL("qpdf");
  // RC4 and AES files as another writer makes them, the objects the update
  // changes packed in object streams.
  const std::pair<const char*, const char*> encryptions[] = {
      {"rc4", "128 --use-aes=n"}, {"aes128", "128 --use-aes=y"}, {"aes256", "256"}};
  for (const auto& [name, options] : encryptions) {
    SCOPED_TRACE(name);
    const auto locked = Dir / (std::string(name) + ".pdf");
    const auto out = Dir / (std::string(name) + "-signed.pdf");
    // qpdf refuses to write weak encryption such as RC4 without --allow-weak-crypto. "user" and
    // "owner" are the two passwords in that order; signing below opens the file with the user one.
    RunOk(Shell({"qpdf --allow-weak-crypto --object-streams=generate --encrypt user owner", options, "--",
                 Quoted(Input), Quoted(locked)}));
    ASSERT_EQ(
        Pdf.SignFile(Wide(locked), u"user", u"Approval", Wide(out), Wide(P12), u"secret", u"Approved", u"Office", u""),
        1);
    const std::string report = PdfSig(out, "user");
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    RunOk(Shell({"qpdf --check --password=user", Quoted(out)}));
    // The update's strings are enciphered: in the clear only through the password.
    const std::string clear =
        RunOk(Shell({"qpdf --password=user --decrypt --qdf --object-streams=disable", Quoted(out), "-"}));
    EXPECT_NE(clear.find("/Reason (Approved)"), std::string::npos);
    EXPECT_NE(clear.find("/T (Approval)"), std::string::npos);
    // "Approv" begins both the field name Approval and the reason Approved, so one search of the
    // raw bytes shows that neither was written in the clear.
    EXPECT_EQ(ReadFileBytes(out).find("Approv"), std::string::npos);
    // The first signature survives a second one.
    if (std::string_view(name) != "aes256") continue;
    const auto twice = Dir / (std::string(name) + "-twice.pdf");
    // Empty reason, location and contact are accepted too.
    ASSERT_EQ(Pdf.SignFile(Wide(out), u"user", u"Review", Wide(twice), Wide(P12), u"secret", u"", u"", u""), 1);
    EXPECT_EQ(Count(PdfSig(twice, "user"), "Signature is Valid"), 2u);
  }
}

TEST_F(SigningTest, AFieldWithAnAreaShowsTheSignature) {
  REQUIRE_TOOL("pdftoppm");
  // The field is added after Input was saved, so only files saved from here on contain it.
  const int32_t field = Pdf.NewFormField(u"Visible", 6);
  ASSERT_GT(field, 0);
  // 200 by 60 points, its top left corner at (100, 292) from the page's top left.
  ASSERT_EQ(Pdf.SetFormFieldBounds(field, 100, 500, 200, 60), 1);
  // Serves both as the input to sign and as the picture of the field before signing.
  const auto blank = SaveChecked("blank-field.pdf");
  const auto out = Dir / "visible.pdf";
  ASSERT_EQ(Sign(blank, u"Visible", out, P12, u"secret"), 1);
  const std::string report = PdfSig(out);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  RunOk(Shell({"qpdf --check", Quoted(out)}));
  // The darkest value (0 black, 1 white) of an area of a 72 dpi render.
  const auto darkest = [&](const std::filesystem::path& File, const std::string& Area,
                           const std::string& Options = "") {
    // At 72 dpi one point is one pixel, so crop areas can be given in page points from the top
    // left. -singlefile keeps the page number out of the name, giving the render.ppm read below;
    // each call overwrites it.
    RunOk(Shell({"pdftoppm -r 72 -singlefile", Options, Quoted(File), Quoted(Dir / "render")}));
    return std::stod(
        RunOk(Shell({kConvert, Quoted(Dir / "render.ppm"), "-crop", Area, "-format '%[fx:minima]' info:"})));
  };
  // Inside the frame: blank before signing, the signer's text after.
  EXPECT_EQ(darkest(blank, "192x52+104+296"), 1.0);
  // Areas read width x height + left + top. The field spans 100 to 300 across and 292 to 352 down;
  // this area is 4 pixels inside on every side, so the frame cannot darken it.
  EXPECT_LT(darkest(out, "192x52+104+296"), 0.5);
  // The frame on the field's left edge, nothing left of it.
  EXPECT_LT(darkest(out, "1x40+100+302"), 0.5);
  // Covers columns 58 to 97, stopping two pixels short of the field's edge at 100, so a smoothed
  // frame line does not count as ink outside.
  EXPECT_EQ(darkest(out, "40x60+58+292"), 1.0);

  // The same field in an AES-256 file, packed in an object stream: the
  // appearance and the changed field are enciphered like the rest.
  const auto locked = Dir / "blank-locked.pdf";
  const auto lockedOut = Dir / "visible-locked.pdf";
  RunOk(Shell({"qpdf --object-streams=generate --encrypt user owner 256 --", Quoted(blank), Quoted(locked)}));
  ASSERT_EQ(
      Pdf.SignFile(Wide(locked), u"user", u"Visible", Wide(lockedOut), Wide(P12), u"secret", u"Approved", u"", u""), 1);
  EXPECT_NE(PdfSig(lockedOut, "user").find("Signature is Valid"), std::string::npos);
  RunOk(Shell({"qpdf --check --password=user", Quoted(lockedOut)}));
  const std::string clear =
      RunOk(Shell({"qpdf --password=user --decrypt --qdf --object-streams=disable", Quoted(lockedOut), "-"}));
  EXPECT_NE(clear.find("/T (Visible)"), std::string::npos);
  // This is text drawn by the appearance stream, not the signature's /Reason entry; --qdf
  // uncompresses streams, which makes it searchable.
  EXPECT_NE(clear.find("(Reason: Approved) Tj"), std::string::npos);
  EXPECT_LT(darkest(lockedOut, "192x52+104+296", "-upw user"), 0.5);
}

TEST_F(SigningTest, AFileOfSeveralPiecesIsSignedWhole) {
  // The file's bytes are hashed and copied a piece at a time: a stream of
  // noise (an object no page uses) makes the file a few pieces long, the
  // last one partial, and it ends without a line end, so that the update's
  // line break is signed too.
  std::string noise(2 * (1 << 20) + 12345, '\0');
  // A fixed seed gives the same 2 * 1048576 + 12345 = 2109497 bytes on every run.
  uint32_t state = 7;
  // The unsigned state wraps modulo 2^32 by definition. The top byte is taken because the low bits
  // of such a generator repeat after short cycles.
  for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  std::string file = folio::test::HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", folio::test::HandMadeStream("", noise)});
  file.pop_back();
  const auto big = Dir / "big.pdf";
  WriteFileBytes(big, file);
  const auto out = Dir / "big-signed.pdf";
  ASSERT_EQ(Sign(big, u"Approval", out, P12, u"secret"), 1);
  const std::string report = PdfSig(out);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  const std::string signedBytes = ReadFileBytes(out);
  EXPECT_EQ(signedBytes.compare(0, file.size(), file), 0);
  // The first byte after the copied input is the line break that the update adds.
  EXPECT_EQ(signedBytes[file.size()], '\n');
  RunOk(Shell({"qpdf --check", Quoted(out)}));
}

TEST_F(SigningTest, AChangedByteMakesTheSignatureInvalid) {
  const auto signedFile = Dir / "signed.pdf";
  ASSERT_EQ(Sign(Input, u"Approval", signedFile, P12, u"secret"), 1);
  std::string bytes = ReadFileBytes(signedFile);
  const size_t at = bytes.find("A page to be signed.");
  ASSERT_NE(at, std::string::npos);
  // Replacing one letter with another keeps the length and all offsets, so the file still parses
  // and only the digest over its content differs.
  bytes[at] = 'B';
  WriteFileBytes(Dir / "changed.pdf", bytes);
  const std::string report = PdfSig(Dir / "changed.pdf");
  EXPECT_EQ(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Digest Mismatch"), std::string::npos) << report;
}

TEST_F(SigningTest, PEMKeyFilesSignToo) {
  const auto both = Dir / "both.pem";
  WriteFileBytes(both, ReadFileBytes(Cert) + ReadFileBytes(Key));
  const auto out = Dir / "pem.pdf";
  ASSERT_EQ(Sign(Input, u"Approval", out, both.string(), u""), 1);
  EXPECT_NE(PdfSig(out).find("Signature is Valid"), std::string::npos);
  // Signing in place replaces the input.
  ASSERT_EQ(Sign(out, u"Again", out, both.string(), u""), 1);
  // Two valid signatures show that signing in place kept the earlier signed bytes and appended to
  // them.
  EXPECT_EQ(Count(PdfSig(out), "Signature is Valid"), 2u);
}

TEST_F(SigningTest, ResultCodesLeaveTheOutputUntouched) {
  const auto out = Dir / "out.pdf";
  // Known content in the output path lets any write by a failed signing show up.
  WriteFileBytes(out, "untouched");
  WriteFileBytes(Dir / "junk.pdf", "%PDF-1.4\nnot a PDF file at all");
  WriteFileBytes(Dir / "junk.p12", std::string(300, '\x30'));
  const std::string certOnly = Cert;
  const auto keyOnly = Dir / "keyonly.pem";
  WriteFileBytes(keyOnly, ReadFileBytes(Key));
  // A certificate whose key is another.
  const auto otherKey = Dir / "other.pem";
  RunOk(Shell({"openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out", Quoted(otherKey), "2>&1"}));
  const auto mismatched = Dir / "mismatched.pem";
  WriteFileBytes(mismatched, ReadFileBytes(Cert) + ReadFileBytes(otherKey));
  struct TCase {
    std::filesystem::path In;
    std::u16string Field;
    std::string KeyFile;
    std::u16string Password;
    int32_t Result;
  };
  // Each row spoils one argument and keeps the others good, so the code can be tied to its cause.
  // A certificate without a key gives 8; a key with no certificate, or with one that belongs to
  // another key, gives 9. Code 4 needs an encrypted input and follows the loop.
  const TCase cases[] = {
      {Input, u"", P12, u"secret", 12},
      {Dir / "missing.pdf", u"S", P12, u"secret", 2},
      {Dir / "junk.pdf", u"S", P12, u"secret", 3},
      {Input, u"S", (Dir / "missing.p12").string(), u"secret", 5},
      {Input, u"S", (Dir / "junk.p12").string(), u"secret", 6},
      {Input, u"S", P12, u"wrong", 7},
      {Input, u"S", certOnly, u"", 8},
      {Input, u"S", keyOnly.string(), u"", 9},
      {Input, u"S", mismatched.string(), u"", 9},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Sign(c.In, c.Field, out, c.KeyFile, c.Password), c.Result) << c.In << " " << c.KeyFile;
    EXPECT_EQ(ReadFileBytes(out), "untouched");
  }
  // An encrypted input whose password is refused.
  ASSERT_EQ(Pdf.Encrypt(u"owner", u"user", 2, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  // Encrypting changes the shared Pdf from here on, so this case comes last; Input was written
  // before and stays unencrypted.
  const auto locked = Dir / "locked.pdf";
  ASSERT_EQ(Pdf.SaveToFile(Wide(locked)), 1);
  EXPECT_EQ(Pdf.SignFile(Wide(locked), u"nope", u"S", Wide(out), Wide(P12), u"secret", u"", u"", u""), 4);
  EXPECT_EQ(ReadFileBytes(out), "untouched");
}

TEST_F(SigningTest, TransformerAndCheckerKeepTheirFailureValues) {
  WriteFileBytes(Dir / "junk.pdf", "not a PDF");
  EXPECT_EQ(Pdf.TransformFile(Wide(Dir / "missing.pdf"), u"", Wide(Dir / "t.pdf"), 1, 0), 2);
  EXPECT_EQ(Pdf.TransformFile(Wide(Dir / "junk.pdf"), u"", Wide(Dir / "t.pdf"), 1, 0), 3);
  // A readable input gives 0 with these arguments, distinct from 2 for a missing file and 3 for
  // one that is no PDF, and no output is created.
  EXPECT_EQ(Pdf.TransformFile(Wide(Input), u"", Wide(Dir / "t.pdf"), 1, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "t.pdf"));
  EXPECT_EQ(Pdf.CheckFileCompliance(Wide(Dir / "missing.pdf"), u"", 1, 0), 0);
  // The checker returns 0 for the missing file and for the readable Input alike, so the error
  // code, read straight after the call, is what identifies the missing file.
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
  EXPECT_EQ(Pdf.CheckFileCompliance(Wide(Input), u"", 1, 0), 0);
  EXPECT_EQ(Pdf.CheckFileCompliance(Wide(Input), u"", 2, 0), 0);
}

}  // namespace
}  // namespace folio::pdf::test

#pragma once
// What the security handler's tests share: a sample document with strings
// and streams of every kind the handler touches, and the runs of qpdf and
// poppler that judge encrypted files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "pdf/core/Document.h"
#include "pdf/core/Encrypt.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TRunResult;

inline std::u16string WidePath(const std::filesystem::path& Path) { return NativePathToWide(Path.string()); }

inline std::string Quoted(const std::filesystem::path& Path) { return ShellQuote(Path.string()); }

// qpdf with its error stream captured.
inline TRunResult Qpdf(const std::string& Arguments) { return RunCommand(Cat("qpdf ", Arguments), true); }

inline std::string PasswordOption(const std::string& Password) { return Cat("--password=", ShellQuote(Password)); }

// qpdf --check with the password: exit 0 and no warning.
inline void ExpectQpdfOpens(const std::filesystem::path& Path, const std::string& Password) {
  const TRunResult check = Qpdf(Cat("--check ", PasswordOption(Password), " ", Quoted(Path)));
  EXPECT_EQ(check.ExitCode, 0) << "password " << Password << ": " << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
}

// qpdf refuses the password (exit 2, "invalid password").
inline void ExpectQpdfRefuses(const std::filesystem::path& Path, const std::string& Password) {
  const TRunResult check = Qpdf(Cat("--check ", PasswordOption(Password), " ", Quoted(Path)));
  EXPECT_EQ(check.ExitCode, 2) << "password " << Password << ": " << check.Output;
  EXPECT_NE(check.Output.find("invalid password"), std::string::npos) << check.Output;
}

// The file's objects as qpdf writes them deciphered in QDF form with a
// fixed ID and without original numbers: two files that hold the same
// objects give the same bytes. Empty when qpdf fails.
inline std::string QdfDump(const std::filesystem::path& Path, const std::string& Password = {}) {
  const std::filesystem::path out = Path.string() + ".qdf";
  const TRunResult run = Qpdf(Cat("--qdf --object-streams=disable --static-id --no-original-object-ids --decrypt ",
                                  PasswordOption(Password), " ", Quoted(Path), " ", Quoted(out)));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run.ExitCode == 0 ? ReadFileBytes(out) : std::string();
}

// qpdf --show-encryption with the password (and the file key).
inline std::string ShowEncryption(const std::filesystem::path& Path, const std::string& Password) {
  return Qpdf(Cat("--show-encryption --show-encryption-key ", PasswordOption(Password), " ", Quoted(Path))).Output;
}

// The value of a "Key = value" (or "Key: value") line of qpdf's listing;
// "<none>" without one.
inline std::string ListedValue(const std::string& Listing, const std::string& Key,
                               const std::string& Separator = " = ") {
  const std::string marker = Key + Separator;
  size_t at = Listing.find(marker);
  while (at != std::string::npos && at != 0 && Listing[at - 1] != '\n') at = Listing.find(marker, at + 1);
  if (at == std::string::npos) return "<none>";
  const size_t start = at + marker.size();
  return Listing.substr(start, Listing.find('\n', start) - start);
}

// The page pdftoppm renders at a low resolution; Flag is "-upw" or "-opw"
// (or empty, for a file without encryption). Empty when it fails.
inline std::string RenderPage(const std::filesystem::path& Path, const std::string& Flag = {},
                              const std::string& Password = {}) {
  const std::string base = Path.string() + Flag + ".render";
  std::string command = "pdftoppm -r 12 -singlefile ";
  if (!Flag.empty()) command += Cat(Flag, " ", ShellQuote(Password), " ");
  const TRunResult run = RunCommand(Cat(command, Quoted(Path), " ", ShellQuote(base)), true);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run.ExitCode == 0 ? ReadFileBytes(base + ".ppm") : std::string();
}

constexpr std::string_view kSampleXMP =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>application/pdf"
    "</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// A one-page document that paints two rectangles, with literal, hexadecimal
// and binary strings, a compressed content stream, an XMP stream, objects only
// the page refers to, and one
// string object held in three places (the page twice and the catalog): a
// handler that enciphers in place would encipher it three times.
inline void BuildSampleDocument(TPDFDocument& Doc) {
  Doc.CreateBlank();
  TPDFStructure& s = *Doc.Structure();
  TPDFDictionary* page = Doc.FirstPage();
  TPDFStream* content = s.NewStream("0.2 0.4 0.8 rg 20 20 400 600 re f\n1 0 0 rg 100 100 200 200 re f\n", true);
  // An array, as the page tree keeps it once it has written a layer.
  page->Add("Contents", s.NewArray({Doc.NewObjRef(content)}));
  Doc.SetRawInfo("Title", "Plain (title) \\ with\r\nbreaks");
  Doc.SetRawInfo("Producer", std::string("\0\xFF\xFE binary \x80", 13));
  // Read by nothing but a walk from the page.
  TPDFDictionary* extra = s.NewDictionary();
  extra->Add("Data", Doc.NewObjRef(s.NewStream("extra data", false)));
  page->Add("Extra", Doc.NewObjRef(extra));
  TPDFString* shared = s.NewString("shared text");
  page->Add("SharedA", shared);
  page->Add("SharedB", shared);
  TPDFDictionary* catalog = Doc.GetRootDict();
  catalog->Add("SharedC", shared);
  catalog->Add("HexValue", s.NewString(std::string("\x01\x02\x03\x00", 4), TPDFStringMode::smHex));
  TPDFStream* metadata = s.NewStream(kSampleXMP, false);
  metadata->Dictionary()->Add("Type", s.NewName("Metadata"));
  metadata->Dictionary()->Add("Subtype", s.NewName("XML"));
  catalog->Add("Metadata", Doc.NewObjRef(metadata));
}

// A small file whose trailer names Encrypt (the body of object 6, written
// as given) and the ID Id twice; the other objects are plain.
inline std::string FileWithEncryptDictionary(std::string_view Encrypt,
                                             std::string_view Id = "<00112233445566778899AABBCCDDEEFF>") {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] /Contents 4 0 R >>",
      "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream",
      "<< /Title (abcdefghijklmnopqrstuvwxyz) >>",
      std::string(Encrypt),
  };
  return folio::test::HandMadePDF({std::begin(objects), std::end(objects)},
                                  Cat("/Info 5 0 R /Encrypt 6 0 R /ID [ ", Id, " ", Id, " ]"), "1.7");
}

// Saves the document to Path; false when the save fails.
inline bool SaveTo(TPDFDocument& Doc, const std::filesystem::path& Path) { return Doc.SaveToFile(WidePath(Path)); }

// The sample document encrypted by qpdf, with object streams.
inline std::filesystem::path MakeQpdfFixture(const folio::test::TTempDir& Dir, const std::string& User,
                                             const std::string& Owner, const std::string& Options,
                                             const std::string& Restrictions = {}) {
  TPDFDocument doc;
  BuildSampleDocument(doc);
  EXPECT_TRUE(SaveTo(doc, Dir / "plain.pdf"));
  const std::filesystem::path fixture = Dir / "fixture.pdf";
  const auto made =
      Qpdf(Cat("--allow-weak-crypto --object-streams=generate --encrypt ", ShellQuote(User), " ", ShellQuote(Owner),
               " ", Options, " ", Restrictions, " -- ", Quoted(Dir / "plain.pdf"), " ", Quoted(fixture)));
  EXPECT_EQ(made.ExitCode, 0) << made.Output;
  return fixture;
}

// The bytes of a password for a strength (the engine's own encoding).
inline std::string PasswordBytes(const std::u16string& Password, TPDFEncryptionStrength Strength) {
  return EncodePassword(Password, Strength).value_or(std::string());
}

}  // namespace folio::pdf::test

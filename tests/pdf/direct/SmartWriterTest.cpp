/*
 * Checks the bytes a PDF writer puts on a memory stream: framed objects, then a classic
 * cross-reference table or a cross-reference stream. Apart from the serialising test, the tests
 * add objects first and close with a trailer call, since the closing section lists the positions
 * recorded as the objects were written. The trailer dictionary is passed in by the caller, and the
 * stream form also changes it, which the tests read back. The last test appends a section to a
 * real file and lets outside tools judge it.
 */
#include "pdf/core/Structure.h"
#include "pdf/direct/SmartWriter.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFWriter;

// The text from "xref" (or from the stream object) to the end.
std::string Tail(const std::string& Text, const std::string& From) { return Text.substr(Text.find(From)); }

TEST(SmartWriterTest, ClassicTablesAndFreeChains) {
  struct TCase {
    std::vector<int> Objects;
    // When true, the numbers between the written objects are listed as free entries, so the table
    // is one subsection from 0.
    bool AddFree;
    std::string Table;
  };
  // The header takes 15 bytes and each null object 20, so the objects stand at 15, 35 and 55. With
  // free entries, object 0 links to 3, 3 to 4, and 4 back to 0, which ends the chain.
  const TCase cases[] = {
      {{}, false, Cat("xref\n0 1\n0000000000 65535 f \ntrailer\n", Written("<</Size 1>>"))},
      {{1, 2, 5},
       false,
       Cat("xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000035 00000 n \n5 1\n0000000055 00000 n \n"
           "trailer\n",
           Written("<</Size 1>>"))},
      {{1, 2, 5},
       true,
       Cat("xref\n0 6\n0000000003 65535 f \n0000000015 00000 n \n0000000035 00000 n \n0000000004 00001 f \n"
           "0000000000 00001 f \n0000000055 00000 n \ntrailer\n",
           Written("<</Size 6>>"))},
  };
  for (const TCase& c : cases) {
    folio::TMemoryStream out;
    TSmartPDFWriter writer(out);
    writer.New("1.4");
    for (const int number : c.Objects) writer.AddObject(number, 0, "null");
    TPDFStructure s;
    TPDFDictionary* trailer = s.NewDictionary();
    // Without free entries this Size is written as given, even with object 5 present; with them it
    // becomes 6, the highest number plus one.
    trailer->Add("Size", s.NewNumeric(1));
    writer.AddTrailer(*trailer, 0, c.AddFree);
    const std::string& text = out.DataString();
    // The word startxref also ends in these characters, but it comes after the table, so the first
    // match is the table itself.
    const size_t xref = text.find("xref\n");
    EXPECT_EQ(Tail(text, "xref\n"), Cat(c.Table, "startxref\n", std::to_string(xref), "\n%%EOF\n"));
    if (!c.Objects.empty()) {
      EXPECT_EQ(text.substr(15, 20), "1 0 obj\nnull\nendobj\n");
    }
  }
}

TEST(SmartWriterTest, ObjectsAreFramedOnceAndOffsetsAdded) {
  folio::TMemoryStream out;
  TSmartPDFWriter writer(out);
  out.WriteString("123456789012345");
  // A body that already ends in a line feed gets no second one, while the empty body below still
  // gets one before endobj.
  writer.AddObject(1, 0, "(ends with LF)\n");
  writer.AddObject(2, 3, "");
  EXPECT_EQ(out.DataString().substr(15), "1 0 obj\n(ends with LF)\nendobj\n2 3 obj\n\nendobj\n");
  EXPECT_EQ(writer.GetObjectPosition(1), 15);
  // The length covers the whole frame: 8 bytes of header line, 15 of body and 7 of endobj. Object
  // 2 therefore starts at 45.
  EXPECT_EQ(writer.GetObjectLength(1), 30);
  // A number that was not written answers position 0.
  EXPECT_EQ(writer.GetObjectPosition(9), 0);
  TPDFStructure s;
  TPDFDictionary* trailer = s.NewDictionary();
  // The 1000 stands for bytes that precede this stream in the final file. It is added to the
  // table's entries and to startxref, while the recorded positions stay relative to the stream.
  writer.AddTrailer(*trailer, 1000, false);
  const std::string& text = out.DataString();
  EXPECT_NE(text.find("0000001015 00000 n \n0000001045 00003 n \n"), std::string::npos);
  EXPECT_NE(text.find(Cat("startxref\n", std::to_string(1000 + text.find("xref\n")), "\n")), std::string::npos);
}

TEST(SmartWriterTest, CrossReferenceStreamOfAnUpdate) {
  folio::TMemoryStream out;
  TSmartPDFWriter writer(out);
  writer.AddObject(7, 0, "(seven)");
  writer.AddObject(8, 0, "(eight)");
  TPDFStructure s;
  TPDFDictionary* trailer = s.NewDictionary();
  trailer->Add("Size", s.NewNumeric(9));
  writer.AddXRefStream(*trailer, 0, false);
  // The cross-reference stream takes the number Size gave, 9, and raises Size to 10. It lists
  // itself, so Index covers 7, 8 and 9: three rows of 1 + 3 + 2 bytes make 18.
  EXPECT_EQ(trailer->IntValue("Size"), 10);
  EXPECT_EQ(trailer->StringValue("Index"), Written("[7 3]"));
  EXPECT_EQ(trailer->StringValue("W"), Written("[1 3 2]"));
  EXPECT_EQ(trailer->IntValue("Length"), 18);
  EXPECT_EQ(writer.GetObjectPosition(9), static_cast<int64_t>(out.DataString().find("9 0 obj")));
}

TEST(SmartWriterTest, WideCrossReferenceStreamPositionsGetWiderFields) {
  folio::TMemoryStream out;
  TSmartPDFWriter writer(out);
  writer.AddObject(1, 0, "(one)");
  TPDFStructure s;
  TPDFDictionary* trailer = s.NewDictionary();
  trailer->Add("Size", s.NewNumeric(2));
  // A position of 2^33 or more needs 34 bits, hence five bytes. Free entries bring in object 0, so
  // the rows are 0, 1 and the stream's own 2, at 8 bytes each.
  writer.AddXRefStream(*trailer, int64_t{1} << 33, true);
  EXPECT_EQ(trailer->StringValue("W"), Written("[1 5 2]"));
  EXPECT_EQ(trailer->IntValue("Length"), 3 * 8);
}

TEST(SmartWriterTest, SerializeKeepsSixtyFourBitPositions) {
  folio::TMemoryStream out;
  TSmartPDFWriter writer(out);
  writer.New("1.4");
  writer.AddObject(4, 1, "(four)");
  folio::TMemoryStream store;
  writer.Serialize(store);
  EXPECT_EQ(store.GetSize(), 8 + 4 + 16);
  folio::TMemoryStream other;
  other.WriteString(std::string(100, ' '));
  TSmartPDFWriter restored(other);
  // Reading starts at the store's current position, which writing has left at the end.
  store.SetPosition(0);
  restored.Unserialize(store);
  EXPECT_EQ(restored.GetObjectPosition(4), 15);
  // Restoring also moves the target stream, from 100 back to 37: the 15 bytes of header and 22 of
  // the object.
  EXPECT_EQ(other.GetPosition(), out.GetPosition());
}

// An update appended to a qpdf file keeps the old bytes and reads.
TEST(SmartWriterTest, AnAppendedSectionKeepsThePrefixAndPassesQpdf) {
  REQUIRE_TOOL("qpdf");
  const TDirectFixtures& fixtures = TDirectFixtures::Get();
  ASSERT_FALSE(fixtures.Plain.empty());
  TTempDir dir;
  for (const bool stream : {false, true}) {
    const std::string original = ReadFileBytes(fixtures.PlainPath("gs"));
    auto over = ReaderOfFile(fixtures.PlainPath("gs"));
    folio::pdf::TSmartPDFReader& reader = over->Reader;
    ASSERT_EQ(reader.ErrorCode(), folio::pdf::TSmartPDFErrorCode::ecNone);
    folio::TMemoryStream update;
    TSmartPDFWriter writer(update);
    // A number above those the reader counts, so the new dictionary replaces no old object.
    const int32_t info = reader.ObjectCount() + 1;
    writer.AddObject(info, 0, "<< /Title (Appended) >>");
    TPDFStructure s;
    TPDFDictionary* trailer = s.NewDictionary();
    // The old entries go in first, so that the three set below take their place.
    trailer->AddDict(reader.TrailerDict());
    trailer->SetEntry(s.NewCommonName("Size"), s.NewNumeric(info + 1));
    trailer->SetEntry(s.NewCommonName("Info"), s.NewIndirectRef(info, 0));
    trailer->SetEntry(s.NewCommonName("Prev"), s.NewNumeric(static_cast<double>(reader.LastXRefPos())));
    if (stream) {
      // The update is built on its own stream, so the old file's size is the offset that makes its
      // positions right once the two are joined.
      writer.AddXRefStream(*trailer, static_cast<int64_t>(original.size()), false);
    } else {
      writer.AddTrailer(*trailer, static_cast<int64_t>(original.size()), false);
    }
    const auto path = dir / "appended.pdf";
    WriteFileBytes(path, original + update.DataString());
    // Compares only as many bytes as the old file has, leaving out the appended section.
    EXPECT_EQ(RunCommand(Cat("cmp -n ", std::to_string(original.size()), " ", ShellQuote(path.string()), " ",
                             ShellQuote(fixtures.PlainPath("gs").string())))
                  .ExitCode,
              0);
    const TRunResult check = RunCommand("qpdf --check " + ShellQuote(path.string()), true);
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    EXPECT_NE(RunCommand("pdfinfo " + ShellQuote(path.string())).Output.find("Appended"), std::string::npos);
  }
}

}  // namespace
}  // namespace folio::test

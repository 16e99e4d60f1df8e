// Records of the object table: parsing their text with its stream data,
// compressed objects in object streams, writing and recoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>

#include "pdf/core/Document.h"
#include "platform/Files.h"
#include "tests/pdf/core/DocumentFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using namespace std::string_literals;
using test::AddCompactRecord;
using test::AddLoadedRecord;
using test::ObjectStreamText;

// One row of the table below. Data is not looked at when IsStream is false.
struct TStreamCase {
  const char* Name;
  std::string Text;  // the record's text after "12 0 obj"
  bool IsStream;
  std::string Data;  // the stream's data when it is one
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// the raw bytes of the struct, so it has to stay in the same namespace as TStreamCase.
void PrintTo(const TStreamCase& Case, std::ostream* Out) { *Out << Case.Name; }

class StreamDataTest : public ::testing::TestWithParam<TStreamCase> {};

// Gives the text to record 12, lets GetObj parse it, and checks both the stream object and
// FindStreamData, which must agree on where the data lie.
TEST_P(StreamDataTest, ParsesTheRecord) {
  const TStreamCase& c = GetParam();
  TPDFDocument doc;
  TPDFIndObj* record = AddLoadedRecord(doc, 12, std::string("12 0 obj") + c.Text);
  TPDFObject* obj = record->GetObj();
  ASSERT_NE(obj, nullptr);
  // When no stream data are accepted, the record still gives its dictionary, and there is nothing
  // more to compare.
  if (!c.IsStream) {
    EXPECT_EQ(obj->SpyType, 'D');
    return;
  }
  ASSERT_EQ(obj->SpyType, 'S');
  const auto* stream = static_cast<TPDFStream*>(obj);
  EXPECT_EQ(stream->Stream(), c.Data);
  // Length is rewritten to the size of the data taken, whatever the text said: the case that
  // claims 1000 ends up with 6 for "hello" and its LF, and the cases without a Length gain one.
  EXPECT_EQ(stream->Dictionary()->FindValueByKeyName("Length")->Output(), std::to_string(c.Data.size()));
  // The record's own lookup agrees.
  int64_t pos = 0, len = 0;
  // "12 0 obj" is 8 characters long. Both positions count from the text after it, so the same
  // shortened string must be used to cut the data out.
  const std::string value = record->Source().substr(8);
  ASSERT_TRUE(record->FindStreamData(value, pos, len));
  EXPECT_EQ(value.substr(static_cast<size_t>(pos), static_cast<size_t>(len)), c.Data);
}

// In the common text "hello" takes bytes 0 to 4, the LF byte 5 and "endstream" bytes 6 to 14. A
// Length of 5 or 6 is taken as it stands. With 3 the data grow to byte 6 and include the LF. With
// 7 or 9 the end falls inside the keyword, so the data stop before the LF. With 16 it lies past
// the keyword, and the data again run up to byte 6.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamDataTest,
    ::testing::Values(
        TStreamCase{"exact", "<</Length 5>>stream\r\nhello\nendstream\nendobj", true, "hello"},
        // A short Length grows to reach "endstream".
        TStreamCase{"short", "<</Length 3>>stream\r\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"zero", "<</Length 0>>stream\r\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"negative", "<</Length -4>>stream\r\nhello\nendstream\nendobj", true, "hello\n"},
        // A Length reaching into "endstream" ends before the EOL in front of it.
        TStreamCase{"end on the n of endstream", "<</Length 7>>stream\r\nhello\nendstream\nendobj", true, "hello"},
        TStreamCase{"end inside endstream", "<</Length 9>>stream\r\nhello\nendstream\nendobj", true, "hello"},
        // Data ending in an EOL may stand right before "endstream".
        TStreamCase{"end on endstream", "<</Length 6>>stream\r\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"crlf before endstream", "<</Length 8>>stream\r\nhello\r\nendstream\nendobj", true, "hello"},
        // One reaching past the keyword is no length: the bytes up to it.
        TStreamCase{"far past the end", "<</Length 1000>>stream\r\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"past the keyword", "<</Length 16>>stream\r\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"lf only", "<</Length 5>>stream\nhello\nendstream\nendobj", true, "hello"},
        TStreamCase{"cr only", "<</Length 5>>stream\rhello\nendstream\nendobj", true, "hello"},
        TStreamCase{"blanks before the eol", "<</Length 5>>stream \t\nhello\nendstream\nendobj", true, "hello"},
        TStreamCase{"blank before endstream", "<</Length 5>>stream\nhello endstream\nendobj", true, "hello"},
        TStreamCase{"eols inside the data", "<</Length 4>>stream\na\r\nb\nendstream\nendobj", true, "a\r\nb"},
        TStreamCase{"keyword inside the data", "<</Length 11>>stream\nxendstreamy\nendstream\nendobj", true,
                    "xendstreamy"},
        TStreamCase{"binary data", "<</Length 4>>stream\n\x00\xFF\r\x01\nendstream\nendobj"s, true, "\x00\xFF\r\x01"s},
        TStreamCase{"no eol after stream", "<</Length 5>>streamhello\nendstream\nendobj", false, ""},
        // Without "endstream" a Length that fits before "endobj" holds.
        TStreamCase{"no endstream", "<</Length 5>>stream\nhello\nendobj and more text", true, "hello"},
        TStreamCase{"no endstream, length too long", "<</Length 50>>stream\nhello\nendobj", true, "hello"},
        // Blanks where "endstream" stood are no data, nor is the EOL before them.
        TStreamCase{"endstream blanked", "<</Length 50>>stream\nhello\n         \nendobj", true, "hello\n"},
        // Without a usable Length the data run to "endstream", else "endobj",
        // else the end.
        TStreamCase{"length no number", "<</Length /Five>>stream\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"no length", "<</Type /X>>stream\nhello\nendstream\nendobj", true, "hello\n"},
        TStreamCase{"no length, no endstream", "<</Type /X>>stream\nhello\nendobj", true, "hello"},
        TStreamCase{"no length, nothing after", "<</Type /X>>stream\nhello world", true, "hello world"},
        // Text that reaches over a later object holds no stream of its own.
        TStreamCase{"a later object's stream", "<</Type /X>>\nendobj\n5 0 obj<</Length 5>>stream\nhello\nendstream",
                    false, ""},
        TStreamCase{"too little after the dictionary", "<</Length 0>>stream\n", false, ""}),
    [](const ::testing::TestParamInfo<TStreamCase>& Case) {
      // GoogleTest allows letters, digits and underscores in these names and needs them to be
      // unique. "no endstream, length too long" becomes "no_endstream__length_too_long", so two
      // cases must not differ in punctuation alone.
      std::string name = Case.param.Name;
      for (char& ch : name) {
        // isalnum is undefined for a negative char, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

struct THeaderCase {
  const char* Name;
  std::string Text;
  std::string Expected;  // the written value
};

// The record is number 12 with generation 0, and the header in the text must say the same,
// followed by "obj" as a whole word. Junk before the header is skipped, and a delimiter may follow
// the keyword without a blank.
TEST(IndObj, HeaderDecidesWhetherTheTextIsRead) {
  const THeaderCase cases[] = {
      {"plain", "12 0 obj\n(x)\nendobj", "(x)"},
      {"no blank before a dictionary", "12 0 obj<</A 1>>\nendobj", "<<\n/A 1\n>>\n"},
      {"no blank before a string", "12 0 obj(x)endobj", "(x)"},
      {"no blank before an array", "12 0 obj[1]endobj", "[ 1 ]"},
      {"no blank before a name", "12 0 obj/N endobj", "/N"},
      {"leading junk", "\r\n %x 12 0 obj 5 endobj", "5"},
      {"other number", "13 0 obj\n(x)\nendobj", "null"},
      {"other generation", "12 1 obj\n(x)\nendobj", "null"},
      {"other keyword", "12 0 objx (x)\nendobj", "null"},
      {"no keyword", "12 0", "null"},
      {"empty", "", "null"},
  };
  for (const THeaderCase& c : cases) {
    // A new document for each case, since each adds a record with the number 12.
    TPDFDocument doc;
    TPDFIndObj* record = AddLoadedRecord(doc, 12, c.Text);
    // A refused text gives the null object and not a null pointer, so callers can use the result
    // in either case.
    ASSERT_NE(record->GetObj(), nullptr) << c.Name;
    EXPECT_EQ(record->GetObj()->Output(), c.Expected) << c.Name;
  }
}

TEST(IndObj, LengthReferenceIsResolvedInTheDocument) {
  TPDFDocument doc;
  TPDFIndObj* record = AddLoadedRecord(doc, 12, "12 0 obj<</Length 13 0 R>>stream\r\nhello\nendstream\nendobj");
  // Added after the record that refers to it: record 12 is parsed on the first GetObj, and by then
  // object 13 can be found.
  AddLoadedRecord(doc, 13, "13 0 obj\n5\nendobj");
  auto* stream = dynamic_cast<TPDFStream*>(record->GetObj());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Stream(), "hello");
  // The reference is replaced by the direct number 5, so writing the stream no longer depends on
  // object 13.
  EXPECT_EQ(stream->Dictionary()->FindValueByKeyName("Length")->Output(), "5");
  // Locating the data added nothing to the document's structure beyond its objects.
  EXPECT_EQ(record->Output(), "12 0 obj\n<<\n/Length 5\n>>\nstream\nhello\nendstream\nendobj\n");
}

TEST(IndObj, LengthReferringToItselfFindsTheDataByScanning) {
  TPDFDocument doc;
  TPDFIndObj* record = AddLoadedRecord(doc, 12, "12 0 obj<</Length 12 0 R>>stream\r\nhello\nendstream\nendobj");
  auto* stream = dynamic_cast<TPDFStream*>(record->GetObj());
  ASSERT_NE(stream, nullptr);
  // The Length cannot be known while object 12 itself is being parsed, so the data run to
  // "endstream". The LF in front of it then counts as data, just as in the table's cases without a
  // Length.
  EXPECT_EQ(stream->Stream(), "hello\n");
  // Falling back to the scan counts as a repair of the document and is logged once.
  EXPECT_TRUE(doc.Repaired());
  EXPECT_EQ(doc.RepairLog().size(), 1u);
}

TEST(IndObj, LongChainsOfLengthReferencesEnd) {
  // Each stream's Length names the next stream: parsing must not follow
  // such a chain as deep as it goes.
  TPDFDocument doc;
  // Stream i takes its Length from object i + 1, up to stream 1000, which names the plain number 5
  // in object 1001. Parsing one stream through the whole chain would nest a call for each link.
  constexpr int kCount = 1000;
  for (int i = 1; i <= kCount; ++i) {
    AddLoadedRecord(
        doc, i,
        std::to_string(i) + " 0 obj<</Length " + std::to_string(i + 1) + " 0 R>>stream\nhello\nendstream\nendobj");
  }
  AddLoadedRecord(doc, kCount + 1, std::to_string(kCount + 1) + " 0 obj 5 endobj");
  // Where the chain is cut, the data are found by scanning.
  auto* first = dynamic_cast<TPDFStream*>(doc.FindObj(1)->GetObj());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Stream(), "hello\n");
  // An object near the end of the chain is read in full.
  auto* late = dynamic_cast<TPDFStream*>(doc.FindObj(kCount)->GetObj());
  ASSERT_NE(late, nullptr);
  // Stream 1000 has a real Length, so its data stop before the LF. Stream 1 shows the LF as well,
  // the mark of a scan with no number to stop at.
  EXPECT_EQ(late->Stream(), "hello");
}

// ----------------------------------------------------------- object streams

class ObjectStreamTest : public ::testing::Test {
protected:
  // Container 20 holds objects 5 and 6: "(a)" at 0 and "(bb)" at 4.
  void AddContainer(int32_t N, int32_t First, const std::string& Index, const std::string& Body = "(a) (bb)") {
    // Index holds pairs of object number and offset, and First is where the objects begin. "5 0 6
    // 4 " is 8 characters long, hence the First of 8 in the sound cases. Offsets count from First.
    AddLoadedRecord(Doc, 20, ObjectStreamText(20, N, First, Index, Body));
  }
  // Adds a record that says its object is in slot Index of Container, and reads it. "nil" marks a
  // null pointer, to tell it from the PDF null object, which is written as "null".
  std::string Compressed(int32_t ObjNum, int32_t Index, int32_t Container = 20) {
    TPDFIndObj* record = AddCompactRecord(Doc, ObjNum, Container, Index);
    TPDFObject* obj = record->GetObj();
    return obj ? obj->Output() : "nil";
  }
  TPDFDocument Doc;
};

TEST_F(ObjectStreamTest, SlotsGiveTheirObjects) {
  AddContainer(2, 8, "5 0 6 4 ");
  EXPECT_EQ(Compressed(5, 0), "(a)");
  EXPECT_EQ(Compressed(6, 1), "(bb)");
  // Encryption covers the container as a whole, not the strings inside it, so an object taken from
  // it needs no deciphering of its own.
  EXPECT_TRUE(Doc.FindObj(5)->Decrypted());
  // The container is decoded once and its cache rides on it.
  ASSERT_EQ(Doc.FObjectStreams.size(), 1u);
  // Two objects were read but there is one cache entry, and the container's stream links to that
  // same entry.
  auto* container = dynamic_cast<TPDFStream*>(Doc.FindObj(20)->GetObj());
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->LinkedObject(), Doc.FObjectStreams[0].get());
  // The text in the container has no header, so one is put in front of it, with a CR after "obj".
  EXPECT_EQ(Doc.ReadObjectSource(*Doc.FindObj(6)), "6 0 obj\r(bb)");
}

TEST_F(ObjectStreamTest, BrokenSlotsGiveNull) {
  // The rows start from the sound container above, N 2, First 8 and "5 0 6 4 ", and alter an
  // entry, the number asked for or the slot. The data are 8 bytes long. A slot ends where the next
  // one starts, so an offset of 50 in the second pair spoils the first slot too. An N of 3 with
  // two pairs makes even slot 0 unreadable.
  struct TCase {
    const char* Name;
    int32_t N, First;
    std::string Index;
    int32_t ObjNum, Slot;
  } cases[] = {
      {"index names another object", 2, 8, "5 0 6 4 ", 7, 0},
      {"slot beyond N", 2, 8, "5 0 6 4 ", 6, 2},
      {"negative slot", 2, 8, "5 0 6 4 ", 5, -1},
      {"end before start", 2, 8, "5 4 6 0 ", 5, 0},
      {"negative start", 2, 8, "5 -3 6 4 ", 5, 0},
      {"start beyond the data", 2, 8, "5 0 6 50", 6, 1},
      {"end beyond the data", 2, 8, "5 0 6 50", 5, 0},
      {"first beyond the data", 2, 100, "5 0 6 4 ", 5, 0},
      {"no first", 2, 0, "5 0 6 4 ", 5, 0},
      {"more objects than pairs", 3, 8, "5 0 6 4 ", 5, 0},
      {"offset no number", 2, 8, "5 /X 6 4", 5, 0},
  };
  for (const auto& c : cases) {
    // The fixture's document is left alone: object 20 is different in each case, and a cache from
    // an earlier case must not answer for a later one.
    TPDFDocument doc;
    AddLoadedRecord(doc, 20, ObjectStreamText(20, c.N, c.First, c.Index, "(a) (bb)"));
    TPDFIndObj* record = AddCompactRecord(doc, c.ObjNum, 20, c.Slot);
    // A broken slot must give the null object, not a null pointer.
    ASSERT_NE(record->GetObj(), nullptr) << c.Name;
    EXPECT_EQ(record->GetObj()->Output(), "null") << c.Name;
  }
}

TEST_F(ObjectStreamTest, ContainersThatAreNoPlainObjectStreamGiveNull) {
  // Its data look like an index, but the Type is not ObjStm, so it must not serve as a container.
  // In the next check container 99 does not exist.
  AddLoadedRecord(Doc, 21, "21 0 obj<</Type /Other /Length 4>>stream\n5 0 \nendstream endobj");
  EXPECT_EQ(Compressed(5, 0, 21), "null");
  EXPECT_EQ(Compressed(6, 0, 99), "null");
  // A container inside itself, and two inside each other.
  AddCompactRecord(Doc, 30, 30, 0);
  // Reading 7 needs container 30, which needs container 30 again. The lookup has to notice this
  // and end instead of calling itself without limit; the pair 31 and 32 makes the same loop in two
  // steps.
  EXPECT_EQ(Compressed(7, 0, 30), "null");
  AddCompactRecord(Doc, 31, 32, 0);
  AddCompactRecord(Doc, 32, 31, 0);
  EXPECT_EQ(Compressed(8, 0, 31), "null");
  EXPECT_EQ(Doc.FindObj(31)->GetObj()->Output(), "null");
}

// Loaded through qpdf's listing, every object reads as qpdf shows it, and
// each stream's data are qpdf's raw data.
void ExpectObjectsAsQpdfShowsThem(const std::string& Path, bool CompareStreams) {
  // Goes through the table object by object, asks qpdf for the same number and compares the two
  // after writing both with one writer. With CompareStreams the undecoded stream bytes are
  // compared as well.
  TPDFDocument doc;
  test::LoadThroughQpdfXref(doc, Path);
  ASSERT_GT(doc.ObjCount(), 3);
  // Both texts are decoded here and written out again, so differences in blanks and line ends
  // disappear. A structure apart from the document leaves the document itself as it was loaded.
  TPDFStructure scratch;
  for (int32_t i = 0; i < doc.ObjCount(); ++i) {
    TPDFIndObj* record = doc.IndObj(i);
    const std::string number = std::to_string(record->ObjNum());
    const auto shown =
        folio::test::RunCommand(std::string("qpdf --show-object=") + number + " " + folio::test::ShellQuote(Path));
    ASSERT_EQ(shown.ExitCode, 0) << number;
    TPDFObject* obj = record->GetObj();
    ASSERT_NE(obj, nullptr) << number;
    auto* stream = dynamic_cast<TPDFStream*>(obj);
    // For a stream only the dictionary is taken, because that is what qpdf prints after its
    // announcement.
    TPDFObject* ours = scratch.Decode((stream ? stream->Dictionary() : obj)->Output());
    // qpdf announces a stream before its dictionary.
    const std::string prefix = "Object is stream.  Dictionary:\n";
    EXPECT_EQ(shown.Output.starts_with(prefix), stream != nullptr) << number;
    TPDFObject* theirs = scratch.Decode(stream ? shown.Output.substr(prefix.size()) : shown.Output);
    if (stream) {
      // qpdf orders stream dictionaries its own way.
      for (TPDFObject* dict : {ours, theirs}) {
        if (dict->SpyType != 'D') continue;
        auto* sorted = static_cast<TPDFDictionary*>(dict);
        // Copied before Clear empties the list; the entries are then put back in the order of
        // their names.
        std::vector<TPDFEntry> entries = sorted->Entries;
        std::sort(entries.begin(), entries.end(),
                  [](const TPDFEntry& a, const TPDFEntry& b) { return a.Key->Name() < b.Key->Name(); });
        sorted->Clear();
        for (const TPDFEntry& entry : entries) sorted->SetEntry(entry.Key, entry.Value);
      }
      // Our Length is the plain count of the data taken; qpdf shows the entry as stored.
      EXPECT_EQ(static_cast<TPDFDictionary*>(ours)->IntValue("Length"), static_cast<int32_t>(stream->Stream().size()));
      // Removed on both sides: qpdf may show a reference where ours has the number, and the number
      // has been checked against the data just above.
      static_cast<TPDFDictionary*>(ours)->DeleteEntryByKeyName("Length");
      // Must hold before the cast below. ASSERT returns from this function, which is why it has to
      // be void.
      ASSERT_EQ(theirs->SpyType, 'D') << number;
      static_cast<TPDFDictionary*>(theirs)->DeleteEntryByKeyName("Length");
    }
    EXPECT_EQ(ours->Output(), theirs->Output()) << number;
    if (stream && CompareStreams) {
      // The raw data are the bytes before any filter is undone, the same state in which Stream()
      // holds them.
      const auto raw = folio::test::RunCommand(std::string("qpdf --show-object=") + number + " --raw-stream-data " +
                                               folio::test::ShellQuote(Path));
      EXPECT_EQ(stream->Stream(), raw.Output) << number;
    }
  }
}

// A small document with streams, strings and nested values, written by the table.
void WriteSampleDocument(const std::filesystem::path& Path) {
  TPDFDocument doc;
  TPDFStructure& s = *doc.Structure();
  TPDFDictionary* pages = s.NewDictionary();
  // The reference is made while the dictionary is still empty, because the pages need it for
  // Parent. It leads to the same dictionary that gets its entries after the loop.
  TPDFIndRef* pagesRef = doc.NewObjRef(pages);
  TPDFArray* kids = s.NewArray();
  for (int i = 0; i < 3; ++i) {
    TPDFDictionary* page = s.NewDictionary();
    page->Add("Type", s.NewName("Page"));
    page->Add("Parent", pagesRef);
    page->Add("MediaBox", s.NewIntArray({0, 0, 612, 792}));
    // The line ends at 0, 100 or 200, so the three contents differ and a mix-up of objects would
    // show.
    const int32_t content =
        doc.NewStream("<< /LC /vTWK >>", std::string("0 0 m ") + std::to_string(100 * i) + " 50 l S\n");
    // NewStream returns an object number, not a reference, so the reference is built here with
    // generation 0.
    page->Add("Contents", s.NewIndirectRef(content, 0));
    TPDFDictionary* font = s.NewDictionary();
    font->Add("Type", s.NewName("Font"));
    font->Add("Subtype", s.NewName("Type1"));
    font->Add("BaseFont", s.NewName("Helvetica"));
    TPDFDictionary* fonts = s.NewDictionary();
    fonts->Add("F1", doc.NewObjRef(font));
    TPDFDictionary* resources = s.NewDictionary();
    resources->Add("Font", fonts);
    page->Add("Resources", resources);
    kids->Add(doc.NewObjRef(page));
  }
  pages->Add("Type", s.NewName("Pages"));
  pages->Add("Count", s.NewNumeric(3));
  pages->Add("Kids", kids);
  TPDFDictionary* catalog = s.NewDictionary();
  catalog->Add("Type", s.NewName("Catalog"));
  catalog->Add("Pages", pagesRef);
  TPDFDictionary* info = s.NewDictionary();
  // Parentheses, a backslash and line ends have a special meaning in a literal string, so this
  // title tests the escaping on writing and the reading back.
  info->Add("Title", s.NewString("A (title) with \\ and \r\n"));
  info->Add("Keywords", s.NewString("\xFE\xFF\x00K", TPDFStringMode::smHex));
  doc.Trailer()->Add("Root", doc.NewObjRef(catalog));
  doc.Trailer()->Add("Info", doc.NewObjRef(info));
  // A failure here ends this function but not the calling test, which then stops at its own check
  // of qpdf's exit code.
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide(Path.string())));
}

TEST(IndObjOracle, CompressedObjectsReadAsQpdfShowsThem) {
  REQUIRE_TOOL("qpdf");
  folio::test::TTempDir dir;
  WriteSampleDocument(dir / "plain.pdf");
  // This mode packs objects that are no streams into object streams, so reading the result goes
  // through compressed records.
  const auto made = folio::test::RunCommand(std::string("qpdf --object-streams=generate ") +
                                            folio::test::ShellQuote((dir / "plain.pdf").string()) + " " +
                                            folio::test::ShellQuote((dir / "packed.pdf").string()));
  ASSERT_EQ(made.ExitCode, 0);
  // Dictionaries and data sizes are compared here; the next test compares the stream bytes too.
  ExpectObjectsAsQpdfShowsThem((dir / "packed.pdf").string(), false);
}

TEST(IndObjOracle, IndirectLengthsReadAsQpdfShowsThem) {
  REQUIRE_TOOL("qpdf");
  folio::test::TTempDir dir;
  WriteSampleDocument(dir / "plain.pdf");
  // qdf mode gives every stream an indirect Length.
  const auto made = folio::test::RunCommand(std::string("qpdf --qdf --object-streams=disable ") +
                                            folio::test::ShellQuote((dir / "plain.pdf").string()) + " " +
                                            folio::test::ShellQuote((dir / "qdf.pdf").string()));
  ASSERT_EQ(made.ExitCode, 0);
  // Confirms what the test is built on: if qpdf wrote direct lengths, the comparison would pass
  // without touching an indirect one.
  ASSERT_TRUE(std::regex_search(folio::test::ReadFileBytes(dir / "qdf.pdf"), std::regex("/Length [0-9]+ 0 R")));
  ExpectObjectsAsQpdfShowsThem((dir / "qdf.pdf").string(), true);
}

// Reading a loaded file's objects (streams parsed, and in an encrypted file
// strings and streams deciphered) is no change of the document: the change
// stamp stays, so that the renderer keeps the bytes it was handed.
TEST(IndObjOracle, ReadingLoadedObjectsKeepsTheChangeStamp) {
  REQUIRE_TOOL("qpdf");
  folio::test::TTempDir dir;
  // Object 5 is read by no one while the file loads.
  folio::test::WriteFileBytes(
      dir / "plain.pdf",
      folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
                                "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents 4 0 R >>",
                                folio::test::HandMadeStream("", "0 0 m 10 10 l S"),
                                folio::test::HandMadeStream("/Subtype /Extra", "0 0 m 20 20 l S")}));
  // The 256 asks for a 256-bit key, which in PDF means AES, so the second file takes the path
  // through deciphering.
  const auto made = folio::test::RunCommand("qpdf --encrypt '' owner 256 -- " +
                                            folio::test::ShellQuote((dir / "plain.pdf").string()) + " " +
                                            folio::test::ShellQuote((dir / "aes.pdf").string()));
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  for (const char* name : {"plain.pdf", "aes.pdf"}) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(folio::test::ReadFileBytes(dir / name), u""), TTWKLoadResult::lrOkay) << name;
    // Taken after loading and before this test reads its first object, so any step made by the
    // reading would show.
    const uint64_t stamp = doc.Structure()->ChangeStamp();
    int32_t drawings = 0;
    for (int32_t i = 0; i < doc.ObjCount(); ++i) {
      auto* stream = dynamic_cast<TPDFStream*>(doc.IndObj(i)->GetObj());
      std::string data;
      // Counts the contents of objects 4 and 5. Without this the stamp could stay the same merely
      // because nothing was parsed or deciphered.
      if (stream && stream->TryGetDecodedStream(data) && data.starts_with("0 0 m")) ++drawings;
    }
    EXPECT_EQ(drawings, 2) << name;
    EXPECT_EQ(doc.Structure()->ChangeStamp(), stamp) << name;
    // The counterpart: a real edit must move the stamp, so the equality above cannot come from a
    // stamp that stands still.
    doc.Trailer()->Add("Edited", doc.Structure()->NewNull());
    EXPECT_NE(doc.Structure()->ChangeStamp(), stamp) << name;
  }
}

// ------------------------------------------------------------ writing

TEST(IndObj, OutputEndsEveryKindWithEndobj) {
  TPDFDocument doc;
  TPDFStructure& s = *doc.Structure();
  // Numbers are given in the order of creation, so the array is 1, the dictionary 2 and the stream
  // 3.
  doc.NewObjRef(s.NewIntArray({1, 2}));
  doc.NewObjRef(s.NewDictionary());
  doc.NewStream("", "data");
  // An array's text has no line end of its own and gets one before "endobj". A dictionary's text
  // ends with LF already, and a second would leave an empty line.
  EXPECT_EQ(doc.FindObj(1)->Output(), "1 0 obj\n[ 1 2 ]\nendobj\n");
  EXPECT_EQ(doc.FindObj(2)->Output(), "2 0 obj\n<<\n>>\nendobj\n");
  EXPECT_EQ(doc.FindObj(3)->Output(), "3 0 obj\n<<\n/Length 4\n>>\nstream\ndata\nendstream\nendobj\n");
}

TEST(IndObj, OutputParsesAnUndecodedRecordFirst) {
  TPDFDocument doc;
  TPDFIndObj* record = AddLoadedRecord(doc, 4, "4 0 obj [/A  (b)] endobj", 0);
  // Output writes from the parsed object, not from the stored text: the blanks come out in the
  // writer's own way, and the record stays decoded afterwards.
  EXPECT_EQ(record->Output(), "4 0 obj\n[ /A (b) ]\nendobj\n");
  EXPECT_TRUE(record->Decoded());
}

// ------------------------------------------------------------ recoding

TEST(IndObj, RecodeKeepsShortTextsInMemory) {
  TPDFDocument doc;
  doc.NewObjRef(doc.Structure()->NewString(std::string(2000, 'x')));
  TPDFIndObj* record = doc.FindObj(1);
  // Recode writes the object back to text and gives up the parsed form, which GetObj rebuilds from
  // that text below. No temp file was named here, so 2000 characters stay in memory; in the next
  // test the same length is spooled.
  record->Recode();
  EXPECT_FALSE(record->Decoded());
  EXPECT_TRUE(record->Recoded());
  EXPECT_FALSE(record->Spooled());
  EXPECT_EQ(record->Source(), std::string("1 0 obj\n(") + std::string(2000, 'x') + ")\nendobj\n");
  EXPECT_EQ(record->GetObj()->Output(), std::string("(") + std::string(2000, 'x') + ")");
}

TEST(IndObj, RecodeSpoolsLongTextsIntoTheTempFile) {
  folio::test::TTempDir dir;
  const auto spool = dir / "spool.tmp";
  TPDFDocument doc;
  ASSERT_TRUE(doc.SetTempFileName(NativePathToWide(spool.string())));
  TPDFStructure& s = *doc.Structure();
  doc.NewObjRef(s.NewString(std::string(2000, 'a')));
  doc.NewObjRef(s.NewString("short"));
  doc.NewObjRef(s.NewDictionary());
  // Recodes the records in one go. It comes after the temp file is named, so that the long text
  // has somewhere to go.
  doc.Compact();
  TPDFIndObj* first = doc.FindObj(1);
  EXPECT_TRUE(first->Spooled());
  EXPECT_FALSE(doc.FindObj(2)->Spooled());
  // The first record's text alone has 2018 bytes: 2000 letters and 9 characters on either side.
  EXPECT_GT(std::filesystem::file_size(spool), 2000u);
  EXPECT_EQ(first->Source(), std::string("1 0 obj\n(") + std::string(2000, 'a') + ")\nendobj\n");
  // A dictionary's text already ends with LF.
  EXPECT_EQ(doc.FindObj(3)->Source(), "3 0 obj\n<<\n>>\nendobj\n");

  // Recoded again after a change, the record reads its newest text, not
  // the older one still in the spool.
  ASSERT_NE(first->GetObj(), nullptr);
  // The assertion above has parsed the object again from the spool. The new text is longer than
  // the old one, so a record that kept its former position or length would read the wrong bytes.
  static_cast<TPDFString*>(first->GetObj())->SetTo(std::string(3000, 'b'));
  first->Recode();
  doc.FindObj(2)->GetObj();
  EXPECT_EQ(first->GetObj()->Output(), std::string("(") + std::string(3000, 'b') + ")");
  EXPECT_EQ(doc.GetObjectSource(2), "(short)");
}

TEST(IndObj, ChangingTheSpoolFileKeepsSpooledTexts) {
  folio::test::TTempDir dir;
  TPDFDocument doc;
  ASSERT_TRUE(doc.SetTempFileName(NativePathToWide((dir / "one.tmp").string())));
  doc.NewObjRef(doc.Structure()->NewString(std::string(2000, 'c')));
  doc.Compact();
  ASSERT_TRUE(doc.FindObj(1)->Spooled());
  // The text of object 1 is in the first file, so the change of file must bring it along or take
  // it back into memory first.
  ASSERT_TRUE(doc.SetTempFileName(NativePathToWide((dir / "two.tmp").string())));
  EXPECT_EQ(doc.GetObjectSource(1), std::string("(") + std::string(2000, 'c') + ")");
}

TEST(IndObj, RecodeOfAnUnparsedRecordKeepsItsObject) {
  TPDFDocument doc;
  TPDFIndObj* record = AddLoadedRecord(doc, 3, "3 0 obj\n<< /K (v) >>\nendobj");
  // The record has not been parsed yet, so Recode has to parse it before writing. The changed
  // layout of the source shows that it did, and that the entry was kept.
  record->Recode();
  EXPECT_EQ(record->Source(), "3 0 obj\n<<\n/K (v)\n>>\nendobj\n");
  // GetObjectSource gives the value alone, without the header and "endobj" that Source includes.
  EXPECT_EQ(doc.GetObjectSource(3), "<<\n/K (v)\n>>\n");
}

}  // namespace
}  // namespace folio::pdf

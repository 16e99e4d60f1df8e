/*
 * Checks how files embedded in a PDF document are attached, read back, edited and removed. The
 * tests write source files to a temporary folder, make a file specification from each and attach
 * it under a title. From then on an entry is addressed by a 1-based index in the sorted order of
 * titles, so attaching, renaming or removing one entry can change the index of others. Two tests
 * also save the document and let command-line tools read the result, while the last one feeds in a
 * broken name tree by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"
#include "tests/pdf/core/OutlineFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using test::BlankWithPages;
using test::Written;

TPDFStream* StreamOf(TPDFDocument& Doc, int32_t Index) {
  std::u16string name, title, description;
  return Doc.GetEmbeddedFileStream(Index, name, title, description);
}

// Bytes of every value, some compressible, some not.
std::string Binary(size_t Size) {
  std::string bytes(Size, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < Size; ++i) {
    state = state * 1103515245u + 12345u;
    // Every third byte is the low byte of its index, which follows a pattern that compresses; the
    // others come from the top of the state. For i = 258, a multiple of 3, the byte is 258 & 0xFF
    // = 2.
    bytes[i] = static_cast<char>(i % 3 == 0 ? i & 0xFF : state >> 24);
  }
  return bytes;
}

TEST(AttachmentTest, EmbeddedFilesComeBackByteExactThroughPoppler) {
  REQUIRE_TOOL("pdfdetach");
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  struct TFile {
    std::string Title, Name, Bytes, MIME;
  };
  // The list order differs from the sorted title order, so an index that followed the order of
  // attachment would be caught below.
  const std::vector<TFile> files = {{"empty", "empty.txt", "", "text/plain"},
                                    {"binary", "b.bin", Binary(3000), "application/octet-stream"},
                                    {"large", "large.bin", Binary(1 << 20), "application/pdf"},
                                    {"\xC3\xBC-title", "\xC3\xA4rger \xE4\xB8\xAD.txt", "text\n", "text/plain"}};
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  for (const TFile& file : files) {
    WriteFileBytes(dir / file.Name, file.Bytes);
    TPDFIndRef* spec = doc.MakeEmbeddedFileSpec(NativePathToWide((dir / file.Name).string()), file.MIME);
    ASSERT_NE(spec, nullptr) << file.Name;
    ASSERT_TRUE(doc.AttachFile(file.Title, spec));
    EXPECT_FALSE(doc.AttachFile(file.Title, spec)) << "a title is attached once";
  }
  EXPECT_FALSE(doc.AttachFile("none", nullptr));
  EXPECT_EQ(doc.MakeEmbeddedFileSpec(NativePathToWide((dir / "missing").string()), "text/plain"), nullptr);
  ASSERT_EQ(doc.EmbeddedFileCount(), 4);
  // Titles sort byte-wise: binary, empty, large, then the non-ASCII one.
  const TPDFStream* empty = StreamOf(doc, 2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Written(empty->Dictionary(), "Filter"), "");
  EXPECT_EQ(Written(empty->Dictionary(), "Length"), "0");
  EXPECT_EQ(doc.GetEmbeddedFileIntProperty(2, 6), 0);
  EXPECT_EQ(Written(StreamOf(doc, 3)->Dictionary(), "Filter"), "/FlateDecode");
  EXPECT_EQ(doc.GetEmbeddedFileContentToString(3), files[2].Bytes);
  // The integer codes are numbered apart from the string ones: integer 5 is the size in bytes
  // before compression, here 1048576, while string 5 is the title in the tests below.
  EXPECT_EQ(doc.GetEmbeddedFileIntProperty(3, 5), 1 << 20);
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(3, 6), u"");
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(3, 2), u"application/pdf");

  const std::string path = (dir / "att.pdf").string();
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide(path)));
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).ExitCode, 0);
  const std::map<int, const TFile*> order = {{1, &files[1]}, {2, &files[0]}, {3, &files[2]}, {4, &files[3]}};
  for (const auto& [index, file] : order) {
    const std::string out = (dir / Cat("out", std::to_string(index))).string();
    const auto saved = RunCommand(
        Cat("pdfdetach -save ", std::to_string(index), " -o ", ShellQuote(out), " ", ShellQuote(path)), true);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Output;
    EXPECT_EQ(ReadFileBytes(out), file->Bytes) << file->Name;
  }
  // qpdf sees the MIME types; the name as a name object is application#2Fpdf.
  const std::string json = RunCommand("qpdf --json --json-key=attachments " + ShellQuote(path)).Output;
  EXPECT_NE(json.find("\"mimetype\": \"application/pdf\""), std::string::npos) << json;
  EXPECT_NE(ReadFileBytes(path).find("/Subtype /application#2Fpdf"), std::string::npos);
}

TEST(AttachmentTest, ParamsHoldSizeAndTheDatesWithTheirOwnOffsets) {
  REQUIRE_TOOL("mutool");
  // The zone is fixed before the specification is made, because the date strings hold local time
  // with its offset.
  folio::test::TZoneGuard zone("Europe/Berlin");
  TTempDir dir;
  const std::string name = (dir / "f.txt").string();
  WriteFileBytes(name, "12345");
  // The last write in summer (2024-07-01 12:00 UTC), seen from winter.
  const struct timespec times[2] = {{1719835200, 0}, {1719835200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  ASSERT_TRUE(doc.AttachFile("f", doc.MakeEmbeddedFileSpec(NativePathToWide(name), "text/plain")));
  // Berlin is two hours ahead of UTC in July, so 12:00 UTC becomes 14:00 with +02'00'. Taking the
  // offset of the current day instead would give +01'00' whenever the test runs in winter.
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 4), u"D:20240701140000+02'00'");
  const std::u16string created = doc.GetEmbeddedFileStrProperty(1, 3);
  EXPECT_EQ(created.substr(0, 4), u"D:20") << "the birth time, now";
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 1), NativePathToWide(name));
  const std::string path = (dir / "p.pdf").string();
  ASSERT_TRUE(doc.SaveToFile(NativePathToWide(path)));
  TPDFIndRef* spec = doc.GetEmbeddedFile(1);
  // The test needs the reference itself, not the stream behind it, because its object number is
  // what mutool looks up in the saved file. That works as long as saving keeps the numbers.
  const TPDFIndRef* streamRef = dynamic_cast<TPDFIndRef*>(
      FollowedValue<TPDFDictionary>(dynamic_cast<TPDFDictionary*>(spec->Obj()), "EF")->FindValueByKeyName("F"));
  const std::string shown =
      RunCommand(Cat("mutool show ", ShellQuote(path), " ", std::to_string(streamRef->ObjNum))).Output;
  EXPECT_NE(shown.find("/Size 5"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/ModDate (D:20240701140000+02'00')"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/Subtype /text#2Fplain"), std::string::npos) << shown;
}

TEST(AttachmentTest, PropertiesChangeAndFilesGo) {
  TTempDir dir;
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  for (const char* title : {"b", "d"}) {
    WriteFileBytes(dir / title, title);
    ASSERT_TRUE(doc.AttachFile(title, doc.MakeEmbeddedFileSpec(NativePathToWide((dir / title).string()), "text/x")));
  }
  EXPECT_FALSE(doc.SetEmbeddedFileStrProperty(1, 5, u"b")) << "the current title";
  EXPECT_FALSE(doc.SetEmbeddedFileStrProperty(1, 5, u"d")) << "another file's title";
  // The order b, d becomes d, f: the renamed entry goes from index 1 to 2 and takes its content
  // along.
  EXPECT_TRUE(doc.SetEmbeddedFileStrProperty(1, 5, u"f"));
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 5), u"d");
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 5), u"f") << "moved to its sorted place";
  EXPECT_EQ(doc.GetEmbeddedFileContentToString(2), "b");
  EXPECT_EQ(doc.EmbeddedFileCount(), 2);

  EXPECT_TRUE(doc.SetEmbeddedFileStrProperty(2, 1, u"new \u00e9\u4e2d.txt"));
  auto* spec = dynamic_cast<TPDFDictionary*>(doc.GetEmbeddedFile(2)->Obj());
  // F holds one byte per character, so U+00E9 becomes E9 and U+4E2D, which does not fit, is left
  // out. The full name must still come back through the property.
  EXPECT_EQ(FollowedValue<TPDFString>(spec, "F")->AsString(), "new \xE9.txt") << "codes below 256";
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 1), u"new \u00e9\u4e2d.txt");
  EXPECT_TRUE(doc.SetEmbeddedFileStrProperty(2, 7, u"Beschreibung"));
  EXPECT_FALSE(doc.SetEmbeddedFileStrProperty(2, 7, u"Beschreibung"));
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 7), u"Beschreibung");
  EXPECT_TRUE(doc.SetEmbeddedFileStrProperty(2, 2, u"text/plain"));
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 2), u"text/plain");
  EXPECT_TRUE(doc.SetEmbeddedFileStrProperty(2, 3, u"D:20000101000000Z"));
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(2, 3), u"D:20000101000000Z");
  EXPECT_FALSE(doc.SetEmbeddedFileStrProperty(2, 6, u"x"));
  EXPECT_FALSE(doc.SetEmbeddedFileStrProperty(9, 2, u"x"));

  // Taken before the removal, as index 1 (title d) leads to another file afterwards. The stream
  // object is still read once its entry is gone and must be left empty and without a filter.
  TPDFStream* stream = StreamOf(doc, 1);
  EXPECT_FALSE(doc.RemoveEmbeddedFile(3));
  EXPECT_TRUE(doc.RemoveEmbeddedFile(1));
  EXPECT_EQ(stream->Data(), "");
  EXPECT_EQ(Written(stream->Dictionary(), "Filter"), "");
  EXPECT_EQ(doc.EmbeddedFileCount(), 1);
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 5), u"f");
  // Indexes run from 1 to the count, now 1, so both 0 and 2 are out of range and give empty
  // results.
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(0, 5), u"");
  EXPECT_EQ(doc.GetEmbeddedFile(2), nullptr);
}

TEST(AttachmentTest, HostileTreesGiveEmptyResults) {
  TPDFDocument doc;
  BlankWithPages(doc, 1);
  // An odd-length Names array, a key that is no string, a value that is no
  // reference, a Kids loop.
  TPDFDictionary& root = doc.NameTreeRootForEdit("EmbeddedFiles");
  // Read as key and value pairs, the array gives (a) with a dictionary, 7 with (x), and (b)
  // without a value. Just the first pair counts as an entry.
  ReplaceEntry(root, "Names", doc.Structure()->Decode("[(a) << /EF << /F 99 0 R >> >> 7 (x) (b)]"));
  EXPECT_EQ(doc.EmbeddedFileCount(), 1);
  // The value is a dictionary and not a reference, so there is no reference to return, yet the
  // title can still be read.
  EXPECT_EQ(doc.GetEmbeddedFile(1), nullptr);
  EXPECT_EQ(doc.GetEmbeddedFileContentToString(1), "");
  EXPECT_EQ(doc.GetEmbeddedFileStrProperty(1, 5), u"a");
  // The specification stored in the tree itself goes with its key.
  EXPECT_TRUE(doc.RemoveEmbeddedFile(1));
  EXPECT_EQ(doc.EmbeddedFileCount(), 0);
  TPDFIndRef* self = doc.NewObjRef(doc.Structure()->NewDictionary());
  auto* loop = dynamic_cast<TPDFDictionary*>(self->Obj());
  // The node lists itself as its own child; a walk that did not notice the loop would never end.
  loop->Add("Kids", doc.Structure()->NewArray({doc.Structure()->NewIndirectRef(self->ObjNum, 0)}));
  ReplaceEntry(*FollowedValue<TPDFDictionary>(doc.GetRootDict(), "Names"), "EmbeddedFiles",
               doc.Structure()->NewIndirectRef(self->ObjNum, 0));
  EXPECT_EQ(doc.EmbeddedFileCount(), 0);
  EXPECT_EQ(doc.GetEmbeddedFile(1), nullptr);
}

}  // namespace
}  // namespace folio::pdf

// The document's object table: numbering, lookup, replacement, deletion,
// the catalog accessors, the structure's events, the spool file name and
// the listings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/content/CapturedPage.h"
#include "pdf/core/Document.h"
#include "pdf/core/Form.h"
#include "platform/Files.h"
#include "tests/pdf/core/DocumentFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using test::AddLoadedRecord;

// Falls back to -1, a value no object table can produce, so a test can tell a trailer without Size
// from a real one.
int32_t TrailerSize(const TPDFDocument& Doc) { return Doc.Trailer()->IntValue("Size", -1); }

// Objects made through AddIndObj, NewEmptyDictRef, NewObjRef and CreateNewObject all draw from one
// counter, and the trailer follows at once, not only on saving.
TEST(DocumentTable, NumbersAreConsecutiveAndSizeFollows) {
  TPDFDocument doc;
  EXPECT_EQ(TrailerSize(doc), -1);
  const TPDFIndObj* first = doc.AddIndObj(doc.Structure()->NewDictionary());
  EXPECT_EQ(first->ObjNum(), 1);
  EXPECT_EQ(first->GenNum(), 0);
  EXPECT_TRUE(first->Decoded());
  EXPECT_TRUE(first->Decrypted());
  // Size is the highest number plus one: one object gives 2, and the four made by the end of the
  // test give 5.
  EXPECT_EQ(TrailerSize(doc), 2);
  doc.NewEmptyDictRef();
  doc.NewObjRef(doc.Structure()->NewArray());
  EXPECT_EQ(doc.CreateNewObject(), 4);
  EXPECT_EQ(doc.ObjCount(), 4);
  // MaxObjNum is the next free number, not the highest in use: with objects 1 to 4 it gives 5, the
  // same as Size.
  EXPECT_EQ(doc.MaxObjNum(), 5);
  EXPECT_EQ(TrailerSize(doc), 5);
  EXPECT_EQ(doc.GetObjectSource(4), "null");
  // The object knows its place.
  EXPECT_TRUE(doc.FindObj(1)->GetObj()->IsIndirect());
  EXPECT_EQ(doc.FindObj(1)->GetObj()->IndObjNum(), 1);
}

// The records go in as 10 and then 2, so neither the count nor the last record added can supply
// the next number: both would lead to 3, while the highest number leads to 11. The gap from 3 to 9
// stays empty.
TEST(DocumentTable, NewObjectsFollowTheLargestLoadedNumber) {
  TPDFDocument doc;
  AddLoadedRecord(doc, 10, "10 0 obj\n(ten)\nendobj");
  AddLoadedRecord(doc, 2, "2 0 obj\n(two)\nendobj");
  EXPECT_EQ(doc.CreateNewObject(), 11);
  EXPECT_EQ(doc.CreateNewObject(), 12);
  EXPECT_EQ(doc.GetObjectSource(2), "(two)");
  EXPECT_EQ(doc.GetObjectSource(10), "(ten)");
  EXPECT_EQ(doc.GetObjectSource(12), "null");
  EXPECT_EQ(doc.FindObj(3), nullptr);
}

// Deleting 2 leaves a gap that is not refilled, because 3 is still the top and the next object
// becomes 4. Deleting 4 makes 3 the top again, so 4 is given out a second time.
TEST(DocumentTable, DeletingTheTopRecordGivesItsNumberOutAgain) {
  TPDFDocument doc;
  for (int i = 0; i < 3; ++i) doc.CreateNewObject();
  doc.DeleteIndObj(2, 0);
  EXPECT_EQ(doc.FindObj(2), nullptr);
  EXPECT_EQ(doc.CreateNewObject(), 4);
  doc.DeleteIndObj(4, 0);
  EXPECT_EQ(doc.CreateNewObject(), 4);
  // Absent numbers, a wrong generation and an empty table change nothing.
  doc.DeleteIndObj(3, 1);
  doc.DeleteIndObj(99, 0);
  // Objects 1, 3 and 4 are left: the delete with generation 1 missed object 3, whose generation is
  // 0. Deletion compares the generation, although lookup does not.
  EXPECT_EQ(doc.ObjCount(), 3);
  TPDFDocument empty;
  empty.DeleteIndObj(1, 0);
  EXPECT_EQ(empty.ObjCount(), 0);
}

// Every record here has generation 0, yet asking for generation 7 finds object 5. Only the number
// has to match, for direct lookups and for references alike.
TEST(DocumentTable, LookupIgnoresTheGeneration) {
  TPDFDocument doc;
  for (int i = 0; i < 5; ++i) doc.CreateNewObject();
  ASSERT_NE(doc.FindObj(5, 7), nullptr);
  EXPECT_EQ(doc.FindObj(5, 7)->ObjNum(), 5);
  EXPECT_EQ(doc.FindObj(6, 0), nullptr);
  EXPECT_EQ(doc.FindObj(0, 0), nullptr);
  EXPECT_EQ(doc.FindObj(-1, 0), nullptr);
  // References resolve through the table; an absent one to nil.
  EXPECT_EQ(doc.Structure()->NewIndirectRef(3, 9)->Obj(), doc.FindObj(3)->GetObj());
  EXPECT_EQ(doc.Structure()->NewIndirectRef(42, 0)->Obj(), nullptr);
}

// The two records for 3 are separated by one for 1, so the later one must win even when the
// duplicates are not neighbours. A direct lookup and a reference have to agree on it.
TEST(DocumentTable, TheLastRecordOfADuplicatedNumberServes) {
  TPDFDocument doc;
  AddLoadedRecord(doc, 3, "3 0 obj\n(old)\nendobj");
  AddLoadedRecord(doc, 1, "1 0 obj\n(one)\nendobj");
  AddLoadedRecord(doc, 3, "3 0 obj\n(new)\nendobj");
  EXPECT_EQ(doc.GetObjectSource(3), "(new)");
  EXPECT_EQ(doc.Structure()->NewIndirectRef(3, 0)->Obj()->Output(), "(new)");
}

// Generation 5 does not match the record's 0, but the replacement still happens and the output
// keeps the record's own "1 0 obj" header. The record counts as decoded afterwards, and GetObj
// returns the replacement instead of the text it was loaded with.
TEST(DocumentTable, ReplaceObjOnAnUndecodedRecord) {
  TPDFDocument doc;
  TPDFIndObj* record = AddLoadedRecord(doc, 1, "1 0 obj\n(old)\nendobj");
  ASSERT_FALSE(record->Decoded());
  TPDFObject* replacement = doc.Structure()->NewString("new");
  doc.ReplaceObj(1, 5, replacement);
  EXPECT_TRUE(record->Decoded());
  EXPECT_TRUE(record->Decrypted());
  EXPECT_EQ(record->GetObj(), replacement);
  EXPECT_EQ(record->Output(), "1 0 obj\n(new)\nendobj\n");
  // An absent number changes nothing.
  doc.ReplaceObj(2, 0, doc.Structure()->NewNull());
  EXPECT_EQ(doc.ObjCount(), 1);
  EXPECT_EQ(doc.GetObjectSource(2), "");
}

TEST(DocumentTable, ReplaceObjMakesACompressedRecordPlain) {
  TPDFDocument doc;
  TPDFIndObj* record = test::AddCompactRecord(doc, 4, 9, 0);
  doc.ReplaceObj(4, 0, doc.Structure()->NewBoolean(true));
  EXPECT_FALSE(record->Compact());
  EXPECT_EQ(doc.GetObjectSource(4), "true");
}

TEST(DocumentTable, RootDictIsMadeWhenTheTrailerHasNone) {
  TPDFDocument doc;
  // Takes number 1, so the catalog made below becomes 2. Its null value also serves later as a
  // Root of the wrong type.
  doc.CreateNewObject();
  EXPECT_EQ(doc.GetPagesDict(), nullptr);
  TPDFDictionary* root = doc.GetRootDict();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(doc.Trailer()->FindValueByKeyName("Root")->Output(), "2 0 R");
  EXPECT_EQ(doc.FindObj(2)->GetObj(), root);
  // A second call finds the catalog through the trailer and adds no object.
  EXPECT_EQ(doc.GetRootDict(), root);
  EXPECT_EQ(doc.ObjCount(), 2);

  // A Root that is no dictionary is replaced.
  doc.Trailer()->Add("Root", doc.Structure()->NewIndirectRef(1, 0));
  TPDFDictionary* second = doc.GetRootDict();
  EXPECT_NE(second, root);
  // The new catalog gets a number of its own, 3, rather than overwriting object 1, which Root
  // pointed at.
  EXPECT_EQ(doc.Trailer()->FindValueByKeyName("Root")->Output(), "3 0 R");

  TPDFDictionary* pages = doc.Structure()->NewDictionary();
  second->Add("Pages", doc.NewObjRef(pages));
  // Pages holds a reference, and the accessor returns the dictionary behind it.
  EXPECT_EQ(doc.GetPagesDict(), pages);
}

// "hello" has five bytes, so Length is 5 whatever the dictionary text says. A wrong Length is
// corrected in its place, a missing one is added at the end, and text that gives no dictionary
// leaves Length as the only entry.
TEST(DocumentTable, NewStreamTakesLengthFromTheData) {
  TPDFDocument doc;
  struct TCase {
    const char* Dictionary;
    const char* Expected;
  } cases[] = {
      {"<< /Length 99 /Type /X >>", "<<\n/Length 5\n/Type /X\n>>\nstream\nhello\nendstream"},
      {"<< /Type /X >>", "<<\n/Type /X\n/Length 5\n>>\nstream\nhello\nendstream"},
      {"[ 1 ]", "<<\n/Length 5\n>>\nstream\nhello\nendstream"},
      {"", "<<\n/Length 5\n>>\nstream\nhello\nendstream"},
  };
  for (const TCase& c : cases) {
    const int32_t number = doc.NewStream(c.Dictionary, "hello");
    EXPECT_EQ(doc.GetObjectSource(number), c.Expected) << c.Dictionary;
  }
}

TEST(DocumentTable, ObjectSourceRoundTrip) {
  TPDFDocument doc;
  doc.CreateNewObject();
  doc.SetObjectSource(1, "<< /A [ 1 2 ] >>");
  EXPECT_EQ(doc.GetObjectSource(1), "<<\n/A [ 1 2 ]\n>>\n");
  doc.SetObjectSource(1, "<< /Length 3 >>\nstream\nabc\nendstream");
  auto* stream = dynamic_cast<TPDFStream*>(doc.FindObj(1)->GetObj());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Stream(), "abc");
  // Text that parses to null, and absent numbers, change nothing.
  doc.SetObjectSource(1, "null");
  // Comparing the pointer shows that the stream object itself stayed, not just one with equal
  // content.
  EXPECT_EQ(doc.FindObj(1)->GetObj(), stream);
  doc.SetObjectSource(7, "(x)");
  EXPECT_EQ(doc.ObjCount(), 1);
  // Text a caller gives is read as leniently as a file's, and is no repair
  // of the file: a damaged number, a Length that misses the data.
  doc.SetObjectSource(1, "<< /A --1 /B 2 >>");
  // Only the damaged value is lost: "--1" reads as null, and the key after it survives.
  EXPECT_EQ(doc.GetObjectSource(1), "<<\n/A null\n/B 2\n>>\n");
  doc.SetObjectSource(1, "<< /Length 99 >>\nstream\nabc\nendstream");
  // Length 99 runs past the text, so the data reaches up to endstream and takes in the line break
  // before it. The correct Length 3 above gave "abc" without it.
  EXPECT_EQ(dynamic_cast<TPDFStream*>(doc.FindObj(1)->GetObj())->Stream(), "abc\n");
  EXPECT_EQ(doc.RepairLog(), std::vector<std::string>{});
  EXPECT_FALSE(doc.Repaired());
}

TEST(DocumentTable, StructureEventsRegisterAndResolve) {
  TPDFDocument doc;
  TPDFStructure& s = *doc.Structure();
  // Both start values differ from the expected 1 and 0, so a handler that assigned nothing would
  // be noticed.
  int32_t number = 0, generation = -1;
  TPDFObject* dict = s.NewDictionary();
  s.OnNewIndObj(nullptr, number, generation, dict);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(generation, 0);
  TPDFObject* found = nullptr;
  s.OnIndObjLookup(nullptr, 1, 0, found);
  EXPECT_EQ(found, dict);
  // found still holds the dictionary from the lookup before, so the handler has to write nil on a
  // miss rather than leave its argument alone.
  s.OnIndObjLookup(nullptr, 2, 0, found);
  EXPECT_EQ(found, nullptr);
}

// Loaded records stay undecoded until something asks for their object; CheckObjects does that for
// the whole table.
TEST(DocumentTable, CheckObjectsParsesEveryRecord) {
  TPDFDocument doc;
  AddLoadedRecord(doc, 1, "1 0 obj\n[ 1 ]\nendobj");
  AddLoadedRecord(doc, 2, "2 0 obj\n/Name\nendobj");
  doc.CheckObjects();
  EXPECT_TRUE(doc.FindObj(1)->Decoded());
  EXPECT_TRUE(doc.FindObj(2)->Decoded());
  EXPECT_EQ(doc.FindObj(2)->GetObj()->Output(), "/Name");
}

TEST(DocumentTable, Listings) {
  TPDFDocument doc;
  doc.NewObjRef(doc.Structure()->NewString("a\nb"));
  doc.CreateNewObject();
  // The record gets generation 2 while its text says 0. The listing shows "7 2 obj", so it goes by
  // the record and not by the text.
  AddLoadedRecord(doc, 7, "7 0 obj\n(seven)\nendobj", 2);
  EXPECT_EQ(doc.IndObjects(), "1 0 obj\r\n2 0 obj\r\n7 2 obj\r\n");
  // The line break inside the string is escaped, which keeps an object on one line. Record 7 shows
  // dashes and no body, since listing it does not parse it.
  EXPECT_EQ(doc.IndObjSummary(),
            u"1 Decoded Decrypted ------- (a\\nb) endobj \r\n"
            u"2 Decoded Decrypted ------- null endobj \r\n"
            u"7 ------- --------  ------- \r\n");
}

TEST(DocumentTable, SummaryIsCutAtEightyBytesAndAtNul) {
  TPDFDocument doc;
  doc.NewObjRef(doc.Structure()->NewString(std::string(100, 'x'), TPDFStringMode::smLiteral));
  doc.NewObjRef(doc.Structure()->NewString(std::string("a\0b", 3)));
  // The opening parenthesis counts towards the 80 bytes, which leaves room for 79 of the 100
  // letters and none for the closing parenthesis or endobj. The second line ends at the NUL, after
  // "(a".
  EXPECT_EQ(doc.IndObjSummary(), std::u16string(u"1 Decoded Decrypted ------- (") + std::u16string(79, u'x') + u"\r\n" +
                                     u"2 Decoded Decrypted ------- (a\r\n");
}

TEST(DocumentTable, TempFileNameReplacesAnExistingFile) {
  folio::test::TTempDir dir;
  const auto path = dir / "spool.tmp";
  folio::test::WriteFileBytes(path, "old content");
  TPDFDocument doc;
  EXPECT_TRUE(doc.SetTempFileName(NativePathToWide(path.string())));
  EXPECT_TRUE(doc.HasTempFile());
  EXPECT_EQ(doc.TempFileName(), NativePathToWide(path.string()));
  // The old content is gone as soon as the name is set, before anything is spooled.
  EXPECT_EQ(folio::test::ReadFileBytes(path), "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; what remains is read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DocumentTable, TempFileNameFailsWithoutAName) {
  folio::test::TTempDir dir;
  TPDFDocument doc;
  // A name that works comes first, so the checks below show that a failed call also drops the
  // earlier spool file.
  ASSERT_TRUE(doc.SetTempFileName(NativePathToWide((dir / "a.tmp").string())));
  // A folder that does not exist, and a name that is a folder.
  EXPECT_FALSE(doc.SetTempFileName(NativePathToWide((dir / "missing" / "b.tmp").string())));
  EXPECT_FALSE(doc.HasTempFile());
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(doc.SetTempFileName(NativePathToWide((dir / "folder").string())));
  EXPECT_FALSE(doc.HasTempFile());
}

// Opening the link for writing would follow it and empty the target. The link itself has to give
// way to a regular file.
TEST(DocumentTable, TempFileNameNeverWritesThroughALink) {
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "victim", "keep me");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "spool").c_str()), 0);
  TPDFDocument doc;
  EXPECT_TRUE(doc.SetTempFileName(NativePathToWide((dir / "spool").string())));
  EXPECT_EQ(folio::test::ReadFileBytes(dir / "victim"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "spool"));
}

TEST(DocumentTable, TheSpoolFileGoesWithTheDocument) {
  folio::test::TTempDir dir;
  const auto path = dir / "spool.tmp";
  {
    // The inner scope destroys the document before the last check, so it is the destructor that
    // removes the file.
    TPDFDocument doc;
    ASSERT_TRUE(doc.SetTempFileName(NativePathToWide(path.string())));
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DocumentTable, ClearDocumentEmptiesTheTable) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.FSource = "%PDF-1.4";
  doc.ClearDocument();
  EXPECT_EQ(doc.ObjCount(), 0);
  EXPECT_EQ(doc.Trailer()->Count(), 0);
  EXPECT_TRUE(doc.FSource.empty());
  EXPECT_EQ(doc.PageCount(), 0);
  // Numbering starts over at 1; a record left behind would push it higher.
  EXPECT_EQ(doc.CreateNewObject(), 1);
}

// A blank document made in place of another has none of its form or
// captured pages: the form and the captures pointed into the objects the
// reset freed.
TEST(DocumentTable, CreateBlankLeavesNoFormAndNoCapturedPage) {
  TPDFDocument doc;
  doc.CreateBlank();
  doc.NewAcroForm();
  ASSERT_TRUE(doc.HasFormData());
  const TPDFCapturedPage* captured = doc.CapturePage(0);
  ASSERT_NE(captured, nullptr);
  ASSERT_TRUE(doc.HasCapturedPage(captured));

  doc.CreateBlank();
  EXPECT_FALSE(doc.HasFormData());
  EXPECT_EQ(doc.AcroForm(), nullptr);
  // After the reset the pointer is only a value to look up, and the test does not read through it.
  EXPECT_FALSE(doc.HasCapturedPage(captured));
  const std::string saved = doc.SaveToString();
  EXPECT_EQ(saved.find("/AcroForm"), std::string::npos) << saved;
  // "/AcroForm" does not contain "/Form", so this search is needed besides the one above.
  EXPECT_EQ(saved.find("/Form"), std::string::npos) << saved;
  // The form made afterwards is the new document's.
  doc.NewAcroForm();
  ASSERT_TRUE(doc.HasFormData());
  doc.AcroForm()->NeedAppearances(true);
  EXPECT_EQ(doc.AcroForm()->GetNeedAppearances(), "true");
}

TEST(DocumentTable, UnencryptedDocumentsNeverDecipher) {
  TPDFDocument doc;
  EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peDecrypted);
  EXPECT_FALSE(doc.CanDecrypt());
  TPDFIndObj* record = AddLoadedRecord(doc, 1, "1 0 obj\n(plain)\nendobj");
  EXPECT_EQ(record->GetObj()->Output(), "(plain)");
  // Reading a loaded object does not mark it decrypted, unlike an object made in memory, which
  // starts out marked.
  EXPECT_FALSE(record->Decrypted());
  record->Encrypt();
  EXPECT_EQ(record->GetObj()->Output(), "(plain)");

  // Until the security handler reads it, an Encrypt dictionary is of an
  // unknown kind: objects stay as read.
  doc.Trailer()->Add("Encrypt", doc.Structure()->NewDictionary());
  // An empty dictionary under Encrypt is enough to change the state.
  EXPECT_EQ(doc.Encrypted(), TPDFEncrypted::peUnknownEncryption);
  EXPECT_FALSE(doc.CanDecrypt());
  TPDFIndObj* cipher = AddLoadedRecord(doc, 2, "2 0 obj\n(\x8F\x01)\nendobj");
  EXPECT_EQ(cipher->GetObj()->Output(), "(\x8F\x01)");
  // Saving also writes the bytes exactly as they were read.
  EXPECT_NE(doc.SaveToString().find("2 0 obj\n(\x8F\x01)\nendobj\n"), std::string::npos);
}

}  // namespace
}  // namespace folio::pdf

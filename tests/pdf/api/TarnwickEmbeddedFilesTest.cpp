// Attached files and custom data through the facade.
#include <filesystem>
#include <string>

#include "pdf/core/PageTree.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

class TarnwickEmbeddedFiles : public FacadeTest {
protected:
  // Returns the path in the wide form that the facade takes, so that a test can create a file and
  // attach it in one expression.
  std::u16string MakeFile(const std::string& Name, const std::string& Bytes) {
    WriteFileBytes(Dir / Name, Bytes);
    return Wide(Dir / Name);
  }
};

// A file whose one attached file is a file specification without EF, as a
// file may hold it.
std::string FileSpecWithoutData() {
  // The strings become objects 1 to 5 in this order, and the references inside them rely on it: 4
  // 0 R is the name tree and 5 0 R the file specification. Inserting an object means renumbering
  // them.
  return folio::test::HandMadePDF({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 4 0 R >> >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                   "<< /Names [(x) 5 0 R] >>", "<< /Type /Filespec /F (x.txt) >>"});
}

TEST_F(TarnwickEmbeddedFiles, EmbeddingListingAndProperties) {
  std::string bytes;
  // Multiplying by 7 and keeping the low byte runs through all 256 byte values before it repeats,
  // zero bytes included, so a step that stops at a zero or alters some byte would show in the
  // comparisons below.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::u16string first = MakeFile("first.bin", bytes);
  const std::u16string second = MakeFile("second.txt", "second");
  EXPECT_EQ(Pdf.EmbedFile(u"A", first, u"application/octet-stream"), 1);
  // A name already in the list, an empty name and a missing source file are each refused with 0,
  // and the count stays at 1.
  EXPECT_EQ(Pdf.EmbedFile(u"A", second, u"text/plain"), 0);
  EXPECT_EQ(Pdf.EmbedFile(u"", second, u"text/plain"), 0);
  EXPECT_EQ(Pdf.EmbedFile(u"B", Wide(Dir / "missing"), u"text/plain"), 0);
  EXPECT_EQ(Pdf.EmbeddedFileCount(), 1);
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToString(1), bytes);
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 1), first);
  // String and integer properties are numbered apart: string property 5 is the name in the list,
  // here A, while integer property 5 is 3000, the length of the attached bytes.
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 5), u"A");
  EXPECT_EQ(Pdf.GetEmbeddedFileIntProperty(1, 5), 3000);
  EXPECT_EQ(Pdf.GetEmbeddedFileIntProperty(1, 6), 3000);
  EXPECT_EQ(Pdf.GetEmbeddedFileIntProperty(1, 4), 0);
  // Even the name the file already has counts as taken, so this rename is refused.
  EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(1, 5, u"A"), 0);
  EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(1, 7, u"described"), 1);
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 7), u"described");
  EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(1, 9, u"x"), 0);
  EXPECT_EQ(Pdf.GetEmbeddedFileID(2), 0);

  // An unlisted specification listed afterwards, and its annotation.
  const TTarnwickID spec = Pdf.AddEmbeddedFile(second, u"text/plain");
  ASSERT_NE(spec, 0);
  EXPECT_EQ(Pdf.AddEmbeddedFile(Wide(Dir / "missing"), u"text/plain"), 0);
  EXPECT_EQ(Pdf.AddFileAttachment(u"", spec), 0);
  EXPECT_EQ(Pdf.AddFileAttachment(u"C", Pdf.SelectedDocument()), 0);
  EXPECT_EQ(Pdf.AddFileAttachment(u"C", spec), 1);
  EXPECT_EQ(Pdf.AddFileAttachment(u"C", spec), 0);
  EXPECT_EQ(Pdf.AddLinkToEmbeddedFile(100, 700, 20, 20, spec, u"Note", u"The text", 4, 0), 1);
  EXPECT_EQ(Pdf.GetAnnotStrProperty(1, 101), u"FileAttachment");
  EXPECT_EQ(Pdf.EmbeddedFileCount(), 2);
  // The list follows the order of the names, and 0 sorts before A, so renaming C moves it from
  // index 2 to index 1. An index kept across a rename may therefore name another file: the calls
  // below find the 3000 bytes at index 2 and the six bytes of the second file at index 1.
  EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(2, 5, u"0 first"), 1);
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 5), u"0 first");

  const auto out = Dir / "back.bin";
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToFile(2, Wide(out)), 1);
  EXPECT_EQ(ReadFileBytes(out), bytes);
  folio::TMemoryStream stream;
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToStream(1, stream), 1);
  EXPECT_EQ(stream.GetSize(), 6);

  // The oracles: qpdf's check, and pdfdetach (which lists the annotation's file too)
  // gives the bytes back unchanged.
  const std::string path = SaveChecked().string();
  const std::string list = RunOk("pdfdetach -list " + ShellQuote(path));
  EXPECT_NE(list.find("3 embedded files"), std::string::npos) << list;
  RunOk("cd " + Quoted(Dir.Path()) + " && pdfdetach -save 2 -o detached.bin " + ShellQuote(path));
  EXPECT_EQ(ReadFileBytes(Dir / "detached.bin"), bytes);

  EXPECT_EQ(Pdf.RemoveEmbeddedFile(1), 1);
  EXPECT_EQ(Pdf.RemoveEmbeddedFile(5), 0);
  EXPECT_EQ(Pdf.EmbeddedFileCount(), 1);
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 5), u"A");
}

TEST_F(TarnwickEmbeddedFiles, EmptyFilesAndBrokenSpecifications) {
  EXPECT_EQ(Pdf.EmbedFile(u"empty", MakeFile("empty.txt", ""), u"text/plain"), 1);
  const auto out = Dir / "out.txt";
  WriteFileBytes(out, "old");
  // An empty attachment still has a stream, so the target is replaced by a file of no bytes
  // although the answer is 0. An answer of 0 alone does not say that the target was left as it
  // was.
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToFile(1, Wide(out)), 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
  folio::TMemoryStream stream;
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToStream(1, stream), 0);

  // A file specification without EF, as a file may hold it.
  ASSERT_EQ(Pdf.LoadFromString(FileSpecWithoutData(), u""), 1);
  EXPECT_EQ(Pdf.EmbeddedFileCount(), 1);
  // Without EF the specification is still listed and can be removed, and its file name comes from
  // F. What belongs to the embedded stream reads as empty or 0, and property 2 cannot be set,
  // having no stream to go into.
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 1), u"x.txt");
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToString(1), "");
  EXPECT_EQ(Pdf.GetEmbeddedFileIntProperty(1, 5), 0);
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 2), u"");
  EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(1, 2, u"text/plain"), 0);
  EXPECT_EQ(Pdf.RemoveEmbeddedFile(1), 1);
  EXPECT_EQ(Pdf.EmbeddedFileCount(), 0);
}

// An index that names no attached file, or a file without data to give,
// changes nothing and says so: no setter answers 1, no file is emptied.
TEST_F(TarnwickEmbeddedFiles, AnIndexThatNamesNoFileChangesNothing) {
  ASSERT_EQ(Pdf.LoadFromString(FileSpecWithoutData(), u""), 1);
  const auto out = Dir / "kept.bin";
  // One file is listed, so these lie before, just after and well after the only valid index. The
  // target is written anew for each index, so that each check starts from known bytes.
  for (const int32_t index : {0, 2, 7}) {
    for (const int32_t tag : {1, 5, 7}) EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(index, tag, u"new"), 0) << tag;
    WriteFileBytes(out, "old bytes");
    EXPECT_EQ(Pdf.GetEmbeddedFileContentToFile(index, Wide(out)), 0) << index;
    EXPECT_EQ(ReadFileBytes(out), "old bytes") << index;
  }
  // A specification without an embedded stream has no content to write.
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToFile(1, Wide(out)), 0);
  EXPECT_EQ(ReadFileBytes(out), "old bytes");
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 5), u"x");
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 7), u"");
}

// Some writers store the file specification in the tree itself: it is
// renamed and removed as a referenced one is.
TEST_F(TarnwickEmbeddedFiles, ASpecificationStoredInTheTreeIsRenamedAndRemoved) {
  REQUIRE_TOOL("qpdf");
  ASSERT_EQ(Pdf.LoadFromString(
                folio::test::HandMadePDF(
                    {"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) << /Type "
                     "/Filespec /F (a.txt) /EF << /F 4 0 R >> >>] >> >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", HandMadeStream("", "attached bytes")}),
                u""),
            1);
  ASSERT_EQ(Pdf.EmbeddedFileCount(), 1);
  EXPECT_EQ(Pdf.SetEmbeddedFileStrProperty(1, 5, u"renamed"), 1);
  EXPECT_EQ(Pdf.GetEmbeddedFileStrProperty(1, 5), u"renamed");
  EXPECT_EQ(Pdf.GetEmbeddedFileContentToString(1), "attached bytes");
  const std::string renamed = SaveChecked("renamed.pdf").string();
  // qpdf prints the name and the object that holds the embedded stream. That is still object 4 of
  // the list above, so the rename changed the key and kept the stream.
  EXPECT_EQ(RunOk("qpdf --list-attachments " + ShellQuote(renamed)), "renamed -> 4,0\n");

  EXPECT_EQ(Pdf.RemoveEmbeddedFile(1), 1);
  EXPECT_EQ(Pdf.EmbeddedFileCount(), 0);
  const std::string removed = SaveChecked("removed.pdf").string();
  EXPECT_EQ(RunOk("qpdf --list-attachments " + ShellQuote(removed)).find("->"), std::string::npos);
}

TEST_F(TarnwickEmbeddedFiles, CustomData) {
  struct TCase {
    const char16_t* Key;
    int32_t Location;
    int32_t Result;
  };
  // Location 1 is the information dictionary and 2 the catalog; 3 is neither and is refused. The
  // rows fit a rule that refuses a standard name and the beginning of one: Auth begins Author,
  // Page begins Pages and the empty key begins them all, while Keys departs from Keywords at its
  // fourth letter and is taken.
  const TCase cases[] = {{u"Subject", 1, 0},    {u"Auth", 1, 0},  {u"", 1, 0},         {u"MyKey", 1, 1},
                         {u"Pages", 2, 0},      {u"Page", 2, 0},  {u"Outlines", 2, 0}, {u"OutputIntents", 2, 0},
                         {u"Collection", 2, 0}, {u"MyKey", 2, 1}, {u"MyKey", 3, 0},    {u"Keys", 1, 1}};
  for (const TCase& test : cases) {
    EXPECT_EQ(Pdf.StoreCustomDataFromString(test.Key, "value", test.Location, 0), test.Result)
        << std::string(test.Key, test.Key + std::char_traits<char16_t>::length(test.Key)) << test.Location;
    // A refused key reads back as empty even where the catalog does hold a value, as it does for
    // Pages, so these calls do not reach the entries that the document itself lives on.
    EXPECT_EQ(Pdf.RetrieveCustomDataToString(test.Key, test.Location), test.Result ? "value" : "");
  }
  ASSERT_EQ(Pdf.NewOutline(0, u"A", 1, 0) != 0, true);
  EXPECT_EQ(Pdf.RetrieveCustomDataToString(u"Outlines", 2), "");

  // Options 2: a compressed stream in the catalog.
  const std::string big(5000, 'z');
  EXPECT_EQ(Pdf.StoreCustomDataFromString(u"Packed", big, 2, 2), 1);
  EXPECT_EQ(Pdf.RetrieveCustomDataToString(u"Packed", 2), big);
  // The lookup gives the entry as it is stored. A PDF stream has to be an indirect object, so the
  // dictionary holds only a reference, and the filter is seen on the object it leads to.
  const TPDFObject* stored = Pdf.SelectedDoc().RootDict()->FindValueByKeyName("Packed");
  ASSERT_NE(dynamic_cast<const TPDFIndRef*>(stored), nullptr);
  EXPECT_NE(OneLine(dynamic_cast<const TPDFIndRef*>(stored)->Obj()->Output()).find("/Filter /FlateDecode"),
            std::string::npos);
  EXPECT_EQ(Pdf.StoreCustomDataFromFile(u"FromFile", MakeFile("data.bin", "file bytes"), 2, 1), 1);
  EXPECT_EQ(Pdf.RetrieveCustomDataToString(u"FromFile", 2), "file bytes");
  EXPECT_EQ(Pdf.StoreCustomDataFromFile(u"FromFile", Wide(Dir / "missing"), 2, 1), 0);

  // Retrieving an empty value keeps an existing file.
  const auto out = Dir / "kept.txt";
  WriteFileBytes(out, "keep me");
  EXPECT_EQ(Pdf.RetrieveCustomDataToFile(u"Absent", Wide(out), 1), 0);
  EXPECT_EQ(ReadFileBytes(out), "keep me");
  EXPECT_EQ(Pdf.RetrieveCustomDataToFile(u"MyKey", Wide(out), 2), 1);
  EXPECT_EQ(ReadFileBytes(out), "value");
  const std::string path = SaveChecked().string();

  // The catalog of an encrypted document takes nothing, and says so.
  ASSERT_EQ(Pdf.Encrypt(u"owner", u"", 3, Pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  EXPECT_EQ(Pdf.StoreCustomDataFromString(u"Late", "x", 2, 0), 0);
  EXPECT_EQ(Pdf.RetrieveCustomDataToString(u"Late", 2), "");
}

}  // namespace
}  // namespace folio::pdf::test

// Streams read as qpdf reads them, and kept so by every copy. A Length
// that is an integer whose end is followed, past white space and comments,
// by "endstream" gives exactly its bytes; any other stream's data run to
// the first "endstream" or "endobj" after their start; no stream is read
// as a plain dictionary. An indirect Length reads alike whatever was read
// first; an entry that stands on a header of its object is read there; a
// comment between a header's parts is white space; a hybrid file's table
// frees no object its hidden stream lists. Each made file's streams are
// read here byte for byte as qpdf reads them, its pages counted as qpdf
// counts them; every copy of it (saved, saved to a stream, encrypted,
// merged, a page extracted) holds each stream qpdf reads there as qpdf
// reads the file's, and its first page's text is pdftotext's of qpdf's
// rewrite of it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Structure.h"
#include "pdf/core/TextStrings.h"
#include "pdf/direct/SmartReader.h"
#include "tests/pdf/direct/CopyFixtures.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFObject;
using folio::pdf::TPDFStream;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFErrorCode;
using folio::pdf::TTarnwick;
namespace fs = std::filesystem;

// A page's text, one of its words "endstream", and one without it.
constexpr std::string_view kWordInData = "BT /F1 24 Tf 20 100 Td (endstream) Tj 0 -30 Td (after) Tj ET";
constexpr std::string_view kPlainData = "BT /F1 24 Tf 20 100 Td (Hello) Tj 0 -30 Td (after) Tj ET";
constexpr const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string SizeOf(std::string_view Data) { return std::to_string(Data.size()); }

// A stream object's body: Dict, then Data, Tail and "endstream".
std::string StreamBody(std::string_view Dict, std::string_view Data, std::string_view Tail = "\n") {
  return Cat("<< ", Dict, " >>\nstream\n", Data, Tail, "endstream");
}

// A page (object 3 under the tree 2) drawing Contents in font 5, with Extra entries.
std::string PageBody(std::string_view Contents, std::string_view Extra = {}) {
  return Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents ", Contents,
             " /Resources << /Font << /F1 5 0 R >> >> ", Extra, " >>");
}

// A one-page file: catalog 1, page tree 2, page 3 (PageExtra among its
// entries) drawing object 4 (Contents) in font 5; Extra numbered from 6.
std::string OnePage(const std::string& Contents, const std::vector<std::string>& Extra = {},
                    std::string_view PageExtra = {}) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     PageBody("4 0 R", PageExtra), Contents, kFont};
  bodies.insert(bodies.end(), Extra.begin(), Extra.end());
  return HandMadePDF(bodies);
}

// A small PDF file of one page, to attach to another.
std::string AttachedPDF() {
  return HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                      HandMadeStream("", "0 0 1 rg 10 10 50 50 re f")});
}

// A page entry that attaches the embedded file of object Number.
std::string Attaching(int Number) {
  return Cat(
      "/Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS << /Type /Filespec /F (a.pdf) "
      "/EF << /F ",
      std::to_string(Number), " 0 R >> >> >>]");
}

// A file laid out object by object: each header as given (else "N 0
// obj"), each body ended as given (else by "endobj"); its sections made
// from where the headers start.
struct TLaidOut {
  std::string Bytes = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, int64_t> Offsets;

  void Add(int Number, std::string_view Body, std::string_view Header = {}, std::string_view End = "\nendobj\n") {
    Offsets[Number] = static_cast<int64_t>(Bytes.size());
    Bytes += Header.empty() ? Cat(std::to_string(Number), " 0 obj\n") : std::string(Header);
    Bytes += Cat(Body, End);
  }
  // An object stream Number holding Packed (number and text, in order),
  // its Length LengthDelta bytes off.
  void AddObjectStream(int Number, const std::vector<std::pair<int, std::string>>& Packed, int LengthDelta = 0) {
    std::string index, texts;
    for (const auto& [packed, text] : Packed) {
      index += Cat(std::to_string(packed), " ", std::to_string(texts.size()), " ");
      texts += text + "\n";
    }
    const std::string data = index + texts;
    Add(Number, StreamBody(Cat("/Type /ObjStm /N ", std::to_string(Packed.size()), " /First ", SizeOf(index),
                               " /Length ", std::to_string(static_cast<int64_t>(data.size()) + LengthDelta)),
                           data));
  }
  // Rows of a cross-reference stream (widths 1 4 2) for every number up to
  // the highest: "n" for the objects laid out, "c" (stream, index) for
  // Packed, free for the rest.
  std::string Rows(const std::map<int, std::pair<int, int>>& Packed, int Highest) const {
    std::vector<std::array<int64_t, 3>> rows;
    for (int number = 0; number <= Highest; ++number) {
      if (const auto at = Offsets.find(number); at != Offsets.end()) {
        rows.push_back({1, at->second, 0});
      } else if (const auto in = Packed.find(number); in != Packed.end()) {
        rows.push_back({2, in->second.first, in->second.second});
      } else {
        rows.push_back({0, 0, number == 0 ? 65535 : 0});
      }
    }
    return XRefStreamRowBytes(rows);
  }
  // Ended by a cross-reference stream (object Number) listing Packed.
  std::string EndedByStream(int Number, const std::map<int, std::pair<int, int>>& Packed) {
    const auto xref = static_cast<int64_t>(Bytes.size());
    Offsets[Number] = xref;
    Add(Number, StreamBody(Cat("/Type /XRef /Size ", std::to_string(Number + 1), " /W [1 4 2] /Root 1 0 R /Length ",
                               std::to_string(7 * (Number + 1))),
                           Rows(Packed, Number)));
    return Cat(Bytes, "startxref\n", std::to_string(xref), "\n%%EOF\n");
  }
  // Ended by a classic table of every number up to Highest (the others
  // free) and a trailer of TrailerEntries.
  std::string EndedByTable(int Highest, std::string_view TrailerEntries = {}) {
    const auto xref = static_cast<int64_t>(Bytes.size());
    std::string table = Cat("xref\n0 ", std::to_string(Highest + 1), "\n");
    for (int number = 0; number <= Highest; ++number) {
      char entry[24];
      const auto at = Offsets.find(number);
      std::snprintf(entry, sizeof entry, "%010lld %05d %c \n",
                    at == Offsets.end() ? 0LL : static_cast<long long>(at->second), number == 0 ? 65535 : 0,
                    at == Offsets.end() ? 'f' : 'n');
      table += entry;
    }
    return Cat(Bytes, table, "trailer\n<< /Size ", std::to_string(Highest + 1), " /Root 1 0 R ", TrailerEntries,
               " >>\nstartxref\n", std::to_string(xref), "\n%%EOF\n");
  }
};

struct TStreamShape {
  const char* Name;
  std::string File;
  // The file qpdf reads for this one's streams, when not File: where qpdf
  // reads a Length that names its own object as a loop and the object as
  // null, the same file with a Length of no number.
  std::string Twin = {};
};

// What pdftotext reads of the first page of qpdf's rewrite of File.
std::string QpdfPageText(const fs::path& File, const fs::path& Dir) {
  const fs::path rewritten = Dir / "rewritten.pdf";
  RunCommand(Cat("qpdf ", Quoted(File), " ", Quoted(rewritten), " 2>/dev/null"));
  std::string text = RunCommand(Cat("pdftotext -enc UTF-8 -f 1 -l 1 ", Quoted(rewritten), " - 2>/dev/null")).Output;
  if (!text.empty() && text.back() == '\f') text.pop_back();
  return text;
}

// Whether a copy holds every object of its input (not only a page's).
bool CopiesWhole(const TCopyOperation& Operation) {
  const std::string name = Operation.Name;
  return name == "DASaveAsFile" || name == "DASaveToStream" || name == "EncryptFile";
}

// Shape's streams read here as qpdf reads them, its pages counted so, and
// every copy holding them so.
void ExpectStreamsAsQpdfReadsThem(const TStreamShape& Shape, const fs::path& Dir) {
  const fs::path input = Dir / "input.pdf";
  const fs::path truth = Dir / "truth.pdf";
  WriteFileBytes(input, Shape.File);
  WriteFileBytes(truth, Shape.Twin.empty() ? Shape.File : Shape.Twin);
  WriteFileBytes(Dir / "partner.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] >>"}));
  const TQpdfObjects theirs = QpdfObjects(truth);
  ASSERT_TRUE(theirs.Read);
  ASSERT_FALSE(theirs.Streams.empty());
  {
    TReaderOver over(Shape.File);
    ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
    for (const auto& [name, data] : theirs.Streams) {
      TPDFStructure scratch;
      const auto* stream = dynamic_cast<const TPDFStream*>(over.Reader.GetObject(std::stoi(name), &scratch));
      ASSERT_NE(stream, nullptr) << name;
      EXPECT_EQ(stream->Data().size(), data.size()) << name;
      EXPECT_TRUE(stream->Data() == data) << name;
    }
    for (const std::string& name : theirs.Others) {
      TPDFStructure scratch;
      const TPDFObject* obj = over.Reader.GetObject(std::stoi(name), &scratch);
      EXPECT_TRUE(!obj || obj->SpyType != 'S') << name;
    }
  }
  TTarnwick pdf;
  const int32_t handle = pdf.DAOpenFileReadOnly(Wide(input), u"");
  ASSERT_NE(handle, 0) << pdf.LastErrorCode();
  EXPECT_EQ(Cat(std::to_string(pdf.DAGetPageCount(handle)), "\n"),
            RunCommand(Cat("qpdf --show-npages ", Quoted(truth), " 2>/dev/null")).Output);
  pdf.DACloseFile(handle);
  EXPECT_EQ(folio::pdf::WideToUTF8(pdf.ExtractFilePageText(Wide(input), u"", 1, 0)), QpdfPageText(truth, Dir));
  EXPECT_EQ(pdf.LastErrorCode(), 0);
  for (const TCopyOperation& operation : PlainCopies()) {
    // The second file of a merge is renumbered.
    if (std::string_view(operation.Name) == "MergeFiles, second") continue;
    SCOPED_TRACE(operation.Name);
    const TQpdfObjects copied = QpdfReadingOfCopy(operation, input, Dir / "output.pdf");
    size_t kept = 0;
    for (const auto& [name, data] : theirs.Streams) {
      const auto found = copied.Streams.find(name);
      if (found == copied.Streams.end()) continue;
      ++kept;
      // An encrypted copy enciphers every object it holds, a former
      // cross-reference stream too, which qpdf does not decipher.
      if (*operation.Password && theirs.CrossReferenceStreams.count(name)) continue;
      EXPECT_EQ(found->second.size(), data.size()) << name;
      EXPECT_TRUE(found->second == data) << name;
    }
    // A page's copy keeps its contents at least.
    if (CopiesWhole(operation)) {
      EXPECT_EQ(kept, theirs.Streams.size());
    } else {
      EXPECT_GT(kept, 0u);
    }
  }
}

void ExpectShapesAsQpdfReadsThem(const std::vector<TStreamShape>& Shapes) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftotext");
  TTempDir dir;
  for (const TStreamShape& shape : Shapes) {
    SCOPED_TRACE(shape.Name);
    ExpectStreamsAsQpdfReadsThem(shape, dir.Path());
  }
}

// A page whose contents (object 4) are held in an object stream (6) whose
// Length is LengthDelta bytes off, with the tree, the page and the font;
// listed by a cross-reference stream (7).
std::string PagesInAnObjectStream(int LengthDelta) {
  TLaidOut file;
  file.Add(4, StreamBody(Cat("/Length ", SizeOf(kPlainData)), kPlainData));
  file.AddObjectStream(6,
                       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                        {3, PageBody("4 0 R")},
                        {5, kFont}},
                       LengthDelta);
  return file.EndedByStream(7, {{1, {6, 0}}, {2, {6, 1}}, {3, {6, 2}}, {5, {6, 3}}});
}

// Items of a stream's data and Length as qpdf reads them.
TEST(SmartStreams, DataAreReadAsQpdfReadsThemAndEveryCopyKeepsThem) {
  const std::string word = SizeOf(kWordInData);
  const std::string plain = SizeOf(kPlainData);
  const std::string attached = AttachedPDF();
  const auto plainWithLength = [&](std::string_view Length, const std::vector<std::string>& Extra = {}) {
    return OnePage(StreamBody(Cat("/Length ", Length), kPlainData), Extra);
  };
  ExpectShapesAsQpdfReadsThem({
      // Blanks of any number between the data and "endstream".
      {"17 blanks before endstream, the word in the data",
       OnePage(StreamBody(Cat("/Length ", word), kWordInData, std::string(17, ' ')))},
      {"5 blanks before endstream", OnePage(StreamBody(Cat("/Length ", word), kWordInData, std::string(5, ' ')))},
      {"a line of 40 blanks and a comment before endstream",
       OnePage(StreamBody(Cat("/Length ", word), kWordInData, Cat("\n", std::string(40, ' '), "\n% a note\n")))},
      {"an attached PDF under 17 blanks",
       OnePage(StreamBody(Cat("/Length ", word), kWordInData),
               {StreamBody(Cat("/Type /EmbeddedFile /Length ", SizeOf(attached)), attached, std::string(17, ' '))},
               Attaching(6))},
      // A Length that is wrong or no number: the data run to "endstream".
      {"a Length 3 bytes too long", plainWithLength(std::to_string(kPlainData.size() + 3))},
      {"a Length 17 bytes too long", plainWithLength(std::to_string(kPlainData.size() + 17))},
      {"a Length 20 bytes short", plainWithLength(std::to_string(kPlainData.size() - 20))},
      {"no Length", OnePage(StreamBody("", kPlainData))},
      {"a Length of null", plainWithLength("null")},
      {"a Length that is a name", plainWithLength("/Long")},
      {"a Length that is a real number", plainWithLength(plain + ".0")},
      {"a negative Length", plainWithLength("-7")},
      {"a Length naming a string", plainWithLength("6 0 R", {"(fifty-six)"})},
      {"a Length naming a free number", plainWithLength("9 0 R")},
      {"a Length naming its own object", plainWithLength("4 0 R"), plainWithLength("null")},
      {"an indirect Length 20 bytes too long", plainWithLength("6 0 R", {std::to_string(kPlainData.size() + 20)})},
      {"an indirect Length", plainWithLength("6 0 R", {plain})},
      {"no endstream before endobj", OnePage(Cat("<< /Length ", plain, " >>\nstream\n", kPlainData, "\n"))},
      {"an object stream 7 bytes too long", PagesInAnObjectStream(7)},
      {"an object stream 9 bytes short", PagesInAnObjectStream(-9)},
      // A string "(endstream)" in the dictionary, a Length past the object.
      {"endstream in a string of the dictionary",
       OnePage(StreamBody(Cat("/Note (endstream) /Length ", std::to_string(kPlainData.size() + 40)), kPlainData))},
  });
}

// An embedded file (object 4) whose Length is object 9 of the object
// stream right after it (10), which holds the catalog, the tree, the page
// and the font too; listed by a cross-reference stream (11).
std::string LengthInTheObjectStreamAfter() {
  const std::string attached = AttachedPDF();
  TLaidOut file;
  file.Add(6, StreamBody(Cat("/Length ", SizeOf(kPlainData)), kPlainData));
  file.Add(4, StreamBody("/Type /EmbeddedFile /Length 9 0 R", attached));
  file.AddObjectStream(10, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                            {3, PageBody("6 0 R", Attaching(4))},
                            {5, kFont},
                            {9, SizeOf(attached)}});
  return file.EndedByStream(11, {{1, {10, 0}}, {2, {10, 1}}, {3, {10, 2}}, {5, {10, 3}}, {9, {10, 4}}});
}

// A stream whose Length is an object of an object stream after it reads
// whole, as qpdf reads it, whatever was read first: the stream itself, the
// catalog in that object stream, or the Length.
TEST(SmartStreams, AnIndirectLengthReadsAlikeWhateverWasReadFirst) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::string file = LengthInTheObjectStreamAfter();
  WriteFileBytes(dir / "length.pdf", file);
  const TQpdfObjects theirs = QpdfObjects(dir / "length.pdf");
  ASSERT_EQ(theirs.Streams.count("4 0"), 1u);
  const std::string& data = theirs.Streams.at("4 0");
  ASSERT_EQ(data, AttachedPDF());
  for (const std::vector<int32_t>& first : std::vector<std::vector<int32_t>>{{}, {1}, {9}, {3, 1}, {10}}) {
    SCOPED_TRACE(testing::PrintToString(first));
    TReaderOver over(file);
    for (const int32_t number : first) over.Reader.GetCachedObject(number);
    const std::string text = over.Reader.GetObjectSource(4);
    TPDFStructure scratch;
    const auto* stream = dynamic_cast<const TPDFStream*>(over.Reader.GetObject(4, &scratch));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Data().size(), data.size());
    EXPECT_TRUE(stream->Data() == data);
    // Its text too, read again after everything.
    for (int32_t number = 1; number <= over.Reader.ObjectCount(); ++number) over.Reader.GetCachedObject(number);
    EXPECT_EQ(over.Reader.GetObjectSource(4), text);
  }
  ExpectShapesAsQpdfReadsThem({{"a Length in the object stream after", file}});
}

// A pdfTeX file of forty pages whose first "endstream" is damaged.
std::string LatexWithADamagedEndstream() {
  std::string bytes = ReadFileBytes(TDirectFixtures::Get().PlainPath("latex"));
  const size_t at = bytes.find("endstream");
  if (at != std::string::npos) bytes.replace(at, 9, "endstreaX");
  return bytes;
}

// The six objects of a page whose first content stream (2) lacks
// "endstream" (and with NoEndobj "endobj" too): the tree (3), the page
// (4), the font (5) and the second content stream (6) after it.
std::string SixObjects(bool NoEndobj) {
  TLaidOut file;
  file.Add(1, "<< /Type /Catalog /Pages 3 0 R >>");
  file.Add(2, Cat("<< /Length ", SizeOf(kPlainData), " >>\nstream\n", kPlainData), {}, NoEndobj ? "\n" : "\nendobj\n");
  file.Add(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  file.Add(4,
           "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 200] /Contents [2 0 R 6 0 R] "
           "/Resources << /Font << /F1 5 0 R >> >> >>");
  file.Add(5, kFont);
  file.Add(6, StreamBody(Cat("/Length ", SizeOf(kWordInData)), kWordInData));
  return file.EndedByTable(6);
}

// An entry that stands on a header of its number and generation is read
// there, as qpdf reads it: a stream whose data nothing ends where they
// should costs no object after it.
TEST(SmartStreams, AnEntryOnAHeaderOfItsObjectIsReadThere) {
  REQUIRE_TOOL("pdflatex");
  ASSERT_FALSE(TDirectFixtures::Get().Plain.empty());
  ExpectShapesAsQpdfReadsThem({
      {"a content stream without endstream before the tree, the page and the font", SixObjects(false)},
      {"a content stream without endstream and endobj before them", SixObjects(true)},
      {"forty pages of pdfTeX, one endstream damaged", LatexWithADamagedEndstream()},
  });
}

// A comment between a header's generation and "obj", or between its two
// numbers, is white space.
TEST(SmartStreams, ACommentInAHeaderIsWhiteSpace) {
  TLaidOut catalog;
  catalog.Add(1, "<< /Type /Catalog /Pages 2 0 R >>", "1 0 % note\nobj\n");
  TLaidOut every;
  const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", PageBody("4 0 R"),
                                           StreamBody(Cat("/Length ", SizeOf(kPlainData)), kPlainData), kFont};
  for (int number = 1; number <= 5; ++number) {
    if (number > 1) catalog.Add(number, bodies[static_cast<size_t>(number - 1)]);
    every.Add(number, bodies[static_cast<size_t>(number - 1)],
              Cat(std::to_string(number),
                  " % the number\n0 % the generation, a comment longer than a line of "
                  "eighty characters would be, and longer still\nobj\n"));
  }
  ExpectShapesAsQpdfReadsThem({
      {"a comment in the catalog's header", catalog.EndedByTable(5)},
      {"comments in every header", every.EndedByTable(5)},
  });
}

// A hybrid file whose catalog and content stand outside its object stream:
// the table lists the objects of the object stream (the tree and the page)
// as free, its hidden cross-reference stream lists them in the object
// stream, and they are found there.
TEST(SmartStreams, AHybridFilesObjectsAreFoundWhereItsTableFreesThem) {
  TLaidOut file;
  file.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Add(4, StreamBody(Cat("/Length ", SizeOf(kPlainData)), kPlainData));
  file.Add(5, kFont);
  file.AddObjectStream(6, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, PageBody("4 0 R")}});
  const auto hidden = static_cast<int64_t>(file.Bytes.size());
  file.Add(7, StreamBody("/Type /XRef /Size 8 /W [1 4 2] /Length 56", file.Rows({{2, {6, 0}}, {3, {6, 1}}}, 7)));
  // The table frees 2 and 3, as a hybrid file does for readers that know
  // no cross-reference stream.
  ExpectShapesAsQpdfReadsThem({{"a hybrid file", file.EndedByTable(7, Cat("/XRefStm ", std::to_string(hidden)))}});
}

}  // namespace
}  // namespace folio::test

// Flate data that end amiss (a wrong Adler-32 check value, the check value
// missing, the data cut in half, bytes after the end) in a file's object
// stream, content stream or cross-reference stream. The direct reader and
// the loader keep what was inflated: each object of the object stream
// reads as qpdf reads it (an object the data hold whole is read, one they
// cut is not), the page's content decodes as qpdf decodes it, and where
// qpdf reads the file without a warning every whole copy keeps the page.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/Structure.h"
#include "pdf/direct/SmartReader.h"
#include "tests/pdf/core/FilterFixtures.h"
#include "tests/pdf/direct/CopyFixtures.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFDocument;
using folio::pdf::TPDFObject;
using folio::pdf::TPDFStream;
using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFErrorCode;
using folio::pdf::TTWKLoadResult;
namespace fs = std::filesystem;

constexpr int kFonts = 6;
constexpr int kObjectStream = 5 + kFonts;
constexpr int kXRefStream = kObjectStream + 1;

// Which stream of the file ends amiss.
enum class TAmiss { ObjectStream, Content, CrossReferences };

// Catalog 1, tree 2 and page 3 drawing content stream 4 in fonts 5 on,
// which an object stream holds; a cross-reference stream (widths 1 4 2)
// lists them. All three streams are Flate data; the one Amiss names ends
// as End says.
std::string FileEndingAmiss(TAmiss Amiss, TZlibEnd End) {
  const auto flate = [&](TAmiss Which, const std::string& Data) {
    return Which == Amiss ? ZlibEndingAmiss(Data, End) : ZlibCompress(Data);
  };
  std::string fonts, content, index, texts;
  for (int i = 1; i <= kFonts; ++i) {
    const std::string number = std::to_string(4 + i);
    fonts += Cat("/F", std::to_string(i), " ", number, " 0 R ");
    content += Cat("BT /F", std::to_string(i), " 10 Tf 20 ", std::to_string(400 - 24 * i), " Td (Font ",
                   std::to_string(i), " draws this line of the page) Tj ET\n");
    index += Cat(number, " ", std::to_string(texts.size()), " ");
    // Notes that do not compress: half the data hold about half the fonts.
    texts += Cat("<< /Type /Font /Subtype /Type1 /BaseFont /", i % 2 ? "Helvetica" : "Courier", " /Note <",
                 HexOf(RandomBytes(40, static_cast<uint32_t>(i))), "> >>\n");
  }
  std::map<int, int64_t> offsets;
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  const auto add = [&](int Number, const std::string& Body) {
    offsets[Number] = static_cast<int64_t>(file.size());
    file += Cat(std::to_string(Number), " 0 obj\n", Body, "\nendobj\n");
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add(3, Cat("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 420] /Contents 4 0 R /Resources << /Font << ", fonts,
             ">> >> >>"));
  add(4, HandMadeStream("/Filter /FlateDecode", flate(TAmiss::Content, content)));
  add(kObjectStream, HandMadeStream(Cat("/Type /ObjStm /N ", std::to_string(kFonts), " /First ",
                                        std::to_string(index.size()), " /Filter /FlateDecode"),
                                    flate(TAmiss::ObjectStream, index + texts)));
  offsets[kXRefStream] = static_cast<int64_t>(file.size());
  std::vector<std::array<int64_t, 3>> rows;
  for (int number = 0; number <= kXRefStream; ++number) {
    if (const auto at = offsets.find(number); at != offsets.end()) {
      rows.push_back({1, at->second, 0});
    } else if (number >= 5 && number < kObjectStream) {
      rows.push_back({2, kObjectStream, number - 5});
    } else {
      rows.push_back({0, 0, 65535});
    }
  }
  add(kXRefStream, HandMadeStream(Cat("/Type /XRef /Size ", std::to_string(kXRefStream + 1),
                                      " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode"),
                                  flate(TAmiss::CrossReferences, XRefStreamRowBytes(rows))));
  return Cat(file, "startxref\n", std::to_string(offsets[kXRefStream]), "\n%%EOF\n");
}

// qpdf's reading of object Number as our serialiser writes it (a stream's
// dictionary), and whether qpdf read the file without a warning.
struct TQpdfObject {
  std::string Text;
  bool Clean = false;
};
TQpdfObject QpdfObject(const fs::path& File, int Number) {
  const TRunResult run =
      RunCommand(Cat("qpdf --show-object=", std::to_string(Number), " ", Quoted(File), " 2>/dev/null"));
  EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 3) << Number;
  const size_t dictionary = run.Output.find("Dictionary:");
  TPDFStructure scratch;
  return {KeyOrdered(scratch.Decode(dictionary == std::string::npos ? run.Output : run.Output.substr(dictionary + 11))),
          run.ExitCode == 0};
}

// Our reading of an object as KeyOrdered writes it: "null" for none, a
// stream's dictionary for a stream.
std::string OurText(const TPDFObject* Obj) {
  if (!Obj) return "null";
  if (Obj->SpyType == 'S') return KeyOrdered(static_cast<const TPDFStream*>(Obj)->Dictionary());
  return KeyOrdered(Obj);
}

TEST(SmartZlibEnds, WhatWasInflatedIsKeptAsQpdfKeepsIt) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const fs::path input = dir / "input.pdf";
  WriteFileBytes(dir / "partner.pdf",
                 HandMadePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] >>"}));
  const std::pair<TAmiss, const char*> places[] = {{TAmiss::ObjectStream, "object stream"},
                                                   {TAmiss::Content, "content stream"},
                                                   {TAmiss::CrossReferences, "cross-reference stream"}};
  const std::pair<TZlibEnd, const char*> ends[] = {{TZlibEnd::WrongCheckValue, "a wrong check value"},
                                                   {TZlibEnd::NoCheckValue, "no check value"},
                                                   {TZlibEnd::CutInHalf, "cut in half"},
                                                   {TZlibEnd::JunkAfterTheEnd, "bytes after the end"}};
  for (const auto& [amiss, place] : places) {
    for (const auto& [end, how] : ends) {
      SCOPED_TRACE(Cat(place, ", ", how));
      const std::string bytes = FileEndingAmiss(amiss, end);
      WriteFileBytes(input, bytes);
      TReaderOver over(bytes);
      ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
      TPDFDocument loaded;
      ASSERT_EQ(loaded.LoadFromString(bytes, u""), TTWKLoadResult::lrOkay);
      // A cross-reference stream cut short loses the rows of most objects:
      // qpdf then rebuilds the table by scanning the file, which the
      // reader leaves to the loader.
      if (amiss == TAmiss::CrossReferences && end == TZlibEnd::CutInHalf) continue;
      // The page's content as qpdf decodes it, whatever qpdf warns.
      const std::string decoded =
          RunCommand(Cat("qpdf --show-object=4 --filtered-stream-data ", Quoted(input), " 2>/dev/null")).Output;
      TPDFStructure scratch;
      auto* content = dynamic_cast<TPDFStream*>(over.Reader.GetObject(4, &scratch));
      ASSERT_NE(content, nullptr);
      EXPECT_TRUE(SameBytes(content->GetDecodedStream(), decoded));
      EXPECT_TRUE(SameBytes(dynamic_cast<TPDFStream*>(loaded.FindObj(4)->GetObj())->GetDecodedStream(), decoded));
      if (amiss != TAmiss::ObjectStream) continue;

      // Each object of the object stream as qpdf reads it.
      bool clean = true;
      int read = 0;
      for (int number = 5; number < kObjectStream; ++number) {
        const TQpdfObject theirs = QpdfObject(input, number);
        clean = clean && theirs.Clean;
        if (theirs.Text != "null") ++read;
        EXPECT_EQ(OurText(over.Reader.GetObject(number, &scratch)), theirs.Text) << number;
        auto* record = loaded.FindObj(number);
        EXPECT_EQ(OurText(record ? record->GetObj() : nullptr), theirs.Text) << number;
      }
      // Half the data hold some of the objects whole.
      EXPECT_EQ(read < kFonts, end == TZlibEnd::CutInHalf);
      EXPECT_GT(read, 0);
      if (!clean) continue;

      // Read without a warning, the file copies whole.
      const TQpdfObjects theirs = QpdfObjects(input);
      ASSERT_TRUE(theirs.Clean);
      for (const TCopyOperation& operation : PlainCopies()) {
        SCOPED_TRACE(operation.Name);
        const TQpdfObjects copied = QpdfReadingOfCopy(operation, input, dir / "output.pdf");
        // The content stream as stored, whatever the copy numbers it.
        const std::string stored = theirs.Streams.at("4 0");
        bool kept = false;
        for (const auto& [name, data] : copied.Streams) kept = kept || data == stored;
        EXPECT_TRUE(kept);
      }
    }
  }
}

}  // namespace
}  // namespace folio::test

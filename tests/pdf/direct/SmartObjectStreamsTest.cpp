// Objects in object streams whose cross-reference index does not name
// their pair in the stream: an index field too narrow for a stream of more
// than 65,536 objects, a stream that lists itself first, indexes swapped,
// a large stream whose indexes all say 0; and streams whose pairs' offsets
// do not rise. Each is read by its number, as qpdf reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/Structure.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/direct/SmartReader.h"
#include "tests/pdf/direct/DirectFixtures.h"

namespace folio::test {
namespace {

using folio::pdf::TPDFStructure;
using folio::pdf::TSmartPDFErrorCode;

const std::pair<int, std::string> kCatalog{1, "<< /Type /Catalog /Pages 2 0 R >>"};
const std::pair<int, std::string> kPages{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
const std::pair<int, std::string> kPage{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 200] >>"};

// A file whose objects all sit in one object stream (object StreamNumber),
// their texts in the order of Packed and their pairs listed in its header
// in the order of Listed (places in Packed; Packed's order when empty), and
// a cross-reference stream with W [1 4 2] that gives each packed object the
// index IndexOf (number, place of its pair) cut to its two bytes.
std::string PackedObjectsFile(const std::vector<std::pair<int, std::string>>& Packed, int StreamNumber,
                              const std::function<int64_t(int, size_t)>& IndexOf, std::vector<size_t> Listed = {}) {
  if (Listed.empty()) {
    for (size_t place = 0; place < Packed.size(); ++place) Listed.push_back(place);
  }
  std::vector<size_t> offsets;
  std::string bodies;
  int highest = StreamNumber;
  for (const auto& [number, text] : Packed) {
    offsets.push_back(bodies.size());
    bodies += text + "\n";
    highest = std::max(highest, number);
  }
  std::string header;
  for (const size_t place : Listed)
    header += Cat(std::to_string(Packed[place].first), " ", std::to_string(offsets[place]), " ");
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  const auto streamAt = static_cast<int64_t>(file.size());
  file += Cat(std::to_string(StreamNumber), " 0 obj\n<< /Type /ObjStm /N ", std::to_string(Packed.size()), " /First ",
              std::to_string(header.size()), " /Length ", std::to_string(header.size() + bodies.size()),
              " >>\nstream\n", header, bodies, "\nendstream\nendobj\n");
  const int xref = highest + 1;
  const auto xrefAt = static_cast<int64_t>(file.size());
  std::vector<std::array<int64_t, 3>> rows(static_cast<size_t>(xref) + 1, {0, 0, 0});
  rows[0] = {0, 0, 65535};
  for (size_t pair = 0; pair < Listed.size(); ++pair) {
    const int number = Packed[Listed[pair]].first;
    if (number != StreamNumber) rows[static_cast<size_t>(number)] = {2, StreamNumber, IndexOf(number, pair) & 0xFFFF};
  }
  rows[static_cast<size_t>(StreamNumber)] = {1, streamAt, 0};
  rows[static_cast<size_t>(xref)] = {1, xrefAt, 0};
  const std::string data = XRefStreamRowBytes(rows);
  return Cat(file, std::to_string(xref), " 0 obj\n<< /Type /XRef /Size ", std::to_string(xref + 1),
             " /W [1 4 2] /Root 1 0 R /Length ", std::to_string(data.size()), " >>\nstream\n", data,
             "\nendstream\nendobj\nstartxref\n", std::to_string(xrefAt), "\n%%EOF\n");
}

struct TPackedShape {
  const char* Name;
  std::string File;
  // The objects compared with qpdf's reading (all of a large file would
  // take long).
  std::vector<int> Compared;
};

std::vector<TPackedShape> PackedShapes() {
  const auto place = [](int, size_t Place) { return static_cast<int64_t>(Place); };
  // 65,536 small objects first: the catalog, its page tree and its page
  // stand at places 65,536 to 65,538, whose indexes wrap to 0 to 2.
  std::vector<std::pair<int, std::string>> wide;
  for (int number = 4; number < 4 + 65536; ++number) wide.emplace_back(number, std::to_string(number % 97));
  wide.insert(wide.end(), {kCatalog, kPages, kPage});
  // The stream lists itself first; the indexes count the objects without it.
  const std::vector<std::pair<int, std::string>> withSelf{{4, "null"}, kCatalog, kPages, kPage};
  const auto afterSelf = [](int, size_t Place) { return static_cast<int64_t>(Place) - 1; };
  // The indexes of the catalog and its page swapped.
  const auto swapped = [](int Number, size_t Place) {
    return Number == 1 ? int64_t{2} : Number == 3 ? int64_t{0} : static_cast<int64_t>(Place);
  };
  return {
      {"indexes wrapped at 65,536", PackedObjectsFile(wide, 65540, place), {1, 2, 3, 4, 5, 65539}},
      {"a stream that lists itself first", PackedObjectsFile(withSelf, 4, afterSelf), {1, 2, 3}},
      {"indexes swapped", PackedObjectsFile({kCatalog, kPages, kPage}, 4, swapped), {1, 2, 3}},
      {"indexes right", PackedObjectsFile({kCatalog, kPages, kPage}, 4, place), {1, 2, 3}},
      // Each object's text runs to the next larger offset, not to the next
      // pair's.
      {"pairs listed 3, 1, 2", PackedObjectsFile({kCatalog, kPages, kPage}, 4, place, {2, 0, 1}), {1, 2, 3}},
      {"pairs listed 2, 3, 1", PackedObjectsFile({kCatalog, kPages, kPage}, 4, place, {1, 2, 0}), {1, 2, 3}},
  };
}

TEST(SmartObjectStreams, AnObjectIsFoundByItsNumberWhereItsIndexNamesAnother) {
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  for (const TPackedShape& shape : PackedShapes()) {
    SCOPED_TRACE(shape.Name);
    const auto path = dir / "packed.pdf";
    WriteFileBytes(path, shape.File);
    const std::string file = Quoted(path);
    TReaderOver over(shape.File);
    ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
    for (const int number : shape.Compared) {
      SCOPED_TRACE(Cat("object ", std::to_string(number)));
      TPDFStructure scratch;
      const std::string shown =
          RunCommand(Cat("qpdf --show-object=", std::to_string(number), " ", file, " 2>/dev/null")).Output;
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(KeyOrdered(over.Reader.GetObject(number, &scratch)), KeyOrdered(scratch.Decode(shown)));
    }
    // The direct-access document finds the file's one page.
    TDocOver opened(shape.File);
    ASSERT_TRUE(opened.Link.Okay()) << opened.Link.OpenProblem();
    EXPECT_EQ(std::to_string(opened.Doc().RecountPages()) + "\n",
              RunCommand(Cat("qpdf --show-npages ", file, " 2>/dev/null")).Output);
    EXPECT_NE(opened.Doc().FindPage(1), nullptr);
  }
}

// Every object of a stream of 400,000 whose table indexes all say 0 is
// found by its number, as qpdf finds it: the stream's pairs are indexed by
// number once, where a search of the pairs for each object would take
// minutes.
TEST(SmartObjectStreams, EveryObjectOfAStreamWhoseIndexesAllSayZeroIsFound) {
  REQUIRE_TOOL("qpdf");
  constexpr int kFirst = 10;
  constexpr int kObjects = 400000;
  std::vector<std::pair<int, std::string>> packed{kCatalog, kPages, kPage};
  for (int number = kFirst; number < kFirst + kObjects; ++number) packed.emplace_back(number, std::to_string(number));
  const std::string file = PackedObjectsFile(packed, 5, [](int, size_t) { return int64_t{0}; });
  TReaderOver over(file);
  ASSERT_EQ(over.Reader.ErrorCode(), TSmartPDFErrorCode::ecNone);
  int found = 0;
  for (int number = kFirst; number < kFirst + kObjects; ++number) {
    const std::string text = over.Reader.GetObjectSource(number);
    if (text.substr(0, text.find_last_not_of(" \n") + 1) == std::to_string(number)) ++found;
  }
  EXPECT_EQ(found, kObjects);
  TTempDir dir;
  const auto path = dir / "packed.pdf";
  WriteFileBytes(path, file);
  for (const int number : {1, kFirst + kObjects - 1}) {
    SCOPED_TRACE(Cat("object ", std::to_string(number)));
    TPDFStructure scratch;
    const std::string shown =
        RunCommand(Cat("qpdf --show-object=", std::to_string(number), " ", Quoted(path), " 2>/dev/null")).Output;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(KeyOrdered(over.Reader.GetObject(number, &scratch)), KeyOrdered(scratch.Decode(shown)));
  }
}

}  // namespace
}  // namespace folio::test

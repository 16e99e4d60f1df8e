#pragma once
// Documents for the page-tree tests: the blank document, or objects given as
// PDF text and numbered 1, 2, ... in the order added, saved through the
// document and read back by qpdf and poppler.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

using folio::test::RunCommand;
using folio::test::ShellQuote;

// A writer like the content layer's painter, reduced to what the tests
// draw: each call appends one operator line and notifies.
class TTestWriter : public TPDFContentWriter {
public:
  using TPDFContentWriter::TPDFContentWriter;
  void Draw(std::string_view Operator) {
    AppendSource(Operator);
    AppendSource("\n");
    Changed();
  }
  void Clear() override {
    ++ClearCount;
    TPDFContentWriter::Clear();
  }
  int ClearCount = 0;
};

class TPageDoc {
public:
  TPageDoc() {
    Doc.ContentWriterFactory = [](TObject* Parent) { return std::make_unique<TTestWriter>(Parent); };
  }

  // The blank one-page document, its tree using the test writer.
  void Blank() { Doc.CreateBlank(); }
  // An object parsed from Text as the next indirect object; its number.
  int32_t Add(std::string_view Text) { return Doc.AddIndObj(Doc.Structure()->Decode(Text))->ObjNum(); }
  // A stream with the dictionary Dict and the data Data; its number.
  int32_t AddStream(std::string_view Dict, std::string_view Data) { return Doc.NewStream(Dict, Data); }
  // Makes object CatalogNum the Root. The pages stay as given until a tree
  // selects one (MakeTree).
  void SetRoot(int32_t CatalogNum) {
    Doc.SetVersion("1.4");
    Doc.Trailer()->Add("Root", Doc.Structure()->NewIndirectRef(CatalogNum, 0));
  }
  // Builds the tree over the Root's Pages, which selects page 1.
  void MakeTree() { Doc.FPageTree = Doc.NewPageTree(Doc.GetPagesDict()); }
  void Finish(int32_t CatalogNum) {
    SetRoot(CatalogNum);
    MakeTree();
  }
  TPDFObject* Obj(int32_t Num) { return Doc.Structure()->NewIndirectRef(Num, 0)->Obj(); }
  TPDFDictionary* Dict(int32_t Num) { return dynamic_cast<TPDFDictionary*>(Obj(Num)); }
  TPDFStream* Stream(int32_t Num) { return dynamic_cast<TPDFStream*>(Obj(Num)); }
  TPDFPageTree& Tree() { return *Doc.FPageTree; }
  TTestWriter& Writer() { return static_cast<TTestWriter&>(*Tree().Painter()); }
  // The written text of Key's value in Dict, "" when absent.
  static std::string Written(const TPDFDictionary* Dict, std::string_view Key) {
    const TPDFObject* value = Dict ? Dict->FindValueByKeyName(Key) : nullptr;
    return value ? value->Output() : std::string();
  }
  std::string Save(const folio::test::TTempDir& Dir, const std::string& Name = "out.pdf") {
    const std::string path = (Dir / Name).string();
    EXPECT_TRUE(Doc.SaveToFile(NativePathToWide(path)));
    return path;
  }

  TPDFDocument Doc;
};

// qpdf finds no fault in the file.
inline void ExpectQpdfClean(const std::string& Path) {
  const auto result = RunCommand(std::string("qpdf --check ") + ShellQuote(Path), true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("No syntax or stream encoding errors"), std::string::npos) << result.Output;
}

// The MediaBox width and height of each page, as poppler reads them.
inline std::vector<std::pair<double, double>> PopplerPageSizes(const std::string& Path) {
  const auto info = RunCommand(std::string("pdfinfo ") + ShellQuote(Path));
  const std::regex pagesLine(R"(Pages:\s+(\d+))");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(info.Output, match, pagesLine)) << info.Output;
  const int pages = match.empty() ? 0 : std::stoi(match[1]);
  const auto boxes =
      RunCommand(std::string("pdfinfo -f 1 -l ") + std::to_string(pages) + " -box " + ShellQuote(Path)).Output;
  std::vector<std::pair<double, double>> sizes;
  const std::regex mediaLine(R"(Page\s+\d+ MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), mediaLine); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    sizes.emplace_back(std::stod(m[3]) - std::stod(m[1]), std::stod(m[4]) - std::stod(m[2]));
  }
  return sizes;
}

// The page widths in document order, as poppler reads them.
inline std::vector<double> PopplerPageWidths(const std::string& Path) {
  std::vector<double> widths;
  for (const auto& size : PopplerPageSizes(Path)) widths.push_back(size.first);
  return widths;
}

// Every page that qpdf lists names, as its Parent, a node whose Kids list
// the page; answers the page objects in qpdf's order.
inline std::vector<std::string> ExpectQpdfParentsRight(const std::string& Path) {
  const std::string json =
      RunCommand(std::string("qpdf --json --json-key=pages --json-key=qpdf ") + ShellQuote(Path)).Output;
  std::map<std::string, std::string> parentOf;
  std::map<std::string, std::string> kidsOf;  // the written Kids list
  const std::regex objectStart(R"re("obj:(\d+ \d+ R)": \{)re");
  std::vector<std::pair<std::string, size_t>> starts;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), objectStart); it != std::sregex_iterator(); ++it)
    starts.emplace_back((*it)[1], static_cast<size_t>(it->position()));
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1].second : json.size();
    const std::string block = json.substr(starts[i].second, end - starts[i].second);
    std::smatch m;
    if (std::regex_search(block, m, std::regex(R"re("/Parent": "(\d+ \d+ R)")re"))) parentOf[starts[i].first] = m[1];
    if (std::regex_search(block, m, std::regex(R"re("/Kids": \[([^\]]*)\])re"))) kidsOf[starts[i].first] = m[1];
  }
  std::vector<std::string> pages;
  // A page entry's "object" comes right before its "outlines" (image
  // entries have an "object" too).
  const std::regex pageObject(R"re("object": "(\d+ \d+ R)",\s*"outlines")re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), pageObject); it != std::sregex_iterator(); ++it) {
    const std::string page = (*it)[1];
    pages.push_back(page);
    const std::string parent = parentOf[page];
    EXPECT_FALSE(parent.empty()) << "page " << page << " has no Parent";
    std::string quoted(1, '"');
    quoted.append(page).push_back('"');
    EXPECT_NE(kidsOf[parent].find(quoted), std::string::npos) << "page " << page << " is not a kid of " << parent;
  }
  EXPECT_FALSE(pages.empty()) << json;
  return pages;
}

}  // namespace folio::pdf::test

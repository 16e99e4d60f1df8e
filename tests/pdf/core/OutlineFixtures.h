#pragma once
// Documents and readings for the outline, action and attachment tests: a
// blank document of some pages, written texts without layout, and what
// qpdf and mutool read of a file's outline.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

// The blank document grown to Pages pages of 612 x 792.
inline void BlankWithPages(TPDFDocument& Doc, int32_t Pages) {
  Doc.CreateBlank();
  if (Pages > 1) Doc.PageTree()->NewPages(2, Pages - 1, 612, 792);
  ASSERT_EQ(Doc.PageCount(), Pages);
}

// The written text without line breaks or repeated blanks, for comparisons.
inline std::string Squeezed(std::string Text) {
  Text = std::regex_replace(Text, std::regex(R"(\s+)"), " ");
  Text = std::regex_replace(Text, std::regex(R"(\s*([\[\]()<>/])\s*)"), "$1");
  return Text;
}

// The squeezed text of Key's value in Dict (not followed), "" when absent.
inline std::string Written(const TPDFDictionary* Dict, std::string_view Key) {
  const TPDFObject* value = Dict ? Dict->FindValueByKeyName(Key) : nullptr;
  return value ? Squeezed(value->Output()) : std::string();
}

// One line per outline item as qpdf reads the file, depth first:
// "level|title|page|open" (page 0 for none; open is qpdf's open state).
inline std::string QpdfOutline(const std::string& Path) {
  const std::string script =
      "import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "def walk(items,level):\n"
      "  for i in items:\n"
      "    p=i.get('destpageposfrom1') or 0\n"
      "    print('%d|%s|%d|%s'%(level,i['title'],p,'open' if i['open'] else 'closed'))\n"
      "    walk(i['kids'],level+1)\n"
      "walk(d['outlines'],1)\n";
  const auto run = folio::test::RunCommand("qpdf --json --json-key=outlines " + folio::test::ShellQuote(Path) +
                                           " | /usr/bin/python3 -c " + folio::test::ShellQuote(script));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run.Output;
}

// The same as the engine reads it, closed for a negative Count.
inline std::string EngineOutline(TPDFDocument& Doc) {
  std::string lines;
  Doc.WalkOutlines([&](TPDFIndRef* Item, int32_t Level) {
    const auto* item = dynamic_cast<const TPDFDictionary*>(Item->Obj());
    const double count = NumberValue(item->FindValueByKeyName("Count", true));
    lines += std::to_string(Level) + "|" + WideToUTF8(Doc.OutlineTitle(Item)) + "|" +
             std::to_string(Doc.GetOutlinePage(Item)) + "|" + (count < 0 ? "closed" : "open") + "\n";
    return true;
  });
  return lines;
}

// Every named destination and its page as poppler lists them.
inline std::map<std::string, int32_t> PopplerDests(const std::filesystem::path& Path) {
  const auto run = folio::test::RunCommand("pdfinfo -dests " + folio::test::ShellQuote(Path.string()));
  std::map<std::string, int32_t> dests;
  std::istringstream lines(run.Output);
  std::string line;
  const std::regex row(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"\s*$)re");
  std::smatch match;
  while (std::getline(lines, line))
    if (std::regex_match(line, match, row)) dests[match[2]] = std::stoi(match[1]);
  return dests;
}

// The page of a named destination as the engine finds it; -1 for none.
inline int32_t EnginePage(TPDFDocument& Doc, const std::string& Name) {
  TPDFObject* dest = Doc.GetNamedDestination(Name);
  if (auto* dict = dynamic_cast<TPDFDictionary*>(dest)) dest = dict->FindValueByKeyName("D", true);
  auto* array = dynamic_cast<TPDFArray*>(dest);
  auto* page = array ? dynamic_cast<TPDFIndRef*>(array->GetItem(0)) : nullptr;
  return page ? Doc.GetPageFromRef(page) + 1 : -1;
}

}  // namespace folio::pdf::test

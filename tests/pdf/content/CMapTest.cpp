#include "pdf/content/CMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

std::unique_ptr<TVeltranePDFLibraryCMap> Parse(const std::string& Text) {
  TTWKBuffer buffer;
  buffer.SetAnsiStringSource(Text);
  return TVeltranePDFLibraryCMapParser().ParseCMap(buffer);
}

std::string Hex(const TTWKByteArray& Bytes) { return folio::test::HexOf(std::string(Bytes.begin(), Bytes.end())); }

// The lookups (input size 2) of a map, as "unicode:codes" text.
std::string Lookups(const TVeltranePDFLibraryCMap& Map, std::initializer_list<uint32_t> Codes) {
  std::string text;
  for (uint32_t code : Codes) {
    TTWKByteArray target;
    const bool found = Map.GetMappingToByteArray(2, code, target) || Map.GetMappingToByteArray(1, code, target);
    if (!text.empty()) text.push_back(' ');
    text.append(std::to_string(code)).append(":").append(found ? Hex(target) : "-");
  }
  return text;
}

TEST(CMapParser, BlocksMapDestinationsToSourceCodes) {
  struct Case {
    const char* Body;
    std::initializer_list<uint32_t> Codes;
    const char* Expected;
  } cases[] = {
      {"1 beginbfchar <0003> <0041> endbfchar", {0x41, 0x42}, "65:0003 66:-"},
      {"1 beginbfrange <0010> <0012> <0061> endbfrange", {0x61, 0x62, 0x63, 0x64}, "97:0010 98:0011 99:0012 100:-"},
      {"2 beginbfrange <0001> <0002> [<0041> <0042>] <0005> <0005> <0050> endbfrange",
       {0x41, 0x42, 0x50},
       "65:0001 66:0002 80:0005"},
      // Arrays shorter than their range stop at "]".
      {"2 beginbfrange <0001> <0003> [<0041>] <0005> <0005> <0050> endbfrange",
       {0x41, 0x42, 0x50},
       "65:0001 66:- 80:0005"},
      // One-byte source codes; a target of the space answers for unknown characters.
      {"2 beginbfchar <20> <0020> <41> <0410> endbfchar", {0x410, 0x20, 0x4E00}, "1040:41 32:20 19968:20"},
      // Decimal destinations (CIDs) add nothing; hexadecimal ones do.
      {"2 begincidchar <0041> 34 <0042> <0022> endcidchar", {0x22, 34}, "34:0042 34:0042"},
      {"1 begincidrange <0041> <0043> 34 endcidrange", {34}, "34:-"},
      // A surrogate-pair destination is one number.
      {"1 beginbfchar <0007> <D835DC00> endbfchar", {0xD835DC00}, "3627408384:0007"},
      // Several characters for one code (a ligature) stand for no single value.
      {"1 beginbfchar <0009> <006600660069> endbfchar", {0x66, 0x660069}, "102:- 6684777:-"},
      // Ranges: reversed, unequal lengths, non-hexadecimal and oversized ones are skipped.
      {"4 beginbfrange <0005> <0001> <0041> <01> <0002> <0041> <00zz> <0010> <0041> <00000000> <FFFFFFFF> <0041> "
       "endbfrange",
       {0x41},
       "65:-"},
  };
  for (const Case& c : cases) {
    const auto map = Parse(std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n") + c.Body +
                           "\nendcmap CMapName currentdict /CMap defineresource pop end end\n");
    EXPECT_EQ(Lookups(*map, c.Codes), c.Expected) << c.Body;
  }
}

TEST(CMapParser, SectionsAndWords) {
  const auto map = Parse("begincmap 1 beginbfchar <0003> <0041> endbfchar endcmap");
  ASSERT_EQ(map->SectionCount(), 1);
  EXPECT_EQ(map->Section(0).InputSize, 2u);
  EXPECT_EQ(map->Section(0).TargetSize, 2u);
  EXPECT_EQ(map->GetMappingToWord(2, 0x41), 3u);
  EXPECT_EQ(map->GetMappingToWord(0, 0x41), 3u);
  EXPECT_EQ(map->GetMappingToWord(1, 0x41), 0u);
  EXPECT_EQ(map->GetMappingToWideString(2, 0x41), u"\u0003");
  EXPECT_TRUE(map->ContainsCode(2, 0x41));
  EXPECT_FALSE(map->ContainsCode(1, 0x41));
  // Tokens before begincmap, and a text without it, give nothing.
  EXPECT_EQ(Parse("1 beginbfchar <0003> <0041> endbfchar")->EntryCount(), 0u);
  // Codespace ranges are kept with their code size.
  const auto ranges = Parse("begincmap 2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange endcmap");
  ASSERT_EQ(ranges->CodespaceRanges().size(), 2u);
  EXPECT_EQ(ranges->CodespaceRanges()[1].StartCode, 0x8140u);
  EXPECT_EQ(ranges->CodespaceRanges()[1].CodeSize, 2u);
}

TEST(CMapParser, MalformedTextEndsAtTheFirstEmptyToken) {
  // A comment without a line end and a token longer than the 1024-byte window end the text.
  const std::string head = "begincmap 2 beginbfchar <0001> <0041> ";
  EXPECT_EQ(Parse(head + "<0002> <0042> endbfchar endcmap")->EntryCount(), 2u);
  EXPECT_EQ(Parse(head + std::string(2000, 'x') + " <0002> <0042> endbfchar endcmap")->EntryCount(), 1u);
  EXPECT_EQ(Parse(head + "<0002")->EntryCount(), 1u);
  EXPECT_EQ(Parse(head + "% no line end")->EntryCount(), 1u);
  // The counts of a block bound its entries.
  EXPECT_EQ(Parse("begincmap 1 beginbfchar <0001> <0041> <0002> <0042> endbfchar endcmap")->EntryCount(), 1u);
}

TEST(CMap, IdentityAndSpaceFallback) {
  TVeltranePDFLibraryCMap map;
  map.AddMapping(2, 0x20, {0x03});
  map.AddMapping(2, 0x41, {0x24});
  TTWKByteArray target;
  ASSERT_TRUE(map.GetMappingToByteArray(2, 0x4E00, target));
  EXPECT_EQ(Hex(target), "03");
  EXPECT_FALSE(map.GetExactMapping(2, 0x4E00, target));
  EXPECT_FALSE(map.GetMappingToByteArray(1, 0x41, target));
  map.SetIdentityMapping();
  ASSERT_TRUE(map.GetMappingToByteArray(2, 0x1234, target));
  EXPECT_EQ(Hex(target), "1234");
  EXPECT_FALSE(map.GetMappingToByteArray(1, 0x12, target));
  EXPECT_TRUE(map.ContainsCode(2, 0xBEEF));
  EXPECT_EQ(map.GetMappingToWord(2, 0x1234), 0u);  // identity is not consulted here
}

TEST(CMap, EqualCodesKeepTheirOrderAndOddTargets) {
  TVeltranePDFLibraryCMap map;
  map.AddMapping(2, 9, {0, 2});
  map.AddMapping(2, 5, {0, 1});
  map.AddMapping(2, 9, {0, 3});
  const TVeltranePDFLibraryCMapSection& section = map.Section(0);
  EXPECT_EQ(section.Inputs(), (std::vector<uint32_t>{5, 9, 9}));
  EXPECT_EQ(map.GetMappingToWord(2, 9), 2u);
  TVeltranePDFLibraryCMap odd;
  odd.AddMapping(2, 1, {0x00, 0x41, 0x42});
  EXPECT_EQ(odd.GetMappingToWideString(2, 1), u"\u0041\u4200");
  EXPECT_EQ(odd.GetMappingToWord(2, 1), 0u);
}

TEST(CMap, BinaryForm) {
  TVeltranePDFLibraryCMap map;
  for (uint32_t code : {300u, 5u, 7u}) map.AddMapping(2, code, {static_cast<uint8_t>(code)});
  folio::TMemoryStream stream;
  map.SaveToStream(stream);
  // Count, then input size, target size, entry count, the deltas 5, 2, 293 and the targets.
  EXPECT_EQ(folio::test::HexOf(stream.DataString()),
            "01000000"
            "02000000010000000300000005000200250105072c");
  stream.SetPosition(0);
  TVeltranePDFLibraryCMap loaded;
  loaded.AddCodespaceRange(0, 255, 1);
  loaded.LoadFromStream(stream);
  EXPECT_TRUE(loaded.CodespaceRanges().empty());
  ASSERT_EQ(loaded.SectionCount(), 1);
  EXPECT_EQ(loaded.Section(0).Inputs(), (std::vector<uint32_t>{5, 7, 300}));
  EXPECT_EQ(loaded.GetMappingToWord(2, 300), 44u);

  // A header beyond the limits loads as an empty section; what follows is read as the next one.
  std::string data = folio::test::BytesOfHex(
      "02000000"
      "05000000"
      "01000000"
      "01000000");
  data += folio::test::BytesOfHex(
      "01000000"
      "01000000"
      "02000000"
      "0102"
      "aabb");
  folio::TMemoryStream hostile(data);
  TVeltranePDFLibraryCMap limited;
  limited.LoadFromStream(hostile);
  ASSERT_EQ(limited.SectionCount(), 2);
  EXPECT_EQ(limited.Section(0).Count(), 0u);
  EXPECT_EQ(limited.Section(1).Inputs(), (std::vector<uint32_t>{1, 3}));
  // A count far beyond the data reads what there is.
  folio::TMemoryStream truncated(
      folio::test::BytesOfHex("ffffffff"
                              "02000000"));
  limited.LoadFromStream(truncated);
  EXPECT_EQ(limited.SectionCount(), 0);
}

// Every CMap of poppler-data parses, and its codespace ranges and the
// entries of its hexadecimal destinations are those an independent count
// of the file finds.
TEST(CMapParser, EveryPopplerDataCMap) {
  REQUIRE_TOOL("python3");
  const std::string root = "/usr/share/poppler/cMap";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << "poppler-data is not installed";
  const std::string script = R"(
import os, re, sys
hexd = r'<([0-9A-Fa-f]*)>'
for d, _, files in os.walk(sys.argv[1]):
  for f in files:
    p = os.path.join(d, f)
    t = open(p, 'rb').read().decode('latin-1')
    if 'begincmap' not in t: continue
    ranges = 0; entries = 0
    for block in re.findall(r'begincodespacerange(.*?)endcodespacerange', t, re.S):
      ranges += len(re.findall(hexd, block)) // 2
    for kind, block in re.findall(r'begin(bfchar|cidchar)(.*?)end\1', t, re.S):
      for src, dst in re.findall(hexd + r'\s*' + hexd, block):
        if len(dst) <= 8: entries += 1
    for kind, block in re.findall(r'begin(bfrange|cidrange)(.*?)end\1', t, re.S):
      for a, b, dst in re.findall(hexd + r'\s*' + hexd + r'\s*(<[0-9A-Fa-f]*>|\[[^\]]*\])', block):
        lo, hi = int(a, 16), int(b, 16)
        if dst.startswith('['):
          items = re.findall(hexd, dst)
          if kind == 'bfrange': entries += len([x for x in items[:hi - lo + 1] if len(x) <= 8])
        elif len(dst) - 2 <= 8 and len(a) == len(b) and hi >= lo and hi - lo < 65536:
          entries += hi - lo + 1
    print(p, ranges, entries)
)";
  std::istringstream lines(
      folio::test::RunCommand("python3 -c " + folio::test::ShellQuote(script) + " " + root).Output);
  int files = 0, withEntries = 0;
  std::string path;
  size_t ranges, entries;
  while (lines >> path >> ranges >> entries) {
    TTWKBuffer buffer;
    buffer.SetAnsiStringSource(folio::test::ReadFileBytes(path));
    const auto map = TVeltranePDFLibraryCMapParser().ParseCMap(buffer);
    EXPECT_EQ(map->CodespaceRanges().size(), ranges) << path;
    EXPECT_EQ(map->EntryCount(), entries) << path;
    ++files;
    if (entries > 0) ++withEntries;
  }
  EXPECT_GT(files, 150);
  EXPECT_GT(withEntries, 10);
}

}  // namespace
}  // namespace folio::pdf

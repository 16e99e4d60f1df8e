// The writer: exact PDF text of every kind, and qpdf as an independent
// reader of a file built around written objects.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf {
namespace {

using namespace std::string_literals;

// Pins the exact bytes the writer's Output gives for each kind of PDF object, then has qpdf read
// files made from such objects. In the plain tests a TPDFStructure makes objects through its New
// methods, and their text is compared with a literal, so a changed blank or line feed fails. The
// qpdf tests go further: objects are wrapped into a file by BuildFile, qpdf checks and shows that
// file, and its answer is compared by value, since qpdf formats objects its own way. Object
// numbers follow from the order given to BuildFile, so the numbers in the qpdf commands must match
// that order.
struct TTextCase {
  const char* Name;
  // Held as std::string, not as a C string, because several cases contain NUL bytes; such literals
  // need the s suffix or they would end at the first NUL.
  std::string Value;
  std::string Expected;
};

// Bytes from 0x21 to 0x7E stand for themselves, apart from the number sign and the delimiters; the
// rest become # and two upper-case hex digits. The blank (0x20) and 0x7F are the neighbours just
// outside that range, while ! and ~ are its two ends.
TEST(Writer, Names) {
  const TTextCase cases[] = {
      {"blank", "A B", "/A#20B"},
      {"number sign", "A#B", "/A#23B"},
      {"empty", "", "/"},
      {"plain", "Type", "/Type"},
      {"delimiters", "()<>[]{}/%", "/#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
      {"control and high bytes", "\x01\x1F\x7F\x80\xFF"s, "/#01#1F#7F#80#FF"},
      // Readers refuse NUL in a name even when escaped: it is left out.
      {"NUL",
       "A\0"
       "B\0"s,
       "/AB"},
      {"only NUL", "\x00"s, "/"},
      {"printable punctuation stays", "a-b_c.d+e!~'\"*", "/a-b_c.d+e!~'\"*"},
      {"upper-case hex digits", "\xAB\xCD", "/#AB#CD"},
  };
  TPDFStructure s;
  for (const TTextCase& c : cases) EXPECT_EQ(s.NewName(c.Value)->Output(), c.Expected) << c.Name;
}

TEST(Writer, Strings) {
  // Eight characters get a backslash: backspace, tab, line feed, form feed, carriage return, both
  // parentheses and the backslash itself. Other bytes are written raw, NUL included, so the output
  // must be compared by length and not as a C string.
  const TTextCase literal[] = {
      {"delimiters and line feed", "()\\\n", "(\\(\\)\\\\\\n)"},
      {"every escape", "\b\t\n\f\r()\\", "(\\b\\t\\n\\f\\r\\(\\)\\\\)"},
      {"other control and high bytes raw", "\x00\x0B\x1B\x7F\xE9\xFF"s, "(\x00\x0B\x1B\x7F\xE9\xFF)"s},
      {"no octal, no line splitting", std::string(300, 'x'), "("s + std::string(300, 'x') + ")"},
      {"empty", "", "()"},
  };
  const TTextCase hex[] = {
      {"upper case pairs", "\x00\xAB\xFF\x10"s, "<00ABFF10>"},
      {"empty", "", "<>"},
  };
  TPDFStructure s;
  for (const TTextCase& c : literal) EXPECT_EQ(s.NewString(c.Value)->Output(), c.Expected) << c.Name;
  for (const TTextCase& c : hex) EXPECT_EQ(s.NewString(c.Value, TPDFStringMode::smHex)->Output(), c.Expected) << c.Name;
}

// Trailing zeros and a bare decimal point are dropped, and a value that rounds to zero loses its
// sign. Exact halves go to the even digit: at two decimals 0.125 gives 0.12, but 0.375 gives 0.38.
// The halves used here are sums of powers of two, so the double holds them exactly and the tie is
// real. NaN and the infinities, which PDF cannot express, come out as 0.
TEST(Writer, NumbersAtThePrecisionOfTheOwner) {
  const struct {
    int Decimals;
    double Value;
    const char* Expected;
  } cases[] = {
      {4, 612, "612"},
      {4, 100, "100"},
      {4, 1000, "1000"},
      {4, 0.5, "0.5"},
      {4, 1.23456, "1.2346"},
      {4, 1.0 / 3, "0.3333"},
      {4, 0.00004, "0"},
      {4, -0.00004, "0"},
      {4, -0.05, "-0.05"},
      {4, -1.5, "-1.5"},
      {4, -0.0, "0"},
      {4, 0.03125, "0.0312"},
      {4, 0.09375, "0.0938"},
      {2, 0.125, "0.12"},
      {2, 0.375, "0.38"},
      {2, 0.625, "0.62"},
      {2, -0.125, "-0.12"},
      {2, 2.5, "2.5"},
      {2, 1e10, "10000000000"},
      {2, -7, "-7"},
      {8, 0.5, "0.5"},
      {8, 1.0 / 3, "0.33333333"},
      {8, 0.00000001, "0.00000001"},
      {8, 2.5e-9, "0"},
      {8, 7.5e-9, "0.00000001"},
      {8, 612.125, "612.125"},
      {8, 1.0 / 1024, "0.00097656"},  // ...5625: below the half, rounds down
      {8, 3.0 / 256, "0.01171875"},
      {4, std::nan(""), "0"},
      {4, INFINITY, "0"},
      {4, -INFINITY, "0"},
  };
  for (const auto& c : cases) {
    TPDFStructure s;
    s.SetPDFPrecNum(c.Decimals);
    EXPECT_EQ(s.NewNumeric(c.Value)->Output(), c.Expected) << c.Value << " at " << c.Decimals;
  }
}

// Whole numbers take a short path; every value must still read exactly as
// FloatToStrPrecRef writes it.
TEST(Writer, NumbersMatchTheNumberRuleEverywhere) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> decimalsOf(2, 8);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponentOf(-12, 16);
  TPDFStructure s;
  for (int i = 0; i < 20000; ++i) {
    const int decimals = decimalsOf(random);
    s.SetPDFPrecNum(decimals);
    // Magnitudes reach from below what eight decimals can show up to 10^16, so results that round
    // to zero and long whole numbers both turn up.
    double value = unit(random) * std::pow(10.0, exponentOf(random));
    // A random real is hardly ever whole; rounding every third value makes sure the short path is
    // really taken. Small values then become 0 or -0, which tests the sign rule too.
    if (i % 3 == 0) value = std::round(value);
    ASSERT_EQ(s.NewNumeric(value)->Output(), FloatToStrPrecRef(value, decimals)) << value << " at " << decimals;
  }
}

TEST(Writer, ReferencesBooleansNull) {
  TPDFStructure s;
  EXPECT_EQ(s.NewIndirectRef(12, 0)->Output(), "12 0 R");
  EXPECT_EQ(s.NewIndirectRef(-3, 65535)->Output(), "-3 65535 R");
  EXPECT_EQ(s.NewBoolean(true)->Output(), "true");
  EXPECT_EQ(s.NewBoolean(false)->Output(), "false");
  EXPECT_EQ(s.NewNull()->Output(), "null");
}

TEST(Writer, Containers) {
  TPDFStructure s;
  // Each item is followed by one blank, the last one included, which is why a blank stands before
  // the closing bracket and an empty array is written with a single blank.
  EXPECT_EQ(s.NewIntArray({0, 0, 612, 792})->Output(), "[ 0 0 612 792 ]");
  EXPECT_EQ(s.NewArray()->Output(), "[ ]");
  EXPECT_EQ(s.NewDictionary()->Output(), "<<\n>>\n");

  TPDFDictionary* page = s.NewDictionary();
  page->Add("Type", s.NewName("Page"));
  page->Add("Parent", s.NewIndirectRef(1, 0));
  // Entries appear in the order they were added; the writer does not sort keys.
  EXPECT_EQ(page->Output(), "<<\n/Type /Page\n/Parent 1 0 R\n>>\n");

  // Nested dictionaries end their own line; an array holding a dictionary
  // adds no blank after it.
  TPDFDictionary* outer = s.NewDictionary();
  outer->Add("Key", s.NewDictionary());
  outer->Add("Res", page);
  outer->Add("Arr", s.NewArray({s.NewNumeric(1), s.NewDictionary(), s.NewIntArray({2, 3}), s.NewArray()}));
  EXPECT_EQ(outer->Output(),
            "<<\n/Key <<\n>>\n/Res <<\n/Type /Page\n/Parent 1 0 R\n>>\n/Arr [ 1 <<\n>>\n[ 2 3 ] [ ] ]\n>>\n");
}

TEST(Writer, ArraysBreakAfterTheItemPassingEightyBytes) {
  TPDFStructure s;
  TPDFArray* array = s.NewArray();
  for (int i = 0; i < 30; ++i) array->Add(s.NewNumeric(100));
  // "[ " and twenty items of 4 bytes make 82 bytes: the break follows the
  // twentieth item, and the ten left stay on one line.
  std::string expected = "[ ";
  for (int i = 0; i < 20; ++i) expected += "100 ";
  expected += "\n";
  for (int i = 0; i < 10; ++i) expected += "100 ";
  expected += "]";
  EXPECT_EQ(array->Output(), expected);

  // Exactly 80 bytes do not break; the count restarts after each break.
  TPDFArray* exact = s.NewArray();
  // The limit is passed only by more than 80 bytes. The opening bracket and blank count towards
  // the first line, so it takes 40 items to reach 82; later lines start from zero and take 41. The
  // line feeds therefore fall at offsets 82 and 83 + 82 = 165, and only the closing bracket
  // follows.
  for (int i = 0; i < 39; ++i) exact->Add(s.NewNumeric(1));  // 2 + 39 * 2 = 80
  exact->Add(s.NewNumeric(1));                               // 82
  for (int i = 0; i < 41; ++i) exact->Add(s.NewNumeric(1));  // 82 again
  const std::string text = exact->Output();
  EXPECT_EQ(text.find('\n'), 82u);
  EXPECT_EQ(text.find('\n', 83), 83u + 82);
  EXPECT_EQ(text.find('\n', 166), std::string::npos);

  // A nested array measures only its own text.
  TPDFArray* outer = s.NewArray({s.NewName(std::string(70, 'n')), array});
  const std::string nested = outer->Output();
  EXPECT_EQ(nested, "[ /"s + std::string(70, 'n') + " " + expected + " \n]");
}

TEST(Writer, Streams) {
  TPDFStructure s;
  TPDFStream* empty = s.NewStream("", false);
  // The line feed before endstream is written even for empty data and is not counted in Length.
  EXPECT_EQ(empty->Output(), "<<\n/Length 0\n>>\nstream\n\nendstream");
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Length", s.NewNumeric(999));  // written as it stands
  // The data is six bytes with a NUL and a CR LF pair, and has to come through unchanged.
  TPDFStream* raw = s.NewStreamWithDict("\x00\r\nabc"s, dict);
  EXPECT_EQ(raw->Output(), "<<\n/Length 999\n>>\nstream\n\x00\r\nabc\nendstream"s);
  TPDFDictionary* holder = s.NewDictionary();
  holder->Add("S", empty);
  // A stream used as a value is written in place. Unlike a dictionary it does not end its own
  // line, so the enclosing dictionary adds the line feed.
  EXPECT_EQ(holder->Output(), "<<\n/S <<\n/Length 0\n>>\nstream\n\nendstream\n>>\n");
}

TEST(Writer, FailingEntryBecomesAComment) {
  TPDFStructure s;
  // An entry without a key can only come from a copier filling a new dictionary.
  const std::vector<TPDFEntry> entries = {
      {s.NewName("A"), s.NewNumeric(1)}, {s.NewName("Broken"), nullptr}, {nullptr, s.NewNull()}};
  TPDFDictionary* dict = s.NewDictionary();
  // A null value and a null key each give one comment line, and the entries before and after them
  // are still written, so one bad entry does not cost the whole dictionary.
  dict->FillNew(entries.begin(), entries.end());
  dict->Add("B", s.NewNumeric(2));
  EXPECT_EQ(dict->Output(), "<<\n/A 1\n% bug \n% bug \n/B 2\n>>\n");
}

// ------------------------------------------------------------------ qpdf

// A PDF file around the given objects: catalog 1, an empty page tree 2, the
// objects from 3 on.
std::string BuildFile(const std::vector<TPDFObject*>& objects) {
  // These two bodies must stay first: the catalog refers to the page tree as 2 0 R, and the tests
  // ask qpdf for their own objects as 3 and 4.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>"};
  for (TPDFObject* obj : objects) bodies.push_back(obj->Output());
  return folio::test::HandMadePDF(bodies);
}

// Equal values: names and strings by bytes, numbers by value, arrays in
// order, dictionaries by key (qpdf sorts keys).
void ExpectSameValue(const TPDFObject* expected, const TPDFObject* actual, const std::string& path) {
  ASSERT_NE(actual, nullptr) << path;
  if (auto* n = dynamic_cast<const TPDFNumeric*>(expected)) {
    auto* m = dynamic_cast<const TPDFNumeric*>(actual);
    ASSERT_NE(m, nullptr) << path << " is " << actual->Output();
    // The expected side is the number in memory and the actual side has been through the writer,
    // so sample numbers must have no more decimals than the structure's precision keeps.
    EXPECT_NEAR(m->AsDouble(), n->AsDouble(), 1e-9) << path;
  } else if (auto* name = dynamic_cast<const TPDFName*>(expected)) {
    auto* other = dynamic_cast<const TPDFName*>(actual);
    ASSERT_NE(other, nullptr) << path;
    // Compared as hex so that control and high bytes are legible in a failure message.
    EXPECT_EQ(folio::test::HexOf(other->Name()), folio::test::HexOf(name->Name())) << path;
  } else if (auto* str = dynamic_cast<const TPDFString*>(expected)) {
    auto* other = dynamic_cast<const TPDFString*>(actual);
    ASSERT_NE(other, nullptr) << path;
    EXPECT_EQ(folio::test::HexOf(other->AsString()), folio::test::HexOf(str->AsString())) << path;
  } else if (auto* array = dynamic_cast<const TPDFArray*>(expected)) {
    auto* other = dynamic_cast<const TPDFArray*>(actual);
    ASSERT_NE(other, nullptr) << path;
    // Equal counts are required before the loop, which keeps the index valid in both arrays.
    ASSERT_EQ(other->Count(), array->Count()) << path;
    for (int32_t i = 0; i < array->Count(); ++i)
      ExpectSameValue(array->GetItem(i), other->GetItem(i), path + "[" + std::to_string(i) + "]");
  } else if (auto* dict = dynamic_cast<const TPDFDictionary*>(expected)) {
    auto* other = dynamic_cast<const TPDFDictionary*>(actual);
    ASSERT_NE(other, nullptr) << path;
    ASSERT_EQ(other->Count(), dict->Count()) << path;
    // With equal counts, finding each expected key is enough to show that nothing was added,
    // whatever the order. Keys of the expected dictionary must not be null here.
    for (const TPDFEntry& entry : dict->Entries)
      ExpectSameValue(entry.Value, other->FindValueByKeyName(entry.Key->Name()), path + "/" + entry.Key->Name());
  } else {
    // References, booleans and null have a single written form, so comparing their text compares
    // their values.
    EXPECT_EQ(actual->Output(), expected->Output()) << path;
  }
}

// GoogleTest builds a new fixture for each test, so objects and files are not shared between
// tests.
class WriterOracle : public ::testing::Test {
protected:
  TPDFStructure S;
  folio::test::TTempDir Dir;

  // Object 3: names, strings and numbers that exercise every escape.
  TPDFDictionary* BuildSample() {
    TPDFDictionary* dict = S.NewDictionary();
    dict->Add("A B", S.NewName("x#y"));
    dict->Add("Delims()<>[]{}/%", S.NewName("\x80\xFF"
                                            "q"));
    // The carriage return matters most: PDF readers take a raw one inside a literal string as a
    // line feed, so only the escaped form brings it back.
    dict->Add("Lit", S.NewString("(a)\\b\nc\rd\te\bf\fg"));
    // The parentheses are in the wrong order on purpose: unescaped, the closing one would end the
    // string early.
    dict->Add("Bin", S.NewString("\x00\x01\xE9\xFF)("s));
    dict->Add("Hex", S.NewString("\x00\xAB\xFF"s, TPDFStringMode::smHex));
    dict->Add("Text", S.NewTextString(u"Gr\u00FC\u00DFe \u4E2D"));
    dict->Add("Nums", S.NewDoubleArray({0, -1.5, 612, 0.3333, 1e9, -0.0001}));
    TPDFArray* mixed = S.NewArray({S.NewName("Z"), S.NewIndirectRef(2, 0), S.NewBoolean(true), S.NewNull(),
                                   S.NewString(""), S.NewDictionary(), S.NewArray()});
    // Thirty more numbers push the array past 80 bytes, so qpdf also has to read one that the
    // writer has broken into lines.
    for (int i = 0; i < 30; ++i) mixed->Add(S.NewNumeric(i * 1.25));
    dict->Add("Mixed", mixed);
    TPDFDictionary* nested = S.NewDictionary();
    nested->Add("Inner", S.NewArray({S.NewIntArray({1, 2}), S.NewString("x")}));
    dict->Add("Nested", nested);
    return dict;
  }
};

TEST_F(WriterOracle, QpdfReadsWhatWeWrite) {
  REQUIRE_TOOL("qpdf");
  TPDFDictionary* sample = BuildSample();
  TPDFStream* stream = S.NewStream("BT /F1 12 Tf (Hi) Tj ET", false);
  const auto path = Dir / "sample.pdf";
  // The sample becomes object 3 and the stream object 4.
  folio::test::WriteFileBytes(path, BuildFile({sample, stream}));

  const auto check = folio::test::RunCommand("qpdf --check "s + folio::test::ShellQuote(path.string()), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;

  // qpdf renders the object in its own form (sorted keys, lower-case name
  // escapes, binary strings in hex); reading that back must give our values.
  const auto shown = folio::test::RunCommand("qpdf --show-object=3 "s + folio::test::ShellQuote(path.string()), false);
  ASSERT_EQ(shown.ExitCode, 0) << shown.Output;
  TPDFStructure other;
  ExpectSameValue(sample, other.Decode(shown.Output), "");

  const auto data = folio::test::RunCommand(
      "qpdf --show-object=4 --raw-stream-data "s + folio::test::ShellQuote(path.string()), false);
  // The raw data is what Length covers, so this also proves that Length is 23 and leaves out the
  // line feed before endstream.
  EXPECT_EQ(data.Output, "BT /F1 12 Tf (Hi) Tj ET");
}

// Values parsed from a hostile file: numbers beyond what readers hold and
// names that carry NUL through "#00". What the writer makes of them must
// read back in qpdf without a warning, as reals and names without NUL.
TEST_F(WriterOracle, HostileValuesReadBackWithoutWarnings) {
  REQUIRE_TOOL("qpdf");
  TPDFObject* parsed = S.Decode("<< /Big 123456789012345678901234567890 /Small -98765432109876543210987.5 /Huge 1"s +
                                std::string(60, '0') + " /Names [/A#00B /##00 /#00] /Fine 9000000000000000000 >>");
  // Stops here if parsing gave something else, since BuildFile calls Output on the pointer.
  ASSERT_NE(dynamic_cast<TPDFDictionary*>(parsed), nullptr);
  const auto path = Dir / "hostile.pdf";
  folio::test::WriteFileBytes(path, BuildFile({parsed}));
  const auto check = folio::test::RunCommand("qpdf --check "s + folio::test::ShellQuote(path.string()), true);
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
  const auto shown = folio::test::RunCommand("qpdf --show-object=3 "s + folio::test::ShellQuote(path.string()), true);
  ASSERT_EQ(shown.ExitCode, 0) << shown.Output;
  EXPECT_EQ(shown.Output.find("WARNING"), std::string::npos) << shown.Output;
  // The largest finite single-precision value; /Huge, given as 10^60, is held down to it.
  const std::string largestReal = "340282346638528859811704183484516925440.0";
  // The double nearest to the parsed digits, written with .0 so that it reads as a real and not as
  // an integer too large for 64 bits.
  EXPECT_NE(shown.Output.find("/Big 123456789012345677877719597056.0"), std::string::npos) << shown.Output;
  // Doubles of this size lie 2^24 apart, so the last digits and the .5 cannot survive; the pattern
  // fixes the first 13 digits and leaves ten open.
  EXPECT_TRUE(std::regex_search(shown.Output, std::regex("/Small -9876543210987\\d{10}\\.0 "))) << shown.Output;
  EXPECT_NE(shown.Output.find("/Huge " + largestReal), std::string::npos) << shown.Output;
  // In /##00 the first number sign has no two hex digits after it and stands for itself; the #00
  // that follows is a NUL and is dropped, leaving a lone number sign. /#00 becomes the empty name.
  EXPECT_NE(shown.Output.find("/Names [ /AB /# / ]"), std::string::npos) << shown.Output;
  // Below 2^63, so it stays an integer; the blank at the end of the search text rules out an added
  // .0.
  EXPECT_NE(shown.Output.find("/Fine 9000000000000000000 "), std::string::npos) << shown.Output;
}

// The JSON view of qpdf, normalised by Python: names and "u:" strings as the
// hex of their UTF-8 text, "b:" strings as their bytes, numbers by value.
TEST_F(WriterOracle, QpdfJsonShowsTheSameValues) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("python3");
  TPDFDictionary* dict = S.NewDictionary();
  dict->Add("A B", S.NewName("x#y"));
  dict->Add("Gr\xC3\xBC\xC3\x9F", S.NewNumeric(-0.25));  // a UTF-8 name
  dict->Add("Lit", S.NewString("(a)\\b\tc\nd"));
  dict->Add("Bin", S.NewString("\x00\x01\x80\xFF\\("s));
  // The numbers are out of order so that a sorted array would be noticed.
  dict->Add("Order", S.NewArray({S.NewNumeric(3), S.NewNumeric(1), S.NewNumeric(2.5), S.NewName("n")}));
  const auto path = Dir / "json.pdf";
  folio::test::WriteFileBytes(path, BuildFile({dict}));

  // Prints one line for each leaf: its path, a kind letter and the value. Keys and text go out as
  // hex so that no field contains a blank, which the reading loop below depends on. An empty
  // string would print only two fields and throw the following lines out of step, so the
  // dictionary must not hold one.
  const std::string script =
      "import json,sys\n"
      "v=json.load(sys.stdin)['qpdf'][1]['obj:3 0 R']['value']\n"
      "def show(p,x):\n"
      "  if isinstance(x,dict):\n"
      "    for k in sorted(x): show(p+k.encode().hex()+'/',x[k])\n"
      "  elif isinstance(x,list):\n"
      "    for i,e in enumerate(x): show(p+str(i)+'/',e)\n"
      "  elif isinstance(x,str) and x.startswith('b:'): print(p,'b',x[2:])\n"
      "  elif isinstance(x,str) and x.startswith('u:'): print(p,'u',x[2:].encode().hex())\n"
      "  elif isinstance(x,str): print(p,'n',x.encode().hex())\n"
      "  else: print(p,'v',float(x))\n"
      "show('',v)\n";
  const auto shown = folio::test::RunCommand("qpdf --json=2 --json-key=qpdf " + folio::test::ShellQuote(path.string()) +
                                             " | python3 -c " + folio::test::ShellQuote(script));
  ASSERT_EQ(shown.ExitCode, 0) << shown.Output;
  std::map<std::string, std::string> seen;
  std::istringstream lines(shown.Output);
  std::string key, kind, value;
  while (lines >> key >> kind >> value) seen[key] = kind + " " + value;

  using folio::test::HexOf;
  // Rebuilds the path the script prints: the key Lit becomes 2f4c6974/ because qpdf keeps the
  // slash in names. Array items add their index and another slash.
  const auto keyOf = [](const std::string& name) { return HexOf("/"s + name) + "/"; };
  EXPECT_EQ(seen[keyOf("A B")], "n "s + HexOf("/x#y"));
  EXPECT_EQ(seen[keyOf("Gr\xC3\xBC\xC3\x9F")], "v -0.25");
  EXPECT_EQ(seen[keyOf("Lit")], "u "s + HexOf("(a)\\b\tc\nd"));
  EXPECT_EQ(seen[keyOf("Bin")], "b "s + HexOf("\x00\x01\x80\xFF\\("s));
  EXPECT_EQ(seen[keyOf("Order") + "0/"], "v 3.0");
  EXPECT_EQ(seen[keyOf("Order") + "1/"], "v 1.0");
  EXPECT_EQ(seen[keyOf("Order") + "2/"], "v 2.5");
  EXPECT_EQ(seen[keyOf("Order") + "3/"], "n "s + HexOf("/n"));
  // Four plain entries and four array items; the array itself prints no line. Looking up a missing
  // key with [] above inserts it, so a wrong path also shows up as a larger count.
  EXPECT_EQ(seen.size(), 8u) << shown.Output;
}

}  // namespace
}  // namespace folio::pdf

// The syntax parser: the reading rules case by case, the two string
// decoders, hostile input, and the write-parse-write round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "pdf/core/Structure.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {
namespace {

using namespace std::string_literals;

struct TParseCase {
  std::string Source;
  std::string Output;  // the written form of what was read ("null" when nothing)
  int32_t Length;      // bytes consumed
};

// Names a case by its source; bytes other than letters and digits are shown
// as "_" and two hexadecimal digits, which keeps the names unique and plain.
void PrintTo(const TParseCase& c, std::ostream* os) {
  static const char* kDigits = "0123456789ABCDEF";
  for (char ch : c.Source) {
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b)) {
      *os << ch;
    } else {
      *os << '_' << kDigits[b >> 4] << kDigits[b & 15];
    }
  }
}

class ParserTableTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParserTableTest, ReadsOneObject) {
  const TParseCase& c = GetParam();
  TPDFStructure s;
  int32_t length = -1;
  TPDFObject* obj = s.DecodeWithLength(c.Source, length);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->Output(), c.Output);
  EXPECT_EQ(length, c.Length);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ParserTableTest,
    ::testing::Values(TParseCase{"<< /Type /Page /Kids [ 3 0 R 4 0 R ] /Count 2 >>",
                                 "<<\n/Type /Page\n/Kids [ 3 0 R 4 0 R ]\n/Count 2\n>>\n", 48},
                      TParseCase{"<< /A 1 /A 2 >>", "<<\n/A 2\n>>\n", 15},
                      TParseCase{"<< /A 1 /A#00 2 >>", "<<\n/A 2\n>>\n", 18},  // a name holds no NUL
                      TParseCase{"<</A 1/B 2 /A 3>>", "<<\n/A 3\n/B 2\n>>\n", 17}, TParseCase{"<<>>", "<<\n>>\n", 4},
                      TParseCase{"<<>", "<>", 3},  // too short for a dictionary: a hexadecimal string
                      TParseCase{"<< /A << /B [ (x) <41> ] >> >>", "<<\n/A <<\n/B [ (x) <41> ]\n>>\n>>\n", 30},
                      TParseCase{"<< /A >>", "<<\n>>\n", 8},
                      TParseCase{"<< 1 2 /A 3 >>", "<<\n>>\n", 6},  // a key that is no name ends the dictionary
                      TParseCase{"[1 2 1]", "[ 1 2 1 ]", 7}, TParseCase{"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]", 13},
                      TParseCase{"[1 R]", "[ 1 ]", 5},  // "R" alone is a stray word: passed over
                      // Operators left inside containers are passed over; the
                      // words that end an object end the container.
                      TParseCase{"<< /Type /Page re /Parent 2 0 R >>", "<<\n/Type /Page\n/Parent 2 0 R\n>>\n", 34},
                      TParseCase{"[0 0 re 612 BT 792]", "[ 0 0 612 792 ]", 19}, TParseCase{"[1 endobj 2]", "[ 1 ]", 3},
                      TParseCase{"<< /A 1 stream", "<<\n/A 1\n>>\n", 8}, TParseCase{"[]", "[ ]", 2},
                      TParseCase{"[", "null", 0}, TParseCase{"[[[]]]", "[ [ [ ] ] ]", 6},
                      TParseCase{"[1.2.3]", "[ 1.2 0.3 ]", 7}, TParseCase{"[true]", "[ true ]", 6},
                      TParseCase{"[null/A]", "[ null /A ]", 8}, TParseCase{"[1 % two 3\n 4]", "[ 1 4 ]", 14},
                      TParseCase{"[1 %0", "[ 1 ]", 5},  // a comment to the end is no item
                      TParseCase{"[1 {2}]", "[ 1 ]", 3},
                      TParseCase{"[1 (abc", "[ 1 ]", 3},  // an unterminated string ends its container
                      TParseCase{"<< /A 1 /B (x", "<<\n/A 1\n>>\n", 11}, TParseCase{"<< /A 1", "<<\n/A 1\n>>\n", 7},
                      TParseCase{"[1 2", "[ 1 2 ]", 4}));

INSTANTIATE_TEST_SUITE_P(
    SimpleValues, ParserTableTest,
    ::testing::Values(TParseCase{"/A#20B", "/A#20B", 6}, TParseCase{"/A#2", "/A#232", 4},
                      TParseCase{"/Name}", "/Name", 5}, TParseCase{"/#41#4a#4A", "/AJJ", 10}, TParseCase{"/", "/", 1},
                      TParseCase{"/ x", "/", 1}, TParseCase{"/A#00", "/A", 5}, TParseCase{"/a/b", "/a", 2},
                      TParseCase{"true", "true", 4}, TParseCase{"true]", "true", 4}, TParseCase{"truex", "null", 0},
                      TParseCase{"false/", "false", 5}, TParseCase{"null", "null", 4}, TParseCase{"nullx", "null", 0},
                      TParseCase{"obj", "null", 0}, TParseCase{")", "null", 0}, TParseCase{"", "null", 0},
                      TParseCase{"   ", "null", 2},  // white space never passes the last byte
                      TParseCase{"% only a comment", "null", 16}, TParseCase{"%c\r\n 7", "7", 6},
                      TParseCase{"12345678", "12345678", 8}, TParseCase{"123456789", "123456789", 9},
                      TParseCase{"99999999999", "99999999999", 11}, TParseCase{"-.5", "-0.5", 3},
                      TParseCase{".5", "0.5", 2}, TParseCase{"5.", "5", 2}, TParseCase{".", "0", 1},
                      TParseCase{"-", "0", 1}, TParseCase{"-0", "0", 2}, TParseCase{"1.23456789123", "1.2346", 13},
                      TParseCase{"1e400", "1", 1}, TParseCase{"  12 0 R trailing", "12 0 R", 8},
                      TParseCase{"12 0 obj", "12", 2}, TParseCase{"1 2 3", "1", 1}, TParseCase{"12 0 ]", "12", 2},
                      TParseCase{"12\n0\nR", "12 0 R", 6}, TParseCase{"-1 0 R", "-1 0 R", 6},
                      TParseCase{"1.0 0 R", "1", 3}, TParseCase{"1 0.5 R", "1 0 R", 7},
                      TParseCase{"1 99999999999999999999 R", "1 2147483647 R", 24},
                      TParseCase{"99999999999 0 R", "2147483647 0 R", 15}, TParseCase{"(a\\(b\\)c)", "(a\\(b\\)c)", 9},
                      TParseCase{"(a(b)c)", "(a\\(b\\)c)", 7}, TParseCase{"(\\101\\0618)", "(A18)", 11},
                      TParseCase{"(line\\\r\nnext)", "(linenext)", 13}, TParseCase{"(x\r\ny)", "(x\\ny)", 6},
                      TParseCase{"(x\ry)", "(x\\ny)", 5},
                      TParseCase{"(a\\qb)", "(aqb)", 6},  // the backslash of an unknown escape is dropped
                      TParseCase{"(\\8\\9)", "(89)", 6},  // 8 and 9 are no octal digits
                      TParseCase{"(\\\\)", "(\\\\)", 4}, TParseCase{"(abc", "null", 0}, TParseCase{"(a\\)", "(a)", 4},
                      // Signed numbers as the syntax allows them; a token that runs on
                      // into another sign is damaged: null, passed over whole.
                      TParseCase{"+5", "5", 2}, TParseCase{"+.5", "0.5", 3}, TParseCase{"+", "0", 1},
                      TParseCase{"4.", "4", 2}, TParseCase{"+5 0 R", "5 0 R", 6}, TParseCase{"+-1", "null", 3},
                      TParseCase{"--1", "null", 3}, TParseCase{"1-2 3", "null", 3},
                      TParseCase{"<< /A +-1 /B +2 >>", "<<\n/A null\n/B 2\n>>\n", 18},
                      TParseCase{"[0 0 +400 --1 300]", "[ 0 0 400 null 300 ]", 18},
                      TParseCase{"<48 65 6c6c 6F>", "<48656C6C6F>", 15}, TParseCase{"<414>", "<4140>", 5},
                      TParseCase{"<4x1>", "<41>", 5}, TParseCase{"<41", "<40>", 3},  // the last byte closes it
                      TParseCase{"<", "null", 0}));

TEST(Parser, ReadsValuesExactly) {
  TPDFStructure s;
  auto* hello = dynamic_cast<TPDFString*>(s.Decode("<48 65 6c6c 6F>"));
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->AsString(), "Hello");
  EXPECT_EQ(hello->StringMode, TPDFStringMode::smHex);
  auto* literal = dynamic_cast<TPDFString*>(s.Decode("(\\n\\r\\t\\b\\f\\(\\)\\\\\\0\\00\\000\\1234\\777)"));
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->AsString(), "\n\r\t\b\f()\\\0\0\0S4\xFF"s);
  EXPECT_EQ(literal->StringMode, TPDFStringMode::smLiteral);
  auto* name = dynamic_cast<TPDFName*>(s.Decode("/A#20B"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Name(), "A B");
  EXPECT_FALSE(name->IsCommon());
  auto* big = dynamic_cast<TPDFNumeric*>(s.Decode("123456789012"));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->AsDouble(), 123456789012.0);
  auto* ref = dynamic_cast<TPDFIndRef*>(s.Decode("7 3 R"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ObjNum, 7);
  EXPECT_EQ(ref->GenNum, 3);
}

TEST(Parser, UnusedObjectsStayRegistered) {
  TPDFStructure s;
  s.Decode("<< /A >>");
  EXPECT_EQ(s.ObjectCount(), 2);  // the dictionary and the key without a value
  s.Decode(")");
  EXPECT_EQ(s.ObjectCount(), 3);  // a null
}

// Number tokens with a sign inside them or without a digit are damaged and
// counted, so that a loader can note the repair; signed numbers are not.
TEST(Parser, DamagedNumbersAreCounted) {
  const std::pair<const char*, int64_t> cases[] = {{"+-1", 1},
                                                   {"--1", 1},
                                                   {"1-2 3", 1},
                                                   {"+", 1},
                                                   {"-", 1},
                                                   {".", 1},
                                                   {"-.", 1},
                                                   {"+5", 0},
                                                   {"-.5", 0},
                                                   {"4.", 0},
                                                   {"+5 0 R", 0},
                                                   {"[1 + - 2 +-1 3]", 3},
                                                   {"<< /A --1 /B . >>", 2},
                                                   {"(+-1) /-1", 0}};
  for (const auto& [text, damaged] : cases) {
    TPDFStructure s;
    s.Decode(text);
    EXPECT_EQ(s.DamagedNumbers(), damaged) << text;
  }
}

TEST(Parser, LargeDictionariesKeepTheRepeatedKeyRule) {
  std::string text = "<<";
  for (int i = 0; i < 100; ++i) text += " /K"s + std::to_string(i) + " " + std::to_string(i);
  text += " /K5 555 /K99 999 >>";
  TPDFStructure s;
  auto* dict = dynamic_cast<TPDFDictionary*>(s.Decode(text));
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(dict->Count(), 100);
  EXPECT_EQ(dict->GetEntry(5).Key->Name(), "K5");
  EXPECT_EQ(dict->IntValue("K5"), 555);
  EXPECT_EQ(dict->GetEntry(99).Key->Name(), "K99");
  EXPECT_EQ(dict->IntValue("K99"), 999);
  EXPECT_EQ(dict->IntValue("K98"), 98);
}

TEST(Parser, ArraysOfReferencesReserveTheirSlots) {
  TPDFStructure s;
  std::string kids = "[";
  for (int i = 1; i <= 1000; ++i) kids += std::to_string(i) + " 0 R ";
  kids += "]";
  auto* array = dynamic_cast<TPDFArray*>(s.Decode(kids));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 1000);
  EXPECT_EQ(array->Reserved(), 0);  // filled without regrowth

  // A run of "R" bytes reserves no more than references could fit.
  const std::string hostile = "[1 0 R"s + std::string(1000000, 'R') + "]";
  auto* small = dynamic_cast<TPDFArray*>(s.Decode(hostile));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->Count(), 1);
  EXPECT_LE(small->Reserved(), 1000000 / 5 + 1);
}

// The fast number reader must give DecimalStrToFloat's values.
TEST(Parser, NumbersReadAsTheDecimalReaderDoes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> wholeDigits(0, 24), fractionDigits(0, 14), digit(0, 9), coin(0, 1), sign(0, 2);
  TPDFStructure s;
  for (int i = 0; i < 20000; ++i) {
    const char* const kSigns[] = {"", "-", "+"};
    std::string token = kSigns[sign(random)];
    const int whole = wholeDigits(random);
    for (int k = 0; k < whole; ++k) token += static_cast<char>('0' + digit(random));
    const bool point = coin(random);
    if (point) {
      token += '.';
      const int fraction = fractionDigits(random);
      for (int k = 0; k < fraction; ++k) token += static_cast<char>('0' + digit(random));
    }
    if (token.empty() || token == "-" || token == "+") continue;
    auto* number = dynamic_cast<TPDFNumeric*>(s.Decode(token));
    ASSERT_NE(number, nullptr) << token;
    if (token.front() == '+') token.erase(0, 1);  // "+" only says positive
    if (token.empty()) continue;
    std::string decimal = token;
    if (decimal.front() == '.') decimal = std::string(1, '0').append(decimal);
    if (decimal.back() == '.') decimal += "0";
    const double expected = !point && token.size() < 9 ? std::stoi(token) : DecimalStrToFloat(decimal);
    ASSERT_EQ(number->AsDouble(), expected) << token;
  }
}

// ---------------------------------------------------------- string decoders

// Literal-string bodies and their bytes, read the same way by the scanner
// and by DecodeString.
struct TLiteralCase {
  std::string Body, Expected;
};

const TLiteralCase kLiteralCases[] = {
    {"a\\qb", "aqb"},                      // the backslash of an unknown escape is dropped
    {"\\101\\0618", "A18"}, {"\\8", "8"},  // 8 and 9 are no octal digits
    {"\\777", "\xFF"},      {"\\1234", "S4"},   {"\\0", "\0"s},     {"\\n\\r\\t\\b\\f\\(\\)\\\\", "\n\r\t\b\f()\\"},
    {"a\\\nb", "ab"},       {"a\\\r\nb", "ab"}, {"a\\\rb", "ab"},   {"a\r\nb", "a\nb"},
    {"a\rb", "a\nb"},       {"a\nb", "a\nb"},   {"x(y)z", "x(y)z"}, {"", ""},
};

TEST(Parser, LiteralStringsReadTheSameInBothReaders) {
  TPDFStructure s;
  for (const TLiteralCase& c : kLiteralCases) {
    const std::string text = "("s + c.Body + ")";
    EXPECT_EQ(TPDFStructure::DecodeString(text), c.Expected) << text;
    auto* scanned = dynamic_cast<TPDFString*>(s.Decode(text));
    ASSERT_NE(scanned, nullptr) << text;
    EXPECT_EQ(scanned->AsString(), c.Expected) << text;
  }
  // DecodeString drops the outer bytes unchecked.
  EXPECT_EQ(TPDFStructure::DecodeString("(x\\)"), "x");
  EXPECT_EQ(TPDFStructure::DecodeString("(unbalanced("), "unbalanced");
  EXPECT_EQ(TPDFStructure::DecodeString("("), "");
  EXPECT_EQ(TPDFStructure::DecodeString(""), "");
}

TEST(Parser, DecodeHex) {
  const struct {
    std::string Source, Expected;
  } cases[] = {
      {"<48656C6C6F>", "Hello"},
      {"<48656c6c6f>", "Hello"},
      {"<41 42\n43>", "ABC"},
      {"<414>", "A@"},
      {"<4G41>", "\0A"s},  // a pair with a letter after F gives 0
      {"<4-1>", "A"},
      {"48656C6C6F", ""},
      {"<>", ""},
      {"<", ""},
      {"", ""},
      {"<41", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TPDFStructure::DecodeHex(c.Source), c.Expected) << c.Source;
  EXPECT_EQ(HexStringToBytes("<00ff>"), "\0\xFF"s);
}

// ----------------------------------------------------------- KillWhitespace

TEST(Parser, KillWhitespacePutsTokensOnLinesOfTheirOwn) {
  // Worked through the layout rules by hand: the blank after a token adds a
  // line end of its own, so empty lines are part of the layout.
  EXPECT_EQ(TPDFStructure::KillWhitespace("<< /Type /Page /Kids [ 3 0 R ] >>"),
            "<<\n\n/Type\n\n/Page\n\n/Kids\n\n\n[\n3\n0\nR\n]\n\n\n>>\n\n");
  EXPECT_EQ(TPDFStructure::KillWhitespace("<</A (x y) /B <41 42>>>"), "<<\n/A\n\n\n(x y)\n\n/B\n\n\n<4142>\n\n>>\n\n");
  // After the dictionary the rest, stream data included, is kept as it is.
  EXPECT_EQ(TPDFStructure::KillWhitespace("<< /Length 3 >> stream\nabc"), "<<\n\n/Length\n\n3\n\n>>\n\nstream\nabc\n");
}

// Re-laid-out text reads as the same object.
TEST(Parser, KillWhitespaceKeepsTheObject) {
  const std::string texts[] = {
      "<< /Type /Page /Kids [ 3 0 R 4 0 R ] /Count 2 >>",
      "<</A (x (y) \\) z)/B<41 42>/C[1 2[3]]/D<</E true>>>>",
      "<< /A 1 % comment\n /B /C#20D >>",
      "[ /A (b) <43> 4.5 null false << /K [ ] >> ]",
  };
  for (const std::string& text : texts) {
    TPDFStructure s;
    const std::string relaid = TPDFStructure::KillWhitespace(text);
    EXPECT_EQ(s.Decode(relaid)->Output(), s.Decode(text)->Output()) << relaid;
  }
}

// ------------------------------------------------------------ hostile input

TEST(ParserHostile, NestingStopsAtTheCap) {
  TPDFStructure s;
  int32_t length = 0;
  TPDFObject* obj = s.DecodeWithLength(std::string(100000, '['), length);
  // The array at the cap ends; the one around it reads on, so every "[" but
  // the last (which has no byte after it) is read, never deeper than the cap.
  EXPECT_EQ(length, 99999);
  int deepest = 0;
  std::vector<std::pair<TPDFObject*, int>> pending = {{obj, 1}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    auto* array = dynamic_cast<TPDFArray*>(item);
    ASSERT_NE(array, nullptr);
    deepest = std::max(deepest, depth);
    for (TPDFObject* child : array->Items) pending.emplace_back(child, depth + 1);
  }
  EXPECT_EQ(deepest, TPDFStructure::kMaxParseDepth);

  std::string dicts;
  for (int i = 0; i < 1000; ++i) dicts += "<</A ";
  TPDFStructure t;
  obj = t.Decode(dicts);
  int depth = 0;
  while (auto* dict = dynamic_cast<TPDFDictionary*>(obj)) {
    ++depth;
    obj = dict->FindValueByKeyName("A");
  }
  EXPECT_EQ(depth, TPDFStructure::kMaxParseDepth);  // the innermost one holds nothing

  // Nesting up to the cap reads completely and writes back the same.
  const std::string deep = std::string(TPDFStructure::kMaxParseDepth, '[') + std::string(256, ']');
  TPDFStructure u;
  obj = u.DecodeWithLength(deep, length);
  EXPECT_EQ(length, static_cast<int32_t>(deep.size()));
  TPDFStructure v;
  EXPECT_EQ(v.Decode(obj->Output())->Output(), obj->Output());
}

TEST(ParserHostile, UnterminatedAndHugeInputs) {
  const std::string tenMegabytes(10 << 20, '7');
  const struct {
    const char* Name;
    std::string Source;
  } cases[] = {
      {"open strings", std::string(1 << 20, '(')},
      {"open dictionaries", std::string(1 << 20, '<')},
      {"arrays of open strings",
       [] {
         std::string t;
         for (int i = 0; i < 100000; ++i) t += "[(";
         return t;
       }()},
      {"dictionaries of open strings",
       [] {
         std::string t;
         for (int i = 0; i < 100000; ++i) t += "<</A (";
         return t;
       }()},
      {"hex without end", "<"s + std::string(1 << 20, 'A')},
      {"digits", tenMegabytes},
      {"reference with huge numbers", tenMegabytes + " " + tenMegabytes + " R"},
      {"huge length", "<< /Length 99999999999999999999999999999 >>"},
      {"many keys",
       [] {
         std::string t = "<<";
         for (int i = 0; i < 200000; ++i) t += "/K"s + std::to_string(i) + " 1";
         return t;
       }()},
      {"exponent", "[1e400]"},
  };
  for (const auto& c : cases) {
    TPDFStructure s;
    int32_t length = 0;
    TPDFObject* obj = s.DecodeWithLength(c.Source, length);
    ASSERT_NE(obj, nullptr) << c.Name;
    EXPECT_GE(length, 0) << c.Name;
    EXPECT_LE(length, static_cast<int32_t>(c.Source.size())) << c.Name;
    obj->Output();
  }
  TPDFStructure s;
  auto* dict = dynamic_cast<TPDFDictionary*>(s.Decode("<< /Length 99999999999999999999999999999 >>"));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->IntValue("Length"), std::numeric_limits<int32_t>::max());
  auto* ref = dynamic_cast<TPDFIndRef*>(s.Decode(tenMegabytes + " " + tenMegabytes + " R"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->GenNum, std::numeric_limits<int32_t>::max());
}

// ---------------------------------------------------------------- round trip

// Random nested objects of every kind the parser reads.
class TObjectGenerator {
public:
  TObjectGenerator(TPDFStructure& owner, uint32_t seed) : FOwner(owner), FRandom(seed) {}

  TPDFObject* Make(int depth) {
    const int kind = Uniform(0, depth > 5 ? 6 : 8);
    switch (kind) {
      case 0:
        return FOwner.NewNull();
      case 1:
        return FOwner.NewBoolean(Uniform(0, 1) == 1);
      case 2:
        return FOwner.NewNumeric(Number());
      case 3:
        return FOwner.NewName(NameBytes(12));
      case 4:
        return FOwner.NewString(Bytes(40), Uniform(0, 1) ? TPDFStringMode::smHex : TPDFStringMode::smLiteral);
      case 5:
        return FOwner.NewIndirectRef(Uniform(-5, 100000), Uniform(0, 65535));
      case 6:
        return FOwner.NewNumeric(Uniform(-100000, 100000));
      case 7: {
        TPDFArray* array = FOwner.NewArray();
        const int count = Uniform(0, 40);
        for (int i = 0; i < count; ++i) array->Add(Make(depth + 1));
        return array;
      }
      default: {
        TPDFDictionary* dict = FOwner.NewDictionary();
        const int count = Uniform(0, 12);
        for (int i = 0; i < count; ++i) dict->Add(NameBytes(10), Make(depth + 1));
        return dict;
      }
    }
  }

private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }

  // Values that the writer's decimals hold exactly, at every scale.
  double Number() {
    const double value = Uniform(-2000000, 2000000) / std::pow(10.0, Uniform(0, FOwner.PDFPrecNum));
    return std::stod(FloatToText(value));
  }
  std::string FloatToText(double value) { return FOwner.NewNumeric(value)->Output(); }

  // Mostly printable, with every byte value possible.
  std::string Bytes(int maxLength) {
    std::string bytes;
    const int length = Uniform(0, maxLength);
    for (int i = 0; i < length; ++i)
      bytes += static_cast<char>(Uniform(0, 3) == 0 ? Uniform(0, 255) : Uniform(32, 126));
    return bytes;
  }
  // Names never hold NUL: the writer leaves it out.
  std::string NameBytes(int maxLength) {
    std::string bytes = Bytes(maxLength);
    std::erase(bytes, '\0');
    return bytes;
  }

  TPDFStructure& FOwner;
  std::mt19937 FRandom;
};

bool SameValue(const TPDFObject* a, const TPDFObject* b) {
  if (!a || !b || a->SpyType != b->SpyType) return false;
  if (auto* x = dynamic_cast<const TPDFNumeric*>(a)) {
    // The texts are compared exactly elsewhere; the values may differ in the last place.
    const double u = x->AsDouble(), v = static_cast<const TPDFNumeric*>(b)->AsDouble();
    return std::fabs(u - v) <= 1e-12 * std::max(1.0, std::fabs(u));
  }
  if (auto* x = dynamic_cast<const TPDFName*>(a)) return x->Name() == static_cast<const TPDFName*>(b)->Name();
  if (auto* x = dynamic_cast<const TPDFString*>(a)) {
    auto* y = static_cast<const TPDFString*>(b);
    return x->AsString() == y->AsString() && x->StringMode == y->StringMode;
  }
  if (auto* x = dynamic_cast<const TPDFBoolean*>(a))
    return x->AsBoolean() == static_cast<const TPDFBoolean*>(b)->AsBoolean();
  if (auto* x = dynamic_cast<const TPDFIndRef*>(a)) {
    auto* y = static_cast<const TPDFIndRef*>(b);
    return x->ObjNum == y->ObjNum && x->GenNum == y->GenNum;
  }
  if (auto* x = dynamic_cast<const TPDFArray*>(a)) {
    auto* y = static_cast<const TPDFArray*>(b);
    if (x->Count() != y->Count()) return false;
    for (int32_t i = 0; i < x->Count(); ++i)
      if (!SameValue(x->GetItem(i), y->GetItem(i))) return false;
    return true;
  }
  if (auto* x = dynamic_cast<const TPDFDictionary*>(a)) {
    auto* y = static_cast<const TPDFDictionary*>(b);
    if (x->Count() != y->Count()) return false;
    for (int32_t i = 0; i < x->Count(); ++i) {
      if (x->GetEntry(i).Key->Name() != y->GetEntry(i).Key->Name()) return false;
      if (!SameValue(x->GetEntry(i).Value, y->GetEntry(i).Value)) return false;
    }
    return true;
  }
  return true;  // null
}

TEST(ParserRoundTrip, WriteParseWriteIsTheIdentity) {
  for (int precision : {2, 4, 8}) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      TPDFStructure source;
      source.SetPDFPrecNum(precision);
      TObjectGenerator generator(source, seed * 7919 + static_cast<uint32_t>(precision));
      TPDFObject* original = generator.Make(0);
      const std::string text = original->Output();

      TPDFStructure target;
      target.SetPDFPrecNum(precision);
      int32_t length = 0;
      TPDFObject* parsed = target.DecodeWithLength(text, length);
      ASSERT_EQ(parsed->Output(), text) << "seed " << seed;
      // Everything but the line end after a dictionary is read.
      ASSERT_EQ(length, static_cast<int32_t>(text.find_last_not_of('\n') + 1)) << "seed " << seed;
      ASSERT_TRUE(SameValue(original, parsed)) << "seed " << seed << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace folio::pdf

// The ASCII85 and ASCIIHex decoders against Python's base64 module, qpdf and
// mutool, and the cases the text rules decide.
#include "pdf/core/ASCII85.h"

#include <gtest/gtest.h>

#include "tests/pdf/core/FilterFixtures.h"

namespace folio::pdf {
namespace {

using folio::test::BuildPdfWithStreams;
using folio::test::QpdfStreamData;
using folio::test::RandomBytes;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TStreamFixture;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Bytes with runs of zeros, so that the encoder writes "z".
std::string BytesWithZeroGroups(size_t n, uint32_t seed) {
  std::string data = RandomBytes(n, seed);
  // The step of 12 keeps the zeros on 4-byte group boundaries: two zero groups, then one random
  // group. Only whole runs of 8 are placed, so fewer than 8 bytes stay random.
  for (size_t i = 0; i + 8 <= n; i += 12) data.replace(i, 8, 8, '\0');
  return data;
}

TEST(ASCII85, TextOfPythonsEncoderDecodesLikeQpdf) {
  REQUIRE_TOOL("/usr/bin/python3");
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  std::vector<std::string> inputs;
  // Lengths 0 to 13 cover the empty input and each possible size of the final group, several times
  // over.
  for (size_t n = 0; n <= 13; ++n) inputs.push_back(BytesWithZeroGroups(n, uint32_t(n + 1)));
  inputs.push_back(BytesWithZeroGroups(5000, 99));
  // Seven bytes of 0xFF make one full group of the largest value and a final group of three bytes.
  inputs.push_back(std::string(4, '\xFF') + std::string(3, '\xFF'));
  for (size_t i = 0; i < inputs.size(); ++i) WriteFileBytes(dir / ("in" + std::to_string(i)), inputs[i]);
  // Adobe framing "<~ ... ~>", lines of 30 characters.
  const std::string script =
      "import base64,sys,os\n"
      "d=sys.argv[1]\n"
      "for i in range(int(sys.argv[2])):\n"
      "  data=open(os.path.join(d,'in%d'%i),'rb').read()\n"
      "  open(os.path.join(d,'out%d'%i),'wb').write(base64.a85encode(data,adobe=True,wrapcol=30))\n";
  WriteFileBytes(dir / "a85.py", script);
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + ShellQuote((dir / "a85.py").string()) + " " +
                       ShellQuote(dir.Path().string()) + " " + std::to_string(inputs.size()))
                .ExitCode,
            0);

  std::vector<TStreamFixture> streams;
  bool sawZ = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string text = ReadFileBytes(dir / ("out" + std::to_string(i)));
    ASSERT_EQ(text.substr(0, 2), "<~");
    text.erase(0, 2);  // the stream data start after the opening mark
    // Remembers whether the encoder wrote a "z" at all. Without that the test could pass and leave
    // the short form for four zero bytes untried.
    sawZ = sawZ || text.find('z') != std::string::npos;
    EXPECT_EQ(ASCII85DecodeString(text), inputs[i]) << "input " << i;
    streams.push_back({"/Filter /ASCII85Decode", text});
  }
  EXPECT_TRUE(sawZ);
  WriteFileBytes(dir / "a85.pdf", BuildPdfWithStreams(streams));
  // Stream i is object i + 3 in the built file, and the last argument asks qpdf for the decoded
  // data. This confirms that the text is valid for another reader as well.
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(QpdfStreamData(dir / "a85.pdf", int(i) + 3, true), inputs[i]) << "input " << i;
}

struct TTextCase {
  const char* Name;
  std::string Text;
  std::string Expected;
};

TEST(ASCII85, Cases) {
  // Five characters are base-85 digits counted from "!": "87cUR" is 23, 22, 66, 52, 49, which
  // gives 0x48656C6C, "Hell". A short final group is filled up with "u" and loses one byte per
  // missing character, so "87" gives "H". "uuuuu" would be 85^5 - 1, more than 32 bits hold.
  // Expected values with zero bytes need an explicit length, because a plain literal would end at
  // the first zero.
  const TTextCase cases[] = {
      {"a full group", "87cUR~>", "Hell"},
      {"z inside the text", "87cURz87cUR~>", std::string("Hell\0\0\0\0Hell", 12)},
      {"z alone", "z~>", std::string(4, '\0')},
      {"a final group of two characters gives one byte", "87cUR87~>", "HellH"},
      {"a final group of one character adds nothing", "87cURA~>", "Hell"},
      {"white space and other characters are dropped", " 87c\tU\r\nR{|}vwxy ~>", "Hell"},
      {"text after the end mark is ignored", "87cUR~>87cUR~", "Hell"},
      {"the first end mark ends the data", "87cUR~>87cUR~>", "Hell"},
      {"an end mark split by a blank still ends the text", "87cUR~ >", "Hell"},
      {"text without the end mark is not decoded", "87cUR", ""},
      {"a lone tilde is no end mark", "87cUR~", ""},
      {"a group beyond 2^32 - 1 gives four zero bytes", "uuuuu87cUR~>", std::string("\0\0\0\0Hell", 8)},
      {"the largest group", "s8W-!~>", "\xFF\xFF\xFF\xFF"},
      {"three bytes of 0xFF", "s8W*~>", "\xFF\xFF\xFF"},
      {"only the end mark", "~>", ""},
      {"empty text", "", ""},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both sides are compared in hexadecimal so that zero and control bytes show up in a failure
    // message.
    EXPECT_EQ(folio::test::HexOf(ASCII85DecodeString(c.Text)), folio::test::HexOf(c.Expected));
  }
}

TEST(ASCIIHex, Cases) {
  // Unlike ASCII85, text without its end mark is still decoded here. In "486>" the lone 6 becomes
  // 0x60, a backquote. In "4G41>" the pair 4G counts as one zero byte and the next pair still
  // starts at the right place.
  const TTextCase cases[] = {
      {"upper case", "48656C6C6F>", "Hello"},
      {"lower case", "48656c6c6f>", "Hello"},
      {"white space is dropped", "48 65\n6C\t6C\r6F >", "Hello"},
      {"an odd count gets a trailing 0", "486>", "H`"},
      {"no end mark", "4865", "He"},
      {"data after the end mark are ignored", "4865>4142", "He"},
      {"a pair with a letter beyond F gives 0", "4G41>", std::string("\0A", 2)},
      {"other bytes are dropped", "4!8~", "H"},
      {"only the end mark", ">", ""},
      {"empty", "", ""},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(folio::test::HexOf(ASCIIHexDecodeString(c.Text)), folio::test::HexOf(c.Expected));
  }
}

TEST(ASCIIHex, StreamsOfMutoolDecodeLikeQpdf) {
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("qpdf");
  TTempDir dir;
  const std::vector<std::string> inputs = {RandomBytes(100, 61), RandomBytes(3001, 62), std::string("\x00\xFF", 2)};
  std::vector<TStreamFixture> streams;
  // The streams go in without a filter, so the hexadecimal form in the next file is mutool's own
  // work.
  for (const std::string& input : inputs) streams.push_back({"", input});
  WriteFileBytes(dir / "plain.pdf", BuildPdfWithStreams(streams));
  ASSERT_EQ(RunCommand("mutool clean -a " + ShellQuote((dir / "plain.pdf").string()) + " " +
                       ShellQuote((dir / "hex.pdf").string()))
                .ExitCode,
            0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int obj = int(i) + 3;
    // Makes sure mutool really wrote this stream in hexadecimal; otherwise the decoder would be
    // given other data.
    ASSERT_NE(folio::test::QpdfStreamDict(dir / "hex.pdf", obj).find("/ASCIIHexDecode"), std::string::npos);
    // With false as last argument qpdf hands out the stored bytes, which our decoder then reads.
    // With true it decodes them itself, as a cross-check of the same stream.
    const std::string raw = QpdfStreamData(dir / "hex.pdf", obj, false);
    EXPECT_EQ(ASCIIHexDecodeString(raw), inputs[i]);
    EXPECT_EQ(QpdfStreamData(dir / "hex.pdf", obj, true), inputs[i]);
  }
}

}  // namespace
}  // namespace folio::pdf

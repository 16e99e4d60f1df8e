// The decode chain of a stream: filter lists, parameters, abbreviations and
// failures, and every stream of files made by qpdf, mutool and by hand
// decoded byte for byte as qpdf decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "pdf/core/DecodeChain.h"
#include "pdf/core/Flate.h"
#include "pdf/core/Structure.h"
#include "tests/pdf/core/FilterFixtures.h"

namespace folio::pdf {
namespace {

using folio::test::BuildPdfWithStreams;
using folio::test::Cat;
using folio::test::CompressibleBytes;
using folio::test::HexOf;
using folio::test::LZWEncode;
using folio::test::QpdfStreamData;
using folio::test::RandomBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TStreamFixture;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using folio::test::ZlibCompress;

// GoogleTest builds a new fixture for each test, so object numbers set in one test are unknown to
// the next. Entries written as text go through FStructure's own parser, and any reference inside
// them comes back to the lookup hook, which answers from FIndirect.
class DecodeChain : public ::testing::Test {
protected:
  DecodeChain() {
    // The map is consulted when a reference is looked up, so an object counts from the moment it
    // is set. A number that was never set gives nullptr, which is what the case with "/Filter 99 0
    // R" relies on. The third argument is ignored: references are told apart by object number
    // alone.
    FStructure.OnIndObjLookup = [this](TObject*, int32_t objNum, int32_t, TPDFObject*& obj) {
      const auto found = FIndirect.find(objNum);
      obj = found == FIndirect.end() ? nullptr : found->second;
    };
  }

  // A stream with the dictionary parsed from "<< Entries >>".
  TPDFStream* Stream(const std::string& entries, std::string data) {
    // Empty entries still give a well-formed empty dictionary, which is how the tests describe a
    // stream without filters.
    std::string text = "<< ";
    text += entries;
    text += " >>";
    auto* dict = dynamic_cast<TPDFDictionary*>(FStructure.Decode(text));
    EXPECT_NE(dict, nullptr) << text;
    // EXPECT_NE records the failure but does not return, so an empty dictionary takes the place of
    // the null pointer and the test ends with a message rather than a crash.
    if (!dict) dict = FStructure.NewDictionary();
    return FStructure.NewStreamWithDict(std::move(data), dict);
  }

  // Each call builds a new stream, so no result of an earlier decode can slip into the next
  // comparison.
  std::string Decoded(const std::string& entries, std::string data) {
    return Stream(entries, std::move(data))->GetDecodedStream();
  }

  // Object N for references of the dictionaries parsed later.
  void SetIndirect(int32_t objNum, const std::string& text) { FIndirect[objNum] = FStructure.Decode(text); }

  // Every stream object of a file: our decoding of qpdf's raw data under
  // qpdf's dictionary equals qpdf's decoding. Answers the dictionaries.
  std::string CompareEveryStream(const std::filesystem::path& file) {
    // Works from qpdf's listing of the file: pick the objects stored directly, keep those that are
    // streams, cut out their dictionary text, then decode qpdf's raw data under that text. The
    // returned text lets the caller check that the filters it meant to test did occur, since a
    // file without streams would pass with nothing compared.
    std::string dicts;
    const auto xref = RunCommand("qpdf --show-xref " + ShellQuote(file.string()));
    EXPECT_EQ(xref.ExitCode, 0);
    std::istringstream lines(xref.Output);
    for (std::string line; std::getline(lines, line);) {
      // Objects packed inside an object stream are listed as "compressed", which does not contain
      // the word sought here. Nothing is lost by passing over them, because PDF does not allow a
      // stream object inside an object stream.
      if (line.find("uncompressed") == std::string::npos) continue;
      // A line starts with number and generation, as in "12/0: ...", and stoi stops at the slash,
      // giving 12.
      const int obj = std::stoi(line);
      const auto shown = RunCommand("qpdf --show-object=" + std::to_string(obj) + " " + ShellQuote(file.string()));
      // With a start position of 0, rfind can only match at the very beginning, so this is a
      // prefix test. Pages, catalogs and other plain objects are skipped here.
      if (shown.Output.rfind("Object is stream", 0) != 0) continue;
      // The first opening mark and the last closing mark keep nested dictionaries whole: from "<<
      // /DecodeParms << /Columns 4 >> >>" everything between the outer pair remains. Both marks
      // are dropped because Stream adds its own.
      const size_t open = shown.Output.find("<<"), close = shown.Output.rfind(">>");
      if (open == std::string::npos || close == std::string::npos) continue;
      const std::string entries = shown.Output.substr(open + 2, close - open - 2);
      SCOPED_TRACE(entries);
      EXPECT_TRUE(
          folio::test::SameBytes(Decoded(entries, QpdfStreamData(file, obj, false)), QpdfStreamData(file, obj, true)));
      dicts += entries;
    }
    return dicts;
  }

  // Parses the dictionary texts and makes the streams. References in them are resolved through the
  // hook set in the constructor.
  TPDFStructure FStructure;
  // Plain pointers to the objects FStructure.Decode returned; nothing in the fixture deletes them.
  std::map<int32_t, TPDFObject*> FIndirect;
};

// PNG rows with the Up filter, as the cross-reference streams carry them.
std::string PNGUpRows(const std::string& data, size_t columns) {
  // The data must be whole rows, since the inner loop runs over all columns without checking the
  // end. Each row gets the tag 2 and then its differences from the row above, modulo 256; the
  // first row is taken against zeros. With 4 columns, 01 02 03 04 11 22 33 44 becomes 02 01 02 03
  // 04 02 10 20 30 40.
  std::string out;
  for (size_t start = 0; start < data.size(); start += columns) {
    out += '\x02';
    for (size_t i = start; i < start + columns; ++i)
      out += static_cast<char>(data[i] - (start >= columns ? data[i - columns] : 0));
  }
  return out;
}

// Script and input travel through files, so binary input and quotes in the script never meet the
// shell. Every call overwrites the same two files in the directory, which is fine as long as calls
// sharing a directory run one after another.
std::string Python(const std::string& script, const std::string& input, const TTempDir& dir) {
  WriteFileBytes(dir / "script.py", script);
  WriteFileBytes(dir / "script.in", input);
  const auto run = RunCommand("/usr/bin/python3 " + ShellQuote((dir / "script.py").string()) + " < " +
                              ShellQuote((dir / "script.in").string()));
  EXPECT_EQ(run.ExitCode, 0);
  return run.Output;
}

// Both decoders get the same dictionary and the same encoded bytes, ours directly and qpdf through
// a file. The ASCII encodings come from Python, so they do not depend on any encoder of the tests.
TEST_F(DecodeChain, HandMadeStreamsDecodeLikeQpdf) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("/usr/bin/python3");
  TTempDir dir;
  const std::string text = CompressibleBytes(20000, 71);
  const std::string table = RandomBytes(4 * 300, 72);  // 300 rows of 4 bytes
  // With adobe=True Python frames the text as "<~ ... ~>". The slice drops the opening mark, which
  // PDF data do not carry, and keeps the end mark. Wrapping at 72 columns puts line breaks inside
  // the data, so the decoder has to skip them.
  const std::string ascii85Of =
      "import "
      "base64,sys\nsys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(),adobe=True,wrapcol=72)[2:])\n";
  // Puts a space after each 60 digits, so white space between digits is covered too, and closes
  // with the end mark '>'.
  const std::string hexOf =
      "import sys\nd=sys.stdin.buffer.read().hex().upper()\nprint(' '.join(d[i:i+60] for i in "
      "range(0,len(d),60))+'>',end='')\n";
  folio::test::TLZWEncodeOptions late;
  late.EarlyChange = false;

  // The 1200 random bytes serve several row shapes: 300 rows of 4, 4 rows of 300 (100 pixels of 3
  // colours), and rows of two 16-bit samples. For predictor 2 they are encoded as they are,
  // because any bytes are valid differences; the PNG predictor needs its row tags first.
  const std::vector<TStreamFixture> streams = {
      {"/Filter /FlateDecode", ZlibCompress(text)},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", ZlibCompress(PNGUpRows(table, 4))},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 100 >>", ZlibCompress(table)},
      {"/Filter /LZWDecode", LZWEncode(text)},
      {"/Filter /LZWDecode /DecodeParms << /EarlyChange 1 >>", LZWEncode(text)},
      {"/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", LZWEncode(text, late)},
      {"/Filter /LZWDecode /DecodeParms << /Predictor 12 /Columns 4 >>", LZWEncode(PNGUpRows(table, 4))},
      {"/Filter /LZWDecode /DecodeParms << /Predictor 2 /BitsPerComponent 16 /Columns 2 >>", LZWEncode(table)},
      {"/Filter /ASCII85Decode", Python(ascii85Of, text, dir)},
      {"/Filter /ASCIIHexDecode", Python(hexOf, table, dir)},
      {"/Filter [ /ASCII85Decode /FlateDecode ]", Python(ascii85Of, ZlibCompress(text), dir)},
      {"/Filter [ /ASCIIHexDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 4 >> ]",
       Python(hexOf, ZlibCompress(PNGUpRows(table, 4)), dir)},
      {"/Filter [ /FlateDecode /LZWDecode ] /DecodeParms [ << >> << /EarlyChange 0 >> ]",
       ZlibCompress(LZWEncode(text, late))},
      {"/Filter [ /FlateDecode ]", ZlibCompress(table)},
      {"", table},
  };
  WriteFileBytes(dir / "chain.pdf", BuildPdfWithStreams(streams));
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(streams[i].Dict);
    const std::string ours = Decoded(streams[i].Dict, streams[i].Data);
    // Two empty results would compare equal, so an empty decode is ruled out separately.
    EXPECT_FALSE(ours.empty());
    // The catalog and the page tree are objects 1 and 2, so stream i is object i + 3.
    EXPECT_TRUE(folio::test::SameBytes(ours, QpdfStreamData(dir / "chain.pdf", int(i) + 3, true)));
  }
}

// Three pages of text for the tools to rewrite.
std::string SourceDocument() {
  // Object numbers follow from the order of this list: 1 and 2 here, the contents at 3 to 5, the
  // pages at 6 to 8. The Kids array and the Contents references are written to match, so an object
  // added in between means renumbering both.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [6 0 R 7 0 R 8 0 R] /Count 3 /MediaBox [0 0 612 792] >>"};
  // The page number is also the seed, so the three contents differ but are the same on every run.
  for (int page = 1; page <= 3; ++page)
    bodies.push_back(folio::test::HandMadeStream("", "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(page) +
                                                         ") Tj ET\n" + CompressibleBytes(2000, uint32_t(page))));
  // Page 1 points to object 3, page 2 to 4 and page 3 to 5.
  for (int page = 1; page <= 3; ++page)
    bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 2) + " 0 R >>");
  return folio::test::HandMadePDF(bodies, {}, "1.5");
}

TEST_F(DecodeChain, EveryStreamOfQpdfAndMutoolOutputDecodesLikeQpdf) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  TTempDir dir;
  WriteFileBytes(dir / "source.pdf", SourceDocument());
  const std::string source = ShellQuote((dir / "source.pdf").string());
  // Generating object streams makes qpdf write a cross-reference stream as well, which adds two
  // kinds of stream that the source does not have. The commands are asserted, since the
  // comparisons below mean nothing without their output files.
  ASSERT_EQ(RunCommand("qpdf --object-streams=generate --compress-streams=y " + source + " " +
                       ShellQuote((dir / "qpdf.pdf").string()))
                .ExitCode,
            0);
  // Option a asks mutool for ASCII hexadecimal streams; adding z in the next command deflates them
  // first, which gives the two-filter chain.
  ASSERT_EQ(RunCommand("mutool clean -a " + source + " " + ShellQuote((dir / "hex.pdf").string())).ExitCode, 0);
  ASSERT_EQ(RunCommand("mutool clean -az " + source + " " + ShellQuote((dir / "hexflate.pdf").string())).ExitCode, 0);

  // The searches in the returned dictionaries guard against a tool that writes its files
  // differently: the comparison would still succeed, but no longer on the filters this test is
  // for.
  const std::string fromQpdf = CompareEveryStream(dir / "qpdf.pdf");
  EXPECT_NE(fromQpdf.find("/Predictor 12"), std::string::npos);  // the cross-reference stream
  EXPECT_NE(fromQpdf.find("/ObjStm"), std::string::npos);
  EXPECT_NE(CompareEveryStream(dir / "hex.pdf").find("/ASCIIHexDecode"), std::string::npos);
  EXPECT_NE(CompareEveryStream(dir / "hexflate.pdf").find("[ /ASCIIHexDecode /FlateDecode ]"), std::string::npos);
}

// Data and Expected are strings with a length, not C strings, because many of them hold zero
// bytes.
struct TChainCase {
  const char* Name;
  std::string Entries;
  std::string Data;
  std::string Expected;
};

// A table of dictionary entries, stored data and the bytes they must give. Most cases fix how odd
// or missing entries are read, so a change in one of them is a change of behaviour for existing
// files.
TEST_F(DecodeChain, Cases) {
  const std::string text = "Some text of a stream.";
  const std::string flate = ZlibCompress(text);
  // Two PNG rows of four bytes, each behind the Up tag 2. The second adds to the first: 10+01,
  // 20+02, 30+03 and 40+04 give the 11 22 33 44 of the decoded form. The explicit lengths of both
  // strings must match their literals.
  const std::string rows = std::string("\x02\x01\x02\x03\x04\x02\x10\x20\x30\x40", 10);
  const std::string upDecoded = std::string("\x01\x02\x03\x04\x11\x22\x33\x44", 8);
  const std::string a85 = "87cUR~>";  // "Hell"
  std::string flatePadded = flate;    // whole rows of 4; zlib ignores what follows its end
  // Rounds up to a multiple of 4, for instance 30 to 32, because PNGUpRows takes whole rows only.
  flatePadded.resize((flate.size() + 3) / 4 * 4, '\0');
  size_t split = 0;
  std::string corrupt = folio::test::DeflateInTwoParts(text, "and more of it", split);
  // The full flush ends on a byte boundary, so this byte begins the next deflate block. Its low
  // three bits are then 111: a last block of the reserved type 3, which inflate refuses.
  // Everything before it is still complete and decodes to the text.
  corrupt[split] = '\xFF';

  // The three objects must exist before the loop below, where the entries are parsed and decoded.
  // Object 12 is used together with 11, so both the filter array and an item of the parameter
  // array are references in one case.
  SetIndirect(10, "/FlateDecode");
  SetIndirect(11, "<< /Predictor 12 /Columns 4 >>");
  SetIndirect(12, "[ /FlateDecode ]");

  // Where a parameter is unusable, the expected bytes show what is taken instead. Columns given as
  // a string count as 1, so 02 05 02 07 is two rows of one byte: 05, then 07+05 = 0C. A predictor
  // that is a name, zero columns or 7 bits a component leave the inflated bytes as they are, tags
  // included.
  const TChainCase cases[] = {
      {"no filter", "", "raw bytes", "raw bytes"},
      {"an empty filter array", "/Filter [ ]", "raw bytes", "raw bytes"},
      {"a filter array without names", "/Filter [ 1 (FlateDecode) ]", "raw bytes", "raw bytes"},
      {"a filter that is no name", "/Filter (FlateDecode)", flate, flate},
      {"DCTDecode passes the data", "/Filter /DCTDecode", "\xFF\xD8\xFF\xE0 jpeg", "\xFF\xD8\xFF\xE0 jpeg"},
      {"the AHx abbreviation is not decoded", "/Filter /AHx", "414243>", "414243>"},
      {"the LZW abbreviation is not decoded", "/Filter /LZW", "data", "data"},
      {"RunLengthDecode passes the data", "/Filter /RunLengthDecode", "\x02xyz\x80", "\x02xyz\x80"},
      {"names are case-sensitive", "/Filter /flatedecode", flate, flate},
      {"the Fl abbreviation", "/Filter /Fl", flate, text},
      {"the A85 abbreviation", "/Filter /A85", a85, "Hell"},
      {"ASCIIHex first, then Flate", "/Filter [ /ASCIIHexDecode /FlateDecode ]", HexOf(flate) + ">", text},
      {"an unknown filter in the middle", "/Filter [ /ASCIIHexDecode /Foo /A85 ]", HexOf(a85), "Hell"},
      {"Flate with a predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", ZlibCompress(rows),
       upDecoded},
      {"a single dictionary belongs to the first filter",
       "/Filter [ /FlateDecode /FlateDecode ] /DecodeParms << /Predictor 12 /Columns 4 >>",
       ZlibCompress(PNGUpRows(flatePadded, 4)), text},
      {"a dictionary item belongs to its filter",
       "/Filter [ /FlateDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 4 >> ]",
       ZlibCompress(ZlibCompress(rows)), upDecoded},
      {"a parameter array shorter than the filters",
       "/Filter [ /FlateDecode /FlateDecode ] /DecodeParms [ << /Predictor 1 >> ]", ZlibCompress(flate), text},
      {"DP when DecodeParms is absent", "/Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >>", ZlibCompress(rows),
       upDecoded},
      {"DecodeParms before DP",
       "/Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >> /DecodeParms << /Predictor 1 >>", ZlibCompress(rows),
       rows},
      {"a predictor that is no number", "/Filter /FlateDecode /DecodeParms << /Predictor /Up /Columns 4 >>",
       ZlibCompress(rows), rows},
      {"columns that are no number", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns (4) >>",
       ZlibCompress(std::string("\x02\x05\x02\x07", 4)), "\x05\x0C"},
      {"a predictor given as a real", "/Filter /FlateDecode /DecodeParms << /Predictor 11.6 /Columns 4 >>",
       ZlibCompress(rows), upDecoded},
      {"zero columns mean no predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 0 >>",
       ZlibCompress(rows), rows},
      {"impossible bits mean no predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /BitsPerComponent 7 >>",
       ZlibCompress(rows), rows},
      {"huge columns and colours",
       "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 2147483647 /Colors "
       "2147483647 /BitsPerComponent 16 >>",
       ZlibCompress(rows), ""},
      {"Flate data corrupt in the middle", "/Filter /FlateDecode", corrupt, text},
      {"Flate data that are no Flate data", "/Filter /FlateDecode", "plain text", ""},
      {"a filter by reference", "/Filter 10 0 R", flate, text},
      {"a filter array by reference", "/Filter 12 0 R /DecodeParms [ 11 0 R ]", ZlibCompress(rows), upDecoded},
      {"parameters by reference", "/Filter /FlateDecode /DecodeParms 11 0 R", ZlibCompress(rows), upDecoded},
      {"a filter name by reference inside the array", "/Filter [ 10 0 R ]", flate, text},
      {"a reference to nothing", "/Filter 99 0 R", flate, flate},
      {"LZW without parameters changes early", "/Filter /LZWDecode", LZWEncode(CompressibleBytes(3000, 81)),
       CompressibleBytes(3000, 81)},
      {"LZW EarlyChange that is no number changes early", "/Filter /LZWDecode /DecodeParms << /EarlyChange /No >>",
       LZWEncode(CompressibleBytes(3000, 81)), CompressibleBytes(3000, 81)},
  };
  for (const TChainCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Compared as hexadecimal, so a failure prints readable digits for binary data and zero bytes
    // show up.
    EXPECT_EQ(HexOf(Decoded(c.Entries, c.Data)), HexOf(c.Expected));
  }
}

TEST_F(DecodeChain, EarlyChangeIsOnlyTheNumberOne) {
  // The two settings differ only in when the code width grows, so the input has to be long enough
  // to fill the nine-bit codes; a short one would decode alike under both.
  const std::string input = CompressibleBytes(5000, 91);
  folio::test::TLZWEncodeOptions late;
  late.EarlyChange = false;
  const std::string early = LZWEncode(input), notEarly = LZWEncode(input, late);
  // A name or a string is no number and counts as the default, which is 1. That is why /Yes and
  // (1) stand beside 1 and 1.0.
  for (const char* value : {"1", "1.0", "/Yes", "(1)"})
    EXPECT_EQ(Decoded(std::string("/Filter /LZWDecode /DecodeParms << /EarlyChange ") + value + " >>", early), input)
        << value;
  // Any other number means a late change, even 2 and -1, so these are decoded from the late
  // encoding.
  for (const char* value : {"0", "2", "-1"})
    EXPECT_EQ(Decoded(std::string("/Filter /LZWDecode /DecodeParms << /EarlyChange ") + value + " >>", notEarly), input)
        << value;
}

TEST_F(DecodeChain, StoredDataStayAsTheyAre) {
  const std::string flate = ZlibCompress("contents");
  TPDFStream* stream = Stream("/Filter /FlateDecode", flate);
  EXPECT_EQ(stream->GetDecodedStream(), "contents");
  // Asked twice on purpose: if the first call replaced the stored data by the decoded text, the
  // second would try to inflate "contents".
  EXPECT_EQ(stream->GetDecodedStream(), "contents");
  EXPECT_EQ(stream->Stream(), flate);
}

TEST_F(DecodeChain, TextStreamsReadAsPDFTextStrings) {
  // The bytes FE FF mark UTF-16BE; 00 48, 00 69 and 20 AC are then H, i and the euro sign. The
  // length 8 is given because the literal contains zero bytes.
  EXPECT_EQ(Stream("/Filter /FlateDecode", ZlibCompress(std::string("\xFE\xFF\x00H\x00i\x20\xAC", 8)))
                ->GetDecodedTextStream(),
            u"Hi\u20AC");
  // Without the mark the bytes are PDFDocEncoding, where 80 is the bullet and 92 the trade mark
  // sign, unlike in Latin-1.
  EXPECT_EQ(Stream("/Filter /ASCIIHexDecode", "48698092>")->GetDecodedTextStream(), u"Hi\u2022\u2122");
  EXPECT_EQ(Stream("", "")->GetDecodedTextStream(), u"");
}

TEST_F(DecodeChain, ABombGivesAnEmptyStream) {
  std::string packed;
  {
    // The inner block frees the 32 MiB of zeros before any decoding starts; only the small packed
    // form is kept.
    const std::string zeros(32 << 20, '\0');
    packed = ZlibCompress(zeros, 9);
  }
  const uint64_t old = DecodedSizeLimit();
  // The cap of 8 MiB lies below both inputs, 32 MiB for Flate and 9 MiB for LZW. It is a setting
  // shared by all decoders, so it has to be put back before the test ends.
  SetDecodedSizeLimit(8 << 20);
  EXPECT_EQ(Decoded("/Filter /FlateDecode", packed), "");
  EXPECT_EQ(Decoded("/Filter /LZWDecode", LZWEncode(std::string(9 << 20, '\0'))), "");
  SetDecodedSizeLimit(old);
  // The same data under the old cap decode whole, which shows that the empty results came from the
  // cap and not from the data. The default cap must therefore be at least 32 MiB.
  EXPECT_EQ(Decoded("/Filter /FlateDecode", packed).size(), size_t{32} << 20);
}

// Needed is the number of bytes asked for and may exceed what the data hold. Expected is the
// lenient answer; the test derives the strict one from the entries.
struct TPrefixCase {
  const char* Name;
  std::string Entries;
  std::string Data;
  uint64_t Needed;
  std::string Expected;
};

TEST_F(DecodeChain, APrefixStopsWhereTheReadingDoes) {
  const std::string text = CompressibleBytes(20000, 74);
  const std::string rows = std::string("\x02\x01\x02\x03\x04\x02\x10\x20\x30\x40", 10);
  const std::string upDecoded = std::string("\x01\x02\x03\x04\x11\x22\x33\x44", 8);
  // In the predictor case 6 bytes are asked of rows of 4, so two rows are undone and the 8 bytes
  // cut to 6. Asking 1 MiB of 20000 bytes is no failure: all of them are returned.
  const TPrefixCase cases[] = {
      {"the last step stops at what is read", "/Filter /FlateDecode", ZlibCompress(text), 100, text.substr(0, 100)},
      {"LZW stops there too", "/Filter /LZWDecode", LZWEncode(text), 3000, text.substr(0, 3000)},
      {"whole predictor rows cut to what is read", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
       ZlibCompress(rows), 6, upDecoded.substr(0, 6)},
      {"filters left alone after the last decoding step", "/Filter [ /FlateDecode /DCTDecode ]", ZlibCompress(text),
       100, text.substr(0, 100)},
      {"more than the data hold", "/Filter [ /ASCIIHexDecode /FlateDecode ]", HexOf(ZlibCompress(text)) + ">",
       uint64_t{1} << 20, text},
      {"no filter", "", text, 10, text.substr(0, 10)},
  };
  for (const TPrefixCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFStream* stream = Stream(c.Entries, c.Data);
    // Text left in the output shows that a call replaces the string instead of adding to it.
    std::string decoded = "left over";
    EXPECT_TRUE(stream->GetDecodedPrefix(c.Needed, decoded));
    EXPECT_EQ(HexOf(decoded), HexOf(c.Expected));
    // Valid data: strictly the same, but for a filter the chain leaves alone.
    const bool strictly = c.Entries.find("DCTDecode") == std::string::npos;
    // The strict call refuses a chain with a filter it leaves alone, since its result is not fully
    // decoded. It must also empty the string, which still holds the lenient prefix at this point.
    EXPECT_EQ(stream->TryGetDecodedPrefix(c.Needed, decoded), strictly);
    EXPECT_EQ(HexOf(decoded), HexOf(strictly ? c.Expected : ""));
  }
}

// Every step of a chain gives no more than the step after it takes, and one
// read ahead (the last step: what its reader asks).
::testing::AssertionResult GivesWhatIsTaken(const TDecodeChain& chain, uint64_t needed) {
  // The chain needs at least one step, otherwise the unsigned subtraction wraps round. The counts
  // are totals, so this is called after the read it judges.
  const size_t last = chain.StepCount() - 1;
  if (chain.Step(last).Given() > needed)
    return ::testing::AssertionFailure() << "the last step gave " << chain.Step(last).Given();
  // Step 0 is not compared, and the last step was held to the exact request above. For those
  // between, one chunk more than the next step took is allowed: if that took 100 bytes, this may
  // have given 100 + kChunk.
  for (size_t i = 1; i < last; ++i) {
    if (chain.Step(i).Given() > chain.Step(i + 1).Taken() + TFilterInput::kChunk)
      return ::testing::AssertionFailure()
             << "step " << i << " gave " << chain.Step(i).Given() << " for " << chain.Step(i + 1).Taken();
  }
  return ::testing::AssertionSuccess();
}

// Samples, then long data that do not compress, under chains of every
// filter: the first bytes of each cost what they take, whatever follows
// them, and begin the whole decode, which qpdf reads alike.
TEST_F(DecodeChain, APrefixBeginsTheWholeDecodeHoweverLongTheDataAfterIt) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("/usr/bin/python3");
  TTempDir dir;
  // 4096 bytes of samples and 299968 random ones make 304064, which is 4751 rows of 64, as
  // PNGUpRows and the case with 64 columns require. The random part hardly shrinks, so a decoder
  // that read on would show large counts.
  const std::string samples = CompressibleBytes(4096, 75);
  // Whole rows of 64 bytes.
  const std::string plain = samples + RandomBytes(299968, 76);
  const std::string pngRows = PNGUpRows(plain, 64);
  const std::string ascii85Of =
      "import "
      "base64,sys\nsys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(),adobe=True,wrapcol=72)[2:])\n";
  const std::vector<TStreamFixture> streams = {
      {"/Filter [ /FlateDecode /FlateDecode ]", ZlibCompress(ZlibCompress(plain))},
      {"/Filter [ /LZWDecode /FlateDecode ]", LZWEncode(ZlibCompress(plain))},
      {"/Filter [ /FlateDecode /LZWDecode ]", ZlibCompress(LZWEncode(plain))},
      {"/Filter [ /ASCIIHexDecode /FlateDecode ]", HexOf(ZlibCompress(plain)) + ">"},
      {"/Filter [ /ASCII85Decode /LZWDecode ]", Python(ascii85Of, LZWEncode(plain), dir)},
      {"/Filter [ /ASCII85Decode /FlateDecode /FlateDecode ]",
       Python(ascii85Of, ZlibCompress(ZlibCompress(plain)), dir)},
      {"/Filter [ /FlateDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 64 >> ]",
       ZlibCompress(ZlibCompress(pngRows))},
      {"/Filter [ /LZWDecode /LZWDecode ]", LZWEncode(LZWEncode(plain))},
  };
  WriteFileBytes(dir / "long.pdf", BuildPdfWithStreams(streams));
  for (size_t i = 0; i < streams.size(); ++i) {
    const TStreamFixture& s = streams[i];
    SCOPED_TRACE(s.Dict);
    // qpdf is checked against the plain bytes first, so a mistake in building a fixture is not
    // taken for one in our decoder.
    EXPECT_TRUE(folio::test::SameBytes(QpdfStreamData(dir / "long.pdf", int(i) + 3, true), plain));
    TPDFStream* stream = Stream(s.Dict, s.Data);
    EXPECT_TRUE(folio::test::SameBytes(stream->GetDecodedStream(), plain));
    std::string prefix;
    EXPECT_TRUE(stream->GetDecodedPrefix(samples.size(), prefix));
    EXPECT_TRUE(folio::test::SameBytes(prefix, samples));
    EXPECT_TRUE(stream->TryGetDecodedPrefix(samples.size(), prefix));
    EXPECT_TRUE(folio::test::SameBytes(prefix, samples));

    // Built directly, because the counts of the single steps cannot be seen through the stream's
    // own methods.
    TDecodeChain chain(s.Data, stream->Dictionary(), TDecodeMode::dmStrict);
    prefix.clear();
    EXPECT_EQ(chain.Read(samples.size(), prefix), TChainEnd::ceDecoded);
    EXPECT_TRUE(GivesWhatIsTaken(chain, samples.size()));
    // Far less than the 300 kB after the samples was decoded.
    for (size_t step = 1; step < chain.StepCount(); ++step)
      EXPECT_LE(chain.Step(step).Given(), samples.size() + 2 * TFilterInput::kChunk) << "step " << step;
  }
}

// Steps that expand without end: three LZW steps whose codes run away
// (kilobytes from the first, then gigabytes), zlib data of zeros inside
// zlib data (70 KiB, then 70 MiB), the same as hexadecimal text. A reader
// of their first bytes costs what those bytes take: kilobytes, never what
// the steps would give.
TEST_F(DecodeChain, APrefixOfABombCostsWhatItReads) {
  // Read nine bits at a time, the first step's output 00 7F FF FF ... is the code 0 followed by
  // codes of all ones, so the second step runs away as well.
  const std::string runaway = folio::test::LZWRunawayCodes({0x00, 0x7F, 0xFF}, 200);
  const std::string flateInFlate = ZlibCompress(folio::test::FlateWithZeroTail("head", 70));
  const std::pair<std::string, std::string> bombs[] = {
      {"/Filter [ /LZWDecode /LZWDecode /LZWDecode ]", runaway},
      {"/Filter [ /FlateDecode /FlateDecode ]", flateInFlate},
      {"/Filter [ /ASCIIHexDecode /FlateDecode /FlateDecode ]", HexOf(flateInFlate) + ">"},
      {"/Filter [ /FlateDecode /FlateDecode ] /DecodeParms [ null << /Predictor 2 /Columns 4 >> ]", flateInFlate},
  };
  for (const auto& [entries, data] : bombs) {
    SCOPED_TRACE(entries);
    TPDFStream* stream = Stream(entries, data);
    // The small request checks that little is read for little; the larger one checks that the cost
    // follows the request and not the size of the data.
    for (const uint64_t needed : {uint64_t{20}, uint64_t{100000}}) {
      SCOPED_TRACE(needed);
      std::string prefix;
      ASSERT_TRUE(stream->GetDecodedPrefix(needed, prefix));
      ASSERT_EQ(prefix.size(), needed);
      std::string strictly;
      EXPECT_TRUE(stream->TryGetDecodedPrefix(needed, strictly));
      EXPECT_EQ(strictly, prefix);
      // Predictor 2 adds along each row of 4, so there the row "head" (68 65 61 64) becomes 68 CD
      // 2E 92 and the plain text cannot be expected. The LZW chain does not contain it at all.
      if (entries.find("Flate") != std::string::npos && entries.find("Predictor") == std::string::npos) {
        EXPECT_EQ(HexOf(prefix.substr(0, 20)), HexOf("head" + std::string(16, '\0')));
      }
      std::string shorter;
      ASSERT_TRUE(stream->GetDecodedPrefix(20, shorter));
      // A short read must be the beginning of a longer one, wherever the steps happen to stop.
      EXPECT_EQ(shorter, prefix.substr(0, 20));

      // A new chain for each request, so the counts below belong to this one read.
      TDecodeChain chain(data, stream->Dictionary(), TDecodeMode::dmLenient);
      std::string read;
      EXPECT_EQ(chain.Read(needed, read), TChainEnd::ceDecoded);
      EXPECT_EQ(read, prefix);
      EXPECT_TRUE(GivesWhatIsTaken(chain, needed));
      for (size_t step = 1; step < chain.StepCount(); ++step)
        EXPECT_LE(chain.Step(step).Given(), uint64_t{1} << 20) << "step " << step;
    }
  }
}

// A reader of everything has each step bounded by the cap: a valid large
// stream decodes whole, and past the cap gives nothing.
TEST_F(DecodeChain, AWholeDecodeKeepsTheCap) {
  // First decoded under the default cap, to show that the data are valid and that only the lower
  // cap below makes them fail.
  const std::string packed = ZlibCompress(folio::test::FlateWithZeroTail("", 16));
  EXPECT_TRUE(
      folio::test::SameBytes(Decoded("/Filter [ /FlateDecode /FlateDecode ]", packed), std::string(16 << 20, '\0')));
  // The guard stays in force to the end of the test, so every check after this line runs under 8
  // MiB.
  folio::test::TLimitGuard limit(8 << 20);
  EXPECT_EQ(Decoded("/Filter [ /FlateDecode /FlateDecode ]", packed), "");
  std::string decoded = "left over";
  EXPECT_FALSE(Stream("/Filter [ /FlateDecode /FlateDecode ]", packed)->TryGetDecodedStream(decoded));
  EXPECT_EQ(decoded, "");
  // A step before the last one too, and a prefix longer than the cap.
  const std::string runaway = folio::test::LZWRunawayCodes({'A'}, 8000);
  // Hexadecimal decoding gives one byte for two digits, so the final result is half of what the
  // first step produces. The cap must hold for that first step by itself.
  EXPECT_EQ(Decoded("/Filter [ /LZWDecode /ASCIIHexDecode ]", runaway), "");
  // Asking 9 MiB under a cap of 8 MiB fails and leaves the string empty; it does not return a
  // shortened prefix.
  EXPECT_FALSE(Stream("/Filter /LZWDecode", runaway)->GetDecodedPrefix(9 << 20, decoded));
  EXPECT_EQ(decoded, "");
  // Rows of a predictor longer than the cap give no prefix.
  EXPECT_FALSE(
      Stream("/Filter [ /FlateDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 10000000 >> ]",
             packed)
          ->GetDecodedPrefix(10, decoded));
}

TEST_F(DecodeChain, StrictlyOnlyDamageWithinWhatIsReadFails) {
  const std::string text = "Some text of a stream.";
  size_t split = 0;
  std::string corrupt = folio::test::DeflateInTwoParts(text, "and more of it", split);
  // Spoils the header of the block after the flush, so the 22 bytes of the text are intact and the
  // damage begins right behind them.
  corrupt[split] = '\xFF';
  TPDFStream* stream = Stream("/Filter /FlateDecode", corrupt);
  std::string decoded;
  EXPECT_FALSE(stream->TryGetDecodedStream(decoded));
  // Reading 21 of the 22 bytes ends before the damage, so even the strict read succeeds. The
  // request for 27 below has to cross it and fails, with the string emptied.
  ASSERT_TRUE(stream->TryGetDecodedPrefix(text.size() - 1, decoded));
  EXPECT_EQ(decoded, text.substr(0, text.size() - 1));
  EXPECT_FALSE(stream->TryGetDecodedPrefix(text.size() + 5, decoded));
  EXPECT_EQ(decoded, "");
  // Leniently the damage keeps what came before it.
  EXPECT_TRUE(stream->GetDecodedPrefix(text.size() + 5, decoded));
  // Asked for 27 bytes, the lenient read returns the 22 that exist and still reports success.
  EXPECT_EQ(decoded, text);
}

// Zlib data that end amiss decode as qpdf decodes them. Data whose last
// deflate block ends are whole, whatever follows: a wrong or missing
// Adler-32 check value or bytes after the end lose nothing (qpdf gives
// every byte too), and the strict chain takes them. Data cut short keep
// what was inflated, and strictly fail.
TEST_F(DecodeChain, ZlibDataEndingAmissDecodeAsQpdfReadsThem) {
  REQUIRE_TOOL("qpdf");
  using folio::test::TZlibEnd;
  TTempDir dir;
  const std::string text = CompressibleBytes(20000, 73);
  const TZlibEnd ends[] = {TZlibEnd::WrongCheckValue, TZlibEnd::NoCheckValue, TZlibEnd::CutInHalf,
                           TZlibEnd::JunkAfterTheEnd};
  std::vector<TStreamFixture> streams;
  // Adds two streams for each ending, so in the loop below i / 2 is the index of the ending and i
  // % 2 tells the single filter from the chain.
  for (const TZlibEnd end : ends) {
    streams.push_back({"/Filter /FlateDecode", folio::test::ZlibEndingAmiss(text, end)});
    // The same inside a chain: the outer data sound, the inner ending amiss.
    streams.push_back({"/Filter [ /FlateDecode /FlateDecode ]", ZlibCompress(folio::test::ZlibEndingAmiss(text, end))});
  }
  const auto file = dir / "ends.pdf";
  WriteFileBytes(file, BuildPdfWithStreams(streams));
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(Cat("end ", std::to_string(i / 2), ", ", streams[i].Dict));
    // Run directly and not through QpdfStreamData, which demands exit code 0: qpdf ends with 3
    // when it gives its output with warnings, as damaged data may cause.
    const auto qpdf = RunCommand(Cat("qpdf --show-object=", std::to_string(i + 3), " --filtered-stream-data ",
                                     ShellQuote(file.string()), " 2>/dev/null"));
    ASSERT_TRUE(qpdf.ExitCode == 0 || qpdf.ExitCode == 3);
    EXPECT_FALSE(qpdf.Output.empty());
    EXPECT_TRUE(folio::test::SameBytes(Decoded(streams[i].Dict, streams[i].Data), qpdf.Output));
    std::string strictly;
    // The strict decode must succeed exactly when qpdf recovered the whole text, so the
    // expectation follows from qpdf's output and needs no list of endings.
    EXPECT_EQ(Stream(streams[i].Dict, streams[i].Data)->TryGetDecodedStream(strictly), qpdf.Output == text);
  }
}

}  // namespace
}  // namespace folio::pdf

// Barcodes drawn through the facade, read back by outside readers: zbarimg
// for the linear codes, ZXingReader and dmtxread for the matrix codes, and
// the bars mutool traces for POSTNET and Intelligent Mail, compared with
// their published bar tables.
#include <algorithm>
#include <map>

#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// A filled box as mutool traces it, in device space (y downwards).
struct TBar {
  double Left, Right, Top, Bottom;
};

std::vector<TBar> TracedBars(const std::filesystem::path& Path) {
  const std::string trace = RunOk(Shell({"mutool trace", Quoted(Path), "2>/dev/null"}));
  static const std::regex kPath(R"re(<fill_path[^>]* transform="([^"]+)">([\s\S]*?)</fill_path>)re");
  static const std::regex kPoint(R"re(x="([-\d.]+)" y="([-\d.]+)")re");
  std::vector<TBar> bars;
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), kPath); it != std::sregex_iterator(); ++it) {
    std::istringstream numbers((*it)[1].str());
    double m[6] = {};
    for (double& value : m) numbers >> value;
    const std::string body = (*it)[2].str();
    TBar bar{1e9, -1e9, 1e9, -1e9};
    for (auto p = std::sregex_iterator(body.begin(), body.end(), kPoint); p != std::sregex_iterator(); ++p) {
      const double x = std::stod((*p)[1].str());
      const double y = std::stod((*p)[2].str());
      const double dx = m[0] * x + m[2] * y + m[4];
      const double dy = m[1] * x + m[3] * y + m[5];
      bar = {std::min(bar.Left, dx), std::max(bar.Right, dx), std::min(bar.Top, dy), std::max(bar.Bottom, dy)};
    }
    bars.push_back(bar);
  }
  std::sort(bars.begin(), bars.end(), [](const TBar& A, const TBar& B) { return A.Left < B.Left; });
  return bars;
}

// Code 39's full ASCII pairs as a plain Code 39 reader reports them: "+"
// and a capital for a small letter, "/" and A to O for "!" to "/".
std::string FullASCIIOf(const std::string& Raw) {
  std::string text;
  for (size_t i = 0; i < Raw.size(); ++i) {
    if ((Raw[i] == '+' || Raw[i] == '/') && i + 1 < Raw.size()) {
      const char n = Raw[i + 1];
      text.push_back(static_cast<char>(Raw[i] == '+' ? n - 'A' + 'a' : n - 'A' + '!'));
      ++i;
    } else {
      text.push_back(Raw[i]);
    }
  }
  return text;
}

class BarcodeTest : public FacadeTest {
protected:
  // The page rendered at 300 dpi in grey, as a PNG.
  std::string Rendered(const std::filesystem::path& File, const std::string& Crop = "") {
    const std::string base = (Dir / "page").string();
    RunOk(Shell({"pdftoppm -r 300 -gray -png -singlefile", Crop, Quoted(File), ShellQuote(base)}));
    return base + ".png";
  }
  std::string Zbar(const std::string& Png) {
    return RunCommand(Shell({"zbarimg -q --raw", ShellQuote(Png), "2>/dev/null"})).Output;
  }
};

TEST_F(BarcodeTest, LinearCodesDecodeWithZbar) {
  REQUIRE_TOOL("zbarimg");
  REQUIRE_TOOL("pdftoppm");
  struct TCase {
    int32_t Type;
    int32_t Options;
    std::u16string Text;
    std::string Expected;
  };
  const TCase cases[] = {
      {2, 0, u"1234567890128", "1234567890128"},
      {1, 0, u"Folio-39 ab$%", "Folio-39 ab$%"},
      {3, 0, u"Folio 128 {x}~", "Folio 128 {x}~"},
      {5, 0, u"12345670", "12345670"},
      // An odd count gets its check digit: 3 x (1+3+5+7) + (2+4+6) = 60.
      {5, 1, u"1234567", "12345670"},
      {2, 2, u"4006381333931", "4006381333931"},
      {3, 0, u"Turned/RU", "Turned"},
  };
  for (const TCase& c : cases) {
    TVeltranePDFLibrary0912 pdf;
    ASSERT_EQ(pdf.DrawBarcode(72, 720, 300, 80, c.Text, c.Type, c.Options), 1) << c.Expected;
    const auto path = Dir / "code.pdf";
    ASSERT_EQ(pdf.SaveToFile(Wide(path)), 1);
    std::string read = Zbar(Rendered(path));
    while (!read.empty() && read.back() == '\n') read.pop_back();
    if (c.Type == 1) read = FullASCIIOf(read);
    EXPECT_EQ(read, c.Expected) << "type " << c.Type;
  }
}

TEST_F(BarcodeTest, UpsideDownSuffixTurnsTheCode) {
  ASSERT_EQ(Pdf.DrawBarcode(72, 720, 200, 60, u"ABC/RU", 3, 0), 1);
  const std::string content = Pdf.GetPageContentToString();
  EXPECT_NE(content.find("-1 0 0 -1 272 720 \ncm"), std::string::npos) << content.substr(0, 300);
  EXPECT_EQ(content.find("/RU"), std::string::npos);
}

TEST_F(BarcodeTest, MatrixCodesDecodeWithZXingAndDmtx) {
  REQUIRE_TOOL("ZXingReader");
  REQUIRE_TOOL("dmtxread");
  ASSERT_EQ(Pdf.DrawDataMatrixSymbol(72, 720, 2, u"Data Matrix 123 folio", 1, 0, 0), 1);
  ASSERT_EQ(Pdf.DrawPDF417Symbol(72, 500, u"PDF417 of Folioforge", 0), 1);
  const auto path = SaveChecked();
  // The Data Matrix symbol alone, cropped with its quiet zone.
  const std::string dm = Rendered(path, "-x 200 -y 200 -W 500 -H 500");
  EXPECT_NE(RunOk(Shell({"ZXingReader -ispure -format DataMatrix", ShellQuote(dm)})).find("\"Data Matrix 123 folio\""),
            std::string::npos);
  EXPECT_EQ(RunOk(Shell({"dmtxread", ShellQuote(dm)})), "Data Matrix 123 folio");
  const std::string page = Rendered(path);
  EXPECT_NE(RunOk(Shell({"ZXingReader -format PDF417", ShellQuote(page)})).find("\"PDF417 of Folioforge\""),
            std::string::npos);
}

TEST_F(BarcodeTest, PostnetFollowsItsBarTable) {
  REQUIRE_TOOL("mutool");
  // The published table: five bars per digit, 1 tall, 0 short.
  const char* kTable[10] = {"11000", "00011", "00101", "00110", "01001", "01010", "01100", "10001", "10010", "10100"};
  const std::string zip = "555511237";
  int sum = 0;
  for (char c : zip) sum += c - '0';
  std::string expected = "1";
  for (char c : zip + static_cast<char>('0' + (10 - sum % 10) % 10)) expected += kTable[c - '0'];
  expected += "1";
  ASSERT_EQ(Pdf.DrawBarcode(72, 720, 220, 9, u"55551-1237", 4, 0), 1);
  const auto bars = TracedBars(SaveChecked());
  ASSERT_EQ(bars.size(), expected.size());
  const double bottom = bars[0].Bottom;
  std::string drawn;
  for (const TBar& bar : bars) {
    EXPECT_NEAR(bar.Bottom, bottom, 1e-3);  // POSTNET bars stand on one line
    drawn += bar.Bottom - bar.Top > 8.9 ? '1' : '0';
  }
  EXPECT_EQ(drawn, expected);
  EXPECT_NEAR(bars.back().Right - bars.front().Left, 220, 1e-2);
}

TEST_F(BarcodeTest, IntelligentMailMatchesTheSpecificationExamples) {
  REQUIRE_TOOL("mutool");
  // The worked examples of the USPS-B-3200 specification: tracking code
  // 01234567094987654321 with the routing codes given.
  const std::pair<std::u16string, std::string> examples[] = {
      {u"01234567094987654321", "ATTFATTDTTADTAATTDTDTATTDAFDDFADFDFTFFFFFTATFAAAATDFFTDAADFTFDTDT"},
      {u"01234567094987654321-01234567891", "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA"},
  };
  for (const auto& [data, expected] : examples) {
    TVeltranePDFLibrary0912 pdf;
    ASSERT_EQ(pdf.DrawIntelligentMailBarcode(72, 720, 1.44, 10.4, 3.6, 1.65, data, 0), 1);
    const auto path = Dir / "imb.pdf";
    ASSERT_EQ(pdf.SaveToFile(Wide(path)), 1);
    const auto bars = TracedBars(path);
    ASSERT_EQ(bars.size(), 65u);
    double top = 1e9, bottom = -1e9;
    for (const TBar& bar : bars) top = std::min(top, bar.Top), bottom = std::max(bottom, bar.Bottom);
    EXPECT_NEAR(bottom - top, 10.4, 1e-3);
    std::string drawn;
    for (const TBar& bar : bars) {
      const bool ascends = std::abs(bar.Top - top) < 1e-3;
      const bool descends = std::abs(bar.Bottom - bottom) < 1e-3;
      drawn += ascends && descends ? 'F' : ascends ? 'A' : descends ? 'D' : 'T';
      EXPECT_NEAR(bar.Right - bar.Left, 1.44, 1e-3);
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_NEAR(bars[1].Left - bars[0].Left, 1.44 + 1.65, 1e-3);
  }
}

TEST_F(BarcodeTest, GetBarcodeWidthIsTheDrawnWidth) {
  REQUIRE_TOOL("mutool");
  struct TCase {
    int32_t Type;
    std::u16string Text;
    double Nominal;
  };
  const TCase cases[] = {{1, u"CODE39", 2}, {2, u"1234567890128", 1}, {3, u"Code 128", 1}, {5, u"12345678", 2}};
  for (const TCase& c : cases) {
    TVeltranePDFLibrary0912 pdf;
    const double width = pdf.GetBarcodeWidth(c.Nominal, c.Text, c.Type);
    ASSERT_GT(width, 0) << c.Type;
    ASSERT_EQ(pdf.DrawBarcode(50, 700, width, 60, c.Text, c.Type, 0), 1);
    const auto path = Dir / "w.pdf";
    ASSERT_EQ(pdf.SaveToFile(Wide(path)), 1);
    const auto bars = TracedBars(path);
    ASSERT_FALSE(bars.empty());
    EXPECT_NEAR(bars.back().Right - bars.front().Left, width, 1e-2) << "type " << c.Type;
    double narrowest = 1e9;
    for (const TBar& bar : bars) narrowest = std::min(narrowest, bar.Right - bar.Left);
    // The narrowest bar is one module: the nominal width (a quarter of it
    // for Code 39, half for Interleaved 2 of 5).
    const double module = c.Nominal / (c.Type == 1 ? 4 : c.Type == 5 ? 2 : 1);
    EXPECT_NEAR(narrowest, module, 1e-2) << "type " << c.Type;
  }
}

TEST_F(BarcodeTest, ResultCodes) {
  struct TCase {
    int32_t Type;
    int32_t Options;
    std::u16string Text;
    int32_t Result;
    int32_t Error;
  };
  const TCase cases[] = {
      {2, 0, u"1234567890128", 1, 0},
      {2, 0, u"1234567890127", 0, 303},
      {2, 0, u"12345678901x8", 0, 302},
      {2, 0, u"123456789012", 0, 0},  // twelve digits: not an EAN-13 text
      {1, 1, u"ABC", 0, 301},
      {3, 1, u"ABC", 0, 301},
      {5, 4, u"12", 0, 301},
      {6, 0, u"12", 0, 301},
      {0, 0, u"12", 0, 301},
      {2, 13, u"1234567890128", 1, 0},  // Options 3 with bar-width reduction
      {3, 0, u"tab\there", 0, 0},       // Code 128 takes 32 to 126 only
      {3, 0, u"caf\u00e9", 0, 0},
      {4, 0, u"1234", 0, 0},
      {4, 0, u"12345-6789", 1, 0},
      {5, 0, u"123", 0, 0},   // an odd count without the check-digit option
      {5, 1, u"1234", 0, 0},  // an even count with it
      {5, 3, u"12", 0, 0},
      {5, 1, u"123", 1, 0},
      {5, 2, u"1234", 1, 0},
      {5, 0, u"", 0, 0},
      {1, 0, u"\u00e9t\u00e9", 0, 0},  // beyond full ASCII: the encoder refuses it
      {1, 0, u"", 0, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Pdf.DrawBarcode(10, 700, 200, 50, c.Text, c.Type, c.Options), c.Result) << c.Type << "/" << c.Options;
    EXPECT_EQ(Pdf.LastErrorCode(), c.Error) << c.Type << "/" << c.Options;
  }
  // GetBarcodeWidth sets the same codes and leaves an earlier one in place.
  EXPECT_EQ(Pdf.GetBarcodeWidth(1, u"1234567890127", 2), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 303);
  EXPECT_GT(Pdf.GetBarcodeWidth(1, u"ABC", 3), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 303);
  EXPECT_EQ(Pdf.GetBarcodeWidth(1, u"123", 5), Pdf.GetBarcodeWidth(1, u"1230", 5));
}

TEST_F(BarcodeTest, SymbolArgumentsAndHostileData) {
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 2, u"x", 2, 0, 0), 0);
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 2, u"x", 1, 30, 0), 0);
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 2, u"x", 1, 0, 4), 0);
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 0, u"x", 1, 0, 0), 0);
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 2, u"x", 1, 3, 3), 1);
  // More than the largest symbol holds, and a size too small for the text.
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 1, std::u16string(4000, u'a'), 1, 0, 0), 0);
  EXPECT_EQ(Pdf.DrawDataMatrixSymbol(10, 700, 1, std::u16string(100, u'a'), 1, 1, 0), 0);
  EXPECT_EQ(Pdf.DrawPDF417Symbol(10, 700, u"x", 4), 0);
  EXPECT_EQ(Pdf.DrawPDF417Symbol(10, 700, std::u16string(100000, u'z'), 0), 0);
  EXPECT_EQ(Pdf.DrawIntelligentMailBarcode(10, 700, 1, 10, 4, 1, u"0123456709498765432", 0), 0);
  EXPECT_EQ(Pdf.DrawIntelligentMailBarcode(10, 700, 1, 10, 4, 1, u"01234567094987654321-012", 0), 0);
  EXPECT_EQ(Pdf.DrawIntelligentMailBarcode(10, 700, 1, 10, 12, 1, u"01234567094987654321", 0), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  EXPECT_EQ(Pdf.DrawIntelligentMailBarcode(10, 700, 1, 10, 4, 1, u"01234567094987654321/RC", 12), 1);
  // Nothing above leaves a broken file behind.
  SaveChecked();
}

TEST_F(BarcodeTest, DrawsInBlackUnlessAFillColourWasSet) {
  ASSERT_EQ(Pdf.DrawBarcode(10, 700, 200, 50, u"ABC", 3, 0), 1);
  std::string content = Pdf.GetPageContentToString();
  EXPECT_NE(content.find("0 0 0 rg"), std::string::npos);
  Pdf.SetFillColor(1, 0, 0);
  ASSERT_EQ(Pdf.DrawBarcode(10, 600, 200, 50, u"ABC", 3, 0), 1);
  content = Pdf.GetPageContentToString();
  const size_t second = content.rfind("cm");
  EXPECT_EQ(content.find("0 0 0 rg", second), std::string::npos) << content.substr(second);
  EXPECT_NE(content.find("1 0 0 rg", second), std::string::npos);
}

}  // namespace
}  // namespace folio::pdf::test

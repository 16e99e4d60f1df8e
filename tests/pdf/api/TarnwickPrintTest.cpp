// The facade's printing through a print service of the test's own: a CUPS
// scheduler on a socket in a temporary folder, with a queue whose backend
// copies each job (and its title and copies) into files that pdfinfo reads.
#include <gtest/gtest.h>

#include "pdf/core/TextStrings.h"
#include "pdf/render/PrintService.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/PrintScheduler.h"

namespace folio::pdf::test {
namespace {

using folio::test::WaitFor;

int PageCountOf(const std::filesystem::path& Pdf) {
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(Pdf)}));
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class PrintTest : public FacadeTest {
protected:
  void SetUp() override {
    for (int page = 1; page <= 4; ++page) {
      if (page > 1) Pdf.NewPage();
      Pdf.DrawText(100, 700, u"Printed page " + std::u16string(1, static_cast<char16_t>(u'0' + page)));
    }
  }

  void TearDown() override { UsePrintServer(""); }

  void StartScheduler() { Scheduler.Start(Dir.Path()); }
  bool TakeJob(const std::filesystem::path& To) { return Scheduler.TakeJob(To); }
  std::string JobFile(const char* Suffix) { return Scheduler.JobFile(Suffix); }

  folio::test::TPrintScheduler Scheduler;
};

TEST_F(PrintTest, JobsReachTheQueueWithTheirPagesTitleAndCopies) {
  REQUIRE_TOOL("pdfinfo");
  StartScheduler();
  EXPECT_EQ(Pdf.GetPrinterNames(), u"\"FileQ\"");
  EXPECT_EQ(Pdf.GetLatestPrinterNames(), u"\"FileQ\"");
  EXPECT_EQ(Pdf.GetDefaultPrinterName(), u"FileQ");

  EXPECT_EQ(Pdf.RequestPrinterStatus(101), 1);
  const int32_t options = Pdf.PrintOptions(3, 1, u"Quarterly report");
  EXPECT_EQ(options, 3 + 16 + 450 * 256);
  Pdf.SelectPage(4);
  ASSERT_EQ(Pdf.PrintDocument(u"fileq", 2, 3, options), 1) << WideToUTF8(Pdf.LastRenderError());
  ASSERT_TRUE(TakeJob(Dir / "first.pdf"));
  EXPECT_EQ(PageCountOf(Dir / "first.pdf"), 2);
  EXPECT_EQ(JobFile(".title"), "Quarterly report");
  EXPECT_EQ(Pdf.SelectedPage(), 4);
  // The job's state reads back: completed.
  EXPECT_TRUE(WaitFor([&] { return Pdf.RequestPrinterStatus(200) == 9; }));
  EXPECT_EQ(Pdf.RequestPrinterStatus(207), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(403), 1);
  EXPECT_GT(Pdf.RequestPrinterStatus(402), 0);
  EXPECT_EQ(Pdf.RequestPrinterStatus(301), 1);

  // A range beyond the document is cut; the default title without a title.
  const std::u16string custom = Pdf.NewCustomPrinter(u"FileQ");
  ASSERT_EQ(custom.size(), 18u);
  EXPECT_EQ(custom.substr(0, 10), u"TWKPrinter");
  EXPECT_EQ(Pdf.SetupCustomPrinter(custom, 1, 2), 1);
  EXPECT_EQ(Pdf.SetupCustomPrinter(custom, 1, 0), 0);
  EXPECT_EQ(Pdf.SetupCustomPrinter(custom, 9, 1), 0);
  EXPECT_EQ(Pdf.SetupCustomPrinter(u"TWKPrinter00000000", 1, 2), 0);
  ASSERT_EQ(Pdf.PrintDocument(custom, 3, 99, 0), 1);
  ASSERT_TRUE(TakeJob(Dir / "second.pdf"));
  EXPECT_EQ(PageCountOf(Dir / "second.pdf"), 2);
  EXPECT_EQ(JobFile(".title"), "Tarnwick PDF Library Document");
  EXPECT_EQ(JobFile(".copies"), "2");

  // The device mode's options reach later jobs.
  EXPECT_EQ(Pdf.SetPrinterDevModeFromString("copies=3"), 1);
  ASSERT_EQ(Pdf.PrintDocument(u"FileQ", 1, 1, 0), 1);
  ASSERT_TRUE(TakeJob(Dir / "third.pdf"));
  EXPECT_EQ(JobFile(".copies"), "3");
  Pdf.SetPrinterDevModeFromString("");

  // A job started paused waits, held.
  EXPECT_EQ(Pdf.RequestPrinterStatus(103), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(102), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(105), 1);
  ASSERT_EQ(Pdf.PrintDocument(u"FileQ", 1, 1, 0), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(200), 4);
  EXPECT_EQ(Pdf.RequestPrinterStatus(202), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(104), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(105), 0);
  EXPECT_EQ(Pdf.RequestPrinterStatus(100), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(200), 0);
  EXPECT_EQ(Pdf.RequestPrinterStatus(999), 0);

  // Printing to a file writes the job's data there and sends nothing.
  ASSERT_EQ(Pdf.PrintDocumentToFile(u"FileQ", 1, 4, 0, Wide(Dir / "printed.pdf")), 1);
  EXPECT_EQ(PageCountOf(Dir / "printed.pdf"), 4);
  EXPECT_EQ(Pdf.PrintDocumentToFile(u"Nowhere", 1, 4, 0, Wide(Dir / "nowhere.pdf")), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "nowhere.pdf"));

  EXPECT_EQ(Pdf.PrintDocument(u"Nowhere", 1, 1, 0), 0);
  EXPECT_EQ(Pdf.LastRenderError(), u"Printer not found");
  EXPECT_EQ(Pdf.NewCustomPrinter(u"Nowhere"), u"");
}

// A loaded file of three pages. Page 2 draws two groups: "Screen" is shown
// but kept from print by its usage, "Paper" is switched off in the default
// configuration but prints.
std::string ThreeLoadedPages() {
  const auto text = [](const char* Words, int Y) {
    return "BT /F1 18 Tf 72 " + std::to_string(Y) + " Td (" + Words + ") Tj ET ";
  };
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 9 0 R "
      ">> /Properties << /S 10 0 R /P 11 0 R >> >> /Contents ";
  return folio::test::HandMadePDF(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 R] "
       ">> >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page + "6 0 R >>", page + "7 0 R >>", page + "8 0 R >>",
       HandMadeStream("", text("Leaf alpha", 200)),
       HandMadeStream("", text("Leaf beta", 200) + "/OC /S BDC " + text("Screen words", 150) + "EMC /OC /P BDC " +
                              text("Paper words", 100) + "EMC"),
       HandMadeStream("", text("Leaf gamma", 200)),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /OCG /Name (Screen) /Usage << /Print << /PrintState /OFF >> >> >>", "<< /Type /OCG /Name (Paper) >>"},
      "", "1.5");
}

std::string TextOfPage(const std::filesystem::path& Pdf, int Page) {
  const std::string page = std::to_string(Page);
  return OneLine(RunOk(Shell({"pdftotext -nopgbrk -f", page, "-l", page, Quoted(Pdf), "-"})));
}

TEST_F(PrintTest, ALoadedFilePrintsItsRangeWithGroupsAsTheyPrint) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftotext");
  StartScheduler();
  WriteFileBytes(Dir / "loaded.pdf", ThreeLoadedPages());
  ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "loaded.pdf"), u""), 0);
  Pdf.SelectPage(2);
  const std::u16string screen = Pdf.GetPageText(8);

  // Pages 2 and 3 as the job's data, written to the file.
  ASSERT_EQ(Pdf.PrintDocumentToFile(u"FileQ", 2, 3, 0, Wide(Dir / "printed.pdf")), 1)
      << WideToUTF8(Pdf.LastRenderError());
  EXPECT_EQ(PageCountOf(Dir / "printed.pdf"), 2);
  EXPECT_EQ(TextOfPage(Dir / "printed.pdf", 1), "Leaf beta Paper words");
  EXPECT_EQ(TextOfPage(Dir / "printed.pdf", 2), "Leaf gamma");
  // The document itself still shows its groups as on screen.
  EXPECT_EQ(Pdf.GetPageText(8), screen);
  EXPECT_EQ(OneLine(WideToUTF8(screen)), "Leaf beta Screen words");

  // The same pages through the queue; the job's state reads back.
  EXPECT_EQ(Pdf.RequestPrinterStatus(101), 1);
  ASSERT_EQ(Pdf.PrintDocument(u"FileQ", 2, 3, 0), 1) << WideToUTF8(Pdf.LastRenderError());
  ASSERT_TRUE(TakeJob(Dir / "queued.pdf"));
  EXPECT_EQ(PageCountOf(Dir / "queued.pdf"), 2);
  EXPECT_EQ(TextOfPage(Dir / "queued.pdf", 1), "Leaf beta Paper words");
  EXPECT_TRUE(WaitFor([&] { return Pdf.RequestPrinterStatus(200) == 9; }));

  // A file that cannot be made: nothing printed, nothing sent, and the
  // tracked job is gone.
  const std::filesystem::path nowhere = Dir / "missing" / "printed.pdf";
  EXPECT_EQ(Pdf.PrintDocumentToFile(u"FileQ", 1, 3, 0, Wide(nowhere)), 0);
  EXPECT_EQ(Pdf.LastRenderError(), u"The print file cannot be created");
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  EXPECT_EQ(Pdf.RequestPrinterStatus(402), 0);
}

// Four pages: a range that starts past the last one names no page; nothing
// is printed, to the queue or to a file, and the call says so.
TEST_F(PrintTest, ARangePastTheLastPagePrintsNothing) {
  REQUIRE_TOOL("pdfinfo");
  StartScheduler();
  EXPECT_EQ(Pdf.PrintDocument(u"FileQ", 5, 7, 0), 0);
  EXPECT_FALSE(Pdf.LastRenderError().empty());
  EXPECT_EQ(Pdf.PrintDocumentToFile(u"FileQ", 9, 9, 0, Wide(Dir / "none.pdf")), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "none.pdf"));
  // An end past the last page is cut to it.
  ASSERT_EQ(Pdf.PrintDocumentToFile(u"FileQ", 4, 9, 0, Wide(Dir / "last.pdf")), 1);
  EXPECT_EQ(PageCountOf(Dir / "last.pdf"), 1);
  EXPECT_NE(RunOk(Shell({"pdftotext", Quoted(Dir / "last.pdf"), "-"})).find("Printed page 4"), std::string::npos);
}

TEST_F(PrintTest, WithoutAPrintServiceNothingIsListedAndNothingPrints) {
  UsePrintServer((Dir / "no-scheduler.sock").string());
  EXPECT_EQ(Pdf.GetPrinterNames(), u"");
  EXPECT_EQ(Pdf.GetDefaultPrinterName(), u"");
  EXPECT_EQ(Pdf.PrintDocument(u"FileQ", 1, 1, 0), 0);
  EXPECT_EQ(Pdf.GetPrinterDevModeToString(u"FileQ"), "");
  EXPECT_EQ(Pdf.GetPrinterBins(u"FileQ"), u"");
  EXPECT_EQ(Pdf.RequestPrinterStatus(101), 1);
  EXPECT_EQ(Pdf.RequestPrinterStatus(200), 0);
}

}  // namespace
}  // namespace folio::pdf::test

// Settings changed on the settings pages reach the PDF of the next run.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>
#include <sstream>

#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::TfrmMain;

// Page 1 rendered by pdftoppm at 36 dpi.
QImage RenderFirstPage(const std::filesystem::path& Pdf, const std::filesystem::path& Folder,
                       const std::string& Password = {}) {
  EXPECT_TRUE(HaveTool("pdftoppm"));
  const std::string password = Password.empty() ? "" : " -upw " + ShellQuote(Password);
  const TRunResult result = RunCommand("pdftoppm" + password + " -r 36 -f 1 -l 1 -singlefile -png " +
                                           ShellQuote(Pdf.string()) + " " + ShellQuote((Folder / "page").string()),
                                       true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return QImage(QPath(Folder / "page.png"));
}

struct TCase {
  const char* Name;
  int Images;  // 200 x 150 photographs in the list
  std::function<void(TfrmMain&)> Change;
  std::function<void(const std::filesystem::path& Pdf, const std::filesystem::path& Folder)> Check;
};

TEST(SettingsRunTest, ChangedSettingsReachThePdf) {
  const TCase cases[] = {
      {"custom page size in inches", 1,
       [](TfrmMain& w) {
         w.cmbPageunits->setCurrentIndex(0);
         w.rdCustom->click();
         w.seWidth->setValue(4);
         w.seHeight->setValue(5);
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path&) {
         EXPECT_EQ(PdfInfo(Pdf, "Page size").rfind("288 x 360 pts", 0), 0u) << PdfInfo(Pdf, "Page size");
       }},
      {"landscape letter", 1,
       [](TfrmMain& w) {
         w.cmbPageunits->setCurrentIndex(0);
         w.rdLandscape->click();
         w.ApplyPredefinedSize(QStringLiteral("8.50x11.00"));
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path&) {
         EXPECT_EQ(PdfInfo(Pdf, "Page size").rfind("792 x 612 pts", 0), 0u) << PdfInfo(Pdf, "Page size");
       }},
      {"two by two grid with around space", 5,
       [](TfrmMain& w) {
         w.ItemRowcount->setValue(2);
         w.ItemColumncount->setValue(2);
         w.ItemAroundSpace->setValue(20);
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path& Folder) {
         EXPECT_EQ(PdfInfo(Pdf, "Pages"), "2");
         const std::vector<TListedImage> images = ListImages(Pdf);
         ASSERT_EQ(images.size(), 5u);
         for (size_t i = 0; i < images.size(); ++i) {
           EXPECT_EQ(images[i].Page, i < 4 ? 1 : 2);
           EXPECT_EQ(images[i].Width, 200);
         }
         // The first image's top-left corner at the cell's corner plus the
         // around space: 20 px at 96 dpi is 7.5 px at 36 dpi.
         const QImage page = RenderFirstPage(Pdf, Folder);
         EXPECT_EQ(page.pixelColor(4, 4), QColor(Qt::white));
         const QColor inside = page.pixelColor(10, 10);
         EXPECT_GT(inside.blue(), 150) << inside.name().toStdString();
         EXPECT_LT(inside.red(), 100);
       }},
      {"fit off scales by the percentage", 1,
       [](TfrmMain& w) {
         w.itemAutoFit->setChecked(false);
         w.seScale->setValue(50);
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path&) {
         const std::vector<TListedImage> images = ListImages(Pdf);
         ASSERT_EQ(images.size(), 1u);
         EXPECT_EQ(images[0].Width, 100);
         EXPECT_EQ(images[0].Height, 75);
       }},
      {"image watermark at half opacity", 1,
       [](TfrmMain& w) {
         w.chkAddWatermark->click();
         w.rdImageWatermark->click();
         w.edtImagePath->actions().front()->trigger();  // the chooser gives mark.png
         w.edtOpacity->setValue(50);
         w.cmbUnits->setCurrentIndex(2);
         w.seLeft->setValue(100);
         w.seTop->setValue(150);
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path& Folder) {
         const std::vector<TListedImage> images = ListImages(Pdf);
         ASSERT_EQ(images.size(), 2u);
         EXPECT_EQ(images[1].Width, 40);
         EXPECT_EQ(images[1].Height, 30);
         // 100 mm and 150 mm from the top-left corner at 36 dpi: 141.7 and
         // 212.6 pixels; the purple is half seen over white.
         const QImage page = RenderFirstPage(Pdf, Folder);
         const QColor mark = page.pixelColor(148, 217);
         EXPECT_GT(mark.red(), 150) << mark.name().toStdString();
         EXPECT_GT(mark.blue(), 150) << mark.name().toStdString();
         EXPECT_GT(mark.green(), 90) << mark.name().toStdString();
         EXPECT_LT(mark.green(), 170) << mark.name().toStdString();
         EXPECT_EQ(page.pixelColor(135, 205), QColor(Qt::white));
       }},
      {"open password with AES", 1,
       [](TfrmMain& w) {
         w.chkEnabledPassword->click();
         w.chkOpenPassword->click();
         w.edtOpenPassword->setText(QStringLiteral("secret"));
         w.edtRepeatPassword->setText(QStringLiteral("secret"));
         w.rdAES->click();
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path& Folder) {
         ExpectQpdfCheck(Pdf, "secret");
         EXPECT_EQ(PdfInfo(Pdf, "Encrypted", "-upw secret").rfind("yes", 0), 0u);
         EXPECT_NE(RunCommand("pdfinfo " + ShellQuote(Pdf.string()) + " 2>&1").ExitCode, 0);
         const TRunResult encryption =
             RunCommand("qpdf --show-encryption --password=secret " + ShellQuote(Pdf.string()), true);
         EXPECT_NE(encryption.Output.find("AESv2"), std::string::npos) << encryption.Output;
         EXPECT_EQ(ListImages(Pdf, "secret").size(), 1u);
         EXPECT_FALSE(RenderFirstPage(Pdf, Folder, "secret").isNull());
       }},
      {"document information", 1,
       [](TfrmMain& w) {
         w.chkAddInfo->click();
         w.edtTitle->setText(QStringLiteral("Summer"));
         w.edtAuthor->setText(QStringLiteral("Ana"));
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path&) {
         EXPECT_EQ(PdfInfo(Pdf, "Title"), "Summer");
         EXPECT_EQ(PdfInfo(Pdf, "Author"), "Ana");
       }},
  };
  TTempDir shared;
  const auto photo = shared / "photo.jpg";
  MakeImage(photo, "-size 200x150 xc:'rgb(20,60,220)' -quality 95");
  const auto mark = shared / "mark.png";
  MakeImage(mark, "-size 40x30 xc:'rgb(128,0,128)'");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(true);
    f.ChosenWatermark = QPath(mark);
    TfrmMain& w = f.Open();
    for (int i = 0; i < c.Images; ++i) {
      const auto copy = f.Dir / QStringLiteral("p%1.jpg").arg(i).toStdString();
      std::filesystem::copy_file(photo, copy);
      f.Chosen.append(QPath(copy));
    }
    w.actAddImages->trigger();
    // The settings view, as a user would change them.
    w.actViewSettings->trigger();
    c.Change(w);
    w.updateActions();
    ASSERT_TRUE(f.RunToEnd());
    const auto pdf = f.OutputFolder() / "20240305140709.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf)) << folio::pdf::WideToUTF8(w.LastReport().Message);
    ExpectQpdfCheck(pdf, w.chkEnabledPassword->isChecked() ? "secret" : "");
    c.Check(pdf, f.Dir.Path());
  }
}

}  // namespace
}  // namespace folio::test

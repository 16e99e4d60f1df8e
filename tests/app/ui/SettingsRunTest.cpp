// Settings changed on the settings pages reach the PDF of the next run.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <cctype>
#include <cmath>
#include <functional>
#include <sstream>

#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::TfrmMain;

// Page 1 rendered by pdftoppm at 36 dpi.
QImage RenderFirstPage(const std::filesystem::path& Pdf, const std::filesystem::path& Folder,
                       const std::string& Password = {}) {
  // A plain expectation, because the function returns a value and gtest's ASSERT macros need a
  // void function. With the tool missing, the test is marked failed but the code runs on.
  EXPECT_TRUE(HaveTool("pdftoppm"));
  const std::string password = Password.empty() ? "" : " -upw " + ShellQuote(Password);
  // With -singlefile the output is exactly "page.png", without a page number in its name, so the
  // path read below is fixed. A second call with the same Folder overwrites the first picture.
  const TRunResult result = RunCommand("pdftoppm" + password + " -r 36 -f 1 -l 1 -singlefile -png " +
                                           ShellQuote(Pdf.string()) + " " + ShellQuote((Folder / "page").string()),
                                       true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  // A file that is missing or unreadable gives a null image, not an error.
  return QImage(QPath(Folder / "page.png"));
}

// Answers the font dialog and then the colour dialog of "Font..." with the
// font and colour a user picks there.
struct TFontDialogAnswerer {
  // Must be built before the click that opens the dialogs: the timer fires while that click is
  // still being handled, and the test reads the two flags right after it. The lambda keeps this
  // object's address, so the object has to stay where it was built; its QTimer member already
  // forbids copying.
  TFontDialogAnswerer(const QFont& Font, const QColor& Colour) {
    Timer.setInterval(10);
    QObject::connect(&Timer, &QTimer::timeout, [this, Font, Colour] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        // The flag keeps a later tick from answering the same dialog again while it is still
        // listed as visible.
        if (auto* fonts = qobject_cast<QFontDialog*>(widget); fonts && !FontAnswered) {
          fonts->setCurrentFont(Font);
          FontAnswered = true;
          fonts->accept();
          // One dialog is answered per tick; the colour dialog is left to a later one.
          return;
        }
        if (auto* colours = qobject_cast<QColorDialog*>(widget); colours && !ColourAnswered) {
          colours->setCurrentColor(Colour);
          ColourAnswered = true;
          colours->accept();
          // Both answers are given. If the colour dialog never shows, the timer runs on until this
          // object is destroyed, which also ends the connection.
          Timer.stop();
          return;
        }
      }
    });
    Timer.start();
  }
  QTimer Timer;
  bool FontAnswered = false;
  bool ColourAnswered = false;
};

// The first text run that "mutool trace" shows on page 1: its colour,
// alpha, matrix (device space, y downwards), font size and characters.
struct TTracedText {
  // These stay empty when the trace lacks the attribute, so a check must assert the size before it
  // indexes them: three numbers for an RGB colour, six for Transform, four for Trm.
  std::vector<double> Color, Transform, Trm;
  // Outside the range 0 to 1, so a trace without an alpha cannot pass for a real one.
  double Alpha = -1;
  std::string Font;
  std::string Text;  // the characters of its glyphs
};

// Reads numbers separated by white space and stops at the first thing that is not one; empty text
// gives an empty vector.
std::vector<double> Numbers(const std::string& Text) {
  std::vector<double> numbers;
  std::istringstream in(Text);
  double value = 0;
  while (in >> value) numbers.push_back(value);
  return numbers;
}

// The value of attribute Name in one XML line of the trace.
std::string Attribute(const std::string& Line, const std::string& Name) {
  // The leading space makes the whole name match: "font" looks for ' font="' and does not stop at
  // a longer name that merely ends in "font".
  const std::string key = " " + Name + "=\"";
  const size_t at = Line.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  // The value is returned as it stands in the line, with no XML entities decoded. Without a
  // closing quote the rest of the line is taken.
  return Line.substr(start, Line.find('"', start) - start);
}

// Scans the trace line by line and relies on each tag standing on its own line. If page 1 fills no
// text, the result keeps its defaults and the callers' checks fail on them.
TTracedText FirstTracedText(const std::filesystem::path& Pdf) {
  EXPECT_TRUE(HaveTool("mutool"));
  const TRunResult result = RunCommand("mutool trace " + ShellQuote(Pdf.string()) + " 1", true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  TTracedText text;
  std::istringstream lines(result.Output);
  std::string line;
  bool inText = false;
  while (std::getline(lines, line)) {
    // Only the first fill_text is taken. Until it is found, spans and glyphs are passed over, so
    // those of other elements cannot mix in.
    if (!inText && line.find("<fill_text ") != std::string::npos) {
      inText = true;
      text.Color = Numbers(Attribute(line, "color"));
      text.Transform = Numbers(Attribute(line, "transform"));
      const std::vector<double> alpha = Numbers(Attribute(line, "alpha"));
      if (!alpha.empty()) text.Alpha = alpha[0];
    } else if (inText && line.find("<span ") != std::string::npos) {
      text.Font = Attribute(line, "font");
      text.Trm = Numbers(Attribute(line, "trm"));
    } else if (inText && line.find("<g ") != std::string::npos) {
      // Glyphs add up over all spans of the element, while Font and Trm hold those of the last
      // span.
      text.Text += Attribute(line, "unicode");
    } else if (inText && line.find("</fill_text>") != std::string::npos) {
      break;
    }
  }
  return text;
}

// One run in a fresh window: Change sets the controls before the run, Check inspects the finished
// PDF. Folder is the fixture's own directory, free for rendered pages.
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
         // 4 x 72 = 288 and 5 x 72 = 360 points. Comparing only the start of the value allows for
         // a paper name that pdfinfo may add after it.
         EXPECT_EQ(PdfInfo(Pdf, "Page size").rfind("288 x 360 pts", 0), 0u) << PdfInfo(Pdf, "Page size");
       }},
      {"landscape letter", 1,
       [](TfrmMain& w) {
         w.cmbPageunits->setCurrentIndex(0);
         w.rdLandscape->click();
         w.ApplyPredefinedSize(QStringLiteral("8.50x11.00"));
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path&) {
         // The sides are swapped for landscape: 11 x 72 = 792 wide, 8.5 x 72 = 612 high.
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
         // A failed ASSERT in here leaves only this lambda; the loop below still goes on to the
         // next case.
         ASSERT_EQ(images.size(), 5u);
         for (size_t i = 0; i < images.size(); ++i) {
           // Four cells fill page 1, so the fifth image stands alone on page 2.
           EXPECT_EQ(images[i].Page, i < 4 ? 1 : 2);
           EXPECT_EQ(images[i].Width, 200);
         }
         // The first image's top-left corner at the cell's corner plus the
         // around space: 20 px at 96 dpi is 7.5 px at 36 dpi.
         const QImage page = RenderFirstPage(Pdf, Folder);
         // (4, 4) lies within the 7.5 pixel margin and must be paper; (10, 10) lies just past it,
         // in the photograph's rgb(20, 60, 220). The wide bounds leave room for JPEG loss.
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
         // Half of 200 x 150: the image listed in the PDF is itself smaller, where the grid case
         // above still lists the full 200.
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
         // The photograph comes first and the watermark, 40 x 30, second.
         ASSERT_EQ(images.size(), 2u);
         EXPECT_EQ(images[1].Width, 40);
         EXPECT_EQ(images[1].Height, 30);
         // 100 mm and 150 mm from the top-left corner at 36 dpi: 141.7 and
         // 212.6 pixels; the purple is half seen over white.
         const QImage page = RenderFirstPage(Pdf, Folder);
         // A few pixels inside the mark's corner. rgb(128, 0, 128) at half opacity over white
         // gives about 191 for red and blue and 127 for green, hence the bounds; (135, 205) below
         // lies just outside the corner.
         const QColor mark = page.pixelColor(148, 217);
         EXPECT_GT(mark.red(), 150) << mark.name().toStdString();
         EXPECT_GT(mark.blue(), 150) << mark.name().toStdString();
         EXPECT_GT(mark.green(), 90) << mark.name().toStdString();
         EXPECT_LT(mark.green(), 170) << mark.name().toStdString();
         EXPECT_EQ(page.pixelColor(135, 205), QColor(Qt::white));
       }},
      {"text watermark in a chosen font, colour, opacity and angle", 1,
       [](TfrmMain& w) {
         w.chkAddWatermark->click();
         w.rdTextWatermark->click();
         w.edtTextContent->setText(QStringLiteral("Draft copy"));
         QFont font(QStringLiteral("Liberation Serif"));
         font.setPointSize(30);
         font.setBold(true);
         // Has to be running before btnFonts is clicked, or nothing would answer the dialogs.
         TFontDialogAnswerer answerer(font, QColor(0, 128, 0));
         w.btnFonts->click();
         EXPECT_TRUE(answerer.FontAnswered && answerer.ColourAnswered);
         w.edtOpacity->setValue(40);
         w.edtRotation->setValue(-30);
         w.cmbUnits->setCurrentIndex(2);
         w.seLeft->setValue(30);
         w.seTop->setValue(120);
       },
       [](const std::filesystem::path& Pdf, const std::filesystem::path& Folder) {
         // A referenced (not embedded) TrueType font of the chosen face.
         EXPECT_TRUE(HaveTool("pdffonts"));
         const TRunResult fonts = RunCommand("pdffonts " + ShellQuote(Pdf.string()));
         std::istringstream rows(fonts.Output);
         std::string row;
         std::vector<std::vector<std::string>> listed;
         // The first two lines of pdffonts are the heading and its rule, so rows count from the
         // third.
         for (int n = 0; std::getline(rows, row);)
           if (++n > 2) {
             std::istringstream fields(row);
             std::vector<std::string> words;
             for (std::string word; fields >> word;) words.push_back(word);
             listed.push_back(words);
           }
         ASSERT_EQ(listed.size(), 1u) << fonts.Output;
         ASSERT_GE(listed[0].size(), 5u) << fonts.Output;
         EXPECT_EQ(listed[0][0], "LiberationSerif,Bold") << fonts.Output;
         EXPECT_EQ(listed[0][1], "TrueType") << fonts.Output;
         // Splitting at spaces puts the embedded flag at index 3 only because the type,
         // "TrueType", is a single word.
         EXPECT_EQ(listed[0][3], "no") << fonts.Output;  // not embedded
         EXPECT_TRUE(HaveTool("pdftotext"));
         // Turned text comes out of pdftotext in pieces; their letters
         // stand in order.
         const TRunResult text = RunCommand("pdftotext -raw " + ShellQuote(Pdf.string()) + " -");
         std::string letters = text.Output;
         // Also drops the form feed pdftotext writes after a page. The cast is needed because
         // isspace is undefined for negative char values.
         std::erase_if(letters, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
         EXPECT_EQ(letters, "Draftcopy") << text.Output;

         // 30 points, green at 40 % opacity, turned 30 degrees clockwise
         // from its start 30 mm from the left and 120 mm from the top.
         const TTracedText traced = FirstTracedText(Pdf);
         EXPECT_EQ(traced.Text, "Draft copy");
         EXPECT_EQ(traced.Font, "LiberationSerif,Bold");
         ASSERT_EQ(traced.Trm.size(), 4u);
         EXPECT_NEAR(traced.Trm[0], 30, 0.01);
         ASSERT_EQ(traced.Color.size(), 3u);
         EXPECT_NEAR(traced.Color[0], 0, 0.01);
         EXPECT_NEAR(traced.Color[1], 128 / 255.0, 0.01);
         EXPECT_NEAR(traced.Color[2], 0, 0.01);
         EXPECT_NEAR(traced.Alpha, 0.4, 0.01);
         ASSERT_EQ(traced.Transform.size(), 6u);
         const double pi = std::acos(-1.0);
         // The trace's y axis points down, so the sign of the second number is turned: 0.866 and
         // 0.5 give atan2(-0.5, 0.866), which is -30 degrees, the value set.
         EXPECT_NEAR(std::atan2(-traced.Transform[1], traced.Transform[0]) * 180 / pi, -30, 0.01);
         // 30 mm is 85.04 points and 120 mm, below, 340.16.
         EXPECT_NEAR(traced.Transform[4], 30 / 25.4 * 72, 0.5);
         EXPECT_NEAR(traced.Transform[5], 120 / 25.4 * 72, 0.5);

         // Rendered: green ink a little way along the turned baseline, none
         // where unturned text would stand (36 dpi: 42.5, 170 px at the start).
         const QImage page = RenderFirstPage(Pdf, Folder);
         int inkOnLine = 0, inkUnturned = 0;
         // Full ink at 40 % over white is about rgb(153, 204, 153), a lead of 51, so it counts;
         // white and the faintest letter edges do not.
         const auto greenish = [](QColor c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 40; };
         // Steps along the baseline in pixels, with y growing because the turn is clockwise, and
         // looks at the 8 rows above it, where the letters stand. From d = 30 it also looks along
         // the flat line: at x = 72 the turned baseline is already near y = 187, some 17 pixels
         // lower, more than the 15 pixels of the font size.
         for (int d = 10; d < 60; ++d) {
           const int x = 42 + static_cast<int>(d * std::cos(pi / 6));
           const int y = 170 + static_cast<int>(d * std::sin(pi / 6));
           for (int dy = -8; dy <= 0; ++dy) {
             inkOnLine += greenish(page.pixelColor(x, y + dy)) ? 1 : 0;
             // Past the first letters, which reach up into that row.
             if (d >= 30) inkUnturned += greenish(page.pixelColor(42 + d, 170 + dy)) ? 1 : 0;
           }
         }
         EXPECT_GT(inkOnLine, 20);
         EXPECT_EQ(inkUnturned, 0);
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
         // pdfinfo lists the permissions after "yes", so only the start is compared.
         EXPECT_EQ(PdfInfo(Pdf, "Encrypted", "-upw secret").rfind("yes", 0), 0u);
         // Without the password the file must not open at all.
         EXPECT_NE(RunCommand("pdfinfo " + ShellQuote(Pdf.string()) + " 2>&1").ExitCode, 0);
         const TRunResult encryption =
             RunCommand("qpdf --show-encryption --password=secret " + ShellQuote(Pdf.string()), true);
         EXPECT_NE(encryption.Output.find("AESv2"), std::string::npos) << encryption.Output;
         // Listing the image and rendering the page show that the contents, too, can be decrypted
         // with the password.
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
    // A new window for each case, so no setting carries over from the one before.
    TWindowFixture f(true);
    // Set for every case, though only the image watermark's case opens the chooser.
    f.ChosenWatermark = QPath(mark);
    TfrmMain& w = f.Open();
    for (int i = 0; i < c.Images; ++i) {
      // Copies under separate names, p0.jpg, p1.jpg and so on, give the list as many different
      // files as the case asks for. Chosen must be filled before actAddImages is triggered.
      const auto copy = f.Dir / QStringLiteral("p%1.jpg").arg(i).toStdString();
      std::filesystem::copy_file(photo, copy);
      f.Chosen.append(QPath(copy));
    }
    w.actAddImages->trigger();
    // The settings view, as a user would change them.
    w.actViewSettings->trigger();
    c.Change(w);
    w.updateActions();
    // Unlike a failed ASSERT inside Check, one here ends the whole test and skips the remaining
    // cases.
    ASSERT_TRUE(f.RunToEnd());
    const auto pdf = f.OutputFolder() / "20240305140709.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf)) << folio::pdf::WideToUTF8(w.LastReport().Message);
    // The password has to be the one typed in the AES case; a new case with another password needs
    // a change here too.
    ExpectQpdfCheck(pdf, w.chkEnabledPassword->isChecked() ? "secret" : "");
    c.Check(pdf, f.Dir.Path());
  }
}

}  // namespace
}  // namespace folio::test

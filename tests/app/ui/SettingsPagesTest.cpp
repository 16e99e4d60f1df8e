// The settings pages: bounds, unit conversions, the paper table,
// orientation, enabling rules and the pickers.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::TfrmMain;

// PaperNames and PaperSizes are both read at this index, so their rows must stay in step.
// PaperTableAndUnits asserts the name at this row before it uses the size.
constexpr int kA4 = 9;  // the paper table's row of A4

// Gives the size as the table writes it, in the "8.5x11" form that ApplyPredefinedSize parses. The
// length is passed along because a string_view need not end in a null character.
QString A4Size() {
  const std::string_view size = folio::app::PaperSizes[kA4];
  return QString::fromLatin1(size.data(), static_cast<qsizetype>(size.size()));
}

// Walks one window through millimetres, inches and centimetres in that order. Each unit starts
// from what the one before left, so moving a block changes the numbers expected after it.
TEST(SettingsPagesTest, PaperTableAndUnits) {
  ASSERT_EQ(folio::app::PaperNames[kA4], u"A4");
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  // Millimetres, portrait: 8.27 x 25.39 and 11.69 x 25.39, kept unrounded.
  w.cmbPageunits->setCurrentIndex(2);
  // The table holds the narrow side first, so the widths below hold only while portrait is the
  // checked orientation.
  ASSERT_TRUE(w.rdPortait->isChecked());
  w.ApplyPredefinedSize(A4Size());
  EXPECT_NEAR(w.seWidth->value(), 209.9753, 1e-9);
  EXPECT_NEAR(w.seHeight->value(), 296.8091, 1e-9);
  EXPECT_EQ(w.seWidth->text(), "209.9753");
  EXPECT_EQ(w.seHeight->text(), "296.8091");
  EXPECT_DOUBLE_EQ(w.PageWidthOfInch(), 8.27);
  EXPECT_DOUBLE_EQ(w.PageHeightOfInch(), 11.69);
  // The limits are 0.39 and 44 inches in the unit shown: 0.39 x 25.39 = 9.9021 and 44 x 25.39 =
  // 1117.16. An inch counts as 25.39 mm here, not 25.4, and the expected values depend on that
  // factor.
  EXPECT_DOUBLE_EQ(w.seWidth->minimum(), 9.9021);
  EXPECT_DOUBLE_EQ(w.seWidth->maximum(), 1117.16);

  // Inches take the inch values as they are.
  w.cmbPageunits->setCurrentIndex(0);
  EXPECT_NEAR(w.seWidth->value(), 8.27, 1e-9);
  EXPECT_NEAR(w.seHeight->value(), 11.69, 1e-9);
  EXPECT_DOUBLE_EQ(w.seWidth->minimum(), 0.39);
  EXPECT_DOUBLE_EQ(w.seWidth->maximum(), 44);
  // Centimetres: the value "0.00"-formatted and read back.
  w.cmbPageunits->setCurrentIndex(1);
  // Unlike the other two units, centimetres lose digits: 20.99753 becomes 21.00. The inch field
  // then follows the edit, 210 / 25.39 or about 8.27097 instead of 8.27, so a pass through
  // centimetres does not restore the exact paper size.
  EXPECT_DOUBLE_EQ(w.seWidth->value(), 21.0);    // 20.99753
  EXPECT_DOUBLE_EQ(w.seHeight->value(), 29.68);  // 29.68091
  EXPECT_DOUBLE_EQ(w.seWidth->minimum(), 0.99021);
  EXPECT_DOUBLE_EQ(w.seWidth->maximum(), 111.716);
  // The edit's change re-expresses the inch field from the rounded value.
  EXPECT_NEAR(w.PageWidthOfInch(), 210 / 25.39, 1e-12);

  // Paper texts that do not read as two numbers change nothing.
  double width = 0, height = 0;
  // The first text has no second number, the next has a first part that is not one.
  // ApplyPredefinedSize is then given "x11", whose width is empty, and must leave the edit exactly
  // as it was, hence the comparison without a tolerance.
  EXPECT_FALSE(TfrmMain::ParsePaperSize(QStringLiteral("8.5"), width, height));
  EXPECT_FALSE(TfrmMain::ParsePaperSize(QStringLiteral("ax11"), width, height));
  EXPECT_TRUE(TfrmMain::ParsePaperSize(QStringLiteral("8.5x11"), width, height));
  EXPECT_DOUBLE_EQ(width, 8.5);
  const double before = w.seWidth->value();
  w.ApplyPredefinedSize(QStringLiteral("x11"));
  EXPECT_EQ(w.seWidth->value(), before);
}

// Works in inches, where the edits show the table's numbers without conversion, so a swap can be
// told from a rounding.
TEST(SettingsPagesTest, OrientationSwapsTheSize) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  w.cmbPageunits->setCurrentIndex(0);
  // A4 with Landscape checked: 11.69 x 8.27, in the edits and the inch fields.
  w.rdLandscape->click();
  ASSERT_TRUE(w.rdLandscape->isChecked());
  ASSERT_FALSE(w.rdPortait->isChecked());
  // The orientation already checked decides how the table's 8.27x11.69 is laid out: the longer
  // side becomes the width at once, without a further click.
  w.ApplyPredefinedSize(A4Size());
  EXPECT_NEAR(w.seWidth->value(), 11.69, 1e-9);
  EXPECT_NEAR(w.seHeight->value(), 8.27, 1e-9);
  EXPECT_DOUBLE_EQ(w.PageWidthOfInch(), 11.69);
  EXPECT_DOUBLE_EQ(w.PageHeightOfInch(), 8.27);
  // "Portait" swaps them once; a second click changes nothing.
  w.rdPortait->click();
  EXPECT_NEAR(w.seWidth->value(), 8.27, 1e-9);
  EXPECT_NEAR(w.seHeight->value(), 11.69, 1e-9);
  // Qt emits clicked even when the button was already checked. A handler that swapped on each
  // click would turn 8.27 x 11.69 back into 11.69 x 8.27 here while the button still said
  // portrait.
  w.rdPortait->click();
  EXPECT_TRUE(w.rdPortait->isChecked());
  EXPECT_NEAR(w.seWidth->value(), 8.27, 1e-9);
  EXPECT_NEAR(w.PageWidthOfInch(), 8.27, 1e-9);
  // The run takes the oriented size.
  EXPECT_EQ(w.ReadSettings().Orientation, folio::app::TOrientation::Portrait);
}

// The offsets have a unit of their own, apart from the page's. The page stays in inches throughout
// while the offsets go from centimetres to inches to millimetres.
TEST(SettingsPagesTest, WatermarkOffsetsFollowTheirUnit) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  w.cmbPageunits->setCurrentIndex(0);
  w.ApplyPredefinedSize(A4Size());
  w.chkAddWatermark->click();
  w.cmbUnits->setCurrentIndex(1);
  EXPECT_EQ(w.lblleftunits->text(), "cm");
  EXPECT_EQ(w.lbltopunits->text(), "cm");
  // The largest offset is the page side in the offset's unit: 8.27 x 2.539 = 20.99753 across and
  // 11.69 x 2.539 = 29.68091 down. The A4 size must therefore be applied before these limits are
  // read.
  EXPECT_NEAR(w.seLeft->maximum(), 20.99753, 1e-9);
  EXPECT_NEAR(w.seTop->maximum(), 29.68091, 1e-9);
  EXPECT_EQ(w.seLeft->minimum(), 0);
  // 2.539 cm is one inch; in inches it reads 1.00.
  w.seLeft->setValue(2.539);
  w.cmbUnits->setCurrentIndex(0);
  EXPECT_EQ(w.lblleftunits->text(), "Inch");
  EXPECT_DOUBLE_EQ(w.seLeft->value(), 1.0);
  EXPECT_DOUBLE_EQ(w.seLeft->maximum(), 8.27);
  w.cmbUnits->setCurrentIndex(2);
  // The 1.0 inch from the step before becomes 1.0 x 25.39 mm, so the offset keeps its place on the
  // page through both changes of unit.
  EXPECT_DOUBLE_EQ(w.seLeft->value(), 25.39);
  EXPECT_EQ(w.seTop->value(), 0);  // a zero offset is left alone
}

// A plain QDoubleSpinBox rounds to its set number of decimals and pads its text with zeros up to
// that number. These edits must do neither, or a size would change just by being shown.
TEST(SettingsPagesTest, SpinBoxesKeepTheirDigits) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  w.cmbPageunits->setCurrentIndex(2);
  w.cmbUnits->setCurrentIndex(2);
  // The units are chosen before this loop because a change of unit converts what the edits hold.
  // The number also has to lie within each edit's limits, since setValue clamps to them.
  for (QDoubleSpinBox* edit : {w.seWidth, w.seHeight, w.seLeft, w.seTop}) {
    edit->setValue(123.456789);
    EXPECT_DOUBLE_EQ(edit->value(), 123.456789) << edit->objectName().toStdString();
    EXPECT_EQ(edit->text(), "123.456789");
  }
  // The settings carry the size both in the chosen unit and in inches. Both are checked from the
  // full 123.456789, so rounding on either way would show.
  const folio::app::ConversionSettings s = w.ReadSettings();
  EXPECT_DOUBLE_EQ(s.PageWidth, 123.456789);
  EXPECT_NEAR(s.PageWidthInch, 123.456789 / 25.39, 1e-12);
  EXPECT_NEAR(s.OffsetTopInch, 123.456789 / 25.39, 1e-12);
}

TEST(SettingsPagesTest, IntegerBounds) {
  TWindowFixture f(false);
  TfrmMain& w = f.Open();
  const struct {
    QSpinBox* Edit;
    int Minimum, Maximum, Initial;
  } cases[] = {{w.seResolution, 72, 300, 72}, {w.seScale, 0, 100, 100},       {w.ItemRowcount, 1, 10, 1},
               {w.ItemColumncount, 1, 10, 1}, {w.ItemAroundSpace, 0, 100, 0}, {w.edtOpacity, 0, 100, 100},
               {w.edtRotation, -90, 90, 0}};
  // A value outside a spin box's range is clamped silently, so these bounds also limit what a
  // profile can put into the controls.
  for (const auto& c : cases) {
    EXPECT_EQ(c.Edit->minimum(), c.Minimum);
    EXPECT_EQ(c.Edit->maximum(), c.Maximum);
    EXPECT_EQ(c.Edit->value(), c.Initial);
  }
  // At start no output mode, no unit and no existing-file mode is chosen.
  EXPECT_FALSE(w.rdSinglePDF->isChecked());
  EXPECT_FALSE(w.rdMultiPDF->isChecked());
  // Qt's index -1 means that no entry is selected, which differs from index 0, the inches of the
  // unit lists.
  EXPECT_EQ(w.cmbPageunits->currentIndex(), -1);
  EXPECT_EQ(w.cmbSamename->currentIndex(), -1);
  EXPECT_EQ(w.cmbPredefined->count(), 37);
}

// With one image per PDF there is no grid to fill, so rows and columns are disabled while the
// space around the image still counts. Going back to a single PDF must enable both again.
TEST(SettingsPagesTest, PerImageModeDisablesRowsAndColumns) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  w.actViewSettings->trigger();
  w.rdMultiPDF->click();
  EXPECT_FALSE(w.rdSinglePDF->isChecked());
  w.ShowSettingsPage(4);
  EXPECT_FALSE(w.ItemRowcount->isEnabled());
  EXPECT_FALSE(w.ItemColumncount->isEnabled());
  EXPECT_TRUE(w.ItemAroundSpace->isEnabled());
  w.ShowSettingsPage(1);
  w.rdSinglePDF->click();
  w.ShowSettingsPage(4);
  EXPECT_TRUE(w.ItemRowcount->isEnabled());
  EXPECT_TRUE(w.ItemColumncount->isEnabled());
}

TEST(SettingsPagesTest, EnablingRules) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  // Information edits follow their check box.
  EXPECT_FALSE(w.edtTitle->isEnabled());
  w.chkAddInfo->click();
  EXPECT_TRUE(w.edtTitle->isEnabled());
  EXPECT_TRUE(w.edtKeywords->isEnabled());
  // Predefined and custom sizes.
  w.rdCustom->click();
  EXPECT_TRUE(w.seWidth->isEnabled());
  EXPECT_FALSE(w.cmbPredefined->isEnabled());
  w.rdPredefined->click();
  EXPECT_FALSE(w.seWidth->isEnabled());
  EXPECT_TRUE(w.cmbPredefined->isEnabled());

  // Watermarks: nothing without the check box; then text or image.
  const struct {
    // Add, Text and Image say what is clicked; the five fields after them are the enabled states
    // expected from it.
    bool Add, Text, Image;
    bool Content, Fonts, Path, Rotation, Opacity;
  } watermark[] = {
      {false, true, false, false, false, false, false, false},
      {true, false, false, false, false, false, true, true},
      {true, true, false, true, true, false, true, true},
      {true, false, true, false, false, true, false, true},
  };
  // The rows share one window, so their order matters. The first clicks Text while watermarks are
  // off, and the second still expects neither mode to be chosen. Once Text or Image has been
  // taken, clicks alone cannot bring back that state, so the row without a mode must come before
  // the last two.
  for (const auto& c : watermark) {
    // A click inverts the box, so it is made only when the state differs from the row's.
    if (w.chkAddWatermark->isChecked() != c.Add) w.chkAddWatermark->click();
    if (c.Text) w.rdTextWatermark->click();
    if (c.Image) w.rdImageWatermark->click();
    EXPECT_EQ(w.edtTextContent->isEnabled(), c.Content);
    EXPECT_EQ(w.btnFonts->isEnabled(), c.Fonts);
    EXPECT_EQ(w.edtImagePath->isEnabled(), c.Path);
    EXPECT_EQ(w.edtRotation->isEnabled(), c.Rotation);
    EXPECT_EQ(w.edtOpacity->isEnabled(), c.Opacity);
  }

  // Security: E, then O and P.
  const struct {
    bool E, O, P;
    bool Open, Permission, Algorithm;
  } security[] = {{false, true, true, false, false, false},
                  {true, false, false, false, false, true},
                  {true, true, false, true, false, true},
                  {true, false, true, false, true, true}};
  // The algorithm depends on E alone, the open password edits on E and O, the permission controls
  // on E and P. The first row sets O and P with E off to show that E overrides both.
  for (const auto& c : security) {
    if (w.chkEnabledPassword->isChecked() != c.E) w.chkEnabledPassword->click();
    // setChecked does not emit clicked, so the enabled states are still the old ones after these
    // two lines. The pair of clicks on E below runs the reactions with O and P in place and leaves
    // E as the row wants it.
    w.chkOpenPassword->setChecked(c.O);
    w.chkRequirePermission->setChecked(c.P);
    w.chkEnabledPassword->click();
    w.chkEnabledPassword->click();  // the reactions run on each click
    EXPECT_EQ(w.chkOpenPassword->isEnabled(), c.E);
    EXPECT_EQ(w.edtOpenPassword->isEnabled(), c.Open);
    EXPECT_EQ(w.edtRepeatPassword->isEnabled(), c.Open);
    EXPECT_EQ(w.edtPermissionpass->isEnabled(), c.Permission);
    EXPECT_EQ(w.chkEnabledcopy->isEnabled(), c.Permission);
    EXPECT_EQ(w.chkEnabledPrintDoc->isEnabled(), c.Permission);
    EXPECT_EQ(w.rdAES->isEnabled(), c.Algorithm);
  }
}

TEST(SettingsPagesTest, RadioPairsMayHaveNoneChecked) {
  TWindowFixture f(false);
  TfrmMain& w = f.Open();
  EXPECT_EQ(w.ReadSettings().WatermarkMode, folio::app::TWatermarkMode::None);
  EXPECT_EQ(w.ReadSettings().Algorithm, folio::app::TEncryptAlgorithm::None);
  // The algorithm buttons are enabled only while this box is checked, and click() on a disabled
  // button does nothing, so without this line the algorithm would stay None.
  w.chkEnabledPassword->click();
  w.rdAES->click();
  w.rdAES->click();  // a second click keeps it
  EXPECT_EQ(w.ReadSettings().Algorithm, folio::app::TEncryptAlgorithm::AES_128);
  w.rdARC->click();
  EXPECT_FALSE(w.rdAES->isChecked());
  EXPECT_EQ(w.ReadSettings().Algorithm, folio::app::TEncryptAlgorithm::RC4_128);
}

TEST(SettingsPagesTest, SavePathButtonAsksByOutputMode) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  const QString before = w.edtSavePath->text();
  // Set before the first trigger, so that a dialog opened by mistake with neither mode chosen
  // would show in the path as well as in the counters.
  f.ChosenSavePath = QPath(f.Dir / "chosen.pdf");
  // Neither mode: nothing is asked, nothing changes.
  w.rdSinglePDF->setChecked(false);
  w.rdMultiPDF->setChecked(false);
  w.actSavePDFPath->trigger();
  EXPECT_EQ(f.SaveDialogs + f.FolderDialogs, 0);
  EXPECT_EQ(w.edtSavePath->text(), before);
  // One PDF: the save dialog.
  w.rdSinglePDF->click();
  w.actSavePDFPath->trigger();
  EXPECT_EQ(f.SaveDialogs, 1);
  EXPECT_EQ(w.edtSavePath->text(), f.ChosenSavePath);
  // One PDF per page: the folder browser; a cancelled choice keeps the path.
  w.rdMultiPDF->click();
  // An empty answer stands for a cancelled dialog. The path from the save dialog must survive it
  // rather than be cleared.
  f.ChosenSavePath.clear();
  w.actSavePDFPath->trigger();
  EXPECT_EQ(f.FolderDialogs, 1);
  EXPECT_EQ(w.edtSavePath->text(), QPath(f.Dir / "chosen.pdf"));
}

// Linux paths are longer than Windows' 260 characters: a folder chosen for
// one PDF per image keeps its whole name, and the PDFs go there.
TEST(SettingsPagesTest, AChosenFolderLongerThan260CharactersIsKept) {
  TWindowFixture f(true);
  // Each name stays below the 255 bytes Linux file systems commonly allow for one component, while
  // the whole path passes 360 characters.
  const auto folder = f.Dir / std::string(120, 'a') / std::string(120, 'b') / std::string(120, 'c');
  std::filesystem::create_directories(folder);
  ASSERT_GT(QPath(folder).size(), 360);
  const auto photo = f.Dir / "photo.jpg";
  MakeImage(photo, "-size 40x30 xc:teal");
  TfrmMain& w = f.OpenWith({QPath(photo)});
  w.rdMultiPDF->click();
  f.ChosenSavePath = QPath(folder);
  w.actSavePDFPath->trigger();
  EXPECT_EQ(f.FolderDialogs, 1);
  EXPECT_EQ(w.edtSavePath->text().toStdString(), folder.string());
  ASSERT_TRUE(f.RunToEnd());
  const std::set<std::string> written = FolderNames(folder);
  // Stops the test when the folder is empty, since the next line dereferences the first name.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(PdfInfo(folder / *written.begin(), "Pages"), "1");
}

TEST(SettingsPagesTest, WatermarkImagePicker) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  w.chkAddWatermark->click();
  w.rdImageWatermark->click();
  const auto text = f.Dir / "not-a-picture.png", png = f.Dir / "mark.png";
  // The name ends in .png but the content is text, so a check of the extension alone would let it
  // through.
  WriteFileBytes(text, "plain text\n");
  MakeImage(png, "-size 40x30 xc:purple");
  // A file the image layer refuses is ignored.
  f.ChosenWatermark = QPath(text);
  w.edtImagePath->actions().front()->trigger();
  EXPECT_TRUE(w.edtImagePath->text().isEmpty());
  EXPECT_TRUE(w.ReadSettings().WatermarkImageJpeg.empty());
  f.ChosenWatermark = QPath(png);
  w.edtImagePath->actions().front()->trigger();
  EXPECT_EQ(w.edtImagePath->text(), QPath(png));
  const std::string jpeg = w.ReadSettings().WatermarkImageJpeg;
  ASSERT_GT(jpeg.size(), 4u);
  // FF D8 opens every JPEG file: the chosen PNG is held re-encoded as JPEG, not as its own bytes.
  EXPECT_EQ(jpeg.substr(0, 2), std::string("\xFF\xD8", 2));
  // The dialog offers every format the image layer reads, as Add Image does.
  ASSERT_EQ(f.OfferedFilters.size(), 2);
  EXPECT_EQ(f.OfferedFilters.back(), folio::app::ImageFileFilter());
  const auto pcx = f.Dir / "mark.pcx";
  MakeImage(pcx, "-size 20x10 xc:orange");
  f.ChosenWatermark = QPath(pcx);
  w.edtImagePath->actions().front()->trigger();
  EXPECT_EQ(w.edtImagePath->text(), QPath(pcx));
  // A second choice must replace the stored picture along with the path, or the old mark would be
  // used under the new name.
  EXPECT_NE(w.ReadSettings().WatermarkImageJpeg, jpeg);
}

TEST(SettingsPagesTest, ProfileValuesRoundTripThroughTheControls) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  // Starts from what the controls already hold, so the fields not set below have values they can
  // give back, and the whole struct can be compared at the end.
  folio::app::ConversionSettings s = w.ReadSettings();
  s.OutputMode = folio::app::TOutputMode::PerImage;
  s.Title = u"Holiday";
  s.AddInformation = true;
  s.PageUnit = folio::app::uiCentimeter;
  s.PageWidth = 20.99;
  s.PageHeight = 29.68;
  s.Rows = 3;
  s.Columns = 2;
  s.AroundSpace = 12;
  s.AddWatermark = true;
  s.WatermarkMode = folio::app::TWatermarkMode::Text;
  s.WatermarkText = u"Draft";
  s.WatermarkFont.Name = u"DejaVu Sans";
  s.WatermarkFont.Size = 30;
  s.WatermarkFont.Color = 0x0000FF;
  s.WatermarkFont.Style = folio::app::fsBold | folio::app::fsUnderline;
  s.WatermarkFont.Charset = 238;
  s.Opacity = 40;
  s.Rotation = -30;
  s.EnablePassword = true;
  s.RequireOpenPassword = true;
  s.OpenPassword = s.RepeatOpenPassword = u"pw";
  s.Algorithm = folio::app::TEncryptAlgorithm::RC4_128;
  w.ApplySettings(s);
  EXPECT_EQ(w.ReadSettings(), s);
  // The style bits must also reach the sample label, which the comparison of settings cannot show.
  EXPECT_TRUE(w.lblSample->font().bold());
  EXPECT_TRUE(w.lblSample->font().underline());
}

}  // namespace
}  // namespace folio::test

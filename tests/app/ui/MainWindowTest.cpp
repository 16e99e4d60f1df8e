// The window from start to a written PDF, with the real engine, checked
// with qpdf and poppler.
#include <sys/stat.h>
#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/ImagePipeline.h"
#include "app/ui/ImageList.h"
#include "app/ui/WaitWindows.h"
#include "app/ui/WindowFont.h"
#include "tests/app/support/FileModes.h"
#include "tests/app/support/ShippedProfile.h"
#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::ImageListModel;
using folio::app::TfrmMain;

TEST(MainWindowTest, StartsWithTheShippedProfileReadyToAddImages) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  EXPECT_EQ(w.windowTitle(), "Folioforge");
  EXPECT_TRUE(w.ProjectValid());
  EXPECT_TRUE(w.actAddImages->isEnabled());
  EXPECT_FALSE(w.actCreatePDF->isEnabled());
  EXPECT_FALSE(w.actRemove->isEnabled());
  // The image list shows; the settings stay hidden with General Settings chosen.
  EXPECT_TRUE(w.gridImages->isVisible());
  EXPECT_FALSE(w.SettingsViewShown());
  EXPECT_EQ(w.ProfilePath().toStdString(), (f.Dir / "program/default.xml").string());
  // The profile's values are in the controls: A4 in millimetres, one PDF.
  EXPECT_TRUE(w.rdSinglePDF->isChecked());
  EXPECT_EQ(w.cmbPageunits->currentIndex(), 2);
  EXPECT_NEAR(w.seWidth->value(), 209.975, 1e-9);
  EXPECT_EQ(w.edtSavePath->text().toStdString(), (f.Dir / "Documents/Ostrivane/").string());
}

// Without a profile, or with one that cannot be read, nothing can be added,
// and the status bar says why (no box that waits: the window is usable). A
// file without any element, an empty one too, is no profile: taken as one,
// every run would fail for want of a save path. The box names the file too.
TEST(MainWindowTest, StartsWithoutAProfileUnableToAddImagesAndSaysWhy) {
  const std::string broken = "<?xml version=\"1.0\"?>\r\n<profile>\r\n\t<DocInfo>\r\n\t\t<OutMode>0</Out>\r\n";
  const struct {
    const char* Name;
    const char* Profile;  // nullptr: none
    const char* Status;   // after the profile's path
    const char* Box;      // what a box says at once after the profile's path; nullptr: none
  } cases[] = {
      {"missing", nullptr, "\" is missing. Put a profile there and start Folioforge again.", nullptr},
      {"broken", broken.c_str(), "\" is not well-formed XML: Start-end tags mismatch (line 4, column 15)",
       "\" is not well-formed XML: Start-end tags mismatch (line 4, column 15)"},
      {"empty", "", "\" is empty.", "\" is empty."},
      {"without an element", "<?xml version=\"1.0\"?>\n<!-- no settings -->\n", "\" holds no element.",
       "\" holds no element."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(false);
    const auto profile = f.Dir / "program/default.xml";
    if (c.Profile) WriteFileBytes(profile, c.Profile);
    TBoxAnswerer ok(QStringLiteral("ErrorBox"), QMessageBox::Ok);
    TfrmMain& w = f.Open();
    EXPECT_FALSE(w.ProjectValid());
    EXPECT_FALSE(w.actAddImages->isEnabled());
    EXPECT_FALSE(w.actCreatePDF->isEnabled());
    EXPECT_FALSE(w.actNavigator->isEnabled());
    EXPECT_TRUE(w.ProfilePath().isEmpty());
    EXPECT_TRUE(w.statusBar()->isVisible());
    EXPECT_EQ(w.lblStatus->text().toStdString(),
              "Images cannot be added: the profile \"" + profile.string() + c.Status);
    EXPECT_EQ(ok.Answered, c.Box ? 1 : 0);
    if (c.Box) {
      EXPECT_EQ(ok.Text.toStdString(), "The profile \"" + profile.string() + c.Box);
    }
  }
  // With the shipped profile there is nothing to say: no status bar.
  TWindowFixture shipped(true);
  EXPECT_FALSE(shipped.Open().statusBar()->isVisible());
}

// A profile that leaves unset what Create PDF needs (it lacks DocInfo, or a
// page size) is taken as it is, and says so at once, in a box and in the
// status bar, naming the file and what it lacks. Create PDF says it again,
// where it failed with "Unable to create directory" or made a dot of every
// image.
TEST(MainWindowTest, AProfileLeavingUnsetWhatARunNeedsSaysSoAtStart) {
  const TProfileEdit custom{"<PageSizeMode>0<", "<PageSizeMode>1<"};
  const struct {
    const char* Name;
    std::string Profile;
    const char* Said;  // after the profile's path
  } cases[] = {
      {"no sections", "<?xml version=\"1.0\"?>\n<profile/>\n",
       "\" sets no output mode, no save path and no page size: it has no DocInfo section and no PageSetting section. "
       "Create PDF can make no PDF until the profile sets them."},
      {"no page settings", "<profile><DocInfo><OutMode>0</OutMode></DocInfo></profile>",
       "\" sets no page size: it has no PageSetting section. Create PDF can make no PDF until the profile sets it."},
      // The size edits keep no size, not their least one (pages of 0.39 inch).
      {"page settings without a size",
       "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeMode>0</PageSizeMode><PageSizeUnit>2"
       "</PageSizeUnit><PageOrientation>0</PageOrientation></PageSetting></profile>",
       "\" sets no page size: its PageSetting gives no PageSizePredefined paper and neither PageSizeCustWidth nor "
       "PageSizeCustHeight. Create PDF can make no PDF until the profile sets it."},
      // Sizes of 0 or below are none, where they made pages 28 points wide.
      {"sizes of 0",
       "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeCustWidth>0</PageSizeCustWidth>"
       "<PageSizeCustHeight>0</PageSizeCustHeight><PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       "\" sets no page size: its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth 0 and "
       "PageSizeCustHeight 0 are below the least page size (9.9021 mm). Create PDF can make no PDF until the profile "
       "sets it."},
      {"a negative width",
       "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeCustWidth>-100</PageSizeCustWidth>"
       "<PageSizeCustHeight>200</PageSizeCustHeight><PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       "\" sets no page size: its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth -100 is "
       "below the least page size (9.9021 mm). Create PDF can make no PDF until the profile sets it."},
      {"a height that is no number",
       "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeCustWidth>210</PageSizeCustWidth>"
       "<PageSizeCustHeight>abc</PageSizeCustHeight><PageSizeUnit>2</PageSizeUnit></PageSetting></profile>",
       "\" sets no page size: its PageSetting gives no PageSizePredefined paper and its PageSizeCustHeight \"abc\" is "
       "not a number. Create PDF can make no PDF until the profile sets it."},
      // In custom mode the sides are the size, whatever paper is stored
      // beside them (A4 was taken, or one side of each).
      {"a custom width of 0 beside A4",
       EditedProfile(ShippedProfile(), {custom, {"<PageSizeCustWidth>209.975<", "<PageSizeCustWidth>0<"}}),
       "\" sets no page size: its PageSizeMode asks for a custom size and its PageSizeCustWidth 0 is below the least "
       "page size (9.9021 mm). Create PDF can make no PDF until the profile sets it."},
      {"a custom width that is no number beside A4",
       EditedProfile(ShippedProfile(), {custom, {"<PageSizeCustWidth>209.975<", "<PageSizeCustWidth>150mm<"}}),
       "\" sets no page size: its PageSizeMode asks for a custom size and its PageSizeCustWidth \"150mm\" is not a "
       "number. Create PDF can make no PDF until the profile sets it."},
      // Custom sizes without a unit were read as inches: pages of 44 inches
      // square.
      {"custom sizes without a unit", EditedProfile(ShippedProfile(), {custom, {"<PageSizeUnit>2</PageSizeUnit>", ""}}),
       "\" sets no page size: its PageSetting gives no PageSizeUnit. Create PDF can make no PDF until the profile "
       "sets it."},
      // A password asked for and left empty is said at start, naming the field.
      {"an open password left empty",
       EditedProfile(ShippedProfile(), {{"<EnabledPassword>false<", "<EnabledPassword>true<"},
                                        {"<RequirePassword>false<", "<RequirePassword>true<"}}),
       "\" sets no password to open the document: its RequirePassword asks for one and its OpenPassword is empty. "
       "Create PDF can make no PDF until the profile sets it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(false);
    const auto profile = f.Dir / "program/default.xml";
    WriteFileBytes(profile, c.Profile);
    const auto jpg = f.Dir / "photo.jpg";
    MakeImage(jpg, "-size 64x48 xc:orange");
    const std::string said = "The profile \"" + profile.string() + c.Said;
    TBoxAnswerer atStart(QStringLiteral("ErrorBox"), QMessageBox::Ok);
    TfrmMain& w = f.Open();
    EXPECT_EQ(atStart.Answered, 1);
    EXPECT_EQ(atStart.Text.toStdString(), said);
    // Over the window, once it shows, not alone on the desktop before it.
    EXPECT_TRUE(atStart.ParentShown);
    EXPECT_TRUE(w.ProjectValid());
    EXPECT_TRUE(w.statusBar()->isVisible());
    EXPECT_EQ(w.lblStatus->text().toStdString(), said);
    // What is wrong is shown whole, the path giving way to it.
    const std::string fault = std::string(c.Said).substr(0, std::string(c.Said).find(". ") + 1);
    std::string shown = w.lblStatus->ShownText().toStdString();
    std::erase(shown, '\n');
    std::string whole = fault;
    std::erase(whole, ' ');
    std::erase(shown, ' ');
    EXPECT_NE(shown.find(whole), std::string::npos) << w.lblStatus->ShownText().toStdString();
    EXPECT_EQ(shown.rfind("Theprofile\"", 0), 0u) << shown;
    // Images are taken, and the bar still says what the profile lacks.
    f.Chosen = {QPath(jpg)};
    w.actAddImages->trigger();
    w.updateActions();
    ASSERT_TRUE(w.actCreatePDF->isEnabled());
    EXPECT_EQ(w.lblStatus->text().toStdString(), said);
    TBoxAnswerer atCreate(QStringLiteral("ErrorBox"), QMessageBox::Ok);
    w.actCreatePDF->trigger();
    EXPECT_EQ(atCreate.Answered, 1);
    EXPECT_EQ(atCreate.Text.toStdString(), said);
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.WaitWindow(), nullptr);
    EXPECT_TRUE(FolderNames(f.Dir / "Documents").empty());
  }
}

// A page size never set, saved by Save Profile, is still none when the
// profile is read at the next start: said again, and no PDF is made.
TEST(MainWindowTest, APageSizeNeverSetIsStillNoneAfterSaveProfileAndAStart) {
  TWindowFixture f(false);
  const auto profile = f.Dir / "program/default.xml";
  WriteFileBytes(profile,
                 "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeMode>1</PageSizeMode>"
                 "<PageSizeUnit>2</PageSizeUnit><PageOrientation>0</PageOrientation></PageSetting></profile>");
  {
    TBoxAnswerer atStart(QStringLiteral("ErrorBox"), QMessageBox::Ok);
    TfrmMain& w = f.Open();
    EXPECT_EQ(atStart.Answered, 1);
    // The command is there, hidden in the shipped layout.
    w.actSaveProfile->setVisible(true);
    w.updateActions();
    ASSERT_TRUE(w.actSaveProfile->isEnabled());
    w.actSaveProfile->trigger();
  }
  EXPECT_NE(ReadFileBytes(profile).find("<PageSizeCustWidth>0</PageSizeCustWidth>"), std::string::npos);
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  const std::string said =
      "The profile \"" + profile.string() +
      "\" sets no page size: its PageSetting gives no PageSizePredefined paper and its PageSizeCustWidth 0 and "
      "PageSizeCustHeight 0 are below the least page size (9.9021 mm). Create PDF can make no PDF until the profile "
      "sets it.";
  TBoxAnswerer atStart(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  EXPECT_EQ(atStart.Text.toStdString(), said);
  EXPECT_EQ(w.seWidth->value(), 0);
  TBoxAnswerer atCreate(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  w.actCreatePDF->trigger();
  EXPECT_EQ(atCreate.Text.toStdString(), said);
  EXPECT_FALSE(w.Running());
  EXPECT_TRUE(FolderNames(f.Dir / "Documents").empty());
}

// A page size given on the settings page once the profile gave none: the
// size edits take it, the gap is gone, and the run makes pages of that size.
TEST(MainWindowTest, APageSizeGivenAfterAProfileWithoutOneIsTheRunsSize) {
  TWindowFixture f(false);
  WriteFileBytes(f.Dir / "program/default.xml",
                 "<profile><DocInfo><OutMode>0</OutMode></DocInfo><PageSetting><PageSizeUnit>2</PageSizeUnit>"
                 "<PageOrientation>0</PageOrientation></PageSetting></profile>");
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  TBoxAnswerer atStart(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  EXPECT_EQ(atStart.Answered, 1);
  EXPECT_EQ(w.seWidth->value(), 0);
  EXPECT_EQ(w.seHeight->value(), 0);
  // Landscape has nothing to turn.
  w.rdLandscape->click();
  w.rdPortait->click();
  EXPECT_EQ(w.seWidth->value(), 0);
  w.rdCustom->click();
  w.seWidth->setValue(100);
  w.seHeight->setValue(150);
  EXPECT_EQ(w.seWidth->value(), 100);
  // Given, a size keeps to the unit's bounds again.
  w.seHeight->setValue(1);
  EXPECT_NEAR(w.seHeight->value(), 9.9021, 1e-9);
  w.seHeight->setValue(150);
  w.updateActions();
  TBoxAnswerer none(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_EQ(none.Answered, 0);
  const auto pdf = f.OutputFolder() / "20240305140709.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  // 100 x 150 mm, at 25.4 mm an inch in the engine.
  double width = 0, height = 0;
  ASSERT_EQ(std::sscanf(PdfInfo(pdf, "Page size").c_str(), "%lf x %lf", &width, &height), 2);
  EXPECT_NEAR(width, 100 / 25.4 * 72, 0.01);
  EXPECT_NEAR(height, 150 / 25.4 * 72, 0.01);
}

// A profile the system does not let us read is said once in the status
// bar, with the system's reason, and in a box over the window.
TEST(MainWindowTest, AnUnreadableProfileIsSaidOnceWithTheSystemsReason) {
  TWindowFixture f(true);
  const auto profile = f.Dir / "program/default.xml";
  ASSERT_EQ(::chmod(profile.c_str(), 0), 0);
  TFileModesBind bind;
  ASSERT_TRUE(bind.Binds()) << "file modes do not bind this process";
  TBoxAnswerer ok(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  TfrmMain& w = f.Open();
  EXPECT_FALSE(w.ProjectValid());
  EXPECT_FALSE(w.actAddImages->isEnabled());
  const std::string reason = std::strerror(EACCES);
  EXPECT_EQ(w.lblStatus->text().toStdString(),
            Cat("Images cannot be added: the profile \"", profile.string(), "\" could not be read: ", reason, "."));
  EXPECT_EQ(ok.Answered, 1);
  EXPECT_EQ(ok.Text.toStdString(), Cat("The profile \"", profile.string(), "\" cannot be read: ", reason, "."));
}

// The status bar's message of a missing profile keeps its advice whole in
// one line: the profile's long path gives way, cut in its middle, where the
// message was cut at its end ("start Foliofor…").
TEST(MainWindowTest, AMissingProfileKeepsItsAdviceInTheStatusBar) {
  TWindowFixture f(false);
  folio::app::TWindowServices services = f.Services();
  const auto program = f.Dir / "a-folder-with-a-rather-long-name" / "and-another-one-below-it" / "program";
  std::filesystem::create_directories(program);
  services.App.ProgramFolder = Wide(program) + u"/";
  f.Window = std::make_unique<TfrmMain>(services);
  TfrmMain& w = *f.Window;
  w.show();
  QApplication::processEvents();
  const QString advice = QStringLiteral("\" is missing. Put a profile there and start Folioforge again.");
  ASSERT_EQ(w.lblStatus->text().toStdString(),
            "Images cannot be added: the profile \"" + (program / "default.xml").string() + advice.toStdString());
  const QString shown = w.lblStatus->ShownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Images cannot be added: the profile \"/"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("default.xml") + advice)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(w.lblStatus->fontMetrics().horizontalAdvance(shown), w.lblStatus->contentsRect().width());
  // The whole text in the tip.
  EXPECT_EQ(w.lblStatus->toolTip(), w.lblStatus->text());
}

// A long message in the status bar keeps to two lines at most, whole in
// the bar's tip, and the list keeps its place and size: the bar is added
// below the client area while it shows, as high as its lines.
TEST(MainWindowTest, ALongStatusKeepsToTwoLinesAndTheListItsSize) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  const auto listArea = [&w] { return QRect(w.gridImages->mapTo(&w, QPoint(0, 0)), w.gridImages->size()); };
  const QRect list = listArea();
  const int height = w.height();
  const auto emptyFile = [&f](const std::string& Name) {
    WriteFileBytes(f.Dir / Name, "");
    return QPath(f.Dir / Name);
  };
  const auto lines = [&w] { return w.lblStatus->height() / w.lblStatus->fontMetrics().lineSpacing(); };
  const auto fitsItsWidth = [&w](const QString& Shown) {
    for (const QString& line : Shown.split(QLatin1Char('\n')))
      if (w.lblStatus->fontMetrics().horizontalAdvance(line) > w.lblStatus->contentsRect().width()) return false;
    return true;
  };

  // A short message: the bar shows below the list, which stays as it was.
  w.AddImageFiles({emptyFile("e.jpg")});
  QApplication::processEvents();
  ASSERT_TRUE(w.statusBar()->isVisible());
  const int bar = w.statusBar()->height();
  EXPECT_EQ(listArea(), list);
  EXPECT_EQ(w.height(), height + bar);
  EXPECT_EQ(lines(), 1);
  EXPECT_EQ(w.lblStatus->ShownText(), w.lblStatus->text());

  // A long one: two lines, the bar as high as they are, whole in the tip.
  QStringList names;
  for (int i = 0; i < 6; ++i)
    names.append(emptyFile(Cat("a-picture-with-a-rather-long-name-", std::to_string(i), ".jpg")));
  w.AddImageFiles(names);
  QApplication::processEvents();
  EXPECT_EQ(listArea(), list);
  EXPECT_EQ(lines(), 2);
  EXPECT_EQ(w.height(), height + w.statusBar()->height());
  const QString shown = w.lblStatus->ShownText();
  EXPECT_EQ(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
  EXPECT_TRUE(fitsItsWidth(shown)) << shown.toStdString();
  EXPECT_TRUE(w.lblStatus->text().startsWith(QStringLiteral("6 files were not added: ")));
  // Nothing of it is cut: its lines are the whole text.
  const auto words = [](QString Text) { return Text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')); };
  EXPECT_EQ(words(shown), words(w.lblStatus->text())) << shown.toStdString();
  EXPECT_TRUE(w.lblStatus->toolTip().startsWith(w.lblStatus->text() + QLatin1Char('\n')));

  // Nothing more to say: the bar goes and the window is as it was.
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  w.AddImageFiles({QPath(jpg)});
  QApplication::processEvents();
  EXPECT_FALSE(w.statusBar()->isVisible());
  EXPECT_EQ(w.height(), height);
  EXPECT_EQ(listArea(), list);
}

TEST(MainWindowTest, ShippedLayoutHidesTheSettingsAndTheProfileCommands) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  EXPECT_FALSE(w.actNewPDF->isVisible());
  EXPECT_FALSE(w.actSaveProfileas->isVisible());
  EXPECT_TRUE(w.actExit->isVisible());
  EXPECT_FALSE(w.findChild<QMenu*>("menuView")->menuAction()->isVisible());
  EXPECT_FALSE(w.findChild<QMenu*>("menuBuild")->menuAction()->isVisible());
  EXPECT_FALSE(w.AdvSmoothPanel1->isVisible());
  EXPECT_FALSE(w.findChild<QWidget*>("HeaderPanel")->isVisible());
  EXPECT_FALSE(w.findChild<QWidget*>("Notebook")->isVisible());
  // The information strip, hidden: its picture and its two labels.
  auto* infoPanel = w.findChild<QWidget*>("InfoPanel");
  ASSERT_NE(infoPanel, nullptr);
  EXPECT_TRUE(infoPanel->isHidden());
  auto* imageLog = infoPanel->findChild<QLabel*>("ImageLog");
  ASSERT_NE(imageLog, nullptr);
  EXPECT_EQ(imageLog, w.ImageLog);
  EXPECT_FALSE(imageLog->pixmap().isNull());
  EXPECT_EQ(infoPanel->findChildren<QLabel*>().size(), 3);
  EXPECT_EQ(w.lblInfoImageCount->parentWidget(), infoPanel);
  // The client area below the menu is 667 x 499, centred on the desktop.
  EXPECT_EQ(w.width(), 667);
  EXPECT_EQ(w.centralWidget()->height() + w.findChild<QToolBar*>("ButtonBar")->height(), 499);
  const QRect desktop = w.screen()->availableGeometry();
  EXPECT_NEAR(w.geometry().center().x(), desktop.center().x(), 1);
  EXPECT_NEAR(w.geometry().center().y(), desktop.center().y(), 1);
}

// A right-click on the menu bar or the button bar offers no menu: nothing
// can hide the button bar.
TEST(MainWindowTest, NoMenuOffersToHideTheButtonBar) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  EXPECT_EQ(w.createPopupMenu(), nullptr);
  auto* buttonBar = w.findChild<QToolBar*>("ButtonBar");
  for (QWidget* target : std::initializer_list<QWidget*>{w.menuBar(), buttonBar}) {
    const QPoint at(target->width() - 5, target->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
      EXPECT_FALSE(qobject_cast<QMenu*>(widget) && widget->isVisible()) << widget->objectName().toStdString();
  }
  EXPECT_TRUE(buttonBar->isVisible());
}

TEST(MainWindowTest, ViewsKeepExactlyOneOfListAndSettingsVisible) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  auto* notebook = w.findChild<QWidget*>("Notebook");
  auto* toggle = w.findChild<QPushButton*>("RzBitBtn2");
  for (int step = 0; step < 4; ++step) {
    if (step % 2 == 0) {
      w.actViewSettings->trigger();
      EXPECT_TRUE(notebook->isVisible());
      EXPECT_FALSE(w.gridImages->isVisible());
      EXPECT_EQ(toggle->text(), "Images");
      EXPECT_TRUE(w.actViewSettings->isChecked());
    } else {
      toggle->click();  // "Images" switches back
      EXPECT_FALSE(notebook->isVisible());
      EXPECT_TRUE(w.gridImages->isVisible());
      EXPECT_EQ(toggle->text(), "Settings");
      EXPECT_TRUE(w.actViewImages->isChecked());
    }
  }
  // A list command switches to the images view first.
  w.actViewSettings->trigger();
  w.actAddImages->trigger();
  EXPECT_TRUE(w.gridImages->isVisible());
}

TEST(MainWindowTest, ColourSchemesLeaveOneSelectedSwatch) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  EXPECT_EQ(w.ColorScheme(), 2);  // blue at start
  const struct {
    QAction* Action;
    int Scheme;
  } cases[] = {
      {w.actColorBlack, 1}, {w.actColorBlack, 1}, {w.actColorsilver, 3}, {w.actColorblue, 2}, {w.actColorblue, 2}};
  for (const auto& c : cases) {
    c.Action->trigger();
    EXPECT_EQ(w.ColorScheme(), c.Scheme);
    EXPECT_TRUE(c.Action->isChecked());
    int wide = 0;
    for (int scheme = 1; scheme <= 3; ++scheme) wide += w.Swatch(scheme)->property("penWidth").toInt() == 2;
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(w.ActiveShape(), w.Swatch(c.Scheme));
  }
  // The notebook takes the scheme's colour.
  const QColor blue = w.findChild<QWidget*>("Notebook")->palette().color(QPalette::Window);
  w.actColorBlack->trigger();
  EXPECT_NE(w.findChild<QWidget*>("Notebook")->palette().color(QPalette::Window), blue);
}

TEST(MainWindowTest, AboutPanelAndWebsite) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  w.actAbout->trigger();
  EXPECT_TRUE(w.AdvSmoothPanel1->isVisible());
  w.findChild<QPushButton*>("AboutOK")->click();
  EXPECT_FALSE(w.AdvSmoothPanel1->isVisible());
  w.actWebsite->trigger();
  ASSERT_EQ(f.OpenedLinks.size(), 1u);
  EXPECT_EQ(f.OpenedLinks[0].toString(), folio::app::kWebsiteUrl);
}

// Every window of the program speaks in Tahoma 8 points: the main window,
// the wait window and the about window, and the controls they hold.
TEST(MainWindowTest, EveryWindowHasTheProgramsFont) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  const folio::app::TfrmAnimate wait;
  auto* about = w.findChild<folio::app::TfrmAbout*>();
  ASSERT_NE(about, nullptr);
  for (const QWidget* window : std::initializer_list<const QWidget*>{&w, &wait, about}) {
    SCOPED_TRACE(window->objectName().toStdString());
    EXPECT_EQ(window->font(), folio::app::ProgramWindowFont());
    EXPECT_EQ(window->font().family(), "Tahoma");
    EXPECT_EQ(window->font().pointSize(), 8);
    if (window == &w) continue;  // its styled panels take the font from the program (main.cpp)
    for (const QWidget* control : window->findChildren<QWidget*>())
      EXPECT_EQ(control->font().family(), "Tahoma") << control->metaObject()->className();
  }
}

// The commands' states follow a change made outside the window: the
// profile in use removed, and made again, by another program. Each is seen
// once the event loop has been idle, with no event of the window's own.
TEST(MainWindowTest, CommandStatesFollowAProfileRemovedOrMadeOutsideOnceTheLoopIdles) {
  TWindowFixture f(true);
  TfrmMain& w = f.Open();
  const std::filesystem::path profile = w.ProfilePath().toStdString();
  const std::string kept = ReadFileBytes(profile);
  // Shown, as a hidden command is never enabled.
  w.actSaveProfileas->setVisible(true);
  w.actSaveProfile->setVisible(true);
  w.updateActions();
  ASSERT_TRUE(w.actSaveProfileas->isEnabled());
  // One turn of the loop: it runs until it is about to wait.
  const auto idleOnce = [] {
    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     [&loop] { loop.quit(); });
    loop.exec();
  };
  const struct {
    const char* Change;
    std::function<void()> Make;
    bool Enabled;
  } steps[] = {
      {"removed", [&] { std::filesystem::remove(profile); }, false},
      {"made again", [&] { WriteFileBytes(profile, kept); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Change);
    step.Make();
    idleOnce();
    EXPECT_EQ(w.actSaveProfileas->isEnabled(), step.Enabled);
    EXPECT_TRUE(w.actSaveProfile->isEnabled());  // the name is still in use
  }
}

// The second tool bar of large buttons is there but hidden, takes no room
// and is not offered; each button runs its command while that is enabled.
TEST(MainWindowTest, TheHiddenSecondToolBarRunsItsCommands) {
  TWindowFixture f(true);
  const auto a = f.Dir / "a.png", b = f.Dir / "b.png";
  MakeImage(a, "-size 30x20 xc:red");
  MakeImage(b, "-size 30x20 xc:blue");
  TfrmMain& w = f.Open();
  auto* bar = w.findChild<QToolBar*>("GlowBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(bar->toggleViewAction()->isVisible());
  EXPECT_EQ(w.centralWidget()->height() + w.findChild<QToolBar*>("ButtonBar")->height(), 499);
  QStringList captions;
  for (QToolButton* button : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (!button->text().isEmpty()) captions << button->text();
  EXPECT_EQ(captions, QStringList({"Add", "Remove", "Drag Up", "Drag Down", "Website", "About"}));
  const auto button = [&](const char* Name) { return bar->findChild<QToolButton*>(Name); };

  // Add: the file chooser, rows in order.
  f.Chosen = {QPath(a), QPath(b)};
  ASSERT_TRUE(button("GlowAdd")->isEnabled());
  button("GlowAdd")->click();
  ASSERT_EQ(w.Images().Paths(), QStringList({QPath(a), QPath(b)}));
  // Drag Up and Down follow the move rules: the last row cannot go down.
  w.SelectRows({1});
  w.updateActions();
  EXPECT_FALSE(button("GlowDragDown")->isEnabled());
  button("GlowDragDown")->click();
  EXPECT_EQ(w.Images().Paths(), QStringList({QPath(a), QPath(b)}));
  button("GlowDragUp")->click();
  EXPECT_EQ(w.Images().Paths(), QStringList({QPath(b), QPath(a)}));
  w.SelectRows({1});
  w.updateActions();
  button("GlowDragDown")->click();
  EXPECT_EQ(w.Images().Paths(), QStringList({QPath(b), QPath(a)}));
  w.SelectRows({0});
  w.updateActions();
  button("GlowDragDown")->click();
  EXPECT_EQ(w.Images().Paths(), QStringList({QPath(a), QPath(b)}));
  // Remove: the selected row.
  w.SelectRows({0});
  w.updateActions();
  button("GlowRemove")->click();
  EXPECT_EQ(w.Images().Paths(), QStringList({QPath(b)}));
  w.SelectRows({});
  w.updateActions();
  EXPECT_FALSE(button("GlowRemove")->isEnabled());

  // Website opens the product's page; About shows the About panel.
  button("GlowWebsite")->click();
  ASSERT_EQ(f.OpenedLinks.size(), 1u);
  EXPECT_EQ(f.OpenedLinks[0].toString(), folio::app::kWebsiteUrl);
  EXPECT_FALSE(w.AdvSmoothPanel1->isVisible());
  button("GlowAbout")->click();
  EXPECT_TRUE(w.AdvSmoothPanel1->isVisible());
}

TEST(MainWindowTest, AddReorderRemoveAndCreatePdfEndToEnd) {
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg", png = f.Dir / "alpha.png", gif = f.Dir / "frames.gif",
             tif = f.Dir / "pages.tif", fake = f.Dir / "notes.jpg";
  MakeImage(jpg, "-size 400x300 gradient:red-blue -quality 92");
  MakeImage(png, "-size 200x100 xc:'rgba(0,128,0,0.5)'");
  MakeImage(gif, "-delay 10 -size 50x40 xc:red xc:green xc:blue -loop 0");
  MakeImage(tif, "-size 60x80 xc:yellow xc:cyan -compress lzw");
  WriteFileBytes(fake, "this is a text file, not a photograph\n");

  TfrmMain& w = f.Open();
  f.Chosen = {QPath(jpg), QPath(png), QPath(gif), QPath(fake), QPath(tif)};
  w.actAddImages->trigger();
  ASSERT_EQ(f.OfferedFilters, QStringList{folio::app::ImageFileFilter()});
  ImageListModel& list = w.Images();
  // The text file is left out. The GIF is listed by its content.
  ASSERT_EQ(list.rowCount(), 4);
  EXPECT_EQ(list.PathAt(0), QPath(jpg));
  EXPECT_EQ(list.PathAt(3), QPath(tif));
  w.updateActions();
  EXPECT_TRUE(w.CanCreatePDF());
  EXPECT_TRUE(w.actCreatePDF->isEnabled());
  EXPECT_TRUE(w.actClear->isEnabled());

  // The TIFF moves to the top, one row at a time; at the top it cannot go further.
  w.SelectRows({3});
  for (int i = 0; i < 3; ++i) {
    w.updateActions();
    ASSERT_TRUE(w.actMoveup->isEnabled());
    w.actMoveup->trigger();
  }
  w.updateActions();
  EXPECT_EQ(list.PathAt(0), QPath(tif));
  EXPECT_EQ(w.SelectedRows(), QList<int>({0}));
  EXPECT_FALSE(w.actMoveup->isEnabled());
  EXPECT_TRUE(w.actMoveDown->isEnabled());
  // The PNG goes.
  w.SelectRows({2});
  ASSERT_EQ(list.PathAt(2), QPath(png));
  w.actRemove->trigger();
  ASSERT_EQ(list.rowCount(), 3);

  // The run: the window is disabled and the wait window shows while it works.
  QSignalSpy finished(&w, &TfrmMain::runFinished);
  w.actCreatePDF->trigger();
  EXPECT_FALSE(w.isEnabled());
  ASSERT_NE(w.WaitWindow(), nullptr);
  EXPECT_TRUE(w.WaitWindow()->isVisible());
  EXPECT_EQ(w.WaitWindow()->windowTitle(), "Please wait...");
  EXPECT_FALSE(w.WaitWindow()->windowFlags() & Qt::WindowCloseButtonHint);
  WaitForSignal(finished);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(w.WaitWindow(), nullptr);

  const auto pdf = f.OutputFolder() / "20240305140709.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf)) << "report: " << folio::pdf::WideToUTF8(w.LastReport().Message);
  ASSERT_EQ(f.OpenedFolders.size(), 1u);
  EXPECT_EQ(folio::pdf::WideToUTF8(f.OpenedFolders[0]), f.OutputFolder().string() + "/");
  ExpectQpdfCheck(pdf);
  // Two TIFF pages, the JPEG, then the GIF: its frames once the image layer
  // reads GIF pictures; until then it gives nothing and the report says why.
  folio::app::TImageLayerSource layer;
  const folio::app::TFilePlan gifPlan = layer.Plan(folio::pdf::UTF8ToWide(gif.string()), true);
  folio::imaging::TPxBitmap probe;
  std::string error;
  const bool gifReadable = layer.LoadFrame(folio::pdf::UTF8ToWide(gif.string()), gifPlan, 0, probe, error);
  std::vector<TListedImage> expected = {{1, 60, 80, "jpeg"}, {2, 60, 80, "jpeg"}, {3, 400, 300, "jpeg"}};
  for (int frame = 0; gifReadable && frame < gifPlan.Frames; ++frame) expected.push_back({4 + frame, 50, 40, "jpeg"});
  EXPECT_EQ(PdfInfo(pdf, "Pages"), std::to_string(expected.back().Page));
  EXPECT_EQ(ListImages(pdf), expected);
  if (!gifReadable) {
    ASSERT_EQ(w.LastReport().Problems.size(), 1u);
    EXPECT_NE(folio::pdf::WideToUTF8(w.LastReport().Problems[0]).find("frames.gif"), std::string::npos);
  } else {
    EXPECT_TRUE(w.LastReport().Problems.empty());
  }
  // A4 in millimetres: 209.975 mm = 595.2 pt wide.
  EXPECT_NE(PdfInfo(pdf, "Page size").find("595."), std::string::npos) << PdfInfo(pdf, "Page size");

  // A second run in the same second takes the next free name and a new wait window.
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_TRUE(std::filesystem::exists(f.OutputFolder() / "20240305140709_1.pdf"));

  // Clear empties the list and disables Create PDF.
  w.actClear->trigger();
  w.updateActions();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_FALSE(w.actCreatePDF->isEnabled());
  EXPECT_FALSE(w.actClear->isEnabled());
}

// The wait window is tied to the main window (transient for it), so that
// the window manager keeps it above the main window when that is clicked;
// having no parent widget, it is not disabled with the main window.
TEST(MainWindowTest, TheWaitWindowStaysAboveTheMainWindow) {
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  TfrmMain& w = f.OpenWith({QPath(jpg)});
  QSignalSpy finished(&w, &TfrmMain::runFinished);
  w.actCreatePDF->trigger();
  folio::app::TfrmAnimate* wait = w.WaitWindow();
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(wait->windowHandle(), nullptr);
  EXPECT_EQ(wait->windowHandle()->transientParent(), w.windowHandle());
  EXPECT_EQ(wait->windowType(), Qt::Tool);
  EXPECT_EQ(wait->parentWidget(), nullptr);
  EXPECT_FALSE(w.isEnabled());
  EXPECT_TRUE(wait->isEnabled());
  WaitForSignal(finished);
  EXPECT_EQ(w.WaitWindow(), nullptr);
}

TEST(MainWindowTest, ConfirmationAnsweredNoWritesNothing) {
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg", existing = f.Dir / "existing.pdf";
  MakeImage(jpg, "-size 64x48 xc:orange");
  WriteFileBytes(existing, "old contents");
  TfrmMain& w = f.Open();
  w.edtSavePath->setText(QPath(existing));
  w.cmbSamename->setCurrentIndex(2);
  f.Chosen = {QPath(jpg)};
  w.actAddImages->trigger();
  w.updateActions();

  TBoxAnswerer no(QStringLiteral("ConfirmOverwriteBox"), QMessageBox::No);
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_EQ(no.Answered, 1);
  EXPECT_EQ(no.Caption, "Save file");
  EXPECT_EQ(no.Text.toStdString(),
            "File \"" + existing.string() + "\" already exists. Do you want to overwrite this file?");
  EXPECT_EQ(no.ParentName, "frmAnimate");  // the box is not owned by the disabled window
  EXPECT_EQ(ReadFileBytes(existing), "old contents");
  EXPECT_TRUE(w.LastReport().WrittenFiles.empty());
  EXPECT_EQ(w.WaitWindow(), nullptr);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_FALSE(std::filesystem::exists(f.OutputFolder()));

  // Yes overwrites it.
  TBoxAnswerer yes(QStringLiteral("ConfirmOverwriteBox"), QMessageBox::Yes);
  ASSERT_TRUE(f.RunToEnd());
  EXPECT_EQ(yes.Answered, 1);
  ExpectQpdfCheck(existing);
  EXPECT_EQ(PdfInfo(existing, "Pages"), "1");
}

TEST(MainWindowTest, EmptySavePathIsRefusedBeforeTheRun) {
  TWindowFixture f(true);
  const auto jpg = f.Dir / "photo.jpg";
  MakeImage(jpg, "-size 64x48 xc:orange");
  TfrmMain& w = f.Open();
  f.Chosen = {QPath(jpg)};
  w.actAddImages->trigger();
  w.edtSavePath->clear();
  w.updateActions();
  ASSERT_TRUE(w.actCreatePDF->isEnabled());
  TBoxAnswerer ok(QStringLiteral("ErrorBox"), QMessageBox::Ok);
  w.actCreatePDF->trigger();
  EXPECT_EQ(ok.Answered, 1);
  EXPECT_EQ(ok.Caption, "Folioforge");
  EXPECT_EQ(ok.Text, "Unable to create directory.");
  EXPECT_FALSE(w.Running());
  EXPECT_EQ(w.WaitWindow(), nullptr);
  EXPECT_TRUE(w.isEnabled());
}

TEST(MainWindowTest, ErrorTextsEndWithAStop) {
  const struct {
    const char* Message;
    const char* Shown;
  } cases[] = {{"Unable to create directory", "Unable to create directory."},
               {"Already stopped.", "Already stopped."},
               {"Ends in a space ", "Ends in a space "},
               {"Ends in a comma,", "Ends in a comma,"},
               {"Asks?", "Asks?."},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(folio::app::ErrorBoxText(QString::fromLatin1(c.Message)), c.Shown);
}

#ifdef FOLIO_PROGRAM
TEST(MainWindowTest, ProgramWithoutADisplaySaysSoInOneLine) {
  const TRunResult result =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + ShellQuote(FOLIO_PROGRAM), true);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(std::count(result.Output.begin(), result.Output.end(), '\n'), 1) << result.Output;
  EXPECT_NE(result.Output.find("no display"), std::string::npos) << result.Output;
}
#endif

}  // namespace
}  // namespace folio::test

// Draws the program's windows into PNG files for people to look at: the
// main window with a list of photographs, its thumbnail view and About
// panel, the wait and about windows, every settings page, the watermark
// page with a text watermark at 45 degrees beside the PDF page it makes,
// and what the window says when things go wrong: no profile or an empty
// one, a profile without a page size or with a watermark picture that is
// missing, a custom size of 0 beside a stored paper, custom sizes without a unit,
// an open password left empty (in the profile, and on the settings page), a
// row of a photo whose header claims 65500 x 65500 (its size shows before
// any decode, and closing the window ends that decode), a save folder that cannot be
// written, a save path that cannot be made or names a listed photo, a photo
// gone before the run, a photo cut short (with the page it makes), files
// Add Image does not take, a page size of 0, a run whose folder no file
// browser shows (the status bar says where the PDF went) and one whose save
// path "~/PDFs" led where it says. Those are taken from the screen, so that
// the boxes show where they stand over the main window, as does the wait
// window.
// Usage: folio_screenshots OUTPUT-FOLDER (scripts/screenshots.sh runs it
// under Xvfb at 100% and 200%).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/ConversionRun.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Pictures.h"
#include "app/ui/WaitWindows.h"
#include "app/ui/WindowFont.h"
#include "pdf/content/GlyphList.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/app/support/ShippedProfile.h"
#include "tests/support/TestSupport.h"

namespace {

void Settle(int Milliseconds = 150) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The part of the screen around Widget's window, with what stands over it.
bool SaveScreen(QWidget& Widget, const QString& Folder, const QString& Name) {
  Settle(300);
  const QRect area = Widget.window()->frameGeometry().adjusted(-40, -40, 40, 40);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const bool ok = !shot.isNull() && shot.save(Folder + "/" + Name + ".png");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(Folder + "/" + Name + ".png"));
  return ok;
}

// Shows Window's next message box named Name in a screen shot, then closes it.
void ShootNextBox(QWidget& Window, const QString& Folder, const QString& Name, const QString& BoxName, bool& Ok) {
  QTimer::singleShot(50, [&Window, Folder, Name, BoxName, &Ok] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == BoxName && box->isVisible()) {
        Ok &= SaveScreen(Window, Folder, Name);
        box->button(QMessageBox::Ok)->click();
        return;
      }
    std::printf("FAILED no box %s for %s\n", qPrintable(BoxName), qPrintable(Name));
    Ok = false;
  });
}

bool Save(QWidget& Widget, const QString& Folder, const QString& Name) {
  Settle();
  const bool ok = Widget.grab().save(Folder + "/" + Name + ".png");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(Folder + "/" + Name + ".png"));
  return ok;
}

// A made-up photograph: sky, sun, hills.
void Photo(const QString& Path, int Width, int Height, QColor Sky, QColor Hill, int Seed) {
  QImage image(Width, Height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, Height);
  sky.setColorAt(0, Sky.lighter(140));
  sky.setColorAt(1, Sky.darker(110));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 214, 90));
  p.drawEllipse(QPointF(Width * (0.2 + 0.1 * (Seed % 6)), Height * 0.28), Height * 0.09, Height * 0.09);
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hill;
    hill.moveTo(0, Height);
    for (int x = 0; x <= Width; x += Width / 12)
      hill.lineTo(x, Height * (0.55 + 0.1 * layer) + Height * 0.08 * std::sin((x + Seed * 97 + layer * 53) * 0.011));
    hill.lineTo(Width, Height);
    p.setBrush(Hill.darker(100 + layer * 25));
    p.drawPath(hill);
  }
  p.end();
  image.save(Path, "JPEG", 90);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: folio_screenshots OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  folio::pdf::EncodingUnitInitialization();
  QApplication application(argc, argv);
  folio::app::InitWindowPictures();
  folio::app::UseProgramWindowFont();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  folio::test::TTempDir dir;
  std::filesystem::create_directories(dir / "program");
  std::filesystem::create_directories(dir / "Documents");
  std::filesystem::copy_file(folio::test::SourceDir() / "resources/default.xml", dir / "program/default.xml");
  const struct {
    const char* Name;
    QColor Sky, Hill;
  } photos[] = {{"harbour-morning.jpg", QColor(120, 170, 230), QColor(60, 140, 80)},
                {"alpine-lake.jpg", QColor(90, 150, 220), QColor(70, 110, 90)},
                {"vineyard-evening.jpg", QColor(240, 150, 110), QColor(120, 90, 60)},
                {"dunes-at-noon.jpg", QColor(150, 200, 240), QColor(220, 180, 110)},
                {"forest-path.jpg", QColor(170, 210, 200), QColor(40, 100, 50)},
                {"winter-valley.jpg", QColor(190, 210, 235), QColor(225, 230, 240)}};
  QStringList files;
  int seed = 0;
  for (const auto& photo : photos) {
    const QString path = QString::fromStdString((dir / photo.Name).string());
    Photo(path, 1200 + 200 * (seed % 3), 800 + 100 * (seed % 2), photo.Sky, photo.Hill, seed);
    ++seed;
    files.append(path);
  }

  folio::app::TWindowServices services = folio::app::DefaultWindowServices();
  services.App.ProgramFolder = QString::fromStdString((dir / "program").string() + "/").toStdU16String();
  services.App.DocumentsFolder = QString::fromStdString((dir / "Documents").string()).toStdU16String();
  services.App.OpenFolder = [](const std::u16string&) {};
  QStringList chosen = files;  // what the Add Image dialog answers
  services.ChooseImageFiles = [&chosen](const QString&) { return chosen; };
  services.OpenUrl = [](const QUrl&) {};
  folio::app::TfrmMain window(services);
  window.show();
  window.actAddImages->trigger();
  window.Images().WaitForThumbnails();
  Settle(400);
  window.SelectRows({1});
  bool ok = Save(window, out, "main-window");
  window.actThumbview->trigger();
  ok &= Save(window, out, "main-window-thumbnails");
  window.actListview->trigger();

  // A photo whose header claims 65500 x 65500: its row says so at once,
  // while its thumbnail (an eighth of it, 201 MB) is still being read; the
  // window closed, that read ends at once.
  {
    const std::string claim = (dir / "claims-65500.jpg").string();
    folio::test::WriteFileBytes(
        claim, folio::test::WithJpegFrameSize(folio::test::ReadFileBytes(files.front().toStdString()), 65500, 65500));
    chosen = {QString::fromStdString(claim), files[1]};
    folio::app::TfrmMain claimed(services);
    claimed.show();
    claimed.actAddImages->trigger();
    claimed.SelectRows({0});
    ok &= SaveScreen(claimed, out, "row-size-from-header");
    const QString size = claimed.Images().index(0, folio::app::ImageListModel::colImageSize).data().toString();
    const bool pending = claimed.Images().PendingThumbnails() > 0;
    std::printf("%s the row says \"%s\" while its thumbnail is read (%s)\n",
                size == QStringLiteral("Image size: 65500x65500") ? "checked" : "FAILED", qPrintable(size),
                pending ? "still reading" : "read already");
    ok &= size == QStringLiteral("Image size: 65500x65500");
    QElapsedTimer closing;
    closing.start();
    claimed.close();
    claimed.Images().WaitForThumbnails();
    std::printf("closing the window ended the reads in %lld ms\n", static_cast<long long>(closing.elapsed()));
  }
  chosen = files;
  window.actAbout->trigger();
  ok &= Save(window, out, "about-panel");
  window.AdvSmoothPanel1->hide();

  folio::app::TfrmAnimate wait;
  wait.ShowAbove(window);
  wait.ShowProgress(QString::fromStdU16String(folio::app::DescribeRunProgress({35, 0, 3, 35, 2000})));
  Settle(700);  // the animation runs on
  ok &= Save(wait, out, "wait-window");
  // The window manager learns of the tie through WM_TRANSIENT_FOR.
  if (QGuiApplication::platformName() == "xcb") {
    if (!folio::test::HaveTool("xprop")) std::printf("FAILED: xprop (x11-utils) is missing\n");
    const std::string transient =
        folio::test::RunCommand("xprop -id " + std::to_string(wait.winId()) + " WM_TRANSIENT_FOR", true).Output;
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%llx", static_cast<unsigned long long>(window.winId()));
    const bool tied = transient.find(expected) != std::string::npos;
    std::printf("%s the wait window is transient for the main window (%s): %s", tied ? "checked" : "FAILED", expected,
                transient.c_str());
    ok &= tied;
  }
  ok &= SaveScreen(window, out, "wait-window-over-main-window");
  wait.hide();
  folio::app::TfrmAbout about(nullptr);
  about.show();
  ok &= Save(about, out, "about-window");
  about.hide();

  // The settings pages, with a few settings that show in the previews.
  window.actViewSettings->trigger();
  window.chkAddWatermark->click();
  window.rdTextWatermark->click();
  folio::app::ConversionSettings settings = window.ReadSettings();
  settings.WatermarkFont.Name = u"DejaVu Sans";
  settings.WatermarkFont.Size = 22;
  settings.WatermarkFont.Style = folio::app::fsBold;
  settings.WatermarkFont.Color = 0x3030D0;  // red
  window.ApplySettings(settings);
  window.cmbUnits->setCurrentIndex(2);
  window.seLeft->setValue(25);
  window.seTop->setValue(180);
  window.edtTextContent->setText(QStringLiteral("CONFIDENTIAL"));
  window.edtRotation->setValue(30);
  window.edtOpacity->setValue(60);
  window.ItemRowcount->setValue(3);
  window.ItemColumncount->setValue(2);
  window.ItemAroundSpace->setValue(6);
  const char* pages[] = {"welcome", "general", "page", "add-images", "layout", "watermark", "security"};
  for (int page = 0; page < 7; ++page) {
    window.ShowSettingsPage(page);
    ok &= Save(window, out, QStringLiteral("settings-%1").arg(QString::fromLatin1(pages[page])));
  }

  // A text watermark at 45 degrees: the watermark page's preview beside
  // page 1 of the PDF the run makes, rendered by pdftoppm at the height of
  // the screenshot.
  settings = window.ReadSettings();
  settings.OutputMode = folio::app::TOutputMode::SinglePDF;
  settings.SavePath = QString::fromStdString((dir / "Documents").string()).toStdU16String();
  settings.WatermarkText = u"DRAFT";
  settings.WatermarkFont = {u"Arial", 72, 0x0000FF, 0, 1};  // red
  settings.Opacity = 50;
  settings.Rotation = 45;
  settings.OffsetUnit = folio::app::uiMillimeter;
  settings.OffsetLeft = 20;
  settings.OffsetTop = 150;
  settings.OffsetLeftInch = folio::app::UnitToInch(20, folio::app::uiMillimeter);
  settings.OffsetTopInch = folio::app::UnitToInch(150, folio::app::uiMillimeter);
  window.ApplySettings(settings);
  window.ShowSettingsPage(5);
  ok &= Save(window, out, "settings-watermark-45");
  QImage preview = window.grab().toImage();
  preview.setDevicePixelRatio(1);  // drawn pixel for pixel beside the page
  window.updateActions();
  window.actCreatePDF->trigger();
  while (window.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  QImage page;
  if (!window.LastReport().WrittenFiles.empty()) {
    const std::string pdf = QString::fromStdU16String(window.LastReport().WrittenFiles.front()).toStdString();
    const std::string png = (dir / "page").string();
    const folio::test::TRunResult render = folio::test::RunCommand(
        "pdftoppm -r 100 -singlefile -png " + folio::test::ShellQuote(pdf) + " " + folio::test::ShellQuote(png), true);
    if (render.ExitCode == 0) page = QImage(QString::fromStdString(png + ".png"));
  }
  if (page.isNull()) {
    std::printf("FAILED the watermark page's PDF: %s\n",
                QString::fromStdU16String(window.LastReport().Message).toLocal8Bit().constData());
    ok = false;
  } else {
    page = page.scaledToHeight(preview.height(), Qt::SmoothTransformation);
    QImage beside(preview.width() + 16 + page.width(), preview.height(), QImage::Format_RGB32);
    beside.fill(QColor(128, 128, 128));
    QPainter painter(&beside);
    painter.drawImage(0, 0, preview);
    painter.drawImage(preview.width() + 16, 0, page);
    painter.end();
    const QString name = out + "/watermark-preview-and-page.png";
    const bool saved = beside.save(name);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(name));
    ok &= saved;
  }

  // What the window says when things go wrong.
  window.ShowImagesView();
  settings = window.ReadSettings();
  settings.EnablePassword = true;
  settings.RequireOpenPassword = true;
  settings.OpenPassword.clear();
  settings.RepeatOpenPassword.clear();
  window.ApplySettings(settings);
  window.updateActions();
  ShootNextBox(window, out, "refused-empty-open-password", "ErrorBox", ok);
  window.actCreatePDF->trigger();
  settings.EnablePassword = false;
  window.ApplySettings(settings);

  const auto runAndShoot = [&](const QString& SavePath, const QString& Name) {
    window.edtSavePath->setText(SavePath);
    window.updateActions();
    window.actCreatePDF->trigger();
    while (window.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    Settle(200);
    QMessageBox* report = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget);
          box && box->objectName() == "RunReportBox" && box->isVisible())
        report = box;
    if (!report) {
      std::printf("FAILED no run report for %s\n", qPrintable(Name));
      ok = false;
      return;
    }
    ok &= SaveScreen(window, out, Name);
    report->button(QMessageBox::Ok)->click();
    Settle(100);
  };
  runAndShoot(QStringLiteral("/sys"), QStringLiteral("run-report-folder-not-writable"));
  const std::filesystem::path notes = dir / "notes.txt";
  folio::test::WriteFileBytes(notes, "a file, not a folder");
  runAndShoot(QString::fromStdString((notes / "pdfs").string()), QStringLiteral("run-report-default-folder"));
  // A save path naming one of the listed photos: the photo is kept and the
  // PDF goes to the default folder.
  const std::string kept = folio::test::ReadFileBytes(files.front().toStdString());
  runAndShoot(files.front(), QStringLiteral("run-report-save-path-names-a-photo"));
  if (folio::test::ReadFileBytes(files.front().toStdString()) != kept) {
    std::printf("FAILED the photo named as the save path was written over\n");
    ok = false;
  }

  // The last photo gone before the run, one photo a page: the box says it
  // was left out, and the PDF has a page for each of the others only.
  window.ItemRowcount->setValue(1);
  window.ItemColumncount->setValue(1);
  std::filesystem::remove(files.back().toStdString());
  runAndShoot(QString::fromStdString((dir / "Documents").string()), QStringLiteral("run-report-last-photo-gone"));
  if (!window.LastReport().WrittenFiles.empty()) {
    const std::string pdf = QString::fromStdU16String(window.LastReport().WrittenFiles.front()).toStdString();
    const std::string pageCount =
        folio::test::RunCommand("qpdf --show-npages " + folio::test::ShellQuote(pdf), true).Output;
    const std::string expected = std::to_string(files.size() - 1) + "\n";
    std::printf("%s the PDF holds a page for each photo still there: %s", pageCount == expected ? "checked" : "FAILED",
                pageCount.c_str());
    ok &= pageCount == expected;
  }

  // A photo cut short beside the one gone: the box names both, the damaged
  // one with the reader's warning, and its page shows what could be read.
  const std::string harbour = folio::test::ReadFileBytes(files.front().toStdString());
  const QString cut = QString::fromStdString((dir / "harbour-cut.jpg").string());
  folio::test::WriteFileBytes(cut.toStdString(), harbour.substr(0, harbour.size() / 2));
  chosen = {cut};
  window.actAddImages->trigger();
  window.Images().WaitForThumbnails();
  runAndShoot(QString::fromStdString((dir / "Documents").string()), QStringLiteral("run-report-damaged-photo"));
  const auto& damaged = window.LastReport().DamagedImages;
  const bool named = damaged.size() == 1 && damaged.front().Path == cut.toStdU16String();
  std::printf("%s the damaged photo is named: %s\n", named ? "checked" : "FAILED",
              damaged.empty() ? "none" : QString::fromStdU16String(damaged.front().Warning).toLocal8Bit().constData());
  ok &= named;
  if (!window.LastReport().WrittenFiles.empty()) {
    // Its page is the last: what a viewer shows of it.
    const std::string pdf = QString::fromStdU16String(window.LastReport().WrittenFiles.front()).toStdString();
    const std::string pageCount =
        folio::test::RunCommand("qpdf --show-npages " + folio::test::ShellQuote(pdf), true).Output;
    const std::string png = (std::filesystem::path(out.toStdString()) / "damaged-photo-page").string();
    const folio::test::TRunResult render =
        folio::test::RunCommand("pdftoppm -r 50 -singlefile -png -f " + pageCount.substr(0, pageCount.find('\n')) +
                                    " " + folio::test::ShellQuote(pdf) + " " + folio::test::ShellQuote(png),
                                true);
    std::printf("%s %s.png\n", render.ExitCode == 0 ? "wrote" : "FAILED", png.c_str());
    ok &= render.ExitCode == 0;
  }

  // Files Add Image does not take: the status bar counts them and says why.
  const std::filesystem::path notPng = dir / "notes.png", empty = dir / "empty.jpg";
  folio::test::WriteFileBytes(notPng, "plain text, not a picture");
  folio::test::WriteFileBytes(empty, "");
  chosen = {QString::fromStdString(notPng.string()), QString::fromStdString(empty.string()),
            QString::fromStdString((dir / "gone.png").string())};
  window.actAddImages->trigger();
  ok &= SaveScreen(window, out, "status-files-not-added");

  // No profile beside the program: the status bar says why nothing can be added.
  std::filesystem::remove(dir / "program/default.xml");
  window.hide();
  folio::app::TfrmMain bare(services);
  bare.show();
  ok &= SaveScreen(bare, out, "main-window-without-profile");
  bare.hide();

  // An empty profile: a message over the window once it shows, and the
  // status bar naming the file and why.
  folio::test::WriteFileBytes(dir / "program/default.xml", "");
  folio::app::TfrmMain emptyProfile(services);
  emptyProfile.show();  // the box waits for the next turn of the event loop
  ShootNextBox(emptyProfile, out, "start-profile-empty", "ErrorBox", ok);
  Settle(1000);
  ok &= SaveScreen(emptyProfile, out, "main-window-empty-profile");
  emptyProfile.hide();

  // Profiles that Create PDF cannot work with: a page size missing from
  // PageSetting, an image watermark whose picture is missing. Each is said
  // over the window at start and again on Create PDF, which makes nothing.
  const std::string shipped = folio::test::ShippedProfile();
  // The shipped profile with Changes where it holds them (its lines end
  // with CR LF or LF, as the checkout made them).
  const auto edited = [&shipped](const std::vector<folio::test::TProfileEdit>& Changes) {
    return folio::test::EditedProfile(shipped, Changes);
  };
  const struct {
    const char* Name;
    std::string Profile;
  } stops[] = {
      {"no-page-size", edited({{"\t\t<PageSizePredefined>9</PageSizePredefined>\r\n", ""},
                               {"\t\t<PageSizeCustWidth>209.975</PageSizeCustWidth>\r\n", ""},
                               {"\t\t<PageSizeCustHeight>296.809</PageSizeCustHeight>\r\n", ""},
                               {"\t\t<PageSizePredefined>9</PageSizePredefined>\n", ""},
                               {"\t\t<PageSizeCustWidth>209.975</PageSizeCustWidth>\n", ""},
                               {"\t\t<PageSizeCustHeight>296.809</PageSizeCustHeight>\n", ""}})},
      // Sizes of 0, as the window writes a size never set: no size either.
      {"page-size-zero", edited({{"\t\t<PageSizePredefined>9</PageSizePredefined>\r\n", ""},
                                 {"<PageSizeCustWidth>209.975<", "<PageSizeCustWidth>0<"},
                                 {"<PageSizeCustHeight>296.809<", "<PageSizeCustHeight>0<"},
                                 {"\t\t<PageSizePredefined>9</PageSizePredefined>\n", ""}})},
      // A custom size of 0 beside the shipped A4: the sides are the size.
      {"custom-size-zero-beside-a4",
       edited({{"<PageSizeMode>0<", "<PageSizeMode>1<"}, {"<PageSizeCustWidth>209.975<", "<PageSizeCustWidth>0<"}})},
      // Custom sizes without a unit: no size, where they were read as inches.
      {"no-page-unit", edited({{"<PageSizeMode>0<", "<PageSizeMode>1<"}, {"<PageSizeUnit>2</PageSizeUnit>", ""}})},
      {"open-password-empty", edited({{"<EnabledPassword>false<", "<EnabledPassword>true<"},
                                      {"<RequirePassword>false<", "<RequirePassword>true<"}})},
      {"watermark-picture-missing",
       edited({{"<AddWatermarks>false</AddWatermarks>", "<AddWatermarks>true</AddWatermarks>"},
               {"<WatermarksMode>-1</WatermarksMode>", "<WatermarksMode>1</WatermarksMode>"},
               {"<ImageWatermarksPath/>",
                "<ImageWatermarksPath>" + (dir / "marks/company-logo.png").string() + "</ImageWatermarksPath>"}})},
  };
  chosen = files.mid(0, 2);
  for (const auto& stop : stops) {
    folio::test::WriteFileBytes(dir / "program/default.xml", stop.Profile);
    const QString name = QString::fromLatin1(stop.Name);
    folio::app::TfrmMain stopped(services);
    stopped.show();
    ShootNextBox(stopped, out, "start-" + name, "ErrorBox", ok);
    Settle(1000);
    stopped.actAddImages->trigger();
    stopped.Images().WaitForThumbnails();
    stopped.updateActions();
    ok &= SaveScreen(stopped, out, "main-window-" + name);
    ShootNextBox(stopped, out, "create-pdf-" + name, "ErrorBox", ok);
    stopped.actCreatePDF->trigger();
    const bool nothing = !stopped.Running() && stopped.LastReport().WrittenFiles.empty();
    std::printf("%s Create PDF made nothing (%s)\n", nothing ? "checked" : "FAILED", stop.Name);
    ok &= nothing;
    stopped.hide();
  }

  // A clean run where no file browser shows the output folder (xdg-open
  // fails, as it does with 3 where no program opens folders): the window's
  // own opener, and the status bar says where the PDF went.
  folio::test::WriteFileBytes(dir / "program/default.xml", shipped);
  std::filesystem::create_directories(dir / "stubs");
  std::filesystem::create_directories(dir / "home");
  folio::test::WriteFileBytes(dir / "stubs/xdg-open", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(dir / "stubs/xdg-open", std::filesystem::perms::owner_all);
  const char* systemPath = std::getenv("PATH");
  ::setenv("PATH", ((dir / "stubs").string() + ":" + (systemPath ? systemPath : "/usr/bin:/bin")).c_str(), 1);
  services.App.OpenFolder = nullptr;
  services.App.HomeFolder = QString::fromStdString((dir / "home").string()).toStdU16String();
  folio::app::TfrmMain unopened(services);
  unopened.show();
  unopened.actAddImages->trigger();
  unopened.Images().WaitForThumbnails();
  unopened.updateActions();
  unopened.actCreatePDF->trigger();
  while (unopened.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  // Until the window has seen xdg-open end.
  while (unopened.findChild<QTimer*>(QStringLiteral("OpenFolderWatch"))) Settle(50);
  ok &= SaveScreen(unopened, out, "status-folder-not-opened");
  const QString where = unopened.lblStatus->text();
  const bool said = where.startsWith(QStringLiteral("The PDF was written to")) &&
                    where.endsWith(QStringLiteral("; no file browser showed its folder."));
  std::printf("%s the status bar says where the PDF went: %s\n", said ? "checked" : "FAILED", qPrintable(where));
  ok &= said;
  // A save path written "~/PDFs": where it led, in a box that informs.
  unopened.edtSavePath->setText(QStringLiteral("~/PDFs"));
  unopened.updateActions();
  unopened.actCreatePDF->trigger();
  while (unopened.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  Settle(200);
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget);
        box && box->objectName() == "RunReportBox" && box->isVisible()) {
      ok &= SaveScreen(unopened, out, "run-report-save-path-from-home");
      const bool informs = box->icon() == QMessageBox::Information;
      std::printf("%s the box informs\n", informs ? "checked" : "FAILED");
      ok &= informs;
      box->button(QMessageBox::Ok)->click();
    }
  unopened.hide();

  // Cancel clicked while the PDF is written: the wait window says
  // "Cancelling…", that save ends and leaves no file, and the box says the
  // run was cancelled and what it left; one PDF per page-full, the PDFs
  // written before stay, and the box says how many and where.
  for (const bool perImage : {false, true}) {
    const auto folder = dir / (perImage ? "cancelled-per-page" : "cancelled-one-pdf");
    std::filesystem::create_directories(folder);
    const QString name = perImage ? QStringLiteral("per-image") : QStringLiteral("one-pdf");
    const int cancelAtSave = perImage ? 3 : 1;
    folio::app::TWindowServices cancelServices = services;
    cancelServices.App.OpenFolder = [](const std::u16string&) {};
    folio::app::TfrmMain* cancelled = nullptr;
    int saves = 0;
    // The engine's saves are recorded: the third (or first) one begins as
    // Cancel is clicked on the window's thread.
    cancelServices.MakeLibrary = [&] {
      folio::test::TEngineBehaviour behaviour;
      behaviour.OnSave = [&] {
        if (++saves != cancelAtSave) return;
        QMetaObject::invokeMethod(
            cancelled,
            [&] {
              cancelled->WaitWindow()->CancelButton()->click();
              ok &= SaveScreen(*cancelled, out, "cancel-during-save-" + name);
            },
            Qt::BlockingQueuedConnection);
      };
      return std::make_unique<folio::app::TPDFLibrary>(
          std::make_unique<folio::test::TRecordingEngine>(std::make_shared<folio::test::TCallLog>(), behaviour));
    };
    chosen = files.mid(0, 4);
    folio::app::TfrmMain run(cancelServices);
    cancelled = &run;
    run.show();
    run.actAddImages->trigger();
    run.Images().WaitForThumbnails();
    run.edtSavePath->setText(QString::fromStdString(folder.string()));
    if (perImage) run.rdMultiPDF->setChecked(true);
    run.updateActions();
    run.actCreatePDF->trigger();
    while (run.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const QString expected = perImage
                                 ? QStringLiteral(
                                       "The conversion was cancelled before its end. The 2 PDFs were written to the "
                                       "folder \"%1/\".")
                                       .arg(QString::fromStdString(folder.string()))
                                 : QStringLiteral("The conversion was cancelled before its end. No PDF was written.");
    bool shown = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget);
          box && box->objectName() == "RunReportBox" && box->isVisible()) {
        ok &= SaveScreen(run, out, "run-report-cancelled-" + name);
        shown = box->text() == expected;
        std::printf("%s the box says: %s\n", shown ? "checked" : "FAILED", qPrintable(box->text()));
        box->button(QMessageBox::Ok)->click();
      }
    const size_t left = folio::test::FolderNames(folder).size();
    const bool leftAsSaid = left == static_cast<size_t>(cancelAtSave - 1);
    std::printf("%s the folder holds %zu PDFs\n", leftAsSaid ? "checked" : "FAILED", left);
    ok &= shown && leftAsSaid;
    run.hide();
  }
  return ok ? 0 : 1;
}

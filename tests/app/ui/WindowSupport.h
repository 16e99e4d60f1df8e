#pragma once
// A main window over a temporary program folder, home and Documents folder, with
// the real engine, a fixed clock (5 March 2024, 14:07:09), file choosers
// that answer what the test puts in, and recorded folder and link openings.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/MainWindow.h"
#include "pdf/core/TextStrings.h"
#include "tests/support/TestSupport.h"

namespace folio::test {

inline QString QPath(const std::filesystem::path& Path) { return QString::fromStdString(Path.string()); }

// Handles the window's events until Done holds, however long that takes: a
// test's verdict is the event's, never the clock's (the test runner's own
// time limit ends one that hangs).
template <typename TDone>
void WaitUntil(const TDone& Done) {
  while (!Done()) QTest::qWait(10);
}
// Until Spy has heard its signal.
inline void WaitForSignal(const QSignalSpy& Spy) {
  WaitUntil([&Spy] { return Spy.count() > 0; });
}

struct TWindowFixture {
  // With Profile the program folder holds the shipped "default.xml".
  explicit TWindowFixture(bool Profile = true) {
    std::filesystem::create_directories(Dir / "program");
    std::filesystem::create_directories(Dir / "Documents");
    std::filesystem::create_directories(Dir / "home");
    if (Profile) std::filesystem::copy_file(SourceDir() / "resources/default.xml", Dir / "program/default.xml");
    folio::TDateTimeParts parts;
    parts.Year = 2024, parts.Month = 3, parts.Day = 5, parts.Hour = 14, parts.Minute = 7, parts.Second = 9;
    folio::TryEncodeDateTime(parts, Now);
  }

  folio::app::TWindowServices Services() {
    folio::app::TWindowServices services;
    services.App.ProgramFolder = folio::pdf::UTF8ToWide((Dir / "program").string() + "/");
    services.App.DocumentsFolder = folio::pdf::UTF8ToWide((Dir / "Documents").string());
    services.App.HomeFolder = folio::pdf::UTF8ToWide((Dir / "home").string());
    services.App.Clock = [this] { return Now; };
    services.App.OpenFolder = [this](const std::u16string& Folder) { OpenedFolders.push_back(Folder); };
    services.ChooseImageFiles = [this](const QString& Filter) {
      OfferedFilters.push_back(Filter);
      return Chosen;
    };
    services.ChooseSavePdf = [this](const QString&) {
      ++SaveDialogs;
      return ChosenSavePath;
    };
    services.ChooseFolder = [this](const QString&) {
      ++FolderDialogs;
      return ChosenSavePath;
    };
    services.ChooseWatermarkImage = [this](const QString& Filter) {
      OfferedFilters.push_back(Filter);
      return ChosenWatermark;
    };
    services.OpenUrl = [this](const QUrl& Link) { OpenedLinks.push_back(Link); };
    services.MakeLibrary = MakeLibrary ? MakeLibrary : [] { return std::make_unique<folio::app::TPDFLibrary>(); };
    services.RunThreads = 2;
    services.RunMemoryBudget = RunMemoryBudget;
    return services;
  }

  folio::app::TfrmMain& Open() {
    Window = std::make_unique<folio::app::TfrmMain>(Services());
    Window->show();
    QApplication::processEvents();
    Window->updateActions();
    return *Window;
  }

  // Opens the window with Files in its list, ready to create the PDF.
  folio::app::TfrmMain& OpenWith(const QStringList& Files) {
    folio::app::TfrmMain& window = Open();
    Chosen = Files;
    window.actAddImages->trigger();
    window.updateActions();
    return window;
  }

  // Starts Create PDF and waits for the run's end.
  bool RunToEnd() {
    QSignalSpy finished(Window.get(), &folio::app::TfrmMain::runFinished);
    Window->actCreatePDF->trigger();
    WaitForSignal(finished);
    return finished.count() > 0;
  }

  // The output folder of the shipped profile: Documents/Ostrivane/.
  std::filesystem::path OutputFolder() const { return Dir / "Documents/Ostrivane"; }

  TTempDir Dir;
  folio::TDateTime Now = 0;
  QStringList Chosen;
  QString ChosenSavePath;
  QString ChosenWatermark;
  // The file types each picture dialog offered, in order.
  QStringList OfferedFilters;
  int SaveDialogs = 0;
  int FolderDialogs = 0;
  // The budget of the window's runs (0: the program's).
  int64_t RunMemoryBudget = 0;
  // The wrapper the window makes (empty: one over the engine).
  std::function<std::unique_ptr<folio::app::TPDFLibrary>()> MakeLibrary;
  std::vector<std::u16string> OpenedFolders;
  std::vector<QUrl> OpenedLinks;
  std::unique_ptr<folio::app::TfrmMain> Window;
};

// Clicks Button on the first message box named Name that shows up, and
// keeps its text.
struct TBoxAnswerer {
  TBoxAnswerer(const QString& Name, QMessageBox::StandardButton Button) {
    Timer.setInterval(10);
    QObject::connect(&Timer, &QTimer::timeout, [this, Name, Button] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || box->objectName() != Name || !box->isVisible()) continue;
        Text = box->text();
        Caption = box->windowTitle();
        ParentName = box->parentWidget() ? box->parentWidget()->objectName() : QString();
        ParentShown = box->parentWidget() && box->parentWidget()->isVisible();
        ++Answered;
        Timer.stop();
        box->button(Button)->click();
        return;
      }
    });
    Timer.start();
  }
  QTimer Timer;
  QString Text, Caption, ParentName;
  bool ParentShown = false;  // the box stood over a window on screen
  int Answered = 0;
};

// Fixture images made with ImageMagick.
inline void MakeImage(const std::filesystem::path& Path, const std::string& Arguments) {
  ASSERT_TRUE(HaveTool("convert")) << "ImageMagick's convert is needed";
  const TRunResult result = RunCommand("convert " + Arguments + " " + ShellQuote(Path.string()), true);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

// "pdfimages -list" rows: page, width, height and encoding of each image.
struct TListedImage {
  int Page = 0, Width = 0, Height = 0;
  std::string Encoding;
  bool operator==(const TListedImage&) const = default;
};
inline std::vector<TListedImage> ListImages(const std::filesystem::path& Pdf, const std::string& Password = {}) {
  EXPECT_TRUE(HaveTool("pdfimages"));
  const std::string password = Password.empty() ? "" : " -upw " + ShellQuote(Password);
  const TRunResult result = RunCommand("pdfimages" + password + " -list " + ShellQuote(Pdf.string()));
  std::vector<TListedImage> images;
  std::istringstream lines(result.Output);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    if (++lineNumber <= 2) continue;  // the header and its rule
    std::istringstream fields(line);
    TListedImage listed;
    std::string num, type;
    fields >> listed.Page >> num >> type >> listed.Width >> listed.Height;
    std::string color, comp, bpc;
    fields >> color >> comp >> bpc >> listed.Encoding;
    images.push_back(listed);
  }
  return images;
}

// One "Key: value" line of pdfinfo.
inline std::string PdfInfo(const std::filesystem::path& Pdf, const std::string& Key, const std::string& Options = {}) {
  EXPECT_TRUE(HaveTool("pdfinfo"));
  const TRunResult result = RunCommand("pdfinfo " + Options + " " + ShellQuote(Pdf.string()));
  std::istringstream lines(result.Output);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(Key + ":", 0) == 0) {
      std::string value = line.substr(Key.size() + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  return {};
}

inline void ExpectQpdfCheck(const std::filesystem::path& Pdf, const std::string& Password = {}) {
  ASSERT_TRUE(HaveTool("qpdf"));
  const std::string password = Password.empty() ? "" : " --password=" + ShellQuote(Password);
  const TRunResult result = RunCommand("qpdf --check" + password + " " + ShellQuote(Pdf.string()), true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
}

}  // namespace folio::test

// A run of a file of many frames, as the window shows it: how far it came,
// under the animation of the wait window, and Cancel, or closing the
// window, which end it between frames and inside one.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <string>

#include "app/ui/WaitWindows.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::TfrmMain;

// A GIF animation of Frames one-pixel frames on a Side x Side screen: each
// frame a page of Side x Side, a file of 19 bytes a frame.
std::string LongAnimation(int Side, int Frames) {
  const auto le16 = [](int Value) {
    return std::string{static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF)};
  };
  std::string gif =
      "GIF89a" + le16(Side) + le16(Side) + std::string("\x80\0\0", 3) + std::string("\0\0\0\xff\xff\xff", 6);
  gif += std::string("!\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);
  for (int i = 0; i < Frames; ++i) {
    gif += std::string("!\xf9\x04\0\x01\0\0\0,", 9) + le16(i % Side) + le16(i / Side % Side) + le16(1) + le16(1);
    gif += std::string("\0\x02\x02\x44\x01\0", 6);
  }
  return gif + ";";
}

// The window's runs over a recording engine, with something done on the
// window's thread while the run waits: as it adds a page once Pages pages
// are made (AtPage), or as it begins its Save-th save (AtSave).
struct TPausedRun {
  explicit TPausedRun(TWindowFixture& Fixture) {
    Fixture.MakeLibrary = [&Fixture, this] {
      const auto onWindow = [&Fixture](const std::function<void()>& Act) {
        QMetaObject::invokeMethod(Fixture.Window.get(), Act, Qt::BlockingQueuedConnection);
      };
      TEngineBehaviour behaviour;
      // The first page is the document's own: the Nth page added comes
      // after N pages made.
      behaviour.OnNewPage = [this, onWindow] {
        if (++PagesAdded == FPages) onWindow(FAct);
      };
      behaviour.OnSave = [this, onWindow] {
        if (++Saves == FSave) onWindow(FAct);
      };
      return std::make_unique<folio::app::TPDFLibrary>(std::make_unique<TRecordingEngine>(Log, behaviour));
    };
  }
  void AtPage(int Pages, std::function<void()> Act) {
    FPages = Pages;
    FAct = std::move(Act);
  }
  void AtSave(int Save, std::function<void()> Act) {
    FSave = Save;
    FAct = std::move(Act);
  }

  std::shared_ptr<TCallLog> Log = std::make_shared<TCallLog>();
  int PagesAdded = 0;
  int Saves = 0;

private:
  int FPages = 0;
  int FSave = 0;
  std::function<void()> FAct;
};

TEST(RunProgressTest, TheWaitWindowSaysHowFarTheRunCameAndCancelOrClosingTheWindowEndsIt) {
  constexpr int kFrames = 3000;
  // Cancel: the run ends long before its 3000 pages, writes nothing and
  // says so.
  {
    TWindowFixture f(true);
    const auto gif = f.Dir / "long.gif";
    WriteFileBytes(gif, LongAnimation(1000, kFrames));
    QString progress;
    bool cancelShown = false, cancelEnabled = false;
    TPausedRun paused(f);
    paused.AtPage(2, [&] {
      folio::app::TfrmAnimate& wait = *f.Window->WaitWindow();
      progress = wait.Progress();
      cancelShown = wait.CancelButton()->isVisible();
      cancelEnabled = wait.CancelButton()->isEnabled();
      wait.CancelButton()->click();
    });
    TfrmMain& w = f.OpenWith({QPath(gif)});
    ASSERT_TRUE(w.actCreatePDF->isEnabled());
    TBoxAnswerer report(QStringLiteral("RunReportBox"), QMessageBox::Ok);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_EQ(progress.toStdString(), "Page 2 made: file 1 of 1, image 2 of 3000.");
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.WaitWindow(), nullptr);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.LastReport().Stopped);
    EXPECT_TRUE(w.LastReport().Problems.empty());
    // No page is added after Cancel.
    EXPECT_LE(paused.PagesAdded, 2);
    EXPECT_TRUE(FolderNames(f.OutputFolder()).empty());
    WaitUntil([&] { return report.Answered > 0; });
    EXPECT_EQ(report.Text.toStdString(), "The conversion was cancelled before its end. No PDF was written.");
    EXPECT_TRUE(f.OpenedFolders.empty());
  }

  // Closing the window during a run ends the run, then the window, with
  // nothing more to say.
  {
    TWindowFixture f(true);
    const auto gif = f.Dir / "long.gif";
    WriteFileBytes(gif, LongAnimation(1000, kFrames));
    TPausedRun paused(f);
    paused.AtPage(2, [&] { f.Window->close(); });
    TfrmMain& w = f.OpenWith({QPath(gif)});
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_TRUE(w.LastReport().Stopped);
    WaitUntil([&] { return !w.isVisible(); });
    EXPECT_TRUE(FolderNames(f.OutputFolder()).empty());
    for (QWidget* widget : QApplication::topLevelWidgets())
      EXPECT_FALSE(widget->isVisible() && widget->objectName() == QStringLiteral("RunReportBox"));
  }
}

// Cancel clicked while the engine writes a PDF: that save ends too and
// leaves nothing in the folder, and the run ends with its box, which says
// it was cancelled and what it left: no PDF, or in per-image mode how many
// PDFs were written before and where. A run that wrote nothing opens no
// folder; one that wrote some opens theirs.
TEST(RunProgressTest, CancelDuringASaveLeavesNoPdfOfItAndTheBoxSaysWhatWasLeft) {
  const struct {
    bool PerImage;
    int CancelAtSave;  // the save during which Cancel is clicked
    const char* Said;  // $OUT: the output folder
  } cases[] = {
      {false, 1, "The conversion was cancelled before its end. No PDF was written."},
      {true, 1, "The conversion was cancelled before its end. No PDF was written."},
      {true, 3, "The conversion was cancelled before its end. The 2 PDFs were written to the folder \"$OUT/\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Said);
    TWindowFixture f(true);
    QStringList pictures;
    for (int i = 0; i < 4; ++i) {
      const auto path = f.Dir / Cat("p", std::to_string(i), ".png");
      QImage picture(40, 30, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      ASSERT_TRUE(picture.save(QPath(path), "PNG"));
      pictures.append(QPath(path));
    }
    TPausedRun paused(f);
    paused.AtSave(c.CancelAtSave, [&] { f.Window->WaitWindow()->CancelButton()->click(); });
    TfrmMain& w = f.OpenWith(pictures);
    if (c.PerImage) w.rdMultiPDF->setChecked(true);
    w.updateActions();
    TBoxAnswerer report(QStringLiteral("RunReportBox"), QMessageBox::Ok);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(paused.Saves, c.CancelAtSave);
    EXPECT_TRUE(w.LastReport().Stopped);
    EXPECT_EQ(FolderNames(f.OutputFolder()).size(), static_cast<size_t>(c.CancelAtSave - 1));
    WaitUntil([&] { return report.Answered > 0; });
    QString said = QString::fromUtf8(c.Said);
    said.replace(QStringLiteral("$OUT"), QPath(f.OutputFolder()));
    EXPECT_EQ(report.Text, said);
    EXPECT_EQ(f.OpenedFolders.size(), c.CancelAtSave > 1 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace folio::test

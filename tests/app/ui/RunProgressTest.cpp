// A run of a file of many frames, as the window shows it: how far it came,
// under the animation of the wait window, and Cancel, or closing the
// window, which end it between frames and inside one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <filesystem>
#include <string>

#include "app/ui/WaitWindows.h"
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

// Waits, handling the window's events, until Done holds or 60 s have gone.
template <typename TDone>
bool WaitFor(const TDone& Done) {
  QElapsedTimer waited;
  waited.start();
  while (!Done() && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return Done();
}

TEST(RunProgressTest, TheWaitWindowSaysHowFarTheRunCameAndCancelOrClosingTheWindowEndsIt) {
  TWindowFixture f(true);
  const auto gif = f.Dir / "long.gif";
  constexpr int kFrames = 3000;
  WriteFileBytes(gif, LongAnimation(1000, kFrames));
  TfrmMain& w = f.OpenWith({QPath(gif)});
  ASSERT_TRUE(w.actCreatePDF->isEnabled());

  // Cancel: the run ends long before its 3000 pages, writes nothing and
  // says so.
  {
    QSignalSpy finished(&w, &TfrmMain::runFinished);
    TBoxAnswerer report(QStringLiteral("RunReportBox"), QMessageBox::Ok);
    w.actCreatePDF->trigger();
    ASSERT_NE(w.WaitWindow(), nullptr);
    folio::app::TfrmAnimate& wait = *w.WaitWindow();
    ASSERT_TRUE(wait.CancelButton()->isVisible());
    EXPECT_TRUE(wait.CancelButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return wait.Progress().startsWith(QStringLiteral("Page ")); }));
    const QString progress = wait.Progress();
    EXPECT_TRUE(progress.contains(QStringLiteral(" made: file 1 of 1, image "))) << progress.toStdString();
    EXPECT_TRUE(progress.endsWith(QStringLiteral(" of 3000."))) << progress.toStdString();
    wait.CancelButton()->click();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.WaitWindow(), nullptr);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.LastReport().Stopped);
    EXPECT_TRUE(w.LastReport().Problems.empty());
    EXPECT_TRUE(FolderNames(f.OutputFolder()).empty());
    ASSERT_TRUE(WaitFor([&] { return report.Answered > 0; }));
    EXPECT_EQ(report.Text.toStdString(), "The conversion was cancelled before its end. No PDF was written.");
  }

  // Closing the window during a run ends the run, then the window, with
  // nothing more to say.
  {
    QSignalSpy finished(&w, &TfrmMain::runFinished);
    w.actCreatePDF->trigger();
    ASSERT_NE(w.WaitWindow(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.WaitWindow()->Progress().startsWith(QStringLiteral("Page ")); }));
    w.close();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
    EXPECT_TRUE(w.LastReport().Stopped);
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_TRUE(FolderNames(f.OutputFolder()).empty());
    for (QWidget* widget : QApplication::topLevelWidgets())
      EXPECT_FALSE(widget->isVisible() && widget->objectName() == QStringLiteral("RunReportBox"));
  }
}

}  // namespace
}  // namespace folio::test

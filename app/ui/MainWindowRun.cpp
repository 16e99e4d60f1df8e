// The conversion run as the window starts and ends it.
#include <algorithm>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/AppServices.h"
#include "app/OutputNaming.h"
#include "app/PageComposition.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/WaitWindows.h"
#include "platform/Files.h"

namespace folio::app {

void TfrmMain::CreatePDF() {
  if (FCreateThread) return;
  // A watermark picture that was missing may be there by now, and one that
  // was read may have been replaced or removed since (its time, size or
  // file changed): it is read again, and one gone is said as a missing one.
  if (chkAddWatermark->isChecked() && rdImageWatermark->isChecked() && !edtImagePath->text().isEmpty() &&
      (FWatermarksImageStream.empty() || WatermarkImageStamp() != FWatermarksImageStamp))
    LoadWatermarkImageFile(edtImagePath->text());
  // A profile that left unset what a run needs, or a watermark without its
  // picture, says so again; nothing is made without it.
  const QString blockers = RunBlockersText();
  // The status bar says it as long as it holds, and no longer.
  if (!blockers.isEmpty() || (!FShownBlockers.isEmpty() && lblStatus->text() == FShownBlockers))
    ShowRunBlockers(blockers);
  if (!blockers.isEmpty()) {
    ShowError(blockers);
    return;
  }
  // Where the last run's PDFs went is old news once another run starts.
  if (!FShownWhereWritten.isEmpty() && lblStatus->text() == FShownWhereWritten) ShowStatus(QString());
  // Every setting is copied here, on the window's thread; the worker reads
  // only the copy, its save path read from the home folder when it starts
  // with "~" or is relative.
  ConversionSettings settings = ReadSettings();
  FRunSavePathAsWritten = settings.SavePath;
  settings.SavePath = ResolveUserPath(settings.SavePath, FServices.App.HomeFolder);
  // A password left empty or differing from its repeat would leave the
  // document without the protection asked for: nothing runs.
  if (const std::optional<std::u16string> refusal = CheckPasswords(settings)) {
    ShowError(QString::fromStdU16String(*refusal));
    return;
  }
  if (const std::optional<std::string> failure = PrepareOutputLocation(settings)) {
    ShowError(QString::fromStdString(*failure));
    return;
  }
  FRunSettings = std::move(settings);
  FAnimate = new TfrmAnimate;
  connect(FAnimate->CancelButton(), &QPushButton::clicked, this, &TfrmMain::StopRun);
  FAnimate->ShowAbove(*this);
  setEnabled(false);
  FAnimate->activateWindow();

  TAppServices services = FServices.App;
  if (!services.ConfirmOverwrite)
    services.ConfirmOverwrite = [this](const std::u16string& Text, const std::u16string& Caption) {
      return AskOverwrite(Text, Caption);
    };
  TRunOptions options;
  options.Threads = FServices.RunThreads;
  options.MemoryBudget = FServices.RunMemoryBudget;
  FRunStop = false;
  FCloseWhenRunEnds = false;
  options.Stop = &FRunStop;
  // Said in the wait window; calls that come after the window has gone are
  // dropped with it.
  options.OnProgress = [this](const TRunProgress& Progress) {
    const QString text = QString::fromStdU16String(DescribeRunProgress(Progress));
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          if (FAnimate && !FRunStop) FAnimate->ShowProgress(text);
        },
        Qt::QueuedConnection);
  };
  FCreateThread = QThread::create(
      [this, services, options] { FLastReport = CreatePDFDocument(FRunSettings, *FPDFLib, services, options); });
  connect(FCreateThread, &QThread::finished, this, &TfrmMain::CreateThreadTerminate, Qt::QueuedConnection);
  FCreateThread->start();
}

void TfrmMain::StopRun() {
  if (!FCreateThread) return;
  FRunStop = true;
  if (FAnimate) {
    FAnimate->ShowProgress(QStringLiteral("Cancelling\u2026"));
    FAnimate->CancelButton()->setEnabled(false);
  }
}

bool TfrmMain::AskOverwrite(const std::u16string& Text, const std::u16string& Caption) {
  // Asked from the worker; the box lives on the window's thread, owned by
  // the wait window (the main window is disabled).
  bool yes = false;
  QMetaObject::invokeMethod(
      this,
      [this, &yes, &Text, &Caption] {
        QMessageBox box(QMessageBox::Question, QString::fromStdU16String(Caption), QString::fromStdU16String(Text),
                        QMessageBox::Yes | QMessageBox::No, FAnimate);
        box.setObjectName(QStringLiteral("ConfirmOverwriteBox"));
        yes = box.exec() == QMessageBox::Yes;
      },
      Qt::BlockingQueuedConnection);
  return yes;
}

void TfrmMain::ReportRunProblems() {
  const std::optional<TRunSummary> summary = SummarizeRun(FLastReport, FRunSettings, FRunSavePathAsWritten);
  if (!summary) return;
  // Shown without waiting for it: the run is over and the window usable.
  // Where a save path written with "~" led, when the PDFs went there, is
  // news, not a warning.
  auto* box =
      new QMessageBox(summary->Warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Folioforge"),
                      QString::fromStdU16String(summary->Text), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("RunReportBox"));
  if (!summary->Details.empty()) box->setDetailedText(QString::fromStdU16String(summary->Details));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TfrmMain::CreateThreadTerminate() {
  ++FRunsEnded;
  if (FCreateThread) {
    FCreateThread->wait();
    delete FCreateThread;
    FCreateThread = nullptr;
  }
  if (FAnimate) {
    FAnimate->FClosing = true;
    FAnimate->close();
    setEnabled(true);
    activateWindow();
    delete FAnimate;
    FAnimate = nullptr;
  }
  // The run's document and pictures are gone: their memory goes back.
  ReturnFreedMemory();
  // Cancel clicked after the run last looked: it ended as it would have,
  // and says so.
  if (FRunStop) FLastReport.StopAsked = true;
  // The window was closed during the run: it closes now, with nothing more
  // to say.
  if (FCloseWhenRunEnds) {
    emit runFinished();
    close();
    return;
  }
  ReportRunProblems();
  // A run cancelled before it wrote anything has no folder to show.
  const bool cancelledEmpty = FLastReport.StopAsked && FLastReport.WrittenFiles.empty();
  if (FRunSettings.OpenFolderWhenDone && !cancelledEmpty) {
    const std::optional<std::u16string> folder = OutputFolderToOpen(FRunSettings, FLastReport.FallbackFolder);
    if (folder && FServices.App.OpenFolder) {
      FServices.App.OpenFolder(*folder);
    } else if (folder) {
      OpenOutputFolder(QString::fromStdU16String(*folder));
    } else {
      ShowWhereWritten();
    }
  }
  emit runFinished();
}

void TfrmMain::ShowWhereWritten() {
  // Where first: a text too long for the bar is cut at its end.
  QString where = QString::fromStdU16String(DescribeWrittenFiles(FLastReport));
  if (where.isEmpty()) return;
  where[0] = where[0].toUpper();
  where.chop(1);  // its full stop
  FShownWhereWritten =
      where + (FLastReport.WrittenFiles.size() == 1 ? QStringLiteral("; no file browser showed its folder.")
                                                    : QStringLiteral("; no file browser showed it."));
  ShowStatus(FShownWhereWritten);
}

void TfrmMain::OpenOutputFolder(const QString& Folder) {
  // Where no file browser opens the folder (xdg-open missing, or ending in
  // failure, as it does with 3 where no program shows folders), the status
  // bar says where the PDFs went, unless a later run has ended since.
  const int run = FRunsEnded;
  const auto failed = [this, run] {
    if (run == FRunsEnded) ShowWhereWritten();
  };
  const std::string folder = folio::WidePathToNative(Folder.toStdU16String());
  const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
  const long pid = StartQuietly(argv);
  if (pid < 0) {
    failed();
    return;
  }
  // Asked on the window's thread until it ends, more and more rarely: on a
  // desktop it does not know, xdg-open waits for the file browser it started.
  // A window closed before that leaves both running.
  auto* watch = new QTimer(this);
  watch->setObjectName(QStringLiteral("OpenFolderWatch"));
  watch->setInterval(20);
  connect(watch, &QTimer::timeout, this, [watch, pid, failed] {
    const std::optional<bool> ended = QuietProgramEnded(pid);
    if (!ended) {
      watch->setInterval(std::min(watch->interval() * 2, 1000));
      return;
    }
    watch->stop();
    watch->deleteLater();
    if (!*ended) failed();
  });
  watch->start();
}

}  // namespace folio::app

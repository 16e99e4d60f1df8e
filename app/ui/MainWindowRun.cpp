// The conversion run as the window starts and ends it.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include "app/OutputNaming.h"
#include "app/PageComposition.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/WaitWindows.h"

namespace folio::app {

void TfrmMain::CreatePDF() {
  if (FCreateThread) return;
  // A watermark picture that was missing may be there by now.
  if (chkAddWatermark->isChecked() && rdImageWatermark->isChecked() && FWatermarksImageStream.empty() &&
      !edtImagePath->text().isEmpty())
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
  FCreateThread = QThread::create(
      [this, services, options] { FLastReport = CreatePDFDocument(FRunSettings, *FPDFLib, services, options); });
  connect(FCreateThread, &QThread::finished, this, &TfrmMain::CreateThreadTerminate, Qt::QueuedConnection);
  FCreateThread->start();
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
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folioforge"),
                              QString::fromStdU16String(summary->Text), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("RunReportBox"));
  if (!summary->Details.empty()) box->setDetailedText(QString::fromStdU16String(summary->Details));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TfrmMain::CreateThreadTerminate() {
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
  ReportRunProblems();
  if (FRunSettings.OpenFolderWhenDone)
    if (const std::optional<std::u16string> folder = OutputFolderToOpen(FRunSettings, FLastReport.FallbackFolder))
      if (FServices.App.OpenFolder) FServices.App.OpenFolder(*folder);
  emit runFinished();
}

}  // namespace folio::app

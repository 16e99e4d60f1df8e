// The window's conversion run as a user makes it, offscreen: the main window
// starts over a program folder whose start profile is PROFILE, Add Image
// takes the files, the save path becomes OUT (one PDF of all images), and
// Create PDF is pressed once the list has read its thumbnails (at once with
// --at-once, while they are still being read). Prints the time from the
// press to the run's end, the peak resident memory of the run, and the
// resident memory before the run and once the window is idle after it.
// With --cancel-when-writing, Cancel is clicked as soon as the PDF's file
// (its temporary one beside OUT) appears, and it prints how long the run
// took to end from the click, what the box said and what the folder holds
// beside what it held before; it fails unless the run stopped and left
// nothing of the PDF.
//
//   window_run [--threads N] [--at-once] [--cancel-when-writing] PROFILE.xml OUT.pdf IMG...
//
// --threads sets the run's threads (default: one per core, as the program).
// The last line is for scripts: "window_run: N images, S seconds, U s user,
// Y s system, PEAK kB peak, BEFORE kB before, AFTER kB after" (the CPU
// times are the run's). bench/window_run_versus.sh runs it
// beside convert_run on the same files.
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Pictures.h"
#include "app/ui/WaitWindows.h"
#include "pdf/content/GlyphList.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: window_run [--threads N] [--at-once] [--cancel-when-writing] PROFILE.xml OUT.pdf IMG...\n");
  return 2;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in kilobytes.
long StatusKilobytes(const char* Key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(Key) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').front().toLong();
  return -1;
}

// Starts a new peak: the kernel's high-water mark of resident memory is set
// back to the memory resident now.
void ResetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The user and system time of the process so far, in seconds.
std::pair<double, double> CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& Time) { return static_cast<double>(Time.tv_sec) + Time.tv_usec * 1e-6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Lets the window's loop run for Ms milliseconds, waiting as the program's
// own loop waits (processEvents would spin and take a core from the run).
void IdleFor(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  bool atOnce = false;
  bool cancelWhenWriting = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--at-once") == 0) {
      atOnce = true;
    } else if (std::strcmp(argv[i], "--cancel-when-writing") == 0) {
      cancelWhenWriting = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      if (threads < 1) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - i < 3) return Usage();
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  folio::pdf::EncodingUnitInitialization();
  QApplication application(argc, argv);
  folio::app::InitWindowPictures();

  // The program folder holds the profile as its "default.xml".
  const QString program =
      QDir::tempPath() + QStringLiteral("/folio-window-run-%1/").arg(QApplication::applicationPid());
  QDir(program).removeRecursively();
  QDir().mkpath(program);
  if (!QFile::copy(QString::fromLocal8Bit(argv[i]), program + QStringLiteral("default.xml"))) {
    std::fprintf(stderr, "window_run: there is no profile %s\n", argv[i]);
    return 1;
  }
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
  QStringList images;
  for (int k = i + 2; k < argc; ++k) images.append(QFileInfo(QString::fromLocal8Bit(argv[k])).absoluteFilePath());

  folio::app::TWindowServices services = folio::app::DefaultWindowServices();
  services.App.ProgramFolder = program.toStdU16String();
  services.App.OpenFolder = [](const std::u16string&) {};
  services.ChooseImageFiles = [images](const QString&) { return images; };
  services.RunThreads = threads;
  int status = 0;
  {
    folio::app::TfrmMain window(services);
    window.show();
    QApplication::processEvents();

    window.actAddImages->trigger();
    folio::app::ImageListModel& list = window.Images();
    list.WaitForScans();
    if (!atOnce && list.PendingThumbnails() > 0) {
      QEventLoop loop;
      QObject::connect(&list, &folio::app::ImageListModel::thumbnailsDone, &loop, &QEventLoop::quit);
      loop.exec();
    }
    window.rdSinglePDF->click();
    window.edtSavePath->setText(output);
    QFile::remove(output);
    window.updateActions();
    if (!atOnce) IdleFor(500);
    const long before = StatusKilobytes("VmRSS");

    ResetPeak();
    const auto [userBefore, systemBefore] = CpuSeconds();
    QElapsedTimer run;
    run.start();
    QEventLoop loop;
    QObject::connect(&window, &folio::app::TfrmMain::runFinished, &loop, &QEventLoop::quit);
    // A run that does not start says why in a box that waits for the user:
    // it is told here and closed, and nothing is waited for.
    QTimer boxes;
    QString said;
    QObject::connect(&boxes, &QTimer::timeout, [&said] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
          said = box->text();
          std::fprintf(stderr, "window_run: %s\n", box->text().toLocal8Bit().constData());
          box->reject();
        }
    });
    boxes.start(200);
    // The file the PDF is written into appears beside it as the save begins.
    const QDir folder = QFileInfo(output).absoluteDir();
    const QStringList held = folder.entryList(QDir::Files | QDir::Hidden);
    QTimer watch;
    QElapsedTimer sinceCancel;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (folder.entryList(QDir::Files | QDir::Hidden) == held || !window.WaitWindow()) return;
      window.WaitWindow()->CancelButton()->click();
      sinceCancel.start();
      watch.stop();
    });
    if (cancelWhenWriting) watch.start(2);
    window.actCreatePDF->trigger();
    if (window.Running()) loop.exec();
    const double afterCancel = sinceCancel.isValid() ? static_cast<double>(sinceCancel.nsecsElapsed()) * 1e-9 : -1;
    watch.stop();
    // The box of a run that ended opens at once.
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        said = box->text();
        box->reject();
      }
    boxes.stop();
    const double seconds = static_cast<double>(run.nsecsElapsed()) * 1e-9;
    const long peak = StatusKilobytes("VmHWM");
    const auto [userAfter, systemAfter] = CpuSeconds();
    IdleFor(1500);
    const long after = StatusKilobytes("VmRSS");

    const folio::app::TConversionReport& report = window.LastReport();
    for (const std::u16string& file : report.WrittenFiles)
      std::printf("written: %s\n", QString::fromStdU16String(file).toLocal8Bit().constData());
    for (const std::u16string& problem : report.Problems)
      std::fprintf(stderr, "%s\n", QString::fromStdU16String(problem).toLocal8Bit().constData());
    if (cancelWhenWriting) {
      const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
      std::printf(
          "window_run: Cancel clicked as the PDF was written; the run ended %.3f s later; the box said: %s; "
          "the folder holds %s (before: %s)\n",
          afterCancel, said.toLocal8Bit().constData(), left.join(u' ').toLocal8Bit().constData(),
          held.join(u' ').toLocal8Bit().constData());
      if (!report.Stopped || left != held || afterCancel < 0) status = 1;
    } else if (report.WrittenFiles.empty()) {
      std::fprintf(stderr, "window_run: no PDF was written. %s\n",
                   QString::fromStdU16String(report.Message).toLocal8Bit().constData());
      status = 1;
    }
    std::printf(
        "window_run: %d images, %.3f seconds, %.2f s user, %.2f s system, %ld kB peak, %ld kB before, %ld kB after\n",
        static_cast<int>(images.size()), seconds, userAfter - userBefore, systemAfter - systemBefore, peak, before,
        after);
  }
  QDir(program).removeRecursively();
  return status;
}

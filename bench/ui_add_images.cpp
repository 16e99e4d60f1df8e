// Adding photographs to the window's list: the time until the rows show,
// the time until every thumbnail shows, and the longest stall of the window's
// thread meanwhile (a 1 ms timer measures the gaps between its ticks); the
// resident memory at its peak while adding and when idle afterwards; then a
// conversion of the whole list into one PDF, with its peak and the idle
// memory after it. Beside it: vipsthumbnail making the same thumbnails.
//
// Usage: ui_add_images [COUNT [WIDTH HEIGHT]]   (default 500 of 3000 x 2000)
//        ui_add_images FILE...                   (those pictures instead)
// The photographs are made once into /tmp/folio-bench-photos-WxH.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Pictures.h"
#include "pdf/content/GlyphList.h"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in megabytes.
double StatusMegabytes(const char* Key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QString prefix = QString::fromLatin1(Key) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix.toLatin1()))
      return line.mid(prefix.size()).trimmed().split(' ').front().toDouble() / 1024;
  return -1;
}

// Starts a new peak: the kernel's high-water mark of resident memory is
// set back to the memory resident now.
void ResetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The resident memory once the window has been idle for a moment.
double IdleMegabytes() {
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return StatusMegabytes("VmRSS");
}

// A photograph-like picture: gradients, hills and grain, so that the JPEG
// has the size of a real photo.
void MakePhoto(const QString& Path, int Width, int Height, int Seed) {
  QImage image(Width, Height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, Height);
  sky.setColorAt(0, QColor::fromHsv((Seed * 37) % 360, 90, 240));
  sky.setColorAt(1, QColor::fromHsv((Seed * 37 + 40) % 360, 60, 180));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  for (int layer = 0; layer < 4; ++layer) {
    QPainterPath hill;
    hill.moveTo(0, Height);
    for (int x = 0; x <= Width; x += Width / 40)
      hill.lineTo(x, Height * (0.45 + 0.12 * layer) + Height * 0.07 * std::sin((x + Seed * 131 + layer * 71) * 0.004));
    hill.lineTo(Width, Height);
    p.setBrush(QColor::fromHsv((Seed * 11 + layer * 25) % 360, 120, 160 - layer * 30));
    p.drawPath(hill);
  }
  p.end();
  QRandomGenerator random(static_cast<quint32>(Seed));
  for (int y = 0; y < Height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < Width; ++x) {
      const int grain = static_cast<int>(random.bounded(17)) - 8;
      const QRgb c = row[x];
      row[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                    std::clamp(qBlue(c) + grain, 0, 255));
    }
  }
  image.save(Path, "JPEG", 88);
}

QStringList EnsurePhotos(int Count, int Width, int Height) {
  const QString folder = QStringLiteral("/tmp/folio-bench-photos-%1x%2").arg(Width).arg(Height);
  QDir().mkpath(folder);
  QStringList paths;
  for (int i = 0; i < Count; ++i) paths.append(QStringLiteral("%1/photo-%2.jpg").arg(folder).arg(i, 4, 10, QChar('0')));
  std::vector<std::thread> workers;
  const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = t; i < Count; i += threads)
        if (!QFileInfo::exists(paths[i])) MakePhoto(paths[i], Width, Height, i);
    });
  for (std::thread& worker : workers) worker.join();
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Files of the command line, or photographs made for the run.
  const bool files = argc > 1 && std::atoi(argv[1]) <= 0;
  const int count = files ? argc - 1 : argc > 1 ? std::atoi(argv[1]) : 500;
  const int width = argc > 3 ? std::atoi(argv[2]) : 3000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 2000;
  folio::pdf::EncodingUnitInitialization();
  QApplication application(argc, argv);
  folio::app::InitWindowPictures();
  QStringList photos;
  if (files) {
    for (int i = 1; i < argc; ++i) photos.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
  } else {
    std::printf("making %d photographs of %dx%d (once)...\n", count, width, height);
    std::fflush(stdout);
    photos = EnsurePhotos(count, width, height);
  }

  const QString program = QDir::tempPath() + QStringLiteral("/folio-bench-program/");
  QDir().mkpath(program);
  QFile::remove(program + "default.xml");
  QFile::copy(QStringLiteral(FOLIO_DEFAULT_PROFILE), program + "default.xml");
  folio::app::TWindowServices services = folio::app::DefaultWindowServices();
  services.App.ProgramFolder = program.toStdU16String();
  services.ChooseImageFiles = [photos](const QString&) { return photos; };
  services.App.OpenFolder = [](const std::u16string&) {};
  folio::app::TfrmMain window(services);
  window.show();
  QApplication::processEvents();

  // The stall meter: the longest gap between two ticks of a 1 ms timer.
  QElapsedTimer clock;
  qint64 lastTick = 0, longestStall = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longestStall = std::max(longestStall, now - lastTick);
    lastTick = now;
  });
  qint64 firstRows = -1, rowsShown = -1, allThumbnails = -1, idleStall = 0;
  QObject::connect(&window.Images(), &QAbstractItemModel::rowsInserted, [&] {
    if (window.Images().rowCount() < count || rowsShown >= 0) return;
    // Every row is in; the list paints them now.
    window.gridImages->viewport()->repaint();
    rowsShown = clock.nsecsElapsed();
  });
  QObject::connect(&window.Images(), &folio::app::ImageListModel::thumbnailsDone, [&] {
    allThumbnails = clock.nsecsElapsed();
    QTimer::singleShot(50, &application, &QApplication::quit);
  });
  std::printf("resident at start:   %8.1f MB\n", StatusMegabytes("VmRSS"));
  ResetPeak();
  // First a second of the idle window: the stalls the machine itself causes.
  clock.start();
  ticker.start(1);
  QTimer::singleShot(1000, [&] {
    idleStall = longestStall;
    longestStall = 0;
    clock.restart();
    lastTick = 0;
    window.actAddImages->trigger();
    // The first rows are on screen once the list has painted them.
    window.gridImages->viewport()->repaint();
    firstRows = clock.nsecsElapsed();
  });
  QApplication::exec();
  ticker.stop();

  const double ms = 1e-6;
  std::printf("first rows visible:  %8.1f ms\n", firstRows * ms);
  std::printf("all rows visible:    %8.1f ms (%d rows)\n", rowsShown * ms, window.Images().rowCount());
  std::printf("all thumbnails:      %8.1f ms\n", allThumbnails * ms);
  std::printf("longest GUI stall:   %8.1f ms (idle window before: %.1f ms)\n", longestStall * ms, idleStall * ms);
  std::printf("resident peak, add:  %8.1f MB\n", StatusMegabytes("VmHWM"));
  std::printf("resident idle, list: %8.1f MB\n", IdleMegabytes());

  // The conversion of the whole list into one PDF.
  const QString output = QDir::tempPath() + QStringLiteral("/folio-bench-output");
  QDir(output).removeRecursively();
  QDir().mkpath(output);
  window.rdSinglePDF->click();
  window.edtSavePath->setText(output);
  window.updateActions();
  ResetPeak();
  QElapsedTimer run;
  run.start();
  window.actCreatePDF->trigger();
  // The application's loop has ended: its events are taken here.
  while (window.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  std::printf("conversion run:      %8.1f ms (%zu PDF written) %s\n", run.nsecsElapsed() * ms,
              window.LastReport().WrittenFiles.size(),
              QString::fromStdU16String(window.LastReport().Message).toLocal8Bit().constData());
  std::printf("resident peak, run:  %8.1f MB\n", StatusMegabytes("VmHWM"));
  std::printf("resident idle, run:  %8.1f MB\n", IdleMegabytes());
  QDir(output).removeRecursively();

  // The peer: libvips making 96-pixel thumbnails of the same files.
  const QString out = QDir::tempPath() + QStringLiteral("/folio-bench-vips");
  QDir(out).removeRecursively();
  QDir().mkpath(out);
  QElapsedTimer peer;
  peer.start();
  QString command = QStringLiteral("cd %1 && ls | head -n %2 | xargs -P %3 -n 25 vipsthumbnail -s 96 -o %4/%s.jpg")
                        .arg(QFileInfo(photos.front()).path())
                        .arg(count)
                        .arg(std::max(1, QThread::idealThreadCount() - 1))
                        .arg(out);
  if (files) {
    // Each file alone, for at most a minute: a picture may claim much.
    command.clear();
    for (const QString& photo : photos)
      command += QStringLiteral("timeout 60 vipsthumbnail -s 96 -o %1/%s.jpg '%2'; ").arg(out, photo);
  }
  const int status = std::system(command.toLocal8Bit().constData());
  std::printf("vipsthumbnail (peer): %7.1f ms for the same thumbnails (exit %d)\n", peer.nsecsElapsed() * ms, status);
  return 0;
}

// The image list's rows of pictures, as the window reads them (the
// thumbnail on a thread of its own): for each file the time its thumbnail and header size
// take, the size read and whether a thumbnail came, then the peak resident
// memory of the whole (each file is read alone, one after another); with
// --save, each thumbnail also as DIR/NAME.png (NAME the file's name).
//
//   list_rows [--save DIR] FILE...
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/ui/ImageList.h"

namespace {

// VmHWM of /proc/self/status in MiB.
long PeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  int first = 1;
  QString saveDir;
  if (argc > 2 && std::string(argv[1]) == "--save") {
    saveDir = QString::fromLocal8Bit(argv[2]);
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: list_rows [--save DIR] FILE...\n");
    return 2;
  }
  for (int i = first; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    int width = 0, height = 0;
    // As the list reads a row: its header first, then the thumbnail on a
    // reader thread of its own.
    const QString path = QString::fromLocal8Bit(argv[i]);
    const folio::app::TPreview preview = folio::app::PlanPreview(path.toStdU16String(), 96);
    QImage thumbnail;
    std::thread reader([&] { thumbnail = folio::app::ReadThumbnail(path, preview, 96, width, height); });
    reader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.2f s  %d x %d  %s\n", argv[i], seconds, width, height,
                thumbnail.isNull() ? "icon" : "thumbnail");
    if (!saveDir.isEmpty() && !thumbnail.isNull())
      thumbnail.save(QDir(saveDir).filePath(QFileInfo(path).fileName() + QStringLiteral(".png")), "PNG");
  }
  std::printf("peak %ld MiB\n", PeakMiB());
  return 0;
}

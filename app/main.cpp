// The program: the main window over the engine, the image layer and the
// conversion core, with the start profile beside the program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/ui/MainWindow.h"
#include "app/ui/Pictures.h"
#include "app/ui/WindowFont.h"
#include "pdf/content/GlyphList.h"

namespace {

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::fputs("Folioforge: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the window cannot open.\n",
               stderr);
    return 1;
  }
  folio::pdf::EncodingUnitInitialization();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Folioforge"));
  QApplication::setApplicationDisplayName(QStringLiteral("Folioforge"));
  folio::app::InitWindowPictures();
  folio::app::UseProgramWindowFont();
  folio::app::TfrmMain window;
  window.show();
  return QApplication::exec();
}

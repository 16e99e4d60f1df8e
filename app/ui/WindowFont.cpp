/*
 * Builds the 8-point Tahoma font, with a sans-serif fallback, and can make it the application's
 * default.
 */
#include "app/ui/WindowFont.h"

#include <QApplication>

namespace folio::app {

QFont ProgramWindowFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void UseProgramWindowFont() { QApplication::setFont(ProgramWindowFont()); }

}  // namespace folio::app

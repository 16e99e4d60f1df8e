#include "app/ui/WindowFont.h"

namespace folio::app {

QFont ProgramWindowFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace folio::app

#pragma once
// The font of every window of the program: Tahoma 8 points, a sans-serif
// face of the system where Tahoma is not installed.
#include <QFont>

namespace folio::app {
QFont ProgramWindowFont();
// Makes it the application's font, so that controls under a style sheet,
// which do not take their window's, speak it too. Once, at start.
void UseProgramWindowFont();
}  // namespace folio::app

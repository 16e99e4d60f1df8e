#pragma once
// The font of every window of the program: Tahoma 8 points, a sans-serif
// face of the system where Tahoma is not installed.
#include <QFont>

namespace folio::app {
QFont ProgramWindowFont();
}

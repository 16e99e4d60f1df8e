#include "app/ui/Pictures.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterPictures() { Q_INIT_RESOURCE(folioforge); }

namespace folio::app {

void InitWindowPictures() {
  static std::once_flag once;
  std::call_once(once, RegisterPictures);
}

}  // namespace folio::app

// The window's tests run under one QApplication, on the offscreen platform
// unless another is chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/ui/Pictures.h"
#include "pdf/content/GlyphList.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  folio::pdf::EncodingUnitInitialization();
  QApplication application(argc, argv);
  folio::app::InitWindowPictures();
  return RUN_ALL_TESTS();
}

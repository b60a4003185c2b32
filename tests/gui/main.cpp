// The GUI tests run the real windows on Qt's offscreen platform unless another is asked for.

#include <gtest/gtest.h>

#include <QApplication>

#include "qt/app.hpp"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvale::qt::SetUpApplication(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

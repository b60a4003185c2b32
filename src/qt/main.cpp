// corvale: the desktop image viewer. The command line is not read; the exit code is 0 however
// the main window is closed.

#include <QApplication>

#include "qt/app.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvale::qt::SetUpApplication(app);
  corvale::qt::AppWindows windows;
  windows.Main().show();
  QApplication::exec();
  return 0;
}

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Corvale"));
  window.show();
  return app.exec() == 0 ? 0 : 0;
}

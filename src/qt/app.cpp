#include "qt/app.hpp"

#include <QStyleFactory>

#include "qt/icons.hpp"

namespace corvale::qt {

void SetUpApplication(QApplication& app) {
  // One style everywhere, so that the fixed control sizes look the same on every desktop.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(style);
  QApplication::setApplicationName(QStringLiteral("corvale"));
  QApplication::setApplicationDisplayName(QString());
  QGuiApplication::setDesktopFileName(QStringLiteral("corvale"));
  QApplication::setWindowIcon(ProgramIcon());
}

AppWindows::AppWindows(std::unique_ptr<Platform> platform)
    : main_(std::make_unique<TSDIAppForm>(std::move(platform))),
      about_(std::make_unique<TAboutBox>()) {
  SDIAppForm = main_.get();
  AboutBox = about_.get();
}

AppWindows::~AppWindows() {
  AboutBox = nullptr;
  SDIAppForm = nullptr;
}

}  // namespace corvale::qt

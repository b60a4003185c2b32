#include "qt/app.hpp"

#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>
#include <memory>

#include "qt/icons.hpp"

namespace corvale::qt {

void SetUpApplication(QApplication& app) {
  // One style everywhere, so that the fixed control sizes look the same on every desktop.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(style);
  QApplication::setApplicationName(QStringLiteral("corvale"));
  QApplication::setApplicationDisplayName(QString());
  QGuiApplication::setDesktopFileName(QStringLiteral("corvale"));
  QApplication::setWindowIcon(ProgramIcon());
  // The interface is Japanese by design, whatever the user's locale: Qt's own texts (the file
  // dialogs, the message boxes' buttons, the edit boxes' menu) come from Qt's Japanese
  // translation. Without it installed they stay English.
  auto translator = std::make_unique<QTranslator>();
  if (translator->load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    translator->setParent(&app);  // the application owns it from here
    QCoreApplication::installTranslator(translator.release());
  }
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

// corvale: the desktop image viewer. `corvale [FILE]` opens FILE at start-up as the Open
// command would; --help and --version print and exit 0; a usage error exits 2. Otherwise the
// exit code is 0 however the main window is closed.

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "qt/app.hpp"
#include "qt/command_line.hpp"

namespace {

int Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  return std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  using corvale::qt::CommandLine;
  // --help and --version are answered before Qt starts, so that they work without a display.
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  const CommandLine early = corvale::qt::ParseCommandLine(raw);
  if (early.action == CommandLine::Action::kHelp) {
    Print(stdout, corvale::qt::UsageText());
    return 0;
  }
  if (early.action == CommandLine::Action::kVersion) {
    Print(stdout, corvale::qt::VersionText());
    return 0;
  }

  // Qt takes its own options (-platform, -style, ...) out of the list; the rest is ours.
  QApplication app(argc, argv);
  const CommandLine line = corvale::qt::ParseCommandLine(QCoreApplication::arguments().mid(1));
  if (line.action != CommandLine::Action::kRun) {
    Print(stderr, QStringLiteral("corvale: ") + line.error + QStringLiteral("\n\n") +
                      corvale::qt::UsageText());
    return 2;
  }
  corvale::qt::SetUpApplication(app);
  corvale::qt::AppWindows windows;
  windows.Main().show();
  if (!line.file.isEmpty()) {
    // A name relative to the shell's folder, made full as the Open dialog gives it.
    const QString path = QDir::current().absoluteFilePath(line.file);
    QTimer::singleShot(0, &windows.Main(), [&windows, path] { windows.Main().OpenFile(path); });
  }
  QApplication::exec();
  return 0;
}

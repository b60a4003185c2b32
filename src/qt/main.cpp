// corvale: the desktop image viewer. `corvale [FILE]` opens FILE at start-up as the Open
// command would; --help and --version print and exit 0; a usage error exits 2; without a
// display to open the window on, one line on standard error and exit 1. Otherwise the exit
// code is 0 however the main window is closed.

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "qt/app.hpp"
#include "qt/command_line.hpp"

namespace {

int Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  return std::fflush(stream);
}

constexpr const char* kNoDisplay =
    "corvale: no display to open the window on (set DISPLAY or WAYLAND_DISPLAY, or "
    "QT_QPA_PLATFORM=offscreen to run without one)\n";

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the window surely has no display: on X11 or Wayland (chosen by -platform,
// QT_QPA_PLATFORM or Qt's default) with neither DISPLAY nor WAYLAND_DISPLAY set, the state a
// login over ssh or a service is in. Other platforms (offscreen, vnc, eglfs, Windows, macOS)
// are Qt's to judge.
bool NoDisplay(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
  std::string_view platform;
  if (const char* env = std::getenv("QT_QPA_PLATFORM")) platform = env;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-platform" || arg == "--platform") platform = argv[i + 1];
  }
  // "xcb:option=...", "wayland-egl", "wayland;xcb": the name before any option.
  platform = platform.substr(0, platform.find(':'));
  const bool display_server = platform.empty() || platform.starts_with("xcb") ||
                              platform.starts_with("wayland");
  return display_server && !EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY");
#else
  (void)argc;
  (void)argv;
  return false;
#endif
}

// While the application starts: Qt's messages held back, and a platform that cannot start
// (a DISPLAY naming no running server, a plugin missing) ends the program with the one line
// instead of Qt's abort. Qt calls this from the thread that starts the application; no
// exception may leave it.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> held_messages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& text) noexcept {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  try {
    held_messages.push_back({type, QByteArray(context.category), text});
  } catch (...) {
  }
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

  if (NoDisplay(argc, argv)) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }

  // Qt takes its own options (-platform, -style, ...) out of the list; the rest is ours.
  const QtMessageHandler handler = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(handler);
  // What Qt said while starting, said now as it would have been.
  for (const HeldMessage& message : held_messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    handler(message.type, context, message.text);
  }
  held_messages.clear();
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

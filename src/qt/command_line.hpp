#pragma once

#include <QString>
#include <QStringList>

namespace corvale::qt {

// What the program's command line asks for: `corvale [FILE]`, `--help`, `--version`.
struct CommandLine {
  enum class Action {
    kRun,         // start the window, opening `file` when one is given
    kHelp,        // print the usage to standard output and exit 0
    kVersion,     // print the version to standard output and exit 0
    kUsageError,  // print `error` and the usage to standard error and exit 2
  };
  Action action = Action::kRun;
  QString file;  // empty: none given
  QString error;
};

// Reads the arguments after the program's name (Qt's own options already taken out). --help
// (-h) wins over everything, then --version; any other word starting with "-" is an
// unknown option, unless it comes after "--". At most one file may be given.
CommandLine ParseCommandLine(const QStringList& arguments);

QString UsageText();
QString VersionText();

}  // namespace corvale::qt

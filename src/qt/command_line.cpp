/*
 * Turns an argument list into one decision: run, print help or version, or report a usage error.
 * One pass gathers what was given and the choice is made after it, so --help wins wherever it
 * stands before "--". The texts are only returned here; the caller prints them.
 */
#include "qt/command_line.hpp"

#include "core/app/ui_layout.hpp"
#include "corvale_version.hpp"

namespace corvale::qt {

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool options_end = false;
  QStringList files;
  for (const QString& argument : arguments) {
    if (!options_end && argument == QLatin1String("--")) {
      options_end = true;
    } else if (!options_end &&
               (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
      help = true;
    } else if (!options_end && (argument == QLatin1String("--version"))) {
      version = true;
    } else if (!options_end && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      // The first unknown option is the one reported: `--bad --worse` names --bad. A lone "-"
      // fails the size test and counts as a file.
      if (line.error.isEmpty()) line.error = QStringLiteral("unknown option: %1").arg(argument);
    } else {
      files << argument;
    }
  }
  if (help || version) {
    line.action = help ? CommandLine::Action::kHelp : CommandLine::Action::kVersion;
    // Help and version drop an earlier error, so `--bad --help` ends as kHelp with no error text.
    line.error.clear();
  } else if (!line.error.isEmpty()) {
    line.action = CommandLine::Action::kUsageError;
  } else if (files.size() > 1) {
    line.action = CommandLine::Action::kUsageError;
    line.error = QStringLiteral("only one FILE can be opened");
  } else if (files.size() == 1) {
    // Refused here because an empty `file` means none was given, and `corvale ""` would otherwise
    // start as if without an argument.
    if (files.constFirst().isEmpty()) {
      line.action = CommandLine::Action::kUsageError;
      line.error = QStringLiteral("the FILE name is empty");
    } else {
      line.file = files.constFirst();
    }
  }
  return line;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: corvale [FILE]\n"
      "\n"
      "Opens the image viewer; with FILE (.bmp, .jpg, .tif, .gif or .png), opens that picture\n"
      "as the Open command does.\n"
      "\n"
      "  -h, --help     print this help and exit\n"
      "  --version      print the version and exit\n"
      "  --             take what follows as the FILE, even if it starts with '-'\n");
}

QString VersionText() {
  return QStringLiteral("corvale ") +
         QString::fromUtf8(kReleaseVersion.data(),
                           static_cast<qsizetype>(kReleaseVersion.size())) +
         QLatin1Char('\n');
}

}  // namespace corvale::qt

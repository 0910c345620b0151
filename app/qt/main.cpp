#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/qt/form1.h"
#include "app/qt/prompts_qt.h"
#include "base/shutdown.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "run/module1.h"

namespace {

constexpr int kExitUsage = 2;

struct Flags {
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and end.")};
  QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                             QStringLiteral("Show the version and end.")};
};

void Describe(QCommandLineParser& parser, const Flags& flags) {
  parser.setApplicationDescription(QStringLiteral(
      "Makes the cellgroups file of every mission archive (<mission>.zip) in FOLDER when START\n"
      "is pressed. Without FOLDER: the program's own folder where the program lies in a mission\n"
      "folder (beside Kelt_Unzip32.dll), else (installed) the current folder. morvath.exe and\n"
      "Kelt_Unzip32.dll are taken from FOLDER, else from where the program lies."));
  parser.addOption(flags.help);
  parser.addOption(flags.version);
  parser.addPositionalArgument(QStringLiteral("FOLDER"),
                               QStringLiteral("The folder of the mission archives."),
                               QStringLiteral("[FOLDER]"));
}

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
}

// Help and version, the answers that need no display.
std::optional<int> Answer(const QCommandLineParser& parser, const Flags& flags) {
  if (parser.isSet(flags.help)) {
    // Qt names the program only once the application exists.
    const QString help = parser.helpText();
    Print(stdout,
          QStringLiteral("Usage: vastrel [options] [FOLDER]") + help.mid(help.indexOf('\n')));
    return 0;
  }
  if (parser.isSet(flags.version)) {
    Print(stdout, QStringLiteral("vastrel " VASTREL_VERSION "\n"));
    return 0;
  }
  return std::nullopt;
}

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// The folder the window works on: the one given; else its own where it lies in a mission folder,
// else (installed) the current one.
std::optional<std::string> WindowFolder(const QCommandLineParser& parser, QString* error) {
  const QStringList given = parser.positionalArguments();
  if (given.size() > 1) {
    *error = QStringLiteral("one FOLDER only, not also '") + given[1] + QStringLiteral("'");
    return std::nullopt;
  }
  if (given.empty()) {
    if (!vastrel::IsInstalledProgram()) return vastrel::ProgramFolder();
    return QFile::encodeName(QDir::currentPath()).toStdString();
  }
  const QFileInfo folder(given.front());
  if (!folder.isDir()) {
    *error = QStringLiteral("FOLDER is not a folder: ") + given.front();
    return std::nullopt;
  }
  return QFile::encodeName(folder.absoluteFilePath()).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("vastrel"));
  Flags flags;
  QCommandLineParser parser;
  Describe(parser, flags);
  // Before Qt looks for a display; Qt's own options (-platform ...) make this parse fail, and the
  // parse after QApplication has taken them decides.
  if (parser.parse(Arguments(argc, argv))) {
    if (const std::optional<int> code = Answer(parser, flags)) return *code;
  }
  vastrel::PrepareRunner();  // before Qt's threads and the scan
  QApplication app(argc, argv);
  QString error;
  const bool parsed = parser.parse(app.arguments());
  if (parsed) {
    if (const std::optional<int> code = Answer(parser, flags)) return *code;
  }
  const std::optional<std::string> folder =
      parsed ? WindowFolder(parser, &error) : (error = parser.errorText(), std::nullopt);
  if (!folder) {
    Print(stderr,
          QStringLiteral("vastrel: ") + error + QStringLiteral("\nTry 'vastrel --help'.\n"));
    return kExitUsage;
  }
  // Fusion honours the window's colours on every desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  vastrel::QtPrompts prompts;
  vastrel::Form1 form(*folder, prompts);
  vastrel::SetShutdownHandler([&form] { form.hide(); });
  form.show();
  return app.exec();
}

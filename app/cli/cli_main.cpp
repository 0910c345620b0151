#include "app/cli/cli_main.h"

#include <cerrno>

#include "app/cli/console.h"
#include "app/cli/console_prompts.h"
#include "app/cli/missions.h"
#include "app/cli/options.h"
#include "app/cli/terminal.h"
#include "platform/processes.h"
#include "platform/secure_wipe.h"

namespace vastrel::cli {
namespace {

// The password buffer of the unzip library holds 256 bytes and a zero.
constexpr size_t kPasswordLimit = 256;

// The real streams of the program.
class ProgramStreams : public Streams {
 public:
  void Error(std::string_view text) override { WriteError(text); }
  void Output(std::string_view text) override { WriteOutput(text); }
  std::optional<std::string> ReadAnswer(const std::string& prompt, bool secret) override {
    WriteError(prompt);
    return ReadTerminalLine(secret);
  }
  int Columns() override { return TerminalColumns(); }
};

int UsageError(const std::string& error) {
  WriteError("vastrel-cli: " + error + "\nTry 'vastrel-cli --help'.\n");
  return kExitUsage;
}

// The password file's first line; an error text when it cannot be had.
std::optional<std::string> ReadPassword(const std::string& path, std::string* password) {
  const Status status = ReadFirstLine(path, kPasswordLimit, password);
  if (status.ok()) return std::nullopt;
  SecureWipe(password->data(), password->size());
  password->clear();
  if (status.IsSystemError(EFBIG)) {
    return "the password in " + path + " is longer than " + std::to_string(kPasswordLimit) +
           " bytes";
  }
  return "cannot read the password file " + path + ": " + status.description();
}

// What the person at the console asked for, checked against the system; an error text when the
// arguments cannot be followed.
std::optional<std::string> Prepare(const Options& options, Setup* setup) {
  const std::string given = options.folder.empty() ? "." : options.folder;
  const std::optional<std::string> folder = FullFolderPath(given);
  if (!folder) return "FOLDER is not a folder: " + given;
  setup->folder = *folder;
  setup->option = options.option;
  setup->jobs = options.jobs > 0 ? options.jobs : CpuCount();
  setup->max_member_memory = options.max_member_memory;
  const bool terminal = HaveTerminal();
  if (options.option == CellgroupsOption::kAsk && !terminal) {
    return "--ask needs a terminal to ask on";
  }
  if (options.replace == Replace::kAsk && !terminal) return "--replace ask needs a terminal";
  setup->answers.terminal = terminal;
  setup->answers.replace = options.replace == Replace::kDefault
                               ? (terminal ? Replace::kAsk : Replace::kNo)
                               : options.replace;
  if (options.password_file) {
    // Read straight into its one home, which wipes it at the end.
    if (std::optional<std::string> error =
            ReadPassword(*options.password_file, &setup->answers.password.emplace())) {
      return error;
    }
  }
  setup->console.json = options.json;
  setup->console.progress = !options.quiet && ErrorIsTerminal();
  return std::nullopt;
}

}  // namespace

int CliMain(const std::vector<std::string>& args) {
  const Arguments arguments = ParseArguments(args);
  switch (arguments.kind) {
    case Arguments::Kind::kHelp:
      WriteOutput(UsageText());
      return kExitDone;
    case Arguments::Kind::kVersion:
      WriteOutput("vastrel-cli " VASTREL_VERSION "\n");
      return kExitDone;
    case Arguments::Kind::kUsageError:
      return UsageError(arguments.error);
    case Arguments::Kind::kRun:
      break;
  }
  Setup setup;
  if (std::optional<std::string> error = Prepare(arguments.options, &setup)) {
    return UsageError(*error);
  }
  CatchStopSignals();
  ProgramStreams streams;
  Console console(streams, setup.console);
  return RunMissions(setup, console);
}

}  // namespace vastrel::cli

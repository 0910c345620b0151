#include "app/cli/cli_main.h"

#include <cerrno>

#include "app/cli/console.h"
#include "app/cli/console_prompts.h"
#include "app/cli/json.h"
#include "app/cli/missions.h"
#include "app/cli/options.h"
#include "app/cli/selection.h"
#include "app/cli/terminal.h"
#include "platform/files.h"
#include "platform/secure_wipe.h"

namespace vastrel::cli {
namespace {

// The password buffer of the unzip library holds 256 bytes and a zero.
constexpr size_t kPasswordLimit = 256;

// The real streams of the program.
class ProgramStreams : public Streams {
 public:
  void Error(std::string_view text) override { WriteError(text); }
  Status Output(std::string_view text) override { return WriteOutput(text); }
  std::optional<std::string> ReadAnswer(const std::string& prompt, bool secret) override {
    return ReadTerminalLine(prompt, secret);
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

// The archive names of --files-from; an error text when they cannot be had.
std::optional<std::string> ReadNames(const Options& options, std::vector<std::string>* names) {
  const std::string& from = *options.files_from;
  std::string text;
  const Status status = from == "-" ? ReadStandardInput(&text) : ReadWholeFile(from, &text);
  if (!status.ok()) {
    return "cannot read the list " + (from == "-" ? std::string("on standard input") : from) +
           ": " + status.description();
  }
  return SplitArchiveNames(text, options.null_separated, names);
}

// A folder given for --output or --work-dir, in full; an error text when it is none.
std::optional<std::string> OtherFolder(const char* flag, const std::optional<std::string>& given,
                                       std::string* folder) {
  if (!given) return std::nullopt;
  const std::optional<std::string> full = FullFolderPath(*given);
  if (!full) return std::string(flag) + " is not a folder: " + *given;
  *folder = *full;
  return std::nullopt;
}

// The folders of the run; an error text when the arguments cannot be followed.
std::optional<std::string> PrepareFolders(const Options& options, Setup* setup) {
  const std::string given = options.folder.empty() ? "." : options.folder;
  const std::optional<std::string> folder = FullFolderPath(given);
  if (!folder) return "FOLDER is not a folder: " + given;
  // A folder that cannot be listed would look like one without archives.
  const Status listable = ListableFolder(*folder);
  if (!listable.ok()) return "cannot read FOLDER " + given + ": " + listable.description();
  setup->folder = *folder;
  if (std::optional<std::string> error = OtherFolder("--output", options.output, &setup->output)) {
    return error;
  }
  if (setup->output == setup->folder) setup->output.clear();
  if (std::optional<std::string> error =
          OtherFolder("--work-dir", options.work_dir, &setup->work_dir)) {
    return error;
  }
  if (options.json_file) {
    const auto [dir, name] = SplitPath(*options.json_file);
    const std::optional<std::string> full = FullFolderPath(dir.empty() ? "." : dir);
    if (!full || name.empty())
      return "--json-file names no file in a folder: " + *options.json_file;
    setup->json_file = *full + name;
  }
  return std::nullopt;
}

std::string Header(const Options& options, const Setup& setup) {
  RunHeader header;
  header.vastrel_version = VASTREL_VERSION;
  header.folder = setup.folder;
  header.output = setup.output.empty() ? setup.folder : setup.output;
  header.work_dir = setup.work_dir.empty() ? header.output : setup.work_dir;
  if (setup.shard) header.shard = std::pair(setup.shard->index, setup.shard->count);
  header.option = OptionName(setup.option);
  header.jobs = setup.jobs;
  const Replace replace = setup.answers.replace;
  header.replace = replace == Replace::kAsk ? "ask" : replace == Replace::kYes ? "yes" : "no";
  header.files_from = options.files_from;
  header.incremental = options.incremental;
  return HeaderJson(header);
}

// What the person at the console asked for, checked against the system; an error text when the
// arguments cannot be followed.
std::optional<std::string> Prepare(const Options& options, Setup* setup) {
  if (std::optional<std::string> error = PrepareFolders(options, setup)) return error;
  setup->option = options.option;
  setup->jobs = options.jobs > 0 ? options.jobs : CpuCount();
  setup->shard = options.shard;
  if (options.incremental) {
    const std::string path = (setup->output.empty() ? setup->folder : setup->output) + kStateDbName;
    std::string error;
    setup->state_db = StateDb::Open(path, &error);
    if (!setup->state_db) return "--incremental cannot use " + path + ": " + error;
  }
  if (options.files_from) {
    if (std::optional<std::string> error = ReadNames(options, &setup->names.emplace())) {
      return error;
    }
  }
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
  setup->console.keep_json = setup->json_file.has_value();
  setup->console.quiet = options.quiet;
  setup->console.progress = !options.quiet && ErrorIsTerminal();
  if (options.json || options.json_file) setup->console.header = Header(options, *setup);
  return std::nullopt;
}

// The JSON file appears whole or not at all; a failure is the run's exit code 4 unless a stop or
// a missing prerequisite says more.
int WriteJsonFile(const std::string& path, const std::string& text, int code) {
  Status status;
  std::optional<TempFile> file = TempFile::Create(SplitPath(path).first, &status);
  if (file) status = file->Write(text);
  if (file && status.ok()) status = file->Commit(path);
  if (status.ok()) return code;
  WriteError("vastrel-cli: cannot write the JSON file " + path + ": " + status.description() +
             "\n");
  return code == kExitDone || code == kExitFailed ? kExitOutput : code;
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
  const int code = RunMissions(setup, console);
  return setup.json_file ? WriteJsonFile(*setup.json_file, console.json_text(), code) : code;
}

}  // namespace vastrel::cli

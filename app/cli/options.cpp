#include "app/cli/options.h"

#include <string_view>

#include "run/form1_layout.h"

namespace vastrel::cli {

namespace {

// An option's line of the help: its flag, then the caption of its option button.
std::string OptionLine(const char* flag, Form1Control id, const char* note) {
  std::string caption(LookOf(id).caption);
  while (!caption.empty() && caption.back() == ' ') caption.pop_back();
  std::string line = "  " + std::string(flag);
  line.resize(20, ' ');
  return line + caption + note + "\n";
}

}  // namespace

std::string UsageText() {
  return "Usage: vastrel-cli [--use | --ignore | --ask] [-j N | --jobs N] [--password-file FILE]\n"
         "                   [--replace ask|yes|no] [--max-member-memory MIB] [--json]\n"
         "                   [-q | --quiet] [FOLDER]\n"
         "       vastrel-cli --help | --version\n"
         "\n"
         "Makes the cellgroups file of every mission archive (<mission>.zip) in FOLDER (default:\n"
         "the current folder), as the window's START does. morvath.exe and Kelt_Unzip32.dll are\n"
         "taken from FOLDER, else from the folder of vastrel-cli.\n"
         "\n" +
         OptionLine("--use", kOption_use, " (default)") +
         OptionLine("--ignore", kOption_ignore, "") +
         OptionLine("--ask", kOption_ask, " (on a terminal)") +
         "  -j, --jobs N      run up to N missions at once (default: one per CPU)\n"
         "  --password-file FILE\n"
         "                    the archives' password is the first line of FILE\n"
         "  --replace ask|yes|no\n"
         "                    answer to 'Overwrite ...?' (default: asked on a terminal, else no)\n"
         "  --max-member-memory MIB\n"
         "                    the most memory one archive member may take to decompress, in MiB\n"
         "                    (default: 256); a member that needs more is not extracted\n"
         "  --json            one JSON object per mission on standard output, then a summary\n"
         "  -q, --quiet       no progress line\n"
         "\n"
         "Every box of the window is a report \"TITLE: text\" on standard error. Exit codes: 0\n"
         "every mission written or kept, 1 a mission failed, 2 usage error, 3 a prerequisite\n"
         "missing, 130 interrupted.\n";
}

namespace {

using Kind = Arguments::Kind;

Arguments UsageError(std::string error) {
  Arguments result;
  result.kind = Kind::kUsageError;
  result.error = std::move(error);
  return result;
}

// A number of plain digits from 1 to `most`.
std::optional<uint64_t> Count(std::string_view text, uint64_t most) {
  if (text.empty() || text.size() > std::to_string(most).size() ||
      text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  const uint64_t count = std::stoull(std::string(text));
  if (count < 1 || count > most) return std::nullopt;
  return count;
}

std::optional<Replace> ReplaceAnswer(std::string_view text) {
  if (text == "ask") return Replace::kAsk;
  if (text == "yes") return Replace::kYes;
  if (text == "no") return Replace::kNo;
  return std::nullopt;
}

std::optional<CellgroupsOption> OptionFlag(std::string_view arg) {
  if (arg == "--use") return CellgroupsOption::kUse;
  if (arg == "--ignore") return CellgroupsOption::kIgnore;
  if (arg == "--ask") return CellgroupsOption::kAsk;
  return std::nullopt;
}

// Walks the arguments; the first error, --help or --version ends the walk.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  Arguments Run() {
    while (next_ < args_.size() && result_.kind == Kind::kRun) Take(args_[next_++]);
    return result_;
  }

 private:
  void Take(const std::string& arg) {
    if (only_folders_ || arg.empty() || arg[0] != '-') return Folder(arg);
    if (arg == "--") {
      only_folders_ = true;
    } else if (arg == "--help") {
      result_.kind = Kind::kHelp;
    } else if (arg == "--version") {
      result_.kind = Kind::kVersion;
    } else if (const std::optional<CellgroupsOption> option = OptionFlag(arg)) {
      Option(arg, *option);
    } else if (arg == "--json") {
      result_.options.json = true;
    } else if (arg == "-q" || arg == "--quiet") {
      result_.options.quiet = true;
    } else {
      WithValue(arg);
    }
  }

  // The options that take a value: "--name VALUE", "--name=VALUE", and "-jN" for -j.
  void WithValue(const std::string& arg) {
    const size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string::npos) value = arg.substr(equals + 1);
    if (name.rfind("-j", 0) == 0 && name.size() > 2 && name[2] != '-' && !value) {
      value = name.substr(2);
      name = "-j";
    }
    if (name != "-j" && name != "--jobs" && name != "--password-file" && name != "--replace" &&
        name != "--max-member-memory") {
      return Fail("unknown option " + arg);
    }
    if (!value) {
      if (next_ == args_.size()) return Fail(name + " needs a value");
      value = args_[next_++];
    }
    Assign(name, *value);
  }

  void Assign(const std::string& name, const std::string& value) {
    if (name == "--password-file") {
      if (value.empty()) return Fail("--password-file needs a file");
      result_.options.password_file = value;
    } else if (name == "--replace") {
      const std::optional<Replace> replace = ReplaceAnswer(value);
      if (!replace) return Fail("--replace takes ask, yes or no, not '" + value + "'");
      result_.options.replace = *replace;
    } else if (name == "--max-member-memory") {
      const std::optional<uint64_t> mib = Count(value, kMaxMemberMemoryMiB);
      if (!mib) {
        return Fail("--max-member-memory takes a number of MiB from 1 to " +
                    std::to_string(kMaxMemberMemoryMiB) + ", not '" + value + "'");
      }
      result_.options.max_member_memory = *mib << 20;
    } else {
      const std::optional<uint64_t> jobs = Count(value, kMaxJobs);
      if (!jobs) {
        return Fail(name + " takes a number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
                    value + "'");
      }
      result_.options.jobs = static_cast<int>(*jobs);
    }
  }

  void Option(const std::string& arg, CellgroupsOption option) {
    if (!option_flag_.empty() && option_flag_ != arg) {
      return Fail(option_flag_ + " and " + arg + " exclude each other");
    }
    option_flag_ = arg;
    result_.options.option = option;
  }

  void Folder(const std::string& arg) {
    if (folder_given_) return Fail("one FOLDER only, not also '" + arg + "'");
    if (arg.empty()) return Fail("FOLDER is empty");
    folder_given_ = true;
    result_.options.folder = arg;
  }

  void Fail(std::string error) { result_ = UsageError(std::move(error)); }

  const std::vector<std::string>& args_;
  size_t next_ = 0;
  Arguments result_;
  std::string option_flag_;
  bool only_folders_ = false;
  bool folder_given_ = false;
};

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args) { return Parser(args).Run(); }

}  // namespace vastrel::cli

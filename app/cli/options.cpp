/*
 * Turns the program's arguments into an Arguments value and words the usage text, both from one
 * table of flags. UsageText prints the table, and Parser derives getopt_long's long options and
 * letters from it, so a new row is at once listed and recognised; storing what it says still takes
 * a branch in Switch, Assign or Path. Parser walks on while result_.kind is kRun: a usage error,
 * --help or --version changes the kind and thereby ends the walk.
 */
#include "app/cli/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "run/form1_layout.h"

namespace vastrel::cli {
namespace {

// The caption of an option button, as the window shows it.
std::string Caption(Form1Control id) {
  // Trailing blanks go, so that a suffix such as " (default)" follows after a single space.
  std::string caption(LookOf(id).caption);
  while (!caption.empty() && caption.back() == ' ') caption.pop_back();
  return caption;
}

// A row holds the long name, the letter or 0 for none, the value's name or "" for a switch, and
// the help. The '0' of --null is the character, so -0 works. A row's index becomes part of its
// getopt code when it has no letter.
std::vector<Flag> MakeFlags() {
  return {
      {"--use", 0, "", Caption(kOption_use) + " (default)"},
      {"--ignore", 0, "", Caption(kOption_ignore)},
      {"--ask", 0, "", Caption(kOption_ask) + " (on a terminal)"},
      {"--jobs", 'j', "N", "run up to N missions at once (default: the CPUs this process may use)"},
      {"--password-file", 0, "FILE", "the archives' password is the first line of FILE"},
      {"--replace", 0, "ask|yes|no",
       "answer to 'Overwrite ...?' (default: asked on a terminal, else no)"},
      {"--max-member-memory", 0, "MIB",
       "the most memory one archive member may take to decompress, in MiB (default: 256); a "
       "member that needs more is not extracted"},
      {"--output", 'o', "DIR", "the cellgroups files go into DIR; FOLDER is only read"},
      {"--work-dir", 0, "DIR", "the missions' work folders go into DIR (default: the output's)"},
      {"--files-from", 0, "FILE",
       "only the archives named in FILE, one a line (-: standard input)"},
      {"--null", '0', "", "the names of --files-from end with a NUL, not a line end"},
      {"--shard", 0, "K/N", "only shard K of N (0 <= K < N), by cellgroups file"},
      {"--incremental", 0, "",
       "skip the missions done by an earlier run (a state file in the output)"},
      {"--json", 0, "", "JSON records on standard output: a header, one per mission, a summary"},
      {"--json-file", 0, "PATH", "the same JSON records into PATH, which appears whole"},
      {"--quiet", 'q', "", "no progress line; nothing but the reports of failures"},
      {"--help", 0, "", "this text"},
      {"--version", 0, "", "the version"},
  };
}

}  // namespace

const char* OptionName(CellgroupsOption option) {
  switch (option) {
    case CellgroupsOption::kIgnore:
      return "ignore";
    case CellgroupsOption::kAsk:
      return "ask";
    case CellgroupsOption::kUse:
      break;
  }
  return "use";
}

const std::vector<Flag>& Flags() {
  // Built once and kept for the life of the process: LongOptions and FlagOf hand out pointers into
  // these rows.
  static const std::vector<Flag> flags = MakeFlags();
  return flags;
}

std::string UsageText() {
  std::string text =
      "Usage: vastrel-cli [OPTION]... [FOLDER]\n"
      "\n"
      "Makes the cellgroups file of every mission archive (<mission>.zip) in FOLDER (default:\n"
      "the current folder), as the window's START does. morvath.exe and Kelt_Unzip32.dll are\n"
      "taken from FOLDER, else from the folder of vastrel-cli.\n"
      "\n";
  for (const Flag& flag : Flags()) {
    // Both forms are six characters wide, so the long names line up with or without a letter.
    std::string line = flag.letter ? std::string("  -") + flag.letter + ", " : "      ";
    line += flag.name + (flag.value.empty() ? "" : " " + flag.value);
    // The help starts at column 24. "  -j, --jobs N" has 14 characters and is padded; "
    // --password-file FILE" has 26, so its help goes on the next line.
    if (line.size() > 23) {
      line += "\n";
      line += std::string(24, ' ');
    } else {
      line.resize(24, ' ');
    }
    text += line + flag.help + "\n";
  }
  return text +
         "\n"
         "Every box of the window is a report \"TITLE: text\" on standard error. Exit codes: 0\n"
         "every mission written, kept or current, 1 a mission failed, 2 usage error or FOLDER\n"
         "unreadable, 3 a prerequisite missing, 4 the JSON or standard output could not be\n"
         "written, 130 interrupted.\n";
}

namespace {

using Kind = Arguments::Kind;

// A whole decimal number from low to high, or nothing. "4x" is refused because from_chars stops
// before the end, and a number too large for int because it reports an error.
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a minus sign by itself, so without this test "-0" would pass as 0.
  if (text.empty() || text[0] == '+' || text[0] == '-' || error != std::errc() ||
      end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<Shard> ShardOf(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == text.npos) return std::nullopt;
  // The count is read first because it bounds the index: "3/8" gives index 3 of 0 to 7, while
  // "8/8" is refused. In "1/2/3" the part after the first slash is "2/3", which is no number.
  const std::optional<int> count = Number(text.substr(slash + 1), 1, kMaxShards);
  if (!count) return std::nullopt;
  const std::optional<int> index = Number(text.substr(0, slash), 0, *count - 1);
  if (!index) return std::nullopt;
  return Shard{*index, *count};
}

std::optional<Replace> ReplaceAnswer(std::string_view text) {
  if (text == "ask") return Replace::kAsk;
  if (text == "yes") return Replace::kYes;
  if (text == "no") return Replace::kNo;
  return std::nullopt;
}

std::optional<CellgroupsOption> OptionFlag(std::string_view name) {
  if (name == "--use") return CellgroupsOption::kUse;
  if (name == "--ignore") return CellgroupsOption::kIgnore;
  if (name == "--ask") return CellgroupsOption::kAsk;
  return std::nullopt;
}

// The letter must not be 0, which would match the first row without a letter; FlagOf sees to that.
const Flag* FlagOfLetter(char letter) {
  for (const Flag& flag : Flags()) {
    if (flag.letter == letter) return &flag;
  }
  return nullptr;
}

// Walks the arguments with getopt_long (glibc's; MinGW's on Windows): the first error, --help or
// --version ends the walk. Short flags bundle, long ones take "=VALUE" or the next argument and
// may be cut short where that is unambiguous; after "--" every argument is a FOLDER.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  Arguments Run() {
    // getopt_long wants writable strings and skips the first one as the program's name. argv
    // points into storage, which must not grow once the pointers are taken.
    std::vector<std::string> storage = {"vastrel-cli"};
    storage.insert(storage.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::vector<option> table = LongOptions();
    const std::string letters = Letters();
    const int argc = static_cast<int>(storage.size());
    // A walk of its own: getopt's state is the process's.
    optind = 0;
    // getopt prints nothing itself; the messages come from Fail.
    opterr = 0;
    while (result_.kind == Kind::kRun) {
      // The argument being read: inside a bundle of letters optind stays on it.
      const int at = optind == 0 ? 1 : optind;
      // The index is taken before the call, which moves optind on. For "-qj 4" the first call
      // gives q and leaves optind at 1, so the second call still finds "-qj" as the argument that
      // j came from.
      const int got = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr);
      // As a FOLDER comes back as an argument of its own, -1 means the end or a "--", with optind
      // just past it.
      if (got == -1) break;
      Take(got, at < argc ? storage[static_cast<size_t>(at)] : std::string());
    }
    // After "--": folders only.
    for (int at = optind; result_.kind == Kind::kRun && at < argc; ++at) Folder(storage[at]);
    return result_;
  }

 private:
  // Above every letter's code and getopt's own results, so the two kinds cannot collide:
  // --password-file, at index 4, comes back as 260.
  static constexpr int kLongOnly = 256;  // + the flag's index: a flag without a letter

  static std::vector<option> LongOptions() {
    std::vector<option> table;
    const std::vector<Flag>& flags = Flags();
    for (size_t i = 0; i < flags.size(); ++i) {
      const Flag& flag = flags[i];
      // The name is given without its "--". A flag with a letter has the same code in both forms,
      // so -j and --jobs arrive alike.
      table.push_back({flag.name.c_str() + 2, flag.value.empty() ? no_argument : required_argument,
                       nullptr, flag.letter ? flag.letter : kLongOnly + static_cast<int>(i)});
    }
    // getopt_long finds the end of the table by this row of zeros.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
  }

  // "-" first: FOLDER comes back in its place; ":" next: a missing value is told apart.
  static std::string Letters() {
    // With the present table this becomes "-:j:o:0q", where a colon after a letter says that it
    // takes a value.
    std::string letters = "-:";
    for (const Flag& flag : Flags()) {
      if (!flag.letter) continue;
      letters += flag.letter;
      if (!flag.value.empty()) letters += ':';
    }
    return letters;
  }

  // `got` as getopt_long gives it, from the argument `arg`.
  void Take(int got, const std::string& arg) {
    // 1 is getopt's code for an argument that is no option, given because the letters start with
    // "-".
    if (got == 1) return Folder(optarg);
    const bool is_long = arg.rfind("--", 0) == 0;
    // For a refused option the flag's code is in optopt, which is 0 for an unknown long name;
    // FlagOf then finds nothing.
    const Flag* flag = FlagOf(got == '?' || got == ':' ? optopt : got);
    const bool refused = got == '?' || got == ':';
    // glibc and MinGW differ in which of the two they give for a value that is not taken.
    if (refused && (!flag || flag->value.empty() || arg.find('=') != arg.npos)) {
      // An unknown letter, or an unknown long option, or one given a value it does not take.
      const bool letter = !is_long && optopt > 0 && optopt < kLongOnly;
      // Out of a bundle only the bad letter is named: "-qx" gives "-x". A long option is shown as
      // typed, with its value.
      return Fail("unknown option " +
                  (letter ? std::string("-") + static_cast<char>(optopt) : arg));
    }
    // How the person wrote it, for the message: "-j" or "--jobs".
    const std::string shown = is_long ? flag->name : std::string("-") + flag->letter;
    // The flag is known and takes a value here, so the value is what is missing.
    if (refused) return Fail(shown + " needs a value");
    if (flag->value.empty()) return Switch(flag->name);
    Assign(*flag, shown, optarg);
  }

  // The flag that getopt_long's value stands for; nothing for none.
  static const Flag* FlagOf(int value) {
    const std::vector<Flag>& flags = Flags();
    if (value >= kLongOnly && value - kLongOnly < static_cast<int>(flags.size())) {
      return &flags[static_cast<size_t>(value - kLongOnly)];
    }
    return value > 0 && value < kLongOnly ? FlagOfLetter(static_cast<char>(value)) : nullptr;
  }

  // The name comes from the table, not from the command line, so a shortened "--inc" arrives here
  // as "--incremental".
  void Switch(const std::string& name) {
    Options& o = result_.options;
    if (name == "--help") {
      result_.kind = Kind::kHelp;
    } else if (name == "--version") {
      result_.kind = Kind::kVersion;
    } else if (const std::optional<CellgroupsOption> option = OptionFlag(name)) {
      Option(name, *option);
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--quiet") {
      o.quiet = true;
    } else if (name == "--null") {
      o.null_separated = true;
    } else if (name == "--incremental") {
      o.incremental = true;
    }
  }

  void Assign(const Flag& flag, const std::string& shown, const std::string& value) {
    Options& o = result_.options;
    const std::string& name = flag.name;
    if (name == "--replace") {
      const std::optional<Replace> replace = ReplaceAnswer(value);
      if (!replace) return Fail("--replace takes ask, yes or no, not '" + value + "'");
      o.replace = *replace;
    } else if (name == "--jobs") {
      const std::optional<int> jobs = Number(value, 1, kMaxJobs);
      if (!jobs) {
        return Fail(shown + " takes a number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
                    value + "'");
      }
      o.jobs = *jobs;
    } else if (name == "--max-member-memory") {
      const std::optional<int> mib = Number(value, 1, kMaxMemberMemoryMiB);
      if (!mib) {
        return Fail("--max-member-memory takes a number of MiB from 1 to " +
                    std::to_string(kMaxMemberMemoryMiB) + ", not '" + value + "'");
      }
      // Widened before the shift, as the number of bytes may not fit an int: 256 MiB become
      // 268435456.
      o.max_member_memory = static_cast<uint64_t>(*mib) << 20;
    } else if (name == "--shard") {
      o.shard = ShardOf(value);
      if (!o.shard) return Fail("--shard takes K/N with 0 <= K < N, not '" + value + "'");
    } else if (value.empty()) {
      // Reached by the flags that take a path, for example with "--output=".
      Fail(shown + " needs a " + (name == "--output" || name == "--work-dir" ? "folder" : "file"));
    } else {
      // Given twice, the last path counts.
      Path(name) = value;
    }
  }

  // The last return serves --password-file, and any name without a line of its own would land
  // there too.
  std::optional<std::string>& Path(const std::string& name) {
    Options& o = result_.options;
    if (name == "--output") return o.output;
    if (name == "--work-dir") return o.work_dir;
    if (name == "--files-from") return o.files_from;
    if (name == "--json-file") return o.json_file;
    return o.password_file;
  }

  void Option(const std::string& name, CellgroupsOption option) {
    // The same flag may be repeated, but "--use --ask" is an error. The flag's name is compared
    // because the option alone cannot tell a given --use from the default.
    if (!option_flag_.empty() && option_flag_ != name) {
      return Fail(option_flag_ + " and " + name + " exclude each other");
    }
    option_flag_ = name;
    result_.options.option = option;
  }

  void Folder(const std::string& arg) {
    // Counts folders before and after "--" alike.
    if (folder_given_) return Fail("one FOLDER only, not also '" + arg + "'");
    if (arg.empty()) return Fail("FOLDER is empty");
    folder_given_ = true;
    result_.options.folder = arg;
  }

  void Fail(std::string error) {
    // Drops everything read so far, so a usage error carries no half-filled options.
    result_ = Arguments();
    result_.kind = Kind::kUsageError;
    result_.error = std::move(error);
  }

  const std::vector<std::string>& args_;
  Arguments result_;
  std::string option_flag_;
  bool folder_given_ = false;
};

}  // namespace

// getopt's state is shared by the whole process, so two threads must not parse at once.
Arguments ParseArguments(const std::vector<std::string>& args) { return Parser(args).Run(); }

}  // namespace vastrel::cli

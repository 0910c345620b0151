#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"

namespace vastrel::cli {

// How the overwrite question of the unzip library is answered. kDefault: asked on a terminal,
// otherwise No.
enum class Replace { kDefault, kAsk, kYes, kNo };

// Shard K of N (0 <= K < N): the missions whose folded cellgroups name falls to K.
struct Shard {
  int index = 0;
  int count = 1;
  bool operator==(const Shard&) const = default;
};

struct Options {
  CellgroupsOption option = CellgroupsOption::kUse;
  int jobs = 0;                    // 0: one per CPU this process may use
  uint64_t max_member_memory = 0;  // bytes; 0: the unzip library's default
  std::optional<std::string> password_file;
  Replace replace = Replace::kDefault;
  bool json = false;
  std::optional<std::string> json_file;
  bool quiet = false;
  std::optional<std::string> output;      // the folder of the cellgroups files; none: FOLDER
  std::optional<std::string> work_dir;    // the folder of the work folders; none: the output's
  std::optional<std::string> files_from;  // "-": standard input
  bool null_separated = false;
  std::optional<Shard> shard;
  bool incremental = false;
  std::string folder;  // empty: the current folder
};

struct Arguments {
  enum class Kind { kRun, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kRun;
  Options options;
  std::string error;  // for kUsageError: what is wrong, one line
};

// One flag of vastrel-cli: what the parser, --help, the manual page and the completion read.
struct Flag {
  std::string name;   // "--jobs"
  char letter = 0;    // 'j' for -j; 0: none
  std::string value;  // what it takes, as --help names it ("N"); empty: nothing
  std::string help;   // one line
};
const std::vector<Flag>& Flags();

// Reads the arguments after the program's name. Nothing here looks at the system: whether
// FOLDER is a folder, or a terminal is there for --ask, is for the caller. Short flags may be
// bundled (-qj4 is -q -j 4).
Arguments ParseArguments(const std::vector<std::string>& args);

// "use", "ignore", "ask".
const char* OptionName(CellgroupsOption option);

// The text of --help.
std::string UsageText();

inline constexpr int kMaxJobs = 1024;
inline constexpr int kMaxShards = 1000000;
// --max-member-memory, in MiB: up to 1 TiB.
inline constexpr int kMaxMemberMemoryMiB = 1 << 20;

}  // namespace vastrel::cli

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

struct Options {
  CellgroupsOption option = CellgroupsOption::kUse;
  int jobs = 0;                    // 0: one per CPU
  uint64_t max_member_memory = 0;  // bytes; 0: the unzip library's default
  std::optional<std::string> password_file;
  Replace replace = Replace::kDefault;
  bool json = false;
  bool quiet = false;
  std::string folder;  // empty: the current folder
};

struct Arguments {
  enum class Kind { kRun, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kRun;
  Options options;
  std::string error;  // for kUsageError: what is wrong, one line
};

// Reads the arguments after the program's name. Nothing here looks at the system: whether
// FOLDER is a folder, or a terminal is there for --ask, is for the caller.
Arguments ParseArguments(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

inline constexpr int kMaxJobs = 1024;
// --max-member-memory, in MiB: up to 1 TiB.
inline constexpr uint64_t kMaxMemberMemoryMiB = uint64_t{1} << 20;

}  // namespace vastrel::cli

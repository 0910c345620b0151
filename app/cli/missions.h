#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/console.h"
#include "app/cli/console_prompts.h"
#include "app/cli/options.h"
#include "app/cli/state_db.h"
#include "run/run.h"

namespace vastrel::cli {

// What a run of the console is to do, its arguments checked.
struct Setup {
  std::string folder;                             // full, ending with the separator
  std::string output, work_dir;                   // the same, or empty: FOLDER, the output
  std::optional<std::vector<std::string>> names;  // --files-from's archives
  std::optional<Shard> shard;
  std::optional<std::string> json_file;
  std::shared_ptr<StateDb> state_db;  // --incremental
  CellgroupsOption option = CellgroupsOption::kUse;
  int jobs = 1;
  uint64_t max_member_memory = 0;  // 0: the unzip library's default
  Answers answers;
  ConsoleSettings console;
};

// The missions of setup.folder as START walks them, every box through `console`; gives the exit
// code.
int RunMissions(const Setup& setup, Console& console);

}  // namespace vastrel::cli

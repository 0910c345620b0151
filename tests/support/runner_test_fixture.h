#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "tests/support/test_folder.h"

namespace vastrel::test {

// Arguments that a shell or a command line parser would split, expand or redirect; both
// runners' tests send them, each adding the ones its own system's parsers trip over.
inline std::vector<std::string> AwkwardArgs(std::vector<std::string> own) {
  std::vector<std::string> args = {"two  blanks",
                                   " lead and trail ",
                                   "",
                                   "\"double\"",
                                   "'single'",
                                   "a | b",
                                   ">out",
                                   "*",
                                   "?.zip",
                                   "-n",
                                   "--describe",
                                   "back\\slash",
                                   "tab\there"};
  args.insert(args.end(), own.begin(), own.end());
  return args;
}

// The test child's path and whether a process has ended (on Linux: and been reaped); each
// runner's own test file gives them.
std::string RunnerChildProgram();
bool ProcessGone(unsigned long process_id);

class RunnerTest : public testing::Test {
 protected:
  RunRequest Child(std::vector<std::string> args) const {
    return RunRequest{RunnerChildProgram(), std::move(args), folder.path(), output(), {}};
  }
  std::string output() const { return folder / "mission.txt"; }
  std::string Output() const {
    std::string bytes;
    ReadWholeFile(output(), &bytes);
    return bytes;
  }
  // The process id that a "slow" child printed first.
  unsigned long SlowChildId() const { return std::strtoul(Output().c_str(), nullptr, 10); }

  TestFolder folder;
};

}  // namespace vastrel::test

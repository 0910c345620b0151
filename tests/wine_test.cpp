// A Windows program through the real Wine, in the prefix that WINEPREFIX names (the build
// folder's): what reaches the child, what comes back, and what is left once Wine is ended.
#include "platform/wine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "tests/support/test_env.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TestFolder;

// The live processes (zombies do not count) besides this test whose environment names a prefix
// that starts with `prefix`.
std::vector<std::string> PrefixProcesses(const std::string& prefix = WinePrefix()) {
  const std::string ours = "WINEPREFIX=" + prefix;
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (pid == std::to_string(getpid())) continue;
    // The runner's helper is a fork of ours and keeps our environment: a Wine process runs
    // another program.
    std::error_code error;
    if (fs::read_symlink("/proc/" + pid + "/exe", error) == fs::read_symlink("/proc/self/exe")) {
      continue;
    }
    std::string environment, stat, command;
    if (!ReadWholeFile("/proc/" + pid + "/environ", &environment).ok()) continue;
    ReadWholeFile("/proc/" + pid + "/stat", &stat);
    ReadWholeFile("/proc/" + pid + "/cmdline", &command);
    const size_t state = stat.rfind(") ");
    if (state == std::string::npos || stat[state + 2] == 'Z') continue;
    // Entries are separated by NUL bytes; a leading one makes the first entry match too.
    if ((std::string(1, '\0') + environment).find('\0' + ours) != std::string::npos) {
      found.push_back(pid + " " + command.substr(0, command.find('\0')));
    }
  }
  return found;
}

// A process that Wine's server killed may take a moment to be gone on a busy machine; one that
// still lives after that was not ended.
std::vector<std::string> PrefixProcessesOnceGone(const std::string& prefix = WinePrefix()) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> found = PrefixProcesses(prefix);
  while (!found.empty() && std::chrono::steady_clock::now() < deadline) {
    usleep(50 * 1000);
    found = PrefixProcesses(prefix);
  }
  return found;
}

class WineRunTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!FindWine()) GTEST_SKIP() << "no wine on PATH";
    // Never the user's own prefix: ctest names one in the build folder.
    if (!getenv("WINEPREFIX")) GTEST_SKIP() << "WINEPREFIX names no test prefix";
  }
  void TearDown() override { EndWine(); }
  RunRequest Child(std::vector<std::string> args) const {
    return {VASTREL_WINE_CHILD, std::move(args), folder.path(), folder / "mission.txt", {}};
  }
  std::string Output() const {
    std::string bytes;
    ReadWholeFile(folder / "mission.txt", &bytes);
    return bytes;
  }

  TestFolder folder;
};

// Mission names with blanks, quotes and shell characters survive Wine's command line; exit
// codes come back; a crash ends the run like any failing describer instead of waiting on a
// debugger's dialog; no Wine message lands in the output.
TEST_F(WineRunTest, ArgumentsExitCodesAndCrashesComeThroughAsFromAnyChild) {
  const std::vector<std::string> awkward = {"Rock & Roll.scn", "two  blanks", " lead ",  "",
                                            "\"double\"",      "back\\slash", "trail\\", "$HOME",
                                            "a;b|c>d",         "*.scn"};
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), awkward.begin(), awkward.end());
  ASSERT_TRUE(ShellAndWait(Child(args)).succeeded());
  std::string joined;
  for (const std::string& arg : awkward) joined += arg + '\0';
  EXPECT_EQ(Output(), joined);

  const RunResult exited = ShellAndWait(Child({"exit", "3"}));
  EXPECT_EQ(exited.kind, RunResult::Kind::kExited);
  EXPECT_EQ(exited.value, 3);

  const RunResult crashed = ShellAndWait(Child({"crash"}));
  EXPECT_FALSE(crashed.succeeded());
  EXPECT_EQ(Output(), "half a dump\r\n");
}

// The describer started a process of its own and never ends: cancelling kills the describer,
// and EndWine everything else of the prefix.
TEST_F(WineRunTest, CancelledRunAndEndWineLeaveNoProcessOfThePrefix) {
  RunRequest request = Child({"--describe", "all", "Raid.scn"});
  request.poll = [this] { return !FileExists(folder / "wine_child.started"); };
  EXPECT_EQ(ShellAndWait(request).kind, RunResult::Kind::kCancelled);
  EXPECT_FALSE(PrefixProcesses().empty());  // the second process and Wine's own
  EndWine();
  EXPECT_EQ(PrefixProcessesOnceGone(), std::vector<std::string>{});
}

// The prefix we make keeps Wine's debugger off by itself: a crashing program started without our
// environment would otherwise get a debugger that holds its output.
TEST_F(WineRunTest, ThePrefixWeMakeHasTheDebuggerOff) {
  ASSERT_TRUE(ShellAndWait(Child({"exit", "0"})).succeeded());  // makes the prefix if need be
  const RunRequest query = {
      *FindWine(),
      {"reg", "query", "HKCU\\Software\\Wine\\DllOverrides", "/v", "winedbg.exe"},
      folder.path(),
      folder / "mission.txt",
      {},
      {"WINEPREFIX=" + WinePrefix(), "WINEDEBUG=-all"}};
  EXPECT_TRUE(ShellAndWait(query).succeeded())
      << "a prefix made by an older Vastrel lacks the setting: remove " << WinePrefix();
  EXPECT_NE(Output().find("winedbg.exe"), std::string::npos) << Output();
}

// The window closed while Wine makes a new prefix (that takes seconds): nothing of it is left,
// above all no half-made prefix that Wine would take for whole.
TEST_F(WineRunTest, RunCutShortWhileThePrefixIsMadeLeavesNoPrefix) {
  const std::string prefix = WinePrefix() + " cut short";  // beside ours, in the build folder
  fs::remove_all(prefix);
  ScopedEnv env("WINEPREFIX", prefix);
  RunRequest request = Child({"exit", "0"});
  const auto start = std::chrono::steady_clock::now();
  request.poll = [&start] {
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
  };
  EXPECT_EQ(ShellAndWait(request).kind, RunResult::Kind::kCancelled);
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(prefix).parent_path())) {
    EXPECT_NE(entry.path().string().rfind(prefix, 0), 0u) << entry.path();
  }
  EXPECT_EQ(PrefixProcessesOnceGone(prefix), std::vector<std::string>{});
}

}  // namespace
}  // namespace vastrel

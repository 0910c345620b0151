#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "platform/runner.h"
#include "tests/support/runner_test_fixture.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"

namespace vastrel {
namespace {

using Kind = RunResult::Kind;
using test::TestFolder;

using test::RunnerTest;

}  // namespace

std::string test::RunnerChildProgram() { return VASTREL_RUNNER_CHILD; }

// A zombie still answers kill(): only a reaped child is gone.
bool test::ProcessGone(unsigned long process_id) {
  return kill(static_cast<pid_t>(process_id), 0) != 0 && errno == ESRCH;
}

namespace {

TEST_F(RunnerTest, EveryArgumentArrivesAloneAndUntouched) {
  const std::vector<std::string> awkward = test::AwkwardArgs(
      {"$HOME", "$(id)", "`id`", "a;b", "a & rm -rf ~", "new\nline", "cr\rlf", "\xC3\xA4\xFF"});
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), awkward.begin(), awkward.end());
  const RunResult result = ShellAndWait(Child(args));
  ASSERT_EQ(result.kind, Kind::kExited);
  EXPECT_EQ(result.value, 0);
  std::string expected;
  for (const std::string& arg : awkward) expected += arg + '\0';
  EXPECT_EQ(Output(), expected);
  EXPECT_FALSE(FileExists(folder / "out"));  // no redirection happened either
}

TEST_F(RunnerTest, OutputReplacesTheOldFileAndTheChildRunsInTheWorkingDirectory) {
  folder.Write("mission.txt", std::string(10000, 'o'));
  folder.MakeFolder("work dir");
  RunRequest request = Child({"cwd"});
  request.working_dir = folder / "work dir";
  ASSERT_TRUE(ShellAndWait(request).succeeded());
  EXPECT_EQ(Output(), std::filesystem::canonical(folder / "work dir").string());
}

TEST_F(RunnerTest, TellsExitCodesFromSignals) {
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    int value;
  };
  const Case cases[] = {
      {{"exit", "0"}, Kind::kExited, 0},       {{"exit", "3"}, Kind::kExited, 3},
      {{"exit", "137"}, Kind::kExited, 137},   {{"signal", "9"}, Kind::kSignaled, SIGKILL},
      {{"signal", "15"}, Kind::kSignaled, 15}, {{"signal", "11"}, Kind::kSignaled, SIGSEGV},
  };
  for (const Case& c : cases) {
    const RunResult result = ShellAndWait(Child(c.args));
    EXPECT_EQ(result.kind, c.kind) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.value, c.value) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.succeeded(), c.kind == Kind::kExited && c.value == 0);
  }
}

TEST_F(RunnerTest, ProgramThatCannotStartIsReportedAndLeavesNoOutput) {
  folder.Write("script.sh", "echo started > started\n");  // no "#!": only a shell would run it
  test::SetMode(folder / "script.sh", 0755);
  folder.Write("plain", "");
  folder.MakeFolder("a folder");
  test::MakeFifo(folder / "fifo");
  TestFolder elsewhere;
  elsewhere.Write("precious.txt", "not the describer's");
  std::filesystem::create_symlink(elsewhere / "precious.txt", folder / "link");
  std::filesystem::create_symlink(elsewhere / "created.txt", folder / "dangling");
  struct Case {
    const char* label;
    RunRequest request;
    int error;
  };
  auto with = [&](auto change) {
    RunRequest request = Child({"exit", "0"});
    change(request);
    return request;
  };
  const Case cases[] = {
      {"missing program", with([&](RunRequest& r) { r.program = folder / "morvath.exe"; }), ENOENT},
      {"not executable", with([&](RunRequest& r) { r.program = folder / "plain"; }), EACCES},
      {"a folder", with([&](RunRequest& r) { r.program = folder / "a folder"; }), EACCES},
      {"no format", with([&](RunRequest& r) { r.program = folder / "script.sh"; }), ENOEXEC},
      {"no search path", with([&](RunRequest& r) { r.program = "true"; }), ENOENT},
      {"missing working dir", with([&](RunRequest& r) { r.working_dir = folder / "gone"; }),
       ENOENT},
      {"NUL in argument", with([&](RunRequest& r) { r.args[1] += '\0'; }), EINVAL},
      {"output in missing folder",
       with([&](RunRequest& r) { r.stdout_path = folder / "gone/mission.txt"; }), ENOENT},
      {"output is a folder", with([&](RunRequest& r) { r.stdout_path = folder / "a folder"; }),
       EISDIR},
      {"output is a pipe nobody reads",
       with([&](RunRequest& r) { r.stdout_path = folder / "fifo"; }), ENXIO},
      {"output is a symlink to a file elsewhere",
       with([&](RunRequest& r) { r.stdout_path = folder / "link"; }), ELOOP},
      {"output is a symlink to nothing",
       with([&](RunRequest& r) { r.stdout_path = folder / "dangling"; }), ELOOP},
  };
  for (const Case& c : cases) {
    folder.Write("mission.txt", "an earlier dump");
    const RunResult result = ShellAndWait(c.request);
    EXPECT_EQ(result.kind, Kind::kNotStarted) << c.label;
    EXPECT_EQ(result.value, c.error) << c.label;
    // Either untouched or gone, never emptied.
    if (FileExists(output())) {
      EXPECT_EQ(Output(), "an earlier dump") << c.label;
    }
  }
  EXPECT_FALSE(FileExists(folder / "started"));
  EXPECT_EQ(elsewhere.Entries(),
            (std::map<std::string, std::string>{{"precious.txt", "not the describer's"}}));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
}

TEST_F(RunnerTest, ChildIsKilledAndReapedWhenThePollThrows) {
  RunRequest request = Child({"slow", "5000"});
  request.poll = [&] {
    if (!Output().empty()) throw std::runtime_error("the program ends");
    return true;
  };
  EXPECT_THROW(ShellAndWait(request), std::runtime_error);
  EXPECT_TRUE(test::ProcessGone(SlowChildId()));
}

// The processes whose environment holds `mark`: every process a child started inherits it.
std::vector<pid_t> MarkedProcesses(const std::string& mark) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(environ_file)), {});
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    const bool zombie = stat_line.find(") Z ") != std::string::npos;
    if (!zombie && environment.find(mark + '\0') != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// True once no marked process is left, waiting up to two seconds for the system to end them.
bool AllEnded(const std::string& mark) {
  for (int i = 0; i < 200 && !MarkedProcesses(mark).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return MarkedProcesses(mark).empty();
}

// Every process below us while no describer runs: whatever we keep to guard the describers.
void KillOurChildren() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    // The state and the parent's id follow the last ')': a name may hold blanks and parentheses.
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    parents[static_cast<pid_t>(std::stoi(name))] = parent;
  }
  const auto below_us = [&](pid_t process) {
    for (int depth = 0; depth < 64 && process > 1; ++depth) {
      process = parents.count(process) ? parents[process] : 0;
      if (process == getpid()) return true;
    }
    return false;
  };
  for (const auto& [process, parent] : parents) {
    if (below_us(process)) kill(process, SIGKILL);
  }
  for (const auto& [process, parent] : parents) {
    if (parent == getpid()) waitpid(process, nullptr, 0);
  }
}

// A describer script with a pipeline that runs for a minute; run in the background (`then`
// "&"), it outlives the script. A minute at most, writing nothing: a fault of ours that leaves it
// running costs neither the disk nor the next tests, and the tear-down ends it anyway.
class PipelineTest : public RunnerTest {
 protected:
  void TearDown() override {
    for (const pid_t process : MarkedProcesses(mark)) kill(process, SIGKILL);
  }
  RunRequest Describer(const std::string& then = "") const {
    folder.Write("describer",
                 "#!/bin/sh\necho started\nsleep 60 | sed s/y/n/ " + then + "\nsleep 60\n");
    test::SetMode(folder / "describer", 0755);
    RunRequest request = Child({});
    request.program = folder / "describer";
    request.environment = {mark};
    return request;
  }
  // Runs `request` in a fork of ours, which is killed once the child has started.
  void KillUsDuring(const RunRequest& request) {
    // A fork would share what guards our children with us, and we live on: it is to have its own.
    KillOurChildren();
    const pid_t we = fork();
    ASSERT_GE(we, 0);
    if (we == 0) {
      ShellAndWait(request);
      _exit(0);
    }
    for (int i = 0; i < 500 && Output().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(Output().empty());
    kill(we, SIGKILL);
    waitpid(we, nullptr, 0);
    EXPECT_TRUE(AllEnded(mark));
  }
  const std::string mark = "VASTREL_TEST_MARK=" + std::to_string(getpid()) + "-" +
                           std::to_string(reinterpret_cast<uintptr_t>(this));
};

TEST_F(PipelineTest, EveryProcessOfTheChildEndsWhenTheRunIsCancelledOrThrows) {
  RunRequest request = Describer();
  request.poll = [&] { return Output().empty(); };
  EXPECT_EQ(ShellAndWait(request).kind, Kind::kCancelled);
  EXPECT_TRUE(AllEnded(mark));

  request.poll = [&] {
    if (!Output().empty()) throw std::runtime_error("the program ends");
    return true;
  };
  EXPECT_THROW(ShellAndWait(request), std::runtime_error);
  EXPECT_TRUE(AllEnded(mark));
}

TEST_F(PipelineTest, WhatTheChildLeftRunningEndsWithIt) {
  EXPECT_TRUE(ShellAndWait(Describer("> /dev/null &\nexit 0")).succeeded());
  EXPECT_TRUE(AllEnded(mark));
}

// Whatever guards the describers may be ended by someone else: the next describer still runs,
// and what it leaves running still ends with it.
TEST_F(PipelineTest, TheNextChildIsGuardedWhenWhatGuardedTheLastOneHasDied) {
  const RunRequest request = Describer("> /dev/null &\nexit 0");
  ASSERT_TRUE(ShellAndWait(request).succeeded());
  ASSERT_TRUE(AllEnded(mark));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    KillOurChildren();
    EXPECT_TRUE(ShellAndWait(request).succeeded());
    EXPECT_TRUE(AllEnded(mark));
  }
}

TEST_F(PipelineTest, EveryProcessOfTheChildEndsWhenWeAreKilled) { KillUsDuring(Describer()); }

// A daemon that leaves the describer's process group and session (a double fork and setsid) is
// adopted by the describer's guard and ends with the run: when the describer ends, when the run is
// stopped, and when we are killed.
TEST_F(PipelineTest, ADaemonThatLeftItsGroupAndSessionEndsWithTheRun) {
  const auto daemon = [&](const std::string& then) {
    folder.Write("describer",
                 "#!/bin/sh\n( setsid sh -c 'sleep 100; sleep 100' >/dev/null 2>&1 & )\n"
                 "echo started\n" +
                     then);
    test::SetMode(folder / "describer", 0755);
    RunRequest request = Child({});
    request.program = folder / "describer";
    request.environment = {mark};
    return request;
  };
  EXPECT_TRUE(ShellAndWait(daemon("exit 0\n")).succeeded());
  EXPECT_TRUE(AllEnded(mark));

  RunRequest stopped = daemon("sleep 100\n");
  stopped.poll = [&] { return Output().empty(); };
  EXPECT_EQ(ShellAndWait(stopped).kind, Kind::kCancelled);
  EXPECT_TRUE(AllEnded(mark));

  folder.Write("mission.txt", "");
  KillUsDuring(daemon("sleep 100\n"));
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// Gives the process a standard input with something to read, for as long as it lives.
class TypedInput {
 public:
  TypedInput() {
    int typed[2];
    if (pipe(typed) != 0) return;
    if (write(typed[1], "keys", 4) != 4) ADD_FAILURE() << "pipe";
    close(typed[1]);
    dup2(typed[0], STDIN_FILENO);
    close(typed[0]);
  }
  ~TypedInput() {
    dup2(ours_, STDIN_FILENO);
    close(ours_);
  }

 private:
  int ours_ = dup(STDIN_FILENO);
};

TEST_F(RunnerTest, ChildStartsCleanAndNoDescriptorIsLeft) {
  // The first run makes the helper that makes the guards, and keeps its two descriptors.
  ShellAndWait(Child({"exit", "0"}));
  const size_t before = OpenDescriptors();
  RunResult result;
  {
    // What the rest of the program might leave for a child to inherit.
    TypedInput typed;
    const int stray = open("/dev/null", O_RDONLY);
    struct sigaction ignore {
    }, old_action{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_action);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

    result = ShellAndWait(Child({"inherited"}));

    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_action, nullptr);
    close(stray);
  }
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(Output(), "fds=0,1,2 sigign=0 sigblk=0000000000000000 stdin=0");

  ShellAndWait(Child({"slow", "10"}));
  ShellAndWait(Child({"signal", "9"}));
  RunRequest cancelled = Child({"slow", "5000"});
  cancelled.poll = [] { return false; };
  ShellAndWait(cancelled);
  RunRequest missing = Child({});
  missing.program = folder / "missing";
  ShellAndWait(missing);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace vastrel

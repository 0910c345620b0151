// The runner's tests that read the same on both systems.
#include "platform/runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/runner_test_fixture.h"

namespace vastrel::test {
namespace {

using Kind = RunResult::Kind;

TEST_F(RunnerTest, RelativeProgramCountsFromOurDirectoryNotTheChildsOne) {
  const std::filesystem::path child = FsPath(RunnerChildProgram());
  const std::filesystem::path before = std::filesystem::current_path();
  // From the child program's own folder, its bare file name is a valid relative path.
  std::filesystem::current_path(child.parent_path());
  RunRequest request = Child({"exit", "0"});
  request.program = child.filename().string();
  const RunResult result = ShellAndWait(request);
  // The current directory belongs to the whole process, so it is put back before the check, or
  // later tests would start from the wrong folder.
  std::filesystem::current_path(before);
  EXPECT_TRUE(result.succeeded()) << result.value;
}

TEST_F(RunnerTest, ReturnsOnlyAfterTheChildHasEnded) {
  ASSERT_TRUE(ShellAndWait(Child({"slow", "200"})).succeeded());
  EXPECT_TRUE(Output().ends_with("\ndone"));
  EXPECT_TRUE(ProcessGone(SlowChildId()));
}

TEST_F(RunnerTest, PollIsCalledWhileTheChildRunsAndCanCancelIt) {
  int calls = 0;
  RunRequest request = Child({"slow", "100"});
  // The count is above zero from the first call on, so this poll counts and never cancels.
  request.poll = [&] { return ++calls > 0; };
  ASSERT_TRUE(ShellAndWait(request).succeeded());
  EXPECT_TRUE(Output().ends_with("\ndone"));
  EXPECT_GE(calls, 2);

  request = Child({"slow", "5000"});
  // The run before left its text in the same output file; this works because each start empties
  // that file, or the first poll would cancel at once.
  request.poll = [&] { return Output().empty(); };  // stop once the child is surely running
  EXPECT_EQ(ShellAndWait(request).kind, Kind::kCancelled);
  EXPECT_FALSE(Output().ends_with("done"));
  EXPECT_TRUE(ProcessGone(SlowChildId()));
}

TEST_F(RunnerTest, StandardErrorGoesIntoAFileOfItsOwnWhenOneIsNamed) {
  RunRequest request = Child({"no such mode"});
  request.stderr_path = folder / "messages.txt";
  const RunResult result = ShellAndWait(request);
  EXPECT_EQ(result.kind, Kind::kExited);
  // An unknown mode still counts as a started program: it complains on standard error and exits
  // with 99, so the kind is kExited, not kNotStarted.
  EXPECT_EQ(result.value, 99);
  std::string said;
  ASSERT_TRUE(ReadWholeFile(request.stderr_path, &said).ok());
  EXPECT_TRUE(said.starts_with("unknown mode 'no such mode'")) << said;
  EXPECT_EQ(Output(), "");
}

}  // namespace
}  // namespace vastrel::test

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/text_win32.h"
#include "platform/work_folder.h"
#include "tests/support/runner_test_fixture.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using Kind = RunResult::Kind;

using test::RunnerTest;

}  // namespace

std::string test::RunnerChildProgram() { return ProgramFolder() + "runner_test_child.exe"; }

bool test::ProcessGone(unsigned long process_id) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id)));
  return !process.valid() || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

namespace {

// The child prints what its own CommandLineToArgvW made of the line, and fails when the C
// runtime's parser disagrees.
TEST_F(RunnerTest, EveryArgumentArrivesAloneAndUntouched) {
  const std::vector<std::string> awkward =
      test::AwkwardArgs({"\"",
                         "\"\"",
                         "say \"hi\" now",
                         "trailing\\",
                         "trailing two\\\\",
                         "\\\"",
                         "a\\\\\"b",
                         "a\\\\\\\"b c",
                         "\\\\server\\share\\",
                         "a & b",
                         "a&&b",
                         "^",
                         "a^&b",
                         "%PATH%",
                         "%",
                         "<in",
                         "(x)",
                         "!x!",
                         "/C",
                         "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE",
                         "\xE4\xBB\xBB\xE5\x8B\x99 \xE3\x81\xA7\xE3\x81\x99"});
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), awkward.begin(), awkward.end());
  const RunResult result = ShellAndWait(Child(args));
  ASSERT_EQ(result.kind, Kind::kExited);
  EXPECT_EQ(result.value, 0) << "the C runtime split the line otherwise";
  std::string expected;
  for (const std::string& arg : awkward) expected += arg + '\0';
  EXPECT_EQ(Output(), expected);
  EXPECT_FALSE(FileExists(folder / "out"));  // no redirection happened either
}

TEST_F(RunnerTest, OutputReplacesTheOldFileAndTheChildRunsInTheWorkingDirectory) {
  folder.Write("mission.txt", std::string(10000, 'o'));
  const std::string work = "work dir \xCE\xB1";
  folder.MakeFolder(work);
  RunRequest request = Child({"cwd"});
  request.working_dir = folder / work;
  ASSERT_TRUE(ShellAndWait(request).succeeded());
  EXPECT_EQ(Output(), folder / work);
}

// Keeps an environment variable as it was.
class SavedVariable {
 public:
  explicit SavedVariable(const wchar_t* name) : name_(name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    if (length > 0) value_ = std::wstring(value, length);
  }
  ~SavedVariable() { SetEnvironmentVariableW(name_, value_ ? value_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> value_;
};

// A work folder in a folder whose path is too long for a working folder is made in the system's
// temporary folder, and the child works there; when that folder's path is too long as well, none
// is made.
TEST(LongFolderTest, WorkFolderGoesToTheTemporaryFolderWhenTheParentIsTooLong) {
  // Never made: nothing goes into it.
  test::TestFolder folder;
  const std::string deep = folder / (std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\");
  Status status;
  {
    const std::optional<WorkFolder> work = WorkFolder::Create(deep, &status);
    ASSERT_TRUE(work) << status.description();
    EXPECT_TRUE(work->path().starts_with(SystemTempFolder())) << work->path();
    EXPECT_TRUE(UsableAsWorkingFolder(work->path()));
    RunRequest request{
        test::RunnerChildProgram(), {"cwd"}, work->path(), work->path() + "out.txt", {}};
    ASSERT_TRUE(ShellAndWait(request).succeeded());
    std::string cwd;
    ASSERT_TRUE(ReadWholeFile(work->path() + "out.txt", &cwd).ok());
    EXPECT_EQ(cwd + "\\", work->path());
  }
  const SavedVariable tmp(L"TMP"), temp(L"TEMP");
  SetEnvironmentVariableW(L"TMP", Widen(deep).c_str());
  SetEnvironmentVariableW(L"TEMP", Widen(deep).c_str());
  EXPECT_FALSE(WorkFolder::Create(deep, &status));
  EXPECT_TRUE(status.IsSystemError(ENAMETOOLONG)) << status.description();
}

// A program in a folder of more than MAX_PATH characters is started by its short name; where even
// that is too long, by none, and the caller can tell beforehand.
TEST(LongFolderTest, AProgramInALongFolderStartsByItsShortNameOrNotAtAll) {
  test::TestFolder folder;
  const std::string long_folder = test::LongFolderPath(folder.path(), false);
  const std::string longer = test::LongFolderPath(folder.path(), true);
  for (const std::string& where : {long_folder, longer}) {
    std::filesystem::create_directories(test::FsPath(where));
    std::filesystem::copy_file(test::FsPath(test::RunnerChildProgram()),
                               test::FsPath(where + "child.exe"));
  }
  EXPECT_TRUE(StartableByPath(long_folder + "child.exe"));
  RunRequest request{long_folder + "child.exe", {"exit", "0"}, "", folder / "out.txt", {}};
  const RunResult started = ShellAndWait(request);
  EXPECT_TRUE(started.succeeded()) << static_cast<int>(started.kind) << " " << started.value;
  EXPECT_FALSE(StartableByPath(longer + "child.exe"));
  request.program = longer + "child.exe";
  const RunResult refused = ShellAndWait(request);
  EXPECT_EQ(refused.kind, Kind::kNotStarted);
  EXPECT_EQ(refused.value, ENAMETOOLONG);
}

TEST_F(RunnerTest, TellsExitCodesFromCrashes) {
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    int value;
  };
  const Case cases[] = {
      {{"exit", "0"}, Kind::kExited, 0},
      {{"exit", "3"}, Kind::kExited, 3},
      {{"exit", "259"}, Kind::kExited, 259},
      {{"crash", "C0000005"}, Kind::kSignaled, static_cast<int>(0xC0000005u)},
      {{"crash", "C00000FD"}, Kind::kSignaled, static_cast<int>(0xC00000FDu)},
  };
  for (const Case& c : cases) {
    const RunResult result = ShellAndWait(Child(c.args));
    EXPECT_EQ(result.kind, c.kind) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.value, c.value) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.succeeded(), c.kind == Kind::kExited && c.value == 0);
  }
}

TEST_F(RunnerTest, ProgramThatCannotStartIsReportedAndLeavesNoOutput) {
  // Only CMD.exe would run these.
  folder.Write("script.bat", "echo started > started\r\n");
  folder.Write("SCRIPT.CMD", "echo started > started\r\n");
  folder.Write("plain.exe", "not a program");
  folder.MakeFolder("a folder");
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
      {"no program file", with([&](RunRequest& r) { r.program = folder / "plain.exe"; }), ENOEXEC},
      {"a batch file", with([&](RunRequest& r) { r.program = folder / "script.bat"; }), ENOEXEC},
      {"a batch file in capitals", with([&](RunRequest& r) { r.program = folder / "SCRIPT.CMD"; }),
       ENOEXEC},
      {"a batch file with a trailing dot",
       with([&](RunRequest& r) { r.program = folder / "script.bat."; }), ENOEXEC},
      {"a folder", with([&](RunRequest& r) { r.program = folder / "a folder"; }), EACCES},
      {"no search path", with([&](RunRequest& r) { r.program = "cmd.exe"; }), ENOENT},
      {"missing working dir", with([&](RunRequest& r) { r.working_dir = folder / "gone"; }),
       ENOENT},
      {"NUL in argument", with([&](RunRequest& r) { r.args[1] += '\0'; }), EINVAL},
      {"output in missing folder",
       with([&](RunRequest& r) { r.stdout_path = folder / "gone\\mission.txt"; }), ENOENT},
      {"output is a folder", with([&](RunRequest& r) { r.stdout_path = folder / "a folder"; }),
       EISDIR},
  };
  for (const Case& c : cases) {
    folder.Write("mission.txt", "an earlier dump");
    const RunResult result = ShellAndWait(c.request);
    EXPECT_EQ(result.kind, Kind::kNotStarted) << c.label;
    EXPECT_EQ(result.value, c.error) << c.label;
    if (FileExists(output())) {
      EXPECT_EQ(Output(), "an earlier dump") << c.label;
    }
  }
  EXPECT_FALSE(FileExists(folder / "started"));
}

TEST_F(RunnerTest, ChildIsEndedWhenThePollThrows) {
  RunRequest request = Child({"slow", "5000"});
  request.poll = [&] {
    if (!Output().empty()) throw std::runtime_error("the program ends");
    return true;
  };
  EXPECT_THROW(ShellAndWait(request), std::runtime_error);
  EXPECT_TRUE(test::ProcessGone(SlowChildId()));
}

// An inheritable handle of ours must not reach the child: only the output file and NUL do. Nor
// does a console, also when we have one (as vastrel-cli.exe has) that it could share.
TEST_F(RunnerTest, ChildInheritsOnlyTheOutputFileAndGetsNoConsole) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle stray(CreateEventW(&inherit, TRUE, FALSE, nullptr));
  ASSERT_TRUE(stray.valid());
  const std::string value = std::to_string(reinterpret_cast<uintptr_t>(stray.get()));
  ASSERT_TRUE(ShellAndWait(Child({"inherited", value})).succeeded());
  EXPECT_EQ(Output(), "stray=none stdin=0 window=no console=no");
  // Wine's console of a program started from a terminal or a file is none that children share.
  DWORD attached = 0;
  const bool had_console = GetConsoleProcessList(&attached, 1) != 0;
  if (!had_console) FreeConsole();
  ASSERT_TRUE(had_console || AllocConsole()) << GetLastError();
  ASSERT_TRUE(ShellAndWait(Child({"inherited", value})).succeeded());
  EXPECT_EQ(Output(), "stray=none stdin=0 window=no console=no") << "with a console of ours";
  if (!had_console) FreeConsole();
}

// The request's variables come on top of ours and replace ours of the same name in any case.
TEST_F(RunnerTest, ChildGetsOurEnvironmentWithTheRequestsVariables) {
  SetEnvironmentVariableW(L"VASTREL_OURS", L"ours");
  SetEnvironmentVariableW(L"VASTREL_REPLACED", L"old");
  RunRequest request = Child({"env", "VASTREL_OURS", "VASTREL_REPLACED", "VASTREL_NEW"});
  request.environment = {"vastrel_replaced=new value", "VASTREL_NEW=\xCE\xB1"};
  ASSERT_TRUE(ShellAndWait(request).succeeded());
  EXPECT_EQ(Output(), "ours\nnew value\n\xCE\xB1\n");
  request.environment = {std::string("BAD=a\0b", 7)};
  EXPECT_EQ(ShellAndWait(request).kind, Kind::kNotStarted);
  SetEnvironmentVariableW(L"VASTREL_OURS", nullptr);
  SetEnvironmentVariableW(L"VASTREL_REPLACED", nullptr);
}

// Whatever the child started goes when the call returns, whether the child ended or was
// cancelled, and nothing (no leftover process, no console host) holds the output any more then;
// the file of its kept messages goes too, also when what it left held that file.
TEST_F(RunnerTest, ProcessesTheChildStartedEndWithItAndLeaveTheOutputFree) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool cancel;
    Kind kind;
  };
  const Case cases[] = {
      {"a plain child", {"exit", "0"}, false, Kind::kExited},
      {"a child that waited for its own", {"spawn", "50"}, false, Kind::kExited},
      {"a child that left its own running", {"leave", "60000"}, false, Kind::kExited},
      {"cancelled while its own child runs", {"spawn", "60000"}, true, Kind::kCancelled},
      {"a child that left its own holding the messages",
       {"leave-holding", "messages.txt"},
       false,
       Kind::kExited},
  };
  for (const Case& c : cases) {
    RunRequest request = Child(c.args);
    if (c.cancel) request.poll = [&] { return Output().empty(); };
    std::string said;
    request.stderr_text = &said;
    EXPECT_EQ(ShellAndWait(request).kind, c.kind) << c.label;
    EXPECT_FALSE(ProbeFile(folder / "messages.txt").ok()) << c.label;
    if (c.args[0] != "exit") {
      EXPECT_TRUE(test::ProcessGone(SlowChildId())) << c.label;
    }
    UniqueHandle alone(
        CreateFileW(Widen(output()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(alone.valid()) << c.label << ": the output is still open elsewhere";
  }
}

// A program that dies while its describer runs takes the describer's processes with it.
TEST_F(RunnerTest, ProcessesOfTheChildEndWhenTheCallerDies) {
  const std::string inner = folder / "inner.txt";
  std::wstring line =
      L"\"" + Widen(test::RunnerChildProgram()) + L"\" guard \"" + Widen(inner) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(Widen(test::RunnerChildProgram()).c_str(), line.data(), nullptr,
                             nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
  UniqueHandle guard(info.hProcess), thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(guard.get(), 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(guard.get(), &code);
  ASSERT_EQ(code, 7u) << "the guard did not see its describer's child start";
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(inner, &bytes).ok());
  const DWORD orphan = std::strtoul(bytes.c_str(), nullptr, 10);
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, orphan));
  EXPECT_TRUE(!process.valid() || WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0);
}

// While the runner waits without a poll, a window of ours that needs painting is painted.
int paints_while_waiting = 0;
bool waiting = false;

LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    if (waiting) ++paints_while_waiting;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(RunnerTest, WindowsArePaintedWhileTheChildRuns) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = CountPaints;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VastrelRunnerPaintTest";
  RegisterClassW(&window_class);
  HWND window = CreateWindowW(L"VastrelRunnerPaintTest", L"paint", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                              100, nullptr, nullptr, window_class.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  InvalidateRect(window, nullptr, TRUE);  // as a window uncovered during the run would be
  waiting = true;
  const RunResult result = ShellAndWait(Child({"slow", "300"}));
  waiting = false;
  DestroyWindow(window);
  EXPECT_TRUE(result.succeeded());
  EXPECT_GE(paints_while_waiting, 1);
}

}  // namespace
}  // namespace vastrel

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/processes.h"
#include "platform/text_win32.h"
#include "tests/support/runner_test_fixture.h"

namespace vastrel {
namespace {

// The runner's test child, sleeping; `security` may deny everyone every access to it.
class Sleeper {
 public:
  explicit Sleeper(SECURITY_ATTRIBUTES* security = nullptr) {
    const std::wstring program = Widen(test::RunnerChildProgram());
    std::wstring line = L"\"" + program + L"\" sleep 60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), line.data(), security, nullptr, FALSE, DETACHED_PROCESS,
                       nullptr, nullptr, &startup, &info)) {
      process_.reset(info.hProcess);
      CloseHandle(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~Sleeper() { End(); }
  void End() {
    if (!process_.valid()) return;
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), INFINITE);
  }
  int64_t id() const { return id_; }

 private:
  UniqueHandle process_;  // held to the end: the id names this process until it is closed
  DWORD id_ = 0;
};

TEST(ProcessesTest, RunningProcessesAreToldFromEndedOnesAndFromNone) {
  EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
  Sleeper sleeper;
  ASSERT_NE(sleeper.id(), 0);
  EXPECT_TRUE(ProcessRunning(sleeper.id()));
  sleeper.End();
  EXPECT_FALSE(ProcessRunning(sleeper.id())) << "ended, its id still held by us";
  for (const int64_t none : {int64_t{0}, int64_t{-4}, int64_t{0x7FFFFFFC}, int64_t{1} << 40}) {
    EXPECT_FALSE(ProcessRunning(none)) << none;
  }
}

// A process whose rights deny us even a look runs all the same: its temporary files are its own.
TEST(ProcessesTest, ProcessWeMayNotOpenRuns) {
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ACL empty;
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
  Sleeper sleeper(&security);
  ASSERT_NE(sleeper.id(), 0);
  UniqueHandle look(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                static_cast<DWORD>(sleeper.id())));
  ASSERT_FALSE(look.valid()) << "the process is open to us after all";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(ProcessRunning(sleeper.id()));
}

}  // namespace
}  // namespace vastrel

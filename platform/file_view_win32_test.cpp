// What Windows does to a file that is read through a mapping: it refuses to cut it, so its views
// never lose pages to a shrinking file; and the reader's answer to a page that still cannot be
// read, as a failing disk or network gives it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "platform/file_view.h"
#include "platform/text_win32.h"
#include "tests/support/file_view_test_fixture.h"

namespace vastrel {
namespace {

using test::kTestWindow;
using test::OpenDump;

// Sets the file's end through a handle of its own, as another program would.
DWORD CutFile(const std::string& path, int64_t size) {
  UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return GetLastError();
  LARGE_INTEGER end{};
  end.QuadPart = size;
  if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

TEST(MappedReaderWin32Test, WindowsRefusesToCutAFileWhileItIsRead) {
  const std::string bytes(3 * kTestWindow, 'x');
  const OpenDump dump(bytes);
  ASSERT_TRUE(dump.file);
  {
    MappedReader reader(*dump.file, kTestWindow);
    std::string_view window;
    ASSERT_TRUE(reader.Next(&window).ok());
    std::string read(window);
    // Between windows too: the mapping object holds the size, not only the view.
    EXPECT_EQ(CutFile(dump.path(), 100), DWORD{ERROR_USER_MAPPED_FILE});
    for (Status status; (status = reader.Next(&window)).ok() && !window.empty();) read += window;
    EXPECT_TRUE(reader.Check().ok());
    EXPECT_EQ(read, bytes);
  }
  EXPECT_EQ(CutFile(dump.path(), 100), DWORD{ERROR_SUCCESS});
}

// Under Wine a Linux program can cut the file behind the Windows side's back, which gives the
// fault that a failing disk gives on Windows; elsewhere there is no such door.
TEST(MappedReaderWin32Test, APageThatCannotBeReadFailsTheReaderNotTheProgram) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  const wchar_t* truncate = L"Z:\\usr\\bin\\truncate";
  if (unix_name == nullptr || GetFileAttributesW(truncate) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "needs Wine and the Linux truncate";
  }
  const OpenDump dump(std::string(3 * kTestWindow, 'x'));
  ASSERT_TRUE(dump.file);
  MappedReader reader(*dump.file, kTestWindow);
  std::string_view window;
  ASSERT_TRUE(reader.Next(&window).ok());

  char* path = unix_name(Widen(dump.path()).c_str());  // on the process heap
  ASSERT_NE(path, nullptr);
  std::wstring command = L"truncate -s 100 " + Widen(path);
  HeapFree(GetProcessHeap(), 0, path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(truncate, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  // Wine gives no process handle for a Linux program (and a thread handle that is not its own):
  // the file's size tells when it is done.
  if (process.hProcess != nullptr) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  const auto size = [&] {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(Widen(dump.path()).c_str(), GetFileExInfoStandard, &data);
    return data.nFileSizeLow;
  };
  for (int i = 0; i < 300 && size() != 100; ++i) Sleep(20);
  ASSERT_EQ(size(), 100u);

  size_t kept = 0;
  for (const char c : window) kept += c == 'x';  // touches every page
  EXPECT_LT(kept, kTestWindow);
  EXPECT_TRUE(reader.Check().IsSystemError(EIO));
  EXPECT_TRUE(reader.Next(&window).IsSystemError(EIO));
}

}  // namespace
}  // namespace vastrel

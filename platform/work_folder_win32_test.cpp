#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/folder_names.h"
#include "platform/text_win32.h"
#include "platform/work_folder.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

// A work folder holding `mission.txt`, and a handle on that file as another process would hold
// it (a console host, a child the describer left running), sharing its deletion or not.
struct HeldFile {
  HeldFile(const std::string& parent, DWORD share) {
    Status status;
    work.emplace(*WorkFolder::Create(parent, &status));
    path = work->path();
    test::WriteFile(path + "mission.txt", "a dump");
    held.reset(CreateFileW(Widen(path + "mission.txt").c_str(), GENERIC_READ, share, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  }
  std::optional<WorkFolder> work;
  std::string path;
  UniqueHandle held;
};

constexpr DWORD kShares[] = {FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

// A file that is held for a moment after the mission's end does not keep its work folder: the
// removal tries again until the file is free. The file is let go once the removal has begun on
// it (it clears the file's attributes first), not after a time, which a busy machine stretches.
TEST(WorkFolderWin32Test, GoesOnceAFileInItIsFreeAgain) {
  for (const DWORD share : kShares) {
    SCOPED_TRACE(share);
    test::TestFolder parent;
    HeldFile file(parent.path(), share);
    ASSERT_TRUE(file.held.valid());
    const std::wstring held_path = Widen(file.path + "mission.txt");
    ASSERT_TRUE(SetFileAttributesW(held_path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::thread release([&file, &held_path] {
      const DWORD start = GetTickCount();
      while (GetFileAttributesW(held_path.c_str()) == FILE_ATTRIBUTE_HIDDEN &&
             GetTickCount() - start < 60000) {
        Sleep(1);
      }
      file.held.reset();
    });
    file.work.reset();
    release.join();
    EXPECT_TRUE(parent.Entries().empty());
  }
}

// One held for longer does not hold the run up: the folder stays, and the next START of the same
// program removes it.
TEST(WorkFolderWin32Test, HeldForLongerItGoesAtTheNextStart) {
  for (const DWORD share : kShares) {
    SCOPED_TRACE(share);
    test::TestFolder parent;
    HeldFile file(parent.path(), share);
    ASSERT_TRUE(file.held.valid());
    const DWORD start = GetTickCount();
    file.work.reset();
    // Seconds at most, however busy the machine: never a wait for the file to be let go.
    EXPECT_LT(GetTickCount() - start, 60000u);
    EXPECT_FALSE(parent.Entries().empty());
    file.held.reset();
    FolderNames names(parent.path());
    RemoveStaleTemporaries(names);
    EXPECT_TRUE(parent.Entries().empty());
  }
}

}  // namespace
}  // namespace vastrel

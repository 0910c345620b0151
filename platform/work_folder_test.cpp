#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/runner_test_fixture.h"
#include "platform/temp_names.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
const std::string kSeparator(1, kPathSeparator);

// A work folder is a fresh hidden folder of ours; it goes with whatever was put into it.
TEST(WorkFolderTest, IsFreshAndGoesWithEverythingInIt) {
  test::TestFolder parent;
  std::string path;
  {
    Status status;
    std::optional<WorkFolder> work = WorkFolder::Create(parent.path(), &status);
    ASSERT_TRUE(work) << status.description();
    path = work->path();
    ASSERT_EQ(path.rfind(parent.path(), 0), 0u);
    ASSERT_TRUE(path.ends_with(kSeparator));
    const std::string name =
        path.substr(parent.path().size(), path.size() - parent.path().size() - 1);
    EXPECT_EQ(WorkFolderOwner(name), ThisProcess());
    EXPECT_TRUE(parent.Entries().count(name));
    std::optional<WorkFolder> second = WorkFolder::Create(parent.path(), &status);
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), path);
    const WorkFolder moved = std::move(*work);  // the moved-from object removes nothing
    work.reset();
    EXPECT_TRUE(IsFolder(path));
    test::WriteFile(path + "scene.scn", "x");
    test::WriteFile(path + "mission.txt", "y");
    fs::create_directories(test::FsPath(path + "a" + kSeparator + "b"));
    test::WriteFile(path + "a" + kSeparator + "b" + kSeparator + "c", "z");
    fs::permissions(test::FsPath(path + "scene.scn"), fs::perms::owner_read);
  }
  EXPECT_FALSE(fs::exists(test::FsPath(path)));
  EXPECT_TRUE(parent.Entries().empty());
}

// The describer works in the folder and writes its output there: once it has ended, or was
// stopped, nothing of it holds the folder.
TEST(WorkFolderTest, GoesOnceTheChildThatWorkedInItHasEnded) {
  test::TestFolder parent;
  for (const char* how : {"ended", "stopped"}) {
    SCOPED_TRACE(how);
    {
      Status status;
      const std::optional<WorkFolder> work = WorkFolder::Create(parent.path(), &status);
      ASSERT_TRUE(work);
      RunRequest request{test::RunnerChildProgram(),
                         {"slow", "300"},
                         work->path(),
                         work->path() + "mission.txt",
                         {}};
      if (std::string(how) == "stopped") request.poll = [] { return false; };
      ShellAndWait(request);
    }
    EXPECT_TRUE(parent.Entries().empty());
  }
}

// Only folders that dead processes of ours left go; a file, a live process's folder and a name
// that merely looks like ours stay.
TEST(WorkFolderTest, StaleFoldersOfDeadProcessesGo) {
  test::TestFolder parent;
  const std::string dead = WorkFolderName({999999999}, 1);
  const std::string live = WorkFolderName(ThisProcess(), 5);
  parent.Write(dead + kSeparator + "deep" + kSeparator + "mission.txt", "x");
  parent.Write(live + kSeparator + "mission.txt", "y");
  parent.Write(WorkFolderName({999999999}, 2), "a file");
  parent.MakeFolder(".vastrel-work-x-1");
  RemoveStaleWorkFolders(parent.path());
  test::Contents expected = {{live, test::kFolderMark},
                             {WorkFolderName({999999999}, 2), "a file"},
                             {".vastrel-work-x-1", test::kFolderMark}};
  EXPECT_EQ(parent.Entries(), expected);
  EXPECT_EQ(parent.Read(live + kSeparator + "mission.txt"), "y");
}

}  // namespace
}  // namespace vastrel

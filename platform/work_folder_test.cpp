#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/temp_names.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/runner.h"
#include "tests/support/runner_test_fixture.h"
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

// Only the work folders and temporary files that no live run holds go. On Linux a live one carries
// a lock, and an entry without one goes whatever process id and start time its name gives (a run
// in another PID namespace has ids of its own); elsewhere those of a dead process go (also those
// of a process whose id another one bears now), but not the id-only names of earlier versions
// while the id runs. A file in a work folder's name, a folder in a temporary file's, and names that
// merely look like ours stay.
TEST(WorkFolderTest, StaleTemporariesGoAndThoseInUseStay) {
  test::TestFolder parent;
  const TempOwner gone{999999999};  // no process bears this id, on either system
  const TempOwner self = ThisProcess();
  const TempOwner earlier{self.pid, self.start - 1};  // our id, another process
  const TempOwner id_only{self.pid, 0};
  Status status;
  const std::optional<WorkFolder> held = WorkFolder::Create(parent.path(), &status);
  ASSERT_TRUE(held) << status.description();
  test::WriteFile(held->path() + "mission.txt", "y");
  std::optional<TempFile> writing = TempFile::Create(parent.path(), &status);
  ASSERT_TRUE(writing) << status.description();
  ASSERT_TRUE(writing->Write("being written").ok());
  const std::string held_name = SplitPath(held->path().substr(0, held->path().size() - 1)).second;
  const std::string writing_name = SplitPath(writing->path()).second;
  parent.Write(WorkFolderName(gone, 1) + kSeparator + "deep" + kSeparator + "mission.txt", "x");
  parent.Write(WorkFolderName(earlier, 5) + kSeparator + "mission.txt", "z");
  parent.Write(TempFileName(gone, 7), "half a member");
  parent.Write(TempFileName(earlier, 7), "half a member");
  test::Contents kept = {
      {held_name, test::kFolderMark},           {writing_name, "being written"},
      {WorkFolderName(gone, 2), "a file"},      {TempFileName(gone, 8), test::kFolderMark},
      {".vastrel-work-x-1", test::kFolderMark}, {".vastrel-x-1.tmp", "mine"}};
#ifdef _WIN32
  kept.insert({{WorkFolderName(self, 5), test::kFolderMark},
               {WorkFolderName(id_only, 6), test::kFolderMark},
               {TempFileName(id_only, 7), "old name"},
               {TempFileName(self, 7), "being written"}});
#endif
  parent.Write(WorkFolderName(self, 5) + kSeparator + "mission.txt", "y");
  parent.MakeFolder(WorkFolderName(id_only, 6));
  parent.Write(TempFileName(id_only, 7), "old name");
  parent.Write(TempFileName(self, 7), "being written");
  parent.Write(WorkFolderName(gone, 2), "a file");
  parent.MakeFolder(TempFileName(gone, 8));
  parent.MakeFolder(".vastrel-work-x-1");
  parent.Write(".vastrel-x-1.tmp", "mine");
  FolderNames names(parent.path());
  RemoveStaleTemporaries(names);
  EXPECT_EQ(parent.Entries(), kept);
  EXPECT_EQ(parent.Read(held_name + kSeparator + "mission.txt"), "y");
}

}  // namespace
}  // namespace vastrel

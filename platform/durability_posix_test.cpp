// What a power cut may take: the order in which a new file's data, its name and its folder reach
// the disk. The system calls are watched from inside this test binary, which defines them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/durable_batch.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "tests/support/test_folder.h"

namespace {

bool watching = false;
std::vector<std::string> calls;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
  char path[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "?";
}

void Note(const std::string& call) {
  if (watching) calls.push_back(call);
}

}  // namespace

extern "C" int fsync(int fd) {
  Note("sync " + PathOf(fd));
  return Real<int (*)(int)>("fsync")(fd);
}

extern "C" int sync_file_range(int fd, off64_t from, off64_t bytes, unsigned int flags) {
  Note("start " + PathOf(fd));
  return Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range")(fd, from, bytes,
                                                                               flags);
}

extern "C" int rename(const char* from, const char* to) {
  Note("name " + std::string(to));
  return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
  Note("name " + std::string(to));
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  Note("name " + std::string(to));
  return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                          to, flags);
}

namespace vastrel {
namespace {

namespace fs = std::filesystem;

// The file's data first, then its name, then its folder; for a new name as for a replaced one.
// What is written to be thrown away (Sync::kNone) gets its name and nothing more.
TEST(DurabilityTest, DataThenNameThenFolderReachTheDiskUnlessTheFileIsScratch) {
  test::TestFolder folder;
  const int folder_fd = open(folder.path().c_str(), O_RDONLY | O_CLOEXEC);
  const std::string real_folder = PathOf(folder_fd);
  close(folder_fd);
  const auto new_file = [&](const std::string& name, Sync sync) {
    Status status;
    std::optional<NewFile> file = NewFile::Create(folder.path(), &status, sync);
    return file && file->Write("member").ok() && file->Commit(folder / name).ok();
  };
  const auto temp_file = [&](const std::string& name, Sync sync) {
    Status status;
    std::optional<TempFile> file = TempFile::Create(folder.path(), &status, sync);
    return file && file->Write("member").ok() && file->Commit(folder / name).ok();
  };
  const auto move_in = [&](const std::string& name, Sync sync) {
    test::TestFolder work;
    work.Write(name, "member");
    return MoveToNewName(work / name, folder / name, sync).ok();
  };
  const struct {
    const char* what;
    std::function<bool()> write;
    bool synced;
  } cases[] = {
      {"a new name", [&] { return test::CommitFile(folder.path(), "a.dat", "new").ok(); }, true},
      {"a replaced file", [&] { return test::CommitFile(folder.path(), "a.dat", "newer").ok(); },
       true},
      {"a new file without a name", [&] { return new_file("b.scn", Sync::kToDisk); }, true},
      {"a file moved in from elsewhere", [&] { return move_in("c.dat", Sync::kToDisk); }, true},
      {"a scratch file without a name", [&] { return new_file("d.scn", Sync::kNone); }, false},
      {"a scratch file replaced", [&] { return temp_file("d.scn", Sync::kNone); }, false},
      {"a scratch file moved", [&] { return move_in("e.scn", Sync::kNone); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    watching = true;
    const bool written = c.write();
    watching = false;
    ASSERT_TRUE(written);
    const size_t name_at = c.synced ? 1 : 0;
    ASSERT_EQ(calls.size(), c.synced ? 3u : 1u) << testing::PrintToString(calls);
    EXPECT_EQ(calls[name_at].rfind("name " + folder.path(), 0), 0u) << calls[name_at];
    if (!c.synced) continue;
    // The file, where it was written.
    EXPECT_TRUE(calls[0].starts_with("sync /") && calls[0] != "sync " + real_folder) << calls[0];
    EXPECT_EQ(calls[2], "sync " + real_folder);
  }
}

// The found cellgroups file's lower-case name lasts as the file does: its folder is synced after
// the rename.
TEST(DurabilityTest, ARenameThatIsToLastSyncsItsFolder) {
  test::TestFolder folder;
  folder.Write("Cellgroups_Raid.dat", "kept");
  const int folder_fd = open(folder.path().c_str(), O_RDONLY | O_CLOEXEC);
  const std::string real_folder = PathOf(folder_fd);
  close(folder_fd);
  calls.clear();
  watching = true;
  const Status renamed =
      RenameFile(folder / "Cellgroups_Raid.dat", folder / "cellgroups_raid.dat", Sync::kToDisk);
  watching = false;
  ASSERT_TRUE(renamed.ok()) << renamed.description();
  EXPECT_EQ(calls, (std::vector<std::string>{"name " + folder / "cellgroups_raid.dat",
                                             "sync " + real_folder}));
}

// In a batch each file's disk writes start as it comes; the barrier syncs every file's data, then
// gives their names, then syncs the folder once, and only then tells of them. Until it the old
// file stands as it was. A file that cannot take its name is told so and leaves nothing behind. A
// file moved in from elsewhere goes the same way, but never takes the place of an entry.
TEST(DurabilityTest, ABatchSyncsAllDataThenNamesThenTheFolderOnceAndOnlyThenTells) {
  test::TestFolder folder;
  folder.Write("a.dat", "old");
  fs::create_directory(folder / "c.dat");
  const int folder_fd = open(folder.path().c_str(), O_RDONLY | O_CLOEXEC);
  const std::string real_folder = PathOf(folder_fd);
  close(folder_fd);
  DurableBatch batch({.max_files = 64, .max_wait = std::chrono::hours(1)});
  std::vector<std::string> temps;
  calls.clear();
  watching = true;
  for (const std::string name : {"a.dat", "b.dat", "c.dat"}) {
    Status status;
    std::optional<TempFile> file = TempFile::Create(folder.path(), &status);
    ASSERT_TRUE(file && file->Write("new " + name).ok());
    temps.push_back(PathOf(file->fd()));
    batch.Add(std::move(*file), folder / name, [name](const Status& saved) {
      Note("told " + name + (saved.ok() ? "" : " " + saved.description()));
    });
  }
  test::TestFolder elsewhere;
  for (const auto& [name, target] : {std::pair{"d.dat", "a.dat"}, std::pair{"e.dat", "e.dat"}}) {
    elsewhere.Write(name, "moved " + std::string(name));
    Status status;
    std::optional<TempFile> file = TempFile::MoveIn(elsewhere / name, folder.path(), &status);
    ASSERT_TRUE(file) << status.description();
    temps.push_back(PathOf(file->fd()));
    batch.Add(std::move(*file), folder / target, [name](const Status& saved) {
      Note("told " + std::string(name) + (saved.ok() ? "" : " " + saved.description()));
    });
  }
  EXPECT_TRUE(elsewhere.Entries().empty());
  EXPECT_EQ(folder.Read("a.dat"), "old");
  EXPECT_FALSE(fs::exists(folder / "b.dat"));
  EXPECT_TRUE(batch.Pending(folder / "B.DAT"));
  batch.Barrier();
  watching = false;
  EXPECT_FALSE(batch.Pending(folder / "b.dat"));
  const std::vector<std::string> expected = {
      "start " + temps[0],
      "start " + temps[1],
      "start " + temps[2],
      "name " + temps[3],
      "start " + temps[3],
      "name " + temps[4],
      "start " + temps[4],
      "sync " + temps[0],
      "sync " + temps[1],
      "sync " + temps[2],
      "sync " + temps[3],
      "sync " + temps[4],
      "name " + folder / "a.dat",
      "name " + folder / "b.dat",
      "name " + folder / "a.dat",
      "name " + folder / "e.dat",
      "sync " + real_folder,
      "told a.dat",
      "told b.dat",
      "told c.dat " + Status::FromErrno(EISDIR).description(),
      "told d.dat " + Status::FromErrno(EEXIST).description(),
      "told e.dat",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(folder.Read("a.dat"), "new a.dat");
  EXPECT_EQ(folder.Read("b.dat"), "new b.dat");
  EXPECT_EQ(folder.Read("e.dat"), "moved e.dat");
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// Nobody need ask for a barrier: it comes by itself once enough files wait, or once the first has
// waited long enough.
TEST(DurabilityTest, ABatchPassesItsBarrierAfterSoManyFilesOrSoLong) {
  const struct {
    const char* what;
    DurableBatch::Limits limits;
    int files;
  } cases[] = {
      {"so many files", {.max_files = 2, .max_wait = std::chrono::hours(1)}, 2},
      {"so long", {.max_files = 64, .max_wait = std::chrono::milliseconds(1)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestFolder folder;
    DurableBatch batch(c.limits);
    std::mutex mutex;
    std::condition_variable changed;
    int told = 0;
    for (int i = 0; i < c.files; ++i) {
      Status status;
      std::optional<TempFile> file = TempFile::Create(folder.path(), &status);
      ASSERT_TRUE(file && file->Write("new").ok());
      batch.Add(std::move(*file), folder / std::to_string(i), [&](const Status& saved) {
        EXPECT_TRUE(saved.ok());
        const std::lock_guard<std::mutex> lock(mutex);
        ++told;
        changed.notify_all();
      });
    }
    // No timing in the test: a barrier that never comes fails it after a minute.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return told == c.files; }));
  }
}

}  // namespace
}  // namespace vastrel

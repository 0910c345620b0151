// What a power cut may take of a mission's cellgroups file: whether the run gets it to the disk,
// kept from the archive or written anew, however the syncs are done. The system calls are watched
// from inside this test binary, which defines them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "run/run.h"
#include "tests/support/archives.h"
#include "tests/support/boxes.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"

namespace {

// A sync of one file's data (by its inode), of everything, or a new name in some folder.
struct Call {
  enum Kind { kSync, kSyncAll, kName } kind;
  ino_t inode = 0;
  std::string name;
};

std::mutex calls_mutex;
bool watching = false;
std::vector<Call> calls;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Note(Call call) {
  std::lock_guard lock(calls_mutex);
  if (watching) calls.push_back(std::move(call));
}

void NoteSync(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0) Note({Call::kSync, status.st_ino, {}});
}

void NoteName(const char* to) {
  const std::string path = to;
  Note({Call::kName, 0, path.substr(path.find_last_of('/') + 1)});
}

}  // namespace

extern "C" int fsync(int fd) {
  NoteSync(fd);
  return Real<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
  NoteSync(fd);
  return Real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int syncfs(int fd) {
  Note({Call::kSyncAll, 0, {}});
  return Real<int (*)(int)>("syncfs")(fd);
}

extern "C" void sync() {
  Note({Call::kSyncAll, 0, {}});
  Real<void (*)()>("sync")();
}

extern "C" int rename(const char* from, const char* to) {
  NoteName(to);
  return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  NoteName(to);
  return Real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
  NoteName(to);
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  NoteName(to);
  return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                          to, flags);
}

namespace vastrel {
namespace {

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// By the end of its mission the cellgroups file stands on the disk: its data synced before it got
// its name, and after that its folder (or everything). The archive's file is moved into the
// folder from the mission's work folder, kept at once or after the question, or it replaces an
// older file of the user's there (after the overwrite question); the new one is written there.
TEST(RunDurabilityTest, TheMissionsCellgroupsFileReachesTheDiskKeptOrWritten) {
  const struct {
    const char* what;
    CellgroupsOption option;
    bool older_file = false;
  } cases[] = {
      {"kept from the archive", CellgroupsOption::kUse},
      {"kept after the question", CellgroupsOption::kAsk},
      {"replacing an older file", CellgroupsOption::kUse, true},
      {"written anew", CellgroupsOption::kIgnore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestFolder folder;
    test::WriteFile(folder / "Kelt_Unzip32.dll", test::ReadFile(VASTREL_UNZIP_LIBRARY));
    test::WriteFile(folder / "morvath.exe", test::ReadFile(VASTREL_MORVATH));
    chmod((folder / "morvath.exe").c_str(), 0755);
    test::MakeArchive(folder / "raid.zip",
                      {{.name = "raid.scn", .data = "entity cell_a\n  targetname = \"A\"\nend\n"},
                       {.name = "cellgroups_raid.dat", .data = "{\r\nKept\t\t\tKept\r\n}\r\n"}});
    if (c.older_file) test::WriteFile(folder / "cellgroups_raid.dat", "{\r\nOld\r\n}\r\n");
    Module1 state;
    state.AppFolder = folder.path();
    state.MissionNames = {"raid"};
    state.MissionCount = 1;
    test::FakeWindow window(c.option);
    ScriptedPrompts prompts;
    prompts.answers = {kAnswerYes};
    Unzipper unzipper(prompts);
    calls.clear();
    watching = true;
    const RunEnd end = ExportRun(state, window, prompts, unzipper);
    watching = false;
    ASSERT_EQ(end, RunEnd::kDone);
    ASSERT_EQ(prompts.shown.back(), test::kDone);
    EXPECT_EQ(test::ReadFile(folder / "cellgroups_raid.dat").starts_with("{\r\nKept"),
              c.option != CellgroupsOption::kIgnore);
    const ino_t file = InodeOf(folder / "cellgroups_raid.dat");
    const ino_t parent = InodeOf(folder.path());
    ASSERT_NE(file, 0u);
    size_t named = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == Call::kName && calls[i].name == "cellgroups_raid.dat") named = i;
    }
    ASSERT_LT(named, calls.size()) << "the file got its name some other way";
    bool data = false, name = false;
    for (size_t i = 0; i < calls.size(); ++i) {
      const bool all = calls[i].kind == Call::kSyncAll;
      data |= i < named && (all || (calls[i].kind == Call::kSync && calls[i].inode == file));
      name |= i > named && (all || (calls[i].kind == Call::kSync && calls[i].inode == parent));
    }
    EXPECT_TRUE(data) << "the file's data was not synced before it got its name";
    EXPECT_TRUE(name) << "its folder was not synced after it got its name";
  }
}

}  // namespace
}  // namespace vastrel

#include "platform/folder_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNames = {
    "Raid.scn", "raid.scn", "RAID.SCN", "notes.TXT",     "Notes.txt",     ".hidden",
    ".HIDDEN",  "maps",     "MAPS",     "\xC3\x96l.scn", "\xC3\xB6L.SCN", "other",
    "",         ".",        "..",       "maps/x"};

// Each look-up gives what ResolveName, which reads the folder every time, gives at that moment.
void ExpectAsTheFolderSays(FolderNames& names, const std::string& folder, const char* when) {
  SCOPED_TRACE(when);
  for (const std::string& name : kNames) {
    EXPECT_EQ(names.Resolve(name), ResolveName(folder, name)) << name;
  }
}

// Changes made after the folder was read, by anyone, are seen by the next look-up.
TEST(FolderNamesTest, ResolvesAsTheFolderDoesBeforeAndAfterEveryChange) {
  test::TestFolder folder;
  folder.Write("RAID.SCN", "a");
  folder.Write("notes.TXT", "b");
  folder.Write(".hidden", "c");
  folder.MakeFolder("maps");
  FolderNames names(folder.path());
  EXPECT_EQ(names.path(), folder.path());
  ExpectAsTheFolderSays(names, folder.path(), "as laid out");
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a variant added", [&] { folder.Write("Raid.scn", "d"); }},
      {"renamed", [&] { fs::rename(folder / "notes.TXT", folder / "Notes.txt"); }},
      {"removed", [&] { fs::remove(folder / "RAID.SCN"); }},
      {"a folder removed", [&] { fs::remove(folder / "maps"); }},
      {"a UTF-8 name added", [&] { folder.Write("\xC3\x96l.scn", "e"); }},
      {"a file for the folder", [&] { folder.Write("MAPS", "f"); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    ExpectAsTheFolderSays(names, folder.path(), what);
  }
  for (const char* name : {"RAID.scn", "notes.txt", "new.dat"}) {
    EXPECT_EQ(names.ResolvePath(name), ResolvePath(names.at(), name)) << name;
  }
  folder.Write(".hidden2", "g");
  std::vector<std::string> hidden = names.StartingWith(".h");
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, (std::vector<std::string>{".hidden", ".hidden2"}));
  EXPECT_TRUE(names.StartingWith(".HID").empty());  // letter case and all
}

// The folder is the one that was opened: once it has moved away, its names are still the ones
// looked up, and a folder (or a link) that another user puts in its place is never read.
TEST(FolderNamesTest, AFolderMovedAwayIsStillTheOneReadAndNoneInItsPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reaches the folder by its path";
#endif
  test::TestFolder root;
  root.Write("app/Raid.scn", "a");
  const std::string app = root / "app" + std::string(1, kPathSeparator);
  FolderNames names(app);
  EXPECT_EQ(names.Resolve("RAID.SCN"), "Raid.scn");
  fs::rename(test::FsPath(root / "app"), test::FsPath(root / "moved"));
  root.Write("app/raid.SCN", "b");
  root.Write("moved/RAID.scn", "c");
  fs::remove(test::FsPath(root / "moved/Raid.scn"));
  EXPECT_EQ(names.Resolve("RAID.SCN"), "RAID.scn");
  EXPECT_EQ(test::ReadFile(names.ResolvePath("raid.scn")), "c");
}

// One object serves missions that run side by side.
TEST(FolderNamesTest, ThreadsShareOne) {
  test::TestFolder folder;
  FolderNames names(folder.path());
  std::vector<std::thread> threads;
  std::vector<int> found(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string name = "Cellgroups_" + std::to_string(t) + "_" + std::to_string(i);
        test::WriteFile(folder / name, "x");
        found[t] +=
            names.Resolve("CELLGROUPS_" + std::to_string(t) + "_" + std::to_string(i)) == name;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(found, std::vector<int>(8, 20));
}

}  // namespace
}  // namespace vastrel

// The tests of files.h that read the same on both systems.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"

namespace vastrel {
namespace {

using test::Contents;

// Greek, outside any one ANSI code page, in small letters and in capitals.
const std::string kGreek =
    "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE";  // Αποστολή
const std::string kGreekUpper =
    "\xCE\x91\xCE\xA0\xCE\x9F\xCE\xA3\xCE\xA4\xCE\x9F\xCE\x9B\xCE\x89";  // ΑΠΟΣΤΟΛΉ
const std::string kSub = std::string("sub") + kPathSeparator;

// A bare name (or one with a folder before it) counts from the current directory, in any letter
// case.
TEST(FileExistsTest, BareNameCountsFromTheCurrentDirectory) {
  test::TestFolder folder;
  folder.Write("file.txt", "text");
  folder.Write(kSub + "inner.dat", "i");
  folder.Write(kGreek + ".zip", "greek");
  const struct {
    const char* what;
    std::string current, name;
    bool exists;
  } cases[] = {
      {"another letter case", "", "FILE.txt", true},
      {"a folder before it", "", kSub + "inner.dat", true},
      {"Greek capitals", "", kGreekUpper + ".zip", true},
      {"from another folder", kSub, "file.txt", false},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  for (const auto& c : cases) {
    std::filesystem::current_path(test::FsPath(folder / c.current));
    const bool exists = FileExists(c.name);
    std::filesystem::current_path(before);
    EXPECT_EQ(exists, c.exists) << c.what;
  }
}

TEST(TempFileTest, CommittedItReplacesTheOldFileOrMakesANewOneLeavingNoTemporaryFile) {
  test::TestFolder folder;
  folder.Write("old.dat", "old contents that are longer");
  const std::string bytes("{\r\n\0}\r\n", 7);
  ASSERT_TRUE(test::CommitFile(folder.path(), "old.dat", "new").ok());
  ASSERT_TRUE(test::CommitFile(folder.path(), kGreek + ".dat", bytes).ok());
  EXPECT_EQ(folder.Entries(), (Contents{{"old.dat", "new"}, {kGreek + ".dat", bytes}}));
}

// On Linux in a child whose files may grow to `limit` bytes (0: no limit), as a full disk fails
// writes; Windows has no such limit, and no row there asks for one.
std::string InFileLimit(uint64_t limit, const std::function<std::string()>& body) {
#ifdef _WIN32
  (void)limit;
  return body();
#else
  return test::InChildWithFileLimit(limit, body).value_or("no normal end");
#endif
}

TEST(TempFileTest, FailureLeavesTheOldFileAndNoTemporaryFile) {
  const struct {
    const char* what;
    std::string subfolder, name;
    uint64_t limit;
    int error;
  } cases[] = {
      {"a folder bears the name", "", "sub", 0, EISDIR},
      {"missing folder", std::string("missing") + kPathSeparator, "old.dat", 0, ENOENT},
#ifdef _WIN32
      {"read-only old file", "", "readonly.dat", 0, EACCES},
#else
      {"full disk", "", "old.dat", 4096, EFBIG},
#endif
  };
  for (const auto& c : cases) {
    test::TestFolder folder;
    folder.Write("old.dat", "old contents");
    folder.Write("readonly.dat", "kept");
    test::SetMode(folder / "readonly.dat", 0444);
    folder.MakeFolder("sub");
    const Contents before = folder.Entries();
    const std::string big(100000, 'n');
    EXPECT_EQ(InFileLimit(c.limit,
                          [&] {
                            return std::to_string(
                                test::CommitFile(folder / c.subfolder, c.name, big).code());
                          }),
              std::to_string(c.error))
        << c.what;
    EXPECT_EQ(folder.Entries(), before) << c.what;
  }
}

// A new name only: a file or a folder already bearing it stays as it was, and so does the file.
TEST(MoveToNewNameTest, GivesANewNameAndNeverReplaces) {
  for (const Sync sync : {Sync::kToDisk, Sync::kNone}) {
    SCOPED_TRACE(sync == Sync::kToDisk ? "synced" : "not synced");
    test::TestFolder folder;
    folder.Write("work/cellgroups_raid.dat", "new");
    folder.Write("Cellgroups_Dock.dat", "old");
    folder.Write("work/cellgroups_dock.dat", "other");
    folder.MakeFolder("cellgroups_gate.dat");
    folder.Write("work/cellgroups_gate.dat", "gate");
    const std::string work = folder / ("work" + std::string(1, kPathSeparator));
    EXPECT_TRUE(
        MoveToNewName(work + "cellgroups_raid.dat", folder / "cellgroups_raid.dat", sync).ok());
    // The existing entry is "Cellgroups_Dock.dat": on Windows the new name is the same one.
    const std::string dock = ResolvePath(folder.path(), "cellgroups_dock.dat");
    EXPECT_TRUE(MoveToNewName(work + "cellgroups_dock.dat", dock, sync).IsSystemError(EEXIST));
    EXPECT_TRUE(MoveToNewName(work + "cellgroups_gate.dat", folder / "cellgroups_gate.dat", sync)
                    .IsSystemError(EEXIST));
    EXPECT_EQ(folder.Entries(), (test::Contents{{"Cellgroups_Dock.dat", "old"},
                                                {"cellgroups_gate.dat", test::kFolderMark},
                                                {"cellgroups_raid.dat", "new"},
                                                {"work", test::kFolderMark}}));
    EXPECT_EQ(test::FolderContents(work),
              (test::Contents{{"cellgroups_dock.dat", "other"}, {"cellgroups_gate.dat", "gate"}}));
  }
}

}  // namespace
}  // namespace vastrel

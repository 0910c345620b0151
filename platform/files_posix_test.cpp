/*
 * Runs the file functions against real folders, links, FIFOs and mode bits instead of mocks, so
 * the answers come from the kernel. Each test builds its own folder, and most walk a table of
 * names or modes and compare the result with an exact value or errno code. Lookups come first,
 * then reading, then temporary files and write protection, where the folder's contents or the mode
 * are checked after the call as well as the returned status.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"

namespace vastrel {
namespace {

using test::Contents;
using test::TestFolder;

// A folder with every kind of entry the probe must tell apart.
class FilesTest : public testing::Test {
 protected:
  // Link targets are relative, so they resolve against the folder that holds the link, not the
  // current directory. The mode is lowered only after the contents are written, since a 0444 file
  // refuses an ordinary user's write.
  FilesTest() {
    folder.Write("file.txt", "text");
    folder.Write("Mixed.TXT", "");
    folder.Write("readonly.txt", "r");
    test::SetMode(folder / "readonly.txt", 0444);
    folder.Write(".hidden", "h");
    folder.Write("a*b", "a file whose name holds a wildcard");
    folder.MakeFolder("sub");
    folder.Write("sub/inner.dat", "i");
    folder.MakeFolder("dir.zip");
    std::filesystem::create_symlink("file.txt", folder / "link");
    std::filesystem::create_symlink("missing", folder / "dangling");
  }
  TestFolder folder;
};

TEST_F(FilesTest, FileExistsIsTrueOnlyForAnExistingNonFolder) {
  struct Case {
    // A std::string, not a char pointer, because one row holds a NUL: 8 letters, the NUL and
    // ".zip" make 13 bytes. Cut at the NUL it would name file.txt, which exists, and the row would
    // wrongly be true.
    std::string in_folder;  // appended to the folder
    bool exists;
  };
  const Case cases[] = {
      {"file.txt", true},
      {"FILE.TXT", true},  // the last component in any letter case
      {"mixed.txt", true},
      {"readonly.txt", true},
      {".hidden", true},
      {".HIDDEN", true},
      {"link", true},
      {"sub/inner.dat", true},
      {"sub/INNER.dat", true},
      {"SUB/inner.dat", false},  // only the bare name is matched without regard to case
      {"", false},               // the folder itself
      {"sub", false},
      {"SUB", false},
      {"sub/", false},
      {"dir.zip", false},
      {".", false},
      {"..", false},
      {"missing.txt", false},
      {"missing/inner.dat", false},
      {"file.txt/inner.dat", false},
      {"dangling", false},
      {"*.txt", false},  // '*' and '?' are letters, not wildcards
      {"file.tx?", false},
      {"a*b", true},
      {"A*B", true},
      {std::string("file.txt\0.zip", 13), false},
  };
  for (const Case& c : cases) {
    // A marker that file lookups do not set. It is set again for each row, so an errno leaked by
    // one call cannot pass for the next one's.
    errno = EOWNERDEAD;
    EXPECT_EQ(FileExists(folder / c.in_folder), c.exists) << c.in_folder;
    EXPECT_EQ(errno, EOWNERDEAD) << c.in_folder;
  }
  errno = EOWNERDEAD;
  // Unlike the "" row above, which yields the folder's own path, this path is really empty.
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(errno, EOWNERDEAD);
}

// The probe takes the name exactly as spelled: "FILE.TXT" is ENOENT here, though FileExists
// accepts it. Links are followed, so one to a folder reports EISDIR and one to nothing reports
// ENOENT.
TEST_F(FilesTest, ProbeFileTellsWhyAnEntryIsNoFile) {
  std::filesystem::create_symlink("sub", folder / "folder link");
  const struct {
    const char* in_folder;
    int error;  // 0: a file
  } cases[] = {
      {"file.txt", 0},         {"a*b", 0},           {"link", 0},         {"sub", EISDIR},
      {"folder link", EISDIR}, {"dangling", ENOENT}, {"missing", ENOENT}, {"FILE.TXT", ENOENT},
      {"file.txt/x", ENOTDIR},
  };
  for (const auto& c : cases) {
    const Status status = ProbeFile(folder / c.in_folder);
    EXPECT_EQ(status.ok(), c.error == 0) << c.in_folder;
    EXPECT_TRUE(c.error == 0 || status.IsSystemError(c.error)) << c.in_folder;
  }
}

TEST(ResolveNameTest, ExactNameFirstElseFirstCaseInsensitiveMatchInByteOrder) {
  TestFolder folder;
  // The expected match is written third, so taking the first one created would fail. For "mAP.zip"
  // three names match, and "MAP.ZIP" wins because 'A' (0x41) sorts before 'a' (0x61).
  for (const char* name : {"map.ZIP", "Map.zip", "MAP.ZIP", "\xC3\xA4.zip", ".Hidden"}) {
    folder.Write(name, "");
  }
  folder.MakeFolder("Sub");
  struct Case {
    std::string name;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"Map.zip", "Map.zip"},
      {"map.zip", "MAP.ZIP"},
      {"mAP.zip", "MAP.ZIP"},
      {".hidden", ".Hidden"},
      {"SUB", "Sub"},
      {"\xC3\xA4.ZIP", "\xC3\xA4.zip"},
      {"\xC3\x84.zip", "\xC3\xA4.zip"},  // letters beyond ASCII fold in UTF-8 names
      {"\xC4.zip", std::nullopt},        // but a Latin-1 byte is no letter
      {"other.zip", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"sub/x", std::nullopt},
      {std::string("Map.zip\0x", 9), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveName(folder.path(), c.name), c.resolved) << c.name;
  }
  // An existing entry lends its own spelling; with no match the name is kept as given, which suits
  // a file yet to be made.
  EXPECT_EQ(ResolvePath(folder.path(), "MAP.zip"), folder / "MAP.ZIP");
  EXPECT_EQ(ResolvePath(folder.path(), "New.dat"), folder / "New.dat");
}

TEST(ListFolderTest, HidesDotNamesAndSortsWithoutRegardToCase) {
  TestFolder folder;
  for (const char* name :
       {"b.zip", "a.zip", "A.zip", "Zeta", "C", "_x", ".hidden.zip", ".zip", "\xC3\xA4.zip"}) {
    folder.Write(name, "");
  }
  folder.MakeFolder("sub.zip");
  folder.MakeFolder(".git");
  // '_' (0x5F) lies between 'Z' and 'a', so "_x" comes first only if letters are compared in small
  // form. "A.zip" and "a.zip" tie that way and fall back to byte order.
  const std::vector<std::string> expected = {"_x", "A.zip",   "a.zip", "b.zip",
                                             "C",  "sub.zip", "Zeta",  "\xC3\xA4.zip"};
  EXPECT_EQ(ListFolder(folder.path()), expected);
  EXPECT_TRUE(ListFolder(folder / "missing/").empty());
}

TEST(ReadWholeFileTest, ReadsEveryByteOrTellsWhy) {
  TestFolder folder;
  // The first 9 bytes hold a NUL and three kinds of line end, which must come back untouched; the
  // long tail defeats a reader that stops after one 64 KiB block.
  const std::string bytes = std::string("a\0b\r\nc\rd\n", 9) + std::string(100000, 'x');
  folder.Write("dump.txt", bytes);
  folder.MakeFolder("sub");
  std::string read;
  ASSERT_TRUE(ReadWholeFile(folder / "dump.txt", &read).ok());
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(ReadWholeFile(folder / "sub", &read).code(), EISDIR);
  EXPECT_EQ(ReadWholeFile(folder / "missing", &read).code(), ENOENT);
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here.
  test::MakeFifo(folder / "fifo");
  EXPECT_EQ(ReadWholeFile(folder / "fifo", &read).code(), EINVAL);  // and no hang
  // A file that reports no size is read to its end all the same.
  ASSERT_TRUE(ReadWholeFile("/proc/self/status", &read).ok());
  // The leading newline keeps "PPid:" and "TracerPid:" from matching.
  EXPECT_NE(read.find("\nPid:"), std::string::npos);
}

TEST(TempFileTest, IsRemovedUnlessCommitted) {
  TestFolder folder;
  Status status;
  {
    // The inner scope ends without a commit, so the destructor has to delete the half-written
    // file.
    std::optional<TempFile> dropped = TempFile::Create(folder.path(), &status);
    ASSERT_TRUE(dropped) << status.description();
    ASSERT_TRUE(dropped->Write("half").ok());
    EXPECT_EQ(folder.Entries().size(), 1u);
  }
  EXPECT_TRUE(folder.Entries().empty());

  std::optional<TempFile> kept = TempFile::Create(folder.path(), &status);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->Write("whole, ").ok());
  ASSERT_TRUE(kept->Write("in two writes").ok());
  ASSERT_TRUE(kept->Commit(folder / "out.dat").ok());
  // Destroying the object after its commit must leave out.dat alone.
  kept.reset();
  EXPECT_EQ(folder.Entries(), (Contents{{"out.dat", "whole, in two writes"}}));
  EXPECT_FALSE(TempFile::Create(folder / "missing/", &status));
  EXPECT_EQ(status.code(), ENOENT);
}

TEST(WriteProtectionTest, OwnModeBitsDecideAndCanBeCleared) {
  TestFolder folder;
  // Octal modes in which the owner lacks the write bit; 0040 gives the group more than the owner.
  // Clearing adds 0600 and keeps the rest: 0444 becomes 0644, 0040 becomes 0640. A failure message
  // prints the mode in decimal, 0444 as 292.
  for (const unsigned mode : {0444, 0000, 0040}) {
    folder.Write("scene.scn", "");
    test::SetMode(folder / "scene.scn", mode);
    EXPECT_TRUE(IsWriteProtected(folder / "scene.scn")) << mode;
    ASSERT_TRUE(MakeOwnerWritable(folder / "scene.scn").ok()) << mode;
    EXPECT_FALSE(IsWriteProtected(folder / "scene.scn")) << mode;
    EXPECT_EQ(test::ModeOf(folder / "scene.scn") & 0777, mode | 0600) << mode;  // the rest kept
  }
  EXPECT_FALSE(IsWriteProtected(folder / "missing"));
  EXPECT_EQ(MakeOwnerWritable(folder / "missing").code(), ENOENT);
}

TEST(WriteProtectionTest, TheResetNeverChangesWhatALinkPointsTo) {
  TestFolder folder, elsewhere;
  for (const unsigned mode : {0444, 0000}) {
    elsewhere.Write("system.dat", "not ours");
    test::SetMode(elsewhere / "system.dat", mode);
    // Removes the link of the round before, not its target; creating a link over an existing name
    // would throw. In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(folder / "cellgroups_raid.dat");
    std::filesystem::create_symlink(elsewhere / "system.dat", folder / "cellgroups_raid.dat");
    EXPECT_EQ(MakeOwnerWritable(folder / "cellgroups_raid.dat").code(), ELOOP) << mode;
    // The mask 07777 takes in the set-id and sticky bits too.
    EXPECT_EQ(test::ModeOf(elsewhere / "system.dat") & 07777, mode) << mode;
  }
  test::MakeFifo(folder / "fifo");
  test::SetMode(folder / "fifo", 0444);
  EXPECT_EQ(MakeOwnerWritable(folder / "fifo").code(), EINVAL);
  EXPECT_EQ(test::ModeOf(folder / "fifo") & 0777, 0444u);
}

// Joining the two parts gives the path back, even when one is empty.
TEST(SplitPathTest, KeepsTheSlashWithTheFolder) {
  EXPECT_EQ(SplitPath("/a/b/name.zip"),
            std::make_pair(std::string("/a/b/"), std::string("name.zip")));
  EXPECT_EQ(SplitPath("name.zip"), std::make_pair(std::string(), std::string("name.zip")));
  EXPECT_EQ(SplitPath("/a/"), std::make_pair(std::string("/a/"), std::string()));
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningBinaryWithItsSlash) {
  EXPECT_EQ(ProgramFolder().back(), '/');
  // Holds only while the test binary is named platform_test.
  EXPECT_TRUE(FileExists(ProgramFolder() + "platform_test"));
}

}  // namespace
}  // namespace vastrel

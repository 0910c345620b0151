#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/durable_batch.h"
#include "platform/files.h"
#include "platform/text_win32.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using Contents = std::map<std::string, std::string>;

// Greek and Japanese, outside any one ANSI code page.
const std::string kGreek =
    "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE";  // Αποστολή
const std::string kGreekUpper =
    "\xCE\x91\xCE\xA0\xCE\x9F\xCE\xA3\xCE\xA4\xCE\x9F\xCE\x9B\xCE\x89";  // ΑΠΟΣΤΟΛΉ
const std::string kJapanese = "\xE4\xBB\xBB\xE5\x8B\x99";                // 任務

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(Widen(path).c_str(), attributes)) << path;
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

// A folder with every kind of entry the probe must tell apart.
class FilesTest : public testing::Test {
 protected:
  FilesTest() {
    folder.Write("file.txt", "text");
    folder.Write("Mixed.TXT", "");
    for (const char* name : {"readonly.txt", "hidden.txt", "system.txt"}) folder.Write(name, "");
    SetAttributes(folder / "readonly.txt", FILE_ATTRIBUTE_READONLY);
    SetAttributes(folder / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(folder / "system.txt", FILE_ATTRIBUTE_SYSTEM);
    folder.MakeFolder("sub");
    folder.Write("sub\\inner.dat", "i");
    folder.MakeFolder("dir.zip");
    folder.Write(kGreek + ".zip", "greek");
  }
  test::TestFolder folder;
};

TEST_F(FilesTest, FileExistsIsTrueOnlyForAnExistingNonFolderAndLeavesNoError) {
  struct Case {
    std::string in_folder;  // appended to the folder
    bool exists;
  };
  const Case cases[] = {
      {"file.txt", true},
      {"FILE.TXT", true},
      {"mixed.txt", true},
      {"readonly.txt", true},
      {"hidden.txt", true},
      {"system.txt", true},
      {"sub\\inner.dat", true},
      {"SUB/INNER.DAT", true},  // the file system ignores case in every component
      {kGreek + ".zip", true},
      {kGreekUpper + ".ZIP", true},
      {"", false},  // the folder itself
      {"sub", false},
      {"sub\\", false},
      {"dir.zip", false},
      {".", false},
      {"missing.txt", false},
      {"missing\\inner.dat", false},
      {"file.txt\\inner.dat", false},
      {"*.txt", false},
      {"file.tx?", false},
      {std::string("file.txt\0.zip", 13), false},
  };
  for (const Case& c : cases) {
    errno = EOWNERDEAD;
    SetLastError(ERROR_CANCELLED);
    EXPECT_EQ(FileExists(folder / c.in_folder), c.exists) << c.in_folder;
    EXPECT_EQ(errno, EOWNERDEAD) << c.in_folder;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED)) << c.in_folder;
  }
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("C:\\"));
}

TEST_F(FilesTest, ListingHoldsFilesAndFoldersButNoHiddenOrSystemEntries) {
  folder.Write(kJapanese + ".zip", "");
  folder.Write(".dot.zip", "");  // an ordinary name here
  const std::vector<std::string> expected = {".dot.zip",      "dir.zip",         "file.txt",
                                             "Mixed.TXT",     "readonly.txt",    "sub",
                                             kGreek + ".zip", kJapanese + ".zip"};
  EXPECT_EQ(ListFolder(folder.path()), expected);
  EXPECT_TRUE(ListFolder(folder / "missing\\").empty());
}

// In NTFS's own order: names compared in upper case, so '_' comes after the letters.
TEST(ListFolderTest, SortsWithoutRegardToCase) {
  test::TestFolder folder;
  for (const char* name : {"b.zip", "A.zip", "Zeta", "c", "_x", "1"}) folder.Write(name, "");
  const std::vector<std::string> expected = {"1", "A.zip", "b.zip", "c", "Zeta", "_x"};
  EXPECT_EQ(ListFolder(folder.path()), expected);
}

TEST_F(FilesTest, ResolveNameGivesTheEntrysOwnSpelling) {
  struct Case {
    std::string name;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"file.txt", "file.txt"},
      {"MIXED.txt", "Mixed.TXT"},
      {"HIDDEN.TXT", "hidden.txt"},
      {"SUB", "sub"},
      {kGreekUpper + ".ZIP", kGreek + ".zip"},
      {"other.zip", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"sub\\inner.dat", std::nullopt},
      {"sub/inner.dat", std::nullopt},
      {"*.txt", std::nullopt},
      {"file.tx?", std::nullopt},
      {std::string("file.txt\0x", 10), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveName(folder.path(), c.name), c.resolved) << c.name;
  }
  EXPECT_EQ(ResolvePath(folder.path(), "FILE.TXT"), folder / "file.txt");
  EXPECT_EQ(ResolvePath(folder.path(), "New.dat"), folder / "New.dat");
}

TEST_F(FilesTest, ReadWholeFileReadsEveryByteOrTellsWhy) {
  const std::string bytes = std::string("a\0b\r\nc\rd\n", 9) + std::string(100000, 'x');
  folder.Write(kJapanese + ".txt", bytes);
  std::string read;
  ASSERT_TRUE(ReadWholeFile(folder / (kJapanese + ".txt"), &read).ok());
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(ReadWholeFile(folder / "sub", &read).code(), EISDIR);
  EXPECT_EQ(ReadWholeFile(folder / "missing", &read).code(), ENOENT);
  EXPECT_EQ(ReadWholeFile("NUL", &read).code(), EINVAL);  // a device, no file
}

// Not hidden like the temporary file was, nor read-only: the listing shows it as a plain file.
TEST(TempFileTest, TheCommittedFileIsAPlainOne) {
  test::TestFolder folder;
  folder.Write("old.dat", "old contents that are longer");
  ASSERT_TRUE(test::CommitFile(folder.path(), "old.dat", "new").ok());
  ASSERT_TRUE(test::CommitFile(folder.path(), kGreek + ".dat", "{\r\n}\r\n").ok());
  EXPECT_EQ(ListFolder(folder.path()).size(), 2u);
  EXPECT_EQ(AttributesOf(folder / "old.dat") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            0u);
}

TEST(TempFileTest, IsHiddenAndRemovedUnlessCommittedAndCanBeCommittedReadOnly) {
  test::TestFolder folder;
  Status status;
  {
    std::optional<TempFile> dropped = TempFile::Create(folder.path(), &status);
    ASSERT_TRUE(dropped) << status.description();
    ASSERT_TRUE(dropped->Write("half").ok());
    EXPECT_EQ(folder.Entries().size(), 1u);
    EXPECT_TRUE(ListFolder(folder.path()).empty());
  }
  EXPECT_TRUE(folder.Entries().empty());

  std::optional<TempFile> kept = TempFile::Create(folder.path(), &status);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->Write("whole").ok());
  kept->MarkReadOnly();
  ASSERT_TRUE(kept->Commit(folder / "out.dat").ok());
  kept.reset();
  EXPECT_EQ(folder.Entries(), (Contents{{"out.dat", "whole"}}));
  EXPECT_TRUE(IsWriteProtected(folder / "out.dat"));
  EXPECT_FALSE(TempFile::Create(folder / "missing\\", &status));
  EXPECT_EQ(status.code(), ENOENT);
}

TEST(AttributesTest, ReadOnlyIsSeenAndTheResetLeavesANormalFile) {
  test::TestFolder folder;
  folder.Write("scene.scn", "");
  SetAttributes(folder / "scene.scn",
                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_TRUE(IsWriteProtected(folder / "scene.scn"));
  EXPECT_FALSE(RemoveFile(folder / "scene.scn"));  // Windows keeps a read-only file
  ASSERT_TRUE(MakeOwnerWritable(folder / "scene.scn").ok());
  // Wine reports every plain file with the archive flag; Windows gives NORMAL.
  EXPECT_EQ(AttributesOf(folder / "scene.scn") & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE) &
                ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL),
            0u);
  EXPECT_FALSE(IsWriteProtected(folder / "scene.scn"));
  EXPECT_TRUE(RemoveFile(folder / "scene.scn"));
  EXPECT_FALSE(IsWriteProtected(folder / "missing"));
  EXPECT_EQ(MakeOwnerWritable(folder / "missing").code(), ENOENT);
}

bool IsReparsePoint(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A symbolic link to a folder: Windows makes one; Wine 8 only says it did, but starts the Unix
// ln, and shows a Unix link to a folder as a reparse point (a link to a file as the file itself).
bool MakeFolderLink(const std::string& link, const std::string& target) {
  if (CreateSymbolicLinkW(
          Widen(link).c_str(), Widen(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      IsReparsePoint(link)) {
    return true;
  }
  // Wine's own export gives the Unix name of a path.
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  const auto unix_path = [&](const std::string& path) {
    char* name = unix_name(Widen(path).c_str());
    std::string unix_form = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return unix_form;
  };
  std::wstring line = L"ln -s " + Widen(unix_path(target)) + L" " + Widen(unix_path(link));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 200 && !IsReparsePoint(link); ++i) Sleep(10);  // a Unix process: no wait
  return IsReparsePoint(link);
}

// A link may lead anywhere: the reset leaves it and what it points to as they are.
TEST(AttributesTest, TheResetNeverChangesWhatALinkPointsTo) {
  test::TestFolder folder, elsewhere;
  elsewhere.MakeFolder("system");
  SetAttributes(elsewhere / "system", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  const DWORD before = AttributesOf(elsewhere / "system");
  const std::string link = folder / "cellgroups_raid.dat";
  if (!MakeFolderLink(link, elsewhere / "system")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(MakeOwnerWritable(link).code(), ELOOP);
  EXPECT_EQ(AttributesOf(elsewhere / "system"), before);
}

// What a commit asks of the system, watched through this binary's import table.
extern "C" BOOL(WINAPI* __imp_FlushFileBuffers)(HANDLE);
extern "C" BOOL(WINAPI* __imp_MoveFileExW)(LPCWSTR, LPCWSTR, DWORD);

std::vector<std::string> commit_calls;
BOOL(WINAPI* real_flush)(HANDLE);
BOOL(WINAPI* real_move)(LPCWSTR, LPCWSTR, DWORD);

BOOL WINAPI NotedFlush(HANDLE file) {
  commit_calls.push_back("flush");
  return real_flush(file);
}
BOOL WINAPI NotedMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  commit_calls.push_back((flags & MOVEFILE_WRITE_THROUGH) ? "move through" : "move");
  return real_move(from, to, flags);
}

template <typename Function>
void Swap(Function* entry, Function with, Function* old) {
  DWORD protection = 0;
  VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
  *old = *entry;
  *entry = with;
  VirtualProtect(entry, sizeof *entry, protection, &protection);
}

// The data reaches the disk before the name, and the rename returns once the name is on it: for a
// new name as for a replaced file.
TEST(TempFileTest, DataThenNameReachTheDisk) {
  test::TestFolder folder;
  Swap(&__imp_FlushFileBuffers, &NotedFlush, &real_flush);
  Swap(&__imp_MoveFileExW, &NotedMove, &real_move);
  const bool written = test::CommitFile(folder.path(), "a.dat", "new").ok() &&
                       test::CommitFile(folder.path(), "a.dat", "newer").ok();
  decltype(real_flush) ours_flush;
  decltype(real_move) ours_move;
  Swap(&__imp_FlushFileBuffers, real_flush, &ours_flush);
  Swap(&__imp_MoveFileExW, real_move, &ours_move);
  EXPECT_TRUE(written);
  EXPECT_EQ(commit_calls,
            (std::vector<std::string>{"flush", "move through", "flush", "move through"}));
}

// In a batch as on Linux: at the barrier every file's data, then their names, each on the disk
// when its rename returns; only then does the batch tell of them. A file moved in from elsewhere
// goes the same way, but never takes the place of an entry.
TEST(TempFileTest, ABatchFlushesAllDataThenGivesTheNamesThenTells) {
  test::TestFolder folder;
  folder.Write("a.dat", "old");
  DurableBatch batch({.max_files = 64, .max_wait = std::chrono::hours(1)});
  commit_calls.clear();
  Swap(&__imp_FlushFileBuffers, &NotedFlush, &real_flush);
  Swap(&__imp_MoveFileExW, &NotedMove, &real_move);
  for (const std::string name : {"a.dat", "b.dat"}) {
    Status status;
    std::optional<TempFile> file = TempFile::Create(folder.path(), &status);
    ASSERT_TRUE(file && file->Write("new").ok());
    batch.Add(std::move(*file), folder / name, [name](const Status& saved) {
      commit_calls.push_back("told " + name + (saved.ok() ? "" : " failed"));
    });
  }
  test::TestFolder elsewhere;
  for (const auto& [name, target] : {std::pair{"c.dat", "a.dat"}, std::pair{"d.dat", "d.dat"}}) {
    elsewhere.Write(name, "moved");
    Status status;
    std::optional<TempFile> file = TempFile::MoveIn(elsewhere / name, folder.path(), &status);
    ASSERT_TRUE(file) << status.description();
    batch.Add(std::move(*file), folder / target, [name](const Status& saved) {
      commit_calls.push_back("told " + std::string(name) + (saved.ok() ? "" : " failed"));
    });
  }
  EXPECT_TRUE(elsewhere.Entries().empty());
  EXPECT_EQ(folder.Read("a.dat"), "old");
  batch.Barrier();
  decltype(real_flush) ours_flush;
  decltype(real_move) ours_move;
  Swap(&__imp_FlushFileBuffers, real_flush, &ours_flush);
  Swap(&__imp_MoveFileExW, real_move, &ours_move);
  EXPECT_EQ(commit_calls, (std::vector<std::string>{
                              "move", "move", "flush", "flush", "flush", "flush", "move through",
                              "move through", "move through", "move through", "told a.dat",
                              "told b.dat", "told c.dat failed", "told d.dat"}));
  EXPECT_EQ(folder.Read("a.dat"), "new");
  EXPECT_EQ(folder.Read("b.dat"), "new");
  EXPECT_EQ(folder.Read("d.dat"), "moved");
}

TEST(RenameFileTest, ReplacesTheTarget) {
  test::TestFolder folder;
  folder.Write(kJapanese, "new");
  folder.Write("old", "old");
  ASSERT_TRUE(RenameFile(folder / kJapanese, folder / "old").ok());
  EXPECT_EQ(folder.Entries(), (Contents{{"old", "new"}}));
  EXPECT_EQ(RenameFile(folder / "missing", folder / "old").code(), ENOENT);
}

TEST(RenameFileTest, GivesAFileANewLetterCase) {
  test::TestFolder folder;
  folder.Write("cellgroups_Raid.dat", "x");
  ASSERT_TRUE(RenameFile(folder / "cellgroups_Raid.dat", folder / "cellgroups_raid.dat").ok());
  EXPECT_EQ(folder.Entries(), (Contents{{"cellgroups_raid.dat", "x"}}));
}

TEST(SplitPathTest, SplitsAtEitherSeparator) {
  EXPECT_EQ(SplitPath("C:\\a\\b\\name.zip"),
            std::make_pair(std::string("C:\\a\\b\\"), std::string("name.zip")));
  EXPECT_EQ(SplitPath("C:\\a/name.zip"),
            std::make_pair(std::string("C:\\a/"), std::string("name.zip")));
  EXPECT_EQ(SplitPath("name.zip"), std::make_pair(std::string(), std::string("name.zip")));
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningProgramWithItsBackslash) {
  EXPECT_EQ(ProgramFolder().back(), '\\');
  EXPECT_TRUE(FileExists(ProgramFolder() + "platform_test.exe"));
}

}  // namespace
}  // namespace vastrel

// Parse's file faults on Windows, where the seams are a folder in the way and the read-only
// attribute; the Linux test's pipes, links and file-size limits have no counterpart here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "dump/parse.h"
#include "platform/files.h"
#include "platform/text_win32.h"
#include "tests/support/reported.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using Contents = std::map<std::string, std::string>;

constexpr std::string_view kWriteSentence =
    "Sorry, an error has occurred while saving the cellgroups file of Raid.zip.";
const std::string kOld = "{\r\nOld\t\t\tOld\r\n}\r\n";
const std::string kDump =
    "Entity 1, fields: 2, x\r\n  classname -> \"cell\"\r\n  targetname -> \"Hall\"\r\n"
    "  multilevels -> \"1\"\r\n";
const std::string kCellgroups = "{\r\nHall\t\t\tHall\r\n}\r\n";

ScriptedPrompts::Shown WriteError(int code) {
  return {"File Error",
          std::string(kWriteSentence) + "\r\rError code: " + std::to_string(code) + " - " +
              std::strerror(code),
          48};
}

class ParseWin32Test : public testing::Test {
 protected:
  ParseOutcome Run() {
    FolderNames app(folder.path());
    return test::ParseAndReport(folder.path(), app, "Raid.zip", "Raid.dat", prompts);
  }
  test::TestFolder folder;
  ScriptedPrompts prompts;
};

TEST_F(ParseWin32Test, WritesTheCellgroupsFileOverAnOldOneFoundInAnyCase) {
  folder.Write("MISSION.TXT", kDump);
  folder.Write("Cellgroups_RAID.dat", kOld);
  EXPECT_EQ(Run(), ParseOutcome::kWritten);
  EXPECT_TRUE(prompts.shown.empty());
  // The file system ignores case: the new file replaces the old one, whatever spelling the entry
  // keeps, and it is not removed as a case variant of itself.
  const Contents contents = folder.Entries();
  ASSERT_EQ(contents.size(), 2u);
  const std::optional<std::string> written = ResolveName(folder.path(), "cellgroups_raid.dat");
  ASSERT_TRUE(written);
  EXPECT_EQ(contents.at(*written), kCellgroups);
}

// A program folder whose name lies outside the ANSI code page (a user folder in Greek, say).
TEST_F(ParseWin32Test, WorksInAFolderOfAnyName) {
  const std::string greek = "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE";
  folder.MakeFolder(greek);
  folder.Write(greek + "\\mission.txt", kDump);
  const std::string app = folder / (greek + "\\");
  FolderNames names(app);
  EXPECT_EQ(test::ParseAndReport(app, names, "Raid.zip", "Raid.dat", prompts),
            ParseOutcome::kWritten);
  EXPECT_TRUE(prompts.shown.empty());
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(app + "cellgroups_raid.dat", &bytes).ok());
  EXPECT_EQ(bytes, kCellgroups);
}

// Another program tries to cut the dump while it is read (here: when the poll is first asked):
// Windows refuses while the dump is mapped, and the parse goes on with the whole dump.
TEST_F(ParseWin32Test, ADumpThatAnotherProgramTriesToCutIsReadWhole) {
  folder.Write("mission.txt", kDump);
  bool refused = false;
  const auto cut = [&] {
    HANDLE file = CreateFileW(Widen(folder / "mission.txt").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = 10;
    refused = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && !SetEndOfFile(file) &&
              GetLastError() == ERROR_USER_MAPPED_FILE;
    CloseHandle(file);
    return true;
  };
  FolderNames app(folder.path());
  EXPECT_EQ(test::ParseAndReport(folder.path(), app, "Raid.zip", "Raid.dat", prompts, cut),
            ParseOutcome::kWritten);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(folder.Entries().at("cellgroups_raid.dat"), kCellgroups);
}

TEST_F(ParseWin32Test, MissingDumpOrAFolderOfItsNameShowsTheParsingError) {
  for (const bool folder_named_dump : {false, true}) {
    SCOPED_TRACE(folder_named_dump ? "a folder named mission.txt" : "no dump");
    if (folder_named_dump) folder.MakeFolder("mission.txt");
    prompts.shown.clear();
    EXPECT_EQ(Run(), ParseOutcome::kMissingDump);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, "Parsing Error");
  }
}

TEST_F(ParseWin32Test, AFileThatCannotBeReplacedShowsTheWriteBoxAndKeepsEverything) {
  const struct {
    const char* name;
    const char* entry;
    bool folder;  // else a read-only old file
    int code;
  } cases[] = {
      {"folder of the name", "cellgroups_raid.dat", true, EISDIR},
      {"folder of a case variant", "CELLGROUPS_Raid.dat", true, EISDIR},
      {"read-only old file", "cellgroups_raid.dat", false, EACCES},
      {"read-only case variant", "Cellgroups_Raid.DAT", false, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestFolder fresh;
    fresh.Write("mission.txt", kDump);
    if (c.folder) {
      fresh.MakeFolder(c.entry);
    } else {
      fresh.Write(c.entry, kOld);
      ASSERT_TRUE(SetFileAttributesW(Widen(fresh / c.entry).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const Contents before = fresh.Entries();
    ScriptedPrompts shown;
    FolderNames names(fresh.path());
    EXPECT_EQ(test::ParseAndReport(fresh.path(), names, "Raid.zip", "Raid.dat", shown),
              ParseOutcome::kWriteError);
    EXPECT_EQ(shown.shown, std::vector{WriteError(c.code)});
    EXPECT_EQ(fresh.Entries(), before);
  }
}

}  // namespace
}  // namespace vastrel

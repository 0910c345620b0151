/*
 * Runs Parse on real files in a fresh temporary folder and checks what it returns, which boxes it
 * shows and what it leaves on disk. A test writes a dump, often beside an old cellgroups file,
 * calls Run, then compares the recorded prompts and the folder with what it expects. Failure tests
 * take a Snapshot before and after the run, so a stray temporary file or a changed mode counts as
 * much as a changed byte. The faults are real ones, made with links, a pipe, file modes and a size
 * limit.
 */
#include "dump/parse.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace vastrel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReadSentence =
    "Sorry, an error has occured while reading the mission.txt file.  Do not panic!";
constexpr std::string_view kWriteSentence =
    "Sorry, an error has occurred while saving the cellgroups file of Raid.zip.";
// Differs from anything kDump produces, so a test can tell a kept old file from a new one.
constexpr std::string_view kOld = "{\r\nOld\t\t\tOld\r\n}\r\n";

// The count above a classname line says how many lines after it belong to the cell: 2 reaches Hall
// and its multilevels line, 1 reaches just Attic.
const std::string kDump =
    "Entity 1, fields: 2, x\r\n  classname -> \"cell\"\r\n  targetname -> \"Hall\"\r\n"
    "  multilevels -> \"1\"\r\nEntity 2, fields: 1\r\n  classname -> \"cell_2\"\r\n"
    "  targetname -> \"Attic\"\r\n";
constexpr std::string_view kCellgroups = "{\r\nHall\t\t\tHall\r\nAttic\t\t\tAttic\r\n}\r\n";

// Fits errno codes, whose text comes from strerror. Codes 6 and 9 in the read test have texts of
// their own and are spelled out there.
ScriptedPrompts::Shown FileError(std::string_view sentence, int code) {
  return {"File Error",
          std::string(sentence) + "\r\rError code: " + std::to_string(code) + " - " +
              std::strerror(code),
          48};
}

class ParseTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, and the folder
    // name is copied after the call.
    char pattern[] = "/tmp/vastrel-dump-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The stream is a temporary, so the file is flushed and closed before the next statement can
  // read it.
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(folder_ + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(folder_ + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every entry, dot-names too, with its mode and its bytes (or where a link points).
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      struct stat info;
      // lstat describes the link itself, so a link to nothing still gives a mode.
      lstat(entry.path().c_str(), &info);
      std::string& shown = entries[name] = std::to_string(info.st_mode) + ":";
      // Links are tested first because is_regular_file follows them and would record the target's
      // bytes instead of where the link points.
      if (entry.is_symlink()) {
        shown += fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        // Folders and pipes keep their mode alone; opening a pipe that has no writer would block
        // here.
        shown += Read(name);
      }
    }
    return entries;
  }
  ParseOutcome Run() { return Parse(folder_, "Raid.zip", "Raid.dat", prompts_); }

  std::string folder_;
  ScriptedPrompts prompts_;
};

TEST_F(ParseTest, WritesTheCellgroupsFileFromTheDump) {
  Write("mission.txt", kDump);
  EXPECT_EQ(Run(), ParseOutcome::kWritten);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(Read("cellgroups_raid.dat"), kCellgroups);
  EXPECT_EQ(Snapshot().size(), 2u);  // the dump stays for the export run to delete
}

TEST_F(ParseTest, EmptyDumpGivesTheBracesOnly) {
  Write("mission.txt", "");
  EXPECT_EQ(Run(), ParseOutcome::kWritten);
  EXPECT_EQ(Read("cellgroups_raid.dat"), "{\r\n}\r\n");
}

TEST_F(ParseTest, FindsTheDumpAndTheOldFileInAnyCase) {
  Write("Mission.TXT", kDump);
  Write("cellgroups_Raid.dat", kOld);
  EXPECT_EQ(Run(), ParseOutcome::kWritten);
  const std::map<std::string, std::string> entries = Snapshot();
  // Names differing in case are separate entries here, so a count of 2 proves that the old
  // spelling was removed.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries.contains("Mission.TXT"));
  EXPECT_EQ(Read("cellgroups_raid.dat"), kCellgroups);
}

TEST_F(ParseTest, ReplacesAnOldFileOfTheSameName) {
  Write("mission.txt", kDump);
  Write("cellgroups_raid.dat", kOld);
  EXPECT_EQ(Run(), ParseOutcome::kWritten);
  EXPECT_EQ(Read("cellgroups_raid.dat"), kCellgroups);
  EXPECT_EQ(Snapshot().size(), 2u);
}

TEST_F(ParseTest, MissingDumpShowsTheParsingErrorAndTouchesNothing) {
  for (const bool folder_named_dump : {false, true}) {
    SCOPED_TRACE(folder_named_dump ? "a folder named mission.txt" : "no dump");
    fs::remove_all(folder_ + "mission.txt");
    if (folder_named_dump) fs::create_directory(folder_ + "mission.txt");
    // A successful run removes this spelling; a run without a dump must leave it.
    Write("cellgroups_Raid.dat", kOld);
    const auto before = Snapshot();
    prompts_.shown.clear();
    EXPECT_EQ(Run(), ParseOutcome::kMissingDump);
    const ScriptedPrompts::Shown box = {"Parsing Error",
                                        "A mission had problems during PARSING and was skipped.\r\r"
                                        "The mission giving you trouble is: Raid.zip\r\r",
                                        48};
    EXPECT_EQ(prompts_.shown, std::vector{box});
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(ParseTest, ReadFailuresShowTheReadBoxAndWriteNothing) {
  // In the first case 3 lines are wanted after the classname line but just one follows, giving
  // error 9. In the second, 32768 is one above the largest count accepted and gives error 6,
  // though its lines are missing too.
  const struct {
    const char* name;
    std::string dump;  // or "link": a file that cannot be read, or "pipe"
    ScriptedPrompts::Shown box;
  } cases[] = {
      {"field line past the end",
       "e, fields: 3\r\n  classname -> \"cell\"\r\nx\r\n",
       {"File Error", std::string(kReadSentence) + "\r\rError code: 9 - Subscript out of range",
        48}},
      {"count out of range",
       "e, fields: 32768\r\n  classname -> \"cell\"\r\n",
       {"File Error", std::string(kReadSentence) + "\r\rError code: 6 - Overflow", 48}},
      {"unreadable dump", "link", FileError(kReadSentence, EIO)},
      {"a pipe, which would block the read", "pipe", FileError(kReadSentence, EINVAL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the link or pipe of the previous case itself, not what a link points to.
    fs::remove(folder_ + "mission.txt");
    if (c.dump == "link") {
      // Reading this file from its first byte fails with an I/O error.
      fs::create_symlink("/proc/self/mem", folder_ + "mission.txt");
    } else if (c.dump == "pipe") {
      ASSERT_EQ(mkfifo((folder_ + "mission.txt").c_str(), 0644), 0);
    } else {
      Write("mission.txt", c.dump);
    }
    Write("cellgroups_raid.dat", kOld);
    const auto before = Snapshot();
    prompts_.shown.clear();
    EXPECT_EQ(Run(), ParseOutcome::kReadError);
    EXPECT_EQ(prompts_.shown, std::vector{c.box});
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(ParseTest, AFileThatCannotBeReplacedShowsTheWriteBox) {
  enum Kind { kFolder, kWriteProtected, kDanglingLink };
  const struct {
    const char* name;
    const char* entry;
    Kind kind;
    int code;
  } cases[] = {
      {"folder of the new name", "cellgroups_raid.dat", kFolder, EISDIR},
      {"folder of a case variant", "cellgroups_Raid.dat", kFolder, EISDIR},
      {"write-protected old file", "cellgroups_raid.dat", kWriteProtected, EACCES},
      {"write-protected case variant", "cellgroups_Raid.dat", kWriteProtected, EACCES},
      {"link to nothing", "cellgroups_raid.dat", kDanglingLink, ENOENT},  // not "a folder"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      fs::remove_all(entry.path());
    }
    Write("mission.txt", kDump);
    if (c.kind == kFolder) {
      fs::create_directory(folder_ + c.entry);
    } else if (c.kind == kDanglingLink) {
      fs::create_symlink(folder_ + "gone.dat", folder_ + c.entry);
    } else {
      Write(c.entry, kOld);
      // A rename needs write permission on the folder, not on the file it replaces, so this mode
      // would not stop one by itself; Parse must still report EACCES.
      ASSERT_EQ(chmod((folder_ + c.entry).c_str(), 0444), 0);
    }
    const auto before = Snapshot();
    prompts_.shown.clear();
    EXPECT_EQ(Run(), ParseOutcome::kWriteError);
    EXPECT_EQ(prompts_.shown, std::vector{FileError(kWriteSentence, c.code)});
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(ParseTest, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  std::string dump;
  // Twenty names give 326 bytes: ten lines of 15, ten of 17 and 6 for the braces, well past the
  // limit of 64.
  for (int i = 0; i < 20; ++i) {
    dump += "e, fields: 1\r\n  classname -> \"cell\"\r\n  targetname -> \"Room" +
            std::to_string(i) + "\"\r\n";
  }
  Write("mission.txt", dump);
  Write("cellgroups_raid.dat", kOld);
  const auto before = Snapshot();
  // The limit is set in a child because a lowered hard limit cannot normally be raised again and
  // would hit later tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may grow to 64 bytes only; past that a write fails with EFBIG, as on a full disk.
    const rlimit limit = {64, 64};
    // By default this signal kills the process; ignored, it lets the write return EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool as_expected = Run() == ParseOutcome::kWriteError &&
                             prompts_.shown == std::vector{FileError(kWriteSentence, EFBIG)};
    // Leaves without returning to the test framework, whose TearDown would delete the folder the
    // parent still has to compare. The boxes are recorded in the child's memory, so the verdict
    // travels as the exit code.
    _exit(as_expected ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "the child saw another outcome or box";
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace vastrel

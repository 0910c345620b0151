/*
 * Runs whole Parse calls against small folders made for the purpose and judges them by the
 * outcome, the boxes that the prompts recorded and what the folder holds afterwards. DumpFolder
 * carries the folder and the prompts; its RunParse goes through test::ParseAndReport, so the
 * message shown to the user is tested along with the result. Failure tests take a Snapshot before
 * the run and compare it afterwards, which catches a lost old file as well as a leftover temporary
 * one. Links, a pipe, file modes and a file size limit bring about the cases that need a POSIX
 * system.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "dump/parse.h"
#include "tests/support/boxes.h"
#include "tests/support/reported.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
using test::FileError;
using test::kReadSentence;
using test::Shown;

// Differs from kCellgroups, so that a read tells whether the old file was kept or replaced.
constexpr std::string_view kOld = "{\r\nOld\t\t\tOld\r\n}\r\n";
const std::string kWriteSentence = test::WriteSentence("Raid.zip");

// Both classnames begin with "cell" right after the quote, so both entities are cells; kCellgroups
// lists their targetnames in the dump's order.
const std::string kDump =
    "Entity 1, fields: 2, x\r\n  classname -> \"cell\"\r\n  targetname -> \"Hall\"\r\n"
    "  multilevels -> \"1\"\r\nEntity 2, fields: 1\r\n  classname -> \"cell_2\"\r\n"
    "  targetname -> \"Attic\"\r\n";
constexpr std::string_view kCellgroups = "{\r\nHall\t\t\tHall\r\nAttic\t\t\tAttic\r\n}\r\n";

// The program's folder for one Parse of the mission Raid, made afresh for each test and each row.
class DumpFolder {
 public:
  void Write(const std::string& name, std::string_view bytes) const { folder.Write(name, bytes); }
  std::string Read(const std::string& name) const { return folder.Read(name); }
  // Every entry, dot-names too, with its type and mode and its bytes (or where a link points).
  std::map<std::string, std::string> Snapshot() const {
    // Sorted by name, because a directory is iterated in no fixed order and two snapshots must
    // compare equal.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      std::string& shown = entries[name] = std::to_string(test::ModeOf(folder / name)) + ":";
      // The link test must come first: is_regular_file follows links, so a link to /proc/self/mem
      // would be read instead of recorded. A pipe or a folder matches neither branch and keeps
      // only its mode, so a snapshot never blocks on a pipe.
      if (entry.is_symlink()) {
        shown += fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        shown += Read(name);
      }
    }
    return entries;
  }
  ParseOutcome RunParse() {
    FolderNames app(folder.path());
    // "Raid.zip" is the name that the expected boxes are built with; "Raid.dat" gives the output
    // its name, cellgroups_raid.dat.
    return test::ParseAndReport(folder.path(), app, "Raid.zip", "Raid.dat", prompts);
  }

  test::TestFolder folder{"vastrel-dump-test-"};
  ScriptedPrompts prompts;
};

// Gives TEST_F bodies the folder and prompts directly. Tests that loop over rows use plain TEST
// with a local DumpFolder instead, since a fixture is built once per test and not once per row.
class ParseTest : public testing::Test, protected DumpFolder {};

TEST_F(ParseTest, WritesTheCellgroupsFileFromTheDump) {
  Write("mission.txt", kDump);
  EXPECT_EQ(RunParse(), ParseOutcome::kWritten);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(Read("cellgroups_raid.dat"), kCellgroups);
  EXPECT_EQ(Snapshot().size(), 2u);  // the dump stays for the export run to delete
}

TEST_F(ParseTest, EmptyDumpGivesTheBracesOnly) {
  Write("mission.txt", "");
  EXPECT_EQ(RunParse(), ParseOutcome::kWritten);
  EXPECT_EQ(Read("cellgroups_raid.dat"), "{\r\n}\r\n");
}

TEST_F(ParseTest, FindsTheDumpAndTheOldFileInAnyCase) {
  Write("Mission.TXT", kDump);
  Write("cellgroups_Raid.dat", kOld);
  EXPECT_EQ(RunParse(), ParseOutcome::kWritten);
  const std::map<std::string, std::string> entries = Snapshot();
  // Two entries, the dump and the new file: the old file with the capital R is gone, not left
  // beside its replacement.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries.contains("Mission.TXT"));
  EXPECT_EQ(Read("cellgroups_raid.dat"), kCellgroups);
}

TEST_F(ParseTest, ReplacesAnOldFileOfTheSameName) {
  Write("mission.txt", kDump);
  Write("cellgroups_raid.dat", kOld);
  EXPECT_EQ(RunParse(), ParseOutcome::kWritten);
  EXPECT_EQ(Read("cellgroups_raid.dat"), kCellgroups);
  EXPECT_EQ(Snapshot().size(), 2u);
}

TEST(ParseLinkTest, ALinkThatNamesNothingIsReplacedByTheNewFile) {
  for (const char* entry : {"cellgroups_raid.dat", "cellgroups_Raid.dat", "loop"}) {
    SCOPED_TRACE(entry);
    DumpFolder f;
    // This folder exists while gone.dat does not, so a write that followed the link would create
    // the file there and be noticed.
    test::TestFolder elsewhere;
    f.Write("mission.txt", kDump);
    // "loop" is no entry name: it selects a link that points to itself, which cannot be resolved
    // at all.
    if (std::string_view(entry) == "loop") {
      fs::create_symlink("cellgroups_raid.dat", f.folder / "cellgroups_raid.dat");
    } else {
      fs::create_symlink(elsewhere / "gone.dat", f.folder / entry);
    }
    EXPECT_EQ(f.RunParse(), ParseOutcome::kWritten);
    EXPECT_TRUE(f.prompts.shown.empty());
    EXPECT_EQ(f.Snapshot().size(), 2u);
    // Read follows links, so matching bytes alone would not prove that the link itself was
    // replaced.
    EXPECT_FALSE(fs::is_symlink(f.folder / "cellgroups_raid.dat"));
    EXPECT_EQ(f.Read("cellgroups_raid.dat"), kCellgroups);
    EXPECT_TRUE(elsewhere.Entries().empty());  // nothing was written where the link pointed
  }
}

// A folder called mission.txt counts as no dump, so the outcome is kMissingDump and not
// kReadError.
TEST(ParseFailureTest, MissingDumpShowsTheParsingErrorAndTouchesNothing) {
  for (const bool folder_named_dump : {false, true}) {
    SCOPED_TRACE(folder_named_dump ? "a folder named mission.txt" : "no dump");
    DumpFolder f;
    if (folder_named_dump) f.folder.MakeFolder("mission.txt");
    f.Write("cellgroups_Raid.dat", kOld);
    const auto before = f.Snapshot();
    EXPECT_EQ(f.RunParse(), ParseOutcome::kMissingDump);
    EXPECT_EQ(f.prompts.shown, std::vector{test::ParsingError("Raid.zip")});
    EXPECT_EQ(f.Snapshot(), before);
  }
}

// The first row announces 3 fields but only two lines follow; the second announces 32768, one more
// than a signed 16-bit number holds. The pipe passes the existence check and is refused only on
// opening, hence kReadError.
TEST(ParseFailureTest, ReadFailuresShowTheReadBoxAndWriteNothing) {
  const struct {
    const char* name;
    std::string dump;  // or "link": a file that cannot be read, or "pipe"
    Shown box;
  } cases[] = {
      {"field line past the end", "e, fields: 3\r\n  classname -> \"cell\"\r\nx\r\n",
       FileError(kReadSentence, "9 - Subscript out of range")},
      {"count out of range", "e, fields: 32768\r\n  classname -> \"cell\"\r\n",
       FileError(kReadSentence, "6 - Overflow")},
      {"unreadable dump", "link", FileError(kReadSentence, EIO)},
      {"a pipe, which would block the read", "pipe", FileError(kReadSentence, EINVAL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DumpFolder f;
    if (c.dump == "link") {
      // Reading this file from its first byte fails with an I/O error.
      fs::create_symlink("/proc/self/mem", f.folder / "mission.txt");
    } else if (c.dump == "pipe") {
      test::MakeFifo(f.folder / "mission.txt");
    } else {
      f.Write("mission.txt", c.dump);
    }
    f.Write("cellgroups_raid.dat", kOld);
    const auto before = f.Snapshot();
    EXPECT_EQ(f.RunParse(), ParseOutcome::kReadError);
    EXPECT_EQ(f.prompts.shown, std::vector{c.box});
    EXPECT_EQ(f.Snapshot(), before);
  }
}

// Another program cuts the dump while it is read (here: when the poll is first asked).
TEST_F(ParseTest, ADumpCutWhileItIsReadShowsTheReadBoxAndWritesNothing) {
  Write("mission.txt", kDump);
  Write("cellgroups_raid.dat", kOld);
  const auto before = Snapshot();
  // The poll asks at its first step, with 0 bytes done, when the file is already open but no
  // window has been taken. Returning true lets the run go on into the shortened file.
  const auto cut = [this] {
    fs::resize_file(folder / "mission.txt", 10);
    return true;
  };
  FolderNames app(folder.path());
  EXPECT_EQ(test::ParseAndReport(folder.path(), app, "Raid.zip", "Raid.dat", prompts, cut),
            ParseOutcome::kReadError);
  EXPECT_EQ(prompts.shown, std::vector{FileError(kReadSentence, EIO)});
  // The test itself cut the dump, so it is put back before comparing; what remains to differ is
  // the old file or a leftover.
  Write("mission.txt", kDump);
  EXPECT_EQ(Snapshot(), before);
}

TEST(ParseFailureTest, AFileThatCannotBeReplacedShowsTheWriteBox) {
  enum Kind { kFolder, kWriteProtected };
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DumpFolder f;
    f.Write("mission.txt", kDump);
    if (c.kind == kFolder) {
      f.folder.MakeFolder(c.entry);
    } else {
      f.Write(c.entry, kOld);
      // POSIX lets a rename replace a read-only file in a writable folder, so these rows check
      // that the file's own mode is respected.
      test::SetMode(f.folder / c.entry, 0444);
    }
    const auto before = f.Snapshot();
    EXPECT_EQ(f.RunParse(), ParseOutcome::kWriteError);
    EXPECT_EQ(f.prompts.shown, std::vector{FileError(kWriteSentence, c.code)});
    EXPECT_EQ(f.Snapshot(), before);
  }
}

// Twenty rooms make 326 bytes of output: 10 lines of 15, 10 of 17 and 6 for the braces. That is
// well past the limit of 64, whereas the 34 bytes of kCellgroups would fit.
TEST_F(ParseTest, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  std::string dump;
  for (int i = 0; i < 20; ++i) {
    dump += "e, fields: 1\r\n  classname -> \"cell\"\r\n  targetname -> \"Room" +
            std::to_string(i) + "\"\r\n";
  }
  Write("mission.txt", dump);
  Write("cellgroups_raid.dat", kOld);
  const auto before = Snapshot();
  // Files may grow to 64 bytes only; past that a write fails with EFBIG, as on a full disk.
  const std::optional<std::string> outcome = test::InChildWithFileLimit(64, [this] {
    // Compared inside the child, because the boxes recorded there stay in its own memory; only the
    // returned string reaches the test.
    const bool as_expected = RunParse() == ParseOutcome::kWriteError &&
                             prompts.shown == std::vector{FileError(kWriteSentence, EFBIG)};
    return std::string(as_expected ? "as expected" : "another outcome or box");
  });
  EXPECT_EQ(outcome, "as expected");
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace vastrel

// Parse on dumps of several windows, with a "go on?" poll, and on a dump that another program
// changes while it is read: the same on both systems.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "dump/cellgroups.h"
#include "dump/parse.h"
#include "platform/file_view.h"
#include "tests/support/boxes.h"
#include "tests/support/reported.h"
#include "tests/support/test_folder.h"
#include "tests/support/written_cellgroups.h"

namespace vastrel {
namespace {

using test::Contents;
using test::kReadSentence;

constexpr std::string_view kOld = "{\r\nOld\t\t\tOld\r\n}\r\n";

class ParseStreamingTest : public testing::Test {
 protected:
  ParseOutcome Run(const GoOn& go_on = {}) {
    FolderNames app(folder.path());
    return test::ParseAndReport(folder.path(), app, "Raid.zip", "Raid.dat", prompts, go_on);
  }
  // What Parse must write for `dump`, as the parser and the renderer give it whole.
  static std::string Expected(std::string_view dump) {
    DumpParser parser;
    parser.Feed(dump);
    CellTable table;
    EXPECT_TRUE(parser.Finish(&table).ok());
    return test::WrittenCellgroups(table);
  }

  test::TestFolder folder;
  ScriptedPrompts prompts;
};

// Several windows of small entities, every third a cell whose field lines reach into the next
// entity, and one whose field lines each window boundary cuts: lines, values and cells cut by
// piece and window boundaries.
std::string LargeDump() {
  std::string dump;
  for (int i = 0; dump.size() < 5'000'000; ++i) {
    const size_t boundary =
        (dump.size() / MappedReader::kWindowSize + 1) * MappedReader::kWindowSize;
    const bool cell = i % 3 == 0 || boundary - dump.size() < 60;
    dump += "Entity " + std::to_string(i) + ", fields: " + (cell ? "5" : "3") + "\r\n";
    dump += cell ? "  classname -> \"cell_" + std::to_string(i % 7) + "\"\r\n"
                 : "  classname -> \"light\"\r\n";
    dump += "  targetname -> \"Room " + std::to_string(i) + std::string(i % 50, 'x') + "\"\r\n";
    dump += "  multilevels -> \"" + std::to_string(i % 4) + "\"\r\n";
  }
  return dump;
}

TEST_F(ParseStreamingTest, ADumpOfSeveralWindowsGivesWhatTheWholeDumpGives) {
  const std::string dump = LargeDump();
  folder.Write("mission.txt", dump);
  EXPECT_EQ(Run(), ParseOutcome::kWritten);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(folder.Read("cellgroups_raid.dat"), Expected(dump));
  EXPECT_EQ(folder.Entries().size(), 2u);
}

// Five cells that all take one name of 1 MB: a file of 10 MB from a dump of 1 MB.
std::string DumpOfALongFile() {
  std::string dump;
  for (int i = 0; i < 5; ++i) {
    dump += "e, fields: " + std::to_string(9 - 2 * i) + "\r\n  classname -> \"cell\"\r\n";
  }
  return dump + "  targetname -> \"" + std::string(1 << 20, 'n') + "\"\r\n";
}

// The poll is asked at the start and every few megabytes of dump or file: whichever answer says
// stop, nothing is written and no box is shown.
TEST_F(ParseStreamingTest, APollThatSaysStopLeavesEverythingAsItWas) {
  const std::string dump = DumpOfALongFile();
  folder.Write("mission.txt", dump);
  folder.Write("cellgroups_raid.dat", kOld);
  const Contents before = folder.Entries();
  int stopped = 0;
  for (int stop_at = 1;; ++stop_at) {
    int asked = 0;
    const ParseOutcome outcome = Run([&] { return ++asked < stop_at; });
    if (outcome == ParseOutcome::kWritten) break;
    SCOPED_TRACE(stop_at);
    ASSERT_EQ(outcome, ParseOutcome::kCancelled);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(folder.Entries(), before);
    ++stopped;
  }
  EXPECT_GE(stopped, 3);  // once before the dump is read, twice or more while the file is written
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(folder.Read("cellgroups_raid.dat"), Expected(dump));
}

// A dump that fails early is not read on: the poll, asked every few megabytes, is asked once,
// whether the first look at its dense cells fails it or the parser does.
TEST_F(ParseStreamingTest, ADumpThatHasFailedIsNotReadOn) {
  std::string dense;
  for (int i = 0; i < 32768; ++i) dense += "  classname -> \"cell\"\r\n";
  const struct {
    const char* name;
    std::string dump;
  } cases[] = {
      {"one cell too many, seen by the first look", dense},
      {"a count out of range, seen by the parser",
       "e, fields: 32768\r\n  classname -> \"cell\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.shown.clear();
    folder.Write("mission.txt", c.dump);
    std::filesystem::resize_file(test::FsPath(folder / "mission.txt"), 9 << 20);
    int asked = 0;
    EXPECT_EQ(Run([&] { return ++asked == 1; }), ParseOutcome::kReadError);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(prompts.shown, std::vector{test::FileError(kReadSentence, "6 - Overflow")});
  }
}

// Another program appends to the dump while it is read (here: when the poll is first asked).
TEST_F(ParseStreamingTest, ADumpThatGrowsWhileItIsReadShowsTheReadBoxAndWritesNothing) {
  folder.Write("mission.txt", DumpOfALongFile());
  folder.Write("cellgroups_raid.dat", kOld);
  const auto grow = [this] {
    std::ofstream(test::FsPath(folder / "mission.txt"), std::ios::app | std::ios::binary) << "x";
    return true;
  };
  EXPECT_EQ(Run(grow), ParseOutcome::kReadError);
  EXPECT_EQ(prompts.shown, std::vector{test::FileError(kReadSentence, EIO)});
  EXPECT_EQ(folder.Read("cellgroups_raid.dat"), kOld);
  EXPECT_EQ(folder.Entries().size(), 2u);
}

}  // namespace
}  // namespace vastrel

/*
 * Checks the exact bytes of a cellgroups file, the name it gets and what stays in its folder. The
 * format tests build small tables in memory and compare the whole written text, so a wrong brace,
 * separator or line end shows. The writer test hands rows over through Final before Finish and
 * compares the folder's entries.
 */
#include "dump/cellgroups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_folder.h"
#include "tests/support/written_cellgroups.h"

namespace vastrel {
namespace {

// The rows hold views of the caller's text, not copies. The two 1s are a line number and a field
// count, which the writer does not read.
CellTable Table(std::initializer_list<std::pair<std::string_view, std::string_view>> cells) {
  CellTable table;
  for (const auto& [target_name, multi_levels] : cells) {
    table.rows.push_back({1, 1, target_name, multi_levels});
  }
  return table;
}

TEST(CellgroupsFile, NoQualifyingCellGivesTheBracesOnly) {
  EXPECT_EQ(test::WrittenCellgroups(Table({})), "{\r\n}\r\n");
  EXPECT_EQ(test::WrittenCellgroups(Table({{"", "1"}, {"Hall", "2"}})), "{\r\n}\r\n");
}

TEST(CellgroupsFile, OnlyTheTextTwoExcludesACell) {
  // The comparison is of text, not of numbers: "02" and "2.0" get a line, and only D and the
  // nameless last cell drop out.
  const CellTable table = Table({{"A", ""},
                                 {"B", "0"},
                                 {"C", "1"},
                                 {"D", "2"},
                                 {"E", "3"},
                                 {"F", "2.0"},
                                 {"G", "02"},
                                 {"H", " 2"},
                                 {"I", "2 "},
                                 {"", "1"}});
  EXPECT_EQ(test::WrittenCellgroups(table),
            "{\r\nA\t\t\tA\r\nB\t\t\tB\r\nC\t\t\tC\r\nE\t\t\tE\r\nF\t\t\tF\r\nG\t\t\tG\r\n"
            "H\t\t\tH\r\nI\t\t\tI\r\n}\r\n");
}

TEST(CellgroupsFile, NamesPassUnchangedAndUnmerged) {
  const CellTable table = Table({{"Big Hall", "1"}, {"Big Hall", "1"}, {"a\tb\xe9", ""}});
  EXPECT_EQ(
      test::WrittenCellgroups(table),
      "{\r\nBig Hall\t\t\tBig Hall\r\nBig Hall\t\t\tBig Hall\r\na\tb\xe9\t\t\ta\tb\xe9\r\n}\r\n");
}

// Rows given as final go out while the dump is still read, on the writer's thread; whatever
// part of them it has written when Finish comes, the file is the same, and a writer that is not
// finished leaves nothing behind.
TEST(CellgroupsWriter, WritesTheRowsGivenEarlyAsTheWholeTableWouldBe) {
  CellTable table;
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("Room " + std::to_string(i));
  std::string whole = "{\r\n";
  // A second loop, since the rows view into `names`: growing that vector would move short strings
  // and leave the views dangling.
  for (const std::string& name : names) {
    table.rows.push_back({1, 1, name, ""});
    whole += name + "\t\t\t" + name + "\r\n";
  }
  whole += "}\r\n";
  for (const size_t given : {size_t{0}, size_t{300}, size_t{1000}}) {
    SCOPED_TRACE(given);
    test::TestFolder folder;
    FolderNames view(folder.path());
    {
      // The scope ends this writer without Finish, before the folder is looked at.
      CellgroupsWriter abandoned(view);
      abandoned.Final(table.rows.data(), given);
    }
    EXPECT_TRUE(folder.Entries().empty());
    CellgroupsWriter writer(view);
    writer.Final(table.rows.data(), given);
    ASSERT_TRUE(writer.Finish("Raid.dat", table).ok());
    // Comparing all entries also shows that no temporary file remains.
    EXPECT_EQ(folder.Entries(), (test::Contents{{"cellgroups_raid.dat", whole}}));
  }
}

TEST(CellgroupsName, LowersTheDatName) {
  EXPECT_EQ(CellgroupsName("Raid.DAT"), "cellgroups_raid.dat");
  EXPECT_EQ(CellgroupsName("raid.dat"), "cellgroups_raid.dat");
}

}  // namespace
}  // namespace vastrel

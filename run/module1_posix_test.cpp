/*
 * Checks which folder entries the scan takes for archives, and how selecting a mission derives its
 * file names. Each scan case fills a fresh folder, scans it and holds both result lists against
 * one expected list. The selection test needs no folder: it fills the state by hand.
 */
#include <gtest/gtest.h>

#include "run/module1.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

struct ScanCase {
  const char* label;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<std::string> listed;  // expected list entries, in order
};

class ScanFolderTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanFolderTest, ListsArchivesInCaseInsensitiveOrder) {
  const ScanCase& c = GetParam();
  const test::TestFolder folder("scan-");
  // One byte is no zip archive, so a listing here rests on the name alone.
  for (const std::string& name : c.files) folder.Write(name, "x");
  for (const std::string& name : c.folders) folder.MakeFolder(name);

  const ScanResult scan = ScanFolder(folder.path());
  EXPECT_EQ(scan.file_names, c.listed);
  // Stops on a length mismatch, since the loop would index past the end of mission_names.
  ASSERT_EQ(scan.mission_names.size(), c.listed.size());
  for (size_t i = 0; i < c.listed.size(); ++i) {
    // Drops the four-character extension in whatever case: "Base.Zip" gives "Base".
    EXPECT_EQ(scan.mission_names[i], c.listed[i].substr(0, c.listed[i].size() - 4));
  }
}

// Plain byte order would put "My Mission.zip" first, as 'M' is below 'a'; \xff sorts last, as an
// unsigned byte.
INSTANTIATE_TEST_SUITE_P(
    Folders, ScanFolderTest,
    testing::Values(
        ScanCase{"empty", {}, {}, {}},
        ScanCase{"upper_case",
                 {"MAP.ZIP", "raid.zip", "Base.Zip"},
                 {},
                 {"Base.Zip", "MAP.ZIP", "raid.zip"}},
        ScanCase{"folder_counts", {"a.zip"}, {"b.zip", "c"}, {"a.zip", "b.zip"}},
        ScanCase{"not_archives",
                 {"x.zipx", "xzip", "zip", "a.zip.bak", "morvath.exe", ".zip", ".hidden.zip"},
                 {},
                 {}},
        ScanCase{"blanks_and_bytes",
                 {"My Mission.zip", "caf\xc3\xa9.zip", "\xff\xfe.zip", "a & b; $x.zip"},
                 {},
                 {"a & b; $x.zip", "caf\xc3\xa9.zip", "My Mission.zip", "\xff\xfe.zip"}},
        ScanCase{"first_entry_examined", {"a.zip"}, {}, {"a.zip"}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.label); });

TEST(Module1Test, SelectMissionKeepsTheListingCase) {
  Module1 state;
  state.MissionNames = {"MAP", "Raid"};
  state.MissionCount = 2;
  // Positions count from 1, so 1 picks "MAP".
  state.SelectMission(1);
  EXPECT_EQ(state.MissionName, "MAP");
  EXPECT_EQ(state.ZipName, "MAP.zip");
  EXPECT_EQ(state.ScnName, "MAP.scn");
  EXPECT_EQ(state.DatName, "MAP.dat");
  state.SelectMission(2);
  EXPECT_EQ(state.ZipName, "Raid.zip");
}

}  // namespace
}  // namespace vastrel

/*
 * Checks the reading of a --files-from list and the choice of missions from a folder's listing, by
 * name and by shard. The folders are plain vectors of mission names, so no archive is needed. The
 * shard test combines properties that hold for each count tried with one pinned hash result.
 */
#include "app/cli/selection.h"

#include <gtest/gtest.h>

#include <set>

namespace vastrel::cli {
namespace {

TEST(SplitArchiveNames, TakesLinesOrNulEndedNamesAndRefusesPaths) {
  std::vector<std::string> names;
  EXPECT_EQ(SplitArchiveNames("Raid.zip\r\n\nDOCKS.ZIP\nmy map.zip", false, &names), std::nullopt);
  EXPECT_EQ(names, (std::vector<std::string>{"Raid.zip", "DOCKS.ZIP", "my map.zip"}));
  // SplitArchiveNames appends, so the first list would otherwise still be there.
  names.clear();
  // The length 14 keeps the NULs inside the literal: 7 bytes and a NUL, then 5 and a NUL. In this
  // mode the LF belongs to the name.
  EXPECT_EQ(SplitArchiveNames(std::string("a\nb.zip\0c.zip\0", 14), true, &names), std::nullopt);
  EXPECT_EQ(names, (std::vector<std::string>{"a\nb.zip", "c.zip"}));
  EXPECT_EQ(SplitArchiveNames("maps/Raid.zip\n", false, &names),
            "--files-from names archives of FOLDER, not paths: 'maps/Raid.zip'");
  EXPECT_EQ(SplitArchiveNames("Raid.scn\n", false, &names),
            "--files-from names archives (.zip), not 'Raid.scn'");
}

TEST(SelectMissions, NarrowsToTheNamedArchivesInTheFoldersOrder) {
  const std::vector<std::string> folder = {"Citadel", "DOCKS", "Raid", "Vault"};
  const Selection all = SelectMissions(folder, std::nullopt, std::nullopt);
  EXPECT_EQ(all.missions, folder);
  EXPECT_EQ(all.listed, (std::vector<int32_t>{1, 2, 3, 4}));
  // Any case matches; a name twice is one mission; a name the folder lacks comes last.
  const Selection some = SelectMissions(
      folder,
      std::vector<std::string>{"vault.ZIP", "Gone.zip", "DOCKS.zip", "docks.zip", "gone.zip"},
      std::nullopt);
  EXPECT_EQ(some.missions, (std::vector<std::string>{"DOCKS", "Vault", "Gone"}));
  EXPECT_EQ(some.listed, (std::vector<int32_t>{2, 4, 0}));
}

TEST(SelectMissions, ShardsPartitionTheMissionsByCellgroupsFileAndStayPut) {
  std::vector<std::string> folder;
  for (int i = 0; i < 300; ++i) folder.push_back("M" + std::to_string(i));
  // Two names that differ in case alone, so both must land in one shard.
  folder.push_back("Raid");
  folder.push_back("RAID");
  for (const int count : {1, 3, 8}) {
    // A multiset, so that a mission taken by two shards shows up twice and fails the comparison.
    std::multiset<std::string> union_of_shards;
    for (int index = 0; index < count; ++index) {
      const Selection shard = SelectMissions(folder, std::nullopt, Shard{index, count});
      union_of_shards.insert(shard.missions.begin(), shard.missions.end());
      EXPECT_EQ(ShardOf("Raid", count), ShardOf("RAID", count));
    }
    EXPECT_EQ(union_of_shards, std::multiset<std::string>(folder.begin(), folder.end()));
  }
  // A shard's missions do not change when other archives come.
  const Selection before = SelectMissions(folder, std::nullopt, Shard{2, 8});
  // Moves every old mission's listed position up by one, so just the names can be compared below.
  folder.insert(folder.begin(), "Aaa");
  folder.push_back("Zzz");
  Selection after = SelectMissions(folder, std::nullopt, Shard{2, 8});
  std::erase_if(after.missions, [](const std::string& m) { return m == "Aaa" || m == "Zzz"; });
  EXPECT_EQ(after.missions, before.missions);
  // The partition is fixed: a site's shards keep their missions from one version to the next.
  EXPECT_EQ(ShardOf("Raid", 8), ShardOf("raid", 8));
  // A change to the hash, the folding or the cellgroups name that alters this number would also
  // move missions between shards.
  EXPECT_EQ(ShardOf("Raid", 1000), 373);
}

}  // namespace
}  // namespace vastrel::cli

// The tests of files.h that read the same on both systems.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

// A new name only: a file or a folder already bearing it stays as it was, and so does the file.
TEST(MoveToNewNameTest, GivesANewNameAndNeverReplaces) {
  test::TestFolder folder;
  folder.Write("work/cellgroups_raid.dat", "new");
  folder.Write("Cellgroups_Dock.dat", "old");
  folder.Write("work/cellgroups_dock.dat", "other");
  folder.MakeFolder("cellgroups_gate.dat");
  folder.Write("work/cellgroups_gate.dat", "gate");
  const std::string work = folder / ("work" + std::string(1, kPathSeparator));
  EXPECT_TRUE(MoveToNewName(work + "cellgroups_raid.dat", folder / "cellgroups_raid.dat").ok());
  // The existing entry is "Cellgroups_Dock.dat": on Windows the new name is the same one.
  const std::string dock = ResolvePath(folder.path(), "cellgroups_dock.dat");
  EXPECT_TRUE(MoveToNewName(work + "cellgroups_dock.dat", dock).IsSystemError(EEXIST));
  EXPECT_TRUE(MoveToNewName(work + "cellgroups_gate.dat", folder / "cellgroups_gate.dat")
                  .IsSystemError(EEXIST));
  EXPECT_EQ(folder.Entries(), (test::Contents{{"Cellgroups_Dock.dat", "old"},
                                              {"cellgroups_gate.dat", test::kFolderMark},
                                              {"cellgroups_raid.dat", "new"},
                                              {"work", test::kFolderMark}}));
  EXPECT_EQ(test::FolderContents(work),
            (test::Contents{{"cellgroups_dock.dat", "other"}, {"cellgroups_gate.dat", "gate"}}));
}

}  // namespace
}  // namespace vastrel

/*
 * Checks that SameFile goes by the file behind each path, not by the path's text or the file's
 * contents.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

TEST(SameFileTest, TwoNamesOfOneFileAreOneFile) {
  test::TestFolder folder;
  folder.Write("cellgroups_raid.dat", "one");
  // The same bytes as the first file, so comparing contents would give a wrong match.
  folder.Write("other.dat", "one");
  std::filesystem::create_hard_link(test::FsPath(folder / "cellgroups_raid.dat"),
                                    test::FsPath(folder / "link.dat"));
  EXPECT_TRUE(SameFile(folder / "cellgroups_raid.dat", folder / "cellgroups_raid.dat"));
  EXPECT_TRUE(SameFile(folder / "cellgroups_raid.dat", folder / "link.dat"));
  EXPECT_FALSE(SameFile(folder / "cellgroups_raid.dat", folder / "other.dat"));
  EXPECT_FALSE(SameFile(folder / "cellgroups_raid.dat", folder / "missing.dat"));
  // Equal strings are not enough: a path with no file behind it does not match even itself.
  EXPECT_FALSE(SameFile(folder / "missing.dat", folder / "missing.dat"));
#ifdef _WIN32
  // The file system ignores case: a case variant is the file itself.
  EXPECT_TRUE(SameFile(folder / "cellgroups_raid.dat", folder / "Cellgroups_RAID.dat"));
#endif
}

}  // namespace
}  // namespace vastrel

#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dump/cellgroups.h"
#include "platform/folder_names.h"
#include "tests/support/test_folder.h"

namespace vastrel::test {

// The cellgroups file that the writer makes of `table`, as the run writes it, in a folder of its
// own.
inline std::string WrittenCellgroups(const CellTable& table) {
  TestFolder folder;
  FolderNames names(folder.path());
  CellgroupsWriter writer(names);
  EXPECT_TRUE(writer.Finish("Raid.dat", table).ok());
  return folder.Read("cellgroups_raid.dat");
}

}  // namespace vastrel::test

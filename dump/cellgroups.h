#pragma once

#include <string>
#include <string_view>

#include "dump/dump_parser.h"
#include "platform/folder_names.h"
#include "platform/status.h"

namespace vastrel {

// "cellgroups_" + the lower-cased DatName (LowerCase): the one name the program gives the file.
std::string CellgroupsName(std::string_view dat_name);

// True for a cell that gets a line: MultiLevels is not exactly "2" and TargetName is not empty.
bool Qualifies(const CellRecord& cell);

// "{", TargetName TAB TAB TAB TargetName for each qualifying cell, "}"; every line ends CR LF.
std::string RenderCellgroups(const CellTable& table);

// Replaces folder + CellgroupsName(dat_name) atomically: the old file stays exactly as it was on
// any failure. A write-protected old file (or a folder) of that name, in any letter case, is not
// replaced. Once the new file is in place, an old file whose name differs only in case goes.
Status WriteCellgroups(FolderNames& folder, std::string_view dat_name, const CellTable& table);
inline Status WriteCellgroups(const std::string& folder, std::string_view dat_name,
                              const CellTable& table) {
  FolderNames names(folder);
  return WriteCellgroups(names, dat_name, table);
}

}  // namespace vastrel

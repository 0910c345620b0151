#pragma once

#include <string>

#include "platform/folder_names.h"
#include "platform/prompts.h"

namespace vastrel {

enum class ParseOutcome { kWritten, kMissingDump, kReadError, kWriteError };

// Reads dump_folder + "mission.txt" and writes CellgroupsName(dat_name) into app_folder. Every
// failure is reported in its own box through `prompts`; the outcome is for the caller, and so is
// the number of cells the file lists (`cells`, when given, for kWritten).
ParseOutcome Parse(const std::string& dump_folder, FolderNames& app_folder,
                   const std::string& zip_name, const std::string& dat_name, Prompts& prompts,
                   int* cells = nullptr);

// The "Parsing Error" box for the mission whose archive is zip_name.
void ShowParsingError(const std::string& zip_name, Prompts& prompts);

}  // namespace vastrel

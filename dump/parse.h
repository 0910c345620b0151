#pragma once

#include <string>

#include "platform/prompts.h"

namespace vastrel {

enum class ParseOutcome { kWritten, kMissingDump, kReadError, kWriteError };

// Reads app_folder + "mission.txt" and writes app_folder + "cellgroups_" + lower-cased dat_name.
// Every failure is reported in its own box through `prompts`; the outcome is for the caller.
ParseOutcome Parse(const std::string& app_folder, const std::string& zip_name,
                   const std::string& dat_name, Prompts& prompts);

// The "Parsing Error" box for the mission whose archive is zip_name.
void ShowParsingError(const std::string& zip_name, Prompts& prompts);

}  // namespace vastrel

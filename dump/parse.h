#pragma once

#include <string>

#include "base/prompts.h"
#include "base/status.h"
#include "dump/cellgroups.h"
#include "dump/go_on.h"
#include "platform/folder_names.h"

namespace vastrel {

enum class ParseOutcome { kWritten, kMissingDump, kReadError, kWriteError, kCancelled };

// Reads dump_folder + "mission.txt" and writes CellgroupsName(dat_name) into app_folder. Every
// failure is reported in its own box through `prompts`; the outcome is for the caller, and so is
// the number of cells the file lists (`cells`, when given, for kWritten). `go_on` is asked at the
// start and every few megabytes of dump or file after: when it says stop, Parse writes nothing,
// shows no box and gives kCancelled. With `deferred`, kWritten means the file is on its way: the
// batch's barrier puts it in place, and a failure there is the caller's to show (ShowSaveError).
ParseOutcome Parse(const std::string& dump_folder, FolderNames& app_folder,
                   const std::string& zip_name, const std::string& dat_name, Prompts& prompts,
                   const GoOn& go_on = {}, int* cells = nullptr,
                   const Deferred* deferred = nullptr);

// The "File Error" box of a cellgroups file of the mission zip_name that could not be saved.
void ShowSaveError(const std::string& zip_name, const Status& status, Prompts& prompts);

// The "Parsing Error" box for the mission whose archive is zip_name.
void ShowParsingError(const std::string& zip_name, Prompts& prompts);

// A "File Error" box: `sentence`, an empty line, then "Error code: " + the number + " - " + what
// it means.
void ShowFileError(const std::string& sentence, const Status& status, Prompts& prompts);

}  // namespace vastrel

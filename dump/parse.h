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
// batch's barrier puts it in place, and a failure there is the caller's to show (SaveErrorBox).
ParseOutcome Parse(const std::string& dump_folder, FolderNames& app_folder,
                   const std::string& zip_name, const std::string& dat_name, Prompts& prompts,
                   const GoOn& go_on = {}, int* cells = nullptr,
                   const Deferred* deferred = nullptr);

}  // namespace vastrel

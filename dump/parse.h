#pragma once

#include <string>

#include "base/status.h"
#include "dump/cellgroups.h"
#include "dump/go_on.h"
#include "platform/folder_names.h"

namespace vastrel {

enum class ParseOutcome { kWritten, kMissingDump, kReadError, kWriteError, kCancelled };

// What Parse came to; `status` says why for kReadError (the dump) and kWriteError (the file).
struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kWritten;
  Status status;
};

// Reads dump_folder + "mission.txt" and writes CellgroupsName(dat_name) into app_folder. A
// failure is the caller's to report; so is the number of cells the file lists (`cells`, when
// given, for kWritten). `go_on` is asked at the start and every few megabytes of dump or file
// after: when it says stop, Parse writes nothing and gives kCancelled. With `deferred`, kWritten
// means the file is on its way: the batch's barrier puts it in place, and a failure there reaches
// the batch's callback.
ParseResult Parse(const std::string& dump_folder, FolderNames& app_folder,
                  const std::string& dat_name, const GoOn& go_on = {}, int* cells = nullptr,
                  const Deferred* deferred = nullptr);

}  // namespace vastrel

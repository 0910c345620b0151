#pragma once

#include <string>

#include "base/prompts.h"
#include "platform/folder_names.h"
#include "platform/work_folder.h"
#include "run/front_end.h"
#include "run/module1.h"
#include "unzip/extract.h"

namespace vastrel {

// Where one mission works, and what it works with.
struct MissionPlace {
  FolderNames& folder;           // the program's folder, read once per run
  WorkFolders& work;             // where the mission takes its work folder
  const std::string& describer;  // morvath.exe's path
  RunFrontEnd& front_end;
  Prompts& prompts;
  Unzipper& unzipper;
};

// What became of one mission.
struct MissionOutcome {
  enum class Kind {
    kWritten,   // a new cellgroups file stands
    kKept,      // the cellgroups file found stays the mission's
    kFailed,    // reported; a cellgroups file of the mission stays as it was
    kStopped,   // the run was stopped while the mission extracted, described or parsed
    kShutdown,  // the unzip library cannot be used, or no work folder can be made because the
                // folder's path is too long; the program ends here
  };
  Kind kind = Kind::kFailed;
  std::string cellgroups;  // kWritten, kKept: the file's name in the program's folder
  int cells = 0;           // kWritten: how many cells it lists
};

// The mission that `state`'s names and KeepAnswer stand for (SelectMission), from the cellgroups
// step to the cellgroups file. Missions of different cellgroups files may run at once, each with
// its own prompts and Unzipper; `folder` and the front end are shared.
MissionOutcome ExportMission(Module1& state, const MissionPlace& place);

}  // namespace vastrel

#pragma once

#include <functional>
#include <string>

#include "base/prompts.h"
#include "base/status.h"
#include "platform/durable_batch.h"
#include "platform/folder_names.h"
#include "platform/work_folder.h"
#include "run/front_end.h"
#include "run/module1.h"
#include "unzip/extract.h"

namespace vastrel {

// Where one mission works, and what it works with.
struct MissionPlace {
  FolderNames& folder;           // the program's folder (the archives), read once per run
  FolderNames& output;           // where the cellgroups files lie: `folder` unless told otherwise
  WorkFolders& work;             // where the mission takes its work folder
  const std::string& describer;  // morvath.exe's path
  RunFrontEnd& front_end;
  Prompts& prompts;
  Unzipper& unzipper;
  // The run's: the new cellgroups files go to its barriers. None: each stands when it is written.
  DurableBatch* batch = nullptr;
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
  std::string cellgroups;  // kWritten, kKept: the file's name in the output folder
  int cells = 0;           // kWritten: how many cells it lists
  // kWritten through place.batch: not yet to be reported; the MissionDone says how it ended.
  bool pending = false;
};

// How a mission whose new file went to the batch ended, once the barrier has passed it: kWritten,
// or kFailed with why the file could not be put in place (its box is the caller's to show, with
// SaveErrorBox; the old file stays as it was). Runs on the thread that passes the barrier.
using MissionDone = std::function<void(const MissionOutcome& outcome, const Status& saved)>;

// The mission that `state`'s names and KeepAnswer stand for (SelectMission), from the cellgroups
// step to the cellgroups file. Missions of different cellgroups files may run at once, each with
// its own prompts and Unzipper; `folder` and the front end are shared. A mission whose file is on
// its way in the batch waits for that barrier first: what it finds is what the earlier one left.
// Without `done`, the outcome is the mission's end as it stands on the disk.
MissionOutcome ExportMission(Module1& state, const MissionPlace& place,
                             const MissionDone& done = {});

// Loads the run's unzip library before its first mission, unless it is loaded: false, and its box
// shown (once), when it cannot be used.
bool LoadUnzipper(const MissionPlace& shared, const std::string& app_folder);

}  // namespace vastrel

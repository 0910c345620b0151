#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "app/module1.h"
#include "platform/folder_names.h"
#include "platform/prompts.h"
#include "platform/work_folder.h"
#include "unzip/extract.h"

namespace vastrel {

enum class CellgroupsOption { kUse, kIgnore, kAsk };

// What the export run needs of the window, so that another window system can drive it.
class RunWindow {
 public:
  virtual ~RunWindow() = default;
  virtual CellgroupsOption SelectedOption() = 0;
  // The mission at 1-based `position` is being worked on (0: none); the list highlights it.
  virtual void ShowMissionInProgress(int32_t position) = 0;
  // Lets the window repaint; false once the user has closed it, so the run stops.
  virtual bool KeepRunning() = 0;
  // What the describer of the mission at work wrote to its standard error, once it has ended.
  // The program's own standard error shows it, where it has one.
  virtual void DescriberMessages(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

// kStopped: the window was closed during the run. kShutdown: a prerequisite is missing, or the
// unzip library cannot be used, and its box has been shown; the program ends here. After either
// the front end ends the program (shutdown), its own way.
enum class RunEnd { kDone, kStopped, kShutdown };

// The work behind START: prerequisite checks, then every mission of `state` one after another,
// then the final box. Nothing of the user's is read as a dump, replaced or removed but the
// missions' cellgroups files: each mission works in a hidden folder of its own inside the
// program's folder, and the work folders that killed runs left there go at the start.
RunEnd ExportRun(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper);

// Where one mission works, and what it works with.
struct MissionPlace {
  FolderNames& folder;           // the program's folder, read once per run
  WorkFolders& work;             // where the mission takes its work folder
  const std::string& describer;  // morvath.exe's path
  RunWindow& window;
  Prompts& prompts;
  Unzipper& unzipper;
};

// What became of one mission.
struct MissionOutcome {
  enum class Kind {
    kWritten,   // a new cellgroups file stands
    kKept,      // the cellgroups file found stays the mission's
    kFailed,    // reported; a cellgroups file of the mission stays as it was
    kStopped,   // the window was closed while the mission extracted, described or parsed
    kShutdown,  // the unzip library cannot be used, or no work folder can be made because the
                // folder's path is too long; the program ends here
  };
  Kind kind = Kind::kFailed;
  std::string cellgroups;  // kWritten, kKept: the file's name in the program's folder
  int cells = 0;           // kWritten: how many cells it lists
};

// The mission that `state`'s names and KeepAnswer stand for (SelectMission), from the cellgroups
// step to the cellgroups file. Missions of different cellgroups files may run at once, each with
// its own prompts and Unzipper; `folder` and the window are shared.
MissionOutcome ExportMission(Module1& state, const MissionPlace& place);

// How a run walks its missions, given the place that they share: one after another in the
// windows (ExportRun above), some at once in the console. kDone once every mission is over.
using MissionWalk = std::function<RunEnd(Module1& state, const MissionPlace& shared)>;

// ExportRun with its missions walked by `walk`: the checks, the run's folders, the walk, the end
// of Wine and the final box are the same.
RunEnd ExportRun(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper,
                 const MissionWalk& walk);

}  // namespace vastrel

#pragma once

#include "app/module1.h"
#include "platform/folder_names.h"
#include "platform/prompts.h"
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
};

// kStopped: the window was closed during the run. kShutdown: a prerequisite is missing, or the
// unzip library cannot be used, and its box has been shown; the program ends here. After either
// the front end ends the program (shutdown), its own way.
enum class RunEnd { kDone, kStopped, kShutdown };

// The work behind START: prerequisite checks, then every mission of `state`, then the final box.
// Nothing of the user's is read as a dump, replaced or removed but the missions' cellgroups files:
// each mission works in a hidden folder of its own inside the program's folder, and the work
// folders that killed runs left there go at the start.
RunEnd ExportRun(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper);

// Where one mission works, and what it works with.
struct MissionPlace {
  FolderNames& folder;             // the program's folder, read once per run
  const std::string& work_parent;  // where the mission makes its work folder
  RunWindow& window;
  Prompts& prompts;
  Unzipper& unzipper;
};

// kStopped: the window was closed while the describer ran. kShutdown: the unzip library cannot be
// used and the program ends here.
enum class MissionEnd { kNext, kStopped, kShutdown };

// The mission that `state`'s names and KeepAnswer stand for (SelectMission), from the cellgroups
// step to the cellgroups file.
MissionEnd ExportMission(Module1& state, const MissionPlace& place);

}  // namespace vastrel

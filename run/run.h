#pragma once

#include "base/prompts.h"
#include "run/front_end.h"
#include "run/mission.h"
#include "run/module1.h"
#include "unzip/extract.h"

namespace vastrel {

// kStopped: the front end was closed or stopped during the run. kShutdown: a prerequisite is
// missing, or the unzip library cannot be used, and its box has been shown; the program ends
// here. After either the front end ends the program.
enum class RunEnd { kDone, kStopped, kShutdown };

// How a run walks its missions, given the place that they share. kDone once every mission is
// over.
class MissionWalk {
 public:
  virtual ~MissionWalk() = default;
  virtual RunEnd Walk(Module1& state, const MissionPlace& shared) = 0;
};

// Every mission of the run one after another, as the windows walk them; kStopped once the front
// end stops the run, kShutdown when a mission ends the program.
class MissionsInTurn : public MissionWalk {
 public:
  RunEnd Walk(Module1& state, const MissionPlace& shared) override;
};

// The work behind START: prerequisite checks, the run's folders, the missions of `state` as
// `walk` walks them, the end of Wine, then the final box. Nothing of the user's is read as a
// dump, replaced or removed but the missions' cellgroups files: each mission works in a hidden
// folder of its own inside the program's folder (or state.WorkParent, else state.OutputFolder,
// where given: then the program's folder is only read), and the work folders that killed runs
// left there go at the start.
RunEnd ExportRun(Module1& state, RunFrontEnd& front_end, Prompts& prompts, Unzipper& unzipper,
                 MissionWalk& walk);
// The same with the missions in turn.
RunEnd ExportRun(Module1& state, RunFrontEnd& front_end, Prompts& prompts, Unzipper& unzipper);

}  // namespace vastrel

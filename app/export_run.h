#pragma once

#include "app/module1.h"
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

enum class RunEnd { kDone, kStopped };

// The work behind START: prerequisite checks (ending the program through shutdown when the
// describer or the library is missing), then every mission of `state`, then the final box.
RunEnd ExportRun(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper);

}  // namespace vastrel

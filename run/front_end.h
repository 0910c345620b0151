#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vastrel {

enum class CellgroupsOption { kUse, kIgnore, kAsk };

// What the run needs of the front end that started it (a window or the console), so that every
// front end drives the same run.
class RunFrontEnd {
 public:
  virtual ~RunFrontEnd() = default;
  virtual CellgroupsOption SelectedOption() = 0;
  // The mission at 1-based `position` is being worked on (0: none); a window's list highlights
  // it.
  virtual void ShowMissionInProgress(int32_t position) = 0;
  // Lets a window repaint; false once the user has closed it or asked the console to stop, so
  // the run stops.
  virtual bool KeepRunning() = 0;
  // What the describer of the mission at work wrote to its standard error, once it has ended.
  // The program's own standard error shows it, where it has one.
  virtual void DescriberMessages(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

}  // namespace vastrel

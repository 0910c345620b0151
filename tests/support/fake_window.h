#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "run/run.h"

namespace vastrel::test {

// The window as the export run sees it: a fixed option, the positions it was shown, and a
// close that `stop` may ask for.
class FakeWindow : public RunFrontEnd {
 public:
  explicit FakeWindow(CellgroupsOption option) : option_(option) {}
  CellgroupsOption SelectedOption() override { return option_; }
  void ShowMissionInProgress(int32_t position) override { positions.push_back(position); }
  bool KeepRunning() override { return !stop || !stop(); }

  std::vector<int32_t> positions;
  std::function<bool()> stop;  // true once the user has closed the window

 private:
  CellgroupsOption option_;
};

}  // namespace vastrel::test

#include "app/cli/missions.h"

#include "app/cli/cli_main.h"
#include "app/cli/terminal.h"
#include "app/form1_steps.h"

namespace vastrel::cli {
namespace {

// The run's window: the option of the command line, the missions' turns told to the console, and
// a stop that Ctrl+C asks for.
class ConsoleWindow : public RunWindow {
 public:
  ConsoleWindow(CellgroupsOption option, Console& console, ConsolePrompts& prompts)
      : option_(option), console_(console), prompts_(prompts) {}
  CellgroupsOption SelectedOption() override { return option_; }
  void ShowMissionInProgress(int32_t position) override {
    EndMission();
    current_ = position;
    prompts_.SetMission(position);
    if (position > 0) console_.Started(position);
  }
  bool KeepRunning() override { return !StopRequested(); }

  void EndMission() {
    if (current_ == 0) return;
    console_.Finished(current_, Result::kWritten, "", std::nullopt);
    current_ = 0;
  }

 private:
  CellgroupsOption option_;
  Console& console_;
  ConsolePrompts& prompts_;
  int32_t current_ = 0;
};

}  // namespace

int RunMissions(const Setup& setup, Console& console) {
  Module1 state;
  ConsolePrompts prompts(console, setup.answers);
  LoadMissions(setup.folder, state, prompts);
  console.Begin(state.MissionNames);
  ConsoleWindow window(setup.option, console, prompts);
  Unzipper unzipper(prompts);
  const RunEnd end = ExportRun(state, window, prompts, unzipper);
  if (end == RunEnd::kDone) window.EndMission();
  const int code = end == RunEnd::kShutdown  ? kExitPrerequisite
                   : end == RunEnd::kStopped ? kExitStopped
                                             : kExitDone;
  console.End(code);
  return code;
}

}  // namespace vastrel::cli

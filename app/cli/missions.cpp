#include "app/cli/missions.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/cli/cli_main.h"
#include "app/cli/terminal.h"
#include "dump/parse.h"
#include "platform/files.h"
#include "run/side_by_side.h"

namespace vastrel::cli {
namespace {

// The console as the run sees it: the option of the command line, and a stop that Ctrl+C or
// SIGTERM asks for.
class ConsoleFrontEnd : public RunFrontEnd {
 public:
  explicit ConsoleFrontEnd(CellgroupsOption option) : option_(option) {}
  CellgroupsOption SelectedOption() override { return option_; }
  void ShowMissionInProgress(int32_t) override {}
  bool KeepRunning() override { return !StopRequested(); }

 private:
  const CellgroupsOption option_;
};

// The same for one worker, whose describer's messages belong to the mission it works on.
class WorkerFrontEnd : public RunFrontEnd {
 public:
  WorkerFrontEnd(ConsoleFrontEnd& run, Console& console) : run_(run), console_(console) {}
  CellgroupsOption SelectedOption() override { return run_.SelectedOption(); }
  void ShowMissionInProgress(int32_t position) override { position_ = position; }
  bool KeepRunning() override { return run_.KeepRunning(); }
  void DescriberMessages(const std::string& text) override { console_.Message(position_, text); }

 private:
  ConsoleFrontEnd& run_;
  Console& console_;
  int32_t position_ = 0;
};

Result ResultOf(MissionOutcome::Kind kind) {
  switch (kind) {
    case MissionOutcome::Kind::kWritten:
      return Result::kWritten;
    case MissionOutcome::Kind::kKept:
      return Result::kKept;
    case MissionOutcome::Kind::kFailed:
      return Result::kFailed;
    case MissionOutcome::Kind::kStopped:
    case MissionOutcome::Kind::kShutdown:
      break;
  }
  return Result::kNotProcessed;
}

// One worker of the console: its own prompts, which record every box for its mission; the
// console keeps them in mission order.
class ConsoleSeat : public WorkerSeat {
 public:
  ConsoleSeat(const Setup& setup, Console& console, ConsoleFrontEnd& run, const Unzipper& shared)
      : console_(console),
        answers_(setup.answers),
        prompts_(console, setup.answers, [&shared] { return shared.SkipPasswords(); }),
        front_end_(run, console) {}
  Prompts& prompts() override { return prompts_; }
  RunFrontEnd& front_end() override { return front_end_; }
  void Started(int32_t position) override {
    prompts_.SetMission(position);
    console_.Started(position);
  }
  void Finished(int32_t position, const MissionOutcome& outcome) override {
    const bool written = outcome.kind == MissionOutcome::Kind::kWritten;
    console_.Finished(position, ResultOf(outcome.kind), outcome.cellgroups,
                      written ? std::optional<int>(outcome.cells) : std::nullopt);
  }
  void Unsaved(int32_t position, const std::string& zip_name, const Status& status) override {
    ConsolePrompts boxes(console_, answers_);
    boxes.SetMission(position);
    ShowSaveError(zip_name, status, boxes);
  }

 private:
  Console& console_;
  const Answers& answers_;
  ConsolePrompts prompts_;
  WorkerFrontEnd front_end_;
};

// The console's side of the walk: a stop asked for by a signal ends it, and reaches the
// questions that wait for their turn.
class ConsoleSideBySide : public SideBySideFrontEnd {
 public:
  ConsoleSideBySide(const Setup& setup, Console& console, ConsoleFrontEnd& front_end)
      : setup_(setup), console_(console), front_end_(front_end) {}
  std::unique_ptr<WorkerSeat> Seat(const Unzipper& shared) override {
    return std::make_unique<ConsoleSeat>(setup_, console_, front_end_, shared);
  }
  bool Tend() override { return !StopRequested(); }
  void Stop() override { console_.Stop(); }

 private:
  const Setup& setup_;
  Console& console_;
  ConsoleFrontEnd& front_end_;
};

// FOLDER's own helper where it has one, else the one beside vastrel-cli; FOLDER when neither
// has it, so that the run's check names the missing file as the window does.
std::string HelperFolder(const std::string& folder, const char* name) {
  if (FileExists(folder + name)) return {};
  const std::string own = ProgramFolder();
  return FileExists(own + name) ? own : std::string();
}

int ExitCode(RunEnd end, const Console& console) {
  if (StopRequested()) return kExitStopped;
  if (end == RunEnd::kShutdown) return kExitPrerequisite;
  if (end == RunEnd::kStopped) return kExitStopped;
  // After a walk to its end every mission is over, and the console has them all.
  const std::vector<MissionRecord> records = console.records();
  const bool failed = std::any_of(records.begin(), records.end(), [](const MissionRecord& record) {
    return record.result == Result::kFailed;
  });
  return failed ? kExitFailed : kExitDone;
}

}  // namespace

int RunMissions(const Setup& setup, Console& console) {
  Module1 state;
  ConsolePrompts prompts(console, setup.answers);
  LoadMissions(setup.folder, state, prompts);
  state.MorvathFolder = HelperFolder(state.AppFolder, "morvath.exe");
  state.LibraryFolder = HelperFolder(state.AppFolder, "Kelt_Unzip32.dll");
  console.Begin(state.MissionNames);
  ConsoleFrontEnd front_end(setup.option);
  Unzipper unzipper(prompts);
  unzipper.SetMaxMemberMemory(setup.max_member_memory);
  ConsoleSideBySide side_by_side(setup, console, front_end);
  MissionsSideBySide walk(setup.jobs, side_by_side);
  const RunEnd end = ExportRun(state, front_end, prompts, unzipper, walk);
  const int code = ExitCode(end, console);
  console.End(code);
  return code;
}

}  // namespace vastrel::cli

#include "app/cli/missions.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/cli/cli_main.h"
#include "app/cli/incremental.h"
#include "app/cli/selection.h"
#include "app/cli/terminal.h"
#include "dump/cellgroups.h"
#include "dump/parse.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "run/boxes.h"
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
  CellgroupsOption SelectedOption() override { return option_.value_or(run_.SelectedOption()); }
  // For the mission at work only.
  void SetOption(std::optional<CellgroupsOption> option) { option_ = option; }
  void ShowMissionInProgress(int32_t position) override { position_ = position; }
  bool KeepRunning() override { return run_.KeepRunning(); }
  void DescriberMessages(const std::string& text) override { console_.Message(position_, text); }

 private:
  ConsoleFrontEnd& run_;
  Console& console_;
  int32_t position_ = 0;
  std::optional<CellgroupsOption> option_;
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

double Seconds(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The console's side of the walk of missions side by side: each worker has its own prompts, and
// every report goes through the console, which keeps them in mission order. With --incremental a
// mission that an earlier run left current is not redone, and each mission's end gets its row.
class ConsoleMissions : public SideBySideFrontEnd {
 public:
  ConsoleMissions(const Setup& setup, Console& console, ConsoleFrontEnd& front_end,
                  Incremental* incremental)
      : setup_(setup), console_(console), front_end_(front_end), incremental_(incremental) {}

  std::unique_ptr<WorkerSeat> Seat(const Unzipper& shared) override;
  // The console shows its reports from the workers' threads: its turn only looks for a stop.
  bool Tend() override { return !StopRequested(); }
  // A stop asked for by a signal reaches the questions that wait for their turn.
  void Stop() override { console_.Stop(); }

 private:
  class MissionSeat;
  // What a mission's end needs to know of it, from its start until its file is on the disk (a
  // new file is reported once the barrier has it, perhaps after its worker has ended).
  struct Mission {
    std::chrono::steady_clock::time_point begin;
    std::string mission_name, zip_name, output;
    ArchiveFacts archive;
    std::optional<MissionEnd> current;  // --incremental: the mission is not redone
  };

  void Started(int32_t position);
  std::optional<MissionOutcome> Current(int32_t position, const Module1& mission,
                                        const MissionPlace& place, WorkerFrontEnd& front_end);
  void Finish(int32_t position, const MissionOutcome& outcome);

  const Setup& setup_;
  Console& console_;
  ConsoleFrontEnd& front_end_;
  Incremental* incremental_;
  std::mutex mutex_;
  std::unordered_map<int32_t, Mission> missions_;  // those at work or at the barrier
};

class ConsoleMissions::MissionSeat : public WorkerSeat {
 public:
  MissionSeat(ConsoleMissions& missions, const Unzipper& shared)
      : missions_(missions),
        prompts_(missions.console_, missions.setup_.answers,
                 [&shared] { return shared.SkipPasswords(); }),
        front_end_(missions.front_end_, missions.console_) {}

  Prompts& prompts() override { return prompts_; }
  RunFrontEnd& front_end() override { return front_end_; }
  void Started(int32_t position) override {
    position_ = position;
    prompts_.SetMission(position);
    missions_.Started(position);
  }
  MissionOutcome Run(Module1& mission, const MissionPlace& place, const MissionStep& steps,
                     const MissionDone& done) override {
    const std::optional<MissionOutcome> current =
        missions_.Current(position_, mission, place, front_end_);
    return current ? *current : steps(mission, place, done);
  }
  void Finished(int32_t position, const MissionOutcome& outcome) override {
    missions_.Finish(position, outcome);
  }
  void Unsaved(int32_t position, const std::string& zip_name, const Status& status) override {
    // In the mission's place, whichever mission this seat is at now.
    ConsolePrompts boxes(missions_.console_, missions_.setup_.answers);
    boxes.SetMission(position);
    Show(boxes, SaveErrorBox(zip_name, status));
  }

 private:
  ConsoleMissions& missions_;
  ConsolePrompts prompts_;
  WorkerFrontEnd front_end_;
  int32_t position_ = 0;
};

std::unique_ptr<WorkerSeat> ConsoleMissions::Seat(const Unzipper& shared) {
  return std::make_unique<MissionSeat>(*this, shared);
}

void ConsoleMissions::Started(int32_t position) {
  const auto begin = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    missions_[position].begin = begin;
  }
  console_.Started(position);
}

// Notes what the mission's end will need; gives the outcome of a mission that is current, which
// takes no step, and nothing when its steps follow.
std::optional<MissionOutcome> ConsoleMissions::Current(int32_t position, const Module1& mission,
                                                       const MissionPlace& place,
                                                       WorkerFrontEnd& front_end) {
  ArchiveFacts archive;
  std::optional<MissionEnd> current;
  if (incremental_) {
    current = incremental_->Current(mission.MissionName, place.folder.ResolvePath(mission.ZipName),
                                    place.output.path(), &archive);
  }
  // What an earlier run of ours wrote is not the map maker's file: it is made anew.
  front_end.SetOption(archive.own_file ? std::optional(CellgroupsOption::kIgnore) : std::nullopt);
  std::optional<MissionOutcome> outcome;
  if (current) {
    outcome = MissionOutcome{MissionOutcome::Kind::kKept, current->cellgroups,
                             current->cells.value_or(0)};
  }
  std::lock_guard lock(mutex_);
  Mission& facts = missions_[position];
  facts.mission_name = mission.MissionName;
  facts.zip_name = mission.ZipName;
  facts.output = place.output.path();
  facts.archive = std::move(archive);
  facts.current = std::move(current);
  return outcome;
}

void ConsoleMissions::Finish(int32_t position, const MissionOutcome& outcome) {
  Mission facts;
  {
    std::lock_guard lock(mutex_);
    const auto at = missions_.find(position);
    facts = std::move(at->second);
    missions_.erase(at);
  }
  if (facts.current) {
    facts.current->seconds = Seconds(facts.begin);
    return console_.Finished(position, std::move(*facts.current));
  }
  MissionEnd end(ResultOf(outcome.kind), outcome.cellgroups);
  if (outcome.kind == MissionOutcome::Kind::kWritten) end.cells = outcome.cells;
  // Read before the mission is done: no other mission of this file runs until then.
  if (!end.cellgroups.empty()) {
    end.sha256 = Sha256OfFile(facts.output + end.cellgroups).value_or("");
  }
  // The file is on the disk by now: its row may say so.
  if (incremental_ && end.result != Result::kNotProcessed &&
      !incremental_->Record(facts.mission_name, facts.archive, end)) {
    console_.Message(position, "vastrel-cli: the state database did not take " + facts.zip_name +
                                   "; the next run does it again");
  }
  end.seconds = Seconds(facts.begin);
  console_.Finished(position, std::move(end));
}

// What every mission of an incremental run is made with.
RunFacts Facts(const Module1& state, const Setup& setup) {
  const auto digest = [&](const std::string& folder, const char* name) {
    return Sha256OfFile(ResolvePath(folder.empty() ? state.AppFolder : folder, name)).value_or("");
  };
  return {digest(state.MorvathFolder, "morvath.exe"),
          digest(state.LibraryFolder, "Kelt_Unzip32.dll"), VASTREL_VERSION,
          OptionName(setup.option)};
}

int ExitCode(RunEnd end, const Console& console) {
  if (StopRequested()) return kExitStopped;
  if (end == RunEnd::kShutdown) return kExitPrerequisite;
  if (end == RunEnd::kStopped) return kExitStopped;
  // After a walk to its end every mission is over, and the console has them all.
  const std::vector<MissionRecord> records = console.records();
  const bool failed = std::any_of(records.begin(), records.end(), [](const MissionRecord& record) {
    return record.end.result == Result::kFailed;
  });
  return failed ? kExitFailed : kExitDone;
}

}  // namespace

int RunMissions(const Setup& setup, Console& console) {
  Module1 state;
  ConsolePrompts prompts(console, setup.answers);
  LoadMissions(setup.folder, state, prompts);
  state.OutputFolder = setup.output;
  state.WorkParent = setup.work_dir;
  Selection selection = SelectMissions(state.MissionNames, setup.names, setup.shard);
  state.MissionNames = std::move(selection.missions);
  state.MissionCount = static_cast<int32_t>(state.MissionNames.size());
  console.Begin(state.MissionNames, selection.listed);
  ConsoleFrontEnd front_end(setup.option);
  Unzipper unzipper(prompts);
  unzipper.SetMaxMemberMemory(setup.max_member_memory);
  std::optional<Incremental> incremental;
  if (setup.state_db) incremental.emplace(*setup.state_db, Facts(state, setup));
  ConsoleMissions missions(setup, console, front_end, incremental ? &*incremental : nullptr);
  MissionsSideBySide walk(setup.jobs, missions);
  const RunEnd end = ExportRun(state, front_end, prompts, unzipper, walk);
  return console.End(ExitCode(end, console));
}

}  // namespace vastrel::cli

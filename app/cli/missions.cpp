#include "app/cli/missions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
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
#include "run/mission_queue.h"
#include "run/side_by_side.h"

namespace vastrel::cli {
namespace {

constexpr auto kStopCheckEvery = std::chrono::milliseconds(50);

// The console as the run sees it: the option of the command line, and a stop that Ctrl+C or
// SIGTERM asks for.
class ConsoleFrontEnd : public RunFrontEnd {
 public:
  explicit ConsoleFrontEnd(CellgroupsOption option) : option_(option) {}
  CellgroupsOption SelectedOption() override { return option_; }
  void ShowMissionInProgress(int32_t) override {}
  bool KeepRunning() override { return !halted_ && !StopRequested(); }
  void Halt() { halted_ = true; }

 private:
  const CellgroupsOption option_;
  std::atomic<bool> halted_{false};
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

// The missions of a run, up to `jobs` at once: each worker has its own prompts and Unzipper and
// takes missions from one queue; every report goes through the console, which keeps them in
// mission order.
class ParallelWalk : public MissionWalk {
 public:
  ParallelWalk(const Setup& setup, Console& console, ConsoleFrontEnd& front_end,
               Incremental* incremental)
      : setup_(setup), console_(console), front_end_(front_end), incremental_(incremental) {}

  RunEnd Walk(Module1& state, const MissionPlace& shared) override {
    if (state.MissionCount == 0) return RunEnd::kDone;
    // Loaded once, before any mission: a library that cannot be used is the run's box.
    if (!LoadUnzipper(shared, state.AppFolder)) return RunEnd::kShutdown;
    MissionQueue queue(CellgroupsKeys(state.MissionNames));
    const int workers = std::min(setup_.jobs, state.MissionCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
      threads.emplace_back([&] { Work(state, shared, queue); });
    }
    WaitForWorkers(workers, queue);
    for (std::thread& thread : threads) thread.join();
    if (shutdown_) return RunEnd::kShutdown;
    return StopRequested() ? RunEnd::kStopped : RunEnd::kDone;
  }

 private:
  void Work(const Module1& state, const MissionPlace& shared, MissionQueue& queue) {
    ConsolePrompts prompts(console_, setup_.answers,
                           [&shared] { return shared.unzipper.SkipPasswords(); });
    Unzipper unzipper(prompts, shared.unzipper);
    WorkerFrontEnd front_end(front_end_, console_);
    const MissionPlace place{shared.folder, shared.output, shared.work, shared.describer,
                             front_end,     prompts,       unzipper,    shared.batch};
    while (const std::optional<int32_t> position = queue.Take()) {
      if (front_end_.KeepRunning()) {
        front_end.ShowMissionInProgress(*position);
        RunOne(state, *position, place, prompts, queue, front_end);
      }
      queue.Done(*position);
    }
    std::lock_guard lock(mutex_);
    ++finished_workers_;
    workers_done_.notify_all();
  }

  void RunOne(const Module1& state, int32_t position, const MissionPlace& place,
              ConsolePrompts& prompts, MissionQueue& queue, WorkerFrontEnd& front_end) {
    const auto begin = std::chrono::steady_clock::now();
    Module1 mission = MissionState(state, position);
    prompts.SetMission(position);
    console_.Started(position);
    ArchiveFacts archive;
    if (incremental_) {
      if (std::optional<MissionEnd> current =
              incremental_->Current(mission.MissionName, place.folder.ResolvePath(mission.ZipName),
                                    place.output.path(), &archive)) {
        current->seconds = Seconds(begin);
        return console_.Finished(position, std::move(*current));
      }
    }
    // What an earlier run of ours wrote is not the map maker's file: it is made anew.
    front_end.SetOption(archive.own_file ? std::optional(CellgroupsOption::kIgnore) : std::nullopt);
    // A new file is reported once its barrier has it on the disk, on whichever thread passes it,
    // perhaps after this worker has ended: the callback holds copies of what it needs.
    const Ended ended_facts{
        position, mission.MissionName, mission.ZipName, place.output.path(), archive, begin};
    const MissionOutcome outcome = ExportMission(
        mission, place, [this, ended_facts](const MissionOutcome& ended, const Status& saved) {
          if (!saved.ok()) {
            ConsolePrompts boxes(console_, setup_.answers);
            boxes.SetMission(ended_facts.position);
            Show(boxes, SaveErrorBox(ended_facts.zip_name, saved));
          }
          Finish(ended_facts, ended);
        });
    if (outcome.kind == MissionOutcome::Kind::kShutdown) {
      shutdown_ = true;
      front_end_.Halt();
      queue.Halt();
    }
    if (!outcome.pending) Finish(ended_facts, outcome);
  }

  // What a mission's end needs to know of it, once its file is on the disk.
  struct Ended {
    int32_t position;
    std::string mission_name;
    std::string zip_name;
    std::string output;
    ArchiveFacts archive;
    std::chrono::steady_clock::time_point begin;
  };

  void Finish(const Ended& facts, const MissionOutcome& outcome) {
    MissionEnd end(ResultOf(outcome.kind), outcome.cellgroups);
    if (outcome.kind == MissionOutcome::Kind::kWritten) end.cells = outcome.cells;
    // Read before the mission is done: no other mission of this file runs until then.
    if (!end.cellgroups.empty())
      end.sha256 = Sha256OfFile(facts.output + end.cellgroups).value_or("");
    // The file is on the disk by now: its row may say so.
    if (incremental_ && end.result != Result::kNotProcessed &&
        !incremental_->Record(facts.mission_name, facts.archive, end)) {
      console_.Message(facts.position, "vastrel-cli: the state database did not take " +
                                           facts.zip_name + "; the next run does it again");
    }
    end.seconds = Seconds(facts.begin);
    console_.Finished(facts.position, std::move(end));
  }

  // Meanwhile a stop asked for by a signal reaches the questions that wait for their turn.
  void WaitForWorkers(int workers, MissionQueue& queue) {
    std::unique_lock lock(mutex_);
    while (finished_workers_ < workers) {
      workers_done_.wait_for(lock, kStopCheckEvery);
      if (StopRequested()) {
        console_.Stop();
        queue.Halt();
      }
    }
  }

  static double Seconds(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }

  const Setup& setup_;
  Console& console_;
  ConsoleFrontEnd& front_end_;
  Incremental* incremental_;
  std::atomic<bool> shutdown_{false};
  std::mutex mutex_;
  std::condition_variable workers_done_;
  int finished_workers_ = 0;
};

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
  ParallelWalk walk(setup, console, front_end, incremental ? &*incremental : nullptr);
  const RunEnd end = ExportRun(state, front_end, prompts, unzipper, walk);
  return console.End(ExitCode(end, console));
}

}  // namespace vastrel::cli

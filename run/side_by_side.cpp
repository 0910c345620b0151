#include "run/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/durable_batch.h"
#include "run/mission_queue.h"

namespace vastrel {
namespace {

constexpr auto kTendEvery = std::chrono::milliseconds(20);

// A worker's front end as its mission sees it: the seat's, but stopped once the walk halts.
class HaltableFrontEnd : public RunFrontEnd {
 public:
  HaltableFrontEnd(RunFrontEnd& seat, const std::atomic<bool>& halted)
      : seat_(seat), halted_(halted) {}
  CellgroupsOption SelectedOption() override { return seat_.SelectedOption(); }
  void ShowMissionInProgress(int32_t position) override { seat_.ShowMissionInProgress(position); }
  bool KeepRunning() override { return !halted_ && seat_.KeepRunning(); }
  void DescriberMessages(const std::string& text) override { seat_.DescriberMessages(text); }

 private:
  RunFrontEnd& seat_;
  const std::atomic<bool>& halted_;
};

// What the workers of one walk share.
struct Walkers {
  explicit Walkers(const std::vector<std::string>& keys) : queue(keys) {}
  void Halt() {
    halted = true;
    queue.Halt();
  }
  MissionQueue queue;
  std::atomic<bool> halted{false}, shutdown{false};
  std::mutex mutex;
  std::condition_variable ended;
  int finished = 0;
};

void Work(const Module1& state, const MissionPlace& shared, const MissionStep& step,
          WorkerSeat& seat, Walkers& walkers) {
  Unzipper unzipper(seat.prompts(), shared.unzipper);
  HaltableFrontEnd front_end(seat.front_end(), walkers.halted);
  const MissionPlace place{shared.folder, shared.output,  shared.work, shared.describer,
                           front_end,     seat.prompts(), unzipper,    shared.batch};
  while (const std::optional<int32_t> position = walkers.queue.Take()) {
    // The seat's own stop (the console's Ctrl+C) starts no mission either.
    if (front_end.KeepRunning()) {
      Module1 mission = MissionState(state, *position);
      seat.Started(*position);
      front_end.ShowMissionInProgress(*position);
      // A new file is reported once the run's barrier has it on the disk.
      const MissionDone done = [&seat, at = *position, zip_name = mission.ZipName](
                                   const MissionOutcome& ended, const Status& saved) {
        if (!saved.ok()) seat.Unsaved(at, zip_name, saved);
        seat.Finished(at, ended);
      };
      const MissionOutcome outcome = seat.Run(mission, place, step, done);
      if (outcome.kind == MissionOutcome::Kind::kShutdown) {
        walkers.shutdown = true;
        walkers.Halt();
      }
      if (!outcome.pending) seat.Finished(*position, outcome);
    }
    walkers.queue.Done(*position);
  }
  std::lock_guard lock(walkers.mutex);
  ++walkers.finished;
  walkers.ended.notify_all();
}

}  // namespace

Module1 MissionState(const Module1& run, int32_t position) {
  Module1 mission;
  mission.AppFolder = run.AppFolder;
  mission.MissionNames = {run.MissionNames.at(static_cast<size_t>(position - 1))};
  mission.MissionCount = 1;
  mission.KeepAnswer = kAnswerNo;
  mission.SelectMission(1);
  return mission;
}

MissionsSideBySide::MissionsSideBySide(int jobs, SideBySideFrontEnd& front_end, MissionStep step)
    : jobs_(std::max(jobs, 1)),
      front_end_(front_end),
      step_(step ? std::move(step) : MissionStep(ExportMission)) {}

RunEnd MissionsSideBySide::Walk(Module1& state, const MissionPlace& shared) {
  if (state.MissionCount == 0) return RunEnd::kDone;
  // Loaded once, before any mission: a library that cannot be used is the run's box.
  if (!LoadUnzipper(shared, state.AppFolder)) return RunEnd::kShutdown;
  Walkers walkers(CellgroupsKeys(state.MissionNames));
  const int workers = std::min(jobs_, state.MissionCount);
  std::vector<std::unique_ptr<WorkerSeat>> seats;
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    seats.push_back(front_end_.Seat(shared.unzipper));
    threads.emplace_back([&, &seat = *seats.back()] { Work(state, shared, step_, seat, walkers); });
  }
  bool stopped = false;
  {
    std::unique_lock lock(walkers.mutex);
    while (walkers.finished < workers) {
      walkers.ended.wait_for(lock, kTendEvery);
      lock.unlock();
      const bool go_on = stopped || front_end_.Tend();
      lock.lock();
      if (!go_on && !stopped) {
        stopped = true;
        walkers.Halt();
        front_end_.Stop();
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  // Every mission is over once its file is on the disk; then what the last ones left to show.
  if (shared.batch != nullptr) shared.batch->Barrier();
  if (!stopped && !front_end_.Tend()) stopped = true;
  if (walkers.shutdown) return RunEnd::kShutdown;
  return stopped ? RunEnd::kStopped : RunEnd::kDone;
}

}  // namespace vastrel

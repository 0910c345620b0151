#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/prompts.h"
#include "base/status.h"
#include "run/front_end.h"
#include "run/mission.h"
#include "run/run.h"
#include "unzip/extract.h"

namespace vastrel {

// One mission from its cellgroups step to its cellgroups file; a test may stand in for it.
using MissionStep =
    std::function<MissionOutcome(Module1&, const MissionPlace&, const MissionDone&)>;

// Where one worker of the walk works: the prompts and the front end of the mission it is at.
class WorkerSeat {
 public:
  virtual ~WorkerSeat() = default;
  virtual Prompts& prompts() = 0;
  virtual RunFrontEnd& front_end() = 0;
  // The mission at `position` starts on this seat; it is over (for a new file: once the run's
  // barrier has it on the disk, on the thread that passes the barrier, when the seat may be at
  // another mission already).
  virtual void Started(int32_t position) = 0;
  virtual void Finished(int32_t position, const MissionOutcome& outcome) = 0;
  // Between the two, the mission as this front end takes it: its `steps`, unless the front end
  // has a way of its own with it (the console's --incremental: a mission that an earlier run
  // left current takes no step). Finished gets what this gives, unless it is pending.
  virtual MissionOutcome Run(Module1& mission, const MissionPlace& place, const MissionStep& steps,
                             const MissionDone& done) {
    return steps(mission, place, done);
  }
  // Its new file could not be put in place at the barrier: the box, in the mission's place.
  virtual void Unsaved(int32_t position, const std::string& zip_name, const Status& status) = 0;
};

// What a front end gives the walk of missions side by side: a seat for each worker, and its own
// turn on the walk's thread (the thread that started the run) while the workers work. That
// thread shows whatever the front end must show there, a window's boxes and list among them.
class SideBySideFrontEnd {
 public:
  virtual ~SideBySideFrontEnd() = default;
  // `shared`: the run's Unzipper, whose library and password flag every worker shares.
  virtual std::unique_ptr<WorkerSeat> Seat(const Unzipper& shared) = 0;
  // Called every few milliseconds while the workers work, and once after the last has ended;
  // false once the run is to stop.
  virtual bool Tend() = 0;
  // The run stops (a close, a stop asked for, or a mission that ends the program): whatever waits
  // for its turn gets no answer.
  virtual void Stop() = 0;
};

// The missions of a run, up to `jobs` at once, each worker with its own seat, taking missions in
// order from one queue: two missions of one cellgroups file never run at once, and they run in
// mission order. A mission that ends the program, or a stop, halts every mission at work at once
// and starts no other.
class MissionsSideBySide : public MissionWalk {
 public:
  MissionsSideBySide(int jobs, SideBySideFrontEnd& front_end, MissionStep step = {});
  RunEnd Walk(Module1& state, const MissionPlace& shared) override;

 private:
  const int jobs_;
  SideBySideFrontEnd& front_end_;
  const MissionStep step_;
};

// The state of the one mission at `position` of the run `run`, as SelectMission leaves it.
Module1 MissionState(const Module1& run, int32_t position);

}  // namespace vastrel

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vastrel {

// The cellgroups file of each mission, as names compare: the queue's keys.
std::vector<std::string> CellgroupsKeys(const std::vector<std::string>& mission_names);

// Which mission a worker takes next, when missions run side by side. Each takes the first
// mission in order that is not taken yet and whose cellgroups file no earlier unfinished mission
// shares: two missions of one file never run at once, and they run in mission order, so the file
// that stands at the end is the one that stands after one mission after another. Safe to use
// from any thread.
class MissionQueue {
 public:
  // keys[i]: the cellgroups file of the mission at position i + 1, as names compare. The keys
  // are not kept: a few bytes a mission, however many missions.
  explicit MissionQueue(const std::vector<std::string>& keys);

  // The position of the mission to take; waits while every mission left waits for an earlier
  // one of its file. Nothing once every mission is taken, or after Halt.
  std::optional<int32_t> Take();
  // The mission at `position` is over: a mission of its file may start.
  void Done(int32_t position);
  // No mission is taken any more.
  void Halt();

 private:
  bool Startable(size_t index) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  enum State : uint8_t { kWaiting, kTaken, kDone };
  // The index of the mission before it of the same file, or -1: it waits for that one alone,
  // since missions of one file end in order.
  std::vector<int32_t> earlier_;
  std::vector<State> state_;
  size_t first_untaken_ = 0;
  bool halted_ = false;
};

}  // namespace vastrel

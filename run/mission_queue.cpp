/*
 * Hands out missions to worker threads so that those sharing a cellgroups file follow one another
 * in list order. The constructor links each mission to the previous one with an equal key, and
 * Take and Done move it from waiting to taken to done under one mutex. A worker must call Done for
 * what it took, or a later mission of that file stays blocked until Halt.
 */
#include "run/mission_queue.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/case_fold.h"
#include "dump/cellgroups.h"

namespace vastrel {

std::vector<std::string> CellgroupsKeys(const std::vector<std::string>& mission_names) {
  std::vector<std::string> keys;
  keys.reserve(mission_names.size());
  for (const std::string& name : mission_names) {
    keys.push_back(FoldCase(CellgroupsName(name + ".dat")));
  }
  return keys;
}

MissionQueue::MissionQueue(const std::vector<std::string>& keys)
    : earlier_(keys.size(), -1), state_(keys.size(), kWaiting) {
  std::unordered_map<std::string_view, int32_t> last;  // per file, its latest mission so far
  last.reserve(keys.size());
  for (size_t index = 0; index < keys.size(); ++index) {
    auto [entry, first] = last.try_emplace(keys[index], static_cast<int32_t>(index));
    // With keys a, b, a, index 2 gets earlier_ 0 and the map moves on to 2, so a further a would
    // wait for index 2.
    if (!first) earlier_[index] = std::exchange(entry->second, static_cast<int32_t>(index));
  }
}

bool MissionQueue::Startable(size_t index) const {
  return state_[index] == kWaiting &&
         (earlier_[index] < 0 || state_[static_cast<size_t>(earlier_[index])] == kDone);
}

std::optional<int32_t> MissionQueue::Take() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (first_untaken_ < state_.size() && state_[first_untaken_] != kWaiting) ++first_untaken_;
    if (halted_ || first_untaken_ == state_.size()) return std::nullopt;
    for (size_t index = first_untaken_; index < state_.size(); ++index) {
      if (!Startable(index)) continue;
      state_[index] = kTaken;
      return static_cast<int32_t>(index + 1);
    }
    // Some mission still waits behind a taken one here, so a Done or Halt has to wake this thread.
    changed_.wait(lock);
  }
}

void MissionQueue::Done(int32_t position) {
  {
    std::lock_guard lock(mutex_);
    state_[static_cast<size_t>(position - 1)] = kDone;
  }
  changed_.notify_all();
}

void MissionQueue::Halt() {
  {
    std::lock_guard lock(mutex_);
    halted_ = true;
  }
  changed_.notify_all();
}

}  // namespace vastrel

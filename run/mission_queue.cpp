#include "run/mission_queue.h"

namespace vastrel {

MissionQueue::MissionQueue(const std::vector<std::string>& keys) : taken_(keys.size(), false) {
  keys_.reserve(keys.size());
  for (size_t index = 0; index < keys.size(); ++index) {
    auto entry = unfinished_.try_emplace(keys[index]).first;
    entry->second.push_back(index);
    keys_.push_back(&entry->first);
  }
}

bool MissionQueue::Startable(size_t index) const {
  return !taken_[index] && unfinished_.at(*keys_[index]).front() == index;
}

std::optional<int32_t> MissionQueue::Take() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (first_untaken_ < taken_.size() && taken_[first_untaken_]) ++first_untaken_;
    if (halted_ || first_untaken_ == taken_.size()) return std::nullopt;
    for (size_t index = first_untaken_; index < taken_.size(); ++index) {
      if (!Startable(index)) continue;
      taken_[index] = true;
      return static_cast<int32_t>(index + 1);
    }
    changed_.wait(lock);
  }
}

void MissionQueue::Done(int32_t position) {
  {
    std::lock_guard lock(mutex_);
    const size_t index = static_cast<size_t>(position - 1);
    std::deque<size_t>& waiting = unfinished_.at(*keys_[index]);
    if (!waiting.empty() && waiting.front() == index) waiting.pop_front();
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

#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/status.h"

namespace vastrel {

// A caller's "go on?" during a long Parse: false stops it. An empty one never stops.
using GoOn = std::function<bool()>;

// Asks a GoOn at the first step and then once every few megabytes of work; once it has said
// stop, the answer stays stop.
class GoOnPoll {
 public:
  static constexpr uint64_t kStep = uint64_t{4} << 20;

  explicit GoOnPoll(GoOn go_on) : go_on_(std::move(go_on)) {}
  // `bytes` more bytes of work are about to be done (or were): false when the work is to stop.
  bool Step(uint64_t bytes) {
    if (stopped_) return false;
    since_asked_ += bytes;
    if (asked_ && since_asked_ < kStep) return true;
    asked_ = true;
    since_asked_ = 0;
    stopped_ = go_on_ && !go_on_();
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

  // What the stopped work gives instead of a result; the caller tells it by stopped().
  static Status Stopped() { return Status::Error(0, "Stopped"); }

 private:
  GoOn go_on_;
  bool asked_ = false;
  bool stopped_ = false;
  uint64_t since_asked_ = 0;
};

}  // namespace vastrel

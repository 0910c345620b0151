#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "run/run.h"

// What Form1 does beyond drawing itself, the same in every window.
namespace vastrel {

// After START's run the program ends, unless the run went through to its final box with the
// window left open.
constexpr bool RunEndsProgram(RunEnd end, bool window_closed) {
  return end != RunEnd::kDone || window_closed;
}

// When the list shows the mission at work. Painting the list costs more than a small mission, so
// during a run it follows at most about 30 times a second: a mission that comes within a frame of
// the last one shown is held, and the window shows it once the frame is over (a timer of the
// window's, which fires in a box's loop too). Position 0, the run's end, shows at once.
class ListPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFrame{33};

  // The position to show now, or nothing: then it is held, for Held after Wait.
  std::optional<int32_t> Show(int32_t position, Clock::time_point now = Clock::now()) {
    if (position != 0 && shown_ && now - *shown_ < kFrame) {
      held_ = position;
      return std::nullopt;
    }
    held_.reset();
    shown_ = now;
    return position;
  }
  // How long the held position waits still (zero: show it now).
  std::chrono::milliseconds Wait(Clock::time_point now = Clock::now()) const {
    if (!shown_ || now - *shown_ >= kFrame) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(kFrame - (now - *shown_));
  }
  // The held position, shown from now on; nothing when none is held.
  std::optional<int32_t> Held(Clock::time_point now = Clock::now()) {
    const std::optional<int32_t> held = std::exchange(held_, std::nullopt);
    if (held) shown_ = now;
    return held;
  }

 private:
  std::optional<Clock::time_point> shown_;
  std::optional<int32_t> held_;
};

}  // namespace vastrel

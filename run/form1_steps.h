#pragma once

#include "run/run.h"

// What Form1 does beyond drawing itself, the same in every window.
namespace vastrel {

// After START's run the program ends, unless the run went through to its final box with the
// window left open.
constexpr bool RunEndsProgram(RunEnd end, bool window_closed) {
  return end != RunEnd::kDone || window_closed;
}

}  // namespace vastrel

#pragma once

#include <functional>

namespace vastrel {

// The one way every front end ends the program: at once, with `exit_code`, its output flushed;
// no code of the caller runs after it, nor any destructor. The handler that a window installs
// takes the window off the screen first; a test's handler throws, so that the end is observable.
[[noreturn]] void shutdown(int exit_code = 0);
void SetShutdownHandler(std::function<void()> handler);

}  // namespace vastrel

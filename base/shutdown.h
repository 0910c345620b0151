#pragma once

#include <functional>

namespace vastrel {

// Ends the program at once; no code of the caller runs after it. The handler that the window
// installs closes it and exits; a test's handler throws, so that the end is observable.
[[noreturn]] void shutdown();
void SetShutdownHandler(std::function<void()> handler);

}  // namespace vastrel

#pragma once

#include "base/shutdown.h"

namespace vastrel::test {

// Thrown by the shutdown handler that ShutdownThrows installs: "the program ends here".
struct ShutdownCalled {};

// While it lives, shutdown() throws ShutdownCalled instead of ending the test program.
class ShutdownThrows {
 public:
  ShutdownThrows() {
    SetShutdownHandler([] { throw ShutdownCalled{}; });
  }
  ~ShutdownThrows() { SetShutdownHandler({}); }
  ShutdownThrows(const ShutdownThrows&) = delete;
  ShutdownThrows& operator=(const ShutdownThrows&) = delete;
};

}  // namespace vastrel::test

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/processes.h"

namespace vastrel {

int64_t CurrentProcessId() { return getpid(); }

bool ProcessRunning(int64_t pid) {
  // 0 and negative ids would name process groups.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace vastrel

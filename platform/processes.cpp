// The parts of processes.h that need no system call of their own, shared by both halves.
#include "platform/processes.h"

namespace vastrel {
namespace {

TempOwner OwnerNow() {
  const int64_t pid = CurrentProcessId();
  return {pid, ProcessStartTime(pid).value_or(0)};
}

}  // namespace

// Read once; a forked child (which has another id) reads its own.
TempOwner ThisProcess() {
  static const TempOwner first = OwnerNow();
  return CurrentProcessId() == first.pid ? first : OwnerNow();
}

bool StillRuns(const TempOwner& owner) {
  if (!ProcessRunning(owner.pid)) return false;
  if (owner.start == 0) return true;
  // A start that cannot be read (a process of another user, on some systems) counts as the same.
  const std::optional<uint64_t> start = ProcessStartTime(owner.pid);
  return !start || *start == owner.start;
}

}  // namespace vastrel

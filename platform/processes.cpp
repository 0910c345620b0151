// The parts of processes.h that need no system call of their own, shared by both halves.
#include "platform/processes.h"

#include "platform/held_folder.h"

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

bool IsOurWorkFolder(std::string_view reached) {
  // The library is given our folders through their handles: the name is the folder's own.
  const std::string named = NamedPath(std::string(reached));
  std::string_view path = named;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const size_t separator = path.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  return WorkFolderOwner(name) == ThisProcess();
}

}  // namespace vastrel

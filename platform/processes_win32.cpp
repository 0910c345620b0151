/*
 * Answers questions about processes by id, opening each with the few rights the question needs and
 * closing it through UniqueHandle.
 */
#include <windows.h>

#include <bit>
#include <limits>
#include <thread>

#include "platform/processes.h"
#include "platform/text_win32.h"

namespace vastrel {

int64_t CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessRunning(int64_t pid) {
  // Ids beyond a DWORD are refused before the cast, which would turn 2^32 + 4 into 4, another
  // process's id.
  if (pid <= 0 || pid > std::numeric_limits<DWORD>::max()) return false;
  UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // A process that we may not open runs all the same; an id that names none is refused as such.
  if (!process.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;
  // An ended process can still be opened while someone holds a handle to it; its handle is
  // signalled then, so the wait does not time out.
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::optional<uint64_t> ProcessStartTime(int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<DWORD>::max()) return std::nullopt;
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!process.valid() || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
    return std::nullopt;
  }
  const uint64_t start =
      (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  // 0 is kept for "not known": StillRuns skips the comparison for an owner with that start.
  if (start == 0) return std::nullopt;
  return start;
}

int CpuCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    // One bit stands for each CPU: mask 1011 in binary gives 3.
    return std::popcount(static_cast<unsigned long long>(process));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace vastrel

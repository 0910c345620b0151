/*
 * Turns Unix seconds into FILETIME ticks, then UTC fields, then local ones; a failed step gives
 * the 1970 defaults.
 */
#include <windows.h>

#include "platform/clock.h"

namespace vastrel {

namespace {
// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpoch = 116444736000000000;
}  // namespace

LocalTime ToLocalTime(int64_t seconds) {
  const int64_t ticks = seconds * 10000000 + kUnixEpoch;
  if (seconds < 0 || ticks < 0) return {};
  // The cast keeps the low 32 bits, the shift the high ones.
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal, local;
  // Converting from UTC fields applies the daylight saving of that date, not today's; nullptr
  // means the active time zone.
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return {};
  }
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace vastrel

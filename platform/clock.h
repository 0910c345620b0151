#pragma once

#include <cstdint>

namespace vastrel {

// A moment as the local wall clock shows it.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since 1970-01-01 UTC in the local time zone, with the daylight saving time of that day.
LocalTime ToLocalTime(int64_t seconds);

}  // namespace vastrel

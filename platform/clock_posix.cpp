/*
 * Splits a Unix time into local calendar fields, or the 1970 defaults if the conversion fails.
 */
#include <time.h>

#include "platform/clock.h"

namespace vastrel {

LocalTime ToLocalTime(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local = {};
  if (localtime_r(&when, &local) == nullptr) return {};
  // tm_year counts from 1900 and tm_mon from 0: 123 and 10 become 2023 and 11.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace vastrel

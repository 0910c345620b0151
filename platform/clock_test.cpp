#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vastrel {
namespace {

// The local zone is whatever the machine has; a time zone is never more than 14 hours away.
TEST(ClockTest, GivesTheLocalWallClockOfAMoment) {
  const LocalTime noon = ToLocalTime(1700049600);  // 2023-11-15 12:00:00 UTC
  EXPECT_EQ(noon.year, 2023);
  EXPECT_EQ(noon.month, 11);
  EXPECT_GE(noon.day, 14);
  EXPECT_LE(noon.day, 16);
  EXPECT_EQ(noon.second, 0);
  const int minutes_from_utc = ((noon.day - 15) * 24 + noon.hour - 12) * 60 + noon.minute;
  EXPECT_LE(std::abs(minutes_from_utc), 14 * 60);
  const LocalTime later = ToLocalTime(1700049600 + 61);
  EXPECT_EQ((later.minute - noon.minute + 60) % 60, 1);
  EXPECT_EQ(later.second, 1);
}

}  // namespace
}  // namespace vastrel

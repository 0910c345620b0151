#include "run/form1_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vastrel {
namespace {

using std::chrono::milliseconds;

// Missions a millisecond apart: the list shows the first at once, then one a frame, each the last
// that came; the run's end shows at once, whatever was held.
TEST(ListPacerTest, ShowsAtMostOneMissionAFrameAndTheEndAtOnce) {
  ListPacer pacer;
  const ListPacer::Clock::time_point start{};
  std::vector<int32_t> shown;
  for (int32_t position = 1; position <= 100; ++position) {
    const auto now = start + milliseconds(position);
    if (const std::optional<int32_t> at_once = pacer.Show(position, now)) shown.push_back(*at_once);
    // The window's timer, when it is due.
    if (pacer.Wait(now) == milliseconds(0)) {
      if (const std::optional<int32_t> held = pacer.Held(now)) shown.push_back(*held);
    }
  }
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 34, 67, 100}));
  EXPECT_EQ(pacer.Show(101, start + milliseconds(101)), std::nullopt);
  EXPECT_EQ(pacer.Wait(start + milliseconds(101)), milliseconds(32));
  EXPECT_EQ(pacer.Show(0, start + milliseconds(102)), 0);
  EXPECT_EQ(pacer.Held(start + milliseconds(200)), std::nullopt);
}

}  // namespace
}  // namespace vastrel

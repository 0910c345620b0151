/*
 * Checks the order in which MissionQueue gives out missions, first on one thread, then with a
 * second one that may block in Take.
 */
#include "run/mission_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace vastrel {
namespace {

TEST(MissionQueue, TakesMissionsInOrderAndOneOfEachFileAtATime) {
  MissionQueue queue({"a", "b", "a", "c", "a", "b"});
  EXPECT_EQ(queue.Take(), 1);
  EXPECT_EQ(queue.Take(), 2);
  EXPECT_EQ(queue.Take(), 4);  // 3 shares the file of 1, which is at work
  queue.Done(2);
  EXPECT_EQ(queue.Take(), 6);
  queue.Done(1);
  EXPECT_EQ(queue.Take(), 3);  // 5 waits for 3, not for 1
  queue.Done(3);
  EXPECT_EQ(queue.Take(), 5);
  EXPECT_EQ(queue.Take(), std::nullopt);
}

TEST(MissionQueue, AWorkerWaitsForTheEarlierMissionOfItsFileOrForTheHalt) {
  MissionQueue queue({"a", "a", "a"});
  ASSERT_EQ(queue.Take(), 1);
  std::optional<int32_t> second;
  std::thread worker([&] { second = queue.Take(); });
  // Whether the worker reaches Take before or after this, it gets 2.
  queue.Done(1);
  worker.join();
  EXPECT_EQ(second, 2);
  std::thread waiting([&] { EXPECT_EQ(queue.Take(), std::nullopt); });
  // Mission 2 is taken and not done, so mission 3 stays blocked and only Halt ends that Take.
  queue.Halt();
  waiting.join();
}

}  // namespace
}  // namespace vastrel

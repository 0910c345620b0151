/*
 * Checks that the name readers accept exactly the forms the builders make, plus the older ones
 * with a bare id. The first test feeds fixed names, good and nearly good, to the three readers;
 * the second takes the running process as owner, sends it through each builder and reader, and
 * ends with a file that TempFile creates.
 */
#include "base/temp_names.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/processes.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

// Only names exactly as we make them tell an owner: a near miss may be the user's own file.
TEST(TempNamesTest, OnlyOurOwnNamesTellTheirOwner) {
  using Parser = std::optional<TempOwner> (*)(std::string_view);
  const Parser temp = TempFileOwner, work = WorkFolderOwner;
  // The lambda fixes the stem so that this reader fits the same pointer type as the other two; it
  // can convert to one because it captures nothing.
  const Parser prefix = [](std::string_view name) { return PrefixInMakingOwner("wine", name); };
  const struct {
    Parser parse;
    const char* name;
    // Zero can stand for none because the readers refuse an id of 0, as the row ".vastrel-0-1.tmp"
    // shows.
    int64_t owner;  // 0: none
    uint64_t start = 0;
  } cases[] = {
      {temp, ".vastrel-123_456789-4.tmp", 123, 456789},
      {temp, ".vastrel-123_-4.tmp", 0},
      {temp, ".vastrel-123_0-4.tmp", 0},
      {temp, ".vastrel-_456-4.tmp", 0},
      {temp, ".vastrel-123_45_6-4.tmp", 0},
      {temp, ".vastrel-123_1234567890123456789-4.tmp", 0},
      {work, ".vastrel-work-123_133500000000000000-4", 123, 133500000000000000},
      {prefix, "wine.new-4242_77", 4242, 77},
      {prefix, "wine.new-4242_", 0},
      {temp, ".vastrel-123-456.tmp", 123},
      {temp, ".vastrel-7-0.tmp", 7},
      {temp, "vastrel-123-456.tmp", 0},
      {temp, ".vastrel-123.tmp", 0},
      {temp, ".vastrel--456.tmp", 0},
      {temp, ".vastrel-123-.tmp", 0},
      {temp, ".vastrel-0-1.tmp", 0},
      {temp, ".vastrel-12a-1.tmp", 0},
      {temp, ".vastrel-1-2-3.tmp", 0},
      {temp, ".vastrel-1-2.tmp.part", 0},
      {temp, ".vastrel-1234567890123456789-1.tmp", 0},
      {temp, ".vastrel-work-1-2.tmp", 0},
      {work, ".vastrel-work-123-4", 123},
      {work, ".vastrel-work-123-4.tmp", 0},
      {work, ".vastrel-work-123", 0},
      {work, ".vastrel-work--4", 0},
      {work, ".vastrel-work-0-4", 0},
      {work, "vastrel-work-123-4", 0},
      {work, ".Vastrel-work-123-4", 0},
      {work, ".vastrel-123-4.tmp", 0},
      {prefix, "wine.new-4242", 4242},
      {prefix, "wine.new-999999999999999999", 999999999999999999},
      {prefix, "wine.new-", 0},
      {prefix, "wine.new-x", 0},
      {prefix, "wine.new-1-2", 0},
      {prefix, "wine.old", 0},
      {prefix, "other.new-1", 0},
  };
  for (const auto& c : cases) {
    const std::optional<TempOwner> owner = c.parse(c.name);
    // A refused name and an expected owner of 0 both compare as 0, so one pair of checks serves
    // all rows.
    EXPECT_EQ(owner ? owner->pid : 0, c.owner) << c.name;
    EXPECT_EQ(owner ? owner->start : 0, c.start) << c.name;
  }
}

TEST(TempNamesTest, EveryNameWeBuildTellsItsMaker) {
  const TempOwner self = ThisProcess();
  EXPECT_EQ(self.pid, CurrentProcessId());
  // A start of 0 means unknown and would be left out of the names, so the round trips below would
  // no longer cover it.
  EXPECT_NE(self.start, 0u);
  EXPECT_EQ(ProcessStartTime(self.pid), self.start);
  EXPECT_TRUE(StillRuns(self));
  // Our id with another start: a process that bore it before us, or will after.
  EXPECT_FALSE(StillRuns({self.pid, self.start + 1}));
  EXPECT_TRUE(StillRuns({self.pid, 0}));  // a name of an earlier version: the id decides
  // Counts on no process having this id, which is far above the 4194304 that Linux allows.
  EXPECT_FALSE(StillRuns({999999999, 0}));
  // The numbers 999999999 here and 0 below must not affect the owner that is read back.
  EXPECT_EQ(TempFileOwner(TempFileName(self, 999999999)), self);
  EXPECT_EQ(WorkFolderOwner(WorkFolderName(self, 0)), self);
  EXPECT_EQ(PrefixInMakingOwner("wine", PrefixInMakingName("wine", self)), self);
  EXPECT_EQ(
      PrefixInMakingName("/cache/vastrel/wine", self),
      "/cache/vastrel/wine.new-" + std::to_string(self.pid) + "_" + std::to_string(self.start));
  // The names TempFile really gives.
  test::TestFolder folder;
  Status status;
  const std::optional<TempFile> file = TempFile::Create(folder.path(), &status);
  // Stops the test here on failure, since the next line dereferences the optional.
  ASSERT_TRUE(file);
  // The reader matches from the first character, so it needs the bare name without its folder.
  EXPECT_EQ(TempFileOwner(SplitPath(file->path()).second), self);
}

}  // namespace
}  // namespace vastrel

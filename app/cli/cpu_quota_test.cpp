/*
 * Checks the quota lookup against small fake cgroup trees and the job count against plain numbers.
 * The first test is a table of files and the limit expected from them; its loop writes the files
 * below a test folder and passes that folder as the root, so the machine's own cgroups play no
 * part.
 */
#include "app/cli/cpu_quota.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace vastrel::cli {
namespace {

TEST(CgroupCpuLimit, ReadsTheQuotaOfVersionTwoAndOne) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    std::optional<double> limit;
  } cases[] = {
      {"no cgroup file", {}, std::nullopt},
      {"v2 without a limit",
       {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 with 2.5 CPUs",
       {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "250000 100000\n"}},
       2.5},
      {"v2, the parent is tighter",
       {{"proc/self/cgroup", "0::/pod/job\n"},
        {"sys/fs/cgroup/pod/cpu.max", "100000 100000\n"},
        {"sys/fs/cgroup/pod/job/cpu.max", "400000 100000\n"}},
       1.0},
      {"v2 in a namespace: the path is not in the mount, its root is",
       {{"proc/self/cgroup", "0::/host/path\n"}, {"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
       3.0},
      {"v1 cpu,cpuacct with 3 CPUs",
       {{"proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/job\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       3.0},
      {"v1 without a quota",
       {{"proc/self/cgroup", "3:cpu:/job\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestFolder root;
    // The mount is there even in the case without files, which therefore gets nothing for want of
    // proc/self/cgroup.
    root.MakeFolder("sys/fs/cgroup");
    for (const auto& [name, bytes] : c.files) root.Write(name, bytes);
    // Exact comparison works because 2.5, 1 and 3 have exact doubles. The path is put straight
    // before "proc/self/cgroup", so it has to end with a separator.
    EXPECT_EQ(CgroupCpuLimit(root.path()), c.limit);
  }
}

TEST(DefaultJobs, IsTheAffinityCappedByTheQuotaRoundedUp) {
  EXPECT_EQ(DefaultJobs(15, std::nullopt), 15);
  EXPECT_EQ(DefaultJobs(15, 2.0), 2);
  EXPECT_EQ(DefaultJobs(15, 1.5), 2);
  // A quota above the affinity count does not raise it.
  EXPECT_EQ(DefaultJobs(4, 8.0), 4);
  EXPECT_EQ(DefaultJobs(8, 0.1), 1);
  EXPECT_EQ(DefaultJobs(0, std::nullopt), 1);
}

}  // namespace
}  // namespace vastrel::cli

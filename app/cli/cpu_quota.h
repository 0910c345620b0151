#pragma once

#include <optional>
#include <string>

namespace vastrel::cli {

// The CPUs that the process's cgroup may use by its CPU quota (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us / cpu.cfs_period_us), the tightest along its path up to the hierarchy's root;
// nothing when no quota holds. The files are read below `root` ("/" on the system, a fake tree
// in a test): root + "proc/self/cgroup", root + "sys/fs/cgroup/...".
std::optional<double> CgroupCpuLimit(const std::string& root);

// The CPUs to use by default: those of the affinity mask, no more than the quota allows (rounded
// up: a quota of 1.5 CPUs keeps two missions busy), at least one.
int DefaultJobs(int affinity_cpus, std::optional<double> limit);

}  // namespace vastrel::cli

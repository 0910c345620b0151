/*
 * Works out how many CPUs the process may use under its cgroup quota and turns that into a default
 * job count. CgroupCpuLimit reads the process's cgroup lines, picks the v2 or v1 reader by the
 * controllers field, and AlongPath applies that reader from the process's folder up to the mount's
 * root. An absent value means "no limit" throughout, so an unreadable file or odd text sets no
 * limit and is not reported as an error. DefaultJobs works on numbers alone and touches no file.
 */
#include "app/cli/cpu_quota.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "platform/files.h"

namespace vastrel::cli {
namespace {

std::optional<std::string> Read(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes).ok()) return std::nullopt;
  return bytes;
}

std::optional<double> Number(const std::string& text) {
  std::istringstream in(text);
  double value = 0;
  // A leading number is enough: in "300000\n" the newline is simply left unread.
  if (!(in >> value)) return std::nullopt;
  return value;
}

// "200000 100000" gives 2; "max 100000" no limit.
std::optional<double> V2Limit(const std::string& folder) {
  const std::optional<std::string> text = Read(folder + "/cpu.max");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string quota, period;
  in >> quota >> period;
  const std::optional<double> q = Number(quota), p = Number(period);
  if (quota == "max" || !q || !p || *q <= 0 || *p <= 0) return std::nullopt;
  return *q / *p;
}

std::optional<double> V1Limit(const std::string& folder) {
  const std::optional<std::string> quota = Read(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = Read(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  const std::optional<double> q = Number(*quota), p = Number(*period);
  // A quota of -1 means no limit in v1, so zero and below give nothing.
  if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
  return *q / *p;
}

// No limit yields to a real one. Comparing the optionals themselves would not do, as an empty one
// orders below every number and would win.
std::optional<double> Tighter(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The tightest limit of `mount` + `path` and its parents. A path that the mount does not show
// (a container that sees only its own part of the tree) counts from the mount's root.
template <typename Limit>
std::optional<double> AlongPath(const std::string& mount, std::string path, Limit limit) {
  if (!IsFolder(mount + path)) path = "/";
  std::optional<double> tightest;
  for (;;) {
    // The readers add their own "/", so the mount's root is passed as the bare mount.
    tightest = Tighter(tightest, limit(mount + (path == "/" ? "" : path)));
    if (path.empty() || path == "/") return tightest;
    // "/pod/job" becomes "/pod", then "", which turns into "/" for a last round at the mount's
    // root.
    path = path.substr(0, path.rfind('/'));
    if (path.empty()) path = "/";
  }
}

}  // namespace

std::optional<double> CgroupCpuLimit(const std::string& root) {
  const std::optional<std::string> cgroups = Read(root + "proc/self/cgroup");
  if (!cgroups) return std::nullopt;
  std::optional<double> tightest;
  std::istringstream lines(*cgroups);
  for (std::string line; std::getline(lines, line);) {
    // "hierarchy:controllers:path"
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == line.npos || second == line.npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const std::string base = root + "sys/fs/cgroup";
    // A v2 line names no controllers: "0::/job" splits into "" and "/job". Where v1 lines stand
    // beside it, both kinds feed the same minimum.
    if (controllers.empty()) {
      tightest = Tighter(tightest, AlongPath(base, path, V2Limit));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      // The whole name must match, so "cpuacct" alone is passed over.
      if (name != "cpu") continue;
      // Mounted as "cpu,cpuacct" with a link "cpu", or as "cpu" alone.
      const std::string mount =
          IsFolder(base + "/" + controllers) ? base + "/" + controllers : base + "/cpu";
      tightest = Tighter(tightest, AlongPath(mount, path, V1Limit));
    }
  }
  return tightest;
}

int DefaultJobs(int affinity_cpus, std::optional<double> limit) {
  int jobs = std::max(affinity_cpus, 1);
  // The small subtraction keeps a quotient that lies a hair above a whole number from adding a
  // CPU: 2.0000000001 gives 2, not 3, while 1.5 still gives 2.
  if (limit) jobs = std::min(jobs, static_cast<int>(std::ceil(*limit - 1e-9)));
  return std::max(jobs, 1);
}

}  // namespace vastrel::cli

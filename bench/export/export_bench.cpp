// export_bench WORK_FOLDER plain|crowded|large|jobs|window [MISSIONS]: the export run (in process,
// scripted prompts, the real library and describer) over small missions, with the same archives on
// both sides of each ratio, measured in one process run:
//   plain    500 missions against a shell loop that does the same work by hand (unzip, describer);
//   crowded  500 missions, half of them carrying their cellgroups file, beside 50,000 other files,
//            against the same missions alone in their folder;
//   large    5,000 missions against the shell loop;
//   jobs     vastrel-cli over 500 missions whose describer spends 20 ms of CPU each, one mission
//            per CPU at once, against an `xargs -P` loop of unzip, the describer and grep with as
//            many at once; and against itself one mission after another;
//   window   the window's run (its walk of missions side by side, its boxes in mission order) over
//            the same 500 busy missions, one per CPU, against vastrel-cli --jobs C on that folder.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/mission_state.h"
#include "dump/cellgroups.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/runner.h"
#include "run/boxes_in_order.h"
#include "run/run.h"
#include "run/side_by_side.h"
#include "tests/support/scripted_prompts.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
constexpr int kOtherFiles = 50000;

class BenchWindow : public RunFrontEnd {
 public:
  CellgroupsOption SelectedOption() override { return CellgroupsOption::kUse; }
  void ShowMissionInProgress(int32_t) override {}
  bool KeepRunning() override { return true; }
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "export_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string SceneOf(const std::string& mission) {
  std::string scene =
      "# " + mission + "\nentity worldspawn\n  message = \"" + mission + "\"\nend\n";
  for (int i = 1; i <= 8; ++i) {
    const std::string n = std::to_string(i);
    scene += "entity cell_room\n  targetname = \"Room " + n +
             "\"\n  multilevels = " + std::to_string(i % 3) + "\nend\n";
    scene += "entity light\n  targetname = \"lamp" + n + "\"\n  origin = \"0 0 " + n + "\"\nend\n";
  }
  return scene;
}

using Members = std::vector<std::pair<std::string, std::string>>;  // name, bytes

bool MakeArchive(const std::string& path, const Members& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [member, bytes] : members) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// A folder with the program files and `count` mission archives, every second one carrying its
// cellgroups file when `half_carry`; returns the mission names.
std::vector<std::string> LayFolder(const std::string& folder, int count, bool half_carry) {
  fs::create_directories(folder);
  fs::copy_file(VASTREL_UNZIP_LIBRARY, folder + "Kelt_Unzip32.dll");
  fs::copy_file(VASTREL_MORVATH, folder + "morvath.exe");
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d", i);
    names.emplace_back(name);
    Members members = {{names.back() + ".scn", SceneOf(name)}};
    if (half_carry && i % 2 == 0) {
      members.push_back({"cellgroups_" + names.back() + ".dat", "{\r\nOwn\t\t\tOwn\r\n}\r\n"});
    }
    if (!MakeArchive(folder + name + ".zip", members)) Fail("cannot write " + names.back());
  }
  return names;
}

// What a game's folder holds beside its missions: textures and the like.
void AddOtherFiles(const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "texture_%05d.dds", i);
    std::ofstream(folder + name) << "dds";
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The export run over `folder` as START runs it, in process: the missions in turn, or with
// `jobs`, the window's walk of that many at once with its boxes in mission order. Its time.
double RunOurs(const std::string& folder, const std::vector<std::string>& names, int jobs = 0) {
  for (const std::string& name : names) fs::remove(folder + CellgroupsName(name + ".dat"));
  Module1 state = MissionState(folder, names);
  BenchWindow window;
  ScriptedPrompts prompts;
  const auto start = std::chrono::steady_clock::now();
  Unzipper unzipper(prompts);
  if (jobs == 0) {
    ExportRun(state, window, prompts, unzipper);
  } else {
    BoxesInOrder boxes(window, prompts, state.MissionCount);
    MissionsSideBySide walk(jobs, boxes);
    ExportRun(state, window, prompts, unzipper, walk);
  }
  const double seconds = Seconds(start);
  const bool all_written = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return FileExists(folder + CellgroupsName(name + ".dat"));
  });
  if (prompts.shown.size() != 1 || !all_written) {
    Fail("the export run did not write every file quietly");
  }
  return seconds;
}

// How long /bin/sh takes over `script` in `folder`; `what` fails the benchmark if it fails.
double TimeScript(const std::string& folder, const std::string& script, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = ShellAndWait({"/bin/sh", {"-c", script}, folder, "/dev/null", {}});
  const double seconds = Seconds(start);
  if (!result.succeeded()) Fail(std::string(what) + " failed");
  return seconds;
}

double RunShellLoop(const std::string& folder, const std::vector<std::string>& names) {
  std::string script = "set -e\nfor name in";
  for (const std::string& name : names) script += " " + name;
  script +=
      "; do\n  unzip -qq -o -j -C \"$name.zip\" \"*$name.scn\"\n"
      "  ./morvath.exe --describe all \"$name.scn\" > mission.txt\ndone\n";
  return TimeScript(folder, script, "the shell loop");
}

// The best time of each side over `rounds` rounds, the two sides taking turns.
std::pair<double, double> BestOf(int rounds, const std::function<double()>& ours,
                                 const std::function<double()>& peer) {
  double best_ours = 1e9, best_peer = 1e9;
  for (int round = 0; round < rounds; ++round) {
    best_ours = std::min(best_ours, ours());
    best_peer = std::min(best_peer, peer());
  }
  return {best_ours, best_peer};
}

void Report(const char* what, int count, double seconds) {
  std::printf("%s: %d missions in %.3f s (%.2f ms a mission)\n", what, count, seconds,
              seconds * 1000 / count);
}

// Ours against the shell loop, on the same archives in two folders.
double AgainstShellLoop(const std::string& work, int count, int rounds) {
  const std::vector<std::string> names = LayFolder(work + "ours/", count, false);
  LayFolder(work + "shell/", count, false);
  const auto [ours, shell] = BestOf(
      rounds, [&] { return RunOurs(work + "ours/", names); },
      [&] { return RunShellLoop(work + "shell/", names); });
  Report("export run", count, ours);
  Report("shell loop", count, shell);
  return ours / shell;
}

// Ours beside many other files against ours alone.
double CrowdedAgainstAlone(const std::string& work, int count, int rounds) {
  const std::vector<std::string> names = LayFolder(work + "alone/", count, true);
  LayFolder(work + "crowded/", count, true);
  AddOtherFiles(work + "crowded/", kOtherFiles);
  const auto [crowded, alone] = BestOf(
      rounds, [&] { return RunOurs(work + "crowded/", names); },
      [&] { return RunOurs(work + "alone/", names); });
  Report("export run beside 50,000 files", count, crowded);
  Report("export run alone", count, alone);
  return crowded / alone;
}

// What making each new file last through a power cut costs (its data and its folder synced
// before the write returns): `count` cellgroups-sized files written as the run writes them,
// against the same files written and renamed without a sync.
double SyncCostPerFile(const std::string& folder, int count) {
  fs::create_directories(folder);
  const std::string bytes = "{\r\nRoom 1\t\t\tRoom 1\r\nRoom 2\t\t\tRoom 2\r\n}\r\n";
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    Status status;
    std::optional<TempFile> file = TempFile::Create(folder, &status);
    if (!file || !file->Write(bytes).ok() ||
        !file->Commit(folder + "synced" + std::to_string(i)).ok()) {
      std::exit(1);
    }
  }
  const double synced = Seconds(start);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string temp = folder + ".plain.tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) < 0) std::exit(1);
    close(fd);
    std::rename(temp.c_str(), (folder + "plain" + std::to_string(i)).c_str());
  }
  return (synced - Seconds(start)) / count;
}

// vastrel-cli over `folder` with `jobs` missions at once, quiet: its time. Every mission must
// be written.
double RunCli(const std::string& folder, const std::vector<std::string>& names, int jobs) {
  for (const std::string& name : names) fs::remove(folder + CellgroupsName(name + ".dat"));
  const auto start = std::chrono::steady_clock::now();
  // Its one report, the final box, goes nowhere.
  const RunResult result = ShellAndWait({VASTREL_CLI,
                                         {"--jobs", std::to_string(jobs), "-q", folder},
                                         "",
                                         "/dev/null",
                                         {},
                                         {},
                                         "/dev/null"});
  const double seconds = Seconds(start);
  if (!result.succeeded()) Fail("vastrel-cli failed");
  return seconds;
}

// The same work by hand, `jobs` missions at once: each in a folder of its own, a grep in place of
// the parse.
double RunXargsLoop(const std::string& folder, const std::vector<std::string>& names, int jobs) {
  std::string script = "printf '%s\\n'";
  for (const std::string& name : names) script += " " + name;
  script += " | xargs -P " + std::to_string(jobs) +
            " -n 1 sh -c 'set -e; w=\".w-$1\"; mkdir -p \"$w\"\n"
            "  unzip -qq -o -j -C \"$1.zip\" \"*$1.scn\" -d \"$w\"\n"
            "  (cd \"$w\" && ../morvath.exe --describe all \"$1.scn\" > mission.txt)\n"
            "  grep -F \"targetname ->\" \"$w/mission.txt\" > \"cellgroups_$1.dat\"\n"
            "  rm -rf \"$w\"' sh\n";
  return TimeScript(folder, script, "the xargs loop");
}

// A folder of `count` missions whose describer spends 20 ms of CPU each.
std::vector<std::string> LayBusyFolder(const std::string& folder, int count) {
  std::vector<std::string> names = LayFolder(folder, count, false);
  fs::rename(folder + "morvath.exe", folder + "morvath-stand-in");
  fs::copy_file(VASTREL_BUSY_DESCRIBER, folder + "morvath.exe");
  return names;
}

// The window's run against vastrel-cli, both at one mission per CPU, taking turns on one folder.
void WindowAgainstCli(const std::string& work, int count) {
  const int cpus = CpuCount();
  const std::string folder = work + "missions/";
  const std::vector<std::string> names = LayBusyFolder(folder, count);
  const auto [window, cli] = BestOf(
      3, [&] { return RunOurs(folder, names, cpus); }, [&] { return RunCli(folder, names, cpus); });
  // What the window took before its missions went side by side.
  const double in_turn = RunOurs(folder, names);
  const std::string at_once = " at " + std::to_string(cpus) + " at once";
  Report(("the window's run" + at_once).c_str(), count, window);
  Report(("vastrel-cli" + at_once).c_str(), count, cli);
  Report("the window's run one after another", count, in_turn);
  std::printf("export window ratio %.2f (one after another: %.2f; %d CPUs)\n", window / cli,
              in_turn / cli, cpus);
}

// vastrel-cli at one mission per CPU against the xargs loop; prints the speed-up over one mission
// at a time too.
void JobsAgainstXargs(const std::string& work, int count) {
  const int cpus = CpuCount();
  std::vector<std::string> names;
  for (const char* side : {"ours/", "xargs/"}) names = LayBusyFolder(work + side, count);
  const auto [ours, xargs] = BestOf(
      3, [&] { return RunCli(work + "ours/", names, cpus); },
      [&] { return RunXargsLoop(work + "xargs/", names, cpus); });
  const double one = std::min(RunCli(work + "ours/", names, 1), RunCli(work + "ours/", names, 1));
  const std::string at_once = " at " + std::to_string(cpus) + " at once";
  Report(("vastrel-cli" + at_once).c_str(), count, ours);
  Report(("xargs loop" + at_once).c_str(), count, xargs);
  Report("vastrel-cli one after another", count, one);
  std::printf("export jobs ratio %.2f (speed-up %.1f over --jobs 1; %d CPUs)\n", ours / xargs,
              one / ours, cpus);
}

}  // namespace
}  // namespace vastrel

int main(int argc, char** argv) {
  using namespace vastrel;
  const std::string kind = argc >= 3 ? argv[2] : "";
  if (argc < 3 || argc > 4 ||
      (kind != "plain" && kind != "crowded" && kind != "large" && kind != "jobs" &&
       kind != "window")) {
    std::fprintf(stderr,
                 "usage: export_bench WORK_FOLDER plain|crowded|large|jobs|window [MISSIONS]\n");
    return 2;
  }
  const std::string work = std::string(argv[1]) + "/" + kind + "/";
  const int count = argc == 4 ? std::atoi(argv[3]) : kind == "large" ? 5000 : 500;
  if (kind == "plain") {
    const double ratio = AgainstShellLoop(work, count, 3);
    // A mission syncs its cellgroups file only: its scene lands in its own work folder, which goes
    // with the mission.
    const double sync = SyncCostPerFile(work + "sync/", count);
    std::printf("of which syncs: %.2f ms a mission\n", sync * 1000);
    std::printf("export ratio %.2f\n", ratio);
  } else if (kind == "crowded") {
    std::printf("export crowded ratio %.2f\n", CrowdedAgainstAlone(work, count, 5));
  } else if (kind == "large") {
    std::printf("export large ratio %.2f\n", AgainstShellLoop(work, count, 2));
  } else if (kind == "jobs") {
    JobsAgainstXargs(work, count);
  } else {
    WindowAgainstCli(work, count);
  }
  return 0;
}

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
//   limit    vastrel-cli --jobs 1 over 500 missions against a small C program that only runs the
//            describer on the same scenes one after another: what a mission costs beyond it;
//   huge     1,000 missions in a folder of 200,000 archives against the same 1,000 alone, per
//            mission, with the bytes that the console's scan and the Qt window hold for each
//            archive besides its name;
//   window   the window's run (Form1 of Qt, drawn offscreen, START: one mission per CPU at once)
//            over the 500 busy missions of `jobs` against vastrel-cli --jobs C over the same.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/console.h"
#include "app/qt/form1.h"
#include "bench/mission_state.h"
#include "dump/cellgroups.h"
#include "platform/durable_batch.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/runner.h"
#include "run/mission_queue.h"
#include "run/run.h"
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

double RunOurs(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) fs::remove(folder + CellgroupsName(name + ".dat"));
  Module1 state = MissionState(folder, names);
  BenchWindow window;
  ScriptedPrompts prompts;
  const auto start = std::chrono::steady_clock::now();
  Unzipper unzipper(prompts);
  ExportRun(state, window, prompts, unzipper);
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

// What making each new file last through a power cut costs: `count` cellgroups-sized files put
// in place as the run does (in batches, a barrier every so many), and as each on its own (data,
// name and folder synced before the next), against the same files written and renamed without a
// sync. Gives the seconds a file of the two ways.
std::pair<double, double> SyncCostPerFile(const std::string& folder, int count) {
  fs::create_directories(folder);
  const std::string bytes = "{\r\nRoom 1\t\t\tRoom 1\r\nRoom 2\t\t\tRoom 2\r\n}\r\n";
  auto start = std::chrono::steady_clock::now();
  {
    DurableBatch batch;
    for (int i = 0; i < count; ++i) {
      Status status;
      std::optional<TempFile> file = TempFile::Create(folder, &status);
      if (!file || !file->Write(bytes).ok()) Fail("cannot write a batched file");
      batch.Add(std::move(*file), folder + "batched" + std::to_string(i), [](const Status&) {});
    }
    batch.Barrier();
  }
  const double batched = Seconds(start);
  start = std::chrono::steady_clock::now();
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
  const double plain = Seconds(start);
  return {(batched - plain) / count, (synced - plain) / count};
}

// The vastrel-cli to measure: VASTREL_BENCH_CLI names another build's, to hold two side by side.
std::string Cli() {
  const char* other = std::getenv("VASTREL_BENCH_CLI");
  return other != nullptr && *other != '\0' ? other : VASTREL_CLI;
}

// vastrel-cli over `folder` with `jobs` missions at once, quiet: its time. Every mission must
// be written.
double RunCli(const std::string& folder, const std::vector<std::string>& names, int jobs) {
  for (const std::string& name : names) fs::remove(folder + CellgroupsName(name + ".dat"));
  const auto start = std::chrono::steady_clock::now();
  // Its one report, the final box, goes nowhere.
  const RunResult result = ShellAndWait({Cli(),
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

// vastrel-cli at one mission per CPU against the xargs loop; prints both speed-ups over one mission
// at a time too.
void JobsAgainstXargs(const std::string& work, int count) {
  const int cpus = CpuCount();
  std::vector<std::string> names;
  for (const char* side : {"ours/", "xargs/"}) names = LayBusyFolder(work + side, count);
  const auto [ours, xargs] = BestOf(
      3, [&] { return RunCli(work + "ours/", names, cpus); },
      [&] { return RunXargsLoop(work + "xargs/", names, cpus); });
  const double one = std::min(RunCli(work + "ours/", names, 1), RunCli(work + "ours/", names, 1));
  // What the machine gives the peer too: on a loaded one neither gets C CPUs.
  const double xargs_one = RunXargsLoop(work + "xargs/", names, 1);
  const std::string at_once = " at " + std::to_string(cpus) + " at once";
  Report(("vastrel-cli" + at_once).c_str(), count, ours);
  Report(("xargs loop" + at_once).c_str(), count, xargs);
  Report("vastrel-cli one after another", count, one);
  Report("xargs loop one after another", count, xargs_one);
  std::printf(
      "export jobs ratio %.2f (speed-up %.1f over --jobs 1, the xargs loop's %.1f; %d CPUs)\n",
      ours / xargs, one / ours, xargs_one / xargs, cpus);
}

// vastrel-cli one mission after another against the describer alone on the same scenes.
void LimitAgainstDescriber(const std::string& work, int count) {
  const std::vector<std::string> names = LayFolder(work + "ours/", count, false);
  const std::string scenes = work + "scenes/";
  fs::create_directories(scenes);
  fs::copy_file(VASTREL_MORVATH, scenes + "morvath.exe");
  std::vector<std::string> args = {scenes, scenes + "morvath.exe"};
  for (const std::string& name : names) {
    std::ofstream(scenes + name + ".scn") << SceneOf(name);
    args.push_back(name + ".scn");
  }
  const auto [ours, limit] = BestOf(
      3, [&] { return RunCli(work + "ours/", names, 1); },
      [&] {
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = ShellAndWait({VASTREL_DESCRIBER_LOOP, args, "", "/dev/null", {}});
        if (!result.succeeded()) Fail("the describer loop failed");
        return Seconds(start);
      });
  Report("vastrel-cli --jobs 1", count, ours);
  Report("the describer alone", count, limit);
  std::printf("export limit ratio %.2f\n", ours / limit);
}

// Heap bytes in use now, large blocks (mapped on their own) included.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// `count` more archives in `folder`, which no mission of the benchmark runs: empty ones.
void AddIdleArchives(const std::string& folder, int count) {
  // An archive without members: the end of its central directory alone.
  const std::string empty("PK\x05\x06" + std::string(18, '\0'));
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Idle%06d.zip", i);
    std::ofstream(folder + name, std::ios::binary) << empty;
  }
}

// A console that shows nothing.
class NoStreams : public cli::Streams {
 public:
  void Error(std::string_view) override {}
  Status Output(std::string_view) override { return Status::Ok(); }
  std::optional<std::string> ReadAnswer(const std::string&, bool) override { return {}; }
  int Columns() override { return 80; }
};

// The heap bytes that a name takes beyond its string (none for a short one).
size_t NameBytes(const std::string& name) { return name.size() > 15 ? name.size() + 1 : 0; }

// What the console holds for each archive of `folder` through its run: the scan, the mission list,
// the console's record of each mission and the queue of the missions side by side; in heap bytes,
// besides the bytes of the names themselves.
double ScanBytesPerArchive(const std::string& folder) {
  const size_t before = HeapInUse();
  Module1 state;
  ScanResult scan = ScanFolder(folder);
  state.MissionNames = std::move(scan.mission_names);
  scan.file_names = {};
  NoStreams streams;
  cli::Console console(streams, {});
  console.Begin(state.MissionNames);
  const MissionQueue queue(CellgroupsKeys(state.MissionNames));
  const size_t after = HeapInUse();
  size_t names = 0;
  // The mission list's copy and the console's.
  for (const std::string& name : state.MissionNames) names += 2 * NameBytes(name);
  return (static_cast<double>(after - before) - static_cast<double>(names)) /
         static_cast<double>(state.MissionNames.size());
}

// What the Qt window holds for each archive of `folder` once it shows them (drawn offscreen): its
// scan, its mission list and the list box's rows; in heap bytes, besides the bytes of the names
// themselves (the scan's and, in UTF-16, the list box's). A window on `warm` comes first, so that
// Qt's own start is not counted.
double WindowBytesPerArchive(const std::string& folder, const std::string& warm) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "export_bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  ScriptedPrompts prompts;
  const auto shown = [&prompts](const std::string& at) {
    auto form = std::make_unique<Form1>(at, prompts);
    form->show();
    QApplication::processEvents();
    QApplication::processEvents();
    return form;
  };
  shown(warm).reset();
  const size_t before = HeapInUse();
  const std::unique_ptr<Form1> form = shown(folder);
  const size_t after = HeapInUse();
  const ScanResult scan = ScanFolder(folder);
  size_t names = 0;
  for (const std::string& mission : scan.mission_names) {
    names += NameBytes(mission) + 2 * (mission.size() + 1);
  }
  return (static_cast<double>(after - before) - static_cast<double>(names)) /
         static_cast<double>(scan.mission_names.size());
}

// The same `count` missions in a folder of 200,000 archives and alone.
void HugeAgainstSmall(const std::string& work, int count) {
  const int archives = 200000;
  const std::vector<std::string> names = LayFolder(work + "huge/", count, false);
  LayFolder(work + "small/", count, false);
  AddIdleArchives(work + "huge/", archives - count);
  const double bytes = ScanBytesPerArchive(work + "huge/");
  const auto [huge, small] = BestOf(
      2, [&] { return RunOurs(work + "huge/", names); },
      [&] { return RunOurs(work + "small/", names); });
  Report("export run in a folder of 200,000 archives", count, huge);
  Report("export run alone", count, small);
  const double window_bytes = WindowBytesPerArchive(work + "huge/", work + "small/");
  std::printf("export huge window: %.0f bytes an archive besides its name\n", window_bytes);
  std::printf("export huge ratio %.2f (the scan holds %.0f bytes an archive besides its name)\n",
              huge / small, bytes);
}

// The window's run, START to its final box (one mission per CPU at once), against vastrel-cli
// with as many, over the same busy missions.
void WindowAgainstCli(const std::string& work, int count) {
  const int cpus = CpuCount();
  const std::vector<std::string> names = LayBusyFolder(work + "ours/", count);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "export_bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  const auto window = [&] {
    for (const std::string& mission : names) {
      fs::remove(work + "ours/" + CellgroupsName(mission + ".dat"));
    }
    ScriptedPrompts prompts;
    Form1 form(work + "ours/", prompts);
    form.show();
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    form.Cmd_start_Click();
    const double seconds = Seconds(start);
    if (prompts.shown.size() != 1) Fail("the window's run did not write every file quietly");
    return seconds;
  };
  const auto [ours, console] =
      BestOf(3, window, [&] { return RunCli(work + "ours/", names, cpus); });
  const std::string at_once = " at " + std::to_string(cpus) + " at once";
  Report(("the window's run" + at_once).c_str(), count, ours);
  Report(("vastrel-cli" + at_once).c_str(), count, console);
  std::printf("export window ratio %.2f (%d CPUs)\n", ours / console, cpus);
}

// Two --incremental runs of vastrel-cli into an output folder, nothing changed between them: the
// second against the first.
void IncrementalAgainstFirst(const std::string& work, int count) {
  const int cpus = CpuCount();
  LayFolder(work + "in/", count, false);
  const auto run = [&](const std::string& out) {
    fs::create_directories(out);
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = ShellAndWait(
        {VASTREL_CLI,
         {"--jobs", std::to_string(cpus), "-q", "--incremental", "--output", out, work + "in/"},
         "",
         "/dev/null",
         {},
         {},
         "/dev/null"});
    if (!result.succeeded()) Fail("vastrel-cli --incremental failed");
    return Seconds(start);
  };
  double first = 1e9, second = 1e9;
  for (int round = 0; round < 3; ++round) {
    const std::string out = work + "out" + std::to_string(round) + "/";
    first = std::min(first, run(out));
    second = std::min(second, run(out));
  }
  Report("vastrel-cli --incremental, first run", count, first);
  Report("vastrel-cli --incremental, nothing changed", count, second);
  std::printf("export incremental ratio %.3f (%d CPUs)\n", second / first, cpus);
}

}  // namespace
}  // namespace vastrel

int main(int argc, char** argv) {
  using namespace vastrel;
  const std::string kind = argc >= 3 ? argv[2] : "";
  if (argc < 3 || argc > 4 ||
      (kind != "plain" && kind != "crowded" && kind != "large" && kind != "jobs" &&
       kind != "limit" && kind != "huge" && kind != "window" && kind != "incremental")) {
    std::fprintf(stderr,
                 "usage: export_bench WORK_FOLDER "
                 "plain|crowded|large|jobs|limit|huge|window|incremental "
                 "[MISSIONS]\n");
    return 2;
  }
  const std::string work = std::string(argv[1]) + "/" + kind + "/";
  const int count = argc == 4               ? std::atoi(argv[3])
                    : kind == "large"       ? 5000
                    : kind == "huge"        ? 1000
                    : kind == "incremental" ? 2000
                                            : 500;
  if (kind == "plain") {
    const double ratio = AgainstShellLoop(work, count, 3);
    // A mission syncs its cellgroups file only: its scene lands in its own work folder, which goes
    // with the mission.
    const auto [batched, alone] = SyncCostPerFile(work + "sync/", count);
    std::printf("of which syncs: %.2f ms a mission in batches (%.2f ms each file on its own)\n",
                batched * 1000, alone * 1000);
    std::printf("export ratio %.2f\n", ratio);
  } else if (kind == "limit") {
    LimitAgainstDescriber(work, count);
  } else if (kind == "huge") {
    HugeAgainstSmall(work, count);
  } else if (kind == "window") {
    WindowAgainstCli(work, count);
  } else if (kind == "crowded") {
    std::printf("export crowded ratio %.2f\n", CrowdedAgainstAlone(work, count, 5));
  } else if (kind == "large") {
    std::printf("export large ratio %.2f\n", AgainstShellLoop(work, count, 2));
  } else if (kind == "incremental") {
    IncrementalAgainstFirst(work, count);
  } else {
    JobsAgainstXargs(work, count);
  }
  return 0;
}

// export_bench WORK_FOLDER [MISSIONS]: the export run (in process, scripted prompts, the real
// library and describer) over small missions, against a shell loop that does the same work by
// hand with unzip and the describer. Both run on the same archives in one process run.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/export_run.h"
#include "bench/mission_state.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "tests/support/scripted_prompts.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
constexpr int kRounds = 3;

class BenchWindow : public RunWindow {
 public:
  CellgroupsOption SelectedOption() override { return CellgroupsOption::kUse; }
  void ShowMissionInProgress(int32_t) override {}
  bool KeepRunning() override { return true; }
};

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

bool MakeArchive(const std::string& path, const std::string& member, const std::string& bytes) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (!source || zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

// A folder with the program files and `count` mission archives; returns the mission names.
std::vector<std::string> LayFolder(const std::string& folder, int count) {
  fs::create_directories(folder);
  fs::copy_file(VASTREL_UNZIP_LIBRARY, folder + "Kelt_Unzip32.dll");
  fs::copy_file(VASTREL_MORVATH, folder + "morvath.exe");
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d", i);
    names.emplace_back(name);
    if (!MakeArchive(folder + name + ".zip", names.back() + ".scn", SceneOf(name))) {
      std::fprintf(stderr, "export_bench: cannot write %s.zip\n", name);
      std::exit(1);
    }
  }
  return names;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double RunOurs(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    fs::remove(folder + "cellgroups_" + AsciiLower(name) + ".dat");
  Module1 state = MissionState(folder, names);
  BenchWindow window;
  ScriptedPrompts prompts;
  const auto start = std::chrono::steady_clock::now();
  Unzipper unzipper(prompts);
  ExportRun(state, window, prompts, unzipper);
  const double seconds = Seconds(start);
  const bool all_written = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return FileExists(folder + "cellgroups_" + AsciiLower(name) + ".dat");
  });
  if (prompts.shown.size() != 1 || !all_written) {
    std::fprintf(stderr, "export_bench: the export run did not write every file quietly\n");
    std::exit(1);
  }
  return seconds;
}

double RunShellLoop(const std::string& folder, const std::vector<std::string>& names) {
  std::string script = "set -e\nfor name in";
  for (const std::string& name : names) script += " " + name;
  script +=
      "; do\n  unzip -qq -o -j -C \"$name.zip\" \"*$name.scn\"\n"
      "  ./morvath.exe --describe all \"$name.scn\" > mission.txt\ndone\n";
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = ShellAndWait({"/bin/sh", {"-c", script}, folder, "/dev/null", {}});
  const double seconds = Seconds(start);
  if (!result.succeeded()) {
    std::fprintf(stderr, "export_bench: the shell loop failed\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace
}  // namespace vastrel

int main(int argc, char** argv) {
  using namespace vastrel;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: export_bench WORK_FOLDER [MISSIONS]\n");
    return 2;
  }
  const std::string work = std::string(argv[1]) + "/";
  const int count = argc == 3 ? std::atoi(argv[2]) : 500;
  const std::vector<std::string> names = LayFolder(work + "ours/", count);
  LayFolder(work + "shell/", count);
  double ours = 1e9, shell = 1e9;
  for (int round = 0; round < kRounds; ++round) {  // alternate, best of each
    ours = std::min(ours, RunOurs(work + "ours/", names));
    shell = std::min(shell, RunShellLoop(work + "shell/", names));
  }
  std::printf("export run: %d missions in %.3f s (%.2f ms a mission)\n", count, ours,
              ours * 1000 / count);
  std::printf("shell loop: %d missions in %.3f s (%.2f ms a mission)\n", count, shell,
              shell * 1000 / count);
  std::printf("export ratio %.2f\n", ours / shell);
  return 0;
}

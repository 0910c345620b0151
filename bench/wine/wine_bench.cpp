// wine_bench WORK_FOLDER [MISSIONS]: the export run (in process, scripted prompts) over small
// missions with the native describer, then with the Windows one through Wine in the prefix that
// WINEPREFIX names: once while that prefix is new, then twice more in it. Prints what a mission
// takes in each; the first mission of a run also pays for starting Wine's server.
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/mission_state.h"
#include "dump/cellgroups.h"
#include "platform/files.h"
#include "run/run.h"
#include "tests/support/scripted_prompts.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Notes when each mission starts; position 0 comes after the last one (and after Wine's end).
class BenchWindow : public RunFrontEnd {
 public:
  CellgroupsOption SelectedOption() override { return CellgroupsOption::kIgnore; }
  void ShowMissionInProgress(int32_t) override { starts.push_back(Clock::now()); }
  bool KeepRunning() override { return true; }
  std::vector<Clock::time_point> starts;
};

std::string SceneOf(const std::string& mission) {
  std::string scene = "entity worldspawn\n  message = \"" + mission + "\"\nend\n";
  for (int i = 1; i <= 8; ++i) {
    scene += "entity cell_room\n  targetname = \"Room " + std::to_string(i) + "\"\nend\n";
  }
  return scene;
}

void MakeArchive(const std::string& path, const std::string& member, const std::string& bytes) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_t* source =
      archive ? zip_source_buffer(archive, bytes.data(), bytes.size(), 0) : nullptr;
  if (!source || zip_file_add(archive, member.c_str(), source, 0) < 0 || zip_close(archive) != 0) {
    std::fprintf(stderr, "wine_bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<std::string> LayFolder(const std::string& folder, const char* describer, int count) {
  fs::create_directories(folder);
  fs::copy_file(VASTREL_UNZIP_LIBRARY, folder + "Kelt_Unzip32.dll");
  fs::copy_file(describer, folder + "morvath.exe");
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    names.push_back("M" + std::to_string(1000 + i));
    MakeArchive(folder + names.back() + ".zip", names.back() + ".scn", SceneOf(names.back()));
  }
  return names;
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Timing {
  double first_ms, later_ms, end_ms;  // first mission, each later one, ending Wine
};

Timing Run(const std::string& folder, const std::vector<std::string>& names) {
  Module1 state = MissionState(folder, names);
  BenchWindow window;
  ScriptedPrompts prompts;
  Unzipper unzipper(prompts);
  ExportRun(state, window, prompts, unzipper);
  const size_t n = names.size();
  for (const std::string& name : names) {
    if (!FileExists(folder + CellgroupsName(name + ".dat")) || prompts.shown.size() != 1) {
      std::fprintf(stderr, "wine_bench: the export run did not write every file quietly\n");
      std::exit(1);
    }
  }
  // The last mission's end is not seen apart from Wine's: it is left out of "later".
  const auto& t = window.starts;
  return {Ms(t[0], t[1]), Ms(t[1], t[n - 1]) / double(n - 2), Ms(t[n - 1], t[n])};
}

void Print(const char* what, const Timing& timing) {
  std::printf("%-28s first mission %8.1f ms, later ones %6.1f ms each, end of run %6.1f ms\n", what,
              timing.first_ms, timing.later_ms, timing.end_ms);
}

}  // namespace
}  // namespace vastrel

int main(int argc, char** argv) {
  using namespace vastrel;
  if (argc < 2 || argc > 3 || !std::getenv("WINEPREFIX")) {
    std::fprintf(stderr, "usage: WINEPREFIX=PREFIX wine_bench WORK_FOLDER [MISSIONS]\n");
    return 2;
  }
  const std::string work = std::string(argv[1]) + "/";
  const int count = std::max(argc == 3 ? std::atoi(argv[2]) : 20, 3);
  const auto native_names = LayFolder(work + "native/", VASTREL_MORVATH, count);
  const auto wine_names = LayFolder(work + "wine/", VASTREL_MORVATH_WIN64, count);
  const Timing native = Run(work + "native/", native_names);
  const Timing fresh = Run(work + "wine/", wine_names);
  Timing again = Run(work + "wine/", wine_names);
  const Timing third = Run(work + "wine/", wine_names);
  again = {std::min(again.first_ms, third.first_ms), std::min(again.later_ms, third.later_ms),
           std::min(again.end_ms, third.end_ms)};
  Print("native describer:", native);
  Print("Wine, new prefix:", fresh);
  Print("Wine, prefix kept (best):", again);
  std::printf(
      "Wine adds: %.0f ms to the first mission in a new prefix, %.0f ms to the first "
      "in a kept one, %.1f ms to each later mission, %.0f ms at the end of a run\n",
      fresh.first_ms - native.first_ms, again.first_ms - native.first_ms,
      again.later_ms - native.later_ms, again.end_ms - native.end_ms);
  return 0;
}

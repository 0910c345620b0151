// dump_bench FOLDER: runs Parse on FOLDER/mission.txt as the export run would, then prints
// "seconds S rss_kb K" (the Parse call's wall time and the process's peak resident set).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "dump/parse.h"
#include "tests/support/scripted_prompts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_bench FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  vastrel::ScriptedPrompts prompts;
  const auto start = std::chrono::steady_clock::now();
  vastrel::FolderNames app(folder);
  const vastrel::ParseOutcome outcome =
      vastrel::Parse(folder, app, "Bench.zip", "Bench.dat", prompts);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (outcome != vastrel::ParseOutcome::kWritten || !prompts.shown.empty()) {
    for (const auto& box : prompts.shown) {
      std::fprintf(stderr, "%s: %s\n", box.title.c_str(), box.text.c_str());
    }
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.6f rss_kb %ld\n", seconds.count(), usage.ru_maxrss);
  return 0;
}

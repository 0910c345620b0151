// dump_bench FOLDER [overflow]: runs Parse on FOLDER/mission.txt as the export run would, then
// prints "seconds S rss_kb K" (the Parse call's wall time and the process's peak resident set).
// The file is put in place at once, its syncs with it: where they cost (not in /dev/shm, where
// bench/dump/run works), the run shares them among many files, as the export benchmark shows.
// With "overflow" the dump must end in the overflow box instead of a file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "dump/parse.h"
#include "tests/support/scripted_prompts.h"

int main(int argc, char** argv) {
  const bool overflow = argc == 3 && std::string_view(argv[2]) == "overflow";
  if (argc != 2 && !overflow) {
    std::fprintf(stderr, "usage: dump_bench FOLDER [overflow]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  vastrel::ScriptedPrompts prompts;
  const auto start = std::chrono::steady_clock::now();
  vastrel::FolderNames app(folder);
  vastrel::DurableBatch batch;
  bool saved = false;
  const vastrel::Deferred deferred{
      batch, [&saved](const vastrel::Status& status) { saved = status.ok(); }};
  const vastrel::ParseOutcome outcome =
      vastrel::Parse(folder, app, "Bench.zip", "Bench.dat", prompts, {}, nullptr, &deferred);
  batch.Barrier();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const bool expected =
      overflow ? outcome == vastrel::ParseOutcome::kReadError && prompts.shown.size() == 1 &&
                     prompts.shown[0].text.ends_with("6 - Overflow")
               : outcome == vastrel::ParseOutcome::kWritten && prompts.shown.empty();
  if (!expected) {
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

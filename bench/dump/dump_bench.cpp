// dump_bench FOLDER [overflow]: runs Parse on FOLDER/mission.txt as the export run would, then
// prints "seconds S rss_kb K" (the Parse call's wall time and the process's peak resident set).
// The file is put in place at once, its syncs with it: where they cost (not in /dev/shm, where
// bench/dump/run works), the run shares them among many files, as the export benchmark shows.
// With "overflow" the dump must end in the overflow error instead of a file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "dump/parse.h"

int main(int argc, char** argv) {
  const bool overflow = argc == 3 && std::string_view(argv[2]) == "overflow";
  if (argc != 2 && !overflow) {
    std::fprintf(stderr, "usage: dump_bench FOLDER [overflow]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const auto start = std::chrono::steady_clock::now();
  vastrel::FolderNames app(folder);
  vastrel::DurableBatch batch;
  bool saved = false;
  const vastrel::Deferred deferred{
      batch, [&saved](const vastrel::Status& status) { saved = status.ok(); }};
  const vastrel::ParseResult result =
      vastrel::Parse(folder, app, "Bench.dat", {}, nullptr, &deferred);
  batch.Barrier();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const bool expected = overflow ? result.outcome == vastrel::ParseOutcome::kReadError &&
                                       result.status.code() == 6 &&
                                       result.status.description() == "Overflow"
                                 : result.outcome == vastrel::ParseOutcome::kWritten;
  if (!expected) {
    std::fprintf(stderr, "outcome %d: %d - %s\n", static_cast<int>(result.outcome),
                 result.status.code(), result.status.description().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.6f rss_kb %ld\n", seconds.count(), usage.ru_maxrss);
  return 0;
}

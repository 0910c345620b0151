#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/cli/report.h"

namespace vastrel::cli {

// The console's two streams and its terminal: the real ones (terminal.h), or a test's.
class Streams {
 public:
  virtual ~Streams() = default;
  virtual void Error(std::string_view text) = 0;
  virtual void Output(std::string_view text) = 0;
  // Writes `prompt` to standard error and reads a line from standard input, without echo when
  // `secret`; nothing at the end of the input or once the run is being stopped.
  virtual std::optional<std::string> ReadAnswer(const std::string& prompt, bool secret) = 0;
  // The terminal's width, for the progress line.
  virtual int Columns() = 0;
};

struct ConsoleSettings {
  bool json = false;
  bool progress = false;
};

// Everything the console shows, in mission order whatever order the missions end in: a
// mission's reports go out while it is the first one not done, and are held until then
// otherwise; its JSON line goes out once it and every mission before it are done. Safe to call
// from any thread.
class Console {
 public:
  Console(Streams& streams, ConsoleSettings settings);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The missions of the run, by position from 1; starts the progress line.
  void Begin(const std::vector<std::string>& missions);
  void Started(int32_t position);
  // Position 0 is the run itself: the boxes before the first mission and after the last.
  void Report(int32_t position, const cli::Report& report);
  // Asks the person at the terminal once it is this mission's turn (every mission before it is
  // done), unless `still_wanted` then says no. Nothing when not asked, at the end of the input,
  // or once the run is being stopped. Questions thus come one at a time, in mission order.
  std::optional<std::string> Ask(int32_t position, const std::string& prompt, bool secret,
                                 const std::function<bool()>& still_wanted = {});
  // A question that Ask showed, with its answer: one of the mission's reports, not shown again.
  void Answered(int32_t position, const cli::Report& question);
  // What the mission's describer wrote to its standard error: shown in the mission's place, but
  // no report.
  void Message(int32_t position, const std::string& text);
  void Finished(int32_t position, Result result, std::string cellgroups, std::optional<int> cells);
  // Wakes every Ask that waits for its turn: the run is being stopped.
  void Stop();
  // The summary, after the run's last box; the progress line goes.
  void End(int exit_code);

  // The missions done, in order; once the missions are over.
  std::vector<MissionRecord> records() const;

 private:
  struct Mission {
    MissionRecord record;
    std::vector<std::string> lines;  // what it shows on standard error, in order
    size_t shown = 0;                // lines already there
    bool started = false, done = false;
  };
  void Add(int32_t position, std::string line);
  void ShowLines(Mission& mission);
  void Advance();
  void ClearProgress();
  void DrawProgress();
  std::string ProgressText() const;
  void Tick();

  Streams& streams_;
  const ConsoleSettings settings_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<Mission> missions_;  // [0] unused
  std::vector<cli::Report> run_reports_;
  size_t cursor_ = 1;  // the first mission not done
  size_t done_ = 0;
  bool stopping_ = false, asking_ = false, ended_ = false;
  size_t progress_columns_ = 0;  // what the progress line covers now
  std::chrono::steady_clock::time_point begin_;
  std::condition_variable tick_;
  std::thread ticker_;
};

// "1:05" or "2:03:04".
std::string Clock(std::chrono::seconds time);
// What is left of a run of `all` missions whose first `done` took `elapsed`, at that pace;
// nothing before the first is done or once the last is.
std::optional<std::chrono::seconds> TimeLeft(std::chrono::seconds elapsed, size_t done, size_t all);

}  // namespace vastrel::cli

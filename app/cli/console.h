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
#include "base/status.h"

namespace vastrel::cli {

// The console's two streams and its terminal: the real ones (terminal.h), or a test's.
class Streams {
 public:
  virtual ~Streams() = default;
  virtual void Error(std::string_view text) = 0;
  // Not ok when the text could not all be written (a full disk, a closed pipe).
  virtual Status Output(std::string_view text) = 0;
  // Writes `prompt` to standard error and reads a line from standard input, without echo when
  // `secret`; nothing at the end of the input or once the run is being stopped.
  virtual std::optional<std::string> ReadAnswer(const std::string& prompt, bool secret) = 0;
  // The terminal's width, for the progress line.
  virtual int Columns() = 0;
};

struct ConsoleSettings {
  bool json = false;       // the JSON records on standard output
  bool progress = false;   // the progress line on standard error
  bool quiet = false;      // nothing on success: the run's final report is not shown
  bool keep_json = false;  // the JSON records kept for json_text(), for a file
  std::string header;      // the JSON header record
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

  // The missions of the run, by position from 1, and where each stands in the folder's listing
  // (the same positions when not given; 0: not in the folder); writes the JSON header and starts
  // the progress line.
  void Begin(const std::vector<std::string>& missions, const std::vector<int32_t>& listed = {});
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
  void Finished(int32_t position, MissionEnd end);
  // Wakes every Ask that waits for its turn: the run is being stopped.
  void Stop();
  // The summary, after the run's last box; the progress line goes. Gives the exit code: kExitOutput
  // instead of `exit_code` when standard output took not all of the JSON.
  int End(int exit_code);

  // The missions done, in order; once the missions are over.
  std::vector<MissionRecord> records() const;
  // Every JSON record, one a line, with keep_json.
  const std::string& json_text() const { return json_text_; }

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
  std::string ProgressText(size_t columns) const;
  void Tick();
  void Json(const std::string& record);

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
  bool progress_stale_ = false;  // a redraw is due at the next tick
  std::chrono::steady_clock::time_point begin_, drawn_;
  std::string json_text_;
  bool output_failed_ = false;
  std::condition_variable tick_;
  std::thread ticker_;
};

// "1:05" or "2:03:04".
std::string Clock(std::chrono::seconds time);

// The progress line before it is fitted to the terminal: done/all, the rate and the time left,
// then as many of the missions at work as `columns` leaves room for.
std::string ProgressLine(size_t done, size_t all, std::chrono::duration<double> elapsed,
                         const std::vector<std::string>& at_work, size_t columns);

}  // namespace vastrel::cli

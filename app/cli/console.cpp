#include "app/cli/console.h"

#include "app/cli/cli_main.h"
#include "app/cli/json.h"
#include "base/utf8.h"
#include "run/boxes.h"

namespace vastrel::cli {
namespace {

// At most ten redraws a second; the clock moves at least once a second.
constexpr auto kTickEvery = std::chrono::milliseconds(100);
constexpr auto kRedrawAtLeast = std::chrono::seconds(1);

// The first `columns` characters of `text`, cut between two of them.
std::string FirstColumns(const std::string& text, size_t columns) {
  size_t at = 0;
  for (size_t shown = 0; at < text.size() && shown < columns; ++shown) {
    char32_t point = 0;
    const size_t length = Utf8SequenceAt(std::string_view(text).substr(at), &point);
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

size_t ColumnCount(const std::string& text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size(); ++columns) {
    char32_t point = 0;
    const size_t length = Utf8SequenceAt(std::string_view(text).substr(at), &point);
    at += length == 0 ? 1 : length;
  }
  return columns;
}

}  // namespace

std::string Clock(std::chrono::seconds time) {
  const long long total = time.count() < 0 ? 0 : time.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressLine(size_t done, size_t all, std::chrono::duration<double> elapsed,
                         const std::vector<std::string>& at_work, size_t columns) {
  std::string text = std::to_string(done) + "/" + std::to_string(all);
  const double seconds = elapsed.count();
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    char figure[32];
    std::snprintf(figure, sizeof figure, rate >= 10 ? "%.0f/s" : "%.1f/s", rate);
    text += std::string(", ") + figure;
    if (done < all) {
      const auto left = std::chrono::seconds(
          static_cast<long long>(static_cast<double>(all - done) / rate + 0.5));
      text += ", " + Clock(left) + " left";
    }
  } else {
    text += ", " + Clock(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
  }
  // Then the names, as many as fit whole, and how many more are at work.
  for (size_t i = 0; i < at_work.size(); ++i) {
    const std::string name = (i == 0 ? ", at work: " : ", ") + at_work[i];
    const size_t after = at_work.size() - i - 1;
    const size_t needed = ColumnCount(text) + ColumnCount(name) +
                          (after > 0 ? ColumnCount(" +" + std::to_string(after)) : 0);
    if (needed > columns) {
      const std::string more = " +" + std::to_string(at_work.size() - i);
      if (ColumnCount(text) + ColumnCount(more) <= columns) text += more;
      break;
    }
    text += name;
  }
  return text;
}

Console::Console(Streams& streams, ConsoleSettings settings)
    : streams_(streams),
      settings_(std::move(settings)),
      missions_(1),
      begin_(std::chrono::steady_clock::now()) {}

Console::~Console() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void Console::Begin(const std::vector<std::string>& missions, const std::vector<int32_t>& listed) {
  std::lock_guard lock(mutex_);
  missions_.resize(missions.size() + 1);
  for (size_t i = 0; i < missions.size(); ++i) {
    missions_[i + 1].record.position = i < listed.size() ? listed[i] : static_cast<int32_t>(i + 1);
    missions_[i + 1].record.mission = missions[i];
  }
  begin_ = std::chrono::steady_clock::now();
  if (!settings_.header.empty()) Json(settings_.header);
  if (settings_.progress && !missions.empty()) {
    DrawProgress();
    ticker_ = std::thread([this] { Tick(); });
  }
}

void Console::Started(int32_t position) {
  std::lock_guard lock(mutex_);
  missions_.at(static_cast<size_t>(position)).started = true;
  DrawProgress();
}

void Console::Report(int32_t position, const cli::Report& report) {
  std::lock_guard lock(mutex_);
  if (position == 0) {
    run_reports_.push_back(report);
    if (settings_.quiet && report.text == DoneBox().text) return;
    ClearProgress();
    streams_.Error(ReportText(report) + "\n");
    DrawProgress();
    return;
  }
  missions_.at(static_cast<size_t>(position)).record.reports.push_back(report);
  Add(position, ReportText(report) + "\n");
}

void Console::Message(int32_t position, const std::string& text) {
  std::lock_guard lock(mutex_);
  // A Windows program ends its lines with CR LF; a lone CR still shows as \x0d.
  std::string lines;
  for (size_t at = 0; at < text.size(); ++at) {
    if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) lines += text[at];
  }
  std::string line = Visible(lines);
  if (!line.empty() && line.back() != '\n') line += '\n';
  Add(position, std::move(line));
}

// Under the lock.
void Console::Add(int32_t position, std::string line) {
  Mission& mission = missions_.at(static_cast<size_t>(position));
  mission.lines.push_back(std::move(line));
  if (static_cast<size_t>(position) == cursor_) ShowLines(mission);
}

std::optional<std::string> Console::Ask(int32_t position, const std::string& prompt, bool secret,
                                        const std::function<bool()>& still_wanted) {
  std::unique_lock lock(mutex_);
  turn_.wait(lock, [&] { return stopping_ || cursor_ == static_cast<size_t>(position); });
  if (stopping_ || (still_wanted && !still_wanted())) return std::nullopt;
  // Later missions only add to what is held back meanwhile, so the lock can go.
  ClearProgress();
  asking_ = true;
  lock.unlock();
  std::optional<std::string> answer = streams_.ReadAnswer(prompt, secret);
  lock.lock();
  asking_ = false;
  DrawProgress();
  return answer;
}

void Console::Answered(int32_t position, const cli::Report& question) {
  std::lock_guard lock(mutex_);
  Mission& mission = missions_.at(static_cast<size_t>(position));
  mission.record.reports.push_back(question);
  // Asked at the mission's turn, so everything before it is out already.
  mission.lines.push_back(ReportText(question) + "\n");
  mission.shown = mission.lines.size();
}

void Console::Finished(int32_t position, MissionEnd end) {
  std::lock_guard lock(mutex_);
  Mission& mission = missions_.at(static_cast<size_t>(position));
  mission.record.end = std::move(end);
  mission.done = true;
  ++done_;
  Advance();
  DrawProgress();
}

void Console::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  turn_.notify_all();
}

int Console::End(int exit_code) {
  std::unique_lock lock(mutex_);
  // Missions that never ended (a stopped run) are not processed; their reports go out in order.
  for (size_t position = cursor_; position < missions_.size(); ++position) {
    missions_[position].done = true;
  }
  Advance();
  ClearProgress();
  ended_ = true;
  // A lost record outweighs a failed mission, but not a stop or a missing prerequisite.
  const auto with_output = [this](int code) {
    return output_failed_ && (code == kExitDone || code == kExitFailed) ? kExitOutput : code;
  };
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin_;
  Json(SummaryJson(records(), run_reports_, with_output(exit_code), seconds.count()));
  exit_code = with_output(exit_code);
  lock.unlock();
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  return exit_code;
}

// Under the lock. After the first failed write no more goes to standard output: one report says
// so, and the exit code.
void Console::Json(const std::string& record) {
  if (settings_.keep_json) json_text_ += record + "\n";
  if (!settings_.json || output_failed_) return;
  // Standard output may be the progress line's console too.
  ClearProgress();
  const Status status = streams_.Output(record + "\n");
  if (status.ok()) return;
  output_failed_ = true;
  ClearProgress();
  streams_.Error("vastrel-cli: cannot write the JSON to standard output: " + status.description() +
                 "\n");
}

std::vector<MissionRecord> Console::records() const {
  std::vector<MissionRecord> records;
  records.reserve(cursor_ - 1);
  for (size_t position = 1; position < cursor_; ++position) {
    records.push_back(missions_[position].record);
  }
  return records;
}

void Console::ShowLines(Mission& mission) {
  if (mission.shown == mission.lines.size()) return;
  ClearProgress();
  for (; mission.shown < mission.lines.size(); ++mission.shown) {
    streams_.Error(mission.lines[mission.shown]);
  }
  DrawProgress();
}

// Moves past every mission that is done, in order; the next one's held reports go out.
void Console::Advance() {
  bool moved = false;
  while (cursor_ < missions_.size() && missions_[cursor_].done) {
    Mission& mission = missions_[cursor_];
    ShowLines(mission);
    Json(MissionJson(mission.record));
    // Its lines are out: a run of many missions keeps no more of each than its record.
    mission.lines = {};
    mission.shown = 0;
    ++cursor_;
    moved = true;
  }
  if (cursor_ < missions_.size()) ShowLines(missions_[cursor_]);
  if (moved) turn_.notify_all();
}

void Console::ClearProgress() {
  if (progress_columns_ == 0) return;
  // Blanks over the line, between two returns to its start.
  std::string blank(progress_columns_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  streams_.Error(blank);
  progress_columns_ = 0;
}

// Under the lock. Drawn at once when the last drawing is a tick old, else at the next tick.
void Console::DrawProgress() {
  if (!settings_.progress || asking_ || ended_ || missions_.size() <= 1) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_ < kTickEvery) {
    progress_stale_ = true;
    return;
  }
  drawn_ = now;
  progress_stale_ = false;
  const int columns = streams_.Columns();
  // One column short of the width: a line that fills it would wrap on some terminals.
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 79;
  const std::string line = FirstColumns(ProgressText(width), width);
  const size_t shown = ColumnCount(line);
  std::string out = "\r" + line;
  if (shown < progress_columns_) out += std::string(progress_columns_ - shown, ' ');
  streams_.Error(out);
  progress_columns_ = shown;
}

std::string Console::ProgressText(size_t columns) const {
  std::vector<std::string> at_work;
  for (size_t position = cursor_; position < missions_.size(); ++position) {
    const Mission& mission = missions_[position];
    if (mission.started && !mission.done) at_work.push_back(Visible(mission.record.mission));
  }
  std::string text = ProgressLine(done_, missions_.size() - 1,
                                  std::chrono::steady_clock::now() - begin_, at_work, columns);
  // A name's line break or TAB would break the line.
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

void Console::Tick() {
  std::unique_lock lock(mutex_);
  while (!ended_) {
    tick_.wait_for(lock, kTickEvery);
    if (!ended_ &&
        (progress_stale_ || std::chrono::steady_clock::now() - drawn_ >= kRedrawAtLeast)) {
      DrawProgress();
    }
  }
}

}  // namespace vastrel::cli

#include "app/cli/console.h"

#include "app/cli/json.h"
#include "base/utf8.h"

namespace vastrel::cli {
namespace {

constexpr auto kTickEvery = std::chrono::milliseconds(500);
constexpr size_t kNamesShown = 3;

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

std::optional<std::chrono::seconds> TimeLeft(std::chrono::seconds elapsed, size_t done,
                                             size_t all) {
  if (done == 0 || done >= all) return std::nullopt;
  return elapsed * static_cast<long long>(all - done) / static_cast<long long>(done);
}

Console::Console(Streams& streams, ConsoleSettings settings)
    : streams_(streams),
      settings_(settings),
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

void Console::Begin(const std::vector<std::string>& missions) {
  std::lock_guard lock(mutex_);
  missions_.resize(missions.size() + 1);
  for (size_t i = 0; i < missions.size(); ++i) {
    missions_[i + 1].record.position = static_cast<int32_t>(i + 1);
    missions_[i + 1].record.mission = missions[i];
  }
  begin_ = std::chrono::steady_clock::now();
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
  std::string line = Visible(text);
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

void Console::Finished(int32_t position, Result result, std::string cellgroups,
                       std::optional<int> cells) {
  std::lock_guard lock(mutex_);
  Mission& mission = missions_.at(static_cast<size_t>(position));
  mission.record.result = result;
  mission.record.cellgroups = std::move(cellgroups);
  mission.record.cells = cells;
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

void Console::End(int exit_code) {
  std::unique_lock lock(mutex_);
  // Missions that never ended (a stopped run) are not processed; their reports go out in order.
  for (size_t position = cursor_; position < missions_.size(); ++position) {
    missions_[position].done = true;
  }
  Advance();
  ClearProgress();
  ended_ = true;
  if (settings_.json) streams_.Output(SummaryJson(records(), run_reports_, exit_code) + "\n");
  lock.unlock();
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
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
    if (settings_.json) streams_.Output(MissionJson(mission.record) + "\n");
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

void Console::DrawProgress() {
  if (!settings_.progress || asking_ || ended_ || missions_.size() <= 1) return;
  const int columns = streams_.Columns();
  // One column short of the width: a line that fills it would wrap on some terminals.
  const std::string line =
      FirstColumns(ProgressText(), columns > 1 ? static_cast<size_t>(columns - 1) : 79);
  const size_t shown = ColumnCount(line);
  std::string out = "\r" + line;
  if (shown < progress_columns_) out += std::string(progress_columns_ - shown, ' ');
  streams_.Error(out);
  progress_columns_ = shown;
}

std::string Console::ProgressText() const {
  const size_t all = missions_.size() - 1;
  std::string text = std::to_string(done_) + " of " + std::to_string(all) + " done";
  std::string names;
  size_t at_work = 0;
  for (size_t position = cursor_; position < missions_.size(); ++position) {
    const Mission& mission = missions_[position];
    if (!mission.started || mission.done) continue;
    if (++at_work <= kNamesShown) names += (names.empty() ? "" : ", ") + mission.record.mission;
  }
  if (at_work > 0) text += ", at work: " + names;
  if (at_work > kNamesShown) text += " and " + std::to_string(at_work - kNamesShown) + " more";
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin_);
  text += ", " + Clock(elapsed) + " elapsed";
  if (const std::optional<std::chrono::seconds> left = TimeLeft(elapsed, done_, all)) {
    text += ", about " + Clock(*left) + " left";
  }
  // A name's line break or TAB would break the line.
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return Visible(text);
}

void Console::Tick() {
  std::unique_lock lock(mutex_);
  while (!ended_) {
    tick_.wait_for(lock, kTickEvery);
    if (!ended_) DrawProgress();
  }
}

}  // namespace vastrel::cli

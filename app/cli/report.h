#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel::cli {

// One box of the run, as the console gives it.
struct Report {
  std::string title;   // as shown: the program's title when the box has none of its own
  std::string text;    // its lines joined by '\n' (BoxLines)
  std::string answer;  // for a question: "Yes", "No" or "Cancel"; empty for a report
  bool operator==(const Report&) const = default;
};

// What became of a mission.
enum class Result { kWritten, kKept, kFailed, kNotProcessed };

// A mission as the console reports it when it is over.
struct MissionRecord {
  int32_t position = 0;  // 1-based, in the order of the folder listing
  std::string mission;
  Result result = Result::kNotProcessed;
  std::string cellgroups;    // the file written or kept; empty for none
  std::optional<int> cells;  // the cells written, for a file written
  std::vector<Report> reports;
};

// A box's text as lines: each CR LF and each lone CR starts a new one. The breaks at its end
// only give a box some room at the bottom: they are dropped.
std::string BoxLines(std::string_view text);

// The text with its control characters other than line breaks and TABs, which a name may hold,
// shown as "\xHH": on a terminal they would act.
std::string Visible(std::string_view text);

// "TITLE: text", and " ANSWER" after a question; no line end; Visible.
std::string ReportText(const Report& report);

}  // namespace vastrel::cli

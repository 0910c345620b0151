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

// What became of a mission. kCurrent: an incremental run found it done already.
enum class Result { kWritten, kKept, kCurrent, kFailed, kNotProcessed };
inline constexpr int kResultKinds = 5;

// How a mission ended, as its worker tells the console.
struct MissionEnd {
  MissionEnd(Result result = Result::kNotProcessed, std::string cellgroups = {},
             std::optional<int> cells = std::nullopt, std::string sha256 = {}, double seconds = 0)
      : result(result),
        cellgroups(std::move(cellgroups)),
        cells(cells),
        sha256(std::move(sha256)),
        seconds(seconds) {}
  Result result;
  std::string cellgroups;    // the file written, kept or current; empty for none
  std::optional<int> cells;  // the cells written, for a file written
  std::string sha256;        // the cellgroups file's, where there is one
  double seconds;            // from its start to its end
};

// A mission as the console reports it when it is over.
struct MissionRecord {
  int32_t position = 0;  // 1-based, in the order of FOLDER's listing; 0: not in FOLDER
  std::string mission;
  MissionEnd end;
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

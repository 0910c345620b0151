#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/report.h"

namespace vastrel::cli {

// A JSON string, quotes included, for bytes. Well-formed UTF-8 stays as it is (only '"', '\\'
// and the control characters are escaped). Names are bytes, though, and need not be UTF-8: each
// byte that is no part of a well-formed UTF-8 sequence (an encoded surrogate or an overlong form
// counts as such) becomes "\udcXX", XX being the byte. No well-formed text gives that escape, so
// a reader gets the bytes back exactly: Python does with
// json.loads(line)["mission"].encode("utf-8", "surrogateescape").
std::string JsonString(std::string_view bytes);

// The JSON records, version 1, one a line: a header (RunHeader), one per mission in mission
// order, and a summary. Every record has "record": "header", "mission" or "summary". The
// README lists every field.
inline constexpr int kJsonVersion = 1;

// What the header says of the run.
struct RunHeader {
  std::string vastrel_version;
  std::string folder, output, work_dir;      // full, ending with the separator
  std::optional<std::pair<int, int>> shard;  // K, N
  std::string option;                        // "use", "ignore", "ask"
  int jobs = 1;
  std::string replace;  // "ask", "yes", "no"
  std::optional<std::string> files_from;
  bool incremental = false;
};
std::string HeaderJson(const RunHeader& header);

// {"record":"mission","position":1,"mission":"Raid","result":"written","cellgroups":
// "cellgroups_raid.dat","sha256":"...","cells":3,"seconds":0.012,"reports":[{"title":"...",
// "text":"...","answer":"No"}]} ("answer" for a question only; null where there is none).
std::string MissionJson(const MissionRecord& record);

// {"record":"summary","missions":5,"written":4,"kept":1,"current":0,"failed":0,
// "not_processed":0,"exit_code":0,"seconds":1.5,"reports":[...]}: the reports are the run's own,
// outside any mission.
std::string SummaryJson(const std::vector<MissionRecord>& records,
                        const std::vector<Report>& run_reports, int exit_code, double seconds);

// "written", "kept", "current", "failed", "not_processed".
const char* ResultName(Result result);

}  // namespace vastrel::cli

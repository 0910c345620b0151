#pragma once

#include <string>
#include <string_view>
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

// One line each: {"position":1,"mission":"Raid","result":"written","cellgroups":
// "cellgroups_raid.dat","cells":3,"reports":[{"title":"...","text":"...","answer":"No"}]}
// ("answer" for a question only; "cellgroups" and "cells" null where there is none).
std::string MissionJson(const MissionRecord& record);

// {"summary":{"missions":5,"written":4,"kept":1,"failed":0,"not processed":0,"exit code":0,
// "reports":[...]}}: the reports are the run's own, outside any mission.
std::string SummaryJson(const std::vector<MissionRecord>& records,
                        const std::vector<Report>& run_reports, int exit_code);

// "written", "kept", "failed", "not processed".
const char* ResultName(Result result);

}  // namespace vastrel::cli

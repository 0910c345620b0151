/*
 * Builds the run's JSON records by joining text, without a JSON library. Free text such as names,
 * paths and reports goes through JsonString, while numbers, booleans and the fixed result names
 * are put in directly. Newlines inside text are escaped and the records end without one, so each
 * record is a single line and the line end is left to the caller.
 */
#include "app/cli/json.h"

#include <cstdio>

#include "base/utf8.h"

namespace vastrel::cli {
namespace {

void AppendEscape(unsigned value, std::string* out) {
  // Six characters and the terminator fit as long as the value has at most four hex digits; the
  // largest one passed in is 0xDCFF.
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", value);
  out->append(escape);
}

void AppendAscii(char c, std::string* out) {
  switch (c) {
    case '"':
      out->append("\\\"");
      return;
    case '\\':
      out->append("\\\\");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        AppendEscape(static_cast<unsigned char>(c), out);
      } else {
        out->push_back(c);
      }
  }
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  // Room for the quotes and for text without escapes; escapes make the string grow further.
  out.reserve(bytes.size() + 2);
  for (size_t i = 0; i < bytes.size();) {
    char32_t point = 0;
    const size_t length = Utf8SequenceAt(bytes.substr(i), &point);
    if (length == 0) {
      AppendEscape(0xDC00 + static_cast<unsigned char>(bytes[i]), &out);
      ++i;
    } else if (length == 1) {
      AppendAscii(bytes[i++], &out);
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  out.push_back('"');
  return out;
}

namespace {

std::string ReportsJson(const std::vector<Report>& reports) {
  std::string out = "[";
  for (const Report& report : reports) {
    // The text is longer than "[" only once an object has been added, so commas fall between
    // objects and an empty list gives "[]".
    if (out.size() > 1) out += ",";
    out += "{\"title\":" + JsonString(report.title) + ",\"text\":" + JsonString(report.text);
    if (!report.answer.empty()) out += ",\"answer\":" + JsonString(report.answer);
    out += "}";
  }
  return out + "]";
}

}  // namespace

const char* ResultName(Result result) {
  switch (result) {
    case Result::kWritten:
      return "written";
    case Result::kKept:
      return "kept";
    case Result::kCurrent:
      return "current";
    case Result::kFailed:
      return "failed";
    // Leaves the switch for the return below, which also covers a value outside the listed ones.
    case Result::kNotProcessed:
      break;
  }
  return "not_processed";
}

namespace {

// Empty text stands for "none" here and gives a bare null, where JsonString would give a pair of
// quotes.
std::string OrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// Always three decimals: 1.5 gives "1.500" and 0.0124 gives "0.012".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

std::string HeaderJson(const RunHeader& header) {
  // The pair (2, 5) gives {"index":2,"count":5}; a run without a shard gives null.
  const std::string shard = header.shard
                                ? "{\"index\":" + std::to_string(header.shard->first) +
                                      ",\"count\":" + std::to_string(header.shard->second) + "}"
                                : "null";
  // A files_from that is present but empty is written as an empty string, and only an absent one
  // as null.
  return "{\"record\":\"header\",\"json_version\":" + std::to_string(kJsonVersion) +
         ",\"vastrel_version\":" + JsonString(header.vastrel_version) +
         ",\"folder\":" + JsonString(header.folder) + ",\"output\":" + JsonString(header.output) +
         ",\"work_dir\":" + JsonString(header.work_dir) + ",\"shard\":" + shard +
         ",\"options\":{\"option\":" + JsonString(header.option) +
         ",\"jobs\":" + std::to_string(header.jobs) + ",\"replace\":" + JsonString(header.replace) +
         ",\"files_from\":" + (header.files_from ? JsonString(*header.files_from) : "null") +
         ",\"incremental\":" + (header.incremental ? "true" : "false") + "}}";
}

std::string MissionJson(const MissionRecord& record) {
  const MissionEnd& end = record.end;
  // Positions count from 1, so zero or less is written as null. Cells are null only when unset,
  // which keeps a count of 0 apart from no count.
  return "{\"record\":\"mission\",\"position\":" +
         (record.position > 0 ? std::to_string(record.position) : "null") +
         ",\"mission\":" + JsonString(record.mission) + ",\"result\":\"" + ResultName(end.result) +
         "\",\"cellgroups\":" + OrNull(end.cellgroups) + ",\"sha256\":" + OrNull(end.sha256) +
         ",\"cells\":" + (end.cells ? std::to_string(*end.cells) : "null") +
         ",\"seconds\":" + Seconds(end.seconds) + ",\"reports\":" + ReportsJson(record.reports) +
         "}";
}

std::string SummaryJson(const std::vector<MissionRecord>& records,
                        const std::vector<Report>& run_reports, int exit_code, double seconds) {
  // Indexed by the Result's numeric value, so kResultKinds must be greater than the largest of
  // them.
  int counts[kResultKinds] = {};
  for (const MissionRecord& record : records) ++counts[static_cast<int>(record.end.result)];
  std::string out = "{\"record\":\"summary\",\"missions\":" + std::to_string(records.size());
  // A result that never occurred still gets its key, with 0. A new Result has to be added to this
  // list too, or its missions count in "missions" but under no key of their own.
  for (const Result result : {Result::kWritten, Result::kKept, Result::kCurrent, Result::kFailed,
                              Result::kNotProcessed}) {
    out += ",\"" + std::string(ResultName(result)) +
           "\":" + std::to_string(counts[static_cast<int>(result)]);
  }
  return out + ",\"exit_code\":" + std::to_string(exit_code) + ",\"seconds\":" + Seconds(seconds) +
         ",\"reports\":" + ReportsJson(run_reports) + "}";
}

}  // namespace vastrel::cli

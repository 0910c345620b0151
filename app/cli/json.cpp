#include "app/cli/json.h"

#include <cstdio>

#include "base/utf8.h"

namespace vastrel::cli {
namespace {

void AppendEscape(unsigned value, std::string* out) {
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
    case Result::kFailed:
      return "failed";
    case Result::kNotProcessed:
      break;
  }
  return "not processed";
}

std::string MissionJson(const MissionRecord& record) {
  return "{\"position\":" + std::to_string(record.position) +
         ",\"mission\":" + JsonString(record.mission) + ",\"result\":\"" +
         ResultName(record.result) + "\",\"cellgroups\":" +
         (record.cellgroups.empty() ? "null" : JsonString(record.cellgroups)) +
         ",\"cells\":" + (record.cells ? std::to_string(*record.cells) : "null") +
         ",\"reports\":" + ReportsJson(record.reports) + "}";
}

std::string SummaryJson(const std::vector<MissionRecord>& records,
                        const std::vector<Report>& run_reports, int exit_code) {
  int counts[4] = {};
  for (const MissionRecord& record : records) ++counts[static_cast<int>(record.result)];
  std::string out = "{\"summary\":{\"missions\":" + std::to_string(records.size());
  for (const Result result :
       {Result::kWritten, Result::kKept, Result::kFailed, Result::kNotProcessed}) {
    out += ",\"" + std::string(ResultName(result)) +
           "\":" + std::to_string(counts[static_cast<int>(result)]);
  }
  return out + ",\"exit code\":" + std::to_string(exit_code) +
         ",\"reports\":" + ReportsJson(run_reports) + "}}";
}

}  // namespace vastrel::cli

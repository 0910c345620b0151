#include "app/cli/report.h"

#include <cstdio>

namespace vastrel::cli {

std::string BoxLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lines.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back('\n');
  }
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ReportText(const Report& report) {
  std::string shown = report.title + ": " + report.text;
  if (!report.answer.empty()) shown += " " + report.answer;
  return Visible(shown);
}

}  // namespace vastrel::cli

#include "app/cli/report.h"

#include <cstdio>

#include "base/utf8.h"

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

namespace {

void AppendEscaped(std::string_view bytes, std::string* out) {
  for (const char c : bytes) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
    *out += escape;
  }
}

}  // namespace

// C0 controls, DEL and C1 controls (U+0080 to U+009F in UTF-8, and a lone byte 0x80 to 0x9F,
// which a terminal in an 8-bit mode takes for one: 0x9B starts a control sequence) are escaped.
std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    char32_t point = 0;
    const size_t length = byte < 0x80 ? 1 : Utf8SequenceAt(text.substr(at), &point);
    const std::string_view piece = text.substr(at, length == 0 ? 1 : length);
    const bool c0 = byte < 0x20 && byte != '\n' && byte != '\t';
    const bool c1 = length == 0 ? byte >= 0x80 && byte <= 0x9F : point >= 0x80 && point <= 0x9F;
    if (c0 || byte == 0x7f || c1) {
      AppendEscaped(piece, &out);
    } else {
      out.append(piece);
    }
    at += piece.size();
  }
  return out;
}

std::string ReportText(const Report& report) {
  std::string shown = report.title + ": " + report.text;
  if (!report.answer.empty()) shown += " " + report.answer;
  return Visible(shown);
}

}  // namespace vastrel::cli

// The dump parser on arbitrary bytes: no crash, a table that makes a well-formed file, the cells
// that the rules give, and the same result whether the dump comes whole or in pieces.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dump_parser.h"
#include "platform/files.h"

namespace {

using vastrel::CellTable;
using vastrel::Status;

void Check(bool condition, const char* what) {
  if (condition) return;
  __builtin_printf("invariant broken: %s\n", what);
  std::abort();
}

// What makes the cellgroups file well formed whatever the dump: its tests show that each
// qualifying cell gets one line, and here no name may bring a line end of its own.
void CheckTable(const CellTable& table) {
  Check(table.rows.size() <= static_cast<size_t>(vastrel::kMaxCells), "at most 32767 cells");
  for (const vastrel::CellRecord& row : table.rows) {
    Check(row.target_name.find("\r\n") == std::string_view::npos, "a name is inside one line");
  }
}

// The rules as written, a line at a time, for comparison with the streaming parser. Numbers are
// read with the parser's own ReadRoundedNumber; everything around it is done here again.
struct Reference {
  int code = 0;
  std::vector<vastrel::CellRecord> rows;
};

std::vector<std::string_view> SplitLines(std::string_view dump) {
  std::vector<std::string_view> lines{""};
  for (size_t crlf; (crlf = dump.find("\r\n")) != std::string_view::npos;) {
    lines.push_back(dump.substr(0, crlf));
    dump.remove_prefix(crlf + 2);
  }
  if (!dump.empty()) lines.push_back(dump);
  return lines;
}

int64_t FieldCount(std::string_view line) {
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) return 0;
  std::string_view piece = line.substr(comma + 1);
  piece = piece.substr(0, piece.find(','));
  std::string kept;
  for (size_t at; (at = piece.find("fields: ")) != std::string_view::npos;) {
    kept.append(piece.substr(0, at));
    piece.remove_prefix(at + 8);
  }
  kept.append(piece);
  return vastrel::ReadRoundedNumber(kept);
}

std::string_view Quoted(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  const size_t close = line.find('"', open + 1);
  return line.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
}

bool HoldsLowered(std::string_view line, std::string_view text) {
  return vastrel::AsciiLower(line).find(text) != std::string::npos;
}

Reference Rules(std::string_view dump) {
  const std::vector<std::string_view> lines = SplitLines(dump);
  Reference out;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find("classname -> \"cell") == std::string_view::npos) continue;
    if (out.rows.size() == static_cast<size_t>(vastrel::kMaxCells)) return {6, {}};
    out.rows.push_back({i, FieldCount(lines[i - 1]), {}, {}});
  }
  std::vector<char> target(lines.size()), levels(lines.size());
  for (size_t i = 1; i < lines.size(); ++i) {
    target[i] = HoldsLowered(lines[i], " targetname ->");
    levels[i] = HoldsLowered(lines[i], " multilevels ->");
  }
  for (vastrel::CellRecord& row : out.rows) {
    const int64_t count = row.field_count;
    if (count < -32768 || count > 32767) return {6, {}};
    for (int64_t j = 1; j <= count; ++j) {
      const size_t line = row.line_number + static_cast<size_t>(j);
      if (line >= lines.size()) return {9, {}};
      if (target[line]) row.target_name = Quoted(lines[line]);
      if (levels[line]) row.multi_levels = Quoted(lines[line]);
    }
    if (count == 32767) return {6, {}};
  }
  return out;
}

// The lines that hold the cell marker, as the cell scan counts them.
int64_t MarkerLines(std::string_view dump) {
  int64_t lines = 0;
  for (const std::string_view line : SplitLines(dump)) {
    lines += line.find("classname -> \"cell") != std::string_view::npos;
  }
  return lines;
}

// The pieces' sizes come from the dump's own bytes, so a crash reproduces from its input alone.
// On the way: a parser that says it has failed ends in overflow; the rows it calls final are
// the rows of the end; the first look's count is never above the cell scan's.
Status ParseInPieces(std::string_view dump, CellTable* table) {
  const int64_t marker_lines = MarkerLines(dump);
  std::seed_seq seed(dump.begin(), dump.end());
  std::minstd_rand random(seed);
  vastrel::DumpParser parser;
  vastrel::CellCounter counter;
  bool failed = false;
  std::vector<vastrel::CellRecord> final_rows;
  std::vector<std::string> final_names;  // the final rows' values, which may not outlive the parser
  while (!dump.empty()) {
    const size_t largest = random() % 4 == 0 ? 1 : 64;
    const size_t size = std::min(dump.size(), 1 + random() % largest);
    parser.Feed(dump.substr(0, size));
    counter.Feed(dump.substr(0, size));
    dump.remove_prefix(size);
    failed |= parser.failed();
    for (size_t row = final_rows.size(); !parser.failed() && row < parser.final_rows(); ++row) {
      final_rows.push_back(parser.rows()[row]);
      final_names.emplace_back(final_rows.back().target_name);
      final_names.emplace_back(final_rows.back().multi_levels);
    }
  }
  const Status status = parser.Finish(table);
  Check(!failed || status.code() == 6, "a parser that said it failed ends in overflow");
  Check(counter.lines() <= marker_lines, "the first look counts no more cells than the cell scan");
  for (size_t row = 0; status.ok() && row < final_rows.size(); ++row) {
    Check(table->rows[row].line_number == final_rows[row].line_number &&
              table->rows[row].target_name == final_names[2 * row] &&
              table->rows[row].multi_levels == final_names[2 * row + 1],
          "a final row does not change");
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view dump(reinterpret_cast<const char*>(data), size);
  CellTable whole;
  vastrel::DumpParser parser;
  parser.Feed(dump);
  const Status status = parser.Finish(&whole);
  Check(status.ok() || status.code() == 6 || status.code() == 9, "only errors 6 and 9");
  if (status.ok()) CheckTable(whole);
  const Reference rules = Rules(dump);
  Check(status.code() == rules.code, "the rules give the same outcome");
  if (status.ok()) Check(whole.rows == rules.rows, "the rules give the same cells");

  vastrel::CellCounter counter;
  counter.Feed(dump);
  Check(counter.lines() == MarkerLines(dump), "the first look counts the lines with a marker");

  CellTable pieces;
  const Status pieces_status = ParseInPieces(dump, &pieces);
  Check(pieces_status.code() == status.code(), "pieces give the same outcome");
  if (status.ok()) Check(pieces.rows == whole.rows, "pieces give the same cells");
  return 0;
}

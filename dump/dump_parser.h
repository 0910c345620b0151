#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <queue>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

// The mission dump as the describer writes it, turned into cell records. Pure: bytes in, table
// out, no file access. The dump is fed in pieces of any size, so that it never has to be held in
// memory whole: only the line being cut by a piece boundary is copied.
namespace vastrel {

// One cell entity of the dump.
struct CellRecord {
  uint64_t line_number = 0;       // LineNumber: 1-based line of the class-name line
  int64_t field_count = 0;        // FieldCount, rounded halves to even; far out of range stays so
  std::string_view target_name;   // TargetName, in the dump's own case
  std::string_view multi_levels;  // MultiLevels
  bool operator==(const CellRecord&) const = default;
};

// The cells in dump order (rows 1..CellCount of the table are rows 0..CellCount-1 here). The
// names live in `values`, shared by every row that took the same field line: many cells whose
// field counts overlap can name one huge line without copying it once per cell.
struct CellTable {
  std::vector<CellRecord> rows;
  std::deque<std::string> values;  // a deque keeps the views of `rows` valid as it grows

  CellTable() = default;
  CellTable(CellTable&&) = default;
  CellTable& operator=(CellTable&&) = default;
};

inline constexpr int64_t kMaxCells = 32767;  // CellCount is 16 bits wide

Status OverflowError();        // 6
Status SubscriptOutOfRange();  // 9

// Reads a number as the dump's field counts are read: blanks, TABs and LFs are ignored wherever
// they stand, then an optional sign, digits and at most one '.' are taken up to the first other
// character; text that starts otherwise gives 0. No exponent, hexadecimal or octal forms: the
// describer writes plain decimals, and "1e3" or "0x10" must not turn into large counts. The
// value is rounded exactly (halves to even) on the decimal digits, never through a double.
int64_t ReadRoundedNumber(std::string_view text);

// The field count carried by the line before a class-name line: its second comma piece, with
// every "fields: " removed, read as a number. No comma gives 0.
int64_t ReadFieldCount(std::string_view line);

// For one search text: which matching field line each cell takes. A cell takes the last matching
// line within its field lines, so a cell is settled as soon as a match past its last field line
// shows up (or at the end); open cells wait in a heap ordered by their last field line. Each
// matching line is looked at once, whatever the field counts.
class LastMatch {
 public:
  explicit LastMatch(std::string_view CellRecord::*field) : field_(field) {}
  // Row `row`'s field lines run from its class-name line + 1 to `last_line`.
  void Open(uint32_t row, uint64_t last_line);
  // A field line carrying `value`; lines come in increasing order.
  void Match(uint64_t line, std::string_view value, CellTable& table);
  // The buffer that the latest value points into is about to be reused.
  void Keep(CellTable& table);
  // End of the dump: every open cell takes the latest match.
  void Close(CellTable& table);

 private:
  void Settle(uint32_t row, CellTable& table);
  void Own(CellTable& table);

  using Entry = std::pair<uint64_t, uint32_t>;  // last field line, row
  std::string_view CellRecord::*field_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open_;
  uint64_t latest_line_ = 0;  // 0: no match yet
  std::string_view latest_;
  bool latest_owned_ = false;
};

// Feed the dump in order, then Finish. After a failure the rest of the dump is ignored.
class DumpParser {
 public:
  DumpParser();
  void Feed(std::string_view piece);
  // The table, or the failure (6 or 9) that the first failing cell raises.
  Status Finish(CellTable* table);

 private:
  void ScanLines(std::string_view text, bool ends_open);
  void TakeLine(std::string_view text, size_t start, size_t end, size_t first, uint64_t line);
  void AddCell(std::string_view text, size_t line_start, uint64_t line);
  Status CheckFieldLines(const CellRecord& row) const;

  std::string carry_;           // a line that the last piece cut, without its end yet
  uint64_t lines_ = 0;          // lines scanned so far
  int64_t previous_count_ = 0;  // field count of the last line scanned (slot 0 gives 0)
  CellTable table_;
  LastMatch target_names_;
  LastMatch multi_levels_;
  Status status_;
};

// The whole dump at once.
Status ParseDump(std::string_view dump, CellTable* table);

}  // namespace vastrel

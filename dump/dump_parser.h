#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "dump/line_scan.h"

// The mission dump as the describer writes it, turned into cell records. Pure: bytes in, table
// out, no file access. The dump is fed in pieces of any size, so that it never has to be held in
// memory whole; of a line that a piece boundary cuts only what can matter is kept (its last
// bytes, its field count so far, its value when some cell's field lines reach it).
namespace vastrel {

// One cell entity of the dump.
struct CellRecord {
  uint64_t line_number = 0;       // LineNumber: 1-based line of the class-name line
  int64_t field_count = 0;        // FieldCount, rounded halves to even; far out of range stays so
  std::string_view target_name;   // TargetName, in the dump's own case
  std::string_view multi_levels;  // MultiLevels
  bool operator==(const CellRecord&) const = default;
};

// Bytes that grow in place where the allocator can (realloc moves the pages of a large block
// instead of copying them), so that a value running over many pieces is never held twice.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::string_view text) { Append(text); }
  Bytes(Bytes&& other) noexcept { *this = std::move(other); }
  Bytes& operator=(Bytes&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  void Append(std::string_view text);  // std::bad_alloc when memory runs out
  void PopBack() { --size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The cells in dump order (rows 1..CellCount of the table are rows 0..CellCount-1 here). The
// names live in `values`, shared by every row that took the same field line: many cells whose
// field counts overlap can name one huge line without copying it once per cell.
struct CellTable {
  std::vector<CellRecord> rows;
  std::deque<Bytes> values;  // a deque keeps the views of `rows` valid as it grows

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

// Reads a field count as ReadFieldCount does, from text that comes in pieces: a line cut by a
// piece boundary is never copied whole.
class FieldCountReader {
 public:
  void Feed(std::string_view text);
  int64_t Count() const { return comma_ ? number_.Rounded() : 0; }

  // A number read a character at a time: sign, digits, point, digits.
  class NumberReader {
   public:
    bool Take(char c);  // false once the number has ended: later characters cannot change it
    int64_t Rounded() const;

   private:
    bool Digit(int digit);

    enum State { kStart, kWhole, kFraction } state_ = kStart;
    bool negative_ = false;
    int64_t whole_ = 0;
    int first_decimal_ = 0;
    bool decimals_ = false;
    bool later_decimals_ = false;
  };

 private:
  bool comma_ = false;  // past the first comma
  bool done_ = false;   // the count is complete
  size_t label_ = 0;    // characters of "fields: " matched so far
  NumberReader number_;
};

// For one search text: which matching field line each cell takes. A cell takes the last matching
// line within its field lines, so a cell is settled as soon as a match past its last field line
// shows up (or at the end); open cells wait in a heap ordered by their last field line. Each
// matching line is looked at once, whatever the field counts.
class LastMatch {
 public:
  explicit LastMatch(std::string_view CellRecord::*field) : field_(field) {}
  // Row `row`'s field lines run from its class-name line + 1 to `last_line`.
  void Open(uint32_t row, uint64_t last_line);
  // A field line carrying `value`; lines come in increasing order. An `owned` value lives in the
  // table already.
  void Match(uint64_t line, std::string_view value, bool owned, CellTable& table);
  // The buffer that the latest value points into is about to be reused; `lines` lines are whole.
  void Keep(uint64_t lines, CellTable& table);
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

// Feed the dump in order, then Finish. Once the dump can no longer yield a table (failed()), the
// rest of it is ignored and need not be read. One pass over the bytes: only lines that hold a
// search text are looked at, and of those only the ones that can matter (a cell's class-name
// line, a field line within some cell's reach) are read.
class DumpParser {
 public:
  DumpParser();
  void Feed(std::string_view piece);
  // True as soon as the outcome is a failure whatever the rest of the dump holds: a 32768th cell,
  // or a count out of range once every cell before it has its field lines.
  bool failed() const { return !status_.ok(); }
  // The rows so far, of which the first final_rows() will not change any more. They never move:
  // room for every cell there can be is taken with the first.
  const CellRecord* rows() const { return table_.rows.data(); }
  size_t final_rows() const { return final_rows_; }
  // The table, or the failure (6 or 9) that the first failing cell raises.
  Status Finish(CellTable* table);

 private:
  // Where the lines of the piece being scanned begin: the first line that starts in it, and the
  // field count of the line before that one.
  struct Piece {
    std::string_view text;
    size_t first_line;
    int64_t count_before_first;
  };

  size_t ContinueOpenLine(std::string_view piece);
  void EndOpenLine();
  void StitchedWords(std::string_view piece);
  void ScanLines(const Piece& piece);
  size_t Walk(const Piece& piece, const ScanStop& stop, bool values, size_t& line_start);
  void EndLine(const Piece& piece, size_t line_start);
  void OpenLine(const Piece& piece, size_t line_start);
  void KeepQuoted(std::string_view part);
  static int64_t CountBefore(const Piece& piece, size_t line_start);
  void TakeLine(uint8_t words, std::string_view value, bool owned, int64_t count_before);
  uint64_t CellReach(int64_t count) const;
  void AddCell(int64_t count);
  void FailOnceReached(uint64_t lines);
  void FindFinalRows();
  Status CheckFieldLines(const CellRecord& row) const;

  uint64_t lines_ = 0;        // line ends passed so far; the current line is lines_ + 1
  uint8_t words_ = 0;         // search texts found so far on the current line
  uint64_t reach_ = 0;        // the last field line of any cell so far
  int64_t count_before_ = 0;  // field count of the line before the current one (slot 0: 0)
  // The first cell whose count fails it: the dump fails with overflow once it has this many lines
  // (the field lines of every cell before it, and its own for a count of 32767); 0: none yet.
  uint64_t overflow_at_ = 0;
  size_t final_rows_ = 0;
  // The current line when it began in an earlier piece: what is kept of it.
  bool open_ = false;
  bool open_in_reach_ = false;  // some cell's field lines take it: its value may matter
  int open_quotes_ = 0;         // double quotes seen on it, up to 2
  Bytes open_value_;            // the text after its first double quote, so far
  std::string tail_;            // its last bytes, for search texts cut by a piece boundary
  FieldCountReader open_count_;
  CellTable table_;
  LastMatch target_names_;
  LastMatch multi_levels_;
  Status status_;
};

// Counts the lines that hold the cell marker, as the cell scan does, and nothing else: a cheap
// first look that tells early when a dump holds one cell too many. Fed in order; a marker or a
// CR LF that a boundary cuts is not seen, so the count is never above the parser's.
class CellCounter {
 public:
  void Feed(std::string_view text);
  int64_t lines() const { return lines_; }

 private:
  int64_t lines_ = 0;
  bool counted_ = false;  // the current line holds a counted marker
};

}  // namespace vastrel

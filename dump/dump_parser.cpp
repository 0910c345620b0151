#include "dump/dump_parser.h"

#include <algorithm>

#include "dump/line_scan.h"
#include "platform/files.h"

namespace vastrel {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCellMarker = "classname -> \"cell";
constexpr std::string_view kTargetName = " targetname ->";
constexpr std::string_view kMultiLevels = " multilevels ->";
constexpr std::string_view kFieldsLabel = "fields: ";
// Where the '>' of "->" stands in the marker, the place where the scan stops.
constexpr size_t kMarkerArrow = 11;
constexpr int64_t kLargest = 32767;
constexpr int64_t kSmallest = -32768;
// Integer parts are capped here: far outside 16 bits, and safe from int64 overflow.
constexpr int64_t kCap = 1'000'000'000'000;

// Reading a number one character at a time: sign, digits, point, digits.
class NumberReader {
 public:
  // False once the number has ended: later characters cannot change it.
  bool Take(char c) {
    if (c == ' ' || c == '\t' || c == '\n') return true;
    if (c >= '0' && c <= '9') return Digit(c - '0');
    if ((c == '+' || c == '-') && state_ == kStart) {
      negative_ = c == '-';
      state_ = kWhole;
      return true;
    }
    if (c == '.' && state_ != kFraction) {
      state_ = kFraction;
      return true;
    }
    return false;
  }

  int64_t Rounded() const {
    const bool above_half = first_decimal_ > 5 || (first_decimal_ == 5 && later_decimals_);
    const bool half = first_decimal_ == 5 && !later_decimals_;
    const int64_t magnitude = whole_ + ((above_half || (half && whole_ % 2 == 1)) ? 1 : 0);
    return negative_ ? -magnitude : magnitude;
  }

 private:
  bool Digit(int digit) {
    if (state_ != kFraction) {
      state_ = kWhole;
      whole_ = std::min(whole_ * 10 + digit, kCap);
    } else if (!decimals_) {
      decimals_ = true;
      first_decimal_ = digit;
    } else {
      later_decimals_ |= digit != 0;
    }
    return true;
  }

  enum State { kStart, kWhole, kFraction } state_ = kStart;
  bool negative_ = false;
  int64_t whole_ = 0;
  int first_decimal_ = 0;
  bool decimals_ = false;
  bool later_decimals_ = false;
};

// The text between the line's first and second double quote; the rest after a lone one.
std::string_view QuotedValue(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  const size_t close = line.find('"', open + 1);
  return line.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
}

// Whether text[start, end) holds `word` ending at the candidate `at` (its '>').
bool WordEndsAt(std::string_view text, size_t start, size_t at, std::string_view word) {
  return at + 1 >= start + word.size() &&
         EqualsIgnoreAsciiCase(text.substr(at + 1 - word.size(), word.size()), word);
}

bool MarkerAt(std::string_view text, size_t start, size_t end, size_t at) {
  return at >= start + kMarkerArrow && at - kMarkerArrow + kCellMarker.size() <= end &&
         text.compare(at - kMarkerArrow, kCellMarker.size(), kCellMarker) == 0;
}

// The next candidate in text[from, end), where no line ends: few lines hold more than one.
size_t NextCandidate(std::string_view text, size_t from, size_t end) {
  const std::string_view line(text.data(), end);
  for (size_t at = line.find('>', from); at != std::string_view::npos;
       at = line.find('>', at + 1)) {
    if (IsCandidate(text.data(), at)) return at;
  }
  return end;
}

// The line that ends with the CR LF just before `next_start`. The CR LF before that line has its
// CR at next_start - 4 or earlier.
std::string_view LineBefore(std::string_view text, size_t next_start) {
  const size_t crlf = next_start < 4 ? std::string_view::npos : text.rfind(kCrLf, next_start - 4);
  const size_t start = crlf == std::string_view::npos ? 0 : crlf + 2;
  return text.substr(start, next_start - 2 - start);
}

}  // namespace

Status OverflowError() { return Status::Error(6, "Overflow"); }
Status SubscriptOutOfRange() { return Status::Error(9, "Subscript out of range"); }

int64_t ReadRoundedNumber(std::string_view text) {
  NumberReader reader;
  for (const char c : text) {
    if (!reader.Take(c)) break;
  }
  return reader.Rounded();
}

int64_t ReadFieldCount(std::string_view line) {
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) return 0;
  std::string_view piece = line.substr(comma + 1);
  piece = piece.substr(0, piece.find(','));
  NumberReader reader;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece.compare(i, kFieldsLabel.size(), kFieldsLabel) == 0) {
      i += kFieldsLabel.size() - 1;  // removed; the text after it is read on
    } else if (!reader.Take(piece[i])) {
      break;
    }
  }
  return reader.Rounded();
}

void LastMatch::Open(uint32_t row, uint64_t last_line) { open_.push({last_line, row}); }

void LastMatch::Match(uint64_t line, std::string_view value, CellTable& table) {
  while (!open_.empty() && open_.top().first < line) {
    Settle(open_.top().second, table);
    open_.pop();
  }
  latest_line_ = line;
  latest_ = value;
  latest_owned_ = false;
}

void LastMatch::Keep(CellTable& table) {
  if (open_.empty()) {
    // Cells still to come stand on later lines and cannot take it.
    latest_line_ = 0;
    latest_ = {};
  } else if (latest_line_ != 0) {
    Own(table);
  }
}

void LastMatch::Close(CellTable& table) {
  for (; !open_.empty(); open_.pop()) Settle(open_.top().second, table);
}

void LastMatch::Settle(uint32_t row, CellTable& table) {
  CellRecord& record = table.rows[row];
  if (latest_line_ <= record.line_number) return;  // no match among its field lines
  Own(table);
  record.*field_ = latest_;
}

void LastMatch::Own(CellTable& table) {
  if (latest_owned_) return;
  latest_ = table.values.emplace_back(latest_);
  latest_owned_ = true;
}

DumpParser::DumpParser()
    : target_names_(&CellRecord::target_name), multi_levels_(&CellRecord::multi_levels) {}

void DumpParser::Feed(std::string_view piece) {
  if (!status_.ok() || piece.empty()) return;
  if (!carry_.empty()) {
    size_t end = 1;
    if (carry_.back() != '\r' || piece.front() != '\n') {
      const size_t crlf = piece.find(kCrLf);
      if (crlf == std::string_view::npos) {
        carry_.append(piece);
        return;
      }
      end = crlf + 2;
    }
    carry_.append(piece.substr(0, end));
    ScanLines(carry_, false);
    carry_.clear();
    if (carry_.capacity() > (size_t{1} << 20)) carry_.shrink_to_fit();  // after a huge line
    piece.remove_prefix(end);
  }
  const size_t last = piece.rfind(kCrLf);
  const size_t whole_lines = last == std::string_view::npos ? 0 : last + 2;
  if (whole_lines > 0) ScanLines(piece.substr(0, whole_lines), false);
  carry_.assign(piece.substr(whole_lines));
}

// `text` holds whole lines, each ending with CR LF, except with `ends_open`: then it is the dump's
// last line, which has no CR LF.
void DumpParser::ScanLines(std::string_view text, bool ends_open) {
  size_t pos = 0, line_start = 0;
  uint64_t line = lines_ + 1;
  while (status_.ok()) {
    const ScanStop stop = FindCandidate(text, pos, text.size());
    line += stop.line_ends;
    if (stop.at == text.size()) break;
    if (stop.line_ends > 0) line_start = text.rfind(kCrLf, stop.at - 2) + 2;
    const size_t crlf = text.find(kCrLf, stop.at);
    const size_t end = crlf == std::string_view::npos ? text.size() : crlf;
    TakeLine(text, line_start, end, stop.at, line);
    if (end == text.size()) break;
    pos = line_start = end + 2;
    ++line;
  }
  if (ends_open) {
    lines_ += 1;
  } else {
    lines_ = line - 1;
    previous_count_ = ReadFieldCount(LineBefore(text, text.size()));
  }
  target_names_.Keep(table_);
  multi_levels_.Keep(table_);
}

void DumpParser::TakeLine(std::string_view text, size_t start, size_t end, size_t first,
                          uint64_t line) {
  bool cell = false, target = false, levels = false;
  for (size_t at = first; at < end;) {
    cell = cell || MarkerAt(text, start, end, at);
    target = target || WordEndsAt(text, start, at, kTargetName);
    levels = levels || WordEndsAt(text, start, at, kMultiLevels);
    if (cell && target && levels) break;
    at = NextCandidate(text, at + 1, end);
  }
  const std::string_view whole = text.substr(start, end - start);
  if (target) target_names_.Match(line, QuotedValue(whole), table_);
  if (levels) multi_levels_.Match(line, QuotedValue(whole), table_);
  if (cell) AddCell(text, start, line);
}

void DumpParser::AddCell(std::string_view text, size_t line_start, uint64_t line) {
  if (static_cast<int64_t>(table_.rows.size()) == kMaxCells) {
    status_ = OverflowError();
    return;
  }
  const int64_t count =
      line_start == 0 ? previous_count_ : ReadFieldCount(LineBefore(text, line_start));
  const auto row = static_cast<uint32_t>(table_.rows.size());
  table_.rows.push_back({line, count, {}, {}});
  // Counts that fail anyway are not followed.
  if (count >= 1 && count < kLargest) {
    target_names_.Open(row, line + static_cast<uint64_t>(count));
    multi_levels_.Open(row, line + static_cast<uint64_t>(count));
  }
}

// The 16-bit count, then its field lines, as the rows are walked in order.
Status DumpParser::CheckFieldLines(const CellRecord& row) const {
  const int64_t count = row.field_count;
  if (count < kSmallest || count > kLargest) return OverflowError();
  if (count >= 1 && row.line_number + static_cast<uint64_t>(count) > lines_) {
    return SubscriptOutOfRange();
  }
  // The 16-bit loop counter steps past 32767 after its last pass.
  if (count == kLargest) return OverflowError();
  return Status::Ok();
}

Status DumpParser::Finish(CellTable* table) {
  if (status_.ok() && !carry_.empty()) ScanLines(carry_, true);
  if (!status_.ok()) return status_;
  target_names_.Close(table_);
  multi_levels_.Close(table_);
  for (const CellRecord& row : table_.rows) {
    const Status status = CheckFieldLines(row);
    if (!status.ok()) return status;
  }
  *table = std::move(table_);
  table_ = CellTable();
  return Status::Ok();
}

Status ParseDump(std::string_view dump, CellTable* table) {
  DumpParser parser;
  parser.Feed(dump);
  return parser.Finish(table);
}

}  // namespace vastrel

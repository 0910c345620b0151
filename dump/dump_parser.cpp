#include "dump/dump_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "dump/line_scan.h"

namespace vastrel {
namespace {

constexpr std::string_view kCellMarker = "classname -> \"cell";
constexpr std::string_view kTargetName = " targetname ->";
constexpr std::string_view kMultiLevels = " multilevels ->";
constexpr std::string_view kFieldsLabel = "fields: ";
// Where the '>' of "->" stands in the marker, the place where the scan stops.
constexpr size_t kMarkerArrow = 11;
// Bytes kept of a line that a piece boundary cuts: more than any search text but its last byte.
constexpr size_t kTailSize = 24;
constexpr int64_t kLargest = 32767;
constexpr int64_t kSmallest = -32768;
// Integer parts are capped here: far outside 16 bits, and safe from int64 overflow.
constexpr int64_t kCap = 1'000'000'000'000;

enum Words : uint8_t { kCell = 1, kTarget = 2, kLevels = 4, kValue = kTarget | kLevels };

// A search text as up to three overlapping 8-byte chunks, compared a chunk at a time; with
// `fold`, the text's letters may be in either case (the chunks hold lower case).
struct Chunks {
  size_t size = 0, count = 0;
  size_t at[3] = {};
  uint64_t value[3] = {}, fold[3] = {};
};

constexpr Chunks MakeChunks(std::string_view word, bool fold) {
  Chunks chunks;
  chunks.size = word.size();
  const size_t starts[3] = {0, 8, word.size() - 8};
  for (const size_t start : starts) {
    if (start == 8 && word.size() <= 16) continue;
    const size_t k = chunks.count++;
    chunks.at[k] = start;
    for (size_t i = 0; i < 8; ++i) {
      const char c = word[start + i];
      const size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
      chunks.value[k] |= uint64_t{static_cast<unsigned char>(c)} << shift;
      if (fold && c >= 'a' && c <= 'z') chunks.fold[k] |= uint64_t{0x20} << shift;
    }
  }
  return chunks;
}

constexpr Chunks kMarkerChunks = MakeChunks(kCellMarker, false);
constexpr Chunks kTargetChunks = MakeChunks(kTargetName, true);
constexpr Chunks kLevelsChunks = MakeChunks(kMultiLevels, true);

// Whether text[at...] holds the search text, which must fit.
bool HoldsAt(std::string_view text, size_t at, const Chunks& word) {
  if (text.size() - at < word.size) return false;
  for (size_t k = 0; k < word.count; ++k) {
    uint64_t bytes;
    std::memcpy(&bytes, text.data() + at + word.at[k], sizeof bytes);
    if ((bytes | word.fold[k]) != word.value[k]) return false;
  }
  return true;
}

// The search texts whose "->" ends at the candidate `at`, of those that begin before
// `starts_before`; the two that carry values only when `values` is set. The letter 7 bytes back
// tells which one it can be: t(argetname), s(classname) or e (multilevels).
uint8_t WordsAt(std::string_view text, size_t at, bool values,
                size_t starts_before = std::string_view::npos) {
  const auto holds = [&](size_t arrow, const Chunks& word) {
    return at >= arrow && at - arrow < starts_before && HoldsAt(text, at - arrow, word);
  };
  switch (text[at - 7]) {
    case 's':
      return holds(kMarkerArrow, kMarkerChunks) ? kCell : 0;
    case 't':
    case 'T':
      return values && holds(kTargetName.size() - 1, kTargetChunks) ? kTarget : 0;
    case 'e':
    case 'E':
      return values && holds(kMultiLevels.size() - 1, kLevelsChunks) ? kLevels : 0;
    default:
      return 0;
  }
}

// The text between the line's first and second double quote; the rest after a lone one.
std::string_view QuotedValue(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  const size_t close = line.find('"', open + 1);
  return line.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
}

uint64_t Bit(int bit) { return uint64_t{1} << bit; }
// A window holds few line ends; std::popcount would be a library call without a popcnt target.
size_t Count(uint64_t bits) {
  size_t count = 0;
  for (; bits != 0; bits &= bits - 1) ++count;
  return count;
}
// One past the highest bit of `bits` (not 0), as a position in the window at `start`.
size_t PastLast(size_t start, uint64_t bits) {
  return start + kScanWindow - static_cast<size_t>(std::countl_zero(bits));
}

}  // namespace

void Bytes::Append(std::string_view text) {
  if (text.empty()) return;
  if (capacity_ - size_ < text.size()) {
    const size_t capacity = std::max(size_ + text.size(), capacity_ + capacity_ / 2);
    char* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(data_.release());  // realloc has taken it over
    data_.reset(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_.get() + size_, text.data(), text.size());
  size_ += text.size();
}

Status OverflowError() { return Status::Error(6, "Overflow"); }
Status SubscriptOutOfRange() { return Status::Error(9, "Subscript out of range"); }

bool FieldCountReader::NumberReader::Take(char c) {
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

int64_t FieldCountReader::NumberReader::Rounded() const {
  const bool above_half = first_decimal_ > 5 || (first_decimal_ == 5 && later_decimals_);
  const bool half = first_decimal_ == 5 && !later_decimals_;
  const int64_t magnitude = whole_ + ((above_half || (half && whole_ % 2 == 1)) ? 1 : 0);
  return negative_ ? -magnitude : magnitude;
}

bool FieldCountReader::NumberReader::Digit(int digit) {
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

// The second comma piece with every "fields: " removed, read as a number: since 'f' is no part
// of a number, an 'f' that does not begin the label ends the number, and so does the second comma.
void FieldCountReader::Feed(std::string_view text) {
  if (done_) return;
  size_t i = 0;
  if (!comma_) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return;
    comma_ = true;
    i = comma + 1;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (label_ > 0) {
      if (c != kFieldsLabel[label_]) break;
      if (++label_ == kFieldsLabel.size()) label_ = 0;
    } else if (c == 'f') {
      label_ = 1;
    } else if (!number_.Take(c)) {
      break;
    }
  }
  done_ = i < text.size();
}

int64_t ReadRoundedNumber(std::string_view text) {
  FieldCountReader::NumberReader reader;
  for (const char c : text) {
    if (!reader.Take(c)) break;
  }
  return reader.Rounded();
}

int64_t ReadFieldCount(std::string_view line) {
  FieldCountReader reader;
  reader.Feed(line);
  return reader.Count();
}

void LastMatch::Open(uint32_t row, uint64_t last_line) { open_.push({last_line, row}); }

void LastMatch::Match(uint64_t line, std::string_view value, bool owned, CellTable& table) {
  while (!open_.empty() && open_.top().first < line) {
    Settle(open_.top().second, table);
    open_.pop();
  }
  latest_line_ = line;
  latest_ = value;
  latest_owned_ = owned;
}

void LastMatch::Keep(uint64_t lines, CellTable& table) {
  // Cells whose field lines are all past are settled now: their last match is the latest.
  for (; !open_.empty() && open_.top().first <= lines; open_.pop()) {
    Settle(open_.top().second, table);
  }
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
  latest_ = table.values.emplace_back(latest_).view();
  latest_owned_ = true;
}

DumpParser::DumpParser()
    : target_names_(&CellRecord::target_name), multi_levels_(&CellRecord::multi_levels) {}

void DumpParser::Feed(std::string_view piece) {
  if (!status_.ok() || piece.empty()) return;
  const size_t first_line = open_ ? ContinueOpenLine(piece) : 0;
  if (first_line != std::string_view::npos && status_.ok()) {
    ScanLines({piece, first_line, count_before_});
  }
  target_names_.Keep(lines_, table_);
  multi_levels_.Keep(lines_, table_);
  FailOnceReached(lines_);
  FindFinalRows();
}

// A row is final once its field lines are all past (Keep has settled it), or when it has none to
// follow.
void DumpParser::FindFinalRows() {
  const std::vector<CellRecord>& rows = table_.rows;
  for (; final_rows_ < rows.size(); ++final_rows_) {
    const CellRecord& row = rows[final_rows_];
    const bool followed = row.field_count >= 1 && row.field_count < kLargest;
    if (followed && row.line_number + static_cast<uint64_t>(row.field_count) > lines_) break;
  }
}

// The line that an earlier piece began: its rest in `piece`, then its end if the piece holds it.
// Gives where the next line begins, or npos when the line goes on past the piece.
size_t DumpParser::ContinueOpenLine(std::string_view piece) {
  StitchedWords(piece);
  const bool split_crlf = tail_.back() == '\r' && piece.front() == '\n';
  const size_t lf = split_crlf ? 0 : FindLineEnd(piece, 1, piece.size());
  const size_t end = lf == piece.size() ? lf : lf - (split_crlf ? 0 : 1);
  for (size_t from = 0; from < end;) {
    const ScanStop stop = FindCandidate(piece, from, end);
    for (uint64_t hits = stop.hits; hits != 0; hits &= hits - 1) {
      words_ |= WordsAt(piece, stop.at + std::countr_zero(hits), open_in_reach_);
    }
    from = stop.at + kScanWindow;
  }
  const std::string_view part = piece.substr(0, end);
  open_count_.Feed(part);
  if (open_in_reach_) KeepQuoted(part);
  if (lf == piece.size()) {
    tail_.append(part.substr(part.size() - std::min(part.size(), kTailSize)));
    if (tail_.size() > kTailSize) tail_.erase(0, tail_.size() - kTailSize);
    return std::string_view::npos;
  }
  // The CR of a CR LF cut by the boundary went into the value as if it were a lone one.
  if (split_crlf && open_in_reach_ && open_quotes_ == 1) open_value_.PopBack();
  EndOpenLine();
  return lf + 1;
}

void DumpParser::EndOpenLine() {
  const uint8_t words = words_;
  std::string_view value;
  if (words & kValue) value = table_.values.emplace_back(std::move(open_value_)).view();
  TakeLine(words, value, true, count_before_);
  count_before_ = open_count_.Count();
  ++lines_;
  words_ = 0;
  open_ = false;
}

// Search texts that begin in the kept tail of the open line and end in `piece`.
void DumpParser::StitchedWords(std::string_view piece) {
  char joint[2 * kTailSize + 8];
  const size_t tail = tail_.size();
  const size_t size = tail + std::min(piece.size(), sizeof joint - tail);
  std::copy(tail_.begin(), tail_.end(), joint);
  std::copy_n(piece.begin(), size - tail, joint + tail);
  const std::string_view text(joint, size);
  for (size_t at = kMarkerArrow; at < size; ++at) {
    if (IsCandidate(joint, size, at, true)) words_ |= WordsAt(text, at, open_in_reach_, tail);
  }
}

// The lines that begin in the piece. Most windows hold no candidate and cost a few vector steps;
// in the others the candidates and line ends are walked from the scan's own bit masks.
// Values are looked for only on lines that some cell's field lines reach: those of the cells so
// far, and of a cell whose marker the current line holds (its field count is the line before's).
// A scan without values stops at the first cell marker and goes on past it with them; a scan with
// values stops where they end.
void DumpParser::ScanLines(const Piece& piece) {
  const std::string_view text = piece.text;
  size_t line_start = piece.first_line;
  ScanStop stops[16];
  for (size_t from = piece.first_line; status_.ok();) {
    uint64_t reach = reach_;
    if ((words_ & kCell) != 0) reach = std::max(reach, CellReach(CountBefore(piece, line_start)));
    const size_t value_lines = reach > lines_ ? static_cast<size_t>(reach - lines_) : 0;
    const size_t count = FindCandidates(text, from, text.size(), stops,
                                        value_lines > 0 ? std::size(stops) : 1, value_lines);
    size_t resume = std::string_view::npos;
    for (size_t i = 0; i < count && status_.ok() && resume == std::string_view::npos; ++i) {
      resume = Walk(piece, stops[i], value_lines > 0, line_start);
    }
    const ScanStop& last = stops[count - 1];
    if (resume == std::string_view::npos && last.hits == 0 && last.at >= text.size()) break;
    if (resume == std::string_view::npos) resume = last.hits == 0 ? last.at : last.at + kScanWindow;
    from = resume;
  }
  if (!status_.ok()) return;
  if (line_start < text.size()) {
    OpenLine(piece, line_start);
  } else {
    count_before_ = CountBefore(piece, line_start);
  }
}

// The line ends and candidates of one stop, in their order. Gives npos, or where the scan must
// start again with values: just past a cell marker that a scan without values found.
size_t DumpParser::Walk(const Piece& piece, const ScanStop& stop, bool values, size_t& line_start) {
  if (stop.line_ends > 0) {
    if (words_ != 0) EndLine(piece, line_start);
    lines_ += stop.line_ends;
    line_start = stop.last_end;
  }
  uint64_t ends = stop.ends;
  for (uint64_t hits = stop.hits; hits != 0; hits &= hits - 1) {
    const int bit = std::countr_zero(hits);
    const uint64_t before = ends & (Bit(bit) - 1);
    if (before != 0) {
      if (words_ != 0) EndLine(piece, line_start);
      lines_ += Count(before);
      line_start = PastLast(stop.at, before);
      ends ^= before;
    }
    // A value that no cell's field lines reach is not needed: such a line is not looked at.
    words_ |= WordsAt(piece.text, stop.at + bit, lines_ + 1 <= reach_);
    if (!values && (words_ & kCell) != 0) return stop.at + bit + 1;
  }
  if (ends != 0) {
    if (words_ != 0) EndLine(piece, line_start);
    lines_ += Count(ends);
    line_start = PastLast(stop.at, ends);
  }
  return std::string_view::npos;
}

// The line that began at line_start, with search texts on it, has ended in the piece.
void DumpParser::EndLine(const Piece& piece, size_t line_start) {
  const uint8_t words = words_;
  words_ = 0;
  std::string_view value;
  if (words & kValue) {
    const size_t lf = FindLineEnd(piece.text, line_start + 1, piece.text.size());
    value = QuotedValue(piece.text.substr(line_start, lf - 1 - line_start));
  }
  if (words != 0) TakeLine(words, value, false, words & kCell ? CountBefore(piece, line_start) : 0);
}

// The piece ends inside the line that begins at line_start: keep what can matter of it.
void DumpParser::OpenLine(const Piece& piece, size_t line_start) {
  count_before_ = CountBefore(piece, line_start);
  const std::string_view part = piece.text.substr(line_start);
  open_ = true;
  open_count_ = FieldCountReader();
  open_count_.Feed(part);
  open_in_reach_ = lines_ + 1 <= reach_;
  open_quotes_ = 0;
  open_value_ = Bytes();
  if (open_in_reach_) KeepQuoted(part);
  tail_.assign(part.substr(part.size() - std::min(part.size(), kTailSize)));
}

// The value of the open line so far: the text after its first double quote, up to its second.
void DumpParser::KeepQuoted(std::string_view part) {
  if (open_quotes_ == 2) return;
  size_t from = 0;
  if (open_quotes_ == 0) {
    from = part.find('"');
    if (from == std::string_view::npos) return;
    open_quotes_ = 1;
    ++from;
  }
  const size_t close = part.find('"', from);
  open_value_.Append(part.substr(from, close == std::string_view::npos ? close : close - from));
  if (close != std::string_view::npos) open_quotes_ = 2;
}

// The field count of the line that ends just before `line_start`.
int64_t DumpParser::CountBefore(const Piece& piece, size_t line_start) {
  if (line_start == piece.first_line) return piece.count_before_first;
  const char* text = piece.text.data();
  const size_t end = line_start - 2;  // its CR
  size_t start = end;
  while (start >= piece.first_line + 2 && !(text[start - 1] == '\n' && text[start - 2] == '\r')) {
    --start;
  }
  if (start < piece.first_line + 2) start = piece.first_line;
  return ReadFieldCount(piece.text.substr(start, end - start));
}

void DumpParser::TakeLine(uint8_t words, std::string_view value, bool owned, int64_t count_before) {
  const uint64_t line = lines_ + 1;
  if (words & kTarget) target_names_.Match(line, value, owned, table_);
  if (words & kLevels) multi_levels_.Match(line, value, owned, table_);
  if (words & kCell) AddCell(count_before);
}

// The last field line of a cell on the current line with this count; 0 for a count that is
// not followed.
uint64_t DumpParser::CellReach(int64_t count) const {
  if (count < 1 || count >= kLargest) return 0;
  return lines_ + 1 + static_cast<uint64_t>(count);
}

void DumpParser::AddCell(int64_t count) {
  if (static_cast<int64_t>(table_.rows.size()) == kMaxCells) {
    status_ = OverflowError();
    return;
  }
  const uint64_t line = lines_ + 1;
  const auto row = static_cast<uint32_t>(table_.rows.size());
  // Room for every cell there can be: the rows are never copied as they grow, and only the pages
  // they fill are ever touched.
  if (row == 0) table_.rows.reserve(kMaxCells);
  table_.rows.push_back({line, count, {}, {}});
  // Counts that fail anyway are not followed.
  if (const uint64_t last = CellReach(count); last != 0) {
    target_names_.Open(row, last);
    multi_levels_.Open(row, last);
    reach_ = std::max(reach_, last);
  } else if ((count < kSmallest || count >= kLargest) && overflow_at_ == 0) {
    // A cell before it still fails with 9 if the dump ends too soon, and so does this one's own
    // count of 32767; past those lines nothing can change the overflow.
    overflow_at_ = std::max({reach_, count == kLargest ? line + kLargest : 0, uint64_t{1}});
    FailOnceReached(line);  // the class-name line is there
  }
}

void DumpParser::FailOnceReached(uint64_t lines) {
  if (overflow_at_ != 0 && lines >= overflow_at_ && status_.ok()) status_ = OverflowError();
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
  if (status_.ok() && open_) EndOpenLine();  // the dump's last line, without a CR LF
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

void CellCounter::Feed(std::string_view text) {
  ScanStop stops[16];
  for (size_t from = 0;;) {
    const size_t count = FindCandidates(text, from, text.size(), stops, std::size(stops), 0);
    for (size_t i = 0; i < count; ++i) {
      const ScanStop& stop = stops[i];
      uint64_t ends = stop.ends;
      if (stop.line_ends > 0) counted_ = false;
      for (uint64_t hits = stop.hits; hits != 0; hits &= hits - 1) {
        const int bit = std::countr_zero(hits);
        const uint64_t before = ends & (Bit(bit) - 1);
        if (before != 0) counted_ = false;
        ends ^= before;
        if (!counted_ && WordsAt(text, stop.at + bit, false) == kCell) {
          ++lines_;
          counted_ = true;
        }
      }
      if (ends != 0) counted_ = false;
    }
    const ScanStop& last = stops[count - 1];
    if (last.hits == 0) return;
    from = last.at + kScanWindow;
  }
}

}  // namespace vastrel

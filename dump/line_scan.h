#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The inner loop of the dump parser: it counts line ends and stops where a line may hold one of
// the three search texts. Each of them has " ->" right after "tname" (targetname), "sname"
// (classname) or "evels" (multilevels), so stopping only there skips the dump's many other field
// lines, and lines full of other arrows, without looking at them twice. A classname stops the scan
// only where the cell marker's end follows its arrow; the two texts that carry values only where
// the caller wants values (where some cell's field lines may reach), so that the many entities
// that are no cells cost no stop.
namespace vastrel {

inline constexpr size_t kScanWindow = 64;

// Where a scan stopped: the first window of kScanWindow bytes (counted from `from`) that holds a
// candidate, with the window's candidates and line ends as bit masks, so that the caller walks
// them without scanning again.
struct ScanStop {
  size_t at;         // the window's first byte, or `to` when no candidate is left
  uint64_t hits;     // bit i: a candidate's '>' at at + i; 0 when at == to
  uint64_t ends;     // bit i: the LF of a CR LF at at + i
  size_t line_ends;  // CR LF pairs whose LF lies in [from, at)
  size_t last_end;   // one past the last of those LFs; 0 when there is none
  bool operator==(const ScanStop&) const = default;
};

// Whether c is the letter `lower` in either case.
inline bool IsLower(char c, char lower) {
  return (static_cast<unsigned char>(c) | 0x20u) == static_cast<unsigned char>(lower);
}

// What follows the arrow of the cell marker.
inline constexpr std::string_view kCellTail = " \"cell";

// Whether the bytes after text[at] that text[0, size) holds begin kCellTail (all of it, or up to
// the text's end).
inline bool CellTailFollows(const char* text, size_t size, size_t at) {
  for (size_t i = 0; i < kCellTail.size() && at + 1 + i < size; ++i) {
    if (text[at + 1 + i] != kCellTail[i]) return false;
  }
  return true;
}

// True when text[at] is the '>' of such a " ->" (letters in either case): after "sname" only when
// CellTailFollows, after "tname" and "evels" only with `values`. Needs at >= 7.
inline bool IsCandidate(const char* text, size_t size, size_t at, bool values) {
  if (text[at] != '>' || text[at - 1] != '-' || text[at - 2] != ' ') return false;
  if (IsLower(text[at - 3], 'e')) {
    if (!IsLower(text[at - 4], 'm') || !IsLower(text[at - 5], 'a') || !IsLower(text[at - 6], 'n')) {
      return false;
    }
    if (IsLower(text[at - 7], 't')) return values;
    return IsLower(text[at - 7], 's') && CellTailFollows(text, size, at);
  }
  return values && IsLower(text[at - 3], 's') && IsLower(text[at - 4], 'l') &&
         IsLower(text[at - 5], 'e') && IsLower(text[at - 6], 'v') && IsLower(text[at - 7], 'e');
}

// How many lines from the scan's start its value words count on (kAllLines: all).
inline constexpr size_t kAllLines = SIZE_MAX;

// Scans text[from, to) for the first window with a candidate (IsCandidate over the whole text,
// with values on the first `value_lines` lines: the line that `from` is on and those after it).
// Positions below 7 are never candidates; a CR LF is counted at its LF, so from must not split
// one that should count.
ScanStop FindCandidate(std::string_view text, size_t from, size_t to,
                       size_t value_lines = kAllLines);
// The stops of up to `capacity` windows with candidates, as many FindCandidate calls would give
// them (each going on one window after the last), in one call; gives how many it wrote. The last
// one has no hits when the scan reached `to`, or when it passed the lines with values (then at is
// the next window, where the caller goes on without them).
size_t FindCandidates(std::string_view text, size_t from, size_t to, ScanStop* out, size_t capacity,
                      size_t value_lines = kAllLines);
// The same, a byte at a time: the fallback where no vector unit is known, and the tests' model.
size_t FindCandidatesBytewise(std::string_view text, size_t from, size_t to, ScanStop* out,
                              size_t capacity, size_t value_lines = kAllLines);

// The LF of the first CR LF in text[from, to), or `to`; needs from >= 1.
size_t FindLineEnd(std::string_view text, size_t from, size_t to);
size_t FindLineEndBytewise(std::string_view text, size_t from, size_t to);

// Every vector variant that this machine can run (the public ones pick the widest), for tests.
struct VectorScan {
  size_t (*find_candidates)(std::string_view text, size_t from, size_t to, ScanStop* out,
                            size_t capacity, size_t value_lines);
  size_t (*find_line_end)(std::string_view text, size_t from, size_t to);
};
std::vector<VectorScan> VectorScans();

}  // namespace vastrel

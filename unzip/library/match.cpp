/*
 * Decides which archive members a call's patterns select. The literal after a pattern's last '*'
 * is first compared with the end of the name, and only a name that passes goes through the full
 * scan. NameFilter cuts out that literal once per pattern in its constructor, then Takes asks
 * Matches about each name. When case is folded and either side has bytes beyond ASCII, both are
 * folded whole and compared exactly.
 */
#include "unzip/library/match.h"

#include "base/case_fold.h"

namespace vastrel {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same(char a, char b, bool fold_case) { return a == b || (fold_case && Fold(a) == Fold(b)); }

// "*raid.scn" gives "raid.scn", a pattern without '*' gives itself, and one ending in '*' gives an
// empty tail that fits any name.
std::string_view LiteralTail(std::string_view pattern) {
  const size_t star = pattern.rfind('*');
  return star == std::string_view::npos ? pattern : pattern.substr(star + 1);
}

bool EndsWith(std::string_view name, std::string_view tail, bool fold_case) {
  // Must come first: with a longer tail, `end` would point before the name.
  if (tail.size() > name.size()) return false;
  const char* end = name.data() + name.size() - tail.size();
  for (size_t i = tail.size(); i-- > 0;) {
    if (!Same(tail[i], end[i], fold_case)) return false;
  }
  return true;
}

// Greedy scan that backtracks to the last '*': enough when '*' is the only wildcard.
bool MatchWhole(std::string_view pattern, std::string_view name, bool fold_case) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && Same(pattern[p], name[n], fold_case)) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last '*' takes one more byte and the scan restarts behind it. For "*ab" on "aab", 'b'
      // fails at the second 'a', `resume` becomes 1, and "ab" then matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name, bool fold_case) {
  // Beyond ASCII a folded letter may change its length: the whole names are folded first.
  if (fold_case && !(IsAscii(pattern) && IsAscii(name))) {
    // The folded strings live until this call returns, so the views into them hold; passing false
    // ends the recursion.
    return MatchPattern(FoldCase(pattern), FoldCase(name), false);
  }
  return EndsWith(name, LiteralTail(pattern), fold_case) && MatchWhole(pattern, name, fold_case);
}

std::string_view BareName(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

NameFilter::NameFilter(const std::vector<std::string_view>& includes,
                       const std::vector<std::string_view>& excludes, bool fold_case)
    : fold_case_(fold_case) {
  for (std::string_view pattern : includes) includes_.push_back({pattern, LiteralTail(pattern)});
  for (std::string_view pattern : excludes) excludes_.push_back({pattern, LiteralTail(pattern)});
}

bool NameFilter::Matches(const Pattern& pattern, std::string_view name) const {
  if (fold_case_ && !(IsAscii(pattern.text) && IsAscii(name))) {
    return MatchPattern(pattern.text, name, true);
  }
  return EndsWith(name, pattern.tail, fold_case_) && MatchWhole(pattern.text, name, fold_case_);
}

// An exclude pattern wins over any include.
bool NameFilter::Takes(std::string_view name) const {
  bool included = includes_.empty();
  for (const Pattern& pattern : includes_) {
    if (Matches(pattern, name)) {
      included = true;
      break;
    }
  }
  if (!included) return false;
  for (const Pattern& pattern : excludes_) {
    if (Matches(pattern, name)) return false;
  }
  return true;
}

}  // namespace vastrel

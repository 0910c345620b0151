// The include-pattern matcher against a plain dynamic-programming matcher: '*' is the only
// wildcard, letters fold when asked to (both texts folded whole, as base/case_fold.h folds
// names), every other byte stands for itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"
#include "unzip/library/match.h"

namespace {

// matched[j]: pattern[0, i) matches name[0, j), row by row over i.
bool ReferenceMatch(std::string_view pattern_text, std::string_view name_text, bool fold_case) {
  const std::string pattern =
      fold_case ? vastrel::FoldCase(pattern_text) : std::string(pattern_text);
  const std::string name = fold_case ? vastrel::FoldCase(name_text) : std::string(name_text);
  std::vector<bool> matched(name.size() + 1, false);
  matched[0] = true;
  for (const char p : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    next[0] = p == '*' && matched[0];
    for (size_t j = 1; j <= name.size(); ++j) {
      const char n = name[j - 1];
      if (p == '*') {
        next[j] = matched[j] || next[j - 1];
      } else {
        next[j] = p == n && matched[j - 1];
      }
    }
    matched.swap(next);
  }
  return matched[name.size()];
}

bool ReferenceTakes(const std::vector<std::string>& includes,
                    const std::vector<std::string>& excludes, std::string_view name,
                    bool fold_case) {
  bool included = includes.empty();
  for (const std::string& pattern : includes) included |= ReferenceMatch(pattern, name, fold_case);
  if (!included) return false;
  for (const std::string& pattern : excludes) {
    if (ReferenceMatch(pattern, name, fold_case)) return false;
  }
  return true;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  __builtin_printf("mismatch: %s\n", what);
  std::abort();
}

// Patterns drawn mostly from a few bytes, so that stars, letters of both cases and separators
// meet often enough to matter.
std::string Text(FuzzedDataProvider& input, size_t longest) {
  // Ä and ä in UTF-8, and their bytes alone.
  static constexpr char kAlphabet[] = "*aAbB/\\._\xC3\x84\xA4";
  std::string text = input.ConsumeRandomLengthString(longest);
  if (input.ConsumeBool()) {
    for (char& c : text) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fold_case = input.ConsumeBool();
  std::vector<std::string> includes, excludes;
  for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) includes.push_back(Text(input, 64));
  for (int i = input.ConsumeIntegralInRange(0, 2); i > 0; --i) excludes.push_back(Text(input, 64));
  const std::string name = Text(input, 512);

  for (const std::string& pattern : includes) {
    Check(
        vastrel::MatchPattern(pattern, name, fold_case) == ReferenceMatch(pattern, name, fold_case),
        "MatchPattern");
  }
  const std::vector<std::string_view> include_views(includes.begin(), includes.end());
  const std::vector<std::string_view> exclude_views(excludes.begin(), excludes.end());
  const vastrel::NameFilter filter(include_views, exclude_views, fold_case);
  Check(filter.Takes(name) == ReferenceTakes(includes, excludes, name, fold_case), "NameFilter");

  const std::string_view bare = vastrel::BareName(name);
  Check(bare.find_first_of("/\\") == std::string_view::npos, "a bare name has no separator");
  Check(std::string_view(name).ends_with(bare), "a bare name ends the name");
  return 0;
}

#pragma once

#include <string_view>
#include <vector>

namespace vastrel {

// True when `pattern` matches the whole of `name`: '*' stands for any run of bytes ('/' too),
// every other byte for itself; with fold_case, letters match either case (FoldCase).
bool MatchPattern(std::string_view pattern, std::string_view name, bool fold_case);

// The part of a stored member name after its last '/' or '\'.
std::string_view BareName(std::string_view name);

// The include and exclude patterns of one call. A name is taken when it matches an include
// pattern (any name, when there is none) and no exclude pattern. Holds views: the patterns must
// outlive it. Cheap per name, since it is asked about every member of an archive.
class NameFilter {
 public:
  NameFilter(const std::vector<std::string_view>& includes,
             const std::vector<std::string_view>& excludes, bool fold_case);
  bool Takes(std::string_view name) const;

 private:
  struct Pattern {
    std::string_view text;
    std::string_view tail;  // the literal after the last '*': it must end the name
  };
  bool Matches(const Pattern& pattern, std::string_view name) const;

  std::vector<Pattern> includes_, excludes_;
  bool fold_case_;
};

}  // namespace vastrel

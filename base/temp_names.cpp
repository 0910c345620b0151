/*
 * Builds the names of temporaries and reads their owner back out of them. Each reader strips the
 * fixed text around the name's middle, splits off the number where the form has one, and parses
 * the rest as an owner; a failure at any step gives nullopt. Builders and readers share the same
 * constants, so a change to one of these also stops names already on disk from being recognized.
 */
#include "base/temp_names.h"

#include <algorithm>

namespace vastrel {
namespace {

constexpr std::string_view kTempPrefix = kTempNamesStart, kTempSuffix = ".tmp";
constexpr std::string_view kWorkPrefix = ".vastrel-work-";
// Keeps one test for the common start enough to find temporary files and work folders alike.
static_assert(kWorkPrefix.starts_with(kTempNamesStart));
constexpr std::string_view kMakingInfix = ".new-";
constexpr size_t kMaxDigits = 18;  // fits an int64_t
constexpr char kStartMark = '_';

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An unknown start is left out rather than written as 0, because ParseOwner refuses "123_0".
std::string OwnerPart(const TempOwner& owner) {
  std::string part = std::to_string(owner.pid);
  if (owner.start != 0) part += kStartMark + std::to_string(owner.start);
  return part;
}

// A positive number of at most kMaxDigits digits.
std::optional<uint64_t> ParsePositive(std::string_view text) {
  // The length is checked before the loop, so the value cannot overflow. Leading zeros count as
  // digits too.
  if (!AllDigits(text) || text.size() > kMaxDigits) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  if (value == 0) return std::nullopt;
  return value;
}

// "PID_START", or the bare "PID" of earlier names.
std::optional<TempOwner> ParseOwner(std::string_view text) {
  const size_t mark = text.find(kStartMark);
  // Without a mark, find gives npos and substr takes the whole text as the id.
  const std::optional<uint64_t> pid = ParsePositive(text.substr(0, mark));
  if (!pid) return std::nullopt;
  if (mark == std::string_view::npos) return TempOwner{static_cast<int64_t>(*pid), 0};
  // A second mark fails here: "123_45_6" leaves "45_6", which is not all digits.
  const std::optional<uint64_t> start = ParsePositive(text.substr(mark + 1));
  if (!start) return std::nullopt;
  return TempOwner{static_cast<int64_t>(*pid), *start};
}

// "OWNER-N" with N all digits.
std::optional<TempOwner> ParseOwnerAndNumber(std::string_view text) {
  const size_t dash = text.find('-');
  // The number is checked but not converted, so its length has no limit. Splitting at the first
  // dash turns away "1-2-3", whose rest "2-3" is not all digits, and likewise "work-1-2", so a
  // work folder's name with ".tmp" added is not read as a temporary file's.
  if (dash == std::string_view::npos || !AllDigits(text.substr(dash + 1))) return std::nullopt;
  return ParseOwner(text.substr(0, dash));
}

// The part of `name` between `prefix` and `suffix`, when it has both and something between.
std::optional<std::string_view> Between(std::string_view name, std::string_view prefix,
                                        std::string_view suffix) {
  // The size test refuses an empty middle and also keeps prefix and suffix from sharing
  // characters.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

}  // namespace

std::string TempFileName(const TempOwner& owner, uint64_t n) {
  return std::string(kTempPrefix) + OwnerPart(owner) + "-" + std::to_string(n) +
         std::string(kTempSuffix);
}

std::optional<TempOwner> TempFileOwner(std::string_view name) {
  const std::optional<std::string_view> middle = Between(name, kTempPrefix, kTempSuffix);
  return middle ? ParseOwnerAndNumber(*middle) : std::nullopt;
}

std::string WorkFolderName(const TempOwner& owner, uint64_t n) {
  return std::string(kWorkPrefix) + OwnerPart(owner) + "-" + std::to_string(n);
}

std::optional<TempOwner> WorkFolderOwner(std::string_view name) {
  const std::optional<std::string_view> middle = Between(name, kWorkPrefix, "");
  return middle ? ParseOwnerAndNumber(*middle) : std::nullopt;
}

std::string PrefixInMakingName(std::string_view stem, const TempOwner& owner) {
  return std::string(stem) + std::string(kMakingInfix) + OwnerPart(owner);
}

std::optional<TempOwner> PrefixInMakingOwner(std::string_view stem, std::string_view name) {
  const std::string prefix = std::string(stem) + std::string(kMakingInfix);
  const std::optional<std::string_view> middle = Between(name, prefix, "");
  // This form has no number after the owner, so a dash makes it fail: "1-2" is not a valid id.
  return middle ? ParseOwner(*middle) : std::nullopt;
}

}  // namespace vastrel

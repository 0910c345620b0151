#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The names of our own temporaries. Each carries what tells its maker, so that a later run can
// remove what a process that no longer runs left behind, and never what belongs to a live one or
// to the user. Every such name is built and read here and nowhere else.
namespace vastrel {

// How the names of our temporary files and work folders begin.
inline constexpr std::string_view kTempNamesStart = ".vastrel-";

// The process that made a temporary: its id, and when it started, so that a later process given
// the same id is not taken for it.
struct TempOwner {
  int64_t pid = 0;
  uint64_t start = 0;  // 0: not known (names made before the start was recorded bear none)
  bool operator==(const TempOwner&) const = default;
};

// In the names below OWNER is "PID_START", or a bare "PID" in names of earlier versions (read,
// never made).

// ".vastrel-OWNER-N.tmp": a file being written, renamed into place once whole.
std::string TempFileName(const TempOwner& owner, uint64_t n);
std::optional<TempOwner> TempFileOwner(std::string_view name);

// ".vastrel-work-OWNER-N": a mission's work folder.
std::string WorkFolderName(const TempOwner& owner, uint64_t n);
std::optional<TempOwner> WorkFolderOwner(std::string_view name);

// "STEM.new-OWNER": the Wine prefix STEM while it is being made (`stem` may be a whole path).
std::string PrefixInMakingName(std::string_view stem, const TempOwner& owner);
std::optional<TempOwner> PrefixInMakingOwner(std::string_view stem, std::string_view name);

}  // namespace vastrel

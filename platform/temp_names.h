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

// The process that made a temporary.
struct TempOwner {
  int64_t pid = 0;
  bool operator==(const TempOwner&) const = default;
};

TempOwner ThisProcess();
bool StillRuns(const TempOwner& owner);

// ".vastrel-PID-N.tmp": a file being written, renamed into place once whole.
std::string TempFileName(const TempOwner& owner, uint64_t n);
std::optional<TempOwner> TempFileOwner(std::string_view name);

// ".vastrel-work-PID-N": a mission's work folder.
std::string WorkFolderName(const TempOwner& owner, uint64_t n);
std::optional<TempOwner> WorkFolderOwner(std::string_view name);

// "STEM.new-PID": the Wine prefix STEM while it is being made (`stem` may be a whole path).
std::string PrefixInMakingName(std::string_view stem, const TempOwner& owner);
std::optional<TempOwner> PrefixInMakingOwner(std::string_view stem, std::string_view name);

}  // namespace vastrel

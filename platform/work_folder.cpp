#include "platform/work_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/temp_names.h"
#include "platform/files.h"
#include "platform/folder_entries.h"
#include "platform/processes.h"
#include "platform/runner.h"

namespace vastrel {
namespace {

// Missions may run side by side: each takes a number of its own.
std::atomic<uint64_t> next_number{0};
constexpr int kAttempts = 100;

// Our work folders that stayed when they went, for the next START to try again.
std::mutex leftovers_mutex;
std::vector<std::string> leftovers;

void RemoveLeftovers() {
  const std::lock_guard<std::mutex> lock(leftovers_mutex);
  std::erase_if(leftovers,
                [](const std::string& path) { return RemoveTree(path) || !IsFolder(path); });
}

// Whether a work folder in `parent` can be the describer's working folder: the longest name we
// may give it counts.
bool RoomFor(const std::string& parent) {
  return UsableAsWorkingFolder(parent + WorkFolderName(ThisProcess(), UINT32_MAX) + kPathSeparator);
}

// `parent`, or the system's temporary folder when a work folder in `parent` could not be a
// working folder; "" when neither can hold one.
std::string WorkParentFor(const std::string& parent) {
  if (RoomFor(parent)) return parent;
  const std::string temp = SystemTempFolder();
  return !temp.empty() && RoomFor(temp) ? temp : "";
}

void RemoveStaleIn(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::optional<TempOwner> folder_owner = WorkFolderOwner(name);
    const std::optional<TempOwner> file_owner = TempFileOwner(name);
    const std::string path = folder + name;
    if (folder_owner && !StillRuns(*folder_owner) && IsFolder(path)) RemoveTree(path);
    if (file_owner && !StillRuns(*file_owner) && ProbeFile(path).ok()) RemoveFile(path);
  }
}

}  // namespace

std::optional<WorkFolder> WorkFolder::Create(const std::string& requested, Status* status) {
  const std::string parent = WorkParentFor(requested);
  if (parent.empty()) {
    *status = Status::FromErrno(ENAMETOOLONG);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // A folder of that name may be left from an earlier process that bore our id.
    const std::string path = parent + WorkFolderName(ThisProcess(), next_number++);
    *status = MakeHiddenFolder(path);
    if (status->ok()) return WorkFolder(path + kPathSeparator);
    if (!status->IsSystemError(EEXIST)) return std::nullopt;
  }
  return std::nullopt;
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, "")) {}

WorkFolder::~WorkFolder() {
  if (path_.empty() || RemoveTree(path_)) return;
  const std::lock_guard<std::mutex> lock(leftovers_mutex);
  leftovers.push_back(path_);
}

void RemoveStaleTemporaries(FolderNames& parent) {
  RemoveLeftovers();
  RemoveStaleIn(parent.path(), parent.StartingWith(kTempNamesStart));
  // Where the work folders go instead, read only for a folder that sends them there.
  const std::string elsewhere = WorkParentFor(parent.path());
  if (elsewhere.empty() || elsewhere == parent.path()) return;
  std::vector<std::string> names = FolderEntries(elsewhere);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(kTempNamesStart); });
  RemoveStaleIn(elsewhere, names);
}

}  // namespace vastrel

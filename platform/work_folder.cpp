#include "platform/work_folder.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/temp_names.h"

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

}  // namespace

std::optional<WorkFolder> WorkFolder::Create(const std::string& parent, Status* status) {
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
  for (const std::string& name : parent.StartingWith(kTempNamesStart)) {
    const std::optional<TempOwner> folder_owner = WorkFolderOwner(name);
    const std::optional<TempOwner> file_owner = TempFileOwner(name);
    const std::string path = parent.path() + name;
    if (folder_owner && !StillRuns(*folder_owner) && IsFolder(path)) RemoveTree(path);
    if (file_owner && !StillRuns(*file_owner) && ProbeFile(path).ok()) RemoveFile(path);
  }
}

}  // namespace vastrel

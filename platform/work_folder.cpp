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
    if (!folder_owner && !file_owner) continue;
    if (RemoveIfUnlocked(folder, name, folder_owner.has_value()) != Sweep::kUnknown) continue;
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
    // A folder of that name may be left from an earlier process that bore our id, or be another
    // user's trap: another name is tried.
    const std::string name = WorkFolderName(ThisProcess(), next_number++);
    std::optional<HeldFolder> folder = HeldFolder::Make(parent, name, true, status);
    if (folder) return WorkFolder(std::move(*folder));
    if (!status->IsSystemError(EEXIST) && !status->IsSystemError(EPERM)) return std::nullopt;
  }
  return std::nullopt;
}

WorkFolder::~WorkFolder() {
  const std::string path = folder_.path();
  // One that someone else removed (or moved away) is no longer ours to try again.
  if (path.empty() || folder_.Gone() || folder_.Remove()) return;
  const std::lock_guard<std::mutex> lock(leftovers_mutex);
  leftovers.push_back(path);
}

WorkFolders::WorkFolders(std::string parent) : parent_(std::move(parent)) {
  Status status;
  run_ = WorkFolder::Create(parent_, &status);
}

WorkFolders::~WorkFolders() = default;

std::optional<WorkFolders::Lease> WorkFolders::Take(Status* status) {
  // Held while a folder is made in the run's: that one is reached through its handle, which must
  // not close meanwhile.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (run_ && run_->Gone()) {
    // Removed under the run's feet: the missions' folders went with it.
    free_.clear();
    run_.reset();
    run_ = WorkFolder::Create(parent_, status);
  }
  while (!free_.empty()) {
    WorkFolder folder = std::move(free_.back());
    free_.pop_back();
    if (!folder.Gone()) return Lease(*this, std::move(folder));
  }
  std::optional<WorkFolder> made = WorkFolder::Create(run_ ? run_->at() : parent_, status);
  if (!made) return std::nullopt;
  return Lease(*this, std::move(*made));
}

void WorkFolders::GiveBack(WorkFolder folder) {
  if (folder.Gone() || !folder.Empty()) return;  // it goes with what stays in it
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(folder));
}

WorkFolders::Lease::~Lease() {
  if (folder_) owner_->GiveBack(std::move(*folder_));
}

void RemoveStaleTemporaries(FolderNames& parent) {
  RemoveLeftovers();
  RemoveStaleIn(parent.at(), parent.StartingWith(kTempNamesStart));
  // Where the work folders go instead, read only for a folder that sends them there.
  const std::string elsewhere = WorkParentFor(parent.at());
  if (elsewhere.empty() || elsewhere == parent.at()) return;
  std::vector<std::string> names = FolderEntries(elsewhere);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(kTempNamesStart); });
  RemoveStaleIn(elsewhere, names);
}

}  // namespace vastrel

#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/folder_names.h"
#include "platform/held_folder.h"

namespace vastrel {

// A private folder of ours inside the program's folder: hidden, made fresh, reached through its
// handle (platform/held_folder.h), and removed with everything in it when the object goes, also
// when the run is cut short. What a mission extracts, and what its describer writes, lives there
// and never meets the user's own files. While it lives it carries a lock, which tells a sweep at
// START that it is in use.
class WorkFolder {
 public:
  // `parent` ends with the path separator; so does path(). Where a folder in `parent` could not
  // be a child's working folder (a long path on Windows), it is made in the system's temporary
  // folder instead; ENAMETOOLONG when that cannot hold one either.
  static std::optional<WorkFolder> Create(const std::string& parent, Status* status);
  WorkFolder(WorkFolder&& other) noexcept = default;
  WorkFolder& operator=(WorkFolder&&) noexcept = default;
  ~WorkFolder();
  // The folder's name in its parent, for reports; at() for every file step in it.
  const std::string& path() const { return folder_.path(); }
  const std::string& at() const { return folder_.at(); }
  bool Gone() const { return folder_.Gone(); }
  bool Empty() { return folder_.Empty(); }

 private:
  explicit WorkFolder(HeldFolder folder) : folder_(std::move(folder)) {}
  HeldFolder folder_;
};

// The work folders of one run: the run's own in `parent`, and in it one folder for each mission
// at work at once, kept for the whole run and emptied between missions, so that a mission makes
// no folder of its own. A run's folder that someone removed is made again for the next mission.
// Shared by the missions that run at once.
class WorkFolders {
 public:
  explicit WorkFolders(std::string parent);
  ~WorkFolders();
  WorkFolders(const WorkFolders&) = delete;
  WorkFolders& operator=(const WorkFolders&) = delete;

  // An empty folder for one mission, given back (emptied) when the lease goes.
  class Lease {
   public:
    Lease(WorkFolders& owner, WorkFolder folder) : owner_(&owner), folder_(std::move(folder)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    const WorkFolder& operator*() const { return *folder_; }
    const WorkFolder* operator->() const { return &*folder_; }

   private:
    WorkFolders* owner_;
    std::optional<WorkFolder> folder_;
  };
  std::optional<Lease> Take(Status* status);

 private:
  void GiveBack(WorkFolder folder);
  const std::string parent_;
  std::mutex mutex_;
  std::optional<WorkFolder> run_;  // declared before free_: the missions' folders go first
  std::vector<WorkFolder> free_;
};

// Removes what runs which no longer live (a run that was killed) left in `parent`, and in the
// temporary folder when work folders of `parent` go there: their work folders and their
// temporary files. On Linux an entry goes when its lock can be taken, whatever its process id
// says (a run in another PID namespace has ids of its own), and only one of this user's; elsewhere
// when no process of its id and start time runs. Work folders of this process that could not be
// removed when they went (a file in them still held open by another program) get another try.
void RemoveStaleTemporaries(FolderNames& parent);

}  // namespace vastrel

#pragma once

#include <optional>
#include <string>

#include "base/status.h"
#include "platform/folder_names.h"

namespace vastrel {

// A mission's private folder inside the program's folder: hidden, made fresh, and removed with
// everything in it when the object goes, also when the run is cut short. What a mission extracts,
// and what its describer writes, lives there and never meets the user's own files.
class WorkFolder {
 public:
  // `parent` ends with the path separator; so does path(). Where a folder in `parent` could not
  // be a child's working folder (a long path on Windows), it is made in the system's temporary
  // folder instead; ENAMETOOLONG when that cannot hold one either.
  static std::optional<WorkFolder> Create(const std::string& parent, Status* status);
  WorkFolder(WorkFolder&& other) noexcept;
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder();
  const std::string& path() const { return path_; }

 private:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Removes what processes which no longer run (a run that was killed) left in `parent`, and in the
// temporary folder when work folders of `parent` go there: their work folders and their
// temporary files. Those of live processes, and everything else, stay. Work folders of this
// process that could not be removed when they went (a file in them still held open by another
// program) get another try.
void RemoveStaleTemporaries(FolderNames& parent);

}  // namespace vastrel

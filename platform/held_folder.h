#pragma once

#include <optional>
#include <string>

#include "base/status.h"

namespace vastrel {

// A folder of ours that is reached through the handle it was opened with, never by its name
// again: in a folder that other users may write, the name may be given to another folder, or
// to a link, at any moment. On Linux the folder is made with mkdirat, opened without following
// links and checked to be ours, private and empty before anything goes in; at() is a path
// through the handle (/proc/self/fd/N/), so whatever is given it, the library and the describer
// included, lands in this very folder. Windows keeps the folder's path.
class HeldFolder {
 public:
  // Makes the folder `name` in `parent` (ending with the path separator; may itself be an at()),
  // private and hidden. When `locked`, the folder carries a lock for as long as this object
  // lives, which tells a sweep at START that it is in use, whatever its name says. EEXIST when
  // the name is taken; EPERM when what bears the name afterwards is not the new folder.
  static std::optional<HeldFolder> Make(const std::string& parent, const std::string& name,
                                        bool locked, Status* status);
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  ~HeldFolder();  // closes it; removes nothing

  // The folder as named in its parent, with a trailing separator: for reports and tests.
  const std::string& path() const { return path_; }
  // What reaches the held folder itself, with a trailing separator.
  const std::string& at() const { return at_; }
  // True once the folder is no longer in its parent under its name (removed, or moved away).
  bool Gone() const;
  // Removes everything in the folder; links in it are removed, never followed.
  bool Empty();
  // Removes the folder with everything in it; the name is removed only while it is still this
  // folder's.
  bool Remove();

 private:
  HeldFolder() = default;
  void Close();
  std::string path_, at_, name_;
  int fd_ = -1, parent_fd_ = -1;
};

// The folder's path by its name for a path through a held folder's handle (an at()), with a
// trailing separator when `path` has one; any other path as it is.
std::string NamedPath(const std::string& path);

// What a sweep at START does with an entry `name` of `parent` that bears one of our temporary
// names, a folder's (`folder`) or a file's. On Linux every such entry carries a lock while it is
// in use: kRemoved when the lock could be taken (the entry, with everything in it, is gone then),
// kKept when a process holds it, or the entry is not ours (another user's, a link, or not of the
// kind its name says). kUnknown where locks cannot tell (Windows, a file system without them):
// then the name's process id and start time decide.
enum class Sweep { kRemoved, kKept, kUnknown };
Sweep RemoveIfUnlocked(const std::string& parent, const std::string& name, bool folder);

}  // namespace vastrel

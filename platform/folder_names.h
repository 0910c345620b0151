#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel {

// The names in a folder that a run looks up again and again (the program's folder): a look-up
// costs the same however many other entries the folder holds, and sees every change made before
// it, the run's own and anyone else's. One object serves a whole run and may be shared between
// threads.
//
// Where the file system ignores letter case (Windows) it answers each look-up by name itself.
// Elsewhere the folder is read once, and the system's change notices for it (inotify) keep that
// reading current; a change stamp could not tell the user's change from ours within one tick of
// the file system's clock, and a run changes the folder in most ticks. Without notices (the
// folder moved, or none to be had) every look-up that needs the listing reads the folder.
class FolderNames {
 public:
  // `folder` ends with the path separator.
  explicit FolderNames(std::string folder);
  ~FolderNames();
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  const std::string& path() const { return folder_; }
  // As ResolveName(path(), name): the exact name if there is such an entry, else the first entry
  // in byte order that equals it without regard to letter case.
  std::optional<std::string> Resolve(std::string_view name);
  // path() + the resolved entry, or + name when nothing matches (the name a new file gets).
  std::string ResolvePath(std::string_view name) {
    return folder_ + Resolve(name).value_or(std::string(name));
  }
  // The entries whose names start with `prefix`, letter case and all, as the folder holds them
  // now: our own temporaries, say, found without reading a crowded folder once more.
  std::vector<std::string> StartingWith(std::string_view prefix);

 private:
  struct Listing;
  const std::string folder_;
  std::unique_ptr<Listing> listing_;
};

}  // namespace vastrel

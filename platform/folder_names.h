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
// Elsewhere the first look-up that needs the folder's listing reads it; from the second on, one
// reading is kept current by the system's change notices for it (inotify) (but on network and FUSE
// file systems, whose notices miss changes made elsewhere: there the folder is read again for every
// look-up that needs its listing); a change stamp could not tell the user's change from ours within
// one tick of the file system's clock, and a run changes the folder in most ticks. Without notices
// (the folder moved, or none to be had) every look-up that needs the listing reads the folder.
class FolderNames {
 public:
  // `folder` ends with the path separator.
  explicit FolderNames(std::string folder);
  ~FolderNames();
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  // The folder as named; at() reaches the folder that was opened when the object was made, even
  // once its name is given to another folder or a link (Linux: a path through its handle). Every
  // file step of the run goes through at().
  const std::string& path() const { return folder_; }
  const std::string& at() const { return at_; }
  // As ResolveName(path(), name): the exact name if there is such an entry, else the first entry
  // in byte order that equals it without regard to letter case.
  std::optional<std::string> Resolve(std::string_view name);
  // at() + the resolved entry, or + name when nothing matches (the name a new file gets).
  std::string ResolvePath(std::string_view name) {
    return at_ + Resolve(name).value_or(std::string(name));
  }
  // Tests: every folder made from now on is read as one of a network or FUSE file system, whose
  // change notices cannot be trusted.
  static void DistrustNoticesForTests(bool distrust);
  // The entries whose names start with `prefix`, letter case and all, as the folder holds them
  // now: our own temporaries, say, found without reading a crowded folder once more.
  std::vector<std::string> StartingWith(std::string_view prefix);

 private:
  struct Listing;
  const std::string folder_;
  std::string at_;
  int fd_ = -1;
  std::unique_ptr<Listing> listing_;
};

}  // namespace vastrel

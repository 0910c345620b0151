/*
 * Keeps a folder by two descriptors, its own and its parent's, so that later steps do not depend
 * on who bears the name by then. Make creates, opens, locks and checks in that order, and the
 * folder's own name is removed after StillNamed has matched device and inode. RemoveIfUnlocked is
 * the other end of the same lock: getting it without waiting shows that no holder is left.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/held_folder.h"

namespace vastrel {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int OpenFolder(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A path that reaches the folder held by `fd` whatever its name is now; without /proc only its
// name is left to us.
std::string PathThrough(int fd, const std::string& otherwise) {
  static const bool proc = access("/proc/self/fd", X_OK) == 0;
  return proc ? "/proc/self/fd/" + std::to_string(fd) + "/" : otherwise;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `name` in `parent_fd` is still the entry held by `fd`.
bool StillNamed(int parent_fd, const std::string& name, int fd) {
  struct stat named, held;
  return fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &held) == 0 && SameEntry(named, held);
}

std::vector<std::string> NamesIn(int fd) {
  std::vector<std::string> names;
  // Opening "." gives a separate read position and a descriptor that closedir may close; `fd`, and
  // a lock taken on it, stay as they are.
  const int copy = openat(fd, ".", kDirFlags);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

// Everything inside the folder `fd`, whatever modes the describer gave it; links are removed,
// never followed.
bool EmptyAt(int fd) {
  bool all = true;
  for (const std::string& name : NamesIn(fd)) {
    // Files and links go here; a folder makes this fail and is entered below. What can be neither
    // removed nor opened makes the result false, but the rest is still worked through.
    if (unlinkat(fd, name.c_str(), 0) == 0) continue;
    const int sub = openat(fd, name.c_str(), kDirFlags);
    if (sub < 0) {
      all = false;
      continue;
    }
    // Removing entries takes write permission in their folder: one left at 0500 would otherwise
    // keep its contents for an ordinary user.
    fchmod(sub, 0700);
    // The call stands before `&& all`, so that an earlier failure does not skip it.
    all = EmptyAt(sub) && all;
    close(sub);
    all = unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 && all;
  }
  return all;
}

// A folder that we have just made: ours, open to nobody else, empty. Anything else in its place
// (a link, a folder that another user moved there) is refused.
bool FreshAndOurs(int fd) {
  struct stat info;
  // The two links are the folder's name and its own "."; a subfolder would add its "..". Mode 0750
  // leaves 050 under the mask and is refused.
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0 && info.st_nlink == 2 && NamesIn(fd).empty();
}

}  // namespace

std::optional<HeldFolder> HeldFolder::Make(const std::string& parent, const std::string& name,
                                           bool locked, Status* status) {
  HeldFolder folder;
  folder.parent_fd_ = OpenFolder(parent);
  if (folder.parent_fd_ < 0 || mkdirat(folder.parent_fd_, name.c_str(), 0700) != 0) {
    *status = Status::FromErrno(errno);
    return std::nullopt;
  }
  folder.fd_ = openat(folder.parent_fd_, name.c_str(), kDirFlags);
  // A sweep that took the lock first removes the folder: the name is tried no more.
  const bool have_lock = !locked || (folder.fd_ >= 0 && flock(folder.fd_, LOCK_EX | LOCK_NB) == 0);
  if (folder.fd_ < 0 || !have_lock || !FreshAndOurs(folder.fd_)) {
    *status = Status::FromErrno(EPERM);
    return std::nullopt;
  }
  folder.name_ = name;
  folder.path_ = NamedPath(parent) + name + "/";
  // Needs path_ set first: it is what at_ falls back to without /proc.
  folder.at_ = PathThrough(folder.fd_, folder.path_);
  *status = Status::Ok();
  return folder;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept { *this = std::move(other); }

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this == &other) return *this;
  Close();
  path_ = std::exchange(other.path_, "");
  at_ = std::exchange(other.at_, "");
  name_ = std::exchange(other.name_, "");
  fd_ = std::exchange(other.fd_, -1);
  parent_fd_ = std::exchange(other.parent_fd_, -1);
  return *this;
}

HeldFolder::~HeldFolder() { Close(); }

// Gives up the lock as well. The -1 lets the destructor run after Remove without closing a number
// that may belong to another file by then.
void HeldFolder::Close() {
  if (fd_ >= 0) close(fd_);
  if (parent_fd_ >= 0) close(parent_fd_);
  fd_ = parent_fd_ = -1;
}

bool HeldFolder::Gone() const {
  struct stat info;
  return fd_ < 0 || fstat(fd_, &info) != 0 || info.st_nlink == 0 ||
         !StillNamed(parent_fd_, name_, fd_);
}

bool HeldFolder::Empty() { return fd_ >= 0 && EmptyAt(fd_); }

bool HeldFolder::Remove() {
  if (fd_ < 0) return false;
  bool removed = EmptyAt(fd_);
  if (StillNamed(parent_fd_, name_, fd_)) {
    removed = unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR) == 0 && removed;
  }
  Close();
  return removed;
}

std::string NamedPath(const std::string& path) {
  constexpr std::string_view kThrough = "/proc/self/fd/";
  if (!path.starts_with(kThrough)) return path;
  const size_t end = path.find('/', kThrough.size());
  // For "/proc/self/fd/7/" `end` is 15 and the handle "/proc/self/fd/7"; if that links to
  // "/tmp/a", the result is "/tmp/a/". A link text that fills the buffer may be cut short, so
  // `path` is returned instead.
  const std::string handle = path.substr(0, end);
  char buffer[4096];
  const ssize_t length = readlink(handle.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return path;
  std::string named(buffer, static_cast<size_t>(length));
  return end == std::string::npos ? named : named + path.substr(end);
}

Sweep RemoveIfUnlocked(const std::string& parent, const std::string& name, bool folder) {
  const int parent_fd = OpenFolder(parent);
  if (parent_fd < 0) return Sweep::kKept;
  struct stat info;
  Sweep sweep = Sweep::kKept;
  if (fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_uid == geteuid() && (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
    // The name may have changed hands since fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a pipe put there from blocking the open.
    const int fd = openat(parent_fd, name.c_str(),
                          folder ? kDirFlags : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      sweep = errno == EWOULDBLOCK ? Sweep::kKept : Sweep::kUnknown;
    } else if (fd >= 0 && StillNamed(parent_fd, name, fd)) {
      // The name was compared again after locking, since the last holder may have removed its
      // entry and another may bear the name now.
      if (folder) EmptyAt(fd);
      unlinkat(parent_fd, name.c_str(), folder ? AT_REMOVEDIR : 0);
      sweep = Sweep::kRemoved;
    }
    if (fd >= 0) close(fd);
  }
  close(parent_fd);
  return sweep;
}

}  // namespace vastrel

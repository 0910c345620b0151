#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "base/case_fold.h"
#include "platform/files.h"
#include "platform/write_all_posix.h"

namespace vastrel {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

// Case-insensitive order of unsigned bytes, ties in byte order; compares in place, since a large
// folder is sorted with many comparisons.
bool LessIgnoreCase(const std::string& a, const std::string& b) {
  const auto lower_less = [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  };
  if (EqualsIgnoreAsciiCase(a, b)) return a < b;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lower_less);
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// All entry names of a folder but "." and "..", in no particular order.
std::vector<std::string> RawEntries(const std::string& folder) {
  std::vector<std::string> names;
  DirHandle dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return names;
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names = RawEntries(folder);
  std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
  std::sort(names.begin(), names.end(), LessIgnoreCase);
  return names;
}

std::optional<std::string> ResolveName(const std::string& folder, std::string_view name) {
  // A NUL would cut the name short at the system call and match another entry.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      HasNul(name) || HasNul(folder)) {
    return std::nullopt;
  }
  struct stat info;
  const std::string exact = folder + std::string(name);
  if (lstat(exact.c_str(), &info) == 0) return std::string(name);
  // The first variant in byte order, picked while reading: no copy or sort of the listing.
  DirHandle dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> first;
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (!EqualsIgnoreCase(candidate, name)) continue;
    if (!first || candidate < *first) first = std::string(candidate);
  }
  return first;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  ErrnoKeeper keep_errno;
  try {
    auto [folder, name] = SplitPath(path);
    const std::optional<std::string> entry = ResolveName(folder, name);
    return entry && ProbeFile(folder + *entry).ok();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Status ProbeFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Status::FromErrno(errno);
  if (S_ISDIR(info.st_mode)) return Status::FromErrno(EISDIR);
  return Status::Ok();
}

std::string ProgramFolder() {
  std::string buffer(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return "./";
  buffer.resize(static_cast<size_t>(length));
  return SplitPath(buffer).first;
}

namespace {

// Reads to the end. The size from fstat is only a hint: when the buffer is full, a small probe read
// tells whether the file goes on (it grew, or reports no size, as /proc files do), so a file of the
// expected size is never copied into a larger buffer.
Status ReadAll(int fd, size_t size_hint, std::string* bytes) {
  bytes->assign(size_hint, '\0');
  size_t done = 0;
  for (;;) {
    char probe[4096];
    const bool full = done == bytes->size();
    char* into = full ? probe : bytes->data() + done;
    const ssize_t got = read(fd, into, full ? sizeof probe : bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::FromErrno(errno);
    if (got == 0) break;
    if (full) {
      bytes->resize(done + std::max(done, size_t{65536}));
      std::memcpy(bytes->data() + done, probe, static_cast<size_t>(got));
    }
    done += static_cast<size_t>(got);
  }
  bytes->resize(done);
  return Status::Ok();
}

}  // namespace

Status ReadWholeFile(const std::string& path, std::string* bytes) {
  // O_NONBLOCK: a FIFO bearing the name must not hang the program; only regular files are read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::FromErrno(errno);
  struct stat info;
  Status status;
  if (fstat(fd, &info) != 0) {
    status = Status::FromErrno(errno);
  } else if (S_ISDIR(info.st_mode)) {
    status = Status::FromErrno(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    status = Status::FromErrno(EINVAL);
  } else {
    try {
      status = ReadAll(fd, static_cast<size_t>(info.st_size), bytes);
    } catch (const std::bad_alloc&) {
      status = Status::FromErrno(ENOMEM);
    }
  }
  close(fd);
  return status;
}

namespace {

Status MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status::Ok();
  }
  // A file system that cannot rename so: a second link refuses an existing name as well.
  if (errno != EINVAL && errno != ENOSYS) return Status::FromErrno(errno);
  if (link(from.c_str(), to.c_str()) != 0) return Status::FromErrno(errno);
  unlink(from.c_str());
  return Status::Ok();
}

}  // namespace

std::optional<TempFile> TempFile::Create(const std::string& folder, Status* status, Sync sync) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = FreshPath(folder);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Locked while it is open, so that a sweep at START (of another run too) leaves it alone; one
    // that a sweep took before the lock was had is gone, and another name is tried.
    struct stat info;
    if (fd >= 0 &&
        (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0 || info.st_nlink == 0)) {
      close(fd);
      continue;
    }
    if (fd >= 0) {
      *status = Status::Ok();
      return TempFile(fd, path, sync);
    }
    if (errno != EEXIST) {
      *status = Status::FromErrno(errno);
      return std::nullopt;
    }
  }
  *status = Status::FromErrno(EEXIST);
  return std::nullopt;
}

std::optional<TempFile> TempFile::MoveIn(const std::string& from, const std::string& folder,
                                         Status* status) {
  const int fd = open(from.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  // Locked before it appears in `folder`, so that no sweep there takes it.
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0) {
    *status = Status::FromErrno(errno);
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = FreshPath(folder);
    *status = MoveWithoutReplacing(from, path);
    if (status->IsSystemError(EEXIST)) continue;
    if (!status->ok()) break;
    TempFile file(fd, path, Sync::kToDisk);
    file.new_name_only_ = true;
    file.written_ = static_cast<uint64_t>(info.st_size);
    return file;
  }
  close(fd);
  return std::nullopt;
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!path_.empty()) unlink(path_.c_str());
}

Status TempFile::Write(std::string_view bytes) {
  return WriteAll(fd_, bytes, &written_, &write_started_);
}

Status TempFile::Commit(const std::string& target) {
  // The data reaches the disk before the name does, and the name before we say it is there: a
  // power cut leaves the old file or the whole new one, never an empty or a lost one.
  if (sync_ == Sync::kToDisk) {
    const Status synced = SyncData();
    if (!synced.ok()) return synced;
  }
  const Status renamed = Rename(target);
  if (!renamed.ok() || sync_ == Sync::kNone) return renamed;
  return SyncFolderOf(target);
}

void TempFile::StartWriteBack() {
#if defined(__linux__)
  if (written_ > write_started_) {
    sync_file_range(fd_, static_cast<off_t>(write_started_),
                    static_cast<off_t>(written_ - write_started_), SYNC_FILE_RANGE_WRITE);
    write_started_ = written_;
  }
#endif
}

Status TempFile::SyncData() {
  if (fsync(fd_) != 0) return Status::FromErrno(errno);
  return Status::Ok();
}

Status TempFile::Rename(const std::string& target) {
  if (read_only_ && fchmod(fd_, 0444) != 0) return Status::FromErrno(errno);
  if (IsFolder(target)) return Status::FromErrno(EISDIR);
  // Renamed while still open: its lock holds until it bears the target's name.
  if (new_name_only_) {
    const Status moved = MoveWithoutReplacing(path_, target);
    if (!moved.ok()) return moved;
  } else if (rename(path_.c_str(), target.c_str()) != 0) {
    return Status::FromErrno(errno);
  }
  path_.clear();
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return Status::FromErrno(errno);
  return Status::Ok();
}

Status SyncFolder(const std::string& folder) { return SyncFolderOf(folder); }

std::string SystemTempFolder() {
  const char* folder = getenv("TMPDIR");
  std::string path = folder != nullptr && *folder == '/' ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

Status MakeHiddenFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) return Status::FromErrno(errno);
  return Status::Ok();
}

bool RemoveTree(const std::string& path) {
  // With a trailing slash the probe would look through a link in the folder's place.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!IsFolder(folder)) return false;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return !error;
}

Status RenameFile(const std::string& from, const std::string& to, Sync sync) {
  if (rename(from.c_str(), to.c_str()) != 0) return Status::FromErrno(errno);
  return sync == Sync::kToDisk ? SyncFolderOf(to) : Status::Ok();
}

namespace {

Status SyncData(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno);
  const int synced = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return Status::FromErrno(synced);
}

}  // namespace

Status MoveToNewName(const std::string& from, const std::string& to, Sync sync) {
  if (sync == Sync::kToDisk) {
    const Status synced = SyncData(from);
    if (!synced.ok()) return synced;
  }
  const Status moved = MoveWithoutReplacing(from, to);
  if (!moved.ok() || sync == Sync::kNone) return moved;
  return SyncFolderOf(to);
}

namespace {

// Why another user could have chosen what `info` describes, or "" when no one could.
std::string Untrusted(const struct stat& info, bool folder) {
  if (info.st_uid != 0 && info.st_uid != geteuid()) return "it belongs to another user";
  const bool writable = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (writable && !(folder && (info.st_mode & S_ISVTX) != 0)) return "other users may write it";
  return "";
}

}  // namespace

bool ForeignLink(const std::string& folder, const std::string& name) {
  struct stat link, owner;
  return lstat((folder + name).c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
         stat(folder.empty() ? "." : folder.c_str(), &owner) == 0 && link.st_uid != geteuid() &&
         link.st_uid != owner.st_uid;
}

Status CheckTrustedCode(const std::string& path, std::string* real) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return Status::FromErrno(errno);
  *real = resolved;
  std::string at = *real;
  for (bool folder = false;; folder = true) {
    struct stat info;
    if (lstat(at.c_str(), &info) != 0) return Status::FromErrno(errno);
    const std::string why = Untrusted(info, folder);
    if (!why.empty()) return Status::Error(EPERM, (folder ? "the folder " : "") + at + ": " + why);
    if (at == "/") return Status::Ok();
    const size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

Status SyncFile(const std::string& path) {
  const Status synced = SyncData(path);
  return synced.ok() ? SyncFolderOf(path) : synced;
}

bool IsPlainFileName(std::string_view) { return true; }

bool IsWriteProtected(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

// Only a regular file of the folder itself: a link there may lead anywhere, and what it names is
// none of ours. The descriptor (O_PATH, no link followed) pins the entry that was checked; its
// /proc name changes that very file.
Status MakeOwnerWritable(const std::string& path) {
  const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno);
  struct stat info;
  Status status;
  constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
  if (fstat(fd, &info) != 0) {
    status = Status::FromErrno(errno);
  } else if (S_ISLNK(info.st_mode)) {
    status = Status::FromErrno(ELOOP);
  } else if (!S_ISREG(info.st_mode)) {
    status = Status::FromErrno(EINVAL);
  } else if ((info.st_mode & kOwnerReadWrite) != kOwnerReadWrite) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (chmod(self.c_str(), (info.st_mode & 07777) | kOwnerReadWrite) != 0) {
      status = Status::FromErrno(errno);
    }
  }
  close(fd);
  return status;
}

}  // namespace vastrel

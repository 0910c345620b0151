#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/new_file.h"
#include "platform/write_all_posix.h"

namespace vastrel {
std::optional<NewFile> NewFile::Create(const std::string& folder, Status* status, Sync sync) {
#if defined(O_TMPFILE)
  const int fd =
      open(folder.empty() ? "." : folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
  if (fd >= 0) {
    *status = Status::Ok();
    return NewFile(fd, sync);
  }
  // File systems without unnamed files say so in one of these ways; other errors are real.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *status = Status::FromErrno(errno);
    return std::nullopt;
  }
#endif
  std::optional<TempFile> temp = TempFile::Create(folder, status, sync);
  if (!temp) return std::nullopt;
  return NewFile(std::move(*temp));
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      sync_(other.sync_),
      temp_(std::move(other.temp_)),
      written_(other.written_),
      write_started_(other.write_started_) {
  other.temp_.reset();
}

NewFile::~NewFile() {
  if (fd_ >= 0) close(fd_);
}

Status NewFile::Write(std::string_view bytes) {
  if (temp_) return temp_->Write(bytes);
  return WriteAll(fd_, bytes, &written_, &write_started_);
}

void NewFile::MarkReadOnly() {
  if (temp_) {
    temp_->MarkReadOnly();
  } else {
    fchmod(fd_, 0444);
  }
}

namespace {

// Linking the descriptor itself is quickest but takes a privilege (ENOENT without it); linking
// through /proc needs none. Once refused, the first way is not tried again.
bool LinkUnnamed(int fd, const std::string& target) {
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor) {
    if (linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    by_descriptor = false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

Status NewFile::Commit(const std::string& target) {
  if (temp_) return temp_->Commit(target);
  // As a TempFile: the data is on the disk before the file has a name.
  const bool to_disk = sync_ == Sync::kToDisk;
  if ((to_disk && fsync(fd_) != 0) || !LinkUnnamed(fd_, target)) return Status::FromErrno(errno);
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    const int error = errno;
    unlink(target.c_str());
    return Status::FromErrno(error);
  }
  return to_disk ? SyncFolderOf(target) : Status::Ok();
}

}  // namespace vastrel

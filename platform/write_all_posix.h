#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace vastrel {

// Writes every byte to fd, counting them in *written. On Linux the kernel is asked every 8 MiB
// to start writing the data out, so that a large file does not pile up as dirty pages; the
// step's start is kept in *write_started.
inline Status WriteAll(int fd, std::string_view bytes, uint64_t* written, uint64_t* write_started) {
  constexpr uint64_t kWriteBehindStep = uint64_t{8} << 20;
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return Status::FromErrno(errno);
    if (done == 0) return Status::FromErrno(ENOSPC);  // no progress: do not spin
    bytes.remove_prefix(static_cast<size_t>(done));
    *written += static_cast<uint64_t>(done);
  }
#if defined(__linux__)
  if (*written - *write_started >= kWriteBehindStep) {
    sync_file_range(fd, static_cast<off_t>(*write_started),
                    static_cast<off_t>(*written - *write_started), SYNC_FILE_RANGE_WRITE);
    *write_started = *written;
  }
#else
  (void)write_started;
#endif
  return Status::Ok();
}

// Makes a new or changed entry of the folder that holds `path` last through a power cut: a
// renamed or linked file is only safe once its folder is synced too. A file system that cannot
// sync a folder (EINVAL) keeps its entries by other means.
inline Status SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno);
  const int synced = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  close(fd);
  return Status::FromErrno(synced);
}

}  // namespace vastrel

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_view.h"

namespace vastrel {

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, Status* status) {
  Status ignored;
  if (status == nullptr) status = &ignored;
  // O_NONBLOCK: opening a pipe of the file's name must not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *status = Status::FromErrno(errno);
    return std::nullopt;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *status = Status::FromErrno(EINVAL);
    close(fd);
    return std::nullopt;
  }
  *status = Status::Ok();
  return ReadOnlyFile(fd, static_cast<uint64_t>(info.st_size));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool ReadOnlyFile::ReadAt(uint64_t offset, char* data, size_t length) const {
  while (length > 0) {
    const ssize_t got = pread(static_cast<int>(handle_), data, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

Status ReadOnlyFile::ReadSome(uint64_t offset, char* data, size_t length, size_t* got) const {
  for (;;) {
    const ssize_t done = pread(static_cast<int>(handle_), data, length, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return Status::FromErrno(errno);
    *got = static_cast<size_t>(done);
    return Status::Ok();
  }
}

std::optional<MappedBytes> MappedBytes::Map(const ReadOnlyFile& file, uint64_t offset,
                                            uint64_t size) {
  if (size == 0) return MappedBytes(nullptr, 0, 0);
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t start = offset / page * page;
  const size_t length = static_cast<size_t>(offset - start + size);
#ifdef MAP_POPULATE
  constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
  constexpr int kFlags = MAP_PRIVATE;
#endif
  void* base = mmap(nullptr, length, PROT_READ, kFlags, static_cast<int>(file.handle_),
                    static_cast<off_t>(start));
  if (base == MAP_FAILED) return std::nullopt;
  return MappedBytes(base, length, static_cast<size_t>(offset - start));
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(other.length_), skip_(other.skip_) {}

MappedBytes::~MappedBytes() {
  if (base_ != nullptr) munmap(base_, length_);
}

std::string_view MappedBytes::bytes() const {
  if (base_ == nullptr) return {};
  return std::string_view(static_cast<const char*>(base_) + skip_, length_ - skip_);
}

}  // namespace vastrel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/status.h"

namespace vastrel {

// A regular file opened for reading by position, as an archive reader wants it.
class ReadOnlyFile {
 public:
  // Nothing for a missing file, a folder, a pipe or a device (then *status, when given, says why:
  // EINVAL for what is no regular file); opening a pipe does not wait for a writer.
  static std::optional<ReadOnlyFile> Open(const std::string& path, Status* status = nullptr);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~ReadOnlyFile();

  uint64_t size() const { return size_; }
  // Reads exactly `length` bytes from `offset`; false on a read error or past the end.
  bool ReadAt(uint64_t offset, char* data, size_t length) const;
  // Reads what there is of `length` bytes from `offset` into `data`: *got is 0 at the end.
  Status ReadSome(uint64_t offset, char* data, size_t length, size_t* got) const;

 private:
  friend class MappedBytes;
  ReadOnlyFile(intptr_t handle, uint64_t size) : handle_(handle), size_(size) {}
  intptr_t handle_;  // a descriptor on Linux, a HANDLE on Windows; -1 for none
  uint64_t size_;
};

// A read-only mapping of part of a file, its pages read in at once: a directory that is scanned
// once would cost more to copy than to scan.
class MappedBytes {
 public:
  static std::optional<MappedBytes> Map(const ReadOnlyFile& file, uint64_t offset, uint64_t size);
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&&) = delete;
  ~MappedBytes();
  std::string_view bytes() const;

 private:
  MappedBytes(void* base, size_t length, size_t skip) : base_(base), length_(length), skip_(skip) {}
  void* base_;
  size_t length_;
  size_t skip_;
};

}  // namespace vastrel

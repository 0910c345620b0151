#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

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
  friend class WindowMapper;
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

// A regular file read front to back without a copy: one read-only mapped window of bounded size
// at a time, the system told that the file is read in order, so that address space and resident
// memory stay small whatever the file's size. For a file of several windows a thread of the
// reader's own maps the next window and drops the last one while the caller reads. Meant for
// files that nothing else changes; when something does, the reader fails instead of crashing: a
// file that is no longer the size it had when it was opened fails the next call, and a page that
// cannot be read (the file shrank under the window, or the disk failed) reads as zeros and fails
// the next call too. So the bytes of a window count only once Check (or the next Next) has said ok.
class MappedReader {
 public:
  static constexpr size_t kWindowSize = size_t{2} << 20;
  // `window_size` is a multiple of 64 KiB. The file must outlive the reader.
  explicit MappedReader(const ReadOnlyFile& file, size_t window_size = kWindowSize);
  MappedReader(const MappedReader&) = delete;
  MappedReader& operator=(const MappedReader&) = delete;
  ~MappedReader();

  // Drops the current window and gives the next in *bytes: empty at the end of the file. Fails
  // (EIO) when the file's size has changed or the window before could not be read whole; another
  // failure to map gives the system's error.
  Status Next(std::string_view* bytes);
  // Whether the bytes given so far were the file's own: EIO when not.
  Status Check() const;

 private:
  class Ahead;
  std::unique_ptr<Ahead> ahead_;
};

}  // namespace vastrel

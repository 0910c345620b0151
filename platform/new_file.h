#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/files.h"

namespace vastrel {

// A file for a name that does not exist yet, written in full before it appears under that name.
// Where the system allows, it has no name at all until Commit links it in: a killed process
// leaves nothing behind, and nothing is renamed. Elsewhere it is a TempFile renamed into place.
class NewFile {
 public:
  static std::optional<NewFile> Create(const std::string& folder, Status* status,
                                       Sync sync = Sync::kToDisk);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();
  int fd() const { return temp_ ? temp_->fd() : fd_; }
  // Writes all of `bytes` (retrying short writes), starting the disk writes every few megabytes
  // as TempFile does.
  Status Write(std::string_view bytes);
  // The file is to be read-only once committed.
  void MarkReadOnly();
  // Gives the file the name `target`. An unnamed file never replaces an existing one (EEXIST).
  Status Commit(const std::string& target);

 private:
  NewFile(int fd, Sync sync) : fd_(fd), sync_(sync) {}
  explicit NewFile(TempFile temp) : temp_(std::move(temp)) {}
  int fd_ = -1;
  Sync sync_ = Sync::kToDisk;
  std::optional<TempFile> temp_;
  uint64_t written_ = 0, write_started_ = 0;
};

}  // namespace vastrel

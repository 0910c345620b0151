// The parts of files.h that need no system call, shared by both halves.
#include "platform/files.h"

#include <cstring>
#include <random>
#include <utility>

#include "base/temp_names.h"
#include "platform/processes.h"

namespace vastrel {

Status Status::FromErrno(int error_number) {
  if (error_number == 0) return Status::Ok();
  return Status(Kind::kSystem, error_number, std::strerror(error_number));
}

std::string ResolvePath(const std::string& folder, std::string_view name) {
  return folder + ResolveName(folder, name).value_or(std::string(name));
}

std::string TempFile::FreshPath(const std::string& folder) {
  // One generator per thread: missions may write side by side.
  thread_local std::mt19937_64 random{std::random_device{}()};
  return folder + TempFileName(ThisProcess(), random() % 1000000000);
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      sync_(other.sync_),
      read_only_(other.read_only_),
      new_name_only_(other.new_name_only_),
      written_(other.written_),
      write_started_(other.write_started_) {
  other.fd_ = -1;
  other.path_.clear();
}

void TempFile::MarkReadOnly() { read_only_ = true; }

}  // namespace vastrel

#include <windows.h>

#include <cerrno>
#include <utility>

#include "platform/new_file.h"
#include "platform/text_win32.h"

// Windows has no unnamed files: a new file is a hidden temporary file, renamed into place only
// when nothing bears the name yet.
namespace vastrel {

std::optional<NewFile> NewFile::Create(const std::string& folder, Status* status) {
  std::optional<TempFile> temp = TempFile::Create(folder, status);
  if (!temp) return std::nullopt;
  return NewFile(std::move(*temp));
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::move(other.temp_)) {
  other.temp_.reset();
}

NewFile::~NewFile() = default;

Status NewFile::Write(std::string_view bytes) { return temp_->Write(bytes); }

void NewFile::MarkReadOnly() { temp_->MarkReadOnly(); }

void NewFile::SkipSync() { temp_->SkipSync(); }

Status NewFile::Commit(const std::string& target) {
  // The names in the folder are the program's own while it extracts: nobody else makes the
  // target between this look and the rename.
  if (GetFileAttributesW(Widen(target).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Status::FromErrno(EEXIST);
  }
  return temp_->Commit(target);
}

}  // namespace vastrel

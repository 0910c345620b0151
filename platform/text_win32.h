#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/status.h"

// The edge between the core's byte strings and the wide-character calls of Windows.
namespace vastrel {

// UTF-8 bytes as UTF-16. Bytes that are no valid UTF-8 are taken in the ANSI code page, as the
// names that older Windows tools write into archives are.
std::wstring Widen(std::string_view text);
// UTF-16 as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Narrow(std::wstring_view text);

// The errno value closest to a Windows error code, so that the core's checks and messages are the
// same on both platforms.
int ErrnoFromWin32(DWORD error);
Status StatusFromWin32(DWORD error);
// Windows' own text for an error code, in UTF-8, without the trailing line break. Some texts
// hold a "%1" for the thing that failed: `subject` stands there.
std::string Win32Message(DWORD error, std::string_view subject = "the file");

// Leaves GetLastError and errno as they were when it was made.
class ErrorKeeper {
 public:
  ErrorKeeper() : last_error_(GetLastError()), saved_errno_(errno) {}
  ErrorKeeper(const ErrorKeeper&) = delete;
  ErrorKeeper& operator=(const ErrorKeeper&) = delete;
  ~ErrorKeeper() {
    errno = saved_errno_;
    SetLastError(last_error_);
  }

 private:
  DWORD last_error_;
  int saved_errno_;
};

// A kernel handle closed on destruction; INVALID_HANDLE_VALUE and null both mean none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace vastrel

#pragma once

#include <string>

namespace vastrel {

// The outcome of a file or process step: ok, or a number and a description that the routine
// owning a message box turns into "Error code: N - description". The number belongs to one of two
// code spaces, told apart by kind: the program's own checks (6 overflow, 9 subscript out of range)
// or the system's (errno), so that an overflow is never taken for ENXIO.
class Status {
 public:
  enum class Kind { kOk, kProgram, kSystem };

  Status() = default;
  static Status Ok() { return Status(); }
  // One of the program's own errors.
  static Status Error(int code, std::string description) {
    return Status(Kind::kProgram, code, std::move(description));
  }
  // errno and its strerror text.
  static Status FromErrno(int error_number);

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  int code() const { return code_; }
  const std::string& description() const { return description_; }
  // True for the system's error `error_number`, never for a program error of that number.
  bool IsSystemError(int error_number) const {
    return kind_ == Kind::kSystem && code_ == error_number;
  }

 private:
  Status(Kind kind, int code, std::string description)
      : kind_(kind), code_(code), description_(std::move(description)) {}
  Kind kind_ = Kind::kOk;
  int code_ = 0;
  std::string description_;
};

}  // namespace vastrel

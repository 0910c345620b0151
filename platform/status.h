#pragma once

#include <string>

namespace vastrel {

// The outcome of a file or process step: ok, or a number and a description that the routine
// owning a message box turns into "Error code: N - description".
class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(int code, std::string description) {
    return Status(code, std::move(description));
  }
  // errno and its strerror text.
  static Status FromErrno(int error_number);

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& description() const { return description_; }

 private:
  Status(int code, std::string description) : code_(code), description_(std::move(description)) {}
  int code_ = 0;
  std::string description_;
};

}  // namespace vastrel

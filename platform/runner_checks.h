#pragma once

#include <string>

#include "platform/runner.h"

namespace vastrel {

// A NUL inside any text of the request would cut it short at the system call, so that a
// different program, folder or argument would be used; both halves refuse such a request.
inline bool AnyNul(const RunRequest& request) {
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(request.program) || has_nul(request.working_dir) || has_nul(request.stdout_path) ||
      has_nul(request.stderr_path)) {
    return true;
  }
  for (const std::string& arg : request.args) {
    if (has_nul(arg)) return true;
  }
  for (const std::string& entry : request.environment) {
    if (has_nul(entry)) return true;
  }
  return false;
}

}  // namespace vastrel

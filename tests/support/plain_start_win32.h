#pragma once

#include <windows.h>

#include <string>

namespace vastrel::test {

// Starts `program` with the command line `line` as a plain program starts another: no creation
// flags, every inheritable handle inherited, our standard handles handed on. The caller closes
// the handles of `child`. A start that a busy Wine lost (ERROR_INTERNAL_ERROR: the new process
// died before it ran anything) is made again, as the runner does: the tests are about our
// processes, not about Wine's.
inline bool StartAsPlainProgram(const std::wstring& program, const std::wstring& line,
                                PROCESS_INFORMATION* child) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (int attempt = 1;; ++attempt) {
    std::wstring writable = line;
    if (CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, child)) {
      return true;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
  }
}

}  // namespace vastrel::test

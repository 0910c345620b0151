#pragma once

#include <windows.h>

#include <string>

namespace vastrel::test {

// Starts `program` with the command line `line` as a plain program starts another: no creation
// flags, every inheritable handle inherited, our standard handles handed on. The caller closes
// the handles of `child`.
inline bool StartAsPlainProgram(const std::wstring& program, std::wstring line,
                                PROCESS_INFORMATION* child) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, child) != 0;
}

}  // namespace vastrel::test

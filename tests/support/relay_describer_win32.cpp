// A describer for the tests that runs the stand-in beside it (morvath-stand-in.exe) as its own
// child with the same arguments, handing on its standard handles as a plain program does, and
// ends with the child's exit code: the dump comes through two processes.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/plain_start_win32.h"

int wmain() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, length);
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"morvath-stand-in.exe";
  // Our own command line with the program's name in front: its arguments as they came.
  std::wstring line = GetCommandLineW();
  const bool quoted = !line.empty() && line[0] == L'"';
  const size_t end = quoted ? line.find(L'"', 1) + 1 : line.find(L' ');
  line = L"\"" + program + L"\"" + (end < line.size() ? line.substr(end) : std::wstring());
  PROCESS_INFORMATION child{};
  if (!vastrel::test::StartAsPlainProgram(program, line, &child)) {
    std::fprintf(stderr, "relay: the stand-in did not start (error %lu)\n", GetLastError());
    return 120;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 121;
  GetExitCodeProcess(child.hProcess, &code);
  if (code != 0) std::fprintf(stderr, "relay: the stand-in ended with %lu\n", code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

// A child for the runner's tests on Windows: reports what it was given, or ends in a chosen way.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/text_win32.h"
#include "tests/support/plain_start_win32.h"

namespace {

void Print(const std::string& text) {
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done,
            nullptr);
}

// Each argument after the mode as Windows' own parser splits the command line, in UTF-8 and
// followed by a NUL byte. Exits 3 when the C runtime's parser saw other arguments.
int EchoArgs(int argc, wchar_t** argv) {
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(GetCommandLineW(), &count);
  if (parsed == nullptr) return 4;
  std::string out;
  for (int i = 2; i < count; ++i) out += vastrel::Narrow(parsed[i]) + '\0';
  bool same = count == argc;
  for (int i = 0; same && i < count; ++i) same = std::wstring(parsed[i]) == argv[i];
  LocalFree(parsed);
  Print(out);
  return same ? 0 : 3;
}

// Prints its process id at once, so the test knows whom to look for, and "done" after `ms`.
int Slow(int ms) {
  Print(std::to_string(GetCurrentProcessId()) + "\n");
  Sleep(static_cast<DWORD>(ms));
  Print("done");
  return 0;
}

// Whether the handle the test made inheritable reached us, what standard input holds, whether
// a console window was opened for us and whether we have a console at all (shown or hidden).
int Inherited(const wchar_t* stray) {
  const HANDLE handle = reinterpret_cast<HANDLE>(std::wcstoull(stray, nullptr, 10));
  DWORD flags = 0;
  const bool leaked = GetHandleInformation(handle, &flags) != 0;
  char buffer[256];
  DWORD got = 0, in = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    in += got;
  }
  DWORD attached = 0;
  const bool console = GetConsoleProcessList(&attached, 1) != 0;
  Print(std::string("stray=") + (leaked ? "inherited" : "none") + " stdin=" + std::to_string(in) +
        " window=" + (GetConsoleWindow() != nullptr ? "yes" : "no") +
        " console=" + (console ? "yes" : "no"));
  return 0;
}

// Starts this program again as "sleep MS", handing on our standard handles as a plain program
// would, and prints that child's id. With `wait`, returns when the child has ended.
int Spawn(const wchar_t* ms, bool wait) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + ms;
  PROCESS_INFORMATION child{};
  if (!vastrel::test::StartAsPlainProgram(self, line, &child)) return 5;
  Print(std::to_string(child.dwProcessId) + "\n");
  if (wait) WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return 0;
}

// Opens `name` so that no one may remove it while we live, then prints our id and sleeps a minute.
int Hold(const wchar_t* name) {
  const HANDLE held = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 8;
  Print(std::to_string(GetCurrentProcessId()) + "\n");
  Sleep(60000);
  CloseHandle(held);
  return 0;
}

// Leaves "hold NAME" running and ends once it holds the file (its id is in our output, which is
// mission.txt in our working folder).
int LeaveHolding(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" hold \"" + name + L"\"";
  PROCESS_INFORMATION child{};
  if (!vastrel::test::StartAsPlainProgram(self, line, &child)) return 5;
  std::string bytes;
  for (int tries = 0; tries < 3000 && bytes.empty(); ++tries) {
    if (WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0) break;
    vastrel::ReadWholeFile("mission.txt", &bytes);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return bytes.empty() ? 9 : 0;
}

// Stands in for a program that dies while its describer runs: runs "spawn 60000" into `output`
// and ends itself, with exit code 7, once the spawned child's id is there.
int Guard(const wchar_t* output) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string out = vastrel::Narrow(output);
  vastrel::RunRequest request{vastrel::Narrow(self), {"spawn", "60000"}, "", out, {}};
  request.poll = [&out] {
    std::string bytes;
    vastrel::ReadWholeFile(out, &bytes);
    if (!bytes.empty()) TerminateProcess(GetCurrentProcess(), 7);
    return true;
  };
  vastrel::ShellAndWait(request);
  return 6;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const int number = argc > 2 ? _wtoi(argv[2]) : 0;
  if (mode == L"args") return EchoArgs(argc, argv);
  if (mode == L"exit") return number;
  if (mode == L"crash") {
    // Ends the process with the exception's code, as Windows does when no debugger and no error
    // report take over (Wine would start its debugger).
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(
        [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
    RaiseException(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 16)), EXCEPTION_NONCONTINUABLE,
                   0, nullptr);
    return 100;
  }
  if (mode == L"slow") return Slow(number);
  if (mode == L"sleep") {
    Sleep(static_cast<DWORD>(number));
    return 0;
  }
  if ((mode == L"spawn" || mode == L"leave") && argc > 2) return Spawn(argv[2], mode == L"spawn");
  if (mode == L"guard" && argc > 2) return Guard(argv[2]);
  if (mode == L"hold" && argc > 2) return Hold(argv[2]);
  if (mode == L"leave-holding" && argc > 2) return LeaveHolding(argv[2]);
  if (mode == L"cwd") {
    wchar_t cwd[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, cwd);
    Print(vastrel::Narrow(std::wstring(cwd, length)));
    return 0;
  }
  if (mode == L"inherited" && argc > 2) return Inherited(argv[2]);
  if (mode == L"env") {  // the values of the variables named after the mode, one a line
    std::string out;
    for (int i = 2; i < argc; ++i) {
      const wchar_t* value = _wgetenv(argv[i]);
      out += (value != nullptr ? vastrel::Narrow(value) : std::string("<unset>")) + "\n";
    }
    Print(out);
    return 0;
  }
  std::fwprintf(stderr, L"unknown mode '%ls'\n", mode.c_str());
  return 99;
}

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <thread>

#include "app/cli/terminal.h"
#include "platform/files.h"
#include "platform/secure_wipe.h"
#include "platform/text_win32.h"

namespace vastrel::cli {
namespace {

std::atomic<bool> stop_requested{false};

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Bytes to a file or pipe as they are; to a console as the characters they spell.
void WriteTo(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;  // a pipe nobody reads any more
    }
    text.remove_prefix(written);
  }
}

// The console's input mode for one read: a line, with or without echo.
class InputMode {
 public:
  InputMode(HANDLE input, bool secret) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    DWORD mode = ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    if (!secret) mode |= ENABLE_ECHO_INPUT;
    active_ = SetConsoleMode(input_, mode) != 0;
  }
  ~InputMode() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  InputMode(const InputMode&) = delete;
  InputMode& operator=(const InputMode&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  stop_requested = true;
  // A person's answer that is being waited for is not coming.
  CancelIoEx(GetStdHandle(STD_INPUT_HANDLE), nullptr);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the program once this returns: the missions at work get a few seconds to
    // clean up, and the program's own end comes sooner when they are done.
    Sleep(4000);
  }
  return TRUE;
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

bool HaveTerminal() { return IsConsole(STD_INPUT_HANDLE) && IsConsole(STD_ERROR_HANDLE); }

bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void WriteError(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }

void WriteOutput(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }

std::optional<std::string> ReadTerminalLine(bool secret) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  InputMode mode(input, secret);
  std::wstring line;
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (stop_requested || !ReadConsoleW(input, &unit, 1, &got, nullptr) || got == 0 ||
        stop_requested) {
      break;
    }
    if (unit == L'\n') {
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      if (secret) WriteError("\n");
      std::string narrow = Narrow(line);
      SecureWipe(line.data(), line.size() * sizeof(wchar_t));
      return narrow;
    }
    line.push_back(unit);
  }
  SecureWipe(line.data(), line.size() * sizeof(wchar_t));
  WriteError("\n");
  return std::nullopt;
}

void CatchStopSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return stop_requested; }

std::optional<std::string> FullFolderPath(const std::string& folder) {
  const std::wstring wide = Widen(folder);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::nullopt;
  full.resize(length);
  std::string path = Narrow(full);
  if (!IsFolder(path)) return std::nullopt;
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

Status ReadFirstLine(const std::string& path, size_t limit, std::string* line) {
  line->clear();
  UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return StatusFromWin32(GetLastError());
  for (;;) {
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(file.get(), &byte, 1, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // the writer of a pipe is done
      return StatusFromWin32(error);
    }
    if (got == 0 || byte == '\n') break;
    if (line->size() > limit) return Status::FromErrno(EFBIG);
    line->push_back(byte);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (line->size() > limit) return Status::FromErrno(EFBIG);
  return Status::Ok();
}

}  // namespace vastrel::cli

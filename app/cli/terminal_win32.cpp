/*
 * Serves the command line's terminal, standard streams and file lookups through Win32 calls.
 * Output goes through WriteTo, which sends converted characters to a console and plain bytes
 * elsewhere. A typed line is read under an InputMode, which changes the console's mode for that
 * read and then puts it back. Once CatchStopSignals has installed the handler, a console event
 * sets stop_requested, which ReadTerminalLine and StopRequested look at.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <thread>

#include "app/cli/terminal.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/secure_wipe.h"
#include "platform/text_win32.h"

namespace vastrel::cli {
namespace {

// Windows runs the console handler on a thread of its own, hence the atomic. Nothing here sets it
// back to false.
std::atomic<bool> stop_requested{false};

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Bytes to a file or pipe as they are; to a console as the characters they spell.
Status WriteTo(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (text.empty()) return Status::Ok();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return StatusFromWin32(ERROR_INVALID_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return StatusFromWin32(GetLastError());
    }
    return Status::Ok();
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return StatusFromWin32(GetLastError());  // a pipe nobody reads any more, a full disk
    }
    // A success that wrote nothing would otherwise repeat forever.
    if (written == 0) return StatusFromWin32(ERROR_WRITE_FAULT);
    text.remove_prefix(written);
  }
  return Status::Ok();
}

// The console's input mode for one read: a line, with or without echo.
class InputMode {
 public:
  // The mode is built from nothing, not from the saved one. Processed input keeps Ctrl+C a console
  // event instead of a character in the line. When the handle is no console, active_ stays false
  // and the destructor changes nothing.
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

// The flag is set before the pending read is cancelled, so a ReadTerminalLine that wakes up
// already finds it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  stop_requested = true;
  // A person's answer that is being waited for is not coming.
  CancelIoEx(GetStdHandle(STD_INPUT_HANDLE), nullptr);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the program once this returns: the missions at work get a few seconds to
    // clean up, and the program's own end comes sooner when they are done.
    Sleep(4000);
  }
  // TRUE marks the event as handled, so the default handler, which would end the program at
  // Ctrl+C, is not reached.
  return TRUE;
}

}  // namespace

// The wide command line also holds characters outside the ANSI code page, which argv may lose.
// Index 0 is the program's own name.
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
    // Both edges belong to the window: Left 0 and Right 119 make 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void WriteError(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }

Status WriteOutput(std::string_view text) { return WriteTo(STD_OUTPUT_HANDLE, text); }

Status ReadStandardInput(std::string* bytes) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return Status::Ok();  // the writer of a pipe is done
      return StatusFromWin32(error);
    }
    if (got == 0) return Status::Ok();
    bytes->append(buffer, got);
  }
}

std::optional<FileStamp> StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  return FileStamp{(static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                   static_cast<int64_t>(ticks) * 100};
}

Status ListableFolder(const std::string& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(Widen(folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return StatusFromWin32(GetLastError());
  Status status;
  while (FindNextFileW(find, &data)) {
  }
  // FindNextFileW returns false at the end and on an error alike. The last error tells them apart
  // and is read before FindClose can change it.
  if (GetLastError() != ERROR_NO_MORE_FILES) status = StatusFromWin32(GetLastError());
  FindClose(find);
  return status;
}

std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool secret) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  InputMode mode(input, secret);
  // Only once the echo is off: what is typed as soon as the prompt shows is not echoed.
  WriteError(prompt);
  std::wstring line;
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    // The flag is looked at on both sides of the read: before, so that an earlier stop starts no
    // new wait, and after, because a stop may come during the wait.
    if (stop_requested || !ReadConsoleW(input, &unit, 1, &got, nullptr) || got == 0 ||
        stop_requested) {
      break;
    }
    if (unit == L'\n') {
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      // With the echo off, the Enter key did not move the cursor, so the line end is written here.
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
  // Without a buffer the call returns the size including the closing null, with one the length
  // without it: C:\a gives 5, then 4.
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

// `limit` leaves out the line end. With limit 4, "abcd" CR LF grows to 5 bytes, loses the CR and
// fits; "abcde" LF also reaches 5 but has no CR to lose, so it gives EFBIG. An empty file gives Ok
// and an empty line.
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

// The qualification matters: a bare CpuCount() would call this function again.
int CpuCount() { return vastrel::CpuCount(); }

}  // namespace vastrel::cli

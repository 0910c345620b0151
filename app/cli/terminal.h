#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// What the console needs of the system: terminal_posix.cpp and terminal_win32.cpp behind it.
namespace vastrel::cli {

// The arguments after the program's name, as bytes (UTF-8 on Windows).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// True when both standard input and standard error are a terminal (a console on Windows): then a
// person can be asked.
bool HaveTerminal();
bool ErrorIsTerminal();
// The width of the terminal on standard error; 80 when it cannot be told.
int TerminalColumns();

// Every byte to standard error or standard output; on a Windows console UTF-8 is shown as such.
// A reader that has gone away (a closed pipe) takes nothing more, and ends nothing; for standard
// output the status says so (EPIPE), or that the disk is full (ENOSPC) and the like.
void WriteError(std::string_view text);
Status WriteOutput(std::string_view text);

// All of standard input, up to its end.
Status ReadStandardInput(std::string* bytes);

// `prompt` on standard error, then one line of standard input without its line end, read
// without echo when `secret` (the echo goes before the prompt shows; the line end is then written
// to standard error); nothing at the end of the input or once a stop was asked for.
std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool secret);

// From here on Ctrl+C and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console's close) ask
// for a stop instead of ending the program; a closed pipe ends nothing either.
void CatchStopSignals();
bool StopRequested();

// The CPUs this process may use: its affinity mask, and on Linux its cgroup's CPU quota.
int CpuCount();

// `folder` as a full path ending with the separator, or nothing when it is no folder.
std::optional<std::string> FullFolderPath(const std::string& folder);

// A file's size and time of last change (nanoseconds since the epoch); nothing for no file.
struct FileStamp {
  uint64_t size = 0;
  int64_t mtime = 0;
};
std::optional<FileStamp> StampOf(const std::string& path);

// Ok when the folder's entries can be listed; otherwise the system's reason.
Status ListableFolder(const std::string& folder);

// The first line of a file (or a pipe) without its line end (LF or CR LF), at most `limit`
// bytes of it; EFBIG for a longer one. The caller wipes *line when done.
Status ReadFirstLine(const std::string& path, size_t limit, std::string* line);

}  // namespace vastrel::cli

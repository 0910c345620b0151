#pragma once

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
// A reader that has gone away (a closed pipe) takes nothing more, and ends nothing.
void WriteError(std::string_view text);
void WriteOutput(std::string_view text);

// One line of standard input without its line end, read without echo when `secret` (the line
// end is then written to standard error); nothing at the end of the input or once a stop was
// asked for.
std::optional<std::string> ReadTerminalLine(bool secret);

// From here on Ctrl+C and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console's close) ask
// for a stop instead of ending the program; a closed pipe ends nothing either.
void CatchStopSignals();
bool StopRequested();

// `folder` as a full path ending with the separator, or nothing when it is no folder.
std::optional<std::string> FullFolderPath(const std::string& folder);

// The first line of a file (or a pipe) without its line end (LF or CR LF), at most `limit`
// bytes of it; EFBIG for a longer one. The caller wipes *line when done.
Status ReadFirstLine(const std::string& path, size_t limit, std::string* line);

}  // namespace vastrel::cli

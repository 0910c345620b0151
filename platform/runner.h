#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vastrel {

// How a child ended. `value` is the errno for kNotStarted, the exit code for kExited, the signal
// for kSignaled (on Windows: the exception code that ended it, as 0xC0000005 for an access
// violation); kCancelled means the caller's poll asked to stop and the child was killed.
struct RunResult {
  enum class Kind { kNotStarted, kExited, kSignaled, kCancelled };
  Kind kind = Kind::kNotStarted;
  int value = 0;
  bool succeeded() const { return kind == Kind::kExited && value == 0; }
};

struct RunRequest {
  // Relative paths count from our current directory, not from working_dir.
  std::string program;            // path of the program, started as it is (no search, no shell)
  std::vector<std::string> args;  // argv[1..], each handed over untouched
  std::string working_dir;        // the child's current directory; empty: ours
  std::string stdout_path;        // created or truncated, never through a symlink; the child's
                                  // standard output
  // Called now and then while the child runs (about every 20 ms); returning false kills the
  // child. Empty: wait without a time limit and without polling.
  std::function<bool()> poll;
  // "NAME=value" entries that the child gets on top of our environment, replacing ours.
  std::vector<std::string> environment = {};
  // Made like stdout_path, the child's standard error; empty: ours (on Windows: NUL).
  std::string stderr_path = {};
  // Linux: daemons that the child leaves behind are meant to serve later runs (Wine's server) and
  // are not ended with the child, only with us (EndWine ends Wine's first).
  bool lasting_daemons = false;
  // When set (and stderr_path empty), the child's standard error is kept, and its first
  // kStderrKept bytes are put here once it has ended: on Linux in a file of no name (memfd), so
  // that the working folder gets no file for it; on Windows in "messages.txt" in the working
  // folder, removed once read.
  std::string* stderr_text = nullptr;
};

inline constexpr size_t kStderrKept = 64 * 1024;

// Linux: makes, before the program's memory grows (call it first in main), the small helper from
// which the guards of the children come; without the call it is made at the first run.
void PrepareRunner();

// Starts the program with posix_spawn (CreateProcessW on Windows, where a batch file is refused:
// Windows would run it through CMD.exe) and returns only after it has ended. Standard input is
// /dev/null, standard error is inherited unless stderr_path names a file, no other descriptor is
// passed on (on Windows standard input is NUL, and so is standard error without stderr_path; the
// output files and NUL are all the child inherits). Every descriptor
// it opened is closed again. When the program cannot be started (kNotStarted), an output file it
// had created or truncated is removed, so no empty output is taken for the child's. A NUL byte in
// any text of the request gives kNotStarted with EINVAL.
// On Windows the child gets no console, and it and every process it starts run in a job that
// ends when the call returns, or when we die: nothing of the child outlives the call or holds its
// output after it.
// On Linux the child is started by a guard, a small process of ours (one for each run at a time,
// kept for later runs) that is the child subreaper of whatever the child starts: once the child
// has ended, or is stopped, the guard ends every process that the child left, those that left its
// process group or session included, before the call returns; when we die, even by SIGKILL, the
// guard sees its socket close and does the same.
// On Linux a Windows program runs through Wine (platform/wine.h); without Wine: kNotStarted,
// ENOEXEC.
RunResult ShellAndWait(const RunRequest& request);

// True when `folder` (ending with the path separator) can be a child's working folder, with room
// for the names of the files the child opens in it. Windows gives a working folder no longer than
// MAX_PATH (Wine starts the child elsewhere instead), and a program that is not aware of long
// paths opens no file whose whole path is longer.
bool UsableAsWorkingFolder(const std::string& folder);

}  // namespace vastrel

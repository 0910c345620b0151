#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include "app/cli/terminal.h"
#include "platform/files.h"
#include "platform/secure_wipe.h"

namespace vastrel::cli {
namespace {

// Set by the signal handler and read by every mission's thread: a lock-free atomic serves both.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Written by the signal handler, so that a read that waits for a person wakes up.
int wake_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  stop_requested = true;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  }
  errno = saved;
}

void WriteAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // EPIPE and the like: nobody reads any more
    text.remove_prefix(static_cast<size_t>(done));
  }
}

// Echo off for the span of this object, when asked for and possible.
class NoEcho {
 public:
  explicit NoEcho(bool wanted) {
    if (!wanted || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Waits until standard input can be read or a stop is asked for; false for the stop.
bool WaitForInput() {
  for (;;) {
    if (stop_requested) return false;
    pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(entries, wake_pipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return false;
    if (stop_requested) return false;
    if (ready > 0 && entries[0].revents != 0) return true;
  }
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool HaveTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WriteError(std::string_view text) { WriteAllTo(STDERR_FILENO, text); }

void WriteOutput(std::string_view text) { WriteAllTo(STDOUT_FILENO, text); }

std::optional<std::string> ReadTerminalLine(bool secret) {
  NoEcho no_echo(secret);
  std::string line;
  // Byte by byte: nothing after the line end is taken from standard input.
  for (;;) {
    if (!WaitForInput()) break;
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (byte == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line.push_back(byte);
  }
  SecureWipe(line.data(), line.size());
  // The person's line was cut short: the next text starts on a line of its own.
  if (isatty(STDERR_FILENO) == 1) WriteError("\n");
  return std::nullopt;
}

void CatchStopSignals() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stop_requested; }

std::optional<std::string> FullFolderPath(const std::string& folder) {
  char* full = realpath(folder.c_str(), nullptr);
  if (full == nullptr) return std::nullopt;
  std::string path = full;
  free(full);
  if (!IsFolder(path)) return std::nullopt;
  if (path.back() != '/') path += '/';
  return path;
}

Status ReadFirstLine(const std::string& path, size_t limit, std::string* line) {
  line->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno);
  Status status;
  for (;;) {
    char byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) status = Status::FromErrno(errno);
    if (got <= 0 || byte == '\n') break;
    // One byte more than the limit may still be the CR of a CR LF.
    if (line->size() > limit) {
      status = Status::FromErrno(EFBIG);
      break;
    }
    line->push_back(byte);
  }
  close(fd);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (status.ok() && line->size() > limit) status = Status::FromErrno(EFBIG);
  return status;
}

}  // namespace vastrel::cli

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include "app/cli/cpu_quota.h"
#include "app/cli/terminal.h"
#include "platform/files.h"
#include "platform/processes.h"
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

Status WriteAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    // EPIPE and the like: nobody reads any more.
    if (done < 0) return Status::FromErrno(errno);
    if (done == 0) return Status::FromErrno(EIO);
    text.remove_prefix(static_cast<size_t>(done));
  }
  return Status::Ok();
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

Status WriteOutput(std::string_view text) { return WriteAllTo(STDOUT_FILENO, text); }

Status ReadStandardInput(std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::FromErrno(errno);
    if (got == 0) return Status::Ok();
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool secret) {
  NoEcho no_echo(secret);
  // Only once the echo is off: what is typed as soon as the prompt shows is not echoed, nor
  // flushed away.
  WriteError(prompt);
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

int CpuCount() { return DefaultJobs(vastrel::CpuCount(), CgroupCpuLimit("/")); }

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

Status ListableFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return Status::FromErrno(errno);
  Status status;
  for (;;) {
    errno = 0;
    if (readdir(dir) != nullptr) continue;
    if (errno != 0) status = Status::FromErrno(errno);
    break;
  }
  closedir(dir);
  return status;
}

std::optional<std::string> FullFolderPath(const std::string& folder) {
  char* full = realpath(folder.c_str(), nullptr);
  if (full == nullptr) return std::nullopt;
  std::string path = full;
  free(full);
  if (!IsFolder(path)) return std::nullopt;
  if (path.back() != '/') path += '/';
  return path;
}

namespace {

bool IsFifo(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// A FIFO (or a device) that gives nothing must not keep us waiting: a few seconds, or Ctrl+C.
constexpr int kPasswordWaitMs = 5000;
constexpr int kPollMs = 50;

// One byte, 0 at the end, -1 with errno: ETIMEDOUT when none came in time, EINTR after Ctrl+C.
ssize_t ReadByteInTime(int fd, char* byte, int* waited_ms) {
  for (;;) {
    const ssize_t got = read(fd, byte, 1);
    if (got >= 0 || (errno != EAGAIN && errno != EINTR)) return got;
    if (StopRequested()) return errno = EINTR, -1;
    if (*waited_ms >= kPasswordWaitMs) return errno = ETIMEDOUT, -1;
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, 1, kPollMs);
    *waited_ms += kPollMs;
  }
}

}  // namespace

Status ReadFirstLine(const std::string& path, size_t limit, std::string* line) {
  line->clear();
  // O_NONBLOCK: opening a FIFO without a writer waits no more; the reads wait in time.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::FromErrno(errno);
  Status status;
  int waited_ms = 0;
  bool any = false;
  for (;;) {
    char byte = 0;
    const ssize_t got = ReadByteInTime(fd, &byte, &waited_ms);
    // A FIFO without a writer reads as its end at once: wait for one, in time.
    if (got == 0 && !any && IsFifo(fd)) {
      if (StopRequested() || waited_ms >= kPasswordWaitMs) {
        status = Status::FromErrno(StopRequested() ? EINTR : ETIMEDOUT);
        break;
      }
      usleep(kPollMs * 1000);
      waited_ms += kPollMs;
      continue;
    }
    if (got < 0) status = Status::FromErrno(errno);
    if (got <= 0 || byte == '\n') break;
    any = true;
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

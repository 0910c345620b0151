#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/runner.h"
#include "platform/runner_checks.h"
#include "platform/wine.h"

extern char** environ;

namespace vastrel {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// What the child is given besides its arguments: /dev/null for input, the output file, the working
// directory, no other descriptor of ours, default signal handling, an empty signal mask and the
// process group of its guard.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or an errno.
  int Prepare(int out_fd, const RunRequest& request, pid_t group) {
    const std::string& working_dir = request.working_dir;
    int error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO);
    // Before the change of directory, so that a relative path counts from ours.
    if (error == 0 && !request.stderr_path.empty()) {
      error =
          posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, request.stderr_path.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    }
    if (error == 0 && !working_dir.empty()) {
      error = posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str());
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes_, group);
    if (error == 0) {
      error = posix_spawnattr_setflags(
          &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    return error;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

RunResult FromWaitStatus(int status) {
  if (WIFSIGNALED(status)) return {RunResult::Kind::kSignaled, WTERMSIG(status)};
  return {RunResult::Kind::kExited, WEXITSTATUS(status)};
}

// Makes the guards of the children's process groups. A fork of a process whose threads are at
// work costs each of them a copy-on-write fault, and each CPU that runs one a flush of its
// mappings, for as long as the fork lives; missions side by side would spend more time on that
// than on their work. So this process is forked once, into an idle helper of its own that makes
// every guard as a fork of itself. Whatever way we end, even by SIGKILL, our end of its socket
// closes and the helper goes, and so does our end of the life pipe, whose other end every guard
// waits on.
class GuardMaker {
 public:
  static GuardMaker& Get() {
    static GuardMaker maker;
    return maker;
  }

  // A new guard, the leader of a process group of its own; 0 and an errno when none was made.
  pid_t MakeGuard(int* error) {
    std::lock_guard lock(mutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (socket_ < 0 && !Start(error)) return 0;
      int reply = 0;
      if (Ask(&reply)) {
        if (reply > 0) return reply;
        *error = -reply;
        return 0;
      }
      // The helper is gone (someone ended it): a new one.
      *error = errno;
      Stop();
    }
    return 0;
  }

 private:
  bool Start(int* error) {
    int ends[2], life[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return *error = errno, false;
    if (pipe2(life, O_CLOEXEC) != 0) {
      *error = errno;
      close(ends[0]);
      close(ends[1]);
      return false;
    }
    const pid_t helper = fork();
    if (helper == 0) Serve(ends[1], life[0]);
    *error = errno;
    close(ends[1]);
    close(life[0]);
    if (helper < 0) {
      close(ends[0]);
      close(life[1]);
      return false;
    }
    socket_ = ends[0];
    life_ = life[1];
    return true;
  }

  void Stop() {
    close(socket_);
    close(life_);
    socket_ = life_ = -1;
  }

  // One request, one reply: a guard's id, or an errno negated.
  bool Ask(int* reply) {
    const char request = 'g';
    if (send(socket_, &request, 1, MSG_NOSIGNAL) != 1) return false;
    char* bytes = reinterpret_cast<char*>(reply);
    for (size_t got = 0; got < sizeof *reply;) {
      const ssize_t done = recv(socket_, bytes + got, sizeof *reply - got, 0);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      got += static_cast<size_t>(done);
    }
    return true;
  }

  // Runs in a fork of a process that may have threads: system calls only, no allocation, and the
  // raw fork, which runs none of the handlers that libraries hook onto fork().
  [[noreturn]] static void Serve(int socket, int life) {
    setpgid(0, 0);  // no signal of our terminal's reaches it
    struct sigaction reap {};
    reap.sa_handler = SIG_IGN;  // its children, the guards, go without waiting to be reaped
    sigaction(SIGCHLD, &reap, nullptr);
    CloseAllBut(socket, life);
    for (;;) {
      char request = 0;
      const ssize_t got = read(socket, &request, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) _exit(0);
      const long guard = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
      if (guard == 0) Guard(socket, life);
      if (guard < 0) {
        const int failure = -errno;
        [[maybe_unused]] const ssize_t sent = write(socket, &failure, sizeof failure);
      }
    }
  }

  [[noreturn]] static void Guard(int socket, int life) {
    setpgid(0, 0);
    const int self = static_cast<int>(syscall(SYS_getpid));
    [[maybe_unused]] const ssize_t sent = write(socket, &self, sizeof self);
    close(socket);
    char byte;
    while (read(life, &byte, 1) != 0 && errno == EINTR) {
    }
    kill(0, SIGKILL);
    _exit(0);
  }

  // Every descriptor but the two: a guard that kept a copy of another's life pipe, or of a file
  // of ours, would hold it open.
  static void CloseAllBut(int a, int b) {
    const int low = std::min(a, b), high = std::max(a, b);
    CloseRange(0, low - 1);
    CloseRange(low + 1, high - 1);
    CloseRange(high + 1, -1);
  }
  static void CloseRange(int first, int last) {
    if (last != -1 && last < first) return;
    const unsigned end = last == -1 ? ~0U : static_cast<unsigned>(last);
    if (syscall(SYS_close_range, static_cast<unsigned>(first), end, 0) == 0) return;
    for (int fd = first; fd <= (last == -1 ? 65535 : last); ++fd) close(fd);
  }

  std::mutex mutex_;
  int socket_ = -1;  // requests out, guards' ids in
  int life_ = -1;    // the write end of the pipe every guard waits on
};

// The child's process group, led by a guard that only waits for the end of a pipe whose write end
// we hold: however we die, even by SIGKILL, the pipe closes and the guard ends the whole group,
// itself included. A parent-death signal would reach one process only, and the child's own
// children (a pipeline of a script) would live on. The guard lives until End, so the group's id
// cannot go to another process meanwhile.
class ProcessGroup {
 public:
  ProcessGroup() = default;
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;
  ~ProcessGroup() { End(); }

  // 0 or an errno.
  int Start() {
    int error = 0;
    guard_ = GuardMaker::Get().MakeGuard(&error);
    return guard_ > 0 ? 0 : error;
  }

  pid_t id() const { return guard_; }

  // Ends every process of the group, the guard too.
  void End() {
    if (guard_ <= 0) return;
    kill(-guard_, SIGKILL);
    guard_ = -1;
  }

 private:
  pid_t guard_ = -1;
};

// A started child. Whatever way the caller leaves (an exception from its poll included), a child
// that has not been waited for is killed and reaped, so no process or zombie outlives the call.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait(0);
    }
  }

  // The end of the child, or nothing while it still runs (WNOHANG).
  std::optional<RunResult> Wait(int options) {
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid_, &status, options);
      if (done == pid_) break;
      if (done == 0) return std::nullopt;
      // ECHILD: someone else reaped it; the pid may be reused, so it must never be killed now.
      if (errno != EINTR) return Forget({RunResult::Kind::kNotStarted, errno});
    }
    return Forget(FromWaitStatus(status));
  }

  RunResult Cancel() {
    kill(pid_, SIGKILL);
    Wait(0);
    return {RunResult::Kind::kCancelled, 0};
  }

  pid_t pid() const { return pid_; }

 private:
  RunResult Forget(RunResult result) {
    pid_ = -1;
    return result;
  }
  pid_t pid_;
};

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Waits on a pidfd so that the end of the child is seen at once, and polls in between.
RunResult WaitPolling(Child& child, const std::function<bool()>& keep_going) {
  Fd pidfd(OpenPidFd(child.pid()));
  for (;;) {
    if (std::optional<RunResult> ended = child.Wait(WNOHANG)) return *ended;
    if (!keep_going()) return child.Cancel();
    if (pidfd.get() >= 0) {
      pollfd entry{pidfd.get(), POLLIN, 0};
      poll(&entry, 1, 20);
    } else {
      usleep(5000);
    }
  }
}

// A child that never started must not leave an empty output behind that a reader would take for
// its (empty) output. Only a regular file is removed: the output may be a device like /dev/null.
void RemoveOutput(int fd, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
}

// The child changes directory before it starts the program, so a relative program path is made
// absolute first: it counts from our current directory, like the output path.
std::string ProgramPath(const RunRequest& request) {
  if (request.working_dir.empty() || request.program.empty() || request.program[0] == '/') {
    return request.program;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return request.program;
  return std::string(cwd) + "/" + request.program;
}

// True when `entry` ("NAME=value") sets the variable `name`.
bool Sets(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// Ours, without the variables that the request sets, then the request's; null-terminated.
std::vector<char*> ChildEnvironment(const RunRequest& request) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name(*entry, std::strcspn(*entry, "="));
    if (std::none_of(request.environment.begin(), request.environment.end(),
                     [name](const std::string& own) { return Sets(own, name); })) {
      entries.push_back(*entry);
    }
  }
  for (const std::string& own : request.environment) {
    entries.push_back(const_cast<char*>(own.c_str()));
  }
  entries.push_back(nullptr);
  return entries;
}

// A Windows program, the game's own describer, runs through Wine with the same arguments.
RunResult RunThroughWine(const RunRequest& request) {
  const std::optional<std::string> wine = FindWine();
  if (!wine) return {RunResult::Kind::kNotStarted, ENOEXEC};
  const RunResult prefix = MakeWinePrefix(*wine, request.poll);
  if (!prefix.succeeded()) return prefix;
  RunRequest absolute = request;
  absolute.program = ProgramPath(request);
  return ShellAndWait(ThroughWine(absolute, *wine));  // Wine's launcher is no Windows program
}

}  // namespace

RunResult ShellAndWait(const RunRequest& request) {
  // A NUL would silently cut an argument short.
  if (AnyNul(request)) return {RunResult::Kind::kNotStarted, EINVAL};
  if (IsWindowsProgram(request.program)) return RunThroughWine(request);
  // O_NONBLOCK: a FIFO that nobody reads must not hang us; the child then gets a blocking file.
  // O_NOFOLLOW: a symlink bearing the name must never lead the output to a file elsewhere.
  Fd out(open(request.stdout_path.c_str(),
              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644));
  if (out.get() < 0) return {RunResult::Kind::kNotStarted, errno};
  fcntl(out.get(), F_SETFL, fcntl(out.get(), F_GETFL) & ~O_NONBLOCK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp = ChildEnvironment(request);
  // Declared before the child: whatever way we leave, the group goes after the child is reaped.
  ProcessGroup group;
  SpawnSetup setup;
  pid_t pid = 0;
  int error = group.Start();
  if (error == 0) error = setup.Prepare(out.get(), request, group.id());
  if (error == 0) {
    error = posix_spawn(&pid, ProgramPath(request).c_str(), setup.actions(), setup.attributes(),
                        argv.data(), envp.data());
  }
  if (error != 0) {
    RemoveOutput(out.get(), request.stdout_path);
    return {RunResult::Kind::kNotStarted, error};
  }
  Child child(pid);
  if (request.poll) return WaitPolling(child, request.poll);
  return *child.Wait(0);
}

bool UsableAsWorkingFolder(const std::string&) { return true; }

bool StartableByPath(const std::string&) { return true; }

}  // namespace vastrel

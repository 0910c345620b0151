#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runner.h"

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

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

RunResult FromWaitStatus(int status) {
  if (WIFSIGNALED(status)) return {RunResult::Kind::kSignaled, WTERMSIG(status)};
  return {RunResult::Kind::kExited, WEXITSTATUS(status)};
}

RunResult WaitBlocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {RunResult::Kind::kNotStarted, errno};
  }
  return FromWaitStatus(status);
}

// Waits on a pidfd so that the end of the child is seen at once, and polls in between.
RunResult WaitPolling(pid_t pid, const std::function<bool()>& keep_going) {
  Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return FromWaitStatus(status);
    if (done < 0 && errno != EINTR) return {RunResult::Kind::kNotStarted, errno};
    if (!keep_going()) {
      kill(pid, SIGKILL);
      WaitBlocking(pid);
      return {RunResult::Kind::kCancelled, 0};
    }
    if (pidfd.get() >= 0) {
      pollfd entry{pidfd.get(), POLLIN, 0};
      poll(&entry, 1, 20);
    } else {
      usleep(5000);
    }
  }
}

}  // namespace

RunResult ShellAndWait(const RunRequest& request) {
  Fd out(open(request.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) return {RunResult::Kind::kNotStarted, errno};
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.get(), STDOUT_FILENO);
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir.c_str());
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, request.program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (error != 0) return {RunResult::Kind::kNotStarted, error};
  return request.poll ? WaitPolling(pid, request.poll) : WaitBlocking(pid);
}

}  // namespace vastrel

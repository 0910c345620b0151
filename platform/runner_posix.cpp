#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The same descriptor above the three standard ones, so that putting the child's in their places
// never overwrites one not yet put.
int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// What the child is given besides its arguments: /dev/null for input, the output files, its
// working folder by handle, no other descriptor, default signal handling, an empty signal mask and
// a process group of its own.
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

  // 0 or an errno. `folder` may be -1: ours.
  int Prepare(int in, int out, int err, int folder) {
    int error = posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    if (error == 0 && folder >= 0) error = posix_spawn_file_actions_addfchdir_np(&actions_, folder);
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes_, 0);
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

// Messages between us and a guard: a request (its texts, with the child's descriptors attached),
// then two replies, started (a process id, or an errno negated) and ended (a wait status).
enum Tag : int32_t { kStarted = 1, kEnded = 2, kStopped = 3 };
struct Reply {
  int32_t tag = 0, value = 0;
};
constexpr char kStop = 'k';
constexpr uint32_t kLasting = 1, kInFolder = 2;  // the flags of a request
constexpr int kGuardGone = -1;                   // no errno: the guard did not answer
constexpr int kRequestFds = 3;  // the working folder (or -1), standard output, standard error

bool SendAll(int socket, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReadAll(int socket, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = recv(socket, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// `bytes` with descriptors attached (-1 entries are sent as /dev/null stand-ins by the caller).
bool SendWithFds(int socket, const void* bytes, size_t size, const int* fds, int count) {
  iovec part{const_cast<void*>(bytes), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<size_t>(count));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<size_t>(count));
    std::memcpy(CMSG_DATA(header), fds, sizeof(int) * static_cast<size_t>(count));
  }
  for (;;) {
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    return static_cast<size_t>(sent) == size ||
           SendAll(socket, static_cast<const char*>(bytes) + sent,
                   size - static_cast<size_t>(sent));
  }
}

// Reads exactly `size` bytes; the descriptors that came with them (close-on-exec) go into `fds`,
// the rest of which stay -1.
bool ReadWithFds(int socket, void* bytes, size_t size, int* fds, int count) {
  for (int i = 0; i < count; ++i) fds[i] = -1;
  iovec part{bytes, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (static_cast<int>(i) < count) {
        fds[i] = AboveStandard(fd);
      } else {
        close(fd);
      }
    }
  }
  return static_cast<size_t>(got) == size ||
         ReadAll(socket, static_cast<char*>(bytes) + got, size - static_cast<size_t>(got));
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Every descriptor but `keep`: a guard that kept a copy of another's socket, or of a file of ours,
// would hold it open.
void CloseAllBut(int keep) {
  if (keep > 0) syscall(SYS_close_range, 0U, static_cast<unsigned>(keep - 1), 0U);
  syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0U, 0U);
}

// Our children as every process's status tells its parent, where the kernel keeps no list.
std::vector<pid_t> ChildrenByParent() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t end = line.rfind(')');
    std::istringstream fields(end == std::string::npos ? "" : line.substr(end + 1));
    std::string state;
    long parent = 0;
    if (fields >> state >> parent && parent == self) children.push_back(std::stoi(name));
  }
  return children;
}

// The processes whose parent we are: the child, and what the child left once its own parent
// ended (a subreaper adopts them).
std::vector<pid_t> OurChildren() {
  std::vector<pid_t> children;
  const std::string list = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  const int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ChildrenByParent();
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fd);
  long value = 0;
  bool digits = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      digits = true;
    } else if (digits) {
      children.push_back(static_cast<pid_t>(value));
      value = 0;
      digits = false;
    }
  }
  if (digits) children.push_back(static_cast<pid_t>(value));
  return children;
}

// The process that starts the children and outlives none of what they start: a child subreaper,
// so that a daemon which left its group and session is adopted here and not by init.
class Guard {
 public:
  [[noreturn]] static void Serve(int socket) {
    Guard guard(socket);
    guard.Loop();
  }

 private:
  explicit Guard(int socket) : socket_(socket) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;  // the helper ignores SIGCHLD; we wait for our children
    sigaction(SIGCHLD, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    devnull_ = AboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
  }

  [[noreturn]] void Loop() {
    for (;;) {
      // A stop that crossed the child's end on its way is left over: it stops nothing now.
      char first = 0;
      if (recv(socket_, &first, 1, MSG_PEEK) <= 0) EndAll();
      if (first == kStop) {
        recv(socket_, &first, 1, 0);
        continue;
      }
      int fds[kRequestFds];
      std::vector<std::string> texts;
      bool lasting = false;
      if (!ReadRequest(fds, &texts, &lasting)) EndAll();
      pid_t child = 0;
      const int error = Start(texts, fds, &child);
      for (const int fd : fds) {
        if (fd >= 0) close(fd);
      }
      if (!SendAll(socket_, Reply{kStarted, error != 0 ? -error : child})) EndAll();
      if (error == 0) Watch(child, lasting);
    }
  }

  bool SendAll(int socket, const Reply& reply) {
    return vastrel::SendAll(socket, &reply, sizeof reply);
  }

  // Header: whether daemons may last, the number of arguments and of environment entries, the
  // length of the texts; then the texts, each ending with a zero byte: program, arguments, entries.
  bool ReadRequest(int* fds, std::vector<std::string>* texts, bool* lasting) {
    uint32_t header[4];
    if (!ReadWithFds(socket_, header, sizeof header, fds, kRequestFds)) return false;
    std::string bytes(header[3], '\0');
    if (!ReadAll(socket_, bytes.data(), bytes.size())) return false;
    *lasting = (header[0] & kLasting) != 0;
    if ((header[0] & kInFolder) == 0 && fds[0] >= 0) {
      close(fds[0]);
      fds[0] = -1;
    }
    arguments_ = header[1];
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find('\0', at);
      if (end == std::string::npos) return false;
      texts->push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return texts->size() == 1 + header[1] + header[2];
  }

  int Start(std::vector<std::string>& texts, const int* fds, pid_t* child) {
    const size_t argc = texts.size();
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    // texts[0] is the program and its argv[0]; the header told how many arguments follow, and
    // the environment's entries come after them.
    std::vector<char*> argv, envp;
    argv.push_back(pointers[0]);
    for (size_t i = 1; i < argc && i <= arguments_; ++i) argv.push_back(pointers[i]);
    argv.push_back(nullptr);
    for (size_t i = 1 + arguments_; i < argc; ++i) envp.push_back(pointers[i]);
    envp.push_back(nullptr);
    SpawnSetup setup;
    int error = setup.Prepare(devnull_, fds[1], fds[2], fds[0]);
    if (error == 0) {
      error = posix_spawn(child, pointers[0], setup.actions(), setup.attributes(), argv.data(),
                          envp.data());
    }
    return error;
  }

  // Until the child ends, or we are asked to stop it; then nothing of it is left.
  void Watch(pid_t child, bool lasting) {
    const int pidfd = OpenPidFd(child);
    int status = 0;
    Tag tag = kEnded;
    for (bool ended = false; !ended;) {
      pollfd entries[2] = {{socket_, POLLIN, 0}, {pidfd, POLLIN, 0}};
      poll(entries, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? 1000 : 20);
      if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char request = 0;
        if (recv(socket_, &request, 1, 0) <= 0) EndAll();
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        tag = kStopped;
      }
      ended = Reap(child, &status);
    }
    if (pidfd >= 0) close(pidfd);
    kill(-child, SIGKILL);  // what stayed in its group
    if (!lasting) EndChildren();
    if (!SendAll(socket_, Reply{tag, status})) EndAll();
  }

  // Reaps whatever child has ended; true once `child` has, with its status.
  static bool Reap(pid_t child, int* status) {
    bool ended = false;
    for (;;) {
      int code = 0;
      const pid_t done = waitpid(-1, &code, WNOHANG);
      if (done <= 0) break;
      if (done == child) {
        *status = code;
        ended = true;
      }
    }
    return ended;
  }

  // Kills every child until none is left: one that is killed leaves its own to us. Where no
  // listing of our children can be had, we stop trying after a while rather than hang.
  static void EndChildren() {
    for (int unlisted = 0; unlisted < 2000;) {
      const std::vector<pid_t> children = OurChildren();
      for (const pid_t pid : children) kill(pid, SIGKILL);
      int code = 0;
      Reap(0, &code);
      if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return;
      if (children.empty()) ++unlisted;
      usleep(1000);
    }
  }

  [[noreturn]] static void EndAll() {
    EndChildren();
    _exit(0);
  }

  int socket_;
  int devnull_ = -1;
  size_t arguments_ = 0;
};
// Makes the guards. A fork of a process whose threads are at work costs each of them copy-on-write
// faults for as long as the fork lives, and a fork of a large process costs its page tables: so
// this process is forked once, early and small (PrepareRunner), into an idle helper that makes
// every guard as a fork of itself, and hands us our end of the guard's socket. Whatever way we
// end, even by SIGKILL, our end of the helper's socket closes and the helper goes; so do our ends
// of the guards' sockets, and each guard then ends what its children left, and itself.
class GuardMaker {
 public:
  static GuardMaker& Get() {
    static GuardMaker maker;
    return maker;
  }

  void Prepare() {
    std::lock_guard lock(mutex_);
    int error = 0;
    if (helper_ < 0 || owner_ != getpid()) Start(&error);
  }

  // A guard's socket, idle or new; -1 and an errno when none can be had.
  int Take(int* error) {
    std::lock_guard lock(mutex_);
    if (owner_ != getpid()) Forget();  // a fork of ours: what it inherited is its parent's
    if (!idle_.empty()) {
      const int socket = idle_.back();
      idle_.pop_back();
      return socket;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (helper_ < 0 && !Start(error)) return -1;
      const int socket = Ask(error);
      if (socket >= 0 || *error != EPIPE) return socket;
      close(helper_);  // the helper is gone (someone ended it): a new one
      helper_ = -1;
    }
    return -1;
  }

  void GiveBack(int socket) {
    std::lock_guard lock(mutex_);
    if (owner_ == getpid()) {
      idle_.push_back(socket);
    } else {
      close(socket);
    }
  }

 private:
  void Forget() {
    for (const int socket : idle_) close(socket);
    idle_.clear();
    if (helper_ >= 0) close(helper_);
    helper_ = -1;
    owner_ = getpid();
  }

  bool Start(int* error) {
    Forget();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return *error = errno, false;
    const pid_t helper = fork();
    if (helper == 0) Serve(ends[1]);
    *error = errno;
    close(ends[1]);
    if (helper < 0) {
      close(ends[0]);
      return false;
    }
    helper_ = ends[0];
    return true;
  }

  // EPIPE when the helper is gone.
  int Ask(int* error) {
    const char request = 'g';
    int32_t reply = 0;
    int socket = -1;
    if (send(helper_, &request, 1, MSG_NOSIGNAL) != 1 ||
        !ReadWithFds(helper_, &reply, sizeof reply, &socket, 1)) {
      *error = EPIPE;
      return -1;
    }
    if (reply == 0 && socket >= 0) return socket;
    if (socket >= 0) close(socket);
    *error = reply < 0 ? -reply : EAGAIN;
    return -1;
  }

  [[noreturn]] static void Serve(int socket) {
    setpgid(0, 0);  // no signal of our terminal's reaches it, nor its guards
    struct sigaction reap {};
    reap.sa_handler = SIG_IGN;  // its children, the guards, go without waiting to be reaped
    sigaction(SIGCHLD, &reap, nullptr);
    CloseAllBut(socket);
    for (;;) {
      char request = 0;
      const ssize_t got = read(socket, &request, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) _exit(0);
      int ends[2];
      int32_t reply = 0;
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        reply = -errno;
        SendWithFds(socket, &reply, sizeof reply, nullptr, 0);
        continue;
      }
      const pid_t guard = fork();
      if (guard == 0) {
        close(socket);
        close(ends[0]);
        Guard::Serve(ends[1]);
      }
      reply = guard < 0 ? -errno : 0;
      close(ends[1]);
      SendWithFds(socket, &reply, sizeof reply, &ends[0], guard < 0 ? 0 : 1);
      close(ends[0]);
    }
  }

  std::mutex mutex_;
  pid_t owner_ = 0;
  int helper_ = -1;        // requests out, guards' sockets in
  std::vector<int> idle_;  // guards that no run uses now
};

// One run of a child through a guard. Whatever way the caller leaves (an exception from its poll
// included), a child that has not ended is stopped, and nothing of it lives when we return.
class GuardedRun {
 public:
  explicit GuardedRun(int socket) : socket_(socket) {}
  GuardedRun(const GuardedRun&) = delete;
  GuardedRun& operator=(const GuardedRun&) = delete;
  ~GuardedRun() {
    if (running_) Stop();
    if (socket_ < 0) return;
    if (healthy_) {
      GuardMaker::Get().GiveBack(socket_);
    } else {
      close(socket_);
    }
  }

  // 0 or an errno.
  int Start(const RunRequest& request, const std::string& program, int folder, int out, int err) {
    std::string texts = program + '\0';
    for (const std::string& arg : request.args) texts += arg + '\0';
    const std::vector<std::string> environment = ChildEnvironment(request);
    for (const std::string& entry : environment) texts += entry + '\0';
    const uint32_t header[4] = {
        (request.lasting_daemons ? kLasting : 0U) | (folder >= 0 ? kInFolder : 0U),
        static_cast<uint32_t>(request.args.size()), static_cast<uint32_t>(environment.size()),
        static_cast<uint32_t>(texts.size())};
    const int devnull = folder < 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    // Without a folder of its own the child works in the guard's, which is ours.
    const int fds[kRequestFds] = {folder >= 0 ? folder : devnull, out, err};
    const bool sent = SendWithFds(socket_, header, sizeof header, fds, kRequestFds) &&
                      SendAll(socket_, texts.data(), texts.size());
    if (devnull >= 0) close(devnull);
    Reply reply;
    if (!sent || !ReadAll(socket_, &reply, sizeof reply) || reply.tag != kStarted) {
      healthy_ = false;
      return kGuardGone;
    }
    if (reply.value <= 0) return -reply.value;
    running_ = true;
    return 0;
  }

  RunResult Wait(const std::function<bool()>& keep_going) {
    for (;;) {
      if (keep_going) {
        pollfd entry{socket_, POLLIN, 0};
        if (poll(&entry, 1, 20) == 0) {
          if (!keep_going()) return Stop();
          continue;
        }
      }
      return Ended();
    }
  }

 private:
  RunResult Ended() {
    Reply reply;
    running_ = false;
    if (!ReadAll(socket_, &reply, sizeof reply)) {
      healthy_ = false;
      return {RunResult::Kind::kNotStarted, ECHILD};
    }
    if (reply.tag == kStopped) return {RunResult::Kind::kCancelled, 0};
    return FromWaitStatus(reply.value);
  }

  RunResult Stop() {
    running_ = false;
    if (!SendAll(socket_, &kStop, 1)) {
      healthy_ = false;
      return {RunResult::Kind::kCancelled, 0};
    }
    Ended();
    return {RunResult::Kind::kCancelled, 0};
  }

  static std::vector<std::string> ChildEnvironment(const RunRequest& request);

  int socket_;
  bool running_ = false, healthy_ = true;
};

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

// O_NONBLOCK: a FIFO that nobody reads must not hang us; the child then gets a blocking file.
// O_NOFOLLOW: a symlink bearing the name must never lead the output to a file elsewhere.
int OpenOutput(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// What the child wrote to its kept standard error, as much as is kept.
void ReadKept(int fd, std::string* text) {
  text->assign(kStderrKept, '\0');
  const ssize_t got = pread(fd, text->data(), text->size(), 0);
  text->resize(got > 0 ? static_cast<size_t>(got) : 0);
}

}  // namespace

// Ours, without the variables that the request sets, then the request's.
std::vector<std::string> GuardedRun::ChildEnvironment(const RunRequest& request) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name(*entry, std::strcspn(*entry, "="));
    if (std::none_of(request.environment.begin(), request.environment.end(),
                     [name](const std::string& own) { return Sets(own, name); })) {
      entries.emplace_back(*entry);
    }
  }
  entries.insert(entries.end(), request.environment.begin(), request.environment.end());
  return entries;
}

void PrepareRunner() { GuardMaker::Get().Prepare(); }

RunResult ShellAndWait(const RunRequest& request) {
  // A NUL would silently cut an argument short.
  if (AnyNul(request)) return {RunResult::Kind::kNotStarted, EINVAL};
  if (IsWindowsProgram(request.program)) return RunThroughWine(request);
  Fd out(OpenOutput(request.stdout_path));
  if (out.get() < 0) return {RunResult::Kind::kNotStarted, errno};
  // The child's working folder by handle: what it reaches is the folder we hold now.
  Fd folder(request.working_dir.empty()
                ? -1
                : open(request.working_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = !request.working_dir.empty() && folder.get() < 0 ? errno : 0;
  const bool kept = request.stderr_text != nullptr && request.stderr_path.empty();
  Fd err(error != 0                     ? -1
         : !request.stderr_path.empty() ? OpenOutput(request.stderr_path)
         : kept                         ? memfd_create("stderr", MFD_CLOEXEC)
                                        : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (error == 0 && err.get() < 0 && request.stderr_path.empty()) {
    err.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));  // we have no standard error
  }
  if (error == 0 && err.get() < 0) error = errno;
  std::optional<GuardedRun> run;
  // An idle guard that someone ended is no guard: one more try with a new one.
  for (int attempt = 0; error == 0 && attempt < 2; ++attempt) {
    const int socket = GuardMaker::Get().Take(&error);
    if (socket < 0) break;
    run.emplace(socket);
    error = run->Start(request, ProgramPath(request), folder.get(), out.get(), err.get());
    if (error != kGuardGone) break;
    run.reset();
    error = attempt == 0 ? 0 : EAGAIN;
  }
  if (error != 0) {
    RemoveOutput(out.get(), request.stdout_path);
    return {RunResult::Kind::kNotStarted, error};
  }
  const RunResult result = run->Wait(request.poll);
  if (kept) ReadKept(err.get(), request.stderr_text);
  return result;
}

bool UsableAsWorkingFolder(const std::string&) { return true; }

}  // namespace vastrel

/*
 * Runs test code and tools in child processes, and prepares files, modes and users through POSIX
 * calls. The two file-limit functions fork, set the limit in the child alone and run the body
 * there, so the test process keeps its own limits; one returns the body's text through a pipe, the
 * other reports the signal that ended the child. OtherUser builds on RunTool to create and delete
 * its account, and needs root.
 */
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

#include "tests/support/test_os.h"

namespace vastrel::test {
namespace {

void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // This runs in the forked child, where the nonzero exit code makes the parent return nullopt
    // instead of a truncated report.
    if (wrote <= 0) _exit(3);
    done += static_cast<size_t>(wrote);
  }
}

std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

std::string MakeTemporaryFolder(const std::string& prefix) {
  // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  return pattern + "/";
}

std::optional<std::string> InChildWithFileLimit(uint64_t limit,
                                                const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit file_limit{limit, limit};
    if (limit != 0 && setrlimit(RLIMIT_FSIZE, &file_limit) != 0) _exit(2);
    WriteAll(ends[1], body());
    // _exit skips the exit handlers and stdio flushing inherited from the test program, which
    // would otherwise run a second time here.
    _exit(0);
  }
  // While the parent holds a write end open, ReadAll would never see the end of the pipe.
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return std::nullopt;
  }
  // Read before waiting: a child whose report overfills the pipe blocks until someone reads it, so
  // waiting first could hang both.
  std::string reported = ReadAll(ends[0]);
  close(ends[0]);
  int status = 0;
  // An interrupted wait is retried, since status would still be 0 and pass for a clean exit.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return reported;
}

KilledChild InChildKilledAtFileLimit(uint64_t limit, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // Here a limit of 0 is a real one, unlike in InChildWithFileLimit, and SIGXFSZ is not ignored,
    // so it can end the child.
    const rlimit file_limit{limit, limit}, no_core{0, 0};
    setrlimit(RLIMIT_FSIZE, &file_limit);
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);
  }
  if (child < 0) return {};
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {child, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void SetMode(const std::string& path, unsigned mode) {
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("chmod " + path + ": " + std::strerror(errno));
  }
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  // Gives 0 when lstat fails, for instance for a missing file; a link is described itself, not its
  // target.
  return lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode) : 0;
}

void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0) {
    throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
  }
}

uint64_t PeakResidentBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

int RunTool(const std::vector<std::string>& words) {
  // argv needs writable char pointers, which the const words can't give; the copies must outlive
  // the spawn call.
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process id keeps test programs running side by side from sharing an account. Every early
// return leaves uid_ at -1, so ok() is false and the destructor deletes nothing.
OtherUser::OtherUser() : name_("vastrel-t" + std::to_string(getpid())) {
  if (geteuid() != 0) return;
  if (getpwnam(name_.c_str()) != nullptr) RunTool({"userdel", name_});  // a killed test's
  if (RunTool({"useradd", "--system", "--no-create-home", "--user-group", "--shell", "/bin/sh",
               name_}) != 0) {
    return;
  }
  if (const passwd* entry = getpwnam(name_.c_str())) {
    uid_ = static_cast<int>(entry->pw_uid);
    gid_ = static_cast<int>(entry->pw_gid);
  }
}

OtherUser::~OtherUser() {
  if (uid_ >= 0) RunTool({"userdel", name_});
}

std::string OtherUser::Prefix() const {
  return "setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) +
         " --clear-groups -- ";
}

int OtherUser::Run(const std::string& command) const {
  if (!ok()) return -1;
  // The command goes between single quotes, so it must not contain one. With uid 998 and gid 997,
  // "id -u" becomes: setpriv --reuid=998 --regid=997 --clear-groups -- /bin/sh -c 'id -u'.
  const std::string words = Prefix() + "/bin/sh -c '" + command + "'";
  const int status = std::system(words.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vastrel::test

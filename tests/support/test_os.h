#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the tests need of the system beyond the standard library: test_os_posix.cpp has it for
// Linux, and another system's file beside it would have it there.
namespace vastrel::test {

// A new empty folder under the system's temporary folder whose name starts with `prefix`; the
// path ends with '/'. Throws std::runtime_error when none can be made.
std::string MakeTemporaryFolder(const std::string& prefix);

// Runs `body` in a child process whose files may grow to `limit` bytes (0: no limit), the way a
// full disk fails writes (root is stopped by limits, not by permissions); a write past the limit
// fails with EFBIG. Gives what `body` returned, or nothing when the child did not end normally.
std::optional<std::string> InChildWithFileLimit(uint64_t limit,
                                                const std::function<std::string()>& body);

// Runs `body` in a child process that the system kills (SIGXFSZ, no core dump) once a file of it
// would grow past `limit` bytes: a program killed in the middle of a write. Gives the child's
// process id and the signal that ended it (0 when it ended by itself).
struct KilledChild {
  int64_t pid = 0;
  int signal = 0;
};
KilledChild InChildKilledAtFileLimit(uint64_t limit, const std::function<void()>& body);

// The permission bits of a file (the mode bits the program itself checks), and its type and mode
// as lstat reports them.
void SetMode(const std::string& path, unsigned mode);
unsigned ModeOf(const std::string& path);

void MakeFifo(const std::string& path);

// The most memory this process has held resident so far, in bytes.
uint64_t PeakResidentBytes();

// Runs words[0], found on the search path, with the rest as its arguments, its output dropped;
// gives its exit code, or -1 when it could not be started or did not end normally.
int RunTool(const std::vector<std::string>& words);

// A throw-away second user, made with useradd for one test and removed with userdel after it: a
// hostile neighbour on a shared machine. ok() is false where no user can be made (not root, no
// useradd); the test then skips.
class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  bool ok() const { return uid_ >= 0; }
  int uid() const { return uid_; }
  int gid() const { return gid_; }
  // Runs `command` with /bin/sh as that user; gives its exit code (-1: it could not run).
  int Run(const std::string& command) const;
  // The words that run a shell command as that user, for a script of the test's own.
  std::string Prefix() const;

 private:
  std::string name_;
  int uid_ = -1, gid_ = -1;
};

}  // namespace vastrel::test

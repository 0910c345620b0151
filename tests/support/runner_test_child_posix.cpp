// A child for the runner's tests: reports what it was given, or ends in a chosen way.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Each argument after the mode, each followed by a NUL byte, so any byte survives the trip.
int EchoArgs(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
  return 0;
}

// Prints its pid at once, so the test knows whom to look for, and "done" after `ms`.
int Slow(int ms) {
  std::printf("%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  usleep(static_cast<useconds_t>(ms) * 1000);
  std::printf("done");
  return 0;
}

std::string OpenFds() {
  std::string fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::stoi(name) == dirfd(dir)) continue;
    fds += (fds.empty() ? "" : ",") + name;
  }
  closedir(dir);
  return fds;
}

std::string StatusField(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":\t", 0) == 0) return line.substr(field.size() + 2);
  }
  return "?";
}

// What the child inherited besides its arguments: descriptors, signal state, standard input.
int Inherited() {
  std::string in;
  char buffer[256];
  for (ssize_t got; (got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) in.append(buffer, got);
  std::string fds = OpenFds();  // before stdio opens anything of its own
  // Signals 32 and 33 belong to the C library, which ignores them itself in a spawned child.
  const unsigned long long ignored = std::stoull(StatusField("SigIgn"), nullptr, 16) & 0x7fffffff;
  std::printf("fds=%s sigign=%llx sigblk=%s stdin=%zu", fds.c_str(), ignored,
              StatusField("SigBlk").c_str(), in.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int number = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "args") return EchoArgs(argc, argv);
  if (mode == "exit") return number;
  if (mode == "signal") {
    signal(number, SIG_DFL);  // a sanitizer's handler would turn the signal into an exit
    return raise(number) == 0 ? 100 : 101;
  }
  if (mode == "slow") return Slow(number);
  if (mode == "cwd") {
    char cwd[4096];
    std::printf("%s", getcwd(cwd, sizeof cwd) ? cwd : "?");
    return 0;
  }
  if (mode == "inherited") return Inherited();
  std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
  return 99;
}

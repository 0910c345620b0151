#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "base/temp_names.h"
#include "platform/processes.h"
#include "platform/wine.h"

namespace vastrel {
namespace {

// Set by ThroughWine, cleared by EndWine: only a prefix we have used is ever ended.
std::atomic<bool> wine_in_use{false};
// Missions side by side may all find the prefix missing at once: one makes it, the others wait.
std::mutex making_prefix;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0 &&
         access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindOnPath(std::string_view name) {
  const std::string path = std::getenv("PATH") ? Env("PATH") : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string HomeFolder() {
  const std::string home = Env("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}

// Wine's own server program, which ends the processes of a prefix: on PATH, else beside Wine.
std::optional<std::string> WineServer() {
  if (std::optional<std::string> server = FindOnPath("wineserver")) return server;
  if (std::optional<std::string> wine = FindWine()) {
    return std::filesystem::path(*wine).replace_filename("wineserver").string();
  }
  return std::nullopt;
}

// Wine's server keeps what a run of Wine changed in the prefix until it ends by itself or by
// wineserver -k: one that the guard killed with its run would lose it.
constexpr bool kServerLasts = true;

// What a child of Wine's gets: the prefix, and WINEDEBUG=-all so that no Wine message lands in
// the dump. No menu entries in the user's desktop, no crash dialog, no offer to download .NET or
// a browser engine while a prefix is made: each of the last two would wait for a click for ever.
std::vector<std::string> WineEnvironment(const std::string& prefix) {
  std::string overrides = "winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=";
  // The user's own overrides come after ours.
  if (!Env("WINEDLLOVERRIDES").empty()) overrides += ";" + Env("WINEDLLOVERRIDES");
  return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=" + overrides};
}

// Wine starts its debugger for a program that crashes, and the debugger inherits the output and
// waits: the setting in the prefix keeps it off even for a process started without our
// environment. Only a cut-short set-up fails the prefix; without the setting our environment
// still keeps the debugger off.
RunResult TurnDebuggerOff(const std::string& wine, const std::string& prefix,
                          const std::function<bool()>& poll) {
  const RunResult result = ShellAndWait(
      {wine,
       {"reg", "add", "HKCU\\Software\\Wine\\DllOverrides", "/v", "winedbg.exe", "/d", "", "/f"},
       "",
       "/dev/null",
       poll,
       WineEnvironment(prefix),
       "",
       kServerLasts});
  if (result.kind == RunResult::Kind::kCancelled) return result;
  return {RunResult::Kind::kExited, 0};
}

// -k ends every process of the prefix and its server; -w waits until the server is gone.
void EndPrefix(const std::string& prefix) {
  const std::optional<std::string> server = WineServer();
  if (!server) return;
  for (const char* option : {"-k", "-w"}) {
    ShellAndWait({*server, {option}, "", "/dev/null", {}, {"WINEPREFIX=" + prefix}});
  }
}

// Removes what Vastrels that ended while making the prefix left of it ("PREFIX.new-PID" of a
// process that is gone): a prefix takes hundreds of megabytes.
void RemoveAbandoned(const std::string& prefix) {
  const std::filesystem::path path(prefix);
  const std::string stem = path.filename().string();
  std::vector<std::filesystem::path> abandoned;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
    const std::optional<TempOwner> owner =
        PrefixInMakingOwner(stem, entry.path().filename().string());
    if (owner && !StillRuns(*owner)) abandoned.push_back(entry.path());
  }
  for (const std::filesystem::path& folder : abandoned) std::filesystem::remove_all(folder, error);
}

}  // namespace

bool IsWindowsProgram(const std::string& path) {
  // O_NONBLOCK: a FIFO in the describer's place must not hang us.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  char header[2] = {};
  const bool mz = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  read(fd, header, sizeof header) == 2 && header[0] == 'M' && header[1] == 'Z';
  close(fd);
  return mz;
}

bool WineMissingFor(const std::string& program) { return IsWindowsProgram(program) && !FindWine(); }

std::optional<std::string> FindWine() {
  if (std::optional<std::string> wine = FindOnPath("wine")) return wine;
  return FindOnPath("wine64");
}

std::string WinePrefix() {
  const std::string prefix = Env("WINEPREFIX");
  if (!prefix.empty()) return prefix;
  const std::string cache = Env("XDG_CACHE_HOME");
  // The XDG rules ignore a relative cache folder.
  const std::string base = !cache.empty() && cache[0] == '/' ? cache : HomeFolder() + "/.cache";
  return base + "/vastrel/wine";
}

RunRequest ThroughWine(const RunRequest& request, const std::string& wine) {
  RunRequest through = request;
  through.program = wine;
  // "./" keeps a relative name that starts with '-' from reading as one of Wine's options.
  const bool absolute = !request.program.empty() && request.program[0] == '/';
  through.args = {absolute ? request.program : "./" + request.program};
  through.args.insert(through.args.end(), request.args.begin(), request.args.end());
  through.environment = WineEnvironment(WinePrefix());
  through.lasting_daemons = kServerLasts;  // from mission to mission
  wine_in_use = true;
  return through;
}

RunResult MakeWinePrefix(const std::string& wine, const std::function<bool()>& poll) {
  const std::string prefix = WinePrefix();
  if (std::filesystem::exists(prefix)) return {RunResult::Kind::kExited, 0};
  std::lock_guard lock(making_prefix);
  if (std::filesystem::exists(prefix)) return {RunResult::Kind::kExited, 0};
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(prefix).parent_path(), ignored);
  RemoveAbandoned(prefix);
  const std::string making = PrefixInMakingName(prefix, ThisProcess());
  std::filesystem::remove_all(making, ignored);
  RunResult result = ShellAndWait({wine,
                                   {"wineboot", "--init"},
                                   "",
                                   "/dev/null",
                                   poll,
                                   WineEnvironment(making),
                                   "",
                                   kServerLasts});
  if (result.succeeded()) result = TurnDebuggerOff(wine, making, poll);
  // The prefix's server and services must be gone before it moves.
  EndPrefix(making);
  if (result.succeeded() && rename(making.c_str(), prefix.c_str()) != 0) {
    const int error = errno;
    // Another Vastrel may have made it meanwhile.
    if (!std::filesystem::exists(prefix)) result = {RunResult::Kind::kNotStarted, error};
  }
  std::filesystem::remove_all(making, ignored);
  return result;
}

void EndWine() {
  if (!wine_in_use.exchange(false)) return;
  EndPrefix(WinePrefix());
}

}  // namespace vastrel

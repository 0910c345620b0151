/*
 * Tests how Windows programs are recognized, how Wine and its prefix are located, and how a run, a
 * prefix set-up and the final clean-up go through Wine. No real Wine takes part: small shell
 * scripts in a temporary folder play wine and wineserver, and PATH is pointed at them. The scripts
 * write down their arguments and environment, which the tests then compare with what the code
 * should have passed. The Wine-in-use flag is shared by the whole process, so a test that depends
 * on it must clear it first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/wine.h"
#include "tests/support/test_env.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using namespace std::string_literals;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TestFolder;

// The mode matters: the search on PATH accepts only a regular file with execute permission.
void MakeScript(const TestFolder& folder, const std::string& name, const std::string& body) {
  folder.Write(name, "#!/bin/sh\n" + body);
  chmod((folder / name).c_str(), 0755);
}

TEST(WineTest, OnlyAFileStartingWithMZIsAWindowsProgram) {
  TestFolder folder;
  // The s suffix keeps NUL bytes inside a literal: the first case is 8 bytes long, where a plain
  // literal would end after 3.
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: a folder
    bool windows;
  } cases[] = {
      {"pe.exe", "MZ\x90\0\3\0\0\0"s, true},
      {"bare.exe", "MZ", true},
      {"short.exe", "M", false},
      {"empty.exe", "", false},
      {"lower.exe", "mz\x90\0"s, false},
      {"elf.exe",
       "\x7f"
       "ELF\2\1\1",
       false},
      {"script.exe", "#!/bin/sh\nexit 0\n", false},
      {"folder.exe", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) {
      folder.Write(c.name, *c.bytes);
    } else {
      folder.MakeFolder(c.name);
    }
    EXPECT_EQ(IsWindowsProgram(folder / c.name), c.windows);
  }
  EXPECT_FALSE(IsWindowsProgram(folder / "missing.exe"));
  // A blocking open of a FIFO for reading would wait for a writer. The check opens it without
  // blocking and then turns it down as no regular file.
  ASSERT_EQ(mkfifo((folder / "fifo.exe").c_str(), 0644), 0);
  EXPECT_FALSE(IsWindowsProgram(folder / "fifo.exe"));  // and does not wait for a writer
}

TEST(WineTest, WineIsFoundOnPathBeforeWine64AndOnlyAsAnExecutableFile) {
  TestFolder folder;
  for (const char* name : {"a/wine", "b/wine", "b/wine64", "c/wine64", "d/wine"}) {
    folder.MakeFolder(SplitPath(name).first);
    MakeScript(folder, name, "exit 0\n");
  }
  // A folder normally has execute bits too, so this entry shows that the file type is checked as
  // well as the permission.
  folder.MakeFolder("e/wine");
  folder.Write("f/wine", "not executable");
  const std::string e = folder / "e", f = folder / "f";
  // The / binds tighter than the +, so the first path reads "<folder>/a:<folder>/b". The entry
  // "c/" shows that a trailing slash is not doubled in the result, and the empty PATH finds
  // nothing, since only an unset one gets the default folders.
  const struct {
    std::string path;
    std::optional<std::string> wine;
  } cases[] = {
      {folder / "a:" + folder / "b", folder / "a/wine"},
      {folder / "c:" + folder / "b", folder / "b/wine"},  // wine anywhere wins over wine64
      {folder / "c", folder / "c/wine64"},
      {e + ":" + f + ":" + folder / "c/", folder / "c/wine64"},  // a folder, a plain file
      {e + ":" + f, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv path("PATH", c.path);
    EXPECT_EQ(FindWine(), c.wine);
  }
  folder.Write("pe.exe", "MZ");
  ScopedEnv path("PATH", e);
  EXPECT_TRUE(WineMissingFor(folder / "pe.exe"));
  EXPECT_FALSE(WineMissingFor(folder / "a/wine"));  // a script needs no Wine
  // An empty entry means the current directory, which is never searched.
  ScopedEnv empty_entries("PATH", ":" + e + "::");
  // Folder d holds an executable wine, so searching the current directory for any of the empty
  // entries would find it and fail the test.
  ScopedCwd cwd(folder / "d");
  EXPECT_EQ(FindWine(), std::nullopt);
}

TEST(WineTest, PrefixIsWinesOwnSettingElseOursInTheCacheFolder) {
  // An empty WINEPREFIX counts as unset, and a relative XDG_CACHE_HOME is passed over in favour of
  // HOME.
  const struct {
    std::optional<std::string> wineprefix, xdg_cache_home, home;
    std::string prefix;
  } cases[] = {
      {"/games/prefix", "/cache", "/home/u", "/games/prefix"},
      {std::nullopt, "/cache", "/home/u", "/cache/vastrel/wine"},
      {"", "/cache", "/home/u", "/cache/vastrel/wine"},
      {std::nullopt, "relative", "/home/u", "/home/u/.cache/vastrel/wine"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.cache/vastrel/wine"},
  };
  for (const auto& c : cases) {
    ScopedEnv wineprefix("WINEPREFIX", c.wineprefix);
    ScopedEnv cache("XDG_CACHE_HOME", c.xdg_cache_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(WinePrefix(), c.prefix);
  }
}

// A stand-in for Wine on PATH reports what it was given: its directory, Wine's settings and its
// arguments, each followed by a NUL byte.
class ThroughWineTest : public testing::Test {
 protected:
  void SetUp() override {
    folder.MakeFolder("bin");
    folder.MakeFolder("maps");
    // printf reuses its format for each argument, so every value gets its own NUL and spaces or
    // quotes in arguments stay unambiguous. The exit code 7 is unlikely to come from anything but
    // this script.
    MakeScript(folder, "bin/wine",
               "printf '%s\\0' \"$(pwd -P)\" \"$WINEPREFIX\" \"$WINEDEBUG\" \"$WINEDLLOVERRIDES\" "
               "\"$@\"\nexit 7\n");
    // The explicit length 4 keeps the final NUL byte in the file.
    folder.Write("maps/morvath.exe", std::string("MZ\x90\0", 4));
    folder.MakeFolder("prefix");
  }
  std::string Output() const {
    std::string bytes;
    ReadWholeFile(folder / "maps/mission.txt", &bytes);
    return bytes;
  }

  // Declared before the two settings below, because the prefix path is built from it.
  TestFolder folder;
  ScopedEnv prefix{"WINEPREFIX", folder / "prefix"};
  // A value from the user's environment would be appended to ours after a semicolon and break the
  // exact comparison of the output.
  ScopedEnv overrides{"WINEDLLOVERRIDES", std::nullopt};
};

TEST_F(ThroughWineTest, WindowsProgramRunsThroughWineWithTheSameArgumentsAndItsExitCode) {
  ScopedEnv path("PATH", folder / "bin");
  ScopedEnv debug("WINEDEBUG", "+all");  // ours must win: no Wine messages in the dump
  // A relative program counts from our directory, as for any program.
  ScopedCwd cwd(folder.path());
  // The child works in maps, where the relative name would mean maps/maps/morvath.exe. The
  // expected output therefore holds the full path, resolved against the parent's directory.
  const RunRequest request{"maps/morvath.exe",
                           {"--describe", "all", "Rock & Roll \"2\".scn"},
                           folder / "maps",
                           folder / "maps/mission.txt",
                           {}};
  const RunResult result = ShellAndWait(request);
  EXPECT_EQ(result.kind, RunResult::Kind::kExited);
  EXPECT_EQ(result.value, 7);
  // The script prints its directory with pwd -P, which resolves symbolic links, so the expected
  // path must be canonical too.
  const std::vector<std::string> expected = {std::filesystem::canonical(folder / "maps").string(),
                                             folder / "prefix",
                                             "-all",
                                             "winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=",
                                             folder / "maps/morvath.exe",
                                             "--describe",
                                             "all",
                                             "Rock & Roll \"2\".scn"};
  std::string joined;
  for (const std::string& part : expected) joined += part + '\0';
  EXPECT_EQ(Output(), joined);
}

TEST_F(ThroughWineTest, WithoutWineAWindowsProgramDoesNotStartAndAScriptStillDoes) {
  // This folder holds no wine or wine64, so FindWine comes back empty.
  ScopedEnv path("PATH", folder / "maps");
  const RunRequest request{folder / "maps/morvath.exe",
                           {"--describe", "all", "a.scn"},
                           folder / "maps",
                           folder / "maps/mission.txt",
                           {}};
  const RunResult result = ShellAndWait(request);
  EXPECT_EQ(result.kind, RunResult::Kind::kNotStarted);
  EXPECT_EQ(result.value, ENOEXEC);
  EXPECT_FALSE(FileExists(folder / "maps/mission.txt"));

  // Same path and same request, but now a script: the file's first bytes decide whether Wine is
  // needed, not the .exe in its name.
  MakeScript(folder, "maps/morvath.exe", "echo native \"$@\"\n");
  ASSERT_TRUE(ShellAndWait(request).succeeded());
  EXPECT_EQ(Output(), "native --describe all a.scn\n");
}

// Wine sets a new prefix up beside it; only a whole one is moved into place.
TEST_F(ThroughWineTest, PrefixAppearsOnlyOnceWineHasSetItUpWhole) {
  ScopedEnv path("PATH", folder / "bin");
  const struct {
    const char* what;
    const char* boot;  // what Wine does with "wineboot --init"
    bool cancel;
    RunResult::Kind kind;
    int value;
  } cases[] = {
      {"set up", "", false, RunResult::Kind::kExited, 0},
      {"failed", "exit 1\n", false, RunResult::Kind::kExited, 1},
      {"cut short", "exec /bin/sleep 30\n", true, RunResult::Kind::kCancelled, 0},
  };
  // A successful set-up calls this script twice, first for wineboot and then for the registry
  // setting. The second mkdir fails on the existing folder, but the last command still gives exit
  // code 0. The full path to mkdir is needed because PATH holds only bin.
  const std::string boot = "echo \"$*\" >>'" + folder / "wine.log'\n" +
                           "/bin/mkdir \"$WINEPREFIX\"\n: >\"$WINEPREFIX/system.reg\"\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp made this folder, and while it exists no set-up would be tried.
    std::filesystem::remove_all(folder / "prefix");
    MakeScript(folder, "bin/wine", boot + c.boot);
    // The poll returns true to go on and false to stop, hence the negation.
    const RunResult result = MakeWinePrefix(folder / "bin/wine", [&c] { return !c.cancel; });
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.value, c.value);
    // The script writes system.reg into the folder in the making even when it then fails, so
    // finding it under the final name proves that the rename took place.
    EXPECT_EQ(FileExists(folder / "prefix/system.reg"), result.succeeded());
    EXPECT_FALSE(std::filesystem::exists(folder / ("prefix.new-" + std::to_string(getpid()))));
  }
  // What a Vastrel that is gone left of its making goes; nothing else does.
  for (const char* name : {"prefix.new-999999999", "prefix.new-1", "prefix.new-x", "prefix.old"}) {
    folder.MakeFolder(name);
  }
  MakeScript(folder, "bin/wine", boot);
  EXPECT_TRUE(MakeWinePrefix(folder / "bin/wine", {}).succeeded());
  std::vector<std::string> names;
  for (const auto& [name, bytes] : folder.Entries()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"bin", "maps", "prefix", "prefix.new-1",
                                             "prefix.new-x", "prefix.old", "wine.log"}));
  std::string log;
  ReadWholeFile(folder / "wine.log", &log);
  // Only the first line is compared, since the call that turns the debugger off adds another.
  EXPECT_EQ(log.substr(0, log.find('\n')), "wineboot --init");
  // A prefix that is there is used as it is: Wine is not asked.
  folder.MakeFolder("prefix");
  // With the old log gone, any call of the script would create it anew.
  std::filesystem::remove(folder / "wine.log");
  EXPECT_TRUE(MakeWinePrefix(folder / "bin/wine", {}).succeeded());
  EXPECT_FALSE(FileExists(folder / "wine.log"));
}

// Only a prefix that we used is ever ended, once, and with our prefix named.
TEST_F(ThroughWineTest, EndWineEndsOurPrefixOnlyAfterWineWasUsed) {
  ScopedEnv path("PATH", folder / "bin");
  EndWine();  // whatever an earlier test left in use; no server to run yet
  MakeScript(folder, "bin/wineserver", "echo \"$WINEPREFIX $*\" >>'" + folder / "server.log'\n");
  // The server can be found now, so only the cleared flag keeps it from being run.
  EndWine();
  std::string log;
  EXPECT_FALSE(ReadWholeFile(folder / "server.log", &log).ok());
  // Only builds a request and sets the in-use flag; no process is started, so the result can be
  // dropped.
  ThroughWine({folder / "maps/morvath.exe", {}, "", "/dev/null", {}}, folder / "bin/wine");
  EndWine();
  EndWine();
  ASSERT_TRUE(ReadWholeFile(folder / "server.log", &log).ok());
  // Just one pair of lines, since the first EndWine cleared the flag: -k ends the processes, then
  // -w waits for the server to go.
  EXPECT_EQ(log, folder / "prefix -k\n" + folder / "prefix -w\n");
}

}  // namespace
}  // namespace vastrel

/*
 * Runs whole export runs against real folders, archives and child processes, and compares what is
 * left on disk, which boxes were shown and which missions were highlighted. The fixture builds a
 * fresh program folder with the real library and describer, which a test may replace by a shell
 * script. A test packs its archives, names its missions and calls Run, which scripts the answers;
 * Snapshot and DescriberLog then show the effects. Tests that go through several cases call
 * TearDown and SetUp themselves where a case needs a new folder.
 */
#include "app/export_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/shutdown.h"
#include "platform/test_env.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // name -> bytes; kFolder marks a folder
using Shown = ScriptedPrompts::Shown;

// Stands for a folder in both directions: Lay creates one for it and Snapshot reports one with it,
// so the two can be compared directly.
constexpr char kFolder[] = "<folder>";
// The light stands between the two cells on purpose: it has a targetname as they do, but must not
// turn up in kNew.
constexpr char kScene[] =
    "entity worldspawn\n  message = \"Raid\"\nend\n"
    "entity cell_hall\n  targetname = \"Hall\"\n  multilevels = 1\nend\n"
    "entity light\n  targetname = \"lamp\"\nend\n"
    "entity cell_gate\n  targetname = \"Gate\"\nend\n";
constexpr char kNew[] = "{\r\nHall\t\t\tHall\r\nGate\t\t\tGate\r\n}\r\n";  // made from kScene
// The three cellgroups texts below differ from each other and from kNew, so a snapshot tells which
// file survived: the archive's, the folder's or the one in its way.
constexpr char kArchived[] = "{\r\nKept\t\t\tKept\r\n}\r\n";
constexpr char kOld[] = "{\r\nOld\t\t\tOld\r\n}\r\n";
constexpr char kOther[] = "{\r\nOther\t\t\tOther\r\n}\r\n";
// Prints half a dump before failing, so a run that parsed it would show.
constexpr char kPrintPartialDump[] =
    "printf 'entity 1, fields: 1, flags: 0\\r\\n  classname -> \"cell_x\"\\r\\n"
    "  targetname -> \"Partial\"\\r\\n'\n";
// Another mission's dump, left in the folder by an earlier run.
constexpr char kStaleDump[] =
    "entity 1, fields: 1, flags: 0\r\n  classname -> \"cell_x\"\r\n  targetname -> \"Stale\"\r\n";

// Thrown by the shutdown handler that SetUp installs, so that the handler leaves the test by an
// exception instead of ending the test program.
struct ShutdownCalled {};

// A window without a screen: it records the highlighted positions, over several runs if it is used
// again, and asks `stop` at each KeepRunning whether the user has closed it.
class FakeWindow : public RunWindow {
 public:
  explicit FakeWindow(CellgroupsOption option) : option_(option) {}
  CellgroupsOption SelectedOption() override { return option_; }
  void ShowMissionInProgress(int32_t position) override { positions.push_back(position); }
  // The first half guards the call: an empty std::function would throw, and a test that sets no
  // `stop` wants a window that stays open.
  bool KeepRunning() override { return !stop || !stop(); }

  std::vector<int32_t> positions;
  std::function<bool()> stop;  // true once the user has closed the window

 private:
  CellgroupsOption option_;
};

// The 36 is the sum of the yes/no style and the question icon, 4 + 32 in the numbers of the
// Windows message box.
Shown KeepQuestion(const std::string& zip_name) {
  return {"Cellgroups found!",
          "Cellgroups file already included in " + zip_name +
              "\r\n\r\nDo you want to keep and use this one made by the original map maker?",
          36};
}
Shown ParsingError(const std::string& zip_name) {
  return {"Parsing Error",
          "A mission had problems during PARSING and was skipped.\r\rThe mission giving you "
          "trouble is: " +
              zip_name + "\r\r",
          48};
}
// The style is 0 because the final box has an OK button and no icon.
const Shown kDone{"Vastrel", "Done exporting all Cellgroups!", 0};

class ExportRunTest : public testing::Test {
 protected:
  // Changes nothing in state_ but AppFolder, so missions named before a repeated SetUp remain in
  // force.
  void SetUp() override {
    std::string pattern = testing::TempDir() + "vastrel export XXXXXX";
    // mkdtemp writes the real name over the X's, so it needs the string's own buffer, and
    // `pattern` holds the finished path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern + "/";
    folder_ = root_ + "my maps/";  // blanks in the folder's path must not matter
    fs::create_directory(folder_);
    fs::copy_file(VASTREL_UNZIP_LIBRARY, folder_ + "Kelt_Unzip32.dll");
    fs::copy_file(VASTREL_MORVATH, folder_ + "morvath.exe");
    state_.AppFolder = folder_;
    SetShutdownHandler([] { throw ShutdownCalled{}; });
  }
  // Tests that build a new folder for each case call this before SetUp: SetUp overwrites root_,
  // and the old folder could then no longer be found to remove it.
  void TearDown() override {
    SetShutdownHandler({});
    fs::remove_all(root_);
  }

  // `path` may name folders that do not exist yet, such as those of an archive member. The ASSERT
  // leaves just this helper: the failure is recorded, but the calling test goes on.
  void Write(const std::string& path, const std::string& bytes) {
    const auto [folder, name] = SplitPath(path);
    fs::create_directories(folder);
    ASSERT_TRUE(WriteFileAtomic(folder, name, bytes).ok()) << path;
  }
  void Lay(const Files& files) {
    for (const auto& [name, bytes] : files) {
      if (bytes == kFolder) {
        fs::create_directory(folder_ + name);
      } else {
        Write(folder_ + name, bytes);
      }
    }
  }

  // Packs `members` (path inside the archive -> bytes) into folder_ + zip_name with `zip`.
  void MakeArchive(const std::string& zip_name, const Files& members) {
    const std::string stage = root_ + "stage/";
    fs::remove_all(stage);
    // The "--" ends the options, so a member whose name starts with a dash is still taken as a
    // file. -D keeps folder entries out of the archive, -X extra file attributes.
    std::vector<std::string> args = {"-q", "-X", "-D", folder_ + zip_name, "--"};
    for (const auto& [path, bytes] : members) {
      Write(stage + path, bytes);
      args.push_back(path);
    }
    // zip runs inside the stage folder, so the relative member paths are the ones stored. Its
    // output goes to root_, where Snapshot does not look.
    const RunResult zipped = ShellAndWait({"/usr/bin/zip", args, stage, root_ + "zip.out", {}});
    ASSERT_TRUE(zipped.succeeded());
    fs::remove_all(stage);
  }
  // The run counts by MissionCount, not by the list's length, so both are set together.
  void Missions(const std::vector<std::string>& names) {
    state_.MissionNames = names;
    state_.MissionCount = static_cast<int32_t>(names.size());
  }

  // morvath.exe becomes a shell script.
  void InstallDescriber(const std::string& script, fs::perms mode = fs::perms(0755)) {
    fs::remove(folder_ + "morvath.exe");
    Write(folder_ + "morvath.exe", "#!/bin/sh\n" + script);
    fs::permissions(folder_ + "morvath.exe", mode);
  }
  // The real describer behind a script that logs its arguments into root_ + "describer.log".
  void InstallLoggingDescriber() {
    fs::copy_file(VASTREL_MORVATH, root_ + "morvath.real");
    // printf repeats its format for each argument, so a name with blanks stays on one line of the
    // log, and a split one would show as several. exec then hands the same arguments to the real
    // program, whose exit status becomes the script's.
    InstallDescriber("printf '%s\\n' \"$@\" >>'" + root_ + "describer.log'\nexec '" + root_ +
                     "morvath.real' \"$@\"\n");
  }
  // The read's result is not checked: where no describer ran there is no log, and such cases
  // expect an empty text.
  std::string DescriberLog() {
    std::string log;
    ReadWholeFile(root_ + "describer.log", &log);
    return log;
  }

  // Every entry of the folder but the two program files, dot-names included.
  Files Snapshot() {
    // Compared as a whole, the map also catches what should be gone, such as an extracted scene, a
    // dump or a hidden temporary file. A folder counts by its name alone; its contents are not
    // looked at.
    Files files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name == "morvath.exe" || name == "Kelt_Unzip32.dll") continue;
      std::string bytes = kFolder;
      if (!entry.is_directory()) ReadWholeFile(entry.path().string(), &bytes);
      files[name] = bytes;
    }
    return files;
  }

  // The prompts start afresh, so prompts_.shown covers the latest run alone, while state_ goes on
  // from run to run. The answers are meant for the boxes in the order they appear.
  RunEnd Run(FakeWindow& window, std::deque<int> answers = {}) {
    prompts_ = ScriptedPrompts();
    prompts_.answers = std::move(answers);
    Unzipper unzipper(prompts_);
    return ExportRun(state_, window, prompts_, unzipper);
  }

  std::string root_, folder_;
  Module1 state_;
  ScriptedPrompts prompts_;
};

// Checks each option against where a cellgroups file comes from: the archive, the folder or
// nowhere. Answer 6 is Yes and keeps the file, 7 is No and has a new one made. The rows with two
// entries that differ in case pin down that an occupied lower-case name is not taken over by a
// rename.
TEST_F(ExportRunTest, DecisionTable) {
  using enum CellgroupsOption;
  struct Row {
    const char* what;
    CellgroupsOption option;
    bool archived;  // the archive carries cellgroups_Raid.dat
    Files before;   // besides the archive
    std::deque<int> answers;
    Files after;
    bool asked, described;
  } rows[] = {
      {"use: the archive's file",
       kUse,
       true,
       {},
       {},
       {{"cellgroups_raid.dat", kArchived}},
       false,
       false},
      {"use: none anywhere", kUse, false, {}, {}, {{"cellgroups_raid.dat", kNew}}, false, true},
      {"use: one in the folder",
       kUse,
       false,
       {{"cellgroups_Raid.dat", kOld}},
       {},
       {{"cellgroups_raid.dat", kOld}},
       false,
       false},
      {"ask: keep the archive's",
       kAsk,
       true,
       {},
       {6},
       {{"cellgroups_raid.dat", kArchived}},
       true,
       false},
      {"ask: drop the archive's", kAsk, true, {}, {7}, {{"cellgroups_raid.dat", kNew}}, true, true},
      {"ask: none anywhere", kAsk, false, {}, {}, {{"cellgroups_raid.dat", kNew}}, false, true},
      {"ask: keep the folder's",
       kAsk,
       false,
       {{"cellgroups_raid.dat", kOld}},
       {6},
       {{"cellgroups_raid.dat", kOld}},
       true,
       false},
      {"ignore: the archive's is never fetched",
       kIgnore,
       true,
       {},
       {},
       {{"cellgroups_raid.dat", kNew}},
       false,
       true},
      {"ignore: the folder's is replaced",
       kIgnore,
       false,
       {{"cellgroups_Raid.dat", kOld}},
       {},
       {{"cellgroups_raid.dat", kNew}},
       false,
       true},
      {"use: a folder holds the lower-case name",
       kUse,
       false,
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kFolder}},
       {},
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kFolder}},
       false,
       false},
      {"use: another case variant holds the lower-case name",
       kUse,
       false,
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kOther}},
       {},
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kOther}},
       false,
       false},
      {"ask: drop a file that kept its name",
       kAsk,
       false,
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kOther}},
       {7},
       {{"cellgroups_raid.dat", kNew}},
       true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs a folder without the files of the row before, since the whole folder is
    // compared.
    TearDown();
    SetUp();
    InstallLoggingDescriber();
    Files archive = {{"Raid.scn", kScene}};
    if (row.archived) archive["cellgroups_Raid.dat"] = kArchived;
    MakeArchive("Raid.zip", archive);
    Lay(row.before);
    Missions({"Raid"});
    Files expected = row.after;
    // The archive's bytes are known only once zip has made it, so they are taken from the folder
    // before the run. The comparison then also shows that the run left the archive as it was.
    expected["Raid.zip"] = Snapshot()["Raid.zip"];

    FakeWindow window(row.option);
    EXPECT_EQ(Run(window, row.answers), RunEnd::kDone);

    EXPECT_EQ(Snapshot(), expected);
    std::vector<Shown> shown;
    if (row.asked) shown.push_back(KeepQuestion("Raid.zip"));
    shown.push_back(kDone);
    EXPECT_EQ(prompts_.shown, shown);
    // An empty log proves that the describer was not started, not merely that its result went
    // unused.
    EXPECT_EQ(DescriberLog(), row.described ? "--describe\nall\nRaid.scn\n" : "");
    // Position 1 is the one mission; the 0 takes the highlight away before the final box.
    EXPECT_EQ(window.positions, (std::vector<int32_t>{1, 0}));
    // MissionLoop sets KeepAnswer to No before each mission, so a row without a question ends with
    // 7.
    EXPECT_EQ(state_.KeepAnswer, row.answers.empty() ? 7 : row.answers.front());
  }
}

// The scene may sit in a folder of the archive, differ from the mission's name in case, or carry
// characters a shell would act on; the real describer must get it as one argument all the same.
TEST_F(ExportRunTest, SceneNamesReachTheDescriberAsTheyLieInTheFolder) {
  // `member` is the scene's path inside the archive, `cellgroups` the lower-case name expected for
  // the new file. In the first case ScnName differs from raid.SCN in case, so the describer works
  // only if it is given the name found on disk.
  struct Case {
    const char* mission;
    const char* member;
    const char* cellgroups;
  } cases[] = {
      {"Raid", "maps/raid.SCN", "cellgroups_raid.dat"},
      {"-Raid \"x\" a;b&c$d `id`", "-Raid \"x\" a;b&c$d `id`.scn",
       "cellgroups_-raid \"x\" a;b&c$d `id`.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mission);
    const std::string zip_name = std::string(c.mission) + ".zip";
    MakeArchive(zip_name, {{c.member, kScene}});
    Missions({c.mission});
    FakeWindow window(CellgroupsOption::kIgnore);
    EXPECT_EQ(Run(window), RunEnd::kDone);
    EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
    Files after = Snapshot();
    after.erase(zip_name);
    // With the archive set aside, the new file must be the one entry left: the scene and the dump
    // are gone too.
    EXPECT_EQ(after, (Files{{c.cellgroups, kNew}}));
    // Both cases share one folder, and the exact comparison would trip over the first one's files.
    fs::remove(folder_ + zip_name);
    fs::remove(folder_ + c.cellgroups);
  }
}

TEST_F(ExportRunTest, MissingDescriberOrLibraryEndsTheProgramBeforeAnyMission) {
  struct Case {
    bool describer, library;
    const char* title;
  } cases[] = {
      {false, true, "Morvath Executable missing"},
      {true, false, "Kelt_Unzip32.dll missing"},
      {false, false, "Morvath Executable missing"},  // only the first check's box
  };
  // Named once for the loop: SetUp leaves the mission list alone.
  Missions({"Raid"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TearDown();
    SetUp();
    MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
    if (!c.describer) fs::remove(folder_ + "morvath.exe");
    if (!c.library) fs::remove(folder_ + "Kelt_Unzip32.dll");
    FakeWindow window(CellgroupsOption::kIgnore);
    EXPECT_THROW(Run(window), ShutdownCalled);
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].title, c.title);
    EXPECT_EQ(prompts_.shown[0].style, 48);
    // No position was shown, not even the closing 0, so no mission was begun.
    EXPECT_TRUE(window.positions.empty());
    EXPECT_EQ(Snapshot().size(), 1u);  // the archive alone
  }
  // prompts_ still holds the last case, where both files are missing. The text is therefore that
  // of the describer's box, the first check.
  EXPECT_EQ(prompts_.shown[0].text,
            "The file morvath.exe can't be located.  This application must be run from the same "
            "folder as Morvath.\r\rPlease also confirm all the .scn files you wish to edit are "
            "located in this same folder.\r\r");
  TearDown();
  SetUp();
  fs::remove(folder_ + "Kelt_Unzip32.dll");
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_THROW(Run(window), ShutdownCalled);
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{{"Kelt_Unzip32.dll missing",
                                 "The file Kelt_Unzip32.dll can't be located.  This file is "
                                 "needed in the same folder as this application.\r\r",
                                 48}}));
}

// The game's describer is a Windows program. Without Wine on PATH, START says what to install
// and ends the program before any mission; with it (here a stand-in that runs our describer),
// every mission goes through Wine and the run ends Wine's processes of our prefix.
TEST_F(ExportRunTest, WindowsDescriberRunsThroughWineOrTheMissingWineEndsTheProgram) {
  fs::copy_file(VASTREL_MORVATH, root_ + "morvath.real");
  fs::remove(folder_ + "morvath.exe");
  // The length is spelled out because the text ends in a null byte, at which a plain C string
  // would stop after 3 bytes. MZ is how a Windows program file begins.
  Write(folder_ + "morvath.exe", std::string("MZ\x90\0", 4));
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  Missions({"Raid"});
  fs::create_directory(root_ + "bin");
  // PATH names just a folder that is still empty, so a Wine installed on the machine running the
  // test is not found.
  ScopedEnv path("PATH", root_ + "bin");
  ScopedEnv prefix("WINEPREFIX", root_ + "prefix");
  fs::create_directory(root_ + "prefix");  // made already, so Wine is asked for nothing else
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_THROW(Run(window), ShutdownCalled);
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{{"Wine missing",
                                 "The file morvath.exe is a Windows program, and Wine is needed to "
                                 "run it here, but neither wine nor wine64 can be found on the "
                                 "PATH.\r\rPlease install Wine (on Debian and Ubuntu: the package "
                                 "wine) and start this application again.\r\r",
                                 48}}));
  EXPECT_TRUE(window.positions.empty());

  const std::string log = root_ + "describer.log";
  // The script logs the prefix and the program it was given, drops that program's path with shift
  // and runs the real describer with the remaining arguments. It uses shell built-ins and a full
  // path, because PATH leads nowhere else.
  Write(root_ + "bin/wine", "#!/bin/sh\necho \"wine $WINEPREFIX $1\" >>'" + log +
                                "'\nshift\nexec '" + root_ + "morvath.real' \"$@\"\n");
  Write(root_ + "bin/wineserver",
        "#!/bin/sh\necho \"wineserver $WINEPREFIX $*\" >>'" + log + "'\n");
  fs::permissions(root_ + "bin/wine", fs::perms(0755));
  fs::permissions(root_ + "bin/wineserver", fs::perms(0755));
  EXPECT_EQ(Run(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(Snapshot(),
            (Files{{"Raid.zip", Snapshot()["Raid.zip"]}, {"cellgroups_raid.dat", kNew}}));
  // The order is the point: Wine runs the describer first, and once the missions are over
  // wineserver is told to end the prefix's processes (-k) and then waited for (-w).
  EXPECT_EQ(DescriberLog(), "wine " + root_ + "prefix " + folder_ + "morvath.exe\nwineserver " +
                                root_ + "prefix -k\nwineserver " + root_ + "prefix -w\n");
}

// With a count of 0 the loop has no round, so the highlight is cleared and the final box follows.
TEST_F(ExportRunTest, NoMissionsGivesTheFinalBoxAtOnce) {
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Run(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(window.positions, std::vector<int32_t>{0});
}

// A describer that cannot start, fails or crashes leaves at most half a dump; an old dump may
// lie in the folder too. Neither is parsed: the mission is skipped with the Parsing Error box and
// its cellgroups file stays as it was, and the run goes on.
TEST_F(ExportRunTest, FailedDescriberSkipsTheMissionAndKeepsItsFile) {
  // The first script would succeed if it ran, but its mode 0644 forbids that. The other two print
  // half a dump first, one ending with an error status and one by a signal.
  struct Case {
    const char* what;
    std::string script;
    fs::perms mode;
  } cases[] = {
      {"cannot start", "exit 0\n", fs::perms(0644)},
      {"exits with 3", std::string(kPrintPartialDump) + "exit 3\n", fs::perms(0755)},
      {"killed by a signal", std::string(kPrintPartialDump) + "kill -KILL $$\n", fs::perms(0755)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    InstallDescriber(c.script, c.mode);
    MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
    MakeArchive("Beta.zip", {{"Beta.scn", kScene}});
    // The old dump would give a cell named Stale if it were parsed. Beta gets no cellgroups file,
    // so the snapshot also shows that none is made for a failed mission.
    Lay({{"cellgroups_alpha.dat", kOld}, {"mission.txt", kStaleDump}});
    Missions({"Alpha", "Beta"});
    Files expected = Snapshot();
    // The old dump is the one thing that goes: ProcessMission removes it before the describer
    // runs.
    expected.erase("mission.txt");

    FakeWindow window(CellgroupsOption::kIgnore);
    EXPECT_EQ(Run(window), RunEnd::kDone);
    EXPECT_EQ(prompts_.shown,
              (std::vector<Shown>{ParsingError("Alpha.zip"), ParsingError("Beta.zip"), kDone}));
    EXPECT_EQ(Snapshot(), expected);
  }
}

// The describer hangs in the last mission: the run must end there, without its final box.
TEST_F(ExportRunTest, ClosingTheWindowDuringTheDescriberStopsAfterCleanup) {
  // The marker file tells the window that the describer is at work; it lies in root_, outside the
  // compared folder. exec makes the started process itself the one that sleeps, with no shell left
  // in between.
  InstallDescriber(std::string(kPrintPartialDump) + ": >'" + root_ + "started'\nexec sleep 30\n");
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
  Lay({{"cellgroups_alpha.dat", kOld}});
  Missions({"Alpha"});
  const Files before = Snapshot();

  FakeWindow window(CellgroupsOption::kIgnore);
  // KeepRunning is also the describer's poll, so it turns false while the script sleeps and the
  // wait is cut short.
  window.stop = [this] { return fs::exists(root_ + "started"); };
  EXPECT_EQ(Run(window), RunEnd::kStopped);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(Snapshot(), before);
  // No 0 follows: a stopped run returns before it clears the highlight.
  EXPECT_EQ(window.positions, std::vector<int32_t>{1});
}

TEST_F(ExportRunTest, ClosingTheWindowBetweenMissionsStopsBeforeTheNext) {
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
  MakeArchive("Beta.zip", {{"Beta.scn", kScene}});
  Missions({"Alpha", "Beta"});
  Files expected = Snapshot();
  expected["cellgroups_alpha.dat"] = kNew;

  FakeWindow window(CellgroupsOption::kUse);
  // Alpha's file appears after its describer has ended, so that mission completes. The next
  // KeepRunning, at the top of the loop, is the one that ends the run before Beta.
  window.stop = [this] { return fs::exists(folder_ + "cellgroups_alpha.dat"); };
  EXPECT_EQ(Run(window), RunEnd::kStopped);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_EQ(window.positions, std::vector<int32_t>{1});
}

// The folder is not scanned again: a second START walks the same missions, and the files the
// first run wrote now count as found.
TEST_F(ExportRunTest, SecondRunWalksTheSameMissionsAgain) {
  InstallLoggingDescriber();
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  MakeArchive("Gate.zip", {{"Gate.scn", kScene}});
  Missions({"Gate", "Raid"});
  // With kAsk the first run finds no files and asks nothing, while the second finds both and asks
  // twice.
  FakeWindow window(CellgroupsOption::kAsk);
  EXPECT_EQ(Run(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  const Files after_first = Snapshot();
  EXPECT_EQ(after_first.at("cellgroups_raid.dat"), kNew);

  // Yes for Gate keeps its file, No for Raid has it made again. Both come from the same scene
  // text, so the folder looks as it did after the first run.
  EXPECT_EQ(Run(window, {6, 7}), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{KeepQuestion("Gate.zip"), KeepQuestion("Raid.zip"), kDone}));
  EXPECT_EQ(Snapshot(), after_first);
  EXPECT_EQ(window.positions, (std::vector<int32_t>{1, 2, 0, 1, 2, 0}));
  // Three describer runs: both missions in the first run, then Raid alone in the second.
  EXPECT_EQ(DescriberLog(),
            "--describe\nall\nGate.scn\n--describe\nall\nRaid.scn\n"
            "--describe\nall\nRaid.scn\n");
  EXPECT_EQ(state_.MissionName, "Raid");
}

}  // namespace
}  // namespace vastrel

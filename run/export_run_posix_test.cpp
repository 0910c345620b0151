#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/shutdown.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "run/run.h"
#include "tests/support/archives.h"
#include "tests/support/boxes.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/shutdown_throws.h"
#include "tests/support/test_env.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // name -> bytes; kFolder marks a folder
using Shown = ScriptedPrompts::Shown;

constexpr const char* kFolder = test::kFolderMark;
constexpr char kScene[] =
    "entity worldspawn\n  message = \"Raid\"\nend\n"
    "entity cell_hall\n  targetname = \"Hall\"\n  multilevels = 1\nend\n"
    "entity light\n  targetname = \"lamp\"\nend\n"
    "entity cell_gate\n  targetname = \"Gate\"\nend\n";
constexpr char kNew[] = "{\r\nHall\t\t\tHall\r\nGate\t\t\tGate\r\n}\r\n";  // made from kScene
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

using test::FakeWindow;
using test::kDone;
using test::KeepQuestion;
using test::ParsingError;
using test::ShutdownCalled;

// The program's folder "my maps/" (blanks in its path must not matter) inside a root folder, with
// the library and the describer: made afresh for each test and for each row of a table.
class MissionFolder {
 public:
  MissionFolder() : root_(root_folder_.path()), folder_(root_ + "my maps/") {
    fs::create_directory(folder_);
    fs::copy_file(VASTREL_UNZIP_LIBRARY, folder_ + "Kelt_Unzip32.dll");
    fs::copy_file(VASTREL_MORVATH, folder_ + "morvath.exe");
    state_.AppFolder = folder_;
  }

  void Write(const std::string& path, const std::string& bytes) {
    const auto [folder, name] = SplitPath(path);
    fs::create_directories(folder);
    ASSERT_TRUE(test::CommitFile(folder, name, bytes).ok()) << path;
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

  // Packs `members` (path inside the archive -> bytes) into folder_ + zip_name.
  void MakeArchive(const std::string& zip_name, const Files& members) {
    std::vector<test::Member> entries;
    for (const auto& [path, bytes] : members) entries.push_back({.name = path, .data = bytes});
    test::MakeArchive(folder_ + zip_name, entries);
  }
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
    InstallDescriber("printf '%s\\n' \"$@\" >>'" + root_ + "describer.log'\nexec '" + root_ +
                     "morvath.real' \"$@\"\n");
  }
  std::string DescriberLog() { return test::ReadFile(root_ + "describer.log"); }

  // Every entry of the folder but the two program files, dot-names included.
  Files Snapshot() {
    Files files = test::FolderContents(folder_);
    files.erase("morvath.exe");
    files.erase("Kelt_Unzip32.dll");
    return files;
  }

  RunEnd Export(FakeWindow& window, std::deque<int> answers = {}) {
    prompts_ = ScriptedPrompts();
    prompts_.answers = std::move(answers);
    Unzipper unzipper(prompts_);
    return ExportRun(state_, window, prompts_, unzipper);
  }

 private:
  test::TestFolder root_folder_{"vastrel export "};
  test::ShutdownThrows shutdown_throws_;

 public:
  const std::string root_, folder_;
  Module1 state_;
  ScriptedPrompts prompts_;
};

class ExportRunTest : public testing::Test, protected MissionFolder {};

TEST(ExportRunTableTest, DecisionTable) {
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
    MissionFolder m;
    m.InstallLoggingDescriber();
    Files archive = {{"Raid.scn", kScene}};
    if (row.archived) archive["cellgroups_Raid.dat"] = kArchived;
    m.MakeArchive("Raid.zip", archive);
    m.Lay(row.before);
    m.Missions({"Raid"});
    Files expected = row.after;
    expected["Raid.zip"] = m.Snapshot()["Raid.zip"];

    FakeWindow window(row.option);
    EXPECT_EQ(m.Export(window, row.answers), RunEnd::kDone);

    EXPECT_EQ(m.Snapshot(), expected);
    std::vector<Shown> shown;
    if (row.asked) shown.push_back(KeepQuestion("Raid.zip"));
    shown.push_back(kDone);
    EXPECT_EQ(m.prompts_.shown, shown);
    EXPECT_EQ(m.DescriberLog(), row.described ? "--describe\nall\nRaid.scn\n" : "");
    EXPECT_EQ(window.positions, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(m.state_.KeepAnswer, row.answers.empty() ? 7 : row.answers.front());
  }
}

// The window of a run that keeps what each describer said.
class ListeningWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  void DescriberMessages(const std::string& text) override { messages += text; }
  std::string messages;
};

// The first mission alone, in a batch of the walk's own whose barrier comes only when `first`
// has had its say (and then once more).
class FirstInABatch : public MissionWalk {
 public:
  using First = std::function<void(Module1&, const MissionPlace&, DurableBatch&)>;
  explicit FirstInABatch(First first) : first_(std::move(first)) {}
  RunEnd Walk(Module1& state, const MissionPlace& shared) override {
    DurableBatch batch({.max_files = 64, .max_wait = std::chrono::hours(1)});
    const MissionPlace place{shared.folder,    shared.output,  shared.work,     shared.describer,
                             shared.front_end, shared.prompts, shared.unzipper, &batch};
    state.SelectMission(1);
    first_(state, place, batch);
    batch.Barrier();
    return RunEnd::kDone;
  }

 private:
  First first_;
};

// What ExportMission tells its caller, walked as a front end of its own walks it, with a batch of
// its own; the files are the decision table's.
TEST(ExportRunTableTest, EachMissionTellsWhatBecameOfIt) {
  using enum CellgroupsOption;
  using Kind = MissionOutcome::Kind;
  struct Row {
    const char* what;
    CellgroupsOption option;
    bool archived;
    Files before;
    std::string describer;  // a script in place of the stand-in, when given
    std::deque<int> answers;
    Kind kind;
    std::string cellgroups;
    int cells;
    std::string messages;
  } rows[] = {
      {"use: the archive's file",
       kUse,
       true,
       {},
       "",
       {},
       Kind::kKept,
       "cellgroups_raid.dat",
       0,
       ""},
      {"use: made anew", kUse, false, {}, "", {}, Kind::kWritten, "cellgroups_raid.dat", 2, ""},
      {"ask: kept", kAsk, true, {}, "", {6}, Kind::kKept, "cellgroups_raid.dat", 0, ""},
      {"ask: dropped", kAsk, true, {}, "", {7}, Kind::kWritten, "cellgroups_raid.dat", 2, ""},
      {"ignore", kIgnore, true, {}, "", {}, Kind::kWritten, "cellgroups_raid.dat", 2, ""},
      {"use: kept under its own name",
       kUse,
       false,
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kFolder}},
       "",
       {},
       Kind::kKept,
       "cellgroups_Raid.dat",
       0,
       ""},
      {"a describer that fails and says why",
       kIgnore,
       false,
       {},
       "echo 'bad scene' >&2\nexit 1\n",
       {},
       Kind::kFailed,
       "",
       0,
       "bad scene\n"},
      {"a dump that cannot be read",
       kIgnore,
       false,
       {},
       "printf 'entity 1, fields: 32768, flags: 0\\r\\n  classname -> \"cell_x\"\\r\\n'\n",
       {},
       Kind::kFailed,
       "",
       0,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MissionFolder m;
    if (!row.describer.empty()) m.InstallDescriber(row.describer);
    Files archive = {{"Raid.scn", kScene}};
    if (row.archived) archive["cellgroups_Raid.dat"] = kArchived;
    m.MakeArchive("Raid.zip", archive);
    m.Lay(row.before);
    m.Missions({"Raid"});
    ListeningWindow window(row.option);
    m.prompts_.answers = row.answers;
    Unzipper unzipper(m.prompts_);
    std::vector<MissionOutcome> outcomes;
    // A new file is told of only once its barrier has put it in place, whole; until then the
    // file found there stays as it was. This batch's barrier comes when the test calls it.
    std::string told_with;  // what the file held when its mission was told of
    bool told_early = false;
    const std::string file = m.folder_ + "cellgroups_raid.dat";
    FirstInABatch walk([&](Module1& state, const MissionPlace& place, DurableBatch& batch) {
      outcomes.push_back(
          ExportMission(state, place, [&](const MissionOutcome& outcome, const Status& saved) {
            EXPECT_TRUE(saved.ok());
            told_with = test::ReadFile(file);
            outcomes.push_back(outcome);
          }));
      told_early = outcomes.size() > 1;
      if (outcomes[0].pending) {
        EXPECT_NE(test::ReadFile(file), row.kind == Kind::kWritten ? kNew : kArchived);
      }
      batch.Barrier();
    });
    const RunEnd end = ExportRun(m.state_, window, m.prompts_, unzipper, walk);
    EXPECT_EQ(end, RunEnd::kDone);
    EXPECT_FALSE(told_early);
    const bool written = row.kind == Kind::kWritten;
    // The archive's file, new to the folder and kept without a question, waits for the barrier.
    const bool moved_in = row.kind == Kind::kKept && row.option == kUse && row.archived;
    ASSERT_EQ(outcomes.size(), written || moved_in ? 2u : 1u);
    EXPECT_EQ(outcomes[0].pending, written || moved_in);
    EXPECT_EQ(outcomes.back().kind, row.kind);
    EXPECT_EQ(outcomes.back().cellgroups, row.cellgroups);
    EXPECT_EQ(outcomes.back().cells, row.cells);
    if (written || moved_in) {
      EXPECT_EQ(told_with, written ? kNew : kArchived);
    }
    EXPECT_EQ(window.messages, row.messages);
  }
}

TEST_F(ExportRunTest, MorvathAndTheLibraryMayLieInAFolderOfTheirOwn) {
  const std::string tools = root_ + "tools/";
  fs::create_directory(tools);
  fs::rename(folder_ + "morvath.exe", tools + "MORVATH.EXE");
  fs::rename(folder_ + "Kelt_Unzip32.dll", tools + "Kelt_Unzip32.dll");
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  Missions({"Raid"});
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kShutdown) << "the program's folder alone holds neither";
  EXPECT_EQ(prompts_.shown.at(0).title, "Morvath Executable missing");
  state_.MorvathFolder = tools;
  EXPECT_EQ(Export(window), RunEnd::kShutdown);
  EXPECT_EQ(prompts_.shown.at(0).title, "Kelt_Unzip32.dll missing");
  state_.LibraryFolder = tools;
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(Snapshot(),
            (Files{{"Raid.zip", Snapshot()["Raid.zip"]}, {"cellgroups_raid.dat", kNew}}));
}

// Answer No: the found file stays until the new file replaces it, so a mission that fails in the
// describer, the parse or the write keeps it.
TEST(ExportRunTableTest, AnswerNoKeepsTheFoundFileWhenNoNewOneIsMade) {
  const std::string write_error =
      "Sorry, an error has occurred while saving the cellgroups file of Raid.zip.\r\rError "
      "code: 21 - Is a directory";
  const std::string read_error =
      "Sorry, an error has occured while reading the mission.txt file.  Do not panic!\r\rError "
      "code: 6 - Overflow";
  struct Row {
    const char* what;
    bool archived;
    Files before;  // besides the archive
    std::string describer;
    Shown box;
  } rows[] = {
      {"the archive's file, the describer fails", true, {}, "exit 1\n", ParsingError("Raid.zip")},
      {"the user's own file, the describer fails",
       false,
       {{"cellgroups_raid.dat", kOld}},
       "exit 1\n",
       ParsingError("Raid.zip")},
      {"the dump cannot be read",
       true,
       {},
       "printf 'e, fields: 32768\\r\\n  classname -> \"cell\"\\r\\n'\n",
       {"File Error", read_error, 48}},
      {"the new file cannot be written",
       false,
       {{"cellgroups_Raid.dat", kOld}, {"cellgroups_raid.dat", kFolder}},
       "exec '" VASTREL_MORVATH "' \"$@\"\n",
       {"File Error", write_error, 48}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MissionFolder m;
    m.InstallDescriber(row.describer);
    Files archive = {{"Raid.scn", kScene}};
    if (row.archived) archive["cellgroups_Raid.dat"] = kArchived;
    m.MakeArchive("Raid.zip", archive);
    m.Lay(row.before);
    m.Missions({"Raid"});
    Files expected = m.Snapshot();
    if (row.archived) expected["cellgroups_raid.dat"] = kArchived;

    FakeWindow window(CellgroupsOption::kAsk);
    EXPECT_EQ(m.Export(window, {kAnswerNo}), RunEnd::kDone);
    EXPECT_EQ(m.prompts_.shown, (std::vector<Shown>{KeepQuestion("Raid.zip"), row.box, kDone}));
    EXPECT_EQ(m.Snapshot(), expected);
  }
}

// '*' and '?' are letters of Linux names, and letters beyond ASCII have cases: the found file
// counts as found, an old file of that name is replaced, and no second case variant appears.
// Names that are not UTF-8 fold ASCII letters only.
TEST(ExportRunTableTest, NamesAreLiteralAndFoldBeyondAscii) {
  using enum CellgroupsOption;
  struct Row {
    const char* mission;
    CellgroupsOption option;
    bool archived;  // the archive carries cellgroups_ + mission + .dat
    Files before;
    std::deque<int> answers;
    Files after;
    bool asked, described;
  } rows[] = {
      // clang-format off
      {"A*B", kUse, true, {}, {}, {{"cellgroups_a*b.dat", kArchived}}, false, false},
      {"A*B", kAsk, true, {}, {6}, {{"cellgroups_a*b.dat", kArchived}}, true, false},
      {"q?", kUse, false, {{"cellgroups_Q?.dat", kOld}}, {}, {{"cellgroups_q?.dat", kOld}},
       false, false},
      {"q?", kIgnore, false, {{"cellgroups_q?.dat", kOld}}, {}, {{"cellgroups_q?.dat", kNew}},
       false, true},
      {"R\xC3\x84ID", kIgnore, false, {}, {}, {{"cellgroups_r\xC3\xA4id.dat", kNew}}, false,
       true},
      {"\xC3\x96L", kUse, false, {{"cellgroups_\xC3\xB6l.dat", kOld}}, {},
       {{"cellgroups_\xC3\xB6l.dat", kOld}}, false, false},
      {"\xC3\x96L", kAsk, true, {}, {6}, {{"cellgroups_\xC3\xB6l.dat", kArchived}}, true, false},
      {"R\xC4ID", kIgnore, false, {{"cellgroups_R\xC4ID.dat", kOld}}, {},
       {{"cellgroups_r\xC4id.dat", kNew}}, false, true},
      // clang-format on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mission) + " " + std::to_string(static_cast<int>(row.option)));
    MissionFolder m;
    m.InstallLoggingDescriber();
    const std::string zip_name = std::string(row.mission) + ".zip";
    Files archive = {{std::string(row.mission) + ".scn", kScene}};
    if (row.archived) archive["cellgroups_" + std::string(row.mission) + ".dat"] = kArchived;
    m.MakeArchive(zip_name, archive);
    m.Lay(row.before);
    m.Missions({row.mission});
    Files expected = row.after;
    expected[zip_name] = m.Snapshot()[zip_name];

    FakeWindow window(row.option);
    EXPECT_EQ(m.Export(window, row.answers), RunEnd::kDone);
    EXPECT_EQ(m.Snapshot(), expected);
    std::vector<Shown> shown;
    if (row.asked) shown.push_back(KeepQuestion(zip_name));
    shown.push_back(kDone);
    EXPECT_EQ(m.prompts_.shown, shown);
    EXPECT_EQ(m.DescriberLog(),
              row.described ? "--describe\nall\n" + std::string(row.mission) + ".scn\n" : "");
  }
}

// The scene may sit in a folder of the archive, differ from the mission's name in case, or carry
// characters a shell would act on; the real describer must get it as one argument all the same.
TEST(ExportRunTableTest, SceneNamesReachTheDescriberAsTheyLieInTheFolder) {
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
    MissionFolder m;
    const std::string zip_name = std::string(c.mission) + ".zip";
    m.MakeArchive(zip_name, {{c.member, kScene}});
    m.Missions({c.mission});
    FakeWindow window(CellgroupsOption::kIgnore);
    EXPECT_EQ(m.Export(window), RunEnd::kDone);
    EXPECT_EQ(m.prompts_.shown, std::vector<Shown>{kDone});
    Files after = m.Snapshot();
    after.erase(zip_name);
    EXPECT_EQ(after, (Files{{c.cellgroups, kNew}}));
  }
}

TEST(ExportRunTableTest, MissingDescriberOrLibraryEndsTheProgramBeforeAnyMission) {
  struct Case {
    bool describer, library;
    const char* title;
  } cases[] = {
      {false, true, "Morvath Executable missing"},
      {true, false, "Kelt_Unzip32.dll missing"},
      {false, false, "Morvath Executable missing"},  // only the first check's box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    MissionFolder m;
    m.MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
    m.Missions({"Raid"});
    if (!c.describer) fs::remove(m.folder_ + "morvath.exe");
    if (!c.library) fs::remove(m.folder_ + "Kelt_Unzip32.dll");
    FakeWindow window(CellgroupsOption::kIgnore);
    EXPECT_EQ(m.Export(window), RunEnd::kShutdown);
    ASSERT_EQ(m.prompts_.shown.size(), 1u);
    EXPECT_EQ(m.prompts_.shown[0].title, c.title);
    EXPECT_EQ(m.prompts_.shown[0].style, 48);
    if (!c.describer) {
      EXPECT_EQ(m.prompts_.shown[0].text,
                "The file morvath.exe can't be located.  This application must be run from the "
                "same folder as Morvath.\r\rPlease also confirm all the .scn files you wish to "
                "edit are located in this same folder.\r\r");
    }
    EXPECT_TRUE(window.positions.empty());
    EXPECT_EQ(m.Snapshot().size(), 1u);  // the archive alone
  }
  // The checks come first even when there is no mission at all.
  MissionFolder m;
  fs::remove(m.folder_ + "Kelt_Unzip32.dll");
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(m.Export(window), RunEnd::kShutdown);
  EXPECT_EQ(m.prompts_.shown,
            (std::vector<Shown>{{"Kelt_Unzip32.dll missing",
                                 "The file Kelt_Unzip32.dll can't be located.  This file is "
                                 "needed in the same folder as this application.\r\r",
                                 48}}));
}

// The attribute reset applies to the file that is there, whether or not the archive gave it.
TEST_F(ExportRunTest, AFoundFileIsMadeReadableAndWritableWhereverItCameFrom) {
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  Lay({{"Cellgroups_Raid.DAT", kOld}});
  fs::permissions(folder_ + "Cellgroups_Raid.DAT", fs::perms::none);
  Missions({"Raid"});
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(Snapshot().at("cellgroups_raid.dat"), kOld);
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(folder_ + "cellgroups_raid.dat").permissions() & owner, owner);
}

// A link in the folder is the user's: what it points to is never changed, and one that names
// nothing is no cellgroups file, so the new file takes its place under every option.
TEST(ExportRunTableTest, LinksInTheFolderLeadNowhere) {
  for (const CellgroupsOption option :
       {CellgroupsOption::kUse, CellgroupsOption::kAsk, CellgroupsOption::kIgnore}) {
    SCOPED_TRACE(static_cast<int>(option));
    MissionFolder m;
    m.MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
    m.MakeArchive("Gate.zip", {{"Gate.scn", kScene}});
    m.Write(m.root_ + "system.dat", kOther);
    fs::permissions(m.root_ + "system.dat", fs::perms::owner_read);
    fs::create_symlink(m.root_ + "system.dat", m.folder_ + "cellgroups_raid.dat");
    fs::create_symlink(m.root_ + "gone.dat", m.folder_ + "cellgroups_gate.dat");
    m.Missions({"Raid", "Gate"});
    FakeWindow window(option);
    // Ask: keep the linked file (Yes); Ignore replaces the link itself.
    EXPECT_EQ(m.Export(window, {6}), RunEnd::kDone);
    EXPECT_EQ(fs::status(m.root_ + "system.dat").permissions(), fs::perms::owner_read);
    EXPECT_EQ(test::ReadFile(m.root_ + "system.dat"), kOther);
    EXPECT_FALSE(fs::exists(m.root_ + "gone.dat"));
    EXPECT_FALSE(fs::is_symlink(m.folder_ + "cellgroups_gate.dat"));
    EXPECT_EQ(test::ReadFile(m.folder_ + "cellgroups_gate.dat"), kNew);
  }
}

// A symlink named like the dump must never let the describer's output reach a file elsewhere; the
// dump is written in the work folder, and the link is the user's and stays.
TEST_F(ExportRunTest, ASymlinkNamedLikeTheDumpLeadsNowhere) {
  Write(root_ + "precious.txt", "not the describer's");
  fs::create_symlink(root_ + "precious.txt", folder_ + "mission.txt");
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  Missions({"Raid"});
  FakeWindow window(CellgroupsOption::kIgnore);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  std::string precious;
  ASSERT_TRUE(ReadWholeFile(root_ + "precious.txt", &precious).ok());
  EXPECT_EQ(precious, "not the describer's");
  Files after = Snapshot();
  after.erase("Raid.zip");
  EXPECT_EQ(after, (Files{{"cellgroups_raid.dat", kNew}, {"mission.txt", test::kSymlinkMark}}));
  EXPECT_EQ(fs::read_symlink(folder_ + "mission.txt"), root_ + "precious.txt");
}

// The check at START finds the program files in any letter case; the run must use those files.
TEST_F(ExportRunTest, ProgramFilesInAnotherLetterCaseAreTheOnesUsed) {
  fs::rename(folder_ + "Kelt_Unzip32.dll", folder_ + "kelt_unzip32.DLL");
  fs::rename(folder_ + "morvath.exe", folder_ + "MORVATH.EXE");
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  Missions({"Raid"});
  FakeWindow window(CellgroupsOption::kIgnore);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(Snapshot().at("cellgroups_raid.dat"), kNew);
}

// The game's describer is a Windows program. Without Wine on PATH, START says what to install
// and ends the program before any mission; with it (here a stand-in that runs our describer),
// every mission goes through Wine and the run ends Wine's processes of our prefix.
TEST_F(ExportRunTest, WindowsDescriberRunsThroughWineOrTheMissingWineEndsTheProgram) {
  fs::copy_file(VASTREL_MORVATH, root_ + "morvath.real");
  fs::remove(folder_ + "morvath.exe");
  Write(folder_ + "morvath.exe", std::string("MZ\x90\0", 4));
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  Missions({"Raid"});
  fs::create_directory(root_ + "bin");
  test::ScopedEnv path("PATH", root_ + "bin");
  test::ScopedEnv prefix("WINEPREFIX", root_ + "prefix");
  fs::create_directory(root_ + "prefix");  // made already, so Wine is asked for nothing else
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kShutdown);
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{{"Wine missing",
                                 "The file morvath.exe is a Windows program, and Wine is needed to "
                                 "run it here, but neither wine nor wine64 can be found on the "
                                 "PATH.\r\rPlease install Wine (on Debian and Ubuntu: the package "
                                 "wine) and start this application again.\r\r",
                                 48}}));
  EXPECT_TRUE(window.positions.empty());

  const std::string log = root_ + "describer.log";
  Write(root_ + "bin/wine", "#!/bin/sh\necho \"wine $WINEPREFIX $1\" >>'" + log +
                                "'\nshift\nexec '" + root_ + "morvath.real' \"$@\"\n");
  Write(root_ + "bin/wineserver",
        "#!/bin/sh\necho \"wineserver $WINEPREFIX $*\" >>'" + log + "'\n");
  fs::permissions(root_ + "bin/wine", fs::perms(0755));
  fs::permissions(root_ + "bin/wineserver", fs::perms(0755));
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(Snapshot(),
            (Files{{"Raid.zip", Snapshot()["Raid.zip"]}, {"cellgroups_raid.dat", kNew}}));
  EXPECT_EQ(DescriberLog(), "wine " + root_ + "prefix " + folder_ + "morvath.exe\nwineserver " +
                                root_ + "prefix -k\nwineserver " + root_ + "prefix -w\n");
}

// A library that cannot be loaded: its box at the first mission, and the program ends here; nothing
// of the mission happens after it, and the run does not end the program itself (the test's
// shutdown handler would throw).
TEST(ExportRunTableTest, UnusableLibraryEndsTheProgramAtTheFirstExtraction) {
  for (const CellgroupsOption option : {CellgroupsOption::kUse, CellgroupsOption::kIgnore}) {
    MissionFolder m;
    m.MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
    m.Missions({"Raid", "Dock"});
    fs::remove(m.folder_ + "Kelt_Unzip32.dll");
    m.Write(m.folder_ + "Kelt_Unzip32.dll", std::string(4096, 'x'));
    FakeWindow window(option);
    EXPECT_EQ(m.Export(window), RunEnd::kShutdown);
    ASSERT_EQ(m.prompts_.shown.size(), 1u);
    EXPECT_EQ(m.prompts_.shown[0].title, "Kelt_Unzip32.dll unusable");
    EXPECT_EQ(window.positions, std::vector<int32_t>{1});
    EXPECT_EQ(m.Snapshot().size(), 1u);  // the archive alone
  }
}

TEST_F(ExportRunTest, NoMissionsGivesTheFinalBoxAtOnce) {
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(window.positions, std::vector<int32_t>{0});
}

// A describer that cannot start, fails or crashes leaves at most half a dump; a file of the dump's
// name may lie in the folder too. Neither is parsed: the mission is skipped with the Parsing Error
// box and its cellgroups file stays as it was, and the run goes on.
TEST(ExportRunTableTest, FailedDescriberSkipsTheMissionAndKeepsItsFile) {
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
    MissionFolder m;
    m.InstallDescriber(c.script, c.mode);
    m.MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
    m.MakeArchive("Beta.zip", {{"Beta.scn", kScene}});
    m.Lay({{"cellgroups_alpha.dat", kOld}, {"mission.txt", kStaleDump}});
    m.Missions({"Alpha", "Beta"});
    const Files expected = m.Snapshot();

    FakeWindow window(CellgroupsOption::kIgnore);
    EXPECT_EQ(m.Export(window), RunEnd::kDone);
    EXPECT_EQ(m.prompts_.shown,
              (std::vector<Shown>{ParsingError("Alpha.zip"), ParsingError("Beta.zip"), kDone}));
    EXPECT_EQ(m.Snapshot(), expected);
  }
}

// The describer hangs in the last mission: the run must end there, without its final box.
// The describer works in the mission's work folder and leaves files and folders there; the whole
// work folder goes, the scene and the half dump with it. Ctrl+C reaches every process of a
// console, the describer too, which may end of it before the run sees the stop: a mission that
// the stop ended is stopped as well, never reported as failed.
TEST_F(ExportRunTest, ClosingTheWindowDuringTheDescriberStopsAfterCleanup) {
  for (const char* then : {"exec sleep 30\n", "kill -INT $$\n"}) {
    SCOPED_TRACE(then);
    fs::remove(root_ + "started");
    InstallDescriber(std::string(kPrintPartialDump) + "mkdir junk && : >junk/x\npwd >'" + root_ +
                     "at'\nmv '" + root_ + "at' '" + root_ + "started'\n" + then);
    MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
    Lay({{"cellgroups_alpha.dat", kOld}});
    Missions({"Alpha"});
    const Files before = Snapshot();

    FakeWindow window(CellgroupsOption::kIgnore);
    window.stop = [this] { return fs::exists(root_ + "started"); };
    EXPECT_EQ(Export(window), RunEnd::kStopped);
    EXPECT_TRUE(prompts_.shown.empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(window.positions, std::vector<int32_t>{1});
    const std::string work = test::ReadFile(root_ + "started");
    EXPECT_EQ(work.rfind(folder_ + ".vastrel-work-" + std::to_string(getpid()) + "_", 0), 0u)
        << work;
  }
}

// A new file, or the archive's file new to the folder, that cannot take its name at its barrier
// (a folder took it meanwhile) ends its mission as failed, with why; nothing of it is left, and
// what bears the name stays.
TEST(ExportRunTableTest, AFileThatFailsAtItsBarrierFailsItsMission) {
  for (const CellgroupsOption option : {CellgroupsOption::kIgnore, CellgroupsOption::kUse}) {
    SCOPED_TRACE(option == CellgroupsOption::kUse ? "kept" : "written");
    MissionFolder m;
    m.MakeArchive("Raid.zip", {{"Raid.scn", kScene}, {"cellgroups_Raid.dat", kArchived}});
    m.Missions({"Raid"});
    FakeWindow window(option);
    Unzipper unzipper(m.prompts_);
    std::vector<std::pair<MissionOutcome::Kind, Status>> told;
    FirstInABatch walk([&](Module1& state, const MissionPlace& place, DurableBatch& batch) {
      EXPECT_TRUE(
          ExportMission(state, place, [&](const MissionOutcome& outcome, const Status& saved) {
            told.emplace_back(outcome.kind, saved);
          }).pending);
      fs::create_directory(m.folder_ + "cellgroups_raid.dat");
      batch.Barrier();
    });
    ExportRun(m.state_, window, m.prompts_, unzipper, walk);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, MissionOutcome::Kind::kFailed);
    EXPECT_TRUE(told[0].second.IsSystemError(EISDIR)) << told[0].second.description();
    EXPECT_TRUE(fs::is_directory(m.folder_ + "cellgroups_raid.dat"));
    for (const auto& entry : fs::directory_iterator(m.folder_)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
      EXPECT_FALSE(entry.path().filename().string().starts_with("cellgroups_Raid")) << entry.path();
    }
  }
}

// Where no work folder can be made because the path is too long, the box says so and the
// program ends (as the run ends at a mission's kShutdown): not a box for every mission.
TEST_F(ExportRunTest, AFolderPathTooLongForWorkFoldersEndsTheProgramWithOneBox) {
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
  Missions({"Alpha"});
  state_.SelectMission(1);
  const Files before = Snapshot();
  FolderNames names(folder_);
  WorkFolders too_long(folder_ + std::string(300, 'n') + "/");
  FakeWindow window(CellgroupsOption::kIgnore);
  Unzipper unzipper(prompts_);
  const std::string describer = folder_ + "morvath.exe";
  EXPECT_EQ(
      ExportMission(state_, {names, names, too_long, describer, window, prompts_, unzipper}).kind,
      MissionOutcome::Kind::kShutdown);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].title, "Folder Path Too Long");
  EXPECT_NE(prompts_.shown[0].text.find(folder_), std::string::npos) << prompts_.shown[0].text;
  EXPECT_EQ(Snapshot(), before);
}

// A window closed during a long member stops the extraction there: no box, not even the final
// one, and the folder is as it was (the work folder gone, nothing half-written left).
TEST(ExportRunTableTest, ClosingTheWindowDuringALongMemberStopsAtOnce) {
  const std::string big(12 << 20, 'x');
  const struct {
    const char* what;
    CellgroupsOption option;
    Files members;
  } cases[] = {
      {"the scene", CellgroupsOption::kIgnore, {{"Alpha.scn", big}}},
      {"a cellgroups member",
       CellgroupsOption::kUse,
       {{"Alpha.scn", kScene}, {"cellgroups_Alpha.dat", big}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MissionFolder m;
    m.MakeArchive("Alpha.zip", c.members);
    m.Missions({"Alpha", "Beta"});
    const Files before = m.Snapshot();
    FakeWindow window(c.option);
    // Open before the mission and before the member; closed once 4 MiB of it are written.
    int asked = 0;
    window.stop = [&asked] { return ++asked > 2; };
    EXPECT_EQ(m.Export(window), RunEnd::kStopped);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(m.prompts_.shown.empty());
    EXPECT_EQ(m.Snapshot(), before);
    EXPECT_EQ(window.positions, std::vector<int32_t>{1});
  }
}

// A window closed while a long dump is parsed stops the parse: no cellgroups file, no box, not
// even the final one.
TEST_F(ExportRunTest, ClosingTheWindowDuringTheParseStopsAtOnce) {
  // Some 16 MB of dump (lights with long messages, then a cell); the describer leaves its id
  // behind.
  InstallDescriber("printf '%s' $$ >'" + root_ + "pid'\n" + R"(i=0
while [ $i -lt 16 ]; do
  printf 'entity %d, fields: 2, flags: 0\r\n  classname -> "light"\r\n  message -> "' $i
  head -c 1000000 /dev/zero | tr '\0' x
  printf '"\r\n'
  i=$((i + 1))
done
printf 'entity 16, fields: 1, flags: 0\r\n  classname -> "cell_x"\r\n  targetname -> "R"\r\n'
)");
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
  Lay({{"cellgroups_alpha.dat", kOld}});
  Missions({"Alpha", "Beta"});
  const Files before = Snapshot();
  FakeWindow window(CellgroupsOption::kIgnore);
  // Closed once the describer has ended and been waited for: only the parse asks after that.
  const std::string pid_file = root_ + "pid";
  window.stop = [&pid_file] {
    if (!fs::exists(pid_file)) return false;
    const pid_t pid = static_cast<pid_t>(std::stol("0" + test::ReadFile(pid_file)));
    return pid > 0 && kill(pid, 0) != 0;
  };
  EXPECT_EQ(Export(window), RunEnd::kStopped);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(window.positions, std::vector<int32_t>{1});
}

// The user's own scene and dump beside the archive are never read, asked about, replaced or
// removed: the cellgroups file comes from the archive's scene.
TEST(ExportRunTableTest, TheUsersSceneAndDumpStayAsTheyAre) {
  constexpr char kUsersScene[] = "entity cell_mine\n  targetname = \"Mine\"\nend\n";
  const struct {
    CellgroupsOption option;
    const char* scene;  // the user's, in the folder
  } cases[] = {
      {CellgroupsOption::kIgnore, "Raid.scn"},
      {CellgroupsOption::kUse, "raid.SCN"},
      {CellgroupsOption::kAsk, "Raid.scn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    MissionFolder m;
    m.InstallLoggingDescriber();
    m.MakeArchive("Raid.zip", {{"maps/Raid.scn", kScene}});
    m.Lay({{c.scene, kUsersScene}, {"mission.txt", kStaleDump}});
    m.Missions({"Raid"});
    Files expected = m.Snapshot();
    expected["cellgroups_raid.dat"] = kNew;

    FakeWindow window(c.option);
    EXPECT_EQ(m.Export(window), RunEnd::kDone);
    EXPECT_EQ(m.prompts_.shown, std::vector<Shown>{kDone});
    EXPECT_EQ(m.Snapshot(), expected);
    EXPECT_EQ(m.DescriberLog(), "--describe\nall\nRaid.scn\n");
  }
}

// START removes the work folders of processes that no longer run, whatever they hold; a live
// process's folder, a name that only looks like ours, and a file or a link bearing such a name
// stay, and so does what a link inside a removed folder points to.
TEST_F(ExportRunTest, StaleWorkFoldersOfDeadProcessesGoAtStart) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = ".vastrel-work-" + std::to_string(child) + "-";
  const std::string live = ".vastrel-work-" + std::to_string(getpid()) + "-99";
  // A name of a live process (a run in another PID namespace may bear any id) tells nothing: only
  // the lock that a live run holds on its folder keeps it.
  const std::string unlocked = ".vastrel-work-" + std::to_string(getpid()) + "-98";
  Write(root_ + "outside/precious", "kept");
  Lay({{dead + "1/scene.scn", "x"},
       {dead + "1/deep/er/mission.txt", "y"},
       {live + "/mission.txt", "live"},
       {unlocked + "/mission.txt", "nobody's"},
       {".vastrel-work-x-1/notes", "mine"},
       {dead + "2", "a file"}});
  const int held = open((folder_ + live).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  fs::permissions(folder_ + dead + "1/scene.scn", fs::perms::owner_read);
  fs::create_directory_symlink(root_ + "outside", folder_ + dead + "1/link");
  fs::create_directory_symlink(root_ + "outside", folder_ + dead + "3");
  Missions({});
  Files expected = Snapshot();
  std::erase_if(expected, [&](const auto& entry) {
    return entry.first.starts_with(dead + "1") || entry.first.starts_with(unlocked);
  });

  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  close(held);
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_EQ(test::ReadFile(root_ + "outside/precious"), "kept");
  EXPECT_EQ(test::ReadFile(folder_ + live + "/mission.txt"), "live");
}

// The run reads the folder once; files that someone else adds or renames during the run, in
// another letter case than the mission's names, are seen by the missions after.
TEST_F(ExportRunTest, FilesAddedOrRenamedDuringTheRunAreSeenByTheNextMission) {
  // Alpha's describer stands in for the user: a file for Beta appears, one for Gamma is renamed
  // into place, and Delta's is removed.
  InstallDescriber("case \"$3\" in Alpha.scn)\n  printf 'x' >'" + folder_ +
                   "CELLGROUPS_BETA.DAT'\n  mv '" + folder_ + "gamma.txt' '" + folder_ +
                   "CellGroups_Gamma.Dat'\n  rm '" + folder_ +
                   "Cellgroups_Delta.dat'\nesac\nexec '" + VASTREL_MORVATH + "' \"$@\"\n");
  for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
    MakeArchive(std::string(name) + ".zip", {{std::string(name) + ".scn", kScene}});
  }
  Lay({{"gamma.txt", "y"}, {"Cellgroups_Delta.dat", kOld}});
  Missions({"Alpha", "Beta", "Gamma", "Delta"});
  Files expected = Snapshot();
  expected.erase("gamma.txt");
  expected.erase("Cellgroups_Delta.dat");
  expected["cellgroups_alpha.dat"] = kNew;
  expected["cellgroups_beta.dat"] = "x";
  expected["cellgroups_gamma.dat"] = "y";
  expected["cellgroups_delta.dat"] = kNew;

  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(ExportRunTest, ClosingTheWindowBetweenMissionsStopsBeforeTheNext) {
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
  MakeArchive("Beta.zip", {{"Beta.scn", kScene}});
  Missions({"Alpha", "Beta"});
  Files expected = Snapshot();
  expected["cellgroups_alpha.dat"] = kNew;

  FakeWindow window(CellgroupsOption::kUse);
  // Alpha's file is written whole, on its way to the disk; the run still puts it in place.
  window.stop = [this] {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".tmp") && fs::file_size(entry.path()) == std::strlen(kNew)) return true;
    }
    return fs::exists(folder_ + "cellgroups_alpha.dat");
  };
  EXPECT_EQ(Export(window), RunEnd::kStopped);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_EQ(window.positions, std::vector<int32_t>{1});
}

// An answer holds for its own mission only: keeping one mission's file does not keep a later
// mission, which carries none, from getting its new one.
TEST_F(ExportRunTest, AnAnswerHoldsForItsOwnMissionOnly) {
  InstallLoggingDescriber();
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}, {"cellgroups_Alpha.dat", kArchived}});
  MakeArchive("Beta.zip", {{"Beta.scn", kScene}});
  Missions({"Alpha", "Beta"});
  FakeWindow window(CellgroupsOption::kAsk);
  EXPECT_EQ(Export(window, {kAnswerYes}), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, (std::vector<Shown>{KeepQuestion("Alpha.zip"), kDone}));
  Files files = Snapshot();
  EXPECT_EQ(files["cellgroups_alpha.dat"], kArchived);
  EXPECT_EQ(files["cellgroups_beta.dat"], kNew);
  EXPECT_EQ(DescriberLog(), "--describe\nall\nBeta.scn\n");
}

// The folder is not scanned again: a second START walks the same missions, and the files the
// first run wrote now count as found.
TEST_F(ExportRunTest, SecondRunWalksTheSameMissionsAgain) {
  InstallLoggingDescriber();
  MakeArchive("Raid.zip", {{"Raid.scn", kScene}});
  MakeArchive("Gate.zip", {{"Gate.scn", kScene}});
  Missions({"Gate", "Raid"});
  FakeWindow window(CellgroupsOption::kAsk);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  const Files after_first = Snapshot();
  EXPECT_EQ(after_first.at("cellgroups_raid.dat"), kNew);

  EXPECT_EQ(Export(window, {6, 7}), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{KeepQuestion("Gate.zip"), KeepQuestion("Raid.zip"), kDone}));
  EXPECT_EQ(Snapshot(), after_first);
  EXPECT_EQ(window.positions, (std::vector<int32_t>{1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(DescriberLog(),
            "--describe\nall\nGate.scn\n--describe\nall\nRaid.scn\n"
            "--describe\nall\nRaid.scn\n");
  EXPECT_EQ(state_.MissionName, "Raid");
}

// A mission makes no file but its scene, its dump and its cellgroups file's temporary: the
// describer finds the scene and its own output and nothing else in its folder, and the folder is
// the same one for every mission of the run.
TEST_F(ExportRunTest, AMissionMakesNoFileButTheSceneAndTheDump) {
  fs::copy_file(VASTREL_MORVATH, root_ + "morvath.real");
  InstallDescriber("pwd -P >>'" + root_ + "folders'\nls -A >>'" + root_ + "seen'\necho said >&2\n" +
                   "exec '" + root_ + "morvath.real' \"$@\"\n");
  for (const char* name : {"Alpha", "Beta"}) {
    MakeArchive(std::string(name) + ".zip", {{std::string(name) + ".scn", kScene}});
  }
  Missions({"Alpha", "Beta"});
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(test::ReadFile(root_ + "seen"), "Alpha.scn\nmission.txt\nBeta.scn\nmission.txt\n");
  const std::string folders = test::ReadFile(root_ + "folders");
  const size_t first_end = folders.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(folders, folders.substr(0, first_end + 1) + folders.substr(0, first_end + 1));
}

// Someone removes the run's folder in the middle of the run: the mission at work fails with one
// report, and the run's folder is made again for the missions after it.
TEST_F(ExportRunTest, TheRunsFolderRemovedMidRunIsMadeAgain) {
  fs::copy_file(VASTREL_MORVATH, root_ + "morvath.real");
  InstallDescriber("[ \"$3\" = Beta.scn ] && rm -rf \"$(dirname \"$(pwd -P)\")\"\nexec '" + root_ +
                   "morvath.real' \"$@\"\n");
  const std::vector<std::string> names = {"Alpha", "Beta", "Gamma", "Delta"};
  for (const std::string& name : names) MakeArchive(name + ".zip", {{name + ".scn", kScene}});
  Missions(names);
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_NE(prompts_.shown[0].text.find("Beta.zip"), std::string::npos) << prompts_.shown[0].text;
  EXPECT_EQ(prompts_.shown[1], kDone);
  for (const char* written : {"alpha", "gamma", "delta"}) {
    EXPECT_EQ(test::ReadFile(folder_ + "cellgroups_" + written + ".dat"), kNew) << written;
  }
  EXPECT_FALSE(fs::exists(folder_ + "cellgroups_beta.dat"));
  Files left = Snapshot();
  std::erase_if(left, [](const auto& entry) {
    return entry.first.starts_with("cellgroups_") || entry.first.ends_with(".zip");
  });
  EXPECT_TRUE(left.empty());
}

// A shared machine: the program's folder may be written by everyone, and another user tries to
// lead the run to files of root's.
class HostileNeighbourTest : public ExportRunTest {
 protected:
  void SetUp() override {
    if (!other_.ok()) GTEST_SKIP() << "no throw-away second user can be made here (needs root)";
    // In a folder that others may write the describer and the library would be refused: they lie
    // in a folder of their own, as vastrel-cli may take them.
    fs::create_directory(root_ + "tools");
    fs::copy_file(VASTREL_MORVATH, root_ + "tools/morvath.real");
    fs::rename(folder_ + "Kelt_Unzip32.dll", root_ + "tools/Kelt_Unzip32.dll");
    fs::remove(folder_ + "morvath.exe");
    state_.MorvathFolder = state_.LibraryFolder = root_ + "tools/";
    Write(root_ + "secret/key", "TOPSECRET");
    Write(root_ + "secret/mission.txt",
          "entity 1, fields: 1, flags: 0\r\n  classname -> \"cell_x\"\r\n"
          "  targetname -> \"TopSecret\"\r\n");
    fs::permissions(root_ + "secret", fs::perms(0700));
    fs::permissions(root_ + "secret/mission.txt", fs::perms(0600));
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(folder_, fs::perms(0777));
  }
  void Describer(const std::string& script) {
    Write(root_ + "tools/morvath.exe", "#!/bin/sh\n" + script);
    fs::permissions(root_ + "tools/morvath.exe", fs::perms(0755));
  }
  test::Contents Secret() const { return test::FolderContents(root_ + "secret/"); }

  test::OtherUser other_;
};

// During Alpha's describer the other user renames the run's folder away and puts a link in its
// place, to a folder of theirs where the mission folder's name leads to root's secret folder (its
// mission.txt readable by root alone). Nothing of the run reaches the secret folder, the dump
// read is the describer's own, and Beta's work folder is no folder of the other user's.
TEST_F(HostileNeighbourTest, TheRunsFoldersSwappedForLinksLeadNowhere) {
  fs::create_directory(root_ + "trap");
  ASSERT_EQ(chown((root_ + "trap").c_str(), static_cast<uid_t>(other_.uid()),
                  static_cast<gid_t>(other_.gid())),
            0);
  Describer("if [ \"$3\" = Alpha.scn ]; then\n  here=$(pwd -P)\n  " + other_.Prefix() +
            "/bin/sh -c 'ln -s \"$4\" \"$3/$2\" && mv \"$1\" \"$1.away\" && ln -s \"$3\" \"$1\"' - "
            "\"$(dirname \"$here\")\" \"$(basename \"$here\")\" '" +
            root_ + "trap' '" + root_ + "secret' || exit 9\nfi\npwd -P >>'" + root_ +
            "worked-in'\nexec '" + root_ + "tools/morvath.real' \"$@\"\n");
  MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
  MakeArchive("Beta.zip", {{"Beta.scn", kScene}});
  Missions({"Alpha", "Beta"});
  const test::Contents secret = Secret();
  FakeWindow window(CellgroupsOption::kUse);
  EXPECT_EQ(Export(window), RunEnd::kDone);
  EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
  EXPECT_EQ(test::ReadFile(folder_ + "cellgroups_alpha.dat"), kNew);
  EXPECT_EQ(test::ReadFile(folder_ + "cellgroups_beta.dat"), kNew);
  EXPECT_EQ(Secret(), secret);
  const std::string worked_in = test::ReadFile(root_ + "worked-in");
  EXPECT_EQ(worked_in.find(root_ + "secret"), std::string::npos) << worked_in;
  EXPECT_EQ(worked_in.find(root_ + "trap"), std::string::npos) << worked_in;
  EXPECT_EQ(test::FolderContents(root_ + "trap/").size(), 1u);  // the other user's link alone
}

// An archive or a cellgroups file that is a link of the other user's to a file that only root may
// read is not followed: the archive's member names would end up in a cellgroups file that everyone
// may read, and the cellgroups file would be kept, changed or hashed on their behalf.
TEST_F(HostileNeighbourTest, AFileLinkedByAnotherUserIsNotFollowed) {
  Describer("exec '" + root_ + "tools/morvath.real' \"$@\"\n");
  test::MakeArchive(root_ + "secret/Private.zip", {{.name = "Alpha.scn", .data = kScene}});
  fs::permissions(root_ + "secret/Private.zip", fs::perms(0600));
  struct Case {
    const char* link;    // in the output folder, to the secret file
    const char* target;  // in the secret folder
  };
  const Case cases[] = {
      {"Alpha.zip", "Private.zip"},
      {"cellgroups_Alpha.dat", "key"},
  };
  Missions({"Alpha"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove(folder_ + "Alpha.zip");
    if (std::string(c.link) != "Alpha.zip") MakeArchive("Alpha.zip", {{"Alpha.scn", kScene}});
    ASSERT_EQ(
        other_.Run("ln -s \"" + root_ + "secret/" + c.target + "\" \"" + folder_ + c.link + "\""),
        0);
    const test::Contents secret = Secret();
    prompts_.shown.clear();
    FakeWindow window(CellgroupsOption::kUse);
    EXPECT_EQ(Export(window), RunEnd::kDone);
    ASSERT_GE(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text,
              std::string("Error: ") + c.link +
                  " is a link that another user made, and it was not followed.");
    EXPECT_EQ(Secret(), secret);
    EXPECT_FALSE(fs::exists(folder_ + "cellgroups_alpha.dat"));
    fs::remove(folder_ + c.link);
  }
}

// Code that another user could have chosen is neither run nor loaded, with a box, as a missing
// file; a folder that others may write counts unless it has the sticky bit.
TEST_F(HostileNeighbourTest, ADescriberOrLibraryThatAnotherUserCouldHaveChosenIsRefused) {
  Describer("exec '" + root_ + "tools/morvath.real' \"$@\"\n");
  const std::string tools = root_ + "tools/";
  const auto owned = [&](const std::string& path) {
    return
        [this, path] { ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(other_.uid()), -1), 0); };
  };
  const auto mode = [](const std::string& path, unsigned bits) {
    return [path, bits] { fs::permissions(path, fs::perms(bits)); };
  };
  struct Case {
    const char* what;
    std::function<void()> change, undo;
    const char* title;  // nullptr: accepted
  };
  const Case cases[] = {
      {"the describer another user's", owned(tools + "morvath.exe"),
       [&] { ASSERT_EQ(chown((tools + "morvath.exe").c_str(), 0, -1), 0); },
       "Morvath Executable refused"},
      {"the describer writable by all", mode(tools + "morvath.exe", 0777),
       mode(tools + "morvath.exe", 0755), "Morvath Executable refused"},
      {"the library another user's", owned(tools + "Kelt_Unzip32.dll"),
       [&] { ASSERT_EQ(chown((tools + "Kelt_Unzip32.dll").c_str(), 0, -1), 0); },
       "Kelt_Unzip32.dll refused"},
      {"their folder writable by all", mode(tools, 0777), mode(tools, 0755),
       "Morvath Executable refused"},
      {"their folder writable by all, sticky", mode(tools, 01777), mode(tools, 0755), nullptr},
  };
  Missions({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    FakeWindow window(CellgroupsOption::kUse);
    if (c.title == nullptr) {
      EXPECT_EQ(Export(window), RunEnd::kDone);
      EXPECT_EQ(prompts_.shown, std::vector<Shown>{kDone});
    } else {
      EXPECT_EQ(Export(window), RunEnd::kShutdown);
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].title, c.title);
      EXPECT_EQ(prompts_.shown[0].style, kStyleOk + kIconExclamation);
    }
    c.undo();
  }
}

}  // namespace
}  // namespace vastrel

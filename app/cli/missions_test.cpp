// The console and a window on one folder, with the real library and the stand-in describer (under
// Wine in the Windows pass): the same walk gives the same boxes in the same order and the same
// files, the console at one worker and at several.
#include "app/cli/missions.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/cli/cli_main.h"
#include "run/boxes_in_order.h"
#include "run/side_by_side.h"
#include "tests/support/fake_window.h"
#include "tests/support/mission_folder.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"

namespace vastrel::cli {
namespace {

// No terminal: the console answers from its flags.
class QuietStreams : public Streams {
 public:
  void Error(std::string_view) override {}
  Status Output(std::string_view) override { return Status::Ok(); }
  std::optional<std::string> ReadAnswer(const std::string&, bool) override { return {}; }
  int Columns() override { return 80; }
};

struct Seen {
  std::vector<Report> boxes;  // the missions' boxes, in order, as the console words them
  test::Contents files;
};

// What the run left in the folder, the archives and the program's files aside.
test::Contents Made(const test::TestFolder& folder) {
  test::Contents files = folder.Entries();
  std::erase_if(files, [](const auto& entry) {
    return entry.first.ends_with(".zip") || entry.first == "Kelt_Unzip32.dll" ||
           entry.first == "morvath.exe";
  });
  return files;
}

std::string WithoutFolder(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find(folder)) != std::string::npos;)
    text.replace(at, folder.size(), "FOLDER/");
  return text;
}

Seen ByConsole(int jobs, CellgroupsOption option, Replace replace) {
  test::TestFolder folder;
  test::LayMixedMissions(folder);
  Setup setup;
  setup.folder = folder.path();
  setup.jobs = jobs;
  setup.option = option;
  setup.answers.replace = replace;
  QuietStreams streams;
  Console console(streams, {});
  EXPECT_EQ(RunMissions(setup, console), kExitFailed);
  Seen seen;
  for (const MissionRecord& record : console.records()) {
    for (Report report : record.reports) {
      report.text = WithoutFolder(report.text, folder.path());
      report.answer.clear();
      seen.boxes.push_back(report);
    }
  }
  seen.files = Made(folder);
  return seen;
}

Seen ByWindow(int jobs, CellgroupsOption option, const std::deque<int>& answers) {
  test::TestFolder folder;
  test::LayMixedMissions(folder);
  Module1 state;
  ScriptedPrompts prompts;
  prompts.answers = answers;
  LoadMissions(folder.path(), state, prompts);
  test::FakeWindow window(option);
  Unzipper unzipper(prompts);
  BoxesInOrder boxes(window, prompts, state.MissionCount);
  MissionsSideBySide walk(jobs, boxes);
  EXPECT_EQ(ExportRun(state, window, prompts, unzipper, walk), RunEnd::kDone);
  Seen seen;
  // The run's last box is the console's summary's, not a mission's.
  EXPECT_FALSE(prompts.shown.empty());
  if (!prompts.shown.empty()) prompts.shown.pop_back();
  for (const ScriptedPrompts::Shown& shown : prompts.shown) {
    seen.boxes.push_back({shown.title, WithoutFolder(BoxLines(shown.text), folder.path()), {}});
  }
  seen.files = Made(folder);
  return seen;
}

TEST(ConsoleAndWindow, TheSameBoxesInTheSameOrderAndTheSameFilesFromOneFolder) {
  // The window's answers, box by box (OK for a report), are the ones the console's flags give;
  // the first button where none is queued.
  const struct {
    const char* what;
    CellgroupsOption option;
    Replace replace;
    std::deque<int> answers;
  } cases[] = {
      {"use, replace: no", CellgroupsOption::kUse, Replace::kNo, {kAnswerOk, kAnswerNo}},
      {"ask, replace: yes", CellgroupsOption::kAsk, Replace::kYes, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen window = ByWindow(4, c.option, c.answers);
    ASSERT_GE(window.boxes.size(), 2u);
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(jobs);
      const Seen console = ByConsole(jobs, c.option, c.replace);
      EXPECT_EQ(console.boxes, window.boxes);
      EXPECT_EQ(console.files, window.files);
    }
  }
}

}  // namespace
}  // namespace vastrel::cli

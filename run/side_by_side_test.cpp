// The windows' walk of missions side by side, with the real library and the stand-in describer
// (under Wine in the Windows pass): the boxes, their order and the files of one mission after
// another, at one worker and at several; a close or a mission that ends the program stops every
// mission at work.
#include "run/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/work_folder.h"
#include "run/boxes_in_order.h"
#include "tests/support/archives.h"
#include "tests/support/boxes.h"
#include "tests/support/fake_window.h"
#include "tests/support/mission_folder.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using Shown = ScriptedPrompts::Shown;

struct RunOutcome {
  RunEnd end;
  std::vector<Shown> shown;
  test::Contents files;
  std::vector<int32_t> positions;
};

// A folder of missions that ask, fail and share a cellgroups file, run by the window's walk at
// `jobs` workers (0: the missions in turn), answering `answers` in the order asked.
RunOutcome RunFolder(int jobs, CellgroupsOption option, const std::deque<int>& answers) {
  test::TestFolder folder;
  const std::vector<std::string> names = test::LayMixedMissions(folder);
  Module1 state;
  state.AppFolder = folder.path();
  state.MissionNames = names;
  state.MissionCount = static_cast<int32_t>(names.size());
  test::FakeWindow window(option);
  ScriptedPrompts prompts;
  prompts.answers = answers;
  Unzipper unzipper(prompts);
  RunEnd end;
  if (jobs == 0) {
    end = ExportRun(state, window, prompts, unzipper);
  } else {
    BoxesInOrder boxes(window, prompts, state.MissionCount);
    MissionsSideBySide walk(jobs, boxes);
    end = ExportRun(state, window, prompts, unzipper, walk);
  }
  // The folder's path aside, which differs from run to run.
  for (Shown& shown : prompts.shown) {
    for (size_t at; (at = shown.text.find(folder.path())) != std::string::npos;) {
      shown.text.replace(at, folder.path().size(), "FOLDER/");
    }
  }
  // What the run made of the folder: the archives, made afresh each time, and the program's
  // files aside.
  test::Contents files = folder.Entries();
  std::erase_if(files, [](const auto& entry) {
    return entry.first.ends_with(".zip") || entry.first == "Kelt_Unzip32.dll" ||
           entry.first == "morvath.exe";
  });
  return {end, prompts.shown, files, window.positions};
}

TEST(SideBySideTest, TheSameBoxesInTheSameOrderAndTheSameFilesAsOneMissionAfterAnother) {
  const struct {
    const char* what;
    CellgroupsOption option;
    std::deque<int> answers;
  } cases[] = {
      {"use, replace: yes", CellgroupsOption::kUse, {kAnswerYes}},
      {"use, replace: cancel", CellgroupsOption::kUse, {kAnswerCancel}},
      {"ignore", CellgroupsOption::kIgnore, {}},
      {"ask",
       CellgroupsOption::kAsk,
       {kAnswerNo, kAnswerNo, kAnswerYes, kAnswerNo, kAnswerYes, kAnswerNo, kAnswerYes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOutcome in_turn = RunFolder(0, c.option, c.answers);
    ASSERT_EQ(in_turn.end, RunEnd::kDone);
    ASSERT_GE(in_turn.shown.size(), 6u);
    for (const int jobs : {1, 4, 16}) {
      SCOPED_TRACE(jobs);
      const RunOutcome side_by_side = RunFolder(jobs, c.option, c.answers);
      EXPECT_EQ(side_by_side.end, in_turn.end);
      EXPECT_EQ(side_by_side.shown, in_turn.shown);
      EXPECT_EQ(side_by_side.files, in_turn.files);
      // The list goes down the missions whose turn it is, and shows none at the end.
      const std::vector<int32_t>& positions = side_by_side.positions;
      ASSERT_FALSE(positions.empty());
      EXPECT_EQ(positions.back(), 0);
      EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1))
          << testing::PrintToString(positions);
    }
  }
}

// A mission that ends the program (here the first, once three are at work), or a close of the
// window then, stops the other missions at work at once, and no other mission starts.
TEST(SideBySideTest, AnEndOrACloseStopsEveryMissionAtWorkAndStartsNoOther) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "a close" : "a mission that ends the program");
    test::TestFolder folder;
    test::WriteFile(folder / "Kelt_Unzip32.dll", test::ReadFile(VASTREL_UNZIP_LIBRARY));
    Module1 state;
    state.AppFolder = folder.path();
    state.MissionNames = {"A", "B", "C", "D", "E", "F"};
    state.MissionCount = 6;
    std::atomic<int> started{0}, stopped{0};
    const auto wait_until = [](const std::function<bool()>& done) {
      // Ten seconds at most: a walk that never halts fails the test instead of holding it.
      for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    const MissionStep step = [&](Module1& mission, const MissionPlace& place, const MissionDone&) {
      ++started;
      if (!close && mission.MissionName == "A") {
        wait_until([&] { return started >= 3; });
        return MissionOutcome{MissionOutcome::Kind::kShutdown, {}, 0};
      }
      wait_until([&] { return !place.front_end.KeepRunning(); });
      if (place.front_end.KeepRunning())
        return MissionOutcome{MissionOutcome::Kind::kWritten, {}, 0};
      ++stopped;
      return MissionOutcome{MissionOutcome::Kind::kStopped, {}, 0};
    };
    test::FakeWindow window(CellgroupsOption::kIgnore);
    window.stop = [&] { return close && started >= 3; };
    ScriptedPrompts prompts;
    Unzipper unzipper(prompts);
    FolderNames names(folder.path());
    WorkFolders work(folder.path());
    const std::string describer = folder / "morvath.exe";
    BoxesInOrder boxes(window, prompts, state.MissionCount);
    MissionsSideBySide walk(3, boxes, step);
    const RunEnd end = walk.Walk(state, {names, names, work, describer, window, prompts, unzipper});
    EXPECT_EQ(end, close ? RunEnd::kStopped : RunEnd::kShutdown);
    EXPECT_EQ(started, 3);
    EXPECT_EQ(stopped, close ? 3 : 2);
    EXPECT_TRUE(prompts.shown.empty());
  }
}

}  // namespace
}  // namespace vastrel

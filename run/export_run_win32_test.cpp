// The export run on Windows with the real library and the stand-in describer (under Wine in the
// Windows pass).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/run.h"
#include "tests/support/archives.h"
#include "tests/support/boxes.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;

// Many missions in a row, each described by a describer that runs the stand-in as its own child:
// every mission gets its own cellgroups file, none is skipped for a dump that another mission's
// cleanup took away. VASTREL_MISSIONS sets how many.
TEST(ExportRunWin32Test, EveryMissionOfALongRunThroughADescribersChildIsRight) {
  const char* wanted = std::getenv("VASTREL_MISSIONS");
  const int missions = wanted != nullptr ? std::atoi(wanted) : 300;
  test::TestFolder folder;
  fs::copy_file(test::FsPath(VASTREL_UNZIP_LIBRARY), test::FsPath(folder / "Kelt_Unzip32.dll"));
  fs::copy_file(test::FsPath(VASTREL_RELAY_DESCRIBER), test::FsPath(folder / "morvath.exe"));
  fs::copy_file(test::FsPath(VASTREL_MORVATH), test::FsPath(folder / "morvath-stand-in.exe"));
  Module1 state;
  state.AppFolder = folder.path();
  for (int i = 0; i < missions; ++i) {
    const std::string name = "M" + std::to_string(1000 + i);
    const std::string scene = "entity cell_a\n  targetname = \"Hall " + name + "\"\nend\n";
    test::MakeArchive(folder / (name + ".zip"), {{.name = name + ".scn", .data = scene}});
    state.MissionNames.push_back(name);
  }
  state.MissionCount = missions;
  test::FakeWindow window(CellgroupsOption::kIgnore);
  ScriptedPrompts prompts;
  Unzipper unzipper(prompts);
  EXPECT_EQ(ExportRun(state, window, prompts, unzipper), RunEnd::kDone);
  EXPECT_EQ(prompts.shown, std::vector<ScriptedPrompts::Shown>{test::kDone});
  int right = 0;
  for (const std::string& name : state.MissionNames) {
    std::string bytes;
    ReadWholeFile(folder / ("cellgroups_m" + name.substr(1) + ".dat"), &bytes);
    const std::string cell = "Hall " + name;
    if (bytes == "{\r\n" + cell + "\t\t\t" + cell + "\r\n}\r\n") ++right;
  }
  EXPECT_EQ(right, missions);
}

}  // namespace
}  // namespace vastrel

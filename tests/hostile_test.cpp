// Hostile archives, dumps and mission names, each through the code the program runs: the exact
// outcome, and every other file of the folder and beside it byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/prompts.h"
#include "base/shutdown.h"
#include "dump/cellgroups.h"
#include "dump/parse.h"
#include "platform/files.h"
#include "run/module1.h"
#include "run/run.h"
#include "tests/support/archives.h"
#include "tests/support/boxes.h"
#include "tests/support/fake_window.h"
#include "tests/support/reported.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"

namespace vastrel {

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Files = std::map<std::string, std::string>;  // path below the root -> bytes or a kind
using Shown = ScriptedPrompts::Shown;
using test::FileError;
using test::kDone;
using test::ParsingError;
using test::ZipBytes;

constexpr char kFolderMark[] = "<folder>";
constexpr char kScene[] = "entity cell_hall\n  targetname = \"Hall\"\n  multilevels = 1\nend\n";
constexpr char kMade[] = "{\r\nHall\t\t\tHall\r\n}\r\n";  // the cellgroups file kScene gives
constexpr char kOld[] = "{\r\nOld\t\t\tOld\r\n}\r\n";
Shown ZipError(const std::string& text) { return {"Vastrel", text, 0}; }
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void Put(std::string& bytes, size_t at, uint32_t value, size_t width) {
  std::memcpy(bytes.data() + at, &value, width);  // little-endian, as the zip format
}

// 4 MB of zeros in 4 KB, both headers claiming the member inflates to 100 bytes.
std::string LyingBomb() {
  std::string bytes = ZipBytes({{"x.scn", std::string(4 << 20, '\0')}});
  Put(bytes, bytes.find("PK\x03\x04") + 22, 100, 4);
  Put(bytes, bytes.find("PK\x01\x02") + 24, 100, 4);
  return bytes;
}

// The central directory lists the one member twice.
std::string DuplicatedEntry() {
  std::string bytes = ZipBytes({{"x.scn", kScene}});
  const size_t directory = bytes.find("PK\x01\x02"), end = bytes.find("PK\x05\x06");
  bytes.insert(end, bytes.substr(directory, end - directory));
  const size_t moved = bytes.find("PK\x05\x06");
  Put(bytes, moved + 8, 2, 2);
  Put(bytes, moved + 10, 2, 2);
  Put(bytes, moved + 12, Get32(bytes, moved + 12) * 2, 4);
  return bytes;
}

// The scene last behind 99,999 other members, stored: a deflate state for each would cost
// seconds.
const std::string& HundredThousandMembers() {
  static const std::string bytes = [] {
    std::vector<test::Member> entries;
    for (int i = 1; i < 100'000; ++i) {
      entries.push_back({.name = "filler/" + std::to_string(i), .deflate = false});
    }
    entries.push_back({"maps/x.scn", kScene});
    return ZipBytes(entries);
  }();
  return bytes;
}

// A root folder holding the program's folder "maps/" (with the library, the describer and two
// files of the user) and a file "x.scn" beside it, which names like "../x.scn" aim at.
class Stage {
 public:
  Stage() : root_(root_folder_.path()) {
    fs::create_directory(folder());
    fs::copy_file(VASTREL_UNZIP_LIBRARY, folder() + "Kelt_Unzip32.dll");
    fs::copy_file(VASTREL_MORVATH, folder() + "morvath.exe");
    Write("maps/cellgroups_other.dat", kOld);
    Write("maps/notes.txt", "the user's notes\r\n");
    Write("x.scn", "entity cell_out\n  targetname = \"Outside\"\nend\n");
  }

  std::string folder() const { return root_ + "maps/"; }
  void Write(const std::string& path, const std::string& bytes) const {
    ASSERT_TRUE(test::CommitFile(root_, path, bytes).ok()) << path;
  }

  // Every entry below the root, dot-names included; the two program files by their size.
  Files Tree() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string path = entry.path().string().substr(root_.size());
      if (path == "maps/Kelt_Unzip32.dll" || path == "maps/morvath.exe") {
        files[path] = std::to_string(entry.file_size()) + " bytes";
      } else if (entry.is_symlink()) {
        files[path] = "<symlink>";
      } else if (entry.is_directory()) {
        files[path] = kFolderMark;
      } else if (entry.is_fifo()) {
        files[path] = "<fifo>";
      } else {
        ReadWholeFile(entry.path().string(), &files[path]);
      }
    }
    return files;
  }

  // The export run over the folder as the window scans it, in a child that may write at most
  // file_limit bytes into a file (0: no limit); gives the prompts shown.
  std::vector<Shown> Export(CellgroupsOption option, uint64_t file_limit = 0) const {
    const std::optional<std::string> report = test::InChildWithFileLimit(
        file_limit, [this, option] { return Report(RunInThisProcess(option)); });
    EXPECT_TRUE(report) << "the run did not end normally";
    return Parsed(report.value_or(""));
  }

 private:
  std::vector<Shown> RunInThisProcess(CellgroupsOption option) const {
    Module1 state;
    state.AppFolder = folder();
    state.MissionNames = ScanFolder(folder()).mission_names;
    state.MissionCount = static_cast<int32_t>(state.MissionNames.size());
    ScriptedPrompts prompts;  // every question gets its first button
    Unzipper unzipper(prompts);
    test::FakeWindow window(option);
    ExportRun(state, window, prompts, unzipper);
    return prompts.shown;
  }

  // Each prompt as style, title, text, each ended by a zero byte: texts hold no zero byte.
  static std::string Report(const std::vector<Shown>& shown) {
    std::string report;
    for (const Shown& s : shown) {
      report += std::to_string(s.style) + '\0' + s.title + '\0' + s.text + '\0';
    }
    return report;
  }
  static std::vector<Shown> Parsed(const std::string& report) {
    std::vector<std::string> fields;
    for (size_t at = 0, end; (end = report.find('\0', at)) != std::string::npos; at = end + 1) {
      fields.push_back(report.substr(at, end - at));
    }
    std::vector<Shown> shown;
    for (size_t i = 0; i + 2 < fields.size(); i += 3) {
      shown.push_back({fields[i + 1], fields[i + 2], std::stoi(fields[i])});
    }
    return shown;
  }

  test::TestFolder root_folder_{"vastrel hostile "};
  std::string root_;
};

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShutdownHandler([] { std::_Exit(4); });
  }
  void TearDown() override { SetShutdownHandler({}); }
};

// `{F}` in a prompt's text stands for the program's folder.
std::vector<Shown> InFolder(std::vector<Shown> shown, const std::string& folder) {
  for (Shown& s : shown) {
    for (size_t at; (at = s.text.find("{F}")) != std::string::npos;) s.text.replace(at, 3, folder);
  }
  return shown;
}

TEST_F(HostileTest, Archives) {
  const std::string overwrite_title = "VBUnZip32 - File Already Exists!";
  struct Case {
    const char* what;
    void (*lay)(const Stage& stage);  // puts maps/x.zip in place
    CellgroupsOption option;
    uint64_t file_limit;
    std::vector<Shown> shown;
    Files added;  // besides x.zip
  } cases[] = {
      {"scene names that point outside land flat in the work folder, the last one stays",
       [](const Stage& s) {
         s.Write("maps/x.zip", ZipBytes({{"/abs/x.scn", "entity light\nend\n"},
                                         {"a\\..\\x.scn", "entity light\nend\n"},
                                         {"../x.scn", kScene}}));
       },
       CellgroupsOption::kIgnore,
       0,
       {kDone},
       {{"maps/cellgroups_x.dat", kMade}}},
      {"cellgroups names that point outside land flat in the folder, the last one stays",
       [](const Stage& s) {
         s.Write("maps/x.zip", ZipBytes({{"/abs/cellgroups_x.dat", kMade},
                                         {"a\\..\\cellgroups_x.dat", kMade},
                                         {"../cellgroups_x.dat", kOld}}));
       },
       CellgroupsOption::kUse,
       0,
       {kDone},
       {{"maps/cellgroups_x.dat", kOld}}},

      {"a symlink member is written as a plain file holding the link's text",
       [](const Stage& s) {
         s.Write("maps/x.zip", ZipBytes({test::Symlink("x.scn", "../x.scn")}));
       },
       CellgroupsOption::kIgnore,
       0,
       {ParsingError("x.zip"), kDone},
       {}},
      {"100,000 members",
       [](const Stage& s) { s.Write("maps/x.zip", HundredThousandMembers()); },
       CellgroupsOption::kUse,
       0,
       {kDone},
       {{"maps/cellgroups_x.dat", kMade}}},
      {"a member that inflates far past its stated size: damaged, stopped long before the disk",
       [](const Stage& s) { s.Write("maps/x.zip", LyingBomb()); },
       CellgroupsOption::kIgnore,
       1 << 20,
       {ZipError("Error: Zip error code: 2 in x.zip"), ParsingError("x.zip"), kDone},
       {}},
      {"a central directory that lists its member twice: overlapping members, refused",
       [](const Stage& s) { s.Write("maps/x.zip", DuplicatedEntry()); },
       CellgroupsOption::kIgnore,
       0,
       {ZipError("Error: Zip error code: 12 in x.zip"), ParsingError("x.zip"), kDone},
       {}},
      {"an archive that is a folder",
       [](const Stage& s) { fs::create_directory(s.folder() + "x.zip"); },
       CellgroupsOption::kUse,
       0,
       {ZipError("Error: Zip file not found! Missing: x.zip"), ParsingError("x.zip"), kDone},
       {}},
      {"an archive that is a pipe: nothing waits for a writer",
       [](const Stage& s) { test::MakeFifo(s.folder() + "x.zip"); },
       CellgroupsOption::kUse,
       0,
       {ZipError("Error: Zip file not found! Missing: x.zip"), ParsingError("x.zip"), kDone},
       {}},
      {"an empty file",
       [](const Stage& s) { s.Write("maps/x.zip", ""); },
       CellgroupsOption::kUse,
       0,
       {ZipError("Error: Zip file not found! Missing: x.zip"), ParsingError("x.zip"), kDone},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    c.lay(stage);
    Files expected = stage.Tree();
    expected.insert(c.added.begin(), c.added.end());

    EXPECT_EQ(stage.Export(c.option, c.file_limit), InFolder(c.shown, stage.folder()));
    EXPECT_EQ(stage.Tree(), expected);
    EXPECT_FALSE(fs::exists("/abs/x.scn") || fs::exists("/abs/cellgroups_x.dat"));
  }
}

TEST_F(HostileTest, Dumps) {
  const std::string read_sentence =
      "Sorry, an error has occured while reading the mission.txt file.  Do not panic!";
  const std::string cell = "e, fields: 1\r\n  classname -> \"cell\"\r\n";
  std::string huge_line = "  targetname -> \"Huge\"";
  while (huge_line.size() < (50u << 20)) huge_line += " xms ->\n\r\"q\" multilevels ->";
  std::string cells_32767, cells_32768;
  for (int i = 0; i < 32767; ++i) cells_32767 += cell + "  targetname -> \"C\"\r\n";
  cells_32768 = cells_32767 + cell + "  targetname -> \"C\"\r\n";
  std::string made_32767 = "{\r\n";
  for (int i = 0; i < 32767; ++i) made_32767 += "C\t\t\tC\r\n";
  made_32767 += "}\r\n";

  struct Case {
    const char* what;
    std::string dump;
    ParseOutcome outcome;
    std::string made;  // the new cellgroups file; empty: the old one stays
    std::vector<Shown> shown;
  } cases[] = {
      {"a single line of 50 MB",
       cell + huge_line + "\r\n",
       ParseOutcome::kWritten,
       "{\r\nHuge\t\t\tHuge\r\n}\r\n",
       {}},
      {"NUL bytes pass through",
       "\0"s + cell + "  targetname -> \"N\0l\"\r\n\0\0\r\n\0"s,
       ParseOutcome::kWritten,
       "{\r\nN\0l\t\t\tN\0l\r\n}\r\n"s,
       {}},
      // No CR LF: the whole dump is one line, a cell on line 1 whose field count is 0.
      {"lines ended by CR only",
       "\r\r\re, fields: 1\r  classname -> \"cell\"\r  targetname -> \"A\"\r\r",
       ParseOutcome::kWritten,
       "{\r\n}\r\n",
       {}},
      {"lines ended by LF only",
       "\n\n\ne, fields: 1\n  classname -> \"cell\"\n  targetname -> \"A\"\n\n",
       ParseOutcome::kWritten,
       "{\r\n}\r\n",
       {}},
      {"32767 cells", cells_32767, ParseOutcome::kWritten, made_32767, {}},
      {"32768 cells",
       cells_32768,
       ParseOutcome::kReadError,
       "",
       {FileError(read_sentence, "6 - Overflow")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    stage.Write("maps/mission.txt", c.dump);
    stage.Write("maps/cellgroups_raid.dat", kOld);
    Files expected = stage.Tree();
    if (!c.made.empty()) expected["maps/cellgroups_raid.dat"] = c.made;

    ScriptedPrompts prompts;
    FolderNames app(stage.folder());
    EXPECT_EQ(test::ParseAndReport(stage.folder(), app, "Raid.zip", "Raid.dat", prompts),
              c.outcome);
    EXPECT_EQ(prompts.shown, c.shown);
    EXPECT_EQ(stage.Tree(), expected);
  }
}

Files Made(const std::string& mission) {
  return {{"maps/" + CellgroupsName(mission + ".dat"), kMade}};
}

// The name reaches the describer as one argument and the files as bytes, whatever it holds. A
// name too long for the cellgroups file's name is a clear failure that changes nothing.
TEST_F(HostileTest, MissionNames) {
  const std::string shell = "it's \"a\" $(touch pwned) `touch pwned` |;&<> *?[x] ~\t!";
  const std::string dashes = "--help", bytes = "\xe9t\xe9 \xff\xfe\x80";
  const std::string longest(240, 'L');   // "cellgroups_L...L.dat" is 255 bytes, the most
  const std::string too_long(251, 'n');  // "n...n.zip" is 255 bytes, its cellgroups name is not
  struct Case {
    const char* what;
    std::string mission;
    std::vector<Shown> shown;
    Files added;
  } cases[] = {
      {"shell syntax, quotes and wildcards", shell, {kDone}, Made(shell)},
      {"leading dashes", dashes, {kDone}, Made(dashes)},
      {"bytes that are no UTF-8", bytes, {kDone}, Made(bytes)},
      {"a cellgroups name of 255 bytes", longest, {kDone}, Made(longest)},
      {"a cellgroups name past 255 bytes",
       too_long,
       {FileError("Sorry, an error has occurred while saving the cellgroups file of " + too_long +
                      ".zip.",
                  "36 - File name too long"),
        kDone},
       {}},
      // Inside an archive a backslash separates folders: the member lands as "b.scn", which is
      // not the scene the mission names, and goes with the work folder.
      {"a backslash", "a\\b", {ParsingError("a\\b.zip"), kDone}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    stage.Write("maps/" + c.mission + ".zip", ZipBytes({{"maps/" + c.mission + ".scn", kScene}}));
    Files expected = stage.Tree();
    expected.insert(c.added.begin(), c.added.end());

    EXPECT_EQ(stage.Export(CellgroupsOption::kUse), c.shown);
    EXPECT_EQ(stage.Tree(), expected);
  }
}

}  // namespace
}  // namespace vastrel

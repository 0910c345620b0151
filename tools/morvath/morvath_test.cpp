/*
 * Runs the describer as a separate program on scenes written to a test folder, and checks how it
 * ended and what it printed. A test puts its scene in place with WriteScene; Run then starts the
 * program in that folder with standard output going to out.txt, and reads that file back. The
 * parser is thus tested only through its command line, exit code and output bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

// The describer as the program starts it: from the program's folder on Windows, where the build
// folder's own path means nothing to the Windows side.
std::string Morvath() {
#ifdef _WIN32
  return ProgramFolder() + "morvath.exe";
#else
  return VASTREL_MORVATH;
#endif
}

class MorvathTest : public testing::Test {
 protected:
  void WriteScene(const std::string& name, const std::string& text) {
    // A failed assertion leaves only this helper: the test is marked as failed, but its body goes
    // on and still runs the describer.
    ASSERT_TRUE(test::CommitFile(folder_, name, text).ok());
  }

  // Runs the describer in the folder; returns how it ended and fills *out with its stdout.
  RunResult Run(const std::vector<std::string>& args, std::string* out) {
    const RunResult result = ShellAndWait({Morvath(), args, folder_, folder_ + "out.txt", {}});
    EXPECT_TRUE(ReadWholeFile(folder_ + "out.txt", out).ok());
    return result;
  }

  test::TestFolder folder{"morvath-"};
  // Must stay declared after folder: members are initialised in declaration order, and this one is
  // bound to what folder.path() returns.
  const std::string& folder_ = folder.path();
};

TEST_F(MorvathTest, DescribesEveryEntityWithItsFieldsInOrder) {
  // Mixes what the parser has to take: LF and CRLF endings, tab and space indents, '=' with and
  // without blanks around it, quoted, bare and empty values, and a last line without a newline.
  WriteScene("-Raid a;b.scn",
             "# the docks\n"
             "entity worldspawn\n"
             "  message = \"Raid at dawn\"\n"
             "end\n"
             "\n"
             "entity cell_room\r\n"
             "\tTargetName=\"Hall\"\r\n"
             "  multilevels = 2\n"
             "  note = \"\"\n"
             "end\n"
             "entity light\n"
             "end");
  std::string out;
  const RunResult result = Run({"--describe", "all", "-Raid a;b.scn"}, &out);
  EXPECT_TRUE(result.succeeded());
  // The field count leaves out the classname line: worldspawn has "fields: 1" but two lines under
  // it. Lines end in CRLF whatever the scene used.
  EXPECT_EQ(out,
            "entity 1, fields: 1, flags: 0\r\n"
            "  classname -> \"worldspawn\"\r\n"
            "  message -> \"Raid at dawn\"\r\n"
            "entity 2, fields: 3, flags: 0\r\n"
            "  classname -> \"cell_room\"\r\n"
            "  TargetName -> \"Hall\"\r\n"
            "  multilevels -> \"2\"\r\n"
            "  note -> \"\"\r\n"
            "entity 3, fields: 0, flags: 0\r\n"
            "  classname -> \"light\"\r\n");
}

// A scene name outside any one ANSI code page (Greek and Japanese) reaches the describer whole.
TEST_F(MorvathTest, ReadsASceneWhateverTheLettersOfItsName) {
  const std::string name =
      "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE "
      "\xE4\xBB\xBB\xE5\x8B\x99.scn";
  WriteScene(name, "entity cell\n  targetname = Hall\nend\n");
  std::string out;
  EXPECT_TRUE(Run({"--describe", "all", name}, &out).succeeded());
  EXPECT_EQ(out,
            "entity 1, fields: 1, flags: 0\r\n"
            "  classname -> \"cell\"\r\n"
            "  targetname -> \"Hall\"\r\n");
}

TEST_F(MorvathTest, AnEmptySceneGivesAnEmptyDump) {
  WriteScene("empty.scn", "# nothing here\n\n");
  // Starts non-empty, so that the check below passes only if reading out.txt really replaced the
  // text with nothing.
  std::string out = "x";
  EXPECT_TRUE(Run({"--describe", "all", "empty.scn"}, &out).succeeded());
  EXPECT_EQ(out, "");
}

// Whatever goes wrong, standard output stays empty, so no partial dump is ever taken for one.
TEST_F(MorvathTest, BadArgumentsOrScenesPrintNothingAndFail) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* scene;  // written as bad.scn when not null
  } cases[] = {
      {"no arguments", {}, nullptr},
      {"other mode", {"--describe", "cells", "bad.scn"}, "entity a\nend\n"},
      {"extra argument", {"--describe", "all", "bad.scn", "x"}, "entity a\nend\n"},
      {"missing scene", {"--describe", "all", "missing.scn"}, nullptr},
      {"folder as scene", {"--describe", "all", "."}, nullptr},
      {"field outside entity", {"--describe", "all", "bad.scn"}, "entity a\nend\nx = 1\n"},
      {"no end", {"--describe", "all", "bad.scn"}, "entity a\n  x = 1\n"},
      {"nested entity", {"--describe", "all", "bad.scn"}, "entity a\nentity b\nend\nend\n"},
      {"end alone", {"--describe", "all", "bad.scn"}, "end\n"},
      {"unclosed quote", {"--describe", "all", "bad.scn"}, "entity a\n  x = \"Hall\nend\n"},
      {"quote inside", {"--describe", "all", "bad.scn"}, "entity a\n  x = \"a\"b\"\nend\n"},
      {"two words", {"--describe", "all", "bad.scn"}, "entity a\n  x = two words\nend\n"},
      {"no value", {"--describe", "all", "bad.scn"}, "entity a\n  x =\nend\n"},
      {"classname field", {"--describe", "all", "bad.scn"}, "entity a\n  classname = b\nend\n"},
      {"bad class name", {"--describe", "all", "bad.scn"}, "entity cell room\nend\n"},
      {"junk line", {"--describe", "all", "bad.scn"}, "entity a\n  hello\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.scene) WriteScene("bad.scn", c.scene);
    std::string out;
    const RunResult result = Run(c.args, &out);
    EXPECT_EQ(result.kind, RunResult::Kind::kExited);
    // Either failure code will do: the describer gives 2 for bad arguments and 1 for a scene it
    // cannot read or parse.
    EXPECT_NE(result.value, 0);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace vastrel

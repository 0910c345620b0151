/*
 * Runs the built kelt-extract program on small archives and checks its exit code, its printed text
 * and the files left in the target folder. One test extracts each archive with the system's unzip
 * too and expects equal folders and codes; the other covers runs without options. Extract sends
 * each run's output to the same file, so a test reads that file before it starts the next run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/runner.h"
#include "tests/support/archives.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using test::FolderContents;
using test::MakeArchive;
using test::Member;
using test::ReadFile;
using test::SampleText;
using test::TestFolder;
using test::WriteFile;

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& output) {
  return ShellAndWait({program, args, "", output, {}});
}

class KeltExtractTest : public ::testing::Test {
 protected:
  KeltExtractTest()
      : archive_(root_.path() + "m.zip"),
        ours_(root_.path() + "ours/"),
        theirs_(root_.path() + "theirs/"),
        output_(root_.path() + "output.txt") {
    mkdir(ours_.c_str(), 0755);
    mkdir(theirs_.c_str(), 0755);
  }

  RunResult Extract(std::vector<std::string> options, const std::string& pattern) {
    // Options go in front, since the program stops looking for them at the first argument without
    // "--".
    options.insert(options.end(), {archive_, pattern, ours_});
    return RunProgram(KELT_EXTRACT_PATH, options, output_);
  }

  std::string LastLine() const {
    std::string text = ReadFile(output_);
    // With the final newline left on, the result would be empty. For a single line rfind gives
    // npos, and npos + 1 wraps to 0, so the whole text is returned.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  // Declared first, because the paths below are built from it.
  TestFolder root_;
  std::string archive_, ours_, theirs_, output_;
};

// The same archives through Info-ZIP's unzip, which writes what it matches flat as well.
TEST_F(KeltExtractTest, WritesWhatInfoZipUnzipWrites) {
  const std::string big = SampleText(2 << 20, 7);
  struct Case {
    const char* label;
    std::vector<Member> members;
    const char* pattern;
    int code;
  };
  const Case cases[] = {
      {"folders, prefix, case",
       {{"maps/xraid.scn", "prefixed"},
        {"Raid.SCN", "upper", false},
        {"raid.scn.bak", "backup"},
        {"deep/er/big_raid.scn", big},
        {"docs/readme.txt", "text"}},
       "*raid.scn",
       0},
      {"same bare name twice", {{"a/m.scn", "first"}, {"b/m.scn", "second"}}, "*m.scn", 0},
      {"no match", {{"maps/m.scn", "scene"}}, "*.dat", 11},
      {"folders and empty files",
       {test::Folder("maps/"), {"maps/empty.dat", ""}, {"cellgroups_m.dat", "cells"}},
       "*",
       0},
      {"traditional encryption",
       {test::Encrypted("m.scn", "scene", ZIP_EM_TRAD_PKWARE, "secret")},
       "*",
       0},
  };
  WriteFile(root_.path() + "password", "secret\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Two cases write m.scn, so a leftover could pass for a member that was not extracted.
    for (const std::string& folder : {ours_, theirs_}) {
      std::filesystem::remove_all(folder);
      mkdir(folder.c_str(), 0755);
    }
    MakeArchive(archive_, c.members);
    const RunResult ours =
        Extract({"--overwrite", "--password-file", root_.path() + "password"}, c.pattern);
    EXPECT_EQ(ours.kind, RunResult::Kind::kExited);
    EXPECT_EQ(ours.value, c.code);
    EXPECT_EQ(LastLine(), std::to_string(c.code));
    const RunResult theirs = RunProgram(
        "/usr/bin/unzip", {"-C", "-j", "-o", "-P", "secret", archive_, c.pattern, "-d", theirs_},
        root_.path() + "unzip.txt");
    EXPECT_EQ(theirs.value, c.code);
    EXPECT_EQ(FolderContents(ours_), FolderContents(theirs_));
  }
}

TEST_F(KeltExtractTest, KeepsExistingFilesAndNeedsAPasswordFile) {
  MakeArchive(archive_,
              {{"m.scn", "new"}, test::Encrypted("x.scn", "secret scene", ZIP_EM_AES_256, "pw")});
  // Differs from the member m.scn only in case, yet counts as the existing file.
  WriteFile(ours_ + "M.SCN", "old");
  const RunResult result = Extract({}, "*.scn");
  // One member kept and one without a password give the warning code 1; with nothing kept or
  // written it would be the bad-password code.
  EXPECT_EQ(result.value, 1);  // x.scn skipped: no password
  EXPECT_EQ(FolderContents(ours_), (std::map<std::string, std::string>{{"M.SCN", "old"}}));
  const std::string output = ReadFile(output_);
  EXPECT_NE(output.find("m.scn"), std::string::npos);
  EXPECT_NE(output.find("x.scn"), std::string::npos);
  EXPECT_EQ(LastLine(), "1");
  // Rejected while the arguments are read, before the library is loaded.
  EXPECT_EQ(Extract({"--no-such-option"}, "*").value, 10);
}

}  // namespace
}  // namespace vastrel

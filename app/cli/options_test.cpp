#include "app/cli/options.h"

#include <gtest/gtest.h>

namespace vastrel::cli {
namespace {

using Kind = Arguments::Kind;

TEST(ParseArguments, TakesEachOptionInEachOfItsForms) {
  struct Case {
    std::vector<std::string> args;
    Options want;
  };
  const auto with = [](auto change) {
    Options options;
    change(options);
    return options;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--use"}, {}},
      {{"--ignore"}, with([](Options& o) { o.option = CellgroupsOption::kIgnore; })},
      {{"--ask", "--ask"}, with([](Options& o) { o.option = CellgroupsOption::kAsk; })},
      {{"-j", "4"}, with([](Options& o) { o.jobs = 4; })},
      {{"-j12"}, with([](Options& o) { o.jobs = 12; })},
      {{"--jobs", "1"}, with([](Options& o) { o.jobs = 1; })},
      {{"--jobs=1024"}, with([](Options& o) { o.jobs = 1024; })},
      {{"--password-file", "pw"}, with([](Options& o) { o.password_file = "pw"; })},
      {{"--password-file=a=b"}, with([](Options& o) { o.password_file = "a=b"; })},
      {{"--replace", "ask"}, with([](Options& o) { o.replace = Replace::kAsk; })},
      {{"--replace=yes"}, with([](Options& o) { o.replace = Replace::kYes; })},
      {{"--replace", "no"}, with([](Options& o) { o.replace = Replace::kNo; })},
      {{"--max-member-memory", "64"}, with([](Options& o) { o.max_member_memory = 64 << 20; })},
      {{"--max-member-memory=1048576"},
       with([](Options& o) { o.max_member_memory = uint64_t{1} << 40; })},
      {{"--json", "-q"}, with([](Options& o) { o.json = o.quiet = true; })},
      {{"--quiet", "maps"}, with([](Options& o) { o.quiet = true, o.folder = "maps"; })},
      // After "--" a name that starts with '-' is the folder.
      {{"--", "-maps"}, with([](Options& o) { o.folder = "-maps"; })},
      {{"my maps", "--json"}, with([](Options& o) { o.folder = "my maps", o.json = true; })},
  };
  for (const Case& c : cases) {
    const Arguments got = ParseArguments(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + got.error);
    ASSERT_EQ(got.kind, Kind::kRun);
    EXPECT_EQ(got.options.option, c.want.option);
    EXPECT_EQ(got.options.jobs, c.want.jobs);
    EXPECT_EQ(got.options.password_file, c.want.password_file);
    EXPECT_EQ(got.options.replace, c.want.replace);
    EXPECT_EQ(got.options.max_member_memory, c.want.max_member_memory);
    EXPECT_EQ(got.options.json, c.want.json);
    EXPECT_EQ(got.options.quiet, c.want.quiet);
    EXPECT_EQ(got.options.folder, c.want.folder);
  }
}

TEST(ParseArguments, RefusesWhatIsNoneOfItsOptions) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"-"}, "unknown option -"},
      {{"--json=1"}, "unknown option --json=1"},
      {{"--use", "--ignore"}, "--use and --ignore exclude each other"},
      {{"-j", "0"}, "-j takes a number from 1 to 1024, not '0'"},
      {{"--jobs", "1025"}, "--jobs takes a number from 1 to 1024, not '1025'"},
      {{"--jobs=-2"}, "--jobs takes a number from 1 to 1024, not '-2'"},
      {{"-j4x"}, "-j takes a number from 1 to 1024, not '4x'"},
      {{"--jobs"}, "--jobs needs a value"},
      {{"--max-member-memory", "0"},
       "--max-member-memory takes a number of MiB from 1 to 1048576, not '0'"},
      {{"--max-member-memory=1048577"},
       "--max-member-memory takes a number of MiB from 1 to 1048576, not '1048577'"},
      {{"--max-member-memory=1G"},
       "--max-member-memory takes a number of MiB from 1 to 1048576, not '1G'"},
      {{"--password-file"}, "--password-file needs a value"},
      {{"--password-file="}, "--password-file needs a file"},
      {{"--replace", "always"}, "--replace takes ask, yes or no, not 'always'"},
      {{"a", "b"}, "one FOLDER only, not also 'b'"},
      {{""}, "FOLDER is empty"},
  };
  for (const auto& c : cases) {
    const Arguments got = ParseArguments(c.args);
    EXPECT_EQ(got.kind, Kind::kUsageError) << testing::PrintToString(c.args);
    EXPECT_EQ(got.error, c.error) << testing::PrintToString(c.args);
  }
}

TEST(ParseArguments, HelpAndVersionEndTheWalk) {
  EXPECT_EQ(ParseArguments({"--help"}).kind, Kind::kHelp);
  EXPECT_EQ(ParseArguments({"--json", "--version", "--bogus"}).kind, Kind::kVersion);
  EXPECT_EQ(ParseArguments({"--bogus", "--help"}).kind, Kind::kUsageError);
  // A folder of that name is no request for help.
  EXPECT_EQ(ParseArguments({"--", "--help"}).options.folder, "--help");
}

}  // namespace
}  // namespace vastrel::cli

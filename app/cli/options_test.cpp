/*
 * Drives the parser of the vastrel-cli arguments through tables of argument lists, with the
 * Options or the error text each must give. Accepted lists are compared field by field, refused
 * ones by their whole message, so a reworded message fails here too. A last test walks the flag
 * table itself and ties it to both the help text and the parser.
 */
#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <map>

namespace vastrel::cli {
namespace {

using Kind = Arguments::Kind;

// A flag may be repeated (--ask --ask), and just the first '=' splits a long option:
// --password-file=a=b gives the file a=b.
TEST(ParseArguments, TakesEachOptionInEachOfItsForms) {
  struct Case {
    std::vector<std::string> args;
    Options want;
  };
  // Starts from the defaults, so a case spells out just the fields that differ and also fails when
  // its flag disturbs another field.
  const auto with = [](auto change) {
    Options options;
    change(options);
    return options;
  };
  // Sizes are given in MiB and kept in bytes: 64 becomes 64 << 20 = 67108864, which fits an int,
  // while the upper limit 1048576 becomes 1 << 40 and needs the 64-bit operand.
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
      // A lone "-" is a name; after "--" a name that starts with '-' is the folder.
      {{"-"}, with([](Options& o) { o.folder = "-"; })},
      // A long option cut short where that is unambiguous.
      {{"--out", "o", "--incr"}, with([](Options& o) { o.output = "o", o.incremental = true; })},
      {{"--", "-maps"}, with([](Options& o) { o.folder = "-maps"; })},
      {{"my maps", "--json"}, with([](Options& o) { o.folder = "my maps", o.json = true; })},
      // Short flags bundled, a value in the bundle or after it.
      {{"-qj4"}, with([](Options& o) { o.quiet = true, o.jobs = 4; })},
      {{"-q0j", "8"}, with([](Options& o) { o.quiet = o.null_separated = true, o.jobs = 8; })},
      {{"-oout", "-j2"}, with([](Options& o) { o.output = "out", o.jobs = 2; })},
      {{"--output", "out", "--work-dir=/tmp/w"},
       with([](Options& o) { o.output = "out", o.work_dir = "/tmp/w"; })},
      {{"--files-from", "-", "--null"},
       with([](Options& o) { o.files_from = "-", o.null_separated = true; })},
      {{"--shard", "3/8"}, with([](Options& o) {
         o.shard = Shard{3, 8};
       })},
      {{"--shard=0/1", "--json-file", "r.json"}, with([](Options& o) {
         // 0/1 takes every mission, yet it is stored as a set value, distinct from no --shard at
         // all.
         o.shard = Shard{0, 1}, o.json_file = "r.json";
       })},
  };
  for (const Case& c : cases) {
    const Arguments got = ParseArguments(c.args);
    // Attached to each failure below until the end of this pass, as the table's entries carry no
    // names of their own.
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + got.error);
    // An ASSERT, so a refused list ends the whole test here and the cases after it do not run.
    ASSERT_EQ(got.kind, Kind::kRun);
    // Options has no operator==, so each field gets a line of its own; a field added to Options
    // goes unchecked until it is added here.
    EXPECT_EQ(got.options.option, c.want.option);
    EXPECT_EQ(got.options.jobs, c.want.jobs);
    EXPECT_EQ(got.options.password_file, c.want.password_file);
    EXPECT_EQ(got.options.replace, c.want.replace);
    EXPECT_EQ(got.options.max_member_memory, c.want.max_member_memory);
    EXPECT_EQ(got.options.json, c.want.json);
    EXPECT_EQ(got.options.quiet, c.want.quiet);
    EXPECT_EQ(got.options.folder, c.want.folder);
    EXPECT_EQ(got.options.output, c.want.output);
    EXPECT_EQ(got.options.work_dir, c.want.work_dir);
    EXPECT_EQ(got.options.files_from, c.want.files_from);
    EXPECT_EQ(got.options.null_separated, c.want.null_separated);
    EXPECT_EQ(got.options.shard, c.want.shard);
    EXPECT_EQ(got.options.json_file, c.want.json_file);
    EXPECT_EQ(got.options.incremental, c.want.incremental);
  }
}

// The message quotes the flag as it was typed, -j or --jobs, and the value as given. In a bundle
// the offending letter alone is named: -qx blames -x. A shortened name that fits several flags is
// refused as unknown, as --i fits both --ignore and --incremental.
TEST(ParseArguments, RefusesWhatIsNoneOfItsOptions) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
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
      {{"-qx"}, "unknown option -x"},
      {{"--i"}, "unknown option --i"},
      {{"--", "a", "b"}, "one FOLDER only, not also 'b'"},
      {{"-qj"}, "-j needs a value"},
      {{"--output="}, "--output needs a folder"},
      {{"--json-file="}, "--json-file needs a file"},
      {{"--shard", "8/8"}, "--shard takes K/N with 0 <= K < N, not '8/8'"},
      {{"--shard", "1"}, "--shard takes K/N with 0 <= K < N, not '1'"},
      {{"--shard", "-1/4"}, "--shard takes K/N with 0 <= K < N, not '-1/4'"},
      {{"--shard", "0/0"}, "--shard takes K/N with 0 <= K < N, not '0/0'"},
  };
  for (const auto& c : cases) {
    const Arguments got = ParseArguments(c.args);
    // EXPECT rather than ASSERT: one wrong message leaves the rest of the table still checked.
    EXPECT_EQ(got.kind, Kind::kUsageError) << testing::PrintToString(c.args);
    EXPECT_EQ(got.error, c.error) << testing::PrintToString(c.args);
  }
}

// Arguments are taken from left to right and the first one that settles the outcome wins:
// --version is reached before --bogus in one list, --bogus before --help in the next.
TEST(ParseArguments, HelpAndVersionEndTheWalk) {
  EXPECT_EQ(ParseArguments({"--help"}).kind, Kind::kHelp);
  EXPECT_EQ(ParseArguments({"--json", "--version", "--bogus"}).kind, Kind::kVersion);
  EXPECT_EQ(ParseArguments({"--bogus", "--help"}).kind, Kind::kUsageError);
  // A folder of that name is no request for help.
  EXPECT_EQ(ParseArguments({"--", "--help"}).options.folder, "--help");
}

TEST(Flags, EveryFlagOfTheTableIsTakenAndNamedInTheHelp) {
  // A value each flag takes; a path for the others.
  const std::map<std::string, std::string> kValues = {
      {"--replace", "no"}, {"--jobs", "2"}, {"--max-member-memory", "64"}, {"--shard", "0/2"}};
  const std::string help = UsageText();
  for (const Flag& flag : Flags()) {
    EXPECT_NE(help.find(flag.name), std::string::npos) << flag.name;
    std::vector<std::string> args = {flag.name};
    // An empty value marks a flag that stands alone. One that takes a value gets "x" unless
    // kValues has a fitting one, so a new flag with a restricted value needs an entry there.
    if (!flag.value.empty())
      args.push_back(kValues.contains(flag.name) ? kValues.at(flag.name) : "x");
    // Not compared with kRun, since --help and --version are accepted with kinds of their own.
    EXPECT_NE(ParseArguments(args).kind, Kind::kUsageError) << flag.name;
  }
}

}  // namespace
}  // namespace vastrel::cli

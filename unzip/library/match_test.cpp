#include "unzip/library/match.h"

#include <gtest/gtest.h>

namespace vastrel {
namespace {

TEST(MatchPatternTest, StarIsTheOnlyWildcard) {
  struct Case {
    const char* pattern;
    const char* name;
    bool fold_case;
    bool matches;
  };
  const Case cases[] = {
      {"*raid.scn", "raid.scn", true, true},
      {"*raid.scn", "maps/xraid.scn", true, true},
      {"*raid.scn", "MAPS/RAID.SCN", true, true},
      {"*raid.scn", "MAPS/RAID.SCN", false, false},
      {"*raid.scn", "raid.scn.bak", true, false},
      {"raid.scn", "maps/raid.scn", true, false},  // the whole name, folder part included
      {"*a[1].scn", "a[1].scn", true, true},
      {"*a[1].scn", "a1.scn", true, false},
      {"*a?.scn", "ab.scn", true, false},
      {"*a?.scn", "a?.scn", true, true},
      {"*cellgroups_m.dat", "x/CellGroups_M.DAT", true, true},
      {"a*b*c", "aXbYbZc", true, true},  // backtracking past an early 'b'
      {"a*b*c", "aXcYb", true, false},
      {"*", "", true, true},
      {"**x*", "x", true, true},
      {"", "", true, true},
      {"", "a", true, false},
      {"*\xc3\xa9.scn", "\xc3\x89.scn", true, false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.name, c.fold_case), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

TEST(MatchPatternTest, BareNameFollowsTheLastSeparatorOfEitherKind) {
  EXPECT_EQ(BareName("maps/raid.scn"), "raid.scn");
  EXPECT_EQ(BareName("a\\..\\b.scn"), "b.scn");
  EXPECT_EQ(BareName("a/b\\c/d"), "d");
  EXPECT_EQ(BareName("dir/"), "");
  EXPECT_EQ(BareName("plain"), "plain");
}

}  // namespace
}  // namespace vastrel

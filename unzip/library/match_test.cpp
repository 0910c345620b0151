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
      // Letters beyond ASCII fold in names that are valid UTF-8, whatever their byte lengths.
      {"*\xc3\xa9.scn", "\xc3\x89.scn", true, true},
      {"*\xc3\xa9.scn", "\xc3\x89.scn", false, false},
      {"*cellgroups_\xc3\xb6l.dat", "maps/CELLGROUPS_\xc3\x96L.DAT", true, true},
      {"*\xe2\x84\xaa*", "k", true, true},                // KELVIN SIGN folds to k
      {"*\xe1\xba\x9e.scn", "\xc3\x9f.SCN", true, true},  // capital sharp s, sharp s
      {"*\xc3\xa9.scn", "\xc9.scn", true, false},         // Latin-1 bytes are no letters
      {"*\xc9.scn", "\xe9.scn", true, false},
      {"*\xc9.SCN", "\xc9.scn", true, true},  // but ASCII still folds beside them
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.name, c.fold_case), c.matches)
        << c.pattern << " vs " << c.name;
  }
}

TEST(MatchPatternTest, NameFilterFoldsLikeMatchPattern) {
  const NameFilter filter({"*cellgroups_\xc3\x96l.dat"}, {"*\xc3\x84*"}, true);
  EXPECT_TRUE(filter.Takes("maps/cellgroups_\xc3\xb6L.DAT"));
  EXPECT_FALSE(filter.Takes("\xc3\xa4/cellgroups_\xc3\xb6l.dat"));  // excluded in any case
  EXPECT_FALSE(filter.Takes("cellgroups_ol.dat"));
  const NameFilter exact({"*cellgroups_\xc3\x96l.dat"}, {}, false);
  EXPECT_FALSE(exact.Takes("cellgroups_\xc3\xb6l.dat"));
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

#include "unzip/library/target_folder.h"

#include <gtest/gtest.h>

namespace vastrel {
namespace {

// A view answers from its list for the first look-ups and from an index after them.
TEST(TargetFolderTest, ResolvesAsTheFolderWouldAndTakesNewEntries) {
  const std::vector<std::string> entries = {"Raid.scn",      "RAID.SCN",   "notes.txt", ".hidden",
                                            "\xC3\x96l.scn", "R\xC4ID.scn"};  // Latin-1 bytes
  const struct {
    const char* name;
    std::optional<std::string> entry;
  } cases[] = {
      {"Raid.scn", "Raid.scn"},  // exact first
      {"raid.scn", "RAID.SCN"},  // else the first case variant in byte order
      {"NOTES.TXT", "notes.txt"},         {".HIDDEN", ".hidden"}, {"other.scn", std::nullopt},
      {"\xC3\xB6L.SCN", "\xC3\x96l.scn"},  // letters beyond ASCII fold in UTF-8 names
      {"r\xC4id.scn", "R\xC4ID.scn"},      // ASCII letters beside a Latin-1 byte
      {"r\xE4id.scn", std::nullopt},       // but the byte itself is no letter
  };
  FolderView indexed(entries);
  for (const auto& c : cases) {
    FolderView listed(entries);
    EXPECT_EQ(listed.Resolve(c.name), c.entry) << c.name;
    EXPECT_EQ(indexed.Resolve(c.name), c.entry) << c.name;
  }
  FolderView listed(entries);
  for (FolderView* view : {&listed, &indexed}) {
    view->Add("Other.scn");
    view->Add("AAID.scn");
    EXPECT_EQ(view->Resolve("other.SCN"), "Other.scn");
    EXPECT_EQ(view->Resolve("raid.scn"), "RAID.SCN");
  }
}

}  // namespace
}  // namespace vastrel

/*
 * Checks folding, lowering and comparison of names against literal bytes. A table drives FoldCase
 * and LowerCase over valid UTF-8 of one to four bytes and over malformed input, and a second test
 * checks that EqualsIgnoreCase agrees with the folded forms.
 */
#include "base/case_fold.h"

#include <gtest/gtest.h>

namespace vastrel {
namespace {

TEST(CaseFoldTest, UnicodeSimpleMappingsForUtf8NamesAsciiForOthers) {
  struct Case {
    const char* label;
    std::string name, folded, lowered;
  };
  // In the malformed rows only A to Z may change. In "cut short" the stray C3 at the end makes the
  // whole name malformed, so even the valid capital before it (C3 84) keeps its case. The rows
  // with universal names need a compiler that encodes narrow literals as UTF-8.
  const Case cases[] = {
      {"ASCII", "Raid.DAT", "raid.dat", "raid.dat"},
      {"Latin-1 letters in UTF-8", "R\xC3\x84ID \xC3\x96L", "r\xC3\xA4id \xC3\xB6l",
       "r\xC3\xA4id \xC3\xB6l"},
      {"Greek, final sigma folds to sigma", "\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83",
       "\xCF\x83\xCF\x82"},
      {"Cyrillic", "\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\xB8\xD1\x80",
       "\xD0\xBC\xD0\xB8\xD1\x80"},
      {"KELVIN SIGN, three bytes, folds to one", "\xE2\x84\xAA", "k", "k"},
      {"capital sharp s: simple mappings only, never ss", "\xE1\xBA\x9E", "\xC3\x9F", "\xC3\x9F"},
      {"dotted capital I lowers to i, has no simple folding", "\xC4\xB0", "\xC4\xB0", "i"},
      // Universal names: a hex escape would take the D after it for a digit.
      {"Polish capitals: runs of every other code point", "\u0141\u00D3D\u0179 GDA\u0143SK",
       "\u0142\u00F3d\u017A gda\u0144sk", "\u0142\u00F3d\u017A gda\u0144sk"},
      {"Polish small letters between those capitals stay", "\u0142\u00F3d\u017A gda\u0144sk",
       "\u0142\u00F3d\u017A gda\u0144sk", "\u0142\u00F3d\u017A gda\u0144sk"},
      {"Deseret, four bytes", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},
      {"Latin-1 bytes: ASCII only", "R\xC4ID", "r\xC4id", "r\xC4id"},
      {"overlong slash", "A\xC0\xAF", "a\xC0\xAF", "a\xC0\xAF"},
      {"overlong slash in three bytes", "A\xE0\x80\xAF", "a\xE0\x80\xAF", "a\xE0\x80\xAF"},
      {"overlong slash in four bytes", "A\xF0\x80\x80\xAF", "a\xF0\x80\x80\xAF",
       "a\xF0\x80\x80\xAF"},
      {"encoded surrogate", "A\xED\xA0\x80", "a\xED\xA0\x80", "a\xED\xA0\x80"},
      {"cut short", "\xC3\x84\xC3", "\xC3\x84\xC3", "\xC3\x84\xC3"},
      {"past U+10FFFF", "\xF4\x90\x80\x80Z", "\xF4\x90\x80\x80z", "\xF4\x90\x80\x80z"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldCase(c.name), c.folded) << c.label;
    EXPECT_EQ(LowerCase(c.name), c.lowered) << c.label;
  }
}

TEST(CaseFoldTest, EqualsIgnoreCaseComparesFoldedNames) {
  EXPECT_TRUE(EqualsIgnoreCase("cellgroups_Raid.dat", "CELLGROUPS_raid.DAT"));
  EXPECT_FALSE(EqualsIgnoreCase("raid.dat", "raid.da"));
  // Not ASCII, so this pair goes through the folding table: C3 96 becomes C3 B6.
  EXPECT_TRUE(EqualsIgnoreCase("cellgroups_\xC3\xB6l.dat", "cellgroups_\xC3\x96L.dat"));
  EXPECT_TRUE(EqualsIgnoreCase("\xE2\x84\xAA.zip", "K.ZIP"));  // lengths differ
  // C4 and E4 would be one letter in two cases in Latin-1, but neither is valid UTF-8 here, so the
  // bytes stay as they are and differ.
  EXPECT_FALSE(EqualsIgnoreCase("\xC4.zip", "\xE4.zip"));
  // The same letter in two encodings does not match: no name is converted from Latin-1.
  EXPECT_FALSE(EqualsIgnoreCase("\xC3\xA4", "\xC4"));
}

}  // namespace
}  // namespace vastrel

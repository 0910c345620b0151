#include "app/cli/json.h"

#include <gtest/gtest.h>

namespace vastrel::cli {
namespace {

TEST(JsonString, KeepsUtf8AndEscapesEveryOtherByteOnItsOwn) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"Raid", R"("Raid")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\r\n\t\x01\x1f\x7f", R"("\r\n\t\u0001\u001f\u007f")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\xc3\x96L \xe6\x97\xa5 \xf0\x9f\x97\xba", "\"\xc3\x96L \xe6\x97\xa5 \xf0\x9f\x97\xba\""},
      // Latin-1 and other bytes that are no UTF-8.
      {"\xd6L", R"("\udcd6L")"},
      {"\xff\xfe", R"("\udcff\udcfe")"},
      {"\x80", R"("\udc80")"},
      // A sequence cut short, at the end and before an ASCII letter.
      {"a\xc3", R"("a\udcc3")"},
      {"\xe6\x97x", R"("\udce6\udc97x")"},
      // Overlong forms, an encoded surrogate and a value past U+10FFFF are no UTF-8 either.
      {"\xc0\xaf", R"("\udcc0\udcaf")"},
      {"\xe0\x80\xaf", R"("\udce0\udc80\udcaf")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
      // The byte after a broken lead byte starts afresh.
      {"\xc3\xc3\x96", "\"\\udcc3\xc3\x96\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.bytes), c.json) << testing::PrintToString(c.bytes);
  }
}

TEST(MissionJson, GivesEveryFieldAndNullWhereThereIsNone) {
  MissionRecord written{2, "Raid", Result::kWritten, "cellgroups_raid.dat", 3, {}};
  EXPECT_EQ(MissionJson(written), R"({"position":2,"mission":"Raid","result":"written",)"
                                  R"("cellgroups":"cellgroups_raid.dat","cells":3,"reports":[]})");
  MissionRecord failed{
      1,  "Bad\xff",    Result::kFailed,
      "", std::nullopt, {{"Parsing Error", "A\n\"B\"", ""}, {"T", "Overwrite x?", "No"}}};
  EXPECT_EQ(MissionJson(failed),
            R"({"position":1,"mission":"Bad\udcff","result":"failed","cellgroups":null,)"
            R"("cells":null,"reports":[{"title":"Parsing Error","text":"A\n\"B\""},)"
            R"({"title":"T","text":"Overwrite x?","answer":"No"}]})");
}

TEST(SummaryJson, CountsEachResult) {
  const std::vector<MissionRecord> records = {
      {1, "A", Result::kWritten, "a", 1, {}},
      {2, "B", Result::kKept, "b", std::nullopt, {}},
      {3, "C", Result::kWritten, "c", 0, {}},
      {4, "D", Result::kNotProcessed, "", std::nullopt, {}},
  };
  EXPECT_EQ(SummaryJson(records, {{"Vastrel", "Done exporting all Cellgroups!", ""}}, 130),
            R"({"summary":{"missions":4,"written":2,"kept":1,"failed":0,"not processed":1,)"
            R"("exit code":130,"reports":[{"title":"Vastrel",)"
            R"("text":"Done exporting all Cellgroups!"}]}})");
}

}  // namespace
}  // namespace vastrel::cli
